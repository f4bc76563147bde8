// The ASCII chart's texts, free of widgets. The data cell in row r and
// column c (both 1..16) stands for the code (r - 1) * 16 + (c - 1).
//
// Codes 128-255 are shown as Windows-1252 characters (the code page PIC
// programs and their terminals most often meet); the five codes that page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) show ".". Texts are UTF-8.
#pragma once
#include <cstdint>
#include <string>

// The control-code names of 0-31, "SPC" for 32, "DEL" for 127, else the
// code's one character.
std::string AsciiName(int32_t Code);
// The Unicode character of a byte in Windows-1252; 0 for the five undefined
// codes.
char32_t Cp1252ToUnicode(uint8_t Code);
// Bytes of Windows-1252 as UTF-8 text (undefined codes become ".").
std::string Cp1252ToUtf8(const std::string &Bytes);

// For each bit position n from min(Digits, 32) down to 1: a blank when n is
// a multiple of Group, then the digit of bit n - 1 ("0100 0001" with a
// leading blank for Digits 8, Group 4).
std::string BinGroupText(int64_t Value, int32_t Digits, int32_t Group);

// The hint over a data cell: "CHR: A", "DEC: 65", "HEX: 0x41", "BIN: 0100 0001"
// joined by CR LF.
std::string AsciiHint(int32_t Code);

// What "Copy CHR/DEC/HEX/BIN" puts on the clipboard: Kind 0 the name, 1 the
// decimal value, 2 "0x" + two hex digits, 3 eight binary digits in two
// groups. Any other kind gives "".
std::string AsciiCopyText(int32_t Kind, int32_t Code);

// The code of a data cell; -1 for a header cell or outside the grid.
int32_t AsciiCellCode(int32_t Row, int32_t Col);
// Data cells of rows 3 to 8 (codes 32-127) have the light-blue background.
bool AsciiCellShaded(int32_t Row, int32_t Col);
// The background of those cells: the colour value 16703181 (0x00BBGGRR).
inline constexpr uint32_t AsciiShadeColor = 16703181;
