// Building a project of many small units (P18F8722): unit i uses unit
// i - 1 (a chain) and unit i / 2 (a fan), the main program uses every 40th
// unit and the last one, and every unit is in the project's file list. Each
// build reads the ".zuv" and runs a build driver of its own, as kolva-build
// does, in a data root and a cache folder of the benchmark's own.
//
// BM_UnitProjectClean/N: the build of a project of N units that has no
//   unit object anywhere (they are removed before each build, untimed).
// BM_UnitProjectUnchanged/N: the build of the same project again with
//   nothing changed since the build before: every unit object is judged
//   and loaded, none is compiled again.
// Counters: "units"; "recompiled" the units the last build compiled again
// (its "has been recompiled" hints: N for a clean build, 0 unchanged).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "BuildProgram.h"
#include "ScaleProjects.h"
#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"

namespace {

namespace fs = std::filesystem;

using namespace scale_projects;

struct TUnitProject {
  fs::path Folder = TempFolder();
  std::string Data = DataRoot(Folder.string(), Device);
  std::string File;
  explicit TUnitProject(int units) : File(WriteUnitProject(Folder / "project", units)) {
    ::setenv("XDG_CACHE_HOME", (Folder / "cache").c_str(), 1);
  }
  ~TUnitProject() {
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
  // One build as kolva-build runs it; -1 when it failed, else the units it
  // compiled again.
  int Build() {
    TProjectInfo project;
    TProjectFileExtras extras;
    std::string message;
    if (ReadProjectFile(File, project, Data, extras, message) != prOk) return -1;
    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = Data;
    if (!ProjectConfigWords(project, Data, driver.ConfigWords, message)) return -1;
    int recompiled = 0;
    driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
      if (e->Text.find("has been recompiled") != std::string::npos) ++recompiled;
    };
    return driver.BuildProject(false) == 0 ? recompiled : -1;
  }
};

void BM_UnitProjectClean(benchmark::State &state) {
  RegisterCodeGenerators();
  TUnitProject p(int(state.range(0)));
  int recompiled = 0;
  for (auto _ : state) {
    state.PauseTiming();
    p.RemoveObjects();
    state.ResumeTiming();
    if ((recompiled = p.Build()) < 0) {
      state.SkipWithError("the project does not build");
      break;
    }
  }
  state.counters["units"] = double(state.range(0));
  state.counters["recompiled"] = recompiled;
}
BENCHMARK(BM_UnitProjectClean)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_UnitProjectUnchanged(benchmark::State &state) {
  RegisterCodeGenerators();
  TUnitProject p(int(state.range(0)));
  if (p.Build() < 0) state.SkipWithError("the project does not build");
  int recompiled = 0;
  for (auto _ : state)
    if ((recompiled = p.Build()) < 0) {
      state.SkipWithError("the project does not build");
      break;
    }
  state.counters["units"] = double(state.range(0));
  state.counters["recompiled"] = recompiled;
}
BENCHMARK(BM_UnitProjectUnchanged)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
