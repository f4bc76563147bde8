// The code model's scanner and parser: tokens, the routine list, type and
// value texts, uses, pairs, errors and their texts, and inputs that must not
// crash, hang or overflow the stack.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "editor/PascalParser30.h"

namespace {

std::string Tokens(const std::string &text) {
  TPascalScanner scanner(text);
  std::string out;
  // The limit turns a scanner that never reaches the end into a wrong text instead of a test that
  // hangs.
  for (int n = 0; n < 1000; ++n) {
    const TPasToken t = scanner.Get();
    if (t.Kind == syEOF) break;
    if (!out.empty()) out += ' ';
    out += std::to_string(t.Kind) + ":" + t.Text + "@" + std::to_string(t.Line) + "." + std::to_string(t.Column);
  }
  return out;
}

// The parser is returned whole because the elements the tests look at belong to its model.
// Pointers taken from it are good only while the returned object lives.
std::unique_ptr<TPascalParser30> Parse(const std::string &text) {
  auto p = std::make_unique<TPascalParser30>();
  p->SourceStream = text;
  p->Parse();
  return p;
}

std::string ErrorList(const TPascalParser30 &p) {
  std::string s;
  for (const TParseError &e : p.Errors)
    s += (s.empty() ? "" : " ") + std::to_string(e.Number) + "@" + std::to_string(e.Line) + "." +
         std::to_string(e.Column);
  return s;
}

// Looks at direct children only and compares names exactly, case included, although the language
// ignores case in its keywords. Returns null when nothing matches; the pointer doesn't own the
// element.
const TElement *Child(const TElement &parent, const std::string &name) {
  for (const auto &c : parent.Children)
    if (c->Name == name) return c.get();
  return nullptr;
}

// Searches the flat routine list, which also holds nested routines such as Pulse, so no walk
// through the tree is needed. The first match wins, and null means there is none.
const TElement *Routine(const TPascalParser30 &p, const std::string &name) {
  for (const auto &r : p.RoutineList)
    if (r->Name == name) return r.get();
  return nullptr;
}

// Expected lines and columns in several tests are positions in this text, so an inserted line or a
// changed indent shifts them all. It also serves as a seed for the mutation test and as the
// reference for the byte order mark test.
const char *const Unit =
    "unit lcd;\r\n"                                  // 1
    "uses delays, Bits;\r\n"                         // 2
    "const\r\n"                                      // 3
    "  WIDTH = 16;\r\n"                              // 4
    "var\r\n"                                        // 5
    "  cursor: byte;\r\n"                            // 6
    "procedure Send(Data: byte; var Port: byte; const Mask: word);\r\n"  // 7
    "var i: byte;\r\n"                               // 8
    "  procedure Pulse;\r\n"                         // 9
    "  begin\r\n"                                    // 10
    "    Port.3 := 1;\r\n"                           // 11
    "  end;\r\n"                                     // 12
    "begin\r\n"                                      // 13
    "  for i := 0 to 7 do Pulse;\r\n"                // 14
    "end;\r\n"                                       // 15
    "function Ready(procedure Done; n: byte): boolean; forward;\r\n"  // 16
    "function Width: byte;\r\n"                      // 17
    "begin\r\n"                                      // 18
    "  Width := WIDTH;\r\n"                          // 19
    "end;\r\n"                                       // 20
    "end.\r\n";                                      // 21

}  // namespace

TEST(EditorParser, ScannerTokenTable) {
  // A number is told from a range by what follows the dot: "1..5" gives 1, ".." and 5 of kinds 4,
  // 25 and 4, while "1.5" is a single token of kind 5. Pieces that can't be completed, such as
  // "0x", "7E" or an unclosed string, come out as kind 77. A tab counts as one column, and the
  // character \x1A ends the source, so the b behind it is never seen.
  struct TCase {
    const char *Text, *Tokens;
  } cases[] = {
      {"x := $1F + 0X2a + 0x + $ ;", "1:x@1.1 45::=@1.3 2:$1F@1.6 21:+@1.10 2:0X2a@1.12 21:+@1.17 77:0x@1.19 21:+@1.22 77:$@1.24 8:;@1.26"},
      {"%101 % 1..5 1.5 2.5E-3 7E 3e2", "3:%101@1.1 77:%@1.6 4:1@1.8 25:..@1.9 4:5@1.11 5:1.5@1.13 5:2.5E-3@1.17 77:7E@1.24 5:3e2@1.27"},
      {"'it''s' 'cut\r\nx", "6:'it''s'@1.1 77:'cut@1.9 1:x@2.1"},
      {"BeGiN EnD wHiLe myVar _x1", "44:BeGiN@1.1 32:EnD@1.7 47:wHiLe@1.11 1:myVar@1.17 1:_x1@1.23"},
      {"a{c\r\nc}b(*x*)c//d\r\ne", "1:a@1.1 1:b@2.3 1:c@2.9 1:e@3.1"},
      {"a\nb\rc\r\n\nd", "1:a@1.1 1:b@2.1 1:c@3.1 1:d@5.1"},
      {"<= >= <> < > ^ @ # ..", "61:<=@1.1 62:>=@1.4 63:<>@1.7 59:<@1.10 60:>@1.12 20:^@1.14 75:@@1.16 77:#@1.18 25:..@1.20"},
      {"x // last line", "1:x@1.1"},
      {"x { never closed", "1:x@1.1"},
      {"a\x1A b", "1:a@1.1"},
      {"a\tb", "1:a@1.1 1:b@1.3"},
  };
  for (const TCase &c : cases) EXPECT_EQ(Tokens(c.Text), c.Tokens) << c.Text;
  // A token's text keeps at most 255 characters.
  const std::string longWord(300, 'a');
  TPascalScanner long_(longWord);
  EXPECT_EQ(long_.Get().Text.size(), 255u);
  EXPECT_EQ(TPascalScanner::KeywordKind("Implementation"), syImplementation);
  // "interface" isn't reserved and reads as an identifier, unlike "Implementation", which is found
  // whatever its case.
  EXPECT_EQ(TPascalScanner::KeywordKind("interface"), syIdent);
}

TEST(EditorParser, RoutineListWithKindsLinesEndsAndParameters) {
  const auto p = Parse(Unit);
  EXPECT_EQ(ErrorList(*p), "");
  struct TRow {
    const char *Name;
    int Kind, Line, Column, EndLine;
    // The rows follow the list: the main element comes first although its line is the last, then
    // each routine in the order of its heading. ParamText keeps "var" but drops "const", and
    // leaves the routine parameter Done out. A forward declaration ends on its own line, 16, while
    // Done has no end and keeps 0.
    const char *TypeText, *ParamText;
  } rows[] = {
      {"main", ekProcedure, 21, 1, 21, "", ""},
      {"Send", ekProcedure, 7, 11, 15, "", "Data: byte; var Port: byte; Mask: word"},
      {"Pulse", ekProcedure, 9, 13, 12, "", ""},
      {"Ready", ekFunction, 16, 10, 16, ": boolean", "n: byte"},
      {"Done", ekProcedure, 16, 26, 0, "", ""},
      {"Width", ekFunction, 17, 10, 20, ": byte", ""},
  };
  // Must stop the test on a mismatch, because the loop below indexes the list by the number of
  // rows.
  ASSERT_EQ(p->RoutineList.Count(), int(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TElement &e = *p->RoutineList[int(i)];
    SCOPED_TRACE(rows[i].Name);
    EXPECT_EQ(e.Name, rows[i].Name);
    EXPECT_EQ(e.Kind, rows[i].Kind);
    EXPECT_EQ(e.Line, rows[i].Line);
    EXPECT_EQ(e.Column, rows[i].Column);
    EXPECT_EQ(e.EndLine, rows[i].EndLine);
    EXPECT_EQ(e.TypeText, rows[i].TypeText);
    EXPECT_EQ(e.ParamText, rows[i].ParamText);
  }
  // The global element is the same object as entry 0 of the list, not a copy.
  EXPECT_EQ(p->GlobalElement, p->RoutineList[0]);
  // Declarations go to their routine; after the nested Pulse, Send is
  // current again (its FOR statement refers to Pulse from Send's body).
  const TElement &send = *Routine(*p, "Send");
  ASSERT_NE(Child(send, "Port"), nullptr);
  EXPECT_EQ(Child(send, "Port")->Scope, esVarParameter);
  EXPECT_EQ(Child(send, "Mask")->Scope, esParameter);
  EXPECT_EQ(Child(send, "i")->Scope, esLocal);
  // Column of the name and not of the declaration: in "var i: byte;" the i is the fifth character.
  EXPECT_EQ(Child(send, "i")->Column, 5);
  bool pulseReferenced = false;
  // Checks that the call inside the FOR statement was recorded with Send, the routine whose body
  // contains it.
  for (const auto &r : send.References) pulseReferenced |= r->Name == "Pulse";
  EXPECT_TRUE(pulseReferenced);
  EXPECT_EQ(Child(*Routine(*p, "Ready"), "n")->Scope, esParameter);
  EXPECT_EQ(Child(*Routine(*p, "Ready"), "Done"), nullptr) << "a routine parameter is a routine of its own";
  // Globals and the uses clause.
  const TElement &main = *p->GlobalElement;
  EXPECT_EQ(Child(main, "WIDTH")->Kind, ekConstant);
  EXPECT_EQ(Child(main, "WIDTH")->TypeText, "16");
  EXPECT_EQ(Child(main, "cursor")->TypeText, "byte");
  EXPECT_EQ(Child(main, "delays")->Kind, ekUnit);
  ASSERT_EQ(p->UsesList.Count(), 2);
  EXPECT_EQ(p->UsesList[1]->Name, "Bits");
  EXPECT_EQ(p->UsesList[1]->Line, 2);
  // Columns count from 1, so in "uses delays, Bits;" the B is character 14.
  EXPECT_EQ(p->UsesList[1]->Column, 14);
  EXPECT_EQ(p->UsesList[1]->Kind, ekUnit);
}

TEST(EditorParser, RoutineAtLine) {
  const auto p = Parse(Unit);
  struct {
    int Line;
    const char *Routine;
  } cases[] = {{1, "main"}, {8, "Send"}, {10, "Send"}, {16, "Ready"}, {17, "Width"}, {19, "Width"}, {21, "main"}};
  for (const auto &c : cases) EXPECT_EQ(p->RoutineAtLine(c.Line)->Name, c.Routine) << c.Line;
  // A program: the main body spans its BEGIN to the final ".".
  const auto prog = Parse("program p;\r\nprocedure A;\r\nbegin\r\nend;\r\n\r\nbegin\r\n  A;\r\nend.\r\n");
  EXPECT_EQ(prog->RoutineAtLine(5)->Name, "main") << "between two routines";
  EXPECT_EQ(prog->RoutineAtLine(3)->Name, "A");
  EXPECT_EQ(prog->GlobalElement->Line, 6);
  EXPECT_EQ(prog->GlobalElement->EndLine, 8);
  // The end position is that of the final dot, the fourth character of "end.", and not that of the
  // word END.
  EXPECT_EQ(prog->GlobalElement->EndColumn, 4);
}

TEST(EditorParser, TypeTextOfEveryTypeForm) {
  struct TCase {
    const char *Declaration, *TypeText;
  } cases[] = {
      {"x: byte", "byte"},
      {"x: ^TNode", "^TNode"},
      {"x: array[0..7] of byte", "array[0..7] of byte"},
      {"x: array[0..N-1, 1..3] of array[1..2] of word", "array[0..N-1, 1..3] of array[1..2] of word"},
      {"x: packed array[1..4] of byte", "packed array[1..4] of byte"},
      {"x: string[20]", "string[20]"},
      {"x: set of (red, green)", "set of (red, green)"},
      {"x: set of byte", "set of byte"},
      {"x: file of byte", "file of byte"},
      {"x: record a, b: byte; c: word end", "record a, b: byte; c: word end"},
      {"x: 1..10", "1..10"},
      {"x: -5..+5", "-5..+5"},
      {"x: lo..hi", "lo..hi"},
      {"x: (red, green, blue)", "(red, green, blue)"},
  };
  for (const TCase &c : cases) {
    // Each declaration is placed in a complete small program, so a type that isn't read to its end
    // shows up as an error and not just as a short text.
    const auto p = Parse(std::string("program t;\r\nvar ") + c.Declaration + ";\r\nbegin end.");
    SCOPED_TRACE(c.Declaration);
    EXPECT_EQ(ErrorList(*p), "");
    const TElement *x = Child(*p->GlobalElement, "x");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->Kind, ekVariable);
    EXPECT_EQ(x->TypeText, c.TypeText);
    // Names inside a variable's own type declare nothing.
    EXPECT_EQ(p->GlobalElement->Children.Count(), 1);
  }
  // Parameters, including the array form.
  const auto p = Parse(
      "program t;\r\nprocedure P(var a: array[0..3] of byte; s: string[8]; q: ^word);\r\nbegin end;\r\nbegin end.");
  // The same type texts are used inside parameter lists, where the groups are joined by "; " and
  // "var" is kept.
  EXPECT_EQ(Routine(*p, "P")->ParamText, "var a: array[0..3] of byte; s: string[8]; q: ^word");
}

TEST(EditorParser, TypesDeclareTheirFieldsAndNamesAsChildren) {
  const auto p = Parse(
      "program t;\r\ntype\r\n  TColour = (red, green);\r\n  TRec = record\r\n    x, y: byte;\r\n"
      "    case k: byte of 1: (z: word)\r\n  end;\r\nbegin end.");
  EXPECT_EQ(ErrorList(*p), "");
  const TElement *colour = Child(*p->GlobalElement, "TColour");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->Kind, ekType);
  ASSERT_EQ(colour->Children.Count(), 2);
  EXPECT_EQ(colour->Children[1]->Name, "green");
  // The names of an enumeration are children without a kind, so code that walks the children of a
  // type must expect ekNone.
  EXPECT_EQ(colour->Children[1]->Kind, ekNone);
  const TElement *rec = Child(*p->GlobalElement, "TRec");
  // The three children are x, y and z. The field z of the variant part is included, but the
  // selector k is not.
  ASSERT_EQ(rec->Children.Count(), 3);
  EXPECT_EQ(rec->Children[2]->Name, "z");
  EXPECT_EQ(rec->Children[0]->Line, 5);
}

TEST(EditorParser, ConstantValueTexts) {
  // Numbers and simple expressions keep their text. A string, a character code or a call is shown
  // as two quotes, whatever its content, and a finished list is shortened to "(...)" even when it
  // is nested.
  struct TCase {
    const char *Value, *Text;
  } cases[] = {
      {"5", "5"},
      {"$FF", "$FF"},
      {"-1", "-1"},
      {"N + 1", "N + 1"},
      {"-2 * 3", "-2 * 3"},
      {"'hello'", "''"},
      {"#13", "''"},
      {"Lo(X)", "''"},
      {"(1, 2, (3, 4))", "(...)"},
      {"(1 + 2, 3)", "(...)"},
  };
  for (const TCase &c : cases) {
    // The variable after the constant shows that reading the value stops at the semicolon: its
    // type must still come out as "byte".
    const auto p = Parse(std::string("program t;\r\nconst c = ") + c.Value + ";\r\nvar v: byte;\r\nbegin end.");
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(ErrorList(*p), "");
    ASSERT_NE(Child(*p->GlobalElement, "c"), nullptr);
    EXPECT_EQ(Child(*p->GlobalElement, "c")->TypeText, c.Text);
    EXPECT_EQ(Child(*p->GlobalElement, "v")->TypeText, "byte");
  }
  // A typed constant and an address after ORG; a ";" inside a list ends the
  // constant with the items read.
  const auto typed = Parse("program t;\r\nconst c: word = 7; org $10;\r\nbegin end.");
  EXPECT_EQ(ErrorList(*typed), "");
  EXPECT_EQ(Child(*typed->GlobalElement, "c")->TypeText, "7");
  const auto cut = Parse("program t;\r\nconst c = (1, 2;\r\nbegin end.");
  // A list that was never closed isn't shortened, so the items read so far remain visible.
  EXPECT_EQ(Child(*cut->GlobalElement, "c")->TypeText, "(1, 2");
  // A constant whose value is missing keeps an empty text; the variable
  // declared after it does not fill it.
  const auto empty = Parse("program t;\r\nconst c = ;\r\nvar v: byte;\r\nbegin end.");
  EXPECT_EQ(Child(*empty->GlobalElement, "c")->TypeText, "");
  EXPECT_EQ(Child(*empty->GlobalElement, "c")->Kind, ekConstant);
}

TEST(EditorParser, ReferencesOfDesignatorsAndLabels) {
  const auto p = Parse("program t;\r\nbegin\r\n  a.b[i]^ := 1;\r\n  L1: PORTB.0 := 1;\r\nend.");
  EXPECT_EQ(ErrorList(*p), "");
  std::string refs;
  for (const auto &r : p->GlobalElement->References)
    refs += std::to_string(r->Kind) + r->Name + "@" + std::to_string(r->Line) + "." + std::to_string(r->Column) + " ";
  // One position may be recorded twice with different kinds: i at 3.7 appears first as 2 and then
  // as 7, and the label L1 as 8 and then as 7. The order of the entries is part of what is
  // checked.
  EXPECT_EQ(refs,
            "2a@3.3 6.@3.4 2b@3.5 6[@3.6 2i@3.7 7i@3.7 6]@3.8 6^@3.9 7^@3.9 "
            "8L1@4.3 7L1@4.3 2PORTB@4.7 6.@4.12 70@4.13 ");
}

TEST(EditorParser, UnitsMayEndWithABareEnd) {
  const auto p = Parse("unit u;\r\nprocedure P;\r\nbegin\r\nend;\r\nend.");
  EXPECT_EQ(ErrorList(*p), "");
  // Without a BEGIN the main element takes the line of the closing END, here 5.
  EXPECT_EQ(p->GlobalElement->Line, 5);
  EXPECT_EQ(p->RoutineAtLine(3)->Name, "P");
  // A routine body still needs its BEGIN.
  const auto q = Parse("unit u;\r\nprocedure P;\r\nend;\r\nend.");
  EXPECT_EQ(ErrorList(*q), "89@3.1");
}

TEST(EditorParser, PairsAndTheirRemovalAroundErrors) {
  // The error stands at 9.10, the semicolon where an expression should be. The REPEAT and the CASE
  // are closed before it and the second BEGIN is still open.
  const char *text =
      "program t;\r\n"
      "begin\r\n"            // 2
      "  repeat\r\n"         // 3
      "    case x of\r\n"    // 4
      "      1: y := 2;\r\n"
      "    end;\r\n"         // 6
      "  until x = 0;\r\n"   // 7
      "  begin\r\n"          // 8
      "    y := ;\r\n"       // 9: error
      "  end;\r\n"
      "end.\r\n";            // 11
  const auto p = Parse(text);
  EXPECT_EQ(ErrorList(*p), "80@9.10");
  ASSERT_EQ(p->Pairs.size(), 2u) << "the block with the error and the main block around it are dropped";
  // The CASE is closed first, but the REPEAT comes first in the list because pairs are ordered by
  // where they open.
  EXPECT_EQ(p->Pairs[0].Text1, "repeat");
  EXPECT_EQ(p->Pairs[0].Line1, 3);
  EXPECT_EQ(p->Pairs[0].Column1, 3);
  EXPECT_EQ(p->Pairs[0].Text2, "until");
  EXPECT_EQ(p->Pairs[0].Line2, 7);
  EXPECT_EQ(p->Pairs[1].Text1, "case");
  EXPECT_EQ(p->Pairs[1].Line2, 6);
  EXPECT_EQ(p->Pairs[1].Column2, 5);
  EXPECT_EQ(p->GlobalElement->EndLine, 11) << "the main END; the final \".\" only without errors";
  EXPECT_EQ(p->GlobalElement->EndColumn, 1);
  // Without the error every pair stays, in the order of the opening keywords.
  const auto ok = Parse(std::string(text).replace(std::string(text).find("y := ;"), 6, "y := 1"));
  ASSERT_EQ(ok->Pairs.size(), 4u);
  EXPECT_EQ(ok->Pairs[0].Line1, 2);
  EXPECT_EQ(ok->Pairs[0].Line2, 11);
  EXPECT_EQ(ok->Pairs[3].Line1, 8);
}

TEST(EditorParser, ErrorsAndTheTwoTokenRule) {
  // After an error, another one is recorded only when parsing has moved far enough past it. In
  // "var a b; c d;" the errors at b (1.18) and d (1.23) have two good tokens between them and both
  // count. In "var a; begin" the follow-up error would come right behind the first and is dropped.
  struct TCase {
    const char *Text, *Errors;
  } cases[] = {
      {"", "101@1.1"},                                            // empty page
      {"program;\r\nbegin end.", "1@1.8"},                       // one missing token
      {"program p\r\nbegin end.", "8@2.1"},
      {"program p; begin x := := 1; end.", "80@1.23"},          // no recovery after it
      {"program p; var a; begin end.", "18@1.17"},               // adjacent: one error only
      {"program p; var a b; c d; begin end.", "18@1.18 18@1.23"},
      {"program p; var x byte; begin end.", "18@1.18"},
      {"program p; begin x y; end.", "86@1.20"},
      {"program p; begin for i := 1 upto 2 do; end.", "85@1.29"},
      {"program p; procedure; begin end; begin end.", "1@1.21"},
      {"unit u; procedure P; 5; begin end.", "89@1.22"},
  };
  for (const TCase &c : cases) EXPECT_EQ(ErrorList(*Parse(c.Text)), c.Errors) << c.Text;
  // An empty page still has its global element.
  const auto empty = Parse("");
  // The model isn't empty even for an empty text: the main element is there, so callers can read
  // entry 0 after any parse.
  ASSERT_EQ(empty->RoutineList.Count(), 1);
  EXPECT_EQ(empty->RoutineList[0]->Name, "main");
  EXPECT_TRUE(empty->HasErrorOnLine(1));
}

TEST(EditorParser, ErrorTexts) {
  TPascalParser30 p;
  struct {
    int Number;
    const char *Text;
  } cases[] = {
      {0, "EOF expected"},           {1, "identifier expected"},      {6, "sstring expected"},
      {7, "\"USES\" expected"},      {8, "\";\" expected"},           {25, "\"..\" expected"},
      {45, "\":=\" expected"},       {63, "\"<>\" expected"},         {76, "\"NIL\" expected"},
      {77, "not expected"},          {78, "invalid UnsignedLiteral"}, {86, "invalid AssignmentOrCall"},
      {95, "invalid Constant"},      {96, "invalid Constant"},        {100, "invalid ProcDeclarations"},
      {101, "invalid NameSection"},  {102, "Error: 102"},             {-1, "Error: -1"},
  };
  for (const auto &c : cases) EXPECT_EQ(p.ErrorText(c.Number), c.Text) << c.Number;
  // Every number from 0 to 101 must have a text of its own; 102 is the first to fall back to
  // "Error: 102". A new error number needs its text added in step with this limit.
  for (int n = 0; n <= 101; ++n) EXPECT_EQ(p.ErrorText(n).find("Error:"), std::string::npos) << n;
  // A detail of blanks only counts as no detail, so no empty brackets are added.
  EXPECT_EQ(p.ErrorText(200, "  "), "Error: 200");
  EXPECT_EQ(p.ErrorText(200, "x"), "Error: 200 (x)");
  // The callback supplies the text for 200, which has none of its own. Error 8 keeps its built-in
  // text even while the callback is set, as checked two lines below.
  p.OnCustomError = [](int n, const std::string &d) { return "custom " + std::to_string(n) + d; };
  EXPECT_EQ(p.ErrorText(200, "!"), "custom 200!");
  EXPECT_EQ(p.ErrorText(8), "\";\" expected");
  EXPECT_EQ(TPascalParser30::Version(), "Version: 1.0 Release 0 Build 82");
}

TEST(EditorParser, SourceStreamAndFile) {
  TPascalParser30 p;
  p.SourceStream = "program a; begin end.";
  // The flag decides whether the text survives Parse. It stays here, so the second Parse can read
  // it again before clearing it.
  p.ClearSourceStream = false;
  p.Parse();
  EXPECT_EQ(p.SourceStream, "program a; begin end.");
  p.ClearSourceStream = true;
  p.Parse();
  EXPECT_TRUE(p.SourceStream.empty());
  EXPECT_TRUE(p.Errors.empty());
  const std::string file = testing::TempDir() + "/parser_source.zeul";
  // The temporary stream is closed at the end of this statement, so the file is complete on disk
  // before Parse opens it.
  std::ofstream(file, std::ios::binary) << "program b; procedure Q; begin end; begin end.";
  p.SourceFileName = file;
  p.Parse();
  // The stream text was cleared above and held no procedure, so the main element and Q can only
  // come from the file.
  EXPECT_EQ(p.RoutineList.Count(), 2);
  EXPECT_EQ(p.RoutineList[1]->Name, "Q");
  std::filesystem::remove(file);
}

TEST(EditorParser, LabelScanOfListings) {
  TPascalParser30 p;
  // Not a Pascal parse: this reads an assembly listing and fills the same routine list. Plain
  // labels become functions with the type text ": type", while main_L_1 and L_end_main become
  // procedures. The "x:" behind the semicolon is comment text and gives no entry, and both kinds
  // of line break count as one line.
  p.ScanLabels(
      "; listing\r\n"
      "main:\r\n"
      "\tMOVLW 1\r\n"
      "main_L_1:\r\n"
      "L_end_main:\r\n"
      "\r\n"
      "delay_ms:\n"
      "\tRETURN ; x:\r\n");
  struct {
    const char *Name;
    int Kind, Line;
    const char *TypeText;
  } rows[] = {{"main", ekFunction, 2, ": type"},
              {"main_L_1", ekProcedure, 4, ""},
              {"L_end_main", ekProcedure, 5, ""},
              {"delay_ms", ekFunction, 7, ": type"}};
  ASSERT_EQ(p.RoutineList.Count(), int(std::size(rows)));
  for (size_t i = 0; i < std::size(rows); ++i) {
    const TElement &e = *p.RoutineList[int(i)];
    EXPECT_EQ(e.Name, rows[i].Name);
    EXPECT_EQ(e.Kind, rows[i].Kind) << e.Name;
    EXPECT_EQ(e.Line, rows[i].Line) << e.Name;
    EXPECT_EQ(e.Column, 0);
    EXPECT_EQ(e.TypeText, rows[i].TypeText);
  }
  // A label scan builds no main element, so here, unlike after Parse, entry 0 is an ordinary label
  // and the lookup by line finds nothing.
  EXPECT_EQ(p.GlobalElement, nullptr);
  EXPECT_EQ(p.RoutineAtLine(3), nullptr);
}

// Deep nesting of every recursive production is cut off, never a stack
// overflow; mutated units parse without a crash or a hang, and every error
// and pair lies inside the text.
TEST(EditorParser, DeepNestingAndMutatedUnits) {
  struct TNest {
    // Each row opens a different construct again and again and never closes it, so that every kind
    // of recursion is driven on its own.
    const char *Head, *Open;
  } nests[] = {{"program p; begin x := ", "("}, {"program p; begin x := ", "["},
               {"program p; begin x := ", "not "}, {"program p; begin x := ", "a["},
               {"program p; begin x := ", "@"}, {"program p; begin ", "begin "},
               {"program p; begin ", "if x then "}, {"program p; var x: ", "array[0..1] of "},
               {"program p; procedure P(a: ", "array[0..1] of "}, {"program p; type t = ", "record a: record "}};
  for (const TNest &n : nests) {
    std::string text = n.Head;
    for (int i = 0; i < 20000; ++i) text += n.Open;
    // The text is cut off inside 20000 open levels, so an empty error list would mean that the
    // parser gave up without saying so.
    EXPECT_FALSE(Parse(text)->Errors.empty()) << n.Open;
  }

  std::vector<std::string> seeds = {Unit};
  for (const char *name : {"soft_uart.zeul", "math.zeul", "usart.zeul"}) {
    std::ifstream in(std::string(KOLVA_DATA_DIR) + "/Uses/p16/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that can't be opened reads as empty and is left out. The built-in unit is always a
    // seed, so the modulo below never divides by zero.
    if (!bytes.empty()) seeds.push_back(bytes);
  }
  // The fixed seed makes every run produce the same sequence, so the round number in a failure
  // message is enough to find the text again.
  std::mt19937 random(23);
  // The pieces are those that open or close something or end the source. The NUL byte is built
  // with a length, because as a plain literal it would be an empty string.
  const std::string pieces[] = {"begin", "end", ";", "(", ")", "'", "{", "(*", "//", "\r\n", "case", "until",
                                "procedure", "..", "$", "\x1A", std::string(1, '\0'), "\xFF", ":", "."};
  for (int round = 0; round < 300; ++round) {
    std::string text = seeds[size_t(round) % seeds.size()];
    for (int m = 0; m < 8; ++m) {
      const size_t at = text.empty() ? 0 : random() % text.size();
      switch (random() % 3) {
        case 0: text.insert(at, pieces[random() % std::size(pieces)]); break;
        // Removes up to 11 characters; a count that runs past the end is cut off there by erase.
        case 1: text.erase(at, random() % 12); break;
        default: text[at] = char(random() % 256); break;
      }
    }
    const auto p = Parse(text);
    // A generous upper limit, since "\r\n" is counted twice: the 21 lines of the built-in unit
    // give 2 + 42 = 44. It catches wild line numbers, not those off by a few.
    const int lines = 2 + int(std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r'));
    for (const TParseError &e : p->Errors) ASSERT_TRUE(e.Line >= 1 && e.Line <= lines) << round;
    for (const TCocoPair &pair : p->Pairs) {
      ASSERT_TRUE(pair.Line1 >= 1 && pair.Line2 >= pair.Line1 && pair.Line2 <= lines) << round;
      // Each recorded pair must be closed, so one that was opened and never finished has to be
      // gone from the list by now.
      ASSERT_FALSE(pair.Text2.empty()) << round;
    }
    // Code that reads entry 0 relies on this for damaged text too.
    ASSERT_EQ(p->RoutineList[0]->Name, "main");
  }
}

// The library units, device units and examples that the compiler builds
// parse without a recorded error.
TEST(EditorParser, ShippedUnitsParseWithoutErrors) {
  namespace fs = std::filesystem;
  // Counts the files parsed, so that the check at the end fails if the folders hold too few units
  // and the loop has hardly tested anything.
  int files = 0;
  const std::string data = KOLVA_DATA_DIR, examples = std::string(KOLVA_TEST_DIR) + "/../../examples";
  // The device units are generated alike: two devices stand for them.
  auto sampled = [](const fs::path &file) {
    const std::string name = file.filename().string();
    // Files outside a folder named Defs are all taken. Inside it, rfind with position 0 works as a
    // test for the start of the name, so other files of the same device family are skipped.
    return file.parent_path().filename() != "Defs" || name.rfind("P16F877A", 0) == 0 || name.rfind("P18F452", 0) == 0;
  };
  for (const std::string &folder : {data + "/Uses/p16", data + "/Uses/p18", data + "/Defs", examples})
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
      if (entry.path().extension() != ".zeul" || !sampled(entry.path())) continue;
      // Opened as binary so that the parser sees the line breaks as they are stored.
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      const auto p = Parse(text);
      ++files;
      EXPECT_EQ(ErrorList(*p), "") << entry.path();
    }
  EXPECT_GT(files, 25);
}

// A UTF-8 byte order mark before the first line is no part of the source:
// given as text or read from a file, the model is the one of the text
// after it (the same routines, elements, lines and columns, no error).
TEST(EditorParser, AByteOrderMarkIsNoPartOfTheSource) {
  const std::string marked = "\xEF\xBB\xBF" + std::string(Unit);
  auto shape = [](const TPascalParser30 &p) {
    std::string s = ErrorList(p) + "|";
    for (const auto &r : p.RoutineList) {
      s += r->Name + "@" + std::to_string(r->Line) + "." + std::to_string(r->Column) + "-" +
           std::to_string(r->EndLine) + "(";
      for (const auto &c : r->Children) s += c->Name + "@" + std::to_string(c->Line) + "." + std::to_string(c->Column) + " ";
      s += ")";
    }
    for (const auto &u : p.UsesList) s += " uses " + u->Name;
    return s;
  };
  const auto plain = Parse(Unit);
  // Checked first because two parses that fail in the same way would also compare equal.
  ASSERT_EQ(ErrorList(*plain), "");
  EXPECT_EQ(shape(*Parse(marked)), shape(*plain));
  const std::string file = (std::filesystem::temp_directory_path() / "kolva-bom-unit.zeul").string();
  std::ofstream(file, std::ios::binary) << marked;
  TPascalParser30 fromFile;
  fromFile.SourceFileName = file;
  fromFile.Parse();
  // The model is complete after Parse, so the file can go before the comparison and isn't left
  // behind if that fails.
  std::filesystem::remove(file);
  EXPECT_EQ(shape(fromFile), shape(*plain));
}
