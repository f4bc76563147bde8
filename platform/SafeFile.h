// Files are written to a temporary file in the target's folder and renamed
// over the target only after every byte was written and flushed, so a failed
// write never leaves a truncated file that looks good.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

class TSafeFileWriter {
public:
  explicit TSafeFileWriter(std::string target);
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
};

// Writes the whole content safely; false on any failure (target untouched).
bool WriteFileSafely(const std::string &path, std::string_view bytes, std::string *error = nullptr);
// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string &bytes);
