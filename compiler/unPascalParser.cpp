#include "unPascalParser.h"

#include "platform/StrUtils.h"

void TToken::SetText(std::string_view S) {
  Text.assign(S);
  LowerText = LowerCase(S);
}

TPascalParser::TPascalParser()
    : PreviousToken(std::make_unique<TToken>()),
      CurrentToken(std::make_unique<TToken>()),
      Lookahead1(std::make_unique<TToken>()),
      Lookahead2(std::make_unique<TToken>()) {}

void TPascalParser::SetLine(std::string Text, int LineNumber) {
  FText = std::move(Text);
  FSource.ResetRangeState();
  FSource.SetLine(FText, LineNumber);
}

// Passes over blanks, line ends and the end of the text (and comments when
// asked), counting lines and columns: a blank holding a line feed starts a
// new line; a blank that is exactly one tab counts 9 columns; every other
// skipped token counts its length. Stops on reaching the end of the text.
void TPascalParser::Skip(bool SkipComments) {
  for (;;) {
    const int kind = FSource.TokenKind();
    const std::string_view text = FSource.TokenView();
    if (kind == ptkSpace) {
      if (text.find('\n') != std::string_view::npos) {
        ++Line;
        Column = 1;
      } else if (text == "\t") {
        Column += 9;
      } else {
        Column += int32_t(text.size());
      }
    } else if (kind == ptkNull || (SkipComments && kind == ptkComment)) {
      Column += int32_t(text.size());
    } else {
      return;
    }
    FSource.NextToken();
    if (FSource.IsLineEnd()) return;
  }
}

namespace {

bool IsForeignByte(char c) { return (unsigned char)c >= 0x80; }

}  // namespace

// A byte outside ASCII is no character of the language. The scanner reads
// each such byte as a token of its own; here a word or such a byte is read on
// to the end of the run of letters, digits and bytes outside ASCII it stands
// in, and the run is one unknown token: a message quotes "café" or "é"
// whole, never a byte cut out of a character. In an asm block such bytes
// join the word before them and the token stays an asm token; a word after
// them stays a token of its own there (it may be the block's "end").
std::unique_ptr<TToken> TPascalParser::ReadToken() {
  auto token = std::make_unique<TToken>();
  const size_t start = size_t(FSource.TokenStart());
  size_t end = size_t(FSource.TokenEnd());
  int kind = FSource.TokenKind();
  const int raw = FSource.RawTokenKind();
  if (raw == ptkIdentifier || raw == ptkKey || (raw == ptkUnknown && IsForeignByte(FText[start]))) {
    const bool inAsm = kind == ptkAsm;
    bool foreign = raw == ptkUnknown;
    while (end < FText.size() && (IsForeignByte(FText[end]) ||
                                  (foreign && !inAsm && TokenChars::IsWordChar((unsigned char)FText[end])))) {
      foreign = true;
      FSource.NextToken();
      end = size_t(FSource.TokenEnd());
    }
    if (foreign && !inAsm) kind = ptkUnknown;
  }
  const std::string_view text = std::string_view(FText).substr(start, end - start);
  token->SetText(text);
  token->Kind = uint8_t(kind);
  token->Position = int32_t(start);
  token->Line = Line;
  token->Column = Column;
  Column += int32_t(text.size());
  return token;
}

void TPascalParser::FireDirective(const TToken &Token) {
  if (!onDirective) return;
  // A copy: the handler may advance the window and free the token.
  const std::string text = Token.LowerText;
  onDirective(text);
}

void TPascalParser::Prime() {
  Line = 1;
  Column = 1;
  PreviousToken.reset();
  CurrentToken.reset();
  Lookahead1.reset();
  Lookahead2.reset();
  Skip(false);
  CurrentToken = ReadToken();
  NextToken();
  Skip(false);
  Lookahead1 = ReadToken();
  NextToken();
  Skip(false);
  Lookahead2 = ReadToken();
  if (CurrentToken->Kind == ptkDirective) FireDirective(*CurrentToken);
}

const TToken &TPascalParser::Advance() {
  PreviousToken = std::move(CurrentToken);
  CurrentToken = std::move(Lookahead1);
  Lookahead1 = std::move(Lookahead2);
  NextToken();
  Skip(true);
  Lookahead2 = ReadToken();
  while (Lookahead1->Kind == ptkDirective) {
    const TToken *fired = Lookahead1.get();
    FireDirective(*fired);
    // A handler that advanced the window itself has already moved past the
    // directive; only a directive still in place is dropped.
    if (Lookahead1.get() == fired) {
      Lookahead1 = std::move(Lookahead2);
      NextToken();
      Skip(true);
      Lookahead2 = ReadToken();
    }
    if (FSource.IsLineEnd()) break;
  }
  return *CurrentToken;
}

bool TPascalParser::RelationFollows() const {
  if (!Lookahead1 || Lookahead1->Position < 0 || size_t(Lookahead1->Position) >= FText.size()) return false;
  TPascalTokenSource scan;
  scan.SetLine(std::string_view(FText).substr(size_t(Lookahead1->Position)), 1);
  int depth = 0;
  for (; !scan.IsLineEnd(); scan.NextToken()) {
    const int kind = scan.TokenKind();
    if (kind == ptkSpace || kind == ptkComment || kind == ptkDirective) continue;
    if (kind == ptkLabel || kind == ptkAsm) return false;
    const std::string_view t = scan.TokenView();
    if (kind == ptkSymbol) {
      if (t == "(" || t == "[" || t == "(.") {
        ++depth;
      } else if (t == ")" || t == "]" || t == ".)") {
        if (depth == 0) return false;
        --depth;
      } else if (depth == 0) {
        if (t == "=" || t == "<" || t == ">" || t == "<=" || t == ">=" || t == "<>") return true;
        if (t == ";" || t == "," || t == ":" || t == ":=" || t == "..") return false;
      }
      continue;
    }
    if (depth > 0 || kind != ptkKey) continue;
    const std::string word = LowerCase(t);
    if (word != "div" && word != "mod" && word != "and" && word != "or" && word != "xor" && word != "shl" &&
        word != "shr" && word != "not")
      return false;
  }
  return false;
}
