// kolvaIDE's cold start on the offscreen platform, from creating the main
// window to the end of its start-up (StartupScanFinished): actions, menus
// and tool bars built, the splash shown, the scan of the real data root's
// Defs folder (918 units, 459 devices listed) on the worker thread with its
// hand-over of every unit to the main thread, the docking layout and
// settings read. Closing the window (settings.ini and DockInfo.ini written)
// is not measured. Per-user folders are temporary. Counter "devices": entries of
// the device list; "ms" per iteration is the start-up time.
//
// BM_IdeStartupWithProject: the same cold start with a copy of
// examples/blink16/blink16.zuv on the command line, up to the project open
// (its file read, the wizard's flags of P16F877A read from the device's
// object, compiled once before timing when missing) and its unit's page
// fully highlighted (24 lines). Counter "pages": pages open at the end.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <filesystem>
#include <memory>
#include <random>

#include "editor/ui/CodeEditor.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/QtClock.h"
#include "ide/ui/StartupWindows.h"
#include "platform/Clock.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"

namespace {

namespace fs = std::filesystem;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_ide_startup";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

void BM_IdeStartup(benchmark::State &state) {
  App();
  std::random_device rd;
  const fs::path home = fs::temp_directory_path() / ("kolva_bench_ide_" + std::to_string(rd()));
  fs::create_directories(home / "config");
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  TQtClockDriver driver(SystemClock());
  TScriptedPresenter presenter;
  int devices = 0;
  for (auto _ : state) {
    TIdeContext context;
    context.Presenter = &presenter;
    context.DataRoot = DataRoot();
    std::unique_ptr<TfrmMain> main(CreateStartupWindows(context, DefaultStartupWindows()));
    main->show();
    while (!main->StartupDone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    devices = main->DeviceList.Count();
    state.PauseTiming();
    main->close();
    main.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["devices"] = devices;
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_IdeStartup)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_IdeStartupWithProject(benchmark::State &state) {
  App();
  std::random_device rd;
  const fs::path home = fs::temp_directory_path() / ("kolva_bench_ide_" + std::to_string(rd()));
  fs::create_directories(home / "config");
  fs::create_directories(home / "blink16");
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  for (const char *f : {"blink16.zuv", "blink16.zeul"})
    fs::copy_file(fs::path(KOLVA_EXAMPLES_DIR) / "blink16" / f, home / "blink16" / f);
  TQtClockDriver driver(SystemClock());
  TScriptedPresenter presenter;
  int pages = 0;
  auto run = [&] {
    TIdeContext context;
    context.Presenter = &presenter;
    context.DataRoot = DataRoot();
    context.Parameters = {(home / "blink16" / "blink16.zuv").string()};
    std::unique_ptr<TfrmMain> main(CreateStartupWindows(context, DefaultStartupWindows()));
    main->OpenFileHandler = [&main](const std::string &f) { main->Pages().OpenFile(f); };
    main->show();
    while (!main->StartupDone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    if (TfrmCodeEditor *editor = main->Pages().ActiveEditor())
      editor->SynEdit1->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, -1L);
    pages = main->Pages().PageCount();
    return main;
  };
  run().reset();  // the device unit's object, when it was missing
  for (auto _ : state) {
    std::unique_ptr<TfrmMain> main = run();
    state.PauseTiming();
    main->close();
    main.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["pages"] = pages;
  std::error_code ec;
  fs::remove_all(home, ec);
}
BENCHMARK(BM_IdeStartupWithProject)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
