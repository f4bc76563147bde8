/*
 * Reads and writes Intel HEX records. On reading, text of any piece size is gathered into lines,
 * each line is checked and decoded, and its data goes to a caller's sink at full 32-bit addresses.
 * The reader object carries the address base, the line count and the first fault from piece to
 * piece, and a fault stops everything after it. Finish must follow the last piece, since only then
 * are an open last line and the text as a whole judged. On writing, records are built as text in
 * memory and the file is saved in one step.
 */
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

// Gives -1 for a character that is no digit; PairAt does not test for it, so ParseLine checks the
// whole line before it decodes a pair.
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
    case THexFault::CtrlZBeforeRecords: return "records after Ctrl-Z";
    case THexFault::NoData: return "no data";
    case THexFault::NoEndRecord: return "no end record";
  }
  return "";
}

const char *HexFaultReason(THexFault f) {
  switch (f) {
    case THexFault::None: return "";
    case THexFault::NoColon: return "the line does not begin with \":\"";
    case THexFault::TooShort: return "the record is shorter than 11 characters";
    case THexFault::NotHex: return "a character is not hexadecimal";
    case THexFault::Length: return "the record's length does not match its byte count";
    case THexFault::Checksum: return "wrong checksum";
    case THexFault::BadExtendedAddress: return "the extended address record does not hold a 2-byte address";
    case THexFault::CtrlZBeforeRecords: return "the text ends here with a Ctrl-Z, but records follow it";
    case THexFault::NoData: return "no data record: there is nothing to program";
    case THexFault::NoEndRecord: return "no end-of-file record: the file may be cut short";
  }
  return "";
}

// For a fault of the whole text the line number is left out, whatever the caller passes.
std::string HexFormatErrorText(const std::string &path, int64_t line, THexFault f) {
  const std::string file = path.empty() ? "" : "\"" + path + "\"";
  if (IsLineFault(f))
    return "Error at line " + std::to_string(line) + (file.empty() ? "" : " of " + file) + ": " + HexFaultReason(f);
  return (file.empty() ? "" : file + ": ") + HexFaultReason(f);
}

std::string HexFolderText(const std::string &path) { return "\"" + path + "\" is a folder, not a HEX file"; }

// ------------------------------------------------------------------ reader

void THexReader::Feed(std::string_view text) {
  for (char c : text) {
    if (Done()) return;
    if (FCtrlZ) {
      AfterCtrlZ(c);
    } else if (c == '\x1A') {
      const bool midLine = FLineOpen;
      // Text before the Ctrl-Z is read as a complete line first, and a fault found there takes
      // precedence over anything after the mark.
      if (midLine) EndLine();
      if (Done()) return;
      FCtrlZ = true;
      // With three lines ended, a Ctrl-Z at the start of the next line gives 3 + 1 = 4; in the
      // middle of that line, EndLine has already counted it, so FLines is 4 itself.
      FCtrlZLine = midLine ? FLines : FLines + 1;
      FTrailLineStart = true;
      FTrailComment = false;
    } else if (c == '\n') {
      // The flag is a member, so a CR LF pair split between two Feed calls still counts as one
      // line end.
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
      // Characters past the limit are dropped but the line stays open, so memory stays bounded
      // however long a line is.
      if (FLine.size() < MaxLineChars) FLine += c;
    }
  }
}

// Looks for a ":" anywhere outside a comment line, not just at the start of a line. Only the first
// character of a line decides whether it is a comment.
void THexReader::AfterCtrlZ(char c) {
  if (c == '\n' || c == '\r') {
    FTrailLineStart = true;
    FTrailComment = false;
    return;
  }
  if (c == '\x1A') return;
  if (FTrailLineStart) {
    FTrailLineStart = false;
    FTrailComment = c == ';';
  }
  if (c == ':' && !FTrailComment) {
    FFault = THexFault::CtrlZBeforeRecords;
    // Lines() reports FLines, so it is set to the line of the Ctrl-Z for the error message.
    FLines = FCtrlZLine;
  }
}

// A fault already found is kept. Missing data is tested before a missing end, so an empty text
// reports NoData.
void THexReader::Finish() {
  if (!Done() && FLineOpen) EndLine();
  if (Failed()) return;
  if (FDataBytes == 0) FFault = THexFault::NoData;
  else if (!FEnded && !FCtrlZ) FFault = THexFault::NoEndRecord;
}

void THexReader::EndLine() {
  // Counted before parsing, so that a fault found in ParseLine already has its own line number.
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
  // A count byte of 0x10 asks for 2 x 16 + 11 = 43 characters. Once this holds, the pairs read
  // below all lie inside the line.
  if (line.size() != 2 * count + 11) {
    FFault = THexFault::Length;
    return;
  }
  uint8_t sum = 0;
  // The checksum byte is summed too, so a correct record gives 0: in :020000040000FA, 02 + 04 + FA
  // = 0x100, whose low byte is 0.
  for (size_t pos = 1; pos < line.size(); pos += 2) sum = uint8_t(sum + PairAt(line, pos));
  if (sum != 0) {
    FFault = THexFault::Checksum;
    return;
  }
  const uint16_t offset = uint16_t(PairAt(line, 3) << 8 | PairAt(line, 5));
  const uint8_t type = PairAt(line, 7);
  std::array<uint8_t, 255> data{};
  for (size_t i = 0; i < count; ++i) data[i] = PairAt(line, 9 + 2 * i);
  // Even a record of a skipped type clears the flag, so the text then needs another end-of-file
  // record or a Ctrl-Z.
  if (type != 0x01) FEnded = false;  // a record after an end-of-file record
  switch (type) {
    case 0x00:
      // Counted before delivery, so bytes that the sink skips still keep the file from being
      // refused as NoData.
      FDataBytes += count;
      Deliver(offset, {data.data(), count});
      break;
    case 0x01:
      // Joined files (an application and a boot block, say) hold one
      // end-of-file record each: reading goes on, and the text must end
      // with one again after the last record.
      FEnded = true;
      break;
    case 0x02:
    case 0x04:
      if (type == 0x04 && FRules.LinearAddressAnyCount ? count < 2 : count != 2) {
        FFault = THexFault::BadExtendedAddress;
        return;
      }
      FSegmented = type == 0x02;
      // A segment value of 0x1000 gives base 0x10000; a linear value of 0x00F0 gives 0xF00000.
      // Either kind replaces the previous base entirely.
      FBase = FSegmented ? uint32_t(data[0] << 8 | data[1]) << 4 : uint32_t(data[0] << 8 | data[1]) << 16;
      break;
    default:
      break;  // start addresses and unknown types carry nothing for an image
  }
}

// Under segment base 0x10000, four bytes at offset 0xFFFE go out as two runs: two bytes at
// 0x1FFFE, then two at 0x10000. With a linear base of the same value they are one run, going on
// into 0x20000.
void THexReader::Deliver(uint16_t offset, std::span<const uint8_t> bytes) {
  if (!FSink || bytes.empty()) return;
  // Runs of consecutive addresses; a segment offset wraps at 64 K, a linear
  // address at 4 G.
  size_t start = 0;
  auto addressOf = [&](size_t i) {
    return FSegmented ? FBase + uint16_t(offset + i) : uint32_t(FBase + offset + uint32_t(i));
  };
  // The loop runs one step past the last byte to send the final run; the size test comes first, so
  // no address is computed for that step.
  for (size_t i = 1; i <= bytes.size(); ++i)
    if (i == bytes.size() || addressOf(i) != addressOf(i - 1) + 1) {
      FSink(addressOf(start), bytes.subspan(start, i - start));
      start = i;
    }
}

namespace {

THexFileResult Verdict(const THexReader &reader, const std::string &path) {
  THexFileResult r;
  if (reader.Failed()) {
    r.Status = THexStatus::FormatError;
    r.Fault = reader.Fault();
    r.Line = IsLineFault(r.Fault) ? reader.Lines() : 0;
    r.Message = HexFormatErrorText(path, r.Line, r.Fault);
  }
  return r;
}

THexFileResult ReadError(const std::string &path, const std::string &reason) {
  THexFileResult r;
  r.Status = THexStatus::IoError;
  r.Message = "Can not read \"" + path + "\": " + reason;
  return r;
}

}  // namespace

THexFileResult ParseHexText(std::string_view text, const THexDataSink &sink, THexRules rules) {
  THexReader reader(sink, rules);
  reader.Feed(text);
  reader.Finish();
  return Verdict(reader, "");
}

THexFileResult ReadHexFile(const std::string &path, const THexDataSink &sink, THexRules rules) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // Tested before ec, because a missing file may set the error code as well and must come back as
  // Missing, without a message.
  if (st.type() == std::filesystem::file_type::not_found) {
    THexFileResult r;
    r.Status = THexStatus::Missing;
    return r;
  }
  if (ec) return ReadError(path, ec.message());
  if (st.type() == std::filesystem::file_type::directory) {
    THexFileResult r = ReadError(path, "");
    // Keeps the IoError status but replaces the general read message with the folder text.
    r.Message = HexFolderText(path);
    return r;
  }
  auto closer = [](std::FILE *f) { std::fclose(f); };
  std::unique_ptr<std::FILE, decltype(closer)> file(std::fopen(path.c_str(), "rb"), closer);
  if (!file) return ReadError(path, std::strerror(errno));
  THexReader reader(sink, rules);
  std::vector<char> buffer(1 << 16);
  while (!reader.Done()) {
    const size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
    // A read of 0 bytes means either the end of the file or an error, and only ferror tells them
    // apart. Without that test a failed read would be judged as a short file.
    if (n == 0) {
      if (std::ferror(file.get())) return ReadError(path, std::strerror(errno));
      break;
    }
    reader.Feed({buffer.data(), n});
  }
  reader.Finish();
  return Verdict(reader, path);
}

// Bytes are noted before the inner sink sees them, so those it skips count too. The returned sink
// writes through the reference to `fit`, which must outlive it; `sink` may be empty when only the
// fit is wanted.
THexDataSink FitSink(THexDataSink sink, std::function<bool(uint32_t address)> inDevice, THexFit &fit) {
  return [sink = std::move(sink), inDevice = std::move(inDevice), &fit](uint32_t address, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) fit.Note(address + uint32_t(i), inDevice(address + uint32_t(i)));
    if (sink) sink(address, bytes);
  };
}

const char *const LoadWhatFitsQuestion = "Load only what fits?";

std::string HexOutsideText(const std::string &path, const std::string &device, const std::string &where, bool anyInside) {
  if (anyInside) return "\"" + path + "\" holds data outside the " + device + ", first at address " + where;
  return "\"" + path + "\" holds no data for the " + device + ": all of it lies outside, first at address " + where;
}

// ------------------------------------------------------------------ writer

std::string HexRecordLine(uint8_t type, uint16_t address, std::span<const uint8_t> data) {
  // Data past 255 bytes is left out, which keeps the one-byte count in step with the bytes
  // written.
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
  // For type 04 with data 00 00 the sum is 02 + 04 = 6, and -6 as a byte is FA.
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
  // Commit runs only after a successful Write. Both failures share one message, with a fallback
  // text when the writer gives no reason.
  if (!w.Write(text) || !w.Commit()) {
    r.Status = THexStatus::IoError;
    r.Message = "Can not write \"" + path + "\": " + (w.Error().empty() ? std::string("write failed") : w.Error());
  }
  return r;
}
