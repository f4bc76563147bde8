// The debugger front of the main window with the real window and pages and
// a scripted debugger in place of the simulator or the in-circuit debugger:
// the enable rules, Pause and Stop inside a run, breakpoints on source and
// listing pages, Run To Cursor, the disassembly view, the refused starts,
// the in-circuit debugger's start, halt and stop, the breakpoint limit, and
// what closing the project ends.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <deque>
#include <set>
#include <map>

#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/HistoryWindow.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unAbstractDebuger.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/CodeModelWindows.h"
#include "ide/ui/CompletionPopup.h"
#include "ide/ui/DebuggerFront.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/ProjectActions.h"
#include "ide/ui/ProjectSetup.h"
#include "linker/unListExporter.h"
#include "platform/FileDate.h"

namespace {

// main.zeul: code on lines 5 to 8 at addresses 0 to 3.
const char *const MainUnit =
    "program main;\r\nvar\r\n  pattern: byte;\r\nbegin\r\n  pattern := 1;\r\n  pattern := 2;\r\n"
    "  pattern := 3;\r\nend.\r\n";
const int32_t CodeLine[] = {5, 6, 7, 8};
// main.asm: the listing lines (from 1) of addresses 0 to 3 are 2 to 5.
const char *const Listing =
    "; listing\r\n$0000\t$3001\tmovlw 1\r\n$0001\t$3002\tmovlw 2\r\n$0002\t$3003\tmovlw 3\r\n"
    "$0003\t$2803\tgoto $0003\r\n$0012\t$0000\tnop\r\nno address here\r\n";

// A debugger whose operations follow a script: every slice moves PC to the
// next of the four code words, asks the test's hook what happens inside it
// (events processed meanwhile), and reports 1 until the slices run out or
// Running is cleared.
class TScriptedDebugger : public TAbstractDebuger {
public:
  explicit TScriptedDebugger(TMcuInfo *mcu) : TAbstractDebuger(mcu) {}

  std::string SourceFile = "main.zeul";
  bool FailLoad = false;
  int32_t StartResult = 0;
  int32_t HaltResult = 0;
  bool Advanced = false;
  int SlicesPerCommand = 1;
  // Inside slice n (from 1) of a command.
  std::function<void(int)> OnSlice;
  // Called by Stop (the in-circuit debugger's end of session).
  std::function<void()> OnStop;
  std::function<int32_t(TScriptedDebugger &)> ThrowInside;
  std::vector<std::string> Calls;

  void LoadDebugInfo(const std::string &) override {
    if (FailLoad) throw EDebugInfoError("main.dbg: record 3: source-file index 9 is out of range (1 source files)");
    SourceFiles.Clear();
    SourceFiles.Add(SourceFile);
    Code.assign(4, TCodeWord{});
    CodeLines.clear();
    for (int i = 0; i < 4; ++i) {
      Code[size_t(i)].Line = CodeLine[i];
      CodeLines.push_back({SourceFile, CodeLine[i]});
    }
    auto *w = new TWatchClass;
    w->Name = "pattern";
    w->Key = "_pattern";
    w->Address = 0x20;
    w->ValidFrom = w->ValidTo = 0;
    w->Size = 1;
    Variables.AddObject(w->Name, w);
  }
  int32_t Start() override {
    Calls.push_back("Start");
    PC = 0;
    return StartResult;
  }
  int32_t Slice(const std::string &name) {
    if (Calls.empty() || Calls.back() != name) FSlice = 0;
    Calls.push_back(name);
    ++FSlice;
    PC = (PC + 1) % 4;
    AddCycles(10);
    if (OnSlice) OnSlice(FSlice);
    if (ThrowInside) ThrowInside(*this);
    return Running && FSlice < SlicesPerCommand ? 1 : 0;
  }
  int32_t StepOver() override { return Slice("StepOver"); }
  int32_t StepInto() override { return Slice("StepInto"); }
  int32_t StepOut() override { return Slice("StepOut"); }
  int32_t Run() override { return Slice("Run"); }
  int32_t RunToCursor(const std::string &file, int32_t line) override {
    return Slice("RunToCursor(" + file + "," + std::to_string(line) + ")");
  }
  void Stop() override {
    Calls.push_back("Stop");
    Running = false;
    if (OnStop) OnStop();
  }
  int32_t SyncAfterHalt() override { return HaltResult; }
  bool AdvancedBreakpointsEnabled() override { return Advanced; }
  void HideAdvancedBreakpoints() override { Calls.push_back("HideAdvancedBreakpoints"); }
  int32_t ExecuteInstruction() override { return 0; }
  void JumpToInterrupt(int32_t vector) override { Calls.push_back("JumpToInterrupt(" + std::to_string(vector) + ")"); }
  void UpdateDisassemblyMode() override {}
  void FlushRam() override {}
  void ReadEeprom() override {}
  void ReadCode() override {}
  void ReadRam() override {}
  void WriteEeprom() override {}
  void Poll() override {}
  void ShowAdvancedBreakpoints() override {}
  void ListAdvancedBreakpoints(TStringList &) override {}
  void SetPeripheralFreeze(bool) override {}

protected:
  uint8_t HandlerSlot(int32_t) const override { return 0; }

private:
  int FSlice = 0;
};

class DebuggerFront : public MainWindowFixture {
public:
  TTempDir Work;
  std::string Project, Unit, Dbg, Asm, Hex;
  TScriptedDebugger *Debugger = nullptr;  // the last one made
  int Made = 0;
  int Pumps = 0;
  // Applied to every scripted debugger when it is made.
  std::function<void(TScriptedDebugger &)> Script;

  void SetUp() override {
    // The device's memory map (the code window sizes itself from it).
    std::filesystem::create_directories(Data.Path() + "/Defs");
    for (const char *device : {"P16F877A", "P18F452"})
      std::filesystem::copy_file(std::string(KOLVA_DATA_DIR) + "/Defs/" + device + ".qdx",
                                 Data.File(std::string("Defs/") + device + ".qdx"),
                                 std::filesystem::copy_options::overwrite_existing);
    Unit = Work.Write("main.zeul", MainUnit);
    Asm = Work.Write("main.asm", Listing);
    Dbg = Work.Write("main.dbg", "QOB");
    Hex = Work.File("main.hex");
    TDisAssmList table;
    for (int a = 0; a < 4; ++a) table.AddLine(a, a + 1);
    table.AddLine(0x12, 5);
    ASSERT_TRUE(table.SaveToFile(Work.File("main.dlt")));
    WriteProject(8);
  }
  void WriteProject(double clock, int debugger = 0, const std::string &device = "P16F877A") {
    Project = Work.Write("main.zuv", "[DeviceName]\r\nValue=" + device + "\r\n[DeviceClock]\r\nValue=" + std::to_string(clock) +
                                         "\r\n[MainUnit]\r\nValue=main.zeul\r\n[BuildSimDebug]\r\nBuild=0\r\nSimDebug=" +
                                         std::to_string(debugger) + "\r\n");
  }
  TDebuggerFront &Front() { return *DebuggerFrontOf(*Main); }
  TfrmCodeEditor &Page() { return *Main->Pages().ActiveEditor(); }
  QAction &Action(const char *name) { return *Main->Actions().Action(name); }
  bool Enabled(const char *name) {
    Main->StateChanged();
    return Action(name).isEnabled();
  }
  TfrmMessage &Messages() { return *static_cast<TfrmMessage *>(StartupWindow("frmMessage")); }
  TfrmViewBreakPoints &BreakpointWindow() {
    return *static_cast<TfrmViewBreakPoints *>(StartupWindow("frmViewBreakPoints"));
  }
  std::string LastBox() { return Presenter.Shown.empty() ? "" : Presenter.Shown.back().Text; }

  // The window with the project open and the scripted debuggers in place.
  void Open() {
    Create();
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    Main->OpenFile(Project);
    ASSERT_NE(Main->Pages().ActiveEditor(), nullptr);
    auto make = [this](TMcuInfo *mcu, bool) -> std::unique_ptr<TAbstractDebuger> {
      auto d = std::make_unique<TScriptedDebugger>(mcu);
      Debugger = d.get();
      ++Made;
      if (Script) Script(*d);
      return d;
    };
    Front().CreateSimulator = make;
    Front().CreateIcdDebugger = make;
    Front().ProcessMessages = [this] { ++Pumps; };
  }
  void StartSimulator() {
    Open();
    Front().DoStartDebugger();
    ASSERT_TRUE(Main->SessionActive) << LastBox();
  }
  // An ICD start on a programmed HEX file.
  void StartIcd(int32_t result = 0) {
    Open();
    Front().SelectDebugger(1, false);
    Main->LastProgrammedFile = Work.Write("main.hex", ":00000001FF\r\n");
    Main->LastProgrammedTime = FileAge(Hex);
    Script = [result](TScriptedDebugger &d) { d.StartResult = result; };
    Presenter.Shown.clear();
    Front().DoStartDebugger();
  }
  void Caret(int line) { Page().SetCaret(line, 3); }
  std::vector<std::string> ListItems() {
    std::vector<std::string> items;
    const TBreakpointList &list = BreakpointWindow().List;
    for (int i = 0; i < list.Count(); ++i)
      items.push_back(list.Items(i).Caption + ":" + list.Items(i).LineText + ":" + std::to_string(list.Items(i).Data));
    return items;
  }
  std::vector<std::string> PageKeys(TfrmCodeEditor &page) {
    std::vector<std::string> keys;
    for (int i = 0; i < page.Breakpoints->Count(); ++i) keys.push_back((*page.Breakpoints)[i]);
    return keys;
  }
};

}  // namespace

// Which Run and Debugger actions a user can reach in each state.
TEST_F(DebuggerFront, EnableRulesFollowTheSession) {
  const std::vector<const char *> actions = {"actStartDebugger", "actPauseDebugger", "actStopDebugger",
                                             "actStepOver",      "actStepInto",      "actStepOut",
                                             "actRunToCursor",   "actJumpToInterrupt", "actDisAssemblyView",
                                             "actSimulator",     "actICDDebuggerSelect"};
  struct TCase {
    const char *State;
    std::function<void()> Enter;
    std::string Expected;  // one letter per action: 1 enabled, 0 disabled
  };
  std::map<std::string, std::string> seen;
  auto states = [&](const std::string &state) {
    std::string s;
    for (const char *a : actions) s += Enabled(a) ? '1' : '0';
    seen[state] = s;
  };
  const std::vector<TCase> cases = {
      {"no session", [&] {}, "10000000011"},
      {"session idle", [&] { Front().DoStartDebugger(); }, "11111111100"},
      {"busy", [&] {
         Debugger->SlicesPerCommand = 2;
         Debugger->OnSlice = [&](int n) {
           if (n == 1) states("busy");
         };
         Front().DoRunPause();
       }, "01100000000"},
      {"advanced breakpoints on", [&] { Debugger->Advanced = true; }, "11100001100"},
  };
  Open();
  for (const TCase &c : cases) {
    c.Enter();
    if (!seen.count(c.State)) states(c.State);
    EXPECT_EQ(seen[c.State], c.Expected) << c.State << " (order: start pause stop over into out cursor jump "
                                         << "disassembly simulator icd)";
  }
  // The PIC16 in-circuit debugger cannot step out; the PIC18 one can.
  Front().DoStopDebugger();
  Debugger->Advanced = false;
  Front().SelectDebugger(1, false);
  Main->LastProgrammedFile.clear();
  Front().DoStartDebugger();
  ASSERT_TRUE(Main->SessionActive);
  Main->TargetRunning = false;
  EXPECT_TRUE(Enabled("actStepOver"));
  EXPECT_FALSE(Enabled("actStepOut"));
  EXPECT_FALSE(Enabled("actJumpToInterrupt")) << "no interrupt entry on the target";
}

// A word hint shows a value of the target as it was when it was shown:
// every debugger command (a step, a run) takes it away; the next move of
// the mouse shows the value anew.
TEST_F(DebuggerFront, ADebuggerCommandTakesTheWordHintAway) {
  StartSimulator();
  TCompletionPopups &popups = Main->findChild<TCodeModelWindows *>()->Popups();
  QLabel &hint = *popups.WordHint();
  for (const char *command : {"step over", "step into", "run"}) {
    popups.ShowWordHint("[0x0020] count = 5", QPoint(40, 60));
    ASSERT_TRUE(hint.isVisible());
    if (std::string(command) == "step over") Front().DoStepOver();
    if (std::string(command) == "step into") Front().DoStepInto();
    if (std::string(command) == "run") Front().DoRunPause();
    EXPECT_FALSE(hint.isVisible()) << command << " left the old value up";
  }
}

// Pause inside a run: the run ends after the slice it came in, the windows
// go idle and the stop position is shown. Events are processed between
// slices once at least 10 ms (clock) have passed, never after every slice.
TEST_F(DebuggerFront, PauseDuringARunEndsAfterItsSlice) {
  StartSimulator();
  Debugger->SlicesPerCommand = 1000;
  Debugger->OnSlice = [this](int n) {
    Clock.Advance(Milliseconds(4));
    EXPECT_TRUE(Main->DebuggerBusy());
    if (n == 7) Front().DoRunPause();
  };
  Debugger->Calls.clear();
  Front().DoRunPause();
  EXPECT_EQ(Debugger->Calls.size(), 7u);
  EXPECT_EQ(Pumps, 2 + 1) << "every third slice (12 ms), and once by the pause";
  EXPECT_FALSE(Main->TargetRunning);
  EXPECT_FALSE(Debugger->Running);
  EXPECT_TRUE(Main->SessionActive);
  EXPECT_TRUE(static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"))->Idle);
  EXPECT_EQ(Page().ExecutionLine, CodeLine[Debugger->PC]);
}

TEST_F(DebuggerFront, StopDuringARunEndsTheSessionAtOnce) {
  StartSimulator();
  Debugger->SlicesPerCommand = 1000;
  Debugger->OnSlice = [this](int n) {
    if (n != 2) return;
    Front().DoStopDebugger();
    EXPECT_FALSE(Main->SessionActive);
    EXPECT_EQ(Page().ExecutionLine, -1);
  };
  Debugger->Calls.clear();
  Front().DoRunPause();
  EXPECT_EQ(Debugger->Calls, (std::vector<std::string>{"Run", "Run", "Stop"}));
  EXPECT_FALSE(Main->SessionActive);
  EXPECT_FALSE(Main->TargetRunning);
  // The end of the run shows nothing of the session the Stop ended: no
  // arrow, no coloured line, no code-line dots.
  EXPECT_EQ(Page().ExecutionLine, -1);
  EXPECT_EQ(Page().CodeLines->Count(), 0);
  for (int line = 1; line <= Page().LineCount(); ++line) {
    EXPECT_EQ(Page().GutterPicture(line), -1) << line;
    EXPECT_EQ(Page().LineColor(line), -1) << line;
  }
}

// A start from the events of a running command would free the debugger
// under it: the action is refused while the target runs, and a debugger
// replaced all the same lives until the command has returned.
TEST_F(DebuggerFront, ADebuggerReplacedInsideARunOutlivesTheRun) {
  StartSimulator();
  Debugger->SlicesPerCommand = 3;
  bool stopped = false;
  Debugger->OnStop = [&] { stopped = true; };
  Debugger->OnSlice = [&](int n) {
    if (n != 1) return;
    EXPECT_FALSE(Enabled("actStartDebugger"));
    EXPECT_EQ(ProjectActionsOf(*Main)->CloseProject(), 0);
    EXPECT_EQ(Main->Debugger, nullptr);
  };
  Front().DoRunPause();
  EXPECT_TRUE(stopped) << "the close stopped the run";
  EXPECT_FALSE(Main->SessionActive);
  EXPECT_FALSE(Main->TargetRunning);
}

TEST_F(DebuggerFront, ToggleBreakpointTwiceRestoresPageAndList) {
  Open();
  Caret(6);
  Front().ToggleBreakpoint();
  EXPECT_EQ(PageKeys(Page()), (std::vector<std::string>{"6"}));
  EXPECT_EQ(ListItems(), (std::vector<std::string>{"main.zeul:6:6"}));
  EXPECT_EQ(Page().GutterPicture(6), 4) << "a breakpoint without code marks (no session)";
  Front().ToggleBreakpoint();
  EXPECT_TRUE(PageKeys(Page()).empty());
  EXPECT_TRUE(ListItems().empty());
  EXPECT_EQ(Page().GutterPicture(6), -1);

  // A click in the gutter of line 7 toggles line 7.
  emit Page().SynEdit1->marginClicked(0, 6, Qt::NoModifier);
  EXPECT_EQ(PageKeys(Page()), (std::vector<std::string>{"7"}));
}

// A double click on a breakpoint of the list goes to its line.
TEST_F(DebuggerFront, ABreakpointOfTheListLeadsToItsLine) {
  Open();
  Caret(6);
  Front().ToggleBreakpoint();
  Main->OpenFile(Asm);
  ASSERT_EQ(Page().FullPath, Asm);
  BreakpointWindow().ItemDoubleClicked(0);
  EXPECT_EQ(Page().FullPath, Unit);
  EXPECT_EQ(Page().CaretLine(), 6);
  EXPECT_EQ(Page().CaretColumn(), 1);
}

// In the project's listing a breakpoint is keyed by the negated address of
// its line; a line without an address takes none.
TEST_F(DebuggerFront, ListingBreakpointsAreKeyedByTheNegatedAddress) {
  Open();
  Main->OpenFile(Asm);
  ASSERT_EQ(Page().FullPath, Asm);
  Caret(6);  // "$0012\t..."
  Front().ToggleBreakpoint();
  EXPECT_EQ(PageKeys(Page()), (std::vector<std::string>{"-18"}));
  EXPECT_EQ(ListItems(), (std::vector<std::string>{"main.asm:6:-18"}));
  Caret(7);  // "no address here"
  Front().ToggleBreakpoint();
  EXPECT_EQ(PageKeys(Page()).size(), 1u);
  EXPECT_EQ(ListItems().size(), 1u);

  struct TCase {
    std::string Line;
    std::optional<int32_t> Address;
  } cases[] = {{"$0012\t$0000\tnop", 18}, {"  $1F  \tx", 31}, {"12\tx", 12}, {"$0012 nop", std::nullopt},
               {"\tnop", std::nullopt}, {"label:\tx", std::nullopt}, {"$\tx", std::nullopt}};
  for (const TCase &c : cases) EXPECT_EQ(ListingLineAddress(c.Line), c.Address) << c.Line;
}

TEST_F(DebuggerFront, ClearBreakpointsEmptiesEveryPageAndTheWholeList) {
  Open();
  Caret(5);
  Front().ToggleBreakpoint();
  Main->OpenFile(Asm);
  Caret(6);
  Front().ToggleBreakpoint();
  const std::vector<std::string> advanced = {"advanced breakpoint 1"};
  BreakpointWindow().SetAdvancedBreakpoints(&advanced);
  ASSERT_EQ(ListItems().size(), 3u);
  Front().ClearBreakpoints();
  EXPECT_TRUE(ListItems().empty());
  EXPECT_EQ(Front().BreakpointCount(), 0);
}

// Run To Cursor's target: the page's name and caret line, or in the listing
// no file and the line's address.
TEST_F(DebuggerFront, RunToCursorTargets) {
  StartSimulator();
  struct TCase {
    std::string File;
    int Line;
    std::string Call;
    bool Disassembly;
  } cases[] = {{Unit, 7, "RunToCursor(main.zeul,7)", false},
               {Asm, 6, "RunToCursor(,18)", true},
               {Asm, 7, "", true}};
  for (const TCase &c : cases) {
    Main->OpenFile(c.File);
    Caret(c.Line);
    Debugger->Calls.clear();
    Front().DoRunToCursor();
    EXPECT_EQ(Debugger->Calls, c.Call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Call})
        << c.File << ":" << c.Line;
    EXPECT_EQ(Main->DisassemblyMode, c.Disassembly) << c.File << ":" << c.Line;
  }
}

// Switching the view shows the same position in the listing and back in
// the source without executing anything.
TEST_F(DebuggerFront, DisassemblyViewReshowsThePositionOnly) {
  StartSimulator();
  Debugger->PC = 2;
  Debugger->Calls.clear();
  Main->Actions().Trigger("actDisAssemblyView");
  EXPECT_TRUE(Main->DisassemblyMode);
  EXPECT_TRUE(Action("actDisAssemblyView").isChecked());
  EXPECT_EQ(Page().FullPath, Asm);
  EXPECT_EQ(Page().ExecutionLine, 4) << "1 + the listing line of address 2";
  EXPECT_TRUE(Page().CodeLines->Count() == 0) << "the listing holds no source lines";
  Main->StateChanged();
  Main->Actions().Trigger("actDisAssemblyView");
  EXPECT_FALSE(Main->DisassemblyMode);
  EXPECT_EQ(Page().FullPath, Unit);
  EXPECT_EQ(Page().ExecutionLine, 7);
  EXPECT_TRUE(Debugger->Calls.empty());
}

TEST_F(DebuggerFront, ASourceOffTheSearchPathShowsTheListing) {
  Script = [](TScriptedDebugger &d) { d.SourceFile = "elsewhere.zeul"; };
  StartSimulator();
  EXPECT_TRUE(Main->DisassemblyMode);
  EXPECT_TRUE(Action("actDisAssemblyView").isChecked());
  EXPECT_EQ(Page().FullPath, Asm);
  EXPECT_EQ(Page().ExecutionLine, 2);
}

// Starts that are refused leave no session and no new debugger.
TEST_F(DebuggerFront, RefusedSimulatorStarts) {
  struct TCase {
    const char *Name;
    std::function<void(DebuggerFront &)> Prepare;
    std::string Box;
    TMsgKind Kind;
  } cases[] = {
      {"clock 0", [](DebuggerFront &t) { t.WriteProject(0); }, DeviceClockZeroText, TMsgKind::Error},
      {"no .dbg", [](DebuggerFront &t) { std::filesystem::remove(t.Dbg); }, DbgFileMissingText, TMsgKind::Warning},
  };
  for (const TCase &c : cases) {
    SetUp();
    c.Prepare(*this);
    Open();
    Made = 0;
    Presenter.Shown.clear();
    if (c.Box == DbgFileMissingText) {
      EXPECT_FALSE(Enabled("actStartDebugger")) << c.Name;
    }
    Front().DoStartDebugger();
    ASSERT_EQ(Presenter.Shown.size(), 1u) << c.Name;
    EXPECT_EQ(LastBox(), c.Box) << c.Name;
    EXPECT_EQ(Presenter.Shown.back().Kind, c.Kind) << c.Name;
    EXPECT_FALSE(Main->SessionActive) << c.Name;
    EXPECT_EQ(Made, 0) << c.Name;
    Close();
  }
}

// A damaged ".dbg" and an exception inside a command become rows of the
// messages window; the windows return to idle.
TEST_F(DebuggerFront, LoaderAndCommandFailuresBecomeMessageRows) {
  Script = [](TScriptedDebugger &d) { d.FailLoad = true; };
  Open();
  Front().DoStartDebugger();
  EXPECT_FALSE(Main->SessionActive);
  ASSERT_EQ(Messages().RowCount(), 1);
  EXPECT_EQ(Messages().RowText(0, 1), "E-0");
  EXPECT_NE(Messages().RowText(0, 2).find("source-file index 9"), std::string::npos);

  Script = nullptr;
  Front().DoStartDebugger();
  ASSERT_TRUE(Main->SessionActive);
  Debugger->ThrowInside = [](TScriptedDebugger &) -> int32_t { throw std::runtime_error("register 0x7FFF"); };
  Front().DoStepInto();
  ASSERT_EQ(Messages().RowCount(), 2);
  EXPECT_EQ(Messages().RowText(1, 2), "Simulator: register 0x7FFF");
  EXPECT_FALSE(Main->DebuggerBusy());
  EXPECT_TRUE(Main->SessionActive);
  EXPECT_EQ(Page().ExecutionLine, CodeLine[Debugger->PC]);
}

// A command that the simulator ended on an instruction it does not execute
// says which and where in the messages window; one that ended as commanded
// adds nothing.
TEST_F(DebuggerFront, ACommandEndedOnAnInstructionNotExecutedSaysWhichAndWhere) {
  StartSimulator();
  const std::string text = "TBLRD+* at 0x000012: the simulator does not model this instruction and stopped there.";
  Debugger->OnSlice = [this, text](int) { Debugger->StopMessage = text; };
  Front().DoRunPause();
  ASSERT_EQ(Messages().RowCount(), 1);
  EXPECT_EQ(Messages().RowText(0, 1), "W-0");
  EXPECT_EQ(Messages().RowText(0, 2), "Simulator: " + text);
  EXPECT_FALSE(Main->DebuggerBusy());
  EXPECT_TRUE(Main->SessionActive);
  Debugger->OnSlice = [this](int) { Debugger->StopMessage.clear(); };
  Front().DoStepInto();
  Front().DoRunPause();
  EXPECT_EQ(Messages().RowCount(), 1);
}

TEST_F(DebuggerFront, StartMarksCodeLinesAndLocksTheSetupPanel) {
  StartSimulator();
  std::vector<int> marked;
  for (int i = 0; i < Page().CodeLines->Count(); ++i) marked.push_back(Page().CodeLines->Info(i)->Line);
  EXPECT_EQ(marked, (std::vector<int>{5, 6, 7, 8}));
  EXPECT_EQ(Page().ExecutionLine, 5);
  auto &setup = *static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"));
  const std::vector<QWidget *> controls = {setup.cbDeviceName, setup.meDeviceClock, setup.rgBuildType,
                                           setup.rgDebuggerType};
  for (QWidget *w : controls)
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  Front().DoStopDebugger();
  EXPECT_TRUE(setup.rgDebuggerType->isEnabled());
  EXPECT_EQ(Page().CodeLines->Count(), 0);
  EXPECT_EQ(Page().ExecutionLine, -1);
}

// A step draws again the marks of the line the execution point leaves and
// of the line it comes to, and of no other line (a page of a large program
// holds thousands of marks); what the page shows is what a full redraw of
// its marks shows.
TEST_F(DebuggerFront, AStepRedrawsTheMarksOfTwoLinesOnly) {
  StartSimulator();
  TfrmCodeEditor &page = Page();
  // A breakpoint on a code line the step does not reach.
  Caret(8);
  Front().ToggleBreakpoint();
  const int from = page.ExecutionLine;
  std::set<int> touched;
  QObject::connect(page.SynEdit1, &QsciScintillaBase::SCN_MODIFIED, &page,
                   [&](int position, int type, const char *, int, int, int line, int, int, int, int) {
                     if (type & QsciScintillaBase::SC_MOD_CHANGEMARKER) touched.insert(line + 1);
                     if (type & QsciScintillaBase::SC_MOD_CHANGEINDICATOR)
                       touched.insert(int(page.SynEdit1->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION,
                                                                       (unsigned long)position)) + 1);
                   });
  Front().DoStepOver();
  const int to = page.ExecutionLine;
  ASSERT_NE(from, to);
  EXPECT_EQ(touched, (std::set<int>{from, to}));
  // The markers of every line as they stand, then after a full redraw.
  auto markers = [&page] {
    std::vector<long> lines;
    for (int line = 0; line < page.LineCount(); ++line)
      lines.push_back(page.SynEdit1->SendScintilla(QsciScintillaBase::SCI_MARKERGET, (unsigned long)line));
    return lines;
  };
  const std::vector<long> stepped = markers();
  page.RefreshMarks();
  EXPECT_EQ(stepped, markers());
  EXPECT_EQ(page.GutterPicture(to), 1);
  EXPECT_EQ(page.GutterPicture(from), 0);
  EXPECT_EQ(page.GutterPicture(8), 3);
}

// The stopwatch times the cycles at the project's clock from the
// simulator's start on, as the watch window's status bar does (a start put
// it back to 8 MHz); between sessions both follow a changed clock.
TEST_F(DebuggerFront, TheStopwatchTimesAtTheProjectsClock) {
  WriteProject(20);
  StartSimulator();
  TfrmWatchClock &stopwatch = *Front().Stopwatch();
  TfrmWatchValues &watch = *static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"));
  EXPECT_EQ(stopwatch.Clock.ClockMHz, 20.0);
  EXPECT_EQ(watch.ClockMHz, 20.0);
  Front().DoStopDebugger();
  Main->Project->SetClock(4);
  Main->StateChanged();
  EXPECT_EQ(stopwatch.Clock.ClockMHz, 4.0) << "between sessions";
  EXPECT_EQ(watch.ClockMHz, 4.0) << "between sessions";
  Front().DoStartDebugger();
  ASSERT_TRUE(Main->SessionActive) << LastBox();
  EXPECT_EQ(stopwatch.Clock.ClockMHz, 4.0);
  Front().DoStopDebugger();
}

// The simulators are asked for trace lines only while the history window
// is shown.
TEST_F(DebuggerFront, TraceOnlyWhileTheHistoryWindowShows) {
  StartSimulator();
  QDockWidget *history = Main->ToolWindow("frmHistory");
  ASSERT_FALSE(history->isVisible());
  EXPECT_FALSE(Debugger->OnTrace);
  history->show();
  EXPECT_TRUE(Debugger->OnTrace);
  history->hide();
  EXPECT_FALSE(Debugger->OnTrace);
}

TEST_F(DebuggerFront, AddToWatchListTakesTheWordAtTheCaret) {
  StartSimulator();
  auto &watch = *static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"));
  watch.RemoveAll();
  Page().SetCaret(5, 4);  // "pattern"
  Main->Actions().Trigger("actAddWatch");
  ASSERT_EQ(watch.Model->Roots.size(), 1u);
  EXPECT_EQ(watch.Model->Roots[0]->Watch->Name, "pattern");
  EXPECT_EQ(watch.Model->Roots[0]->Watch->ShowType, 0);
  Page().SetCaret(4, 2);  // "begin"
  Main->Actions().Trigger("actAddWatch");
  EXPECT_EQ(watch.Model->Roots.size(), 1u);
}

// The debugger choice: the menu moves the setup panel's group and the
// project stores it; the panel's click selects through the same path.
TEST_F(DebuggerFront, DebuggerChoiceFollowsMenuAndPanel) {
  Open();
  auto &setup = *static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"));
  Main->Actions().Trigger("actICDDebuggerSelect");
  EXPECT_TRUE(Action("actICDDebuggerSelect").isChecked());
  EXPECT_FALSE(Action("actSimulator").isChecked());
  EXPECT_TRUE(Action("actFlushRam").isVisible());
  EXPECT_EQ(setup.DebuggerTypeIndex(), 1);
  EXPECT_EQ(Main->Project->DebuggerType, 1);
  EXPECT_FALSE(Front().SimulatorSelected());
  setup.ClickDebuggerType(0);
  EXPECT_TRUE(Action("actSimulator").isChecked());
  EXPECT_FALSE(Action("actFlushRam").isVisible());
  EXPECT_EQ(Main->Project->DebuggerType, 0);
  EXPECT_TRUE(Front().SimulatorSelected());
}

// Closing the project clears the breakpoints, ends the session, closes the
// watch window (saving its list) and lets the debugger go.
TEST_F(DebuggerFront, ClosingTheProjectEndsTheSession) {
  StartSimulator();
  Caret(6);
  Front().ToggleBreakpoint();
  auto &watch = *static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"));
  Page().SetCaret(5, 4);
  Front().AddWatchUnderCursor();
  ASSERT_TRUE(Main->ToolWindow("frmWatchValues")->isVisible());
  ASSERT_EQ(ProjectActionsOf(*Main)->CloseProject(), 0);
  EXPECT_FALSE(Main->SessionActive);
  EXPECT_TRUE(ListItems().empty());
  EXPECT_FALSE(Main->ToolWindow("frmWatchValues")->isVisible());
  EXPECT_EQ(Main->Debugger, nullptr);
  EXPECT_EQ(watch.Debugger, nullptr);
  EXPECT_EQ(watch.Variables->count(), 0);
  EXPECT_NE(ReadFileBytes(Work.File("main.wch")).find("_pattern"), std::string::npos);
}

// The variable search box of the watch window starts empty in the next
// project: the previous project's name means nothing there.
TEST_F(DebuggerFront, AnotherProjectOpensWithAnEmptyWatchSearch) {
  StartSimulator();
  auto &watch = *static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"));
  QTest::keyClicks(watch.Search, "_pattern");
  ASSERT_EQ(watch.Search->text(), QStringLiteral("_pattern"));
  Front().DoStopDebugger();
  TTempDir other;
  const std::string next = other.Write("other.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[MainUnit]\r\nValue=other.zeul\r\n");
  other.Write("other.zeul", "program other;\r\nbegin\r\nend.\r\n");
  Main->OpenFile(next);
  ASSERT_EQ(Main->Project->ProjectFile, next);
  EXPECT_EQ(watch.Search->text(), QString());
  EXPECT_EQ(watch.Variables->count(), 0);
}

// ---------------------------------------------------------------- in-circuit debugger

TEST_F(DebuggerFront, IcdStartRefusesAnUnprogrammedHexFile) {
  Open();
  Front().SelectDebugger(1, false);
  Work.Write("main.hex", ":00000001FF\r\n");
  struct TCase {
    std::string Last;
    int32_t Time;
    std::string Box;
  } cases[] = {
      {"", 0, "Could not start debugger\r\nLast known programmed file is not: \r\n" + Hex + "\r\nPlease reprogram mcu"},
      {Hex, FileAge(Hex) + 2,
       "Could not start debugger\r\nLast known programmed file is not \r\nup to date\r\nPlease reprogram mcu"},
  };
  for (const TCase &c : cases) {
    Main->LastProgrammedFile = c.Last;
    Main->LastProgrammedTime = c.Time;
    Presenter.Shown.clear();
    Front().DoStartDebugger();
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(LastBox(), c.Box);
    EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Warning);
    EXPECT_FALSE(Main->SessionActive);
    EXPECT_FALSE(Front().IcdCommandPending);
    EXPECT_EQ(Made, 0);
  }
}

TEST_F(DebuggerFront, IcdStartResults) {
  struct TCase {
    int32_t Result;
    std::string Box;
    bool Session;
  } cases[] = {{0, "", true}, {1, IcdHardwareMissingText, false}, {2, ReleaseBuildText, false}};
  for (const TCase &c : cases) {
    SetUp();
    StartIcd(c.Result);
    EXPECT_EQ(LastBox(), c.Box) << c.Result;
    EXPECT_EQ(Main->SessionActive, c.Session) << c.Result;
    EXPECT_EQ(Front().IcdCommandPending, c.Session) << c.Result;
    EXPECT_EQ(Main->TargetRunning, c.Session) << c.Result;
    EXPECT_EQ(Main->Debugger != nullptr, true) << "the debugger is kept: " << c.Result;
    EXPECT_EQ(Debugger->DeviceName, "PIC16F877A");
    Close();
  }
}

// A start the target refuses (a release build, no hardware) leaves the
// windows as they were before it: the watch window shown or hidden as it
// was, idle, not polling, with its status texts; no code-line marks; the
// target not running and Stop disabled. Before it: nothing, or a simulator
// session that was stopped.
TEST_F(DebuggerFront, ARefusedIcdStartLeavesTheWindowsAsTheyWere) {
  struct TCase {
    int32_t Result;
    bool SessionBefore;
    std::string Box;
  } cases[] = {{2, false, ReleaseBuildText}, {2, true, ReleaseBuildText}, {1, true, IcdHardwareMissingText}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Result) + (c.SessionBefore ? " after a session" : ""));
    SetUp();
    Script = nullptr;
    Open();
    auto &watch = *static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"));
    QDockWidget *dock = Main->ToolWindow("frmWatchValues");
    if (c.SessionBefore) {
      Front().DoStartDebugger();
      Front().DoStepOver();
      Front().DoStopDebugger();
      ASSERT_FALSE(Main->SessionActive);
    }
    const bool shown = dock->isVisible();
    QString panels[3];
    for (int i = 0; i < 3; ++i) panels[i] = watch.Panels[i]->text();
    Front().SelectDebugger(1, false);
    Main->LastProgrammedFile = Work.Write("main.hex", ":00000001FF\r\n");
    Main->LastProgrammedTime = FileAge(Hex);
    Script = [&c](TScriptedDebugger &d) { d.StartResult = c.Result; };
    Presenter.Shown.clear();
    Front().DoStartDebugger();
    EXPECT_EQ(LastBox(), c.Box);
    EXPECT_FALSE(Main->SessionActive);
    EXPECT_FALSE(Main->TargetRunning);
    EXPECT_TRUE(watch.Idle) << "the watch window shows no running target";
    EXPECT_FALSE(watch.Timer->isActive());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(watch.Panels[i]->text(), panels[i]) << i;
    EXPECT_EQ(dock->isVisible(), shown);
    EXPECT_EQ(Page().CodeLines->Count(), 0) << "no code-line marks";
    EXPECT_EQ(Page().ExecutionLine, -1);
    EXPECT_FALSE(Enabled("actStopDebugger"));
    EXPECT_TRUE(Enabled("actStartDebugger"));
    Close();
  }
}

// The first halt shows the position; a halt after which the command went
// on (a Step Over over the rest of its line) shows nothing and the target
// stays running; a halt outside the program stops the session.
TEST_F(DebuggerFront, IcdHaltShowsThePositionOrStops) {
  StartIcd();
  ASSERT_TRUE(Main->SessionActive);
  Debugger->PC = 1;
  Debugger->OnStop = [this] { Front().IcdSessionEnded(); };
  Front().IcdTargetHalted();
  EXPECT_FALSE(Main->TargetRunning);
  EXPECT_EQ(Page().ExecutionLine, 6);
  Front().DoStepOver();
  EXPECT_TRUE(Main->TargetRunning);
  EXPECT_FALSE(Front().IcdCommandPending);
  Debugger->HaltResult = TAbstractDebuger::SyncCommandGoesOn;
  Debugger->PC = 2;
  Front().IcdTargetHalted();
  EXPECT_TRUE(Main->TargetRunning);
  EXPECT_EQ(Page().ExecutionLine, -1);
  Debugger->HaltResult = 1;
  Front().IcdTargetHalted();
  EXPECT_EQ(LastBox(), PcOutOfScopeText);
  EXPECT_FALSE(Main->SessionActive);
  EXPECT_EQ(Debugger->Calls.back(), "Stop");
}

// A PIC16 in-circuit session counts no cycles: the watch window's status
// bar shows the link's state, "Initializating Icd..." until the first halt,
// "Idle" with the program counter while halted, "Running..." after a
// command.
TEST_F(DebuggerFront, Pic16IcdStatusBarShowsTheLinksState) {
  StartIcd();
  ASSERT_TRUE(Main->SessionActive);
  auto &watch = *static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"));
  auto panels = [&] {
    watch.UpdateStatusBar();
    return watch.Panels[0]->text().toStdString() + "|" + watch.Panels[1]->text().toStdString();
  };
  EXPECT_EQ(panels(), "Initializating Icd...|");
  Debugger->PC = 2;
  Front().IcdTargetHalted();
  EXPECT_EQ(panels(), "PC= 0x000002|Idle");
  Front().DoRunPause();
  EXPECT_EQ(panels(), "Running...|");
  Debugger->PC = 3;
  Front().IcdTargetHalted();
  EXPECT_EQ(panels(), "PC= 0x000003|Idle");
}

// Each command goes to the target and returns at once; the halt comes later.
TEST_F(DebuggerFront, IcdCommandsAreSentAndReturnAtOnce) {
  StartIcd();
  ASSERT_TRUE(Main->SessionActive);
  auto &watch = *static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"));
  struct TCase {
    void (TDebuggerFront::*Do)();
    std::string Call;
    bool TargetRunning;
  } cases[] = {{&TDebuggerFront::DoStepOver, "StepOver", true},
               {&TDebuggerFront::DoStepOut, "StepOut", true},
               {&TDebuggerFront::DoStepInto, "StepInto", false},
               {&TDebuggerFront::DoRunPause, "Run", false},
               {&TDebuggerFront::DoRunToCursor, "RunToCursor(main.zeul,6)", true}};
  for (const TCase &c : cases) {
    Front().IcdTargetHalted();
    ASSERT_TRUE(watch.Idle);
    Front().IcdCommandPending = true;
    Caret(6);
    Debugger->Calls.clear();
    (Front().*c.Do)();
    EXPECT_EQ(Debugger->Calls, std::vector<std::string>{c.Call});
    EXPECT_EQ(Main->TargetRunning, c.TargetRunning) << c.Call;
    EXPECT_FALSE(Front().IcdCommandPending) << c.Call;
    EXPECT_FALSE(watch.Idle) << c.Call;
  }
}

// Stop waits for the end of the session at most 3 s on the link's clock,
// then ends it anyway with a warning row.
TEST_F(DebuggerFront, IcdStopWaitsForTheEndOfTheSessionAtMostThreeSeconds) {
  StartIcd();
  Debugger->OnStop = [this] { Clock.After(Milliseconds(300), [this] { Front().IcdSessionEnded(); }); };
  TMicros before = Clock.Now();
  Front().DoStopDebugger();
  EXPECT_FALSE(Main->SessionActive);
  EXPECT_LT(Clock.Now() - before, Seconds(1));
  EXPECT_EQ(Messages().RowCount(), 0);

  SetUp();
  Close();
  StartIcd();
  Debugger->OnStop = nullptr;
  before = Clock.Now();
  Front().DoStopDebugger();
  EXPECT_FALSE(Main->SessionActive);
  EXPECT_FALSE(Front().IcdCommandPending);
  EXPECT_EQ(Clock.Now() - before, Seconds(3));
  ASSERT_EQ(Messages().RowCount(), 1);
  EXPECT_EQ(Messages().RowText(0, 1), "W-0");
}

// The in-circuit debugger's table holds 16 breakpoints in all pages.
TEST_F(DebuggerFront, IcdBreakpointLimitCountsAllPages) {
  StartIcd();
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "  x := 1;\r\n";
  Main->OpenFile(Work.Write("a.zeul", lines));
  for (int line = 1; line <= 10; ++line) {
    Caret(line);
    Front().ToggleBreakpoint();
  }
  Main->OpenFile(Work.Write("b.zeul", lines));
  for (int line = 1; line <= 6; ++line) {
    Caret(line);
    Front().ToggleBreakpoint();
  }
  ASSERT_EQ(Front().BreakpointCount(), 16);
  Presenter.Shown.clear();
  Caret(20);
  Front().ToggleBreakpoint();
  EXPECT_EQ(LastBox(), IcdBreakpointLimitText);
  EXPECT_EQ(Front().BreakpointCount(), 16);
  EXPECT_EQ(ListItems().size(), 16u);
  Caret(3);
  Front().ToggleBreakpoint();  // removing one is always possible
  Caret(20);
  Front().ToggleBreakpoint();
  EXPECT_EQ(Front().BreakpointCount(), 16);
  EXPECT_EQ(Presenter.Shown.size(), 1u);
}

// "Simulator_Debugger" of settings.ini chooses the debugger at the first
// show, and the choice is written back at the close.
TEST_F(DebuggerFront, TheSettingsChooseTheDebuggerAtStart) {
  WriteConfig("settings.ini", "[frmMain]\r\nSimulator_Debugger=1\r\n");
  Start();
  EXPECT_FALSE(Front().SimulatorSelected());
  EXPECT_TRUE(Action("actICDDebuggerSelect").isChecked());
  EXPECT_FALSE(Action("actSimulator").isChecked());
  Main->Actions().Trigger("actSimulator");
  Close();
  EXPECT_NE(ReadFileBytes(ConfigDir() + "settings.ini").find("Simulator_Debugger=0"), std::string::npos);
}

// "Jump To Interrupt" enters the device's interrupt vector and steps into
// the routine; "Jump To Low Interrupt" exists on PIC18 devices only.
TEST_F(DebuggerFront, JumpToInterruptEntersTheDevicesVector) {
  struct TCase {
    const char *Device;
    const char *Action;
    std::vector<std::string> Calls;  // empty: the action is not offered
  } cases[] = {
      {"P16F877A", "actJumpToInterrupt", {"JumpToInterrupt(4)", "StepInto"}},
      {"P16F877A", "actJumpToLowInterrupt", {}},
      {"P18F452", "actJumpToInterrupt", {"JumpToInterrupt(8)", "StepInto"}},
      {"P18F452", "actJumpToLowInterrupt", {"JumpToInterrupt(24)", "StepInto"}},
  };
  for (const TCase &c : cases) {
    SetUp();
    WriteProject(8, 0, c.Device);
    StartSimulator();
    EXPECT_EQ(Action(c.Action).isVisible(), !c.Calls.empty()) << c.Device << " " << c.Action;
    Debugger->Calls.clear();
    Main->StateChanged();
    Main->Actions().Trigger(c.Action);
    EXPECT_EQ(Debugger->Calls, c.Calls) << c.Device << " " << c.Action;
    Close();
  }
}

// A session's tool bar is its own: after a PIC18 simulator session, an
// in-circuit-debugger session of the same window offers no "Jump To
// Interrupt" nor "Jump To Low Interrupt" (the PIC18 one stayed, greyed, and
// pushed "Disassembly View" off the watch window's bar); a PIC16 simulator
// session then offers "Jump To Interrupt" alone.
TEST_F(DebuggerFront, EachSessionOffersItsOwnActions) {
  WriteProject(8, 0, "P18F452");
  StartSimulator();
  EXPECT_TRUE(Action("actJumpToInterrupt").isVisible());
  EXPECT_TRUE(Action("actJumpToLowInterrupt").isVisible());
  Front().DoStopDebugger();
  Front().SelectDebugger(1, false);
  Main->LastProgrammedFile = Work.Write("main.hex", ":00000001FF\r\n");
  Main->LastProgrammedTime = FileAge(Hex);
  Front().DoStartDebugger();
  ASSERT_TRUE(Main->SessionActive) << LastBox();
  EXPECT_FALSE(Action("actJumpToInterrupt").isVisible());
  EXPECT_FALSE(Action("actJumpToLowInterrupt").isVisible()) << "the PIC18 simulator's action in an ICD session";
  Front().DoStopDebugger();
  Close();
  SetUp();
  WriteProject(8, 0, "P16F877A");
  StartSimulator();
  EXPECT_TRUE(Action("actJumpToInterrupt").isVisible());
  EXPECT_FALSE(Action("actJumpToLowInterrupt").isVisible());
}
