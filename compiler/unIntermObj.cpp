#include "unIntermObj.h"

#include <cmath>
#include <cstring>

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

TTypeAttr DataTypeAttrsOf(int32_t dataType) {
  TTypeAttr attr{};
  for (const auto &row : DataTypeAttrs)
    if (row.DataType == dataType) {
      attr[0] = row.TypeClass;
      attr[1] = row.Signedness;
    }
  return attr;
}

void TIntermObj::AssignFrom(const TIntermObj &other) {
  if (&other == this) return;
  OperandClass = other.OperandClass;
  Size = other.Size;
  SetValue(int32_t(uint32_t(uint64_t(other.Value))), int32_t(uint32_t(uint64_t(other.Value) >> 32)));
  Target = other.Target;
  Members = other.Members;
  IsArray = other.IsArray;
  IsRoutine = other.IsRoutine;
  TypeAttr = other.TypeAttr;
  ArrayDims = other.ArrayDims;
  IsPointer = other.IsPointer;
  DataType = other.DataType;
  PassMode = other.PassMode;
}

void TIntermObj::SetValue(int32_t low, int32_t high) {
  Value = int64_t(uint64_t(uint32_t(high)) << 32 | uint32_t(low));
  uint32_t l = uint32_t(low);
  for (int i = 0; i < 4; ++i) Image[size_t(i)] = uint8_t(l >> (8 * i));
}

TIntermObj *TIntermObj::SetIndex(TIntermObj *i) {
  Index = i;
  if (i) StorageClass = scNone;
  return this;
}

bool IsConstantOperand(const TIntermObj *obj) {
  return obj && (obj->OperandClass == ocLiteral || obj->OperandClass == ocCodeConstant);
}

bool UsesLinkName(const TIntermObj *obj) { return obj && obj->TypeAttr[5] == lnQualifiedGlobal; }

bool RefersToRoutine(const TIntermObj *obj) {
  // Iterative form of the recursion on Target; a cyclic Target chain ends
  // after as many steps as could possibly be distinct.
  for (int guard = 0; obj && guard < 1 << 16; ++guard) {
    if (obj->TypeAttr[0] == tcNotRoutine || obj->IsArray) return false;
    if (obj->IsRoutine) return true;
    if (obj->IsPointer == 1) return false;
    obj = obj->Target;
  }
  return false;
}

bool IsRomPointer(const TIntermObj *obj) {
  if (!obj) return false;
  if (obj->DataType >= 0 && obj->DataType != idtPointer) return false;
  const TIntermObj *t = obj->Target;
  if (!t) return true;
  for (int guard = 0; t && guard < 1 << 16; ++guard, t = t->Target) {
    if (t->DataType == idtPointer) return false;
    if (t->TypeAttr[2] == mqConstant) return true;
  }
  return false;
}

int PointerTargetSpace(const TIntermObj *obj) {
  int guard = 0;
  while (obj && obj->IsPointer != 1 && ++guard < 1 << 16) obj = obj->Target;
  if (!obj || obj->IsPointer != 1) return 1;
  const TIntermObj *t = obj->Target;
  if (!t) return 1;
  if (RefersToRoutine(t)) return 0;
  for (guard = 0; t && guard < 1 << 16; ++guard, t = t->Target) {
    if (t->TypeAttr[2] == mqConstant || t->TypeAttr[2] == mqConstantToo) return 3;
    if (t->IsPointer == 1 || t->IsRoutine) break;
  }
  return 1;
}

int PowerOfTwoExponent(int32_t low, int32_t high) {
  uint64_t v = uint64_t(uint32_t(high)) << 32 | uint32_t(low);
  if (v == 0 || (v & (v - 1)) != 0) return -1;
  int n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n <= 31 ? n : -1;
}

namespace {

constexpr long double RangeHigh = 6.80564774407e38L;
constexpr long double RangeLow = 1.17549435082e-38L;
constexpr long double NanTextValue = 6.80564713e38L;

float SingleFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

MicrochipFloat LargestImage(bool negative) {
  return {0xFF, 0xFF, uint8_t(0x7F | (negative ? 0x80 : 0)), 0xFF};
}

// The magnitude |x| (finite, not zero) rounded to 24 significant bits, to
// nearest with ties to even, with an unbounded exponent: Mantissa in
// 2^23 .. 2^24 - 1 and the exponent of its leading bit.
void RoundTo24Bits(long double x, uint32_t &Mantissa, int &Exponent) {
  int e = 0;
  const long double m = std::frexp(std::fabs(x), &e);  // 0.5 <= m < 1
  long double rounded = std::nearbyint(std::ldexp(m, 24));
  if (rounded >= 16777216.0L) {
    rounded = 8388608.0L;
    ++e;
  }
  Mantissa = uint32_t(rounded);
  Exponent = e - 1;
}

// The encoding shared by every producer of a MicrochipFloat, as the
// run-time library's arithmetic rounds a result: to 24 significant bits,
// then below 2^-126 zero (the format has no denormals) and from 2^129 on
// the largest magnitude with the sign; `clamped` is set in that case (and
// for a NaN, which has no image either).
MicrochipFloat EncodeMicrochip(long double x, bool &clamped) {
  clamped = false;
  const bool negative = std::signbit(x);
  if (std::isnan(x) || std::isinf(x)) {
    clamped = true;
    return LargestImage(negative);
  }
  if (x == 0) return {0, 0, 0, 0};
  uint32_t mantissa = 0;
  int exponent = 0;
  RoundTo24Bits(x, mantissa, exponent);
  const int biased = exponent + 127;
  if (biased < 1) return {0, 0, 0, 0};
  if (biased > 255) {
    clamped = true;
    return LargestImage(negative);
  }
  return {uint8_t(mantissa), uint8_t(mantissa >> 8), uint8_t(((mantissa >> 16) & 0x7F) | (negative ? 0x80 : 0)),
          uint8_t(biased)};
}

bool ReportsOutOfRange(long double x) {
  long double a = std::fabs(x);
  return std::isnan(x) || (a != 0 && (a > RangeHigh || a < RangeLow));
}

}  // namespace

std::unique_ptr<TIntermObj> NewRealConstant(long double x) {
  auto obj = std::make_unique<TIntermObj>();
  obj->OperandClass = ocLiteral;
  obj->TypeAttr = DataTypeAttrsOf(idtReal);
  obj->DataType = idtReal;
  obj->Size = 4;
  bool clamped;
  obj->Image = EncodeMicrochip(x, clamped);
  return obj;
}

long double ConstantRealValue(const TIntermObj *obj) {
  if (!obj) return 0;
  uint8_t b0, b1, b2, b3;
  if (obj->DataType == idtReal) {
    b0 = obj->Image[0], b1 = obj->Image[1], b2 = obj->Image[2], b3 = obj->Image[3];
  } else {
    b0 = 0, b1 = obj->Image[0], b2 = obj->Image[1], b3 = obj->Image[2];
  }
  // Exponent 255 has no IEEE counterpart: decode one lower and double.
  // Exponent 1 is an ordinary IEEE exponent and decodes as it stands.
  bool doubling = false;
  if (b3 == 255) {
    b3 = 254;
    doubling = true;
  }
  uint8_t i2 = uint8_t((b2 & 0x7F) | ((b3 & 1) ? 0x80 : 0));
  uint8_t i3 = uint8_t((b2 & 0x80) | (b3 >> 1));
  uint32_t bits = uint32_t(b0) | uint32_t(b1) << 8 | uint32_t(i2) << 16 | uint32_t(i3) << 24;
  long double v = SingleFromBits(bits);
  return doubling ? v * 2 : v;
}

TMicrochipReal RealToMicrochip(long double x) {
  TMicrochipReal r;
  bool clamped;
  r.Bytes = EncodeMicrochip(x, clamped);
  r.OutOfRange = clamped || ReportsOutOfRange(x);
  return r;
}

long double DeviceRealValue(long double x) {
  TIntermObj image;
  image.DataType = idtReal;
  bool clamped;
  image.Image = EncodeMicrochip(x, clamped);
  return ConstantRealValue(&image);
}

TMicrochipReal RealTextToMicrochip(std::string_view valueText) {
  std::string text = Trim(valueText);
  if (text == "NAN" || text == "+NAN") return RealToMicrochip(NanTextValue);
  if (text == "-NAN") return RealToMicrochip(-NanTextValue);
  // The number reader also takes "nan" and "inf" spellings; a constant's
  // text is digits, sign, point and exponent only.
  bool letters = text.find_first_of("iInN") != std::string::npos;
  auto v = letters ? std::nullopt : TryTextToFloat(text);
  if (!v) throw ERealTextError("'" + std::string(valueText) + "' is not a valid floating point value");
  return RealToMicrochip(*v);
}
