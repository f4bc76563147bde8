// CoalesceDestinations: for an operation Q "V := T op ..." whose temporary T
// was computed by one earlier instruction D and is needed by nothing after
// Q, D writes V directly and the uses of T read V (Q is left reading V).
// When a coalesced D itself reads a temporary, the pass runs again on those
// D's (Repeat), so a chain of temporaries collapses into its final variable.
//
// Moving the write of V from Q up to D is sound only when Q reads V only as
// T (its other operand is neither V, a part or a whole of V, nor read
// through an address that may be V's), D reads no part, whole or fixed-address
// neighbour of V (only V itself), and nothing between D and Q reads or
// writes T or V (or a whole or part of V, or a variable at a fixed address
// that shares a byte with V), stores or reads through an address, calls,
// runs assembly text or transfers control.
//
// Requires: the def-use table of BuildDefUseTable. Changes instructions in
// place only.
#include <algorithm>
#include <set>

#include "unFlatMap.h"
#include "unOptimizerPasses.h"

namespace {

class TCoalescer {
public:
  TCoalescer(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r), FFixed(opt.FixedStorageNamed) {}

  void Run(bool repeat) {
    if (FRoutine.BeginIndex < 0 || FRoutine.EndIndex < 0) return;
    IndexRoutine();
    std::vector<int> candidates;
    for (int q = FRoutine.EndIndex - 1; q > FRoutine.BeginIndex; --q) candidates.push_back(q);
    while (!candidates.empty()) {
      std::vector<int> next;
      for (int q : candidates) TryCoalesce(q, repeat, next);
      std::sort(next.begin(), next.end(), std::greater<int>());
      next.erase(std::unique(next.begin(), next.end()), next.end());
      candidates = std::move(next);
      repeat = true;
    }
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  // Object (and its wholes) -> the indexes where it occurs: those of the
  // first walk in ascending order (a run of FWalked, filled once the walk is
  // done, so that the walk makes no list per object), those a coalescing
  // adds in a set.
  struct TOccurrences {
    int32_t First = 0, Count = 0;  // the run in FWalked
    int32_t LastWalked = -1;
    std::set<int> Added;
    bool Erased = false;
  };
  TFlatMap<const TIntermObj *, int32_t> FOccursIndex;  // -> FOccurs
  std::vector<TOccurrences> FOccurs;
  bool FWalking = false;
  std::vector<int> FBarriersBefore;
  std::vector<std::pair<int32_t, int32_t>> FWalkPairs;  // (FOccurs index, MIR index) as the walk meets them
  std::vector<int32_t> FWalked;
  TFixedStorageList FFixed;  // the objects at fixed addresses the routine names

  TOccurrences &OccurrencesOf(const TIntermObj *x) {
    int32_t &at = FOccursIndex.Get(x, -1);
    if (at < 0 || FOccurs[size_t(at)].Erased) {
      at = int32_t(FOccurs.size());
      FOccurs.emplace_back();
    }
    return FOccurs[size_t(at)];
  }

  void Add(const TIntermObj *x, int k) {
    TOccurrences &o = OccurrencesOf(x);
    if (FWalking) {
      if (o.LastWalked != k) {
        o.LastWalked = k;
        ++o.Count;
        FWalkPairs.emplace_back(int32_t(&o - FOccurs.data()), k);
      }
    } else {
      o.Added.insert(k);
    }
  }

  // Groups the walk's occurrences by object, in the order the walk met them.
  void GroupWalked() {
    int32_t first = 0;
    for (TOccurrences &o : FOccurs) {
      o.First = first;
      first += o.Count;
      o.Count = 0;
    }
    FWalked.resize(size_t(first));
    for (const auto &[at, k] : FWalkPairs) {
      TOccurrences &o = FOccurs[size_t(at)];
      FWalked[size_t(o.First + o.Count++)] = k;
    }
    FWalkPairs = {};
  }

  TinstMIR &At(int k) const { return *(*FRoutine.Mir)[k]; }

  static bool IsBarrier(const TinstMIR &i) {
    switch (i.Kind) {
      case mirNop:
      case mirDeadJump:
      case mirMarker: return false;
      // A store through an address may write V; a read through one (an
      // element with a variable index among them) may read V, which would
      // then hold D's value.
      case mirOperation:
        return HasIndex(i.Dest) || i.Operator == opDereference || HasIndex(i.Source1) ||
               (IsBinaryOperator(i.Operator) && HasIndex(i.Source2));
      default: return true;  // jumps, labels, calls, returns, assembly text
    }
  }

  void Note(const TIntermObj *x, int k) {
    if (!x) return;
    Add(x, k);
    FFixed.Note(x);
    ForEachWhole(x, [&](const TIntermObj *w) { Add(w, k); });
    if (x->Index) Note(x->Index, k);
  }

  void IndexRoutine() {
    int n = FRoutine.Mir->Count();
    FBarriersBefore.assign(size_t(n) + 1, 0);
    FWalking = true;
    struct TDone {
      bool &Walking;
      ~TDone() { Walking = false; }
    } done{FWalking};
    for (int k = 0; k < n; ++k) {
      const TinstMIR &i = At(k);
      FBarriersBefore[size_t(k) + 1] = FBarriersBefore[size_t(k)] + (IsBarrier(i) ? 1 : 0);
      if (k <= FRoutine.BeginIndex || k >= FRoutine.EndIndex) continue;
      Note(i.Dest, k);
      Note(i.Source1, k);
      Note(i.Source2, k);
    }
    GroupWalked();
  }

  bool OccursBetween(const TIntermObj *x, int d, int q) const {
    const int32_t *at = FOccursIndex.Find(x);
    if (!at) return false;
    const TOccurrences &o = FOccurs[size_t(*at)];
    if (o.Erased) return false;
    const auto walked = FWalked.begin() + o.First, end = walked + o.Count;
    auto w = std::upper_bound(walked, end, d);
    if (w != end && *w < q) return true;
    auto a = o.Added.upper_bound(d);
    return a != o.Added.end() && *a < q;
  }

  bool Touched(const TIntermObj *t, const TIntermObj *v, int d, int q) const {
    if (q - d < 2) return false;
    if (FBarriersBefore[size_t(q)] - FBarriersBefore[size_t(d) + 1] > 0) return true;
    if (OccursBetween(t, d, q) || OccursBetween(v, d, q)) return true;
    bool whole = false;
    ForEachWhole(v, [&](const TIntermObj *w) { whole = whole || OccursBetween(w, d, q); });
    FFixed.ForEachOverlapping(v, [&](const TIntermObj *o) { whole = whole || OccursBetween(o, d, q); });
    return whole;
  }

  // Q reads V, a part or a whole of it, or what may be V through an
  // address (an element with a variable index, a var parameter) as its
  // other operand: "V := T op V" would read V after D overwrote it.
  static bool ReadsDestination(const TinstMIR &q, const TIntermObj *v) {
    const TIntermObj *s = IsBinaryOperator(q.Operator) ? q.Source2 : nullptr;
    return s && (HasIndex(s) || SharesStorage(s, v));
  }

  bool IsCandidate(const TinstMIR &q, bool repeat) const {
    if (q.Kind != mirOperation) return false;
    const TIntermObj *v = q.Dest, *t = q.Source1;
    if (!v || !t || HasIndex(v) || v->StorageClass == scTemporary || v->StorageClass == scCallResult) return false;
    if (t->StorageClass != scTemporary || IsVolatileObj(t)) return false;
    if (v->DataType == idtArray || v->TypeAttr[4] != 0 || q.Operator == opSetBit) return false;
    if (q.Operator != opAssign && IsVolatileObj(v)) return false;
    // Q would read its own destination: a comparison then needs a scratch
    // byte besides it, which a routine whose scratch area is full lacks.
    if (IsComparisonOperator(q.Operator)) return false;
    if (repeat && FOpt.TargetIsPic16 && q.Operator == opAdd &&
        (q.OperationType == idtDword || q.OperationType == idtLongint)) {
      bool wide = q.Source2 && !IsConstantOperand(q.Source1) && !IsConstantOperand(q.Source2) &&
                  q.Source1->Size > 3 && q.Source2->Size > 3;
      if (!wide) return false;
    }
    return true;
  }

  static bool Wide(const TinstMIR &i) { return i.OperationType == idtDword || i.OperationType == idtLongint; }

  // D reads a part or a whole of V, or a variable at a fixed address that
  // shares a byte with V (an absolute declaration over it), as an operand
  // other than V itself: the code generators know an operand as their
  // destination only when it is the same operand, so D would write V before
  // it read the other.
  static bool ReadsStorageOf(const TinstMIR &d, const TIntermObj *v) {
    for (const TIntermObj *s : {d.Source1, IsBinaryOperator(d.Operator) ? d.Source2 : nullptr})
      if (s && s != v && SharesStorage(s, v)) return true;
    return false;
  }

  bool DefinitionForbids(const TinstMIR &d, const TIntermObj *v) const {
    uint8_t op = d.Operator;
    if (ReadsStorageOf(d, v)) return true;
    if (op == opSub && Wide(d) && d.Source2 == v) return true;
    if (IsComparisonOperator(op) && (d.Source1 == v || d.Source2 == v)) return true;
    if (FOpt.TargetIsPic16 && op == opAdd && Wide(d)) {
      auto narrow = [](const TIntermObj *s) { return !s || IsConstantOperand(s) || s->Size < 4; };
      if ((v == d.Source2 && narrow(d.Source1)) || (v == d.Source1 && narrow(d.Source2))) return true;
    }
    if (IsVolatileObj(v) && (op == opShr || op == opShl)) return true;
    if (op == opSub && v->PartOf && d.Source2 && v->PartOf == d.Source2->PartOf &&
        v->PartOf->DataType == idtBitField)
      return true;
    return false;
  }

  void TryCoalesce(int qi, bool repeat, std::vector<int> &next) {
    TinstMIR &q = At(qi);
    if (!IsCandidate(q, repeat)) return;
    if (q.Operator == opAddressOf || q.Operator == opDereference) return;
    TIntermObj *v = q.Dest, *t = q.Source1;
    TDefUsesObjs *rec = FOpt.Temporaries.RecordOf(t);
    if (!rec || rec->Uses.empty() || v->Size < t->Size || rec->LastUse() > qi) return;
    int di = rec->DefIndex;
    if (di < 0 || di >= qi) return;
    TinstMIR &d = At(di);
    if (d.Kind != mirOperation || d.Dest != t) return;
    if (Touched(t, v, di, qi)) return;
    if (ReadsDestination(q, v)) return;
    if (DefinitionForbids(d, v)) return;

    v->RoutineId = t->RoutineId;
    d.Dest = v;
    Note(v, di);
    // The uses read V as T was: as narrow, and with T's signedness (a byte
    // product stored into a short still extends with zeros).
    const bool retyped = v->Size > t->Size || IsSignedObj(v) != IsSignedObj(t);
    for (size_t u = 0; u < rec->Uses.size(); ++u) {
      TinstMIR &use = *rec->Uses[u];
      if (use.Source1 == t) {
        use.Source1 = v;
        if (retyped && !use.TypeOverride1) use.TypeOverride1 = t;
      }
      if (IsBinaryOperator(use.Operator) && use.Source2 == t) {
        use.Source2 = v;
        if (retyped && !use.TypeOverride2) use.TypeOverride2 = t;
      }
      Note(v, rec->UseIndexes[u]);
    }
    if (int32_t *at = FOccursIndex.Find(t)) FOccurs[size_t(*at)].Erased = true;
    if (d.Source1 && d.Source1->StorageClass == scTemporary) next.push_back(di);
  }
};

}  // namespace

void CoalesceDestinations(Toptimizer &opt, TOptimRoutine &routine, bool repeat) {
  TCoalescer(opt, routine).Run(repeat);
}
