#include "unStatsCounts.h"

#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/UnMcuInfo.h"
#include "compiler/unQobFile.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

int32_t CountRomUsed(const TQOBFile &DebugFile, const std::string &DeviceName) {
  int32_t count = 0;
  for (int i = 0; i < DebugFile.Count(); ++i) {
    const TQOBStructure &r = *DebugFile[i];
    if (r.Ints[0] != 210 && r.Ints[0] != 211) continue;
    count += r.Strs[5].size() > 4 ? 2 : 1;  // the code text
  }
  return DeviceName.rfind("P18", 0) == 0 ? count * 2 : count;
}

namespace {

// Half-open address spans [first, second), sorted and joined where they
// touch or overlap.
using TSpans = std::vector<std::pair<int64_t, int64_t>>;

void JoinSpans(TSpans &Spans) {
  std::sort(Spans.begin(), Spans.end());
  size_t out = 0;
  for (const auto &s : Spans) {
    if (out > 0 && s.first <= Spans[out - 1].second)
      Spans[out - 1].second = std::max(Spans[out - 1].second, s.second);
    else
      Spans[out++] = s;
  }
  Spans.resize(out);
}

bool InSpans(const TSpans &Spans, int64_t Address) {
  return std::any_of(Spans.begin(), Spans.end(),
                     [&](const auto &s) { return s.first <= Address && Address < s.second; });
}

}  // namespace

int32_t CountRomFree(const TQOBFile &DebugFile, const std::string &DeviceName, const std::vector<TRange> &Pages,
                     int32_t CalibrationWord) {
  const int32_t unit = DeviceName.rfind("P18", 0) == 0 ? 2 : 1;
  int64_t free = 0;
  TSpans pages;
  for (const TRange &p : Pages) {
    free += std::max<int64_t>(0, int64_t(p.Hi) - p.Lo + 1);
    if (p.Hi >= p.Lo) pages.emplace_back(p.Lo, int64_t(p.Hi) + 1);
  }
  JoinSpans(pages);
  if (CalibrationWord >= 0 && InSpans(pages, CalibrationWord)) --free;
  // The code records as spans, joined, so that each address counts once
  // (a set of every address took 6 % of a build of 10,000 lines).
  TSpans code;
  for (int i = 0; i < DebugFile.Count(); ++i) {
    const TQOBStructure &r = *DebugFile[i];
    if (r.Ints[0] != 210 && r.Ints[0] != 211) continue;
    const int32_t size = (r.Strs[5].size() > 4 ? 2 : 1) * unit;
    const int64_t lo = r.Ints[6], hi = lo + size;
    // A routine's instructions follow one another: one span for them all.
    if (!code.empty() && code.back().first <= lo && lo <= code.back().second)
      code.back().second = std::max(code.back().second, hi);
    else
      code.emplace_back(lo, hi);
  }
  JoinSpans(code);
  // The used addresses within the pages; the calibration word is not code.
  int64_t used = 0;
  for (size_t c = 0, p = 0; c < code.size() && p < pages.size();) {
    used += std::max<int64_t>(0, std::min(code[c].second, pages[p].second) - std::max(code[c].first, pages[p].first));
    if (code[c].second < pages[p].second)
      ++c;
    else
      ++p;
  }
  if (InSpans(code, CalibrationWord) && InSpans(pages, CalibrationWord)) --used;
  return int32_t(std::clamp<int64_t>(free - used, 0, INT32_MAX));
}

int32_t CountRamUsed(const TQOBFile &DebugFile, const std::string &DeviceName) {
  std::unordered_set<int64_t> addresses;
  for (int i = 0; i < DebugFile.Count(); ++i) {
    const TQOBStructure &r = *DebugFile[i];
    if (r.Ints[0] != 10000) continue;
    if (SameText(ChangeFileExt(r.Strs[1], ""), DeviceName)) continue;  // the declaring unit
    // A damaged size must not make this loop for ever.
    int32_t size = r.Ints[2] < 0 ? 0 : (r.Ints[2] > 65536 ? 65536 : r.Ints[2]);
    for (int32_t k = 0; k < size; ++k) addresses.insert(int64_t(r.Ints[6]) + k);
  }
  return int32_t(addresses.size());
}

int32_t UsedPercent(int32_t Used, int32_t Size) {
  if (Size <= 0) return 0;
  const int64_t percent = int64_t(Used) * 100 / Size;
  return percent == 0 ? 1 : int32_t(percent);
}
