// Another user who may only read a user's project folder takes whatever
// lock it may on whatever it may read there (the folder, the project, a
// unit, a watch list): an exclusive or a shared flock, a POSIX or an
// open-file-description read lock, held by a live process or by one that
// took it and exited (the lock stays with the descriptor another process
// keeps, and the system's list names the exited one). None of them holds
// up the owner's saves or builds, also where the owner cannot see the
// reader's processes (/proc mounted with hidepid=2, a pid namespace of its
// own). The lock is the folder's lock file, which such a user cannot even
// open. A process that may write the folder (the owner's own, a user of
// the folder's group when the group may write it) is still waited for,
// with or without a runtime folder.
//
// Real processes of ordinary users: the owner is the user 65534
// ("nobody"), the other users the uids 54321 and 54322, the folder's
// group the gid 54400; making them needs root, so the tests run as root
// only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/FolderLock.h"
#include "platform/ObjectCache.h"
#include "platform/SafeFile.h"
#include "platform/UserFolders.h"
#include "platform/WriterAccess.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned Owner = 65534;
constexpr unsigned OtherUser = 54321;
constexpr unsigned ThirdUser = 54322;
constexpr unsigned SharedGroup = 54400;

// Becomes the user `uid` as a process started by that user is: its own
// processes may look at it (a process that changed its user is closed to
// them unless it says otherwise).
void BecomeUser(unsigned uid, const std::vector<gid_t> &groups = {}) {
  if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(uid, uid, uid) != 0 ||
      ::setresuid(uid, uid, uid) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0)
    _exit(90);
}

// How a holder holds its lock.
enum class THold {
  FlockExclusive,  // flock(LOCK_EX) on a descriptor open for reading
  FlockShared,     // flock(LOCK_SH)
  ExitedFlock,     // flock(LOCK_SH) taken by a child that exited, its descriptor kept
  PosixRead,       // fcntl(F_SETLK, F_RDLCK)
  OfdRead,         // fcntl(F_OFD_SETLK, F_RDLCK)
  FileLock,        // the programs' own lock of a file (TFileLock)
  FolderLock,      // the programs' own lock of a folder (TFolderLock)
};

const char *HoldName(THold how) {
  switch (how) {
    case THold::FlockExclusive: return "exclusive flock";
    case THold::FlockShared: return "shared flock";
    case THold::ExitedFlock: return "flock of an exited locker";
    case THold::PosixRead: return "POSIX read lock";
    case THold::OfdRead: return "open-file-description read lock";
    case THold::FileLock: return "the programs' lock of the file";
    case THold::FolderLock: return "the programs' lock of the folder";
  }
  return "";
}

// Takes the lock `how` on `path` in this process; true when held.
bool TakeLock(const std::string &path, THold how) {
  if (how == THold::FileLock) {
    static TFileLock *lock = new TFileLock(path);
    return lock->Held();
  }
  if (how == THold::FolderLock) {
    static TFolderLock *lock = new TFolderLock(path);
    return lock->Held();
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_RDLCK;
  fl.l_whence = SEEK_SET;
  switch (how) {
    case THold::FlockExclusive: return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    case THold::FlockShared: return ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    case THold::PosixRead: return ::fcntl(fd, F_SETLK, &fl) == 0;
    case THold::OfdRead: return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
    case THold::ExitedFlock: {
      // As `exec 9<path; flock -s 9; exec sleep` does it: the locker
      // shares this descriptor and exits; the lock stays with it.
      const pid_t locker = ::fork();
      if (locker == 0) _exit(::flock(fd, LOCK_SH | LOCK_NB) == 0 ? 0 : 1);
      int status = 0;
      return ::waitpid(locker, &status, 0) == locker && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    default: return false;
  }
}

// A process of the user `uid` (with `groups`) that holds the lock `how` on
// `path` and waits to be killed; killed when this goes.
class THolder {
public:
  THolder(const std::string &path, unsigned uid, THold how, const std::vector<gid_t> &groups = {}) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(ready[0]);
      BecomeUser(uid, groups);
      const char byte = TakeLock(path, how) ? '1' : '0';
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
  pid_t Pid() const { return FPid; }

private:
  pid_t FPid = -1;
  bool FHeld = false;
};

// Where the owner's process looks at the other processes from.
enum class TView {
  Plain,     // the system's /proc
  HiddenPid, // a /proc of its own mounted with hidepid=2
  PidSpace,  // a pid namespace of its own, with its /proc
  PidsOnly,  // a /proc of its own with hidepid=2,subset=pid: no /proc/locks
  EmptyProc, // an empty folder (a tmpfs) in place of /proc
};

const char *ViewName(TView view) {
  switch (view) {
    case TView::Plain: return "";
    case TView::HiddenPid: return ", /proc with hidepid=2";
    case TView::PidSpace: return ", in a pid namespace";
    case TView::PidsOnly: return ", /proc with hidepid=2,subset=pid";
    case TView::EmptyProc: return ", /proc empty";
  }
  return "";
}

// Enters `view` (as root, before the process becomes the owner); false when
// this system does not allow it.
bool EnterView(TView view) {
  if (view == TView::Plain) return true;
  if (::unshare(CLONE_NEWNS | (view == TView::PidSpace ? CLONE_NEWPID : 0)) != 0) return false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (view == TView::PidSpace) {
    // The next child is the first process of the new namespace.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child > 0) {
      int status = 0;
      ::waitpid(child, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 91);
    }
  }
  if (view == TView::EmptyProc) return ::mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
  return ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                 view == TView::HiddenPid ? "hidepid=2" : view == TView::PidsOnly ? "hidepid=2,subset=pid" : nullptr) == 0;
}

constexpr int ViewRefused = 77;

// Runs `work` as the owner (with `groups`) in a process of its own that
// looks at the system from `view`, the file locks' wait 2 seconds; "" when
// it answered "", else its answer (or why it did not run).
std::string AsUser(unsigned uid, TView view, const std::function<std::string()> &work,
                   const std::vector<gid_t> &groups = {},
                   const std::vector<std::pair<std::string, std::string>> &env = {}) {
  int said[2];
  if (::pipe(said) != 0) return "no pipe";
  const pid_t pid = StartProcess([&] {
    ::close(said[0]);
    if (!EnterView(view)) return ViewRefused;
    BecomeUser(uid, groups);
    for (const auto &[name, value] : env)
      if (value.empty()) ::unsetenv(name.c_str());
      else ::setenv(name.c_str(), value.c_str(), 1);
    SetFileLockWait(2'000'000);
    const std::string answer = work();
    (void)!::write(said[1], answer.data(), answer.size());
    return answer.empty() ? 0 : 1;
  });
  ::close(said[1]);
  std::string answer;
  char buffer[512];
  for (ssize_t n; (n = ::read(said[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
  ::close(said[0]);
  const int status = WaitProcess(pid, 60);
  if (status == ViewRefused) return "view refused";
  if (status != 0 && answer.empty()) answer = "status " + std::to_string(status);
  return answer;
}

std::string AsOwner(TView view, const std::function<std::string()> &work, const std::vector<gid_t> &groups = {},
                    const std::vector<std::pair<std::string, std::string>> &env = {}) {
  return AsUser(Owner, view, work, groups, env);
}

// The owner writes `bytes` to `path` as the programs save a project or a
// watch list: under the file's lock. "" when written, else why not.
std::string SaveAs(const std::string &path, const std::string &bytes) {
  std::string error;
  TFileLock lock(path);
  if (!lock.Held()) return "not locked: " + lock.Reason();
  if (!WriteFileSafely(path, bytes, &error)) return "not written: " + error;
  return {};
}

// The owner takes the folder's lock as a build does, giving up at once
// when it would have to wait. "" when taken, else who held it.
std::string BuildLock(const std::string &folder) {
  TFolderLock lock(folder, [](const TFolderLockWait &) { return false; });
  if (lock.Held()) return {};
  return lock.Reason() == "cancelled" ? "waited for " + lock.Holder().Text() : "not locked: " + lock.Reason();
}

struct TOwnerFiles {
  TOrdinaryUser User;
  std::string Folder, Project, Watches, Unit, Runtime;
  explicit TOwnerFiles(mode_t folderMode = 0755) {
    Project = User.Write("pR/pR.zuv", "[DeviceName]\r\nValue=P16F877A\r\n");
    Watches = User.Write("pR/pR.wch", "[Watch]\r\nCount=0\r\n");
    Unit = User.Write("pR/pR.zeul", "program pR;\nbegin\nend.\n");
    Folder = User.Root() + "/pR";
    Runtime = User.Home() + "/run";
    for (const std::string &f : {Project, Watches, Unit}) ::chmod(f.c_str(), 0644);
    ::chmod(Folder.c_str(), folderMode);
  }
};

}  // namespace

// The other user's locks of every kind on the folder, the project, a unit
// and a watch list of the owner's (the folder open to its reading only),
// and its try at the folder's lock file: none holds up the owner's saves
// of the project and the watch list nor the lock of a build, wherever the
// owner looks at the processes from.
TEST(LockReaders, AUserWhoMayOnlyReadTheFolderCannotHoldUpItsOwner) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  const THold kinds[] = {THold::FlockExclusive, THold::FlockShared, THold::ExitedFlock, THold::PosixRead,
                         THold::OfdRead};
  TOwnerFiles f;
  // The lock file the owner's programs made: the reader cannot open it.
  ASSERT_EQ(AsOwner(TView::Plain, [&] { return BuildLock(f.Folder) + SaveAs(f.Project, "[A]\r\n"); }), "");
  struct stat lockFile {};
  ASSERT_EQ(::stat((f.Folder + "/.kolva-lock").c_str(), &lockFile), 0);
  EXPECT_EQ(lockFile.st_mode & 07777, 0600u);
  EXPECT_EQ(lockFile.st_uid, Owner);
  for (const THold how : {THold::FlockExclusive, THold::FlockShared}) {
    THolder attempt(f.Folder + "/.kolva-lock", OtherUser, how);
    EXPECT_FALSE(attempt.Held()) << "the reader locked the folder's lock file";
  }
  int runs = 0;
  for (const TView view : {TView::Plain, TView::HiddenPid, TView::PidSpace}) {
    for (const std::string &target : {f.Folder, f.Project, f.Unit, f.Watches}) {
      for (const THold how : kinds) {
        SCOPED_TRACE(std::string(HoldName(how)) + " on " + target + ViewName(view));
        THolder reader(target, OtherUser, how);
        ASSERT_TRUE(reader.Held());
        const std::string bytes = "[DeviceName]\r\nValue=P16F84A\r\n" + std::to_string(runs++) + "\r\n";
        const std::string answer = AsOwner(view, [&] {
          return BuildLock(f.Folder) + SaveAs(f.Project, bytes) + SaveAs(f.Watches, bytes);
        });
        if (answer == "view refused") GTEST_SKIP() << "this system lets no test mount a /proc of its own";
        EXPECT_EQ(answer, "");
        EXPECT_EQ(ReadFileBytes(f.Project), bytes);
        EXPECT_EQ(ReadFileBytes(f.Watches), bytes);
      }
    }
  }
}

// A file that the other user may write in place (mode 0666) in a folder it
// may not write: it may not replace the file, so it is no writer of the
// project, and its lock holds up nothing either.
TEST(LockReaders, ALockOfAUserWhoMayNotWriteTheFolderHoldsUpNothing) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f;
  ::chmod(f.Project.c_str(), 0666);
  THolder reader(f.Project, OtherUser, THold::FlockExclusive);
  ASSERT_TRUE(reader.Held());
  EXPECT_EQ(AsOwner(TView::Plain, [&] { return SaveAs(f.Project, "[B]\r\n"); }), "");
  EXPECT_EQ(ReadFileBytes(f.Project), "[B]\r\n");
}

// A lock file that others could open (as a looser umask or a chmod left
// it): the owner's first save replaces it by one only the owner may open,
// so a reader's lock on the old one holds up nothing, and the reader can
// no longer open the new one at all.
TEST(LockReaders, ALooseLockFileIsReplacedBeforeItIsUsed) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f;
  const std::string lockFile = f.User.Write("pR/.kolva-lock", "");
  ::chmod(lockFile.c_str(), 0644);
  {
    THolder reader(lockFile, OtherUser, THold::FlockExclusive);
    ASSERT_TRUE(reader.Held());
    THolder ofd(lockFile, OtherUser, THold::OfdRead);
    ASSERT_TRUE(ofd.Held());
    EXPECT_EQ(AsOwner(TView::Plain, [&] { return BuildLock(f.Folder) + SaveAs(f.Project, "[C]\r\n"); }), "");
    EXPECT_EQ(ReadFileBytes(f.Project), "[C]\r\n");
  }
  struct stat st {};
  ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  THolder again(lockFile, OtherUser, THold::FlockShared);
  EXPECT_FALSE(again.Held());
}

// Those who may write the folder take turns: the owner's own program that
// holds the lock of the project (or of the folder, as a build does) is
// waited for and named, while a reader holds its flock on the project too;
// with the runtime folder of the user's own, with a shared one that may
// not be used, and with none. Once it is gone, the owner writes.
TEST(LockReaders, TheOwnersProgramsTakeTurnsWithOrWithoutARuntimeFolder) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f;
  THolder reader(f.Project, OtherUser, THold::FlockExclusive);
  ASSERT_TRUE(reader.Held());
  const std::string before = ReadFileBytes(f.Project);
  const std::vector<std::pair<std::string, std::string>> runtimes[] = {
      {{"XDG_RUNTIME_DIR", f.Runtime}}, {{"XDG_RUNTIME_DIR", "/tmp"}}, {{"XDG_RUNTIME_DIR", ""}}};
  for (const auto &env : runtimes) {
    SCOPED_TRACE("XDG_RUNTIME_DIR=" + env[0].second);
    for (const THold how : {THold::FileLock, THold::FolderLock}) {
      SCOPED_TRACE(HoldName(how));
      THolder first(how == THold::FileLock ? f.Project : f.Folder, Owner, how);
      ASSERT_TRUE(first.Held()) << "the owner's first program did not take the lock";
      const std::string who = "process " + std::to_string(first.Pid()) + " (" + ProgramName() + ")";
      const std::string answer = AsOwner(TView::Plain, [&] {
        return how == THold::FileLock ? SaveAs(f.Project, "[D]\r\n") : BuildLock(f.Folder);
      }, {}, env);
      if (how == THold::FileLock)
        EXPECT_EQ(answer, "not locked: " + who + " holds the lock of \"" + f.Project +
                              "\" and did not let it go within 2 seconds");
      else
        EXPECT_EQ(answer, "waited for " + who);
      EXPECT_EQ(ReadFileBytes(f.Project), before);
    }
  }
  EXPECT_EQ(AsOwner(TView::Plain, [&] { return SaveAs(f.Project, "[D]\r\n") + BuildLock(f.Folder); }), "");
}

// A project folder its group may write (mode 2775, the group 54400): the
// lock file is made for the group (0660, the folder's group), the group's
// writers take turns on it (the other user's program that holds it keeps
// the owner waiting, unnamed: the owner may not look at that user's
// processes), and a third user who may only read the folder holds up
// nothing.
TEST(LockReaders, TheWritersOfAGroupsFolderTakeTurns) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f(02775);
  ASSERT_EQ(::chown(f.Folder.c_str(), Owner, SharedGroup), 0);
  ::chmod(f.Folder.c_str(), 02775);
  const std::vector<gid_t> group = {SharedGroup};
  ASSERT_EQ(AsOwner(TView::Plain, [&] { return SaveAs(f.Project, "[E]\r\n"); }, group), "");
  struct stat st {};
  ASSERT_EQ(::stat((f.Folder + "/.kolva-lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, SharedGroup);
  {
    THolder writer(f.Project, OtherUser, THold::FileLock, group);
    ASSERT_TRUE(writer.Held()) << "the group's other writer could not take the lock";
    EXPECT_EQ(AsOwner(TView::Plain, [&] { return SaveAs(f.Project, "[F]\r\n"); }, group),
              "not locked: another program holds the lock of \"" + f.Project +
                  "\" and did not let it go within 2 seconds");
    THolder builder(f.Folder, OtherUser, THold::FolderLock, group);
    ASSERT_TRUE(builder.Held());
    EXPECT_EQ(AsOwner(TView::Plain, [&] { return BuildLock(f.Folder); }, group),
              "waited for another program of a user who may write the project");
  }
  for (const THold how : {THold::FlockExclusive, THold::ExitedFlock, THold::OfdRead}) {
    SCOPED_TRACE(HoldName(how));
    THolder reader(f.Project, ThirdUser, how);
    ASSERT_TRUE(reader.Held());
    EXPECT_EQ(AsOwner(TView::Plain, [&] { return SaveAs(f.Project, "[G]\r\n") + BuildLock(f.Folder); }, group), "");
  }
  EXPECT_EQ(ReadFileBytes(f.Project), "[G]\r\n");
}

// Writers that come at once while the lock file is being replaced still
// take turns: each holds the folder's lock while it makes a mark file that
// must not be there (O_EXCL) and takes it away again; a mark that is there
// is a second writer inside. Two ways to a replacement: a lock file that
// others may open (0644 in a folder only its owner writes) before each
// round of the owner's programs, and a group's folder whose owner is not in
// the group (0775, the group 54400), where the owner's lock file and the
// group writer's each replace the other's.
TEST(LockReaders, WritersReplacingTheLockFileAtOnceStillTakeTurns) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f;
  const std::string lockFile = f.Folder + "/.kolva-lock", mark = f.Folder + "/inside";
  // Each writer takes the lock `rounds` times; its exit status is the
  // number of times it found another inside (90: it could not become the
  // user, 91: the lock was not taken).
  auto writers = [&](const std::vector<std::pair<unsigned, std::vector<gid_t>>> &users, int rounds) {
    std::vector<pid_t> pids;
    for (const auto &[uid, groups] : users) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        BecomeUser(uid, groups);
        int inside = 0;
        for (int r = 0; r < rounds; ++r) {
          TFolderLock lock(f.Folder);
          if (!lock.Held()) _exit(91);
          const int fd = ::open(mark.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
          if (fd < 0) {
            ++inside;
            continue;
          }
          ::close(fd);
          ::usleep(300);
          ::unlink(mark.c_str());
        }
        _exit(std::min(inside, 80));
      }
      pids.push_back(pid);
    }
    int found = 0;
    for (const pid_t pid : pids) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) < 90) << "status " << status;
      found += WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    }
    return found;
  };
  ASSERT_EQ(AsOwner(TView::Plain, [&] { return BuildLock(f.Folder); }), "");
  int loose = 0;
  for (int round = 0; round < 40; ++round) {
    ::chmod(lockFile.c_str(), 0644);
    loose += writers(std::vector<std::pair<unsigned, std::vector<gid_t>>>(6, {Owner, {}}), 1);
  }
  EXPECT_EQ(loose, 0) << "a loose lock file";
  ASSERT_EQ(::chown(f.Folder.c_str(), Owner, SharedGroup), 0);
  ::chmod(f.Folder.c_str(), 0775);
  const std::vector<gid_t> group = {SharedGroup};
  EXPECT_EQ(writers({{Owner, {}}, {Owner, {}}, {Owner, {}}, {OtherUser, group}, {OtherUser, group},
                     {OtherUser, group}},
                    300),
            0)
      << "the owner outside the folder's group";
}

// A settings file whose lock file others may read (as an older program or
// a looser umask left it): the other user's flock on that lock file, or on
// the settings file itself, holds up no write of the owner's registry.
TEST(LockReaders, AReadersLockOnASettingsLockFileHoldsUpNoWrite) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f;
  const std::string registry = f.User.Write("home/.config/kolva/registry.ini", "[Software\\Quillmark]\r\nA=1\r\n");
  const std::string lockFile = f.User.Write("home/.config/kolva/registry.ini.lock", "");
  ::chmod(lockFile.c_str(), 0644);
  ::chmod(registry.c_str(), 0644);
  for (const std::string &folder : {f.User.Home(), f.User.ConfigHome(), f.User.ConfigHome() + "/kolva"})
    ::chmod(folder.c_str(), 0755);
  const auto write = [&](const std::string &bytes) {
    return AsOwner(TView::Plain, [&] { return SaveAs(registry, bytes); }, {},
                   {{"XDG_CONFIG_HOME", f.User.ConfigHome()}, {"XDG_RUNTIME_DIR", f.Runtime}});
  };
  int n = 0;
  for (const THold how : {THold::FlockExclusive, THold::FlockShared, THold::OfdRead}) {
    SCOPED_TRACE(HoldName(how));
    for (const std::string &target : {lockFile, registry}) {
      THolder holder(target, OtherUser, how);
      // The loose lock file was replaced at the first write: then only the
      // settings file itself is there to lock.
      if (!holder.Held()) {
        EXPECT_EQ(target, lockFile);
        continue;
      }
      const std::string bytes = "[Software\\Quillmark]\r\nA=" + std::to_string(++n) + "\r\n";
      EXPECT_EQ(write(bytes), "");
      EXPECT_EQ(ReadFileBytes(registry), bytes);
    }
  }
  struct stat st {};
  ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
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

// Settings and cache folders that are not there yet, named inside a folder
// of the other user's that everybody may write (mode 777, as a shared
// folder), and in one of that user's with the sticky bit: nothing is made
// there (that user could rename or replace it at will); the settings go to
// a folder of the process's own, the cache too, and both say why. (Both
// were made there and used, without a word.)
TEST(LockReaders, NoFolderIsMadeInsideAFolderOfAnotherUsers) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOrdinaryUser user;
  for (const mode_t mode : {mode_t(0777), mode_t(01777)}) {
    SCOPED_TRACE(mode == 0777 ? "mode 777" : "mode 1777");
    const std::string shared = user.Root() + (mode == 0777 ? "/x" : "/y");
    fs::create_directories(shared);
    ::chown(shared.c_str(), OtherUser, OtherUser);
    ::chmod(shared.c_str(), mode);
    const std::string config = shared + "/newconf", cache = shared + "/newcache";
    const std::string answer = AsOwner(TView::Plain, [&] {
      ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
      ::unsetenv("XDG_RUNTIME_DIR");
      std::string said;
      const std::string settings = ProgramConfigDir("TERVANTO");
      if (settings.rfind(shared, 0) == 0) said += "settings in " + settings + "; ";
      const std::string above = ": the folder above it, " + shared + ", belongs to another user";
      if (SettingsFolderProblem() != config + above) said += "settings problem: " + SettingsFolderProblem() + "; ";
      std::string problem;
      const std::string objects = PrepareObjectCache(&problem);
      if (objects.rfind(shared, 0) == 0) said += "objects in " + objects + "; ";
      if (problem.rfind("The cache folder " + cache + " is not used (" + cache + above + "): this run keeps its "
                        "unit objects in ", 0) != 0)
        said += "cache problem: " + problem + "; ";
      std::string why;
      if (!UserRuntimeDir(&why).empty()) said += "a runtime folder; ";
      return said;
    });
    EXPECT_EQ(answer, "");
    EXPECT_FALSE(fs::exists(config));
    EXPECT_FALSE(fs::exists(cache));
  }
}

namespace {

// Whether files in `folder` can be given access list entries (the file
// system keeps them).
bool AccessListsKept(const std::string &folder) {
  const std::string probe = folder + "/.probe";
  const int fd = ::open(probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool kept = AddAccessEntries(fd, {{true, SharedGroup, 6}});
  ::close(fd);
  ::unlink(probe.c_str());
  return kept;
}

// Writers of `folder` (each a user and its groups) that each take its lock
// `rounds` times at once, each looking at the system from `view`: while it
// holds the lock, each makes a mark file that must not be there (O_EXCL)
// and takes it away again. The number of times a writer found another
// inside; -1 when `view` cannot be entered here.
int WritersInsideAtOnce(const std::string &folder, const std::vector<std::pair<unsigned, std::vector<gid_t>>> &users,
                        int rounds, TView view = TView::Plain) {
  const std::string mark = folder + "/inside";
  std::vector<pid_t> pids;
  for (const auto &[uid, groups] : users) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!EnterView(view)) _exit(ViewRefused);
      BecomeUser(uid, groups);
      int inside = 0;
      for (int r = 0; r < rounds; ++r) {
        TFolderLock lock(folder, [](const TFolderLockWait &w) { return w.Seconds < 30; });
        if (!lock.Held()) _exit(91);
        const int fd = ::open(mark.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0) {
          ++inside;
          continue;
        }
        ::close(fd);
        ::usleep(300);
        ::unlink(mark.c_str());
      }
      _exit(std::min(inside, 70));
    }
    pids.push_back(pid);
  }
  int found = 0;
  bool refused = false;
  for (const pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    refused = refused || (WIFEXITED(status) && WEXITSTATUS(status) == ViewRefused);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) < 70 || WEXITSTATUS(status) == ViewRefused))
        << "status " << status;
    found += WIFEXITED(status) && WEXITSTATUS(status) < 90 ? WEXITSTATUS(status) : 0;
  }
  return refused ? -1 : found;
}

}  // namespace

// A project folder its group may write (0770, and 2770) whose owner is no
// member of its group, and three writers (the owner and two members of the
// group) that look at the system through a /proc that shows no list of
// locks (hidepid=2,subset=pid), or through an empty /proc: they still take
// turns, as where the owner is in the group. The lock file's access list
// names the group (made by the owner) or the owner (made by a member), so
// that all of them lock the one file. (Each replaced the other's lock file
// while the list of locks could not be read, and two builds wrote into the
// folder at once.)
TEST(LockReaders, WritersTakeTurnsWhateverProcShows) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f(0770);
  if (!AccessListsKept(f.Folder)) GTEST_SKIP() << "this file system keeps no access lists";
  ASSERT_EQ(::chown(f.Folder.c_str(), Owner, SharedGroup), 0);
  const std::vector<gid_t> group = {SharedGroup};
  const std::vector<std::pair<unsigned, std::vector<gid_t>>> writers = {
      {Owner, {}}, {OtherUser, group}, {ThirdUser, group}, {Owner, {}}, {OtherUser, group}, {ThirdUser, group}};
  for (const mode_t mode : {mode_t(0770), mode_t(02770)}) {
    for (const TView view : {TView::PidsOnly, TView::EmptyProc}) {
      for (const bool ownerFirst : {true, false}) {
        SCOPED_TRACE(std::to_string(mode) + ViewName(view) + (ownerFirst ? ", the owner's lock file" : ", a member's"));
        ::chmod(f.Folder.c_str(), mode);
        ::unlink((f.Folder + "/.kolva-lock").c_str());
        // The first lock file is the owner's, or a member's.
        ASSERT_EQ(AsUser(ownerFirst ? Owner : OtherUser, TView::Plain, [&] { return BuildLock(f.Folder); },
                         ownerFirst ? std::vector<gid_t>{} : group),
                  "");
        const int inside = WritersInsideAtOnce(f.Folder, writers, 100, view);
        if (inside < 0) GTEST_SKIP() << "this system lets no test mount a /proc of its own";
        EXPECT_EQ(inside, 0) << "two writers held the folder at once";
        // Only the folder's writers may open the lock file.
        THolder reader(f.Folder + "/.kolva-lock", 54323, THold::FlockShared);
        EXPECT_FALSE(reader.Held());
      }
    }
  }
}

// A folder everybody may write (1777), its lock file made for everybody
// (0666): another user, a writer then, takes the folder's lock through it
// and keeps it. The owner closes the folder (chmod -R go-rwx, then 755):
// the owner's builds and saves do not wait for that user, whose lock was
// taken through a file that was loose once. (They waited the whole lock
// wait and failed, naming "another program of a user who may write the
// project".)
TEST(LockReaders, ALockTakenWhileTheLockFileWasLooseHoldsNobodyOnceTheFolderIsClosed) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOwnerFiles f(01777);
  const std::string lockFile = f.Folder + "/.kolva-lock";
  ASSERT_EQ(AsOwner(TView::Plain, [&] { return BuildLock(f.Folder); }), "");
  struct stat st {};
  ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  for (const THold how : {THold::FolderLock, THold::FileLock}) {
    SCOPED_TRACE(HoldName(how));
    ::chmod(f.Folder.c_str(), 01777);
    ::chmod(lockFile.c_str(), 0666);
    ASSERT_EQ(AsOwner(TView::Plain, [&] { return BuildLock(f.Folder); }), "") << "the loose file was made anew";
    THolder other(how == THold::FolderLock ? f.Folder : f.Project, OtherUser, how);
    ASSERT_TRUE(other.Held()) << "the other user, a writer, took no lock";
    EXPECT_EQ(AsOwner(TView::Plain, [&] { return BuildLock(f.Folder) + SaveAs(f.Project, "[H]\r\n"); }),
              how == THold::FolderLock ? "waited for another program of a user who may write the project"
                                       : "not locked: another program holds the lock of \"" + f.Project +
                                             "\" and did not let it go within 2 seconds")
        << "the other user, a writer while the folder is open, is waited for";
    ::usleep(20'000);
    // chmod -R go-rwx
    for (const auto &e : fs::recursive_directory_iterator(f.Folder)) {
      struct stat entry {};
      if (::lstat(e.path().c_str(), &entry) == 0 && !S_ISLNK(entry.st_mode))
        ::chmod(e.path().c_str(), entry.st_mode & 07700);
    }
    ::chmod(f.Folder.c_str(), 0755);
    for (const TView view : {TView::Plain, TView::PidsOnly}) {
      SCOPED_TRACE(ViewName(view));
      const std::string answer =
          AsOwner(view, [&] { return BuildLock(f.Folder) + SaveAs(f.Project, "[I]\r\n"); });
      if (answer == "view refused") continue;
      EXPECT_EQ(answer, "");
      EXPECT_EQ(ReadFileBytes(f.Project), "[I]\r\n");
    }
  }
}

// Two writers of a group's folder (2770 and 0770; the owner in the group
// and not) build in turns with the umask 022: what one writes (a unit
// object, a HEX file, a project), the other replaces, twenty times. (Half
// the builds failed: "Could not write the unit object ... (Permission
// denied)".)
TEST(LockReaders, TheWritersOfAGroupsFolderReplaceEachOthersFilesWhateverTheUmask) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  const std::vector<gid_t> group = {SharedGroup};
  for (const mode_t mode : {mode_t(02770), mode_t(0770)}) {
    for (const bool ownerInGroup : {true, false}) {
      SCOPED_TRACE(std::to_string(mode) + (ownerInGroup ? ", the owner in the group" : ", the owner outside it"));
      TOwnerFiles f(mode);
      ASSERT_EQ(::chown(f.Folder.c_str(), Owner, SharedGroup), 0);
      ::chmod(f.Folder.c_str(), mode);
      if (!ownerInGroup && !AccessListsKept(f.Folder)) GTEST_SKIP() << "this file system keeps no access lists";
      for (int round = 0; round < 20; ++round) {
        const bool owners = round % 2 == 0;
        const std::string bytes = "QOB round " + std::to_string(round);
        EXPECT_EQ(AsUser(owners ? Owner : OtherUser, TView::Plain,
                         [&] {
                           ::umask(022);
                           std::string said;
                           for (const char *name : {"/m.qob", "/m.hex", "/pR.zuv"}) {
                             std::string error;
                             if (!WriteBuildFile(f.Folder + name, bytes, &error)) said += name + (": " + error) + "; ";
                           }
                           return said;
                         },
                         owners && !ownerInGroup ? std::vector<gid_t>{} : group),
                  "")
            << "round " << round;
        EXPECT_EQ(ReadFileBytes(f.Folder + "/m.qob"), bytes);
      }
    }
  }
}

// The settings, cache and data folders are never taken below a folder of
// another user's (but root's), whatever its mode bits say now (1557: that
// user may give itself the write bit back and put a link in the folder's
// place), nor through a symbolic link that another user planted in a
// folder everybody may write (root's 1777), wherever the link points:
// nothing of the owner's is made or read there.
TEST(LockReaders, AFolderOfAnotherUserOrALinkPlantedInASharedFolderIsNeverTaken) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TOrdinaryUser user;
  const std::string other = user.Root() + "/other", shared = user.Root() + "/shared", mine = user.Root() + "/mine";
  for (const std::string &folder : {other + "/inside", shared, mine}) fs::create_directories(folder);
  ::chown(other.c_str(), OtherUser, OtherUser);
  ::chown((other + "/inside").c_str(), Owner, Owner);
  ::chmod(other.c_str(), 01557);
  ::chmod(shared.c_str(), 01777);
  ::chown(mine.c_str(), Owner, Owner);
  ::chmod(mine.c_str(), 0700);
  const std::string planted = shared + "/planted";
  ASSERT_EQ(::symlink(mine.c_str(), planted.c_str()), 0);
  ASSERT_EQ(::lchown(planted.c_str(), OtherUser, OtherUser), 0);
  for (const std::string &base : {other + "/inside", planted, planted + "/below"}) {
    SCOPED_TRACE(base);
    const std::string answer = AsOwner(TView::Plain, [&] {
      ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
      ::setenv("XDG_CACHE_HOME", base.c_str(), 1);
      ::setenv("XDG_DATA_HOME", base.c_str(), 1);
      ::unsetenv("XDG_RUNTIME_DIR");
      std::string said;
      const std::string settings = ProgramConfigDir("TERVANTO");
      if (settings.rfind(user.Root(), 0) == 0) said += "settings in " + settings + "; ";
      if (SettingsFolderProblem().empty()) said += "no settings problem; ";
      std::string problem;
      const std::string objects = PrepareObjectCache(&problem);
      if (objects.rfind(user.Root(), 0) == 0) said += "objects in " + objects + "; ";
      if (problem.rfind("The cache folder " + base + " is not used (" + base + ": ", 0) != 0)
        said += "cache problem: " + problem + "; ";
      if (OwnFolderProblem(UserDataHome(), UserDataHome() + "kolva/TERVANTO/chips").empty()) said += "chips taken; ";
      std::string why;
      if (!UserRuntimeDir(&why).empty()) said += "a runtime folder; ";
      return said;
    });
    EXPECT_EQ(answer, "");
  }
  EXPECT_TRUE(fs::is_empty(mine)) << "something was made in the owner's folder";
  EXPECT_TRUE(fs::is_empty(other + "/inside"));
}
