#include <gtest/gtest.h>

#include <map>
#include <set>

#include "E2eSupport.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unQobFile.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

// Assignments, routines, calls and loops.
const char *const AssignmentsProgram = R"(program main;
var
  a, b, i: byte;
  w16, sum: word;
  l32: longint;

procedure SetB;
begin
  b := 7;
end;

begin
  a := 5;
  w16 := 1234;
  l32 := -100000;
  SetB;
  a := a shl 1;
  sum := 0;
  for i := 1 to 10 do
    sum := sum + i;
  while b < 20 do
    b := b + 3;
end.
)";

// For each routine of a unit object: the globals its instructions name
// (by the link names of the unit's global variable records) that have no
// referenced-variable record (999) in the routine. The linker gives RAM only
// to globals that some linked routine references so.
std::map<std::string, std::set<std::string>> UnreferencedGlobals(const TQOBFile &Unit) {
  std::map<std::string, std::string> globals;  // lower-case link name -> name
  for (int i = 0; i < Unit.Count(); ++i) {
    const TQOBStructure &r = *Unit[i];
    if (r.Ints[0] == 2001 && r.Ints[4] % 10 == 2) globals[LowerCase(r.Strs[2])] = r.Strs[0];
  }
  std::map<std::string, std::set<std::string>> missing;
  std::string routine;
  std::set<std::string> referenced;
  for (int i = 0; i < Unit.Count(); ++i) {
    const TQOBStructure &r = *Unit[i];
    if (r.Ints[0] == 200) {
      routine = r.Strs[0];
      referenced.clear();
    } else if (r.Ints[0] == 999) {
      referenced.insert(LowerCase(r.Strs[0]));
    } else if (r.Ints[0] == 210 || r.Ints[0] == 211) {
      for (int k = 0; k < 3; ++k) {
        const std::string operand = LowerCase(Trim(r.Strs[size_t(k)]));
        auto g = globals.find(operand.substr(0, operand.find('+')));
        if (g != globals.end() && !referenced.count(LowerCase(g->second))) missing[routine].insert(g->second);
      }
    }
  }
  return missing;
}

}  // namespace

TEST(E2eBuild, BadArgumentsAndFailedBuilds) {
  std::string out;
  EXPECT_EQ(RunProgram({KOLVA_BUILD_TOOL}, &out), 2);
  EXPECT_EQ(RunProgram({KOLVA_BUILD_TOOL, "--device", "P16F877A", "x.zeul"}, &out), 2) << "no clock";
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F877A", 8, "program main;\nbegin\n  x := 1;\nend.\n");
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_NE(b.Output.find("E-3\tIdentifier 'x' was not declared\tmain.zeul\t3"), std::string::npos) << b.Output;
  EXPECT_FALSE(std::filesystem::exists(b.HexFile)) << "no HEX after a failed build";
}

// What a new user gets wrong first is said, the file named: a project given
// without its ".zuv" (neither a project nor a unit with --device and
// --clock), a device a project file names that does not exist (said as
// --device says it, naming the project file, never as a unit not found), a
// data folder that does not exist, a project that is not there (status 1,
// as a name without ".zuv" that is not there), a value an option does not
// take, an option there is none of, a second file; --help ends with 0.
TEST(E2eBuild, FirstMistakesAreSaid) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  const std::string folder = dir.Path() + "/first/";
  fs::create_directories(folder);
  for (const char *ext : {".zuv", ".zeul"})
    fs::copy_file(fs::path(ExamplesDir()) / "first" / (std::string("first") + ext), folder + "first" + ext);
  std::string project = ReadFileBytes(folder + "first.zuv");
  project.replace(project.find("P16F877A"), 8, "P16F8777A");
  WriteFileSafely(folder + "typo.zuv", project);
  const struct {
    std::vector<std::string> Args;
    int Status;
    std::string Said;
  } cases[] = {
      {{"--data", data, folder + "first"},
       1,
       "kolva-build: a project file (.zuv) is needed, or a main unit (.zeul) with --device and --clock: " + folder +
           "first is neither (there is no file " + folder + "first; " + folder + "first.zuv is a project file)\n"},
      {{"--data", data, folder + "first.zeul"},
       2,
       "kolva-build: " + folder + "first.zeul: a main unit is built with --device and --clock, and neither is given\n"},
      {{"--data", data, folder + "typo.zuv"},
       1,
       "E-0\tThere is no device P16F8777A (named in " + folder + "typo.zuv): its definition unit P16F8777Adef.zeul is not in " +
           data + "/Defs/ "},
      {{"--data", dir.Path() + "/nonexistent", folder + "first.zuv"},
       2,
       "kolva-build: the data folder " + dir.Path() + "/nonexistent (the device files, the library units) does not exist\n"},
      // A file that is not there, whatever its name, ends with one status.
      {{"--data", data, folder + "frist.zuv"}, 1, "kolva-build: File \"" + folder + "frist.zuv\" was not found.\n"},
      // What is wrong with the arguments is said in a sentence, before the
      // usage. (Only the usage was printed.)
      {{"--data", data, "--device", "P16F877A", "--clock", "abc", folder + "first.zeul"},
       2,
       "kolva-build: --clock takes the clock in MHz as a number above 0 (8, 20, 4.5), not \"abc\"\nusage: "},
      {{"--data", data, "--clok", "8", folder + "first.zuv"},
       2,
       "kolva-build: there is no option --clok: did you mean --clock?\nusage: "},
      {{"--data", data, folder + "first.zuv", "extra"},
       2,
       "kolva-build: one project or main unit is built at a time: \"extra\" is another file after \"" + folder +
           "first.zuv\"\nusage: "},
      {{"--data", data, "--device"}, 2, "kolva-build: --device takes the device's name (P16F877A)\nusage: "},
      {{"--help"}, 0, "usage: kolva-build "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.back());
    std::vector<std::string> argv = {KOLVA_BUILD_TOOL};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    std::string out;
    EXPECT_EQ(RunProgram(argv, &out), c.Status) << out;
    EXPECT_EQ(out.rfind(c.Said, 0), 0u) << out;
    EXPECT_EQ(out.find("E-7"), std::string::npos) << out;
  }
  EXPECT_FALSE(fs::exists(folder + "typo.hex"));
}

// --device takes the device as kolvaIDE's list names it and as TERVANTO
// does ("PIC" for the "P"), in any letter case; a PIC18 in TERVANTO's
// spelling is built as a PIC18 (its BIN file shows it). --bin writes a BIN file for a PIC18 only and
// says so on another device. A name that is no device is refused, named.
TEST(E2eBuild, DeviceSpellingsAndBinFiles) {
  TTempDir dir;
  MakeDataRoot(dir, "P16F877A");
  const std::string data = MakeDataRoot(dir, "P18F4520");
  const std::string noBin = "W-0\tNo BIN file is written: a BIN file is written for PIC18 devices only";
  struct TCase {
    const char *Device;
    bool Pic18;
  };
  for (const TCase &c : {TCase{"PIC16F877A", false}, TCase{"p16f877a", false}, TCase{"pic18f4520", true}}) {
    SCOPED_TRACE(c.Device);
    const std::string folder = std::string("build-") + c.Device;
    const std::string main = dir.Write(folder + "/main.zeul", AssignmentsProgram);
    std::string out;
    ASSERT_EQ(RunProgram({KOLVA_BUILD_TOOL, "--data", data, "--bin", "--device", c.Device, "--clock", "8", main}, &out,
                         {.TimeoutSeconds = 300}),
              0)
        << out;
    EXPECT_NE(out.find("S-100\t"), std::string::npos) << out;
    EXPECT_TRUE(fs::is_regular_file(dir.File(folder + "/main.hex")));
    EXPECT_EQ(fs::is_regular_file(dir.File(folder + "/main.bin")), c.Pic18);
    EXPECT_EQ(out.find(noBin) != std::string::npos, !c.Pic18) << out;
  }
  for (const char *device : {"PIC16F8777A", "P16F8777A", "16F877A"}) {
    std::string out;
    EXPECT_EQ(RunProgram({KOLVA_BUILD_TOOL, "--data", data, "--device", device, "--clock", "8", dir.File("x.zeul")}, &out),
              1)
        << out;
    EXPECT_NE(out.find(std::string("E-0\tThere is no device ") + device + ": "), std::string::npos) << out;
    EXPECT_EQ(out.find("E-7"), std::string::npos) << out;
  }
}

// --lock-wait takes whole seconds written as decimal digits, 0 to
// 1000000; any other value is refused with status 2, the value and the
// range named, before anything is built. ("0x3", "$3" and "+3" were taken
// as 3; "-1", "abc", "1.5", "" and "1000001" printed only the usage.)
TEST(E2eBuild, TheLockWaitIsAWholeNumberOfSecondsInItsRange) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  const std::string main = dir.Write("wait/main.zeul", AssignmentsProgram);
  const struct {
    const char *Value;
    bool Taken;
  } cases[] = {{"0", true},      {"3", true},    {"1000000", true}, {"0x3", false}, {"$3", false},
               {"+3", false},    {"-1", false},  {"abc", false},    {"1.5", false}, {"", false},
               {"1000001", false}, {" 3", false}, {"99999999999999999999", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Value + "\"");
    std::string out;
    const int status = RunProgram(
        {KOLVA_BUILD_TOOL, "--data", data, "--lock-wait", c.Value, "--device", "P16F877A", "--clock", "8", main}, &out,
        {.TimeoutSeconds = 300});
    if (c.Taken) {
      EXPECT_EQ(status, 0) << out;
      continue;
    }
    EXPECT_EQ(status, 2) << out;
    EXPECT_NE(out.find(std::string("kolva-build: --lock-wait takes the seconds as a whole decimal number from 0 to "
                                   "1000000, not \"") +
                       c.Value + "\"\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("usage: kolva-build"), std::string::npos) << out;
    EXPECT_EQ(out.find("S-100"), std::string::npos) << out;
  }
  // The switch as the last word has no value.
  std::string out;
  EXPECT_EQ(RunProgram({KOLVA_BUILD_TOOL, "--data", data, main, "--lock-wait"}, &out), 2) << out;
  EXPECT_NE(out.find("--lock-wait takes the seconds as a whole decimal number from 0 to 1000000, not \"\""),
            std::string::npos)
      << out;
}

// In the project's folder a bare project or unit name builds, with a data
// root named relative to that folder too.
TEST(E2eBuild, BareFileNamesBuildInTheProjectFolder) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  const fs::path project = fs::path(dir.Path()) / "first";
  fs::create_directories(project);
  for (const char *ext : {".zuv", ".zeul"})
    fs::copy_file(fs::path(ExamplesDir()) / "first" / (std::string("first") + ext), project / (std::string("first") + ext));
  const std::string relativeData = fs::relative(data, project).string();
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"first.zuv"}, {"--device", "P16F877A", "--clock", "8", "first.zeul"}}) {
    fs::remove(project / "first.hex");
    std::vector<std::string> argv = {KOLVA_BUILD_TOOL, "--data", relativeData};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    EXPECT_EQ(RunProgram(argv, &out, {.WorkingDir = project.string()}), 0) << args.back() << "\n" << out;
    EXPECT_TRUE(fs::exists(project / "first.hex")) << args.back();
  }
}

namespace {

std::string Repeat(const std::string &s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

}  // namespace

// On Linux a "\" is part of a folder's name, and a file's name may take up
// to 255 bytes: a project in a folder named "a\b" whose main unit's name has
// 230 characters (its caller table, the longest name the build writes, has
// 246) builds from the unit and from the project file, with a unit of its
// own folder, and leaves no temporary file.
TEST(E2eBuild, FolderWithABackslashAndALongUnitName) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  const fs::path project = fs::path(dir.Path()) / "a\\b";
  const std::string name(230, 'm');
  fs::create_directories(project);
  dir.Write("a\\b/" + name + ".zeul",
            "program main;\nuses helper;\nvar\n  x: byte;\nbegin\n  SetHelper;\n  x := hv + 1;\nend.\n");
  dir.Write("a\\b/helper.zeul", "unit helper;\nvar\n  hv: byte;\nprocedure SetHelper;\nbegin\n  hv := 5;\nend;\nend.\n");
  dir.Write("a\\b/" + name + ".zuv",
            "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=" + name +
                ".zeul\r\n[SearchPath]\r\nCount=1\r\nValue0=" + project.string() + "/\r\n");
  for (const std::vector<std::string> &args : std::vector<std::vector<std::string>>{
           {"--device", "P16F877A", "--clock", "8", (project / (name + ".zeul")).string()},
           {(project / (name + ".zuv")).string()}}) {
    SCOPED_TRACE(args.front().substr(0, 40));
    fs::remove(project / (name + ".hex"));
    std::vector<std::string> argv = {KOLVA_BUILD_TOOL, "--data", data};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    ASSERT_EQ(RunProgram(argv, &out, {.TimeoutSeconds = 300}), 0) << out;
    EXPECT_NE(out.find("S-100\t"), std::string::npos) << out;
    for (const char *suffix : {".hex", ".qob", ".dbg", ".asm", ".dlt", "_callertable.txt"})
      EXPECT_TRUE(fs::is_regular_file(project / (name + suffix))) << suffix;
    EXPECT_TRUE(fs::is_regular_file(project / "helper.qob"));
    for (const auto &e : fs::directory_iterator(project))
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()) / "a")) << "\\ taken as a separator";
    if (FindProgram("gpsim").empty()) continue;
    // gpsim's command language takes a "\\" in a file name as an escape.
    const std::string hex = dir.File("plain.hex");
    fs::copy_file(project / (name + ".hex"), hex, fs::copy_options::overwrite_existing);
    TE2eRun run = RunHex("P16F877A", hex, 5000);
    ASSERT_TRUE(run.Ok) << run.Log;
    EXPECT_EQ(ReadVariable(run, (project / (name + ".dbg")).string(), "x", 1), 6);
  }
}

// The deepest nesting the parser takes (TPascalCompiler::MaxNesting counts
// the program block, the statement and each level below it) goes through
// the optimiser, the code generator and the linker of a whole build, which
// the sanitized build runs with the default stack, and the program computes
// what it says.
TEST(E2eBuild, DeepestNestingBuildsAndRuns) {
  const int n = TPascalCompiler::MaxNesting - 10;
  const std::string source = "program main;\nvar\n  x, y: byte;\n  iw: integer;\nbegin\n  x := " +
                             Repeat("(1 + ", n) + "1" + Repeat(")", n) + ";\n  iw := " + Repeat("- ", n) + "5;\n" +
                             Repeat("if x > 0 then ", n) + "y := 7;\n" + Repeat("begin ", n) + "y := y + 1" +
                             Repeat(" end", n) + ";\nend.\n";
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    TE2eBuild b = BuildProgram(dir, device, 8, source);
    ASSERT_EQ(b.Status, 0) << b.Output.substr(0, 2000);
    if (FindProgram("gpsim").empty()) continue;
    TE2eRun run = RunHex(device, b.HexFile, 200000);
    ASSERT_TRUE(run.Ok) << run.Log;
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "x", 1), n + 1);
    EXPECT_EQ(ReadSigned(run, b.DbgFile, "iw", 2), 5);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "y", 1), 8);
  }
}

// Types as deep as the compiler takes them (TPascalCompiler::MaxTypeNesting
// levels) go into a unit object and are read back from it by the unit that
// uses them: named records one in another and arrays in one denoter.
TEST(E2eBuild, TypesAtTheDepthLimitCrossUnits) {
  const int n = TPascalCompiler::MaxTypeNesting;
  std::string unit = "unit deep;\ntype r0 = record a: byte; end;\n";
  for (int i = 1; i < n; ++i) unit += "type r" + std::to_string(i) + " = record a: r" + std::to_string(i - 1) + "; end;\n";
  unit += "type ta = " + Repeat("array[0..0] of ", n) + "byte;\nvar\n  vr: r" + std::to_string(n - 1) +
          ";\n  va: ta;\nprocedure Fill;\nbegin\n  vr" + Repeat(".a", n) + " := 4;\n  va" + Repeat("[0]", n) +
          " := 3;\nend;\nend.\n";
  const std::string main = "program main;\nuses deep;\nvar\n  x, y: byte;\nbegin\n  Fill;\n  y := vr" +
                           Repeat(".a", n) + ";\n  x := va" + Repeat("[0]", n) + ";\nend.\n";
  TTempDir dir;
  TE2eBuild b = BuildFiles(dir, "P16F877A", 8, {{"main.zeul", main}, {"deep.zeul", unit}}, "main.zeul");
  ASSERT_EQ(b.Status, 0) << b.Output;
  if (FindProgram("gpsim").empty()) return;
  TE2eRun run = RunHex("P16F877A", b.HexFile, 5000);
  ASSERT_TRUE(run.Ok) << run.Log;
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "x", 1), 3);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "y", 1), 4);
}

class E2eDevices : public ::testing::TestWithParam<const char *> {};

TEST_P(E2eDevices, AssignmentsCallsAndLoopsRunInGpsim) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string device = GetParam();
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, device, 8, AssignmentsProgram);
  ASSERT_EQ(b.Status, 0) << b.Output;
  EXPECT_NE(b.Output.find("S-100\tSuccess (Release build) - Timestamp: "), std::string::npos) << b.Output;
  TE2eRun run = RunHex(device, b.HexFile, 20000);
  ASSERT_TRUE(run.Ok) << run.Log;
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "a", 1), 10);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "b", 1), 22);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "sum", 2), 55);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "w16", 2), 1234);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "l32", 4), 0x100000000LL - 100000);
}

TEST_P(E2eDevices, RoutinesReferenceTheGlobalsTheyUse) {
  const std::string device = GetParam();
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, device, 8, AssignmentsProgram);
  TQOBFile unit;
  ASSERT_EQ(unit.LoadFromFile(ChangeFileExt(b.HexFile, ".qob")), 0) << b.Output;
  const auto missing = UnreferencedGlobals(unit);
  for (const auto &[routine, names] : missing)
    for (const std::string &name : names) ADD_FAILURE() << routine << " names " << name << " without a 999 record";
}

INSTANTIATE_TEST_SUITE_P(Devices, E2eDevices, ::testing::Values("P16F84A", "P16F877A", "P18F452", "P18F4520"));

// A global named only in an assembler block (by its link name, as asm
// lines name variables) is used: no "not used" hint, RAM from the linker,
// and the block's stores land in it.
TEST_P(E2eDevices, GlobalsNamedOnlyInAssemblerGetRam) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string device = GetParam();
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, device, 8,
                             "program main;\nvar\n  g, h: byte;\n  ww: word;\nbegin\n  asm\n    movlw 42\n"
                             "    movwf _g\n    movlw 7\n    movwf _h\n    movlw 1\n    movwf _ww+1\n  end;\nend.\n");
  ASSERT_EQ(b.Status, 0) << b.Output;
  EXPECT_EQ(b.Output.find("H-1\t"), std::string::npos) << b.Output;
  TE2eRun run = RunHex(device, b.HexFile, 2000);
  ASSERT_TRUE(run.Ok) << run.Log;
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "g", 1), 42);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "h", 1), 7);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "ww", 2) >> 8, 1);
}

// A one-parameter function called inside its own argument: the inner call
// returns before the outer call stores its argument.
TEST_P(E2eDevices, FunctionCalledInItsOwnArgument) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string device = GetParam();
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, device, 8,
                          "program main;\nvar\n  b: byte;\n  ww: word;\n\n"
                          "function Twice(v: byte): byte;\nbegin\n  Twice := v + v;\nend;\n\n"
                          "function Succ1(v: word): word;\nbegin\n  Succ1 := v + 1;\nend;\n\n"
                          "begin\n  b := Twice(Twice(Twice(3)));\n  ww := Succ1(Succ1(1000));\nend.\n",
                          5000, b, run));
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "b", 1), 24);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "ww", 2), 1002);
}

// The code address of a routine that is not linked (nothing calls it) is an
// error, never a made-up address in a HEX file that reports success; nor is
// the link's image left as a debug image without its code.
TEST_P(E2eDevices, AddressOfAnUnlinkedRoutineIsAnError) {
  const std::string device = GetParam();
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, device, 8,
                             "program main;\nprocedure Target;\nbegin\nend;\nbegin\n  asm\n    movlw #_target\n"
                             "  end;\nend.\n");
  EXPECT_NE(b.Status, 0) << b.Output;
  EXPECT_NE(b.Output.find("_TARGET"), std::string::npos) << b.Output;
  EXPECT_FALSE(std::filesystem::exists(b.HexFile)) << b.Output;
  EXPECT_FALSE(std::filesystem::exists(b.DbgFile)) << b.Output;
}

// A byte order mark before the first line of a program, of a unit it uses
// and of a file it includes is read as the text after it, as an editor
// shows it: the program builds and computes what it says, on both families.
TEST(E2eBuild, AByteOrderMarkBeforeTheFirstLineIsReadAsTheTextAfterIt) {
  const std::string bom = "\xEF\xBB\xBF";
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    TE2eBuild b = BuildFiles(
        dir, device, 8,
        {{"main.zeul", bom + "program main;\r\nuses marked;\r\nvar\r\n  x, y: byte;\r\nbegin\r\n  SetMarked;\r\n"
                             "  x := mv + 1;\r\n  {$I inc.inc}\r\nend.\r\n"},
         {"marked.zeul", bom + "unit marked;\r\nvar\r\n  mv: byte;\r\nprocedure SetMarked;\r\nbegin\r\n  mv := 41;\r\n"
                               "end;\r\nend.\r\n"},
         {"inc.inc", bom + "y := 9;\r\n"}},
        "main.zeul");
    ASSERT_EQ(b.Status, 0) << b.Output.substr(0, 2000);
    if (FindProgram("gpsim").empty()) continue;
    TE2eRun run = RunHex(device, b.HexFile, 200000);
    ASSERT_TRUE(run.Ok) << run.Log;
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "x", 1), 42);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "y", 1), 9);
  }
}
