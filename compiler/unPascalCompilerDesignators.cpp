// Designators: a name with selectors (field ".", index "[ ]", dereference
// "^") and an optional bit number, and the bit operations.
//
// The selector walk carries Base (a temporary holding the start address),
// Offset (a literal byte offset while it is known at compile time, else a
// temporary) and the type selected so far. The designator is then either the
// variable itself, an alias named link name + "+" + offset, an indirect
// temporary holding the address (Indirect 1), or, for a constant array read
// with constant indexes, a literal constant.
#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// A literal whose name, value and link name agree: an offset made here.
bool IsPlainLiteral(const TVariable *V) {
  return V && V->Kind == vkLiteral && V->Value == V->Name && V->Name == V->LinkName;
}

// The integer a literal holds: its integer text, or its real value truncated
// towards zero; nullopt for a real beyond the 64-bit range and for a text
// that is no number.
std::optional<int64_t> LiteralInteger(const TVariable *V) {
  if (!V) return std::nullopt;
  if (auto i = TryTextToInt64(V->Value)) return i;
  if (auto r = TryTextToFloat(V->Value)) return TruncToInt64(*r);
  return std::nullopt;
}

int64_t LiteralValue(const TVariable *V) { return LiteralInteger(V).value_or(0); }

}  // namespace

// designator = name { "." field | "[" index "]" | "^" } [ "." bit ]
TVariable *TPascalCompiler::ParseDesignator(TVariable *Target) {
  try {
    const bool writes = WrittenDesignator != 0;
    WrittenDesignator = 0;
    VarStringElement = {};
    NextToken();
    const std::string written = CurrentTextAsWritten();
    TVariable *v = FindLocal(CurrentText());
    if (!v || v->Owner != CurrentRoutine) {
      if (const TVariable *outer = EnclosingLocal(CurrentText(), NextText() == ":=")) {
        PendingComment.clear();
        // Named by its function's name, the result is called what it is.
        Error(55, CurrentPosition(), outer->IsResult ? outer->Name : written,
              outer->Owner ? outer->Owner->Name : std::string());
        return nullptr;
      }
    }
    if (!v || !v->VarType) {
      PendingComment.clear();
      Error(3, CurrentPosition(), written, "");
      return nullptr;
    }
    const TStructuredType *type = v->VarType;
    const bool structured = type->Kind == stkArray || type->Kind == stkRecord;
    if (v->Scope == vsGlobal && v->Declared && CurrentRoutine &&
        (v->Kind == vkVariable || type->Kind == stkArray || (v->Kind == vkRomData && structured)) &&
        CurrentRoutine->SavedContext.IndexOf(v->Name) < 0)
      CurrentRoutine->SavedContext.Add(v->Name);
    TVariable *result = v;
    const std::string next = NextText();
    if (type->Kind != stkSimple && (next == "." || next == "[" || next == "^")) {
      TVariable *base = AddressOf(v);
      base->Kind = v->Kind;
      base->Indirect = v->Indirect;
      TVariable *const firstBase = base;
      TVariable *offset = NewTypedLiteral("0", base->VarType);
      WalkStartOffset = offset;
      TStructuredType *current = v->VarType;
      WalkIndex = nullptr;
      offset = ApplySelectors(base, offset, current);
      if (!offset) return nullptr;
      // (Designators in the index have set their own: this one's wins.)
      VarStringElement = {};
      TVariable *room = nullptr;
      if (current && current->Kind == stkSimple && WalkIndex) {
        room = SpanParameterOf(v);
        if (!room) room = RoomParameterOf(v);
      }
      // An element of a constant array is read at compile time from the
      // values the constant carries. A PIC16 unit object holds its tables as
      // code only, so a constant of a used unit may carry none: its element
      // is read at run time, as for an index known only then. So is a
      // structured element other than a string (copied whole from program
      // memory), and an element whose address is wanted.
      const bool romElement = offset->Kind == vkRomData && type->Kind == stkArray;
      // (An element of an index expression of the designator whose address
      // "@" takes is read at run time too.)
      const bool folded = romElement && !AddressMode && FoldableElement(v, offset, current);
      if (romElement && !folded) offset = NewTypedLiteral(offset->Value, offset->VarType);
      const bool constantElement = folded || (IsPlainLiteral(offset) && v->Kind == vkLiteral);
      if (constantElement) {
        result = ConstantElement(v, offset, current);
      } else if (offset->Kind == vkRomData) {
        result = offset;
      } else if (offset->Kind != vkLiteral || base != firstBase || offset->Indirect || v->Indirect || romElement) {
        TVariable *r = NewTemporaryOf(AddressType(base->Kind == vkRomData));
        SetOperationType(Mir->EmitAdd(OperandFor(r), OperandFor(base), OperandFor(offset)), r);
        r->SetType(current);
        r->Indirect = 1;
        r->Kind = base->Kind;
        result = r;
        if (room) VarStringElement = {r, room, WalkIndex};
      } else if (current == v->VarType && offset->Value == "0") {
        result = v;
      } else {
        std::string name = v->Kind == vkRomData ? v->LinkName : OffsetName(v->LinkName, LiteralValue(offset));
        result = NewAlias(name, current);
        result->Indirect = v->Indirect;
        result->Kind = base->Kind;
        if (v->Kind == vkVariable) PlaceAlias(result, v, LiteralValue(offset));
      }
      if (writes) KeepElementInArgument(result);
    }
    if (NextText() == "." && !DestinationMode) {
      NextToken();
      Expect(".");
      if (result->Indirect && !IsStructured(result)) result = LoadIndirect(result);
      if (IsStructured(result)) {
        Error(41, CurrentPosition(), "'.'", "");
        return nullptr;
      }
      // The bit number is a primary, which may be a designator with a bit
      // number of its own.
      TNestingLevel level(*this);
      if (!level) return nullptr;
      TVariable *bit = ParsePrimary(Target);
      if (bit) result = ReadBit(result, bit);
    }
    return result;
  } catch (const std::exception &) {
    return nullptr;
  }
}

// A simple element is folded when the constant carries its values; a string
// element (an array of char) when it ends at a terminator inside the
// element, which it then ends at: its padding zeros are no characters.
bool TPascalCompiler::FoldableElement(const TVariable *Constant, const TVariable *Offset,
                                      const TStructuredType *Selected) const {
  const auto &data = Constant->RomData;
  if (data.empty() || !Selected) return false;
  if (Selected->Kind == stkSimple) return true;
  if (Selected->Kind != stkArray || Selected->BaseType != CharType) return false;
  const int64_t first = LiteralValue(Offset);
  for (int64_t i = 0; i < Selected->Count; ++i)
    if (first + i >= 0 && first + i < int64_t(data.size()) && data[size_t(first + i)] == 0) return true;
  return false;
}

TVariable *TPascalCompiler::ConstantElement(TVariable *Constant, TVariable *Offset, TStructuredType *Selected) {
  const TStructuredType *inner = InnermostBaseType(Constant->VarType);
  int64_t size = inner ? TypeBytes(Constant, inner) : 1;
  if (size < 1) size = 1;
  const int64_t offset = LiteralValue(Offset);
  const auto &data = Constant->RomData;
  // Elements outside the data (an index already reported out of range) read 0.
  auto element = [&](int64_t i) { return i >= 0 && i < int64_t(data.size()) ? data[size_t(i)] : 0.0; };
  TVariable *r = NewZeroConstant();
  if (Selected && Selected->Kind == stkArray) {
    std::string text;
    for (int64_t i = 0; i < Selected->Count && i < 65536; ++i) {
      double code = element(offset + i);
      const char c = char(uint8_t(uint64_t(TruncToInt64(code).value_or(0)) & 0xFF));
      if (c == 0) break;
      text += c;
    }
    SetLiteralText(r, text, text);
    r->SetType(Selected);
    return r;
  }
  double value = element(offset / size);
  // An integer element is the value its type holds (the table keeps the low
  // bytes of the number written), and it computes as a value of that type,
  // as the same element read with an index known only at run time does.
  TValueRange range;
  if (IntegerTypeRange(Selected, range)) {
    const int64_t written = TruncToInt64(value).value_or(0);
    const uint64_t span = uint64_t(range.High - range.Low) + 1;
    const std::string text = IntToText(int64_t(uint64_t(written - range.Low) % span) + range.Low);
    SetLiteralText(r, text, text);
    r->SetType(Selected);
    r->TypedConstant = 1;
    return r;
  }
  std::string text = value == std::trunc(value) && std::fabs(value) < 9.2e18 ? IntToText(int64_t(value))
                                                                            : FloatToText(value, 15);
  SetLiteralText(r, text, text);
  // A real element is a typed constant too: operations with it compute in
  // real, whatever its value.
  const bool real = Selected && Selected == RealType;
  r->SetType(real ? RealType : TypeOfLiteral(text));
  r->TypedConstant = real;
  return r;
}

TVariable *TPascalCompiler::ApplySelectors(TVariable *&Base, TVariable *Offset, TStructuredType *&CurrentType) {
  if (!Offset || !CurrentType) return Offset;
  switch (CurrentType->Kind) {
    case stkSimple:
      return Offset;
    case stkArray:
      return SelectArrayElement(Base, Offset, CurrentType);
    case stkRecord:
      return SelectRecordField(Base, Offset, CurrentType);
    case stkPointer:
      if (Offset->Kind == vkRomData && !IsPic18 && CurrentRoutine)
        NoteRoutineCall(CurrentRoutine->LinkName, "_____DoICP");
      return DereferencePointer(Base, Offset, CurrentType);
    default:
      return nullptr;
  }
}

TVariable *TPascalCompiler::SelectArrayElement(TVariable *&Base, TVariable *Offset, TStructuredType *&CurrentType) {
  if (NextText() != "[") {
    Offset->Indirect = 0;
    return Offset;
  }
  NextToken();
  Expect("[");
  TVariable *arrayTemp = NewTemporaryOf(CurrentType);
  TVariable *index = ParseIndex(arrayTemp);
  NextToken();
  Expect("]");
  if (!index) return arrayTemp;
  WalkIndex = index;
  if (IsStructured(index) || IsRealValue(index)) Error(5, CurrentPosition(), "", "");
  TStructuredType *element = CurrentType->BaseType;
  TVariable *elementSize = NewTypedLiteral(std::to_string(TypeBytes(Base, element)), Offset->VarType);
  TVariable *a;
  const bool literalIndex = IsLiteral(index);
  if (literalIndex) {
    a = OffsetLiteral(LiteralValue(index) * LiteralValue(elementSize));
  } else {
    a = NewTemporaryOf(Base->VarType);
    SetOperationType(Mir->EmitMul(OperandFor(a), OperandFor(elementSize), OperandFor(index)), a);
  }
  TVariable *next;
  // An offset into a constant array that an outer literal index selected is
  // marked as code-memory data but is still a number.
  const bool literalOffset = IsLiteral(Offset) || Offset->Kind == vkRomData;
  if (IsLiteral(a) && literalOffset) {
    next = OffsetLiteral(LiteralValue(Offset) + LiteralValue(a));
    if (Base->Kind == vkRomData && literalIndex) next->Kind = vkRomData;
  } else {
    next = NewTemporaryOf(Base->VarType);
    if (Offset->Indirect) Offset = LoadIndirect(Offset);
    if (literalOffset) Offset = NewTypedLiteral(Offset->Value, Offset->VarType);
    SetOperationType(Mir->EmitAdd(OperandFor(next), OperandFor(a), OperandFor(Offset)), next);
  }
  CurrentType = element;
  return ApplySelectors(Base, next, CurrentType);
}

TVariable *TPascalCompiler::ParseIndex(TVariable *ArrayTemp) {
  try {
    const TStructuredType *arrayType = ArrayTemp ? ArrayTemp->VarType : nullptr;
    if (!arrayType) return nullptr;
    TVariable *i = NewTemporaryOf(TypeOfLiteral(std::to_string(arrayType->Count)));
    TVariable *v = ParseExpression(i);
    if (ErrorCount > 0 || !v) return v;
    if (v->Indirect) v = LoadIndirect(v);
    if (IsStructured(v) || IsRealValue(v)) Error(5, CurrentPosition(), "", "");
    if (ErrorCount > 0) return v;
    if (IsLiteral(v)) {
      int64_t n = LiteralValue(v);
      // Nothing is computed from an index outside the bounds (it may lie
      // anywhere in the 64-bit range): the first element stands for it.
      if (n < arrayType->Low || n > arrayType->High) {
        Error(5, CurrentPosition(), "\"" + IntToText(n) + "\"", "");
        return NewLiteralConstant("0");
      }
      return NewLiteralConstant(IntToText(n - arrayType->Low));
    }
    TVariable *low = NewLiteralConstant(std::to_string(arrayType->Low));
    TVariable *r = NewTemporaryOf(v->VarType);
    SetOperationType(Mir->EmitSub(OperandFor(r), OperandFor(v), OperandFor(low)), r);
    return r;
  } catch (const std::exception &) {
    return nullptr;
  }
}

TVariable *TPascalCompiler::SelectRecordField(TVariable *&Base, TVariable *Offset, TStructuredType *&CurrentType) {
  if (NextText() != ".") return Offset;
  NextToken();
  Expect(".");
  NextToken();
  const std::string fieldName = CurrentText();
  TVariable *field = nullptr;
  int64_t fieldOffset = 0;
  for (TVariable *f : CurrentType->Fields) {
    if (SameText(f->Name, fieldName)) {
      field = f;
      break;
    }
    fieldOffset += f->DataSize(IsPic18 != 0);
  }
  if (!field) {
    Error(3, CurrentPosition(), fieldName, "");
    return nullptr;
  }
  TVariable *fo = NewLiteralConstant(IntToText(fieldOffset));
  TVariable *next;
  if (IsLiteral(Offset)) {
    next = OffsetLiteral(LiteralValue(Offset) + fieldOffset);
  } else {
    // An offset into program memory may be wider than a data address.
    const bool wider = TypeBytes(Offset, Offset->VarType) > TypeBytes(Offset, OffsetType());
    next = NewTemporaryOf(wider ? Offset->VarType : OffsetType());
    if (Offset->Indirect) Offset = LoadIndirect(Offset);
    SetOperationType(Mir->EmitAdd(OperandFor(next), OperandFor(Offset), OperandFor(fo)), next);
  }
  CurrentType = field->VarType;
  return ApplySelectors(Base, next, CurrentType);
}

TVariable *TPascalCompiler::DereferencePointer(TVariable *&Base, TVariable *Offset, TStructuredType *&CurrentType) {
  if (NextText() != "^") {
    Offset->Indirect = 0;
    return Offset;
  }
  NextToken();
  Expect("^");
  TVariable *a = NewTemporaryOf(Base->VarType);
  const bool atWalkStart = Offset == WalkStartOffset;
  if (Offset->Indirect) Offset = LoadIndirect(Offset);
  Mir->EmitAdd(OperandFor(a), OperandFor(Base), OperandFor(Offset));
  SetLastOperationType(IsPic18 || Is16BitFamily ? 1 : 0);
  // P keeps the address type: the selected type travels in CurrentType.
  TVariable *p = NewTemporaryOf(a->VarType);
  SetOperationType(Mir->EmitAssign(OperandFor(p), OperandFor(a)), p);
  p->Kind = Base->Kind;
  TStructuredType *targetType = CurrentType->BaseType;
  // A pointer reached through a selector (even at offset 0) is read from
  // its address first; at the walk's start Base already holds the pointer's
  // value.
  if (Offset->Value != "0" || !atWalkStart) p = LoadIndirect(p, true);
  if (Base->Kind == vkRomData) {
    // A pointer into program memory (a constant pointer parameter): its
    // target is read from there through the address it holds.
    CurrentType = targetType;
    p->Kind = vkRomData;
    p->Indirect = 1;
    if (targetType) p->SetType(targetType);
    return p;
  }
  Base = p;
  CurrentType = targetType;
  TVariable *zero = NewZeroConstant();
  WalkStartOffset = zero;
  return ApplySelectors(Base, zero, CurrentType);
}

// ---------------------------------------------------------------- elements of var strings

// The index is compared as a whole, as an unsigned number of its width (a
// negative index lies past any room), with the room the caller passed:
// the element at the room itself is the terminator's place, inside.
void TPascalCompiler::KeepElementInArgument(TVariable *Element) {
  const TStringElement e = VarStringElement;
  if (!Element || e.Element != Element || !e.Room || !e.Index || !CurrentRoutine) return;
  VarStringElement = {};
  TVariable *index = e.Index;
  if (IsLiteral(index)) {
    // Element 0 lies inside every argument.
    if (LiteralValue(index) == 0) return;
  } else if (IsSignedType(index->VarType)) {
    if (TStructuredType *twin = UnsignedTwin(index->VarType)) index = CopyToTemporary(index, twin);
  }
  TVariable *sink = ElementSink();
  if (!sink) return;
  const std::string inside = NewLabel();
  TVariable *within = NewTemporaryOf(ByteType);
  const bool indexWider = index->DataSize(IsPic18 != 0) > e.Room->DataSize(IsPic18 != 0);
  SetOperationType(Mir->EmitGreaterEqual(OperandFor(within), OperandFor(e.Room), OperandFor(index)),
                   indexWider ? index : e.Room);
  Mir->EmitCompareJump(OperandFor(within), nullptr, inside, opAssign);
  SetLastOperationType(0);
  if (TinstMIR *i = Mir->EmitAddressOf(OperandFor(Element), OperandFor(sink)))
    i->OperationType = IsPic18 || Is16BitFamily ? idtWord : idtByte;
  Mir->EmitLabel(inside);
}

TVariable *TPascalCompiler::ElementSink() {
  const std::string name = "?" + CurrentRoutine->Name + "_Local_Sink";
  if (TVariable *v = FindLocal(name); v && SameText(v->LinkName, name)) return v;
  TVariable *sink = NewCompilerLocal("?Local_Sink", name, ByteType);
  // The unit object records it as a local of the routine.
  if (TIntermObj *routine = RoutineOperand(CurrentRoutine)) {
    TIntermObj *o = OperandFor(sink);
    if (o && std::find(routine->Locals.begin(), routine->Locals.end(), o) == routine->Locals.end())
      routine->Locals.push_back(o);
  }
  return sink;
}

// ---------------------------------------------------------------- bits

TVariable *TPascalCompiler::ReadBit(TVariable *Value, TVariable *Bit) {
  if (!Value || !Bit) return nullptr;
  if (!IsLiteral(Bit)) {
    // Masked and shifted down in the unsigned type of the value's width:
    // a shift right in a signed type would copy the sign bit down.
    TStructuredType *type = Value->VarType;
    if (TStructuredType *twin = UnsignedTwin(type)) type = twin;
    TVariable *m = NewTemporaryOf(type);
    TVariable *one = NewLiteralConstant("1");
    SetOperationType(Mir->EmitShl(OperandFor(m), OperandFor(one), OperandFor(Bit)), m);
    TVariable *r = NewTemporaryOf(type);
    SetOperationType(Mir->EmitAnd(OperandFor(r), OperandFor(Value), OperandFor(m)), r);
    SetOperationType(Mir->EmitShr(OperandFor(r), OperandFor(r), OperandFor(Bit)), r);
    return r;
  }
  const std::optional<int64_t> number = LiteralInteger(Bit);
  if (!number || *number < 0 || *number >= 32) {
    Error(5, CurrentPosition(), "", "");
    return nullptr;
  }
  const int64_t n = *number;
  TIntermObj *valueOperand = OperandFor(Value);
  TVariable *byte = Value;
  const int64_t byteIndex = n / 8;
  if (byteIndex > 0) {
    if (valueOperand && valueOperand->Size < byteIndex + 1) Error(5, CurrentPosition(), "", "");
    byte = ByteOfValue(Value, byteIndex);
  }
  // One read of the byte (a device register is read once): the mask is
  // applied as it is read.
  TVariable *c = NewTemporary();
  TVariable *mask = NewLiteralConstant(std::to_string(1 << (n % 8)));
  SetOperationType(Mir->EmitAnd(OperandFor(c), OperandFor(byte), OperandFor(mask)), c);
  TVariable *f = NewTemporary();
  f->Volatile = 1;
  TVariable *shift = NewLiteralConstant(std::to_string(n % 8));
  SetOperationType(Mir->EmitAssign(OperandFor(f), OperandFor(shift)), f);
  SetOperationType(Mir->EmitShr(OperandFor(c), OperandFor(c), OperandFor(f)), c);
  return c;
}

// Byte Index (1..3) of a value. A variable in memory is read through an
// alias of that byte; a constant gives the byte's value. A temporary (a
// value loaded through an address, for one) has no name that a byte offset
// could follow once the optimiser has placed it: its byte is moved down by
// a shift of whole bytes, computed in the value's width.
TVariable *TPascalCompiler::ByteOfValue(TVariable *Value, int64_t Index) {
  if (IsLiteral(Value)) {
    const uint64_t bits = uint64_t(LiteralValue(Value));
    return NewTypedLiteral(IntToText(int64_t((bits >> (8 * Index)) & 0xFF)), ByteType);
  }
  if (!Value->IsTemporary) {
    TVariable *alias = NewAlias(OffsetName(Value->LinkName, Index), ByteType);
    PlaceAlias(alias, Value, Index);
    if (TIntermObj *o = OperandFor(alias)) o->PartOf = OperandFor(Value);
    return alias;
  }
  TVariable *count = NewTemporary();
  count->Volatile = 1;
  SetOperationType(Mir->EmitAssign(OperandFor(count), OperandFor(NewLiteralConstant(IntToText(8 * Index)))), count);
  TVariable *r = NewTemporary();
  Mir->EmitShr(OperandFor(r), OperandFor(Value), OperandFor(count));
  SetLastOperationType(TypeBytes(Value, Value->VarType) > 2 ? idtDword : idtWord);
  return r;
}

TVariable *TPascalCompiler::SetBit(TVariable *Variable, TVariable *Bit) { return ChangeBit(Variable, Bit, true); }

TVariable *TPascalCompiler::ClearBit(TVariable *Variable, TVariable *Bit) { return ChangeBit(Variable, Bit, false); }

void TPascalCompiler::StoreInto(TVariable *Variable, TVariable *Value) {
  if (Variable->Indirect) {
    TVariable *d = NewTemporaryOf(Variable->VarType);
    if (TIntermObj *o = OperandFor(d)) o->SetIndex(OperandFor(Variable));
    SetOperationType(Mir->EmitAssign(OperandFor(d), OperandFor(Value)), d);
  } else {
    SetOperationType(Mir->EmitAssign(OperandFor(Variable), OperandFor(Value)), Variable);
  }
}

TVariable *TPascalCompiler::ChangeBit(TVariable *Variable, TVariable *Bit, bool Set) {
  if (!Variable || !Bit) return Variable;
  if (IsLiteral(Bit)) {
    const std::optional<int64_t> n = LiteralInteger(Bit);
    // A constant bit number must lie inside the variable, as for reading.
    const int64_t width = 8 * int64_t(TypeBytes(Variable, Variable->VarType));
    if (!n || *n < 0 || *n >= 32 || *n >= width) {
      Error(5, CurrentPosition(), "", "");
      return Variable;
    }
    const int32_t bit = int32_t(uint32_t(1) << *n);
    TVariable *mask = NewLiteralConstant(std::to_string(Set ? bit : ~bit));
    TVariable *a = Variable->Indirect ? LoadIndirect(Variable) : Variable;
    TVariable *b = NewTemporaryOf(a->VarType);
    TinstMIR *i = Set ? Mir->EmitOr(OperandFor(b), OperandFor(a), OperandFor(mask))
                      : Mir->EmitAnd(OperandFor(b), OperandFor(a), OperandFor(mask));
    SetOperationType(i, b);
    StoreInto(Variable, b);
    return Variable;
  }
  TVariable *one = NewLiteralConstant("1");
  TVariable *m = NewTemporaryOf(Variable->VarType);
  SetOperationType(Mir->EmitShl(OperandFor(m), OperandFor(one), OperandFor(Bit)), m);
  TVariable *k = m;
  if (!Set) {
    k = NewTemporaryOf(Variable->VarType);
    SetOperationType(Mir->EmitComplement(OperandFor(k), OperandFor(m)), k);
  }
  TVariable *x = Variable;
  if (Variable->Indirect) {
    TVariable *address = NewTemporaryOf(Variable->VarType);
    if (TIntermObj *o = OperandFor(address)) o->SetIndex(OperandFor(Variable));
    x = NewTemporaryOf(Variable->VarType);
    SetOperationType(Mir->EmitDereference(OperandFor(x), OperandFor(address)), x);
  }
  TVariable *e = NewTemporaryOf(Variable->VarType);
  TinstMIR *i = Set ? Mir->EmitOr(OperandFor(e), OperandFor(k), OperandFor(x))
                    : Mir->EmitAnd(OperandFor(e), OperandFor(k), OperandFor(x));
  SetOperationType(i, e);
  StoreInto(Variable, e);
  SetLastOperationType(DataTypeCode(Variable));
  return Variable;
}

bool TPascalCompiler::IsDotToken() { return NextText() == "."; }
