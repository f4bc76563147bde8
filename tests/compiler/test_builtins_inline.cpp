// Inline built-in functions: golden MIR and messages for both families, and
// the folded values of the byte selectors.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "test_builtins_support.h"

using builtins::Pic16, builtins::TBuiltinCase, builtins::TBuiltinResult;
using frontend::ProgramText;

namespace {

// One set of variables serves every case: a with i gives an element whose address is computed at
// run time, p a pointer operand, and r and a the operands that are not plain integers. Messages
// carry source positions, so an extra line here would shift those in the golden file.
const char *const InlineDecls =
    "var b, x, n: byte; w: word; i: integer; r: real; l: longint; d: dword;\n"
    "    a: array[0..3] of byte; p: ^byte;\n";

// Sets only the name and the source; clock, registers and routines stay at the defaults of
// TBuiltinCase.
TBuiltinCase InlineBody(const std::string &Name, const std::string &Statements) {
  return {Name, ProgramText(InlineDecls, Statements)};
}

}  // namespace

TEST(BuiltinInline, GoldenTable) {
  // The cases pair each built-in with different kinds of operand: constants, plain variables,
  // elements, pointers, bit selectors and unsuitable types. The names label the cases in the
  // golden text.
  const std::vector<TBuiltinCase> cases = {
      InlineBody("inc of a byte", "inc(x);"),
      InlineBody("dec of a word", "dec(w);"),
      InlineBody("inc of an element reached through its address", "inc(a[i]);"),
      InlineBody("inc of a pointer", "inc(p);"),
      InlineBody("inc of the for loop variable", "for i := 0 to 3 do inc(i);"),
      InlineBody("inc of a real", "inc(r);"),
      InlineBody("inc of an array", "inc(a);"),
      InlineBody("inc with a bit selector", "inc(x.3);"),
      InlineBody("dec of an undeclared name", "dec(zz);"),
      InlineBody("lo and hi of a constant", "b := lo($1234); x := hi($1234);"),
      InlineBody("higher and highest of constants", "b := higher($123456); x := highest($12345678);"),
      InlineBody("lo and highest of -2", "b := lo(-2); x := highest(-2);"),
      InlineBody("highest of a dword constant", "b := highest($FFFFFFFF);"),
      InlineBody("lo of a word variable", "b := lo(w);"),
      InlineBody("hi of a word variable", "b := hi(w);"),
      InlineBody("higher and highest of a longint", "b := higher(l); x := highest(l);"),
      InlineBody("lo of a string", "b := lo('ab');"),
      InlineBody("lo without its closing parenthesis", "b := lo(w;"),
      InlineBody("setbit of a register", "setbit(PORTB, 3);"),
      InlineBody("clearbit of a register", "clearbit(PORTB, 3);"),
      InlineBody("setbit of an element", "setbit(a[i], 1);"),
      InlineBody("setbit with a variable bit number", "setbit(w, n);"),
      InlineBody("setbit with a bit selector as the bit number", "setbit(b, x.3);"),
      InlineBody("clearbit beyond the width", "clearbit(b, 9);"),
      InlineBody("testbit with a variable bit number", "b := testbit(w, n);"),
      InlineBody("testbit with a constant bit number", "b := testbit(x, 2);"),
      InlineBody("byte of a word", "b := byte(w);"),
      InlineBody("word of a byte", "w := word(b);"),
      InlineBody("byte of a real", "b := byte(r);"),
      InlineBody("short, integer, longint, dword, longword", "i := integer(b); l := longint(w); d := dword(i); "
                                                         "d := longword(b); b := short(x);"),
      InlineBody("real of a real", "r := real(r);"),
      InlineBody("real and float of an integer", "r := real(i); r := float(i);"),
      InlineBody("byte of an array", "b := byte(a);"),
      InlineBody("real of an array", "r := real(a);"),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "builtins_inline.txt", BuiltinGoldenText(cases)));
}

// The folded byte selectors against values computed here from the bytes.
TEST(BuiltinInline, ByteSelectorsFoldConstants) {
  // The selectors lo, hi, higher and highest take bytes 0 to 3 of the 32-bit value. For $1234, lo
  // gives $34 = 52 and hi gives $12 = 18. Negative numbers are in two's complement: -2 is
  // $FFFFFFFE, so lo gives 254 and the upper bytes 255. In hi(lo($1234)) the inner result $34 has
  // no second byte set, hence 0.
  struct Case {
    const char *Expression;
    const char *Value;  // the literal assigned
  } cases[] = {
      {"lo($1234)", "52"},       {"hi($1234)", "18"},       {"higher($123456)", "18"},
      {"highest($12345678)", "18"}, {"highest(-2)", "255"},   {"lo(-2)", "254"},
      {"hi(-2)", "255"},         {"lo(0)", "0"},            {"highest($80000000)", "128"},
      {"hi(lo($1234))", "0"},    {"higher(65535)", "0"},
  };
  for (const Case &c : cases) {
    TBuiltinCase bc{"", ProgramText("var b: byte;", std::string("b := ") + c.Expression + ";")};
    const TBuiltinResult r = CompileBuiltinCase(bc, Pic16);
    // No message of any severity is accepted, so a warning about a folded value would fail the
    // case as well.
    EXPECT_TRUE(r.Front.Messages.empty()) << c.Expression << "\n" << r.Front.MessagesText();
    // The fixed text on both sides delimits the number: for "52" the line sought is "_b [1] <- 52"
    // followed by blanks and "(midx", so 5 or 520 cannot match. Finding the literal as the
    // assigned value shows that the selector was worked out at compile time.
    const std::string expected = std::string("\t_b [1] <- ") + c.Value + "   (midx";
    EXPECT_NE(r.Front.Mir.find(expected), std::string::npos) << c.Expression << "\n" << r.Front.Mir;
  }
}
