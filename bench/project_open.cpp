// Opening and closing a project of many small units in kolvaIDE's main
// window on the offscreen platform: the ".zuv" names the main unit and
// N - 1 further units of 6 lines each, all in the project folder.
//
// BM_OpenProject/N: File > Open of the project, from reading the ".zuv" to
// every unit on its own page with its tab (the main window at rest, its
// start-up done before timing). Counter "pages": pages open afterwards.
// BM_CloseProject/N: Close Project of that project, every page closed and
// the window back to no project. Both should grow in proportion to N: the
// figures for 200 and 2,000 units compare that.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/ProjectActions.h"
#include "ide/ui/QtClock.h"
#include "ide/ui/StartupWindows.h"
#include "platform/Clock.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"

namespace {

namespace fs = std::filesystem;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_project_open";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// A project of `units` units: main.zeul uses none of the others (opening
// is measured, not building).
fs::path WriteProject(const fs::path &folder, int units) {
  fs::create_directories(folder);
  std::ofstream zuv(folder / "many.zuv", std::ios::binary);
  zuv << "[DeviceName]\r\nValue=P16F877A\r\n\r\n[DeviceClock]\r\nValue=8\r\n\r\n[MainUnit]\r\nValue=main.zeul\r\n\r\n"
         "[DeviceFlags]\r\nCount=0\r\n\r\n[BuildSimDebug]\r\nBuild=0\r\nSimDebug=0\r\n\r\n[ProjectFiles]\r\nCount="
      << units << "\r\nValue0=main.zeul\r\n";
  std::ofstream(folder / "main.zeul", std::ios::binary) << "program main;\n\nbegin\n  PORTB := 1;\nend.\n";
  for (int i = 1; i < units; ++i) {
    const std::string name = "u" + std::to_string(i);
    zuv << "Value" << i << "=" << name << ".zeul\r\n";
    std::ofstream(folder / (name + ".zeul"), std::ios::binary)
        << "unit " << name << ";\n\nprocedure P" << i << ";\nbegin\n  PORTB := " << i % 256 << ";\nend;\n\nend.\n";
  }
  zuv << "\r\n[OtherFiles]\r\nCount=0\r\n\r\n[SearchPath]\r\nCount=0\r\n\r\n[EEPROMinfo]\r\nisused=0\r\n";
  return folder / "many.zuv";
}

struct TBenchIde {
  fs::path Home;
  TQtClockDriver Driver{SystemClock()};
  TScriptedPresenter Presenter;
  std::unique_ptr<TfrmMain> Main;

  TBenchIde() {
    App();
    std::random_device rd;
    Home = fs::temp_directory_path() / ("kolva_bench_open_" + std::to_string(rd()));
    fs::create_directories(Home / "config");
    ::setenv("XDG_CONFIG_HOME", (Home / "config").c_str(), 1);
    TIdeContext context;
    context.Presenter = &Presenter;
    context.DataRoot = DataRoot();
    Main.reset(CreateStartupWindows(context, DefaultStartupWindows()));
    Main->show();
    while (!Main->StartupDone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();
  }
  ~TBenchIde() {
    Main->close();
    Main.reset();
    QCoreApplication::processEvents();
    std::error_code ec;
    fs::remove_all(Home, ec);
  }
  void Open(const fs::path &project) {
    Main->Pages().OpenFile(project.string());
    QCoreApplication::processEvents();
  }
  void Close() {
    ProjectActionsOf(*Main)->CloseProject();
    QCoreApplication::processEvents();
  }
};

void BM_OpenProject(benchmark::State &state) {
  TBenchIde ide;
  const fs::path project = WriteProject(ide.Home / "many", int(state.range(0)));
  int pages = 0;
  for (auto _ : state) {
    ide.Open(project);
    pages = ide.Main->Pages().PageCount();
    state.PauseTiming();
    ide.Close();
    state.ResumeTiming();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_OpenProject)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_CloseProject(benchmark::State &state) {
  TBenchIde ide;
  const fs::path project = WriteProject(ide.Home / "many", int(state.range(0)));
  int pages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ide.Open(project);
    state.ResumeTiming();
    ide.Close();
    pages = ide.Main->Pages().PageCount();
  }
  state.counters["pages"] = pages;
}
BENCHMARK(BM_CloseProject)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
