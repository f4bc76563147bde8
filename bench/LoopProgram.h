// The loop program of the simulator benchmarks, built by our compiler for a
// device in a data root of its own: 16 array elements updated through an
// index, a word sum and a dword accumulator, a byte xor and a compare with
// a shift, forever (no delay loop), at 8 MHz.
#pragma once
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "codegen/unCodeGenerators.h"
#include "compiler/UnMcuInfo.h"
#include "ide/unBuildDriver.h"
#include "platform/PathUtils.h"

inline const char *const LoopSource = R"(program loop;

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

inline const char *const LoopDevices[] = {"P16F877A", "P18F4520"};

struct TLoopBuild {
  std::string Folder;  // temporary folder of the build
  std::string DataRoot, ProjectDir, MainUnit, HexFile, DbgFile, Error;
  std::unique_ptr<TMcuInfo> Mcu;
};

inline std::string LoopTempFolder() {
  std::random_device rd;
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("kolva_bench_sim_" + std::to_string(rd()));
  std::filesystem::create_directories(path);
  return path.string();
}

// Builds the loop for the device with the build driver, in a data root of
// its own (builds write unit objects beside the library units).
inline TLoopBuild BuildLoop(const std::string &Device) {
  namespace fs = std::filesystem;
  TLoopBuild b;
  b.Folder = LoopTempFolder();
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
  std::ofstream(main, std::ios::binary) << LoopSource;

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
  b.DataRoot = root.string();
  b.ProjectDir = project.ProjectDir;
  b.MainUnit = main;
  b.HexFile = project.HexFile;
  b.DbgFile = project.DbgFile;
  b.Mcu = std::make_unique<TMcuInfo>();
  b.Mcu->LoadFromFile((root / "Defs" / (Device + ".qdx")).string());
  return b;
}

// One build per device for the whole program.
inline const TLoopBuild &BuiltLoop(const std::string &Device) {
  static std::map<std::string, TLoopBuild> built;
  auto it = built.find(Device);
  if (it == built.end()) it = built.emplace(Device, BuildLoop(Device)).first;
  return it->second;
}

inline double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
