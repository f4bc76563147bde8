// What the advanced-breakpoint pages of the in-circuit debugger share
// (TForm_AdvBrk_18F, TForm_AdvBrk_18FJ): stay-on-top tool windows of a
// fixed size that the ICD dispatcher creates at start-up and shows, sizes
// and reads through IAdvBreakPage; their state and rules are TAdvPageState
// (debugger/unAdvBreakPages.h), the windows only show it.
//
// Each breakpoint group n is made by one function with the controls named
// "GroupBox_Brk" + n, "CheckBox_BrkProgMem" + n, ... The page shows its
// engine's record when it is first shown after a close; OK and Apply make
// the controls the accepted settings, collect them into that record and ask
// for the breakpoint list's refresh (OnSettingsChanged). The engine
// collects the accepted settings before every run while advanced
// breakpoints are on, never controls the user has not accepted: Cancel,
// Escape and the close button leave the page as it was accepted. While a
// page is open its tool tips stay 10 s.
#pragma once
#include <QWidget>

#include <array>
#include <functional>

#include "debugger/unAdvBreakPages.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TAdvBreakPageWindow : public QWidget {
  Q_OBJECT
public:
  // Asked after every change of the settings (the main window's refresh of
  // the advanced-breakpoint items of the breakpoint list).
  std::function<void()> OnSettingsChanged;
  // The controls as they stand, and as the user last accepted them (OK or
  // Apply; the controls at creation until then, or the record the page
  // showed when it was opened).
  TAdvPageState State;
  TAdvPageState Accepted;

  // The widgets of one breakpoint group.
  struct TGroupWidgets {
    QGroupBox *Group = nullptr;
    QCheckBox *ProgMemBox = nullptr;
    QGroupBox *ProgMemGroup = nullptr;
    QLabel *ProgMemLabel = nullptr;
    QLineEdit *ProgMemEdit = nullptr;
    QCheckBox *FileRegBox = nullptr;
    QGroupBox *FileRegGroup = nullptr;
    QLabel *FileRegLabel = nullptr;
    QLineEdit *FileRegEdit = nullptr;
    QRadioButton *ReadAccess = nullptr, *WriteAccess = nullptr;
    QCheckBox *EqualBox = nullptr;
    QGroupBox *EqualGroup = nullptr;
    QLabel *EqualLabel = nullptr;
    QLineEdit *EqualEdit = nullptr;
    QLabel *PassLabel = nullptr;
    QLineEdit *PassEdit = nullptr;
  };
  std::array<TGroupWidgets, 6> Groups{};  // 1..GroupsMade
  QCheckBox *StackEvent = nullptr;
  QPushButton *OkButton = nullptr, *CancelButton = nullptr, *ApplyButton = nullptr;

  // Shows State in the widgets.
  void Refresh();
  // The page's width and buttons as the dispatcher lays them out.
  void PlaceButtons(const TAdvPageLayout &Layout);
  bool Activated() const { return FActivated; }

  static constexpr int GroupLeft = 5, GroupTop = 5, GroupWidth = 191, GroupHeight = 282;

protected:
  TAdvBreakPageWindow(TAdvPageKind Kind, int32_t Count, QWidget *Parent);
  // Makes the groups, the page's own controls and the buttons.
  void Build();
  // The page's controls below the groups, from Top on; the height used.
  virtual int BuildPageControls(int Top) = 0;
  virtual void RefreshPageControls() {}
  // Shows the engine's record; collects the accepted settings into it.
  virtual void ShowRecord() = 0;
  virtual void CollectRecord() = 0;
  virtual void CancelClicked() = 0;
  // OK and Apply: the controls become the accepted settings and go into
  // the engine's record.
  void Accept() {
    Accepted = State;
    CollectRecord();
  }
  // The dispatcher's breakpoint count holds for both states.
  void SetCount(int32_t Count) { State.BreakpointCount = Accepted.BreakpointCount = Count; }
  void SettingsChanged() {
    if (OnSettingsChanged) OnSettingsChanged();
  }
  QCheckBox *NewCheckBox(QWidget *Parent, const QString &Name, const QString &Caption, int X, int Y, int W,
                         const QString &Hint = {});
  static QGroupBox *NewGroup(QWidget *Parent, const QString &Name, const QString &Caption, int X, int Y, int W,
                             int H);
  template <class W>
  static W *Place(W *Widget, int X, int Y, int Width, int Height) {
    Widget->setGeometry(X, Y, Width, Height);
    return Widget;
  }
  // A widget shows a control's state: enabled, checked, text.
  static void ShowControl(QWidget *W, const TAdvControl &C);
  static void ShowControl(QCheckBox *W, const TAdvControl &C);
  static void ShowControl(QRadioButton *W, const TAdvControl &C);
  static void ShowControl(QLineEdit *W, const TAdvControl &C);

  void showEvent(QShowEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;
  // Esc: as Cancel.
  void keyPressEvent(QKeyEvent *Event) override;

private:
  TGroupWidgets BuildGroup(int n);
  void ConnectGroup(int n);
  bool FActivated = false;
  int FButtonTop = 0;
};
