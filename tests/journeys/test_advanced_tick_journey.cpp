// A user ticks "Advanced Breakpoints" in the watch window of an in-circuit
// debugger session on a PIC18F452, with no advanced breakpoint set, and
// goes on, with the X server's keyboard and mouse (xdotool), kolvaIDE
// --simulate and TERVANTO's simulated programmer: the PIC18 session started
// again halts at the program's entry and at a plain breakpoint; then
// examples/first on the PIC16F877A, handed to the running window by a
// second kolvaIDE, debugs as in a kolvaIDE of its own: the box is neither
// ticked nor offered, F9 halts at the entry, F6 at a breakpoint, and Stop
// and a new start do the same again; a Stop while the program runs ends the
// session at once, and the next start halts again.
#include <QCheckBox>
#include <QLabel>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include "JourneyHarness.h"
#include "SessionJourney.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/DebuggerFront.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"

using namespace session_journey;

namespace {

// F9 from the keyboard: the session starts and halts at the program's
// entry, at or before its first statement.
void StartAndHaltAtTheEntry(TfrmMain &main, TfrmCodeEditor &page, const char *what) {
  BackToTheWindow(main, page);
  ASSERT_TRUE(Keys({"F9"}));
  ASSERT_TRUE(main.SessionActive) << what << ": no session";
  ASSERT_TRUE(HaltedOn(main, page)) << what << ": no halt at the entry";
  EXPECT_LE(page.ExecutionLine, LineContaining(page, "TRISB := 0;")) << what;
}

// F5 on the statement, F6: the target halts on it.
void RunToABreakpoint(TfrmMain &main, TfrmCodeEditor &page, int line, const char *what) {
  page.SetCaret(line, 1);
  BackToTheWindow(main, page);
  if (!page.FindBreakpoint(line)) ASSERT_TRUE(Keys({"F5"}));
  ASSERT_NE(page.FindBreakpoint(line), nullptr) << what;
  ASSERT_TRUE(Keys({"F6"}));
  ASSERT_TRUE(HaltedOn(main, page, line)) << what << ": the breakpoint on line " << line << " was run through";
}

void StopTheSession(TfrmMain &main, TfrmCodeEditor &page) {
  BackToTheWindow(main, page);
  ASSERT_TRUE(Keys({"ctrl+F2"}));
  ASSERT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive; }, 30000)) << "the session did not end";
}

}  // namespace

TEST(IdeJourneyAdvancedTick, APic18TickLeavesTheSessionsAfterItAlone) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
  TJourney journey;
  const std::string pic18 = FirstProject(journey, "first18", "P18F452", 8);
  const std::string pic16 = FirstProject(journey, "first", "P16F877A", 8);
  const std::string chips = journey.Dir.Path() + "/chips";
  journey.UseSimulatedTervanto(chips);
  const int status = journey.Run({"--simulate", pic18}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor *page = main.Pages().ActiveEditor();
    ASSERT_TRUE(main.Actions().Action("actICDDebuggerSelect")->isChecked());
    BuildAndProgram(main, *page, chips + "/PIC18F452.hex", "PIC18F452");
    if (HasFatalFailure()) return;
    StartAndHaltAtTheEntry(main, *page, "PIC18F452");
    if (HasFatalFailure()) return;

    // The box ticked with the mouse; no advanced breakpoint is set.
    TfrmWatchValues &watch = WindowNamed<TfrmWatchValues>("frmWatchValues");
    main.StateChanged();
    ASSERT_TRUE(watch.AdvancedBreakpoints->isVisible());
    ASSERT_TRUE(watch.AdvancedBreakpoints->isEnabled());
    ASSERT_TRUE(Click(watch.AdvancedBreakpoints));
    ASSERT_TRUE(TJourney::WaitFor([&] { return watch.AdvancedBreakpoints->isChecked(); }, 10000));
    TJourney::Screenshot(main, "advanced-tick-pic18-ticked");

    // F9 starts the program over: it halts at its entry, and F6 at a
    // plain breakpoint.
    StartAndHaltAtTheEntry(main, *page, "PIC18F452 started again with the box ticked");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(watch.AdvancedBreakpoints->isChecked()) << "the tick is the session's choice";
    const int shift = LineContaining(*page, "pattern := pattern shr 1;");
    ASSERT_GT(shift, 0);
    RunToABreakpoint(main, *page, shift, "PIC18F452 with the box ticked");
    if (HasFatalFailure()) return;
    TJourney::Screenshot(main, "advanced-tick-pic18-breakpoint");
    StopTheSession(main, *page);
    if (HasFatalFailure()) return;

    // examples/first on the PIC16F877A in the same kolvaIDE.
    ASSERT_TRUE(OpenInTheRunningWindow(main, pic16)) << "the PIC16 project did not open";
    page = main.Pages().ActiveEditor();
    ASSERT_EQ(main.Project->Device, "P16F877A");
    BuildAndProgram(main, *page, chips + "/PIC16F877A.hex", "PIC16F877A");
    if (HasFatalFailure()) return;
    const size_t boxes = journey.Answered.size();
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE("PIC16F877A session " + std::to_string(round));
      StartAndHaltAtTheEntry(main, *page, "PIC16F877A");
      if (HasFatalFailure()) return;
      main.StateChanged();
      EXPECT_FALSE(watch.AdvancedBreakpoints->isChecked()) << "the PIC18 session's tick";
      EXPECT_FALSE(watch.AdvancedBreakpoints->isEnabled());
      EXPECT_FALSE(main.Debugger->AdvancedBreakpointsEnabled());
      EXPECT_NE(watch.Panels[0]->text().toStdString(), "Initializating Icd...");
      EXPECT_EQ(watch.Panels[1]->text().toStdString(), "Idle");
      if (round == 1) TJourney::Screenshot(main, "advanced-tick-pic16-entry");
      const int line = LineContaining(*page, "pattern := pattern shr 1;") + 1;
      ASSERT_EQ(page->SynEdit1->text(line - 1).trimmed().toStdString(), "ShowPattern;");
      RunToABreakpoint(main, *page, line, "PIC16F877A");
      if (HasFatalFailure()) return;
      if (round == 1) TJourney::Screenshot(main, "advanced-tick-pic16-breakpoint");
      StopTheSession(main, *page);
      if (HasFatalFailure()) return;
    }
    // Stop while the program runs: the key comes among the events of a
    // status poll of the running target. The session ends at once, and the
    // next one starts and halts.
    StartAndHaltAtTheEntry(main, *page, "PIC16F877A before a run");
    if (HasFatalFailure()) return;
    const int line = LineContaining(*page, "pattern := pattern shr 1;") + 1;
    page->SetCaret(line, 1);
    BackToTheWindow(main, *page);
    if (page->FindBreakpoint(line)) ASSERT_TRUE(Keys({"F5"}));
    ASSERT_EQ(page->FindBreakpoint(line), nullptr);
    ASSERT_TRUE(Keys({"F6"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.DebuggerBusy(); }, 5000)) << "the program does not run";
    TJourney::WaitFor([] { return false; }, 1500);
    ASSERT_TRUE(main.DebuggerBusy()) << "the program stopped by itself";
    StopTheSession(main, *page);
    if (HasFatalFailure()) return;
    TfrmMessage &messages = WindowNamed<TfrmMessage>("frmMessage");
    for (int r = 0; r < messages.RowCount(); ++r)
      EXPECT_EQ(messages.RowText(r, 2).find("did not confirm"), std::string::npos) << messages.RowText(r, 2);
    StartAndHaltAtTheEntry(main, *page, "PIC16F877A after a Stop of a running program");
    if (HasFatalFailure()) return;
    StopTheSession(main, *page);
    EXPECT_EQ(journey.Answered.size(), boxes) << "a box came up";
  });
  EXPECT_EQ(status, 0);
}
