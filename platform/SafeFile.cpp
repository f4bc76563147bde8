#include "SafeFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

#include "PathUtils.h"

TSafeFileWriter::TSafeFileWriter(std::string target, TFileSync sync) : FTarget(std::move(target)), FSync(sync) {
  std::random_device rd;
  for (int attempt = 0; attempt < 16 && !FFile; ++attempt) {
    FTemp = ExtractFilePath(FTarget) + "." + ExtractFileName(FTarget) + ".tmp" + std::to_string(::getpid()) + "_" +
            std::to_string(rd() % 1000000);
    FFile = std::fopen(FTemp.c_str(), "wbx");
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
  if (ok && FSync == TFileSync::Durable && ::fsync(::fileno(FFile)) != 0) fail();
  if (std::fclose(FFile) != 0) fail();
  FFile = nullptr;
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
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}
