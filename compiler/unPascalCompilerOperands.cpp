// Operands, temporaries and conversions: temporaries, literal constants,
// character buffers, the types of literal texts, data-type codes and sizes,
// the operand cache, integer/real balancing, loads through an address,
// address-of, labels.
//
// Every MIR operand of a variable comes from OperandFor, so all instructions
// that use a variable share one TIntermObj (a change of its index is seen by
// all of them). Temporaries, literals and buffers live until the compiler is
// reset or freed; nothing is reused within a unit.
#include <cmath>
#include <cstdint>
#include <exception>

#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

// Turns compiler variables into the operands that MIR instructions work on, and makes the helper
// variables and small instruction sequences expressions need. A literal or temporary starts as a
// TVariable, gets its text and type, and reaches an instruction through OperandFor, which builds a
// TIntermObj on first use and finds it again by link name. The conversion routines build on this:
// they make a temporary, emit a cast, assignment or dereference into it and hand back the
// temporary. A variable's type, volatility and address must therefore be settled before its first
// OperandFor, because the cached operand isn't refreshed afterwards. The operand index and the
// operand cache list the same objects, so the reset empties both together.
void TPascalCompiler::ResetStatementState() {
  OperandIndex.clear();
  TransientOperands.clear();
  RomDataOperands.clear();
  OperandCache.Clear();
  TargetOperands.Clear();
  LiteralConstants.Clear();
  BreakLabels.Clear();
  ContinueLabels.Clear();
  DestinationMode = 0;
  WrittenDesignator = 0;
  VarStringElement = {};
  WalkIndex = nullptr;
  WalkStartOffset = nullptr;
  StatementTemps.clear();
  StatementTempRoutine = nullptr;
  StatementTempBytes = 0;
  StatementTempPeaks.clear();
  StatementTempTypes.clear();
  ArgumentTarget = nullptr;
  CallCauses.clear();
  WrittenCalls.clear();
  CurrentBuiltin.clear();
  CallResultBuffer = nullptr;
  ConditionTarget = nullptr;
  ConditionRanges.clear();
  ValueRanges.clear();
  BadCaseLabels.clear();
  ConstantBoundTarget = nullptr;
  WidenedNegation = {};
  ExactValues.clear();
  DeferredBoundWarnings.clear();
}

// ---------------------------------------------------------------- temporaries

TVariable *TPascalCompiler::NewTemporary() {
  // Starts as a byte; NewTemporaryOf sets another type straight afterwards. That must happen
  // before the first OperandFor, which looks up a temporary by name alone and would return the old
  // byte-sized operand after a later change of type.
  auto *v = new TVariable;
  v->Owner = MainRoutine;
  if (MainRoutine) v->SetFile(MainRoutine->FileName);
  v->Scope = vsGlobal;
  // The counter is read here and raised below, so a count of 5 gives "?T5" and the next temporary
  // is "?T6". Unique names matter because the operand cache is keyed by link name.
  v->Name = v->LinkName = "?T" + std::to_string(TempCounter);
  v->Declared = 0;
  v->IsTemporary = 1;
  v->SetType(ByteType);
  Variables->Add(v);
  ++TempCounter;
  return v;
}

TVariable *TPascalCompiler::NewTemporaryOf(TStructuredType *Type) {
  TVariable *v = NewTemporary();
  v->SetType(Type);
  return v;
}

// Gives a temporary a chosen name that may already belong to another variable. Clearing
// IsTemporary makes OperandFor compare size and data type as well as the name, so an alias and the
// variable it overlays can each have an operand of their own shape.
TVariable *TPascalCompiler::NewAlias(const std::string &Name, TStructuredType *Type) {
  TVariable *v = NewTemporaryOf(Type);
  v->Name = v->LinkName = Name;
  v->IsTemporary = 0;
  v->Declared = 0;
  return v;
}

// Leaves the alias without a new address when the whole has none (negative FixedAddress) or is
// reached through a pointer, since its place isn't known here. A whole at 32 with offset 3 puts
// the alias at 35. The sum is formed in 64 bits so that the range check sees the true result.
void TPascalCompiler::PlaceAlias(TVariable *Alias, const TVariable *Whole, int64_t Offset) {
  if (!Alias || !Whole || Whole->Indirect || Whole->FixedAddress < 0) return;
  const int64_t address = int64_t(Whole->FixedAddress) + Offset;
  if (address >= 0 && address <= INT32_MAX) Alias->FixedAddress = int32_t(address);
}

// Temporaries, indirect values and variables without a fixed address are ruled out before the
// symbol store is asked. OperandFor uses the answer to mark the operand volatile, even if the
// variable wasn't declared so.
bool TPascalCompiler::OnDeviceRegister(const TVariable *Variable, int32_t Size) const {
  if (!SymbolStore || Variable->Kind != vkVariable || Variable->FixedAddress < 0 || Variable->IsTemporary ||
      Variable->Indirect)
    return false;
  return SymbolStore->IsDeviceRegister(Variable->FixedAddress, Size);
}

TVariable *TPascalCompiler::CopyToTemporary(TVariable *Value, TStructuredType *Type, bool Volatile) {
  TVariable *t = NewTemporaryOf(Type);
  // Must come before OperandFor(t), which copies the flag into the operand only when it creates
  // it.
  t->Volatile = Volatile;
  SetOperationType(Mir->EmitAssign(OperandFor(t), OperandFor(Value)), t);
  return t;
}

// ---------------------------------------------------------------- literals

void TPascalCompiler::SetLiteralText(TVariable *Literal, const std::string &Name, const std::string &Value) {
  Literal->Name = Name;
  Literal->LinkName = Name;  // Register: the link name is the name
  Literal->Value = Value;
}

// Base for the other literal makers, which overwrite its text and type. The literal belongs to the
// current routine and is kept in LiteralConstants, not in Variables.
TVariable *TPascalCompiler::NewZeroConstant() {
  auto *v = new TVariable;
  v->Owner = CurrentRoutine;
  if (CurrentRoutine) v->SetFile(CurrentRoutine->FileName);
  v->Kind = vkLiteral;
  v->Indirect = 0;
  v->Scope = vsLocal;
  v->DeclPosition = 0;
  SetLiteralText(v, "0", "0");
  v->Declared = 0;
  v->Register = 1;
  v->SetType(ByteType);
  LiteralConstants.Add(v);
  // A new literal has no other exact value (its memory may be that of a
  // literal dropped with a statement's or a body's).
  ExactValues.erase(v);
  return v;
}

// The type follows from the text, so "200" becomes a byte and "300" a word. Use NewTypedLiteral
// where the context fixes the type instead.
TVariable *TPascalCompiler::NewLiteralConstant(const std::string &Text) {
  TVariable *v = NewZeroConstant();
  SetLiteralText(v, Text, Text);
  v->SetType(TypeOfLiteral(Text));
  return v;
}

TVariable *TPascalCompiler::NewTypedLiteral(const std::string &Text, TStructuredType *Type) {
  TVariable *v = NewZeroConstant();
  SetLiteralText(v, Text, Text);
  v->SetType(Type);
  return v;
}

// Value of a hexadecimal digit run; nullopt for an empty run, a non-digit or
// more than 64 bits.
static std::optional<uint64_t> HexValue(std::string_view Digits) {
  // Sixteen digits of four bits fill the 64-bit result exactly, so the shift below can't push out
  // a significant bit. For "1F" the loop gives 1, then 1 * 16 + 15 = 31.
  if (Digits.empty() || Digits.size() > 16) return std::nullopt;
  uint64_t v = 0;
  for (char c : Digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    v = v << 4 | uint64_t(d);
  }
  return v;
}

// number-literal = decimal | real | "$" hex | "0x" hex | "%" binary
TVariable *TPascalCompiler::ParseNumberLiteral() {
  // Binary and hexadecimal spellings are rewritten as decimal text before the literal is named, so
  // $FF and 255 both end up as "255" and can share one operand. A bad hexadecimal run or an
  // exception gives nullptr without a message from here, so the caller has to check.
  try {
    NextToken();
    const TToken &token = *Tokenizer->CurrentToken;
    int32_t position = CurrentPosition();
    std::string text = token.Text;
    TVariable *v = NewZeroConstant();
    v->DeclPosition = position;
    if (!text.empty() && text[0] == '%') {
      text = std::to_string(BinaryTextValue(text.substr(1)));
    } else if (!text.empty() && (text[0] == '$' || StartsText("0x", text))) {
      auto value = HexValue(text.substr(text[0] == '$' ? 1 : 2));
      if (!value) return nullptr;
      // The bits are reinterpreted as signed, so sixteen F digits turn into -1 and are then typed
      // as a negative number.
      text = IntToText(int64_t(*value));
    }
    SetLiteralText(v, text, text);
    // The token kind decides first, so a float token is real whatever its digits look like; other
    // numbers get their type from the size of the value.
    v->SetType(token.Kind == ptkFloat ? RealType : TypeOfLiteral(text));
    LiteralNames.Add(text);
    return v;
  } catch (const std::exception &) {
    return nullptr;
  }
}

// High is an inclusive bound and the low bound is 0, so the array has High + 1 elements. For a
// text of three characters the callers pass 3 and get elements 0 to 3, one more than the
// characters.
TStructuredType *TPascalCompiler::NewCharArrayType(int32_t High, const std::string &Key,
                                                   const std::string &DisplayName) {
  auto *t = new TStructuredType;
  t->SetFile(FileName);
  t->Kind = stkArray;
  t->Named = 0;
  t->BaseType = CharType;
  t->SetLow(0);
  t->SetHigh(High);
  t->LinkName = Key;
  t->Name = Key;
  t->DisplayName = DisplayName;
  Types->AddObject(Key, t);
  return t;
}

// string-literal = "'" { character } "'"
TVariable *TPascalCompiler::ParseStringLiteral(TVariable *Target) {
  try {
    NextToken();
    const TToken &token = *Tokenizer->CurrentToken;
    if (token.Kind != ptkString) {
      Error(4, CurrentPosition(), "string", token.LowerText);
      return nullptr;
    }
    auto *v = new TVariable;
    // Registered before the text is decoded, so the variable is already in the list if decoding
    // throws and nullptr is returned.
    Variables->Add(v);
    v->DeclPosition = CurrentPosition();
    const std::string text = StringTokenValue(token.Text);
    bool arrayTarget = Target && Target->VarType && Target->VarType->Kind == stkArray;
    if (text.size() > 1 || arrayTarget) {
      int32_t sum = 0;
      // Reading the characters as unsigned keeps codes above 127 positive. The sum is added to the
      // name: "AB" contributes 65 + 66 = 131.
      for (unsigned char c : text) sum += c;
      v->Name = "?" + LinkNameText(text) + std::to_string(sum);
      v->LinkName = "?" + v->Name;
      v->Value = text;
      v->SetType(NewCharArrayType(int32_t(text.size()), "?" + std::to_string(Types->Count())));
    } else {
      int32_t code = text.empty() ? 0 : int32_t(uint8_t(text[0]));
      // A single character is stored as its decimal code, so 'A' has the value "65". An empty text
      // is named plain "0" with byte type, and so shares the operand of the numeric byte literal
      // 0.
      v->Name = text.empty() ? std::string("0") : "?" + LinkNameText(text) + std::to_string(code);
      v->LinkName = text.empty() ? std::string("0") : "?" + v->Name;
      v->Value = std::to_string(code);
      v->SetType(ByteType);
    }
    v->Kind = vkLiteral;
    v->Declared = 0;
    v->Owner = CurrentRoutine;
    if (CurrentRoutine) {
      v->SetFile(CurrentRoutine->FileName);
      CurrentRoutine->Variables.push_back(v);
    }
    v->Scope = vsLocal;
    return v;
  } catch (const std::exception &) {
    Error(8, CurrentPosition(), "", "");
    return nullptr;
  }
}

// A real text as written by the folding: digits with an optional sign,
// point and exponent (no "inf" or "nan" spellings).
static bool IsRealText(const std::string &Text) {
  if (Text.find_first_not_of("0123456789+-.eE") != std::string::npos) return false;
  if (Text.find_first_of("0123456789") == std::string::npos) return false;
  return TryTextToFloat(Text).has_value();
}

// Tests run from narrow to wide, and the first match wins: -5 is short, -129 integer, 200 byte,
// 40000 word and 70000 longint. Non-negative values get an unsigned type as long as 16 bits
// suffice. Text that is no number gets a character array type, and each such call registers a new
// one.
TStructuredType *TPascalCompiler::TypeOfLiteral(const std::string &Text) {
  try {
    // The point is tested before the number parsers, so "3.0" stays real although its value is
    // whole.
    if (Text.find('.') != std::string::npos) return RealType;
    if (auto v = TryTextToInt(Text)) {
      int32_t n = *v;
      if (n >= -128 && n <= -1) return ShortType;
      if (n >= -32768 && n <= -129) return IntegerType;
      if (n < -32768) return LongintType;
      if (n <= 255) return ByteType;
      if (n <= 65535) return WordType;
      return LongintType;
    }
    // Reached only when the text didn't parse as a 32-bit integer, for example 3000000000.
    if (TryTextToInt64(Text)) return DwordType;
    // Exponent notation (1E20, as the folding writes large values) is real.
    if (IsRealText(Text)) return RealType;
    auto *t = NewCharArrayType(int32_t(Text.size()), "?" + std::to_string(Types->Count()),
                               "string[" + std::to_string(Text.size()) + "]");
    return t;
  } catch (const std::exception &) {
    return nullptr;
  }
}

// ---------------------------------------------------------------- type codes

int32_t TPascalCompiler::DataTypeCode(const TVariable *Variable) const {
  const TStructuredType *t = Variable ? Variable->VarType : nullptr;
  if (!t) return idtByte;
  switch (t->Kind) {
    case stkArray:
      return idtArray;
    case stkRecord:
      return idtRecord;
    case stkPointer:
      if (Variable->Kind == vkRomData) return IsPic18 && !Is16BitFamily ? 2 : 1;
      return IsPic18 || Is16BitFamily ? 1 : 0;
    default:
      break;
  }
  return DataTypeCodeOf(t);
}

// Types are compared by identity, not by name or kind, so only the compiler's own type objects
// match. A type without a row, such as BooleanType, is treated as a byte. The rows hold member
// pointers, so one constant table serves every compiler instance.
int32_t TPascalCompiler::DataTypeCodeOf(const TStructuredType *Type) const {
  struct Row {
    TStructuredType *const TPascalCompiler::*Type;
    int32_t Code;
  };
  static constexpr Row rows[] = {
      {&TPascalCompiler::ByteType, idtByte},       {&TPascalCompiler::CharType, idtByte},
      {&TPascalCompiler::WordType, idtWord},       {&TPascalCompiler::DwordType, idtDword},
      {&TPascalCompiler::ShortType, idtShort},     {&TPascalCompiler::IntegerType, idtInteger},
      {&TPascalCompiler::LongintType, idtLongint}, {&TPascalCompiler::RealType, idtReal},
  };
  for (const Row &r : rows)
    if (this->*r.Type == Type) return r.Code;
  return idtByte;
}

int32_t TPascalCompiler::TypeBytes(const TVariable *Variable, const TStructuredType *Type) const {
  static const TVariable plain;
  return TypeSizeOf(Variable ? Variable : &plain, Type, IsPic18 != 0);
}

// An indirect value or a structured function result counts as a two-byte address, so that test
// comes before the size of the type. OperandFor looks up literals by this size but stores
// OperandSize in the operand; the two must agree for a literal to be found again.
int32_t TPascalCompiler::VariableSize(const TVariable *Variable) const {
  if (!Variable) return 0;
  const TStructuredType *t = Variable->VarType;
  bool structured = t && (t->Kind == stkArray || t->Kind == stkRecord);
  if ((Variable->IsResult && structured) || Variable->Indirect) return 2;
  if (!t) return 0;
  if (structured) return TypeBytes(Variable, t);
  if (t->Kind == stkPointer) return 2;
  if (t == WordType || t == IntegerType) return 2;
  if (t == DwordType || t == LongintType || t == RealType) return 4;
  // BooleanType may be unset, hence its own null test.
  if (t == ByteType || t == ShortType || t == CharType || (BooleanType && t == BooleanType)) return 1;
  return 0;
}

bool TPascalCompiler::IsStructured(const TVariable *Variable) const {
  const TStructuredType *t = Variable ? Variable->VarType : nullptr;
  return t && (t->Kind == stkArray || t->Kind == stkRecord);
}

bool TPascalCompiler::IsRealValue(const TVariable *Variable) const {
  return Variable && Variable->VarType && Variable->VarType == RealType;
}

bool TPascalCompiler::IsCharArray(const TVariable *Variable) const {
  const TStructuredType *t = Variable ? Variable->VarType : nullptr;
  return t && t->Kind == stkArray && t->BaseType && t->BaseType == CharType;
}

TStructuredType *TPascalCompiler::AddressType(bool CodeMemory) const {
  if (CodeMemory) return IsPic18 ? LongintType : WordType;  // code addresses exceed a byte
  return IsPic18 || Is16BitFamily ? WordType : ByteType;
}

TStructuredType *TPascalCompiler::OffsetType() const { return IsPic18 || Is16BitFamily ? WordType : ByteType; }

TVariable *TPascalCompiler::OffsetLiteral(int64_t Value) {
  // A PIC16 data address fits a byte; an offset into a table in program
  // memory may not, and a byte literal would drop its high byte.
  TStructuredType *type = OffsetType();
  // On a processor with byte offsets, 300 becomes a word; as a byte only 300 - 256 = 44 would
  // remain. Negative offsets are widened as well.
  if (type == ByteType && (Value > 255 || Value < 0)) type = WordType;
  return NewTypedLiteral(IntToText(Value), type);
}

// ---------------------------------------------------------------- operand cache

TIntermObj *TPascalCompiler::CachedOperand(const std::string &LinkName) const {
  auto it = OperandIndex.find(LinkName);
  return it == OperandIndex.end() || it->second.empty() ? nullptr : it->second.front();
}

// LinkName must be set beforehand, because it is the key. Changing it later would leave the
// operand filed under the old name.
void TPascalCompiler::CacheOperand(TIntermObj *Operand) {
  OperandCache.Add(Operand);
  OperandIndex[Operand->LinkName].push_back(Operand);
}

// The cached operand of that name, size and data type: a real 0 and a
// longint 0 are different operands, as are a record and its first field.
static TIntermObj *CachedOperandOfShape(const TPascalCompiler::TOperandIndex &Index, const std::string &LinkName,
                                        int32_t Size, int32_t DataType) {
  auto it = Index.find(LinkName);
  if (it == Index.end()) return nullptr;
  for (size_t i = 0; i < it->second.size(); ++i) {
    TIntermObj *o = it->second[i];
    if (o->Size == Size && o->DataType == DataType) return o;
  }
  return nullptr;
}

// The size of a variable's operand: an indirect value's operand holds its
// address.
int32_t TPascalCompiler::OperandSize(const TVariable *Variable) const {
  const TStructuredType *type = Variable->VarType;
  const bool pointer = type && type->Kind == stkPointer;
  const bool literalArray = Variable->Kind == vkLiteral && type && type->Kind == stkArray;
  // Pointers and literal arrays are exempt and keep their own data size even when marked indirect.
  if (Variable->Indirect && !pointer && !literalArray) return IsPic18 ? 2 : 1;
  return Variable->DataSize(IsPic18 != 0);
}

TIntermObj *TPascalCompiler::OperandFor(TVariable *Variable) {
  if (!Variable) return nullptr;
  const TStructuredType *type = Variable->VarType;
  const bool literal = Variable->Kind == vkLiteral;
  const bool isArray = type && type->Kind == stkArray;
  const bool structured = IsStructured(Variable);
  const bool pointer = type && type->Kind == stkPointer;
  // 11. data type, needed to tell literal operands apart as well
  int32_t dataType = pointer ? idtPointer : DataTypeCode(Variable);
  // In these cases the operand stands for an address rather than the value, so the code of the
  // value's type is replaced.
  if ((Variable->Kind != vkVariable && isArray) || Variable->Kind == vkRomData || Variable->Indirect)
    dataType = idtPointer;
  // 1. A name may stand for more than one shape: a field at offset 0 is
  // named like its record (a by-value record parameter "FARG_F+3" and its
  // first field), an element like its array's element record. Each shape
  // has its own operand, so that a byte field is read as one byte.
  if (!literal) {
    if (TIntermObj *o = CachedOperand(Variable->LinkName)) {
      if (Variable->IsTemporary) return o;
      if (TIntermObj *same = CachedOperandOfShape(OperandIndex, Variable->LinkName, OperandSize(Variable), dataType))
        return same;
    }
  } else if (TIntermObj *o = CachedOperandOfShape(OperandIndex, Variable->LinkName, VariableSize(Variable),
                                                  dataType)) {
    return o;
  }
  // 2.
  if (ErrorCount > 0) return nullptr;
  // 3.
  auto *o = new TIntermObj;
  o->LinkName = Variable->LinkName;
  // Needs the link name set just above. Size and data type, which the shape lookup compares, are
  // filled in later in this same call, so no lookup may come in between.
  CacheOperand(o);
  // Keeps the element count of the table beside its operand, keyed by the operand's address.
  if (Variable->Kind == vkRomData) RomDataOperands[o] = ElementCount(Variable->VarType);
  if (Variable->IsTemporary || literal) {
    o->Transient = 1;
    TransientOperands.emplace_back(o, o->LinkName);
  }
  // 4.
  o->SourceName = Variable->Scope == vsGlobal && Variable->Qualified ? Variable->LinkName : Variable->Name;
  o->FixedAddress = Variable->FixedAddress;
  o->FileName = ExtractFileName(Variable->FileName);
  // 5.
  switch (Variable->Scope) {
    case vsParameter:
      o->StorageClass = scParameter;
      o->PassMode = 2;
      break;
    case vsLocal:
      o->StorageClass = scLocal;
      break;
    case vsGlobal:
      o->StorageClass = scGlobal;
      break;
    default:
      o->StorageClass = scAbsolute;
      break;
  }
  // 6., 7.
  o->IsArray = isArray;
  // Anything that isn't a plain variable counts as a literal, ROM tables included. A pointer held
  // in ROM data is the exception and is treated as a variable.
  o->OperandClass = Variable->Kind == vkVariable ? ocVariable : ocLiteral;
  if (Variable->Kind == vkRomData && pointer) o->OperandClass = ocVariable;
  // 8.
  if (structured && o->OperandClass != ocLiteral) {
    auto *target = TargetOperands.Add(new TIntermObj);
    target->Transient = o->Transient;
    target->DataType = idtByte;
    target->Size = Is16BitFamily ? 2 : 1;
    o->Target = target;
    if (Variable->Kind == vkRomData) target->TypeAttr[2] = mqConstant;
  } else if (Variable->Indirect) {
    auto *target = TargetOperands.Add(new TIntermObj);
    target->Transient = o->Transient;
    target->DataType = DataTypeCode(Variable);
    target->Size = TypeBytes(Variable, type);
    o->Target = target;
  }
  // 9.
  if (Variable->IsTemporary) o->StorageClass = scTemporary;
  // 10.
  o->Size = OperandSize(Variable);
  // 11.
  o->DataType = dataType;
  if (o->DataType != idtPointer) {
    TTypeAttr attr = DataTypeAttrsOf(o->DataType);
    o->TypeAttr[0] = attr[0];
    o->TypeAttr[1] = attr[1];
  }
  if (Variable->Volatile || OnDeviceRegister(Variable, o->Size)) o->TypeAttr[2] = mqVolatile;
  // Replaces a target set above with a constant one-byte target when the ROM data has a value of
  // its own, different from its name.
  if (Variable->Kind == vkRomData && Variable->Value != Variable->Name) {
    auto *target = TargetOperands.Add(new TIntermObj);
    target->Transient = o->Transient;
    target->DataType = idtByte;
    target->Size = 1;
    target->TypeAttr[2] = mqConstant;
    o->Target = target;
  }
  // 12.
  if (Variable->IsResult) o->StorageClass = Variable->CallResult ? scCallResult : scLocal;
  // 13.
  if (literal) {
    // A real literal is stored as the four bytes of its Microchip format image, not as an integer
    // value.
    if (type && type == RealType) {
      auto value = TryTextToFloat(Variable->Value);
      if (value) {
        o->Image = RealToMicrochip(*value).Bytes;
      } else {
        Error(5, CurrentPosition(), "", "");
        o->Image = {0, 0, 0, 0};
      }
    } else if (!isArray) {
      int64_t value = 0;
      // Whole numbers are read directly to keep all 64 bits; a real text used with another type is
      // truncated, and text that yields no number counts as 0.
      if (auto i = TryTextToInt64(Variable->Value))
        value = *i;
      else if (auto r = TryTextToFloat(Variable->Value))
        value = TruncToInt64(*r).value_or(0);
      // The value is split into a low and a high half: 4294967297 gives 1 and 1, and -1 gives -1
      // in both. The unsigned casts make the shift and the split work on the bare bits.
      o->SetValue(int32_t(uint32_t(uint64_t(value))), int32_t(uint32_t(uint64_t(value) >> 32)));
    }
  }
  // 14.
  if (o->OperandClass == ocLiteral) o->StorageClass = scNone;
  // 15.
  o->PassMode = Variable->Scope == vsParameter ? 2 : (AccessWidthClass(Variable) % 2 != 0 ? 1 : 2);
  return o;
}

// ---------------------------------------------------------------- conversions

void TPascalCompiler::PromoteRealOperands(TVariable *&Target, TVariable *&Left, TVariable *&Right) {
  if (!Target) Target = NewTemporary();
  if (!Left || !Right) return;
  auto simple = [](const TVariable *v) { return v->VarType && v->VarType->Kind == stkSimple; };
  // Arrays, records and pointers are never cast here, so one such operand or target leaves all
  // three unchanged.
  if (!simple(Left) || !simple(Right) || !simple(Target)) return;
  auto convert = [this](TVariable *&X, TVariable *T) {
    // A literal 0 is converted without a warning.
    if (X->Value != "0") Warning(9, CurrentPosition(), X->TypeName, T->TypeName);
    SetOperationType(Mir->EmitTypeCast(OperandFor(T), OperandFor(X)), T);
    X = T;
  };
  const bool leftReal = IsRealValue(Left), rightReal = IsRealValue(Right), targetReal = IsRealValue(Target);
  if (leftReal && !rightReal) {
    TVariable *t = NewTemporaryOf(Target->VarType);
    convert(targetReal ? Right : Left, t);
  } else if (rightReal && !leftReal) {
    TVariable *t = NewTemporaryOf(Target->VarType);
    convert(targetReal ? Left : Right, t);
  } else if (!leftReal && !rightReal && targetReal) {
    convert(Left, NewTemporaryOf(RealType));
    convert(Right, NewTemporaryOf(RealType));
  }
}

// Works in two steps: the operand of temporary a gets the variable's operand as its index, then a
// dereference of a is emitted into r. No instruction assigns a itself. The result has the
// variable's type, or the data address type with AsPointer.
TVariable *TPascalCompiler::LoadIndirect(TVariable *Variable, bool AsPointer) {
  if (!Variable) return nullptr;
  TVariable *a;
  if (Variable->Kind == vkRomData) {
    a = NewTemporaryOf(Variable->VarType);
    TIntermObj *index = OperandFor(Variable);
    // OperandFor gives nullptr after an error, so the index is set only on an operand that exists.
    if (TIntermObj *o = OperandFor(a)) o->SetIndex(index);
    if (index) {
      // This changes the shared cached operand, so other instructions using the same ROM variable
      // see it as a constant pointer too.
      index->TypeAttr[2] = mqConstant;
      index->DataType = idtPointer;
    }
    FindLocal("POSTINC1");
    FindLocal("TABLAT");
  } else {
    a = NewTemporaryOf(AsPointer ? AddressType() : Variable->VarType);
    if (TIntermObj *o = OperandFor(a)) o->SetIndex(OperandFor(Variable));
  }
  TVariable *r = NewTemporaryOf(a->VarType);
  SetOperationType(Mir->EmitDereference(OperandFor(r), OperandFor(a)), r);
  return r;
}

TVariable *TPascalCompiler::AddressOf(TVariable *Variable) {
  if (!Variable) return nullptr;
  if (Variable->IsTemporary && !Variable->Indirect)
    Error(4, CurrentPosition(), "simple expression", "complex expression");
  TVariable *t = NewTemporaryOf(AddressType(Variable->Kind == vkRomData));
  t->AddressSpace = Variable->Kind == vkRomData ? asCode : asData;
  bool holdsAddress = (Variable->VarType && Variable->VarType->Kind == stkPointer) || Variable->Indirect;
  // A pointer or indirect variable already contains the address, so its content is copied; taking
  // its address would give the place where the pointer is stored.
  TinstMIR *i = holdsAddress ? Mir->EmitAssign(OperandFor(t), OperandFor(Variable))
                             : Mir->EmitAddressOf(OperandFor(t), OperandFor(Variable));
  SetOperationType(i, t);
  return t;
}

// Adds to an existing offset instead of appending a second one: "FARG_F+3" with N = 2 gives
// "FARG_F+5". The same place thus keeps one spelling, which the operand cache relies on as its
// key. If the text after the first plus isn't a number, the offset is appended.
std::string TPascalCompiler::OffsetName(const std::string &LinkName, int64_t N) {
  size_t plus = LinkName.find('+');
  if (plus != std::string::npos) {
    if (auto base = TryTextToInt64(LinkName.substr(plus + 1)))
      return LinkName.substr(0, plus + 1) + std::to_string(*base + N);
  }
  return LinkName + "+" + std::to_string(N);
}

// ---------------------------------------------------------------- labels

std::string TPascalCompiler::NewLabel() { return BareUnitName(FileName) + "_L_" + std::to_string(LabelCounter++); }

void TPascalCompiler::EmitNamedLabel(const std::string &Text) {
  std::string label = Text;
  size_t colon = label.find(':');
  // Accepts a label written with its colon: "Loop:" is emitted as "Loop". Only the first colon is
  // removed.
  if (colon != std::string::npos) label.erase(colon, 1);
  Mir->EmitLabel(label);
}

TinstMIR *TPascalCompiler::LastInstruction() const { return Mir->At(Mir->Count() - 1); }

// The type comes from the result, not from the operands. A null instruction is ignored, so emit
// calls can be passed in directly; a null result counts as a byte.
void TPascalCompiler::SetOperationType(TinstMIR *Instruction, const TVariable *Result) {
  if (Instruction) Instruction->OperationType = DataTypeCode(Result);
}

void TPascalCompiler::SetLastOperationType(int32_t Code) {
  if (TinstMIR *i = LastInstruction()) i->OperationType = Code;
}

// Default for the choice of operand in a call: the result variable is used as it is, and routine
// and target play no part.
TVariable *TPascalCompiler::PassOperand(TFunction *, TVariable *ResultVariable, TVariable *) {
  return ResultVariable;
}

// Keeps the base behaviour for PIC processors; a rule for them that depends on the routine or
// target would go here.
TVariable *TPascalCompilerPic::PassOperand(TFunction *Routine, TVariable *ResultVariable, TVariable *Target) {
  return TPascalCompiler::PassOperand(Routine, ResultVariable, Target);
}
