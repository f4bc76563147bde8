// Building a generated program of 10,000 and of 50,000 source lines from
// source to HEX through the build driver, as the IDE's Build does: the main unit is
// compiled (front end, optimiser, code generator), linked, written as HEX,
// debug image and listing. The device's definition unit and the library
// units are compiled by the first build and kept by the driver across
// builds, as in the IDE, so each measured build compiles the program alone.
// Device P18F8722 (128 KB of code). The program: globals of every integer
// width, 38 routines of 25 lines each per 1,000 lines (value parameters,
// locals, arithmetic, shifts, comparisons, if, while, for, repeat, case,
// calls) and a main block that calls them.
//
// Counters:
//   lines/s      source lines built per second of wall time;
//   peak_MB      the most heap memory the builds held at once beyond what
//                the process held before the build driver was made, in MB
//                of 2^20 bytes: a counting hook on the global operator
//                new/delete of this program adds the usable size of every
//                block (malloc_usable_size, so allocator rounding counts
//                too) and keeps the high-water mark over the first build
//                (which also compiles the library units) and every measured
//                one; all containers, strings, pools and slabs of the build
//                allocate through it, and what a build keeps for the next
//                one counts;
//   rss_MB       the growth of the process's peak resident set over the
//                same span: the kernel's high-water mark is reset
//                (/proc/self/clear_refs) before the driver is made and read
//                back at the end (VmHWM - VmRSS before); it counts code
//                pages, stacks and the allocator's free lists as well, and
//                is 0 where the kernel refuses the reset;
//   allocs/line  heap allocations of one build per source line.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#define KOLVA_BENCH_COUNT_HEAP
#include "MemoryFigures.h"

#include "BuildProgram.h"
#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "platform/PathUtils.h"

using namespace bench_memory;

namespace {

namespace fs = std::filesystem;

void BM_BuildProgram(benchmark::State &state) {
  RegisterCodeGenerators();
  const std::string device = "P18F8722";
  const std::string folder = TempFolder();
  const std::string data = DataRoot(folder, device);
  int lines = 0;
  const std::string main = (fs::path(folder) / "project" / "main.zeul").string();
  fs::create_directories(fs::path(main).parent_path());
  std::ofstream(main, std::ios::binary) << Program(int(state.range(0)), lines);

  TProjectInfo project;
  project.IdeDir = IncludeTrailingPathDelimiter(data);
  project.SetProjectFile(ChangeFileExt(main, ".zuv"));
  project.ProjectName = "main";
  project.SetDevice(device);
  project.SetClock(20);
  project.MainUnit = "main.zeul";
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Defs/");
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Uses/p18/");
  project.SearchPaths.Add(project.ProjectDir);

  malloc_trim(0);
  const bool rss = ResetPeakRss();
  const int64_t rssBefore = StatusKb("VmRSS");
  const int64_t liveBefore = gLiveBytes.load();
  gPeakBytes.store(liveBefore);

  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  std::string errors;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
    if (e->Kind == 0) errors += e->Text + "\n";
  };
  // The first build compiles the library units, which later builds keep.
  if (driver.BuildProject(false) != 0 || !fs::exists(project.HexFile)) {
    state.SkipWithError(("the program does not build:\n" + errors).c_str());
    fs::remove_all(folder);
    return;
  }
  int64_t allocations = 0;
  for (auto _ : state) {
    const int64_t allocationsBefore = gAllocations.load(std::memory_order_relaxed);
    const int32_t result = driver.BuildProject(false);
    allocations += gAllocations.load(std::memory_order_relaxed) - allocationsBefore;
    if (result != 0) {
      state.SkipWithError(("the program does not build:\n" + errors).c_str());
      break;
    }
  }
  const int64_t peakBytes = gPeakBytes.load() - liveBefore;
  const int64_t hwm = StatusKb("VmHWM");
  const int64_t peakRssKb = rss && hwm >= 0 && rssBefore >= 0 ? hwm - rssBefore : 0;
  state.counters["lines"] = lines;
  state.counters["peak_MB"] = double(peakBytes) / double(1 << 20);
  state.counters["rss_MB"] = double(peakRssKb) / 1024.0;
  state.counters["allocs/line"] =
      state.iterations() ? double(allocations) / double(state.iterations()) / double(lines) : 0.0;
  state.counters["lines/s"] =
      benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
  // KOLVA_BENCH_KEEP=1 keeps the program and its outputs for a comparison
  // of builds.
  if (const char *keep = std::getenv("KOLVA_BENCH_KEEP"); keep && *keep == '1')
    std::fprintf(stderr, "kept: %s\n", folder.c_str());
  else
    fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_BuildProgram)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
