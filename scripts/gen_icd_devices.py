#!/usr/bin/env python3
"""Generates the ICD device database caches in data/Defs/ from the gputils files.

The IDE's in-circuit-debugger link reads one cache file per ICD family,
"PIC-<family>.DEF", with one record per device: identification values,
hardware breakpoints, memory regions, RAM banking and register lists (the
record the database's import of MPLAB ".DEV" files would write). No ".DEV"
files are shipped; these equivalent records come from the same gputils
files as the device maps (scripts/gen_devices.py, whose device model this
script reuses), for every device with a map that the database's file masks
and name rules take (gen_devices.icd_family):

  PIC-16F.DEF    PIC16F... devices
  PIC-18F.DEF    PIC18F... devices without J, K, L in their names
  PIC-18FJ.DEF   PIC18F..J.. devices

The 16-bit families get no cache: gputils has no files for them.

Fields of a record and where they come from:
  Family, Name           the family, "PIC" + the part number
  idMask, id, idVal      0 (only the dump reads them)
  NumHWBP                the family's hardware breakpoints (gen_devices.ICD_RESERVATIONS)
  NumBanks               banks up to __MAXRAM (128 bytes on PIC16, 256 on PIC18)
  pgmmem                 0 .. the end of program memory (.lkr code pages,
                         without the configuration page)
  cfgmem, eedata         the .lkr regions named *config* and eedata (0 - 0 when none)
  XYmem                  0 - 0
  UnusedBankMask         PIC18: 0xFFFF shifted left by the number of banks
                         above the last one with general-purpose RAM (so its
                         trailing zeros count them); PIC16: 0xFFFF
  AccessBankSplitOffset  PIC18: the end of the access RAM + 1; PIC16: 128
  MirrorRegs             PIC16: the core registers that every bank holds
                         (INDF, PCL..FSR, PCLATH..INTCON at 0x00, 0x02-0x04,
                         0x0A-0x0B of bank 0, the same offsets in each other
                         bank: a fact of the mid-range core, not in the
                         gputils files), then each shared GPR block (.lkr
                         SHAREBANK) as the base, the blocks that mirror it
                         as its ranges
  UnusedRegs             the header's __BADRAM ranges
  SFRRegs                the header's registers up to __MAXRAM outside
                         __BADRAM, in header order, names cut to 15

File format (little-endian): magic 00 00 00 01, the record count, then per
record: Family and Name (length, characters, a zero byte), idMask, id,
idVal, NumHWBP, NumBanks (4 bytes each), the four regions (low, high),
UnusedBankMask and AccessBankSplitOffset (2 bytes each), the mirror-group
count and the groups, UnusedRegs, the SFR count and the entries. A group is
its base (low, high), 128 range pairs and its count (1036 bytes); an SFR
entry a length byte, 15 name bytes (zero-filled) and the address (20 bytes).

Usage:
  gen_icd_devices.py [--gputils DIR] [--out DIR]   write the files
  gen_icd_devices.py --check [--out DIR]           compare with the files in DIR
  gen_icd_devices.py --dump PART                   print the record of any
                                                   device (P16F877A), shipped or not
"""

import argparse
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_devices  # noqa: E402

FAMILIES = ["16F", "18F", "18FJ"]
# The mid-range core registers mirrored in every bank, as (low, high) in
# bank 0: INDF; PCL, STATUS, FSR; PCLATH, INTCON.
PIC16_CORE_MIRRORS = [(0x00, 0x00), (0x02, 0x04), (0x0A, 0x0B)]
PIC16_BANK_BYTES = 0x80
MAGIC = 0x01000000
MAX_RANGES = 128


class Record:
    def __init__(self):
        self.family = ""
        self.name = ""
        self.id_mask = self.id = self.id_val = 0
        self.num_hwbp = 0
        self.num_banks = 0
        self.pgmmem = self.cfgmem = self.eedata = self.xymem = (0, 0)
        self.unused_bank_mask = 0xFFFF
        self.access_split = 128
        self.mirror_regs = []   # [((lo, hi), [(lo, hi), ...])]
        self.unused_regs = []   # [(lo, hi)]
        self.sfrs = []          # [(name, address)]


def region(regions, test):
    for r in regions:
        if r.kind == "CODEPAGE" and test(r.name.lower()):
            return (r.start, r.end)
    return (0, 0)


def record_of(dev, family):
    """The database record of a device model of gen_devices."""
    rec = Record()
    rec.family = family or ("18F" if dev.pic18 else "16F")
    rec.name = "PIC" + dev.part.upper()
    hwbp = gen_devices.ICD_RESERVATIONS[rec.family][0]
    rec.num_hwbp = hwbp
    rec.num_banks = len(dev.banks)
    rec.pgmmem = (0, dev.program_size - 1)
    rec.cfgmem = region(dev.regions, lambda n: "config" in n)
    rec.eedata = region(dev.regions, lambda n: n in ("eedata", ".eedata"))
    if dev.pic18:
        bank = gen_devices.PIC18_BANK_BYTES
        gpr = [r for r in dev.regions
               if r.kind in ("ACCESSBANK", "DATABANK") and not r.protected]
        used = max(r.end for r in gpr) // bank + 1
        rec.unused_bank_mask = (0xFFFF << (rec.num_banks - used)) & 0xFFFF
        rec.access_split = dev.access_low[1] + 1
    else:
        for lo, hi in PIC16_CORE_MIRRORS:
            ranges = [(lo + b * PIC16_BANK_BYTES, hi + b * PIC16_BANK_BYTES)
                      for b in range(1, rec.num_banks)]
            if ranges:
                rec.mirror_regs.append(((lo, hi), ranges))
        groups = {}
        for lo, hi, canon in dev.mirrors:
            groups.setdefault(canon, []).append((lo, hi))
        for canon in sorted(groups):
            ranges = sorted(groups[canon])
            size = ranges[0][1] - ranges[0][0]
            rec.mirror_regs.append(((canon, canon + size), ranges))
    rec.unused_regs = sorted(dev.header.badram)
    if len(rec.unused_regs) > MAX_RANGES or any(len(r) > MAX_RANGES for _, r in rec.mirror_regs):
        raise ValueError("more than %d ranges" % MAX_RANGES)
    for name, addr in dev.header.registers:
        if addr > dev.maxram or gen_devices.in_ranges(addr, dev.header.badram):
            continue
        rec.sfrs.append((name[:15], addr))
    return rec


def cache_bytes(records):
    out = bytearray(struct.pack("<II", MAGIC, len(records)))

    def text(s):
        b = s.encode("latin-1")
        out.extend(struct.pack("<I", len(b)) + b + b"\0")

    def group(base, ranges):
        out.extend(struct.pack("<II", *base))
        for i in range(MAX_RANGES):
            out.extend(struct.pack("<II", *(ranges[i] if i < len(ranges) else (0, 0))))
        out.extend(struct.pack("<i", len(ranges)))

    for r in records:
        text(r.family)
        text(r.name)
        out.extend(struct.pack("<IIIii", r.id_mask, r.id, r.id_val, r.num_hwbp, r.num_banks))
        for lo, hi in (r.pgmmem, r.cfgmem, r.eedata, r.xymem):
            out.extend(struct.pack("<II", lo, hi))
        out.extend(struct.pack("<HH", r.unused_bank_mask, r.access_split))
        out.extend(struct.pack("<I", len(r.mirror_regs)))
        for base, ranges in r.mirror_regs:
            group(base, ranges)
        group((0, 0), r.unused_regs)
        out.extend(struct.pack("<I", len(r.sfrs)))
        for name, addr in r.sfrs:
            b = name.encode("latin-1")
            out.extend(bytes([len(b)]) + b + b"\0" * (15 - len(b)) + struct.pack("<I", addr))
    return bytes(out)


def dump_text(r):
    """The dump of a record, as the IDE writes it into DefsList\\."""
    sep = "=" * 69
    lines = [sep, "Family     : " + r.family, "Name       : " + r.name,
             "idMask     : 0x%08X" % r.id_mask, "idVal      : 0x%08X" % r.id_val,
             "id         : 0x%08X" % r.id, "NumHWBP    : %d" % r.num_hwbp,
             "NumBanks   : %d" % r.num_banks, sep]
    for label, (lo, hi) in (("pgmmem     : ", r.pgmmem), ("cfgmem     : ", r.cfgmem),
                            ("eedata     : ", r.eedata), ("XYmem      : ", r.xymem)):
        lines.append("%s0x%06X - 0x%06X" % (label, lo, hi))
    lines += [sep, "UnusedBankMask        : 0x%04X" % r.unused_bank_mask,
              "AccessBankSplitOffset : 0x%04X" % r.access_split, sep,
              "MirrorRegs Count      : %d" % len(r.mirror_regs)]

    def group(base, ranges):
        lines.append(" - Count   : %d" % len(ranges))
        lines.append(" - Base    : 0x%06X - 0x%06X" % base)
        for lo, hi in ranges:
            lines.append("   - Range : 0x%06X - 0x%06X" % (lo, hi))

    for base, ranges in r.mirror_regs:
        group(base, ranges)
    lines += [sep, "UnusedRegs            : "]
    group((0, 0), r.unused_regs)
    lines += [sep, "SFRRegs Count         : %d" % len(r.sfrs)]
    for name, addr in r.sfrs:
        lines.append(" - Name    : [0x%06X]  %s" % (addr, name))
    lines += [sep, ""]
    return "".join(line + "\r\n" for line in lines)


def load(part, gputils):
    return gen_devices.load_device(part, os.path.join(gputils, "lkr"), os.path.join(gputils, "header"))


def generate(gputils):
    records = {f: [] for f in FAMILIES}
    for fname in sorted(os.listdir(os.path.join(gputils, "lkr"))):
        if not fname.endswith("_g.lkr"):
            continue
        part = fname[:-len("_g.lkr")]
        family = gen_devices.icd_family(part)
        if family is None:
            continue
        try:
            dev = load(part, gputils)
        except (ValueError, KeyError, IndexError) as e:
            raise SystemExit("gen_icd_devices: %s: %s" % (part, e))
        if dev is not None:
            records[family].append(record_of(dev, family))
    files = {}
    for family in FAMILIES:
        recs = sorted(records[family], key=lambda r: r.name.upper())
        if recs:
            files["PIC-%s.DEF" % family] = cache_bytes(recs)
    return files


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--gputils", default=gen_devices.DEFAULT_GPUTILS)
    ap.add_argument("--out", default=gen_devices.DEFAULT_OUT)
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--dump", metavar="PART")
    args = ap.parse_args(argv)
    if args.dump:
        part = args.dump.upper()
        part = part[1:] if part.startswith("P") and not part.startswith("PIC") else part[3:] if part.startswith("PIC") else part
        try:
            dev = load(part.lower(), args.gputils)
        except (OSError, ValueError, KeyError, IndexError) as e:
            print("gen_icd_devices: %s: %s" % (args.dump, e), file=sys.stderr)
            return 1
        if dev is None:
            print("gen_icd_devices: %s: no device map" % args.dump, file=sys.stderr)
            return 1
        sys.stdout.write(dump_text(record_of(dev, gen_devices.icd_family(dev.part))))
        return 0
    files = generate(args.gputils)
    if args.check:
        problems = []
        for name in sorted(files):
            path = os.path.join(args.out, name)
            if not os.path.exists(path):
                problems.append("missing " + name)
                continue
            with open(path, "rb") as f:
                if f.read() != files[name]:
                    problems.append("differs " + name)
        for p in problems:
            print(p)
        print("%d files checked, %d problems" % (len(files), len(problems)))
        return 1 if problems else 0
    os.makedirs(args.out, exist_ok=True)
    for name, data in sorted(files.items()):
        path = os.path.join(args.out, name)
        tmp = path + ".tmp"
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, path)
    print("%d files written to %s" % (len(files), args.out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
