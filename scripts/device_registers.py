"""The special function registers of the devices, as data: input of
gen_devices.py.

The gputils headers name every register with its address and the bits of
most registers (a bit the header names is a bit the chip has), but not what
a register holds after a power-on reset, nor which of its bits a program
cannot write. Those come from the data sheets: each table below is a data
sheet's "Special function register summary" (or "Register file summary")
with its column "Value on power-on reset" (the same values as its table
"Initialization conditions for all registers"), written as the data sheet
prints them, one register a line:

    NAME   bbbb bbbb   [ro XX]

b: "0" or "1" the bit's power-on value, "x" unknown (the simulators start it
at 0), "u" unchanged, "q" a value the table "Status bits at reset" or a
configuration bit decides (0 here; CONFIG_RESETS says where the
configuration decides it), "-" a bit the chip does not implement (it reads
0 and keeps nothing written to it). "ro XX": the bits the register figure
marks "R" (read-only: a write leaves them as they are). A register the data
sheet calls "not a physical register" (INDF, EECON2, the PIC18 indirect
registers) has no bits: "---- ----".

A table serves every device of its data sheet ("siblings"); a sibling has
the registers its own header names, with the bits its header names where
the header names bits of the register. Every other device takes what the
whole family's data sheets give alike (FAMILY_RESETS, FAMILY_READ_ONLY) and
its header's bits.
"""

# ---------------------------------------------------------------------------
# Data sheet tables
# ---------------------------------------------------------------------------

# PIC16F873A/874A/876A/877A data sheet (DS39582), Table 2-1 "Special
# function register summary"; read-only bits from Register 2-1 (STATUS),
# 7-1/7-2 (PIR1 RCIF, TXIF), 9-1 (SSPSTAT), 10-1/10-2 (TXSTA TRMT, RCSTA
# FERR, OERR, RX9D), 12-1 (CMCON C2OUT, C1OUT) and 4-1 (TRISE IBF, OBF).
PIC16F877A = """
INDF        ---- ----
TMR0        xxxx xxxx
PCL         0000 0000
STATUS      0001 1xxx   ro 18
FSR         xxxx xxxx
PORTA       --0x 0000
PORTB       xxxx xxxx
PORTC       xxxx xxxx
PORTD       xxxx xxxx
PORTE       ---- -xxx
PCLATH      ---0 0000
INTCON      0000 000x
PIR1        0000 0000   ro 30
PIR2        -0-0 0--0
TMR1L       xxxx xxxx
TMR1H       xxxx xxxx
T1CON       --00 0000
TMR2        0000 0000
T2CON       -000 0000
SSPBUF      xxxx xxxx
SSPCON      0000 0000
CCPR1L      xxxx xxxx
CCPR1H      xxxx xxxx
CCP1CON     --00 0000
RCSTA       0000 000x   ro 07
TXREG       0000 0000
RCREG       0000 0000
CCPR2L      xxxx xxxx
CCPR2H      xxxx xxxx
CCP2CON     --00 0000
ADRESH      xxxx xxxx
ADCON0      0000 00-0
OPTION_REG  1111 1111
TRISA       --11 1111
TRISB       1111 1111
TRISC       1111 1111
TRISD       1111 1111
TRISE       0000 -111   ro C0
PIE1        0000 0000
PIE2        -0-0 0--0
PCON        ---- --qq
SSPCON2     0000 0000
PR2         1111 1111
SSPADD      0000 0000
SSPSTAT     0000 0000   ro 3F
TXSTA       0000 -010   ro 02
SPBRG       0000 0000
CMCON       0000 0111   ro C0
CVRCON      000- 0000
ADRESL      xxxx xxxx
ADCON1      00-- 0000
EEDATA      xxxx xxxx
EEADR       xxxx xxxx
EEDATH      --xx xxxx
EEADRH      ---- xxxx
EECON1      x--- x000
EECON2      ---- ----
"""

# PIC16F627A/628A/648A data sheet (DS40044), Tables 4-1 to 4-4 "Special
# registers summary bank 0 to 3"; read-only bits from Registers 4-1
# (STATUS), 4-5 (PIR1 RCIF, TXIF), 10-1 (CMCON C2OUT, C1OUT) and 12-1/12-2
# (TXSTA TRMT; RCSTA FERR, OERR, RX9D). PCON<3> (OSCF) reads 1 after a
# power-on reset: the 4 MHz internal oscillator.
PIC16F628A = """
INDF        ---- ----
TMR0        xxxx xxxx
PCL         0000 0000
STATUS      0001 1xxx   ro 18
FSR         xxxx xxxx
PORTA       xxxx 0000
PORTB       xxxx xxxx
PCLATH      ---0 0000
INTCON      0000 000x
PIR1        0000 -000   ro 30
TMR1L       xxxx xxxx
TMR1H       xxxx xxxx
T1CON       --00 0000
TMR2        0000 0000
T2CON       -000 0000
CCPR1L      xxxx xxxx
CCPR1H      xxxx xxxx
CCP1CON     --00 0000
RCSTA       0000 000x   ro 07
TXREG       0000 0000
RCREG       0000 0000
CMCON       0000 0000   ro C0
OPTION_REG  1111 1111
TRISA       1111 1111
TRISB       1111 1111
PIE1        0000 -000
PCON        ---- 1-0x
PR2         1111 1111
TXSTA       0000 -010   ro 02
SPBRG       0000 0000
EEDATA      xxxx xxxx
EEADR       xxxx xxxx
EECON1      ---- x000
EECON2      ---- ----
VRCON       000- 0000
"""

# PIC16F84A data sheet (DS35007), Table 4-1 "Register file summary";
# read-only bits from Register 4-1 (STATUS).
PIC16F84A = """
INDF        ---- ----
TMR0        xxxx xxxx
PCL         0000 0000
STATUS      0001 1xxx   ro 18
FSR         xxxx xxxx
PORTA       ---x xxxx
PORTB       xxxx xxxx
EEDATA      xxxx xxxx
EEADR       xxxx xxxx
PCLATH      ---0 0000
INTCON      0000 000x
OPTION_REG  1111 1111
TRISA       ---1 1111
TRISB       1111 1111
EECON1      ---0 x000
EECON2      ---- ----
"""

# PIC18FXX2 data sheet (DS39564: PIC18F242/252/442/452), Table 4-2
# "Register file summary" and Table 3-3 "Initialization conditions for all
# registers"; read-only bits from Registers 4-3 (RCON TO, PD), 8-4 (PIR1
# RCIF, TXIF), 15-1 (SSPSTAT), 16-1/16-2 (TXSTA TRMT; RCSTA FERR, OERR,
# RX9D), 20-1 (LVDCON IRVST) and 9-1 (TRISE IBF, OBF).
PIC18F452 = """
TOSU        ---0 0000
TOSH        0000 0000
TOSL        0000 0000
STKPTR      00-0 0000
PCLATU      ---0 0000
PCLATH      0000 0000
PCL         0000 0000
TBLPTRU     --00 0000
TBLPTRH     0000 0000
TBLPTRL     0000 0000
TABLAT      0000 0000
PRODH       xxxx xxxx
PRODL       xxxx xxxx
INTCON      0000 000x
INTCON2     1111 -1-1
INTCON3     11-0 0-00
INDF0       ---- ----
POSTINC0    ---- ----
POSTDEC0    ---- ----
PREINC0     ---- ----
PLUSW0      ---- ----
FSR0H       ---- xxxx
FSR0L       xxxx xxxx
WREG        xxxx xxxx
INDF1       ---- ----
POSTINC1    ---- ----
POSTDEC1    ---- ----
PREINC1     ---- ----
PLUSW1      ---- ----
FSR1H       ---- xxxx
FSR1L       xxxx xxxx
BSR         ---- 0000
INDF2       ---- ----
POSTINC2    ---- ----
POSTDEC2    ---- ----
PREINC2     ---- ----
PLUSW2      ---- ----
FSR2H       ---- xxxx
FSR2L       xxxx xxxx
STATUS      ---x xxxx
TMR0H       0000 0000
TMR0L       xxxx xxxx
T0CON       1111 1111
OSCCON      ---- ---0
LVDCON      --00 0101   ro 20
WDTCON      ---- ---0
RCON        0--1 11qq   ro 0C
TMR1H       xxxx xxxx
TMR1L       xxxx xxxx
T1CON       0-00 0000
TMR2        0000 0000
PR2         1111 1111
T2CON       -000 0000
SSPBUF      xxxx xxxx
SSPADD      0000 0000
SSPSTAT     0000 0000   ro 3F
SSPCON1     0000 0000
SSPCON2     0000 0000
ADRESH      xxxx xxxx
ADRESL      xxxx xxxx
ADCON0      0000 00-0
ADCON1      00-- 0000
CCPR1H      xxxx xxxx
CCPR1L      xxxx xxxx
CCP1CON     --00 0000
CCPR2H      xxxx xxxx
CCPR2L      xxxx xxxx
CCP2CON     --00 0000
TMR3H       xxxx xxxx
TMR3L       xxxx xxxx
T3CON       0000 0000
SPBRG       0000 0000
RCREG       0000 0000
TXREG       0000 0000
TXSTA       0000 -010   ro 02
RCSTA       0000 000x   ro 07
EEADR       xxxx xxxx
EEDATA      xxxx xxxx
EECON2      ---- ----
EECON1      xx-0 x000
IPR2        ---1 1111
PIR2        ---0 0000
PIE2        ---0 0000
IPR1        1111 1111
PIR1        0000 0000   ro 30
PIE1        0000 0000
TRISE       0000 -111   ro C0
TRISD       1111 1111
TRISC       1111 1111
TRISB       1111 1111
TRISA       -111 1111
LATE        ---- -xxx
LATD        xxxx xxxx
LATC        xxxx xxxx
LATB        xxxx xxxx
LATA        -xxx xxxx
PORTE       ---- -000
PORTD       xxxx xxxx
PORTC       xxxx xxxx
PORTB       xxxx xxxx
PORTA       -x0x 0000
"""

# PIC18F2420/2520/4420/4520 data sheet (DS39631), Table 5-1 "Register file
# summary" and Table 4-4 "Initialization conditions for all registers";
# read-only bits from Registers 2-2 (OSCCON OSTS, IOFS), 4-1 (RCON TO, PD),
# 9-4 (PIR1 RCIF, TXIF), 12-1 (T1CON T1RUN), 17-1 (SSPSTAT), 18-1 to 18-3
# (TXSTA TRMT; RCSTA FERR, OERR, RX9D; BAUDCON RCIDL), 20-1 (CMCON C2OUT,
# C1OUT), 22-1 (HLVDCON IRVST) and 10-1 (TRISE IBF, OBF). RA6 and RA7 with
# their TRISA and LATA bits, OSTS, SBOREN, PLLEN and the PCFG bits of ADCON1
# depend on the configuration (CONFIG_RESETS).
PIC18F4520 = """
TOSU        ---0 0000
TOSH        0000 0000
TOSL        0000 0000
STKPTR      00-0 0000
PCLATU      ---0 0000
PCLATH      0000 0000
PCL         0000 0000
TBLPTRU     --00 0000
TBLPTRH     0000 0000
TBLPTRL     0000 0000
TABLAT      0000 0000
PRODH       xxxx xxxx
PRODL       xxxx xxxx
INTCON      0000 000x
INTCON2     1111 -1-1
INTCON3     11-0 0-00
INDF0       ---- ----
POSTINC0    ---- ----
POSTDEC0    ---- ----
PREINC0     ---- ----
PLUSW0      ---- ----
FSR0H       ---- 0000
FSR0L       xxxx xxxx
WREG        xxxx xxxx
INDF1       ---- ----
POSTINC1    ---- ----
POSTDEC1    ---- ----
PREINC1     ---- ----
PLUSW1      ---- ----
FSR1H       ---- 0000
FSR1L       xxxx xxxx
BSR         ---- 0000
INDF2       ---- ----
POSTINC2    ---- ----
POSTDEC2    ---- ----
PREINC2     ---- ----
PLUSW2      ---- ----
FSR2H       ---- 0000
FSR2L       xxxx xxxx
STATUS      ---x xxxx
TMR0H       0000 0000
TMR0L       xxxx xxxx
T0CON       1111 1111
OSCCON      0100 q000   ro 0C
HLVDCON     0-00 0101   ro 20
WDTCON      ---- ---0
RCON        0q-1 11q0   ro 0C
TMR1H       xxxx xxxx
TMR1L       xxxx xxxx
T1CON       0000 0000   ro 40
TMR2        0000 0000
PR2         1111 1111
T2CON       -000 0000
SSPBUF      xxxx xxxx
SSPADD      0000 0000
SSPSTAT     0000 0000   ro 3F
SSPCON1     0000 0000
SSPCON2     0000 0000
ADRESH      xxxx xxxx
ADRESL      xxxx xxxx
ADCON0      --00 0000
ADCON1      --00 0qqq
ADCON2      0-00 0000
CCPR1H      xxxx xxxx
CCPR1L      xxxx xxxx
CCP1CON     0000 0000
CCPR2H      xxxx xxxx
CCPR2L      xxxx xxxx
CCP2CON     --00 0000
BAUDCON     0100 0-00   ro 40
PWM1CON     0000 0000
ECCP1AS     0000 0000
CVRCON      0000 0000
CMCON       0000 0111   ro C0
TMR3H       xxxx xxxx
TMR3L       xxxx xxxx
T3CON       0000 0000
SPBRGH      0000 0000
SPBRG       0000 0000
RCREG       0000 0000
TXREG       0000 0000
TXSTA       0000 0010   ro 02
RCSTA       0000 000x   ro 07
EEADR       0000 0000
EEDATA      0000 0000
EECON2      ---- ----
EECON1      xx-0 x000
IPR2        11-1 1111
PIR2        00-0 0000
PIE2        00-0 0000
IPR1        1111 1111
PIR1        0000 0000   ro 30
PIE1        0000 0000
OSCTUNE     0q-0 0000
TRISE       0000 -111   ro C0
TRISD       1111 1111
TRISC       1111 1111
TRISB       1111 1111
TRISA       1111 1111
LATE        ---- -xxx
LATD        xxxx xxxx
LATC        xxxx xxxx
LATB        xxxx xxxx
LATA        xxxx xxxx
PORTE       ---- xxxx
PORTD       xxxx xxxx
PORTC       xxxx xxxx
PORTB       xxxq qqqq
PORTA       xx0x 0000
"""

# PIC18F6527/6622/6627/6722/8527/8622/8627/8722 data sheet (DS39646),
# Table 5-2 "Register file summary" and Table 4-4 "Initialization
# conditions for all registers"; read-only bits as in the PIC18F4520 data
# sheet (the same modules), and PSPCON IBF, OBF (Register 11-1); PIR3
# RC2IF, TX2IF (Register 9-6). RA6 and RA7, OSTS, SBOREN and PLLEN depend on
# the configuration (CONFIG_RESETS). RG5 is the MCLR input: PORTG<5> has no
# latch or direction bit.
PIC18F8722 = """
TOSU        ---0 0000
TOSH        0000 0000
TOSL        0000 0000
STKPTR      00-0 0000
PCLATU      ---0 0000
PCLATH      0000 0000
PCL         0000 0000
TBLPTRU     --00 0000
TBLPTRH     0000 0000
TBLPTRL     0000 0000
TABLAT      0000 0000
PRODH       xxxx xxxx
PRODL       xxxx xxxx
INTCON      0000 000x
INTCON2     1111 1111
INTCON3     1100 0000
INDF0       ---- ----
POSTINC0    ---- ----
POSTDEC0    ---- ----
PREINC0     ---- ----
PLUSW0      ---- ----
FSR0H       ---- 0000
FSR0L       xxxx xxxx
WREG        xxxx xxxx
INDF1       ---- ----
POSTINC1    ---- ----
POSTDEC1    ---- ----
PREINC1     ---- ----
PLUSW1      ---- ----
FSR1H       ---- 0000
FSR1L       xxxx xxxx
BSR         ---- 0000
INDF2       ---- ----
POSTINC2    ---- ----
POSTDEC2    ---- ----
PREINC2     ---- ----
PLUSW2      ---- ----
FSR2H       ---- 0000
FSR2L       xxxx xxxx
STATUS      ---x xxxx
TMR0H       0000 0000
TMR0L       xxxx xxxx
T0CON       1111 1111
OSCCON      0100 q000   ro 0C
HLVDCON     0-00 0101   ro 20
WDTCON      ---- ---0
RCON        0q-1 11q0   ro 0C
TMR1H       xxxx xxxx
TMR1L       xxxx xxxx
T1CON       0000 0000   ro 40
TMR2        0000 0000
PR2         1111 1111
T2CON       -000 0000
SSP1BUF     xxxx xxxx
SSP1ADD     0000 0000
SSP1STAT    0000 0000   ro 3F
SSP1CON1    0000 0000
SSP1CON2    0000 0000
ADRESH      xxxx xxxx
ADRESL      xxxx xxxx
ADCON0      --00 0000
ADCON1      --00 0000
ADCON2      0-00 0000
CCPR1H      xxxx xxxx
CCPR1L      xxxx xxxx
CCP1CON     0000 0000
CCPR2H      xxxx xxxx
CCPR2L      xxxx xxxx
CCP2CON     0000 0000
CCPR3H      xxxx xxxx
CCPR3L      xxxx xxxx
CCP3CON     0000 0000
ECCP1AS     0000 0000
CVRCON      0000 0000
CMCON       0000 0111   ro C0
TMR3H       xxxx xxxx
TMR3L       xxxx xxxx
T3CON       0000 0000
PSPCON      0000 ----   ro C0
SPBRG1      0000 0000
RCREG1      0000 0000
TXREG1      0000 0000
TXSTA1      0000 0010   ro 02
RCSTA1      0000 000x   ro 07
EEADRH      ---- --00
EEADR       0000 0000
EEDATA      0000 0000
EECON2      ---- ----
EECON1      xx-0 x000
IPR3        1111 1111
PIR3        0000 0000   ro 30
PIE3        0000 0000
IPR2        11-1 1111
PIR2        00-0 0000
PIE2        00-0 0000
IPR1        1111 1111
PIR1        0000 0000   ro 30
PIE1        0000 0000
MEMCON      0-00 --00
OSCTUNE     0q-0 0000
TRISJ       1111 1111
TRISH       1111 1111
TRISG       ---1 1111
TRISF       1111 1111
TRISE       1111 1111
TRISD       1111 1111
TRISC       1111 1111
TRISB       1111 1111
TRISA       1111 1111
LATJ        xxxx xxxx
LATH        xxxx xxxx
LATG        ---x xxxx
LATF        xxxx xxxx
LATE        xxxx xxxx
LATD        xxxx xxxx
LATC        xxxx xxxx
LATB        xxxx xxxx
LATA        xxxx xxxx
PORTJ       xxxx xxxx
PORTH       xxxx xxxx
PORTG       --xx xxxx
PORTF       xxxx xxxx
PORTE       xxxx xxxx
PORTD       xxxx xxxx
PORTC       xxxx xxxx
PORTB       xxxx xxxx
PORTA       xx0x 0000
SPBRGH1     0000 0000
BAUDCON1    01-0 0-00   ro 40
SPBRGH2     0000 0000
BAUDCON2    01-0 0-00   ro 40
ECCP1DEL    0000 0000
TMR4        0000 0000
PR4         1111 1111
T4CON       -000 0000
CCPR4H      xxxx xxxx
CCPR4L      xxxx xxxx
CCP4CON     --00 0000
CCPR5H      xxxx xxxx
CCPR5L      xxxx xxxx
CCP5CON     --00 0000
SPBRG2      0000 0000
RCREG2      0000 0000
TXREG2      0000 0000
TXSTA2      0000 0010   ro 02
RCSTA2      0000 000x   ro 07
ECCP3AS     0000 0000
ECCP3DEL    0000 0000
ECCP2AS     0000 0000
ECCP2DEL    0000 0000
SSP2BUF     xxxx xxxx
SSP2ADD     0000 0000
SSP2STAT    0000 0000   ro 3F
SSP2CON1    0000 0000
SSP2CON2    0000 0000
"""

# Each table and the devices of its data sheet.
SHEETS = [
    (PIC16F877A, ("16f873a", "16f874a", "16f876a", "16f877a"), "DS39582, Table 2-1"),
    (PIC16F628A, ("16f627a", "16f628a", "16f648a"), "DS40044, Tables 4-1 to 4-4"),
    (PIC16F84A, ("16f84a",), "DS35007, Table 4-1"),
    (PIC18F452, ("18f242", "18f252", "18f442", "18f452"), "DS39564, Table 4-2"),
    (PIC18F4520, ("18f2420", "18f2520", "18f4420", "18f4520"), "DS39631, Table 5-1"),
    (PIC18F8722, ("18f6527", "18f6622", "18f6627", "18f6722",
                  "18f8527", "18f8622", "18f8627", "18f8722"), "DS39646, Table 5-2"),
]

# ---------------------------------------------------------------------------
# Values the configuration decides
# ---------------------------------------------------------------------------

# Configuration bytes of the PIC18F4520 and PIC18F8722 data sheets
# ("Configuration bits", Table 23-1 and Table 25-1): CONFIG1H (0x300001):
# IESO<7>, FOSC<3:0>; CONFIG2L (0x300002): BOREN<2:1>; CONFIG3H
# (0x300005): PBADEN<1> (PIC18F4520 only).
CONFIG1H = 0x300001
CONFIG2L = 0x300002
CONFIG3H = 0x300005

# RA7 (OSC1/CLKI) and RA6 (OSC2/CLKO) as the primary oscillator mode leaves
# them to port A: "When they are not used as port pins, RA6 and RA7 and
# their associated TRIS and LAT bits are read as '0'" (PIC18F4520 data
# sheet, 10.1 "PORTA, TRISA and LATA registers"; PIC18F8722 data sheet,
# 11.1). The modes that leave a pin to the port say so in their names, as
# gpasm's configuration table gives them: ...IO67 both (INTIO67), ...IO7
# RA7 (INTIO7), ...IO6 RA6 (ECIO6, RCIO6, ECHPIO6...); every other mode (LP,
# XT, HS, RC, EC, HSPLL and the codes the table leaves out) uses both.
# gen_devices.py applies it to TRISA, LATA and PORTA of every PIC18 whose
# oscillator setting has such modes.
OSCILLATOR_PORT_PINS = (("IO67", 0xC0), ("IO7", 0x80), ("IO6", 0x40))


def oscillator_pins(option):
    """The port A pins (bits 7 and 6) an oscillator mode of this name
    leaves to the port."""
    for suffix, pins in OSCILLATOR_PORT_PINS:
        if option.upper().endswith(suffix):
            return pins
    return 0


# Per register of a data sheet's table: the lines that give its power-on
# value and implemented bits from a configuration byte, as
# (config address, config mask, config value, power-on value, implemented
# bits); the first line whose (byte AND mask) = value holds (a last line of
# mask 0 holds for every other byte).
_NANOWATT = {
    # OSTS: "Reset state depends on state of the IESO Configuration bit": a
    # two-speed start-up (IESO = 1) starts on the internal oscillator with
    # the start-up timer running (0100 0000); otherwise the chip leaves
    # reset with the primary oscillator running (0100 1000).
    "OSCCON": [(CONFIG1H, 0x80, 0x80, 0x40, 0xFF), (CONFIG1H, 0x00, 0x00, 0x48, 0xFF)],
    # SBOREN: 1 after a power-on reset with BOREN<1:0> = 01 (brown-out
    # reset under software control); otherwise disabled and read as 0.
    "RCON": [(CONFIG2L, 0x06, 0x02, 0x5C, 0xDF), (CONFIG2L, 0x00, 0x00, 0x1C, 0x9F)],
    # PLLEN: available only with the internal oscillator (FOSC<3:1> =
    # 100); otherwise read as 0.
    "OSCTUNE": [(CONFIG1H, 0x0E, 0x08, 0x00, 0xDF), (CONFIG1H, 0x00, 0x00, 0x00, 0x9F)],
}

CONFIG_RESETS = {
    "18f4520": dict(_NANOWATT, **{
        # PBADEN = 1: RB<4:0> analog inputs (PCFG = 0000); 0: digital
        # (PCFG = 0111).
        "ADCON1": [(CONFIG3H, 0x02, 0x00, 0x07, 0x3F), (CONFIG3H, 0x00, 0x00, 0x00, 0x3F)],
    }),
    "18f8722": _NANOWATT,
}
# The siblings take their data sheet's rules.
for _table, _parts, _title in SHEETS:
    for _part in _parts:
        for _named in ("18f4520", "18f8722"):
            if _named in _parts and _part != _named:
                CONFIG_RESETS[_part] = CONFIG_RESETS[_named]

# ---------------------------------------------------------------------------
# What every data sheet of a family gives alike
# ---------------------------------------------------------------------------

# Power-on values by register name, for the devices of no table above. A
# value "mask" is 1 in every implemented bit.
FAMILY_RESETS = {
    False: {                    # mid-range
        "STATUS": 0x18,         # 0001 1xxx: TO and PD set
        "OPTION_REG": 0xFF,     # 1111 1111
        "PR2": 0xFF,            # 1111 1111
        "TXSTA": 0x02,          # 0000 -010: TRMT set
    },
    True: {                     # PIC18
        "RCON": 0x1C,           # 0--1 11q0: RI, TO and PD set
        "INTCON2": "mask",      # 1111 -1-1 (1111 1111 with INTEDG3, INT3IP)
        "INTCON3": 0xC0,        # 11-0 0-00: INT2IP, INT1IP set
        "T0CON": 0xFF,          # 1111 1111
        "PR2": 0xFF,
        "PR4": 0xFF,
        "TXSTA": 0x02,
        "TXSTA1": 0x02,
        "TXSTA2": 0x02,
        "IPR1": "mask",         # every interrupt of high priority
        "IPR2": "mask",
        "IPR3": "mask",
        "LVDCON": 0x05,         # --00 0101
        "HLVDCON": 0x05,        # 0-00 0101
    },
}
# A family value that a later family changed: not where the register has
# this bit (the K series' HLVDCON, with BGVST, starts at 0000 0000).
FAMILY_RESETS_UNLESS_BIT = {"HLVDCON": "BGVST"}

# The analog select registers (ANSEL, ANSELH, ANSELA...): every pin that has
# an analog input starts as one, so each bit the header names ANSn or
# ANSxn is 1 after a power-on reset (the other bits of a PIC12F675's ANSEL,
# the A/D clock select, start at 0).
ANALOG_SELECT_RE = r"^ANSEL[A-Z]?H?$"
ANALOG_BIT_RE = r"^ANS[A-Z]?[0-9]+$"

# Bits that the register figures of every data sheet of a family mark
# read-only, by register and bit name (the header's names).
FAMILY_READ_ONLY = {
    "STATUS": ("NOT_TO", "NOT_PD"),
    "RCON": ("NOT_TO", "NOT_PD"),
    "TXSTA": ("TRMT",), "TXSTA1": ("TRMT",), "TXSTA2": ("TRMT",),
    "RCSTA": ("FERR", "OERR", "RX9D"), "RCSTA1": ("FERR", "OERR", "RX9D"),
    "RCSTA2": ("FERR", "OERR", "RX9D"),
    "PIR1": ("RCIF", "TXIF", "RC1IF", "TX1IF"),
    "PIR3": ("RC2IF", "TX2IF"),
    "BAUDCON": ("RCIDL",), "BAUDCON1": ("RCIDL",), "BAUDCON2": ("RCIDL",),
    "LVDCON": ("IRVST",), "HLVDCON": ("IRVST",),
}

# ---------------------------------------------------------------------------
# Reading the tables
# ---------------------------------------------------------------------------


def parse_value(text):
    """(power-on value, implemented bits) of a table's bit string: "x",
    "u" and "q" count 0."""
    bits = text.replace(" ", "")
    if len(bits) != 8 or any(c not in "01xuq-" for c in bits):
        raise ValueError("bad power-on value '%s'" % text)
    value = mask = 0
    for c in bits:
        value <<= 1
        mask <<= 1
        if c != "-":
            mask |= 1
        if c == "1":
            value |= 1
    return value, mask


def parse_table(text):
    """{NAME: (power-on value, implemented bits, read-only bits)} of a
    table text."""
    out = {}
    for raw in text.strip().splitlines():
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        name = words[0].upper()
        value, mask = parse_value(" ".join(words[1:3]))
        read_only = 0
        if len(words) > 3:
            if len(words) != 5 or words[3] != "ro":
                raise ValueError("bad register line '%s'" % raw)
            read_only = int(words[4], 16)
            if read_only & ~mask:
                raise ValueError("%s: read-only bits the register does not have" % name)
        if name in out:
            raise ValueError("register %s twice" % name)
        out[name] = (value, mask, read_only)
    return out


def sheet_table(part):
    """The table of the data sheet that covers `part`, or None."""
    for text, parts, _ in SHEETS:
        if part in parts:
            return parse_table(text)
    return None


def sheet_title(part):
    """The data sheet and table that give `part`'s registers, or None."""
    for _, parts, title in SHEETS:
        if part in parts:
            return title
    return None
