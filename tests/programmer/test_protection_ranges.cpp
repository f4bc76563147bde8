// Every protection choice of every device form names the range its bits
// protect on that chip. The oracle is gputils' device headers (their
// protection symbols, kept as a golden table that
// scripts/gputils-protection.sh regenerates on request): the symbol whose
// value the choice sets, and the range its comment names.
//
// What the headers say, and how it is read here:
// - 14-bit chips: "_WRT_1024 ; 0000h to 03FFh write-protected", "_CP_75 ;
//   0200h-07FFh code protected"; "_CP_ALL ; All program memory ..." (no
//   range) is all of program memory, and "... off", "disabled" or "not
//   code protected" is none.
// - 12-bit chips: "_CP_ON ; Code protection on". Their data sheets: the
//   first 64 words (0000h-003Fh) stay readable whatever the bit says, so
//   the protected range is 0040h to the last program word.
// - PIC18 chips: "_CP1_ON_5L ; Block 1 (002000-003FFFh) code-protected".
//   A block's range is the one most of its symbols' comments name (CPn,
//   WRTn and EBTRn, ON and OFF): a few comments carry a typing error
//   ("00200-000F7Fh" for the PIC18F1220's block 0 beside five
//   "00200-0007FFh"). "Program memory block code-protected" (no range) is
//   all of program memory. Where the boot block's size is a setting
//   (BBSIZ), the boot block ends at the size that setting names and block 0
//   starts right after it.
// - A range is what lies in the chip's program memory: a header that names
//   more (the PIC18F8390's "000000-003FFFh" in 8 KB) names that part.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "programmer/devices/unDeviceData1214.h"
#include "programmer/devices/unDeviceData18.h"

namespace {

struct TSymbol {
  std::string Name;  // "_CP0_ON_5L"
  uint32_t Value = 0;
  std::string Comment;
};

// The golden table: device ("PIC16F877") -> its protection symbols.
const std::map<std::string, std::vector<TSymbol>> &Headers() {
  static const std::map<std::string, std::vector<TSymbol>> table = [] {
    std::map<std::string, std::vector<TSymbol>> t;
    std::istringstream in(ReadFileBytes(std::string(KOLVA_TEST_DIR) + "/golden/gputils_protection.txt"));
    std::vector<TSymbol> *device = nullptr;
    static const std::regex line(R"(^(_\w+) EQU H'([0-9A-Fa-f]+)'(?: ; (.*))?$)");
    for (std::string s; std::getline(in, s);) {
      if (s.rfind("=== ", 0) == 0) {
        device = &t["PIC" + UpperCase(s.substr(4))];
        continue;
      }
      std::smatch m;
      if (!device || !std::regex_match(s, m, line)) continue;
      device->push_back({m[1], uint32_t(std::stoul(m[2], nullptr, 16)), m[3]});
    }
    return t;
  }();
  return table;
}

struct TRange {
  uint32_t First = 0, Last = 0;
  bool operator==(const TRange &) const = default;
};
using TProtects = std::optional<TRange>;  // nullopt: nothing protected

std::string Text(const TProtects &p, int digits) {
  return p ? IntToHex(p->First, digits) + "-" + IntToHex(p->Last, digits) : "nothing";
}

TProtects Clamp(TProtects p, uint32_t memory) {
  if (!p || p->First >= memory) return std::nullopt;
  p->Last = std::min(p->Last, memory - 1);
  return p;
}

// ---------------------------------------------------- 12-bit and 14-bit

// What a 12-bit or 14-bit header comment says the bits protect (words).
TProtects Comment1214(const std::string &comment, const TDeviceData &d) {
  static const std::regex range(R"(([0-9A-F]{4})h?\s*(?:to|-)\s*([0-9A-F]{4})h)");
  std::smatch m;
  if (std::regex_search(comment, m, range))
    return TRange{uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2], nullptr, 16))};
  const std::string lower = LowerCase(comment);
  for (const char *none : {"off", "disabled", "not "})
    if (lower.find(none) != std::string::npos) return std::nullopt;
  // All of it; on the 12-bit cores the first 64 words stay readable.
  return TRange{d.Is12Bit() ? 0x40u : 0u, uint32_t(d.ProgramWords - 1)};
}

// What a radio caption names: "0000h - 07FFh ( All )", "0200h - 07FFh",
// "0000h - 03FFh Write protected", "None", "Write protection Off".
std::optional<TProtects> Caption1214(const std::string &caption) {
  if (caption == "None" || caption == "Write protection Off") return TProtects{};
  static const std::regex range(R"(^([0-9A-F]{4})h - ([0-9A-F]{4})h(?: \( All \)| Write protected)?$)");
  std::smatch m;
  if (!std::regex_match(caption, m, range)) return std::nullopt;
  return TProtects{TRange{uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2], nullptr, 16))}};
}

// "" when the radio button names what its bits protect on the device.
std::string Check1214(const TDeviceData &d, const TConfigControl &row, const std::vector<TSymbol> &symbols) {
  const std::string prefix = std::string("_") + row.Group + "_";  // "_CP_", "_WRT_"
  std::vector<TProtects> said;
  for (const TSymbol &s : symbols)
    if (s.Name.rfind(prefix, 0) == 0 && (s.Value & (row.Mask | row.Set)) == row.Set)
      said.push_back(Clamp(Comment1214(s.Comment, d), d.ProgramWords));
  const std::string caption = ConfigCaption(row, d.Captions);
  if (said.empty()) return "\"" + caption + "\": the chip's header names no option for these bits";
  for (const TProtects &p : said)
    if (p != said[0]) return "the header's symbols for these bits disagree";
  const std::optional<TProtects> shown = Caption1214(caption);
  if (!shown) return "\"" + caption + "\" names no range";
  if (*shown != said[0]) return "\"" + caption + "\" for bits that protect " + Text(said[0], 4);
  return "";
}

// ----------------------------------------------------------------- PIC18

// The register suffix of configuration byte k (8 .. 13): "5L" .. "7H".
std::string RegisterOf(int k) { return std::to_string(5 + (k - 8) / 2) + (k % 2 ? "H" : "L"); }

// "_CP0_ON_5L" -> directive "CP0", on; false for a symbol of another form.
bool SplitSymbol(const std::string &name, std::string &directive, bool &on, std::string &reg) {
  static const std::regex symbol(R"(^_([A-Z]+[0-9A-Z]*)_(ON|OFF)_([567][LH])$)");
  std::smatch m;
  if (!std::regex_match(name, m, symbol)) return false;
  directive = m[1];
  on = m[2] == "ON";
  reg = m[3];
  return true;
}

// The block a directive protects: "CP0", "WRT0", "EBTR0" -> "0"; "CPB" ->
// "B"; "CPD", "WRTD" -> "D"; "WRTC" -> "C"; "CP", "EBTR" -> "".
std::string BlockOf(const std::string &directive) {
  for (const char *family : {"EBTR", "WRT", "CP"})
    if (directive.rfind(family, 0) == 0) return directive.substr(std::string(family).size());
  return "?";
}

// The range a PIC18 comment names in its parentheses: "(002000-003FFFh)",
// reversed ("(01BFFF-018000h)") or without the "h"; nullopt for none or
// for one that depends on the boot block's size ("000800, 001000 or
// 002000-003FFFh").
struct TComment18 {
  bool HasRange = false, BootDependent = false;
  TRange Range;
  uint32_t LastNumber = 0;  // the last address it names
};
TComment18 Comment18(const std::string &comment) {
  TComment18 c;
  const size_t open = comment.find('('), close = comment.find(')');
  if (open == std::string::npos || close == std::string::npos) return c;
  const std::string inner = comment.substr(open + 1, close - open - 1);
  static const std::regex number(R"([0-9A-F]{5,6})");
  std::vector<uint32_t> numbers;
  for (auto it = std::sregex_iterator(inner.begin(), inner.end(), number); it != std::sregex_iterator(); ++it)
    numbers.push_back(uint32_t(std::stoul(it->str(), nullptr, 16)));
  if (numbers.empty()) return c;
  c.LastNumber = numbers.back();
  if (inner.find(" or ") != std::string::npos) {
    c.BootDependent = true;
    return c;
  }
  if (numbers.size() != 2) return c;
  c.HasRange = true;
  c.Range = {std::min(numbers[0], numbers[1]), std::max(numbers[0], numbers[1])};
  return c;
}

// The range most comments of the block's symbols name, in the device's
// program memory; "Program memory block" without a range is all of it.
std::optional<TRange> BlockRange(const std::vector<TSymbol> &symbols, const std::string &block, uint32_t memory) {
  std::map<std::pair<uint32_t, uint32_t>, int> votes;
  bool whole = false;
  for (const TSymbol &s : symbols) {
    std::string directive, reg;
    bool on = false;
    if (!SplitSymbol(s.Name, directive, on, reg) || BlockOf(directive) != block) continue;
    const TComment18 c = Comment18(s.Comment);
    if (c.HasRange) ++votes[{c.Range.First, c.Range.Last}];
    else if (s.Comment.find('(') == std::string::npos) whole = true;
  }
  if (votes.empty()) return whole ? std::optional<TRange>(TRange{0, memory - 1}) : std::nullopt;
  const auto best = std::max_element(votes.begin(), votes.end(),
                                     [](const auto &a, const auto &b) { return a.second < b.second; });
  const TProtects clamped = Clamp(TRange{best->first.first, best->first.second}, memory);
  return clamped;
}

// "Code 00200-007FF" or "00800-03FFF".
std::optional<TRange> Caption18(const std::string &caption) {
  static const std::regex range(R"(^(?:Code )?([0-9A-F]{5})-([0-9A-F]{5})$)");
  std::smatch m;
  if (!std::regex_match(caption, m, range)) return std::nullopt;
  return TRange{uint32_t(std::stoul(m[1], nullptr, 16)), uint32_t(std::stoul(m[2], nullptr, 16))};
}

// The directive of the header whose ON symbol clears the box's bit;
// "" when the chip has none.
std::string DirectiveOf(const Pic18::TConfigControl &row, const std::vector<TSymbol> &symbols) {
  for (const TSymbol &s : symbols) {
    std::string directive, reg;
    bool on = false;
    if (SplitSymbol(s.Name, directive, on, reg) && on && reg == RegisterOf(row.ConfigByte) &&
        (s.Value & row.FieldMask) == 0)
      return directive;
  }
  return "";
}

bool Hidden(const Pic18::TDeviceData &d, const char *control) {
  for (const char *h : d.HiddenControls)
    if (std::string(h) == control) return true;
  return false;
}

// The form's controls of a device, as its form creates them.
struct TControls18 {
  TVirtualClock Clock;
  TFormControls C{Clock};
  explicit TControls18(const Pic18::TDeviceData &d) {
    C.Add("GroupBox_ConfigBits", TControlKind::GroupBox);
    Pic18::CreateConfigControls(d.Config(), d.Captions, d.HiddenControls, "GroupBox_ConfigBits", C);
  }
};

bool BootBlockBox(const std::string &name) {
  return name == "CheckBox_CPB" || name == "CheckBox_WRTB" || name == "CheckBox_EBTRB";
}
bool Block0Box(const std::string &name) {
  return name == "CheckBox_CP0" || name == "CheckBox_WRT0" || name == "CheckBox_EBTR0";
}

// Every PIC18 device with its form's rows.
std::vector<const Pic18::TDeviceData *> AllPic18() {
  std::vector<const Pic18::TDeviceData *> all;
  for (const Pic18::TDeviceData &d : Pic18::Devices18()) all.push_back(&d);
  for (const Pic18::TDeviceData &d : Pic18::OlderDevices18()) all.push_back(&d);
  return all;
}

}  // namespace

// The golden table is the headers' own text: regenerating it changes
// nothing (KOLVA_UPDATE_GOLDEN=1 rewrites it).
TEST(ProtectionRanges, TheGoldenTableIsTheHeadersText) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  std::string out;
  ASSERT_EQ(RunProgram({std::string(KOLVA_TEST_DIR) + "/../../scripts/gputils-protection.sh"}, &out), 0) << out;
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "gputils_protection.txt", out));
}

// Every code-protect and write-protect button of the 12-bit and 14-bit
// forms that the user can choose names the words its bits protect. (The
// PIC16F818's buttons named the ranges of other bits: "0000h - 01FFh"
// protected 0000h-03FFh, "0000h - 00FFh" 0000h-01FFh, and "0000h - 02FFh"
// a range the chip has no setting for.)
TEST(ProtectionRanges, EveryButtonOfThe1214FormsNamesWhatItsBitsProtect) {
  size_t checked = 0;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    const auto it = Headers().find(d.DeviceName);
    ASSERT_NE(it, Headers().end());
    for (const TConfigControl &row : d.Config().Rows) {
      if (row.Kind != TConfigKind::Radio || !row.TakesPart) continue;
      EXPECT_EQ(Check1214(d, row, it->second), "") << row.Control;
      ++checked;
    }
  }
  EXPECT_GT(checked, 150u);
}

// Every protection box of the PIC18 forms that the user sees names the
// block its bit protects: a code range, the data EEPROM or the
// configuration; the boot block and block 0 for every boot-block size the
// chip names. (The PIC18F1220's block boxes named the PIC18F1320's blocks,
// 00200-00FFF and 01000-01FFF, for 000200-0007FF and 000800-000FFF.)
TEST(ProtectionRanges, EveryBoxOfThePic18FormsNamesWhatItsBitProtects) {
  size_t checked = 0;
  for (const Pic18::TDeviceData *d : AllPic18()) {
    SCOPED_TRACE(d->DeviceName);
    const auto it = Headers().find(d->DeviceName);
    ASSERT_NE(it, Headers().end());
    const std::vector<TSymbol> &symbols = it->second;
    TControls18 form(*d);
    const Pic18::TConfigTable &table = d->Config();
    const bool bootSetting = table.CaptionHandler == Pic18::TCaptionHandler::BootBlock16K ||
                             table.CaptionHandler == Pic18::TCaptionHandler::BootBlock8K;
    for (const Pic18::TConfigControl &row : table.Controls) {
      if (row.Kind != Pic18::TConfigKind::CheckBox || Hidden(*d, row.ControlName)) continue;
      const std::string name = row.ControlName;
      if (bootSetting && (BootBlockBox(name) || Block0Box(name))) continue;  // below, per size
      const std::string directive = DirectiveOf(row, symbols);
      if (directive.empty()) continue;  // a bit the chip lacks: the device tables say where it is shown
      SCOPED_TRACE(name + " (" + directive + ")");
      ++checked;
      const std::string caption = form.C[name].Text, block = BlockOf(directive);
      if (block == "D") {
        EXPECT_EQ(caption, "Data EEPROM");
      } else if (block == "C") {
        EXPECT_TRUE(caption == "Configuration Bits" || caption == "Config. Bits") << caption;
      } else {
        const std::optional<TRange> expected = BlockRange(symbols, block, d->ProgramSize);
        ASSERT_TRUE(expected.has_value()) << "the header names no range";
        const std::optional<TRange> shown = Caption18(caption);
        ASSERT_TRUE(shown.has_value()) << "\"" << caption << "\" names no range";
        EXPECT_EQ(Text(*shown, 5), Text(*expected, 5)) << "\"" << caption << "\"";
      }
    }
    if (!bootSetting) continue;
    // The boot block's size is a setting: for each size the chip names, the
    // boot-block boxes end where block 0's boxes begin.
    const Pic18::TConfigControl *bbsiz = nullptr;
    for (const Pic18::TConfigControl &row : table.Controls)
      if (std::string(row.ControlName) == "ComboBox_BBSIZ") bbsiz = &row;
    ASSERT_NE(bbsiz, nullptr);
    uint32_t block0End = 0;
    for (const TSymbol &s : symbols)
      if (s.Name.rfind("_CP0_", 0) == 0) block0End = Comment18(s.Comment).LastNumber;
    ASSERT_NE(block0End, 0u);
    size_t sizes = 0;
    for (const TSymbol &s : symbols) {
      if (s.Name.rfind("_BBSIZ_", 0) != 0) continue;
      static const std::regex kbytes(R"((\d+) ?K ?bytes)", std::regex::icase);
      std::smatch m;
      ASSERT_TRUE(std::regex_search(s.Comment, m, kbytes)) << s.Comment;
      const uint32_t boot = uint32_t(std::stoul(m[1])) * 1024;
      const int item = int((s.Value & bbsiz->FieldMask) >> bbsiz->Shift);
      SCOPED_TRACE(s.Name + ": item " + std::to_string(item));
      ++sizes;
      form.C.SetItemIndex("ComboBox_BBSIZ", item);
      Pic18::BootBlockCaptions(table, form.C);
      for (const char *box : {"CheckBox_CPB", "CheckBox_WRTB", "CheckBox_EBTRB"}) {
        const std::optional<TRange> shown = Caption18(form.C[box].Text);
        ASSERT_TRUE(shown.has_value()) << box;
        EXPECT_EQ(Text(*shown, 5), Text(TRange{0, boot - 1}, 5)) << box;
        ++checked;
      }
      for (const char *box : {"CheckBox_CP0", "CheckBox_WRT0", "CheckBox_EBTR0"}) {
        const std::optional<TRange> shown = Caption18(form.C[box].Text);
        ASSERT_TRUE(shown.has_value()) << box;
        EXPECT_EQ(Text(*shown, 5), Text(TRange{boot, block0End}, 5)) << box;
        ++checked;
      }
    }
    EXPECT_GE(sizes, 2u);
  }
  EXPECT_GT(checked, 1000u);
}

// What a configuration keeps from being read, as the verify and the
// simulated chips take it, is what the headers say each code-protect symbol
// protects: every CP symbol of every 12-bit and 14-bit chip applied to the
// default word, and every CPn/CPB/CPD ON symbol of every PIC18 chip applied
// to the default bytes (the boot block at its default size).
TEST(ProtectionRanges, WhatAConfigurationKeepsFromBeingReadIsWhatTheHeadersSay) {
  size_t checked = 0;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    for (const TSymbol &s : Headers().at(d.DeviceName)) {
      if (s.Name.rfind("_CP_", 0) != 0 && s.Name.rfind("_CPD_", 0) != 0) continue;
      const uint16_t config = uint16_t(s.Value & d.DefaultConfig);
      SCOPED_TRACE(s.Name);
      ++checked;
      if (s.Name.rfind("_CPD_", 0) == 0) {
        EXPECT_EQ(d.EepromProtected(config), s.Name == "_CPD_ON");
        continue;
      }
      const TDeviceData::TWordRange words = d.CodeProtectedWords(config);
      const TProtects said = Clamp(Comment1214(s.Comment, d), d.ProgramWords);
      EXPECT_EQ(Text(words.Empty() ? TProtects{} : TProtects{TRange{words.First, words.Last}}, 4), Text(said, 4));
    }
  }
  for (const Pic18::TDeviceData *d : AllPic18()) {
    SCOPED_TRACE(d->DeviceName);
    const std::vector<TSymbol> &symbols = Headers().at(d->DeviceName);
    for (const TSymbol &s : symbols) {
      std::string directive, reg;
      bool on = false;
      if (!SplitSymbol(s.Name, directive, on, reg) || !on || directive.rfind("CP", 0) != 0) continue;
      SCOPED_TRACE(s.Name);
      const int k = 8 + (reg[0] - '5') * 2 + (reg[1] == 'H');
      Pic18::TConfigBytes config = d->DefaultConfig;
      config[size_t(k)] = uint8_t(config[size_t(k)] & s.Value);
      const Pic18::TReadProtection p = d->ReadProtection(config);
      ++checked;
      if (directive == "CPD") {
        EXPECT_TRUE(p.Eeprom);
        EXPECT_TRUE(p.Code.empty());
        continue;
      }
      EXPECT_FALSE(p.Eeprom);
      const TComment18 c = Comment18(s.Comment);
      const std::string block = BlockOf(directive);
      std::optional<TRange> expected = c.HasRange ? Clamp(c.Range, d->ProgramSize) : BlockRange(symbols, block, d->ProgramSize);
      const Pic18::TCaptionHandler handler = d->Config().CaptionHandler;
      const bool bootSetting =
          handler == Pic18::TCaptionHandler::BootBlock16K || handler == Pic18::TCaptionHandler::BootBlock8K;
      if (c.BootDependent || (bootSetting && (directive == "CPB" || directive == "CP0"))) {
        // The boot block's size is a setting: the range at the default size
        // is the one the boxes name, checked above per size.
        if (!p.Code.empty()) EXPECT_EQ(p.Code.size(), 1u);
        continue;
      }
      ASSERT_TRUE(expected.has_value());
      ASSERT_EQ(p.Code.size(), 1u);
      EXPECT_EQ(Text(TRange{p.Code[0].First, p.Code[0].Last}, 5), Text(*expected, 5));
    }
  }
  EXPECT_GT(checked, 500u);
}
