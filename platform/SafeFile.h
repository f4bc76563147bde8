// Files are written to a temporary file in the target's folder and renamed
// over the target only after every byte was written, so a failed write or a
// crash never leaves a truncated file that looks good. A replaced file keeps
// its permission bits.
//
// What the user owns stays as it is:
// - a file the user may not write (a read-only file) is not replaced: the
//   write fails with the system's reason ("Permission denied");
// - a symbolic link stays a link: the file it points to is written, its
//   temporary file in that file's folder;
// - the temporary file is named ".kolva-<tag>-<pid>-<random>.tmp", <tag>
//   made from the target's name; a write that was killed midway leaves one
//   behind, which the next write of that file removes once its process is
//   gone.
//
// Durable writes (the default) also flush the file to the disk before the
// rename, so that the new content survives a power loss: a user's own
// documents and settings. Build outputs (unit objects, debug images, HEX
// files, listings) are rebuilt from their sources at any time; they are
// written with TFileSync::Replace, the same rename protocol without the disk
// flush, which would cost a synchronous disk write per file of every build.
// A replaced build output is removed just before the rename instead of being
// renamed over: file systems that delay allocation (ext4) start writing a
// file out at once when it is renamed over another, which made the rename
// the slowest step of writing it. A failure between the two steps leaves no
// file at the target, never a part of one.
#pragma once
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

enum class TFileSync {
  Durable,  // flushed to the disk, then renamed over the target
  Replace,  // the target removed, then renamed to it; the disk flush is left to the system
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
  // untouched, or for Replace possibly removed) when any step or an earlier
  // write failed.
  bool Commit();
  void Discard();
  const std::string &Error() const { return FError; }

private:
  std::string FTarget, FTemp, FError;
  std::FILE *FFile = nullptr;
  bool FFailed = false;
  TFileSync FSync = TFileSync::Durable;
};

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
// Reads a settings file without ever waiting on it: the file is opened
// without blocking and read only when it is a regular file. False, with the
// reason in `error` ("it is a FIFO, not a regular file", or the system's
// text), when it cannot be read; `identity` is that of the file read.
bool ReadRegularFile(const std::string &path, std::string &bytes, std::string &error,
                     TFileIdentity *identity = nullptr);

// The lock of a read-change-write of a file that several programs share:
// an advisory lock (flock) on "<path>.lock" beside it, held while the
// object lives. Every writer of the file takes it before it reads the file
// for a change and keeps it until the new file is renamed in place, so that
// no writer's change is lost between the read and the rename of another.
// Taken again by the same process (a write inside a locked change), it is
// held once. When the lock file cannot be made (a folder the user may not
// write) the write goes on without it; it fails there anyway.
class TFileLock {
public:
  explicit TFileLock(const std::string &path);
  ~TFileLock();
  TFileLock(const TFileLock &) = delete;
  TFileLock &operator=(const TFileLock &) = delete;

private:
  std::string FKey;
};
// Reads a file from its start through a buffer of fixed size, without a
// copy of the whole file: hands each piece in turn to `piece` until it
// answers false or the file ends. False when the file cannot be opened or
// a read fails (a folder cannot be read).
bool ReadFilePieces(const std::string &path, const std::function<bool(std::string_view)> &piece);
