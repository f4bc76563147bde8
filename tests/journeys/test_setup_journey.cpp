// What the user picks in the Project Setup panel and in the project wizard
// is what the project uses: every kind of control driven by the X server
// itself (xdotool clicks, keys, typing and the wheel), then the saved
// ".zuv", the build's ROM and RAM figures and the programmer's command line
// checked. The device list is picked by a click in the open list, by Down
// and Return in it, by a key on the closed list and by the wheel; the clock
// is typed; the radio groups are clicked and moved with the arrow keys; in
// the wizard the device, the clock and a flag row; and the last pick is the
// one saved when the window closes.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "JourneyHarness.h"
#include "compiler/IdeClasses.h"
#include "compiler/UnMcuInfo.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/ui/Wizard.h"
#include "ide/unDeviceList.h"
#include "ide/unProgrammerLaunch.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"
#include "platform/TRegistry.h"

namespace fs = std::filesystem;

namespace {

bool XDo(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool done = RunProgram(argv) == 0;
  TakeTheServersEvents();
  return done;
}

// The pointer moved to `at` (global) and the left button clicked there.
bool ClickAt(QPoint at) {
  return XDo({"mousemove", std::to_string(at.x()), std::to_string(at.y())}) && XDo({"click", "1"});
}
bool Click(QWidget *w) { return ClickAt(w->mapToGlobal(w->rect().center())); }
// A click on a radio button's circle.
bool ClickRadio(QWidget *w) { return ClickAt(w->mapToGlobal(QPoint(8, w->height() / 2))); }
bool Keys(const std::vector<std::string> &keys) {
  std::vector<std::string> args = {"key", "--delay", "50"};
  args.insert(args.end(), keys.begin(), keys.end());
  return XDo(args);
}
bool Type(const std::string &text) { return XDo({"type", "--delay", "50", text}); }

// The list of `box` dropped down by a click on it.
bool OpenList(QComboBox *box) {
  if (!Click(box)) return false;
  return ProcessEventsUntil([box] { return box->view()->isVisible(); }, 5000);
}

// A click on `item` in the open list of `box`.
bool ClickItem(QComboBox *box, const QString &item) {
  const int index = box->findText(item);
  if (index < 0 || !box->view()->isVisible()) return false;
  const QModelIndex at = box->model()->index(index, box->modelColumn(), box->rootModelIndex());
  box->view()->scrollTo(at);
  SettleWindows();
  const QRect rect = box->view()->visualRect(at);
  if (!ClickAt(box->view()->viewport()->mapToGlobal(rect.center()))) return false;
  return ProcessEventsUntil([box] { return !box->view()->isVisible(); }, 5000);
}

// The entry of the list `offset` rows from `device` (the separator passed
// over as the list does).
std::string Neighbour(const QComboBox &box, const std::string &device, int offset) {
  int i = box.findText(QString::fromStdString(device)) + offset;
  if (i >= 0 && i < box.count() && box.itemText(i) == QLatin1String(DeviceListSeparator)) i += offset;
  return i >= 0 && i < box.count() ? box.itemText(i).toStdString() : std::string();
}

TfrmMessage &Messages() { return *static_cast<TfrmMessage *>(StartupWindow("frmMessage")); }

// The figure after `label` ("Free ROM: ") in the message rows; -1 when none.
int Figure(const std::string &label) {
  const std::regex number(label + "([0-9]+)");
  for (int r = 0; r < Messages().RowCount(); ++r) {
    for (int column : {2, 3}) {
      std::smatch m;
      const std::string text = Messages().RowText(r, column);
      if (std::regex_search(text, m, number)) return std::stoi(m[1]);
    }
  }
  return -1;
}

std::string RowsText() {
  std::string s;
  for (int r = 0; r < Messages().RowCount(); ++r)
    s += Messages().RowText(r, 1) + " " + Messages().RowText(r, 2) + " " + Messages().RowText(r, 3) + "\n";
  return s;
}

// Ctrl+F9 by the X server; the build's ROM and RAM figures add up to the
// sizes of `device`'s memory map.
void ExpectBuildFiguresOf(TfrmMain &main, const std::string &dataRoot, const std::string &device) {
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  ASSERT_TRUE(Keys({"ctrl+F9"}));
  ASSERT_TRUE(ProcessEventsUntil([] { return HasMessageRow("S-100"); })) << RowsText();
  TMcuInfo map;
  ASSERT_EQ(map.LoadFromFile(dataRoot + "/Defs/" + device + ".qdx"), TMcuInfo::lfOk);
  // The map's RomSize is its last address; an oscillator calibration word
  // the chip keeps there is neither used nor free, nor are the words between
  // the reset vector's jump and the first page (no code goes there).
  const int calibration = map.CalibrationWord >= 0 && map.CalibrationWord <= map.RomSize() ? 1 : 0;
  const int usedAndFree = Figure("Used ROM: ") + Figure("Free ROM: ");
  EXPECT_LE(usedAndFree, map.RomSize() + 1 - calibration) << device << "\n" << RowsText();
  EXPECT_GE(usedAndFree, map.RomSize() + 1 - calibration - map.Pages.front().Lo) << device << "\n" << RowsText();
  EXPECT_EQ(Figure("Used RAM: ") + Figure("Free RAM: "), map.RamSize()) << device << "\n" << RowsText();
}

}  // namespace

TEST(IdeJourneySetup, WhatTheUserPicksIsWhatTheProjectUses) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey({"P16F877A", "P16F84A", "P16F628A", "P16F876A", "P18F452"});
  const std::string project = journey.CopyExample("first");
  // The programmer program kolvaIDE starts: the stand-in that records how.
  const std::string installed = journey.Dir.Path() + "/programmer";
  fs::create_directories(installed);
  fs::create_symlink(KOLVA_FAKE_PROGRAMMER, installed + "/TERVANTO");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(TervantoKey, true));
  ASSERT_TRUE(registry.WriteString("@", installed));
  const std::string log = journey.Dir.Path() + "/started.txt";
  ::setenv("KOLVA_FAKE_PROGRAMMER_LOG", log.c_str(), 1);
  std::string lastPick;

  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_EQ(main.Project->Device, "P16F877A");
    auto &setup = WindowNamed<TfrmProjectSetup>("frmProjectSetup");
    if (!setup.isVisible()) main.Actions().Trigger("actProjectSetup");
    ASSERT_TRUE(TJourney::WaitFor([&] { return setup.cbDeviceName->isVisible(); }, 5000));
    SettleWindows();
    QComboBox *box = setup.cbDeviceName;
    auto expectDevice = [&](const std::string &device, const char *how) {
      EXPECT_EQ(setup.ShownDevice(), device) << how;
      EXPECT_EQ(main.Project->Device, device) << how;
      EXPECT_TRUE(main.Project->Modified) << how;
    };

    // A click in the open list.
    ASSERT_TRUE(OpenList(box));
    TJourney::Screenshot(*box->view()->window(), "setup-device-list-open");
    ASSERT_TRUE(ClickItem(box, QStringLiteral("P16F84A")));
    expectDevice("P16F84A", "clicked in the open list");
    // Down and Return in the open list.
    const std::string below = Neighbour(*box, "P16F84A", 1);
    ASSERT_FALSE(below.empty());
    ASSERT_TRUE(OpenList(box));
    ASSERT_TRUE(Keys({"Down", "Return"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return !box->view()->isVisible(); }, 5000));
    expectDevice(below, "Down and Return in the open list");
    // A key on the closed list, which has the focus.
    ASSERT_TRUE(box->hasFocus());
    ASSERT_TRUE(Keys({"Up"}));
    expectDevice("P16F84A", "Up on the closed list");
    // The wheel over the closed list with the focus.
    ASSERT_TRUE(RollWheelByTheServer(box, 1));
    expectDevice(below, "the wheel down");
    ASSERT_TRUE(RollWheelByTheServer(box, -1));
    expectDevice("P16F84A", "the wheel up");

    // The clock, typed over the whole field, then Tab.
    ASSERT_TRUE(Click(setup.meDeviceClock));
    ASSERT_TRUE(Keys({"ctrl+a"}));
    ASSERT_TRUE(Type("20"));
    ASSERT_TRUE(Keys({"Tab"}));
    EXPECT_EQ(main.Project->Clock, 20.0);
    EXPECT_EQ(setup.meDeviceClock->displayText().toStdString(), " 20.000000");

    // The radio groups clicked, and moved with the arrow keys.
    auto radio = [&](const char *name) { return setup.findChild<QRadioButton *>(name); };
    ASSERT_TRUE(ClickRadio(radio("rgBuildType1")));
    EXPECT_EQ(main.Project->BuildType, 1);
    EXPECT_EQ(main.Project->DebuggerType, 1);
    ASSERT_TRUE(ClickRadio(radio("rgBuildType0")));
    EXPECT_EQ(main.Project->BuildType, 0);
    EXPECT_EQ(main.Project->DebuggerType, 0);
    ASSERT_TRUE(ClickRadio(radio("rgDebuggerType1")));
    EXPECT_EQ(main.Project->DebuggerType, 1);
    ASSERT_TRUE(Keys({"Up"}));
    EXPECT_EQ(main.Project->DebuggerType, 0);
    ASSERT_TRUE(Keys({"Down"}));
    EXPECT_EQ(main.Project->DebuggerType, 1);
    EXPECT_EQ(main.Project->BuildType, 0);
    TJourney::Screenshot(main, "setup-panel-picked");

    main.Actions().Trigger("actSaveProject");
    {
      const TIniFile zuv(project);
      EXPECT_EQ(zuv.ReadString("DeviceName", "Value", ""), "P16F84A");
      EXPECT_EQ(zuv.ReadString("DeviceClock", "Value", ""), "20");
      EXPECT_EQ(zuv.ReadString("BuildSimDebug", "Build", ""), "0");
      EXPECT_EQ(zuv.ReadString("BuildSimDebug", "SimDebug", ""), "1");
    }
    ExpectBuildFiguresOf(main, journey.DataRoot, "P16F84A");
    TJourney::Screenshot(main, "setup-panel-built");

    // Build + Program: the programmer is started for the picked device.
    ASSERT_TRUE(Keys({"ctrl+F11"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return fs::exists(log); })) << "the programmer did not start";
    std::vector<std::string> started = SplitLines(ReadFileBytes(log));
    EXPECT_NE(std::find(started.begin(), started.end(), "-pPIC16F84A"), started.end()) << ReadFileBytes(log);

    // The wizard (Edit Project, Shift+Ctrl+E): the device by a click and by
    // Down and Return, the clock typed, a flag row switched with the space
    // bar; OK clicked.
    const std::string wizardDevice = Neighbour(*box, "P16F84A", 1);
    std::string flag;
    bool flagChecked = false, wizardShown = false;
    journey.OnDialog([&](QDialog &dialog) {
      wizardShown = true;
      auto &wizard = static_cast<TfrmWizard &>(dialog);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&wizard));
      QComboBox *devices = wizard.DeviceCombo;
      ASSERT_TRUE(OpenList(devices));
      ASSERT_TRUE(ClickItem(devices, QStringLiteral("P16F84A")));
      EXPECT_EQ(wizard.DeviceText(), "P16F84A");
      ASSERT_TRUE(OpenList(devices));
      ASSERT_TRUE(Keys({"Down", "Return"}));
      ASSERT_TRUE(TJourney::WaitFor([&] { return !devices->view()->isVisible(); }, 5000));
      EXPECT_EQ(wizard.DeviceText(), wizardDevice);
      ASSERT_TRUE(Click(wizard.MaskEdit1));
      ASSERT_TRUE(Keys({"ctrl+a"}));
      ASSERT_TRUE(Type("4"));
      ASSERT_TRUE(Keys({"Tab"}));
      EXPECT_EQ(wizard.MaskEdit1->displayText().toStdString(), "004.000000");
      // The first flag row that is no heading.
      int row = 0;
      while (row < int(wizard.Flags.Rows.size()) && wizard.Flags.Rows[size_t(row)].Header) ++row;
      ASSERT_LT(row, int(wizard.Flags.Rows.size()));
      QListWidget *list = wizard.CheckListBox1;
      list->scrollToItem(list->item(row));
      SettleWindows();
      ASSERT_TRUE(ClickAt(list->viewport()->mapToGlobal(list->visualItemRect(list->item(row)).center())));
      const bool before = wizard.Flags.Rows[size_t(row)].Checked;
      ASSERT_TRUE(Keys({"space"}));
      flag = wizard.Flags.Rows[size_t(row)].Text;
      flagChecked = wizard.Flags.Rows[size_t(row)].Checked;
      EXPECT_NE(flagChecked, before) << flag;
      TJourney::Screenshot(wizard, "setup-wizard-picked");
      ASSERT_TRUE(Click(wizard.OkButton));
      ASSERT_TRUE(TJourney::WaitFor([&] { return !wizard.isVisible(); }, 5000));
    });
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    ASSERT_TRUE(Keys({"shift+ctrl+e"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return wizardShown && !QApplication::activeModalWidget(); }, 30000));
    EXPECT_EQ(main.Project->Device, wizardDevice);
    EXPECT_EQ(setup.ShownDevice(), wizardDevice);
    EXPECT_EQ(main.Project->Clock, 4.0);
    EXPECT_EQ(main.Project->DeviceFlags.IndexOf(flag) >= 0, flagChecked) << flag;
    main.Actions().Trigger("actSaveProject");
    {
      const TIniFile zuv(project);
      EXPECT_EQ(zuv.ReadString("DeviceName", "Value", ""), wizardDevice);
      EXPECT_EQ(zuv.ReadString("DeviceClock", "Value", ""), "4");
      bool listed = false;
      const int count = std::atoi(zuv.ReadString("DeviceFlags", "Count", "0").c_str());
      for (int i = 0; i < count; ++i) listed |= zuv.ReadString("DeviceFlags", "Value" + std::to_string(i), "") == flag;
      EXPECT_EQ(listed, flagChecked) << flag;
    }
    ExpectBuildFiguresOf(main, journey.DataRoot, wizardDevice);

    // A last pick in the panel, saved as the window closes.
    lastPick = "P16F628A";
    ASSERT_TRUE(OpenList(box));
    ASSERT_TRUE(ClickItem(box, QString::fromStdString(lastPick)));
    expectDevice(lastPick, "clicked before closing");
    journey.Answer("Yes");
  });
  ::unsetenv("KOLVA_FAKE_PROGRAMMER_LOG");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(TIniFile(project).ReadString("DeviceName", "Value", ""), lastPick);
}
