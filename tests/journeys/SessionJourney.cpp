/*
 * Drives a running kolvaIDE from outside through xdotool and child processes, and reads the
 * results from the window's own state, the files on disk and the children's output. Keys and
 * clicks go through XDo, which takes in the server's events before it returns. Waiting is done by
 * TJourney::WaitFor, which keeps processing this process's events, so the window goes on working
 * meanwhile. BuildAndProgram uses fatal assertions that leave only that function, so a caller has
 * to check HasFatalFailure before going on.
 */
#include "SessionJourney.h"

#include <QProcess>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "JourneyHarness.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "platform/PathUtils.h"

namespace fs = std::filesystem;

namespace session_journey {

bool XDo(const std::vector<std::string> &args) {
  std::vector<std::string> argv = {"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  const bool done = RunProgram(argv) == 0;
  // Done even when xdotool failed, since part of its input may have arrived.
  TakeTheServersEvents();
  return done;
}

bool Keys(const std::vector<std::string> &keys) {
  std::vector<std::string> args = {"key", "--delay", "60"};
  args.insert(args.end(), keys.begin(), keys.end());
  return XDo(args);
}

bool Click(QWidget *w) {
  const QPoint at = w->mapToGlobal(w->rect().center());
  // A failed move skips the click, which would otherwise land wherever the pointer was.
  return XDo({"mousemove", std::to_string(at.x()), std::to_string(at.y())}) && XDo({"click", "1"});
}

std::string FirstProject(TJourney &journey, const std::string &folder, const std::string &device, int clockMHz) {
  const std::string project = journey.CopyExample("first", folder);
  std::string text = ReadFileBytes(project);
  // Replaces the first match only. Text that is not found fails the test without ending it, and
  // the project keeps its old setting. With clockMHz 20, "Value=8" under [DeviceClock] becomes
  // "Value=20".
  auto set = [&text](const std::string &from, const std::string &to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  set("P16F877A", device);
  set("[DeviceClock]\nValue=8", "[DeviceClock]\nValue=" + std::to_string(clockMHz));
  set("Build=0\nSimDebug=0", "Build=1\nSimDebug=1");
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // its path is returned.
  std::ofstream(project, std::ios::binary) << text;
  return project;
}

void BackToTheWindow(TfrmMain &main, TfrmCodeEditor &page) {
  // The X server's focus too: a window that stays on top (the statistics)
  // keeps it otherwise.
  XDo({"windowfocus", "--sync", std::to_string(main.winId())});
  main.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  page.SynEdit1->setFocus();
  TakeTheServersEvents();
}

void BuildAndProgram(TfrmMain &main, TfrmCodeEditor &page, const std::string &chip, const std::string &device) {
  // A chip file left from an earlier run would satisfy the wait for a new one at once.
  fs::remove(chip);
  BackToTheWindow(main, page);
  ASSERT_TRUE(Keys({"ctrl+F11"}));
  ASSERT_TRUE(TJourney::WaitFor([] { return HasMessageRow("S-100"); }, 180000)) << "the build failed";
  ASSERT_TRUE(TJourney::WaitFor([&] { return fs::exists(chip); }, 180000)) << "TERVANTO wrote no chip";
  // The TERVANTO that programmed the chip is asked to make room for the
  // one that verifies it. On a loaded machine it may not answer within the
  // newer one's time, which then runs nothing and says so: a user runs it
  // again, and so does the journey, twice at most.
  std::string out;
  int status = -1;
  for (int attempt = 0; attempt < 3; ++attempt) {
    QProcess verify;
    verify.start(QStringLiteral(KOLVA_TERVANTO),
                 {"--batch", "-v", "-f", QString::fromStdString(ChangeFileExt(main.Project->ProjectFile, ".hex")),
                  "-p", QString::fromStdString(device)});
    ASSERT_TRUE(TJourney::WaitFor([&] { return verify.state() == QProcess::NotRunning; }, 120000));
    out = verify.readAllStandardOutput().toStdString();
    status = verify.exitCode();
    // Any other outcome, good or bad, ends the attempts; the checks below judge the last one.
    if (out.find("does not answer: nothing was run") == std::string::npos) break;
  }
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("Verification SUCCESS!"), std::string::npos) << out;
  BackToTheWindow(main, page);
}

bool OpenInTheRunningWindow(TfrmMain &main, const std::string &project) {
  QProcess second;
  second.start(QStringLiteral(KOLVA_IDE), {QString::fromStdString(project)});
  const bool ended = TJourney::WaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000);
  EXPECT_TRUE(ended) << "the second kolvaIDE did not end";
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  // The second program's end does not prove that the project is open, so this is waited for
  // separately.
  return TJourney::WaitFor(
      [&] {
        std::error_code ec;
        // Compares the files themselves, so two spellings of one path match; with ec an error
        // counts as not yet open instead of throwing.
        return !main.Project->ProjectFile.empty() && fs::equivalent(main.Project->ProjectFile, project, ec) &&
               main.Pages().ActiveEditor() != nullptr;
      },
      60000);
}

bool HaltedOn(TfrmMain &main, TfrmCodeEditor &page, int line, int ms) {
  return TJourney::WaitFor(
      [&] {
        // All conditions must hold in the same poll: a line still shown while the debugger is busy
        // is no halt.
        return main.SessionActive && !main.DebuggerBusy() && page.ExecutionLine > 0 &&
               (line == 0 || page.ExecutionLine == line);
      },
      ms);
}

}  // namespace session_journey
