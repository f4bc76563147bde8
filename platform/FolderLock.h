// The lock of a folder: builds take it on their project's folder and on
// the cache folder of their variant (platform/ObjectCache.h), so that two
// builds of one project, and two builds that compile the same shared units,
// run one after the other instead of replacing each other's files while
// they run.
//
// It is byte 0 of the folder's lock file (platform/LockFiles.h), which only
// those who may write the folder can open: another user who may only read
// a project keeps no build of it waiting, whatever lock that user takes,
// and the builds of the user (and of the writers of a group-writable
// project) take turns, with or without a runtime folder. The lock goes
// with the process that holds it, however it ends.
//
// A process that already holds the lock on a folder takes it again at once
// (the lock is held until the last of its takers lets it go).
#pragma once
#include <functional>
#include <string>

#include "LockFiles.h"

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
  // the folder's lock file and the system's reason.
  const std::string &Reason() const { return FReason; }
  // Whether the lock is not held because this user may not write the
  // folder (nor so open its lock file), or it is not there.
  bool FolderNotWritable() const { return FFolderNotWritable; }
  // Who held the lock when it was last waited for.
  const TLockHolder &Holder() const { return FHolder; }

private:
  bool FHeld = false;
  bool FWaited = false;
  bool FFolderNotWritable = false;
  std::string FReason;
  TLockHolder FHolder;
  unsigned long long FDevice = 0, FInode = 0;
};
