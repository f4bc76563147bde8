// Intel HEX records: one line reader and one writer for every device form
// (12-bit, 14-bit and PIC18) and for the program's own HEX file handling.
// The device forms map addresses onto their images on top of this unit.
//
// A record line is ":", then pairs of hexadecimal digits: the byte count N,
// the 16-bit address (high byte first), the record type, N data bytes and
// the checksum, the two's complement of the low byte of the sum of all the
// bytes before it.
//
// Reading:
// - Lines end at CR LF, LF or CR. Every line counts, empty lines and comment
//   lines (first character ";") too, and those two are skipped.
// - Every record the format allows is read: 0 to 255 data bytes, a line of
//   up to 521 characters. A longer line fails the length test.
// - A line is a format error when it does not start with ":", is shorter
//   than 11 characters, holds a character that is no hexadecimal digit
//   (either letter case) after the ":", is not 2N + 11 characters long, or
//   has a wrong checksum; so is an extended address record whose count is
//   not 2 (with THexRules::LinearAddressAnyCount, an extended linear address
//   record of fewer than 2). Reading stops at the first error and reports
//   its line.
// - Type 00 data goes to the sink at its full address: extended linear
//   address records (04) give bits 31-16, extended segment address records
//   (02) a base of value x 16 under which the 16-bit offset wraps. An
//   end-of-file record (01) does not end the reading: the records after it
//   are read as well (files joined with cat, an application and a boot
//   block, load whole), and the address base goes on unchanged. Start
//   address records and unknown types are skipped.
// - A Ctrl-Z (0x1A, the end-of-text mark of old text files) ends the input
//   as the end-of-file record does, when no record follows it: the text
//   before it on its line is read as a line, and the rest of the text may
//   hold only empty lines, comment lines, other text without a ":" and more
//   Ctrl-Z. A ":" after it outside a comment line is a record that the
//   Ctrl-Z would drop: the whole text is refused (CtrlZBeforeRecords, at the
//   line of the Ctrl-Z), so that a file is never loaded cut short.
// - A whole file holds at least one data byte and ends with an end-of-file
//   record (after its last record) or a Ctrl-Z: a text without data, or one that stops without
//   either end, may be what is left of a failed build or a cut copy, and is
//   refused (NoData, NoEndRecord), so that it is never written to a chip as
//   an erased program.
// - A file that does not exist is reported as missing, a folder as a folder,
//   a file that cannot be opened or read as an I/O error naming the path and
//   the system's text. Every message names the file and the reason.
//
// Writing: upper-case digits, CR LF after every line; a file is written to
// a temporary file in the target's folder and renamed over the target only
// when every byte was written, so a failed save leaves an existing file as
// it was.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

enum class THexStatus {
  Good,
  Missing,      // no file of that name: nothing was read, nothing shown
  FormatError,  // Fault says what; Line holds the line of a fault of a line
  IoError,      // Message names the path and the system's error
  Refused,      // the form's own check stopped the load or save before any change
};

enum class THexFault {
  None,
  // faults of one line
  NoColon, TooShort, NotHex, Length, Checksum, BadExtendedAddress,
  CtrlZBeforeRecords,  // a Ctrl-Z ends the text on this line, and records follow it
  // faults of the whole text
  NoData, NoEndRecord,
};
const char *HexFaultName(THexFault f);
// The reason as the user reads it: "wrong checksum", "no end-of-file
// record: the file may be cut short", ...
const char *HexFaultReason(THexFault f);

// What a load or a save came to; Message is the text shown to the user
// ("" for Good and Missing).
struct THexFileResult {
  THexStatus Status = THexStatus::Good;
  int64_t Line = 0;  // FormatError: the line of a line's fault, 0 for one of the whole file
  THexFault Fault = THexFault::None;
  std::string Message;
  bool Good() const { return Status == THexStatus::Good; }
};

inline bool IsLineFault(THexFault f) { return f != THexFault::None && f != THexFault::NoData && f != THexFault::NoEndRecord; }

// The message of a format error: "Error at line N of "PATH": REASON" for a
// fault of a line, ""PATH": REASON" for one of the whole file; without a
// path (text held in memory) the same without it.
std::string HexFormatErrorText(const std::string &path, int64_t line, THexFault f);
// ""PATH" is a folder, not a HEX file".
std::string HexFolderText(const std::string &path);

// What the Intel HEX format leaves to a reader, where the device forms
// differ.
struct THexRules {
  // An extended linear address record takes bits 31-16 from its first two
  // data bytes whatever its byte count, as long as it has two (the PIC18
  // forms); else its count must be 2.
  bool LinearAddressAnyCount = false;
};

// Receives the data bytes of one record, or of the part of it before an
// address wrap, at the full address of the first byte.
using THexDataSink = std::function<void(uint32_t address, std::span<const uint8_t> bytes)>;

// A reader fed with the text of a file in pieces of any size.
class THexReader {
public:
  // The longest record line: 255 data bytes. One character more is kept,
  // so that a longer line fails the length test instead of being cut to a
  // record.
  static constexpr size_t MaxRecordChars = 2 * 255 + 11;
  static constexpr size_t MaxLineChars = MaxRecordChars + 1;

  explicit THexReader(THexDataSink sink, THexRules rules = {}) : FSink(std::move(sink)), FRules(rules) {}
  // More text; ignored once the reader has failed. After a Ctrl-Z the text
  // is only looked through for records.
  void Feed(std::string_view text);
  // The end of the text: a last line without a line end is read now, then
  // the whole text is judged (NoData, NoEndRecord).
  void Finish();

  bool Done() const { return FFault != THexFault::None; }
  bool Failed() const { return FFault != THexFault::None; }
  THexFault Fault() const { return FFault; }
  // Lines read so far; after a fault of a line the line of the error.
  int64_t Lines() const { return FLines; }
  // The last record read is an end-of-file record.
  bool EndRecordSeen() const { return FEnded; }
  bool CtrlZSeen() const { return FCtrlZ; }
  // Data bytes of the data records read (wherever the sink put them).
  uint64_t DataBytes() const { return FDataBytes; }

private:
  void EndLine();
  void ParseLine(std::string_view line);
  // A character of the text after a Ctrl-Z.
  void AfterCtrlZ(char c);
  void Deliver(uint16_t offset, std::span<const uint8_t> bytes);

  THexDataSink FSink;
  THexRules FRules;
  std::string FLine;        // the first MaxLineChars characters of the line being read
  bool FLineOpen = false;   // characters of an unfinished line were seen
  bool FAfterCR = false;    // the last character was a CR (a LF after it ends nothing)
  int64_t FLines = 0;
  THexFault FFault = THexFault::None;
  bool FEnded = false;
  bool FCtrlZ = false;
  int64_t FCtrlZLine = 0;        // the line the first Ctrl-Z stands on
  bool FTrailLineStart = false;  // after the Ctrl-Z: at the start of a line
  bool FTrailComment = false;    // after the Ctrl-Z: in a comment line
  uint64_t FDataBytes = 0;
  uint32_t FBase = 0;       // extended address: linear upper bits or segment base
  bool FSegmented = false;  // FBase came from a segment record: offsets wrap at 64 K
};

// Where the data bytes of a file fall against a device's memories (its
// program memory, ID, configuration and EEPROM areas).
struct THexFit {
  uint64_t Inside = 0;         // data bytes inside them
  bool Outside = false;        // a data byte lies outside them
  uint32_t FirstOutside = 0;   // the lowest address of such a byte
  // The bytes of the 16 from WatchFirst on that the file holds (bit i:
  // WatchFirst + i): its configuration bytes, when the caller sets it.
  uint32_t WatchFirst = UINT32_MAX;
  uint16_t Watched = 0;
  bool Holds(uint32_t address) const {
    return address - WatchFirst < 16 && ((Watched >> (address - WatchFirst)) & 1);
  }
  void Note(uint32_t address, bool inside) {
    if (address - WatchFirst < 16) Watched = uint16_t(Watched | (1u << (address - WatchFirst)));
    if (inside) ++Inside;
    else if (!Outside || address < FirstOutside) {
      Outside = true;
      FirstOutside = address;
    }
  }
};
// A sink that notes every byte in `fit` (through `inDevice`) and hands the
// record on to `sink`, which places or skips it as its map says.
THexDataSink FitSink(THexDataSink sink, std::function<bool(uint32_t address)> inDevice, THexFit &fit);

// The texts of a load whose file holds data outside the device.
extern const char *const LoadWhatFitsQuestion;  // "Load only what fits?"
// ""PATH" holds data outside the DEVICE, first at address WHERE" when some
// of it fits, ""PATH" holds no data for the DEVICE: all of it lies outside,
// first at address WHERE" when none does.
std::string HexOutsideText(const std::string &path, const std::string &device, const std::string &where, bool anyInside);

// Reads text held in memory: Good or FormatError.
THexFileResult ParseHexText(std::string_view text, const THexDataSink &sink, THexRules rules = {});
// Reads a file: Good, Missing, FormatError or IoError (a folder is one).
THexFileResult ReadHexFile(const std::string &path, const THexDataSink &sink, THexRules rules = {});

// One record line without its line end: ":", count, address, type, data and
// checksum in upper-case hexadecimal. At most 255 data bytes.
std::string HexRecordLine(uint8_t type, uint16_t address, std::span<const uint8_t> data);

// Builds the text of a HEX file, one CR LF line per record.
class THexWriter {
public:
  void Record(uint8_t type, uint16_t address, std::span<const uint8_t> data);
  void Data(uint16_t address, std::span<const uint8_t> data) { Record(0x00, address, data); }
  void ExtendedLinearAddress(uint16_t upper);
  void EndOfFile() { Record(0x01, 0, {}); }
  const std::string &Text() const { return FText; }

private:
  std::string FText;
};

// Writes the text as the file `path` (temporary file, then rename): Good or
// IoError.
THexFileResult WriteHexFile(const std::string &path, std::string_view text);
