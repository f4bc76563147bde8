/*
 * Derives the names, sizes and argument offsets of the compiler's symbols and keeps the look-up
 * tables over them. Setters store derived text as of the moment they run: a variable's link name
 * comes from its owner, scope and unit as they stand then, and later changes to these do not
 * rebuild it. Type sizes come from one recursive walk over base types and fields, with indirect
 * variables and constant arrays settled before it starts. The routine and variable indexes catch
 * up with their lists at the next look-up, whereas the type container adjusts its index during
 * each change.
 */
#include "unCompilerClasses.h"

#include <algorithm>
#include <limits>

#include "platform/StrUtils.h"
#include "unCompilerUtils.h"

namespace {

// Types loaded from a damaged unit object may refer to themselves through
// BaseType or a field's type. Walks deeper than this are cut short (size 0,
// text "Unknown") instead of recursing without end; real programs nest far
// less.
constexpr int kMaxTypeNesting = 64;

// Saturates rather than wraps, so the size of a huge array stays a large positive number and does
// not turn negative or small.
int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// Count = High - Low + 1 in 32 bits; extreme bounds wrap instead of overflowing.
int32_t BoundsCount(int32_t low, int32_t high) { return int32_t(uint32_t(int64_t(high) - low + 1)); }

// The pointer variable's own Kind decides, not the type it points to: vkRomData takes 4 bytes on
// PIC18 and 2 elsewhere. Any other Kind, and a null Variable, gets the data pointer size.
int32_t PointerSize(const TVariable *Variable, bool Pic18) {
  if (Variable && Variable->Kind == vkRomData) return Pic18 ? 4 : 2;
  return Pic18 ? 2 : 1;
}

int32_t DataPointerSize(bool Pic18) { return Pic18 ? 2 : 1; }

// The comparison is exact, letter case included: "word" gives 2, while "Word" or a name outside
// the table gives 0.
int32_t SimpleSizeByName(const std::string &displayName) {
  struct Row {
    const char *Name;
    int32_t Size;
  };
  static constexpr Row kSizes[] = {
      {"word", 2},  {"integer", 2}, {"dword", 4}, {"longint", 4}, {"longword", 4},
      {"real", 4},  {"short", 1},   {"byte", 1},  {"char", 1},    {"boolean", 1},
  };
  for (const Row &r : kSizes)
    if (displayName == r.Name) return r.Size;
  return 0;
}

// Shared walk of TypeSizeOf and TypeSizeByName; they differ only in where a
// simple type's size comes from.
int32_t SizeOfType(const TVariable *Variable, const TStructuredType *Type, bool Pic18, bool byName, int depth) {
  // A null Variable gives 0 even for a simple type, although the variable matters only for
  // pointers.
  if (!Variable || !Type || depth > kMaxTypeNesting) return 0;
  switch (Type->Kind) {
    case stkSimple:
      return byName ? SimpleSizeByName(Type->DisplayName) : Type->Size;
    case stkArray:
      // The product is formed in 64 bits, where two 32-bit factors always fit, and clamped
      // afterwards. An array of 10 words gives 2 * 10 = 20; a nested array multiplies once per
      // level.
      return ClampToInt32(int64_t(SizeOfType(Variable, Type->BaseType, Pic18, byName, depth + 1)) * Type->Count);
    case stkRecord: {
      int64_t sum = 0;
      // The field itself is passed as the variable, so a pointer field is sized by its own Kind
      // and not by that of the record variable.
      for (const TVariable *field : Type->Fields) sum += SizeOfType(field, field->VarType, Pic18, byName, depth + 1);
      return ClampToInt32(sum);
    }
    case stkPointer:
      // The target type is not walked. A record that holds a pointer to its own type therefore
      // ends here.
      return PointerSize(Variable, Pic18);
    default:
      return 0;
  }
}

std::string DisplayText(const TStructuredType *Type, int depth) {
  if (!Type || depth > kMaxTypeNesting) return "Unknown";
  // A named type stops the walk with its name, so a pointer to a named record TNode reads "^
  // TNode". Named starts as 1, so a type that should be spelled out from its parts needs it
  // cleared.
  if (Type->Named) return Type->Name;
  switch (Type->Kind) {
    case stkSimple:
      return Type->Name;
    case stkArray:
      // Bounds 0 and 3 over byte read "array[0..3] of byte".
      return "array[" + std::to_string(Type->Low) + ".." + std::to_string(Type->High) + "] of " +
             DisplayText(Type->BaseType, depth + 1);
    case stkRecord:
      return "record";
    case stkPointer:
      return "^ " + DisplayText(Type->BaseType, depth + 1);
    default:
      return "Unknown";
  }
}

}  // namespace

// ---- TVariable ----

TVariable::~TVariable() = default;

void TVariable::SetOwner(TFunction *Routine) {
  Owner = Routine;
  if (!Routine) return;
  // Copies the routine's file name, so the routine has to have its file set before it is given
  // variables.
  SetFile(Routine->FileName);
  // Scope starts as vsParameter, so a new variable of the main routine turns global here without a
  // SetScope call. A later SetScope overrides this again.
  if (LowerCase(Routine->LinkName) == "main" && Scope != vsAbsolute) SetScope(vsGlobal);
}

void TVariable::SetName(const std::string &S) {
  Name = S;
  if (!Owner) return;
  // An absolute variable keeps its name as written; the other scopes get a lower-case link name
  // with a prefix.
  if (Scope == vsAbsolute) {
    LinkName = S;
    return;
  }
  std::string prefix;
  switch (Scope) {
    case vsGlobal:
      // A qualified global Counter in unit Geom becomes "geom_counter". Unqualified, the prefix
      // stays empty and the separator below still makes it "_counter".
      if (Qualified) prefix = UnitName;
      break;
    case vsLocal:
      // The owner's link name already starts with an underscore when TFunction::SetName built it:
      // local Temp of routine Foo becomes "_foo_local_temp".
      prefix = LowerCase(Owner->LinkName) + "_local";
      break;
    case vsParameter:
      prefix = LowerCase(Owner->LinkName) + "_param";
      break;
    default:
      prefix = "unknown_scope";
      break;
  }
  LinkName = LowerCase(prefix + "_" + S);
}

void TVariable::SetScope(uint8_t S) {
  Scope = S;
  if (S == vsAbsolute) {
    Used = 1;
    Qualified = 0;
  } else if (S == vsParameter || (S == vsLocal && Kind != vkLiteral)) {
    // A local literal keeps its Qualified flag as it was, so Kind has to be set before the scope
    // for this test to see it. Global scope leaves the flag alone as well.
    Qualified = 1;
  }
}

void TVariable::SetType(TStructuredType *T) {
  VarType = T;
  // The text is a copy: renaming the type or changing its bounds afterwards does not reach
  // variables that already have it.
  TypeName = TypeDisplayText(T);
}

void TVariable::SetFile(const std::string &F) {
  FileName = F;
  UnitName = BareUnitName(F);
}

// The leading :: is needed because the member hides the free function of the same name inside the
// class.
int32_t TVariable::DataSize(bool Pic18) const { return ::DataSize(this, Pic18); }

// ---- TFunction ----

void TFunction::SetName(const std::string &S) {
  Name = S;
  // "Foo" becomes "_foo" and "Main" becomes "_main". TVariable::SetOwner looks for "main" without
  // the underscore, so the main routine has to get that link name directly.
  LinkName = "_" + LowerCase(S);
}

void TFunction::SetFile(const std::string &F) {
  FileName = F;
  UnitName = BareUnitName(F);
}

void TFunction::SetResultVariable(TVariable *V) {
  ResultVariable = V;
  // Takes the type name as it is now, so the variable needs its type first. Passing null clears
  // the variable but leaves the earlier type name.
  if (V) ResultTypeName = V->TypeName;
}

int32_t TFunction::ParamCount() const {
  int32_t n = 0;
  for (const TVariable *v : Variables)
    if (v && v->Scope == vsParameter) ++n;
  return n;
}

// ---- TProceduresList ----

void TProceduresList::UpdateIndex() const {
  // An append leaves the revision alone, so the next look-up indexes just the new routines. An
  // insertion or removal shifts positions, and the tables are then rebuilt from the start.
  if (FIndexRevision != Revision() || FIndexed > Count()) {
    FByName.clear();
    FByLinkName.clear();
    FIndexed = 0;
    FIndexRevision = Revision();
  }
  for (; FIndexed < Count(); ++FIndexed) {
    const TFunction *f = Items(FIndexed);
    // A null item is left out of the tables but still counted in FIndexed, which keeps table
    // positions equal to list positions.
    if (!f) continue;
    // Overwriting makes the highest position win, which gives the last routine of a name; emplace
    // would keep the first.
    FByName.insert_or_assign(f->Name, FIndexed);
    FByLinkName.insert_or_assign(f->LinkName, FIndexed);
  }
}

// The -1 for a missing name lies below every position, which LastByNameOrLinkName relies on when
// it takes the larger of two results.
int TProceduresList::Lookup(const TIndex &Index, std::string_view Text) {
  auto it = Index.find(Text);
  return it == Index.end() ? -1 : it->second;
}

namespace {

#ifndef NDEBUG
// The search from the end that the indexes stand for.
TFunction *SearchFromEnd(const TProceduresList &List, std::string_view Text, bool ByName, bool ByLinkName) {
  for (int i = List.Count() - 1; i >= 0; --i) {
    TFunction *f = List[i];
    if (f && ((ByName && SameText(f->Name, Text)) || (ByLinkName && SameText(f->LinkName, Text)))) return f;
  }
  return nullptr;
}
#endif

}  // namespace

TFunction *TProceduresList::LastByName(std::string_view Text) const {
  UpdateIndex();
  const int i = Lookup(FByName, Text);
  TFunction *f = i < 0 ? nullptr : Items(i);
  // With NDEBUG defined the assert and its linear search vanish together, which is why
  // SearchFromEnd is compiled under the same condition.
  assert(f == SearchFromEnd(*this, Text, true, false) && "a routine was renamed while in its list");
  return f;
}

TFunction *TProceduresList::LastByLinkName(std::string_view Text) const {
  UpdateIndex();
  const int i = Lookup(FByLinkName, Text);
  TFunction *f = i < 0 ? nullptr : Items(i);
  assert(f == SearchFromEnd(*this, Text, false, true) && "a routine was renamed while in its list");
  return f;
}

TFunction *TProceduresList::LastByNameOrLinkName(std::string_view Text) const {
  UpdateIndex();
  // The larger position is the later routine: a match by name at 3 and by link name at 7 gives 7,
  // and a single match beats the -1 of the other.
  const int i = std::max(Lookup(FByName, Text), Lookup(FByLinkName, Text));
  TFunction *f = i < 0 ? nullptr : Items(i);
  assert(f == SearchFromEnd(*this, Text, true, true) && "a routine was renamed while in its list");
  return f;
}

// ---- TVariableIndex ----

void TVariableIndex::Reset() {
  FRoutine = nullptr;
  FIndexed = 0;
  FLast = nullptr;
  FByName.clear();
  FByLinkName.clear();
  FSeen.clear();
  FUnchecked = 0;
}

void TVariableIndex::Follow(const TFunction &Routine) {
  const std::vector<TVariable *> &list = Routine.Variables;
  // The index stays valid while the routine is the same, the list has not shrunk and the last
  // variable seen is still in its place. A replacement further forward is not noticed here, so
  // indexed entries must stay put.
  if (FRoutine != &Routine || list.size() < FIndexed || (FIndexed > 0 && list[FIndexed - 1] != FLast)) {
    Reset();
    FRoutine = &Routine;
  }
  for (; FIndexed < list.size(); ++FIndexed) {
    const TVariable *v = list[FIndexed];
#ifndef NDEBUG
    // Null entries are recorded too, so that FSeen[i] always belongs to Variables[i] when Check
    // compares them.
    FSeen.push_back(v ? TSeen{v, v->Name, v->LinkName} : TSeen{nullptr, {}, {}});
#endif
    if (!v) continue;
    FByName.insert_or_assign(v->Name, FIndexed);
    FByLinkName.insert_or_assign(v->LinkName, FIndexed);
  }
  // Remembered so that the next call can tell an extended list from a different one by a single
  // comparison.
  FLast = FIndexed > 0 ? list[FIndexed - 1] : nullptr;
}

void TVariableIndex::Check([[maybe_unused]] const TFunction &Routine, [[maybe_unused]] std::string_view Text,
                           [[maybe_unused]] const TVariable *V, [[maybe_unused]] bool ByName) {
#ifndef NDEBUG
  // What was found still has the name looked up.
  assert((!V || SameText(ByName ? V->Name : V->LinkName, Text)) && "a variable was renamed while in its routine");
  // Every variable the index saw is still in its place under its names: the
  // index then answers as a search from the end would.
  if (FSeen.size() > 64 && ++FUnchecked < FSeen.size()) return;
  // In a list of 1000 variables, 999 look-ups return above and the thousandth comes here, so the
  // full scan costs about one comparison per look-up.
  FUnchecked = 0;
  for (size_t i = 0; i < FSeen.size(); ++i) {
    const TSeen &seen = FSeen[i];
    const TVariable *v = Routine.Variables[i];
    assert(v == seen.Variable && "a variable of a routine was replaced while indexed");
    assert((!v || (SameText(v->Name, seen.Name) && SameText(v->LinkName, seen.LinkName))) &&
           "a variable was renamed while in its routine");
  }
#endif
}

TVariable *TVariableIndex::LastByName(const TFunction &Routine, std::string_view Text) {
  Follow(Routine);
  auto it = FByName.find(Text);
  // Follow has just made sure that the list is at least as long as what was indexed, so the stored
  // position is in range.
  TVariable *v = it == FByName.end() ? nullptr : Routine.Variables[it->second];
  Check(Routine, Text, v, true);
  return v;
}

TVariable *TVariableIndex::LastByLinkName(const TFunction &Routine, std::string_view Text) {
  Follow(Routine);
  auto it = FByLinkName.find(Text);
  TVariable *v = it == FByLinkName.end() ? nullptr : Routine.Variables[it->second];
  Check(Routine, Text, v, false);
  return v;
}

// ---- TStructuredType ----

void TStructuredType::SetLow(int32_t L) {
  Low = L;
  // Count is provisional until both bounds are set: with High still 0, a Low of 5 gives -4, and a
  // High of 9 then gives 5.
  Count = BoundsCount(Low, High);
}

void TStructuredType::SetHigh(int32_t H) {
  High = H;
  Count = BoundsCount(Low, High);
}

void TStructuredType::SetName(const std::string &S) {
  Name = S;
  LinkName = UnitName + "_" + S;
  // Resets the display name as well, so a text that differs from the name has to be assigned after
  // this call.
  DisplayName = S;
}

void TStructuredType::SetFile(const std::string &F) {
  FileName = F;
  UnitName = BareUnitName(F);
}

// ---- TStructuredTypeKontejner ----

const TStructuredTypeKontejner::Entry &TStructuredTypeKontejner::At(int index) const {
  // The negative test comes before the cast, which would turn -1 into a huge position. The vector
  // access itself checks nothing.
  if (index < 0 || index >= Count()) throw std::out_of_range("type list index out of bounds: " + std::to_string(index));
  return FItems[size_t(index)];
}

int TStructuredTypeKontejner::AddObject(std::string Name, TStructuredType *Type) {
  assert((!Type || IndexOfObject(Type) < 0) && "a type is owned by one container entry");
  int index = Count();
  // The key has to be made before the next line moves Name away.
  FFirstIndex.emplace(LowerCase(Name), index);  // keeps an earlier registration
  FItems.push_back({std::move(Name), Type});
  return index;
}

int TStructuredTypeKontejner::IndexOf(std::string_view Name) const {
  auto it = FFirstIndex.find(LowerCase(Name));
  return it == FFirstIndex.end() ? -1 : it->second;
}

// A type is held by one entry, so the search may run from the end, where the
// types that a declaration has just made are.
int TStructuredTypeKontejner::IndexOfObject(const TStructuredType *Type) const {
  // The test sees i before the decrement, so the unsigned counter stops at 0 without wrapping and
  // entry 0 is still examined.
  for (size_t i = FItems.size(); i-- > 0;)
    if (FItems[i].Type == Type) return int(i);
  return -1;
}

TStructuredType *TStructuredTypeKontejner::FindType(std::string_view Name) const {
  int i = IndexOf(Name);
  return i < 0 ? nullptr : FItems[size_t(i)].Type;
}

// Only the entries behind the removed one move, so only their index entries
// change: taking out one of the last entries (as a type declaration does
// with the anonymous type its denoter made) costs nothing per earlier type.
TStructuredType *TStructuredTypeKontejner::Extract(int index) {
  // At throws on a bad index before anything changes, so the unchecked accesses below are in
  // range.
  TStructuredType *t = At(index).Type;
  std::string name = LowerCase(FItems[size_t(index)].Name);
  FItems.erase(FItems.begin() + index);
  for (size_t i = size_t(index); i < FItems.size(); ++i) {
    auto it = FFirstIndex.find(LowerCase(FItems[i].Name));
    // A moved entry was at i + 1 before. If the index holds another number, an earlier entry of
    // the same name is the first one and stays so. Removing entry 0 of a, b, c turns b from 1 to 0
    // and c from 2 to 1.
    if (it != FFirstIndex.end() && it->second == int(i) + 1) it->second = int(i);
  }
  // The removed entry's name goes to the next entry of that name, if any.
  auto it = FFirstIndex.find(name);
  // If the removed entry was a later duplicate, the index holds a smaller number and needs no
  // change.
  if (it != FFirstIndex.end() && it->second == index) {
    FFirstIndex.erase(it);
    // The removed entry was the first of its name, so no entry before index can bear it and the
    // search starts there.
    for (size_t i = size_t(index); i < FItems.size(); ++i)
      if (LowerCase(FItems[i].Name) == name) {
        FFirstIndex.emplace(name, int(i));
        break;
      }
  }
  return t;
}

void TStructuredTypeKontejner::Clear() {
  std::vector<Entry> items;
  // The container is already empty while the types are being freed, so a destructor that reached
  // it would find no half-freed entries.
  items.swap(FItems);
  FFirstIndex.clear();
  for (auto it = items.rbegin(); it != items.rend(); ++it) delete it->Type;
}

// ---- TBitField ----

TBit *TBitField::AddBit(const std::string &DisplayName, uint8_t Offset, uint8_t Width) {
  // Bits owns the new bit from here on; the returned pointer merely refers to it.
  TBit *bit = Bits.Add(new TBit);
  bit->Name = LowerCase(DisplayName);
  bit->DisplayName = DisplayName;
  bit->Offset = Offset;
  bit->Width = Width;
  bit->Owner = this;
  return bit;
}

// ---- Free functions ----

int32_t TypeSizeOf(const TVariable *Variable, const TStructuredType *Type, bool Pic18) {
  return SizeOfType(Variable, Type, Pic18, false, 0);
}

int32_t TypeSizeByName(const TVariable *Variable, const TStructuredType *Type, bool Pic18) {
  return SizeOfType(Variable, Type, Pic18, true, 0);
}

// An array of 10 words is 20 bytes as an ordinary variable, but as a vkLiteral it counts as its
// address: 4 bytes on PIC18, 2 otherwise.
int32_t ValueSize(const TVariable *Variable, bool Pic18) {
  if (!Variable) return 0;
  const TStructuredType *type = Variable->VarType;
  if (type && type->Kind == stkPointer) return PointerSize(Variable, Pic18);
  // A constant array lives in code memory; the variable is its address.
  if (type && type->Kind == stkArray && Variable->Kind == vkLiteral) return Pic18 ? 4 : 2;
  return TypeSizeOf(Variable, type, Pic18);
}

int32_t DataSize(const TVariable *Variable, bool Pic18) {
  // Comes before any look at the type: an indirect record of 20 bytes takes 2 bytes on PIC18 and 1
  // elsewhere, whatever its Kind.
  if (Variable && Variable->Indirect == 1) return DataPointerSize(Pic18);
  return ValueSize(Variable, Pic18);
}

std::string TypeDisplayText(const TStructuredType *Type) { return DisplayText(Type, 0); }

int32_t ParamOffset(const TVariable *Variable, bool Pic18) {
  if (!Variable || !Variable->Owner) return 0;
  int64_t offset = 0;
  for (const TVariable *v : Variable->Owner->Variables) {
    // The variable is recognised by identity, not by name. After a word and a byte parameter held
    // directly, the third one gets offset 2 + 1 = 3.
    if (v == Variable) break;
    if (v && v->Scope == vsParameter) offset += DataSize(v, Pic18);
  }
  return ClampToInt32(offset);
}

void SetParamLinkName(TVariable *Variable, bool Pic18) {
  if (!Variable || !Variable->Owner || Variable->Scope != vsParameter) return;
  // The parameters before this one must already be in the owner's list with their types and
  // Indirect flags set, since their sizes make up the offset. The third parameter of the example
  // becomes "FARG_Foo+3", the first plain "FARG_Foo".
  int32_t offset = ParamOffset(Variable, Pic18);
  Variable->LinkName = "FARG_" + Variable->Owner->Name;
  if (offset != 0) Variable->LinkName += "+" + std::to_string(offset);
}
