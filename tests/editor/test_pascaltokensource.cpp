/*
 * Feeds Pascal text to the token source and compares the tokens, written as kind[text], with
 * literal expectations. SetLine already stands on the first token, NextToken moves on, and the
 * range state is what a source carries from one line to the next. The two PascalScan helpers
 * differ in just that: one continues with the state of the caller's source, the other starts with
 * a new source. Further tests cover range values set from outside, the empty text, attributes and
 * identifier characters.
 */
#include <gtest/gtest.h>

#include "TokenTestSupport.h"
#include "editor/unPascalTokenSource.h"

namespace {

std::string PasKindName(int kind) {
  // Indexed by token kind, so the order must follow the kind numbers. A kind beyond the table
  // prints as "?" and fails the comparison instead of reading past the array.
  static const char *const names[16] = {"asm", "com", "id",  "key", "eol", "num", "sp",  "str",
                                        "sym", "unk", "flt", "hex", "bin", "dir", "chr", "lbl"};
  return kind >= 0 && kind < 16 ? names[kind] : "?";
}

std::string PascalScan(TPascalTokenSource &s, std::string_view text) {
  s.SetLine(text, 1);
  return RenderTokens(s, PasKindName);
}

std::string PascalScan(std::string_view text) {
  TPascalTokenSource s;
  return PascalScan(s, text);
}

struct TPascalCase {
  const char *Name;
  // A std::string because one case holds a NUL byte, at which a C string would end.
  std::string Text;
  const char *Tokens;
};

}  // namespace

TEST(PascalTokenSource, TokenKindsAndTexts) {
  // Neighbouring rows mark where a rule stops. "10x5" is hexadecimal as the digit before x is 0,
  // while "12x" splits into num[12] and id[x]; "%102" gives bin[%10] and num[2]. A word with a
  // colon is a label only before a line break or the end of the text. read is a reserved word
  // between property and the semicolon, and an identifier after it.
  const TPascalCase cases[] = {
      {"assignment of a float", "x:=1.5e-3;", "id[x] sym[:=] flt[1.5e-3] sym[;]"},
      {"range", "1..5", "num[1] sym[..] num[5]"},
      {"hexadecimal forms", "0x1F $1F $", "hex[0x1F] sp[ ] hex[$1F] sp[ ] hex[$]"},
      {"binary", "%101 %102", "bin[%101] sp[ ] bin[%10] num[2]"},
      {"character constants", "#13#10#$0D #", "chr[#13] chr[#10] chr[#$0D] sp[ ] chr[#]"},
      {"numbers", "1e5 1E+5 2e 1.2.3 10x5 7-1",
       "flt[1e5] sp[ ] flt[1E+5] sp[ ] flt[2e] sp[ ] flt[1.2.3] sp[ ] hex[10x5] sp[ ] num[7] sym[-] num[1]"},
      {"x after a non-zero digit", "12x", "num[12] id[x]"},
      {"sign after a float without exponent", "1.5-2", "flt[1.5] sym[-] num[2]"},
      {"doubled quotes", "'it''s'", "str['it''s']"},
      {"string to the line end", "'abc\r\nx", "str['abc] sp[\\r\\n] id[x]"},
      {"empty string and quote pair", "'''' ''", "str[''''] sp[ ] str['']"},
      {"reserved words ignore case", "END End end end1 end_", "key[END] sp[ ] key[End] sp[ ] key[end] sp[ ] id[end1] sp[ ] id[end_]"},
      {"label at the end of the text", "Loop:", "lbl[Loop:]"},
      {"label before a line break", "Loop:\r\nx", "lbl[Loop:] sp[\\r\\n] id[x]"},
      {"colon inside a line", "Loop: x", "id[Loop] sym[:] sp[ ] id[x]"},
      {"assignment is no label", "x:=", "id[x] sym[:=]"},
      {"property words", "property X: Integer read FX write FX; read",
       "key[property] sp[ ] id[X] sym[:] sp[ ] id[Integer] sp[ ] key[read] sp[ ] id[FX] sp[ ] key[write] sp[ ] "
       "id[FX] sym[;] sp[ ] id[read]"},
      {"exports words", "exports a index 1 name 'x'; name index",
       "key[exports] sp[ ] id[a] sp[ ] key[index] sp[ ] num[1] sp[ ] key[name] sp[ ] str['x'] sym[;] sp[ ] id[name] "
       "sp[ ] id[index]"},
      {"asm block", "asm\nmovlw 5\nend;",
       "key[asm] sp[\\n] asm[movlw] sp[ ] asm[5] sp[\\n] key[end] sym[;]"},
      {"comments inside asm", "asm { c } nop (* d *) x: end",
       "key[asm] sp[ ] com[{ c }] sp[ ] asm[nop] sp[ ] com[(* d *)] sp[ ] asm[x] asm[:] sp[ ] key[end]"},
      {"label inside asm", "asm\nLoop:\nend", "key[asm] sp[\\n] asm[Loop:] sp[\\n] key[end]"},
      {"directive", "{$I+}", "dir[{$I+}]"},
      {"brace comment over lines", "{ a\nb }x", "com[{ a] sp[\\n] com[b }] id[x]"},
      {"directive over lines", "{$define\nX}y", "dir[{$define] sp[\\n] com[X}] id[y]"},
      {"paren-star comment", "(* a *)x", "com[(* a *)] id[x]"},
      {"paren-star alone before a line break", "(*\nx*)y", "com[(*] sp[\\n] com[x*)] id[y]"},
      {"paren-star-paren does not close", "(*) a", "com[(*) a]"},
      {"line comment", "a // b\r\nc", "id[a] sp[ ] com[// b] sp[\\r\\n] id[c]"},
      {"two-character symbols", "(. .) .. @@ <> <= >= := @",
       "sym[(.] sp[ ] sym[.)] sp[ ] sym[..] sp[ ] sym[@@] sp[ ] sym[<>] sp[ ] sym[<=] sp[ ] sym[>=] sp[ ] sym[:=] "
       "sp[ ] sym[@]"},
      {"one-character symbols", "!\"&)*+,-=?[\\]^`}~", "sym[!] sym[\"] sym[&] sym[)] sym[*] sym[+] sym[,] sym[-] "
                                                     "sym[=] sym[?] sym[[] sym[\\] sym[]] sym[^] sym[`] sym[}] sym[~]"},
      {"unknown characters", "|\x7f\xe9", "unk[|] unk[\x7f] unk[\xe9]"},
      {"nul byte is unknown, not the end", std::string("a\0b", 3), "id[a] unk[\\0] id[b]"},
      {"line breaks", "a\r\n\n\rb", "id[a] sp[\\r\\n] sp[\\n] sp[\\r] id[b]"},
      {"blank run with tabs", " \t\x0b x", "sp[ \\t\x0b ] id[x]"},
  };
  for (const TPascalCase &c : cases) EXPECT_EQ(PascalScan(c.Text), c.Tokens) << c.Name;
}

TEST(PascalTokenSource, RangeStateCarriesOverLines) {
  struct TLines {
    const char *Name;
    std::vector<std::string> Lines;
    const char *Tokens;  // lines joined by " | "
    // The state after each line: 8 is the default, 1 a paren-star comment, 4 a brace comment, 3 an
    // asm block, 2 and 5 those two comments inside asm, 6 a property.
    std::vector<int> Ranges;
  };
  // Comments inside asm have states of their own, so that closing one leads back to the block:
  // "asm {" ends in 5, "c } nop" in 3 and "end" in 8. An empty line leaves the state as it was.
  const TLines cases[] = {
      {"brace comment", {"{ a", "b }"}, "com[{ a] | com[b }]", {4, 8}},
      {"paren-star comment", {"x (* a", "", "b *) y"}, "id[x] sp[ ] com[(* a] |  | com[b *)] sp[ ] id[y]", {1, 1, 8}},
      {"paren-star-paren", {"(*)", "*)"}, "com[(*)] | com[*)]", {1, 8}},
      {"asm block", {"asm", "  nop", "end"}, "key[asm] | sp[  ] asm[nop] | key[end]", {3, 3, 8}},
      {"brace comment inside asm", {"asm {", "c } nop", "end"}, "key[asm] sp[ ] com[{] | com[c }] sp[ ] asm[nop] | key[end]",
       {5, 3, 8}},
      {"paren-star comment inside asm", {"asm (*", "*) nop"}, "key[asm] sp[ ] com[(*] | com[*)] sp[ ] asm[nop]", {2, 3}},
      {"property up to the semicolon", {"property P", "read X;", "read"}, "key[property] sp[ ] id[P] | key[read] sp[ ] id[X] sym[;] | id[read]",
       {6, 8, 8}},
      {"end closes property", {"property", "end read"}, "key[property] | key[end] sp[ ] id[read]", {6, 8}},
      {"label on a reserved word", {"property end:", "read"}, "key[property] sp[ ] lbl[end:] | id[read]", {8, 8}},
  };
  for (const TLines &c : cases) {
    TPascalTokenSource s;
    s.ResetRangeState();
    std::string all;
    std::vector<int> ranges;
    for (const std::string &line : c.Lines) {
      // Tests ranges and not all, which could still be empty after a line without tokens.
      if (!ranges.empty()) all += " | ";
      all += PascalScan(s, line);
      ranges.push_back(s.RangeState());
    }
    EXPECT_EQ(all, c.Tokens) << c.Name;
    EXPECT_EQ(ranges, c.Ranges) << c.Name;
  }
}

TEST(PascalTokenSource, RangeZeroSetFromOutsideActsAsDefault) {
  TPascalTokenSource s;
  s.SetRangeState(0);
  EXPECT_EQ(PascalScan(s, "x read;"), "id[x] sp[ ] id[read] sym[;]");
  // 0 scans like the default but is not rewritten to prsDefault when the line changes no state.
  EXPECT_EQ(s.RangeState(), 0);
  s.SetRangeState(0x104);  // low byte: brace comment
  EXPECT_EQ(PascalScan(s, "a } b"), "com[a }] sp[ ] id[b]");
  EXPECT_EQ(s.RangeState(), prsDefault);
}

TEST(PascalTokenSource, EmptyTextYieldsEndOfLineAgainAndAgain) {
  TPascalTokenSource s;
  s.SetLine("", 3);
  // At the end NextToken must stay put: each round sees the same empty token at 0.
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(s.IsLineEnd());
    EXPECT_EQ(s.TokenKind(), ptkNull);
    EXPECT_EQ(s.TokenText(), "");
    EXPECT_EQ(s.TokenStart(), 0);
    EXPECT_EQ(s.TokenEnd(), 0);
    s.NextToken();
  }
  EXPECT_EQ(s.LineNumber(), 3);
  EXPECT_EQ(s.TokenAttribute(), -1);
}

TEST(PascalTokenSource, AttributesFollowTheCurrentKind) {
  TPascalTokenSource s;
  ASSERT_EQ(s.Attributes().size(), 14u);
  EXPECT_STREQ(s.Attributes()[0].Name, "Assembler");
  EXPECT_TRUE(s.Attributes()[paKey].Bold);
  EXPECT_TRUE(s.Attributes()[paComment].Italic);
  EXPECT_STREQ(s.Attributes()[s.DefaultAttribute(7)].Name, "Label");
  // -1 means there is no default attribute, so the result must be tested before it is used as an
  // index.
  EXPECT_EQ(s.DefaultAttribute(6), -1);
  EXPECT_EQ(s.DefaultAttribute(8), -1);
  struct TAttr {
    const char *Text;
    const char *Attribute;
  };
  // Each row is judged by its first token. "|" is of the unknown kind but shares the Symbol
  // attribute.
  const TAttr rows[] = {
      {"x", "Identifier"}, {"begin", "Reserved Word"}, {"|", "Symbol"},  {";", "Symbol"},
      {"$1", "Hexadecimal"}, {"%1", "Binary"},        {"#1", "Character"}, {"{$R+}", "Preprocessor"},
      {"1.0", "Float"},     {"1", "Number"},          {"'s'", "String"},  {"\t", "Space"},
      {"L:", "Label"},      {"{x}", "Comment"},
  };
  for (const TAttr &r : rows) {
    s.ResetRangeState();
    s.SetLine(r.Text, 1);
    // The cast would turn the -1 of an ended line into a huge index, so a row needs at least one
    // token.
    EXPECT_STREQ(s.Attributes()[size_t(s.TokenAttribute())].Name, r.Attribute) << r.Text;
  }
  s.SetLine("asm nop", 1);
  EXPECT_STREQ(s.Attributes()[size_t(s.TokenAttribute())].Name, "Reserved Word");
  s.NextToken();
  // The first step lands on the blank, this one on nop, which counts as assembler because asm came
  // before it.
  s.NextToken();
  EXPECT_STREQ(s.Attributes()[size_t(s.TokenAttribute())].Name, "Assembler");
}

TEST(PascalTokenSource, IdentifierCharacters) {
  // The numbers are the bounds of the Latin-1 letter ranges; 215 and 247, the multiplication and
  // division signs, lie in the gaps and are rejected below.
  for (int c : {int('0'), int('9'), int('A'), int('z'), int('_'), 192, 214, 216, 246, 248, 255})
    EXPECT_TRUE(TTokenSource::IsIdentifierCharacter((unsigned char)c)) << c;
  for (int c : {0, int(' '), int('$'), 191, 215, 247})
    EXPECT_FALSE(TTokenSource::IsIdentifierCharacter((unsigned char)c)) << c;
}
