// Symbols loaded back from a unit object that GenerateUnit wrote, failures of
// unit generation, and the records other parts put into the list.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "compiler/unCompilerClasses.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unQobFile.h"
#include "test_units_support.h"

namespace {

using units::kPic16;
using units::kPic18;
using units::TTables;

// A second compiler with a store of its own that loads a unit object.
struct TLoader {
  // Loaded symbols are looked up here, in the store, which starts out separate from the one the
  // unit was written from; whatever a test finds must have come through the object file.
  TKolvaProcessorPic Store;
  std::unique_ptr<TPascalCompilerPic> C = std::make_unique<TPascalCompilerPic>();
  units::TMessageLog Log;

  // Follows the same order as TTables: the boolean type goes into the store first, then store,
  // log, device and file name are set, and ResetTables comes last.
  explicit TLoader(const std::string &Device) {
    auto *boolean = new TStructuredType;
    boolean->SetName("boolean");
    Store.Types.AddObject("boolean", boolean);
    C->SymbolStore = &Store;
    Log.Attach(*C);
    C->SetDevice(Device);
    // Just a name for the loading compiler; the tests pass the object's full path to
    // LoadUnitSymbols, so no source is created here.
    C->SetFileName("/nowhere/loader.zeul");
    C->ResetTables();
  }
  // Members are destroyed in reverse order, which would take Log away before C although C's
  // callbacks point to it. The explicit reset removes the compiler while both Log and Store still
  // exist.
  ~TLoader() { C.reset(); }

  TVariable *Variable(const std::string &Name) const { return Store.FindVariable(Name); }
  TFunction *Routine(const std::string &Name) const { return Store.FindProcedure(Name); }
};

// unit shapes: routines with parameters and a result, globals of a record,
// an array, a pointer to a record, constants of every value kind.
void FillShapes(TTables &t) {
  TStructuredType *byteT = t.Type("byte"), *wordT = t.Type("word");
  TFunction *scale = t.AddRoutine("Scale", t.Type("integer"), 4);
  t.Main->Calls.push_back(scale);
  // Variables are appended in call order, giving factor, target, tmp, result. The load test relies
  // on that order when it indexes Variables[0] to [2] and expects four entries, two of them
  // parameters.
  t.AddParameter(scale, "factor", byteT, 4);
  TVariable *byRef = t.AddParameter(scale, "target", wordT, 4);
  byRef->Indirect = 1;
  t.AddVariable(scale, "tmp", vsLocal, wordT, 5);
  TVariable *result = t.AddVariable(scale, "result", vsLocal, t.Type("integer"), 4);
  result->IsResult = 1;
  scale->SetResultVariable(result);

  TStructuredType *point = t.RecordOf("TPoint", {{"x", "byte"}, {"y", "word"}});
  t.AddVariable(t.Main, "origin", vsGlobal, point, 2);
  t.AddVariable(t.Main, "corner", vsGlobal, t.PointerTo(point, "PPoint"), 2);
  // The inner type is built first: TRow is 0..2 of byte, so three elements, and TGrid is 1..2 of
  // TRow. The different lower bounds show up if the bounds of the two levels get mixed.
  t.AddVariable(t.Main, "grid", vsGlobal, t.ArrayOf(t.ArrayOf(byteT, 0, 2, "TRow"), 1, 2, "TGrid"), 3);
  // Above INT32_MAX (2147483647), so the text comes back unchanged only if the value is not
  // treated as a signed 32-bit number on the way.
  t.AddVariable(t.Main, "big", vsGlobal, t.Type("dword"), 3, vkLiteral)->Value = "4000000000";
  t.AddVariable(t.Main, "neg", vsGlobal, t.Type("short"), 3, vkLiteral)->Value = "-5";
  t.AddVariable(t.Main, "half", vsGlobal, t.Type("real"), 3, vkLiteral)->Value = "0.5";
  // High is the last index, so it must be one less than the number of values in Data: five bytes
  // go with High 4. The array type is named after the constant, as in "Treals".
  auto romArray = [&](const char *Name, const char *Element, int32_t High, std::vector<double> Data) {
    TVariable *v = t.AddVariable(t.Main, Name, vsGlobal, t.ArrayOf(t.Type(Element), 0, High, std::string("T") + Name),
                                 6, vkRomData);
    v->RomData = std::move(Data);
  };
  // These values are exact in binary floating point, which lets the test compare them with ==
  // after loading.
  romArray("reals", "real", 2, {1.5, -2, 0.25});
  romArray("bytes", "byte", 4, {1, 2, 3, 4, 5});
  // -1 needs its sign kept and 300 does not fit in one byte, so a wrong element width or a lost
  // sign changes the data.
  romArray("ints", "integer", 2, {-1, 300, 7});
  // Names and targets are parallel lists: an alias is the pair at one index, so both must grow
  // together.
  t.C->TypeAliasNames.Add("TCounter");
  t.C->TypeAliasTargets.Add("word");
}

}  // namespace

TEST(UnitLoad, WrittenSymbolsLoadBack) {
  for (const char *device : {kPic16, kPic18}) {
    SCOPED_TRACE(device);
    TTables t(device, "shapes.zeul", true);
    FillShapes(t);
    ASSERT_EQ(t.Generate(), 0) << t.Log.Text();
    TLoader l(device);
    ASSERT_EQ(l.C->LoadUnitSymbols(t.ObjectPath(), false), 0) << l.Log.Text();
    // A return of 0 is not enough here, because loading can give a warning and still succeed, as
    // with a used unit that is not found.
    EXPECT_TRUE(l.Log.Lines.empty()) << l.Log.Text();

    TFunction *scale = l.Routine("Scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->LinkName, "_scale");
    EXPECT_EQ(scale->DeclPosition, 4 << 16 | 1);
    ASSERT_NE(scale->ResultType, nullptr);
    EXPECT_EQ(scale->ResultType->Name, "integer");
    ASSERT_NE(scale->ResultVariable, nullptr);
    EXPECT_EQ(scale->ResultVariable->Name, "result");
    EXPECT_EQ(scale->ParamCount(), 2);
    ASSERT_EQ(scale->Variables.size(), 4u);
    EXPECT_EQ(scale->Variables[0]->Name, "factor");
    EXPECT_EQ(scale->Variables[0]->LinkName, "FARG_Scale");
    EXPECT_EQ(scale->Variables[1]->ParamIndex, 1);
    EXPECT_EQ(scale->Variables[1]->Indirect, 1) << "a by-reference parameter holds an address";
    EXPECT_EQ(scale->Variables[2]->Scope, vsLocal);
    EXPECT_EQ(scale->Variables[2]->Owner, scale);
    TFunction *main = l.Routine("shapes_main");
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->ResultType, l.C->FindType("unknown")) << "a routine without result reads as unknown";

    TVariable *origin = l.Variable("origin");
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->Owner, main);
    EXPECT_EQ(origin->Scope, vsGlobal);
    ASSERT_NE(origin->VarType, nullptr);
    ASSERT_EQ(origin->VarType->Kind, stkRecord);
    EXPECT_EQ(origin->VarType->Name, "TPoint");
    ASSERT_EQ(origin->VarType->Fields.Count(), 2);
    EXPECT_EQ(origin->VarType->Fields[1]->Name, "y");
    EXPECT_EQ(origin->VarType->Fields[1]->VarType->Name, "word");
    TVariable *corner = l.Variable("corner");
    ASSERT_NE(corner, nullptr);
    ASSERT_EQ(corner->VarType->Kind, stkPointer);
    // Compares the type objects themselves, not their names, so a second copy of TPoint made for
    // the pointer would fail.
    EXPECT_EQ(corner->VarType->BaseType, origin->VarType) << "a pointer to a record reaches the same record type";
    TVariable *grid = l.Variable("grid");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->VarType->Kind, stkArray);
    EXPECT_EQ(grid->VarType->Low, 1);
    EXPECT_EQ(grid->VarType->High, 2);
    ASSERT_NE(grid->VarType->BaseType, nullptr);
    ASSERT_EQ(grid->VarType->BaseType->Kind, stkArray);
    // Count follows from the bounds: 2 - 0 + 1 = 3.
    EXPECT_EQ(grid->VarType->BaseType->Count, 3);
    EXPECT_EQ(grid->VarType->BaseType->BaseType->Name, "byte");

    struct Value {
      const char *Name;
      // Integers come back with the text they were given, but a real is rewritten from its value,
      // so "0.5" becomes "5.0000000e-01".
      const char *Text;
    } values[] = {{"big", "4000000000"}, {"neg", "-5"}, {"half", "5.0000000e-01"}};
    for (const Value &v : values) {
      TVariable *c = l.Variable(v.Name);
      ASSERT_NE(c, nullptr) << v.Name;
      EXPECT_EQ(c->Kind, vkLiteral) << v.Name;
      EXPECT_EQ(c->Value, v.Text) << v.Name;
    }
    // Text() ends each entry with CR LF, the last one included, so this also proves that there is
    // exactly one alias.
    EXPECT_EQ(l.C->TypeAliasNames.Text(), "TCounter\r\n");
    EXPECT_EQ(l.C->TypeAliasTargets.Text(), "word\r\n");

    // Constant data is written as records on PIC18 only (PIC16 keeps it in
    // RETLW tables); what was written reads back in its own layout.
    struct Data {
      const char *Name;
      std::vector<double> Values;
    } data[] = {{"reals", {1.5, -2, 0.25}}, {"bytes", {1, 2, 3, 4, 5}}, {"ints", {-1, 300, 7}}};
    for (const Data &d : data) {
      TVariable *c = l.Variable(d.Name);
      ASSERT_NE(c, nullptr) << d.Name;
      EXPECT_EQ(c->Kind, vkRomData) << d.Name;
      if (t.Pic18())
        EXPECT_EQ(c->RomData, d.Values) << d.Name;
      else
        EXPECT_TRUE(c->RomData.empty()) << d.Name << ": no data records, and none borrowed from the next constant";
    }
  }
}

TEST(UnitLoad, RecordTypesOfTwoUnitsStayApart) {
  // Each unit numbers its record types; the store keys loaded record types by
  // that number, so two units must never share one.
  TTables a(kPic18, "ua.zeul", true), b(kPic18, "ub.zeul", true);
  // Each unit has a single record type, the case in which numbering from the same start would give
  // both the same number. TB has two fields and TA one, so a mix-up shows in the field count as
  // well as in the name.
  a.AddVariable(a.Main, "va", vsGlobal, a.RecordOf("TA", {{"f", "byte"}}), 2);
  b.AddVariable(b.Main, "vb", vsGlobal, b.RecordOf("TB", {{"g", "word"}, {"h", "word"}}), 2);
  ASSERT_EQ(a.Generate(), 0);
  ASSERT_EQ(b.Generate(), 0);
  TLoader l(kPic18);
  ASSERT_EQ(l.C->LoadUnitSymbols(a.ObjectPath(), false), 0);
  ASSERT_EQ(l.C->LoadUnitSymbols(b.ObjectPath(), false), 0);
  ASSERT_NE(l.Variable("va"), nullptr);
  ASSERT_NE(l.Variable("vb"), nullptr);
  EXPECT_EQ(l.Variable("va")->VarType->Name, "TA");
  EXPECT_EQ(l.Variable("vb")->VarType->Name, "TB");
  EXPECT_EQ(l.Variable("vb")->VarType->Fields.Count(), 2);
}

TEST(UnitLoad, MissingUsedUnitIsWarning13AndLoadingGoesOn) {
  TTables t(kPic16, "user.zeul", true);
  // The lower-case name and the spelling from the source go into parallel lists; the warning
  // expected below uses the lower-case one.
  t.C->UsedUnitNames.Add("nosuchunit");
  t.C->UsedUnitSpellings.Add("NoSuchUnit");
  t.AddVariable(t.Main, "x", vsGlobal, t.Type("byte"), 2);
  ASSERT_EQ(t.Generate(), 0);
  TLoader l(kPic16);
  EXPECT_EQ(l.C->LoadUnitSymbols(t.ObjectPath(), false), 0);
  EXPECT_EQ(l.Log.Text(), "W 13 Warning: Library 'nosuchunit' was not found in search path\n");
  EXPECT_NE(l.Variable("x"), nullptr);
}

TEST(UnitLoad, DamagedObjectsFailWithoutReadingPastTheirEnd) {
  TTables t(kPic18, "shapes.zeul", true);
  FillShapes(t);
  ASSERT_EQ(t.Generate(), 0);
  const std::string bytes = ReadFileBytes(t.ObjectPath());
  // Every cut of the file fails to load (the end marker is missing) or
  // loads less; nothing may crash or read out of bounds.
  for (size_t cut = 0; cut < bytes.size(); cut += 13) {
    std::string path = t.Dir.Write("cut.qob", bytes.substr(0, cut));
    // A fresh loader per cut, so that no symbols from an earlier attempt are in the store.
    TLoader l(kPic18);
    EXPECT_EQ(l.C->LoadUnitSymbols(path, false), 1) << cut;
  }
  // Records whose type records are missing load with what is there.
  TQOBFile qob;
  ASSERT_EQ(qob.LoadFromFile(t.ObjectPath()), 0);
  // Runs backwards because Delete moves the later records down; going forwards would skip the
  // record after each deleted one. Type descriptors (1700) and field markers (6000) go, while the
  // variables that refer to them stay.
  for (int i = qob.Count() - 1; i >= 0; --i)
    if (qob[i]->Kind() == 1700 || qob[i]->Kind() == 6000) qob.Delete(i);
  const std::string stripped = t.Dir.File("stripped.qob");
  ASSERT_EQ(qob.SaveToFile(stripped), 0);
  TLoader l(kPic18);
  EXPECT_EQ(l.C->LoadUnitSymbols(stripped, false), 0);
  ASSERT_NE(l.Variable("grid"), nullptr);
  // The variable is still there but its type is null, so code that uses loaded symbols has to
  // expect a null VarType.
  EXPECT_EQ(l.Variable("grid")->VarType, nullptr);
}

// A unit that fails leaves no object at all: a partial one would be taken
// by the next build for the unit, with half its symbols.
TEST(UnitGeneration, FailedUnitLeavesNoObject) {
  TTables t(kPic16, "broken.zeul", true);
  TFunction *f = t.AddRoutine("F", t.Type("byte"), 3);
  TVariable *result = t.AddVariable(f, "result", vsLocal, t.Type("byte"), 3);
  // AddVariable sets Used to 1, so it is cleared afterwards to stand for a result that the body
  // does not assign.
  result->Used = 0;
  // The exact log text below also requires that this used unit adds no message of its own.
  t.C->UsedUnitNames.Add("lcd");
  t.C->UsedUnitSpellings.Add("Lcd");
  EXPECT_EQ(t.Generate(), 1) << "the error count";
  EXPECT_EQ(t.Log.Text(), "E 48 Return value of the function 'F' is not defined\n");
  EXPECT_FALSE(std::filesystem::exists(t.ObjectPath()));
}

TEST(UnitGeneration, WithoutCodeGeneratorNothingIsWritten) {
  TTables t(kPic16, "nocode.zeul", true);
  // TStandInCompiler brings its own code records, so the case needs a plain compiler. It depends
  // on no code generator being installed at this point; a factory left behind by another test
  // would let the unit through.
  auto plain = std::make_unique<TPascalCompilerPic>();
  plain->SymbolStore = t.Store.get();
  t.Log.Attach(*plain);
  plain->SetDevice(kPic16);
  plain->SetFileName(t.Source);
  plain->ResetTables();
  // The main routine is set up by hand because t.AddRoutine would put it into the tables of t.C,
  // not into those of the compiler under test.
  auto *main = new TFunction;
  main->SetFile(t.Source);
  main->SetName("nocode_main");
  plain->Routines->Add(main);
  plain->MainRoutine = plain->CurrentRoutine = main;
  EXPECT_EQ(plain->GenerateUnit(), 1);
  EXPECT_TRUE(t.Log.HasError(21)) << t.Log.Text();
  EXPECT_FALSE(std::filesystem::exists(t.ObjectPath()));
}

TEST(UnitGeneration, InternalFailureLeavesNoObjectBehind) {
  // A constant whose value text is not a number cannot be written: the unit
  // fails, and the object of an earlier compilation is removed so that it is
  // not taken for this one.
  TTables t(kPic16, "badconst.zeul", true);
  t.AddVariable(t.Main, "k", vsGlobal, t.Type("word"), 2, vkLiteral)->Value = "twelve";
  // Placed at the path the unit will be written to, after TTables has made the directory and
  // before Generate. Without it the check below would also pass if the failing unit merely wrote
  // nothing.
  t.Dir.Write("badconst.qob", "QOB\xff\xff\xff\xff");
  EXPECT_EQ(t.Generate(), 1);
  EXPECT_FALSE(std::filesystem::exists(t.ObjectPath()));
}

// Checks AddQobRecord and InsertQobRecord on a list owned by the test. Both return false when they
// are done and true when an exception was caught, so dropping a record counts as success.
TEST(UnitGeneration, RecordsPutByOtherParts) {
  TTables t(kPic16, "put.zeul", false);
  TQOBFile records;
  t.C->UnitRecords = &records;
  t.C->PendingComment = "; note";
  // The arguments land in the record as s0 "sym", i1 7, kind 997 and i2 3. The pending comment
  // moves into s2 and is cleared, so the next record does not get it again.
  EXPECT_FALSE(t.C->AddQobRecord("sym", 7, 997, 3, 0));
  EXPECT_TRUE(t.C->PendingComment.empty());
  EXPECT_FALSE(t.C->AddQobRecord("dropped", 1, 210, 0, -1));
  // The same -1 that made AddQobRecord drop its record puts this one at the front, ahead of "sym".
  // The last argument, 0x40, appears as i6=64.
  EXPECT_FALSE(t.C->InsertQobRecord("first", 2, 212, 9, -1, 0x40));
  EXPECT_TRUE(t.C->AddQobRecord("far", 1, 210, 0, 99)) << "an index past the end is an exception";
  ASSERT_EQ(records.Count(), 2);
  EXPECT_EQ(units::DumpUnitRecords(records, 0),
            "212 label i1=2 i2=9 i6=64 s0=\"first\"\n"
            "997 referenced constant i1=7 i2=3 s0=\"sym\" s1=\"put.zeul\" s2=\"; note\"\n");
  // The list is declared after t and so is destroyed before it; the compiler must not keep a
  // pointer to it.
  t.C->UnitRecords = nullptr;
}

TEST(UnitLoad, MutatedObjectsNeverCrash) {
  // Bounded mutation run: record kinds, counts, bounds, identifiers and
  // names of a valid unit object replaced by edge values; loading may fail
  // but must stay inside the records and terminate.
  TTables t(kPic18, "shapes.zeul", true);
  FillShapes(t);
  ASSERT_EQ(t.Generate(), 0);
  TQOBFile original;
  ASSERT_EQ(original.LoadFromFile(t.ObjectPath()), 0);
  // Ints[0] is the record kind, so the kinds in this list can turn one record into another whose
  // fields then mean something else. The remaining values are small numbers and the limits of the
  // type.
  const int32_t edges[] = {0,   1,    -1,   2,    3,    10,   12,   20,   21,   27,   30,        31,
                           100, 1500, 1700, 2000, 2001, 2002, 2005, 4000, 5000, 6000, INT32_MAX, INT32_MIN};
  const char *names[] = {"", "result", "shapes", "..", "a/b", "x.c", "TPoint", "nosuch"};
  uint32_t seed = 12345;
  // A fixed seed and unsigned wrap-around make each run identical. The low 8 bits are dropped
  // because they repeat with short periods in such a generator. n must not be 0. The state carries
  // over between rounds, so repeating a reported round means running those before it.
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  const std::string path = t.Dir.File("mutant.qob");
  for (int round = 0; round < 300; ++round) {
    TQOBFile mutant;
    // Each mutant starts as a copy of the valid object, so changes do not pile up from round to
    // round.
    for (int i = 0; i < original.Count(); ++i) mutant.AddNew()->Assign(*original[i]);
    for (int m = 0; m < 4; ++m) {
      // The four changes may hit the same record or field, or write the value already there, so a
      // mutant can differ in fewer places. About one in three replaces a string, the rest an
      // integer.
      TQOBStructure &r = *mutant[int(next(uint32_t(mutant.Count())))];
      if (next(3) == 0)
        r.Strs[next(7)] = names[next(std::size(names))];
      else
        r.Ints[next(7)] = edges[next(std::size(edges))];
    }
    // Saving through TQOBFile writes a complete file again, so the changed records get as far as
    // symbol loading instead of being refused like the cut files.
    ASSERT_EQ(mutant.SaveToFile(path), 0);
    TLoader l(kPic18);
    int32_t result = l.C->LoadUnitSymbols(path, false);
    EXPECT_TRUE(result == 0 || result == 1) << round;
  }
}
