#include "unStatsCounts.h"

#include <algorithm>
#include <unordered_set>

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

int32_t CountRomFree(const TQOBFile &DebugFile, const std::string &DeviceName, const std::vector<TRange> &Pages,
                     int32_t CalibrationWord) {
  const int32_t unit = DeviceName.rfind("P18", 0) == 0 ? 2 : 1;
  auto inPages = [&](int64_t address) {
    return std::any_of(Pages.begin(), Pages.end(), [&](const TRange &p) { return p.Contains(address); });
  };
  int64_t free = 0;
  for (const TRange &p : Pages) free += std::max<int64_t>(0, int64_t(p.Hi) - p.Lo + 1);
  if (CalibrationWord >= 0 && inPages(CalibrationWord)) --free;
  std::unordered_set<int64_t> used;
  for (int i = 0; i < DebugFile.Count(); ++i) {
    const TQOBStructure &r = *DebugFile[i];
    if (r.Ints[0] != 210 && r.Ints[0] != 211) continue;
    const int32_t size = (r.Strs[5].size() > 4 ? 2 : 1) * unit;
    for (int64_t a = r.Ints[6]; a < int64_t(r.Ints[6]) + size; ++a)
      if (a != CalibrationWord && inPages(a) && used.insert(a).second) --free;
  }
  return int32_t(std::clamp<int64_t>(free, 0, INT32_MAX));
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
