// Every device memory map in data/Defs against the gputils files it was
// made from: the linker script (lkr/<part>_g.lkr) and the header
// (header/p<part>.inc), read here on their own, not through the generator.
//
// One test per device file that gputils describes checks, address by
// address up to the header's __MAXRAM, which RAM byte the address reaches
// (itself, the byte of another bank it mirrors, or none), that the linker's
// bank query (IsMappedInBank) says a bank reaches exactly the bytes the
// chip lets it reach, that bad RAM is the header's unimplemented RAM plus,
// on a chip without RAM common to all banks, the bytes that an interrupt's
// W save writes in the other banks, and the RAM figure a build reports.
//
// What the gputils files say, as read here:
// - RAM regions are the DATABANK, SHAREBANK and ACCESSBANK lines outside
//   #IFDEF branches (their #ELSE side counts). Some scripts carry blocks
//   "//// Begin: Added in gputils" / "Changed in gputils" in which gputils
//   rewrote the maker's RAM lines and kept them as "////" comments; the
//   16F873A's rewrite describes another chip (bank 2 at 0x110 where the
//   header says nothing is, 0x70-0x7F common where banks 1 and 3 have RAM
//   of their own). The maker's lines hold; a RAM line of gputils counts
//   only where it overlaps none of them.
// - On PIC16 an unprotected DATABANK or SHAREBANK is RAM of its own; a
//   PROTECTED SHAREBANK is a bank's view of the unprotected block of the
//   same name, else of the one at the same bank offset in a bank of the
//   same parity, else in the lowest bank that has one. RAM that the header
//   calls implemented (up to __MAXRAM, outside __BADRAM) and that no line
//   covers is a view of the RAM at the same offset in the lowest bank that
//   has some (the 16C84's bank 1).
// gpsim's processor models agree with this for the chips it has; where they
// differ (16F689, 16F716, 16F871, 16F886) both gputils files agree with each
// other and the maps follow them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "compiler/UnMcuInfo.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

const std::string kMapsDefs = std::string(KOLVA_DATA_DIR) + "/Defs/";
const std::string kMapsGputils = "/usr/share/gputils/";
constexpr int64_t kPic16Bank = 0x80;

// "P16F873A" -> "16f873a"
std::string MapsPart(const std::string &device) { return LowerCase(device.substr(1)); }
std::string ScriptPath(const std::string &device) { return kMapsGputils + "lkr/" + MapsPart(device) + "_g.lkr"; }
std::string HeaderPath(const std::string &device) { return kMapsGputils + "header/p" + MapsPart(device) + ".inc"; }

bool HasGputilsFiles(const std::string &device) {
  std::error_code ec;
  return fs::is_regular_file(ScriptPath(device), ec) && fs::is_regular_file(HeaderPath(device), ec);
}

std::vector<std::string> DeviceFiles() {
  std::vector<std::string> devices;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(kMapsDefs, ec))
    if (e.path().extension() == ".qdx") devices.push_back(e.path().stem().string());
  std::sort(devices.begin(), devices.end());
  return devices;
}

std::vector<std::string> DevicesWithGputilsFiles() {
  std::vector<std::string> devices;
  for (const std::string &d : DeviceFiles())
    if (HasGputilsFiles(d)) devices.push_back(d);
  return devices;
}

// ---------------------------------------------------------------------------
// The linker script

enum TOrigin { oMaker, oGputils, oOriginal };

struct TRegion {
  std::string Kind, Name;
  int64_t Start = 0, End = 0;
  bool Protected = false;
  TOrigin Origin = oMaker;
  int64_t Size() const { return End - Start + 1; }
  bool Has(int64_t a) const { return Start <= a && a <= End; }
};

std::optional<TRegion> RegionOf(const std::string &line, TOrigin origin) {
  static const std::regex re(R"(^(DATABANK|SHAREBANK|ACCESSBANK)\s+(.*)$)", std::regex::icase);
  std::smatch m;
  if (!std::regex_match(line, m, re)) return std::nullopt;
  TRegion r;
  r.Kind = UpperCase(std::string(m[1]));
  r.Origin = origin;
  std::istringstream fields{std::string(m[2])};
  std::string field;
  std::optional<int64_t> start, end;
  while (fields >> field) {
    const size_t eq = field.find('=');
    const std::string key = UpperCase(field.substr(0, eq));
    if (eq == std::string::npos) {
      if (key == "PROTECTED") r.Protected = true;
    } else if (key == "NAME") {
      r.Name = field.substr(eq + 1);
    } else if (key == "START") {
      start = TryTextToInt64(field.substr(eq + 1));
    } else if (key == "END") {
      end = TryTextToInt64(field.substr(eq + 1));
    }
  }
  if (!start || !end) return std::nullopt;
  r.Start = *start;
  r.End = *end;
  return r;
}

// The RAM regions of the script that hold for the chip.
std::vector<TRegion> ScriptRam(const std::string &device) {
  std::vector<TRegion> all;
  std::vector<bool> branches;  // #IFDEF nesting: whether each level is taken
  bool inGputilsBlock = false;
  for (const std::string &raw : SplitLines(ReadFileBytes(ScriptPath(device)))) {
    const std::string t = Trim(raw);
    const bool taken = std::all_of(branches.begin(), branches.end(), [](bool b) { return b; });
    if (t.rfind("////", 0) == 0) {
      const std::string rest = Trim(t.substr(4)), up = UpperCase(rest);
      if (up.find("GPUTILS") != std::string::npos && up.rfind("BEGIN:", 0) == 0)
        inGputilsBlock = true;
      else if (up.find("GPUTILS") != std::string::npos && up.rfind("END:", 0) == 0)
        inGputilsBlock = false;
      else if (inGputilsBlock && taken)
        if (auto r = RegionOf(Trim(rest.substr(0, rest.find("//"))), oOriginal)) all.push_back(*r);
      continue;
    }
    const std::string code = Trim(t.substr(0, t.find("//")));
    const std::string up = UpperCase(code);
    if (up.rfind("#IFDEF", 0) == 0) {
      branches.push_back(false);
    } else if (up.rfind("#ELSE", 0) == 0) {
      if (!branches.empty()) branches.back() = !branches.back();
    } else if (up.rfind("#FI", 0) == 0) {
      if (!branches.empty()) branches.pop_back();
    } else if (taken) {
      if (auto r = RegionOf(code, inGputilsBlock ? oGputils : oMaker)) all.push_back(*r);
    }
  }
  std::vector<TRegion> ram;
  for (const TRegion &r : all) {
    const bool overlapsMaker = std::any_of(all.begin(), all.end(), [&](const TRegion &m) {
      return m.Origin != oGputils && m.Start <= r.End && r.Start <= m.End;
    });
    if (r.Origin != oGputils || !overlapsMaker) ram.push_back(r);
  }
  return ram;
}

// ---------------------------------------------------------------------------
// The header

struct THeaderRam {
  int64_t MaxRam = -1;
  std::set<int64_t> Bad;
};

THeaderRam HeaderRam(const std::string &device) {
  THeaderRam h;
  static const std::regex item(R"(H'([0-9A-Fa-f]+)'(\s*-\s*H'([0-9A-Fa-f]+)')?)");
  for (const std::string &line : SplitLines(ReadFileBytes(HeaderPath(device)))) {
    const std::string t = Trim(line.substr(0, line.find(';')));
    const bool max = t.rfind("__MAXRAM", 0) == 0, bad = t.rfind("__BADRAM", 0) == 0;
    if (!max && !bad) continue;
    for (std::sregex_iterator i(t.begin(), t.end(), item), end; i != end; ++i) {
      const int64_t lo = TryTextToInt64("0x" + std::string((*i)[1])).value_or(-1);
      const int64_t hi = (*i)[3].matched ? TryTextToInt64("0x" + std::string((*i)[3])).value_or(-1) : lo;
      if (max) h.MaxRam = lo;
      for (int64_t a = lo; bad && a <= hi; ++a) h.Bad.insert(a);
    }
  }
  return h;
}

// ---------------------------------------------------------------------------
// What each address reaches, as gputils describes the chip: the RAM byte
// itself, the byte it mirrors, or -1 (a special register or nothing).

std::map<int64_t, int64_t> Pic16Reach(const std::vector<TRegion> &ram, const THeaderRam &header) {
  std::map<int64_t, int64_t> reach;
  std::vector<TRegion> own;
  for (const TRegion &r : ram)
    if ((r.Kind == "DATABANK" || r.Kind == "SHAREBANK") && !r.Protected) own.push_back(r);
  std::sort(own.begin(), own.end(), [](const TRegion &a, const TRegion &b) { return a.Start < b.Start; });
  for (const TRegion &r : own)
    for (int64_t a = r.Start; a <= r.End; ++a) reach[a] = a;
  for (const TRegion &m : ram) {
    if (m.Kind != "SHAREBANK" || !m.Protected) continue;
    const TRegion *home = nullptr;
    for (int pass = 0; pass < 3 && !home; ++pass)
      for (const TRegion &c : own) {
        const bool sameOffset = c.Size() == m.Size() && c.Start % kPic16Bank == m.Start % kPic16Bank;
        const bool fits = pass == 0 ? c.Name == m.Name && c.Size() == m.Size()
                          : pass == 1 ? sameOffset && (c.Start / kPic16Bank) % 2 == (m.Start / kPic16Bank) % 2
                                      : sameOffset;
        if (fits) {
          home = &c;
          break;
        }
      }
    if (!home) continue;  // the test then finds the address unmatched
    for (int64_t k = 0; k < m.Size(); ++k) reach[m.Start + k] = home->Start + k;
  }
  // Implemented RAM that no line covers.
  for (int64_t a = 0; a <= header.MaxRam; ++a) {
    if (header.Bad.count(a) || std::any_of(ram.begin(), ram.end(), [&](const TRegion &r) { return r.Has(a); }))
      continue;
    for (int64_t b = 0; b * kPic16Bank <= header.MaxRam; ++b) {
      const int64_t same = b * kPic16Bank + a % kPic16Bank;
      if (same != a && reach.count(same) && reach[same] == same) {
        reach[a] = same;
        break;
      }
    }
  }
  return reach;
}

// The same as TMcuInfo reads it from the device file.
int64_t MapReach(const TMcuInfo &m, int64_t a) {
  auto own = [&](int64_t x) {
    return m.IsStackAddress(x) ||
           std::any_of(m.RamRanges.begin(), m.RamRanges.end(), [&](const TRamRange &r) { return r.Contains(x); });
  };
  if (own(a)) return a;
  const int64_t home = m.MirroredAddress(a);
  return home != a && own(home) ? home : -1;
}

std::string Hex3(int64_t a) { return "0x" + IntToHex(uint32_t(a), 3); }

class DeviceMemoryMap : public ::testing::TestWithParam<std::string> {};

TEST_P(DeviceMemoryMap, RamMirrorsAndSharedRamAreTheChips) {
  const std::string dev = GetParam();
  const bool pic18 = dev.rfind("P18", 0) == 0;
  TMcuInfo m;
  ASSERT_EQ(m.LoadFromFile(kMapsDefs + dev + ".qdx"), TMcuInfo::lfOk);
  const THeaderRam header = HeaderRam(dev);
  ASSERT_GT(header.MaxRam, 0);
  const std::vector<TRegion> ram = ScriptRam(dev);

  if (pic18) {
    // No mirrors; RAM is the unprotected regions; the access bank's RAM
    // half is the unprotected ACCESSBANK line, its register half the other.
    EXPECT_TRUE(m.MappedMemory.empty());
    std::set<int64_t> own;
    for (const TRegion &r : ram) {
      if (r.Kind == "ACCESSBANK" && !r.Protected) {
        EXPECT_EQ(m.AccessBankLow.Lo, r.Start);
        EXPECT_EQ(m.AccessBankLow.Hi, r.End);
      } else if (r.Kind == "ACCESSBANK") {
        EXPECT_EQ(m.AccessBankHigh.Lo, r.Start);
        EXPECT_EQ(m.AccessBankHigh.Hi, r.End);
      }
      if (!r.Protected)
        for (int64_t a = r.Start; a <= r.End; ++a) own.insert(a);
    }
    // The Ethernet parts' scripts (18F97J60...) give 0xF00-0xF5F as RAM that
    // their headers call unimplemented: it is never allocated, nor counted.
    int64_t usable = 0;
    for (int64_t a = 0; a <= header.MaxRam; ++a) {
      ASSERT_EQ(MapReach(m, a) == a, own.count(a) == 1) << Hex3(a);
      ASSERT_EQ(m.BadRamIndex(a) >= 0, header.Bad.count(a) == 1) << Hex3(a);
      usable += own.count(a) == 1 && header.Bad.count(a) == 0 ? 1 : 0;
    }
    EXPECT_EQ(m.RamSize(), usable);
    return;
  }

  ASSERT_EQ(int64_t(m.Banks.size()), header.MaxRam / kPic16Bank + 1);
  const std::map<int64_t, int64_t> reach = Pic16Reach(ram, header);
  auto chip = [&](int64_t a) {
    const auto it = reach.find(a);
    return it == reach.end() ? -1 : it->second;
  };
  int64_t own = 0;
  for (int64_t a = 0; a <= header.MaxRam; ++a) {
    own += chip(a) == a ? 1 : 0;
    // The header's unimplemented RAM is nobody's RAM.
    if (header.Bad.count(a)) {
      ASSERT_EQ(chip(a), -1) << Hex3(a) << " is unimplemented in the header";
    }
    ASSERT_EQ(MapReach(m, a), chip(a)) << Hex3(a) << " reaches another byte in the map than in the chip";
  }
  // The bank pass: a bank reaches another bank's RAM byte without a select
  // exactly when the chip mirrors it there.
  for (int32_t b = 1; b <= m.LastBankIndex(); ++b)
    for (int64_t a = 0; a <= header.MaxRam; ++a) {
      if (chip(a) != a || a / kPic16Bank == b) continue;
      const int64_t there = b * kPic16Bank + a % kPic16Bank;
      ASSERT_EQ(m.IsMappedInBank(b, a), chip(there) == a) << "bank " << b << ", " << Hex3(a);
    }

  // The scratch cells: bank 0 RAM of the chip. Where a bank does not reach
  // them, the W-save cells (STACK_14, STACK_15, written by an interrupt's
  // entry before it selects a bank) land in that bank's RAM at the same
  // offset, which must be kept from variables.
  ASSERT_EQ(m.StackRange.Hi - m.StackRange.Lo, 15);
  ASSERT_EQ(m.BankOf(m.StackRange.Lo), 0);
  for (int64_t a = m.StackRange.Lo; a <= m.StackRange.Hi; ++a) ASSERT_EQ(chip(a), a) << Hex3(a);
  std::set<int64_t> wSave;
  for (int32_t b = 1; b <= m.LastBankIndex(); ++b)
    for (int64_t cell : {m.StackRange.Lo + 14, m.StackRange.Lo + 15}) {
      const int64_t there = chip(b * kPic16Bank + cell);
      if (there >= 0 && there != cell) wSave.insert(there);
    }
  for (int64_t a : wSave) EXPECT_GE(m.BadRamIndex(a), 0) << "W save lands on " << Hex3(a);
  for (int64_t a = 0; a <= header.MaxRam; ++a)
    if (m.BadRamIndex(a) >= 0 && !header.Bad.count(a)) {
      EXPECT_EQ(wSave.count(a), 1u) << Hex3(a) << " is bad RAM neither in the header nor for the W save";
    }

  // The figure a build reports: the chip's RAM less the W-save bytes.
  EXPECT_EQ(m.RamSize(), own - int64_t(wSave.size()));
}

INSTANTIATE_TEST_SUITE_P(Gputils, DeviceMemoryMap, ::testing::ValuesIn(DevicesWithGputilsFiles()),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DeviceMemoryMap);

// Every device file is covered when gputils is there; the ones it has no
// files for are listed.
TEST(DeviceMemoryMaps, EveryDeviceFileIsComparedOrListed) {
  if (!fs::is_directory(kMapsGputils + "lkr") || !fs::is_directory(kMapsGputils + "header"))
    GTEST_SKIP() << "gputils data not found";
  const std::vector<std::string> all = DeviceFiles();
  ASSERT_GT(all.size(), 400u);
  std::vector<std::string> without;
  for (const std::string &d : all)
    if (!HasGputilsFiles(d)) without.push_back(d);
  std::string list;
  for (const std::string &d : without) list += (list.empty() ? "" : " ") + d;
  std::cout << "device files without gputils files: " << (list.empty() ? "(none)" : list) << "\n";
  RecordProperty("WithoutGputilsFiles", list);
  EXPECT_EQ(DevicesWithGputilsFiles().size() + without.size(), all.size());
}

}  // namespace
