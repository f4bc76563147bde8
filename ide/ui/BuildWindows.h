// The main window's build side: the progress window TfrmProgress, the
// Build, Build All and Build + Program actions around the build driver
// (ide/unBuildDriver, the engine), the rows of the messages window, the
// programmer launch ("Kq Programmer") and the History action.
//
// The build runs on the main thread and pumps the event queue while it
// reports progress and messages, so the progress window repaints and its
// Cancel works. Everything that could free what the build uses (closing or
// replacing the project, device and clock changes, the Preferences, another
// build, the window's close) is refused until it returns; a close asked for
// meanwhile cancels the build and closes the window afterwards.
//
// Created with the messages window at start-up (its row's Create), which
// binds the main window's BuildProjectHandler and CancelBuildHandler.
#pragma once
#include <QDialog>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "compiler/unErrorStructure.h"
#include "platform/Clock.h"

class QLabel;
class QProgressBar;
class QPushButton;
class TfrmHistory;
class TfrmMain;
class TfrmMessage;

// Bit of OptionFlags: "Generate &LIST file".
constexpr uint32_t OptionGenerateList = 0x40;

// "Progress": a label, a 0..100 bar and "Cancel" (also Esc), which sets
// Cancelled. A fixed dialog that stays on top while the build runs.
class TfrmProgress : public QDialog {
  Q_OBJECT
public:
  explicit TfrmProgress(QWidget *parent = nullptr);
  QLabel *JvLabel1 = nullptr;
  QProgressBar *JvXPProgressBar1 = nullptr;
  QPushButton *JvXPButton1 = nullptr;  // "Cancel"
  bool Cancelled = false;
  void JvXPButton1Click() { Cancelled = true; }
  void reject() override;  // Esc: as Cancel
};

// Starts a program without waiting for it; false with the system's error
// text when it could not be started.
using TStartProgram =
    std::function<bool(const std::string &program, const std::vector<std::string> &args, std::string &error)>;
bool StartDetachedProgram(const std::string &program, const std::vector<std::string> &args, std::string &error);

class TBuildActions : public QObject {
  Q_OBJECT
public:
  TBuildActions(TfrmMain &main, TfrmMessage &messages);

  // The folder of the tool set's own programmer program (the program's
  // folder); tests point it elsewhere.
  std::string ProgramDir;
  TStartProgram StartProgram = StartDetachedProgram;
  // The progress window shows a report when this much time has passed on
  // the window's clock since it showed one, and a report of a new stage
  // (the text's first word differs from the one shown) when StageInterval
  // has: its text goes to the label at once, and the next reports read the
  // clock until it is shown (a build of many units goes from stage to stage
  // with every unit: "Validating", "Recompiling", "Compiling"). Then the
  // event queue is pumped. Cancel is read at every report. A row the build
  // adds to the messages window shows at the next such pump (or when the
  // build ends), so that a build of many hints does not wait for the window
  // per row.
  static constexpr TMicros ProgressInterval = Milliseconds(200);
  static constexpr TMicros StageInterval = Milliseconds(25);
  // Called with every progress report of a build, once the progress window
  // shows what it shows of it and before its Cancel is read (tests cancel
  // from it).
  std::function<void(const std::string &text)> OnProgressReport;

  // The progress window while a build action runs; nullptr otherwise.
  TfrmProgress *Progress() const { return FProgress; }

  // actBuildExecute (Build, rebuildAll false), Build All (true) and
  // Build + Program (`program`: the programmer starts after a success).
  void BuildAction(bool rebuildAll, bool program);
  // The build driver run from the window: 0 success.
  int32_t BuildProject(bool rebuildAll);
  void BuildProgress(const std::string &text, int32_t position, bool &cancel, int32_t maximum);
  void BuildMessage(std::unique_ptr<TErrorStructure> message);
  void ClearMessages();
  void SelectFirstError();
  // "Kq Programmer": starts the programmer with the project's HEX file.
  void LaunchProgrammer();
  void CancelBuild();
  // The actions a running build refuses.
  static bool RefusedWhileBuilding(const std::string &action);

private:
  void AttachActions();
  void BuildStarted();
  void Pump();
  // Pumps when ProgressInterval has passed since the last pump (the clock
  // read at every ClockStride-th call).
  void PumpWhenDue();
  // Reading the clock costs more than an item's report or message row (a
  // system call on some machines, and a build reports hundreds of
  // thousands of items): within a stage the clock is read at every
  // ClockStride-th report, a small part of ProgressInterval.
  static constexpr int ClockStride = 32;
  TfrmHistory *History() const;
  void ToggleHistory();

  TfrmMain &FMain;
  TfrmMessage &FMessages;
  TfrmProgress *FProgress = nullptr;
  bool FCancelRequested = false;
  // What the progress window shows: since when, and of which stage.
  bool FProgressShown = false;
  bool FStagePending = false;  // a new stage's text is not shown yet
  TMicros FProgressShownAt = 0;
  std::string FProgressStage;
  TMicros FPumpedAt = 0;
  // Reports and rows since the clock was last read for each.
  int FReportsUnclocked = 0;
  int FRowsUnclocked = 0;
};

// The build side of a main window (created with its messages window).
TBuildActions *BuildActionsOf(TfrmMain &main);
// Start-up window rows: the messages window (which creates the window's
// TBuildActions) and the history window.
class QWidget;
QWidget *CreateMessages(TfrmMain &main);
QWidget *CreateHistory(TfrmMain &main);
