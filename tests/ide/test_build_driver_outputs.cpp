// The build driver: the units it compiles and links, and the outputs it
// writes. It links the main unit's records as its compiler left them
// and hands the linked image on to the HEX writer, the listing and the
// memory summary in memory. Every output must be what the file-based steps
// give: the linker reading the unit objects, the HEX writer reading the
// ".dbg", the listing reading the ".dbg" the HEX writer rewrote.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "platform/ObjectCache.h"
#include "codegen/unCodeGenerators.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unSearchPathRules.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"
#include "linker/unListExporter.h"
#include "linker/unNewLinker.h"
#include "linker/unNewLinkerHexLink.h"
#include "linker/unQob2Hex16.h"
#include "linker/unQob2Hex18.h"
#include "platform/FileDate.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "tools/unStatsCounts.h"

namespace fs = std::filesystem;

namespace {

// Calls, a function result, ROM constant arrays, a multiplication and a
// division (library routines of another unit object).
const char *const kProgram =
    "program main;\n\n"
    "const\n"
    "  Table: array[0..7] of byte = (1, 2, 3, 5, 8, 13, 21, 34);\n"
    "  Big: array[0..3] of word = (1000, 2000, 3000, 4000);\n\n"
    "var\n"
    "  ga, gb, gk: byte;\n"
    "  gw, gv: word;\n\n"
    "function Twice(x: byte): byte;\n"
    "begin\n"
    "  Twice := x + x;\n"
    "end;\n\n"
    "procedure Mix(p: byte; q: word);\n"
    "var\n"
    "  t: byte;\n"
    "begin\n"
    "  t := Twice(p);\n"
    "  gw := q * 3 + t;\n"
    "  if gw > 100 then gv := gw div 7 else gv := gw;\n"
    "end;\n\n"
    "begin\n"
    "  ga := 0;\n"
    "  for gk := 0 to 7 do ga := ga + Table[gk];\n"
    "  gb := Twice(ga);\n"
    "  Mix(gb, Big[2]);\n"
    "  while gv > 10 do gv := gv shr 1;\n"
    "end.\n";

std::string DataRoot(const TTempDir &Dir, const std::string &Device) {
  const fs::path source = KOLVA_DATA_DIR;
  const fs::path root = fs::path(Dir.Path()) / "data";
  fs::create_directories(root / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
    const fs::path f = source / "Defs" / (Device + suffix);
    if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename());
  }
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(root / family);
    fs::copy(source / family, root / family, fs::copy_options::recursive);
  }
  return root.string();
}

struct TOutputs {
  std::string Image, Hex, Listing, LineTable, Callers;
};

TOutputs ReadOutputs(const TProjectInfo &Project) {
  TOutputs o;
  o.Image = ReadFileBytes(Project.DbgFile);
  o.Hex = ReadFileBytes(Project.HexFile);
  // The listing without its date line (the second line).
  std::vector<std::string> lines = SplitLines(ReadFileBytes(ChangeFileExt(Project.LstFile, ".asm")));
  if (lines.size() > 1) lines.erase(lines.begin() + 1);
  o.Listing = JoinLinesCrLf(lines);
  o.LineTable = ReadFileBytes(ChangeFileExt(Project.LstFile, ".dlt"));
  o.Callers = ReadFileBytes(Project.ProjectDir + Project.ProjectName + "_callertable.txt");
  return o;
}

// Link, HEX file and listing of the driver's last build again, each step
// reading the files the step before it wrote.
void RebuildFromFiles(const TBuildDriver &Driver, TProjectInfo &Project, const std::string &Data) {
  TMcuInfo mcu;
  ASSERT_EQ(mcu.LoadFromFile(ResolveCaseInsensitive(Data + "/Defs/" + Project.Device + ".qdx")), 0);
  mcu.SetIcdBuild(false);
  TNewLinker linker;
  std::vector<std::string> messages;
  linker.OnError = [&](std::unique_ptr<TErrorStructure> e) { messages.push_back(e->Text); };
  linker.McuInfo = &mcu;
  linker.Project = &Project;
  linker.Reset();
  linker.SetLibraryConstants(Driver.SymbolStore->ConstantOverrides);
  linker.ContextSavingDisabled = Driver.ContextSavingDisabled;
  TStringList files;
  files.Assign(Driver.SymbolStore->LinkFiles);
  linker.Link(files);
  ASSERT_EQ(linker.ErrorCount, 0) << (messages.empty() ? "" : messages[0]);
  std::unique_ptr<Tqob2hexVM> writer;
  if (Project.IsPic18)
    writer = std::make_unique<Tqob2hex18>();
  else
    writer = std::make_unique<Tqob2hex16>();
  TNewLinkerHexLink link(linker);
  writer->Linker = &link;
  writer->GenerateHex();
  ASSERT_EQ(linker.ErrorCount, 0) << (messages.empty() ? "" : messages[0]);
  TListExporter exporter;
  exporter.Project = &Project;
  exporter.DebugFileName = Project.DbgFile;
  exporter.WithSourceLines = true;
  exporter.WriteLineTable = true;
  ASSERT_EQ(exporter.ExportListing(Project.LstFile, true), 0) << exporter.LastError;
}

}  // namespace

TEST(BuildDriverOutputs, ImageHandedOnInMemoryGivesTheOutputsOfTheFileBasedSteps) {
  RegisterCodeGenerators();
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    const std::string data = DataRoot(dir, device);
    const std::string main = dir.Write("project/main.zeul", kProgram);
    TProjectInfo project;
    project.IdeDir = IncludeTrailingPathDelimiter(data);
    project.SetProjectFile(ChangeFileExt(main, ".zuv"));
    project.ProjectName = "main";
    project.SetDevice(device);
    project.SetClock(20);
    project.MainUnit = "main.zeul";
    project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Defs/");
    project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + (project.IsPic18 ? "Uses/p18/" : "Uses/p16/"));
    project.SearchPaths.Add(project.ProjectDir);

    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = data;
    std::vector<std::string> messages;
    driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) { messages.push_back(e->Text + "|" + e->FileName); };
    // The first build compiles the library units, the second keeps them.
    for (int build = 1; build <= 2; ++build) {
      SCOPED_TRACE("build " + std::to_string(build));
      messages.clear();
      ASSERT_EQ(driver.BuildProject(false), 0) << JoinLinesCrLf(messages);
      const TOutputs inMemory = ReadOutputs(project);
      ASSERT_FALSE(inMemory.Image.empty());
      ASSERT_FALSE(inMemory.Hex.empty());
      ASSERT_FALSE(inMemory.Listing.empty());

      // The memory summary counts the image as the ".dbg" holds it.
      TQOBFile image;
      ASSERT_EQ(image.LoadFromFile(project.DbgFile), 0);
      const std::string rom = "Used ROM: " + std::to_string(CountRomUsed(image, device)) + "  (";
      const std::string ram = "Used RAM: " + std::to_string(CountRamUsed(image, device)) + "  (";
      bool summary = false;
      for (const std::string &m : messages) summary = summary || (StartsText(rom, m) && m.find(ram) != std::string::npos);
      EXPECT_TRUE(summary) << rom << " / " << ram << " not among the messages";
      // Used and free ROM make the device's program memory: 8192 words of
      // the PIC16F877A, 32768 bytes of the PIC18F452 (once one short), less
      // what lies between the reset vector's jump and the first page, where
      // no code goes (3 words of the PIC16F877A, 4 bytes of the PIC18F452).
      std::smatch used, free;
      const std::string all = JoinLinesCrLf(messages);
      ASSERT_TRUE(std::regex_search(all, used, std::regex("Used ROM: (\\d+)"))) << all;
      ASSERT_TRUE(std::regex_search(all, free, std::regex("Free ROM: (\\d+)"))) << all;
      EXPECT_EQ(std::stoi(used[1]) + std::stoi(free[1]), project.IsPic18 ? 32768 - 4 : 8192 - 3) << all;

      RebuildFromFiles(driver, project, data);
      const TOutputs fromFiles = ReadOutputs(project);
      EXPECT_TRUE(inMemory.Image == fromFiles.Image) << "the .dbg differs";
      EXPECT_EQ(inMemory.Hex, fromFiles.Hex);
      EXPECT_EQ(inMemory.Listing, fromFiles.Listing);
      EXPECT_TRUE(inMemory.LineTable == fromFiles.LineTable) << "the .dlt differs";
      EXPECT_EQ(inMemory.Callers, fromFiles.Callers);
    }
  }
}

// An output of the build that cannot be written (a folder that is not empty
// stands where it goes, which is never replaced) fails the build wherever it
// comes: its error, no success message and no memory summary after it, no
// HEX file left as if the build had made it. Once the way is clear the same
// driver builds again.
TEST(BuildDriverOutputs, OutputThatCannotBeWrittenFailsTheBuild) {
  RegisterCodeGenerators();
  const struct {
    const char *Suffix;
    const char *Error;
  } cases[] = {
      {".asm", "is a folder, not a listing written by a build"},
      {".dlt", "is a folder, not a line-address table written by a build"},
      {".dbg", "is a folder, not a debug image written by a build"},
      {".hex", "is a folder, not a HEX file written by a build"},
      {"_callertable.txt", "is a folder, not a caller table written by a build"},
      {".qob", "is a folder, not a unit object written by a build"},
  };
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  const std::string main = dir.Write("project/main.zeul", kProgram);
  TProjectInfo project;
  project.IdeDir = IncludeTrailingPathDelimiter(data);
  project.SetProjectFile(ChangeFileExt(main, ".zuv"));
  project.ProjectName = "main";
  project.SetDevice("P16F877A");
  project.SetClock(20);
  project.MainUnit = "main.zeul";
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Defs/");
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Uses/p16/");
  project.SearchPaths.Add(project.ProjectDir);
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  std::vector<std::unique_ptr<TErrorStructure>> messages;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) { messages.push_back(std::move(e)); };
  auto text = [&] {
    std::string s;
    for (const auto &m : messages) s += std::to_string(m->Kind) + " " + std::to_string(m->Number) + " " + m->Text + "\n";
    return s;
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Suffix);
    const std::string blocker = project.ProjectDir + "main" + c.Suffix;
    fs::remove_all(blocker);
    dir.Write("project/main" + std::string(c.Suffix) + "/keep", "a folder that is not empty");
    messages.clear();
    EXPECT_NE(driver.BuildProject(false), 0) << text();
    bool reported = false;
    for (const auto &m : messages) {
      EXPECT_NE(m->Kind, mkSuccess) << text();
      EXPECT_FALSE(StartsText("Used ROM", m->Text)) << text();
      reported = reported || (m->Kind == mkError && m->Text.find(c.Error) != std::string::npos);
    }
    EXPECT_TRUE(reported) << text();
    EXPECT_FALSE(fs::is_regular_file(project.HexFile));
    fs::remove_all(blocker);
    messages.clear();
    ASSERT_EQ(driver.BuildProject(false), 0) << text();
    EXPECT_TRUE(fs::is_regular_file(project.HexFile));
    bool success = false;
    for (const auto &m : messages) success = success || m->Kind == mkSuccess;
    EXPECT_TRUE(success) << text();
  }
}

namespace {

TProjectInfo &SetUpBuildProject(TProjectInfo &project, const std::string &data, const std::string &main,
                                const std::string &device, double clock) {
  project.IdeDir = IncludeTrailingPathDelimiter(data);
  project.SetProjectFile(ChangeFileExt(main, ".zuv"));
  project.ProjectName = ChangeFileExt(ExtractFileName(main), "");
  project.SetDevice(device);
  project.SetClock(clock);
  project.MainUnit = ExtractFileName(main);
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Defs/");
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + (project.IsPic18 ? "Uses/p18/" : "Uses/p16/"));
  project.SearchPaths.Add(project.ProjectDir);
  return project;
}

struct TMessages {
  std::vector<std::unique_ptr<TErrorStructure>> List;
  TErrorEvent Sink() {
    return [this](std::unique_ptr<TErrorStructure> e) { List.push_back(std::move(e)); };
  }
  std::string Text() const {
    std::string s;
    for (const auto &m : List) s += std::to_string(m->Kind) + "-" + std::to_string(m->Number) + " " + m->Text + "\n";
    return s;
  }
  bool Has(uint8_t kind, int32_t number) const {
    for (const auto &m : List)
      if (m->Kind == kind && m->Number == number) return true;
    return false;
  }
};

// A driver of its own on `project`, its messages collected.
struct TDriven {
  TBuildDriver Driver;
  TMessages Messages;
  TDriven(TProjectInfo &project, const std::string &data) {
    Driver.Project = &project;
    Driver.DataRoot = data;
    Driver.OnMessage = Messages.Sink();
  }
  int32_t Build() { return Driver.BuildProject(false); }
};

const char *const kPortLiteral =
    "program main;\nbegin\n  soft_uart_init(PORTB, 0, 6, 9600, 1);\n  Soft_Uart_Write(65);\nend.\n";

}  // namespace

// The project wizard compiles the device unit when it lists the device's
// configuration flags, before any build. The first build of a program that
// passes a port by its address must find the port's register under the name
// the build's own compile of that unit gives it: the object is the same
// whichever compiled it first.
TEST(BuildDriverUnits, DeviceUnitCompiledForTheFlagListIsTheObjectABuildWrites) {
  RegisterCodeGenerators();
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    std::string objects[2];
    for (bool flagsFirst : {true, false}) {
      SCOPED_TRACE(flagsFirst ? "flag list first" : "build first");
      TTempDir dir;
      const std::string data = DataRoot(dir, device);
      // The object records its source's date: the same in both data roots.
      ASSERT_TRUE(SetFileModificationTime(data + "/Defs/" + device + ".zeul", 1700000000));
      if (flagsFirst) {
        TStringList lines;
        std::string error;
        ASSERT_TRUE(ReadDeviceConfigList(data, device, lines, error)) << error;
        ASSERT_GT(lines.Count(), 0);
      }
      TProjectInfo project;
      SetUpBuildProject(project, data, dir.Write("project/main.zeul", kPortLiteral), device, 8);
      TDriven run(project, data);
      EXPECT_EQ(run.Build(), 0) << run.Messages.Text();
      EXPECT_TRUE(run.Messages.Has(mkSuccess, 100)) << run.Messages.Text();
      // The build's own variant of the data root's objects.
      objects[flagsFirst ? 0 : 1] = ReadFileBytes(FindBuildOutput(data + "/Defs/" + device + ".qob"));
    }
    EXPECT_FALSE(objects[0].empty());
    EXPECT_TRUE(objects[0] == objects[1]) << "the device unit's object depends on who compiled it";
  }
}

// A main unit that is on no folder of the search path is the compiler's
// file-not-found error; nothing is linked and no program file is left.
TEST(BuildDriverUnits, MainUnitOffTheSearchPathStopsWithFileNotFound) {
  RegisterCodeGenerators();
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  TProjectInfo project;
  SetUpBuildProject(project, data, dir.Write("project/main.zeul", kProgram), "P16F877A", 8);
  TDriven run(project, data);
  TMessages &messages = run.Messages;
  ASSERT_EQ(run.Build(), 0) << messages.Text();
  ASSERT_TRUE(fs::is_regular_file(project.HexFile));
  project.MainUnit = "elsewhere.zeul";
  messages.List.clear();
  EXPECT_NE(run.Build(), 0);
  ASSERT_FALSE(messages.List.empty());
  const TErrorStructure &last = *messages.List.back();
  EXPECT_EQ(last.Kind, mkError);
  EXPECT_EQ(last.Number, 7);
  EXPECT_EQ(last.Text, "File 'elsewhere.zeul' not found: the main unit is looked for under that name in the "
                       "project's folder " + project.ProjectDir + " and the other folders of the search path");
  EXPECT_EQ(last.Position, 0);
  EXPECT_FALSE(messages.Has(mkSuccess, 100)) << messages.Text();
  EXPECT_FALSE(fs::exists(project.HexFile));
  EXPECT_FALSE(fs::exists(project.DbgFile));
  // Nor a listing, line table or caller table of the program before.
  for (const std::string &output : {ChangeFileExt(project.LstFile, ".asm"), ChangeFileExt(project.LstFile, ".dlt"),
                                    run.Driver.CallerTableFileName()})
    EXPECT_FALSE(fs::exists(output)) << output;
}

// A project made on another machine names its main unit by a path of that
// machine: the build says the name it looked for, where, and the file name
// the project should name (and that a file of that name is there).
TEST(BuildDriverUnits, AMainUnitPathOfAnotherMachineIsSaid) {
  RegisterCodeGenerators();
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  TProjectInfo project;
  SetUpBuildProject(project, data, dir.Write("project/first.zeul", kProgram), "P16F877A", 8);
  const struct {
    const char *MainUnit;
    std::string Said;
  } cases[] = {
      {"C:\\Projects\\first.zeul",
       "File 'C:\\Projects\\first.zeul' not found: the main unit is looked for under that name in the project's "
       "folder " + project.ProjectDir +
           " and the other folders of the search path. The name is a path of another machine: a project names its main "
           "unit by its file name alone ([MainUnit] Value=first.zeul in first.zuv), and " + project.ProjectDir +
           "first.zeul is there"},
      {"\\\\server\\share\\second.zeul",
       "File '\\\\server\\share\\second.zeul' not found: the main unit is looked for under that name in the project's "
       "folder " + project.ProjectDir +
           " and the other folders of the search path. The name is a path of another machine: a project names its main "
           "unit by its file name alone ([MainUnit] Value=second.zeul in first.zuv)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.MainUnit);
    project.MainUnit = c.MainUnit;
    TDriven run(project, data);
    EXPECT_NE(run.Build(), 0);
    ASSERT_FALSE(run.Messages.List.empty());
    EXPECT_EQ(run.Messages.List.back()->Text, c.Said) << run.Messages.Text();
  }
}

// A folder of the search path that is not there is said at every build,
// named; the build goes on without it. The data root's own folders are the
// installation's and are not said.
TEST(BuildDriverUnits, ASearchFolderThatIsNotThereIsNamed) {
  RegisterCodeGenerators();
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  TProjectInfo project;
  SetUpBuildProject(project, data, dir.Write("project/main.zeul", kProgram), "P16F877A", 8);
  const std::string gone = dir.File("gone") + "/", file = dir.Write("a-file", "not a folder") + "/";
  project.SearchPaths.Add(gone);
  project.SearchPaths.Add(file);
  TDriven run(project, data);
  for (int build = 1; build <= 2; ++build) {
    SCOPED_TRACE(build);
    run.Messages.List.clear();
    ASSERT_EQ(run.Build(), 0) << run.Messages.Text();
    std::vector<std::string> warnings;
    for (const auto &m : run.Messages.List)
      if (m->Kind == mkWarning && m->Number == 0) warnings.push_back(m->Text);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "The search path's folder " + gone + " does not exist: no unit is looked for there",
                            "The search path's folder " + file + " is no folder: no unit is looked for there",
                        }));
  }
}

// A unit of the project named like a library unit is hidden by it: the
// library's folder comes first, as a project loaded has it, also when the
// project file names the project's folder first, and after a change of the
// device between builds the new family's folder takes the old one's place
// (it went before "Defs/"). Every build says which file it took and which it
// did not; the project's unit is never compiled.
TEST(BuildDriverUnits, AProjectUnitThatALibraryUnitHidesIsSaidAtEveryBuild) {
  RegisterCodeGenerators();
  TTempDir dir;
  MakeDataRoot(dir, "P16F877A");
  const std::string data = MakeDataRoot(dir, "P18F452");
  const std::string mine = dir.Write("project/manchester.zeul", "unit manchester;\nvar mine: byte;\nend.\n");
  const std::string main =
      dir.Write("project/main.zeul", "program main;\nuses manchester;\nbegin\n  PORTB := 1;\nend.\n");
  const std::string zuv = dir.Write("project/main.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n"
                                                      "[MainUnit]\r\nValue=main.zeul\r\n[SearchPath]\r\nCount=1\r\n"
                                                      "Value0=" + ExtractFilePath(main) + "\r\n");
  TProjectInfo project;
  TProjectFileExtras extras;
  std::string problem;
  ASSERT_EQ(ReadProjectFile(zuv, project, data, extras, problem), prOk) << problem;
  TDriven run(project, data);
  const auto hidden = [&](const std::string &family) {
    const std::string library = IncludeTrailingPathDelimiter(data) + family + "/manchester.zeul";
    return "Unit 'manchester' is taken from " + library +
           ", which comes first on the search path: " + mine + " is hidden by it and not used (give it a name of its "
           "own to use it)";
  };
  for (const auto &[device, family] : {std::pair{"P16F877A", "Uses/p16"}, std::pair{"P16F877A", "Uses/p16"},
                                       std::pair{"P18F452", "Uses/p18"}, std::pair{"P18F452", "Uses/p18"}}) {
    SCOPED_TRACE(device);
    project.SetDevice(device);
    EXPECT_EQ(project.SearchedFolders().ToVector(),
              (std::vector<std::string>{IncludeTrailingPathDelimiter(data) + "Defs/",
                                        IncludeTrailingPathDelimiter(data) + family + "/", project.ProjectDir}));
    run.Messages.List.clear();
    ASSERT_EQ(run.Build(), 0) << run.Messages.Text();
    int said = 0;
    for (const auto &m : run.Messages.List)
      if (m->Kind == mkWarning && m->Text == hidden(family)) ++said;
    EXPECT_EQ(said, 1) << run.Messages.Text();
    EXPECT_FALSE(fs::exists(dir.File("project/manchester.qob")));
    EXPECT_EQ(run.Driver.SymbolStore->FindVariable("mine"), nullptr);
  }
}

// In the window the store keeps units between builds: a unit that becomes
// two files in other letter case stops the next build, naming both, and
// once one is gone the build takes the other, its value in gpsim.
TEST(BuildDriverUnits, AKeptUnitThatBecomesTwoFilesInOtherLetterCaseStopsTheBuild) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  RegisterCodeGenerators();
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  const auto unit = [](const std::string &name, int side) {
    return "unit " + name + ";\nfunction Side: byte;\nbegin\n  result := " + std::to_string(side) + ";\nend;\nend.\n";
  };
  dir.Write("project/geom.zeul", unit("geom", 77));
  TProjectInfo project;
  const std::string main =
      dir.Write("project/main.zeul", "program main;\nuses geom;\nvar\n  x: byte;\nbegin\n  x := Side;\nend.\n");
  SetUpBuildProject(project, data, main, "P16F877A", 8);
  TDriven run(project, data);
  const auto side = [&] {
    const TE2eRun r = RunHex("P16F877A", project.HexFile, 20000);
    return r.Ok ? ReadVariable(r, project.DbgFile, "x", 1) : -1;
  };
  ASSERT_EQ(run.Build(), 0) << run.Messages.Text();
  EXPECT_EQ(side(), 77);
  dir.Write("project/Geom.zeul", unit("Geom", 11));
  for (int build = 1; build <= 2; ++build) {
    SCOPED_TRACE(build);
    run.Messages.List.clear();
    EXPECT_NE(run.Build(), 0);
    EXPECT_NE(run.Messages.Text().find("Unit 'geom': Geom.zeul and geom.zeul in " + project.ProjectDir +
                                       " differ only in letter case"),
              std::string::npos)
        << run.Messages.Text();
    EXPECT_FALSE(run.Messages.Has(mkSuccess, 100)) << run.Messages.Text();
    EXPECT_FALSE(fs::exists(project.HexFile));
  }
  fs::remove(dir.File("project/geom.zeul"));
  run.Messages.List.clear();
  ASSERT_EQ(run.Build(), 0) << run.Messages.Text();
  EXPECT_EQ(side(), 11);
}

// An empty or damaged device map declares no RAM (or no banks, pages or
// stack range): the link stops with one message that names the file and
// what it lacks, instead of one "Not enough RAM" for every variable.
TEST(BuildDriverUnits, EmptyOrDamagedDeviceMapIsNamed) {
  RegisterCodeGenerators();
  struct TCase {
    const char *Name, *Text, *Missing;
  };
  const TCase cases[] = {
      {"empty", "", "RAM, RAM banks, program memory pages, stack range"},
      {"cut off after its pages", "#pragma setpage(PAGE0, 0x0004, 0x07FF)\n#pragma setpage(PAGE1, 0x0",
       "RAM, RAM banks, stack range"},
      {"binary garbage", "\x01\x02\xff\xfe QOB \x7f", "RAM, RAM banks, program memory pages, stack range"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string data = DataRoot(dir, "P16F877A");
    const std::string qdx = data + "/Defs/P16F877A.qdx";
    ASSERT_TRUE(WriteFileSafely(qdx, c.Text));
    TProjectInfo project;
    SetUpBuildProject(project, data, dir.Write("project/main.zeul", kProgram), "P16F877A", 8);
    TDriven run(project, data);
    EXPECT_NE(run.Build(), 0);
    std::vector<std::string> errors;
    for (const auto &m : run.Messages.List)
      if (m->Kind == mkError) errors.push_back(m->Text);
    EXPECT_EQ(errors, std::vector<std::string>{"Device map \"" + ResolveCaseInsensitive(qdx) +
                                               "\" is empty or damaged: it declares no " + c.Missing})
        << run.Messages.Text();
    EXPECT_FALSE(fs::exists(project.HexFile));
  }
}

// The pins a program gives the configuration built-ins reach the link as
// constants of that build only: a second build of a program that configures
// other pins links what a fresh driver links for it.
TEST(BuildDriverUnits, ConfigurationBuiltinsOfOneBuildNeverReachTheNext) {
  RegisterCodeGenerators();
  const std::string first =
      "program main;\nbegin\n  soft_spi_config(PORTB, 1, 2, 3);\n  Soft_SPI_Write(6);\n"
      "  soft_uart_init(PORTB, 0, 6, 9600, 1);\n  Soft_Uart_Write(65);\nend.\n";
  const std::string second =
      "program main;\nbegin\n  soft_uart_init(PORTC, 4, 5, 4800, 0);\n  Soft_Uart_Write(65);\nend.\n";
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  const std::string main = dir.Write("project/main.zeul", first);
  TProjectInfo project;
  SetUpBuildProject(project, data, main, "P16F877A", 8);
  TDriven run(project, data);
  ASSERT_EQ(run.Build(), 0) << run.Messages.Text();
  const int firstOverrides = run.Driver.SymbolStore->ConstantOverrides.Count();
  ASSERT_GT(firstOverrides, 0);
  dir.Write("project/main.zeul", second);
  ASSERT_EQ(run.Build(), 0) << run.Messages.Text();
  const std::string twice = ReadFileBytes(project.HexFile);
  const int secondOverrides = run.Driver.SymbolStore->ConstantOverrides.Count();
  EXPECT_LT(secondOverrides, firstOverrides);

  TDriven fresh(project, data);
  ASSERT_EQ(fresh.Build(), 0) << fresh.Messages.Text();
  EXPECT_EQ(fresh.Driver.SymbolStore->ConstantOverrides.Count(), secondOverrides);
  EXPECT_EQ(twice, ReadFileBytes(project.HexFile));
}

// Where a user's file has the name of an output (the BIN file and the
// listing of a PIC18 build here), the build stops with the error naming it
// and the file keeps its bytes; each output a build wrote is replaced by
// the next build.
TEST(BuildDriverOutputs, AFileThatIsNoBuildOutputIsNeverReplaced) {
  RegisterCodeGenerators();
  TTempDir dir;
  const std::string data = DataRoot(dir, "P18F452");
  dir.Write("project/main.zeul", kProgram);
  TProjectInfo project;
  SetUpBuildProject(project, data, dir.File("project/main.zeul"), "P18F452", 20);
  TDriven built(project, data);
  built.Driver.GenerateBin = true;
  built.Driver.GenerateList = true;
  const std::string mine = "my own notes\r\n";
  for (const char *suffix : {".bin", ".lst", ".hex"}) {
    SCOPED_TRACE(suffix);
    const std::string file = project.ProjectDir + "main" + suffix;
    dir.Write("project/main" + std::string(suffix), mine);
    built.Messages.List.clear();
    EXPECT_NE(built.Build(), 0) << built.Messages.Text();
    EXPECT_NE(built.Messages.Text().find("File '" + file + "' is not a "), std::string::npos) << built.Messages.Text();
    EXPECT_FALSE(built.Messages.Has(mkSuccess, 100)) << built.Messages.Text();
    EXPECT_EQ(ReadFileBytes(file), mine);
    fs::remove(file);
  }
  for (int build = 0; build < 2; ++build) {
    built.Messages.List.clear();
    ASSERT_EQ(built.Build(), 0) << built.Messages.Text();
    for (const char *suffix : {".bin", ".lst", ".hex", ".asm", ".dlt", ".dbg", ".qob", "_callertable.txt"})
      EXPECT_TRUE(fs::is_regular_file(project.ProjectDir + "main" + suffix)) << suffix;
  }
}

// What stands where an output goes but is no file (a FIFO, a folder, a
// loop of symbolic links) is said as what it is, a unit object as any
// other output; the build stops and leaves it where it is.
TEST(BuildDriverOutputs, AnOutputThatIsNoFileIsSaidAsWhatItIs) {
  RegisterCodeGenerators();
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  dir.Write("project/main.zeul", kProgram);
  TProjectInfo project;
  SetUpBuildProject(project, data, dir.File("project/main.zeul"), "P16F877A", 20);
  TDriven built(project, data);
  const struct {
    const char *Kind;
    std::function<bool(const std::string &)> Make;
  } kinds[] = {
      {"is a FIFO", [](const std::string &path) { return ::mkfifo(path.c_str(), 0600) == 0; }},
      {"is a folder", [](const std::string &path) { return fs::create_directory(path); }},
      {"is a loop of symbolic links",
       [](const std::string &path) { return ::symlink(fs::path(path).filename().c_str(), path.c_str()) == 0; }},
  };
  const struct {
    const char *Suffix, *What;
  } outputs[] = {{".qob", "a unit object"}, {".hex", "a HEX file"}, {".dbg", "a debug image"}};
  for (const auto &o : outputs)
    for (const auto &k : kinds) {
      SCOPED_TRACE(std::string(o.Suffix) + " " + k.Kind);
      const std::string file = project.ProjectDir + "main" + o.Suffix;
      fs::remove(file);  // the output an earlier build wrote
      ASSERT_TRUE(k.Make(file));
      built.Messages.List.clear();
      EXPECT_NE(built.Build(), 0) << built.Messages.Text();
      const std::string said =
          "File '" + file + "' " + k.Kind + ", not " + o.What + " written by a build: it is not replaced";
      EXPECT_NE(built.Messages.Text().find(said), std::string::npos) << built.Messages.Text();
      EXPECT_FALSE(built.Messages.Has(mkSuccess, 100)) << built.Messages.Text();
      struct stat st {};
      EXPECT_EQ(::lstat(file.c_str(), &st), 0);
      fs::remove(file);
    }
}

// EEPROM data set beyond the device's EEPROM (128 bytes on a PIC16F628A)
// cannot go into the HEX file: the build says so in a warning row with the
// first such address, and the HEX file holds the bytes the device has.
// Data within the EEPROM, or unused data, bring no row.
TEST(BuildDriverOutputs, EepromDataBeyondTheDevicesEepromAreNamed) {
  RegisterCodeGenerators();
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F628A");
  const std::string main = dir.Write("project/main.zeul", "program main;\nbegin\n  PORTB := 1;\nend.\n");
  TProjectInfo project;
  project.IdeDir = IncludeTrailingPathDelimiter(data);
  project.SetProjectFile(ChangeFileExt(main, ".zuv"));
  project.ProjectName = "main";
  project.SetDevice("P16F628A");
  project.SetClock(4);
  project.MainUnit = "main.zeul";
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Defs/");
  project.SearchPaths.Add(IncludeTrailingPathDelimiter(data) + "Uses/p16/");
  project.SearchPaths.Add(project.ProjectDir);
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  std::vector<std::string> warnings;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
    if (e->Kind == mkWarning && e->Text.find("EEPROM") != std::string::npos) warnings.push_back(e->Text);
  };
  const struct {
    const char *Name;
    bool Used;
    std::vector<std::pair<size_t, uint8_t>> Bytes;
    const char *Warning;  // nullptr: none
  } cases[] = {
      {"within the EEPROM", true, {{0x00, 0x12}, {0x7F, 0x34}}, nullptr},
      {"at 0x80", true, {{0x05, 0x12}, {0x80, 0x34}, {0xC0, 0x56}},
       "The EEPROM data from address 0x80 on lie beyond the 128 bytes of EEPROM of P16F628A: they are not in the "
       "HEX file."},
      {"at 0xFF", true, {{0xFF, 0x00}},
       "The EEPROM data from address 0xFF on lie beyond the 128 bytes of EEPROM of P16F628A: they are not in the "
       "HEX file."},
      {"not used", false, {{0x80, 0x34}}, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    warnings.clear();
    driver.UseEeprom = c.Used;
    driver.EepromData.assign(256, 0xFF);
    for (const auto &[address, value] : c.Bytes) driver.EepromData[address] = value;
    ASSERT_EQ(driver.BuildProject(false), 0);
    if (c.Warning)
      EXPECT_EQ(warnings, std::vector<std::string>{c.Warning});
    else
      EXPECT_EQ(warnings, std::vector<std::string>{});
  }
}

// Pages or a project that cannot be saved stop the build before it
// compiles anything; the messages window says that the build did not run,
// with what could not be saved and why.
TEST(BuildDriverOutputs, ABuildThatCannotSaveSaysItDidNotRun) {
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  const std::string main = dir.Write("project/main.zeul", kProgram);
  TProjectInfo project;
  project.IdeDir = IncludeTrailingPathDelimiter(data);
  project.SetProjectFile(ChangeFileExt(main, ".zuv"));
  project.ProjectName = "main";
  project.SetDevice("P16F877A");
  project.SetClock(20);
  project.MainUnit = "main.zeul";
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  std::vector<std::unique_ptr<TErrorStructure>> messages;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) { messages.push_back(std::move(e)); };
  driver.SaveAll = [] { return 1; };
  driver.UnsavedText = [&] { return "Error writing to \"" + project.ProjectFile + "\". Permission denied"; };
  EXPECT_NE(driver.BuildProject(false), 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->Kind, mkError);
  EXPECT_EQ(messages[0]->Text, "The build did not run: the files it compiles could not all be saved: Error writing to \"" +
                                   project.ProjectFile + "\". Permission denied");
  EXPECT_FALSE(fs::exists(project.DbgFile));
}

// A large unit (20,000 lines), compiled as the main program or as a unit
// the main program uses: the compile reports where it is while it runs, and
// a Cancel answered to such a report stops it there (the report comes a
// tenth of a second or so after the compile starts, long before its end),
// without a word of its own: no further report of the compile, no object of
// the unit, the cancel said once, as at any stage. (A Cancel took effect
// only once the unit was compiled, about 5 seconds later.)
TEST(BuildDriverOutputs, ACancelStopsALargeUnitWhereverItsCompileIs) {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "  v := v + " + std::to_string(i % 7 + 1) + ";\n";
  const std::string bigProgram = "program main;\nvar\n  v: byte;\nbegin\n" + body + "  PORTB := v;\nend.\n";
  const std::string bigUnit = "unit big;\nvar\n  v: byte;\nprocedure Run;\nbegin\n" + body + "end;\nend.\n";
  for (const bool asUnit : {false, true}) {
    SCOPED_TRACE(asUnit ? "a used unit" : "the main program");
    TTempDir dir;
    const std::string data = DataRoot(dir, "P16F877A");
    const std::string main = dir.Write("project/main.zeul", asUnit ? "program main;\nuses big;\nbegin\n  Run;\nend.\n"
                                                                   : bigProgram);
    if (asUnit) dir.Write("project/big.zeul", bigUnit);
    const std::string big = asUnit ? "big.zeul" : "main.zeul";
    TProjectInfo project;
    SetUpProject(project, data, ChangeFileExt(main, ".zuv"), "P16F877A", 20);
    RegisterCodeGenerators();
    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = data;
    std::vector<std::string> errors;
    driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
      if (e->Kind == mkError) errors.push_back(e->Text);
    };
    int32_t at = -1, length = 0, after = 0;
    driver.OnProgress = [&](const std::string &text, int32_t position, int32_t maximum, bool &cancel) {
      if (at >= 0 && text == "Compiling " + big) ++after;
      if (at < 0 && text == "Compiling " + big) {
        at = position;
        length = maximum;
        cancel = true;
      }
    };
    EXPECT_NE(driver.BuildProject(false), 0);
    ASSERT_GE(at, 0) << "the compile never said where it was";
    EXPECT_LT(at, length) << "the cancel came at the end of the unit";
    EXPECT_EQ(after, 0) << "the compile went on after the cancel";
    EXPECT_EQ(errors, std::vector<std::string>{"Linker error: user abort"});
    EXPECT_FALSE(fs::exists(dir.File("project/" + ChangeFileExt(big, ".qob"))));
    EXPECT_FALSE(fs::exists(project.HexFile));
  }
}

// A Cancel stops the build wherever it comes, and the messages window says
// so in one row, the linker's: while the compiler compiles a unit (it
// stops without a word of its own), while the linker links and while the
// HEX writer encodes; no success row, no program file.
TEST(BuildDriverOutputs, ACancelIsSaidOnceWhateverStageItStops) {
  struct TCase {
    const char *Device, *Stage;
  } const cases[] = {
      {"P16F877A", "Recompiling"},
      {"P16F877A", "Linking routine"},
      {"P18F452", "Recompiling"},
      {"P18F452", "Generating Hex"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + ", " + c.Stage);
    TTempDir dir;
    const std::string data = DataRoot(dir, c.Device);
    const std::string main = dir.Write("project/main.zeul", kProgram);
    TProjectInfo project;
    SetUpProject(project, data, ChangeFileExt(main, ".zuv"), c.Device, 20);
    RegisterCodeGenerators();
    TBuildDriver driver;
    driver.Project = &project;
    driver.DataRoot = data;
    std::vector<std::string> errors;
    bool success = false, reached = false;
    driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
      if (e->Kind == mkError) errors.push_back(e->Text);
      success = success || e->Kind == mkSuccess;
    };
    driver.OnProgress = [&](const std::string &text, int32_t, int32_t, bool &cancel) {
      if (text.rfind(c.Stage, 0) == 0) reached = cancel = true;
    };
    EXPECT_NE(driver.BuildProject(false), 0);
    EXPECT_TRUE(reached) << "the build never reported that stage";
    EXPECT_EQ(errors, std::vector<std::string>{"Linker error: user abort"});
    EXPECT_FALSE(success);
    EXPECT_FALSE(fs::exists(project.HexFile));
  }
}

// A cache folder that cannot be made (below a file here, as below a home
// folder a group writer may not write) is said by every build of a window,
// as kolva-build says it, and the builds go on with a folder of their own.
// (Only the first build of a process said it: the window's later builds
// kept their objects elsewhere without a word.)
TEST(BuildDriverUnits, ACacheFolderThatIsNotUsedIsSaidAtEveryBuild) {
  RegisterCodeGenerators();
  TTempDir dir;
  const std::string data = DataRoot(dir, "P16F877A");
  const std::string main = dir.Write("project/main.zeul", kProgram);
  const std::string cache = dir.Write("nohome", "a file, no folder") + "/.cache";
  const char *before = std::getenv("XDG_CACHE_HOME");
  const std::string kept = before ? before : "";
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  TProjectInfo project;
  SetUpBuildProject(project, data, main, "P16F877A", 8);
  TDriven d(project, data);
  for (int build = 1; build <= 2; ++build) {
    SCOPED_TRACE("build " + std::to_string(build));
    d.Messages.List.clear();
    EXPECT_EQ(d.Build(), 0) << d.Messages.Text();
    int said = 0;
    for (const auto &m : d.Messages.List)
      said += m->Kind == mkWarning && m->Number == 0 &&
              StartsText("The cache folder " + cache + " is not used (" + cache + ": ", m->Text);
    EXPECT_EQ(said, 1) << d.Messages.Text();
  }
  if (before)
    ::setenv("XDG_CACHE_HOME", kept.c_str(), 1);
  else
    ::unsetenv("XDG_CACHE_HOME");
}
