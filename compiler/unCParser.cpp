/*
 * Feeds the token window from a scanner that rests on the token last read into Lookahead2. SetLine
 * loads the text, Prime fills both lookaheads, and Next shifts the window and reads one more
 * token. The directive check comes last, so the hook sees a complete window.
 */
#include "unCParser.h"

#include "platform/StrUtils.h"

void TCToken::SetText(std::string_view S) {
  Text.assign(S);
  LowerText = LowerCase(S);
}

void TCParser::SetLine(std::string Text, int LineNumber) {
  FText = std::move(Text);
  FSource.ResetRangeState();
  FSource.SetLine(FText, LineNumber);
}

// Comments and line ends are always passed over; other blanks while
// `AllBlanks` is set.
static bool IsSkippedToken(const TCTokenSource &Source, bool AllBlanks) {
  switch (Source.CurrentTokenKind()) {
    case ctkComment: return true;
    case ctkSpace: {
      if (AllBlanks) return true;
      std::string_view t = Source.TokenView();
      // A blank token with a line end anywhere in it is dropped whole, its spaces included.
      return t.find_first_of("\r\n") != std::string_view::npos;
    }
    default: return false;
  }
}

void TCParser::SkipTokens(bool AllBlanks) {
  while (!FSource.IsLineEnd() && IsSkippedToken(FSource, AllBlanks)) FSource.NextToken();
}

void TCParser::ReadToken(TCToken &Token) {
  Token.SetText(FSource.TokenView());
  Token.Position = FSource.TokenStart();
  Token.Kind = FSource.CurrentTokenKind();
  Token.ExtKind = FSource.CurrentExtTokenKind();
}

void TCParser::FireDirective() {
  if (Lookahead1.Kind == ctkDirective && DoPreProcInfo) DoPreProcInfo();
}

// Ignores SkipSpace: "a b c" leaves a and b in the lookaheads.
void TCParser::Prime() {
  CurrentToken.Position = 0;
  SkipTokens(true);
  ReadToken(Lookahead1);
  FSource.NextToken();
  SkipTokens(true);
  ReadToken(Lookahead2);
  FireDirective();
}

void TCParser::Next() {
  // The oldest slot moves first, as each move overwrites its target.
  PreviousToken = std::move(CurrentToken);
  CurrentToken = std::move(Lookahead1);
  Lookahead1 = std::move(Lookahead2);
  FSource.NextToken();
  SkipTokens(SkipSpace);
  ReadToken(Lookahead2);
  FireDirective();
}
