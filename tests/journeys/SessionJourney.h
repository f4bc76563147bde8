// What the journeys of debug sessions across projects share: the user's
// keys and clicks through the X server (xdotool), the projects of
// examples/first on a PIC16 and a PIC18 device, Build + Program on TERVANTO's
// simulated programmer, another project handed to the running window by a
// second kolvaIDE, and the halts of a session.
#pragma once
#include <QPoint>
#include <string>
#include <vector>

class QWidget;
class TJourney;
class TfrmCodeEditor;
class TfrmMain;

namespace session_journey {

// xdotool with `args` (the X server's mouse and keyboard); events are
// processed for a while afterwards so the window has taken them in.
bool XDo(const std::vector<std::string> &args);
// Keys as xdotool names them ("F9", "ctrl+F11"), to the window with the
// focus.
bool Keys(const std::vector<std::string> &keys);
// The pointer moved to the middle of `w` and the left button clicked.
bool Click(QWidget *w);

// examples/first copied into Work/<folder> as a project on `device`, built
// for the in-circuit debugger and debugged with it, at `clockMHz`; its
// project file.
std::string FirstProject(TJourney &journey, const std::string &folder, const std::string &device, int clockMHz);

// The main window active and the page's editor with the focus, so that the
// keys reach the window's shortcuts.
void BackToTheWindow(TfrmMain &main, TfrmCodeEditor &page);
// Build + Program (Ctrl+F11 from the X server's keyboard) and the chip
// TERVANTO writes on its simulated programmer; then TERVANTO verifies the
// chip unattended, which closes its window, and the user is back.
void BuildAndProgram(TfrmMain &main, TfrmCodeEditor &page, const std::string &chip, const std::string &device);
// The project handed to the running window by a second kolvaIDE, as a file
// manager or a terminal does; false when it did not open within a minute.
bool OpenInTheRunningWindow(TfrmMain &main, const std::string &project);

// The page's execution line shows `line` (any line when 0) and the target
// is halted there, within `ms`.
bool HaltedOn(TfrmMain &main, TfrmCodeEditor &page, int line = 0, int ms = 30000);

}  // namespace session_journey
