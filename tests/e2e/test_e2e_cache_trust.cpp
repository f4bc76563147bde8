// The user's cache of unit objects holds code that builds link: it is the
// user's own. Every build runs as an ordinary user ("nobody", its
// privileges dropped, when the tests run as root; what it writes is
// checked to be that user's), with a second user (another uid) who plants
// objects; run by an ordinary user, the cases that need no second user, no
// folder of root's and no mount still run:
//  - a cache folder shared with others (mode 1777, as /tmp) in which the
//    other user made "kolva/variants/" (mode 777) and planted an object
//    built from another source, its source date "not judged by its
//    source" and its check record recomputed: the build links no byte of
//    it, says once that the cache is not used, and builds what a clean
//    build of a copy builds;
//  - the user's own cache whose folders others could write, with an
//    object of the other user's in it: the folders are closed to others,
//    the object is not loaded but built again;
//  - a cache that cannot be written (a cache folder of root's, a variant
//    folder of root's, the user's own cache folder closed to writing):
//    said with the folder and the system's reason, and
//    the build goes on with a folder of its own;
//  - a full disk (a small tmpfs, where one can be mounted): every failure
//    names the file and "No space left on device", and a failed build
//    leaves no HEX file of the sources before.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "compiler/unQobFile.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

// The other user: a uid of nobody's that nobody else uses here.
constexpr unsigned CacheOtherUser = 54321;

const char *const TrustProgram = "program main;\nuses mylib;\nbegin\n  SetMy;\n  PORTB := mv;\nend.\n";
std::string MyLib(int k) {
  return "unit mylib;\nconst\n  my_K = " + std::to_string(k) + ";\nvar\n  mv: byte;\nprocedure SetMy;\nbegin\n"
         "  mv := my_K;\nend;\nend.\n";
}
std::string ProjectText(const std::string &library) {
  return "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=main.zeul\r\n"
         "[SearchPath]\r\nCount=1\r\nValue0=" +
         library + "\r\n";
}

void ChownTree(const std::string &path, unsigned uid) {
  (void)!::lchown(path.c_str(), uid, uid);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    (void)!::lchown(it->path().c_str(), uid, uid);
}

class CacheTrust : public ::testing::Test {
protected:
  void SetUp() override {
    KOLVA_REQUIRE_ORDINARY_USER();
    Data = User.Root() + "/data";
    CopyDataSources(KOLVA_DATA_DIR, Data, {"P16F877A"});
    Tool = User.Install(KOLVA_BUILD_TOOL);
    Library = User.Root() + "/lib/";
    User.Write("lib/mylib.zeul", MyLib(42));
    User.Write("proj/main.zeul", TrustProgram);
    User.Write("proj/main.zuv", ProjectText(Library));
    // What a clean build of a copy builds, with a cache of its own.
    User.Write("clean/main.zeul", TrustProgram);
    User.Write("clean/main.zuv", ProjectText(Library));
    fs::create_directories(User.Root() + "/clean-cache");
    User.Give(User.Root() + "/clean-cache");
    const TE2eBuild clean = Build("clean", User.Root() + "/clean-cache");
    ASSERT_EQ(clean.Status, 0) << clean.Output;
    CleanHex = ReadFileBytes(clean.HexFile);
    ASSERT_FALSE(CleanHex.empty());
    ExpectTheUsersOwn(clean.HexFile);
  }

  // The builds run as the ordinary user: root could write where the user
  // cannot, and its files are not the user's. A file the build wrote is
  // the user's own.
  static void ExpectTheUsersOwn(const std::string &File) {
    struct stat st {};
    ASSERT_EQ(::lstat(File.c_str(), &st), 0) << File;
    EXPECT_EQ(st.st_uid, ::geteuid() == 0 ? 65534u : ::geteuid()) << File << " is not the ordinary user's";
  }

  // The user's build of <root>/<folder>/main.zuv with XDG_CACHE_HOME at Cache.
  TE2eBuild Build(const std::string &Folder, const std::string &Cache) const {
    TE2eBuild b;
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", Cache}};
    options.TimeoutSeconds = 300;
    const std::string zuv = User.Root() + "/" + Folder + "/main.zuv";
    b.Status = User.Run({Tool, "--data", Data, zuv}, &b.Output, options);
    b.HexFile = ChangeFileExt(zuv, ".hex");
    return b;
  }

  // An object of mylib built (as root) from a source whose constant is 99
  // (0x63), its source date made "not judged by its source" and its check
  // record computed again, planted where the user's build of Library keeps
  // mylib's object in the cache at CacheHome.
  std::string Plant(const std::string &CacheHome) const {
    TTempDir other;
    other.Write("lib/mylib.zeul", MyLib(99));
    other.Write("p/main.zeul", TrustProgram);
    other.Write("p/main.zuv", ProjectText(other.Path() + "/lib/"));
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", other.Path() + "/cache"}};
    std::string out;
    EXPECT_EQ(RunProgram({KOLVA_BUILD_TOOL, "--data", Data, other.File("p/main.zuv")}, &out, options), 0) << out;
    TQOBFile object;
    EXPECT_EQ(object.LoadFromFile(VariantObjectPath(other.Path() + "/cache", "P16F877A", 8, false,
                                                    other.File("lib/mylib.qob"))),
              0);
    EXPECT_GT(object.Count(), 0);
    if (object.Count() > 0) object[0]->Ints[1] = 1;
    const std::string planted = VariantObjectPath(CacheHome, "P16F877A", 8, false, Library + "mylib.qob");
    fs::create_directories(fs::path(planted).parent_path());
    EXPECT_EQ(object.SaveToFile(planted), 0);
    return planted;
  }

  TOrdinaryUser User;
  std::string Data, Tool, Library, CleanHex;
};

}  // namespace

// The case of the report: another user's "kolva/variants/" in a shared
// cache folder, with an object built from another source.
TEST_F(CacheTrust, ASharedCacheFolderOfAnotherUsersIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user's files need root to make";
  const std::string shared = User.Root() + "/shared";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  const std::string planted = Plant(shared);
  ChownTree(shared + "/kolva", CacheOtherUser);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(shared + "/kolva", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory()) ::chmod(it->path().c_str(), 0777);
  ::chmod((shared + "/kolva").c_str(), 0777);
  const std::string plantedBytes = ReadFileBytes(planted);

  const TE2eBuild b = Build("proj", shared);
  ASSERT_EQ(b.Status, 0) << b.Output;
  EXPECT_EQ(ReadFileBytes(b.HexFile), CleanHex) << "no byte of the other user's object\n" << b.Output;
  // Said once, with the folder and why.
  const std::string said = "The cache folder " + shared + " is not used";
  EXPECT_TRUE(ContainsText(b.Output, said + " (" + shared + "/kolva: the folder belongs to another user)"))
      << b.Output;
  EXPECT_EQ(b.Output.find(said), b.Output.rfind(said)) << b.Output;
  EXPECT_EQ(ReadFileBytes(planted), plantedBytes) << "the other user's files are left alone";
}

// The user's own cache, whose folders others could write (an older
// program's, a umask of 0): an object of another user's in it is not
// loaded, and the folders are closed to others.
TEST_F(CacheTrust, AnObjectOfAnotherUserInTheUsersOwnCacheIsNotLoaded) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user's files need root to make";
  const std::string cache = User.Home() + "/.cache";
  const std::string planted = Plant(cache);
  User.Give(cache);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(cache + "/kolva", ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_directory()) ::chmod(it->path().c_str(), 0777);
  ::chmod((cache + "/kolva").c_str(), 0777);
  (void)!::lchown(planted.c_str(), CacheOtherUser, CacheOtherUser);

  const TE2eBuild b = Build("proj", cache);
  ASSERT_EQ(b.Status, 0) << b.Output;
  EXPECT_EQ(ReadFileBytes(b.HexFile), CleanHex) << b.Output;
  EXPECT_TRUE(ContainsText(b.Output, "Unit 'mylib' has been recompiled")) << b.Output;
  struct stat st {};
  ASSERT_EQ(::lstat(planted.c_str(), &st), 0);
  EXPECT_NE(st.st_uid, CacheOtherUser) << "the user's own object took its place";
  for (fs::path folder = fs::path(planted).parent_path(); folder.string().size() > cache.size();
       folder = folder.parent_path()) {
    ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u) << folder << " is closed to others";
  }
}

// A cache the user cannot write: the cache folder, or a variant's folder,
// of root's, or the user's own cache folder closed to writing. Said with
// the folder and the system's reason; the build goes on with a folder of
// its own and builds what a clean build builds.
TEST_F(CacheTrust, ACacheThatCannotBeWrittenIsSaidWithItsFolderAndReason) {
  struct TCase {
    const char *What;
    std::string Cache, Reason;
    bool NeedsRoot;
  };
  const std::string rootCache = User.Root() + "/rootcache", variant = User.Root() + "/variantcache",
                    closed = User.Root() + "/closedcache";
  const bool root = ::geteuid() == 0;
  if (root) {
    fs::create_directories(rootCache);
    ::chmod(rootCache.c_str(), 0755);
    fs::create_directories(variant + "/kolva/variants/P16F877A_8");
    User.Give(variant);
    (void)!::lchown((variant + "/kolva/variants/P16F877A_8").c_str(), 0, 0);
  }
  fs::create_directories(closed);
  User.Give(closed);
  ::chmod(closed.c_str(), 0555);
  const TCase cases[] = {
      {"a cache folder of root's", rootCache, rootCache + "/kolva: Permission denied", true},
      {"a variant folder of root's", variant,
       variant + "/kolva/variants/P16F877A_8: the folder belongs to another user", true},
      {"the user's own cache folder closed to writing", closed, closed + "/kolva: Permission denied", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    if (c.NeedsRoot && !root) continue;
    const TE2eBuild b = Build("proj", c.Cache);
    EXPECT_EQ(b.Status, 0) << b.Output;
    EXPECT_TRUE(ContainsText(b.Output, "The cache folder " + c.Cache + " is not used (" + c.Reason + ")")) << b.Output;
    EXPECT_EQ(ReadFileBytes(b.HexFile), CleanHex);
  }
}

namespace {
// A tmpfs of `kb` KiB mounted at `folder` while it lives.
class TSmallDisk {
public:
  TSmallDisk(const std::string &folder, int kb) : FFolder(folder) {
    fs::create_directories(folder);
    FMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + std::to_string(kb) + "k").c_str()) == 0;
  }
  ~TSmallDisk() {
    if (FMounted) ::umount2(FFolder.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return FMounted; }

private:
  std::string FFolder;
  bool FMounted = false;
};

// Fills the file system of `file`'s folder but for about `leave` bytes.
void FillLeaving(const std::string &file, long leave) {
  std::FILE *f = std::fopen(file.c_str(), "wb");
  if (!f) return;
  const std::string block(1024, 'x');
  for (;;) {
    if (std::fwrite(block.data(), 1, block.size(), f) != block.size() || std::fflush(f) != 0) break;
    std::error_code ec;
    const auto space = fs::space(fs::path(file).parent_path(), ec);
    if (ec || long(space.available) <= leave) break;
  }
  std::fclose(f);
}
}  // namespace

// A full disk, at several points of a build (the cache on it, or only the
// project's outputs): every failure says which file and "No space left on
// device", and no failed build leaves a HEX file or a debug image of the
// sources before.
TEST_F(CacheTrust, AFullDiskIsSaidWithTheFileAndLeavesNoOlderHex) {
  const std::string disk = User.Root() + "/disk";
  TSmallDisk mounted(disk, 768);
  if (!mounted.Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
  const std::string elsewhere = User.Root() + "/cache-elsewhere";
  fs::create_directories(elsewhere);
  User.Give(elsewhere);
  struct TCase {
    std::string Cache;
    long Leave;
  };
  std::vector<TCase> cases;
  for (long leave : {0L, 96L << 10}) cases.push_back({disk + "/cache", leave});
  for (long leave : {0L, 4L << 10}) cases.push_back({elsewhere, leave});
  int failures = 0;
  for (const TCase &c : cases) {
    SCOPED_TRACE("the cache in " + c.Cache + ", about " + std::to_string(c.Leave) + " bytes left");
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(disk, ec)) fs::remove_all(e.path(), ec);
    const std::string lib = disk + "/lib/";
    for (const auto &[name, text] : {std::pair<std::string, std::string>{"lib/mylib.zeul", MyLib(42)},
                                     {"proj/main.zeul", TrustProgram},
                                     {"proj/main.zuv", ProjectText(lib)}}) {
      fs::create_directories(fs::path(disk + "/" + name).parent_path());
      std::FILE *f = std::fopen((disk + "/" + name).c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
    User.Give(disk);
    // A first build while there is room; then the objects it compiles go
    // stale (the project's, and the cache's when it lies on the disk) and
    // the disk fills.
    TRunOptions options;
    options.Env = {{"XDG_CACHE_HOME", c.Cache}};
    const std::string hex = disk + "/proj/main.hex", dbg = disk + "/proj/main.dbg";
    std::string out;
    ASSERT_EQ(User.Run({Tool, "--data", Data, disk + "/proj/main.zuv"}, &out, options), 0) << out;
    ASSERT_TRUE(fs::exists(hex));
    ExpectTheUsersOwn(hex);
    if (c.Cache != elsewhere) fs::remove_all(c.Cache + "/kolva", ec);
    fs::remove(disk + "/proj/main.qob", ec);
    FillLeaving(disk + "/filler", c.Leave);
    User.Give(disk);
    const int status = User.Run({Tool, "--data", Data, disk + "/proj/main.zuv"}, &out, options);
    if (status == 0) {
      EXPECT_EQ(ReadFileBytes(hex), CleanHex);
      continue;
    }
    ++failures;
    EXPECT_TRUE(ContainsText(out, "No space left on device")) << out;
    for (const std::string &line : SplitLines(out))
      if (ContainsText(line, "No space left on device")) {
        EXPECT_TRUE(ContainsText(line, disk + "/")) << line;
      }
    EXPECT_FALSE(fs::exists(hex)) << out;
    EXPECT_FALSE(fs::exists(dbg)) << out;
  }
  EXPECT_GT(failures, 1) << "too few builds ran out of room";
}
