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
// BM_UnitsFromWindow/N/A and BM_UnitsCommandLine/N/A: the same two on a
//   project of N small units (ScaleProjects.h; every unit open in a page of
//   the window): A = 0 Build with nothing changed since the build before
//   (every unit object judged and loaded, none compiled), A = 1 Build All
//   (every unit compiled, two hints each). The command line's Build All is
//   a clean build (no unit object anywhere).
// BM_WarningsFromWindow/W and BM_WarningsCommandLine/W: Build of one
//   program whose build gives W warnings (the view of the messages window
//   takes W rows); the program of 10,000 does not fit the device, and its
//   build ends with the linker's errors after the warnings.
// The two should differ by little: the window's progress and its messages
// rows are its only extra work. Both build with the same options: the
// window's defaults, a LIST file and a BIN file beside the HEX file (what
// the user's builds write, the command line writes too). Counters: "lines" the program's lines,
// "units", "rows" the messages of the last build.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QThreadPool>
#include <filesystem>
#include <fstream>
#include <memory>

#include "BuildProgram.h"
#include "ScaleProjects.h"
#include "codegen/unCodeGenerators.h"
#include "ide/ui/BuildWindows.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/QtClock.h"
#include "editor/ui/BackgroundParse.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/StartupWindows.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"

namespace {

namespace fs = std::filesystem;

using scale_projects::Device;

// The outputs both sides write: the window's defaults ("Generate LIST
// file", "Generate BIN file").
constexpr bool kGenerateList = true;
constexpr bool kGenerateBin = true;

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
  scale_projects::WriteProjectFile(folder / "main.zuv", {"main.zeul"});
  return (folder / "main.zuv").string();
}

// The projects' shapes.
enum class TShape { Program, Units, Warnings };

// A data root, a cache folder and a project for one benchmark, removed
// afterwards.
struct TBenchProject {
  fs::path Folder = TempFolder();
  std::string Data = DataRoot(Folder.string(), Device);
  int Lines = 0;
  std::string File;
  TBenchProject(TShape shape, int size) {
    ::setenv("XDG_CONFIG_HOME", (Folder / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (Folder / "cache").c_str(), 1);
    const fs::path project = Folder / "project";
    switch (shape) {
      case TShape::Program: File = WriteProject(project, size, Lines); break;
      case TShape::Units: File = scale_projects::WriteUnitProject(project, size); break;
      case TShape::Warnings: File = scale_projects::WriteWarningProject(project, size); break;
    }
  }
  ~TBenchProject() {
    std::error_code ec;
    fs::remove_all(Folder, ec);
  }
  // Every unit object the builds wrote, wherever they went.
  void RemoveObjects() {
    std::error_code ec;
    fs::remove_all(Folder / "cache", ec);
    for (const auto &e : fs::recursive_directory_iterator(Folder, ec))
      if (e.path().extension() == ".qob") fs::remove(e.path(), ec);
  }
};

// Builds from the window: after a first Build All, each iteration one Build
// (range 1 = 0) or Build All (1) as the action runs it.
void BuildFromWindow(benchmark::State &state, TShape shape) {
  App();
  RegisterCodeGenerators();
  TBenchProject p(shape, int(state.range(0)));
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
  // The window at rest, as the user's is when the key is pressed: the
  // page's first parse done and the model it replaced freed.
  if (TfrmCodeEditor *page = main->Pages().ActiveEditor(); page && page->Model) {
    while (page->Model->ParsesFinished() == 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    TBackgroundParse::Worker().waitForDone();
    QCoreApplication::processEvents();
  }
  main->OptionFlags = kGenerateList ? main->OptionFlags | OptionGenerateList : main->OptionFlags & ~OptionGenerateList;
  main->GenerateBin = kGenerateBin;
  TBuildActions &build = *BuildActionsOf(*main);
  build.BuildAction(true, false);
  // Only the warnings' program may fail (it reports what it reports).
  const bool mustBuild = shape != TShape::Warnings;
  if (mustBuild && !main->CompiledMark) state.SkipWithError("the project does not build from the window");
  const bool all = state.range(1) != 0;
  for (auto _ : state) {
    build.BuildAction(all, false);
    if (mustBuild && !main->CompiledMark) {
      state.SkipWithError("the project does not build from the window");
      break;
    }
  }
  if (shape == TShape::Program) state.counters["lines"] = p.Lines;
  if (shape == TShape::Units) state.counters["units"] = double(state.range(0));
  if (auto *messages = qobject_cast<TfrmMessage *>(StartupWindow("frmMessage")))
    state.counters["rows"] = messages->RowCount();
  main->close();
  main.reset();
  QCoreApplication::processEvents();
}

// The same project built by a new build driver with no progress handler
// each time, as kolva-build builds it: after a first build, each iteration
// one Build (range 1 = 0; the unit objects there from the build before) or
// a clean build (1; as Build All, no unit object anywhere).
void BuildCommandLine(benchmark::State &state, TShape shape) {
  RegisterCodeGenerators();
  TBenchProject p(shape, int(state.range(0)));
  int rows = 0;
  auto buildOnce = [&](bool all) {
    TProjectInfo project;
    TProjectFileExtras extras;
    std::string message;
    if (ReadProjectFile(p.File, project, p.Data, extras, message) != prOk) return false;
    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = p.Data;
    driver.GenerateList = kGenerateList;
    driver.GenerateBin = kGenerateBin;
    if (!ProjectConfigWords(project, p.Data, driver.ConfigWords, message)) return false;
    rows = 0;
    driver.OnMessage = [&rows](std::unique_ptr<TErrorStructure>) { ++rows; };
    return driver.BuildProject(all) == 0 || shape == TShape::Warnings;
  };
  if (!buildOnce(true)) state.SkipWithError("the project does not build");
  const bool all = state.range(1) != 0;
  for (auto _ : state) {
    if (all && shape == TShape::Units) {
      state.PauseTiming();
      p.RemoveObjects();
      state.ResumeTiming();
    }
    if (!buildOnce(all)) {
      state.SkipWithError("the project does not build");
      break;
    }
  }
  if (shape == TShape::Program) state.counters["lines"] = p.Lines;
  if (shape == TShape::Units) state.counters["units"] = double(state.range(0));
  state.counters["rows"] = rows;
}

void BM_BuildFromWindow(benchmark::State &state) { BuildFromWindow(state, TShape::Program); }
void BM_BuildCommandLine(benchmark::State &state) { BuildCommandLine(state, TShape::Program); }
void BM_UnitsFromWindow(benchmark::State &state) { BuildFromWindow(state, TShape::Units); }
void BM_UnitsCommandLine(benchmark::State &state) { BuildCommandLine(state, TShape::Units); }
void BM_WarningsFromWindow(benchmark::State &state) { BuildFromWindow(state, TShape::Warnings); }
void BM_WarningsCommandLine(benchmark::State &state) { BuildCommandLine(state, TShape::Warnings); }

#define KOLVA_BUILD_SHAPE(name, ...) \
  BENCHMARK(name)->__VA_ARGS__->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)
KOLVA_BUILD_SHAPE(BM_BuildFromWindow, Args({19400, 0})->Args({19400, 1}));
KOLVA_BUILD_SHAPE(BM_BuildCommandLine, Args({19400, 0})->Args({19400, 1}));
KOLVA_BUILD_SHAPE(BM_UnitsFromWindow, Args({1000, 0})->Args({1000, 1}));
KOLVA_BUILD_SHAPE(BM_UnitsCommandLine, Args({1000, 0})->Args({1000, 1}));
KOLVA_BUILD_SHAPE(BM_WarningsFromWindow, Args({5000, 0})->Args({10000, 0}));
KOLVA_BUILD_SHAPE(BM_WarningsCommandLine, Args({5000, 0})->Args({10000, 0}));

}  // namespace
