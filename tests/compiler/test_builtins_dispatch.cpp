// Built-in dispatch: the name list, recognition before symbol lookup, the
// optional empty argument list, the recompilation mark of the library
// configurations, and the messages of failures inside an expansion.
#include <gtest/gtest.h>

#include <algorithm>

#include "TestSupport.h"
#include "test_builtins_support.h"

using builtins::Pic16, builtins::TAsmLine, builtins::TBuiltinCase, builtins::TBuiltinResult;
using frontend::ProgramText;

namespace {

// Wraps the two fragments in a whole program with ProgramText and compiles it for one device.
// Clock is in MHz, and the remaining fields of the case keep their defaults, so a test that needs
// a different set-up must build its own TBuiltinCase.
TBuiltinResult Compile(const std::string &Declarations, const std::string &Body, const char *Device = Pic16,
                       double Clock = 4) {
  TBuiltinCase c;
  c.Source = ProgramText(Declarations, Body);
  c.Clock = Clock;
  return CompileBuiltinCase(c, Device);
}

}  // namespace

TEST(BuiltinDispatch, NameListInOrder) {
  frontend::THarnessCompiler c;
  // No program is compiled in this test, so the name table is filled by an explicit call before it
  // is read.
  c.InitBuiltinNames();
  const std::vector<std::string> expected = {
      "delay_us", "delay_ms", "nop", "retfie", "inc", "dec", "lo", "hi", "higher", "highest", "setbit",
      "clearbit", "testbit", "byte", "short", "word", "integer", "longint", "usart_init", "usart_init1",
      "usart_init2", "i2c_init", "goto", "man_receive_config", "man_send_config", "_____ps2_config",
      "soft_i2c_config", "soft_spi_config", "soft_uart_init", "real", "pwm_init", "clock_khz", "chr", "ord",
      "clock_mhz", "float", "gosub", "return", "clrwdt", "reset", "sizeof", "i2c1_init", "i2c2_init",
      "pwm1_init", "pwm2_init", "pwm3_init", "pwm4_init", "pwm5_init", "sleep", "disablecontextsaving",
      "setorg", "orgall", "getversion", "getdatetime", "dword", "longword", "delay_cyc"};
  // Comparing whole vectors checks order, length and lower-case spelling at once; a new built-in
  // has to be added to the list above at the same position.
  EXPECT_EQ(c.BuiltinNames.ToVector(), expected);
  for (const char *name : {"delay_ms", "Delay_MS", "DELAY_MS", "GetVersion"}) EXPECT_TRUE(c.IsBuiltin(name)) << name;
  // Recognition takes the whole word: "delay" is only the start of a built-in's name and
  // "delay_ms2" runs past one, and both are refused, as is the empty name.
  for (const char *name : {"", "delay", "exit", "strcat2", "delay_ms2"}) EXPECT_FALSE(c.IsBuiltin(name)) << name;
}

// Built-ins in statement and expression position, nested, as arguments,
// and names declared under a built-in's name.
TEST(BuiltinDispatch, GoldenTable) {
  // The text ends with a line break so that a case can append declarations of its own; the
  // procedure sleep below assigns b and therefore has to follow these.
  const char *const decls = "var b: byte; w: word;\nprocedure take(x: byte); begin end;\n";
  auto body = [&](const std::string &Name, const std::string &Statements, const std::string &More = {}) {
    return TBuiltinCase{Name, ProgramText(decls + More, Statements)};
  };
  const std::vector<TBuiltinCase> cases = {
      body("names in any letter case", "NOP; Nop; b := LO(w);"),
      body("a built-in inside an expression", "b := lo(w) + hi(w) * 2;"),
      body("nested built-ins", "b := lo(hi(w));"),
      body("a built-in as an argument", "take(lo(w));"),
      body("a statement built-in used as a value", "b := nop;"),
      body("a value built-in used as a statement", "lo(w);"),
      body("a procedure declared under a built-in's name", "sleep;", "procedure sleep; begin b := 1; end;\n"),
      body("a variable declared under a built-in's name", "hi := 1;", "var hi: byte;\n"),
      body("getversion with a value between the parentheses", "b := getversion(1);"),
  };
  // The whole table is rendered into one text and compared with one golden file, so adding,
  // renaming or moving a case means updating that file too.
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "builtins_dispatch.txt", BuiltinGoldenText(cases)));
}

TEST(BuiltinDispatch, NamesAreRecognisedBeforeSymbols) {
  // Any letter case; a procedure of the same name is never reached.
  const TBuiltinResult lower = Compile("", "delay_ms(2);");
  for (const char *spelling : {"Delay_MS(2);", "DELAY_MS(2);"})
    EXPECT_EQ(Compile("", spelling).Asm, lower.Asm) << spelling;
  // Without this check the comparisons above would also pass if every spelling compiled to
  // nothing.
  EXPECT_FALSE(lower.Asm.empty());
  // The declared procedure has an empty body, so the nop line found below can only come from the
  // built-in.
  const TBuiltinResult shadowed = Compile("procedure nop; begin end;", "nop;");
  EXPECT_NE(std::find(shadowed.Asm.begin(), shadowed.Asm.end(), TAsmLine{"nop", 1580}), shadowed.Asm.end());
  EXPECT_EQ(shadowed.Front.Mir.find("call"), std::string::npos) << shadowed.Front.Mir;
}

TEST(BuiltinDispatch, OptionalEmptyArgumentList) {
  const TBuiltinResult bare = Compile("var s: string[10];", "s := getversion;");
  const TBuiltinResult empty = Compile("var s: string[10];", "s := getversion();");
  // Equal MIR shows that the empty parentheses add nothing to the generated code.
  EXPECT_EQ(bare.Front.Mir, empty.Front.Mir);
  EXPECT_TRUE(bare.Front.Messages.empty()) << bare.Front.MessagesText();
  const TBuiltinResult one = Compile("var s: string[10];", "s := getversion(1);");
  ASSERT_NE(one.Front.First(), nullptr);
  // Column 17 is the "1" itself: "s := getversion(" fills columns 1 to 16. After the opening
  // parenthesis only the closing one is accepted.
  EXPECT_EQ(one.Front.First()->Format(), "E 4 @4:17 Syntax error: Expected ')' but '1' found");
}

TEST(BuiltinDispatch, LibraryConfigurationForcesRecompilationEvenAfterAnError) {
  EXPECT_TRUE(Compile("", "soft_i2c_config(PORTB, 4, 3);").ForceRecompile);
  // Bit number 9 is refused with error 5, yet the mark must still be set: it does not depend on
  // the arguments being valid.
  const TBuiltinResult wrong = Compile("", "soft_i2c_config(PORTB, 9, 3);");
  EXPECT_TRUE(wrong.Front.Has(5));
  EXPECT_TRUE(wrong.ForceRecompile);
  // The counter-check: an ordinary built-in leaves the mark clear.
  EXPECT_FALSE(Compile("", "nop;").ForceRecompile);
}

// A value an expansion cannot use is reported where the expansion stopped,
// with the value and the reason; nothing of that built-in is emitted.
TEST(BuiltinDispatch, FailuresInsideAnExpansionAreReported) {
  // Message is the complete formatted text: severity, error number, line, column and wording. The
  // column tells which token the check reports at: i2c_init(0) gives 10, the argument, while
  // pwm_init(3000000) gives 17, the closing parenthesis behind it. At the default 4 MHz a quarter
  // of the clock is 1000000, so 3000000 is too high.
  struct Case {
    const char *Declarations, *Body, *Message;
  } cases[] = {
      {"", "i2c_init(0);", "E 5 @4:10 Argument is out of range 0 (the i2c clock rate must not be zero)"},
      {"", "delay_ms(1.5);", "E 5 @4:10 Argument is out of range 1.5 (delay_ms needs an integer constant)"},
      {"", "delay_us(5000000000);",
       "E 5 @4:10 Argument is out of range 5000000000 (delay_us needs a 32-bit integer)"},
      {"var b: byte;", "b := lo('ab');", "E 5 @4:9 Argument is out of range 'ab' (lo needs an integer constant)"},
      {"var b: byte;", "b := ord(+);", "E 4 @4:11 Syntax error: Expected 'expression' but ')' found"},
      {"", "pwm_init(-1000);", "E 5 @4:11 Argument is out of range -1000 (the pwm frequency must be positive)"},
      {"", "pwm_init(3000000);",
       "E 5 @4:17 Argument is out of range 3000000 (the pwm frequency exceeds a quarter of the clock)"},
      {"", "delay_ms(60000);", "E 5 @4:15 Argument is out of range 60000"},
  };
  for (const Case &c : cases) {
    const TBuiltinResult r = Compile(c.Declarations, c.Body);
    // A missing message ends the whole test here, because the next line dereferences the pointer;
    // the other checks let the remaining cases run.
    ASSERT_NE(r.Front.First(), nullptr) << c.Body;
    EXPECT_EQ(r.Front.First()->Format(), c.Message) << c.Body;
    EXPECT_TRUE(r.Asm.empty()) << c.Body;
    EXPECT_GT(r.Front.ErrorCount, 0) << c.Body;
  }
}
