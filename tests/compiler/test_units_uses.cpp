// The uses clause and the used units on real files: loading fresh unit
// objects, recompiling stale ones (changed source, another clock, Build All,
// an object left by a failed compilation), recursion through a tree of units,
// and the errors of missing and circular units.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unQobFile.h"
#include "platform/FileDate.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "test_units_support.h"

namespace {

using units::FixedTime;
using units::kPic16;

// A project folder whose units are compiled the way the build driver does:
// one store for the build, the folder on the search path.
struct TProject {
  TTempDir Dir;
  std::unique_ptr<TKolvaProcessorPic> Store = std::make_unique<TKolvaProcessorPic>();
  units::TMessageLog Log;
  std::vector<std::string> Progress;
  double Clock = 0;
  uint8_t BuildAll = 0;
  std::string Device = kPic16;

  std::string Write(const std::string &Name, const std::string &Text, int Day = 0) {
    return units::WriteSource(Dir, Name, Text, FixedTime(Day));
  }
  std::string Object(const std::string &Unit) const { return Dir.File(Unit + ".qob"); }
  // A new build: the store of the previous one is gone.
  void NewBuild() {
    Store = std::make_unique<TKolvaProcessorPic>();
    Log.Clear();
    Progress.clear();
  }
  int32_t Compile(const std::string &File, bool AsUnit = false) {
    if (Store->SearchPaths.Empty()) Store->SearchPaths.Add(Dir.Path() + "/");
    units::TStandInCompiler c;
    c.BuildAll = BuildAll;
    c.SymbolStore = Store.get();
    c.SearchPaths.Assign(Store->SearchPaths);
    c.Clock = Clock;
    Log.Attach(c);
    c.OnProgress = [this](const std::string &Text, int32_t, int32_t, bool &) { Progress.push_back(Text); };
    c.SetDevice(Device);
    c.SetFileName(Dir.File(File));
    std::string text;
    ReadWholeFile(Dir.File(File), text);
    c.SetSource(text, 1);
    return c.Compile(AsUnit);
  }
  // The recompilation hints (10) in the order given.
  std::vector<std::string> Hints() const {
    std::vector<std::string> h;
    for (const auto &l : Log.Lines)
      if (l.rfind("H 10 ", 0) == 0) h.push_back(l);
    return h;
  }
  std::string ClockOf(const std::string &Unit) const { return ReadClockStamp(Object(Unit)); }
};

const char *kUnitA = "unit a;\nvar ax: byte;\nend.\n";
const char *kUnitB = "unit b;\nvar bx: byte;\nend.\n";
const char *kMainAB = "program m;\nuses a, b;\nbegin\nend.\n";

std::vector<std::string> Recompiled(std::initializer_list<const char *> Units) {
  std::vector<std::string> v;
  for (const char *u : Units) v.push_back(std::string("H 10 Hint: Unit '") + u + "' has been recompiled");
  return v;
}

// Replaces the clock text of both clock stamps of a unit object.
void SetClockStamps(const std::string &Object, const std::string &Clock) {
  TQOBFile qob;
  ASSERT_EQ(qob.LoadFromFile(Object), 0);
  for (int i = 0; i < qob.Count(); ++i)
    if (qob[i]->Kind() == 1002) qob[i]->Strs[1] = Clock;
  ASSERT_EQ(qob.SaveToFile(Object), 0);
}

// Rewrites the device record of a unit object: the device name and the
// family code.
void SetDeviceRecord(const std::string &Object, const std::string &Device, int32_t Family) {
  TQOBFile qob;
  ASSERT_EQ(qob.LoadFromFile(Object), 0);
  for (int i = 0; i < qob.Count(); ++i)
    if (qob[i]->Kind() == 1003) {
      qob[i]->Strs[0] = Device;
      qob[i]->Ints[1] = Family;
    }
  ASSERT_EQ(qob.SaveToFile(Object), 0);
}

}  // namespace

TEST(UnitUses, MissingObjectsAreCompiledThenFreshObjectsAreLoaded) {
  TProject p;
  p.Write("a.zeul", kUnitA);
  p.Write("b.zeul", kUnitB);
  p.Write("m.zeul", kMainAB);
  ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
  EXPECT_EQ(p.Hints(), Recompiled({"a", "b"}));
  ASSERT_TRUE(std::filesystem::exists(p.Object("a")));
  ASSERT_TRUE(std::filesystem::exists(p.Object("m")));
  EXPECT_EQ(p.Store->LibraryUnits.Text(), "a\r\nb\r\n");
  EXPECT_NE(p.Store->FindVariable("ax"), nullptr);

  p.NewBuild();
  ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
  EXPECT_TRUE(p.Hints().empty()) << p.Log.Text();
  EXPECT_EQ(p.Progress, (std::vector<std::string>{"Validating a", "Loading a", "Validating b", "Loading b"}));
  EXPECT_NE(p.Store->FindVariable("bx"), nullptr) << "symbols come from the unit object";

  // Within one build a unit already in the store is neither loaded again
  // nor recompiled.
  p.Progress.clear();
  ASSERT_EQ(p.Compile("m.zeul"), 0);
  EXPECT_EQ(p.Progress, (std::vector<std::string>{"Validating a", "Validating b"}));
}

TEST(UnitUses, StaleUsedUnitsAreRecompiled) {
  struct Case {
    const char *Name;
    void (*Change)(TProject &);
    std::vector<std::string> Hints;
  } cases[] = {
      {"nothing changed", [](TProject &) {}, {}},
      {"source touched", [](TProject &p) { SetFileModificationTime(p.Dir.File("a.zeul"), FixedTime(1)); },
       Recompiled({"a"})},
      {"built for 4 MHz, project at 8", [](TProject &p) { SetClockStamps(p.Object("a"), "4"); }, Recompiled({"a"})},
      {"clock-independent unit, project at 8", [](TProject &) {}, {}},
      {"built for 8 MHz", [](TProject &p) { SetClockStamps(p.Object("b"), "8"); }, {}},
      {"clock stamp not a number", [](TProject &p) { SetClockStamps(p.Object("b"), "x8"); }, Recompiled({"b"})},
      {"Build All", [](TProject &p) { p.BuildAll = 1; }, Recompiled({"a", "b"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TProject p;
    p.Write("a.zeul", kUnitA);
    p.Write("b.zeul", kUnitB);
    p.Write("m.zeul", kMainAB);
    ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
    p.NewBuild();
    p.Clock = 8;
    c.Change(p);
    ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
    EXPECT_EQ(p.Hints(), c.Hints);
  }
}

// The objects of a project folder built for one device and then used for
// another: an object names the device and the device family it was built
// for, and one built for another (or of the older layout, without a family)
// is recompiled; letter case of the name does not matter.
TEST(UnitUses, UnitsBuiltForAnotherDeviceOrFamilyAreRecompiled) {
  struct Case {
    const char *Name;
    const char *Device;  // of the second build
    void (*Change)(TProject &);
    std::vector<std::string> Hints;
  } cases[] = {
      {"the same device", "P16F877A", [](TProject &) {}, {}},
      {"the same device in other letter case", "p16f877a", [](TProject &) {}, {}},
      {"another device of the family", "P16F876A", [](TProject &) {}, Recompiled({"c", "a", "b"})},
      {"another family", "P18F452", [](TProject &) {}, Recompiled({"c", "a", "b"})},
      {"an object without a family code", "P16F877A",
       [](TProject &p) { SetDeviceRecord(p.Object("b"), "P16F877A", 0); }, Recompiled({"b"})},
      {"an object of the right name and another family", "P16F877A",
       [](TProject &p) { SetDeviceRecord(p.Object("b"), "P16F877A", 18); }, Recompiled({"b"})},
      // a is fresh, but the unit it uses was built for another device since.
      {"a used unit of a used unit", "P16F877A", [](TProject &p) { SetDeviceRecord(p.Object("c"), "P18F452", 18); },
       Recompiled({"c", "a"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TProject p;
    p.Write("c.zeul", "unit c;\nvar cx: byte;\nend.\n");
    p.Write("a.zeul", "unit a;\nuses c;\nvar ax: byte;\nend.\n");
    p.Write("b.zeul", kUnitB);
    p.Write("m.zeul", kMainAB);
    ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
    p.NewBuild();
    p.Device = c.Device;
    c.Change(p);
    ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
    EXPECT_EQ(p.Hints(), c.Hints) << p.Log.Text();
    // Every object now names the device of this build and its family.
    for (const char *unit : {"a", "b", "c"}) {
      TQOBFile qob;
      ASSERT_EQ(qob.LoadFromFile(p.Object(unit)), 0);
      int devices = 0;
      for (int i = 0; i < qob.Count(); ++i)
        if (qob[i]->Kind() == 1003) {
          ++devices;
          EXPECT_TRUE(SameText(qob[i]->Strs[0], c.Device)) << unit << ": " << qob[i]->Strs[0];
          EXPECT_EQ(qob[i]->Ints[1], DeviceFamilyCode(c.Device)) << unit;
        }
      EXPECT_EQ(devices, 1) << unit;
    }
  }
}

TEST(UnitUses, FailedUnitIsRecompiledAtTheNextUse) {
  TProject p;
  p.Write("a.zeul", "unit a;\nvar ax: nosuchtype;\nend.\n");
  p.Write("m.zeul", "program m;\nuses a;\nbegin\nend.\n");
  EXPECT_NE(p.Compile("m.zeul"), 0);
  EXPECT_TRUE(p.Log.HasError(44)) << p.Log.Text();
  EXPECT_FALSE(p.Log.HasError(7)) << "the file exists: " << p.Log.Text();
  EXPECT_EQ(p.Log.Lines.back(), "E 44 Error occured while compiling a");
  EXPECT_EQ(p.Store->LibraryUnits.IndexOf("a"), -1) << "a unit that failed is not taken for loaded";
  // The failed unit leaves no object behind.
  EXPECT_FALSE(std::filesystem::exists(p.Object("a")));

  // Mended with the same file date: the missing object tells that the unit
  // must be compiled again, also without a project clock.
  p.Write("a.zeul", kUnitA);
  p.NewBuild();
  ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
  EXPECT_EQ(p.Hints(), Recompiled({"a"}));
}

// A unit deep in a tree that fails to compile: its own errors, then each
// unit on the path to it says that compiling the unit it uses failed, and
// none of them says that a file was not found.
TEST(UnitUses, FailureDeepInATreeIsReportedAlongThePath) {
  TProject p;
  p.Write("c.zeul", "unit c;\nvar cx: nosuchtype;\nend.\n");
  p.Write("b.zeul", "unit b;\nuses c;\nvar bx: byte;\nend.\n");
  p.Write("a.zeul", "unit a;\nuses b;\nvar ax: byte;\nend.\n");
  p.Write("m.zeul", "program m;\nuses a;\nbegin\nend.\n");
  EXPECT_NE(p.Compile("m.zeul"), 0);
  ASSERT_GE(p.Log.Lines.size(), 3u) << p.Log.Text();
  const std::vector<std::string> last(p.Log.Lines.end() - 3, p.Log.Lines.end());
  EXPECT_EQ(last, (std::vector<std::string>{"E 44 Error occured while compiling c", "E 44 Error occured while compiling b",
                                            "E 44 Error occured while compiling a"}))
      << p.Log.Text();
  EXPECT_FALSE(p.Log.HasError(7)) << p.Log.Text();
}

// Every named type of a unit's interface is known to a program that uses
// the unit, whether or not the unit declares a variable of it: pointers
// (to simple types and to records), arrays, strings, records and aliases;
// also when another used unit, compiled first, loaded the unit; and from a
// fresh build that loads the unit objects as they are.
TEST(UnitUses, NamedTypesOfAUnitAreKnownToItsUsers) {
  TProject p;
  p.Write("ua.zeul",
          "unit ua;\ntype PW = ^word;\ntype TA = array[4] of byte;\ntype TS = string[5];\n"
          "type TR = record a, b: byte; end;\ntype PR = ^TR;\ntype TW = word;\nvar\n  gw: word;\nend.\n");
  p.Write("ub.zeul", "unit ub;\nuses ua;\nvar\n  bp: PW;\nend.\n");
  const char *declarations = "var\n  p: PW;\n  a: TA;\n  s: TS;\n  r: TR;\n  q: PR;\n  w: TW;\n";
  const char *body = "begin\n  p := @gw;\n  p^ := 300;\n  a[1] := 5;\n  r.a := 3;\n  q := @r;\n  q^.b := 4;\n"
                     "  w := gw + a[1] + r.b;\nend.\n";
  for (const char *uses : {"ua", "ub, ua"}) {
    SCOPED_TRACE(uses);
    p.Write("m.zeul", std::string("program m;\nuses ") + uses + ";\n" + declarations + body);
    p.NewBuild();
    EXPECT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
    EXPECT_FALSE(p.Log.HasError(37)) << p.Log.Text();
    p.NewBuild();
    EXPECT_EQ(p.Compile("m.zeul"), 0) << "from the unit objects: " << p.Log.Text();
  }
}

TEST(UnitUses, ChangeDeepInATreeRecompilesThePathToIt) {
  TProject p;
  p.Write("c.zeul", "unit c;\nvar cx: byte;\nend.\n");
  p.Write("b.zeul", "unit b;\nuses c;\nvar bx: byte;\nend.\n");
  p.Write("a.zeul", "unit a;\nuses b;\nvar ax: byte;\nend.\n");
  p.Write("m.zeul", "program m;\nuses a;\nbegin\nend.\n");
  ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
  EXPECT_EQ(p.Hints(), Recompiled({"c", "b", "a"}));

  p.NewBuild();
  ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
  EXPECT_TRUE(p.Hints().empty()) << p.Log.Text();
  EXPECT_EQ(p.Store->LibraryUnits.Text(), "c\r\nb\r\na\r\n") << "the tree is loaded through the uses records";

  p.NewBuild();
  SetFileModificationTime(p.Dir.File("c.zeul"), FixedTime(2));
  ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
  EXPECT_EQ(p.Hints(), Recompiled({"c", "b", "a"})) << p.Log.Text();
  EXPECT_NE(p.Store->FindVariable("cx"), nullptr);
}

TEST(UnitUses, UsesClauseErrors) {
  struct Case {
    const char *Name;
    std::vector<std::pair<const char *, const char *>> Files;  // the last one is compiled
    bool AsUnit;
    std::string FirstError;
  } cases[] = {
      {"a unit that uses itself",
       {{"a.zeul", "unit a;\nuses b, A;\nend.\n"}},
       true,
       "E 22 Unit cannot recursively use itself"},
      {"a number for a name",
       {{"m.zeul", "program m;\nuses 5;\nbegin\nend.\n"}},
       false,
       "E 1 '5' is not valid identifier"},
      {"a unit that exists nowhere",
       {{"m.zeul", "program m;\nuses nosuch;\nbegin\nend.\n"}},
       false,
       "E 7 File 'nosuch' not found"},
      // It cannot be compiled again: the file is named, with what is wrong.
      {"a unit whose object is damaged and whose source is gone",
       {{"m.zeul", "program m;\nuses wreck;\nbegin\nend.\n"}},
       false,
       "E 0 Could not read file: {dir}/wreck.qob (the file ends inside a record)"},
      {"two units that use each other",
       {{"a.zeul", "unit a;\nuses b;\nend.\n"},
        {"b.zeul", "unit b;\nuses a;\nend.\n"},
        {"m.zeul", "program m;\nuses a;\nbegin\nend.\n"}},
       false,
       "E 56 Units use each other in a cycle: a -> b -> a"},
      {"a cycle of three units below the program",
       {{"a.zeul", "unit a;\nuses b;\nend.\n"},
        {"b.zeul", "unit b;\nuses c;\nend.\n"},
        {"c.zeul", "unit c;\nuses a;\nend.\n"},
        {"m.zeul", "program m;\nuses a;\nbegin\nend.\n"}},
       false,
       "E 56 Units use each other in a cycle: a -> b -> c -> a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TProject p;
    p.Dir.Write("wreck.qob", "QOB\x01\x02");
    for (const auto &[name, text] : c.Files) p.Write(name, text);
    EXPECT_NE(p.Compile(c.Files.back().first, c.AsUnit), 0);
    ASSERT_FALSE(p.Log.Lines.empty());
    std::string expected = c.FirstError;
    if (const size_t at = expected.find("{dir}"); at != std::string::npos) expected.replace(at, 5, p.Dir.Path());
    EXPECT_EQ(p.Log.Lines.front(), expected) << p.Log.Text();
  }
}

// An object shipped without its source (its source date says "not judged
// by its source") is loaded as it is. An object that a build left from a
// source that is gone since is not: it no longer describes any unit of the
// search path, and a build of a copy of the sources would not find it.
TEST(UnitUses, UnitFoundOnlyAsObjectIsLoadedWithoutStalenessTests) {
  for (const bool shipped : {true, false}) {
    SCOPED_TRACE(shipped ? "shipped without its source" : "left from a source that is gone");
    TProject p;
    p.Write("lib.zeul", "unit lib;\nuses gone;\nvar lx: byte;\nend.\n");
    p.Write("gone.zeul", "unit gone;\nend.\n");
    p.Write("m.zeul", "program m;\nuses lib;\nbegin\nend.\n");
    ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
    if (shipped) {
      TQOBFile object;
      ASSERT_EQ(object.LoadFromFile(p.Object("lib")), 0);
      object[0]->Ints[1] = 0;
      ASSERT_EQ(object.SaveToFile(p.Object("lib")), 0);
    }
    // Sources and the used unit's object disappear; lib's object stays.
    std::filesystem::remove(p.Dir.File("lib.zeul"));
    std::filesystem::remove(p.Dir.File("gone.zeul"));
    std::filesystem::remove(p.Object("gone"));
    p.NewBuild();
    if (shipped) {
      ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
      EXPECT_EQ(p.Log.Text(), "W 13 Warning: Library 'gone' was not found in search path\n");
      EXPECT_NE(p.Store->FindVariable("lx"), nullptr);
    } else {
      EXPECT_NE(p.Compile("m.zeul"), 0) << p.Log.Text();
      EXPECT_EQ(p.Log.Text(), "W 0 The unit object " + p.Object("lib") +
                                  " is left from a source that is no longer in its folder: it is not used\n"
                                  "E 7 File 'lib' not found\n");
      EXPECT_EQ(p.Store->FindVariable("lx"), nullptr);
    }
  }
}

TEST(UnitUses, CancelWhileValidatingEndsWithoutError) {
  TProject p;
  p.Write("a.zeul", kUnitA);
  p.Write("m.zeul", "program m;\nuses a;\nbegin\nend.\n");
  units::TStandInCompiler c;
  c.SymbolStore = p.Store.get();
  c.SearchPaths.Add(p.Dir.Path() + "/");
  p.Log.Attach(c);
  c.OnProgress = [](const std::string &Text, int32_t, int32_t, bool &Cancel) {
    Cancel = Text.rfind("Validating ", 0) == 0;
  };
  c.SetDevice(kPic16);
  c.SetFileName(p.Dir.File("m.zeul"));
  c.SetSource("program m;\nuses a;\nbegin\nend.\n", 1);
  EXPECT_NE(c.Compile(false), 0);
  EXPECT_TRUE(p.Log.Lines.empty()) << p.Log.Text();
  EXPECT_FALSE(std::filesystem::exists(p.Object("a")));
}

TEST(UnitUses, DeviceUnitIsRecompiledWithoutPreprocessing) {
  // The device definition unit is compiled as written: a directive that the
  // preprocessor would reject passes.
  TProject p;
  p.Write("P16F877A.zeul", "unit P16F877A;\n{$endif}\nvar PORTX: byte;\nend.\n");
  p.Write("m.zeul", "program m;\nuses P16F877A;\nbegin\nend.\n");
  ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
  EXPECT_EQ(p.Hints(), Recompiled({"P16F877A"})) << "the file's name as on the disk";
  EXPECT_NE(p.Store->FindVariable("PORTX"), nullptr);
}

TEST(UnitUses, ProgramsSeeTheBooleansAndRegistersOfTheGeneratedDeviceData) {
  // The build compiles the device's definition unit first and the program
  // with the same store; the program sees what the definition unit's uses
  // clause loaded (compiling a unit does not load its own symbols).
  TProject p;
  for (const std::string &file : {std::string(kPic16) + ".zeul", std::string(kPic16) + "def.zeul"}) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(std::string(KOLVA_DATA_DIR) + "/Defs/" + file, text)) << file;
    p.Write(file, text);
  }
  for (const auto &entry : std::filesystem::directory_iterator(std::string(KOLVA_DATA_DIR) + "/Uses/p16")) {
    if (entry.path().extension() != ".zeul") continue;
    std::string text;
    ASSERT_TRUE(ReadWholeFile(entry.path().string(), text));
    p.Write(entry.path().filename().string(), text);
  }
  ASSERT_EQ(p.Compile(std::string(kPic16) + "def.zeul", true), 0) << p.Log.Text();
  p.Write("m.zeul", "program m;\nvar x: byte;\nbegin\n  x := true;\n  PORTB := false;\nend.\n");
  EXPECT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
}

namespace {

// A unit Geom in two files whose names differ only in letter case, each
// with a variable of its own, and the units and programs that use it.
const char *kGeomUpper = "unit Geom;\nvar g11: byte;\nend.\n";
const char *kGeomLower = "unit geom;\nvar g77: byte;\nend.\n";

std::string TwinsError(const std::string &Spelling, const std::string &Files, const std::string &Folder) {
  return "E 0 Unit '" + Spelling + "': " + Files + " in " + Folder +
         "/ differ only in letter case, and a unit's name is the same in any letter case: keep one of them and "
         "rename or remove the rest";
}

// Makes the objects of the project folder's Geom.zeul and geom.zeul (each
// compiled alone), as objects shipped without their sources.
void ShipGeomObjects(TProject &p) {
  for (const auto &[file, text] : {std::pair{"Geom.zeul", kGeomUpper}, std::pair{"geom.zeul", kGeomLower}}) {
    TProject alone;
    alone.Write(file, text);
    ASSERT_EQ(alone.Compile(file, true), 0) << alone.Log.Text();
    TQOBFile object;
    ASSERT_EQ(object.LoadFromFile(UnitObjectPath(alone.Dir.File(file))), 0);
    object[0]->Ints[1] = 0;  // not judged by its source
    ASSERT_EQ(object.SaveToFile(p.Dir.File(ChangeFileExt(file, ".qob"))), 0);
  }
}

}  // namespace

// Names are the same in any letter case: "Geom.zeul" beside "geom.zeul" is
// no unit a build can take, whichever spelling the uses clause has, in the
// project's folder or in a folder of the search path, compiled, loaded
// from an object made before the second file came, or only as objects. The
// compile stops with one error that names both files and their folder, and
// the store holds nothing of either.
TEST(UnitUses, AUnitOfTwoFilesInOtherLetterCaseIsRefused) {
  struct Case {
    const char *Name;
    bool InLibrary;  // the two files lie in a library folder on the search path
    std::vector<std::pair<const char *, const char *>> Before;  // built first, with Geom.zeul alone
    std::vector<std::pair<const char *, const char *>> Files;   // the last one is compiled
    const char *Spelling;
    const char *Twins;
  } cases[] = {
      {"uses Geom", false, {}, {{"m.zeul", "program m;\nuses Geom;\nbegin\nend.\n"}}, "Geom",
       "Geom.zeul and geom.zeul"},
      {"uses geom", false, {}, {{"m.zeul", "program m;\nuses geom;\nbegin\nend.\n"}}, "geom",
       "Geom.zeul and geom.zeul"},
      {"uses GEOM, a third spelling", false, {}, {{"m.zeul", "program m;\nuses GEOM;\nbegin\nend.\n"}}, "GEOM",
       "Geom.zeul and geom.zeul"},
      {"through a library folder", true, {}, {{"m.zeul", "program m;\nuses Geom;\nbegin\nend.\n"}}, "Geom",
       "Geom.zeul and geom.zeul"},
      {"two units that use it in both spellings", false, {},
       {{"u1.zeul", "unit u1;\nuses Geom;\nend.\n"},
        {"u2.zeul", "unit u2;\nuses geom;\nend.\n"},
        {"m.zeul", "program m;\nuses u1, u2;\nbegin\nend.\n"}},
       "Geom", "Geom.zeul and geom.zeul"},
      {"a unit whose object was made before geom.zeul came",
       false,
       {{"u1.zeul", "unit u1;\nuses Geom;\nend.\n"}, {"m.zeul", "program m;\nuses u1;\nbegin\nend.\n"}},
       {{"m.zeul", "program m;\nuses u1;\nbegin\nend.\n"}},
       "Geom", "Geom.zeul and geom.zeul"},
      {"the same through a library folder", true,
       {{"u1.zeul", "unit u1;\nuses geom;\nend.\n"}, {"m.zeul", "program m;\nuses u1;\nbegin\nend.\n"}},
       {{"m.zeul", "program m;\nuses u1;\nbegin\nend.\n"}}, "geom", "Geom.zeul and geom.zeul"},
      {"objects without sources", false, {}, {{"m.zeul", "program m;\nuses Geom;\nbegin\nend.\n"}}, "Geom",
       "Geom.qob and geom.qob"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TProject p;
    const std::string folder = c.InLibrary ? p.Dir.File("lib") : p.Dir.Path();
    std::filesystem::create_directories(folder);
    p.Store->SearchPaths.Add(p.Dir.Path() + "/");
    p.Store->SearchPaths.Add(p.Dir.File("lib") + "/");
    const bool objectsOnly = std::string(c.Twins).find(".qob") != std::string::npos;
    if (objectsOnly) {
      ShipGeomObjects(p);
    } else {
      units::WriteSource(p.Dir, (c.InLibrary ? "lib/" : "") + std::string("Geom.zeul"), kGeomUpper, FixedTime());
      if (!c.Before.empty()) {
        for (const auto &[name, text] : c.Before) p.Write(name, text);
        ASSERT_EQ(p.Compile(c.Before.back().first), 0) << p.Log.Text();
        ASSERT_NE(p.Store->FindVariable("g11"), nullptr);
        p.NewBuild();
        p.Store->SearchPaths.Add(p.Dir.Path() + "/");
        p.Store->SearchPaths.Add(p.Dir.File("lib") + "/");
      }
      units::WriteSource(p.Dir, (c.InLibrary ? "lib/" : "") + std::string("geom.zeul"), kGeomLower, FixedTime());
    }
    for (const auto &[name, text] : c.Files) p.Write(name, text);
    EXPECT_NE(p.Compile(c.Files.back().first), 0) << p.Log.Text();
    ASSERT_FALSE(p.Log.Lines.empty());
    EXPECT_EQ(p.Log.Lines.front(), TwinsError(c.Spelling, c.Twins, folder)) << p.Log.Text();
    for (const std::string &line : p.Log.Lines) EXPECT_EQ(line.find("E 7 "), std::string::npos) << p.Log.Text();
    EXPECT_EQ(p.Store->LibraryUnits.IndexOf("geom"), -1) << p.Log.Text();
    EXPECT_EQ(p.Store->FindVariable("g11"), nullptr);
    EXPECT_EQ(p.Store->FindVariable("g77"), nullptr);
    if (c.Before.empty()) EXPECT_FALSE(std::filesystem::exists(p.Object("m"))) << "no object of the program";

    // One of the files gone, the build takes the other, whatever was built
    // before.
    if (objectsOnly) continue;
    std::filesystem::remove(folder + "/Geom.zeul");
    p.NewBuild();
    p.Store->SearchPaths.Add(p.Dir.Path() + "/");
    p.Store->SearchPaths.Add(p.Dir.File("lib") + "/");
    ASSERT_EQ(p.Compile(c.Files.back().first), 0) << p.Log.Text();
    EXPECT_NE(p.Store->FindVariable("g77"), nullptr);
    EXPECT_EQ(p.Store->FindVariable("g11"), nullptr);
  }
}

// "Unit '...' has been recompiled" is said of the file compiled, by its
// name on the disk and with that file as the message's, at no line: not of
// the uses clause that led to it (the definition unit's, for a library unit).
TEST(UnitUses, TheRecompiledHintNamesTheFileItCompiled) {
  TProject p;
  p.Write("Geom.zeul", kGeomUpper);
  p.Write("mid.zeul", "unit mid;\nuses geom;\nend.\n");
  p.Write("m.zeul", "program m;\nuses mid;\nbegin\nend.\n");
  units::TStandInCompiler c;
  c.SymbolStore = p.Store.get();
  c.SearchPaths.Add(p.Dir.Path() + "/");
  std::vector<std::string> hints;
  c.OnWarning = [&hints](std::unique_ptr<TErrorStructure> e) {
    if (e->Number == 10)
      hints.push_back(e->Text + " | " + e->FileName + " | " + std::to_string(e->Line()) + ":" +
                      std::to_string(e->Column()));
  };
  c.OnError = c.OnWarning;
  c.SetDevice(kPic16);
  c.SetFileName(p.Dir.File("m.zeul"));
  c.SetSource("program m;\nuses mid;\nbegin\nend.\n", 1);
  ASSERT_EQ(c.Compile(false), 0);
  EXPECT_EQ(hints, (std::vector<std::string>{"Hint: Unit 'Geom' has been recompiled | Geom.zeul | 0:0",
                                             "Hint: Unit 'mid' has been recompiled | mid.zeul | 0:0"}));
}

// A unit is the unit of its file's name, which uses clauses find it by: a
// header that names another unit is said, naming both, and the unit is
// compiled and used as its file's. The header's letter case and a
// program's header are no matter.
TEST(UnitUses, AUnitHeaderThatNamesAnotherUnitIsSaid) {
  struct Case {
    const char *File, *Header;
    std::string Warning;  // "" for none
  } cases[] = {
      {"helpers.zeul", "unit helper;",
       "W 0 Warning: The header names the unit 'helper', but its file helpers.zeul makes it the unit 'helpers': uses "
       "clauses name a unit by its file's name, so rename the file or the unit"},
      {"helpers.zeul", "unit Helpers;", ""},
      {"helpers.zeul", "unit helpers;", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Header);
    TProject p;
    p.Write(c.File, std::string(c.Header) + "\nvar hx: byte;\nend.\n");
    p.Write("m.zeul", "program other;\nuses helpers;\nbegin\n  hx := 1;\nend.\n");
    ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
    std::vector<std::string> warnings;
    for (const std::string &line : p.Log.Lines)
      if (line.rfind("W ", 0) == 0) warnings.push_back(line);
    EXPECT_EQ(warnings, c.Warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Warning});
    EXPECT_NE(p.Store->FindVariable("hx"), nullptr);
  }
}

// A unit's variable declared before "implementation" is the using units'
// and programs': the unit's compilation does not call it unused. One of the
// implementation part and a routine's local that nothing uses still are.
TEST(UnitUses, AUnitsInterfaceVariableIsNotCalledUnused) {
  TProject p;
  p.Write("helpers.zeul",
          "unit helpers;\nvar hv: byte;\nimplementation\nvar iv: byte;\nprocedure H;\nvar lv: byte;\nbegin\n"
          "end;\nend.\n");
  p.Write("m.zeul", "program m;\nuses helpers;\nvar x: byte;\nbegin\n  H;\n  hv := 3;\n  x := hv;\nend.\n");
  ASSERT_EQ(p.Compile("m.zeul"), 0) << p.Log.Text();
  std::vector<std::string> unused;
  for (const std::string &line : p.Log.Lines)
    if (line.rfind("H 1 ", 0) == 0) unused.push_back(line);
  EXPECT_EQ(unused, (std::vector<std::string>{
                        "H 1 Hint: Variable 'iv' has been declared, but not used in helpers.zeul",
                        "H 1 Hint: Variable 'lv' has been declared, but not used in helpers.zeul",
                    }))
      << p.Log.Text();
}
