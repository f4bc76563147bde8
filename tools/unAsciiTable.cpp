/*
 * Turns character codes into the texts of an ASCII chart and maps grid cells to codes. AsciiHint
 * joins the four AsciiCopyText kinds, so hint and clipboard agree; names above 127 pass through
 * the Windows-1252 table and the UTF-8 encoder.
 */
#include "unAsciiTable.h"

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

constexpr const char *ControlNames[32] = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT",  "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM",  "SUB", "ESC", "FS", "GS", "RS", "US",
};

// Windows-1252 0x80..0x9F; 0 marks the undefined codes.
constexpr char32_t Cp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

// Writes one to three bytes, enough for code points up to U+FFFF and so for the whole table:
// 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

char32_t Cp1252ToUnicode(uint8_t Code) {
  if (Code >= 0x80 && Code < 0xA0) return Cp1252High[Code - 0x80];
  return Code;
}

std::string Cp1252ToUtf8(const std::string &Bytes) {
  std::string out;
  for (unsigned char b : Bytes) {
    const char32_t c = Cp1252ToUnicode(b);
    // Zero means undefined only for a nonzero byte; a real NUL byte stays NUL.
    AppendUtf8(out, c == 0 && b != 0 ? U'.' : c);
  }
  return out;
}

std::string AsciiName(int32_t Code) {
  // Only the low eight bits count, so -1 is treated as 255.
  Code &= 0xFF;
  if (Code < 32) return ControlNames[Code];
  if (Code == 32) return "SPC";
  if (Code == 127) return "DEL";
  return Cp1252ToUtf8(std::string(1, char(Code)));
}

std::string BinGroupText(int64_t Value, int32_t Digits, int32_t Group) {
  std::string text;
  for (int32_t n = std::min(Digits, 32); n >= 1; --n) {
    if (Group > 0 && n % Group == 0) text += ' ';
    text += ((uint64_t(Value) >> (n - 1)) & 1) ? '1' : '0';
  }
  return text;
}

std::string AsciiCopyText(int32_t Kind, int32_t Code) {
  switch (Kind) {
    case 0: return AsciiName(Code);
    case 1: return IntToText(Code);
    case 2: return "0x" + IntToHex(uint64_t(Code) & 0xFF, 2);
    // Code should be 0 to 255: the decimal kind alone would show a larger number in full.
    case 3: return Trim(BinGroupText(Code, 8, 4));
    default: return "";
  }
}

std::string AsciiHint(int32_t Code) {
  return "CHR: " + AsciiCopyText(0, Code) + "\r\nDEC: " + AsciiCopyText(1, Code) + "\r\nHEX: " +
         AsciiCopyText(2, Code) + "\r\nBIN: " + AsciiCopyText(3, Code);
}

int32_t AsciiCellCode(int32_t Row, int32_t Col) {
  // Row 5, column 2 gives 4 * 16 + 1 = 65, the letter A.
  if (Row < 1 || Row > 16 || Col < 1 || Col > 16) return -1;
  return (Row - 1) * 16 + (Col - 1);
}

bool AsciiCellShaded(int32_t Row, int32_t Col) { return Row >= 3 && Row <= 8 && Col >= 1 && Col <= 16; }
