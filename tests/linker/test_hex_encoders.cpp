// Encoder tables of both HEX writers against gpasm: every row of
// golden/encoder_table.txt (written by scripts/gen_encoder_table.py from
// gpasm) is encoded by Tqob2hex16 / Tqob2hex18 and compared with its
// expected words; the expected words equal gpasm's except in the rows whose
// note names an intended difference. When gpasm is installed the table is
// assembled again here, so a table that no longer matches gpasm fails too.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "HexTestSupport.h"
#include "TestSupport.h"
#include "compiler/unCompilerUtils.h"
#include "linker/unQob2Hex16.h"
#include "linker/unQob2Hex18.h"

namespace {

// "0725" or "EC1A F009" as the writer's code text ("EC1A\tF009").
std::string CodeText(std::string Words) {
  std::replace(Words.begin(), Words.end(), ' ', '\t');
  return Words;
}

void CheckFamily(Tqob2hexVM &Writer, const std::string &Family) {
  THexFakeLinker linker;
  LoadSymbols(linker, Family);
  Writer.Linker = &linker;
  std::set<int32_t> kinds;
  int rows = 0;
  for (const TTableRow &row : EncoderTable().Rows) {
    if (row.Family != Family) continue;
    SCOPED_TRACE(row.Mnemonic + " " + JoinOperands(row.Operands) + " at " + IntToText(row.Address));
    ++rows;
    kinds.insert(row.Kind);
    TQOBStructure record;
    record.Ints[0] = 210;
    record.Ints[1] = row.Kind;
    record.Ints[6] = row.Address;
    for (size_t i = 0; i < row.Operands.size() && i < 3; ++i) record.Strs[i] = row.Operands[i];
    const int32_t errorsBefore = linker.Errors;
    Writer.EncodeRecord(record);
    EXPECT_EQ(record.Strs[5], CodeText(row.ExpectedWords));
    EXPECT_EQ(linker.Errors, errorsBefore) << linker.ErrorTexts();
    // Only the listed intended differences part from the assembler.
    if (row.Note == "-")
      EXPECT_EQ(row.ExpectedWords, row.GpasmWords);
    else
      EXPECT_TRUE(StartsText("intended:", row.Note) && row.ExpectedWords != row.GpasmWords) << row.Note;
  }
  EXPECT_GT(rows, 100);
  const int32_t kindCount = Family == "p16" ? int32_t(p16KindCount) : int32_t(p18KindCount);
  for (int32_t k = 1; k < kindCount; ++k) EXPECT_TRUE(kinds.count(k)) << "no row of kind " << k;
}

// The table's rows of a family assembled by gpasm: address -> words.
std::map<int32_t, std::string> AssembleTable(const std::string &Family) {
  const bool pic18 = Family == "p18";
  std::string source = std::string("\tlist p=") + (pic18 ? "18f452" : "16f877a") + "\n\tradix dec\n";
  source += "\terrorlevel -302, -306\n";
  for (const TTableSymbol &s : EncoderTable().Symbols)
    if (s.Family == Family) source += s.Name + " equ " + IntToText(s.Value) + "\n";
  std::vector<const TTableRow *> rows;
  for (const TTableRow &row : EncoderTable().Rows) {
    if (row.Family != Family) continue;
    rows.push_back(&row);
    source += "\torg " + IntToText(row.Address) + "\n\t" + LowerCase(row.Mnemonic) + " " + row.Gpasm + "\n";
  }
  source += "\tend\n";
  TTempDir dir;
  dir.Write("table.asm", source);
  std::string out;
  const int rc = RunProgram({"gpasm", "table.asm"}, &out, {.WorkingDir = dir.Path()});
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  const auto memory = ReadIntelHex(ReadFileBytes(dir.File("table.hex")));
  EXPECT_TRUE(memory.has_value());
  std::map<int32_t, std::string> words;
  if (!memory) return words;
  for (const TTableRow *row : rows) {
    const uint32_t at = uint32_t(row->Address) * (pic18 ? 1 : 2);
    const size_t count = (row->GpasmWords.size() + 1) / 5;
    std::string text;
    for (size_t i = 0; i < count; ++i) {
      const auto lo = memory->find(at + 2 * uint32_t(i)), hi = memory->find(at + 2 * uint32_t(i) + 1);
      const int word = (lo == memory->end() || hi == memory->end()) ? -1 : (hi->second << 8 | lo->second);
      text += (i ? " " : "") + (word < 0 ? std::string("????") : IntToHex(uint32_t(word), 4));
    }
    words[row->Address] = text;
  }
  return words;
}

void CheckTableAgainstGpasm(const std::string &Family) {
  const std::map<int32_t, std::string> words = AssembleTable(Family);
  for (const TTableRow &row : EncoderTable().Rows) {
    if (row.Family != Family) continue;
    EXPECT_EQ(words.at(row.Address), row.GpasmWords) << row.Mnemonic << " " << row.Gpasm;
  }
}

}  // namespace

TEST(HexEncoders, Pic16TableRows) {
  Tqob2hex16 writer;
  CheckFamily(writer, "p16");
}

TEST(HexEncoders, Pic18TableRows) {
  Tqob2hex18 writer;
  CheckFamily(writer, "p18");
}

TEST(HexEncoders, TableMatchesGpasm) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  CheckTableAgainstGpasm("p16");
  CheckTableAgainstGpasm("p18");
}

// The writers' kinds, the listing's mnemonics and the compiler's numbers are
// one numbering.
TEST(HexEncoders, MnemonicTablesFollowTheCompilersNumbers) {
  ASSERT_EQ(Pic16Mnemonics.size(), Pic16OpcodeCount + 1);
  ASSERT_EQ(Pic18Mnemonics.size(), Pic18OpcodeCount + 1);
  EXPECT_EQ(Pic16Mnemonics[0], "DATA");
  EXPECT_EQ(Pic18Mnemonics[0], "DATA");
  for (const TOpcodeRow &row : Pic16Opcodes) EXPECT_EQ(Pic16Mnemonics[size_t(row.Number)], row.Mnemonic);
  for (const TOpcodeRow &row : Pic18Opcodes) EXPECT_EQ(Pic18Mnemonics[size_t(row.Number)], row.Mnemonic);
  EXPECT_EQ(InstrMnemonic(true, p18RETLW2), "RETLW");
  EXPECT_EQ(InstrMnemonic(false, 36), "");
  EXPECT_EQ(InstrMnemonic(true, -1), "");
}
