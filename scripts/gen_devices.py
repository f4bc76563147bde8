#!/usr/bin/env python3
"""Generates the device data in data/Defs/ from the gputils files.

For every device it writes three files, named after the device as the IDE
names it ("P" + the part number in upper case, e.g. P16F877A):

  <DEV>.qdx       the memory map, read by TMcuInfo.LoadFromFile: one
                  "#pragma" statement per line; "//" lines are comments.
  <DEV>.zeul      the device unit: special function registers as absolute
                  variables, their bit names, the destination constants,
                  the configuration words with their flags and the pointer
                  cell of the code generators. Compiled without
                  preprocessing into Defs/<DEV>.qob, which the linker loads
                  beside every program and the project wizard reads for the
                  configuration flags.
  <DEV>def.zeul   the definition unit that every build compiles first: it
                  uses the device unit and the run-time library units (the
                  peripheral ones only where the device has the module), so
                  they are compiled and their symbols are in the symbol store. It declares nothing
                  itself: compiling a unit does not load its own symbols into
                  the store, so a program would never see them.

Sources (read only): /usr/share/gputils/lkr/<part>_g.lkr (code pages, RAM
banks, shared RAM, access bank, EEPROM) and
/usr/share/gputils/header/p<part>.inc (registers, bits, __MAXRAM, __BADRAM,
configuration words). Where gputils rewrote a script's RAM lines (its
"//// Begin: Added/Changed in gputils" blocks, the maker's lines kept as
"////" comments), the maker's lines describe the chip: the 16F873/874/
873A/874A rewrite gives them the 16F876A's banks. RAM that the header calls
implemented and that no line covers mirrors another bank's RAM (16C84). The
headers of the PIC18 J devices (configuration
words in the last bytes of program flash) name their CONFIG settings only in
a comment; their words, masks, defaults and settings come from gputils' own
device table as "gpasm -s -p<part>" lists it. Only the Python standard
library and gpasm are used; the output depends on nothing but those files
and that table, so it is byte-for-byte reproducible.

Devices: every classic mid-range PIC12/PIC16 device (14-bit core, its
configuration word at 0x2007; not the enhanced PIC12F1xxx/PIC16F1xxx core
with its configuration at 0x8007, nor the 12-bit baseline parts, nor the
14-bit PIC10F32x, rfPIC and PIC14000 that are not named PIC12/PIC16) and
every PIC18 device that has a linker script.

What the device unit declares and who reads it:
  {$define ___sfr}   makes every variable's link name its name as written and
                     marks it referenced, so each register is written to the
                     unit object under its own name (the compiler's rule for
                     the registers of device definition units).
  registers          "NAME: byte; absolute $addr;" (word for a 16-bit pair
                     NAME = NAMEL, NAMEH = NAMEL + 1): programs and library
                     units use them by name; the linker adds STATUS, PCL,
                     PCLATH, FSR, INDF (PIC18: WREG, BSR, FSRn, INDFn,
                     POSTINCn, TBLPTRx, PRODx, TOSx...) to every link; the
                     peripheral built-ins look up SPBRG/TXSTA, SSPADD,
                     T2CON/PR2 and their numbered forms.
  FSRPtr / FSR1Ptr   the pointer cell of stores through a pointer: FSR itself
                     on PIC16 (an indexed store through it needs no FSR
                     load), the FSR1L/FSR1H pair on PIC18 (POSTINC1).
  _CONFIG...         configuration word (value: its address), in address
                     order, each followed by its flags (value: the AND mask);
                     the project wizard lists every "_" constant as a word
                     header ("_CONFIG...") or a flag of the word above it, and
                     the HEX writer receives the words computed from them.
                     The PIC18 J words are CONFIG1L, CONFIG1H... by their
                     offset in the configuration bytes and their flags
                     "_<SETTING>_<OPTION>_<word suffix>" (_OSC_HS_1H), as
                     gpasm's CONFIG directive names them; bits of a J
                     configuration byte that the chip needs programmed 0
                     are "CONFIG1H_ZERO_BITS" (not "_": not a flag), which
                     the HEX writer clears.
                     No other constant begins with "_". Flags of the
                     oscillator, watchdog and brown-out/power-up groups are
                     declared while ___config_osc, ___config_wdt or
                     ___config_borpor is defined (the compiler records the
                     group as the constant's configuration category).
  MaxRam             __MAXRAM: the highest address a fixed variable may
                     use beyond the RAM ranges (the SFRs), read by the linker.
  W, F               destination select of file-register instructions.
  true, false        the Boolean values as generated code computes them
                     (255 and 0); programs see them through the store.
  register bits      "NAME = bit;": bit access (PORTB.RB3), the status bits
                     of the linker's bank selects (STATUS,RP0) and the bits of
                     the built-ins' asm texts (TXSTA,BRGH; T2CON,T2CKPS0).

Usage:
  gen_devices.py [--gputils DIR] [--gpasm PROG] [--out DIR]   write the files
  gen_devices.py --check [--out DIR]           compare with the files in DIR;
                                               exit 1 and list the differences
"""

import argparse
import os
import re
import subprocess
import sys

import device_registers

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "data", "Defs"))
DEFAULT_GPUTILS = "/usr/share/gputils"
DEFAULT_GPASM = "gpasm"

# ---------------------------------------------------------------------------
# Choices that the memory-map format leaves to the device data
# ---------------------------------------------------------------------------

# Interrupt vectors. The linker places the routine "interrupt" at the lower
# bound of the first code page, so page 0 starts at the (high-priority)
# interrupt vector; the reset vector below it holds the jump to main.
PIC16_INTERRUPT_VECTOR = 0x0004
PIC18_INTERRUPT_VECTOR = 0x0008        # high priority
PIC18_LOW_INTERRUPT_VECTOR = 0x0018    # low priority ("interrupt_low")

# PIC16 code pages are 2K words: CALL and GOTO carry 11 address bits and
# PCLATH<4:3> select the page (the linker inserts those selects). PIC18 has
# no pages (CALL/GOTO reach all of program memory), so it gets one page.
PIC16_PAGE_WORDS = 0x800

# RAM banks: 128 bytes on PIC16 (RP1:RP0), 256 bytes on PIC18 (BSR).
PIC16_BANK_BYTES = 0x80
PIC18_BANK_BYTES = 0x100

# Software stack (setstackrange). The linker turns every free byte of the
# stack range into one scratch cell STACK_0, STACK_1, ... and the code
# generators use STACK_0..STACK_15 (the 16-byte scratch area; library
# operands and results in STACK_0..STACK_11) without any bank selection.
# The PIC16 interrupt prologue saves W into STACK_15 (STACK_14 in ICD
# builds) before it knows the bank, so on PIC16 the range must lie in RAM
# that every bank reaches: the common RAM (0x70-0x7F on a 16F877A; on a
# 16F84A all its GPR, which bank 1 mirrors). A larger range only yields
# unused STACK_16... cells, because the linker places the interrupt
# context-save cells (STSAVED_n, TBLPTRSAVED_k) only on stack bytes left
# free after the STACK_ cells, else in general RAM, where the bank pass
# selects their bank (PIC16) or MOVFF reaches them (PIC18). So the range
# is 16 bytes: the top 16 bytes of the largest common RAM block on PIC16,
# the first 16 bytes of the access RAM on PIC18. The stack range is kept
# out of the general RAM ranges, which the linker allocates separately.
STACK_CELLS = 16
# PIC16 without common RAM (the gputils scripts of some 16C parts list
# none): the stack takes the top 16 bytes of bank 0's GPR, and the bytes at
# the same bank offsets as the W-save cells (STACK_14, STACK_15) in every
# other bank that has GPR there are reserved as bad RAM, so an interrupt
# that arrives with another bank selected saves W into a byte that nothing
# else uses. A bank without GPR at that offset cannot hold W; the map says
# so in a comment.
W_SAVE_CELLS = (14, 15)

# Hardware return stack depth (setprocstack). Nothing in the system reads
# the value (the linker has its own limits); it documents the device.
PIC16_HW_STACK = 8
PIC18_HW_STACK = 31

# The special function registers (setregister(name, address, power-on
# value, implemented bits, read-only bits)) come from device_registers.py:
# the data sheets' register tables where one covers the device, else what
# the family's data sheets give alike, and the header's bit names (a bit the
# header names is a bit the chip has). Beside them, the registers whose width
# is the same on every device of the family (data sheets, "Memory
# organization": FSRnH and BSR four bits, STATUS five, PCLATU and TOSU five,
# TBLPTRU six; PCLATH five on the mid-range core), and the registers that
# hold nothing of their own (INDF and the PIC18 indirect registers; EECON2,
# "not a physical register").
CORE_MASKS = {
    False: {"PCLATH": 0x1F},
    True: {"FSR0H": 0x0F, "FSR1H": 0x0F, "FSR2H": 0x0F, "BSR": 0x0F, "STATUS": 0x1F,
           "PCLATU": 0x1F, "TOSU": 0x1F, "TBLPTRU": 0x3F},
}
NOT_PHYSICAL_RE = re.compile(r"^(INDF[0-2]?|POSTINC[0-2]|POSTDEC[0-2]|PREINC[0-2]|PLUSW[0-2]|EECON2)$")

# Not emitted:
# - setlib: the device library (run-time routines and cells) is not part
#   of this system and nothing reads the library list.
# - setgprramend: the RAM ranges already end at the last general-purpose
#   byte, and a value would enter RamSize as (value - 4094).

# ---------------------------------------------------------------------------
# In-circuit debugging
# ---------------------------------------------------------------------------

# The ICD families of the debugger link's device database and the devices
# they take: the database's file masks ("*16F*.DEV", "*18F*.DEV") and name
# rules, applied to "PIC" + the part number. 16F and 18F names consist of
# 0-9, A, C, F, I and P only; 18FJ names of 0-9, C, F, I, J and P and hold a
# "J". So PIC18F452 is 18F, PIC18F26J50 18FJ, and the K, LF and HV parts
# belong to no family. scripts/gen_icd_devices.py writes the database's
# records of exactly these devices.
ICD_NAME_CHARS = {"16F": set("0123456789ACFIP"), "18F": set("0123456789ACFIP"),
                  "18FJ": set("0123456789CFIJP")}


def icd_family(part):
    """The ICD family ("16F", "18F", "18FJ") whose rules take the device,
    or None."""
    name = "PIC" + part.upper()
    if "16F" in name and set(name) <= ICD_NAME_CHARS["16F"]:
        return "16F"
    if "18F" in name and set(name) <= ICD_NAME_CHARS["18F"]:
        return "18F"
    if "18F" in name and "J" in name and set(name) <= ICD_NAME_CHARS["18FJ"]:
        return "18FJ"
    return None


# What the simulated debug executive of our debugger keeps for itself on a
# target, per ICD family: the hardware breakpoints the family's engine
# offers, the top of program memory (words on PIC16, bytes on PIC18), and a
# context area at the end of the general-purpose RAM (the top of the highest
# RAM range of the map). On PIC16 it also keeps the W image in the top byte
# of the stack range (0x7F where the common RAM ends there): an ICD build
# saves W on interrupt entry into the byte below it (STACK_14), so the
# program never touches the image. On a chip without common RAM that save
# lands, in the other banks, on the bytes kept for it as bad RAM (0xFE on a
# 16F873A with bank 1 selected), so the context area ends below them. These
# are our reservations, not the maker's: no debug executive of the hardware
# is known here.
#   family: (hardware breakpoints, program memory kept, context bytes, W image)
ICD_RESERVATIONS = {
    "16F": (1, 0x100, 13, True),
    "18F": (3, 0x200, 16, False),
    "18FJ": (5, 0x200, 24, False),
}


def icd_reservation(dev, size):
    """(icdstart, [ICD-reserved RAM ranges], hardware breakpoints) of a
    device of an ICD family with `size` words/bytes of program memory, or
    None."""
    family = icd_family(dev.part)
    if family is None:
        return None
    hwbp, code, context, w_image = ICD_RESERVATIONS[family]
    usable = dev.ram
    for image in dev.w_save_images:
        usable = subtract(usable, image)
    top = max(usable, key=lambda r: r[1])
    if top[1] - top[0] + 1 < context:
        raise ValueError("no room for the ICD context area")
    ram = []
    if w_image:
        ram.append((dev.stack[1], dev.stack[1]))
    ram.append((top[1] - context + 1, top[1]))
    return size - code, ram, hwbp

# ---------------------------------------------------------------------------
# Names of the device unit
# ---------------------------------------------------------------------------

# Reserved words of the dialect's tokenizer: a register or bit of that name
# could not be declared.
RESERVED_WORDS = set("""
absolute abstract and array as asm assembler automated begin case cdecl class
const constructor contains default deprecated destructor dispid dispinterface
div do downto dynamic else end except export exports external far file
finalization finally for forward function goto if implementation in inherited
initialization inline interface is label library message mod near nil not
object of on or org out overload override package packed pascal platform
private procedure program property protected public published raise record
register reintroduce repeat requires resourcestring safecall set shl shr
stdcall string stringresource then threadvar to try type unit until uses var
virtual volatile while with xor read write stored nodefault readonly
writeonly implements index name
""".split())

# Built-in routine names (recognised before any symbol lookup, so a symbol
# of that name could never be reached), type names and other names with a
# meaning of their own in the dialect.
BUILTIN_NAMES = set("""
delay_us delay_ms nop retfie inc dec lo hi higher highest setbit clearbit
testbit byte short word integer longint usart_init usart_init1 usart_init2
i2c_init goto man_receive_config man_send_config _____ps2_config
soft_i2c_config soft_spi_config soft_uart_init real pwm_init clock_khz chr
ord clock_mhz float gosub return clrwdt reset sizeof i2c1_init i2c2_init
pwm1_init pwm2_init pwm3_init pwm4_init pwm5_init sleep disablecontextsaving
setorg orgall getversion getdatetime dword longword
char boolean pointer bit bitfield unknown true false result exit break
continue main interrupt interrupt_low maxram
""".split())

# Single-letter bit aliases are left out, except the status bits C, Z and N:
# a unit's global constant is found by its lower-case name from every
# program, so they would take the names a, d, p, r, s, w from user code,
# and each has a longer alias in the same header (D_A, R_W, I2C_START...).
KEPT_SINGLE_LETTER_BITS = {"C", "Z", "N"}

IDENT_RE = re.compile(r"^[A-Za-z][A-Za-z0-9_]*$")
CONFIG_NAME_RE = re.compile(r"^_[A-Za-z0-9_]+$")

# Configuration category of a flag (the compiler records it from the
# ___config_* symbols defined around the flag's declaration).
CATEGORY_DEFINES = ("___config_osc", "___config_wdt", "___config_borpor")


def flag_category(name):
    """0 oscillator, 1 watchdog, 2 brown-out / power-up, None otherwise."""
    n = name.upper()
    if "OSC" in n:
        return 0
    if n.startswith("_WDT"):
        return 1
    if n.startswith(("_BOR", "_BOD", "_PWRT")):
        return 2
    return None


# ---------------------------------------------------------------------------
# Number texts of the gputils files
# ---------------------------------------------------------------------------

def parse_number(text):
    """MPASM number text: H'..', D'..', B'..', O'..', 0x.., or a plain
    number in the default radix (hexadecimal). None when not a number."""
    t = text.strip()
    m = re.match(r"^([HhDdBbOo])'([0-9A-Fa-f]+)'$", t)
    if m:
        base = {"h": 16, "d": 10, "b": 2, "o": 8}[m.group(1).lower()]
        try:
            return int(m.group(2), base)
        except ValueError:
            return None
    if re.match(r"^0[xX][0-9A-Fa-f]+$", t):
        return int(t, 16)
    if re.match(r"^[0-9A-Fa-f]+$", t):
        return int(t, 16)
    return None


# ---------------------------------------------------------------------------
# Linker scripts
# ---------------------------------------------------------------------------

class Region:
    def __init__(self, kind, name, start, end, protected, origin="maker"):
        self.kind = kind            # CODEPAGE, DATABANK, SHAREBANK, ACCESSBANK
        self.name = name
        self.start = start
        self.end = end
        self.protected = protected
        # "maker": a line of the maker's script that gputils kept; "gputils":
        # a line gputils added or put in place of the maker's; "original": a
        # maker's line that gputils replaced and kept as a "////" comment.
        self.origin = origin

    @property
    def size(self):
        return self.end - self.start + 1


REGION_KINDS = ("CODEPAGE", "DATABANK", "SHAREBANK", "ACCESSBANK")
RAM_KINDS = ("DATABANK", "SHAREBANK", "ACCESSBANK")


def lkr_lines(text):
    """The lines of a linker script that apply when no symbol is defined
    (#IFDEF blocks take their #ELSE branch), comments removed, each with its
    origin: "maker", "gputils" (inside gputils' "//// Begin: Added/Changed
    in gputils" blocks) or "original" (a "////" region line of such a block:
    the maker's line that gputils replaced)."""
    active = [True]
    in_gputils = False
    out = []
    for raw in text.splitlines():
        stripped = raw.strip()
        if stripped.startswith("////"):
            rest = stripped[4:].strip()
            up = rest.upper()
            if up.startswith("BEGIN:") and "GPUTILS" in up:
                in_gputils = True
            elif up.startswith("END:") and "GPUTILS" in up:
                in_gputils = False
            elif (in_gputils and rest and rest.split()[0].upper() in REGION_KINDS
                  and all(active)):
                out.append((rest.split("//", 1)[0].strip(), "original"))
            continue
        line = raw.split("//", 1)[0].strip()
        if not line:
            continue
        word = line.split()[0].upper()
        if word == "#IFDEF":
            active.append(False)
            continue
        if word == "#ELSE":
            if len(active) > 1:
                active[-1] = not active[-1]
            continue
        if word == "#FI":
            if len(active) > 1:
                active.pop()
            continue
        if word.startswith("#"):
            continue
        if all(active):
            out.append((line, "gputils" if in_gputils else "maker"))
    return out


def parse_lkr(text):
    """The regions of a linker script. RAM regions follow the maker's
    script: a RAM region that gputils added or changed is kept only where it
    overlaps none of the maker's RAM regions (gputils rewrote the RAM of
    some scripts after another chip's layout; the maker's lines survive as
    "////" comments). Code regions are the script's active ones."""
    regions = []
    for line, origin in lkr_lines(text):
        parts = line.split()
        kind = parts[0].upper()
        if kind not in REGION_KINDS:
            continue
        fields = {}
        protected = False
        for p in parts[1:]:
            if "=" in p:
                k, v = p.split("=", 1)
                fields[k.upper()] = v
            elif p.upper() == "PROTECTED":
                protected = True
        start = parse_number(fields.get("START", ""))
        end = parse_number(fields.get("END", ""))
        if start is None or end is None or end < start:
            raise ValueError("bad region line: " + line)
        if origin == "original" and kind == "CODEPAGE":
            continue
        regions.append(Region(kind, fields.get("NAME", ""), start, end, protected, origin))
    makers = [r for r in regions if r.kind in RAM_KINDS and r.origin != "gputils"]

    def kept(r):
        if r.kind not in RAM_KINDS or r.origin != "gputils":
            return True
        return not any(m.start <= r.end and r.start <= m.end for m in makers)
    return [r for r in regions if kept(r)]


# ---------------------------------------------------------------------------
# Headers
# ---------------------------------------------------------------------------

class Header:
    def __init__(self):
        self.registers = []     # (name, address) in header order
        self.bits = []          # (name, bit) in header order
        self.bit_sections = {}  # register name -> [(bit name, bit)] of its "<REG> Bits" section
        self.config_words = []  # (name, address)
        self.flags = {}         # config word address -> [(flag name, value)]
        self.maxram = None
        self.badram = []        # (lo, hi)


EQU_RE = re.compile(r"^([A-Za-z_][A-Za-z0-9_]*)\s+EQU\s+(\S+)$", re.IGNORECASE)
SECTION_RE = re.compile(r"^;-----\s*(.*?)\s*-*\s*$")


def parse_ram_list(text):
    ranges = []
    for item in text.split(","):
        item = item.strip()
        if not item:
            continue
        if "-" in item:
            a, b = item.split("-", 1)
            lo, hi = parse_number(a), parse_number(b)
        else:
            lo = hi = parse_number(item)
        if lo is None or hi is None or hi < lo:
            raise ValueError("bad RAM list item: " + item)
        ranges.append((lo, hi))
    return ranges


CONFIG_TABLE_RE = re.compile(r"^;\s+(CONFIG\w*)\s+([0-9A-Fa-f]+)h\s*$", re.IGNORECASE)


def parse_header(text):
    """Register, bit and configuration equates of one device header.

    Layout of the gputils headers: an optional preamble (W, F; on PIC18 also
    FSR0, ACCESS...), the section "Register Files" (registers, possibly
    split into "BankN" subsections), sections "<REG> Bits", the RAM
    definitions (__MAXRAM, __BADRAM) and the configuration bits: a comment
    table of the words and their addresses, the word equates (_CONFIGx EQU
    address) and sections "<CONFIGx> Options" with the AND masks of the
    word's flags. A section belongs to the word at the address that the
    table or the word equate of the same name gives (some headers name the
    equates _CONFIG0.. and the sections CONFIG1L..). DEVID and IDLOC
    equates are not flags. The PIC18 J headers hold no configuration
    equates at all (gpasm_config fills those in)."""
    h = Header()
    area = "preamble"           # preamble, registers, bits, config
    section = ""
    option_section = None
    table = {}                  # CONFIGx -> address, from the comment table
    section_flags = {}          # CONFIGx -> [(flag, value)]
    for raw in text.splitlines():
        line = raw.strip()
        sm = SECTION_RE.match(line)
        if sm:
            section = sm.group(1)
            up = section.upper()
            if up.startswith("REGISTER FILES") and area == "preamble":
                area = "registers"
            elif up.endswith(" BITS") and area in ("registers", "bits"):
                area = "bits"
            elif up.endswith(" OPTIONS") and area == "config":
                option_section = section.split()[0].upper()
            elif area == "config":
                option_section = None
            continue
        if line.startswith(";"):
            if area != "preamble" and "CONFIGURATION BITS" in line.upper():
                area = "config"
                option_section = None
            elif area == "config":
                tm = CONFIG_TABLE_RE.match(line)
                if tm:
                    table[tm.group(1).upper()] = int(tm.group(2), 16)
            continue
        code = line.split(";", 1)[0].strip()
        if not code:
            continue
        word = code.split()[0].upper()
        if word == "__MAXRAM":
            h.maxram = parse_number(code.split(None, 1)[1])
            continue
        if word == "__BADRAM":
            h.badram.extend(parse_ram_list(code.split(None, 1)[1]))
            continue
        m = EQU_RE.match(code)
        if not m:
            continue
        name, value = m.group(1), parse_number(m.group(2))
        if value is None:
            continue
        if area == "registers" and not name.startswith("_"):
            h.registers.append((name, value))
        elif area == "bits" and not name.startswith("_"):
            h.bits.append((name, value))
            h.bit_sections.setdefault(section.split()[0].upper(), []).append((name, value))
        elif area == "config" and name.startswith("_"):
            if re.match(r"^_CONFIG[0-9A-Z]*$", name.upper()):
                if name.upper() not in [w.upper() for w, _ in h.config_words]:
                    h.config_words.append((name, value))
            elif option_section is not None:
                section_flags.setdefault(option_section, []).append((name, value))
    words_by_name = {w[1:].upper(): a for w, a in h.config_words}
    for sect, flags in section_flags.items():
        addr = words_by_name.get(sect, table.get(sect))
        if addr is not None:
            h.flags.setdefault(addr, []).extend(flags)
    return h


def header_bits(hdr, names):
    """The bits the header names for a register of these names: a mask, or
    None when it names none (a register of eight bits, or one the header
    gives no section)."""
    mask = None
    for name in names:
        for _, bit in hdr.bit_sections.get(name.upper(), []):
            if 0 <= bit < 8:
                mask = (mask or 0) | (1 << bit)
    return mask


def named_bits(hdr, names, wanted):
    """The bits of a register whose header names are among `wanted`."""
    bits = 0
    for name in names:
        for bit_name, bit in hdr.bit_sections.get(name.upper(), []):
            if bit_name.upper() in wanted and 0 <= bit < 8:
                bits |= 1 << bit
    return bits


def register_name(names, table):
    """The name a register is listed under: the one its data sheet's table
    uses, else the header's first, passing over a name whose low-byte form
    (TMR1 beside TMR1L, PC beside PCL) or port direction form (DDRA beside
    TRISA) is there too."""
    ups = [n.upper() for n in names]
    if table:
        for n in ups:
            if n in table:
                return n
    for n in ups:
        if n + "L" in ups or (n == "PC" and "PCL" in ups):
            continue
        if n.startswith("DDR") and "TRIS" + n[3:] in ups:
            continue
        return n
    return ups[0]


class SpecialRegister:
    def __init__(self, name, address, value, mask, read_only):
        self.name = name
        self.address = address
        self.value = value          # power-on value
        self.mask = mask            # implemented bits
        self.read_only = read_only  # bits a write leaves alone
        self.rules = []             # (config address, mask, value, power-on, implemented)


def special_registers(dev):
    """Every special function register of the device at its own address, in
    address order: [SpecialRegister]. The names the header gives an address
    are one register."""
    hdr = dev.header
    table = device_registers.sheet_table(dev.part)
    by_address = {}
    for name, address in hdr.registers:
        if address > dev.maxram or in_ranges(address, hdr.badram):
            continue
        by_address.setdefault(address, []).append(name)
    resets = device_registers.FAMILY_RESETS[dev.pic18]
    masks = CORE_MASKS[dev.pic18]
    rules = dict(device_registers.CONFIG_RESETS.get(dev.part, {}))
    rules.update(oscillator_port_rules(dev))
    out = []
    for address in sorted(by_address):
        names = by_address[address]
        if not dev.pic18 and gpr_address(dev, address):
            continue
        name = register_name(names, table)
        ups = {n.upper() for n in names}
        bits = header_bits(hdr, names)
        entry = table.get(name) if table else None
        if entry is not None:
            value, mask, read_only = entry
            if bits is not None and not NOT_PHYSICAL_RE.match(name):
                mask &= bits
        else:
            mask = 0xFF if bits is None else bits
            value = 0
            read_only = 0
            for n in ups:
                if n in masks:
                    mask = masks[n]
            if any(NOT_PHYSICAL_RE.match(n) for n in ups):
                mask = 0
            if name.startswith("TRIS"):
                # Every pin an input: a 1 in each bit the section names
                # TRISx<n>; the PSP bits of a TRISE start at 0.
                value = 0
                for n in names:
                    for bit_name, bit in hdr.bit_sections.get(n.upper(), []):
                        if bit_name.upper().startswith("TRIS") and 0 <= bit < 8:
                            value |= 1 << bit
            later = any(named_bits(hdr, names, {device_registers.FAMILY_RESETS_UNLESS_BIT.get(n)})
                        for n in ups)
            for n in sorted(ups):
                if n in resets and not later:
                    value = mask if resets[n] == "mask" else resets[n]
                if re.match(device_registers.ANALOG_SELECT_RE, n):
                    value = 0
                    for m in names:
                        for bit_name, bit in hdr.bit_sections.get(m.upper(), []):
                            if re.match(device_registers.ANALOG_BIT_RE, bit_name.upper()) and 0 <= bit < 8:
                                value |= 1 << bit
            for n in ups:
                if n in device_registers.FAMILY_READ_ONLY:
                    read_only |= named_bits(hdr, names, set(device_registers.FAMILY_READ_ONLY[n]))
        reg = SpecialRegister(name, address, value & mask, mask, read_only & mask)
        for cfg, cmask, cvalue, por, implemented in rules.get(name, []):
            implemented &= mask
            reg.rules.append((cfg, cmask, cvalue, por & implemented, implemented))
        out.append(reg)
    return out


def oscillator_port_rules(dev):
    """PIC18: the lines of TRISA, LATA and PORTA that the oscillator mode
    decides ({name: [rule]}, device_registers.OSCILLATOR_PORT_PINS), where
    the oscillator setting has modes that leave RA6 or RA7 to the port and
    TRISA names both bits."""
    if not dev.pic18:
        return {}
    tris = {b for n, b in dev.header.bit_sections.get("TRISA", [])}
    if not {6, 7} <= tris:
        return {}
    for address, _, _, settings in dev.gpasm_words:
        for setting, options in settings:
            if setting.upper() not in ("OSC", "FOSC"):
                continue
            field = 0
            for _, value in options:
                field |= value
            if not any(device_registers.oscillator_pins(o) for o, _ in options):
                return {}
            out = {}
            for name in ("TRISA", "LATA", "PORTA"):
                lines = []
                for option, value in options:
                    pins = device_registers.oscillator_pins(option)
                    if pins:
                        mask = 0x3F | pins
                        lines.append((address, field, value, mask if name == "TRISA" else 0, mask))
                lines.append((address, 0, 0, 0x3F if name == "TRISA" else 0, 0x3F))
                out[name] = lines
            return out
    return {}


def gpr_address(dev, a):
    """Data address `a` reaches general-purpose RAM (PIC16): a RAM range,
    the stack range, a mirror of RAM or a byte kept for the W save."""
    if in_ranges(a, dev.ram) or dev.stack[0] <= a <= dev.stack[1] or in_ranges(a, dev.w_save_images):
        return True
    for lo, hi, bank in dev.mapped:
        for b in range(lo, hi + 1):
            if (b & 0x7F) | (bank << 7) == a:
                return True
    return any(lo <= a <= hi for lo, hi, _ in dev.mirrors)


def register_mirrors(dev, registers):
    """PIC16: the addresses where the data sheet's memory map shows a
    register of another bank again, [(address, register address)]. The
    header names each register once, at its own address; an address of the
    register area that it names no register at, that its __BADRAM does not
    call unimplemented and that reaches no RAM is the register at the same
    offset two banks below (banks 2 and 3 repeat banks 0 and 1: TMR0 at
    0x101, OPTION_REG at 0x181), else the one at the same offset in bank 0
    (INDF, PCL, STATUS, FSR, PCLATH and INTCON in every bank)."""
    if dev.pic18:
        return []
    own = {r.address for r in registers}
    home = {}

    def resolve(a, depth=0):
        if a in own:
            return a
        if a in home:
            return home[a]
        if depth > 4 or a > dev.maxram or in_ranges(a, dev.header.badram) or gpr_address(dev, a):
            return None
        bank, offset = divmod(a, PIC16_BANK_BYTES)
        for candidate in ([a - 2 * PIC16_BANK_BYTES] if bank >= 2 else []) + ([offset] if bank else []):
            found = resolve(candidate, depth + 1)
            if found is not None:
                return found
        return None

    for a in range(dev.maxram + 1):
        if a in own:
            continue
        target = resolve(a)
        if target is not None:
            home[a] = target
    return sorted(home.items())


def config_defaults(dev):
    """PIC18 (not J): the configuration bytes of an erased chip, [(address,
    value)]: gpasm's defaults in the bits of each byte's mask, 0 in the
    bits the byte does not have."""
    return [(address, default & mask) for address, mask, default, _ in dev.gpasm_words]


# Configuration bytes of the PIC18 J devices, from gpasm's device table:
#   Config Range   : 0x00FFF8 - 0x00FFFF
#     Config Word  : address = 0x00FFF8, mask = 0xEF, default = 0xEF
#         Directive: WDTEN
#            Option:   OFF        = 0x00
#            Option:   ON         = 0x01 (default)
GPASM_RANGE_RE = re.compile(r"^Config Range\s*:\s*0x([0-9A-Fa-f]+)\s*-\s*0x([0-9A-Fa-f]+)\s*$")
GPASM_WORD_RE = re.compile(r"^Config Word\s*:\s*address = 0x([0-9A-Fa-f]+), "
                           r"mask = 0x([0-9A-Fa-f]+), default = 0x([0-9A-Fa-f]+)\s*$")
GPASM_DIRECTIVE_RE = re.compile(r"^Directive:\s*(\S+)\s*$")
GPASM_OPTION_RE = re.compile(r"^Option:\s*(\S+)\s*=\s*0x([0-9A-Fa-f]+)(\s*\(default\))?\s*$")


def gpasm_config_table(part, gpasm):
    """The configuration bytes of `part` as gpasm lists them: (first byte
    address, [(address, mask, default, [(setting, [(option, value)])])])."""
    try:
        out = subprocess.run([gpasm, "-s", "-p" + part], capture_output=True,
                             text=True, encoding="latin-1", check=False).stdout
    except OSError as e:
        raise ValueError("cannot run %s: %s" % (gpasm, e))
    start = None
    words = []
    for raw in out.splitlines():
        line = raw.strip()
        m = GPASM_RANGE_RE.match(line)
        if m:
            start = int(m.group(1), 16)
            continue
        m = GPASM_WORD_RE.match(line)
        if m:
            words.append((int(m.group(1), 16), int(m.group(2), 16), int(m.group(3), 16), []))
            continue
        m = GPASM_DIRECTIVE_RE.match(line)
        if m and words:
            words[-1][3].append((m.group(1), []))
            continue
        m = GPASM_OPTION_RE.match(line)
        if m and words and words[-1][3]:
            words[-1][3][-1][1].append((m.group(1), int(m.group(2), 16)))
    if start is None or not words:
        raise ValueError("%s -s lists no configuration bytes" % gpasm)
    return start, words


def gpasm_config(part, gpasm, hdr):
    """Fills hdr.config_words and hdr.flags from gpasm's table; returns the
    bits of each word that the chip needs programmed 0 {word name: bits}.

    A setting's bit field is the union of its options' values. Each byte's
    fields must cover its mask without overlap and default to all ones (so a
    word whose flags are all unchecked reads as gpasm's default once its
    zero bits are cleared); the flag's AND mask clears its field and sets
    its option's bits."""
    start, words = gpasm_config_table(part, gpasm)
    zero_bits = {}
    for address, mask, default, settings in words:
        offset = address - start
        suffix = "%d%s" % (offset // 2 + 1, "L" if offset % 2 == 0 else "H")
        wname = "_CONFIG" + suffix
        used = 0
        flags = []
        for setting, options in settings:
            field = 0
            for _, value in options:
                field |= value
            if field & used or field & ~mask:
                raise ValueError("%s: setting %s outside its byte's mask" % (wname, setting))
            used |= field
            for option, value in options:
                flags.append(("_%s_%s_%s" % (setting, option, suffix), (0xFF & ~field) | value))
        if used != mask:
            raise ValueError("%s: settings do not cover the mask $%02X" % (wname, mask))
        if default & mask != mask:
            raise ValueError("%s: a setting's default is not all ones" % wname)
        hdr.config_words.append((wname, address))
        hdr.flags[address] = flags
        zeros = 0xFF & ~(default | mask)
        if zeros:
            zero_bits[wname] = zeros
    return zero_bits


# ---------------------------------------------------------------------------
# Device model
# ---------------------------------------------------------------------------

class Device:
    def __init__(self, part):
        self.part = part                      # "16f877a"
        self.name = "P" + part.upper()        # "P16F877A"
        self.pic18 = part.startswith("18")
        self.pages = []                       # (lo, hi)
        self.banks = []                       # (lo, hi)
        self.access_low = None
        self.access_high = None
        self.ram = []                         # (lo, hi)
        self.badram = []                      # (lo, hi)
        self.w_save_images = []               # PIC16: bad RAM kept for the W save
        self.stack = None                     # (lo, hi)
        self.mapped = []                      # (lo, hi, bank)
        self.interrupts = []                  # addresses
        self.proc_stack = 0
        self.eeprom = 0
        self.notes = []                       # comments for the .qdx
        self.mirrors = []                     # PIC16 (lo, hi, canonical lo)
        self.maxram = 0
        self.header = None
        self.program_size = 0                 # words (PIC16) or bytes (PIC18)
        self.calibration = None               # address of the OSCCAL word
        self.regions = []                     # the linker script's regions
        self.config_zero_bits = {}            # PIC18 J: word name -> bits programmed 0
        self.config_from_gpasm = False
        self.registers = []                   # [SpecialRegister] in address order
        self.register_mirrors = []            # PIC16 (address, register address)
        self.config_defaults = []             # PIC18 (address, erased value)
        self.gpasm_words = []                 # PIC18 (not J): gpasm's configuration bytes


def subtract(ranges, cut):
    out = []
    for lo, hi in ranges:
        if cut[1] < lo or cut[0] > hi:
            out.append((lo, hi))
            continue
        if lo < cut[0]:
            out.append((lo, cut[0] - 1))
        if hi > cut[1]:
            out.append((cut[1] + 1, hi))
    return out


def program_size(regions, limit):
    """Words (PIC16) or bytes (PIC18) of program memory: the end of the
    highest code region below `limit` that is not configuration space."""
    ends = [r.end for r in regions if r.kind == "CODEPAGE" and r.start < limit
            and "CONFIG" not in r.name.upper()]
    if not ends:
        raise ValueError("no program memory")
    return max(ends) + 1


def eeprom_size(regions):
    for r in regions:
        if r.kind == "CODEPAGE" and r.name.lower() in ("eedata", ".eedata"):
            return r.size
    return 0


def pic16_sharing(dev, regions):
    """Canonical GPR blocks with the banks that mirror them. A PROTECTED
    SHAREBANK entry is a mirror of the unprotected GPR block of the same
    name, else of the unprotected block at the same offset in the bank of
    the same parity (banks 2 and 3 mirror banks 0 and 1), else of the one
    at the same offset in the lowest bank that has one."""
    canon = [r for r in regions
             if r.kind in ("SHAREBANK", "DATABANK") and not r.protected]
    mirrors = [r for r in regions if r.kind == "SHAREBANK" and r.protected]
    shared = {id(c): set() for c in canon}
    for m in mirrors:
        mbank = m.start // PIC16_BANK_BYTES
        same = [c for c in canon if c.name == m.name and c.size == m.size]
        at_offset = [c for c in canon if c.size == m.size and
                     c.start % PIC16_BANK_BYTES == m.start % PIC16_BANK_BYTES]
        if not same:
            same = [c for c in at_offset if (c.start // PIC16_BANK_BYTES) % 2 == mbank % 2]
        if not same:
            same = sorted(at_offset, key=lambda c: c.start)
        if not same:
            raise ValueError("unmatched shared RAM mirror 0x%X" % m.start)
        shared[id(same[0])].add(mbank)
        dev.mirrors.append((m.start, m.end, same[0].start))
    return [(c, sorted(shared[id(c)])) for c in canon]


def header_mirrors(regions, hdr):
    """Mirrors that only the header shows: RAM that __MAXRAM and __BADRAM
    call implemented but that no region of the linker script covers (the
    16C84's bank 1 at 0x8C-0xAF). Each such block must be a whole GPR
    block of another bank moved to its bank; it becomes a PROTECTED
    SHAREBANK entry of that block's name."""
    ram = [r for r in regions if r.kind in RAM_KINDS]
    holes = [a for a in range(hdr.maxram + 1) if not in_ranges(a, hdr.badram)
             and not any(r.start <= a <= r.end for r in ram)]
    canon = [r for r in ram if r.kind in ("SHAREBANK", "DATABANK") and not r.protected]
    found = []
    left = set(holes)
    for bank in sorted({a // PIC16_BANK_BYTES for a in holes}):
        base = bank * PIC16_BANK_BYTES
        for c in sorted(canon, key=lambda c: c.start):
            lo = base + c.start % PIC16_BANK_BYTES
            block = set(range(lo, lo + c.size))
            if c.start // PIC16_BANK_BYTES != bank and block <= left:
                found.append(Region("SHAREBANK", c.name, lo, lo + c.size - 1, True, "header"))
                left -= block
    if left:
        raise ValueError("implemented RAM 0x%X outside the linker script" % min(left))
    return found


def check_against_header(regions, hdr):
    """No GPR block or mirror of the script lies in the header's
    unimplemented RAM."""
    for r in regions:
        if r.kind in ("SHAREBANK", "DATABANK") and not (r.kind == "DATABANK" and r.protected):
            for a in range(r.start, r.end + 1):
                if in_ranges(a, hdr.badram):
                    raise ValueError("RAM region %s at unimplemented address 0x%X" % (r.name, a))


def in_ranges(a, ranges):
    return any(lo <= a <= hi for lo, hi in ranges)


def canonical_gpr(dev, a, gpr):
    """The GPR byte that address `a` reaches (itself or the byte it
    mirrors), or None when it reaches no GPR."""
    if in_ranges(a, gpr):
        return a
    for lo, hi, canon in dev.mirrors:
        if lo <= a <= hi:
            return canon + (a - lo)
    return None


def best_bank0_stack(dev, gpr, nbanks):
    """Start of a 16-byte stack in bank 0 whose W-save cells reach GPR in
    the most other banks (the highest such start)."""
    best = None
    for glo, ghi in gpr:
        if ghi >= PIC16_BANK_BYTES:
            continue
        for lo in range(glo, ghi - STACK_CELLS + 2):
            score = sum(all(canonical_gpr(dev, lo + c + b * PIC16_BANK_BYTES, gpr)
                            is not None for c in W_SAVE_CELLS)
                        for b in range(1, nbanks))
            if best is None or (score, lo) > best:
                best = (score, lo)
    if best is None:
        raise ValueError("no bank-0 RAM for the stack")
    return best[1]


def build_pic16(dev, regions, hdr):
    nbanks = hdr.maxram // PIC16_BANK_BYTES + 1
    dev.banks = [(b * PIC16_BANK_BYTES, b * PIC16_BANK_BYTES + PIC16_BANK_BYTES - 1)
                 for b in range(nbanks)]
    size = program_size(regions, 0x2000)
    dev.program_size = size
    # The oscillator calibration word: a protected code region of one word
    # inside the program memory (its last word), which the chip holds as a
    # RETLW with the factory's value.
    for r in regions:
        if (r.kind == "CODEPAGE" and r.protected and r.name.lower().lstrip(".") == "oscval"
                and r.start == r.end and r.start < size):
            dev.calibration = r.start
    for k in range((size + PIC16_PAGE_WORDS - 1) // PIC16_PAGE_WORDS):
        lo = k * PIC16_PAGE_WORDS
        hi = min(size, lo + PIC16_PAGE_WORDS) - 1
        dev.pages.append((max(lo, PIC16_INTERRUPT_VECTOR) if k == 0 else lo, hi))
    dev.interrupts = [PIC16_INTERRUPT_VECTOR]
    dev.proc_stack = PIC16_HW_STACK

    check_against_header(regions, hdr)
    regions = regions + header_mirrors(regions, hdr)
    gpr = sorted((r.start, r.end) for r in regions
                 if r.kind in ("DATABANK", "SHAREBANK") and not r.protected)
    sharing = pic16_sharing(dev, regions)
    for c, banks in sharing:
        for b in banks:
            dev.mapped.append((c.start, c.end, b))
    dev.mapped.sort(key=lambda m: (m[2], m[0]))

    every_bank = set(range(nbanks))
    common = [c for c, banks in sharing
              if set(banks) | {c.start // PIC16_BANK_BYTES} == every_bank
              and c.size >= STACK_CELLS]
    if common:
        best = max(common, key=lambda c: (c.size, c.start))
        dev.stack = (best.end - STACK_CELLS + 1, best.end)
        dev.notes.append("stack range: top %d bytes of the common RAM 0x%03X-0x%03X"
                         % (STACK_CELLS, best.start, best.end))
    else:
        lo = best_bank0_stack(dev, gpr, nbanks)
        dev.stack = (lo, lo + STACK_CELLS - 1)
        dev.notes.append("no common RAM: stack range in bank 0; W-save cells "
                         "mirrored by reserved bytes")
        for b in range(1, nbanks):
            for cell in W_SAVE_CELLS:
                a = lo + cell + b * PIC16_BANK_BYTES
                c = canonical_gpr(dev, a, gpr)
                if c is not None and c != lo + cell:
                    dev.badram.append((c, c))
                    dev.w_save_images.append((c, c))
                elif c is None:
                    dev.notes.append("bank %d has no RAM at 0x%03X: an interrupt "
                                     "taken in bank %d cannot save W" % (b, a, b))
    dev.ram = subtract(gpr, dev.stack)


def build_pic18(dev, regions, hdr):
    nbanks = hdr.maxram // PIC18_BANK_BYTES + 1
    dev.banks = [(b * PIC18_BANK_BYTES, b * PIC18_BANK_BYTES + PIC18_BANK_BYTES - 1)
                 for b in range(nbanks)]
    size = program_size(regions, 0x200000)
    dev.program_size = size
    dev.pages = [(PIC18_INTERRUPT_VECTOR, size - 1)]
    dev.interrupts = [PIC18_INTERRUPT_VECTOR, PIC18_LOW_INTERRUPT_VECTOR]
    dev.proc_stack = PIC18_HW_STACK
    acc_ram = [r for r in regions if r.kind == "ACCESSBANK" and not r.protected]
    acc_sfr = [r for r in regions if r.kind == "ACCESSBANK" and r.protected]
    if len(acc_ram) != 1 or len(acc_sfr) != 1:
        raise ValueError("access bank not found")
    dev.access_low = (acc_ram[0].start, acc_ram[0].end)
    dev.access_high = (acc_sfr[0].start, acc_sfr[0].end)
    dev.stack = (acc_ram[0].start, acc_ram[0].start + STACK_CELLS - 1)
    dev.notes.append("stack range: first %d bytes of the access RAM" % STACK_CELLS)
    gpr = sorted((r.start, r.end) for r in regions
                 if r.kind in ("ACCESSBANK", "DATABANK") and not r.protected)
    dev.ram = subtract(gpr, dev.stack)


def is_classic_midrange(part, regions):
    if not re.match(r"^1[26]", part):
        return False
    return any(r.kind == "CODEPAGE" and r.start == 0x2007 and
               "CONFIG" in r.name.upper() for r in regions)


def load_device(part, lkr_dir, hdr_dir, gpasm=DEFAULT_GPASM):
    """The device model, or None when the part is not one this generator
    covers."""
    with open(os.path.join(lkr_dir, part + "_g.lkr"), encoding="latin-1") as f:
        regions = parse_lkr(f.read())
    pic18 = part.startswith("18")
    if not pic18 and not is_classic_midrange(part, regions):
        return None
    hdr_path = os.path.join(hdr_dir, "p" + part + ".inc")
    if not os.path.exists(hdr_path):
        return None
    with open(hdr_path, encoding="latin-1") as f:
        hdr = parse_header(f.read())
    if hdr.maxram is None:
        raise ValueError("no __MAXRAM")
    dev = Device(part)
    if pic18 and not hdr.config_words:
        # A J device: its header lists the settings only in a comment.
        dev.config_zero_bits = gpasm_config(part, gpasm, hdr)
        dev.config_from_gpasm = True
    dev.header = hdr
    dev.regions = regions
    dev.maxram = hdr.maxram
    dev.eeprom = eeprom_size(regions)
    dev.badram = list(hdr.badram)
    if pic18:
        build_pic18(dev, regions, hdr)
    else:
        build_pic16(dev, regions, hdr)
    dev.badram = sorted(set(dev.badram))
    if pic18 and not dev.config_from_gpasm:
        dev.gpasm_words = gpasm_config_table(part, gpasm)[1]
    dev.registers = special_registers(dev)
    dev.register_mirrors = register_mirrors(dev, dev.registers)
    dev.config_defaults = config_defaults(dev)
    if dev.config_from_gpasm:
        first = min(a for _, a in hdr.config_words)
        if any(hi >= first for _, hi in dev.pages):
            raise ValueError("configuration bytes inside the code pages")
    return dev


# ---------------------------------------------------------------------------
# Writers
# ---------------------------------------------------------------------------

def hx(v, digits):
    return "0x%0*X" % (digits, v)


def qdx_text(dev):
    d = 6 if dev.pic18 else 4
    r = 3
    out = [
        "// %s memory map. Generated by scripts/gen_devices.py from the gputils"
        % dev.name,
        "// files %s_g.lkr and p%s.inc; do not edit." % (dev.part, dev.part),
        "// Addresses of code: %s. Only \"#pragma\" lines are read."
        % ("bytes" if dev.pic18 else "words"),
    ]
    out += ["// " + n for n in dev.notes]
    for i, (lo, hi) in enumerate(dev.pages):
        out.append("#pragma setpage(PAGE%d, %s, %s)" % (i, hx(lo, d), hx(hi, d)))
    for i, a in enumerate(dev.interrupts):
        out.append("#pragma setinterrupt(I%d, %s)" % (i, hx(a, d)))
    for i, (lo, hi) in enumerate(dev.banks):
        out.append("#pragma setbank(BANK%d, %s, %s)" % (i, hx(lo, r), hx(hi, r)))
    if dev.access_low:
        out.append("#pragma setaccessbanklow(%s, %s)" % (hx(dev.access_low[0], r),
                                                        hx(dev.access_low[1], r)))
        out.append("#pragma setaccessbankhigh(%s, %s)" % (hx(dev.access_high[0], r),
                                                         hx(dev.access_high[1], r)))
    for lo, hi in dev.ram:
        out.append("#pragma setramspace(%s, %s)" % (hx(lo, r), hx(hi, r)))
    out.append("#pragma setstackrange(%s, %s)" % (hx(dev.stack[0], r), hx(dev.stack[1], r)))
    for lo, hi, bank in dev.mapped:
        out.append("#pragma mapmemory(%s, %s, BANK%d)" % (hx(lo, r), hx(hi, r), bank))
    for lo, hi in dev.badram:
        out.append("#pragma setbadramscope(%s, %s)" % (hx(lo, r), hx(hi, r)))
    out.append("#pragma setprocstack(%d)" % dev.proc_stack)
    if dev.eeprom:
        out.append("#pragma seteepromsize(%d)" % dev.eeprom)
    if dev.calibration is not None:
        out.append("// the oscillator calibration word (a RETLW the chip keeps): no code,")
        out.append("// no HEX data, not free")
        out.append("#pragma setcalibrationword(%s)" % hx(dev.calibration, d))
    title = device_registers.sheet_title(dev.part)
    out.append("// special function registers: name, address, power-on value, implemented")
    out.append("// bits (the others read 0), read-only bits (a write leaves them); a value")
    out.append("// the data sheet leaves unknown is 0. From the header's bit names and")
    out.append("// " + ("the data sheet's register summary (%s)" % title if title else
                      "what the family's data sheets give alike"))
    for reg in dev.registers:
        out.append("#pragma setregister(%s, %s, %s, %s, %s)" % (
            reg.name, hx(reg.address, r), hx(reg.value, 2), hx(reg.mask, 2), hx(reg.read_only, 2)))
    if dev.register_mirrors:
        out.append("// the same register at another address of the memory map: address,")
        out.append("// the register's own address")
        for address, home in dev.register_mirrors:
            out.append("#pragma mapregister(%s, %s)" % (hx(address, r), hx(home, r)))
    rules = [(reg, rule) for reg in dev.registers for rule in reg.rules]
    if rules:
        out.append("// power-on values that the configuration decides: register, its address,")
        out.append("// the configuration byte, the mask and value of its bits that select the")
        out.append("// line, then the register's power-on value and implemented bits; the")
        out.append("// register's first line that matches holds (mask 0 matches every byte)")
        for reg, (cfg, cmask, cvalue, por, implemented) in rules:
            out.append("#pragma setconfigreset(%s, %s, %s, %s, %s, %s, %s)" % (
                reg.name, hx(reg.address, r), hx(cfg, 6), hx(cmask, 2), hx(cvalue, 2),
                hx(por, 2), hx(implemented, 2)))
    if dev.config_defaults:
        out.append("// configuration bytes of an erased chip (gpasm's defaults)")
        for address, value in dev.config_defaults:
            out.append("#pragma setconfigdefault(%s, %s)" % (hx(address, 6), hx(value, 2)))
    icd = icd_reservation(dev, dev.program_size)
    if icd is not None:
        start, ram, hwbp = icd
        out.append("// in-circuit debugging (%s): the simulated debug executive keeps the"
                   % icd_family(dev.part))
        out.append("// program memory from icdstart on and the RAM of icdbadramscope")
        out.append("#pragma icdstart(%s)" % hx(start, d))
        for lo, hi in ram:
            out.append("#pragma icdbadramscope(%s, %s)" % (hx(lo, r), hx(hi, r)))
        out.append("#pragma icdhwbreakpoint(%d)" % hwbp)
    return "\r\n".join(out) + "\r\n"


def usable_name(name, taken):
    if not IDENT_RE.match(name):
        return False
    low = name.lower()
    return low not in RESERVED_WORDS and low not in BUILTIN_NAMES and low not in taken


def unit_symbols(dev):
    """Registers (name, address, type), bit constants (name, value) and the
    configuration words [(name, address, [(flag, value)])] of the device
    unit, each name once (ignoring case): registers first, then the
    destination constants, then the bits; a later duplicate is dropped."""
    hdr = dev.header
    taken = set()
    by_name = {n.upper(): a for n, a in hdr.registers}
    regs = []
    for name, addr in hdr.registers:
        if addr > dev.maxram or in_ranges(addr, dev.badram):
            continue
        if not usable_name(name, taken):
            continue
        kind = "byte"
        up = name.upper()
        if (by_name.get(up + "L") == addr and by_name.get(up + "H") == addr + 1
                and up + "U" not in by_name):
            kind = "word"
        regs.append((name, addr, kind))
        taken.add(name.lower())
    consts = [("W", 0), ("F", 1)]
    taken.update(("w", "f"))
    for name, value in hdr.bits:
        if len(name) == 1 and name.upper() not in KEPT_SINGLE_LETTER_BITS:
            continue
        if not 0 <= value <= 7 or not usable_name(name, taken):
            continue
        consts.append((name, value))
        taken.add(name.lower())
    words = []
    for wname, waddr in sorted(hdr.config_words, key=lambda w: (w[1], w[0])):
        if not CONFIG_NAME_RE.match(wname) or wname.lower() in taken:
            continue
        taken.add(wname.lower())
        flags = []
        for fname, fvalue in hdr.flags.get(waddr, []):
            if not CONFIG_NAME_RE.match(fname) or fname.lower() in taken:
                continue
            if fname.upper().startswith("_CONFIG"):
                continue        # would read as a word of its own
            flags.append((fname, fvalue))
            taken.add(fname.lower())
        words.append((wname, waddr, flags))
    return regs, consts, words


def pointer_cell(dev, regs):
    """The pointer cell through which the compiler stores via a pointer: on
    PIC16 "FSRPtr" is FSR itself (an indexed store through it needs no FSR
    load); on PIC18 "FSR1Ptr" is the FSR1L/FSR1H pair."""
    names = {n.upper(): a for n, a, _ in regs}
    if dev.pic18:
        return ("FSR1Ptr", names["FSR1L"])
    return ("FSRPtr", names["FSR"])


def unit_text(dev):
    regs, consts, words = unit_symbols(dev)
    cell, cell_addr = pointer_cell(dev, regs)
    d = 3
    out = [
        "// %s device unit: special function registers, their bits, the" % dev.name,
        "// configuration words with their flags and the pointer cell of the code",
        "// generators. Generated by scripts/gen_devices.py from the gputils header",
        ("// p%s.inc and gpasm's configuration table; do not edit. Compiled without"
         "\r\n// preprocessing." if dev.config_from_gpasm else
         "// p%s.inc; do not edit. Compiled without preprocessing.") % dev.part,
        "unit %s;" % dev.name,
        "",
        "// Registers keep their names as link names and count as referenced.",
        "{$define ___sfr}",
        "var",
    ]
    for name, addr, kind in regs:
        out.append("  %s: %s; absolute $%0*X;" % (name, kind, d, addr))
    out.append("  // Store through a pointer: the indirect address register itself.")
    out.append("  %s: pointer; absolute $%0*X;" % (cell, d, cell_addr))
    out.append("")
    out.append("const")
    out.append("  // Boolean values as generated code computes them.")
    out.append("  true = 255;")
    out.append("  false = 0;")
    out.append("  // Configuration words (address), each followed by its flags (AND masks).")
    # A category symbol is defined just before the first flag of its run
    # and removed before the next declaration outside the run, so no
    # directive ever stands between the last declaration and "end".
    for wname, waddr, flags in words:
        out.append("  %s = $%X;" % (wname, waddr))
        current = None
        for fname, fvalue in flags:
            cat = flag_category(fname)
            if cat != current:
                if current is not None:
                    out.append("  {$undefine %s}" % CATEGORY_DEFINES[current])
                if cat is not None:
                    out.append("  {$define %s}" % CATEGORY_DEFINES[cat])
                current = cat
            out.append("  %s = $%X;" % (fname, fvalue))
        if current is not None:
            out.append("  {$undefine %s}" % CATEGORY_DEFINES[current])
    zero_bits = [(w[1:] + "_ZERO_BITS", dev.config_zero_bits[w]) for w, _, _ in words
                 if w in dev.config_zero_bits]
    if zero_bits:
        out.append("  // Bits of configuration bytes that the chip needs programmed 0 (the HEX writer clears them).")
        for name, bits in zero_bits:
            out.append("  %s = $%02X;" % (name, bits))
    out.append("  // Highest RAM address of a fixed variable (the SFRs lie beyond the RAM ranges).")
    out.append("  MaxRam = $%X;" % dev.maxram)
    out.append("  // Destination of file-register instructions, then the register bits.")
    for name, value in consts:
        out.append("  %s = %d;" % (name, value))
    out.append("")
    out.append("end.")
    return "\r\n".join(out) + "\r\n"


# Run-time library units (Uses/p16/, Uses/p18/) that every definition unit
# uses, so that the routines generated code calls by name are in the symbol
# store and linked when called.
LIBRARY_UNITS = ["math", "math_double", "runtime", "manchester", "ps2",
                 "soft_i2c", "soft_spi", "soft_uart"]
# Peripheral library units, used only by devices that have the module: the
# unit's code names these registers (any one name of each group).
PERIPHERAL_UNITS = [
    ("usart", [("SPBRG", "SPBRG1"), ("TXSTA", "TXSTA1"), ("RCSTA", "RCSTA1"),
               ("TXREG", "TXREG1"), ("RCREG", "RCREG1")]),
    ("i2c", [("SSPADD", "SSP1ADD"), ("SSPCON", "SSPCON1", "SSP1CON1"),
             ("SSPBUF", "SSP1BUF"), ("SSPSTAT", "SSP1STAT")]),
    ("pwm", [("CCP1CON",), ("CCPR1L",), ("PR2",), ("T2CON",)]),
]


def library_units(dev):
    regs, _, _ = unit_symbols(dev)
    names = {n.upper() for n, _, _ in regs}
    units = list(LIBRARY_UNITS)
    for unit, groups in PERIPHERAL_UNITS:
        if all(any(g in names for g in group) for group in groups):
            units.append(unit)
    return units


def def_unit_text(dev):
    out = [
        "// %sdef: the definition unit that every build for the %s compiles"
        % (dev.name, dev.name),
        "// first. Its uses clause compiles the device unit %s and the run-time" % dev.name,
        "// library units and loads their symbols into the symbol store, where",
        "// programs and generated code find them. Generated by",
        "// scripts/gen_devices.py; do not edit.",
        "unit %sdef;" % dev.name,
        "",
        "uses %s;" % ", ".join([dev.name] + library_units(dev)),
        "",
        "end.",
    ]
    return "\r\n".join(out) + "\r\n"


# ---------------------------------------------------------------------------
# Driver
# ---------------------------------------------------------------------------

def device_files(dev):
    return {
        dev.name + ".qdx": qdx_text(dev),
        dev.name + ".zeul": unit_text(dev),
        dev.name + "def.zeul": def_unit_text(dev),
    }


def generate(gputils, gpasm=DEFAULT_GPASM):
    lkr_dir = os.path.join(gputils, "lkr")
    hdr_dir = os.path.join(gputils, "header")
    files = {}
    for fname in sorted(os.listdir(lkr_dir)):
        m = re.match(r"^([0-9a-z]+)_g\.lkr$", fname)
        if not m:
            continue
        part = m.group(1)
        try:
            dev = load_device(part, lkr_dir, hdr_dir, gpasm)
        except (ValueError, KeyError, IndexError) as e:
            raise SystemExit("gen_devices: %s: %s" % (part, e))
        if dev is not None:
            files.update(device_files(dev))
    return files


def is_generated_name(name):
    return re.match(r"^P1[268][0-9A-Z]+(def\.zeul|\.zeul|\.qdx)$", name) is not None


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--gputils", default=DEFAULT_GPUTILS)
    ap.add_argument("--gpasm", default=DEFAULT_GPASM)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args(argv)
    files = generate(args.gputils, args.gpasm)
    present = set()
    if os.path.isdir(args.out):
        present = {n for n in os.listdir(args.out) if is_generated_name(n)}
    if args.check:
        problems = []
        for name in sorted(files):
            path = os.path.join(args.out, name)
            if name not in present:
                problems.append("missing " + name)
                continue
            with open(path, "rb") as f:
                if f.read() != files[name].encode("latin-1"):
                    problems.append("differs " + name)
        problems += ["extra " + n for n in sorted(present - set(files))]
        for p in problems:
            print(p)
        print("%d files checked, %d problems" % (len(files), len(problems)))
        return 1 if problems else 0
    os.makedirs(args.out, exist_ok=True)
    for name in sorted(present - set(files)):
        os.remove(os.path.join(args.out, name))
    for name, text in sorted(files.items()):
        path = os.path.join(args.out, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(text.encode("latin-1"))
        os.replace(tmp, path)
    print("%d files written to %s" % (len(files), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
