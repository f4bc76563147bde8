#include "PathUtils.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "SafeFile.h"
#include "StrUtils.h"
#include "tree/BuildDataDir.h"

// On Linux only "/" separates folders; "\\" is a character of a name.
static size_t LastSeparator(std::string_view path) { return path.rfind('/'); }

std::string ExtractFileName(std::string_view path) {
  size_t s = LastSeparator(path);
  return std::string(s == std::string_view::npos ? path : path.substr(s + 1));
}

std::string ExtractFilePath(std::string_view path) {
  size_t s = LastSeparator(path);
  return s == std::string_view::npos ? std::string() : std::string(path.substr(0, s + 1));
}

std::string ExtractFileExt(std::string_view path) {
  std::string name = ExtractFileName(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view newExt) {
  std::string folder = ExtractFilePath(path);
  std::string name = ExtractFileName(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return folder + name + std::string(newExt);
}

bool HasFileExt(std::string_view path, std::string_view ext) { return SameText(ExtractFileExt(path), ext); }

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string p(path);
  if (p.empty() || p.back() != '/') p += '/';
  return p;
}

std::string MiddleShortenedPath(std::string_view path, size_t maxLength) {
  if (path.size() <= maxLength) return std::string(path);
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // Parts [0, first) and [last, end) are kept; "..." stands for the others.
  auto text = [&](size_t first, size_t last) {
    std::string t;
    for (size_t i = 0; i < first; ++i) t += std::string(parts[i]) + "/";
    t += ".../";
    for (size_t i = last; i < parts.size(); ++i) t += std::string(parts[i]) + (i + 1 < parts.size() ? "/" : "");
    return t;
  };
  size_t first = 0, last = parts.size() - 1;
  for (bool grew = true; grew && first < last;) {
    grew = false;
    if (first + 1 < last && text(first + 1, last).size() <= maxLength) ++first, grew = true;
    if (last - 1 > first && text(first, last - 1).size() <= maxLength) --last, grew = true;
  }
  return first == last ? std::string(path) : text(first, last);
}

namespace {

// Folder listings kept while a TFolderListingScope is open: lower-case entry
// name -> the entry names of that spelling, in name order.
// The folder's device and inode tell which listings a written file joins,
// however the folder was spelt when it was read.
struct TFolderListing {
  std::unordered_map<std::string, std::vector<std::string>> Entries;
  dev_t Device = 0;
  ino_t Inode = 0;
};

struct TFolderListings {
  std::mutex Lock;
  int Scopes = 0;
  std::unordered_map<std::string, TFolderListing> Folders;
};

TFolderListings &Listings() {
  static TFolderListings listings;
  return listings;
}

TFolderListing ReadFolder(const fs::path &Folder) {
  TFolderListing listing;
  struct stat st {};
  if (::stat(Folder.c_str(), &st) == 0) {
    listing.Device = st.st_dev;
    listing.Inode = st.st_ino;
  }
  std::error_code ec;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    listing.Entries[LowerCase(name)].push_back(std::move(name));
  }
  for (auto &[key, names] : listing.Entries) std::sort(names.begin(), names.end());
  return listing;
}

// True when `folder` is written as ResolveCaseInsensitive writes it back
// (no empty part, no "." part): "" (the root, for "/name"), "/a/b", "a/b",
// "../a".
bool IsPlainFolderText(std::string_view folder) {
  if (folder.empty()) return true;
  size_t start = folder[0] == '/' ? 1 : 0;
  if (start == folder.size()) return false;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string_view::npos) end = folder.size();
    const std::string_view part = folder.substr(start, end - start);
    if (part.empty() || part == ".") return false;
    start = end + 1;
  }
  return true;
}

// Every entry of Folder whose name equals Want ignoring case, in name
// order. Within a scope the folder is read once; an entry the listing names
// that is gone since makes the folder be read again.
std::vector<std::string> MatchesInFolder(const fs::path &Folder, const std::string &Want) {
  TFolderListings &l = Listings();
  std::unique_lock<std::mutex> lock(l.Lock);
  if (l.Scopes == 0) {
    lock.unlock();
    std::vector<std::string> matches;
    std::error_code ec;
    for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (SameText(name, Want)) matches.push_back(std::move(name));
    }
    std::sort(matches.begin(), matches.end());
    return matches;
  }
  const std::string key = Folder.string();
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto folder = l.Folders.find(key);
    if (folder == l.Folders.end() || attempt > 0) folder = l.Folders.insert_or_assign(key, ReadFolder(Folder)).first;
    auto it = folder->second.Entries.find(LowerCase(Want));
    if (it == folder->second.Entries.end()) return {};
    bool allThere = true;
    for (const std::string &name : it->second) {
      std::error_code ec;
      if (!fs::exists(Folder / name, ec)) allThere = false;
    }
    if (allThere) return it->second;
  }
  return {};
}

// The first of MatchesInFolder; "" when none.
std::string MatchInFolder(const fs::path &Folder, const std::string &Want) {
  TFolderListings &l = Listings();
  {
    std::lock_guard<std::mutex> lock(l.Lock);
    if (l.Scopes > 0) {
      // The first entry alone is looked at: the others may come and go.
      const std::string key = Folder.string();
      if (auto folder = l.Folders.find(key); folder != l.Folders.end()) {
        auto it = folder->second.Entries.find(LowerCase(Want));
        if (it == folder->second.Entries.end()) return {};
        std::error_code ec;
        if (fs::exists(Folder / it->second.front(), ec)) return it->second.front();
      }
    }
  }
  const std::vector<std::string> matches = MatchesInFolder(Folder, Want);
  return matches.empty() ? std::string() : matches.front();
}

}  // namespace

TFolderListingScope::TFolderListingScope() {
  std::lock_guard<std::mutex> lock(Listings().Lock);
  ++Listings().Scopes;
}

TFolderListingScope::~TFolderListingScope() {
  std::lock_guard<std::mutex> lock(Listings().Lock);
  if (--Listings().Scopes == 0) Listings().Folders.clear();
}

void ForgetFolderListings() {
  std::lock_guard<std::mutex> lock(Listings().Lock);
  Listings().Folders.clear();
}

void NoteFileWritten(const std::string &path) {
  TFolderListings &l = Listings();
  std::lock_guard<std::mutex> lock(l.Lock);
  if (l.Folders.empty()) return;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  struct stat st {};
  if (name.empty() || ::stat(folder.c_str(), &st) != 0) {
    l.Folders.clear();
    return;
  }
  for (auto &[key, listing] : l.Folders) {
    if (listing.Device != st.st_dev || listing.Inode != st.st_ino) continue;
    std::vector<std::string> &names = listing.Entries[LowerCase(name)];
    const auto at = std::lower_bound(names.begin(), names.end(), name);
    if (at == names.end() || *at != name) names.insert(at, name);
  }
}

std::string ResolveCaseInsensitive(std::string_view rawPath) {
  const std::string path(rawPath);
  std::error_code ec;
  if (path.empty()) return {};
  if (fs::exists(path, ec)) return path;
  // Most look-ups that miss (a file looked for along a search path) have
  // their folder as written: then only the file name is matched, and the
  // answer is the one the walk below gives (the folder's parts as they
  // are), without asking for every folder on the way.
  if (const size_t slash = path.rfind('/'); slash != std::string::npos && slash + 1 < path.size()) {
    const std::string_view folder = std::string_view(path).substr(0, slash);
    const std::string name = path.substr(slash + 1);
    if (name != "." && name != ".." && IsPlainFolderText(folder) && fs::is_directory(std::string(folder), ec)) {
      const std::string match = MatchInFolder(fs::path(folder.empty() ? "/" : std::string(folder)), name);
      if (match.empty()) return {};
      return std::string(folder) + "/" + match;
    }
  }
  fs::path p(path);
  fs::path current = p.is_absolute() ? p.root_path() : fs::path(".");
  bool relative = !p.is_absolute();
  fs::path result = p.is_absolute() ? p.root_path() : fs::path();
  for (const auto &part : p.relative_path()) {
    std::string want = part.string();
    if (want.empty() || want == ".") continue;
    fs::path direct = current / part;
    if (want == ".." || fs::exists(direct, ec)) {
      current = direct;
      result /= part;
      continue;
    }
    const std::string match = MatchInFolder(current, want);
    if (match.empty()) return {};
    current /= match;
    result /= match;
  }
  std::string r = result.string();
  if (relative && r.empty()) r = ".";
  return r;
}

std::vector<std::string> CaseInsensitiveMatches(std::string_view rawPath) {
  const std::string path(rawPath);
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return {};
  std::string folder = slash == std::string::npos ? std::string(".")
                       : slash == 0                 ? std::string("/")
                                                    : path.substr(0, slash);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    folder = ResolveCaseInsensitive(folder);
    if (folder.empty() || !fs::is_directory(folder, ec)) return {};
  }
  std::vector<std::string> paths;
  const std::string prefix = slash == std::string::npos ? std::string() : folder == "/" ? folder : folder + "/";
  for (const std::string &match : MatchesInFolder(fs::path(folder), name)) paths.push_back(prefix + match);
  return paths;
}

bool FileExistsCI(std::string_view path) {
  std::string r = ResolveCaseInsensitive(path);
  std::error_code ec;
  return !r.empty() && fs::is_regular_file(r, ec);
}

std::string NonRegularFileReason(const std::string &path, bool *missing) {
  if (missing) *missing = false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    const char *kind = KindOfNonRegularFile(st.st_mode);
    return kind ? std::string("it is ") + kind + ", not a regular file" : std::string();
  }
  const int error = errno;
  if (error == ELOOP) return "it is a loop of symbolic links, not a regular file";
  if (error == ENOENT || error == ENOTDIR || path.empty()) {
    if (missing) *missing = true;
    return {};
  }
  return std::strerror(error);
}

std::string FindNonRegularFile(const std::vector<std::string> &folders, const std::string &fileName,
                               std::string &reason) {
  for (const std::string &folder : folders) {
    if (folder.empty()) continue;  // an empty entry would mean the current folder
    // The name as written first: a loop of links is no entry that a kept
    // folder listing answers for.
    const std::string exact = IncludeTrailingPathDelimiter(folder) + fileName;
    bool missing = false;
    std::string why = NonRegularFileReason(exact, &missing);
    const std::string found = missing ? ResolveCaseInsensitive(exact) : exact;
    if (missing && !found.empty()) why = NonRegularFileReason(found);
    if (!why.empty()) {
      reason = std::move(why);
      return found;
    }
  }
  return {};
}

std::string DataRoot() {
  if (const char *env = std::getenv("KOLVA_DATA_DIR"); env && *env) return IncludeTrailingPathDelimiter(env);
  // An installed program uses the data installed with it, also on a machine
  // that still holds the source tree it was built from.
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  const fs::path installed = ec ? fs::path() : exe.parent_path().parent_path() / "share" / "kolva";
  if (!installed.empty() && fs::is_directory(installed, ec)) return IncludeTrailingPathDelimiter(installed.string());
  if (const char *built = BuildDataDir(); *built && fs::is_directory(built, ec))
    return IncludeTrailingPathDelimiter(built);
  if (!installed.empty()) return IncludeTrailingPathDelimiter(installed.string());
  return "./";
}
