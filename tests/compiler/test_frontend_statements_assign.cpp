// Assignment and storing values: golden MIR and messages for both families.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"
#include "TestSupport.h"

using frontend::ProgramText, frontend::TSnippetCase;

namespace {

// Sizes are chosen against each other: 'abc' fills s3 and is one character too long for s2, big
// has eight elements to the four of small, and b.8 is one past the last bit of a byte. x and y
// share the named type pair, so one can be assigned to the other.
const char *const AssignDecls =
    "type pair = record lo, hi: byte; end;\n"
    "const limit = 5;\n"
    "var b, c: byte; w: word; i: integer; r: real; s3: string[3]; s2: string[2];\n"
    "  x, y: pair; big: array[0..7] of byte; small: array[0..3] of byte; p: ^byte;\n";
const char *const ByRef = "procedure byref(var v: byte); begin v := 7; end;\n";
const char *const Text = "procedure text(var v: string[8]); begin v := 'hi'; end;\n";

// Routines follow the shared declarations and precede the main body. An assignment that has to
// happen inside a routine is therefore passed as Routines, with Statements left empty.
TSnippetCase AssignBody(const std::string &Name, const std::string &Statements, const std::string &Routines = {}) {
  return {Name, ProgramText(AssignDecls + Routines, Statements)};
}

}  // namespace

TEST(FrontEndAssignment, GoldenTable) {
  // In the two fill cases at the end, v is a var parameter, so the constant is stored through an
  // address. A string[3] takes 4 bytes and holds 'abc' with its closing zero; a string[2] takes 3,
  // which the characters use up. The two real cases differ in their source only: the variable i is
  // expected to warn, the literal 0 is not.
  const std::vector<TSnippetCase> cases = {
      AssignBody("plain copy", "b := c;"),
      AssignBody("variable assigned to itself emits nothing", "b := b;"),
      AssignBody("string constant into a character array", "s3 := 'abc';"),
      AssignBody("string constant one character too long", "s2 := 'abc';"),
      AssignBody("repeated characters load once", "s3 := 'aab';"),
      AssignBody("variable for a by-reference parameter", "byref(b);", ByRef),
      AssignBody("constant for a by-reference parameter", "byref(5);", ByRef),
      AssignBody("string constant for a by-reference string parameter", "text('abc');", Text),
      AssignBody("record copied with a counted loop", "x := y;"),
      AssignBody("array copied into a larger array", "big := small;"),
      AssignBody("larger array into a smaller one", "small := big;"),
      AssignBody("integer into real converts with a warning", "r := i;"),
      AssignBody("literal 0 into real converts silently", "r := 0;"),
      AssignBody("real into integer converts to the destination type", "i := r;"),
      AssignBody("set a bit", "b.3 := 1;"),
      AssignBody("clear a bit", "b.3 := 0;"),
      AssignBody("bit beyond the destination", "b.8 := 1;"),
      AssignBody("simple into structured", "x := b;"),
      AssignBody("assign to a constant", "limit := 1;"),
      AssignBody("assign to the control variable of a for loop", "for b := 1 to 3 do b := 2;"),
      AssignBody("address into a pointer", "p := @b;"),
      AssignBody("word into a pointer warns", "p := w;"),
      AssignBody("store through a pointer", "p^ := c;"),
      AssignBody("string constant through an address with room for the zero", "",
           "procedure fill(var v: string[3]); begin v := 'abc'; end;\n"),
      AssignBody("string constant through an address without room for the zero", "",
           "procedure fill(var v: string[2]); begin v := 'abc'; end;\n"),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_stmt_assign.txt", GoldenTableText(cases)));
}
