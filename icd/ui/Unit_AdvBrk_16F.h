// TForm_AdvBrk_16F, the small tool window "ICD 16F Breakpoint Page": the
// program-memory breakpoint that the PIC16 engine loads into the target's
// break register while advanced breakpoints are on. The dispatcher creates
// it at start-up and shows it sized for the device's hardware breakpoints;
// the page shows the engine's record when it is first shown after a close,
// Apply makes the controls the accepted settings and writes the record, and
// the engine collects the accepted settings before every run whether the
// page is visible or not; a change not applied is dropped when the page
// closes (its close button or Esc). Its state and rules are
// TAdvPage16FState (icd/unAdvBreakPage16F.h).
#pragma once
#include <QWidget>

#include "icd/unAdvBreakPage16F.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TForm_AdvBrk_16F : public QWidget, public IAdvBreakPage<1> {
  Q_OBJECT
public:
  // Settings: the PIC16 engine's record (not owned).
  explicit TForm_AdvBrk_16F(TAdvBreakSettings16F &Settings, QWidget *Parent = nullptr);

  // The controls as they stand, and as last applied (the controls at
  // creation until then, or the record the page showed when it opened).
  TAdvPage16FState State;
  TAdvPage16FState Accepted;
  QGroupBox *GroupBox_Brk1 = nullptr, *GroupBox_BrkProgMem1 = nullptr;
  QCheckBox *CheckBox_BrkProgMem1 = nullptr;
  QLabel *Label_BrkProgMem1 = nullptr;
  QLineEdit *Edit_BrkProgMem1 = nullptr;
  QPushButton *JvXPButton_Apply = nullptr;

  int32_t BreakpointCount() const override { return State.BreakpointCount; }
  void SetBreakpointCount(int32_t Count) override { State.BreakpointCount = Accepted.BreakpointCount = Count; }
  int32_t FormWidthForBreakpoints() const override { return AdvPageWidth(State.BreakpointCount); }
  void ApplyLayout(const TAdvPageLayout &Layout) override;
  // The settings last applied (the engine's view before a run).
  void CollectSettings(TAdvBreakSettings16F &Settings) override { ::CollectSettings(Accepted, Settings); }
  void ListEnabledBreakpoints(const TAdvBreakSettings16F &, TStringList &) override {}
  void Show() override;
  void Hide() override { hide(); }

  // Shows State in the widgets.
  void Refresh();
  bool PageActive() const { return FPageActive; }

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  // Esc closes the page.
  void keyPressEvent(QKeyEvent *Event) override;

private:
  TAdvBreakSettings16F &FSettings;
  bool FPageActive = false;
};
