/*
 * Lets one process at a time hold a folder, while takers inside that process share a single lock
 * through a count. The constructor joins an entry already in the process-wide table, or else polls
 * the lock file until it succeeds, fails or is given up by the callback. The destructor lowers the
 * count, and the last taker drops the entry. The table's mutex is not held while polling, so other
 * folders can be taken and released meanwhile.
 */
#include "FolderLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// A folder this process holds locked: its lock and how many takers share it.
struct THeldFolder {
  std::unique_ptr<TLockFileByte> Lock;
  int Count = 0;
};
struct THeldLocks {
  std::mutex Lock;
  std::map<std::pair<unsigned long long, unsigned long long>, THeldFolder> Folders;
};
// Never deleted, so a TFolderLock destroyed during program exit still finds the table.
THeldLocks &HeldLocks() {
  static THeldLocks *held = new THeldLocks;
  return *held;
}

// How often the holder of a lock waited for is looked for again (looking
// reads the open files of the processes).
constexpr double HolderLookSeconds = 2.5;

}  // namespace

// An empty callback is passed on empty; wrapped in the lambda it would look set and throw when
// called.
TFolderLock::TFolderLock(const std::string &Folder, const std::function<bool(bool)> &Waiting)
    : TFolderLock(Folder, Waiting ? std::function<bool(const TFolderLockWait &)>(
                                        [Waiting](const TFolderLockWait &w) { return Waiting(w.First); })
                                  : std::function<bool(const TFolderLockWait &)>()) {}

TFolderLock::TFolderLock(const std::string &Folder, const std::function<bool(const TFolderLockWait &)> &Waiting) {
  struct stat st {};
  if (::stat(Folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    // st starts zeroed, so a zero mode means stat itself failed and errno holds the reason; any
    // other non-directory reports ENOTDIR.
    FReason = Folder + ": " + std::strerror(S_ISDIR(st.st_mode) || !st.st_mode ? errno : ENOTDIR);
    return;
  }
  // Device and inode form the key, so different spellings of one folder's path share an entry.
  FDevice = st.st_dev;
  FInode = st.st_ino;
  THeldLocks &held = HeldLocks();
  {
    std::lock_guard<std::mutex> hold(held.Lock);
    if (auto it = held.Folders.find({FDevice, FInode}); it != held.Folders.end()) {
      ++it->second.Count;
      FHeld = true;
      return;
    }
  }
  auto lock = std::make_unique<TLockFileByte>(FolderLockFile(Folder), 0);
  const auto start = std::chrono::steady_clock::now();
  auto wait = std::chrono::milliseconds(10);
  // One interval in the past, so the first failed try looks for the holder at once: 0 - (-2.5)
  // reaches 2.5.
  double looked = -HolderLookSeconds;
  for (;;) {
    const int err = lock->Try();
    if (err == 0) break;
    if (err != EWOULDBLOCK) {
      FReason = lock->Reason();
      FFolderNotWritable = lock->FolderNotWritable();
      return;
    }
    TFolderLockWait w;
    w.First = !FWaited;
    w.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (w.Seconds - looked >= HolderLookSeconds) {
      FHolder = lock->Holder();
      looked = w.Seconds;
    }
    w.Holder = FHolder;
    FWaited = true;
    if (Waiting && !Waiting(w)) {
      FReason = "cancelled";
      return;
    }
    std::this_thread::sleep_for(wait);
    // Sleeps run 10, 20, 40, 80, then 100 ms.
    wait = std::min(wait * 2, std::chrono::milliseconds(100));
  }
  std::lock_guard<std::mutex> hold(held.Lock);
  THeldFolder &f = held.Folders[{FDevice, FInode}];
  f.Lock = std::move(lock);
  f.Count = 1;
  FHeld = true;
}

TFolderLock::~TFolderLock() {
  if (!FHeld) return;
  THeldLocks &held = HeldLocks();
  std::lock_guard<std::mutex> hold(held.Lock);
  auto it = held.Folders.find({FDevice, FInode});
  if (it == held.Folders.end() || --it->second.Count > 0) return;
  held.Folders.erase(it);  // closing the lock file lets the lock go
}
