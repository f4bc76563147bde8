// Cuts a source text into the preprocessor's tokens: comments, directives it
// handles, and text runs (everything else, unknown directives included).
//
// Comments: "{" to and including "}", "(*" to and including "*)" (searched
// after the opening, so "(*)" does not close), "//" up to the line feed or the
// end of the text. A "{" or "(*" that nothing closes is an error at its own
// line and column ("Comment '{' is not closed: ..."). A text run ends before the
// next comment opening or the end of the text; a "'" inside it opens a string
// literal that must close on its line ("String not terminated").
//
// A "{$" or "(*$" comment whose word is i, include, ifdef, ifndef, else,
// endif, define or undefine (any case) is that directive; its argument (the
// symbol, or the file name of an include) is read from inside the comment.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "PppState.h"

enum PppToken : uint8_t {
  ptEof = 0,
  ptComment = 1,
  ptText = 2,
  ptDefine = 3,
  ptUndef = 4,
  ptIfdef = 5,
  ptIfndef = 6,
  ptElse = 7,
  ptEndif = 8,
  ptInclude = 9,
};

// "(Line: n): message"; for an included file the message names the file.
// The place goes with it as well, for the messages window's line column:
// Line and Column (both from 1) in the file FileName (the path of an
// included file; empty for the compiled source itself).
class EPppLexerError : public EPppError {
public:
  EPppLexerError(int Line, const std::string &Message, int Column = 1, std::string FileName = {});
  int Line;
  int Column;
  std::string FileName;
};

class TPppLexer {
public:
  // Reads `Buffer`, which the caller keeps alive and unchanged while the
  // lexer lives (no copy of a unit's text is made); `FileName` (empty for
  // the compiled source itself) only names the file in error messages.
  explicit TPppLexer(std::string_view Buffer, std::string FileName = {});
  TPppLexer(const TPppLexer &) = delete;
  TPppLexer &operator=(const TPppLexer &) = delete;

  // Back to the start of the text, line 1, and reads the first token.
  void Reset();
  void Next();
  // Raises EPppLexerError at the line where the current token starts.
  [[noreturn]] void Error(const std::string &Message) const;

  PppToken Token = ptEof;
  // The token's whole text (for a comment or directive: the raw comment).
  std::string_view TokenText;
  // Directives: the symbol or the include file name; other tokens: TokenText.
  std::string TokenValue;
  // Line of the scan position (from 1) and of the current token's start.
  int LineNumber = 1;
  int TokenLine = 1;

  const std::string &FileName() const { return FFileName; }
  std::string_view Buffer() const { return FBuffer; }

private:
  size_t CommentEnd(size_t Start) const;
  size_t TextRunEnd(size_t Start) const;
  void ClassifyComment();
  void ReadSymbolArgument(size_t From);
  void ReadFileArgument(size_t From);
  int LineEndsIn(size_t From, size_t To) const;
  int ColumnOf(size_t Offset) const;
  [[noreturn]] void ErrorAt(size_t Offset, const std::string &Message) const;

  std::string_view FBuffer;
  std::string FFileName;
  size_t FPos = 0;
  size_t FTokenStart = 0;
};
