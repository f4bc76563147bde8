// The device data in data/Defs: every memory map loads and is sane, the maps
// of sample devices agree with gputils (gpasm's processor properties and the
// linker scripts and headers, read here independently of the generator),
// the device units declare the names the compiler and the linker look up,
// and re-running scripts/gen_devices.py reproduces the committed files.
#include <filesystem>
#include <fstream>
#include <map>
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

const std::string kDefs = std::string(KOLVA_DATA_DIR) + "/Defs/";
const std::string kGputils = "/usr/share/gputils/";

#define REQUIRE_GPUTILS()                                                               \
  do {                                                                                  \
    KOLVA_REQUIRE_PROGRAM("gpasm");                                                     \
    if (!fs::is_directory(kGputils + "lkr")) GTEST_SKIP() << "gputils data not found"; \
  } while (0)

std::string ReadText(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// "16F877A" -> "16f877a"
std::string Part(const std::string &device) { return LowerCase(device.substr(1)); }

int64_t Hex(const std::string &text) { return TryTextToInt64("0x" + text).value_or(-1); }

// ---------------------------------------------------------------------------
// gputils, read independently of the generator

// "Key : value" lines of `gpasm -s -p <part>`.
std::map<std::string, std::string> GpasmProperties(const std::string &part) {
  std::string out;
  RunProgram({"gpasm", "-s", "-p", "p" + part}, &out);
  std::map<std::string, std::string> props;
  for (const std::string &line : SplitLines(out)) {
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos || line.rfind(" ", 0) == 0) continue;
    props[Trim(line.substr(0, colon))] = Trim(line.substr(colon + 3));
  }
  return props;
}

int64_t FirstNumber(const std::string &text) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex("0x([0-9A-Fa-f]+)"))) return Hex(m[1]);
  if (std::regex_search(text, m, std::regex("([0-9]+)"))) return std::stoll(m[1]);
  return -1;
}

// GPR addresses of a linker script: unprotected DATABANK, SHAREBANK and
// ACCESSBANK regions outside #IFDEF branches (their #ELSE side counts).
std::set<int64_t> LinkerScriptGpr(const std::string &part) {
  std::set<int64_t> gpr;
  std::vector<bool> active;
  const std::regex region(R"(^\s*(DATABANK|SHAREBANK|ACCESSBANK)\s.*START=0x([0-9A-Fa-f]+)\s+END=0x([0-9A-Fa-f]+)(.*)$)");
  for (const std::string &line : SplitLines(ReadText(kGputils + "lkr/" + part + "_g.lkr"))) {
    const std::string t = Trim(line);
    if (t.rfind("#IFDEF", 0) == 0) active.push_back(false);
    else if (t.rfind("#ELSE", 0) == 0 && !active.empty()) active.back() = !active.back();
    else if (t.rfind("#FI", 0) == 0 && !active.empty()) active.pop_back();
    bool on = true;
    for (bool a : active) on = on && a;
    std::smatch m;
    if (!on || !std::regex_match(t, m, region)) continue;
    if (std::string(m[4]).find("PROTECTED") != std::string::npos) continue;
    for (int64_t a = Hex(m[2]); a <= Hex(m[3]); ++a) gpr.insert(a);
  }
  return gpr;
}

// Addresses of the header's __BADRAM lists.
std::set<int64_t> HeaderBadRam(const std::string &part) {
  std::set<int64_t> bad;
  const std::regex item(R"(H'([0-9A-Fa-f]+)'(\s*-\s*H'([0-9A-Fa-f]+)')?)");
  for (const std::string &line : SplitLines(ReadText(kGputils + "header/p" + part + ".inc"))) {
    const std::string t = Trim(line.substr(0, line.find(';')));
    if (t.rfind("__BADRAM", 0) != 0) continue;
    for (std::sregex_iterator i(t.begin(), t.end(), item), end; i != end; ++i) {
      const int64_t lo = Hex((*i)[1]), hi = (*i)[3].matched ? Hex((*i)[3]) : lo;
      for (int64_t a = lo; a <= hi; ++a) bad.insert(a);
    }
  }
  return bad;
}

// The header's "NAME EQU H'...'" equates (the first one of each name).
std::map<std::string, int64_t> HeaderEquates(const std::string &part) {
  std::map<std::string, int64_t> equ;
  for (const std::string &line : SplitLines(ReadText(kGputils + "header/p" + part + ".inc"))) {
    std::istringstream in(line.substr(0, line.find(';')));
    std::string name, word, value;
    if (!(in >> name >> word >> value) || word != "EQU" || value.rfind("H'", 0) != 0) continue;
    equ.emplace(name, Hex(value.substr(2, value.size() - 3)));
  }
  return equ;
}

int64_t HeaderEqu(const std::map<std::string, int64_t> &equ, const std::string &name) {
  const auto it = equ.find(name);
  return it == equ.end() ? -1 : it->second;
}

// ---------------------------------------------------------------------------
// Device units, read as text

struct TUnitText {
  std::map<std::string, std::pair<std::string, int64_t>> Vars;  // name -> (type, address)
  std::vector<std::pair<std::string, int64_t>> Consts;           // in declaration order
  std::vector<std::string> Names;                                 // every declared name
};

// "NAME: type; absolute $hex;" and "NAME = value;" lines (value decimal or
// "$" hex); other lines are ignored.
TUnitText ReadUnit(const std::string &path) {
  TUnitText u;
  const std::string text = ReadText(path);
  std::string_view rest = text;
  while (!rest.empty()) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty() || line.back() != ';' || line.substr(0, 2) == "//") continue;
    const size_t colon = line.find(": "), eq = line.find(" = ");
    if (colon != std::string_view::npos) {
      const size_t semi = line.find("; absolute $");
      if (semi == std::string_view::npos) continue;
      const std::string name(line.substr(0, colon));
      u.Vars[name] = {std::string(line.substr(colon + 2, semi - colon - 2)),
                      Hex(std::string(line.substr(semi + 12, line.size() - semi - 13)))};
      u.Names.push_back(name);
    } else if (eq != std::string_view::npos) {
      const std::string name(line.substr(0, eq));
      u.Consts.emplace_back(name, TryTextToInt64(line.substr(eq + 3, line.size() - eq - 4)).value_or(-1));
      u.Names.push_back(name);
    }
  }
  return u;
}

int64_t ConstValue(const TUnitText &u, const std::string &name) {
  for (const auto &[n, v] : u.Consts)
    if (n == name) return v;
  return -1;
}

std::vector<std::string> GeneratedDevices() {
  std::vector<std::string> devices;
  for (const auto &e : fs::directory_iterator(kDefs)) {
    const std::string name = e.path().filename().string();
    if (e.path().extension() == ".qdx") devices.push_back(name.substr(0, name.size() - 4));
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

// Devices that the ICD device database's name rules take: PIC16F/PIC18F
// names of 0-9, A, C, F, I, P, or PIC18F names of 0-9, C, F, I, J, P with a J.
bool IcdFamilyDevice(const std::string &device) {
  const std::string name = "PIC" + device.substr(1);
  const bool plain = name.find_first_not_of("0123456789ACFIP") == std::string::npos;
  const bool j = name.find_first_not_of("0123456789CFIJP") == std::string::npos && name.find('J') != std::string::npos;
  return (name.find("16F") != std::string::npos && plain) ||
         (name.find("18F") != std::string::npos && (plain || j));
}

// ---------------------------------------------------------------------------

TEST(DeviceData, EveryMapLoadsAndIsSane) {
  const std::vector<std::string> devices = GeneratedDevices();
  ASSERT_GT(devices.size(), 400u);
  for (const std::string &dev : devices) {
    SCOPED_TRACE(dev);
    const bool pic18 = dev.rfind("P18", 0) == 0;
    TMcuInfo m;
    ASSERT_EQ(m.LoadFromFile(kDefs + dev + ".qdx"), TMcuInfo::lfOk);
    ASSERT_FALSE(m.Pages.empty());
    EXPECT_EQ(m.Pages.front().Lo, pic18 ? 8 : 4);  // the interrupt vector
    EXPECT_GT(m.RomSize(), 0);
    ASSERT_FALSE(m.RamRanges.empty());
    EXPECT_EQ(m.StackRange.Hi - m.StackRange.Lo + 1, 16);
    for (int32_t a = m.StackRange.Lo; a <= m.StackRange.Hi; ++a) EXPECT_FALSE(m.IsFreeRam(a)) << a;
    EXPECT_GE(m.FindFreeRam(2, pic18 ? 2 : 1), 0);
    EXPECT_EQ(m.ProcStack, pic18 ? 31 : 8);
    // The devices of the ICD families keep the top of program memory for
    // the debug executive (256 words on PIC16, 512 bytes on PIC18).
    if (IcdFamilyDevice(dev))
      EXPECT_EQ(m.IcdStart, m.RomSize() + 1 - (pic18 ? 0x200 : 0x100));
    else
      EXPECT_EQ(m.IcdStart, -1);
    EXPECT_EQ(m.IcdSupported, 0);
    if (pic18) {
      EXPECT_TRUE(m.IsAccessBankAddress(m.StackRange.Lo) && m.IsAccessBankAddress(m.StackRange.Hi));
      EXPECT_EQ(m.AccessBankHigh.Hi, 0xFFF);
    }
    EXPECT_TRUE(fs::exists(kDefs + dev + ".zeul"));
    EXPECT_TRUE(fs::exists(kDefs + dev + "def.zeul"));
  }
}

TEST(DeviceData, SampleMapsAgreeWithGputils) {
  REQUIRE_GPUTILS();
  for (const std::string dev : {"P16F84A", "P16F628A", "P16F877A", "P12F675", "P16F72", "P18F452", "P18F4520",
                                "P18F45K22", "P18F26J50"}) {
    SCOPED_TRACE(dev);
    const std::string part = Part(dev);
    const bool pic18 = dev.rfind("P18", 0) == 0;
    auto props = GpasmProperties(part);
    ASSERT_FALSE(props.empty());
    TMcuInfo m;
    ASSERT_EQ(m.LoadFromFile(kDefs + dev + ".qdx"), TMcuInfo::lfOk);

    // Code and EEPROM.
    EXPECT_EQ(m.RomSize() + 1, FirstNumber(props["Program Size"]));
    int64_t eeprom = 0;
    std::smatch em;
    const std::string range = props["EEPROM Range"];
    if (std::regex_search(range, em, std::regex("0x([0-9A-F]+) - 0x([0-9A-F]+)"))) eeprom = Hex(em[2]) - Hex(em[1]) + 1;
    EXPECT_EQ(m.EepromSize, eeprom);

    // Banks.
    const int64_t maxRam = FirstNumber(props["Max. RAM Addr."]);
    const int64_t bankSize = FirstNumber(props["Bank Size"]);
    ASSERT_GT(bankSize, 0);
    ASSERT_EQ(int64_t(m.Banks.size()), (maxRam + bankSize) / bankSize);
    if (!pic18) {
      EXPECT_EQ(int64_t(m.Banks.size()), FirstNumber(props["Bank Number"]));
    }
    for (size_t b = 0; b < m.Banks.size(); ++b) {
      EXPECT_EQ(m.Banks[b].Lo, int64_t(b) * bankSize);
      EXPECT_EQ(m.Banks[b].Hi, int64_t(b + 1) * bankSize - 1);
    }

    // RAM: free RAM plus the stack is exactly the scripts' GPR; bad RAM is
    // exactly the header's.
    const std::set<int64_t> gpr = LinkerScriptGpr(part), bad = HeaderBadRam(part);
    ASSERT_FALSE(gpr.empty());
    for (int64_t a = 0; a <= maxRam; ++a) {
      EXPECT_EQ(m.IsFreeRam(a) || m.IsStackAddress(a), gpr.count(a) == 1) << a;
      EXPECT_EQ(m.BadRamIndex(a) >= 0, bad.count(a) == 1) << a;
    }
    EXPECT_EQ(m.RamSize(), int64_t(gpr.size()));

    // The stack is reached without bank selection.
    if (pic18) {
      const int64_t split = FirstNumber(props["Access Split"]);
      EXPECT_EQ(m.AccessBankLow.Lo, 0);
      EXPECT_EQ(m.AccessBankLow.Hi, split - 1);
      EXPECT_EQ(m.AccessBankHighStart(), 0xF00 + split);
      EXPECT_LE(m.StackRange.Hi, split - 1);
    } else {
      std::smatch cm;
      const std::string common = props["Common RAM"];
      ASSERT_TRUE(std::regex_search(common, cm, std::regex("0x([0-9A-F]+) - 0x([0-9A-F]+)")));
      EXPECT_GE(m.StackRange.Lo, Hex(cm[1]));
      EXPECT_LE(m.StackRange.Hi, Hex(cm[2]));
      for (int32_t b = 1; b <= m.LastBankIndex(); ++b)
        for (int32_t a = m.StackRange.Lo; a <= m.StackRange.Hi; ++a) EXPECT_TRUE(m.IsMappedInBank(b, a)) << b;
      for (size_t p = 1; p < m.Pages.size(); ++p) EXPECT_EQ(m.Pages[p].Lo, int32_t(p) * 0x800);
    }
  }
}

// Names that a device unit may not declare: reserved words of the dialect.
const std::set<std::string> kReserved = {"and", "or", "not", "xor", "div", "mod", "shl", "shr", "in", "to",
                                         "do", "of", "on", "if", "is", "as", "end", "var", "set", "type",
                                         "unit", "begin", "const", "string", "absolute", "org", "file", "label"};

TEST(DeviceUnits, EveryUnitIsWellFormed) {
  for (const std::string &dev : GeneratedDevices()) {
    SCOPED_TRACE(dev);
    const std::string text = ReadText(kDefs + dev + ".zeul");
    EXPECT_NE(text.find("\r\nunit " + dev + ";\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 6), "end.\r\n");
    const TUnitText u = ReadUnit(kDefs + dev + ".zeul");
    std::set<std::string> seen;
    for (const std::string &n : u.Names) {
      EXPECT_TRUE(seen.insert(LowerCase(n)).second) << "declared twice: " << n;
      EXPECT_EQ(kReserved.count(LowerCase(n)), 0u) << n;
    }
    // The project wizard lists every constant whose name begins with "_":
    // configuration words ("_CONFIG...") each followed by its flags.
    bool inConfig = false;
    for (const auto &[n, v] : u.Consts) {
      if (n[0] != '_') continue;
      if (n.rfind("_CONFIG", 0) == 0) inConfig = true;
      EXPECT_TRUE(inConfig) << "flag before any configuration word: " << n;
    }
    for (const auto &[n, tv] : u.Vars) EXPECT_NE(n[0], '_') << n;
    const std::string def = ReadText(kDefs + dev + "def.zeul");
    EXPECT_NE(def.find("unit " + dev + "def;"), std::string::npos);
    // The device unit first, then the run-time library units.
    EXPECT_NE(def.find("uses " + dev + ", math, math_double, runtime"), std::string::npos);
  }
}

TEST(DeviceUnits, SampleUnitsDeclareWhatCompilerAndLinkerLookUp) {
  REQUIRE_GPUTILS();
  // Registers the linker adds to every link, the code generators and the
  // built-ins name, and bits of the linker's and built-ins' asm texts.
  const std::vector<std::string> pic16Regs = {"STATUS", "PCLATH", "PCL", "INDF", "FSR", "INTCON"};
  const std::vector<std::string> pic18Regs = {
      "WREG", "STATUS", "PCL", "PCLATH", "PCLATU", "TOSU", "TOSH", "TOSL", "FSR0L", "FSR0H", "INDF0", "FSR1L",
      "FSR1H", "INDF1", "FSR2L", "FSR2H", "INDF2", "BSR", "PRODL", "PRODH", "TBLPTRL", "TBLPTRH", "TBLPTRU", "TABLAT",
      "POSTINC0", "POSTDEC0", "PLUSW0", "PREINC0", "POSTINC1", "POSTDEC1", "PLUSW1", "PREINC1", "POSTINC2",
      "POSTDEC2", "PLUSW2", "PREINC2"};
  const std::vector<std::string> peripheral = {"SPBRG", "TXSTA", "SSPADD", "T2CON", "PR2", "PORTB", "TRISB"};
  const std::vector<std::string> pic16Bits = {"C", "DC", "Z", "RP0", "RP1", "IRP", "BRGH", "T2CKPS0", "T2CKPS1"};
  const std::vector<std::string> pic18Bits = {"C", "DC", "Z", "OV", "N", "BRGH", "T2CKPS0", "T2CKPS1"};

  for (const std::string dev : {"P16F84A", "P16F628A", "P16F877A", "P18F452", "P18F4520"}) {
    SCOPED_TRACE(dev);
    const bool pic18 = dev.rfind("P18", 0) == 0;
    const std::string header = ReadText(kGputils + "header/p" + Part(dev) + ".inc");
    const std::map<std::string, int64_t> equ = HeaderEquates(Part(dev));
    const TUnitText u = ReadUnit(kDefs + dev + ".zeul");

    std::vector<std::string> regs = pic18 ? pic18Regs : pic16Regs;
    for (const std::string &r : peripheral)
      if (HeaderEqu(equ, r) >= 0) regs.push_back(r);
    for (const std::string &r : regs) {
      ASSERT_EQ(u.Vars.count(r), 1u) << r;
      EXPECT_EQ(u.Vars.at(r).second, HeaderEqu(equ, r)) << r;
    }
    for (const std::string &b : pic18 ? pic18Bits : pic16Bits) {
      if (HeaderEqu(equ, b) < 0) continue;  // a part without that module
      EXPECT_EQ(ConstValue(u, b), HeaderEqu(equ, b)) << b;
    }
    EXPECT_EQ(ConstValue(u, "W"), 0);
    EXPECT_EQ(ConstValue(u, "F"), 1);
    const std::string maxRam = header.substr(header.find("__MAXRAM"));
    EXPECT_EQ(ConstValue(u, "MaxRam"), FirstNumber(std::regex_replace(maxRam.substr(0, maxRam.find('\n')),
                                                                      std::regex("H'([0-9A-Fa-f]+)'"), "0x$1")));

    // The pointer cell is the indirect address register itself.
    const std::string cell = pic18 ? "FSR1Ptr" : "FSRPtr";
    ASSERT_EQ(u.Vars.count(cell), 1u);
    EXPECT_EQ(u.Vars.at(cell).first, "pointer");
    EXPECT_EQ(u.Vars.at(cell).second, HeaderEqu(equ, pic18 ? "FSR1L" : "FSR"));

    // Configuration words in address order, each at its header address and
    // followed by flags whose masks are the header's.
    int64_t lastWord = -1;
    int words = 0;
    for (const auto &[n, v] : u.Consts) {
      if (n[0] != '_') continue;
      EXPECT_EQ(v, HeaderEqu(equ, n)) << n;
      if (n.rfind("_CONFIG", 0) == 0) {
        EXPECT_GT(v, lastWord) << n;
        lastWord = v;
        ++words;
      }
    }
    EXPECT_GE(words, 1);
  }
}

TEST(DeviceData, GeneratorReproducesCommittedFiles) {
  REQUIRE_GPUTILS();
  KOLVA_REQUIRE_PROGRAM("python3");
  const std::string script = std::string(KOLVA_TEST_DIR) + "/../../scripts/gen_devices.py";
  std::string out;
  const int rc = RunProgram({"python3", script, "--check", "--out", kDefs}, &out);
  EXPECT_EQ(rc, 0) << out;
}

}  // namespace
