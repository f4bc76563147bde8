// A build from kolvaIDE's main window against the command-line build of
// the same project (what kolva-build does), on the generated program of the
// build benchmarks (BuildProgram.h) for the P18F8722, offscreen.
//
// BM_BuildFromWindow/L/A: the window's Build (A = 0: nothing changed since
//   the build before, the library units kept) or Build All (A = 1: the
//   library compiled anew) of a program of L lines, as the action runs it:
//   the progress window, the messages rows, the first-error selection.
// BM_BuildCommandLine/L/A: the same project built by a new build driver
//   with no progress handler, as kolva-build builds it (A = 0: the library
//   units' objects are there from the build before; A = 1: Build All).
// The two should differ by little: the window's progress is its only
// extra work. Counter "lines": the program's lines.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>

#include "BuildProgram.h"
#include "codegen/unCodeGenerators.h"
#include "ide/ui/BuildWindows.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/QtClock.h"
#include "ide/ui/StartupWindows.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"

namespace {

namespace fs = std::filesystem;

const char *const Device = "P18F8722";

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_build_window";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// A project "main.zuv" in `folder` whose main unit is the generated program
// of about `target` lines; returns the project file.
std::string WriteProject(const fs::path &folder, int target, int &lines) {
  fs::create_directories(folder);
  std::ofstream(folder / "main.zeul", std::ios::binary) << Program(target, lines);
  std::ofstream(folder / "main.zuv", std::ios::binary)
      << "[DeviceName]\r\nValue=" << Device << "\r\n\r\n[DeviceClock]\r\nValue=20\r\n\r\n[MainUnit]\r\nValue=main.zeul\r\n\r\n"
      << "[DeviceFlags]\r\nCount=0\r\n\r\n[BuildSimDebug]\r\nBuild=0\r\nSimDebug=0\r\n\r\n[ProjectFiles]\r\nCount=1\r\n"
      << "Value0=main.zeul\r\n\r\n[OtherFiles]\r\nCount=0\r\n\r\n[SearchPath]\r\nCount=0\r\n\r\n[EEPROMinfo]\r\nisused=0\r\n";
  return (folder / "main.zuv").string();
}

// A data root and a project for one benchmark, removed afterwards.
struct TBenchProject {
  fs::path Folder = TempFolder();
  std::string Data = DataRoot(Folder.string(), Device);
  int Lines = 0;
  std::string File;
  explicit TBenchProject(int target) : File(WriteProject(Folder / "project", target, Lines)) {}
  ~TBenchProject() {
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
};

void BM_BuildFromWindow(benchmark::State &state) {
  App();
  RegisterCodeGenerators();
  TBenchProject p(int(state.range(0)));
  ::setenv("XDG_CONFIG_HOME", (p.Folder / "config").c_str(), 1);
  TQtClockDriver driver{SystemClock()};
  TScriptedPresenter presenter;
  TIdeContext context;
  context.Presenter = &presenter;
  context.DataRoot = p.Data;
  std::unique_ptr<TfrmMain> main(CreateStartupWindows(context, DefaultStartupWindows()));
  main->show();
  while (!main->StartupDone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  main->Pages().OpenFile(p.File);
  QCoreApplication::processEvents();
  TBuildActions &build = *BuildActionsOf(*main);
  build.BuildAction(true, false);
  if (!main->CompiledMark) state.SkipWithError("the program does not build from the window");
  const bool all = state.range(1) != 0;
  for (auto _ : state) {
    build.BuildAction(all, false);
    if (!main->CompiledMark) {
      state.SkipWithError("the program does not build from the window");
      break;
    }
  }
  state.counters["lines"] = p.Lines;
  main->close();
  main.reset();
  QCoreApplication::processEvents();
}
BENCHMARK(BM_BuildFromWindow)
    ->Args({19400, 0})
    ->Args({19400, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_BuildCommandLine(benchmark::State &state) {
  RegisterCodeGenerators();
  TBenchProject p(int(state.range(0)));
  auto buildOnce = [&](bool all) {
    TProjectInfo project;
    TProjectFileExtras extras;
    std::string message;
    if (ReadProjectFile(p.File, project, p.Data, extras, message) != prOk) return false;
    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = p.Data;
    if (!ProjectConfigWords(project, p.Data, driver.ConfigWords, message)) return false;
    return driver.BuildProject(all) == 0;
  };
  if (!buildOnce(true)) state.SkipWithError("the program does not build");
  const bool all = state.range(1) != 0;
  for (auto _ : state)
    if (!buildOnce(all)) {
      state.SkipWithError("the program does not build");
      break;
    }
  state.counters["lines"] = p.Lines;
}
BENCHMARK(BM_BuildCommandLine)
    ->Args({19400, 0})
    ->Args({19400, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
