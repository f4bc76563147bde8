// Assignment and storing values: the assignment statement and AssignValue,
// the one place that decides how a value reaches its destination (copies,
// integer/real conversion, stores through an address, addresses for
// by-reference parameters, string constants written byte by byte, counted
// block copies of arrays and records).
//
// Register facts used by the generated sequences: PIC16 reaches data memory
// indirectly through FSR/INDF (INCF FSR steps it); PIC18 has three pointer
// pairs FSR0..FSR2 with post-incrementing access POSTINCn and INDFn, and
// MOVFF copies one byte between two of them.
#include <algorithm>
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

bool IsSimpleOrPointer(const TVariable *V) {
  return V->VarType && (V->VarType->Kind == stkSimple || V->VarType->Kind == stkPointer);
}

bool IsArrayValue(const TVariable *V) { return V->VarType && V->VarType->Kind == stkArray; }

}  // namespace

// assignment = designator [ "." bit ] ":=" relation
TVariable *TPascalCompiler::ParseAssignment() {
  try {
    DestinationMode = 1;
    WrittenDesignator = 1;
    TVariable *v = ParseDesignator(nullptr);
    DestinationMode = 0;
    if (!v) return nullptr;
    // A destination that reported an error (an index out of range) ends the
    // statement as a refused one does.
    if (ErrorCount > 0) return v;
    const int32_t errorsBefore = ErrorCount;
    if (v->Kind == vkLiteral)
      Error(25, CurrentPosition(), "", "");
    else if (ActiveForVariables.IndexOfObject(v) >= 0)
      Error(49, CurrentPosition(), "", "");
    // A constant kept in program memory, an element of one, what a pointer
    // into program memory points to: never written, whatever the index.
    if (ErrorCount == 0 && InCodeMemory(v)) Error(25, CurrentPosition(), "", "");
    // A refused destination ends the statement: its value is not read.
    if (ErrorCount > errorsBefore) return v;
    if (ErrorCount == 0) v->Used = 1;
    TVariable *bit = nullptr;
    const bool bitDestination = NextText() == ".";
    if (bitDestination) {
      NextToken();
      bit = ParseExpression(NewTemporary());
      if (!bit) return v;
      if (IsStructured(v) || IsStructured(bit)) {
        Error(41, CurrentPosition(), ".", "");
        return v;
      }
      // A constant bit number must lie inside the destination.
      if (IsLiteral(bit)) {
        auto n = TryTextToInt64(bit->Value);
        if (!n || *n < 0 || *n >= 32 || *n >= 8 * int64_t(TypeBytes(v, v->VarType))) {
          Error(5, CurrentPosition(), "", "");
          return v;
        }
      }
    }
    NextToken();
    Expect(":=");
    TVariable *value = ParseRelation(v);
    if (ErrorCount > 0 || !value || value == v) return v;
    if (bitDestination) {
      if (value->Indirect) value = LoadIndirect(value);
      const std::string setLabel = NewLabel(), endLabel = NewLabel();
      TVariable *zero = NewZeroConstant();
      TVariable *isZero = NewTemporary();
      Mir->EmitEqual(OperandFor(isZero), OperandFor(value), OperandFor(zero));
      SetLastOperationType(0);
      Mir->EmitCompareJump(OperandFor(isZero), nullptr, setLabel, opNot);
      SetLastOperationType(0);
      ClearBit(v, bit);
      Mir->EmitGoto(endLabel);
      EmitNamedLabel(setLabel);
      SetBit(v, bit);
      EmitNamedLabel(endLabel);
    } else {
      AssignValue(v, value);
    }
    return v;
  } catch (const std::exception &) {
    DestinationMode = 0;
    return nullptr;
  }
}

std::string TPascalCompiler::TypeDisplayName(const TVariable *Variable) const {
  const TStructuredType *t = Variable ? Variable->VarType : nullptr;
  // (A type the compiler named itself, "?" and a number, is shown as what
  // it is.)
  if (t && !t->DisplayName.empty() && t->DisplayName[0] != '?') return t->DisplayName;
  return TypeDisplayText(t);
}

// An address stored into a by-reference parameter is typed as an address.
static void SetAddressType(TinstMIR *Instruction, bool Wide) {
  if (Instruction) Instruction->OperationType = Wide ? 1 : 0;
}

bool TPascalCompiler::AssignValue(TVariable *Dest, TVariable *Value) {
  if (!Dest || !Value || !Dest->VarType || !Value->VarType) return true;
  Value = NarrowedNegation(Dest, Value);
  const bool varArgument = Dest->Indirect && Dest->Scope == vsParameter && PassingArguments;
  if (varArgument && RefusedVarArgument(Dest, Value)) return true;
  // The routine writes what it is given.
  if (varArgument) KeepElementInArgument(Value);
  const bool destSimple = IsSimpleOrPointer(Dest), valueSimple = IsSimpleOrPointer(Value);
  if (destSimple && valueSimple) return AssignSimple(Dest, Value);
  // (A var argument has passed its own rule: an array of char goes to a var
  // array of byte of as many elements.)
  if (destSimple != valueSimple || (!varArgument && !SameStructureKind(Dest, Value))) {
    Error(27, CurrentPosition(), TypeDisplayName(Value), TypeDisplayName(Dest));
    return true;
  }
  return AssignStructured(Dest, Value);
}

namespace {

// Byte and char are one type to a routine (a char parameter is a byte).
std::string SimpleTypeKey(const TStructuredType *Type) {
  std::string name = LowerCase(Type->Name);
  return name == "char" ? "byte" : name;
}

}  // namespace

// A by-reference parameter reads and writes the argument's data as data of
// its own type, so the argument's type must be that type: the same simple
// type, an array of as many elements of the same type (a string of the same
// length), a record with the same fields (names and types, in order); a
// pointer field points to a type of the same name. Types loaded from unit
// objects are other objects than the ones declared here: they compare by
// what they are.
bool TPascalCompiler::SameDataShape(const TStructuredType *A, const TStructuredType *B) const {
  if (!A || !B) return false;
  if (A == B) return true;
  if (A->Kind != B->Kind) return false;
  switch (A->Kind) {
    case stkSimple:
      return !A->Name.empty() && SimpleTypeKey(A) == SimpleTypeKey(B);
    case stkArray: {
      // An array of char holds one element more than it declares (room for
      // a terminator): as many declared elements of byte and of char are
      // one shape.
      auto declared = [](const TStructuredType *T) {
        const bool chars = T->BaseType && T->BaseType->Kind == stkSimple && LowerCase(T->BaseType->Name) == "char";
        return T->Count - (chars ? 1 : 0);
      };
      return declared(A) == declared(B) && SameDataShape(A->BaseType, B->BaseType);
    }
    case stkRecord:
      if (A->Fields.Count() != B->Fields.Count()) return false;
      for (int i = 0; i < A->Fields.Count(); ++i) {
        const TVariable *a = A->Fields[i], *b = B->Fields[i];
        if (!a || !b || !SameText(a->Name, b->Name) || !SameDataShape(a->VarType, b->VarType)) return false;
      }
      return true;
    case stkPointer:
      return A->BaseType == B->BaseType ||
             (A->BaseType && B->BaseType && SameText(A->BaseType->Name, B->BaseType->Name) &&
              !A->BaseType->Name.empty());
    default:
      return false;
  }
}

// A record is copied into a record, an array into an array; a string (an
// array of char) takes strings only, and a string constant is copied into
// an array of bytes as well.
bool TPascalCompiler::SameStructureKind(const TVariable *Dest, const TVariable *Value) const {
  if (Dest->VarType->Kind != Value->VarType->Kind) return false;
  if (Dest->VarType->Kind != stkArray || IsCharArray(Dest) == IsCharArray(Value)) return true;
  return (IsLiteral(Value) || Value->Kind == vkRomData) && IsCharArray(Value);
}

// Constants have rules of their own (a literal is refused, a string
// constant is passed in a buffer as large as the parameter). A string
// parameter takes a string of any length (a variable, a chain's work
// buffer, a function's result): the routine learns the room its argument
// has from the parameter's room parameter.
bool TPascalCompiler::RefusedVarArgument(const TVariable *Param, const TVariable *Value) {
  if (IsLiteral(Value) || Value->Kind == vkRomData) return false;
  // A value computed by an expression has no address.
  if (Value->IsTemporary && !Value->Indirect) {
    RefuseVarArgument(Param, "expression", false);
    return true;
  }
  // A var string parameter's argument may be shorter than its type: only a
  // var string parameter, which is passed the room along, takes it on.
  if (RoomParameterOf(Value) && !IsCharArray(Param)) {
    Error(61, CurrentPosition(), "var " + TypeDisplayName(Value) + " to var " + TypeDisplayName(Param),
          "a var string parameter goes on to a var string parameter only, which learns how long its argument is: "
          "declare it as a string");
    return true;
  }
  const bool fits = IsCharArray(Param) ? IsCharArray(Value) : SameDataShape(Param->VarType, Value->VarType);
  if (fits) return false;
  RefuseVarArgument(Param, TypeDisplayName(Value), true);
  return true;
}

void TPascalCompiler::RefuseVarArgument(const TVariable *Param, const std::string &Given, bool Variable) {
  const std::string type = TypeDisplayName(Param);
  Error(61, CurrentPosition(), Given + " to var " + type,
        Variable ? "a var parameter takes a variable of its own type: declare it as " + type
                 : "a var parameter takes a variable: pass a variable");
}

TVariable *TPascalCompiler::DeviceSymbol(const std::string &Name, TStructuredType *Type) {
  if (TVariable *v = FindLocal(Name)) return v;
  return NewAlias(Name, Type);
}

void TPascalCompiler::StoreThrough(TVariable *Dest, TVariable *Value, const std::string &CellName) {
  TVariable *cell = CellName.empty() ? nullptr : FindLocal(CellName);
  TVariable *d = NewTemporaryOf(Dest->VarType);
  TIntermObj *index = OperandFor(Dest);
  if (cell) {
    SetOperationType(Mir->EmitAssign(OperandFor(cell), OperandFor(Dest)), cell);
    index = OperandFor(cell);
    if (CurrentRoutine && CurrentRoutine->SavedContext.IndexOf(cell->Name) < 0)
      CurrentRoutine->SavedContext.Add(cell->Name);
  }
  if (TIntermObj *o = OperandFor(d)) o->SetIndex(index);
  SetOperationType(Mir->EmitAssign(OperandFor(d), OperandFor(Value)), d);
}

bool TPascalCompiler::InCodeMemory(const TVariable *Value) const {
  if (!Value || Value->Kind != vkRomData) return false;
  // A pointer into program memory is itself a variable in data memory.
  return Value->Indirect || !Value->VarType || Value->VarType->Kind != stkPointer;
}

uint8_t TPascalCompiler::AddressSpaceOf(const TVariable *Value) const {
  if (!Value) return asNone;
  if (Value->AddressSpace != asNone) return Value->AddressSpace;
  if (Value->VarType && Value->VarType->Kind == stkPointer && !IsLiteral(Value))
    return Value->Kind == vkRomData ? asCode : asData;
  return asNone;
}

// A pointer holds an address of one memory: an address of data in program
// memory goes into a constant pointer only (a "const p: ^byte" parameter),
// an address in data memory into any other pointer.
bool TPascalCompiler::CheckPointerSpace(TVariable *Dest, TVariable *Value) {
  const uint8_t space = AddressSpaceOf(Value);
  const bool destCode = Dest->Kind == vkRomData;
  if (space == asNone || (space == asCode) == destCode) return false;
  Error(27, CurrentPosition(), space == asCode ? "address in program memory" : "address in data memory",
        (destCode ? "const " : "") + TypeDisplayName(Dest));
  return true;
}

void TPascalCompiler::WarnConstantNotHeld(const TVariable *Dest, const TVariable *Value) {
  // (A temporary of the compiler's own holds what it is given; a target
  // through an address is the program's.)
  if (!IsLiteral(Value) || (!Dest->Indirect && (Dest->IsTemporary || Dest->Name.empty() || Dest->Name[0] == '?')))
    return;
  // A folded constant's bits are stored as its variables' would be.
  if (StoredFold(const_cast<TVariable *>(Value), Dest->VarType) != Value) return;
  TValueRange range;
  const std::optional<int64_t> value = TryTextToInt64(Value->Value);
  if (!value || !IntegerTypeRange(Dest->VarType, range) || (*value >= range.Low && *value <= range.High)) return;
  const int32_t bits = 8 * std::clamp(TypeBytes(Dest, Dest->VarType), 1, 4);
  const uint64_t mask = (uint64_t(1) << bits) - 1, low = uint64_t(*value) & mask;
  const bool negative = IsSignedType(Dest->VarType) && (low >> (bits - 1)) != 0;
  const int64_t stored = negative ? int64_t(low) - int64_t(mask) - 1 : int64_t(low);
  Warning(20, CurrentPosition(), std::to_string(*value) + " does not fit in " + TypeDisplayName(Dest),
          std::to_string(stored));
}

// Case 1: both simple or pointer.
bool TPascalCompiler::AssignSimple(TVariable *Dest, TVariable *Value) {
  bool failed = false;
  WarnConstantNotHeld(Dest, Value);
  const bool pointerSized = IsPic18 || Is16BitFamily;
  if (Dest->VarType->Kind == stkPointer) {
    if (CheckPointerSpace(Dest, Value)) return true;
    // A pointer or an address ("@x", a pointer's value) goes into a pointer
    // as it is; an integer is taken for an address, whatever its width.
    if (AddressSpaceOf(Value) == asNone) Warning(12, CurrentPosition(), "", "");
  }
  const bool destParameter = Dest->Scope == vsParameter;
  // An element of a constant for a by-reference parameter, as a constant.
  if (Dest->Indirect && destParameter && PassingArguments && InCodeMemory(Value)) {
    RefuseVarArgument(Dest, "const " + TypeDisplayName(Value), false);
    return true;
  }
  // A value read through an address is loaded first, unless its address is
  // what a by-reference parameter receives; a conversion to or from real
  // needs the value itself.
  const bool passAddress = Dest->Indirect && destParameter && PassingArguments;
  if (Value->Indirect && !passAddress) Value = LoadIndirect(Value);
  TVariable *target = Dest, *right = Dest;
  PromoteRealOperands(target, Value, right);
  const std::string cell = IsPic18 ? "FSR1Ptr" : "FSRPtr";
  if (Value->Indirect) {  // an address passed on
    SetAddressType(Mir->EmitAssign(OperandFor(Dest), OperandFor(Value)), pointerSized);
    return failed;
  }
  if (!Dest->Indirect) {
    SetOperationType(Mir->EmitAssign(OperandFor(Dest), OperandFor(Value)), Dest);
  } else if (destParameter && PassingArguments) {
    if (IsLiteral(Value)) {
      RefuseVarArgument(Dest, "const " + TypeDisplayName(Value), false);
      failed = true;
    }
    TVariable *address = AddressOf(Value);
    SetAddressType(Mir->EmitAssign(OperandFor(Dest), OperandFor(address)), pointerSized);
  } else {
    StoreThrough(Dest, Value, IsPic18 && !NestedCallSeen ? cell : std::string());
  }
  return failed;
}

// Case 3: both structured. The first rule that matches applies.
bool TPascalCompiler::AssignStructured(TVariable *Dest, TVariable *Value) {
  const bool destParameter = Dest->Indirect && Dest->Scope == vsParameter;
  const bool bothArrays = IsArrayValue(Dest) && IsArrayValue(Value);
  const TStructuredType *valueElement = Value->VarType->BaseType;
  // 0. a string into or out of a var string parameter, whose argument may
  // be shorter or longer than its type
  if (!(destParameter && PassingArguments) && IsCharArray(Dest) && IsCharArray(Value) &&
      (RoomParameterOf(Dest) || RoomParameterOf(Value)))
    return StoreStringBounded(Dest, Value);
  // 1. a string constant for a by-reference string parameter
  if (destParameter && PassingArguments && bothArrays &&
      (IsLiteral(Value) || (Value->Kind == vkRomData && valueElement && valueElement == CharType))) {
    return PassStringConstant(Dest, Value);
  }
  // 2. a string constant into a directly addressed character array
  if (!Dest->Indirect && IsLiteral(Value) && bothArrays) return StoreStringConstant(Dest, Value);
  // 3. an address passed on to a by-reference parameter (inside a routine
  // the data behind two such parameters is copied, rule 8); an element of a
  // constant in program memory is a constant (rule 4)
  const bool wide = IsPic18 || Is16BitFamily;
  if (destParameter && PassingArguments && Value->Indirect && !InCodeMemory(Value)) {
    SetAddressType(Mir->EmitAssign(OperandFor(Dest), OperandFor(Value)), wide);
    return false;
  }
  // 4. a variable for a by-reference parameter
  if (destParameter && PassingArguments) {
    bool failed = false;
    if (IsLiteral(Value) || Value->Kind == vkRomData) {
      RefuseVarArgument(Dest, "const " + TypeDisplayName(Value), false);
      if (Value->Indirect) return true;
      failed = true;
    }
    TVariable *address = AddressOf(Value);
    SetAddressType(Mir->EmitAssign(OperandFor(Dest), OperandFor(address)), wide);
    return failed;
  }
  // 5. a string constant stored through an address
  if (Dest->Indirect && IsLiteral(Value) && bothArrays) return StoreStringThroughAddress(Dest, Value);
  // 6. a code-memory array into another array
  if (Value->Kind == vkRomData && bothArrays) {
    if (TypeBytes(Dest, Dest->VarType) < TypeBytes(Value, Value->VarType)) {
      Error(27, CurrentPosition(), TypeDisplayName(Value), TypeDisplayName(Dest));
      return true;
    }
    // An element picked at run time: its address is known then only.
    if (Value->Indirect) return CopyFromCodeAddress(Dest, Value);
    if (TIntermObj *o = OperandFor(Value)) o->Size = ElementCount(Value->VarType);
    if (Dest->Indirect) {
      TVariable *d = NewTemporaryOf(Value->VarType);
      if (TIntermObj *o = OperandFor(d)) o->SetIndex(OperandFor(Dest));
      SetOperationType(Mir->EmitAssign(OperandFor(d), OperandFor(Value)), d);
    } else {
      SetOperationType(Mir->EmitAssign(OperandFor(Dest), OperandFor(Value)), Dest);
    }
    return false;
  }
  // 7. both in code memory
  if (Dest->Kind == vkRomData && Value->Kind == vkRomData) {
    TVariable *address = AddressOf(Value);
    SetOperationType(Mir->EmitAssign(OperandFor(Dest), OperandFor(address)), Dest);
    return false;
  }
  // 8. block copy
  return CopyBlock(Dest, Value);
}

// The constant is copied into a temporary of the calling statement as large
// as the parameter (the routine may write all of it): the arguments of one
// call never share a buffer, nor share one with a string expression, whose
// result may be another argument. A string constant (a literal, or one in
// code memory up to its terminating zero) that the parameter does not hold
// is refused, as its assignment to a variable of the parameter's type would
// be; one whose characters the compiler does not know (of a used unit, or an
// element picked at run time) is copied from program memory, and refused
// when its type holds more than the parameter.
bool TPascalCompiler::PassStringConstant(TVariable *Dest, TVariable *Value) {
  const TStructuredType *element = Dest->VarType->BaseType;
  if (!element || element->Kind != stkSimple || TypeBytes(Dest, element) != 1) {
    RefuseVarArgument(Dest, "const " + TypeDisplayName(Value), false);
    return true;
  }
  const int32_t size = TypeBytes(Dest, Dest->VarType);
  Value = CutJoinedConstant(Value, size - 1);
  const bool literal = IsLiteral(Value);
  const bool known = literal || (!Value->Indirect && !Value->RomData.empty());
  if (!known) {
    if (TypeBytes(Value, Value->VarType) > size) {
      RefuseVarArgument(Dest, "const " + TypeDisplayName(Value), false);
      return true;
    }
    TVariable *buffer = NewStringBuffer(size, "_a" + std::to_string(Dest->ParamIndex));
    if (!buffer || AssignValue(buffer, Value)) return true;
    SetAddressType(Mir->EmitAddressOf(OperandFor(Dest), OperandFor(buffer)), IsPic18 || Is16BitFamily);
    return false;
  }
  std::string text;
  if (literal) {
    text = Value->Value;
  } else {
    for (double code : Value->RomData) {
      if ((int64_t(code) & 0xFF) == 0) break;
      text += char(int64_t(code) & 0xFF);
    }
  }
  if (int32_t(text.size()) + 1 > size) {
    Error(11, CurrentPosition(), "", "");
    return true;
  }
  TVariable *buffer = NewStringBuffer(size, "_a" + std::to_string(Dest->ParamIndex));
  if (!buffer) return true;
  const std::string &name = buffer->LinkName;
  for (size_t i = 0; i < text.size(); ++i) {
    Mir->EmitAsmText("MOVLW\t" + std::to_string(uint8_t(text[i])), 0);
    Mir->EmitAsmText("MOVWF\t" + OffsetName(name, int64_t(i)), 0);
  }
  Mir->EmitAsmText("CLRF\t" + OffsetName(name, int64_t(text.size())), 0);
  SetAddressType(Mir->EmitAddressOf(OperandFor(Dest), OperandFor(buffer)), IsPic18 || Is16BitFamily);
  return false;
}

bool TPascalCompiler::StoreStringBounded(TVariable *Dest, TVariable *Value) {
  if (Value == Dest) return false;
  const int32_t chars = std::clamp(TypeBytes(Dest, Dest->VarType) - 1, 0, 255);
  Value = CutJoinedConstant(Value, chars);
  if (IsLiteral(Value) && int32_t(Value->Value.size()) > chars) {
    Error(11, CurrentPosition(), "", "");
    return true;
  }
  if (Value->Kind == vkRomData && TypeBytes(Dest, Dest->VarType) < TypeBytes(Value, Value->VarType)) {
    Error(27, CurrentPosition(), TypeDisplayName(Value), TypeDisplayName(Dest));
    return true;
  }
  TVariable *room = RoomParameterOf(Dest);
  if (room && IsLiteral(Value)) {
    StoreLiteralBounded(Dest, Value->Value, room);
    return false;
  }
  Value = StringInRam(Value, chars);
  if (!Value) return true;
  if (!room) room = NewLiteralConstant(std::to_string(chars));
  // An empty Dest, then Value appended.
  if (Dest->Indirect) {
    TVariable *first = NewTemporaryOf(ByteType);
    if (TIntermObj *o = OperandFor(first)) o->SetIndex(OperandFor(Dest));
    SetOperationType(Mir->EmitAssign(OperandFor(first), OperandFor(NewZeroConstant())), first);
  } else {
    StoreStringText(Dest, "");
  }
  return !CallStrcat2(Dest, Value, room);
}

// Character i is written unless the room is i: there the text ends.
void TPascalCompiler::StoreLiteralBounded(TVariable *Dest, const std::string &Text, TVariable *Room) {
  const std::string cut = NewLabel(), done = NewLabel();
  TVariable *base = AddressOf(Dest);
  auto storeAt = [&](TVariable *Offset, TVariable *Value) {
    TVariable *a = NewTemporaryOf(AddressType());
    SetOperationType(Mir->EmitAdd(OperandFor(a), OperandFor(base), OperandFor(Offset)), a);
    TVariable *e = NewTemporaryOf(ByteType);
    if (TIntermObj *o = OperandFor(e)) o->SetIndex(OperandFor(a));
    SetOperationType(Mir->EmitAssign(OperandFor(e), OperandFor(Value)), e);
  };
  for (size_t i = 0; i < Text.size(); ++i) {
    TVariable *at = NewLiteralConstant(std::to_string(i));
    TVariable *ends = NewTemporaryOf(ByteType);
    SetOperationType(Mir->EmitEqual(OperandFor(ends), OperandFor(Room), OperandFor(at)), Room);
    Mir->EmitCompareJump(OperandFor(ends), nullptr, cut, opAssign);
    SetLastOperationType(0);
    storeAt(at, NewLiteralConstant(std::to_string(uint8_t(Text[i]))));
  }
  storeAt(NewLiteralConstant(std::to_string(Text.size())), NewZeroConstant());
  if (Text.empty()) return;
  Mir->EmitGoto(done);
  Mir->EmitLabel(cut);
  TVariable *offset = CopyToTemporary(Room, AddressType());
  storeAt(offset, NewZeroConstant());
  Mir->EmitLabel(done);
}

bool TPascalCompiler::StoreStringConstant(TVariable *Dest, TVariable *Value) {
  Value = CutJoinedConstant(Value, TypeBytes(Dest, Dest->VarType) - 1);
  if (VariableSize(Value) > VariableSize(Dest)) {
    Error(11, CurrentPosition(), "", "");
    return true;
  }
  StoreStringText(Dest, Value->Value);
  return false;
}

void TPascalCompiler::StoreStringText(TVariable *Dest, const std::string &Text) {
  for (size_t i = 0; i < Text.size(); ++i) {
    if (i == 0 || Text[i] != Text[i - 1]) Mir->EmitAsmText("MOVLW\t" + std::to_string(uint8_t(Text[i])), 0);
    Mir->EmitAsmText("MOVWF\t" + OffsetName(Dest->LinkName, int64_t(i)), 0);
  }
  Mir->EmitAsmText("CLRF\t" + OffsetName(Dest->LinkName, int64_t(Text.size())), 0);
}

bool TPascalCompiler::StoreStringThroughAddress(TVariable *Dest, TVariable *Value) {
  Value = CutJoinedConstant(Value, TypeBytes(Dest, Dest->VarType) - 1);
  const std::string &text = Value->Value;
  // The characters and the terminating zero must fit.
  if (TypeBytes(Dest, Dest->VarType) < int32_t(text.size()) + 1) {
    Error(11, CurrentPosition(), "", "");
    return true;
  }
  const TStructuredType *element = Dest->VarType->BaseType;
  if (!element || (element != CharType && element != ByteType)) {
    Error(27, CurrentPosition(), TypeDisplayName(Value), TypeDisplayName(Dest));
    return true;
  }
  TVariable *address = AddressOf(Dest);
  // W holds nothing known before the first character.
  auto load = [&](size_t i) {
    if (i == 0 || text[i] != text[i - 1]) Mir->EmitAsmText("MOVLW\t" + std::to_string(uint8_t(text[i])), 0);
  };
  if (IsPic18) {
    TVariable *fsr2 = NewAlias("FSR2L", WordType);
    SetOperationType(Mir->EmitAssign(OperandFor(fsr2), OperandFor(address)), fsr2);
    for (size_t i = 0; i < text.size(); ++i) {
      load(i);
      Mir->EmitAsmText("MOVWF\tPOSTINC2", 0);
    }
    Mir->EmitAsmText("CLRF\tINDF2", 0);
  } else {
    TVariable *fsr = DeviceSymbol("FSR", ByteType);
    SetOperationType(Mir->EmitAssign(OperandFor(fsr), OperandFor(address)), fsr);
    for (size_t i = 0; i < text.size(); ++i) {
      load(i);
      Mir->EmitAsmText("MOVWF\tINDF", 0);
      Mir->EmitAsmText("INCF\tFSR, 1", 0);
    }
    Mir->EmitAsmText("CLRF\tINDF", 0);
  }
  return false;
}

// Byte `Address` points to in program memory, into a new byte temporary.
TVariable *TPascalCompiler::ReadCodeByte(TVariable *Address) {
  TVariable *a = NewTemporaryOf(ByteType);
  TIntermObj *index = OperandFor(Address);
  if (TIntermObj *o = OperandFor(a)) o->SetIndex(index);
  if (index) {
    index->TypeAttr[2] = mqConstant;
    index->DataType = idtPointer;
  }
  TVariable *r = NewTemporaryOf(ByteType);
  SetOperationType(Mir->EmitDereference(OperandFor(r), OperandFor(a)), r);
  return r;
}

// Copies Value, structured data in program memory whose address it holds,
// into Dest byte by byte with a counted loop: a byte read from program
// memory, stored through Dest's address.
bool TPascalCompiler::CopyFromCodeAddress(TVariable *Dest, TVariable *Value) {
  const int32_t n = TypeBytes(Value, Value->VarType);
  if (n <= 0) return false;
  auto assign = [&](TVariable *d, TVariable *s) { SetOperationType(Mir->EmitAssign(OperandFor(d), OperandFor(s)), d); };
  auto step = [&](TVariable *x, bool up) {
    TVariable *one = NewLiteralConstant("1");
    TinstMIR *i = up ? Mir->EmitAdd(OperandFor(x), OperandFor(x), OperandFor(one))
                     : Mir->EmitSub(OperandFor(x), OperandFor(x), OperandFor(one));
    SetOperationType(i, x);
  };
  TVariable *from = NewTemporaryOf(AddressType(true));
  assign(from, Value);
  TVariable *to = AddressOf(Dest);
  TVariable *count = NewTemporaryOf(TypeOfLiteral(std::to_string(n)));
  assign(count, NewLiteralConstant(std::to_string(n)));
  const std::string loop = NewLabel();
  EmitNamedLabel(loop);
  TVariable *byte = ReadCodeByte(from);
  TVariable *d = NewTemporaryOf(ByteType);
  if (TIntermObj *o = OperandFor(d)) o->SetIndex(OperandFor(to));
  assign(d, byte);
  step(from, true);
  step(to, true);
  step(count, false);
  // Back while the count is not zero (the decrement's Z tells it).
  Mir->EmitCompareJump(OperandFor(count), nullptr, loop, opAssign);
  return false;
}

// Copies the value's bytes (never more than either side holds) with a
// counted loop through the pointer registers.
bool TPascalCompiler::CopyBlock(TVariable *Dest, TVariable *Value) {
  const int32_t e = TypeBytes(Dest, Dest->VarType), f = TypeBytes(Value, Value->VarType);
  // A chain's work buffer is as large as what the chain was assigned to; a
  // chain of a string function's result goes on in that result's buffer,
  // which may be larger: its text, cut to the destination's room, goes into
  // a smaller string, which keeps its terminating zero.
  const bool buffer = IsCharArray(Value) && IsCharArray(Dest) && IsWorkBuffer(Value);
  if (e < f && !buffer) {
    Error(27, CurrentPosition(), TypeDisplayName(Value), TypeDisplayName(Dest));
    return true;
  }
  CopyString(Dest, Value);
  return false;
}

void TPascalCompiler::CopyString(TVariable *Dest, TVariable *Value) {
  const int32_t e = TypeBytes(Dest, Dest->VarType), f = TypeBytes(Value, Value->VarType);
  CopyBytes(Dest, Value, std::min(e, f));
  if (e < f && e > 0 && !Dest->Indirect) Mir->EmitAsmText("CLRF\t" + OffsetName(Dest->LinkName, e - 1), 0);
}

void TPascalCompiler::CopyBytes(TVariable *Dest, TVariable *Value, int32_t N) {
  const int32_t n = N;
  if (n <= 0) return;
  TVariable *g = AddressOf(Value);
  TVariable *h = AddressOf(Dest);
  const std::string loop = NewLabel();
  TVariable *one = NewLiteralConstant("1");
  auto counter = [&]() {
    TVariable *c = NewTemporaryOf(TypeOfLiteral(std::to_string(n)));
    TVariable *count = NewLiteralConstant(std::to_string(n));
    SetOperationType(Mir->EmitAssign(OperandFor(c), OperandFor(count)), c);
    return c;
  };
  auto assign = [&](TVariable *d, TVariable *s) { SetOperationType(Mir->EmitAssign(OperandFor(d), OperandFor(s)), d); };
  if (IsPic18) {
    TVariable *fsr0 = NewAlias("FSR0L", WordType), *fsr1 = NewAlias("FSR1L", WordType);
    assign(fsr0, g);
    assign(fsr1, h);
    TVariable *c = counter();
    EmitNamedLabel(loop);
    Mir->EmitAsmText("MOVFF\tPOSTINC0, POSTINC1", 0);
    SetOperationType(Mir->EmitSub(OperandFor(c), OperandFor(c), OperandFor(one)), c);
    TVariable *z = NewTemporary();
    TVariable *zero = NewZeroConstant();
    SetOperationType(Mir->EmitEqual(OperandFor(z), OperandFor(c), OperandFor(zero)), z);
    Mir->EmitCompareJump(OperandFor(z), nullptr, loop, opNot);
    return;
  }
  TVariable *fsr = DeviceSymbol("FSR", ByteType);
  TVariable *indf = DeviceSymbol("INDF", ByteType);
  TVariable *c = counter();
  TVariable *o = NewTemporary();
  EmitNamedLabel(loop);
  assign(o, h);
  assign(fsr, g);
  TVariable *w = NewTemporary();
  w->Volatile = 1;
  assign(w, indf);
  assign(fsr, o);
  assign(indf, w);
  SetOperationType(Mir->EmitSub(OperandFor(c), OperandFor(c), OperandFor(one)), c);
  SetOperationType(Mir->EmitAdd(OperandFor(h), OperandFor(h), OperandFor(one)), h);
  SetOperationType(Mir->EmitAdd(OperandFor(g), OperandFor(g), OperandFor(one)), g);
  TVariable *z0 = NewTemporary();
  assign(z0, NewZeroConstant());
  TVariable *z = NewTemporary();
  SetOperationType(Mir->EmitEqual(OperandFor(z), OperandFor(c), OperandFor(z0)), z);
  Mir->EmitCompareJump(OperandFor(z), nullptr, loop, opNot);
}

bool TPascalCompiler::ExpectVariableArgument(TFunction *, TVariable *Argument) {
  if (!IsLiteral(Argument)) return false;
  Error(4, CurrentPosition(), "variable", "constant");
  return true;
}
