/*
 * Turns the records of a debug image into the listing, tables, bars and texts of the statistics.
 * LoadStatistics fills the image; the other functions scan it afresh and choose records by
 * Ints[0]: 200 opens a routine, 299 closes it, 210 and 211 are code, 10000 is a variable. Ints[6]
 * is read as the address. The caller tree comes from a separate text, parsed by ReadCallerTable.
 * No state is kept here between calls.
 */
#include "unStatsData.h"

#include <algorithm>
#include <filesystem>

#include "compiler/unQobFile.h"
#include "linker/unMnemonics.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace {

bool IsCode(const TQOBStructure &r) { return r.Ints[0] == 210 || r.Ints[0] == 211; }

// The device's own register definitions come from the unit named like it.
bool IsDeviceUnit(const TQOBStructure &r, const std::string &DeviceName) {
  return SameText(ChangeFileExt(r.Strs[1], ""), DeviceName);
}

// The mask keeps a negative address to 32 bits: -1 gives FFFFFFFF, not sixteen digits.
std::string Hex4(int64_t Value) { return IntToHex(uint64_t(Value) & 0xFFFFFFFFu, 4); }

}  // namespace

bool StatsIsPic18(const std::string &DeviceName) { return DeviceName.rfind("P18", 0) == 0; }

std::vector<std::string> StatisticsListing(const TQOBFile &DebugFile, const std::string &DeviceName) {
  // A wider test than StatsIsPic18: case is ignored and "p18" may stand anywhere in the name.
  const bool pic18 = LowerCase(DeviceName).find("p18") != std::string::npos;
  std::vector<std::string> lines = {"; ADDRESS\tOPCODE\tASM", "; ----------------------------------------------"};
  for (int i = 0; i < DebugFile.Count(); ++i) {
    const TQOBStructure &r = *DebugFile[i];
    if (!IsCode(r)) continue;
    const std::string &code = r.Strs[5];
    std::string line = "$" + Hex4(r.Ints[6]) + "\t\t$" + code;
    if (pic18 && code.size() < 6) line += "\t    ";  // lines one-word and two-word mnemonics up
    line += "\t" + std::string(InstrMnemonic(pic18, r.Ints[1]));
    if (!r.Strs[0].empty()) line += "\t" + std::string(r.Strs[0]);
    if (!r.Strs[1].empty()) line += ", " + std::string(r.Strs[1]);
    if (!r.Strs[2].empty()) line += ", " + std::string(r.Strs[2]);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<TStatsRoutine> RoutineSizes(const TQOBFile &DebugFile, const std::string &DeviceName) {
  // On these devices an instruction word spans two addresses, so sizes are halved below.
  const bool twoUnits = DeviceName.rfind("P18", 0) == 0 || DeviceName.rfind("P30", 0) == 0;
  std::vector<TStatsRoutine> routines;
  // The image ends with source-file records, never inside a routine: the
  // last record takes no part.
  for (int i = 0; i + 1 < DebugFile.Count(); ++i) {
    const TQOBStructure &r = *DebugFile[i];
    if (r.Ints[0] == 200) {
      TStatsRoutine routine;
      routine.Name = r.Strs[0];
      routine.Start = routine.Last = r.Ints[6];
      routines.push_back(std::move(routine));
    } else if (routines.empty()) {
      continue;
    } else if (IsCode(r)) {
      // Last follows each code record and so ends at the routine's final instruction.
      routines.back().Last = r.Ints[6];
    } else if (r.Ints[0] == 299) {
      TStatsRoutine &routine = routines.back();
      const int64_t size = int64_t(routine.Last) - routine.Start;
      // Size is in words. From 100 to 104 it is (4 + 2) / 2 = 3 with two addresses a word,
      // otherwise 4 + 1 = 5.
      routine.Size = int32_t(twoUnits ? (size + 2) / 2 : size + 1);
      routine.Ended = true;
    }
  }
  return routines;
}

void RegisterLists(const TQOBFile &DebugFile, const std::string &DeviceName, std::vector<TStatsRegister> &Gpr,
                   std::vector<TStatsRegister> &Sfr) {
  Gpr.clear();
  Sfr.clear();
  for (int i = 0; i < DebugFile.Count(); ++i) {
    const TQOBStructure &r = *DebugFile[i];
    if (r.Ints[0] != 10000) continue;
    const std::string key = "0x" + Hex4(r.Ints[6]);
    if (IsDeviceUnit(r, DeviceName)) {
      // Device registers stay in the order of the image; only Gpr is sorted.
      Sfr.push_back({key, r.Strs[0]});
      continue;
    }
    // Two different names are shown as "name (second)"; equal ones, ignoring case, are shown once.
    const std::string &name = r.Strs[0], &second = r.Strs[2];
    std::string shown;
    if (name.empty())
      shown = second;
    else if (SameText(second, name))
      shown = name;
    else
      shown = name + " (" + second + ")";
    Gpr.push_back({key, shown});
  }
  // The keys are zero-padded, so text order is address order among keys of equal length. The
  // stable sort keeps variables that share an address in image order.
  std::stable_sort(Gpr.begin(), Gpr.end(),
                   [](const TStatsRegister &a, const TStatsRegister &b) { return CompareText(a.Address, b.Address) < 0; });
}

void MemoryBars(const TQOBFile &DebugFile, const std::string &DeviceName, int32_t RomSize, int32_t RamSize,
                std::vector<TStatsBar> &Rom, std::vector<TStatsBar> &Ram) {
  // CountRomUsed counts bytes on "P18" devices and words elsewhere, so RomSize must come in the
  // same unit.
  const int32_t rom = CountRomUsed(DebugFile, DeviceName), ram = CountRamUsed(DebugFile, DeviceName);
  Rom = {{"Free ROM", 10, RomSize - rom, false}, {"Used ROM", 15, rom, true}};
  Ram = {{"Free RAM", 30, RamSize - ram, false}, {"Used RAM", 35, ram, true}};
}

std::vector<TCallerNode> ReadCallerTable(const std::string &Text) {
  std::vector<TCallerNode> nodes;
  for (const std::string &line : SplitLines(Text)) {
    size_t tabs = 0;
    while (tabs < line.size() && line[tabs] == '\t') ++tabs;
    std::string name = Trim(line.substr(tabs));
    if (name.empty()) continue;
    // The cap keeps the cast to 32 bits in range however many tabs a line has.
    int32_t depth = int32_t(std::min<size_t>(tabs, 1u << 20));
    // A node lies at most one level below the one before it, so no level is skipped: lines with 0,
    // 3 and 3 tabs get depths 0, 1 and 2. The first node has depth 0.
    const int32_t deepest = nodes.empty() ? 0 : nodes.back().Depth + 1;
    nodes.push_back({std::min(depth, deepest), std::move(name)});
  }
  return nodes;
}

int32_t CallerTreeDepth(const std::vector<TCallerNode> &Nodes) {
  // An empty list gives 0, the same as a list of roots.
  int32_t depth = 0;
  for (const TCallerNode &n : Nodes) depth = std::max(depth, n.Depth);
  return depth;
}

std::string CallerTableFileFor(const std::string &DebugFileName) {
  return ChangeFileExt(DebugFileName, "") + "_callertable.txt";
}

TRoutineDetails RoutineDetails(const TQOBFile &DebugFile, const std::string &DeviceName, const std::string &NodeText,
                               int32_t MaxDepth) {
  TRoutineDetails d;
  int start = -1;
  // The first routine whose name matches exactly, case included, is taken; the search then stops.
  for (int i = 0; i < DebugFile.Count() && start < 0; ++i)
    if (DebugFile[i]->Ints[0] == 200 && DebugFile[i]->Strs[0] == NodeText) start = i;
  if (start < 0) return d;
  const TQOBStructure &r = *DebugFile[start];
  d.Found = true;
  d.Unit = r.Strs[1];
  d.RealName = r.Strs[0];
  d.StartAddress = IntToText(r.Ints[6]);
  if (start + 1 < DebugFile.Count()) {
    // The name comes from the record after the routine's start, less its last character.
    const std::string next = DebugFile[start + 1]->Strs[0];
    d.ProcName = next.empty() ? next : next.substr(0, next.size() - 1);
  }
  // Stops at the closing record or at the end of the image. end is at least start + 1, so end - 1
  // is a valid index, and a routine with nothing inside ends at its own address.
  int end = start + 1;
  while (end < DebugFile.Count() && DebugFile[end]->Ints[0] != 299) ++end;
  const int32_t last = DebugFile[end - 1]->Ints[6];
  d.EndAddress = IntToText(last);
  int64_t size = int64_t(last) - r.Ints[6] + 1;
  // This size is in addresses, not words as in RoutineSizes: on a "P18" device 100 to 104 gives 6
  // here and 3 there.
  if (StatsIsPic18(DeviceName)) ++size;  // the last instruction's second byte
  d.Size = IntToText(size);
  d.Depth = IntToText(MaxDepth);
  return d;
}

std::string AddressHexText(const std::string &DecimalText) {
  auto v = TryTextToInt64(Trim(DecimalText));
  if (!v || Trim(DecimalText).empty()) return "";
  // "18" gives "0x0012".
  return "0x" + Hex4(*v);
}

TStatsLoad LoadStatistics(TQOBFile &DebugFile, const std::string &FileName) {
  // Cleared before the file is looked at, so that a missing file does not leave the previous
  // image's records on show.
  DebugFile.Clear();
  std::error_code ec;
  if (FileName.empty() || !std::filesystem::is_regular_file(FileName, ec)) return TStatsLoad::Missing;
  if (DebugFile.LoadFromFile(FileName) != 0) {
    // Drops whatever was read before the load failed.
    DebugFile.Clear();
    return TStatsLoad::Corrupted;
  }
  return TStatsLoad::Ok;
}

std::string StatsLoadMessage(TStatsLoad Result, const std::string &FileName) {
  const char *why = Result == TStatsLoad::Missing ? " is missing)." : " is corrupted).";
  return "Could not load statistics ('" + FileName + "'" + why;
}

std::string BarMarkText(const TStatsBar &Bar, int32_t Total, bool WithLabel) {
  // A free bar is turned back into its used amount, so Total must be the size the bars were made
  // with.
  const int32_t used = Bar.Used ? Bar.Value : Total - Bar.Value;
  // Both bars start from UsedPercent, so they add up to 100. With 3 of 1000 used, the used bar
  // shows 1 and the free bar 99, not the 99.7 of a direct division.
  const int32_t percent = Total > 0 ? (Bar.Used ? UsedPercent(used, Total) : 100 - UsedPercent(used, Total)) : 0;
  return WithLabel ? std::string(Bar.Label) + " " + IntToText(percent) + " %" : IntToText(percent) + "%";
}
