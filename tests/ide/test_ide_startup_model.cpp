// What kolvaIDE's start-up keeps without a window: the device list built
// from the scan and the recent devices, settings.ini with its Boolean
// spellings, the user's files seeded from the data root, absolute
// command-line paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "ide/unDeviceList.h"
#include "ide/unIdeFolders.h"
#include "ide/unIdeSettings.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

// The device is the file name without its folder, up to the first dot, in upper case:
// "P12F675.old.zeul" gives P12F675. The search for "def" ignores letter case and looks at the file
// name alone, or the folder Defs would rule out every unit in it.
TEST(DeviceList, UnitFileNames) {
  struct {
    const char *File;
    const char *Device;  // nullptr: skipped
  } cases[] = {
      {"/d/Defs/P16F877A.zeul", "P16F877A"},
      {"/d/Defs/p18f4520.zeul", "P18F4520"},
      {"/d/Defs/P16F877Adef.zeul", nullptr},
      {"/d/Defs/P16F877ADEF.ZEUL", nullptr},
      {"/d/Defs/Default.zeul", nullptr},  // "def" anywhere in the name
      {"/d/Defs/P12F675.old.zeul", "P12F675"},
      {"P10F200.zeul", "P10F200"},
  };
  for (const auto &c : cases) {
    const auto device = DeviceNameFromUnitFile(c.File);
    if (c.Device) {
      // An empty optional must not be dereferenced below, so this is an ASSERT; it ends the whole
      // test, not just this case.
      ASSERT_TRUE(device) << c.File;
      EXPECT_EQ(*device, c.Device) << c.File;
    } else {
      EXPECT_FALSE(device) << c.File;
    }
  }
}

TEST(DeviceList, RecentDevicesGoAboveTheSeparatorMostRecentFirst) {
  TDeviceList list;
  list.AddDeviceName("P12F675");
  list.AddDeviceName("P16F877A");
  TMruList recent;
  recent.Add("P18F4520");
  recent.Add("P16F628A");  // most recent
  list.InsertRecentDevices(recent);
  EXPECT_EQ(list.Items(),
            (std::vector<std::string>{"P16F628A", "P18F4520", "--------------", "P12F675", "P16F877A"}));
  // Again (after Edit Project): the old recent part is replaced.
  recent.Add("P18F4520");
  // Adding P18F4520 again moved it to the front of the recent list without a second entry. The
  // insert then replaces all that stood above the separator, so names and separator do not pile up
  // from call to call.
  list.InsertRecentDevices(recent);
  EXPECT_EQ(list.Items(),
            (std::vector<std::string>{"P18F4520", "P16F628A", "--------------", "P12F675", "P16F877A"}));
}

TEST(DeviceList, NoScannedDeviceGivesOnlyTheRecentDevices) {
  TDeviceList list;
  TMruList recent;
  recent.Add("P16F84A");
  // The separator stands only between two parts; with nothing scanned it is left out.
  list.InsertRecentDevices(recent);
  EXPECT_EQ(list.Items(), (std::vector<std::string>{"P16F84A"}));
}

// Letter case and surrounding blanks do not matter. "1" is no Boolean spelling, and it is tried
// with both defaults to show that the result follows the default and not the digit.
TEST(IdeSettings, BooleansReadInEverySpellingAndOthersGiveTheDefault) {
  struct {
    const char *Text;
    bool Def, Expected;
  } cases[] = {{"TRUE", false, true}, {"yes", false, true},  {"Y", false, true},   {" y ", false, true},
               {"FALSE", true, false}, {"No", true, false},  {"n", true, false},   {"1", true, true},
               {"1", false, false},    {"", true, true},     {"maybe", false, false}};
  for (const auto &c : cases) {
    TIniFile ini = TIniFile::FromText(std::string("[frmMain]\r\nColor_Print=") + c.Text + "\r\n");
    EXPECT_EQ(ReadFormBool(ini, "frmMain", "Color_Print", c.Def), c.Expected) << "'" << c.Text << "'";
  }
}

TEST(IdeSettings, MissingOrGarbledKeysGiveTheDefaults) {
  TMainSettings s;
  // Each key fails in its own way: "x4" is no number, 7 is outside the accepted comment styles,
  // and a negative width voids the placement. The garbage before the first section does not keep
  // the section from being read.
  s.Read(TIniFile::FromText("\x01\x02garbage\r\n[frmMain]\r\nProgrammer=x4\r\nMultiline_Comment=7\r\nWidth=-5\r\n"));
  const TMainSettings defaults;
  EXPECT_EQ(s.Programmer, 3);
  EXPECT_EQ(s.MultilineComment, 0);
  EXPECT_EQ(s.ProgressTop, 100);
  EXPECT_EQ(s.ProgressLeft, 100);
  EXPECT_TRUE(s.ColorPrint && s.ExpandCodeExplorer && s.CloseTervanto && s.AutoCorrectCase);
  EXPECT_EQ(s.Placement.Width, 0) << "no placement";
  EXPECT_TRUE(s.RecentDevices.Empty());
}

TEST(IdeSettings, WriteThenReadKeepsEveryKey) {
  // The values set here differ from the defaults, so a key that Write or Read left out would come
  // back as its default and fail below.
  TMainSettings s;
  s.ProgressTop = 7;
  s.ProgressLeft = -3;
  s.ColorPrint = false;
  s.Programmer = 4;
  s.ExpandCodeExplorer = false;
  s.LastProgrammed = "/home/u/p/first.hex";
  s.LastProgrammedTime = 123456;
  s.SimulatorDebugger = 5;  // written as 1
  s.CloseTervanto = false;
  s.MultilineComment = 2;
  s.AutoCorrectCase = false;
  s.LastProject = "/home/u/p/first.zuv";
  s.Placement = {10, 20, 800, 600, true};
  s.RecentDevices.Add("P16F877A");
  s.RecentDevices.Add("P18F4520");
  // The text already holds a section that is not the settings' own, to show that Write adds to the
  // file's content and does not replace it.
  TIniFile ini = TIniFile::FromText("[Other]\r\nk=v\r\n");
  s.Write(ini);
  TMainSettings r;
  r.Read(ini);
  EXPECT_EQ(r.ProgressTop, 7);
  EXPECT_EQ(r.ProgressLeft, -3);
  EXPECT_FALSE(r.ColorPrint);
  EXPECT_EQ(r.Programmer, 4);
  EXPECT_FALSE(r.ExpandCodeExplorer);
  EXPECT_EQ(r.LastProgrammed, s.LastProgrammed);
  EXPECT_EQ(r.LastProgrammedTime, 123456);
  EXPECT_EQ(r.SimulatorDebugger, 1);
  EXPECT_FALSE(r.CloseTervanto);
  EXPECT_EQ(r.MultilineComment, 2);
  EXPECT_FALSE(r.AutoCorrectCase);
  EXPECT_EQ(r.LastProject, s.LastProject);
  EXPECT_EQ(r.Placement.Left, 10);
  EXPECT_EQ(r.Placement.Height, 600);
  EXPECT_TRUE(r.Placement.Maximized);
  // P18F4520 was added last and stands first; the order, most recent first, has to survive both
  // writing and reading.
  EXPECT_EQ(r.RecentDevices.Items(), (std::vector<std::string>{"P18F4520", "P16F877A"}));
  EXPECT_EQ(ini.ReadString("Other", "k", ""), "v") << "other windows' sections stay";
  EXPECT_EQ(ini.ReadString("frmMain", "Color_Print", ""), "FALSE");
}

TEST(IdeFolders, SeedingCopiesOnlyMissingFiles) {
  TTempDir data, config;
  data.Write("defaults/options.ini", "[a]\r\nx=1\r\n");
  data.Write("defaults/schemes/Dark.col", "dark");
  config.Write("options.ini", "mine");
  // The result counts the files copied: options.ini is already there, so only Dark.col counts, and
  // its schemes folder is made on the way.
  EXPECT_EQ(SeedUserFiles(data.Path(), config.Path()), 1);
  EXPECT_EQ(ReadFileBytes(config.File("options.ini")), "mine") << "never overwritten";
  EXPECT_EQ(ReadFileBytes(config.File("schemes/Dark.col")), "dark");
  // A second run finds both files in place and copies nothing, so seeding can be repeated at each
  // start.
  EXPECT_EQ(SeedUserFiles(data.Path(), config.Path()), 0);
  TTempDir empty;
  EXPECT_EQ(SeedUserFiles(empty.Path(), config.Path()), 0) << "no defaults folder";
}

// Relative paths are joined to the folder and their dots resolved: "../u/x.zeul" against
// /home/u/work gives /home/u/u/x.zeul. An absolute path stays as it is, and the empty parameter is
// dropped, so five go in and four come out.
TEST(IdeFolders, CommandLinePathsBecomeAbsoluteAgainstTheWorkingFolder) {
  EXPECT_EQ(AbsoluteParameters({"first.zuv", "../u/x.zeul", "/abs/p.zuv", "", "./a/./b.zeul"}, "/home/u/work"),
            (std::vector<std::string>{"/home/u/work/first.zuv", "/home/u/u/x.zeul", "/abs/p.zuv",
                                      "/home/u/work/a/b.zeul"}));
}
