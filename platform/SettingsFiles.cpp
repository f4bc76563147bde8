#include "SettingsFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "PathUtils.h"
#include "SafeFile.h"
#include "TIniFile.h"
#include "UserFolders.h"

namespace {

struct TNotice {
  std::function<void(const std::string &)> Handler;
  bool Told = false;
};

TNotice &Notice() {
  static TNotice notice;
  return notice;
}

}  // namespace

std::string SettingsNotSavedText(const std::string &file, const std::string &reason) {
  return "The settings are not saved in \"" + file + "\": " + reason + ".";
}

void OnSettingsNotSaved(std::function<void(const std::string &text)> handler) {
  Notice().Handler = std::move(handler);
  Notice().Told = false;
}

void SettingsNotSaved(const std::string &file, const std::string &reason) {
  TNotice &n = Notice();
  if (n.Told || !n.Handler) return;
  n.Told = true;
  n.Handler(SettingsNotSavedText(file, reason.empty() ? "it could not be written" : reason));
}

bool SaveSettingsFile(TIniFile &ini) {
  std::string why;
  if (ini.UpdateFile(&why)) return true;
  SettingsNotSaved(ini.FileName(), why);
  return false;
}

namespace {
// Why an existing file cannot be read; "" when it can, or is not there.
// What is no regular file (a FIFO, a device) is never read: its reading
// would never start or never end; nor is a file far larger than any
// settings file, and one that holds NUL bytes is damaged.
std::string UnreadableReason(const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return {};
  std::string bytes, why;
  if (ReadSettingsText(path, bytes, why)) return {};
  return why.rfind("it is ", 0) == 0 ? why : "it cannot be read (" + why + ")";
}
}  // namespace

bool CheckSettingsFile(const std::string &path) {
  // A settings folder that another user made is not used at all: the
  // settings of this run are kept in a folder of its own, and lost.
  if (const std::string refused = SettingsFolderProblem(); !refused.empty()) {
    const size_t colon = refused.find(": ");
    const std::string folder = colon == std::string::npos ? UserConfigHome() + "kolva" : refused.substr(0, colon);
    const std::string why = colon == std::string::npos ? refused : refused.substr(colon + 2);
    SettingsNotSaved(folder, why + ", so the settings folder is not used");
    return false;
  }
  std::string why = UnreadableReason(path);
  if (why.empty() && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0 && errno != ENOENT)
    why = std::strerror(errno);
  // The folder, or the nearest one above it that is there (the rest is
  // made at the first write).
  std::string folder = ExtractFilePath(path);
  while (folder.size() > 1 && ::faccessat(AT_FDCWD, folder.c_str(), F_OK, AT_EACCESS) != 0 && errno == ENOENT)
    folder = ExtractFilePath(folder.substr(0, folder.size() - 1));
  if (why.empty() && ::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    why = folder + ": " + std::strerror(errno);
  if (why.empty()) return true;
  SettingsNotSaved(path, why);
  return false;
}

bool WriteSettingsBytes(const std::string &path, std::string_view bytes, std::string *error) {
  // What a file that cannot be read holds would be lost; a file larger
  // than a settings file may be would not be read again.
  std::string why = UnreadableReason(path);
  if (why.empty()) why = TIniFile("").OversizeReason(bytes.size());
  if (!why.empty()) {
    if (error) *error = why;
    return false;
  }
  return WriteFileSafely(path, bytes, error);
}
