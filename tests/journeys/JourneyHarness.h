// Journeys: kolvaIDE started by the program's own entry code (KolvaIdeMain)
// on the X server the test runs under (one of its own: own-x-server.sh),
// with fresh per-user folders and a private data root, driven with QTest as
// a user would.
//
//   TJourney journey;
//   const std::string project = journey.CopyExample("blink16");
//   journey.Run({project}, [&](TfrmMain &main) {
//     ...keys, clicks and checks...
//     journey.Screenshot(main, "build-fix");
//   });
//
// The script runs on the main thread once the start-up has finished; the
// window is closed when it returns (a script may close it itself). A
// message box that the script did not expect fails the journey and is
// closed, so a journey never hangs on one; TJourney::Answer lets a script
// expect one. Screenshots go to <build tree>/journeys/<name>.png.
#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>
#include <Qt>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "ide/ui/StartupWindows.h"

class QDialog;
class QWidget;
class TfrmCodeEditor;
class TfrmMain;

class TJourney {
public:
  // The data root holds `devices`, the run-time library's sources and the
  // in-circuit debugger's device database.
  explicit TJourney(const std::vector<std::string> &devices = {"P16F877A", "P18F452"});
  ~TJourney();

  TUserFoldersScope Folders;
  TTempDir Dir;
  std::string DataRoot;  // Dir/data
  std::string Work;      // Dir/work: the user's projects

  // Copies examples/<name> into Work/<folder> (the name when empty);
  // returns its project file.
  std::string CopyExample(const std::string &name, const std::string &folder = "");

  // Runs kolvaIDE with `arguments` (its command line without the program)
  // and `script`; returns the program's exit status. Skips the test when
  // no X server is there.
  int Run(const std::vector<std::string> &arguments, const std::function<void(TfrmMain &)> &script);

  // The next message box is answered by clicking `button` (its text, "&"
  // ignored) instead of failing the journey; its text joins Answered.
  void Answer(const QString &button);
  // The next dialog that is no message box (Preferences, the project
  // wizard) runs `script` instead of failing the journey; the dialog is
  // cancelled when the script leaves it open.
  void OnDialog(const std::function<void(QDialog &)> &script) { FDialogScripts.push_back(script); }
  // The next message box is answered by the X server's keyboard: `keys`
  // (xdotool key names: "y", "a", "Escape") pressed while it is the active
  // window; its text joins Answered. Answers by keys come before answers
  // by clicks.
  void AnswerWithKeys(const std::vector<std::string> &keys) { FKeyAnswers.push_back(keys); }
  // Drops the answers no box has used.
  void ForgetAnswers() {
    FAnswers.clear();
    FKeyAnswers.clear();
  }
  std::vector<std::string> Answered;
  // TERVANTO as the programmer program kolvaIDE starts (found through the
  // registry), on its simulated programmer keeping the chips in
  // `chipFolder`.
  void UseSimulatedTervanto(const std::string &chipFolder);
  // Processes events until `done` (60 s of real time at most).
  static bool WaitFor(const std::function<bool()> &done, int timeoutMs = 60000);
  // Saves the window as it is on the screen to journeys/<name>.png (after
  // a quarter second of events, so the status bar is current) and returns
  // the file's path.
  static std::string Screenshot(QWidget &window, const std::string &name);

  // Used by the harness itself.
  void CheckModalBoxes();
  void RunScript();

private:
  std::function<void(TfrmMain &)> FScript;
  std::vector<QString> FAnswers;
  std::vector<std::vector<std::string>> FKeyAnswers;
  // The box the last keys went to, until it goes.
  QPointer<QWidget> FKeyedBox;
  std::vector<std::function<void(QDialog &)>> FDialogScripts;
  bool FScriptRan = false;
};

// The events the X server made up to now (the keys and clicks that xdotool
// sent before it ended) are here and handled, and the events they posted
// too: a mark sent to ourselves through the server and seen to come back,
// not a time.
void TakeTheServersEvents();
// The windows settled: rounds of TakeTheServersEvents until two rounds in a
// row move, show or hide no widget (at most 50 rounds).
void SettleWindows();
// A key as the user presses it, to the widget with the focus (the main
// window when none has it).
void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, int times = 1);
// The line (from 1) of the first line of the page that holds `text`; -1
// when none.
int LineContaining(TfrmCodeEditor &page, const std::string &text);
// The messages window has a row whose number column starts with `number`
// ("S-100").
bool HasMessageRow(const std::string &number);
// A modal dialog opened by `open` (the user's keys to the window; false
// when they could not be sent) and worked by `script`, which leaves it;
// back once the dialog has gone and no box is left.
void WithDialogOpenedBy(TJourney &journey, const std::function<bool()> &open,
                        const std::function<void(QDialog &)> &script);
// A start-up window by its global name ("frmWatchValues").
template <class T>
T &WindowNamed(const char *global) {
  return *static_cast<T *>(StartupWindow(global));
}
