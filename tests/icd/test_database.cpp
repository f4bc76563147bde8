// The ICD device definition database: the .DEV line splitter and name
// rules, the import of fixture .DEV files, the cache file (round trip,
// golden bytes, bounded reading), the dump, the loading of all families and
// the device look-up.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "icd/Unit_DEV_Files.h"
#include "icd/unIcdFamilies.h"

namespace fs = std::filesystem;

namespace {

// Checks the device database from the inside out: first the static helpers that split lines,
// filter names and derive ids, then the import, which also writes the cache and the dumps, then
// the cache parser on damaged bytes, and last the posted load that ties them together. The static
// helpers are called directly; the other tests go through a TDb, whose folders are temporary, so
// the fixtures are only read.
const std::string kFixtures = std::string(KOLVA_TEST_DIR) + "/fixtures/dev";

// Duplicates are accepted so that a repeated token shows up in the result rather than being
// swallowed by the list.
std::vector<std::string> Split(const std::string &line) {
  TStringList tokens;
  tokens.Duplicates = TDuplicates::dupAccept;
  TForm_DEV_Files::SplitDevLine(line, tokens);
  std::vector<std::string> out;
  for (int i = 0; i < tokens.Count(); ++i) out.push_back(tokens[i]);
  return out;
}

using V = std::vector<std::string>;

// The first token is the place of the keyword: a line that starts with a blank or a tab gets "~"
// there, so its values cannot be taken for a keyword, while a line with nothing but blanks or
// brackets gives no token at all. Everything is upper-cased, "_" is dropped and "#" ends the line.
// An "=" splits only the keyword: "NUMHWBP=3" becomes two tokens, but "KEY=X" behind a keyword
// stays one.
TEST(DevLines, SplitDevLine) {
  struct Case {
    const char *Line;
    V Tokens;
  } cases[] = {
      {"PGMMEM (REGION=0x0000-0x1fff)", {"PGMMEM", "REGION=0X0000-0X1FFF"}},
      {"# DEVID IDMASK=0x1", {}},
      {"NUMBANKS 4 # the banks", {"NUMBANKS", "4"}},
      {"   (0x100-0x100) (0x180-0x180)", {"~", "0X100-0X100", "0X180-0X180"}},
      {"\tSFR (KEY=X ADDR=0x1)", {"~", "SFR", "KEY=X", "ADDR=0X1"}},
      {"SFR (KEY=OPTION_REG, ADDR=0x81)", {"SFR", "KEY=OPTIONREG", "ADDR=0X81"}},
      {"SFR    KEY=\"A B\"   ADDR=0x2", {"SFR", "KEY=\"A B\"", "ADDR=0X2"}},
      {"NUMHWBP=3 more", {"NUMHWBP", "3", "MORE"}},
      {"a.b-c=d", {"A.B-C", "D"}},
      {"", {}},
      {"   ", {}},
      {"(((", {}},
  };
  for (const Case &c : cases) EXPECT_EQ(Split(c.Line), c.Tokens) << c.Line;
}

// Each name must go to the right one of two similar families: a J separates 18FJ from 18F, and the
// 2020 and 1010 parts belong to the SMPS family and not to 30F. Indexes outside 0 to 7 take no
// name.
TEST(DevLines, FamilyNameRules) {
  struct Case {
    int Family;
    const char *Name;
    bool Taken;
  } cases[] = {
      {Family18F, "PIC18F2520.DEV", true},       {Family18FJ, "PIC18F2520.DEV", false},
      {Family18F, "PIC18F67J10.DEV", false},     {Family18FJ, "PIC18F67J10.DEV", true},
      {Family16F, "PIC16F877A.DEV", true},       {Family16F, "PIC16LF1827.DEV", false},
      {Family18F, "PIC18F26K22.DEV", false},     {Family24FJ, "PIC24FJ64GA002.DEV", true},
      {Family24HJ, "PIC24HJ128GP502.DEV", true}, {Family33FJ, "DSPIC33FJ64MC802.DEV", true},
      {Family30F, "DSPIC30F2010.DEV", true},     {Family30F, "DSPIC30F2020.DEV", false},
      {Family30FSmps, "DSPIC30F2020.DEV", true}, {Family30FSmps, "DSPIC30F1010.DEV", true},
      {Family30FSmps, "DSPIC30F2010.DEV", false}, {Family16F, "", true},  // an empty name passes
      {Family18FJ, "", false},                   {8, "PIC16F877A.DEV", false},
      {-1, "PIC16F877A.DEV", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(TForm_DEV_Files::IsFamilyDeviceName(c.Family, c.Name), c.Taken) << c.Family << " " << c.Name;
}

// The id is the value shifted right by the mask's trailing zero bits: 0x0E20 >> 5 = 0x71. The
// 8-bit families also put the shifted mask in the upper half, 0x3FE0 >> 5 = 0x1FF, which gives
// 0x01FF0071; the 16-bit families keep 0x71 alone.
TEST(DevLines, DerivedIds) {
  // Five trailing zero bits of the mask.
  EXPECT_EQ(TForm_DEV_Files::DerivedId(Family16F, 0x3FE0, 0x0E20), 0x01FF0071u);
  EXPECT_EQ(TForm_DEV_Files::DerivedId(Family18FJ, 0x3FE0, 0x0E20), 0x01FF0071u);
  EXPECT_EQ(TForm_DEV_Files::DerivedId(Family30F, 0x3FE0, 0x0E20), 0x71u);
  EXPECT_EQ(TForm_DEV_Files::DerivedId(Family24FJ, 0x3FE0, 0x0E20), 0x71u);
  // A mask without a set bit has no shift to derive, so the id is 0.
  EXPECT_EQ(TForm_DEV_Files::DerivedId(Family16F, 0, 0x0E20), 0u);
  // The largest shift, 31 bits, leaves 1 of both the mask and the value.
  EXPECT_EQ(TForm_DEV_Files::DerivedId(Family16F, 0x80000000, 0xFFFFFFFF), 0x00010001u);
}

// A database over fixture folders in a temporary folder. Tests that call
// the loading steps themselves keep the posted load from running inside
// them (it does nothing while the loading flag is set).
struct TDb {
  // The order of the members matters: Files is declared last and so is destroyed first, while the
  // clock, the presenter and the folder it was built with still exist.
  TTempDir Dir;
  TVirtualClock Clock;
  TScriptedPresenter Presenter;
  std::unique_ptr<TForm_DEV_Files> Files;
  explicit TDb(const std::string &devFolder = kFixtures, const std::string &dataDefs = "", bool posted = true) {
    // In order: the user's caches, the text dumps, the shipped caches and the ".DEV" files.
    // Without dataDefs the shipped folder is one that nothing creates, so devices can come only
    // from the user's cache or from an import.
    TDevFilesFolders f{Dir.Path() + "/cache/Defs/", Dir.Path() + "/cache/DefsList/",
                       dataDefs.empty() ? Dir.Path() + "/data/Defs/" : dataDefs, devFolder};
    Files = std::make_unique<TForm_DEV_Files>(Clock, Presenter, f);
    // This is early enough, because the posted load runs only when the clock is pumped.
    if (!posted) Files->Loading = true;
  }
};

// The same array is passed to every import. That devices[0] is the new family's device each time
// shows that an import replaces the contents and does not append.
TEST(DevImport, ReadsTheKeywordsOfEachFamily) {
  TDb db(kFixtures, "", false);
  ADEVchipData devices;
  ASSERT_EQ(db.Files->ImportDevFiles(Family16F, devices), 2);
  ASSERT_EQ(devices[0].Name, "PIC16F84A");  // sorted; the file's name upper-cased
  // Refers into the array that the next import replaces, so every check through d has to stand
  // before the import of Family18F.
  const TDEVchipData &d = devices[1];
  EXPECT_EQ(d.Family, "16F");
  EXPECT_EQ(d.Name, "PIC16F877A");
  EXPECT_EQ(d.idMask, 0x3FE0u);
  EXPECT_EQ(d.idVal, 0x0E20u);
  EXPECT_EQ(d.id, 0x01FF0071u);
  EXPECT_EQ(d.NumHWBP, 1);
  EXPECT_EQ(d.NumBanks, 4);
  EXPECT_EQ(d.pgmmem, (TRegRange{0, 0x1FFF}));
  EXPECT_EQ(d.cfgmem, (TRegRange{0x2007, 0x2007}));
  EXPECT_EQ(d.eedata, (TRegRange{0x2100, 0x21FF}));
  EXPECT_EQ(d.XYmem, (TRegRange{0, 0}));
  EXPECT_EQ(d.UnusedBankMask, 0xFFFF);
  EXPECT_EQ(d.AccessBankSplitOffset, 128);
  // Three pairs make one group with Count 2; the continuation line adds nothing.
  ASSERT_EQ(d.MirrorRegs.size(), 2u);
  // The first pair of a group is its base and is not counted; the others go to Ranges, so
  // Ranges[1] is the third pair of the line.
  EXPECT_EQ(d.MirrorRegs[0].Base, (TRegRange{0x70, 0x7F}));
  EXPECT_EQ(d.MirrorRegs[0].Count, 2);
  EXPECT_EQ(d.MirrorRegs[0].Ranges[1], (TRegRange{0x170, 0x17F}));
  EXPECT_EQ(d.MirrorRegs[1].Count, 1);
  EXPECT_EQ(d.UnusedRegs.Count, 3);
  EXPECT_EQ(d.UnusedRegs.Ranges[2], (TRegRange{0x105, 0x105}));
  // Unlike a mirror group, the unused registers have no base: all three pairs are in Ranges and
  // Base stays zero.
  EXPECT_EQ(d.UnusedRegs.Base, (TRegRange{0, 0}));
  // The FLAGS=J entry and the continued line are not taken.
  ASSERT_EQ(d.SFRRegs.size(), 5u);
  // The underscore of OPTION_REG was already dropped by the line splitter.
  EXPECT_EQ(d.SFRRegs[2], (TSfrEntry{"OPTIONREG", 0x81}));
  // A name is cut to 15 characters, the most that the cache format accepts for an SFR.
  EXPECT_EQ(d.SFRRegs[3], (TSfrEntry{"AVERYLONGREGIST", 0x10F}));
  // The quotes are part of the stored name and count towards its length.
  EXPECT_EQ(d.SFRRegs[4], (TSfrEntry{"\"QUOTED NAME\"", 0x18C}));

  ASSERT_EQ(db.Files->ImportDevFiles(Family18F, devices), 1);
  EXPECT_EQ(devices[0].Name, "PIC18F2520");
  EXPECT_EQ(devices[0].id, 0x07FF0090u);
  EXPECT_EQ(devices[0].UnusedBankMask, 0xFC00);
  EXPECT_EQ(devices[0].NumHWBP, 3);
  ASSERT_EQ(db.Files->ImportDevFiles(Family18FJ, devices), 1);
  EXPECT_EQ(devices[0].Name, "PIC18F67J10");
  EXPECT_EQ(devices[0].AccessBankSplitOffset, 0x60);
  ASSERT_EQ(db.Files->ImportDevFiles(Family30F, devices), 1);
  EXPECT_EQ(devices[0].Name, "DSPIC30F2010");
  EXPECT_EQ(devices[0].id, 0x71u);  // CR line ends
  EXPECT_EQ(devices[0].XYmem, (TRegRange{0x800, 0x9FF}));
  EXPECT_EQ(devices[0].eedata, (TRegRange{0x7FFC00, 0x7FFFFF}));
  ASSERT_EQ(db.Files->ImportDevFiles(Family30FSmps, devices), 1);
  EXPECT_EQ(devices[0].Name, "DSPIC30F2020");
  // A family without a matching file and an index out of range both give 0 and no warning.
  EXPECT_EQ(db.Files->ImportDevFiles(Family24FJ, devices), 0);
  EXPECT_EQ(db.Files->ImportDevFiles(8, devices), 0);
  EXPECT_TRUE(db.Files->Warnings.empty());
}

// The import itself writes the cache and one dump per device, so the files are compared without a
// separate save. A change of the record layout shows up here as a golden mismatch.
TEST(DevImport, WritesTheCacheAndTheDumpsByteForByte) {
  TDb db(kFixtures, "", false);
  ADEVchipData devices;
  ASSERT_EQ(db.Files->ImportDevFiles(Family16F, devices), 2);
  const std::string cache = ReadFileBytes(db.Dir.Path() + "/cache/Defs/PIC-16F.DEF");
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "PIC-16F.DEF", cache));
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "PIC16F877A.TXT",
                            ReadFileBytes(db.Dir.Path() + "/cache/DefsList/PIC16F877A.TXT")));
  EXPECT_TRUE(fs::exists(db.Dir.Path() + "/cache/DefsList/PIC16F84A.TXT"));
  // No temporary file is left behind.
  for (const auto &e : fs::directory_iterator(db.Dir.Path() + "/cache/Defs"))
    EXPECT_EQ(e.path().filename(), "PIC-16F.DEF");
  // The cache reads back as the records that were written, and writes back
  // as the same bytes.
  ADEVchipData back;
  // No shipped cache exists in this database, so this can only read the file the import has just
  // written.
  ASSERT_EQ(db.Files->LoadFamilyCache(Family16F, back), 2);
  EXPECT_EQ(back, devices);
  EXPECT_EQ(TForm_DEV_Files::CacheBytes(back), cache);
}

TEST(DevImport, EmptyStringsKeepTheirZeroByte) {
  ADEVchipData devices(1);
  devices[0].SFRRegs.push_back({"", 5});
  const std::string bytes = TForm_DEV_Files::CacheBytes(devices);
  ADEVchipData back;
  std::string why;
  ASSERT_TRUE(TForm_DEV_Files::ParseCache(bytes, back, &why)) << why;
  EXPECT_EQ(back, devices);
  // Behind the 8 bytes of magic and device count come two empty strings, family and name, each
  // with a four-byte length and its closing zero: 2 * 5 = 10 bytes.
  EXPECT_EQ(bytes.substr(8, 10), std::string("\0\0\0\0\0\0\0\0\0\0", 10));
}

TEST(DevImport, MoreThan128GroupsOrRangesAreDroppedWithAWarning) {
  TTempDir dir;
  std::string text = "UNUSEDREGS";
  // The decimal digits of i are read as hex, so the ranges run from 0x0 to 0x129 with gaps; only
  // their number, 130, matters here.
  for (int i = 0; i < 130; ++i) text += " (0x" + std::to_string(i) + "-0x" + std::to_string(i) + ")";
  text += "\nMIRRORREGS (0x0-0x0)";
  // With the base before them, these 129 pairs are one more than the 128 ranges a group holds.
  for (int i = 0; i < 129; ++i) text += " (0x1-0x1)";
  text += "\n";
  // Together with the long group above, this makes 131 mirror groups for 128 places. The long
  // group comes first, so it is among those kept.
  for (int i = 0; i < 130; ++i) text += "MIRRORREGS (0x2-0x2) (0x3-0x3)\n";
  dir.Write("dev/PIC16F628A.DEV", text);
  TDb db(dir.Path() + "/dev", "", false);
  ADEVchipData devices;
  ASSERT_EQ(db.Files->ImportDevFiles(Family16F, devices), 1);
  EXPECT_EQ(devices[0].UnusedRegs.Count, 128);
  ASSERT_EQ(devices[0].MirrorRegs.size(), 128u);
  EXPECT_EQ(devices[0].MirrorRegs[0].Count, 128);
  // One warning for each kind of overflow, however many entries were dropped, and not in the order
  // of the file's lines, where the unused ranges come first.
  EXPECT_EQ(db.Files->Warnings,
            (std::vector<std::string>{"PIC16F628A: more than 128 mirror groups; the others were dropped",
                                      "PIC16F628A: a mirror group of more than 128 ranges; the others were dropped",
                                      "PIC16F628A: more than 128 unused ranges; the others were dropped"}));
  // The cache of such a record reads back.
  ADEVchipData back;
  // The limits must be applied on import, because the cache reader refuses a record that counts
  // more than 128 ranges.
  EXPECT_EQ(db.Files->LoadFamilyCache(Family16F, back), 1);
  EXPECT_EQ(back, devices);
}

// ------------------------------------------------------------ cache reading

TEST(DevCache, AnyDamageMakesTheCacheInvalid) {
  TDb db(kFixtures, "", false);
  ADEVchipData devices;
  ASSERT_EQ(db.Files->ImportDevFiles(Family16F, devices), 2);
  const std::string good = TForm_DEV_Files::CacheBytes(devices);
  ADEVchipData back;
  // Every truncation.
  for (size_t n = 0; n < good.size(); ++n)
    ASSERT_FALSE(TForm_DEV_Files::ParseCache(good.substr(0, n), back)) << n;
  ASSERT_TRUE(TForm_DEV_Files::ParseCache(good, back));
  // Overwrites bytes in a copy and keeps the length, so each case damages a single field and the
  // offsets below stay valid.
  auto patched = [&](size_t at, std::initializer_list<int> bytes) {
    std::string b = good;
    for (int v : bytes) b[at++] = char(v);
    return b;
  };
  // Offsets in the first record (PIC16F84A, no mirror groups and no SFRs).
  const size_t family = 8, name = family + 4 + 4, fields = name + 4 + 10;
  // The unused registers have a fixed size whatever their count: a base and 128 ranges of 8 bytes
  // each make 1032 bytes, then comes the four-byte count, and the SFR count follows at 1036. The
  // offsets hold only while the first record has no mirror groups, which would lie between groups
  // and unused.
  const size_t groups = fields + 20 + 32 + 4, unused = groups + 4, unusedCount = unused + 1032, sfrs = unused + 1036;
  struct Case {
    const char *Name;
    std::string Bytes;
    const char *Why;
  } cases[] = {
      {"wrong magic", patched(0, {1, 0, 0, 0}), "no cache file (wrong magic)"},
      {"no devices", patched(4, {0, 0, 0, 0}), "no devices"},
      {"negative count", patched(4, {0xFF, 0xFF, 0xFF, 0xFF}), "no devices"},
      {"more devices than the file holds", patched(4, {3, 0, 0, 0}), "the file ends inside a family name"},
      {"a name length beyond the file", patched(name, {0xFF, 0xFF, 0, 0}), "the length of a device name runs past the file"},
      {"a negative name length", patched(family, {0xFF, 0xFF, 0xFF, 0xFF}), "the length of a family name runs past the file"},
      {"mirror groups beyond the file", patched(groups, {0, 1, 0, 0}), "the count of mirror groups (256) runs past the file"},
      {"129 unused ranges", patched(unusedCount, {129, 0, 0, 0}), "the unused registers counts 129 ranges (at most 128)"},
      {"a negative range count", patched(unusedCount, {0xFF, 0xFF, 0xFF, 0xFF}), "the unused registers counts -1 ranges (at most 128)"},
      {"SFR entries beyond the file", patched(sfrs, {0xFF, 0xFF, 0xFF, 0x7F}), "the count of SFR entries (2147483647) runs past the file"},
  };
  for (const Case &c : cases) {
    std::string why;
    EXPECT_FALSE(TForm_DEV_Files::ParseCache(c.Bytes, back, &why)) << c.Name;
    EXPECT_EQ(why, c.Why) << c.Name;
    // The array was filled by the successful parse above, so this shows that a failed parse
    // empties it and leaves no old or half-read records.
    EXPECT_TRUE(back.empty());
  }
  // An SFR name longer than 15 characters, in the second record.
  const size_t nameByte = good.find("INDF") - 1;
  std::string why;
  EXPECT_FALSE(TForm_DEV_Files::ParseCache(patched(nameByte, {16}), back, &why));
  EXPECT_EQ(why, "an SFR name of 16 characters");
}

TEST(DevCache, AnInvalidCacheIsImportedAgain) {
  TDb db;
  // A right magic and a count of 2 with nothing behind them: the header passes and the reading
  // fails at the first family name. The file has to be in place before the pump, which runs the
  // load.
  db.Dir.Write("cache/Defs/PIC-16F.DEF", std::string("\0\0\0\1\2\0\0\0", 8));
  db.Clock.Pump();  // the posted load
  EXPECT_EQ(db.Files->FamilySlots[Family16F].size(), 2u);
  ASSERT_FALSE(db.Files->Warnings.empty());
  EXPECT_NE(db.Files->Warnings[0].find("is no valid cache (the file ends inside a family name)"), std::string::npos);
  // The import rewrote the cache.
  ADEVchipData back;
  EXPECT_EQ(db.Files->LoadFamilyCache(Family16F, back), 2);
}

// ------------------------------------------------------------------ loading

TEST(DevLoad, UserCachesComeBeforeTheDataRoot) {
  TTempDir shipped;
  ADEVchipData one(1), two(2);
  one[0].Family = "18F";
  one[0].Name = "PIC18FUSER";
  two[0].Family = two[1].Family = "18F";
  two[0].Name = "PIC18FA";
  two[1].Name = "PIC18FB";
  // Two devices here against one in the user's cache, so the returned count alone tells which file
  // was read.
  shipped.Write("Defs/pic-18f.def", TForm_DEV_Files::CacheBytes(two));  // any letter case
  TDb db("", shipped.Path() + "/Defs/", false);
  db.Dir.Write("cache/Defs/PIC-18F.DEF", TForm_DEV_Files::CacheBytes(one));
  ADEVchipData got;
  // The user's cache replaces the shipped one; the two are not merged.
  EXPECT_EQ(db.Files->LoadFamilyCache(Family18F, got), 1);
  EXPECT_EQ(got[0].Name, "PIC18FUSER");
  fs::remove(db.Dir.Path() + "/cache/Defs/PIC-18F.DEF");
  EXPECT_EQ(db.Files->LoadFamilyCache(Family18F, got), 2);
  EXPECT_EQ(db.Files->LoadFamilyCache(Family16F, got), 0);
  EXPECT_EQ(db.Files->LoadFamilyCache(8, got), 0);
}

TEST(DevLoad, AFamilyWithoutDevicesIsSkippedAndTheLaterOnesLoad) {
  TTempDir shipped;
  ADEVchipData fj(1);
  fj[0].Family = "18FJ";
  fj[0].Name = "PIC18F67J10";
  shipped.Write("Defs/PIC-18FJ.DEF", TForm_DEV_Files::CacheBytes(fj));
  TDb db("", shipped.Path() + "/Defs/");
  int shows = 0, closes = 0;
  // The callbacks can still be set after construction, since the load waits for the pump.
  db.Files->OnShowForm = [&] { ++shows; };
  db.Files->OnCloseForm = [&] { ++closes; };
  db.Clock.Pump();
  // Counts the families the load has gone through, including the seven without devices; one device
  // in any family is enough for success.
  EXPECT_EQ(db.Files->LoadedFamilies, 8);
  EXPECT_TRUE(db.Presenter.Shown.empty());
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(db.Files->Visible);
  EXPECT_EQ(db.Files->FindDevice("PIC18F67J10"), Family18FJ);
  ASSERT_NE(db.Files->CurrentDevice(), nullptr);
  EXPECT_EQ(db.Files->CurrentDevice()->Name, "PIC18F67J10");
  // Loading again does nothing.
  EXPECT_TRUE(db.Files->LoadAllFamilies());
  EXPECT_EQ(shows, 1);
}

TEST(DevLoad, NothingToLoadShowsTheErrorOnce) {
  TDb db("");
  db.Clock.Pump();
  // Time passes to show that the failed load does not run again and show a second box.
  db.Clock.Advance(Seconds(10));
  EXPECT_EQ(db.Files->LoadedFamilies, 0);
  ASSERT_EQ(db.Presenter.Shown.size(), 1u);
  EXPECT_EQ(db.Presenter.Shown[0].Text, "Can't load Microchip Definition files!");
  EXPECT_EQ(db.Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_FALSE(db.Files->Loading);
  EXPECT_EQ(db.Files->FindDevice("PIC16F877A"), -1);
  EXPECT_EQ(db.Files->CurrentDevice(), nullptr);
}

TEST(DevLoad, FindDeviceDropsADsPrefixAndComparesExactly) {
  TDb db;
  db.Clock.Pump();
  ASSERT_EQ(db.Files->LoadedFamilies, 8);  // 24FJ, 24HJ and 33FJ have no devices
  // The stored name loses its "DS" before the comparison, but the name asked for does not. So
  // "PIC30F2010" finds DSPIC30F2010, while the full stored name finds nothing.
  EXPECT_EQ(db.Files->FindDevice("PIC30F2010"), Family30F);
  EXPECT_EQ(db.Files->CurrentDevice()->Name, "DSPIC30F2010");
  EXPECT_EQ(db.Files->CurrentFamilyDevices.size(), 1u);
  EXPECT_EQ(db.Files->FindDevice("DSPIC30F2010"), -1);
  EXPECT_EQ(db.Files->FindDevice("pic16f877a"), -1);
  // A failed look-up also clears the selection left by the earlier successful one, so no caller
  // goes on with the old device.
  EXPECT_EQ(db.Files->CurrentDeviceIndex, -1);
  EXPECT_TRUE(db.Files->CurrentFamilyDevices.empty());
  EXPECT_EQ(db.Files->FindDevice("PIC16F877A"), Family16F);
  // The index counts within the family's sorted devices, where PIC16F84A comes first.
  EXPECT_EQ(db.Files->CurrentDeviceIndex, 1);
  EXPECT_FALSE(db.Files->SelectFamily(8));
  EXPECT_TRUE(db.Files->SelectFamily(2));  // loaded range, no devices
  EXPECT_TRUE(db.Files->CurrentFamilyDevices.empty());
}

TEST(DevLoad, ClearDeviceArrayKeepsTheLength) {
  ADEVchipData devices(2);
  devices[1].Name = "X";
  devices[1].UnusedBankMask = 3;
  devices[1].MirrorRegs.resize(2);
  // Each record goes back to its default, which is not all zero: the bank mask and the split
  // offset have values of their own, so filling with zero bytes would not do.
  TForm_DEV_Files::ClearDeviceArray(devices);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1], TDEVchipData{});
  EXPECT_EQ(devices[1].UnusedBankMask, 0xFFFF);
  EXPECT_EQ(devices[1].AccessBankSplitOffset, 128);
}

}  // namespace
