// A user switches between a PIC18F452 project at 20 MHz and a PIC16F877A
// project at 8 MHz in one kolvaIDE --simulate, each handed to the running
// window by a second kolvaIDE, with an in-circuit debugger session (Build +
// Program on TERVANTO's simulated programmer) and a simulator session in
// each: every session halts where it should, and after each switch every
// open window shows the project, device and clock now open, or nothing of
// the one before: the code and EEPROM windows, the RAM and watch windows,
// the breakpoint list, the stopwatch, the statistics, the code explorer and
// the status bar.
#include <QAbstractButton>
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "JourneyHarness.h"
#include "SessionJourney.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unAbstractDebuger.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/CodeModelWindows.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "platform/PathUtils.h"
#include "tools/ui/unStats.h"

namespace fs = std::filesystem;
using session_journey::BackToTheWindow, session_journey::BuildAndProgram, session_journey::FirstProject,
    session_journey::HaltedOn, session_journey::OpenInTheRunningWindow;

namespace {

struct TWindows {
  TfrmWatchCode &Code = WindowNamed<TfrmWatchCode>("frmWatchCode");
  TfrmEEPROM &Eeprom = WindowNamed<TfrmEEPROM>("frmEEPROM");
  TfrmWatchRAMPIC &Ram = WindowNamed<TfrmWatchRAMPIC>("frmWatchRAMPIC");
  TfrmWatchValues &Watch = WindowNamed<TfrmWatchValues>("frmWatchValues");
  TfrmViewBreakPoints &Breakpoints = WindowNamed<TfrmViewBreakPoints>("frmViewBreakPoints");
  TfrmWatchClock &Stopwatch = WindowNamed<TfrmWatchClock>("frmWatchClock");
  TfrmStatistics &Statistics = WindowNamed<TfrmStatistics>("frmStatistics");
};

void Trigger(TfrmMain &main, const char *action) {
  main.StateChanged();
  ASSERT_TRUE(main.Actions().Action(action)->isEnabled()) << action;
  main.Actions().Trigger(action);
}

// A window's view action, unless the window shows already (a second
// trigger would close it).
void ShowWindow(TfrmMain &main, const char *action, QWidget &window) {
  if (!window.isVisible()) Trigger(main, action);
  ASSERT_TRUE(TJourney::WaitFor([&] { return window.isVisible(); }, 5000)) << action;
}

void ClickTheButton(QAbstractButton *button) {
  ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
}

// The names the code explorer shows, depth first.
std::vector<std::string> ExplorerNames(TfrmMain &main) {
  std::vector<std::string> names;
  QTreeWidget *tree = main.findChild<TCodeModelWindows *>()->ShownExplorerTree();
  if (!tree) return names;
  std::function<void(QTreeWidgetItem *)> walk = [&](QTreeWidgetItem *item) {
    names.push_back(item->text(0).toStdString());
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
  return names;
}

bool Has(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// F9 from the keyboard: a session that halts at the program's entry.
void StartAndHalt(TfrmMain &main, TfrmCodeEditor &page, const char *what) {
  BackToTheWindow(main, page);
  ASSERT_TRUE(session_journey::Keys({"F9"}));
  ASSERT_TRUE(main.SessionActive) << what << ": no session";
  ASSERT_TRUE(HaltedOn(main, page)) << what << ": no halt at the entry";
  EXPECT_LE(page.ExecutionLine, LineContaining(page, "TRISB := 0;")) << what;
}

// F5 on "pattern := pattern shr 1;", F6: the halt there.
void RunToTheShift(TfrmMain &main, TfrmCodeEditor &page, const char *what) {
  const int line = LineContaining(page, "pattern := pattern shr 1;");
  ASSERT_GT(line, 0);
  page.SetCaret(line, 1);
  BackToTheWindow(main, page);
  if (!page.FindBreakpoint(line)) ASSERT_TRUE(session_journey::Keys({"F5"}));
  ASSERT_TRUE(session_journey::Keys({"F6"}));
  ASSERT_TRUE(HaltedOn(main, page, line)) << what << ": the breakpoint was run through";
}

void Stop(TfrmMain &main, TfrmCodeEditor &page) {
  BackToTheWindow(main, page);
  ASSERT_TRUE(session_journey::Keys({"ctrl+F2"}));
  ASSERT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive; }, 30000)) << "the session did not end";
}

// The in-circuit debugger session: the entry, the breakpoint, the program
// memory read into the code window (its first word the reset vector's
// GOTO) and an EEPROM byte written and read back.
void IcdSession(TfrmMain &main, TfrmCodeEditor &page, TWindows &w, bool pic18, uint8_t eepromByte) {
  ASSERT_TRUE(main.Actions().Action("actICDDebuggerSelect")->isChecked());
  StartAndHalt(main, page, pic18 ? "ICD PIC18F452" : "ICD PIC16F877A");
  if (::testing::Test::HasFatalFailure()) return;
  RunToTheShift(main, page, pic18 ? "ICD PIC18F452" : "ICD PIC16F877A");
  if (::testing::Test::HasFatalFailure()) return;
  ShowWindow(main, "actViewRAM", w.Ram);
  ShowWindow(main, "actViewCode", w.Code);
  w.Code.AddressFrom->setText("000000");
  w.Code.AddressTo->setText("00007F");
  ClickTheButton(w.Code.ReadCodeButton);
  ASSERT_TRUE(TJourney::WaitFor([&] { return w.Code.Status->currentMessage() == "STATUS: Idle"; }));
  // GOTO: PIC16 10 1kkk kkkk kkkk; PIC18 its first byte EF (little-endian
  // words: the low byte first).
  if (pic18)
    EXPECT_EQ(w.Code.CodeWord(1), 0xEF) << "the code window holds no PIC18 program";
  else
    EXPECT_EQ(w.Code.CodeWord(0) & 0x3800, 0x2800) << "the code window holds no PIC16 program";
  ShowWindow(main, "actViewICDEEPROM", w.Eeprom);
  ASSERT_TRUE(w.Eeprom.Model->Copy.EditCell(0x10, QString::number(eepromByte, 16).toStdString()));
  ClickTheButton(w.Eeprom.WriteButton);
  w.Eeprom.Model->Copy.SetEepromByte(0x10, 0);
  ClickTheButton(w.Eeprom.ReadButton);
  ASSERT_TRUE(TJourney::WaitFor([&] { return w.Eeprom.EepromByte(0x10) == eepromByte; }));
  TJourney::Screenshot(main, std::string("switch-icd-") + (pic18 ? "pic18" : "pic16"));
  Stop(main, page);
}

// The simulator session: the entry, one Step Over; the stopwatch times
// the cycles at the project's clock, as the watch window's status bar.
void SimulatorSession(TfrmMain &main, TfrmCodeEditor &page, TWindows &w, double clockMHz, const char *what) {
  Trigger(main, "actSimulator");
  StartAndHalt(main, page, what);
  if (::testing::Test::HasFatalFailure()) return;
  BackToTheWindow(main, page);
  const int line = page.ExecutionLine;
  ASSERT_TRUE(session_journey::Keys({"F8"}));
  ASSERT_TRUE(TJourney::WaitFor([&] { return !main.DebuggerBusy() && page.ExecutionLine > line; })) << what;
  ShowWindow(main, "actViewClock", w.Stopwatch);
  w.Stopwatch.UpdateDisplay();
  w.Watch.UpdateStatusBar();
  EXPECT_EQ(w.Stopwatch.Clock.ClockMHz, clockMHz) << what;
  EXPECT_GT(main.Debugger->CycleCount, 0u);
  EXPECT_EQ(w.Watch.Panels[1]->text().toStdString(), "Time= " + w.Stopwatch.CurrentTime->text().toStdString())
      << what << ": the stopwatch and the status bar time the same cycles differently";
  TJourney::Screenshot(main, std::string("switch-simulator-") + what);
  Stop(main, page);
  Trigger(main, "actICDDebuggerSelect");
}

// After a switch to `project` (`device` at `clockMHz`), nothing of the
// project before shows; `unitName` is a name of the open project's unit,
// `otherName` one of the other's.
void ExpectTheOpenProjectAlone(TfrmMain &main, TWindows &w, const std::string &project, const std::string &device,
                               double clockMHz, const std::string &unitName, const std::string &otherName) {
  SCOPED_TRACE("after the switch to " + device);
  ASSERT_EQ(main.Project->Device, device);
  main.StateChanged();
  // The code and EEPROM windows: nothing read of this chip yet.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(w.Code.CodeWord(i), 0) << "the code window shows the other chip's word " << i;
  for (int a = 0; a < 32; ++a) EXPECT_EQ(w.Eeprom.EepromByte(a), 0) << "the EEPROM window shows the other chip's byte " << a;
  // RAM and watch: no debugger, no values, no program counter.
  EXPECT_EQ(w.Ram.Model->Debugger, nullptr);
  EXPECT_FALSE(w.Ram.Model->data(w.Ram.Model->index(2, 0), Qt::DisplayRole).isValid());
  EXPECT_TRUE(w.Watch.Model->Roots.empty());
  for (QLabel *panel : w.Watch.Panels) EXPECT_EQ(panel->text().toStdString(), "") << "the watch window's status bar";
  // The breakpoint list: no row of the project before.
  EXPECT_EQ(w.Breakpoints.List.Count(), 0);
  // The stopwatch at this project's clock, counting nothing.
  EXPECT_EQ(w.Stopwatch.Clock.ClockMHz, clockMHz);
  EXPECT_EQ(w.Stopwatch.Clock.Total(), 0u);
  // The statistics of the other project's build are gone.
  EXPECT_FALSE(w.Statistics.isVisible()) << "the statistics of " << w.Statistics.DebugFileName << " still show";
  // The code explorer: this project's unit.
  ASSERT_TRUE(TJourney::WaitFor([&] { return Has(ExplorerNames(main), unitName); }, 10000))
      << "the code explorer does not show " << unitName;
  EXPECT_FALSE(Has(ExplorerNames(main), otherName));
  // The status bar: this project's page, nothing built or programmed yet.
  main.UpdateStatusBar();
  EXPECT_EQ(main.StatusPanel(3)->text().toStdString(), "");
  EXPECT_EQ(fs::path(main.StatusPanel(4)->toolTip().toStdString()), fs::path(ChangeFileExt(project, ".zeul")));
}

}  // namespace

TEST(IdeJourneyProjectSwitch, EverySessionAndWindowFollowsTheProjectOpen) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
  TJourney journey;
  const std::string pic18 = FirstProject(journey, "first18", "P18F452", 20);
  const std::string pic16 = FirstProject(journey, "first", "P16F877A", 8);
  {
    // The PIC18 program's word counter is named otherwise: the code
    // explorer tells the two apart.
    const std::string unit = ChangeFileExt(pic18, ".zeul");
    std::string text = ReadFileBytes(unit);
    for (size_t at; (at = text.find("counter")) != std::string::npos;) text.replace(at, 7, "ticks");
    std::ofstream(unit, std::ios::binary) << text;
  }
  const std::string chips = journey.Dir.Path() + "/chips";
  journey.UseSimulatedTervanto(chips);
  const int status = journey.Run({"--simulate", pic18}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TWindows w;
    TfrmCodeEditor *page = main.Pages().ActiveEditor();

    // PIC18F452 at 20 MHz: built and programmed, its statistics shown; an
    // in-circuit debugger session and a simulator session.
    BuildAndProgram(main, *page, chips + "/PIC18F452.hex", "PIC18F452");
    if (HasFatalFailure()) return;
    ShowWindow(main, "actViewStatistics", w.Statistics);
    EXPECT_EQ(w.Statistics.DeviceName, "P18F452");
    // Out of the way of the main window (it stays on top).
    w.Statistics.move(900, 600);
    ShowWindow(main, "actViewBreakpoints", w.Breakpoints);
    IcdSession(main, *page, w, true, 0x5A);
    if (HasFatalFailure()) return;
    SimulatorSession(main, *page, w, 20.0, "pic18");
    if (HasFatalFailure()) return;
    ASSERT_EQ(w.Breakpoints.List.Count(), 1);

    // The PIC16F877A project, not built yet (the debugger choice changed:
    // not saved).
    journey.Answer("No");
    ASSERT_TRUE(OpenInTheRunningWindow(main, pic16));
    journey.ForgetAnswers();
    page = main.Pages().ActiveEditor();
    TJourney::Screenshot(main, "switch-to-pic16");
    ExpectTheOpenProjectAlone(main, w, pic16, "P16F877A", 8.0, "counter", "ticks");
    BuildAndProgram(main, *page, chips + "/PIC16F877A.hex", "PIC16F877A");
    if (HasFatalFailure()) return;
    ShowWindow(main, "actViewStatistics", w.Statistics);
    EXPECT_EQ(w.Statistics.DeviceName, "P16F877A");
    IcdSession(main, *page, w, false, 0x3C);
    if (HasFatalFailure()) return;
    SimulatorSession(main, *page, w, 8.0, "pic16");
    if (HasFatalFailure()) return;

    // Back to the PIC18F452 project: its statistics again, its sessions.
    journey.Answer("No");
    ASSERT_TRUE(OpenInTheRunningWindow(main, pic18));
    journey.ForgetAnswers();
    page = main.Pages().ActiveEditor();
    TJourney::Screenshot(main, "switch-back-to-pic18");
    ExpectTheOpenProjectAlone(main, w, pic18, "P18F452", 20.0, "ticks", "counter");
    SimulatorSession(main, *page, w, 20.0, "pic18-again");
    if (HasFatalFailure()) return;
    // Its statistics (of its build before), then a statement more and a
    // build: the window shows the new build's listing.
    ShowWindow(main, "actViewStatistics", w.Statistics);
    EXPECT_EQ(w.Statistics.DeviceName, "P18F452");
    EXPECT_EQ(fs::path(w.Statistics.DebugFileName), fs::path(ChangeFileExt(pic18, ".dbg")));
    const QString listing = w.Statistics.Memo1->toPlainText();
    page->SynEdit1->insertAt(QStringLiteral("  PORTB := 0;\n"), LineContaining(*page, "end.") - 1, 0);
    BuildAndProgram(main, *page, chips + "/PIC18F452.hex", "PIC18F452");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(TJourney::WaitFor([&] { return w.Statistics.Memo1->toPlainText() != listing; }, 10000))
        << "the statistics show the build before";
    EXPECT_TRUE(w.Statistics.isVisible());
    IcdSession(main, *page, w, true, 0x77);
    if (HasFatalFailure()) return;
    journey.Answer("No");
  });
  EXPECT_EQ(status, 0);
}
