// Locale-independent number texts. Qt may switch the C locale, so nothing
// here goes through printf/strtod/iostreams with a locale.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Integer text as the class library reads it: optional sign, then decimal,
// "$" hex or "0x" hex. Surrounding blanks are not accepted. Out of range
// for int64 gives nullopt.
std::optional<int64_t> TryTextToInt64(std::string_view text);
std::optional<int32_t> TryTextToInt(std::string_view text);
int32_t TextToIntDef(std::string_view text, int32_t def);
// Raises std::invalid_argument ("'x' is not a valid integer value").
int32_t TextToInt(std::string_view text);

std::string IntToText(int64_t value);
// Upper-case hexadecimal, at least `digits` digits.
std::string IntToHex(uint64_t value, int digits);
// IntToHex appended to out.
void AppendHex(std::string &out, uint64_t value, int digits);

// Real text with "." as separator; accepts exponents ("1e5", "1.5E-3").
std::optional<long double> TryTextToFloat(std::string_view text);
// Raises std::invalid_argument on a text that is not a number.
long double TextToFloat(std::string_view text);
// The value truncated towards zero as a 64-bit integer; nullopt when it is
// not finite or lies outside the int64 range (converting such a value is
// undefined, so every real that becomes an integer goes through here).
std::optional<int64_t> TruncToInt64(long double value);
// Shortest text of the value with at most `significant` significant digits,
// "." separator, exponent written "E" with no "+" (1E20, 1.5E-7).
std::string FloatToText(long double value, int significant = 15);
