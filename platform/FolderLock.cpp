#include "FolderLock.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "NumberText.h"

namespace {

// A folder this process holds locked: the descriptor that holds its lock,
// the user's turn of it and how many takers share them.
struct THeldFolder {
  int Fd = -1;
  int Count = 0;
  std::unique_ptr<TUserTurn> Turn;
};
struct THeldLocks {
  std::mutex Lock;
  std::map<std::pair<unsigned long long, unsigned long long>, THeldFolder> Folders;
};
THeldLocks &HeldLocks() {
  static THeldLocks *held = new THeldLocks;
  return *held;
}

}  // namespace

TFolderLock::TFolderLock(const std::string &Folder, const std::function<bool(bool)> &Waiting)
    : TFolderLock(Folder, Waiting ? std::function<bool(const TFolderLockWait &)>(
                                        [Waiting](const TFolderLockWait &w) { return Waiting(w.First); })
                                  : std::function<bool(const TFolderLockWait &)>()) {}

TFolderLock::TFolderLock(const std::string &Folder, const std::function<bool(const TFolderLockWait &)> &Waiting) {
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
      ++it->second.Count;
      ::close(fd);
      FHeld = true;
      return;
    }
  }
  auto turn = std::make_unique<TUserTurn>("folder " + IntToText(int64_t(FDevice)) + ":" + IntToText(int64_t(FInode)));
  const auto start = std::chrono::steady_clock::now();
  auto wait = std::chrono::milliseconds(10);
  // The folder's lock is taken, or only readers hold it; then the turn.
  bool shared = false;
  for (;;) {
    TLockHolder holder;
    if (!shared) {
      const int err = TryWriterLock(fd, st, nullptr, &holder);
      if (err == 0 || err == ENOLCK) {
        shared = true;
      } else if (err != EWOULDBLOCK) {
        FReason = Folder + ": " + std::strerror(err);
        ::close(fd);
        return;
      }
    }
    if (shared && turn->Try(&holder)) break;
    TFolderLockWait w;
    w.First = !FWaited;
    w.Holder = holder;
    w.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    FWaited = true;
    FHolder = holder;
    if (Waiting && !Waiting(w)) {
      FReason = "cancelled";
      ::close(fd);
      return;
    }
    std::this_thread::sleep_for(wait);
    wait = std::min(wait * 2, std::chrono::milliseconds(100));
  }
  std::lock_guard<std::mutex> hold(held.Lock);
  THeldFolder &f = held.Folders[{FDevice, FInode}];
  f.Fd = fd;
  f.Count = 1;
  f.Turn = std::move(turn);
  FHeld = true;
}

TFolderLock::~TFolderLock() {
  if (!FHeld) return;
  THeldLocks &held = HeldLocks();
  std::lock_guard<std::mutex> hold(held.Lock);
  auto it = held.Folders.find({FDevice, FInode});
  if (it == held.Folders.end() || --it->second.Count > 0) return;
  // The turn first, then the lock (closing the descriptor lets it go).
  it->second.Turn.reset();
  ::close(it->second.Fd);
  held.Folders.erase(it);
}
