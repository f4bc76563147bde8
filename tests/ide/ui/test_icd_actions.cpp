// The in-circuit debugger's actions of the main window with the real window
// and a recording debugger in place of the adapters: what Read RAM, Read
// Code, Read and Write EEPROM hand the link, the status texts around a
// transfer, the enable rules, the advanced-breakpoint list, and the
// advanced-breakpoint page that closing the project hides.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QLineEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/Unit_AdvBrk_18F.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "icd/Unit_Dbg.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/DebuggerFront.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/IcdActions.h"
#include "ide/ui/ProjectActions.h"
#include "ide/ui/ProjectSetup.h"
#include "platform/FileDate.h"

namespace {

// What a transfer of the recording debugger saw while it ran.
struct TSeen {
  // A copy taken during the transfer, so later changes to the link's own range don't alter what
  // the checks compare.
  TReadRange Range;
  bool TargetRunning = false;
  // Both windows' status bar messages in one string, the code window's before the "|" and the
  // EEPROM window's after it. Tests match their half with startsWith or endsWith.
  QString Status;
  std::function<void(int32_t)> Progress;
};

// Transfers and advanced-breakpoint page calls go through Record. The run-control overrides do
// nothing and return 0, so this debugger never changes the target's state; tests set the main
// window's TargetRunning flag by hand instead.
class TRecordingIcd : public TAbstractDebuger {
public:
  TRecordingIcd(TMcuInfo *mcu, std::vector<std::string> &calls) : TAbstractDebuger(mcu), Calls(calls) {}
  std::vector<std::string> &Calls;  // outlives the debugger
  std::function<TSeen()> Look;  // what the test reads during a transfer
  // Keyed by call name, so a repeated call overwrites the earlier entry. Looking up a name that
  // was never recorded yields a default TSeen with TargetRunning false and no Progress.
  std::map<std::string, TSeen> Seen;
  bool Advanced = false;
  std::vector<std::string> AdvancedLines;

  // Runs inside the debugger call, while the action that made it has not yet returned. That is the
  // only moment when the transfer's status text, running flag and progress callback can be
  // observed.
  void Record(const std::string &name) {
    Calls.push_back(name);
    if (Look) Seen[name] = Look();
  }
  // The path is ignored and a fixed table of two code words is made up, so the contents of
  // main.dbg don't matter to this debugger.
  void LoadDebugInfo(const std::string &) override {
    SourceFiles.Clear();
    SourceFiles.Add("main.zeul");
    Code.assign(2, TCodeWord{});
    Code[0].Line = 4;
    Code[1].Line = 5;
  }
  int32_t Start() override { return 0; }
  void ReadRam() override { Record("ReadRam"); }
  void ReadCode() override { Record("ReadCode"); }
  void ReadEeprom() override { Record("ReadEeprom"); }
  void WriteEeprom() override { Record("WriteEeprom"); }
  void FlushRam() override { Record("FlushRam"); }
  void ShowAdvancedBreakpoints() override { Record("ShowAdvancedBreakpoints"); }
  void HideAdvancedBreakpoints() override { Record("HideAdvancedBreakpoints"); }
  // Appends to the list without clearing it; whatever the caller already holds in it stays in
  // front.
  void ListAdvancedBreakpoints(TStringList &list) override {
    for (const std::string &l : AdvancedLines) list.Add(l);
  }
  bool AdvancedBreakpointsEnabled() override { return Advanced; }
  int32_t StepOver() override { return 0; }
  int32_t StepInto() override { return 0; }
  int32_t StepOut() override { return 0; }
  int32_t Run() override { return 0; }
  int32_t RunToCursor(const std::string &, int32_t) override { return 0; }
  void Stop() override {}
  void Poll() override {}
  int32_t SyncAfterHalt() override { return 0; }
  int32_t ExecuteInstruction() override { return 0; }
  void JumpToInterrupt(int32_t) override {}
  void UpdateDisassemblyMode() override {}
  void SetPeripheralFreeze(bool) override {}

protected:
  uint8_t HandlerSlot(int32_t) const override { return 0; }
};

class IcdActions : public MainWindowFixture {
public:
  TTempDir Work;
  std::string Project;
  // Not owned: the factory in StartSession hands the object over as a unique_ptr and keeps only
  // this pointer. It is null until that factory has run.
  TRecordingIcd *Debugger = nullptr;
  std::vector<std::string> Calls;

  // Definitions, settings and sources are written before StartSession creates the main window. The
  // device list here covers the tests' starting devices; a test that switches to another device
  // must copy its files itself.
  void SetUp() override {
    std::filesystem::create_directories(Data.Path() + "/Defs");
    for (const char *file : {"P16F877A.qdx", "P16F73.qdx", "P18F452.qdx", "PIC-16F.DEF", "PIC-18F.DEF", "PIC-18FJ.DEF"})
      std::filesystem::copy_file(std::string(KOLVA_DATA_DIR) + "/Defs/" + file, Data.File(std::string("Defs/") + file),
                                 std::filesystem::copy_options::overwrite_existing);
    // The link runs on the simulated debugger.
    WriteConfig("settings.ini", "[ICD]\r\nSimulate=1\r\n");
    Work.Write("main.zeul", "program main;\r\nbegin\r\n  nop;\r\nend.\r\n");
    Work.Write("main.dbg", "QOB");
  }
  // The window with an ICD session of a recording debugger on `device`.
  void StartSession(const std::string &device = "P16F877A") {
    // The project names its main unit by bare file name, so main.zuv has to be written to the same
    // folder as main.zeul.
    Project = Work.Write("main.zuv", "[DeviceName]\r\nValue=" + device +
                                         "\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n"
                                         "[BuildSimDebug]\r\nBuild=1\r\nSimDebug=1\r\n");
    Create();
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    Main->OpenFile(Project);
    Main->OpenFile(Work.File("main.zeul"));
    ASSERT_NE(Main->Pages().ActiveEditor(), nullptr);
    // Installed before the debugger is selected and started, so that the session gets the
    // recorder. The raw pointer is taken before the return gives up ownership.
    Front().CreateIcdDebugger = [this](TMcuInfo *mcu, bool) -> std::unique_ptr<TAbstractDebuger> {
      auto d = std::make_unique<TRecordingIcd>(mcu, Calls);
      Debugger = d.get();
      // Called from Record, and reads the link and the windows as they stand at that instant.
      d->Look = [this] {
        TSeen s;
        s.Range = Icd().Dbg().ReadRange;
        s.TargetRunning = Main->TargetRunning;
        s.Status = Code().Status->currentMessage() + "|" + Eeprom().Status->currentMessage();
        s.Progress = Icd().Dbg().OnProgress;
        return s;
      };
      return d;
    };
    Front().SelectDebugger(1, false);
    // The hex file has just been written and its own date is stored as the programmed time, so
    // name and time agree with the file on disk when the debugger starts.
    Main->LastProgrammedFile = Work.Write("main.hex", ":00000001FF\r\n");
    Main->LastProgrammedTime = FileAge(Main->LastProgrammedFile);
    Front().DoStartDebugger();
    ASSERT_TRUE(Main->SessionActive) << (Presenter.Shown.empty() ? "" : Presenter.Shown.back().Text);
    // The target halts at its entry.
    Main->TargetRunning = false;
    // The flag was set directly, so the actions must be refreshed before a test triggers one.
    Main->StateChanged();
  }
  TDebuggerFront &Front() { return *DebuggerFrontOf(*Main); }
  TIcdActions &Icd() { return *IcdActionsOf(*Main); }
  TfrmWatchCode &Code() { return *static_cast<TfrmWatchCode *>(StartupWindow("frmWatchCode")); }
  TfrmEEPROM &Eeprom() { return *static_cast<TfrmEEPROM *>(StartupWindow("frmEEPROM")); }
  TfrmWatchRAMPIC &Ram() { return *static_cast<TfrmWatchRAMPIC *>(StartupWindow("frmWatchRAMPIC")); }
  // Refreshes first, because tests flip flags such as FetchBusy and TargetRunning directly and the
  // action would otherwise still show its earlier state.
  bool Enabled(const char *name) {
    Main->StateChanged();
    return Main->Actions().Action(name)->isEnabled();
  }
};

}  // namespace

TEST_F(IcdActions, ReadCodeReadsTheAddressScopeOrTheWholeMemory) {
  StartSession();
  const int32_t rom = Code().Model->Copy.RomSize();
  ASSERT_GT(rom, 0);
  struct TCase {
    const char *From, *To;
    int32_t First, Last;
  };
  // Both bounds must be valid hexadecimal, or the whole memory is read. "000100" and "0001FF" give
  // 0x100 to 0x1FF, but an empty first bound with "0001FF" gives 0 to the ROM size, not 0 to
  // 0x1FF. "00010G" fails on its last character.
  const TCase cases[] = {
      {"000100", "0001FF", 0x100, 0x1FF},
      {"", "0001FF", 0, rom},
      {"00010G", "0001FF", 0, rom},
      {"000100", "xyz", 0, rom},
  };
  for (const TCase &c : cases) {
    Code().AddressFrom->setText(c.From);
    Code().AddressTo->setText(c.To);
    ASSERT_TRUE(Enabled("actReadCode"));
    Main->Actions().Trigger("actReadCode");
    const TSeen seen = Debugger->Seen["ReadCode"];
    // Even a read of the whole memory is passed as explicit bounds; the whole-range flag is left
    // to Read RAM.
    EXPECT_FALSE(seen.Range.WholeRange);
    EXPECT_EQ(seen.Range.First, c.First) << c.From << ".." << c.To;
    EXPECT_EQ(seen.Range.Last, c.Last) << c.From << ".." << c.To;
    // The target counts as running for the length of the transfer, the same state that keeps the
    // EEPROM read from starting in a later test.
    EXPECT_TRUE(seen.TargetRunning);
    EXPECT_TRUE(seen.Status.startsWith("STATUS: READING CODE|")) << seen.Status.toStdString();
    EXPECT_TRUE(bool(seen.Progress)) << "the code window's bar follows the read";
    EXPECT_EQ(Code().Status->currentMessage(), "STATUS: Idle");
    EXPECT_FALSE(Main->TargetRunning);
    // The progress callback is taken off the link after each read, so it can't drive the code
    // window's bar during some other transfer.
    EXPECT_FALSE(bool(Icd().Dbg().OnProgress));
  }
  // A fetch still waiting keeps Read Code off.
  Icd().Dbg().FetchBusy = true;
  // Only Read Code depends on the pending fetch; Read RAM stays available.
  EXPECT_FALSE(Enabled("actReadCode"));
  EXPECT_TRUE(Enabled("actReadRam"));
  Icd().Dbg().FetchBusy = false;
  EXPECT_TRUE(Enabled("actReadCode"));
}

TEST_F(IcdActions, ReadRamReadsTheWholeMemoryWithTheRamWindowsBar) {
  StartSession();
  // Stands for a narrow range left by an earlier code read. Both flags start false, so the true
  // values seen below must have been set by Read RAM itself.
  Icd().Dbg().ReadRange = {false, false, 0x100, 0x1FF};
  Main->Actions().Trigger("actReadRam");
  const TSeen seen = Debugger->Seen["ReadRam"];
  EXPECT_TRUE(seen.Range.WholeRange);
  EXPECT_TRUE(seen.Range.IncludeSfr);
  EXPECT_TRUE(seen.TargetRunning);
  ASSERT_TRUE(bool(seen.Progress));
  // The saved copy of the callback is called after the transfer has ended; 40 must arrive
  // unchanged at the RAM window's bar.
  seen.Progress(40);
  EXPECT_EQ(Ram().Progress->value(), 40);
  EXPECT_FALSE(Main->TargetRunning);
}

TEST_F(IcdActions, EepromStatusTextsOnlyDuringATransfer) {
  StartSession();
  // The text before any transfer is spelled "Status:", while the one set after a transfer is
  // "STATUS:". The comparison is case-sensitive, so the two are not interchangeable.
  EXPECT_EQ(Eeprom().Status->currentMessage(), "Status: Idle");
  Main->Actions().Trigger("actReadEEPROM");
  EXPECT_TRUE(Debugger->Seen["ReadEeprom"].Status.endsWith("|STATUS: READING EEPROM"));
  EXPECT_EQ(Eeprom().Status->currentMessage(), "STATUS: Idle");
  Main->Actions().Trigger("actWriteEEPROM");
  EXPECT_TRUE(Debugger->Seen["WriteEeprom"].Status.endsWith("|STATUS: WRITING EEPROM"));
  EXPECT_TRUE(Debugger->Seen["WriteEeprom"].TargetRunning);
  EXPECT_EQ(Eeprom().Status->currentMessage(), "STATUS: Idle");
  EXPECT_TRUE(Eeprom().Status->styleSheet().isEmpty());
  // While the target runs nothing is transferred.
  Main->TargetRunning = true;
  EXPECT_FALSE(Enabled("actReadEEPROM"));
  // Called directly, past the disabled action, to show that the method itself refuses. The count
  // stays at 1, from the read triggered above.
  Icd().ReadEeprom();
  EXPECT_EQ(std::count(Calls.begin(), Calls.end(), "ReadEeprom"), 1);
}

// The EEPROM window's own tool bar carries the main window's Read EEprom
// and Write EEPROM.
TEST_F(IcdActions, TheEepromWindowHasItsToolBar) {
  StartSession();
  auto *bar = Eeprom().findChild<QToolBar *>(QStringLiteral("ActionToolBarEEprom"));
  ASSERT_NE(bar, nullptr);
  QAction *read = Main->Actions().Action("actReadEEPROM"), *write = Main->Actions().Action("actWriteEEPROM");
  // The bar holds the very same QAction objects in this order, so enabled state and triggering are
  // shared with the main window.
  EXPECT_EQ(bar->actions(), (QList<QAction *>{read, write}));
  // A child widget counts as visible only while its parents are, so the window is opened before
  // the bar is checked.
  Main->Actions().Trigger("actViewICDEEPROM");
  ASSERT_TRUE(Main->ToolWindow("frmEEPROM")->isVisible());
  EXPECT_TRUE(bar->isVisible());
  Main->StateChanged();
  auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(write));
  ASSERT_NE(button, nullptr);
  // A disabled button ignores click(), hence the refresh above.
  button->click();
  EXPECT_EQ(Calls.back(), "WriteEeprom");
}

TEST_F(IcdActions, WindowsAndAdvancedBreakpointsFollowTheDebugger) {
  StartSession();
  // A PIC16 in-circuit debugger: the windows, no advanced breakpoints.
  EXPECT_TRUE(Enabled("actViewCode"));
  EXPECT_TRUE(Enabled("actViewICDEEPROM"));
  EXPECT_FALSE(Enabled("actAdvBreakPoints"));
  EXPECT_TRUE(Main->Actions().Action("actFlushRam")->isVisible());
  Main->Actions().Trigger("actViewCode");
  EXPECT_TRUE(Main->ToolWindow("frmWatchCode")->isVisible());
  EXPECT_TRUE(Main->Actions().Action("actViewCode")->isChecked());
  Main->Actions().Trigger("actFlushRam");
  EXPECT_EQ(Calls.back(), "FlushRam");
  // The PIC16 debugger's windows stay after its session.
  Front().IcdSessionEnded();
  // Ending the session turns off the transfers but not the views.
  EXPECT_TRUE(Enabled("actViewCode"));
  EXPECT_FALSE(Enabled("actReadRam"));
}

TEST_F(IcdActions, NoEepromWindowForADeviceWithoutEeprom) {
  StartSession("P16F73");
  EXPECT_TRUE(Enabled("actViewCode"));
  EXPECT_FALSE(Enabled("actViewICDEEPROM"));
}

TEST_F(IcdActions, Pic18AdvancedBreakpointsListTheirLines) {
  StartSession("P18F452");
  EXPECT_TRUE(Enabled("actAdvBreakPoints"));
  EXPECT_TRUE(Enabled("actViewCode"));
  // The numbers leave a gap on purpose of the check below: row 1 carries "advanced breakpoint 3",
  // so captions are taken from the text and not from the row index.
  Debugger->AdvancedLines = {"advanced breakpoint 1", "advanced breakpoint 3"};
  Main->Actions().Trigger("actAdvBreakPoints");
  EXPECT_EQ(Calls.back(), "ShowAdvancedBreakpoints");
  const TBreakpointList &list = static_cast<TfrmViewBreakPoints *>(StartupWindow("frmViewBreakPoints"))->List;
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(1).Caption, "advanced breakpoint 3");
  // Closing the project hides the page.
  Main->Actions().Trigger("actCloseProject");
  EXPECT_EQ(Calls.back(), "HideAdvancedBreakpoints");
  EXPECT_FALSE(Enabled("actAdvBreakPoints"));
}

// A device change on the setup panel: the breakpoint window keeps the line
// breakpoints and loses the advanced-breakpoint rows, and the in-circuit
// debugger hides its advanced-breakpoint page (the old device's).
TEST_F(IcdActions, ADeviceChangeDropsTheAdvancedBreakpoints) {
  // Two devices in the setup panel's list.
  for (const char *unit : {"P18F452.zeul", "P18F4520.zeul", "P18F4520.qdx"})
    std::filesystem::copy_file(std::string(KOLVA_DATA_DIR) + "/Defs/" + unit, Data.File(std::string("Defs/") + unit),
                               std::filesystem::copy_options::overwrite_existing);
  StartSession("P18F452");
  Debugger->AdvancedLines = {"advanced breakpoint 1"};
  auto &breakpoints = *static_cast<TfrmViewBreakPoints *>(StartupWindow("frmViewBreakPoints"));
  breakpoints.AddBreakpoint(3, "main.zeul", 3);
  Main->Actions().Trigger("actAdvBreakPoints");
  // One line breakpoint plus one advanced row, in the list and in the tree alike.
  ASSERT_EQ(breakpoints.List.Count(), 2);
  ASSERT_EQ(breakpoints.View->topLevelItemCount(), 2);
  // The device list is open to the user once the session has ended.
  Front().IcdSessionEnded();
  // Drops everything recorded up to the end of the session, so the exact comparison at the end
  // covers the device change alone.
  Calls.clear();
  auto &setup = *static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"));
  ASSERT_TRUE(setup.cbDeviceName->isEnabled());
  ASSERT_TRUE(setup.SelectDevice("P18F4520"));
  // Selecting the entry is followed by the combo box's close-up handler, called by hand here; the
  // project's device is checked only after it.
  setup.cbDeviceNameCloseUp();
  ASSERT_EQ(Main->Project->Device, "P18F4520");
  ASSERT_EQ(breakpoints.List.Count(), 1);
  EXPECT_EQ(breakpoints.List.Items(0).Caption, "main.zeul");
  EXPECT_EQ(breakpoints.View->topLevelItemCount(), 1);
  // Exactly one hide and no other recorded call. It also shows that the debugger still receives
  // calls after its session has ended.
  EXPECT_EQ(Calls, std::vector<std::string>{"HideAdvancedBreakpoints"});
}
