// The start-up and close of the main window: the device list from the scan
// of Defs, the splash, settings.ini, the command line and the last project,
// and a data root that stays untouched.
#include <QDockWidget>
#include <QLabel>
#include <QToolBar>

#include <filesystem>
#include <map>

#include "MainWindowFixture.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/IdeSingleInstance.h"
#include "ide/ui/StartupWindows.h"
#include "ide/ui/Splash.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

// The eight files give four devices: the three names ending in "def" and the ".qdx" file are left
// out, while "P10F200.ZEUL" counts in spite of its capitals and "p12f675" is listed in capitals.
// The scanned part comes out sorted by name, not in the order the files were written.
TEST_F(MainWindowFixture, MainWindowStartupListsRecentThenScannedDevicesInScanOrder) {
  WriteDefs({"P16F877A.zeul", "P16F877Adef.zeul", "p12f675.zeul", "P12F675def.zeul", "P18F4520.zeul",
             "P18F4520def.zeul", "P16F877A.qdx", "P10F200.ZEUL"});
  // Both recent devices are in Defs as well, which shows that a device may stand above and below
  // the separator. The recent ones keep the order of their Item numbers, P18F4520 before P10F200.
  WriteConfig("settings.ini", "[frmMain\\RecentDevices]\r\nItem0=P18F4520\r\nItem1=P10F200\r\n");
  TfrmMain &main = Start();
  EXPECT_EQ(main.DeviceList.Items(), (std::vector<std::string>{"P18F4520", "P10F200", "--------------", "P10F200",
                                                               "P12F675", "P16F877A", "P18F4520"}));
  EXPECT_EQ(main.windowTitle().toStdString(), "kolvaPascal compiler for PIC");
}

// With nothing below it the separator is left out too. P16F628A has no file in Defs and is listed
// all the same, so recent devices are not checked against the scan.
TEST_F(MainWindowFixture, MainWindowStartupWithOnlyDefinitionUnitsListsOnlyTheRecentDevices) {
  WriteDefs({"P16F877Adef.zeul", "P12F675def.zeul"});
  WriteConfig("settings.ini", "[frmMain\\RecentDevices]\r\nItem0=P16F628A\r\n");
  EXPECT_EQ(Start().DeviceList.Items(), (std::vector<std::string>{"P16F628A"}));
  Close();
  // Without recent devices and without Defs at all the list is empty.
  fs::remove_all(Data.File("Defs"));
  // Has to come after Close, because closing the window writes settings.ini again.
  fs::remove(ConfigDir() + "settings.ini");
  EXPECT_TRUE(Start().DeviceList.Empty());
}

// The splash looks at the scan's state on a tick every 2000 ms of the test's clock. The tick at
// 2000 finds the scan unfinished and changes nothing; the one at 4000 finds it done and closes the
// splash. The end of the scan by itself only leaves Tag at 1.
TEST_F(MainWindowFixture, MainWindowStartupSplashClosesAtTheFirstTickAfterTheScan) {
  WriteDefs({"P16F877A.zeul", "P18F4520.zeul"});
  TfrmMain &main = Create();
  main.show();
  TfrmSplash *splash = main.Splash();
  ASSERT_NE(splash, nullptr);
  EXPECT_EQ(splash->size(), QSize(400, 268));
  EXPECT_TRUE(splash->isVisible());
  // The first tick comes before the scan can finish (its reports need the
  // event loop): the splash stays.
  Clock.Advance(Milliseconds(2000));
  EXPECT_FALSE(main.StartupDone);
  EXPECT_EQ(main.Splash(), splash);
  ASSERT_TRUE(ProcessEventsUntil([&] { return main.StartupDone; }));
  EXPECT_EQ(main.Splash(), splash) << "the scan's end does not close it";
  EXPECT_EQ(splash->Tag, 1);
  // 2000 + 1999 = 3999 ms, one short of the second tick, so the splash must still be there.
  Clock.Advance(Milliseconds(1999));
  EXPECT_EQ(main.Splash(), splash);
  Clock.Advance(Milliseconds(1));
  EXPECT_EQ(main.Splash(), nullptr) << "closed at the second tick, the first after the scan";
}

// The first label is read before the event loop has run, so no scan report can have reached the
// splash yet. The second is read after the scan: with one unit in Defs the last report is known,
// and the end of the scan does not clear it.
TEST_F(MainWindowFixture, MainWindowStartupSplashShowsTheUnitBeingLoaded) {
  WriteDefs({"P16F877A.zeul"});
  TfrmMain &main = Create();
  std::vector<std::string> labels;
  main.show();
  ASSERT_NE(main.Splash(), nullptr);
  labels.push_back(main.Splash()->Label().toStdString());
  ASSERT_TRUE(ProcessEventsUntil([&] { return main.StartupDone; }));
  labels.push_back(main.Splash()->Label().toStdString());
  EXPECT_EQ(labels, (std::vector<std::string>{"Initializing...", "Loading: P16F877A.zeul..."}));
}

TEST_F(MainWindowFixture, MainWindowSettingsGoldenAfterClose) {
  WriteDefs({"P16F877A.zeul"});
  TfrmMain &main = Start();
  // Position, size, progress position and recent device are set to fixed values, so that the file
  // written at the close can be compared byte for byte with the golden one.
  main.setGeometry(40, 30, 1000, 700);
  main.ProgressTop = 120;
  main.Settings.RecentDevices.Add("P16F877A");
  Close();
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "settings.ini", ReadFileBytes(ConfigDir() + "settings.ini")));
  EXPECT_TRUE(fs::exists(ConfigDir() + "DockInfo.ini"));
  for (const auto &e : fs::directory_iterator(ConfigDir()))
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
}

// Reading takes N, NO, y, Yes and TRUE in mixed letter case, while writing turns the main window's
// flags into TRUE or FALSE. The values are changed by nothing in between, so what Close writes
// must mean the same as what was read.
TEST_F(MainWindowFixture, MainWindowSettingsReadYesYAndNAndWriteTrueFalse) {
  WriteConfig("settings.ini",
              "[frmMain]\r\nExpand_Code_Explorer=N\r\nColor_Print=y\r\nClose_TERVANTO=NO\r\nAuto_Correct_Case=Yes\r\n"
              "Programmer=4\r\nMultiline_Comment=1\r\nSimulator_Debugger=1\r\nLast_Programmed=/p/x.hex\r\n"
              "Last_Programmed_Time=99\r\nProgress_Top=5\r\nProgress_Left=6\r\n[TForm_EEPROM]\r\nEEPROM_USED=TRUE\r\n");
  TfrmMain &main = Start();
  EXPECT_FALSE(main.ExpandCodeExplorer);
  EXPECT_TRUE(main.Settings.ColorPrint);
  EXPECT_FALSE(main.Settings.CloseTervanto);
  EXPECT_TRUE(main.Settings.AutoCorrectCase);
  EXPECT_EQ(main.ProgrammerKind, 4);
  EXPECT_EQ(main.CommentStyle, 1);
  EXPECT_EQ(main.LastProgrammedFile, "/p/x.hex");
  EXPECT_EQ(main.LastProgrammedTime, 99);
  EXPECT_EQ(main.ProgressTop, 5);
  EXPECT_EQ(main.ProgressLeft, 6);
  EXPECT_TRUE(main.Actions().Action("actICDDebuggerSelect")->isChecked());
  EXPECT_FALSE(main.Actions().Action("actSimulator")->isChecked());
  Close();
  // Opened after Close, so the values come from the disk and not from the window.
  TIniFile ini(ConfigDir() + "settings.ini");
  EXPECT_EQ(ini.ReadString("frmMain", "Expand_Code_Explorer", ""), "FALSE");
  EXPECT_EQ(ini.ReadString("frmMain", "Color_Print", ""), "TRUE");
  EXPECT_EQ(ini.ReadString("frmMain", "Close_TERVANTO", ""), "FALSE");
  EXPECT_EQ(ini.ReadString("TForm_EEPROM", "EEPROM_USED", ""), "TRUE") << "other windows' sections stay";
  EXPECT_EQ(ini.ReadString("frmMain", "Simulator_Debugger", ""), "1") << "the debugger choice survives";
  EXPECT_EQ(ini.ReadString("frmMain", "Programmer", ""), "4");
}

TEST_F(MainWindowFixture, MainWindowSettingsCorruptFileGivesTheDefaults) {
  std::string junk;
  // 7919 is odd, so its multiples run through all 256 byte values in every 256 steps, zero bytes,
  // line ends and brackets among them. The junk is the same on each run.
  for (int i = 0; i < 4096; ++i) junk += char((i * 7919) & 0xFF);
  // A readable section follows the junk, with a word where a number belongs and a height beyond 32
  // bits. A start that got past the junk must still fall back to 3 for the programmer.
  WriteConfig("settings.ini", junk + "\r\n[frmMain]\r\nProgrammer=banana\r\nWidth=-1\r\nHeight=99999999999\r\n");
  TfrmMain &main = Start();
  EXPECT_EQ(main.ProgrammerKind, 3);
  EXPECT_TRUE(main.ExpandCodeExplorer);
  EXPECT_EQ(main.CommentStyle, 0);
  EXPECT_EQ(main.ProgressTop, 100);
  Close();
  TIniFile ini(ConfigDir() + "settings.ini");
  // The fallback here is 0, so a 3 can only come from the file: the close has replaced "banana"
  // with the default.
  EXPECT_EQ(ini.ReadInteger("frmMain", "Programmer", 0), 3);
}

TEST_F(MainWindowFixture, MainWindowSettingsUnreadableFileGivesTheDefaultsAndStays) {
  // A folder where the file should be: it cannot be read nor replaced.
  fs::create_directories(ConfigDir() + "settings.ini");
  TfrmMain &main = Start();
  EXPECT_EQ(main.ProgrammerKind, 3);
  Close();
  EXPECT_TRUE(fs::is_directory(ConfigDir() + "settings.ini"));
}

// Four starts on one config folder. Parameters, even ones that name nothing, keep the last project
// shut; a start without any opens it, as long as its file exists. Last_Project must outlive the
// first two closes, or the third start would have nothing to open.
TEST_F(MainWindowFixture, MainWindowCommandLineOpensExistingFilesInOrderAndNotTheLastProject) {
  const std::string unit = Data.Write("work/blink.zeul", "x");
  const std::string project = Data.Write("work/blink.zuv", "x");
  const std::string last = Data.Write("work/last.zuv", "x");
  WriteConfig("settings.ini", "[frmMain]\r\nLast_Project=" + last + "\r\n");
  Start({unit, Data.File("work/missing.zeul"), project});
  EXPECT_EQ(Opened, (std::vector<std::string>{unit, project}));
  Close();
  Opened.clear();
  Start({Data.File("work/missing.zeul")});
  EXPECT_TRUE(Opened.empty()) << "parameters that name nothing open nothing, not even the last project";
  Close();
  Opened.clear();
  Start();
  EXPECT_EQ(Opened, (std::vector<std::string>{last}));
  Close();
  Opened.clear();
  fs::remove(last);
  Start();
  EXPECT_TRUE(Opened.empty());
}

// A file named on the command line that is not there is said, in one box
// for all such names once the others are open, whether the window's own
// start named it or a later start handed it over; `kolvaIDE nosuch.zuv`
// opened nothing and said nothing.
TEST_F(MainWindowFixture, MainWindowCommandLineSaysTheFilesThatAreNotThere) {
  const std::string unit = Data.Write("work/blink.zeul", "x");
  const std::string project = Data.Write("work/blink.zuv", "x");
  const std::string missing = Data.File("work/nosuch.zuv"), other = Data.File("work/gone.zeul");
  Start({missing});
  EXPECT_TRUE(Opened.empty());
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "\"" + missing + "\" is not there: no file of that name was found. It was not opened.");
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Warning);

  TIdeInstance instance(ConfigDir());
  // Connects OnCommandLine to the window, so the call below takes the way of a later start's
  // parameters without a second process.
  AttachCommandLine(instance, *Main);
  Presenter.Shown.clear();
  // Runs while the box is up. The missing name comes first in the list, so finding both other
  // files opened already proves that the box waits for the whole list.
  Presenter.WhileOpen = [&](const TScriptedPresenter::TShown &) {
    EXPECT_EQ(Opened, (std::vector<std::string>{unit, project})) << "the box comes once the others are open";
  };
  instance.OnCommandLine({missing, unit, other, project});
  Presenter.WhileOpen = nullptr;
  EXPECT_EQ(Opened, (std::vector<std::string>{unit, project}));
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  // Several names get another wording than one: a line each, indented by four blanks, in the order
  // they were given.
  EXPECT_EQ(Presenter.Shown[0].Text, "These files are not there: no file of their names was found. They were not "
                                     "opened.\r\n    " + missing + "\r\n    " + other + "\r\n");
  EXPECT_EQ(Presenter.Shown[0].Text, NotThereText({missing, other}));
  Presenter.Shown.clear();
  instance.OnCommandLine({unit});
  EXPECT_TRUE(Presenter.Shown.empty()) << "files that are there say nothing";
}

TEST_F(MainWindowFixture, MainWindowStartupWritesNothingIntoTheDataRoot) {
  WriteDefs({"P16F877A.zeul", "P16F877Adef.zeul", "P18F4520.zeul"});
  Data.Write("Uses/p16/delay.zeul", "unit delay;\r\nend.\r\n");
  Data.Write("defaults/options.ini", "[frmOptionsDlg]\r\n");
  // Records size and write time for each path. Folders count with size 0 but keep their write
  // time, so a file made and deleted again during the run would still show as a change of its
  // folder.
  auto snapshot = [&] {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
    for (const auto &e : fs::recursive_directory_iterator(Data.Path()))
      files[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    return files;
  };
  const auto before = snapshot();
  Start();
  Close();
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(fs::exists(ConfigDir() + "settings.ini")) << "the user's files go to the config folder";
}
