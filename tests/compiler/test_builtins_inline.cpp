// Inline built-in functions: golden MIR and messages for both families, and
// the folded values of the byte selectors.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "test_builtins_support.h"

using namespace builtins;
using frontend::ProgramText;

namespace {

const char *const Decls =
    "var b, x, n: byte; w: word; i: integer; r: real; l: longint; d: dword;\n"
    "    a: array[0..3] of byte; p: ^byte;\n";

TBuiltinCase Body(const std::string &Name, const std::string &Statements) {
  return {Name, ProgramText(Decls, Statements)};
}

}  // namespace

TEST(BuiltinInline, GoldenTable) {
  const std::vector<TBuiltinCase> cases = {
      Body("inc of a byte", "inc(x);"),
      Body("dec of a word", "dec(w);"),
      Body("inc of an element reached through its address", "inc(a[i]);"),
      Body("inc of a pointer", "inc(p);"),
      Body("inc of the for loop variable", "for i := 0 to 3 do inc(i);"),
      Body("inc of a real", "inc(r);"),
      Body("inc of an array", "inc(a);"),
      Body("inc with a bit selector", "inc(x.3);"),
      Body("dec of an undeclared name", "dec(zz);"),
      Body("lo and hi of a constant", "b := lo($1234); x := hi($1234);"),
      Body("higher and highest of constants", "b := higher($123456); x := highest($12345678);"),
      Body("lo and highest of -2", "b := lo(-2); x := highest(-2);"),
      Body("highest of a dword constant", "b := highest($FFFFFFFF);"),
      Body("lo of a word variable", "b := lo(w);"),
      Body("hi of a word variable", "b := hi(w);"),
      Body("higher and highest of a longint", "b := higher(l); x := highest(l);"),
      Body("lo of a string", "b := lo('ab');"),
      Body("lo without its closing parenthesis", "b := lo(w;"),
      Body("setbit of a register", "setbit(PORTB, 3);"),
      Body("clearbit of a register", "clearbit(PORTB, 3);"),
      Body("setbit of an element", "setbit(a[i], 1);"),
      Body("setbit with a variable bit number", "setbit(w, n);"),
      Body("setbit with a bit selector as the bit number", "setbit(b, x.3);"),
      Body("clearbit beyond the width", "clearbit(b, 9);"),
      Body("testbit with a variable bit number", "b := testbit(w, n);"),
      Body("testbit with a constant bit number", "b := testbit(x, 2);"),
      Body("byte of a word", "b := byte(w);"),
      Body("word of a byte", "w := word(b);"),
      Body("byte of a real", "b := byte(r);"),
      Body("short, integer, longint, dword, longword", "i := integer(b); l := longint(w); d := dword(i); "
                                                         "d := longword(b); b := short(x);"),
      Body("real of a real", "r := real(r);"),
      Body("real and float of an integer", "r := real(i); r := float(i);"),
      Body("byte of an array", "b := byte(a);"),
      Body("real of an array", "r := real(a);"),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "builtins_inline.txt", BuiltinGoldenText(cases)));
}

// The folded byte selectors against values computed here from the bytes.
TEST(BuiltinInline, ByteSelectorsFoldConstants) {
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
    EXPECT_TRUE(r.Front.Messages.empty()) << c.Expression << "\n" << r.Front.MessagesText();
    const std::string expected = std::string("\t_b [1] <- ") + c.Value + "   (midx";
    EXPECT_NE(r.Front.Mir.find(expected), std::string::npos) << c.Expression << "\n" << r.Front.Mir;
  }
}
