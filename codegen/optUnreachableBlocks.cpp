// RemoveUnreachableBlocks: deletes the blocks that no path from the
// routine's first block reaches. A block is reached by falling through from
// a reached block that does not end in a goto or return, or through a goto,
// conditional jump or gosub to the label it begins with. A label named in an
// assembly line (the back end resolves such names) counts as reached.
//
// Requires: the routine's blocks. Re-splits the routine when it deletes.
#include <string_view>
#include <vector>

#include "platform/StrUtils.h"
#include "unFlatMap.h"
#include "unOptimizerPasses.h"

namespace {

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '?' ||
         c == '.';
}

// Every name-like word of an assembly line.
template <class F>
void ForEachWord(std::string_view text, F f) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !IsNameChar(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && IsNameChar(text[i])) ++i;
    if (i > start) f(text.substr(start, i - start));
  }
}

// Labels and pending jump targets are views of the routine's instruction
// texts, which the pass does not change before it deletes.
class TReachability {
public:
  TReachability(Toptimizer &opt, TOptimRoutine &r) : FOpt(opt), FRoutine(r) {}

  void Run() {
    int n = int(FRoutine.Blocks.size());
    if (n == 0) return;
    FVisited.assign(size_t(n), 0);
    RecordLabels();
    Walk(0);
    for (size_t next = 0; next < FPending.size(); ++next) {
      const int *block = FLabelBlock.Find(FPending[next]);
      if (!block || FVisited[size_t(*block)]) continue;
      Walk(*block);
    }
    DeleteUnvisited();
  }

private:
  Toptimizer &FOpt;
  TOptimRoutine &FRoutine;
  std::vector<char> FVisited;
  TFlatMap<std::string_view, int> FLabelBlock;  // case-sensitive, the first block of a name
  std::vector<std::string_view> FPending;
  // Letter case ignored -> the first label of that name (assembly lines
  // name labels in any case).
  TFlatMap<std::string_view, std::string_view, TTextHashIgnoreCase, TTextEqualIgnoreCase> FLowerLabels;

  const TinstMIR &At(int k) const { return *(*FRoutine.Mir)[k]; }

  void RecordLabels() {
    for (int b = 0; b < int(FRoutine.Blocks.size()); ++b) {
      const TinstMIR &first = At(FRoutine.Blocks[size_t(b)].First);
      if (first.Kind == mirLabel) {
        FLabelBlock.Get(first.Target, b);
        FLowerLabels.Get(first.Target, first.Target);
      }
    }
    if (FLowerLabels.Empty()) return;
    for (int k = FRoutine.BeginIndex + 1; k < FRoutine.EndIndex; ++k)
      if (At(k).Kind == mirAsmText)
        ForEachWord(At(k).Target, [&](std::string_view w) {
          if (const std::string_view *label = FLowerLabels.Find(w)) FPending.push_back(*label);
        });
  }

  void Walk(int b) {
    int n = int(FRoutine.Blocks.size());
    while (b < n && !FVisited[size_t(b)]) {
      FVisited[size_t(b)] = 1;
      const TinstMIR &last = At(FRoutine.Blocks[size_t(b)].Last);
      if (last.Kind == mirGoto || last.Kind == mirCondJump || last.Kind == mirGosub) FPending.push_back(last.Target);
      if (last.Kind == mirGoto || last.Kind == mirReturn) return;
      ++b;
    }
  }

  void DeleteUnvisited() {
    std::vector<int> dead;
    for (size_t b = 0; b < FVisited.size(); ++b)
      if (!FVisited[b])
        for (int k = FRoutine.Blocks[b].First; k <= FRoutine.Blocks[b].Last; ++k) dead.push_back(k);
    if (dead.empty()) return;
    FRoutine.Mir->DeleteIndexes(dead);
    FOpt.Resplit(FRoutine);
  }
};

}  // namespace

void RemoveUnreachableBlocks(Toptimizer &opt, TOptimRoutine &routine) { TReachability(opt, routine).Run(); }
