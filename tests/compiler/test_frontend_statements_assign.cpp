// Assignment and storing values: golden MIR and messages for both families.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"
#include "TestSupport.h"

using namespace frontend;

namespace {

const char *const Decls =
    "type pair = record lo, hi: byte; end;\n"
    "const limit = 5;\n"
    "var b, c: byte; w: word; i: integer; r: real; s3: string[3]; s2: string[2];\n"
    "  x, y: pair; big: array[0..7] of byte; small: array[0..3] of byte; p: ^byte;\n";
const char *const ByRef = "procedure byref(var v: byte); begin v := 7; end;\n";
const char *const Text = "procedure text(var v: string[8]); begin v := 'hi'; end;\n";

TSnippetCase Body(const std::string &Name, const std::string &Statements, const std::string &Routines = {}) {
  return {Name, ProgramText(Decls + Routines, Statements)};
}

}  // namespace

TEST(FrontEndAssignment, GoldenTable) {
  const std::vector<TSnippetCase> cases = {
      Body("plain copy", "b := c;"),
      Body("variable assigned to itself emits nothing", "b := b;"),
      Body("string constant into a character array", "s3 := 'abc';"),
      Body("string constant one character too long", "s2 := 'abc';"),
      Body("repeated characters load once", "s3 := 'aab';"),
      Body("variable for a by-reference parameter", "byref(b);", ByRef),
      Body("constant for a by-reference parameter", "byref(5);", ByRef),
      Body("string constant for a by-reference string parameter", "text('abc');", Text),
      Body("record copied with a counted loop", "x := y;"),
      Body("array copied into a larger array", "big := small;"),
      Body("larger array into a smaller one", "small := big;"),
      Body("integer into real converts with a warning", "r := i;"),
      Body("literal 0 into real converts silently", "r := 0;"),
      Body("real into integer converts to the destination type", "i := r;"),
      Body("set a bit", "b.3 := 1;"),
      Body("clear a bit", "b.3 := 0;"),
      Body("bit beyond the destination", "b.8 := 1;"),
      Body("simple into structured", "x := b;"),
      Body("assign to a constant", "limit := 1;"),
      Body("assign to the control variable of a for loop", "for b := 1 to 3 do b := 2;"),
      Body("address into a pointer", "p := @b;"),
      Body("word into a pointer warns", "p := w;"),
      Body("store through a pointer", "p^ := c;"),
      Body("string constant through an address with room for the zero", "",
           "procedure fill(var v: string[3]); begin v := 'abc'; end;\n"),
      Body("string constant through an address without room for the zero", "",
           "procedure fill(var v: string[2]); begin v := 'abc'; end;\n"),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "frontend_stmt_assign.txt", GoldenTableText(cases)));
}
