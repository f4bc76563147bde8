// A user builds with Ctrl+F9 in the real kolvaIDE on a virtual X server
// (keys sent with xdotool) while the file an include finds changes under
// it: a nearer file appears beside the unit that includes it (in the same
// window, whose build keeps its state from the build before), and a
// project copied with "cp -a" whose included file is edited in the copy.
// Each HEX file the window builds is the one a clean build of a copy of the
// same files gives (kolva-build in a folder of its own). The window's
// build kept the file found first ("MOVLW 1" where the clean build has
// "MOVLW 2"), as a build of the copy kept the original's file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "XJourney.h"

namespace fs = std::filesystem;

namespace {

const char *const IncludingUnit =
    "unit helper;\nvar\n  hv: byte;\nprocedure SetHelper;\nbegin\n  {$I val.inc}\nend;\nend.\n";
const char *const IncludingProgram = "program main;\nuses helper;\nbegin\n  SetHelper;\n  PORTB := hv;\nend.\n";

std::string ProjectText(const std::string &library) {
  return "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n"
         "[ProjectFiles]\r\nCount=1\r\nValue0=main.zeul\r\n[SearchPath]\r\nCount=" +
         std::string(library.empty() ? "0" : "1\r\nValue0=" + library) + "\r\n";
}

class IncludeBuildJourney : public TIdeOnXJourney {
protected:
  // Ctrl+F9 in the window: the project's HEX file, once written.
  std::string BuildInWindow(const std::string &window, const std::string &hex) {
    fs::remove(hex);
    X.Xdotool({"windowfocus", "--sync", window});
    Settle();
    Keys({"ctrl+F9"});
    EXPECT_TRUE(ProcessEventsUntil([&] { return fs::exists(hex); }, 180000)) << ReadFileBytes(Work.File("ide.err"));
    Settle(1500);
    return ReadFileBytes(hex);
  }
  // The HEX file of a clean build of a copy of `files` (relative path,
  // text) with kolva-build, its library folder "lib" when `library`.
  std::string CleanBuild(const std::vector<std::pair<std::string, std::string>> &files, bool library) {
    const std::string root = "clean" + std::to_string(++FCleans);
    for (const auto &[name, text] : files) Work.Write(root + "/" + name, text);
    Work.Write(root + "/proj/main.zuv", ProjectText(library ? Work.File(root + "/lib/") : ""));
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", Work.File(root + "-cache")}};
    options.TimeoutSeconds = 300;
    std::string out;
    const char *data = std::getenv("KOLVA_DATA_DIR");
    EXPECT_EQ(RunProgram({KOLVA_BUILD_TOOL, "--data", data ? data : "", Work.File(root + "/proj/main.zuv")}, &out,
                         options),
              0)
        << out;
    return ReadFileBytes(Work.File(root + "/proj/main.hex"));
  }
  int FCleans = 0;
};

}  // namespace

// lib/helper.zeul includes val.inc, which only proj/ holds (hv := 1); Ctrl+F9.
// Then lib/val.inc (hv := 2) is made beside the unit: Ctrl+F9 in the same
// window builds what a clean build builds, with 2.
TEST_F(IncludeBuildJourney, ANearerIncludedFileIsBuiltByTheNextCtrlF9) {
  Work.Write("proj/main.zeul", IncludingProgram);
  Work.Write("lib/helper.zeul", IncludingUnit);
  Work.Write("proj/val.inc", "hv := 1;\n");
  Work.Write("proj/main.zuv", ProjectText(Work.File("lib/")));
  const std::string window = StartIde(Work.File("proj/main.zuv"));
  ASSERT_FALSE(window.empty()) << ReadFileBytes(Work.File("ide.err"));
  const std::string hex = Work.File("proj/main.hex");
  const std::string first = BuildInWindow(window, hex);
  EXPECT_EQ(first, CleanBuild({{"proj/main.zeul", IncludingProgram},
                               {"lib/helper.zeul", IncludingUnit},
                               {"proj/val.inc", "hv := 1;\n"}},
                              true));
  Work.Write("lib/val.inc", "hv := 2;\n");
  const std::string second = BuildInWindow(window, hex);
  EXPECT_NE(second, first);
  EXPECT_EQ(second, CleanBuild({{"proj/main.zeul", IncludingProgram},
                                {"lib/helper.zeul", IncludingUnit},
                                {"proj/val.inc", "hv := 1;\n"},
                                {"lib/val.inc", "hv := 2;\n"}},
                               true));
  EXPECT_TRUE(X.Screenshot("journey_include_nearer_file.png"));
}

// proj/helper.zeul includes proj/val.inc (hv := 1); Ctrl+F9; the window
// closes. "cp -a proj proj2", proj2/val.inc edited (hv := 2), proj2 opened:
// Ctrl+F9 builds what a clean build of proj2's files builds.
TEST_F(IncludeBuildJourney, ACopiedProjectBuildsItsOwnIncludedFile) {
  Work.Write("proj/main.zeul", IncludingProgram);
  Work.Write("proj/helper.zeul", IncludingUnit);
  Work.Write("proj/val.inc", "hv := 1;\n");
  Work.Write("proj/main.zuv", ProjectText(""));
  std::string window = StartIde(Work.File("proj/main.zuv"));
  ASSERT_FALSE(window.empty()) << ReadFileBytes(Work.File("ide.err"));
  const std::string first = BuildInWindow(window, Work.File("proj/main.hex"));
  ASSERT_FALSE(first.empty());
  Ide.terminate();
  ASSERT_TRUE(Ide.waitForFinished(30000));
  std::string out;
  ASSERT_EQ(RunProgram({"cp", "-a", Work.File("proj"), Work.File("proj2")}, &out), 0) << out;
  Work.Write("proj2/val.inc", "hv := 2;\n");
  window = StartIde(Work.File("proj2/main.zuv"));
  ASSERT_FALSE(window.empty()) << ReadFileBytes(Work.File("ide.err"));
  const std::string copy = BuildInWindow(window, Work.File("proj2/main.hex"));
  EXPECT_NE(copy, first);
  EXPECT_EQ(copy, CleanBuild({{"proj/main.zeul", IncludingProgram},
                              {"proj/helper.zeul", IncludingUnit},
                              {"proj/val.inc", "hv := 2;\n"}},
                             false));
  EXPECT_TRUE(X.Screenshot("journey_include_copied_project.png"));
}
