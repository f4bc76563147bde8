// Building a generated program of 10,000 source lines from source to HEX
// through the build driver, as the IDE's Build does: the main unit is
// compiled (front end, optimiser, code generator), linked, written as HEX,
// debug image and listing. The device's definition unit and the library
// units are compiled by the first build and kept by the driver across
// builds, as in the IDE, so each measured build compiles the program alone.
// Device P18F8722 (128 KB of code). The program: globals of every integer
// width, 380 routines of 25 lines each (value parameters, locals,
// arithmetic, shifts, comparisons, if, while, for, repeat, case, calls) and
// a main block that calls them. Counter "lines/s": source lines built per
// second of wall time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "platform/PathUtils.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRoutines = 380;
constexpr int kLinesPerRoutine = 25;

std::string TempFolder() {
  std::random_device rd;
  const fs::path path = fs::temp_directory_path() / ("kolva_bench_build_" + std::to_string(rd()));
  fs::create_directories(path);
  return path.string();
}

// One routine of exactly kLinesPerRoutine lines; routine k calls k - 1
// unless k is a multiple of 8 (call chains stay within the hardware stack).
void Routine(std::ostringstream &s, int k) {
  const std::string n = std::to_string(k);
  s << "procedure Work" << n << "(a: byte; b: word);\n"                  // 1
    << "var\n"                                                          // 2
    << "  i, t: byte;\n"                                                // 3
    << "  u: word;\n"                                                   // 4
    << "begin\n"                                                        // 5
    << "  t := a + " << (k % 200) << ";\n"                              // 6
    << "  u := b - t;\n"                                                // 7
    << "  gw" << k % 8 << " := gw" << (k + 1) % 8 << " + u;\n"          // 8
    << "  gd" << k % 4 << " := gd" << (k + 1) % 4 << " + gw0;\n"        // 9
    << "  gb" << k % 8 << " := t shl 2;\n"                              // 10
    << "  if t > gb" << (k + 3) % 8 << " then\n"                        // 11
    << "    gb0 := gb0 + 1\n"                                           // 12
    << "  else\n"                                                       // 13
    << "    gb1 := gb1 - 1;\n"                                          // 14
    << "  for i := 1 to 5 do\n"                                         // 15
    << "    gw1 := gw1 + i;\n"                                          // 16
    << "  while u > 100 do\n"                                           // 17
    << "    u := u shr 1;\n"                                            // 18
    << "  case a of\n"                                                  // 19
    << "    1: gb2 := 3;\n"                                             // 20
    << "    2: gb3 := 4\n"                                              // 21
    << "  else gb4 := 5;\n"                                             // 22
    << "  end;\n"                                                       // 23
    << (k % 8 != 0 ? "  Work" + std::to_string(k - 1) + "(t, u);\n" : "  gb5 := t;\n")  // 24
    << "end;\n";                                                        // 25
}

// The program text and its number of lines.
std::string Program(int &Lines) {
  std::ostringstream s;
  s << "program main;\n\nvar\n";
  for (int k = 0; k < 8; ++k) s << "  gb" << k << ": byte;\n";
  for (int k = 0; k < 8; ++k) s << "  gw" << k << ": word;\n";
  for (int k = 0; k < 4; ++k) s << "  gd" << k << ": dword;\n";
  s << "  gi: integer;\n  gl: longint;\n\n";
  for (int k = 0; k < kRoutines; ++k) Routine(s, k);
  s << "\nbegin\n";
  std::string text = s.str();
  int lines = 0;
  for (char c : text) lines += c == '\n';
  // The main block fills the rest of the 10,000 lines, one call a line.
  std::ostringstream m;
  for (int k = 0; lines < 10000 - 1; ++k, ++lines) m << "  Work" << (k % kRoutines) << "(" << k % 256 << ", gw2);\n";
  m << "end.\n";
  ++lines;
  Lines = lines;
  return text + m.str();
}

// The device's files and the library folders in a data root of its own:
// builds write unit objects beside them.
std::string DataRoot(const std::string &Folder, const std::string &Device) {
  const fs::path source = (fs::path(__FILE__).parent_path() / ".." / "data").lexically_normal();
  const fs::path root = fs::path(Folder) / "data";
  fs::create_directories(root / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
    const fs::path f = source / "Defs" / (Device + suffix);
    if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename());
  }
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(root / family);
    if (fs::exists(source / family))
      fs::copy(source / family, root / family, fs::copy_options::recursive | fs::copy_options::skip_existing);
  }
  return root.string();
}

void BM_BuildProgram(benchmark::State &state) {
  RegisterCodeGenerators();
  const std::string device = "P18F8722";
  const std::string folder = TempFolder();
  const std::string data = DataRoot(folder, device);
  int lines = 0;
  const std::string main = (fs::path(folder) / "project" / "main.zeul").string();
  fs::create_directories(fs::path(main).parent_path());
  std::ofstream(main, std::ios::binary) << Program(lines);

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
  for (auto _ : state) {
    if (driver.BuildProject(false) != 0) {
      state.SkipWithError(("the program does not build:\n" + errors).c_str());
      break;
    }
  }
  state.counters["lines"] = lines;
  state.counters["lines/s"] =
      benchmark::Counter(double(lines) * double(state.iterations()), benchmark::Counter::kIsRate);
  fs::remove_all(folder);
}

}  // namespace

BENCHMARK(BM_BuildProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
