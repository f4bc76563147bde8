/*
 * Builds the five-breakpoint variant of the common page, with event boxes and stopwatch options
 * below the shared part. Each box writes its tick into the page's State record, and
 * RefreshPageControls carries State back to the widgets, so State and not the widget is the source
 * of what is shown. The target's stopwatch count enters from outside through ShowStopwatchCount.
 */
#include "Unit_AdvBrk_18FJ.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLineEdit>

#include "platform/NumberText.h"

// ----------------------------------------------------------------- PIC18FJ

TForm_AdvBrk_18FJ::TForm_AdvBrk_18FJ(TAdvBreakSettings18FJ &Settings, QWidget *Parent)
    : TAdvBreakPageWindow(TAdvPageKind::Pic18FJ, 5, Parent), FSettings(Settings) {
  setObjectName("Form_AdvBrk_18FJ");
  setWindowTitle("Advanced Breakpoints");
  Build();
}

int TForm_AdvBrk_18FJ::BuildPageControls(int Top) {
  auto *features = NewGroup(this, "GroupBox_Emulator", "Emulator Features", 5, Top + 2, 598, 150);
  auto *events = NewGroup(features, "GroupBox_Events", "Event Breakpoints", 8, 22, 270, 118);
  StackEvent = NewCheckBox(events, "CheckBox_EventSTACK", "Break on Stack Over/Underflow", 10, 26, 250,
                           "Break on stack overflow or underflow. (Future feature)");
  WdtEvent = NewCheckBox(events, "CheckBox_EventWDT", "Break on Watchdog Timer", 10, 52, 250,
                         "Break on a WDT time-out. (Future feature)");
  SleepEvent = NewCheckBox(events, "CheckBox_EventSLEEP", "Break on SLEEP", 10, 78, 250,
                           "Break on a Sleep instruction.\nThe Sleep instruction will NOT be executed.\n"
                           "Running or stepping from this point will execute the instruction after Sleep.");
  Stopwatch = NewCheckBox(features, "CheckBox_Stopwatch", "Enable Stopwatch", 296, 22, 290,
                          "Check to coordinate breakpoints with Stopwatch operation.");
  auto *watch = NewGroup(features, "GroupBox_Stopwatch", "", 288, 42, 302, 98);
  HaltStart = NewCheckBox(watch, "CheckBox_HaltSTART", "Halt on Start Condition (Breakpoint 2)", 8, 6, 288,
                          "If checked, halt program (Breakpoint 2 enabled) and program/Stopwatch go on Run.\n"
                          "If unchecked, program continues to run (Breakpoint 2 disabled) and Stopwatch is started.");
  HaltStop = NewCheckBox(watch, "CheckBox_HaltSTOP", "Halt on Stop Condition (Breakpoint 3)", 8, 28, 288,
                         "If checked, halt program (Breakpoint 3 enabled) and Stopwatch.\n"
                         "If unchecked, program continues to run (Breakpoint 3 disabled), but Stopwatch halted.");
  ResetStopwatch = NewCheckBox(watch, "CheckBox_ResetStopwatch", "Reset Stopwatch on Run", 8, 50, 200,
                               "Any time you run the program, reset the stopwatch to zero.");
  StopwatchEdit = Place(new QLineEdit("0", watch), 8, 72, 150, 22);
  StopwatchEdit->setObjectName("edStopWatch");
  // The count comes from ShowStopwatchCount, not from the user.
  StopwatchEdit->setReadOnly(true);
  StopwatchEdit->setAlignment(Qt::AlignRight);

  // Wires one box to its control in State. The captured reference points into a member of this
  // page, so it stays valid as long as the connection.
  auto box = [this](QCheckBox *b, TAdvControl &c, bool stopwatch) {
    // The clicked signal comes from the user's action and not from setChecked, so a refresh that
    // sets the box does not lead back here.
    connect(b, &QCheckBox::clicked, this, [this, b, &c, stopwatch] {
      c.Checked = b->isChecked();
      // The stopwatch box also affects other controls, so its rule runs after the new tick is
      // stored and before Refresh shows the result.
      if (stopwatch) StopwatchClicked(State);
      Refresh();
    });
  };
  box(StackEvent, State.StackEvent, false);
  box(WdtEvent, State.WdtEvent, false);
  box(SleepEvent, State.SleepEvent, false);
  box(Stopwatch, State.Stopwatch, true);
  box(HaltStart, State.HaltStart, false);
  box(HaltStop, State.HaltStop, false);
  box(ResetStopwatch, State.ResetStopwatch, false);
  // The height used: the group starts 2 below Top and is 150 high, so it ends at Top + 152, and 2
  // more are left free under it.
  return 154;
}

void TForm_AdvBrk_18FJ::RefreshPageControls() {
  ShowControl(WdtEvent, State.WdtEvent);
  ShowControl(SleepEvent, State.SleepEvent);
  ShowControl(Stopwatch, State.Stopwatch);
  ShowControl(HaltStart, State.HaltStart);
  ShowControl(HaltStop, State.HaltStop);
  ShowControl(ResetStopwatch, State.ResetStopwatch);
  ShowControl(StopwatchEdit, State.StopwatchEdit);
}

void TForm_AdvBrk_18FJ::Show() {
  // Showing a page that is already visible does not bring it forward, hence the raise.
  show();
  raise();
}

void TForm_AdvBrk_18FJ::ShowStopwatchCount(int32_t Count) {
  // The target's count is no setting: it stands whatever the user accepts.
  State.StopwatchEdit.Text = Accepted.StopwatchEdit.Text = IntToText(Count);
  Refresh();
}

// Closing the page (also through Cancel) refreshes the breakpoint list.
void TForm_AdvBrk_18FJ::closeEvent(QCloseEvent *Event) {
  // The base class handles the close first, so listeners called by SettingsChanged run after it.
  TAdvBreakPageWindow::closeEvent(Event);
  SettingsChanged();
}
