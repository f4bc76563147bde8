/*
 * Keeps the latest HEX files in two parallel arrays, path and device at the same index, and logs
 * each change in FChanges before applying it. For saving, ReplayOnto repeats the log on another
 * history, and Saved then takes that result over and empties the log. The static helpers build
 * menu captions and stored device values; the free functions gather and word the details of one
 * file on disk.
 */
#include "unHexHistory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/NumberText.h"
#include "platform/PathUtils.h"

namespace {
// Entry and Device return references, so an index out of range needs a string that outlives the
// call.
const std::string Empty;
bool InRange(int n) { return n >= 1 && n <= THexHistory::Size; }
}  // namespace

const std::string &THexHistory::Entry(int n) const { return InRange(n) ? FEntries[size_t(n - 1)] : Empty; }

const std::string &THexHistory::Device(int n) const { return InRange(n) ? FDevices[size_t(n - 1)] : Empty; }

void THexHistory::SetEntry(int n, std::string path, std::string device) {
  if (!InRange(n)) return;
  if (path.empty()) device.clear();
  // Logged first, because the next two lines move path and device away.
  FChanges.push_back({TChange::Set, path, n, device});
  FEntries[size_t(n - 1)] = std::move(path);
  FDevices[size_t(n - 1)] = std::move(device);
}

int THexHistory::LatestFor(const std::string &device) const {
  if (device.empty()) return 0;
  for (int n = 1; n <= Size; ++n)
    if (!FEntries[size_t(n - 1)].empty() && FDevices[size_t(n - 1)] == device) return n;
  return 0;
}

bool THexHistory::Any() const {
  for (const auto &e : FEntries)
    if (!e.empty()) return true;
  return false;
}

void THexHistory::Add(const std::string &path, const std::string &device) {
  if (path.empty()) return;
  FChanges.push_back({TChange::Add, path, 0, device});
  size_t k = FEntries.size() - 1;  // not found: everything moves, the tenth drops
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i] == path) {
      k = i;
      break;
    }
  // Runs from k down to 1 so that nothing is overwritten before it is copied: with A, B, C and C
  // loaded again, k is 2 and the result is C, A, B.
  for (size_t i = k; i > 0; --i) {
    FEntries[i] = FEntries[i - 1];
    FDevices[i] = FDevices[i - 1];
  }
  FEntries[0] = path;
  FDevices[0] = device;
}

void THexHistory::Swap(int k, const std::string &device) {
  if (!InRange(k)) return;
  FChanges.push_back({TChange::Swap, FEntries[size_t(k - 1)], k, device});
  std::swap(FEntries[0], FEntries[size_t(k - 1)]);
  std::swap(FDevices[0], FDevices[size_t(k - 1)]);
  // Without a device name the chosen file keeps the one that moved with it.
  if (!device.empty() && !FEntries[0].empty()) FDevices[0] = device;
}

void THexHistory::Clear() {
  FChanges.push_back({TChange::Clear, "", 0, ""});
  for (auto &e : FEntries) e.clear();
  for (auto &d : FDevices) d.clear();
}

std::string THexHistory::StoredDevice(const std::string &device, const std::string &path) {
  return device.empty() || path.empty() ? "" : device + "|" + path;
}

std::string THexHistory::DeviceOfStored(const std::string &stored, const std::string &path) {
  const size_t bar = stored.find('|');
  // The first bar splits the value, so the path may hold bars but the device may not. A bar at 0
  // means no device.
  if (bar == std::string::npos || bar == 0 || path.empty() || stored.compare(bar + 1, std::string::npos, path) != 0)
    return "";
  return stored.substr(0, bar);
}

void THexHistory::ReplayOnto(THexHistory &stored) const {
  for (const TChange &c : FChanges) switch (c.Kind) {
      case TChange::Add: stored.Add(c.Path, c.Device); break;
      case TChange::Clear: stored.Clear(); break;
      case TChange::Set: stored.SetEntry(c.K, c.Path, c.Device); break;
      case TChange::Swap: {
        // The file that was entry k: where it stands now, else it comes
        // first as a newly loaded file would.
        int at = 0;
        if (stored.Entry(c.K) == c.Path) at = c.K;
        for (int n = 1; n <= Size && !at; ++n)
          if (stored.Entry(n) == c.Path) at = n;
        if (at) stored.Swap(at, c.Device);
        else stored.Add(c.Path, c.Device);
        break;
      }
    }
  // The calls above logged themselves in stored too; emptying its log keeps them from being
  // replayed again.
  stored.FChanges.clear();
}

void THexHistory::Saved(const THexHistory &stored) {
  FEntries = stored.FEntries;
  FDevices = stored.FDevices;
  FChanges.clear();
}

std::string THexHistory::MenuCaption(int n, const std::string &path) {
  // Entry 10 takes 0 as its shortcut, since "&10" would share the 1 of entry 1.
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
    // Just one class counts: for the owner of a file with mode 0464 the owner's bit is clear, so
    // it is read-only although the group may write.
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
