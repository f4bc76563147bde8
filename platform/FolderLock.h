// An exclusive advisory lock (flock) on a folder, taken through a
// descriptor of the folder itself: nothing is made beside what is locked,
// and the lock goes with the process that holds it, however it ends.
// Builds take it on their project's folder and on the cache folder of
// their variant (platform/ObjectCache.h), so that two builds of one
// project, and two builds that compile the same shared units, run one
// after the other instead of replacing each other's files while they run.
//
// Whoever may open a folder may lock it: a lock that only processes that
// may not write the folder hold (another user who may read a project)
// keeps no build waiting, and the programs of the user still take turns
// through the user's own turn of the folder (platform/LockTurns.h).
//
// A process that already holds the lock on a folder takes it again at once
// (the lock is held until the last of its takers lets it go).
#pragma once
#include <functional>
#include <string>

#include "LockTurns.h"

// What a wait for the lock knows, handed to the waiting callback.
struct TFolderLockWait {
  bool First = false;      // the first call of this wait
  TLockHolder Holder;      // who holds the lock (Pid 0 when not known)
  double Seconds = 0;      // how long it has waited so far
};

class TFolderLock {
public:
  // Takes the lock on Folder. While another process holds it, Waiting is
  // called (First true the first time, then between short sleeps, a few
  // times a second); an answer of false gives up the wait.
  explicit TFolderLock(const std::string &Folder, const std::function<bool(bool First)> &Waiting = {});
  TFolderLock(const std::string &Folder, const std::function<bool(const TFolderLockWait &)> &Waiting);
  ~TFolderLock();
  TFolderLock(const TFolderLock &) = delete;
  TFolderLock &operator=(const TFolderLock &) = delete;

  bool Held() const { return FHeld; }
  // Whether another process held the lock when it was asked for.
  bool Waited() const { return FWaited; }
  // Why the lock is not held: "cancelled" when the wait was given up, else
  // the folder and the system's reason.
  const std::string &Reason() const { return FReason; }
  // Who held the lock when it was last waited for.
  const TLockHolder &Holder() const { return FHolder; }

private:
  bool FHeld = false;
  bool FWaited = false;
  std::string FReason;
  TLockHolder FHolder;
  unsigned long long FDevice = 0, FInode = 0;
};
