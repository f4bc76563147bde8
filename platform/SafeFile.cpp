#include "SafeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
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
#include "UserFolders.h"

namespace {

// The file a write of `path` replaces: the path itself, or the file that a
// symbolic link there points to, followed through every link (a relative
// link is read from the link's folder). Empty, with the reason in `error`,
// when the links cannot be read or go round in a loop.
std::string FileBehindLinks(std::string path, std::string &error) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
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

// "<tag>-" of the temporary files of writes of `target`.
std::string TemporaryTag(const std::string &target) {
  return IntToHex(Crc32(ExtractFileName(target)), 8) + "-";
}

// Removes the temporary files of earlier writes of the same file (found by
// `tag`) whose process has ended: a write killed midway.
void RemoveDeadLeftovers(const std::string &folder, const std::string &tag) {
  DIR *dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  const std::string prefix = ".kolva-" + tag;
  while (const dirent *e = ::readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name.size() <= prefix.size() + 4 || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - 4) != ".tmp")
      continue;
    const std::string_view rest = name.substr(prefix.size());
    const auto pid = TryTextToInt("$" + std::string(rest.substr(0, rest.find('-'))));
    if (!pid || *pid <= 0 || ::kill(pid_t(*pid), 0) == 0 || errno != ESRCH) continue;
    ::unlink((folder + std::string(name)).c_str());
  }
  ::closedir(dir);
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
  RemoveDeadLeftovers(folder, tag);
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
  if (std::fclose(FFile) != 0) fail();
  FFile = nullptr;
  if (ok && std::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    FError = std::strerror(errno);
    ok = false;
  }
  if (ok) ForgetFolderListings();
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
};
std::recursive_mutex &LockMutex() {
  static std::recursive_mutex m;
  return m;
}
std::map<std::string, THeldLock> &HeldLocks() {
  static std::map<std::string, THeldLock> held;
  return held;
}
// Lock files whose last wait ran out (under LockMutex).
std::set<std::string> &GivenUp() {
  static std::set<std::string> files;
  return files;
}
std::atomic<int64_t> LockWaitMicros{5'000'000};
// The wait for a lock whose last wait ran out.
constexpr int64_t RetryWaitMicros = 200'000;

// FNV-1a: the same 64 bits for the same path in every process and run.
uint64_t PathHash(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
  return h;
}

bool IsWithin(const fs::path &inner, const fs::path &outer) {
  const std::string a = IncludeTrailingPathDelimiter(inner.string()), b = IncludeTrailingPathDelimiter(outer.string());
  return a.compare(0, b.size(), b) == 0;
}

// The folder that holds the locks of files outside the settings folder;
// empty, with the reason in `why`, when there is no private one.
std::string LockFolder(std::string &why) {
  std::string runtimeWhy;
  const std::string runtime = UserRuntimeDir(&runtimeWhy);
  const std::string folder = runtime.empty() ? ProgramConfigDir("") + "locks/" : runtime + "kolva-locks/";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    why = folder + ": " + std::strerror(errno);
    return {};
  }
  if (!IsPrivateFolder(folder, &why)) return {};
  return folder;
}

std::string SecondsText(int64_t micros) {
  if (micros % 1'000'000 == 0) return IntToText(micros / 1'000'000) + (micros == 1'000'000 ? " second" : " seconds");
  return FloatToText((long double)(micros) / 1e6L, 3) + " seconds";
}

int FlockWithin(int fd, int operation, int64_t limit) {
  const auto start = std::chrono::steady_clock::now();
  int64_t step = 1000;
  for (;;) {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return errno;
    const int64_t spent =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    if (spent >= limit) return EWOULDBLOCK;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(step, limit - spent)));
    step = std::min<int64_t>(step * 2, 8000);
  }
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
    const int64_t wait = LockWaitMicros.load();
    const int err = FlockWithin(fd, LOCK_EX, GivenUp().count(lock) ? std::min(wait, RetryWaitMicros) : wait);
    if (err == 0) {
      GivenUp().erase(lock);
      return {};
    }
    if (err == EWOULDBLOCK) {
      GivenUp().insert(lock);
      why = "another program holds " + quoted + " and did not let it go within " + SecondsText(wait);
    } else {
      why = quoted + " cannot be locked (" + std::strerror(err) + ")";
    }
  }
  ::close(fd);
  fd = -1;
  return why;
}
}  // namespace

std::string FileLockPath(const std::string &path, std::string *why) {
  std::error_code ec, settingsEc;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec) {
    if (why) *why = path + ": " + ec.message();
    return {};
  }
  const fs::path folder = fs::weakly_canonical(absolute.parent_path(), ec);
  const fs::path settings = fs::weakly_canonical(fs::path(UserConfigHome()) / "kolva", settingsEc);
  if (!ec && !settingsEc && IsWithin(folder, settings)) return absolute.string() + ".lock";
  std::string reason;
  const std::string locks = LockFolder(reason);
  if (locks.empty()) {
    if (why) *why = reason;
    return {};
  }
  // The file that a write replaces: links followed, ".." resolved.
  fs::path file = fs::weakly_canonical(absolute, ec);
  if (ec) file = absolute.lexically_normal();
  const std::string name = file.filename().string();
  return locks + IntToHex(PathHash(file.string()), 16) + "-" + name.substr(0, 96) + ".lock";
}

int64_t FileLockWait() { return LockWaitMicros.load(); }

int64_t SetFileLockWait(int64_t microseconds) { return LockWaitMicros.exchange(microseconds); }

int LockWithin(int fd, int operation) { return FlockWithin(fd, operation, LockWaitMicros.load()); }

TFileLock::TFileLock(const std::string &path) {
  LockMutex().lock();
  std::string why;
  FKey = FileLockPath(path, &why);
  if (FKey.empty()) {
    FReason = "no private folder can hold its lock (" + why + ")";
    return;
  }
  THeldLock &held = HeldLocks()[FKey];
  if (held.Count++ == 0) held.Reason = TakeLock(FKey, held.Fd);
  FReason = held.Reason;
}

TFileLock::~TFileLock() {
  auto it = FKey.empty() ? HeldLocks().end() : HeldLocks().find(FKey);
  if (it != HeldLocks().end() && --it->second.Count == 0) {
    if (it->second.Fd >= 0) ::close(it->second.Fd);  // releases the lock
    HeldLocks().erase(it);
  }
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
