#include "FolderLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// The folders this process holds locked: the descriptor that holds each
// lock and how many takers share it.
struct THeldLocks {
  std::mutex Lock;
  std::map<std::pair<unsigned long long, unsigned long long>, std::pair<int, int>> Folders;
};
THeldLocks &HeldLocks() {
  static THeldLocks *held = new THeldLocks;
  return *held;
}

}  // namespace

TFolderLock::TFolderLock(const std::string &Folder, const std::function<bool(bool)> &Waiting) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    FReason = Folder + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return;
  }
  FDevice = st.st_dev;
  FInode = st.st_ino;
  THeldLocks &held = HeldLocks();
  {
    std::lock_guard<std::mutex> hold(held.Lock);
    if (auto it = held.Folders.find({FDevice, FInode}); it != held.Folders.end()) {
      ++it->second.second;
      ::close(fd);
      FHeld = true;
      return;
    }
  }
  auto wait = std::chrono::milliseconds(10);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      FReason = Folder + ": " + std::strerror(errno);
      ::close(fd);
      return;
    }
    const bool first = !FWaited;
    FWaited = true;
    if (Waiting && !Waiting(first)) {
      FReason = "cancelled";
      ::close(fd);
      return;
    }
    std::this_thread::sleep_for(wait);
    wait = std::min(wait * 2, std::chrono::milliseconds(100));
  }
  std::lock_guard<std::mutex> hold(held.Lock);
  held.Folders[{FDevice, FInode}] = {fd, 1};
  FHeld = true;
}

TFolderLock::~TFolderLock() {
  if (!FHeld) return;
  THeldLocks &held = HeldLocks();
  std::lock_guard<std::mutex> hold(held.Lock);
  auto it = held.Folders.find({FDevice, FInode});
  if (it == held.Folders.end() || --it->second.second > 0) return;
  // Closing the descriptor lets the lock go.
  ::close(it->second.first);
  held.Folders.erase(it);
}
