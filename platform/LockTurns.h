// Whose turn it is to change a file or a folder that several programs
// change (a project, a watch list, a settings file, a project's or the
// cache's folder of a build).
//
// The programs take an advisory lock (flock) on what they change, which
// every program of every user who may open it sees. Anyone who may open a
// file or a folder may take that lock, also a user who may only read it
// (flock asks for no write permission): such a lock keeps no writer
// waiting. A writer that finds the lock held looks at who holds it (the
// system's list of locks, /proc/locks): a process that may write what is
// locked (one of the user's own, root's, another user's whom the file's
// or the folder's modes let write) is waited for; when every holder is a
// process that may not write it, the writer goes on without that lock.
// Where the holder cannot be told (the list cannot be read, the holder's
// process cannot be looked at), it is waited for.
//
// So that the programs of one user still take turns while a reader holds
// the lock, each of them also takes a turn of its own user: a lock on one
// byte (picked by the name of what is locked) of the file "kolva-turns" in
// the user's runtime folder (UserRuntimeDir), which no other user may open.
// The turn is taken after the shared lock, or in its place while a reader
// holds it, and let go with it.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <string>

struct stat;

// Who holds the lock that a writer waits for.
struct TLockHolder {
  // The holding process; 0 when it cannot be told.
  pid_t Pid = 0;
  // The holder's program name (/proc/<pid>/comm); "" when not known.
  std::string Program;
  // "process 1234 (kolva-build)", "process 1234", or "another program"
  // when no process can be named.
  std::string Text() const;
  // Whether the holder is one of this system's programs (its name begins
  // with "kolva"), so a build.
  bool IsKolvaProgram() const;
};

// flock(fd, LOCK_EX | LOCK_NB) on the open file or folder `fd` (whose
// fstat is `object`; `folder` the fstat of the file's folder, or null for
// a folder): 0 when taken; EWOULDBLOCK with the holder in `holder` when a
// process that may write it holds it; ENOLCK when only processes that may
// not write it (readers) hold it, so that the caller goes on without it;
// else the errno.
int TryWriterLock(int fd, const struct stat &object, const struct stat *folder, TLockHolder *holder = nullptr);

// The turn of this user for what `key` names (a path, a folder's identity),
// held while the object lives once Take succeeded. A process takes each
// turn once at a time (its callers count their own takers).
class TUserTurn {
public:
  explicit TUserTurn(const std::string &key);
  ~TUserTurn();
  TUserTurn(const TUserTurn &) = delete;
  TUserTurn &operator=(const TUserTurn &) = delete;
  // Tries once: true when held (also when this user has no runtime folder
  // to take it in: then there is nothing to take); false with the holding
  // process in `holder` when another process of the user holds it.
  bool Try(TLockHolder *holder = nullptr);
  bool Held() const { return FHeld; }
  void Release();

private:
  uint64_t FByte = 0;
  int FFd = -1;
  bool FHeld = false;
};
