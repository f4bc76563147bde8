#include "SafeFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "NumberText.h"
#include "PathUtils.h"

// The temporary file's name is short whatever the target's name (which may
// already be as long as the file system allows) and is created exclusively,
// so that two writers never share one.
TSafeFileWriter::TSafeFileWriter(std::string target, TFileSync sync) : FTarget(std::move(target)), FSync(sync) {
  std::random_device rd;
  const std::string folder = ExtractFilePath(FTarget);
  const std::string process = IntToHex(uint32_t(::getpid()), 1);
  for (int attempt = 0; attempt < 16 && !FFile; ++attempt) {
    FTemp = folder + ".kolva-" + process + "-" + IntToHex(uint32_t(rd()), 8) + ".tmp";
    FFile = std::fopen(FTemp.c_str(), "wbx");
    if (!FFile && errno != EEXIST) break;
  }
  if (!FFile) {
    FError = std::strerror(errno);
    FFailed = true;
  }
}

TSafeFileWriter::~TSafeFileWriter() { Discard(); }

bool TSafeFileWriter::Write(const void *data, size_t size) {
  if (!FFile || FFailed) return false;
  if (size && std::fwrite(data, 1, size, FFile) != size) {
    FError = std::strerror(errno);
    FFailed = true;
  }
  return !FFailed;
}

bool TSafeFileWriter::Commit() {
  if (!FFile) return false;
  bool ok = !FFailed;
  // Keep the system's text of the first failing step (a full disk shows at
  // the flush or the close).
  auto fail = [&] {
    if (ok && FError.empty()) FError = std::strerror(errno);
    ok = false;
  };
  if (std::fflush(FFile) != 0) fail();
  // A file that is replaced keeps its permissions.
  struct stat old {};
  const bool replaces = ::stat(FTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (ok && replaces && ::fchmod(::fileno(FFile), old.st_mode & 07777) != 0) fail();
  if (ok && FSync == TFileSync::Durable && ::fsync(::fileno(FFile)) != 0) fail();
  if (std::fclose(FFile) != 0) fail();
  FFile = nullptr;
  if (ok && replaces && FSync == TFileSync::Replace && ::unlink(FTarget.c_str()) != 0 && errno != ENOENT) fail();
  if (ok && std::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    FError = std::strerror(errno);
    ok = false;
  }
  if (ok) ForgetFolderListings();
  if (!ok) std::remove(FTemp.c_str());
  return ok;
}

void TSafeFileWriter::Discard() {
  if (FFile) {
    std::fclose(FFile);
    FFile = nullptr;
    std::remove(FTemp.c_str());
  }
}

bool WriteFileSafely(const std::string &path, std::string_view bytes, std::string *error, TFileSync sync) {
  TSafeFileWriter w(path, sync);
  bool ok = w.Write(bytes) && w.Commit();
  if (!ok && error) *error = w.Error();
  return ok;
}

bool WriteBuildFile(const std::string &path, std::string_view bytes, std::string *error) {
  return WriteFileSafely(path, bytes, error, TFileSync::Replace);
}

bool ReadWholeFile(const std::string &path, std::string &bytes) {
  // A folder opens as a stream but fails at the first read, which the
  // standard library reports by throwing.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return false;
  try {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
  } catch (const std::exception &) {
    return false;
  }
}
