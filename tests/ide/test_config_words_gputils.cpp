// The configuration words the wizard commits, built into a HEX file, must
// hold the same configuration bytes as gpasm's HEX file from "__CONFIG"
// lines with the same flag names (gputils' device headers are the oracle).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "TestSupport.h"
#include "compiler/IdeClasses.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "compiler/unSearchPathRules.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {
// Byte address -> byte of an Intel HEX text.
std::map<uint32_t, uint8_t> BytesOfHexText(const std::string &text) {
  std::map<uint32_t, uint8_t> bytes;
  uint32_t base = 0;
  size_t pos = 0;
  while ((pos = text.find(':', pos)) != std::string::npos) {
    auto byteAt = [&](size_t i) { return uint8_t(std::stoul(text.substr(pos + 1 + 2 * i, 2), nullptr, 16)); };
    const uint8_t count = byteAt(0);
    const uint32_t address = (uint32_t(byteAt(1)) << 8) | byteAt(2);
    const uint8_t type = byteAt(3);
    if (type == 4) base = ((uint32_t(byteAt(4)) << 8) | byteAt(5)) << 16;
    if (type == 0)
      for (uint8_t i = 0; i < count; ++i) bytes[base + address + i] = byteAt(4 + i);
    ++pos;
  }
  return bytes;
}

std::string GputilsDataCopy(const std::string &dir, const std::string &device) {
  const fs::path source = KOLVA_DATA_DIR;
  const fs::path root = fs::path(dir) / "data";
  fs::create_directories(root / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
    fs::copy_file(source / "Defs" / (device + suffix), root / "Defs" / (device + suffix));
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(root / family);
    fs::copy(source / family, root / family, fs::copy_options::recursive);
  }
  return root.string() + "/";
}
}  // namespace

TEST(ConfigWordsGputils, CommittedWordsMatchGpasm) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  struct Case {
    const char *Device;
    std::vector<std::string> Flags;  // empty: "&Default"
  };
  const Case cases[] = {
      {"P16F84A", {}},
      {"P16F84A", {"_XT_OSC", "_WDT_ON", "_PWRTE_ON"}},
      {"P16F877A", {}},
      {"P16F877A", {"_HS_OSC", "_WDT_OFF", "_LVP_OFF", "_BOREN_OFF"}},
      {"P18F452", {}},
      {"P18F452", {"_HS_OSC_1H", "_WDT_OFF_2H", "_LVP_OFF_4L", "_PWRT_ON_2L"}},
      {"P18F4520", {}},
      {"P18F4520", {"_OSC_HS_1H", "_WDT_OFF_2H", "_LVP_OFF_4L", "_PBADEN_OFF_3H"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + (c.Flags.empty() ? " Default" : " flags"));
    TTempDir dir;
    const std::string root = GputilsDataCopy(dir.Path(), c.Device);
    TWizardFlags flags;
    std::string error;
    ASSERT_TRUE(LoadDeviceFlags(flags, root, c.Device, {}, error)) << error;
    if (c.Flags.empty()) {
      flags.ApplyDefault();
    } else {
      for (const std::string &f : c.Flags) ASSERT_TRUE(flags.CheckFlag(f + " ")) << f << " is not listed";
    }
    flags.CommitConfigValues();

    // The same flags per word as gpasm's "__CONFIG" lines.
    const bool pic18 = IsPic18Device(c.Device);
    std::string asmText = std::string("  list p=") + LowerCase(c.Device).substr(1) + "\n#include <" + std::string("p") +
                          LowerCase(c.Device).substr(1) + ".inc>\n";
    std::string header;
    std::vector<std::string> words;  // words with a checked flag
    std::string line;
    for (const TFlagRow &row : flags.Rows) {
      const std::string name = Trim(row.Text.substr(0, row.Text.find('=')));
      if (row.Header) {
        if (!line.empty()) asmText += line + "\n";
        line.clear();
        header = name;
      } else if (row.Checked) {
        if (line.empty()) {
          line = pic18 ? "  __CONFIG " + header + ", " + name : "  __CONFIG " + name;
          words.push_back(header);
        } else {
          line += " & " + name;
        }
      }
    }
    if (!line.empty()) asmText += line + "\n";
    asmText += "  org 0\n  nop\n  end\n";
    ASSERT_FALSE(words.empty());
    std::ofstream(dir.File("ref.asm")) << asmText;
    std::string output;
    ASSERT_EQ(RunProgram({"gpasm", "-w2", "ref.asm"}, &output, {.WorkingDir = dir.Path()}), 0) << output << asmText;
    std::string refHex;
    ASSERT_TRUE(ReadWholeFile(dir.File("ref.hex"), refHex));
    const auto reference = BytesOfHexText(refHex);

    // Our build with the committed words.
    std::ofstream(dir.File("main.zeul")) << "program main;\nbegin\nend.\n";
    TProjectInfo project;
    project.IdeDir = root;
    project.SetProjectFile(dir.File("main.zuv"));
    project.ProjectName = "main";
    project.SetDevice(c.Device);
    project.SetClock(8);
    project.MainUnit = "main.zeul";
    LoadProjectSearchPath(project.SearchPaths, root, c.Device, project.ProjectDir);
    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = root;
    driver.ConfigWords = flags.GetConfigValues();
    std::vector<std::string> messages;
    driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) { messages.push_back(e->Text); };
    ASSERT_EQ(driver.BuildProject(false), 0) << (messages.empty() ? "" : messages.front());
    std::string hex;
    ASSERT_TRUE(ReadWholeFile(project.HexFile, hex));
    const auto ours = BytesOfHexText(hex);

    for (const TConfigValue &word : flags.GetConfigValues()) {
      if (std::find(words.begin(), words.end(), word.Name) == words.end()) continue;
      const uint32_t byteAddress = pic18 ? uint32_t(word.Address) : uint32_t(word.Address) * 2;
      const int width = pic18 ? 1 : 2;
      for (int i = 0; i < width; ++i) {
        ASSERT_TRUE(reference.count(byteAddress + i)) << word.Name;
        ASSERT_TRUE(ours.count(byteAddress + i)) << word.Name << " is not in our HEX file";
        EXPECT_EQ(int(ours.at(byteAddress + i)), int(reference.at(byteAddress + i)))
            << word.Name << " byte " << i << "\n" << asmText;
      }
    }
  }
}

namespace {
// A data root with the device files of `devices` and the run-time library.
std::string GputilsDataCopy(const std::string &dir, const std::vector<std::string> &devices) {
  std::string root;
  for (const std::string &device : devices) {
    const fs::path source = KOLVA_DATA_DIR;
    const fs::path defs = fs::path(dir) / "data" / "Defs";
    if (root.empty()) {
      root = GputilsDataCopy(dir, device);
      continue;
    }
    for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
      fs::copy_file(source / "Defs" / (device + suffix), defs / (device + suffix));
  }
  return root;
}

// gpasm's HEX file of `configLines` for `device` (one "nop" of code).
std::map<uint32_t, uint8_t> GpasmConfig(const TTempDir &dir, const std::string &device,
                                        const std::string &configLines) {
  const std::string part = LowerCase(device).substr(1);
  const std::string text =
      "  list p=" + part + "\n#include <p" + part + ".inc>\n" + configLines + "  org 0\n  nop\n  end\n";
  std::ofstream(dir.File("ref.asm")) << text;
  std::string output;
  EXPECT_EQ(RunProgram({"gpasm", "-w2", "ref.asm"}, &output, {.WorkingDir = dir.Path()}), 0) << output << text;
  std::string hex;
  EXPECT_TRUE(ReadWholeFile(dir.File("ref.hex"), hex)) << text;
  return BytesOfHexText(hex);
}

// A project of `device` in `dir` whose main unit does nothing.
TProjectInfo MakeProject(const TTempDir &dir, const std::string &root, const std::string &device) {
  std::ofstream(dir.File("main.zeul")) << "program main;\nbegin\nend.\n";
  TProjectInfo project;
  project.IdeDir = root;
  project.SetProjectFile(dir.File("main.zuv"));
  project.ProjectName = "main";
  project.SetDevice(device);
  project.SetClock(8);
  project.MainUnit = "main.zeul";
  LoadProjectSearchPath(project.SearchPaths, root, device, project.ProjectDir);
  return project;
}
}  // namespace

// Projects written by hand name flags bare, as the examples do: each entry
// sets its own flag, never a longer one that begins with the same name, and
// the word the project's configuration code gives is gpasm's for the same
// "__CONFIG" names.
TEST(ConfigWordsGputils, BareFlagNamesSetTheirOwnFlag) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  struct Case {
    const char *Device;
    std::vector<std::string> Flags;
    int32_t Word;  // at 0x2007
  };
  const Case cases[] = {
      {"P12F683", {"_INTOSC"}, 0x3FFD},  // CLKOUT kept: not _INTOSCIO ($3FFC)
      {"P12F683", {"_EXTRC"}, 0x3FFF},   // not _EXTRCIO ($3FFE)
      {"P12F683", {"_INTOSC", "_WDT_OFF", "_MCLRE_OFF"}, 0x3FD5},
      {"P16F630", {"_BODEN"}, 0x3FFF},  // brown-out on: not _BODEN_OFF ($3FBF)
      {"P16F630", {"_BODEN", "_WDT_OFF"}, 0x3FF7},
      {"P16F616", {"_INTOSC"}, 0x3FFD},
      {"P16F616", {"_EXTRC"}, 0x3FFF},  // not _EXTRC_OSC_NOCLKOUT ($3FFE)
      {"P16F723", {"_INTOSC"}, 0x3FFD},
      {"P16LF723", {"_EXTRC"}, 0x3FFF},
      {"P16LF723A", {"_INTOSC", "_WDT_OFF"}, 0x3FF5},
      {"P16F877A", {"_HS_OSC = $3FFE", "_WDT_OFF"}, 0x3FFA},  // the wizard's form beside a bare name
  };
  std::vector<std::string> devices;
  for (const Case &c : cases)
    if (std::find(devices.begin(), devices.end(), c.Device) == devices.end()) devices.push_back(c.Device);
  TTempDir dir;
  const std::string root = GputilsDataCopy(dir.Path(), devices);
  for (const Case &c : cases) {
    std::string flags;
    for (const std::string &f : c.Flags) flags += (flags.empty() ? "" : " & ") + FlagRowName(f);
    SCOPED_TRACE(std::string(c.Device) + " " + flags);
    TProjectInfo project;
    project.SetDevice(c.Device);
    for (const std::string &f : c.Flags) project.DeviceFlags.Add(f);
    std::vector<TConfigValue> words;
    std::string error;
    ASSERT_TRUE(ProjectConfigWords(project, root, words, error)) << error;
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words[0].Address, 0x2007);
    EXPECT_EQ(words[0].Value, c.Word);

    // gpasm's word for the same names.
    const std::string line =
        words[0].Name == "_CONFIG" ? "  __CONFIG " + flags + "\n" : "  __CONFIG " + words[0].Name + ", " + flags + "\n";
    const auto reference = GpasmConfig(dir, c.Device, line);
    ASSERT_TRUE(reference.count(0x400E) && reference.count(0x400F));
    EXPECT_EQ(reference.at(0x400E) | reference.at(0x400F) << 8, c.Word);
  }
}

// The PIC18 J devices keep their configuration words in the last bytes of
// program flash: the wizard lists their flags, and a project with oscillator
// and watchdog flags builds a HEX file whose configuration bytes are gpasm's
// for the same CONFIG settings, reserved bits and unset bytes included.
TEST(ConfigWordsGputils, Pic18JProjectsWriteTheConfigurationBytesOfGpasm) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  struct Case {
    const char *Device;
    std::vector<std::string> Flags;
    const char *Settings;  // gpasm's CONFIG line
  };
  const Case cases[] = {
      {"P18F46J50", {"_OSC_HS_2L", "_WDTEN_OFF_1L"}, "OSC=HS, WDTEN=OFF"},
      {"P18F46J50",
       {"_OSC_INTOSCPLL_2L", "_WDTEN_ON_1L", "_WDTPS_128_2H", "_XINST_OFF_1L", "_PLLDIV_2_1L", "_CPUDIV_OSC1_1H"},
       "OSC=INTOSCPLL, WDTEN=ON, WDTPS=128, XINST=OFF, PLLDIV=2, CPUDIV=OSC1"},
      // No flag: every byte at gpasm's default (which gpasm writes once any
      // setting is given, here one at its default).
      {"P18F46J50", {}, "WDTEN=ON"},
      {"P18F24J10", {"_FOSC_HS_2L", "_WDTEN_OFF_1L", "_WDTPS_256_2H"}, "FOSC=HS, WDTEN=OFF, WDTPS=256"},
      {"P18F97J94", {"_FOSC_PRI_2L", "_POSCMD_HS_3L", "_WDTEN_OFF_6H", "_XINST_OFF_1L"},
       "FOSC=PRI, POSCMD=HS, WDTEN=OFF, XINST=OFF"},
  };
  TTempDir data;
  const std::string root = GputilsDataCopy(data.Path(), {"P18F46J50", "P18F24J10", "P18F97J94"});
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Settings);
    TTempDir dir;
    TProjectInfo project = MakeProject(dir, root, c.Device);
    for (const std::string &f : c.Flags) project.DeviceFlags.Add(f);
    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = root;
    std::string error;
    ASSERT_TRUE(ProjectConfigWords(project, root, driver.ConfigWords, error)) << error;
    ASSERT_FALSE(driver.ConfigWords.empty()) << "the device unit lists no configuration words";
    std::vector<std::string> messages;
    driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
      if ((e->Kind == mkError || e->Kind == mkWarning) && e->Number != 101 && e->Number != 102)
        messages.push_back(e->Text);
    };
    ASSERT_EQ(driver.BuildProject(false), 0) << (messages.empty() ? "" : messages.front());
    EXPECT_TRUE(messages.empty()) << messages.front();
    std::string hex;
    ASSERT_TRUE(ReadWholeFile(project.HexFile, hex));
    const auto ours = BytesOfHexText(hex);

    const auto reference = GpasmConfig(dir, c.Device, std::string("  CONFIG ") + c.Settings + "\n");
    // Every configuration byte gpasm writes (gpasm writes them all, at
    // their defaults when nothing is set), and nothing else in that range.
    const uint32_t first = uint32_t(driver.ConfigWords.front().Address);
    int compared = 0;
    for (const auto &[address, byte] : reference) {
      if (address < first || address > first + 15) continue;
      ++compared;
      ASSERT_TRUE(ours.count(address)) << std::hex << address << " is not in our HEX file";
      EXPECT_EQ(int(ours.at(address)), int(byte)) << std::hex << "at " << address;
    }
    EXPECT_EQ(compared, int(driver.ConfigWords.size()));
    for (const auto &[address, byte] : ours)
      if (address >= first && address <= first + 15) EXPECT_TRUE(reference.count(address)) << std::hex << address;
  }
}

// The wizard's "&Default" on a J device: the HS oscillator, the watchdog and
// the extended instruction set off.
TEST(ConfigWordsGputils, Pic18JDefaultFlags) {
  TTempDir dir;
  const std::string root = GputilsDataCopy(dir.Path(), "P18F46J50");
  TWizardFlags flags;
  std::string error;
  ASSERT_TRUE(LoadDeviceFlags(flags, root, "P18F46J50", {}, error)) << error;
  ASSERT_GT(flags.Rows.size(), 8u);
  EXPECT_EQ(flags.Rows[0].Text, "_CONFIG1L = $FFF8");
  flags.ApplyDefault();
  TStringList checked = flags.CheckedFlags();
  EXPECT_EQ(checked.Text(), "_WDTEN_OFF_1L = $00FE\r\n_XINST_OFF_1L = $00BF\r\n_OSC_HS_2L = $00FC\r\n");
}

// An entry of the project's flags that names no flag of its device is
// reported by the build, each by name; the build goes on without it.
TEST(ConfigWordsGputils, TheBuildWarnsOfFlagsTheDeviceDoesNotHave) {
  TTempDir dir;
  const std::string root = GputilsDataCopy(dir.Path(), "P12F683");
  TProjectInfo project = MakeProject(dir, root, "P12F683");
  for (const char *f : {"_INTOSC", "_intosc", " _WDT_OFF", "_WDT_OF", "", "_MCLRE_OFF = $3FDF"})
    project.DeviceFlags.Add(f);
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = root;
  std::string error;
  ASSERT_TRUE(ProjectConfigWords(project, root, driver.ConfigWords, error)) << error;
  EXPECT_EQ(driver.ConfigWords[0].Value, 0x3FFD & 0x3FDF);
  std::vector<std::string> warnings;
  bool success = false;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
    if (e->Number == 103) {
      EXPECT_EQ(e->Kind, mkWarning);
      warnings.push_back(e->Text);
    }
    success = success || e->Kind == mkSuccess;
  };
  ASSERT_EQ(driver.BuildProject(false), 0);
  EXPECT_TRUE(success);
  EXPECT_EQ(warnings, (std::vector<std::string>{
                          "Configuration flag \"_intosc\" is not a flag of P12F683: it is not applied",
                          "Configuration flag \" _WDT_OFF\" is not a flag of P12F683: it is not applied",
                          "Configuration flag \"_WDT_OF\" is not a flag of P12F683: it is not applied"}));
}
