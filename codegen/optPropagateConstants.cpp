// PropagateConstants: block-local constant propagation. Within a block, a
// variable assigned a constant is replaced by that constant where it is
// read; the operations whose sources became constants are folded and
// simplified. What is known is forgotten at every block end, call, flagged
// assembly line and store through a pointer; a write to a variable forgets
// it, its whole variables and its parts.
//
// Requires: the routine's blocks. Changes instructions in place only (a
// shift's count assignment may become kind 0).
#include "platform/NumberText.h"
#include "unOptimizerPasses.h"
#include "unValueMap.h"

namespace {

// The value read with the type of `override` (a typed copy owned by the
// optimiser), or the value itself.
TIntermObj *TypedValue(Toptimizer &opt, TIntermObj *value, const TIntermObj *type) {
  if (!type) return value;
  auto copy = std::make_unique<TIntermObj>();
  copy->AssignFrom(*value);
  copy->LinkName = value->LinkName;
  copy->SourceName = value->SourceName;
  copy->StorageClass = value->StorageClass;
  copy->DataType = type->DataType;
  copy->Size = type->Size;
  TTypeAttr attr = DataTypeAttrsOf(type->DataType);
  if (attr[0] != 0) copy->TypeAttr = attr;
  return opt.OwnObject(std::move(copy));
}

class TConstantPropagation {
public:
  TConstantPropagation(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r), FMap(opt.FixedStorageNamed) {}

  void Run() {
    for (const TBasicBlock &b : FRoutine.Blocks) {
      FMap.Clear();
      for (int k = b.First; k <= b.Last; ++k) Step(k);
    }
    FMap.Clear();
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  TValueMap FMap;

  void Step(int k) {
    SubstituteConstants(k);
    TinstMIR &i = *(*FRoutine.Mir)[k];
    if (i.Kind == mirOperation) {
      if (HasIndex(i.Dest))
        FMap.Clear();
      else
        FMap.ForgetAliasesOf(i.Dest);
      if (i.Operator == opAssign && IsConstantOperand(i.Source1) && i.Source1->DataType != idtPointer &&
          !IsAddressLiteral(i.Source1))
        RecordConstant(i);
    } else if (i.Kind == mirCall || (i.Kind == mirAsmText && i.OperationType != 0)) {
      FMap.Clear();
    }
  }

  // What the destination holds after the store: the constant cut to the
  // destination's width and read with its signedness (-1 stored into a
  // word is 65535, 200 stored into a short is -56).
  void RecordConstant(TinstMIR &i) {
    TIntermObj *d = i.Dest;
    if (!d || HasIndex(d) || IsVolatileObj(d)) return;
    TIntermObj *s = i.Source1;
    TIntermObj *v = s->DataType == d->DataType ? s : TypedValue(FOpt, s, d);
    if (s->DataType != idtReal) {
      int64_t held = NarrowToDataType(s->Value, d->DataType);
      if (held != v->Value) {
        if (v == s) v = TypedValue(FOpt, s, d);
        v->SetValue(int32_t(uint32_t(uint64_t(held))), int32_t(uint32_t(uint64_t(held) >> 32)));
        v->LinkName = v->SourceName = IntToText(held);
      }
    }
    FMap.Record(d, v);
  }

  bool ZeroDivisorHeld(TinstMIR &i, const TIntermObj &Value) {
    if ((i.Operator != opDiv && i.Operator != opMod) || !i.Source2 || IsConstantOperand(i.Source2)) return false;
    if (!IsConstantOperand(&Value) || Value.DataType == idtPointer || IsAddressLiteral(&Value)) return false;
    const bool real = Value.DataType == idtReal;
    if (real ? ConstantRealValue(&Value) != 0 : Value.Value != 0) return false;
    const bool realOperation = real || i.OperationType == idtReal;
    // A variable of the program by its name; a value the compiler keeps
    // for itself has none.
    const std::string name = i.Source2->SourceName.empty() ? i.Source2->LinkName : i.Source2->SourceName;
    const bool programs = i.Source2->StorageClass != scTemporary && !name.empty() && name[0] != '?';
    FOpt.ReportError(i, 62, {i.Operator == opMod ? "mod" : realOperation ? "/" : "div",
                             ", the value " + (programs ? name : std::string("it")) + " holds there"});
    return true;
  }

  void SubstituteConstants(int k) {
    TinstMIR &i = *(*FRoutine.Mir)[k];
    if (i.Kind != mirOperation && i.Kind != mirCondJump) return;
    uint8_t op = i.Operator;
    if (op == opShr || op == opShl) {
      FoldConstants(FOpt, i);
      SimplifyAlgebra(FOpt, FRoutine, k);
      return;
    }
    if (op == opAddressOf || op == opSetBit || op == opDereference) return;
    if (op == opAssign && i.Dest && i.Dest == i.Source1) return;
    if (IsBinaryOperator(op) && (IsAddressLiteral(i.Source1) || IsAddressLiteral(i.Source2))) return;
    if (TIntermObj *v = FMap.Lookup(i.Source1)) {
      i.Source1 = TypedValue(FOpt, v, i.TypeOverride1);
      i.TypeOverride1 = nullptr;
      FoldConstants(FOpt, i);
      if (i.Operator == opRead) i.Operator = opAssign;
    }
    if (!IsBinaryOperator(i.Operator)) return;
    if (TIntermObj *v = FMap.Lookup(i.Source2)) {
      // A divisor that holds 0 where it divides: said so (with its name),
      // and the division is left as it stands.
      if (ZeroDivisorHeld(i, *v)) return;
      i.Source2 = TypedValue(FOpt, v, i.TypeOverride2);
      i.TypeOverride2 = nullptr;
    }
    FoldConstants(FOpt, i);
    SimplifyAlgebra(FOpt, FRoutine, k);
  }
};

}  // namespace

void PropagateConstants(Toptimizer &opt, TOptimRoutine &routine) { TConstantPropagation(opt, routine).Run(); }
