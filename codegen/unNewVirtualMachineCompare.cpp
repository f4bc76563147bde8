// Comparison, not and condition-test handlers, the conditions computed into
// W alone, and the conditional jump of both families, on the workers and
// result steps of unCompareWorkers. What differs between the families is
// data: the width of operation type 8 (3 bytes on PIC16, 5 on PIC18), how
// the real inequality loads its operands, and whether Z can be reused after
// an exclusive or.
#include "unCompareWorkers.h"
#include "unNewVirtualMachineBitwise.h"
#include "unNewVirtualMachine.h"

#include "platform/StrUtils.h"

TScratchProvider TNewVirtualMachine::Scratch() {
  return [this] {
    auto &cache = FCompareScratch;
    if (cache.Cell.empty() || cache.List != MirList || cache.Routine != CurrentRoutine ||
        cache.RoutineName != CurrentRoutineName) {
      cache.Cell = FreeScratchByte("a comparison that writes one of its operands")->LinkName;
      cache.List = MirList;
      cache.Routine = CurrentRoutine;
      cache.RoutineName = CurrentRoutineName;
    }
    OwnedObjects.push_back(std::make_unique<TIntermObj>());
    TIntermObj *cell = OwnedObjects.back().get();
    cell->LinkName = cell->SourceName = cache.Cell;
    cell->Size = 1;
    cell->DataType = idtByte;
    cell->TypeAttr = DataTypeAttrsOf(idtByte);
    cell->StorageClass = scTemporary;
    return cell;
  };
}

void TNewVirtualMachine::GreaterByte(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 0, Scratch()); }
void TNewVirtualMachine::GreaterWord(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 1, Scratch()); }
void TNewVirtualMachine::GreaterDword(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 2, Scratch()); }
void TNewVirtualMachine::GreaterShort(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 3, Scratch()); }
void TNewVirtualMachine::GreaterInteger(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 4, Scratch()); }
void TNewVirtualMachine::GreaterLongint(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 5, Scratch()); }
void TNewVirtualMachine::GreaterReal(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 7, Scratch()); }
void TNewVirtualMachine::GreaterEqualByte(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 0, Scratch()); }
void TNewVirtualMachine::GreaterEqualWord(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 1, Scratch()); }
void TNewVirtualMachine::GreaterEqualDword(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 2, Scratch()); }
void TNewVirtualMachine::GreaterEqualShort(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 3, Scratch()); }
void TNewVirtualMachine::GreaterEqualInteger(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 4, Scratch()); }
void TNewVirtualMachine::GreaterEqualLongint(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 5, Scratch()); }
void TNewVirtualMachine::GreaterEqualReal(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 7, Scratch()); }
void TNewVirtualMachine::LessByte(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 0, Scratch()); }
void TNewVirtualMachine::LessWord(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 1, Scratch()); }
void TNewVirtualMachine::LessDword(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 2, Scratch()); }
void TNewVirtualMachine::LessShort(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 3, Scratch()); }
void TNewVirtualMachine::LessInteger(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 4, Scratch()); }
void TNewVirtualMachine::LessLongint(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 5, Scratch()); }
void TNewVirtualMachine::LessReal(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 7, Scratch()); }
void TNewVirtualMachine::LessEqualByte(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 0, Scratch()); }
void TNewVirtualMachine::LessEqualWord(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 1, Scratch()); }
void TNewVirtualMachine::LessEqualDword(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 2, Scratch()); }
void TNewVirtualMachine::LessEqualShort(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 3, Scratch()); }
void TNewVirtualMachine::LessEqualInteger(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 4, Scratch()); }
void TNewVirtualMachine::LessEqualLongint(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 5, Scratch()); }
void TNewVirtualMachine::LessEqualReal(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 7, Scratch()); }
void TNewVirtualMachine::EqualByte(TinstMIR &I) { EqualityHandler(*this, I, true, 1, Scratch()); }
void TNewVirtualMachine::EqualWord(TinstMIR &I) { EqualityHandler(*this, I, true, 2, Scratch()); }
void TNewVirtualMachine::EqualDword(TinstMIR &I) { EqualityHandler(*this, I, true, 4, Scratch()); }
void TNewVirtualMachine::EqualThreeByte(TinstMIR &I) { EqualityHandler(*this, I, true, Ops.Pic18 ? 5 : 3, Scratch()); }
void TNewVirtualMachine::EqualReal(TinstMIR &I) { RealEqualityHandler(*this, I, true, false); }
void TNewVirtualMachine::NotEqualByte(TinstMIR &I) { EqualityHandler(*this, I, false, 1, Scratch()); }
void TNewVirtualMachine::NotEqualWord(TinstMIR &I) { EqualityHandler(*this, I, false, 2, Scratch()); }
void TNewVirtualMachine::NotEqualDword(TinstMIR &I) { EqualityHandler(*this, I, false, 4, Scratch()); }
void TNewVirtualMachine::NotEqualThreeByte(TinstMIR &I) { EqualityHandler(*this, I, false, Ops.Pic18 ? 5 : 3, Scratch()); }
void TNewVirtualMachine::NotEqualReal(TinstMIR &I) { RealEqualityHandler(*this, I, false, Ops.Pic18); }
void TNewVirtualMachine::NotByte(TinstMIR &I) { NotHandler(*this, I, 1); }
void TNewVirtualMachine::CheckByte(TinstMIR &I) { ZeroTestWorker(*this, I, 1); }
void TNewVirtualMachine::NotWord(TinstMIR &I) { NotHandler(*this, I, 2); }
void TNewVirtualMachine::CheckWord(TinstMIR &I) { ZeroTestWorker(*this, I, 2); }
void TNewVirtualMachine::NotDword(TinstMIR &I) { NotHandler(*this, I, 4); }
void TNewVirtualMachine::CheckDword(TinstMIR &I) { ZeroTestWorker(*this, I, 4); }

namespace {

bool KeptInW(const TinstMIR &I) {
  const uint8_t op = I.Operator;
  return (op == opAdd || op == opSub || op == opOr || op == opXor || op == opComplement) && I.OperationType >= 0 &&
         I.OperationType <= 5;
}

}  // namespace

// Byte 0 of an integer +, -, or, xor or complement depends on byte 0 of the
// sources alone, so the width of the operation does not matter. Every last
// instruction (ADDWF/ADDLW, SUBWF/SUBLW, IORWF/IORLW, XORWF/XORLW, COMF)
// sets Z on both families.
bool TNewVirtualMachine::ConditionIntoW(TinstMIR &I) {
  if (!I.Dest || I.Dest->Size != 0 || !KeptInW(I)) return false;
  TIntermObj *a = &RequireOperand(I.Source1, "a condition", "first source");
  if (I.Operator == opComplement) {
    if (IsConstantOperand(a)) {
      LoadW(a, 0);
      EmitInstruction1(Ops.XORLW, "255");
    } else {
      // PIC16 writes the destination select as W (a device constant), PIC18 as 0.
      EmitInstruction2(OpcodeNumber("COMF"), ByteText(a, 0), Ops.Pic18 ? "0" : "W");
    }
    return true;
  }
  int32_t op;
  switch (I.Operator) {
    case opAdd: op = Ops.ADDWF; break;
    case opSub: op = Ops.SUBWF; break;
    case opOr: op = Ops.IORWF; break;
    case opXor: op = Ops.XORWF; break;
    default: return false;
  }
  TIntermObj *b = &RequireOperand(I.Source2, "a condition", "second source");
  // a - W for the subtraction (SUBLW k is k - W as well).
  LoadW(b, 0);
  EmitLiteralOrFile(op, ByteText(a, 0), "0", IsConstantOperand(a));
  return true;
}

namespace {

// The operation Prev leaves Z reflecting its one-byte destination t.
bool LeavesZeroFor(const TinstMIR *Prev, const TIntermObj *t, TNewVirtualMachine &G) {
  if (!Prev || Prev->Kind != mirOperation || !Prev->Dest || Prev->Dest->Size > 1 ||
      Prev->Dest->LinkName != t->LinkName)
    return false;
  const uint8_t op = Prev->Operator;
  // A destination of size 0 holds nothing: the operation left its value in
  // W and Z (ConditionIntoW), whatever its operands.
  if (Prev->Dest->Size == 0) return KeptInW(*Prev);
  // An in-place single-byte bitwise operation with a constant may be a
  // single bit instruction, which leaves Z alone.
  if ((op == opAnd || op == opOr || (op == opXor && G.Ops.Pic18)) && Prev->Source1 && Prev->Source2 && IsConstantOperand(Prev->Source2) &&
      Prev->Dest->Size == 1 && Prev->Source1->Size == 1 &&
      SameText(G.ByteText(Prev->Dest, 0), G.ByteText(Prev->Source1, 0)))
    return false;
  // x - x clears the destination without a flag-setting instruction; x + 0
  // and x - 0 in place emit nothing; operation type 8 emits nothing.
  if (op == opSub && Prev->Source1 && Prev->Source2 && Prev->Source1->LinkName == Prev->Source2->LinkName)
    return false;
  if ((op == opAdd || op == opSub) && (Prev->OperationType < 0 || Prev->OperationType > 5 ||
                                       G.IsConstantZero(Prev->Source1) || G.IsConstantZero(Prev->Source2)))
    return false;
  return op == opAdd || op == opSub || op == opAnd || op == opOr || op == opXor || op == opComplement;
}

}  // namespace

void TNewVirtualMachine::ConditionalJump(TinstMIR &I) {
  const uint8_t op = I.Operator;
  struct TClear {
    uint8_t &Flag;
    ~TClear() { Flag = 0; }
  } clear{ZeroFlagValid};
  if (op == opAnd || op == opXor) {
    JumpOnBitMask(*this, I);
    return;
  }
  if (op <= opXor) {
    RunEntry(op, I);
    return;
  }
  if (!I.Source1) throw ECodeGenError("a conditional jump lacks its tested operand");
  if (I.Source1->TypeAttr[0] == 14) {
    JumpOnBitVariable(*this, I);
    return;
  }
  if (op != opNot && op != opAssign)
    throw ECodeGenError("no conditional jump on operator " + std::to_string(op));
  if (!ZeroFlagValid && I.Source1->Size <= 1 && MirList &&
      LeavesZeroFor(MirList->At(InstructionIndex - 1), I.Source1, *this))
    ZeroFlagValid = 1;
  if (!ZeroFlagValid && I.Source1->Size == 0 && I.Source1->OperandClass == ocVariable)
    throw ECodeGenError("the condition " + I.Source1->SourceName +
                        " was not computed right before its jump and has no byte to test");
  if (!ZeroFlagValid) RunEntry(opCheck, I);
  if (op == opNot) {
    EmitInstruction2(Ops.BTFSC, "STATUS", "Z");
    EmitInstruction1(Ops.GOTO, I.Target);
  } else if (op == opAssign) {
    EmitInstruction2(Ops.BTFSS, "STATUS", "Z");
    EmitInstruction1(Ops.GOTO, I.Target);
  } else {
    throw ECodeGenError("no conditional jump on operator " + std::to_string(op));
  }
}
