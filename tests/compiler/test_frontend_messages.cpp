// Messages a new user meets in the parser: each says what is wrong at the
// place where it is, and quotes what it quotes of the source in whole
// characters.
#include <gtest/gtest.h>

#include <filesystem>

#include "FrontEndHarness.h"
#include "TestSupport.h"
#include "platform/StrUtils.h"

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

// A byte outside ASCII is no character of the language. A message quotes
// the whole character, or the whole run of letters, digits and such
// characters it stands in; a byte that is no part of a UTF-8 character (a
// Latin-1 text) is shown as its Latin-1 character, and a code that shows
// nothing as "#" and its number.
TEST(FrontEndMessages, MessagesQuoteWholeCharacters) {
  struct Case {
    std::string Declarations, Body;
    std::string First;  // the first message
  } cases[] = {
      {"var caf\xC3\xA9: byte;\n", "", "E 1 @3:5 'caf\xC3\xA9' is not valid identifier"},
      {"const caf\xE9 = 1;\n", "", "E 1 @3:7 'caf\xC3\xA9' is not valid identifier"},
      {"type T\xC3\xA9 = byte;\n", "", "E 1 @3:6 'T\xC3\xA9' is not valid identifier"},
      {"procedure \xC3\xA9t\xC3\xA9; begin end;\n", "", "E 1 @3:11 '\xC3\xA9t\xC3\xA9' is not valid identifier"},
      {"var x: \xC3\xA9" "byte;\n", "", "E 37 @3:8 Unknown type \"\xC3\xA9" "byte\""},
      {"", "b := \xC3\xA9;", "E 4 @5:6 Syntax error: Expected 'expression' but '\xC3\xA9' found"},
      {"", "b := b + caf\xC3\xA9;", "E 4 @5:10 Syntax error: Expected 'expression' but 'caf\xC3\xA9' found"},
      {"", "caf\xC3\xA9 := 1;", "E 3 @5:1 Identifier 'caf\xC3\xA9' was not declared"},
      {"", "b := 1 \xE2\x82\xAC;", "E 4 @5:8 Syntax error: Expected 'end' but '\xE2\x82\xAC' found"},
      {"", "b := 1 \xE9;", "E 4 @5:8 Syntax error: Expected 'end' but '\xC3\xA9' found"},
      {"", "b := c\xC3;", "E 4 @5:6 Syntax error: Expected 'expression' but 'c\xC3\x83' found"},
      {"", "b := 1 \x85;", "E 4 @5:8 Syntax error: Expected 'end' but '#133' found"},
      {"", "b := 1 \x7F;", "E 4 @5:8 Syntax error: Expected 'end' but '#127' found"},
  };
  for (const Case &c : cases) {
    const TFrontEndResult r = CompileSnippet(ProgramText(MessageDecls + c.Declarations, c.Body), Pic16);
    ASSERT_NE(r.First(), nullptr) << c.Declarations << c.Body;
    EXPECT_EQ(r.First()->Format(), c.First) << c.Declarations << c.Body;
  }
  // The program's own name.
  const TFrontEndResult named = CompileSnippet("program caf\xC3\xA9;\nbegin\nend.\n", Pic18);
  ASSERT_NE(named.First(), nullptr);
  EXPECT_EQ(named.First()->Format(), "E 1 @1:9 'caf\xC3\xA9' is not valid identifier");
}

namespace {

// Builds each (file name, source) with kolva-build for the PIC16F877A in a
// data root of its own (the device's definitions and the PIC16 library);
// the error lines of each build's output, one a line.
std::vector<std::string> ErrorLinesOfBuilds(const std::vector<std::pair<std::string, std::string>> &Programs) {
  namespace fs = std::filesystem;
  TTempDir dir;
  const fs::path source = (fs::path(KOLVA_TEST_DIR) / ".." / ".." / "data").lexically_normal();
  const fs::path data = fs::path(dir.Path()) / "data";
  fs::create_directories(data / "Defs");
  for (const char *name : {"P16F877A.qdx", "P16F877A.zeul", "P16F877Adef.zeul"})
    fs::copy_file(source / "Defs" / name, data / "Defs" / name);
  fs::create_directories(data / "Uses");
  fs::copy(source / "Uses" / "p16", data / "Uses" / "p16", fs::copy_options::recursive);
  std::vector<std::string> errors;
  for (const auto &[name, text] : Programs) {
    const std::string file = dir.Write("project/" + name, text);
    std::string log;
    RunProgram({KOLVA_BUILD_TOOL, "--data", data.string(), "--device", "P16F877A", "--clock", "8", file}, &log,
               {.TimeoutSeconds = 120});
    std::string lines;
    for (const std::string &line : SplitLines(log))
      if (StartsText("E-", line)) lines += line + "\n";
    errors.push_back(lines);
  }
  return errors;
}

}  // namespace

// The same messages from a whole build, as a user of kolva-build meets them:
// each at its file and line, whole characters, and a type's size built in.
TEST(FrontEndMessages, KolvaBuildSaysThemAtTheirLines) {
  if (!std::filesystem::exists(KOLVA_BUILD_TOOL)) GTEST_SKIP() << "kolva-build is not built";
  const std::vector<std::pair<std::string, std::string>> programs = {
      {"ifelse.zeul",
       "program ifelse;\nvar x, y: byte;\nbegin\n  x := 1;\n  if x = 1 then y := 2; else y := 3;\nend.\n"},
      {"brace.zeul", "program brace;\nvar x: byte;\nbegin\n  x := 1; { never closed\n  x := 2;\nend.\n"},
      {"paren.zeul", "program paren;\nvar x: byte;\nbegin\n  (* never closed\n  x := 2;\nend.\n"},
      {"cafe.zeul", "program cafe;\nvar caf\xC3\xA9: byte;\nbegin\nend.\n"},
      {"latin.zeul", "program latin;\nvar caf\xE9: byte;\nbegin\nend.\n"},
      {"size.zeul",
       "program size;\ntype TRec = record a: byte; b: word; end;\ntype PRec = ^TRec;\n"
       "begin\n  PORTB := sizeof(TRec) + sizeof(PRec) + sizeof(word);\nend.\n"},
  };
  const std::vector<std::string> expected = {
      "E-63\tSyntax error: ';' before 'else' ends the if statement: write 'else' without a ';' before it\t"
      "ifelse.zeul\t5\n",
      "E-32\tPreprocessor Error: (Line: 4): Comment '{' is not closed: no '}' follows it\tbrace.zeul\t4\n",
      "E-32\tPreprocessor Error: (Line: 4): Comment '(*' is not closed: no '*)' follows it\tparen.zeul\t4\n",
      "E-1\t'caf\xC3\xA9' is not valid identifier\tcafe.zeul\t2\n",
      "E-1\t'caf\xC3\xA9' is not valid identifier\tlatin.zeul\t2\n",
      "",
  };
  EXPECT_EQ(ErrorLinesOfBuilds(programs), expected);
}
