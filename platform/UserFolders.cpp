#include "UserFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <mutex>
#include <string>
#include <vector>

#include "PathUtils.h"
#include "SafeFile.h"

namespace fs = std::filesystem;

namespace {

std::string HomeFolder() {
  if (const char *home = std::getenv("HOME"); home && *home) return home;
  if (const passwd *pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return fs::temp_directory_path().string();
}

// An absolute value of the variable, else the fallback below the home folder
// (the rules say a relative value is to be ignored).
std::string XdgFolder(const char *variable, const char *fallback) {
  if (const char *v = std::getenv(variable); v && *v == '/') return IncludeTrailingPathDelimiter(v);
  return IncludeTrailingPathDelimiter((fs::path(HomeFolder()) / fallback).string());
}

}  // namespace

std::string UserConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string UserDataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string UserCacheHome() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

bool IsPrivateFolder(const std::string &folder, std::string *why) {
  // Without its trailing separator, so that a link is seen as one.
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st {};
  const char *problem = nullptr;
  if (::lstat(path.c_str(), &st) != 0)
    problem = std::strerror(errno);
  else if (!S_ISDIR(st.st_mode))
    problem = "not a folder";
  else if (st.st_uid != ::geteuid())
    problem = "the folder belongs to another user";
  else if (st.st_mode & 077)
    problem = "others may use the folder";
  if (problem && why) *why = path + ": " + problem;
  return !problem;
}

std::string UserRuntimeDir(std::string *why) {
  if (const char *v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') {
    const std::string folder = IncludeTrailingPathDelimiter(v);
    if (IsPrivateFolder(folder)) return folder;
  }
  // A folder of the user's own below the cache folder; one made here is
  // closed to others at once.
  const fs::path own = fs::path(UserCacheHome()) / "kolva" / "runtime";
  // Never in a folder that another user made (who could replace it).
  if (std::string problem = OwnFolderProblem(UserCacheHome(), own.parent_path().string()); !problem.empty()) {
    if (why) *why = problem;
    return {};
  }
  const int made = ::mkdir(own.c_str(), 0700);
  const int madeErrno = errno;
  if (made != 0 && madeErrno != EEXIST) {
    // The folder above it could not be made: that is the reason.
    const fs::path above = own.parent_path();
    if (madeErrno == ENOENT && ::mkdir(above.c_str(), 0700) != 0 && errno != EEXIST) {
      if (why) *why = above.string() + ": " + std::strerror(errno);
      return {};
    }
    if (why) *why = own.string() + ": " + std::strerror(madeErrno);
    return {};
  }
  // One of the user's own that others may enter is closed to them.
  if (const int fd = ::open(own.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077)) ::fchmod(fd, 0700);
    ::close(fd);
  }
  if (!IsPrivateFolder(own.string(), why)) return {};
  return IncludeTrailingPathDelimiter(own.string());
}

namespace {
// Why a folder above `path` lets another user replace what is below it: it
// belongs to another user than this one or root (who may give itself the
// write bit back whenever it likes, whatever its mode bits say now), or
// others may write it and it has no sticky bit. Looked at from the nearest
// folder that is there up to the root, before anything is made below it.
std::string FolderAboveProblem(const std::string &path) {
  fs::path folder = fs::path(path).lexically_normal();
  while (folder.has_relative_path() && folder.filename().empty()) folder = folder.parent_path();
  for (fs::path at = folder.parent_path();; at = at.parent_path()) {
    struct stat st {};
    if (::stat(at.c_str(), &st) == 0) {
      const bool others = st.st_uid != ::geteuid() && st.st_uid != 0;
      const bool open = (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX);
      if (others || open)
        return folder.string() + ": the folder above it, " + at.string() +
               (others ? ", belongs to another user" : ", may be written by others and has no sticky bit");
    }
    if (!at.has_relative_path()) return {};
  }
}
}  // namespace

std::string BaseFolderProblem(const std::string &base) {
  const std::string &path = base;
  // A link on its way that another user planted in a folder others may
  // write (a sticky /tmp) is not followed: it may lead into any folder of
  // the user's.
  if (std::string link = LinkOnWayProblem(path); !link.empty()) {
    std::string shown = path;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    return shown + ": " + link;
  }
  // Another user who may replace a folder above it may replace it, and
  // what the programs keep there with it.
  if (std::string above = FolderAboveProblem(path); !above.empty()) return above;
  std::error_code ec;
  if (!fs::exists(path, ec)) {
    fs::create_directories(path, ec);
    if (ec) return path + ": " + ec.message();
    ::chmod(path.c_str(), 0700);
  }
  struct stat st {};
  const char *problem = nullptr;
  if (::stat(path.c_str(), &st) != 0)
    problem = std::strerror(errno);
  else if (!S_ISDIR(st.st_mode))
    problem = "not a folder";
  else if (st.st_uid != ::geteuid() && st.st_uid != 0)
    problem = "the folder belongs to another user";
  else if ((st.st_mode & 022) && !(st.st_mode & S_ISVTX))
    problem = "others may write the folder, and it has no sticky bit";
  return problem ? path + ": " + problem : std::string();
}

std::string OwnFolderProblem(const std::string &base, const std::string &folder) {
  if (std::string why = BaseFolderProblem(base); !why.empty()) return why;
  std::string top = base;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  fs::path at = fs::path(top);
  for (const fs::path &part : fs::path(folder).lexically_relative(top)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") return folder + ": it does not lie below " + base;
    at /= part;
    const std::string path = at.string();
    if (::mkdir(path.c_str(), 0700) == 0) continue;
    // A folder that cannot be made (a read-only folder above it) is no
    // folder of another user: what needs it says why it is not there.
    if (errno != EEXIST) return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    const char *problem = nullptr;
    if (fd < 0)
      problem = errno == ELOOP || errno == ENOTDIR ? "not a folder" : std::strerror(errno);
    else if (::fstat(fd, &st) != 0)
      problem = std::strerror(errno);
    else if (st.st_uid != ::geteuid())
      problem = "the folder belongs to another user";
    else if ((st.st_mode & 022) && ::fchmod(fd, st.st_mode & 07755) != 0)
      problem = "others may write the folder, and it cannot be closed to them";
    if (fd >= 0) ::close(fd);
    if (problem) return path + ": " + problem;
  }
  return {};
}

namespace {
// The fallback folders this process made.
struct TFallbackFolders {
  std::mutex Lock;
  std::vector<std::string> Folders;
  pid_t Maker = 0;
};
TFallbackFolders &FallbackFolders() {
  static TFallbackFolders *f = new TFallbackFolders;  // outlives other units' exit handlers
  return *f;
}
void RemoveAllFallbackFolders() { RemoveFallbackFolders(); }

std::string TemporaryBase() {
  const char *tmp = std::getenv("TMPDIR");
  return tmp && *tmp == '/' ? tmp : "/tmp";
}

struct TSettingsRefusal {
  std::mutex Lock;
  std::string Problem, Folder;
  pid_t Maker = 0;
};
TSettingsRefusal &SettingsRefusal() {
  static TSettingsRefusal *r = new TSettingsRefusal;
  return *r;
}
}  // namespace

std::string MakeFallbackFolder(const std::string &kind, std::string *why) {
  std::string pattern =
      TemporaryBase() + "/kolva-" + kind + "-" + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    if (why) *why = pattern + ": " + std::strerror(errno);
    return {};
  }
  TFallbackFolders &f = FallbackFolders();
  std::lock_guard<std::mutex> hold(f.Lock);
  // A child process (fork) keeps none of its parent's.
  if (f.Maker != ::getpid()) {
    if (f.Maker == 0) std::atexit(RemoveAllFallbackFolders);
    f.Folders.clear();
    f.Maker = ::getpid();
  }
  f.Folders.push_back(pattern);
  return pattern;
}

void RemoveFallbackFolders(const std::string &keep) {
  TFallbackFolders &f = FallbackFolders();
  std::lock_guard<std::mutex> hold(f.Lock);
  if (f.Maker != ::getpid()) return;
  std::vector<std::string> kept;
  for (const std::string &folder : f.Folders) {
    if (!keep.empty() && (keep + "/").rfind(folder + "/", 0) == 0) {
      kept.push_back(folder);
      continue;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  f.Folders = std::move(kept);
}

std::vector<std::string> StaleFallbackFolders(const std::string &kind) {
  const std::string base = TemporaryBase();
  std::vector<std::string> stale;
  DIR *dir = ::opendir(base.c_str());
  if (!dir) return stale;
  while (const dirent *e = ::readdir(dir)) {
    // "kolva-<kind>-<pid>-XXXXXX"
    const std::string name = e->d_name;
    if (name.rfind("kolva-", 0) != 0) continue;
    const size_t kindEnd = name.find('-', 6), pidEnd = kindEnd == std::string::npos ? kindEnd : name.find('-', kindEnd + 1);
    if (pidEnd == std::string::npos || pidEnd == kindEnd + 1 || name.size() != pidEnd + 7) continue;
    if (!kind.empty() && name.compare(6, kindEnd - 6, kind) != 0) continue;
    const std::string digits = name.substr(kindEnd + 1, pidEnd - kindEnd - 1);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::stol(digits));
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    // Only a folder of this user's own, not a link.
    struct stat st {};
    const std::string path = base + "/" + name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    stale.push_back(path);
  }
  ::closedir(dir);
  std::sort(stale.begin(), stale.end());
  return stale;
}

void RemoveStaleFallbackFolders() {
  for (const std::string &path : StaleFallbackFolders()) {
    std::error_code ec;
    // Text a program kept at a signal's end (in its settings folder there)
    // stays for its next start to offer.
    bool holdsKeptText = false;
    const fs::path programs = fs::path(FallbackConfigDir(path, ""));
    for (auto it = fs::directory_iterator(programs, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const fs::path kept = it->path() / KeptTextFolder;
      std::error_code kec;
      if (fs::is_directory(fs::symlink_status(kept, kec)) && !fs::is_empty(kept, kec)) holdsKeptText = true;
    }
    if (holdsKeptText) continue;
    ec.clear();
    fs::remove_all(path, ec);
  }
}

std::string ProgramConfigDir(const std::string &program) {
  const std::string base = UserConfigHome();
  fs::path folder = fs::path(base) / "kolva";
  if (!program.empty()) folder /= program;
  std::string problem = OwnFolderProblem(base, folder.string());
  TSettingsRefusal &r = SettingsRefusal();
  std::lock_guard<std::mutex> hold(r.Lock);
  r.Problem = problem;
  if (problem.empty()) return IncludeTrailingPathDelimiter(folder.string());
  // A folder of this process's own in its place.
  if (r.Folder.empty() || r.Maker != ::getpid()) {
    r.Folder = MakeFallbackFolder("settings");
    r.Maker = ::getpid();
  }
  const std::string own = FallbackConfigDir(r.Folder.empty() ? "/nonexistent" : r.Folder, program);
  std::error_code ec;
  fs::create_directories(own, ec);
  return own;
}

std::string FallbackConfigDir(const std::string &folder, const std::string &program) {
  fs::path own = fs::path(folder) / "kolva";
  if (!program.empty()) own /= program;
  return IncludeTrailingPathDelimiter(own.string());
}

std::string SettingsFolderProblem() {
  TSettingsRefusal &r = SettingsRefusal();
  std::lock_guard<std::mutex> hold(r.Lock);
  return r.Problem;
}
