// The writes of the files that several programs share, each under its lock
// and flushed to the disk (the disk's flush is most of each figure):
//
// BM_SaveProject/N: Save Project of a project of N units and N search
// folders (a ".zuv" of about 60 bytes per entry) after one change (the
// clock), as a window that read the project saves it.
// BM_SaveRegistryValue: one value written into a registry.ini of 300
// values (TERVANTO's "PIC Index" at a device selection).
// BM_SaveWatchList: one key written into a watch list (".wch") of 300 keys
// in the user's own folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "ide/unProjectFile.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"
#include "platform/TRegistry.h"
#include "platform/UserFolders.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own, with the user's folders (settings, runtime) in it.
struct TBenchFolder {
  fs::path Root;
  TBenchFolder() {
    char name[] = "/tmp/kolva_bench_XXXXXX";
    Root = ::mkdtemp(name);
    for (const char *sub : {"config", "cache", "run"}) fs::create_directories(Root / sub);
    fs::permissions(Root / "run", fs::perms::owner_all);
    ::setenv("XDG_CONFIG_HOME", (Root / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (Root / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (Root / "run").c_str(), 1);
  }
  ~TBenchFolder() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
};

void BM_SaveProject(benchmark::State &state) {
  TBenchFolder folder;
  const std::string file = (folder.Root / "many.zuv").string();
  TProjectInfo written;
  written.SetProjectFile(file);
  written.SetDevice("P16F877A");
  written.SetClock(8);
  written.MainUnit = "main.zeul";
  for (int i = 0; i < state.range(0); ++i) {
    written.ProjectFiles.Add("u" + std::to_string(i) + ".zeul");
    written.SearchPaths.Add("/home/user/projects/library/folder" + std::to_string(i) + "/");
  }
  std::string message;
  if (!WriteProjectFile(written, false, 0, message)) state.SkipWithError(message.c_str());
  TProjectInfo project;
  TProjectFileExtras extras;
  if (ReadProjectFile(file, project, KOLVA_DATA_DIR, extras, message) != prOk) state.SkipWithError(message.c_str());
  double clock = 8;
  for (auto _ : state) {
    project.SetClock(clock += 1);
    if (!WriteProjectFile(project, false, 0, message)) state.SkipWithError(message.c_str());
  }
  state.counters["bytes"] = double(fs::file_size(file));
}
BENCHMARK(BM_SaveProject)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SaveRegistryValue(benchmark::State &state) {
  TBenchFolder folder;
  const std::string file = ProgramConfigDir("") + "registry.ini";
  std::string text = "[Software\\Quillmark\\TERVANTO v5]\r\n";
  for (int i = 0; i < 300; ++i) text += "Value" + std::to_string(i) + "=" + std::to_string(i * 7) + "\r\n";
  if (!WriteFileSafely(file, text)) state.SkipWithError("no registry");
  int index = 0;
  for (auto _ : state) {
    TRegistry registry(file);
    if (!registry.OpenKey("Software\\Quillmark\\TERVANTO v5", false) ||
        !registry.WriteValues({{"PIC Index", std::to_string(++index)}}))
      state.SkipWithError("not written");
  }
}
BENCHMARK(BM_SaveRegistryValue)->Unit(benchmark::kMillisecond);

void BM_SaveWatchList(benchmark::State &state) {
  TBenchFolder folder;
  const std::string file = (folder.Root / "many.wch").string();
  std::string text = "[Watch]\r\n";
  for (int i = 0; i < 300; ++i) text += "Name" + std::to_string(i) + "=variable" + std::to_string(i) + "\r\n";
  if (!WriteFileSafely(file, text)) state.SkipWithError("no watch list");
  int index = 0;
  for (auto _ : state) {
    TIniFile ini(file);
    ini.WriteString("Watch", "Shown", std::to_string(++index));
    if (!ini.UpdateFile()) state.SkipWithError("not written");
  }
}
BENCHMARK(BM_SaveWatchList)->Unit(benchmark::kMillisecond);

}  // namespace
