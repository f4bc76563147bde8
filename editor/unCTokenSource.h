// Token source of the C highlighter: C text with the dialect words of
// embedded C compilers, split into tokens with a kind (TCppTokenKind), an
// extended kind naming the operator or the C type/statement word
// (TCppExtTokenKind) and a display attribute.
//
// The device memory-map reader (TCParser) scans whole ".qdx" texts with it and
// stores each token's text, end offset, kind and extended kind, so the numbers
// of both enumerations are fixed.
//
// Range states carry block comments, asm statements and blocks, continued
// strings and continued directives from one line to the next. Whole texts
// with line breaks work as one line: each line break is a blank token and
// comments go on after it.
#pragma once
#include "unTokenSource.h"

enum TCppTokenKind : uint8_t {
  ctkAsm = 0,
  ctkComment = 1,
  ctkDirective = 2,
  ctkIdentifier = 3,
  ctkKey = 4,
  ctkNull = 5,  // end of line / end of text
  ctkNumber = 6,
  ctkSpace = 7,
  ctkString = 8,
  ctkSymbol = 9,
  ctkUnknown = 10,  // invalid
  ctkChar = 11,
  ctkFloat = 12,
  ctkHex = 13,
  ctkOctal = 14,
  ctkBinary = 15,
};

// Which operator, punctuation or type/statement word a token is; 95 for every
// other token. 53 is not used.
enum TCppExtTokenKind : uint8_t {
  xtkAdd = 0,            // +
  xtkAddressOf = 1,      // &
  xtkArrow = 2,          // ->
  xtkBitComplement = 3,  // ~
  xtkBraceClose = 4,     // }
  xtkBraceOpen = 5,      // {
  xtkColon = 6,          // :
  xtkComma = 7,          // ,
  xtkDecrement = 8,      // --
  xtkDivide = 9,         // /
  xtkEllipse = 10,       // ...
  xtkGreaterThan = 11,   // >
  xtkGreaterEqual = 12,  // >=
  xtkIncOr = 13,         // |
  xtkIncrement = 14,     // ++
  xtkLessThan = 15,      // <
  xtkLessEqual = 16,     // <=
  xtkLogAnd = 17,        // &&
  xtkLogNot = 18,        // !
  xtkLogEqual = 19,      // ==
  xtkLogOr = 20,         // ||
  xtkMod = 21,           // %
  xtkNotEqual = 22,      // !=
  xtkPoint = 23,         // .
  xtkQuestion = 24,      // ?
  xtkRoundClose = 25,    // )
  xtkRoundOpen = 26,     // (
  xtkScope = 27,         // ::
  xtkSemicolon = 28,     // ;
  xtkShiftLeft = 29,     // <<
  xtkShiftRight = 30,    // >>
  xtkSquareClose = 31,   // ]
  xtkSquareOpen = 32,    // [
  xtkStar = 33,          // *
  xtkSubtract = 34,      // -
  xtkXor = 35,           // ^
  xtkDo = 36,
  xtkAssign = 37,             // =
  xtkAddAssign = 38,          // +=
  xtkAndAssign = 39,          // &=
  xtkDivideAssign = 40,       // /=
  xtkOrAssign = 41,           // |=
  xtkModAssign = 42,          // %=
  xtkMultiplyAssign = 43,     // *=
  xtkShiftLeftAssign = 44,    // <<=
  xtkShiftRightAssign = 45,   // >>=
  xtkSubtractAssign = 46,     // -=
  xtkXorAssign = 47,          // ^=
  xtkConst = 48,
  xtkVolatile = 49,
  xtkTypedef = 50,
  xtkStatic = 51,
  xtkRegister = 52,
  xtkExtern = 54,
  xtkStruct = 55,
  xtkUnion = 56,
  xtkUnsigned = 57,
  xtkSigned = 58,
  xtkChar = 59,
  xtkShort = 60,
  xtkInt = 61,
  xtkLong = 62,
  xtkFloat = 63,
  xtkDouble = 64,
  xtkVoid = 65,
  xtkEnum = 66,
  xtkSizeof = 67,
  xtkOrg = 68,
  xtkAbsolute = 69,
  xtkDefault = 70,
  xtkCase = 71,
  xtkIf = 72,
  xtkElse = 73,
  xtkSwitch = 74,
  xtkWhile = 75,
  xtkFor = 76,
  xtkGoto = 77,
  xtkContinue = 78,
  xtkBreak = 79,
  xtkReturn = 80,
  xtkData = 81,
  xtkIdata = 82,
  xtkXdata = 83,
  xtkCode = 84,
  xtkBdata = 85,
  xtkPdata = 86,
  xtkCompact = 87,
  xtkSmall = 88,
  xtkLarge = 89,
  xtkSfr = 90,
  xtkBit = 91,
  xtkSbit = 92,
  xtkAt = 93,
  xtkIlevel = 94,
  xtkNonSymbol = 95,
};

// Range state at the end of the text read so far. 6, 8, 9 and values above
// 11 read as 0 when the next token is read.
enum TCppRangeState : uint8_t {
  crsDefault = 0,
  crsComment = 1,            // "/*" ... "*/"
  crsCommentInAsm = 2,       // "/*" inside an asm statement
  crsCommentInAsmBlock = 3,  // "/*" inside an asm block
  crsAsm = 4,                // after asm/_asm/__asm up to ";" or the line end
  crsAsmBlock = 5,           // "{" after asm up to "}"
  crsDirectiveComment = 7,   // "/*" inside a directive
  crsMultiLineString = 10,   // string ended by a backslash at the end of the text
  crsMultiLineDirective = 11,
};

// Attribute indexes, in the order the highlighter adds them.
enum TCppAttribute : int {
  caAsm, caComment, caIdentifier, caInvalid, caKey, caNumber, caChar, caFloat,
  caHex, caOctal, caSpace, caString, caSymbol, caBinary, caDirective,
};

class TCTokenSource final : public TTokenSource {
public:
  TCTokenSource() = default;

  // A range state left inside an asm statement is reset first: an asm
  // statement never continues on the next line.
  void SetLine(std::string_view Text, int LineNumber) override;
  void NextToken() override;
  bool IsLineEnd() const override { return FTokenID == ctkNull; }

  // The raw kind, except that inside an asm statement or block every token
  // other than a comment, a blank or the end of line reads as asm (0),
  // unless it is the word or "{" that opened the asm code.
  TCppTokenKind CurrentTokenKind() const;
  TCppExtTokenKind CurrentExtTokenKind() const { return FExtTokenID; }
  TCppTokenKind RawTokenKind() const { return FTokenID; }
  int TokenKind() const override { return CurrentTokenKind() & 0x7F; }
  int TokenAttribute() const override;
  int DefaultAttribute(int Index) const override;
  std::span<const TTokenAttributeInfo> Attributes() const override;

  int RangeState() const override { return FRange; }
  void SetRangeState(int Value) override { FRange = uint8_t(Value & 0xFF); }
  void ResetRangeState() override { FRange = crsDefault; }

  static const char *const DefaultFilter;

private:
  void ScanByFirstChar();
  void LineBreakToken();
  void BlankRun();
  void WordToken();
  void NumberToken();
  void CharToken();
  void StringToken(size_t From);
  void DirectiveToken();
  void SlashToken();
  void BlockCommentToken(size_t SearchFrom, bool Opening);
  void ContinueBlockComment();
  void ContinueString();
  void ContinueDirective();
  void Symbol(size_t Length, TCppExtTokenKind Ext);
  void SymbolWithAssign(TCppExtTokenKind Alone, TCppExtTokenKind WithAssign);
  void Invalid();

  TCppTokenKind FTokenID = ctkNull;
  TCppExtTokenKind FExtTokenID = xtkNonSymbol;
  uint8_t FRange = crsDefault;
  bool FAsmStart = false;
  // The first character above code 32 of the whole text is "#": only then
  // does a "#" start a directive.
  bool FDirectiveLine = false;
};
