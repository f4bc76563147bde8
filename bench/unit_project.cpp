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
#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"

namespace {

namespace fs = std::filesystem;

const char *const Device = "P18F8722";

std::string UnitName(int i) { return "u" + std::to_string(i); }

// The project "big.zuv" of `units` units in `folder`; returns its file.
std::string WriteUnitProject(const fs::path &folder, int units) {
  fs::create_directories(folder);
  for (int i = 0; i < units; ++i) {
    std::ostringstream s;
    s << "unit " << UnitName(i) << ";\n";
    std::vector<int> uses;
    if (i > 0) uses.push_back(i / 2);
    if (i > 1 && i - 1 != i / 2) uses.push_back(i - 1);
    if (!uses.empty()) {
      s << "uses ";
      for (size_t k = 0; k < uses.size(); ++k) s << (k ? ", " : "") << UnitName(uses[k]);
      s << ";\n";
    }
    s << "const\n  C" << i << " = " << i % 200 + 1 << ";\nvar\n  v" << i << ": byte;\n";
    s << "function F" << i << "(x: byte): byte;\nbegin\n  result := x + C" << i;
    for (int u : uses) s << " + C" << u;
    s << ";\nend;\nend.\n";
    std::ofstream(folder / (UnitName(i) + ".zeul"), std::ios::binary) << s.str();
  }
  std::vector<int> called;
  for (int i = 0; i < units; i += 40) called.push_back(i);
  if (called.back() != units - 1) called.push_back(units - 1);
  std::ostringstream m;
  m << "program main;\nuses ";
  for (size_t k = 0; k < called.size(); ++k) m << (k ? ", " : "") << UnitName(called[k]);
  m << ";\nvar\n  mv: byte;\nbegin\n  mv := 1;\n";
  for (int i : called) m << "  mv := F" << i << "(mv);\n  v" << i << " := mv;\n";
  m << "end.\n";
  std::ofstream(folder / "main.zeul", std::ios::binary) << m.str();
  std::ofstream zuv(folder / "big.zuv", std::ios::binary);
  zuv << "[DeviceName]\r\nValue=" << Device << "\r\n\r\n[DeviceClock]\r\nValue=20\r\n\r\n[MainUnit]\r\nValue=main.zeul\r\n\r\n"
      << "[DeviceFlags]\r\nCount=0\r\n\r\n[BuildSimDebug]\r\nBuild=0\r\nSimDebug=0\r\n\r\n[ProjectFiles]\r\nCount=" << units + 1
      << "\r\nValue0=main.zeul\r\n";
  for (int i = 0; i < units; ++i) zuv << "Value" << i + 1 << "=" << UnitName(i) << ".zeul\r\n";
  zuv << "\r\n[OtherFiles]\r\nCount=0\r\n\r\n[SearchPath]\r\nCount=0\r\n\r\n[EEPROMinfo]\r\nisused=0\r\n";
  return (folder / "big.zuv").string();
}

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
