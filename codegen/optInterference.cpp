// BuildInterference: which temporaries may share scratch storage.
// Group i (Toptimizer::Groups) holds temporary i first, then every later
// temporary whose definition lies inside temporary i's live range (a
// library result right after the head), read later or not. Temporaries
// that live across a call move to the frame (StorageClass 2), library
// results among them get a copy-out position, and the operands of library
// calls get placement hints (PassMode 3: not at offsets 1 to 3; 4: at
// offset 4 or later).
//
// Requires: the def-use table and CallPoints of BuildDefUseTable. Leaves the
// groups, CopyOut and GroupDefIndex for AllocateTemporaries and empties the
// table.
#include <algorithm>

#include "unOptimizerPasses.h"

namespace {

class TInterferenceBuilder {
public:
  TInterferenceBuilder(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r), FTable(opt.Temporaries) {}

  void Run() {
    int n = FTable.Count();
    FOpt.Groups.assign(size_t(n), {});
    FOpt.CopyOut.assign(size_t(n), 0);
    FOpt.GroupDefIndex.assign(size_t(n), -1);
    for (int i = 0; i < n; ++i) {
      FOpt.Groups[size_t(i)].push_back(FTable.Temporary(i));
      FOpt.GroupDefIndex[size_t(i)] = FTable.Record(i)->DefIndex;
    }
    BuildGroups();
    MarkLiveAcrossCalls();
    SetLibraryOperandHints();
    FTable.Clear();
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  TDefUseTable &FTable;

  bool Live(int e) const { return !FTable.Removed(e) && !FTable.Record(e)->Uses.empty(); }
  // A definition that nothing reads (kept for a volatile read among its
  // operands) still writes the temporary's storage.
  bool Written(int e) const { return !FTable.Removed(e) && FTable.Record(e)->FirstDefIndex >= 0; }

  // S last reads T and defines T2: may T2 share T's storage? No when the
  // code for S writes its destination before it has read all sources.
  bool SharingForbidden(const TinstMIR &s) const {
    uint8_t op = s.Operator;
    if (op == opMul || op == opDiv || op == opMod || op == opTypeCast || op == opRead ||
        s.OperationType == idtReal)
      return false;
    if (s.Kind == mirCondJump) return true;
    // The code for S takes a temporary operand found in its destination's
    // storage as already in place: one narrower than the destination would
    // lack its extension there.
    if (s.Dest && ((IsTemporaryObj(s.Source1) && s.Source1->Size < s.Dest->Size) ||
                   (IsBinaryOperator(op) && IsTemporaryObj(s.Source2) && s.Source2->Size < s.Dest->Size)))
      return true;
    bool wide = s.OperationType == idtDword || s.OperationType == idtLongint;
    if (IsComparisonOperator(op) && (IsTemporaryObj(s.Source1) || IsTemporaryObj(s.Source2))) return true;
    if ((op == opShr || op == opShl) && IsTemporaryObj(s.Source2)) return true;
    if (op == opSub && wide && IsTemporaryObj(s.Source2)) return true;
    // A subtrahend narrower than the difference is extended (by its sign)
    // after byte 0 of the difference has been written.
    if (op == opSub && IsTemporaryObj(s.Source2) && s.Dest && s.Source2->Size < s.Dest->Size) return true;
    if (FOpt.TargetIsPic16 && op == opAdd && wide && s.Source2) {
      const TIntermObj *a = s.Source1, *b = s.Source2;
      if (b->Size == 4) {
        bool narrowOrConst = IsConstantOperand(a) || (a && a->Size < 4);
        if ((IsTemporaryObj(b) && narrowOrConst) || IsConstantOperand(b)) return true;
      } else if (IsTemporaryObj(a)) {
        return true;
      }
    }
    if (op == opAddressOf && IsTemporaryObj(s.Source1) && IsRecordObj(s.Source1)) return true;
    return false;
  }

  void Join(int i, TIntermObj *t2) {
    auto &g = FOpt.Groups[size_t(i)];
    if (t2->StorageClass == scCallResult)
      g.insert(g.begin() + 1, t2);
    else
      g.push_back(t2);
  }

  // Entries are recorded in instruction order, so first definitions never
  // decrease along the table: the later temporaries that start inside T's
  // range are a run of entries right after T.
  void BuildGroups() {
    int n = FTable.Count();
    for (int i = 0; i < n; ++i) {
      if (!Live(i)) continue;
      int u = FTable.Record(i)->LastUse();
      for (int j = i + 1; j < n; ++j) {
        int d2 = FTable.Record(j)->FirstDefIndex;
        if (d2 > u) break;
        if (!Written(j)) continue;
        if (d2 < u) {
          Join(i, FTable.Temporary(j));
        } else {
          const TinstMIR *s = FRoutine.Mir->At(u);
          if (s && SharingForbidden(*s)) Join(i, FTable.Temporary(j));
        }
      }
    }
  }

  void MarkLiveAcrossCalls() {
    std::vector<int> calls = FOpt.CallPoints;
    std::sort(calls.begin(), calls.end());
    calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
    for (int e = 0; e < FTable.Count(); ++e) {
      if (!Live(e)) continue;
      TDefUsesObjs *rec = FTable.Record(e);
      auto c = std::upper_bound(calls.begin(), calls.end(), rec->DefIndex);
      if (c == calls.end() || *c >= rec->LastUse()) continue;
      TIntermObj *t = FTable.Temporary(e);
      FOpt.CopyOut[size_t(e)] = t->StorageClass == scCallResult ? rec->DefIndex + 1 : -1;
      t->StorageClass = scLocal;
    }
  }

  void SetLibraryOperandHints() {
    for (int c : FOpt.CallPoints) {
      TinstMIR *s = FRoutine.Mir->At(c);
      if (!s || s->Kind != mirOperation || IsUnaryOperator(s->Operator)) continue;
      uint8_t op = s->Operator;
      bool ordered = op == opSub || op == opDiv || op == opMod || op == opGreater || op == opLess ||
                     op == opGreaterEqual || op == opLessEqual;
      TIntermObj *a = s->Source1, *b = s->Source2;
      if (ordered) {
        if (b && a && b->StorageClass == scCallResult && a->StorageClass == scTemporary) {
          b->StorageClass = scLocal;
          int e = FTable.Find(b);
          if (e >= 0) FOpt.CopyOut[size_t(e)] = FTable.Record(e)->DefIndex + 1;
        }
        if (b && b->StorageClass == scTemporary) b->PassMode = 4;
      } else {
        if (IsTemporaryObj(a)) a->PassMode = 3;
        if (IsTemporaryObj(b)) b->PassMode = 3;
      }
    }
  }
};

}  // namespace

void BuildInterference(Toptimizer &opt, TOptimRoutine &routine) { TInterferenceBuilder(opt, routine).Run(); }
