// What a command-line build (kolva-build, run as an ordinary user: this one,
// or "nobody" when the tests run as root) leaves of the user's files, on a
// copy of an example:
//  - a ".zuv" that cannot be read as a project is refused with the reason,
//    and nothing is written over it or beside it;
//  - a file that is no output of a build keeps its bytes where a build
//    would write an output of that name: the main unit's object, the
//    debug image, the HEX file, the listing, the line-address table and
//    the caller table. The build stops with an error naming it; once the
//    file is gone the build succeeds, and a second build replaces every
//    output of the first. A file beside a unit outside the project is
//    not in the way: that unit's object goes to the build's own cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <unistd.h>

#include "E2eSupport.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

const char *const UsingProgram =
    "program first;\r\nuses shared;\r\nvar\r\n  x: byte;\r\nbegin\r\n  SetShared;\r\n  x := sv;\r\nend.\r\n";
const char *const SharedUnit =
    "unit shared;\r\nvar\r\n  sv: byte;\r\nprocedure SetShared;\r\nbegin\r\n  sv := 5;\r\nend;\r\nend.\r\n";
const char *const Precious = "precious: my notes, not a build's\r\n";

// A project file's text with its [SearchPath] section replaced by one of
// `count` folders (none of them there).
std::string WithLongSearchPath(std::string zuv, int count) {
  std::string section = "[SearchPath]\nCount=" + std::to_string(count) + "\n";
  for (int i = 0; i < count; ++i) section += "Value" + std::to_string(i) + "=/nowhere/f" + std::to_string(i) + "/\n";
  const size_t search = zuv.find("[SearchPath]");
  if (search == std::string::npos) return zuv + section;
  const size_t next = zuv.find('[', search + 1);
  return zuv.replace(search, next == std::string::npos ? std::string::npos : next - search, section + "\n");
}

class E2eKeptFiles : public ::testing::Test {
protected:
  TTempDir Dir;
  std::string Data, Project, Folder, Shared;

  void SetUp() override {
    if (::geteuid() == 0 && !CanRunAsNobody())
      GTEST_SKIP() << NobodyReason() << ": a build as root would not show what an ordinary user's build does";
    Data = MakeDataRoot(Dir, "P16F877A");
    CopyFolderFiles(ExamplesDir() + "/first", Dir.File("first"));
    Folder = Dir.File("first/");
    Project = Folder + "first.zuv";
  }
  // The first example using a unit of the folder "shared", which its
  // search path names.
  void UseSharedUnit() {
    Dir.Write("first/first.zeul", UsingProgram);
    Shared = Dir.Write("shared/shared.zeul", SharedUnit);
    std::string zuv = ReadFileBytes(Project);
    const size_t search = zuv.find("[SearchPath]");
    ASSERT_NE(search, std::string::npos);
    const size_t next = zuv.find('[', search + 1);
    zuv.replace(search, next == std::string::npos ? std::string::npos : next - search,
                "[SearchPath]\nCount=1\nValue0=" + Dir.File("shared/") + "\n\n");
    Dir.Write("first/first.zuv", zuv);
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

// A project file cut short or lacking a part: kolva-build names the reason
// (not a missing file named '' nor a success), exits with 1, and the file
// keeps its bytes, nothing written beside it; a device name of two million
// characters is named by a readable part of it.
TEST_F(E2eKeptFiles, ADamagedProjectFileIsNamedAndKept) {
  const std::string whole = ReadFileBytes(Project);
  const size_t units = whole.find("Count=1\nValue0=");
  ASSERT_NE(units, std::string::npos);
  const struct {
    std::string bytes;
    const char *reason;
  } cases[] = {
      {whole.substr(0, 60), "line 7 is a section header cut short"},
      {whole.substr(0, 150), "is a section header cut short"},
      {whole.substr(0, whole.find("[MainUnit]")), "it names no main unit"},
      {whole.substr(0, whole.size() - 1), "has no line end: the file was cut short"},
      {whole.substr(0, units) + "Count=2\nValue0=first.zeul\n", "[ProjectFiles] is cut short"},
      {"[DeviceName]\nValue=" + std::string(2000000, 'P') + "\n" + whole.substr(whole.find("[DeviceClock]")),
       "its device name of 2000000 characters"},
      // A search path longer than a project holds is refused with the
      // limit, not cut (a unit in its last folders was "not found").
      {WithLongSearchPath(whole, 100002),
       "the section [SearchPath] has the Count 100002, more values than a project may hold (at most 100000)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reason);
    Dir.Write("first/first.zuv", c.bytes);
    const auto before = FolderFiles();
    std::string out;
    EXPECT_EQ(Build(Project, out), 1) << out.substr(0, 400);
    EXPECT_NE(out.find("kolva-build: Error opening \"" + Project + "\".\r\nIt cannot be read as a project: "),
              std::string::npos)
        << out.substr(0, 400);
    EXPECT_NE(out.find(c.reason), std::string::npos) << out.substr(0, 400);
    EXPECT_LT(out.size(), 600u);
    EXPECT_EQ(out.find("Success"), std::string::npos);
    EXPECT_EQ(out.find("File ''"), std::string::npos);
    EXPECT_EQ(FolderFiles(), before) << "nothing written in the project's folder";
  }
}

// Each output of the build in turn, where a file of the user's stands: the
// build stops with the error naming it, the file keeps its bytes, and no
// HEX file is left that looks like a result.
TEST_F(E2eKeptFiles, AFileThatIsNoBuildOutputIsNeverReplaced) {
  UseSharedUnit();
  const struct {
    std::string file;
    const char *kind;
  } cases[] = {
      {Folder + "first.qob", "unit object"},
      {Folder + "first.dbg", "debug image"},
      {Folder + "first.hex", "HEX file"},
      {Folder + "first.asm", "listing"},
      {Folder + "first.dlt", "line-address table"},
      {Folder + "first_callertable.txt", "caller table"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file);
    Dir.Write(fs::relative(c.file, Dir.Path()).string(), Precious);
    std::string out;
    EXPECT_EQ(Build(Project, out), 1) << out;
    EXPECT_NE(out.find("File '" + c.file + "' is not a " + c.kind + " written by a build: it is not replaced"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Success"), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(c.file), Precious);
    if (c.file != Folder + "first.hex") EXPECT_FALSE(fs::exists(Folder + "first.hex"));
    fs::remove(c.file);
  }
  // Without them the build succeeds, and again over its own outputs. A
  // file beside the unit of the shared folder is not in the way: the
  // objects of folders outside the project go to the build's own cache.
  const std::string besideShared = Dir.Write("shared/shared.qob", Precious);
  const std::string sharedObject =
      VariantObjectPath(Dir.File("cache"), "P16F877A", 8, false, Dir.File("shared/shared.qob"));
  for (int build = 0; build < 2; ++build) {
    std::string out;
    ASSERT_EQ(Build(Project, out), 0) << out;
    for (const auto &c : cases) EXPECT_TRUE(fs::exists(c.file)) << c.file;
    EXPECT_TRUE(fs::exists(sharedObject));
    EXPECT_EQ(ReadFileBytes(besideShared), Precious);
  }
}
