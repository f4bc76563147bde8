/*
 * Turns program words back into instruction kinds, and Intel HEX text into the records of a debug
 * image. For each core family a lookup table with one entry per possible word is filled on first
 * use from the encoder rows: the opcode bits stay fixed while the operand and don't-care bits
 * vary, so decoding is a single index. One parser turns HEX text into bytes by address; its
 * callers either hand that map out or pair the bytes into words, decode them and build records.
 * Results go to locals first, so a rejected text changes nothing but Error.
 */
#include "unCodeDecoder.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "linker/unMnemonics.h"
#include "linker/unQob2Hex16.h"
#include "linker/unQob2Hex18.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// Operand bits of each encoder form: the bits below them are the opcode.
uint16_t OperandMask(const TPic16EncoderRow &Row) {
  // Most forms have a fixed operand width; literal widths differ per instruction, so those come
  // from the row itself.
  switch (Row.Form) {
    case TPic16Form::FileDest: return 0xFF;
    case TPic16Form::File: return 0x7F;
    case TPic16Form::FileBit: return 0x3FF;
    case TPic16Form::Literal: return Row.Mask;
    case TPic16Form::Call:
    case TPic16Form::Goto: return 0x7FF;
    case TPic16Form::None: return 0;
  }
  return 0;
}

// Only the first word counts here: the two-word forms (Movff, Call, Goto, Lfsr) list just the
// operand bits that their first word carries.
uint16_t OperandMask(const TPic18EncoderRow &Row) {
  switch (Row.Form) {
    case TPic18Form::None: return 0;
    case TPic18Form::Retfie: return 0x1;
    case TPic18Form::FileDestAccess: return 0x3FF;
    case TPic18Form::FileAccess:
    case TPic18Form::TestFile: return 0x1FF;
    case TPic18Form::FileBitAccess: return 0xFFF;
    case TPic18Form::Branch:
    case TPic18Form::Rcall: return Row.Mask;
    case TPic18Form::Movff: return 0xFFF;
    case TPic18Form::Call: return 0x1FF;
    case TPic18Form::Goto: return 0xFF;
    case TPic18Form::Lfsr: return 0x3F;
    case TPic18Form::Literal:
    case TPic18Form::FlashLiteral:
    case TPic18Form::MovlwLiteral: return Row.Mask;
  }
  return 0;
}

// Don't-care bits of the cores that the encoder tables do not name, because
// the encoders write one fixed form.
//   Kind   instruction
//   Mask   operand and don't-care bits of the datasheet's form
struct TDontCareRow {
  int32_t Kind;
  uint16_t Mask;
};
constexpr TDontCareRow Pic16DontCare[] = {
    {p16ADDLW, 0x1FF},  // 11 111x kkkk kkkk
    {p16SUBLW, 0x1FF},  // 11 110x kkkk kkkk
    {p16CLRW, 0x7F},    // 00 0001 0xxx xxxx
    {p16NOP, 0x60},     // 00 0000 0xx0 0000
};
constexpr TDontCareRow Pic18DontCare[] = {
    {p18RETURN, 0x1},  // RETURN s
};

// A listed mask replaces the one from the form instead of being merged with it, so a don't-care
// row must contain the operand bits too.
template <size_t N>
uint16_t DontCare(const TDontCareRow (&Rows)[N], int32_t Kind, uint16_t Mask) {
  for (const TDontCareRow &row : Rows)
    if (row.Kind == Kind) return row.Mask;
  return Mask;
}

// Word -> kind, built once from the encoder rows in kind order (the first
// row wins, so RETLW decodes as 56, not as its second number 66).
const std::vector<uint8_t> &Pic16Table() {
  static const std::vector<uint8_t> table = [] {
    // One entry per 14-bit word. DATA doubles as the mark of a free entry, which is what lets the
    // first matching row keep a word.
    std::vector<uint8_t> t(0x4000, uint8_t(p16DATA));
    for (const TPic16EncoderRow &row : Pic16Encoders) {
      const uint16_t mask = DontCare(Pic16DontCare, row.Kind, OperandMask(row));
      // Clearing the mask bits makes base the lowest word of the row. With mask 0x1FF, ADDLW
      // starts at 0x3E00 and claims 0x3E00 to 0x3FFF.
      const uint16_t base = row.Base & ~mask & 0x3FFF;
      // The subset test handles masks with gaps: for NOP's 0x60 only v = 0, 0x20, 0x40 and 0x60
      // pass, so the words between them stay free for other rows.
      for (uint32_t v = 0; v <= mask; ++v)
        if ((v & mask) == v && t[base | v] == p16DATA) t[base | v] = uint8_t(row.Kind);
    }
    return t;
  }();
  return table;
}

const std::vector<uint8_t> &Pic18Table() {
  static const std::vector<uint8_t> table = [] {
    std::vector<uint8_t> t(0x10000, uint8_t(p18DATA));
    for (const TPic18EncoderRow &row : Pic18Encoders) {
      const uint16_t mask = DontCare(Pic18DontCare, row.Kind, OperandMask(row));
      const uint16_t base = row.Base & ~mask;
      // There is no subset test here, so a mask has to be an unbroken run of low bits; one with
      // gaps would also claim words outside its instruction. The 32-bit counter lets the loop end
      // even for a mask of 0xFFFF.
      for (uint32_t v = 0; v <= mask; ++v)
        if (t[base | v] == p18DATA) t[base | v] = uint8_t(row.Kind);
    }
    // Runs after the rows and overwrites whatever they put in this range, so the order matters.
    for (uint32_t w = 0xF000; w <= 0xFFFF; ++w) t[w] = uint8_t(p18NOP);
    return t;
  }();
  return table;
}

// Clears ok on a bad digit but never sets it, so one flag can collect the result of many calls.
// Reading past the end counts as a bad digit.
int HexDigits(std::string_view s, size_t at, size_t n, bool &ok) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    const char c = i < s.size() ? s[i] : '\0';
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (d < 0) ok = false;
    v = v * 16 + (d < 0 ? 0 : d);
  }
  return v;
}

// The data bytes of a HEX text by byte address.
bool ParseHex(const std::string &Text, std::map<uint32_t, uint8_t> &Bytes, std::string &Error) {
  // Base address from the latest type 2 or type 4 record; it stays in force for the data records
  // after it, across end records too.
  uint32_t upper = 0;
  int lineNumber = 0;
  for (const std::string &raw : SplitLines(Text)) {
    ++lineNumber;
    const std::string line = Trim(raw);
    if (line.empty()) continue;
    auto fail = [&](const std::string &what) {
      Error = "line " + std::to_string(lineNumber) + ": " + what;
      return false;
    };
    // The shortest record is the colon and five bytes (count, two address bytes, type, checksum),
    // 11 characters. Digit pairs after the colon make every valid length odd.
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) return fail("not a HEX record");
    bool ok = true;
    std::vector<int> b;
    for (size_t i = 1; i + 1 < line.size(); i += 2) b.push_back(HexDigits(line, i, 2, ok));
    if (!ok) return fail("not a hexadecimal digit");
    if (size_t(b[0]) + 5 != b.size()) return fail("the byte count does not match the record");
    // The checksum byte is part of the sum, so the low byte must come out as 0: for :00000001FF it
    // is 0x01 + 0xFF = 0x100.
    int sum = 0;
    for (int v : b) sum += v;
    if ((sum & 0xFF) != 0) return fail("wrong checksum");
    const int type = b[3];
    const uint32_t offset = uint32_t(b[1] << 8 | b[2]);
    if (type == 0) {
      // A later record for the same address replaces the earlier byte.
      for (int k = 0; k < b[0]; ++k) Bytes[upper + offset + uint32_t(k)] = uint8_t(b[size_t(4 + k)]);
    } else if (type == 1) {
      // An end record: files joined with cat (an application and a boot
      // block) hold one each, and the records after it load as well.
    } else if (type == 2 && b[0] == 2) {
      // A segment counts in 16-byte units: 0x1000 gives base 0x10000.
      upper = uint32_t(b[4] << 8 | b[5]) << 4;
    } else if (type == 4 && b[0] == 2) {
      upper = uint32_t(b[4] << 8 | b[5]) << 16;
    } else if (type != 3 && type != 5) {
      // Start-address records (3 and 5) are skipped without effect. A type 2 or 4 record whose
      // count is not 2 also ends up here.
      return fail("unknown record type " + std::to_string(type));
    }
  }
  return true;
}

}  // namespace

bool ReadHexBytes(const std::string &HexText, std::map<uint32_t, uint8_t> &Bytes, std::string &Error) {
  std::map<uint32_t, uint8_t> bytes;
  if (!ParseHex(HexText, bytes, Error)) return false;
  Bytes = std::move(bytes);
  return true;
}

int32_t DecodePic16Word(uint16_t Word) { return Pic16Table()[Word & 0x3FFF]; }
int32_t DecodePic18Word(uint16_t Word) { return Pic18Table()[Word]; }

bool HexToDebugImage(const std::string &HexText, const THexImageOptions &Options, TQOBFile &Image,
                     std::string &Error) {
  std::map<uint32_t, uint8_t> bytes;
  if (!ParseHex(HexText, bytes, Error)) return false;
  // Program words: PIC16 word w at bytes 2w, 2w+1 (14 bits); PIC18 word at
  // an even byte address.
  std::map<uint32_t, uint16_t> words;
  // Exclusive limit in bytes for both families: a MaxAddress of 0x1FFF gives 0x2000 on PIC18 and
  // 0x4000 on PIC16, where it counts words.
  const uint32_t limit = Options.Pic18 ? uint32_t(Options.MaxAddress) + 1 : 2 * (uint32_t(Options.MaxAddress) + 1);
  for (const auto &[address, value] : bytes) {
    // The map is ordered by address, so nothing after this byte can be in range.
    if (address >= limit) break;
    const uint32_t even = address & ~1u;
    // A word starts with all bits set, so a half that the HEX text leaves out reads as erased
    // flash: a lone low byte 0x12 on PIC18 gives 0xFF12.
    uint16_t &w = words.try_emplace(even, Options.Pic18 ? 0xFFFF : 0x3FFF).first->second;
    w = address & 1 ? uint16_t((w & 0x00FF) | value << 8) : uint16_t((w & 0xFF00) | value);
  }
  std::vector<std::unique_ptr<TQOBStructure>> records;
  // LoadRecords looks for the device record at index 0 only, so it has to go in first.
  auto device = std::make_unique<TQOBStructure>();
  device->Ints[0] = 1003;
  device->Strs[0] = Options.Device;
  records.push_back(std::move(device));
  for (auto it = words.begin(); it != words.end(); ++it) {
    const uint32_t byteAddress = it->first;
    const uint16_t word = Options.Pic18 ? it->second : uint16_t(it->second & 0x3FFF);
    auto r = std::make_unique<TQOBStructure>();
    r->Ints[0] = 210;
    r->Ints[1] = Options.Pic18 ? DecodePic18Word(word) : DecodePic16Word(word);
    r->Ints[6] = int32_t(Options.Pic18 ? byteAddress : byteAddress / 2);
    r->Ints[2] = int32_t(byteAddress / 2) + 1;
    r->Ints[5] = 0;
    r->Strs[5] = IntToHex(word, 4);
    if (Options.Pic18 && IsPic18TwoWordKind(r->Ints[1])) {
      // The second word must directly follow in the map; across a gap it is taken as erased,
      // 0xFFFF. When present it is consumed by moving the iterator, or it would get a record of
      // its own.
      auto second = std::next(it);
      const uint16_t w2 = second != words.end() && second->first == byteAddress + 2 ? second->second : 0xFFFF;
      r->Strs[5] += "\t" + IntToHex(w2, 4);
      if (second != words.end() && second->first == byteAddress + 2) it = second;
    }
    records.push_back(std::move(r));
  }
  // Goes last because LoadRecords collects source files from the end of the file backwards. It is
  // the file that index 0 in the code records refers to.
  auto source = std::make_unique<TQOBStructure>();
  source->Ints[0] = 9090;
  source->Strs[0] = Options.SourceName;
  records.push_back(std::move(source));
  for (auto &r : records) Image.Add(std::move(r));
  return true;
}
