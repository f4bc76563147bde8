// The HEX writer of the 14-bit PIC16 core.
//
// Code records carry word addresses; each instruction is one 14-bit word.
// The HEX file holds program memory at byte address 2 x word address, the
// EEPROM at word address 0x2100 (one data byte per word, high byte 00) and
// the configuration words at their own word addresses (0x2007 ...).
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "linker/unMnemonics.h"
#include "linker/unQob2Hex.h"

// How an instruction's operands become its code word.
enum class TPic16Form : uint8_t {
  None,      // no operand
  FileDest,  // f, d: base + d*0x80 + f
  File,      // f: base + f
  FileBit,   // f, b: base + b*0x80 + f
  Literal,   // k by a literal rule: base + (k and Mask)
  Call,      // number, else label: base + (k and 0x7FF)
  Goto,      // "$" relative, else label: base + (k and 0x7FF)
};

// How a literal operand is resolved (besides the "@" byte selectors).
enum class TPic16Literal : uint8_t {
  NumberConstant,          // A: number, else constant
  TableConstantSymbol,     // B: "#"/"@#" table, else constant, symbol, number
  TableConstantSymbolAny,  // C: as B; a table may also be named without "table__"
  TableNumberConstant,     // D: "#"/"@#" table (also without "table__"), else number, constant, symbol
};

//   Kind        instruction number
//   Base        opcode bits
//   Form        operand form
//   Rule        literal rule (Form Literal)
//   Mask        bits of k kept in the word (Form Literal)
//   Missing     k when a literal constant is not found
//   LineInText  the "const not found" text names the source line
struct TPic16EncoderRow {
  int32_t Kind;
  uint16_t Base;
  TPic16Form Form;
  TPic16Literal Rule;
  uint16_t Mask;
  int32_t Missing;
  bool LineInText;
};

extern const TPic16EncoderRow Pic16Encoders[p16KindCount - 1];

class Tqob2hex16 : public Tqob2hexVM {
public:
  Tqob2hex16() = default;

  void BuildCodeImage() override;
  void WriteHexFile() override;

  int32_t RegisterAddress(const std::string &Text);
  int32_t ParseDestination(const TQOBStructure &Record, const std::string &Text);
  int32_t ParseBitNumber(const TQOBStructure &Record, const std::string &Text);

protected:
  int32_t KindCount() const override { return p16KindCount; }
  // Mid-range program memory: at most 8K words.
  int32_t MaxCodeAddress() const override { return 0x1FFF; }
  void EncodeInstruction(TQOBStructure &Record, int32_t Kind) override;

private:
  int32_t Register(const TQOBStructure &Record);
  int32_t Literal(const TQOBStructure &Record, const TPic16EncoderRow &Row);
  bool TableLiteral(const TQOBStructure &Record, const TPic16EncoderRow &Row, const std::string &Text, int Byte,
                    int32_t &K);
  std::optional<int64_t> LiteralValue(const TQOBStructure &Record, const TPic16EncoderRow &Row,
                                      const std::string &Text, bool Selected, int32_t &Missing);
  void ReportConstNotFound(const TQOBStructure &Record, const TPic16EncoderRow &Row, const std::string &Name);
  bool GotoTarget(const TQOBStructure &Record, int32_t &Target);
  void WriteProgramMemory();
  void WriteEeprom();
  void WriteConfiguration();
};
