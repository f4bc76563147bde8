// The EEPROM data editor's grid and its ".eed" file, free of widgets.
//
// The grid has DataSize / 16 rows of 17 cells: column 0 the row label ("0x00",
// "0x10", ... "0xF0"), columns 1-16 the row's bytes as text. The byte of
// address r * 16 + c - 1 is the cell (r, c) read as a hexadecimal number,
// low 8 bits.
//
// ".eed" file (8-bit text, CR LF, beside the project file): one line per
// row, each cell followed by exactly one blank ("0x00 FF FF ... FF "). A
// line is split at every single blank: the first field is the label (kept
// as read, never checked), the next 16 the data cells, further fields are
// dropped; an empty field (two blanks, or a blank first) becomes a cell of
// one blank; a short line leaves its remaining cells empty; lines after the
// last row are ignored and rows the file does not reach keep their cells.
// The file is valid when every data cell then holds 1..8 hexadecimal digits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "linker/unConfigValue.h"

class TEepromGrid {
public:
  static constexpr int32_t Columns = 17;
  explicit TEepromGrid(int32_t DataSize = 256);

  int32_t Rows() const { return int32_t(FCells.size()) / Columns; }
  const std::string &Cell(int32_t Row, int32_t Col) const { return FCells[size_t(Row * Columns + Col)]; }
  void SetCell(int32_t Row, int32_t Col, const std::string &Text) { FCells[size_t(Row * Columns + Col)] = Text; }

  // Every data cell "FF", labels rebuilt.
  void ClearData();
  // Reads the file's text into the cells; false when a data cell is then not
  // a hexadecimal number (the cells stay as read).
  bool ReadEedText(const std::string &Text);
  // The cells' bytes in address order; false when a data cell is not a
  // hexadecimal number.
  bool ToData(TDataArray &Data) const;
  // The ".eed" text of the grid.
  std::string EedText() const;

private:
  std::vector<std::string> FCells;
};

// The label of a row: "0x" + two upper-case hexadecimal digits of row * 16.
std::string EepromRowLabel(int32_t Row);
// The address label of a data cell: "0x" + two digits of row * 16 + col - 1.
std::string EepromAddressText(int32_t Row, int32_t Col);
// A cell's byte: the text as a hexadecimal number of 1..8 digits, low 8
// bits; -1 when it is not one.
int32_t EepromCellValue(const std::string &Text);
// The edit's text on leaving it: blanks removed, "0" put in front until it
// has two characters.
std::string NormaliseHexEdit(const std::string &Text);
// Whether the edit takes a typed character: at most two digits unless part
// of the text is selected; Backspace, 0-9, A-F and a-f only.
bool HexEditAccepts(const std::string &Text, bool HasSelection, char Key);
// The data cell after (Row, Col) in reading order, wrapping to row 0.
void NextEepromCell(int32_t Rows, int32_t &Row, int32_t &Col);
