#include "SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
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
#include "LockFiles.h"
#include "UserFolders.h"
#include "WriterAccess.h"

namespace fs = std::filesystem;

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

// LinkOnWayProblem for `path`, `hops` links followed so far; `named` when
// `path` is the one the caller named (a refused link that is the path
// itself is said as the path).
std::string LinkOnWay(const std::string &path, int &hops, bool named) {
  fs::path at;
  const fs::path whole = fs::path(path).lexically_normal();
  for (const fs::path &part : whole) {
    at /= part;
    if (part.empty() || !at.has_relative_path()) continue;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) return {};  // nothing further is there to follow
    if (!S_ISLNK(st.st_mode)) continue;
    if (++hops > 40) return std::strerror(ELOOP);
    const bool itself = named && (at == whole || at / "" == whole);
    if (std::string refusal = LinkRefusal(at.string(), st, itself); !refusal.empty()) return refusal;
    char link[PATH_MAX];
    const ssize_t n = ::readlink(at.c_str(), link, sizeof link);
    if (n < 0 || size_t(n) >= sizeof link) return std::strerror(n < 0 ? errno : ENAMETOOLONG);
    const fs::path to(std::string(link, size_t(n)));
    const fs::path target = (to.is_absolute() ? to : at.parent_path() / to).lexically_normal();
    // The links on the target's own way, then on from where it leads.
    if (std::string refusal = LinkOnWay(target.string(), hops, false); !refusal.empty()) return refusal;
    std::error_code ec;
    at = fs::weakly_canonical(target, ec);
    if (ec) return {};
  }
  return {};
}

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
  RemoveDeadLeftoversFor(ExtractFilePath(FTarget), TemporaryTag(FTarget));
  for (int attempt = 0; attempt < 16 && !FFile; ++attempt) {
    FTemp = TemporaryNameFor(FTarget);
    FFile = std::fopen(FTemp.c_str(), "wbx");
    if (!FFile && errno != EEXIST) break;
  }
  if (!FFile) {
    FError = std::strerror(errno);
    FFailed = true;
  }
}

std::string TemporaryNameFor(const std::string &target) {
  static thread_local std::mt19937 numbers{std::random_device{}()};
  return ExtractFilePath(target) + ".kolva-" + TemporaryTag(target) + IntToHex(uint32_t(::getpid()), 1) + "-" +
         IntToHex(uint32_t(numbers()), 8) + ".tmp";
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
  // In a folder its group may write, every writer may replace it, whatever
  // the umask (platform/WriterAccess.h).
  if (ok) {
    const std::string folderPath = ExtractFilePath(FTarget);
    struct stat folder {}, made {};
    if (::stat(folderPath.empty() ? "." : folderPath.c_str(), &folder) == 0 && (folder.st_mode & S_IWGRP) &&
        ::fstat(::fileno(FFile), &made) == 0)
      OpenToFolderWriters(::fileno(FFile), folder, made.st_mode & 07777);
  }
  if (ok && FSync == TFileSync::Durable && ::fsync(::fileno(FFile)) != 0) fail();
  if (std::fclose(FFile) != 0) fail();
  FFile = nullptr;
  if (ok && std::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    FError = std::strerror(errno);
    ok = false;
  }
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

std::string LinkOnWayProblem(const std::string &path) {
  int hops = 0;
  return LinkOnWay(path, hops, true);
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
// A lock this process holds: the lock file's byte, how many takers share
// it, and why it is not held ("" when it is).
struct THeldLock {
  std::unique_ptr<TLockFileByte> Lock;
  int Count = 0;
  std::string Reason;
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

// The wait for `key`: shorter after a wait that ran out.
int64_t WaitFor(const std::string &key) {
  const int64_t wait = LockWaitMicros.load();
  return GivenUp().count(key) ? std::min(wait, RetryWaitMicros) : wait;
}

// What TFileLock locks for a file.
struct TLockTarget {
  std::string Key;       // the name a process keeps the lock under
  std::string LockFile;  // the lock file
  uint64_t Byte = 0;     // its byte
  bool Settings = false; // a settings file's own lock file beside it
};

// Takes the lock of `target` within the lock's wait; "" when held, else
// why not.
std::string TakeLock(const TLockTarget &target, THeldLock &held) {
  auto lock = std::make_unique<TLockFileByte>(target.LockFile, target.Byte);
  const int err = RetryWithin(WaitFor(target.Key), [&] { return lock->Try(); });
  if (err == 0) {
    GivenUp().erase(target.Key);
    held.Lock = std::move(lock);
    return {};
  }
  // A file of a folder this user may not write is replaced by no write
  // either: nothing is locked, and the write says why it fails. A settings
  // file's lock file says why it cannot be used.
  if (err != EWOULDBLOCK) return target.Settings || !lock->FolderNotWritable() ? lock->Reason() : std::string();
  GivenUp().insert(target.Key);
  const std::string holder = lock->Holder().Text("another program");
  const std::string within = " and did not let it go within " + SecondsText(LockWaitMicros.load());
  return target.Settings ? holder + " holds its lock file \"" + target.LockFile + "\"" + within
                         : holder + " holds the lock of \"" + target.Key + "\"" + within;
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

// What TFileLock locks for `path`: the lock file beside a settings file,
// else a byte of the lock file of the folder of the file behind its links.
// No lock file, with the reason in `why`, when that cannot be named.
TLockTarget LockTarget(const std::string &path, std::string *why) {
  TLockTarget target;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) {
    if (why) *why = path + ": " + ec.message();
    return target;
  }
  if (IsSettingsFile(absolute)) {
    target.Settings = true;
    target.Key = target.LockFile = absolute.string() + ".lock";
    return target;
  }
  std::string error;
  bool refused = false;
  const std::string file = FileBehindLinks(absolute.string(), error, &refused);
  if (refused) {
    if (why) *why = error;
    return target;
  }
  // Links that cannot be followed (a loop) name no file that a write can
  // replace: the writer says why; the lock is that of the path as it is.
  target.Key = FileLockKey(file.empty() ? absolute.string() : file);
  target.LockFile = FolderLockFile(ExtractFilePath(target.Key));
  target.Byte = FileLockByte(ExtractFileName(target.Key));
  return target;
}
}  // namespace

std::string FileLockPath(const std::string &path, std::string *why) { return LockTarget(path, why).LockFile; }

int64_t FileLockWait() { return LockWaitMicros.load(); }

int64_t SetFileLockWait(int64_t microseconds) { return LockWaitMicros.exchange(microseconds); }

int LockWithin(int fd, int operation) { return FlockWithin(fd, operation, LockWaitMicros.load()); }

TFileLock::TFileLock(const std::string &path) {
  LockMutex().lock();
  const TLockTarget target = LockTarget(path, &FReason);
  FKey = target.Key;
  if (FKey.empty()) {
    if (FReason.empty()) FReason = "its lock cannot be named";
    return;
  }
  THeldLock &held = HeldLocks()[FKey];
  if (held.Count++ == 0) held.Reason = TakeLock(target, held);
  FReason = held.Reason;
}

TFileLock::~TFileLock() {
  auto it = FKey.empty() ? HeldLocks().end() : HeldLocks().find(FKey);
  if (it != HeldLocks().end() && --it->second.Count == 0) HeldLocks().erase(it);
  LockMutex().unlock();
}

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
