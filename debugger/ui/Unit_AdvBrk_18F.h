// TForm_AdvBrk_18F, the "Enhanced Breakpoints Page" of the PIC18F engine:
// three hardware breakpoints (the device's count of them shown) and the
// stack event.
#pragma once
#include "AdvBreakPageWindow.h"

class TForm_AdvBrk_18F : public TAdvBreakPageWindow, public IAdvBreakPage<3> {
  Q_OBJECT
public:
  // Settings: the PIC18F engine's record (not owned).
  explicit TForm_AdvBrk_18F(TAdvBreakSettings18F &Settings, QWidget *Parent = nullptr);

  int32_t BreakpointCount() const override { return State.BreakpointCount; }
  void SetBreakpointCount(int32_t Count) override { SetCount(Count); }
  int32_t FormWidthForBreakpoints() const override { return AdvPageWidth(State.BreakpointCount); }
  void ApplyLayout(const TAdvPageLayout &Layout) override { PlaceButtons(Layout); }
  // The settings the user accepted (the engine's view before a run).
  void CollectSettings(TAdvBreakSettings18F &Settings) override { ::CollectSettings(Accepted, Settings); }
  void ListEnabledBreakpoints(const TAdvBreakSettings18F &Settings, TStringList &List) override {
    ::ListEnabledBreakpoints(Accepted, Settings, List);
  }
  void Show() override;
  void Hide() override { hide(); }

protected:
  int BuildPageControls(int Top) override;
  void ShowRecord() override { ShowSettings(State, FSettings); }
  void CollectRecord() override { CollectSettings(FSettings); }
  void CancelClicked() override;

private:
  TAdvBreakSettings18F &FSettings;
};
