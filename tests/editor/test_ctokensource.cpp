/*
 * Checks the C token source by scanning short texts and comparing the rendered kinds and texts
 * with tables. Most tests go through CScan, which sets a line, walks it to its end and leaves the
 * source holding the range state for the next line. Tests of single texts use a new source, while
 * those of continued comments, strings, directives and asm blocks pass one source from line to
 * line. The rest read the source directly after SetLine, when it already stands on the first
 * token, to check extended kinds, attributes and behaviour at the end of the line.
 */
#include <gtest/gtest.h>

#include "TokenTestSupport.h"
#include "editor/unCTokenSource.h"

namespace {

// The position in the array is the numeric kind, so a change in the order of the kinds must be
// repeated here. "bad" marks invalid input, and a number outside 0 to 15 shows as "?".
std::string CppKindName(int kind) {
  static const char *const names[16] = {"asm", "com", "dir", "id",  "key", "eol", "num", "sp",
                                        "str", "sym", "bad", "chr", "flt", "hex", "oct", "bin"};
  return kind >= 0 && kind < 16 ? names[kind] : "?";
}

// Doesn't reset the range state, so a comment or asm block left open by the last call continues in
// this text.
std::string CScan(TCTokenSource &s, std::string_view text) {
  s.SetLine(text, 1);
  return RenderTokens(s, CppKindName);
}

// Starts from a new source, so the result depends on the text alone.
std::string CScan(std::string_view text) {
  TCTokenSource s;
  return CScan(s, text);
}

// Text is a std::string because one row holds a NUL byte in the middle, which a plain C string
// would end at.
struct TCCase {
  const char *Name;
  std::string Text;
  const char *Tokens;
};

}  // namespace

TEST(CTokenSource, TokenKindsAndTexts) {
  // A malformed number is cut where it stops making sense and the rest is scanned afresh. "1LL"
  // gives the invalid 1L and the word L, "0x1.5" gives the invalid 0x1 and the float .5, and "0b2"
  // gives an invalid 0 and the word b2.
  const TCCase cases[] = {
      {"directive at line start", "#pragma x", "dir[#pragma x]"},
      {"directive after blanks", "  #pragma x", "sp[  ] dir[#pragma x]"},
      {"hash not first is invalid", "x = 1; #y", "id[x] sp[ ] sym[=] sp[ ] num[1] sym[;] sp[ ] bad[#] id[y]"},
      {"directive then line comment", "#define A 1 // c", "dir[#define A 1 ] com[// c]"},
      {"directive then block comment", "#define A /* c */ B", "dir[#define A ] com[/* c */] dir[ B]"},
      {"directive comment closes at line end", "#x /* c */\r\ny", "dir[#x ] com[/* c */] sp[\\r\\n] id[y]"},
      {"directive comment followed by comment", "#x /* c *//* d */", "dir[#x ] com[/* c */] com[/* d */]"},
      {"hexadecimal", "0x1F", "hex[0x1F]"},
      {"octal", "017", "oct[017]"},
      {"binary", "0b101", "bin[0b101]"},
      {"binary without digit", "0b2", "bad[0] id[b2]"},
      {"eight after zero", "08", "bad[08]"},
      {"floats", "0.8 1.5e-3 1.5f .5", "flt[0.8] sp[ ] flt[1.5e-3] sp[ ] flt[1.5f] sp[ ] flt[.5]"},
      {"suffixes", "10UL 7u 0x1FL", "num[10UL] sp[ ] num[7u] sp[ ] hex[0x1FL]"},
      {"exponent without digits", "1e", "bad[1] id[e]"},
      {"sign after exponent without digit", "1e+;", "bad[1e+] sym[;]"},
      {"repeated suffix", "1uu 1LL", "bad[1u] id[u] sp[ ] bad[1L] id[L]"},
      {"point in hexadecimal", "0x1.5", "bad[0x1] flt[.5]"},
      {"lone x", "0x; 0xg", "bad[0x] sym[;] sp[ ] bad[0] id[xg]"},
      {"range dots", "1..5", "num[1] sym[.] flt[.5]"},
      {"ellipsis", "a...b", "id[a] sym[...] id[b]"},
      {"arrow", "x->y", "id[x] sym[->] id[y]"},
      {"case of reserved words", "Int int new", "id[Int] sp[ ] key[int] sp[ ] key[new]"},
      {"dialect words", "sfr sbit __asm_x", "key[sfr] sp[ ] key[sbit] sp[ ] id[__asm_x]"},
      {"asm statement", "asm nop;x", "key[asm] sp[ ] asm[nop] sym[;] id[x]"},
      {"asm statement ends at line end", "_asm nop\nx", "key[_asm] sp[ ] asm[nop] sp[\\n] id[x]"},
      {"asm block", "__asm { movlw 5 } x",
       "key[__asm] sp[ ] sym[{] sp[ ] asm[movlw] sp[ ] asm[5] sp[ ] sym[}] sp[ ] id[x]"},
      {"comment inside asm keeps asm", "asm /* c */ nop;", "key[asm] sp[ ] com[/* c */] sp[ ] asm[nop] sym[;]"},
      {"hash inside asm is invalid", "#x\nasm #y;", "dir[#x] sp[\\n] key[asm] sp[ ] asm[#] asm[y] sym[;]"},
      {"character with escaped quote", "'\\''", "chr['\\'']"},
      {"character with escaped backslash", "'\\\\' x", "chr['\\\\'] sp[ ] id[x]"},
      {"unterminated character", "'ab\nc", "chr['ab] sp[\\n] id[c]"},
      {"string with escapes", "\"a\\\"b\\\\\" c", "str[\"a\\\"b\\\\\"] sp[ ] id[c]"},
      {"unterminated string", "\"abc\r\nd", "str[\"abc] sp[\\r\\n] id[d]"},
      {"block comment over lines", "/* a\r\nb */x", "com[/* a] sp[\\r\\n] com[b */] id[x]"},
      {"slash star slash does not close", "/*/ x */y", "com[/*/ x */] id[y]"},
      {"line comment", "a // b\nc", "id[a] sp[ ] com[// b] sp[\\n] id[c]"},
      {"cr lf is one blank, lone cr too", "a\r\n\rb", "id[a] sp[\\r\\n] sp[\\r] id[b]"},
      {"invalid characters", "@$`\\\x80", "bad[@] bad[$] bad[`] bad[\\] bad[\x80]"},
      {"nul byte is invalid, not the end", std::string("a\0b", 3), "id[a] bad[\\0] id[b]"},
      {"blank run", "\t \x0b\x0c x", "sp[\\t \x0b\x0c ] id[x]"},
  };
  for (const TCCase &c : cases) EXPECT_EQ(CScan(c.Text), c.Tokens) << c.Name;
}

// The extended kind tells single operators and words apart where the plain kind only says symbol
// or keyword.
TEST(CTokenSource, ExtendedKindsOfSymbolsAndWords) {
  struct TExt {
    const char *Text;
    int Ext;
  };
  // 95 is the value for whatever has no number of its own: a plain identifier, a number, and also
  // "new", although the plain kind of that word is a keyword.
  const TExt rows[] = {
      {"+", 0},    {"&", 1},    {"->", 2},   {"~", 3},    {"}", 4},     {"{", 5},     {":", 6},   {",", 7},
      {"--", 8},   {"/", 9},    {"...", 10}, {">", 11},   {">=", 12},   {"|", 13},    {"++", 14}, {"<", 15},
      {"<=", 16},  {"&&", 17},  {"!", 18},   {"==", 19},  {"||", 20},   {"%", 21},    {"!=", 22}, {".", 23},
      {"?", 24},   {")", 25},   {"(", 26},   {"::", 27},  {";", 28},    {"<<", 29},   {">>", 30}, {"]", 31},
      {"[", 32},   {"*", 33},   {"-", 34},   {"^", 35},   {"do", 36},   {"=", 37},    {"+=", 38}, {"&=", 39},
      {"/=", 40},  {"|=", 41},  {"%=", 42},  {"*=", 43},  {"<<=", 44},  {">>=", 45},  {"-=", 46}, {"^=", 47},
      {"const", 48}, {"register", 52}, {"extern", 54}, {"int", 61}, {"sizeof", 67}, {"ilevel", 94},
      {"new", 95}, {"x", 95},  {"1", 95},
  };
  TCTokenSource s;
  for (const TExt &r : rows) {
    s.SetLine(r.Text, 1);
    // The text must match as well, so that ">>=" is proved to be one token and not ">>" followed
    // by "=".
    EXPECT_EQ(s.TokenView(), r.Text);
    EXPECT_EQ(int(s.CurrentExtTokenKind()), r.Ext) << r.Text;
    s.NextToken();
    EXPECT_EQ(int(s.CurrentExtTokenKind()), 95) << "end of line after " << r.Text;
    EXPECT_TRUE(s.IsLineEnd());
  }
}

// The editor scans line by line and hands the range state of one line to the
// next; whole texts carry it inside the text.
TEST(CTokenSource, RangeStateCarriesOverLines) {
  // Ranges holds the state after each line, one entry per line, so its length must equal that of
  // Lines.
  struct TLines {
    const char *Name;
    std::vector<std::string> Lines;
    const char *Tokens;  // lines joined by " | "
    std::vector<int> Ranges;
  };
  // The numbers tell what is still open: 1 a block comment, 10 a string, 11 a directive, 7 a
  // comment within a directive, 5 an asm block and 3 a comment within one. An asm statement leaves
  // 4 behind, yet the next line starts as ordinary code and ends with 0.
  const TLines cases[] = {
      {"block comment", {"a /* b", "c", "d */ e"}, "id[a] sp[ ] com[/* b] | com[c] | com[d */] sp[ ] id[e]", {1, 1, 0}},
      {"empty line inside comment", {"/*", "", "*/"}, "com[/*] |  | com[*/]", {1, 1, 0}},
      {"string continued by backslash", {"s = \"abc\\", "def\" x"},
       "id[s] sp[ ] sym[=] sp[ ] str[\"abc\\] | str[def\"] sp[ ] id[x]", {10, 0}},
      {"directive continued by backslash", {"#define A \\", "  1 + 2"}, "dir[#define A \\] | dir[  1 + 2]", {11, 0}},
      {"comment in directive over lines", {"#if /* a", "b */ X"}, "dir[#if ] com[/* a] | com[b */] dir[ X]", {7, 0}},
      {"asm statement never continues", {"asm nop", "x"}, "key[asm] sp[ ] asm[nop] | id[x]", {4, 0}},
      {"asm block continues", {"asm {", "nop", "}"}, "key[asm] sp[ ] sym[{] | asm[nop] | sym[}]", {5, 5, 0}},
      {"comment inside asm block", {"asm { /* a", "b */ nop }"},
       "key[asm] sp[ ] sym[{] sp[ ] com[/* a] | com[b */] sp[ ] asm[nop] sp[ ] sym[}]", {3, 0}},
  };
  for (const TLines &c : cases) {
    TCTokenSource s;
    s.ResetRangeState();
    std::string all;
    std::vector<int> ranges;
    for (const std::string &line : c.Lines) {
      if (!ranges.empty()) all += " | ";
      all += CScan(s, line);
      // Has to come after the scan, since only then has the source reached the end of the line.
      ranges.push_back(s.RangeState());
    }
    EXPECT_EQ(all, c.Tokens) << c.Name;
    EXPECT_EQ(ranges, c.Ranges) << c.Name;
  }
}

TEST(CTokenSource, UnknownRangeStatesReadAsDefault) {
  TCTokenSource s;
  // The first five values are no known state and scan as ordinary code. 0x1F01 has 01 as its low
  // byte, the block comment state, and x becomes comment text.
  for (int range : {6, 8, 9, 12, 255, 0x1F01}) {
    s.SetRangeState(range);
    EXPECT_EQ(CScan(s, "x"), range == 0x1F01 ? "com[x]" : "id[x]") << range;
  }
}

TEST(CTokenSource, EmptyTextAndEndOfLine) {
  TCTokenSource s;
  s.SetLine("", 1);
  EXPECT_TRUE(s.IsLineEnd());
  EXPECT_EQ(s.TokenKind(), ctkNull);
  EXPECT_EQ(s.TokenAttribute(), -1);
  // Moving on at the end of a line must change nothing; the positions below stay at 0 after two
  // further steps.
  s.NextToken();
  s.NextToken();
  EXPECT_TRUE(s.IsLineEnd());
  EXPECT_EQ(s.TokenStart(), 0);
  EXPECT_EQ(s.TokenEnd(), 0);

  s.SetLine("ab", 7);
  s.NextToken();
  s.NextToken();
  EXPECT_TRUE(s.IsLineEnd());
  // At the end of the line the start of the token is the length of the text, here 2.
  EXPECT_EQ(s.TokenStart(), 2);
  EXPECT_EQ(s.LineNumber(), 7);
}

TEST(CTokenSource, AttributesFollowTheCurrentKind) {
  TCTokenSource s;
  ASSERT_EQ(s.Attributes().size(), 15u);
  EXPECT_STREQ(s.Attributes()[s.DefaultAttribute(0)].Name, "Comment");
  EXPECT_STREQ(s.Attributes()[s.DefaultAttribute(4)].Name, "Space");
  // The answer for an index that has no default attribute; it must not be used as a position in
  // the list.
  EXPECT_EQ(s.DefaultAttribute(6), -1);
  struct TAttr {
    const char *Text;
    const char *Attribute;
  };
  const TAttr rows[] = {
      {"x", "Identifier"}, {"int", "Reserved Word"}, {"@", "Illegal Char"}, {"0x1", "Hexadecimal"},
      {"07", "Octal"},     {"0b1", "Binary"},        {"'a'", "Character"}, {"#x", "Preprocessor"},
      {"1.0", "Float"},    {"\"s\"", "String"},      {" ", "Space"},       {"+", "Symbol"},
  };
  for (const TAttr &r : rows) {
    s.SetLine(r.Text, 1);
    EXPECT_STREQ(s.Attributes()[size_t(s.TokenAttribute())].Name, r.Attribute) << r.Text;
  }
  s.SetLine("asm nop", 1);
  // Two steps pass the keyword and the blank to reach nop, which is drawn as assembler only
  // because of the asm before it.
  s.NextToken();
  s.NextToken();
  EXPECT_STREQ(s.Attributes()[size_t(s.TokenAttribute())].Name, "Assembler");
}
