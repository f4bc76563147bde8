// The EEPROM editor's ".eed" file and the hand-over of its bytes to the HEX
// file of a build, checked against gpasm's placement of "DE" data.
#include <gtest/gtest.h>

#include <fstream>

#include "E2eSupport.h"
#include "TestSupport.h"
#include "tools/unEepromData.h"

namespace {

// A line of the file: label and 16 fields, each followed by one blank.
std::string Line(int row, const std::string &cells) {
  return "0x" + std::string(1, "0123456789ABCDEF"[row]) + "0 " + cells + "\r\n";
}
std::string Row(int row, int first) {
  std::string cells;
  for (int i = 0; i < 16; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X ", (first + i) & 0xFF);
    cells += hex;
  }
  return Line(row, cells);
}
std::string File(int rows) {
  std::string text;
  for (int r = 0; r < rows; ++r) text += Row(r, r * 16);
  return text;
}

}  // namespace

TEST(EepromEditorFile, ReadWriteAndValidity) {
  struct {
    const char *Name;
    std::string Text;
    bool Valid;
  } cases[] = {
      {"16 rows", File(16), true},
      {"18 fields", File(15) + "0xF0 F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF EXTRA \r\n", true},
      {"lower case", File(15) + "0xF0 ab cd ef f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff \r\n", true},
      {"1FF", File(15) + "0xF0 1FF F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n", true},
      {"17 lines", File(16) + "garbage line\r\n", true},
      {"LF only", [] { std::string t = File(16); std::string o; for (char c : t) if (c != '\r') o += c; return o; }(), true},
      {"16 fields", File(15) + "F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n", false},
      {"15 lines", File(15), false},
      {"two blanks", File(15) + "0xF0 F0  F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n", false},
      {"9 digits", File(15) + "0xF0 1FFFFFFFF F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n", false},
      {"not hex", File(15) + "0xF0 G0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF \r\n", false},
      {"empty", "", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TEepromGrid grid;
    EXPECT_EQ(grid.ReadEedText(c.Text), c.Valid);
  }
  // What the cases keep and write back.
  TEepromGrid grid;
  ASSERT_TRUE(grid.ReadEedText(cases[1].Text));
  EXPECT_EQ(grid.Cell(15, 16), "FF");
  EXPECT_EQ(grid.EedText(), File(16)) << "the 18th field is dropped";
  ASSERT_TRUE(grid.ReadEedText(cases[2].Text));
  TDataArray data;
  ASSERT_TRUE(grid.ToData(data));
  EXPECT_EQ(data[0xF0], 0xAB);
  EXPECT_NE(grid.EedText().find("0xF0 ab cd ef "), std::string::npos) << "lower case written back unchanged";
  ASSERT_TRUE(grid.ReadEedText(cases[3].Text));
  ASSERT_TRUE(grid.ToData(data));
  EXPECT_EQ(grid.Cell(15, 1), "1FF");
  EXPECT_EQ(data[0xF0], 0xFF);
  // The 16-field line: its label takes the first byte, the last cell is empty.
  TEepromGrid shortRow;
  EXPECT_FALSE(shortRow.ReadEedText(cases[6].Text));
  EXPECT_EQ(shortRow.Cell(15, 0), "F0");
  EXPECT_EQ(shortRow.Cell(15, 16), "");
  // 15 lines after a good load: the last row keeps its earlier cells.
  TEepromGrid kept;
  kept.ClearData();
  EXPECT_TRUE(kept.ReadEedText(File(15)));
  EXPECT_EQ(kept.Cell(15, 0), "0xF0");
  // Two blanks give a cell of one blank.
  TEepromGrid blank;
  blank.ReadEedText(cases[8].Text);
  EXPECT_EQ(blank.Cell(15, 2), " ");
}

TEST(EepromEditorFile, ClearedGridAndEditRules) {
  TEepromGrid grid;
  grid.ClearData();
  TDataArray data;
  ASSERT_TRUE(grid.ToData(data));
  EXPECT_EQ(data, TDataArray(256, 0xFF));
  EXPECT_EQ(grid.EedText().substr(0, 55), "0x00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF \r\n");
  EXPECT_EQ(EepromRowLabel(15), "0xF0");
  EXPECT_EQ(EepromAddressText(2, 3), "0x22");
  struct {
    const char *Text;
    bool Selection;
    char Key;
    bool Accepted;
  } keys[] = {{"", false, 'a', true},  {"A", false, '5', true}, {"AB", false, 'C', false}, {"AB", true, 'C', true},
              {"AB", false, '\b', true}, {"", false, 'G', false}, {"", false, ' ', false}};
  for (const auto &k : keys) EXPECT_EQ(HexEditAccepts(k.Text, k.Selection, k.Key), k.Accepted) << k.Text << k.Key;
  EXPECT_EQ(NormaliseHexEdit(""), "00");
  EXPECT_EQ(NormaliseHexEdit("7"), "07");
  EXPECT_EQ(NormaliseHexEdit(" A B"), "AB");
  int row = 15, col = 16;
  NextEepromCell(16, row, col);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(col, 1);
  row = 3, col = 16;
  NextEepromCell(16, row, col);
  EXPECT_EQ(row, 4);
  EXPECT_EQ(col, 1);
  EXPECT_EQ(EepromCellValue(""), -1);
  EXPECT_EQ(EepromCellValue("000000000A"), 0x0A) << "leading zeros do not count toward 32 bits";
}

namespace {

// gpasm's HEX for the same bytes as "DE" data at the device's EEPROM origin.
std::map<uint32_t, uint8_t> GpasmEeprom(const TTempDir &dir, const char *processor, const char *origin,
                                        const TDataArray &data) {
  std::string asm_ = std::string("\tlist p=") + processor + "\n\torg " + origin + "\n";
  for (size_t i = 0; i < data.size(); i += 16) {
    asm_ += "\tde ";
    for (size_t k = i; k < i + 16; ++k) asm_ += (k > i ? ", D'" : "D'") + std::to_string(data[k]) + "'";
    asm_ += "\n";
  }
  asm_ += "\tend\n";
  const std::string file = dir.Write(std::string(processor) + ".asm", asm_);
  std::string out;
  EXPECT_EQ(RunProgram({"gpasm", "-a", "inhx32", file}, &out, {.WorkingDir = dir.Path()}), 0) << out;
  return HexBytes(dir.File(std::string(processor) + ".hex"));
}

std::map<uint32_t, uint8_t> From(const std::map<uint32_t, uint8_t> &bytes, uint32_t first) {
  return {bytes.lower_bound(first), bytes.end()};
}

}  // namespace

// A build with the box ticked carries the 256 bytes of the ".eed" file at
// 0x4200 (PIC16, one word per byte) or 0xF00000 (PIC18).
TEST(EepromEditorBuild, HexCarriesTheBytesWhereGpasmPutsDeData) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TEepromGrid grid;
  std::string text;
  for (int r = 0; r < 16; ++r) text += Row(r, r * 16 + 3);
  ASSERT_TRUE(grid.ReadEedText(text));
  TDataArray data;
  ASSERT_TRUE(grid.ToData(data));
  struct {
    const char *Device, *Processor, *Origin;
    uint32_t First;
  } targets[] = {{"P16F877A", "p16f877a", "0x2100", 0x4200}, {"P18F452", "p18f452", "0xF00000", 0xF00000}};
  for (const auto &t : targets) {
    SCOPED_TRACE(t.Device);
    TTempDir dir;
    const TE2eBuild build = BuildWithSettings(dir, t.Device, 8, "program e;\r\nbegin\r\nend.\r\n", {}, data);
    ASSERT_EQ(build.Status, 0) << build.Output;
    const auto ours = From(HexBytes(build.HexFile), t.First);
    const auto gpasm = From(GpasmEeprom(dir, t.Processor, t.Origin, data), t.First);
    EXPECT_EQ(ours.size(), t.First == 0x4200 ? 512u : 256u);
    EXPECT_EQ(ours, gpasm);
  }
}
