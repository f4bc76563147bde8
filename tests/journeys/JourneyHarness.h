// Journeys: kolvaIDE started by the program's own entry code (KolvaIdeMain)
// on the X server the test runs under (xvfb-run), with fresh per-user
// folders and a private data root, driven with QTest as a user would.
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
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestSupport.h"

class QWidget;
class TfrmMain;

class TJourney {
public:
  // The data root holds `devices` and the run-time library's sources.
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
  // ignored) instead of failing the journey.
  void Answer(const QString &button);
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
  bool FScriptRan = false;
};
