// A user hands files to the running kolvaIDE from a shell, as its help
// says ("kolvaIDE FILE..." while it runs): two real kolvaIDE processes on a
// virtual X server, the questions answered with xdotool as a user presses
// the keys, and the files on disk read back. The open project has unsaved
// changes when another project is handed over: No opens the handed
// project, Cancel keeps the open one with its changes, which the user then
// saves. Screenshots go to the build tree's screenshots/ folder.
#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "E2eSupport.h"
#include "QtTestSupport.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

namespace {

const std::string ScreenshotDir = KOLVA_BINARY_DIR "/screenshots";

// The environment of a program shown on the virtual X server; the leak
// checker leaves the system's D-Bus library alone. In a sanitizer build the
// memory a program frees is reused at once, as without the sanitizer: the
// system's Qt libraries are not instrumented, so a use of freed memory
// inside them shows only as the crash it is in a plain build.
std::vector<std::pair<std::string, std::string>> OnDisplay(const std::string &display) {
  std::string asan = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  if (const char *given = std::getenv("ASAN_OPTIONS"); given && *given) asan = std::string(given) + ":" + asan;
  return {{"DISPLAY", display},
          {"QT_QPA_PLATFORM", "xcb"},
          {"ASAN_OPTIONS", asan},
          {"LSAN_OPTIONS", "suppressions=\"" KOLVA_TEST_DIR "/ui/lsan-x11.supp\""}};
}

class IdeHandOverJourney : public ::testing::Test {
protected:
  TUserFoldersScope Folders;
  TTempDir Work;
  TVirtualDisplay X;
  QProcess Ide;  // the running kolvaIDE
  std::string Blink, First, Notes;

  void SetUp() override {
    KOLVA_REQUIRE_PROGRAM("xdotool");
    if (!X.Start()) GTEST_SKIP() << "no virtual X server (Xvfb)";
    const std::string data = MakeDataRoot(Work, "P18F452");
    MakeDataRoot(Work, "P16F877A");
    for (const char *entry : {"defaults", "help", "built_in.txt", "shortcuts.txt"})
      fs::copy(fs::path(KOLVA_SOURCE_DIR "/data") / entry, fs::path(data) / entry, fs::copy_options::recursive);
    setenv("KOLVA_DATA_DIR", data.c_str(), 1);
    for (const char *example : {"blink18", "first"})
      fs::copy(fs::path(KOLVA_SOURCE_DIR "/examples") / example, Work.File(example), fs::copy_options::recursive);
    Blink = Work.File("blink18/blink18.zuv");
    First = Work.File("first/first.zuv");
    Notes = Work.Write("notes.zeul", "unit notes;\r\nend.\r\n");
  }
  void TearDown() override {
    if (Ide.state() != QProcess::NotRunning) {
      Ide.kill();
      Ide.waitForFinished(5000);
    }
    unsetenv("KOLVA_DATA_DIR");
  }

  // Runs a program on the display to its end (killed after `seconds`).
  int Run(const std::vector<std::string> &argv, std::string *output = nullptr, int seconds = 120) {
    std::string ignored;
    return RunProgram(argv, output ? output : &ignored, {.Env = OnDisplay(X.Display()), .TimeoutSeconds = seconds});
  }
  // The first visible window whose name matches `name`, once it is there;
  // "" when none came within a minute or the running kolvaIDE ended.
  std::string WindowNamed(const std::string &name) {
    std::string out;
    ProcessEventsUntil(
        [&] {
          out.clear();
          return Run({"xdotool", "search", "--onlyvisible", "--name", name}, &out, 10) == 0 ||
                 Ide.state() == QProcess::NotRunning;
        },
        60000);
    return Ide.state() == QProcess::Running ? out.substr(0, out.find('\n')) : "";
  }
  bool WindowGone(const std::string &id) {
    return ProcessEventsUntil([&] { return Run({"xdotool", "getwindowname", id}) != 0; }, 30000);
  }
  void Keys(const std::string &window, const std::string &keys) {
    Run({"xdotool", "windowfocus", "--sync", window});
    Run({"xdotool", "key", "--clearmodifiers", keys});
  }
  void Type(const std::string &window, const std::string &text) {
    Run({"xdotool", "windowfocus", "--sync", window});
    Run({"xdotool", "type", "--delay", "30", text});
  }
  void Screenshot(const std::string &name) {
    fs::create_directories(ScreenshotDir);
    EXPECT_EQ(Run({KOLVA_XSHOT, ScreenshotDir + "/" + name}), 0) << name;
  }
  // A later start with `file`: it hands the file over and ends with 0.
  void HandOver(const std::string &file) {
    std::string out;
    EXPECT_EQ(Run({KOLVA_IDE, "--simulate", file}, &out), 0) << out;
  }
  std::string IdeErrors() { return Ide.readAllStandardError().toStdString(); }
  // The running kolvaIDE's single-instance socket in the user's runtime
  // folder ("" when there is none).
  static std::string TIdeInstanceSocket() {
    const std::string prefix = "kolvaIDE-" + std::to_string(::getuid()) + "-";
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(UserRuntimeDir(), ec))
      if (entry.path().filename().string().rfind(prefix, 0) == 0 && entry.is_socket()) return entry.path().string();
    return "";
  }
};

}  // namespace

TEST_F(IdeHandOverJourney, AProjectHandedOverWhileTheOpenOneHasChanges) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto &[k, v] : OnDisplay(X.Display())) env.insert(QString::fromStdString(k), QString::fromStdString(v));
  Ide.setProcessEnvironment(env);
  Ide.start(QStringLiteral(KOLVA_IDE), {"--simulate", QString::fromStdString(Blink)});
  ASSERT_TRUE(Ide.waitForStarted(10000));
  const std::string main = WindowNamed("blink18.zuv");
  ASSERT_NE(main, "") << IdeErrors();
  const std::string blinkBytes = ReadFileBytes(Blink);

  // A unit handed over joins blink18's open files: the project is changed.
  HandOver(Notes);
  // Another project: blink18 asks to be saved; No.
  HandOver(First);
  std::string box = WindowNamed("^Confirm");
  ASSERT_NE(box, "") << "no question came; " << IdeErrors();
  Screenshot("journey_handover_question.png");
  Keys(box, "alt+n");
  ASSERT_TRUE(WindowGone(box));
  ASSERT_NE(WindowNamed("first.zuv"), "") << "the handed project did not open; " << IdeErrors();
  ASSERT_EQ(Ide.state(), QProcess::Running) << IdeErrors();
  EXPECT_EQ(ReadFileBytes(Blink), blinkBytes) << "No saves nothing";
  Screenshot("journey_handover_after_no.png");

  // In first, the unit again (the project changes) and a line typed into
  // it; then blink18 handed over, and Cancel.
  const std::string notesBytes = ReadFileBytes(Notes);
  HandOver(Notes);
  ProcessEventsUntil([] { return false; }, 500);
  Type(main, "{ kept }");
  const std::string firstBytes = ReadFileBytes(First);
  HandOver(Blink);
  box = WindowNamed("^Confirm");
  ASSERT_NE(box, "") << "no question came; " << IdeErrors();
  Keys(box, "Escape");
  ASSERT_TRUE(WindowGone(box));
  ASSERT_EQ(Ide.state(), QProcess::Running) << IdeErrors();
  ProcessEventsUntil([] { return false; }, 500);
  Screenshot("journey_handover_after_cancel.png");
  EXPECT_EQ(ReadFileBytes(First), firstBytes);
  EXPECT_EQ(ReadFileBytes(Notes), notesBytes);
  // The page kept what was typed: Ctrl+S writes it.
  Keys(main, "ctrl+s");
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(Notes) != notesBytes; }, 30000));
  EXPECT_EQ(ReadFileBytes(Notes), "{ kept }" + notesBytes);
  std::string name;
  Run({"xdotool", "getwindowname", main}, &name);
  EXPECT_NE(name.find("first.zuv"), std::string::npos) << name;
  EXPECT_EQ(Ide.state(), QProcess::Running) << IdeErrors();
}

// A kolvaIDE that does not answer (stopped with SIGSTOP, as one blocked or
// busy with a long task) keeps its socket: a later start of the same user
// waits, says in a box that kolvaIDE is running but does not answer, and
// ends with status 1 once the box is closed; nothing removed the first
// one's socket, which takes the next start's files once it runs again.
TEST_F(IdeHandOverJourney, AKolvaIdeThatDoesNotAnswerKeepsItsSocket) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto &[k, v] : OnDisplay(X.Display())) env.insert(QString::fromStdString(k), QString::fromStdString(v));
  Ide.setProcessEnvironment(env);
  Ide.start(QStringLiteral(KOLVA_IDE), {"--simulate", QString::fromStdString(Blink)});
  ASSERT_TRUE(Ide.waitForStarted(10000));
  ASSERT_NE(WindowNamed("blink18.zuv"), "") << IdeErrors();
  const std::string socket = TIdeInstanceSocket();
  struct stat before {};
  ASSERT_EQ(::stat(socket.c_str(), &before), 0) << socket;

  ASSERT_EQ(::kill(pid_t(Ide.processId()), SIGSTOP), 0);
  QProcess later;
  later.setProcessEnvironment(env);
  later.start(QStringLiteral(KOLVA_IDE), {"--simulate", QString::fromStdString(First)});
  ASSERT_TRUE(later.waitForStarted(10000));
  std::string box;
  ProcessEventsUntil(
      [&] {
        box.clear();
        return Run({"xdotool", "search", "--onlyvisible", "--name", "^kolvaIDE$"}, &box, 10) == 0 ||
               later.state() == QProcess::NotRunning;
      },
      90000);
  box = box.substr(0, box.find('\n'));
  ASSERT_NE(box, "") << "no box came; " << later.readAllStandardError().toStdString();
  Screenshot("journey_ide_not_answering.png");
  Keys(box, "Return");
  ASSERT_TRUE(later.waitForFinished(30000));
  EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(later.exitCode(), 1);
  EXPECT_NE(later.readAllStandardError().indexOf("kolvaIDE is running but does not answer"), -1);
  // The first one's socket is where it was: the same file, never removed.
  struct stat after {};
  ASSERT_EQ(::stat(socket.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);

  // Running again, the first takes the next start's project.
  ASSERT_EQ(::kill(pid_t(Ide.processId()), SIGCONT), 0);
  HandOver(First);
  ASSERT_NE(WindowNamed("first.zuv"), "") << "the handed project did not open; " << IdeErrors();
  Screenshot("journey_ide_answers_again.png");
  EXPECT_EQ(Ide.state(), QProcess::Running) << IdeErrors();
}
