// Builds of generated hostile inputs through the build driver, as the IDE's
// Build runs them: each must cost time and memory in proportion to its size
// (a Release build should finish each, with success or with its error, well
// under 2 s).
//
//   Constants/50000        a program of 50,000 global constants;
//   TypeDeclarations/10000 a program of 10,000 array type declarations;
//   NestedArray/10000      one array type nested 10,000 deep (error 54);
//   NamedTypeChain/10000   10,000 array types, each of the one before (error
//                          54 at the first type too deep);
//   SearchPath/50000       a project file with 50,000 search-path folders,
//                          read and built;
//   NulMainUnit/64         a main unit of 64 MB of NUL bytes (no source text:
//                          its error comes before a pass over the rest);
//   BlankMainUnit/64       a program whose body holds 64 MB of blanks (its
//                          text is held no more than twice: the file's and
//                          the preprocessed one);
//   HugeBadRam             a P18F452 map whose bad RAM holds a range of 2^20
//                          addresses besides banks 1 to 15, with a program
//                          that fills the RAM left and one that needs more
//                          (the linker's "Not enough RAM").
//
// Each iteration is one whole build; the driver is made once per benchmark
// and keeps the device and library units (compiled by a first build outside
// the measurement). Counters: ok (1 when the build succeeded, 0 when it
// stopped with its error) and peak_MB, the growth of the process's peak
// resident set over the benchmark (0 where the kernel refuses the reset).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "MemoryFigures.h"
#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "ide/unProjectFile.h"
#include "platform/PathUtils.h"

namespace {

namespace fs = std::filesystem;
using namespace bench_memory;

std::string TempFolder() {
  std::random_device rd;
  const fs::path path = fs::temp_directory_path() / ("kolva_bench_hostile_" + std::to_string(rd()));
  fs::create_directories(path);
  return path.string();
}

// A data root of its own with the device's files (its map changed by
// EditMap) and both library folders.
std::string DataRoot(const std::string &Folder, const std::string &Device,
                     const std::string &(*EditMap)(std::string &) = nullptr) {
  const fs::path source = KOLVA_DATA_DIR;
  const fs::path root = fs::path(Folder) / "data";
  fs::create_directories(root / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
    const fs::path f = source / "Defs" / (Device + suffix);
    if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename());
  }
  if (EditMap) {
    const fs::path map = root / "Defs" / (Device + ".qdx");
    std::ifstream in(map, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string s = text.str();
    std::ofstream(map, std::ios::binary | std::ios::trunc) << EditMap(s);
  }
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(root / family);
    if (fs::exists(source / family))
      fs::copy(source / family, root / family, fs::copy_options::recursive | fs::copy_options::skip_existing);
  }
  return root.string();
}

const std::string &HugeBadRam(std::string &Map) {
  const std::string from = "#pragma setbadramscope(0x600, 0xF7F)";
  const size_t at = Map.find(from);
  if (at != std::string::npos)
    Map.replace(at, from.size(), "#pragma setbadramscope(0x1000, 0x100FFF)\n#pragma setbadramscope(0x100, 0xF7F)");
  return Map;
}

// Runs builds of one project: a main unit (Source) or a project file
// (ProjectText, with Source as its main unit).
void RunBuilds(benchmark::State &state, const std::string &Device, const std::string &Source,
               const std::string &ProjectText = {}, const std::string &(*EditMap)(std::string &) = nullptr) {
  RegisterCodeGenerators();
  const std::string folder = TempFolder();
  const std::string data = DataRoot(folder, Device, EditMap);
  const std::string dir = (fs::path(folder) / "project").string();
  fs::create_directories(dir);
  const std::string main = dir + "/main.zeul";
  std::ofstream(main, std::ios::binary) << Source;

  // The device and library units, compiled once outside the measurement.
  TProjectInfo warm;
  {
    const std::string root = IncludeTrailingPathDelimiter(data);
    const std::string warmMain = dir + "/warm.zeul";
    std::ofstream(warmMain, std::ios::binary) << "program warm;\nvar b: byte;\nbegin\n  b := 1;\nend.\n";
    warm.IdeDir = root;
    warm.SetProjectFile(ChangeFileExt(warmMain, ".zuv"));
    warm.ProjectName = "warm";
    warm.SetDevice(Device);
    warm.SetClock(8);
    warm.MainUnit = "warm.zeul";
    warm.SearchPaths.Add(root + "Defs/");
    warm.SearchPaths.Add(root + (warm.IsPic18 ? "Uses/p18/" : "Uses/p16/"));
    warm.SearchPaths.Add(warm.ProjectDir);
  }
  TBuildDriver driver;
  driver.Project = &warm;
  driver.DataRoot = data;
  std::string errors;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
    if (e->Kind == 0) errors += e->Text + "\n";
  };
  if (driver.BuildProject(false) != 0) {
    state.SkipWithError(("the device's units do not build:\n" + errors).c_str());
    fs::remove_all(folder);
    return;
  }
  const std::string projectFile = dir + "/main.zuv";
  if (!ProjectText.empty()) std::ofstream(projectFile, std::ios::binary) << ProjectText;

  const bool rss = ResetPeakRss();
  const int64_t rssBefore = StatusKb("VmRSS");
  int ok = 0;
  for (auto _ : state) {
    TProjectInfo project;
    if (!ProjectText.empty()) {
      TProjectFileExtras extras;
      std::string message;
      if (ReadProjectFile(projectFile, project, data, extras, message) != prOk) {
        state.SkipWithError(message.c_str());
        break;
      }
    } else {
      const std::string root = IncludeTrailingPathDelimiter(data);
      project.IdeDir = root;
      project.SetProjectFile(projectFile);
      project.ProjectName = "main";
      project.SetDevice(Device);
      project.SetClock(8);
      project.MainUnit = "main.zeul";
      project.SearchPaths.Add(root + "Defs/");
      project.SearchPaths.Add(root + (project.IsPic18 ? "Uses/p18/" : "Uses/p16/"));
      project.SearchPaths.Add(project.ProjectDir);
    }
    driver.Project = &project;
    errors.clear();
    ok = driver.BuildProject(false) == 0 ? 1 : 0;
    driver.Project = &warm;
  }
  const int64_t hwm = StatusKb("VmHWM");
  state.counters["ok"] = ok;
  state.counters["peak_MB"] = rss && hwm >= 0 && rssBefore >= 0 ? double(hwm - rssBefore) / 1024.0 : 0.0;
  if (!errors.empty()) state.SetLabel(errors.substr(0, errors.find('\n')));
  fs::remove_all(folder);
}

void BM_Constants(benchmark::State &state) {
  std::ostringstream s;
  s << "program main;\nconst\n";
  for (int64_t i = 0; i < state.range(0); ++i) s << "  C" << i << " = " << i % 200 << ";\n";
  s << "var b: byte;\nbegin\n  b := C" << state.range(0) - 1 << ";\nend.\n";
  RunBuilds(state, "P16F877A", s.str());
}

void BM_TypeDeclarations(benchmark::State &state) {
  std::ostringstream s;
  s << "program main;\n";
  for (int64_t i = 1; i <= state.range(0); ++i) s << "type T" << i << " = array[0.." << i % 5 + 1 << "] of byte;\n";
  s << "var b: byte; x: T" << state.range(0) << ";\nbegin\n  b := 1;\n  x[1] := b;\nend.\n";
  RunBuilds(state, "P16F877A", s.str());
}

void BM_NestedArray(benchmark::State &state) {
  std::ostringstream s;
  s << "program main;\ntype T = ";
  for (int64_t i = 0; i < state.range(0); ++i) s << "array[0..1] of ";
  s << "byte;\nvar b: byte;\nbegin\n  b := 1;\nend.\n";
  RunBuilds(state, "P16F877A", s.str());
}

void BM_NamedTypeChain(benchmark::State &state) {
  std::ostringstream s;
  s << "program main;\ntype T0 = byte;\n";
  for (int64_t i = 1; i <= state.range(0); ++i) s << "type T" << i << " = array[0..1] of T" << i - 1 << ";\n";
  s << "var b: byte;\nbegin\n  b := 1;\nend.\n";
  RunBuilds(state, "P16F877A", s.str());
}

void BM_SearchPath(benchmark::State &state) {
  std::ostringstream p;
  p << "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n"
    << "[ProjectFiles]\r\nCount=1\r\nValue0=main.zeul\r\n[SearchPath]\r\nCount=" << state.range(0) << "\r\n";
  for (int64_t i = 0; i < state.range(0); ++i) p << "Value" << i << "=/nowhere/folder" << i << "/\r\n";
  RunBuilds(state, "P16F877A", "program main;\nvar b: byte;\nbegin\n  b := 1;\nend.\n", p.str());
}

void BM_NulMainUnit(benchmark::State &state) {
  RunBuilds(state, "P16F877A", std::string(size_t(state.range(0)) << 20, '\0'));
}

void BM_BlankMainUnit(benchmark::State &state) {
  RunBuilds(state, "P16F877A",
            "program main;\nvar b: byte;\nbegin\n" + std::string(size_t(state.range(0)) << 20, ' ') + "\n  b := 1;\nend.\n");
}

// Byte variables: Fits fills the RAM outside the bad ranges, otherwise
// more than there is.
void BM_HugeBadRam(benchmark::State &state) {
  const int64_t count = state.range(0);
  std::ostringstream s;
  s << "program main;\nvar\n";
  for (int64_t i = 0; i < count; ++i) s << "  v" << i << ": byte;\n";
  s << "begin\n";
  for (int64_t i = 0; i < count; ++i) s << "  v" << i << " := " << i % 250 << ";\n";
  s << "end.\n";
  RunBuilds(state, "P18F452", s.str(), {}, HugeBadRam);
}

}  // namespace

BENCHMARK(BM_Constants)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeDeclarations)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedArray)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamedTypeChain)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPath)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NulMainUnit)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlankMainUnit)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HugeBadRam)->Arg(150)->Arg(400)->Unit(benchmark::kMillisecond);
