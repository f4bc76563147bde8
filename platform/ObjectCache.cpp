#include "ObjectCache.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unistd.h>

#include "PathUtils.h"

namespace fs = std::filesystem;

namespace {

std::string HomeFolder() {
  if (const char *home = std::getenv("HOME"); home && *home) return home;
  if (const passwd *entry = ::getpwuid(::geteuid()); entry && entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
  return {};
}

// The folder of Path as it is on the disk (letter case resolved).
std::string FolderOf(std::string_view Path) {
  std::string folder = ExtractFilePath(Path);
  if (folder.empty()) return ".";
  std::string resolved = ResolveCaseInsensitive(folder);
  return resolved.empty() ? folder : resolved;
}

std::string ExistingFile(const std::string &Path) {
  if (Path.empty()) return {};
  std::string resolved = ResolveCaseInsensitive(Path);
  std::error_code ec;
  return !resolved.empty() && fs::is_regular_file(resolved, ec) ? resolved : std::string();
}

}  // namespace

std::string ObjectCacheRoot() {
  std::string base;
  if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    const std::string home = HomeFolder();
    if (home.empty() || home[0] != '/') return {};
    base = home + "/.cache";
  }
  return (fs::path(base) / "kolva" / "objects").lexically_normal().string();
}

bool FolderWritable(std::string_view Folder) {
  const std::string folder = Folder.empty() ? std::string(".") : std::string(Folder);
  return ::access(folder.c_str(), W_OK) == 0;
}

std::string ObjectCachePath(std::string_view Path) {
  const std::string root = ObjectCacheRoot();
  if (root.empty()) return {};
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(FolderOf(Path), ec), ec);
  if (ec) return {};
  return (fs::path(root) / folder.relative_path() / ExtractFileName(Path)).string();
}

std::string BuildOutputPath(std::string_view PathBeside) {
  const std::string folder = FolderOf(PathBeside);
  std::error_code ec;
  if (FolderWritable(folder) || !fs::is_directory(folder, ec)) return std::string(PathBeside);
  const std::string cached = ObjectCachePath(PathBeside);
  return cached.empty() ? std::string(PathBeside) : cached;
}

std::string PathBesideSource(std::string_view OutputPath) {
  const std::string root = ObjectCacheRoot();
  if (root.empty() || OutputPath.size() <= root.size() + 1 || OutputPath.compare(0, root.size(), root) != 0 ||
      OutputPath[root.size()] != '/')
    return std::string(OutputPath);
  return std::string(OutputPath.substr(root.size()));
}

std::string FindBuildOutput(std::string_view PathBeside) {
  const std::string beside(PathBeside);
  const std::string output = BuildOutputPath(beside);
  if (output != beside)
    if (std::string found = ExistingFile(output); !found.empty()) return found;
  return ExistingFile(beside);
}
