// FuseBlockEndJumps: simplifies the conditional jump that ends each block.
// A jump over a goto is inverted, constant conditions become a goto or a
// never-taken jump, and the comparison, logical not or single-bit test that
// computes a one-use temporary condition moves into the jump itself. A
// one-byte +, -, or, xor or complement right before the jump keeps its
// place but loses its store: its temporary gets size 0, which the code
// generators read as "leave the value in W and Z" (ConditionIntoW).
//
// Requires: the def-use table of BuildDefUseTable and the routine's blocks.
// Deletions (inverted gotos, fused definitions, never-taken jumps) go to
// DeadList; the caller deletes them.
#include "unOptimizerPasses.h"

namespace {

uint8_t NegatedComparison(uint8_t op) {
  switch (op) {
    case opEqual: return opNotEqual;
    case opNotEqual: return opEqual;
    case opGreater: return opLessEqual;
    case opLess: return opGreaterEqual;
    case opGreaterEqual: return opLess;
    case opLessEqual: return opGreater;
    default: return op;
  }
}

class TJumpFuser {
public:
  TJumpFuser(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r) {}

  void Run() {
    for (const TBasicBlock &b : FRoutine.Blocks) {
      TinstMIR *j = FRoutine.Mir->At(b.Last);
      if (!j || j->Kind != mirCondJump) continue;
      InvertJumpOverGoto(b.Last);
      FuseConditionIntoJump(*j, b.Last, b.First);
    }
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;

  void InvertJumpOverGoto(int j) {
    TinstMIR *jump = FRoutine.Mir->At(j);
    TinstMIR *go = FRoutine.Mir->At(j + 1);
    TinstMIR *label = FRoutine.Mir->At(j + 2);
    if (!go || !label || go->Kind != mirGoto || label->Kind != mirLabel) return;
    if (jump->Operator != opNot && jump->Operator != opAssign) return;
    if (jump->Target != label->Target) return;
    jump->Operator = jump->Operator == opNot ? opAssign : opNot;
    jump->Target = go->Target;
    FOpt.DeadList.push_back(j + 1);
  }

  void FoldConstantJump(TinstMIR &j, int index) {
    if (j.Kind != mirCondJump || !IsConstantOperand(j.Source1)) return;
    bool nonZero = j.Source1->Value != 0;
    bool taken = j.Operator == opNot ? !nonZero : nonZero;
    if (taken) {
      j.Kind = mirGoto;
    } else {
      j.Kind = mirDeadJump;
      FOpt.DeadList.push_back(index);
    }
  }

  // Nothing strictly between d and j writes one of the sources, stores
  // through a pointer, calls or runs assembly text; and when a source is
  // volatile, nothing between reads or writes a volatile object (a device
  // register is read where the program reads it, among the others).
  bool SourcesUnchanged(int d, int j, const TIntermObj *s1, const TIntermObj *s2) const {
    const bool ordered = IsVolatileMemory(s1) || IsVolatileMemory(s2);
    for (int k = d + 1; k < j; ++k) {
      const TinstMIR &i = *(*FRoutine.Mir)[k];
      if (i.Kind == mirCall || i.Kind == mirAsmText) return false;
      if (i.Kind != mirOperation) continue;
      if (HasIndex(i.Dest)) return false;
      if (SharesStorage(i.Dest, s1) || SharesStorage(i.Dest, s2)) return false;
      if (ordered && (IsVolatileMemory(i.Dest) || IsVolatileMemory(i.Source1) || IsVolatileMemory(i.Source2)))
        return false;
    }
    return true;
  }

  static bool FusedKind(uint8_t op) { return IsComparisonOperator(op) || op == opAnd || op == opXor; }

  // The single-bit mask side of d (1 or 2), or 0.
  static int SingleBitSide(const TinstMIR &d) {
    auto bit = [](const TIntermObj *mask, const TIntermObj *other) {
      if (!IsConstantOperand(mask) || !other) return false;
      int n = PowerOfTwoExponent(int32_t(uint32_t(uint64_t(mask->Value))),
                                 int32_t(uint32_t(uint64_t(mask->Value) >> 32)));
      return n >= 1 && n < 8 * other->Size;
    };
    if (bit(d.Source1, d.Source2)) return 1;
    if (bit(d.Source2, d.Source1)) return 2;
    return 0;
  }

  void TakeOperands(TinstMIR &j, const TinstMIR &d) {
    j.Source1 = d.Source1;
    j.Source2 = d.Source2;
    j.TypeOverride1 = d.TypeOverride1;
    j.TypeOverride2 = d.TypeOverride2;
    j.Dest = d.Dest;
    j.OperationType = d.OperationType;
  }

  void FuseConditionIntoJump(TinstMIR &j, int index, int blockFirst) {
    if (FusedKind(j.Operator) || HasIndex(j.Source1)) return;
    FoldConstantJump(j, index);
    if (j.Kind != mirCondJump) return;
    TIntermObj *t = j.Source1;
    if (!t || t->StorageClass != scTemporary || FOpt.MultiDefined.count(t)) return;
    int entry = FOpt.Temporaries.Find(t);
    if (entry < 0) return;
    TDefUsesObjs *rec = FOpt.Temporaries.Record(entry);
    if (rec->Uses.size() != 1) return;
    int di = rec->DefIndex;
    TinstMIR *d = FRoutine.Mir->At(di);
    if (!d || d->Kind != mirOperation || d->Dest != t || di >= index) return;
    // The condition is recomputed from D's sources at the jump: D must lie
    // in the jump's block with its sources unchanged up to the jump.
    bool movable = di >= blockFirst && SourcesUnchanged(di, index, d->Source1, d->Source2);
    bool fused = false;
    if (movable && IsComparisonOperator(d->Operator)) {
      j.Operator = j.Operator == opNot ? NegatedComparison(d->Operator) : d->Operator;
      TakeOperands(j, *d);
      fused = true;
    } else if (movable && d->Operator == opNot) {
      j.Operator = j.Operator == opNot ? opAssign : opNot;
      j.Source1 = d->Source1;
      j.TypeOverride1 = d->TypeOverride1;
      fused = true;
    } else if (movable && d->Operator == opAnd && SingleBitSide(*d) != 0) {
      j.Operator = j.Operator == opNot ? opXor : opAnd;
      TakeOperands(j, *d);
      fused = true;
    } else if (d->Dest->Size == 1 && di == index - 1 &&
               (d->Operator == opAdd || d->Operator == opSub || d->Operator == opOr || d->Operator == opXor ||
                d->Operator == opComplement)) {
      // D stays and is still computed, but only into W: its instruction
      // sets Z, which the jump tests; nothing stores T.
      t->Size = 0;
    }
    if (fused) {
      FOpt.DeadList.push_back(di);
      FOpt.Temporaries.Remove(entry);
    }
    if (!FusedKind(j.Operator) && !HasIndex(j.Source1)) FoldConstantJump(j, index);
  }
};

}  // namespace

void FuseBlockEndJumps(Toptimizer &opt, TOptimRoutine &routine) { TJumpFuser(opt, routine).Run(); }
