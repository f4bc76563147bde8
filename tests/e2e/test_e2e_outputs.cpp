// What a build leaves on disk:
//  - E2eHexData: the configuration words chosen in the project wizard and
//    the EEPROM editor's bytes land in the HEX file at the devices'
//    addresses (PIC16: word 0x2007 and 0x2100 on; PIC18: 0x300000 on and
//    0xF00000 on), with valid checksums;
//  - E2eBadInput: a unit with a syntax error, a missing unit, a missing
//    device, a corrupt unit object and an output folder that cannot be
//    written each end the build with a clear message and without a HEX file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "E2eSupport.h"
#include "compiler/unQobFile.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

const char *const SmallProgram = "program main;\nvar\n  x: byte;\nbegin\n  x := 5;\nend.\n";

std::vector<uint8_t> EepromPattern(int n) {
  std::vector<uint8_t> bytes;
  for (int k = 0; k < n; ++k) bytes.push_back(uint8_t(0xA0 + k));
  return bytes;
}

// The bytes of the build's HEX file, every record of which must be well
// formed.
std::map<uint32_t, uint8_t> WellFormedHexBytes(const TE2eBuild &b) {
  bool ok = false;
  ReadHexRecords(b.HexFile, ok);
  EXPECT_TRUE(ok) << "every record of the HEX file is well formed";
  return HexBytes(b.HexFile);
}

}  // namespace

TEST(E2eHexData, ConfigurationWordsAndEepromOfPic16) {
  struct TCase {
    const char *Device;
    uint16_t Config;  // _HS_OSC and _WDT_OFF (and _LVP_OFF where the part has it)
  };
  const TCase cases[] = {{"P16F84A", 0x3FFE & 0x3FFB}, {"P16F877A", 0x3FFE & 0x3FFB & 0x3F7F}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    TTempDir dir;
    TE2eBuild b = BuildWithSettings(dir, c.Device, 8, SmallProgram, {"_HS_OSC", "_WDT_OFF", "_LVP_OFF"},
                                    EepromPattern(16));
    ASSERT_EQ(b.Status, 0) << b.Output;
    auto bytes = WellFormedHexBytes(b);
    // Word address 0x2007 is byte address 0x400E, low byte first.
    ASSERT_TRUE(bytes.count(0x400E) && bytes.count(0x400F)) << ReadFileBytes(b.HexFile);
    EXPECT_EQ(bytes[0x400E] | bytes[0x400F] << 8, c.Config);
    // EEPROM byte k is the low byte of word 0x2100 + k.
    for (int k = 0; k < 16; ++k) {
      ASSERT_TRUE(bytes.count(0x4200 + 2 * k)) << k;
      EXPECT_EQ(bytes[0x4200 + 2 * k], 0xA0 + k) << k;
      EXPECT_EQ(bytes[0x4200 + 2 * k + 1], 0) << k;
    }
    // The program itself still starts at address 0.
    EXPECT_TRUE(bytes.count(0)) << "reset vector";
  }
}

TEST(E2eHexData, ConfigurationBytesAndEepromOfPic18) {
  struct TCase {
    const char *Device;
    const char *HsOscillator;  // the flag's name on the part
    uint8_t Config1H;
  };
  const TCase cases[] = {{"P18F452", "_HS_OSC_1H", 0xFA}, {"P18F4520", "_OSC_HS_1H", 0xF2}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    TTempDir dir;
    TE2eBuild b = BuildWithSettings(dir, c.Device, 8, SmallProgram, {c.HsOscillator, "_WDT_OFF_2H", "_LVP_OFF_4L"},
                                    EepromPattern(32));
    ASSERT_EQ(b.Status, 0) << b.Output;
    auto bytes = WellFormedHexBytes(b);
    ASSERT_TRUE(bytes.count(0x300001) && bytes.count(0x300003) && bytes.count(0x300006))
        << ReadFileBytes(b.HexFile);
    EXPECT_EQ(bytes[0x300001], c.Config1H) << "CONFIG1H: HS oscillator";
    EXPECT_EQ(bytes[0x300003], 0xFE) << "CONFIG2H: watchdog off";
    EXPECT_EQ(bytes[0x300006] & 0x04, 0) << "CONFIG4L: low-voltage programming off";
    for (int k = 0; k < 32; ++k) {
      ASSERT_TRUE(bytes.count(0xF00000 + k)) << k;
      EXPECT_EQ(bytes[0xF00000 + k], 0xA0 + k) << k;
    }
  }
}

namespace {

// The build failed, said so with an error message holding `text`, and left
// no HEX file.
void ExpectFailedBuild(const TE2eBuild &b, const std::string &text) {
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_EQ(b.Output.find("S-100\t"), std::string::npos) << b.Output;
  bool found = false;
  for (const std::string &line : SplitLines(b.Output))
    if (StartsText("E-", line) && ContainsText(line, text)) found = true;
  EXPECT_TRUE(found) << "no error naming \"" << text << "\" in:\n" << b.Output;
  EXPECT_FALSE(fs::exists(b.HexFile)) << "a HEX file was left after a failed build";
}

const char *const UsingProgram = "program main;\nuses helper;\nvar\n  x: byte;\nbegin\n  SetHelper;\n  x := hv;\nend.\n";
const char *const HelperUnit = "unit helper;\nvar\n  hv: byte;\nprocedure SetHelper;\nbegin\n  hv := 5;\nend;\nend.\n";

}  // namespace

TEST(E2eBadInput, SyntaxErrorInAUnit) {
  TTempDir dir;
  TE2eBuild b = BuildFiles(dir, "P16F877A", 8,
                           {{"main.zeul", UsingProgram},
                            {"helper.zeul", "unit helper;\nvar\n  hv: byte;\nprocedure SetHelper;\nbegin\n"
                                            "  hv := 5\n  hv := 6;\nend;\nend.\n"}},
                           "main.zeul");
  ExpectFailedBuild(b, "Syntax error");
  EXPECT_NE(b.Output.find("helper.zeul\t7"), std::string::npos) << "the error names the unit's file and line\n"
                                                                 << b.Output;
}

TEST(E2eBadInput, MissingUnit) {
  TTempDir dir;
  TE2eBuild b = BuildFiles(dir, "P16F877A", 8, {{"main.zeul", UsingProgram}}, "main.zeul");
  ExpectFailedBuild(b, "'helper' not found");
}

// kolva-build on a project file, a main unit or a used unit where there is
// something that is no file (a FIFO, a folder, a loop of symbolic links):
// the message says what is there rather than "not found", and nothing
// waits on a FIFO. A main unit that holds a NUL byte (a binary file, a
// UTF-16 text) is no source text, said at once with its place.
TEST(E2eBadInput, AUnitOrProjectThatIsNoFileIsSaidAsWhatItIs) {
  TTempDir dir;
  const std::string data = MakeDataRoot(dir, "P16F877A");
  const std::string project = dir.File("project/");
  fs::create_directories(project);
  TRunOptions options;
  options.Env = {{"XDG_CACHE_HOME", dir.File("cache")}};
  options.TimeoutSeconds = 120;
  auto build = [&](const std::vector<std::string> &args) {
    std::vector<std::string> argv{KOLVA_BUILD_TOOL, "--data", data};
    argv.insert(argv.end(), args.begin(), args.end());
    TE2eBuild b;
    b.Status = RunProgram(argv, &b.Output, options);
    return b;
  };
  auto makeFifo = [](const std::string &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
  auto fresh = [&] {
    for (const auto &e : fs::directory_iterator(project)) fs::remove_all(e.path());
  };
  const std::vector<std::string> asMain{"--device", "P16F877A", "--clock", "8", project + "main.zeul"};

  {
    SCOPED_TRACE("a main unit that is a FIFO");
    makeFifo(project + "main.zeul");
    const TE2eBuild b = build(asMain);
    EXPECT_EQ(b.Status, 1) << b.Output;
    EXPECT_NE(b.Output.find("E-0\tCould not read file: " + project + "main.zeul (it is a FIFO, not a regular file)\t"),
              std::string::npos)
        << b.Output;
    EXPECT_EQ(b.Output.find("not found"), std::string::npos) << b.Output;
  }
  {
    SCOPED_TRACE("a main unit that is a folder");
    fresh();
    fs::create_directory(project + "main.zeul");
    const TE2eBuild b = build(asMain);
    EXPECT_NE(b.Output.find("Could not read file: " + project + "main.zeul (it is a folder, not a regular file)"),
              std::string::npos)
        << b.Output;
  }
  const struct {
    const char *Name;
    std::function<void(const std::string &)> Make;
    const char *Reason;
  } used[] = {
      {"a used unit that is a FIFO", makeFifo, "it is a FIFO, not a regular file"},
      {"a used unit that is a loop of links", [](const std::string &p) { fs::create_symlink(p, p); },
       "it is a loop of symbolic links, not a regular file"},
  };
  for (const auto &u : used) {
    SCOPED_TRACE(u.Name);
    fresh();
    dir.Write("project/main.zeul", UsingProgram);
    u.Make(project + "helper.zeul");
    const TE2eBuild b = build(asMain);
    EXPECT_EQ(b.Status, 1) << b.Output;
    EXPECT_NE(b.Output.find("E-0\tCould not read file: " + project + "helper.zeul (" + u.Reason + ")\tmain.zeul\t2"),
              std::string::npos)
        << b.Output;
    EXPECT_EQ(b.Output.find("not found"), std::string::npos) << b.Output;
  }
  {
    SCOPED_TRACE("a project file that is a FIFO");
    fresh();
    makeFifo(project + "p.zuv");
    const TE2eBuild b = build({project + "p.zuv"});
    EXPECT_EQ(b.Status, 1) << b.Output;
    EXPECT_NE(b.Output.find("Error opening \"" + project + "p.zuv\".\r\nIt is a FIFO, not a regular file."),
              std::string::npos)
        << b.Output;
  }
  {
    SCOPED_TRACE("a main unit that holds NUL bytes");
    fresh();
    dir.Write("project/main.zeul", "program main;\r\nbegin\r\n  " + std::string(100000, '\0') + "\r\nend.\r\n");
    const TE2eBuild b = build(asMain);
    EXPECT_EQ(b.Status, 1) << b.Output;
    EXPECT_NE(b.Output.find("E-32\tPreprocessor Error: (Line: 3): The text holds the control byte $00: it is no "
                            "source text\tmain.zeul\t3"),
              std::string::npos)
        << b.Output.substr(0, 2000);
    EXPECT_EQ(std::count(b.Output.begin(), b.Output.end(), '\n'), 1) << "one error, said at once";
  }
}

TEST(E2eBadInput, MissingDevice) {
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F999", 8, SmallProgram);
  ExpectFailedBuild(b, "P16F999");
}

// A unit object that is not one (garbage, or cut short) but is newer than
// its source: the build must not take it as the compiled unit.
TEST(E2eBadInput, CorruptUnitObject) {
  for (const std::string &corrupt : {std::string("QOB\x01\x02", 5), std::string("not a unit object at all")}) {
    TTempDir dir;
    TE2eBuild first = BuildFiles(dir, "P16F877A", 8, {{"main.zeul", UsingProgram}, {"helper.zeul", HelperUnit}},
                                 "main.zeul");
    ASSERT_EQ(first.Status, 0) << first.Output;
    fs::remove(first.HexFile);
    const std::string object = dir.File("project/helper.qob");
    ASSERT_TRUE(fs::exists(object));
    dir.Write("project/helper.qob", corrupt);
    fs::last_write_time(object, fs::last_write_time(dir.File("project/helper.zeul")) + std::chrono::hours(1));
    TE2eBuild b = BuildFiles(dir, "P16F877A", 8, {}, "main.zeul");
    if (b.Status == 0) {
      // Recompiling the unit from its source is a sound answer too.
      EXPECT_TRUE(fs::exists(b.HexFile)) << b.Output;
      TQOBFile unit;
      EXPECT_EQ(unit.LoadFromFile(object), 0) << "the unit object was rebuilt";
    } else {
      ExpectFailedBuild(b, "helper");
    }
  }
}

// A unit object damaged as a crash or a bad copy leaves it (cut to its
// first one or two bytes, a bit of its magic "QOB" flipped): the device's
// object in the cache and the project's own unit object beside its source
// are compiled again, and the HEX file is the clean build's. (Each such
// object failed every later build, "is not a unit object written by a
// build", until the user removed it.) A file beside the source that is no
// object of a build stays, and the error says what to do with it.
TEST(E2eBadInput, ADamagedUnitObjectIsCompiledAgain) {
  TTempDir clean;
  const TE2eBuild first =
      BuildFiles(clean, "P16F877A", 8, {{"main.zeul", UsingProgram}, {"helper.zeul", HelperUnit}}, "main.zeul");
  ASSERT_EQ(first.Status, 0) << first.Output;
  const std::string cleanHex = ReadFileBytes(first.HexFile);
  const auto damage = [](const std::string &path, int how) {
    std::string bytes = ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 100u);
    if (how < 2)
      bytes.resize(size_t(how + 1));
    else
      bytes[size_t(how - 2)] = char(bytes[size_t(how - 2)] ^ 0x01);
    ASSERT_TRUE(WriteFileSafely(path, bytes));
    fs::last_write_time(path, fs::file_time_type::clock::now() + std::chrono::hours(1));
  };
  const char *hows[] = {"cut to 1 byte", "cut to 2 bytes", "first byte flipped", "second byte flipped",
                        "third byte flipped"};
  const TTempDir &dir = clean;
  for (const bool inCache : {true, false}) {
    TE2eBuild b = first;
    const std::string object = inCache ? VariantObjectPath(b.CacheHome, "P16F877A", 8, false,
                                                           b.DataRoot + "/Defs/P16F877A.qob")
                                       : dir.File("project/helper.qob");
    for (int how = 0; how < 5; ++how) {
      SCOPED_TRACE(std::string(hows[how]) + (inCache ? ", the device's object in the cache" : ", beside the source"));
      ASSERT_TRUE(fs::exists(object)) << object;
      damage(object, how);
      b = BuildFiles(dir, "P16F877A", 8, {}, "main.zeul");
      ASSERT_EQ(b.Status, 0) << b.Output;
      EXPECT_EQ(ReadFileBytes(b.HexFile), cleanHex);
      TQOBFile unit;
      EXPECT_EQ(unit.LoadFromFile(object), 0) << "the object was compiled again";
    }
  }
  // The unit object replaced by a file of the user's that is newer than
  // the unit.
  const std::string notes = "QOx: notes of mine, kept under this name\n";
  dir.Write("project/helper.qob", notes);
  fs::last_write_time(dir.File("project/helper.qob"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  const TE2eBuild b = BuildFiles(dir, "P16F877A", 8, {}, "main.zeul");
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_NE(b.Output.find("File '" + dir.File("project/helper.qob") +
                          "' is not a unit object written by a build: it is not replaced; rename or remove it, and "
                          "the next build compiles the unit to it"),
            std::string::npos)
      << b.Output;
  EXPECT_EQ(ReadFileBytes(dir.File("project/helper.qob")), notes);
}

namespace {

// Makes `folder` unwritable for this process: by its mode, or for root,
// whom modes do not stop, with the immutable attribute. False when neither
// works here.
bool MakeUnwritable(const std::string &folder) {
  ::chmod(folder.c_str(), 0555);
  const std::string probe = folder + "/probe";
  if (::access(folder.c_str(), W_OK) != 0) return true;
  if (RunProgram({"chattr", "+i", folder}) != 0) return false;
  FILE *f = std::fopen(probe.c_str(), "w");
  if (!f) return true;
  std::fclose(f);
  std::remove(probe.c_str());
  RunProgram({"chattr", "-i", folder});
  return false;
}

void MakeWritable(const std::string &folder) {
  RunProgram({"chattr", "-i", folder});
  ::chmod(folder.c_str(), 0755);
}

}  // namespace

// A project folder that cannot be written (its mode, or for root the
// immutable attribute) takes none of the build's outputs: the build says so
// before it compiles anything, naming the folder and what to do, at no line
// of any file (it compiled everything and then failed at line 1 with
// "Could not write file: ...main_callertable.txt (Permission denied)").
TEST(E2eBadInput, ReadOnlyOutputFolder) {
  TTempDir dir;
  MakeDataRoot(dir, "P16F877A");
  dir.Write("project/main.zeul", SmallProgram);
  const std::string folder = dir.File("project");
  if (!MakeUnwritable(folder)) GTEST_SKIP() << "cannot make a folder unwritable here";
  TE2eBuild b = BuildFiles(dir, "P16F877A", 8, {}, "main.zeul");
  MakeWritable(folder);
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_EQ(b.Output.find("S-100\t"), std::string::npos) << b.Output;
  EXPECT_NE(b.Output.find("E-"), std::string::npos) << "a failed write must be reported:\n" << b.Output;
  EXPECT_FALSE(fs::exists(b.HexFile));
  const std::vector<std::string> lines = SplitLines(b.Output);
  std::vector<std::string> errors;
  for (const std::string &line : lines)
    if (StartsText("E-", line)) errors.push_back(line);
  ASSERT_EQ(errors.size(), 1u) << b.Output;
  EXPECT_TRUE(StartsText("E-0\tThe project folder " + folder + "/ cannot be written (", errors[0])) << b.Output;
  EXPECT_TRUE(errors[0].ends_with("): a build writes the HEX file, the listings and the objects of the project's "
                                  "units there. Make the folder writable, or copy the project to a folder you can "
                                  "write and build it there\t\t0"))
      << b.Output;
  EXPECT_FALSE(ContainsText(b.Output, "has been recompiled")) << "nothing is compiled:\n" << b.Output;
}

// A listing that cannot be written (a folder stands where it goes, which is
// never replaced) fails the build: its error, no success message after it,
// and no HEX file left behind.
TEST(E2eBadInput, ListingThatCannotBeWritten) {
  TTempDir dir;
  for (const char *suffix : {".asm", ".dlt"}) {
    SCOPED_TRACE(suffix);
    dir.Write(std::string("project/main") + suffix + "/keep", "a folder that is not empty");
    TE2eBuild b = BuildProgram(dir, "P16F877A", 8, SmallProgram);
    ExpectFailedBuild(b, "is a folder, not a " + std::string(suffix == std::string(".asm") ? "listing" : "line-address table") +
                             " written by a build: it is not replaced");
    fs::remove_all(dir.File(std::string("project/main") + suffix));
  }
}

// Extreme values where an address or an integer is computed from them: each
// is a counted error of the build, never undefined arithmetic (which the
// sanitized build reports and aborts on) and never a success.
TEST(E2eBadInput, ExtremeAddressesAndValues) {
  const struct {
    const char *Name;
    const char *Device;
    std::string Source;
    const char *Error;
  } cases[] = {
      {"routine org", "P16F877A",
       "program main;\nprocedure p;\norg $7FFFFFFF;\nbegin\nend;\nbegin\n  p;\nend.\n", "Routine address cannot fit"},
      {"setorg", "P16F877A", "program main;\nprocedure p;\nbegin\nend;\nbegin\n  setorg(p, $7FFFFFFF);\n  p;\nend.\n",
       "Routine address cannot fit"},
      {"setorg of PIC18", "P18F452",
       "program main;\nprocedure p;\nbegin\nend;\nbegin\n  setorg(p, $7FFFFFFE);\n  p;\nend.\n",
       "Routine address cannot fit"},
      {"constant org", "P16F877A",
       "program main;\nconst t: array[0..1] of byte = (1, 2); org $7FFFFFFF;\nvar x: byte;\nbegin\n  x := t[x];\nend.\n",
       "Routine address cannot fit"},
      {"constant org of PIC18", "P18F452",
       "program main;\nconst t: array[0..1] of byte = (1, 2); org $7FFFFFFF;\nvar x: byte;\nbegin\n  x := t[x];\nend.\n",
       "Given address cannot fit"},
      {"orgall", "P16F877A", "program main;\nbegin\n  orgall($7FFFFFFF);\nend.\n", "Not enough ROM"},
      {"setbit", "P16F877A", "program main;\nvar b: byte;\nbegin\n  setbit(b, 3.4e38);\nend.\n", "out of range"},
      {"clearbit", "P16F877A", "program main;\nvar b: byte;\nbegin\n  clearbit(b, -3.4e38);\nend.\n", "out of range"},
      {"testbit", "P16F877A", "program main;\nvar b: byte;\nbegin\n  b := testbit(b, 1e300);\nend.\n",
       "out of range"},
      {"index", "P16F877A",
       "program main;\nvar a: array[-2..1] of word; v: word;\nbegin\n  v := a[9223372036854775807];\nend.\n",
       "out of range"},
  };
  TTempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TE2eBuild b = BuildProgram(dir, c.Device, 8, c.Source);
    EXPECT_EQ(b.Output.find("runtime error"), std::string::npos) << b.Output;
    ExpectFailedBuild(b, c.Error);
  }
}

namespace {

// The errors of a build as the messages window lists them: number, text,
// file and line ("E-55\t...\tmain.zeul\t7").
std::vector<std::string> ErrorLines(const TE2eBuild &b) {
  std::vector<std::string> lines;
  for (const std::string &line : SplitLines(b.Output))
    if (StartsText("E-", line)) lines.push_back(line);
  return lines;
}

}  // namespace

// After an error the parse only winds down: a function whose body it did
// not read to the end may set its result in the text it skipped, so the
// error stands alone, whether it lies in a routine nested in the function,
// in the function's own body or in a routine before it. A function read to
// its end before the error that never sets its result is still reported.
// An enclosing function's name given a value in a nested routine is its
// result, which the nested routine cannot reach.
TEST(E2eBadInput, AnErrorInARoutineBringsNoFalseResultError) {
  const char *const e55 = "E-55\tLocal variable '%s' of the enclosing routine 'Outer' cannot be used in a nested routine";
  auto error55 = [&](const std::string &name, int line) {
    std::string text = e55;
    text.replace(text.find("%s"), 2, name);
    return text + "\tmain.zeul\t" + std::to_string(line);
  };
  struct TCase {
    const char *Name;
    std::string Source;
    std::vector<std::string> Errors;
  };
  const TCase cases[] = {
      {"error 55 in a procedure nested in the function",
       "program main;\nvar acc: byte;\nfunction Outer(n: byte): byte;\nvar acc: byte;\n  procedure Inner;\n"
       "  begin\n    acc := n;\n  end;\nbegin\n  Inner;\n  Outer := acc;\nend;\nbegin\n  acc := Outer(116);\nend.\n",
       {error55("acc", 7)}},
      {"error 55 in a function nested in the function, both setting their results",
       "program main;\nvar x: byte;\nfunction Outer(n: byte): byte;\n  function Inner(k: byte): byte;\n  begin\n"
       "    Inner := k + n;\n  end;\nbegin\n  Outer := Inner(n);\nend;\nbegin\n  x := Outer(1);\nend.\n",
       {error55("n", 6)}},
      {"undeclared name in a nested function",
       "program main;\nvar x: byte;\nfunction Outer(n: byte): byte;\n  function Inner(k: byte): byte;\n  begin\n"
       "    Inner := k;\n    x := missing;\n  end;\nbegin\n  Outer := Inner(n);\nend;\n"
       "function Later(n: byte): byte;\nbegin\n  Later := n;\nend;\nbegin\n  x := Outer(1) + Later(2);\nend.\n",
       {"E-3\tIdentifier 'missing' was not declared\tmain.zeul\t7"}},
      {"undeclared name in the function's body before its result",
       "program main;\nvar x: byte;\nfunction F1(n: byte): byte;\nbegin\n  x := missing;\n  F1 := n;\nend;\n"
       "begin\n  x := F1(1);\nend.\n",
       {"E-3\tIdentifier 'missing' was not declared\tmain.zeul\t5"}},
      {"error in a routine before a function",
       "program main;\nvar x: byte;\nprocedure P1;\nbegin\n  x := missing;\nend;\nfunction F1(n: byte): byte;\n"
       "begin\n  F1 := n;\nend;\nbegin\n  P1;\n  x := F1(1);\nend.\n",
       {"E-3\tIdentifier 'missing' was not declared\tmain.zeul\t5"}},
      {"a result never set before a later error is still reported",
       "program main;\nvar x: byte;\nfunction F1(n: byte): byte;\nvar y: byte;\nbegin\n  y := n;\n  x := y;\nend;\n"
       "procedure P1;\nbegin\n  x := missing;\nend;\nbegin\n  P1;\n  x := F1(1);\nend.\n",
       {"E-3\tIdentifier 'missing' was not declared\tmain.zeul\t11",
        "E-48\tReturn value of the function 'F1' is not defined\tmain.zeul\t3"}},
      {"the enclosing function's name given a value",
       "program main;\nvar x: byte;\nfunction Outer(n: byte): byte;\n  procedure Inner;\n  begin\n    Outer := 3;\n"
       "  end;\nbegin\n  Inner;\n  Outer := n;\nend;\nbegin\n  x := Outer(1);\nend.\n",
       {error55("result", 6)}},
  };
  for (const char *device : {"P16F877A", "P18F452"}) {
    TTempDir dir;
    for (const TCase &c : cases) {
      SCOPED_TRACE(std::string(device) + ": " + c.Name);
      const TE2eBuild b = BuildProgram(dir, device, 8, c.Source);
      EXPECT_NE(b.Status, 0) << b.Output;
      EXPECT_EQ(ErrorLines(b), c.Errors) << b.Output;
    }
  }
}

// A preprocessor error is listed at its own line, in the included file when
// it lies in one, not at the first line of the source.
TEST(E2eBadInput, PreprocessorErrorsListTheirLine) {
  const struct {
    const char *Name;
    std::string Main, Include;
    std::string Error;
  } cases[] = {
      {"missing endif", "program main;\nvar x: byte;\nbegin\n{$ifdef NEVER}\n  x := 1;\nend.\n", "",
       "E-32\tPreprocessor Error: (Line: 7): $ENDIF expected\tmain.zeul\t7"},
      {"include not found", "program main;\nvar x: byte;\nbegin\n  {$I nothere.inc}\n  x := 1;\nend.\n", "",
       "E-32\tPreprocessor Error: (Line: 4): Cannot open file \"nothere.inc\"\tmain.zeul\t4"},
      {"error in an included file", "program main;\n{$I decl.inc}\nbegin\n  x := 1;\nend.\n",
       "var x: byte;\n\n{$endif}\n", "E-32\tPreprocessor Error: (Line: 3): $ENDIF without $IFDEF in \"decl.inc\"\tdecl.inc\t3"},
  };
  TTempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::pair<std::string, std::string>> files{{"main.zeul", c.Main}};
    if (!c.Include.empty()) files.emplace_back("decl.inc", c.Include);
    const TE2eBuild b = BuildFiles(dir, "P16F877A", 8, files, "main.zeul");
    EXPECT_NE(b.Status, 0) << b.Output;
    const std::vector<std::string> errors = ErrorLines(b);
    ASSERT_FALSE(errors.empty()) << b.Output;
    EXPECT_EQ(errors[0], c.Error) << b.Output;
  }
}
