/*
 * Checks the token window of TCParser: SetLine supplies a text, Prime loads the two lookaheads,
 * and each Next shifts the window one token on, so Lookahead1 becomes CurrentToken and the old
 * current becomes PreviousToken. Most tests compare the string that Walk builds from the current
 * tokens, so a wrong text, kind or position shows up in one comparison.
 */
#include <gtest/gtest.h>

#include "compiler/unCParser.h"

namespace {

// Walks the window to the end and renders each current token as
// "text/kind@position".
std::string Walk(TCParser &p, int limit = 1000) {
  std::string out;
  p.Prime();
  // The limit ends the loop even if a parser fault keeps AtEnd from turning true.
  for (int n = 0; n < limit; ++n) {
    p.Next();
    if (p.AtEnd()) break;
    if (!out.empty()) out += ' ';
    out += p.CurrentToken.Text + "/" + std::to_string(int(p.CurrentToken.Kind)) + "@" +
           std::to_string(p.CurrentToken.Position);
  }
  return out;
}

}  // namespace

TEST(CParser, PrimeFillsTheLookaheadsOnly) {
  TCParser p;
  p.SetLine(" setramspace(0x20, 0x16F)\r\n\r\n SETBANK(BANK0, 0, 0x7F)\r\n");
  p.Prime();
  EXPECT_EQ(p.CurrentToken.Kind, ctkUnknown);
  EXPECT_EQ(p.CurrentToken.Text, "");
  EXPECT_EQ(p.CurrentToken.Position, 0);
  EXPECT_EQ(p.Lookahead1.Text, "setramspace");
  EXPECT_EQ(p.Lookahead1.Kind, ctkIdentifier);
  EXPECT_EQ(p.Lookahead1.Position, 1);
  EXPECT_EQ(p.Lookahead2.Text, "(");
  EXPECT_EQ(p.Lookahead2.ExtKind, xtkRoundOpen);
  p.Next();
  EXPECT_EQ(p.CurrentToken.Text, "setramspace");
  EXPECT_EQ(p.PreviousToken.Kind, ctkUnknown);
}

TEST(CParser, WindowSkipsBlanksLineEndsAndComments) {
  TCParser p;
  p.SetLine(" setramspace(0x20, 0x16F) /* c */\r\n\r\n SetBank(BANK1, $80, 0xFF) // x\r\n");
  // Positions are zero-based offsets into the whole text, with comments, CR and LF counted: the
  // first ")" is at 24, and SetBank starts at 38. "$80" gives two tokens, "0x20" one.
  EXPECT_EQ(Walk(p),
            "setramspace/3@1 (/9@12 0x20/13@13 ,/9@17 0x16F/13@19 )/9@24 "
            "SetBank/3@38 (/9@45 BANK1/3@46 ,/9@51 $/10@53 80/6@54 ,/9@56 0xFF/13@58 )/9@62");
  EXPECT_EQ(p.PreviousToken.Text, ")");
  EXPECT_TRUE(p.IsLineEnd());
  // The window stays at the end.
  p.Next();
  EXPECT_TRUE(p.AtEnd());
  EXPECT_EQ(p.CurrentToken.Text, "");
}

TEST(CParser, LowerTextIsTheComparedCopy) {
  TCParser p;
  p.SetLine("SetRamSpace(");
  p.Prime();
  p.Next();
  EXPECT_EQ(p.CurrentToken.Text, "SetRamSpace");
  EXPECT_EQ(p.CurrentToken.LowerText, "setramspace");
}

TEST(CParser, BlanksStayWhenSkipSpaceIsOff) {
  TCParser p;
  p.SkipSpace = false;
  // Prime passes over every blank; from then on only line ends are skipped.
  p.SetLine("a b c\r\nd");
  // Prime loads a and b, dropping the blank at 1; the blank at 3 is read by a later Next and
  // stays.
  EXPECT_EQ(Walk(p), "a/3@0 b/3@2  /7@3 c/3@4 d/3@7");
}

TEST(CParser, DirectiveInLookahead1FiresTheEvent) {
  TCParser p;
  std::vector<std::string> seen;
  p.DoPreProcInfo = [&] { seen.push_back(p.Lookahead1.Text); };
  p.SetLine("#define X 1\n#if Y\nz");
  p.Prime();
  // "#if Y" is already in Lookahead2 here but fires only when Next moves it to Lookahead1.
  EXPECT_EQ(seen, std::vector<std::string>({"#define X 1"}));
  p.Next();
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen.back(), "#if Y");
  p.Next();
  EXPECT_EQ(seen.size(), 2u);
}

TEST(CParser, EmptyAndBlankTextsEndAtOnce) {
  for (const char *text : {"", "   \r\n\t", "/* only a comment */"}) {
    TCParser p;
    p.SetLine(text);
    EXPECT_EQ(Walk(p), "") << text;
    EXPECT_TRUE(p.AtEnd());
    EXPECT_TRUE(p.IsLineEnd());
  }
}

TEST(CParser, SetLineStartsEachTextAfresh) {
  TCParser p;
  p.SetLine("x /* open comment");
  // Runs into the unclosed comment, whose state must not swallow the next text.
  Walk(p);
  p.SetLine("icdstart()");
  EXPECT_EQ(Walk(p), "icdstart/3@0 (/9@8 )/9@9");
}
