#include "ValueRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

#include "compiler/unIntermObj.h"

const TTypeRow TypeRows[7] = {{"byte", 1, false, 0, 255},
                              {"short", 1, true, -128, 127},
                              {"word", 2, false, 0, 65535},
                              {"integer", 2, true, -32768, 32767},
                              {"dword", 4, false, 0, 4294967295LL},
                              {"longint", 4, true, INT32_MIN, INT32_MAX},
                              {"real", 4, true, 0, 0}};

std::optional<TType> IntegerTypeNamed(const std::string &name) {
  for (int t = tByte; t <= tLongint; ++t)
    if (name == Row(TType(t)).Name) return TType(t);
  return std::nullopt;
}

int64_t Fit(int64_t v, TType t) {
  const int bits = 8 * SizeOf(t);
  const uint64_t mask = (uint64_t(1) << bits) - 1;
  uint64_t u = uint64_t(v) & mask;
  if (Row(t).Signed && (u >> (bits - 1)) != 0) u |= ~mask;
  return int64_t(u);
}

TType TypeOfLiteral(int64_t v) {
  if (v >= -128 && v <= -1) return tShort;
  if (v >= -32768 && v < -128) return tInteger;
  if (v >= INT32_MIN && v < -32768) return tLongint;
  if (v >= 0 && v <= 255) return tByte;
  if (v >= 256 && v <= 65535) return tWord;
  if (v >= 65536 && v <= INT32_MAX) return tLongint;
  if (v < 0) return tLongint;
  return tDword;
}

TValue IntValue(TType t, int64_t v, bool literal) {
  TValue r;
  r.Type = t;
  r.Int = Fit(v, t);
  r.Literal = literal;
  return r;
}

TValue RealValue(long double v, bool literal) {
  TValue r;
  r.Type = tReal;
  r.Real = v;
  r.Literal = literal;
  return r;
}

TValue LiteralValue(int64_t v) {
  TValue r;
  r.Type = TypeOfLiteral(v);
  r.Int = v;
  r.Literal = true;
  return r;
}

namespace {

// The device's reals: a 24-bit mantissa (the leading 1 implied), exponents
// from 2^-126 to 2^128.
bool HoldsExactly(long double v) {
  if (v == 0) return true;
  if (!std::isfinite(double(v))) return false;
  int e = 0;
  const long double m = std::frexp(std::fabs(v), &e);  // m in [0.5, 1)
  if (e < -125 || e > 129) return false;
  const long double scaled = std::ldexp(m, 24);
  return scaled == std::floor(scaled);
}

// A result of the device's real arithmetic (the run-time library's
// contract, which the compiler's folding keeps too): the exact value rounded
// to 24 significant bits, to nearest with ties to even, with an unbounded
// exponent; then zero below 2^-126 and the largest magnitude from 2^129 on.
long double DeviceRounded(long double v) {
  if (v == 0 || !std::isfinite(double(v))) return v;
  int e = 0;
  const long double m = std::frexp(std::fabs(v), &e);
  const long double r = std::ldexp(std::nearbyint(std::ldexp(m, 24)), e - 24);
  if (r < std::ldexp(1.0L, -126)) return 0;
  if (r >= std::ldexp(1.0L, 129)) return std::copysign(std::ldexp(16777215.0L, 105), v);
  return std::copysign(r, v);
}

// A real result: exact values as they are, below or above the range as the
// device gives them; one that would be rounded within the range is left
// undefined (the tests keep to exact values there).
TValue RealResult(long double v, bool literal = false) {
  const long double a = std::fabs(v);
  if (v != 0 && (a < std::ldexp(1.0L, -126) || a >= std::ldexp(1.0L, 129))) return RealValue(DeviceRounded(v), literal);
  return ExactReal(v, literal);
}

// div of reals: the whole part of the real quotient (rounded as the device
// rounds it, so a quotient beyond 2^24 is the device's).
long double WholeQuotient(long double x, long double y) { return std::trunc(DeviceRounded(x / y)); }

bool IsIntegerOnly(const std::string &op) {
  return op == "mod" || op == "and" || op == "or" || op == "xor" || op == "shl" || op == "shr";
}

struct TRuleRange {
  int64_t Low, High;
};

TRuleRange TypeRange(TType t) { return {Row(t).Low, Row(t).High}; }

// The range the front end knows for an operand of a condition's
// operation: a condition's intermediate result's range, else its type's
// (a constant computes as a variable of its type holding it).
TRuleRange RangeOf(const TValue &v) {
  if (v.HasRange) return {v.Low, v.High};
  return TypeRange(v.Type);
}

int RangeBytes(TRuleRange r) { return r.High > 65535 || r.Low < -32768 ? 4 : r.High > 255 || r.Low < -128 ? 2 : 1; }

TType IntegerOfWidth(int bytes, bool isSigned) {
  if (bytes >= 4) return isSigned ? tLongint : tDword;
  return bytes == 2 ? (isSigned ? tInteger : tWord) : (isSigned ? tShort : tByte);
}

// The type an integer operation is computed in, whatever form its operands
// take: as wide as the wider operand, or as the destination when that is
// wider; signed when an operand is, or the destination is and is wider
// than the operands (the quotient, the remainder and a shift right only
// when an operand is);
// a signed quotient or remainder is as wide as it takes to hold an
// unsigned operand too (a byte and a short in integer), up to 32 bits; a
// negation as wide as it takes to hold the negated value of any value of
// its operand's type (a byte or a short in integer, a word or an integer
// in longint). A shift's count (b nil) takes no part; op "neg" is a
// negation, "not" a complement.
TType OperationType(const std::string &op, TType a, const TType *b, TContext context) {
  const bool division = op == "div" || op == "mod" || op == "/";
  int width = std::max(SizeOf(a), b ? SizeOf(*b) : 0);
  bool isSigned = IsSignedType(a) || (b && IsSignedType(*b)) || op == "neg";
  if (context.Kind == TContext::kTarget && context.Target != tReal && SizeOf(context.Target) > width) {
    width = SizeOf(context.Target);
    if (!division && op != "shr") isSigned = isSigned || IsSignedType(context.Target);
  }
  auto holds = [&](TType t) {
    if (isSigned && !IsSignedType(t) && SizeOf(t) >= width) width = std::min(2 * SizeOf(t), 4);
  };
  if (division) {
    holds(a);
    if (b) holds(*b);
  }
  // A negation holds the negation of every value of its operand's type
  // (-128 of a short is the integer 128).
  if (op == "neg" && SizeOf(a) >= width) width = std::min(2 * SizeOf(a), 4);
  return IntegerOfWidth(width, isSigned);
}

// The type of an operation in a condition: the narrowest type (never
// narrower than `typed`, unsigned first at each width) that holds every
// exact result of +, -, * (a difference only when an operand is signed),
// negation and a shift left (by a constant: as far as it shifts; by any
// other count: as far as 32 bits reach); `typed` for any other operation;
// 32 bits (signed when it may be negative) when the result may pass them,
// where it wraps.
TType ConditionType(const std::string &op, const TValue &a, const TValue *b, TType typed, TRuleRange &range) {
  range = TypeRange(typed);
  const TRuleRange x = RangeOf(a);
  TRuleRange y{0, 0};
  // A typed constant counts as a variable of its type does.
  const bool knownCount = b && b->Literal && !b->TypedConstant;
  if (b) y = op == "shl" && knownCount ? TRuleRange{b->Int, b->Int} : RangeOf(*b);
  __int128 low = 0, high = 0;
  bool exact = true;
  if (op == "shl" && !(knownCount && y.Low >= 0 && y.Low < 32)) {
    const TType wide = IntegerOfWidth(4, TypeRange(typed).Low < 0);
    range = TypeRange(wide);
    return wide;
  }
  if (op == "neg") {
    low = -__int128(x.High), high = -__int128(x.Low);
  } else if (op == "+") {
    low = __int128(x.Low) + y.Low, high = __int128(x.High) + y.High;
  } else if (op == "-" && (IsSignedType(a.Type) || IsSignedType(b->Type))) {
    low = __int128(x.Low) - y.High, high = __int128(x.High) - y.Low;
  } else if (op == "*") {
    const __int128 p[] = {__int128(x.Low) * y.Low, __int128(x.Low) * y.High, __int128(x.High) * y.Low,
                          __int128(x.High) * y.High};
    low = *std::min_element(p, p + 4), high = *std::max_element(p, p + 4);
  } else if (op == "shl") {
    low = __int128(x.Low) << y.Low, high = __int128(x.High) << y.Low;
  } else {
    exact = false;
  }
  if (!exact) return typed;
  auto holds = [&](TRuleRange r) { return low >= r.Low && high <= r.High; };
  if (holds(TypeRange(typed))) {
    range = {int64_t(low), int64_t(high)};
    return typed;
  }
  for (TType c : {tByte, tShort, tWord, tInteger, tDword, tLongint}) {
    if (RangeBytes(TypeRange(c)) < RangeBytes(TypeRange(typed)) || !holds(TypeRange(c))) continue;
    range = {int64_t(low), int64_t(high)};
    return c;
  }
  const TType wide = IntegerOfWidth(4, low < 0);
  range = TypeRange(wide);
  return wide;
}

// A folded constant beyond 32 bits has no type of the dialect: what an
// operation with a run-time operand makes of it is no rule's (its cut
// bits may be read signed or unsigned).
bool Typed(const TValue &v) { return v.IsReal() || !v.Literal || (v.Int >= INT32_MIN && v.Int <= int64_t(UINT32_MAX)); }

TValue WithRule(TValue v, bool ruled) {
  v.Ruled = v.Ruled && ruled;
  return v;
}

// Whether two constants fold exactly: without a destination (a constant's
// declaration, real(...)) or under a real one. Under an integer
// destination and in a condition they fold in the type the generated code
// computes the operation in.
bool FoldsExactly(TContext context) {
  return context.Kind == TContext::kNone || (context.Kind == TContext::kTarget && context.Target == tReal);
}

// The exact folding of two constants by the front end: in 64 bits for the
// integer-only operators, in extended precision for the others, typed by
// the value it gives.
TValue Fold(const std::string &op, const TValue &a, const TValue &b) {
  if (IsIntegerOnly(op)) {
    if (a.IsReal() || b.IsReal()) throw std::logic_error("no real form of " + op);
    const int64_t x = a.Int, y = b.Int;
    const uint32_t count = uint8_t(uint64_t(y));
    if (op == "mod") {
      if (y == 0) throw EUndefined("a constant mod 0");
      return LiteralValue(y == -1 ? 0 : x % y);
    }
    if (op == "and") return LiteralValue(x & y);
    if (op == "or") return LiteralValue(x | y);
    if (op == "xor") return LiteralValue(x ^ y);
    if (op == "shl") return LiteralValue(count >= 64 ? 0 : int64_t(uint64_t(x) << count));
    if (x >= 0) return LiteralValue(count >= 64 ? 0 : int64_t(uint64_t(x) >> count));
    // A negative value is shifted in its own type: arithmetically.
    return LiteralValue(count >= 63 ? -1 : x >> count);
  }
  const long double x = a.AsReal(), y = b.AsReal();
  if ((op == "/" || op == "div") && y == 0) throw EUndefined("a constant divided by 0");
  // With a real operand the folding computes as the device does, and the
  // result is a real.
  if (a.IsReal() || b.IsReal()) {
    const long double dx = ExactReal(x).Real, dy = ExactReal(y).Real;
    if (op == "div") return RealValue(WholeQuotient(dx, dy), true);
    return RealResult(op == "+" ? dx + dy : op == "-" ? dx - dy : op == "*" ? dx * dy : dx / dy, true);
  }
  long double v = op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y;
  if (op == "div") v = std::trunc(v);
  if (std::fabs(v) >= 1e15L) throw EUndefined("a folded constant beyond 15 digits");
  if (v == std::floor(v)) return LiteralValue(int64_t(v));
  return ExactReal(v, true);
}

}  // namespace

TValue ExactReal(long double v, bool literal) {
  if (!HoldsExactly(v)) throw EUndefined("a real the device's format does not hold exactly");
  return RealValue(v, literal);
}

TValue Store(const TValue &v, TType t) {
  if (t == tReal) return ToReal(v);
  if (v.IsReal()) {
    // Truncated towards zero, saturating at the type's range.
    const long double r = std::trunc(v.Real);
    const int64_t x = r < Row(t).Low ? Row(t).Low : r > Row(t).High ? Row(t).High : int64_t(r);
    return WithRule(IntValue(t, x), v.Ruled);
  }
  return WithRule(IntValue(t, Fit(v.Int, t)), v.Ruled);
}

TValue Binary(const std::string &op, const TValue &a, const TValue &b, TContext context) {
  const bool literals = a.Literal && b.Literal;
  if (literals && (FoldsExactly(context) || a.IsReal() || b.IsReal())) return Fold(op, a, b);
  bool ruled = a.Ruled && b.Ruled && Typed(a) && Typed(b);
  const bool realArithmetic = op == "+" || op == "-" || op == "*" || op == "/" || op == "div";
  if (a.IsReal() || b.IsReal() || (context.RealTarget() && realArithmetic && op != "div")) {
    if (!realArithmetic) throw std::logic_error("no real form of " + op);
    const long double x = ExactReal(a.AsReal()).Real, y = ExactReal(b.AsReal()).Real;
    if ((op == "/" || op == "div") && y == 0) throw EUndefined("a real divided by 0");
    if (op == "div") return WithRule(RealValue(WholeQuotient(x, y)), ruled);
    const long double r = op == "+" ? x + y : op == "-" ? x - y : op == "*" ? x * y : x / y;
    return WithRule(RealResult(r), ruled);
  }
  const bool shift = op == "shl" || op == "shr";
  const TType typed = OperationType(op, a.Type, shift ? nullptr : &b.Type, context);
  TRuleRange range{0, 0};
  TType g = typed;
  if (context.IsCondition()) g = ConditionType(op, a, &b, typed, range);
  const int64_t x = Fit(a.Int, g);
  const bool sign = IsSignedType(g);
  int64_t r = 0;
  if (shift) {
    // The shift loop counts down the low byte of the count.
    const uint64_t count = uint8_t(uint64_t(b.Int));
    if (op == "shl") {
      r = count >= 64 ? 0 : int64_t(uint64_t(x) << count);
    } else if (sign) {
      r = count >= 63 ? (x < 0 ? -1 : 0) : x >> count;
    } else {
      const uint64_t bits = uint64_t(x) & ((uint64_t(1) << (8 * SizeOf(g))) - 1);
      r = count >= 64 ? 0 : int64_t(bits >> count);
    }
  } else {
    const int64_t y = Fit(b.Int, g);
    if (op == "+") {
      r = int64_t(uint64_t(x) + uint64_t(y));
    } else if (op == "-") {
      r = int64_t(uint64_t(x) - uint64_t(y));
    } else if (op == "*") {
      r = int64_t(uint64_t(x) * uint64_t(y));
    } else if (op == "div" || op == "/" || op == "mod") {
      // A dword with a longint: no type holds both; each is divided as the
      // number it is (the library's mixed routines).
      const bool mixed = g == tLongint && (a.Type == tDword) != (b.Type == tDword);
      const int64_t dividend = mixed ? a.Int : x, divisor = mixed ? b.Int : y;
      if (y == 0) {
        // By the constant 0 the build refuses; by a value that is 0 when the
        // program runs the quotient is all ones, the remainder the dividend.
        if (b.Literal) throw EUndefined("a division by the constant 0");
        r = op == "mod" ? dividend : -1;
      } else {
        if (sign && !mixed && y == -1 && x == Row(g).Low) throw EUndefined("the most negative value divided by -1");
        r = op == "mod" ? dividend % divisor : dividend / divisor;
      }
    } else if (op == "and") {
      r = x & y;
    } else if (op == "or") {
      r = x | y;
    } else if (op == "xor") {
      r = x ^ y;
    } else {
      throw std::logic_error("unknown operator " + op);
    }
  }
  TValue v = WithRule(IntValue(g, r), ruled);
  v.Literal = literals;
  if (context.IsCondition()) {
    v.HasRange = true;
    v.Low = range.Low;
    v.High = range.High;
  }
  return v;
}

TValue Compare(const std::string &op, const TValue &a, const TValue &b, TContext context) {
  bool ruled = a.Ruled && b.Ruled && Typed(a) && Typed(b);
  bool less, equal;
  if (a.IsReal() || b.IsReal()) {
    const long double x = ExactReal(a.AsReal()).Real, y = ExactReal(b.AsReal()).Real;
    less = x < y;
    equal = x == y;
  } else {
    const bool leftWider = SizeOf(a.Type) >= SizeOf(b.Type);
    const TValue &typed = leftWider ? a : b;
    const TType t = typed.Type;
    const int64_t x = Fit(a.Int, t), y = Fit(b.Int, t);
    less = x < y;
    equal = x == y;
  }
  bool result;
  if (op == "<") result = less;
  else if (op == "<=") result = less || equal;
  else if (op == "=") result = equal;
  else if (op == "<>") result = !equal;
  else if (op == ">") result = !less && !equal;
  else result = !less;
  const TType type = context.Kind == TContext::kTarget && context.Target != tReal ? context.Target : tByte;
  return WithRule(Store(IntValue(tByte, result ? 255 : 0), type), ruled);
}

TValue Negate(const TValue &a, TContext context, bool number) {
  // A number written with a minus is the number of that value, signed (-0
  // is a short); without a destination (a declaration) a constant's
  // negation folds exactly; any other constant (untyped, typed, folded) is
  // negated as a variable of its type is.
  if (a.Literal && a.IsReal()) return RealValue(-a.Real, true);
  if (a.Literal && number) return NegativeNumber(a.Int);
  if (a.Literal && FoldsExactly(context)) return WithRule(LiteralValue(-a.Int), a.Ruled);
  if (a.IsReal()) return WithRule(ExactReal(-a.Real), a.Ruled);
  if (context.RealTarget()) return WithRule(ExactReal(-(long double)a.Int), a.Ruled);
  // 0 - a in a signed type as wide as the operand or the destination,
  // wider when the operand is as wide (every value of its type negated
  // fits); a condition takes the signed type that holds the negated value.
  TType t = OperationType("neg", a.Type, nullptr, context);
  TRuleRange range{0, 0};
  if (context.IsCondition()) t = ConditionType("neg", a, nullptr, t, range);
  TValue v = WithRule(IntValue(t, int64_t(0 - uint64_t(Fit(a.Int, t)))), a.Ruled);
  v.Literal = a.Literal;
  // A negated constant computes as a value of the type it was computed in.
  v.TypedConstant = a.Literal;
  if (context.IsCondition()) {
    v.HasRange = true;
    v.Low = range.Low;
    v.High = range.High;
  }
  return v;
}

TValue NegativeNumber(int64_t n) {
  TValue v = LiteralValue(-n);
  if (n == 0) v.Type = tShort;
  return v;
}

TValue Complement(const TValue &a, TContext context) {
  if (a.IsReal()) throw std::logic_error("no real form of not");
  // As wide as the operand or the destination; without a destination (a
  // declaration) a constant's complement is one too, in its operand's
  // type.
  const TType t = context.IsCondition() ? a.Type : OperationType("not", a.Type, nullptr, context);
  TValue v = WithRule(IntValue(t, ~Fit(a.Int, t)), a.Ruled);
  v.Literal = a.Literal && context.Kind == TContext::kNone;
  return v;
}

TValue Declared(const TValue &v) {
  if (v.IsReal()) return v;
  return WithRule(LiteralValue(v.Int), v.Ruled);
}

TValue SelectByte(const TValue &v, int index) {
  if (v.IsReal()) throw std::logic_error("no real form of a byte selector");
  if (v.Literal) return LiteralValue((uint32_t(uint64_t(v.Int)) >> (8 * index)) & 0xFF);
  // hi shifts in a word, higher and highest in a longint: a narrower value
  // is first extended to that width.
  const int64_t x = index == 0 ? v.Int : Fit(v.Int, index == 1 ? tWord : tLongint);
  return WithRule(IntValue(tByte, int64_t((uint64_t(x) >> (8 * index)) & 0xFF)), v.Ruled);
}

TValue Convert(const TValue &v, TType t) { return Store(v, t); }

// A folded constant beyond 32 bits becomes a run-time operand of 32 bits
// before it is converted: its exact value is no rule's.
TValue ToReal(const TValue &v) { return WithRule(ExactReal(v.AsReal()), v.Ruled && Typed(v)); }

bool Holds(const TValue &v) { return v.IsReal() ? v.Real != 0 : v.Int != 0; }

long long Image(const TValue &v) {
  if (v.IsReal()) {
    const TMicrochipReal m = RealToMicrochip(v.Real);
    return (long long)m.Bytes[0] | (long long)m.Bytes[1] << 8 | (long long)m.Bytes[2] << 16 |
           (long long)m.Bytes[3] << 24;
  }
  const int bits = 8 * SizeOf(v.Type);
  return (long long)(uint64_t(v.Int) & ((uint64_t(1) << bits) - 1));
}

std::vector<uint8_t> ImageBytes(const TValue &v) {
  const long long image = Image(v);
  std::vector<uint8_t> bytes(size_t(SizeOf(v.Type)));
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(uint64_t(image) >> (8 * k));
  return bytes;
}

long double RealFromImage(uint32_t image) {
  const int exponent = int(image >> 24);
  if (exponent == 0) return 0;
  const bool negative = (image >> 23) & 1;
  const long double mantissa = 1 + (long double)(image & 0x7FFFFF) / (1 << 23);
  const long double v = std::ldexp(mantissa, exponent - 127);
  return negative ? -v : v;
}

TValue FromImage(const std::vector<uint8_t> &bytes, TType t) {
  uint64_t u = 0;
  for (size_t k = bytes.size(); k-- > 0;) u = u << 8 | bytes[k];
  if (t == tReal) return RealValue(RealFromImage(uint32_t(u)));
  return IntValue(t, int64_t(u));
}

// ---------------------------------------------------------------- text evaluator

std::vector<TToken> Tokenize(const std::string &s) {
  std::vector<TToken> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' || c == '#') {
      size_t j = i + 1;
      TToken t;
      if (c == '$') {
        while (j < s.size() && std::isxdigit(static_cast<unsigned char>(s[j]))) ++j;
        t.K = TToken::Number;
        t.Int = int64_t(std::stoull(s.substr(i + 1, j - i - 1), nullptr, 16));
      } else {
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        if (c != '#' && j + 1 < s.size() && s[j] == '.' && std::isdigit(static_cast<unsigned char>(s[j + 1]))) {
          ++j;
          while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
          t.K = TToken::Real;
          t.RealValue = std::stold(s.substr(i, j - i));
        } else {
          t.K = TToken::Number;
          t.Char = c == '#';
          t.Int = int64_t(std::stoull(s.substr(c == '#' ? i + 1 : i, j - i - (c == '#' ? 1 : 0))));
        }
      }
      t.Text = s.substr(i, j - i);
      out.push_back(t);
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      TToken t;
      t.K = TToken::Name;
      t.Text = s.substr(i, j - i);
      std::transform(t.Text.begin(), t.Text.end(), t.Text.begin(), ::tolower);
      out.push_back(t);
      i = j;
    } else {
      TToken t;
      t.K = TToken::Symbol;
      const std::string two = s.substr(i, 2);
      t.Text = (two == ":=" || two == "<=" || two == ">=" || two == "<>") ? two : std::string(1, c);
      i += t.Text.size();
      out.push_back(t);
    }
  }
  out.push_back({});
  return out;
}

namespace {

bool IsRelational(const std::string &s) {
  return s == "<" || s == "<=" || s == "=" || s == "<>" || s == ">" || s == ">=";
}
bool IsAdditive(const std::string &s) { return s == "+" || s == "-" || s == "or" || s == "xor"; }
bool IsMultiplicative(const std::string &s) {
  return s == "*" || s == "/" || s == "div" || s == "mod" || s == "and" || s == "shl" || s == "shr";
}

}  // namespace

const TToken &TEvaluator::Peek(size_t ahead) const { return FTokens[std::min(FPos + ahead, FTokens.size() - 1)]; }

TToken TEvaluator::Next() { return FTokens[std::min(FPos++, FTokens.size() - 1)]; }

void TEvaluator::Expect(const std::string &s) {
  if (Next().Text != s) throw std::runtime_error("evaluator: expected " + s);
}

TValue &TEvaluator::Variable(const std::string &name) {
  auto it = FEnv.Values.find(name);
  if (it == FEnv.Values.end()) throw std::runtime_error("evaluator: unknown name " + name);
  return it->second;
}

void TEvaluator::RunStatements() {
  while (Peek().K != TToken::End) {
    Statement();
    if (Peek().Text == ";") Next();
  }
}

void TEvaluator::Statement() {
  if (Peek().Text == "if") {
    Next();
    const bool taken = Holds(Relation(TContext::Condition()));
    Expect("then");
    if (taken)
      Statement();
    else
      SkipStatement();
    if (Peek().Text == "else") {
      Next();
      if (taken)
        SkipStatement();
      else
        Statement();
    }
    return;
  }
  const std::string name = Next().Text;
  TValue &dest = Variable(name);
  if (Peek().Text == ".") {  // a bit of the variable
    Next();
    const int bit = int(Next().Int);
    Expect(":=");
    const TValue v = Relation(TContext::For(dest.Type));
    // The new bit is set when the value's low byte is not zero.
    const bool set = (Image(Store(v, tByte)) & 0xFF) != 0;
    uint64_t b = uint64_t(Image(dest));
    b = set ? b | (uint64_t(1) << bit) : b & ~(uint64_t(1) << bit);
    dest = IntValue(dest.Type, int64_t(b));
    return;
  }
  if (Peek().Text == "@") {  // a byte of the variable through an absolute alias
    Next();
    const int k = int(Next().Int);
    Expect(":=");
    const TValue v = Store(Relation(TContext::For(tByte)), tByte);
    uint64_t b = uint64_t(Image(dest));
    b = (b & ~(uint64_t(0xFF) << (8 * k))) | (uint64_t(v.Int & 0xFF) << (8 * k));
    dest = IntValue(dest.Type, int64_t(b));
    return;
  }
  Expect(":=");
  const TType type = dest.Type;
  dest = Store(Relation(TContext::For(type)), type);
}

void TEvaluator::SkipStatement() {
  while (Peek().K != TToken::End && Peek().Text != ";" && Peek().Text != "else") Next();
}

TValue TEvaluator::Relation(TContext context) {
  // The operands of a comparison are computed as a condition wherever it
  // stands: look for a relational operator at this level.
  int depth = 0;
  bool relation = false;
  for (size_t k = FPos; k < FTokens.size() && FTokens[k].K != TToken::End; ++k) {
    const std::string &t = FTokens[k].Text;
    if (t == "(") ++depth;
    if (t == ")" && --depth < 0) break;
    if (depth == 0 && (t == ";" || t == "then" || t == "else" || t == ",")) break;
    if (depth == 0 && IsRelational(t)) {
      relation = true;
      break;
    }
  }
  const TContext operands = relation ? TContext::Condition() : context;
  TValue left = Simple(operands);
  if (!IsRelational(Peek().Text)) return left;
  const std::string op = Next().Text;
  TValue right = Simple(operands);
  return Compare(op, left, right, context);
}

TValue TEvaluator::Simple(TContext context) {
  TValue left = Term(context);
  while (IsAdditive(Peek().Text)) {
    const std::string op = Next().Text;
    left = Binary(op, left, Term(context), context);
  }
  return left;
}

TValue TEvaluator::Term(TContext context) {
  TValue left = Factor(context);
  while (IsMultiplicative(Peek().Text)) {
    const std::string op = Next().Text;
    left = Binary(op, left, Factor(context), context);
  }
  return left;
}

TValue TEvaluator::Factor(TContext context) {
  if (Peek().Text == "-") {
    Next();
    // A minus directly before a number is that negative number.
    const bool number = Peek().K == TToken::Number && !Peek().Char;
    return Negate(Factor(context), context, number);
  }
  if (Peek().Text == "not") {
    Next();
    return Complement(Factor(context), context);
  }
  return Primary(context);
}

TValue TEvaluator::Primary(TContext context) {
  const TToken t = Next();
  if (t.K == TToken::Number) {
    if (!t.Char) return LiteralValue(t.Int);
    TValue c = IntValue(tByte, t.Int, true);
    return c;
  }
  if (t.K == TToken::Real) return RealValue(t.RealValue, true);
  if (t.Text == "(") {
    const TValue v = Relation(context);
    Expect(")");
    return v;
  }
  if (t.Text == "true") return LiteralValue(255);
  if (t.Text == "false") return LiteralValue(0);
  if (std::optional<TType> conversion = IntegerTypeNamed(t.Text)) {
    Expect("(");
    const TValue v = Relation(TContext::For(*conversion));
    Expect(")");
    return Convert(v, *conversion);
  }
  if (t.Text == "real") {
    Expect("(");
    const TValue v = Relation(TContext::None());
    Expect(")");
    return ToReal(v);
  }
  if (t.Text == "lo" || t.Text == "hi" || t.Text == "higher" || t.Text == "highest") {
    Expect("(");
    const TValue v = Relation(context);
    Expect(")");
    return SelectByte(v, t.Text == "lo" ? 0 : t.Text == "hi" ? 1 : t.Text == "higher" ? 2 : 3);
  }
  if (t.Text == "testbit") {  // testbit(variable, constant bit)
    Expect("(");
    const TValue v = Variable(Next().Text);
    Expect(",");
    const int bit = int(Next().Int);
    Expect(")");
    return IntValue(tByte, int64_t((uint64_t(Image(v)) >> bit) & 1));
  }
  if (t.Text.rfind("id", 0) == 0) {  // IdByte(x) .. IdReal(x): a value parameter and result
    const std::optional<TType> type = t.Text == "idreal" ? tReal : IntegerTypeNamed(t.Text.substr(2));
    if (!type) throw std::runtime_error("evaluator: unknown function " + t.Text);
    Expect("(");
    const TValue v = Relation(TContext::For(*type));
    Expect(")");
    return Store(v, *type);
  }
  TValue v = Variable(t.Text);
  if (Peek().Text == ".") {  // a bit read
    Next();
    const int bit = int(Next().Int);
    return IntValue(tByte, int64_t((uint64_t(Image(v)) >> bit) & 1));
  }
  if (Peek().Text == "@") {  // a byte read through an absolute alias
    Next();
    const int k = int(Next().Int);
    return IntValue(tByte, int64_t((uint64_t(Image(v)) >> (8 * k)) & 0xFF));
  }
  return v;
}
