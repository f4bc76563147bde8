// What the journeys of the real programs on a virtual X server share: the
// server with the environment a program shown on it needs, xdotool sent to
// it, and screenshots of the whole screen.
#pragma once
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "E2eSupport.h"
#include "QtTestSupport.h"

// The screenshots of the journeys.
inline const std::string JourneyScreenshotDir = KOLVA_BINARY_DIR "/screenshots";

// The lines of `text`, empty ones dropped.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    if (nl > start) lines.push_back(text.substr(start, nl - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The virtual X server of a journey.
class TXServer : public TVirtualDisplay {
public:
  // What a program shown on this server needs in its environment; the leak
  // checker of a sanitizer build leaves the system's X and D-Bus libraries
  // alone (the file's path quoted: the sanitizers' option parser splits at
  // blanks).
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"DISPLAY", Display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"LSAN_OPTIONS", "suppressions=\"" KOLVA_TEST_DIR "/ui/lsan-x11.supp\""}};
  }
  // xdotool with `args`; its output.
  std::string Xdotool(const std::vector<std::string> &args, int *status = nullptr) const {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    TRunOptions options;
    options.Env = Env();
    options.TimeoutSeconds = 60;
    std::string out;
    const int s = RunProgram(argv, &out, options);
    if (status) *status = s;
    return out;
  }
  // The whole screen as a PNG file in the screenshots folder.
  bool Screenshot(const std::string &name) const {
    std::filesystem::create_directories(JourneyScreenshotDir);
    TRunOptions options;
    options.Env = Env();
    options.TimeoutSeconds = 60;
    return RunProgram({KOLVA_XSHOT, JourneyScreenshotDir + "/" + name}, nullptr, options) == 0;
  }
};

// A journey of kolvaIDE: a data root of the test's own with the P16F877A
// and the P18F452, the help and the user files' defaults (kolvaIDE keeps
// the unit objects it compiles there, never in the checkout's data/), and
// examples/first and examples/blink18 copied into the test's folder.
class TIdeOnXJourney : public ::testing::Test {
protected:
  void SetUp() override {
    KOLVA_REQUIRE_PROGRAM("xdotool");
    if (!X.Start()) GTEST_SKIP() << "no virtual X server (Xvfb)";
    // kolvaIDE reads a data root of the test's own and keeps the unit
    // objects it compiles there, never in the checkout's data/.
    MakeDataRoot(Work, "P16F877A");
    const std::string data = MakeDataRoot(Work, "P18F452");
    for (const char *entry : {"defaults", "help", "built_in.txt", "shortcuts.txt"})
      std::filesystem::copy(std::filesystem::path(KOLVA_SOURCE_DIR "/data") / entry, std::filesystem::path(data) / entry,
                            std::filesystem::copy_options::recursive);
    setenv("KOLVA_DATA_DIR", data.c_str(), 1);
    for (const char *example : {"first", "blink18"})
      std::filesystem::copy(std::filesystem::path(KOLVA_SOURCE_DIR "/examples") / example, Work.File(example),
                            std::filesystem::copy_options::recursive);
  }
  void TearDown() override {
    if (Ide.state() != QProcess::NotRunning) {
      Ide.terminate();
      if (!Ide.waitForFinished(10000)) Ide.kill();
      Ide.waitForFinished(5000);
    }
    unsetenv("KOLVA_DATA_DIR");
  }

  // kolvaIDE with `file`; the id of its main window once the start-up has
  // ended (the splash gone: the program's only visible window).
  std::string StartIde(const std::string &file) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[k, v] : X.Env()) env.insert(QString::fromStdString(k), QString::fromStdString(v));
    Ide.setProcessEnvironment(env);
    Ide.setStandardErrorFile(QString::fromStdString(Work.File("ide.err")));
    Ide.start(QStringLiteral(KOLVA_IDE), {QString::fromStdString(file)});
    if (!Ide.waitForStarted(10000)) return {};
    const std::string pid = std::to_string(Ide.processId());
    std::string id;
    ProcessEventsUntil(
        [&] {
          const std::vector<std::string> shown = Lines(X.Xdotool({"search", "--onlyvisible", "--pid", pid}));
          // The caption names the project once it is open.
          if (shown.size() == 1 && X.Xdotool({"getwindowname", shown[0]}).find(" - ") != std::string::npos)
            id = shown[0];
          return !id.empty() || Ide.state() == QProcess::NotRunning;
        },
        120000);
    return id;
  }
  // Keys as xdotool names them, to the focused window.
  void Keys(const std::vector<std::string> &keys) {
    std::vector<std::string> args{"key", "--clearmodifiers", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    X.Xdotool(args);
  }
  void Type(const std::string &text) { X.Xdotool({"type", "--clearmodifiers", "--delay", "60", text}); }
  // Lets the program handle what it was sent.
  static void Settle(int ms = 700) { ProcessEventsUntil([] { return false; }, ms); }
  // Clicks into the source at (x, y) of the main window.
  void ClickInto(const std::string &window, int x, int y) {
    X.Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
    X.Xdotool({"click", "1"});
    Settle();
  }

  TXServer X;
  TUserFoldersScope Folders;
  TTempDir Work;
  QProcess Ide;
};

