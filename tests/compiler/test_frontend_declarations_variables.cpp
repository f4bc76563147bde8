// Variables, constants and constant data: golden MIR and message tables for
// both families, modifiers, initial values, PIC16 RETLW tables and PIC18
// constant data records.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"
#include "TestSupport.h"
#include "platform/StrUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unQobFile.h"

using namespace frontend;

namespace {

// Returns the first variable in the compiler's list that matches by SameText, or nullptr. When a
// local shadows a global of the same name, the position in the list decides which one comes back.
TVariable *VariableNamed(TFrontEnd &F, const std::string &Name) {
  for (TVariable *v : *F.C->Variables)
    if (SameText(v->Name, Name)) return v;
  return nullptr;
}

}  // namespace

// Faulty declarations stand next to valid ones, so the stored text fixes the messages as well as
// the MIR. A changed message or instruction shows up as a difference in that single file.
TEST(FrontEndVariables, VariablesGoldenTable) {
  std::vector<TSnippetCase> cases = {
      {"absolute, volatile and register",
       ProgramText("var r: byte;\n  absolute 12;\n  volatile;\n  register;\n  n: word;", "r := 1;\nn := r;")},
      {"absolute with a constant expression", ProgramText("const base = $20;\nvar a, b: byte; absolute base + 1;", "a := b;")},
      {"absolute that is not a constant", ProgramText("var x: byte;\n  y: byte; absolute x;", "")},
      {"variable declared twice", ProgramText("var x: byte;\n  x: word;", "")},
      {"local shadowing a global",
       ProgramText("var x: byte;\nprocedure p;\nvar x: word;\nbegin\n  x := 1;\nend;", "x := 2;\np;")},
      {"variable name that is not an identifier", ProgramText("var 5: byte;", "")},
      {"constants of simple types",
       ProgramText("const a = 5;\n  b = -3;\n  c = 70000;\n  d = 1.5;\n  e: word = 300;\n  ch = 'A';\nvar x: longint;\n  r: real;",
                   "x := a + b + c + e + ch;\nr := d;")},
      {"typed constant out of range", ProgramText("const b: byte = 300;", "")},
      {"constant that is not a constant expression", ProgramText("var v: byte;\nconst c = v;", "")},
      {"constant declared twice", ProgramText("const c = 1;\n  c = 2;", "")},
      {"constant overriding a unit's symbol", ProgramText("const W = 7;", "")},
      {"constant byte array", ProgramText("const t: array[4] of byte = (1, 2, 3, 4);\nvar x: byte;", "x := t[2];")},
      {"constant array padded with zeros", ProgramText("const t: array[4] of byte = (1, 2);", "")},
      {"constant array with too many values", ProgramText("const t: array[2] of byte = (1, 2, 3);", "")},
      {"constant array with a missing comma", ProgramText("const t: array[3] of byte = (1 2 3);", "")},
      {"constant word array", ProgramText("const t: array[2] of word = (1, 258);", "")},
      {"constant real array", ProgramText("const t: array[2] of real = (1.0, -1.0);", "")},
      {"constant two-dimensional array",
       ProgramText("const t: array[2] of array[2] of byte = ((1, 2), (3, 4));", "")},
      {"constant char array from a text", ProgramText("const s: array[5] of char = 'abc';", "")},
      {"constant char array from a too long text", ProgramText("const s: array[2] of char = 'abcd';", "")},
      {"untyped string constant", ProgramText("const s = 'hi';", "")},
      {"constant array at a fixed address", ProgramText("const t: array[2] of byte = (7, 8);\norg $300;", "")},
      {"constant array at an invalid address", ProgramText("const t: array[2] of byte = (7, 8);\norg x;", "")},
      {"simple constant with an address", ProgramText("const c = 5;\norg $300;", "")},
      {"constant array inside a routine",
       ProgramText("procedure p;\nconst t: array[2] of byte = (1, 2);\nbegin\nend;", "")},
      {"constant record", ProgramText("type r = record\n  a: byte;\nend;\nconst c: r = (1);", "")},
      {"constant array of records",
       ProgramText("type TRec = record\n  a: byte;\n  b: byte;\nend;\nconst TR: array[0..1] of TRec = ((1, 2), (3, 4));", "")},
      {"constant pointer", ProgramText("const p: ^byte;", "")},
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_decl_variables.txt", GoldenTableText(cases)));
}

// Modifiers follow the declaration they apply to, so they reach back to variables already created.
// The program mixes single variables and groups to show how far back each one reaches.
TEST(FrontEndVariables, Modifiers) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText(
      "var r: byte;\n  absolute 12;\n  volatile;\n  register;\n  a, b: word; absolute $40;\n  c: byte;\n  d: byte; volatile;",
      "r := 1;\na := b;\nc := d;"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  struct Expected {
    const char *Name;
    // -1 stands for no fixed address, since 0 would be a valid one.
    int32_t Address;
    uint8_t Volatile, Register;
    const char *LinkName;
  } expected[] = {
      {"r", 12, 1, 1, "r"},
      // A modifier applies to every variable declared since the last one
      // settled: a group without modifiers stays unsettled.
      {"a", 0x40, 1, 0, "_a"},
      {"b", 0x40, 1, 0, "_b"},
      {"c", -1, 1, 0, "_c"},
      {"d", -1, 1, 0, "_d"},
  };
  for (const Expected &e : expected) {
    TVariable *v = VariableNamed(f, e.Name);
    ASSERT_NE(v, nullptr) << e.Name;
    EXPECT_EQ(v->FixedAddress, e.Address) << e.Name;
    EXPECT_EQ(v->Volatile, e.Volatile) << e.Name;
    EXPECT_EQ(v->Register, e.Register) << e.Name;
    // The register variable r is expected under its plain name, while the others get an underscore
    // in front. The group a, b has only absolute, yet is expected to be volatile as well.
    EXPECT_EQ(v->LinkName, e.LinkName) << e.Name;
    EXPECT_EQ(v->Scope, vsGlobal) << e.Name;
  }
}

// Shows the two forms a constant can take: a literal with its value as text, or ROM data with a
// list of elements. Most rows fill only one of Value and Data; the untyped string h fills both.
TEST(FrontEndVariables, ConstantSymbols) {
  TFrontEnd f(Pic18);
  TFrontEndResult r = f.Compile(ProgramText(
      "const Five = 5;\n  t: array[4] of byte = (1, 2);\n  s: array[5] of char = 'abc';\n  h = 'hi';\n  wd: word = 300;\n"
      "  m: array[2] of array[2] of byte = ((1, 2), (3, 4));",
      ""));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  // Only t gives a warning, having two values for four elements. The text 'abc' is also shorter
  // than its array of five, but is padded without a message.
  ASSERT_EQ(r.Messages.size(), 1u);
  EXPECT_EQ(r.Messages[0].Format(),
            "W 15 @3:30 Warning: Incomplete definition of array \"t\", automatically padded with zeros");
  struct Expected {
    const char *Name;
    uint8_t Kind;
    const char *LinkName;
    const char *Value;
    // One number per element. The array s has five characters but six entries, as a closing zero
    // is added, and the nested array m is flattened row by row to 1, 2, 3, 4.
    std::vector<double> Data;
  } expected[] = {
      {"Five", vkLiteral, "five", "5", {}},
      {"t", vkRomData, "t", "", {1, 2, 0, 0}},
      {"s", vkRomData, "s", "", {97, 98, 99, 0, 0, 0}},
      {"h", vkRomData, "h", "hi", {104, 105, 0}},
      {"wd", vkLiteral, "wd", "300", {}},
      {"m", vkRomData, "m", "", {1, 2, 3, 4}},
  };
  for (const Expected &e : expected) {
    TVariable *v = VariableNamed(f, e.Name);
    ASSERT_NE(v, nullptr) << e.Name;
    EXPECT_EQ(v->Kind, e.Kind) << e.Name;
    EXPECT_EQ(v->LinkName, e.LinkName) << e.Name;
    EXPECT_EQ(v->Value, e.Value) << e.Name;
    EXPECT_EQ(v->RomData, e.Data) << e.Name;
    EXPECT_EQ(v->Scope, vsGlobal) << e.Name;
    EXPECT_EQ(v->FixedAddress, -1) << e.Name;
  }
  // A declared type is kept even where the constant is a plain literal, so 300 remains a word.
  EXPECT_EQ(VariableNamed(f, "wd")->VarType, f.C->WordType);
}

// The three constants stand before, between and after the directives. The category is asked for
// after compilation, when the define is gone again, so b can only give 1 if its category was
// settled at its declaration.
TEST(FrontEndVariables, ConfigurationCategoryFollowsTheDefines) {
  TFrontEnd f(Pic16);
  f.C->UsePreprocessor = 0;
  TFrontEndResult r = f.Compile(
      "program test;\nconst a = 1;\n{$define ___config_wdt}\nconst b = 2;\n{$undefine ___config_wdt}\nconst c = 3;\nbegin\nend.");
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  EXPECT_EQ(f.C->ConfigCategoryOf(VariableNamed(f, "a")), 4);
  EXPECT_EQ(f.C->ConfigCategoryOf(VariableNamed(f, "b")), 1);
  EXPECT_EQ(f.C->ConfigCategoryOf(VariableNamed(f, "c")), 4);
}

// With the define in force the variable keeps its name as link name, without underscore and in
// upper case. It also counts as used although the main block is empty.
TEST(FrontEndVariables, SfrDefineKeepsRegisterNames) {
  TFrontEnd f(Pic16);
  f.C->UsePreprocessor = 0;
  TFrontEndResult r = f.Compile("program test;\n{$define ___sfr}\nvar ADCON0: byte; absolute $1F;\nbegin\nend.");
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  TVariable *v = VariableNamed(f, "ADCON0");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->LinkName, "ADCON0");
  EXPECT_EQ(v->Used, 1);
  EXPECT_EQ(v->FixedAddress, 0x1F);
}

// A PIC16 table is a routine made of RETLW instructions, each returning one byte, so wider
// elements are split with the lowest byte first. 258 is 1 * 256 + 2 and gives 2, then 1; the short
// -2 gives 254.
TEST(FrontEndVariables, Pic16TablesAreRetlwRoutines) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText(
      "const Tbl: array[2] of word = (1, 258);\n  neg: array[1] of short = (-2);\n  re: array[1] of real = (1.0);\n"
      "const late: array[1] of byte = (9);\norg $80;",
      ""));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  const std::string expected =
      "table__tbl:\n  begin   (midx: 0)\n"
      "\tasm: RETLW\t1 end   (midx: 0)\n\tasm: RETLW\t0 end   (midx: 0)\n"
      "\tasm: RETLW\t2 end   (midx: 0)\n\tasm: RETLW\t1 end   (midx: 0)\n"
      "  end\n   (midx: 0)\n"
      "table__neg:\n  begin   (midx: 0)\n\tasm: RETLW\t254 end   (midx: 0)\n  end\n   (midx: 0)\n"
      "table__re:\n  begin   (midx: 0)\n"
      "\tasm: RETLW\t0 end   (midx: 0)\n\tasm: RETLW\t0 end   (midx: 0)\n"
      "\tasm: RETLW\t0 end   (midx: 0)\n\tasm: RETLW\t127 end   (midx: 0)\n"
      "  end\n   (midx: 0)\n"
      "table__late:\n  begin   (midx: 0)\n\tasm: RETLW\t9 end   (midx: 0)\n  end\n   (midx: 0)\n";
  // The tables must open the MIR in the order declared. Only this leading part is compared, so the
  // code after them may change freely.
  EXPECT_EQ(r.Mir.substr(0, expected.size()), expected);
  // One table per constant, made once although two const sections follow.
  int tables = 0;
  // Searching backwards from position 0 can only match at the start, which makes this a test for
  // the prefix.
  for (TFunction *routine : *f.C->Routines)
    if (routine->Name.rfind("table__", 0) == 0) ++tables;
  EXPECT_EQ(tables, 4);
  // The address given for the constant with org ends up on its table routine. The table's name is
  // built from the constant's name in lower case, so Tbl becomes "table__tbl".
  EXPECT_EQ(f.C->FindRoutine("table__late")->FixedAddress, 0x80);
  EXPECT_EQ(f.C->FindRoutine("TABLE__TBL")->LinkName, "table__tbl");
}

// On PIC18 the data is cut into records of up to four bytes instead of routines. The bytes run on
// across elements, so a record can hold parts of more than one.
TEST(FrontEndVariables, Pic18ConstantDataRecords) {
  struct Case {
    const char *Declaration;
    // The first four numbers are data bytes, the fifth is how many of them count. Three words make
    // six bytes, thus one record of 4 and one of 2, with the unused places zero. The text 'ab' in
    // four characters makes five bytes, because of the closing zero.
    std::vector<std::vector<int32_t>> Records;  // Ints[1]..Ints[5]
  } cases[] = {
      {"t: array[5] of byte = (1, 2, 3, 4, 5)", {{1, 2, 3, 4, 4}, {5, 0, 0, 0, 1}}},
      {"t: array[3] of word = (1, 258, 65535)", {{1, 0, 2, 1, 4}, {255, 255, 0, 0, 2}}},
      {"t: array[1] of longint = (-2)", {{254, 255, 255, 255, 4}}},
      // Microchip layout, lowest byte first: 1.0 is 00 00 00 7F.
      {"t: array[2] of real = (1.0, -1.0)", {{0, 0, 0, 127, 4}, {0, 0, 128, 127, 4}}},
      {"t: array[4] of char = 'ab'", {{97, 98, 0, 0, 4}, {0, 0, 0, 0, 1}}},
  };
  for (const Case &c : cases) {
    TFrontEnd f(Pic18);
    TFrontEndResult r = f.Compile(ProgramText(std::string("const ") + c.Declaration + ";", ""));
    ASSERT_EQ(r.ErrorCount, 0) << c.Declaration << "\n" << r.Text();
    EXPECT_EQ(r.Mir.find("table__"), std::string::npos) << "no RETLW tables on PIC18";
    TQOBFile records;
    // EmitInitialData writes to whatever list UnitRecords points at. The list here is local to the
    // loop, so the pointer is cleared right after the call and does not outlive it.
    f.C->UnitRecords = &records;
    f.C->EmitInitialData(VariableNamed(f, "t"));
    f.C->UnitRecords = nullptr;
    // An assert, because the loop below uses the record number as an index into the expected rows.
    ASSERT_EQ(records.Count(), int(c.Records.size())) << c.Declaration;
    for (int i = 0; i < records.Count(); ++i) {
      const TQOBStructure &rec = *records[i];
      EXPECT_EQ(rec.Ints[0], 2005);
      // Takes elements 1 to 5, the end iterator being exclusive. Element 0 is the same in each
      // record and is checked on its own above.
      std::vector<int32_t> ints(rec.Ints.begin() + 1, rec.Ints.begin() + 6);
      EXPECT_EQ(ints, c.Records[size_t(i)]) << c.Declaration << " record " << i;
    }
  }
}

// On PIC16 the constant is already stored as a RETLW table, so the call must leave the list empty.
// A null variable is accepted in the same way and adds nothing.
TEST(FrontEndVariables, InitialDataOnlyForPic18AndTheSixteenBitFamily) {
  TFrontEnd f(Pic16);
  ASSERT_EQ(f.Compile(ProgramText("const t: array[2] of byte = (1, 2);", "")).ErrorCount, 0);
  TQOBFile records;
  f.C->UnitRecords = &records;
  f.C->EmitInitialData(VariableNamed(f, "t"));
  f.C->EmitInitialData(nullptr);
  f.C->UnitRecords = nullptr;
  EXPECT_EQ(records.Count(), 0);
}

// Needs no compiled program: the method works on the text it is given, so a bare compiler object
// is enough.
TEST(FrontEndVariables, HasIdentifierUses) {
  TPascalCompilerPic c;
  struct Case {
    const char *Name;
    const char *Text;
    // The number of uses asked for. Two calls in the text satisfy 2 but not 3, and an empty text
    // fails even when 0 is asked for.
    int32_t Count;
    bool Expected;
  } cases[] = {
      {"Delay", "delay(10); delay(20)", 2, true},
      {"Delay", "delay(10); delay(20)", 3, false},
      {"delay", "Delay(x)", 1, false},  // the token text is compared as written
      {"delay", "delay delay", 2, false},  // no other identifier or number
      {"delay", "delay $10", 1, true},
      {"delay", "delay\n%101", 1, true},
      {"x", "", 0, false},
  };
  // The name is matched in lower case against the text as it stands: "Delay" finds "delay", but
  // "delay" does not find "Delay". Hexadecimal and binary numbers count as the further token that
  // is required.
  for (const Case &k : cases) EXPECT_EQ(c.HasIdentifierUses(k.Name, k.Text, k.Count), k.Expected) << k.Text;
}
