// TForm_AdvBrk_18FJ, the "Advanced Breakpoints" page of the PIC18FJ
// engine: five hardware breakpoints, the event breakpoints and the
// stopwatch options (the stopwatch runs from breakpoint 2 to 3).
#pragma once
#include "AdvBreakPageWindow.h"

class TForm_AdvBrk_18FJ : public TAdvBreakPageWindow, public IAdvBreakPage<5> {
  Q_OBJECT
public:
  // Settings: the PIC18FJ engine's record (not owned).
  explicit TForm_AdvBrk_18FJ(TAdvBreakSettings18FJ &Settings, QWidget *Parent = nullptr);

  QCheckBox *WdtEvent = nullptr, *SleepEvent = nullptr, *Stopwatch = nullptr, *HaltStart = nullptr,
            *HaltStop = nullptr, *ResetStopwatch = nullptr;
  QLineEdit *StopwatchEdit = nullptr;

  int32_t BreakpointCount() const override { return State.BreakpointCount; }
  void SetBreakpointCount(int32_t Count) override { SetCount(Count); }
  int32_t FormWidthForBreakpoints() const override { return AdvPageWidth(State.BreakpointCount); }
  void ApplyLayout(const TAdvPageLayout &Layout) override { PlaceButtons(Layout); }
  // The settings the user accepted (the engine's view before a run).
  void CollectSettings(TAdvBreakSettings18FJ &Settings) override { ::CollectSettings(Accepted, Settings); }
  void ListEnabledBreakpoints(const TAdvBreakSettings18FJ &Settings, TStringList &List) override {
    ::ListEnabledBreakpoints(Accepted, Settings, List);
  }
  void Show() override;
  void Hide() override { hide(); }
  bool StopwatchEnabled() const override { return Accepted.Stopwatch.Enabled; }
  void ShowStopwatchCount(int32_t Count) override;

protected:
  int BuildPageControls(int Top) override;
  void RefreshPageControls() override;
  void ShowRecord() override { ShowSettings(State, FSettings); }
  void CollectRecord() override { CollectSettings(FSettings); }
  void CancelClicked() override { close(); }
  void closeEvent(QCloseEvent *Event) override;

private:
  TAdvBreakSettings18FJ &FSettings;
};
