// Inline built-in functions: inc and dec, the byte selectors lo, hi, higher
// and highest, the bit operations setbit, clearbit and testbit, and the
// conversions byte .. dword and real. Each expands into ordinary MIR
// operations on its argument; no library routine is called.
#include "codegen/unMIRmachine.h"
#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "platform/NumberText.h"

namespace {

// Turns DestinationMode off however the bit built-ins end.
class TDestinationMode {
public:
  explicit TDestinationMode(uint8_t &Mode) : FMode(Mode) { FMode = 1; }
  ~TDestinationMode() { FMode = 0; }
  TDestinationMode(const TDestinationMode &) = delete;
  TDestinationMode &operator=(const TDestinationMode &) = delete;

private:
  uint8_t &FMode;
};

}  // namespace

// The operand of a built-in that writes it must be a variable: a constant
// (a simple one, an element of a constant array whatever its index) is
// refused with error 25, and its value stays the one declared.
bool TPascalCompiler::RefuseConstantOperand(const TVariable *Operand) {
  if (!IsLiteral(Operand) && !InCodeMemory(Operand)) return false;
  Error(25, CurrentPosition(), "", "");
  return true;
}

// inc(variable), dec(variable): the variable stepped by one (a pointer by
// one byte address), stored back through its address when it is reached
// through one.
TVariable *TPascalCompiler::BuiltinStep(bool Increment) {
  ExpectNext("(");
  TVariable *v;
  {
    TDestinationMode mode(DestinationMode);
    WrittenDesignator = 1;
    v = ParseDesignator(nullptr);
  }
  ExpectNext(")");
  if (!v) return nullptr;
  if (RefuseConstantOperand(v)) return nullptr;
  // These errors are reported, and the step is emitted all the same.
  if (ActiveForVariables.IndexOfObject(v) >= 0) Error(49, CurrentPosition(), "", "");
  const TStructuredType *type = v->VarType;
  if ((type && type->Kind != stkSimple && type->Kind != stkPointer) || IsRealValue(v))
    Error(5, CurrentPosition(), "", "");
  TVariable *one = NewTypedLiteral("1", ByteType);
  auto step = [&](TVariable *Dest, TVariable *Value) {
    TinstMIR *i = Increment ? Mir->EmitAdd(OperandFor(Dest), OperandFor(Value), OperandFor(one))
                            : Mir->EmitSub(OperandFor(Dest), OperandFor(Value), OperandFor(one));
    if (i) i->OperationType = DataTypeCode(v);
  };
  if (v->Indirect) {
    TVariable *x = LoadIndirect(v, false);
    TVariable *b = NewTemporaryOf(v->VarType);
    step(b, x);
    TVariable *d = NewTemporaryOf(v->VarType);
    if (TIntermObj *o = OperandFor(d)) o->SetIndex(OperandFor(v));
    SetOperationType(Mir->EmitAssign(OperandFor(d), OperandFor(b)), d);
  } else {
    step(v, v);
  }
  return v;
}

// lo, hi, higher, highest: a literal constant when the argument is one,
// else byte Index selected at run time by a mask or a shift.
TVariable *TPascalCompiler::BuiltinByteSelect(TVariable *Context, int Index) {
  static const char *const names[] = {"lo", "hi", "higher", "highest"};
  ExpectNext("(");
  TVariable *v = ParseExpression(Context);
  if (!v) return nullptr;
  if (v->Indirect) v = LoadIndirect(v, false);
  const bool fold = v->Kind == vkLiteral && !IsRealValue(v);
  // The value as 32 bits: a dword constant above 2^31 keeps its bytes.
  const uint32_t n = fold ? uint32_t(uint64_t(IntegerArgument(v, names[Index]))) : 0;
  ExpectNext(")");
  if (fold) {
    const std::string text = IntToText((n >> (8 * Index)) & 0xFF);
    TVariable *r = NewZeroConstant();
    SetLiteralText(r, text, text);
    r->SetType(TypeOfLiteral(text));
    // The byte of a typed constant is a byte, as a variable's is.
    r->TypedConstant = v->TypedConstant;
    return r;
  }
  if (Index == 0) {
    TVariable *k = NewTypedLiteral("255", ByteType);
    TVariable *t = NewTemporary();
    Mir->EmitAssign(OperandFor(t), OperandFor(k));
    TVariable *r = NewTemporary();
    Mir->EmitAnd(OperandFor(r), OperandFor(v), OperandFor(t));
    SetLastOperationType(idtByte);
    return r;
  }
  static const char *const shifts[] = {"", "8", "16", "24"};
  TVariable *r = NewTemporary();
  TVariable *k = NewTypedLiteral(shifts[Index], ByteType);
  TVariable *c = NewTemporary();
  c->Volatile = 1;
  Mir->EmitAssign(OperandFor(c), OperandFor(k));
  Mir->EmitShr(OperandFor(r), OperandFor(v), OperandFor(c));
  // The width in which the shift is computed; only the low byte is kept.
  SetLastOperationType(Index == 1 ? idtWord : idtLongint);
  return r;
}

// setbit(variable, bit), clearbit(variable, bit): the bit set or cleared in
// the variable, through its address when it is reached through one.
TVariable *TPascalCompiler::BuiltinChangeBit(bool Set) {
  TDestinationMode mode(DestinationMode);
  ExpectNext("(");
  WrittenDesignator = 1;
  TVariable *v = ParseDesignator(nullptr);
  if (!v) return nullptr;
  ExpectNext(",");
  TVariable *n = ParseRelation(nullptr);
  ExpectNext(")");
  if (!n || RefuseConstantOperand(v)) return nullptr;
  if (n->Indirect) n = LoadIndirect(n, false);
  return Set ? SetBit(v, n) : ClearBit(v, n);
}

// testbit(value, bit): a temporary holding 0 or 1.
TVariable *TPascalCompiler::BuiltinTestBit() {
  ExpectNext("(");
  TVariable *v = ParseDesignator(nullptr);
  if (!v) return nullptr;
  if (v->Indirect) v = LoadIndirect(v, false);
  ExpectNext(",");
  TVariable *n = ParseRelation(nullptr);
  if (n && n->Indirect) n = LoadIndirect(n, false);
  ExpectNext(")");
  if (!n) return nullptr;
  return ReadBit(v, n);
}

// byte .. dword: the argument computed at least in the type's width and
// assigned (or, from a real, converted) to a temporary of the type.
TVariable *TPascalCompiler::BuiltinIntegerConversion(TStructuredType *Type) {
  ExpectNext("(");
  TVariable *t = NewTemporaryOf(Type);
  TVariable *v = ParseExpression(t);
  ExpectNext(")");
  if (!v) return nullptr;
  if (IsStructured(v)) Error(27, CurrentPosition(), "complex type", "simple type");
  if (v->Indirect) v = LoadIndirect(v, false);
  if (IsRealValue(v))
    Mir->EmitTypeCast(OperandFor(t), OperandFor(v));
  else
    Mir->EmitAssign(OperandFor(t), OperandFor(v));
  return t;
}

// real, float: the argument itself when it is real, else converted into a
// real temporary.
TVariable *TPascalCompiler::BuiltinReal() {
  ExpectNext("(");
  TVariable *v = ParseExpression(nullptr);
  ExpectNext(")");
  if (!v) return nullptr;
  if (IsStructured(v)) Error(27, CurrentPosition(), "complex type", "simple type");
  if (v->Indirect) v = LoadIndirect(v, false);
  if (IsRealValue(v)) return v;
  TVariable *t = NewTemporaryOf(RealType);
  Mir->EmitTypeCast(OperandFor(t), OperandFor(v));
  return t;
}
