/*
 * Emits PIC code for ordered comparisons, equality tests and logical not. A worker leaves the
 * answer in a STATUS flag, C for ordered comparisons and Z for equality and zero tests; Finish
 * then turns the flag into a jump or a stored 255 or 0. Nothing emitted between the two may
 * disturb that flag. Workers and handlers may exchange the sources in the instruction itself.
 */
#include "unCompareWorkers.h"

#include <algorithm>

#include "codegen/unRuntimeRoutines.h"

namespace {

TIntermObj &Need(TIntermObj *x, const char *what) { return RequireOperand(x, "a comparison", what); }


// The scratch byte of the instruction (see the header).
TIntermObj *ScratchOf(TinstMIR &I, const TScratchProvider &Scratch) {
  // A destination that is also a source is refused, as an early write would destroy bytes still to
  // be read. INDF and POSTINC names reach memory through a pointer register, so they are refused
  // too.
  TIntermObj *d = I.Dest;
  if (d && !d->Index && !SameOperand(d, I.Source1) && !SameOperand(d, I.Source2) && d->LinkName != "INDF" &&
      d->LinkName.compare(0, 7, "POSTINC") != 0)
    return d;
  TIntermObj *cell = Scratch ? Scratch() : nullptr;
  if (!cell) throw ECodeGenError("a comparison has no scratch byte");
  return cell;
}

bool Has(const TIntermObj *x, int k) { return IsConstantOperand(x) || k < x->Size; }

// W := byte k of x, or x's extension byte when x lacks it.
void ByteToW(TNewVirtualMachine &G, TIntermObj *x, int k) {
  if (Has(x, k))
    G.LoadW(x, k);
  else
    G.ExtensionByte(x);
}

// Equal bytes skip the GOTO and let the next lower byte decide. GOTO changes no flag, so C and Z
// reach L as the deciding step left them.
void TestAndJump(TNewVirtualMachine &G, const std::string &L) {
  G.EmitInstruction2(G.Ops.BTFSS, "STATUS", "Z");
  G.EmitInstruction1(G.Ops.GOTO, L);
}

// W := a_k - b_k, C and Z as the unsigned byte subtraction leaves them.
void UnsignedStep(TNewVirtualMachine &G, TIntermObj *a, TIntermObj *b, int k, const std::function<TIntermObj *()> &d) {
  if (Has(a, k)) {
    ByteToW(G, b, k);
    G.EmitLiteralOrFile(G.Ops.SUBWF, G.ByteText(a, k), "0", IsConstantOperand(a));
  } else if (G.IsSignedOperand(a)) {
    // The extension byte of a is built in W, which b's byte needs next, so it is parked in
    // scratch.
    TIntermObj *s = d();
    G.ExtensionByte(a);
    G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(s, 0));
    ByteToW(G, b, k);
    G.EmitInstruction2(G.Ops.SUBWF, G.ByteText(s, 0), "0");
  } else {
    ByteToW(G, b, k);
    G.EmitInstruction1(G.Ops.SUBLW, "0");
  }
}

// W := byte t of x with its sign bit inverted (x's extension when it lacks
// byte t).
void InvertedTopToW(TNewVirtualMachine &G, TIntermObj *x, int t) {
  // Inverting the sign bit maps -128..127 onto 0..255 in the same order, so an unsigned
  // subtraction ranks signed bytes: -1 becomes 127, 1 becomes 129, and 127 - 129 borrows.
  G.EmitInstruction1(G.Ops.MOVLW, "128");
  if (Has(x, t)) {
    G.EmitLiteralOrFile(G.Ops.XORWF, G.ByteText(x, t), "0", IsConstantOperand(x));
  } else if (G.IsSignedOperand(x)) {
    // The missing byte is 0 or 255, which inverts to 128 or 127; the sign bit of x's highest byte
    // picks which.
    G.EmitInstruction2(G.Ops.BTFSC, G.ByteText(x, std::clamp(x->Size, 1, 4) - 1), "7");
    G.EmitInstruction1(G.Ops.MOVLW, "127");
  }
}

}  // namespace

void OrderedCompareWorker(TNewVirtualMachine &G, TinstMIR &I, int Width, bool Signed, const TScratchProvider &Scratch) {
  TIntermObj *a = &Need(I.Source1, "first source"), *b = &Need(I.Source2, "second source");
  TIntermObj *scratch = nullptr;
  // Fetched on first use and then shared by all steps, so a comparison that needs no scratch never
  // calls the provider.
  auto d = [&] { return scratch ? scratch : scratch = ScratchOf(I, Scratch); };
  if (Width == 1 && !Signed) {
    UnsignedStep(G, a, b, 0, d);
    return;
  }
  const std::string L = G.NewLabel();
  int k = Width - 1;
  if (Signed) {
    TIntermObj *s = d();
    InvertedTopToW(G, a, k);
    G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(s, 0));
    InvertedTopToW(G, b, k);
    G.EmitInstruction2(G.Ops.SUBWF, G.ByteText(s, 0), "0");
    if (Width == 1) return;
    TestAndJump(G, L);
    --k;
  }
  // The lowest byte needs no jump because it falls into L. For 0x0201 against 0x0105, 2 - 1 is not
  // zero, so the code leaves with C set and skips the low bytes.
  for (; k >= 0; --k) {
    UnsignedStep(G, a, b, k, d);
    if (k > 0) TestAndJump(G, L);
  }
  G.EmitLabel(L);
}

void RealCompareWorker(TNewVirtualMachine &G, TinstMIR &I) {
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  G.LoadOperandPair(4, I);
  G.EmitLibraryCall(std::string(RuntimeRoutineName("comparefp", G.Ops.Pic18)));
}

void EqualityWorker(TNewVirtualMachine &G, TinstMIR &I, int Width, const TScratchProvider &Scratch) {
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  auto xorInto = [&](TIntermObj *x, int k) {
    G.EmitLiteralOrFile(G.Ops.XORWF, G.ByteText(x, k), "0", IsConstantOperand(x));
  };
  if (Width == 1) {
    G.LoadW(I.Source1, 0);
    xorInto(I.Source2, 0);
    return;
  }
  const std::string L = G.NewLabel();
  if (Width == 2) {
    TIntermObj *a = I.Source1, *b = I.Source2;
    const bool a2 = a->Size >= 2, b2 = b->Size >= 2;
    if (a2 && b2) {
      G.LoadW(a, 1);
      xorInto(b, 1);
    } else if (a2) {
      G.ExtensionByte(b);
      xorInto(a, 1);
    } else if (b2) {
      G.ExtensionByte(a);
      xorInto(b, 1);
    } else {
      // Both high bytes are extensions but must still be compared: a signed byte of -1 and an
      // unsigned 255 have equal low bytes, yet extend to 255 and 0.
      TIntermObj *s = ScratchOf(I, Scratch);
      G.ExtensionByte(a);
      G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(s, 0));
      G.ExtensionByte(b);
      G.EmitInstruction2(G.Ops.XORWF, G.ByteText(s, 0), "0");
    }
    TestAndJump(G, L);
    G.LoadW(b, 0);
    xorInto(a, 0);
    G.EmitLabel(L);
    return;
  }
  // 3, 4 and 5 bytes: the wider operand is source 1 (the instruction keeps
  // the exchange).
  if (I.Source1->Size < Width) G.SwapSources(I);
  TIntermObj *a = I.Source1, *b = I.Source2;
  if (b->Size >= Width) {
    for (int k = Width - 1; k >= 1; --k) {
      G.LoadW(a, k);
      xorInto(b, k);
      TestAndJump(G, L);
    }
  } else {
    TIntermObj *s = ScratchOf(I, Scratch);
    G.ExtensionByte(b);
    // MOVWF keeps W, so the top byte can use the extension directly; lower bytes that b lacks
    // reload it from scratch.
    G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(s, 0));
    for (int k = Width - 1; k >= 1; --k) {
      if (k == Width - 1) {
        // W holds b's extension byte.
        if (a->Size <= k && !IsConstantOperand(a)) continue;
      } else if (b->Size > k) {
        G.LoadW(b, k);
      } else {
        G.EmitInstruction2(G.Ops.MOVF, G.ByteText(s, 0), "0");
      }
      xorInto(a, k);
      TestAndJump(G, L);
    }
  }
  G.LoadW(a, 0);
  xorInto(b, 0);
  G.EmitLabel(L);
}

void ZeroTestWorker(TNewVirtualMachine &G, TinstMIR &I, int Width) {
  TIntermObj *a = &Need(I.Source1, "source");
  if (Width == 1) {
    // On PIC18 the byte is written back to itself and W is kept; on PIC16 it is loaded into W. Z
    // is set for zero either way.
    G.EmitInstruction2(G.Ops.MOVF, G.ByteText(a, 0), G.Ops.Pic18 ? "1" : "0");
    return;
  }
  // Z ends set only if every byte ORed in is 0. Bytes 1 and 2 are read without a size check, so
  // the operand must really have them.
  G.EmitInstruction2(G.Ops.MOVF, G.ByteText(a, 0), "0");
  G.EmitInstruction2(G.Ops.IORWF, G.ByteText(a, 1), "0");
  if (Width == 2) return;
  G.EmitInstruction2(G.Ops.IORWF, G.ByteText(a, 2), "0");
  if (a->Size > 3) G.EmitInstruction2(G.Ops.IORWF, G.ByteText(a, 3), "0");
  if (G.Ops.Pic18 && a->Size == 5) G.EmitInstruction2(G.Ops.IORWF, G.ByteText(a, 4), "0");
}

void FlagResultStep(TNewVirtualMachine &G, TinstMIR &I, TFlagResult Result) {
  const bool carry = Result == TFlagResult::CarryClear || Result == TFlagResult::CarrySet;
  const char *bit = carry ? "C" : "Z";
  // True when the flag is set.
  const bool whenSet = Result == TFlagResult::CarrySet || Result == TFlagResult::ZeroSet;
  if (I.Kind == mirCondJump) {
    G.EmitInstruction2(whenSet ? G.Ops.BTFSC : G.Ops.BTFSS, "STATUS", bit);
    G.EmitInstruction1(G.Ops.GOTO, I.Target);
    return;
  }
  if (I.Kind != mirOperation) return;
  // PIC18 writes the two steps that test a flag being set for false with
  // 0 first.
  if (G.Ops.Pic18 && (Result == TFlagResult::CarrySet || Result == TFlagResult::ZeroClear)) {
    // MOVLW leaves STATUS alone, so the flag survives the first load; the second load is skipped
    // when the answer is false.
    G.EmitInstruction1(G.Ops.MOVLW, "0");
    G.EmitInstruction2(Result == TFlagResult::CarrySet ? G.Ops.BTFSC : G.Ops.BTFSS, "STATUS", bit);
    G.EmitInstruction1(G.Ops.MOVLW, "255");
    return;
  }
  G.EmitInstruction1(G.Ops.MOVLW, "255");
  G.EmitInstruction2(whenSet ? G.Ops.BTFSS : G.Ops.BTFSC, "STATUS", bit);
  G.EmitInstruction1(G.Ops.MOVLW, "0");
}

void StoreBoolean(TNewVirtualMachine &G, TIntermObj *d) {
  if (!d) return;
  G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(d, 0));
  // The upper bytes are cleared, not filled, so true in a two-byte destination reads 255, not
  // 65535.
  for (int k = 1; k < std::clamp(d->Size, 1, 4); ++k) G.EmitInstruction1(G.Ops.CLRF, G.ByteText(d, k));
}

namespace {

void Finish(TNewVirtualMachine &G, TinstMIR &I, TFlagResult Result) {
  FlagResultStep(G, I, Result);
  if (I.Kind != mirCondJump) StoreBoolean(G, I.Dest);
}

}  // namespace

void OrderedCompareHandler(TNewVirtualMachine &G, TinstMIR &I, uint8_t Operator, int OperationType,
                           const TScratchProvider &Scratch) {
  if (OperationType == 8) return;
  // After the subtraction C only tells whether source 1 >= source 2, so a > b is tested as b < a,
  // and a <= b as b >= a. For 5 > 3 the code computes 3 - 5, and the borrow leaves C clear,
  // meaning true.
  if (Operator == opGreater || Operator == opLessEqual) G.SwapSources(I);
  if (OperationType == 6 || OperationType == 7) {
    RealCompareWorker(G, I);
  } else {
    static constexpr int Widths[] = {1, 2, 4, 1, 2, 4};
    if (OperationType < 0 || OperationType > 5)
      throw ECodeGenError("no ordered comparison for operation type " + std::to_string(OperationType));
    OrderedCompareWorker(G, I, Widths[OperationType], OperationType >= 3, Scratch);
  }
  const bool carrySet = Operator == opGreaterEqual || Operator == opLessEqual;
  Finish(G, I, carrySet ? TFlagResult::CarrySet : TFlagResult::CarryClear);
}

void EqualityHandler(TNewVirtualMachine &G, TinstMIR &I, bool Equal, int Width, const TScratchProvider &Scratch) {
  EqualityWorker(G, I, Width, Scratch);
  Finish(G, I, Equal ? TFlagResult::ZeroSet : TFlagResult::ZeroClear);
}

void RealEqualityHandler(TNewVirtualMachine &G, TinstMIR &I, bool Equal, bool LoadSwapping) {
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (LoadSwapping)
    G.LoadOperandPairSwapping(4, I);
  else
    G.LoadOperandPair(4, I);
  G.EmitLibraryCall(std::string(RuntimeRoutineName("equalsfp", G.Ops.Pic18)));
  Finish(G, I, Equal ? TFlagResult::ZeroSet : TFlagResult::ZeroClear);
}

// The result is logical, not bitwise: 0 gives 255, while 1 gives 0 rather than 254.
void NotHandler(TNewVirtualMachine &G, TinstMIR &I, int Width) {
  ZeroTestWorker(G, I, Width);
  Finish(G, I, TFlagResult::ZeroSet);
}
