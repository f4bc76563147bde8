#include "PathUtils.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "StrUtils.h"

static size_t LastSeparator(std::string_view path) {
  size_t a = path.find_last_of("/\\");
  return a;
}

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
  if (p.empty() || (p.back() != '/' && p.back() != '\\')) p += '/';
  return p;
}

std::string ResolveCaseInsensitive(std::string_view rawPath) {
  std::string path(rawPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::error_code ec;
  if (path.empty()) return {};
  if (fs::exists(path, ec)) return path;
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
    std::vector<std::string> matches;
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (SameText(name, want)) matches.push_back(name);
    }
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    current /= matches.front();
    result /= matches.front();
  }
  std::string r = result.string();
  if (relative && r.empty()) r = ".";
  return r;
}

bool FileExistsCI(std::string_view path) {
  std::string r = ResolveCaseInsensitive(path);
  std::error_code ec;
  return !r.empty() && fs::is_regular_file(r, ec);
}

std::string DataRoot() {
  if (const char *env = std::getenv("KOLVA_DATA_DIR"); env && *env) return IncludeTrailingPathDelimiter(env);
#ifdef KOLVA_BUILD_DATA_DIR
  {
    std::error_code ec;
    if (fs::is_directory(KOLVA_BUILD_DATA_DIR, ec)) return IncludeTrailingPathDelimiter(KOLVA_BUILD_DATA_DIR);
  }
#endif
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) return IncludeTrailingPathDelimiter((exe.parent_path().parent_path() / "share" / "kolva").string());
  return "./";
}
