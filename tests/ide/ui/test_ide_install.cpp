// kolvaIDE installed: `cmake --install` into a temporary prefix places the
// program, the command-line build, the data root, the desktop entry, the
// MIME types and the icons; the desktop entry validates; the installed
// program starts offscreen on the installed, read-only data and ends with
// status 0; the installed command-line build builds a project of the user's
// on that data.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "QtTestSupport.h"

namespace fs = std::filesystem;

namespace {

class IdeInstall : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Prefix = new TTempDir;
    InstallStatus = RunProgram({"cmake", "--install", KOLVA_BINARY_DIR, "--prefix", Prefix->Path()}, &InstallOutput);
  }
  static void TearDownTestSuite() {
    delete Prefix;
    Prefix = nullptr;
  }
  static TTempDir *Prefix;
  static int InstallStatus;
  static std::string InstallOutput;
};
TTempDir *IdeInstall::Prefix = nullptr;
int IdeInstall::InstallStatus = -1;
std::string IdeInstall::InstallOutput;

std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Snapshot(const std::string &root) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> files;
  for (const auto &e : fs::recursive_directory_iterator(root))
    files[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
  return files;
}

// A run of a program of the read-only prefix `Prefix` with a user's own
// folders in `Home`: the prefix is made read-only for it (root writes
// wherever it likes, so as root the program runs as "nobody", for whom the
// installed files, owned by root, are read-only) until Restore.
struct TReadOnlyRun {
  std::string Prefix;
  TTempDir Home;
  TRunOptions Options;
  std::string Skip;  // why it cannot be made read-only; "" when it is

  explicit TReadOnlyRun(const std::string &prefix) : Prefix(prefix) {
    for (const char *d : {"config", "data", "cache", "runtime"}) fs::create_directories(Home.File(d));
    Options.Unset = {"KOLVA_DATA_DIR"};
    Options.Env = {{"HOME", Home.Path()},
                   {"XDG_CONFIG_HOME", Home.File("config")},
                   {"XDG_DATA_HOME", Home.File("data")},
                   {"XDG_CACHE_HOME", Home.File("cache")},
                   {"XDG_RUNTIME_DIR", Home.File("runtime")}};
    Options.TimeoutSeconds = 120;
  }
  // Call once the home holds what the run needs.
  void MakeReadOnly() {
    if (::geteuid() == 0) {
      if (!CanRunAsNobody()) {
        Skip = NobodyReason() + ": the prefix cannot be made read-only";
        return;
      }
      GiveToNobody(Home.Path());
      fs::permissions(Home.File("runtime"), fs::perms::owner_all);
      fs::permissions(Prefix, fs::perms(0755));
      Options.AsNobody = true;
    } else {
      RunProgram({"chmod", "-R", "a-w", Prefix});
    }
  }
  void Restore() {
    if (::geteuid() != 0) RunProgram({"chmod", "-R", "u+w", Prefix});
  }
};

}  // namespace

TEST_F(IdeInstall, EveryFileIsInPlaceAndTheDesktopEntryValidates) {
  ASSERT_EQ(InstallStatus, 0) << InstallOutput;
  const std::string p = Prefix->Path();
  for (const char *f : {"bin/kolvaIDE", "bin/kolva-build", "share/kolva/Defs/P16F877A.zeul", "share/kolva/Defs/P16F877Adef.zeul",
                        "share/kolva/Defs/P16F877A.qdx", "share/kolva/Defs/P18F4520.zeul",
                        "share/kolva/Uses/p16", "share/kolva/Uses/p18", "share/applications/kolvaIDE.desktop",
                        "share/mime/packages/kolvaIDE.xml", "share/icons/hicolor/16x16/apps/kolvaIDE.png",
                        "share/icons/hicolor/48x48/apps/kolvaIDE.png",
                        "share/icons/hicolor/256x256/apps/kolvaIDE.png"})
    EXPECT_TRUE(fs::exists(p + "/" + f)) << f;
  EXPECT_EQ(::access((p + "/bin/kolvaIDE").c_str(), X_OK), 0);
  EXPECT_EQ(::access((p + "/bin/kolva-build").c_str(), X_OK), 0);
  for (const auto &e : fs::recursive_directory_iterator(p + "/share/kolva"))
    EXPECT_NE(e.path().extension(), ".qob") << "a build output was installed: " << e.path();
  int units = 0;
  for (const auto &e : fs::directory_iterator(p + "/share/kolva/Defs")) units += e.path().extension() == ".zeul";
  EXPECT_EQ(units, 918);

  KOLVA_REQUIRE_PROGRAM("desktop-file-validate");
  std::string output;
  EXPECT_EQ(RunProgram({"desktop-file-validate", p + "/share/applications/kolvaIDE.desktop"}, &output), 0) << output;
  EXPECT_EQ(output, "") << "warnings";
  const std::string desktop = ReadFileBytes(p + "/share/applications/kolvaIDE.desktop");
  EXPECT_NE(desktop.find("Exec=kolvaIDE %F\n"), std::string::npos);
  const std::string mime = ReadFileBytes(p + "/share/mime/packages/kolvaIDE.xml");
  EXPECT_NE(mime.find("<glob pattern=\"*.zuv\"/>"), std::string::npos);
  EXPECT_NE(mime.find("<glob pattern=\"*.zeul\"/>"), std::string::npos);
  if (!FindProgram("xmllint").empty()) {
    EXPECT_EQ(RunProgram({"xmllint", "--noout", p + "/share/mime/packages/kolvaIDE.xml"}, &output), 0) << output;
  }
}

TEST_F(IdeInstall, TheInstalledProgramStartsOnAReadOnlyPrefixAndExitsZero) {
  ASSERT_EQ(InstallStatus, 0) << InstallOutput;
  const std::string p = Prefix->Path();
  TReadOnlyRun run(p);
  run.MakeReadOnly();
  if (!run.Skip.empty()) GTEST_SKIP() << run.Skip;
  TTempDir &home = run.Home;
  const auto before = Snapshot(p);
  std::string output;
  run.Options.Env.insert(run.Options.Env.end(),
                         {{"QT_QPA_PLATFORM", "offscreen"}, {"KOLVA_IDE_EXIT_AFTER_STARTUP", "1"}});
  const int status = RunProgram({p + "/bin/kolvaIDE"}, &output, run.Options);
  run.Restore();
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("start-up finished, 460 devices listed from " + fs::canonical(p).string() + "/share/kolva/"),
            std::string::npos)
      << output;
  EXPECT_EQ(Snapshot(p), before) << "the program wrote into its installation";
  EXPECT_TRUE(fs::exists(home.File("config/kolva/kolvaIDE/settings.ini")));
  EXPECT_TRUE(fs::exists(home.File("config/kolva/kolvaIDE/DockInfo.ini")));
}

// The installed command-line build, run as the help's command-line page
// writes it, builds a project of the user's (examples/first in a folder of
// the user's) on the installed, read-only data: the HEX file beside the
// project, nothing written into the installation.
TEST_F(IdeInstall, TheInstalledCommandLineBuildBuildsAProject) {
  ASSERT_EQ(InstallStatus, 0) << InstallOutput;
  const std::string p = Prefix->Path();
  TReadOnlyRun run(p);
  const fs::path project = run.Home.File("first");
  fs::create_directories(project);
  for (const char *file : {"first.zuv", "first.zeul"})
    fs::copy_file(fs::path(KOLVA_EXAMPLES_DIR) / "first" / file, project / file);
  run.MakeReadOnly();
  if (!run.Skip.empty()) GTEST_SKIP() << run.Skip;
  const auto before = Snapshot(p);
  std::string output;
  run.Options.WorkingDir = project.string();
  run.Options.TimeoutSeconds = 300;
  const int status = RunProgram({p + "/bin/kolva-build", "first.zuv"}, &output, run.Options);
  run.Restore();
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("S-100\tSuccess (Release build)"), std::string::npos) << output;
  EXPECT_TRUE(fs::is_regular_file(project / "first.hex"));
  EXPECT_EQ(Snapshot(p), before) << "the build wrote into the installation";
}
