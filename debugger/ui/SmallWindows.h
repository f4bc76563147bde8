// The stopwatch ("Stopwatch") and the breakpoint list ("Breakpoints").
#pragma once
#include <QWidget>

#include <functional>

#include "debugger/unBreakpointList.h"
#include "debugger/unWatchClock.h"
#include "platform/Presenter.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

class TfrmWatchClock : public QWidget {
  Q_OBJECT
public:
  TfrmWatchClock(TPresenter &Presenter, QWidget *Parent = nullptr);
  TWatchClockModel Clock;
  void ResetCounters() { Clock.ResetCounters(); }
  void UpdateDisplay();
  // Reads the clock edit; a bad text is reported and ignored.
  void ClockEditDone();

  QLineEdit *CurrentCount = nullptr, *CurrentTime = nullptr, *DeltaCount = nullptr, *DeltaTime = nullptr,
            *StopwatchCount = nullptr, *StopwatchTime = nullptr, *ClockEdit = nullptr;
  QPushButton *ResetButton = nullptr, *CloseButton = nullptr;
  // "Close" and Esc: the window goes, with the dock that holds it.
  void CloseWindow();

protected:
  void showEvent(QShowEvent *Event) override;
  void keyPressEvent(QKeyEvent *Event) override;

private:
  TPresenter &FPresenter;
  QWidget *FForm = nullptr;  // the rows, in a scroll area
};

// Light green and light grey of advanced items, silver of inactive source
// breakpoints.
inline constexpr unsigned AdvancedActiveColor = 0xAFEE82, AdvancedIdleColor = 0xDFD8D2;

class TfrmViewBreakPoints : public QWidget {
  Q_OBJECT
public:
  // Shows List, or a list of its own when none is given.
  explicit TfrmViewBreakPoints(TBreakpointList *List = nullptr, QWidget *Parent = nullptr);

private:
  TBreakpointList FOwnList;

public:
  // The table the debuggers read (SetBreakpointList).
  TBreakpointList &List;
  std::function<void(const std::string &, int32_t)> OnGotoBreakpoint;
  // Opens the advanced-breakpoint page (the ICD session binds it).
  std::function<void()> OnAdvancedBreakpoints;
  // Whether the debugger reports its advanced breakpoints enabled.
  std::function<bool()> AdvancedBreakpointsActive;

  void AddBreakpoint(int32_t Line, const std::string &FileName, int32_t Key);
  void RemoveBreakpoint(int32_t Line, const std::string &FileName);
  void SetAdvancedBreakpoints(const std::vector<std::string> *Lines);
  // Rebuilds the items and their colours from the list.
  void RefreshList();
  void ItemDoubleClicked(int Row);

  QTreeWidget *View = nullptr;
};
