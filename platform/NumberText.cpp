/*
 * Converts between text and numbers through from_chars and to_chars, so the locale plays no part.
 * The Try functions do the parsing and give nullopt on text they reject; the throwing and
 * defaulting versions wrap them, and the 32-bit reader narrows what the 64-bit one parsed. A text
 * must be consumed to its last character, so a trailing blank or letter makes it fail.
 */
#include "NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

std::optional<int64_t> TryTextToInt64(std::string_view t) {
  if (t.empty()) return std::nullopt;
  bool neg = false;
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') {
    neg = t[0] == '-';
    i = 1;
  }
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix alone, such as "-" or "$", leaves no digits.
  if (i >= t.size()) return std::nullopt;
  uint64_t v = 0;
  const char *first = t.data() + i, *last = t.data() + t.size();
  // Parsed unsigned, so from_chars takes no second sign ("--5" fails) and 16 hex digits fit.
  auto [p, ec] = std::from_chars(first, last, v, base);
  if (ec != std::errc() || p != last) return std::nullopt;
  if (base == 16) {
    // Hex texts name bit patterns: $FFFFFFFF is -1 as a 32-bit value,
    // and up to 16 digits fill an int64.
    int64_t s = int64_t(v);
    return neg ? -s : s;
  }
  if (neg) {
    // The negative side reaches one further, to 2^63; subtracting from 0 in unsigned arithmetic
    // gives INT64_MIN without a signed overflow.
    if (v > uint64_t(INT64_MAX) + 1) return std::nullopt;
    return int64_t(0 - v);
  }
  if (v > uint64_t(INT64_MAX)) return std::nullopt;
  return int64_t(v);
}

std::optional<int32_t> TryTextToInt(std::string_view text) {
  auto v = TryTextToInt64(text);
  if (!v) return std::nullopt;
  bool hex = text.find('$') != std::string_view::npos || text.find('x') != std::string_view::npos ||
             text.find('X') != std::string_view::npos;
  // Up to 32 bits of hex are taken as a bit pattern: "$FFFFFFFF" parses to 4294967295 and becomes
  // -1. The same number in decimal fails the range check below.
  if (hex && *v >= 0 && *v <= 0xFFFFFFFFLL) return int32_t(uint32_t(*v));
  if (*v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
  return int32_t(*v);
}

int32_t TextToIntDef(std::string_view text, int32_t def) {
  auto v = TryTextToInt(text);
  return v ? *v : def;
}

int32_t TextToInt(std::string_view text) {
  auto v = TryTextToInt(text);
  if (!v) throw std::invalid_argument("'" + std::string(text) + "' is not a valid integer value");
  return *v;
}

std::string IntToText(int64_t value) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, p);
}

std::string IntToHex(uint64_t value, int digits) {
  std::string s;
  AppendHex(s, value, digits);
  return s;
}

void AppendHex(std::string &out, uint64_t value, int digits) {
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, 16);
  const size_t n = size_t(p - buf);
  // `digits` pads but does not cut: 0x1F with 4 gives "001F", 0x12345 with 4 stays "12345".
  if (digits > 0 && n < size_t(digits)) out.append(size_t(digits) - n, '0');
  for (const char *c = buf; c < p; ++c) out.push_back(*c >= 'a' && *c <= 'f' ? char(*c - 32) : *c);
}

std::optional<int64_t> TruncToInt64(long double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const long double t = std::trunc(value);
  // -2^63 is the lowest int64; 2^63 lies just past the highest.
  if (t < -9223372036854775808.0L || t >= 9223372036854775808.0L) return std::nullopt;
  return int64_t(t);
}

std::optional<long double> TryTextToFloat(std::string_view t) {
  if (t.empty()) return std::nullopt;
  size_t i = 0;
  if (t[0] == '+') i = 1;  // from_chars takes "-" but not "+"
  // After a skipped "+", from_chars would still accept "-5", so "+-5" has to be refused here.
  if (i < t.size() && (t[i] == '+' || t[i] == '-') && i == 1) return std::nullopt;
  long double v = 0;
  const char *first = t.data() + i, *last = t.data() + t.size();
  auto [p, ec] = std::from_chars(first, last, v, std::chars_format::general);
  if (p != last || p == first) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Keep the sign and magnitude class of an overflowing text.
    bool neg = *first == '-';
    // from_chars leaves v untouched when out of range, so the exponent's sign picks the result:
    // "1e-9999" gives 0, "-1e9999" negative infinity.
    bool tiny = false;
    for (const char *q = first; q < last; ++q)
      if ((*q == 'e' || *q == 'E') && q + 1 < last && q[1] == '-') tiny = true;
    if (tiny) return neg ? -0.0L : 0.0L;
    return neg ? -HUGE_VALL : HUGE_VALL;
  }
  if (ec != std::errc()) return std::nullopt;
  return v;
}

long double TextToFloat(std::string_view text) {
  auto v = TryTextToFloat(text);
  if (!v) throw std::invalid_argument("'" + std::string(text) + "' is not a valid floating point value");
  return *v;
}

std::string FloatToText(long double value, int significant) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Catches negative zero too, which to_chars would write as "-0".
  if (value == 0) return "0";
  char buf[64];
  // %Lg with the "C" behaviour regardless of locale: to_chars is locale-free.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, significant);
  std::string s(buf, p);
  // to_chars writes "1e+20"; the system writes "1E20".
  size_t e = s.find('e');
  if (e != std::string::npos) {
    // For "1.5e-07" the mantissa is "1.5" and the exponent "-07"; the minus is taken off so that
    // the leading zero can go, then put back: "1.5E-7".
    std::string mant = s.substr(0, e), exp = s.substr(e + 1);
    if (!exp.empty() && exp[0] == '+') exp.erase(0, 1);
    bool neg = !exp.empty() && exp[0] == '-';
    if (neg) exp.erase(0, 1);
    while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
    s = mant + "E" + (neg ? "-" : "") + exp;
  }
  return s;
}
