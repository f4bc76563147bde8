/*
 * Owns the debugger of a session and keeps the main window, the tool windows and the editor pages
 * in step with it. The run and step actions go through FSlots to the simulator's or the in-circuit
 * debugger's strategy. BeginDebugAction marks the program as running and EndDebugAction refreshes
 * the windows and shows the new position. Changing the debugger goes through ReplaceDebugger,
 * which detaches the windows first and, inside a command, keeps the old object until the outermost
 * command ends. Breakpoints live twice, as marks on the pages and as entries of the breakpoint
 * window's list, and the methods that change them keep both sides and their build-time line keys
 * equal.
 */
#include "DebuggerFront.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <filesystem>
#include <set>

#include "ActionManager.h"
#include "DebuggerStrategies.h"
#include "EditorPages.h"
#include "MainWindow.h"
#include "ProjectSetup.h"
#include "StartupWindows.h"
#include "ToolWindowsStartup.h"
#include "compiler/IdeClasses.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/ui/HistoryWindow.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unPic18Simulator.h"
#include "debugger/unWatchValues.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/unBuildDriver.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"
#include "platform/StrUtils.h"

const char *const DeviceClockZeroText = "Device clock cannot be zero.";
const char *const DbgFileMissingText = "Could not start debugger. .dbg file was not found.";
const char *const ReleaseBuildText = "Build type Release,ICD build required for debugging";
const char *const IcdHardwareMissingText = "Quillmark ICD \r\nhardware not found";
const char *const PcOutOfScopeText = "Debug error: PC out of scope. Please reprogram chip and restart debugger. ";
const char *const IcdBreakpointLimitText = "Maximum allowed breakponts count is 16 for ICD debug mode.";
const char *const NotUpToDateText =
    "Could not start debugger\r\nLast known programmed file is not \r\nup to date\r\nPlease reprogram mcu";

std::string NotLastProgrammedText(const std::string &hexFile) {
  return "Could not start debugger\r\nLast known programmed file is not: \r\n" + hexFile + "\r\nPlease reprogram mcu";
}

// The address is the number before the line's first tab: "12", a tab and an instruction give 12. A
// line without a tab, or with a blank, non-numeric or negative first field, has no address and
// yields nothing.
std::optional<int32_t> ListingLineAddress(const std::string &line) {
  const size_t tab = line.find('\t');
  if (tab == std::string::npos) return std::nullopt;
  const std::string text = Trim(line.substr(0, tab));
  if (text.empty()) return std::nullopt;
  const std::optional<int32_t> address = TryTextToInt(text);
  if (!address || *address < 0) return std::nullopt;
  return address;
}

namespace {

// The error_code overload makes an unreadable path a plain false instead of an exception.
bool IsFile(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

template <class T>
T *Window(const char *global) {
  // Null when no such window exists or it has another class, which is why the members bound from
  // it are tested before use.
  return qobject_cast<T *>(StartupWindow(global));
}

// A watch entry the word at the caret may name: in scope at the program
// counter, or global.
bool InScope(const TWatchClass &w, int32_t pc) {
  // Both ends of the range belong to the scope: for 100 to 140 the variable is found at 140 and no
  // longer at 141. A range of 0 to 0 with an address marks a global, visible everywhere.
  return (pc >= w.ValidFrom && pc <= w.ValidTo) || (w.ValidFrom == 0 && w.ValidTo == 0 && w.Address >= 0);
}

}  // namespace

TDebuggerFront::TDebuggerFront(TfrmMain &main) : QObject(&main), FMain(main) {
  setObjectName(QStringLiteral("DebuggerFront"));
  // Creation and event processing are held as replaceable functions; the strategies work through
  // them instead of naming the classes themselves.
  CreateSimulator = [](TMcuInfo *mcu, bool pic18) -> std::unique_ptr<TAbstractDebuger> {
    if (pic18) return TPic18Simulator::Create(mcu);
    return TPic16Simulator::Create(mcu);
  };
  ProcessMessages = [] { QCoreApplication::processEvents(); };
  FSimulator = std::make_unique<TSimulatorStrategy>(*this);
  FIcd = std::make_unique<TIcdStrategy>(*this);
  // The simulator is the starting choice, and FSlots must point to a strategy before the actions
  // are attached, since the dispatchers use it unchecked.
  FSlots = FSimulator.get();
  BindWindows();
  AttachActions();
  // Evaluated at each call, so the caller sees the debugger of the moment and null between
  // sessions.
  FMain.DebugSessionInfo = [this]() -> IDebugSessionInfo * { return FDebugger ? this : nullptr; };
}

// The windows that outlive the front (they go with the main window) keep
// no reference to the debugger; the watch list is saved now, since the
// watch window's own save at its end would find no variables.
TDebuggerFront::~TDebuggerFront() {
  if (FWatch && FWatch->Debugger) {
    FWatch->HideValueEditor();
    FWatch->SaveWatchList();
    FWatch->StorageFile.clear();
  }
  DetachWindows();
}

// The watches go while the debugger still exists. SetVariables comes after its pointer is cleared,
// so the variable list is rebuilt without one.
void TDebuggerFront::DetachWindows() {
  if (FWatch) {
    FWatch->HideValueEditor();
    FWatch->RemoveAll();
    FWatch->Debugger = nullptr;
    FWatch->SetVariables();
    // The program counter, time and flags were the debugger's.
    for (QLabel *panel : FWatch->Panels)
      if (panel) panel->clear();
  }
  if (FRam) FRam->SetDebugger(nullptr);
  if (FCode) FCode->Debugger = nullptr;
  if (FHistory) FHistory->Debugger = nullptr;
  if (FStopwatch) FStopwatch->Clock.Debugger = nullptr;
}

TfrmWatchValues *TDebuggerFront::Watch() const { return FWatch; }
TfrmWatchRAMPIC *TDebuggerFront::Ram() const { return FRam; }
TfrmWatchCode *TDebuggerFront::Code() const { return FCode; }
TfrmEEPROM *TDebuggerFront::Eeprom() const { return FEeprom; }
TfrmWatchClock *TDebuggerFront::Stopwatch() const { return FStopwatch; }
TfrmViewBreakPoints *TDebuggerFront::Breakpoints() const { return FBreakpoints; }
TfrmHistory *TDebuggerFront::History() const { return FHistory; }
TfrmMessage *TDebuggerFront::Messages() const { return FMessages; }
TfrmProjectSetup *TDebuggerFront::Setup() const { return FSetup; }

QDockWidget *TDebuggerFront::Dock(const char *global) const { return FMain.ToolWindow(QString::fromUtf8(global)); }

bool TDebuggerFront::SimulatorSelected() const { return FSlots == FSimulator.get(); }

// Either flag is enough: BeginDebugAction sets both, and the debugger's own flag goes with the
// object when it is replaced.
bool TDebuggerFront::DebuggerBusy() const { return FMain.TargetRunning || (FDebugger && FDebugger->Running); }

void TDebuggerFront::CommandEnds() {
  // Commands can nest, and retired debuggers are freed when the outermost one ends: from depth 2
  // to 1 they stay, from 1 to 0 they go. An unmatched end leaves the depth at 0 rather than below
  // it.
  if (--FCommandDepth <= 0) {
    FCommandDepth = 0;
    FRetired.clear();
  }
}

// ---------------------------------------------------------------- windows and actions

void TDebuggerFront::BindWindows() {
  FWatch = Window<TfrmWatchValues>("frmWatchValues");
  FRam = Window<TfrmWatchRAMPIC>("frmWatchRAMPIC");
  FCode = Window<TfrmWatchCode>("frmWatchCode");
  FEeprom = Window<TfrmEEPROM>("frmEEPROM");
  FStopwatch = Window<TfrmWatchClock>("frmWatchClock");
  FBreakpoints = Window<TfrmViewBreakPoints>("frmViewBreakPoints");
  FHistory = Window<TfrmHistory>("frmHistory");
  FMessages = Window<TfrmMessage>("frmMessage");
  FSetup = Window<TfrmProjectSetup>("frmProjectSetup");

  if (FBreakpoints) {
    FBreakpoints->OnGotoBreakpoint = [this](const std::string &file, int32_t line) { ShowBreakpointLine(file, line); };
    FBreakpoints->OnAdvancedBreakpoints = [this] { FMain.Actions().Trigger("actAdvBreakPoints"); };
    // The source breakpoints are out of play only while a slot of the
    // page is set: without one they act as usual.
    FBreakpoints->AdvancedBreakpointsActive = [this] {
      return FDebugger && FDebugger->AdvancedBreakpointsEnabled() && (!AdvancedSlotSet || AdvancedSlotSet());
    };
  }
  if (FWatch) {
    FWatch->SessionActive = [this] { return FMain.SessionActive; };
    FWatch->Pic16IcdSession = [this] { return FKind == TDebuggerKind::Pic16Icd; };
    FWatch->IcdCommandPending = [this] { return IcdCommandPending; };
    // The callback belongs to the watch window, which may outlast the breakpoint window, so it
    // holds a guarded pointer.
    QPointer<TfrmViewBreakPoints> breakpoints = FBreakpoints;
    FWatch->OnAdvancedBreakpointsChanged = [breakpoints](bool) {
      if (breakpoints) breakpoints->RefreshList();
    };
    PlaceWatchToolBar();
    // Closed from its own title bar, the window keeps its list as well.
    if (QDockWidget *dock = Dock("frmWatchValues"))
      connect(dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        // CloseWatchWindow relies on this save when it hides the dock. Without a debugger there
        // are no variables to save by, and nothing is written.
        if (!visible && FWatch && FWatch->Debugger) FWatch->SaveWatchList();
      });
  }
  if (FEeprom) FEeprom->McuInfo = &FMain.BuildDriver->McuInfo;
  if (QDockWidget *history = Dock("frmHistory"))
    connect(history, &QDockWidget::visibilityChanged, this, [this] { UpdateTrace(); });

  TEditorPages &pages = FMain.Pages();
  // The handler already in place is kept and runs first; plain assignment would cut off whoever
  // set it before.
  auto previous = pages.OnNewPage;
  pages.OnNewPage = [this, previous](TEditorTabSheet &sheet) {
    if (previous) previous(sheet);
    TfrmCodeEditor *page = sheet.CodeEditor;
    // Sheets without a code editor have no lines to mark.
    if (!page) return;
    page->OnGutterClick = [this] { ToggleBreakpoint(); };
    page->OnBreakpointsMoved = [this, page](const std::vector<TLineMove> &moves) { BreakpointsMoved(*page, moves); };
    page->OnBuiltLinesBack = [this, page] { BuiltLinesBack(*page); };
    page->OnRenamed = [this, page](const std::string &old) { PageRenamed(*page, old); };
  };
  auto closing = pages.OnPageClosing;
  // Chained in the same way. The page's breakpoints leave the list while its marks can still be
  // read.
  pages.OnPageClosing = [this, closing](TEditorTabSheet &sheet) {
    if (closing) closing(sheet);
    if (sheet.CodeEditor) PageClosing(*sheet.CodeEditor);
  };
}

// The watch window's tool bar: the debugger actions of the main window.
void TDebuggerFront::PlaceWatchToolBar() {
  auto *layout = qobject_cast<QBoxLayout *>(FWatch->layout());
  if (!layout) return;
  auto *bar = new QToolBar(QStringLiteral("Watch Window Toolbar"), FWatch);
  bar->setObjectName(QStringLiteral("WatchWindowToolbar"));
  bar->setIconSize(QSize(16, 16));
  FMain.Actions().FillToolBar(*bar, &TActionRow::WatchBar);
  // Index 0 puts the bar above the window's other content. A window with another kind of layout
  // gets no bar.
  layout->insertWidget(0, bar);
}

void TDebuggerFront::AttachActions() {
  TActionManager &a = FMain.Actions();
  // The second function given to an action decides whether it is enabled. These conditions are
  // shared; idle adds to session that no command is running.
  auto session = [this] { return FMain.SessionActive; };
  auto idle = [this] { return FMain.SessionActive && !DebuggerBusy(); };
  auto advancedOff = [this] { return !FDebugger || !FDebugger->AdvancedBreakpointsEnabled(); };
  // A start while a simulator command runs would free the debugger under it.
  a.Attach("actStartDebugger", [this] { DoStartDebugger(); }, [this] {
    // This test runs whenever the actions are updated, so it also serves to carry a changed
    // project clock to the windows.
    FollowProjectClock();
    return IsFile(FMain.Project->DbgFile) && !FMain.BuildInProgress && !(FMain.SessionActive && DebuggerBusy());
  });
  // Enabled during the whole session, not just when idle: pausing has to be possible while the
  // program runs. The same goes for stopping.
  a.Attach("actPauseDebugger", [this] { DoRunPause(); }, session);
  a.Attach("actStopDebugger", [this] { DoStopDebugger(); }, session);
  a.Attach("actStepOver", [this] { DoStepOver(); }, [this, idle, advancedOff] {
    // The watch window has no update of its own for this box, so it is enabled along with this
    // action, and just for the PIC18 in-circuit debugger.
    if (FWatch) FWatch->AdvancedBreakpoints->setEnabled(FKind == TDebuggerKind::Pic18Icd);
    return idle() && advancedOff();
  });
  a.Attach("actStepOut", [this] { DoStepOut(); }, [this, idle, advancedOff] {
    return idle() && FDebugger && FKind != TDebuggerKind::Pic16Icd && FDebugger->CanStepOut() && advancedOff();
  });
  a.Attach("actStepInto", [this] { DoStepInto(); }, [idle, advancedOff] { return idle() && advancedOff(); });
  a.Attach("actRunToCursor", [this] { DoRunToCursor(); }, [idle, advancedOff] { return idle() && advancedOff(); });
  a.Attach("actToggleBreakpoint", [this] { ToggleBreakpoint(); },
           [this] { return FMain.Pages().ActiveEditor() != nullptr; });
  a.Attach("actClearBreakPoints", [this] { ClearBreakpoints(); });
  AttachDockToggle(FMain, "actViewBreakpoints", "frmViewBreakPoints");
  a.Attach("actJumpToInterrupt", [this] { JumpToInterrupt(false); },
           [this, idle] { return idle() && IsSimulator(FKind); });
  a.Attach("actJumpToLowInterrupt", [this] { JumpToInterrupt(true); },
           [this, idle] { return idle() && FKind == TDebuggerKind::Pic18Simulator; });
  a.Attach("actDisAssemblyView", [this] { actDisAssemblyViewExecute(); }, idle);
  // The kind can be chosen between sessions only: FSlots must stay the strategy that started the
  // debugger.
  a.Attach("actSimulator", [this] { SelectDebugger(0, false); }, [this] { return !FMain.SessionActive; });
  a.Attach("actICDDebuggerSelect", [this] { SelectDebugger(1, false); }, [this] { return !FMain.SessionActive; });
  a.Attach("actAddWatch", [this] { AddWatchUnderCursor(); }, session);
}

// Index 1 is the in-circuit debugger and any other value the simulator. The choice is carried to
// the actions, the setup window and the project.
void TDebuggerFront::SelectDebugger(int index, bool fromPanel) {
  const bool icd = index == 1;
  FSlots = icd ? FIcd.get() : FSimulator.get();
  TActionManager &a = FMain.Actions();
  if (QAction *sim = a.Action("actSimulator")) sim->setChecked(!icd);
  if (QAction *chosen = a.Action("actICDDebuggerSelect")) chosen->setChecked(icd);
  if (QAction *flush = a.Action("actFlushRam")) flush->setVisible(icd);
  if (icd)
    if (QDockWidget *stopwatch = Dock("frmWatchClock")) stopwatch->hide();
  // When the choice came from the setup window's own panel, it already shows it and is not set
  // again.
  if (FSetup && !fromPanel) FSetup->SetDebuggerTypeIndex(icd ? 1 : 0);
  if (!FMain.Project->ProjectFile.empty()) FMain.Project->SetDebuggerType(icd ? 1 : 0);
  FMain.StateChanged();
}

// ---------------------------------------------------------------- dispatchers

void TDebuggerFront::DoStartDebugger() { FSlots->StartDebugger(); }
void TDebuggerFront::DoStepOver() { FSlots->StepOver(); }
void TDebuggerFront::DoStepInto() { FSlots->StepInto(); }
void TDebuggerFront::DoStepOut() { FSlots->StepOut(); }
void TDebuggerFront::DoRunPause() { FSlots->RunPause(); }
void TDebuggerFront::DoRunToCursor() { FSlots->RunToCursor(); }
void TDebuggerFront::DoStopDebugger() { FSlots->StopDebugger(); }

// ---------------------------------------------------------------- session state

void TDebuggerFront::SetSessionActive(bool active) {
  // The flag is set before StateChanged, so that the actions' tests run against the new state.
  FMain.SessionActive = active;
  if (FSetup) FSetup->SetDebugSessionActive(active);
  FMain.StateChanged();
}

void TDebuggerFront::CloseWatchWindow() {
  QDockWidget *dock = Dock("frmWatchValues");
  // A window that is not visible was saved when it was hidden.
  if (!dock || !dock->isVisible() || !FWatch) return;
  FWatch->HideValueEditor();
  // With a debugger the dock's hiding saves the list (as a close from its
  // title bar does): once is enough for a list of hundreds of watches.
  if (!FWatch->Debugger) FWatch->SaveWatchList();
  dock->hide();
}

void TDebuggerFront::ReplaceDebugger(std::unique_ptr<TAbstractDebuger> next, TDebuggerKind kind) {
  // The windows let go of the old debugger (the watch tree and variable
  // list point into its variables) before it goes.
  DetachWindows();
  if (FDebugger) {
    // A retired debugger may finish its command after this point and must not write to the history
    // any more.
    FDebugger->OnTrace = nullptr;
    // Inside a command the old debugger is still on the call stack, for example when Stop arrives
    // while events are processed; destroying it here would let the command return into a dead
    // object.
    if (FCommandDepth > 0)
      FRetired.push_back(std::move(FDebugger));
    else
      FDebugger.reset();
  }
  FDebugger = std::move(next);
  // The search path may differ for the next session, so names are looked up afresh.
  FSourceFiles.clear();
  // No debugger means kind None, whatever was passed, so tests on the kind alone hold.
  FKind = FDebugger ? kind : TDebuggerKind::None;
  TAbstractDebuger *d = FDebugger.get();
  FMain.Debugger = d;
  if (FWatch) FWatch->Debugger = d;
  if (FRam) FRam->SetDebugger(d);
  if (FCode) FCode->Debugger = d;
  if (FHistory) FHistory->Debugger = d;
  if (FStopwatch) FStopwatch->Clock.Debugger = d;
  // The debugger gets the window's own list, not a copy, so breakpoints changed during the session
  // reach it at once.
  if (d && FBreakpoints) d->SetBreakpointList(&FBreakpoints->List);
  UpdateTrace();
  // Advanced breakpoints exist for the PIC18 in-circuit debugger alone; with any other kind a box
  // left ticked would keep the step actions disabled.
  if (FKind != TDebuggerKind::Pic18Icd) DropAdvancedBreakpoints(false);
}

void TDebuggerFront::DropAdvancedBreakpoints(bool resetPages) {
  if (FWatch && FWatch->AdvancedBreakpoints->isChecked()) {
    FWatch->AdvancedBreakpoints->setChecked(false);
    // Called directly so that the breakpoint list is redrawn with the source breakpoints in play
    // again.
    if (FWatch->OnAdvancedBreakpointsChanged) FWatch->OnAdvancedBreakpointsChanged(false);
  }
  if (FBreakpoints) FBreakpoints->SetAdvancedBreakpoints(nullptr);
  if (OnAdvancedBreakpointsDropped) OnAdvancedBreakpointsDropped(resetPages);
}

// Trace lines are wanted while a simulator runs and the history dock is visible. Otherwise the
// callback is empty and no line is added. Called again when the dock appears or hides and when the
// debugger changes.
void TDebuggerFront::UpdateTrace() {
  if (!FDebugger) return;
  QDockWidget *dock = Dock("frmHistory");
  QPointer<TfrmHistory> history = FHistory;
  if (IsSimulator(FKind) && history && dock && dock->isVisible())
    FDebugger->OnTrace = [history](const std::string &text) {
      if (history) history->AddHistoryLine(text);
    };
  else
    FDebugger->OnTrace = nullptr;
}

// Needs a debugger in place. A damaged or unreadable file ends up as a row in the messages window
// and a false result, not as an exception in the caller.
bool TDebuggerFront::LoadDebugInfo() {
  try {
    FDebugger->LoadDebugInfo(FMain.Project->DbgFile);
    return true;
  } catch (const std::exception &e) {
    MessageRow(e.what());
    return false;
  }
}

// The order counts: the old watches go first, then the debugger and its variables are set, and the
// saved list is loaded last, onto the new variables.
void TDebuggerFront::FillWatchWindow() {
  if (!FWatch || !FDebugger) return;
  const TProjectInfo &project = *FMain.Project;
  FWatch->RemoveAll();
  FWatch->Debugger = FDebugger.get();
  FWatch->ClockMHz = project.Clock;
  FWatch->Timer->start();
  FWatch->SetVariables();
  // The list of this project: a list named by an earlier project's start
  // would take that project's watches.
  FWatch->StorageFile = project.ProjectDir + project.ProjectName + ".wch";
  FWatch->LoadWatchList(FWatch->StorageFile);
}

void TDebuggerFront::LoadDisassemblyLines() {
  // Emptied before the file is looked for, so without a table the old addresses are gone and no
  // listing line is marked.
  DisassemblyLines.ClearItems();
  const std::string table = ChangeFileExt(FMain.Project->DbgFile, ".dlt");
  if (!IsFile(table)) return;
  DisassemblyLines.LoadFromFile(table);
  // Address order suits the look-up by program counter in ShowDebugPosition.
  DisassemblyLines.SortByAddress();
}

void TDebuggerFront::MessageRow(const std::string &text, bool warning) {
  if (!FMessages) return;
  auto message = std::make_unique<TErrorStructure>();
  message->Kind = warning ? mkWarning : mkError;
  message->Text = MessageDisplayText(text);
  FMessages->AddMessage(std::move(message), "");
  if (QDockWidget *dock = Dock("frmMessage")) dock->show();
}

// ---------------------------------------------------------------- commands' frame

TfrmCodeEditor *TDebuggerFront::BeginDebugAction() {
  // Without a page or a debugger nothing is changed and null is returned; EndDebugAction accepts
  // that null and still sets the windows idle.
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  if (!page || !FDebugger) return nullptr;
  emit FMain.DebugActionStarted();
  FMain.TargetRunning = true;
  FDebugger->Running = true;
  // The mode goes to the debugger here and comes back in EndDebugAction, as a command may switch
  // it.
  FDebugger->DisassemblyMode = FMain.DisassemblyMode;
  if (FRam) FRam->SetRunning();
  if (FWatch) FWatch->SetRunning();
  // After the command the windows show in red what it changed.
  FDebugger->ClearChangeMarks();
  page->ClearExecutionLine();
  FMain.StateChanged();
  return page;
}

// Takes the page that BeginDebugAction returned. The debugger is tested again because the command
// may have ended with it gone.
void TDebuggerFront::EndDebugAction(TfrmCodeEditor *editor) {
  if (FRam) FRam->SetIdle();
  if (FWatch) FWatch->SetIdle();
  if (FStopwatch) {
    FStopwatch->Clock.ActionFlag = true;
    FStopwatch->UpdateDisplay();
  }
  if (FWatch) FWatch->UpdateStatusBar();
  if (FRam) FRam->Repaint();
  FMain.TargetRunning = false;
  if (FDebugger) FDebugger->Running = false;
  if (editor && FDebugger) {
    // Running is already off here, so the position is shown for a halted program, and StateChanged
    // below enables the step actions again.
    FMain.DisassemblyMode = FDebugger->DisassemblyMode;
    ShowDebugPosition(editor);
  }
  FMain.StateChanged();
  emit FMain.DebugActionEnded();
}

std::string TDebuggerFront::ListingFile() const {
  const std::string &project = FMain.Project->ProjectFile;
  return project.empty() ? std::string() : ChangeFileExt(project, ".asm");
}

bool TDebuggerFront::ShowsListing(const TfrmCodeEditor *editor) const {
  // An unsaved page has no path, and without a project the listing has none either; the empty test
  // keeps those two from being taken as equal.
  return editor && !editor->FullPath.empty() && SameText(editor->FullPath, ListingFile());
}

std::string TDebuggerFront::SourceFileOf(const std::string &name) {
  auto found = FSourceFiles.find(name);
  // Found once, the file is taken while it is there; a name not found on
  // the search path is not looked for again in the session.
  if (found == FSourceFiles.end() || (!found->second.empty() && !IsFile(found->second)))
    found = FSourceFiles.insert_or_assign(name, FMain.Project->FindOnSearchPath(name)).first;
  return found->second;
}

// Only a session shows a position: a command that a Stop ended (Stop while
// the simulator runs) leaves the pages as the Stop cleared them.
void TDebuggerFront::ShowDebugPosition(TfrmCodeEditor *editor) {
  if (!FDebugger || !editor || !FMain.SessionActive) return;
  const std::string file = SourceFileOf(FDebugger->CurrentFile());
  // In source mode a page other than the current file gives way to that file. If the file cannot
  // be found, the view falls back to the listing, which the next step opens.
  if (!FMain.DisassemblyMode && !SameText(editor->FullPath, file)) {
    if (IsFile(file))
      FMain.OpenFile(file);
    else
      FMain.DisassemblyMode = true;
  }
  if (FMain.DisassemblyMode && !ShowsListing(editor) && IsFile(ListingFile())) FMain.OpenFile(ListingFile());
  if (QAction *view = FMain.Actions().Action("actDisAssemblyView")) view->setChecked(FMain.DisassemblyMode);

  // Asked again, since OpenFile may have activated another page than the one passed in.
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  if (!page) return;
  // The code lines of a file are marked when it is first shown; MarkedFiles keeps later steps from
  // scanning the whole program again.
  if (FMain.MarkedFiles.IndexOf(page->LowerName) < 0) MarkCodeLines();
  int line = -1;
  if (FMain.DisassemblyMode) {
    const TdisAssmItem *item = DisassemblyLines.GetItem(FDebugger->PC);
    if (ShowsListing(page) && item && item->Line >= 0) line = item->Line + 1;
  } else if (SameText(page->FullPath, file)) {
    line = FDebugger->CurrentLine() > 0 ? page->LineOfBuiltLine(FDebugger->CurrentLine()) : 0;
    if (line == 0) line = -1;
  }
  page->SetExecutionLine(line);
}

void TDebuggerFront::MarkCodeLines() { MarkCodeLines(FMain.Pages().ActiveEditor()); }

void TDebuggerFront::MarkCodeLines(TfrmCodeEditor *page) {
  if (!page || !FDebugger) return;
  // Starts with the lines that already have a mark, so a second call adds none twice.
  std::set<int32_t> marked;
  for (int i = 0; i < page->CodeLines->Count(); ++i)
    if (TLineInfo *info = page->CodeLines->Info(i)) marked.insert(info->Line);
  for (const TCodeLine &c : FDebugger->CodeLines) {
    if (!SameText(c.FileName, page->LowerName)) continue;
    // The line that holds the compiled line's text now.
    const int line = page->LineOfBuiltLine(c.Line);
    // One source line often has several code entries; the failed insert skips those after the
    // first, and 0 or less means the compiled line is no longer on the page.
    if (line <= 0 || !marked.insert(line).second) continue;
    auto *info = new TLineInfo;
    info->Line = line;
    info->Kind = 0;
    page->CodeLines->AddObject(std::to_string(line), info);
  }
  // Recorded even if no line matched, so the page is not searched again at the next step.
  FMain.MarkedFiles.Add(page->LowerName);
  page->RefreshMarks();
}

void TDebuggerFront::ClearPageMarks() {
  // Code-line and execution marks go, while breakpoints stay on the pages. MarkedFiles has to be
  // emptied as well, or the next session would take the pages for marked.
  TEditorPages &pages = FMain.Pages();
  for (int i = 0; i < pages.PageCount(); ++i) {
    TfrmCodeEditor *page = pages.Page(i) ? pages.Page(i)->CodeEditor : nullptr;
    if (!page) continue;
    page->CodeLines = std::make_unique<TEditorLines>();
    page->ExecutionLine = -1;
    page->RefreshMarks();
  }
  FMain.MarkedFiles.Clear();
}

void TDebuggerFront::UpdateDisassemblyModeFromPage(TfrmCodeEditor *editor) {
  // The page decides the mode: stepping from the listing goes by instruction, from any other page
  // by source line. Debugger and menu check follow.
  FMain.DisassemblyMode = ShowsListing(editor);
  if (FDebugger) FDebugger->DisassemblyMode = FMain.DisassemblyMode;
  if (QAction *view = FMain.Actions().Action("actDisAssemblyView")) view->setChecked(FMain.DisassemblyMode);
}

bool TDebuggerFront::RunToCursorTarget(TfrmCodeEditor &editor, std::string &fileName, int32_t &line) {
  if (!FMain.DisassemblyMode) {
    // In source mode the target is a file and its line as compiled. In the listing the name is
    // left empty and line carries an address: a caret on address 18 gives an empty name and 18.
    // False means that the listing line holds no code.
    fileName = editor.LowerName;
    line = LineKey(editor, editor.CaretLine());
    return true;
  }
  const std::optional<int32_t> address =
      ListingLineAddress(editor.SynEdit1->text(editor.CaretLine() - 1).toLatin1().toStdString());
  if (!address) return false;
  fileName.clear();
  line = *address;
  return true;
}

// ---------------------------------------------------------------- actions

void TDebuggerFront::actDisAssemblyViewExecute() {
  FMain.DisassemblyMode = !FMain.DisassemblyMode;
  if (QAction *view = FMain.Actions().Action("actDisAssemblyView")) view->setChecked(FMain.DisassemblyMode);
  // Without a session only the mode and its check mark change; the next session starts with them.
  if (!FMain.SessionActive || !FDebugger) return;
  FDebugger->DisassemblyMode = FMain.DisassemblyMode;
  if (IsIcd(FKind)) {
    IcdTargetHalted();
    return;
  }
  // The position again, without executing anything.
  CommandBegins();
  // Begin and End with nothing between them repaint the position in the new mode. The outer pair
  // keeps a debugger replaced meanwhile alive until the end.
  TfrmCodeEditor *editor = BeginDebugAction();
  EndDebugAction(editor);
  CommandEnds();
}

// Counts the marks on all open pages, which the limit for the in-circuit debugger is held against.
int TDebuggerFront::BreakpointCount() const {
  int count = 0;
  TEditorPages &pages = FMain.Pages();
  for (int i = 0; i < pages.PageCount(); ++i)
    if (TEditorTabSheet *sheet = pages.Page(i); sheet && sheet->CodeEditor)
      count += sheet->CodeEditor->Breakpoints->Count();
  return count;
}

void TDebuggerFront::ToggleBreakpoint() {
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  if (!page) return;
  const int line = page->CaretLine();
  TEditorLines &marks = *page->Breakpoints;
  // An existing mark on the line is removed, from page and list alike, and the method ends. The
  // limit is tested afterwards, so taking a breakpoint away works at the limit too.
  for (int i = 0; i < marks.Count(); ++i) {
    if (!marks.Info(i) || marks.Info(i)->Line != line) continue;
    marks.Delete(i);
    if (FBreakpoints) FBreakpoints->RemoveBreakpoint(line, page->ShortName);
    page->RefreshMarks();
    return;
  }
  // The in-circuit debugger's table holds 16 breakpoints in all.
  if (FDebugger && IsIcd(FKind) && BreakpointCount() >= IcdBreakpointLimit) {
    FMain.Presenter().MessageDlg(IcdBreakpointLimitText, TMsgKind::Warning, mbOK);
    return;
  }
  int32_t key = LineKey(*page, line);
  if (ShowsListing(page)) {
    const std::optional<int32_t> address =
        ListingLineAddress(page->SynEdit1->text(line - 1).toLatin1().toStdString());
    if (!address) return;  // a line without an address holds no code
    key = -*address;
  }
  auto *info = new TLineInfo;
  info->Line = line;
  info->Kind = 1;
  // The mark's text holds the key and its info the present line. They differ once the text is
  // edited after a build, and keyOn and PagesBuilt rely on that split.
  marks.AddObject(std::to_string(key), info);
  if (FBreakpoints) FBreakpoints->AddBreakpoint(line, page->ShortName, key);
  page->RefreshMarks();
}

// A line added since the last build has no compiled counterpart and takes the special key until
// PagesBuilt gives it its number.
int32_t TDebuggerFront::LineKey(const TfrmCodeEditor &page, int line) {
  const int built = page.BuiltLine(line);
  return built > 0 ? built : UnbuiltLineKey;
}

void TDebuggerFront::BreakpointsMoved(TfrmCodeEditor &page, const std::vector<TLineMove> &moves) {
  // The in-circuit debugger's table holds 16 breakpoints in all: one that
  // comes back with its line beyond them stays away.
  if (FDebugger && IsIcd(FKind))
    for (auto m = moves.rbegin(); m != moves.rend() && BreakpointCount() > IcdBreakpointLimit; ++m) {
      // From 0 means a line that came back and To 0 one that was removed. The moves are walked
      // from the last, so with 18 marks the last two to come back are taken off.
      if (m->From != 0 || m->To <= 0) continue;
      for (int i = 0; i < page.Breakpoints->Count(); ++i)
        if (page.Breakpoints->Info(i) && page.Breakpoints->Info(i)->Line == m->To) {
          page.Breakpoints->Delete(i);
          page.RefreshMarks();
          break;
        }
    }
  if (!FBreakpoints) return;
  // The debugger's key of the page's breakpoint on a line.
  auto keyOn = [&page](int line) -> std::optional<int32_t> {
    // The page has already updated its marks, so the key is read from the mark's text; a line
    // without a mark gives nothing.
    TLineInfo *info = page.FindBreakpoint(line);
    if (!info) return std::nullopt;
    for (int i = 0; i < page.Breakpoints->Count(); ++i)
      if (page.Breakpoints->Info(i) == info) return TextToIntDef(page.Breakpoints->Strings(i), UnbuiltLineKey);
    return std::nullopt;
  };
  TBreakpointList &list = FBreakpoints->List;
  // Runs backwards because Delete shifts the entries after i.
  for (int i = list.Count() - 1; i >= 0; --i) {
    TBreakpoint item = list.Items(i);
    if (TBreakpointList::IsAdvanced(item) || !SameText(item.Caption, page.ShortName)) continue;
    const auto move = std::find_if(moves.begin(), moves.end(),
                                   [&](const TLineMove &m) { return std::to_string(m.From) == item.LineText; });
    if (move == moves.end()) continue;
    if (move->To == 0) {
      list.Delete(i);
      continue;
    }
    item.LineText = std::to_string(move->To);
    if (const std::optional<int32_t> key = keyOn(move->To)) item.Data = *key;
    // The entry was changed as a copy and has to be written back.
    list.Set(i, item);
  }
  // Breakpoints that came back with their lines.
  for (const TLineMove &m : moves)
    if (m.From == 0 && m.To > 0)
      if (const std::optional<int32_t> key = keyOn(m.To)) list.AddBreakpoint(m.To, page.ShortName, *key);
  FBreakpoints->RefreshList();
}

void TDebuggerFront::BuiltLinesBack(TfrmCodeEditor &page) {
  // The listing is keyed by address, not by compiled lines, and needs no new marks.
  if (!FMain.SessionActive || !FDebugger || ShowsListing(&page)) return;
  // The code-line marks again from the program: each on the line that
  // holds its compiled line now.
  if (FMain.MarkedFiles.IndexOf(page.LowerName) >= 0) {
    page.CodeLines = std::make_unique<TEditorLines>();
    MarkCodeLines(&page);
  }
  // The execution point on the line that holds its compiled line.
  if (!FMain.DisassemblyMode && FDebugger->CurrentLine() > 0 &&
      SameText(page.FullPath, SourceFileOf(FDebugger->CurrentFile()))) {
    const int line = page.LineOfBuiltLine(FDebugger->CurrentLine());
    // Repainted just when the line differs; 0 means that the compiled line is still missing and
    // the old mark stays.
    if (line > 0 && line != page.ExecutionLine) {
      page.ExecutionLine = line;
      page.RefreshMarks();
    }
  }
}

void TDebuggerFront::PageRenamed(const TfrmCodeEditor &page, const std::string &oldName) {
  if (!FBreakpoints || oldName.empty()) return;
  TBreakpointList &list = FBreakpoints->List;
  for (int i = 0; i < list.Count(); ++i) {
    TBreakpoint item = list.Items(i);
    // Short names can repeat, so an entry is renamed only if this page also has a mark on its
    // line. Advanced breakpoints are not tied to a page's name.
    if (TBreakpointList::IsAdvanced(item) || !SameText(item.Caption, oldName) || !page.FindBreakpoint(TextToIntDef(item.LineText, 0)))
      continue;
    item.Caption = page.ShortName;
    list.Set(i, item);
  }
  FBreakpoints->RefreshList();
}

void TDebuggerFront::PageClosing(const TfrmCodeEditor &page) {
  if (!FBreakpoints || page.Breakpoints->Empty()) return;
  // Works on the list directly and refreshes the window once afterwards, rather than for every
  // breakpoint.
  for (int m = 0; m < page.Breakpoints->Count(); ++m)
    if (const TLineInfo *info = page.Breakpoints->Info(m)) FBreakpoints->List.RemoveBreakpoint(info->Line, page.ShortName);
  FBreakpoints->RefreshList();
}

void TDebuggerFront::PagesBuilt() {
  TEditorPages &pages = FMain.Pages();
  for (int i = 0; i < pages.PageCount(); ++i) {
    TfrmCodeEditor *page = pages.Page(i) ? pages.Page(i)->CodeEditor : nullptr;
    if (!page || ShowsListing(page)) continue;
    page->TakeTextAsBuilt();
    TEditorLines &marks = *page->Breakpoints;
    for (int m = 0; m < marks.Count(); ++m)
      if (const TLineInfo *info = marks.Info(m)) marks.SetString(m, std::to_string(info->Line));
    if (!FBreakpoints) continue;
    TBreakpointList &list = FBreakpoints->List;
    for (int b = 0; b < list.Count(); ++b) {
      TBreakpoint item = list.Items(b);
      // Negative data is the form ToggleBreakpoint gives a listing address, which must not be
      // overwritten by a line number.
      if (TBreakpointList::IsAdvanced(item) || item.Data < 0 || !SameText(item.Caption, page->ShortName)) continue;
      item.Data = TextToIntDef(item.LineText, item.Data);
      list.Set(b, item);
    }
  }
}

void TDebuggerFront::ClearBreakpoints() {
  TEditorPages &pages = FMain.Pages();
  if (pages.PageCount() == 0) return;
  for (int i = 0; i < pages.PageCount(); ++i) {
    TfrmCodeEditor *page = pages.Page(i) ? pages.Page(i)->CodeEditor : nullptr;
    if (!page) continue;
    TEditorLines &marks = *page->Breakpoints;
    for (int m = 0; m < marks.Count(); ++m)
      if (FBreakpoints && marks.Info(m)) FBreakpoints->RemoveBreakpoint(marks.Info(m)->Line, page->ShortName);
    marks.Clear();
    // Breakpoints that vanished with deleted lines are forgotten too, or they would return with
    // those lines through BreakpointsMoved.
    page->ForgetGoneBreakpoints();
    page->RefreshMarks();
  }
  if (FBreakpoints) {
    // Clears what the page loop could not reach, such as entries whose page is not open.
    FBreakpoints->List.Clear();
    FBreakpoints->RefreshList();
  }
}

// Looks through the open pages by short name and takes the first match. A breakpoint whose file is
// not open does nothing.
void TDebuggerFront::ShowBreakpointLine(const std::string &fileName, int32_t line) {
  TEditorPages &pages = FMain.Pages();
  for (int i = 0; i < pages.PageCount(); ++i) {
    TfrmCodeEditor *page = pages.Page(i) ? pages.Page(i)->CodeEditor : nullptr;
    if (!page || !SameText(page->ShortName, fileName)) continue;
    pages.ActivatePage(i);
    page->SetCaret(line, 1);
    page->SynEdit1->setFocus();
    return;
  }
}

void TDebuggerFront::AddWatchUnderCursor() {
  TfrmCodeEditor *page = FMain.Pages().ActiveEditor();
  if (!page || !FDebugger || !FWatch) return;
  std::string word;
  page->GetWordAtCaret(word);
  if (word.empty()) return;
  for (int i = 0; i < FDebugger->Variables.Count(); ++i) {
    const TWatchClass *w = FDebugger->Variables.Watch(i);
    // The first variable of that name visible at the program counter is taken, so a local at the
    // current address can be told from one of another routine.
    if (!w || !InScope(*w, FDebugger->PC) || !SameText(w->Name, word)) continue;
    if (FWatch->SelectVariable(w)) FWatch->AddSelectedWatch(0, false);
    break;
  }
  // The watch window appears even when no variable matched; the focus then goes back to the text.
  if (QDockWidget *dock = Dock("frmWatchValues"); dock && !dock->isVisible()) dock->show();
  page->SynEdit1->setFocus();
}

void TDebuggerFront::JumpToInterrupt(bool low) {
  if (!FDebugger || !IsSimulator(FKind)) return;
  // The interrupt vectors: 4 on the PIC16, and on the PIC18 8 for high and 24 for low priority.
  // The step that follows executes from there and shows the new position.
  FDebugger->JumpToInterrupt(low ? 24 : FKind == TDebuggerKind::Pic16Simulator ? 4 : 8);
  FSimulator->StepInto();
}

// ---------------------------------------------------------------- the project

void TDebuggerFront::StopSession() {
  // The session ends before the window closes.
  if (FMain.SessionActive) DoStopDebugger();
  CloseWatchWindow();
}

void TDebuggerFront::ProjectClosed() {
  StopSession();
  // Must come before ReplaceDebugger, which takes the debugger away.
  if (FDebugger && IsIcd(FKind)) FDebugger->HideAdvancedBreakpoints();
  ReplaceDebugger(nullptr, TDebuggerKind::None);
  // ReplaceDebugger has dropped them already without resetting the pages; this call asks for that
  // reset as well.
  DropAdvancedBreakpoints(true);
  // What was read from this project's chip is no other project's.
  if (FCode) FCode->Clear();
  if (FEeprom) FEeprom->Clear();
  // A name looked for in this project's variables means nothing in the next.
  if (FWatch) FWatch->Search->clear();
  DisassemblyLines.ClearItems();
  FMain.StateChanged();
}

void TDebuggerFront::FollowProjectClock() {
  const double clock = FMain.Project->Clock;
  // Called at each update of the actions, so an unchanged clock returns at once. A clock of 0 or
  // less is ignored, and during a session the windows keep the value it started with.
  if (FMain.SessionActive || clock <= 0 || clock == FFollowedClock) return;
  FFollowedClock = clock;
  if (FStopwatch) {
    FStopwatch->Clock.ClockMHz = clock;
    FStopwatch->UpdateDisplay();
  }
  if (FWatch) {
    FWatch->ClockMHz = clock;
    FWatch->UpdateStatusBar();
  }
}

void TDebuggerFront::DeviceChanged() {
  if (FBreakpoints) FBreakpoints->SetAdvancedBreakpoints(nullptr);
  if (FDebugger && IsIcd(FKind)) FDebugger->HideAdvancedBreakpoints();
}

// ---------------------------------------------------------------- word hint

int TDebuggerFront::VariableCount() const { return FDebugger ? FDebugger->Variables.Count() : 0; }

// Not checked: a debugger must exist and the index must be below VariableCount, which is 0 without
// one, so a loop up to the count does not get here.
const TWatchClass &TDebuggerFront::Variable(int index) const { return *FDebugger->Variables.Watch(index); }

int32_t TDebuggerFront::PC() const { return FDebugger ? FDebugger->PC : 0; }

std::string TDebuggerFront::WatchValueText(const TWatchClass &watch) const {
  return FormatWatchValue(FDebugger.get(), watch);
}

// ---------------------------------------------------------------- start-up

TDebuggerFront *DebuggerFrontOf(TfrmMain &main) { return main.findChild<TDebuggerFront *>(); }

// The main window owns the front as its child object, and DebuggerFrontOf finds it there; no other
// pointer is kept.
void AttachDebuggerFront(TfrmMain &main) { new TDebuggerFront(main); }
