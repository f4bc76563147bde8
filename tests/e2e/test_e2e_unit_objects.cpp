// Unit objects across builds, with kolva-build:
//  - a unit object that is damaged, or of the older layout without its
//    check record, is recompiled from its source even when it is newer than
//    the source, and the build gives the HEX of a good build;
//  - units of a folder built for one device are recompiled when the folder
//    is built for another (of the same or the other family);
//  - a data root that cannot be written builds, with the objects of its
//    units in the per-user object cache, and the next build uses them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "E2eSupport.h"
#include "compiler/unQobFile.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

const char *const UsingProgram = "program main;\nuses helper;\nvar\n  x: byte;\nbegin\n  SetHelper;\n  x := hv;\nend.\n";
const char *const HelperUnit = "unit helper;\nvar\n  hv: byte;\nprocedure SetHelper;\nbegin\n  hv := 5;\nend;\nend.\n";

// A build of <folder>/main.zeul (with helper.zeul beside it) against the
// data root, the object cache in <dir>/cache; as the user "nobody" when
// `asNobody` says so.
TE2eBuild BuildIn(const TTempDir &dir, const std::string &data, const std::string &folder, const std::string &device,
                  bool asNobody = false) {
  const std::string main = dir.File(folder + "/main.zeul");
  if (!fs::exists(main)) {
    dir.Write(folder + "/main.zeul", UsingProgram);
    dir.Write(folder + "/helper.zeul", HelperUnit);
  }
  TE2eBuild b;
  TRunOptions options;
  options.Env = {{"XDG_CACHE_HOME", dir.File("cache")}};
  options.TimeoutSeconds = 300;
  options.AsNobody = asNobody;
  b.Status = RunProgram({KOLVA_BUILD_TOOL, "--data", data, "--device", device, "--clock", "8", main}, &b.Output, options);
  b.HexFile = ChangeFileExt(main, ".hex");
  b.DbgFile = ChangeFileExt(main, ".dbg");
  return b;
}

TE2eBuild BuildProjectFile(const TTempDir &dir, const std::string &data, const std::string &zuv);

bool Recompiled(const TE2eBuild &b, const std::string &unit) {
  return ContainsText(b.Output, "Unit '" + unit + "' has been recompiled");
}

// Writes bytes over a unit object and dates it after its source, so that
// only its content can tell that it is no good.
void ReplaceObject(const std::string &object, const std::string &source, const std::string &bytes) {
  {
    std::FILE *f = std::fopen(object.c_str(), "wb");
    ASSERT_NE(f, nullptr) << object;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  fs::last_write_time(object, fs::last_write_time(source) + std::chrono::hours(1));
}

std::vector<std::string> ObjectsUnder(const std::string &folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (HasFileExt(it->path().string(), ".qob")) found.push_back(fs::relative(it->path(), folder).string());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

// A changed byte in a used unit's object (anywhere: in a symbol, a code or
// a type record) used to build "Success" from the damaged records, and about
// one such object in six built a different HEX without a word.
TEST(E2eUnitObjects, DamagedOrOlderObjectsAreRecompiledFromTheirSources) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  TE2eBuild first = BuildIn(dir, data, "project", "P16F877A");
  ASSERT_EQ(first.Status, 0) << first.Output;
  const std::string hex = ReadFileBytes(first.HexFile);
  const std::string helper = dir.File("project/helper.qob"), source = dir.File("project/helper.zeul");
  const std::string good = ReadFileBytes(helper);
  ASSERT_GT(good.size(), 200u);

  struct Case {
    std::string What, Object, Source, Bytes, Unit;
  };
  std::vector<Case> cases;
  for (int k = 1; k <= 5; ++k) {
    std::string damaged = good;
    const size_t at = good.size() * size_t(k) / 6;
    damaged[at] = char(damaged[at] ^ 0x01);
    cases.push_back({"byte " + std::to_string(at) + " changed", helper, source, damaged, "helper"});
  }
  cases.push_back({"older layout", helper, source, good.substr(0, good.size() - 64) + std::string(4, '\xFF'), "helper"});
  // The device unit's object of this build's device and clock, which the
  // linker reads.
  const std::string device = VariantObjectPath(dir.File("cache"), "P16F877A", 8, false, data + "/Defs/P16F877A.qob");
  const std::string deviceBytes = ReadFileBytes(device);
  ASSERT_GT(deviceBytes.size(), 200u);
  std::string deviceDamaged = deviceBytes;
  deviceDamaged[deviceBytes.size() / 3] = char(deviceDamaged[deviceBytes.size() / 3] ^ 0x10);
  cases.push_back({"device unit's byte changed", device, data + "/Defs/P16F877A.zeul", deviceDamaged, "P16F877A"});

  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    ReplaceObject(c.Object, c.Source, c.Bytes);
    fs::remove(first.HexFile);
    TE2eBuild b = BuildIn(dir, data, "project", "P16F877A");
    ASSERT_EQ(b.Status, 0) << b.Output;
    EXPECT_TRUE(Recompiled(b, c.Unit)) << b.Output;
    EXPECT_EQ(ReadFileBytes(b.HexFile), hex) << "the HEX of the good objects";
    EXPECT_TRUE(ReadFileBytes(c.Object) != c.Bytes) << "the object was written again";
  }
}

// Every object a build reads, cut short or emptied while no build ran (a
// full disk, a crash, a copy cut short): the device unit's and the
// definition unit's in the cache (the device's configuration list is read
// from the first), a library unit's in the cache, and the project's own
// units' beside their sources. The next build compiles it again and gives
// the clean build's HEX, configuration word included. (A device object cut
// to 100 bytes built "Success" and a HEX without its configuration word; an
// emptied one failed every later build with "it is no unit object".) An
// object whose source is not there is not compiled again: the build fails
// and names it.
TEST(E2eUnitObjects, ObjectsCutShortOrEmptiedAreCompiledAgain) {
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    const std::string data = MakeDataRoot(dir, device);
    dir.Write("project/main.zeul", UsingProgram);
    dir.Write("project/helper.zeul", HelperUnit);
    const std::string zuv = dir.Write("project/main.zuv", "[DeviceName]\r\nValue=" + std::string(device) +
                                                           "\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue="
                                                           "main.zeul\r\n[DeviceFlags]\r\nCount=1\r\nValue0=_WDT_OFF\r\n");
    const TE2eBuild first = BuildProjectFile(dir, data, zuv);
    ASSERT_EQ(first.Status, 0) << first.Output;
    const std::string hex = ReadFileBytes(first.HexFile);
    const bool pic18 = std::string(device) == "P18F452";
    ASSERT_NE(hex.find(pic18 ? ":020000040030CA" : ":02400E00"), std::string::npos) << hex;
    const auto cached = [&](const std::string &beside) {
      return VariantObjectPath(dir.File("cache"), device, 8, false, beside);
    };
    const std::string library = data + (pic18 ? "/Uses/p18/runtime.qob" : "/Uses/p16/runtime.qob");
    const std::vector<std::pair<std::string, std::string>> objects = {
        {"the device unit's", cached(data + "/Defs/" + device + ".qob")},
        {"the definition unit's", cached(data + "/Defs/" + device + "def.qob")},
        {"a library unit's", cached(library)},
        {"a unit's of the project", dir.File("project/helper.qob")},
        {"the main unit's", dir.File("project/main.qob")},
    };
    for (const auto &[what, object] : objects) {
      ASSERT_TRUE(fs::exists(object)) << what << ": " << object;
      const std::string whole = ReadFileBytes(object);
      for (const size_t keep : {size_t(100), size_t(0), whole.size() / 2}) {
        SCOPED_TRACE(std::string(what) + " object cut to " + std::to_string(keep) + " bytes");
        {
          std::ofstream f(object, std::ios::binary | std::ios::trunc);
          f.write(whole.data(), std::streamsize(keep));
        }
        fs::remove(first.HexFile);
        const TE2eBuild b = BuildProjectFile(dir, data, zuv);
        ASSERT_EQ(b.Status, 0) << b.Output;
        EXPECT_EQ(ReadFileBytes(b.HexFile), hex) << b.Output;
        EXPECT_EQ(ReadCheckTail(object).has_value(), true) << "the object was not made whole again";
      }
    }
  }
}

// Names are the same in any letter case: geom.zeul (GK = 1) and, added
// later, Geom.zeul (GK = 7) beside it, with mid.zeul and the main program
// naming "Geom", are two files of one unit. While both are there every
// build stops with an error that names both and their folder (a build of a
// copy of the sources too) and leaves no HEX file; with one of them gone
// again, each build gives the HEX of a clean build of a copy of the sources.
// (Kept apart as two units by the spelling of their uses clauses, the
// builds linked the other file's object until the objects were removed by
// hand.)
TEST(E2eUnitObjects, TwoFilesOfAUnitInOtherLetterCaseStopTheBuild) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  const auto geom = [](const std::string &name, int k) {
    return "unit " + name + ";\nconst\n  GK = " + std::to_string(k) + ";\nend.\n";
  };
  std::map<std::string, std::string> sources = {
      {"geom.zeul", geom("geom", 1)},
      {"mid.zeul", "unit mid;\nuses Geom;\nprocedure M;\nbegin\n  PORTC := GK;\nend;\nend.\n"},
      {"main.zeul", "program main;\nuses mid, Geom;\nbegin\n  M;\n  PORTB := GK;\nend.\n"},
      {"main.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n"},
  };
  int copies = 0;
  const auto check = [&](const std::string &step, bool twins) {
    SCOPED_TRACE(step);
    for (const auto &[name, text] : sources)
      if (!fs::exists(dir.File("project/" + name)) || ReadFileBytes(dir.File("project/" + name)) != text) {
        // Each edit is dated later than the last, as an editor saves it.
        dir.Write("project/" + name, text);
        fs::last_write_time(dir.File("project/" + name),
                            fs::file_time_type::clock::now() + std::chrono::seconds(4 * ++copies));
      }
    const std::string copy = "clean" + std::to_string(++copies);
    for (const auto &[name, text] : sources) dir.Write(copy + "/" + name, text);
    const TE2eBuild clean = BuildProjectFile(dir, data, dir.File(copy + "/main.zuv"));
    const TE2eBuild b = BuildProjectFile(dir, data, dir.File("project/main.zuv"));
    if (!twins) {
      ASSERT_EQ(clean.Status, 0) << clean.Output;
      ASSERT_EQ(b.Status, 0) << b.Output;
      EXPECT_EQ(ReadFileBytes(b.HexFile), ReadFileBytes(clean.HexFile)) << b.Output;
      return;
    }
    for (const auto &[folder, build] : {std::pair{copy, &clean}, std::pair{std::string("project"), &b}}) {
      EXPECT_EQ(build->Status, 1) << build->Output;
      EXPECT_TRUE(ContainsText(build->Output, "Unit 'Geom': Geom.zeul and geom.zeul in " + dir.File(folder) +
                                                  "/ differ only in letter case"))
          << build->Output;
      EXPECT_FALSE(ContainsText(build->Output, "Success")) << build->Output;
      EXPECT_FALSE(fs::exists(build->HexFile)) << build->Output;
    }
  };
  check("geom.zeul alone", false);
  sources["Geom.zeul"] = geom("Geom", 7);
  check("Geom.zeul added beside geom.zeul", true);
  sources["Geom.zeul"] = geom("Geom", 9);
  check("Geom.zeul edited", true);
  sources["geom.zeul"] = geom("geom", 3);
  check("geom.zeul edited", true);
  sources.erase("Geom.zeul");
  fs::remove(dir.File("project/Geom.zeul"));
  check("Geom.zeul removed", false);
  sources.erase("geom.zeul");
  sources["Geom.zeul"] = geom("Geom", 9);
  fs::remove(dir.File("project/geom.zeul"));
  check("geom.zeul replaced by Geom.zeul", false);
}

namespace {
const char *const GeomProgram = "program {name};\nuses {unit};\nvar\n  x: byte;\nbegin\n  x := Side;\nend.\n";

std::string GeomUnit(const std::string &name, int side) {
  return "unit " + name + ";\nfunction Side: byte;\nbegin\n  result := " + std::to_string(side) + ";\nend;\nend.\n";
}

// The project <folder>/<name>.zuv, its main unit using `unit`, and the
// library folder `library` on its search path ("" for none).
std::string GeomProject(const TTempDir &dir, const std::string &folder, const std::string &name,
                        const std::string &unit, const std::string &library) {
  std::string program = GeomProgram;
  program.replace(program.find("{name}"), 6, name);
  program.replace(program.find("{unit}"), 6, unit);
  dir.Write(folder + "/" + name + ".zeul", program);
  return dir.Write(folder + "/" + name + ".zuv",
                   "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=" + name +
                       ".zeul\r\n" +
                       (library.empty() ? std::string()
                                        : "[SearchPath]\r\nCount=1\r\nValue0=" + library + "/\r\n"));
}
}  // namespace

// Geom.zeul (Side = 11) and geom.zeul (Side = 77) in one folder, main3
// using "Geom" and main4 using "geom": built in either order, in the
// project's folder or in a library folder that two projects search, every
// build stops naming both files, whatever it built before, and leaves no
// HEX. With one of the files gone both programs read that one's Side in
// gpsim, the first build after the change as every later one. A program
// whose units use the unit in both spellings stops the same way on a clean
// build (it failed at the link with "Routine ... not defined").
TEST(E2eUnitObjects, TwoFilesOfAUnitInOtherLetterCaseInEitherOrderAndThroughALibraryFolder) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  for (const bool library : {false, true}) {
    SCOPED_TRACE(library ? "in a library folder of two projects" : "in the project's folder");
    const std::string root = library ? "lib-case" : "own-case";
    const std::string units = dir.File(root + (library ? "/lib" : "/p3"));
    fs::create_directories(units);
    const std::string lib = library ? units : std::string();
    const std::map<std::string, std::string> projects = {
        {"main3", GeomProject(dir, root + "/p3", "main3", "Geom", lib)},
        {"main4", GeomProject(dir, root + (library ? "/p4" : "/p3"), "main4", "geom", lib)},
    };
    dir.Write(root + (library ? "/lib" : "/p3") + "/Geom.zeul", GeomUnit("Geom", 11));
    dir.Write(root + (library ? "/lib" : "/p3") + "/geom.zeul", GeomUnit("geom", 77));
    for (const std::vector<const char *> &order :
         {std::vector<const char *>{"main4", "main3", "main4"}, std::vector<const char *>{"main3", "main4", "main3"}})
      for (const char *project : order) {
        SCOPED_TRACE(project);
        const TE2eBuild b = BuildProjectFile(dir, data, projects.at(project));
        EXPECT_EQ(b.Status, 1) << b.Output;
        EXPECT_TRUE(ContainsText(b.Output, "Geom.zeul and geom.zeul in " + units + "/ differ only in letter case"))
            << b.Output;
        EXPECT_FALSE(ContainsText(b.Output, "Success")) << b.Output;
        EXPECT_FALSE(fs::exists(b.HexFile));
      }
    for (const auto &[gone, side] : {std::pair{"geom.zeul", 11}, std::pair{"Geom.zeul", 77}}) {
      SCOPED_TRACE(std::string(gone) + " removed");
      const std::string kept = side == 11 ? "Geom.zeul" : "geom.zeul";
      fs::remove(units + "/" + gone);
      if (side == 77) dir.Write(root + (library ? "/lib/" : "/p3/") + kept, GeomUnit("geom", 77));
      for (const char *project : {"main4", "main3", "main4", "main3"}) {
        SCOPED_TRACE(project);
        const TE2eBuild b = BuildProjectFile(dir, data, projects.at(project));
        ASSERT_EQ(b.Status, 0) << b.Output;
        const std::string dbg = ChangeFileExt(b.HexFile, ".dbg");
        const TE2eRun run = RunHex("P16F877A", b.HexFile, 20000);
        ASSERT_TRUE(run.Ok) << run.Log;
        EXPECT_EQ(ReadVariable(run, dbg, "x", 1), side) << b.Output;
      }
    }
  }
  // Two units that use it in both spellings, in a folder never built.
  dir.Write("both/Geom.zeul", GeomUnit("Geom", 11));
  dir.Write("both/geom.zeul", GeomUnit("geom", 77));
  dir.Write("both/u1.zeul", "unit u1;\nuses Geom;\nfunction GSet: byte;\nbegin\n  result := Side;\nend;\nend.\n");
  dir.Write("both/u2.zeul", "unit u2;\nuses geom;\nfunction GGet: byte;\nbegin\n  result := Side;\nend;\nend.\n");
  dir.Write("both/main.zeul", "program main;\nuses u1, u2;\nbegin\n  PORTB := GSet + GGet;\nend.\n");
  const std::string zuv = dir.Write("both/main.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n"
                                                     "[MainUnit]\r\nValue=main.zeul\r\n");
  const TE2eBuild both = BuildProjectFile(dir, data, zuv);
  EXPECT_EQ(both.Status, 1) << both.Output;
  EXPECT_TRUE(ContainsText(both.Output, "E-0\tUnit 'Geom': Geom.zeul and geom.zeul in " + dir.File("both") +
                                            "/ differ only in letter case"))
      << both.Output;
  EXPECT_FALSE(ContainsText(both.Output, "not defined")) << both.Output;
  EXPECT_FALSE(fs::exists(both.HexFile));
}

// A unit whose object is there without its source: cut short or emptied, it
// cannot be compiled again, and the build fails naming it.
TEST(E2eUnitObjects, AnObjectWithoutItsSourceThatIsNotWholeIsNamed) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  const TE2eBuild first = BuildIn(dir, data, "project", "P16F877A");
  ASSERT_EQ(first.Status, 0) << first.Output;
  const std::string helper = dir.File("project/helper.qob");
  const std::string whole = ReadFileBytes(helper);
  fs::remove(dir.File("project/helper.zeul"));
  for (const size_t keep : {size_t(100), size_t(0)}) {
    SCOPED_TRACE(keep);
    {
      std::ofstream f(helper, std::ios::binary | std::ios::trunc);
      f.write(whole.data(), std::streamsize(keep));
    }
    const TE2eBuild b = BuildIn(dir, data, "project", "P16F877A");
    EXPECT_EQ(b.Status, 1) << b.Output;
    EXPECT_TRUE(ContainsText(b.Output, "E-0\tCould not read file: " + helper + " (")) << b.Output;
    EXPECT_FALSE(ContainsText(b.Output, "Success")) << b.Output;
    EXPECT_FALSE(fs::exists(b.HexFile));
  }
}

// A used unit saved again at the same modification time as the text its
// object was compiled from (an edit within the two seconds of one packed
// date) used to be ignored by every later build. It is recompiled, the HEX
// is that of a fresh build of the new text, and the build after that
// recompiles nothing.
TEST(E2eUnitObjects, AnEditWithinTheSameSecondIsRecompiled) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  const std::string edited = std::string(HelperUnit).replace(std::string(HelperUnit).find("hv := 5"), 7, "hv := 7");
  dir.Write("fresh/main.zeul", UsingProgram);
  dir.Write("fresh/helper.zeul", edited);
  TE2eBuild fresh = BuildIn(dir, data, "fresh", "P16F877A");
  ASSERT_EQ(fresh.Status, 0) << fresh.Output;

  TE2eBuild first = BuildIn(dir, data, "project", "P16F877A");
  ASSERT_EQ(first.Status, 0) << first.Output;
  ASSERT_NE(ReadFileBytes(first.HexFile), ReadFileBytes(fresh.HexFile));
  const std::string source = dir.File("project/helper.zeul");
  const auto when = fs::last_write_time(source);
  dir.Write("project/helper.zeul", edited);
  fs::last_write_time(source, when);

  TE2eBuild again = BuildIn(dir, data, "project", "P16F877A");
  ASSERT_EQ(again.Status, 0) << again.Output;
  EXPECT_TRUE(Recompiled(again, "helper")) << again.Output;
  EXPECT_EQ(ReadFileBytes(again.HexFile), ReadFileBytes(fresh.HexFile));
  TE2eBuild third = BuildIn(dir, data, "project", "P16F877A");
  ASSERT_EQ(third.Status, 0) << third.Output;
  EXPECT_FALSE(Recompiled(third, "helper")) << third.Output;
}

// Building a folder for a PIC18 and then for a PIC16 used to link the used
// unit's PIC18 object ("fzu_L_6: not found"), the other way round
// "Routine ____DoICP not defined". Each build gives the HEX of a first
// build for its device in a fresh folder.
TEST(E2eUnitObjects, AFolderBuiltForAnotherDeviceIsRebuiltForThisOne) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P18F452");
  MakeDataRoot(dir, "P16F877A");
  MakeDataRoot(dir, "P16F876A");
  std::map<std::string, std::string> reference;
  for (const char *device : {"P18F452", "P16F877A", "P16F876A"}) {
    TE2eBuild b = BuildIn(dir, data, std::string("fresh_") + device, device);
    ASSERT_EQ(b.Status, 0) << device << "\n" << b.Output;
    reference[device] = ReadFileBytes(b.HexFile);
  }
  ASSERT_NE(reference["P16F877A"], reference["P18F452"]);
  for (const char *device : {"P18F452", "P16F877A", "P18F452", "P16F876A", "P16F877A"}) {
    SCOPED_TRACE(device);
    TE2eBuild b = BuildIn(dir, data, "switching", device);
    ASSERT_EQ(b.Status, 0) << b.Output;
    EXPECT_EQ(ReadFileBytes(b.HexFile), reference[device]);
  }
}

namespace {

// Runs kolva-build so that the data root cannot be written: as the user
// "nobody" (the tool started through its descriptor, so the folders above
// the build tree need not let that user through), or, where that cannot
// run the tool, with the data root's folders immutable; for a user who is
// not root the folders' modes do. Undone at the end of the scope.
class TReadOnlyDataRoot {
public:
  TReadOnlyDataRoot(const TTempDir &dir, const std::string &data) : FData(data) {
    FFolders = {data, data + "/Defs", data + "/Uses", data + "/Uses/p16", data + "/Uses/p18"};
    if (::geteuid() != 0) {
      for (const std::string &f : FFolders) ::chmod(f.c_str(), 0555);
      FReady = ::access((data + "/Defs").c_str(), W_OK) != 0;
      return;
    }
    // The unprivileged user reads the data root and the tool, and writes
    // the project folders and the cache.
    if (CanRunAsNobody()) {
      ::chmod(dir.Path().c_str(), 0755);
      for (const char *writable : {"cache", "ro_first", "ro_again"}) {
        fs::create_directories(dir.File(writable));
        GiveToNobody(dir.File(writable));
      }
      TRunOptions asNobody;
      asNobody.AsNobody = true;
      std::string out;
      const int usage = RunProgram({KOLVA_BUILD_TOOL}, &out, asNobody);
      const int write = RunProgram({"touch", data + "/Defs/probe"}, &out, asNobody);
      if (usage == 2 && write != 0) {
        AsNobody = true;
        FReady = true;
        return;
      }
      ADD_FAILURE() << "nobody cannot run the tool (" << usage << ") or writes the data root (" << write << ")";
    }
    for (const std::string &f : FFolders)
      if (RunProgram({"chattr", "+i", f}) == 0) FImmutable.push_back(f);
    FReady = FImmutable.size() == FFolders.size() && ::access((data + "/Defs").c_str(), W_OK) != 0;
  }
  ~TReadOnlyDataRoot() {
    for (const std::string &f : FImmutable) RunProgram({"chattr", "-i", f});
    for (const std::string &f : FFolders) ::chmod(f.c_str(), 0755);
  }
  TReadOnlyDataRoot(const TReadOnlyDataRoot &) = delete;
  TReadOnlyDataRoot &operator=(const TReadOnlyDataRoot &) = delete;

  bool Ready() const { return FReady; }
  bool AsNobody = false;  // the tool runs as "nobody"

private:
  std::string FData;
  std::vector<std::string> FFolders, FImmutable;
  bool FReady = false;
};

}  // namespace

// Every build compiles the device's definition unit and writes its object:
// into a data root without write access that failed every build ("E-21
// Internal error: cannot write P16F877Adef.qob"). The objects of the data
// root's units lie in the user's cache, in the folder of the build's
// device and clock, whether the data root can be written or not.
TEST(E2eUnitObjects, AReadOnlyDataRootBuildsWithItsObjectsInTheUsersCache) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  // The HEX of a writable data root, whose objects are then removed.
  TE2eBuild writable = BuildIn(dir, data, "rw", "P16F877A");
  ASSERT_EQ(writable.Status, 0) << writable.Output;
  EXPECT_TRUE(ObjectsUnder(data).empty()) << "nothing written into the data root";
  // The cache mirrors the data root's layout below the root's own path.
  const std::string mirror = fs::path(VariantObjectPath(dir.File("cache"), "P16F877A", 8, false, data + "/x")).parent_path().string();
  const std::vector<std::string> objects = ObjectsUnder(mirror);
  ASSERT_FALSE(objects.empty());
  for (const std::string &o : objects) fs::remove(mirror + "/" + o);

  TReadOnlyDataRoot readOnly(dir, data);
  if (!readOnly.Ready()) GTEST_SKIP() << "cannot make the data root read-only here";
  TE2eBuild first = BuildIn(dir, data, "ro_first", "P16F877A", readOnly.AsNobody);
  ASSERT_EQ(first.Status, 0) << first.Output;
  EXPECT_EQ(first.Output.find("E-"), std::string::npos) << first.Output;
  EXPECT_EQ(ReadFileBytes(first.HexFile), ReadFileBytes(writable.HexFile));
  EXPECT_TRUE(ObjectsUnder(data).empty()) << "nothing written into the data root";
  EXPECT_EQ(ObjectsUnder(mirror), objects);
  EXPECT_TRUE(fs::exists(dir.File("ro_first/helper.qob"))) << "a writable project folder keeps its objects";

  // The next build, of another project, finds the library's objects there.
  TE2eBuild again = BuildIn(dir, data, "ro_again", "P16F877A", readOnly.AsNobody);
  ASSERT_EQ(again.Status, 0) << again.Output;
  EXPECT_FALSE(Recompiled(again, "P16F877A") || Recompiled(again, "math")) << again.Output;
  EXPECT_TRUE(Recompiled(again, "helper")) << again.Output;
  EXPECT_EQ(ReadFileBytes(again.HexFile), ReadFileBytes(writable.HexFile));
}

// Builds for two devices that share the data root's library, run at the
// same time: one of them used to fail every time ("Unit object built for
// another device (P16F628A): .../Uses/p16/math.qob"), the other having
// rebuilt the shared object between its check and its link. Each device's
// build keeps its own objects: both succeed together, each with the HEX it
// builds alone, and builds that alternate between the devices compile no
// library unit again.
TEST(E2eUnitObjects, BuildsForTwoDevicesAtOnceShareNoObject) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  MakeDataRoot(dir, "P16F628A");
  // Multiplications and divisions: routines of the math library unit.
  const char *const program =
      "program main;\nvar\n  wa, wb: word;\n  lc: longint;\nbegin\n  wa := PORTB;\n  wb := wa * PORTA div 3;\n"
      "  lc := wa;\n  lc := lc * wb;\n  lc := lc div PORTB;\n  PORTB := lc;\nend.\n";
  const std::vector<std::string> devices = {"P16F877A", "P16F628A"};
  std::map<std::string, std::string> alone;
  for (const std::string &device : devices) {
    dir.Write("alone_" + device + "/main.zeul", program);
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", dir.File("cache_" + device)}};
    std::string out;
    const std::string main = dir.File("alone_" + device + "/main.zeul");
    ASSERT_EQ(RunProgram({KOLVA_BUILD_TOOL, "--data", data, "--device", device, "--clock", "8", main}, &out, options), 0)
        << out;
    alone[device] = ReadFileBytes(ChangeFileExt(main, ".hex"));
  }
  for (const std::string &device : devices) dir.Write("together_" + device + "/main.zeul", program);
  // Rounds of the two builds at once, in one cache; the first round starts
  // without objects, so both compile the library at the same time.
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_TRUE(InProcesses(2, 300, [&](int child) {
      const std::string device = devices[size_t(child)];
      const std::string main = dir.File("together_" + device + "/main.zeul");
      TRunOptions options;
      options.Env = {{"XDG_CACHE_HOME", dir.File("cache")}};
      std::string out;
      if (round > 0) fs::remove(ChangeFileExt(main, ".hex"));
      const int status =
          RunProgram({KOLVA_BUILD_TOOL, "--data", data, "--device", device, "--clock", "8", main}, &out, options);
      if (status != 0) std::fprintf(stderr, "%s: %s\n", device.c_str(), out.c_str());
      return status == 0 && ReadFileBytes(ChangeFileExt(main, ".hex")) == alone[device];
    }));
  }
  // One after the other, alternating: the library stays compiled for each.
  for (int k = 0; k < 4; ++k) {
    const std::string device = devices[size_t(k % 2)];
    SCOPED_TRACE(device);
    TE2eBuild b;
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", dir.File("cache")}};
    const std::string main = dir.File("together_" + device + "/main.zeul");
    b.Status = RunProgram({KOLVA_BUILD_TOOL, "--data", data, "--device", device, "--clock", "8", main}, &b.Output,
                          options);
    ASSERT_EQ(b.Status, 0) << b.Output;
    EXPECT_FALSE(Recompiled(b, "math") || Recompiled(b, "runtime") || Recompiled(b, device)) << b.Output;
    EXPECT_EQ(ReadFileBytes(ChangeFileExt(main, ".hex")), alone[device]);
  }
}

namespace {

// The build of the project file `zuv` with kolva-build, the cache in
// <dir>/cache.
TE2eBuild BuildProjectFile(const TTempDir &dir, const std::string &data, const std::string &zuv) {
  TE2eBuild b;
  TRunOptions options;
  options.Env = {{"XDG_CACHE_HOME", dir.File("cache")}};
  options.TimeoutSeconds = 300;
  b.Status = RunProgram({KOLVA_BUILD_TOOL, "--data", data, zuv}, &b.Output, options);
  b.HexFile = ChangeFileExt(zuv, ".hex");
  return b;
}

std::string QaProject(const std::string &device, const std::string &library) {
  return "[DeviceName]\r\nValue=" + device +
         "\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n[SearchPath]\r\nCount=1\r\nValue0=" +
         library + "\r\n";
}

std::string QaUnit(int k) {
  return "unit qa;\nconst\n  qa_K = " + std::to_string(k) + ";\nvar\n  qv: byte;\nprocedure SetQa;\nbegin\n  qv := qa_K;\nend;\nend.\n";
}

}  // namespace

// A unit moved from the project's folder to a folder of its search path
// (and changed there) used to be linked from the object it left behind in
// the project's folder: "Unit 'qa' has been recompiled", "Success", and the
// HEX of the old constant; after a device change the build failed with
// "Unit object built for another device". The object linked for a unit is
// the one built from the source the build finds: each build gives the HEX
// of a clean build of a copy of its sources, and a unit whose source is gone
// is not built from the object it left (the build says so).
TEST(E2eUnitObjects, AUnitMovedAlongTheSearchPathIsLinkedFromItsOwnObject) {
  TTempDir dir;
  MakeDataRoot(dir, "P16F877A");
  const std::string data = MakeDataRoot(dir, "P18F452");
  const char *const program = "program main;\nuses qa;\nbegin\n  SetQa;\n  PORTB := qv;\nend.\n";
  // Where qa lies: "project" or "mylib"; with its constant.
  auto write = [&](const std::string &folder, const std::string &device, const std::string &where, int k) {
    dir.Write(folder + "/main.zeul", program);
    dir.Write(folder + "/main.zuv", QaProject(device, dir.File(folder + "-mylib/")));
    fs::create_directories(dir.File(folder + "-mylib"));
    for (const char *other : {"", "-mylib"}) fs::remove(dir.File(folder + other + "/qa.zeul"));
    dir.Write(folder + (where == "mylib" ? "-mylib" : "") + "/qa.zeul", QaUnit(k));
  };
  int copies = 0;
  auto clean = [&](const std::string &device, const std::string &where, int k) {
    const std::string folder = "clean" + std::to_string(++copies);
    write(folder, device, where, k);
    return BuildProjectFile(dir, data, dir.File(folder + "/main.zuv"));
  };
  struct TStep {
    const char *What, *Device, *Where;
    int K;
  };
  const TStep steps[] = {
      {"qa in the project's folder", "P16F877A", "project", 5},
      {"qa moved to mylib and changed", "P16F877A", "mylib", 9},
      {"another device", "P18F452", "mylib", 9},
      {"qa moved back and changed", "P18F452", "project", 7},
      {"back to the first device, qa moved to mylib unchanged", "P16F877A", "mylib", 7},
  };
  for (const TStep &s : steps) {
    SCOPED_TRACE(s.What);
    write("project", s.Device, s.Where, s.K);
    const TE2eBuild reference = clean(s.Device, s.Where, s.K);
    ASSERT_EQ(reference.Status, 0) << reference.Output;
    const TE2eBuild b = BuildProjectFile(dir, data, dir.File("project/main.zuv"));
    ASSERT_EQ(b.Status, 0) << b.Output;
    EXPECT_EQ(ReadFileBytes(b.HexFile), ReadFileBytes(reference.HexFile)) << b.Output;
  }
  // The source is gone: the objects it left are not built from.
  fs::remove(dir.File("project-mylib/qa.zeul"));
  const TE2eBuild gone = BuildProjectFile(dir, data, dir.File("project/main.zuv"));
  EXPECT_NE(gone.Status, 0) << gone.Output;
  EXPECT_TRUE(ContainsText(gone.Output, "File 'qa' not found")) << gone.Output;
  EXPECT_TRUE(ContainsText(gone.Output, dir.File("project/qa.qob") + " is left from a source")) << gone.Output;
  EXPECT_FALSE(fs::exists(gone.HexFile));
}

namespace {
// Every file below `folder` with its size and modification time.
std::map<std::string, std::string> FilesUnder(const std::string &folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto when = fs::last_write_time(it->path(), ec).time_since_epoch().count();
    files[fs::relative(it->path(), folder).string()] =
        std::to_string(it->is_regular_file() ? fs::file_size(it->path(), ec) : 0) + "@" + std::to_string(when);
  }
  return files;
}
}  // namespace

// A build of a project file compiled the device's unit for the wizard's
// configuration flags into the data root ("Defs/P16F877A.qob" beside the
// copy in the cache). Nothing is written into the data root: a writable one
// stays as it was, file for file, and a read-only one builds the same HEX.
TEST(E2eUnitObjects, AProjectFileBuildWritesNothingIntoTheDataRoot) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  MakeDataRoot(dir, "P18F452");
  const auto before = FilesUnder(data);
  std::map<std::string, std::string> hex;
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    const std::string folder = std::string("rw_") + device;
    dir.Write(folder + "/main.zeul", UsingProgram);
    dir.Write(folder + "/helper.zeul", HelperUnit);
    dir.Write(folder + "/main.zuv", "[DeviceName]\r\nValue=" + std::string(device) +
                                        "\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n"
                                        "[DeviceFlags]\r\nCount=1\r\nValue0=_WDT_OFF\r\n");
    const TE2eBuild b = BuildProjectFile(dir, data, dir.File(folder + "/main.zuv"));
    ASSERT_EQ(b.Status, 0) << b.Output;
    hex[device] = ReadFileBytes(b.HexFile);
  }
  EXPECT_EQ(FilesUnder(data), before) << "the data root as it was";

  TReadOnlyDataRoot readOnly(dir, data);
  if (!readOnly.Ready()) GTEST_SKIP() << "cannot make the data root read-only here";
  fs::remove_all(dir.File("cache/kolva"));
  dir.Write("ro_first/main.zeul", UsingProgram);
  dir.Write("ro_first/helper.zeul", HelperUnit);
  dir.Write("ro_first/main.zuv", ReadFileBytes(dir.File("rw_P16F877A/main.zuv")));
  if (readOnly.AsNobody) GiveToNobody(dir.File("ro_first"));
  TE2eBuild b;
  TRunOptions options;
  options.Env = {{"XDG_CACHE_HOME", dir.File("cache")}};
  options.AsNobody = readOnly.AsNobody;
  b.Status = RunProgram({KOLVA_BUILD_TOOL, "--data", data, dir.File("ro_first/main.zuv")}, &b.Output, options);
  ASSERT_EQ(b.Status, 0) << b.Output;
  EXPECT_EQ(ReadFileBytes(dir.File("ro_first/main.hex")), hex["P16F877A"]);
  EXPECT_EQ(FilesUnder(data), before);
}

// The cache emptied again and again while builds run: each build makes the
// cache's folders again as it writes its objects; a build that loses an
// object it needs names the file where it looked for it (it said "Internal
// error: cannot write runtime.qob", or error 44 alone, or the data root's
// path of an object kept in the cache); the first build after that gives
// what the build before gave.
TEST(E2eUnitObjects, ACacheEmptiedWhileBuildsRunIsMadeAgain) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  dir.Write("project/main.zeul", UsingProgram);
  dir.Write("project/helper.zeul", HelperUnit);
  dir.Write("project/main.zuv",
            "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n");
  const std::string zuv = dir.File("project/main.zuv");
  const TE2eBuild first = BuildProjectFile(dir, data, zuv);
  ASSERT_EQ(first.Status, 0) << first.Output;
  const std::string expected = ReadFileBytes(first.HexFile);
  std::atomic<bool> building{true};
  std::thread remover([&] {
    while (building) {
      std::error_code ec;
      fs::remove_all(dir.File("cache/kolva"), ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  });
  int failed = 0;
  for (int round = 0; round < 4; ++round) {
    const TE2eBuild b = BuildProjectFile(dir, data, zuv);
    if (b.Status == 0) continue;
    ++failed;
    // Every error of a failed build names the file it is about.
    for (const std::string &line : SplitLines(b.Output)) {
      if (line.rfind("E-", 0) != 0 || line.rfind("E-44\t", 0) == 0) continue;
      EXPECT_TRUE(ContainsText(line, dir.File("cache/kolva/"))) << line << "\n" << b.Output;
    }
    EXPECT_FALSE(ContainsText(b.Output, "Internal error")) << b.Output;
  }
  building = false;
  remover.join();
  std::printf("%d of 4 builds lost an object\n", failed);
  const TE2eBuild after = BuildProjectFile(dir, data, zuv);
  ASSERT_EQ(after.Status, 0) << after.Output;
  EXPECT_EQ(ReadFileBytes(after.HexFile), expected);
}

namespace {

// The files of a tree of folders (a project and the folders of its search
// path), relative to the tree's root, and the project's search path as
// folders of the tree.
struct TIncludeTree {
  std::map<std::string, std::string> Files;
  std::vector<std::string> SearchPath;
  std::string Project = "proj";
};

const char *const IncludingUnit =
    "unit helper;\nvar\n  hv: byte;\nprocedure SetHelper;\nbegin\n  {$I val.inc}\nend;\nend.\n";
const char *const IncludingProgram = "program main;\nuses helper;\nbegin\n  SetHelper;\n  PORTB := hv;\nend.\n";

std::string IncludeValue(int v) { return "hv := " + std::to_string(v) + ";\n"; }

// Writes the tree under `root`: a file whose text changed is written, one no
// longer in the tree goes, and the project file names the search path's
// folders under `root`.
void WriteTree(const TTempDir &dir, const std::string &root, const TIncludeTree &tree) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir.File(root), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    const std::string name = fs::relative(it->path(), dir.File(root)).string();
    if ((ext == ".inc" || ext == ".zeul") && !tree.Files.count(name)) fs::remove(it->path(), ec);
  }
  for (const auto &[name, text] : tree.Files)
    if (!fs::exists(dir.File(root + "/" + name)) || ReadFileBytes(dir.File(root + "/" + name)) != text)
      dir.Write(root + "/" + name, text);
  std::string zuv = "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n"
                    "[SearchPath]\r\nCount=" +
                    std::to_string(tree.SearchPath.size()) + "\r\n";
  for (size_t i = 0; i < tree.SearchPath.size(); ++i)
    zuv += "Value" + std::to_string(i) + "=" + dir.File(root + "/" + tree.SearchPath[i]) + "/\r\n";
  const std::string project = dir.File(root + "/" + tree.Project + "/main.zuv");
  if (!fs::exists(project) || ReadFileBytes(project) != zuv) dir.Write(root + "/" + tree.Project + "/main.zuv", zuv);
}

}  // namespace

// A unit's object was fresh as long as the file each of its includes had
// read was unchanged, wherever the include would find its file now: a new
// file nearer to the unit, the search path's folders swapped or one of
// them dropped, a project copied with "cp -a" and its included file edited
// in the copy. In each, the build after the change gives what a clean
// build of a copy of the same files gives (a failure where it fails).
TEST(E2eUnitObjects, AnIncludeThatFindsAnotherFileNowRebuildsItsUnit) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  struct TSequence {
    const char *What;
    TIncludeTree Before;
    std::function<void(TIncludeTree &, const std::string &root)> Change;
  };
  const std::string main = "proj/main.zeul";
  const TSequence sequences[] = {
      {"a nearer file: the unit's own folder before the project's",
       {{{main, IncludingProgram}, {"lib/helper.zeul", IncludingUnit}, {"proj/val.inc", IncludeValue(1)}}, {"lib"}},
       [](TIncludeTree &t, const std::string &) { t.Files["lib/val.inc"] = IncludeValue(2); }},
      {"the search path's folders swapped",
       {{{main, IncludingProgram},
         {"lib/helper.zeul", IncludingUnit},
         {"libA/val.inc", IncludeValue(1)},
         {"libB/val.inc", IncludeValue(2)}},
        {"lib", "libA", "libB"}},
       [](TIncludeTree &t, const std::string &) { t.SearchPath = {"lib", "libB", "libA"}; }},
      {"a folder dropped from the search path",
       {{{main, IncludingProgram}, {"lib/helper.zeul", IncludingUnit}, {"libA/val.inc", IncludeValue(1)}},
        {"lib", "libA"}},
       [](TIncludeTree &t, const std::string &) { t.SearchPath = {"lib"}; }},
      {"a copy of the project (cp -a) edited",
       {{{main, IncludingProgram}, {"proj/helper.zeul", IncludingUnit}, {"proj/val.inc", IncludeValue(1)}}, {}},
       [&dir](TIncludeTree &t, const std::string &root) {
         std::string out;
         ASSERT_EQ(RunProgram({"cp", "-a", dir.File(root + "/proj"), dir.File(root + "/proj2")}, &out), 0) << out;
         for (const char *name : {"main.zeul", "helper.zeul", "val.inc"}) {
           t.Files[std::string("proj2/") + name] = t.Files[std::string("proj/") + name];
           t.Files.erase(std::string("proj/") + name);
         }
         t.Files["proj2/val.inc"] = IncludeValue(2);
         t.Project = "proj2";
       }},
  };
  int n = 0;
  for (const TSequence &s : sequences) {
    SCOPED_TRACE(s.What);
    const std::string root = "seq" + std::to_string(++n);
    TIncludeTree tree = s.Before;
    WriteTree(dir, root, tree);
    const TE2eBuild first = BuildProjectFile(dir, data, dir.File(root + "/proj/main.zuv"));
    ASSERT_EQ(first.Status, 0) << first.Output;
    s.Change(tree, root);
    // The copy keeps the files of the first project as they were.
    if (tree.Project != "proj")
      for (const char *name : {"main.zeul", "helper.zeul", "val.inc"})
        tree.Files[std::string("proj/") + name] = ReadFileBytes(dir.File(root + "/proj/" + name));
    WriteTree(dir, root, tree);
    const TE2eBuild after = BuildProjectFile(dir, data, dir.File(root + "/" + tree.Project + "/main.zuv"));
    WriteTree(dir, root + "-clean", tree);
    const TE2eBuild clean = BuildProjectFile(dir, data, dir.File(root + "-clean/" + tree.Project + "/main.zuv"));
    EXPECT_EQ(after.Status, clean.Status) << after.Output << "\n--- the clean build's\n" << clean.Output;
    if (clean.Status == 0) {
      EXPECT_EQ(ReadFileBytes(after.HexFile), ReadFileBytes(clean.HexFile)) << after.Output;
    } else {
      EXPECT_TRUE(ContainsText(clean.Output, "Cannot open file \"val.inc\"")) << clean.Output;
      EXPECT_TRUE(ContainsText(after.Output, "Cannot open file \"val.inc\"")) << after.Output;
    }
  }
}

// The device's object removed from the cache again and again while a
// project with configuration flags is built: its configuration list was
// read from that object outside the build's locks, and a missing file gave
// an empty list without a word, so that 2 of 255 "Success" builds wrote a
// HEX file without the configuration word; other failures said "Routine
// ... not defined". Every success gives the HEX of a build without the
// remover (its configuration word :02400E007A3FF7 with it); every error of
// a failure names the file it could not read and why. The remover works
// during every other build, at random pauses; the builds run until those
// builds have both succeeded and failed a few times, or until their number
// runs out (KOLVA_CACHE_REMOVAL_BUILDS sets it and runs them all: 300 for
// a campaign).
TEST(E2eUnitObjects, BuildsWhileTheDeviceObjectIsRemovedGiveTheHexOfACleanBuildOrNameTheFile) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  dir.Write("project/main.zeul", UsingProgram);
  dir.Write("project/helper.zeul", HelperUnit);
  dir.Write("project/main.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\n"
                                "Value=main.zeul\r\n[DeviceFlags]\r\nCount=3\r\nValue0=_HS_OSC\r\nValue1=_WDT_OFF\r\n"
                                "Value2=_LVP_OFF\r\n");
  const std::string zuv = dir.File("project/main.zuv");
  const TE2eBuild first = BuildProjectFile(dir, data, zuv);
  ASSERT_EQ(first.Status, 0) << first.Output;
  const std::string expected = ReadFileBytes(first.HexFile);
  ASSERT_TRUE(ContainsText(expected, ":02400E007A3FF7")) << expected;
  const std::string object = VariantObjectPath(dir.File("cache"), "P16F877A", 8, false, data + "/Defs/P16F877A.qob");
  ASSERT_TRUE(fs::exists(object)) << object;
  const char *limit = std::getenv("KOLVA_CACHE_REMOVAL_BUILDS");
  const int most = limit ? std::max(1, std::atoi(limit)) : 60;
  std::atomic<bool> building{true}, removing{false};
  std::thread remover([&] {
    std::mt19937 random(91);
    while (building) {
      std::error_code ec;
      if (removing) fs::remove(object, ec);
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 200));
    }
  });
  int succeeded = 0, failed = 0, builds = 0;
  for (; builds < most && (limit || succeeded < 2 || failed < 2); ++builds) {
    removing = builds % 2 == 0;
    const TE2eBuild b = BuildProjectFile(dir, data, zuv);
    if (b.Status == 0) {
      succeeded += removing ? 1 : 0;
      EXPECT_EQ(ReadFileBytes(b.HexFile), expected) << b.Output;
      continue;
    }
    failed += removing ? 1 : 0;
    EXPECT_FALSE(fs::exists(b.HexFile)) << b.Output;
    bool named = false;
    for (const std::string &line : SplitLines(b.Output)) {
      if (line.rfind("E-", 0) != 0 && line.rfind("kolva-build:", 0) != 0) continue;
      EXPECT_FALSE(ContainsText(line, "not defined")) << line << "\n" << b.Output;
      // Error 44 names the unit that could not be compiled; the error before
      // it names the file.
      if (line.rfind("E-44\t", 0) == 0) continue;
      EXPECT_TRUE(ContainsText(line, dir.File("cache/kolva/"))) << line << "\n" << b.Output;
      named = named || ContainsText(line, "Could not");
    }
    EXPECT_TRUE(named) << b.Output;
  }
  building = false;
  remover.join();
  std::printf("%d builds, half of them while the object was removed: %d of those succeeded, %d failed\n", builds,
              succeeded, failed);
  EXPECT_GT(succeeded + failed, 0);
  const TE2eBuild after = BuildProjectFile(dir, data, zuv);
  ASSERT_EQ(after.Status, 0) << after.Output;
  EXPECT_EQ(ReadFileBytes(after.HexFile), expected);
}
