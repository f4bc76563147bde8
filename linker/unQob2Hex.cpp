/*
 * Turns the records of a linked image into machine code text and Intel HEX lines. GenerateHex is
 * the driver: it takes the records from memory or from the image file, has EncodeRecord fill in
 * the code of each, saves the records back, and then calls BuildCodeImage and WriteHexFile. The
 * number, label and HEX helpers serve that work, with PutCode collecting the code by word address
 * and HexLines collecting the output. Errors are counted in Linker, and a count above zero keeps
 * files from being written and leads to the removal of stale output.
 */
#include "unQob2Hex.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>

#include "compiler/IdeClasses.h"
#include "platform/NumberText.h"
#include "compiler/unBuildOutputs.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<uint32_t> Digits(std::string_view Text, int Base) {
  if (Text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : Text) {
    const int d = HexDigit(c);
    // HexDigit also accepts letters, so the base test is what rejects them in decimal text: 'A'
    // gives 10, which is not below 10.
    if (d < 0 || d >= Base) return std::nullopt;
    value = value * uint64_t(Base) + uint64_t(d);
    // Tested after each digit, so the value is at most 32 bits wide before the next multiplication
    // and the 64-bit sum cannot overflow.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return uint32_t(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// Intel HEX text

uint8_t HexLineChecksum(std::string_view Line) {
  // The checksum is the two's complement of the byte sum, which makes all bytes of a finished line
  // add up to 0 modulo 256. For ":0300300002337A" the sum is E2 and the result 1E. The colon is
  // optional, and summing ends at the first pair that is not hexadecimal.
  if (!Line.empty() && Line.front() == ':') Line.remove_prefix(1);
  unsigned sum = 0;
  for (size_t i = 0; i + 1 < Line.size(); i += 2) {
    const int hi = HexDigit(Line[i]), lo = HexDigit(Line[i + 1]);
    if (hi < 0 || lo < 0) break;
    sum += unsigned(hi * 16 + lo);
  }
  // The outer mask covers a sum whose low byte is 0: 0x100 becomes 00.
  return uint8_t((0x100 - (sum & 0xFF)) & 0xFF);
}

std::string SwapWordBytes(std::string_view Code) {
  // Code is hex text, two characters to a byte, so "3FE4" becomes "E43F". Text under four
  // characters comes back unchanged, and characters past the fourth are not used.
  if (Code.size() < 4) return std::string(Code);
  std::string out;
  out.reserve(4);
  out.append(Code.substr(2, 2));
  out.append(Code.substr(0, 2));
  return out;
}

std::string HexRecord(uint16_t Address, uint8_t Type, std::string_view Data) {
  std::string line = ":";
  // Data is hex text, so half its length is the byte count. The count field is one byte wide,
  // which limits a record to 255 data bytes.
  line += IntToHex(uint8_t(Data.size() / 2), 2);
  line += IntToHex(Address, 4);
  line += IntToHex(Type, 2);
  line.append(Data);
  // Has to come last, since the checksum covers the count, address, type and data already in the
  // line.
  line += IntToHex(HexLineChecksum(line), 2);
  return line;
}

// Type 4 sets the upper 16 address bits for the data records that follow. Segment 1 gives
// ":020000040001F9".
std::string HexSegmentRecord(uint16_t Segment) { return HexRecord(0, 4, IntToHex(Segment, 4)); }

// ---------------------------------------------------------------------------
// Operand texts

std::optional<int32_t> OperandNumber(std::string_view Text) {
  size_t i = 0;
  while (i < Text.size() && Text[i] == ' ') ++i;
  Text.remove_prefix(i);
  bool negative = false;
  if (!Text.empty() && (Text[0] == '+' || Text[0] == '-')) {
    negative = Text[0] == '-';
    Text.remove_prefix(1);
  }
  std::optional<uint32_t> magnitude;
  if (!Text.empty() && Text[0] == '$') {
    magnitude = Digits(Text.substr(1), 16);
  } else if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
    magnitude = Digits(Text.substr(2), 16);
  } else if (!Text.empty() && (Text[0] == 'x' || Text[0] == 'X')) {
    magnitude = Digits(Text.substr(1), 16);
  } else {
    magnitude = Digits(Text, 10);
    // Decimal text must fit a signed 32-bit number: -2147483648 passes, 2147483648 does not. The
    // hexadecimal forms skip this test and may use all 32 bits, so "$FFFFFFFF" gives -1.
    if (magnitude && *magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return std::nullopt;
  }
  if (!magnitude) return std::nullopt;
  // Negation is done on unsigned values, where it is defined for every magnitude, including
  // 0x80000000.
  const uint32_t bits = negative ? uint32_t(0u - *magnitude) : *magnitude;
  return int32_t(bits);
}

std::optional<int64_t> RegisterNumber(std::string_view Operand) {
  // A decimal or hexadecimal number without a sign of its own.
  auto number = [](std::string_view Text) -> std::optional<int64_t> {
    if (Text.empty() || Text[0] == '+' || Text[0] == '-') return std::nullopt;
    return TryTextToInt64(Text);
  };
  std::string_view text = TrimView(Operand);
  std::string_view offset;
  // The search starts at the second character so that a leading sign is not taken for the
  // separator. "-3 + 5" splits into "-3" and "5" and gives 2. A plus with nothing behind it adds
  // nothing.
  if (const size_t plus = text.find('+', 1); plus != std::string_view::npos) {
    offset = TrimView(text.substr(plus + 1));
    text = TrimView(text.substr(0, plus));
  }
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text = TrimView(text.substr(1));
  }
  std::optional<int64_t> value = number(text);
  if (!value) return std::nullopt;
  if (negative) *value = -*value;
  if (!offset.empty()) {
    const std::optional<int64_t> k = number(offset);
    if (!k) return std::nullopt;
    *value += *k;
  }
  return value;
}

// Reads a distance written relative to "$": "$" alone is 0, "$+2" is 2 and "$ - 3" is -3. The
// number is decimal and needs a sign before it. Other text gives nullopt, which keeps it apart
// from a valid distance of 0.
std::optional<int32_t> RelativeDistance(std::string_view Text) {
  const std::string text = Trim(Text);
  if (text.empty() || text[0] != '$') return std::nullopt;
  size_t i = 1;
  auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipBlanks();
  if (i == text.size()) return 0;
  const char sign = text[i++];
  if (sign != '+' && sign != '-') return std::nullopt;
  skipBlanks();
  const auto n = Digits(std::string_view(text).substr(i), 10);
  // The limit keeps both the cast and the negation below inside the range of int32_t.
  if (!n || *n > 0x7FFFFFFFu) return std::nullopt;
  return sign == '+' ? int32_t(*n) : -int32_t(*n);
}

// Removes the leading '@' characters in place and returns how many there were: "@@X" becomes "X"
// with result 2.
int StripByteSelectors(std::string &Text) {
  size_t n = 0;
  while (n < Text.size() && Text[n] == '@') ++n;
  Text.erase(0, n);
  return int(n);
}

// ---------------------------------------------------------------------------
// Frame

Tqob2hexVM::Tqob2hexVM() : Records(std::make_unique<TQOBFile>()) {}

Tqob2hexVM::~Tqob2hexVM() = default;

void Tqob2hexVM::SetConfigWords(const std::vector<TConfigValue> &List) { ConfigWords = List; }

void Tqob2hexVM::SplitNameOffset(const std::string &Text, std::string &Name, int32_t &Offset) {
  const size_t plus = Text.find('+');
  Offset = 0;
  if (plus == std::string::npos) {
    Name = Text;
    return;
  }
  Name = Text.substr(0, plus);
  // At most six characters after the plus are read. If they are no number, Offset stays 0 and Name
  // is still the part before the plus.
  if (auto n = OperandNumber(Trim(Text.substr(plus + 1, 6)))) Offset = *n;
}

// Returning true lets GenerateHex go on with the record. A false result would end its loop and
// skip the saving and the HEX file, even without an error.
bool Tqob2hexVM::StartRecord(int) { return true; }

void Tqob2hexVM::EncodeRecord(TQOBStructure &Record) {
  if (!IsCodeRecord(Record)) return;
  const int32_t address = Record.Ints[6];
  if (address < 0 || address > MaxCodeAddress()) {
    Error(Record, "Code address out of range: ", IntToText(address));
    return;
  }
  // Code that is already present is kept, so records that come with their code are not encoded
  // again.
  if (!Record.Strs[5].empty()) return;
  const int32_t kind = Record.Ints[1];
  if (kind < 1 || kind >= KindCount()) {
    // The kind has to lie from 1 to KindCount() - 1. For others a placeholder fills the code field
    // and an error is reported, which later keeps GenerateHex from saving it.
    Record.Strs[5] = "FFFF";
    ReportInvalidAsm(Record);
    return;
  }
  try {
    EncodeInstruction(Record, kind);
  } catch (const std::exception &) {
    // A failure costs only this record: it is reported at its own source position and the loop
    // goes on, so one run can show several errors.
    ReportInvalidAsm(Record);
  }
}

void Tqob2hexVM::GenerateHex() {
  if (!Linker) return;
  const TProjectInfo *project = Linker->Project();
  if (!project) {
    Linker->ReportError(0, 1, {}, "_INTERNAL_ERROR", "no project");
    return;
  }
  try {
    const std::string image = project->DbgFile;
    bool loaded = true;
    if (LinkedImage) {
      // Records read back from a file are numbered in file order.
      Records = std::move(LinkedImage);
      for (int i = 0; i < Records->Count(); ++i) Records->Items(i)->Id = i;
    } else {
      Records = std::make_unique<TQOBFile>();
      loaded = Records->LoadFromFile(image) == 0;
    }
    if (!loaded) {
      // A missing file is passed on as a null text, which ReportNoFile turns into message 8; other
      // read failures get a written message.
      ReportNoFile(Records->LastError == "file not found" ? nullptr : "Could not read file: ", image);
    } else {
      LoadSourceFiles();
      bool finished = true;
      for (int i = 0; i < Records->Count() && finished; ++i) {
        finished = StartRecord(i);
        if (!finished) break;
        TQOBStructure &record = *Records->Items(i);
        EncodeRecord(record);
        // Set after the record is encoded, so the new name applies from the next record on.
        // Constant passes it along when it looks a name up.
        if (record.Ints[0] == hrkRoutineStart) RoutineName = record.Strs[0];
      }
      // The count includes errors that Linker held before this call, so those stop the output too.
      if (finished && Linker->ErrorCount() == 0) {
        if (!BuildMayReplace(image, TBuildOutput::DebugImage)) {
          Linker->ReportError(0, 1, {}, NotReplacedText(image, TBuildOutput::DebugImage), {});
        } else if (std::string why; Records->SaveToFile(image, &why) != 0) {
          Linker->ReportError(0, 0, {}, "Could not write file: ", PathWithReason(image, why));
        } else {
          // WriteHexFile comes after BuildCodeImage, and both run only once the encoded records
          // have been saved.
          BuildCodeImage();
          WriteHexFile();
        }
      }
    }
  } catch (const std::exception &e) {
    Linker->ReportError(0, 1, {}, "_INTERNAL_ERROR", e.what());
  }
  // Also reached after an exception, so a failed run does not leave the HEX file of an earlier
  // build to be mistaken for its result.
  if (Linker->ErrorCount() != 0) RemoveStaleOutputs();
}

// ---------------------------------------------------------------------------
// Messages

void Tqob2hexVM::LoadSourceFiles() {
  FSourceFiles.clear();
  // Drops the cached code address. A new record set could lie at the same memory address with the
  // same count, and LastCodeAddress would take it for the old one.
  FLastCodeOf = nullptr;
  for (int i = 0; i < Records->Count(); ++i) {
    const TQOBStructure &r = *Records->Items(i);
    if (r.Ints[0] != hrkSourceFile) continue;
    const int32_t index = r.Ints[1];
    // The record count bounds the index, so a damaged number cannot make the table grow without
    // limit. Skipped numbers leave empty names, and a repeated number keeps the later name.
    if (index < 0 || index > Records->Count()) continue;
    if (size_t(index) >= FSourceFiles.size()) FSourceFiles.resize(size_t(index) + 1);
    FSourceFiles[size_t(index)] = r.Strs[0];
  }
}

// Gives the highest code address, or -1 when there is no code record. The result is cached by
// record set and count, so changing an address in place does not refresh it.
int32_t Tqob2hexVM::LastCodeAddress() {
  if (FLastCodeOf != Records.get() || FLastCodeCount != Records->Count()) {
    FLastCodeAddress = -1;
    for (int i = 0; i < Records->Count(); ++i) {
      const TQOBStructure &r = *Records->Items(i);
      if (IsCodeRecord(r)) FLastCodeAddress = std::max(FLastCodeAddress, r.Ints[6]);
    }
    FLastCodeOf = Records.get();
    FLastCodeCount = Records->Count();
  }
  return FLastCodeAddress;
}

std::string Tqob2hexVM::RecordFile(const TQOBStructure &Record) const {
  const int32_t index = Record.Ints[5];
  // A number outside the table gives an empty file name, so a message can still be reported.
  if (index < 0 || size_t(index) >= FSourceFiles.size()) return {};
  return FSourceFiles[size_t(index)];
}

void Tqob2hexVM::Error(const TQOBStructure &Record, const std::string &Arg1, const std::string &Arg2) {
  Linker->ReportError(0, Record.Ints[2], RecordFile(Record), Arg1, Arg2);
}

void Tqob2hexVM::Warning(const TQOBStructure &Record, const std::string &Arg1, const std::string &Arg2) {
  Linker->ReportWarning(0, PackPosition(Record.Ints[2], 1), RecordFile(Record), Arg1, Arg2);
}

void Tqob2hexVM::ReportInvalidAsm(const TQOBStructure &Record) {
  Error(Record, "Invalid asm", Record.Strs[0] + " " + IntToText(Record.Ints[1]));
}

void Tqob2hexVM::ReportNoFile(const char *What, const std::string &Path) {
  if (What)
    Linker->ReportError(0, 1, {}, What, Path);
  else
    Linker->ReportError(8, 1, {}, Path, {});
}

// ---------------------------------------------------------------------------
// Operand look-ups

int32_t Tqob2hexVM::RegisterOperandAddress(const std::string &Text) {
  // A symbol goes before a number. The text is read as a number only when the look-up gives a
  // negative result, and that result is returned if the number is missing, negative or above
  // INT32_MAX.
  const int32_t s = Linker->SymbolAddress(Text);
  if (s >= 0) return s;
  const std::optional<int64_t> n = RegisterNumber(Text);
  return n && *n >= 0 && *n <= INT32_MAX ? int32_t(*n) : s;
}

std::optional<THexConstant> Tqob2hexVM::Constant(const std::string &Name) {
  if (Name.empty()) return std::nullopt;
  return Linker->FindConstant(Name, RoutineName);
}

std::optional<int64_t> Tqob2hexVM::ConstantValue(const std::string &Name) {
  auto c = Constant(Name);
  if (!c) return std::nullopt;
  return c->Value;
}

// ---------------------------------------------------------------------------
// Code image and HEX text

void Tqob2hexVM::PutCode(int32_t WordAddress, std::string Code) {
  if (WordAddress < 0) return;
  const size_t index = size_t(WordAddress);
  if (CodeImage.size() <= index) {
    const size_t from = CodeImage.size();
    CodeImage.resize(index + 1);
    // New entries get their index as address, including the gaps. Putting code at word 5 of an
    // empty image creates entries 0 to 5, of which only the last receives code here.
    for (size_t i = from; i < CodeImage.size(); ++i) CodeImage[i].Address = int32_t(i);
  }
  CodeImage[index].Code = std::move(Code);
}

void Tqob2hexVM::FillCodeImage(const char *Filler) {
  // Four hex characters make up a full word; an entry of another length, such as a gap left by
  // PutCode, takes the filler.
  for (THexCodeAndAddress &entry : CodeImage)
    if (entry.Code.size() != 4) entry.Code = Filler;
}

// Finds one repeated label without regard to letter case, or returns an empty string. For b, A, B,
// a both names repeat; A sorts lower, so the result is "A", in its first spelling.
std::string THexLabels::FirstDuplicate() const {
  // The first spelling of every name, and the names that come again.
  std::unordered_map<std::string_view, size_t, TTextHashIgnoreCase, TTextEqualIgnoreCase> first;
  first.reserve(FNames.size());
  std::vector<size_t> twice;
  for (size_t i = 0; i < FNames.size(); ++i) {
    auto [at, added] = first.emplace(FNames[i], i);
    // Stores the position of the first occurrence, not of the repeat, so the spelling returned is
    // the earliest one.
    if (!added) twice.push_back(at->second);
  }
  if (twice.empty()) return {};
  // Sorted stably by letter-case-free order, equal names stand together in
  // the order of the list: the first of the lowest such name.
  size_t best = twice.front();
  for (size_t i : twice) {
    const int order = CompareText(FNames[i], FNames[best]);
    if (order < 0 || (order == 0 && i < best)) best = i;
  }
  return std::string(FNames[best]);
}

void Tqob2hexVM::ReportDuplicateLabels() {
  // One name is reported per call, even when several labels are repeated.
  const std::string name = Labels.FirstDuplicate();
  if (!name.empty()) Linker->ReportError(7, 0, {}, name, {});
}

std::string Tqob2hexVM::OutputPath(const char *Extension) const {
  const TProjectInfo *project = Linker ? Linker->Project() : nullptr;
  if (!project) return {};
  // The parts are joined as they stand, so ProjectDir has to end with its own separator and
  // Extension has to begin with the dot.
  return project->ProjectDir + project->ProjectName + Extension;
}

bool Tqob2hexVM::SaveOutput(const std::string &Path, const std::string &Text, TBuildOutput Kind) {
  // Earlier errors block the file without a further message, since they have already been
  // reported.
  if (Linker->ErrorCount() != 0) return false;
  if (!Path.empty() && !BuildMayReplace(Path, Kind)) {
    Linker->ReportError(0, 1, {}, NotReplacedText(Path, Kind), {});
    return false;
  }
  std::string why;
  // An empty path, which OutputPath gives when there is no project, is reported as a failed write.
  if (Path.empty() || !WriteBuildFile(Path, Text, &why)) {
    Linker->ReportError(0, 0, {}, "Could not write file: ", PathWithReason(Path, why));
    return false;
  }
  return true;
}

void Tqob2hexVM::RemoveOutput(const char *Extension, TBuildOutput Kind) {
  RemoveBuildOutput(OutputPath(Extension), Kind);
}

void Tqob2hexVM::RemoveStaleOutputs() { RemoveOutput(".hex", TBuildOutput::HexFile); }

void Tqob2hexVM::AddDataRecords(uint32_t Address, const std::vector<uint8_t> &Bytes, size_t PerRecord) {
  std::string data;
  // PerRecord is the step of the loop and must be above 0. Twenty bytes at 0x100 with 16 per
  // record give one line of 16 bytes at 0100 and one of 4 at 0110.
  for (size_t start = 0; start < Bytes.size(); start += PerRecord) {
    data.clear();
    const size_t end = std::min(Bytes.size(), start + PerRecord);
    for (size_t i = start; i < end; ++i) data += IntToHex(Bytes[i], 2);
    // Only the low 16 address bits fit in the line; the upper ones have to come from a segment
    // record added by the caller.
    HexLines.Add(HexRecord(uint16_t(Address + start), 0, data));
  }
}

std::vector<uint8_t> Tqob2hexVM::EepromBytes() const {
  if (!UseEeprom || !Linker) return {};
  // A negative size counts as 0. Data beyond the device's size is cut off, and shorter data is
  // returned at its own length without padding.
  const int32_t size = std::max<int32_t>(0, Linker->EepromSize());
  const size_t count = std::min(EepromData.size(), size_t(size));
  return std::vector<uint8_t>(EepromData.begin(), EepromData.begin() + std::ptrdiff_t(count));
}
