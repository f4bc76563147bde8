// Values the front end must not change without a word: warnings of mixed
// signed and unsigned comparisons and of for-loop limits beyond the loop
// variable's range, case labels the selector cannot hold, operators without
// a real form, the width in which conditions are computed, quotes inside
// literals. Messages are checked by text, line and count on both families.
#include <gtest/gtest.h>

#include <regex>

#include "FrontEndHarness.h"

using frontend::CompileSnippet, frontend::Pic16, frontend::Pic18, frontend::ProgramText, frontend::TFrontEnd,
    frontend::TFrontEndMessage, frontend::TFrontEndResult;

namespace {

const char *const ValueDeclarations =
    "var vs: short; vb, vc: byte; vi: integer; vw: word; vl: longint; vd: dword; vr, vq: real; ch: char;\n"
    "  t: string[8]; const ct: array[0..1] of dword = (0, 10);";

// Line 1 "program test;", lines 2 and 3 the declarations, line 4 "begin",
// line 5 and on the statements.
std::string ValueProgram(const std::string &Statements) { return ProgramText(ValueDeclarations, Statements); }

std::vector<TFrontEndMessage> MessagesOf(const TFrontEndResult &r, char Kind, int32_t Number) {
  std::vector<TFrontEndMessage> found;
  for (const TFrontEndMessage &m : r.Messages)
    if (m.Kind == Kind && m.Number == Number) found.push_back(m);
  return found;
}

struct TMessageCase {
  const char *Statements;
  const char *Text;  // the one message expected, or "" for none
  int Line;
};

// Each case on both families: exactly the expected message of that kind and
// number (or none), at its line; no error unless one is expected, and never
// an internal error.
void CheckMessages(const std::vector<TMessageCase> &Cases, char Kind, int32_t Number) {
  for (const TMessageCase &c : Cases)
    for (const char *device : {Pic16, Pic18}) {
      SCOPED_TRACE(std::string(device) + ": " + c.Statements);
      TFrontEndResult r = CompileSnippet(ValueProgram(c.Statements), device);
      const std::vector<TFrontEndMessage> found = MessagesOf(r, Kind, Number);
      if (std::string(c.Text).empty()) {
        EXPECT_TRUE(found.empty()) << r.Text();
      } else {
        ASSERT_EQ(found.size(), 1u) << r.Text();
        EXPECT_EQ(found[0].Text, c.Text);
        EXPECT_EQ(found[0].Line, c.Line);
      }
      if (Kind != 'E' || !*c.Text) EXPECT_EQ(r.ErrorCount, 0) << r.Text();
      EXPECT_FALSE(r.Has(21)) << r.Text();
    }
}

}  // namespace

TEST(FrontEndValues, MixedSignedAndUnsignedComparisonsWarn) {
  CheckMessages(
      {
          {"if vs < vb then vc := 1;", "Warning: Signed and unsigned comparison (short and byte) is made in short", 5},
          {"if vi >= vw then vc := 1;", "Warning: Signed and unsigned comparison (integer and word) is made in integer",
           5},
          {"if vl < vd then vc := 1;", "Warning: Signed and unsigned comparison (longint and dword) is made in longint",
           5},
          {"if vb > -1 then vc := 1;", "Warning: Signed and unsigned comparison (byte and short) is made in byte", 5},
          {"if vw <= vs then vc := 1;", "Warning: Signed and unsigned comparison (word and short) is made in word", 5},
          {"vc := 1;\nvc := vs > vb;", "Warning: Signed and unsigned comparison (short and byte) is made in short", 6},
          {"while vd > vi do vc := 1;",
           "Warning: Signed and unsigned comparison (dword and integer) is made in dword", 5},
          // a signed and an unsigned variable, also where the type made in
          // holds both sides
          {"if vi < vb then vc := 1;", "Warning: Signed and unsigned comparison (integer and byte) is made in integer",
           5},
          {"if vl > vw then vc := 1;", "Warning: Signed and unsigned comparison (longint and word) is made in longint",
           5},
          // an element of a constant table with a constant index is of the
          // table's element type, as one with a variable index is
          {"if -3 > ct[0] then vc := 1;", "Warning: Signed and unsigned comparison (short and dword) is made in dword",
           5},
          // constants both types hold, one signedness, equality, reals
          {"if vb > 5 then vc := 1;", "", 0},
          {"if vs < 100 then vc := 1;", "", 0},
          {"if vi >= 200 then vc := 1;", "", 0},
          {"if vs < vi then vc := 1;", "", 0},
          {"if vs = vb then vc := 1;", "", 0},
          {"if vw <> -1 then vc := 1;", "", 0},
          {"if vr < vb then vc := 1;", "", 0},
          {"if ct[1] > 5 then vc := 1;", "", 0},
      },
      'W', 16);
}

TEST(FrontEndValues, ForLoopLimitsBeyondTheVariablesRangeWarn) {
  CheckMessages(
      {
          {"for vc := 250 to vw do vb := vc;", "Warning: For loop limit of type word may lie outside the range of byte",
           5},
          {"for vs := 0 to vb do vc := 1;", "Warning: For loop limit of type byte may lie outside the range of short",
           5},
          {"for vw := 0 to vi do vc := 1;",
           "Warning: For loop limit of type integer may lie outside the range of word", 5},
          {"for vc := 9 downto vs do vb := vc;",
           "Warning: For loop limit of type short may lie outside the range of byte", 5},
          {"for vc := 0 to vb do vb := vc;", "", 0},
          {"for vc := 0 to 200 do vb := vc;", "", 0},
          {"for vl := 0 to vw do vc := 1;", "", 0},
          {"for vi := 0 to vs do vc := 1;", "", 0},
      },
      'W', 17);
}

TEST(FrontEndValues, CaseLabelsOutsideTheSelectorsTypeAreRefused) {
  CheckMessages(
      {
          {"case vc of\n  1: vb := 1;\n  300: vb := 2;\nend;", "Argument is out of range 300", 7},
          {"case vc of\n  -1: vb := 1;\nend;", "Argument is out of range -1", 6},
          {"case vw of\n  70000: vb := 1;\nend;", "Argument is out of range 70000", 6},
          {"case vs of\n  5, 200: vb := 1;\nend;", "Argument is out of range 200", 6},
          {"case vc of\n  0, 255: vb := 1;\nend;", "", 0},
          {"case vs of\n  -128, 127: vb := 1;\nend;", "", 0},
          {"case ch of\n  'a': vb := 1;\nend;", "", 0},
          // the selector is computed as wide as its value needs
          {"case vc * 2 of\n  400: vb := 1;\nend;", "", 0},
      },
      'E', 5);
}

TEST(FrontEndValues, OperatorsWithoutARealFormAreImproperUseOnce) {
  CheckMessages(
      {
          {"vq := vr mod vr;", "Improper use of operator mod", 5},
          {"vq := vr and vr;", "Improper use of operator and", 5},
          {"vq := vr or vr;", "Improper use of operator or", 5},
          {"vq := vr xor vr;", "Improper use of operator xor", 5},
          {"vq := vr shl 2;", "Improper use of operator shl", 5},
          {"vq := vr shr 2;", "Improper use of operator shr", 5},
          {"vi := vb + vr mod 2;", "Improper use of operator mod", 5},
          {"vi := 2 mod vr;", "Improper use of operator mod", 5},
          // integer operators under a real target stay integer
          {"vq := vi and vb;", "", 0},
          {"vq := vi div vb;", "", 0},
      },
      'E', 41);
}

// The width (OperationType) of the first MIR operation with the operator.
static int OperationTypeOf(const std::string &Mir, const std::string &Operator) {
  const std::regex line("<- .* \\" + Operator + " .*\\(midx: ([0-9]+)\\)");
  std::smatch m;
  return std::regex_search(Mir, m, line) ? std::stoi(m[1]) : -1;
}

TEST(FrontEndValues, ConditionsAreComputedAsWideAsTheirValuesNeedAndRealsInReal) {
  struct Case {
    const char *Statement;
    const char *Operator;
    int Width;  // OperationType: 0 byte, 1 word, 2 dword, 3 short, 4 integer, 5 longint
  } cases[] = {
      {"if vb + vc > 255 then vb := 1;", "+", 1},
      {"if vb + vc > vw then vb := 1;", "+", 1},
      {"if vb * 2 >= 256 then vb := 1;", "*", 1},
      {"while vb + vc = 300 do vb := 1;", "+", 1},
      {"repeat vb := 1; until vb + vc > 255;", "+", 1},
      {"case vb * 2 of 400: vc := 1; end;", "*", 1},
      {"if vw + vw > 65535 then vb := 1;", "+", 2},
      {"if vw * vw > 70000 then vb := 1;", "*", 2},
      {"if vs - vb < -200 then vb := 1;", "-", 4},
      {"if vl + vl > 0 then vb := 1;", "+", 5},
      // a difference of unsigned values wraps in their width
      {"if vb - vc >= 100 then vb := 1;", "-", 0},
      // an assignment keeps its target's width
      {"vc := vb + vc;", "+", 0},
      {"vw := vb + vc;", "+", 1},
      // a comparison is computed as wide as it needs wherever it stands
      {"vc := vb + vc > 255;", "+", 1},
      {"vc := vb * 2 >= 256;", "*", 1},
      {"vc := (vb + vc > 255) and (vb > 1);", "+", 1},
      {"vc := (vb = 0) or (vb + vc = 300);", "+", 1},
      {"vc := not (vb + vc > 255);", "+", 1},
      {"vc := vw + vw > 65535;", "+", 2},
      {"vc := vs - vb < -200;", "-", 4},
      {"vc := vb - vc >= 100;", "-", 0},
      {"vw := vb + vc > 255;", "+", 1},
      // a real operand makes the operation real; integer operators and div
      // of integers stay integer under a real target
      {"vi := vi * vr;", "*", 7},
      {"vi := vr * 2;", "*", 7},
      {"vq := vi div vb;", "/", 4},
      {"vq := vi and vb;", "&", 4},
      {"vq := vi + vb;", "+", 7},
  };
  for (const Case &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      SCOPED_TRACE(std::string(device) + ": " + c.Statement);
      TFrontEndResult r = CompileSnippet(ValueProgram(c.Statement), device);
      EXPECT_EQ(r.ErrorCount, 0) << r.Text();
      EXPECT_EQ(OperationTypeOf(r.Mir, c.Operator), c.Width) << r.Mir;
    }
}

TEST(FrontEndValues, DoubledQuotesAreOneQuoteAndLiteralNamesLink) {
  for (const char *device : {Pic16, Pic18}) {
    SCOPED_TRACE(device);
    TFrontEnd f(device);
    TFrontEndResult r = f.Compile(ValueProgram("vb := '''';\nt := 'it''s';\nt := 'a+b c''';"));
    EXPECT_EQ(r.ErrorCount, 0) << r.Text();
    EXPECT_NE(r.Mir.find("_vb [1] <- 39"), std::string::npos) << r.Mir;
    // 'it''s': i t ' s, then the terminating zero at offset 4
    for (const char *line : {"MOVLW\t105", "MOVLW\t116", "MOVLW\t39", "MOVLW\t115", "CLRF\t_t+4"})
      EXPECT_NE(r.Mir.find(line), std::string::npos) << line << "\n" << r.Mir;
    const std::regex linkName("[?]*[A-Za-z0-9_]*");
    int strings = 0;
    for (const TVariable *v : *f.C->Variables)
      if (v->Kind == vkLiteral && v->VarType && v->VarType->Kind == stkArray) {
        ++strings;
        EXPECT_TRUE(std::regex_match(v->LinkName, linkName)) << v->LinkName;
        EXPECT_TRUE(std::regex_match(v->Name, linkName)) << v->Name;
      }
    EXPECT_EQ(strings, 2);
  }
}

// Each error is reported once, and nothing else: after the first error the
// compiler reads no further statements or declarations, and neither what it
// skipped (the end of a block or of the program, a closing bracket, a type,
// a name) nor the value an undeclared name did not give is reported again.
// A failed preprocessing leaves no text to report on.
TEST(FrontEndValues, EachErrorIsReportedOnceWithNoFollowOn) {
  struct Case {
    std::string Source;
    const char *Text;
    int Line;
  } cases[] = {
      {ValueProgram("vb := undefinedthing;"), "Identifier 'undefinedthing' was not declared", 5},
      {ValueProgram("undefinedthing;"), "Identifier 'undefinedthing' was not declared", 5},
      {ValueProgram("vb := vc + zz;"), "Identifier 'zz' was not declared", 5},
      {ValueProgram("vb := -zz;"), "Identifier 'zz' was not declared", 5},
      {ValueProgram("vb := (zz);"), "Identifier 'zz' was not declared", 5},
      {ValueProgram("vw := @zz;"), "Identifier 'zz' was not declared", 5},
      {ValueProgram("if zz > 1 then vb := 1;"), "Identifier 'zz' was not declared", 5},
      {ValueProgram("repeat vb := 1; until zz;"), "Identifier 'zz' was not declared", 5},
      {ValueProgram("begin vb := zz; end;"), "Identifier 'zz' was not declared", 5},
      {ValueProgram("vb := 1;\nif vb > 1 then begin vb := zz; end else vb := 2;\nvb := 3;"),
       "Identifier 'zz' was not declared", 6},
      {ValueProgram("for zz := 1 to 3 do vb := 1;"), "Identifier 'zz' was not declared", 5},
      {ValueProgram("case vc of\n  1: vb := 1;\n  300: vb := 2;\nend;\nvb := 1;"), "Argument is out of range 300", 7},
      {ValueProgram("t[20] := 'a';"), "Argument is out of range \"20\"", 5},
      {ValueProgram("vb := 1\nvb := 2;"), "Syntax error: Expected 'end' but 'vb' found", 6},
      {ValueProgram("if vb > 1 vb := 1;"), "Syntax error: Expected 'then' but 'vb' found", 5},
      {ValueProgram("vb := (1 + 2;"), "Syntax error: Expected ')' but ';' found", 5},
      {ValueProgram("goto 5;"), "Identifier '5' was not declared", 5},
      {ValueProgram("ch := chr(vb);"), "Syntax error: Expected 'constant' but 'variable' found", 5},
      {ProgramText("var vb: byte;\nprocedure p;\nbegin\n  vb := zz;\nend;", "p;"), "Identifier 'zz' was not declared",
       5},
      {ProgramText("procedure p(var const n: byte);\nbegin\nend;", ""),
       "Constant parameter cannot be passed by reference", 2},
      {ProgramText("var vb: nothing;", "vb := 1;"), "Unknown type \"nothing\"", 2},
      {ProgramText("var vb vc: byte;", "vb := 1;"), "Syntax error: Expected ':' but 'vc' found", 2},
      {ProgramText("var a: array[0..9] byte;", ""), "Syntax error: Expected 'of' but 'byte' found", 2},
      {ProgramText("type TPt record px: byte; end;", ""), "Syntax error: Expected '=' but 'record' found", 2},
      {ProgramText("function fz: byte word;\nbegin\nend;", ""), "Syntax error: Expected ';' but 'word' found", 2},
      {"test;\nbegin\nend.\n", "Syntax error: Expected 'program' but 'test' found", 1},
      {"program test;\nbegin\nend.\n{$ifdef X}\n", "Preprocessor Error: (Line: 5): $ENDIF expected", 5},
  };
  for (const Case &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      SCOPED_TRACE(std::string(device) + ":\n" + c.Source);
      TFrontEndResult r = CompileSnippet(c.Source, device);
      std::vector<TFrontEndMessage> errors;
      for (const TFrontEndMessage &m : r.Messages)
        if (m.Kind == 'E') errors.push_back(m);
      EXPECT_EQ(errors.size(), 1u) << r.MessagesText();
      if (errors.empty()) continue;
      EXPECT_EQ(errors[0].Text, c.Text);
      EXPECT_EQ(errors[0].Line, c.Line);
      EXPECT_NE(r.Result, 0);
      EXPECT_GT(r.ErrorCount, 0);
    }
}
