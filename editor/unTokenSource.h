// The token interface shared by the highlighters' scanners.
//
// A token source reads one text (an editor line, or a whole unit with its
// line breaks) one token at a time. It keeps a view of the caller's text, not
// a copy: the text must stay alive and unchanged from SetLine until the last
// token has been read. The text ends at its length; a NUL byte inside it is an
// ordinary (unknown) character, so a stray NUL never hides the rest of a file.
//
// Every character belongs to exactly one token; at the end of the text the
// source yields an empty end-of-line token again and again without moving.
// Between lines only the range state carries over (multi-line comments, asm
// blocks, continued strings); the editor stores it per line and gives it back
// before the next line.
//
// Scanning allocates nothing; only TokenText builds a string. An instance is
// used by one thread at a time; the shared character and word tables are
// immutable after their first use.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// One display attribute of a highlighter: its name (also its section name in
// colour schemes) and its default style. Colours come from schemes only.
struct TTokenAttributeInfo {
  const char *Name;
  bool Bold;
  bool Italic;
  int32_t Foreground = -1;  // default text colour as 0xRRGGBB; -1 none
};

class TTokenSource {
public:
  virtual ~TTokenSource() = default;

  // Takes `Text` as the input, sets the scan position to 0, stores
  // `LineNumber` and reads the first token. The range state is the state the
  // text starts in (each scanner documents what it resets).
  virtual void SetLine(std::string_view Text, int LineNumber) = 0;
  virtual void NextToken() = 0;
  virtual bool IsLineEnd() const = 0;

  // The token kind with the scanner's asm override applied, as a number.
  virtual int TokenKind() const = 0;
  // Index of the current token's attribute in Attributes(); -1 for none
  // (the end-of-line token).
  virtual int TokenAttribute() const = 0;
  // Attribute index for the editor's default roles (0 comment, 1 identifier,
  // 2 reserved word, 3 string, 4 space, 5 symbol, ...); -1 for none.
  virtual int DefaultAttribute(int Index) const = 0;
  virtual std::span<const TTokenAttributeInfo> Attributes() const = 0;

  virtual int RangeState() const = 0;
  // Takes the low byte of `Value`.
  virtual void SetRangeState(int Value) = 0;
  virtual void ResetRangeState() = 0;

  std::string TokenText() const { return std::string(TokenView()); }
  std::string_view TokenView() const { return FText.substr(FTokenPos, FRun - FTokenPos); }
  // Offset of the current token's first character.
  int TokenStart() const { return int(FTokenPos); }
  // Offset of the first character after the current token (the scan position).
  int TokenEnd() const { return int(FRun); }
  int LineNumber() const { return FLineNumber; }
  std::string_view Text() const { return FText; }

  // The editor's word characters: digits, ASCII letters, "_" and the
  // Latin-1 letters 192-214, 216-246, 248-255.
  static bool IsIdentifierCharacter(unsigned char C);
  // This highlighter's word characters (IsIdentifierCharacter unless the
  // language says otherwise).
  virtual bool IdentifierCharacter(unsigned char C) const { return IsIdentifierCharacter(C); }

protected:
  // Character at offset P, or 0 past the end (callers test AtEnd first
  // where a NUL byte and the end of the text must differ).
  unsigned char Ch(size_t P) const { return P < FText.size() ? (unsigned char)FText[P] : 0; }
  bool AtEnd(size_t P) const { return P >= FText.size(); }
  // The end of the text, LF or CR: where strings, line comments and
  // unterminated block comments stop.
  bool AtLineBreak(size_t P) const {
    if (P >= FText.size()) return true;
    char c = FText[P];
    return c == '\n' || c == '\r';
  }
  void StartText(std::string_view Text, int LineNumber) {
    FText = Text;
    FLineNumber = LineNumber;
    FRun = 0;
  }

  std::string_view FText;
  int FLineNumber = 0;
  size_t FRun = 0;       // scan position
  size_t FTokenPos = 0;  // start of the current token
};

// Character classes shared by the scanners.
namespace TokenChars {
constexpr bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
constexpr bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool IsWordStart(unsigned char c) { return IsLetter(c) || c == '_'; }
constexpr bool IsWordChar(unsigned char c) { return IsWordStart(c) || IsDigit(c); }
constexpr bool IsHexDigit(unsigned char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Blank characters of a run: codes 1-9, 11, 12, 14-32 (LF and CR are line
// breaks, tokens of their own).
constexpr bool IsBlankRunChar(unsigned char c) { return c >= 1 && c <= 32 && c != '\n' && c != '\r'; }
constexpr unsigned char LowerAscii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
}  // namespace TokenChars
