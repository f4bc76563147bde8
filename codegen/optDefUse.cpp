// BuildDefUseTable: records, for every temporary of the routine, its
// definition and its uses (Toptimizer::Temporaries), drops definitions that
// are overwritten before any use (into DeadList), lists the calls and
// library-call operations (CallPoints) and turns the destinations of
// library-call operations and the objects that routines return into
// call-result temporaries (StorageClass 5), placed at "STACK_0".
//
// Requires: the routine's blocks. Invalidates: nothing in the list; the
// deletions are left to the caller.
#include "unOptimizerPasses.h"

namespace {

class TDefUseBuilder {
public:
  TDefUseBuilder(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r) {}

  void Run() {
    FOpt.DeadList.clear();
    FOpt.CallPoints.clear();  // rebuilt from scratch; equal to appending to an emptied list
    FOpt.Temporaries.Clear();
    FOpt.MultiDefined.clear();
    CountJumps();
    if (FOpt.TargetIsPic16)
      Walk<true>();
    else
      Walk<false>();
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  std::vector<int> FJumpsBefore;  // gotos and conditional jumps at indexes below i

  void CountJumps() {
    int n = FRoutine.Mir->Count();
    FJumpsBefore.assign(size_t(n) + 1, 0);
    for (int i = 0; i < n; ++i) {
      uint8_t k = (*FRoutine.Mir)[i]->Kind;
      FJumpsBefore[size_t(i) + 1] = FJumpsBefore[size_t(i)] + (k == mirGoto || k == mirCondJump ? 1 : 0);
    }
  }

  bool JumpBetween(int a, int b) const {  // strictly between a and b
    if (b - a < 2) return false;
    return FJumpsBefore[size_t(b)] - FJumpsBefore[size_t(a) + 1] > 0;
  }

  void AddUse(TIntermObj *x, TinstMIR *ins, int k) {
    if (!x) return;
    if (TDefUsesObjs *rec = FOpt.Temporaries.RecordOf(x)) rec->AddUse(ins, k);
  }

  void Define(TIntermObj *x, int k) { FOpt.Temporaries.RecordDefinition(x, k); }

  void Redefine(TinstMIR &ins, int k) {
    TIntermObj *d = ins.Dest;
    TDefUsesObjs *rec = FOpt.Temporaries.RecordOf(d);
    if (!rec) {
      Define(d, k);
      return;
    }
    const TinstMIR *before = FRoutine.Mir->At(k - 1);
    if (before && before->Kind == mirLabel) {
      FOpt.MultiDefined.insert(d);
    } else if (rec->Uses.empty() && !ReadsObject(ins, d) && !JumpBetween(rec->DefIndex, k)) {
      FOpt.DeadList.push_back(rec->DefIndex);
      rec->DefIndex = k;
    } else {
      FOpt.MultiDefined.insert(d);
    }
  }

  static bool IsLibraryOperation(const TinstMIR &i) {
    return i.Operator == opMul || i.Operator == opDiv || i.Operator == opMod || i.Operator == opTypeCast ||
           i.Operator == opRead || i.OperationType == idtReal;
  }

  // A PIC16 copy of a table in code memory into an array (an assignment)
  // counts its bytes in STACK_0 around the library's code reads, as a
  // library call would.
  static bool CopiesTable(const TinstMIR &i) {
    return i.Dest && i.Dest->DataType == idtArray && i.Source1 && i.Source1->OperandClass != ocVariable;
  }

  void LibraryCall(TinstMIR &ins, int k) {
    TIntermObj *d = ins.Dest;
    if (HasIndex(d)) {
      if (IsTemporaryObj(d->Index)) AddUse(d->Index, &ins, k);
    } else if (d && IsTemporaryObj(d)) {
      // Only temporaries become call results: a user variable keeps its
      // storage class (and its name) whatever operation writes it.
      d->StorageClass = scCallResult;
      Define(d, k);
    }
    FOpt.CallPoints.push_back(k);
  }

  // Pic16: a copy of a table in code memory counts in STACK_0
  // (CopiesTable); the PIC18's walk does not look for one.
  template <bool Pic16>
  void Walk() {
    for (const TBasicBlock &b : FRoutine.Blocks)
      for (int k = b.First; k <= b.Last; ++k) RecordDefUse<Pic16>(k);
  }

  template <bool Pic16>
  void Operation(TinstMIR &ins, int k) {
    TIntermObj *d = ins.Dest;
    // PIC18 multiplies bytes in hardware: no library call.
    bool hardwareMul = ins.Operator == opMul && ins.OperationType == idtByte && !FOpt.TargetIsPic16;
    if (IsLibraryOperation(ins) && !hardwareMul) {
      LibraryCall(ins, k);
      return;
    }
    if (Pic16 && ins.Operator == opAssign && CopiesTable(ins)) {
      LibraryCall(ins, k);
      return;
    }
    if (HasIndex(d) && IsTemporaryObj(d->Index)) AddUse(d->Index, &ins, k);
    if (hardwareMul) {
      if (d && !HasIndex(d) && IsTemporaryObj(d)) Define(d, k);
      return;
    }
    if (d && !HasIndex(d) && d->StorageClass == scTemporary) Redefine(ins, k);
  }

  void Sources(TinstMIR &ins, int k) {
    if (IsTemporaryObj(ins.Source1)) AddUse(ins.Source1, &ins, k);
    if (IsBinaryOperator(ins.Operator) && IsTemporaryObj(ins.Source2)) AddUse(ins.Source2, &ins, k);
    if ((ins.Operator == opDereference || ins.Operator == opAssign) && IsTemporaryObj(ins.Source2)) {
      Define(ins.Source2, k);
      AddUse(ins.Source2, &ins, k);
    }
  }

  template <bool Pic16>
  void RecordDefUse(int k) {
    TinstMIR &ins = *(*FRoutine.Mir)[k];
    switch (ins.Kind) {
      case mirOperation:
        Operation<Pic16>(ins, k);
        Sources(ins, k);
        break;
      case mirCall:
        if (ins.Dest) Define(ins.Dest, IsRecordObj(ins.Dest) ? k - 1 : k);
        if (ins.Source1 && IsTemporaryObj(ins.Source1->Index)) AddUse(ins.Source1->Index, &ins, k);
        FOpt.CallPoints.push_back(k);
        break;
      case mirReturn:
        // The caller reads a routine's value where it reads a library
        // result: from offset 0 of the scratch area. A return object in the
        // frame (a function's return temporary is a local) would leave the
        // value where no caller looks for it.
        if (ins.Dest && !IsRecordObj(ins.Dest)) {
          ins.Dest->StorageClass = scCallResult;
          Define(ins.Dest, k);
        }
        break;
      case mirCondJump:
        if (ins.Dest && FOpt.Temporaries.Find(ins.Dest) < 0) {
          Define(ins.Dest, k);
          AddUse(ins.Dest, &ins, k);
        }
        Sources(ins, k);
        break;
      default: break;
    }
  }
};

}  // namespace

void BuildDefUseTable(Toptimizer &opt, TOptimRoutine &routine) { TDefUseBuilder(opt, routine).Run(); }
