// The instruction simulators against gpsim on the same program.
//
// Program: a loop built by our compiler (no delay loop): 16 array elements
// updated through an index, a word sum and a dword accumulator, a byte
// xor and a compare with a shift, for P16F877A (8 MHz) and P18F4520
// (8 MHz). Each iteration is one Run() slice (401 instructions) of the simulator,
// with no breakpoint list or with five breakpoints that are never reached
// (three lines without code, two addresses beyond the program).
//
// Counters:
//   cycles_per_s  instruction cycles simulated per second of CPU time
//   vs_gpsim      cycles_per_s divided by gpsim's on the same HEX file
//                 (gpsim runs "break c N" for 50 million cycles and for 1,000;
//                 the difference of its CPU times is the time of the cycles,
//                 start-up subtracted). Both count the same program's
//                 cycles, so this is also the ratio of instructions per
//                 second. Goal: 2 or more.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "codegen/unCodeGenerators.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"
#include "ide/unBuildDriver.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

const char *const Source = R"(program loop;

var
  i, j: byte;
  sum: word;
  acc: dword;
  buf: array[0..15] of byte;

begin
  sum := 0;
  acc := 0;
  j := 0;
  while true do
  begin
    for i := 0 to 15 do
    begin
      buf[i] := buf[i] + i;
      sum := sum + buf[i];
    end;
    acc := acc + sum;
    j := j xor $5A;
    if j > 100 then
      sum := sum shr 1;
  end;
end.
)";

const char *const Devices[] = {"P16F877A", "P18F4520"};

struct TBuilt {
  std::string Folder, HexFile, DbgFile, Error;
  std::unique_ptr<TMcuInfo> Mcu;
};

std::string TempFolder() {
  std::random_device rd;
  const fs::path path = fs::temp_directory_path() / ("kolva_bench_sim_" + std::to_string(rd()));
  fs::create_directories(path);
  return path.string();
}

// Builds the loop for the device with the build driver, in a data root of
// its own (builds write unit objects beside the library units).
TBuilt Build(const std::string &Device) {
  TBuilt b;
  b.Folder = TempFolder();
  const fs::path source = KOLVA_DATA_DIR;
  const fs::path root = fs::path(b.Folder) / "data";
  fs::create_directories(root / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
    const fs::path f = source / "Defs" / (Device + suffix);
    if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename());
  }
  const bool pic18 = Device.find("P18") != std::string::npos;
  const char *family = pic18 ? "Uses/p18" : "Uses/p16";
  fs::create_directories(root / family);
  fs::copy(source / family, root / family, fs::copy_options::recursive);
  const std::string main = (fs::path(b.Folder) / "project" / "main.zeul").string();
  fs::create_directories(fs::path(main).parent_path());
  std::ofstream(main, std::ios::binary) << Source;

  RegisterCodeGenerators();
  TProjectInfo project;
  const std::string data = IncludeTrailingPathDelimiter(root.string());
  project.IdeDir = data;
  project.SetProjectFile(ChangeFileExt(main, ".zuv"));
  project.ProjectName = "main";
  project.SetDevice(Device);
  project.SetClock(8);
  project.MainUnit = "main.zeul";
  project.SearchPaths.Add(data + "Defs/");
  project.SearchPaths.Add(data + family + "/");
  project.SearchPaths.Add(project.ProjectDir);
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = root.string();
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
    if (e->Kind == 0) b.Error += e->Text + "\n";
  };
  if (driver.BuildProject(false) != 0 || !fs::exists(project.HexFile)) {
    b.Error = "the loop does not build:\n" + b.Error;
    return b;
  }
  b.HexFile = project.HexFile;
  b.DbgFile = project.DbgFile;
  b.Mcu = std::make_unique<TMcuInfo>();
  b.Mcu->LoadFromFile((root / "Defs" / (Device + ".qdx")).string());
  return b;
}

const TBuilt &Built(const std::string &Device) {
  static std::map<std::string, TBuilt> built;
  auto it = built.find(Device);
  if (it == built.end()) it = built.emplace(Device, Build(Device)).first;
  return it->second;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// CPU seconds of one gpsim run of `Cycles` cycles; < 0 when gpsim fails.
double GpsimSeconds(const std::string &Device, const std::string &Hex, long Cycles) {
  const std::string processor = "p" + LowerCase(Device.substr(1));
  const std::string script = fs::path(Hex).replace_extension(".stc").string();
  {
    std::ofstream s(script);
    if (processor.compare(0, 3, "p18") == 0)
      s << processor << ".CONFIG2H = 0\n";
    else
      s << processor << ".CONFIG = 0x3FFB\n";
    s << "break c " << Cycles << "\nrun\nquit\n";
  }
  std::vector<std::string> args = {"gpsim", "-i", "-p", processor, "-c", script, Hex};
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "gpsim", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// gpsim's cycles per CPU second on the HEX file, start-up subtracted (the
// best of three); 0 when gpsim is not there.
double GpsimRate(const std::string &Device, const std::string &Hex) {
  static std::map<std::string, double> rates;
  if (auto it = rates.find(Device); it != rates.end()) return it->second;
  constexpr long Long = 50000000, Short = 1000;
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const double full = GpsimSeconds(Device, Hex, Long), start = GpsimSeconds(Device, Hex, Short);
    if (full < 0 || start < 0 || full <= start) return rates[Device] = 0;
    best = std::max(best, double(Long - Short) / (full - start));
  }
  return rates[Device] = best;
}

void BM_Simulator(benchmark::State &state) {
  const std::string device = Devices[state.range(0)];
  const bool breakpoints = state.range(1) != 0;
  const TBuilt &built = Built(device);
  if (!built.Error.empty()) {
    state.SkipWithError(built.Error.c_str());
    return;
  }
  std::unique_ptr<TAbstractDebuger> sim;
  if (device.find("P18") != std::string::npos)
    sim = TPic18Simulator::Create(built.Mcu.get());
  else
    sim = TPic16Simulator::Create(built.Mcu.get());
  sim->LoadDebugInfo(built.DbgFile);
  TBreakpointList list;
  if (breakpoints) {
    const std::string file = sim->SourceFiles.Count() > 0 ? sim->SourceFiles[0] : "main.zeul";
    for (int32_t line : {3, 5, 9}) list.AddLine(file, line);
    list.AddAddress(0x7F00);
    list.AddAddress(0x7F02);
    sim->SetBreakpointList(&list);
  }
  sim->Start();
  sim->Running = true;
  const uint64_t first = sim->CycleCount;
  const double start = ThreadSeconds();
  for (auto _ : state) {
    if (sim->Run() != 1) {
      state.SkipWithError("the loop stopped");
      break;
    }
  }
  const double seconds = ThreadSeconds() - start;
  const double rate = seconds > 0 ? double(sim->CycleCount - first) / seconds : 0;
  state.counters["cycles_per_s"] = rate;
  const double gpsim = GpsimRate(device, built.HexFile);
  if (gpsim > 0) {
    state.counters["gpsim_cycles_per_s"] = gpsim;
    state.counters["vs_gpsim"] = rate / gpsim;
  }
}

}  // namespace

BENCHMARK(BM_Simulator)
    ->ArgNames({"device", "breakpoints"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->MinTime(1.0);
