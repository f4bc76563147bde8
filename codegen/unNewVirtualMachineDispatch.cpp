// Operator dispatch: the first-level handlers of the handler table, which
// pick the typed handler by the instruction's OperationType or by an
// operand's data type; the assignment dispatch with its indexed set-up; and
// the typed handlers of later operations, which report themselves as not
// available until a back end provides them.
#include "unNewVirtualMachine.h"

#include "codegen/unRuntimeRoutines.h"
#include "platform/NumberText.h"

namespace {

const char *const OperatorNames[] = {
    "add", "subtract", "multiply", "divide", "modulo", "equal", "not equal", "greater", "less",
    "greater or equal", "less or equal", "shift right", "shift left", "and", "or", "exclusive or", "not",
    "complement", "address of", "dereference", "type cast", "check", "read", "assignment", "negate", "set bit",
};

const char *OperatorName(uint8_t op) { return op < std::size(OperatorNames) ? OperatorNames[op] : "?"; }

}  // namespace

namespace {

// The second-level entry First + Index when Index lies in [0, Count).
bool SelectEntry(TNewVirtualMachine &vm, TinstMIR &I, int First, int Count, int64_t Index, const char *what) {
  if (Index < 0 || Index >= Count) {
    vm.ReportError(std::string(OperatorName(I.Operator)) + ": no handler for " + what + " " + IntToText(Index));
    return false;
  }
  vm.RunEntry(First + int(Index), I);
  return true;
}

bool ByType(TNewVirtualMachine &vm, TinstMIR &I, int First, int Count) {
  return SelectEntry(vm, I, First, Count, I.OperationType, "operation type");
}

TIntermObj &Need(TIntermObj *x, const char *what) { return RequireOperand(x, "an operation", what); }

}  // namespace

// ---------------------------------------------------------------- first level

// A destination of size 0 (a condition that only the next jump tests) has
// no typed handler: ConditionIntoW leaves the value in W and Z.
void TNewVirtualMachine::OperatorAdd(TinstMIR &I) {
  if (ConditionIntoW(I)) return;
  WidenSourceInDestination(I);
  ByType(*this, I, 30, 9);
}
void TNewVirtualMachine::OperatorSubtract(TinstMIR &I) {
  if (ConditionIntoW(I)) return;
  WidenSourceInDestination(I);
  ByType(*this, I, 39, 9);
}

void TNewVirtualMachine::WidenSourceInDestination(TinstMIR &I) {
  TIntermObj *d = I.Dest;
  if (!d || d->Size < 2 || I.OperationType < idtByte || I.OperationType > idtLongint) return;
  auto narrowInDestination = [d](const TIntermObj *x) {
    return x && x != d && SameOperand(x, d) && !IsConstantOperand(x) && x->Size < d->Size;
  };
  TIntermObj *narrow = narrowInDestination(I.Source1) ? I.Source1 : narrowInDestination(I.Source2) ? I.Source2 : nullptr;
  if (!narrow) return;
  // Both sources in the destination with different widths read different
  // values from the same bytes: left to the handler as it stands.
  for (TIntermObj *x : {I.Source1, I.Source2})
    if (SameOperand(x, d) && x != d && x->Size != narrow->Size) return;
  AssignThroughEntry(d->Size > 2 ? heAssignDword : heAssignWord, d, narrow);
  if (SameOperand(I.Source1, d)) I.Source1 = d;
  if (SameOperand(I.Source2, d)) I.Source2 = d;
  if (I.OperationType == idtByte || I.OperationType == idtShort) I.OperationType = d->Size > 2 ? idtDword : idtWord;
}
void TNewVirtualMachine::OperatorMultiply(TinstMIR &I) { ByType(*this, I, 48, 8); }
void TNewVirtualMachine::OperatorDivide(TinstMIR &I) { ByType(*this, I, 56, 8); }
void TNewVirtualMachine::OperatorModulo(TinstMIR &I) { ByType(*this, I, 64, 6); }
void TNewVirtualMachine::OperatorEqual(TinstMIR &I) { ByType(*this, I, 134, 9); }
void TNewVirtualMachine::OperatorNotEqual(TinstMIR &I) { ByType(*this, I, 143, 9); }
void TNewVirtualMachine::OperatorGreater(TinstMIR &I) { ByType(*this, I, 98, 9); }
void TNewVirtualMachine::OperatorLess(TinstMIR &I) { ByType(*this, I, 116, 9); }
void TNewVirtualMachine::OperatorGreaterEqual(TinstMIR &I) { ByType(*this, I, 107, 9); }
void TNewVirtualMachine::OperatorLessEqual(TinstMIR &I) { ByType(*this, I, 125, 9); }
void TNewVirtualMachine::OperatorAnd(TinstMIR &I) { ByType(*this, I, 71, 6); }
void TNewVirtualMachine::OperatorOr(TinstMIR &I) {
  if (!ConditionIntoW(I)) ByType(*this, I, 78, 6);
}
void TNewVirtualMachine::OperatorXor(TinstMIR &I) {
  if (!ConditionIntoW(I)) ByType(*this, I, 85, 6);
}
void TNewVirtualMachine::OperatorComplement(TinstMIR &I) {
  if (!ConditionIntoW(I)) ByType(*this, I, 92, 6);
}
void TNewVirtualMachine::OperatorRead(TinstMIR &) {}
void TNewVirtualMachine::OperatorAddressOf(TinstMIR &I) { AddressOf(I); }
void TNewVirtualMachine::OperatorSetBit(TinstMIR &I) { SetBit(I); }

void TNewVirtualMachine::OperatorNot(TinstMIR &I) {
  SelectEntry(*this, I, 158, 3, Need(I.Source1, "source").DataType % 3, "data type");
}

// The shift operators are also run on multiplications and divisions that
// became shifts, so the selection reads only the OperationType.
void TNewVirtualMachine::OperatorShiftRight(TinstMIR &I) {
  if (I.OperationType < 0 || I.OperationType > 5) {
    ByType(*this, I, 171, 6);
    return;
  }
  Need(I.Dest, "destination");
  Need(I.Source1, "source");
  if (!IsConstantOperand(&Need(I.Source2, "shift count"))) {
    ProtectShiftCount(I);
    AssignThroughDispatch(I.Dest, I.Source1);
  }
  RunEntry(171 + I.OperationType, I);
}

void TNewVirtualMachine::OperatorShiftLeft(TinstMIR &I) {
  const int32_t t = I.OperationType >= 3 && I.OperationType <= 5 ? I.OperationType - 3 : I.OperationType;
  if (t < 0 || t > 2) {
    ByType(*this, I, 168, 3);
    return;
  }
  Need(I.Dest, "destination");
  Need(I.Source1, "source");
  if (!IsConstantOperand(&Need(I.Source2, "shift count"))) {
    ProtectShiftCount(I);
    ShiftCopy(I);
    NextInstruction = nullptr;
  }
  RunEntry(168 + t, I);
}

void TNewVirtualMachine::OperatorDereference(TinstMIR &I) {
  TIntermObj &extra = Need(I.IndirectTarget, "object read through the pointer");
  TIntermObj *pointer = &Need(I.Source1, "pointer");
  extra.SetIndex(pointer);
  if (IsRomPointer(pointer)) {
    IndirectReadRom(I);
    return;
  }
  PrepareIndirectRead(&extra);
  IndirectReadRam(I);
}

void TNewVirtualMachine::PrepareIndirectRead(TIntermObj *) {}

// A cast from real to real keeps the whole part (the front end emits it for
// the div of reals only).
void TNewVirtualMachine::OperatorTypeCast(TinstMIR &I) {
  const TIntermObj &d = Need(I.Dest, "destination");
  const int32_t source = Need(I.Source1, "source").DataType;
  const bool realDest = d.DataType == 6 || d.DataType == idtReal;
  if (realDest && (source == 6 || source == idtReal))
    RunEntry(heWholeReal, I);
  else if (realDest)
    SelectEntry(*this, I, 192, 6, Need(I.Source1, "source").DataType, "source data type");
  else
    SelectEntry(*this, I, 198, 6, d.DataType, "destination data type");
}

void TNewVirtualMachine::OperatorCheck(TinstMIR &I) {
  const TIntermObj &s = Need(I.Source1, "source");
  int32_t index = s.DataType;
  if (index == idtReal) {
    index = 2;
  } else if (index == idtPointer) {
    bool wide = s.Size == 3 || s.Size == 4 || (Ops.Pic18 && s.Size == 5);
    index = s.Size == 1 ? 0 : wide ? 2 : 1;
  }
  if (SelectEntry(*this, I, 186, 6, index, "data type")) ZeroFlagValid = 1;
}

void TNewVirtualMachine::OperatorAssign(TinstMIR &I) {
  TIntermObj &d = Need(I.Dest, "destination");
  Need(I.Source1, "source");
  if (d.DataType == idtArray) {
    RunEntry(heArrayCopy, I);
    return;
  }
  PrepareIndexedAssignment(I);
  int entry;
  if (d.DataType == 6 || d.DataType == idtReal)
    entry = heAssignDword;
  else if (d.DataType == idtPointer || d.DataType < 0)
    entry = d.Size == 1 ? heAssignByte : d.Size == 2 ? heAssignWord : heAssignDword;
  else
    entry = heAssignByte + d.DataType % 3;
  RunEntry(entry, I);
}

void TNewVirtualMachine::AssignForward1(TinstMIR &I) { RunEntry(heAssignDword, I); }
void TNewVirtualMachine::AssignForward2(TinstMIR &I) { RunEntry(heAssignDword, I); }

void TNewVirtualMachine::AssignThroughEntry(int Entry, TIntermObj *d, TIntermObj *s) {
  ScratchInstruction.Kind = mirOperation;
  ScratchInstruction.Operator = opAssign;
  ScratchInstruction.Dest = d;
  ScratchInstruction.Source1 = s;
  ScratchInstruction.Source2 = nullptr;
  ScratchInstruction.TypeOverride1 = ScratchInstruction.TypeOverride2 = nullptr;
  RunEntry(Entry, ScratchInstruction);
}

void TNewVirtualMachine::WidenSubtrahendInPlace(TIntermObj *d, const TIntermObj *s1, TIntermObj *&s2, int Entry) {
  if (!SameOperand(s2, d) || SameOperand(s1, d) || IsConstantOperand(s2) || s2->Size >= d->Size) return;
  AssignThroughEntry(Entry, d, s2);
  s2 = d;
}

// ---------------------------------------------------------------- shift count folding

namespace {

bool IsTemporary(const TIntermObj &x) {
  return x.StorageClass == scTemporary || x.StorageClass == scCallResult || x.LinkName.compare(0, 6, "STACK_") == 0 ||
         (!x.SourceName.empty() && x.SourceName[0] == '?');
}

bool Mentions(const TinstMIR &i, const TIntermObj *x) {
  for (const TIntermObj *o : {i.Dest, i.Source1, i.Source2, i.IndirectTarget, i.TypeOverride1, i.TypeOverride2})
    if (o && (o == x || o->Index == x)) return true;
  return false;
}

}  // namespace

bool TNewVirtualMachine::FoldShiftCount(TinstMIR &I) {
  TinstMIR *next = NextInstruction;
  if (&I != CurrentInstruction || !next || next->Kind != mirOperation || !I.Dest || !I.Source1) return false;
  if (next->Operator != opShl && next->Operator != opShr) return false;
  if (next->Source2 != I.Dest || !IsConstantOperand(I.Source1) || !next->Source1 || !next->Dest) return false;
  if (!ShiftCountFoldable(*next, I.Source1->Value)) return false;
  // Dropping the store is sound only for a temporary that nothing but the
  // shift's count reads: not the shift's value or destination, and no other
  // instruction of the routine.
  if (!IsTemporary(*I.Dest) || next->Source1 == I.Dest || next->Dest == I.Dest ||
      next->Dest->Index == I.Dest || next->Source1->Index == I.Dest)
    return false;
  if (MirList) {
    int first = InstructionIndex, last = InstructionIndex;
    while (first > 0 && MirList->Items(first)->Kind != mirRoutineBegin) --first;
    while (last + 1 < MirList->Count() && MirList->Items(last)->Kind != mirRoutineEnd) ++last;
    for (int k = first; k <= last; ++k) {
      const TinstMIR *other = MirList->Items(k);
      if (other != &I && other != next && Mentions(*other, I.Dest)) return false;
    }
  }
  next->Source2 = I.Source1;
  return true;
}

// ---------------------------------------------------------------- additions and subtractions
// The integer forms are the back ends' own (their base entries only report a
// back end without them); reals are a library call on both families.

#define NOT_AVAILABLE(fn) \
  void TNewVirtualMachine::fn(TinstMIR &) { NotAvailable(#fn); }

NOT_AVAILABLE(AddByte) NOT_AVAILABLE(AddWord) NOT_AVAILABLE(AddDword)
NOT_AVAILABLE(SubtractByte) NOT_AVAILABLE(SubtractWord) NOT_AVAILABLE(SubtractDword)

#undef NOT_AVAILABLE

void TNewVirtualMachine::AddReal(TinstMIR &I) {
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (IsConstantZero(I.Source1)) return LoadStack0(I.Source2, 4);
  if (IsConstantZero(I.Source2)) return LoadStack0(I.Source1, 4);
  LoadOperandPairSwapping(4, I);
  EmitLibraryCall(std::string(RuntimeRoutineName("addfp", Ops.Pic18)));
}

// x - x is 0.0 without a call; subtraction is not commutative, so the
// operands are never exchanged.
void TNewVirtualMachine::SubtractReal(TinstMIR &I) {
  Need(I.Source1, "first source");
  Need(I.Source2, "second source");
  if (IsConstantZero(I.Source2)) return LoadStack0(I.Source1, 4);
  if (SameValue(I.Source1, I.Source2)) {
    SetLiteralValue(&ConstantScratch, 0, 4);
    return LoadStack0(&ConstantScratch, 4);
  }
  LoadOperandPair(4, I);
  EmitLibraryCall(std::string(RuntimeRoutineName("subfp", Ops.Pic18)));
}
