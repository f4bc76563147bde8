/*
 * Drives a TPascalCompilerPic directly and checks the messages, counters and tables it leaves
 * behind. Some tests go through the fixture's Run, which sets device, file name and source and
 * then compiles; others call SetSource themselves and then single methods. SetSource already runs
 * the preprocessor, so device, file name and defines have to be set before it, and a preprocessor
 * error is there without a call to Compile. Messages arrive through callbacks, which move them
 * into the fixture's vectors.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "TestSupport.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "compiler/unPascalPreprocessor.h"

namespace {

// A compiler with its messages collected, configured as the build driver does.
struct TCompilerFixture {
  TPascalCompilerPic C;
  std::vector<std::unique_ptr<TErrorStructure>> Errors, Warnings;

  // Both callbacks capture this, so a fixture has to stay where it was built: a moved one would
  // leave its compiler writing to the old vectors.
  TCompilerFixture() {
    C.OnError = [this](std::unique_ptr<TErrorStructure> e) { Errors.push_back(std::move(e)); };
    C.OnWarning = [this](std::unique_ptr<TErrorStructure> e) { Warnings.push_back(std::move(e)); };
  }
  int32_t Run(const std::string &source, bool asUnit, const std::string &file = "/p/test.zeul",
              const std::string &device = "P16F877A") {
    C.SetDevice(device);
    C.SetFileName(file);
    C.SetSource(source, 1);
    return C.Compile(asUnit);
  }
};

}  // namespace

TEST(CompilerDriver, SetDeviceAndFileName) {
  struct Case {
    // Letter case of the prefix does not matter, and Device keeps the spelling given. Parts of the
    // 24, 30 and 33 series count as the 16-bit family; a 16 series part sets neither flag.
    const char *device;
    uint8_t pic18, family16;
  } cases[] = {{"P16F877A", 0, 0}, {"p18f452", 1, 0}, {"P30F4013", 0, 1}, {"P24FJ64GA002", 0, 1}, {"p33fj12", 0, 1}};
  for (const auto &c : cases) {
    TPascalCompilerPic comp;
    comp.SetDevice(c.device);
    EXPECT_EQ(comp.Device, c.device);
    EXPECT_EQ(comp.IsPic18, c.pic18) << c.device;
    EXPECT_EQ(comp.Is16BitFamily, c.family16) << c.device;
  }
  TPascalCompilerPic comp;
  comp.SetFileName("/work/Lcd.Const.zeul");
  // The unit name drops the folder, is cut at the first point and lower-cased, so Lcd.Const.zeul
  // gives lcd; FileName keeps the whole path.
  EXPECT_EQ(comp.UnitName, "lcd");
  EXPECT_EQ(comp.FileName, "/work/Lcd.Const.zeul");
}

TEST(CompilerDriver, PredefinedSymbolsInOrder) {
  TCompilerFixture f;
  f.C.IcdBuild = 1;
  f.C.ExtraDefines.Add("A");
  f.C.ExtraDefines.Add("B");
  f.C.SetDevice("p18f452");
  f.C.SetFileName("/p/t.zeul");
  f.C.SetSource("program t;", 1);
  // The order is the device, its family, the symbol that IcdBuild adds, then the extra defines as
  // they were added. Text ends each entry with CR LF, the last one too.
  EXPECT_EQ(f.C.Preprocessor->Defines.Text(), "p18f452\r\np18\r\nkolvaICD\r\nA\r\nB\r\n");
  EXPECT_EQ(f.C.IsPic18, 1);
}

TEST(CompilerDriver, PreprocessorFailureIsError32AndCompilationGoesOn) {
  TCompilerFixture f;
  f.C.SetDevice("P16F877A");
  f.C.SetFileName("/p/t.zeul");
  f.C.SetSource("program t; {$endif}", 1);
  ASSERT_GE(f.Errors.size(), 1u);
  EXPECT_EQ(f.Errors[0]->Number, 32);
  EXPECT_EQ(f.Errors[0]->Text.rfind("Preprocessor Error: ", 0), 0u) << f.Errors[0]->Text;
  EXPECT_EQ(f.Errors[0]->FileName, "t.zeul");
}

// A preprocessor error lies where the preprocessor found it: its line and
// column go into the message's position and, inside an included file, that
// file's name into its file, so that the messages window lists the line and
// jumps to it; the text keeps the line as well.
TEST(CompilerDriver, PreprocessorErrorsCarryTheirPlace) {
  TTempDir dir;
  dir.Write("defs.inc", "const k = 1;\n{$ifdef Q}\n");
  dir.Write("quote.inc", "\n\n  s := 'open\n");
  dir.Write("outer.inc", "\n{$I gone.inc}\n");
  dir.Write("loop.inc", "{$I main.zeul}");
  // The length is given because the text starts with a NUL, which would end a plain literal at
  // once: ten bytes, each letter of begin behind a zero.
  dir.Write("utf16.inc", std::string("\0b\0e\0g\0i\0n", 10));
  dir.Write("comment.inc", "const k = 1;\n  { open\n");
  // The file on disk stays empty, as Run hands the text over itself. Its path gives the folder in
  // which the includes are found.
  const std::string main = dir.Write("main.zeul", "");
  const struct {
    const char *Name;
    std::string Source;
    int Line, Column;
    const char *File;
    const char *Text;
  } cases[] = {
      {"missing endif", "program t;\n{$ifdef X}\nbegin\nend.\n", 5, 1, "main.zeul", "$ENDIF expected"},
      {"endif without ifdef", "program t;\nbegin\n  {$endif}\nend.\n", 3, 3, "main.zeul",
       "$ENDIF without $IFDEF"},
      {"else without ifdef", "program t;\n\n\n{$else}\nbegin end.\n", 4, 1, "main.zeul", "$ELSE without $IFDEF"},
      {"second else", "program t;\n{$ifdef X}{$else}{$else}{$endif}\nbegin end.\n", 2, 18, "main.zeul",
       "$ENDIF expected"},
      {"string not terminated", "program t;\nbegin\n  s := 'abc;\nend.\n", 3, 8, "main.zeul",
       "String not terminated"},
      {"include name not terminated", "program t;\n{$I \"defs.inc}\nbegin end.\n", 2, 1, "main.zeul",
       "Unterminated string"},
      {"include without a name", "program t;\n\n {$I}\nbegin end.\n", 3, 2, "main.zeul",
       "$INCLUDE without a file name"},
      {"include not found", "program t;\nbegin\n{$I missing.inc}\nend.\n", 3, 1, "main.zeul",
       "Cannot open file \"missing.inc\""},
      {"unknown directive words pass, a later error counts", "program t;\n{$R+}{$ifopt X}\n{$endif}\n", 3, 1,
       "main.zeul", "$ENDIF without $IFDEF"},
      {"missing endif in an include", "program t;\n{$I defs.inc}\nbegin end.\n", 3, 1, "defs.inc",
       "$ENDIF expected in \"defs.inc\""},
      {"string in an include", "program t;\nbegin\n{$I quote.inc}\nend.\n", 3, 8, "quote.inc",
       "String not terminated in \"quote.inc\""},
      // A comment that nothing closes is said where it opens, not where the
      // text it swallowed ends.
      {"a brace comment never closed", "program t;\nbegin\n  x := 1; { never closed\n  x := 2;\nend.\n", 3, 11,
       "main.zeul", "Comment '{' is not closed: no '}' follows it"},
      {"a paren-star comment never closed", "program t;\n(* header\nbegin end.\n", 2, 1, "main.zeul",
       "Comment '(*' is not closed: no '*)' follows it"},
      {"a comment never closed in an include", "program t;\n{$I comment.inc}\nbegin end.\n", 2, 3, "comment.inc",
       "Comment '{' is not closed: no '}' follows it in \"comment.inc\""},
      {"include not found in an include", "program t;\n{$I outer.inc}\nbegin end.\n", 2, 1, "outer.inc",
       "Cannot open file \"gone.inc\" in \"outer.inc\""},
      {"recursive include", "program t;\n\n{$I loop.inc}\nbegin end.\n", 1, 1, "loop.inc",
       "Recursive include of \"main.zeul\" in \"loop.inc\""},
      // A NUL byte stands in no source text (a binary file, a UTF-16 text):
      // said before anything else, also inside a comment.
      {"a NUL byte", std::string("program t;\r\nbegin\r\n  x := 1;\0\0\r\nend.\r\n", 38), 3, 10, "main.zeul",
       "The text holds the control byte $00: it is no source text"},
      {"a NUL byte in a comment", std::string("program t;\n{ \0 }\nbegin end.\n", 28), 2, 3, "main.zeul",
       "The text holds the control byte $00: it is no source text"},
      {"a file of NUL bytes", std::string(1 << 20, '\0'), 1, 1, "main.zeul",
       "The text holds the control byte $00: it is no source text"},
      {"a NUL byte in an include", "program t;\n{$I utf16.inc}\nbegin end.\n", 1, 1, "utf16.inc",
       "The text holds the control byte $00: it is no source text in \"utf16.inc\""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TCompilerFixture f;
    f.Run(c.Source, false, main);
    ASSERT_FALSE(f.Errors.empty());
    const TErrorStructure &e = *f.Errors[0];
    EXPECT_EQ(e.Number, 32);
    EXPECT_EQ(e.Text, "Preprocessor Error: (Line: " + std::to_string(c.Line) + "): " + c.Text);
    EXPECT_EQ(e.Line(), c.Line) << e.Text;
    EXPECT_EQ(e.Column(), c.Column) << e.Text;
    EXPECT_EQ(e.FileName, c.File) << e.Text;
    EXPECT_EQ(f.Errors.size(), 1u) << "one error: what follows is not reported on";
  }
}

TEST(CompilerDriver, HeaderDecidesProgramOrUnit) {
  // A leading comment is passed over; the program header is accepted, and the
  // steps after it are not part of this build, so the compile fails with
  // error 21 rather than reporting success.
  TCompilerFixture prog;
  EXPECT_NE(prog.Run("{ first } program test;\nbegin end.", false), 0);
  ASSERT_FALSE(prog.Errors.empty());
  EXPECT_EQ(prog.Errors[0]->Number, 21);
  EXPECT_EQ(prog.C.IsUnit, 0);
  EXPECT_EQ(prog.C.MainRoutine->Name, "main");

  TCompilerFixture unit;
  EXPECT_NE(unit.Run("{ first } program test;\nbegin end.", true), 0);
  ASSERT_FALSE(unit.Errors.empty());
  EXPECT_EQ(unit.Errors[0]->Number, 4);
  EXPECT_EQ(unit.Errors[0]->Text, "Syntax error: Expected 'unit' but 'program' found");
  EXPECT_EQ(unit.Errors[0]->Position, (1 << 16) | 11);
  EXPECT_EQ(unit.C.IsUnit, 1);
}

TEST(CompilerDriver, UnitMainRoutineIsNamedAfterTheFileCutAtTheFirstPoint) {
  TCompilerFixture f;
  f.Run("unit x;", true, "/p/x.y.zeul");
  ASSERT_NE(f.C.MainRoutine, nullptr);
  EXPECT_EQ(f.C.MainRoutine->Name, "x_main");
  EXPECT_EQ(f.C.MainRoutine->LinkName, "_x_main");
}

TEST(CompilerDriver, DefFileDirectiveRequiresTheUnitHeader) {
  // Without preprocessing, the leading define directive stays in the text,
  // reaches the compiler's own directive handling at priming and is still the
  // current token when the unit header is checked.
  TCompilerFixture f;
  // Has to precede Run, because SetSource inside it would already preprocess the text.
  f.C.UsePreprocessor = 0;
  f.Run("{$define ___def_file}\nunit p16;", false);
  // Run was asked for a program, yet the directive turns the compile into a unit. The main routine
  // still has the name that a program gets.
  EXPECT_EQ(f.C.IsUnit, 1);
  EXPECT_EQ(f.C.MainRoutine->Name, "main");
  ASSERT_FALSE(f.Errors.empty());
  EXPECT_EQ(f.Errors[0]->Text, "Syntax error: Expected 'unit' but '{$define ___def_file}' found");
}

TEST(CompilerDriver, ErrorCountingAndTheReportLimit) {
  TCompilerFixture f;
  f.C.SetDevice("P16F877A");
  f.C.SetFileName("/p/t.zeul");
  std::string text;
  for (int i = 0; i < 200; ++i) text += "x;\n";
  f.C.SetSource(text, 1);
  f.C.Tokenizer->Prime();
  // True from Expect means that the token did not match; 60 misses at two each give the 120 below.
  for (int i = 0; i < 60; ++i) EXPECT_TRUE(f.C.Expect("begin"));
  EXPECT_EQ(f.C.ErrorCount, 120) << "a failed Expect counts two";
  // Past the first error the parse only winds down: what it then misses is
  // counted, not reported.
  ASSERT_EQ(f.Errors.size(), 1u);
  EXPECT_EQ(f.Errors[0]->Number, 4);
  EXPECT_EQ(f.Errors[0]->Text, "Syntax error: Expected 'begin' but 'x' found");
}

TEST(CompilerDriver, NinetyNineErrorsReachTheHost) {
  TCompilerFixture f;
  f.C.SetFileName("/p/t.zeul");
  f.C.SetSource("a b c", 1);
  f.C.Tokenizer->Prime();
  // Direct calls to Error are passed on up to a limit, unlike the misses of Expect above: all 150
  // are counted, but the host receives 99.
  for (int i = 0; i < 150; ++i) f.C.Error(3, 0, "x", "");
  EXPECT_EQ(f.C.ErrorCount, 150);
  EXPECT_EQ(f.Errors.size(), 99u);
  EXPECT_EQ(f.Errors[0]->Text, "Identifier 'x' was not declared");
}

TEST(CompilerDriver, HintsAndWarnings) {
  TCompilerFixture f;
  f.C.SetFileName("/p/t.zeul");
  f.C.Hint(1, (3 << 16) | 2, "i", "main");
  f.C.Warning(13, 0, "Lib\\ETH_J60_UTILS", "");
  f.C.Warning(13, 0, "eth_enc28j60_utils", "");
  f.C.Warning(8, 0);
  // Hints and warnings share this counter. Four calls leave 2, because warning 13 for these two
  // names, one with a folder and in capitals, is neither counted nor passed on.
  EXPECT_EQ(f.C.HintCount, 2);
  ASSERT_EQ(f.Warnings.size(), 2u);
  EXPECT_EQ(f.Warnings[0]->Kind, mkHint);
  EXPECT_EQ(f.Warnings[0]->Text, "Hint: Variable 'i' has been declared, but not used in main");
  EXPECT_EQ(f.Warnings[1]->Kind, mkWarning);
  EXPECT_EQ(f.Warnings[1]->Text, "Warning: Infinite loop");
  EXPECT_EQ(f.C.ErrorCount, 0);
}

TEST(CompilerDriver, MissingCallbacksOnlySuppressReports) {
  TPascalCompilerPic c;
  c.SetSource("x", 1);
  c.Error(5, 0, "a", "");
  c.Hint(4, 0, "k", "");
  EXPECT_EQ(c.ErrorCount, 1);
  EXPECT_EQ(c.HintCount, 1);
}

TEST(CompilerDriver, CancelFromTheProgressCallback) {
  TCompilerFixture f;
  f.C.SetFileName("/p/demo.zeul");
  f.C.SetSource("program demo;", 1);
  std::vector<std::string> texts;
  f.C.OnProgress = [&](const std::string &text, int32_t, int32_t max, bool &cancel) {
    texts.push_back(text);
    EXPECT_EQ(max, 13);
    cancel = true;
  };
  // 0 tells the caller to stop, and the cancel shows in ErrorCount as 101. The start report then
  // leaves 21, so it does not add to the earlier count.
  EXPECT_EQ(f.C.ReportProgress(), 0);
  EXPECT_EQ(f.C.ErrorCount, 101);
  EXPECT_EQ(f.C.ReportCompileStart(), 0);
  EXPECT_EQ(f.C.ErrorCount, 21);
  EXPECT_EQ(texts, (std::vector<std::string>{"Compiling demo.zeul", "Compiling demo"}));
  // A callback that throws counts as one that did not cancel: the exception stays inside
  // ReportProgress, which returns 1.
  f.C.OnProgress = [](const std::string &, int32_t, int32_t, bool &) { throw std::runtime_error("x"); };
  EXPECT_EQ(f.C.ReportProgress(), 1);
}

TEST(CompilerDriver, OwnDefineDirectives) {
  TPascalCompilerPic c;
  // The name is trimmed and lower-cased, and a repeated define is kept as a second entry. Undefine
  // ignores letter case and removes one entry, so foo, foo, bar becomes foo, bar.
  c.HandleDirective("{$define  Foo }");
  c.HandleDirective("{$define foo}");
  c.HandleDirective("{$define bar}");
  EXPECT_EQ(c.Defines.Text(), "foo\r\nfoo\r\nbar\r\n");
  c.HandleDirective("{$undefine FOO}");
  EXPECT_EQ(c.Defines.Text(), "foo\r\nbar\r\n");
  c.ErrorCount = 1;
  c.HandleDirective("{$define late}");
  EXPECT_EQ(c.Defines.IndexOf("late"), -1) << "directives do nothing once an error is counted";
}

TEST(CompilerDriver, SourcePositionCallbackAndCallGraph) {
  TCompilerFixture f;
  f.C.SetFileName("/p/demo.zeul");
  f.C.SetSource("a\nb\nc", 1);
  f.C.Tokenizer->Prime();
  f.C.NextToken();
  std::string file;
  int32_t line = 0;
  f.C.GetSourcePosition(file, line);
  EXPECT_EQ(file, "demo.zeul");
  EXPECT_EQ(line, 2);
  // The current token does not change here: the flag alone turns the answer from 2 into 1.
  f.C.InAsmBlock = 1;
  f.C.GetSourcePosition(file, line);
  EXPECT_EQ(line, 1);

  auto *a = new TFunction;
  a->SetName("A");
  auto *b = new TFunction;
  b->SetName("B");
  f.C.Routines->Add(a);
  f.C.Routines->Add(b);
  // Routines are found by link name, an underscore before the routine's name. Three calls leave
  // one entry, because the second repeats the first in other letter case and the third names a
  // routine that is not in the list.
  f.C.NoteRoutineCall("_a", "_b");
  f.C.NoteRoutineCall("_A", "_B");
  f.C.NoteRoutineCall("_a", "_missing");
  ASSERT_EQ(a->Calls.size(), 1u);
  EXPECT_EQ(a->Calls[0], b);
}

TEST(CompilerDriver, SecondCompileStartsFromEmptyTables) {
  TCompilerFixture f;
  // The two spellings count as one unit: UsedUnitNames holds it in lower case, UsedUnitSpellings
  // as it was first written.
  f.C.ImplicitUnits.Add("Lcd");
  f.C.ImplicitUnits.Add("lcd");
  f.Run("program a;", false);
  int first = f.C.Routines->Count();
  f.Run("program a;", false);
  EXPECT_EQ(f.C.Routines->Count(), first);
  EXPECT_EQ(f.C.UsedUnitNames.Text(), "lcd\r\n");
  EXPECT_EQ(f.C.UsedUnitSpellings.Text(), "Lcd\r\n");
  ASSERT_NE(f.C.UnknownType, nullptr);
  EXPECT_EQ(f.C.ByteType, f.C.UnknownType) << "without a symbol store every type reference is unknown";
}
