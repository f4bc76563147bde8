// RemoveDeadStores: deletes the operations whose destination nothing live
// reads. Live from the start: stores through a pointer, stores into globals,
// parameters, call results and volatile objects, reads of volatile objects,
// conditional jumps, indirect calls and returns of a value. A live
// instruction makes live every candidate store into an object it reads (its
// sources, the wholes of the parts it reads, their index operands, a
// pointer's referent), and a record or array whose address is taken keeps
// the stores into its parts. An object named in an assembly line keeps its
// stores. The destination of a deleted
// store loses its data type (the code becomes its Value), which marks it
// unused, unless a store live from the start still writes it.
//
// Requires: the routine's begin and end. Re-splits the routine when it
// deletes.
#include <cctype>
#include <unordered_set>
#include <vector>

#include "platform/StrUtils.h"
#include "unFlatMap.h"
#include "unOptimizerPasses.h"

namespace {

class TDeadStores {
public:
  TDeadStores(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r) {}

  void Run() {
    if (FRoutine.BeginIndex < 0 || FRoutine.EndIndex < 0) return;
    Classify();
    for (size_t next = 0; next < FWork.size(); ++next) Process(At(FWork[next]));
    DeleteDead();
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  std::vector<char> FCandidate;  // by MIR index: 1 while a candidate
  // Candidate stores by destination and by whole of the destination: lists
  // of MIR indexes in the order they were met, kept in one node array.
  struct TList {
    int32_t First = -1, Last = -1;
  };
  struct TNode {
    int Index;
    int32_t Next;
  };
  TFlatMap<const TIntermObj *, TList> FByDest, FByWhole;
  std::vector<TNode> FNodes;
  std::vector<int> FWork;  // a queue: FIFO by position
  std::vector<const TIntermObj *> FMarked;
  size_t FMarkedDone = 0;
  TFlatMap<const TIntermObj *, bool> FEverMarked;
  std::unordered_set<std::string> FAsmWords;
  // Objects other than those of LiveDestination that a store live from the
  // start writes: a local that a read of a volatile object is stored into
  // stays, though its other stores may go.
  TFlatMap<const TIntermObj *, bool> FLiveDest;

  void Append(TList &List, int Index) {
    const int32_t n = int32_t(FNodes.size());
    FNodes.push_back({Index, -1});
    if (List.Last >= 0)
      FNodes[size_t(List.Last)].Next = n;
    else
      List.First = n;
    List.Last = n;
  }

  TinstMIR &At(int k) const { return *(*FRoutine.Mir)[k]; }

  // A store into d is live whatever reads d.
  static bool LiveDestination(const TIntermObj *d) {
    if (!d || HasIndex(d) || IsVolatileObj(d)) return true;
    return d->StorageClass == scGlobal || d->StorageClass == scParameter || d->StorageClass == scCallResult;
  }

  // Reading a device register may change it (a receive buffer, a flag
  // cleared by the read): the read stays. Taking its address reads nothing.
  static bool ReadsVolatileMemory(const TinstMIR &i) {
    return i.Operator != opAddressOf &&
           (IsVolatileMemory(i.Source1) || (IsBinaryOperator(i.Operator) && IsVolatileMemory(i.Source2)));
  }

  void CollectAsmWords() {
    for (int k = FRoutine.BeginIndex + 1; k < FRoutine.EndIndex; ++k) {
      if (At(k).Kind != mirAsmText) continue;
      std::string w;
      for (char c : At(k).Target + " ") {
        bool name = std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '?';
        if (name) {
          w += c;
        } else if (!w.empty()) {
          FAsmWords.insert(LowerCase(w));
          w.clear();
        }
      }
    }
  }

  bool NamedInAsm(const TIntermObj *d) const {
    if (FAsmWords.empty() || !d) return false;
    return FAsmWords.count(LowerCase(d->LinkName)) || FAsmWords.count(LowerCase(d->SourceName));
  }

  void Classify() {
    int n = FRoutine.Mir->Count();
    FCandidate.assign(size_t(n), 0);
    CollectAsmWords();
    for (int k = FRoutine.BeginIndex + 1; k < FRoutine.EndIndex; ++k) {
      TinstMIR &i = At(k);
      switch (i.Kind) {
        case mirOperation:
          if (LiveDestination(i.Dest)) {
            FWork.push_back(k);
          } else if (ReadsVolatileMemory(i) || NamedInAsm(i.Dest)) {
            FWork.push_back(k);
            FLiveDest.Get(i.Dest, false) = true;
          } else {
            FCandidate[size_t(k)] = 1;
            Append(FByDest[i.Dest], k);
            ForEachWhole(i.Dest, [&](const TIntermObj *w) { Append(FByWhole[w], k); });
          }
          break;
        case mirCondJump: FWork.push_back(k); break;
        case mirCall:
          if (i.Source1 && i.Source1->Index) FWork.push_back(k);
          break;
        case mirReturn:
          if (i.Dest) FWork.push_back(k);  // the caller reads the returned object
          break;
        default: break;
      }
    }
  }

  void ReviveList(TList &List) {
    for (int32_t n = List.First; n >= 0; n = FNodes[size_t(n)].Next) {
      const int k = FNodes[size_t(n)].Index;
      if (FCandidate[size_t(k)]) {
        FCandidate[size_t(k)] = 0;
        FWork.push_back(k);
      }
    }
    List = TList();
  }

  void ReviveStoresInto(const TIntermObj *x) {
    if (!x) return;
    if (TList *list = FByDest.Find(x)) ReviveList(*list);
  }

  void Mark(const TIntermObj *x) {
    if (!x) return;
    bool &marked = FEverMarked.Get(x, false);
    if (marked) return;
    marked = true;
    FMarked.push_back(x);
  }

  void MarkUsedObject(const TIntermObj *x) {
    for (int guard = 0; x && guard < 64; ++guard) {
      const TIntermObj *ref = x->Target;
      if (!ref) {
        if (x->DataType == idtArray || IsRecordObj(x)) Mark(x);
        return;
      }
      if (x->StorageClass == scGlobal) Mark(ref);
      if (ref->DataType == idtBitField) Mark(ref);
      if (ref->DataType == idtByte) ReviveStoresInto(ref);
      x = ref;
    }
  }

  void ReviveMarkedParts() {
    while (FMarkedDone < FMarked.size()) {
      const TIntermObj *m = FMarked[FMarkedDone++];
      if (TList *list = FByWhole.Find(m)) ReviveList(*list);
    }
  }

  void Reads(const TIntermObj *r) {
    if (!r) return;
    ReviveStoresInto(r);
    // A byte of a variable (a bit read above its low byte) reads what the
    // stores into the whole variable left there.
    ForEachWhole(r, [&](const TIntermObj *w) { ReviveStoresInto(w); });
    MarkUsedObject(r);
    if (r->Index) ReviveStoresInto(r->Index);
  }

  void Process(TinstMIR &p) {
    if (p.Kind == mirOperation && HasIndex(p.Dest)) ReviveStoresInto(p.Dest->Index);
    const TIntermObj *r = nullptr;
    if (p.Kind == mirCall) {
      r = p.Source1 ? p.Source1->Index : nullptr;
    } else if (p.Kind == mirReturn) {
      r = p.Dest;
    } else {
      r = p.Source1;
      const TIntermObj *s = p.Source1;
      if (p.Kind == mirOperation && p.Operator == opAssign && s && s->StorageClass == scGlobal &&
          s->DataType == idtPointer && s->Target) {
        MarkUsedObject(s);
        r = s->Target;
      }
    }
    Reads(r);
    if (IsBinaryOperator(p.Operator) && p.Source2 != r) Reads(p.Source2);
    ReviveMarkedParts();
  }

  void DeleteDead() {
    std::vector<int> dead;
    for (int k = 0; k < int(FCandidate.size()); ++k)
      if (FCandidate[size_t(k)]) dead.push_back(k);
    if (dead.empty()) return;
    for (int k : dead) {
      TIntermObj *d = At(k).Dest;
      if (d->DataType != idtNotSet && !FLiveDest.Find(d)) {
        d->Value = d->DataType;
        d->DataType = idtNotSet;
      }
    }
    FRoutine.Mir->DeleteIndexes(dead);
    FOpt.Resplit(FRoutine);
  }
};

}  // namespace

void RemoveDeadStores(Toptimizer &opt, TOptimRoutine &routine) { TDeadStores(opt, routine).Run(); }
