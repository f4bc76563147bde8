#include "UserFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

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
  std::error_code ec;
  fs::create_directories(own.parent_path(), ec);
  if (ec) {
    if (why) *why = own.parent_path().string() + ": " + ec.message();
    return {};
  }
  const int made = ::mkdir(own.c_str(), 0700);
  const int madeErrno = errno;
  if (made != 0 && madeErrno != EEXIST) {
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

std::string ProgramConfigDir(const std::string &program) {
  fs::path folder = fs::path(UserConfigHome()) / "kolva";
  if (!program.empty()) folder /= program;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return IncludeTrailingPathDelimiter(folder.string());
}
