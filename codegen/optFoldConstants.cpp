// FoldConstants: an operation or conditional jump whose sources are
// constants becomes an assignment of the result (a shared literal).
//
// Integer operations are computed as the generated code computes them: the
// operands and the result are taken in the operation's width and
// signedness (OperationType 0 byte, 1 word, 2 dword, 3 short, 4 integer,
// 5 longint), and a shift right of a signed type is arithmetic. Wider or
// untyped operations use 64-bit two's complement. A shift takes the low
// byte of its count, as the generated shift loop does (256 shifts by 0, -1
// by 255). Real operations (Source1 of data type 7) fold +, -, *, /, the
// comparisons and logical not. A comparison or logical not gives 255 for
// true and 0 for false, the bytes the generated code stores.
// A division or modulo by a constant zero is reported as error 41 at the
// instruction's position, whatever the dividend, and left unfolded.
#include <cmath>

#include "unOptimizerPasses.h"

namespace {

// The byte the generated comparisons and logical not store for true.
constexpr int64_t TrueValue = 255;

struct TWidth {
  int Bits;  // 0: 64-bit, no narrowing
  bool Signed;
};

TWidth WidthOf(int32_t operationType) {
  switch (operationType) {
    case idtByte: return {8, false};
    case idtWord: return {16, false};
    case idtDword: return {32, false};
    case idtShort: return {8, true};
    case idtInteger: return {16, true};
    case idtLongint: return {32, true};
    default: return {0, true};
  }
}

int64_t Narrow(int64_t v, TWidth w) {
  if (w.Bits == 0) return v;
  uint64_t mask = (uint64_t(1) << w.Bits) - 1;
  uint64_t u = uint64_t(v) & mask;
  if (w.Signed && (u >> (w.Bits - 1)) != 0) u |= ~mask;
  return int64_t(u);
}

// Complement kept to the source's width when the operation has none.
int64_t ComplementBySourceType(int64_t a, int32_t dataType) {
  uint64_t r = ~uint64_t(a);
  if (dataType == idtByte) return int64_t(r & 0xFF);
  if (dataType == idtWord) return int64_t(r & 0xFFFF);
  if (dataType == idtDword) return int64_t(r & 0xFFFFFFFF);
  return int64_t(r);
}

// The operators FoldIntegerOperation computes.
bool IsArithmeticOperator(int op) { return (op >= opAdd && op <= opMod) || (op >= opShr && op <= opXor); }

const char *DivisionText(uint8_t op, bool real) {
  if (op == opMod) return "mod";
  return real ? "/" : "div";
}

bool FoldReal(Toptimizer &opt, TinstMIR &i, bool binary) {
  uint8_t op = i.Operator;
  bool foldable = op <= opDiv || IsComparisonOperator(op) || op == opNot;
  if (!foldable) return false;
  long double a = ConstantRealValue(i.Source1), b = binary ? ConstantRealValue(i.Source2) : 0;
  long double r = 0;
  bool real = true;
  switch (op) {
    case opAdd: r = a + b; break;
    case opSub: r = a - b; break;
    case opMul: r = a * b; break;
    case opDiv:
      if (b == 0) {
        opt.ReportError(i, 62, {DivisionText(op, true), ""});
        return false;
      }
      r = a / b;
      break;
    default: {
      real = false;
      bool c = op == opEqual ? a == b : op == opNotEqual ? a != b : op == opGreater ? a > b
             : op == opLess ? a < b : op == opGreaterEqual ? a >= b : op == opLessEqual ? a <= b : a == 0;
      i.Source1 = opt.ConstantObject(c ? TrueValue : 0);
    }
  }
  if (real) i.Source1 = opt.OwnObject(NewRealConstant(r));
  return true;
}

bool FoldInteger(Toptimizer &opt, TinstMIR &i, bool binary) {
  uint8_t op = i.Operator;
  if (IsArithmeticOperator(op)) {
    std::optional<int64_t> value = FoldIntegerOperation(op, i.Source1->Value, i.Source2->Value, i.OperationType);
    if (!value) {
      if (op == opDiv || op == opMod) opt.ReportError(i, 62, {DivisionText(op, false), ""});
      return false;
    }
    i.Source1 = opt.ConstantObject(*value);
    return true;
  }
  TWidth w = WidthOf(i.OperationType);
  int64_t a = Narrow(i.Source1->Value, w);
  int64_t b = binary ? Narrow(i.Source2->Value, w) : 0;
  int64_t r = 0;
  bool narrowResult = true;
  switch (op) {
    case opNot: r = a == 0 ? TrueValue : 0, narrowResult = false; break;
    case opComplement:
      r = w.Bits != 0 ? int64_t(~uint64_t(a)) : ComplementBySourceType(a, i.Source1->DataType);
      break;
    default: {
      narrowResult = false;
      switch (op) {
        case opEqual: r = a == b; break;
        case opNotEqual: r = a != b; break;
        case opGreater: r = a > b; break;
        case opLess: r = a < b; break;
        case opGreaterEqual: r = a >= b; break;
        case opLessEqual: r = a <= b; break;
        default: return false;
      }
      r = r != 0 ? TrueValue : 0;
    }
  }
  i.Source1 = opt.ConstantObject(narrowResult ? Narrow(r, w) : r);
  return true;
}

// A division or modulo whose divisor is a constant zero, whatever the
// dividend: reported as a division by zero (once per line) and never
// folded.
bool DividesByConstantZero(Toptimizer &opt, const TinstMIR &i) {
  if (i.Operator != opDiv && i.Operator != opMod) return false;
  const TIntermObj *d = i.Source2;
  if (!IsConstantOperand(d) || d->DataType == idtPointer || IsAddressLiteral(d)) return false;
  const bool real = d->DataType == idtReal;
  if (real ? ConstantRealValue(d) != 0 : d->Value != 0) return false;
  const bool realOperation = real || i.OperationType == idtReal || (i.Source1 && i.Source1->DataType == idtReal);
  opt.ReportError(i, 62, {DivisionText(i.Operator, realOperation), ""});
  return true;
}

}  // namespace

void FoldConstants(Toptimizer &opt, TinstMIR &i) {
  if (i.Kind != mirOperation && i.Kind != mirCondJump) return;
  if (i.Operator > opComplement) return;
  if (DividesByConstantZero(opt, i)) return;
  if (!IsConstantOperand(i.Source1) || i.Source1->DataType == idtPointer || IsAddressLiteral(i.Source1)) return;
  bool binary = IsBinaryOperator(i.Operator);
  if (binary && (!IsConstantOperand(i.Source2) || i.Source2->DataType == idtPointer || IsAddressLiteral(i.Source2)))
    return;
  bool folded = i.Source1->DataType == idtReal ? FoldReal(opt, i, binary) : FoldInteger(opt, i, binary);
  if (!folded) return;
  i.Operator = opAssign;
  i.Source2 = nullptr;
  i.TypeOverride1 = i.TypeOverride2 = nullptr;
}

int64_t NarrowToDataType(int64_t v, int32_t dataType) { return Narrow(v, WidthOf(dataType)); }

std::optional<int64_t> FoldIntegerOperation(int Op, int64_t A, int64_t B, int32_t OperationType) {
  if (!IsArithmeticOperator(Op)) return std::nullopt;
  const TWidth w = WidthOf(OperationType);
  const int64_t a = Narrow(A, w), b = Narrow(B, w);
  const uint64_t ua = uint64_t(a), ub = uint64_t(b);
  // A shift takes the low byte of its count, whatever the width.
  const uint32_t count = uint8_t(uint64_t(B));
  int64_t r = 0;
  switch (Op) {
    case opAdd: r = int64_t(ua + ub); break;
    case opSub: r = int64_t(ua - ub); break;
    case opMul: r = int64_t(ua * ub); break;
    case opDiv:
    case opMod:
      if (b == 0) return std::nullopt;
      // A longint operation with a dword operand above the longint range
      // (only a dword holds such a value) divides that operand as the
      // unsigned number it is, as the mixed routines of the library do.
      if (w.Bits == 32 && w.Signed && (A > INT32_MAX || B > INT32_MAX) && A >= INT32_MIN && B >= INT32_MIN &&
          A <= int64_t(UINT32_MAX) && B <= int64_t(UINT32_MAX) && B != 0) {
        r = Op == opDiv ? A / B : A % B;
        break;
      }
      if (a == INT64_MIN && b == -1)
        r = Op == opDiv ? INT64_MIN : 0;  // the quotient wraps
      else
        r = Op == opDiv ? a / b : a % b;
      break;
    case opShr:
      if (w.Bits != 0 && w.Signed)
        r = count >= 64 ? (a < 0 ? -1 : 0) : (a >> count);
      else
        r = count >= 64 ? 0 : int64_t(ua >> count);
      break;
    case opShl: r = count >= 64 ? 0 : int64_t(ua << count); break;
    case opAnd: r = int64_t(ua & ub); break;
    case opOr: r = int64_t(ua | ub); break;
    default: r = int64_t(ua ^ ub); break;
  }
  return Narrow(r, w);
}
