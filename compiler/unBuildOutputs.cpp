#include "unBuildOutputs.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '.' || c == '?' || c == '@';
}

// Calls Line for each line of Bytes (without its CR LF, LF or CR) while it
// answers true.
template <typename F>
bool EveryLine(std::string_view Bytes, F Line) {
  size_t at = 0;
  while (at < Bytes.size()) {
    size_t end = Bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = Bytes.size();
    if (!Line(Bytes.substr(at, end - at))) return false;
    at = end;
    if (at < Bytes.size() && Bytes[at] == '\r') ++at;
    if (at < Bytes.size() && Bytes[at] == '\n') ++at;
  }
  return true;
}

bool IsHexFile(std::string_view Bytes) {
  bool records = false;
  const bool lines = EveryLine(Bytes, [&](std::string_view line) {
    if (line.empty()) return true;
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) return false;
    for (char c : line.substr(1))
      if (!IsHex(c)) return false;
    records = true;
    return true;
  });
  return lines && records;
}

bool IsBinFile(std::string_view Bytes) {
  if (Bytes.size() < 2 || Bytes.substr(Bytes.size() - 2) != "\r\n") return false;
  const std::string_view digits = Bytes.substr(0, Bytes.size() - 2);
  for (char c : digits)
    if (!IsHex(c)) return false;
  return digits.size() % 4 == 0;
}

bool IsLineTable(std::string_view Bytes) {
  if (Bytes.size() % 8 != 0) return false;
  auto int32At = [&](size_t at) {
    return int32_t(uint32_t(uint8_t(Bytes[at])) | uint32_t(uint8_t(Bytes[at + 1])) << 8 |
                   uint32_t(uint8_t(Bytes[at + 2])) << 16 | uint32_t(uint8_t(Bytes[at + 3])) << 24);
  };
  for (size_t at = 0; at < Bytes.size(); at += 8) {
    const int32_t address = int32At(at), line = int32At(at + 4);
    if (address < 0 || address > 0x1FFFFF || line < 0) return false;
  }
  return true;
}

// A call tree per root: a line is a name after one tab per level, and a
// level is at most one deeper than the line before.
bool IsCallerTable(std::string_view Bytes) {
  int previous = -1;
  bool names = false;
  const bool lines = EveryLine(Bytes, [&](std::string_view line) {
    if (line.empty()) return true;
    size_t level = 0;
    while (level < line.size() && line[level] == '\t') ++level;
    const std::string_view name = line.substr(level);
    if (name.empty() || int(level) > previous + 1) return false;
    for (char c : name)
      if (!IsNameChar(c)) return false;
    previous = int(level);
    names = true;
    return true;
  });
  return lines && names;
}

const char *KindName(TBuildOutput Kind) {
  switch (Kind) {
    case TBuildOutput::UnitObject: return "unit object";
    case TBuildOutput::DebugImage: return "debug image";
    case TBuildOutput::HexFile: return "HEX file";
    case TBuildOutput::BinFile: return "BIN file";
    case TBuildOutput::Listing: return "listing";
    case TBuildOutput::LineTable: return "line-address table";
    case TBuildOutput::CallerTable: return "caller table";
  }
  return "build output";
}

// The first bytes of a file (a record file is recognised by them alone).
bool ReadHead(const std::string &Path, size_t Count, std::string &Bytes) {
  std::FILE *f = std::fopen(Path.c_str(), "rb");
  if (!f) return false;
  Bytes.resize(Count);
  Bytes.resize(std::fread(Bytes.data(), 1, Count, f));
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

}  // namespace

bool LooksLikeBuildOutput(std::string_view Bytes, TBuildOutput Kind) {
  switch (Kind) {
    case TBuildOutput::UnitObject:
    case TBuildOutput::DebugImage: return Bytes.substr(0, 3) == "QOB";
    case TBuildOutput::HexFile: return IsHexFile(Bytes);
    case TBuildOutput::BinFile: return IsBinFile(Bytes);
    case TBuildOutput::Listing: {
      const std::string_view first = Bytes.substr(0, Bytes.find_first_of("\r\n"));
      return first == ListingFirstLine;
    }
    case TBuildOutput::LineTable: return IsLineTable(Bytes);
    case TBuildOutput::CallerTable: return IsCallerTable(Bytes);
  }
  return false;
}

bool BuildMayReplace(const std::string &Path, TBuildOutput Kind) {
  std::error_code ec;
  const fs::file_status status = fs::status(Path, ec);
  if (status.type() == fs::file_type::not_found) return true;
  // A folder, a device or a pipe is no output, and reading a pipe would wait.
  if (ec || status.type() != fs::file_type::regular) return false;
  if (fs::file_size(Path, ec) == 0 && !ec) return true;
  std::string bytes;
  const bool record = Kind == TBuildOutput::UnitObject || Kind == TBuildOutput::DebugImage;
  const bool listing = Kind == TBuildOutput::Listing;
  const bool read = record ? ReadHead(Path, 3, bytes)
                    : listing ? ReadHead(Path, ListingFirstLine.size() + 2, bytes)
                              : ReadWholeFile(Path, bytes);
  return read && LooksLikeBuildOutput(bytes, Kind);
}

std::string NotReplacedText(const std::string &Path, TBuildOutput Kind) {
  return "File '" + Path + "' is not a " + KindName(Kind) + " written by a build: it is not replaced";
}

void RemoveBuildOutput(const std::string &Path, TBuildOutput Kind) {
  // Only a plain file the user may write goes: a link that the build did not
  // make stays, whatever it points to.
  if (!Path.empty() && BuildMayReplace(Path, Kind)) RemoveBuildFile(Path);
}
