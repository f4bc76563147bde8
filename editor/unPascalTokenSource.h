// Token source of the Pascal highlighter. The editor colours pages with it and
// the compiler's tokenizer (TPascalParser) reads whole preprocessed units
// through it, so both agree on what a token is; the numbers of TPasTokenKind
// are part of that interface.
//
// Whole texts with line breaks work as one line: each line break is a blank
// token (CR LF together, a lone LF or CR), and comments spanning lines go on
// after it because the range state carries over inside the text. Strings
// never continue on the next line.
#pragma once
#include "unTokenSource.h"

enum TPasTokenKind : uint8_t {
  ptkAsm = 0,
  ptkComment = 1,
  ptkIdentifier = 2,
  ptkKey = 3,
  ptkNull = 4,  // end of line / end of text
  ptkNumber = 5,
  ptkSpace = 6,  // a blank run or one line break
  ptkString = 7,
  ptkSymbol = 8,
  ptkUnknown = 9,
  ptkFloat = 10,
  ptkHex = 11,
  ptkBinary = 12,
  ptkDirective = 13,  // "{$" comment
  ptkChar = 14,       // "#" character constant
  ptkLabel = 15,      // identifier and ":" ending the line
};

// Range state at the end of the text read so far. 0 set from outside behaves
// like 8; the scanner never enters it.
enum TPasRangeState : uint8_t {
  prsUnknown = 0,
  prsAnsi = 1,     // "(*" comment
  prsAnsiAsm = 2,  // "(*" comment inside asm
  prsAsm = 3,      // from the reserved word asm to end
  prsBor = 4,      // "{" comment
  prsBorAsm = 5,   // "{" comment inside asm
  prsProperty = 6,
  prsExports = 7,
  prsDefault = 8,
};

// Attribute indexes, in the order the highlighter adds them.
enum TPasAttribute : int {
  paAsm, paComment, paDirective, paIdentifier, paKey, paNumber, paFloat,
  paHex, paBinary, paSpace, paString, paChar, paSymbol, paLabel,
};

class TPascalTokenSource final : public TTokenSource {
public:
  TPascalTokenSource() = default;

  // The range state is not touched: it is the state the text starts in.
  void SetLine(std::string_view Text, int LineNumber) override;
  void NextToken() override;
  bool IsLineEnd() const override { return FTokenID == ptkNull; }

  // The raw kind, except that inside an asm block (range state 3) every
  // token other than a comment, a blank or the end of line reads as asm (0),
  // unless it is the word asm that opened the block.
  TPasTokenKind CurrentTokenKind() const {
    if (FRange == prsAsm && !FAsmStart && FTokenID != ptkComment && FTokenID != ptkNull && FTokenID != ptkSpace)
      return ptkAsm;
    return FTokenID;
  }
  TPasTokenKind RawTokenKind() const { return FTokenID; }
  int TokenKind() const override { return CurrentTokenKind() & 0x7F; }
  int TokenAttribute() const override;
  int DefaultAttribute(int Index) const override;
  std::span<const TTokenAttributeInfo> Attributes() const override;

  int RangeState() const override { return FRange; }
  void SetRangeState(int Value) override { FRange = uint8_t(Value & 0xFF); }
  void ResetRangeState() override { FRange = prsDefault; }

  static const char *const DefaultFilter;

private:
  void ScanByFirstChar();
  void LineBreakToken();
  void BlankRun();
  void WordToken();
  void NumberToken();
  void DigitsToken(TPasTokenKind Kind, bool (*Digit)(unsigned char));
  void StringToken();
  void BraceComment(size_t SearchFrom);
  void AnsiComment(size_t SearchFrom);
  void LineComment();
  void Symbol(size_t Length);
  void ContinueComment();

  TPasTokenKind FTokenID = ptkNull;
  uint8_t FRange = prsDefault;
  bool FAsmStart = false;
};
