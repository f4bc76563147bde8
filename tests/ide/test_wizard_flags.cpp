// The project wizard's configuration flags, schemes and build type, and the
// project side of a device change, without the dialog.
#include <gtest/gtest.h>

#include <fstream>

#include <filesystem>

#include "TestSupport.h"
#include "compiler/IdeClasses.h"
#include "ide/unDeviceList.h"
#include "ide/unDeviceSelection.h"
#include "compiler/unSearchPathRules.h"
#include "ide/unWizardFlags.h"
#include "platform/SafeFile.h"
#include "platform/TMruList.h"

namespace fs = std::filesystem;

namespace {
TStringList Lines(std::initializer_list<const char *> lines) {
  TStringList list;
  for (const char *l : lines) list.Add(l);
  return list;
}

// A PIC16-style list: one word with four flags.
TWizardFlags Pic16Flags() {
  TWizardFlags f;
  f.SetConfigList(Lines({"_CONFIG = $2007", "\t_HS_OSC = $3FFE ", "\t_XT_OSC = $3FFD", "\t_WDT_OFF = $3FFB",
                         "\t_CP_ON = $000F"}));
  return f;
}

std::string DataCopy(const TTempDir &dir, std::initializer_list<const char *> devices) {
  const fs::path source = KOLVA_DATA_DIR;
  const fs::path root = fs::path(dir.Path()) / "data";
  fs::create_directories(root / "Defs");
  for (const char *device : devices)
    for (const char *suffix : {".qdx", ".zeul", "def.zeul"}) {
      const fs::path f = source / "Defs" / (std::string(device) + suffix);
      if (fs::exists(f)) fs::copy_file(f, root / "Defs" / f.filename());
    }
  for (const char *family : {"Uses/p16", "Uses/p18"}) fs::create_directories(root / family);
  return root.string() + "/";
}
}  // namespace

TEST(WizardWords, RowsBecomeWordsAndMemoLines) {
  struct Case {
    const char *Name;
    std::vector<const char *> Rows;
    std::vector<int> Checked;
    std::vector<std::pair<int32_t, int32_t>> Words;  // address, value
    std::vector<std::string> Memo;
  };
  const Case cases[] = {
      {"no flag checked gives the erased 14-bit word", {"_CONFIG = $2007", "\t_HS_OSC = $3FFE"}, {},
       {{8199, 0x3FFF}}, {"_CONFIG: 0x3FFF"}},
      {"checked flags are ANDed", {"_CONFIG = $2007", "\t_HS_OSC = $3FFE", "\t_WDT_OFF = $3FFB"}, {1, 2},
       {{8199, 0x3FFA}}, {"_CONFIG: 0x3FFA"}},
      {"0x header and flag", {"_CONFIG1 = 0x300001", "\t_A = 0xF0"}, {1}, {{0x300001, 0x00F0}}, {"_CONFIG1: 0x00F0"}},
      {"header without a number has address 0", {"_CONFIG", "\t_A = $0F"}, {1}, {{0, 0x000F}}, {"_CONFIG: 0x000F"}},
      {"flag before the first header changes nothing", {"\t_A = $00", "_CONFIG = $2007"}, {0}, {{8199, 0x3FFF}},
       {"_CONFIG: 0x3FFF"}},
      {"unreadable flag number leaves the word", {"_CONFIG = $2007", "\t_A = $XY", "\t_B = $3FF0"}, {1, 2},
       {{8199, 0x3FF0}}, {"_CONFIG: 0x3FF0"}},
      {"flags go to the most recent header",
       {"_CONFIG1H = $300001", "\t_HS = $FA", "_CONFIG2L = $300002", "\t_PWRT_ON = $FE"}, {1, 3},
       {{0x300001, 0x00FA}, {0x300002, 0x00FE}}, {"_CONFIG1H: 0x00FA", "_CONFIG2L: 0x00FE"}},
      {"no rows no words", {}, {}, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TWizardFlags f;
    TStringList lines;
    for (const char *r : c.Rows) lines.Add(r);
    f.SetConfigList(lines);
    for (int i : c.Checked) f.Rows[size_t(i)].Checked = true;
    f.RecomputeConfigWords();
    ASSERT_EQ(f.ConfigValues.size(), c.Words.size());
    for (size_t i = 0; i < c.Words.size(); ++i) {
      EXPECT_EQ(f.ConfigValues[i].Address, c.Words[i].first);
      EXPECT_EQ(f.ConfigValues[i].Value, c.Words[i].second);
    }
    EXPECT_EQ(f.MemoLines, c.Memo);
  }
}

TEST(WizardWords, HeaderRowsAndTrimmedFlagRows) {
  TWizardFlags f = Pic16Flags();
  ASSERT_EQ(f.Rows.size(), 5u);
  EXPECT_TRUE(f.Rows[0].Header);
  EXPECT_FALSE(f.Rows[1].Header);
  EXPECT_EQ(f.Rows[1].Text, "_HS_OSC = $3FFE");
  f.RecomputeConfigWords();
  EXPECT_EQ(f.ConfigValues[0].Name, "_CONFIG");
}

TEST(WizardWords, CommittedWordsKeepTheirValues) {
  TWizardFlags f = Pic16Flags();
  f.CheckFlag("_HS_OSC");
  f.CommitConfigValues();
  f.ClearAll();
  ASSERT_EQ(f.GetConfigValues().size(), 1u);
  EXPECT_EQ(f.GetConfigValues()[0].Value, 0x3FFE);
  EXPECT_EQ(f.ConfigValues[0].Value, 0x3FFF);
}

TEST(WizardFlagsCheck, FirstRowByPrefixExactCase) {
  TWizardFlags f = Pic16Flags();
  EXPECT_TRUE(f.CheckFlag("_XT"));
  EXPECT_TRUE(f.Rows[2].Checked);
  EXPECT_EQ(f.MemoLines[0], "_CONFIG: 0x3FFD");
  EXPECT_FALSE(f.CheckFlag("_xt"));   // case counts
  EXPECT_FALSE(f.CheckFlag("OSC"));   // only at the start
  EXPECT_TRUE(f.UncheckFlag("_XT_OSC"));
  EXPECT_EQ(f.MemoLines[0], "_CONFIG: 0x3FFF");
}

TEST(WizardFlagsDefault, HsOscillatorAndOffFlags) {
  struct Case {
    const char *Row;
    bool Checked;
  };
  const Case cases[] = {
      {"_HS_OSC = $3FFE", true},        {"_INTOSC_HS_ = $1", false}, {"_HSPLL_HS_ = $2", false},
      {"_LVP_OFF = $3F7F", true},       {"_WDT_OFF = $3FFB", true},  {"_WDTEN_OFF = $FE", true},
      {"_XINST_OFF_4L = $BF", true},    {"_ENHCPU_OFF = $1", true},  {"_WDT_ON = $3FFF", false},
      {"_XT_OSC = $3FFD", false},       {"_hs_osc = $3FFE", true},
  };
  TWizardFlags f;
  TStringList lines;
  lines.Add("_CONFIG = $2007");
  for (const Case &c : cases) lines.Add(std::string("\t") + c.Row);
  f.SetConfigList(lines);
  f.Rows[9].Checked = true;  // "_XT_OSC" was checked: Default unchecks it
  f.ApplyDefault();
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(f.Rows[i + 1].Checked, cases[i].Checked) << cases[i].Row;
  EXPECT_FALSE(f.Rows[0].Checked);
}

TEST(WizardKeys, NameKeysPathAndOk) {
  const std::string name30(30, 'a'), name31(31, 'a');
  struct Case {
    std::string Name;
    char Key;
    bool Accepted;
  };
  const Case cases[] = {
      {"", 'a', true},    {"", 'Z', true},     {"", '1', false},      {"", '_', false},    {"", '\b', false},
      {"a", '1', true},   {"a", '_', true},    {"a", '\b', true},     {"a", '-', false},   {"a", ' ', false},
      {"a", '.', false},  {"a", char(0xE9), false}, {name30, 'b', true}, {name31, 'b', false}, {name31, '\b', false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(WizardNameKeyAccepted(c.Name, c.Key), c.Accepted) << "name " << c.Name.size() << " key " << int(c.Key);
  EXPECT_EQ(WizardPathText("/home/work"), "/home/work/");
  EXPECT_EQ(WizardPathText("/home/work/"), "/home/work/");
  EXPECT_EQ(WizardPathText(""), "");
  EXPECT_FALSE(WizardCanAccept(" ", "/x/"));
  EXPECT_FALSE(WizardCanAccept("a", "  "));
  EXPECT_TRUE(WizardCanAccept("a", "/x/"));
}

TEST(WizardDevice, SeparatorSelectsTheNextEntry) {
  const std::vector<std::string> items = {"P16F84A", DeviceListSeparator, "P12F675", "P16F877A"};
  EXPECT_EQ(SkipDeviceSeparator(items, 1), 2);
  EXPECT_EQ(SkipDeviceSeparator(items, 0), 0);
  EXPECT_EQ(SkipDeviceSeparator({DeviceListSeparator}, 0), 0);
  EXPECT_EQ(SkipDeviceSeparator({"P16F84A", DeviceListSeparator}, 1), 1);  // nothing after it
}

TEST(WizardSchemes, SaveWritesTheGoldenFile) {
  TTempDir dir;
  TFlagSchemes schemes(dir.File("flags.ini"));
  TWizardFlags f = Pic16Flags();
  f.Rows[1].Checked = f.Rows[3].Checked = true;
  ASSERT_TRUE(schemes.SaveScheme("Crystal", f));
  f.UncheckAll();
  ASSERT_TRUE(schemes.SaveScheme("Empty", f));  // no row checked: Count 0
  f.Rows[4].Checked = true;
  ASSERT_TRUE(schemes.SaveScheme("Crystal", f));  // rewritten: the old keys go
  schemes.StoreLastScheme(1);
  TWizardFlags none;
  ASSERT_TRUE(schemes.SaveScheme("NoRows", none));  // leaves no section
  std::string text;
  ASSERT_TRUE(ReadWholeFile(dir.File("flags.ini"), text));
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "flags.ini", text));
  EXPECT_EQ(schemes.LoadSchemes(), (std::vector<std::string>{"Empty", "Crystal"}));
}

TEST(WizardSchemes, ApplyChecksExactRowsAndRemoveLeavesNewScheme) {
  TTempDir dir;
  dir.Write("flags.ini",
            "[A]\r\nCount=3\r\nvalue0=_HS_OSC = $3FFE\r\nvalue1=_NOT_HERE = $1\r\nvalue2=_WDT_OFF\r\n"
            "[Last]\r\nvalue=0\r\n");
  TFlagSchemes schemes(dir.File("flags.ini"));
  TWizardFlags f = Pic16Flags();
  f.Rows[2].Checked = true;
  schemes.ApplyScheme("A", f);
  EXPECT_TRUE(f.Rows[1].Checked);
  EXPECT_FALSE(f.Rows[2].Checked);
  EXPECT_FALSE(f.Rows[3].Checked);  // "value2" is not the whole row text
  schemes.ApplyScheme("  ", f);     // empty name: nothing happens
  EXPECT_TRUE(f.Rows[1].Checked);

  std::vector<std::string> entries = schemes.LoadSchemes();
  ASSERT_EQ(entries, std::vector<std::string>{"A"});
  EXPECT_EQ(schemes.RemoveScheme("A", entries), 0);
  EXPECT_EQ(entries, std::vector<std::string>{"NewScheme"});
  EXPECT_TRUE(schemes.LoadSchemes().empty());

  TFlagSchemes missing(dir.File("no/such/folder/flags.ini"));
  EXPECT_TRUE(missing.LoadSchemes().empty());
  EXPECT_FALSE(missing.SaveScheme("A", f));
}

TEST(WizardBuildType, EdgeCases) {
  auto flags = [] {
    TWizardFlags f;
    f.SetConfigList(Lines({"_CONFIG = $2007", "\t_ICPRT_OFF = $FFDF", "\t_ICPRT_ON = $FFFF", "\t_BKBUG_ON = $FF7F",
                           "\t_DEBUG_ON = $F7FF", "\t_DEBUG_ON_ALT = $F000", "\t_BKBUG_ON_LATE = $00FF",
                           "\t_X_DEBUG_ON = $0000", "\t_debug_on = $0000"}));
    return f;
  };
  {
    SCOPED_TRACE("ICD build");
    TWizardFlags f = flags();
    TProjectInfo p;
    p.DeviceFlags.Add("_ICPRT_OFF = $FFDF");
    p.DeviceFlags.Add("_ICPRT_ON = $FFFF");
    p.DeviceFlags.Add("_DEBUG_ON = $F7FF");
    f.Rows[2].Checked = true;
    ApplyBuildType(f, p, 1);
    EXPECT_EQ(p.BuildType, 1);
    EXPECT_TRUE(f.Rows[1].Checked);   // _ICPRT_OFF checked
    EXPECT_FALSE(f.Rows[2].Checked);  // _ICPRT_ON unchecked
    EXPECT_TRUE(f.Rows[3].Checked);
    EXPECT_TRUE(f.Rows[4].Checked);
    EXPECT_FALSE(f.Rows[6].Checked);  // after the first _DEBUG_ON: not examined
    EXPECT_FALSE(f.Rows[7].Checked);  // the name further on does not match
    EXPECT_FALSE(f.Rows[8].Checked);  // nor another case
    EXPECT_EQ(p.DeviceFlags.Text(), "_DEBUG_ON = $F7FF\r\n_BKBUG_ON = $FF7F\r\n");  // added once
    ASSERT_EQ(f.GetConfigValues().size(), 1u);
    EXPECT_EQ(f.GetConfigValues()[0].Value, 0xFFDF & 0xFF7F & 0xF7FF & 0x3FFF);

    SCOPED_TRACE("release afterwards");
    ApplyBuildType(f, p, 0);
    EXPECT_EQ(p.BuildType, 0);
    EXPECT_FALSE(f.Rows[4].Checked);
    EXPECT_TRUE(f.Rows[3].Checked);  // _BKBUG_ON stays
    EXPECT_EQ(p.DeviceFlags.Text(), "_BKBUG_ON = $FF7F\r\n");
    EXPECT_EQ(f.GetConfigValues()[0].Value, 0xFFDF & 0xFF7F & 0x3FFF);
  }
  {
    SCOPED_TRACE("a device without the flags only sets the type and commits");
    TWizardFlags f = Pic16Flags();
    f.Rows[1].Checked = true;
    f.RecomputeConfigWords();
    TProjectInfo p;
    ApplyBuildType(f, p, 1);
    EXPECT_EQ(p.BuildType, 1);
    EXPECT_EQ(p.DeviceFlags.Count(), 0);
    EXPECT_EQ(f.GetConfigValues()[0].Value, 0x3FFE);
  }
}

TEST(DeviceSelection, SearchPathRecipesCompareFoldersIgnoringCaseAndSeparators) {
  TStringList prefs;
  prefs.Add("C:\\Work\\Lib");
  prefs.Add("/home/me/proj");
  TStringList paths;
  NewProjectSearchPath(paths, "/data", "P16F84A", "/home/me/proj/", prefs);
  EXPECT_EQ(paths.Text(), "/data/Defs/\r\n/data/Uses/p16/\r\n/home/me/proj/\r\nC:\\Work\\Lib/\r\n");
  paths.Add("c:/work/lib/");  // the same folder is not added twice
  EXPECT_EQ(IndexOfSearchFolder(paths, "C:/WORK/LIB"), 3);
  // Edit Project adds the Preferences' folders that are missing and keeps
  // every folder there, the family's library folder too, in its place.
  TStringList edited = paths;
  prefs.Add("/home/me/more");
  EditProjectSearchPath(edited, prefs);
  EXPECT_EQ(edited.Text(), paths.Text() + "/home/me/more/\r\n");
  // Preferences OK: the dialog's list, in its order, a folder once.
  TStringList dialog;
  for (const char *f : {"/home/me/lib/", "/data/Uses/p18/", "/data/Defs/", "/HOME/ME/LIB"}) dialog.Add(f);
  PreferencesSearchPath(paths, dialog);
  EXPECT_EQ(paths.Text(), "/home/me/lib/\r\n/data/Uses/p18/\r\n/data/Defs/\r\n");
}

TEST(DeviceSelection, EleventhDeviceDropsTheOldest) {
  TMruList recent(10);
  for (int i = 0; i < 10; ++i) AddRecentDevice(recent, "p16f8" + std::to_string(i));
  ASSERT_EQ(recent.Count(), 10);
  EXPECT_EQ(recent[0], "P16F89");
  AddRecentDevice(recent, "P16F80");  // already there: moves up, nothing dropped
  EXPECT_EQ(recent.Count(), 10);
  EXPECT_EQ(recent[9], "P16F81");
  AddRecentDevice(recent, "p18f452");
  EXPECT_EQ(recent.Count(), 10);
  EXPECT_EQ(recent[0], "P18F452");
  EXPECT_EQ(recent.IndexOf("P16F81"), -1);
  AddRecentDevice(recent, "p16f84a", false);  // the wizard's spelling
  EXPECT_EQ(recent[0], "p16f84a");
}

TEST(DeviceSelection, RealDeviceFlagsAndTheFlagsANewDeviceLacks) {
  TTempDir dir;
  const std::string root = DataCopy(dir, {"P16F84A", "P16F877A"});
  TWizardFlags f;
  std::string error;
  ASSERT_TRUE(LoadDeviceFlags(f, root, "P16F84A", {}, error)) << error;
  ASSERT_FALSE(f.Rows.empty());
  EXPECT_TRUE(f.Rows[0].Header);
  ASSERT_FALSE(f.ConfigValues.empty());
  EXPECT_EQ(f.ConfigValues[0].Address, 0x2007);
  EXPECT_EQ(f.MemoLines[0], f.ConfigValues[0].Name + ": 0x3FFF");
  // Loaded a second time, the compiled object is read as it stands.
  ASSERT_TRUE(LoadDeviceFlags(f, root, "P16F84A", {}, error)) << error;

  TProjectInfo p;
  p.SetDevice("P16F84A");
  LoadProjectSearchPath(p.SearchPaths, root, "P16F84A", "/home/me/proj/");
  p.DeviceFlags.Add(f.Rows[size_t(f.FindFlag("_HS_OSC"))].Text);
  p.DeviceFlags.Add("_NOT_ON_ANY_DEVICE");
  p.SearchPaths.Add("/home/me/lib/");
  const std::string userPath = p.SearchPaths.Text();
  TMruList recent(10);
  ASSERT_TRUE(ApplyDeviceToProject(p, recent, "p16f877a", f, root, error)) << error;
  EXPECT_EQ(p.Device, "p16f877a");
  EXPECT_EQ(p.SearchPaths.Text(), userPath) << "a device change leaves the search path as the user set it";
  EXPECT_EQ(recent[0], "P16F877A");
  EXPECT_TRUE(p.Modified);
  EXPECT_EQ(p.DeviceFlags.Count(), 1);
  EXPECT_EQ(p.DeviceFlags[0].rfind("_HS_OSC", 0), 0u);
  ASSERT_FALSE(f.GetConfigValues().empty());
  EXPECT_NE(f.GetConfigValues()[0].Value, 0x3FFF);
  ASSERT_TRUE(ApplyDeviceToProject(p, recent, "P18F452", f, root, error)) << error;
  EXPECT_EQ(p.SearchPaths.Text(), userPath) << "nor does a change of the family";
  // What the build searches, every lookup beside it searches too (the
  // listing, the debugger, a message's unit): the new family's library
  // folder, not the one the path still names, in its place, so that the
  // order is the one the project has when it is loaded for the new device.
  for (const char *family : {"Uses/p16/", "Uses/p18/"})
    std::ofstream(root + family + "runtime.zeul") << "unit runtime;\nend.\n";
  p.IdeDir = root;
  EXPECT_EQ(p.FindOnSearchPath("runtime.zeul"), root + "Uses/p18/runtime.zeul");
  EXPECT_EQ(p.SearchedFolders().ToVector(),
            (std::vector<std::string>{root + "Defs/", root + "Uses/p18/", "/home/me/proj/", "/home/me/lib/"}));
  TStringList loaded;
  LoadProjectSearchPath(loaded, root, "P18F452", "/home/me/proj/");
  loaded.Add("/home/me/lib/");
  EXPECT_EQ(p.SearchedFolders().ToVector(), loaded.ToVector());
}

TEST(DeviceSelection, MissingDefinitionGivesNoRowsAndBrokenUnitGivesTheError) {
  TTempDir dir;
  const std::string root = DataCopy(dir, {});
  TWizardFlags f;
  std::string error;
  EXPECT_TRUE(LoadDeviceFlags(f, root, "P16F99", {}, error));
  EXPECT_TRUE(f.Rows.empty());
  EXPECT_TRUE(f.MemoLines.empty());
  dir.Write("data/Defs/P16F98.zeul", "unit P16F98;\nconst _CONFIG = $2007 +;\nend.\n");
  EXPECT_FALSE(LoadDeviceFlags(f, root, "P16F98", {}, error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(f.Rows.empty());
}

TEST(DeviceSelection, ProjectEepromState) {
  TProjectEeprom e;
  EXPECT_FALSE(e.IsUsed);
  ASSERT_EQ(e.Data.size(), 256u);
  EXPECT_EQ(e.Data[0], 0xFF);
  e.SetProjectFile("/home/me/proj/blink.zuv");
  EXPECT_EQ(e.DataFile, "/home/me/proj/blink.eed");
}

// A project's entry names the row of its own flag name, bare or in the
// wizard's form: never a longer name that begins with it, nor another case
// or spelling; the entries that name no row are the ones the build warns of.
TEST(WizardFlagsEntries, AnEntrySelectsTheRowOfItsOwnNameOnly) {
  TWizardFlags f;
  f.SetConfigList(Lines({"_CONFIG = $2007", "\t_INTOSCIO = $3FFC", "\t_INTOSC = $3FFD", "\t_EXTRCIO = $3FFE",
                         "\t_EXTRC = $3FFF", "\t_BODEN_OFF = $3FBF", "\t_BODEN = $3FFF"}));
  const struct {
    const char *Entry;
    int Row;  // -1: names no row
  } cases[] = {
      {"_INTOSC", 2},           {"_INTOSCIO", 1},  {"_EXTRC", 4},          {"_BODEN", 6},
      {"_BODEN_OFF", 5},        {"_INTOSC = $3FFD", 2},  // the wizard's form
      {"_INTOSC = $3FFC", 2},   // the name decides, not the mask of another device
      {"_intosc", -1},          {" _INTOSC", -1},  {"_INTOSC ", -1},       {"_INTOS", -1},
      {"_INTOSC=$3FFD", -1},    {"_CONFIG", -1},   {"_CONFIG = $2007", -1}, {"", -1},
  };
  TStringList entries;
  std::vector<std::string> unknown;
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Entry + "\"");
    EXPECT_EQ(f.FindEntry(c.Entry), c.Row);
    entries.Add(c.Entry);
    if (c.Row < 0 && *c.Entry) unknown.push_back(c.Entry);
  }
  EXPECT_EQ(f.UnknownEntries(entries), unknown);
  EXPECT_EQ(FlagRowName("_INTOSC = $3FFD"), "_INTOSC");
  EXPECT_EQ(FlagRowName("_INTOSC"), "_INTOSC");
}

// The build type adds a debug flag once, also when the project names it
// bare, and the release build takes a bare entry out with the row.
TEST(WizardBuildType, BareEntriesCountAsTheRowTheyName) {
  TWizardFlags f;
  f.SetConfigList(Lines({"_CONFIG = $2007", "\t_DEBUG_ON = $37FF", "\t_DEBUG_OFF = $3FFF", "\t_HS_OSC = $3FFE"}));
  TProjectInfo p;
  p.DeviceFlags.Add("_DEBUG_ON");
  p.DeviceFlags.Add("_HS_OSC");
  ApplyBuildType(f, p, 1);
  EXPECT_EQ(p.DeviceFlags.Text(), "_DEBUG_ON\r\n_HS_OSC\r\n");
  ApplyBuildType(f, p, 0);
  EXPECT_EQ(p.DeviceFlags.Text(), "_HS_OSC\r\n");
  EXPECT_FALSE(f.Rows[1].Checked);
}

// A PIC18 device's configuration words are bytes: the wizard shows each as
// two hexadecimal digits of its 8-bit value ("_CONFIG1H: 0xFF" with no flag
// checked, never 0xFFFF), for the older and the newer PIC18 template; a
// PIC16 device's words keep four digits and 14 bits (0x3FFF).
TEST(WizardWords, Pic18ConfigurationBytesShowAsBytes) {
  TTempDir dir;
  const std::string root = DataCopy(dir, {"P18F452", "P18F4520", "P18F24J10", "P16F877A"});
  for (const char *device : {"P18F452", "P18F4520", "P18F24J10", "P16F877A"}) {
    SCOPED_TRACE(device);
    const bool pic18 = std::string(device).rfind("P18", 0) == 0;
    TWizardFlags f;
    std::string error;
    ASSERT_TRUE(LoadDeviceFlags(f, root, device, {}, error)) << error;
    ASSERT_FALSE(f.ConfigValues.empty());
    ASSERT_EQ(f.MemoLines.size(), f.ConfigValues.size());
    for (size_t i = 0; i < f.ConfigValues.size(); ++i) {
      EXPECT_EQ(f.ConfigValues[i].Value, pic18 ? 0xFF : 0x3FFF);
      EXPECT_EQ(f.MemoLines[i], f.ConfigValues[i].Name + (pic18 ? ": 0xFF" : ": 0x3FFF"));
    }
    // A checked flag: the byte of its mask.
    const int flag = [&] {
      for (size_t r = 0; r < f.Rows.size(); ++r)
        if (!f.Rows[r].Header) return int(r);
      return -1;
    }();
    ASSERT_GE(flag, 0);
    f.CheckFlag(f.Rows[size_t(flag)].Text);
    for (const std::string &line : f.MemoLines) EXPECT_EQ(line.size() - line.find(": 0x"), pic18 ? 6u : 8u) << line;
  }
}
