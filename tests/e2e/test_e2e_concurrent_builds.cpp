// Builds started together, as real processes (kolva-build, and the
// window's build driver in this process beside a kolva-build): two builds
// of one project, the window's and the command line's of one project, the
// two project files of one folder for two devices, and four projects that
// share a library folder (and so the cache of its objects). Builds of one
// project wait for each other and say so; every build succeeds as it does
// when the same builds run in a row, and leaves the HEX file that such a
// build leaves. Every second round starts without any unit object.
//
// CI runs a few rounds of each; a campaign runs more:
//   KOLVA_CONCURRENT_ROUNDS=200 e2e_tests --gtest_filter='ConcurrentBuilds.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

int RoundCount(int ci) {
  const char *rounds = std::getenv("KOLVA_CONCURRENT_ROUNDS");
  return rounds ? std::max(1, std::atoi(rounds)) : ci;
}

// A unit of a chain: unit i uses unit i - 1 (its constant; a call of its
// function only every third unit, so that the calls nest within the
// PIC16's stack).
std::string ChainUnit(const std::string &prefix, int i, int value) {
  std::ostringstream s;
  s << "unit " << prefix << i << ";\n";
  if (i > 0) s << "uses " << prefix << i - 1 << ";\n";
  s << "const\n  K" << prefix << i << " = " << value << ";\nvar\n  v" << prefix << i << ": byte;\n";
  s << "function F" << prefix << i << "(x: byte): byte;\nbegin\n  result := x + K" << prefix << i;
  if (i > 0) s << " + K" << prefix << i - 1;
  if (i % 3 == 1) s << " + F" << prefix << i - 1 << "(x)";
  s << ";\nend;\nend.\n";
  return s.str();
}

std::string MainProgram(const std::vector<std::string> &units, int value) {
  std::ostringstream s;
  s << "program qmain;\nuses ";
  for (size_t k = 0; k < units.size(); ++k) s << (k ? ", " : "") << units[k];
  s << ";\nvar\n  mv: byte;\nbegin\n  mv := " << value << ";\n";
  for (const std::string &u : units) s << "  mv := F" << u << "(mv);\n  v" << u << " := mv;\n";
  s << "end.\n";
  return s.str();
}

std::string ProjectFile(const std::string &device, const std::vector<std::string> &folders) {
  std::string s = "[DeviceName]\r\nValue=" + device +
                  "\r\n\r\n[DeviceClock]\r\nValue=8\r\n\r\n[MainUnit]\r\nValue=qmain.zeul\r\n\r\n[DeviceFlags]\r\n"
                  "Count=0\r\n\r\n[BuildSimDebug]\r\nBuild=0\r\nSimDebug=0\r\n\r\n[ProjectFiles]\r\nCount=1\r\n"
                  "Value0=qmain.zeul\r\n\r\n[OtherFiles]\r\nCount=0\r\n\r\n[SearchPath]\r\nCount=" +
                  std::to_string(folders.size()) + "\r\n";
  for (size_t i = 0; i < folders.size(); ++i) s += "Value" + std::to_string(i) + "=" + folders[i] + "\r\n";
  return s + "\r\n[EEPROMinfo]\r\nisused=0\r\n";
}

struct TOutcome {
  int Status = -1;
  std::string Output;
};

class ConcurrentBuilds : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterCodeGenerators();
    Data = Dir.Path() + "/data";
    CopyDataSources(KOLVA_DATA_DIR, Data, {"P16F877A", "P18F452"});
    Cache = Dir.Path() + "/cache";
    const char *old = std::getenv("XDG_CACHE_HOME");
    if (old) FOldCache = old;
    FHadCache = old != nullptr;
    // The window's builds in this process share the cache of the others.
    ::setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
  }
  void TearDown() override {
    if (FHadCache)
      ::setenv("XDG_CACHE_HOME", FOldCache.c_str(), 1);
    else
      ::unsetenv("XDG_CACHE_HOME");
  }

  TOutcome Tool(const std::string &ProjectFileName) const {
    TOutcome o;
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", Cache}};
    options.TimeoutSeconds = 600;
    o.Status = RunProgram({KOLVA_BUILD_TOOL, "--data", Data, ProjectFileName}, &o.Output, options);
    return o;
  }

  // The window's build of the project file, with a driver of its own.
  TOutcome Window(const std::string &ProjectFileName) const {
    TOutcome o;
    TProjectInfo project;
    TProjectFileExtras extras;
    std::string message;
    if (ReadProjectFile(ProjectFileName, project, Data, extras, message) != prOk) {
      o.Output = message;
      return o;
    }
    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = Data;
    if (!ProjectConfigWords(project, Data, driver.ConfigWords, message)) {
      o.Output = message;
      return o;
    }
    driver.OnMessage = [&o](std::unique_ptr<TErrorStructure> e) {
      static const char *kinds[] = {"E-", "H-", "W-", "S-"};
      o.Output += std::string(e->Kind < 4 ? kinds[e->Kind] : "E-") + std::to_string(e->Number) + "\t" + e->Text + "\n";
    };
    o.Status = driver.BuildProject(false) == 0 ? 0 : 1;
    return o;
  }

  // Runs the builds together, each in a thread of its own (the command
  // line's in its own process).
  std::vector<TOutcome> Together(const std::vector<std::function<TOutcome()>> &builds) const {
    std::vector<TOutcome> outcomes(builds.size());
    std::vector<std::thread> threads;
    for (size_t i = 1; i < builds.size(); ++i) threads.emplace_back([&, i] { outcomes[i] = builds[i](); });
    outcomes[0] = builds[0]();
    for (std::thread &t : threads) t.join();
    return outcomes;
  }

  // Every unit object of the project folders and of the cache goes.
  void RemoveObjects(const std::vector<std::string> &Folders) const {
    std::error_code ec;
    fs::remove_all(Cache, ec);
    for (const std::string &folder : Folders)
      for (const auto &e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".qob") fs::remove(e.path(), ec);
  }

  // Runs `rounds` rounds of `builds` together against the HEX files the
  // same builds leave in a row; `hexFiles[i]` is the HEX file of build i.
  void RunRounds(int rounds, const std::vector<std::string> &folders,
                 const std::vector<std::function<TOutcome()>> &builds, const std::vector<std::string> &hexFiles) {
    // In a row.
    RemoveObjects(folders);
    std::vector<std::string> reference;
    for (size_t i = 0; i < builds.size(); ++i) {
      const TOutcome o = builds[i]();
      ASSERT_EQ(o.Status, 0) << o.Output;
      reference.push_back(ReadFileBytes(hexFiles[i]));
      ASSERT_FALSE(reference.back().empty()) << hexFiles[i];
    }
    int waited = 0, run = 0;
    for (int round = 0; round < rounds; ++round) {
      ++run;
      SCOPED_TRACE("round " + std::to_string(round));
      if (round % 2 == 1) RemoveObjects(folders);
      const std::vector<TOutcome> outcomes = Together(builds);
      for (size_t i = 0; i < outcomes.size(); ++i) {
        EXPECT_EQ(outcomes[i].Status, 0) << "build " << i << "\n" << outcomes[i].Output;
        EXPECT_TRUE(ContainsText(outcomes[i].Output, "S-100")) << "build " << i << "\n" << outcomes[i].Output;
        if (ContainsText(outcomes[i].Output, "Waiting for another build")) ++waited;
      }
      // Each build that said "Success" left its HEX file, the one a build
      // in a row leaves.
      for (size_t i = 0; i < hexFiles.size(); ++i)
        EXPECT_EQ(ReadFileBytes(hexFiles[i]), reference[i]) << hexFiles[i];
      if (HasFailure()) break;
    }
    // A failed round ends the run: the rounds run, the last of them failed.
    std::printf("%d of %d rounds of %zu builds run%s, %d waits said\n", run, rounds, builds.size(),
                HasFailure() ? " (the last failed)" : "", waited);
  }

  // A project of `units` units of a chain in Folder, its main program
  // using the last; its project file.
  std::string ChainProject(const std::string &Folder, const std::string &Name, const std::string &Device, int units,
                           const std::vector<std::string> &SearchFolders = {}) const {
    fs::create_directories(Folder);
    for (int i = 0; i < units; ++i)
      WriteText(Folder + "/q" + std::to_string(i) + ".zeul", ChainUnit("q", i, i + 1));
    WriteText(Folder + "/qmain.zeul", MainProgram({"q" + std::to_string(units - 1)}, 3));
    const std::string file = Folder + "/" + Name + ".zuv";
    WriteText(file, ProjectFile(Device, SearchFolders));
    return file;
  }
  static void WriteText(const std::string &Path, const std::string &Text) {
    std::FILE *f = std::fopen(Path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << Path;
    std::fwrite(Text.data(), 1, Text.size(), f);
    std::fclose(f);
  }

  TTempDir Dir;
  std::string Data, Cache;

private:
  std::string FOldCache;
  bool FHadCache = false;
};

TEST_F(ConcurrentBuilds, TwoCommandLineBuildsOfOneProject) {
  const std::string folder = Dir.Path() + "/p";
  const std::string zuv = ChainProject(folder, "qmain", "P16F877A", 13);
  RunRounds(RoundCount(2), {folder}, {[&] { return Tool(zuv); }, [&] { return Tool(zuv); }},
            {folder + "/qmain.hex", folder + "/qmain.hex"});
}

TEST_F(ConcurrentBuilds, TheWindowAndTheCommandLineBuildOneProject) {
  const std::string folder = Dir.Path() + "/p";
  const std::string zuv = ChainProject(folder, "qmain", "P18F452", 6);
  RunRounds(RoundCount(2), {folder}, {[&] { return Window(zuv); }, [&] { return Tool(zuv); }},
         {folder + "/qmain.hex", folder + "/qmain.hex"});
}

TEST_F(ConcurrentBuilds, TwoProjectFilesOfOneFolderForTwoDevices) {
  const std::string folder = Dir.Path() + "/p";
  const std::string a = ChainProject(folder, "qmain", "P16F877A", 6);
  const std::string b = folder + "/other.zuv";
  WriteText(b, ProjectFile("P18F452", {}));
  RunRounds(RoundCount(2), {folder}, {[&] { return Tool(a); }, [&] { return Tool(b); }},
         {folder + "/qmain.hex", folder + "/other.hex"});
}

TEST_F(ConcurrentBuilds, FourProjectsShareALibraryFolder) {
  const std::string lib = Dir.Path() + "/lib/";
  fs::create_directories(lib);
  for (int i = 0; i < 6; ++i) WriteText(lib + "s" + std::to_string(i) + ".zeul", ChainUnit("s", i, 10 + i));
  std::vector<std::string> folders = {lib}, hexFiles;
  std::vector<std::function<TOutcome()>> builds;
  for (int p = 0; p < 4; ++p) {
    const std::string folder = Dir.Path() + "/p" + std::to_string(p);
    fs::create_directories(folder);
    WriteText(folder + "/qmain.zeul", MainProgram({"s5"}, p + 1));
    const std::string zuv = folder + "/qmain.zuv";
    WriteText(zuv, ProjectFile("P16F877A", {lib}));
    folders.push_back(folder);
    hexFiles.push_back(folder + "/qmain.hex");
    builds.push_back([this, zuv] { return Tool(zuv); });
  }
  RunRounds(RoundCount(1), folders, builds, hexFiles);
}

}  // namespace
