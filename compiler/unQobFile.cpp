#include "unQobFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/SafeFile.h"

void TQOBStructure::Assign(const TQOBStructure &source) {
  Ints = source.Ints;
  Strs = source.Strs;
}

TQOBFile::~TQOBFile() { Clear(); }

TQOBStructure *TQOBFile::Items(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("TQOBFile: record index " + std::to_string(index));
  return FRecords[size_t(index)];
}

TQOBStructure *TQOBFile::Add(TQOBStructure *record) {
  FRecords.push_back(record);
  return record;
}

TQOBStructure *TQOBFile::Insert(int index, TQOBStructure *record) {
  if (index < 0 || index > Count()) throw std::out_of_range("TQOBFile: insert index " + std::to_string(index));
  FRecords.insert(FRecords.begin() + index, record);
  return record;
}

TQOBStructure *TQOBFile::Extract(int index) {
  TQOBStructure *r = Items(index);
  FRecords.erase(FRecords.begin() + index);
  return r;
}

void TQOBFile::Delete(int index) { delete Extract(index); }

void TQOBFile::Clear() {
  std::vector<TQOBStructure *> records;
  records.swap(FRecords);
  for (auto it = records.rbegin(); it != records.rend(); ++it) delete *it;
}

void TQOBFile::Sort(const std::function<bool(const TQOBStructure &, const TQOBStructure &)> &less) {
  std::stable_sort(FRecords.begin(), FRecords.end(),
                   [&](const TQOBStructure *a, const TQOBStructure *b) { return less(*a, *b); });
}

namespace {

int32_t ReadInt32(const std::string &b, size_t pos) {
  uint32_t v = uint32_t(uint8_t(b[pos])) | uint32_t(uint8_t(b[pos + 1])) << 8 | uint32_t(uint8_t(b[pos + 2])) << 16 |
               uint32_t(uint8_t(b[pos + 3])) << 24;
  return int32_t(v);
}

void AppendInt32(std::string &out, int32_t value) {
  const uint32_t v = uint32_t(value);
  const char bytes[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// The whole file in one read: unit objects and debug images are read several
// times per build, and a byte-wise stream read dominated their loading.
bool ReadFileBytes(const std::string &path, std::string &bytes) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  bytes.clear();
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f.get())) > 0;) bytes.append(buffer, n);
  return !std::ferror(f.get());
}

}  // namespace

int TQOBFile::LoadFromBytes(const std::string &b) {
  Clear();
  LastError.clear();
  if (b.size() < 3 || b[0] != 'Q' || b[1] != 'O') {
    LastError = "not a record file (bad magic)";
    return 1;
  }
  size_t pos = 3;
  const size_t size = b.size();
  int32_t nextId = 0;
  for (;;) {
    if (size - pos == 4 && ReadInt32(b, pos) == -1) return 0;  // end marker
    if (size - pos < 4 + 7 * 4) {
      LastError = size == pos ? "the end marker is missing" : "the file ends inside a record";
      return 1;
    }
    auto record = std::make_unique<TQOBStructure>();
    pos += 4;  // the stored number is not taken back; records are numbered here
    record->Id = nextId++;
    for (int i = 0; i < 7; ++i, pos += 4) record->Ints[size_t(i)] = ReadInt32(b, pos);
    for (int i = 0; i < 7; ++i) {
      if (size - pos < 4) {
        LastError = "the file ends inside a record";
        return 1;
      }
      int32_t len = ReadInt32(b, pos);
      pos += 4;
      if (len < 0 || size_t(len) > size - pos) {
        LastError = "a string length reaches beyond the end of the file";
        return 1;
      }
      record->Strs[size_t(i)].assign(b, pos, size_t(len));
      pos += size_t(len);
    }
    TQOBStructure *r = Add(std::move(record));
    if (SingleRecord || r->Ints[0] == StopKind1 || r->Ints[0] == StopKind2) return 0;
  }
}

int TQOBFile::LoadFromFile(const std::string &path) {
  std::string bytes;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    LastError = "file not found";
    return 1;
  }
  try {
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(path, sizeError);
    if (!sizeError) bytes.reserve(size_t(size));
    if (!ReadFileBytes(path, bytes)) {
      Clear();
      LastError = "the file cannot be read";
      return 1;
    }
    return LoadFromBytes(bytes);
  } catch (const std::exception &e) {
    LastError = e.what();
    return 1;
  }
}

std::string TQOBFile::SaveToBytes() const {
  size_t size = 3 + 4;
  for (const TQOBStructure *r : FRecords) {
    size += 4 + 7 * 4 + 7 * 4;
    for (const std::string &s : r->Strs) size += s.size();
  }
  std::string out;
  out.reserve(size);
  out = "QOB";
  for (const TQOBStructure *r : FRecords) {
    AppendInt32(out, r->Id);
    for (int32_t v : r->Ints) AppendInt32(out, v);
    for (const std::string &s : r->Strs) {
      AppendInt32(out, int32_t(s.size()));
      out += s;
    }
  }
  AppendInt32(out, -1);
  return out;
}

int TQOBFile::SaveToFile(const std::string &path) const {
  try {
    return WriteFileSafely(path, SaveToBytes()) ? 0 : 1;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TQOBFile::ReadSourceDate(const std::string &path) {
  SingleRecord = true;
  int result = LoadFromFile(path);
  SingleRecord = false;
  if (Count() == 0) return result;
  if (result == 0 && Items(0)->Ints[0] == qrkSourceDate) return Items(0)->Ints[1];
  return 1;
}
