#include "ObjectCache.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unordered_map>
#include <unistd.h>
#include <vector>

#include "PathUtils.h"
#include "UserFolders.h"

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

// The user's cache folder as the environment names it.
std::string NamedCacheBase() {
  if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/') return xdg;
  const std::string home = HomeFolder();
  if (home.empty() || home[0] != '/') return {};
  return home + "/.cache";
}

// What the checks of the cache's folders found, for the whole process.
struct TCacheTrust {
  std::mutex Lock;
  // A named cache folder that cannot be used, and the private folder that
  // serves in its place.
  std::map<std::string, std::string> Replaced;
  // Why a named cache folder is not used, and those whose problem was said.
  std::map<std::string, std::string> Problems;
  std::set<std::string> Said;
  // Folders of the cache checked (and made) by this process.
  std::set<std::string> Checked;
};
TCacheTrust &Trust() {
  static TCacheTrust *trust = new TCacheTrust;  // outlives the objects of other units' exit handlers
  return *trust;
}

std::string CacheBase() {
  std::string base = NamedCacheBase();
  TCacheTrust &t = Trust();
  std::lock_guard<std::mutex> hold(t.Lock);
  if (auto it = t.Replaced.find(base); it != t.Replaced.end()) return it->second;
  return base;
}

// A new folder of this process's own in the system's temporary folder,
// removed when the process ends; "" with the reason when none can be made.
std::string MakePrivateFolder(std::string &Why) { return MakeFallbackFolder("cache", &Why); }

// The cache folder itself: this user's or root's, and with the sticky bit
// when others may write it (so that no one else can rename or replace
// what the user keeps in it). A missing one is made.
bool CheckCacheBase(const std::string &Base, std::string &Why) {
  Why = BaseFolderProblem(Base);
  return Why.empty();
}

// One folder of the cache below its base: made with mode 0700 when
// missing; an existing one must be a folder (not a link) of this user's,
// and is closed to others when they may use it.
bool CheckCacheFolder(const std::string &Folder, std::string &Why) {
  if (::mkdir(Folder.c_str(), 0700) == 0) return true;
  if (errno != EEXIST) {
    Why = Folder + ": " + std::strerror(errno);
    return false;
  }
  if (IsPrivateFolder(Folder)) return true;
  struct stat st {};
  if (::lstat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      ::chmod(Folder.c_str(), 0700) != 0) {
    Why = Folder + ": others may use the folder, and it cannot be closed to them";
    return false;
  }
  return IsPrivateFolder(Folder, &Why);
}

// Checks (and makes) Folder, which lies below the cache base Base, and
// every folder between them.
bool CheckCachePath(const std::string &Base, const std::string &Folder, std::string &Why) {
  TCacheTrust &t = Trust();
  bool checked;
  {
    std::lock_guard<std::mutex> hold(t.Lock);
    checked = t.Checked.count(Folder) != 0;
  }
  // A folder checked before is made again when it went since.
  struct stat st {};
  if (checked && ::lstat(Folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  if (!CheckCacheBase(Base, Why)) return false;
  const fs::path below = fs::path(Folder).lexically_relative(Base);
  fs::path at = Base;
  for (const fs::path &part : below) {
    if (part.empty() || part == ".") continue;
    at /= part;
    if (!CheckCacheFolder(at.string(), Why)) return false;
  }
  std::lock_guard<std::mutex> hold(t.Lock);
  t.Checked.insert(Folder);
  return true;
}

// Whether Path lies in the cache ("<base>/kolva/..."); Base receives the
// cache base.
bool InCache(std::string_view Path, std::string &Base) {
  Base = CacheBase();
  if (Base.empty()) return false;
  const std::string prefix = (fs::path(Base) / "kolva").lexically_normal().string() + "/";
  return Path.size() > prefix.size() && Path.compare(0, prefix.size(), prefix) == 0;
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

TObjectVariantScope::TObjectVariantScope(TObjectVariant V) : FBefore(Variant()) { Variant() = std::move(V); }
TObjectVariantScope::~TObjectVariantScope() { Variant() = std::move(FBefore); }

std::string PrepareObjectCache(std::string *Problem) {
  if (Problem) Problem->clear();
  const std::string named = NamedCacheBase();
  if (named.empty()) return {};
  auto folder = [] {
    const std::string &key = Variant().Key;
    if (key.empty()) return ObjectCacheRoot();
    return (fs::path(VariantCacheRoot()) / key).string();
  };
  TCacheTrust &t = Trust();
  auto replaced = [&] {
    std::lock_guard<std::mutex> hold(t.Lock);
    return t.Replaced.count(named) != 0;
  };
  std::string why, used = folder();
  if (!CheckCachePath(CacheBase(), used, why)) {
    if (replaced()) {
      // The private folder that serves in its place fails too.
      used.clear();
    } else {
      // The named cache cannot be trusted or made: a private folder serves.
      std::string privateWhy;
      const std::string replacement = MakePrivateFolder(privateWhy);
      std::string problem = "The cache folder " + named + " is not used (" + why + ")";
      if (replacement.empty()) {
        problem += ": no folder for unit objects can be made (" + privateWhy + ")";
        used.clear();
      } else {
        problem += ": this run keeps its unit objects in " + replacement;
      }
      {
        std::lock_guard<std::mutex> hold(t.Lock);
        if (!replacement.empty()) t.Replaced[named] = replacement;
        t.Problems[named] = problem;
      }
      if (!replacement.empty()) {
        used = folder();
        if (!CheckCachePath(replacement, used, why)) used.clear();
      }
    }
  }
  std::lock_guard<std::mutex> hold(t.Lock);
  if (auto it = t.Problems.find(named); Problem && it != t.Problems.end() && t.Said.insert(named).second)
    *Problem = it->second;
  return used;
}

std::string ObjectCacheProblem() {
  const std::string named = NamedCacheBase();
  TCacheTrust &t = Trust();
  std::lock_guard<std::mutex> hold(t.Lock);
  const auto it = t.Problems.find(named);
  return it == t.Problems.end() ? std::string() : it->second;
}

bool MakeCacheFolders(const std::string &OutputPath, std::string *Why) {
  std::string base;
  if (!InCache(OutputPath, base)) return true;
  std::string why;
  const std::string folder = fs::path(OutputPath).parent_path().string();
  // Folders that another program removes meanwhile (the cache emptied
  // while builds run) are made again.
  for (int attempt = 0; attempt < 5; ++attempt)
    if (CheckCachePath(base, folder, why)) return true;
  if (Why) *Why = why;
  return false;
}

bool InObjectCache(const std::string &Path) {
  std::string base;
  return InCache(Path, base);
}

bool CacheFileTrusted(const std::string &Path) {
  std::string base;
  if (!InCache(Path, base)) return true;
  struct stat st {};
  return ::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && !(st.st_mode & 022);
}

void ClearUntrustedCacheFile(const std::string &Path) {
  std::string base;
  struct stat st {};
  if (InCache(Path, base) && ::lstat(Path.c_str(), &st) == 0 && !CacheFileTrusted(Path)) ::unlink(Path.c_str());
}

void CloseCacheFile(const std::string &Path) {
  std::string base;
  if (!InCache(Path, base)) return;
  struct stat st {};
  if (::lstat(Path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 022))
    ::chmod(Path.c_str(), st.st_mode & 07755);
}

bool FolderWritable(std::string_view Folder) {
  const std::string folder = Folder.empty() ? std::string(".") : std::string(Folder);
  return ::access(folder.c_str(), W_OK) == 0;
}

std::string FolderNotWritableReason(std::string_view Folder) {
  const std::string folder = Folder.empty() ? std::string(".") : std::string(Folder);
  if (::access(folder.c_str(), W_OK) == 0) return {};
  const int error = errno;
  return error == ENOENT || error == ENOTDIR ? std::string() : std::string(std::strerror(error));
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
