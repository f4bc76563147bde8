// AssignPointerRegisters: a pointer temporary used for one dereference (or,
// on PIC18, as the address of one indexed store) is renamed to a hardware
// file-select register, so the pointer is computed straight into it: "FSR"
// on PIC16, "FSR0L" on PIC18 (dereference), "FSR1L" on PIC18 (store).
// Nothing between the pointer's definition and its use may use the same
// register: every instruction there must be a plain operation without an
// indirect destination, indirect source or dereference.
//
// Requires: the def-use table of BuildDefUseTable; frees it.
#include "platform/StrUtils.h"
#include "unOptimizerPasses.h"

namespace {

class TPointerRegisters {
public:
  TPointerRegisters(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r) {}

  void Run() {
    Prefix();
    TDefUseTable &table = FOpt.Temporaries;
    for (int e = 0; e < table.Count(); ++e)
      if (!table.Removed(e)) Consider(table.Temporary(e), *table.Record(e));
    table.Clear();
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  std::vector<int> FPlainBreaks;  // non-operations and indexed destinations before i
  std::vector<int> FDerefBreaks;  // the same plus dereferences and indexed sources

  TinstMIR &At(int k) const { return *(*FRoutine.Mir)[k]; }

  void Prefix() {
    int n = FRoutine.Mir->Count();
    FPlainBreaks.assign(size_t(n) + 1, 0);
    FDerefBreaks.assign(size_t(n) + 1, 0);
    for (int k = 0; k < n; ++k) {
      const TinstMIR &i = At(k);
      bool plain = i.Kind != mirOperation || HasIndex(i.Dest);
      bool deref = plain || i.Operator == opDereference || HasIndex(i.Source1) ||
                   (IsBinaryOperator(i.Operator) && HasIndex(i.Source2));
      FPlainBreaks[size_t(k) + 1] = FPlainBreaks[size_t(k)] + (plain ? 1 : 0);
      FDerefBreaks[size_t(k) + 1] = FDerefBreaks[size_t(k)] + (deref ? 1 : 0);
    }
  }

  static int Count(const std::vector<int> &prefix, int from, int to) {  // inclusive range
    if (from > to) return 0;
    return prefix[size_t(to) + 1] - prefix[size_t(from)];
  }

  static void Rename(TIntermObj *t, const char *reg) {
    t->StorageClass = scGlobal;
    t->SourceName = t->LinkName = reg;
  }

  void Consider(TIntermObj *t, const TDefUsesObjs &rec) {
    if (t->StorageClass != scTemporary || IsRomPointer(t) || rec.Uses.empty()) return;
    int def = rec.DefIndex, last = rec.LastUse();
    if (def < 0 || last <= def) return;
    const TinstMIR &l = At(last);
    bool pic18 = !FOpt.TargetIsPic16;
    if (pic18 && l.Kind == mirOperation && l.Operator == opAssign && rec.Uses.size() == 1 && l.Dest &&
        l.Dest->Index == t) {
      bool empty = last - def < 2;
      if (Count(FPlainBreaks, def + 1, last - 1) != 0) return;
      if (!empty && StartsText("FSR1L", t->LinkName)) return;
      Rename(t, "FSR1L");
      return;
    }
    if (l.Kind != mirOperation || l.Operator != opDereference || HasIndex(l.Dest)) return;
    const TinstMIR &d = At(def);
    if (d.Kind == mirOperation && d.Operator == opDereference && d.Dest == t) return;
    if (Count(FDerefBreaks, def + 1, last - 1) != 0) return;
    if (StartsText(pic18 ? "FSR0" : "FSR", t->LinkName)) return;
    Rename(t, pic18 ? "FSR0L" : "FSR");
  }
};

}  // namespace

void AssignPointerRegisters(Toptimizer &opt, TOptimRoutine &routine) { TPointerRegisters(opt, routine).Run(); }
