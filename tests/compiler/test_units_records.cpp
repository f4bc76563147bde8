// The compiler's unit records written from symbol tables filled by the test:
// record order, fields, hints, the partial object of a failed unit, and the
// symbols loaded back from the object.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerClasses.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalCompilerUnitRecords.h"
#include "compiler/unQobFile.h"
#include "platform/FileDate.h"
#include "test_units_support.h"

namespace {

using units::kPic16;
using units::kPic18;
using units::TTables;

// program demo: two routines with parameters and locals, globals of every
// kind of type, constants, a record type, an alias, a fixed routine address.
void FillProgram(TTables &t) {
  TStructuredType *byteT = t.Type("byte"), *wordT = t.Type("word");
  TFunction *add = t.AddRoutine("Add", wordT, 10);
  TFunction *tick = t.AddRoutine("Tick", nullptr, 20);
  // Gives a call chain two levels deep, main to Add to Tick, so there is an edge that does not
  // start at the main routine.
  t.Main->Calls.push_back(add);
  add->Calls.push_back(tick);
  t.AddParameter(add, "a", byteT, 10);
  t.AddParameter(add, "b", wordT, 10);
  TVariable *local = t.AddVariable(add, "t", vsLocal, byteT, 11);
  // AddVariable marks everything as used, so an unused symbol has to be cleared afterwards. This
  // covers an unused local; the next line does the same for a local constant.
  t.AddVariable(add, "unusedLocal", vsLocal, byteT, 12)->Used = 0;
  t.AddVariable(add, "lc", vsLocal, byteT, 13, vkLiteral)->Used = 0;
  TVariable *result = t.AddVariable(add, "result", vsLocal, wordT, 10);
  result->IsResult = 1;
  add->SetResultVariable(result);

  TStructuredType *point = t.RecordOf("TPoint", {{"x", "byte"}, {"y", "word"}});
  // No variable has this type, so the golden text shows what a record type yields when it is
  // merely declared.
  t.RecordOf("TSpan", {{"first", "word"}});
  TStructuredType *words = t.ArrayOf(wordT, 1, 4, "TWords");
  TStructuredType *bytePtr = t.PointerTo(byteT, "PByte");
  t.C->TypeAliasNames.Add("counter");
  t.C->TypeAliasTargets.Add("word");

  t.AddVariable(t.Main, "g", vsGlobal, byteT, 3);
  t.AddVariable(t.Main, "spare", vsGlobal, wordT, 4)->Used = 0;
  t.AddVariable(t.Main, "vol", vsGlobal, byteT, 5)->Volatile = 1;
  t.AddVariable(t.Main, "PORTB", vsAbsolute, byteT, 6)->FixedAddress = 6;
  t.AddVariable(t.Main, "pt", vsGlobal, point, 7);
  t.AddVariable(t.Main, "ws", vsGlobal, words, 8);
  t.AddVariable(t.Main, "p", vsGlobal, bytePtr, 9);
  t.AddVariable(t.Main, "k", vsGlobal, wordT, 2, vkLiteral)->Value = "1000";
  t.AddVariable(t.Main, "minus", vsGlobal, t.Type("integer"), 2, vkLiteral)->Value = "-2";
  t.AddVariable(t.Main, "r", vsGlobal, t.Type("real"), 2, vkLiteral)->Value = "1.0";
  TVariable *temp = t.AddVariable(t.Main, "?T0", vsGlobal, byteT, 0);
  temp->IsTemporary = 1;
  temp->Declared = 0;

  t.C->OrgAllAddress = 0x20;
  // The address is set on the routine and the routine is also listed in OrgRoutines under its
  // name, so the two have to be kept in step. The dump prints decimals: 0x100 appears as 256 and
  // 0x20 as 32.
  tick->FixedAddress = 0x100;
  t.C->OrgRoutines.AddObject(tick->Name, tick);
  // Adds an operand for Add with mask 0x13 (19), the table-read mark and one 3-byte area in its
  // Locals. It is tied to the routine by LinkName, so the routine must have been named before.
  t.AddRoutineOperand(add, 0x13, true, 3);
  t.AddVariableOperand(local, idtNotSet);
}

// unit mylib: a routine, the interrupt routine, a global declared after
// "implementation", a used unit, a clock-dependent and forced unit.
void FillUnit(TTables &t) {
  TStructuredType *byteT = t.Type("byte");
  TFunction *init = t.AddRoutine("Init", nullptr, 5);
  TFunction *irq = t.AddRoutine("interrupt", nullptr, 9);
  // Replaces the whole call list and includes the main routine itself, so the unit also has a
  // routine that calls itself.
  t.Main->Calls = {t.Main, init, irq};
  irq->Calls.push_back(init);
  t.AddVariable(t.Main, "level", vsGlobal, byteT, 2);
  // Built by hand because AddVariable has no way to set the qualified flag. It must still be added
  // to both the compiler's list and the owner's, as AddVariable does; Used keeps its default here.
  TVariable *hidden = new TVariable;
  hidden->SetOwner(t.Main);
  hidden->SetScope(vsGlobal);
  hidden->SetQualified(1);
  hidden->SetName("hidden");
  hidden->SetType(t.Type("dword"));
  hidden->DeclPosition = 4 << 16 | 5;
  t.C->Variables->Add(hidden);
  t.Main->Variables.push_back(hidden);
  t.AddVariable(init, "count", vsLocal, t.Type("char"), 6);
  t.C->UsedUnitNames.Add("lcd");
  t.C->UsedUnitSpellings.Add("Lcd");
  t.C->ClockDependent = 1;
  t.C->Clock = 8;
  t.C->ForceRecompile = 1;
}

// Joins the result, records and messages of both devices into one text, with new tables for each
// device. Dates are dumped relative to the source file, so the text is the same on every run.
std::string GoldenText(void (*Fill)(TTables &), const std::string &FileName, bool AsUnit) {
  std::string s;
  for (const char *device : {kPic16, kPic18}) {
    TTables t(device, FileName, AsUnit);
    Fill(t);
    int32_t result = t.Generate();
    s += std::string("--- ") + device + " result " + std::to_string(result) + "\n";
    s += t.Dump();
    s += t.Log.Text();
  }
  return s;
}

}  // namespace

TEST(UnitRecords, ProgramRecordsInOrder) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "units_records_program.txt", GoldenText(FillProgram, "demo.zeul", false)));
}

TEST(UnitRecords, UnitRecordsInOrder) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "units_records_unit.txt", GoldenText(FillUnit, "mylib.zeul", true)));
}

namespace {

// Code records of two routines, one of which reads code memory.
class TTableReadCode : public units::TStandInCompiler {
 public:
  // Fetch comes before main here, while the test registers main first, so the mark has to be
  // matched by routine name and not by position.
  int32_t GenerateCodeRecords() override {
    auto add = [this](int32_t Kind, int32_t Number, const char *Name) {
      TQOBStructure *r = UnitRecords->AddNew();
      r->Ints[0] = Kind;
      r->Ints[1] = Number;
      r->Strs[0] = Name;
    };
    add(200, 0, "Fetch");
    // The PIC18 opcode number is used whatever the device, so the PIC16 run sees the same record
    // and must still leave its routines unmarked.
    add(210, Pic18OpcodeNumber("TBLRD*+"), "");
    add(299, 0, ";---endproc---Fetch");
    add(200, 0, "main");
    add(210, Pic18OpcodeNumber("MOVLW"), "1");
    add(299, 0, ";---endproc---main");
    return 0;
  }
};

}  // namespace

TEST(UnitRecords, TableReadsMarkTheirRoutineOnPic18) {
  for (const char *device : {kPic16, kPic18}) {
    TTempDir dir;
    TKolvaProcessorPic store;
    TTableReadCode c;
    c.SymbolStore = &store;
    c.SetDevice(device);
    // The content does not matter: the tables are filled by hand and GenerateUnit is called
    // directly, but the file must exist to have a date.
    std::string source = units::WriteSource(dir, "fetch.zeul", "x");
    c.SetFileName(source);
    c.ResetTables();
    for (const char *name : {"main", "Fetch"}) {
      auto *f = new TFunction;
      f->SetFile(source);
      f->SetName(name);
      c.Routines->Add(f);
    }
    // Index 0 is "main" because the loop above adds it first.
    c.MainRoutine = c.CurrentRoutine = (*c.Routines)[0];
    ASSERT_EQ(c.GenerateUnit(), 0);
    TQOBFile qob;
    ASSERT_EQ(qob.LoadFromFile(UnitObjectPath(source)), 0);
    int marked = 0, routines = 0;
    for (int i = 0; i < qob.Count(); ++i) {
      if (qob[i]->Kind() != 2000) continue;
      ++routines;
      // The mark is a single blank in s3 of the routine record, easily taken for an empty string.
      if (qob[i]->Strs[3] == " ") {
        ++marked;
        EXPECT_EQ(qob[i]->Strs[0], "Fetch");
      }
    }
    // Without this count, the PIC16 case would also pass if no routine records had been written at
    // all.
    EXPECT_EQ(routines, 2);
    EXPECT_EQ(marked, std::string(device) == kPic18 ? 1 : 0) << device;
  }
}
