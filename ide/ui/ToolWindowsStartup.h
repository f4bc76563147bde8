// The tool windows of kolvaIDE in its start-up: their Create functions for
// the start-up table and the tool actions that show them, attached once
// every start-up window exists (AttachToolWindows).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QWidget;
class TfrmMain;

QWidget *CreateStatistics(TfrmMain &main);
QWidget *CreateAsciiChart(TfrmMain &main);
QWidget *CreateAboutBox(TfrmMain &main);
QWidget *CreateSevenSegment(TfrmMain &main);
QWidget *CreateEepromEditor(TfrmMain &main);
QWidget *CreateConvertor(TfrmMain &main);
QWidget *CreateTerminal(TfrmMain &main);
QWidget *CreateRecursiveBuild(TfrmMain &main);

// A dock tool window (`global`) shown and hidden by an action whose check
// mark follows the dock's visibility; nothing when either is missing.
void AttachDockToggle(TfrmMain &main, const char *action, const char *global);
// The check mark of `action` follows `window` from now on, however the
// window is shown or hidden (its action, its own close button, a dock it
// lies in); nothing when either is missing.
void CheckMarkFollows(QAction *action, QWidget *window);

// Binds the tool windows to the main window: their actions, the EEPROM
// editor to the project, the recursive build window to the IDE's open,
// device and build operations. Windows missing from the start-up are
// skipped.
void AttachToolWindows(TfrmMain &main);

// The build the recursive build window runs: the main window's build,
// then the "Message Text" column of every row of the messages window
// (tabs widened to four blanks). 0 success.
int32_t BuildWithMessages(TfrmMain &main, bool rebuildAll, std::vector<std::string> &messages);
