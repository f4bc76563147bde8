// Program structure, declaration sections and types: golden MIR and message
// tables for both families, and the symbols the declarations leave behind.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"
#include "TestSupport.h"
#include "platform/StrUtils.h"
#include "compiler/unCompilerUtils.h"

using namespace frontend;

namespace {

// Looks through the variables of the finished compilation, ignoring case, and takes the first
// match. It hands back the compiler's own type object, not a copy, so a test can compare it by
// identity with f.C->ByteType. A name that was not declared gives nullptr, which callers must rule
// out before they read a field.
TStructuredType *TypeOf(TFrontEnd &F, const std::string &VariableName) {
  for (TVariable *v : *F.C->Variables)
    if (SameText(v->Name, VariableName)) return v->VarType;
  return nullptr;
}

// The same search over the routine list, which also holds the generated ?F routines besides the
// declared ones. The pointer is the list's own entry, so it can be compared directly with the
// entries of a Calls list.
TFunction *RoutineNamed(TFrontEnd &F, const std::string &Name) {
  for (TFunction *r : *F.C->Routines)
    if (SameText(r->Name, Name)) return r;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- structure

TEST(FrontEndDeclarations, StructureGoldenTable) {
  // Each row is a title and a source, with a third value of true where the source is a unit. Rows
  // that vary the program header, the org line or the closing end spell out the whole source; the
  // others let ProgramText wrap their declarations and statements.
  std::vector<TSnippetCase> cases = {
      {"sections in any order, repeated",
       ProgramText("var a: byte;\nconst c = 5;\ntype t = word;\nvar b: t;\nconst d = 300;", "a := c;\nb := d;")},
      {"empty program body", ProgramText("", "")},
      {"program without a body", "program test;\nvar x: byte;\n."},
      {"org with a number", "program test;\norg $100;\nbegin\nend."},
      {"org followed by a name", "program test;\norg start;\nbegin\nend."},
      {"label section and a placed label", ProgramText("label again, done;", "again:\nPORTB := 1;")},
      {"label section with a number", ProgramText("label 12;", "")},
      {"forward declaration", "program test;\nprocedure p; forward;\nbegin\nend."},
      {"procedure and its call", ProgramText("var x: byte;\nprocedure p;\nbegin\n  x := 1;\nend;", "p;")},
      {"function result returned through a temporary",
       ProgramText("var x: word;\nfunction getw: word;\nbegin\n  getw := 513;\nend;", "x := getw;")},
      {"routine declared inside a routine",
       ProgramText("var x: byte;\nprocedure outer;\n  procedure inner;\n  begin\n    x := 2;\n  end;\nbegin\n  inner;\n  "
                   "x := 1;\nend;",
                   "outer;")},
      {"unit with implementation and routines",
       "unit test;\nvar g: byte;\nimplementation\nprocedure p;\nbegin\n  g := 1;\nend;\nprocedure q;\nbegin\n  p;\nend;\nend.",
       true},
      {"statement sequence stops at a missing end", "program test;\nbegin\n  PORTB := 1\n  PORTB := 2;\nend."},
  };
  // The whole table is rendered into one text and compared with one stored file, so a changed
  // message or MIR line in a single row fails the comparison for the table.
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_decl_structure.txt", GoldenTableText(cases)));
}

TEST(FrontEndDeclarations, BodyBookkeeping) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile("program test;\norg 0x20;\nprocedure p;\nbegin\nend;\nbegin\n  p;\nEnd.");
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  TFunction *main = f.C->MainRoutine;
  // The address comes from the org line, written here in 0x notation.
  EXPECT_EQ(main->FixedAddress, 0x20);
  EXPECT_EQ(main->DeclPosition, PackPosition(6, 1)) << "the last body's begin";
  EXPECT_EQ(main->BodyStart, PackPosition(6, 1));
  EXPECT_EQ(main->BodyEnd, PackPosition(8, 1));
  EXPECT_FALSE(main->ExitLabel.empty());
  EXPECT_EQ(f.C->CurrentRoutine, main);
  // One pair for the body of p and one for the main body, in source order, so index 1 is the main
  // body's.
  ASSERT_EQ(f.C->BlockPairs->Count(), 2);
  auto *pair = dynamic_cast<TPair *>((*f.C->BlockPairs)[1]);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->BeginText, "begin");
  // The text keeps the spelling of the source: the program closes with a capital E, and the pair
  // must not fold it to lower case.
  EXPECT_EQ(pair->EndText, "End");
  EXPECT_EQ(pair->EndPosition, PackPosition(8, 1));
  TFunction *p = RoutineNamed(f, "p");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(main->Calls, std::vector<TFunction *>{p});
}

// The unit has no statements at all, so the callee list checked here cannot come from calls
// written in a body; the compiler fills it in by itself.
TEST(FrontEndDeclarations, UnitMainRoutineCallsEveryRoutine) {
  TFrontEnd f(Pic18);
  TFrontEndResult r = f.Compile("unit test;\nimplementation\nprocedure p;\nbegin\nend;\nprocedure q;\nbegin\nend;\nend.",
                                true);
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  EXPECT_EQ(f.C->InImplementation, 1);
  EXPECT_EQ(f.C->AtGlobalLevel, 1);
  // main, p, ?F0, q, ?F1: every routine, the main routine included.
  EXPECT_EQ(f.C->MainRoutine->Calls.size(), size_t(f.C->Routines->Count()));
}

// Both compilations run on the same front end object. One declared procedure yields one auxiliary
// routine, so a count of 2 would mean that the first run's list was kept, and a name other than
// ?F0 that the numbering had run on.
TEST(FrontEndDeclarations, SecondCompileStartsFromFreshDeclarationState) {
  TFrontEnd f(Pic16);
  const std::string source = ProgramText("procedure p(a: byte);\nbegin\nend;", "p(1);");
  ASSERT_EQ(f.Compile(source).ErrorCount, 0);
  TFrontEndResult second = f.Compile(source);
  EXPECT_EQ(second.ErrorCount, 0) << second.Text();
  EXPECT_EQ(f.C->AuxRoutines.Count(), 1) << "the first compilation's auxiliary routines are gone";
  EXPECT_EQ(f.C->AuxRoutines[0]->Name, "?F0_test.zeul");
}

// ---------------------------------------------------------------- types

TEST(FrontEndDeclarations, TypesGoldenTable) {
  // Valid and faulty declarations share the table. The two numeric bitfield rows add up to 16 and
  // 20 bits, and the recursive record holds itself by value, unlike the record in
  // DeclaredTypesAndAliases, which holds only a pointer to itself.
  std::vector<TSnippetCase> cases = {
      {"arrays, strings and pointers",
       ProgramText("var a: array[4] of byte;\n  b: array[2..5] of word;\n  s: string[10];\n  p: ^byte;\n  q: pointer;",
                   "a[1] := 2;\nb[3] := a[1];\ns := 'abc';\np^ := 7;")},
      {"record type and field access",
       ProgramText("type r = record\n  lo, hi: byte;\n  w: word;\nend;\nvar v: r;", "v.hi := 1;\nv.w := 2;")},
      {"record written in a variable declaration",
       ProgramText("var v: record\n  a: byte;\n  b: word;\nend;", "v.b := 3;")},
      {"empty record", ProgramText("type r = record\nend;", "")},
      {"recursive record", ProgramText("type r = record\n  a: byte;\n  self: r;\nend;", "")},
      {"unknown field type", ProgramText("type r = record\n  a: nothing;\nend;", "")},
      {"pointer to an unknown type", ProgramText("var p: ^nothing;", "")},
      {"unknown variable type", ProgramText("var x: nothing;", "")},
      {"type declared twice", ProgramText("type t = byte;\ntype t = word;", "")},
      {"two declarations after one type keyword", ProgramText("type t = byte;\n  u = word;", "")},
      {"alias of a record type", ProgramText("type t1 = record\n  a: byte;\nend;\ntype t2 = t1;\nvar v: t2;", "v.a := 1;")},
      {"named array and pointer types", ProgramText("type buf = array[3] of byte;\ntype pb = ^buf;\nvar b: buf;", "b[2] := 1;")},
      {"bitfield of widths 8 and 8", ProgramText("type f = bitfield\n  lo: 8;\n  hi: 8;\nend;", "")},
      {"bitfield of widths 10 and 10", ProgramText("type f = bitfield\n  lo: 10;\n  hi: 10;\nend;", "")},
      {"bitfield width that is not a number", ProgramText("type f = bitfield\n  lo: x;\n  hi: 15;\nend;", "")},
      {"string length that is not a constant", ProgramText("var n: byte;\n  s: string[n];", "")},
      {"array bound that is not a number", ProgramText("var a: array[1.5] of byte;", "")},
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_decl_types.txt", GoldenTableText(cases)));
}

TEST(FrontEndDeclarations, ArrayAndStringBounds) {
  struct Case {
    const char *Declaration;
    // Both bounds are inclusive, so Count is High - Low + 1: array[2..5] gives 4. A single number
    // n means 0..n-1 for byte and word elements, but 0..n for char arrays and strings, which get
    // one element more: string[10] runs from 0 to 10 and counts 11.
    int32_t Low, High, Count;
    // The name is rebuilt from the bounds rather than copied from the source, so array[$10] reads
    // as array[16].
    const char *Display;
  } cases[] = {
      {"array[4] of byte", 0, 3, 4, "array[4] of byte"},
      {"array[2..5] of byte", 2, 5, 4, "array[2..5] of byte"},
      {"array[4] of char", 0, 4, 5, "array[4] of char"},
      {"string[10]", 0, 10, 11, "string[10]"},
      {"array[$10] of word", 0, 15, 16, "array[16] of word"},
  };
  for (const Case &c : cases) {
    TFrontEnd f(Pic18);
    TFrontEndResult r = f.Compile(ProgramText(std::string("var x: ") + c.Declaration + ";", ""));
    ASSERT_EQ(r.ErrorCount, 0) << c.Declaration << "\n" << r.Text();
    TStructuredType *t = TypeOf(f, "x");
    ASSERT_NE(t, nullptr) << c.Declaration;
    // Strings are held to this as well: string[10] is an array type, with no kind of its own.
    EXPECT_EQ(t->Kind, stkArray) << c.Declaration;
    EXPECT_EQ(t->Low, c.Low) << c.Declaration;
    EXPECT_EQ(t->High, c.High) << c.Declaration;
    EXPECT_EQ(t->Count, c.Count) << c.Declaration;
    EXPECT_EQ(t->DisplayName, c.Display) << c.Declaration;
    EXPECT_EQ(t->Named, 0);
    EXPECT_EQ(t->LinkName.substr(0, 1), "?") << "anonymous types are registered under ? + n";
  }
}

TEST(FrontEndDeclarations, DeclaredTypesAndAliases) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(
      ProgramText("type t1 = record\n  a: byte;\n  b: ^t1;\nend;\nimplementation\ntype t2 = t1;\ntype pw = ^word;", ""));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  // Declared as t1 and looked up as T1: type names are found regardless of case.
  TStructuredType *t1 = f.C->FindType("T1");
  ASSERT_NE(t1, nullptr);
  EXPECT_EQ(t1->Kind, stkRecord);
  EXPECT_EQ(t1->LinkName, "test_t1");
  ASSERT_EQ(t1->Fields.Count(), 2);
  EXPECT_EQ(t1->Fields[1]->VarType->Kind, stkPointer);
  EXPECT_EQ(t1->Fields[1]->VarType->BaseType, t1) << "a pointer to the record itself is no recursion";
  // t1 itself is declared before implementation. The alias t2 makes no second type object, so the
  // state recorded for t2 lands on the one they share.
  EXPECT_EQ(t1->ImplementationOnly, 1) << "the alias took the state after implementation";
  EXPECT_EQ(t1->Named, 1);
  // The two lists run in parallel, the alias at the same index as its target. Text() ends each
  // entry with CR LF, so an exact match also shows that pw, a new pointer type, was not entered as
  // an alias.
  EXPECT_EQ(f.C->TypeAliasNames.Text(), "t2\r\n");
  EXPECT_EQ(f.C->TypeAliasTargets.Text(), "t1\r\n");
  EXPECT_EQ(f.C->FindType("t2"), t1);
  TStructuredType *pw = f.C->FindType("pw");
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(pw->LinkName, "pw");
  EXPECT_EQ(pw->BaseType, f.C->WordType);
  EXPECT_EQ(f.C->Types->IndexOf("pw"), f.C->Types->IndexOfObject(pw));
}

TEST(FrontEndDeclarations, BooleanThatNoUnitDeclaresReadsAsByte) {
  TFrontEnd f(Pic16);
  // Taken out of the store before compiling, so that the name boolean is not found as a declared
  // type when the source uses it.
  f.Store->Types.Delete(f.Store->Types.IndexOf("boolean"));
  TFrontEndResult r = f.Compile(ProgramText("var b: boolean;\ntype flag = boolean;", "b := 1;"));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  EXPECT_EQ(TypeOf(f, "b"), f.C->ByteType);
  // The denoter stands for a predeclared type, which the declaration must
  // neither rename nor re-register: it becomes an alias.
  EXPECT_EQ(f.C->ByteType->Name, "byte");
  EXPECT_EQ(f.C->FindType("flag"), f.C->ByteType);
}

// Each field starts where the one before it ends: lo takes bits 0 to 2, mid starts at 3, and Hi at
// 3 + 5 = 8, which fills 16 bits in all.
TEST(FrontEndDeclarations, Bitfields) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText("type f = bitfield\n  lo: 3;\n  mid: 5;\n  Hi: 8;\nend;", ""));
  ASSERT_EQ(r.ErrorCount, 0) << r.Text();
  ASSERT_EQ(f.C->BitFields.Count(), 1);
  const TBitField &bf = *f.C->BitFields[0];
  EXPECT_EQ(bf.Name, "f");
  ASSERT_EQ(bf.Bits.Count(), 3);
  // Name is folded to lower case, while DisplayName keeps the source's spelling.
  EXPECT_EQ(bf.Bits[2]->Name, "hi");
  EXPECT_EQ(bf.Bits[2]->DisplayName, "Hi");
  EXPECT_EQ(bf.Bits[1]->Offset, 3);
  EXPECT_EQ(bf.Bits[2]->Offset, 8);
  EXPECT_EQ(bf.Bits[2]->Width, 8);
  EXPECT_EQ(f.C->FindType("f"), nullptr) << "a bitfield declares no type";
}

TEST(FrontEndDeclarations, ConstantFitsType) {
  TFrontEnd f(Pic18);
  // An empty program is enough, but it has to come before the table: the rows copy the compiler's
  // type pointers at the moment the array is built.
  f.Compile(ProgramText("", ""));
  TPascalCompiler &c = *f.C;
  struct Case {
    TStructuredType *Type;
    // Values are passed as text, so the check also has to turn away what is no number of the
    // type's kind: 1.5 for a byte, x for a real. The integer rows sit at the edges of the ranges,
    // such as 255 and 256 for byte or -2147483648 and -2147483649 for longint. With an unknown or
    // null type even 0 is refused.
    const char *Value;
    bool Fits;
  } cases[] = {
      {c.ByteType, "255", true},           {c.ByteType, "256", false},       {c.ByteType, "-1", false},
      {c.CharType, "65", true},            {c.ShortType, "-128", true},      {c.ShortType, "128", false},
      {c.WordType, "65535", true},         {c.WordType, "65536", false},     {c.IntegerType, "-32768", true},
      {c.IntegerType, "32768", false},     {c.LongintType, "-2147483648", true},
      {c.LongintType, "-2147483649", false}, {c.LongintType, "2147483648", false},
      {c.DwordType, "4294967295", true},   {c.DwordType, "-1", false},       {c.RealType, "1.5e3", true},
      {c.RealType, "x", false},            {c.ByteType, "1.5", false},       {c.ByteType, "abc", false},
      {c.UnknownType, "0", false},         {nullptr, "0", false},
  };
  for (const Case &k : cases)
    EXPECT_EQ(c.ConstantFitsType(k.Value, k.Type), k.Fits)
        << (k.Type ? k.Type->Name : std::string("nil")) << " " << k.Value;
  EXPECT_FALSE(c.ConstantFitsType("0", f.C->FindType("?ptr"))) << "structured types never fit";
}
