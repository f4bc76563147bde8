// PIC16 addition and subtraction. The mid-range core has no add or
// subtract with carry: a carry (or borrow) moves into the next byte by
// adjusting the addend, with INCFSZ so that an addend byte of 255 plus the
// carry (256) leaves the byte unchanged and the carry set.
//
// Operands are the same operand when their link names are equal. Real
// arithmetic is the library's and leaves its result in STACK_0..STACK_3.
#include "unP16CodeGen.h"

#include <algorithm>

#include "platform/NumberText.h"

namespace {

TIntermObj &Need(TIntermObj *x, const char *what) { return RequireOperand(x, "an arithmetic operation", what); }


uint8_t ConstantByte(const TIntermObj *x, int k) { return uint8_t(uint64_t(x->Value) >> (8 * k)); }

}  // namespace

// W := 0 or 255, the byte that widens the one-byte source x.
void TP16CodeGen::ExtensionOfByte(TIntermObj *x) {
  if (IsConstantOperand(x))
    ConstantFillW(x);
  else if (IsSignedOperand(x))
    SignFillW(ByteText(x, 0));
  else
    ZeroW();
}

// d.k := d.k + a.k + C (Add) or d.k - a.k - borrow (otherwise) for the
// bytes k = 1 .. Last of d, leaving the carry of the last byte. Bytes that a
// lacks are its extension: 0, or 0/255 by its sign bit, decided at run time.
void TP16CodeGen::CarryChain(TIntermObj *d, TIntermObj *a, int Last, bool Add) {
  const int32_t op = Add ? Ops.ADDWF : Ops.SUBWF;
  // Skip the adjustment of W unless a carry (add) or a borrow (subtract)
  // came in.
  const int32_t skipUnlessIn = Add ? Ops.BTFSC : Ops.BTFSS;
  const int32_t skipIfIn = Add ? Ops.BTFSS : Ops.BTFSC;
  const int32_t incfsz = OpcodeNumber("INCFSZ");
  // a byte known at generation time.
  auto constantByte = [&](int k, uint8_t v) {
    if (v == 255) {
      // 255 + carry = 256: the byte stays, the carry stays.
      EmitInstruction1(Ops.MOVLW, "255");
      EmitInstruction2(skipIfIn, "STATUS", "C");
      EmitInstruction2(op, ByteText(d, k), "1");
      return;
    }
    EmitInstruction1(Ops.MOVLW, IntToText(v));
    EmitInstruction2(skipUnlessIn, "STATUS", "C");
    EmitInstruction1(Ops.MOVLW, IntToText(v + 1));
    EmitInstruction2(op, ByteText(d, k), "1");
  };
  const bool constant = IsConstantOperand(a);
  int k = 1;
  for (; k <= Last; ++k) {
    if (constant) {
      constantByte(k, ConstantByte(a, k));
    } else if (k < a->Size) {
      EmitInstruction2(Ops.MOVF, ByteText(a, k), "0");
      EmitInstruction2(skipUnlessIn, "STATUS", "C");
      EmitInstruction2(incfsz, ByteText(a, k), "0");
      EmitInstruction2(op, ByteText(d, k), "1");
    } else {
      break;
    }
  }
  if (k > Last) return;
  if (!IsSignedOperand(a)) {
    for (; k <= Last; ++k) constantByte(k, 0);
    return;
  }
  const std::string negative = NewLabel(), done = NewLabel();
  EmitInstruction2(Ops.BTFSC, ByteText(a, std::clamp(a->Size, 1, 4) - 1), "7");
  EmitInstruction1(Ops.GOTO, negative);
  for (int j = k; j <= Last; ++j) constantByte(j, 0);
  EmitInstruction1(Ops.GOTO, done);
  EmitLabel(negative);
  for (int j = k; j <= Last; ++j) constantByte(j, 255);
  EmitLabel(done);
}

// ---------------------------------------------------------------- addition

void TP16CodeGen::AddByte(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (IsConstantZero(I.Source1)) return CopyExtended(d, I.Source2);
  if (IsConstantZero(I.Source2)) return CopyExtended(d, I.Source1);
  if (IsConstantOne(I.Source2)) SwapSources(I);
  TIntermObj *s1 = I.Source1, *s2 = I.Source2;
  if (IsConstantOne(s1) && d->Size == 1) {
    if (!SameOperand(s2, d)) {
      EmitInstruction2(Ops.INCF, ByteText(s2, 0), "0");
      EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    } else {
      EmitInstruction2(Ops.INCF, ByteText(d, 0), "1");
    }
    return;
  }
  // The high byte reads the sign bits of the sources: when one of them is
  // the destination, its sign is read before the sum overwrites it.
  const bool wide = d->Size > 1;
  if (SameOperand(s1, d)) {
    LoadW(s2, 0);
    EmitInstruction2(Ops.ADDWF, ByteText(s1, 0), "1");
  } else if (!SameOperand(s2, d)) {
    LoadW(s2, 0);
    EmitLiteralOrFile(Ops.ADDWF, ByteText(s1, 0), "0", IsConstantOperand(s1));
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
  } else {
    LoadW(s1, 0);
    EmitInstruction2(Ops.ADDWF, ByteText(s2, 0), "1");
  }
  if (!wide) return;
  const std::string high = ByteText(d, 1);
  if (!IsSignedOperand(s1)) {
    EmitInstruction1(Ops.CLRF, high);
  } else if (!IsConstantOperand(s1)) {
    SignFillW(ByteText(s1, 0));
    EmitInstruction1(Ops.MOVWF, high);
  } else {
    EmitInstruction1(Ops.CLRF, high);
    if (s1->Value < 0) EmitInstruction2(OpcodeNumber("COMF"), high, "1");
  }
  EmitInstruction2(Ops.BTFSC, "STATUS", "C");
  EmitInstruction2(Ops.INCF, high, "1");
  if (IsSignedOperand(s2)) {
    if (!IsConstantOperand(s2)) {
      SignFillW(ByteText(s2, 0));
      EmitInstruction2(Ops.ADDWF, high, "1");
    } else if (s2->Value < 0) {
      EmitInstruction2(Ops.DECF, high, "1");
    }
  }
}

void TP16CodeGen::AddWord(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (IsConstantZero(I.Source1)) return CopyExtended(d, I.Source2);
  if (IsConstantZero(I.Source2)) return CopyExtended(d, I.Source1);
  if (IsConstantOne(I.Source2)) SwapSources(I);
  if (IsConstantOne(I.Source1) && SameOperand(I.Source2, d)) {
    if (I.Source2->Size < d->Size) AssignThroughEntry(heAssignWord, d, I.Source2);
    EmitInstruction2(Ops.INCF, ByteText(d, 0), "1");
    if (d->Size > 1) {
      EmitInstruction2(Ops.BTFSC, "STATUS", "Z");
      EmitInstruction2(Ops.INCF, ByteText(d, 1), "1");
    }
    return;
  }
  if (SameOperand(I.Source2, d)) SwapSources(I);
  TIntermObj *s1 = I.Source1, *s2 = I.Source2;
  if (!SameOperand(s1, d)) {
    LoadW(s2, 0);
    EmitLiteralOrFile(Ops.ADDWF, ByteText(s1, 0), "0", IsConstantOperand(s1));
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    if (s1->Size == 1)
      ExtensionOfByte(s1);
    else
      LoadW(s1, 1);
    EmitInstruction2(Ops.BTFSC, "STATUS", "C");
    EmitInstruction1(Ops.ADDLW, "1");
    if (s2->Size == 1 && !IsConstantOperand(s2)) {
      EmitInstruction1(Ops.MOVWF, ByteText(d, 1));
      if (IsSignedOperand(s2)) {
        SignFillW(ByteText(s2, 0));
        EmitInstruction2(Ops.ADDWF, ByteText(d, 1), "1");
      }
    } else {
      EmitLiteralOrFile(Ops.ADDWF, ByteText(s2, 1), "0", IsConstantOperand(s2));
      EmitInstruction1(Ops.MOVWF, ByteText(d, 1));
    }
    return;
  }
  if (s1->Size < d->Size) AssignThroughEntry(heAssignWord, d, s1);
  LoadW(s2, 0);
  EmitInstruction2(Ops.ADDWF, ByteText(d, 0), "1");
  if (s2->Size >= 2 || IsSignedOperand(s2)) {
    // W + carry: 255 + 1 wraps to 0, which adds 256, i.e. nothing, to the
    // high byte, as it should.
    if (s2->Size >= 2)
      LoadW(s2, 1);
    else
      ExtensionOfByte(s2);
    EmitInstruction2(Ops.BTFSC, "STATUS", "C");
    EmitInstruction1(Ops.ADDLW, "1");
    EmitInstruction2(Ops.ADDWF, ByteText(d, 1), "1");
  } else {
    EmitInstruction2(Ops.BTFSC, "STATUS", "C");
    EmitInstruction2(Ops.INCF, ByteText(d, 1), "1");
  }
}

void TP16CodeGen::AddDword(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (IsConstantZero(I.Source1)) return CopyExtended(d, I.Source2);
  if (IsConstantZero(I.Source2)) return CopyExtended(d, I.Source1);
  if (IsConstantOne(I.Source1)) SwapSources(I);
  const int last = std::min(d->Size, 4) - 1;
  if (IsConstantOne(I.Source2)) {
    TIntermObj *s1 = I.Source1;
    if (!SameOperand(s1, d) || s1->Size < d->Size) AssignThroughEntry(heAssignDword, d, s1);
    EmitInstruction2(Ops.INCF, ByteText(d, 0), "1");
    for (int k = 1; k <= last; ++k) {
      EmitInstruction2(Ops.BTFSC, "STATUS", "Z");
      EmitInstruction2(Ops.INCF, ByteText(d, k), "1");
    }
    return;
  }
  if (SameOperand(I.Source2, d)) SwapSources(I);
  TIntermObj *s1 = I.Source1, *s2 = I.Source2, *a;
  // d receives one addend and the other is added to it. A source that is d
  // already holds its addend (widened in place when it is narrower).
  if (SameOperand(s1, d)) {
    if (s1->Size < d->Size) AssignThroughEntry(heAssignDword, d, s1);
    a = s2;
  } else if (s2->Size >= 4 && !IsConstantOperand(s2)) {
    AssignThroughEntry(heAssignDword, d, s1);
    a = s2;
  } else {
    AssignThroughEntry(heAssignDword, d, s2);
    a = s1;
  }
  LoadW(a, 0);
  EmitInstruction2(Ops.ADDWF, ByteText(d, 0), "1");
  CarryChain(d, a, last, true);
}

// ---------------------------------------------------------------- subtraction

void TP16CodeGen::SubtractByte(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  if (IsConstantZero(s2)) return CopyExtended(d, s1);
  if (SameValue(s1, s2)) return ClearOperand(d);
  if (IsConstantOne(s2) && d->Size == 1) {
    if (!SameOperand(s1, d)) {
      EmitInstruction2(Ops.DECF, ByteText(s1, 0), "0");
      EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    } else {
      EmitInstruction2(Ops.DECF, ByteText(d, 0), "1");
    }
    return;
  }
  if (!SameOperand(s1, d)) {
    LoadW(s2, 0);
    EmitLiteralOrFile(Ops.SUBWF, ByteText(s1, 0), "0", IsConstantOperand(s1));
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
  } else {
    LoadW(s2, 0);
    EmitInstruction2(Ops.SUBWF, ByteText(s1, 0), "1");
  }
  if (d->Size <= 1) return;
  const std::string high = ByteText(d, 1);
  EmitInstruction1(Ops.CLRF, high);
  EmitInstruction2(Ops.BTFSS, "STATUS", "C");
  EmitInstruction2(Ops.DECF, high, "1");
  if (IsSignedOperand(s1)) {
    if (!IsConstantOperand(s1)) {
      EmitInstruction1(Ops.MOVLW, "255");
      EmitInstruction2(Ops.BTFSS, ByteText(s1, 0), "7");
      EmitInstruction1(Ops.MOVLW, "0");
      EmitInstruction2(Ops.ADDWF, high, "1");
    } else if (s1->Value < 0) {
      EmitInstruction2(Ops.DECF, high, "1");
    }
  }
  if (IsSignedOperand(s2)) {
    if (!IsConstantOperand(s2)) {
      EmitInstruction1(Ops.MOVLW, "1");
      EmitInstruction2(Ops.BTFSS, ByteText(s2, 0), "7");
      EmitInstruction1(Ops.MOVLW, "0");
      EmitInstruction2(Ops.ADDWF, high, "1");
    } else if (s2->Value < 0) {
      EmitInstruction2(Ops.INCF, high, "1");
    }
  }
}

void TP16CodeGen::SubtractWord(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  if (IsConstantZero(s2)) return CopyExtended(d, s1);
  if (SameValue(s1, s2)) return ClearOperand(d);
  WidenSubtrahendInPlace(d, s1, s2, heAssignWord);
  const bool s2Wide = s2->Size >= 2 || IsConstantOperand(s2);
  if (!SameOperand(s1, d)) {
    LoadW(s2, 0);
    EmitLiteralOrFile(Ops.SUBWF, ByteText(s1, 0), "0", IsConstantOperand(s1));
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    if (s2Wide)
      LoadW(s2, 1);
    else
      ExtensionOfByte(s2);
    // W + borrow: 255 + 1 wraps to 0, which subtracts 256, i.e. nothing,
    // from the high byte, as it should.
    EmitInstruction2(Ops.BTFSS, "STATUS", "C");
    EmitInstruction1(Ops.ADDLW, "1");
    if (s1->Size >= 2 || IsConstantOperand(s1)) {
      EmitLiteralOrFile(Ops.SUBWF, ByteText(s1, 1), "0", IsConstantOperand(s1));
      EmitInstruction1(Ops.MOVWF, ByteText(d, 1));
    } else {
      EmitInstruction1(Ops.CLRF, ByteText(d, 1));
      EmitInstruction2(Ops.SUBWF, ByteText(d, 1), "1");
      if (IsSignedOperand(s1)) {
        SignFillW(ByteText(s1, 0));
        EmitInstruction2(Ops.ADDWF, ByteText(d, 1), "1");
      }
    }
    return;
  }
  if (s1->Size < d->Size) AssignThroughEntry(heAssignWord, d, s1);
  LoadW(s2, 0);
  EmitInstruction2(Ops.SUBWF, ByteText(d, 0), "1");
  if (s2->Size >= 2) {
    EmitInstruction2(Ops.BTFSS, "STATUS", "C");
    EmitInstruction2(Ops.DECF, ByteText(d, 1), "1");
    LoadW(s2, 1);
    EmitInstruction2(Ops.SUBWF, ByteText(d, 1), "1");
  } else if (!IsConstantOperand(s2) && IsSignedOperand(s2)) {
    SignFillW(ByteText(s2, 0));
    EmitInstruction2(Ops.BTFSS, "STATUS", "C");
    EmitInstruction1(Ops.ADDLW, "1");
    EmitInstruction2(Ops.SUBWF, ByteText(d, 1), "1");
  } else if (IsConstantOperand(s2) && s2->Value < 0) {
    EmitInstruction1(Ops.MOVLW, "255");
    EmitInstruction2(Ops.BTFSS, "STATUS", "C");
    EmitInstruction2(Ops.DECF, ByteText(d, 1), "1");
    EmitInstruction2(Ops.SUBWF, ByteText(d, 1), "1");
  } else {
    EmitInstruction2(Ops.BTFSS, "STATUS", "C");
    EmitInstruction2(Ops.DECF, ByteText(d, 1), "1");
  }
}

void TP16CodeGen::SubtractDword(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  if (IsConstantZero(s2)) return CopyExtended(d, s1);
  if (SameValue(s1, s2) && d->Size == s1->Size) return ClearOperand(d);
  const int last = std::min(d->Size, 4) - 1;
  if (SameOperand(s2, d) && !SameOperand(s1, d)) {
    // d := s1 - d is d := s1 + not d + 1: copying s1 into d first would
    // lose the subtrahend.
    if (s2->Size < d->Size) AssignThroughEntry(heAssignDword, d, s2);
    for (int k = 0; k <= last; ++k) EmitInstruction2(OpcodeNumber("COMF"), ByteText(d, k), "1");
    // The +1 enters as the carry into byte 0.
    EmitInstruction2(Ops.BSF, "STATUS", "C");
    TIntermObj *a = s1;
    if (IsConstantOperand(a)) {
      // Byte 0 with the carry in, then the chain.
      const uint8_t v = ConstantByte(a, 0);
      if (v == 255) {
        EmitInstruction1(Ops.MOVLW, "255");
        EmitInstruction2(Ops.BTFSS, "STATUS", "C");
        EmitInstruction2(Ops.ADDWF, ByteText(d, 0), "1");
      } else {
        EmitInstruction1(Ops.MOVLW, IntToText(v + 1));
        EmitInstruction2(Ops.ADDWF, ByteText(d, 0), "1");
      }
    } else {
      EmitInstruction2(Ops.MOVF, ByteText(a, 0), "0");
      EmitInstruction2(Ops.BTFSC, "STATUS", "C");
      EmitInstruction2(OpcodeNumber("INCFSZ"), ByteText(a, 0), "0");
      EmitInstruction2(Ops.ADDWF, ByteText(d, 0), "1");
    }
    CarryChain(d, a, last, true);
    return;
  }
  if (!SameOperand(d, s1) || d->Size != s1->Size) AssignThroughEntry(heAssignDword, d, s1);
  if (IsConstantOne(s2)) {
    EmitInstruction1(Ops.MOVLW, "1");
    EmitInstruction2(Ops.SUBWF, ByteText(d, 0), "1");
    for (int k = 1; k <= last; ++k) {
      EmitInstruction2(Ops.BTFSS, "STATUS", "C");
      EmitInstruction2(Ops.SUBWF, ByteText(d, k), "1");
    }
    return;
  }
  LoadW(s2, 0);
  EmitInstruction2(Ops.SUBWF, ByteText(d, 0), "1");
  CarryChain(d, s2, last, false);
}

