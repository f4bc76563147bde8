// PropagateCopies: block-local copy propagation. After x := y, a read of x
// in the same block reads y instead (with x's type as the type override
// when the two types differ), as long as neither x nor y was written in
// between. Forgotten at every block end, call, flagged assembly line and
// store through a pointer; a write to an object forgets every copy of or
// into it, its whole variables and its parts. A widening copy is read for
// its value only by a store no wider than its source: y := x of x := w
// (w narrower than x) stores w, whose low bytes are x's.
//
// Requires: the routine's blocks. Changes instructions in place only.
#include "unOptimizerPasses.h"
#include "unValueMap.h"

namespace {

class TCopyPropagation {
public:
  TCopyPropagation(Toptimizer &opt, TOptimRoutine &r)
      : FOpt(opt), FRoutine(r), FMap(opt.FixedStorageNamed), FWidened(opt.FixedStorageNamed) {}

  void Run() {
    for (const TBasicBlock &b : FRoutine.Blocks) {
      Clear();
      for (int k = b.First; k <= b.Last; ++k) Step(*(*FRoutine.Mir)[k]);
    }
    Clear();
  }

private:
  [[maybe_unused]] Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  TValueMap FMap;
  TValueMap FWidened;  // x := w with w narrower: x -> w

  void Clear() {
    FMap.Clear();
    if (!FWidened.Empty()) FWidened.Clear();
  }

  void Step(TinstMIR &i) {
    SubstituteCopies(i);
    if (i.Kind == mirOperation) {
      if (HasIndex(i.Dest)) {
        Clear();
      } else {
        FMap.ForgetAliasesOf(i.Dest);
        if (!FWidened.Empty()) FWidened.ForgetAliasesOf(i.Dest);
      }
      if (i.Operator == opAssign && i.Source1 && !IsConstantOperand(i.Source1)) RecordCopy(i);
    } else if (i.Kind == mirCall || (i.Kind == mirAsmText && i.OperationType != 0)) {
      Clear();
    }
  }

  static bool IntegerData(const TIntermObj *x) { return x && x->DataType >= idtByte && x->DataType <= idtLongint; }

  static bool Widens(const TIntermObj *from, const TIntermObj *dest) {
    return from->DataType != dest->DataType && from->Size < dest->Size;
  }

  void RecordCopy(TinstMIR &i) {
    TIntermObj *d = i.Dest;
    if (!d || HasIndex(d) || IsVolatileObj(d) || IsVolatileObj(i.Source1) || d == i.Source1) return;
    if (d->DataType == idtPointer && IsRomPointer(d)) return;
    if (Widens(i.TypeOverride1 ? i.TypeOverride1 : i.Source1, d)) {
      // (The compiler's own temporaries: a value it widened for its type.)
      if (!i.TypeOverride1 && d->StorageClass == scTemporary && IntegerData(d) && IntegerData(i.Source1))
        FWidened.Record(d, i.Source1);
      return;
    }
    FMap.Record(d, i.Source1);
  }

  // Replaces a source that is a key; the replaced variable becomes the type
  // override so the value is read with the variable's type.
  void Replace(TIntermObj *&source, TIntermObj *&override) {
    TIntermObj *v = FMap.Lookup(source);
    if (!v) return;
    TIntermObj *key = source;
    source = v;
    if (!override && key->DataType != v->DataType) override = key;
  }

  void SubstituteCopies(TinstMIR &i) {
    if (i.Kind != mirOperation && i.Kind != mirCondJump) return;
    if (i.Operator == opAddressOf) return;
    if (i.Operator == opAssign && i.Dest && i.Dest == i.Source1) return;
    // A store no wider than what was widened takes it before the widening.
    if (!FWidened.Empty() && i.Operator == opAssign && i.Kind == mirOperation && !i.TypeOverride1 &&
        IntegerData(i.Dest) && !HasIndex(i.Dest))
      if (TIntermObj *w = FWidened.Lookup(i.Source1); w && i.Dest->Size <= w->Size) i.Source1 = w;
    TIntermObj *before = i.Source1;
    Replace(i.Source1, i.TypeOverride1);
    if (i.Source1 != before && i.Operator == opRead) i.Operator = opAssign;
    if (IsBinaryOperator(i.Operator)) Replace(i.Source2, i.TypeOverride2);
    if (HasIndex(i.Dest))
      if (TIntermObj *v = FMap.Lookup(i.Dest->Index)) i.Dest->Index = v;
  }
};

}  // namespace

void PropagateCopies(Toptimizer &opt, TOptimRoutine &routine) { TCopyPropagation(opt, routine).Run(); }
