// PIC18 addition and subtraction: the carry moves from byte to byte with
// ADDWFC and the borrow with SUBWFB/SUBFWB. Bytes that a source lacks are
// its extension byte (0, or 0/255 by its sign bit), built in W by MOVLW and
// BTFSC, which leave the carry alone.
//
// Operands are the same operand when their link names are equal. Real
// arithmetic is the library's and leaves its result in STACK_0..STACK_3.
#include "unP18CodeGen.h"

#include <algorithm>

#include "platform/NumberText.h"

namespace {

// Writes the instruction sequences for adding and subtracting operands of one to four bytes. Each
// handler first insists on its operands, then deals with the cases that reduce to a copy, a clear
// or an increment, and at last works from the low byte up. The carry flag is the link between the
// bytes, so whatever stands between two arithmetic instructions of one sequence must leave C
// alone, as loads, MOVWF, CLRF and COMF do. The addition handlers may exchange the two sources
// inside the instruction object itself, so its operands are read again afterwards.
TIntermObj &Need(TIntermObj *x, const char *what) { return RequireOperand(x, "an arithmetic operation", what); }


}  // namespace

// W := byte k of x, or x's extension byte when x has no byte k (a constant
// has every byte).
void TP18CodeGen::ByteOrExtensionToW(TIntermObj *x, int k) {
  // Used between two carry steps, so the loading sequence must not disturb C.
  if (IsConstantOperand(x) || k < x->Size)
    LoadW(x, k);
  else
    ExtensionByte(x);
}

// ---------------------------------------------------------------- addition

void TP18CodeGen::AddByte(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (IsConstantZero(I.Source1)) return CopyExtended(d, I.Source2);
  if (IsConstantZero(I.Source2)) return CopyExtended(d, I.Source1);
  // A constant 1 is moved to the front so that one test below covers both x + 1 and 1 + x.
  if (IsConstantOne(I.Source2)) SwapSources(I);
  TIntermObj *s1 = I.Source1, *s2 = I.Source2;
  if (IsConstantOne(s1) && SameOperand(s2, d)) {
    if (d->Size > 1) {
      // Source and destination are the same operand here, so this copy has nothing to do but fill
      // a high byte that the source lacks.
      AssignThroughEntry(heAssignWord, d, s2);
      // INFSNZ skips the next instruction unless the low byte became 0: $00FF turns to $00, the
      // high byte is incremented and the result is $0100; $0041 becomes $0042 and skips it.
      EmitInstruction2(OpcodeNumber("INFSNZ"), ByteText(d, 0), "1");
      EmitInstruction2(Ops.INCF, ByteText(d, 1), "1");
    } else {
      EmitInstruction2(Ops.INCF, ByteText(d, 0), "1");
    }
    return;
  }
  if (SameOperand(s1, d)) {
    LoadW(s2, 0);
    EmitInstruction2(Ops.ADDWF, ByteText(s1, 0), "1");
  } else if (!SameOperand(s2, d)) {
    LoadW(s2, 0);
    EmitLiteralOrFile(Ops.ADDWF, ByteText(s1, 0), "0", IsConstantOperand(s1));
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
  } else {
    // The destination is the second source, so the first one is added into it.
    LoadW(s1, 0);
    EmitInstruction2(Ops.ADDWF, ByteText(s2, 0), "1");
  }
  if (d->Size <= 1) return;
  const std::string high = ByteText(d, 1);
  // The high byte of d first takes the extension of s1, then ADDWFC adds that of s2 and the carry.
  // For a separate word d, signed -1 plus unsigned 2 gives 255 + 2 = 1 with C = 1, then 255 + 0 +
  // 1 = 0, so d is 1.
  if (IsConstantOperand(s1) && IsSignedOperand(s1)) {
    EmitInstruction1(s1->Value < 0 ? OpcodeNumber("SETF") : Ops.CLRF, high);
  } else if (IsSignedOperand(s1) && !IsConstantOperand(s1)) {
    SignFillW(ByteText(s1, 0));
    EmitInstruction1(Ops.MOVWF, high);
  } else {
    EmitInstruction1(Ops.CLRF, high);
  }
  ExtensionByte(s2);
  EmitInstruction2(OpcodeNumber("ADDWFC"), high, "1");
}

void TP18CodeGen::AddWord(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (IsConstantZero(I.Source1)) return CopyExtended(d, I.Source2);
  if (IsConstantZero(I.Source2)) return CopyExtended(d, I.Source1);
  if (IsConstantOne(I.Source2)) SwapSources(I);
  if (IsConstantOne(I.Source1) && SameOperand(I.Source2, d)) {
    if (I.Source2->Size < d->Size) AssignThroughEntry(heAssignWord, d, I.Source2);
    if (d->Size == 1) {
      EmitInstruction2(Ops.INCF, ByteText(d, 0), "1");
    } else {
      EmitInstruction2(OpcodeNumber("INFSNZ"), ByteText(d, 0), "1");
      EmitInstruction2(Ops.INCF, ByteText(d, 1), "1");
    }
    return;
  }
  // A constant goes second because ADDWF needs a file register. This also takes back the exchange
  // made for a constant 1 when the increment did not apply: a + 1 became 1 + a and is a + 1 again.
  if (IsConstantOperand(I.Source1) || SameOperand(I.Source2, d) || I.Source1->Size < I.Source2->Size) SwapSources(I);
  TIntermObj *s1 = I.Source1, *s2 = I.Source2;
  const int32_t addwfc = OpcodeNumber("ADDWFC");
  if (!SameOperand(s1, d)) {
    if (s1->Size == 1 || IsConstantOperand(s1)) {
      // With d already holding s2 at full width, s1 is added in place and its few bytes need no
      // further cell.
      AssignThroughDispatch(d, s2);
      LoadW(s1, 0);
      EmitInstruction2(Ops.ADDWF, ByteText(d, 0), "1");
      if (s1->Size >= 2) {
        LoadW(s1, 1);
        EmitInstruction2(addwfc, ByteText(d, 1), "1");
      } else if (IsSignedOperand(s1)) {
        // A negative byte needs 255 in the high byte: $0100 plus -1 gives 0 + 255 = $FF without
        // carry, then 1 + 255 = $00, so d is $00FF.
        ExtensionByte(s1);
        EmitInstruction2(addwfc, ByteText(d, 1), "1");
      } else {
        // An unsigned byte has nothing to add above byte 0 except the carry, so the high byte is
        // incremented when C is set and the INCF is skipped otherwise.
        EmitInstruction2(Ops.BTFSC, "STATUS", "C");
        EmitInstruction2(Ops.INCF, ByteText(d, 1), "1");
      }
      return;
    }
    LoadW(s2, 0);
    // Destination "0" keeps the sum in W, which leaves s1 unchanged; the MOVWF after it does not
    // affect C.
    EmitInstruction2(Ops.ADDWF, ByteText(s1, 0), "0");
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    ByteOrExtensionToW(s2, 1);
    EmitInstruction2(addwfc, ByteText(s1, 1), "0");
    EmitInstruction1(Ops.MOVWF, ByteText(d, 1));
    return;
  }
  // The missing high byte has to be in place before the carry is added to it.
  if (s1->Size < d->Size) AssignThroughEntry(heAssignWord, d, s1);
  LoadW(s2, 0);
  EmitInstruction2(Ops.ADDWF, ByteText(d, 0), "1");
  if (s2->Size >= 2 || IsSignedOperand(s2)) {
    ByteOrExtensionToW(s2, 1);
    EmitInstruction2(addwfc, ByteText(d, 1), "1");
  } else {
    EmitInstruction2(Ops.BTFSC, "STATUS", "C");
    EmitInstruction2(Ops.INCF, ByteText(d, 1), "1");
  }
}

void TP18CodeGen::AddDword(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (IsConstantZero(I.Source1)) return CopyExtended(d, I.Source2);
  if (IsConstantZero(I.Source2)) return CopyExtended(d, I.Source1);
  if (IsConstantOperand(I.Source1) || SameOperand(I.Source2, d) || I.Source1->Size < I.Source2->Size) SwapSources(I);
  // The size rule above can bring a wide constant to the front of a three-byte variable; this puts
  // it back. Beside narrower variables it may stay first, and the loop below handles that.
  if (IsConstantOperand(I.Source1) && I.Source2->Size == 3) SwapSources(I);
  TIntermObj *s1 = I.Source1, *s2 = I.Source2;
  const int32_t addwfc = OpcodeNumber("ADDWFC");
  // A three-byte destination ends at byte 2, and of a five-byte one the last byte is not touched.
  const int last = std::min(d->Size, 4) - 1;
  if (!SameOperand(s1, d)) {
    LoadW(s2, 0);
    EmitLiteralOrFile(Ops.ADDWF, ByteText(s1, 0), "0", IsConstantOperand(s1));
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    for (int k = 1; k <= last; ++k) {
      ByteOrExtensionToW(s2, k);
      if (IsConstantOperand(s1)) {
        // No add-with-carry takes a literal: the constant byte goes
        // through W after the other addend's byte is in d.
        EmitInstruction1(Ops.MOVWF, ByteText(d, k));
        LoadW(s1, k);
        EmitInstruction2(addwfc, ByteText(d, k), "1");
      } else if (s1->Size <= k) {
        // Neither extension nor sum fits in W beside the other addend, so the byte of s2 waits in
        // d while the extension of s1 is built.
        EmitInstruction1(Ops.MOVWF, ByteText(d, k));
        ExtensionByte(s1);
        EmitInstruction2(addwfc, ByteText(d, k), "1");
      } else {
        EmitInstruction2(addwfc, ByteText(s1, k), "0");
        EmitInstruction1(Ops.MOVWF, ByteText(d, k));
      }
    }
    return;
  }
  if (s1->Size < d->Size) AssignThroughEntry(heAssignDword, d, s1);
  LoadW(s2, 0);
  EmitInstruction2(Ops.ADDWF, ByteText(d, 0), "1");
  bool extended = false;
  for (int k = 1; k <= last; ++k) {
    // The extension byte stays in W for the bytes after it.
    if (IsConstantOperand(s2) || k < s2->Size)
      LoadW(s2, k);
    else if (!extended)
      ExtensionByte(s2), extended = true;
    // Destination "1" puts the sum in the file register, which is what lets W keep the extension
    // byte for the next round.
    EmitInstruction2(addwfc, ByteText(d, k), "1");
  }
}

// ---------------------------------------------------------------- subtraction

void TP18CodeGen::SubtractByte(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  if (IsConstantZero(s2)) return CopyExtended(d, s1);
  if (SameValue(s1, s2)) return ClearOperand(d);
  // The shortcut is limited to one-byte results because DECF here would pass no borrow to a second
  // byte.
  if (IsConstantOne(s2) && d->Size == 1) {
    if (!SameOperand(s1, d)) {
      EmitInstruction2(Ops.DECF, ByteText(s1, 0), "0");
      EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    } else {
      EmitInstruction2(Ops.DECF, ByteText(d, 0), "1");
    }
    return;
  }
  // SUBWF computes register minus W, so the subtrahend is the one to load.
  LoadW(s2, 0);
  if (!SameOperand(s1, d)) {
    EmitLiteralOrFile(Ops.SUBWF, ByteText(s1, 0), "0", IsConstantOperand(s1));
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
  } else {
    EmitInstruction2(Ops.SUBWF, ByteText(s1, 0), "1");
  }
  if (d->Size <= 1) return;
  const std::string high = ByteText(d, 1);
  // As in AddByte, the high byte starts as the extension of s1 and the extension of s2 is then
  // taken off with the borrow. For unsigned 3 - 5 the low byte is $FE with C = 0, meaning a
  // borrow, and 0 - 0 - 1 gives $FF: the word is $FFFE, or -2.
  if (IsConstantOperand(s1)) {
    EmitInstruction1(Ops.CLRF, high);
    if (s1->Value < 0) EmitInstruction2(OpcodeNumber("COMF"), high, "1");
  } else if (IsSignedOperand(s1)) {
    SignFillW(ByteText(s1, 0));
    EmitInstruction1(Ops.MOVWF, high);
  } else {
    EmitInstruction1(Ops.CLRF, high);
  }
  ExtensionByte(s2);
  EmitInstruction2(OpcodeNumber("SUBWFB"), high, "1");
}

void TP18CodeGen::SubtractWord(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  if (IsConstantZero(s2)) return CopyExtended(d, s1);
  if (SameValue(s1, s2)) return ClearOperand(d);
  WidenSubtrahendInPlace(d, s1, s2, heAssignWord);
  // The two differ in direction: SUBWFB is register minus W, SUBFWB is W minus register, both less
  // the borrow.
  const int32_t subfwb = OpcodeNumber("SUBFWB"), subwfb = OpcodeNumber("SUBWFB");
  if (!SameOperand(s1, d)) {
    LoadW(s2, 0);
    EmitLiteralOrFile(Ops.SUBWF, ByteText(s1, 0), "0", IsConstantOperand(s1));
    EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
    ByteOrExtensionToW(s2, 1);
    if (s1->Size == 1) {
      // The high byte of s2 waits in d while W is made the extension of s1, hence the W minus
      // register form that follows.
      EmitInstruction1(Ops.MOVWF, ByteText(d, 1));
      EmitInstruction1(Ops.CLRF, "WREG");
      if (IsConstantOperand(s1)) {
        if (s1->Value < 0) EmitInstruction2(OpcodeNumber("COMF"), "WREG", "1");
      } else if (IsSignedOperand(s1)) {
        EmitInstruction2(Ops.BTFSC, ByteText(s1, 0), "7");
        EmitInstruction2(OpcodeNumber("COMF"), "WREG", "1");
      }
      EmitInstruction2(subfwb, ByteText(d, 1), "1");
    } else if (IsConstantOperand(s1)) {
      // A constant's high byte can only come in through W, so the byte of s2 is put into d and the
      // subtraction is turned round.
      EmitInstruction1(Ops.MOVWF, ByteText(d, 1));
      LoadW(s1, 1);
      EmitInstruction2(subfwb, ByteText(d, 1), "1");
    } else {
      EmitInstruction2(subwfb, ByteText(s1, 1), "0");
      EmitInstruction1(Ops.MOVWF, ByteText(d, 1));
    }
    return;
  }
  if (s1->Size < d->Size) AssignThroughEntry(heAssignWord, d, s1);
  LoadW(s2, 0);
  EmitInstruction2(Ops.SUBWF, ByteText(d, 0), "1");
  ByteOrExtensionToW(s2, 1);
  EmitInstruction2(subwfb, ByteText(d, 1), "1");
}

void TP18CodeGen::SubtractDword(TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "destination");
  TIntermObj *s1 = &Need(I.Source1, "first source"), *s2 = &Need(I.Source2, "second source");
  if (IsConstantZero(s2)) return CopyExtended(d, s1);
  if (SameValue(s1, s2) && d->Size == s1->Size) return ClearOperand(d);
  const int last = std::min(d->Size, 4) - 1;
  if (SameOperand(s2, d) && !SameOperand(s1, d)) {
    // d := s1 - d is d := s1 + not d + 1: copying s1 into d first would
    // lose the subtrahend. The +1 enters as the carry into byte 0.
    if (s2->Size < d->Size) AssignThroughEntry(heAssignDword, d, s2);
    for (int k = 0; k <= last; ++k) EmitInstruction2(OpcodeNumber("COMF"), ByteText(d, k), "1");
    EmitInstruction2(Ops.BSF, "STATUS", "C");
    bool extended = false;
    // The loop starts at byte 0 so that the preset carry is counted: for 5 - 3, the complement of
    // 3 is $FC, and $FC + 5 + 1 gives 2 with C = 1; the upper bytes, $FF + 0 + 1, become 0.
    for (int k = 0; k <= last; ++k) {
      if (IsConstantOperand(s1) || k < s1->Size)
        LoadW(s1, k);
      else if (!extended)
        ExtensionByte(s1), extended = true;
      EmitInstruction2(OpcodeNumber("ADDWFC"), ByteText(d, k), "1");
    }
    return;
  }
  // Once d holds s1 at full width the rest is a subtraction in place. The case where this copy
  // would destroy s2 has been handled above.
  if (!SameOperand(d, s1) || d->Size != s1->Size) AssignThroughEntry(heAssignDword, d, s1);
  LoadW(s2, 0);
  EmitInstruction2(Ops.SUBWF, ByteText(d, 0), "1");
  const int32_t subwfb = OpcodeNumber("SUBWFB");
  bool extended = false;
  for (int k = 1; k <= last; ++k) {
    if (IsConstantOperand(s2) || k < s2->Size)
      LoadW(s2, k);
    else if (!extended)
      ExtensionByte(s2), extended = true;
    EmitInstruction2(subwfb, ByteText(d, k), "1");
  }
}
