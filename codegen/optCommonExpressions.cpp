// EliminateCommonExpressions: within one block, an operation or conditional
// jump that recomputes an available expression reads the earlier result
// instead. An available expression E stands for "E's destination holds E's
// operator applied to E's sources"; it stops being available when one of its
// sources or its destination (or a whole variable or part of them) is
// written, at a store through a pointer, a call or a flagged assembly line,
// and at the block's end. Sources are compared by identity.
//
// Requires: the routine's blocks. Changes instructions in place only.
#include <unordered_map>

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

template <class M>
void ResetMap(M &m) {
  if (m.bucket_count() > 256)
    m = M();
  else
    m.clear();
}

class TCommonExpressions {
public:
  TCommonExpressions(Toptimizer &opt, TOptimRoutine &r) : FRoutine(r) {}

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
  std::unordered_map<TExprKey, std::vector<int>, TExprKeyHash> FByKey;
  std::unordered_map<const TIntermObj *, std::vector<int>> FByObject;  // sources, destination and their wholes
  std::vector<int> FDereferences;

  void Clear() {
    if (FEntries.empty()) return;
    FEntries.clear();
    ResetMap(FByKey);
    ResetMap(FByObject);
    FDereferences.clear();
  }

  static TExprKey KeyOf(const TinstMIR &i, bool binary) {
    return {i.Source1, i.TypeOverride1, binary ? i.Source2 : nullptr, binary ? i.TypeOverride2 : nullptr, i.Operator};
  }

  void Kill(std::vector<int> &entries) {
    for (int e : entries) FEntries[size_t(e)].Alive = false;
  }

  void KillBucket(const TIntermObj *x) {
    auto it = FByObject.find(x);
    if (it == FByObject.end()) return;
    Kill(it->second);
    FByObject.erase(it);
  }

  // Forgets every expression that reads or writes x, a whole variable of x
  // or a part of x.
  void ForgetExpressionsUsing(const TIntermObj *x) {
    if (!x || FEntries.empty()) return;
    KillBucket(x);
    ForEachWhole(x, [&](const TIntermObj *w) { KillBucket(w); });
  }

  void ForgetDereferences() {
    Kill(FDereferences);
    FDereferences.clear();
  }

  // The last available expression that I recomputes, or -1.
  int LastMatch(const TinstMIR &i, bool binary) {
    int best = -1;
    auto scan = [&](const TExprKey &key) {
      auto it = FByKey.find(key);
      if (it == FByKey.end()) return;
      auto &v = it->second;
      size_t out = 0;
      for (int e : v)
        if (FEntries[size_t(e)].Alive) v[out++] = e;
      v.resize(out);
      if (!v.empty()) best = std::max(best, v.back());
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
    auto overlaps = [d](const TIntermObj *s) {
      return s && (s == d || ReachesThroughParts(s, d) || ReachesThroughParts(d, s));
    };
    if (overlaps(i.Source1) || (binary && overlaps(i.Source2))) return;
    int e = int(FEntries.size());
    FEntries.push_back({&i, true});
    FByKey[KeyOf(i, binary)].push_back(e);
    auto index = [&](const TIntermObj *x) {
      if (!x) return;
      FByObject[x].push_back(e);
      ForEachWhole(x, [&](const TIntermObj *w) { FByObject[w].push_back(e); });
    };
    index(i.Source1);
    if (binary) index(i.Source2);
    index(d);
    if (i.Operator == opDereference) FDereferences.push_back(e);
  }

  void ForgetAll() { Clear(); }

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
      if (e >= 0) {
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
