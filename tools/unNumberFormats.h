// The number converter's formats and its recomputation, free of widgets.
//
// Microchip 32-bit float: bits 31-24 the exponent e (bias 127), bit 23 the
// sign, bits 22-0 the fraction: (-1)^s * 1.f * 2^(e-127) for e 1..254 and
// (-1)^s * 0.f * 2^-126 for e 0. The IEEE single with its sign moved from
// bit 31 to bit 23: IEEE 1.0 is 3F80 0000, Microchip 1.0 is 7F00 0000.
// RADIX 1.15 (Q15): a 16-bit two's-complement fraction, bit 15 weighs -1
// and bit 15-k weighs 2^-k.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

// The Q15 word of a real: 0 for 0, 0x7FFF for exactly 1.0, else |x| * 32768
// rounded to even, negated for x < 0, low 16 bits (values beyond 1 wrap).
uint16_t FloatToQ15(double Value);
// A Q15 text of binary digits (blanks ignored): -1 for a leading "1", plus
// 2^(1-k) for each "1" at positions k = 2..16; other characters add nothing.
float BinQ15ToFloat(const std::string &Text);
// The four bytes of the IEEE word, B0 least significant.
void SingleToBytes(int32_t &B0, int32_t &B1, int32_t &B2, int32_t &B3, float Value);
// The four bytes of the Microchip word, B3 the exponent. A zero keeps its
// sign (-0 gives 0080 0000); a non-zero value below 2^-126 (an IEEE
// denormal) leaves the bytes as the caller set them.
void SingleToPicFloatBytes(int32_t &B0, int32_t &B1, int32_t &B2, int32_t &B3, float Value);
// The value of a Microchip word; exponent 255 lies beyond the single range
// and raises EPicFloatOverflow.
class EPicFloatOverflow : public std::overflow_error {
public:
  using std::overflow_error::overflow_error;
};
float PicFloatBitsToSingle(uint32_t Bits);

// A 32-bit word as 8 upper-case hex digits with a blank after the fourth.
std::string WordText(uint32_t Word);
std::string IeeeWordText(float Value);
std::string PicWordText(float Value);  // bytes preset to 0 (a denormal gives 0000 0000)
// A real as the converter writes it: up to 15 significant digits, ".".
std::string ConvertorFloatText(double Value);

// The converter's fields in the order of the window's edits.
enum TConvField : int32_t {
  cfDecimal,  // "DECIMAL"
  cfHex,      // "HEXADECIMAL"
  cfBinary,   // "BINARY"
  cfChar,     // "CHARACTER" (written only)
  cfFloat,    // "FLOAT"
  cfPicHex,   // "FLOAT HEX (MICROCHIP)"
  cfIeeeHex,  // "FLOAT HEX (IEEE)" (written only)
  cfQ15,      // "RADIX 1.15"
  cfCount
};
using TConvFields = std::array<std::string, cfCount>;

// Whether a typed character is accepted by the field's key filter (control
// characters below 32 always pass; the written-only fields take anything).
bool ConvertorAcceptsKey(TConvField Field, char Key);
// Whether a key release in the field converts.
bool ConvertorConverts(TConvField Field);

// The recomputation after a key release in `Edited`: rewrites the other
// fields (and DECIMAL itself) as the converter does; returns the set of
// fields it rewrote (bit per TConvField). The CHARACTER text is bytes of
// Windows-1252. A text that does not convert zeroes the integer fields; no
// message is shown.
unsigned ConvertorKeyUp(TConvFields &Fields, TConvField Edited);
