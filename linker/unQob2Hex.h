// The HEX writer frame shared by the PIC16 and PIC18 writers.
//
// Reads: the project's debug image ".dbg" (record kinds of the linker's
// image), the configuration words and EEPROM bytes set by the caller, and the
// finished link through THexWriterLinker.
// Writes: the code text of every instruction record (string 5: four
// upper-case hex digits, two words separated by a TAB for PIC18 two-word
// instructions) back into the ".dbg"; then the Intel HEX file (and the PIC18
// ".bin" file) in the project folder.
//
// GenerateHex encodes every record, and only when the link's error count is
// still 0 rewrites the ".dbg", lays out the code image and writes the files.
// The build hands over the image of the link that just wrote the ".dbg"
// (LinkedImage) rather than have it read back from the file; the records
// are the same, and after GenerateHex Records holds the image exactly as the
// rewritten ".dbg" reads back.
// Every failure is a counted error (ReportError): a ".dbg" that cannot be
// read, an output that cannot be written, an internal fault. After a failed
// generation no ".hex" or ".bin" of an earlier build is left behind.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "compiler/unBuildOutputs.h"
#include "compiler/unErrorStructure.h"
#include "compiler/unQobFile.h"
#include "linker/unConfigValue.h"
#include "linker/unHexWriterLinker.h"
#include "platform/StrUtils.h"
#include "platform/TStringList.h"

// Record kinds the writers read.
enum THexRecordKind : int32_t {
  hrkRoutineStart = 200,
  hrkInstruction = 210,
  hrkAsmInstruction = 211,
  hrkLabel = 212,
  hrkSourceLine = 900,
  hrkDevice = 1003,
  hrkSourceFile = 9090,
  hrkVariable = 10000,
};

constexpr bool IsCodeRecord(const TQOBStructure &Record) {
  return Record.Ints[0] == hrkInstruction || Record.Ints[0] == hrkAsmInstruction;
}

// One code-image entry: Code holds four upper-case hex digits, high byte
// first; Address is the word address, equal to the entry's index.
class THexCodeAndAddress {
public:
  std::string Code;
  int32_t Address = 0;
};

// ---- Intel HEX text helpers ----

// Two's complement of the low byte of the sum of the bytes that the record
// text holds after its colon (two hex digits each); 0 when that byte is 0.
uint8_t HexLineChecksum(std::string_view Line);
// "HHLL" -> "LLHH": a code word as it is stored, low byte first.
std::string SwapWordBytes(std::string_view Code);
// ":" + count + address + type + data + checksum; Data is hex text.
std::string HexRecord(uint16_t Address, uint8_t Type, std::string_view Data);
// The extended linear address record of a 64 KB segment.
std::string HexSegmentRecord(uint16_t Segment);
inline constexpr const char *HexEndRecord = ":00000001FF";

// ---- Operand texts ----

// A 32-bit integer literal: optional leading blanks and sign, then decimal
// or hexadecimal after "$", "x" or "0x" (hex may use all 32 bits).
std::optional<int32_t> OperandNumber(std::string_view Text);
// A register operand written as a number, an assembly line's own: decimal,
// or hexadecimal after "$" or "0x", with a sign that may stand apart
// from it, optionally "+n" with n such a number without sign. Its value is
// not cut to 32 bits, so that no address outside the data memory wraps
// into one inside; nullopt when the operand is no such text.
std::optional<int64_t> RegisterNumber(std::string_view Operand);
// "$", "$+n", "$-n" (blanks allowed after "$" and after the sign): the
// signed distance; nullopt when the text is no such form.
std::optional<int32_t> RelativeDistance(std::string_view Text);
// Removes the leading "@" characters and returns how many there were.
int StripByteSelectors(std::string &Text);
// Bits 8n to 8n+7 of Value.
inline int32_t SelectByte(int64_t Value, int n) { return int32_t((Value >> (8 * n)) & 0xFF); }

// The label names of a code image, in record order, as views of the record
// texts (valid while the records live): a program has a label per branch,
// and the names are only checked for duplicates.
class THexLabels {
public:
  void Clear() {
    FNames.clear();
    FSeen.clear();
  }
  void Add(std::string_view Name) { FNames.push_back(Name); }
  // Notes Name (letter case ignored); false when it was noted before.
  bool Note(std::string_view Name) { return FSeen.emplace(Name, FSeen.size()).second; }
  int Count() const { return int(FNames.size()); }
  std::vector<std::string> ToVector() const { return {FNames.begin(), FNames.end()}; }
  // The first name, in letter-case-free order, that stands twice (as its
  // first occurrence spells it); empty when none does.
  std::string FirstDuplicate() const;

private:
  std::vector<std::string_view> FNames;
  std::unordered_map<std::string_view, size_t, TTextHashIgnoreCase, TTextEqualIgnoreCase> FSeen;
};

class Tqob2hexVM : public TObject {
public:
  Tqob2hexVM();
  ~Tqob2hexVM() override;
  Tqob2hexVM(const Tqob2hexVM &) = delete;
  Tqob2hexVM &operator=(const Tqob2hexVM &) = delete;

  // Encodes one record (only 210/211 records without a code text).
  virtual void EncodeRecord(TQOBStructure &Record);
  // Loads the ".dbg" (or takes LinkedImage), encodes, rewrites it and
  // writes the output files. The caller reads the linker's error count
  // afterwards (0 = success).
  virtual void GenerateHex();
  // Code image from the (encoded) records, and the label names.
  virtual void BuildCodeImage() = 0;
  // HexLines from the code image, EEPROM and configuration; saves ".hex".
  virtual void WriteHexFile() = 0;

  // Copies the configuration words (list order is kept).
  void SetConfigWords(const std::vector<TConfigValue> &List);
  // Splits "name+offset": up to six characters after the first "+" read as
  // a decimal offset (0 when they do not read); without "+" the offset is 0.
  static void SplitNameOffset(const std::string &Text, std::string &Name, int32_t &Offset);

  // Fields, in declaration order.
  std::vector<TConfigValue> ConfigWords;
  std::string RoutineName;
  std::unique_ptr<TQOBFile> Records;
  // The linked image in memory, equal to the ".dbg" the linker wrote; when
  // set, GenerateHex takes it over instead of reading the ".dbg".
  std::unique_ptr<TQOBFile> LinkedImage;
  std::string FirstOperand, SecondOperand, ThirdOperand;
  std::vector<THexCodeAndAddress> CodeImage;
  TStringList HexLines;
  TDataArray EepromData;
  bool UseEeprom = false;
  THexWriterLinker *Linker = nullptr;  // not owned
  THexLabels Labels;

protected:
  // Number of instruction kinds of the family plus one (kind 0 is "DATA").
  virtual int32_t KindCount() const = 0;
  // Highest code address the family can hold (word address on PIC16, byte
  // address on PIC18).
  virtual int32_t MaxCodeAddress() const = 0;
  // Encodes an instruction of a known kind (1 .. KindCount - 1).
  virtual void EncodeInstruction(TQOBStructure &Record, int32_t Kind) = 0;
  // Called before record Index is encoded; false ends GenerateHex.
  virtual bool StartRecord(int Index);

  // Messages -----------------------------------------------------------------
  // Source file of a record (its file index among the image's 9090
  // records); "" when unknown.
  std::string RecordFile(const TQOBStructure &Record) const;
  void Error(const TQOBStructure &Record, const std::string &Arg1, const std::string &Arg2 = {});
  void Warning(const TQOBStructure &Record, const std::string &Arg1, const std::string &Arg2 = {});
  // "Invalid asm" with the first operand and the instruction number.
  void ReportInvalidAsm(const TQOBStructure &Record);
  void ReportNoFile(const char *What, const std::string &Path);

  // Operand look-ups ----------------------------------------------------------
  std::optional<THexConstant> Constant(const std::string &Name);
  std::optional<int64_t> ConstantValue(const std::string &Name);
  // A register operand's address: its name's (Linker->SymbolAddress), or
  // the number an assembly line writes (RegisterNumber); negative when
  // neither gives one.
  int32_t RegisterOperandAddress(const std::string &Text);

  // Code image and HEX text --------------------------------------------------
  // Puts a code word at a word address, replacing what stood there.
  void PutCode(int32_t WordAddress, std::string Code);
  void FillCodeImage(const char *Filler);
  // The first name among the sorted label names that stands twice is
  // reported as message 7.
  void ReportDuplicateLabels();
  // Project folder + project name + Extension.
  std::string OutputPath(const char *Extension) const;
  // Writes Text when the error count is 0; a failed write is reported.
  // Writes an output of the project; a file of that name that is not such
  // an output (unBuildOutputs.h) is not replaced, with an error naming it.
  bool SaveOutput(const std::string &Path, const std::string &Text, TBuildOutput Kind);
  // Removes an output of an earlier build (only such an output).
  void RemoveOutput(const char *Extension, TBuildOutput Kind);
  virtual void RemoveStaleOutputs();
  // Data bytes as records of at most PerRecord bytes from Address (within
  // one 64 KB segment); the last record may be shorter.
  void AddDataRecords(uint32_t Address, const std::vector<uint8_t> &Bytes, size_t PerRecord);
  // EEPROM bytes to write: none unless UseEeprom; at most the device's
  // EEPROM size.
  std::vector<uint8_t> EepromBytes() const;

  // Highest address of an instruction record of Records (-1 when none).
  int32_t LastCodeAddress();

private:
  void LoadSourceFiles();
  std::vector<std::string> FSourceFiles;
  int32_t FLastCodeAddress = -1;
  const TQOBFile *FLastCodeOf = nullptr;
  int FLastCodeCount = -1;
};
