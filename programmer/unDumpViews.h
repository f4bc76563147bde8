// The texts and rules of TERVANTO's two dump windows, free of any widget
// toolkit: the program memory dump (read only; 8 cells a line, words for the
// 12/14-bit family "16F", bytes for "18F") and the EEPROM grid (16 bytes a
// row, each byte edited through one hexadecimal edit).
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "unPicForm.h"

// ------------------------------------------------------------ program dump

constexpr int DumpLines = 30;  // lines shown; the scroll bar's page

// The program image as the dump shows it: words or bytes, `Size` cells.
struct TCodeView {
  TCodeBufferRef Buffer;
  uint32_t Size = 0;  // CodeSize: words for "16F", bytes for "18F"
  bool Bytes() const { return Buffer.IsBytes(); }
  // Lines of 8 cells (the last one may be partial).
  int Lines() const { return int((Size + 7) / 8); }
};

// "Program Memory Size: 8K"; a memory under 1 K in its cells: "Program
// Memory Size: 512 Words" (bytes for the family "18F").
std::string CodeDumpSizeText(uint32_t size, bool bytes);
// The highest scroll position: the last page is always full, and never
// starts before line 0.
int LastFirstLine(int lines);
// The first line shown for a scroll position (kept between 0 and
// LastFirstLine).
int FirstLineShown(int position, int lines);
// A wheel turn of `steps` notches away from the user (negative: towards)
// from `position`: one line a notch, kept in range.
int WheelPosition(int position, int steps, int lines);
// Line `line`: "0010: 3FFF 2805 ... ; ..." (words) or
// "00010: FF 0E ... ; ..." (bytes); the ASCII column shows a cell's low
// byte when it is 32 to 126, else ".". Cells beyond Size are left out.
std::string CodeDumpLine(const TCodeView &view, int line);

// ------------------------------------------------------------- EEPROM grid

constexpr int EepromColumns = 16;
constexpr int EepromMaxRowsShown = 16;

// "Data Memory Size: 256 Bytes".
std::string EepromDumpSizeText(uint32_t size);
int EepromRows(uint32_t size);                     // size / 16
int EepromRowsShown(uint32_t size);                // all rows up to 8, else 16
std::string EepromRowAddress(int row);             // "0x00", "0x10", ..., "0x3F0"
std::string EepromCellAddress(int row, int column);  // column 1 .. 16: "0x00" .. "0x3FF"
std::string EepromCellText(uint8_t value);         // "FF"

// What the byte edit keeps of a key: `ch` is the typed character ('\b' for
// Backspace); `length` the edit's text length, `selected` whether part of
// it is selected (typing replaces it). False: the key is dropped.
bool EepromEditAccepts(char ch, int length, bool selected);
// The byte an edit's text stands for: its hexadecimal value, 0 when it is
// none (an empty edit, for instance).
uint8_t EepromEditValue(const std::string &text);
// The edit's text when it is left: blanks removed, "0" on the left up to
// two characters.
std::string EepromEditCompleted(const std::string &text);
// Enter in the edit: the next cell, from column 16 to column 1 of the next
// row, from the last row to row 0.
void EepromNextCell(int &row, int &column, int rows);
