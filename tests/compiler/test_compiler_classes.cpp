/*
 * Tests the compiler's symbol classes: how variables, routines and types get their link names, how
 * large data is on each device family, how types are displayed, and how the containers find and
 * free their items. Most tests build their types through TTypeSet, which owns them, and then walk
 * a table of cases. Where PIC16 and PIC18 differ, a table holds one column for each, selected by a
 * bool argument. The ownership tests use subclasses that write their names to the shared list
 * gFreed on destruction, so each of those tests clears it first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/unCompilerClasses.h"
#include "compiler/unCompilerUtils.h"
#include "platform/StrUtils.h"

namespace {

// Symbols whose destructor records its name, to check ownership and the
// order in which owning lists free their items.
std::vector<std::string> gFreed;

// The lists delete their items through base class pointers, so this relies on the base destructor
// being virtual. The name is assigned directly, which leaves the link name out of the test.
struct TLoggedVariable : TVariable {
  explicit TLoggedVariable(std::string n) { Name = std::move(n); }
  ~TLoggedVariable() override { gFreed.push_back(Name); }
};
struct TLoggedFunction : TFunction {
  explicit TLoggedFunction(std::string n) { Name = std::move(n); }
  ~TLoggedFunction() override { gFreed.push_back(Name); }
};
// The body of this destructor runs before the base class frees Fields, so a type is logged ahead
// of its own fields.
struct TLoggedType : TStructuredType {
  explicit TLoggedType(std::string n) { Name = std::move(n); }
  ~TLoggedType() override { gFreed.push_back(Name); }
};
// Declares its own Name, unlike the three classes above, which use the inherited one.
struct TLoggedObject : TObject {
  explicit TLoggedObject(std::string n) : Name(std::move(n)) {}
  ~TLoggedObject() override { gFreed.push_back(Name); }
  std::string Name;
};

// The types of the size and text tests; `Types` owns them.
struct TTypeSet {
  // The pointers returned by the functions below are borrowed from this container; callers must
  // not delete them, and they are valid only as long as the set.
  TStructuredTypeKontejner Types;

  // Sets the file before the name, because a type's link name starts with its unit. The kind keeps
  // its default.
  TStructuredType *Simple(const std::string &name, int32_t size) {
    auto *t = new TStructuredType;
    t->SetFile("/src/System.zeul");
    t->SetName(name);
    t->Size = size;
    Types.AddObject(name, t);
    return t;
  }
  // The container key uses the current count, so unnamed arrays get distinct keys. Setting the
  // bounds also sets Count: 1 and 10 give 10 elements.
  TStructuredType *Array(TStructuredType *element, int32_t low, int32_t high, bool named = false) {
    auto *t = new TStructuredType;
    t->Kind = stkArray;
    t->Named = named;
    t->Name = named ? "TArr" : "";
    t->SetLow(low);
    t->SetHigh(high);
    t->BaseType = element;
    Types.AddObject("?array" + std::to_string(Types.Count()), t);
    return t;
  }
  // The target may be null; the display test uses that for a pointer without target.
  TStructuredType *Pointer(TStructuredType *target) {
    auto *t = new TStructuredType;
    t->Kind = stkPointer;
    t->Named = 0;
    t->BaseType = target;
    Types.AddObject("?ptr" + std::to_string(Types.Count()), t);
    return t;
  }
  // An empty name makes an unnamed record, which still needs a key in the container. The record
  // owns its field variables but only refers to their types.
  TStructuredType *Record(const std::string &name, std::vector<TStructuredType *> fieldTypes) {
    auto *t = new TStructuredType;
    t->Kind = stkRecord;
    t->Named = !name.empty();
    t->Name = name;
    for (size_t i = 0; i < fieldTypes.size(); ++i) {
      TVariable *f = t->Fields.Add(new TVariable);
      f->SetName("f" + std::to_string(i));
      f->SetType(fieldTypes[i]);
    }
    Types.AddObject(name.empty() ? "?record" + std::to_string(Types.Count()) : name, t);
    return t;
  }
};

}  // namespace

// Scopes are 0 parameter, 1 local, 2 global and 3 absolute. A local X of _Foo becomes
// _foo_local_x, with the owner's link name in lower case, while a qualified global takes the unit
// instead, as in util_x. An absolute variable keeps its spelling, loses its qualification and
// counts as used.
TEST(CompilerClasses, VariableLinkNamesFollowOwnerScopeAndQualification) {
  struct Case {
    const char *what;
    const char *ownerLinkName;  // nullptr: no owner
    uint8_t kind;
    int scope;  // -1: none set; scope set after the owner, before the name
    uint8_t qualifiedBefore;
    const char *name;
    const char *linkName;
    uint8_t scopeAfter, qualifiedAfter, usedAfter;
  } cases[] = {
      {"qualified global", "_foo", 0, 2, 1, "X", "util_x", 2, 1, 0},
      {"unqualified global", "_foo", 0, 2, 0, "X", "_x", 2, 0, 0},
      {"local", "_Foo", 0, 1, 0, "Count", "_foo_local_count", 1, 1, 0},
      {"local literal constant stays unqualified", "_foo", 1, 1, 0, "K", "_foo_local_k", 1, 0, 0},
      {"parameter", "_foo", 0, 0, 0, "A", "_foo_param_a", 0, 1, 0},
      {"absolute keeps its spelling", "_foo", 0, 3, 1, "PORTB", "PORTB", 3, 0, 1},
      {"unknown scope", "_foo", 0, 9, 0, "Z", "unknown_scope_z", 9, 0, 0},
      {"owner MAIN makes it global", "MAIN", 0, -1, 0, "G", "_g", 2, 0, 0},
      {"owner MAIN leaves a qualified global qualified", "Main", 0, -1, 1, "G", "util_g", 2, 1, 0},
      {"no owner leaves the link name", nullptr, 0, 1, 0, "Y", "preset", 1, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TFunction owner;
    owner.SetFile("/src/Util.Extra.zeul");
    if (c.ownerLinkName) owner.SetLinkName(c.ownerLinkName);
    TVariable v;
    // A recognisable starting value shows whether SetName left the link name alone, as it must
    // when there is no owner.
    v.LinkName = "preset";
    v.SetKind(c.kind);
    v.SetQualified(c.qualifiedBefore);
    // Owner and scope come before the name, since SetName builds the link name from both. The MAIN
    // rows skip SetScope, so their global scope has to arise without it.
    if (c.ownerLinkName) v.SetOwner(&owner);
    if (c.scope >= 0) v.SetScope(uint8_t(c.scope));
    v.SetName(c.name);
    EXPECT_EQ(v.Name, c.name);
    EXPECT_EQ(v.LinkName, c.linkName);
    EXPECT_EQ(v.Scope, c.scopeAfter);
    EXPECT_EQ(v.Qualified, c.qualifiedAfter);
    EXPECT_EQ(v.Used, c.usedAfter);
    if (c.ownerLinkName) {
      EXPECT_EQ(v.FileName, owner.FileName);
      // The unit name ends at the first dot: Util.Extra.zeul gives Util.
      EXPECT_EQ(v.UnitName, "Util");
    }
  }
}

// Here the scope is set before the owner, the reverse of the table above. Attaching a variable to
// MAIN normally makes it global, and that must not overwrite an absolute scope.
TEST(CompilerClasses, AbsoluteVariableOfMainStaysAbsolute) {
  TFunction main;
  main.SetLinkName("MAIN");
  TVariable v;
  v.SetScope(vsAbsolute);
  v.SetOwner(&main);
  EXPECT_EQ(v.Scope, vsAbsolute);
}

// SetName derives the link name, whereas SetLinkName replaces only the link name and leaves the
// source name as it was.
TEST(CompilerClasses, RoutineAndTypeNames) {
  TFunction f;
  f.SetFile("/p/Lcd.Const.zeul");
  f.SetName("WriteChar");
  EXPECT_EQ(f.LinkName, "_writechar");
  EXPECT_EQ(f.UnitName, "Lcd");
  f.SetLinkName("custom");
  EXPECT_EQ(f.Name, "WriteChar");
  EXPECT_EQ(f.LinkName, "custom");

  TStructuredType t;
  t.SetFile("/p/Lcd.zeul");
  t.SetName("TRow");
  EXPECT_EQ(t.LinkName, "Lcd_TRow");
  EXPECT_EQ(t.DisplayName, "TRow");

  // Count = High - Low + 1 whichever bound is set first.
  TStructuredType a, b;
  a.SetLow(1);
  a.SetHigh(10);
  b.SetHigh(10);
  b.SetLow(1);
  EXPECT_EQ(a.Count, 10);
  EXPECT_EQ(b.Count, 10);
  // The true count is 2147483647 + 2147483648 + 1 = 4294967296, which is 2 to the power 32, so its
  // low 32 bits are zero.
  TStructuredType extreme;
  extreme.SetLow(INT32_MIN);
  extreme.SetHigh(INT32_MAX);  // the 32-bit count wraps instead of overflowing
  EXPECT_EQ(extreme.Count, 0);
}

TEST(CompilerClasses, ResultVariableAndParamCount) {
  TTypeSet ts;
  TStructuredType *word = ts.Simple("word", 2);
  // Owns the variables, because a routine's Variables only refers to them. It is declared before
  // the routine and so outlives it.
  TVariablesList owned;
  TFunction f;
  f.SetName("Sum");
  // Two of the four scopes are parameters, hence the expected count of 2; locals and globals are
  // not counted.
  for (uint8_t scope : {vsParameter, vsLocal, vsParameter, vsGlobal}) {
    TVariable *v = owned.Add(new TVariable);
    v->SetScope(scope);
    f.Variables.push_back(v);
  }
  EXPECT_EQ(f.ParamCount(), 2);
  TVariable *result = owned.Add(new TVariable);
  result->SetType(word);
  EXPECT_EQ(result->TypeName, "word");
  // The routine takes over the type name as text, which is why clearing the variable afterwards
  // does not clear the name.
  f.SetResultVariable(result);
  EXPECT_EQ(f.ResultTypeName, "word");
  f.SetResultVariable(nullptr);
  EXPECT_EQ(f.ResultTypeName, "word") << "a nil result variable keeps the text";
}

TEST(CompilerClasses, SizesOnBothFamilies) {
  TTypeSet ts;
  TStructuredType *byte = ts.Simple("byte", 1);
  TStructuredType *word = ts.Simple("word", 2);
  TStructuredType *real = ts.Simple("real", 4);
  TStructuredType *odd = ts.Simple("string[5]", 6);  // not a size-by-name type
  // With a stored size of 0, only the lookup by name can yield its 4 bytes.
  TStructuredType *longword = ts.Simple("longword", 0);
  TStructuredType *bytePtr = ts.Pointer(byte);
  TStructuredType *arr10 = ts.Array(byte, 1, 10);
  TStructuredType *wordArr = ts.Array(word, 0, 3);
  TStructuredType *rec = ts.Record("TRec", {word, byte, byte});
  TStructuredType *ptrRec = ts.Record("TPtrRec", {bytePtr});
  // Adds up to 4 for the record, 4 * 2 for the word array and 4 for the real, 16 in all.
  TStructuredType *nested = ts.Record("TNested", {rec, wordArr, real});
  TStructuredType *arrOfRec = ts.Array(rec, 0, 1);
  TStructuredType *strange = ts.Simple("strange", 3);
  strange->Kind = 5;

  // TypeSizeOf and TypeSizeByName give the size of the type itself, DataSize what the variable
  // occupies. A record passed by reference is still 4 bytes as a type, but its variable is an
  // address of 1 byte on PIC16 and 2 on PIC18. A constant array counts as a code address of 2 or 4
  // bytes, unless it is also by reference, when the data address size wins.
  struct Case {
    const char *what;
    TStructuredType *type;
    uint8_t kind, indirect;
    int32_t sizeOf16, sizeOf18;  // TypeSizeOf
    int32_t byName16, byName18;  // TypeSizeByName
    int32_t data16, data18;      // DataSize
  } cases[] = {
      {"byte", byte, 0, 0, 1, 1, 1, 1, 1, 1},
      {"word", word, 0, 0, 2, 2, 2, 2, 2, 2},
      {"simple type by name differs from its Size", odd, 0, 0, 6, 6, 0, 0, 6, 6},
      {"longword only known by name", longword, 0, 0, 0, 0, 4, 4, 0, 0},
      {"array[1..10] of byte", arr10, 0, 0, 10, 10, 10, 10, 10, 10},
      {"record of a word and two bytes", rec, 0, 0, 4, 4, 4, 4, 4, 4},
      {"record with a pointer field", ptrRec, 0, 0, 1, 2, 1, 2, 1, 2},
      {"nested record", nested, 0, 0, 16, 16, 16, 16, 16, 16},
      {"array of records", arrOfRec, 0, 0, 8, 8, 8, 8, 8, 8},
      {"data pointer", bytePtr, 0, 0, 1, 2, 1, 2, 1, 2},
      {"pointer constant in code memory", bytePtr, 2, 0, 2, 4, 2, 4, 2, 4},
      {"literal constant array is its code address", wordArr, 1, 0, 8, 8, 8, 8, 2, 4},
      {"by-reference record parameter", rec, 0, 1, 4, 4, 4, 4, 1, 2},
      {"by-reference constant array", wordArr, 1, 1, 8, 8, 8, 8, 1, 2},
      {"unknown kind", strange, 0, 0, 0, 0, 0, 0, 0, 0},
      {"no type", nullptr, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TVariable v;
    v.SetType(c.type);
    v.SetKind(c.kind);
    v.Indirect = c.indirect;
    // The variable is passed along with the type because a pointer's size depends on the
    // variable's kind: 1 and 2 bytes for data, 2 and 4 for a constant pointing into code memory.
    EXPECT_EQ(TypeSizeOf(&v, c.type, false), c.sizeOf16);
    EXPECT_EQ(TypeSizeOf(&v, c.type, true), c.sizeOf18);
    EXPECT_EQ(TypeSizeByName(&v, c.type, false), c.byName16);
    EXPECT_EQ(TypeSizeByName(&v, c.type, true), c.byName18);
    EXPECT_EQ(DataSize(&v, false), c.data16);
    EXPECT_EQ(DataSize(&v, true), c.data18);
    EXPECT_EQ(v.DataSize(true), c.data18);
  }
  // Without a variable the size is 0, even though the type given is valid.
  EXPECT_EQ(TypeSizeOf(nullptr, byte, false), 0);
  EXPECT_EQ(DataSize(nullptr, true), 0);
}

TEST(CompilerClasses, DisplayTexts) {
  TTypeSet ts;
  TStructuredType *byte = ts.Simple("byte", 1);
  TStructuredType *arr = ts.Array(byte, 0, 3);
  TStructuredType *namedArr = ts.Array(byte, 0, 3, true);
  TStructuredType *anonRecord = ts.Record("", {byte});
  TStructuredType *strange = ts.Simple("odd", 1);
  // Kind 4 without the Named flag shows as Unknown although a name is set; the unnamed simple type
  // below still shows its name.
  strange->Kind = 4;
  strange->Named = 0;
  TStructuredType *anonSimple = ts.Simple("plain", 1);
  anonSimple->Named = 0;
  // A named type shows its name and the text ends there. Unnamed pointers and arrays are spelled
  // out and continue with their base type, so a pointer to an unnamed array becomes "^ array[0..3]
  // of byte".
  struct Case {
    const char *what;
    const TStructuredType *type;
    const char *text;
  } cases[] = {
      {"nil", nullptr, "Unknown"},
      {"named simple", byte, "byte"},
      {"unnamed simple", anonSimple, "plain"},
      {"unnamed array", arr, "array[0..3] of byte"},
      {"named array", namedArr, "TArr"},
      {"pointer to an unnamed array", ts.Pointer(arr), "^ array[0..3] of byte"},
      {"array of pointers", ts.Array(ts.Pointer(byte), -2, 2), "array[-2..2] of ^ byte"},
      {"pointer without target", ts.Pointer(nullptr), "^ Unknown"},
      {"unnamed record", anonRecord, "record"},
      {"unnamed other kind", strange, "Unknown"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TypeDisplayText(c.type), c.text);
  }
}

// A type list from a damaged unit object may loop; the walks must end.
TEST(CompilerClasses, SelfReferringTypesDoNotHang) {
  TTypeSet ts;
  TStructuredType *arr = ts.Array(nullptr, 0, 1);
  // The bounds are valid, so the walk over base types itself has to notice that it never reaches
  // an end.
  arr->BaseType = arr;
  TStructuredType *rec = ts.Record("", {});
  TVariable *field = rec->Fields.Add(new TVariable);
  // The record contains itself through its field, a second kind of loop that runs through Fields
  // rather than BaseType.
  field->VarType = rec;
  TVariable v;
  v.SetType(arr);
  EXPECT_EQ(TypeSizeOf(&v, arr, false), 0);
  EXPECT_EQ(TypeSizeOf(&v, rec, true), 0);
  // "Unknown" has 7 letters, so this checks that the text ends with it, without fixing how many
  // levels are written before the walk gives up.
  EXPECT_EQ(TypeDisplayText(arr).rfind("Unknown"), TypeDisplayText(arr).size() - 7);
  EXPECT_EQ(ElementCount(arr), 0);
  EXPECT_NE(InnermostBaseType(arr), nullptr);
}

TEST(CompilerClasses, ArgumentBlockLinkNames) {
  TTypeSet ts;
  TStructuredType *byte = ts.Simple("byte", 1);
  TStructuredType *word = ts.Simple("word", 2);
  TStructuredType *rec = ts.Record("TRec", {word, word});
  TStructuredType *ptr = ts.Pointer(byte);

  // Offsets add up the DataSize of the parameters before. In the last case the sizes are 1, 1 and
  // 4 on PIC16, which puts the final byte at +6, and 2, 2 and 4 on PIC18, which puts it at +8.
  // Offset 0 is written without a suffix.
  struct Param {
    uint8_t scope;
    TStructuredType *type;
    uint8_t indirect;
    const char *link16;
    const char *link18;
  };
  struct Case {
    const char *what;
    std::vector<Param> variables;
  } cases[] = {
      {"three bytes", {{0, byte, 0, "FARG_Foo", "FARG_Foo"},
                       {0, byte, 0, "FARG_Foo+1", "FARG_Foo+1"},
                       {0, byte, 0, "FARG_Foo+2", "FARG_Foo+2"}}},
      {"locals take no room", {{0, word, 0, "FARG_Foo", "FARG_Foo"},
                               {1, word, 0, "_foo_local_v1", "_foo_local_v1"},
                               {0, byte, 0, "FARG_Foo+2", "FARG_Foo+2"}}},
      {"pointer and by-reference sizes differ by family",
       {{0, ptr, 0, "FARG_Foo", "FARG_Foo"},
        {0, rec, 1, "FARG_Foo+1", "FARG_Foo+2"},
        {0, rec, 0, "FARG_Foo+2", "FARG_Foo+4"},
        {0, byte, 0, "FARG_Foo+6", "FARG_Foo+8"}}},
  };
  for (bool pic18 : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (pic18 ? " PIC18" : " PIC16"));
      TVariablesList owned;
      TFunction foo;
      foo.SetName("Foo");
      for (size_t i = 0; i < c.variables.size(); ++i) {
        TVariable *v = owned.Add(new TVariable);
        v->SetOwner(&foo);
        v->SetScope(c.variables[i].scope);
        v->SetName("v" + std::to_string(i));
        v->SetType(c.variables[i].type);
        v->Indirect = c.variables[i].indirect;
        foo.Variables.push_back(v);
      }
      // Runs only once all variables are in the routine with type and Indirect set, as the offsets
      // depend on them. Locals keep the link name that SetName gave them.
      for (TVariable *v : foo.Variables) SetParamLinkName(v, pic18);
      for (size_t i = 0; i < c.variables.size(); ++i)
        EXPECT_EQ(foo.Variables[i]->LinkName, pic18 ? c.variables[i].link18 : c.variables[i].link16) << i;
    }
  }
  // A variable without owner belongs to no argument block: its link name stays and its offset is
  // 0. The null call below only has to return.
  TVariable orphan;
  orphan.LinkName = "kept";
  SetParamLinkName(&orphan, false);
  EXPECT_EQ(orphan.LinkName, "kept");
  EXPECT_EQ(ParamOffset(&orphan, true), 0);
  SetParamLinkName(nullptr, true);
}

TEST(CompilerClasses, TypeContainerLooksUpIgnoringCaseInOrder) {
  TStructuredTypeKontejner k;
  auto *word = new TStructuredType;
  auto *byte = new TStructuredType;
  auto *shadow = new TStructuredType;
  EXPECT_EQ(k.AddObject("word", word), 0);
  EXPECT_EQ(k.AddObject("Byte", byte), 1);
  EXPECT_EQ(k.AddObject("WORD", shadow), 2);
  EXPECT_EQ(k.FindType("WORD"), word) << "the first registration wins";
  EXPECT_EQ(k.FindType("byte"), byte);
  EXPECT_EQ(k.FindType("dword"), nullptr);
  EXPECT_EQ(k.IndexOfObject(shadow), 2);
  EXPECT_EQ(k.Strings(1), "Byte");
  EXPECT_THROW(k.Objects(3), std::out_of_range);

  // Frees the first type and moves the others down by one, so "Byte" is now at 0 and "WORD" at 1.
  k.Delete(0);
  EXPECT_EQ(k.FindType("word"), shadow) << "deleting the first registration uncovers the next";
  EXPECT_EQ(k.IndexOf("BYTE"), 0);
  // Extract removes the entry without freeing it; the caller becomes the owner and has to delete
  // it.
  TStructuredType *taken = k.Extract(0);
  EXPECT_EQ(taken, byte);
  EXPECT_EQ(k.FindType("byte"), nullptr);
  delete taken;
  EXPECT_EQ(k.Count(), 1);
}

// Removals update the name index in place (a type declaration takes out the
// anonymous type its denoter made): after any sequence of removals every
// name finds the first entry of that name, as a search in order would.
TEST(CompilerClasses, TypeContainerIndexFollowsRemovalsAnywhere) {
  TStructuredTypeKontejner k;
  std::vector<std::string> names;
  // Every seventh entry is a duplicate, which gives Dup0, Dup1 and Dup2 three entries each.
  // Entries with an even index are stored in upper case, so the lookups must also ignore case.
  for (int i = 0; i < 60; ++i) {
    names.push_back(i % 7 == 0 ? "Dup" + std::to_string(i % 3) : "t" + std::to_string(i));
    k.AddObject(i % 2 ? names.back() : UpperCase(names.back()), new TStructuredType);
  }
  // Compares the index with a plain search in order. The names include removed ones, for which the
  // search stays at -1 and IndexOf must agree.
  auto check = [&] {
    for (const std::string &n : names) {
      int first = -1;
      for (int i = 0; i < k.Count() && first < 0; ++i)
        if (SameText(k.Strings(i), n)) first = i;
      EXPECT_EQ(k.IndexOf(n), first) << n;
    }
    for (int i = 0; i < k.Count(); ++i) EXPECT_EQ(k.IndexOfObject(k.Objects(i)), i);
  };
  // Covers the end, the start and the middle. Removing 0 takes out the first Dup0; the second,
  // added as entry 21, has then moved to index 20 and goes next, so the name must finally lead to
  // entry 42.
  for (int index : {59, 0, 20, 7, 7, 30, 1, 45, 0}) {
    SCOPED_TRACE(index);
    if (index >= k.Count()) index = k.Count() - 1;
    delete k.Extract(index);
    check();
  }
}

TEST(CompilerClasses, OwningListsFreeTheirItemsLastFirst) {
  // The inner block ends before the comparison, so that all four lists are destroyed by then: in
  // reverse order of declaration, and each from its last item to its first.
  gFreed.clear();
  {
    TVariablesList vars;
    vars.Add(new TLoggedVariable("v1"));
    vars.Add(new TLoggedVariable("v2"));
    TProceduresList routines;
    routines.Add(new TLoggedFunction("p1"));
    routines.Add(new TLoggedFunction("p2"));
    TStructuredTypeKontejner types;
    auto *rec = new TLoggedType("t1");
    rec->Fields.Add(new TLoggedVariable("t1.a"));
    rec->Fields.Add(new TLoggedVariable("t1.b"));
    types.AddObject("t1", rec);
    types.AddObject("t2", new TLoggedType("t2"));
    TMapList maps;
    maps.Add(new TLoggedObject("m1"));
    maps.Add(new TLoggedObject("m2"));
    // A routine refers to variables and routines it does not own.
    routines[0]->Variables.push_back(vars[0]);
    // These references must not be followed on destruction. Here p2 is freed before p1, which
    // calls it, and t2 before t1, whose base type it is. If they were owning, names would appear
    // twice in the log.
    routines[0]->Calls.push_back(routines[1]);
    rec->BaseType = types[1];
  }
  std::vector<std::string> expected = {"m2", "m1", "t2", "t1", "t1.b", "t1.a", "p2", "p1", "v2", "v1"};
  EXPECT_EQ(gFreed, expected);
}

TEST(CompilerClasses, OwnedListOperations) {
  gFreed.clear();
  TVariablesList list;
  TVariable *a = list.Add(new TLoggedVariable("a"));
  TVariable *c = list.Add(new TLoggedVariable("c"));
  // Inserting at 1 moves c to index 2.
  TVariable *b = list.Insert(1, new TLoggedVariable("b"));
  EXPECT_EQ(list.IndexOf(b), 1);
  EXPECT_EQ(list.First(), a);
  EXPECT_EQ(list.Last(), c);
  // Index 5 lies beyond the three items. Passing null means no object is lost when the call
  // throws.
  EXPECT_THROW(list.Insert(5, nullptr), std::out_of_range);
  // Ownership passes to the smart pointer, so a is not freed yet and the log stays empty.
  std::unique_ptr<TVariable> extracted(list.Extract(a));
  EXPECT_EQ(list.Count(), 2);
  EXPECT_TRUE(gFreed.empty());
  // Remove frees the item and returns the index it had, which is 1 now that a is gone.
  EXPECT_EQ(list.Remove(c), 1);
  EXPECT_EQ(gFreed, std::vector<std::string>{"c"});
  // The variable c is already freed, so Remove may only compare the pointer and must not read
  // through it.
  EXPECT_EQ(list.Remove(c), -1);
  std::vector<std::string> names;
  for (TVariable *v : list) names.push_back(v->Name);
  EXPECT_EQ(names, std::vector<std::string>{"b"});
}

// AddBit takes the offset and then the width, so Rest covers bits 4 to 15. Name is stored in lower
// case, while DisplayName keeps the spelling. The returned bits are not deleted here.
TEST(CompilerClasses, BitFieldBits) {
  TBitField bf;
  bf.Name = "TFlags";
  TBit *low = bf.AddBit("LowNibble", 0, 4);
  TBit *rest = bf.AddBit("Rest", 4, 12);
  EXPECT_EQ(low->Name, "lownibble");
  EXPECT_EQ(low->DisplayName, "LowNibble");
  EXPECT_EQ(rest->Offset, 4);
  EXPECT_EQ(rest->Owner, &bf);
  EXPECT_EQ(bf.Bits.Count(), 2);
  // A bit made without AddBit is one bit wide by default.
  TBit fresh;
  EXPECT_EQ(fresh.Width, 1);
}
