/*
 * Adds to the common breakpoint page what its three-breakpoint PIC18F variant needs: a title
 * chosen by the breakpoint count and a check box for the stack event.
 */
#include "Unit_AdvBrk_18F.h"

#include <QCheckBox>

// ------------------------------------------------------------------ PIC18F

TForm_AdvBrk_18F::TForm_AdvBrk_18F(TAdvBreakSettings18F &Settings, QWidget *Parent)
    : TAdvBreakPageWindow(TAdvPageKind::Pic18F, 3, Parent), FSettings(Settings) {
  setObjectName("Form_AdvBrk_18F");
  setWindowTitle(State.BreakpointCount > 2 ? "Enhanced Breakpoints Page" : "Advanced Breakpoints Page");
  Build();
}

int TForm_AdvBrk_18F::BuildPageControls(int Top) {
  StackEvent = NewCheckBox(this, "CheckBox_EventSTACK", "Break on Stack Over/Underflow", 10, Top + 6, 260);
  connect(StackEvent, &QCheckBox::clicked, this, [this](bool on) { State.StackEvent.Checked = on; });
  return 30;
}

void TForm_AdvBrk_18F::Show() {
  show();
  raise();
}

// Listeners are told on Cancel too, and before the page closes.
void TForm_AdvBrk_18F::CancelClicked() {
  SettingsChanged();
  close();
}

