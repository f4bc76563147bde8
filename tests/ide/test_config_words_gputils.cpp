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
#include "ide/unSearchPathRules.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {
// Byte address -> byte of an Intel HEX text.
std::map<uint32_t, uint8_t> HexBytes(const std::string &text) {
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

std::string DataCopy(const std::string &dir, const std::string &device) {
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
    const std::string root = DataCopy(dir.Path(), c.Device);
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
    const auto reference = HexBytes(refHex);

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
    const auto ours = HexBytes(hex);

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
