// The help's examples compile as written: every Pascal example (a <pre>
// block) of the language pages and of the first project builds with
// kolva-build on both families (the device's own units and the library).
// A fragment is built where it stands in a program: declarations before the
// main body, statements in it, with the names it uses declared around it; a
// unit is used by a program. A new example without a row here fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

enum class TPlace { Program, Unit, Declarations, Statements };

struct TExample {
  const char *Page;
  int Block;  // its <pre> block on the page, from 0
  TPlace Place;
  const char *Around;  // declarations the fragment uses
};

const TExample Examples[] = {
    {"lang_asm.htm", 0, TPlace::Program, ""},
    {"lang_overview.htm", 0, TPlace::Program, ""},
    {"lang_overview.htm", 1, TPlace::Unit, ""},
    // (the file the last line includes is the reader's own: the test leaves
    // that line out)
    {"lang_preprocessor.htm", 0, TPlace::Statements, ""},
    {"lang_routines.htm", 0, TPlace::Declarations, ""},
    {"lang_routines.htm", 1, TPlace::Declarations, ""},
    {"lang_routines.htm", 2, TPlace::Declarations, "var ticks: byte;\n"},
    {"lang_statements.htm", 0, TPlace::Statements,
     "type TPoint = record px: byte; py: word; end;\nvar x, y, i, sum, key, mode: byte; pt: TPoint;\n"},
    {"lang_types.htm", 0, TPlace::Declarations, ""},
    {"lang_types.htm", 1, TPlace::Declarations, ""},
    {"lang_types.htm", 2, TPlace::Declarations, ""},
    {"first_project.htm", 0, TPlace::Program, ""},
};

std::string Unescape(std::string Text) {
  Text = std::regex_replace(Text, std::regex("<[^>]+>"), "");
  const std::pair<const char *, const char *> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
  for (const auto &[from, to] : entities) Text = std::regex_replace(Text, std::regex(from), to);
  return Text;
}

// The texts of the page's elements `Tag` ("pre", "code"), as its reader
// sees them.
std::vector<std::string> Elements(const std::string &Page, const std::string &Tag) {
  std::ifstream in(std::string(KOLVA_DATA_DIR) + "/help/" + Page);
  EXPECT_TRUE(in.good()) << Page;
  std::stringstream read;
  read << in.rdbuf();
  const std::string text = read.str();
  std::vector<std::string> elements;
  const std::regex element("<" + Tag + ">([\\s\\S]*?)</" + Tag + ">");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator(); ++it)
    elements.push_back(Unescape((*it)[1]));
  return elements;
}

std::vector<std::string> Blocks(const std::string &Page) { return Elements(Page, "pre"); }

std::string ProgramText(const std::string &Declarations, const std::string &Body) {
  return "program main;\n" + Declarations + "\nbegin\n" + Body + "\nend.\n";
}

std::string Source(const TExample &E, std::string Block) {
  Block = std::regex_replace(Block, std::regex("\\{\\$I [^}]*\\}[^\\n]*"), "");
  switch (E.Place) {
    case TPlace::Program:
    case TPlace::Unit:
      return Block;
    case TPlace::Declarations:
      return ProgramText(std::string(E.Around) + Block, "");
    case TPlace::Statements:
      return ProgramText(E.Around, Block);
  }
  return Block;
}

}  // namespace

TEST(HelpExamples, EveryExampleBuilds) {
  std::map<std::string, int> rows;
  for (const TExample &e : Examples) {
    const std::vector<std::string> blocks = Blocks(e.Page);
    ASSERT_LT(e.Block, int(blocks.size())) << e.Page;
    ++rows[e.Page];
    const std::string source = Source(e, blocks[size_t(e.Block)]);
    for (const char *device : {"P16F877A", "P18F452"}) {
      SCOPED_TRACE(std::string(e.Page) + " #" + std::to_string(e.Block) + " on " + device + ":\n" + source);
      TTempDir dir;
      const TE2eBuild b =
          e.Place == TPlace::Unit
              ? BuildFiles(dir, device, 8, {{"helpers.zeul", source}, {"main.zeul", "program main;\nuses helpers;\nbegin\n  Beep;\nend.\n"}},
                           "main.zeul")
              : BuildProgram(dir, device, 8, source);
      EXPECT_EQ(b.Status, 0) << b.Output;
    }
  }
  // Every Pascal example of these pages has its row.
  for (const auto &[page, count] : rows) EXPECT_EQ(int(Blocks(page).size()), count) << page;
}

// The fragments of the language pages' text (their <code> elements that are
// statements, conditions or values) build as written, each in a program of
// its own with the example's own names declared around it, on both
// families; a fragment the page gives as refused (or as warned about) gets
// the message the page quotes. Every fragment with ":=" and every "if",
// "for" and "case" of those pages has a row here.
namespace {

struct TFragment {
  const char *Page;
  const char *Code;          // the <code> element as the page shows it ("..." stands for a statement)
  const char *Declarations;  // the example's own names; "%" is the fragment where it stands among them
  const char *Body;          // the main body; "%" is the fragment
  const char *Said;          // "" builds without an error; else a message the build gives
  bool Fails = false;        // the page gives it as refused
};

const char *const StringRoutine = "var g: string[8];\nprocedure P(var s: string[8]);\nvar t: string[8]; i: byte; ch: char;\n"
                                  "begin\n  i := 1; ch := 'a'; t := 'x';\n  %;\nend;\n";
const char *const Joins =
    "var s, s1, s2, s3, s4, t: string[12];\nfunction Item(n: byte): string[4];\nbegin\n  Item := 'ab';\nend;\n"
    "function Next: string[4];\nbegin\n  t := 'changed';\n  Next := 'n';\nend;\n";
const char *const Numbers =
    "var a, b, bv, cv, cb, now, began, x: byte; wv, w1, w2: word; s, s1, s2, sv: short; i, iv: integer;\n"
    "  l, lv: longint;\n";
const char *const ProgramMemory = "const\n  Squares: array[0..7] of byte = (0, 1, 4, 9, 16, 25, 36, 49);\n"
                                  "  Greeting: string[5] = 'Hello';\nprocedure Show(const p: ^byte);\nbegin\nend;\n";

const TFragment Fragments[] = {
    {"lang_overview.htm", "TRISB := 0;", "", "%", ""},
    {"lang_overview.htm", "INTCON.GIE := 1;", "", "%", ""},
    {"lang_overview.htm", "if PIR1.RCIF then ...", "", "if PIR1.RCIF then PORTB := 1;", ""},
    {"lang_routines.htm", "VB(b + 1)", "var b: byte;\nprocedure VB(var v: byte);\nbegin\nend;\n", "%;",
     "a var parameter takes a variable: pass a variable", true},
    {"lang_routines.htm", "s[i] := ch", StringRoutine, "P(g);", ""},
    {"lang_routines.htm", "s[i].0 := 1", StringRoutine, "P(g);", ""},
    {"lang_routines.htm", "d := dword(x) * y + v * dword(x)", "var d: dword; x, y, v: word;\n", "%;", ""},
    {"lang_routines.htm", "s := t", StringRoutine, "P(g);", ""},
    {"lang_routines.htm", "s := s + t", StringRoutine, "P(g);", ""},
    {"lang_routines.htm", "s := t + s", StringRoutine, "P(g);", ""},
    {"lang_statements.htm", "wv := bv + cv", Numbers, "%;", ""},
    {"lang_statements.htm", "bv := bv + cv", Numbers, "%;", ""},
    {"lang_statements.htm", "if a + b > 255", Numbers, "% then PORTB := 1;", ""},
    {"lang_statements.htm", "case x * 2 of", Numbers, "% 400: PORTB := 1; end;", ""},
    {"lang_statements.htm", "if w1 + w2 > 65535", Numbers, "% then PORTB := 1;", ""},
    {"lang_statements.htm", "if now - began >= 100", Numbers, "% then PORTB := 1;", ""},
    {"lang_statements.htm", "s < b", Numbers, "if % then PORTB := 1;",
     "Warning: Signed and unsigned comparison (short and byte) is made in short"},
    {"lang_statements.htm", "b > -1", Numbers, "if % then PORTB := 1;", ""},
    {"lang_statements.htm", "i < b", Numbers, "if % then PORTB := 1;", "Warning: Signed and unsigned comparison"},
    {"lang_statements.htm", "for b := 250 to wv", Numbers, "% do PORTB := b;",
     "Warning: For loop limit of type word may lie outside the range of byte"},
    {"lang_statements.htm", "for bv := 250 to 255 + 1", Numbers, "% do PORTB := bv;", "Argument is out of range 256",
     true},
    {"lang_statements.htm", "lv := longint(bv + cv)", Numbers, "%;", ""},
    {"lang_statements.htm", "wv := hi(bv + cv)", Numbers, "%;", ""},
    {"lang_statements.htm", "bv := higher(not 1)", Numbers, "%;", ""},
    {"lang_statements.htm", "lv := higher(not 1)", Numbers, "%;", ""},
    {"lang_statements.htm", "l := l * 0.5", Numbers, "%;", "Warning: Implicit typecast performed from real to longint"},
    {"lang_statements.htm", "wv := s1 div s2", Numbers, "%;", ""},
    {"lang_statements.htm", "wv := s1 mod s2", Numbers, "%;", ""},
    {"lang_statements.htm", "hi(s)", Numbers, "bv := %;", ""},
    {"lang_statements.htm", "hi(-2)", Numbers, "bv := %;", ""},
    {"lang_statements.htm", "bv := hi(-wv)", Numbers, "%;", ""},
    {"lang_statements.htm", "wv = -1", Numbers, "if % then PORTB := 1;", ""},
    {"lang_statements.htm", "bv := (bv * cv) shr 1", Numbers, "%;", ""},
    {"lang_statements.htm", "lv := bv - cv", Numbers, "%;", ""},
    {"lang_statements.htm", "lv := (bv - cv) div 2", Numbers, "%;", ""},
    {"lang_statements.htm", "bv := (254 * 100) shr 1", Numbers, "%;",
     "Warning: Constant 25400 does not fit in byte: 56 is stored"},
    {"lang_statements.htm", "wv := sv shr 1", Numbers, "%;", ""},
    {"lang_statements.htm", "iv := not bv", Numbers, "%;", ""},
    {"lang_statements.htm", "iv := not 5", Numbers, "%;", ""},
    {"lang_statements.htm", "if (wv shl cb) > 65535", Numbers, "% then PORTB := 1;", ""},
    {"lang_statements.htm", "if l + 1 <= 2147483647", Numbers, "% then PORTB := 1;", ""},
    {"lang_statements.htm", "if 2147483647 - s <= 2147483647", Numbers, "% then PORTB := 1;", ""},
    {"lang_statements.htm", "for a[i] := 1 to 4", "var a: array[0..3] of byte; i: byte;\n", "i := 0;\n  % do PORTB := 1;", ""},
    {"lang_types.htm", "v.3", "var v: byte;\n", "% := 1;", ""},
    {"lang_types.htm", "1.0e10 div 3.0", "var r: real;\n", "r := %;", ""},
    {"lang_types.htm", "MkP(4).x",
     "type TP = record x: byte; end;\nvar b: byte;\nfunction MkP(n: byte): TP;\nbegin\n  result.x := n;\nend;\n", "b := %;",
     "assign the result to a variable first", true},
    {"lang_types.htm", "s := s1 + Item(2) + 'x' + (s2 + s3)", Joins, "%;", ""},
    {"lang_types.htm", "s + #13", Joins, "s := %;", "#13 is not a string: '+' joins strings only", true},
    {"lang_types.htm", "s + ('' + #13)", Joins, "s := %;", ""},
    {"lang_types.htm", "'ab' + 'cd'", "var s: string[3];\n", "s := %;", "Hint: Result size may exceed destination array size"},
    {"lang_types.htm", "s := t + Next", Joins, "%;", ""},
    {"lang_types.htm", "s := s1 + s2 + s3 + s4", Joins, "%;", ""},
    {"lang_types.htm", "@Squares[2]", ProgramMemory, "Show(%);", ""},
    {"lang_types.htm", "@Greeting", ProgramMemory, "Show(%);", ""},
    {"lang_types.htm", "''''", "var ch: char;\n", "ch := %;", ""},
    {"lang_types.htm", "'it''s'", "var s: string[4];\n", "s := %;", ""},
    {"lang_types.htm", "name[0]", "var name: string[12]; ch: char;\n", "ch := %;", ""},
    {"lang_builtins.htm", "chr(65)", "var ch: char;\n", "ch := %;", ""},
    {"lang_builtins.htm", "ord('A')", "var b: byte;\n", "b := %;", ""},
    {"lang_builtins.htm", "ord(#65)", "var b: byte;\n", "b := %;", ""},
    {"lang_builtins.htm", "ord(ch)", "var b: byte; ch: char;\n", "b := %;", "Expected 'constant' but 'variable' found", true},
    {"lang_builtins.htm", "b := ch", "var b: byte; ch: char;\n", "%;", ""},
    {"lang_builtins.htm", "sizeof(TRec)", "type TRec = record a: byte; w: word; end;\nvar b: byte;\n", "b := %;", ""},
    {"lang_builtins.htm", "sizeof(r)", "type TRec = record a: byte; w: word; end;\nvar b: byte; r: TRec;\n", "b := %;", ""},
    {"lang_overview.htm", "var caf\xC3\xA9: byte;", "%\n", "", "'caf\xC3\xA9' is not valid identifier", true},
};

std::string Filled(std::string Template, const std::string &Code) {
  const size_t at = Template.find('%');
  return at == std::string::npos ? Template : Template.replace(at, 1, Code);
}

}  // namespace

TEST(HelpExamples, EveryFragmentBuildsAsWritten) {
  std::map<std::string, std::vector<std::string>> pages;
  for (const TFragment &f : Fragments) {
    if (!pages.count(f.Page)) pages[f.Page] = Elements(f.Page, "code");
    const std::vector<std::string> &codes = pages[f.Page];
    EXPECT_NE(std::find(codes.begin(), codes.end(), f.Code), codes.end()) << f.Page << " has no " << f.Code;
    // A fragment that ends in "..." is written up to it.
    std::string code = f.Code;
    if (code.size() > 3 && code.compare(code.size() - 3, 3, "...") == 0) code.erase(code.size() - 3);
    const std::string source = "program main;\n" + Filled(f.Declarations, code) + "\nbegin\n  " + Filled(f.Body, code) +
                               "\nend.\n";
    ASSERT_NE(source.find(code), std::string::npos) << "the program does not hold the fragment as written: " << f.Code;
    for (const char *device : {"P16F877A", "P18F452"}) {
      SCOPED_TRACE(std::string(f.Page) + ": " + f.Code + " on " + device + ":\n" + source);
      TTempDir dir;
      const TE2eBuild b = BuildProgram(dir, device, 8, source);
      EXPECT_EQ(b.Status, f.Fails ? 1 : 0) << b.Output;
      if (*f.Said) EXPECT_NE(b.Output.find(f.Said), std::string::npos) << b.Output;
    }
  }
  // Every statement of these pages' text has its row.
  for (const char *page : {"lang_overview.htm", "lang_routines.htm", "lang_statements.htm", "lang_types.htm",
                           "lang_builtins.htm", "lang_libraries.htm", "lang_preprocessor.htm", "first_project.htm"})
    for (const std::string &code : Elements(page, "code")) {
      const bool statement = code.find(":=") != std::string::npos || code.rfind("if ", 0) == 0 ||
                             code.rfind("for ", 0) == 0 || code.rfind("case ", 0) == 0;
      if (!statement) continue;
      bool listed = false;
      for (const TFragment &f : Fragments) listed = listed || (f.Page == std::string(page) && f.Code == code);
      EXPECT_TRUE(listed) << page << ": " << code << " has no row";
    }
}
