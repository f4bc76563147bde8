/*
 * Keeps EEPROM bytes as editable text cells and converts them to and from file text and binary
 * data. Cells may hold invalid text while being edited; EepromCellValue decides what counts as a
 * byte, and both ToData and the check after ReadEedText rest on it.
 */
#include "unEepromData.h"

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

// Only whole rows exist: a DataSize of 250 gives 15 rows. The cells start as empty strings, which
// are not valid bytes until ClearData or ReadEedText fills them.
TEepromGrid::TEepromGrid(int32_t DataSize) : FCells(size_t(DataSize / 16) * Columns) {}

std::string EepromRowLabel(int32_t Row) { return "0x" + IntToHex(uint32_t(Row * 16) & 0xFF, 2); }

std::string EepromAddressText(int32_t Row, int32_t Col) {
  return "0x" + IntToHex(uint32_t(Row * 16 + Col - 1) & 0xFF, 2);
}

int32_t EepromCellValue(const std::string &Text) {
  if (Text.empty()) return -1;
  uint32_t value = 0;
  int significant = 0;
  for (char c : Text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return -1;
    // Leading zeros do not count towards the limit of eight digits, so "0000000041" is accepted as
    // 0x41.
    if (significant > 0 || d != 0) ++significant;
    if (significant > 8) return -1;  // beyond 32 bits
    value = (value << 4) | uint32_t(d);
  }
  return int32_t(value & 0xFF);
}

void TEepromGrid::ClearData() {
  for (int32_t r = 0; r < Rows(); ++r) {
    SetCell(r, 0, EepromRowLabel(r));
    for (int32_t c = 1; c < Columns; ++c) SetCell(r, c, "FF");
  }
}

namespace {

// The fields of one line: split at every blank; a blank at the very end
// adds no field; an empty field is kept as one blank.
std::vector<std::string> SplitFields(const std::string &Line) {
  std::vector<std::string> fields;
  if (Line.empty()) return fields;
  size_t start = 0;
  while (true) {
    const size_t blank = Line.find(' ', start);
    const std::string field = Line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    if (blank == std::string::npos) {
      // "00  FF " gives "00", " " and "FF": the last blank leaves start at the end of the line, so
      // nothing is added.
      if (start < Line.size()) fields.push_back(field.empty() ? " " : field);
      break;
    }
    fields.push_back(field.empty() ? " " : field);
    start = blank + 1;
  }
  return fields;
}

}  // namespace

bool TEepromGrid::ReadEedText(const std::string &Text) {
  const std::vector<std::string> lines = SplitLines(Text);
  for (int32_t r = 0; r < Rows() && r < int32_t(lines.size()); ++r) {
    const std::vector<std::string> fields = SplitFields(lines[size_t(r)]);
    for (int32_t c = 0; c < Columns; ++c) SetCell(r, c, c < int32_t(fields.size()) ? fields[size_t(c)] : "");
  }
  // The conversion serves only as a check; its bytes are dropped.
  TDataArray probe;
  return ToData(probe);
}

bool TEepromGrid::ToData(TDataArray &Data) const {
  // Bytes are gathered locally, so Data stays untouched when a cell is invalid.
  TDataArray bytes(size_t(Rows()) * 16, 0xFF);
  for (int32_t r = 0; r < Rows(); ++r)
    for (int32_t c = 1; c < Columns; ++c) {
      const int32_t v = EepromCellValue(Cell(r, c));
      if (v < 0) return false;
      bytes[size_t(r * 16 + c - 1)] = uint8_t(v);
    }
  Data = std::move(bytes);
  return true;
}

std::string TEepromGrid::EedText() const {
  std::string text;
  for (int32_t r = 0; r < Rows(); ++r) {
    for (int32_t c = 0; c < Columns; ++c) text += Cell(r, c) + " ";
    text += "\r\n";
  }
  return text;
}

std::string NormaliseHexEdit(const std::string &Text) {
  std::string t;
  for (char c : Text)
    if (c != ' ') t += c;
  while (t.size() < 2) t = "0" + t;
  return t;
}

bool HexEditAccepts(const std::string &Text, bool HasSelection, char Key) {
  if (Key == '\b') return true;
  if (Text.size() >= 2 && !HasSelection) return false;
  return (Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'F') || (Key >= 'a' && Key <= 'f');
}

// Changes Row and Col in place; with 16 rows, (15, 16) leads to (0, 1), skipping the label column.
void NextEepromCell(int32_t Rows, int32_t &Row, int32_t &Col) {
  if (++Col <= 16) return;
  Col = 1;
  if (++Row >= Rows) Row = 0;
}
