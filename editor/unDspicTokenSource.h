// Token source of the dsPIC (16-bit PIC24/dsPIC) assembly highlighter. No
// editor page is coloured with it; the main window keeps one for the colour
// schemes. Unlike the other sources it keeps its own copy of the line, so the
// caller's text need not stay alive.
#pragma once
#include <string>

#include "unTokenSource.h"

enum TDsPicAsmTokenKind : uint8_t {
  dtkComment = 0,
  dtkIdentifier = 1,
  dtkIndirect = 2,  // "[...]"
  dtkKey = 3,
  dtkNull = 4,  // end of line / end of text
  dtkNumber = 5,
  dtkSpace = 6,
  dtkLabel = 7,
  dtkUnknown = 8,
};

// 0 none, 1 inside a brace comment, 2 inside an indirect address (left at
// the next token).
enum TDsPicRangeState : uint8_t { drsNone = 0, drsBraceComment = 1, drsIndirect = 2 };

enum TDsPicAttribute : int { daComment, daIdentifier, daIndirect, daKey, daNumber, daLabel, daSpace };

class TDspicTokenSource final : public TTokenSource {
public:
  // Copies Text; the range state does not change.
  void SetLine(std::string_view Text, int LineNumber) override;
  void NextToken() override;
  bool IsLineEnd() const override { return FTokenID == dtkNull; }
  int TokenKind() const override { return FTokenID; }
  int TokenAttribute() const override;
  int DefaultAttribute(int Index) const override;
  std::span<const TTokenAttributeInfo> Attributes() const override;

  int RangeState() const override { return FRange; }
  void SetRangeState(int Value) override { FRange = uint8_t(Value & 0xFF); }
  void ResetRangeState() override { FRange = drsNone; }

  // "A" to "Z", "_" and "a" to "z": no digits.
  bool IdentifierCharacter(unsigned char C) const override { return TokenChars::IsWordStart(C); }

private:
  void WordToken();
  void BraceComment(size_t SearchFrom);

  std::string FLine;
  TDsPicAsmTokenKind FTokenID = dtkNull;
  uint8_t FRange = drsNone;
};
