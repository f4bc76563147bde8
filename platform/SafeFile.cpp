#include "SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Crc32.h"
#include "NumberText.h"
#include "PathUtils.h"
#include "LockTurns.h"
#include "UserFolders.h"

namespace {

// Who a uid is, for a message: "uid 1001" or "bob (uid 1001)".
std::string UserText(uid_t uid) {
  struct passwd pw {};
  struct passwd *found = nullptr;
  char buffer[1024];
  const std::string number = "uid " + IntToText(int64_t(uid));
  if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &found) == 0 && found && found->pw_name && *found->pw_name)
    return std::string(found->pw_name) + " (" + number + ")";
  return number;
}

// Whether the link `link` (its lstat `st`) may be followed. A link that
// another user planted in a folder that others than its owner may write
// (/tmp, a shared chip or project folder) could point a write at any file
// of this user: in such a folder a link is followed only when its owner is
// this user or the folder's owner, as the kernel's guard of links in
// sticky folders has it (whether or not that guard is on, and whatever
// the folder's sticky bit). "" when it may be followed, else why not.
std::string LinkRefusal(const std::string &link, const struct stat &st, bool first) {
  if (st.st_uid == ::geteuid()) return {};
  const std::string folder = ExtractFilePath(link);
  struct stat dir {};
  if (::stat(folder.empty() ? "." : folder.c_str(), &dir) != 0) return {};  // then nothing is written there
  if (dir.st_uid == st.st_uid || !(dir.st_mode & (S_IWGRP | S_IWOTH))) return {};
  return std::string(first ? "it is a symbolic link" : "the symbolic link \"" + link + "\" on its way is one") +
         " that another user, " + UserText(st.st_uid) +
         ", made in a folder that is not theirs: such a link is not followed";
}

// The file a write of `path` replaces: the path itself, or the file that a
// symbolic link there points to, followed through every link (a relative
// link is read from the link's folder) that LinkRefusal lets pass. Empty,
// with the reason in `error`, when the links cannot be read, go round in a
// loop or may not be followed.
std::string FileBehindLinks(std::string path, std::string &error, bool *refused = nullptr) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (std::string refusal = LinkRefusal(path, st, hops == 0); !refusal.empty()) {
      error = std::move(refusal);
      if (refused) *refused = true;
      return {};
    }
    char link[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    if (n < 0 || size_t(n) >= sizeof link) {
      error = std::strerror(n < 0 ? errno : ENAMETOOLONG);
      return {};
    }
    const std::string to(link, size_t(n));
    path = !to.empty() && to.front() == '/' ? to : ExtractFilePath(path) + to;
  }
  error = std::strerror(ELOOP);
  return {};
}

// A safe write of a file whose lock this thread holds on the file itself
// keeps it locked across the rename: LockReplacement locks the new file
// (a descriptor to pass to HandOverLock, -1 when there is no such lock),
// HandOverLock makes it the held lock once the new file is renamed in
// place (and lets it go when it was not). No other writer finds the file
// unlocked between the rename and the end of the lock.
int LockReplacement(const std::string &target, int newFile);
void HandOverLock(const std::string &target, int replacement, bool renamed);

// "<tag>-" of the temporary files of writes of `target`.
std::string TemporaryTag(const std::string &target) {
  return IntToHex(Crc32(ExtractFileName(target)), 8) + "-";
}

// Removes the temporary files of earlier writes of the same file (found by
// `tag`; of every file when `tag` is empty) whose process has ended: a
// write killed midway.
void RemoveDeadLeftovers(const std::string &folder, const std::string &tag) {
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::string prefix = ".kolva-" + tag;
  const size_t tagSize = 9;  // TemporaryTag: 8 digits and "-"
  while (const dirent *e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - 4) != ".tmp")
      continue;
    std::string_view rest = name.substr(prefix.size());
    if (tag.empty()) {
      if (rest.size() <= tagSize || rest[tagSize - 1] != '-') continue;
      rest.remove_prefix(tagSize);
    }
    const auto pid = TryTextToInt("$" + std::string(rest.substr(0, rest.find('-'))));
    if (!pid || *pid <= 0 || ::kill(pid_t(*pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink((folder + std::string(name)).c_str());
  }
  ::closedir(dir);
}

// The folders written into within the batches that live now.
std::mutex BatchLock;
int BatchCount = 0;
std::set<std::string> BatchFolders;

// Removes the dead leftovers a write of `target` (its tag `tag`) into
// `folder` should: those of the file, or within a batch those of the
// whole folder at its first write there.
void RemoveDeadLeftoversFor(const std::string &folder, const std::string &tag) {
  bool whole = false;
  {
    std::lock_guard<std::mutex> hold(BatchLock);
    if (BatchCount > 0) {
      if (!BatchFolders.insert(folder).second) return;
      whole = true;
    }
  }
  RemoveDeadLeftovers(folder, whole ? std::string() : tag);
}

// A read(2) that goes on after a signal; -1 on an error.
ssize_t ReadSome(int fd, char *into, size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, into, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

}  // namespace

// The temporary file's name is short whatever the target's name (which may
// already be as long as the file system allows) and is created exclusively,
// so that two writers never share one.
TSafeFileWriter::TSafeFileWriter(std::string target, TFileSync sync) : FSync(sync) {
  FTarget = FileBehindLinks(std::move(target), FError);
  // A file the user may not write stays as it is (root may write any).
  if (!FTarget.empty() && ::faccessat(AT_FDCWD, FTarget.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    FError = std::strerror(errno);
  if (!FError.empty()) {
    FFailed = true;
    return;
  }
  std::random_device rd;
  const std::string folder = ExtractFilePath(FTarget);
  const std::string tag = TemporaryTag(FTarget);
  RemoveDeadLeftoversFor(folder, tag);
  const std::string process = IntToHex(uint32_t(::getpid()), 1);
  for (int attempt = 0; attempt < 16 && !FFile; ++attempt) {
    FTemp = folder + ".kolva-" + tag + process + "-" + IntToHex(uint32_t(rd()), 8) + ".tmp";
    FFile = std::fopen(FTemp.c_str(), "wbx");
    if (!FFile && errno != EEXIST) break;
  }
  if (!FFile) {
    FError = std::strerror(errno);
    FFailed = true;
  }
}

TSafeFileWriter::~TSafeFileWriter() { Discard(); }

TWriteBatch::TWriteBatch() {
  std::lock_guard<std::mutex> hold(BatchLock);
  ++BatchCount;
}

TWriteBatch::~TWriteBatch() {
  std::lock_guard<std::mutex> hold(BatchLock);
  if (--BatchCount == 0) BatchFolders.clear();
}

bool TSafeFileWriter::Write(const void *data, size_t size) {
  if (!FFile || FFailed) return false;
  if (size && std::fwrite(data, 1, size, FFile) != size) {
    FError = std::strerror(errno);
    FFailed = true;
  }
  return !FFailed;
}

bool TSafeFileWriter::Commit() {
  if (!FFile) return false;
  bool ok = !FFailed;
  // Keep the system's text of the first failing step (a full disk shows at
  // the flush or the close).
  auto fail = [&] {
    if (ok && FError.empty()) FError = std::strerror(errno);
    ok = false;
  };
  if (std::fflush(FFile) != 0) fail();
  // A file that is replaced keeps its permissions.
  struct stat old {};
  const bool replaces = ::stat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (ok && replaces && ::fchmod(::fileno(FFile), old.st_mode & 07777) != 0) fail();
  if (ok && FSync == TFileSync::Durable && ::fsync(::fileno(FFile)) != 0) fail();
  // The lock of the file goes over to the new file before it takes the
  // file's place.
  const int replacement = ok ? LockReplacement(FTarget, ::fileno(FFile)) : -1;
  if (std::fclose(FFile) != 0) fail();
  FFile = nullptr;
  if (ok && std::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    FError = std::strerror(errno);
    ok = false;
  }
  HandOverLock(FTarget, replacement, ok);
  if (ok) NoteFileWritten(FTarget);
  if (!ok) std::remove(FTemp.c_str());
  return ok;
}

void TSafeFileWriter::Discard() {
  if (FFile) {
    std::fclose(FFile);
    FFile = nullptr;
    std::remove(FTemp.c_str());
  }
}

std::string LinkProblem(const std::string &path) {
  std::string error;
  FileBehindLinks(path, error);
  return error;
}

std::FILE *OpenFileInPlace(const std::string &path, bool append, std::string &error) {
  error = LinkProblem(path);
  if (!error.empty()) return nullptr;
  struct stat st {};
  const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (link ? 0 : O_NOFOLLOW);
  const int fd = ::open(path.c_str(), flags, 0666);
  std::FILE *file = fd >= 0 ? ::fdopen(fd, append ? "ab" : "wb") : nullptr;
  if (!file) {
    error = std::strerror(errno);
    if (fd >= 0) ::close(fd);
  }
  return file;
}

bool WriteFileSafely(const std::string &path, std::string_view bytes, std::string *error, TFileSync sync) {
  TSafeFileWriter w(path, sync);
  bool ok = w.Write(bytes) && w.Commit();
  if (!ok && error) *error = w.Error();
  return ok;
}

bool WriteBuildFile(const std::string &path, std::string_view bytes, std::string *error) {
  return WriteFileSafely(path, bytes, error, TFileSync::Replace);
}

void RemoveBuildFile(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return;
  if (::unlink(path.c_str()) == 0) ForgetFolderListings();
}

namespace {
// Reads what an open file holds from where it stands to its end.
bool ReadOpenFile(int fd, std::string &bytes);
}  // namespace

bool ReadWholeFile(const std::string &path, std::string &bytes, std::string *error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  errno = 0;
  const bool ok = ReadOpenFile(fd, bytes);
  if (!ok && error) *error = std::strerror(errno ? errno : EIO);
  ::close(fd);
  return ok;
}

const char *KindOfNonRegularFile(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return nullptr;
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFDIR: return "a folder";
    default: return "no regular file";
  }
}

namespace {
TFileIdentity IdentityOf(const struct stat &st) {
  TFileIdentity id;
  id.Exists = true;
  id.Device = st.st_dev;
  id.Inode = st.st_ino;
  id.Size = st.st_size;
  id.Seconds = st.st_mtim.tv_sec;
  id.Nanoseconds = st.st_mtim.tv_nsec;
  return id;
}
}  // namespace

TFileIdentity FileIdentity(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return IdentityOf(st);
}

bool ReadRegularFile(const std::string &path, std::string &bytes, std::string &error, TFileIdentity *identity,
                     long long maxSize) {
  bytes.clear();
  // Opening a FIFO for reading waits for a writer unless it is opened
  // without blocking; what it is is asked of the open file, so that
  // nothing can be put in its place between the look and the read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (!ok) error = std::strerror(errno);
  else if (S_ISDIR(st.st_mode)) {
    error = std::strerror(EISDIR);  // "it cannot be read (Is a directory)", as before
    ok = false;
  } else if (const char *kind = KindOfNonRegularFile(st.st_mode)) {
    error = std::string("it is ") + kind + ", not a regular file";
    ok = false;
  } else if (maxSize >= 0 && st.st_size > maxSize) {
    error = "it is " + IntToText(int64_t(st.st_size)) + " bytes long, far more than any settings file holds";
    ok = false;
  }
  if (ok) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (identity) *identity = IdentityOf(st);
    errno = 0;
    ok = ReadOpenFile(fd, bytes);
    if (!ok) error = std::strerror(errno ? errno : EIO);
    // A file that grew past the limit while it was read.
    if (ok && maxSize >= 0 && (long long)bytes.size() > maxSize) {
      error = "it is more than " + IntToText(maxSize) + " bytes long, far more than any settings file holds";
      ok = false;
    }
    if (!ok) bytes.clear();
  }
  ::close(fd);
  return ok;
}

bool ReadSettingsText(const std::string &path, std::string &bytes, std::string &error, TFileIdentity *identity) {
  if (!ReadRegularFile(path, bytes, error, identity, MaxSettingsFileSize)) return false;
  // What a crash can leave of a file: its length, its bytes all NUL. Read,
  // it would be settings of nothing, written over what was lost unsaid.
  if (!bytes.empty() && bytes.find('\0') != std::string::npos &&
      bytes.find_first_not_of(std::string_view("\0\r\n\t ", 5)) == std::string::npos) {
    error = "it is damaged: it holds nothing but NUL bytes";
    bytes.clear();
    return false;
  }
  return true;
}

namespace {
struct THeldLock {
  int Fd = -1;
  int Count = 0;
  std::string Reason;  // why it is not held; "" when it is
  // A lock on the file itself (not on a lock file beside it): its path,
  // which a safe write renames a new file to; and whether the lock made
  // the file, which was not there (an empty file, gone again at the
  // release unless a write put something in its place).
  bool OnFile = false;
  bool MadeFile = false;
  // The user's own turn of the file, taken after its lock.
  std::unique_ptr<TUserTurn> Turn;
};
std::recursive_mutex &LockMutex() {
  static std::recursive_mutex m;
  return m;
}
std::map<std::string, THeldLock> &HeldLocks() {
  static std::map<std::string, THeldLock> held;
  return held;
}
// Locks whose last wait ran out (under LockMutex).
std::set<std::string> &GivenUp() {
  static std::set<std::string> files;
  return files;
}
std::atomic<int64_t> LockWaitMicros{5'000'000};
// The wait for a lock whose last wait ran out.
constexpr int64_t RetryWaitMicros = 200'000;

bool IsWithin(const fs::path &inner, const fs::path &outer) {
  const std::string a = IncludeTrailingPathDelimiter(inner.string()), b = IncludeTrailingPathDelimiter(outer.string());
  return a.compare(0, b.size(), b) == 0;
}

std::string SecondsText(int64_t micros) {
  if (micros % 1'000'000 == 0) return IntToText(micros / 1'000'000) + (micros == 1'000'000 ? " second" : " seconds");
  return FloatToText((long double)(micros) / 1e6L, 3) + " seconds";
}

int64_t MicrosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

// Tries `attempt` until it answers anything but EWOULDBLOCK, or until
// `limit` microseconds since `start` have passed (then EWOULDBLOCK),
// sleeping a little longer between tries each time.
int RetryWithin(int64_t limit, const std::function<int()> &attempt,
                std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now()) {
  int64_t step = 1000;
  for (;;) {
    const int err = attempt();
    if (err != EWOULDBLOCK) return err;
    const int64_t spent = MicrosSince(start);
    if (spent >= limit) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(step, limit - spent)));
    step = std::min<int64_t>(step * 2, 8000);
  }
}

int FlockWithin(int fd, int operation, int64_t limit) {
  return RetryWithin(limit, [&] {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    return errno == EINTR ? EWOULDBLOCK : errno;
  });
}

// FlockWithin for a writer's lock on `fd` (`path` names it): a lock that
// only processes that may not write the file nor its folder hold (a user
// who may only read it) is not waited for: 0 then, as when it is taken.
int WriterLockWithin(int fd, const std::string &path, int64_t limit) {
  struct stat object {}, folder {};
  if (::fstat(fd, &object) != 0) return errno;
  const std::string parent = ExtractFilePath(path);
  const bool haveFolder = ::stat(parent.empty() ? "." : parent.c_str(), &folder) == 0;
  return RetryWithin(limit, [&] {
    const int err = TryWriterLock(fd, object, haveFolder ? &folder : nullptr);
    return err == ENOLCK ? 0 : err;
  });
}

// The wait for `key`: shorter after a wait that ran out.
int64_t WaitFor(const std::string &key) {
  const int64_t wait = LockWaitMicros.load();
  return GivenUp().count(key) ? std::min(wait, RetryWaitMicros) : wait;
}

// Takes the lock file `lock`; "" and its descriptor in `fd`, or why not.
std::string TakeLock(const std::string &lock, int &fd) {
  const std::string quoted = "its lock file \"" + lock + "\"";
  // Read-only is enough for flock: a lock file of another owner that may
  // be read (one that a run as root left) still serves. Never followed
  // through a link, never waited on in the opening.
  fd = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int err = errno;
    struct stat st {};
    if (::lstat(lock.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return quoted + " cannot be used: it is a symbolic link";
    if (err == EISDIR) return quoted + " cannot be used: it is a folder";
    return quoted + " cannot be opened (" + std::strerror(err) + ")";
  }
  struct stat st {};
  std::string why;
  if (::fstat(fd, &st) != 0) why = quoted + " cannot be used (" + std::strerror(errno) + ")";
  else if (const char *kind = KindOfNonRegularFile(st.st_mode)) why = quoted + " cannot be used: it is " + kind;
  if (why.empty()) {
    const int err = WriterLockWithin(fd, lock, WaitFor(lock));
    if (err == 0) {
      GivenUp().erase(lock);
      return {};
    }
    if (err == EWOULDBLOCK) {
      GivenUp().insert(lock);
      why = "another program holds " + quoted + " and did not let it go within " + SecondsText(LockWaitMicros.load());
    } else {
      why = quoted + " cannot be locked (" + std::strerror(err) + ")";
    }
  }
  ::close(fd);
  fd = -1;
  return why;
}

// Whether the open file `fd` is the file that `path` names now (a safe
// write of another program may have renamed a new file over it).
bool StillNamed(int fd, const std::string &path, struct stat *now = nullptr) {
  struct stat open {}, named {};
  if (::fstat(fd, &open) != 0 || ::lstat(path.c_str(), &named) != 0) return false;
  if (now) *now = named;
  return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Takes the lock on the file `file` itself (links already followed): a
// flock that every program of every user who may open the file sees,
// whatever their runtime folders, and no file beside it. A safe write
// renames a new file over the one locked, so a lock taken on a file that
// the path no longer names is let go and taken again on the file there
// now. A missing file is made (empty) to be locked and goes again at the
// release unless a write put a file in its place. Where nothing can be
// opened (no permission, no folder), no write can replace the file
// either: nothing is locked and the writer says why it failed. What is no
// regular file (a FIFO, a folder) is neither locked nor written.
std::string TakeFileLock(const std::string &file, THeldLock &held) {
  held.OnFile = true;
  const auto start = std::chrono::steady_clock::now();
  const int64_t wait = WaitFor(file);
  for (int attempt = 0;; ++attempt) {
    bool made = false;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
      made = fd >= 0;
      if (fd < 0 && errno == EEXIST && attempt < 1000) continue;  // another writer made it meanwhile
    }
    // A file that may be written but not read.
    if (fd < 0 && errno == EACCES) fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // (A link in the file's place, put there since its links were followed
    // or a loop of them, is no file either: the writer follows it or says
    // why it does not.)
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(fd);
      return {};
    }
    const int64_t left = std::max<int64_t>(wait - MicrosSince(start), 0);
    int err = WriterLockWithin(fd, file, left);
    // A network file system that locks only what is open for writing
    // (NFS): the file is opened so, when the user may write it; one the
    // user may not write, no write replaces.
    if (err == EBADF) {
      const int writable = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      ::close(fd);
      if (writable < 0) return {};
      fd = writable;
      err = WriterLockWithin(fd, file, std::max<int64_t>(wait - MicrosSince(start), 0));
    }
    if (err == 0 && StillNamed(fd, file)) {
      GivenUp().erase(file);
      held.Fd = fd;
      held.MadeFile = made;
      return {};
    }
    ::close(fd);
    if (err == 0 && attempt < 1000) continue;  // another program's write replaced the file
    if (err == EWOULDBLOCK || err == 0) {
      GivenUp().insert(file);
      return "another program holds the lock of \"" + file + "\" and did not let it go within " +
             SecondsText(LockWaitMicros.load());
    }
    return "\"" + file + "\" cannot be locked (" + std::strerror(err) + ")";
  }
}

// Lets a lock go; a file the lock made that still is the empty file made
// goes with it.
void ReleaseLock(THeldLock &held, const std::string &key) {
  held.Turn.reset();
  if (held.Fd < 0) return;
  struct stat st {};
  if (held.MadeFile && StillNamed(held.Fd, key, &st) && st.st_size == 0) ::unlink(key.c_str());
  ::close(held.Fd);  // releases the lock
  held.Fd = -1;
}

// Takes the user's own turn of the file whose lock `held` holds (its
// name `key`), within what is left of the wait begun at `start`; "" when
// taken, else why not (the lock let go again).
std::string TakeTurn(const std::string &key, THeldLock &held, std::chrono::steady_clock::time_point start) {
  auto turn = std::make_unique<TUserTurn>("file " + key);
  if (RetryWithin(WaitFor(key), [&] { return turn->Try() ? 0 : EWOULDBLOCK; }, start) == 0) {
    held.Turn = std::move(turn);
    return {};
  }
  GivenUp().insert(key);
  const bool onFile = held.OnFile;
  ReleaseLock(held, key);
  const std::string within = " and did not let it go within " + SecondsText(LockWaitMicros.load());
  return onFile ? "another program holds the lock of \"" + key + "\"" + within
                : "another program holds its lock file \"" + key + "\"" + within;
}

// The name under which a process keeps its lock of `file` (links already
// followed): the file's absolute path, its folder's links and ".." resolved.
std::string FileLockKey(const std::string &file) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(file, ec);
  if (ec) return file;
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
  return ((ec ? absolute.parent_path().lexically_normal() : folder) / absolute.filename()).string();
}

// Whether `file` lies in the programs' settings folder, whose files keep
// their locks beside them.
bool IsSettingsFile(const fs::path &absolute) {
  std::error_code ec, settingsEc;
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
  const fs::path settings = fs::weakly_canonical(fs::path(UserConfigHome()) / "kolva", settingsEc);
  return !ec && !settingsEc && IsWithin(folder, settings);
}
}  // namespace

namespace {
// What TFileLock locks for `path`: the lock file beside a settings file
// (`onFile` false), else the file itself behind its links (`onFile` set).
// Empty, with the reason in `why`, when that cannot be named.
std::string LockTarget(const std::string &path, std::string *why, bool &onFile) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  onFile = false;
  if (ec) {
    if (why) *why = path + ": " + ec.message();
    return {};
  }
  if (IsSettingsFile(absolute)) return absolute.string() + ".lock";
  onFile = true;
  std::string error;
  bool refused = false;
  const std::string file = FileBehindLinks(absolute.string(), error, &refused);
  if (refused) {
    if (why) *why = error;
    return {};
  }
  // Links that cannot be followed (a loop) name no file that a write can
  // replace: the writer says why; the lock is that of the path as it is.
  return FileLockKey(file.empty() ? absolute.string() : file);
}
}  // namespace

std::string FileLockPath(const std::string &path, std::string *why) {
  bool onFile = false;
  return LockTarget(path, why, onFile);
}

int64_t FileLockWait() { return LockWaitMicros.load(); }

int64_t SetFileLockWait(int64_t microseconds) { return LockWaitMicros.exchange(microseconds); }

int LockWithin(int fd, int operation) { return FlockWithin(fd, operation, LockWaitMicros.load()); }

TFileLock::TFileLock(const std::string &path) {
  LockMutex().lock();
  bool onFile = false;
  FKey = LockTarget(path, &FReason, onFile);
  if (FKey.empty()) {
    if (FReason.empty()) FReason = "its lock cannot be named";
    return;
  }
  THeldLock &held = HeldLocks()[FKey];
  if (held.Count++ == 0) {
    const auto start = std::chrono::steady_clock::now();
    held.Reason = onFile ? TakeFileLock(FKey, held) : TakeLock(FKey, held.Fd);
    if (held.Reason.empty()) held.Reason = TakeTurn(FKey, held, start);
  }
  FReason = held.Reason;
}

bool TFileLock::MadeFile() const {
  auto it = FKey.empty() ? HeldLocks().end() : HeldLocks().find(FKey);
  return it != HeldLocks().end() && it->second.MadeFile;
}

TFileLock::~TFileLock() {
  auto it = FKey.empty() ? HeldLocks().end() : HeldLocks().find(FKey);
  if (it != HeldLocks().end() && --it->second.Count == 0) {
    ReleaseLock(it->second, FKey);
    HeldLocks().erase(it);
  }
  LockMutex().unlock();
}

namespace {
// The lock this thread holds on the file `target` itself, if any (another
// thread's locks are no concern of this one: while one holds a lock, the
// others wait at LockMutex).
THeldLock *HeldFileLock(const std::string &target, std::string &key) {
  std::unique_lock<std::recursive_mutex> mine(LockMutex(), std::try_to_lock);
  if (!mine.owns_lock() || HeldLocks().empty()) return nullptr;
  key = FileLockKey(target);
  auto it = HeldLocks().find(key);
  return it != HeldLocks().end() && it->second.OnFile && it->second.Fd >= 0 ? &it->second : nullptr;
}

int LockReplacement(const std::string &target, int newFile) {
  std::string key;
  if (!HeldFileLock(target, key)) return -1;
  const int fd = ::fcntl(newFile, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A file of a fresh name that no one else has opened to lock.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void HandOverLock(const std::string &target, int replacement, bool renamed) {
  if (replacement < 0) return;
  std::string key;
  THeldLock *held = renamed ? HeldFileLock(target, key) : nullptr;
  if (!held) {
    ::close(replacement);
    return;
  }
  ::close(held->Fd);  // the replaced file's lock: its waiters find the new file and wait for it
  held->Fd = replacement;
  held->MadeFile = false;
}
}  // namespace

namespace {
bool ReadOpenFile(int fd, std::string &bytes) {
  // The string takes the size the file has now; a file that grows meanwhile
  // is read to its end all the same, one that shrinks to where it ends.
  struct stat st {};
  bytes.assign(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? size_t(st.st_size) : 0, '\0');
  size_t have = 0;
  bool ok = true;
  for (;;) {
    if (have == bytes.size()) {
      char more[4096];
      const ssize_t n = ReadSome(fd, more, sizeof more);
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      bytes.append(more, size_t(n));
      have += size_t(n);
      continue;
    }
    const ssize_t n = ReadSome(fd, bytes.data() + have, bytes.size() - have);
    if (n <= 0) {
      ok = n == 0;
      bytes.resize(have);
      break;
    }
    have += size_t(n);
  }
  return ok;
}
}  // namespace

bool ReadFilePieces(const std::string &path, const std::function<bool(std::string_view)> &piece) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[16384];
  bool ok = true;
  for (;;) {
    const ssize_t n = ReadSome(fd, buffer, sizeof buffer);
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!piece(std::string_view(buffer, size_t(n)))) break;
  }
  ::close(fd);
  return ok;
}
