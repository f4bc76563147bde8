// A user debugs on the chip through the in-circuit debugger, with
// kolvaIDE --simulate: an ICD build programmed by TERVANTO's simulated
// programmer, the session halted at the program's entry, a breakpoint, a
// watch, a step, the target's RAM, code and EEPROM read and written, a
// link that drops in the middle of the session; on a PIC18 device a halt
// on an advanced file-register write breakpoint; and a program of two
// units whose record type one unit declares for the other.
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "JourneyHarness.h"
#include "ShapesProgram.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/Unit_AdvBrk_18F.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unAbstractDebuger.h"
#include "editor/ui/CodeEditor.h"
#include "icd/sim/unSimIcdDevice.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/IcdActions.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/ProjectSetup.h"
#include "platform/PathUtils.h"

namespace fs = std::filesystem;

namespace {

// The main window active again (after another program's window or a
// message box), the page's editor with the focus.
void BackToTheWindow(TfrmMain &main, TfrmCodeEditor &page) {
  main.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  page.SynEdit1->setFocus();
}

// The action from its menu, as a click there runs it.
void FromTheMenu(TfrmMain &main, const char *action) {
  main.StateChanged();
  ASSERT_TRUE(main.Actions().Action(action)->isEnabled()) << action;
  main.Actions().Trigger(action);
}

// Build + Program (Ctrl+F11) and the chip TERVANTO writes; then TERVANTO
// verifies the chip unattended, which also closes its window (a newer
// TERVANTO takes over), and the user is back in kolvaIDE.
void BuildAndProgram(TfrmMain &main, TfrmCodeEditor &page, const std::string &chip, const std::string &device) {
  fs::remove(chip);
  page.SynEdit1->setFocus();
  PressKey(Qt::Key_F11, Qt::ControlModifier);
  ASSERT_TRUE(HasMessageRow("S-100")) << "the build failed";
  ASSERT_TRUE(TJourney::WaitFor([&] { return fs::exists(chip); }, 180000)) << "TERVANTO wrote no chip";
  QProcess verify;
  verify.start(QStringLiteral(KOLVA_TERVANTO),
               {"--batch", "-v", "-f", QString::fromStdString(ChangeFileExt(main.Project->ProjectFile, ".hex")), "-p",
                QString::fromStdString(device)});
  ASSERT_TRUE(TJourney::WaitFor([&] { return verify.state() == QProcess::NotRunning; }, 120000));
  const std::string out = verify.readAllStandardOutput().toStdString();
  EXPECT_EQ(verify.exitCode(), 0) << out;
  EXPECT_NE(out.find("Verification SUCCESS!"), std::string::npos) << out;
  BackToTheWindow(main, page);
}

// F9 and the halt at the program's entry (the execution line appears).
void StartAndHaltAtTheEntry(TfrmMain &main, TfrmCodeEditor &page) {
  page.SynEdit1->setFocus();
  PressKey(Qt::Key_F9);
  ASSERT_TRUE(main.SessionActive) << "the in-circuit debugger did not start";
  ASSERT_TRUE(TJourney::WaitFor([&] { return page.ExecutionLine > 0; }, 30000)) << "no halt at the entry";
}

bool HaltedOn(TfrmMain &main, TfrmCodeEditor &page, int line) {
  return TJourney::WaitFor([&] { return !main.TargetRunning && page.ExecutionLine == line; }, 30000);
}

void ClickButton(QAbstractButton *button) {
  ASSERT_NE(button, nullptr);
  ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
  QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace

TEST(IdeJourneyIcdDebug, ProgramBreakpointStepReadsWritesAndADroppedLink) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const std::string chips = journey.Dir.Path() + "/chips";
  journey.UseSimulatedTervanto(chips);
  const int status = journey.Run({"--simulate", project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    ASSERT_EQ(page.ShortName, "first.zeul");

    // An ICD build, from the project setup panel; Build + Program.
    TfrmProjectSetup &setup = WindowNamed<TfrmProjectSetup>("frmProjectSetup");
    QList<QRadioButton *> types = setup.rgBuildType->findChildren<QRadioButton *>();
    ASSERT_EQ(types.size(), 2);
    ClickButton(types[1]);
    BuildAndProgram(main, page, chips + "/PIC16F877A.hex", "PIC16F877A");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(main.Actions().Action("actICDDebuggerSelect")->isChecked());

    // "kolvaICD debugger", F9: the session halts at the entry.
    main.Actions().Trigger("actICDDebuggerSelect");
    StartAndHaltAtTheEntry(main, page);
    if (HasFatalFailure()) return;
    EXPECT_LE(page.ExecutionLine, LineContaining(page, "TRISB := 0;"));

    // A breakpoint on the line, F6: the target halts there.
    const int line = LineContaining(page, "pattern := pattern shr 1;");
    ASSERT_GT(line, 0);
    page.SetCaret(line, 1);
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F5);
    PressKey(Qt::Key_F6);
    ASSERT_TRUE(HaltedOn(main, page, line));

    // The watch: 165; F8: 82 in red.
    page.SetCaret(line, 5);
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F5, Qt::ControlModifier);
    TfrmWatchValues &watch = WindowNamed<TfrmWatchValues>("frmWatchValues");
    ASSERT_EQ(watch.Model->Roots.size(), 1u);
    const QModelIndex value = watch.Model->index(0, 1);
    EXPECT_EQ(watch.Model->data(value, Qt::DisplayRole).toString(), "165");
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F8);
    ASSERT_TRUE(HaltedOn(main, page, line + 1));
    EXPECT_EQ(watch.Model->data(value, Qt::DisplayRole).toString(), "82");
    EXPECT_EQ(watch.Model->data(value, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    const int32_t address = watch.Model->Roots[0]->Watch->Address;

    // Read RAM from the RAM window's button.
    main.Actions().Trigger("actViewRAM");
    TfrmWatchRAMPIC &ram = WindowNamed<TfrmWatchRAMPIC>("frmWatchRAMPIC");
    main.Debugger->Registers[size_t(address)] = 0;
    ClickButton(ram.ReadRamButton);
    EXPECT_EQ(ram.Model->data(ram.Model->index(address / 16, address % 16), Qt::DisplayRole).toString(), "52");

    // Read Code of a range from the code window.
    main.Actions().Trigger("actViewCode");
    TfrmWatchCode &code = WindowNamed<TfrmWatchCode>("frmWatchCode");
    ASSERT_TRUE(code.isVisible());
    code.AddressFrom->setText("000000");
    code.AddressTo->setText("00007F");
    ClickButton(code.ReadCodeButton);
    EXPECT_EQ(code.CodeWord(0) & 0x3800, 0x2800) << "the reset vector's GOTO";
    EXPECT_EQ(code.Status->currentMessage(), "STATUS: Idle");

    // Write EEPROM, then Read EEPROM brings the byte back.
    main.Actions().Trigger("actViewICDEEPROM");
    TfrmEEPROM &eeprom = WindowNamed<TfrmEEPROM>("frmEEPROM");
    ASSERT_TRUE(eeprom.isVisible());
    ASSERT_TRUE(eeprom.Model->Copy.EditCell(0x10, "5A"));
    ClickButton(eeprom.WriteButton);
    eeprom.Model->Copy.SetEepromByte(0x10, 0);
    ClickButton(eeprom.ReadButton);
    EXPECT_EQ(eeprom.EepromByte(0x10), 0x5A);
    EXPECT_EQ(eeprom.Status->currentMessage(), "STATUS: Idle");
    TJourney::Screenshot(main, "icd-debug");

    // "Write RAM" of the watch window's tool bar sends nothing.
    TSimIcdDevice &sim = *IcdActionsOf(main)->Link().Simulator();
    const int transfers = sim.Transfers();
    main.Actions().Trigger("actFlushRam");
    EXPECT_EQ(sim.Transfers(), transfers);

    // The link drops: the next run fails with the link's error, Stop ends
    // the session and kolvaIDE goes on.
    sim.InjectFault({TIcdFaultKind::Drop, sim.Transfers() + 1});
    for (int i = 0; i < 6; ++i) journey.Answer("OK");
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F6);
    ASSERT_TRUE(TJourney::WaitFor([&] { return !journey.Answered.empty(); }, 30000)) << "no error shown";
    EXPECT_NE(journey.Answered[0].find("No such device"), std::string::npos) << journey.Answered[0];
    // The boxes took the keyboard's focus: Stop from the "Run" menu.
    FromTheMenu(main, "actStopDebugger");
    EXPECT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive; }, 30000));
    EXPECT_EQ(page.ExecutionLine, -1);
    journey.ForgetAnswers();
    main.StateChanged();
    EXPECT_TRUE(main.Actions().Action("actStartDebugger")->isEnabled());

    // Plugged in again, a new session starts.
    sim.ClearFaults();
    sim.Plug(0);
    const size_t boxes = journey.Answered.size();
    FromTheMenu(main, "actStartDebugger");
    ASSERT_TRUE(main.SessionActive) << "no new session";
    EXPECT_TRUE(TJourney::WaitFor([&] { return page.ExecutionLine > 0; }, 30000)) << "no halt at the entry";
    EXPECT_EQ(journey.Answered.size(), boxes);
    FromTheMenu(main, "actStopDebugger");
    EXPECT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive; }, 30000));
    // The project changed (its build type): not saved.
    journey.Answer("No");
  });
  EXPECT_EQ(status, 0);
}

TEST(IdeJourneyIcdDebug, Pic18HaltsOnAnAdvancedFileRegisterWriteBreak) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string project = journey.CopyExample("first", "first18");
  {
    std::string text = ReadFileBytes(project);
    text.replace(text.find("P16F877A"), 8, "P18F452");
    text.replace(text.find("Build=0"), 7, "Build=1");
    std::ofstream(project, std::ios::binary) << text;
  }
  const std::string chips = journey.Dir.Path() + "/chips";
  journey.UseSimulatedTervanto(chips);
  const int status = journey.Run({"--simulate", project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    BuildAndProgram(main, page, chips + "/PIC18F452.hex", "PIC18F452");
    if (HasFatalFailure()) return;
    main.Actions().Trigger("actICDDebuggerSelect");
    StartAndHaltAtTheEntry(main, page);
    if (HasFatalFailure()) return;

    // Advanced breakpoints on; on the page a write break on "pattern".
    TfrmWatchValues &watch = WindowNamed<TfrmWatchValues>("frmWatchValues");
    int32_t address = -1;
    for (int i = 0; i < main.Debugger->Variables.Count(); ++i)
      if (main.Debugger->Variables.Watch(i)->Name == "pattern") address = main.Debugger->Variables.Watch(i)->Address;
    ASSERT_GE(address, 0);
    main.StateChanged();
    ClickButton(watch.AdvancedBreakpoints);
    ASSERT_TRUE(watch.AdvancedBreakpoints->isChecked());
    EXPECT_FALSE(main.Actions().Action("actStepOver")->isEnabled()) << "steps are off with advanced breakpoints";
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
    TForm_AdvBrk_18F &advanced = *IcdActionsOf(main)->Page18F;
    ASSERT_TRUE(TJourney::WaitFor([&] { return advanced.isVisible(); }, 5000));
    ClickButton(advanced.findChild<QCheckBox *>("CheckBox_BrkFileReg1"));
    QLineEdit *edit = advanced.findChild<QLineEdit *>("Edit_BrkFileReg1");
    edit->selectAll();
    QTest::keyClicks(edit, QString::number(address, 16));
    ClickButton(advanced.findChild<QRadioButton *>("RadioButton_BrkFileRegWR1"));
    TJourney::Screenshot(advanced, "icd-advanced-page");
    ClickButton(advanced.OkButton);
    EXPECT_FALSE(advanced.isVisible());

    // F6: the target halts right after "pattern := $A5;" writes it.
    BackToTheWindow(main, page);
    PressKey(Qt::Key_F6);
    const int written = LineContaining(page, "pattern := $A5;");
    ASSERT_TRUE(main.DebuggerBusy()) << "the target does not run";
    ASSERT_TRUE(TJourney::WaitFor([&] { return !main.DebuggerBusy() && page.ExecutionLine > 0; }, 30000));
    EXPECT_GE(page.ExecutionLine, written);
    EXPECT_LE(page.ExecutionLine, written + 1);
    EXPECT_EQ(main.Debugger->Registers[size_t(address)], 0xA5);
    TJourney::Screenshot(main, "icd-advanced-break");
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive; }, 30000));
    // The project changed (its debugger): not saved.
    journey.Answer("No");
  });
  EXPECT_EQ(status, 0);
}

// A program of two units on the PIC16F877A through the in-circuit
// debugger: Step Over from a breakpoint on "cnt := Seven;" ends on the next
// line with the function's result stored, and the program's record, whose
// type the unit "shapes" declares, expands to its members.
TEST(IdeJourneyIcdDebug, ARecordOfAnotherUnitAndAStepOverAFunctionCall) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  journey.Dir.Write("work/shapes/shapes.zeul", ShapesUnit);
  journey.Dir.Write("work/shapes/main.zeul", MainUnit);
  const std::string project = journey.Dir.Write("work/shapes/main.zuv", ShapesProject("P16F877A", true));
  const std::string chips = journey.Dir.Path() + "/chips";
  journey.UseSimulatedTervanto(chips);
  const int status = journey.Run({"--simulate", project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().PageCount() == 2; }));
    main.Pages().ActivatePage(0);
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    ASSERT_EQ(page.ShortName, "main.zeul");
    BuildAndProgram(main, page, chips + "/PIC16F877A.hex", "PIC16F877A");
    if (HasFatalFailure()) return;
    main.Actions().Trigger("actICDDebuggerSelect");
    StartAndHaltAtTheEntry(main, page);
    if (HasFatalFailure()) return;

    page.SetCaret(SevenLine, 1);
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F5);
    PressKey(Qt::Key_F6);
    ASSERT_TRUE(HaltedOn(main, page, SevenLine));
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F8);
    ASSERT_TRUE(HaltedOn(main, page, AfterSeven)) << "Step Over ended on line " << page.ExecutionLine;

    TfrmWatchValues &watch = WindowNamed<TfrmWatchValues>("frmWatchValues");
    for (const char *name : {"cnt", "pt"}) {
      for (int i = 0; i < watch.Variables->count(); ++i)
        if (watch.Variables->itemText(i) == name) watch.Variables->setCurrentIndex(i);
      ClickButton(watch.AddButton);
    }
    ASSERT_EQ(watch.Model->Roots.size(), 2u);
    watch.Tree->expandAll();
    EXPECT_EQ(watch.Model->index(0, 1).data().toString(), "7");
    const QModelIndex pt = watch.Model->index(1, 0);
    ASSERT_EQ(watch.Model->rowCount(pt), 3);
    std::vector<std::string> members;
    for (int r = 0; r < 3; ++r)
      members.push_back(watch.Model->index(r, 0, pt).data().toString().toStdString() + "=" +
                        watch.Model->index(r, 1, pt).data().toString().toStdString());
    EXPECT_EQ(members, (std::vector<std::string>{"px=0x06", "py=0x03 84", "pr=0x81 0x10 0x00 0x00"}));
    TJourney::Screenshot(main, "icd-shapes-record-and-step");
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive; }, 30000));
    journey.Answer("No");
  });
  EXPECT_EQ(status, 0);
}
