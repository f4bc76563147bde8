/*
 * Feeds short texts to TPascalParser and compares what its window holds: the previous token, the
 * current one and two lookaheads. SetLine hands over a text, Prime fills the window from its
 * start, and Advance moves it on by one token until end tokens of kind ptkNull come up. Around
 * that, the tests pin positions, kinds, the onDirective event, the forward scan of RelationFollows
 * and the reading of bytes outside ASCII. Where and Walk turn tokens into text, so a whole token
 * stream is compared as one string.
 */
#include <gtest/gtest.h>

#include "compiler/unPascalParser.h"

namespace {

// A null pointer prints as nil instead of being dereferenced, so an unfilled window place shows up
// as an ordinary mismatch in the failure output.
std::string Where(const TToken *t) {
  if (!t) return "nil";
  return t->Text + "@" + std::to_string(t->Line) + ":" + std::to_string(t->Column);
}

// Current tokens from Prime to the end of the text, as "text@line:col".
std::string Walk(TPascalParser &p, const std::string &text) {
  p.SetLine(text);
  p.Prime();
  std::string out = Where(p.CurrentToken.get());
  // The walk stops at the first end token. The bound of 10000 makes a parser that never reaches
  // one fail the comparison instead of hanging the run.
  for (int n = 0; n < 10000; ++n) {
    const TToken &t = p.Advance();
    if (t.Kind == ptkNull) break;
    out += " " + Where(&t);
  }
  return out;
}

}  // namespace

TEST(PascalParser, PrimeFillsTheWindow) {
  TPascalParser p;
  p.SetLine("program test;");
  p.Prime();
  EXPECT_EQ(p.PreviousToken, nullptr);
  EXPECT_EQ(Where(p.CurrentToken.get()), "program@1:1");
  EXPECT_EQ(Where(p.Lookahead1.get()), "test@1:9");
  EXPECT_EQ(Where(p.Lookahead2.get()), ";@1:13");
  // Position is a byte offset from 0 while Column counts from 1: test follows the seven letters of
  // program and a blank, so its Position is 8 and its column 9.
  EXPECT_EQ(p.CurrentToken->Position, 0);
  EXPECT_EQ(p.Lookahead1->Position, 8);
  EXPECT_EQ(p.Lookahead2->Position, 12);
  EXPECT_EQ(p.CurrentToken->Kind, ptkKey);
  EXPECT_EQ(p.Lookahead1->Kind, ptkIdentifier);
  EXPECT_EQ(p.Lookahead2->Kind, ptkSymbol);

  // Advance returns a reference to the token that has just become current, the same object
  // CurrentToken points to, and the old current token moves to PreviousToken.
  const TToken &t = p.Advance();
  EXPECT_EQ(&t, p.CurrentToken.get());
  EXPECT_EQ(Where(p.PreviousToken.get()), "program@1:1");
  EXPECT_EQ(Where(p.CurrentToken.get()), "test@1:9");
}

TEST(PascalParser, LinesAndColumns) {
  struct TCase {
    const char *Name;
    const char *Text;
    const char *Tokens;
  };
  // A blank run that is exactly one tab advances the column by nine, and the other runs here
  // advance it by their length. So in "a\tb" the tab stands at column 2 and b lands on 2 + 9 = 11,
  // while in "a \t  b" the run of four puts b on 2 + 4 = 6.
  const TCase cases[] = {
      {"one tab counts nine", "\tx", "x@1:10"},
      {"two tabs count two", "\t\tx", "x@1:3"},
      {"tab after a line break", "a\n\tb", "a@1:1 b@2:10"},
      {"tab between tokens", "a\tb", "a@1:1 b@1:11"},
      {"blank run counts its length", "a \t  b", "a@1:1 b@1:6"},
      {"cr lf and lf end lines, lone cr is a column", "a\r\nb\nc\rd", "a@1:1 b@2:1 c@3:1 d@3:3"},
      // (Comments after the first three tokens: Prime lets comments into the window.)
      {"comments count their length", "a b c { c } d (* d *) e // e\n f", "a@1:1 b@1:3 c@1:5 d@1:13 e@1:23 f@2:2"},
      {"comment over lines", "a b c { b\r\n c } d", "a@1:1 b@1:3 c@1:5 d@2:6"},
      {"lower text and kinds", "Begin X:=$1F; End.", "Begin@1:1 X@1:7 :=@1:8 $1F@1:10 ;@1:13 End@1:15 .@1:18"},
      {"empty lines", "\n\n  x", "x@3:3"},
  };
  for (const TCase &c : cases) {
    TPascalParser p;
    EXPECT_EQ(Walk(p, c.Text), c.Tokens) << c.Name;
  }
}

TEST(PascalParser, TokensKeepTextLowerTextKindAndOffset) {
  TPascalParser p;
  // Offsets run on across line breaks: asm takes 0 to 2, the line feed 3 and the blank 4, so MOVLW
  // starts at 5. Between asm and end even the 5 is of kind ptkAsm, not a number. The string token
  // keeps its outer quotes and the doubled quote inside.
  p.SetLine("asm\n MOVLW 5\nend; 'It''s' #13 1.5");
  p.Prime();
  struct TExpect {
    const char *Text;
    const char *Lower;
    int Kind;
    int Position;
  };
  const TExpect rows[] = {
      {"asm", "asm", ptkKey, 0},  {"MOVLW", "movlw", ptkAsm, 5},     {"5", "5", ptkAsm, 11},
      {"end", "end", ptkKey, 13}, {";", ";", ptkSymbol, 16},         {"'It''s'", "'it''s'", ptkString, 18},
      {"#13", "#13", ptkChar, 26}, {"1.5", "1.5", ptkFloat, 30},
  };
  for (const TExpect &r : rows) {
    const TToken &t = *p.CurrentToken;
    EXPECT_EQ(t.Text, r.Text);
    EXPECT_EQ(t.LowerText, r.Lower);
    EXPECT_EQ(int(t.Kind), r.Kind) << r.Text;
    EXPECT_EQ(t.Position, r.Position) << r.Text;
    p.Advance();
  }
  // Eight rows took eight Advances, so an end token here proves that the text gave no token beyond
  // those listed.
  EXPECT_EQ(p.CurrentToken->Kind, ptkNull);
}

TEST(PascalParser, DirectiveEventsFireOneTokenEarly) {
  struct TCase {
    const char *Name;
    const char *Text;
    int Advances;
    const char *Fired;      // texts fired, joined by " "
    const char *Window;     // current, lookahead1, lookahead2 after the advances
  };
  // Advance fires a directive when it would move from Lookahead2 to Lookahead1, and drops it from
  // the window. With "x a {$R+} b", Prime gives x, a, {$R+}; one Advance makes a current, fires,
  // and pulls b up in its place. A directive that Prime already put in Lookahead1 gets past that
  // check, and one that Prime makes current fires but stays.
  const TCase cases[] = {
      {"directive third", "x a {$R+} b", 1, "{$r+}", "a b "},
      {"directive second is an ordinary token", "x {$R+} b", 1, "", "{$R+} b "},
      {"directive first fires at Prime", "{$Define X} program", 0, "{$define x}", "{$Define X} program "},
      {"two directives in a row", "x a {$A} {$B} c", 1, "{$a} {$b}", "a c "},
      {"directive at the end", "x a b {$E}", 2, "{$e}", "b  "},
      {"comment first stays current", "{ c } x", 0, "", "{ c } x "},
      // Prime passes over blanks only, so comments can still enter the window
      // there; Advance passes over them.
      {"comments in the window after Prime", "{ c } x (* d *) y // z", 1, "", "x (* d *) y"},
      {"comments skipped by Advance", "x y z (* d *) w // e\n v", 2, "", "z w v"},
  };
  for (const TCase &c : cases) {
    TPascalParser p;
    std::string fired;
    // The handler has to be set before Prime, which can fire already. It receives the directive in
    // lower case, while the token in the window keeps its spelling.
    p.onDirective = [&](const std::string &text) { fired += (fired.empty() ? "" : " ") + text; };
    p.SetLine(c.Text);
    p.Prime();
    for (int i = 0; i < c.Advances; ++i) p.Advance();
    EXPECT_EQ(fired, c.Fired) << c.Name;
    // End tokens have empty texts, so a window of b and two of them reads as b and two blanks.
    EXPECT_EQ(p.CurrentToken->Text + " " + p.Lookahead1->Text + " " + p.Lookahead2->Text, c.Window) << c.Name;
  }
}

TEST(PascalParser, HandlerThatAdvancesTheWindowItself) {
  TPascalParser p;
  int calls = 0;
  // The handler runs inside the outer Advance, while the directive stands at Lookahead1. Its own
  // Advance makes the directive current and b the first lookahead. The outer call has to notice
  // that on return: dropping whatever is at Lookahead1 then would lose b.
  p.onDirective = [&](const std::string &) {
    ++calls;
    p.Advance();
  };
  p.SetLine("x a {$R+} b c d");
  p.Prime();
  p.Advance();
  EXPECT_EQ(calls, 1);
  // The handler moved the directive to the current place; nothing is dropped.
  EXPECT_EQ(p.PreviousToken->Text, "a");
  EXPECT_EQ(p.CurrentToken->Text, "{$R+}");
  EXPECT_EQ(p.Lookahead1->Text, "b");
  EXPECT_EQ(p.Lookahead2->Text, "c");
}

TEST(PascalParser, EmptyTextPrimesToEndTokens) {
  for (const char *text : {"", "  \r\n\t"}) {
    TPascalParser p;
    p.SetLine(text);
    p.Prime();
    EXPECT_TRUE(p.IsLineEnd());
    // Past the end the window holds real tokens of kind ptkNull with empty text, not null
    // pointers, so callers can read Kind on any of the three places without a check.
    for (const TToken *t : {p.CurrentToken.get(), p.Lookahead1.get(), p.Lookahead2.get()}) {
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->Kind, ptkNull);
      EXPECT_EQ(t->Text, "");
    }
    p.Advance();
    p.Advance();
    EXPECT_EQ(p.CurrentToken->Kind, ptkNull);
    EXPECT_EQ(p.PreviousToken->Kind, ptkNull);
  }
}

TEST(PascalParser, WindowFillsWithEndTokensAfterTheLastToken) {
  TPascalParser p;
  p.SetLine("a b");
  p.Prime();
  EXPECT_EQ(p.Lookahead2->Kind, ptkNull);
  p.Advance();
  p.Advance();
  EXPECT_EQ(p.PreviousToken->Text, "b");
  // Advancing past the end stays legal and yields further end tokens, placed at the text's length:
  // 3 for "a b".
  for (int i = 0; i < 3; ++i) {
    const TToken &t = p.Advance();
    EXPECT_EQ(t.Kind, ptkNull);
    EXPECT_EQ(t.Text, "");
    EXPECT_EQ(t.Position, 3);
  }
}

TEST(PascalParser, PrimeRestartsTheCounters) {
  TPascalParser p;
  p.SetLine("a\nb\nc");
  p.Prime();
  p.Advance();
  p.Advance();
  EXPECT_EQ(Where(p.CurrentToken.get()), "c@3:1");
  // The second text is primed on a used parser. Line and column must start again at 1:1, and
  // PreviousToken, filled by the Advances above, must be null again.
  p.SetLine("x");
  p.Prime();
  EXPECT_EQ(Where(p.CurrentToken.get()), "x@1:1");
  EXPECT_EQ(p.PreviousToken, nullptr);
}

// The simple expression that starts at Lookahead1 (after ":=") is followed
// by a relational operator, or ends before anything else outside brackets.
TEST(PascalParser, RelationFollowsLooksPastTheSimpleExpression) {
  // The scan tracks bracket depth, so the ">" in "f(a, b > c)" does not count but the "=" after
  // "arr[i > 2]" does. At depth 0 it ends without a relation at ";", a comma, "..", then, do, to,
  // end or the end of the text. It works on tokens, so a ">" inside a string or comment is no
  // operator.
  struct Case {
    const char *Text;
    bool Follows;
  } cases[] = {
      {"x := a + b > 255;", true},
      {"x := a + b;", false},
      {"x := a * (b + 1) <= c;", true},
      {"x := (a > b) and (c < d);", false},
      {"x := f(a, b > c) + 1;", false},
      {"x := f(a, b) <> 3;", true},
      {"x := arr[i > 2] = 1;", true},
      {"x := arr[i] div 2 shl 1 >= y;", true},
      {"x := not a = b;", true},
      {"x := a {comment > } + b;", false},
      {"x := a (* > *) + b = c;", true},
      {"x := a + b then", false},
      {"x := a + b do", false},
      {"x := a + b to c > d", false},
      {"x := 1, 2 > 3", false},
      {"x := 1..5 > 3", false},
      {"x := 'a>b' + s;", false},
      {"x := #62 < c;", true},
      {"x := a + b\n  end > 3", false},
      {"x := (a + b", false},
      {"x := a.3 >= 1;", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    TPascalParser p;
    p.SetLine(c.Text);
    p.Prime();
    p.Advance();  // ":=" is the current token, the expression starts at Lookahead1
    ASSERT_EQ(p.CurrentToken->Text, ":=");
    EXPECT_EQ(p.RelationFollows(), c.Follows);
    EXPECT_EQ(p.CurrentToken->Text, ":=") << "the window does not move";
  }
}

// A byte outside ASCII is read with the run of letters, digits and such
// bytes it stands in, as one unknown token: what a message quotes of it is
// a whole character, never one byte of it. Strings, comments and the tokens
// around the run stay as the scanner reads them; in an asm block the bytes
// join the word before them and a word after them stays apart.
TEST(PascalParser, BytesOutsideAsciiAreReadWithTheirRun) {
  struct TCase {
    const char *Name;
    const char *Text;
    const char *Tokens;  // text@line:col
    const char *Unknown;  // the tokens of kind unknown, blank-separated
  };
  // Columns count bytes: the three-byte character at column 3 ends at 5, and b follows a blank at
  // 7. The digit 2 in the row of digits is written as \x32 because a plain 2 would be read as a
  // further digit of the hex escape before it.
  const TCase cases[] = {
      {"a word with a two-byte character", "var caf\xC3\xA9: byte;", "var@1:1 caf\xC3\xA9@1:5 :@1:10 byte@1:12 ;@1:16",
       "caf\xC3\xA9"},
      {"a character before a word", "x := \xC3\xA9t\xC3\xA9 + 1", "x@1:1 :=@1:3 \xC3\xA9t\xC3\xA9@1:6 +@1:12 1@1:14",
       "\xC3\xA9t\xC3\xA9"},
      {"a lone character", "a \xE2\x82\xAC b", "a@1:1 \xE2\x82\xAC@1:3 b@1:7", "\xE2\x82\xAC"},
      {"a Latin-1 byte in a word", "caf\xE9;", "caf\xE9@1:1 ;@1:5", "caf\xE9"},
      {"a reserved word", "begin\xC3\xA9 end", "begin\xC3\xA9@1:1 end@1:9", "begin\xC3\xA9"},
      {"digits in the run", "x1\xC3\xA9\x32_y", "x1\xC3\xA9\x32_y@1:1", "x1\xC3\xA9\x32_y"},
      {"a number is no part of it", "5\xC3\xA9", "5@1:1 \xC3\xA9@1:2", "\xC3\xA9"},
      {"a symbol ends it", "\xC3\xA9(a)", "\xC3\xA9@1:1 (@1:3 a@1:4 )@1:5", "\xC3\xA9"},
      {"strings and comments keep theirs", "a b c 'caf\xC3\xA9' { \xC3\xA9 } x",
       "a@1:1 b@1:3 c@1:5 'caf\xC3\xA9'@1:7 x@1:22", ""},
      {"an ASCII unknown stays one byte", "a |\xC3\xA9", "a@1:1 |@1:3 \xC3\xA9@1:4", "| \xC3\xA9"},
      {"asm: the bytes join the word, a word after them stays apart", "asm\n MOVLW caf\xC3\xA9\n \xC3\xA9nd\nend;",
       "asm@1:1 MOVLW@2:2 caf\xC3\xA9@2:8 \xC3\xA9@3:2 nd@3:4 end@4:1 ;@4:4", ""},
  };
  for (const TCase &c : cases) {
    TPascalParser p;
    p.SetLine(c.Text);
    p.Prime();
    std::string tokens = Where(p.CurrentToken.get()), unknown;
    auto note = [&](const TToken &t) {
      if (t.Kind == ptkUnknown) unknown += (unknown.empty() ? "" : " ") + t.Text;
    };
    // Advance returns the tokens after the current one, so the first token is noted here, before
    // the loop.
    note(*p.CurrentToken);
    for (int n = 0; n < 100; ++n) {
      const TToken &t = p.Advance();
      if (t.Kind == ptkNull) break;
      tokens += " " + Where(&t);
      note(t);
    }
    EXPECT_EQ(tokens, c.Tokens) << c.Name;
    EXPECT_EQ(unknown, c.Unknown) << c.Name;
  }
}
