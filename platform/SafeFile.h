// Files are written to a temporary file in the target's folder and renamed
// over the target only after every byte was written, so a failed write or a
// crash never leaves a truncated file that looks good. A replaced file keeps
// its permission bits; in a folder its group may write, a file made or
// replaced there is also one every writer of the folder may replace,
// whatever the umask (its group and the access list platform/WriterAccess.h
// tells).
//
// What the user owns stays as it is:
// - a file the user may not write (a read-only file) is not replaced: the
//   write fails with the system's reason ("Permission denied");
// - a symbolic link stays a link: the file it points to is written, its
//   temporary file in that file's folder. In a folder that others than its
//   owner may write (/tmp, a shared folder) a link is followed only when
//   its owner is the user or the folder's owner, as the kernel's guard of
//   links in sticky folders has it: a link another user planted there is
//   not followed, and the write fails saying so;
// - the temporary file is named ".kolva-<tag>-<pid>-<random>.tmp", <tag>
//   made from the target's name; a write that was killed midway leaves one
//   behind, which the next write of that file removes once its process is
//   gone (within a TWriteBatch, the first write into its folder).
//
// Durable writes (the default) also flush the file to the disk before the
// rename, so that the new content survives a power loss: a user's own
// documents and settings. Build outputs (unit objects, debug images, HEX
// files, listings) are rebuilt from their sources at any time; they are
// written with TFileSync::Replace, the same rename protocol without the disk
// flush, which would cost a synchronous disk write per file of every build.
// Either way the new file replaces the old one by that one rename: the
// target always holds a whole file, the old or the new (another program
// reading it meanwhile, a build among them, never finds it missing).
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

enum class TFileSync {
  Durable,  // flushed to the disk, then renamed over the target
  Replace,  // renamed over the target; the disk flush is left to the system
};

class TSafeFileWriter {
public:
  explicit TSafeFileWriter(std::string target, TFileSync sync = TFileSync::Durable);
  ~TSafeFileWriter();  // discards the temporary file unless committed
  TSafeFileWriter(const TSafeFileWriter &) = delete;
  TSafeFileWriter &operator=(const TSafeFileWriter &) = delete;

  bool IsOpen() const { return FFile != nullptr; }
  bool Write(const void *data, size_t size);
  bool Write(std::string_view bytes) { return Write(bytes.data(), bytes.size()); }
  // Flushes, closes and renames over the target; false (and the target
  // untouched) when any step or an earlier write failed.
  bool Commit();
  void Discard();
  const std::string &Error() const { return FError; }

private:
  std::string FTarget, FTemp, FError;
  std::FILE *FFile = nullptr;
  bool FFailed = false;
  TFileSync FSync = TFileSync::Durable;
};

// A new name for a temporary file beside `target`, as a safe write of it
// names its own (".kolva-<tag>-<pid>-<random>.tmp"): one that a process
// killed meanwhile left goes at the next write of the target.
std::string TemporaryNameFor(const std::string &target);

// While one lives (in any thread), the temporary files that killed writes
// left in a folder are looked for at the first write into that folder,
// all of them at once, instead of those of each file at its write: a build
// writes thousands of files into one folder of thousands, and reading the
// folder at every write made the build's writes grow with the square of
// its units. One that a write killed meanwhile goes at a later write.
class TWriteBatch {
public:
  TWriteBatch();
  ~TWriteBatch();
  TWriteBatch(const TWriteBatch &) = delete;
  TWriteBatch &operator=(const TWriteBatch &) = delete;
};

// Why a write of `path` (TSafeFileWriter) cannot name the file behind its
// symbolic links: a link another user planted in a shared folder, which is
// not followed ("it is a symbolic link that another user, uid 1001, made in
// a folder that is not theirs: such a link is not followed"), a loop of
// links; "" when it can (also when nothing is there).
std::string LinkProblem(const std::string &path);
// Why the folders and links on the way to `path` (each one from the root,
// and those its links point through) lead where another user may have
// sent them: a link that another user planted in a folder others may
// write, which is not followed ("the symbolic link "/tmp/c" on its way is
// one that another user, bob (uid 1001), made in a folder that is not
// theirs: such a link is not followed"); "" when none.
std::string LinkOnWayProblem(const std::string &path);
// Opens `path` to be written in place (a log: appended to when `append`,
// else emptied; made when missing), for what cannot be written whole at
// once. A link another user planted in a shared folder is not followed
// (LinkProblem's reason in `error`), and a name that is no link is opened
// as no link, so that one put there meanwhile fails the opening. Null,
// with the reason in `error`, when it cannot be opened.
std::FILE *OpenFileInPlace(const std::string &path, bool append, std::string &error);
// Writes the whole content safely; false on any failure (target untouched).
bool WriteFileSafely(const std::string &path, std::string_view bytes, std::string *error = nullptr,
                     TFileSync sync = TFileSync::Durable);
// A build output: WriteFileSafely with TFileSync::Replace.
bool WriteBuildFile(const std::string &path, std::string_view bytes, std::string *error = nullptr);
// Removes a build output that a failed build left stale: a regular file the
// user may write. A symbolic link and a file the user may not write stay.
void RemoveBuildFile(const std::string &path);
// Reads a whole file; false when it cannot be read (a folder cannot). The
// file's size gives the string its room at once.
// `error` (when given) receives the system's reason of a failure.
bool ReadWholeFile(const std::string &path, std::string &bytes, std::string *error = nullptr);
// What a file is when it is no regular file: "a FIFO", "a character
// device", "a block device", "a socket", "a folder"; nullptr for a regular
// file.
const char *KindOfNonRegularFile(unsigned mode);
// Where a file stands on its disk and when it changed last: two looks at a
// file that give the same identity saw the same content (every safe write
// makes a new file and renames it over the old one).
struct TFileIdentity {
  bool Exists = false;
  unsigned long long Device = 0, Inode = 0;
  long long Size = 0, Seconds = 0, Nanoseconds = 0;
  bool operator==(const TFileIdentity &) const = default;
};
TFileIdentity FileIdentity(const std::string &path);
// The most a settings file (and any INI file read from its file: a
// project, a watch list) may hold: far beyond any real one. A larger file
// is refused by its size before a byte of it is read.
constexpr long long MaxSettingsFileSize = 64ll << 20;
// Reads a file without ever waiting on it: the file is opened without
// blocking and read only when it is a regular file (of at most maxSize
// bytes when maxSize is not negative). False, with the reason in `error`
// ("it is a FIFO, not a regular file", or the system's text), when it
// cannot be read; `identity` is that of the file read.
bool ReadRegularFile(const std::string &path, std::string &bytes, std::string &error,
                     TFileIdentity *identity = nullptr, long long maxSize = -1);
// Reads a settings file without ever waiting on it: the file is opened
// without blocking and read only when it is a regular file of at most
// MaxSettingsFileSize bytes. False, with the reason in `error` ("it is a
// FIFO, not a regular file", "it is N bytes long, ...", or the system's
// text), when it cannot be read, and when it holds nothing but NUL bytes
// (and line ends), as a crash can leave a file ("it is damaged: ..."):
// such a file is said, not read as empty settings and written over.
// `identity` is that of the file read.
bool ReadSettingsText(const std::string &path, std::string &bytes, std::string &error,
                      TFileIdentity *identity = nullptr);

// The lock of a read-change-write of a file that several programs share,
// held while the object lives. Every writer of the file takes it before it
// reads the file for a change and keeps it until the new file is renamed
// in place, so that no writer's change is lost between the read and the
// rename of another. Taken again by the same process (a write inside a
// locked change), it is held once.
//
// A settings file (one in the programs' settings folder,
// UserConfigHome()/kolva/, or below it) is locked through its lock file
// "<path>.lock" beside it. Any other file (a project or a watch list) is
// locked through the lock file of its folder (".kolva-lock", one byte per
// file name; platform/LockFiles.h), found behind the file's links. Either
// lock file only those who may write its folder can open: whoever may only
// read a file cannot hold up a write of it, however it locks what it may
// read, and every writer takes turns with the others, whatever their
// runtime folders. A file of a folder this user may not write is not
// locked, and its lock counts as held: no write can replace it either, and
// the writer says why.
//
// The lock is waited for a bounded time (FileLockWait, a few seconds),
// never for ever: a holder that was stopped (Ctrl+Z) or hangs keeps no
// other program waiting. A lock that is not held says why (Reason), and
// its caller then writes nothing: a write without the lock could lose
// another writer's change. So does a lock file that cannot be used (a
// folder, a FIFO, a link, a file that cannot be opened): it is never
// waited on, replaced or removed; and a link that may not be followed.
// After a wait that ran out, the same lock is tried again
// only briefly until it is taken, so that one stopped holder costs a
// window one wait, not one per save.
class TFileLock {
public:
  explicit TFileLock(const std::string &path);
  ~TFileLock();
  TFileLock(const TFileLock &) = delete;
  TFileLock &operator=(const TFileLock &) = delete;

  bool Held() const { return FReason.empty(); }
  // Why the lock is not held, as the rest of "The settings are not saved
  // in ...: "; "" when it is.
  const std::string &Reason() const { return FReason; }

private:
  std::string FKey, FReason;
};
// The lock file TFileLock of `path` locks: "<path>.lock" for a settings
// file, else the lock file of the folder of the file behind its links (its
// folder's links and ".." resolved). Empty, with the reason in `why`, when
// that cannot be named (a link that may not be followed).
std::string FileLockPath(const std::string &path, std::string *why = nullptr);
// How long a lock is waited for; the programs' default is 5 seconds.
// Returns the previous wait (tests shorten it).
int64_t FileLockWait();
int64_t SetFileLockWait(int64_t microseconds);
// flock(fd, operation) (LOCK_SH or LOCK_EX) waited for FileLockWait at
// most: 0 when taken, else the errno (EWOULDBLOCK when another holder kept
// it all that time).
int LockWithin(int fd, int operation);
// Reads a file from its start through a buffer of fixed size, without a
// copy of the whole file: hands each piece in turn to `piece` until it
// answers false or the file ends. False when the file cannot be opened or
// a read fails (a folder cannot be read).
bool ReadFilePieces(const std::string &path, const std::function<bool(std::string_view)> &piece);
