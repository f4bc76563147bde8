// Which programmer program kolvaIDE starts and with what: the registry
// keys of installed programmers by device and programmer kind, the tool
// set's own TERVANTO otherwise, and the arguments.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "ide/unProgrammerLaunch.h"
#include "platform/TRegistry.h"

namespace {

// A registry store of its own with installed programs in folders of a
// temporary folder.
class TInstalled {
public:
  TTempDir Dir;
  TRegistry Registry{Dir.File("registry.ini")};
  std::string Own = Dir.File("own") + "/";

  // The key's default value names `folder`, which holds `programs`.
  void Install(const char *key, const std::string &folder, std::initializer_list<const char *> programs) {
    std::filesystem::create_directories(Dir.File(folder));
    for (const char *p : programs) Dir.Write(folder + "/" + p, "#!/bin/sh\n");
    ASSERT_TRUE(Registry.OpenKey(key, true));
    ASSERT_TRUE(Registry.WriteString("@", Dir.File(folder)));
    Registry.CloseKey();
  }
  std::string Path(const std::string &folderAndName) const { return Dir.File(folderAndName); }
};

}  // namespace

TEST(ProgrammerLaunch, TheInstalledProgrammerByDeviceAndKind) {
  const struct {
    const char *Case;
    const char *Device;
    int Kind;
    const char *Expected;  // folder/name, or "" for the own TERVANTO
  } cases[] = {
      {"TERVANTO2 before TERVANTO", "P16F877A", 3, "t5/TERVANTO2"},
      {"J device: only the Quirendo key", "P18F87J50", 3, "q/Quirendo"},
      {"USB 1.1 programmer: always the own program", "P16F877A", 4, ""},
      {"USB 1.1 programmer, J device", "P18F87J50", 4, ""},
      {"lower-case j", "p18f26j50", 3, "q/Quirendo"},
  };
  TInstalled installed;
  installed.Install(TervantoKey, "t5", {"TERVANTO", "TERVANTO2"});
  installed.Install(QuirendoKey, "q", {"Quirendo"});
  for (const auto &c : cases) {
    const std::string expected = *c.Expected ? installed.Path(c.Expected) : installed.Own + "TERVANTO";
    EXPECT_EQ(FindProgrammerProgram(installed.Registry, c.Device, c.Kind, installed.Own), expected) << c.Case;
  }
}

// The first key whose folder holds a program wins; a key that names an
// empty folder, or no key at all, leads on to the next choice.
TEST(ProgrammerLaunch, KeysWithoutAProgramLeadToTheNextChoice) {
  {
    TInstalled installed;
    installed.Install(TervantoKey, "empty", {});
    installed.Install(TervantoV6Key, "v6", {"TERVANTO"});
    EXPECT_EQ(FindProgrammerProgram(installed.Registry, "P18F452", 3, installed.Own), installed.Path("v6/TERVANTO"));
  }
  {
    TInstalled installed;
    installed.Install(TervantoKey, "t5", {"TERVANTO"});
    EXPECT_EQ(FindProgrammerProgram(installed.Registry, "P18F452", 3, installed.Own), installed.Path("t5/TERVANTO"));
    // A J device reads only its own key, which is missing.
    EXPECT_EQ(FindProgrammerProgram(installed.Registry, "P18F87J50", 3, installed.Own), installed.Own + "TERVANTO");
  }
  {
    TInstalled installed;
    installed.Install(QuirendoKey, "q", {});
    EXPECT_EQ(FindProgrammerProgram(installed.Registry, "P18F87J50", 3, installed.Dir.Path()),
              installed.Dir.Path() + "/TERVANTO");
  }
}

TEST(ProgrammerLaunch, ArgumentsAndTheDeviceName) {
  const struct {
    const char *Device;
    const char *Name;
  } names[] = {{"P16F877A", "PIC16F877A"}, {"P18F452", "PIC18F452"}, {"p18f452", "PIC18f452"}, {"16F84", "16F84"},
               {"PP", "PICP"}};
  for (const auto &n : names) EXPECT_EQ(ProgrammerDeviceName(n.Device), n.Name);
  using V = std::vector<std::string>;
  EXPECT_EQ(ProgrammerArguments("/p/a b.hex", "P16F877A", false, false), (V{"-w", "-f/p/a b.hex", "-pPIC16F877A"}));
  EXPECT_EQ(ProgrammerArguments("/p/x.hex", "P18F452", true, true),
            (V{"-w", "-f/p/x.hex", "-pPIC18F452", "-DON", "-Q"}));
  EXPECT_EQ(ProgrammerArguments("/p/x.hex", "P18F452", false, true), (V{"-w", "-f/p/x.hex", "-pPIC18F452", "-Q"}));
}
