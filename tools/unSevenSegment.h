// The seven-segment decoder's pattern: bit n set means segment n + 1 is lit
// (a, b, c, d, e, f, g, then the decimal point as bit 7). A common-cathode
// display lights a segment on a high port bit, a common-anode one on a low
// bit, so the anode byte is the pattern inverted.
#pragma once
#include <cstdint>
#include <string>

struct TSevenSegment {
  uint8_t Pattern = 0;
  // Segment 1..8 pressed: its bit is inverted.
  void Toggle(int32_t Segment) {
    if (Segment >= 1 && Segment <= 8) Pattern ^= uint8_t(1u << (Segment - 1));
  }
  bool Lit(int32_t Segment) const { return Segment >= 1 && Segment <= 8 && (Pattern >> (Segment - 1)) & 1; }
  // "Common cathode" and "Common anode" texts: decimal, or "$" + two
  // upper-case hexadecimal digits.
  std::string CathodeText(bool Hex) const { return Text(Pattern, Hex); }
  std::string AnodeText(bool Hex) const { return Text(uint8_t(Pattern ^ 0xFF), Hex); }

private:
  static std::string Text(uint8_t Value, bool Hex);
};
