// The recursive build run over fake IDE hooks, and once over the examples
// with the build driver.
#include <gtest/gtest.h>

#include <filesystem>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "codegen/unCodeGenerators.h"
#include "compiler/IdeClasses.h"
#include "ide/unBuildDriver.h"
#include "ide/unProjectFile.h"
#include "platform/StrUtils.h"
#include "tools/unRecursiveBuildRun.h"

namespace fs = std::filesystem;

namespace {

// An IDE with a scripted build: each build reports two messages; build
// number FailAt fails.
struct TFakeIde {
  // Opens, builds and applied devices in the order the run asked for them, so one comparison
  // checks both the calls and their order.
  std::vector<std::string> Calls;
  std::vector<std::string> Devices;
  // Builds counts from 1, so the -1 in FailAt and StopAt matches no build.
  int Selected = -1, Builds = 0, FailAt = -1, StopAt = -1;
  bool Progress = true;
  TRecursiveBuildRun *Run = nullptr;

  // The hooks capture this and the run's address, so both objects must stay where they are while
  // the hooks can be called.
  void Bind(TRecursiveBuildRun &run) {
    Run = &run;
    TRecursiveBuildHooks &h = run.Hooks;
    h.OpenFile = [this](const std::string &f) { Calls.push_back("open " + f); };
    h.BuildProject = [this](bool all) {
      ++Builds;
      // The text carries the state at the time of the call: a display left on shows as " progress"
      // at the end, so a plain "build all" proves it was off.
      Calls.push_back(std::string("build") + (all ? " all" : "") + (Progress ? " progress" : ""));
      // The flag is set from inside the build, which still ends normally, so a test sees what the
      // run does with the build it was in.
      if (Builds == StopAt) Run->StopRequested = true;  // "Stop" clicked during this build
      return Builds == FailAt ? 1 : 0;
    };
    h.MessageTexts = [this] {
      return std::vector<std::string>{"message " + std::to_string(Builds) + "a", "message " + std::to_string(Builds) + "b"};
    };
    h.DeviceCount = [this] { return int32_t(Devices.size()); };
    h.DeviceText = [this](int32_t i) { return Devices[size_t(i)]; };
    h.SelectDevice = [this](int32_t i) { Selected = i; };
    // Uses the index SelectDevice stored; applying before selecting would index with -1.
    h.ApplySelectedDevice = [this] { Calls.push_back("apply " + Devices[size_t(Selected)]); };
    h.SetProgressEnabled = [this](bool on) { Progress = on; };
    h.Now = [] { return std::string("NOW"); };
  }
};

// gtest makes a new fixture for each test, so counts and lists begin fresh. A test changes hooks,
// devices or LogFileName after SetUp and before it starts the run.
struct TRunFixture : ::testing::Test {
  TTempDir Dir;
  TRecursiveBuildRun Run;
  TFakeIde Ide;
  std::vector<std::string> Memo, Status;
  void SetUp() override {
    Ide.Bind(Run);
    Run.LogFileName = Dir.File("log.txt");
    Run.OnMemoLine = [this](const std::string &l) { Memo.push_back(l); };
    Run.OnStatus = [this](const std::string &s) { Status.push_back(s); };
  }
  std::vector<std::string> Log() const { return SplitLines(ReadFileBytes(Run.LogFileName)); }
};

}  // namespace

using RecursiveBuildRun = TRunFixture;

// A failed build and a missing file do not make BuildProjects return false; they show in the log.
// The missing file gets its header and an error line, without the two empty lines that follow a
// build's messages, yet it counts towards 3/3.
TEST_F(RecursiveBuildRun, ProjectsLogEveryMessageAndAMissingFile) {
  const std::string a = Dir.Write("a/a.zuv", "x"), b = Dir.Write("b/b.zuv", "x"), gone = Dir.Write("c/c.zuv", "x");
  Run.AddFoundFile(a);
  Run.AddFoundFile(gone);
  Run.AddFoundFile(b);
  Run.AddFoundFile(UpperCase(a));  // the same name in other letters
  ASSERT_EQ(Run.ProjectList.size(), 3u);
  fs::remove(gone);  // deleted after the scan
  // The missing file never reaches BuildProject, so build 2 is b, the third project.
  Ide.FailAt = 2;
  Run.RebuildAll = true;
  ASSERT_TRUE(Run.BuildProjects()) << Run.Error();
  const std::vector<std::string> expected = {"Build started at: NOW",
                                             "",
                                             "Compiling " + a + "...",
                                             "message 1a",
                                             "message 1b",
                                             "",
                                             "",
                                             "Compiling " + gone + "...",
                                             "Error: File not found- " + gone,
                                             "Compiling " + b + "...",
                                             "message 2a",
                                             "message 2b",
                                             "",
                                             "",
                                             "Finished at: NOW"};
  EXPECT_EQ(Log(), expected);
  EXPECT_EQ(Ide.Calls, (std::vector<std::string>{"open " + a, "build all", "open " + b, "build all"}))
      << "the builds run without the progress display";
  EXPECT_TRUE(Ide.Progress) << "the progress display is back on after the run";
  EXPECT_EQ(Memo, (std::vector<std::string>{"Compiling " + a + "...", "Success: " + a, "", "Compiling " + gone + "...",
                                            "Compiling " + b + "...", "Error: " + b, ""}));
  EXPECT_EQ(Status, (std::vector<std::string>{"0/3", "1/3", "1/3", "2/3", "3/3"}));
}

// Build 2 sets the stop, yet its two messages are logged before "Stopped at", and "Finished at"
// still closes the log. The last three projects are not built, and the run still returns true.
TEST_F(RecursiveBuildRun, StopInTheSecondOfFiveBuilds) {
  for (int i = 0; i < 5; ++i) Run.AddFoundFile(Dir.Write("p" + std::to_string(i) + ".zuv", "x"));
  Ide.StopAt = 2;
  ASSERT_TRUE(Run.BuildProjects());
  const std::vector<std::string> log = Log();
  // The size is unsigned, so log.size() - 4 would wrap round on a shorter log.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[log.size() - 4], "message 2a");
  EXPECT_EQ(log[log.size() - 3], "message 2b");
  EXPECT_EQ(log[log.size() - 2], "Stopped at: NOW");
  EXPECT_EQ(log.back(), "Finished at: NOW");
  EXPECT_EQ(Ide.Builds, 2);
  EXPECT_TRUE(Ide.Progress);
}

// The separator at index 2 is neither applied nor built, so P16F628A is build 3, the one that
// fails. The status goes by place in the list, separator included: 1/4, 2/4, then 4/4.
TEST_F(RecursiveBuildRun, EveryDeviceSkipsTheSeparator) {
  Ide.Devices = {"P16F877A", "P18F452", "--------------", "P16F628A"};
  Ide.FailAt = 3;
  ASSERT_TRUE(Run.BuildForEveryDevice());
  EXPECT_EQ(Log(), (std::vector<std::string>{"Build started at: NOW", "", "P16F877A", "message 1a", "message 1b", "",
                                             "P18F452", "message 2a", "message 2b", "", "P16F628A", "message 3a",
                                             "message 3b", "", "Finished at: NOW"}));
  EXPECT_EQ(Ide.Calls, (std::vector<std::string>{"apply P16F877A", "build", "apply P18F452", "build",
                                                 "apply P16F628A", "build"}));
  EXPECT_EQ(Memo, (std::vector<std::string>{"Success: P16F877A", "Success: P18F452", "Error: P16F628A"}));
  EXPECT_EQ(Status, (std::vector<std::string>{"1/4", "2/4", "4/4"})) << "the separator leaves the count alone";
}

TEST_F(RecursiveBuildRun, ALogThatCannotBeCreatedStopsBeforeAnyBuild) {
  Run.AddFoundFile(Dir.Write("a.zuv", "x"));
  Run.LogFileName = Dir.File("no/such/folder/log.txt");
  EXPECT_FALSE(Run.BuildProjects());
  EXPECT_NE(Run.Error().find("no/such/folder/log.txt"), std::string::npos);
  EXPECT_EQ(Ide.Builds, 0);
  EXPECT_TRUE(Ide.Progress);
}

TEST_F(RecursiveBuildRun, AnExceptionInOneBuildIsLoggedAndTheRunGoesOn) {
  Run.AddFoundFile(Dir.Write("a.zuv", "x"));
  Run.AddFoundFile(Dir.Write("b.zuv", "x"));
  // Replaces the fake's hook, so opens are no longer recorded in Calls. The throw for a.zuv skips
  // its build and leaves b.zuv as the single build counted.
  Run.Hooks.OpenFile = [](const std::string &f) {
    if (f.find("a.zuv") != std::string::npos) throw std::runtime_error("cannot open");
  };
  ASSERT_TRUE(Run.BuildProjects());
  const std::vector<std::string> log = Log();
  // The start time, an empty line and the "Compiling" header come first, so the first project's
  // error is at index 3.
  EXPECT_EQ(log[3], "Error: " + Run.ProjectList[0]);
  EXPECT_EQ(Ide.Builds, 1);
}

// Every example project, found as the folder scan would find it, opened and
// built with the build driver: one success per project, its messages logged.
TEST(RecursiveBuildExamples, BuildsEveryExampleWithTheBuildDriver) {
  TTempDir dir;
  std::string data;
  for (const char *device : {"P16F877A", "P18F452"}) data = MakeDataRoot(dir, device);
  // The builds write their .hex beside the project, so they work on a copy.
  fs::copy(ExamplesDir(), dir.File("examples"), fs::copy_options::recursive);
  TRecursiveBuildRun run;
  for (const auto &entry : fs::recursive_directory_iterator(dir.File("examples")))
    if (entry.path().extension() == ".zuv") run.AddFoundFile(entry.path().string());
  // Directory iteration has no set order; sorting makes the run order repeatable.
  std::sort(run.ProjectList.begin(), run.ProjectList.end());
  // Without this an empty scan would pass, with 0 successes for 0 projects.
  ASSERT_GE(run.ProjectList.size(), 5u);

  RegisterCodeGenerators();
  TBuildDriver driver;
  driver.DataRoot = data + "/";
  // The driver gets a raw pointer in OpenFile and uses it in the later BuildProject, so the owner
  // stands outside the hooks.
  std::unique_ptr<TProjectInfo> project;
  std::vector<std::string> messages;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> m) { messages.push_back(m->Text); };
  run.Hooks.OpenFile = [&](const std::string &file) {
    project = std::make_unique<TProjectInfo>();
    TProjectFileExtras extras;
    std::string error;
    // The run turns the throw into an error for this project, so the success count below falls
    // short.
    if (ReadProjectFile(file, *project, driver.DataRoot, extras, error) != prOk) throw std::runtime_error(error);
    driver.Project = project.get();
  };
  run.Hooks.BuildProject = [&](bool all) {
    // Messages gather through OnMessage during the build; without the clear, each project's log
    // part would repeat those of the projects before it.
    messages.clear();
    return driver.BuildProject(all);
  };
  run.Hooks.MessageTexts = [&] { return messages; };
  std::vector<std::string> memo;
  run.OnMemoLine = [&](const std::string &l) { memo.push_back(l); };
  run.LogFileName = dir.File("recursive_build_log.txt");
  run.RebuildAll = true;
  ASSERT_TRUE(run.BuildProjects());
  int successes = 0;
  for (const std::string &l : memo) successes += l.rfind("Success: ", 0) == 0;
  EXPECT_EQ(successes, int(run.ProjectList.size())) << JoinLinesCrLf(memo);
  const std::string log = ReadFileBytes(run.LogFileName);
  EXPECT_NE(log.find("Success (Release build)"), std::string::npos) << log;
  EXPECT_NE(log.find("Used ROM"), std::string::npos);
  // One successful project is enough for the log searches above; this checks the output of each.
  for (const std::string &p : run.ProjectList) EXPECT_TRUE(fs::exists(fs::path(p).replace_extension(".hex"))) << p;
}
