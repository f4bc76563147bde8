// RemoveJumpsToNextLabel: deletes every goto whose target is the label
// directly after it (names compared ignoring case). Conditional jumps stay.
//
// Requires: the routine's begin and end. Re-splits the routine when it
// deletes.
#include "platform/StrUtils.h"
#include "unOptimizerPasses.h"

void RemoveJumpsToNextLabel(Toptimizer &opt, TOptimRoutine &r) {
  if (r.BeginIndex < 0 || r.EndIndex < 0) return;
  std::vector<int> dead;
  for (int k = r.BeginIndex + 1; k < r.EndIndex; ++k) {
    const TinstMIR &go = *(*r.Mir)[k];
    const TinstMIR *next = r.Mir->At(k + 1);
    if (go.Kind == mirGoto && next && next->Kind == mirLabel && SameText(go.Target, next->Target))
      dead.push_back(k);
  }
  if (dead.empty()) return;
  r.Mir->DeleteIndexes(dead);
  opt.Resplit(r);
}
