/*
 * Converts watch values between their stored 32-bit form and the texts a user sees or types. The
 * free functions handle PIC floats, binary digits, float texts and character names; the dialog
 * model picks among them by Representation. ShowValue formats Value, and ParseValue reads a text
 * back into Value and records the format used in ChosenType. Float values are held in Value as
 * their PIC bit pattern, not as a number, so both directions go through the PIC float functions.
 */
#include "unEditWatch.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {
uint32_t SingleBits(float F) {
  uint32_t u;
  std::memcpy(&u, &F, 4);
  return u;
}
float BitsSingle(uint32_t U) {
  float f;
  std::memcpy(&f, &U, 4);
  return f;
}
// A real rounded to single precision, nullopt beyond its range.
bool ToSingle(long double X, float &Out) {
  if (std::isnan(X) || std::isinf(X)) return false;
  // Checked before narrowing, because converting a value outside the range of float is undefined.
  if (std::fabs(X) > (long double)std::numeric_limits<float>::max()) return false;
  Out = float(X);
  return true;
}
}  // namespace

int32_t FloatToPicFloat(double Value) {
  const bool negative = Value < 0;
  double a = std::fabs(Value);
  uint32_t adjust = 0;
  if (a != 0) {
    if (a > 3.402823872035E38) {
      a /= 2;
      adjust = 1;
    }
    if (a < 5.8774717541E-39) {
      a /= 2;
      adjust = 1;
    }
  }
  // A magnitude too large for a single, and NaN as well, becomes infinity here instead of going
  // through an undefined conversion.
  float s = std::isfinite(a) && a <= std::numeric_limits<float>::max() ? float(a) : std::numeric_limits<float>::infinity();
  if (negative) s = -s;
  const uint32_t u = SingleBits(s);
  const uint32_t i0 = u & 0xFF, i1 = (u >> 8) & 0xFF, i2 = (u >> 16) & 0xFF, i3 = u >> 24;
  // The exponent straddles two IEEE bytes: shifting i3 left drops the sign and makes room for the
  // lowest exponent bit, the top bit of i2.
  const uint32_t b3 = ((((i3 << 1) | (i2 >> 7)) & 0xFF) + adjust) & 0xFF;
  // Bit 7 of this byte is bit 23 of the result, the place of the sign in the PIC layout.
  uint32_t b2 = (i2 & 0x7F) | (i3 & 0x80);
  if (negative) b2 |= 0x80;
  return int32_t(i0 | (i1 << 8) | (b2 << 16) | (b3 << 24));
}

long double PicFloatToFloat(int32_t Value) {
  // Unsigned, so that the shifts bring in zeros: any exponent of 0x80 or more, such as that of 2.0
  // (0x80000000), makes the argument negative.
  const uint32_t v = uint32_t(Value);
  const uint32_t u = (((v >> 23) & 1) << 31) | ((v >> 24) << 23) | (v & 0x7FFFFF);
  return (long double)BitsSingle(u);
}

int64_t BinStrToInt(const std::string &S) {
  // The weight becomes 0 after 64 digits, so digits further left are still checked but add
  // nothing.
  uint64_t result = 0, weight = 1;
  for (size_t i = S.size(); i-- > 0;) {
    if (S[i] == '1')
      result += weight;
    else if (S[i] != '0')
      throw EInvalidBinaryNumber("Not a valid binary number: 0b" + S);
    weight <<= 1;
  }
  return int64_t(result);
}

std::string IntToBinStr(int64_t Value, int64_t Digits) {
  if (Value == 0) {
    if (Digits == 32) return "0000 0000 0000 0000 0000 0000 0000 0000";
    if (Digits == 16) return "0000 0000 0000 0000";
    if (Digits == 8) return "0000 0000";
    return "";
  }
  std::string digits;
  // Unsigned, so a negative value shows its two's complement bits and the shift ends at zero.
  uint64_t v = uint64_t(Value);
  while (v != 0 && int64_t(digits.size()) < Digits) {
    digits.insert(digits.begin(), char('0' + (v & 1)));
    v >>= 1;
  }
  while (int64_t(digits.size()) < Digits) digits.insert(digits.begin(), '0');
  std::string out;
  // Groups are counted from the left, so a width that is not a multiple of 4 ends in a short group
  // without a blank: 5 in 6 digits gives "0001 01".
  for (size_t i = 0; i < digits.size(); ++i) {
    out += digits[i];
    if (i % 4 == 3) out += ' ';
  }
  return out;
}

std::string FloatText7e(long double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value < 0 ? "-INF" : "INF";
  char buf[64];
  // to_chars ignores the locale, so the decimal separator is always a point. It writes at least
  // two exponent digits; the code below pads them to three, turning 1.0000000e+00 into
  // 1.0000000E+000.
  const auto r = std::to_chars(buf, buf + sizeof buf, double(Value), std::chars_format::scientific, 7);
  std::string s(buf, r.ptr);
  const size_t e = s.find('e');
  if (e == std::string::npos) return s;
  std::string mantissa = s.substr(0, e);
  const char sign = s[e + 1] == '-' ? '-' : '+';
  std::string exponent = s.substr(e + 2);
  while (exponent.size() < 3) exponent.insert(exponent.begin(), '0');
  return mantissa + "E" + sign + exponent;
}

std::string ControlCharName(int32_t Value) {
  // Indexed by character code, so the order of the names must not change.
  static const char *const names[32] = {".",     "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BELL>",
                                        "<BS>",  "<HT>",  "<LF>",  "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",
                                        "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>", "<ETB>",
                                        "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};
  const uint8_t b = uint8_t(Value & 0xFF);
  if (b < 32) return names[b];
  if (b == 32) return "<SPC>";
  return std::string(1, char(b));
}

std::string RemoveBlanks(const std::string &S) {
  std::string out;
  for (char c : S)
    if (c != ' ') out += c;
  return out;
}

std::string TEditWatchModel::ShowValue(bool &ReadOnly) const {
  ReadOnly = Watch && Watch->Structure;
  if (ReadOnly) return "{...}";
  switch (Representation) {
    case stDecimal:
      return IntToText(Value);
    case stHex:
      // Two 16-bit halves of the low 32 bits: -1 shows as "FFFF FFFF".
      return IntToHex((uint64_t(Value) >> 16) & 0xFFFF, 4) + " " + IntToHex(uint64_t(Value) & 0xFFFF, 4);
    case stBinary:
      return IntToBinStr(Value, 32);
    case stFloat:
      return FloatText7e(PicFloatToFloat(int32_t(uint32_t(Value))));
    case stChar:
      // The raw byte, not its name from ControlCharName.
      return std::string(1, char(Value & 0xFF));
    default:
      return "";
  }
}

bool TEditWatchModel::ParseValue(const std::string &Text, TPresenter &Presenter) {
  // A structured watch cannot be edited here: the call succeeds without reading Text and leaves
  // Value alone.
  if (Watch && Watch->Structure) {
    ChosenType = Representation;
    return true;
  }
  ChosenType = -1;
  std::string t = Text;
  const std::string trimmed = Trim(t);
  if (SameText(trimmed, "nan"))
    t = "0";
  else if (SameText(trimmed, "inf"))
    t = "2147483647";
  else if (SameText(trimmed, "-inf"))
    t = "4294967295";
  // Lets the grouped texts of ShowValue be read back: "1234 5678" parses as 12345678.
  t = RemoveBlanks(t);
  // Quotes the text as typed, not the rewritten copy in t.
  auto fail = [&](const char *what) {
    Presenter.MessageDlg(Text + what, TMsgKind::Error, mbOK);
    Value = -1;
    return false;
  };
  switch (Representation) {
    case stDecimal: {
      // The 32-bit limits apply only to a signed watch. Both branches turn down the hexadecimal
      // prefixes, so such a text is an error in decimal mode.
      if (Watch && Watch->Signed) {
        const auto v = TryTextToInt64(t);
        if (!v || t.empty() || t[0] == '$' || *v < INT32_MIN || *v > INT32_MAX || StartsText("0x", t) ||
            StartsText("-0x", t) || StartsText("-$", t))
          return fail(" is not a valid decimal number.");
        Value = *v;
      } else {
        const auto v = TryTextToInt64(t);
        if (!v || t.empty() || t[0] == '$' || StartsText("0x", t) || StartsText("-0x", t) || StartsText("-$", t))
          return fail(" is not a valid decimal number.");
        Value = *v;
      }
      ChosenType = stDecimal;
      return true;
    }
    case stHex: {
      std::string digits = t;
      if (!digits.empty() && digits[0] == '$')
        digits.erase(0, 1);
      else if (StartsText("0x", digits))
        digits.erase(0, 2);
      // At most 8 digits after the prefix, leading zeros included, so v cannot overflow.
      bool ok = !digits.empty() && digits.size() <= 8;
      uint32_t v = 0;
      for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) ok = false;
        v = (v << 4) | uint32_t(d & 15);
      }
      if (!ok) return fail(" is not a valid hexadecimal number.");
      // Sign-extended from 32 bits: FFFFFFFF gives -1.
      Value = int64_t(int32_t(v));
      ChosenType = stHex;
      return true;
    }
    case stBinary:
      try {
        // An empty text is accepted and gives 0.
        Value = BinStrToInt(t);
      } catch (const EInvalidBinaryNumber &) {
        return fail(" is not a valid binary number.");
      }
      ChosenType = stBinary;
      return true;
    case stFloat: {
      const auto x = TryTextToFloat(t);
      float s = 0;
      if (!x || !ToSingle(*x, s)) return fail(" is not a valid floating point number.");
      // Stores the bit pattern, sign-extended: 2.0 becomes -2147483648, and the cast to 32 bits in
      // ShowValue recovers the pattern.
      Value = int64_t(FloatToPicFloat(double(s)));
      ChosenType = stFloat;
      return true;
    }
    case stChar:
      // Only the first byte counts; going through uint8_t keeps codes above 127 positive.
      Value = t.empty() ? 0 : int64_t(uint8_t(t[0]));
      ChosenType = stChar;
      return true;
    default:
      return false;
  }
}
