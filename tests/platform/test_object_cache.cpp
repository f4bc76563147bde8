// The checksum of record files and the per-user object cache that takes the
// unit objects of folders the user cannot write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/Crc32.h"
#include "platform/ObjectCache.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable for the scope of a test.
class TScopedEnv {
public:
  TScopedEnv(const char *Name, const char *Value) : FName(Name) {
    if (const char *old = std::getenv(Name)) FOld = old;
    if (Value)
      ::setenv(Name, Value, 1);
    else
      ::unsetenv(Name);
  }
  ~TScopedEnv() {
    if (FOld)
      ::setenv(FName.c_str(), FOld->c_str(), 1);
    else
      ::unsetenv(FName.c_str());
  }
  TScopedEnv(const TScopedEnv &) = delete;
  TScopedEnv &operator=(const TScopedEnv &) = delete;

private:
  std::string FName;
  std::optional<std::string> FOld;
};

// Makes a folder unwritable for this process: by its mode, or for root,
// whom modes do not stop, with the immutable attribute; undone at the end
// of the scope. Done() is false where neither works.
class TUnwritableFolder {
public:
  explicit TUnwritableFolder(std::string Folder) : FFolder(std::move(Folder)) {
    ::chmod(FFolder.c_str(), 0555);
    if (::access(FFolder.c_str(), W_OK) != 0) {
      FDone = true;
      return;
    }
    FImmutable = RunProgram({"chattr", "+i", FFolder}) == 0;
    FDone = FImmutable && ::access(FFolder.c_str(), W_OK) != 0;
  }
  ~TUnwritableFolder() {
    if (FImmutable) RunProgram({"chattr", "-i", FFolder});
    ::chmod(FFolder.c_str(), 0755);
  }
  TUnwritableFolder(const TUnwritableFolder &) = delete;
  TUnwritableFolder &operator=(const TUnwritableFolder &) = delete;
  bool Done() const { return FDone; }

private:
  std::string FFolder;
  bool FImmutable = false, FDone = false;
};

}  // namespace

TEST(Crc32, KnownValuesAndContinuation) {
  EXPECT_EQ(Crc32(""), 0u);
  EXPECT_EQ(Crc32("a"), 0xE8B7BE43u);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
  // Eight bytes at a time and one at a time agree at every split and length.
  std::string bytes;
  for (int i = 0; i < 300; ++i) bytes += char((i * 37 + 11) & 0xFF);
  for (size_t split = 0; split <= bytes.size(); split += 7)
    EXPECT_EQ(Crc32(std::string_view(bytes).substr(split), Crc32(std::string_view(bytes).substr(0, split))),
              Crc32(bytes))
        << split;
  EXPECT_EQ(Crc32(bytes), 0x32EC5E76u) << "zlib's crc32 of the same bytes";
}

// Long runs are folded 64 bytes at a time where the processor multiplies
// without carries: every length and start agrees with the checksum taken
// bit by bit.
TEST(Crc32, LongRunsAgreeWithTheBitwiseChecksum) {
  auto bitwise = [](std::string_view b) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char x : b) {
      c ^= x;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
  };
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += char((i * 131 + 7) & 0xFF);
  EXPECT_EQ(Crc32(bytes), 0xEDAD9CE2u) << "zlib's crc32 of the same bytes";
  EXPECT_EQ(Crc32(bytes), bitwise(bytes));
  for (size_t start = 0; start < 17; ++start)
    for (size_t length = 0; length < 700; length += 1 + length / 50) {
      const std::string_view part = std::string_view(bytes).substr(start, length);
      ASSERT_EQ(Crc32(part), bitwise(part)) << start << " " << length;
    }
}

TEST(ObjectCache, RootFollowsXdgCacheHome) {
  {
    TScopedEnv xdg("XDG_CACHE_HOME", "/var/tmp/c");
    EXPECT_EQ(ObjectCacheRoot(), "/var/tmp/c/kolva/objects");
  }
  TScopedEnv home("HOME", "/home/someone");
  for (const char *ignored : {"", "relative/cache"}) {
    TScopedEnv xdg("XDG_CACHE_HOME", ignored);
    EXPECT_EQ(ObjectCacheRoot(), "/home/someone/.cache/kolva/objects") << ignored;
  }
}

TEST(ObjectCache, CachePathsMirrorTheFolderAndMapBack) {
  TTempDir dir;
  TScopedEnv xdg("XDG_CACHE_HOME", dir.File("cache").c_str());
  fs::create_directories(dir.File("one/data/Defs"));
  fs::create_directories(dir.File("two/data/Defs"));
  const std::string root = dir.File("cache/kolva/objects");
  const std::string canonical = fs::canonical(dir.Path()).string();
  const std::string one = dir.File("one/data/Defs/P16F877Adef.qob");
  const std::string cached = ObjectCachePath(one);
  EXPECT_EQ(cached, root + canonical + "/one/data/Defs/P16F877Adef.qob");
  EXPECT_NE(ObjectCachePath(dir.File("two/data/Defs/P16F877Adef.qob")), cached) << "two data roots never share";
  // Through a link the same folder gives the same cache path.
  fs::create_directory_symlink(dir.File("one"), dir.File("link"));
  EXPECT_EQ(ObjectCachePath(dir.File("link/data/Defs/P16F877Adef.qob")), cached);
  EXPECT_EQ(PathBesideSource(cached), canonical + "/one/data/Defs/P16F877Adef.qob");
  EXPECT_EQ(PathBesideSource(one), one) << "a path outside the cache stays";
  EXPECT_EQ(PathBesideSource(root + "x/a.qob"), root + "x/a.qob") << "only whole folder names of the root count";
}

TEST(ObjectCache, OutputsOfUnwritableFoldersGoToTheCache) {
  TTempDir dir;
  TScopedEnv xdg("XDG_CACHE_HOME", dir.File("cache").c_str());
  fs::create_directories(dir.File("data/Defs"));
  const std::string beside = dir.File("data/Defs/P16F877A.qob");
  EXPECT_EQ(BuildOutputPath(beside), beside) << "a writable folder keeps its objects";
  EXPECT_EQ(BuildOutputPath(dir.File("none/x.qob")), dir.File("none/x.qob")) << "a missing folder is not redirected";
  EXPECT_EQ(FindBuildOutput(beside), "");
  dir.Write("data/Defs/P16F877A.qob", "shipped");
  EXPECT_EQ(FindBuildOutput(dir.File("data/defs/p16f877a.QOB")), beside) << "letter case is ignored";

  TUnwritableFolder readOnly(dir.File("data/Defs"));
  if (!readOnly.Done()) GTEST_SKIP() << "cannot make a folder unwritable here";
  EXPECT_FALSE(FolderWritable(dir.File("data/Defs")));
  const std::string cached = BuildOutputPath(beside);
  EXPECT_EQ(cached, ObjectCachePath(beside));
  EXPECT_EQ(cached.rfind(dir.File("cache/kolva/objects/"), 0), 0u) << cached;
  // A shipped object serves until the cache has one.
  EXPECT_EQ(FindBuildOutput(beside), beside);
  fs::create_directories(fs::path(cached).parent_path());
  std::FILE *f = std::fopen(cached.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_EQ(FindBuildOutput(beside), cached);
}
