/*
 * Checks a symbol store that holds the routines, variables, types and unit names of loaded units:
 * how it finds them, unloads and frees them, and turns them into an element tree with completion
 * and hint texts. Helpers put ready-made symbols straight into the store's lists instead of
 * compiling source. For unloading, unit objects are built record by record in memory and written
 * to a temporary folder, where the store reads them to learn which units use which. Tracked
 * symbols log their destruction in one global list that outlives a test, so the test reading it
 * must clear it first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "compiler/unCompilerClasses.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unQobFile.h"
#include "editor/unElements.h"
#include "platform/StrUtils.h"

namespace {

// Symbols that record their destruction, to check what the store frees.
std::vector<std::string> gFreedSymbols;

// The destructor body runs before the base part is destroyed, so Name can still be read here. The
// store holds these objects through base pointers, and the log depends on the base destructor
// being virtual.
struct TTrackedVariable : TVariable {
  ~TTrackedVariable() override { gFreedSymbols.push_back("var " + Name); }
};
struct TTrackedFunction : TFunction {
  ~TTrackedFunction() override { gFreedSymbols.push_back("routine " + Name); }
};

// ---- Fake loaded units ----

// Loads symbols of a unit into the store the way the uses clause does: one
// routine, one variable of it (registered under its link name), one type.
void LoadUnitSymbols(TKolvaProcessor &Store, const std::string &Unit) {
  // The path is made up and no such file is needed. The unit name comes from it: a symbol filed
  // under /src/lcd.zeul later reports the unit name "lcd".
  std::string file = "/src/" + Unit + ".zeul";
  auto *f = new TTrackedFunction;
  f->SetFile(file);
  f->SetName("Init" + Unit);
  Store.Procedures.Add(f);
  auto *v = new TTrackedVariable;
  // Owner, scope and name are set before LinkName is read below, because the link name is built
  // from them. For unit "lcd" it becomes "_initlcd_local_countlcd", from routine Initlcd and
  // variable countlcd.
  v->SetOwner(f);
  v->SetScope(vsLocal);
  v->SetName("count" + Unit);
  // The same variable is now listed by its routine and by the store, yet it must be freed once;
  // UnloadFreesOnlyWhatTheStoreOwns checks that.
  f->Variables.push_back(v);
  Store.Variables.Add(v);
  Store.GlobalNames.AddObject(v->LinkName, v);
  auto *t = new TStructuredType;
  t->SetFile(file);
  t->SetName("T" + Unit);
  Store.Types.AddObject(t->Name, t);
  Store.LibraryUnits.Add(LowerCase(Unit));
}

// Probes the four places that LoadUnitSymbols fills and expects them to agree, so a unit that lost
// its routine but kept its type fails here. The check is not fatal, and the routine's presence is
// still returned as the answer.
bool HasUnitSymbols(const TKolvaProcessor &Store, const std::string &Unit) {
  bool routine = Store.FindProcedure("Init" + Unit) != nullptr;
  bool variable = Store.FindVariable("count" + Unit) != nullptr;
  bool type = Store.FindTypeByName("T" + Unit) != nullptr;
  bool listed = Store.LibraryUnits.IndexOf(Unit) >= 0;
  EXPECT_TRUE(routine == variable && variable == type && type == listed) << Unit << " is half loaded";
  return routine;
}

// A unit object whose header names `Uses`; `AfterHeader` are Uses records
// placed after the first routine record, which a header read never sees.
std::string UnitObject(const std::vector<std::string> &Uses, const std::vector<std::string> &AfterHeader = {}) {
  TQOBFile f;
  // A record is a kind number in the first integer slot and a text in the first string slot; the
  // other slots stay as AddNew left them.
  auto add = [&f](int32_t kind, const std::string &s0) {
    TQOBStructure *r = f.AddNew();
    r->Ints[0] = kind;
    r->Strs[0] = s0;
  };
  add(qrkSourceDate, "");
  for (const std::string &u : Uses) add(qrkUses, u);
  // The first routine record ends the header, so the order of these calls matters.
  // UnitObject({"b"}, {"d"}) writes the source date, uses b, routine start, uses d; unloading then
  // follows b and leaves d loaded.
  add(qrkRoutineStart, "_main");
  for (const std::string &u : AfterHeader) add(qrkUses, u);
  return f.SaveToBytes();
}

// ---- Stack registers and look-ups ----

TEST(SymbolStore, NewStoreHoldsTheSixtyStackRegisters) {
  TKolvaProcessorPic store;
  // Fatal on a wrong count, because the loop below indexes up to 59.
  ASSERT_EQ(store.Variables.Count(), 60);
  EXPECT_EQ(store.GlobalNames.Count(), 60);
  for (int i = 0; i < 60; ++i) {
    const TVariable *v = store.Variables[i];
    // Two runs of thirty: index 3 gives STACK_3, index 31 gives STACK_I_1 and index 59 gives
    // STACK_I_29.
    std::string link = (i < 30 ? "STACK_" : "STACK_I_") + std::to_string(i % 30);
    EXPECT_EQ(v->LinkName, link);
    EXPECT_EQ(v->Name, "?" + link);
    EXPECT_EQ(v->Owner, nullptr);
    EXPECT_EQ(v->VarType, nullptr);
    int index;
    ASSERT_TRUE(store.GlobalNames.Find(link, index)) << link;
    EXPECT_EQ(store.GlobalNames.Objects(index), v);
  }
  // The search is on the source name, not the link name.
  EXPECT_EQ(store.FindVariable("?stack_3"), store.Variables[3]);
  EXPECT_EQ(store.FindVariable("?Stack_I_29"), store.Variables[59]);
  EXPECT_EQ(store.FindVariable("STACK_3"), nullptr);
  EXPECT_EQ(store.FindProcedure("anything"), nullptr);
}

// Duplicates resolve differently by kind. For routines and variables the last one added wins, so a
// newly loaded unit hides older names; for types that share an id the first one added wins. Names
// match without regard to letter case.
TEST(SymbolStore, FindersReturnTheMostRecentlyLoadedSymbol) {
  TKolvaProcessor store;
  auto routine = [&store](const std::string &file) {
    auto *f = new TFunction;
    f->SetFile(file);
    f->SetName("Setup");
    return store.Procedures.Add(f);
  };
  TFunction *first = routine("/src/lcd.zeul");
  TFunction *last = routine("/src/uart.zeul");
  EXPECT_EQ(store.FindProcedure("SETUP"), last);
  EXPECT_NE(store.FindProcedure("setup"), first);

  // Name is assigned directly, so these variables have no owner or scope and the look-up has the
  // bare name alone to go by.
  auto *older = store.Variables.Add(new TVariable);
  older->Name = "Baud";
  auto *newer = store.Variables.Add(new TVariable);
  newer->Name = "baud";
  EXPECT_EQ(store.FindVariable("BAUD"), newer);

  auto type = [&store](const std::string &name, int32_t id) {
    auto *t = new TStructuredType;
    t->Name = name;
    t->TypeId = id;
    store.Types.AddObject(name, t);
    return t;
  };
  TStructuredType *point = type("TPoint", 7);
  TStructuredType *again = type("TOther", 7);
  TStructuredType *rect = type("TRect", 9);
  EXPECT_EQ(store.FindTypeByName("tpoint"), point);
  EXPECT_EQ(store.FindTypeByName("missing"), nullptr);
  // Point and again share id 7 and the earlier one is returned. TOther sorts before TPoint, so the
  // result follows the order of adding and not the alphabet.
  EXPECT_EQ(store.FindTypeById(7), point);
  EXPECT_NE(store.FindTypeById(7), again);
  EXPECT_EQ(store.FindTypeById(9), rect);
  EXPECT_EQ(store.FindTypeById(3), nullptr);
}

// FindUnitSource takes the name by reference and rewrites it: to the full path when a file is
// found, otherwise to the bare name without folder or extension.
TEST(SymbolStore, FindUnitSourceSearchesTheFoldersInOrder) {
  TTempDir dir;
  std::string lib = dir.Path() + "/lib";
  std::string inc = dir.Path() + "/Inc";
  dir.Write("lib/LCD.ZEUL", "unit lcd;");
  dir.Write("Inc/lcd.zeul", "unit lcd;");
  dir.Write("Inc/uart.zeul", "unit uart;");
  std::filesystem::create_directories(dir.Path() + "/inc/sub");  // a folder is not a unit

  struct TCase {
    const char *Label;
    std::vector<std::string> Folders;
    std::string Name;
    std::string Ext;
    bool Found;
    std::string Expected;  // the path found, or the bare name
  };
  // The given name is cut at its first dot: "Lcd.Const.zeul" has to find LCD.ZEUL, which a cut at
  // the last dot would miss. A hit returns the spelling on disk, so the folder asked for as INC
  // comes back as Inc. With no hit, "/x/Delays.zeul" becomes "Delays" with its letter case kept.
  const std::vector<TCase> cases = {
      {"folder with separator", {lib + "/"}, "lcd", ".zeul", true, lib + "/LCD.ZEUL"},
      {"folder without separator", {lib}, "lcd", ".zeul", true, lib + "/LCD.ZEUL"},
      {"path given", {lib + "/"}, "/work/a\\b/Lcd.Const.zeul", ".zeul", true, lib + "/LCD.ZEUL"},
      {"first folder wins", {inc + "/", lib + "/"}, "lcd", ".zeul", true, inc + "/lcd.zeul"},
      {"second folder searched", {lib, inc}, "uart", ".zeul", true, inc + "/uart.zeul"},
      {"folder letter case ignored", {dir.Path() + "/INC"}, "uart", ".zeul", true, inc + "/uart.zeul"},
      {"not found keeps the bare name", {lib, inc}, "/x/Delays.zeul", ".zeul", false, "Delays"},
      {"other extension", {lib, inc}, "lcd", ".qob", false, "lcd"},
      {"folder name is not a file", {dir.Path() + "/inc"}, "sub", "", false, "sub"},
      {"no folders", {}, "lcd", ".zeul", false, "lcd"},
  };
  for (const TCase &c : cases) {
    TKolvaProcessor store;
    for (const std::string &f : c.Folders) store.SearchPaths.Add(f);
    // A copy is needed because the call overwrites its argument while the case table is const.
    std::string name = c.Name;
    EXPECT_EQ(store.FindUnitSource(name, c.Ext), c.Found) << c.Label;
    // Normalising both paths makes the comparison ignore doubled separators, so search folders may
    // be given with or without a trailing slash.
    EXPECT_EQ(std::filesystem::path(name).lexically_normal(), std::filesystem::path(c.Expected).lexically_normal())
        << c.Label;
  }
}

// ---- Unloading ----

struct TUnitFile {
  // An empty name writes no source. A used unit whose source cannot be found is not unloaded, even
  // when its object is there.
  std::string Source;  // written as a source beside its object
  std::string Object;  // file name of the unit object, "" for none
  // Ignored when Object is empty, since no file is written then.
  std::string ObjectBytes;
};

// UnloadUnit gets a source path, drops that unit's symbols, reads the Uses records in the header
// of its object and repeats this for the units named there. With a using b and b using c,
// unloading a removes a, b and c but leaves d. The walk goes from user to used: unloading b takes
// c along and leaves a loaded.
TEST(SymbolStore, UnloadUnitFollowsTheUsesRecords) {
  struct TCase {
    const char *Label;
    std::vector<TUnitFile> Files;
    // Unit names put into KeptUnits before the call. A kept unit stops the walk, so what it uses
    // stays loaded too.
    std::vector<std::string> Kept;
    std::string Unload;  // source file name
    // Lifts the protection of the named unit alone. A kept unit reached through Uses records stays
    // even when this is true.
    bool Force;
    std::vector<std::string> Loaded;     // units loaded before
    std::vector<std::string> Remaining;  // units still loaded after
    // Compared entry by entry, including spelling and order. Forcing out a kept unit also takes it
    // off the list: {"A", "b"} becomes {"b"}.
    std::vector<std::string> KeptAfter;
  };
  // Stands for an object that cannot be read. Its unit is still unloaded, but with no Uses records
  // to follow, other units stay.
  const std::string garbage = "QOB\x01\x02";
  // The cycle and self-use cases also prove that the walk ends, since following a to b and back to
  // a without a stop would never return. In "unit not loaded", a has no symbols in the store and b
  // is dropped all the same, so the walk is driven by the files on disk and not by what is loaded.
  const std::vector<TCase> cases = {
      {"chain A uses B uses C",
       {{"a.zeul", "a.qob", UnitObject({"b"})},
        {"b.zeul", "b.qob", UnitObject({"c"})},
        {"c.zeul", "c.qob", UnitObject({})},
        {"d.zeul", "d.qob", UnitObject({})}},
       {}, "a.zeul", false, {"a", "b", "c", "d"}, {"d"}, {}},
      {"dropping a used unit leaves its users",
       {{"a.zeul", "a.qob", UnitObject({"b"})}, {"b.zeul", "b.qob", UnitObject({"c"})}, {"c.zeul", "c.qob", UnitObject({})}},
       {}, "b.zeul", false, {"a", "b", "c"}, {"a"}, {}},
      {"cycle A uses B uses A",
       {{"a.zeul", "a.qob", UnitObject({"b"})}, {"b.zeul", "b.qob", UnitObject({"a"})}},
       {}, "a.zeul", false, {"a", "b"}, {}, {}},
      {"unit using itself",
       {{"a.zeul", "a.qob", UnitObject({"a", "b"})}, {"b.zeul", "b.qob", UnitObject({})}},
       {}, "a.zeul", false, {"a", "b"}, {}, {}},
      {"mixed letter case on disk",
       {{"A.ZEUL", "A.QOB", UnitObject({"B"})}, {"b.Zeul", "B.qob", UnitObject({"c"})}, {"C.zeul", "c.QOB", UnitObject({})}},
       {}, "a.zeul", false, {"a", "b", "c"}, {}, {}},
      {"uses after the header are not followed",
       {{"a.zeul", "a.qob", UnitObject({"b"}, {"d"})}, {"b.zeul", "b.qob", UnitObject({})}, {"d.zeul", "d.qob", UnitObject({})}},
       {}, "a.zeul", false, {"a", "b", "d"}, {"d"}, {}},
      {"used unit without source stays",
       {{"a.zeul", "a.qob", UnitObject({"b"})}, {"", "b.qob", UnitObject({})}},
       {}, "a.zeul", false, {"a", "b"}, {"b"}, {}},
      {"unit not loaded still drops what it uses",
       {{"a.zeul", "a.qob", UnitObject({"b"})}, {"b.zeul", "b.qob", UnitObject({})}},
       {}, "a.zeul", false, {"b"}, {}, {}},
      {"missing unit object drops the unit alone",
       {{"a.zeul", "", ""}, {"b.zeul", "b.qob", UnitObject({})}},
       {}, "a.zeul", false, {"a", "b"}, {"b"}, {}},
      {"damaged unit object drops the unit alone",
       {{"a.zeul", "a.qob", garbage}, {"b.zeul", "b.qob", UnitObject({})}},
       {}, "a.zeul", false, {"a", "b"}, {"b"}, {}},
      {"kept dependency is skipped with its own dependencies",
       {{"a.zeul", "a.qob", UnitObject({"b"})}, {"b.zeul", "b.qob", UnitObject({"c"})}, {"c.zeul", "c.qob", UnitObject({})}},
       {"b"}, "a.zeul", false, {"a", "b", "c"}, {"b", "c"}, {"b"}},
      {"kept unit without Force is left alone",
       {{"a.zeul", "a.qob", UnitObject({"b"})}, {"b.zeul", "b.qob", UnitObject({})}},
       {"A"}, "a.zeul", false, {"a", "b"}, {"a", "b"}, {"A"}},
      {"kept unit with Force is dropped",
       {{"a.zeul", "a.qob", UnitObject({"b"})}, {"b.zeul", "b.qob", UnitObject({})}},
       {"A", "b"}, "a.zeul", true, {"a", "b"}, {"b"}, {"b"}},
      {"Force reaches only the unit named",
       {{"a.zeul", "a.qob", UnitObject({"b"})}, {"b.zeul", "b.qob", UnitObject({"a"})}},
       {"b"}, "a.zeul", true, {"a", "b"}, {"b"}, {"b"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Label);
    TTempDir dir;
    for (const TUnitFile &f : c.Files) {
      // The source text is a placeholder; what matters to the cases is whether the file exists and
      // how its name is spelled.
      if (!f.Source.empty()) dir.Write("src/" + f.Source, "unit x;\r\nend.\r\n");
      if (!f.Object.empty()) dir.Write("src/" + f.Object, f.ObjectBytes);
    }
    TKolvaProcessor store;
    store.SearchPaths.Add(dir.Path() + "/src/");
    for (const std::string &k : c.Kept) store.KeptUnits.Add(k);
    for (const std::string &u : c.Loaded) LoadUnitSymbols(store, u);

    // The loaded symbols carry paths under /src, while this path lies in the temporary folder.
    // Units must therefore be matched by name and not by full path, or nothing would be dropped.
    store.UnloadUnit(dir.File("src/" + c.Unload), c.Force);

    std::set<std::string> remaining;
    for (const char *u : {"a", "b", "c", "d"})
      if (HasUnitSymbols(store, u)) remaining.insert(u);
    EXPECT_EQ(remaining, std::set<std::string>(c.Remaining.begin(), c.Remaining.end()));
    EXPECT_EQ(store.KeptUnits.ToVector(), c.KeptAfter);
    // The 60 stack registers belong to no unit and must survive, and each remaining unit adds one
    // variable. In the chain case only d is left, giving 61 in both lists.
    EXPECT_EQ(store.Variables.Count(), 60 + int(c.Remaining.size()));
    EXPECT_EQ(store.GlobalNames.Count(), 60 + int(c.Remaining.size()));
    EXPECT_EQ(store.FindVariable("?STACK_0"), store.Variables[0]);
  }
}

TEST(SymbolStore, UnloadFreesOnlyWhatTheStoreOwns) {
  // Symbols destroyed by earlier tests in the same run may have left entries here.
  gFreedSymbols.clear();
  {
    TKolvaProcessor store;
    LoadUnitSymbols(store, "lcd");
    // A second unit whose local has the same link name as lcd's: its
    // registration is ignored, so the name stays with lcd's variable.
    auto *f = new TTrackedFunction;
    f->SetFile("/src/uart.zeul");
    // The routine and its local repeat lcd's names in another unit, which makes the two link names
    // equal and sets up the collision.
    f->SetName("Initlcd");
    store.Procedures.Add(f);
    auto *twin = new TTrackedVariable;
    twin->SetOwner(f);
    twin->SetScope(vsLocal);
    twin->SetName("countlcd");
    store.Variables.Add(twin);
    store.GlobalNames.AddObject(twin->LinkName, twin);
    store.LibraryUnits.Add("uart");
    // A record type of uart whose field was listed among the variables.
    auto *rec = new TStructuredType;
    rec->SetFile("/src/uart.zeul");
    rec->SetName("TFrame");
    rec->Kind = stkRecord;
    // The record owns this field, and the store's variable list will point to it as well.
    // Unloading has to take it off that list without deleting it there, because deleting the type
    // frees it.
    auto *field = rec->Fields.Add(new TTrackedVariable);
    field->SetFile("/src/uart.zeul");
    field->Name = "Head";
    // Borrows the link name of lcd's variable. Removing this field must not remove the global
    // name, which is registered to a different object.
    field->LinkName = "_initlcd_local_countlcd";
    store.Types.AddObject("TFrame", rec);
    store.Variables.Add(field);
    // 60 registers plus lcd's variable: the twin's registration was refused, and the field was
    // never registered.
    ASSERT_EQ(store.GlobalNames.Count(), 61);

    store.UnloadUnit("/src/uart.zeul", false);
    // The order is part of the check: the local goes before its routine, and the field goes last,
    // together with its record type. Head appears once although two lists pointed to it.
    EXPECT_EQ(gFreedSymbols, (std::vector<std::string>{"var countlcd", "routine Initlcd", "var Head"}));
    int index;
    ASSERT_TRUE(store.GlobalNames.Find("_initlcd_local_countlcd", index));
    // While uart was loaded the twin, added later, would have been found first. Now the search
    // must fall back to lcd's variable, and the unit name checked below tells the two apart.
    TVariable *kept = store.FindVariable("countlcd");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(store.GlobalNames.Objects(index), kept);
    EXPECT_EQ(kept->UnitName, "lcd");

    // A field still listed when the store goes is left to its type.
    auto *rec2 = new TStructuredType;
    rec2->SetFile("/src/lcd.zeul");
    auto *field2 = rec2->Fields.Add(new TTrackedVariable);
    field2->Name = "Tail";
    store.Types.AddObject("TLine", rec2);
    store.Variables.Add(field2);
    // Drops the entries from the unload, so that what follows comes from the store's own
    // destruction at the end of this block.
    gFreedSymbols.clear();
  }
  // Each freed once (the sanitizer reports a second free).
  std::multiset<std::string> freed(gFreedSymbols.begin(), gFreedSymbols.end());
  // A multiset ignores the order of destruction but still counts repeats, so a symbol logged twice
  // would fail the comparison.
  EXPECT_EQ(freed, (std::multiset<std::string>{"var countlcd", "routine Initlcd", "var Tail"}));
}

TEST(SymbolStore, ConstantOverridesKeepEveryEntryInOrder) {
  TKolvaProcessor store;
  store.AddConstantOverride("lcd_rs_pin", 3);
  store.AddConstantOverride("lcd_en_pin", 4);
  store.AddConstantOverride("LCD_RS_PIN", 7);
  ASSERT_EQ(store.ConstantOverrides.Count(), 3);
  // Entries that differ in letter case are kept side by side and a search by name gives the first,
  // so reaching the later value 7 means going through the list by index.
  EXPECT_EQ(store.ConstantOverrides.IndexOf("lcd_rs_pin"), 0);
  std::vector<int32_t> values;
  for (int i = 0; i < store.ConstantOverrides.Count(); ++i)
    values.push_back(ConstantOverrideValue(store.ConstantOverrides, i));
  EXPECT_EQ(values, (std::vector<int32_t>{3, 4, 7}));
  // A copy handed to the linker reads the same values while the store lives.
  TStringList copy(store.ConstantOverrides);
  EXPECT_EQ(ConstantOverrideValue(copy, 2), 7);
  store.ConstantOverrides.Add("no_value");
  // An entry added without a value reads as 0, so the result alone cannot tell it from an override
  // set to 0.
  EXPECT_EQ(ConstantOverrideValue(store.ConstantOverrides, 3), 0);
  store.ConstantOverrides.Clear();
  EXPECT_TRUE(store.ConstantOverrides.Empty());
}

// ---- Code explorer, completion and hints ----

// Symbols of a small unit: a main routine, procedures with and without
// parameters, a function, and every kind of variable and constant.
struct TElementFixture {
  TKolvaProcessor Store;

  TFunction *Routine(const std::string &name, int32_t line, int32_t column) {
    auto *f = new TFunction;
    f->SetFile("/src/Motor.zeul");
    f->SetName(name);
    f->DeclPosition = (line << 16) | column;
    return Store.Procedures.Add(f);
  }
  // Enters a symbol in its routine, the store's variable list and the global names, as a real load
  // would. The pointer is returned so the caller can set flags such as Indirect or Register
  // afterwards.
  TVariable *Symbol(TFunction *f, const std::string &name, uint8_t scope, uint8_t kind, const std::string &type,
                    const std::string &value = {}) {
    auto *v = new TVariable;
    v->SetOwner(f);
    v->SetScope(scope);
    v->SetKind(kind);
    v->SetName(name);
    v->TypeName = type;
    v->Value = value;
    f->Variables.push_back(v);
    Store.Variables.Add(v);
    Store.GlobalNames.AddObject(v->LinkName, v);
    return v;
  }

  TElementFixture() {
    TFunction *main = Routine("Motor_main", 1, 1);
    main->SetLinkName("main");
    // Being qualified keeps Speed out of the tree, while Flags below differs by lacking that mark
    // and is listed.
    Symbol(main, "Speed", vsGlobal, vkVariable, "word")->SetQualified(1);
    Symbol(main, "MaxSpeed", vsGlobal, vkLiteral, "byte", "200");
    Symbol(main, "Steps", vsGlobal, vkRomData, "array[0..3] of byte", "(1, 2, 4, 8)");
    Symbol(main, "Flags", vsGlobal, vkVariable, "byte");  // unqualified global

    Routine("Stop", 12, 11);

    TFunction *run = Routine("Run", 20, 11);
    Symbol(run, "a", vsParameter, vkVariable, "byte");
    // Indirect marks a parameter passed by reference, which the hint shows as "var b: word".
    Symbol(run, "b", vsParameter, vkVariable, "word")->Indirect = 1;
    Symbol(run, "Limit", vsParameter, vkLiteral, "integer", "5");
    Symbol(run, "i", vsLocal, vkVariable, "byte");
    Symbol(run, "w", vsLocal, vkVariable, "byte")->Register = 1;
    Symbol(run, "Half", vsLocal, vkLiteral, "real", "5.0000000e-01");

    TFunction *sum = Routine("Sum", 40, 10);
    TVariable *v = Symbol(sum, "v", vsParameter, vkVariable, "longint");
    v->Indirect = 1;
    Symbol(sum, "n", vsParameter, vkVariable, "byte");
    TVariable *result = Symbol(sum, "result", vsLocal, vkVariable, "longint");
    // Sum's result has its own mark as well as the link from the routine; the result of Now below
    // gets the link alone.
    result->IsResult = 1;
    sum->SetResultVariable(result);

    TFunction *now = Routine("Now", 50, 10);
    TVariable *r = Symbol(now, "result", vsLocal, vkVariable, "word");
    now->SetResultVariable(r);
  }
};

// Writes two lines for an element, plus a hint line at the top level, then its children indented
// by two more blanks. The text is compared with a stored golden file, so a change of wording or
// spacing here requires that file to change too.
std::string DescribeElement(const TElement &e, int depth) {
  std::string s(size_t(depth) * 2, ' ');
  s += e.Name + " kind=" + std::to_string(e.Kind) + " scope=" + std::to_string(e.Scope) +
       " register=" + std::to_string(int(e.IsRegister)) + " at " + std::to_string(e.Line) + ":" +
       std::to_string(e.Column) + " text=[" + e.TypeText + "]\n";
  s += std::string(size_t(depth) * 2, ' ') + "  completion: " + CompletionItemText(e) + "\n";
  if (depth == 0) s += "  hint: [" + ParameterHintText(e) + "]\n";
  for (int i = 0; i < e.Children.Count(); ++i) s += DescribeElement(*e.Children[i], depth + 1);
  return s;
}

TEST(SymbolStore, ElementTreeAndCompletionTexts) {
  TElementFixture fx;
  fx.Store.BuildElementTree();
  const TElementList &tree = fx.Store.ElementTree;
  // One element per routine, in the order the fixture added them: Motor_main, Stop, Run, Sum, Now.
  // The indexes below rely on that order.
  ASSERT_EQ(tree.Count(), 5);

  // Qualified globals of the main routine are left out; its constants and
  // unqualified globals are listed (a global has no element scope).
  const TElement &main = *tree[0];
  ASSERT_EQ(main.Children.Count(), 3);
  EXPECT_EQ(main.Children[0]->Name, "MaxSpeed");
  EXPECT_EQ(main.Children[2]->Scope, esNone);

  const TElement &stop = *tree[1];
  EXPECT_EQ(stop.Kind, ekProcedure);
  EXPECT_EQ(CompletionItemText(stop).find("()"), std::string::npos);
  EXPECT_EQ(ParameterHintText(stop), "");

  const TElement &run = *tree[2];
  EXPECT_EQ(run.Line, 20);
  EXPECT_EQ(run.Column, 11);
  // Parameters appear in declaration order, each in its own quotes, and a constant parameter such
  // as Limit counts as one. The locals i, w and Half are left out.
  EXPECT_EQ(ParameterHintText(run), "\"a: byte\" \"var b: word\" \"Limit: integer\"");
  // A by-reference first parameter opens with a blank.
  EXPECT_EQ(ParameterHintText(*tree[3]), " \"var v: longint\" \"n: byte\"");

  std::string all;
  for (int i = 0; i < tree.Count(); ++i) all += DescribeElement(*tree[i], 0);
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "symbol_store_elements.txt", all));

  // Rebuilding replaces the tree rather than appending to it.
  fx.Store.BuildElementTree();
  // Five again and not ten. The count is read after the element references above have had their
  // last use, as they point into the earlier tree.
  EXPECT_EQ(fx.Store.ElementTree.Count(), 5);
}

TEST(SymbolStore, CompletionTextOfEachElementKind) {
  auto element = [](uint8_t kind, const std::string &name, const std::string &text, uint8_t scope = esNone,
                    bool reg = false) {
    auto e = std::make_unique<TElement>();
    e->Kind = kind;
    e->Name = name;
    e->TypeText = text;
    e->Scope = scope;
    e->IsRegister = reg;
    return e;
  };
  struct TCase {
    const char *Label;
    // Owning the element makes the case move-only, which is why the table is filled with
    // push_back: an initializer list would have to copy it.
    std::unique_ptr<TElement> Element;
    std::string Expected;
  };
  std::vector<TCase> cases;
  // Scope and type match the next case, so the register flag alone changes the leading word from
  // var to register. Colours are closed by repeating the number with a minus sign.
  cases.push_back({"register", element(ekVariable, "w", "byte", esLocal, true),
                   "\\color{8404992} register\\style{-B} \\color{-8404992} \\style{+B}\\column{} \\color{0} "
                   "w\\style{-B}\\column{} : byte; "});
  cases.push_back({"local", element(ekVariable, "i", "byte", esLocal),
                   "\\color{8404992} var\\style{-B} \\color{-8404992} \\style{+B}\\column{} \\color{0} "
                   "i\\style{-B}\\column{} : byte; "});
  cases.push_back({"var parameter", element(ekVariable, "b", "word", esVarParameter),
                   "\\color{8404992} \\color{458992}var parameter\\color{-458992}\\style{-B} \\color{-8404992} "
                   "\\style{+B}\\column{} \\color{0} b\\style{-B}\\column{} : word; "});
  // For a constant the type text holds the value, which is printed after the equals sign.
  cases.push_back({"constant", element(ekConstant, "Max", "200"),
                   "\\color{16711808} const \\color{-16711808} \\column{} \\color{0} \\style{+B}Max\\style{-B} = "
                   "200; "});
  cases.push_back({"procedure without parameters", element(ekProcedure, "Stop", ""),
                   "\\color{4227140} procedure \\color{-4227140} \\column{}Stop\\style{-B} "});
  // The type text already brings its colon and is appended as it stands, whereas for variables the
  // colon is added by the formatting.
  cases.push_back({"function without parameters", element(ekFunction, "Now", ": word"),
                   "\\color{136} function \\color{-136} \\column{}Now\\style{-B} : word"});
  // A unit shows its bare name: the type text "x" is there to prove that it is ignored.
  cases.push_back({"unit", element(ekUnit, "lcd", "x"), "lcd"});
  for (const TCase &c : cases) EXPECT_EQ(CompletionItemText(*c.Element), c.Expected) << c.Label;
}

}  // namespace
