// Expressions, operands and conversions: golden MIR and messages for both
// families, plus direct checks of folded constants and literal types.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "FrontEndHarness.h"
#include "TestSupport.h"
#include "compiler/unCompilerClasses.h"
#include "compiler/unPascalParser.h"

using frontend::Pic16, frontend::Pic18, frontend::ProgramText, frontend::TFrontEnd, frontend::TFrontEndResult,
    frontend::TSnippetCase;

namespace {

const char *const ExpressionVars =
    "var b, c: byte; w: word; i: integer; l: longint; d: dword; s: short; r: real; ch: char;\n"
    "  t, u: string[10];";

TSnippetCase ExpressionBody(const std::string &Name, const std::string &Statements) {
  return {Name, ProgramText(ExpressionVars, Statements)};
}

}  // namespace

TEST(FrontEndExpressions, GoldenTable) {
  const std::vector<TSnippetCase> cases = {
      ExpressionBody("folding follows precedence", "b := 2 + 3 * 4;"),
      ExpressionBody("folded types", "l := 1000 * 1000; b := 7 div 2; r := 7 / 2; w := $FF + 0x100 + %101;"),
      ExpressionBody("negative literals", "s := -5; b := -(-5); r := -1.5;"),
      ExpressionBody("mod by zero folds to 0", "b := 5 mod 0;"),
      ExpressionBody("string constants fold", "t := 'ab' + 'cd';"),
      ExpressionBody("comparison into a byte target", "b := c = 1;"),
      ExpressionBody("relation ends after one operator", "b := c < w;"),
      ExpressionBody("longint operand widens through a volatile temporary", "w := b + l;"),
      ExpressionBody("real operand: computed in real, converted when stored", "i := i * 1.5;"),
      ExpressionBody("real target converts both integers", "r := i + 0;"),
      ExpressionBody("shift count copied into a byte temporary", "b := c shr b; w := w shl c;"),
      ExpressionBody("every precedence level", "b := (c + w * 2 - (i and 3)) or (b shl 1) xor c;"),
      ExpressionBody("relation of two sums", "b := c + 1 <= w * 2;"),
      ExpressionBody("not and negation of variables", "b := not c; i := -i; r := -r;"),
      ExpressionBody("stacked unary operators", "b := - -c; b := not not c; i := - - 4;"),
      ExpressionBody("not of a real", "b := not r;"),
      ExpressionBody("in is refused", "b := c in b;"),
      ExpressionBody("character codes and characters", "ch := #65; b := 'A'; ch := 'AB';"),
      ExpressionBody("string concatenation", "t := t + u;"),
      ExpressionBody("concatenation with constants", "t := 'x' + u + 'yz';"),
      ExpressionBody("nested concatenation keeps its operands", "t := t + (u + t);"),
      ExpressionBody("undeclared name in an expression", "b := c + zz;"),
      ExpressionBody("address of a variable", "w := @b;"),
      ExpressionBody("missing right operand", "b := c + ;"),
      {"string function results joined",
       ProgramText(std::string(ExpressionVars) + "\nfunction name(n: byte): string[4]; begin name := 'ab'; end;",
                   "t := name(1) + name(2);")},
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_stmt_expressions.txt", GoldenTableText(cases)));
}

TEST(FrontEndExpressions, FoldedConstantsAndTheirTypes) {
  // The folded value reaches the assignment as the literal it stores. div
  // and the operators of integers have no real form: under the real x they
  // are computed as the same operation of variables of the operands' types
  // is (1 shl 40 shifts every bit of a byte out; -7 div 2 of a short and a
  // byte is computed in integer, $FFFFFFFF and 255 in dword).
  struct Case {
    const char *Expression;
    const char *Value;  // value text of the stored literal
    const char *Type;   // its type's name
  } cases[] = {
      {"2 + 3 * 4", "14", "byte"},     {"1000 * 1000", "1000000", "longint"}, {"7 div 2", "3", "byte"},
      {"7 / 2", "3.5", "real"},        {"-5", "-5", "short"},                 {"-(-5)", "5", "byte"},
      {"-129", "-129", "integer"},     {"65535 + 1", "65536", "longint"},     {"4294967295", "4294967295", "dword"},
      {"1 shl 40", "0", "byte"}, {"$FF", "255", "byte"},         {"0x100", "256", "word"},
      {"%101", "5", "byte"},           {"1.0", "1.0", "real"},               {"12e0", "12e0", "real"},
      {"1e20 * 10", "1.00000002004088E21", "real"},   {"-7 div 2", "-3", "integer"},          {"$FFFFFFFF and 255", "255", "dword"},
  };
  for (const Case &c : cases) {
    TFrontEnd f(Pic16);
    TFrontEndResult r = f.Compile(ProgramText("var x: real;", std::string("x := ") + c.Expression + ";"));
    const TVariable *literal = nullptr;
    for (TVariable *v : f.C->LiteralConstants)
      if (v->Value == c.Value) literal = v;
    if (!literal)
      for (TVariable *v : *f.C->Variables)
        if (v->Kind == vkLiteral && v->Value == c.Value) literal = v;
    ASSERT_NE(literal, nullptr) << c.Expression << "\n" << r.Text();
    ASSERT_NE(literal->VarType, nullptr) << c.Expression;
    EXPECT_EQ(literal->VarType->Name, c.Type) << c.Expression;
  }
}

TEST(FrontEndExpressions, TemporariesAreNumberedAcrossTheUnit) {
  TFrontEnd f(Pic18);
  TFrontEndResult r = f.Compile(ProgramText("var b, c: byte;", "b := c + b; b := c - b;"));
  EXPECT_EQ(r.ErrorCount, 0) << r.Text();
  EXPECT_NE(r.Mir.find("?T0 [1] <-  _c [1] + _b [1]"), std::string::npos) << r.Mir;
  EXPECT_NE(r.Mir.find("?T1 [1] <-  _c [1] - _b [1]"), std::string::npos) << r.Mir;
}

// Parses Text as one expression with the given target in a compiler whose
// unit declared Declarations; the first token of Text is skipped.
static TVariable *ExpressionOf(TFrontEnd &f, const std::string &Declarations, const std::string &Text,
                               TVariable *Target) {
  TFrontEndResult r = f.Compile(ProgramText(Declarations, ""));
  EXPECT_EQ(r.ErrorCount, 0) << r.Text();
  f.C->SetSource(Text, 1);
  f.C->Tokenizer->Prime();
  f.C->CurrentRoutine = f.C->MainRoutine;
  return f.C->ParseExpression(Target);
}

// A negation holds the negation of every value of its operand's type: of an
// integer in a longint (-(-32768) is 32768).
TEST(FrontEndExpressions, WithoutATargetComparisonsGiveBytesAndNegationsHoldTheNegatedValue) {
  struct Case {
    const char *Text;
    const char *Type;
  } cases[] = {
      {"x (i = 1)", "byte"},
      {"x -i", "longint"},
      {"x -r", "real"},
      {"x - -i", "longint"},
      {"x -s", "integer"},
  };
  for (const Case &c : cases) {
    TFrontEnd f(Pic18);
    TVariable *v = ExpressionOf(f, "var i: integer; r: real; s: short;", c.Text, nullptr);
    ASSERT_NE(v, nullptr) << c.Text;
    ASSERT_NE(v->VarType, nullptr) << c.Text;
    EXPECT_EQ(v->VarType->Name, c.Type) << c.Text;
    EXPECT_EQ(f.C->ErrorCount, 0) << c.Text;
  }
}

// The statements' string temporaries share one area of the routine, as
// large as the statement that needs most; each work buffer is as large as
// its destination.
TEST(FrontEndExpressions, StringTemporariesOfARoutineShareOneAreaOfTheLargestStatement) {
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText("var s: string[4]; t: string[20];", "s := s + s; t := t + s; s := s + s;"));
  EXPECT_EQ(r.ErrorCount, 0) << r.Text();
  int buffers = 0;
  for (TVariable *v : *f.C->Variables)
    if (v->LinkName == "?main_Local_Text") {
      ++buffers;
      ASSERT_NE(v->VarType, nullptr);
      EXPECT_EQ(v->VarType->High, 20);
    }
  EXPECT_EQ(buffers, 1);
  EXPECT_NE(r.Mir.find("addr(?main_Local_Text+0 [5])"), std::string::npos) << r.Mir;
  EXPECT_NE(r.Mir.find("addr(?main_Local_Text+0 [21])"), std::string::npos) << r.Mir;
  EXPECT_EQ(r.Mir.find("?main_Local_Text+5"), std::string::npos) << "each statement starts afresh\n" << r.Mir;
}

// A buffer is never larger than what it serves: a chain's work buffer is as
// large as its destination (or the parameter it is passed to), also when its
// first part is longer (it took that part's size: r := a + 'x' of a
// string[20] into a string[4] took 21 bytes); a string constant it appends
// is copied no longer than the destination holds; a string function's
// result gets a buffer of the function's result type, and a chain that
// starts with it goes on there when it holds the destination.
TEST(FrontEndExpressions, StringTemporariesAreNoLargerThanWhatTheyServe) {
  struct TCase {
    const char *Statements;
    std::vector<const char *> Buffers;  // "offset [bytes]" of each buffer the statements' code takes
    int32_t Area;                       // bytes of the area
  } cases[] = {
      {"r := a + 'x';", {"+0 [5]", "+5 [2]"}, 7},
      {"r := 'LONGER THAN FOUR' + a;", {"+0 [5]"}, 5},
      {"r := a + 'LONGER THAN FOUR';", {"+0 [5]", "+5 [5]"}, 10},
      {"P(a + a);", {"+0 [9]"}, 9},
      {"w := Fs + a;", {"+0 [11]"}, 11},
      {"r := Fs + a;", {"+0 [11]"}, 11},
      {"a := r + Fs;", {"+0 [21]", "+21 [11]"}, 32},
      {"r := a + 'x';\n  w := Fs + Fs;", {"+0 [5]", "+5 [2]", "+0 [11]", "+11 [11]"}, 22},
  };
  for (const TCase &c : cases) {
    TFrontEnd f(Pic16);
    TFrontEndResult r = f.Compile(ProgramText(
        "var a: string[20]; r: string[4]; w: string[10];\n"
        "function Fs: string[10];\nbegin\n  result := 'abc';\nend;\n"
        "procedure P(var p: string[8]);\nbegin\nend;",
        c.Statements));
    ASSERT_EQ(r.ErrorCount, 0) << c.Statements << "\n" << r.Text();
    std::set<std::string> taken;
    const std::regex buffer(R"(\?main_Local_Text(\+[0-9]+ \[[0-9]+\]))");
    for (auto it = std::sregex_iterator(r.Mir.begin(), r.Mir.end(), buffer); it != std::sregex_iterator(); ++it)
      taken.insert((*it)[1]);
    EXPECT_EQ(taken, std::set<std::string>(c.Buffers.begin(), c.Buffers.end())) << c.Statements << "\n" << r.Mir;
    for (TVariable *v : *f.C->Variables)
      if (v->LinkName == "?main_Local_Text") EXPECT_EQ(f.C->TypeBytes(v, v->VarType), c.Area) << c.Statements;
  }
}

// "+" joins strings only: a character or a number beside a string is
// refused with a message that says so (it was "Expected 'simple expression'
// but 'complex expression' found"); two constants still fold.
TEST(FrontEndExpressions, APlusOfAStringAndACharacterSaysWhatToWrite) {
  struct TCase {
    const char *Statement, *Message;
  } cases[] = {
      {"s := s + #13 + #10;", "#13 is not a string: '+' joins strings only (a character: ('' + #13) is the string of it)"},
      {"s := #10 + s;", "#10 is not a string: '+' joins strings only (a character: ('' + #10) is the string of it)"},
      {"s := s + ch;", "ch is not a string: '+' joins strings only (a character or a number: store it into a string "
                       "first, such as t[0] := ch; t[1] := 0)"},
      {"s := s + 7;", "7 is not a string: '+' joins strings only (a number)"},
  };
  for (const TCase &c : cases) {
    TFrontEnd f(Pic16);
    TFrontEndResult r = f.Compile(ProgramText("var s: string[8]; ch: char;", c.Statement));
    ASSERT_NE(r.First(), nullptr) << c.Statement << "\n" << r.Text();
    EXPECT_EQ(r.First()->Number, 58) << c.Statement << "\n" << r.Text();
    EXPECT_EQ(r.First()->Text, c.Message) << c.Statement;
  }
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText("var s: string[8];", "s := s + ('' + #13 + #10);"));
  EXPECT_EQ(r.ErrorCount, 0) << r.Text();
}

// A folded shift right of a negative value gives what the shift computed at
// run time gives: the term level shifts in the type of its result (the
// wider operand's, or the target's when that is wider), arithmetically when
// it is signed, logically when it is unsigned.
TEST(FrontEndExpressions, FoldedShiftRightOfANegativeValueIsTheRunTimeShift) {
  struct Case {
    const char *Declarations;
    const char *Statement;
    const char *Stored;  // the MIR line of the store
  } cases[] = {
      {"var x: longint;", "x := -1 shr 40;", "_x [4] <- -1"},
      {"var x: longint;", "x := -256 shr 4;", "_x [4] <- -16"},
      {"var x: integer;", "x := -1 shr 4;", "_x [2] <- -1"},
      {"var x: byte;", "x := -1 shr 4;", "_x [1] <- -1"},
      // A signed value keeps its sign under a wider unsigned destination
      // (as a short variable -2 shifted into a word does): 65535 is stored.
      {"var x: word;", "x := -2 shr 1;", "_x [2] <- -1"},
      {"var x: dword;", "x := -1 shr 4;", "_x [4] <- -1"},
      {"const H = -1 shr 40;\nvar x: longint;", "x := H;", "_x [4] <- -1"},
      {"var x: word;", "x := $FFFF shr 4;", "_x [2] <- 4095"},
      // No 32-bit type holds these: shifted as 64-bit numbers, the negative
      // one as the positive one (it was cut to 32 bits first, and the
      // result lost its sign bit).
      {"var x: longint;", "x := -3000000000 shr 1;", "_x [4] <- -1500000000"},
      {"var x: dword;", "x := 5000000000 shr 1;", "_x [4] <- 2500000000"},
      // A product of two constants of 32-bit types is computed as the same
      // product of variables of their types is (a longint and a dword: in
      // longint) before it is shifted (it was refused once: "Improper use
      // of operator shr"; then folded beyond 32 bits).
      {"var x: longint;", "x := (500000 * 3000000000) shr 1;", "_x [4] <- -74129408"},
  };
  for (const Case &c : cases) {
    TFrontEnd f(Pic16);
    TFrontEndResult r = f.Compile(ProgramText(c.Declarations, c.Statement));
    EXPECT_EQ(r.ErrorCount, 0) << c.Statement << "\n" << r.Text();
    EXPECT_NE(r.Mir.find(c.Stored), std::string::npos) << c.Declarations << " " << c.Statement << "\n" << r.Mir;
  }
}

// A folded shift counts as the generated shift does: by the low byte of its
// count, whatever the count's type (256 shifts by 0, -255 by 1, -1 by 255),
// and a count of 64 or more moves every bit out.
TEST(FrontEndExpressions, FoldedShiftCountIsTheLowByteOfTheCount) {
  struct Case {
    const char *Declarations;
    const char *Statement;
    const char *Stored;  // the MIR line of the store
  } cases[] = {
      {"var x: longint;", "x := 1 shr 64;", "_x [4] <- 0"},
      {"var x: longint;", "x := 1 shl 64;", "_x [4] <- 0"},
      {"var x: longint;", "x := 1 shl 255;", "_x [4] <- 0"},
      {"var x: word;", "x := 32769 shr 256;", "_x [2] <- 32769"},
      {"var x: word;", "x := 32769 shl 257;", "_x [2] <- 2"},
      {"var x: integer;", "x := -32767 shr 256;", "_x [2] <- -32767"},
      {"var x: integer;", "x := -32767 shr 257;", "_x [2] <- -16384"},
      {"var x: integer;", "x := -32767 shr (-255);", "_x [2] <- -16384"},
      {"var x: longint;", "x := 5 shr (-1);", "_x [4] <- 0"},
  };
  for (const Case &c : cases) {
    TFrontEnd f(Pic16);
    TFrontEndResult r = f.Compile(ProgramText(c.Declarations, c.Statement));
    EXPECT_EQ(r.ErrorCount, 0) << c.Statement << "\n" << r.Text();
    EXPECT_NE(r.Mir.find(c.Stored), std::string::npos) << c.Declarations << " " << c.Statement << "\n" << r.Mir;
  }
}
