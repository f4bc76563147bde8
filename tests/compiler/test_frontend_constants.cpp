// Constants kept in program memory are never written, and a pointer holds
// addresses of one memory only. Every statement and built-in that writes
// its operand refuses a constant (a simple one, a constant array, an
// element of one with a literal or a run-time index, what a constant
// pointer points to) with error 25 at the statement; an element passed to
// a by-reference parameter is a constant there (error 27 "const ... to
// var ..."); an address in program memory into a RAM pointer, or an address
// in data memory into a constant pointer, is error 27 naming both. Nothing
// of these reaches the back end or the linker.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"

using frontend::CompileSnippet, frontend::Pic16, frontend::Pic18, frontend::ProgramText, frontend::TFrontEndMessage,
    frontend::TFrontEndResult;

namespace {

const char *const ConstantDeclarations =
    "const\n  TB: array[8] of byte = (1, 2, 3, 4, 5, 6, 7, 8);\n  TS: string[5] = 'Hello';\n  limit = 5;\n"
    "var\n  i, r, b: byte;\n  vp: ^byte;\n"
    "procedure PV(var x: byte);\nbegin\n  x := 1;\nend;\n"
    "function FQ(const p: ^byte): byte;\nbegin\n  result := p^;\nend;\n"
    "procedure Poke(const q: ^byte);\nbegin\n  QWRITE\nend;\n";

struct TConstantCase {
  const char *Statement;
  int Number;            // 0: accepted
  const char *Text;      // the message, or "" for error 25
};

}  // namespace

TEST(FrontEndConstants, WritesToConstantsAndAddressesOfTheOtherMemoryAreRefusedAtTheStatement) {
  const TConstantCase cases[] = {
      {"TB[i] := $77;", 25, ""},
      {"TB[2] := $77;", 25, ""},
      {"TS[i] := 65;", 25, ""},
      {"TB[i].3 := 1;", 25, ""},
      {"inc(TB[i]);", 25, ""},
      {"inc(TB[1]);", 25, ""},
      {"dec(TB);", 25, ""},
      {"inc(limit);", 25, ""},
      {"setbit(TB[i], 7);", 25, ""},
      {"setbit(TB[1], 7);", 25, ""},
      {"clearbit(TS[2], 1);", 25, ""},
      {"QREAD", 25, ""},
      {"PV(TB[i]);", 61, "Incompatible types (const byte to var byte): a var parameter takes a variable: pass a variable"},
      {"PV(TB[1]);", 61, "Incompatible types (const byte to var byte): a var parameter takes a variable: pass a variable"},
      {"vp := @TB;", 27, "Incompatible types (address in program memory to ^byte)"},
      {"vp := @TB[i];", 27, "Incompatible types (address in program memory to ^byte)"},
      {"r := FQ(@b);", 27, "Incompatible types (address in data memory to const ^byte)"},
      {"r := FQ(vp);", 27, "Incompatible types (address in data memory to const ^byte)"},
      {"vp := @limit;", 4, "Syntax error: Expected 'variable' but 'constant' found"},
      {"r := FQ(@TB[2]) + FQ(@TB[i]) + FQ(@TS);", 0, ""},
      {"r := TB[i] + TB[3];", 0, ""},
      {"vp := @b;", 0, ""},
  };
  for (const TConstantCase &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      // A write through the constant pointer, or a plain statement.
      const bool throughPointer = std::string(c.Statement) == "QREAD";
      std::string decls = ConstantDeclarations;
      decls.replace(decls.find("QWRITE"), 6, throughPointer ? "q^ := 1;" : "");
      const std::string body = throughPointer ? "Poke(@TB);" : c.Statement;
      const std::string source = ProgramText(decls, body);
      SCOPED_TRACE(std::string(device) + ": " + body + "\n" + source);
      const TFrontEndResult r = CompileSnippet(source, device);
      const TFrontEndMessage *first = r.First('E');
      if (c.Number == 0) {
        EXPECT_EQ(first, nullptr) << r.MessagesText();
        continue;
      }
      if (!first) {
        ADD_FAILURE() << "accepted";
        continue;
      }
      EXPECT_EQ(first->Number, c.Number) << r.MessagesText();
      EXPECT_EQ(first->Text, c.Number == 25 ? "Constant cannot be assigned to" : c.Text);
      // At the statement: its own line (in the routine for the pointer).
      const std::string line = throughPointer ? "q^ := 1;" : body;
      int expectedLine = 1;
      for (size_t at = 0; at < source.find(line); ++at) expectedLine += source[at] == '\n';
      EXPECT_EQ(first->Line, expectedLine) << r.MessagesText();
    }
}

// A string constant is copied into an array of bytes however it is named: a
// literal, a typed constant in program memory, an element of a constant
// string array by a literal or a run-time index; a string variable is not.
TEST(FrontEndConstants, AStringConstantGoesIntoAByteArrayInEveryForm) {
  const std::string decls =
      "const\n  TS: string[3] = 'abc';\n  TN: array[2] of string[3] = ('ab', 'cde');\n"
      "var\n  i: byte;\n  ba: array[4] of byte;\n  s: string[3];\n"
      "procedure PA(var a: array[4] of byte);\nbegin\n  a[0] := 1;\nend;\n";
  const TConstantCase cases[] = {
      {"ba := 'abc';", 0, ""},
      {"ba := TS;", 0, ""},
      {"ba := TN[1];", 0, ""},
      {"ba := TN[i];", 0, ""},
      {"ba := s;", 27, "Incompatible types (string[3] to array[4] of byte)"},
  };
  for (const TConstantCase &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      SCOPED_TRACE(std::string(device) + ": " + c.Statement);
      const TFrontEndResult r = CompileSnippet(ProgramText(decls, c.Statement), device);
      const TFrontEndMessage *first = r.First('E');
      if (c.Number == 0) {
        EXPECT_EQ(first, nullptr) << r.MessagesText();
      } else if (!first) {
        ADD_FAILURE() << "accepted";
      } else {
        EXPECT_EQ(first->Number, c.Number) << r.MessagesText();
        EXPECT_EQ(first->Text, c.Text) << r.MessagesText();
      }
    }
}
