// Mnemonic tables of the PIC16 and PIC18 instruction kinds.
//
// The instruction number of a code record (integer 1 of a 210/211 record) is
// the index into the family's table; 0 ("DATA") marks a data word and has no
// encoder. The HEX writers' encoder tables, the listing export, the
// simulators' trace text and the statistics window all follow this order,
// which is also the compiler's numbering (Pic16Opcodes / Pic18Opcodes of
// compiler/unCompilerUtils.h, checked against these tables in the tests).
#pragma once
#include <array>
#include <cstdint>
#include <string_view>

// PIC16 instruction kinds, 0 to 35.
enum TPic16InstrKind : int32_t {
  p16DATA = 0,
  p16ADDWF, p16ANDWF, p16CLRF, p16CLRW, p16COMF, p16DECF, p16DECFSZ, p16INCF, p16INCFSZ,
  p16IORWF, p16MOVF, p16MOVWF, p16NOP, p16RLF, p16RRF, p16SUBWF, p16SWAPF, p16XORWF,
  p16BCF, p16BSF, p16BTFSC, p16BTFSS,
  p16ADDLW, p16ANDLW, p16CALL, p16CLRWDT, p16GOTO, p16IORLW, p16MOVLW, p16RETFIE,
  p16RETLW, p16RETURN, p16SLEEP, p16SUBLW, p16XORLW,
  p16KindCount
};

// PIC18 instruction kinds, 0 to 76. RETLW has two numbers (56 and 66).
enum TPic18InstrKind : int32_t {
  p18DATA = 0,
  p18ADDWF, p18ADDWFC, p18ANDWF, p18CLRF, p18COMF, p18CPFSEQ, p18CPFSGT, p18CPFSLT, p18DECF,
  p18DECFSZ, p18DCFSNZ, p18INCF, p18INCFSZ, p18INFSNZ, p18IORWF, p18MOVF, p18MOVFF, p18MOVWF,
  p18MULWF, p18NEGF, p18RLCF, p18RLNCF, p18RRCF, p18RRNCF, p18SETF, p18SUBFWB, p18SUBWF,
  p18SUBWFB, p18SWAPF, p18TSTFSZ, p18XORWF,
  p18BCF, p18BSF, p18BTFSC, p18BTFSS, p18BTG,
  p18BC, p18BN, p18BNC, p18BNN, p18BNOV, p18BNZ, p18BOV, p18BRA, p18BZ, p18CALL, p18CLRWDT,
  p18DAW, p18GOTO, p18NOP, p18POP, p18PUSH, p18RCALL, p18RESET, p18RETFIE, p18RETLW,
  p18RETURN, p18SLEEP,
  p18ADDLW, p18ANDLW, p18IORLW, p18LFSR, p18MOVLB, p18MOVLW, p18MULLW, p18RETLW2, p18SUBLW,
  p18XORLW,
  p18TBLRD, p18TBLRDPOSTINC, p18TBLRDPOSTDEC, p18TBLRDPREINC,
  p18TBLWT, p18TBLWTPOSTINC, p18TBLWTPOSTDEC, p18TBLWTPREINC,
  p18KindCount
};

inline constexpr std::array<std::string_view, p16KindCount> Pic16Mnemonics = {
    "DATA",   "ADDWF", "ANDWF", "CLRF",  "CLRW",   "COMF",   "DECF",  "DECFSZ", "INCF",
    "INCFSZ", "IORWF", "MOVF",  "MOVWF", "NOP",    "RLF",    "RRF",   "SUBWF",  "SWAPF",
    "XORWF",  "BCF",   "BSF",   "BTFSC", "BTFSS",  "ADDLW",  "ANDLW", "CALL",   "CLRWDT",
    "GOTO",   "IORLW", "MOVLW", "RETFIE", "RETLW", "RETURN", "SLEEP", "SUBLW",  "XORLW",
};

inline constexpr std::array<std::string_view, p18KindCount> Pic18Mnemonics = {
    "DATA",    "ADDWF",   "ADDWFC",  "ANDWF",   "CLRF",   "COMF",    "CPFSEQ",  "CPFSGT",
    "CPFSLT",  "DECF",    "DECFSZ",  "DCFSNZ",  "INCF",   "INCFSZ",  "INFSNZ",  "IORWF",
    "MOVF",    "MOVFF",   "MOVWF",   "MULWF",   "NEGF",   "RLCF",    "RLNCF",   "RRCF",
    "RRNCF",   "SETF",    "SUBFWB",  "SUBWF",   "SUBWFB", "SWAPF",   "TSTFSZ",  "XORWF",
    "BCF",     "BSF",     "BTFSC",   "BTFSS",   "BTG",    "BC",      "BN",      "BNC",
    "BNN",     "BNOV",    "BNZ",     "BOV",     "BRA",    "BZ",      "CALL",    "CLRWDT",
    "DAW",     "GOTO",    "NOP",     "POP",     "PUSH",   "RCALL",   "RESET",   "RETFIE",
    "RETLW",   "RETURN",  "SLEEP",   "ADDLW",   "ANDLW",  "IORLW",   "LFSR",    "MOVLB",
    "MOVLW",   "MULLW",   "RETLW",   "SUBLW",   "XORLW",  "TBLRD*",  "TBLRD*+", "TBLRD*-",
    "TBLRD+*", "TBLWT*",  "TBLWT*+", "TBLWT*-", "TBLWT+*",
};

// The mnemonic of an instruction number of the family; "" outside the table.
std::string_view InstrMnemonic(bool Pic18, int32_t Kind);

// PIC18 kinds that take two program words (MOVFF, CALL, GOTO, LFSR).
constexpr bool IsPic18TwoWordKind(int32_t Kind) {
  return Kind == p18MOVFF || Kind == p18CALL || Kind == p18GOTO || Kind == p18LFSR;
}
