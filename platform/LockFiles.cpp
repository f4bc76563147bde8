#include "LockFiles.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include "NumberText.h"
#include "PathUtils.h"
#include "SafeFile.h"
#include "StrUtils.h"
#include "WriterAccess.h"

namespace {

// The read and write bits of a lock file of `folder`: read and write for
// each class of users that may write the folder, and for the lock file's
// owner always (in a folder of no writer's, root's own lock file).
mode_t WriterBits(const struct stat &folder) {
  mode_t bits = S_IRUSR | S_IWUSR;
  if (folder.st_mode & S_IWGRP) bits |= S_IRGRP | S_IWGRP;
  if (folder.st_mode & S_IWOTH) bits |= S_IROTH | S_IWOTH;
  return bits;
}

// Whether the lock file `st` was changed since its maker made it: its
// maker leaves its change time no later than its modification time (see
// MarkMade), and a change of its modes, owner or group (a chmod -R that
// closed its folder) makes it later.
bool ChangedSinceMade(const struct stat &st) {
  return st.st_ctim.tv_sec > st.st_mtim.tv_sec ||
         (st.st_ctim.tv_sec == st.st_mtim.tv_sec && st.st_ctim.tv_nsec > st.st_mtim.tv_nsec);
}

// The read, write and run bits the lock file `st` gives its owning group:
// its mode's group bits, or with an access list the owning group's entry.
unsigned OwningGroupBits(const struct stat &st, const std::optional<TAccessList> &list) {
  return list ? list->OwningGroupBits & list->Mask : (st.st_mode >> 3) & 7;
}

// Whether only those who may write `folder` hold locks on the lock file
// `st` (its access list `list`): its bits are no looser than the folder's
// write bits, its group bits and the entries of its access list serve the
// folder's writers, its owner is a writer, and it was not changed since it
// was made (so no one opened it while it was looser: one that was loose
// once, its folder closed since with chmod -R, holds the locks of those
// who opened it while it was loose, writers then and no longer now).
bool OnlyWritersHold(const struct stat &st, const struct stat &folder, const std::optional<TAccessList> &list) {
  if (ChangedSinceMade(st)) return false;
  if (list && !AccessListOnlyForWriters(*list, folder)) return false;
  const mode_t bits = (st.st_mode & 07707) | mode_t(OwningGroupBits(st, list) << 3);
  if (bits & ~WriterBits(folder)) return false;
  const bool othersWrite = (folder.st_mode & S_IWOTH) != 0;
  if ((bits & S_IRWXG) && st.st_gid != folder.st_gid && !othersWrite) return false;
  if ((bits & S_IRWXU) && st.st_uid != folder.st_uid && st.st_uid != 0 && st.st_uid != ::geteuid() &&
      !(folder.st_mode & S_IWGRP) && !othersWrite)
    return false;
  return true;
}

// Whether the folder's owner and group, where they may write `folder`, may
// both read and write the lock file `st` (its access list `list`), so that
// every writer takes its turns on this one file. The folder's owner may
// when it owns the file, is named in its access list, or is a member of
// its group; the folder's group when it is the file's group or is named.
bool EveryWriterMayOpen(const struct stat &st, const struct stat &folder, const std::optional<TAccessList> &list) {
  constexpr unsigned rw = 6;
  const auto named = [&](bool group, unsigned id) {
    if (list)
      for (const TAccessEntry &e : list->Named)
        if (e.Group == group && e.Id == id) return e.Bits & list->Mask;
    return 0u;
  };
  // One that everybody may read and write (a folder everybody may write).
  if ((st.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH)) return true;
  const unsigned groupBits = OwningGroupBits(st, list);
  if ((folder.st_mode & S_IWUSR) && folder.st_uid != 0) {
    const bool owner = st.st_uid == folder.st_uid ? ((st.st_mode >> 6) & rw) == rw
                                                  : (named(false, folder.st_uid) & rw) == rw ||
                                                        ((groupBits & rw) == rw && UserInGroup(folder.st_uid, st.st_gid));
    if (!owner) return false;
  }
  if (folder.st_mode & S_IWGRP)
    return (st.st_gid == folder.st_gid && (groupBits & rw) == rw) || (named(true, folder.st_gid) & rw) == rw;
  return true;
}

// The devices where this process could give a lock file no access list:
// a lock file there that not every writer may open is not replaced for
// one that would be no better.
struct TNoLists {
  std::mutex Lock;
  std::set<dev_t> Devices;
};
TNoLists &NoLists() {
  static TNoLists *lists = new TNoLists;  // outlives other units' exit handlers
  return *lists;
}

bool ListsKept(dev_t device) {
  std::lock_guard<std::mutex> hold(NoLists().Lock);
  return NoLists().Devices.count(device) == 0;
}

// Whether this user may make and remove files in `folder`.
bool MayWriteFolder(const std::string &folder) {
  return ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// Whether `st` is the file (device, inode) of `other`.
bool SameFile(const struct stat &st, const struct stat &other) {
  return st.st_dev == other.st_dev && st.st_ino == other.st_ino;
}

int LockRange(int fd, uint64_t start, uint64_t length, short type);

// Marks the lock file `fd` as made (ChangedSinceMade): before it is named,
// its modification time a second ahead, so that the change time its naming
// gives it stays earlier; once named, both now.
void MarkMade(int fd, bool named) {
  struct timespec times[2] {};
  times[0].tv_nsec = UTIME_OMIT;
  if (named) {
    times[1].tv_nsec = UTIME_NOW;
  } else {
    ::clock_gettime(CLOCK_REALTIME, &times[1]);
    times[1].tv_sec += 1;
  }
  ::futimens(fd, times);
}

// Puts a new lock file fit for `folder` at `path`, locked whole from its
// making on, so that no one takes a byte of it before its maker lets go:
// made under a temporary name, then linked in where nothing is (`judged`
// null), or swapped with the file at `path` while that is still `judged`,
// the file the caller looked at. 0 with the new file open in `newFd`, or
// the errno (EEXIST: another writer made one meanwhile; EAGAIN: `path`
// names another file by now). `replaced` is the file the new one took the
// place of: `judged`, or another writer's new lock file that came in
// between the look and the swap; `replacedFd` that file open for reading,
// where this user may (-1 else), to see whether a lock on it is still held.
//
// Every writer of the folder may open the new file: its group is the
// folder's where the folder's group may write it, and where that group
// cannot be given (this user, the folder's owner, is no member of it) the
// file's access list names that group; where the folder's owner is no
// member of its group, the access list of another writer's file names the
// owner.
int PutLockFile(const std::string &path, const struct stat &folder, const struct stat *judged, int &newFd,
                struct stat &replaced, int *replacedFd = nullptr) {
  newFd = -1;
  if (replacedFd) *replacedFd = -1;
  const std::string temp = TemporaryNameFor(path);
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  mode_t bits = WriterBits(folder);
  // The folder's group, where its group may write it: a group this user is
  // no member of cannot be given, and then the group gets nothing.
  bool groupGiven = true;
  const uid_t me = ::geteuid();
  if (me == 0)
    groupGiven = ::fchown(fd, folder.st_uid, folder.st_gid) == 0;
  else if (bits & S_IRWXG)
    groupGiven = ::fchown(fd, uid_t(-1), folder.st_gid) == 0;
  if (!groupGiven) bits &= mode_t(~S_IRWXG);
  int err = ::fchmod(fd, bits) == 0 ? 0 : errno;
  // Those the group cannot be given to get it through the access list.
  std::vector<TAccessEntry> entries;
  if (!groupGiven && (folder.st_mode & S_IWGRP)) entries.push_back({true, unsigned(folder.st_gid), 6});
  if ((folder.st_mode & S_IWUSR) && (folder.st_mode & S_IWGRP) && folder.st_uid != me && folder.st_uid != 0 &&
      me != 0 && !UserInGroup(folder.st_uid, folder.st_gid))
    entries.push_back({false, unsigned(folder.st_uid), 6});
  if (!err && !entries.empty() && !AddAccessEntries(fd, entries)) {
    std::lock_guard<std::mutex> hold(NoLists().Lock);
    NoLists().Devices.insert(folder.st_dev);
  }
  if (!err) err = LockRange(fd, 0, 0, F_WRLCK);
  if (!err) MarkMade(fd, false);
  if (!err && judged) {
    struct stat named {};
    replaced = *judged;
    if (::lstat(path.c_str(), &named) != 0 || !SameFile(named, *judged)) {
      err = EAGAIN;
    } else if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
      ::lstat(temp.c_str(), &replaced);
      if (replacedFd) *replacedFd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } else if (errno == EINVAL || errno == ENOSYS) {  // no swap on this file system
      err = ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
    } else {
      err = errno;
    }
  } else if (!err && ::link(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    // A file system without hard links: renamed in while nothing is
    // there.
    struct stat there {};
    if (err != EEXIST && ::lstat(path.c_str(), &there) != 0 && errno == ENOENT)
      err = ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno;
  }
  ::unlink(temp.c_str());  // the new file's second name, or the file it replaced
  if (err) {
    ::close(fd);
    if (replacedFd && *replacedFd >= 0) ::close(*replacedFd);
    if (replacedFd) *replacedFd = -1;
  } else {
    MarkMade(fd, true);
    newFd = fd;
  }
  return err;
}

// Whether the system's list of locks (/proc/locks) shows any lock on the
// file (device, inode), whoever holds it; nullopt when the list cannot be
// read (a /proc that shows nothing, or only the processes).
std::optional<bool> AnyLockListed(dev_t device, ino_t inode) {
  std::FILE *f = std::fopen("/proc/locks", "re");
  if (!f) return std::nullopt;
  bool listed = false;
  char line[512];
  while (!listed && std::fgets(line, sizeof line, f)) {
    unsigned major = 0, minor = 0;
    unsigned long long ino = 0;
    // "1: OFDLCK ADVISORY  WRITE -1 fe:00:1056 0 0"; waiters show "->".
    if (std::strstr(line, "->")) continue;
    if (std::sscanf(line, "%*d: %*s %*s %*s %*d %x:%x:%llu", &major, &minor, &ino) != 3) continue;
    listed = major == ::major(device) && minor == ::minor(device) && ino == (unsigned long long)inode;
  }
  std::fclose(f);
  return listed;
}

// Whether the open file `fd` is the file that `path` names now.
bool StillNamed(int fd, const std::string &path) {
  struct stat open {}, named {};
  return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

// Locks (or with F_UNLCK lets go) `length` bytes from `start` (0: to the
// end of any file).
int LockRange(int fd, uint64_t start, uint64_t length, short type) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = off_t(start);
  fl.l_len = off_t(length);
  for (;;) {
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINTR) return errno == EACCES ? EAGAIN : errno;
  }
}

std::string ProgramOf(pid_t pid) {
  std::FILE *f = std::fopen(("/proc/" + IntToText(int64_t(pid)) + "/comm").c_str(), "re");
  if (!f) return {};
  char name[64] = {};
  const bool ok = std::fgets(name, sizeof name, f) != nullptr;
  std::fclose(f);
  if (!ok) return {};
  std::string text = name;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Whether the descriptor information `fdinfo` (of /proc/<pid>/fdinfo/<fd>)
// shows a lock on the file (device, inode) that covers `byte`.
bool InfoShowsLock(const std::string &fdinfo, dev_t device, ino_t inode, uint64_t byte) {
  std::FILE *f = std::fopen(fdinfo.c_str(), "re");
  if (!f) return false;
  bool shows = false;
  char line[512];
  while (!shows && std::fgets(line, sizeof line, f)) {
    // "lock:	1: OFDLCK ADVISORY  WRITE -1 fe:00:1056 5 5"
    if (std::strncmp(line, "lock:", 5) != 0 || std::strstr(line, "->")) continue;
    unsigned major = 0, minor = 0;
    unsigned long long ino = 0, start = 0;
    char end[32] = {};
    if (std::sscanf(line + 5, " %*d: %*s %*s %*s %*d %x:%x:%llu %llu %31s", &major, &minor, &ino, &start, end) != 5)
      continue;
    if (major != ::major(device) || minor != ::minor(device) || ino != (unsigned long long)inode) continue;
    const auto last = std::strcmp(end, "EOF") == 0 ? std::optional<int64_t>(INT64_MAX) : TryTextToInt64(end);
    shows = start <= byte && last && uint64_t(*last) >= byte;
  }
  std::fclose(f);
  return shows;
}

// The process that holds a lock on `byte` of the file (device, inode),
// found among the open files of the processes this one may look at.
TLockHolder FindHolder(dev_t device, ino_t inode, uint64_t byte) {
  TLockHolder holder;
  DIR *proc = ::opendir("/proc");
  if (!proc) return holder;
  const pid_t self = ::getpid();
  const uid_t me = ::geteuid();
  while (const dirent *e = ::readdir(proc)) {
    const auto pid = TryTextToInt(e->d_name);
    if (!pid || *pid <= 0 || *pid == self || e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string base = std::string("/proc/") + e->d_name;
    struct stat owner {};
    if (me != 0 && (::stat(base.c_str(), &owner) != 0 || owner.st_uid != me)) continue;
    DIR *fds = ::opendir((base + "/fd").c_str());
    if (!fds) continue;
    bool found = false;
    while (const dirent *d = ::readdir(fds)) {
      if (d->d_name[0] < '0' || d->d_name[0] > '9') continue;
      struct stat st {};
      if (::stat((base + "/fd/" + d->d_name).c_str(), &st) != 0 || st.st_dev != device || st.st_ino != inode) continue;
      if ((found = InfoShowsLock(base + "/fdinfo/" + d->d_name, device, inode, byte))) break;
    }
    ::closedir(fds);
    if (found) {
      holder.Pid = pid_t(*pid);
      holder.Program = ProgramOf(holder.Pid);
      break;
    }
  }
  ::closedir(proc);
  return holder;
}

}  // namespace

std::string TLockHolder::Text(const std::string &Unknown) const {
  if (!Pid) return Unknown;
  return "process " + IntToText(int64_t(Pid)) + (Program.empty() ? std::string() : " (" + Program + ")");
}

bool TLockHolder::IsKolvaProgram() const { return StartsText("kolva", Program); }

std::string FolderLockFile(const std::string &Folder) {
  return IncludeTrailingPathDelimiter(Folder.empty() ? std::string(".") : Folder) + ".kolva-lock";
}

uint64_t FileLockByte(const std::string &Name) {
  // FNV-1a of the name, within the range a lock may name, never byte 0.
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : Name) h = (h ^ c) * 1099511628211ull;
  return h % 0x3fffffffffffffffull + 1;
}

TLockFileByte::TLockFileByte(std::string LockFile, uint64_t Byte) : FLockFile(std::move(LockFile)), FByte(Byte) {}

TLockFileByte::~TLockFileByte() { Release(); }

void TLockFileByte::Release() {
  if (FPending >= 0) ::close(FPending);
  FPending = -1;
  ForgetReplaced();
  if (FFd < 0) return;
  ::close(FFd);  // lets the lock go
  FFd = -1;
}

void TLockFileByte::ForgetReplaced() {
  FReplaced.reset();
  if (FReplacedFd >= 0) ::close(FReplacedFd);
  FReplacedFd = -1;
}

void TLockFileByte::Replaced(const struct stat &File, int Fd) {
  ForgetReplaced();
  FReplaced = {File.st_dev, File.st_ino};
  FReplacedFd = Fd;
}

bool TLockFileByte::ReplacedMayBeHeld() const {
  if (!FReplaced) return false;
  // Asked of the file itself where this user may open it, whatever the
  // system's list of locks shows.
  if (FReplacedFd >= 0) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(FReplacedFd, F_OFD_GETLK, &fl) == 0) return fl.l_type != F_UNLCK;
  }
  // A list that cannot be read hides a writer's lock as well: waited for.
  return AnyLockListed(FReplaced->first, FReplaced->second).value_or(true);
}

// The lock file this writer put in place of another writer's, locked whole
// while a lock on the replaced one may still be held (so that no other
// writer takes the new one meanwhile): its own byte is kept once none is.
int TLockFileByte::TryPending() {
  if (ReplacedMayBeHeld()) return EWOULDBLOCK;
  const int fd = FPending;
  FPending = -1;
  ForgetReplaced();
  if (FByte > 0) LockRange(fd, 0, FByte, F_UNLCK);
  LockRange(fd, FByte + 1, 0, F_UNLCK);
  if (!StillNamed(fd, FLockFile)) {
    ::close(fd);
    return Try();
  }
  FFd = fd;
  return 0;
}

int TLockFileByte::Try() {
  if (FFd >= 0) return 0;
  if (FPending >= 0) return TryPending();
  FReason.clear();
  FFolderNotWritable = false;
  const std::string quoted = "its lock file \"" + FLockFile + "\"";
  const std::string folderPath = ExtractFilePath(FLockFile);
  const char *folderName = folderPath.empty() ? "." : folderPath.c_str();
  // The lock file may be replaced meanwhile by another writer: a lock taken
  // on a file that the name no longer names is taken again on the new one.
  for (int attempt = 0; attempt < 64; ++attempt) {
    struct stat folder {};
    if (::stat(folderName, &folder) != 0) {
      const int err = errno;
      FFolderNotWritable = true;
      FReason = quoted + " cannot be opened (" + std::strerror(err) + ")";
      return err;
    }
    const int fd = ::open(FLockFile.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      const int err = errno;
      struct stat there {};
      const bool link = ::lstat(FLockFile.c_str(), &there) == 0 && S_ISLNK(there.st_mode);
      if (link) {
        FReason = quoted + " cannot be used: it is a symbolic link";
        return ELOOP;
      }
      if (err == EISDIR) {
        FReason = quoted + " cannot be used: it is a folder";
        return err;
      }
      const bool writer = MayWriteFolder(folderPath);
      if (err == ENOENT && writer) {
        int made_fd = -1;
        struct stat none {};
        const int made = PutLockFile(FLockFile, folder, nullptr, made_fd, none);
        if (made == 0) {
          FPending = made_fd;
          return TryPending();
        }
        if (made == EEXIST) continue;
        FReason = quoted + " cannot be made (" + std::strerror(made) + ")";
        return made;
      }
      if (err == EACCES && writer) {
        // One that another writer made for other writers (a root's, one of
        // a group this user is not in, made where no access list can be
        // kept): when only writers of the folder hold locks on it, a lock
        // on it is a writer's and is waited for (also while the system's
        // list of locks cannot be read); one that nobody holds, or that
        // others may open too, is replaced by one this user may open.
        const bool writers = OnlyWritersHold(there, folder, ReadAccessList(-1, FLockFile.c_str()));
        if (writers && AnyLockListed(there.st_dev, there.st_ino).value_or(true)) return EWOULDBLOCK;
        int put_fd = -1, replacedFd = -1;
        struct stat replaced {};
        const int put = PutLockFile(FLockFile, folder, &there, put_fd, replaced, &replacedFd);
        if (put == EAGAIN) continue;
        if (put == 0) {
          // A writer that locked it after the look above holds it still:
          // it is waited for.
          FPending = put_fd;
          if (writers || !SameFile(replaced, there))
            Replaced(replaced, replacedFd);
          else if (replacedFd >= 0)
            ::close(replacedFd);
          return TryPending();
        }
      }
      FFolderNotWritable = !writer;
      FReason = quoted + " cannot be opened (" + std::strerror(err) + ")";
      return err;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      FReason = quoted + " cannot be used (" + std::strerror(err) + ")";
      return err;
    }
    if (const char *kind = KindOfNonRegularFile(st.st_mode)) {
      ::close(fd);
      FReason = quoted + " cannot be used: it is " + kind;
      return EINVAL;
    }
    // A lock file that others than the folder's writers may open, or that
    // was changed since it was made, is never locked: a new one takes its
    // place. So is one that not every writer may open (as older programs
    // made it in a folder whose owner is no member of its group), where
    // the new one can be opened by all. Where it cannot be replaced (a
    // sticky folder, another's file), it serves as it is.
    const std::optional<TAccessList> list = ReadAccessList(fd);
    const bool writers = OnlyWritersHold(st, folder, list);
    const bool narrow = writers && !EveryWriterMayOpen(st, folder, list) && ListsKept(folder.st_dev);
    if (!writers || narrow) {
      int put_fd = -1, replacedFd = -1;
      struct stat replaced {};
      const int put = PutLockFile(FLockFile, folder, &st, put_fd, replaced, &replacedFd);
      if (put == EAGAIN) {
        ::close(fd);
        continue;
      }
      if (put == 0) {
        // Those who held a loose file may be anybody: not waited for. The
        // writers who held a narrow one are, and so is a writer's new lock
        // file that came in between.
        FPending = put_fd;
        if (!SameFile(replaced, st)) {
          ::close(fd);
          Replaced(replaced, replacedFd);
        } else {
          if (replacedFd >= 0) ::close(replacedFd);
          if (narrow)
            Replaced(st, fd);
          else
            ::close(fd);
        }
        return TryPending();
      }
    }
    const int err = LockRange(fd, FByte, 1, F_WRLCK);
    if (err == 0 && StillNamed(fd, FLockFile)) {
      FFd = fd;
      return 0;
    }
    ::close(fd);
    if (err == 0) continue;
    if (err == EAGAIN) return EWOULDBLOCK;
    FReason = quoted + " cannot be locked (" + std::strerror(err) + ")";
    return err;
  }
  return EWOULDBLOCK;
}

TLockHolder TLockFileByte::Holder() const {
  if (FReplaced) return FindHolder(FReplaced->first, FReplaced->second, FByte);
  struct stat st {};
  if (::stat(FLockFile.c_str(), &st) != 0) return {};
  return FindHolder(st.st_dev, st.st_ino, FByte);
}
