// Constants that their destination cannot hold, joins of constants and
// divisions by a constant 0: each case compiled on both families gives the
// expected message (or none), never an internal error.
//
// An integer constant stored into a variable, a field, a target through a
// pointer or a parameter that its type does not hold is stored wrapped, and
// the build says so: the value and what is stored. A join of string
// constants is cut to its destination as every join is (a hint), and a
// division by a constant 0 says so.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"

using namespace frontend;

namespace {

const char *const Declarations =
    "type TR = record a: byte; w: word; end;\n"
    "var b: byte; sh: short; w: word; i: integer; li: longint; d: dword; r: real;\n"
    "  rec: TR; pr: ^TR; s3: string[3]; s8: string[8];\n"
    "function Id(x: byte): byte; begin result := x; end;\n"
    "procedure SetW(x: byte; y: word); begin w := y + x; end;\n";

struct TCase {
  const char *Statements;
  char Kind;            // the message's kind: 'E', 'W' or 'H'; 0 for no message of any kind
  const char *Message;  // its text
};

void Check(const std::vector<TCase> &Cases, const std::string &More = "") {
  for (const TCase &c : Cases)
    for (const char *device : {Pic16, Pic18}) {
      SCOPED_TRACE(std::string(device) + ": " + c.Statements);
      TFrontEndResult r = CompileSnippet(ProgramText(Declarations + More, c.Statements), device);
      EXPECT_FALSE(r.Has(21)) << r.Text();
      if (!c.Kind) {
        EXPECT_EQ(r.ErrorCount, 0) << r.MessagesText();
        EXPECT_EQ(r.First('W'), nullptr) << r.MessagesText();
        EXPECT_FALSE(r.Has(7, 'H')) << r.MessagesText();
        continue;
      }
      if (c.Kind != 'E') EXPECT_EQ(r.ErrorCount, 0) << r.MessagesText();
      bool found = false;
      for (const TFrontEndMessage &m : r.Messages) found = found || (m.Kind == c.Kind && m.Text == c.Message);
      EXPECT_TRUE(found) << r.MessagesText();
    }
}

}  // namespace

TEST(FrontEndConstantFit, ConstantsTheDestinationCannotHoldAreSaid) {
  Check({
      {"b := 275;", 'W', "Warning: Constant 275 does not fit in byte: 19 is stored"},
      {"b := Id(275);", 'W', "Warning: Constant 275 does not fit in byte: 19 is stored"},
      {"SetW(300, 1);", 'W', "Warning: Constant 300 does not fit in byte: 44 is stored"},
      {"SetW(1, 70000);", 'W', "Warning: Constant 70000 does not fit in word: 4464 is stored"},
      {"rec.a := 256;", 'W', "Warning: Constant 256 does not fit in byte: 0 is stored"},
      {"pr := @rec; pr^.w := -1;", 'W', "Warning: Constant -1 does not fit in word: 65535 is stored"},
      {"sh := 200;", 'W', "Warning: Constant 200 does not fit in short: -56 is stored"},
      {"i := -32769;", 'W', "Warning: Constant -32769 does not fit in integer: 32767 is stored"},
      {"li := $80000000;", 'W', "Warning: Constant 2147483648 does not fit in longint: -2147483648 is stored"},
      {"b := 200 + 100;", 'W', "Warning: Constant 300 does not fit in byte: 44 is stored"},
      // held: no word
      {"b := 255; sh := -128; i := 32767; w := 65535; d := 4294967295; li := -2147483648;", 0, ""},
      {"b := Id(0); SetW(255, 65535);", 0, ""},
  });
  // in a routine, into a global and into its result
  Check({{"InRoutine;", 'W', "Warning: Constant 300 does not fit in byte: 44 is stored"},
         {"b := FRes;", 'W', "Warning: Constant -1 does not fit in byte: 255 is stored"}},
        "procedure InRoutine; begin b := 300; end;\nfunction FRes: byte; begin result := -1; end;\n");
}

TEST(FrontEndConstantFit, JoinsOfConstantsAreCutAsEveryJoin) {
  Check({
      {"s3 := 'ab' + 'cd';", 'H', "Hint: Result size may exceed destination array size"},
      {"s3 := 'a' + 'b' + 'c' + 'd' + 'e';", 'H', "Hint: Result size may exceed destination array size"},
      {"s8 := s3 + 'abcdefghij';", 'H', "Hint: Result size may exceed destination array size"},
      {"s3 := 'ab' + 'c';", 0, ""},
      // a constant written as one is no join: it must fit
      {"s3 := 'abcd';", 'E', "Too many characters"},
  });
}

// A variable divided by a 0 written as such is the optimiser's to report
// (E2eValueErrors builds those whole, each division said at its line).
TEST(FrontEndConstantFit, DivisionByAConstantZero) {
  Check({
      {"b := 7 div 0;", 'E', "Division by zero: the divisor of div is 0"},
      {"r := 1.0 / 0.0;", 'E', "Division by zero: the divisor of / is 0"},
      {"r := r / 1.0e-45;", 'E', "Division by zero: the divisor of / is 0 as the device holds it (1.0e-45)"},
      {"r := r / 1.0e-30; b := b div 1;", 0, ""},
  });
}
