// Whose turn it is to change a folder, or a file in it, that several
// programs change: a project's folder (builds) and its files (the project,
// a watch list), a settings file, the cache folder of a build.
//
// The lock is a thing only those who may write the folder can take. It is
// taken on a lock file in the folder that only they can open at all: a
// writer makes it with the folder's write bits as its read and write bits
// (0600 in a folder only its owner writes, 0660 and the folder's group in
// one its group writes too, 0666 where everybody may), and gives it the
// folder's group (root gives it the folder's owner too). Where the folder's
// owner is no member of the folder's group, the lock file's access list
// names the group (a file the owner made, which cannot be given the group)
// or the owner (a group member's file): every writer opens the one file,
// and they take turns on it whatever /proc shows (platform/WriterAccess.h).
// A lock file that others could open as well (looser bits, another group,
// an owner who may not write the folder, an entry of its access list for
// another), or whose modes were changed since it was made (its change time
// later than its modification time: a folder closed with chmod -R), is
// replaced by a new one before it is used, so a process that opened it
// while it was loose holds nothing that counts. One that not every writer
// may open (an older program's in such a folder) is replaced as well, its
// holders waited for.
// Whoever may not write the folder therefore cannot make a writer wait,
// whatever lock it takes on whatever it may read (the folder, the project,
// a unit, even the old lock file), however it holds it and whether or not
// the system's process list shows it. The programs of one user, and the
// writers of a group-writable project, take turns on that one lock file,
// with or without a runtime folder.
//
// Each lock is an open-file-description lock (F_OFD_SETLK) on one byte of
// the lock file: byte 0 for the folder itself (the lock of a build), a
// byte picked by its name for a file in the folder (the lock of a save),
// so that a save does not wait for a build. It goes with its descriptor,
// however the process ends. The lock file stays in the folder.
//
// Who holds a lock is found, where the system lets this process see it,
// among the open files of the processes (/proc/<pid>/fd); where it cannot
// be found, it is "another program of a user who may write the project".
// Whether a writer's lock file that this user may not open (made where no
// access list can be kept) is locked is read from the system's list of
// locks (/proc/locks); while that list cannot be read, it counts as locked.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// What a holder that cannot be named is called.
inline constexpr const char *UnknownLockHolder = "another program of a user who may write the project";

// Who holds the lock that a writer waits for.
struct TLockHolder {
  // The holding process; 0 when it cannot be told.
  pid_t Pid = 0;
  // The holder's program name (/proc/<pid>/comm); "" when not known.
  std::string Program;
  // "process 1234 (kolva-build)", "process 1234", or `Unknown` when no
  // process can be named.
  std::string Text(const std::string &Unknown = UnknownLockHolder) const;
  // Whether the holder is one of this system's programs (its name begins
  // with "kolva"), so a build.
  bool IsKolvaProgram() const;
};

// The lock file of a folder: "<folder>/.kolva-lock".
std::string FolderLockFile(const std::string &Folder);
// The byte of its folder's lock file that the lock of the file named Name
// (without its folder) takes: never 0, the folder's own byte.
uint64_t FileLockByte(const std::string &Name);

// An exclusive lock on one byte of a lock file, held from a Try that
// succeeded until Release or the end of the object.
class TLockFileByte {
public:
  TLockFileByte(std::string LockFile, uint64_t Byte);
  ~TLockFileByte();
  TLockFileByte(const TLockFileByte &) = delete;
  TLockFileByte &operator=(const TLockFileByte &) = delete;

  // Tries once to take the lock (making or replacing the lock file first
  // where it must): 0 when held; EWOULDBLOCK while another holds it; any
  // other errno when the lock file cannot be used, with the reason in
  // Reason() (FolderNotWritable when this user may not write its folder,
  // or it is not there).
  int Try();
  bool Held() const { return FFd >= 0; }
  void Release();
  // "its lock file "<path>" cannot be used: it is a folder", "... cannot be
  // opened (Permission denied)", ...
  const std::string &Reason() const { return FReason; }
  // Whether the last Try found that the lock file's folder is not there,
  // or that this user may not write it (and may open no lock file there):
  // then no file in it can be replaced by this user either.
  bool FolderNotWritable() const { return FFolderNotWritable; }
  // Who holds the lock now, where that can be found.
  TLockHolder Holder() const;
  const std::string &LockFile() const { return FLockFile; }

private:
  int TryPending();
  // Whether a lock on the lock file this writer replaced may still be held.
  bool ReplacedMayBeHeld() const;
  void Replaced(const struct stat &File, int Fd);
  void ForgetReplaced();

  std::string FLockFile;
  uint64_t FByte = 0;
  int FFd = -1;
  int FPending = -1;
  bool FFolderNotWritable = false;
  std::string FReason;
  // The lock file of another writer that this one replaced, while a lock
  // on it may still be held (device, inode), and that file open for
  // reading where this user may open it (-1 else).
  std::optional<std::pair<dev_t, ino_t>> FReplaced;
  int FReplacedFd = -1;
};
