// Variables, constants and constant data.
//
//   var-declaration   = name { "," name } ":" type
//                       { ";" ( "absolute" const | "volatile" | "register" ) }
//   const-declaration = name "=" expression
//                     | name ":" type [ "=" ( expression | initial-values ) ]
//                       [ ";" "org" number ]
//   initial-values    = string | "(" value { "," value } ")"
//
// Constants of simple types keep their value as text (class 1). Constant
// arrays and records keep their element values in RomData (class 2) and
// reach the device as code: on PIC16 each becomes a routine of RETLW
// instructions "table__" + name; on PIC18 (and the 16-bit family) its bytes
// are written as constant data records (kind 2005) of the unit object.
#include <algorithm>
#include <cmath>
#include <exception>
#include <cstdint>
#include <optional>

#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "compiler/unQobFile.h"
#include "editor/unPascalTokenSource.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// Upper bound of the elements of one constant array: beyond the code memory
// of every device, low enough that an absurd bound cannot exhaust memory.
constexpr int64_t MaxConstantElements = 1 << 16;

// The number of simple elements of a type (1 for a non-array), without
// overflow: counts beyond the limit come back as the limit + 1.
int64_t SimpleElementCount(const TStructuredType *Type) {
  int64_t count = 1;
  for (int depth = 0; Type && Type->Kind == stkArray && depth < 64; ++depth, Type = Type->BaseType) {
    count *= std::max<int64_t>(Type->Count, 0);
    if (count > MaxConstantElements) return MaxConstantElements + 1;
  }
  return Type ? count : 0;
}

bool IsStructuredKind(const TStructuredType *Type) {
  return Type && (Type->Kind == stkArray || Type->Kind == stkRecord);
}

}  // namespace

uint8_t TPascalCompiler::ConfigCategoryOf(const TVariable *Variable) const {
  for (const auto &entry : ConfigCategories)
    if (entry.first == Variable) return entry.second;
  return 4;
}

// Marks every variable of the current routine declared since the last
// settled one as settled, with or without the modifier's flag.
void TPascalCompiler::SettleModifier(bool Volatile, bool Flag) {
  if (!CurrentRoutine) return;
  auto &vars = CurrentRoutine->Variables;
  for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
    TVariable *v = *it;
    if (!v) continue;
    if (Volatile) {
      if (v->VolatileDone) break;
      v->VolatileDone = 1;
      if (Flag) v->Volatile = 1;
    } else {
      if (v->RegisterDone) break;
      v->RegisterDone = 1;
      if (Flag) {
        v->Register = 1;
        v->LinkName = v->Name;
      }
    }
  }
}

// Advances past the ";" between two declarations. The token after it may be
// a directive, which fires on the way: when no declaration follows it, the
// section ends here and its closing ";" is already consumed.
bool TPascalCompiler::PassSemicolon() {
  NextToken();
  if (NextIsKeyword() || AtEndOfText()) {
    SectionEndConsumed = 1;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- var

TVariable *TPascalCompiler::NewVariable() {
  TVariable *existing = nullptr;
  try {
    NextToken();
    if (!CurrentIsIdentifier()) Error(1, CurrentPosition(), CurrentText());
    std::string name = CurrentTextAsWritten();
    existing = FindLocal(name);
    if (existing && (existing->Owner == CurrentRoutine || (existing->Scope == vsGlobal && AtGlobalLevel)))
      Error(14, CurrentPosition(), name,
            DeclaringFileText(existing->Owner ? existing->Owner->FileName : existing->FileName));
    if (!CurrentRoutine) return existing;
    auto *v = new TVariable;
    v->SetOwner(CurrentRoutine);
    v->Indirect = 0;
    v->SetQualified(InImplementation);
    v->SetScope(AtGlobalLevel ? vsGlobal : vsLocal);
    v->DeclPosition = CurrentPosition();
    v->SetName(name);
    if (Defines.IndexOf("___sfr") >= 0) {
      // Registers of a device definition unit keep their own names.
      v->LinkName = name;
      v->Used = 1;
    }
    CurrentRoutine->Variables.push_back(v);
    Variables->Add(v);
    return v;
  } catch (const std::exception &) {
    return existing;
  }
}

int32_t TPascalCompiler::ParseVarDeclarations() {
  const int32_t errorsBefore = ErrorCount;
  try {
    NextToken();  // "var"
    while (!NextIsKeyword() && !AtEndOfText() && ErrorCount <= 20) {
      std::vector<TVariable *> group;
      group.push_back(NewVariable());
      while (NextText() == "," && ErrorCount == errorsBefore) {
        NextToken();
        group.push_back(NewVariable());
      }
      // A name that was reported has been skipped with the rest of its
      // declaration: the section ends there.
      if (ErrorCount > errorsBefore) break;
      NextToken();
      Expect(":");
      TStructuredType *type = ParseType();
      if (type && type == CharType) type = ByteType;
      if (!type || type == UnknownType) FollowOnError(37, CurrentPosition(), CurrentTextAsWritten());
      for (TVariable *v : group) {
        if (!v || v->VarType) continue;
        v->SetType(type);
        if (type && (type->Kind == stkRecord || type->Kind == stkPointer)) v->Space = 2;
      }
      // Modifiers, each after a ";" of its own.
      for (;;) {
        if (NextText() != ";") break;
        std::string modifier = AfterNextText();
        if (modifier == "absolute") {
          NextToken();
          NextToken();
          std::string address = "0";
          TVariable *value = ParseExpression(nullptr);
          if (!value)
            Error(4, CurrentPosition(), "constant", CurrentTextAsWritten());
          else if (value->Kind == vkLiteral)
            address = value->Value;
          else
            Error(4, CurrentPosition(), "constant", value->Name);
          std::optional<int64_t> a = TryTextToInt64(address);
          if (a && (*a < 0 || *a > INT32_MAX)) {
            Error(5, CurrentPosition());
            a.reset();
          }
          for (TVariable *v : group)
            if (v) v->FixedAddress = a ? int32_t(*a) : 0;
        } else if (modifier == "volatile") {
          NextToken();
          NextToken();
          SettleModifier(true, true);
        } else if (modifier == "register") {
          NextToken();
          NextToken();
          SettleModifier(false, true);
        } else {
          break;
        }
      }
      if (Tokenizer->Lookahead1 && Tokenizer->Lookahead1->Kind == ptkIdentifier) {
        SettleModifier(true, false);
        SettleModifier(false, false);
      }
      const TToken *after = Tokenizer->Lookahead2.get();
      bool more = NextText() == ";" && after &&
                  (after->Kind == ptkIdentifier || after->Kind == ptkComment || after->Kind == ptkDirective);
      if (!more) break;
      if (!PassSemicolon()) break;
    }
  } catch (const std::exception &) {
    return 1;
  }
  return ErrorCount > errorsBefore ? ErrorCount - errorsBefore : 0;
}

// ---------------------------------------------------------------- const

TVariable *TPascalCompiler::NewConstantSymbol(const std::string &Name, int32_t Position, uint8_t Kind,
                                              uint8_t Scope) {
  auto *v = new TVariable;
  v->SetOwner(CurrentRoutine);
  v->SetKind(Kind);
  v->SetQualified(InImplementation);
  v->SetScope(Scope);
  v->DeclPosition = Position;
  v->SetName(Name);
  v->LinkName = LowerCase(Name);
  v->VolatileDone = v->RegisterDone = 1;
  CurrentRoutine->Variables.push_back(v);
  Variables->Add(v);
  return v;
}

int32_t TPascalCompiler::ParseConstDeclarations() {
  const int32_t errorsBefore = ErrorCount;
  auto failures = [&] { return ErrorCount > errorsBefore ? ErrorCount - errorsBefore : 0; };
  try {
    NextToken();  // "const"
    while (!NextIsKeyword() && CurrentRoutine) {
      // 1. The name.
      NextToken();
      if (!CurrentIsIdentifier() || Tokenizer->CurrentToken->Kind == ptkNull) {
        Error(1, CurrentPosition(), CurrentTextAsWritten());
        return failures();
      }
      std::string name = CurrentTextAsWritten();
      int32_t position = CurrentPosition();
      // 2. Redeclaration in this source, or an override of another unit's.
      if (TVariable *existing = FindLocal(name)) {
        if (SameText(existing->FileName, FileName)) {
          Error(14, position, name, DeclaringFileText(FileName));
          return failures();
        }
        if (AfterNextText() != "^") Warning(5, position, name, DeclaringFileText(existing->FileName));
      }
      // 3.-5. The value and the type.
      NextToken();
      bool typed = CurrentText() == ":";
      TStructuredType *type = nullptr;
      std::string valueText;
      bool haveText = false;
      auto readValue = [&]() -> bool {
        TVariable *value = ParseExpression(nullptr);
        if (ErrorCount > errorsBefore) return false;
        if (value && value->Kind == vkLiteral) {
          valueText = value->Value;
          haveText = true;
          // A constant declared without a type is a value of the smallest
          // type that holds it, whatever the types of what it is made of.
          TValueRange range;
          if (!type)
            type = value->VarType && !(IntegerTypeRange(value->VarType, range) && value->VarType != CharType &&
                                      value->VarType != BooleanType)
                       ? value->VarType
                       : TypeOfLiteral(value->Value);
        } else {
          if (!type && value) type = value->VarType;
          Error(4, CurrentPosition(), "constant expression", "complex expression");
        }
        return true;
      };
      if (!typed) {
        Expect("=");
        if (!readValue()) return failures();
      } else {
        std::string typeToken = Tokenizer->Lookahead1 ? Tokenizer->Lookahead1->Text : std::string();
        type = ParseType();
        if (!type) {
          FollowOnError(37, CurrentPosition(), typeToken);
          return failures();
        }
        if (type->Kind == stkSimple) {
          NextToken();
          Expect("=");
          if (!readValue()) return failures();
          if (haveText && !ConstantFitsType(valueText, type)) Error(5, CurrentPosition());
        }
      }
      if (!type) {
        FollowOnError(37, CurrentPosition(), CurrentTextAsWritten());
        return failures();
      }
      // 6. The constant by the kind of its type.
      TVariable *constant = nullptr;
      if (IsStructuredKind(type)) {
        constant = NewConstantSymbol(name, position, vkRomData, vsGlobal);
        constant->SetType(type);
        int64_t length = SimpleElementCount(type);
        if (length > MaxConstantElements) {
          Error(5, position);
          return failures();
        }
        constant->RomData.assign(size_t(length), 0.0);
        if (!typed) {
          constant->Value = valueText;
          for (size_t i = 0; i < valueText.size() && i + 1 < constant->RomData.size(); ++i)
            constant->RomData[i] = double((unsigned char)valueText[i]);
        } else {
          NextToken();
          Expect("=");
          int32_t index = 0;
          ParseInitialValues(type, constant, index);
        }
        // Reported once the data is read: the report skips to the ";".
        if (!AtGlobalLevel) Error(26, position);
      } else if (type->Kind == stkPointer) {
        constant = NewConstantSymbol(name, position, vkRomData, vsGlobal);
        constant->SetType(type);
      } else {
        constant = NewConstantSymbol(name, position, vkLiteral, AtGlobalLevel ? vsGlobal : vsLocal);
        constant->SetType(type);
        constant->Value = valueText;
        // A constant declared with its type computes as a value of that
        // type, whatever its value (a negation of an integer -5 is signed).
        constant->TypedConstant = typed ? 1 : 0;
        uint8_t category = Defines.IndexOf("___config_osc") >= 0      ? 0
                           : Defines.IndexOf("___config_wdt") >= 0    ? 1
                           : Defines.IndexOf("___config_borpor") >= 0 ? 2
                                                                      : 4;
        if (category != 4) ConfigCategories.emplace_back(constant, category);
      }
      // 7. A fixed address in code memory, for constant arrays and records.
      if (AfterNextText() == "org") {
        NextToken();
        Expect(";");
        NextToken();
        NextToken();
        std::optional<int64_t> address;
        const TToken &t = *Tokenizer->CurrentToken;
        if (t.Kind == ptkNumber || t.Kind == ptkHex) address = TryTextToInt64(t.Text);
        bool valid = IsStructuredKind(type) && address && *address >= 0 && *address <= INT32_MAX;
        if (!valid) Error(52, CurrentPosition());
        if (IsStructuredKind(type)) constant->FixedAddress = valid ? int32_t(*address) : -1;
      }
      // 8. The next declaration.
      if (NextText() != ";") {
        if (AtEndOfText() || ErrorCount > errorsBefore + 20) break;
        continue;
      }
      const TToken *after = Tokenizer->Lookahead2.get();
      if (!after || (after->Kind != ptkIdentifier && after->Kind != ptkDirective)) break;
      if (!PassSemicolon()) break;
    }
  } catch (const std::exception &) {
    return 1;
  }
  return failures();
}

// ---------------------------------------------------------------- initial values

int32_t TPascalCompiler::ParseInitialValues(TStructuredType *Type, TVariable *Constant, int32_t &Index) {
  if (ErrorCount > 0 || !Type || !Constant) return 0;
  auto store = [&](double value) {
    if (Index >= 0 && size_t(Index) < Constant->RomData.size()) Constant->RomData[size_t(Index)] = value;
  };
  if (Type->Kind == stkSimple) {
    TVariable *value = ParseExpression(nullptr);
    double number = 0;
    if (value && value->Kind == vkLiteral) {
      std::optional<long double> f = TryTextToFloat(value->Value);
      if (f) number = double(*f);
      // An element holds what its type holds, said as a constant assigned
      // to a variable of that type is said.
      TValueRange range;
      const std::optional<int64_t> whole = TryTextToInt64(value->Value);
      if (whole && IntegerTypeRange(Type, range) && (*whole < range.Low || *whole > range.High)) {
        const int32_t bits = 8 * std::clamp(int32_t(Type->Size), 1, 4);
        const uint64_t mask = (uint64_t(1) << bits) - 1, low = uint64_t(*whole) & mask;
        const bool negative = IsSignedType(Type) && (low >> (bits - 1)) != 0;
        const int64_t stored = negative ? int64_t(low) - int64_t(mask) - 1 : int64_t(low);
        Warning(20, CurrentPosition(), std::to_string(*whole) + " does not fit in " + TypeDisplayText(Type),
                std::to_string(stored));
      }
    } else {
      Error(4, CurrentPosition(), "constant expression", "complex expression");
    }
    store(number);
    ++Index;
    return 0;
  }
  if (Type->Kind == stkArray) {
    const int32_t n = std::max(Type->Count, 0);
    const TToken *next = Tokenizer->Lookahead1.get();
    if (Type->BaseType == CharType && next && (next->Kind == ptkString || next->Kind == ptkChar)) {
      NextToken();
      std::string text;
      if (next->Kind == ptkChar || Tokenizer->CurrentToken->Kind == ptkChar) {
        std::optional<int32_t> code = TryTextToInt(CurrentTextAsWritten().substr(1));
        text.assign(1, char(code ? *code : 0));
      } else {
        text = StringTokenValue(CurrentTextAsWritten());
      }
      if (int32_t(text.size()) < n) {
        for (int32_t i = 0; i < n; ++i) {
          store(i < int32_t(text.size()) ? double((unsigned char)text[size_t(i)]) : 0.0);
          ++Index;
        }
      } else {
        Error(28, CurrentPosition(), "found " + std::to_string(text.size()) + " characters");
      }
      return 0;
    }
    NextToken();
    Expect("(");
    int32_t count = 0;
    while (count < n && ErrorCount == 0) {
      ParseInitialValues(Type->BaseType, Constant, Index);
      ++count;
      if (ErrorCount > 0 || count == n || NextText() == ")") break;
      NextToken();
      if (CurrentText() != ",") {
        Error(4, CurrentPosition(), std::to_string(n) + " elements", std::to_string(count) + " elements");
        break;
      }
    }
    if (ErrorCount > 0) return 0;
    NextToken();
    if (CurrentText() != ")")
      Error(4, CurrentPosition(), std::to_string(n) + " elements", "more than " + std::to_string(n));
    if (count < n) {
      Warning(15, CurrentPosition(), Constant->Name);
      int64_t next = Index + (n - count) * std::max<int64_t>(SimpleElementCount(Type->BaseType), 1);
      Index = int32_t(std::min<int64_t>(next, MaxConstantElements + 1));
    }
    return 0;
  }
  // A constant holds numbers and strings, and arrays of them.
  Error(33, CurrentPosition(), Type->Kind == stkRecord ? ": constants of records are not supported" : "");
  return 0;
}

// ---------------------------------------------------------------- constant data

std::vector<uint8_t> TPascalCompiler::ConstantDataBytes(const TVariable *Constant) const {
  std::vector<uint8_t> bytes;
  const TStructuredType *element = InnermostBaseType(Constant->VarType);
  const bool real = element && SameText(element->Name, "real");
  const int32_t size = real ? 4 : std::clamp(element ? element->Size : 1, 1, 4);
  for (double value : Constant->RomData) {
    if (real) {
      MicrochipFloat b = RealToMicrochip(value).Bytes;
      bytes.insert(bytes.end(), b.begin(), b.end());
      continue;
    }
    // Truncated towards zero; the element's bytes of the two's complement.
    long double t = std::trunc((long double)value);
    int64_t n = t >= 9.2e18L || t <= -9.2e18L ? 0 : int64_t(t);
    for (int32_t k = 0; k < size; ++k) bytes.push_back(uint8_t(uint64_t(n) >> (8 * k)));
  }
  return bytes;
}

void TPascalCompiler::EmitConstantTables() {
  if (IsPic18) return;
  // Tables made here are appended to Variables' owners only; collect first.
  std::vector<TVariable *> constants;
  for (TVariable *v : *Variables)
    if (v && v->Kind == vkRomData && v->Declared) constants.push_back(v);
  for (TVariable *v : constants)
    if (!FindRoutine("table__" + v->Name)) EmitTableRoutine(v);
}

void TPascalCompiler::EmitTableRoutine(TVariable *Constant) {
  auto *table = new TFunction;
  table->SetFile(FileName);
  table->SetName("table__" + Constant->Name);
  table->SetLinkName("table__" + Constant->LinkName);
  table->DeclPosition = Constant->DeclPosition;
  table->SetFixedAddress(Constant->FixedAddress);
  Routines->Add(table);
  TIntermObj *operand = RoutineOperand(table);
  Mir->EmitRoutineBegin(operand);
  for (uint8_t b : ConstantDataBytes(Constant)) Mir->EmitAsmText("RETLW\t" + std::to_string(b), 0);
  Mir->EmitRoutineEnd(operand);
}

void TPascalCompiler::EmitInitialData(TVariable *Constant) {
  if ((!IsPic18 && !Is16BitFamily) || !Constant || !UnitRecords) return;
  std::vector<uint8_t> bytes = ConstantDataBytes(Constant);
  int64_t size = std::clamp<int64_t>(TypeSizeOf(Constant, Constant->VarType, IsPic18), 0, MaxConstantElements * 4);
  bytes.resize(size_t(size), 0);
  for (size_t i = 0; i < bytes.size(); i += 4) {
    TQOBStructure *r = UnitRecords->AddNew();
    r->Ints[0] = 2005;
    size_t n = std::min<size_t>(4, bytes.size() - i);
    for (size_t k = 0; k < n; ++k) r->Ints[1 + k] = bytes[i + k];
    r->Ints[5] = int32_t(n);
  }
}

// ---------------------------------------------------------------- identifier uses

bool TPascalCompilerPic::HasIdentifierUses(const std::string &Name, const std::string &Text, int32_t Count) {
  TPascalTokenSource source;
  source.SetLine(Text, 1);
  const std::string wanted = LowerCase(Name);
  uint32_t matches = 0, others = 0;
  while (!source.IsLineEnd()) {
    std::string token = source.TokenText();
    int kind = source.TokenKind();
    if (token == wanted)
      ++matches;
    else if (kind == ptkIdentifier || kind == ptkNumber || kind == ptkFloat || kind == ptkHex || kind == ptkBinary)
      ++others;
    source.NextToken();
  }
  return matches >= uint16_t(Count) && others > 0;
}
