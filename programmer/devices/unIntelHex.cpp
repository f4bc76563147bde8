#include "unIntelHex.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/SafeFile.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The byte of the pair of hex digits at `pos` (digits already checked).
uint8_t PairAt(std::string_view line, size_t pos) {
  return uint8_t(HexDigit(line[pos]) << 4 | HexDigit(line[pos + 1]));
}

const char HexChars[] = "0123456789ABCDEF";

void AppendByte(std::string &out, uint8_t b) {
  out += HexChars[b >> 4];
  out += HexChars[b & 15];
}

}  // namespace

const char *HexFaultName(THexFault f) {
  switch (f) {
    case THexFault::None: return "none";
    case THexFault::NoColon: return "no colon";
    case THexFault::TooShort: return "too short";
    case THexFault::NotHex: return "not hexadecimal";
    case THexFault::Length: return "wrong length";
    case THexFault::Checksum: return "wrong checksum";
    case THexFault::BadExtendedAddress: return "bad extended address";
  }
  return "";
}

std::string HexErrorAtLine(int64_t line) { return "Error at line " + std::to_string(line); }

// ------------------------------------------------------------------ reader

void THexReader::Feed(std::string_view text) {
  for (char c : text) {
    if (Done()) return;
    if (c == '\n') {
      if (FAfterCR) {
        FAfterCR = false;  // the LF of a CR LF
        continue;
      }
      EndLine();
    } else if (c == '\r') {
      EndLine();
      FAfterCR = true;
    } else {
      FAfterCR = false;
      FLineOpen = true;
      if (FLine.size() < MaxLineChars) FLine += c;
    }
  }
}

void THexReader::Finish() {
  if (!Done() && FLineOpen) EndLine();
}

void THexReader::EndLine() {
  ++FLines;
  std::string line;
  line.swap(FLine);
  FLineOpen = false;
  ParseLine(line);
}

void THexReader::ParseLine(std::string_view line) {
  if (line.empty() || line[0] == ';') return;
  if (line[0] != ':') {
    FFault = THexFault::NoColon;
    return;
  }
  if (line.size() < 11) {
    FFault = THexFault::TooShort;
    return;
  }
  for (size_t i = 1; i < line.size(); ++i)
    if (HexDigit(line[i]) < 0) {
      FFault = THexFault::NotHex;
      return;
    }
  const size_t count = PairAt(line, 1);
  if (line.size() != 2 * count + 11) {
    FFault = THexFault::Length;
    return;
  }
  uint8_t sum = 0;
  for (size_t pos = 1; pos < line.size(); pos += 2) sum = uint8_t(sum + PairAt(line, pos));
  if (sum != 0) {
    FFault = THexFault::Checksum;
    return;
  }
  const uint16_t offset = uint16_t(PairAt(line, 3) << 8 | PairAt(line, 5));
  const uint8_t type = PairAt(line, 7);
  std::array<uint8_t, 255> data{};
  for (size_t i = 0; i < count; ++i) data[i] = PairAt(line, 9 + 2 * i);
  switch (type) {
    case 0x00:
      Deliver(offset, {data.data(), count});
      break;
    case 0x01:
      FEnded = true;
      break;
    case 0x02:
    case 0x04:
      if (count != 2) {
        FFault = THexFault::BadExtendedAddress;
        return;
      }
      FSegmented = type == 0x02;
      FBase = FSegmented ? uint32_t(data[0] << 8 | data[1]) << 4 : uint32_t(data[0] << 8 | data[1]) << 16;
      break;
    default:
      break;  // start addresses and unknown types carry nothing for an image
  }
}

void THexReader::Deliver(uint16_t offset, std::span<const uint8_t> bytes) {
  if (!FSink || bytes.empty()) return;
  // Runs of consecutive addresses; a segment offset wraps at 64 K, a linear
  // address at 4 G.
  size_t start = 0;
  auto addressOf = [&](size_t i) {
    return FSegmented ? FBase + uint16_t(offset + i) : uint32_t(FBase + offset + uint32_t(i));
  };
  for (size_t i = 1; i <= bytes.size(); ++i)
    if (i == bytes.size() || addressOf(i) != addressOf(i - 1) + 1) {
      FSink(addressOf(start), bytes.subspan(start, i - start));
      start = i;
    }
}

THexFileResult ParseHexText(std::string_view text, const THexDataSink &sink) {
  THexReader reader(sink);
  reader.Feed(text);
  reader.Finish();
  THexFileResult r;
  if (reader.Failed()) {
    r.Status = THexStatus::FormatError;
    r.Line = reader.Lines();
    r.Message = HexErrorAtLine(r.Line);
  }
  return r;
}

THexFileResult ReadHexFile(const std::string &path, const THexDataSink &sink) {
  THexFileResult r;
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    r.Status = ec && ec != std::errc::no_such_file_or_directory ? THexStatus::IoError : THexStatus::Missing;
    if (r.Status == THexStatus::IoError) r.Message = "Can not read \"" + path + "\": " + ec.message();
    return r;
  }
  auto closer = [](std::FILE *f) { std::fclose(f); };
  std::unique_ptr<std::FILE, decltype(closer)> file(std::fopen(path.c_str(), "rb"), closer);
  if (!file) {
    r.Status = THexStatus::IoError;
    r.Message = "Can not read \"" + path + "\": " + std::strerror(errno);
    return r;
  }
  THexReader reader(sink);
  std::vector<char> buffer(1 << 16);
  while (!reader.Done()) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    if (n == 0) {
      if (std::ferror(file.get())) {
        r.Status = THexStatus::IoError;
        r.Message = "Can not read \"" + path + "\": " + std::strerror(errno);
        return r;
      }
      break;
    }
    reader.Feed({buffer.data(), n});
  }
  reader.Finish();
  if (reader.Failed()) {
    r.Status = THexStatus::FormatError;
    r.Line = reader.Lines();
    r.Message = HexErrorAtLine(r.Line);
  }
  return r;
}

// ------------------------------------------------------------------ writer

std::string HexRecordLine(uint8_t type, uint16_t address, std::span<const uint8_t> data) {
  const size_t count = data.size() > 255 ? 255 : data.size();
  std::string line = ":";
  line.reserve(11 + 2 * count);
  uint8_t sum = uint8_t(count + (address >> 8) + (address & 0xFF) + type);
  AppendByte(line, uint8_t(count));
  AppendByte(line, uint8_t(address >> 8));
  AppendByte(line, uint8_t(address));
  AppendByte(line, type);
  for (size_t i = 0; i < count; ++i) {
    AppendByte(line, data[i]);
    sum = uint8_t(sum + data[i]);
  }
  AppendByte(line, uint8_t(-sum));
  return line;
}

void THexWriter::Record(uint8_t type, uint16_t address, std::span<const uint8_t> data) {
  FText += HexRecordLine(type, address, data);
  FText += "\r\n";
}

void THexWriter::ExtendedLinearAddress(uint16_t upper) {
  const uint8_t bytes[2] = {uint8_t(upper >> 8), uint8_t(upper)};
  Record(0x04, 0, bytes);
}

THexFileResult WriteHexFile(const std::string &path, std::string_view text) {
  THexFileResult r;
  TSafeFileWriter w(path, TFileSync::Durable);
  if (!w.Write(text) || !w.Commit()) {
    r.Status = THexStatus::IoError;
    r.Message = "Can not write \"" + path + "\": " + (w.Error().empty() ? std::string("write failed") : w.Error());
  }
  return r;
}
