// The two kinds of debugger behind the main window's seven debugger slots
// (DebuggerFront.h).
//
// TSimulatorStrategy runs every command to its end inside the action: the
// simulator operation is called while it returns 1 (one slice of
// instructions each), and the window's events are processed between slices
// at most every TDebuggerFront::PumpInterval, so Pause and Stop (which
// clear the debugger's Running flag) end a run after its current slice.
//
// TIcdStrategy sends each command to the in-circuit debugger and returns;
// the target's halt comes back as TDebuggerFront::IcdTargetHalted and the
// end of the session as IcdSessionEnded, raised by the ICD dispatcher. The
// debugger itself comes from TDebuggerFront::CreateIcdDebugger.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

#include "DebuggerFront.h"

class TSimulatorStrategy : public TDebuggerStrategy {
public:
  explicit TSimulatorStrategy(TDebuggerFront &front) : F(front) {}
  void StartDebugger() override;
  void StepOver() override;
  void StepInto() override;
  void StepOut() override;
  void StopDebugger() override;
  void RunToCursor() override;
  void RunPause() override;

  // The start's checks and set-up; false when no session may start (the
  // reason was shown). `editor` is the active page's on success.
  bool StartSimulator(TfrmCodeEditor *&editor);

private:
  using TOperation = std::function<int32_t(TAbstractDebuger &)>;
  // BeginDebugAction, the operation in slices, EndDebugAction (always).
  void Command(const TOperation &operation);
  TDebuggerFront &F;
};

class TIcdStrategy : public TDebuggerStrategy {
public:
  explicit TIcdStrategy(TDebuggerFront &front) : F(front) {}
  void StartDebugger() override;
  void StepOver() override;
  void StepInto() override;
  void StepOut() override;
  void StopDebugger() override;
  void RunToCursor() override;
  void RunPause() override;

private:
  // The start's checks before anything changes; false when refused (the
  // reason was shown).
  bool StartAllowed();
  // The session's start on a new debugger (the .dbg loaded, Start called).
  void StartSession(TfrmCodeEditor &page);
  void Send(const std::function<void(TAbstractDebuger &)> &command, bool holdsTarget);
  // A start that ends without a session (refused by the target, no link,
  // the .dbg gone or damaged) leaves the windows as they were before it:
  // the watch window shown or hidden, its status texts, idle and not
  // polling, no code-line marks, the target not running.
  void RestoreWindows();
  TDebuggerFront &F;
  bool FWatchShown = false;
  QString FWatchPanels[3];
};
