#include "unBuildOutputs.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ObjectCache.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "unQobFile.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '.' || c == '?' || c == '@';
}

// Judges the bytes of a HEX or BIN file, a line-address table or a caller
// table piece by piece, so that a file of any size is read through a buffer
// of fixed size: Take each piece in turn, then Looks. Lines end at CR or LF;
// the empty lines this makes of a CR LF pass, as every empty line does.
class TOutputScan {
public:
  explicit TOutputScan(TBuildOutput Kind) : FKind(Kind) {}
  // The next bytes; false once no bytes to come can make them such a file.
  bool Take(std::string_view Bytes) {
    for (size_t at = 0; at < Bytes.size() && !FFailed; ++at) Byte(Bytes[at]);
    return !FFailed;
  }
  // Whether all bytes taken make such a file.
  bool Looks() {
    if (FKind == TBuildOutput::HexFile || FKind == TBuildOutput::CallerTable) EndLine();
    if (FFailed) return false;
    switch (FKind) {
      case TBuildOutput::HexFile:
      case TBuildOutput::CallerTable: return FSeen;
      case TBuildOutput::BinFile: return FHeld == 2 && FLast[0] == '\r' && FLast[1] == '\n' && FDigits % 4 == 0;
      case TBuildOutput::LineTable: return FHeld == 0;
      default: return false;
    }
  }

private:
  void Byte(char c) {
    switch (FKind) {
      case TBuildOutput::HexFile:
        if (c == '\r' || c == '\n') return EndLine();
        // A record: ":" and hex digits.
        FFailed = FLength++ == 0 ? c != ':' : !IsHex(c);
        return;
      case TBuildOutput::CallerTable:
        if (c == '\r' || c == '\n') return EndLine();
        ++FLength;
        if (FName == 0 && c == '\t') {
          ++FLevel;
        } else {
          // A name after one tab per level, at most one level deeper than
          // the line before.
          FFailed = !IsNameChar(c) || (FName++ == 0 && FLevel > FPrevious + 1);
        }
        return;
      case TBuildOutput::BinFile:
        // Hex digits, the last two bytes held back for the CR LF that ends them.
        if (FHeld == 2) {
          FFailed = !IsHex(FLast[0]);
          ++FDigits;
          FLast[0] = FLast[1];
          --FHeld;
        }
        FLast[FHeld++] = c;
        return;
      case TBuildOutput::LineTable:
        // Pairs of 32-bit address (0..0x1FFFFF) and line (not negative).
        FLast[FHeld++] = c;
        if (FHeld == 8) {
          FHeld = 0;
          const int32_t address = Int32At(0), line = Int32At(4);
          FFailed = address < 0 || address > 0x1FFFFF || line < 0;
        }
        return;
      default: FFailed = true;
    }
  }
  void EndLine() {
    if (FLength == 0 || FFailed) return;
    if (FKind == TBuildOutput::HexFile)
      FFailed = FLength < 11 || FLength % 2 == 0;
    else if (FName == 0)
      FFailed = true;
    else
      FPrevious = FLevel;
    FSeen = true;
    FLength = FLevel = FName = 0;
  }
  int32_t Int32At(size_t At) const {
    return int32_t(uint32_t(uint8_t(FLast[At])) | uint32_t(uint8_t(FLast[At + 1])) << 8 |
                   uint32_t(uint8_t(FLast[At + 2])) << 16 | uint32_t(uint8_t(FLast[At + 3])) << 24);
  }

  TBuildOutput FKind;
  bool FFailed = false;
  bool FSeen = false;  // a record or a name
  // The current line: its bytes, tabs before its name, bytes of its name;
  // the level of the last name.
  size_t FLength = 0;
  int64_t FLevel = 0, FName = 0, FPrevious = -1;
  // Bytes held back: a BIN file's last two, a line-address table's pair.
  char FLast[8] = {};
  size_t FHeld = 0;
  uint64_t FDigits = 0;
};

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
    case TBuildOutput::HexFile:
    case TBuildOutput::BinFile:
    case TBuildOutput::LineTable:
    case TBuildOutput::CallerTable: {
      TOutputScan scan(Kind);
      scan.Take(Bytes);
      return scan.Looks();
    }
    case TBuildOutput::Listing: {
      const std::string_view first = Bytes.substr(0, Bytes.find_first_of("\r\n"));
      return first == ListingFirstLine;
    }
  }
  return false;
}

bool BuildMayReplace(const std::string &Path, TBuildOutput Kind) {
  // One stat(2), which copies no path: every output of every build is asked.
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  // A folder, a device or a pipe is no output, and reading a pipe would wait.
  if (!S_ISREG(st.st_mode)) return false;
  if (st.st_size == 0) return true;
  const bool record = Kind == TBuildOutput::UnitObject || Kind == TBuildOutput::DebugImage;
  const bool listing = Kind == TBuildOutput::Listing;
  // The cache holds only what the programs wrote.
  if (record && InObjectCache(Path)) return true;
  if (record || listing) {
    std::string bytes;
    if (!ReadHead(Path, record ? 3 : ListingFirstLine.size() + 2, bytes)) return false;
    if (LooksLikeBuildOutput(bytes, Kind)) return true;
    // A record file cut to its first bytes, or whose magic was damaged.
    return record && ((bytes.size() < 3 && std::string_view("QOB").substr(0, bytes.size()) == bytes) ||
                      EndsInCheckRecord(Path));
  }
  // The other kinds are judged by every byte, read piece by piece: an
  // earlier output may be as large as the program.
  TOutputScan scan(Kind);
  return ReadFilePieces(Path, [&](std::string_view piece) { return scan.Take(piece); }) && scan.Looks();
}

std::string NotReplacedReason(const std::string &Path, TBuildOutput Kind) {
  const std::string what = std::string("a ") + KindName(Kind) + " written by a build";
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) {
    if (errno == ELOOP) return "is a loop of symbolic links, not " + what;
    if (errno != ENOENT && errno != ENOTDIR) return std::string("cannot be looked at (") + std::strerror(errno) + ")";
  } else if (const char *kind = KindOfNonRegularFile(st.st_mode)) {
    return std::string("is ") + kind + ", not " + what;
  } else if (st.st_size > 0 && ::faccessat(AT_FDCWD, Path.c_str(), R_OK, AT_EACCESS) != 0) {
    return std::string("cannot be read (") + std::strerror(errno) + ")";
  }
  return "is not " + what;
}

std::string NotReplacedText(const std::string &Path, TBuildOutput Kind) {
  return "File '" + Path + "' " + NotReplacedReason(Path, Kind) + ": it is not replaced";
}

std::string PathWithReason(const std::string &Path, const std::string &Reason) {
  return Reason.empty() ? Path : Path + " (" + Reason + ")";
}

void RemoveBuildOutput(const std::string &Path, TBuildOutput Kind) {
  // Only a plain file the user may write goes: a link that the build did not
  // make stays, whatever it points to.
  if (!Path.empty() && BuildMayReplace(Path, Kind)) RemoveBuildFile(Path);
}
