// Types: type denoters, type declarations, bit fields and the range test of
// typed constants.
//
//   type        = name | "pointer" | "^" name | "string" "[" const "]"
//               | "array" "[" const [ ".." const ] "]" "of" type
//               | "record" { names ":" type ";" } "end"
//   declaration = name "=" ( "bitfield" { bit ":" width ";" } "end"
//               | "record" fields "end" | type-name | type )
//
// Declared types live in Types (written to the unit object); predeclared and
// loaded ones in the symbol store. A denoter that is not a bare name makes an
// anonymous type "?" + n in Types, which keeps it even when the denoter
// turns out invalid, so the numbering of later anonymous types depends on it.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// Kind of an anonymous type while its denoter is being read.
constexpr uint8_t stkProvisional = 3;

bool IsStructuredType(const TStructuredType *Type) { return Type && Type->Kind != stkSimple; }

// Levels of arrays, records and pointers in a type, 0 for a simple type. A
// type met again inside itself (a record that holds a pointer to itself)
// adds nothing. Counting stops past Limit, so the walk stays shallow; each
// type is counted once.
class TTypeDepth {
public:
  explicit TTypeDepth(int32_t Limit) : FLimit(Limit) {}
  int32_t Of(const TStructuredType *Type, int32_t Level = 0) {
    if (!IsStructuredType(Type) || FOpen.count(Type)) return 0;
    if (Level > FLimit) return FLimit + 1;
    if (auto known = FKnown.find(Type); known != FKnown.end()) return known->second;
    FOpen.insert(Type);
    int32_t inner = 0;
    if (Type->Kind == stkRecord) {
      for (const TVariable *field : Type->Fields) inner = std::max(inner, Of(field->VarType, Level + 1));
    } else {
      inner = Of(Type->BaseType, Level + 1);
    }
    FOpen.erase(Type);
    const int32_t depth = std::min(inner + 1, FLimit + 1);
    FKnown[Type] = depth;
    return depth;
  }

private:
  int32_t FLimit;
  std::unordered_set<const TStructuredType *> FOpen;
  std::unordered_map<const TStructuredType *, int32_t> FKnown;
};

}  // namespace

bool TPascalCompiler::TypeNestingFits(const TStructuredType *Type) {
  if (TTypeDepth(MaxTypeNesting).Of(Type) <= MaxTypeNesting) return true;
  if (ErrorCount == 0) Error(54, CurrentPosition(), "a type more than " + std::to_string(MaxTypeNesting) + " deep", "");
  return false;
}

TStructuredType *TPascalCompiler::NewAnonymousType() {
  auto *t = new TStructuredType;
  t->SetFile(FileName);
  t->Kind = stkProvisional;
  t->Named = 0;
  t->ImplementationOnly = InImplementation;
  t->LinkName = "?" + std::to_string(Types->Count());
  Types->AddObject(t->LinkName, t);
  return t;
}

// A bound is a constant expression whose value is a whole number. Reports
// error 4 for anything else; a failed expression was reported by the
// expression parser.
bool TPascalCompiler::ParseConstantBound(int64_t &Value, std::string &Text) {
  TVariable *v = ParseExpression(nullptr);
  if (!v) return false;
  if (v->Kind != vkLiteral) {
    Error(4, CurrentPosition(), "constant", "variable");
    return false;
  }
  Text = v->Value;
  std::optional<int64_t> n = TryTextToInt64(Text);
  if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) {
    Error(4, CurrentPosition(), "numeric constant", Text);
    return false;
  }
  Value = *n;
  return true;
}

void TPascalCompiler::ParseRecordFields(TStructuredType *Record, bool Strict) {
  while (NextText() != "end" && !AtEndOfText()) {
    int first = Record->Fields.Count();
    for (;;) {
      NewRecordField(Record->Fields);
      NextToken();
      if (CurrentText() == ":" || Expect(",") || ErrorCount > 0) break;
    }
    std::string typeToken = Tokenizer->Lookahead1 ? Tokenizer->Lookahead1->Text : std::string();
    TStructuredType *fieldType = ParseType();
    if (Strict && fieldType && fieldType == Record)
      Error(45, CurrentPosition());
    else if (Strict && !fieldType)
      FollowOnError(37, CurrentPosition(), typeToken);
    for (int i = Record->Fields.Count() - 1; i >= first; --i)
      if (!Record->Fields[i]->VarType) Record->Fields[i]->SetType(fieldType);
    NextToken();
    Expect(";");
    if (ErrorCount > 0) break;
  }
  NextToken();
  Expect("end");
  if (Record->Fields.Empty()) Error(36, CurrentPosition());
}

TStructuredType *TPascalCompiler::ParseType() {
  try {
    TNestingLevel level(*this);
    if (!level) return nullptr;
    NextToken();
    std::string word = CurrentText();
    TStructuredType *found = FindType(word);
    if (found && SameText(found->Name, "string")) found = nullptr;
    if (found) return found;
    if (word == "boolean") return ByteType;

    TStructuredType *t = NewAnonymousType();
    if (word == "pointer") {
      t->Kind = stkPointer;
      t->BaseType = ByteType;
      t->DisplayName = "^" + (ByteType ? ByteType->DisplayName : std::string("byte"));
      return t;
    }
    if (word == "^") {
      t->Kind = stkPointer;
      NextToken();
      t->BaseType = FindType(CurrentText());
      if (t->BaseType) {
        TypeNestingFits(t);
        t->DisplayName = "^" + t->BaseType->DisplayName;
      } else {
        t->DisplayName = "^Unknown";
        FollowOnError(37, CurrentPosition(), CurrentTextAsWritten());
      }
      return t;
    }
    if (word == "record") {
      t->Kind = stkRecord;
      t->DisplayName = "record";
      ParseRecordFields(t, false);
      TypeNestingFits(t);
      return t;
    }
    if (word == "string") {
      t->Kind = stkArray;
      t->BaseType = CharType;
      NextToken();
      Expect("[");
      int64_t length = 0;
      std::string text;
      if (!ParseConstantBound(length, text)) return t;
      if (length + 1 > std::numeric_limits<int32_t>::max()) {
        Error(5, CurrentPosition());
        return t;
      }
      t->SetLow(0);
      t->SetHigh(int32_t(length));
      NextToken();
      Expect("]");
      t->DisplayName = "string[" + text + "]";
      return t;
    }
    if (word == "array") {
      t->Kind = stkArray;
      t->DisplayName = "array";
      NextToken();
      Expect("[");
      int64_t low = 0, high = 0;
      std::string lowText, highText;
      if (!ParseConstantBound(low, lowText)) return t;
      if (NextText() != "..") {
        high = low - 1;
        low = 0;
        t->DisplayName += "[" + lowText + "]";
      } else {
        t->DisplayName += "[" + lowText + "..";
        NextToken();
        if (!ParseConstantBound(high, highText)) return t;
        t->DisplayName += highText + "]";
      }
      // Bounds whose element count (with room for a terminating character)
      // leaves the 32-bit range.
      if (high - low + 2 > std::numeric_limits<int32_t>::max() || high + 1 > std::numeric_limits<int32_t>::max()) {
        Error(5, CurrentPosition());
        return t;
      }
      t->SetLow(int32_t(low));
      t->SetHigh(int32_t(high));
      NextToken();
      Expect("]");
      NextToken();
      Expect("of");
      TStructuredType *element = ParseType();
      t->BaseType = element;
      if (!element) {
        FollowOnError(37, CurrentPosition(), CurrentTextAsWritten());
        return t;
      }
      if (!TypeNestingFits(t)) return t;
      // Room for a terminating character.
      if (element == CharType) t->SetHigh(t->High + 1);
      t->DisplayName += " of " + element->DisplayName;
      return t;
    }
    return nullptr;  // "bit" and anything else
  } catch (const std::exception &) {
    return nullptr;
  }
}

// ---------------------------------------------------------------- declarations

TVariable *TPascalCompiler::NewRecordField(TVariablesList &Fields) {
  try {
    NextToken();
    if (!CurrentIsIdentifier()) Error(1, CurrentPosition(), CurrentTextAsWritten());
    std::string name = CurrentTextAsWritten();
    for (TVariable *f : Fields)
      if (SameText(f->Name, name)) {
        Error(14, CurrentPosition(), "this record", name);
        break;
      }
    auto *field = new TVariable;
    field->SetOwner(CurrentRoutine);
    field->Indirect = 0;
    field->SetScope(AtGlobalLevel ? vsGlobal : vsLocal);
    field->DeclPosition = CurrentPosition();
    field->SetName(name);
    field->VolatileDone = field->RegisterDone = 1;
    Fields.Add(field);
    return field;
  } catch (const std::exception &) {
    return nullptr;
  }
}

int32_t TPascalCompiler::ParseTypeDeclarations() {
  try {
    NextToken();  // "type"
    NextToken();
    std::string name = CurrentTextAsWritten();
    int32_t position = CurrentPosition();
    // A reported name has been skipped with the rest of its declaration.
    if (TStructuredType *existing = FindType(name)) {
      Error(14, position, name, DeclaringFileText(existing->FileName));
      return 1;
    }
    if (!CurrentIsIdentifier()) {
      Error(1, position, name);
      return 1;
    }
    NextToken();
    Expect("=");
    std::string next = NextText();
    if (next == "bitfield") {
      NextToken();
      return ParseBitfieldType(name);
    }
    if (next == "record") {
      NextToken();
      auto *record = new TStructuredType;
      record->SetFile(FileName);
      record->SetName(name);
      record->Kind = stkRecord;
      record->ImplementationOnly = InImplementation;
      record->DeclPosition = position;
      Types->AddObject(name, record);
      ParseRecordFields(record, true);
      TypeNestingFits(record);
      return ErrorCount;
    }
    TStructuredType *aliased = Tokenizer->Lookahead1 ? FindType(Tokenizer->Lookahead1->Text) : nullptr;
    TStructuredType *declared = nullptr;
    if (!aliased) {
      std::string typeToken = Tokenizer->Lookahead1 ? Tokenizer->Lookahead1->Text : std::string();
      declared = ParseType();
      if (!declared) {
        FollowOnError(37, CurrentPosition(), typeToken);
        return ErrorCount;
      }
      // Only a type this denoter made is renamed; a predeclared type that a
      // denoter stands for ("boolean" read as byte) becomes an alias.
      int index = Types->IndexOfObject(declared);
      if (index < 0 || !StartsText("?", Types->Strings(index))) {
        aliased = declared;
        declared = nullptr;
      } else {
        Types->Extract(index);
        declared->Name = name;
        declared->LinkName = name;
        declared->DeclPosition = position;
        Types->AddObject(name, declared);
      }
    } else {
      NextToken();
    }
    if (aliased) {
      TypeAliasNames.Add(name);
      TypeAliasTargets.Add(aliased->Name);
    }
    TStructuredType *type = aliased ? aliased : declared;
    type->ImplementationOnly = InImplementation;
    type->Named = 1;
    return 0;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TPascalCompiler::ParseBitfieldType(const std::string &Name) {
  auto *field = new TBitField;
  field->Name = Name;
  BitFields.Add(field);
  int32_t total = 0;
  while (total < 16) {
    NextToken();
    std::string bitName = CurrentTextAsWritten();
    NextToken();
    Expect(":");
    NextToken();
    int32_t width = 1;
    const TToken &t = *Tokenizer->CurrentToken;
    std::optional<int32_t> w;
    if (t.Kind == ptkNumber || t.Kind == ptkHex || t.Kind == ptkBinary) w = TryTextToInt(t.Text);
    if (w && *w >= 0)
      width = *w;
    else
      Error(4, CurrentPosition(), "number", CurrentTextAsWritten());
    field->AddBit(bitName, uint8_t(total), uint8_t(std::min(width, 255)));
    total += std::min(width, 255);
    if (total > 16) {
      Error(5, CurrentPosition());
      return 1;
    }
    NextToken();
    Expect(";");
    if (AtEndOfText()) {
      Error(4, CurrentPosition(), "end", "End of file");
      return 1;
    }
  }
  NextToken();
  Expect("end");
  return 0;
}

// ---------------------------------------------------------------- ranges

bool TPascalCompiler::ConstantFitsType(const std::string &ValueText, const TStructuredType *Type) const {
  if (!Type || IsStructuredType(Type)) return false;
  std::string name = LowerCase(Type->Name);
  if (name == "real") return TryTextToFloat(ValueText).has_value();
  std::optional<int64_t> v = TryTextToInt64(ValueText);
  if (!v) return false;
  struct Range {
    const char *Name;
    int64_t Low, High;
  };
  static constexpr Range ranges[] = {
      {"byte", 0, 255},          {"char", 0, 255},
      {"boolean", 0, 255},       {"short", -128, 127},
      {"word", 0, 65535},        {"integer", -32768, 32767},
      {"longint", INT32_MIN, INT32_MAX}, {"dword", 0, 4294967295LL},
  };
  for (const Range &r : ranges)
    if (name == r.Name) return *v >= r.Low && *v <= r.High;
  return false;
}
