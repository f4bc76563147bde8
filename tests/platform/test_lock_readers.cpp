// Another user who may only read a user's file (a project, a watch list, a
// settings file's lock file that others may read) takes whatever lock it
// may on it: an exclusive or a shared flock, a POSIX read lock, each on a
// descriptor open for reading. None of them holds up the owner's write.
// A holder that may write the file (the owner's own process, another user
// whom the file's modes let write) is still waited for, and the owner's
// programs still take turns with each other while the reader holds its
// lock.
//
// Two ordinary users, with real processes: the owner is the user 65534
// ("nobody"), the other user the uid 54321; making both needs root, so
// the tests run as root only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned Owner = 65534;
constexpr unsigned OtherUser = 54321;

void BecomeUser(unsigned uid) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) _exit(90);
}

enum class THold { FlockExclusive, FlockShared, PosixRead, OwnLock };

// A process of the user `uid` that holds a lock on `path` and waits to be
// killed: a flock or a POSIX read lock on a descriptor open for reading,
// or (OwnLock) the programs' own lock (TFileLock), taken with the owner's
// runtime folder `runtime`. Killed when this goes.
class THolder {
public:
  THolder(const std::string &path, unsigned uid, THold how, const std::string &runtime = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ready[0]);
      BecomeUser(uid);
      bool held = false;
      if (how == THold::OwnLock) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        static TFileLock *lock = new TFileLock(path);
        held = lock->Held();
      } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && how == THold::FlockExclusive) held = ::flock(fd, LOCK_EX) == 0;
        if (fd >= 0 && how == THold::FlockShared) held = ::flock(fd, LOCK_SH) == 0;
        if (fd >= 0 && how == THold::PosixRead) {
          struct flock fl {};
          fl.l_type = F_RDLCK;
          fl.l_whence = SEEK_SET;
          held = ::fcntl(fd, F_SETLK, &fl) == 0;
        }
      }
      const char byte = held ? '1' : '0';
      (void)!::write(ready[1], &byte, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    FHeld = FPid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == '1';
    ::close(ready[0]);
  }
  ~THolder() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  bool Held() const { return FHeld; }

private:
  pid_t FPid = -1;
  bool FHeld = false;
};

// The owner writes `bytes` to `path` as the programs save a project or a
// watch list: under the file's lock (waited for 2 seconds at most), in a
// process of its own. "" when written, else why not.
std::string OwnerWrites(const std::string &path, const std::string &bytes, const std::string &runtime,
                        const std::string &configHome = {}) {
  int said[2];
  if (::pipe(said) != 0) return "no pipe";
  const pid_t pid = StartProcess([&] {
    ::close(said[0]);
    BecomeUser(Owner);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (!configHome.empty()) ::setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
    SetFileLockWait(2'000'000);
    std::string error;
    {
      TFileLock lock(path);
      if (!lock.Held()) error = "not locked: " + lock.Reason();
      else if (!WriteFileSafely(path, bytes, &error)) error = "not written: " + error;
    }
    (void)!::write(said[1], error.data(), error.size());
    return error.empty() ? 0 : 1;
  });
  ::close(said[1]);
  std::string why;
  char buffer[512];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) why.append(buffer, size_t(n));
  ::close(said[0]);
  const int status = WaitProcess(pid, 60);
  if (status != 0 && why.empty()) why = "status " + std::to_string(status);
  return why;
}

struct TOwnerFiles {
  TOrdinaryUser User;
  std::string Project, Watches, Runtime;
  TOwnerFiles() {
    Project = User.Write("pR/pR.zuv", "[DeviceName]\r\nValue=P16F877A\r\n");
    Watches = User.Write("pR/pR.wch", "[Watch]\r\nCount=0\r\n");
    Runtime = User.Home() + "/run";
    for (const std::string &f : {Project, Watches}) ::chmod(f.c_str(), 0644);
    ::chmod((User.Root() + "/pR").c_str(), 0755);
  }
};

}  // namespace

// The other user's locks on the owner's project and watch list: a reader's
// lock of any kind is passed over at once; one the file's modes let write
// (a file others may write) is waited for, as is the owner's own lock.
TEST(LockReaders, AUserWhoMayOnlyReadAFileCannotHoldUpItsOwnersWrites) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  struct TCase {
    const char *Name;
    unsigned Holder;
    THold How;
    mode_t Mode;   // of the file
    bool Written;  // whether the owner's write goes through
  };
  const TCase cases[] = {
      {"other user, exclusive flock", OtherUser, THold::FlockExclusive, 0644, true},
      {"other user, shared flock", OtherUser, THold::FlockShared, 0644, true},
      {"other user, POSIX read lock", OtherUser, THold::PosixRead, 0644, true},
      {"other user who may write the file, exclusive flock", OtherUser, THold::FlockExclusive, 0666, false},
      {"the owner's own flock", Owner, THold::FlockExclusive, 0644, false},
  };
  for (const TCase &c : cases) {
    for (const bool watchList : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (watchList ? ", watch list" : ", project"));
      TOwnerFiles f;
      const std::string file = watchList ? f.Watches : f.Project;
      ::chmod(file.c_str(), c.Mode);
      THolder holder(file, c.Holder, c.How);
      ASSERT_TRUE(holder.Held());
      const std::string bytes = "[DeviceName]\r\nValue=P16F84A\r\n";
      const std::string why = OwnerWrites(file, bytes, f.Runtime);
      if (c.Written) {
        EXPECT_EQ(why, "");
        EXPECT_EQ(ReadFileBytes(file), bytes);
      } else {
        EXPECT_NE(why.find("not locked: another program holds the lock of \"" + file + "\""), std::string::npos)
            << why;
        EXPECT_NE(ReadFileBytes(file), bytes);
      }
    }
  }
}

// While the other user holds its lock on the project, the owner's programs
// still take turns: one that holds the project's lock keeps another out.
TEST(LockReaders, TheOwnersProgramsTakeTurnsWhileAReaderHoldsTheLock) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f;
  THolder reader(f.Project, OtherUser, THold::FlockExclusive);
  ASSERT_TRUE(reader.Held());
  const std::string before = ReadFileBytes(f.Project);
  {
    THolder first(f.Project, Owner, THold::OwnLock, f.Runtime);
    ASSERT_TRUE(first.Held()) << "the owner's first program did not take the lock";
    const std::string why = OwnerWrites(f.Project, "[DeviceName]\r\nValue=P16F84A\r\n", f.Runtime);
    EXPECT_NE(why.find("not locked: another program holds the lock of \"" + f.Project + "\""), std::string::npos)
        << why;
    EXPECT_EQ(ReadFileBytes(f.Project), before);
  }
  EXPECT_EQ(OwnerWrites(f.Project, "[DeviceName]\r\nValue=P16F84A\r\n", f.Runtime), "");
}

// A settings file whose lock file others may read (as an older program or
// a looser umask left it): the other user's flock on that lock file holds
// up no write of the owner's registry.
TEST(LockReaders, AReadersLockOnASettingsLockFileHoldsUpNoWrite) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f;
  const std::string registry = f.User.Write("home/.config/kolva/registry.ini", "[Software\\Quillmark]\r\nA=1\r\n");
  const std::string lockFile = f.User.Write("home/.config/kolva/registry.ini.lock", "");
  ::chmod(lockFile.c_str(), 0644);
  for (const std::string &folder : {f.User.Home(), f.User.ConfigHome(), f.User.ConfigHome() + "/kolva"})
    ::chmod(folder.c_str(), 0755);
  for (const THold how : {THold::FlockExclusive, THold::FlockShared}) {
    THolder holder(lockFile, OtherUser, how);
    ASSERT_TRUE(holder.Held());
    const std::string bytes = "[Software\\Quillmark]\r\nA=" + std::to_string(int(how)) + "\r\n";
    EXPECT_EQ(OwnerWrites(registry, bytes, f.Runtime, f.User.ConfigHome()), "");
    EXPECT_EQ(ReadFileBytes(registry), bytes);
  }
}

// The folders the programs keep their locks and settings in are the
// user's own: with the cache and settings base folders shared with others
// (mode 1777) and "kolva/" in each made by the other user (mode 777), the
// runtime folder is not made in it (no locks there), and the settings go
// to a folder of the process's own, the refusal said.
TEST(LockReaders, FoldersOfAnotherUserHoldNoLocksNorSettings) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOrdinaryUser user;
  const std::string cache = user.Root() + "/sharedcache", config = user.Root() + "/sharedconfig";
  for (const std::string &base : {cache, config}) {
    fs::create_directories(base + "/kolva");
    ::chmod(base.c_str(), 01777);
    ::chown((base + "/kolva").c_str(), OtherUser, OtherUser);
    ::chmod((base + "/kolva").c_str(), 0777);
  }
  int said[2];
  ASSERT_EQ(::pipe(said), 0);
  const pid_t pid = StartProcess([&] {
    ::close(said[0]);
    BecomeUser(Owner);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::string why;
    const std::string runtime = UserRuntimeDir(&why);
    const std::string settings = ProgramConfigDir("kolvaIDE");
    const std::string text = runtime + "|" + why + "|" + settings + "|" + SettingsFolderProblem();
    (void)!::write(said[1], text.data(), text.size());
    return 0;
  });
  ::close(said[1]);
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(said[0]);
  EXPECT_EQ(WaitProcess(pid, 60), 0);
  const std::string refused = ": the folder belongs to another user";
  std::vector<std::string> parts;
  for (size_t from = 0, at; (at = text.find('|', from)) != std::string::npos || from <= text.size();
       from = at == std::string::npos ? text.size() + 1 : at + 1)
    parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
  ASSERT_EQ(parts.size(), 4u) << text;
  EXPECT_EQ(parts[0], "") << "the runtime folder lies in a folder of another user's";
  EXPECT_EQ(parts[1], cache + "/kolva" + refused);
  EXPECT_NE(parts[2].rfind(config, 0), 0u) << parts[2];
  EXPECT_EQ(parts[3], config + "/kolva" + refused);
  EXPECT_FALSE(fs::exists(cache + "/kolva/runtime"));
  EXPECT_FALSE(fs::exists(config + "/kolva/kolvaIDE"));
}
