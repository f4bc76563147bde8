// Builds of a project of several units from the real main window, one after
// another in one run, each held against the command-line build of a copy
// of the same sources without unit objects: a change in a unit that others
// use, an edited included file, a failed build and its mend, Build All after
// a failed build, and a project of 200 units all build as a clean build
// does, the first time.
#include <QTest>

#include <filesystem>
#include <sstream>

#include "BuildWindowFixture.h"
#include "platform/PathUtils.h"

namespace fs = std::filesystem;

namespace {

class BuildUnitsAcrossBuilds : public BuildWindowFixture {
protected:
  // Writes the files of a project main.zuv (P16F877A, 8 MHz) into `folder`.
  std::string WriteProject(const std::string &folder, const std::vector<std::pair<std::string, std::string>> &files) {
    const std::string dir = Work.Path() + "/" + folder;
    fs::create_directories(dir);
    for (const auto &[name, text] : files) WriteText(dir + "/" + name, text);
    WriteText(dir + "/main.zuv",
              "[DeviceName]\r\nValue=P16F877A\r\n\r\n[DeviceClock]\r\nValue=8\r\n\r\n[MainUnit]\r\nValue=main.zeul\r\n"
              "\r\n[DeviceFlags]\r\nCount=0\r\n\r\n[BuildSimDebug]\r\nBuild=0\r\nSimDebug=0\r\n\r\n[ProjectFiles]\r\n"
              "Count=1\r\nValue0=main.zeul\r\n\r\n[OtherFiles]\r\nCount=0\r\n\r\n[SearchPath]\r\nCount=0\r\n");
    return dir + "/main.zuv";
  }
  static void WriteText(const std::string &path, const std::string &text) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // Replaces `from` by `to` in a file, as an editor outside the window
  // would save it (a date two seconds on).
  static void Edit(const std::string &path, const std::string &from, const std::string &to) {
    std::string text = ReadFileBytes(path);
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << path;
    text.replace(at, from.size(), to);
    const auto when = fs::last_write_time(path);
    WriteText(path, text);
    fs::last_write_time(path, when + std::chrono::seconds(2));
  }
  // The command-line build of a copy of the project folder's sources
  // (.zuv, .zeul, .inc) in a folder of its own: its status and HEX.
  std::pair<int, std::string> CleanBuild(const std::string &project) {
    const std::string clean = Work.Path() + "/clean" + std::to_string(++FCleanBuilds);
    fs::create_directories(clean);
    for (const auto &e : fs::directory_iterator(fs::path(project).parent_path())) {
      const std::string ext = e.path().extension().string();
      if (ext == ".zuv" || ext == ".zeul" || ext == ".inc") fs::copy_file(e.path(), clean + "/" + e.path().filename().string());
    }
    std::string output;
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", Work.Path() + "/clean-cache"}};
    const int status =
        RunProgram({KOLVA_BUILD_TOOL, "--data", Data.Path(), clean + "/" + fs::path(project).filename().string()},
                   &output, options);
    return {status, status == 0 ? ReadFileBytes(ChangeFileExt(clean + "/" + fs::path(project).filename().string(), ".hex")) : ""};
  }
  // Builds in the window (Build or Build All) and holds the outcome against
  // the clean build.
  void BuildAndCompare(const std::string &project, const char *action, bool expectSuccess, const std::string &step) {
    SCOPED_TRACE(step);
    Trigger(action);
    const auto [status, hex] = CleanBuild(project);
    ASSERT_EQ(status == 0, expectSuccess) << "the clean build";
    ASSERT_EQ(Succeeded(), expectSuccess) << RowsText();
    if (expectSuccess) EXPECT_EQ(ReadFileBytes(Project().HexFile), hex) << "the HEX of a clean build";
    if (!expectSuccess) EXPECT_FALSE(fs::exists(Project().HexFile));
  }

private:
  int FCleanBuilds = 0;
};

const char *const kConsts =
    "unit consts;\nconst\n  LIMIT = 7;\ntype\n  TPoint = record\n    x: byte;\n    y: byte;\n  end;\n"
    "var\n  origin: TPoint;\nend.\n";
const char *const kMathu =
    "unit mathu;\nuses consts;\n{$I common.inc}\nfunction Scaled(a: byte): byte;\nbegin\n"
    "  result := a * 2 + LIMIT + CK;\nend;\nend.\n";
const char *const kGeom =
    "unit geom;\nuses consts, mathu;\nvar\n  g: byte;\nprocedure Place(var p: TPoint);\nbegin\n"
    "  p.x := Scaled(3);\n  p.y := LIMIT;\n  g := p.x;\nend;\nend.\n";
const char *const kIo =
    "unit io;\nuses consts;\nvar\n  hit: byte;\nprocedure Check(v: byte);\nbegin\n"
    "  if v > LIMIT then hit := 1 else hit := 0;\nend;\nend.\n";
const char *const kMain =
    "program main;\nuses consts, mathu, geom, io;\nvar\n  m: byte;\nbegin\n  Place(origin);\n  Check(9);\n"
    "  if 9 > LIMIT then m := 1 else m := 0;\n  m := m + Scaled(1);\nend.\n";

}  // namespace

// A constant, a record and a routine's parameters change in units that
// others use (directly and two units up), an included file changes, a unit
// fails to compile and is mended: after every step Build gives the HEX of a
// clean build (the users of a changed unit are compiled again), or fails
// where the clean build fails; Build All after the failed build as well.
TEST_F(BuildUnitsAcrossBuilds, EveryUserOfAChangedUnitOrIncludedFileIsBuiltAgain) {
  const std::string project = WriteProject(
      "five", {{"consts.zeul", kConsts}, {"mathu.zeul", kMathu}, {"geom.zeul", kGeom}, {"io.zeul", kIo},
               {"main.zeul", kMain}, {"common.inc", "const\n  CK = 5;\n"}});
  const std::string dir = fs::path(project).parent_path().string();
  OpenProject(project);
  BuildAndCompare(project, "actBuild", true, "first build");
  Edit(dir + "/consts.zeul", "LIMIT = 7", "LIMIT = 30");
  BuildAndCompare(project, "actBuild", true, "a constant two units up");
  Edit(dir + "/consts.zeul", "    x: byte;\n", "    z: word;\n    x: byte;\n");
  BuildAndCompare(project, "actBuild", true, "a record's fields");
  Edit(dir + "/common.inc", "CK = 5", "CK = 9");
  BuildAndCompare(project, "actBuild", true, "an included file");
  Edit(dir + "/mathu.zeul", "Scaled(a: byte)", "Scaled(a, b: byte)");
  Edit(dir + "/main.zeul", "Scaled(1)", "Scaled(1, 2)");
  BuildAndCompare(project, "actBuild", false, "geom still calls Scaled with one argument");
  Edit(dir + "/geom.zeul", "Scaled(3)", "Scaled(3, 4)");
  BuildAndCompare(project, "actBuild", true, "geom mended");
  Edit(dir + "/mathu.zeul", "+ CK;", "+ CK + Nope;");
  BuildAndCompare(project, "actBuild", false, "an unknown identifier in mathu");
  Edit(dir + "/mathu.zeul", "+ CK + Nope;", "+ CK;");
  BuildAndCompare(project, "actBuild", true, "mathu mended");
  BuildAndCompare(project, "actDobuildAll", true, "Build All after the mend");
  Edit(dir + "/mathu.zeul", "+ CK;", "+ CK + Nope;");
  BuildAndCompare(project, "actBuild", false, "mathu fails again");
  Edit(dir + "/mathu.zeul", "+ CK + Nope;", "+ CK;");
  BuildAndCompare(project, "actDobuildAll", true, "Build All right after a failed build");
  fs::remove(dir + "/geom.qob");
  BuildAndCompare(project, "actBuild", true, "a unit object removed by hand");
  BuildAndCompare(project, "actBuild", true, "nothing changed");
}

// A chain of 100 units, each using the next, and 100 units the main program
// uses beside it: the window builds it the first time, to the HEX of the
// command-line build, and again with nothing changed.
TEST_F(BuildUnitsAcrossBuilds, TwoHundredUnitsBuildTheFirstTime) {
  std::vector<std::pair<std::string, std::string>> files;
  auto name = [](char kind, int i) {
    char text[8];
    std::snprintf(text, sizeof text, "%c%03d", kind, i);
    return std::string(text);
  };
  std::ostringstream main;
  main << "program main;\nuses " << name('c', 0);
  for (int i = 0; i < 100; ++i) {
    const std::string c = name('c', i), f = name('f', i);
    std::string chain = "unit " + c + ";\n";
    if (i < 99) chain += "uses " + name('c', i + 1) + ";\n";
    chain += "var\n  " + c + "_v: byte;\nprocedure " + c + "_p;\nbegin\n  " + c + "_v := " + std::to_string(i) +
             ";\nend;\nend.\n";
    files.emplace_back(c + ".zeul", chain);
    files.emplace_back(f + ".zeul", "unit " + f + ";\nvar\n  " + f + "_v: byte;\nprocedure " + f + "_p;\nbegin\n  " +
                                        f + "_v := " + std::to_string(i) + ";\nend;\nend.\n");
    main << ", " << f;
  }
  main << ";\nbegin\n  c000_p;\n  c099_p;\n  f000_p;\n  f003_p;\n  f099_p;\nend.\n";
  files.emplace_back("main.zeul", main.str());
  const std::string project = WriteProject("fan", files);
  OpenProject(project);
  BuildAndCompare(project, "actBuild", true, "first build");
  BuildAndCompare(project, "actBuild", true, "second build");
  EXPECT_EQ(RowOf("H-10"), -1) << "nothing is compiled again\n" << RowsText();
}
