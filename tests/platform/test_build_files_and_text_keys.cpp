// Build outputs written without a disk flush keep the rename protocol; the
// text helpers behind the name indexes agree with SameText and Trim; folder
// listings kept during a build give the answers of fresh look-ups.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <unordered_map>

#include "TestSupport.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

int RegularFiles(const std::string &Folder) {
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(Folder)) files += e.is_regular_file();
  return files;
}

}  // namespace

TEST(BuildFiles, ReplaceTheTargetOnlyWhenComplete) {
  TTempDir dir;
  const std::string target = dir.Write("main.hex", "old");
  for (TFileSync sync : {TFileSync::Durable, TFileSync::Replace}) {
    {
      TSafeFileWriter w(target, sync);
      ASSERT_TRUE(w.Write("half"));
      // destroyed without Commit, as after a failure
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(RegularFiles(dir.Path()), 1) << "no temporary file may stay behind";
  }
  // A build output is renamed over the old one, with its permission bits.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                           std::filesystem::perms::group_read);
  EXPECT_TRUE(WriteBuildFile(target, "new"));
  EXPECT_EQ(ReadFileBytes(target), "new");
  EXPECT_EQ(std::filesystem::status(target).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read);
  std::string why;
  EXPECT_FALSE(WriteBuildFile(dir.Path() + "/missing/main.hex", "x", &why));
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(RegularFiles(dir.Path()), 1);
}

// Another program (another build) that reads a build output while it is
// replaced always finds a whole file there, the old or the new: the new
// one takes its name in one rename.
TEST(BuildFiles, AReplacedOutputIsNeverMissing) {
  TTempDir dir;
  const std::string target = dir.Write("main.hex", std::string(4096, 'a'));
  std::atomic<bool> done{false};
  std::atomic<int> missing{0}, partial{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      std::string bytes;
      if (!ReadWholeFile(target, bytes)) ++missing;
      else if (bytes.size() != 4096) ++partial;
      ++reads;
    }
  });
  for (int i = 0; i < 400; ++i) ASSERT_TRUE(WriteBuildFile(target, std::string(4096, char('a' + i % 26))));
  while (reads < 100) std::this_thread::yield();
  done = true;
  reader.join();
  EXPECT_EQ(missing, 0) << "of " << reads << " reads";
  EXPECT_EQ(partial, 0);
}

TEST(TextKeys, HashAndEqualityIgnoreLetterCaseOnly) {
  struct TCase {
    const char *A, *B;
    bool Same;
  };
  const TCase cases[] = {
      {"PORTB", "portb", true}, {"_Work12", "_work12", true}, {"", "", true},
      {"a", "b", false},        {"ab", "abc", false},         {"\xC4x", "\xE4x", false},  // ASCII only
      // Names longer than eight bytes, which are compared and hashed eight
      // bytes at a time: bytes that differ only in bit 5 are the same
      // character only when both are letters.
      {"FLOC__Work12+3", "floc__WORK12+3", true}, {"FLOC__Work12+3", "FLOC__Work12+4", false},
      {"ABCDEFGH@", "abcdefgh`", false}, {"@bcdefghijk", "`BCDEFGHIJK", false}, {"12345678[x", "12345678{X", false},
      {"table__ctab_words_long", "TABLE__CTAB_WORDS_LONG", true},
  };
  TTextHashIgnoreCase hash;
  TTextEqualIgnoreCase equal;
  for (const TCase &c : cases) {
    EXPECT_EQ(equal(c.A, c.B), c.Same) << c.A << " / " << c.B;
    EXPECT_EQ(equal(c.A, c.B), SameText(c.A, c.B)) << c.A << " / " << c.B;
    if (c.Same) {
      EXPECT_EQ(hash(c.A), hash(c.B)) << c.A << " / " << c.B;
    }
  }
  // The order of CompareText is that of the lower-case bytes.
  auto lower = [](std::string t) {
    for (char &ch : t) ch = (ch >= 'A' && ch <= 'Z') ? char(ch + 32) : ch;
    return t;
  };
  for (const TCase &a : cases)
    for (const TCase &b : cases) {
      const int want = lower(a.A).compare(lower(b.B));
      EXPECT_EQ(CompareText(a.A, b.B), want < 0 ? -1 : want > 0 ? 1 : 0) << a.A << " / " << b.B;
    }
  std::unordered_map<std::string, int, TTextHashIgnoreCase, TTextEqualIgnoreCase> map;
  map.emplace("Main", 1);
  EXPECT_EQ(map.count(std::string_view("MAIN")), 1u);
  EXPECT_EQ(map.count(std::string_view("main_")), 0u);
}

TEST(TextKeys, TrimViewIsTrimWithoutACopy) {
  for (const char *text : {"", " ", "\t\r\n", "  gw0 ", "a", " a b ", "x\x01", "\x7Fy "}) {
    EXPECT_EQ(std::string(TrimView(text)), Trim(text)) << '"' << text << '"';
  }
}

// Inside a scope the folder listings are kept: the answers must stay those
// of a fresh look-up while files come (through SafeFile) and go.
TEST(FolderListings, LookUpsInAScopeFollowWritesAndRemovals) {
  TTempDir dir;
  std::filesystem::create_directories(dir.File("Defs"));
  dir.Write("Defs/P16F877A.qdx", "x");
  dir.Write("Defs/p16f877a.QDX", "y");  // two spellings: the first in name order wins
  const std::vector<std::string> queries = {"/defs/P16F877A.QDX", "/DEFS/usart.qob", "/Defs/Usart.QOB",
                                            "/defs/new.zeul", "/nothing/x"};
  auto answers = [&] {
    std::vector<std::string> a;
    for (const std::string &q : queries) a.push_back(ResolveCaseInsensitive(dir.Path() + q));
    return a;
  };
  const std::vector<std::string> before = answers();
  EXPECT_EQ(before[0], dir.Path() + "/Defs/P16F877A.qdx");
  EXPECT_EQ(before[1], "");
  {
    TFolderListingScope scope;
    EXPECT_EQ(answers(), before);
    {
      TFolderListingScope nested;
      // A unit object written during the build is found at once.
      ASSERT_TRUE(WriteBuildFile(dir.File("Defs/USART.qob"), "q"));
      EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/defs/usart.qob"), dir.Path() + "/Defs/USART.qob");
      // Also when it is written through another name of the folder.
      std::filesystem::create_directory_symlink(dir.File("Defs"), dir.File("alias"));
      ASSERT_TRUE(WriteBuildFile(dir.File("alias/I2C.qob"), "q"));
      EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/defs/i2c.qob"), dir.Path() + "/Defs/I2C.qob");
    }
    // Still inside the outer scope: a removed file is not answered.
    std::filesystem::remove(dir.File("Defs/USART.qob"));
    EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/defs/usart.qob"), "");
    std::filesystem::remove(dir.File("Defs/P16F877A.qdx"));
    EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/defs/P16F877A.QDX"), dir.Path() + "/Defs/p16f877a.QDX");
  }
  // After the scope every look-up reads the folders again.
  dir.Write("Defs/new.zeul", "n");
  EXPECT_EQ(ResolveCaseInsensitive(dir.Path() + "/defs/NEW.zeul"), dir.Path() + "/Defs/new.zeul");
}
