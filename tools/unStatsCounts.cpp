#include "unStatsCounts.h"

#include <unordered_set>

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
