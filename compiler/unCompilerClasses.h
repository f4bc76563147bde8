// The compiler's symbol classes: variables (also parameters and constants),
// routines, types and bit fields, with their owning containers.
//
// Ownership: TVariablesList, TProceduresList, TStructuredTypeKontejner,
// TMapList and TBitField::Bits own their items and free them last first.
// A TStructuredType owns its Fields list and the field variables in it. A
// TFunction's Variables and Calls, a TStructuredType's BaseType and every
// Owner/VarType pointer only refer to objects owned elsewhere.
//
// Link names are lower case and derived by SetName; call SetOwner and
// SetScope before SetName, since the link name depends on both. Pointer
// sizes depend on the family, so every size function takes the PIC18 flag.
#pragma once
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/SparseMembers.h"
#include "platform/StrUtils.h"
#include "platform/TObject.h"
#include "platform/TStringList.h"

class TFunction;
class TStructuredType;
class TBitField;

// TVariable::Scope
enum TVariableScope : uint8_t {
  vsParameter = 0,
  vsLocal = 1,
  vsGlobal = 2,
  vsAbsolute = 3,  // fixed address or special register
};

// TVariable::Kind
enum TVariableKind : uint8_t {
  vkVariable = 0,
  vkLiteral = 1,  // constant with a literal value
  vkRomData = 2,  // constant placed in code memory
};

// TVariable::AddressSpace
enum TAddressSpace : uint8_t {
  asNone = 0,
  asData = 1,  // an address in data memory (RAM)
  asCode = 2,  // an address in program memory
};

// TStructuredType::Kind
enum TStructuredTypeKind : uint8_t {
  stkSimple = 0,
  stkArray = 1,
  stkRecord = 2,
  stkPointer = 7,
};

// A list that owns its items: Delete, Clear and the destructor free them,
// Clear and the destructor from the last to the first. Extract hands an item
// back to the caller without freeing it. Revision changes with every change
// other than an append, so that an index kept beside the list can tell an
// append (more items, same revision) from a change of the items it holds.
template <class T>
class TOwnedList : public TObject {
public:
  TOwnedList() = default;
  TOwnedList(const TOwnedList &) = delete;
  TOwnedList &operator=(const TOwnedList &) = delete;
  ~TOwnedList() override { Clear(); }

  int Count() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  T *Items(int index) const {
    CheckIndex(index, Count());
    return FItems[size_t(index)];
  }
  T *operator[](int index) const { return Items(index); }
  T *First() const { return Items(0); }
  T *Last() const { return Items(Count() - 1); }

  // Takes ownership; returns the item.
  T *Add(T *item) {
    FItems.push_back(item);
    return item;
  }
  T *Insert(int index, T *item) {
    CheckIndex(index, Count() + 1);
    FItems.insert(FItems.begin() + index, item);
    ++FRevision;
    return item;
  }
  int IndexOf(const T *item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
      if (FItems[i] == item) return int(i);
    return -1;
  }
  // Removes without freeing; the caller owns the item.
  T *Extract(int index) {
    T *item = Items(index);
    FItems.erase(FItems.begin() + index);
    ++FRevision;
    return item;
  }
  // Removes the item without freeing it; nullptr when not held.
  T *Extract(const T *item) {
    int i = IndexOf(item);
    return i < 0 ? nullptr : Extract(i);
  }
  void Delete(int index) { delete Extract(index); }
  // Frees the item when held; returns its former index or -1.
  int Remove(const T *item) {
    int i = IndexOf(item);
    if (i >= 0) Delete(i);
    return i;
  }
  void Clear() {
    std::vector<T *> items;
    items.swap(FItems);
    ++FRevision;
    for (auto it = items.rbegin(); it != items.rend(); ++it) delete *it;
  }
  // Frees the items from index From on for which Doomed holds; the others
  // keep their order. Returns the number freed.
  template <class TPredicate>
  int DeleteFrom(int From, TPredicate Doomed) {
    size_t kept = std::min(size_t(std::max(From, 0)), FItems.size());
    int freed = 0;
    for (size_t i = kept; i < FItems.size(); ++i) {
      if (Doomed(static_cast<const T *>(FItems[i]))) {
        delete FItems[i];
        ++freed;
      } else {
        FItems[kept++] = FItems[i];
      }
    }
    FItems.resize(kept);
    if (freed) ++FRevision;
    return freed;
  }
  uint64_t Revision() const { return FRevision; }

  typename std::vector<T *>::const_iterator begin() const { return FItems.begin(); }
  typename std::vector<T *>::const_iterator end() const { return FItems.end(); }

private:
  static void CheckIndex(int index, int limit) {
    if (index < 0 || index >= limit) throw std::out_of_range("list index out of bounds: " + std::to_string(index));
  }
  std::vector<T *> FItems;
  uint64_t FRevision = 0;
};

// A variable, parameter, function result, temporary or constant.
class TVariable : public TObject {
public:
  std::string Name;      // source name ("result" for a function result)
  std::string LinkName;  // assembler name, built by SetName
  std::string FileName;  // declaring source file
  TFunction *Owner = nullptr;  // declaring routine; the main routine for globals
  uint8_t Scope = vsParameter;
  uint8_t Kind = vkVariable;
  int32_t ParamIndex = 0;  // parameters declared before this one
  TStructuredType *VarType = nullptr;
  std::string TypeName = "Unknown";  // TypeDisplayText(VarType)
  uint8_t Qualified = 0;  // a global's link name carries the unit name
  uint8_t Indirect = 0;   // holds the address of its data
  int32_t FixedAddress = -1;
  std::string Value;     // a constant's value as text
  std::string UnitName;  // BareUnitName(FileName)
  int32_t DeclPosition = 0;  // line shl 16 or column
  uint8_t Declared = 1;  // 0: compiler-made; neither written out nor reported unused
  uint8_t Used = 0;
  uint8_t Volatile = 0;
  uint8_t VolatileDone = 0;
  uint8_t Register = 0;  // link name is the source name; never reported unused
  uint8_t RegisterDone = 0;
  TSparseVector<double> RomData;  // element values of a constant array
  uint8_t IsResult = 0;
  uint8_t IsTemporary = 0;
  uint8_t CallResult = 0;
  uint8_t Space = 1;  // 2: parameter or local of record or pointer type
  // A literal that computes as a value of its type, not as the number it
  // holds: an element of a constant array read with constant indexes, and
  // what folding such an element gives. Other literals fold exactly.
  uint8_t TypedConstant = 0;
  // A constant folded as the operation's variables compute it, in a type
  // the destination may not read alike (254 for 10 - 12 computed in byte):
  // a store of it stores its bits, as a store of such a variable does.
  uint8_t FoldedInType = 0;
  // An address taken with AddressOf: asData (of data memory) or asCode (of
  // program memory); asNone for any other value.
  uint8_t AddressSpace = 0;

  ~TVariable() override;

  // Sets Owner; with a routine also takes its file, and becomes global when
  // the routine's link name is "main" (ignoring case) unless absolute.
  void SetOwner(TFunction *Routine);
  // Sets Name and, when there is an Owner, rebuilds LinkName.
  void SetName(const std::string &S);
  void SetScope(uint8_t S);
  void SetQualified(uint8_t B) { Qualified = B; }
  void SetKind(uint8_t K) { Kind = K; }
  void SetType(TStructuredType *T);
  void SetFile(const std::string &F);

  // The space its storage takes (the free DataSize).
  int32_t DataSize(bool Pic18) const;
};

class TVariablesList : public TOwnedList<TVariable> {};

// A procedure or function.
class TFunction : public TObject {
public:
  std::string LinkName;  // "_" + lower-case name, unless set directly
  std::string FileName;
  std::string Name;
  TStructuredType *ResultType = nullptr;  // nil for a procedure
  TVariable *ResultVariable = nullptr;
  int32_t FixedAddress = -1;
  std::vector<TVariable *> Variables;  // parameters, locals, constants in declaration order
  std::vector<TFunction *> Calls;      // routines this one calls
  TStringList Labels;                  // labels of the routine's asm blocks
  TStringList SavedContext;            // context-save cells of an interrupt routine
  std::string UnitName;
  int32_t DeclPosition = 0;
  int32_t RoutineId = 0;  // ties variable records to the routine record in a unit object
  std::string ResultTypeName;
  std::string ExitLabel;
  int32_t BodyStart = 0;
  int32_t BodyEnd = 0;
  int32_t OrgAddress = -1;
  // The routine whose block declares this one; nil at the outer level.
  TFunction *Enclosing = nullptr;

  void SetName(const std::string &S);
  void SetLinkName(const std::string &S) { LinkName = S; }
  void SetFile(const std::string &F);
  void SetResultType(TStructuredType *T) { ResultType = T; }
  void SetFixedAddress(int32_t A) { FixedAddress = A; }
  void SetResultVariable(TVariable *V);
  // Number of Variables with Scope 0.
  int32_t ParamCount() const;
};

// Routines in declaration or load order. The finders give the last routine
// of a name, as a search from the end would, through hash indexes kept
// beside the list (routines are looked up for every statement). Invariant:
// a routine's Name and LinkName are set before it joins the list and do not
// change while it is held; Debug builds check every look-up against a
// search from the end.
class TProceduresList : public TOwnedList<TFunction> {
public:
  // The last routine whose Name / LinkName equals Text ignoring case;
  // nullptr when none.
  TFunction *LastByName(std::string_view Text) const;
  TFunction *LastByLinkName(std::string_view Text) const;
  // The last routine whose Name or LinkName equals Text ignoring case.
  TFunction *LastByNameOrLinkName(std::string_view Text) const;

private:
  using TIndex = std::unordered_map<std::string, int, TTextHashIgnoreCase, TTextEqualIgnoreCase>;
  void UpdateIndex() const;
  static int Lookup(const TIndex &Index, std::string_view Text);
  mutable TIndex FByName, FByLinkName;  // name -> index of its last routine
  mutable uint64_t FIndexRevision = 0;
  mutable int FIndexed = 0;  // items [0, FIndexed) are in the indexes
};

// Name and link-name indexes over one routine's Variables, standing in for
// searches from the end of a routine that holds many: the main routine of a
// device unit declares thousands of registers and bits, each declaration
// looked up first. Variables join a routine's list with their names set
// (parameters, which get their final link names later, are not indexed:
// their routine is searched directly). The index follows appends and starts
// over for another routine or a list that no longer extends what it saw.
// Debug builds check that the variables the index saw are still there under
// the names it took: at every look-up in a short list, and in a long one
// (a device unit's thousands of constants) once for as many look-ups as the
// list holds, which keeps a long unit's compile linear.
class TVariableIndex {
public:
  // The last variable of Routine whose Name / LinkName equals Text ignoring
  // case; nullptr when none.
  TVariable *LastByName(const TFunction &Routine, std::string_view Text);
  TVariable *LastByLinkName(const TFunction &Routine, std::string_view Text);
  void Reset();

private:
  using TIndex = std::unordered_map<std::string, size_t, TTextHashIgnoreCase, TTextEqualIgnoreCase>;
  void Follow(const TFunction &Routine);
  // Debug builds: the check above, after a look-up of Text that found V.
  void Check(const TFunction &Routine, std::string_view Text, const TVariable *V, bool ByName);
  const TFunction *FRoutine = nullptr;
  size_t FIndexed = 0;               // Variables [0, FIndexed) are in the indexes
  const TVariable *FLast = nullptr;  // Variables[FIndexed - 1]
  TIndex FByName, FByLinkName;       // name -> index of its last variable
  // Debug builds: each indexed variable with the names it was indexed
  // under, and the look-ups since they were last all checked.
  struct TSeen {
    const TVariable *Variable;
    std::string Name, LinkName;
  };
  std::vector<TSeen> FSeen;
  size_t FUnchecked = 0;
};

// A type: simple, array, record or pointer.
class TStructuredType : public TObject {
public:
  std::string FileName;
  std::string Name;
  int32_t Low = 0;
  int32_t Count = 0;  // High - Low + 1
  int32_t High = 0;
  uint8_t Kind = stkSimple;
  std::string UnitName;
  std::string LinkName;     // UnitName + "_" + Name
  std::string DisplayName;  // Name, or "string[n]" for string types
  TVariablesList Fields;    // fields of a record
  TStructuredType *BaseType = nullptr;  // element of an array, target of a pointer
  uint8_t Named = 1;
  uint8_t ImplementationOnly = 1;
  int32_t Size = 1;  // bytes of a simple type
  int32_t TypeId = 0;
  int32_t DeclPosition = 0;

  void SetLow(int32_t L);
  void SetHigh(int32_t H);
  // Call SetFile first: the link name takes the unit name.
  void SetName(const std::string &S);
  void SetFile(const std::string &F);
};

// Type name -> type, names compared ignoring case, in registration order.
// Owns the types; each type is held by one entry. Where a name is
// registered twice, look-ups give the first registration.
class TStructuredTypeKontejner : public TObject {
public:
  TStructuredTypeKontejner() = default;
  TStructuredTypeKontejner(const TStructuredTypeKontejner &) = delete;
  TStructuredTypeKontejner &operator=(const TStructuredTypeKontejner &) = delete;
  ~TStructuredTypeKontejner() override { Clear(); }

  int Count() const { return int(FItems.size()); }
  const std::string &Strings(int index) const { return At(index).Name; }
  TStructuredType *Objects(int index) const { return At(index).Type; }
  TStructuredType *operator[](int index) const { return Objects(index); }

  // Takes ownership of Type; returns the new entry's index.
  int AddObject(std::string Name, TStructuredType *Type);
  int IndexOf(std::string_view Name) const;
  int IndexOfObject(const TStructuredType *Type) const;
  TStructuredType *FindType(std::string_view Name) const;
  // Removes an entry without freeing its type; the caller owns it.
  TStructuredType *Extract(int index);
  void Delete(int index) { delete Extract(index); }
  void Clear();

private:
  struct Entry {
    std::string Name;
    TStructuredType *Type = nullptr;
  };
  const Entry &At(int index) const;

  std::vector<Entry> FItems;
  std::unordered_map<std::string, int> FFirstIndex;  // lower-case name -> first entry
};

// One named bit range of a 16-bit bit-field type.
class TBit : public TObject {
public:
  std::string Name;         // lower case
  std::string DisplayName;  // as written
  uint8_t Offset = 0;       // first bit
  uint8_t Width = 1;        // number of bits
  TBitField *Owner = nullptr;
};

// A 16-bit bit-field type; the widths of its bits add up to 16.
class TBitField : public TObject {
public:
  std::string Name;
  TOwnedList<TBit> Bits;

  // Appends a bit named DisplayName (its Name is the lower-case form).
  TBit *AddBit(const std::string &DisplayName, uint8_t Offset, uint8_t Width);
};

// Owning list the IDE's main window keeps one of per build.
class TMapList : public TOwnedList<TObject> {};

// Size in bytes of Type for Variable (whose Kind decides pointer sizes);
// 0 when either is nil.
int32_t TypeSizeOf(const TVariable *Variable, const TStructuredType *Type, bool Pic18);
// As TypeSizeOf, but a simple type's size comes from its DisplayName.
int32_t TypeSizeByName(const TVariable *Variable, const TStructuredType *Type, bool Pic18);
// The space a variable's storage takes: its data, the address of a constant
// array in code memory, or a data pointer when it is Indirect.
int32_t DataSize(const TVariable *Variable, bool Pic18);
// The size of the value a variable holds, also of one reached through an
// address (whose storage is that address): the width an expression stored
// into it is computed in.
int32_t ValueSize(const TVariable *Variable, bool Pic18);
// "Unknown" for nil; the name of a named type; otherwise built from the kind.
std::string TypeDisplayText(const TStructuredType *Type);
// Byte offset of a parameter in its routine's argument block: the DataSizes
// of the parameters before it in its owner's Variables (all of them when it
// is missing from that list); 0 without an owner.
int32_t ParamOffset(const TVariable *Variable, bool Pic18);
// Names a parameter after its routine's argument block: "FARG_" + routine
// name (+ "+" + offset); other variables are left alone.
void SetParamLinkName(TVariable *Variable, bool Pic18);
