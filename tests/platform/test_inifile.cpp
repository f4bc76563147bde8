#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "platform/SafeFile.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

#include <filesystem>

TEST(IniFile, ReadsEveryLineEndAndLooksUpIgnoringCase) {
  TIniFile ini = TIniFile::FromText("[Project]\r\nDevice=P16F877A\nClock=8.000000\rName = a = b \n; note\n[Files]\nA=x.zeul\n");
  EXPECT_EQ(ini.ReadString("project", "DEVICE", ""), "P16F877A");
  EXPECT_DOUBLE_EQ(ini.ReadFloat("Project", "Clock", 0), 8.0);
  EXPECT_EQ(ini.ReadString("Project", "name", ""), " a = b ") << "values are taken verbatim";
  EXPECT_EQ(ini.ReadString("Project", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadInteger("Project", "Device", 7), 7);
  EXPECT_TRUE(ini.SectionExists("FILES"));
  TStringList keys;
  ini.ReadSection("Project", keys);
  EXPECT_EQ(keys.Text(), "Device\r\nClock\r\nName\r\n");
}

// Writes keep the file's order, its line ends (those of its first line)
// and the UTF-8 byte order mark it began with; a new file gets CR LF and no
// mark.
TEST(IniFile, WritesKeepFileOrderLineEndsAndByteOrderMark) {
  TTempDir dir;
  // A file of LF lines stays LF, one of CR LF lines CR LF.
  std::string path;
  for (const std::string eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol == "\n" ? "LF" : "CR LF");
    const auto lines = [&](std::initializer_list<const char *> list) {
      std::string text;
      for (const char *line : list) text += line + eol;
      return text;
    };
    path = dir.Write("p.zuv", lines({"[B]", "z=1", "[A]", "y=2"}));
    {
      TIniFile ini(path);
      ini.WriteString("a", "Y", "3");
      ini.WriteInteger("B", "x", -4);
      ini.WriteBool("C", "on", true);
      ini.WriteFloat("C", "clock", 20.5);
      ASSERT_TRUE(ini.UpdateFile());
    }
    EXPECT_EQ(ReadFileBytes(path), lines({"[B]", "z=1", "x=-4", "", "[A]", "y=3", "", "[C]", "on=1", "clock=20.5"}));
  }
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    const char *Name;
    std::string Before, After;
  } cases[] = {
      {"mark and CR LF", bom + "[DeviceName]\r\nValue=P16F877A\r\n", bom + "[DeviceName]\r\nValue=P18F452\r\n"},
      {"mark and LF", bom + "[DeviceName]\nValue=P16F877A\n", bom + "[DeviceName]\nValue=P18F452\n"},
      {"CR", "[DeviceName]\rValue=P16F877A\r", "[DeviceName]\rValue=P18F452\r"},
      {"new file", "", "[DeviceName]\r\nValue=P18F452\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File(std::string(c.Name) + ".zuv");
    if (!c.Before.empty()) std::ofstream(file, std::ios::binary) << c.Before;
    TIniFile ini(file);
    ini.WriteString("DeviceName", "Value", "P18F452");
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadFileBytes(file), c.After);
    EXPECT_EQ(TIniFile(file).ReadString("DeviceName", "Value", ""), "P18F452");
  }
  TIniFile again(path);
  again.EraseSection("b");
  again.DeleteKey("C", "ON");
  EXPECT_EQ(again.Text(), "[A]\r\ny=3\r\n\r\n[C]\r\nclock=20.5\r\n");
}

TEST(IniFile, AFolderInPlaceOfTheFileIsUnreadableNotAnException) {
  TTempDir dir;
  std::filesystem::create_directories(dir.File("settings.ini"));
  std::string bytes = "kept";
  EXPECT_FALSE(ReadWholeFile(dir.File("settings.ini"), bytes));
  TIniFile ini(dir.File("settings.ini"));
  EXPECT_FALSE(ini.Loaded());
  EXPECT_EQ(ini.ReadInteger("frmMain", "Programmer", 3), 3);
}

// Look-ups go through an index of sections and keys: duplicates and edits
// must find what a search in file order would find.
TEST(IniFile, LookUpsFollowDuplicatesAndEdits) {
  TIniFile ini = TIniFile::FromText("[S]\nk=1\n;k=c\nK=2\nother=3\n[s]\nk=4\nlate=5\n[T]\nx=6\n");
  EXPECT_EQ(ini.ReadString("s", "K", ""), "1") << "the first of duplicate keys";
  EXPECT_EQ(ini.ReadString("S", "late", ""), "5") << "a repeated section header continues the section";
  ini.DeleteKey("S", "k");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "2") << "the next duplicate comes forward";
  ini.DeleteKey("S", "k");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "4");
  EXPECT_EQ(ini.ReadString("S", "other", ""), "3") << "keys behind a deleted one still found";
  ini.WriteString("S", "K", "7");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "7");
  ini.EraseSection("s");
  EXPECT_FALSE(ini.SectionExists("S"));
  EXPECT_EQ(ini.ReadString("T", "x", ""), "6") << "sections behind an erased one still found";
  ini.WriteString("s", "new", "8");
  EXPECT_EQ(ini.ReadString("S", "NEW", ""), "8");
  EXPECT_EQ(ini.Text(), "[T]\r\nx=6\r\n\r\n[s]\r\nnew=8\r\n");
}

TEST(IniFile, ManyKeysOfOneSectionAllReadBack) {
  std::string text = "[SearchPath]\nCount=20000\n";
  for (int i = 0; i < 20000; ++i) text += "Value" + std::to_string(i) + "=/f" + std::to_string(i) + "/\n";
  TIniFile ini = TIniFile::FromText(text);
  for (int i = 0; i < 20000; i += 997)
    EXPECT_EQ(ini.ReadString("searchpath", "VALUE" + std::to_string(i), ""), "/f" + std::to_string(i) + "/");
  EXPECT_EQ(ini.ReadInteger("SearchPath", "Count", 0), 20000);
}

// A UTF-8 byte order mark before the first section, as some editors write
// one, is no part of the section's name; anywhere else it is text.
TEST(IniFile, AByteOrderMarkBeforeTheFirstSectionIsNoPartOfIt) {
  const TIniFile ini = TIniFile::FromText("\xEF\xBB\xBF[DeviceName]\r\nValue=P16F877A\r\n[B]\r\nk=\xEF\xBB\xBFv\r\n");
  EXPECT_EQ(ini.ReadString("DeviceName", "Value", "none"), "P16F877A");
  EXPECT_EQ(ini.ReadString("B", "k", ""), "\xEF\xBB\xBFv");
  EXPECT_EQ(ini.Text().substr(0, 12), "[DeviceName]");
}

// Byte order marks before anything else of the text, after blank lines or
// one after another, are no part of it either: the text written reads back
// as itself, so a file with them changes once, not at every save (inputs
// found by fuzzing).
TEST(IniFile, WrittenTextReadsBackAsItselfWhateverMarksStandFirst) {
  const std::string bom = "\xEF\xBB\xBF";
  const struct {
    std::string Text, Written;
  } cases[] = {
      {"\n" + bom + "[D,", "[D,\r\n"},
      {bom + bom + "[D,", "[D,\r\n"},
      {"\r\n" + bom + bom + "\n" + bom + "[S]\nk=v\n", "[S]\r\nk=v\r\n"},
      {bom + " \n" + bom + "; note\n[S]\n", "; note\r\n\r\n[S]\r\n"},
      {" " + bom + "[D,", " " + bom + "[D,\r\n"},
      {"[S]\n" + bom + "k=v\n", "[S]\r\n" + bom + "k=v\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Text));
    const std::string once = TIniFile::FromText(c.Text).Text();
    EXPECT_EQ(once, c.Written);
    EXPECT_EQ(TIniFile::FromText(once).Text(), once);
  }
}

// A name of any length shows in a message with at most the limit's bytes:
// its beginning and its end, no UTF-8 character split; lines cut each.
TEST(ReadableText, LongNamesAreCutInTheMiddleAndShortOnesKept) {
  const struct {
    std::string text;
    size_t limit;
    std::string shown;
  } cases[] = {
      {"P16F877A", 160, "P16F877A"},
      {std::string(160, 'a'), 160, std::string(160, 'a')},
      {std::string(2000000, 'P'), 13, "PPPPP...PPPPP"},
      {"/home/user/" + std::string(500, 'x') + "/first.zuv", 24, "/home/user...x/first.zuv"},
      // "\xC3\xA9" is one character: cuts move off its middle.
      {"ab\xC3\xA9" + std::string(20, 'z') + "\xC3\xA9yz", 9, "ab...yz"},
      {"ab\xC3\xA9" + std::string(20, 'z') + "\xC3\xA9yz", 10, "ab...\xC3\xA9yz"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shown);
    const std::string shown = ReadableName(c.text, c.limit);
    EXPECT_EQ(shown, c.shown);
    EXPECT_LE(shown.size(), c.limit);
  }
  EXPECT_EQ(ReadableMessage("Error opening \"" + std::string(1000, 'p') + "\".\r\n\r\nshort\n", 20),
            "Error opening \"ppppppp...ppppppp\".\r\n\r\nshort\n");
}

// A message shows every path up to the longest a path may be, and the
// reason after it, whole: the box for a lock another program holds names
// the settings file, its lock file and why (before, the line was cut to
// 160 bytes in its middle: "...kolva/reg...registry.ini.lock", the reason
// gone). Only a word longer than a path may be is cut, and a line of many
// words only far beyond any message's.
TEST(ReadableText, AMessageShowsItsPathsAndItsReasonWhole) {
  const std::string home = "/tmp/kolva_test_Ab3dEf/" + std::string(150, 'u') + "/home/.config/kolva/";
  const std::string lock = "another program holds its lock file \"" + home +
                           "registry.ini.lock\" and did not let it go within 5 seconds";
  const std::string text = SettingsNotSavedText(home + "registry.ini", lock);
  EXPECT_EQ(ReadableMessage(text), text);
  const std::string deep = "/" + std::string(4000, 'd') + "/first.zuv";
  EXPECT_EQ(ReadableMessage("Error writing to \"" + deep + "\".\r\nPermission denied"),
            "Error writing to \"" + deep + "\".\r\nPermission denied");
  // A name from a file's bytes, far longer than any path: cut, the rest kept.
  const std::string shown = ReadableMessage("Unit \"" + std::string(100000, 'n') + "\" is not found.");
  EXPECT_LE(shown.size(), ReadableWordLimit + 20);
  EXPECT_EQ(shown.substr(shown.size() - 15), "\" is not found.");
  // A line of many words far beyond any message: cut to the line limit.
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "word ";
  EXPECT_LE(ReadableMessage(many).size(), ReadableLineLimit);
}
