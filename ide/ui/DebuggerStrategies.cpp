/*
 * Carries out the debugger commands for two kinds of session and handles the events an in-circuit
 * session raises. A simulator command runs to its end inside the call, in slices between
 * BeginDebugAction and EndDebugAction. An in-circuit command is handed over and the call returns;
 * the halt arrives later in IcdTargetHalted. Both kinds work on the front's current debugger and
 * on the main window's SessionActive and TargetRunning flags. A start has to put the new debugger
 * in place and load its debug information before it marks the session active.
 */
#include "DebuggerStrategies.h"

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <filesystem>

#include "ActionManager.h"
#include "EditorPages.h"
#include "MainWindow.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/HistoryWindow.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unAbstractDebuger.h"
#include "editor/ui/CodeEditor.h"
#include "ide/unBuildDriver.h"
#include "platform/FileDate.h"
#include "platform/Presenter.h"
#include "platform/StrUtils.h"

namespace {

// The error_code overload reports a path that cannot be examined as false instead of throwing. A
// directory gives false too.
bool IsFile(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Finds "P18" anywhere in the name, in either case: "p18F4520" is a PIC18, "P16F877A" is not. The
// long spelling "PIC18F4520" does not contain it, so names are expected in the short form.
bool DeviceIsPic18(const std::string &device) { return UpperCase(device).find("P18") != std::string::npos; }

// A name that yields no action is skipped without a message, so a misspelt name goes unnoticed.
void SetActionVisible(TfrmMain &main, const char *name, bool visible) {
  if (QAction *a = main.Actions().Action(name)) a->setVisible(visible);
}

// The watch window's two in-circuit debugger boxes.
// The actions a session's kind decides, all of them at every start: what
// a session shows is its own, never what an earlier one left.
void ShowSessionActions(TfrmMain &main, bool icd, bool pic18) {
  SetActionVisible(main, "actJumpToInterrupt", !icd);
  // Only PIC18 devices have a separate low-priority interrupt vector, so this action shows in one
  // case of four: a simulator session on a PIC18.
  SetActionVisible(main, "actJumpToLowInterrupt", !icd && pic18);
}

// The simulator start passes false and the in-circuit start true, so each start overrides what the
// other set. Without a watch window there is nothing to do.
void ShowIcdBoxes(TDebuggerFront &front, bool visible) {
  if (TfrmWatchValues *watch = front.Watch()) {
    watch->PeripheralFreeze->setVisible(visible);
    watch->AdvancedBreakpoints->setVisible(visible);
  }
}

// show() alone would leave a tabbed dock hidden behind its neighbours; raise() then brings its tab
// to the front.
void ShowDock(QDockWidget *dock) {
  if (!dock) return;
  dock->show();
  dock->raise();
}

}  // namespace

// ---------------------------------------------------------------- simulator

void TSimulatorStrategy::Command(const TOperation &operation) {
  F.CommandBegins();
  // Events handled between slices may close the page. QPointer turns null when the editor is
  // destroyed, so EndDebugAction below never receives a dangling pointer.
  QPointer<TfrmCodeEditor> editor;
  try {
    // A null editor skips the operation, but EndDebugAction and CommandEnds still follow.
    editor = F.BeginDebugAction();
    if (editor) {
      // The debugger of this command stays alive to its end, even when a
      // start or a project close replaces it meanwhile.
      TAbstractDebuger &debugger = *F.Debugger();
      TClock &clock = F.Main().Clock();
      TMicros pumped = clock.Now();
      while (operation(debugger) == 1) {
        const TMicros now = clock.Now();
        // With an interval of 50000 and the last pump at 100000, a slice ending at 149999 goes
        // straight on to the next one, and a slice ending at 150000 handles events first. The new
        // mark is taken before the events, so time spent in them counts towards the next interval.
        if (now - pumped < F.PumpInterval) continue;
        pumped = now;
        F.ProcessMessages();
      }
      // An instruction the simulator does not execute ended the command.
      if (!debugger.StopMessage.empty()) F.MessageRow("Simulator: " + debugger.StopMessage, true);
    }
  } catch (const std::exception &e) {
    F.MessageRow(std::string("Simulator: ") + e.what());
  }
  // A try block of its own: the action is closed even after the operation threw, and an exception
  // from the closing itself cannot skip CommandEnds.
  try {
    F.EndDebugAction(editor.data());
  } catch (const std::exception &e) {
    F.MessageRow(std::string("Simulator: ") + e.what());
  }
  F.CommandEnds();
}

void TSimulatorStrategy::StepOver() {
  Command([](TAbstractDebuger &d) { return d.StepOver(); });
}

void TSimulatorStrategy::StepInto() {
  Command([](TAbstractDebuger &d) { return d.StepInto(); });
}

void TSimulatorStrategy::StepOut() {
  Command([](TAbstractDebuger &d) { return d.StepOut(); });
}

void TSimulatorStrategy::RunToCursor() {
  TfrmCodeEditor *page = F.Main().Pages().ActiveEditor();
  if (!page) return;
  F.UpdateDisassemblyModeFromPage(page);
  std::string fileName;
  int32_t line = 0;
  // A listing line without an address gives no target: nothing runs.
  if (!F.RunToCursorTarget(*page, fileName, line)) return;
  Command([fileName, line](TAbstractDebuger &d) { return d.RunToCursor(fileName, line); });
}

void TSimulatorStrategy::RunPause() {
  // Called from the events processed inside a run: the run ends after its
  // current slice.
  if (TAbstractDebuger *d = F.Debugger(); d && d->Running) {
    // Clearing the flag makes the interrupted Command loop finish. The return matters: falling
    // through would start a second Command nested inside the first.
    d->Running = false;
    F.ProcessMessages();
    return;
  }
  Command([](TAbstractDebuger &d) { return d.Run(); });
}

// Ends the session directly, with no wait for a confirmation such as the in-circuit stop needs.
// Without a debugger nothing is touched.
void TSimulatorStrategy::StopDebugger() {
  TAbstractDebuger *d = F.Debugger();
  if (!d) return;
  F.SetSessionActive(false);
  F.ClearPageMarks();
  F.Main().TargetRunning = false;
  d->Stop();
  F.Main().StateChanged();
}

bool TSimulatorStrategy::StartSimulator(TfrmCodeEditor *&editor) {
  TfrmMain &main = F.Main();
  TProjectInfo &project = *main.Project;
  if (project.Clock == 0) {
    main.Presenter().MessageDlg(DeviceClockZeroText, TMsgKind::Error, mbOK);
    return false;
  }
  if (!IsFile(project.DbgFile)) {
    main.Presenter().MessageDlg(DbgFileMissingText, TMsgKind::Warning, mbOK);
    return false;
  }
  TfrmCodeEditor *page = main.Pages().ActiveEditor();
  if (!page) return false;
  // The checks above leave everything as it was. From here on the earlier session is taken down,
  // so a later false return does not bring it back.
  main.MarkedFiles.Clear();
  F.DoStopDebugger();
  F.CloseWatchWindow();
  if (QDockWidget *eeprom = F.Dock("frmEEPROM"); eeprom && eeprom->isVisible()) eeprom->hide();

  // Read once, so that the simulator created and the kind recorded for it agree.
  const bool pic18 = DeviceIsPic18(project.Device);
  F.ReplaceDebugger(F.CreateSimulator(&main.BuildDriver->McuInfo, pic18),
                    pic18 ? TDebuggerKind::Pic18Simulator : TDebuggerKind::Pic16Simulator);
  // The debug information goes with the debugger just installed, hence this order. On failure that
  // debugger stays in place, but no session becomes active.
  if (!F.Debugger() || !F.LoadDebugInfo()) return false;
  page->CodeLines = std::make_unique<TEditorLines>();
  page->RefreshMarks();
  F.FillWatchWindow();
  if (TfrmWatchClock *stopwatch = F.Stopwatch()) {
    stopwatch->ResetCounters();
    // The times at the project's clock, as the watch window's status bar
    // shows them (not the counters' 8 MHz).
    stopwatch->Clock.ClockMHz = project.Clock;
    stopwatch->UpdateDisplay();
  }
  ShowDock(F.Dock("frmWatchValues"));
  // Opens the action that StartDebugger closes with EndDebugAction, which it does only when this
  // method returns true.
  editor = F.BeginDebugAction();
  F.LoadDisassemblyLines();
  return editor != nullptr;
}

void TSimulatorStrategy::StartDebugger() {
  TfrmMain &main = F.Main();
  ShowIcdBoxes(F, false);
  ShowSessionActions(main, false, main.Project && DeviceIsPic18(main.Project->Device));
  F.CommandBegins();
  TfrmCodeEditor *editor = nullptr;
  if (StartSimulator(editor)) {
    F.SetSessionActive(true);
    // StartSimulator has just replaced the debugger, so the history window has to be pointed at
    // the new one.
    if (TfrmHistory *history = F.History()) history->Debugger = F.Debugger();
    try {
      F.Debugger()->Start();
    } catch (const std::exception &e) {
      F.MessageRow(std::string("Simulator: ") + e.what());
    }
    F.EndDebugAction(editor);
  }
  F.CommandEnds();
}

// ---------------------------------------------------------------- in-circuit debugger

bool TIcdStrategy::StartAllowed() {
  TfrmMain &main = F.Main();
  TProjectInfo &project = *main.Project;
  if (!IsFile(project.DbgFile)) {
    main.Presenter().MessageDlg(DbgFileMissingText, TMsgKind::Warning, mbOK);
    return false;
  }
  // The chip must hold the program of this HEX file, as last programmed.
  if (IsFile(project.HexFile)) {
    if (main.LastProgrammedFile != project.HexFile) {
      main.Presenter().MessageDlg(NotLastProgrammedText(project.HexFile), TMsgKind::Warning, mbOK);
      return false;
    }
    // The times must be equal, so a HEX file replaced by an older copy is refused just like a
    // newly built one.
    if (FileAge(project.HexFile) != main.LastProgrammedTime) {
      main.Presenter().MessageDlg(NotUpToDateText, TMsgKind::Warning, mbOK);
      return false;
    }
  }
  return main.Pages().ActiveEditor() != nullptr;
}

void TIcdStrategy::StartDebugger() {
  TfrmMain &main = F.Main();
  F.IcdCommandPending = true;
  // Clears the pending flag on every way out that leaves no active session, early returns
  // included. It is declared before the restore scope and so is destroyed after it: the windows
  // come back first.
  struct TPendingScope {
    TDebuggerFront &F;
    ~TPendingScope() {
      if (!F.Main().SessionActive) F.IcdCommandPending = false;
    }
  } pending{F};
  // A refusal here comes before the restore scope exists, so the windows are neither changed nor
  // restored.
  if (!StartAllowed()) return;
  TfrmCodeEditor *page = main.Pages().ActiveEditor();
  QDockWidget *watchDock = F.Dock("frmWatchValues");
  // The watch window's state is recorded before the lines below alter it; RestoreWindows writes
  // these values back.
  FWatchShown = watchDock && watchDock->isVisible();
  if (TfrmWatchValues *watch = F.Watch())
    for (int i = 0; i < 3; ++i) FWatchPanels[i] = watch->Panels[i]->text();
  struct TRestoreScope {
    TIcdStrategy &S;
    TfrmMain &Main;
    ~TRestoreScope() {
      if (!Main.SessionActive) S.RestoreWindows();
    }
  } restore{*this, main};
  main.MarkedFiles.Clear();
  if (QDockWidget *stopwatch = F.Dock("frmWatchClock")) stopwatch->hide();
  F.CloseWatchWindow();
  ShowIcdBoxes(F, true);
  ShowSessionActions(main, true, DeviceIsPic18(main.Project->Device));

  if (F.Debugger() && main.SessionActive) F.DoStopDebugger();
  const bool pic18 = DeviceIsPic18(main.Project->Device);
  std::unique_ptr<TAbstractDebuger> debugger =
      F.CreateIcdDebugger ? F.CreateIcdDebugger(&main.BuildDriver->McuInfo, pic18) : nullptr;
  // The replacement happens even with a null pointer, so no earlier debugger stays behind when the
  // link is absent.
  F.ReplaceDebugger(std::move(debugger), pic18 ? TDebuggerKind::Pic18Icd : TDebuggerKind::Pic16Icd);
  if (!F.Debugger()) {
    // No link to the debugger hardware in this program.
    main.Presenter().MessageDlg(IcdHardwareMissingText, TMsgKind::Error, mbOK);
    return;
  }
  // TIcdStrategy::StopDebugger clears this flag, so it is set again for the start under way once
  // any earlier session has been stopped.
  F.IcdCommandPending = true;
  if (TfrmWatchValues *watch = F.Watch()) {
    watch->ClockMHz = main.Project->Clock;
    watch->Timer->start();
  }
  if (TfrmWatchCode *code = F.Code()) code->SetupForDevice();
  // The EEPROM of another session's chip is not this one's.
  if (TfrmEEPROM *eeprom = F.Eeprom()) eeprom->Clear();
  if (TfrmWatchClock *stopwatch = F.Stopwatch()) stopwatch->Clock.ClockMHz = main.Project->Clock;
  // StartAllowed has seen this file, but stopping an earlier session may have taken a while since
  // then, so it is checked again just before loading.
  if (!IsFile(main.Project->DbgFile)) {
    main.Presenter().MessageDlg(".dbg file not found (" + main.Project->DbgFile + ").", TMsgKind::Error, mbOK);
    return;
  }
  StartSession(*page);
}

void TIcdStrategy::StartSession(TfrmCodeEditor &page) {
  TfrmMain &main = F.Main();
  TAbstractDebuger &debugger = *F.Debugger();
  // On this return the session is still inactive, so the restore scope in StartDebugger puts the
  // windows back.
  if (!F.LoadDebugInfo()) return;
  page.CodeLines = std::make_unique<TEditorLines>();
  F.FillWatchWindow();
  ShowDock(F.Dock("frmWatchValues"));
  if (TfrmWatchValues *watch = F.Watch()) watch->SetRunning();
  page.SynEdit1->setFocus();
  if (main.MarkedFiles.IndexOf(page.LowerName) < 0) F.MarkCodeLines();
  if (TfrmWatchValues *watch = F.Watch()) debugger.SetPeripheralFreeze(watch->PeripheralFreeze->isChecked());
  std::string device = main.Project->Device;
  // Turns the short name into the long one: "P16F877A" becomes "PIC16F877A". The position is found
  // in an upper-case copy and used on the original, so the other letters keep their case. Only the
  // first P is replaced, and a name without one passes unchanged.
  if (const size_t p = UpperCase(device).find('P'); p != std::string::npos) device.replace(p, 1, "PIC");
  debugger.DeviceName = device;
  const int32_t result = debugger.Start();
  // 0 means the session has started. Among the failures, 2 selects the release-build message and
  // any other value the missing-hardware one.
  if (result == 0) {
    // The position follows with the target's first halt.
    F.SetSessionActive(true);
    main.TargetRunning = true;
    F.LoadDisassemblyLines();
  } else {
    // The windows are back before the box says why.
    RestoreWindows();
    main.Presenter().MessageDlg(result == 2 ? ReleaseBuildText : IcdHardwareMissingText, TMsgKind::Error, mbOK);
  }
  main.StateChanged();
}

// Needs the values StartDebugger recorded. After a refused start it runs twice, once from
// StartSession and once from the restore scope; the second run sets the same state again.
void TIcdStrategy::RestoreWindows() {
  TfrmMain &main = F.Main();
  F.ClearPageMarks();
  main.TargetRunning = false;
  if (TfrmWatchValues *watch = F.Watch()) {
    watch->Timer->stop();
    watch->SetIdle();
    for (int i = 0; i < 3; ++i) watch->Panels[i]->setText(FWatchPanels[i]);
  }
  if (QDockWidget *dock = F.Dock("frmWatchValues")) dock->setVisible(FWatchShown);
  main.StateChanged();
}

// One command to the target. Step Over and Step Out keep the target
// running (TargetRunning) until its halt; Step Into and Run only set the
// debugger's own flag.
void TIcdStrategy::Send(const std::function<void(TAbstractDebuger &)> &command, bool holdsTarget) {
  TAbstractDebuger *d = F.Debugger();
  if (!d) return;
  TfrmWatchValues *watch = F.Watch();
  if (watch && !holdsTarget) watch->SetRunning();
  command(*d);
  // Cleared once the command has been handed over, not when the target halts.
  F.IcdCommandPending = false;
  if (holdsTarget) {
    F.Main().TargetRunning = true;
    if (watch) watch->SetRunning();
  }
  F.Main().StateChanged();
}

void TIcdStrategy::StepOver() {
  Send([](TAbstractDebuger &d) { d.StepOver(); }, true);
}

void TIcdStrategy::StepOut() {
  Send([](TAbstractDebuger &d) { d.StepOut(); }, true);
}

void TIcdStrategy::StepInto() {
  Send([](TAbstractDebuger &d) { d.StepInto(); }, false);
}

// The adapter halts a running target and starts a halted one.
void TIcdStrategy::RunPause() {
  Send([](TAbstractDebuger &d) { d.Run(); }, false);
}

// Does not go through Send, because whether anything is sent depends on the cursor line having an
// address. The running state is set first and taken back when there is no target line.
void TIcdStrategy::RunToCursor() {
  TAbstractDebuger *d = F.Debugger();
  if (!d) return;
  if (TfrmWatchValues *watch = F.Watch()) watch->SetRunning();
  F.Main().TargetRunning = true;
  if (TfrmCodeEditor *page = F.Main().Pages().ActiveEditor()) {
    F.UpdateDisassemblyModeFromPage(page);
    std::string fileName;
    int32_t line = 0;
    if (F.RunToCursorTarget(*page, fileName, line)) {
      d->RunToCursor(fileName, line);
    } else {
      // Nothing was sent: the target stays halted.
      F.Main().TargetRunning = false;
      if (TfrmWatchValues *watch = F.Watch()) watch->SetIdle();
    }
  }
  F.IcdCommandPending = false;
  F.Main().StateChanged();
}

void TIcdStrategy::StopDebugger() {
  TfrmMain &main = F.Main();
  TAbstractDebuger *d = F.Debugger();
  if (!d) return;
  d->Stop();
  F.ClearPageMarks();
  main.TargetRunning = false;
  if (main.SessionActive) {
    // The dispatcher's end-of-session event clears SessionActive.
    main.Clock().Wait(F.IcdStopTimeout, [&main] { return !main.SessionActive; });
    // Still active means that no confirmation came in time, so the work of IcdSessionEnded is done
    // here instead.
    if (main.SessionActive) {
      if (TfrmWatchValues *watch = F.Watch()) watch->SetIdle();
      // The link lets go of the session too: the next start begins afresh.
      if (F.AbandonIcdSession) F.AbandonIcdSession();
      F.SetSessionActive(false);
      F.MessageRow("The in-circuit debugger did not confirm the end of the session; the session was ended.", true);
    }
  }
  F.IcdCommandPending = false;
  main.StateChanged();
}

// ---------------------------------------------------------------- the dispatcher's events

void TDebuggerFront::IcdTargetHalted() {
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  // A halt that arrives after the session has ended, or with no page to show it on, is ignored.
  if (!FMain.SessionActive || !page || !FDebugger) return;
  page->ClearExecutionLine();
  // Three outcomes: the command goes on and TargetRunning stays set until the next halt; 0 shows
  // the new position; any other value means the position is out of scope, and the session is
  // stopped.
  const int32_t result = FDebugger->SyncAfterHalt();
  // The command went on (the rest of a line a Step Over steps over).
  if (result == TAbstractDebuger::SyncCommandGoesOn) return;
  if (FWatch) FWatch->SetIdle();
  FMain.TargetRunning = false;
  if (result != 0) {
    FMain.Presenter().MessageDlg(PcOutOfScopeText, TMsgKind::Error, mbOK);
    DoStopDebugger();
    return;
  }
  ShowDebugPosition(page);
  if (FRam) FRam->Repaint();
  if (FWatch) FWatch->Model->Repaint();
  if (FDebugger) FDebugger->DisassemblyMode = FMain.DisassemblyMode;
  FMain.StateChanged();
}

// Also serves as the confirmation that TIcdStrategy::StopDebugger waits for, through the flag
// cleared here.
void TDebuggerFront::IcdSessionEnded() {
  if (FWatch) FWatch->SetIdle();
  SetSessionActive(false);
}
