// Shift handlers shared by both families, the 1-byte assignment handler and
// ShiftCountFolding. A shift by a variable count is a counted loop over the
// destination (the dispatch has copied the value there); a shift by a
// constant is a copy, a clear, a sign fill, whole-byte moves or a short run
// of one-bit steps. The families supply the one-bit bodies, the byte width
// of the whole-byte moves and the loop's zero test.
//
// A count is its low byte, constant or not: the loop counts down one byte,
// so 256 shifts by 0 and -1 by 255. The counts that ShiftCountFolding puts
// into a shift are exactly those that ConstantShiftPlan expands without a
// loop; a constant that reaches a shift any other way and has no short form
// is shifted by the loop.
#include "unNewVirtualMachine.h"

#include "platform/NumberText.h"

// ---------------------------------------------------------------- shift kinds and plans

int64_t TNewVirtualMachine::ShiftCountByte(int64_t Count) { return uint8_t(uint64_t(Count)); }

bool TNewVirtualMachine::ShiftKindOf(const TinstMIR &Shift, TShiftKind &Kind) {
  int32_t t = Shift.OperationType;
  if (Shift.Operator == opShl) {
    if (t >= 3 && t <= 5) t -= 3;
    if (t < 0 || t > 2) return false;
    Kind = TShiftKind(int(TShiftKind::LeftByte) + t);
    return true;
  }
  if (Shift.Operator == opShr) {
    if (t < 0 || t > 5) return false;
    Kind = TShiftKind(int(TShiftKind::RightByte) + t);
    return true;
  }
  return false;
}

TShiftPlan TNewVirtualMachine::ConstantShiftPlan(TShiftKind Kind, int64_t Count, int32_t sSize, int32_t dSize) {
  using P = TShiftPlan;
  const int64_t c = ShiftCountByte(Count);
  if (c == 0) return P::Copy;
  const bool wholeBytes3 = c == 8 || c == 16 || c == 24;
  switch (Kind) {
    case TShiftKind::LeftByte:
      if ((c > 7 && dSize == 1) || (c > 15 && dSize > 1)) return P::Zero;
      return c <= 4 ? P::Unrolled : P::Loop;
    case TShiftKind::LeftWord:
      if (c >= 16) return P::Zero;
      if (c == 8) return P::Bytes;
      return c <= 4 ? P::Unrolled : P::Loop;
    case TShiftKind::LeftDword:
      if (c >= 32) return P::Zero;
      if (wholeBytes3) return P::Bytes;
      return c <= 2 ? P::Unrolled : P::Loop;
    case TShiftKind::RightByte:
      if (c > 7) return P::Zero;
      return c <= 4 ? P::Unrolled : P::Loop;
    case TShiftKind::RightWord:
      if (c >= 16) return P::Zero;
      if (c == 8) return P::Bytes;
      return c <= 4 ? P::Unrolled : P::Loop;
    case TShiftKind::RightDword:
      if (c >= 32) return P::Zero;
      if (wholeBytes3) return P::Bytes;
      return c <= 2 ? P::Unrolled : P::Loop;
    case TShiftKind::RightShort:
      if (c > 7) return P::SignFill;
      return c <= 2 ? P::Unrolled : P::Loop;
    case TShiftKind::RightInteger:
      if (c > 15 || (sSize == 1 && c > 7)) return P::SignFill;
      if (c == 8) return P::Bytes;
      return c <= 2 ? P::Unrolled : P::Loop;
    case TShiftKind::RightLongint:
      if (c >= 32) return P::SignFill;
      if (wholeBytes3) return P::Bytes;
      return c <= 2 ? P::Unrolled : P::Loop;
  }
  return P::Loop;
}

bool TNewVirtualMachine::ShiftCountFoldable(const TinstMIR &Shift, int64_t Count) {
  TShiftKind kind;
  if (!ShiftKindOf(Shift, kind) || !Shift.Source1 || !Shift.Dest) return false;
  const int32_t w = Shift.Source1->Size, dt = Shift.Source1->DataType, dSize = Shift.Dest->Size;
  const int64_t c = ShiftCountByte(Count);
  bool rule;
  if (w == 1)
    rule = (dt == idtByte ? c <= 4 : c <= 2) || (c >= 8 && dSize == 1) || (c >= 16 && dSize >= 2);
  else if (w == 2)
    rule = (dt == idtWord ? c <= 4 : c <= 2) || c == 8 || c >= 16;
  else
    rule = c == 0 || c == 1 || c == 2 || c == 8 || c == 16 || c == 24 || c >= 32;
  return rule && ConstantShiftPlan(kind, Count, w, dSize) != TShiftPlan::Loop;
}

// ---------------------------------------------------------------- typed handlers

void TNewVirtualMachine::ShiftLeftByte(TinstMIR &I) { ShiftHandler(TShiftKind::LeftByte, I); }
void TNewVirtualMachine::ShiftLeftWord(TinstMIR &I) { ShiftHandler(TShiftKind::LeftWord, I); }
void TNewVirtualMachine::ShiftLeftDword(TinstMIR &I) { ShiftHandler(TShiftKind::LeftDword, I); }
void TNewVirtualMachine::ShiftRightByte(TinstMIR &I) { ShiftHandler(TShiftKind::RightByte, I); }
void TNewVirtualMachine::ShiftRightWord(TinstMIR &I) { ShiftHandler(TShiftKind::RightWord, I); }
void TNewVirtualMachine::ShiftRightDword(TinstMIR &I) { ShiftHandler(TShiftKind::RightDword, I); }
void TNewVirtualMachine::ShiftRightShort(TinstMIR &I) { ShiftHandler(TShiftKind::RightShort, I); }
void TNewVirtualMachine::ShiftRightInteger(TinstMIR &I) { ShiftHandler(TShiftKind::RightInteger, I); }
void TNewVirtualMachine::ShiftRightLongint(TinstMIR &I) { ShiftHandler(TShiftKind::RightLongint, I); }

namespace {

bool IsLeft(TShiftKind k) { return k <= TShiftKind::LeftDword; }
bool IsArithmetic(TShiftKind k) { return k >= TShiftKind::RightShort; }

}  // namespace

void TNewVirtualMachine::ShiftHandler(TShiftKind Kind, TinstMIR &I) {
  if (!I.Dest || !I.Source1 || !I.Source2) throw ECodeGenError("a shift lacks an operand");
  TIntermObj *d = I.Dest, *s = I.Source1, *n = I.Source2;
  if (!IsConstantOperand(n)) {
    ShiftLoop(Kind, I, n, false);
    return;
  }
  const int64_t c = ShiftCountByte(n->Value);
  switch (ConstantShiftPlan(Kind, c, s->Size, d->Size)) {
    case TShiftPlan::Copy: CopyAndDrop(I, s); break;
    case TShiftPlan::Zero: CopyAndDrop(I, ZeroLiteral); break;
    case TShiftPlan::SignFill: SignFillDestination(I); break;
    case TShiftPlan::Bytes:
      if (IsLeft(Kind))
        ShiftLeftBytes(I, ShiftByteWidth(Kind), int(c / 8));
      else
        ShiftRightBytes(I, ShiftByteWidth(Kind), int(c / 8), IsArithmetic(Kind));
      break;
    case TShiftPlan::Unrolled:
      // The copy must neither fold a count into nor drop the next instruction.
      if (Kind != TShiftKind::RightByte) NextInstruction = nullptr;
      if (Kind == TShiftKind::LeftByte || Kind == TShiftKind::LeftWord)
        ShiftCopy(I);
      else
        AssignThroughDispatch(d, s);
      for (int64_t k = 0; k < c; ++k) EmitShiftBody(Kind, d);
      break;
    case TShiftPlan::Loop:
      NextInstruction = nullptr;
      if (IsLeft(Kind))
        ShiftCopy(I);
      else
        AssignThroughDispatch(d, s);
      ShiftLoop(Kind, I, n, true);
      break;
  }
}

void TNewVirtualMachine::ShiftLoop(TShiftKind Kind, TinstMIR &I, TIntermObj *Count, bool CountIsConstant) {
  const std::string top = NewLabel(), exit = NewLabel();
  // The count lands in W with Z set when it is 0; ADDLW 255 counts down and
  // sets Z again, GOTO keeps the flags, so the body may change Z.
  if (CountIsConstant) {
    EmitInstruction1(Ops.MOVLW, IntToText(uint8_t(uint64_t(Count->Value))));
    EmitInstruction1(Ops.IORLW, "0");
  } else {
    EmitInstruction2(Ops.MOVF, ByteText(Count, 0), "0");
  }
  EmitLabel(top);
  EmitJumpIfZero(exit);
  EmitShiftBody(Kind, I.Dest);
  EmitInstruction1(Ops.ADDLW, "255");
  EmitInstruction1(Ops.GOTO, top);
  EmitLabel(exit);
}

void TNewVirtualMachine::EmitShiftBody(TShiftKind Kind, TIntermObj *d) {
  const TShiftBody body = ShiftBodyOf(Kind);
  const int32_t rotate = IsLeft(Kind) ? Ops.RLF : Ops.RRF;
  for (int i = 0; i < body.Count; ++i) {
    const TShiftStep &step = body.Steps[i];
    if (step.Optional && d->Size <= step.Byte) continue;
    const std::string text = ByteText(d, step.Byte);
    const std::string bit = IntToText(step.Bit);
    switch (step.Op) {
      case TShiftStep::Rotate: EmitInstruction2(rotate, text, "1"); break;
      case TShiftStep::ClearBit: EmitInstruction2(Ops.BCF, text, bit); break;
      case TShiftStep::SkipIfClear: EmitInstruction2(Ops.BTFSC, text, bit); break;
      case TShiftStep::SetBit: EmitInstruction2(Ops.BSF, text, bit); break;
    }
  }
}

// ---------------------------------------------------------------- shared steps

void TNewVirtualMachine::ShiftCopy(TinstMIR &I) {
  TIntermObj *d = I.Dest, *s = I.Source1;
  const int32_t saved = d->DataType;
  if (d->Size == 4 && I.OperationType != idtDword && I.OperationType != idtLongint) {
    int32_t t = s->DataType;
    d->DataType = t == idtByte ? idtWord : t == idtShort ? idtInteger : t;
  }
  try {
    AssignThroughDispatch(d, s);
  } catch (...) {
    d->DataType = saved;
    throw;
  }
  d->DataType = saved;
}

// The next instruction copies d onto itself: nothing to do, unless it
// widens d (a narrow result and its wider copy share one place), which
// writes the bytes above the ones the shift wrote.
void TNewVirtualMachine::DropFollowingSelfAssignment(TIntermObj *d) {
  TinstMIR *next = NextInstruction;
  if (next && next->Kind == mirOperation && next->Operator == opAssign && next->Dest && next->Source1 &&
      next->Dest->LinkName == d->LinkName && next->Source1->LinkName == d->LinkName &&
      next->Dest->Size <= d->Size && next->Dest->Size <= next->Source1->Size &&
      (!next->TypeOverride1 || next->Dest->Size <= next->TypeOverride1->Size))
    next->Kind = mirDeadJump;
}

void TNewVirtualMachine::CopyAndDrop(TinstMIR &I, TIntermObj *Source) {
  TIntermObj *d = I.Dest;
  AssignThroughDispatch(d, Source);
  DropFollowingSelfAssignment(d);
}

void TNewVirtualMachine::SignFillDestination(TinstMIR &I) {
  TIntermObj *d = I.Dest;
  ExtensionByte(I.Source1);
  for (int k = 0; k < d->Size; ++k) EmitInstruction1(Ops.MOVWF, ByteText(d, k));
  DropFollowingSelfAssignment(d);
}

void TNewVirtualMachine::LoadSourceByte(TIntermObj *s, int k) {
  // Bytes beyond a narrower variable are its extension, never its neighbour.
  if (k < s->Size || (IsConstantOperand(s) && k < 4))
    LoadW(s, k);
  else
    ExtensionByte(s);
}

int TNewVirtualMachine::ShiftByteWidth(TShiftKind Kind) {
  switch (Kind) {
    case TShiftKind::LeftWord:
    case TShiftKind::RightWord:
    case TShiftKind::RightInteger: return 2;
    default: return 4;
  }
}

// Byte k of d takes byte k + m of the value while k + m < a; the bytes above
// are vacated (cleared, or the sign for the arithmetic shifts). With a the
// operation's width this covers every byte of d whatever its size.
void TNewVirtualMachine::ShiftRightBytes(TinstMIR &I, int a, int m, bool Arithmetic) {
  TIntermObj *d = I.Dest, *s = I.Source1;
  int k = 0;
  for (; k < d->Size && k + m < a; ++k) {
    LoadSourceByte(s, k + m);
    EmitInstruction1(Ops.MOVWF, ByteText(d, k));
  }
  if (k >= d->Size) return;
  if (Arithmetic) ExtensionByte(s);
  for (; k < d->Size; ++k) EmitInstruction1(Arithmetic ? Ops.MOVWF : Ops.CLRF, ByteText(d, k));
}

void TNewVirtualMachine::ShiftLeftBytes(TinstMIR &I, int a, int m) {
  TIntermObj *d = I.Dest, *s = I.Source1;
  for (int k = a - 1; k >= 0; --k)
    if (k + m < d->Size) {
      LoadSourceByte(s, k);
      EmitInstruction1(Ops.MOVWF, ByteText(d, k + m));
    }
  for (int k = 0; k < m && k < d->Size; ++k) EmitInstruction1(Ops.CLRF, ByteText(d, k));
  for (int k = a + m; k < d->Size; ++k) EmitInstruction1(Ops.CLRF, ByteText(d, k));
}

// ---------------------------------------------------------------- counts in the destination

namespace {

// True when byte 0 of n lies inside d (same base name, offset within d).
bool CountInside(const TIntermObj &n, const TIntermObj &d) {
  if (n.Index || d.Index) return false;
  std::string nb, db;
  int32_t no, dof;
  SplitOffsetName(n.LinkName, nb, no);
  SplitOffsetName(d.LinkName, db, dof);
  return nb == db && no >= dof && no < dof + std::max(d.Size, 1);
}

}  // namespace

int TNewVirtualMachine::ScratchAreaBytes() const { return 16; }

TIntermObj *TNewVirtualMachine::FreeScratchByte(const char *Purpose) {
  uint32_t mask = CurrentRoutine ? uint32_t(CurrentRoutine->RoutineId) : 0;
  for (int i = 0; i < ScratchAreaBytes(); ++i) {
    if (mask & (1u << i)) continue;
    if (CurrentRoutine) CurrentRoutine->RoutineId = int32_t(mask | (1u << i));
    OwnedObjects.push_back(std::make_unique<TIntermObj>());
    TIntermObj *cell = OwnedObjects.back().get();
    cell->LinkName = cell->SourceName = "STACK_" + IntToText(i);
    cell->Size = 1;
    cell->DataType = idtByte;
    cell->TypeAttr = DataTypeAttrsOf(idtByte);
    cell->StorageClass = scTemporary;
    return cell;
  }
  throw ECodeGenError(std::string("no free scratch byte for ") + Purpose);
}

void TNewVirtualMachine::ProtectShiftCount(TinstMIR &I) {
  TIntermObj *n = I.Source2, *d = I.Dest, *s = I.Source1;
  if (!n || !d || !s || IsConstantOperand(n) || !CountInside(*n, *d) || s->LinkName == d->LinkName) return;
  TIntermObj *cell = FreeScratchByte("a shift count held in its own destination");
  LoadW(n, 0);
  EmitInstruction1(Ops.MOVWF, cell->LinkName);
  I.Source2 = cell;
}

// ---------------------------------------------------------------- 1-byte assignment

void TNewVirtualMachine::AssignByte(TinstMIR &I) {
  if (!I.Dest || !I.Source1) throw ECodeGenError("an assignment lacks an operand");
  TIntermObj *d = I.Dest, *s = I.Source1;
  if (FoldShiftCount(I)) return;
  if (IsConstantZero(s)) {
    for (int k = 0; k < d->Size; ++k) EmitInstruction2(Ops.CLRF, ByteText(d, k), "1");
    return;
  }
  if (d->LinkName == s->LinkName) return;
  LoadW(s, 0);
  EmitInstruction1(Ops.MOVWF, ByteText(d, 0));
}
