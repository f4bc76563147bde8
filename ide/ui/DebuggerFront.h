// The debugger front of kolvaIDE's main window: every debugging session is
// driven from here. The "Run" and "Debugger" actions call seven slots, the
// commands of one strategy object: TSimulatorStrategy runs a command to its
// end on the main thread, calling the simulator in slices and processing
// events between slices; TIcdStrategy only sends the command to the target,
// whose halt arrives later as IcdTargetHalted. "Software PIC simulator" and
// "kolvaICD debugger" (and the project setup panel's "Debugger" group)
// choose the strategy.
//
// Around each command the front puts the debug windows into their running
// and idle states, keeps the editor's execution line and code-line marks,
// opens the source file that holds the program counter (or the project's
// ".asm" listing in the disassembly view) and manages the pages'
// breakpoints, which the breakpoint window's list hands to the debugger.
//
// Ownership: the front owns the debugger of the current or last session
// (TfrmMain::Debugger points at it). A start replaces it; a debugger that is
// replaced while a simulator command is still running on it (an action run
// from the events processed inside that command) lives until the command
// has returned. The debug windows only refer to it.
//
// Messages: the Parts' fixed texts are message boxes through the main
// window's presenter; a simulator command that raised an exception and a
// ".dbg" file that could not be loaded become error rows of the messages
// window, and an ICD session whose end never came a warning row.
#pragma once
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ide/unCodeCompletion.h"
#include "linker/unListExporter.h"
#include "platform/Clock.h"

class QDockWidget;
class TAbstractDebuger;
class TMcuInfo;
class TfrmCodeEditor;
class TfrmEEPROM;
class TfrmHistory;
class TfrmMain;
class TfrmMessage;
class TfrmProjectSetup;
class TfrmViewBreakPoints;
class TfrmWatchClock;
class TfrmWatchCode;
class TfrmWatchRAMPIC;
class TfrmWatchValues;
struct TLineMove;

enum class TDebuggerKind { None, Pic16Simulator, Pic18Simulator, Pic16Icd, Pic18Icd };
inline bool IsIcd(TDebuggerKind kind) { return kind == TDebuggerKind::Pic16Icd || kind == TDebuggerKind::Pic18Icd; }
inline bool IsSimulator(TDebuggerKind kind) {
  return kind == TDebuggerKind::Pic16Simulator || kind == TDebuggerKind::Pic18Simulator;
}

// The texts of the front's message boxes.
extern const char *const DeviceClockZeroText;        // "Device clock cannot be zero."
extern const char *const DbgFileMissingText;         // "Could not start debugger. .dbg file was not found."
extern const char *const ReleaseBuildText;           // "Build type Release,ICD build required for debugging"
extern const char *const IcdHardwareMissingText;     // "Quillmark ICD \r\nhardware not found"
extern const char *const PcOutOfScopeText;           // "Debug error: PC out of scope. ..."
extern const char *const IcdBreakpointLimitText;     // "Maximum allowed breakponts count is 16 ..."
std::string NotLastProgrammedText(const std::string &hexFile);
extern const char *const NotUpToDateText;
// The most breakpoints the in-circuit debugger's table holds, all pages
// together.
constexpr int IcdBreakpointLimit = 16;
// The debugger's key of a breakpoint (and Run To Cursor's line) on a line
// written since the last build: no code of the program stands there.
constexpr int32_t UnbuiltLineKey = INT32_MAX;

// The code address at the start of a listing line: the text before the
// first TAB, trimmed, read as an integer ("$" marks hexadecimal); nothing
// for a line without a TAB or without a readable address.
std::optional<int32_t> ListingLineAddress(const std::string &line);

// The seven commands of one kind of debugger.
class TDebuggerStrategy {
public:
  virtual ~TDebuggerStrategy() = default;
  virtual void StartDebugger() = 0;
  virtual void StepOver() = 0;
  virtual void StepInto() = 0;
  virtual void StepOut() = 0;
  virtual void StopDebugger() = 0;
  virtual void RunToCursor() = 0;
  virtual void RunPause() = 0;
};

class TDebuggerFront : public QObject, public IDebugSessionInfo {
  Q_OBJECT
public:
  explicit TDebuggerFront(TfrmMain &main);
  ~TDebuggerFront() override;

  // Makes the debugger of a start for the device's memory map. The
  // simulators by default; the in-circuit debugger link binds
  // CreateIcdDebugger (while it is empty an ICD start reports the hardware
  // as not found).
  using TDebuggerFactory = std::function<std::unique_ptr<TAbstractDebuger>(TMcuInfo *mcu, bool pic18)>;
  TDebuggerFactory CreateSimulator, CreateIcdDebugger;
  // Processes the window's events (between simulator slices, and once in
  // a pause); QCoreApplication::processEvents by default.
  std::function<void()> ProcessMessages;
  // Events are processed between slices at most this often (main-window
  // clock), so a run keeps most of the simulator's speed.
  TMicros PumpInterval = Milliseconds(10);
  // How long Stop waits for the in-circuit debugger's end of session.
  TMicros IcdStopTimeout = Seconds(3);
  // Bound by the in-circuit debugger's side: the link ends a session whose
  // end never came (so the next start is not refused); whether a slot of
  // the advanced-breakpoint page is set (only then do the advanced
  // breakpoints take the place of the source ones); the pages hidden, and
  // with `reset` back to empty, when the advanced breakpoints are dropped.
  std::function<void()> AbandonIcdSession;
  std::function<bool()> AdvancedSlotSet;
  std::function<void(bool reset)> OnAdvancedBreakpointsDropped;

  // --- state
  TAbstractDebuger *Debugger() const { return FDebugger.get(); }
  TDebuggerKind Kind() const { return FKind; }
  bool IcdCommandPending = false;
  TDisAssmList DisassemblyLines;
  // The slots' strategy (the simulator's until the ICD is chosen).
  TDebuggerStrategy &Slots() const { return *FSlots; }
  bool SimulatorSelected() const;
  // TargetRunning or the debugger's Running flag.
  bool DebuggerBusy() const;

  // --- choosing the debugger: 0 simulator, 1 in-circuit debugger. From the
  // menu the setup panel's group follows; from the panel the group is
  // already set. An open project stores the choice.
  void SelectDebugger(int index, bool fromPanel);

  // --- the actions' dispatchers
  void DoStartDebugger();
  void DoStepOver();
  void DoStepInto();
  void DoStepOut();
  void DoRunPause();
  void DoRunToCursor();
  void DoStopDebugger();

  // --- steps shared by both strategies
  // Prepares a simulator command on the active page: nullptr when there is
  // none (then nothing may be executed).
  TfrmCodeEditor *BeginDebugAction();
  // After a simulator command (also one that was not executed or failed).
  void EndDebugAction(TfrmCodeEditor *editor);
  void ShowDebugPosition(TfrmCodeEditor *editor);
  void MarkCodeLines();
  void MarkCodeLines(TfrmCodeEditor *page);
  void UpdateDisassemblyModeFromPage(TfrmCodeEditor *editor);
  // Run To Cursor's target on a page: the listing line's address with no
  // file in the disassembly view, else the page's name and caret line;
  // false for a listing line without a readable address.
  bool RunToCursorTarget(TfrmCodeEditor &editor, std::string &fileName, int32_t &line);
  bool ShowsListing(const TfrmCodeEditor *editor) const;
  std::string ListingFile() const;
  // Empties every page's code-line marks and execution line.
  void ClearPageMarks();
  // The session flag with what follows it: the setup panel's controls and
  // the enable rules.
  void SetSessionActive(bool active);
  // Closes the watch window when it is visible (its list is saved).
  void CloseWatchWindow();
  // Makes `next` the debugger (nullptr: none) and binds the debug windows
  // to it. "Advanced Breakpoints" is a choice of PIC18 in-circuit debugger
  // sessions: a debugger of another kind (or none) goes on without it.
  void ReplaceDebugger(std::unique_ptr<TAbstractDebuger> next, TDebuggerKind kind);
  // The watch window's "Advanced Breakpoints" unticked (the link follows),
  // the breakpoint window's advanced rows gone and the pages hidden; with
  // `resetPages` the pages back to empty as well (another project's
  // addresses mean nothing).
  void DropAdvancedBreakpoints(bool resetPages);
  // The watch window's list for the debugger's variables, the project's
  // ".wch" file loaded into it.
  void FillWatchWindow();
  // Loads the project's ".dbg" into the debugger; false (and an error row)
  // when the file is damaged.
  bool LoadDebugInfo();
  void LoadDisassemblyLines();
  // The history window gets a line per instruction only while it is shown.
  void UpdateTrace();
  // An error (or warning) row in the messages window.
  void MessageRow(const std::string &text, bool warning = false);

  // --- actions of this front
  void actDisAssemblyViewExecute();
  void ToggleBreakpoint();
  void ClearBreakpoints();
  void ShowBreakpointLine(const std::string &fileName, int32_t line);
  void AddWatchUnderCursor();
  void JumpToInterrupt(bool low);
  // Breakpoint marks of all pages.
  int BreakpointCount() const;
  // The breakpoint window's list follows the pages' marks: a breakpoint
  // moved with its line or gone with it, a page renamed or closed (its
  // breakpoints go), and the build (the debugger's keys become the lines
  // the pages show).
  void BreakpointsMoved(TfrmCodeEditor &page, const std::vector<TLineMove> &moves);
  // Lines of the page hold their compiled lines again (an edit undone):
  // during a session the code-line marks and the execution point are
  // placed again from the program.
  void BuiltLinesBack(TfrmCodeEditor &page);
  void PageRenamed(const TfrmCodeEditor &page, const std::string &oldName);
  void PageClosing(const TfrmCodeEditor &page);
  void PagesBuilt();
  // The debugger's key of a line of a source page.
  static int32_t LineKey(const TfrmCodeEditor &page, int line);

  // --- the in-circuit debugger's events
  void IcdTargetHalted();
  void IcdSessionEnded();

  // --- the project (opening and closing it)
  // Stops an active session through the current stop slot and closes the
  // watch window.
  void StopSession();
  // The project closes: the session stops, the watch window closes, an ICD
  // debugger hides its advanced breakpoints, the debugger goes and the
  // watch window's search box is emptied.
  void ProjectClosed();

  // Between sessions the stopwatch and the watch window time the last
  // session's cycles at the project's clock, as the next start does: a
  // clock changed since (the setup panel, the wizard, another project) is
  // taken over. Run with the actions' updates.
  void FollowProjectClock();

  // The project's device changed: the breakpoint window loses its
  // advanced-breakpoint rows and an ICD debugger hides its
  // advanced-breakpoint page (they were the old device's).
  void DeviceChanged();

  // --- the word hint during a session
  int VariableCount() const override;
  const TWatchClass &Variable(int index) const override;
  int32_t PC() const override;
  std::string WatchValueText(const TWatchClass &watch) const override;

  // --- windows (nullptr when the start-up did not create them)
  TfrmWatchValues *Watch() const;
  TfrmWatchRAMPIC *Ram() const;
  TfrmWatchCode *Code() const;
  TfrmEEPROM *Eeprom() const;
  TfrmWatchClock *Stopwatch() const;
  TfrmViewBreakPoints *Breakpoints() const;
  TfrmHistory *History() const;
  TfrmMessage *Messages() const;
  TfrmProjectSetup *Setup() const;
  TfrmMain &Main() const { return FMain; }
  QDockWidget *Dock(const char *global) const;

  // A simulator command runs between these two (they nest: a command may
  // start from the events processed inside another). A debugger replaced
  // meanwhile is freed at the outermost end.
  void CommandBegins() { ++FCommandDepth; }
  void CommandEnds();

private:
  void AttachActions();
  void BindWindows();
  // The debug windows refer to no debugger.
  void DetachWindows();
  void PlaceWatchToolBar();

  TfrmMain &FMain;
  std::unique_ptr<TAbstractDebuger> FDebugger;
  // Debuggers replaced while a command ran on them; freed once none runs.
  std::vector<std::unique_ptr<TAbstractDebuger>> FRetired;
  TDebuggerKind FKind = TDebuggerKind::None;
  std::unique_ptr<TDebuggerStrategy> FSimulator, FIcd;
  TDebuggerStrategy *FSlots = nullptr;
  int FCommandDepth = 0;
  double FFollowedClock = 0;  // the project clock the windows last took
  // The debugger's source files as found on the search path, looked for
  // once per debugger (a step must not list the search path's folders).
  std::map<std::string, std::string> FSourceFiles;
  std::string SourceFileOf(const std::string &name);

  QPointer<TfrmWatchValues> FWatch;
  QPointer<TfrmWatchRAMPIC> FRam;
  QPointer<TfrmWatchCode> FCode;
  QPointer<TfrmEEPROM> FEeprom;
  QPointer<TfrmWatchClock> FStopwatch;
  QPointer<TfrmViewBreakPoints> FBreakpoints;
  QPointer<TfrmHistory> FHistory;
  QPointer<TfrmMessage> FMessages;
  QPointer<TfrmProjectSetup> FSetup;
};

// The front of a main window; nullptr before AttachDebuggerFront.
TDebuggerFront *DebuggerFrontOf(TfrmMain &main);
// The start-up's step that creates the front once the debug windows exist.
void AttachDebuggerFront(TfrmMain &main);
