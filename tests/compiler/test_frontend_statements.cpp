// Statements: golden MIR and messages for both families, and the positions
// and arguments of the statement errors.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"
#include "TestSupport.h"

using namespace frontend;

namespace {

// Shared by the snippets of both tests below. The names left out matter as much as those declared:
// nowhere and zz must stay undeclared, because cases expect or provoke the message for an unknown
// name. The bounds 0..3 of a make a[9] an index out of range, and b has to stay a byte for the
// loop limits in the table.
const char *const Decls =
    "label again, done;\n"
    "var b, c: byte; w: word; i: integer; a: array[0..3] of byte;\n";
// Kept apart from Decls, so only the cases that pass it see fn and leave. The body of leave is a
// lone exit, which compiles inside a procedure, while the same statement in the main program is
// error 42.
const char *const Routines =
    "function fn(x: byte): byte; begin fn := x + 1; end;\n"
    "procedure leave; begin exit; end;\n";

// More goes after Decls, so routines handed in there can use the shared variables. It shifts the
// statements down by its own number of lines, and with them any position in a message.
TSnippetCase Body(const std::string &Name, const std::string &Statements, const std::string &More = {}) {
  return {Name, ProgramText(Decls + More, Statements)};
}

}  // namespace

TEST(FrontEndStatements, GoldenTable) {
  // The for loops probe the edges of a byte: 0 to 255 ends at the largest value b can hold, where
  // one more increment would wrap to 0, and the start 300 does not fit at all. The cases form one
  // text compared with one golden file, so a case added, renamed or changed here needs that file
  // changed too.
  const std::vector<TSnippetCase> cases = {
      Body("if then", "if b = 1 then c := 2;"),
      Body("if then else", "if b = 1 then c := 2 else c := 3;"),
      Body("if with an indexed condition", "if a[b] then c := 1;"),
      Body("begin end block", "begin b := 1; c := 2; end;"),
      Body("while", "while b < 10 do b := b + 1;"),
      Body("while over an array element", "while a[i] do i := i + 1;"),
      Body("repeat until", "repeat b := b + 1; until b = 10;"),
      Body("empty repeat", "repeat until b = 1;"),
      Body("repeat without a semicolon before until", "repeat b := 1 until b = 1;"),
      Body("for to", "for b := 0 to 255 do c := c + 1;"),
      Body("for downto with a function limit", "for b := 10 downto fn(1) do c := b;", Routines),
      Body("for with a start out of range", "for b := 300 to 4 do c := 1;"),
      Body("nested for loops with one variable", "for b := 0 to 3 do for b := 1 to 2 do c := 1;"),
      Body("case with two values", "case b of 1, 2: c := 1; 3: c := 2; end;"),
      Body("case with else", "case b of 1: c := 0 else c := 1; end;"),
      Body("break and continue in nested loops",
           "while b < 3 do begin while c < 3 do begin if c = 1 then break; continue; end; break; end;"),
      Body("break inside a case inside a loop", "while b < 3 do case b of 1: break; end;"),
      Body("break outside a loop", "break;"),
      Body("continue outside a loop", "continue;"),
      Body("label and goto", "again:\nb := b + 1;\nif b < 3 then goto again;"),
      Body("label on the line of its statement", "done: b := 1;\ngoto done;"),
      Body("goto to an undeclared label", "goto nowhere;"),
      Body("procedure call and function call statements", "leave; fn(2);", Routines),
      Body("exit in the main program", "exit;"),
      Body("with opens no scope", "with b do c := 1;"),
      Body("undeclared name as a statement", "b := 1;\n  zz := 2;"),
      Body("empty statements", "b := 1;; ; c := 2;"),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_stmt_statements.txt", GoldenTableText(cases)));
}

TEST(FrontEndStatements, ErrorsCarryTheirArgumentsAndPositions) {
  struct Case {
    const char *Body;
    const char *Message;  // the first message; the body is line 8, positions are the token's
  } cases[] = {
      {"  zz := 2;", "E 3 @8:3 Identifier 'zz' was not declared"},
      {"break;", "E 23 @8:1 break cannot be used out of loop"},
      {"continue;", "E 23 @8:1 continue cannot be used out of loop"},
      {"b := not 1.5;", "E 41 @8:10 Improper use of operator not"},
      {"b := 5 mod 0;", "E 62 @8:12 Division by zero: the divisor of mod is 0"},
      {"w := a[9];", "E 5 @8:8 Argument is out of range \"9\""},
      {"exit;", "E 42 @8:1 Exit cannot be called from the main block"},
      {"with 5 do c := 1;", "E 1 @8:6 '5' is not valid identifier"},
      {"for 5 := 1 to 2 do ;", "E 3 @8:5 Identifier '5' was not declared"},
      // A missing operand is said where it should stand.
      {"b := ;", "E 4 @8:6 Syntax error: Expected 'expression' but ';' found"},
      {"b := (1 + );", "E 4 @8:11 Syntax error: Expected 'expression' but ')' found"},
      {"if then c := 1;", "E 4 @8:4 Syntax error: Expected 'expression' but 'then' found"},
      {"case a of 1: b := 1; end;", "E 4 @8:6 Syntax error: Expected 'simple expression' but 'complex expression' found"},
  };
  for (const Case &c : cases) {
    TFrontEndResult r = CompileSnippet(ProgramText(Decls + std::string(Routines), c.Body), Pic16);
    // First() is null when a snippet compiles without a message. The ASSERT then leaves the whole
    // test, so the cases after that one do not run; a wrong text only fails its own case.
    ASSERT_NE(r.First(), nullptr) << c.Body;
    EXPECT_EQ(r.First()->Format(), c.Message) << c.Body;
  }
}

TEST(FrontEndStatements, ExitInAProcedureJumpsToItsExitLabel) {
  // The compiler object is held in f, not hidden behind CompileSnippet, because the routine is
  // looked up in it after the compilation.
  TFrontEnd f(Pic16);
  TFrontEndResult r = f.Compile(ProgramText(Decls + std::string(Routines), "leave;"));
  EXPECT_EQ(r.ErrorCount, 0) << r.Text();
  TFunction *leave = f.C->FindRoutine("leave");
  ASSERT_NE(leave, nullptr);
  // An empty label would reduce the search below to a bare goto, which any jump in the MIR could
  // satisfy.
  ASSERT_FALSE(leave->ExitLabel.empty());
  EXPECT_NE(r.Mir.find("\tgoto\t" + leave->ExitLabel), std::string::npos) << r.Mir;
}
