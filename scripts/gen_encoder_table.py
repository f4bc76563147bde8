#!/usr/bin/env python3
"""Generates tests/linker/golden/encoder_table.txt with gpasm.

Every row is one instruction as the HEX writers meet it in a debug image
(mnemonic, record operands, address) and as gpasm assembles it. The script
assembles all rows of a family in one source (16f877a, 18f452), reads the
words back from gpasm's HEX file and writes the table; the linker tests
encode each row with Tqob2hex16 / Tqob2hex18 and compare with the
"expected" column (and, when gpasm is installed, assemble the table again).

The expected words are gpasm's, except where the writers deliberately differ
from the assembler; those rows carry a note beginning "intended:":
  - PIC16 CLRW is written 0x0100 (gpasm 0x0103; bits 0-1 are don't-care);
  - PIC16 ADDLW keeps the don't-care bit of its opcode set (0x3F00, gpasm
    0x3E00);
  - PIC16 MOVLW and RETLW keep bits 8 and 9 of a literal above 255 in their
    don't-care bits (gpasm keeps the low 8 bits).

Table lines (tab-separated; "-" stands for an empty field):
  symbol  family  category  name  value
      category: reg (register address), const (constant), label, routine
      (ROM address of a routine or table), romconst (ROM constant address).
      gpasm sees every symbol as an EQU.
  row  family  address  kind  mnemonic  record-operands  gpasm-operands
       gpasm-words  expected-words  note
      record-operands: the record's strings 0, 1, 2 separated by "," (an
      empty operand stays empty: "REGA,1," has an empty third operand);
      gpasm-operands: the operand text given to gpasm ("=" when it is the
      record operands joined by ", "); words: 4-digit hex, blank-separated.

Usage: scripts/gen_encoder_table.py [output-file]
Needs gpasm (gputils) on PATH; only the Python standard library is used.
"""
import os
import subprocess
import sys
import tempfile

P16_KINDS = ["DATA", "ADDWF", "ANDWF", "CLRF", "CLRW", "COMF", "DECF", "DECFSZ", "INCF", "INCFSZ", "IORWF",
             "MOVF", "MOVWF", "NOP", "RLF", "RRF", "SUBWF", "SWAPF", "XORWF", "BCF", "BSF", "BTFSC", "BTFSS",
             "ADDLW", "ANDLW", "CALL", "CLRWDT", "GOTO", "IORLW", "MOVLW", "RETFIE", "RETLW", "RETURN", "SLEEP",
             "SUBLW", "XORLW"]
P18_KINDS = ["DATA", "ADDWF", "ADDWFC", "ANDWF", "CLRF", "COMF", "CPFSEQ", "CPFSGT", "CPFSLT", "DECF", "DECFSZ",
             "DCFSNZ", "INCF", "INCFSZ", "INFSNZ", "IORWF", "MOVF", "MOVFF", "MOVWF", "MULWF", "NEGF", "RLCF",
             "RLNCF", "RRCF", "RRNCF", "SETF", "SUBFWB", "SUBWF", "SUBWFB", "SWAPF", "TSTFSZ", "XORWF", "BCF",
             "BSF", "BTFSC", "BTFSS", "BTG", "BC", "BN", "BNC", "BNN", "BNOV", "BNZ", "BOV", "BRA", "BZ", "CALL",
             "CLRWDT", "DAW", "GOTO", "NOP", "POP", "PUSH", "RCALL", "RESET", "RETFIE", "RETLW", "RETURN",
             "SLEEP", "ADDLW", "ANDLW", "IORLW", "LFSR", "MOVLB", "MOVLW", "MULLW", "RETLW", "SUBLW", "XORLW",
             "TBLRD*", "TBLRD*+", "TBLRD*-", "TBLRD+*", "TBLWT*", "TBLWT*+", "TBLWT*-", "TBLWT+*"]

P16_SYMBOLS = [
    ("reg", "REGA", 0x25), ("reg", "REGB", 0x7F), ("reg", "REGH", 0xA5), ("reg", "REGZ", 0x00),
    ("const", "KF", 1), ("const", "K5", 5), ("const", "KLIT", 0x5A),
    ("label", "TGT1", 0x123), ("label", "TGT2", 0x7FF), ("label", "TGT3", 0x923),
    ("routine", "table__TAB", 0x345), ("routine", "TAB2", 0x1234),
]
P18_SYMBOLS = [
    ("reg", "REGA", 0x25), ("reg", "REGB", 0xFF), ("reg", "REGC", 0x1A5), ("reg", "REGF", 0xF80),
    ("const", "K0", 0), ("const", "K1", 1), ("const", "K3", 3), ("const", "KL", 0x5A), ("const", "KBANK", 5),
    ("label", "TL1", 0x1234), ("label", "TL2", 0x7FFE),
    ("romconst", "_RC1", 0x2468), ("romconst", "C2", 0x1357), ("routine", "TBL", 0x1234),
]


def p16_rows():
    rows = []
    for m in ["ADDWF", "ANDWF", "COMF", "DECF", "DECFSZ", "INCF", "INCFSZ", "IORWF", "MOVF", "RLF", "RRF",
              "SUBWF", "SWAPF", "XORWF"]:
        rows += [(m, ["REGA", "0"], None), (m, ["REGB", "1"], None), (m, ["REGH", "KF"], None)]
    for m in ["CLRF", "MOVWF"]:
        rows += [(m, ["REGA"], None), (m, ["REGH"], None), (m, ["REGZ"], None)]
    for m in ["BCF", "BSF", "BTFSC", "BTFSS"]:
        rows += [(m, ["REGA", "0"], None), (m, ["REGB", "7"], None), (m, ["REGH", "K5"], None)]
    for m in ["CLRW", "NOP", "CLRWDT", "RETFIE", "RETURN", "SLEEP"]:
        rows.append((m, [], None))
    for m in ["ANDLW", "IORLW", "SUBLW", "XORLW"]:
        rows += [(m, ["0x00"], None), (m, ["0xFF"], None), (m, ["$5A"], "0x5A"), (m, ["KLIT"], None),
                 (m, ["@0x1234"], "high(0x1234)")]
    rows += [("ADDLW", ["0x12"], None), ("ADDLW", ["KLIT"], None), ("ADDLW", ["REGA"], None),
             ("ADDLW", ["#TAB"], "low(table__TAB)"), ("ADDLW", ["@#TAB"], "high(table__TAB)"),
             ("ADDLW", ["300"], "300"), ("ADDLW", ["@REGH"], "high(REGH)")]
    rows += [("MOVLW", ["0x12"], None), ("MOVLW", ["KLIT"], None), ("MOVLW", ["REGH"], None),
             ("MOVLW", ["#TAB+2"], "low(table__TAB)+2"), ("MOVLW", ["@#TAB"], "high(table__TAB)"),
             ("MOVLW", ["#TAB2"], "low(TAB2)"), ("MOVLW", ["@REGH"], "high(REGH)"), ("MOVLW", ["300"], "300")]
    rows += [("RETLW", ["0x34"], None), ("RETLW", ["K5"], None), ("RETLW", ["REGA"], None),
             ("RETLW", ["#TAB"], "low(table__TAB)"), ("RETLW", ["@#TAB2"], "high(TAB2)"),
             ("RETLW", ["0x1FF"], "0x1FF")]
    rows += [("CALL", ["TGT1"], None), ("CALL", ["TGT2"], None), ("CALL", ["TGT3"], None),
             ("CALL", ["0x456"], None)]
    rows += [("GOTO", ["TGT1"], None), ("GOTO", ["TGT3"], None)]
    return rows


def p18_rows():
    rows = []
    fda = ["ADDWF", "ADDWFC", "ANDWF", "COMF", "DECF", "DECFSZ", "DCFSNZ", "INCF", "INCFSZ", "INFSNZ", "IORWF",
           "MOVF", "RLCF", "RLNCF", "RRCF", "RRNCF", "SUBFWB", "SUBWF", "SUBWFB", "SWAPF", "XORWF"]
    for m in fda:
        rows += [(m, ["REGA", "0", "0"], None), (m, ["REGB", "1", "1"], None), (m, ["REGC", "1", "1"], None),
                 (m, ["REGA", "K1", "K0"], None)]
    rows.append(("ADDWF", ["REGA", "1", ""], "REGA, 1, 1"))
    rows.append(("MOVF", ["REGA", "0", ""], "REGA, 0, 0"))
    for m in ["CLRF", "CPFSEQ", "CPFSGT", "CPFSLT", "MOVWF", "MULWF", "NEGF", "SETF", "TSTFSZ"]:
        rows += [(m, ["REGA", "0"], None), (m, ["REGC", "1"], None), (m, ["REGF", "0"], None)]
    for m in ["BCF", "BSF", "BTFSC", "BTFSS", "BTG"]:
        rows += [(m, ["REGA", "0", "0"], None), (m, ["REGB", "7", "1"], None), (m, ["REGC", "K3", "1"], None)]
    for m in ["BC", "BN", "BNC", "BNN", "BNOV", "BNZ", "BOV", "BZ"]:
        rows += [(m, ("branch", n), None) for n in (0, -1, -128, 127)]
    rows += [("BRA", ("branch", n), None) for n in (0, -1, -1024, 1023)]
    rows += [("RCALL", ("branch", n), None) for n in (5, -1024, 1023)]
    rows += [("CALL", ["TL1"], "TL1, 0"), ("CALL", ["TL1", "1"], "TL1, 1"), ("CALL", ["TL2", "0"], "TL2, 0"),
             ("CALL", ["0x1234"], "0x1234, 0")]
    rows += [("GOTO", ["TL1"], None), ("GOTO", ["TL2"], None)]
    rows += [("MOVFF", ["REGA", "REGB"], None), ("MOVFF", ["REGC", "REGF"], None)]
    rows += [("LFSR", ["0", "REGC"], None), ("LFSR", ["2", "0x123"], None), ("LFSR", ["K1", "REGF"], None)]
    for m in ["CLRWDT", "DAW", "NOP", "POP", "PUSH", "RESET", "RETURN", "SLEEP", "TBLRD*", "TBLRD*+", "TBLRD*-",
              "TBLRD+*", "TBLWT*", "TBLWT*+", "TBLWT*-", "TBLWT+*"]:
        rows.append((m, [], None))
    rows += [("RETFIE", [], "1"), ("RETFIE", ["0"], None), ("RETFIE", ["1"], None)]
    for kind in (56, 66, 60, 61, 65, 68):
        m = P18_KINDS[kind]
        rows += [((m, kind), ["0x00"], None), ((m, kind), ["0xFF"], None), ((m, kind), ["KL"], None),
                 ((m, kind), ["@REGC"], "high(REGC)")]
    rows += [("MOVLB", ["0"], None), ("MOVLB", ["15"], "0x0F"), ("MOVLB", ["KBANK"], None),
             ("MOVLB", ["16"], "0x10")]
    for m in ["ADDLW", "SUBLW"]:
        rows += [(m, ["0x12"], None), (m, ["KL"], None), (m, ["REGA"], None), (m, ["@REGC"], "high(REGC)"),
                 (m, ["@@0x123456"], "upper(0x123456)"), (m, ["#_RC1"], "low(_RC1)"),
                 (m, ["@%_RC1"], "high(_RC1)")]
    rows += [("MOVLW", ["0x12"], None), ("MOVLW", ["KL"], None), ("MOVLW", ["REGC"], "low(REGC)"),
             ("MOVLW", ["@REGC"], "high(REGC)"), ("MOVLW", ["#TBL+2"], "low(TBL)+2"),
             ("MOVLW", ["@#TBL"], "high(TBL)"), ("MOVLW", ["@@#TBL"], "upper(TBL)"),
             ("MOVLW", ["#_C2"], "low(C2)")]
    return rows


def kind_of(kinds, mnemonic):
    if isinstance(mnemonic, tuple):
        return mnemonic
    return mnemonic, kinds.index(mnemonic)


def lay_out(family, rows):
    """Addresses, record operands, gpasm operands and branch labels."""
    kinds = P16_KINDS if family == "p16" else P18_KINDS
    address = 0x10 if family == "p16" else 0x1000
    labels = []
    out = []
    for index, (mnemonic, operands, gpasm) in enumerate(rows):
        mnemonic, kind = kind_of(kinds, mnemonic)
        if isinstance(operands, tuple):  # a relative branch n words away
            name = "L_%d" % index
            labels.append((name, address + 2 + 2 * operands[1]))
            operands = [name]
        if gpasm is None:
            gpasm = ", ".join(operands)
        size = 1
        if family == "p18":
            size = 4 if mnemonic in ("MOVFF", "CALL", "GOTO", "LFSR") else 2
        out.append(dict(address=address, kind=kind, mnemonic=mnemonic, operands=operands, gpasm=gpasm,
                        words=size if family == "p16" else size // 2))
        address += size
    return out, labels


def source(family, rows, labels, symbols):
    lines = ["\tlist p=%s" % ("16f877a" if family == "p16" else "18f452"), "\tradix dec",
             "\terrorlevel -302, -306"]
    for _, name, value in symbols:
        lines.append("%s equ 0x%X" % (name, value))
    for name, value in labels:
        lines.append("%s equ 0x%X" % (name, value))
    for row in rows:
        lines.append("\torg 0x%X" % row["address"])
        lines.append("\t%s %s" % (row["mnemonic"].lower(), row["gpasm"]))
    lines.append("\tend")
    return "\n".join(lines) + "\n"


def read_hex(path):
    memory = {}
    base = 0
    for line in open(path):
        line = line.strip()
        if not line.startswith(":"):
            continue
        data = bytes.fromhex(line[1:])
        count, address, kind = data[0], (data[1] << 8) | data[2], data[3]
        if kind == 4:
            base = ((data[4] << 8) | data[5]) << 16
        elif kind == 0:
            for i in range(count):
                memory[base + address + i] = data[4 + i]
    return memory


def assemble(family, rows, labels, symbols):
    with tempfile.TemporaryDirectory() as tmp:
        asm = os.path.join(tmp, "table.asm")
        with open(asm, "w") as f:
            f.write(source(family, rows, labels, symbols))
        result = subprocess.run(["gpasm", "table.asm"], cwd=tmp, capture_output=True, text=True)
        if result.returncode != 0 or "Error" in result.stdout + result.stderr:
            sys.exit("gpasm failed:\n" + result.stdout + result.stderr)
        memory = read_hex(os.path.join(tmp, "table.hex"))
    for row in rows:
        byte = row["address"] * (2 if family == "p16" else 1)
        row["gpasm_words"] = [memory[byte + 2 * i] | (memory[byte + 2 * i + 1] << 8) for i in range(row["words"])]


def literal_value(text, symbols):
    values = {name: value for _, name, value in symbols}
    return values[text] if text in values else int(text, 0)


def intended(family, row, symbols):
    """The writers' own words where they deliberately differ from gpasm."""
    words = list(row["gpasm_words"])
    if family != "p16":
        return words, ""
    m = row["mnemonic"]
    if m == "CLRW":
        return [0x0100], "intended: CLRW is written 0x0100"
    if m == "ADDLW":
        words = [words[0] | 0x0100]
        note = "intended: ADDLW opcode 0x3F00"
        operand = row["operands"][0]
        if operand[0] not in "@#" and literal_value(operand, symbols) > 255:
            note += ", literal above 255 warned and clipped"
        return words, note
    if m in ("MOVLW", "RETLW"):
        operand = row["operands"][0]
        if operand[0] not in "@#":
            k = literal_value(operand, symbols)
            if k > 255:
                return [words[0] | ((k >> 8) & 3) << 8], "intended: %s keeps literal bits 8-9" % m
    return words, ""


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "tests", "linker", "golden", "encoder_table.txt")
    lines = ["# Encoder table of the HEX writers, generated by scripts/gen_encoder_table.py from gpasm.",
             "# Regenerate with the script; the linker tests read it. Columns: see the script."]
    for family, rows, symbols in (("p16", p16_rows(), P16_SYMBOLS), ("p18", p18_rows(), P18_SYMBOLS)):
        for category, name, value in symbols:
            lines.append("\t".join(["symbol", family, category, name, "0x%X" % value]))
        laid, labels = lay_out(family, rows)
        for name, value in labels:
            lines.append("\t".join(["symbol", family, "label", name, "0x%X" % value]))
        assemble(family, laid, labels, symbols)
        for row in laid:
            expected, note = intended(family, row, symbols)
            operands = ",".join(row["operands"]) if row["operands"] else "-"
            gpasm = "=" if row["gpasm"] == ", ".join(row["operands"]) else row["gpasm"]
            lines.append("\t".join([
                "row", family, "0x%04X" % row["address"], str(row["kind"]), row["mnemonic"], operands,
                gpasm or "-", " ".join("%04X" % w for w in row["gpasm_words"]),
                " ".join("%04X" % w for w in expected), note or "-"]))
    with open(output, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
