// Bitwise and, or, xor and complement handlers of both families, the bit
// variables and single-bit tests (see unNewVirtualMachineBitwise.h).
//
// Byte k of a source "exists" when the source is a constant (a constant has
// all four value bytes) or k is below its size; a missing byte is the
// source's extension byte (0, or 0/255 by the sign bit of its top byte).
// A source equal to the destination but narrower than it is first widened
// in place, so that no extension byte is read from a destination byte that
// the operation has already overwritten.
#include "unNewVirtualMachineBitwise.h"

#include <algorithm>
#include <vector>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

TIntermObj &Need(TIntermObj *x, const char *what) { return RequireOperand(x, "a bit operation", what); }


// A constant has the bytes of the operation's width; bytes above them are
// its extension (0 or 255 by its sign).
bool Has(const TIntermObj *x, int k, int Width) { return IsConstantOperand(x) ? k < Width : k < x->Size; }

bool IsSignedOperationType(int32_t t) { return t == idtShort || t == idtInteger || t == idtLongint; }

// n when Value is 2^n (0..31), else -1.
int ExponentOf(uint64_t Value) {
  return PowerOfTwoExponent(int32_t(uint32_t(Value)), int32_t(uint32_t(Value >> 32)));
}

// The assignment handler for a destination of Size bytes.
int AssignEntryFor(int32_t Size) {
  return Size <= 1 ? TNewVirtualMachine::heAssignByte
         : Size == 2 ? TNewVirtualMachine::heAssignWord
                     : TNewVirtualMachine::heAssignDword;
}

void RunAssign(TNewVirtualMachine &G, int Entry, TIntermObj *d, TIntermObj *s) {
  TinstMIR &S = G.ScratchInstruction;
  S.Kind = mirOperation;
  S.Operator = opAssign;
  S.Dest = d;
  S.Source1 = s;
  S.Source2 = nullptr;
  S.TypeOverride1 = S.TypeOverride2 = nullptr;
  G.RunEntry(Entry, S);
}

// One bitwise operation d := a op b.
class TBitwise {
public:
  TBitwise(TNewVirtualMachine &G, TinstMIR &I, int Width, int32_t Op) : G(G), I(I), Width(Width), Op(Op) {}

  void Run() {
    Need(I.Dest, "destination");
    Need(I.Source1, "first source");
    Need(I.Source2, "second source");
    Arrange();
    a = I.Source1, b = I.Source2, d = I.Dest;
    Bytes = std::min(d->Size, 4);
    if (Bytes < 1) return;
    if (SameOperand(a, d)) {
      if (BitPeephole()) return;
      InPlace();
    } else {
      Distinct();
    }
  }

private:
  TNewVirtualMachine &G;
  TinstMIR &I;
  int Width;
  int32_t Op;
  TIntermObj *a = nullptr, *b = nullptr, *d = nullptr;
  int Bytes = 0;

  bool NotVariable(const TIntermObj *x) const {
    return G.Ops.Pic18 ? IsConstantOperand(x) : x->OperandClass != ocVariable;
  }

  // Puts a source equal to d into source 1 and a constant into source 2.
  // A 4-byte operation keeps d in source 1 even when it is narrower than
  // 4 bytes (it is widened in place), so that d is never read as source 2
  // after its bytes have been written.
  void Arrange() {
    TIntermObj *&s1 = I.Source1, *&s2 = I.Source2;
    switch (Width) {
      case 1:
        if (NotVariable(s1)) G.SwapSources(I);
        if (SameOperand(s2, I.Dest)) G.SwapSources(I);
        break;
      case 2:
        if (NotVariable(s1) || SameOperand(s2, I.Dest)) G.SwapSources(I);
        break;
      default:
        if (SameOperand(s2, I.Dest) || (!SameOperand(s1, I.Dest) && s1->Size < 4)) G.SwapSources(I);
        break;
    }
  }

  // d := d op 2^n (or d and not 2^n) as one bit instruction.
  bool BitPeephole() {
    // An address literal's value is not known before linking.
    if (!IsConstantOperand(b) || b->Target || a->Size != d->Size) return false;
    const uint64_t v = uint64_t(b->Value);
    const int limit = 8 * std::min(Width, Bytes);
    int32_t number = 0;
    int n = -1;
    if (I.Operator == opOr) {
      n = ExponentOf(v), number = G.Ops.BSF;
    } else if (I.Operator == opXor && G.Ops.Pic18) {
      n = ExponentOf(v), number = G.OpcodeNumber("BTG");
    } else if (I.Operator == opAnd) {
      n = ExponentOf(~v), number = G.Ops.BCF;
    }
    if (n < 0 || n >= limit) return false;
    G.EmitInstruction2(number, G.ByteText(d, n / 8), IntToText(n % 8));
    return true;
  }

  // d := d op b, byte by byte, after widening a narrower d-source in place.
  void InPlace() {
    if (a->Size < d->Size) RunAssign(G, AssignEntryFor(d->Size), d, a);
    bool extensionInW = false;
    for (int k = 0; k < Bytes; ++k) {
      if (Has(b, k, Width) || SameOperand(b, d)) {
        G.LoadW(b, k);
        extensionInW = false;
      } else if (!extensionInW) {
        G.ExtensionByte(b);
        extensionInW = true;
      }
      G.EmitInstruction2(Op, G.ByteText(d, k), "1");
    }
  }

  void Distinct() {
    G.LoadW(b, 0);
    G.EmitLiteralOrFile(Op, G.ByteText(a, 0), "0", IsConstantOperand(a));
    G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(d, 0));
    int from = 1;
    if (Width == 2 && Bytes > 1) {
      HighByteOfWord();
      from = 2;
    }
    FurtherBytes(from);
  }

  // Byte 1 of the 2-byte operation.
  void HighByteOfWord() {
    if (Has(a, 1, Width))
      G.LoadW(a, 1);
    else
      G.ExtensionByte(a);
    if (!Has(b, 1, Width)) {
      G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(d, 1));
      G.ExtensionByte(b);
      G.EmitInstruction2(Op, G.ByteText(d, 1), "1");
    } else {
      G.EmitLiteralOrFile(Op, G.ByteText(b, 1), "0", IsConstantOperand(b));
      G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(d, 1));
    }
  }

  // Bytes From.. of d when neither source is d: where b has the byte,
  // d.k := a.k op b.k; where it lacks it, d.k := a.k (or a's extension) and
  // b's extension byte is applied to all of these bytes afterwards.
  void FurtherBytes(int From) {
    std::vector<int> deferred;
    bool extensionInW = false;
    for (int k = From; k < Bytes; ++k) {
      const bool aHas = Has(a, k, Width), bHas = Has(b, k, Width);
      if (aHas && bHas) {
        G.LoadW(b, k);
        G.EmitLiteralOrFile(Op, G.ByteText(a, k), "0", IsConstantOperand(a));
        G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(d, k));
        extensionInW = false;
        continue;
      }
      if (aHas) {
        G.LoadW(a, k);
        extensionInW = false;
        G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(d, k));
      } else if (!IsConstantOperand(a) && !G.IsSignedOperand(a)) {
        G.EmitInstruction1(G.Ops.CLRF, G.ByteText(d, k));
      } else {
        if (!extensionInW) G.ExtensionByte(a);
        extensionInW = true;
        G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(d, k));
      }
      if (bHas) {
        G.LoadW(b, k);
        extensionInW = false;
        G.EmitInstruction2(Op, G.ByteText(d, k), "1");
      } else {
        deferred.push_back(k);
      }
    }
    if (deferred.empty()) return;
    G.ExtensionByte(b);
    for (int k : deferred) G.EmitInstruction2(Op, G.ByteText(d, k), "1");
  }
};

}  // namespace

void BitwiseWorker(TNewVirtualMachine &G, TinstMIR &I, int Width, int32_t Op) { TBitwise(G, I, Width, Op).Run(); }

// Bytes of d above the complement's width hold the widened result: 0, or
// for a signed operation 0/255 by the sign of its top byte.
void ComplementWorker(TNewVirtualMachine &G, TinstMIR &I, int Width) {
  TIntermObj *d = &Need(I.Dest, "destination"), *s = &Need(I.Source1, "source");
  // PIC16 writes the destination select as W/F (device constants), PIC18 as 0/1.
  const char *toW = G.Ops.Pic18 ? "0" : "W";
  const char *toF = G.Ops.Pic18 ? "1" : "F";
  const int32_t comf = G.OpcodeNumber("COMF");
  const int n = std::min({Width, d->Size, 4});
  if (!SameOperand(d, s)) {
    bool extensionInW = false;
    for (int k = 0; k < n; ++k) {
      if (IsConstantOperand(s)) {
        // XORLW sets Z as COMF would.
        G.EmitInstruction1(G.Ops.MOVLW, IntToText(uint8_t(uint64_t(s->Value) >> (8 * k))));
        G.EmitInstruction1(G.Ops.XORLW, "255");
        extensionInW = false;
      } else if (Has(s, k, Width)) {
        G.EmitInstruction2(comf, G.ByteText(s, k), toW);
      } else if (!extensionInW) {
        G.ExtensionByte(s);
        G.EmitInstruction1(G.Ops.XORLW, "255");
        extensionInW = true;
      }
      G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(d, k));
    }
  } else {
    // PIC18's 2-byte handler widens in place to the destination's full size;
    // PIC16's only to 2 bytes.
    if (Width > 1 && s->Size < d->Size)
      RunAssign(G, G.Ops.Pic18 || d->Size <= 2 ? TNewVirtualMachine::heAssignWord : TNewVirtualMachine::heAssignDword,
                d, s);
    for (int k = 0; k < n; ++k) G.EmitInstruction2(comf, G.ByteText(d, k), toF);
  }
  if (n < 1 || d->Size <= n) return;
  const bool signedResult = IsSignedOperationType(I.OperationType);
  if (signedResult) G.SignFillW(G.ByteText(d, n - 1));
  for (int k = n; k < std::min(d->Size, 4); ++k)
    G.EmitInstruction1(signedResult ? G.Ops.MOVWF : G.Ops.CLRF, G.ByteText(d, k));
}

// ---------------------------------------------------------------- bit variables

TBitPosition BitVariablePosition(const TIntermObj &v) {
  int64_t p = v.Value / 100;
  if (p >= 8) p -= 8;
  if (p < 0 || p > 15) throw ECodeGenError("bit variable " + v.SourceName + " has no bit " + IntToText(v.Value / 100));
  return p < 8 ? TBitPosition{0, int(p)} : TBitPosition{1, int(p - 8)};
}

// XORWF, ANDLW m, XORWF copies bit 0 of the source (in W as 0 or m) into
// the one bit m of the destination byte and keeps its other bits.
void SetBitHandler(TNewVirtualMachine &G, TinstMIR &I) {
  TIntermObj *d = &Need(I.Dest, "bit variable"), *b = &Need(I.Source1, "value");
  const TBitPosition pos = BitVariablePosition(*d);
  const std::string m = IntToText(1 << pos.Bit);
  auto loadMask = [&] {
    G.EmitInstruction1(G.Ops.MOVLW, "0");
    G.EmitInstruction2(G.Ops.BTFSC, G.ByteText(b, 0), "0");
    G.EmitInstruction1(G.Ops.MOVLW, m);
  };
  if (!d->Index) {
    const std::string byte = G.ByteText(d, pos.Byte);
    loadMask();
    G.EmitInstruction2(G.Ops.XORWF, byte, "0");
    G.EmitInstruction1(G.Ops.ANDLW, m);
    G.EmitInstruction2(G.Ops.XORWF, byte, "1");
    return;
  }
  TIntermObj *i = d->Index;
  if (!G.Ops.Pic18) {
    G.LoadW(i, 0);
    G.EmitInstruction1(G.Ops.MOVWF, "FSR");
    loadMask();
    if (pos.Byte == 1) G.EmitInstruction2(G.Ops.INCF, "FSR", "1");
    G.EmitInstruction2(G.Ops.XORWF, "INDF", "0");
    G.EmitInstruction1(G.Ops.ANDLW, m);
    G.EmitInstruction2(G.Ops.XORWF, "INDF", "1");
    return;
  }
  G.LoadW(i, 0);
  G.EmitInstruction1(G.Ops.MOVWF, "FSR1L");
  G.LoadW(i, 1);
  G.EmitInstruction1(G.Ops.MOVWF, "FSR1H");
  loadMask();
  G.EmitInstruction2(G.Ops.XORWF, pos.Byte == 1 ? "PREINC1" : "INDF1", "0");
  G.EmitInstruction1(G.Ops.ANDLW, m);
  G.EmitInstruction2(G.Ops.XORWF, "INDF1", "1");
}

void JumpOnBitVariable(TNewVirtualMachine &G, TinstMIR &I) {
  TIntermObj *v = &Need(I.Source1, "bit variable");
  const TBitPosition pos = BitVariablePosition(*v);
  G.EmitInstruction2(I.Operator == opNot ? G.Ops.BTFSS : G.Ops.BTFSC, G.ByteText(v, pos.Byte), IntToText(pos.Bit));
  G.EmitInstruction1(G.Ops.GOTO, I.Target);
}

void JumpOnBitMask(TNewVirtualMachine &G, TinstMIR &I) {
  TIntermObj *s1 = &Need(I.Source1, "tested operand"), *s2 = &Need(I.Source2, "bit mask");
  TIntermObj *mask = IsConstantOperand(s2) ? s2 : s1;
  TIntermObj *t = mask == s2 ? s1 : s2;
  const int n = IsConstantOperand(mask) ? ExponentOf(uint64_t(mask->Value)) : -1;
  if (n < 0) throw ECodeGenError("a bit test of " + t->SourceName + " has no single-bit mask");
  const bool jumpWhenSet = I.Operator == opAnd;
  const int bytes = std::clamp(t->Size, 1, 4);
  int byte = n / 8, bit = n % 8;
  if (byte >= bytes && !IsConstantOperand(t)) {
    // Above the operand: its sign bit when it is signed, else a 0 bit.
    if (!G.IsSignedOperand(t)) {
      if (!jumpWhenSet) G.EmitInstruction1(G.Ops.GOTO, I.Target);
      return;
    }
    byte = bytes - 1, bit = 7;
  }
  G.EmitInstruction2(jumpWhenSet ? G.Ops.BTFSC : G.Ops.BTFSS, G.ByteText(t, byte), IntToText(bit));
  G.EmitInstruction1(G.Ops.GOTO, I.Target);
}

bool ExtractBitPeephole(TNewVirtualMachine &G, TinstMIR &I) {
  const TMirList *list = G.MirList;
  const int at = G.InstructionIndex;
  if (!list || &I != G.CurrentInstruction || at < 0 || at + 2 >= list->Count()) return false;
  TinstMIR *I1 = list->Items(at + 1), *I2 = list->Items(at + 2);
  TIntermObj *x = I.Source1, *mask = I.Source2, *t = I.Dest;
  if (!x || !mask || !t || mask->OperandClass != ocLiteral || mask->Target) return false;
  const int n = ExponentOf(uint64_t(mask->Value));
  if (n < 1 || n > 7 || t->Size != 1) return false;
  TIntermObj *c = I1->Dest;
  if (I1->Kind != mirOperation || I1->Operator != opAssign || !c || c->TypeAttr[2] != mqVolatile || !I1->Source1 ||
      I1->Source1->OperandClass != ocLiteral || I1->Source1->Value != n)
    return false;
  if (I2->Kind != mirOperation || I2->Operator != opShr || !SameOperand(I2->Dest, t) || !SameOperand(I2->Source1, t) ||
      !SameOperand(I2->Source2, c))
    return false;
  const std::string bit = IntToText(n);
  if (!G.Ops.Pic18 || SameText(x->LinkName, t->LinkName)) {
    G.EmitInstruction1(G.Ops.MOVLW, "0");
    G.EmitInstruction2(G.Ops.BTFSC, G.ByteText(x, 0), bit);
    G.EmitInstruction1(G.Ops.MOVLW, "1");
    G.EmitInstruction1(G.Ops.MOVWF, G.ByteText(t, 0));
  } else {
    G.EmitInstruction1(G.Ops.CLRF, G.ByteText(t, 0));
    G.EmitInstruction2(G.Ops.BTFSC, G.ByteText(x, 0), bit);
    G.EmitInstruction2(G.Ops.INCF, G.ByteText(t, 0), "1");
  }
  I1->Kind = mirDeadJump;
  I2->Kind = mirDeadJump;
  return true;
}

// ---------------------------------------------------------------- typed handlers

void TNewVirtualMachine::AndByte(TinstMIR &I) {
  if (!ExtractBitPeephole(*this, I)) BitwiseWorker(*this, I, 1, Ops.ANDWF);
}
void TNewVirtualMachine::AndWord(TinstMIR &I) { BitwiseWorker(*this, I, 2, Ops.ANDWF); }
void TNewVirtualMachine::AndDword(TinstMIR &I) { BitwiseWorker(*this, I, 4, Ops.ANDWF); }
void TNewVirtualMachine::AndShort(TinstMIR &I) { BitwiseWorker(*this, I, 1, Ops.ANDWF); }
void TNewVirtualMachine::AndInteger(TinstMIR &I) { BitwiseWorker(*this, I, 2, Ops.ANDWF); }
void TNewVirtualMachine::AndLongint(TinstMIR &I) { BitwiseWorker(*this, I, 4, Ops.ANDWF); }
void TNewVirtualMachine::OrByte(TinstMIR &I) { BitwiseWorker(*this, I, 1, Ops.IORWF); }
void TNewVirtualMachine::OrWord(TinstMIR &I) { BitwiseWorker(*this, I, 2, Ops.IORWF); }
void TNewVirtualMachine::OrDword(TinstMIR &I) { BitwiseWorker(*this, I, 4, Ops.IORWF); }
void TNewVirtualMachine::OrShort(TinstMIR &I) { BitwiseWorker(*this, I, 1, Ops.IORWF); }
void TNewVirtualMachine::OrInteger(TinstMIR &I) { BitwiseWorker(*this, I, 2, Ops.IORWF); }
void TNewVirtualMachine::OrLongint(TinstMIR &I) { BitwiseWorker(*this, I, 4, Ops.IORWF); }
void TNewVirtualMachine::XorByte(TinstMIR &I) { BitwiseWorker(*this, I, 1, Ops.XORWF); }
void TNewVirtualMachine::XorWord(TinstMIR &I) { BitwiseWorker(*this, I, 2, Ops.XORWF); }
void TNewVirtualMachine::XorDword(TinstMIR &I) { BitwiseWorker(*this, I, 4, Ops.XORWF); }
void TNewVirtualMachine::XorShort(TinstMIR &I) { BitwiseWorker(*this, I, 1, Ops.XORWF); }
void TNewVirtualMachine::XorInteger(TinstMIR &I) { BitwiseWorker(*this, I, 2, Ops.XORWF); }
void TNewVirtualMachine::XorLongint(TinstMIR &I) { BitwiseWorker(*this, I, 4, Ops.XORWF); }

void TNewVirtualMachine::ComplementByte(TinstMIR &I) { ComplementWorker(*this, I, 1); }
void TNewVirtualMachine::ComplementWord(TinstMIR &I) { ComplementWorker(*this, I, 2); }
void TNewVirtualMachine::ComplementDword(TinstMIR &I) { ComplementWorker(*this, I, 4); }

void TNewVirtualMachine::SetBit(TinstMIR &I) { SetBitHandler(*this, I); }
