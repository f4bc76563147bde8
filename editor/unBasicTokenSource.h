// Token source of the Basic highlighter: Basic text with the words of the
// embedded Basic dialects of PIC compilers. No editor page is coloured with
// it; the main window keeps one for the colour schemes.
//
// The scanner has no multi-line constructs. Its one piece of state between
// lines is the asm flag (set by the word "asm", cleared by "end"), under
// which "#...#" reads as an identifier instead of a directive; RangeState
// reports that flag (0 or 1) so the editor restyles the lines after a change
// of it as it does for the other languages' range states.
#pragma once
#include "unTokenSource.h"

enum TVBTokenKind : uint8_t {
  vtkComment = 0,
  vtkIdentifier = 1,
  vtkKey = 2,
  vtkNull = 3,  // end of line / end of text
  vtkNumber = 4,
  vtkHex = 5,
  vtkSpace = 6,
  vtkString = 7,
  vtkSymbol = 8,
  vtkLabel = 9,
  vtkFloat = 11,
  vtkBinary = 12,
  vtkDirective = 13,
  vtkUnknown = 14,
};

// Attribute indexes, in the order the highlighter adds them.
enum TVBAttribute : int {
  vaDirective, vaComment, vaIdentifier, vaKey, vaBinary, vaNumber, vaFloat, vaSpace, vaString, vaSymbol,
  vaHex, vaLabel,
};

class TBasicTokenSource final : public TTokenSource {
public:
  // The asm flag is not touched.
  void SetLine(std::string_view Text, int LineNumber) override;
  void NextToken() override;
  bool IsLineEnd() const override { return FTokenID == vtkNull; }
  int TokenKind() const override { return FTokenID; }
  int TokenAttribute() const override;
  int DefaultAttribute(int Index) const override;
  std::span<const TTokenAttributeInfo> Attributes() const override;

  int RangeState() const override { return FAsm ? 1 : 0; }
  void SetRangeState(int Value) override { FAsm = (Value & 0xFF) != 0; }
  void ResetRangeState() override { FAsm = false; }
  bool AsmFlag() const { return FAsm; }

private:
  void WordToken();
  void NumberToken();
  void StringToken();
  void ToLineEnd(TVBTokenKind Kind);

  TVBTokenKind FTokenID = vtkNull;
  bool FAsm = false;
};
