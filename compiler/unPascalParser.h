// The compiler's tokenizer: turns the preprocessed text of one unit into a
// window of four tokens (one behind, the current one, two ahead) with lines
// and columns. It does not scan characters itself: it owns the editor's
// Pascal token source and reads the whole text through it as one line, so the
// compiler and the editor agree on what a token is. One difference: a run of
// letters, digits and bytes outside ASCII that holds such a byte is one
// token of kind unknown here (the scanner gives one token per such byte), so
// that a message quotes its characters whole.
//
// Blanks, line ends and comments are passed over while counting lines and
// columns; directive comments never become the current token through Advance:
// the compiler learns of each through onDirective one token before it would
// have been reached (Lookahead1), and the token after it closes the gap.
//
// Usage per compilation: SetLine(text), Prime, then Advance as tokens are
// consumed. After Prime, CurrentToken, Lookahead1 and Lookahead2 always exist
// (PreviousToken from the first Advance on). At the end of the text the window
// fills with end-of-text tokens (kind 4) whose Text is empty.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/FixedPool.h"

#include "editor/unPascalTokenSource.h"

class TToken {
public:
  std::string Text;
  // Lower-case copy of Text; reserved words, symbols and names are compared
  // against it.
  std::string LowerText;
  // Offset of the token's first character in the preprocessed text, from 0.
  int32_t Position = 0;
  int32_t Line = 1;
  int32_t Column = 1;
  uint8_t Kind = ptkUnknown;  // a TPasTokenKind

  void SetText(std::string_view S);

  // The parser makes one per token read.
  KOLVA_POOLED_CLASS(TToken)
};

using TCommentEvent = std::function<void(const std::string &CommentText)>;
using TEolEvent = std::function<void()>;
using TDirecEvent = std::function<void(const std::string &DirecText)>;

class TPascalParser {
public:
  TPascalParser();
  TPascalParser(const TPascalParser &) = delete;
  TPascalParser &operator=(const TPascalParser &) = delete;

  // Takes its own copy of `Text` (the whole preprocessed unit) and puts the
  // scanner on the first token; the range state starts at default.
  void SetLine(std::string Text, int LineNumber = 1);

  // Restarts the counters at line 1, column 1 and fills the window from the
  // scanner's current token; fires onDirective when the first token is a
  // directive comment (it stays the current token).
  void Prime();
  // Moves the window on by one token and returns the new current token.
  const TToken &Advance();

  // True when the scanner (at Lookahead2) stands at the end of the text.
  bool IsLineEnd() const { return FSource.IsLineEnd(); }

  // Whether a relational operator follows the simple expression that starts
  // at Lookahead1. The text from there is read without moving the window, up
  // to the first token outside brackets that cannot continue a simple
  // expression: a relational operator (true), or a separator, a closing
  // bracket, ":" or ":=", "..", a reserved word that is no operator, or the
  // end of the text (false).
  bool RelationFollows() const;

  // The window. After Prime all but PreviousToken are non-null.
  std::unique_ptr<TToken> PreviousToken;
  std::unique_ptr<TToken> CurrentToken;
  std::unique_ptr<TToken> Lookahead1;
  std::unique_ptr<TToken> Lookahead2;

  // Counters of the scan position, from 1.
  int32_t Line = 1;
  int32_t Column = 1;

  // Installed by the compiler; only onDirective is fired, with the
  // directive's lower-case text.
  TCommentEvent Comment;
  TEolEvent EndOfLine;
  TDirecEvent onDirective;

  const TPascalTokenSource &Source() const { return FSource; }
  const std::string &Text() const { return FText; }

private:
  void Skip(bool SkipComments);
  std::unique_ptr<TToken> ReadToken();
  void NextToken() { FSource.NextToken(); }
  void FireDirective(const TToken &Token);

  std::string FText;
  TPascalTokenSource FSource;
};
