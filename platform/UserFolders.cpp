#include "UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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

std::string UserRuntimeDir() {
  if (const char *v = std::getenv("XDG_RUNTIME_DIR"); v && *v == '/') return IncludeTrailingPathDelimiter(v);
  const fs::path folder = fs::temp_directory_path() / ("kolva-runtime-" + std::to_string(getuid()));
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  // Someone else's folder of that name is not ours to use.
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid())
    return IncludeTrailingPathDelimiter(fs::temp_directory_path().string());
  ::chmod(folder.c_str(), 0700);
  return IncludeTrailingPathDelimiter(folder.string());
}

std::string ProgramConfigDir(const std::string &program) {
  fs::path folder = fs::path(UserConfigHome()) / "kolva";
  if (!program.empty()) folder /= program;
  std::error_code ec;
  fs::create_directories(folder, ec);
  return IncludeTrailingPathDelimiter(folder.string());
}
