// The compilers optimise and generate each routine as soon as its body is
// parsed (TBuildDriver::StreamRoutines); the unit objects, the link's
// outputs and the messages must be those of one pass over each whole unit.
// Each program below builds twice, once each way, on both families, in
// data roots of their own whose sources carry the same file dates; every
// output file and message is compared byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "codegen/unCodeGenerators.h"
#include "ide/unBuildDriver.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

struct TProgramCase {
  const char *Name;
  const char *Main;
  const char *Unit;  // "own.zeul", used by the main unit; null when none
  bool Builds;
  bool Streams;  // some routines go through one by one
};

// Nested routines, function results, strings and
// their buffers, loops and case, tables in code memory (a byte table read
// by element, a word table read in one routine and copied in a later one),
// an interrupt routine, unused variables (hints), a unit of the project's.
const char *const kMixed = R"(program main;
uses own;
const
  cBytes: array[4] of byte = (10, 20, 30, 40);
  cWords: array[3] of word = (1000, 2000, 3000);
var
  ga, gb, gk: byte;
  gw, gv: word;
  gl: longint;
  gs, gt: string[8];
  copy: array[3] of word;
  unusedGlobal: byte;

function Twice(x: byte): byte;
begin
  Twice := x + x;
end;

procedure Later(x: byte);
var i: byte;
begin
  for i := 0 to 3 do gb := gb + cBytes[i];
  gs := gt + 'XY';
  case x of
    1: gw := 3;
    2: gw := 4
  else gw := gw * 7;
  end;
  repeat
    gw := gw shr 1;
  until gw < 10;
  gl := gl * gw + OwnAdd(x, 3);
end;

procedure Outer(p: byte);
var
  keep, spare: byte;
  function Inner(q: byte): byte;
  var r: byte;
  begin
    r := q shl 1;
    Inner := r + gb;
  end;
begin
  keep := p;
  ga := Inner(p) + Twice(p);
  Later(ga);
end;

procedure ReadWords;
var i: byte;
begin
  gv := 0;
  for i := 0 to 2 do gv := gv + cWords[i];
end;

procedure CopyWords;
begin
  copy := cWords;
end;

procedure interrupt;
begin
  gk := gk + 1;
end;

begin
  gt := 'AB';
  Outer(3);
  ReadWords;
  CopyWords;
  while gv > 10 do gv := gv shr 1;
end.
)";

const char *const kOwnUnit = R"(unit own;
var acc: word;
implementation
function OwnAdd(a, b: byte): byte;
var t: byte;
begin
  t := a + b;
  acc := acc + t;
  OwnAdd := t;
end;
end.
)";

// The interrupt routine's code depends on a built-in of the main body.
const char *const kContextSavingOff = R"(program main;
var ga, gk: byte;
procedure Work;
begin
  ga := ga + 2;
end;
procedure interrupt;
begin
  gk := gk + 1;
end;
begin
  DisableContextSaving;
  Work;
end.
)";

// A program with the globals ga and gb whose main body calls First and then
// does Call. Routines holds First's declarations and body, then the routines
// after it.
std::string AfterFirst(const std::string &Routines, const std::string &Call) {
  return "program main;\nvar ga, gb: byte;\nprocedure First;\n" + Routines + "begin\n  First;\n  " + Call +
         ";\nend.\n";
}

// A division by a constant 0 that the optimiser finds in the first routine;
// the routines after it and the main body still compile.
const std::string kOptimiserError =
    AfterFirst("var a, t: byte;\nbegin\n  a := 7;\n  t := 0;\n  ga := a div t;\nend;\n"
               "procedure Second;\nbegin\n  gb := ga + 1;\nend;\n",
               "Second");
// An error in a routine after others went through.
const std::string kLaterError = AfterFirst("begin\n  ga := ga + 1;\nend;\nprocedure Second;\nbegin\n"
                                           "  ga := nosuch + 1;\nend;\n",
                                           "Second");
// A function whose result is never set.
const std::string kUnsetResult = AfterFirst("begin\n  ga := ga + 1;\nend;\nfunction NoResult(x: byte): byte;\n"
                                            "begin\n  ga := x;\nend;\n",
                                            "ga := NoResult(2)");

const TProgramCase kCases[] = {
    {"mixed", kMixed, kOwnUnit, true, true},
    {"context saving switched off", kContextSavingOff, nullptr, true, false},
    {"optimiser error", kOptimiserError.c_str(), nullptr, false, true},
    {"error in a later routine", kLaterError.c_str(), nullptr, false, true},
    {"function result never set", kUnsetResult.c_str(), nullptr, false, true},
};

// Every file the build leaves in the project folder and every unit object
// of the data root, by path below the folder; the listing without its date.
std::map<std::string, std::string> Outputs(const fs::path &Folder) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(Folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string ext = LowerCase(entry.path().extension().string());
    if (ext == ".zeul" || ext == ".qdx" || ext == ".zuv") continue;
    if (entry.path().filename() == ".kolva-lock") continue;  // the folder's lock file, no output of a build
    std::string bytes = ReadFileBytes(entry.path().string());
    if (ext == ".asm") {
      std::vector<std::string> lines = SplitLines(bytes);
      lines.erase(std::remove_if(lines.begin(), lines.end(),
                                 [](const std::string &l) { return l.find("Date/Time:") != std::string::npos; }),
                  lines.end());
      bytes = JoinLinesCrLf(lines);
    }
    files[fs::relative(entry.path(), Folder).string()] = bytes;
  }
  return files;
}

struct TBuild {
  int32_t Result = 0;
  int32_t Streamed = 0;
  std::string Messages;
  std::map<std::string, std::string> Files;
};

TBuild Build(const TProgramCase &Case, const std::string &Device, bool Stream) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, Device);
  dir.Write("project/main.zeul", Case.Main);
  if (Case.Unit) dir.Write("project/own.zeul", Case.Unit);
  // Unit objects carry their source's date: the same in every build.
  static const auto date = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto &entry : fs::recursive_directory_iterator(dir.Path()))
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), date);

  TProjectInfo project;
  SetUpProject(project, data, dir.File("project/main.zuv"), Device, 8);
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  driver.StreamRoutines = Stream;
  driver.Now = [] { return std::time_t(0); };
  TBuild b;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
    b.Messages += std::to_string(e->Kind) + " " + std::to_string(e->Number) + " " + std::to_string(e->Position) +
                  " " + e->FileName + " " + e->Text + "\n";
  };
  b.Result = driver.BuildProject(false);
  b.Streamed = driver.StreamedRoutines;
  b.Files = Outputs(dir.Path());
  return b;
}

}  // namespace

TEST(BuildStreaming, RoutineByRoutineGivesTheOutputsOfOnePassOverEachUnit) {
  RegisterCodeGenerators();
  for (const TProgramCase &c : kCases) {
    for (const char *device : {"P16F877A", "P18F452"}) {
      SCOPED_TRACE(std::string(c.Name) + " on " + device);
      const TBuild whole = Build(c, device, false);
      const TBuild streamed = Build(c, device, true);
      EXPECT_EQ(whole.Result == 0, c.Builds) << whole.Messages;
      EXPECT_EQ(whole.Streamed, 0);
      EXPECT_EQ(streamed.Streamed > 0, c.Streams) << streamed.Streamed;
      EXPECT_EQ(streamed.Result, whole.Result);
      EXPECT_EQ(streamed.Messages, whole.Messages);
      // A failed build leaves no output at all.
      ASSERT_EQ(whole.Files.empty(), !c.Builds);
      for (const auto &[name, bytes] : whole.Files) {
        auto it = streamed.Files.find(name);
        ASSERT_NE(it, streamed.Files.end()) << name << " missing";
        EXPECT_TRUE(it->second == bytes) << name << " differs";
      }
      EXPECT_EQ(streamed.Files.size(), whole.Files.size());
    }
  }
}
