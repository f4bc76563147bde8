#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <optional>

#include "TestSupport.h"
#include "platform/FileDate.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "platform/TStringList.h"

TEST(StringList, SortedCaseInsensitiveWithDuplicatePolicies) {
  TStringList l;
  l.SetSorted(true);
  EXPECT_EQ(l.Add("beta"), 0);
  EXPECT_EQ(l.Add("Alpha"), 0);
  EXPECT_EQ(l.Add("ALPHA"), 0);  // dupIgnore returns the existing index
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.IndexOf("BETA"), 1);
  l.Duplicates = TDuplicates::dupAccept;
  l.Add("alpha");
  EXPECT_EQ(l.Count(), 3);
  l.Duplicates = TDuplicates::dupError;
  EXPECT_THROW(l.Add("Beta"), EStringListError);
  EXPECT_THROW(l.Insert(0, "x"), EStringListError);
}

TEST(StringList, TextNamesValuesAndBounds) {
  TStringList l;
  l.SetText("a=1\r\nb=2\nc\rd=");
  ASSERT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Values("B"), "2");
  EXPECT_EQ(l.Values("d"), "");
  EXPECT_EQ(l.Names(2), "");
  l.SetValue("c", "3");
  EXPECT_EQ(l.Text(), "a=1\r\nb=2\r\nc\r\nd=\r\nc=3\r\n");
  EXPECT_THROW(l[10], EStringListError);
  EXPECT_THROW(l.Delete(-1), EStringListError);
}

TEST(StringList, OwnedObjectsAreFreedOnDeleteAndClear) {
  static int alive = 0;
  struct Counted : TObject {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
  };
  {
    TStringList l(true);
    l.AddObject("a", new Counted);
    l.AddObject("b", new Counted);
    l.Delete(0);
    EXPECT_EQ(alive, 1);
  }
  EXPECT_EQ(alive, 0);
}

TEST(NumberText, IntegerTextsInEveryForm) {
  struct Case {
    const char *text;
    std::optional<int32_t> value;
  } cases[] = {
      {"0", 0}, {"-17", -17}, {"+5", 5}, {"$1F", 31}, {"0x1f", 31}, {"-$10", -16}, {"$FFFFFFFF", -1},
      {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"2147483648", std::nullopt}, {"", std::nullopt},
      {"12a", std::nullopt}, {"$", std::nullopt}, {" 1", std::nullopt}, {"0x", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(TryTextToInt(c.text), c.value) << c.text;
  EXPECT_EQ(TextToIntDef("zz", 7), 7);
  EXPECT_THROW(TextToInt("zz"), std::invalid_argument);
  EXPECT_EQ(IntToHex(0xBEEF, 6), "00BEEF");
}

TEST(NumberText, RealTextsIgnoreTheLocale) {
  // A GUI may switch the C locale to one with a decimal comma.
  const char *old = std::setlocale(LC_ALL, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(FloatToText(1.5L), "1.5");
  EXPECT_EQ(FloatToText(1e20L), "1E20");
  EXPECT_EQ(FloatToText(-2.5e-7L), "-2.5E-7");
  EXPECT_EQ(FloatToText(0.1L), "0.1");
  EXPECT_EQ(FloatToText(1.0L / 3.0L), "0.333333333333333");
  EXPECT_DOUBLE_EQ(double(TextToFloat("1.25")), 1.25);
  EXPECT_DOUBLE_EQ(double(TextToFloat("3E2")), 300.0);
  EXPECT_DOUBLE_EQ(double(TextToFloat("-1.5e-3")), -0.0015);
  EXPECT_FALSE(TryTextToFloat("1,5"));
  EXPECT_FALSE(TryTextToFloat(""));
  EXPECT_TRUE(std::isinf(double(*TryTextToFloat("1e99999"))));
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(PathUtils, ExtensionOfTheFileNameOnly) {
  struct Case {
    const char *path, *ext, *changed;
  } cases[] = {
      {"/p/X.ZEUL", ".ZEUL", "/p/X.qob"},
      {"/p/a.zeul.d/unit.zeul", ".zeul", "/p/a.zeul.d/unit.qob"},
      {"/p/a.zeul.d/unit", "", "/p/a.zeul.d/unit.qob"},
      {"C:\\P\\Lcd.Const.zeul", ".zeul", "C:\\P\\Lcd.Const.qob"},
      {"/p/a.b\\c", ".b\\c", "/p/a.qob"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ".qob"), c.changed) << c.path;
  }
  EXPECT_TRUE(HasFileExt("/p/X.ZEUL", ".zeul"));
}

// On Linux only "/" separates folders: "\" is a character of a file's or a
// folder's name (a folder "a\b" is one folder).
TEST(PathUtils, BackslashIsPartOfAName) {
  struct Case {
    const char *path, *name, *folder;
  } cases[] = {
      {"C:\\P\\Lcd.zeul", "C:\\P\\Lcd.zeul", ""},
      {"/w/a\\b/main.zeul", "main.zeul", "/w/a\\b/"},
      {"/w/a\\b\\", "a\\b\\", "/w/"},
      {"rel\\x/y.zeul", "y.zeul", "rel\\x/"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFilePath(c.path), c.folder) << c.path;
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/w/a\\"), "/w/a\\/");
  EXPECT_EQ(ChangeFileExt("/w/a\\b/main.zeul", ".hex"), "/w/a\\b/main.hex");
}

// A long path loses folders from its middle and keeps its start and its
// whole file name.
TEST(PathUtils, MiddleShortenedPathKeepsTheFileName) {
  const struct {
    const char *Path;
    size_t Max;
    const char *Shown;
  } cases[] = {
      {"/short/PROG.HEX", 40, "/short/PROG.HEX"},
      {"/home/ann/projects/blinker/firmware/build/PROG.HEX", 40, "/home/ann/.../firmware/build/PROG.HEX"},
      {"/home/ann/projects/blinker/firmware/build/PROG.HEX", 24, "/home/.../build/PROG.HEX"},
      {"/home/ann/projects/blinker/firmware/build/PROG.HEX", 14, "/.../PROG.HEX"},
      {"/a/b/a-file-name-longer-than-the-limit.hex", 10, ".../a-file-name-longer-than-the-limit.hex"},
      {"relative/folder/and/more/folders/x.hex", 26, "relative/.../folders/x.hex"},
      {"no-folder-at-all-but-long.hex", 8, "no-folder-at-all-but-long.hex"},
  };
  for (const auto &c : cases) {
    const std::string shown = MiddleShortenedPath(c.Path, c.Max);
    EXPECT_EQ(shown, c.Shown) << c.Path;
    EXPECT_TRUE(shown.size() <= c.Max || shown.rfind(".../", 0) == 0 || shown == c.Path) << shown;
  }
}

TEST(PathUtils, ResolvesEveryComponentIgnoringCase) {
  TTempDir dir;
  dir.Write("Defs/P16F877A.qdx", "x");
  EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/defs/p16f877a.QDX"), dir.Path() + "/Defs/P16F877A.qdx");
  EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "\\DEFS\\p16f877a.qdx"), "") << "\\ is no separator";
  dir.Write("A\\b/Main.zeul", "y");
  EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/a\\B/main.ZEUL"), dir.Path() + "/A\\b/Main.zeul");
  EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/A\\b/Main.zeul"), dir.Path() + "/A\\b/Main.zeul");
  EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/A/b/Main.zeul"), "");
  EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/defs/none.qdx"), "");
  EXPECT_TRUE(FileExistsCI(dir.Path() + "/DEFS/P16F877A.QDX"));
}

// A look-up whose folder is there as written matches the file name alone;
// the answer is the one of the walk over every part: the folder's parts as
// the walk writes them (no empty or "." part), a second spelling of the
// name losing to the first in name order, a folder or a file on the way.
TEST(PathUtils, AMissInAFolderAsWrittenGivesTheWalksAnswer) {
  TTempDir dir;
  dir.Write("Uses/p18/Delays.zeul", "d");
  dir.Write("Uses/p18/LCD.qob", "l");
  dir.Write("Uses/p18/lcd.QOB", "m");
  dir.Write("Uses/Plain", "a file, no folder");
  std::filesystem::create_directories(dir.File("Uses/p18/Sub"));
  const std::string d = dir.Path();
  const struct {
    std::string Query, Answer;
  } cases[] = {
      {d + "/Uses/p18/delays.ZEUL", d + "/Uses/p18/Delays.zeul"},
      {d + "/uses/P18/delays.ZEUL", d + "/Uses/p18/Delays.zeul"},
      {d + "/Uses/p18/lcd.qob", d + "/Uses/p18/LCD.qob"},
      {d + "/Uses/p18/usart.qob", ""},
      {d + "/Uses/p18/sub", d + "/Uses/p18/Sub"},
      {d + "/Uses//p18/DELAYS.zeul", d + "/Uses/p18/Delays.zeul"},
      {d + "/Uses/./p18/DELAYS.zeul", d + "/Uses/p18/Delays.zeul"},
      {d + "/Uses/p18/Sub/../delays.zeul", d + "/Uses/p18/Sub/../Delays.zeul"},
      {d + "/Uses/plain/x", ""},
      {d + "/Uses/Plain/x", ""},
      {d + "/Uses/p18/", d + "/Uses/p18/"},
      {d + "/Uses/none/delays.zeul", ""},
  };
  for (int scoped = 0; scoped < 2; ++scoped) {
    std::optional<TFolderListingScope> scope;
    if (scoped) scope.emplace();
    for (const auto &c : cases) EXPECT_EQ(ResolveCaseInsensitive(c.Query), c.Answer) << c.Query << (scoped ? " (scoped)" : "");
  }
}

TEST(SafeFile, FailedWriteLeavesTheTargetUntouched) {
  TTempDir dir;
  std::string target = dir.Write("out.bin", "old");
  {
    TSafeFileWriter w(target);
    ASSERT_TRUE(w.Write("new content"));
    // no Commit: destroyed as after a failure
  }
  EXPECT_EQ(ReadFileBytes(target), "old");
  EXPECT_TRUE(WriteFileSafely(target, "new"));
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_FALSE(WriteFileSafely(dir.Path() + "/missing/x.bin", "x"));
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no temporary file may stay behind";
}

// The temporary file of a safe write lies in the target's folder under a
// short name of its own, whatever the target's name: a target whose name is
// as long as the file system allows (255 bytes) is written, and so are
// targets in a folder whose name holds a "\".
TEST(SafeFile, TemporaryNamesStayShortAndUnique) {
  TTempDir dir;
  std::filesystem::create_directories(dir.Path() + "/a\\b");
  for (const std::string &name : {std::string(255, 'n'), std::string(220, 'm') + ".zeul", std::string("x.hex")}) {
    SCOPED_TRACE(name.size());
    const std::string target = dir.Path() + "/a\\b/" + name;
    ASSERT_TRUE(WriteFileSafely(target, "first"));
    EXPECT_EQ(ReadFileBytes(target), "first");
    ASSERT_TRUE(WriteBuildFile(target, "second"));
    EXPECT_EQ(ReadFileBytes(target), "second");
  }
  // Two writers of one target at once each have their own temporary file.
  const std::string target = dir.Path() + "/a\\b/" + std::string(250, 'k');
  TSafeFileWriter first(target), second(target);
  ASSERT_TRUE(first.IsOpen() && second.IsOpen());
  ASSERT_TRUE(first.Write("one") && second.Write("two"));
  ASSERT_TRUE(first.Commit());
  EXPECT_EQ(ReadFileBytes(target), "one");
  ASSERT_TRUE(second.Commit());
  EXPECT_EQ(ReadFileBytes(target), "two");
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(dir.Path() + "/a\\b")) {
    ++files;
    EXPECT_LE(e.path().filename().string().size(), 255u);
  }
  EXPECT_EQ(files, 4) << "no temporary file may stay behind";
}

// Reading a file whole or piece by piece gives its bytes as they are, for
// a file of many pieces that ends within one, an empty file and a file that
// ends in a NUL; a folder or a missing file cannot be read. A reader that
// has what it wants stops the reading.
TEST(SafeFile, FilesAreReadWholeOrPieceByPiece) {
  TTempDir dir;
  std::string large;
  for (int i = 0; large.size() < 100000; ++i) large += std::to_string(i) + (i % 7 ? ' ' : '\n');
  for (const std::string &bytes : {large, std::string(), std::string("ab\0", 3)}) {
    SCOPED_TRACE(bytes.size());
    const std::string path = dir.Write("f.bin", bytes);
    std::string whole = "left over", pieces;
    EXPECT_TRUE(ReadWholeFile(path, whole));
    EXPECT_EQ(whole, bytes);
    EXPECT_TRUE(ReadFilePieces(path, [&](std::string_view piece) {
      EXPECT_FALSE(piece.empty());
      pieces += piece;
      return true;
    }));
    EXPECT_EQ(pieces, bytes);
  }
  int calls = 0;
  size_t first = 0;
  EXPECT_TRUE(ReadFilePieces(dir.Write("f.bin", large), [&](std::string_view piece) {
    first = piece.size();
    return ++calls > 1;
  }));
  EXPECT_EQ(calls, 1);
  EXPECT_LT(first, large.size()) << "a large file comes in more than one piece";
  std::string bytes;
  for (const std::string &path : {dir.Path(), dir.File("missing")}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadWholeFile(path, bytes));
    EXPECT_FALSE(ReadFilePieces(path, [](std::string_view) { return true; }));
  }
}

TEST(FileDate, PackedDateRoundTripsAtTwoSeconds) {
  TTempDir dir;
  std::string f = dir.Write("a.zeul", "x");
  std::tm tm{};
  tm.tm_year = 2024 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 15;
  tm.tm_hour = 13;
  tm.tm_min = 45;
  tm.tm_sec = 31;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  ASSERT_TRUE(SetFileModificationTime(f, t));
  int32_t packed = FileAge(f);
  EXPECT_EQ(uint32_t(packed) >> 25, 44u);
  EXPECT_EQ((uint32_t(packed) >> 21) & 15, 3u);
  EXPECT_EQ(uint32_t(packed) & 31, 15u);
  EXPECT_EQ(FileDateToDateTime(packed), t - 1);
  EXPECT_EQ(FileAge(dir.File("none")), -1);
}
