// PIC18 comparison, not and condition-test handlers and the conditional
// jump. The workers and result steps are shared with the other family
// (unCompareWorkers); what differs is the instruction numbering, the
// Boolean store and the rule for reusing Z after a bitwise operation.
#include "unP18CodeGen.h"

#include "platform/StrUtils.h"

// Routes the comparison, not and zero-test handlers to shared workers, passing along the operator
// and a number for the operand type, and writes the conditional jumps. Comparisons that may need a
// temporary byte receive a provider from Scratch, which reserves the cell when the worker asks for
// it and then reuses it within the routine. ConditionalJump depends on the Z flag: it takes over a
// Z that is known to describe the tested operand, or runs a zero test first, and then writes a
// skip and a GOTO.
TScratchProvider TP18CodeGen::Scratch() {
  // The returned function holds this, so it must not be kept beyond the life of the generator.
  return [this] {
    auto &cache = FCompareScratch;
    // A cell is valid for one instruction list and one routine. When either changes, or the
    // routine's name does, a new byte is reserved; until then repeated requests give the same
    // cell, so two values cannot be held in it at once.
    if (cache.Cell.empty() || cache.List != MirList || cache.Routine != CurrentRoutine ||
        cache.RoutineName != CurrentRoutineName) {
      cache.Cell = FreeScratchByte()->LinkName;
      cache.List = MirList;
      cache.Routine = CurrentRoutine;
      cache.RoutineName = CurrentRoutineName;
    }
    // A fresh operand object is made for each request although the cell is the same, and
    // OwnedObjects keeps it alive after the worker returns.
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

// The number tells the worker how to read the operands: 0 to 2 stand for Byte, Word and Dword, 3
// to 5 for Short, Integer and Longint, and 7 for Real. Handler name and number must stay in step,
// since a signed type under an unsigned number would order its negative values wrongly.
void TP18CodeGen::GreaterByte(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 0, Scratch()); }
void TP18CodeGen::GreaterWord(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 1, Scratch()); }
void TP18CodeGen::GreaterDword(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 2, Scratch()); }
void TP18CodeGen::GreaterShort(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 3, Scratch()); }
void TP18CodeGen::GreaterInteger(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 4, Scratch()); }
void TP18CodeGen::GreaterLongint(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 5, Scratch()); }
void TP18CodeGen::GreaterReal(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreater, 7, Scratch()); }
void TP18CodeGen::GreaterEqualByte(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 0, Scratch()); }
void TP18CodeGen::GreaterEqualWord(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 1, Scratch()); }
void TP18CodeGen::GreaterEqualDword(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 2, Scratch()); }
void TP18CodeGen::GreaterEqualShort(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 3, Scratch()); }
void TP18CodeGen::GreaterEqualInteger(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 4, Scratch()); }
void TP18CodeGen::GreaterEqualLongint(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 5, Scratch()); }
void TP18CodeGen::GreaterEqualReal(TinstMIR &I) { OrderedCompareHandler(*this, I, opGreaterEqual, 7, Scratch()); }
void TP18CodeGen::LessByte(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 0, Scratch()); }
void TP18CodeGen::LessWord(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 1, Scratch()); }
void TP18CodeGen::LessDword(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 2, Scratch()); }
void TP18CodeGen::LessShort(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 3, Scratch()); }
void TP18CodeGen::LessInteger(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 4, Scratch()); }
void TP18CodeGen::LessLongint(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 5, Scratch()); }
void TP18CodeGen::LessReal(TinstMIR &I) { OrderedCompareHandler(*this, I, opLess, 7, Scratch()); }
void TP18CodeGen::LessEqualByte(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 0, Scratch()); }
void TP18CodeGen::LessEqualWord(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 1, Scratch()); }
void TP18CodeGen::LessEqualDword(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 2, Scratch()); }
void TP18CodeGen::LessEqualShort(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 3, Scratch()); }
void TP18CodeGen::LessEqualInteger(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 4, Scratch()); }
void TP18CodeGen::LessEqualLongint(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 5, Scratch()); }
void TP18CodeGen::LessEqualReal(TinstMIR &I) { OrderedCompareHandler(*this, I, opLessEqual, 7, Scratch()); }
// The flag selects equal or not equal. The number is 1, 2 or 4 for Byte, Word and Dword but 5 for
// ThreeByte, so it cannot be taken for a byte count throughout.
void TP18CodeGen::EqualByte(TinstMIR &I) { EqualityHandler(*this, I, true, 1, Scratch()); }
void TP18CodeGen::EqualWord(TinstMIR &I) { EqualityHandler(*this, I, true, 2, Scratch()); }
void TP18CodeGen::EqualDword(TinstMIR &I) { EqualityHandler(*this, I, true, 4, Scratch()); }
void TP18CodeGen::EqualThreeByte(TinstMIR &I) { EqualityHandler(*this, I, true, 5, Scratch()); }
// The real comparisons go to a worker of their own that is given no scratch provider.
void TP18CodeGen::EqualReal(TinstMIR &I) { RealEqualityHandler(*this, I, true, false); }
void TP18CodeGen::NotEqualByte(TinstMIR &I) { EqualityHandler(*this, I, false, 1, Scratch()); }
void TP18CodeGen::NotEqualWord(TinstMIR &I) { EqualityHandler(*this, I, false, 2, Scratch()); }
void TP18CodeGen::NotEqualDword(TinstMIR &I) { EqualityHandler(*this, I, false, 4, Scratch()); }
void TP18CodeGen::NotEqualThreeByte(TinstMIR &I) { EqualityHandler(*this, I, false, 5, Scratch()); }
void TP18CodeGen::NotEqualReal(TinstMIR &I) { RealEqualityHandler(*this, I, false, true); }
void TP18CodeGen::NotByte(TinstMIR &I) { NotHandler(*this, I, 1); }
void TP18CodeGen::CheckByte(TinstMIR &I) { ZeroTestWorker(*this, I, 1); }
void TP18CodeGen::NotWord(TinstMIR &I) { NotHandler(*this, I, 2); }
void TP18CodeGen::CheckWord(TinstMIR &I) { ZeroTestWorker(*this, I, 2); }
void TP18CodeGen::NotDword(TinstMIR &I) { NotHandler(*this, I, 4); }
void TP18CodeGen::CheckDword(TinstMIR &I) { ZeroTestWorker(*this, I, 4); }

namespace {

// The operation Prev leaves Z reflecting its one-byte destination t.
bool LeavesZeroFor(const TinstMIR *Prev, const TIntermObj *t, TP18CodeGen &G) {
  // After a multi-byte operation Z describes just the byte handled last, so results wider than one
  // byte are refused, as is a result stored under another name.
  if (!Prev || Prev->Kind != mirOperation || !Prev->Dest || Prev->Dest->Size > 1 ||
      Prev->Dest->LinkName != t->LinkName)
    return false;
  const uint8_t op = Prev->Operator;
  // An in-place single-byte bitwise operation with a constant may be a
  // single bit instruction, which leaves Z alone.
  if ((op == opAnd || op == opOr || op == opXor) && Prev->Source1 && Prev->Source2 && IsConstantOperand(Prev->Source2) &&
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
  // Operators outside this list are refused. A plain copy is one of them: it may have been merged
  // into a MOVFF, which sets no flags.
  return op == opAdd || op == opSub || op == opAnd || op == opOr || op == opXor || op == opComplement;
}

}  // namespace

void TP18CodeGen::ConditionalJump(TinstMIR &I) {
  const uint8_t op = I.Operator;
  // The destructor drops the flag on every way out, including the early returns and the
  // exceptions, so a later jump cannot rely on a Z that belonged to this one.
  struct TClear {
    uint8_t &Flag;
    ~TClear() { Flag = 0; }
  } clear{ZeroFlagValid};
  if (op == opAnd || op == opXor) {
    NotAvailable("JumpOnBitMask");
    return;
  }
  // Depends on the numeric order of the operators. Nothing is added after RunEntry, so the entry
  // has to write the jump as well.
  if (op <= opXor) {
    RunEntry(op, I);
    return;
  }
  if (!I.Source1) throw ECodeGenError("a conditional jump lacks its tested operand");
  if (I.Source1->TypeAttr[0] == 14) {
    NotAvailable("JumpOnBitVariable");
    return;
  }
  // Past this point the operator is opNot, which jumps on zero, or opAssign, which jumps on
  // non-zero.
  if (op != opNot && op != opAssign)
    throw ECodeGenError("no conditional jump on operator " + std::to_string(op));
  // The look back at the preceding instruction can save a test: after a one-byte c := a + b, a
  // jump on c can use the Z that the addition left.
  if (!ZeroFlagValid && I.Source1->Size <= 1 && MirList &&
      LeavesZeroFor(MirList->At(InstructionIndex - 1), I.Source1, *this))
    ZeroFlagValid = 1;
  // With no usable Z, the operand is tested now, so that the bit tests below read a flag that
  // belongs to it.
  if (!ZeroFlagValid) RunEntry(opCheck, I);
  if (op == opNot) {
    // BTFSC skips the GOTO when Z is clear: an operand of 0 has Z = 1 and jumps, an operand of 5
    // has Z = 0 and runs on.
    EmitInstruction2(Ops.BTFSC, "STATUS", "Z");
    EmitInstruction1(Ops.GOTO, I.Target);
  } else if (op == opAssign) {
    // The opposite skip: with Z set the GOTO is passed over, so 5 jumps and 0 runs on.
    EmitInstruction2(Ops.BTFSS, "STATUS", "Z");
    EmitInstruction1(Ops.GOTO, I.Target);
  } else {
    throw ECodeGenError("no conditional jump on operator " + std::to_string(op));
  }
}
