#include "UserFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <mutex>
#include <string>
#include <vector>

#include "PathUtils.h"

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

std::string BaseFolderProblem(const std::string &base) {
  const std::string &path = base;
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
struct TSettingsRefusal {
  std::mutex Lock;
  std::string Problem, Folder;
  pid_t Maker = 0;
};
TSettingsRefusal &SettingsRefusal() {
  static TSettingsRefusal *r = new TSettingsRefusal;
  return *r;
}
void RemoveSettingsFolder() {
  TSettingsRefusal &r = SettingsRefusal();
  if (r.Folder.empty() || r.Maker != ::getpid()) return;
  std::error_code ec;
  fs::remove_all(r.Folder, ec);
}
}  // namespace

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
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/kolva-settings-XXXXXX";
    if (::mkdtemp(pattern.data())) {
      if (r.Folder.empty()) std::atexit(RemoveSettingsFolder);
      r.Folder = pattern;
      r.Maker = ::getpid();
    }
  }
  fs::path own = fs::path(r.Folder.empty() ? "/nonexistent" : r.Folder) / "kolva";
  if (!program.empty()) own /= program;
  std::error_code ec;
  fs::create_directories(own, ec);
  return IncludeTrailingPathDelimiter(own.string());
}

std::string SettingsFolderProblem() {
  TSettingsRefusal &r = SettingsRefusal();
  std::lock_guard<std::mutex> hold(r.Lock);
  return r.Problem;
}
