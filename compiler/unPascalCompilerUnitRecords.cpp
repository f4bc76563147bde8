// The variable and type records of a unit object: one variable, parameter,
// constant or record field with its type descriptors (1700), element records
// (1500) and value records (2005).
#include "compiler/unPascalCompilerUnitRecords.h"

#include <stdexcept>

#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

// ---------------------------------------------------------------- helpers

namespace {

struct TSimpleTypeRow {
  std::string_view Name;
  int32_t Code;
};
// Predeclared simple types and their record codes.
constexpr TSimpleTypeRow SimpleTypes[] = {
    {"byte", utcByte},       {"short", utcShort}, {"boolean", utcBoolean}, {"word", utcWord},   {"integer", utcInteger},
    {"longint", utcLongint}, {"real", utcReal},   {"char", utcChar},       {"dword", utcDword},
};

// Type records nest through array elements and pointer targets only; a
// deeper chain is a type that refers to itself.
constexpr int kMaxTypeRecordDepth = 32;

}  // namespace

int32_t SimpleTypeCode(const TStructuredType *Type) {
  if (!Type || Type->Kind != stkSimple) return 0;
  std::string name = LowerCase(Type->Name);
  for (const TSimpleTypeRow &row : SimpleTypes)
    if (row.Name == name) return row.Code;
  return 0;
}

std::string_view SimpleTypeName(int32_t Code) {
  for (const TSimpleTypeRow &row : SimpleTypes)
    if (row.Code == Code) return row.Name;
  return {};
}

std::string TypeNameOf(const TStructuredType *Type) { return Type ? LowerCase(Type->Name) : std::string(); }

std::unique_ptr<TQOBStructure> NewUnitRecord(int32_t Kind) {
  auto r = std::make_unique<TQOBStructure>();
  r->Ints[0] = Kind;
  return r;
}

int32_t RecordTypeIdBase(std::string_view UnitName) {
  // FNV-1a over the lower-case name; 2,000,000 buckets of 1000 identifiers
  // from 1000 on stay well inside the positive 32-bit range.
  uint32_t hash = 2166136261u;
  for (char ch : LowerCase(UnitName)) {
    hash ^= uint8_t(ch);
    hash *= 16777619u;
  }
  return 1000 + int32_t(hash % 2000000u) * 1000;
}

void AppendUnitRecord(TQOBFile &Records, std::unique_ptr<TQOBStructure> Record) {
  Records.Add(Record.get());
  Record.release();
}

void InsertUnitRecordFront(TQOBFile &Records, std::unique_ptr<TQOBStructure> Record) {
  Records.Insert(0, Record.get());
  Record.release();
}

void InsertUnitRecordsFront(TQOBFile &Records, std::vector<std::unique_ptr<TQOBStructure>> Batch) {
  std::vector<TQOBStructure *> front;
  front.reserve(Batch.size());
  for (auto it = Batch.rbegin(); it != Batch.rend(); ++it) front.push_back(it->get());
  Records.InsertRecords(0, front);
  for (auto &r : Batch) r.release();
}

std::array<int32_t, 4> ValueBytes(int64_t Value) {
  uint64_t v = uint64_t(Value);
  return {int32_t(v & 0xFF), int32_t((v >> 8) & 0xFF), int32_t((v >> 16) & 0xFF), int32_t((v >> 24) & 0xFF)};
}

int64_t ConstantTextValue(const std::string &Text) {
  if (auto v = TryTextToInt64(Text)) return *v;
  if (Text.size() >= 3 && Text.front() == '\'' && Text.back() == '\'') {
    const std::string value = StringTokenValue(Text);
    if (value.size() == 1) return uint8_t(value[0]);
  }
  if (Text.size() > 1 && Text[0] == '#')
    if (auto v = TryTextToInt64(Text.substr(1))) return *v;
  if (Text.size() == 1) return uint8_t(Text[0]);
  throw std::invalid_argument("'" + Text + "' is not a valid integer value");
}

// ---------------------------------------------------------------- sizes and classes

namespace {

bool IsStructuredType(const TStructuredType *Type) { return Type && Type->Kind != stkSimple; }

// The variable holds the address of its data: a by-reference parameter, or a
// function result of a structured type.
bool HoldsAddress(const TVariable *V) { return V->Indirect || (V->IsResult && IsStructuredType(V->VarType)); }

// Record code of a type as a variable record writes it.
int32_t VariableTypeCode(const TStructuredType *Type) {
  if (!Type) return utcByte;
  switch (Type->Kind) {
    case stkArray: return utcArray;
    case stkRecord: return utcRecord;
    case stkPointer: return utcPointer;
    case stkSimple: {
      int32_t code = SimpleTypeCode(Type);
      return code ? code : utcByte;
    }
    default: return utcByte;
  }
}

// Record code of an array element or pointer target.
int32_t ElementTypeCode(const TStructuredType *Type) {
  if (!Type) return utcNone;
  return VariableTypeCode(Type);
}

}  // namespace

int32_t TPascalCompiler::AccessWidthClass(const TVariable *Variable, bool AsField) const {
  if (!Variable) return 255;
  if (AsField || HoldsAddress(Variable)) return 2;
  const TStructuredType *type = Variable->VarType;
  if (type && type->Kind == stkArray) type = InnermostBaseType(type);
  switch (SimpleTypeCode(type)) {
    case utcWord:
    case utcInteger:
    case utcDword:
    case utcLongint:
    case utcReal: return 2;
    case utcByte:
    case utcChar:
    case utcBoolean:
    case utcShort: return 1;
    default: return 255;
  }
}

namespace {

// The value record (2005) of a class-1 constant or a simple class-2 one.
std::unique_ptr<TQOBStructure> ValueRecord(const TVariable *V) {
  auto r = NewUnitRecord(urkConstantData);
  r->Strs[0] = V->Name;
  r->Strs[1] = V->Value;
  if (SimpleTypeCode(V->VarType) == utcReal) {
    // Exponent first, then the sign with the top mantissa bits, then the
    // middle and the low mantissa byte.
    MicrochipFloat b = RealTextToMicrochip(V->Value).Bytes;
    r->Ints[1] = b[3];
    r->Ints[2] = b[2];
    r->Ints[3] = b[1];
    r->Ints[4] = b[0];
  } else if (V->VarType && V->VarType->Kind != stkSimple && !TryTextToInt64(V->Value)) {
    // A structured literal (a text) has no integer image.
  } else {
    std::array<int32_t, 4> bytes = ValueBytes(ConstantTextValue(V->Value));
    for (int i = 0; i < 4; ++i) r->Ints[i + 1] = bytes[size_t(i)];
  }
  return r;
}

}  // namespace

// ---------------------------------------------------------------- variable records

void TPascalCompiler::AddVariableRecords(TVariable *Variable, bool AsField) {
  if (!Variable || !UnitRecords) return;
  TVariable &v = *Variable;
  const bool pic18 = IsPic18 != 0;
  const TStructuredType *type = v.VarType;
  const bool pointer = type && type->Kind == stkPointer;

  int32_t kind = urkVariable;
  if (AsField)
    kind = urkElement;
  else if (v.Kind == vkLiteral || (v.Kind == vkRomData && !pointer))
    kind = urkConstant;

  auto r = NewUnitRecord(kind);
  r->Ints[1] = VariableTypeCode(type);
  r->Ints[2] = v.DeclPosition;
  r->Ints[3] = v.Owner ? Routines->IndexOf(v.Owner) : -1;
  const bool qualifiedGlobal = v.Scope == vsGlobal && v.Qualified;
  switch (v.Scope) {
    case vsParameter: r->Ints[4] = 1; break;
    case vsLocal: r->Ints[4] = 0; break;
    case vsGlobal: r->Ints[4] = 2; break;
    default: r->Ints[4] = 3; break;
  }
  if (qualifiedGlobal) r->Ints[4] += kQualifiedScopeOffset;
  // The declaring file's index among the unit's source-file records (9090).
  int fileIndex = Mir->SourceFiles.IndexOf(ExtractFileName(v.FileName));
  r->Ints[5] = fileIndex < 0 ? 0 : fileIndex;
  r->Strs[5] = HoldsAddress(&v) ? "0" : "1";

  // A pointer into program memory (a constant pointer) is a variable in
  // data memory: its parameter block or RAM holds it like any other.
  const bool inDataMemory = v.Kind == vkVariable || (v.Kind == vkRomData && pointer);
  if (inDataMemory) {
    r->Ints[6] = v.FixedAddress;
  } else if (v.Kind == vkLiteral) {
    r->Ints[6] = DataSize(&v, pic18);
  } else {
    r->Ints[6] = type && type->Kind == stkArray ? VariableSize(&v) : DataSize(&v, pic18);
    r->Strs[4] = "org";
    r->Strs[6] = IntToText(v.FixedAddress);
  }
  r->Strs[0] = v.Name;
  if (qualifiedGlobal) {
    r->Strs[0] = v.LinkName;
    r->Strs[6] = v.Name;
  }
  r->Strs[1] = ExtractFileName(v.FileName);
  r->Strs[2] = v.LinkName;
  r->Strs[3] = v.Scope == vsParameter ? IntToText(v.ParamIndex) : "0";
  if (v.Kind == vkVariable && v.Volatile) r->Strs[4] = "VLTL";
  if (v.Kind == vkLiteral && v.TypedConstant) r->Strs[4] = "TYPD";
  if (inDataMemory || v.Kind == vkLiteral)
    r->Strs[6] = v.Scope == vsParameter || AccessWidthClass(&v, AsField) % 2 == 0 ? "2" : "1";
  AppendUnitRecord(*UnitRecords, std::move(r));

  if (IsStructuredType(type)) AddTypeRecords(&v, v.VarType);
  if (AsField) return;
  if (v.Kind == vkRomData && !pointer) {
    if (type && type->Kind == stkArray)
      EmitInitialData(&v);
    else if (!IsStructuredType(type))
      AppendUnitRecord(*UnitRecords, ValueRecord(&v));
  } else if (v.Kind == vkLiteral) {
    AppendUnitRecord(*UnitRecords, ValueRecord(&v));
  }
}

void TPascalCompiler::AddTypeRecords(TVariable *Variable, TStructuredType *Type, int Depth) {
  if (!Variable || !Type || !UnitRecords) return;
  if (Depth > kMaxTypeRecordDepth) throw std::runtime_error("type of '" + Variable->Name + "' refers to itself");
  const bool pic18 = IsPic18 != 0;
  // Element and target records stand for a temporary variable of their type.
  auto descendInto = [&](TStructuredType *Inner) {
    TVariable temporary;
    temporary.Name = Variable->Name;
    temporary.DeclPosition = Variable->DeclPosition;
    temporary.SetType(Inner);
    AddTypeRecords(&temporary, Inner, Depth + 1);
  };
  switch (Type->Kind) {
    case stkArray: {
      auto d = NewUnitRecord(urkTypeDescriptor);
      d->Ints[1] = VariableSize(Variable);
      d->Ints[2] = Type->Count;
      d->Ints[3] = Type->Low;
      d->Ints[4] = Type->High;
      d->Strs[0] = Type->LinkName;
      AppendUnitRecord(*UnitRecords, std::move(d));
      auto e = NewUnitRecord(urkElement);
      e->Ints[1] = ElementTypeCode(Type->BaseType);
      AppendUnitRecord(*UnitRecords, std::move(e));
      if (IsStructuredType(Type->BaseType)) descendInto(Type->BaseType);
      break;
    }
    case stkRecord: {
      auto d = NewUnitRecord(urkTypeDescriptor);
      d->Ints[1] = VariableSize(Variable);
      d->Ints[2] = Type->TypeId;
      AppendUnitRecord(*UnitRecords, std::move(d));
      break;
    }
    case stkPointer: {
      auto d = NewUnitRecord(urkTypeDescriptor);
      const bool romData = Variable->Kind == vkRomData;
      d->Ints[3] = romData ? 1 : 0;
      d->Ints[1] = romData ? (pic18 ? 4 : 2) : DataSize(Variable, pic18);
      d->Ints[2] = 1;
      AppendUnitRecord(*UnitRecords, std::move(d));
      // The target: its element record first, so that readers find the
      // target's code right behind the descriptor whatever the target is.
      TStructuredType *target = Type->BaseType;
      auto e = NewUnitRecord(urkElement);
      e->Ints[1] = ElementTypeCode(target);
      if (!IsStructuredType(target)) {
        e->Strs[0] = Variable->Name;
        e->Ints[2] = Variable->DeclPosition;
      }
      AppendUnitRecord(*UnitRecords, std::move(e));
      if (IsStructuredType(target)) descendInto(target);
      break;
    }
    default: {
      auto e = NewUnitRecord(urkElement);
      e->Ints[1] = ElementTypeCode(Type);
      e->Strs[0] = Variable->Name;
      e->Ints[2] = Variable->DeclPosition;
      AppendUnitRecord(*UnitRecords, std::move(e));
      break;
    }
  }
}
