// The Basic, PIC assembly and dsPIC assembly token sources: each language's
// kinds and texts as tables, the asm flag and range states across lines,
// and the attribute each kind is drawn with.
#include <gtest/gtest.h>

#include "TokenTestSupport.h"
#include "editor/unBasicTokenSource.h"
#include "editor/unDspicTokenSource.h"
#include "editor/unPicAsmTokenSource.h"

namespace {

// The array position is the numeric token kind, so the order of the names has to follow the kind
// numbers of the Basic source. A kind outside 0 to 14 renders as "?" instead of reading past the
// array.
std::string VBName(int k) {
  static const char *const n[15] = {"com", "id", "key", "eol", "num", "hex", "sp", "str",
                                    "sym", "lbl", "?10", "flt", "bin", "dir", "unk"};
  return k >= 0 && k < 15 ? n[k] : "?";
}
// Two names look alike here: "sp" stands for blanks and line breaks, while "spc" at index 9 is
// what a line starting with ^ renders as.
std::string AsmName(int k) {
  static const char *const n[10] = {"com", "id", "key", "eol", "num", "sp", "str", "sym", "lbl", "spc"};
  return k >= 0 && k < 10 ? n[k] : "?";
}
// "ind" names a bracketed operand such as [W0]. This source has kind numbers of its own, so its
// kinds can't be rendered with the other two tables.
std::string DsName(int k) {
  static const char *const n[9] = {"com", "id", "ind", "key", "eol", "num", "sp", "lbl", "unk"};
  return k >= 0 && k < 9 ? n[k] : "?";
}

// Tokens is the exact output of RenderTokens, with control characters already written as escapes.
// Name only labels a failure.
struct TCase {
  const char *Name;
  std::string Text;
  const char *Tokens;
};

// The source comes in by reference and keeps its range state between calls, so consecutive calls
// act like consecutive lines. Rendering runs to the end of the line, which means RangeState read
// afterwards is the state handed to the next line.
template <class TSource>
std::string Scan(TSource &s, std::string_view text, std::string (*name)(int)) {
  s.SetLine(text, 1);
  return RenderTokens(s, name);
}

// A negative index means the current token has no attribute. It has to be caught before the cast
// to size_t, which would turn -1 into a huge index.
std::string AttributeName(const TTokenSource &s) {
  const int a = s.TokenAttribute();
  return a < 0 ? "-" : s.Attributes()[size_t(a)].Name;
}

}  // namespace

TEST(LexerBasic, TokenKindsAndTexts) {
  // Several rows pin where a token stops. In "1..5" the first dot is no decimal point, because
  // another dot follows, so the result is 1, two symbols and 5. In "0b2" the 2 is no binary digit,
  // which leaves the number 0 and the word b2.
  const TCase cases[] = {
      {"Rem comment", "Rem this is a comment", "com[Rem this is a comment]"},
      {"rem stops at the line break", "x rem y\r\nz", "id[x] sp[ ] com[rem y] sp[\\r\\n] id[z]"},
      {"remark is a word", "remark", "id[remark]"},
      {"label and goto", "start: goto start", "lbl[start] sym[:] sp[ ] key[goto] sp[ ] id[start]"},
      {"hexadecimal forms", "$FF 0x1F 0b101", "hex[$FF] sp[ ] hex[0x1F] sp[ ] hex[0b101]"},
      {"0x without a digit is a number", "0x 0b2", "num[0] id[x] sp[ ] num[0] id[b2]"},
      {"binary", "%101", "bin[%101]"},
      {"float and range", "1.5e-3 1..5", "flt[1.5e-3] sp[ ] num[1] sym[.] sym[.] num[5]"},
      {"compare symbols", "<> <= << <=< >= >> >=>", "sym[<>] sp[ ] sym[<=] sp[ ] sym[<<] sp[ ] sym[<=<] sp[ ] sym[>=] sp[ ] sym[>>] sp[ ] sym[>=>]"},
      {"Name is no reserved word", "Name name", "id[Name] sp[ ] id[name]"},
      {"reserved words ignore case", "DIM Dim wend", "key[DIM] sp[ ] key[Dim] sp[ ] key[wend]"},
      {"apostrophe comment", "x ' note", "id[x] sp[ ] com[' note]"},
      {"string to the quote or the line end", "\"ab\" \"cd\r\n", "str[\"ab\"] sp[ ] str[\"cd] sp[\\r\\n]"},
      {"three quotes start the search behind the third", "\"\"\"a\"b", "str[\"\"\"a\"] id[b]"},
      {"directive", "#define x# y", "dir[#define x#] sp[ ] id[y]"},
      {"unknown characters", "!?@\xE9", "unk[!] unk[?] unk[@] unk[\\xE9]"},
  };
  for (const TCase &c : cases) {
    // A new source for each row keeps a range state left by one text from changing how the next is
    // read.
    TBasicTokenSource s;
    std::string got = Scan(s, c.Text, VBName);
    // Latin-1 bytes render raw; compare them in hex.
    std::string printable;
    for (char ch : got) {
      // Plain char may be signed, and then 0xE9 would be negative and fail this comparison without
      // the cast.
      if ((unsigned char)ch >= 0x80) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", (unsigned char)ch);
        printable += buf;
      } else {
        printable += ch;
      }
    }
    EXPECT_EQ(printable, c.Tokens) << c.Name;
  }
}

// One source is used throughout because the flag lives in its range state. After "asm" the text
// #x# is an identifier, it still is after an ordinary line in between, and "end" brings the
// directive back.
TEST(LexerBasic, AsmFlagTurnsDirectivesIntoIdentifiersUntilEnd) {
  TBasicTokenSource s;
  EXPECT_EQ(Scan(s, "#x#", VBName), "dir[#x#]");
  EXPECT_EQ(Scan(s, "asm", VBName), "key[asm]");
  EXPECT_EQ(s.RangeState(), 1);
  EXPECT_EQ(Scan(s, "#x#", VBName), "id[#x#]");
  EXPECT_EQ(Scan(s, "movlw 5", VBName), "id[movlw] sp[ ] num[5]");
  EXPECT_EQ(Scan(s, "#x#", VBName), "id[#x#]");
  EXPECT_EQ(Scan(s, "end", VBName), "key[end]");
  EXPECT_EQ(s.RangeState(), 0);
  EXPECT_EQ(Scan(s, "#x#", VBName), "dir[#x#]");
}

TEST(LexerBasic, KindsMapToTheirAttributes) {
  TBasicTokenSource s;
  s.SetLine("rem x", 1);
  EXPECT_EQ(AttributeName(s), "Comment");
  s.SetLine("!", 1);
  EXPECT_EQ(AttributeName(s), "Identifier");  // unknown characters share it
  // Only the first token is looked at. &H1 starts with the symbol &, so it isn't read as a
  // hexadecimal number, unlike $1 below.
  s.SetLine("&H1", 1);
  EXPECT_EQ(AttributeName(s), "Symbol");
  s.SetLine("$1", 1);
  EXPECT_EQ(AttributeName(s), "Hexadecimal");
  EXPECT_EQ(s.Attributes().size(), 12u);
  EXPECT_STREQ(s.Attributes()[size_t(s.DefaultAttribute(6))].Name, "Hexadecimal");
  // An index without a default attribute answers -1, so a result has to be checked before it is
  // used as a position in Attributes.
  EXPECT_EQ(s.DefaultAttribute(8), -1);
}

TEST(LexerPicAsm, TokenKindsAndTexts) {
  // A colon makes a label only when the line ends behind it: "main:" before a line break is one
  // label token, but in "loop: goto loop" the word and the colon are two identifiers.
  const TCase cases[] = {
      {"mnemonic and number", "MOVLW 0x1F", "key[MOVLW] sp[ ] num[0x1F]"},
      {"label at the line end", "main:\r\n", "lbl[main:] sp[\\r\\n]"},
      {"colon inside a line", "loop: goto loop", "id[loop] id[:] sp[ ] key[goto] sp[ ] id[loop]"},
      {"number forms", "0FFh $1F 12.5 0b1", "num[0FFh] sp[ ] num[$1F] sp[ ] num[12.5] sp[ ] num[0b1]"},
      {"x after another digit ends the number", "1x2", "num[1] id[x2]"},
      {"comments", "; text\n// more\n^ special", "com[; text] sp[\\n] com[// more] sp[\\n] spc[^ special]"},
      {"a single slash is a symbol", "a/b", "id[a] sym[/] id[b]"},
      {"open string ends before the line break", "'abc\r\nx", "str['abc] sp[\\r\\n] id[x]"},
      {"three quotes", "\"\"\"a\" b", "str[\"\"\"a\"] sp[ ] id[b]"},
      {"one-character identifiers", ",#\xFF", "id[,] id[#] id[\\xFF]"},
      {"symbols", "<> <= >= < >", "sym[<>] sp[ ] sym[<=] sp[ ] sym[>=] sp[ ] sym[<] sp[ ] sym[>]"},
      {"PIC18 and the end mark", "cpfsgt CPFSGT ___end", "key[cpfsgt] sp[ ] key[CPFSGT] sp[ ] key[___end]"},
      {"words are compared whole", "decfsz incf incfx decf_", "key[decfsz] sp[ ] key[incf] sp[ ] id[incfx] sp[ ] id[decf_]"},
  };
  for (const TCase &c : cases) {
    TPicAsmTokenSource s;
    std::string got = Scan(s, c.Text, AsmName);
    std::string printable;
    for (char ch : got) {
      if ((unsigned char)ch >= 0x80) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\x%02X", (unsigned char)ch);
        printable += buf;
      } else {
        printable += ch;
      }
    }
    EXPECT_EQ(printable, c.Tokens) << c.Name;
  }
}

// Walks the comma-separated list that the source itself publishes, so a mnemonic added there is
// tested without touching the loop.
TEST(LexerPicAsm, EveryMnemonicIsReservedInBothCases) {
  const std::string_view text = TPicAsmTokenSource::Mnemonics;
  int count = 0;
  for (size_t i = 0; i < text.size();) {
    size_t j = text.find(',', i);
    // The last word has no comma behind it; taking the end of the text lets it through, and i = j
    // + 1 then ends the loop.
    if (j == std::string_view::npos) j = text.size();
    std::string word(text.substr(i, j - i));
    word.erase(0, word.find_first_not_of(' '));
    std::string upper = word;
    for (char &c : upper) c = char(std::toupper((unsigned char)c));
    TPicAsmTokenSource s;
    for (const std::string &w : {word, upper}) {
      s.SetLine(w, 1);
      EXPECT_EQ(s.TokenKind(), atkKey) << w;
      // The kind alone could come from a shorter keyword at the start of the word. Comparing the
      // text proves that the whole word became one token.
      EXPECT_EQ(s.TokenView(), w);
    }
    ++count;
    i = j + 1;
  }
  // Pins the length of the list, so adding or dropping a mnemonic means changing this number too.
  EXPECT_EQ(count, 72);
}

TEST(LexerPicAsm, LabelScanCountsLinesFromBlankTokens) {
  // The page's label scan reads the whole text as one line and counts the
  // line feeds of blank tokens.
  const std::string text = "start:\r\n  nop\r\n\r\nloop:\r\n  goto loop\r\n";
  TPicAsmTokenSource s;
  s.SetLine(text, 0);
  int line = 1;
  std::vector<std::pair<std::string, int>> labels;
  for (; !s.IsLineEnd(); s.NextToken()) {
    if (s.TokenKind() == atkLabel) labels.emplace_back(s.TokenText(), line);
    // Adds one line per blank token, however many line feeds it holds, so the count relies on each
    // line break being a token of its own. Here the breaks after "start:", after "nop" and on the
    // empty line take the count from 1 to 4, where "loop:" stands.
    if (s.TokenKind() == atkSpace && s.TokenView().find('\n') != std::string_view::npos) ++line;
  }
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0], (std::pair<std::string, int>{"start:", 1}));
  EXPECT_EQ(labels[1], (std::pair<std::string, int>{"loop:", 4}));
}

TEST(LexerDspic, TokenKindsAndTexts) {
  // The # belongs to the number, which takes decimal digits only: #0x1F splits into #0 and the
  // word x1F. Digits without a # are unknown characters, one token each.
  const TCase cases[] = {
      {"indirect operand", "MOV [W0], W1", "key[MOV] sp[ ] ind[[W0]] unk[,] sp[ ] id[W1]"},
      {"number stops at the x", "ADD #0x1F, W0", "key[ADD] sp[ ] num[#0] id[x1F] unk[,] sp[ ] id[W0]"},
      {"mnemonics with digits", "FF1L ff1r DEC2 DISI", "key[FF1L] sp[ ] key[ff1r] sp[ ] key[DEC2] sp[ ] key[DISI]"},
      {"near misses", "DEC7 DEC2X BSWDISI", "id[DEC7] sp[ ] id[DEC2X] sp[ ] id[BSWDISI]"},
      {"digits are unknown", "12", "unk[1] unk[2]"},
      {"label", "loop:", "lbl[loop:]"},
      {"indirect to the line end", "[W0\nx", "ind[[W0] sp[\\n] id[x]"},
      {"semicolon comment", "nop ; x", "key[nop] sp[ ] com[; x]"},
  };
  for (const TCase &c : cases) {
    TDspicTokenSource s;
    EXPECT_EQ(Scan(s, c.Text, DsName), c.Tokens) << c.Name;
  }
}

// The state after the first line makes the second start inside the comment, up to its closing
// brace.
TEST(LexerDspic, BraceCommentContinuesOnTheNextLine) {
  TDspicTokenSource s;
  EXPECT_EQ(Scan(s, "nop { note", DsName), "key[nop] sp[ ] com[{ note]");
  EXPECT_EQ(s.RangeState(), drsBraceComment);
  EXPECT_EQ(Scan(s, "still } nop", DsName), "com[still }] sp[ ] key[nop]");
  EXPECT_EQ(s.RangeState(), drsNone);
  // An indirect address never reaches the next line.
  Scan(s, "[W0", DsName);
  EXPECT_EQ(s.RangeState(), drsNone);
}

TEST(LexerDspic, KeepsItsOwnCopyOfTheLine) {
  TDspicTokenSource s;
  {
    std::string line = "MOV W0, W1";
    s.SetLine(line, 1);
    // Overwrites the caller's text before the string is destroyed, so a source that only kept a
    // view would show # characters or freed memory below.
    line.assign(line.size(), '#');
  }
  EXPECT_EQ(s.TokenText(), "MOV");
  // Two steps are needed because the blank after MOV is a token too.
  s.NextToken();
  s.NextToken();
  EXPECT_EQ(s.TokenText(), "W0");
}

TEST(LexerDspic, CommentIsNavyAndWordsHaveNoDigits) {
  TDspicTokenSource s;
  EXPECT_EQ(s.Attributes()[daComment].Foreground, 0x000080);
  EXPECT_TRUE(s.Attributes()[daComment].Italic);
  EXPECT_TRUE(s.IdentifierCharacter('A'));
  EXPECT_TRUE(s.IdentifierCharacter('_'));
  // This answer isn't the rule the scanner follows for tokens: W1 above is read as one identifier
  // although '1' is refused here.
  EXPECT_FALSE(s.IdentifierCharacter('1'));
  TPicAsmTokenSource a;
  EXPECT_TRUE(a.IdentifierCharacter('1'));
}
