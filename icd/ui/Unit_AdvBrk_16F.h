// TForm_AdvBrk_16F, the small tool window "ICD 16F Breakpoint Page": the
// program-memory breakpoint that the PIC16 engine loads into the target's
// break register while advanced breakpoints are on. The dispatcher creates
// it at start-up and shows it sized for the device's hardware breakpoints;
// the page shows the engine's record when it is first shown after a close,
// Apply writes the record, and the engine collects the page before every
// run whether it is visible or not. Its state and rules are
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

  TAdvPage16FState State;
  QGroupBox *GroupBox_Brk1 = nullptr, *GroupBox_BrkProgMem1 = nullptr;
  QCheckBox *CheckBox_BrkProgMem1 = nullptr;
  QLabel *Label_BrkProgMem1 = nullptr;
  QLineEdit *Edit_BrkProgMem1 = nullptr;
  QPushButton *JvXPButton_Apply = nullptr;

  int32_t BreakpointCount() const override { return State.BreakpointCount; }
  void SetBreakpointCount(int32_t Count) override { State.BreakpointCount = Count; }
  int32_t FormWidthForBreakpoints() const override { return AdvPageWidth(State.BreakpointCount); }
  void ApplyLayout(const TAdvPageLayout &Layout) override;
  void CollectSettings(TAdvBreakSettings16F &Settings) override { ::CollectSettings(State, Settings); }
  void ListEnabledBreakpoints(const TAdvBreakSettings16F &, TStringList &) override {}
  void Show() override;
  void Hide() override { hide(); }

  // Shows State in the widgets.
  void Refresh();
  bool PageActive() const { return FPageActive; }

protected:
  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;

private:
  TAdvBreakSettings16F &FSettings;
  bool FPageActive = false;
};
