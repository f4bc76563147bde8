// EliminateCommonExpressions: within one block, an operation or conditional
// jump that recomputes an available expression reads the earlier result
// instead. An available expression E stands for "E's destination holds E's
// operator applied to E's sources"; it stops being available when one of its
// sources or its destination (or a whole variable or part of them) is
// written (or a variable declared at a fixed address that shares a byte
// with one of them), at a store through a pointer, a call or a flagged
// assembly line, and at the block's end. Sources are compared by identity.
//
// Requires: the routine's blocks. Changes instructions in place only.
#include "unFlatMap.h"
#include "unOptimizerPasses.h"

namespace {

struct TExprKey {
  const void *S1, *T1, *S2, *T2;
  uint8_t Op;
  bool operator==(const TExprKey &o) const {
    return S1 == o.S1 && T1 == o.T1 && S2 == o.S2 && T2 == o.T2 && Op == o.Op;
  }
};

struct TExprKeyHash {
  size_t operator()(const TExprKey &k) const {
    std::hash<const void *> h;
    size_t x = h(k.S1);
    x = x * 31 + h(k.T1);
    x = x * 31 + h(k.S2);
    x = x * 31 + h(k.T2);
    return x * 31 + k.Op;
  }
};

class TCommonExpressions {
public:
  TCommonExpressions(Toptimizer &opt, TOptimRoutine &r) : FRoutine(r), FFixed(opt.FixedStorageNamed) {}

  void Run() {
    for (const TBasicBlock &b : FRoutine.Blocks) {
      Clear();
      for (int k = b.First; k <= b.Last; ++k) Step(*(*FRoutine.Mir)[k]);
    }
    Clear();
  }

private:
  struct TEntry {
    TinstMIR *E;
    bool Alive;
  };
  TOptimRoutine &FRoutine;
  std::vector<TEntry> FEntries;  // both lists, in order of addition
  // Key -> its entries, newest first; object (sources, destination and their
  // wholes) -> the entries that use it. Lists are nodes of FLists.
  TFlatMap<TExprKey, int32_t, TExprKeyHash> FByKey;
  TFlatMap<const TIntermObj *, int32_t> FByObject;
  TLinkedLists<int> FLists;
  std::vector<int> FDereferences;
  TFixedStorageList FFixed;  // indexed objects at fixed addresses

  void Clear() {
    if (FEntries.empty()) return;
    FEntries.clear();
    FByKey.Clear();
    FByObject.Clear();
    FLists.Clear();
    FDereferences.clear();
    FFixed.Clear();
  }

  void Append(int32_t &Head, int e) { Head = FLists.Push(Head, e); }

  static TExprKey KeyOf(const TinstMIR &i, bool binary) {
    return {i.Source1, i.TypeOverride1, binary ? i.Source2 : nullptr, binary ? i.TypeOverride2 : nullptr, i.Operator};
  }

  void KillBucket(const TIntermObj *x) {
    int32_t *head = FByObject.Find(x);
    if (!head) return;
    for (int32_t n = *head; n >= 0; n = FLists[n].Next) FEntries[size_t(FLists[n].Value)].Alive = false;
    FByObject.Erase(x);
  }

  // Forgets every expression that reads or writes x, a whole variable of x,
  // a part of x or a variable at a fixed address that shares a byte with x.
  void ForgetExpressionsUsing(const TIntermObj *x) {
    if (!x || FEntries.empty()) return;
    KillBucket(x);
    ForEachWhole(x, [&](const TIntermObj *w) { KillBucket(w); });
    FFixed.ForEachOverlapping(x, [&](const TIntermObj *o) { KillBucket(o); });
  }

  void ForgetDereferences() {
    for (int e : FDereferences) FEntries[size_t(e)].Alive = false;
    FDereferences.clear();
  }

  // The last available expression that I recomputes, or -1.
  int LastMatch(const TinstMIR &i, bool binary) {
    int best = -1;
    // The newest living entry of the key; dead ones in front of it are
    // dropped from the list (entries never come back to life).
    auto scan = [&](const TExprKey &key) {
      int32_t *head = FByKey.Find(key);
      if (!head) return;
      int32_t n = *head;
      while (n >= 0 && !FEntries[size_t(FLists[n].Value)].Alive) n = FLists[n].Next;
      *head = n;
      if (n >= 0) best = std::max(best, FLists[n].Value);
    };
    scan(KeyOf(i, binary));
    if (binary && IsCommutativeOperator(i.Operator))
      scan({i.Source2, i.TypeOverride2, i.Source1, i.TypeOverride1, i.Operator});
    return best;
  }

  void AddAvailableExpression(TinstMIR &i, bool binary) {
    TIntermObj *d = i.Dest;
    if (i.Kind != mirOperation || !d || i.Operator == opSetBit || HasIndex(d)) return;
    if (IsVolatileObj(d) || IsVolatileObj(i.Source1) || (binary && IsVolatileObj(i.Source2))) return;
    // An operation that overwrites one of its own sources leaves no
    // available expression behind (x := x + 1 twice adds 2).
    auto overlaps = [d](const TIntermObj *s) { return SharesStorage(s, d); };
    if (overlaps(i.Source1) || (binary && overlaps(i.Source2))) return;
    int e = int(FEntries.size());
    FEntries.push_back({&i, true});
    Append(FByKey.Get(KeyOf(i, binary), -1), e);
    auto index = [&](const TIntermObj *x) {
      if (!x) return;
      FFixed.Note(x);
      Append(FByObject.Get(x, -1), e);
      ForEachWhole(x, [&](const TIntermObj *w) { Append(FByObject.Get(w, -1), e); });
    };
    index(i.Source1);
    if (binary) index(i.Source2);
    index(d);
    if (i.Operator == opDereference) FDereferences.push_back(e);
  }

  void ForgetAll() { Clear(); }

  // E's destination holds what I computes: the same operation in the same
  // type, kept in as many bytes as I's destination takes (a negation made
  // in bytes for a byte is not the one made in integers for a condition,
  // nor does a byte result widen as the wider one would).
  static bool Computes(const TinstMIR &e, const TinstMIR &i) {
    if (e.OperationType != i.OperationType) return false;
    return !i.Dest || (e.Dest && e.Dest->Size >= i.Dest->Size);
  }

  void Step(TinstMIR &i) {
    bool isOp = i.Kind == mirOperation;
    if (i.Kind == mirCall || (i.Kind == mirAsmText && i.OperationType != 0)) {
      ForgetAll();
      return;
    }
    if (!isOp && i.Kind != mirCondJump) return;
    if (isOp && i.Operator == opAssign) {
      if (HasIndex(i.Dest)) {
        ForgetAll();
      } else if (i.Dest) {
        ForgetExpressionsUsing(i.Dest);
        if (i.Dest->StorageClass == scGlobal || i.Dest->StorageClass == scLocal) ForgetDereferences();
      }
    }
    bool unary = IsUnaryOperator(i.Operator), binary = IsBinaryOperator(i.Operator);
    bool listed = unary || binary;
    bool matched = false;
    if (listed) {
      int e = LastMatch(i, binary);
      if (e >= 0 && Computes(*FEntries[size_t(e)].E, i)) {
        i.Operator = opAssign;
        i.Source1 = FEntries[size_t(e)].E->Dest;
        i.TypeOverride1 = nullptr;
        if (binary) {
          i.Source2 = nullptr;
          i.TypeOverride2 = nullptr;
        }
        matched = true;
      }
    }
    if (isOp) {
      if (HasIndex(i.Dest))
        ForgetAll();
      else
        ForgetExpressionsUsing(i.Dest);
    }
    if (listed && !matched) AddAvailableExpression(i, binary);
  }
};

}  // namespace

void EliminateCommonExpressions(Toptimizer &opt, TOptimRoutine &routine) { TCommonExpressions(opt, routine).Run(); }
