// Token source of the PIC assembly highlighter: the ".asm" listings a build
// writes (read-only editor pages) and the debugger's trace text. It also
// serves the label scan of ".asm" and ".qdm" pages, which reads a whole
// page as one text and collects the label tokens, counting lines from the
// blank tokens that hold a line feed; the kind numbers are fixed for it.
//
// Every token ends on its own line, so there is no range state.
#pragma once
#include "unTokenSource.h"

enum TPicAsmTokenKind : uint8_t {
  atkComment = 0,
  atkIdentifier = 1,
  atkKey = 2,
  atkNull = 3,  // end of line / end of text
  atkNumber = 4,
  atkSpace = 5,
  atkString = 6,
  atkSymbol = 7,
  atkLabel = 8,
  atkSpecialComment = 9,  // "^" to the end of the line
};

enum TPicAsmAttribute : int {
  aaComment, aaSpecialComment, aaIdentifier, aaKey, aaNumber, aaSpace, aaString, aaSymbol, aaLabel,
};

class TPicAsmTokenSource final : public TTokenSource {
public:
  void SetLine(std::string_view Text, int LineNumber) override;
  void NextToken() override;
  bool IsLineEnd() const override { return FTokenID == atkNull; }
  int TokenKind() const override { return FTokenID; }
  int TokenAttribute() const override;
  int DefaultAttribute(int Index) const override;
  std::span<const TTokenAttributeInfo> Attributes() const override;

  int RangeState() const override { return 0; }
  void SetRangeState(int) override {}
  void ResetRangeState() override {}

  // The mnemonics as one text, words separated by any non-word characters.
  static const char *const Mnemonics;

private:
  void WordToken();
  void NumberToken();
  void StringToken();
  void ToLineEnd(TPicAsmTokenKind Kind);

  TPicAsmTokenKind FTokenID = atkNull;
};
