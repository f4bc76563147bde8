// The code model's Pascal scanner and parser: TPascalScanner turns the
// bytes of an editor page into tokens, TPascalParser30 reads them by
// recursive descent with one token of look-ahead and builds the code model
// (unElements.h): the routine list with each routine's parameters,
// declarations and identifier references, the units of the uses clause, the
// begin/end, case/end and repeat/until pairs and the syntax errors.
//
// The grammar is tolerant: a syntax error is recorded and parsing goes on
// with the next step of the production, so a page that is being typed still
// gives its routines. An error is recorded only when at least two tokens were
// read since the previous report (recorded or not), so one mistake gives one
// error. No input makes the parser throw, loop or recurse without bound:
// nesting deeper than MaxNesting levels is cut off with an error.
//
// Positions are 1-based: lines counted at CR, and at LF not preceded by CR;
// a column is the distance from the last line end, so columns count bytes
// as the editor does.
//
// A parser is filled by one Parse (on any thread) and then only read; the
// editor swaps whole parser objects, so a reader never sees a half-built one.
// ScanLabels replaces the routine list by the labels of a PIC assembly text.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "unElements.h"

// Terminal numbers; the error texts name them.
enum TPasTerminal : uint8_t {
  syEOF, syIdent, syHexNumber, syBinNumber, syInteger, syReal, syString, syUses, sySemicolon, syPoint,
  syProgram, syUnit, syLParen, syRParen, syImplementation, syLabel, syComma, syConst, syColon, syEqual,
  syCaret, syPlus, syMinus, syType, syPacked, syDotDot, syArray, syLBrack, syRBrack, syOf,
  syStringKw, syRecord, syEnd, sySet, syFile, syCase, syVar, syAbsolute, syVolatile, syRegister,
  syOrg, syProcedure, syFunction, syForward, syBegin, syAssign, syGoto, syWhile, syDo, syRepeat,
  syUntil, syIf, syThen, syElse, syFor, syTo, syDownto, syWith, syAsm, syLess,
  syGreater, syLessEqual, syGreaterEqual, syNotEqual, syIn, syOr, syXor, syStar, sySlash, syDiv,
  syMod, syAnd, syShl, syShr, syNot, syAt, syNil,
  syIllegal,  // any character no token starts with; also "$", "0x", "%" without digits
  syTerminalCount
};

struct TPasToken {
  int Kind = syEOF;
  std::string Text;  // as written, at most 255 characters
  int32_t Line = 1, Column = 1;
  size_t Pos = 0;  // byte offset of the first character
};

// Tokens of a text. The text must outlive the scanner. Character 26, a NUL
// byte and the end of the text end the file. Comments ("{ }", "(* *)", "//"
// to the line end) and blanks are skipped; comments do not nest and an
// unterminated one runs to the end of the file.
class TPascalScanner {
public:
  explicit TPascalScanner(std::string_view Source) : FSource(Source) {}
  TPasToken Get();
  // The keyword number of an identifier (any letter case); syIdent when none.
  static int KeywordKind(std::string_view Word);

private:
  unsigned char Ch() const;
  unsigned char ChAt(size_t Pos) const;
  void Next();
  void SkipBlanksAndComments();
  void Number(TPasToken &Token);
  void StringLiteral(TPasToken &Token);
  void Symbol(TPasToken &Token);

  std::string_view FSource;
  size_t FPos = 0;
  int32_t FLine = 1;
  int64_t FLineStart = -1;  // offset of the last line end
};

// One recorded syntax error: its number (see ErrorText) and the position of
// the token where it was found.
struct TParseError {
  int32_t Number = 0;
  int32_t Line = 0, Column = 0;
};

class TPascalParser30 {
public:
  TPascalParser30();
  TPascalParser30(const TPascalParser30 &) = delete;
  TPascalParser30 &operator=(const TPascalParser30 &) = delete;

  // The model: "main" (kind 0) first, then every procedure and function
  // heading in source order, nested ones and routine-typed parameters
  // included. GlobalElement is "main" (owned by RoutineList; null after
  // ScanLabels).
  TElementList RoutineList;
  TElementList UsesList;
  TPairs Pairs;
  std::vector<TParseError> Errors;
  TElement *GlobalElement = nullptr;

  // The text Parse reads (the page writes its lines joined by CR LF); read
  // from SourceFileName instead when that is set.
  std::string SourceStream;
  std::string SourceFileName;
  bool ClearSourceStream = true;
  int GenListWhen = 2;
  // Texts of error numbers beyond the table; "Error: n (data)" when unset.
  std::function<std::string(int Number, const std::string &Data)> OnCustomError;

  // Deepest nesting of statements, expressions and types that is followed.
  static constexpr int MaxNesting = 200;

  // Parses the source into a fresh model.
  void Parse();
  // The first routine whose lines Line..EndLine hold Line; GlobalElement
  // when none does.
  TElement *RoutineAtLine(int32_t Line) const;
  bool HasErrorOnLine(int32_t Line) const;
  std::string ErrorText(int Number, const std::string &Data = "") const;
  static std::string Version() { return "Version: 1.0 Release 0 Build 82"; }

  // The label scan of ".asm" and ".qdm" pages: RoutineList becomes one
  // element per label token of the PIC assembly text (name without its ":",
  // line counted from 1, column 0): a routine label (kind 1, TypeText
  // ": type") unless its name holds "_L_" or begins with "L_end_", then a
  // local label (kind 0).
  void ScanLabels(std::string_view Text);

private:
  using TElementRefs = std::vector<TElement *>;

  // --- token stream
  void Get();
  bool Expect(int Kind);
  void SynErr(int Number);
  bool Is(int Kind) const { return FLa.Kind == Kind; }
  bool StartsConstant() const;
  bool StartsExpression() const;
  bool StartsBlock() const;

  // --- productions
  void Program();
  void NameSection();
  void Block(bool MainBlock);
  void LabelItem();
  void ConstDef();
  std::string ConstValue();
  std::string ConstTuple();
  void TypeDef();
  void VarDecl();
  void ProcDeclarations();
  void ProcedureHeading(uint8_t Kind);
  void FormalParameters();
  void FormalSection();
  std::string ParamType();
  void Body();
  std::string Type();
  std::string SimpleType();
  std::string StructType();
  std::string StringType();
  std::string IndexList();
  std::string Bound();
  std::string FieldList();
  std::string VariantPart();
  std::string Constant();
  std::string UnsignedNumber();
  void UnsignedInt();
  void CompoundStatement();
  void StatementList();
  void Statement();
  void AssignmentOrCall();
  void CaseStatement();
  void CaseLabel();
  void ForStatement();
  void RepeatStatement();
  void Expression();
  void SimpleExpression();
  void Term();
  void Factor();
  void ActualParameters();
  void Designator();
  // IdentList into Target (nullptr: the names are read, no elements made).
  TElementRefs IdentList(TElementList *Target, std::string *Text = nullptr);

  // --- building the model
  TElement *NewElement(TElementList &List, const TPasToken &Name, uint8_t Kind);
  void AddReference(uint8_t Kind, const TPasToken &Token, const std::string &Name);
  size_t OpenPair();
  void ClosePair(size_t Index, size_t ErrorsBefore);
  void EndRoutine(const TPasToken &Last);
  void SetCurrentEnd(const TPasToken &Token);

  TPascalScanner *FScanner = nullptr;
  TPasToken FT, FLa;  // the last token read and the look-ahead
  int FErrDist = 2;
  TElement *FCurrent = nullptr;      // where declarations and references go
  TElement *FCurrentType = nullptr;  // the type being defined
  std::vector<TElement *> FOuter;    // routines around the current one
  bool FMainBody = true;             // the main block's BEGIN is still to come
  bool FReferences = true;           // designators add references
  std::vector<TPasToken> *FCollect = nullptr;  // tokens read, when set
  int FDepth = 0;
  static constexpr size_t NoPair = size_t(-1);
};
