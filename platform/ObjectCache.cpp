#include "ObjectCache.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <system_error>
#include <unordered_map>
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

TObjectVariant &Variant() {
  static TObjectVariant variant;
  return variant;
}

std::string CacheBase() {
  if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
  const std::string home = HomeFolder();
  if (home.empty() || home[0] != '/') return {};
  return home + "/.cache";
}

// The absolute folder with links resolved, without a trailing "/"; asked
// for every unit object path, so each folder is resolved once.
std::string CanonicalFolder(const std::string &Folder) {
  static std::unordered_map<std::string, std::string> known;
  if (auto it = known.find(Folder); it != known.end()) return it->second;
  std::error_code ec;
  std::string text = fs::weakly_canonical(fs::absolute(Folder, ec), ec).string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (known.size() > 4096) known.clear();
  known.emplace(Folder, text);
  return text;
}

// The variant's cache path of PathBeside; "" when no variant applies.
std::string VariantPath(std::string_view PathBeside) {
  const TObjectVariant &v = Variant();
  if (v.Key.empty()) return {};
  const std::string root = VariantCacheRoot();
  if (root.empty()) return {};
  const std::string folder = CanonicalFolder(FolderOf(PathBeside));
  for (const std::string &own : v.OwnFolders)
    if (CanonicalFolder(own) == folder) return {};
  return (fs::path(root) / v.Key / fs::path(folder).relative_path() / ExtractFileName(PathBeside)).string();
}

// Where the output goes without a variant: beside the source, or in the
// folder's cache when the folder cannot be written.
std::string PlainOutputPath(std::string_view PathBeside) {
  const std::string folder = FolderOf(PathBeside);
  std::error_code ec;
  if (FolderWritable(folder) || !fs::is_directory(folder, ec)) return std::string(PathBeside);
  const std::string cached = ObjectCachePath(PathBeside);
  return cached.empty() ? std::string(PathBeside) : cached;
}

}  // namespace

std::string ObjectVariantKey(std::string_view Device, double ClockMhz, bool Icd) {
  std::string key;
  for (char c : Device) key += std::isalnum(static_cast<unsigned char>(c)) ? char(std::toupper(static_cast<unsigned char>(c))) : '-';
  char clock[40];
  std::snprintf(clock, sizeof clock, "_%.9g", ClockMhz);
  for (char *c = clock; *c; ++c)
    if (*c == ',') *c = '.';  // a locale's decimal comma
  return key + clock + (Icd ? "_icd" : "");
}

void SetObjectVariant(TObjectVariant V) { Variant() = std::move(V); }
const TObjectVariant &ObjectVariant() { return Variant(); }

std::string VariantCacheRoot() {
  const std::string base = CacheBase();
  if (base.empty()) return {};
  // Asked for every unit object looked up: made once per cache folder.
  thread_local std::string lastBase, lastRoot;
  if (base != lastBase || lastRoot.empty()) {
    lastRoot = (fs::path(base) / "kolva" / "variants").lexically_normal().string();
    lastBase = base;
  }
  return lastRoot;
}

std::string ObjectCacheRoot() {
  const std::string base = CacheBase();
  if (base.empty()) return {};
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
  if (std::string variant = VariantPath(PathBeside); !variant.empty()) return variant;
  return PlainOutputPath(PathBeside);
}

std::string PathBesideSource(std::string_view OutputPath) {
  // <variants>/<key>/<absolute folder>/<file>
  if (const std::string variants = VariantCacheRoot();
      !variants.empty() && OutputPath.size() > variants.size() + 1 &&
      OutputPath.compare(0, variants.size(), variants) == 0 && OutputPath[variants.size()] == '/') {
    const size_t slash = OutputPath.find('/', variants.size() + 1);
    if (slash != std::string_view::npos) return std::string(OutputPath.substr(slash));
  }
  const std::string root = ObjectCacheRoot();
  if (root.empty() || OutputPath.size() <= root.size() + 1 || OutputPath.compare(0, root.size(), root) != 0 ||
      OutputPath[root.size()] != '/')
    return std::string(OutputPath);
  return std::string(OutputPath.substr(root.size()));
}

std::string FindBuildOutput(std::string_view PathBeside) {
  const std::string beside(PathBeside);
  // The variant's copy, else the object of the folder's own place (an
  // object shipped without its source, say).
  if (const std::string variant = VariantPath(beside); !variant.empty())
    if (std::string found = ExistingFile(variant); !found.empty()) return found;
  const std::string output = PlainOutputPath(beside);
  if (output != beside)
    if (std::string found = ExistingFile(output); !found.empty()) return found;
  return ExistingFile(beside);
}
