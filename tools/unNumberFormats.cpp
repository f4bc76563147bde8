/*
 * Parses one edited text field into an integer, a single or a Q15 word and rewrites the related
 * fields from it. ConvertorKeyUp drives this: a switch on the edited field calls the parsers, and
 * shared code after it writes the results. A parser rejects a text by throwing EConvert, which
 * ConvertorKeyUp catches and turns into zeros. The byte and word functions below it have no state
 * of their own; the field texts belong to the caller.
 */
#include "unNumberFormats.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <optional>

#include "debugger/unEditWatch.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

uint32_t Bits(float v) {
  uint32_t u;
  // Copying the bytes reads the bit pattern without the undefined behaviour of a pointer cast.
  std::memcpy(&u, &v, 4);
  return u;
}

// A conversion that fails takes the converter's failure path.
struct EConvert {};

// A hexadecimal text of at most 32 bits; the empty text is 0.
uint32_t HexValue(const std::string &Text) {
  const std::string t = RemoveBlanks(Trim(Text));
  if (t.empty()) return 0;
  auto v = TryTextToInt64("$" + t);
  // The 64-bit parse leaves room above FFFFFFFF, so 100000000 is refused instead of being cut to
  // 0.
  if (!v || t[0] == '-' || t[0] == '+' || *v > 0xFFFFFFFFll) throw EConvert{};
  return uint32_t(*v);
}

int32_t DecimalValue(const std::string &Text) {
  const std::string t = Trim(Text);
  if (t.empty()) return 0;
  auto v = TryTextToInt(t);
  if (!v) throw EConvert{};
  return *v;
}

int32_t BinaryValue(const std::string &Text) {
  try {
    // The unsigned casts keep the low 32 bits, so a text of 32 ones becomes -1.
    return int32_t(uint32_t(uint64_t(BinStrToInt(RemoveBlanks(Trim(Text))))));
  } catch (const EInvalidBinaryNumber &) {
    throw EConvert{};
  }
}

float ToSingle(long double x) {
  // Checked before the cast, because converting a value outside the float range is undefined.
  if (!std::isfinite(x) || std::fabs(x) > FLT_MAX) throw EConvert{};
  return float(x);
}

// Binary, hexadecimal and character texts of a value (none when negative).
void IntegerTexts(int32_t Value, std::string &Bin, std::string &Hex, std::string &Chars) {
  Bin.clear(), Hex.clear(), Chars.clear();
  if (Value < 0) return;
  // The value picks the width: 255 gives 2 hex digits and 8 bits, 256 gives 4 and 16, 65536 gives
  // 8 and 32.
  int bytes = Value <= 0xFF ? 1 : Value <= 0xFFFF ? 2 : 4;
  Bin = IntToBinStr(Value, bytes * 8);
  Hex = IntToHex(uint32_t(Value), bytes * 2);
  // High byte first, so 0x4142 gives "AB".
  for (int i = bytes - 1; i >= 0; --i) {
    const char c = char((uint32_t(Value) >> (8 * i)) & 0xFF);
    if (bytes == 4 && c == 0) continue;  // only the non-zero bytes of a long value
    Chars += c;
  }
}

}  // namespace

uint16_t FloatToQ15(double Value) {
  if (Value == 0) return 0;
  // 1.0 * 32768 would be 0x8000, which reads as -1 in Q15, so the largest positive word stands in.
  if (Value == 1.0) return 0x7FFF;
  // Beyond 2^64 the low 16 bits of the rounded product are 0 anyway.
  long double m = std::nearbyintl(std::fabs((long double)Value) * 32768.0L);  // ties to even
  // The remainder fits the integer cast below. For -0.5 the product is 16384, low is 0x4000 and
  // the negated result is 0xC000.
  m = std::fmod(m, 65536.0L);
  uint16_t low = uint16_t(uint32_t(m));
  return Value > 0 ? low : uint16_t(-low);
}

float BinQ15ToFloat(const std::string &Text) {
  const std::string t = RemoveBlanks(Text);
  // Position 1 weighs -1 and position k weighs 2^(1-k): "11" gives -1 + 0.5 = -0.5. Digits after
  // the sixteenth are ignored.
  float r = !t.empty() && t[0] == '1' ? -1.0f : 0.0f;
  for (size_t k = 2; k <= 16 && k <= t.size(); ++k)
    if (t[k - 1] == '1') r += std::ldexp(1.0f, int(1 - k));
  return r;
}

void SingleToBytes(int32_t &B0, int32_t &B1, int32_t &B2, int32_t &B3, float Value) {
  const uint32_t u = Bits(Value);
  B0 = u & 0xFF, B1 = (u >> 8) & 0xFF, B2 = (u >> 16) & 0xFF, B3 = u >> 24;
}

void SingleToPicFloatBytes(int32_t &B0, int32_t &B1, int32_t &B2, int32_t &B3, float Value) {
  // signbit also sees the sign of -0, which a comparison with 0 would miss.
  const int32_t sign = std::signbit(Value) ? 0x80 : 0;
  // Zero must be handled before the FLT_MIN test, which it would also meet and so leave the bytes
  // unset.
  if (Value == 0) {
    B0 = B1 = B3 = 0;
    B2 = sign;
    return;
  }
  if (std::fabs(Value) < FLT_MIN) return;  // a denormal has no Microchip word here
  // Without its sign the word has the exponent in bits 30-23. For -1.0, 3F800000 gives B3 = 7F and
  // B2 = 80.
  const uint32_t u = Bits(std::fabs(Value));
  B3 = (u >> 23) & 0xFF;
  B2 = sign | ((u >> 16) & 0x7F);
  B1 = (u >> 8) & 0xFF;
  B0 = u & 0xFF;
}

float PicFloatBitsToSingle(uint32_t Bits) {
  if ((Bits >> 24) == 0xFF) throw EPicFloatOverflow("Floating point overflow");
  return float(PicFloatToFloat(int32_t(Bits)));
}

std::string WordText(uint32_t Word) {
  const std::string hex = IntToHex(Word, 8);
  return hex.substr(0, 4) + " " + hex.substr(4);
}

std::string IeeeWordText(float Value) { return WordText(Bits(Value)); }

std::string PicWordText(float Value) {
  int32_t b0 = 0, b1 = 0, b2 = 0, b3 = 0;
  SingleToPicFloatBytes(b0, b1, b2, b3, Value);
  return WordText(uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(b2) << 16 | uint32_t(b3) << 24);
}

std::string ConvertorFloatText(double Value) { return FloatToText(Value, 15); }

bool ConvertorAcceptsKey(TConvField Field, char Key) {
  // Unsigned, so that characters from 128 up do not turn negative and pass as control characters.
  const unsigned char k = Key;
  if (k < 32) return true;
  const bool digit = k >= '0' && k <= '9';
  const bool hexLetter = (k >= 'A' && k <= 'F') || (k >= 'a' && k <= 'f');
  switch (Field) {
    case cfDecimal: return digit;
    case cfHex:
    case cfPicHex: return digit || hexLetter;
    case cfBinary:
    case cfQ15: return k == '0' || k == '1';
    case cfFloat: return digit || k == '+' || k == '-' || k == '.' || k == 'E' || k == 'e';
    default: return true;
  }
}

bool ConvertorConverts(TConvField Field) { return Field != cfChar && Field != cfIeeeHex; }

unsigned ConvertorKeyUp(TConvFields &Fields, TConvField Edited) {
  unsigned written = 0;
  // Writes go through here so that the returned bits match them; cfQ15, for example, is bit 7.
  auto set = [&](TConvField f, const std::string &text) {
    Fields[f] = text;
    written |= 1u << f;
  };
  int32_t value = 0;
  uint16_t q15 = 0;
  // An integer edit leaves these texts empty and q15 at 0, so it blanks both float hex fields and
  // zeroes RADIX 1.15.
  std::string ieeeText, picText;
  float q = 0;
  try {
    switch (Edited) {
      case cfDecimal: value = DecimalValue(Fields[cfDecimal]); break;
      case cfHex: value = int32_t(HexValue(Fields[cfHex])); break;
      case cfBinary: value = BinaryValue(Fields[cfBinary]); break;
      case cfFloat: {
        const std::string t = Trim(Fields[cfFloat]);
        auto x = TryTextToFloat(t);
        if (t.empty() || !x) throw EConvert{};
        auto whole = TruncToInt64(*x);
        if (!whole) throw EConvert{};
        // The whole part is cut to its low 32 bits: 4294967298 gives 2.
        value = int32_t(uint32_t(uint64_t(*whole)));
        q15 = FloatToQ15(double(*x));
        const float single = ToSingle(*x);
        ieeeText = IeeeWordText(single);
        picText = PicWordText(single);
        break;
      }
      case cfPicHex: {
        // The integer fields show the raw word, not the float: 7F000000 gives 2130706432 while
        // FLOAT shows 1.
        value = int32_t(HexValue(Fields[cfPicHex]));
        const float v = PicFloatBitsToSingle(uint32_t(value));
        set(cfFloat, ConvertorFloatText(v));
        // Kept as typed, because the writes at the end cover this field too.
        picText = Fields[cfPicHex];
        ieeeText = IeeeWordText(v);
        break;
      }
      case cfQ15: {
        value = BinaryValue(Fields[cfQ15]);
        q = BinQ15ToFloat(Fields[cfQ15]);
        ieeeText = IeeeWordText(q);
        picText = PicWordText(q);
        q15 = FloatToQ15(q);
        break;
      }
      default: return 0;
    }
  } catch (const EConvert &) {
    value = 0, q15 = 0;
    // If one of these is the edited field, it keeps "0"; the loop below widens HEXADECIMAL to "00"
    // and BINARY to eight zeros.
    for (TConvField f : {cfDecimal, cfHex, cfBinary, cfChar}) set(f, "0");
  } catch (const EPicFloatOverflow &) {
    // value already holds the word when the overflow is raised, so without this reset DECIMAL
    // would show its bits.
    value = 0, q15 = 0;
    for (TConvField f : {cfDecimal, cfHex, cfBinary, cfChar}) set(f, "0");
  }
  std::string bin, hex, chars;
  IntegerTexts(value, bin, hex, chars);
  // DECIMAL is normalised even while it is being edited: "007" becomes "7".
  if (Trim(Fields[cfDecimal]) != IntToText(value)) set(cfDecimal, IntToText(value));
  const std::pair<TConvField, const std::string *> others[] = {{cfHex, &hex}, {cfBinary, &bin}, {cfChar, &chars}};
  // The edited field keeps its typed form. A negative value has empty texts here, so these fields
  // are then left as they were.
  for (const auto &[f, text] : others)
    if (f != Edited && !text->empty() && *text != Trim(Fields[f])) set(f, *text);
  if (Edited != cfQ15) {
    set(cfQ15, IntToBinStr(q15, 16));
    set(cfIeeeHex, ieeeText);
    set(cfPicHex, picText);
  } else {
    set(cfIeeeHex, ieeeText);
    set(cfPicHex, picText);
    set(cfFloat, ConvertorFloatText(q));
  }
  return written;
}
