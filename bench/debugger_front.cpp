// The debugger front's Run against the bare simulator on the same program.
//
// Program: the loop of bench_simulators (LoopProgram.h) for P16F877A and
// P18F4520 at 8 MHz, opened as a project in kolvaIDE's main window on the
// offscreen platform and started in the simulator (history window hidden,
// as at a first start). Each iteration is one Run from the window (F6):
// the front calls the simulator slice after slice and processes the
// window's events between slices at most every 10 ms; a timer pauses the
// run after 100 ms of wall time, as a user's F6 would.
//
// Counters:
//   cycles_per_s         cycles simulated per second of CPU time through the
//                        front (events, action rules and the pause included)
//   engine_cycles_per_s  the same simulator class calling Run() in a bare
//                        loop on the same program for a second, with an
//                        empty breakpoint list as in the window
//   vs_engine            cycles_per_s / engine_cycles_per_s; goal 0.5 or more
//
// BM_StepInFullProgram/watches/into: one step from the window, as its key
// runs it (F8 Step Over, into = 0; F7 Step Into, 1), and the window's
// events processed until what the step changed is painted (the offscreen
// platform paints into the window's backing store), in a session of the
// program of the build benchmarks (BuildProgram.h) of 19,400 lines whose
// main block calls 575 routines: 99 % of a P18F8722's program memory. The
// watch window holds `watches` entries of the program's variables (0 or
// 880). Goal: a step's result on the screen within 0.1 s. Counters: "rom"
// the percentage of program memory the program uses, "watches".
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "BuildProgram.h"
#include "LoopProgram.h"
#include "ScaleProjects.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unPic18Simulator.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/BuildWindows.h"
#include "ide/ui/DebuggerFront.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/QtClock.h"
#include "ide/ui/StartupWindows.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"

namespace {

namespace fs = std::filesystem;

QApplication &App() {
  static int argc = 1;
  static char name[] = "bench_debugger_front";
  static char *argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: Qt's own statics go first at exit.
  static QApplication *app = new QApplication(argc, argv);
  return *app;
}

// Cycles per CPU second of the bare simulator's Run() over `seconds`, with
// an empty breakpoint list as the front hands it the breakpoint window's.
double EngineRate(const TLoopBuild &built, bool pic18, double seconds) {
  std::unique_ptr<TAbstractDebuger> sim;
  if (pic18)
    sim = TPic18Simulator::Create(built.Mcu.get());
  else
    sim = TPic16Simulator::Create(built.Mcu.get());
  sim->LoadDebugInfo(built.DbgFile);
  TBreakpointList breakpoints;
  sim->SetBreakpointList(&breakpoints);
  sim->Start();
  sim->Running = true;
  const uint64_t first = sim->CycleCount;
  const double start = ThreadSeconds();
  while (ThreadSeconds() - start < seconds)
    if (sim->Run() != 1) return 0;
  return double(sim->CycleCount - first) / (ThreadSeconds() - start);
}

void BM_DebuggerFrontRun(benchmark::State &state) {
  App();
  const std::string device = LoopDevices[state.range(0)];
  const TLoopBuild &built = BuiltLoop(device);
  if (!built.Error.empty()) {
    state.SkipWithError(built.Error.c_str());
    return;
  }
  const std::string config = built.Folder + "/config";
  fs::create_directories(config);
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  const std::string project = built.ProjectDir + "main.zuv";
  std::ofstream(project, std::ios::binary) << "[DeviceName]\r\nValue=" << device
                                           << "\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n";

  TQtClockDriver driver(SystemClock());
  TScriptedPresenter presenter;
  TIdeContext context;
  context.Presenter = &presenter;
  context.DataRoot = built.DataRoot;
  std::unique_ptr<TfrmMain> main(CreateStartupWindows(context, DefaultStartupWindows()));
  main->show();
  while (!main->StartupDone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  main->OpenFile(project);
  TDebuggerFront &front = *DebuggerFrontOf(*main);
  front.DoStartDebugger();
  if (!main->SessionActive || !main->Debugger) {
    state.SkipWithError(("the simulator did not start: " +
                         (presenter.Shown.empty() ? std::string("no message") : presenter.Shown.back().Text))
                            .c_str());
    return;
  }
  uint64_t cycles = 0;
  double seconds = 0;
  for (auto _ : state) {
    const uint64_t before = main->Debugger->CycleCount;
    const double start = ThreadSeconds();
    QTimer::singleShot(100, main.get(), [&front] { front.DoRunPause(); });
    front.DoRunPause();
    seconds += ThreadSeconds() - start;
    cycles += main->Debugger->CycleCount - before;
  }
  const double rate = seconds > 0 ? double(cycles) / seconds : 0;
  const double engine = EngineRate(built, device.find("P18") != std::string::npos, 1.0);
  state.counters["cycles_per_s"] = rate;
  state.counters["engine_cycles_per_s"] = engine;
  state.counters["vs_engine"] = engine > 0 ? rate / engine : 0;
  front.DoStopDebugger();
  main->close();
  main.reset();
  QCoreApplication::processEvents();
}

// The percentage of program memory of the last build, from its "Used ROM"
// row; 0 when there is none.
int UsedRomPercent() {
  auto *messages = qobject_cast<TfrmMessage *>(StartupWindow("frmMessage"));
  for (int row = 0; messages && row < messages->RowCount(); ++row) {
    const std::string text = messages->RowText(row, 2);
    if (text.rfind("Used ROM:", 0) == 0) return std::atoi(text.c_str() + text.find('(') + 1);
  }
  return 0;
}

void BM_StepInFullProgram(benchmark::State &state) {
  App();
  RegisterCodeGenerators();
  const int watches = int(state.range(0));
  const bool into = state.range(1) != 0;
  const fs::path folder = TempFolder();
  const std::string data = DataRoot(folder.string(), scale_projects::Device);
  ::setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
  fs::create_directories(folder / "project");
  int lines = 0;
  std::ofstream(folder / "project" / "main.zeul", std::ios::binary) << Program(19400, lines, 575);
  scale_projects::WriteProjectFile(folder / "project" / "main.zuv", {"main.zeul"});

  TQtClockDriver driver(SystemClock());
  TScriptedPresenter presenter;
  TIdeContext context;
  context.Presenter = &presenter;
  context.DataRoot = data;
  std::unique_ptr<TfrmMain> main(CreateStartupWindows(context, DefaultStartupWindows()));
  main->show();
  while (!main->StartupDone) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  main->OpenFile((folder / "project" / "main.zuv").string());
  BuildActionsOf(*main)->BuildAction(false, false);
  TDebuggerFront &front = *DebuggerFrontOf(*main);
  if (main->CompiledMark) front.DoStartDebugger();
  if (!main->SessionActive || !main->Debugger) {
    state.SkipWithError("the program does not build or the simulator did not start");
  } else {
    TfrmWatchValues &watch = *front.Watch();
    const TVarStringList &variables = main->Debugger->Variables;
    for (int i = 0; i < variables.Count() && watch.Model->rowCount() < watches; ++i)
      if (watch.SelectVariable(variables.Watch(i))) watch.AddSelectedWatch(0, false);
    QCoreApplication::processEvents();
    for (auto _ : state) {
      main->Actions().Trigger(into ? "actStepInto" : "actStepOver");
      QCoreApplication::processEvents();
    }
    state.counters["watches"] = watch.Model->rowCount();
    front.DoStopDebugger();
  }
  state.counters["rom"] = UsedRomPercent();
  main->close();
  main.reset();
  QCoreApplication::processEvents();
  std::error_code ec;
  fs::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(BM_StepInFullProgram)
    ->ArgNames({"watches", "into"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({880, 0})
    ->Args({880, 1})
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DebuggerFrontRun)->ArgNames({"device"})->Arg(0)->Arg(1)->Iterations(10)->Unit(benchmark::kMillisecond);
