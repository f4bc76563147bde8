#include "unHexHistory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/NumberText.h"
#include "platform/PathUtils.h"

namespace {
const std::string Empty;
bool InRange(int n) { return n >= 1 && n <= THexHistory::Size; }
}  // namespace

const std::string &THexHistory::Entry(int n) const { return InRange(n) ? FEntries[size_t(n - 1)] : Empty; }

void THexHistory::SetEntry(int n, std::string path) {
  if (InRange(n)) FEntries[size_t(n - 1)] = std::move(path);
}

bool THexHistory::Any() const {
  for (const auto &e : FEntries)
    if (!e.empty()) return true;
  return false;
}

void THexHistory::Add(const std::string &path) {
  if (path.empty()) return;
  size_t k = FEntries.size() - 1;  // not found: everything moves, the tenth drops
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i] == path) {
      k = i;
      break;
    }
  for (size_t i = k; i > 0; --i) FEntries[i] = FEntries[i - 1];
  FEntries[0] = path;
}

void THexHistory::Swap(int k) {
  if (InRange(k)) std::swap(FEntries[0], FEntries[size_t(k - 1)]);
}

void THexHistory::Clear() {
  for (auto &e : FEntries) e.clear();
}

std::string THexHistory::MenuCaption(int n, const std::string &path) {
  const std::string number = n == 10 ? "1&0" : "&" + IntToText(n);
  // An "&" of the path is a character, not the mark of a shortcut key.
  std::string shown;
  for (char c : MiddleShortenedPath(path, MenuPathLength)) shown += c == '&' ? "&&" : std::string(1, c);
  return number + " - " + shown;
}

THexFileInfo ReadHexFileInfo(const std::string &path) {
  THexFileInfo info;
  std::error_code ec;
  info.Exists = fs::is_regular_file(path, ec);
  info.Name = ExtractFileName(path);
  info.Location = ExtractFilePath(path);
  if (!info.Exists) return info;
  info.AttributesKnown = true;
  // The file's own mark, as it applies to this user (the owner's, the
  // group's or the others' write permission), whatever rights the user has
  // beyond it.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    const mode_t bit = st.st_uid == ::geteuid() ? S_IWUSR : st.st_gid == ::getegid() ? S_IWGRP : S_IWOTH;
    info.ReadOnly = (st.st_mode & bit) == 0;
  }
  info.Hidden = !info.Name.empty() && info.Name[0] == '.';
  std::ifstream f(path, std::ios::binary);
  if (f) {
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    if (size >= 0) info.Size = int64_t(size);
  }
  return info;
}

std::string FileSizeText(const THexFileInfo &info) {
  return info.Size < 0 ? "?" : IntToText(info.Size) + " Bytes";
}
