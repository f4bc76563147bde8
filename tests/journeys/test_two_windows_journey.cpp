// Two kolvaIDE windows of one user: the window of this journey and a second
// kolvaIDE process with a runtime folder of its own (another login, say),
// both on the same settings and the same project, worked with the X
// server's mouse and keyboard (xdotool):
//  - the first unticks "Highlight brac&kets" in the Preferences and presses
//    OK; the second, started before, then sets "&Timeout Interval:" to 7 and
//    presses OK: "options.ini" holds both changes, and nothing else;
//  - the first switches the build to "kolvaICD Debug" (which ticks
//    "_DEBUG_ON") and saves the project; the second adds a description in
//    Edit Project, presses OK and saves: the project file is the first one's
//    with the description added, the debug flag and the build type kept.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QDialog>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "JourneyHarness.h"
#include "SessionJourney.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/OptionsDialog.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;
using session_journey::BackToTheWindow;

namespace {

// The ids of the shown windows of the process `pid` whose title matches
// `title` (xdotool's pattern), as soon as there is one (a minute at most).
std::string WindowOf(qint64 pid, const std::string &title) {
  std::string out;
  for (int tries = 0; tries < 120; ++tries) {
    out.clear();
    if (RunProgram({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", title}, &out) == 0 &&
        !out.empty())
      return out.substr(0, out.find('\n'));
    ProcessEventsUntil([] { return false; }, 500);
  }
  return {};
}

// How many windows the process `pid` shows (a menu it opened among them).
int ShownWindowsOf(qint64 pid) {
  std::string out;
  RunProgram({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", ""}, &out);
  return int(std::count(out.begin(), out.end(), '\n'));
}

// Waits until the process `pid` shows no window titled `title` (a minute at
// most).
bool NoWindowOf(qint64 pid, const std::string &title) {
  return TJourney::WaitFor(
      [&] {
        std::string out;
        RunProgram({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(pid), "--name", title}, &out);
        return out.empty();
      },
      60000);
}

// A click on the box of a check box or radio button (its middle may lie
// beyond its text, where a click does nothing).
bool ClickTheIndicator(QWidget *w) {
  const QPoint at = w->mapToGlobal(QPoint(8, w->height() / 2));
  return session_journey::XDo({"mousemove", std::to_string(at.x()), std::to_string(at.y())}) &&
         session_journey::XDo({"click", "1"});
}

// The window `id` of the second process on top, with the keyboard's focus,
// and keeping it (the first window may take it back as it settles after a
// dialog).
bool FocusOn(const std::string &id) {
  if (id.empty()) return false;
  for (int tries = 0; tries < 20; ++tries) {
    ProcessEventsUntil([] { return false; }, 300);
    session_journey::XDo({"windowraise", id});
    session_journey::XDo({"windowfocus", "--sync", id});
    std::string focus;
    if (RunProgram({"xdotool", "getwindowfocus"}, &focus) == 0 && Trim(focus) == id) return true;
  }
  return false;
}

// Keys to the window `id` of the second process, once it has the focus.
bool KeysTo(const std::string &id, const std::vector<std::string> &keys) {
  return FocusOn(id) && session_journey::Keys(keys);
}

// The window `id` as the screen shows it, to journeys/<name>.png.
void ScreenshotOfWindow(const std::string &id, const std::string &name) {
  QScreen *screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  const QPixmap shot = screen->grabWindow(WId(std::stoull(id)));
  const std::string folder = KOLVA_BINARY_DIR "/journeys";
  fs::create_directories(folder);
  EXPECT_TRUE(shot.save(QString::fromStdString(folder + "/" + name + ".png")));
}

// Waits until `file` holds other bytes than `before` (a minute at most).
std::string ChangedFrom(const std::string &file, const std::string &before) {
  std::string now;
  TJourney::WaitFor([&] { return (now = ReadFileBytes(file)) != before; }, 60000);
  return now;
}

}  // namespace

TEST(IdeJourneyTwoWindows, NeitherWindowUndoesWhatTheOtherSaved) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("blink16");
  // The second window's runtime folder: its own single-instance socket.
  const std::string runtime = journey.Dir.Path() + "/runtime-second";
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  QProcess second;
  const int status = journey.Run({"--simulate", project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    const std::string options = main.ConfigDir + "options.ini";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime));
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(KOLVA_IDE), {QStringLiteral("--simulate"), QString::fromStdString(project)});
    ASSERT_TRUE(second.waitForStarted(30000));
    const std::string otherMain = WindowOf(second.processId(), "kolvaPascal compiler for PIC");
    ASSERT_FALSE(otherMain.empty()) << "the second kolvaIDE shows no window";
    // Its start-up is over: after the device list it opened the project,
    // whose name its caption shows.
    ASSERT_EQ(WindowOf(second.processId(), "kolvaPascal compiler for PIC - " + ExtractFileName(project)), otherMain)
        << "the second kolvaIDE did not open the project";
    const std::string optionsBefore = ReadFileBytes(options);

    // --- Preferences: the first window unticks "Highlight brac&kets".
    WithDialogOpenedBy(
        journey,
        [&] {
          BackToTheWindow(main, page);
          return session_journey::Keys({"F12"});
        },
        [&](QDialog &dialog) {
          auto &d = static_cast<TfrmOptionsDlg &>(dialog);
          ASSERT_TRUE(d.Checked(14));
          ASSERT_TRUE(ClickTheIndicator(d.CheckBox[14]));
          EXPECT_FALSE(d.Checked(14));
          TJourney::Screenshot(d, "two-windows-first-preferences");
          ASSERT_TRUE(session_journey::Click(d.OkButton));
        });
    // A first start: the file holds what the OK changed, no more.
    ASSERT_EQ(optionsBefore, "");
    const std::string afterFirst = ChangedFrom(options, optionsBefore);
    EXPECT_EQ(afterFirst, "[frmOptionsDlg]\r\nCheckBox14.Checked=FALSE\r\n");
    EXPECT_FALSE(main.Pages().ActiveEditor()->HighlightBrackets);

    // --- Preferences: the second window sets the auto-save interval to 7.
    ASSERT_TRUE(KeysTo(otherMain, {"F12"}));
    const std::string otherPreferences = WindowOf(second.processId(), "^Preferences$");
    ASSERT_FALSE(otherPreferences.empty()) << "the second window's Preferences did not open";
    ASSERT_TRUE(KeysTo(otherPreferences, {"alt+t", "ctrl+a", "7", "Tab"}));
    ScreenshotOfWindow(otherPreferences, "two-windows-second-preferences");
    ASSERT_TRUE(KeysTo(otherPreferences, {"alt+o"}));
    const std::string afterSecond = ChangedFrom(options, afterFirst);
    EXPECT_EQ(afterSecond, "[frmOptionsDlg]\r\nCheckBox14.Checked=FALSE\r\nJvSpinEdit1.Value=7\r\n")
        << "the second window's OK wrote what it did not change";

    // --- The project: the first window builds for the debugger and saves.
    const std::string zuv0 = ReadFileBytes(project);
    // The second window lies over the first (both took the placement the
    // settings keep): the first comes to the top.
    ASSERT_TRUE(session_journey::XDo({"windowraise", std::to_string(main.winId())}));
    BackToTheWindow(main, page);
    auto *icd = main.findChild<QAbstractButton *>(QStringLiteral("rgBuildType1"));
    ASSERT_TRUE(icd && icd->isVisible());
    ASSERT_TRUE(ClickTheIndicator(icd));
    ASSERT_EQ(main.Project->BuildType, 1);
    BackToTheWindow(main, page);
    // Each key once the window took the one before: the Project menu shown,
    // then "&Save Project".
    ASSERT_TRUE(session_journey::Keys({"alt+p"}));
    ASSERT_TRUE(TJourney::WaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000))
        << "the Project menu did not open";
    ASSERT_TRUE(session_journey::Keys({"s"}));
    const std::string zuvFirst = ChangedFrom(project, zuv0);
    ASSERT_NE(zuvFirst.find("Value3=_DEBUG_ON"), std::string::npos) << zuvFirst;
    ASSERT_NE(zuvFirst.find("Build=1"), std::string::npos) << zuvFirst;
    TJourney::Screenshot(main, "two-windows-first-icd-build");

    // --- The second window adds a description in Edit Project and saves.
    ASSERT_TRUE(KeysTo(otherMain, {"shift+ctrl+e"}));
    const std::string wizard = WindowOf(second.processId(), "^Edit Project$");
    ASSERT_FALSE(wizard.empty()) << "the second window's Edit Project did not open";
    ASSERT_TRUE(FocusOn(wizard));
    ASSERT_TRUE(session_journey::XDo({"type", "--delay", "60", "second"}));
    ScreenshotOfWindow(wizard, "two-windows-second-edit-project");
    ASSERT_TRUE(KeysTo(wizard, {"alt+o"}));
    ASSERT_TRUE(NoWindowOf(second.processId(), "^Edit Project$")) << "the second window's Edit Project stays";
    const int shown = ShownWindowsOf(second.processId());
    ASSERT_TRUE(KeysTo(otherMain, {"alt+p"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return ShownWindowsOf(second.processId()) > shown; }, 10000))
        << "the second window's Project menu did not open";
    ASSERT_TRUE(session_journey::Keys({"s"}));
    const std::string zuvSecond = ChangedFrom(project, zuvFirst);
    // The first window's file, with the description added (LF line ends,
    // as the example's file has them).
    EXPECT_EQ(zuvSecond, zuvFirst + "\n[Description]\nValue=second\n");
    ASSERT_TRUE(FocusOn(otherMain));
    ScreenshotOfWindow(otherMain, "two-windows-second-saved");
    second.terminate();
    ASSERT_TRUE(TJourney::WaitFor([&] { return second.state() == QProcess::NotRunning; }, 30000));
    // Nothing the first window writes as it ends undoes the second's save.
    EXPECT_EQ(ReadFileBytes(project), zuvSecond);
  });
  if (second.state() != QProcess::NotRunning) {
    second.kill();
    second.waitForFinished(10000);
  }
  EXPECT_EQ(status, 0);
}
