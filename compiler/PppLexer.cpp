#include "PppLexer.h"

#include <algorithm>
#include <array>

#include "platform/PathUtils.h"
#include "platform/StrUtils.h"

namespace {

struct TDirectiveWord {
  const char *Word;
  PppToken Token;
};

constexpr std::array<TDirectiveWord, 8> DirectiveWords = {{
    {"i", ptInclude},
    {"include", ptInclude},
    {"ifdef", ptIfdef},
    {"ifndef", ptIfndef},
    {"else", ptElse},
    {"endif", ptEndif},
    {"define", ptDefine},
    {"undefine", ptUndef},
}};

bool IsLetterOrUnderscore(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsSymbolChar(char c) { return IsLetterOrUnderscore(c) || (c >= '0' && c <= '9'); }
bool IsBlankOrControl(char c) { return (unsigned char)c <= ' '; }

}  // namespace

EPppLexerError::EPppLexerError(int Line, const std::string &Message, int Column, std::string FileName)
    : EPppError("(Line: " + std::to_string(Line) + "): " + Message), Line(Line), Column(Column),
      FileName(std::move(FileName)) {}

TPppLexer::TPppLexer(std::string_view Buffer, std::string FileName)
    : FBuffer(Buffer), FFileName(std::move(FileName)) {
  Reset();
}

void TPppLexer::Reset() {
  FPos = 0;
  LineNumber = 1;
  Next();
}

void TPppLexer::Error(const std::string &Message) const { ErrorAt(FTokenStart, Message); }

void TPppLexer::ErrorAt(size_t Offset, const std::string &Message) const {
  std::string text = Message;
  if (!FFileName.empty()) text += " in \"" + ExtractFileName(FFileName) + "\"";
  throw EPppLexerError(TokenLine + LineEndsIn(FTokenStart, Offset), text, ColumnOf(Offset), FFileName);
}

// Column (from 1) of a text offset: the characters since the line end
// before it (a line ends as LineEndsIn counts it).
int TPppLexer::ColumnOf(size_t Offset) const {
  const size_t to = std::min(Offset, FBuffer.size());
  size_t start = to;
  while (start > 0 && FBuffer[start - 1] != '\n' && FBuffer[start - 1] != '\r') --start;
  return int(std::min<size_t>(to - start + 1, 0xFFFF));
}

// Line ends in [From, To): CR LF, LF and a lone CR count one each; a CR whose
// LF lies beyond To is left for the range that holds the LF.
int TPppLexer::LineEndsIn(size_t From, size_t To) const {
  int n = 0;
  for (size_t i = From; i < To; ++i) {
    const char c = FBuffer[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= FBuffer.size() || FBuffer[i + 1] != '\n'))) ++n;
  }
  return n;
}

void TPppLexer::Next() {
  FTokenStart = FPos;
  TokenLine = LineNumber;
  TokenValue.clear();
  if (FPos >= FBuffer.size()) {
    Token = ptEof;
    TokenText = {};
    return;
  }
  const char c = FBuffer[FPos];
  const char n = FPos + 1 < FBuffer.size() ? FBuffer[FPos + 1] : '\0';
  const bool comment = c == '{' || (c == '(' && n == '*') || (c == '/' && n == '/');
  const size_t end = comment ? CommentEnd(FPos) : TextRunEnd(FPos);
  Token = comment ? ptComment : ptText;
  TokenText = FBuffer.substr(FPos, end - FPos);
  FPos = end;
  LineNumber += LineEndsIn(FTokenStart, end);
  if (comment) ClassifyComment();
}

// A "{" or "(*" comment that nothing closes is reported where it opens: the
// rest of the text would be one comment.
size_t TPppLexer::CommentEnd(size_t Start) const {
  size_t p;
  switch (FBuffer[Start]) {
    case '{':
      p = FBuffer.find('}', Start + 1);
      if (p == std::string_view::npos) ErrorAt(Start, "Comment '{' is not closed: no '}' follows it");
      return p + 1;
    case '(':
      p = FBuffer.find("*)", Start + 2);
      if (p == std::string_view::npos) ErrorAt(Start, "Comment '(*' is not closed: no '*)' follows it");
      return p + 2;
    default:  // "//"
      p = FBuffer.find('\n', Start + 2);
      return p == std::string_view::npos ? FBuffer.size() : p;
  }
}

size_t TPppLexer::TextRunEnd(size_t Start) const {
  const size_t size = FBuffer.size();
  size_t p = Start;
  while (p < size) {
    const char c = FBuffer[p];
    const char n = p + 1 < size ? FBuffer[p + 1] : '\0';
    if (c == '{' || (c == '(' && n == '*') || (c == '/' && n == '/')) break;
    if (c == '\'') {
      size_t q = p + 1;
      while (q < size && FBuffer[q] != '\'' && FBuffer[q] != '\n') ++q;
      if (q >= size || FBuffer[q] == '\n') ErrorAt(p, "String not terminated");
      p = q + 1;
      continue;
    }
    ++p;
  }
  return p;
}

void TPppLexer::ClassifyComment() {
  const std::string_view t = TokenText;
  const size_t dollar = t[0] == '{' ? 1 : t[0] == '(' ? 2 : std::string_view::npos;
  if (dollar == std::string_view::npos || dollar >= t.size() || t[dollar] != '$') return;
  size_t wordEnd = dollar + 1;
  while (wordEnd < t.size() && IsLetterOrUnderscore(t[wordEnd])) ++wordEnd;
  const std::string_view word = t.substr(dollar + 1, wordEnd - dollar - 1);
  const TDirectiveWord *found = nullptr;
  for (const TDirectiveWord &d : DirectiveWords)
    if (SameText(word, d.Word)) found = &d;
  if (!found) {
    Token = ptText;  // unknown directives pass through unchanged
    return;
  }
  Token = found->Token;
  switch (Token) {
    case ptInclude: ReadFileArgument(wordEnd); break;
    case ptElse:
    case ptEndif: TokenValue.assign(t); break;
    default: ReadSymbolArgument(wordEnd); break;
  }
}

void TPppLexer::ReadSymbolArgument(size_t From) {
  const std::string_view t = TokenText;
  size_t p = From;
  while (p < t.size() && IsBlankOrControl(t[p])) ++p;
  size_t e = p;
  while (e < t.size() && IsSymbolChar(t[e])) ++e;
  TokenValue.assign(t.substr(p, e - p));
}

// The file name: between double quotes (closing on the same line), or up to
// the first blank, control character, "*" or "}". Running into the end of
// the comment is an error (a comment read here is closed, so the unquoted
// name always stops at its end).
void TPppLexer::ReadFileArgument(size_t From) {
  const std::string_view t = TokenText;
  size_t p = From;
  while (p < t.size() && IsBlankOrControl(t[p])) ++p;
  if (p < t.size() && t[p] == '"') {
    size_t e = p + 1;
    while (e < t.size() && t[e] != '"' && t[e] != '\n' && t[e] != '\r') ++e;
    if (e >= t.size() || t[e] != '"') Error("Unterminated string");
    TokenValue.assign(t.substr(p + 1, e - p - 1));
    return;
  }
  size_t e = p;
  while (e < t.size() && !IsBlankOrControl(t[e]) && t[e] != '*' && t[e] != '}') ++e;
  if (e >= t.size()) Error("Unterminated string");
  TokenValue.assign(t.substr(p, e - p));
}
