// What a by-reference parameter receives, and the structured assignments
// and comparisons the language refuses: each case compiled on both families
// gives exactly the expected first error (or none), never an internal error.
//
// A var parameter reads and writes its argument's data as data of its own
// type: the argument is of that type (byte and char are one; an array of as
// many elements of the same type; a record with the same fields), through
// every designator form, in the main program and in a routine (where a var
// parameter is passed on); a string parameter takes a string of any length.
// A string constant gets a buffer as large as the parameter and is refused
// when it does not fit; a chain is cut to the parameter. A refused argument
// is told what to write instead.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"

using frontend::CompileSnippet, frontend::Pic16, frontend::Pic18, frontend::ProgramText, frontend::TFrontEndMessage,
    frontend::TFrontEndResult;

namespace {

const char *const VarArgumentDeclarations =
    "type TS = record a: byte; end;\n"
    "type TB = record a: byte; y: word; end;\n"
    "type TB2 = record a: byte; y: word; end;\n"
    "type TB3 = record b: byte; y: word; end;\n"
    "type TH = record s: string[3]; t: string[4]; r: TB; n: array[0..2] of byte; end;\n"
    "const CS: string[5] = 'ab'; CL: string[5] = 'abcd';\n"
    "  CA: array[0..1] of string[5] = ('ab', 'cd'); CB: array[0..1] of string[3] = ('ab', 'cde');\n"
    "var gb1: byte; gc: char; gsh: short; gw: word; gr: real;\n"
    "  gs: TS; gb: TB; gb2: TB2; gb3: TB3; gh: TH; gp: TB;\n"
    "  a2: array[0..1] of byte; a3: array[0..2] of byte; a4: array[0..3] of byte; a5: array[0..4] of byte;\n"
    "  c3: array[0..2] of char; w3: array[0..2] of word; i3: array[1..3] of byte;\n"
    "  s2: string[2]; s3: string[3]; s4: string[4];\n"
    "  ra: array[0..1] of TB; sa: array[0..1] of string[3]; la: array[0..1] of string[4];\n"
    "  pb: ^TB; ps: ^TS; i: byte;\n"
    "procedure VY(var w: byte); begin w := 1; end;\n"
    "procedure VW(var w: word); begin w := 1; end;\n"
    "procedure VB(var p: TB); begin p.y := $1234; end;\n"
    "procedure VA(var a: array[0..2] of byte); begin a[2] := $99; end;\n"
    "procedure VS(var s: string[3]); begin s := 'abc'; end;\n"
    "function MkP(n: byte): TB; begin result.a := n; end;\n"
    "function MkS: string[3]; begin result := 'xyz'; end;\n"
    "function MkL: string[4]; begin result := 'wxyz'; end;\n";

// Passes its own var parameters on, and a local of each kind.
const char *const Passer =
    "procedure Pass(var s: string[3]; var t: string[4]; var p: TB; var q: TS; var a: array[0..2] of byte;\n"
    "  var c: array[0..3] of byte);\n"
    "var ls: string[3]; lt: string[4]; lb: TB; la3: array[0..2] of byte; la4: array[0..3] of byte;\n"
    "begin\n  CALLS;\nend;\n";

struct TVarArgumentCase {
  const char *Statements;
  const char *Error;  // the first error, "" for none
};

std::string Replace(std::string Text, const std::string &From, const std::string &To) {
  const size_t at = Text.find(From);
  if (at != std::string::npos) Text.replace(at, From.size(), To);
  return Text;
}

void CheckVarArgument(const std::vector<TVarArgumentCase> &Cases, bool InRoutine) {
  for (const TVarArgumentCase &c : Cases)
    for (const char *device : {Pic16, Pic18}) {
      const std::string source =
          InRoutine ? ProgramText(VarArgumentDeclarations + Replace(Passer, "CALLS", c.Statements), "")
                    : ProgramText(VarArgumentDeclarations, c.Statements);
      SCOPED_TRACE(std::string(device) + ": " + c.Statements);
      TFrontEndResult r = CompileSnippet(source, device);
      const TFrontEndMessage *first = r.First('E');
      if (!*c.Error) {
        EXPECT_EQ(r.ErrorCount, 0) << r.Text();
      } else {
        ASSERT_NE(first, nullptr) << r.Text();
        EXPECT_EQ(first->Text, c.Error) << r.MessagesText();
      }
      EXPECT_FALSE(r.Has(21)) << r.Text();
    }
}

}  // namespace

TEST(FrontEndVarArguments, ArgumentsOfTheParametersTypeOnly) {
  CheckVarArgument({
            // scalars: the same type; byte and char are one
            {"VY(gb1)", ""},
            {"VY(gc)", ""},
            {"VY(gsh)", "Incompatible types (short to var byte): a var parameter takes a variable of its own type: declare it as byte"},
            {"VW(gb1)", "Incompatible types (byte to var word): a var parameter takes a variable of its own type: declare it as word"},
            {"VY(gw)", "Incompatible types (word to var byte): a var parameter takes a variable of its own type: declare it as byte"},
            {"VY(gb.a)", ""},
            {"VW(gb.y)", ""},
            {"VY(a3[1])", ""},
            {"VY(a3[i])", ""},
            {"VY(pb^.a)", ""},
            {"VY(gr)", "Incompatible types (real to var byte): a var parameter takes a variable of its own type: declare it as byte"},
            // records: the parameter's type or one with the same fields
            {"VB(gb)", ""},
            {"VB(gb2)", ""},
            {"VB(gs)", "Incompatible types (TS to var TB): a var parameter takes a variable of its own type: declare it as TB"},
            {"VB(gb3)", "Incompatible types (TB3 to var TB): a var parameter takes a variable of its own type: declare it as TB"},
            {"VB(ra[1])", ""},
            {"VB(ra[i])", ""},
            {"VB(pb^)", ""},
            {"VB(gh.r)", ""},
            {"VB(ps^)", "Incompatible types (TS to var TB): a var parameter takes a variable of its own type: declare it as TB"},
            {"VB(gb.a)", "Incompatible types (byte to var TB): a var parameter takes a variable of its own type: declare it as TB"},
            {"VB(MkP(2))", ""},
            // arrays: as many elements of the same type (byte and char are
            // one)
            {"VA(a3)", ""},
            {"VA(i3)", ""},
            {"VA(gh.n)", ""},
            {"VA(a2)", "Incompatible types (array[0..1] of byte to var array[0..2] of byte): a var parameter takes a variable of its own type: declare it as array[0..2] of byte"},
            {"VA(a4)", "Incompatible types (array[0..3] of byte to var array[0..2] of byte): a var parameter takes a variable of its own type: declare it as array[0..2] of byte"},
            {"VA(w3)", "Incompatible types (array[0..2] of word to var array[0..2] of byte): a var parameter takes a variable of its own type: declare it as array[0..2] of byte"},
            {"VA(c3)", ""},
            // strings: any declared length, in every designator form (the
            // routine cuts what it writes to the argument's room)
            {"VS(s3)", ""},
            {"VS(gh.s)", ""},
            {"VS(sa[1])", ""},
            {"VS(sa[i])", ""},
            {"VS(s2)", ""},
            {"VS(s4)", ""},
            {"VS(gh.t)", ""},
            {"VS(la[i])", ""},
            {"VS(MkS)", ""},
            {"VS(MkL)", ""},
            // string constants: a buffer as large as the parameter
            {"VS('')", ""},
            {"VS('abc')", ""},
            {"VS('abcd')", "Too many characters"},
            {"VS('Hrz5dRbK')", "Too many characters"},
            {"VA('ab')", ""},
            {"VA('abc')", "Too many characters"},
            {"VY(5)", "Incompatible types (const byte to var byte): a var parameter takes a variable: pass a variable"},
            {"VY(gb1 + 1)", "Incompatible types (expression to var byte): a var parameter takes a variable: pass a variable"},
            {"VB(gb1 + 1)", "Incompatible types (expression to var TB): a var parameter takes a variable: pass a variable"},
            // string constants in program memory: their text up to its zero
            {"VS(CS)", ""},
            {"VS(CL)", "Too many characters"},
            // an element picked at run time: by its type
            {"VS(CB[i])", ""},
            {"VS(CA[i])", "Incompatible types (const string[5] to var string[3]): a var parameter takes a variable: pass a variable"},
            // a chain is cut to the parameter
            {"VS(s4 + s4)", ""},
            {"VS(s2 + 'xyz')", ""},
            {"VS(s2 + CL)", ""},
            {"VS(CL + s2)", ""},
        },
        false);
}

TEST(FrontEndVarArguments, VarParametersPassedOn) {
  CheckVarArgument({
            {"VS(s); VB(p); VA(a)", ""},
            {"VS(ls); VB(lb); VA(la3)", ""},
            {"VS(t)", ""},
            {"VS(lt)", ""},
            {"VB(q)", "Incompatible types (TS to var TB): a var parameter takes a variable of its own type: declare it as TB"},
            {"VA(c)", "Incompatible types (array[0..3] of byte to var array[0..2] of byte): a var parameter takes a variable of its own type: declare it as array[0..2] of byte"},
            {"VA(la4)", "Incompatible types (array[0..3] of byte to var array[0..2] of byte): a var parameter takes a variable of its own type: declare it as array[0..2] of byte"},
            {"VY(p.a); VW(p.y); VY(a[1])", ""},
            {"VS('abcd')", "Too many characters"},
            {"VS(t + 'x')", ""},
            // an array of bytes could not learn the room of a var string's
            // argument, which may be shorter than the parameter's type
            {"VA(s)", "Incompatible types (var string[3] to var array[0..2] of byte): a var string parameter goes on to "
                      "a var string parameter only, which learns how long its argument is: declare it as a string"},
            {"VA(ls); VA(c3)", ""},
        },
        true);
}

// Records and arrays are not compared; a record or an array of another
// element type is not copied into a string, nor a string into them; no
// selector reaches into a function's result.
TEST(FrontEndVarArguments, StructuredValuesRefusedWithAMessage) {
  const std::string result = "A field or element of the result of 'MkP' is not available: assign the result to a "
                             "variable first";
  CheckVarArgument({
            {"if gb = gp then gb1 := 1", "Improper use of operator ="},
            {"if gb <> gp then gb1 := 1", "Improper use of operator <>"},
            {"gb1 := gb = gp", "Improper use of operator ="},
            {"if s3 = s3 then gb1 := 1", "Improper use of operator ="},
            {"s4 := gb", "Incompatible types (TB to string[4])"},
            {"s4 := a4", "Incompatible types (array[0..3] of byte to string[4])"},
            {"a5 := s4", "Incompatible types (string[4] to array[0..4] of byte)"},
            {"gb := s3", "Incompatible types (string[3] to TB)"},
            {"gb := a3", "Incompatible types (array[0..2] of byte to TB)"},
            {"a4 := 'abc'", ""},
            {"gp := MkP(4)", ""},
            {"gb1 := MkP(4).a", result.c_str()},
            {"MkP(4).a := 3", result.c_str()},
            {"VY(MkP(4).a)", result.c_str()},
            {"if MkP(4).a = 1 then gb1 := 2", result.c_str()},
            {"gb1 := MkP(4).a + 1", result.c_str()},
            {"for gb1 := MkP(1).a to 3 do gw := 1", result.c_str()},
            {"case MkP(2).a of 1: gb1 := 1; end", result.c_str()},
            {"while MkP(2).y > 3 do gb1 := 1", result.c_str()},
            {"gb1 := MkP(4).a.2", result.c_str()},
            {"gc := MkS[1]", "A field or element of the result of 'MkS' is not available: assign the result to a "
                             "variable first"},
        },
        false);
}
