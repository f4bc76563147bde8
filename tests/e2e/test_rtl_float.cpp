// The real-number routines of the run-time library (Uses/p16 and
// Uses/p18 math_double.zeul) run in gpsim against a reference model.
//
// Each program loads operand images into STACK_0.. with asm blocks, calls
// one library routine, loads the expected image and calls a checker that
// counts mismatches and keeps the first one. The expected images come from
// the model below: the exact result computed in double (exact for the
// conversions, correctly rounded to 53 bits for + - * /, which a second
// rounding to 24 bits leaves correctly rounded), rounded to 24 significant
// bits with ties to even, then flushed below 2^-126 or saturated at the
// largest magnitude, and laid out in the compiler's own real encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include "E2eSupport.h"
#include "codegen/unRuntimeRoutines.h"
#include "compiler/unIntermObj.h"
#include "compiler/unQobFile.h"
#include "platform/StrUtils.h"

namespace {

// ---------------------------------------------------------------------------
// Reference model. An image is the real's four bytes as a little-endian
// 32-bit value: bits 31..24 the exponent, bit 23 the sign, bits 22..0 the
// mantissa below the implied 1.

constexpr uint32_t kLargest = 0xFF7FFFFFu;  // largest magnitude, positive

uint32_t Image(bool negative, int exponent, uint32_t mantissa) {
  return uint32_t(exponent) << 24 | (negative ? 0x800000u : 0u) | (mantissa & 0x7FFFFFu);
}
int ExponentOf(uint32_t image) { return int(image >> 24); }
bool SignOf(uint32_t image) { return (image & 0x800000u) != 0; }

// Exact value of an image; exponent 0 is zero whatever the other bits hold.
double RealValue(uint32_t image) {
  const int e = ExponentOf(image);
  if (e == 0) return 0.0;
  const double m = double((image & 0x7FFFFFu) | 0x800000u);
  const double v = std::ldexp(m, e - 127 - 23);
  return SignOf(image) ? -v : v;
}

uint32_t ImageOfBytes(const MicrochipFloat &b) {
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The real nearest to x (ties to even), as the routines deliver it.
uint32_t RealImage(double x) {
  if (x == 0) return 0;
  const bool negative = x < 0;
  int e = 0;
  const double m = std::frexp(std::fabs(x), &e);  // |x| = m * 2^e, m in [0.5, 1)
  double significand = std::nearbyint(std::ldexp(m, 24));
  if (significand == 16777216.0) {
    significand = 8388608.0;
    ++e;
  }
  const int exponent = e + 126;
  if (exponent < 1) return 0;
  if (exponent > 255) return kLargest | (negative ? 0x800000u : 0u);
  const double exact = std::ldexp(significand, e - 24);
  return ImageOfBytes(RealToMicrochip(negative ? -exact : exact).Bytes);
}

// ---------------------------------------------------------------------------
// Routines under test.

enum class TResult : uint8_t { Real, Carry, Zero, Integer };

struct TRoutineRow {
  const char *Key;      // RuntimeRoutines key
  int OperandBytes;     // bytes of the first operand
  bool Binary;          // a second real operand in STACK_4..7
  TResult Result;
  int ResultBytes;      // bytes of the result checked in STACK_0..
  bool Signed;          // integer side signed
};

constexpr TRoutineRow kRoutines[] = {
    {"addfp", 4, true, TResult::Real, 4, false},
    {"subfp", 4, true, TResult::Real, 4, false},
    {"mulfp", 4, true, TResult::Real, 4, false},
    {"divfp", 4, true, TResult::Real, 4, false},
    {"comparefp", 4, true, TResult::Carry, 1, false},
    {"equalsfp", 4, true, TResult::Zero, 1, false},
    {"byte2fp", 1, false, TResult::Real, 4, false},
    {"word2fp", 2, false, TResult::Real, 4, false},
    {"dword2fp", 4, false, TResult::Real, 4, false},
    {"int2fp", 2, false, TResult::Real, 4, true},
    {"longint2fp", 4, false, TResult::Real, 4, true},
    {"fp2byte", 4, false, TResult::Integer, 1, false},
    {"fp2word", 4, false, TResult::Integer, 2, false},
    {"fp2dword", 4, false, TResult::Integer, 4, false},
    {"fp2short", 4, false, TResult::Integer, 1, true},
    {"fp2int", 4, false, TResult::Integer, 2, true},
    {"fp2longint", 4, false, TResult::Integer, 4, true},
    {"fpwhole", 4, false, TResult::Real, 4, false},
};

const TRoutineRow &Routine(std::string_view key) {
  for (const TRoutineRow &r : kRoutines)
    if (r.Key == key) return r;
  throw std::logic_error("no routine " + std::string(key));
}

// Integer source of a conversion to real, from the operand's low bytes.
double IntegerValue(const TRoutineRow &r, uint32_t a) {
  if (r.OperandBytes == 1) return double(a & 0xFF);
  if (r.OperandBytes == 2) return r.Signed ? double(int16_t(a & 0xFFFF)) : double(a & 0xFFFF);
  return r.Signed ? double(int32_t(a)) : double(a);
}

// Truncation towards zero with saturation at the type's limits.
uint32_t TruncatedImage(const TRoutineRow &r, uint32_t a) {
  const int bits = r.ResultBytes * 8;
  const double lo = r.Signed ? -std::ldexp(1.0, bits - 1) : 0.0;
  const double hi = r.Signed ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
  const double t = std::clamp(std::trunc(RealValue(a)), lo, hi);
  const uint64_t mask = bits == 32 ? 0xFFFFFFFFull : (1ull << bits) - 1;
  return uint32_t(uint64_t(int64_t(t)) & mask);
}

uint32_t Expected(std::string_view key, uint32_t a, uint32_t b) {
  const TRoutineRow &r = Routine(key);
  const double x = RealValue(a), y = RealValue(b);
  if (key == "addfp") return RealImage(x + y);
  if (key == "subfp") return RealImage(x - y);
  if (key == "mulfp") return RealImage(x * y);
  if (key == "divfp") {
    if (x == 0) return 0;
    if (y == 0) return kLargest | ((a ^ b) & 0x800000u);
    return RealImage(x / y);
  }
  if (key == "comparefp") return x >= y ? 1 : 0;
  if (key == "equalsfp") return x == y ? 4 : 0;
  if (key == "fpwhole") return RealImage(std::trunc(x));
  if (r.Result == TResult::Real) return RealImage(IntegerValue(r, a));
  return TruncatedImage(r, a);
}

// ---------------------------------------------------------------------------
// Vectors.

struct TVector {
  std::string Key;
  uint32_t A = 0, B = 0;
  uint32_t Want = 0;
};

class TVectorSet {
 public:
  explicit TVectorSet(uint32_t seed) : FRandom(seed) {}
  void Add(std::string_view key, uint32_t a, uint32_t b = 0) {
    FVectors.push_back({std::string(key), a, b, Expected(key, a, b)});
  }
  uint32_t Bits() { return uint32_t(FRandom()); }
  uint32_t Below(uint32_t n) { return Bits() % n; }
  // A real with an exponent in [lo, hi], random sign and mantissa.
  uint32_t RandomReal(int lo, int hi) {
    return Image(Bits() & 1, lo + int(Below(uint32_t(hi - lo + 1))), Bits());
  }
  std::vector<TVector> Take() { return std::move(FVectors); }

 private:
  std::mt19937 FRandom;
  std::vector<TVector> FVectors;
};

// Reals that sit on the edges of the format and of the rounding.
const uint32_t kEdgeReals[] = {
    0x00000000u,  // zero
    0x00800000u,  // zero with the sign bit
    0x00123456u,  // exponent 0 with mantissa bits: zero
    0x7F000000u,  // 1
    0x7F800000u,  // -1
    0x7F000001u,  // 1 + ulp
    0x7E7FFFFFu,  // 1 - ulp/2
    0x80400000u,  // 3
    0x7D2AAAABu,  // about 1/3
    0xFF7FFFFFu,  // largest
    0xFFFFFFFFu,  // -largest
    0xFF000000u,  // 2^128
    0x01000000u,  // 2^-126, the smallest
    0x01800001u,  // -(2^-126 + ulp)
    0x02000000u,  // 2^-125
    0x96000001u,  // 2^23 + 1
};

void AddAndSubtract(TVectorSet &s) {
  for (uint32_t a : kEdgeReals)
    for (uint32_t b : {0x00800000u, 0x7F800000u, 0xFF7FFFFFu, 0x01000000u}) s.Add("addfp", a, b);
  // Rounding: ties to even, sticky bits below the round bit, cancellation.
  const uint32_t cases[][2] = {
      {0x7F000000u, 0x67000000u},  // 1 + 2^-24: tie, stays 1
      {0x7F000001u, 0x67000000u},  // (1 + ulp) + 2^-24: tie, up to even
      {0x7F000000u, 0x67400000u},  // 1 + 1.5 * 2^-24: above the tie
      {0x7F000000u, 0x67000001u},  // 1 + 2^-24 + a little: up
      {0x7F000000u, 0x66800000u},  // 1 - 2^-25: tie, stays 1
      {0x7F000000u, 0x66800001u},  // 1 - (2^-25 + a little): down to 1 - ulp/2
      {0x7F000000u, 0x65800000u},  // 1 - 2^-26: 1
      {0x7F000000u, 0x5A800000u},  // exponents 37 apart
      {0x7F000000u, 0x68FFFFFFu},  // 1 - (2^-22 - 2^-46): sticky bits
      {0x7F7FFFFFu, 0x68000000u},  // (2 - ulp) + 2^-23: carry into the exponent
      {0x7F7FFFFFu, 0x7F7FFFFFu},  // equal operands, carry
      {0x7F000001u, 0x7F800000u},  // cancellation to one ulp
      {0x7F400000u, 0x7FC00001u},  // cancellation, negative result
      {0x7F000000u, 0x7E800001u},  // 1 - (0.5 + ulp/2)
      {0x80000000u, 0x7EFFFFFFu},  // 2 - (1 - 2^-24): exponents two apart
      {0xFF7FFFFFu, 0xFF7FFFFFu},  // overflow: saturates
      {0xFFFFFFFFu, 0xFFFFFFFFu},  // negative overflow
      {0xFF7FFFFFu, 0xE7000000u},  // largest + half an ulp: tie rounds up, saturates
      {0xFF7FFFFFu, 0xE6800000u},  // largest - a quarter ulp: stays
      {0x01000001u, 0x01800000u},  // (2^-126 + ulp) - 2^-126: below 2^-126, zero
      {0x02000000u, 0x01C00000u},  // 2^-125 - 1.5 * 2^-126: zero
      {0x02400000u, 0x01800000u},  // 1.5 * 2^-125 - 2^-126: 2^-125
      {0x7F123456u, 0x7F923456u},  // x - x: zero
      {0x8A400000u, 0x89C00000u},  // exact
  };
  for (const auto &c : cases) {
    s.Add("addfp", c[0], c[1]);
    s.Add("addfp", c[1], c[0]);
  }
  // Random operands: exponents up to 27 apart, either sign.
  for (int i = 0; i < 30; ++i) {
    const uint32_t a = s.RandomReal(30, 225);
    const int d = int(s.Below(55)) - 27;
    s.Add("addfp", a, s.RandomReal(ExponentOf(a) + d, ExponentOf(a) + d));
  }
  // Near cancellation: the same exponent and mantissas a few ulps apart.
  for (int i = 0; i < 12; ++i) {
    const uint32_t a = s.RandomReal(40, 200);
    s.Add("addfp", a, (a ^ 0x800000u) + (s.Below(9)) - 4);
  }
  for (uint32_t a : kEdgeReals)
    for (uint32_t b : {0x00000000u, 0x7F000000u, 0xFF7FFFFFu}) s.Add("subfp", a, b);
  for (const auto &c : cases) s.Add("subfp", c[0], c[1] ^ 0x800000u);
  for (int i = 0; i < 12; ++i) {
    const uint32_t a = s.RandomReal(20, 235);
    const int d = int(s.Below(7)) - 3;
    s.Add("subfp", a, s.RandomReal(ExponentOf(a) + d, ExponentOf(a) + d));
  }
}

void Multiply(TVectorSet &s) {
  const uint32_t partners[] = {0x00000000u, 0x00800000u, 0x7F000000u, 0x7F800000u, 0x80000000u,
                               0x7E7FFFFFu, 0xFF7FFFFFu, 0x01000000u};
  for (uint32_t a : kEdgeReals)
    for (uint32_t b : partners) s.Add("mulfp", a, b);
  const uint32_t cases[][2] = {
      {0x7F7FFFFFu, 0x7F7FFFFFu},  // (2 - ulp)^2
      {0x7F000001u, 0x7F7FFFFFu},  // product of two odd mantissas
      {0x7F400000u, 0x7F400000u},  // 1.5 * 1.5 = 2.25, exact
      {0xBF000000u, 0xC0000000u},  // 2^64 * 2^65 = 2^129: saturates
      {0xBF000000u, 0xBF7FFFFFu},  // 2^64 * (2^65 - ulp): exponent 255
      {0x40000000u, 0x40000000u},  // 2^-63 * 2^-63 = 2^-126
      {0x40000000u, 0x3F000000u},  // 2^-63 * 2^-64 = 2^-127: zero
      {0x3F7FFFFFu, 0x40000001u},  // just above 2^-126: rounds to it
      {0x3F7FFFFFu, 0x40000000u},  // (2 - ulp) 2^-64 * 2^-63: below 2^-126, zero
      {0x7F2AAAABu, 0x80400000u},  // (4/3) * 3
      {0x96000001u, 0x96000001u},  // (2^23 + 1)^2: sticky bits only
  };
  for (const auto &c : cases) {
    s.Add("mulfp", c[0], c[1]);
    s.Add("mulfp", c[1] ^ 0x800000u, c[0]);
  }
  for (int i = 0; i < 56; ++i) s.Add("mulfp", s.RandomReal(64, 190), s.RandomReal(64, 190));
  // Results around the bottom and the top of the exponent range.
  for (int i = 0; i < 40; ++i) {
    const uint32_t a = s.RandomReal(1, 254);
    const int sum = (i % 2 ? 382 : 127) + int(s.Below(5)) - 2;  // eA + eB
    const int eb = std::clamp(sum - ExponentOf(a), 1, 255);
    s.Add("mulfp", a, s.RandomReal(eb, eb));
  }
}

void Divide(TVectorSet &s) {
  const uint32_t partners[] = {0x00000000u, 0x00800000u, 0x7F000000u, 0x7F800000u,
                               0x80400000u, 0x7E7FFFFFu, 0xFF7FFFFFu, 0x01000000u};
  for (uint32_t a : kEdgeReals)
    for (uint32_t b : partners) s.Add("divfp", a, b);
  const uint32_t cases[][2] = {
      {0x7F000000u, 0x80400000u},  // 1/3
      {0x80000000u, 0x80400000u},  // 2/3
      {0x7F7FFFFFu, 0x7F000001u},  // mantissas one ulp apart
      {0x7F000001u, 0x7F7FFFFFu},  // first mantissa below the second
      {0x7F123456u, 0x7F123456u},  // x/x = 1
      {0xFF7FFFFFu, 0x7E000000u},  // largest / 0.5: saturates
      {0x01000000u, 0x80000000u},  // 2^-126 / 2: zero
      {0x01400000u, 0x7F400000u},  // 1.5 * 2^-126 / 1.5 = 2^-126
      {0x017FFFFFu, 0x7F7FFFFFu},  // just below 2 * 2^-126 / just below 2
      {0xFE000000u, 0x01000000u},  // 2^127 / 2^-126: saturates
      {0x01000000u, 0xFE000000u},  // 2^-126 / 2^127: zero
      {0x97000000u, 0x7F7FFFFFu},  // 2^24 / (2 - ulp)
  };
  for (const auto &c : cases) {
    s.Add("divfp", c[0], c[1]);
    s.Add("divfp", c[0] ^ 0x800000u, c[1]);
  }
  for (int i = 0; i < 66; ++i) s.Add("divfp", s.RandomReal(64, 190), s.RandomReal(64, 190));
  for (int i = 0; i < 30; ++i) {
    const uint32_t a = s.RandomReal(1, 255);
    const int diff = (i % 2 ? 128 : -126) + int(s.Below(5)) - 2;  // eA - eB
    const int eb = std::clamp(ExponentOf(a) - diff, 1, 255);
    s.Add("divfp", a, s.RandomReal(eb, eb));
  }
}

void CompareAndEquals(TVectorSet &s) {
  const uint32_t ordered[] = {0xFFFFFFFFu, 0x80C00000u, 0x7F800001u, 0x7F800000u, 0x01800000u,
                              0x00800000u, 0x00000000u, 0x00123456u, 0x01000000u, 0x7E7FFFFFu,
                              0x7F000000u, 0x7F000001u, 0x80400000u, 0xFF7FFFFFu};
  for (uint32_t a : ordered)
    for (uint32_t b : ordered) s.Add("comparefp", a, b);
  for (int i = 0; i < 12; ++i) {
    const uint32_t a = s.RandomReal(1, 255);
    s.Add("comparefp", a, i % 3 ? s.RandomReal(ExponentOf(a), ExponentOf(a)) : a ^ (1u << s.Below(24)));
  }
  const uint32_t pairs[][2] = {
      {0x00000000u, 0x00000000u}, {0x00000000u, 0x00800000u}, {0x00123456u, 0x00000000u},
      {0x00800000u, 0x00FFFFFFu}, {0x7F000000u, 0x7F000000u}, {0x7F000000u, 0x7F800000u},
      {0x7F000000u, 0x7F000001u}, {0x7F000000u, 0x7F000100u}, {0x7F000000u, 0x7F010000u},
      {0x7F000000u, 0x80000000u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {0x01000000u, 0x00000000u},
  };
  for (const auto &p : pairs) {
    s.Add("equalsfp", p[0], p[1]);
    s.Add("equalsfp", p[1], p[0]);
  }
  for (int i = 0; i < 12; ++i) {
    const uint32_t a = s.RandomReal(1, 255);
    s.Add("equalsfp", a, i % 2 ? a : a ^ (1u << s.Below(32)));
  }
}

void ToReal(TVectorSet &s) {
  for (uint32_t v : {0u, 1u, 2u, 3u, 127u, 128u, 200u, 255u}) s.Add("byte2fp", v);
  for (uint32_t v : {0u, 1u, 255u, 256u, 4097u, 32767u, 32768u, 65535u}) s.Add("word2fp", v);
  for (uint32_t v : {0u, 1u, 0xFFFFu, 0x8000u, 0x8001u, 0x7FFFu, 0xFF00u, 0x0100u}) s.Add("int2fp", v);
  for (uint32_t v : {0u, 1u, 0xFFFFFFu, 0x1000000u, 0x1000001u, 0x1000003u, 0x2000002u, 0x2000006u, 0x7FFFFFFFu,
                     0x80000000u, 0x80000080u, 0x80000081u, 0xFFFFFF7Fu, 0xFFFFFF80u, 0xFFFFFFFFu})
    s.Add("dword2fp", v);
  for (uint32_t v : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0xFEFFFFFFu, 0xFF000001u, 0xFEFFFFFDu,
                     0x00FFFFFFu, 0x01000001u, 0x80000001u})
    s.Add("longint2fp", v);
  // Random values of every length; the bytes beyond the operand are noise.
  for (const char *key : {"byte2fp", "word2fp", "int2fp", "dword2fp", "longint2fp"})
    for (int i = 0; i < 24; ++i) s.Add(key, s.Bits() >> s.Below(32));
}

void FromReal(TVectorSet &s) {
  const uint32_t common[] = {
      0x00000000u, 0x00800000u, 0x00123456u, 0x7E000000u /* 0.5 */, 0x7E7FFFFFu, 0x7F000000u,
      0x7F400000u /* 1.5 */, 0x7FC00000u /* -1.5 */, 0x7E800000u /* -0.5 */, 0x867F8000u /* 255.5 */,
      0x87000000u /* 256 */, 0x87800000u /* -256 */, 0x8D7FFF00u /* 32767.5 */, 0x8E000000u /* 32768 */, 0x8E7FFF00u /* 65535 */,
      0x8E800000u /* -32768 */, 0x8E800080u /* -32768.5 */, 0x8E800100u /* -32769 */,
      0x8E7FFFFFu /* 65535.99 */, 0x8F000000u /* 65536 */, 0x9D7FFFFFu /* 2^31 - 128 */,
      0x9E000000u /* 2^31 */, 0x9E800000u /* -2^31 */, 0x9E800001u, 0x9E7FFFFFu /* 2^32 - 256 */,
      0x9F000000u /* 2^32 */, 0xFF7FFFFFu, 0xFFFFFFFFu, 0x96000001u, 0x967FFFFFu, 0x01000000u,
  };
  for (const char *key : {"fp2byte", "fp2word", "fp2dword", "fp2short", "fp2int", "fp2longint"}) {
    for (uint32_t v : common) s.Add(key, v);
    // Random magnitudes from 2^-2 up to beyond the type's range.
    const int bits = Routine(key).ResultBytes * 8;
    for (int i = 0; i < 16; ++i) s.Add(key, s.RandomReal(125, 128 + bits));
  }
  // The whole part: every count of fraction bits (exponents 127 .. 150),
  // and reals already whole or below 1.
  for (uint32_t v : common) s.Add("fpwhole", v);
  for (uint32_t v : {0x86490000u /* 201.0 */, 0x86C90000u /* -201.0 */, 0x7FFFFFFFu, 0x957FFFFFu /* 2^23 - 0.5 */,
                     0x9600000Fu, 0x9E46AEA1u /* 3333333248 */})
    s.Add("fpwhole", v);
  for (int e = 127; e <= 150; ++e) s.Add("fpwhole", s.RandomReal(e, e));
  for (int i = 0; i < 8; ++i) s.Add("fpwhole", s.RandomReal(100, 180));
}

// ---------------------------------------------------------------------------
// Test programs.

struct TGroup {
  const char *Name;
  void (*Make)(TVectorSet &);
};
constexpr TGroup kGroups[] = {
    {"AddSub", AddAndSubtract}, {"Mul", Multiply},         {"Div", Divide},
    {"Compare", CompareAndEquals}, {"ToReal", ToReal},      {"FromReal", FromReal},
};

std::vector<TVector> GroupVectors(const TGroup &g) {
  TVectorSet s(20240611u);
  g.Make(s);
  return s.Take();
}

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", unsigned(v));
  return buf;
}

// Emits the moves of constant bytes into cells, reusing W where it holds the
// byte already.
class TAsmText {
 public:
  void Line(const std::string &s) { FText += "    " + s + "\n"; }
  void Store(const std::string &cell, uint8_t v) {
    if (v == 0) {
      Line("CLRF " + cell);
      return;
    }
    if (FW != v) Line("MOVLW " + std::to_string(v));
    FW = v;
    Line("MOVWF " + cell);
  }
  void Forget() { FW = -1; }
  const std::string &Text() const { return FText; }

 private:
  std::string FText;
  int FW = -1;
};

// The checker: compares STACK_0..3 with ex0..ex3, counts the vectors in
// idx, the mismatches in fails, and keeps the first one in fidx, f0..f3.
// Clears the watchdog on every vector.
const char *const kChecker = R"(procedure Check;
begin
  asm
    CLRWDT
    INCF _idx, 1
    MOVF _ex0, 0
    XORWF STACK_0, 0
    BTFSS STATUS, Z
    GOTO Check_Bad
    MOVF _ex1, 0
    XORWF STACK_1, 0
    BTFSS STATUS, Z
    GOTO Check_Bad
    MOVF _ex2, 0
    XORWF STACK_2, 0
    BTFSS STATUS, Z
    GOTO Check_Bad
    MOVF _ex3, 0
    XORWF STACK_3, 0
    BTFSS STATUS, Z
    GOTO Check_Bad
    RETURN
  Check_Bad:
    INCF _fails, 1
    DECF _fails, 0
    BTFSS STATUS, Z
    RETURN
    MOVF _idx, 0
    MOVWF _fidx
    MOVF STACK_0, 0
    MOVWF _f0
    MOVF STACK_1, 0
    MOVWF _f1
    MOVF STACK_2, 0
    MOVWF _f2
    MOVF STACK_3, 0
    MOVWF _f3
  end;
end;

)";

// One vector: operands (noise in the bytes a narrow operand leaves), the
// call, the result reduced to the bytes the contract defines, the check.
void EmitVector(TAsmText &a, const TVector &v, bool pic18) {
  const TRoutineRow &r = Routine(v.Key);
  for (int k = 0; k < 4; ++k)
    a.Store("STACK_" + std::to_string(k), uint8_t(k < r.OperandBytes ? v.A >> (8 * k) : 0xA5 + 0x11 * k));
  if (r.Binary)
    for (int k = 0; k < 4; ++k) a.Store("STACK_" + std::to_string(4 + k), uint8_t(v.B >> (8 * k)));
  a.Line("CALL " + std::string(RuntimeRoutineName(r.Key, pic18)));
  a.Forget();
  if (r.Result == TResult::Carry || r.Result == TResult::Zero) {
    a.Line("MOVF STATUS, 0");
    a.Line(r.Result == TResult::Carry ? "ANDLW 1" : "ANDLW 4");
    a.Line("MOVWF STACK_0");
  }
  for (int k = r.ResultBytes; k < 4; ++k) a.Line("CLRF STACK_" + std::to_string(k));
  for (int k = 0; k < 4; ++k) a.Store("_ex" + std::to_string(k), uint8_t(v.Want >> (8 * k)));
  a.Line("CALL _check");
  a.Forget();
}

// Vectors per procedure: a PIC16 routine must fit one 2K-word code page.
constexpr size_t kVectorsPerPart = 20;

std::string ProgramSource(const std::vector<TVector> &vectors, bool pic18) {
  std::string src =
      "program main;\n"
      "var\n"
      "  ex0, ex1, ex2, ex3, idx, fails, fidx, f0, f1, f2, f3, s14, s15, finished: byte;\n\n";
  src += kChecker;
  size_t parts = 0;
  for (size_t first = 0; first < vectors.size(); first += kVectorsPerPart, ++parts) {
    TAsmText a;
    for (size_t i = first; i < std::min(vectors.size(), first + kVectorsPerPart); ++i) EmitVector(a, vectors[i], pic18);
    src += "procedure Part" + std::to_string(parts) + ";\nbegin\n  asm\n" + a.Text() + "  end;\nend;\n\n";
  }
  // STACK_14 and STACK_15 belong to the interrupt entry: the library must
  // leave them alone. Scratch cells start out as noise.
  src += "begin\n  asm\n    CLRF _idx\n    CLRF _fails\n    CLRF _fidx\n    CLRF _finished\n"
         "    MOVLW 90\n    MOVWF STACK_14\n    MOVLW 195\n    MOVWF STACK_15\n";
  for (int k = 8; k <= 13; ++k) src += "    MOVLW " + std::to_string(17 * k) + "\n    MOVWF STACK_" + std::to_string(k) + "\n";
  src += "  end;\n";
  for (size_t p = 0; p < parts; ++p) src += "  Part" + std::to_string(p) + ";\n";
  src += "  asm\n    MOVF STACK_14, 0\n    MOVWF _s14\n    MOVF STACK_15, 0\n    MOVWF _s15\n"
         "    MOVLW 165\n    MOVWF _finished\n  Main_Idle:\n    CLRWDT\n    GOTO Main_Idle\n  end;\nend.\n";
  return src;
}

std::string Describe(const TVector &v) {
  const TRoutineRow &r = Routine(v.Key);
  std::ostringstream s;
  s << v.Key << "(" << Hex8(v.A);
  if (r.Binary) s << ", " << Hex8(v.B);
  s << ") want " << Hex8(v.Want);
  s.precision(9);
  if (r.OperandBytes == 4 && r.Result != TResult::Real) s << "  [" << RealValue(v.A) << "]";
  if (r.Binary) s << "  [" << RealValue(v.A) << ", " << RealValue(v.B) << "]";
  return s.str();
}

struct TRunCase {
  const char *Device;
  const char *Group;
  size_t Limit;  // at most this many vectors (spread over the group), 0 all
};

std::vector<TVector> Sample(std::vector<TVector> all, size_t limit) {
  if (limit == 0 || all.size() <= limit) return all;
  std::vector<TVector> picked;
  for (size_t i = 0; i < limit; ++i) picked.push_back(all[i * all.size() / limit]);
  return picked;
}

class GpsimRealRun : public ::testing::TestWithParam<TRunCase> {};

// Addresses of the program's globals, read once from its ".dbg".
std::map<std::string, int> GlobalAddresses(const std::string &dbgFile) {
  std::map<std::string, int> out;
  TQOBFile f;
  if (f.LoadFromFile(dbgFile) != 0) return out;
  for (int i = 0; i < f.Count(); ++i)
    if (f[i]->Ints[0] == 10000) out.emplace(LowerCase(f[i]->Strs[0]), f[i]->Ints[6]);
  return out;
}

// Builds one program over the vectors in `root` (a data root shared by the
// programs of a test, so the library units compile once), runs it and
// reports the first mismatch.
void RunVectors(const std::string &root, const std::string &folder, const std::string &device,
                const std::vector<TVector> &vectors) {
  const bool pic18 = device.rfind("P18", 0) == 0;
  ASSERT_LE(vectors.size(), 255u) << "the checker counts vectors in one byte";
  std::filesystem::create_directories(folder);
  const std::string main = folder + "/main.zeul";
  std::ofstream(main, std::ios::binary) << ProgramSource(vectors, pic18);
  std::string output;
  const int status = RunProgram({KOLVA_BUILD_TOOL, "--data", root, "--device", device, "--clock", "8", main}, &output);
  ASSERT_EQ(status, 0) << output;
  TE2eRun run = RunHex(device, folder + "/main.hex", long(vectors.size()) * 3000 + 20000);
  ASSERT_TRUE(run.Ok) << run.Log;
  const std::map<std::string, int> globals = GlobalAddresses(folder + "/main.dbg");
  auto var = [&](const char *name) -> long {
    auto g = globals.find(name);
    if (g == globals.end()) return -1;
    auto cell = run.Ram.find(g->second);
    return cell == run.Ram.end() ? -1 : cell->second;
  };
  ASSERT_EQ(var("finished"), 165) << "the program did not finish";
  EXPECT_EQ(var("idx"), long(vectors.size()));
  EXPECT_EQ(var("s14"), 90) << "STACK_14 changed";
  EXPECT_EQ(var("s15"), 195) << "STACK_15 changed";
  const long fails = var("fails");
  EXPECT_EQ(fails, 0);
  if (fails > 0) {
    const long first = var("fidx");
    ASSERT_GE(first, 1);
    ASSERT_LE(size_t(first), vectors.size());
    const uint32_t got = uint32_t(var("f0") | var("f1") << 8 | var("f2") << 16 | var("f3") << 24);
    ADD_FAILURE() << "first mismatch, vector " << first << ": " << Describe(vectors[size_t(first - 1)]) << ", got "
                  << Hex8(got);
  }
}

TEST_P(GpsimRealRun, EveryVectorMatchesTheModel) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const TRunCase &c = GetParam();
  const TGroup *group = nullptr;
  for (const TGroup &g : kGroups)
    if (std::string(g.Name) == c.Group) group = &g;
  ASSERT_NE(group, nullptr);
  const std::vector<TVector> vectors = Sample(GroupVectors(*group), c.Limit);
  // Vectors per program: what the code memory holds, and at most 255.
  const size_t perProgram = std::string(c.Device).rfind("P18", 0) == 0 ? 250 : 140;
  TTempDir dir;
  const std::string root = MakeDataRoot(dir, c.Device);
  for (size_t first = 0; first < vectors.size(); first += perProgram) {
    SCOPED_TRACE("vectors from " + std::to_string(first));
    const size_t last = std::min(vectors.size(), first + perProgram);
    RunVectors(root, dir.File("p" + std::to_string(first)), c.Device,
               std::vector<TVector>(vectors.begin() + long(first), vectors.begin() + long(last)));
  }
}

constexpr TRunCase kRunCases[] = {
    {"P16F877A", "AddSub", 0}, {"P16F877A", "Mul", 0},    {"P16F877A", "Div", 0},
    {"P16F877A", "Compare", 0}, {"P16F877A", "ToReal", 0}, {"P16F877A", "FromReal", 0},
    {"P18F452", "AddSub", 0},  {"P18F452", "Mul", 0},     {"P18F452", "Div", 0},
    {"P18F452", "Compare", 0}, {"P18F452", "ToReal", 0},  {"P18F452", "FromReal", 0},
    // A part without common RAM (STACK cells in bank 0) and 1K words of code.
    {"P16F84A", "AddSub", 14}, {"P16F84A", "Mul", 14},    {"P16F84A", "Div", 14},
    {"P16F84A", "Compare", 14}, {"P16F84A", "ToReal", 14}, {"P16F84A", "FromReal", 14},
};

std::string RunCaseName(const ::testing::TestParamInfo<TRunCase> &info) {
  return std::string(info.param.Device) + "_" + info.param.Group;
}

INSTANTIATE_TEST_SUITE_P(GpsimRealLibrary, GpsimRealRun, ::testing::ValuesIn(kRunCases), RunCaseName);

// ---------------------------------------------------------------------------
// The model itself, on images worked out by hand.

TEST(RealLibraryModel, RoundsFlushesAndSaturatesAsDocumented) {
  struct TCase {
    const char *What;
    double Value;
    uint32_t Want;
  };
  const TCase cases[] = {
      {"1", 1.0, 0x7F000000u},
      {"-3.25", -3.25, 0x80D00000u},
      {"1 + 2^-24, a tie: even", 1.0 + std::ldexp(1.0, -24), 0x7F000000u},
      {"1 + 3 * 2^-24, a tie: even", 1.0 + 3 * std::ldexp(1.0, -24), 0x7F000002u},
      {"1 + 2^-24 + 2^-40: up", 1.0 + std::ldexp(1.0, -24) + std::ldexp(1.0, -40), 0x7F000001u},
      {"1.5 * 2^128, beyond a single", 1.5 * std::ldexp(1.0, 128), 0xFF400000u},
      {"2^129: saturates", std::ldexp(1.0, 129), 0xFF7FFFFFu},
      {"-2^130: saturates", -std::ldexp(1.0, 130), 0xFFFFFFFFu},
      {"2^-126", std::ldexp(1.0, -126), 0x01000000u},
      {"2^-126 (1 - 2^-25): rounds up to 2^-126", std::ldexp(1.0 - std::ldexp(1.0, -25), -126), 0x01000000u},
      {"2^-126 (1 - 2^-24): flushed", std::ldexp(1.0 - std::ldexp(1.0, -24), -126), 0u},
      {"-2^-127: flushed to plain zero", -std::ldexp(1.0, -127), 0u},
  };
  for (const TCase &c : cases) EXPECT_EQ(Hex8(RealImage(c.Value)), Hex8(c.Want)) << c.What;
  EXPECT_EQ(RealValue(0x00123456u), 0.0) << "exponent 0 is zero";
  EXPECT_EQ(RealValue(0xFF7FFFFFu), std::ldexp(double(0xFFFFFF), 128 - 23));
  // Documented choices of the library.
  EXPECT_EQ(Hex8(Expected("divfp", 0x7F800000u, 0u)), "FFFFFFFF") << "-1 / 0";
  EXPECT_EQ(Hex8(Expected("divfp", 0u, 0u)), "00000000") << "0 / 0";
  EXPECT_EQ(Expected("fp2byte", 0x7FC00000u, 0), 0u) << "-1.5 to byte";
  EXPECT_EQ(Expected("fp2int", 0x8F800000u, 0), 0x8000u) << "-65536 to integer";
  EXPECT_EQ(Expected("fp2short", 0x86490000u, 0), 0x7Fu) << "201 to short";
  EXPECT_EQ(Expected("fp2short", 0x86C90000u, 0), 0x80u) << "-201 to short";
  EXPECT_EQ(Hex8(Expected("fpwhole", 0x80700000u, 0)), "80400000") << "whole part of 3.75";
  EXPECT_EQ(Hex8(Expected("fpwhole", 0x7EC00000u, 0)), "00000000") << "whole part of -0.75";
  EXPECT_EQ(Expected("fp2longint", 0x8E800100u, 0), 0xFFFF7FFFu) << "-32769 to longint";
  EXPECT_EQ(Expected("comparefp", 0x00800000u, 0u), 1u) << "-0 >= 0";
  EXPECT_EQ(Expected("equalsfp", 0x00800000u, 0x00123456u), 4u) << "zeros are equal";
}

// ---------------------------------------------------------------------------
// The library sources: every routine of the table, scratch cells within
// STACK_0..STACK_13 each named as a first operand (so the interrupt context
// saving sees it), and no RAM besides them, STATUS and PRODH:PRODL.

struct TAsmInstruction {
  std::string Mnemonic;
  std::vector<std::string> Operands;
};

struct TLibrarySource {
  std::set<std::string> Procedures;  // lower case
  std::set<std::string> Labels;      // lower case
  std::vector<TAsmInstruction> Instructions;
  bool CrLf = true;
};

TLibrarySource ReadLibrarySource(const std::string &path) {
  TLibrarySource src;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool inAsm = false;
  const std::regex procedure(R"(^\s*procedure\s+(\w+)\s*;)", std::regex::icase);
  while (std::getline(in, line)) {
    if (line.empty() || line.back() != '\r') src.CrLf = false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string text = Trim(line.substr(0, line.find(';') == std::string::npos ? line.size() : line.find(';')));
    std::smatch m;
    if (std::regex_search(line, m, procedure)) src.Procedures.insert(LowerCase(m[1].str()));
    if (SameText(Trim(line), "asm")) {
      inAsm = true;
      continue;
    }
    if (inAsm && StartsText("end", Trim(line))) {
      inAsm = false;
      continue;
    }
    if (!inAsm || text.empty()) continue;
    if (text.back() == ':') {
      src.Labels.insert(LowerCase(text.substr(0, text.size() - 1)));
      continue;
    }
    TAsmInstruction ins;
    std::istringstream words(text);
    words >> ins.Mnemonic;
    std::string rest;
    std::getline(words, rest);
    std::istringstream operands(rest);
    std::string op;
    while (std::getline(operands, op, ',')) ins.Operands.push_back(Trim(op));
    src.Instructions.push_back(ins);
  }
  return src;
}

TEST(RealLibrarySource, DeclaresEveryRoutineAndTouchesOnlyItsScratchCells) {
  for (const char *family : {"p16", "p18"}) {
    SCOPED_TRACE(family);
    const TLibrarySource src = ReadLibrarySource(std::string(KOLVA_DATA_DIR) + "/Uses/" + family + "/math_double.zeul");
    EXPECT_TRUE(src.CrLf) << "data files end their lines with CR LF";
    ASSERT_FALSE(src.Instructions.empty());
    for (const TRoutineRow &row : kRoutines) {
      const std::string name(RuntimeRoutineName(row.Key, std::string(family) == "p18"));
      EXPECT_TRUE(src.Procedures.count(LowerCase(name.substr(1)))) << name;
    }
    const std::regex stackCell(R"(^STACK_(\d+)$)", std::regex::icase);
    const std::regex number(R"(^\d+$)");
    std::set<int> named, first;
    for (const TAsmInstruction &ins : src.Instructions) {
      for (size_t k = 0; k < ins.Operands.size(); ++k) {
        const std::string &op = ins.Operands[k];
        std::smatch m;
        if (std::regex_match(op, m, stackCell)) {
          const int n = std::stoi(m[1].str());
          named.insert(n);
          if (k == 0) first.insert(n);
          continue;
        }
        const bool known = std::regex_match(op, number) || SameText(op, "STATUS") || SameText(op, "PRODL") ||
                           SameText(op, "PRODH") || SameText(op, "C") || SameText(op, "Z") ||
                           src.Labels.count(LowerCase(op)) ||
                           (op.size() > 1 && op[0] == '_' && src.Procedures.count(LowerCase(op.substr(1))));
        EXPECT_TRUE(known) << ins.Mnemonic << " " << op;
      }
    }
    for (int n : named) {
      EXPECT_LE(n, 13) << "STACK_" << n << " is reserved";
      EXPECT_TRUE(first.count(n)) << "STACK_" << n << " is never a first operand";
    }
  }
}

}  // namespace
