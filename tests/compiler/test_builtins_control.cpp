// Instruction, control and compile-time built-ins: golden MIR and messages
// for both families, the constants they yield and the directives' effects.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "test_builtins_support.h"

using builtins::Pic16, builtins::Pic18, builtins::TBuiltinCase, builtins::TBuiltinResult, builtins::CompileBuiltinCase;
using frontend::ProgramText;

namespace {

const char *const ControlDecls =
    "label here;\n"
    "type rec = record a: byte; w: word; end;\n"
    "var b: byte; w: word; s: string[20]; a: array[0..3] of word; r: rec; c: char;\n"
    "procedure p; begin exit; end;\n"
    "procedure q; begin return; end;\n";

TBuiltinCase ControlBody(const std::string &Name, const std::string &Statements, double Clock = 4) {
  return {Name, ProgramText(ControlDecls, Statements), Clock};
}

TBuiltinResult CompileBody(const std::string &Statements, const char *Device = Pic16, double Clock = 4) {
  return CompileBuiltinCase(ControlBody("", Statements, Clock), Device);
}

}  // namespace

TEST(BuiltinControl, GoldenTable) {
  const std::vector<TBuiltinCase> cases = {
      ControlBody("single instructions", "nop; retfie; sleep; clrwdt;"),
      ControlBody("reset", "reset;"),
      ControlBody("exit and return in procedures, exit in main", "p; q; exit;"),
      ControlBody("goto to a declared label", "here: b := 1; goto here;"),
      ControlBody("goto to an undeclared label", "goto there;"),
      ControlBody("goto to a number", "goto 5;"),
      ControlBody("gosub", "gosub;"),
      ControlBody("disablecontextsaving in the main program", "disablecontextsaving;"),
      ControlBody("disablecontextsaving with an empty argument list", "disablecontextsaving();"),
      ControlBody("setorg by name and by string, twice", "setorg(p, 256); setorg('q', $200); setorg(p, 300);"),
      ControlBody("setorg of an undeclared routine", "setorg(zz, 256);"),
      ControlBody("setorg with a name as address", "setorg(p, b);"),
      ControlBody("orgall with an odd address", "orgall(101);"),
      ControlBody("orgall with a hexadecimal address", "orgall(0x1000);"),
      ControlBody("orgall with a name", "orgall(b);"),
      ControlBody("getversion", "s := getversion;"),
      ControlBody("sizeof", "w := sizeof(w) + sizeof(a) + sizeof(r) + sizeof(s);"),
      ControlBody("sizeof of an undeclared name", "w := sizeof(zz);"),
      ControlBody("sizeof of a type", "w := sizeof(rec);"),
      ControlBody("clock_khz and clock_mhz", "w := clock_khz; b := clock_mhz();", 3.6864),
      ControlBody("chr and ord", "c := chr(321); b := ord(65); c := chr(-1);"),
      ControlBody("chr of a variable", "c := chr(b);"),
      ControlBody("ord of a variable", "b := ord(b);"),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "builtins_control.txt", BuiltinGoldenText(cases)));
}

namespace {

// The constants a program stores into the dword w, in order.
std::vector<std::string> DwordStores(const std::string &Mir) {
  std::vector<std::string> values;
  const std::string store = "_w [4] <- ";
  for (size_t at = Mir.find(store); at != std::string::npos; at = Mir.find(store, at + 1)) {
    const size_t from = at + store.size();
    values.push_back(Mir.substr(from, Mir.find(' ', from) - from));
  }
  return values;
}

}  // namespace

// sizeof of a type's name is the size of a variable of that type, and that
// is the size the type table gives (pointers take 1 byte on PIC16 and 2 on
// PIC18); an alias is the type it names.
TEST(BuiltinControl, SizeofOfATypeIsTheSizeOfItsVariables) {
  const char *const shared =
      "type TRec = record a: byte; b: word; c: array[0..2] of longint; end;\n"
      "type TWords = array[0..9] of word;\n";
  struct Case {
    const char *Type;
    int Pic16, Pic18;
  } cases[] = {
      {"byte", 1, 1},
      {"char", 1, 1},
      {"boolean", 1, 1},
      {"short", 1, 1},
      {"word", 2, 2},
      {"integer", 2, 2},
      {"longint", 4, 4},
      {"dword", 4, 4},
      {"real", 4, 4},
      {"array[0..9] of word", 20, 20},
      {"array[1..3] of TRec", 45, 45},
      {"string[12]", 13, 13},
      {"record a: byte; b: word; c: array[0..2] of longint; end", 15, 15},
      {"record p: ^word; q: byte; end", 2, 3},
      {"^byte", 1, 2},
      {"^TRec", 1, 2},
      {"TRec", 15, 15},
      {"TWords", 20, 20},
      {"array[0..3] of ^TRec", 4, 8},
  };
  for (const Case &c : cases) {
    for (const char *device : {Pic16, Pic18}) {
      SCOPED_TRACE(std::string(c.Type) + " on " + device);
      const std::string decls = std::string(shared) + "type T = " + c.Type + ";\nvar v: T; w: dword;\n";
      const TBuiltinResult r = CompileBuiltinCase({"", ProgramText(decls, "w := sizeof(T); w := sizeof(v);")}, device);
      ASSERT_TRUE(r.Front.Messages.empty()) << r.Front.MessagesText();
      const std::string expected = std::to_string(std::string(device) == Pic16 ? c.Pic16 : c.Pic18);
      EXPECT_EQ(DwordStores(r.Front.Mir), (std::vector<std::string>{expected, expected})) << r.Front.Mir;
    }
  }
  // An alias of an alias, a predeclared type's name and a name in another
  // letter case; a variable's name still comes first.
  const TBuiltinResult aliases = CompileBuiltinCase(
      {"", ProgramText(std::string(shared) + "type TA = TWords;\ntype TB = TA;\nvar w: dword; trec2: TRec;\n",
                       "w := sizeof(TB); w := sizeof(LONGINT); w := sizeof(trec); w := sizeof(w);")},
      Pic18);
  ASSERT_TRUE(aliases.Front.Messages.empty()) << aliases.Front.MessagesText();
  EXPECT_EQ(DwordStores(aliases.Front.Mir), (std::vector<std::string>{"20", "4", "15", "4"}));
  // A name that is neither is still not declared, said at its place.
  const TBuiltinResult undeclared = CompileBody("w := sizeof(TNone);");
  ASSERT_NE(undeclared.Front.First(), nullptr);
  EXPECT_EQ(undeclared.Front.First()->Format(), "E 3 @9:13 Identifier 'TNone' was not declared");
}

TEST(BuiltinControl, DisableContextSavingInsideAProcedure) {
  TBuiltinCase c{"", ProgramText("procedure isr; begin disablecontextsaving; end;", "isr;")};
  const TBuiltinResult r = CompileBuiltinCase(c, Pic18);
  // Both messages come, and saving is turned off all the same.
  ASSERT_GE(r.Front.Messages.size(), 2u) << r.Front.MessagesText();
  EXPECT_EQ(r.Front.Messages[0].Format(), "E 50 @2:22 \"DisableContextSaving\" is allowed only in the main program");
  EXPECT_EQ(r.Front.Messages[1].Format(), "W 14 @2:22 Warning: Interrupt context saving has been turned off");
  EXPECT_NE(r.Text.find("no-context-saving"), std::string::npos);
}

TEST(BuiltinControl, ClockConstantsRoundHalfToEven) {
  struct Case {
    double Clock;
    const char *Khz, *Mhz;
  } cases[] = {
      {2.5, "2500", "2"}, {3.5, "3500", "4"}, {3.6864, "3686", "4"}, {20, "20000", "20"},
      {0.0625, "62", "0"}, {0.5, "500", "0"}, {1.5, "1500", "2"}, {0, "0", "0"},
  };
  for (const Case &c : cases) {
    const TBuiltinResult r = CompileBody("w := clock_khz; w := clock_mhz;", Pic16, c.Clock);
    EXPECT_NE(r.Front.Mir.find(std::string("_w [2] <- ") + c.Khz + " "), std::string::npos) << c.Clock << r.Text;
    EXPECT_NE(r.Front.Mir.find(std::string("_w [2] <- ") + c.Mhz + " "), std::string::npos) << c.Clock << r.Text;
    EXPECT_TRUE(r.ClockDependent);
  }
}

TEST(BuiltinControl, GetDateTimeIsAStringConstantUnlessAnErrorCameFirst) {
  const TBuiltinResult ok = CompileBody("s := getdatetime;");
  EXPECT_TRUE(ok.Front.Messages.empty()) << ok.Front.MessagesText();
  // A string constant is stored character by character, up to its zero.
  EXPECT_NE(ok.Front.Mir.find("MOVWF\t_s+0"), std::string::npos) << ok.Front.Mir;
  // After an error nothing is made: the assignment has no value.
  const TBuiltinResult late = CompileBody("gosub; s := getdatetime;");
  EXPECT_TRUE(late.Front.Has(3));
  EXPECT_EQ(late.Front.Mir.find("_s+0"), std::string::npos) << late.Front.Mir;
}
