// What a build leaves on disk:
//  - E2eHexData: the configuration words chosen in the project wizard and
//    the EEPROM editor's bytes land in the HEX file at the devices'
//    addresses (PIC16: word 0x2007 and 0x2100 on; PIC18: 0x300000 on and
//    0xF00000 on), with valid checksums;
//  - E2eBadInput: a unit with a syntax error, a missing unit, a missing
//    device, a corrupt unit object and an output folder that cannot be
//    written each end the build with a clear message and without a HEX file.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "E2eSupport.h"
#include "compiler/unQobFile.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

const char *const SmallProgram = "program main;\nvar\n  x: byte;\nbegin\n  x := 5;\nend.\n";

std::vector<uint8_t> EepromPattern(int n) {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < n; ++k) bytes.push_back(uint8_t(0xA0 + k));
  return bytes;
}

// The bytes of the build's HEX file, every record of which must be well
// formed.
std::map<uint32_t, uint8_t> WellFormedHexBytes(const TE2eBuild &b) {
  bool ok = false;
  ReadHexRecords(b.HexFile, ok);
  EXPECT_TRUE(ok) << "every record of the HEX file is well formed";
  return HexBytes(b.HexFile);
}

}  // namespace

TEST(E2eHexData, ConfigurationWordsAndEepromOfPic16) {
  struct TCase {
    const char *Device;
    uint16_t Config;  // _HS_OSC and _WDT_OFF (and _LVP_OFF where the part has it)
  };
  const TCase cases[] = {{"P16F84A", 0x3FFE & 0x3FFB}, {"P16F877A", 0x3FFE & 0x3FFB & 0x3F7F}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    TTempDir dir;
    TE2eBuild b = BuildWithSettings(dir, c.Device, 8, SmallProgram, {"_HS_OSC", "_WDT_OFF", "_LVP_OFF"},
                                    EepromPattern(16));
    ASSERT_EQ(b.Status, 0) << b.Output;
    auto bytes = WellFormedHexBytes(b);
    // Word address 0x2007 is byte address 0x400E, low byte first.
    ASSERT_TRUE(bytes.count(0x400E) && bytes.count(0x400F)) << ReadFileBytes(b.HexFile);
    EXPECT_EQ(bytes[0x400E] | bytes[0x400F] << 8, c.Config);
    // EEPROM byte k is the low byte of word 0x2100 + k.
    for (int k = 0; k < 16; ++k) {
      ASSERT_TRUE(bytes.count(0x4200 + 2 * k)) << k;
      EXPECT_EQ(bytes[0x4200 + 2 * k], 0xA0 + k) << k;
      EXPECT_EQ(bytes[0x4200 + 2 * k + 1], 0) << k;
    }
    // The program itself still starts at address 0.
    EXPECT_TRUE(bytes.count(0)) << "reset vector";
  }
}

TEST(E2eHexData, ConfigurationBytesAndEepromOfPic18) {
  struct TCase {
    const char *Device;
    const char *HsOscillator;  // the flag's name on the part
    uint8_t Config1H;
  };
  const TCase cases[] = {{"P18F452", "_HS_OSC_1H", 0xFA}, {"P18F4520", "_OSC_HS_1H", 0xF2}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    TTempDir dir;
    TE2eBuild b = BuildWithSettings(dir, c.Device, 8, SmallProgram, {c.HsOscillator, "_WDT_OFF_2H", "_LVP_OFF_4L"},
                                    EepromPattern(32));
    ASSERT_EQ(b.Status, 0) << b.Output;
    auto bytes = WellFormedHexBytes(b);
    ASSERT_TRUE(bytes.count(0x300001) && bytes.count(0x300003) && bytes.count(0x300006))
        << ReadFileBytes(b.HexFile);
    EXPECT_EQ(bytes[0x300001], c.Config1H) << "CONFIG1H: HS oscillator";
    EXPECT_EQ(bytes[0x300003], 0xFE) << "CONFIG2H: watchdog off";
    EXPECT_EQ(bytes[0x300006] & 0x04, 0) << "CONFIG4L: low-voltage programming off";
    for (int k = 0; k < 32; ++k) {
      ASSERT_TRUE(bytes.count(0xF00000 + k)) << k;
      EXPECT_EQ(bytes[0xF00000 + k], 0xA0 + k) << k;
    }
  }
}

namespace {

// The build failed, said so with an error message holding `text`, and left
// no HEX file.
void ExpectFailedBuild(const TE2eBuild &b, const std::string &text) {
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_EQ(b.Output.find("S-100\t"), std::string::npos) << b.Output;
  bool found = false;
  for (const std::string &line : SplitLines(b.Output))
    if (StartsText("E-", line) && ContainsText(line, text)) found = true;
  EXPECT_TRUE(found) << "no error naming \"" << text << "\" in:\n" << b.Output;
  EXPECT_FALSE(fs::exists(b.HexFile)) << "a HEX file was left after a failed build";
}

const char *const UsingProgram = "program main;\nuses helper;\nvar\n  x: byte;\nbegin\n  SetHelper;\n  x := hv;\nend.\n";
const char *const HelperUnit = "unit helper;\nvar\n  hv: byte;\nprocedure SetHelper;\nbegin\n  hv := 5;\nend;\nend.\n";

}  // namespace

TEST(E2eBadInput, SyntaxErrorInAUnit) {
  TTempDir dir;
  TE2eBuild b = BuildFiles(dir, "P16F877A", 8,
                           {{"main.zeul", UsingProgram},
                            {"helper.zeul", "unit helper;\nvar\n  hv: byte;\nprocedure SetHelper;\nbegin\n"
                                            "  hv := 5\n  hv := 6;\nend;\nend.\n"}},
                           "main.zeul");
  ExpectFailedBuild(b, "Syntax error");
  EXPECT_NE(b.Output.find("helper.zeul\t7"), std::string::npos) << "the error names the unit's file and line\n"
                                                                 << b.Output;
}

TEST(E2eBadInput, MissingUnit) {
  TTempDir dir;
  TE2eBuild b = BuildFiles(dir, "P16F877A", 8, {{"main.zeul", UsingProgram}}, "main.zeul");
  ExpectFailedBuild(b, "'helper' not found");
}

TEST(E2eBadInput, MissingDevice) {
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F999", 8, SmallProgram);
  ExpectFailedBuild(b, "P16F999");
}

// A unit object that is not one (garbage, or cut short) but is newer than
// its source: the build must not take it as the compiled unit.
TEST(E2eBadInput, CorruptUnitObject) {
  for (const std::string &corrupt : {std::string("QOB\x01\x02", 5), std::string("not a unit object at all")}) {
    TTempDir dir;
    TE2eBuild first = BuildFiles(dir, "P16F877A", 8, {{"main.zeul", UsingProgram}, {"helper.zeul", HelperUnit}},
                                 "main.zeul");
    ASSERT_EQ(first.Status, 0) << first.Output;
    fs::remove(first.HexFile);
    const std::string object = dir.File("project/helper.qob");
    ASSERT_TRUE(fs::exists(object));
    dir.Write("project/helper.qob", corrupt);
    fs::last_write_time(object, fs::last_write_time(dir.File("project/helper.zeul")) + std::chrono::hours(1));
    TE2eBuild b = BuildFiles(dir, "P16F877A", 8, {}, "main.zeul");
    if (b.Status == 0) {
      // Recompiling the unit from its source is a sound answer too.
      EXPECT_TRUE(fs::exists(b.HexFile)) << b.Output;
      TQOBFile unit;
      EXPECT_EQ(unit.LoadFromFile(object), 0) << "the unit object was rebuilt";
    } else {
      ExpectFailedBuild(b, "helper");
    }
  }
}

namespace {

// Makes `folder` unwritable for this process: by its mode, or for root,
// whom modes do not stop, with the immutable attribute. False when neither
// works here.
bool MakeUnwritable(const std::string &folder) {
  ::chmod(folder.c_str(), 0555);
  const std::string probe = folder + "/probe";
  if (::access(folder.c_str(), W_OK) != 0) return true;
  if (RunProgram({"chattr", "+i", folder}) != 0) return false;
  FILE *f = std::fopen(probe.c_str(), "w");
  if (!f) return true;
  std::fclose(f);
  std::remove(probe.c_str());
  RunProgram({"chattr", "-i", folder});
  return false;
}

void MakeWritable(const std::string &folder) {
  RunProgram({"chattr", "-i", folder});
  ::chmod(folder.c_str(), 0755);
}

}  // namespace

TEST(E2eBadInput, ReadOnlyOutputFolder) {
  TTempDir dir;
  MakeDataRoot(dir, "P16F877A");
  dir.Write("project/main.zeul", SmallProgram);
  const std::string folder = dir.File("project");
  if (!MakeUnwritable(folder)) GTEST_SKIP() << "cannot make a folder unwritable here";
  TE2eBuild b = BuildFiles(dir, "P16F877A", 8, {}, "main.zeul");
  MakeWritable(folder);
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_EQ(b.Output.find("S-100\t"), std::string::npos) << b.Output;
  EXPECT_NE(b.Output.find("E-"), std::string::npos) << "a failed write must be reported:\n" << b.Output;
  EXPECT_FALSE(fs::exists(b.HexFile));
}

// A listing that cannot be written (a folder stands where it goes, which is
// never replaced) fails the build: its error, no success message after it,
// and no HEX file left behind.
TEST(E2eBadInput, ListingThatCannotBeWritten) {
  TTempDir dir;
  for (const char *suffix : {".asm", ".dlt"}) {
    SCOPED_TRACE(suffix);
    dir.Write(std::string("project/main") + suffix + "/keep", "a folder that is not empty");
    TE2eBuild b = BuildProgram(dir, "P16F877A", 8, SmallProgram);
    ExpectFailedBuild(b, "is not a " + std::string(suffix == std::string(".asm") ? "listing" : "line-address table") +
                             " written by a build: it is not replaced");
    fs::remove_all(dir.File(std::string("project/main") + suffix));
  }
}

// Extreme values where an address or an integer is computed from them: each
// is a counted error of the build, never undefined arithmetic (which the
// sanitized build reports and aborts on) and never a success.
TEST(E2eBadInput, ExtremeAddressesAndValues) {
  const struct {
    const char *Name;
    const char *Device;
    std::string Source;
    const char *Error;
  } cases[] = {
      {"routine org", "P16F877A",
       "program main;\nprocedure p;\norg $7FFFFFFF;\nbegin\nend;\nbegin\n  p;\nend.\n", "Routine address cannot fit"},
      {"setorg", "P16F877A", "program main;\nprocedure p;\nbegin\nend;\nbegin\n  setorg(p, $7FFFFFFF);\n  p;\nend.\n",
       "Routine address cannot fit"},
      {"setorg of PIC18", "P18F452",
       "program main;\nprocedure p;\nbegin\nend;\nbegin\n  setorg(p, $7FFFFFFE);\n  p;\nend.\n",
       "Routine address cannot fit"},
      {"constant org", "P16F877A",
       "program main;\nconst t: array[0..1] of byte = (1, 2); org $7FFFFFFF;\nvar x: byte;\nbegin\n  x := t[x];\nend.\n",
       "Routine address cannot fit"},
      {"constant org of PIC18", "P18F452",
       "program main;\nconst t: array[0..1] of byte = (1, 2); org $7FFFFFFF;\nvar x: byte;\nbegin\n  x := t[x];\nend.\n",
       "Given address cannot fit"},
      {"orgall", "P16F877A", "program main;\nbegin\n  orgall($7FFFFFFF);\nend.\n", "Not enough ROM"},
      {"setbit", "P16F877A", "program main;\nvar b: byte;\nbegin\n  setbit(b, 3.4e38);\nend.\n", "out of range"},
      {"clearbit", "P16F877A", "program main;\nvar b: byte;\nbegin\n  clearbit(b, -3.4e38);\nend.\n", "out of range"},
      {"testbit", "P16F877A", "program main;\nvar b: byte;\nbegin\n  b := testbit(b, 1e300);\nend.\n",
       "out of range"},
      {"index", "P16F877A",
       "program main;\nvar a: array[-2..1] of word; v: word;\nbegin\n  v := a[9223372036854775807];\nend.\n",
       "out of range"},
  };
  TTempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eBuild b = BuildProgram(dir, c.Device, 8, c.Source);
    EXPECT_EQ(b.Output.find("runtime error"), std::string::npos) << b.Output;
    ExpectFailedBuild(b, c.Error);
  }
}
