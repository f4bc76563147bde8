// Messages a new user meets in the parser: each says what is wrong at the
// place where it is.
#include <gtest/gtest.h>

#include "FrontEndHarness.h"
#include "TestSupport.h"

using namespace frontend;

namespace {

// Declarations of the snippets: the body of a ProgramText is line 5.
const char *const MessageDecls = "var b, c: byte; w: word;\n";

// The error messages of a compilation, one a line.
std::string ErrorsOf(const TFrontEndResult &R) {
  std::string s;
  for (const TFrontEndMessage &m : R.Messages)
    if (m.Kind == 'E') s += m.Format() + "\n";
  return s;
}

}  // namespace

// A ";" ends an if statement (and a case alternative): an "else" after it
// belongs to nothing. That is said once, at the "else", on both families;
// the forms without the ";" compile.
TEST(FrontEndMessages, ASemicolonBeforeElseIsSaidAtTheElse) {
  const std::string ifText =
      "Syntax error: ';' before 'else' ends the if statement: write 'else' without a ';' before it";
  const std::string caseText =
      "Syntax error: ';' before 'else' ends the case alternative: write 'else' without a ';' before it";
  struct Case {
    const char *Body;
    std::string Errors;  // every error, "" for none
  } cases[] = {
      {"if b = 1 then c := 2; else c := 3;", "E 63 @5:23 " + ifText + "\n"},
      {"if b = 1 then\n  c := 2;\nelse\n  c := 3;", "E 63 @7:1 " + ifText + "\n"},
      {"if b = 1 then begin c := 2; end; else c := 3;", "E 63 @5:34 " + ifText + "\n"},
      {"if b = 1 then if c = 1 then w := 1; else w := 2;", "E 63 @5:37 " + ifText + "\n"},
      {"while b < 3 do if b = 1 then b := 2; else b := 3;", "E 63 @5:38 " + ifText + "\n"},
      {"case b of 1: if c = 1 then w := 1; else w := 2; end;", "E 63 @5:36 " + ifText + "\n"},
      {"case b of 1: c := 0; else c := 1; end;", "E 63 @5:22 " + caseText + "\n"},
      {"case b of\n  1: c := 0;\n  2: c := 1;\nelse\n  c := 2;\nend;", "E 63 @8:1 " + caseText + "\n"},
      {"if b = 1 then c := 2 else c := 3;", ""},
      {"if b = 1 then begin c := 2; end else c := 3;", ""},
      {"if b = 1 then if c = 1 then w := 1 else w := 2;", ""},
      {"if b = 1 then c := 2;\nc := 3;", ""},
      {"case b of 1: c := 0 else c := 1; end;", ""},
      {"case b of 1: if c = 1 then w := 1 else w := 2; end;", ""},
  };
  for (const Case &c : cases)
    for (const char *device : {Pic16, Pic18}) {
      const TFrontEndResult r = CompileSnippet(ProgramText(MessageDecls, c.Body), device);
      EXPECT_EQ(ErrorsOf(r), c.Errors) << c.Body << " on " << device;
    }
}
