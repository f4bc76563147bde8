// SimplifyAlgebra: algebraic identities and strength reduction on one
// operation. x - x and a real x / x become constants; multiplication by
// 256, 65536 or 2^24 becomes a shift left; unsigned division by them a
// shift right and unsigned modulo by a power of two an and; adding, or-ing,
// xor-ing, subtracting 0 and multiplying or dividing by 1 become
// assignments; multiplying by 0 gives 0; a shift left that moves every bit
// out of its destination gives 0. An integer division of 0, or of x by
// itself, stays: a divisor that holds 0 gives a quotient of all ones. A
// read of a volatile object is never dropped by them (nor x - x, x / x of
// one taken as a constant).
//
// Requires: the routine's list (the instruction before I is read).
#include "unOptimizerPasses.h"

namespace {

bool IsUnsignedOperation(int32_t t) { return t == idtByte || t == idtWord || t == idtDword; }

int32_t Low32(const TIntermObj *c) { return int32_t(uint32_t(uint64_t(c->Value))); }
int32_t High32(const TIntermObj *c) { return int32_t(uint32_t(uint64_t(c->Value) >> 32)); }
// The generated shift loop counts down the low byte of its count.
int32_t ShiftCountOf(const TIntermObj *c) { return uint8_t(uint64_t(c->Value)); }

// I becomes "Dest := Source1".
void MakeAssignment(TinstMIR &i) {
  i.Operator = opAssign;
  i.Source2 = nullptr;
  i.TypeOverride2 = nullptr;
}

// I becomes "Dest := other operand", the constant being on `side`.
void AssignOther(TinstMIR &i, int side) {
  if (side == 1) {
    i.Source1 = i.Source2;
    i.TypeOverride1 = i.TypeOverride2;
  }
  MakeAssignment(i);
}

void AssignLiteral(TinstMIR &i, TIntermObj *literal) {
  i.Source1 = literal;
  i.TypeOverride1 = nullptr;
  MakeAssignment(i);
}

TIntermObj *Literal(Toptimizer &opt, int64_t v, bool real) {
  return real ? opt.OwnObject(NewRealConstant(static_cast<long double>(v))) : opt.ConstantObject(v);
}

// A shift left of the destination by count moves every bit out of it.
bool ShiftsEverythingOut(const TinstMIR &i, int32_t count) {
  auto below = [&](int n) { return i.Dest && (i.Dest->Size < n || i.Dest->RoutineId < n); };
  return count >= 32 || (count >= 24 && below(4)) || (count >= 16 && below(3)) || (count >= 8 && below(2));
}

}  // namespace

void SimplifyAlgebra(Toptimizer &opt, TOptimRoutine &r, int index) {
  TinstMIR &i = *(*r.Mir)[index];
  if (i.Kind != mirOperation) return;
  uint8_t op = i.Operator;
  bool real = i.OperationType >= 6;
  // Two reads of a volatile object may see two values: x - x and x / x
  // stand.
  if (IsBinaryOperator(op) && i.Source1 && i.Source1 == i.Source2 && !IsVolatileObj(i.Source1)) {
    if (op == opSub) return AssignLiteral(i, Literal(opt, 0, real));
    // (An integer x / x stays: x may hold 0, whose quotient is all ones.)
    if (op == opDiv && real) return AssignLiteral(i, Literal(opt, 1, real));
  }
  if (i.OperationType == idtReal || !IsBinaryOperator(op)) return;

  int side = 0;
  int32_t v = -1;
  int p = -1;
  TinstMIR *countAssignment = nullptr;
  if (op == opShl) {
    TinstMIR *before = r.Mir->At(index - 1);
    if (before && before->Kind == mirOperation && before->Operator == opAssign && before->Dest == i.Source2 &&
        IsConstantOperand(before->Source1)) {
      side = 2;
      v = ShiftCountOf(before->Source1);
      countAssignment = before;
    }
  } else {
    if (IsConstantOperand(i.Source1))
      side = 1;
    else if (IsConstantOperand(i.Source2))
      side = 2;
    else
      return;
    const TIntermObj *c = side == 1 ? i.Source1 : i.Source2;
    if (c->DataType == idtReal) {
      long double x = ConstantRealValue(c);
      v = x == 1 ? 1 : (x == 0 ? 0 : -1);
    } else {
      v = Low32(c);
      p = PowerOfTwoExponent(Low32(c), High32(c));
    }
  }

  if (p == 8 || p == 16 || p == 24) {
    if (op == opMul) {
      if (side == 1) {
        i.Source1 = i.Source2;
        i.TypeOverride1 = i.TypeOverride2;
      }
      i.Source2 = opt.ConstantObject(p);
      i.TypeOverride2 = nullptr;
      i.Operator = opShl;
    } else if (op == opDiv && side == 2 && IsUnsignedOperation(i.OperationType)) {
      i.Source2 = opt.ConstantObject(p);
      i.TypeOverride2 = nullptr;
      i.Operator = opShr;
    }
    return;
  }
  if (p >= 1 && side == 2 && op == opMod && IsUnsignedOperation(i.OperationType)) {
    i.Source2 = opt.ConstantObject(i.Source2->Value - 1);
    i.TypeOverride2 = nullptr;
    i.Operator = opAnd;
    return;
  }
  // A rule that drops the other operand keeps a read of a volatile one.
  const bool otherRead = IsVolatileMemory(side == 1 ? i.Source2 : i.Source1);
  switch (op) {
    case opAdd:
    case opOr:
    case opXor:
      if (v == 0) AssignOther(i, side);
      break;
    case opSub:
      if (v == 0 && side == 2) MakeAssignment(i);
      break;
    case opMul:
      if (v == 0 && !otherRead) AssignLiteral(i, opt.ConstantObject(0));
      else if (v == 1) AssignOther(i, side);
      break;
    case opDiv:
      // 0 divided by a variable stays a division: by a variable that holds
      // 0 it gives a quotient of all ones.
      if (v == 1 && side == 2) MakeAssignment(i);
      break;
    case opShl:
      // The count's assignment is emptied only when it sets a compiler
      // temporary: a variable keeps the value it was given.
      if (countAssignment && ShiftsEverythingOut(i, v) && !otherRead) {
        if (countAssignment->Dest && countAssignment->Dest->StorageClass == scTemporary)
          countAssignment->Kind = mirNop;
        AssignLiteral(i, opt.ConstantObject(0));
      }
      break;
    default: break;
  }
}
