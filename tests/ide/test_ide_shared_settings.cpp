// kolvaIDE's settings.ini when several instances save it: each instance's
// recent devices join the list the file holds, none is lost. The writers are
// separate processes running the IDE's own settings code (TMainSettings, as
// the main window saves it at its close), as an ordinary user ("nobody"
// when the tests run as root).
#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "ide/unDeviceSelection.h"
#include "ide/unIdeSettings.h"
#include "platform/TIniFile.h"

// Two programs on the same settings.ini, each with an instance that stays
// open and instances that come and go, choose devices of their own and
// save, many times over. The list holds the newest devices of both and
// the main window's keys stay.
TEST(IdeSharedSettings, RecentDevicesOfTwoInstancesAllStay) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir;
  const std::string file = dir.Write("settings.ini", "; mine\r\n[frmMain]\r\nProgrammer=4\r\n");
  constexpr int Rounds = 40;
  const std::vector<std::string> devices[2] = {{"P16F84A", "P16F628A", "P16F877A", "P16F88", "P16F690"},
                                               {"P18F452", "P18F4520", "P18F2550", "P18F4550", "P18F258"}};
  ASSERT_TRUE(InProcesses(2, 120, [&](int child) {
    // An instance that stays open: it read the file at its start.
    TIniFile ini(file);
    TMainSettings s;
    s.Read(ini);
    for (int round = 0; round < Rounds; ++round) {
      AddRecentDevice(s.RecentDevices, devices[child][size_t(round) % devices[child].size()]);
      if (!s.Save(ini)) return false;
      // And one that starts, chooses a device and ends.
      TIniFile once(file);
      TMainSettings t;
      t.Read(once);
      AddRecentDevice(t.RecentDevices, devices[child][size_t(round + 2) % devices[child].size()]);
      if (!t.Save(once)) return false;
    }
    return true;
  }));
  TMainSettings s;
  s.Read(TIniFile(file));
  const std::set<std::string> got(s.RecentDevices.Items().begin(), s.RecentDevices.Items().end());
  for (const auto &list : devices)
    for (const std::string &d : list) EXPECT_TRUE(got.count(d)) << d << " was lost";
  EXPECT_EQ(s.Programmer, 4);
  EXPECT_EQ(ReadFileBytes(file).rfind("; mine\r\n", 0), 0u);
}

// An instance that saves twice keeps its own order, and a device whose
// name holds a line break is not stored.
TEST(IdeSharedSettings, ASecondSaveKeepsTheListAndRefusesLineBreaks) {
  TTempDir dir;
  const std::string file = dir.File("settings.ini");
  TIniFile ini(file);
  TMainSettings s;
  s.Read(ini);
  AddRecentDevice(s.RecentDevices, "P16F84A");
  ASSERT_TRUE(s.Save(ini));
  {
    TIniFile other(file);
    TMainSettings o;
    o.Read(other);
    AddRecentDevice(o.RecentDevices, "P18F452");
    ASSERT_TRUE(o.Save(other));
  }
  AddRecentDevice(s.RecentDevices, "P16F877A");
  AddRecentDevice(s.RecentDevices, "P16\n[frmMain]\nProgrammer=9");
  EXPECT_FALSE(s.Save(ini));
  TMainSettings r;
  r.Read(TIniFile(file));
  EXPECT_EQ(r.RecentDevices.Items(), (std::vector<std::string>{"P16F877A", "P18F452", "P16F84A"}));
  EXPECT_EQ(s.RecentDevices.Items(), r.RecentDevices.Items());
  EXPECT_EQ(r.Programmer, 3);
}
