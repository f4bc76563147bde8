// Find in Files without a window: whole words over Latin-1 text, the rows of
// one file, "findfiles.ini".
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "editor/unTextSearch.h"
#include "platform/TIniFile.h"

namespace {

TEST(FindInFilesText, WholeWordPositions) {
  struct Case {
    const char *Needle, *Text;
    bool CaseSensitive;
    int Start, Expected;
  };
  const Case cases[] = {
      {"Delay", "Delay(10);", true, 1, 1},          // a hit before "(" counts
      {"Delay", "Delay_ms(10);", true, 1, 0},       // ... before "_" it does not
      {"Delay", "xDelay(1)", true, 1, 0},           // preceded by a letter
      {"Delay", "_Delay(1)", true, 1, 0},
      {"Delay", "2Delay(1)", true, 1, 0},           // a digit continues a word
      {"Delay", "Delay2; Delay", true, 1, 9},
      {"Delay", "x := delay;", true, 1, 0},
      {"Delay", "x := delay;", false, 1, 6},
      {"led", "\xE9led \xE9 led", false, 1, 8},     // é is a letter
      {"led", "\xD7led", false, 1, 2},              // × is not
      {"\xC9T\xC9", "x \xE9t\xE9.", false, 1, 3},    // case folded over Latin-1
      {"\xC9T\xC9", "x \xE9t\xE9.", true, 1, 0},
      {"a", "a a", true, 2, 3},
      {"", "text", true, 1, 1},
      {"x", "", true, 1, 0},
      {"long needle", "short", true, 1, 0},
  };
  for (const Case &c : cases)
    EXPECT_EQ(WholeWordPos(c.Needle, c.Text, c.CaseSensitive, c.Start), c.Expected) << c.Needle << " in " << c.Text;
}

TEST(FindInFilesText, OneRowPerLineAtTheFirstHit) {
  const std::string file = "var led: byte;\r\nled := led + 1;\nnothing here\rLED := 0;\r\n";
  TTextSearchOptions o;
  o.Text = "led";
  std::vector<TFindHit> hits = SearchFileText(file, o);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].Line, 1);
  EXPECT_EQ(hits[0].Column, 5);
  EXPECT_EQ(hits[1].Line, 2);
  EXPECT_EQ(hits[1].Column, 1);  // the line holds it twice: one row
  EXPECT_EQ(hits[1].Text, "led := led + 1;");
  EXPECT_EQ(hits[2].Line, 4);
  o.CaseSensitive = true;
  EXPECT_EQ(SearchFileText(file, o).size(), 2u);
  o.Text = "";
  EXPECT_TRUE(SearchFileText(file, o).empty());
  o.Text = "absent";
  EXPECT_TRUE(SearchFileText(file, o).empty());
}

TEST(FindInFilesText, WholeWordsInAFile) {
  const std::string file = "Delay_ms(5);\nDelay(5);\nxDelay(1);\n";
  TTextSearchOptions o;
  o.Text = "delay";
  o.WholeWords = true;
  const std::vector<TFindHit> hits = SearchFileText(file, o);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].Line, 2);
}

// The "Text" column starts at the hit up to column 10, else 9 characters
// before it.
TEST(FindInFilesText, HitTextKeepsNineCharactersBeforeALateHit) {
  EXPECT_EQ(HitText("abcdefghijklmnop", 1), "abcdefghijklmnop");
  EXPECT_EQ(HitText("abcdefghijklmnop", 10), "jklmnop");
  EXPECT_EQ(HitText("abcdefghijklmnop", 11), "bcdefghijklmnop");
  EXPECT_EQ(HitText("abcdefghijklmnop", 16), "ghijklmnop");
  // A UTF-8 line counts characters: "é" and "日" are one each, and the text
  // never starts inside one.
  const std::string line = "\xC3\xA9\xE6\x97\xA5" "bcdefghi" "\xF0\x9F\x98\x80" "jk";
  EXPECT_EQ(HitText(line, 13, true), "i\xF0\x9F\x98\x80" "jk");  // 9 characters before it
  EXPECT_EQ(HitText(line, 14, true), "\xE6\x97\xA5" "bcdefghi\xF0\x9F\x98\x80" "jk");
  EXPECT_EQ(HitText(line, 18, true), "bcdefghi\xF0\x9F\x98\x80" "jk");
  EXPECT_EQ(HitText(line, 14), "\xA5" "bcdefghi\xF0\x9F\x98\x80" "jk") << "a Latin-1 line counts bytes";
}

TEST(FindInFilesText, HistoriesAndChoicesRoundTripThroughFindfilesIni) {
  TTempDir dir;
  const std::string path = dir.File("findfiles.ini");
  TFindFilesSettings s;
  for (int i = 0; i < 12; ++i) PushHistory(s.Texts, "text" + std::to_string(i));
  PushHistory(s.Texts, "text5");  // present: moves to the top
  PushHistory(s.Texts, "");
  s.Masks = {"*.zeul", "*.*"};
  s.Folders = {"/work/a/", "/work/b c/"};
  s.CaseSensitive = true;
  s.WholeWords = true;
  s.Where = 2;
  s.SubFolders = true;
  {
    TIniFile ini(path);
    s.Save(ini);
    ASSERT_TRUE(ini.UpdateFile());
  }
  ASSERT_EQ(s.Texts.size(), 10u);
  EXPECT_EQ(s.Texts.front(), "text5");
  EXPECT_EQ(s.Texts[1], "text11");
  EXPECT_EQ(s.Texts.back(), "text2");
  TFindFilesSettings r;
  r.Load(TIniFile(path));
  EXPECT_EQ(r.Texts, s.Texts);
  EXPECT_EQ(r.Masks, s.Masks);
  EXPECT_EQ(r.Folders, s.Folders);
  EXPECT_TRUE(r.CaseSensitive);
  EXPECT_TRUE(r.WholeWords);
  EXPECT_EQ(r.Where, 2);
  EXPECT_TRUE(r.SubFolders);
  const std::string text = ReadFileBytes(path);
  for (const char *line : {"FF0=text5\r\n", "FM1=*.*\r\n", "FO1=/work/b c/\r\n", "FS1=1\r\n", "FS2=1\r\n",
                           "FS6=2\r\n", "FS7=1\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(FindInFilesText, ReadingTakesTenItemsSkipsEmptyOnesAndChecksWhere) {
  std::string ini = "[INI_SECTION_FIND]\r\nFF0=a\r\nFF1=\r\nFF2=b\r\nFF10=late\r\n"
                    "[INI_SECTION_FIND_SETTINGS]\r\nFS1=0\r\nFS3=1\r\nFS6=7\r\n";
  TFindFilesSettings s;
  s.Load(TIniFile::FromText(ini));
  EXPECT_EQ(s.Texts, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(s.CaseSensitive);
  EXPECT_EQ(s.Where, 0);
  EXPECT_FALSE(s.SubFolders);  // missing values read as "0"
}

}  // namespace
