/*
 * Turns a program image and EEPROM bytes into the text of the two dump windows, and holds the
 * rules for scrolling, byte entry and cell movement. The functions keep no state: the caller
 * passes in position, size and text and stores what comes back. Wheel and scroll positions go
 * through one clamp, so both obey the same range.
 */
#include "unDumpViews.h"

#include <algorithm>
#include <cctype>

#include "platform/NumberText.h"

std::string CodeDumpSizeText(uint32_t size, bool bytes) {
  if (size < 1024) return "Program Memory Size: " + IntToText(size) + (bytes ? " Bytes" : " Words");
  return "Program Memory Size: " + IntToText(size >> 10) + "K";
}

// With 30 lines to a page, 128 lines give 98; 20 lines give 0 rather than a negative position.
int LastFirstLine(int lines) { return std::max(0, lines - DumpLines); }

int FirstLineShown(int position, int lines) { return std::clamp(position, 0, LastFirstLine(lines)); }

int WheelPosition(int position, int steps, int lines) { return FirstLineShown(position - steps, lines); }

std::string CodeDumpLine(const TCodeView &view, int line) {
  if (line < 0 || line >= view.Lines()) return "";
  const uint32_t first = uint32_t(line) * 8;
  const uint32_t last = std::min<uint32_t>(first + 8, view.Size);
  const bool bytes = view.Bytes();
  std::string text = IntToHex(first, bytes ? 5 : 4) + ": ";
  std::string ascii;
  for (uint32_t a = first; a < last; ++a) {
    // A cell below Size that the buffer does not hold is shown as 0, which keeps the read inside
    // the buffer.
    uint32_t cell = 0;
    if (bytes && a < view.Buffer.Bytes.size()) cell = view.Buffer.Bytes[a];
    if (!bytes && a < view.Buffer.Words.size()) cell = view.Buffer.Words[a];
    text += IntToHex(cell, bytes ? 2 : 4) + " ";
    const uint8_t low = uint8_t(cell & 0xFF);
    ascii += low >= 32 && low <= 126 ? char(low) : '.';
  }
  return text + "; " + ascii;
}

std::string EepromDumpSizeText(uint32_t size) { return "Data Memory Size: " + IntToText(size) + " Bytes"; }

int EepromRows(uint32_t size) { return int(size >> 4); }

int EepromRowsShown(uint32_t size) {
  const int rows = EepromRows(size);
  return rows <= 8 ? rows : EepromMaxRowsShown;
}

std::string EepromRowAddress(int row) { return "0x" + IntToHex(uint32_t(row) * 16, 2); }

// Columns count from 1, hence the - 1: row 2, column 3 is 32 + 3 - 1 = 34, "0x22".
std::string EepromCellAddress(int row, int column) { return "0x" + IntToHex(uint32_t(row * 16 + column - 1), 2); }

std::string EepromCellText(uint8_t value) { return IntToHex(value, 2); }

bool EepromEditAccepts(char ch, int length, bool selected) {
  if (ch == '\b') return true;
  if (!std::isxdigit(uint8_t(ch))) return false;
  return length < 2 || selected;
}

uint8_t EepromEditValue(const std::string &text) {
  if (text.empty() || text.size() > 2) return 0;
  unsigned v = 0;
  for (char c : text) {
    // The cast matters: isxdigit is undefined for a negative char.
    if (!std::isxdigit(uint8_t(c))) return 0;
    v = v * 16 + unsigned(std::isdigit(uint8_t(c)) ? c - '0' : std::toupper(uint8_t(c)) - 'A' + 10);
  }
  return uint8_t(v);
}

std::string EepromEditCompleted(const std::string &text) {
  std::string s;
  for (char c : text)
    if (c != ' ') s += c;
  while (s.size() < 2) s = "0" + s;
  return s;
}

void EepromNextCell(int &row, int &column, int rows) {
  if (column < EepromColumns) {
    ++column;
    return;
  }
  column = 1;
  row = row + 1 < rows ? row + 1 : 0;
}
