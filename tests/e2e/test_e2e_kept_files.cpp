// What a command-line build (kolva-build, run as an ordinary user: this one,
// or "nobody" when the tests run as root) leaves of the user's files, on a
// copy of an example: a ".zuv" that cannot be read as a project is refused
// with the reason, and nothing is written over it or beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

#include "E2eSupport.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

class E2eKeptFiles : public ::testing::Test {
protected:
  TTempDir Dir;
  std::string Data, Project, Folder;

  void SetUp() override {
    if (::geteuid() == 0 && !CanRunAsNobody())
      GTEST_SKIP() << NobodyReason() << ": a build as root would not show what an ordinary user's build does";
    Data = MakeDataRoot(Dir, "P16F877A");
    CopyFolderFiles(ExamplesDir() + "/first", Dir.File("first"));
    Folder = Dir.File("first/");
    Project = Folder + "first.zuv";
  }
  // kolva-build on `project` as an ordinary user.
  int Build(const std::string &project, std::string &output) {
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", Dir.File("cache")}};
    options.TimeoutSeconds = 300;
    if (::geteuid() == 0) {
      GiveToNobody(Dir.Path());
      options.AsNobody = true;
    }
    return RunProgram({KOLVA_BUILD_TOOL, "--data", Data, project}, &output, options);
  }
  // Every file of the project's folder with its bytes.
  std::map<std::string, std::string> FolderFiles() {
    std::map<std::string, std::string> files;
    for (const auto &e : fs::directory_iterator(Folder))
      if (e.is_regular_file()) files[e.path().filename().string()] = ReadFileBytes(e.path().string());
    return files;
  }
};

}  // namespace

// A project file of random bytes, of text that is no INI file, or empty:
// kolva-build says that it cannot be read as a project (not that the
// default device's definition unit is missing), writes nothing, and the
// file keeps its bytes.
TEST_F(E2eKeptFiles, AProjectFileThatIsNoProjectIsNamedAndKept) {
  std::string random;
  for (int i = 0; i < 512; ++i) random += char((i * 131 + 7) & 0xFF);
  for (const std::string &bytes : {random, std::string(ReadFileBytes(Folder + "first.zeul")), std::string()}) {
    SCOPED_TRACE(bytes.substr(0, 16));
    Dir.Write("first/first.zuv", bytes);
    const auto before = FolderFiles();
    std::string out;
    EXPECT_EQ(Build(Project, out), 1) << out;
    EXPECT_NE(out.find("kolva-build: Error opening \"" + Project + "\".\r\nIt cannot be read as a project: "),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("P30F2010"), std::string::npos) << out;
    EXPECT_EQ(FolderFiles(), before) << "nothing written in the project's folder";
  }
}
