// The HEX writer of the 16-bit PIC18 core.
//
// Code records carry byte addresses (even); an instruction is one 16-bit
// word, or two for MOVFF, CALL, GOTO and LFSR (code text "first" TAB
// "second"). The HEX file holds program memory with an extended linear
// address record per 64 KB segment, the EEPROM at 0xF00000 and every
// configuration byte at its own address (0x300000 ...); on request the
// ".bin" file holds the code words as one line of hex text.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>

#include "linker/unMnemonics.h"
#include "linker/unQob2Hex.h"

enum class TPic18Form : uint8_t {
  None,            // no operand
  Retfie,          // 0x0010 when an operand is "0", else the fast form 0x0011
  FileDestAccess,  // f, d, a: base + d*0x200 + a*0x100 + f
  FileAccess,      // f, a: base + a*0x100 + f
  TestFile,        // TSTFSZ: f, a; the second operand must read as 0 or 1
  FileBitAccess,   // f, b, a: base + b*0x200 + a*0x100 + f
  Branch,          // relative target: base + (n and Mask), n in words
  Rcall,           // as Branch, label only
  Movff,           // fs, fd: two words
  Call,            // k, s: two words
  Goto,            // k ("$" relative or label): two words
  Lfsr,            // f, k: two words
  Literal,         // number, else constant: base + (k and Mask)
  FlashLiteral,    // ADDLW, SUBLW: "@" bytes of a symbol, constant, number or "#"/"%" ROM constant
  MovlwLiteral,    // MOVLW: as FlashLiteral; "#"/"%" also names a table, with an offset
};

// The range warning of a literal kind.
enum class TPic18Warning : uint8_t {
  None,
  SplitColon,  // ANDLW: "Array has been split over two banks:", operand
  Split,       // IORLW, XORLW: "Array has been split over two banks: ", operand
  SplitAfter,  // RETLW: operand + ": Array has been split over two banks"
  Clipped,     // MULLW: operand + ": Argument is out of range, clipped to byte (MULLW k)"
  Bank,        // MOVLB above 15: "bank const out of range ", operand
};

//   Kind      instruction number
//   Base      opcode bits (first word)
//   Form      operand form
//   Mask      bits of k or n kept in the word (Literal, Branch, Rcall)
//   Warning   range warning (Literal)
//   Missing   k when a literal is not found (Literal)
//   NotFound  text after the operand when a literal is not found (Literal)
struct TPic18EncoderRow {
  int32_t Kind;
  uint16_t Base;
  TPic18Form Form;
  uint16_t Mask;
  TPic18Warning Warning;
  int32_t Missing;
  const char *NotFound;
};

extern const TPic18EncoderRow Pic18Encoders[p18KindCount - 1];

class Tqob2hex18 : public Tqob2hexVM {
public:
  Tqob2hex18() = default;

  void BuildCodeImage() override;
  void WriteHexFile() override;

  // Operand preparation of every encoder with operands: the first three
  // strings; an empty third operand becomes the second when that is "0" or
  // "1", else "1" (the access bit of the (f, a) kinds is the second string).
  void SplitOperands(const TQOBStructure &Record);
  int32_t RegisterAddress(const std::string &Text);
  int32_t ParseDestination(const TQOBStructure &Record, const std::string &Text);
  int32_t ParseBitNumber(const TQOBStructure &Record, const std::string &Text);
  // Address of the instruction that a "$" form designates, counting
  // instruction records from the record being encoded; -1 when the text is
  // no such form or the count runs off the record list.
  int32_t RelativeTarget(const std::string &Text);

  // Index in Records of the record being encoded.
  int RecordIndex = 0;

protected:
  int32_t KindCount() const override { return p18KindCount; }
  // PIC18 program memory: at most 2 MB.
  int32_t MaxCodeAddress() const override { return 0x1FFFFF; }
  void EncodeInstruction(TQOBStructure &Record, int32_t Kind) override;
  bool StartRecord(int Index) override;
  void RemoveStaleOutputs() override;

private:
  int32_t Register(const TQOBStructure &Record, const std::string &Text);
  int32_t AccessBit(const TQOBStructure &Record);
  bool BranchTarget(const TQOBStructure &Record, bool LabelOnly, int32_t &Target);
  bool EncodeBranch(TQOBStructure &Record, const TPic18EncoderRow &Row, int32_t &Word);
  bool EncodeTwoWords(TQOBStructure &Record, const TPic18EncoderRow &Row, int32_t &First, int32_t &Second);
  int32_t Literal(const TQOBStructure &Record, const TPic18EncoderRow &Row);
  void LiteralWarning(const TQOBStructure &Record, const TPic18EncoderRow &Row, int32_t K);
  int32_t FlashLiteral(const TQOBStructure &Record, const TPic18EncoderRow &Row);
  std::optional<int32_t> FlashAddress(const TQOBStructure &Record, const std::string &Text, int Byte);
  int64_t ByteOperandValue(const TQOBStructure &Record, const std::string &Text, bool Selected);
  void WriteProgramMemory(std::string &Bin);
  void WriteEeprom();
  void WriteConfiguration();

  // Segment of the last extended linear address record written.
  uint16_t FSegment = 0;
};
