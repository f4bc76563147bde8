// The ".qdx" tokenizer: a four-token window (previous, current and two
// tokens ahead) over the C token source, used by the device memory map to
// read the statements of its "#pragma" lines.
//
// Usage: SetLine(text) once per file, Prime, then read CurrentToken and call
// Next until the window reaches the end (CurrentToken.Kind == ctkNull). After
// Prime the current token is still the empty token of construction; the first
// Next makes the first token of the text current.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "editor/unCTokenSource.h"

// One token of the window.
class TCToken {
public:
  std::string Text;
  // The compared copy of the text: lower case, so statement words match
  // whatever their spelling.
  std::string LowerText;
  // Offset of the token's first character in the text.
  int32_t Position = 0;
  TCppTokenKind Kind = ctkUnknown;
  TCppExtTokenKind ExtKind = xtkNonSymbol;

  void SetText(std::string_view S);
};

class TCParser {
public:
  TCParser() = default;
  TCParser(const TCParser &) = delete;
  TCParser &operator=(const TCParser &) = delete;

  // Takes its own copy of `Text` and puts the scanner on its first token
  // (range state reset). The window is left as it was until Prime.
  void SetLine(std::string Text, int LineNumber = 1);

  // Sets CurrentToken.Position to 0 and fills Lookahead1 and Lookahead2 with
  // the next two tokens that are no blank, line end or comment; fires
  // DoPreProcInfo when Lookahead1 is a preprocessor directive. PreviousToken
  // and CurrentToken keep their contents.
  void Prime();
  // Shifts the window by one token: the scanner moves on, skipping line ends
  // and comments (and blanks while SkipSpace is set), and stops at the end
  // of the text; fires DoPreProcInfo when Lookahead1 is a directive.
  void Next();

  // True when the scanner (two tokens ahead of CurrentToken) stands on the
  // end of the text.
  bool IsLineEnd() const { return FSource.IsLineEnd(); }
  // True when the current token is the end of the text.
  bool AtEnd() const { return CurrentToken.Kind == ctkNull; }

  TCToken PreviousToken;
  TCToken CurrentToken;
  TCToken Lookahead1;
  TCToken Lookahead2;

  bool SkipSpace = true;
  std::function<void()> DoPreProcInfo;
  // Present for the comment hook of the ".qdx" reader; never fired.
  std::function<void(const std::string &)> Comment;

  const TCTokenSource &Source() const { return FSource; }

private:
  void SkipTokens(bool AllBlanks);
  void ReadToken(TCToken &Token);
  void FireDirective();

  std::string FText;
  TCTokenSource FSource;
};
