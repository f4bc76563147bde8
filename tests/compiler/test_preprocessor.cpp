/*
 * Runs TPascalPreprocessor over source texts and compares the result byte for byte. Process
 * resolves conditions, defines, comments and includes, and blanks what it removes instead of
 * deleting it, so that a parser reading the output still reports positions in the source. B builds
 * such a blanked text for the expected values, and Pp and PpError run one text and give back its
 * output or its error message. The include tests work in the files TIncludeFolder lays out, with
 * Make giving a preprocessor whose source lies in that folder. The last test joins both steps by
 * running TPascalParser over the preprocessed text.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "compiler/unPascalParser.h"
#include "compiler/unPascalPreprocessor.h"
#include "platform/StrUtils.h"

namespace {

// The blanked form of a text: tab, LF and CR kept, everything else a blank.
std::string B(const std::string &s) {
  // The result has the length of the input, so an expected output can be put together piece by
  // piece from the very directives in the input text.
  std::string r = s;
  for (char &c : r)
    if (c != '\t' && c != '\n' && c != '\r') c = ' ';
  return r;
}

// A new preprocessor for every call keeps one row's defines out of the next. It has no FileName
// and no search folders.
std::string Pp(const std::string &text, const std::vector<std::string> &defines = {}) {
  TPascalPreprocessor p;
  for (const std::string &d : defines) p.AddDefine(d);
  return p.Process(text);
}

std::string PpError(TPascalPreprocessor &p, const std::string &text) {
  try {
    p.Process(text);
  } catch (const EPppError &e) {
    // A failed Process must leave no half-made output behind that a caller could go on to compile.
    EXPECT_TRUE(p.Output().empty());
    return e.what();
  }
  // Returned as text instead of failing here, so the caller's comparison shows which message was
  // expected.
  return "no error";
}

// For texts that need no file name or define; the overload above takes a preprocessor the test has
// set up.
std::string PpError(const std::string &text) {
  TPascalPreprocessor p;
  return PpError(p, text);
}

struct TCase {
  const char *Name;
  std::string Input;
  std::vector<std::string> Defines;
  std::string Output;
};

}  // namespace

TEST(Preprocessor, OutputKeepsEveryLineAndColumn) {
  // A define or undefine acts only where its branch is live, and an else inside a skipped branch
  // stays skipped although its own condition is false. In "(*) x *)y" the star of the opener does
  // not serve as the closer's star too, so the comment runs on to the second "*)". Switches such
  // as {$R+} pass through unchanged for the later steps.
  const TCase cases[] = {
      {"ifdef taken", "{$ifdef X}a{$else}b{$endif}", {"X"}, B("{$ifdef X}") + "a" + B("{$else}b{$endif}")},
      {"ifdef not taken", "{$ifdef X}a{$else}b{$endif}", {}, B("{$ifdef X}a{$else}") + "b" + B("{$endif}")},
      {"ifndef", "{$ifndef X}a{$endif}b", {"X"}, B("{$ifndef X}a{$endif}") + "b"},
      {"ifndef taken", "{$ifndef X}a{$endif}b", {}, B("{$ifndef X}") + "a" + B("{$endif}") + "b"},
      {"symbols ignore case", "{$IFDEF x}a{$ENDIF}", {"X"}, B("{$IFDEF x}") + "a" + B("{$ENDIF}")},
      {"define", "{$define Y}{$ifdef Y}y{$endif}", {}, B("{$define Y}{$ifdef Y}") + "y" + B("{$endif}")},
      {"undefine keeps the columns", "{$undefine X}{$ifdef X}x{$endif}z", {"X"},
       B("{$undefine X}{$ifdef X}x{$endif}") + "z"},
      {"undefine of an unknown symbol", "{$undefine Q}{$ifndef Q}q{$endif}", {}, B("{$undefine Q}{$ifndef Q}") + "q" +
       B("{$endif}")},
      {"skipped define takes no effect", "{$ifndef X}{$define Y}{$endif}{$ifdef Y}y{$endif}", {"X"},
       B("{$ifndef X}{$define Y}{$endif}{$ifdef Y}y{$endif}")},
      {"skipped undefine takes no effect", "{$define A}{$ifdef B}{$undefine A}{$endif}{$ifdef A}a{$endif}", {},
       B("{$define A}{$ifdef B}{$undefine A}{$endif}{$ifdef A}") + "a" + B("{$endif}")},
      {"define in a skipped else", "{$ifdef X}{$else}{$define Y}{$endif}{$ifdef Y}y{$endif}", {"X"},
       B("{$ifdef X}{$else}{$define Y}{$endif}{$ifdef Y}y{$endif}")},
      {"define in a live else", "{$ifdef X}{$else}{$define Y}{$endif}{$ifdef Y}y{$endif}", {},
       B("{$ifdef X}{$else}{$define Y}{$endif}{$ifdef Y}") + "y" + B("{$endif}")},
      {"else inside a skipped branch stays skipped", "{$ifdef X}{$ifdef Y}{$else}e{$endif}{$endif}", {},
       B("{$ifdef X}{$ifdef Y}{$else}e{$endif}{$endif}")},
      {"directives over lines", "{$ifdef\r\n X}a\r\n{$endif}", {"X"}, B("{$ifdef\r\n X}") + "a\r\n" + B("{$endif}")},
      {"paren-star directives", "(*$ifdef X*)a(*$else*)b(*$endif*)", {}, B("(*$ifdef X*)a(*$else*)") + "b" +
       B("(*$endif*)")},
      {"comments become blanks across lines", "a{ b\r\n c }d (* e\n f *) g // h\r\ni", {},
       "a" + B("{ b\r\n c }") + "d " + B("(* e\n f *)") + " g " + B("// h") + "\r\ni"},
      {"tabs stay in comments", "{\tx\t}y", {}, " \t \t y"},
      {"paren-star-paren does not close", "(*) x *)y", {}, B("(*) x *)") + "y"},
      {"unknown directives and switches pass", "{$R+}x{$I+}{$i-}(*$R-*){$ifopt R+}", {},
       "{$R+}x{$I+}{$i-}(*$R-*){$ifopt R+}"},
      {"comment openers inside strings", "s := '{$define X}(*//'; {$ifdef X}x{$endif}", {},
       "s := '{$define X}(*//'; " + B("{$ifdef X}x{$endif}")},
      {"empty text", "", {}, ""},
  };
  for (const TCase &c : cases) {
    const std::string out = Pp(c.Input, c.Defines);
    EXPECT_EQ(out, c.Output) << c.Name;
    // Holds because no row here includes a file: blanking keeps the length, while an include adds
    // its text behind the directive.
    EXPECT_EQ(out.size(), c.Input.size()) << c.Name;
  }
}

TEST(Preprocessor, NestedConditionsSelectOneBranch) {
  const std::string text =
      "{$ifdef A}{$ifdef B}<ab>{$else}<a>{$endif}{$else}{$ifndef B}<none>{$else}<b>{$endif}{$endif}";
  // The angle brackets make each marker unique for the find below: a bare b would be found inside
  // ab first, while <b> matches just its own branch.
  const struct {
    std::vector<std::string> Defines;
    std::string Live;
  } rows[] = {{{"A", "B"}, "<ab>"}, {{"A"}, "<a>"}, {{"B"}, "<b>"}, {{}, "<none>"}};
  for (const auto &r : rows) {
    // Starts from the whole text blanked and puts the live marker back at its own offset, so the
    // check covers the choice of branch and the column it lands on.
    std::string expected = B(text);
    const size_t at = text.find(r.Live);
    expected.replace(at, r.Live.size(), r.Live);
    EXPECT_EQ(Pp(text, r.Defines), expected) << r.Live;
  }
}

TEST(Preprocessor, PredefinedSymbolsDoNotCarryOver) {
  TPascalPreprocessor p;
  p.AddDefine("P16F877");
  p.AddDefine("P16");
  EXPECT_EQ(p.Process("{$ifdef p16}x{$endif}"), B("{$ifdef p16}") + "x" + B("{$endif}"));
  // Defines a symbol from inside a text. After ClearDefines neither this one nor the two added by
  // AddDefine may be left for the next Process.
  p.Process("{$define LATER}");
  p.ClearDefines();
  EXPECT_EQ(p.Process("{$ifdef p16}x{$endif}{$ifdef LATER}y{$endif}"),
            B("{$ifdef p16}x{$endif}{$ifdef LATER}y{$endif}"));
}

TEST(Preprocessor, ErrorsCarryTheirLine) {
  const struct {
    std::string Input;
    std::string Message;
  } rows[] = {
      {"{$ifdef X}a", "(Line: 1): $ENDIF expected"},
      {"a\r\n{$ifdef X}\r\nb", "(Line: 3): $ENDIF expected"},
      {"{$ifdef X}{$else}{$else}{$endif}", "(Line: 1): $ENDIF expected"},
      {"x\n{$endif}y", "(Line: 2): $ENDIF without $IFDEF"},
      {"x\r\n\r\n  {$else}", "(Line: 3): $ELSE without $IFDEF"},
      {"{$ifdef X}{$endif}{$endif}", "(Line: 1): $ENDIF without $IFDEF"},
      {"a := 'abc\nb", "(Line: 1): String not terminated"},
      {"{ c\r\n}\r\nx := 'abc", "(Line: 3): String not terminated"},
      {"x\r{$I \"abc}", "(Line: 2): Unterminated string"},
      {"{$I abc", "(Line: 1): Comment '{' is not closed: no '}' follows it"},
      {"a { b\nc", "(Line: 1): Comment '{' is not closed: no '}' follows it"},
      {"{$I}", "(Line: 1): $INCLUDE without a file name"},
      {"\n{$include nothere.inc}", "(Line: 2): Cannot open file \"nothere.inc\""},
  };
  for (const auto &r : rows) EXPECT_EQ(PpError(r.Input), r.Message) << r.Input;
}

TEST(Preprocessor, StateScopes) {
  // Each PushState opens a scope that falls back to the one below for names it says nothing about.
  // Names are compared without regard to case.
  TSimplePppState s;
  s.Define("Outer");
  s.PushState();
  EXPECT_TRUE(s.IsDefined("OUTER"));
  s.Undef("outer");  // not in the inner scope: recorded there as undefined
  EXPECT_FALSE(s.IsDefined("Outer"));
  // The inner scope now holds the name as defined in place of the undefined mark, which is why the
  // next Undef removes the entry rather than recording a new mark.
  s.Define("outer");
  s.Undef("outer");  // in the inner scope: removed, the outer one shows again
  EXPECT_TRUE(s.IsDefined("Outer"));
  // Matches the PushState above; the next PopState finds no scope to leave and has to throw.
  s.PopState();
  try {
    s.PopState();
    FAIL() << "no underflow";
  } catch (const EPppState &e) {
    EXPECT_STREQ(e.what(), "Internal error: PPP State stack underflow");
  }
}

TEST(Preprocessor, OptionsSwitchStepsOff) {
  TPascalPreprocessor p;
  p.StripComments = false;
  // With conditions off, the directives and both branches stay in the text, and with StripComments
  // off so does the plain comment.
  p.ProcessDefines = false;
  EXPECT_EQ(p.Process("{ c }{$ifdef X}a{$else}b{$endif}{$define Y}"), "{ c }{$ifdef X}a{$else}b{$endif}{$define Y}");
  p.ProcessDefines = true;
  p.ProcessIncludes = false;
  // No file x.inc is needed: with ProcessIncludes off the directive is passed on as text and
  // nothing is opened, so no error comes up.
  EXPECT_EQ(p.Process("{ c }{$I x.inc}"), "{ c }{$I x.inc}");
}

// ---------------------------------------------------------------- includes

namespace {

struct TIncludeFolder {
  TTempDir Dir;
  // The names differ in case and folder on purpose. Sub/d.inc asks for E.inc and must get the
  // e.inc beside it, not the one in the top folder that reads "wrong e".
  TIncludeFolder() {
    Dir.Write("a.inc", "x\ny\n");
    Dir.Write("b.inc", "p\r\nq\r\n");
    Dir.Write("c.inc", "k");
    Dir.Write("old.inc", "m\rn\r");
    std::filesystem::create_directory(Dir.File("Sub"));
    Dir.Write("Sub/d.inc", "{ d }d{$I E.inc}");
    Dir.Write("Sub/e.inc", "e");
    Dir.Write("e.inc", "wrong e");
    std::filesystem::create_directory(Dir.File("lib"));
    Dir.Write("lib/f.inc", "f");
    Dir.Write("defs.inc", "{$define FROMINC}");
    Dir.Write("self.inc", "s\n{$I self.inc}");
    Dir.Write("ping.inc", "{$I pong.inc}");
    Dir.Write("pong.inc", "\n{$I ping.inc}");
    Dir.Write("bad.inc", "ok\n'open");
    Dir.Write("stray.inc", "{$endif}");
    Dir.Write("open.inc", "{$ifdef Z}");
    // A chain of n0.inc to n19.inc, each including the next, with plain text in n20.inc. It is
    // longer than the nesting limit: the directive in n15.inc, the sixteenth file of the chain, is
    // refused.
    for (int i = 0; i < 20; ++i)
      Dir.Write("n" + std::to_string(i) + ".inc", "{$I n" + std::to_string(i + 1) + ".inc}");
    Dir.Write("n20.inc", "deep");
    // Where a backslash is an ordinary character in file names, this is one file in the top
    // folder, not x.inc in a folder w. It must be found even though backslashes also separate
    // folders in a directive.
    Dir.Write("w\\x.inc", "named with a backslash");
    // The length is passed because a plain literal would end at the NUL byte: o, k, line feed and
    // NUL make four.
    Dir.Write("nul.inc", std::string("ok\n\0", 4));
  }
  TPascalPreprocessor Make() const {
    TPascalPreprocessor p;
    // Includes are looked up from the folder of this path. The constructor does not create
    // main.zeul; tests that include it write it themselves.
    p.FileName = Dir.File("main.zeul");
    return p;
  }
};

}  // namespace

TEST(Preprocessor, IncludesLandOnTheDirectiveLine) {
  TIncludeFolder f;
  // An included text follows its blanked directive on the same line, each of its line ends turned
  // into one blank, CR LF counting as one. That keeps the includer's later lines on their numbers.
  // A blank is added where the text does not end in one, so "k" gives "k " and cannot join the z
  // behind it; the blanked defs.inc gets none.
  const struct {
    const char *Name;
    std::string Input;
    std::string Output;
  } rows[] = {
      {"LF file", "{$I a.inc}z\nw", B("{$I a.inc}") + "x y z\nw"},
      {"CR LF file", "{$I b.inc}z\r\nw", B("{$I b.inc}") + "p q z\r\nw"},
      {"CR file", "{$I old.inc}z", B("{$I old.inc}") + "m n z"},
      {"no line end at the end", "{$include c.inc}z", B("{$include c.inc}") + "k z"},
      {"quoted name, other case", "{$I \"A.INC\"}", B("{$I \"A.INC\"}") + "x y "},
      {"backslash folder, nested include from the includer's folder", "(*$I sub\\d.inc*)",
       B("(*$I sub\\d.inc*)") + B("{ d }") + "d" + B("{$I E.inc}") + "e "},
      {"backslash in the file's own name", "{$I w\\x.inc}", B("{$I w\\x.inc}") + "named with a backslash "},
      {"include defines for the includer", "{$I defs.inc}{$ifdef FROMINC}y{$endif}",
       B("{$I defs.inc}") + B("{$define FROMINC}") + B("{$ifdef FROMINC}") + "y" + B("{$endif}")},
      {"skipped include is not opened", "{$ifdef NO}{$I missing.inc}{$endif}", B("{$ifdef NO}{$I missing.inc}{$endif}")},
      {"switch", "{$I-}x", "{$I-}x"},
  };
  for (const auto &r : rows) {
    // A new preprocessor for each row, so that FROMINC from defs.inc cannot leak into another.
    TPascalPreprocessor p = f.Make();
    EXPECT_EQ(p.Process(r.Input), r.Output) << r.Name;
  }
}

TEST(Preprocessor, IncludeSearchPathAndCurrentFolder) {
  TIncludeFolder f;
  TPascalPreprocessor p = f.Make();
  // f.inc lies in lib, which is not searched yet. The same object then succeeds once the folder is
  // added, so a failed Process leaves it usable.
  EXPECT_EQ(PpError(p, "{$I f.inc}"), "(Line: 1): Cannot open file \"f.inc\"");
  p.SearchPaths.Add(f.Dir.File("lib"));
  EXPECT_EQ(p.Process("{$I f.inc}"), B("{$I f.inc}") + "f ");

  // Without a source path only the search folders count, never the
  // process's current folder.
  const auto cwd = std::filesystem::current_path();
  // Makes a.inc reachable from the current folder, so the error below shows that this folder is
  // not consulted.
  std::filesystem::current_path(f.Dir.Path());
  TPascalPreprocessor bare;
  const std::string message = PpError(bare, "{$I a.inc}");
  // The current folder belongs to the whole process, so it is put back before the check for the
  // sake of the tests that follow.
  std::filesystem::current_path(cwd);
  EXPECT_EQ(message, "(Line: 1): Cannot open file \"a.inc\"");
}

TEST(Preprocessor, IncludeErrors) {
  TIncludeFolder f;
  // Conditions must balance within each file: the includer's {$endif} cannot close the $ifdef in
  // open.inc, nor can stray.inc close one of its includer. The file named at the end of a message
  // is the one the error lies in, and it is left out when that is the source itself.
  const struct {
    std::string Input;
    std::string Message;
  } rows[] = {
      {"{$I self.inc}", "(Line: 2): Recursive include of \"self.inc\" in \"self.inc\""},
      {"\n{$I ping.inc}", "(Line: 2): Recursive include of \"ping.inc\" in \"pong.inc\""},
      {"{$I main.zeul}", "(Line: 1): Recursive include of \"main.zeul\""},
      {"{$I n0.inc}", "(Line: 1): Include files nested too deeply in \"n15.inc\""},
      {"{$I bad.inc}", "(Line: 2): String not terminated in \"bad.inc\""},
      {"{$I stray.inc}", "(Line: 1): $ENDIF without $IFDEF in \"stray.inc\""},
      {"{$I open.inc}{$endif}", "(Line: 1): $ENDIF expected in \"open.inc\""},
  };
  // The main source counts as open from the start, so including it is recursion at the first step,
  // without a file in between.
  f.Dir.Write("main.zeul", "{$I main.zeul}");
  for (const auto &r : rows) {
    TPascalPreprocessor p = f.Make();
    EXPECT_EQ(PpError(p, r.Input), r.Message) << r.Input;
  }
}

// Every failure carries its place apart from its text: the line and column
// where it lies and, inside an included file, that file, so the compiler can
// give the messages window a place to jump to.
TEST(Preprocessor, ErrorsCarryTheirPlace) {
  TIncludeFolder f;
  // Columns count bytes from 1, and an error at the end lies one past the last: "{$ifdef X}a" has
  // 11 bytes, so the column is 12. A tab is one column here, putting {$I} at 2, unlike in
  // TPascalParser. Texts with a NUL byte are built with an explicit length, since a literal would
  // end at it.
  const struct {
    std::string Input;
    int Line, Column;
    const char *File;  // the file the error lies in; "" the source itself
  } rows[] = {
      {"{$ifdef X}a", 1, 12, ""},                       // at the end of the text
      {"a\r\n{$ifdef X}\r\nb", 3, 2, ""},
      {"{$ifdef X}{$else}\n {$else}{$endif}", 2, 2, ""},  // a second else
      {"x\n{$endif}y", 2, 1, ""},
      {"x\r\n\r\n  {$else}", 3, 3, ""},
      {"a := 'abc\nb", 1, 6, ""},                       // at the opening quote
      {"{ c\r\n}\r\nx := 'abc", 3, 6, ""},
      {"x\r{$I \"abc}", 2, 1, ""},
      {"\t{$I}", 1, 2, ""},
      {"\n  {$include nothere.inc}", 2, 3, ""},
      {"b := 1;\n  {$I main.zeul}", 2, 3, ""},
      {"\n{$I bad.inc}", 2, 1, "bad.inc"},
      {"{$I stray.inc}", 1, 1, "stray.inc"},
      {"{$I open.inc}{$endif}", 1, 11, "open.inc"},
      {"\n\n{$I ping.inc}", 2, 1, "pong.inc"},
      {"{$I n0.inc}", 1, 1, "n15.inc"},
      // A NUL byte: no source text, wherever it stands.
      {std::string("a\r\n  \0b", 7), 2, 3, ""},
      {std::string("x\r\0", 3), 2, 1, ""},
      {std::string("{ c\0 }", 6), 1, 4, ""},
      {"x\n{$I nul.inc}", 2, 1, "nul.inc"},
  };
  f.Dir.Write("main.zeul", "");
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Input);
    TPascalPreprocessor p = f.Make();
    try {
      p.Process(r.Input);
      // Reached when Process returns normally. The failure is not fatal, so the remaining rows
      // still run.
      ADD_FAILURE() << "no error";
    } catch (const EPppLexerError &e) {
      EXPECT_EQ(e.Line, r.Line) << e.what();
      EXPECT_EQ(e.Column, r.Column) << e.what();
      // Just the last part of the path is compared, as the folder differs from run to run. For the
      // source itself FileName is empty, and so is its last part.
      EXPECT_EQ(std::filesystem::path(e.FileName).filename().string(), r.File) << e.what();
      // Searching backwards from position 0 can match at the start alone, so this tests that the
      // message begins with the line given in the Line field.
      EXPECT_EQ(std::string(e.what()).rfind("(Line: " + std::to_string(r.Line) + "): ", 0), 0u) << e.what();
    }
  }
}

// A "{" or "(*" that nothing closes would make the rest of the text a
// comment: it is an error at its own line and column, in whichever file and
// branch it stands, and says which closing is missing.
TEST(Preprocessor, AnUnclosedCommentIsReportedWhereItOpens) {
  TIncludeFolder f;
  f.Dir.Write("main.zeul", "");
  f.Dir.Write("unclosed.inc", "x\n  (* y");
  const std::string brace = "Comment '{' is not closed: no '}' follows it";
  const std::string paren = "Comment '(*' is not closed: no '*)' follows it";
  // The two comment styles do not close each other, and an opener inside a string opens nothing. A
  // skipped branch is still scanned for comments, so the open comment is reported there instead of
  // the missing $ENDIF. A directive without its brace counts as an open comment too.
  const struct {
    std::string Input;
    std::vector<std::string> Defines;
    std::string Message;
    int Line, Column;
    const char *File;
  } rows[] = {
      {"a { b\nc", {}, "(Line: 1): " + brace, 1, 3, ""},
      {"x := 1;\r\n  (* never\r\n closed", {}, "(Line: 2): " + paren, 2, 3, ""},
      {"(*) x", {}, "(Line: 1): " + paren, 1, 1, ""},
      {"{ a } b\n{ c } (* d *)\n\n   {", {}, "(Line: 4): " + brace, 4, 4, ""},
      {"{ a\n b *)", {}, "(Line: 1): " + brace, 1, 1, ""},
      {"(* a\n b }", {}, "(Line: 1): " + paren, 1, 1, ""},
      {"s := '{(*';\n{ x", {}, "(Line: 2): " + brace, 2, 1, ""},
      {"{$ifdef X}\n  (* skipped", {}, "(Line: 2): " + paren, 2, 3, ""},
      {"{$ifdef X}\n  (* taken", {"X"}, "(Line: 2): " + paren, 2, 3, ""},
      {"\n{$ifdef X", {}, "(Line: 2): " + brace, 2, 1, ""},
      {"a\n{$I unclosed.inc}", {}, "(Line: 2): " + paren + " in \"unclosed.inc\"", 2, 3, "unclosed.inc"},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.Input);
    TPascalPreprocessor p = f.Make();
    for (const std::string &d : r.Defines) p.AddDefine(d);
    try {
      p.Process(r.Input);
      ADD_FAILURE() << "no error";
    } catch (const EPppLexerError &e) {
      EXPECT_EQ(e.what(), r.Message);
      EXPECT_EQ(e.Line, r.Line) << e.what();
      EXPECT_EQ(e.Column, r.Column) << e.what();
      EXPECT_EQ(std::filesystem::path(e.FileName).filename().string(), r.File) << e.what();
    }
  }
  // A line comment ends at its line's end or the text's: nothing to close.
  EXPECT_EQ(Pp("x // { (*"), "x " + B("// { (*"));
  // An empty line comment at the very end of the text is legal, and its two slashes become two
  // blanks.
  EXPECT_EQ(Pp("x\n//"), "x\n  ");
}

TEST(Preprocessor, IncludeReaderHook) {
  TIncludeFolder f;
  TPascalPreprocessor p = f.Make();
  std::vector<std::string> asked;
  // The reader gets the resolved path and fills content. Returning false means that the file
  // cannot be read, which the preprocessor reports as a file it cannot open.
  p.IncludeReader = [&](const std::string &path, std::string &content) {
    asked.push_back(std::filesystem::path(path).filename().string());
    if (asked.back() != "a.inc") return false;
    content = "hooked";
    return true;
  };
  EXPECT_EQ(p.Process("{$I a.inc}"), B("{$I a.inc}") + "hooked ");
  // b.inc does exist in the folder, so this error shows that the hook replaces reading from disk
  // and does not merely come before it.
  EXPECT_EQ(PpError(p, "{$I b.inc}"), "(Line: 1): Cannot open file \"b.inc\"");
  EXPECT_EQ(asked, std::vector<std::string>({"a.inc", "b.inc"}));
}

// The tokenizer's lines and columns on the preprocessed text point at the
// same characters in the source, also after an include of an LF file.
TEST(Preprocessor, TokensPointIntoTheSource) {
  TIncludeFolder f;
  const std::string source =
      "program p; (* a comment\r\n   over two lines *) var x: byte;\r\n"
      "{$ifdef P16} x := 1; {$else} x := 2; {$endif} {$I a.inc}\r\n"
      "{$undefine P16}{$define Q} { c } begin {$ifndef P16}x := 3;{$endif} end.\r\n";
  TPascalPreprocessor p = f.Make();
  // P16 holds for the third line of the source and is undefined in the fourth, so x := 1 and x :=
  // 3 survive and x := 2 does not.
  p.AddDefine("P16");
  const std::string out = p.Process(source);
  const std::vector<std::string> lines = SplitLines(source);
  TPascalParser t;
  t.SetLine(out);
  t.Prime();
  std::string seen;
  for (; t.CurrentToken->Kind != ptkNull; t.Advance()) {
    const TToken &k = *t.CurrentToken;
    // Stops the test before the index below could run past the last line.
    ASSERT_LE(size_t(k.Line), lines.size());
    const std::string &line = lines[size_t(k.Line) - 1];
    // On lines without an include, find returns npos, the largest size_t, and nothing is skipped.
    // The search minds case, so the lower-case {$ifdef does not match.
    if (size_t(k.Column) > line.find("{$I")) continue;  // the text of a.inc
    // Column counts from 1, substr from 0. The source holds no tab, because the nine columns of a
    // lone tab would not match a byte offset.
    EXPECT_EQ(line.substr(size_t(k.Column) - 1, k.Text.size()), k.Text) << k.Line << ":" << k.Column;
    seen += k.Text + " ";
  }
  EXPECT_EQ(seen, "program p ; var x : byte ; x := 1 ; begin x := 3 ; end . ");
}
