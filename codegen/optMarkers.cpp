// RewriteMarkers: rewrites the jump pattern around marker instructions
// (kind 12): the conditional jump after a marker becomes a label, the jump
// four places before it is aimed at the old or the new target, and the
// jumps before the marker that lead to the pattern's exit follow it. The
// compiler emits no markers, so this rewrite is kept minimal: it only acts
// when the whole pattern lies inside the routine.
//
// Requires: the routine's blocks. Deletions go to DeadList (highest index
// first); the caller deletes them.
#include "platform/NumberText.h"
#include "unOptimizerPasses.h"

namespace {

void RetargetEarlierJumps(TOptimRoutine &r, int i, const std::string &exitTarget, const std::string &relabel) {
  int counter = 0;
  for (int k = i - 1; k > r.BeginIndex; --k) {
    TinstMIR &j = *(*r.Mir)[k];
    if (j.Kind == mirRoutineBegin) return;
    if (j.Kind == mirMarker) {
      ++counter;
    } else if (j.Kind == mirCondJump) {
      if (j.Target == exitTarget) {
        j.Target = relabel;
        --counter;
      } else if (counter < 0) {
        return;
      }
    }
  }
}

}  // namespace

void RewriteMarkers(Toptimizer &opt, TOptimRoutine &r) {
  if (r.Blocks.empty()) return;
  int first = r.Blocks.front().First, last = r.Blocks.back().Last;
  for (int i = last; i > first; --i) {
    TinstMIR &marker = *(*r.Mir)[i];
    TinstMIR *jump = r.Mir->At(i + 1);
    if (marker.Kind != mirMarker || !jump || jump->Kind != mirCondJump) continue;
    if (jump->Operator != opNot && jump->Operator != opAssign) continue;
    if (i - 5 <= r.BeginIndex || i + 1 >= r.EndIndex) continue;
    std::string oldTarget = jump->Target;
    std::string newName = "L";
    newName += IntToText(i);
    newName += "_ex_";
    newName += oldTarget;
    std::string x = jump->Operator == opNot ? newName : oldTarget;
    std::string y = jump->Operator == opNot ? oldTarget : newName;
    jump->Kind = mirLabel;
    jump->Target = newName;
    const TinstMIR &test = *(*r.Mir)[i - 2];
    bool notOne = !(test.Source1 && test.Source1->Value == 1);
    TinstMIR &aimed = *(*r.Mir)[i - 4];
    aimed.Target = notOne ? x : y;
    std::string relabel = notOne ? y : x;
    std::string exitTarget = (*r.Mir)[i - 3]->Target;
    for (int d : {i, i - 1, i - 2, i - 3, i - 5}) opt.DeadList.push_back(d);
    RetargetEarlierJumps(r, i, exitTarget, relabel);
  }
}
