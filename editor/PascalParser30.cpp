// TPascalParser30: the productions of the code model's Pascal grammar, each
// under its rule. Braces mean repetition, brackets an option; the number in
// parentheses is the production's "invalid" error.
//
// Conventions: Expect(t) reads t when it is the look-ahead, else reports
// error t and reads nothing; an alternative without a matching start token
// reports its "invalid" error and reads nothing; there is no other recovery.
// Every loop reads a token per turn or ends, so any input ends the parse.
#include "PascalParser30.h"

#include <fstream>
#include <iterator>

#include "platform/StrUtils.h"
#include "unPicAsmTokenSource.h"

namespace {

// Names of the terminals in the error texts.
constexpr const char *TerminalNames[syTerminalCount] = {
    "EOF", "identifier", "hexnumber", "binnumber", "integer", "real", "sstring", "\"USES\"", "\";\"", "\".\"",
    "\"PROGRAM\"", "\"UNIT\"", "\"(\"", "\")\"", "\"IMPLEMENTATION\"", "\"LABEL\"", "\",\"", "\"CONST\"", "\":\"",
    "\"=\"", "\"^\"", "\"+\"", "\"-\"", "\"TYPE\"", "\"PACKED\"", "\"..\"", "\"ARRAY\"", "\"[\"", "\"]\"",
    "\"OF\"", "\"STRING\"", "\"RECORD\"", "\"END\"", "\"SET\"", "\"FILE\"", "\"CASE\"", "\"VAR\"", "\"ABSOLUTE\"",
    "\"VOLATILE\"", "\"REGISTER\"", "\"ORG\"", "\"PROCEDURE\"", "\"FUNCTION\"", "\"FORWARD\"", "\"BEGIN\"",
    "\":=\"", "\"GOTO\"", "\"WHILE\"", "\"DO\"", "\"REPEAT\"", "\"UNTIL\"", "\"IF\"", "\"THEN\"", "\"ELSE\"",
    "\"FOR\"", "\"TO\"", "\"DOWNTO\"", "\"WITH\"", "\"ASM\"", "\"<\"", "\">\"", "\"<=\"", "\">=\"", "\"<>\"",
    "\"IN\"", "\"OR\"", "\"XOR\"", "\"*\"", "\"/\"", "\"DIV\"", "\"MOD\"", "\"AND\"", "\"SHL\"", "\"SHR\"",
    "\"NOT\"", "\"@\"", "\"NIL\"", nullptr};

// The "invalid" errors, from 78.
constexpr const char *InvalidNames[] = {
    "UnsignedLiteral", "MulOp",           "Factor",        "AddOp",           "RelOp",     "SimpleExpression",
    "CaseLabel",       "ForStatement",    "AssignmentOrCall", "ParamType",    "FormalSection", "Body",
    "IndexList",       "StringType",      "StructType",    "Type",            "UnsignedNumber", "Constant",
    "Constant",        "SimpleType",      "ConstDef",      "UnsignedInt",     "ProcDeclarations", "NameSection"};

enum TInvalid : int {
  erUnsignedLiteral = 78, erMulOp, erFactor, erAddOp, erRelOp, erSimpleExpression, erCaseLabel, erForStatement,
  erAssignmentOrCall, erParamType, erFormalSection, erBody, erIndexList, erStringType, erStructType, erType,
  erUnsignedNumber, erSignedConstant, erConstant, erSimpleType, erConstDef, erUnsignedInt, erProcDeclarations,
  erNameSection
};
static_assert(erNameSection == 101);

bool IsNumber(int k) { return k == syHexNumber || k == syBinNumber || k == syInteger || k == syReal; }
bool IsRelOp(int k) {
  return k == syEqual || k == syLess || k == syGreater || k == syLessEqual || k == syGreaterEqual ||
         k == syNotEqual || k == syIn;
}
bool IsAddOp(int k) { return k == syPlus || k == syMinus || k == syOr || k == syXor; }
bool IsMulOp(int k) {
  return k == syStar || k == sySlash || k == syDiv || k == syMod || k == syAnd || k == syShl || k == syShr;
}
// Operators between the items of a constant list.
bool IsConstOp(int k) {
  return k == syPlus || k == syMinus || k == syDiv || k == syMod || k == syAnd || k == syShl || k == syShr;
}

// A token after which "+" or "-" is a binary operator.
bool EndsOperand(int k) { return IsNumber(k) || k == syIdent || k == syString || k == syRParen || k == syRBrack; }

std::string Join(const std::vector<std::string> &parts, const char *separator) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) s += (i ? separator : "") + parts[i];
  return s;
}

// Guards one level of nesting; past the limit the production is skipped.
class TNesting {
public:
  explicit TNesting(int &depth) : FDepth(depth) { ++FDepth; }
  ~TNesting() { --FDepth; }
  bool TooDeep() const { return FDepth > TPascalParser30::MaxNesting; }

private:
  int &FDepth;
};

}  // namespace

TPascalParser30::TPascalParser30() {
  GlobalElement = RoutineList.AddNew();
  GlobalElement->Name = "main";
  GlobalElement->Kind = ekProcedure;
}

// ---------------------------------------------------------------- interface

void TPascalParser30::Parse() {
  Errors.clear();
  RoutineList.Clear();
  UsesList.Clear();
  Pairs.clear();
  GlobalElement = RoutineList.AddNew();
  GlobalElement->Name = "main";
  GlobalElement->Kind = ekProcedure;
  FCurrent = GlobalElement;
  FCurrentType = nullptr;
  FOuter.clear();
  FMainBody = true;
  FReferences = true;
  FCollect = nullptr;
  FDepth = 0;
  FErrDist = 2;

  std::string fromFile;
  if (!SourceFileName.empty()) {
    std::ifstream in(SourceFileName, std::ios::binary);
    fromFile.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string &source = SourceFileName.empty() ? SourceStream : fromFile;
  // A UTF-8 byte order mark is no part of the text it marks.
  TPascalScanner scanner(WithoutByteOrderMark(source));
  FScanner = &scanner;
  FLa = TPasToken();
  Get();
  Program();
  FScanner = nullptr;
  if (ClearSourceStream) SourceStream.clear();
}

TElement *TPascalParser30::RoutineAtLine(int32_t Line) const {
  for (const auto &e : RoutineList)
    if (e->Line <= Line && Line <= e->EndLine) return e.get();
  return GlobalElement;
}

bool TPascalParser30::HasErrorOnLine(int32_t Line) const {
  for (const TParseError &e : Errors)
    if (e.Line == Line) return true;
  return false;
}

std::string TPascalParser30::ErrorText(int Number, const std::string &Data) const {
  if (Number >= 0 && Number < syIllegal) return std::string(TerminalNames[Number]) + " expected";
  if (Number == syIllegal) return "not expected";
  if (Number >= erUnsignedLiteral && Number <= erNameSection)
    return std::string("invalid ") + InvalidNames[Number - erUnsignedLiteral];
  if (OnCustomError) return OnCustomError(Number, Data);
  std::string s = "Error: " + std::to_string(Number);
  if (Data.find_first_not_of(" \t\r\n") != std::string::npos) s += " (" + Data + ")";
  return s;
}

void TPascalParser30::ScanLabels(std::string_view Text) {
  RoutineList.Clear();
  GlobalElement = nullptr;
  TPicAsmTokenSource source;
  source.SetLine(Text, 0);
  int32_t line = 1;
  for (; !source.IsLineEnd(); source.NextToken()) {
    const std::string_view token = source.TokenView();
    if (source.TokenKind() == atkSpace) {
      if (token.find('\n') != std::string_view::npos) ++line;
      continue;
    }
    if (source.TokenKind() != atkLabel) continue;
    TElement *e = RoutineList.AddNew();
    e->Name = std::string(token.substr(0, token.size() - (token.ends_with(':') ? 1 : 0)));
    e->Line = line;
    const bool local = e->Name.find("_L_") != std::string::npos || e->Name.starts_with("L_end_");
    e->Kind = local ? ekProcedure : ekFunction;
    e->TypeText = local ? "" : ": type";
  }
}

// ---------------------------------------------------------------- tokens

void TPascalParser30::Get() {
  FT = FLa;
  if (FCollect && FT.Kind != syEOF) FCollect->push_back(FT);
  FLa = FScanner->Get();
  ++FErrDist;
}

bool TPascalParser30::Expect(int Kind) {
  if (FLa.Kind == Kind) {
    Get();
    return true;
  }
  SynErr(Kind);
  return false;
}

void TPascalParser30::SynErr(int Number) {
  if (FErrDist >= 2) Errors.push_back({Number, FLa.Line, FLa.Column});
  FErrDist = 0;
}

bool TPascalParser30::StartsConstant() const {
  const int k = FLa.Kind;
  return k == syPlus || k == syMinus || k == syIdent || IsNumber(k) || k == syNot || k == syIllegal ||
         k == syString;
}

bool TPascalParser30::StartsExpression() const {
  const int k = FLa.Kind;
  return k == syPlus || k == syMinus || k == syIllegal || k == syIdent || IsNumber(k) || k == syString ||
         k == syNil || k == syLParen || k == syLBrack || k == syNot || k == syAt;
}

bool TPascalParser30::StartsBlock() const {
  const int k = FLa.Kind;
  return k == syImplementation || k == syLabel || k == syConst || k == syType || k == syVar ||
         k == syProcedure || k == syFunction || k == syBegin;
}

// ---------------------------------------------------------------- model

TElement *TPascalParser30::NewElement(TElementList &List, const TPasToken &Name, uint8_t Kind) {
  TElement *e = List.AddNew();
  e->Name = Name.Text;
  e->Line = Name.Line;
  e->Column = Name.Column;
  e->Kind = Kind;
  return e;
}

void TPascalParser30::AddReference(uint8_t Kind, const TPasToken &Token, const std::string &Name) {
  if (!FReferences) return;
  TElement *e = FCurrent->References.AddNew();
  e->Kind = Kind;
  e->Name = Name;
  e->Line = Token.Line;
  e->Column = Token.Column;
}

// A pair opens at a keyword that is the look-ahead; it is read here.
size_t TPascalParser30::OpenPair() {
  Pairs.push_back({FLa.Line, FLa.Column, 0, 0, FLa.Text, ""});
  Get();
  return Pairs.size() - 1;
}

// The closing keyword has just been read (or was missing: FT is not it). A
// pair around which an error was recorded is dropped. Pairs opened later
// are closed already, so Index still names this pair.
void TPascalParser30::ClosePair(size_t Index, size_t ErrorsBefore) {
  if (Index == NoPair || Index >= Pairs.size()) return;
  const bool closed = FT.Kind == syEnd || FT.Kind == syUntil;
  if (!closed || Errors.size() != ErrorsBefore) {
    Pairs.erase(Pairs.begin() + std::ptrdiff_t(Index));
    return;
  }
  Pairs[Index].Line2 = FT.Line;
  Pairs[Index].Column2 = FT.Column;
  Pairs[Index].Text2 = FT.Text;
}

void TPascalParser30::SetCurrentEnd(const TPasToken &Token) {
  FCurrent->EndLine = Token.Line;
  FCurrent->EndColumn = Token.Column;
}

// The end of a routine's body: its last token, its parameter text, and the
// routine around it becomes current again.
void TPascalParser30::EndRoutine(const TPasToken &Last) {
  if (FOuter.empty()) return;
  TElement *outer = FOuter.back();
  FOuter.pop_back();
  if (FCurrent != outer) {
    SetCurrentEnd(Last);
    std::vector<std::string> params;
    for (const auto &c : FCurrent->Children) {
      if (c->Scope == esParameter)
        params.push_back((c->Kind == ekConstant ? "const " : "") + c->Name + ": " + c->TypeText);
      else if (c->Scope == esVarParameter)
        params.push_back("var " + c->Name + ": " + c->TypeText);
    }
    FCurrent->ParamText = Join(params, "; ");
  }
  FCurrent = outer;
}

// IdentList = identifier {"," identifier}.
TPascalParser30::TElementRefs TPascalParser30::IdentList(TElementList *Target, std::string *Text) {
  TElementRefs made;
  std::vector<std::string> names;
  for (;;) {
    const TPasToken name = FLa;
    if (Expect(syIdent)) {
      names.push_back(name.Text);
      if (Target) made.push_back(NewElement(*Target, name, ekNone));
    }
    if (!Is(syComma)) break;
    Get();
  }
  if (Text) *Text = Join(names, ", ");
  return made;
}

// ---------------------------------------------------------------- program

// Program = NameSection [USES IdentList ";"] Block ".".
void TPascalParser30::Program() {
  NameSection();
  if (Is(syUses)) {
    Get();
    for (TElement *unit : IdentList(&FCurrent->Children)) {
      unit->Kind = ekUnit;
      TElement *copy = UsesList.AddNew();
      copy->Name = unit->Name;
      copy->Line = unit->Line;
      copy->Column = unit->Column;
      copy->Kind = ekUnit;
    }
    Expect(sySemicolon);
  }
  Block(true);
  if (Expect(syPoint) && Errors.empty()) {
    GlobalElement->EndLine = FT.Line;
    GlobalElement->EndColumn = FT.Column;
  }
}

// NameSection (101) = PROGRAM identifier ["(" IdentList ")"] ";" | UNIT identifier ";".
void TPascalParser30::NameSection() {
  if (Is(syProgram)) {
    Get();
    Expect(syIdent);
    if (Is(syLParen)) {
      Get();
      IdentList(&FCurrent->Children);
      Expect(syRParen);
    }
    Expect(sySemicolon);
  } else if (Is(syUnit)) {
    Get();
    Expect(syIdent);
    Expect(sySemicolon);
  } else {
    SynErr(erNameSection);
  }
}

// Block = {Declaration} CompoundStatement.
// Declaration = IMPLEMENTATION | LABEL LabelItem {"," LabelItem} ";"
//   | CONST ConstDef {ConstDef} | TYPE TypeDef {TypeDef} | VAR VarDecl {VarDecl}
//   | ProcDeclarations.
// The main block of a unit may be a bare END: a unit has no main body.
void TPascalParser30::Block(bool MainBlock) {
  for (bool more = true; more;) {
    switch (FLa.Kind) {
      case syImplementation: Get(); break;
      case syLabel:
        Get();
        LabelItem();
        while (Is(syComma)) {
          Get();
          LabelItem();
        }
        Expect(sySemicolon);
        break;
      case syConst:
        Get();
        do ConstDef();
        while (Is(syIdent));
        break;
      case syType:
        Get();
        do TypeDef();
        while (Is(syIdent));
        break;
      case syVar:
        Get();
        do VarDecl();
        while (Is(syIdent));
        break;
      case syProcedure:
      case syFunction: ProcDeclarations(); break;
      default: more = false; break;
    }
  }
  if (MainBlock && Is(syEnd)) {
    if (FMainBody) {
      GlobalElement->Line = FLa.Line;
      GlobalElement->Column = FLa.Column;
      FMainBody = false;
    }
    Get();
    SetCurrentEnd(FT);
    return;
  }
  CompoundStatement();
}

// LabelItem = identifier | UnsignedInt.
void TPascalParser30::LabelItem() {
  if (Is(syIdent))
    Get();
  else
    UnsignedInt();
}

// ---------------------------------------------------------------- declarations

// ConstDef (98) = identifier [":" Type] "=" value ";" [ORG token ";"].
void TPascalParser30::ConstDef() {
  const TPasToken name = FLa;
  TElement *constant = Expect(syIdent) ? NewElement(FCurrent->Children, name, ekConstant) : nullptr;
  if (Is(syColon)) {
    Get();
    Type();
    Expect(syEqual);
  } else if (Is(syEqual)) {
    Get();
  } else {
    SynErr(erConstDef);
  }
  const std::string value = ConstValue();
  if (constant) constant->TypeText = value;
  Expect(sySemicolon);
  if (Is(syOrg)) {
    Get();
    if (!Is(syEOF)) Get();
    Expect(sySemicolon);
  }
}

// The value of a constant and its text: "(...)" for a list in brackets,
// "''" for a string, a character code ("#13") or a call, else the
// expression as written (tokens joined by blanks, a sign kept with its
// number).
std::string TPascalParser30::ConstValue() {
  if (Is(syLParen)) return ConstTuple();
  std::vector<TPasToken> tokens;
  std::vector<TPasToken> *savedCollect = FCollect;
  const bool savedReferences = FReferences;
  FCollect = &tokens;
  FReferences = false;
  Expression();
  FCollect = savedCollect;
  FReferences = savedReferences;
  if (savedCollect) savedCollect->insert(savedCollect->end(), tokens.begin(), tokens.end());
  if (tokens.empty()) return "";
  if (tokens[0].Kind == syString || tokens[0].Kind == syIllegal) return "''";
  std::string text;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const int k = tokens[i].Kind;
    if (k == syLParen || k == syRParen) return "''";
    const bool sign = (k == syPlus || k == syMinus) && (i == 0 || !EndsOperand(tokens[i - 1].Kind));
    text += tokens[i].Text;
    if (i + 1 < tokens.size() && !sign) text += ' ';
  }
  return text;
}

// A list constant: "(" item {"," item} ")" where an item is a Constant
// with further operators and Constants, or a nested list. A ";" inside ends
// the constant at once with the items read so far.
std::string TPascalParser30::ConstTuple() {
  std::vector<std::string> items;
  int level = 0;
  for (;;) {
    if (Is(syLParen)) {
      Get();
      ++level;
      continue;
    }
    if (Is(sySemicolon)) return "(" + Join(items, ", ");
    std::string item = Constant();
    while (IsConstOp(FLa.Kind)) {
      Get();
      item += " " + FT.Text + " ";
      item += Constant();
    }
    items.push_back(item);
    while (Is(syRParen)) {
      Get();
      if (--level == 0) return "(...)";
    }
    if (Is(sySemicolon)) continue;
    if (!Is(syComma)) {
      SynErr(syRParen);
      return "(...)";
    }
    Get();
  }
}

// TypeDef = identifier "=" Type ";". Names declared inside the type (record
// fields, enumeration names) become the type's children.
void TPascalParser30::TypeDef() {
  const TPasToken name = FLa;
  TElement *type = Expect(syIdent) ? NewElement(FCurrent->Children, name, ekType) : nullptr;
  Expect(syEqual);
  TElement *saved = FCurrentType;
  if (type) FCurrentType = type;
  Type();
  FCurrentType = saved;
  Expect(sySemicolon);
}

// VarDecl = IdentList ":" Type ";" {ABSOLUTE Constant {token} ";" | REGISTER ";" | VOLATILE ";"}.
void TPascalParser30::VarDecl() {
  const TElementRefs names = IdentList(&FCurrent->Children);
  for (TElement *e : names)
    if (e->Kind == ekNone) e->Kind = ekVariable;
  Expect(syColon);
  const std::string type = Type();
  for (TElement *e : names) {
    if (e->TypeText.empty()) e->TypeText = type;
    if (e->Scope == esNone) e->Scope = esLocal;
  }
  Expect(sySemicolon);
  for (;;) {
    if (Is(syAbsolute)) {
      Get();
      Constant();
      while (!Is(sySemicolon) && !Is(syEOF)) Get();
      Expect(sySemicolon);
    } else if (Is(syRegister) || Is(syVolatile)) {
      Get();
      Expect(sySemicolon);
    } else {
      return;
    }
  }
}

// ProcDeclarations (100) = (ProcedureHeading | FunctionHeading) ";" [ORG Constant ";"] Body ";".
// The headings leave their ";" (and ORG) to this production.
void TPascalParser30::ProcDeclarations() {
  const bool mainBody = FMainBody;
  FMainBody = false;
  if (Is(syProcedure) || Is(syFunction)) {
    ProcedureHeading(Is(syProcedure) ? ekProcedure : ekFunction);
    Expect(sySemicolon);
    if (Is(syOrg)) {
      Get();
      Constant();
      Expect(sySemicolon);
    }
    Body();
    Expect(sySemicolon);
  } else {
    SynErr(erProcDeclarations);
  }
  FMainBody = mainBody;
}

// ProcedureHeading = PROCEDURE identifier [FormalParameters] [")"].
// FunctionHeading = FUNCTION identifier [FormalParameters] [")"] [":" identifier].
// The heading's routine becomes current until EndRoutine.
void TPascalParser30::ProcedureHeading(uint8_t Kind) {
  Get();
  const TPasToken name = FLa;
  FOuter.push_back(FCurrent);
  if (Expect(syIdent)) FCurrent = NewElement(RoutineList, name, Kind);
  if (Is(syLParen)) FormalParameters();
  if (Is(syRParen)) Get();
  if (Kind == ekFunction && Is(syColon)) {
    Get();
    const TPasToken result = FLa;
    if (Expect(syIdent) && FCurrent != FOuter.back()) FCurrent->TypeText = ": " + result.Text;
  }
}

// FormalParameters = "(" [FormalSection {";" FormalSection}] ")".
void TPascalParser30::FormalParameters() {
  Get();
  const int k = FLa.Kind;
  if (k == syVar || k == syConst || k == syIdent || k == syProcedure || k == syFunction) {
    FormalSection();
    while (Is(sySemicolon)) {
      Get();
      FormalSection();
    }
  }
  Expect(syRParen);
}

// FormalSection (88) = [VAR] IdentList ":" ParamType | CONST IdentList ":" ParamType
//   | ProcedureHeading | FunctionHeading.
// A routine-typed parameter is a routine of its own; the routine being
// declared stays current after it.
void TPascalParser30::FormalSection() {
  if (Is(syProcedure) || Is(syFunction)) {
    ProcedureHeading(Is(syProcedure) ? ekProcedure : ekFunction);
    FCurrent = FOuter.back();
    FOuter.pop_back();
    return;
  }
  const bool byReference = Is(syVar);
  if (Is(syVar) || Is(syConst)) {
    Get();
  } else if (!Is(syIdent)) {
    SynErr(erFormalSection);
    return;
  }
  const TElementRefs names = IdentList(&FCurrent->Children);
  Expect(syColon);
  const std::string type = ParamType();
  for (TElement *e : names) {
    e->Scope = byReference ? esVarParameter : esParameter;
    e->Kind = ekVariable;
    e->TypeText = type;
  }
}

// ParamType (87) = identifier | "^" identifier | StringType | ARRAY "[" IndexList "]" OF ParamType.
std::string TPascalParser30::ParamType() {
  TNesting nesting(FDepth);
  if (nesting.TooDeep()) {
    SynErr(erParamType);
    return "";
  }
  switch (FLa.Kind) {
    case syIdent: Get(); return FT.Text;
    case syCaret: {
      Get();
      const TPasToken name = FLa;
      return Expect(syIdent) ? "^" + name.Text : "^";
    }
    case syStringKw: return StringType();
    case syArray: {
      Get();
      Expect(syLBrack);
      const std::string index = IndexList();
      Expect(syRBrack);
      Expect(syOf);
      return "array[" + index + "] of " + ParamType();
    }
    default: SynErr(erParamType); return "";
  }
}

// Body (89) = Block | FORWARD.
void TPascalParser30::Body() {
  if (Is(syForward))
    Get();
  else if (StartsBlock())
    Block(false);
  else
    SynErr(erBody);
  EndRoutine(FT);
}

// ---------------------------------------------------------------- types
//
// Each returns its text as Pascal writes it: "byte", "^node",
// "array[0..7] of byte", "string[20]", "set of byte", "file of byte",
// "record a, b: byte end", "1..10", "(red, green)".

// Type (93) = SimpleType | [PACKED] StructType | "^" identifier.
std::string TPascalParser30::Type() {
  TNesting nesting(FDepth);
  if (nesting.TooDeep()) {
    SynErr(erType);
    return "";
  }
  switch (FLa.Kind) {
    case syPacked: Get(); return "packed " + StructType();
    case syArray:
    case syStringKw:
    case syRecord:
    case sySet:
    case syFile: return StructType();
    case syCaret: {
      Get();
      const TPasToken name = FLa;
      return Expect(syIdent) ? "^" + name.Text : "^";
    }
    default:
      if (Is(syLParen) || StartsConstant()) return SimpleType();
      SynErr(erType);
      return "";
  }
}

// SimpleType (97) = identifier | "(" IdentList ")" | Constant ".." Constant.
// An identifier followed by ".." is the lower bound of a subrange.
std::string TPascalParser30::SimpleType() {
  if (Is(syIdent)) {
    Get();
    std::string text = FT.Text;
    if (Is(syDotDot)) {
      Get();
      text += ".." + Bound();
    }
    return text;
  }
  if (Is(syLParen)) {
    Get();
    std::string names;
    IdentList(FCurrentType ? &FCurrentType->Children : nullptr, &names);
    Expect(syRParen);
    return "(" + names + ")";
  }
  if (StartsConstant()) {
    std::string text = Bound();
    Expect(syDotDot);
    return text + ".." + Bound();
  }
  SynErr(erSimpleType);
  return "";
}

// A bound: Constant {("+" | "-") Constant}.
std::string TPascalParser30::Bound() {
  std::string text = Constant();
  while (Is(syPlus) || Is(syMinus)) {
    Get();
    text += FT.Text;
    text += Constant();
  }
  return text;
}

// StructType (92) = ARRAY "[" IndexList "]" OF Type | StringType | RECORD FieldList END
//   | SET OF SimpleType | FILE OF Type.
std::string TPascalParser30::StructType() {
  switch (FLa.Kind) {
    case syArray: {
      Get();
      Expect(syLBrack);
      const std::string index = IndexList();
      Expect(syRBrack);
      Expect(syOf);
      return "array[" + index + "] of " + Type();
    }
    case syStringKw: return StringType();
    case syRecord: {
      Get();
      const std::string fields = FieldList();
      Expect(syEnd);
      return fields.empty() ? "record end" : "record " + fields + " end";
    }
    case sySet: Get(); Expect(syOf); return "set of " + SimpleType();
    case syFile: Get(); Expect(syOf); return "file of " + Type();
    default: SynErr(erStructType); return "";
  }
}

// StringType (91) = STRING "[" IndexList "]".
std::string TPascalParser30::StringType() {
  if (!Expect(syStringKw)) return "";
  Expect(syLBrack);
  const std::string index = IndexList();
  Expect(syRBrack);
  return "string[" + index + "]";
}

// IndexList (90) = Constant {("+" | "-") Constant} [".." Constant] | SimpleType {"," SimpleType};
// the bounds of either kind may be repeated after ",".
std::string TPascalParser30::IndexList() {
  std::vector<std::string> ranges;
  do {
    if (!ranges.empty()) Get();
    if (StartsConstant()) {
      std::string range = Bound();
      if (Is(syDotDot)) {
        Get();
        range += ".." + Bound();
      }
      ranges.push_back(range);
    } else if (Is(syLParen)) {
      ranges.push_back(SimpleType());
    } else {
      SynErr(erIndexList);
      break;
    }
  } while (Is(syComma));
  return Join(ranges, ", ");
}

// FieldList = [FieldDecl {";" FieldDecl}] [";" VariantPart] [";"] | VariantPart.
// FieldDecl = IdentList ":" Type.
std::string TPascalParser30::FieldList() {
  std::vector<std::string> fields;
  while (Is(syIdent)) {
    std::string names;
    IdentList(FCurrentType ? &FCurrentType->Children : nullptr, &names);
    Expect(syColon);
    fields.push_back(names + ": " + Type());
    if (!Is(sySemicolon)) break;
    Get();
  }
  if (Is(syCase)) {
    fields.push_back(VariantPart());
    if (Is(sySemicolon)) Get();
  }
  return Join(fields, "; ");
}

// VariantPart = CASE identifier ":" identifier OF Variant {";" Variant}.
// Variant = CaseLabel {"," CaseLabel} ":" "(" FieldList ")".
std::string TPascalParser30::VariantPart() {
  TNesting nesting(FDepth);
  Get();
  Expect(syIdent);
  Expect(syColon);
  Expect(syIdent);
  Expect(syOf);
  if (nesting.TooDeep()) {
    SynErr(erType);
    return "case";
  }
  for (;;) {
    CaseLabel();
    while (Is(syComma)) {
      Get();
      CaseLabel();
    }
    Expect(syColon);
    Expect(syLParen);
    FieldList();
    Expect(syRParen);
    if (!Is(sySemicolon)) break;
    Get();
    if (!StartsConstant()) break;
  }
  return "case";
}

// Constant (96) = ["+" | "-"] (identifier | UnsignedNumber (95)) | NOT
//   | illegal-character UnsignedNumber | sstring.
std::string TPascalParser30::Constant() {
  if (Is(syPlus) || Is(syMinus)) {
    Get();
    const std::string sign = FT.Text;
    if (Is(syIdent)) {
      Get();
      return sign + FT.Text;
    }
    if (IsNumber(FLa.Kind)) return sign + UnsignedNumber();
    SynErr(erSignedConstant);
    return sign;
  }
  switch (FLa.Kind) {
    case syIdent:
    case syNot:
    case syString: Get(); return FT.Text;
    case syIllegal: {
      Get();
      const std::string prefix = FT.Text;
      return prefix + UnsignedNumber();
    }
    default:
      if (IsNumber(FLa.Kind)) return UnsignedNumber();
      SynErr(erConstant);
      return "";
  }
}

// UnsignedNumber (94) = hexnumber | binnumber | integer | real.
std::string TPascalParser30::UnsignedNumber() {
  if (!IsNumber(FLa.Kind)) {
    SynErr(erUnsignedNumber);
    return "";
  }
  Get();
  return FT.Text;
}

// UnsignedInt (99) = hexnumber | binnumber | integer.
void TPascalParser30::UnsignedInt() {
  if (Is(syHexNumber) || Is(syBinNumber) || Is(syInteger))
    Get();
  else
    SynErr(erUnsignedInt);
}

// ---------------------------------------------------------------- statements

// CompoundStatement = BEGIN StatementList END. The first BEGIN of the main
// block places the global element; every END marks the current routine's end.
void TPascalParser30::CompoundStatement() {
  const size_t errorsBefore = Errors.size();
  size_t pair = NoPair;
  if (Is(syBegin)) {
    if (FMainBody) {
      GlobalElement->Line = FLa.Line;
      GlobalElement->Column = FLa.Column;
      FMainBody = false;
    }
    pair = OpenPair();
  } else {
    SynErr(syBegin);
  }
  StatementList();
  if (Expect(syEnd)) SetCurrentEnd(FT);
  ClosePair(pair, errorsBefore);
}

// StatementList = Statement {(";" | ":") Statement}.
void TPascalParser30::StatementList() {
  Statement();
  while (Is(sySemicolon) || Is(syColon)) {
    Get();
    Statement();
  }
}

// Statement = [AssignmentOrCall | CaseStatement | CompoundStatement | GOTO LabelItem
//   | WHILE Expression DO Statement | REPEAT StatementList UNTIL Expression
//   | IF Expression THEN Statement [ELSE Statement] | ForStatement
//   | WITH Designator {"," Designator} DO Statement | ASM {token} END].
void TPascalParser30::Statement() {
  TNesting nesting(FDepth);
  if (nesting.TooDeep()) {
    SynErr(erAssignmentOrCall);
    return;
  }
  switch (FLa.Kind) {
    case syIdent: AssignmentOrCall(); break;
    case syCase: CaseStatement(); break;
    case syBegin: CompoundStatement(); break;
    case syGoto: Get(); LabelItem(); break;
    case syWhile:
      Get();
      Expression();
      Expect(syDo);
      Statement();
      break;
    case syRepeat: RepeatStatement(); break;
    case syIf:
      Get();
      Expression();
      Expect(syThen);
      Statement();
      if (Is(syElse)) {
        Get();
        Statement();
      }
      break;
    case syFor: ForStatement(); break;
    case syWith:
      Get();
      Designator();
      while (Is(syComma)) {
        Get();
        Designator();
      }
      Expect(syDo);
      Statement();
      break;
    case syAsm:
      Get();
      while (!Is(syEnd) && !Is(syEOF)) Get();
      Expect(syEnd);
      break;
    default: break;  // the empty statement
  }
}

// AssignmentOrCall (86) = Designator (":=" Expression | ActualParameters | ":" | ).
// Nothing may follow only before ";", END, UNTIL or ELSE; before ":" the
// designator is a label (the ":" is read by StatementList).
void TPascalParser30::AssignmentOrCall() {
  Designator();
  switch (FLa.Kind) {
    case syAssign: Get(); Expression(); break;
    case syLParen: ActualParameters(); break;
    case sySemicolon:
    case syEnd:
    case syUntil:
    case syElse: break;
    case syColon: {
      TElementList &refs = FCurrent->References;
      if (FReferences && refs.Count() >= 2) refs[refs.Count() - 2]->Kind = ekLabelRef;
      break;
    }
    default: SynErr(erAssignmentOrCall); break;
  }
}

// REPEAT StatementList UNTIL Expression.
void TPascalParser30::RepeatStatement() {
  const size_t errorsBefore = Errors.size();
  const size_t pair = OpenPair();
  StatementList();
  Expect(syUntil);
  ClosePair(pair, errorsBefore);
  Expression();
}

// CaseStatement = CASE Expression OF CaseElement {";" CaseElement} [ELSE Statement [";"]] END,
// a ";" allowed right before END or ELSE.
// CaseElement = CaseLabel {"," CaseLabel} ":" Statement.
void TPascalParser30::CaseStatement() {
  const size_t errorsBefore = Errors.size();
  const size_t pair = OpenPair();
  Expression();
  Expect(syOf);
  for (;;) {
    CaseLabel();
    while (Is(syComma)) {
      Get();
      CaseLabel();
    }
    Expect(syColon);
    Statement();
    if (!Is(sySemicolon)) break;
    Get();
    if (Is(syEnd) || Is(syElse)) break;
  }
  if (Is(syElse)) {
    Get();
    Statement();
    if (Is(sySemicolon)) Get();
  }
  Expect(syEnd);
  ClosePair(pair, errorsBefore);
}

// CaseLabel (84) = Constant | identifier.
void TPascalParser30::CaseLabel() {
  if (StartsConstant())
    Constant();
  else
    SynErr(erCaseLabel);
}

// ForStatement (85) = FOR identifier ":=" Expression (TO | DOWNTO) Expression DO Statement.
void TPascalParser30::ForStatement() {
  Get();
  Expect(syIdent);
  Expect(syAssign);
  Expression();
  if (Is(syTo) || Is(syDownto))
    Get();
  else
    SynErr(erForStatement);
  Expression();
  Expect(syDo);
  Statement();
}

// ---------------------------------------------------------------- expressions

// Expression = SimpleExpression [RelOp SimpleExpression].
void TPascalParser30::Expression() {
  SimpleExpression();
  if (IsRelOp(FLa.Kind)) {
    Get();
    SimpleExpression();
  }
}

// SimpleExpression = ["+" | "-" | illegal-character] Term {AddOp Term}.
void TPascalParser30::SimpleExpression() {
  if (Is(syPlus) || Is(syMinus) || Is(syIllegal)) Get();
  Term();
  while (IsAddOp(FLa.Kind)) {
    Get();
    Term();
  }
}

// Term = Factor {MulOp Factor}.
void TPascalParser30::Term() {
  Factor();
  while (IsMulOp(FLa.Kind)) {
    Get();
    Factor();
  }
}

// Factor (80) = Designator [ActualParameters] | UnsignedLiteral | "(" Expression ")"
//   | "[" SetElement {"," SetElement} "]" | (NOT | "@" | illegal-character) Factor.
// SetElement = Expression [".." Expression].
void TPascalParser30::Factor() {
  TNesting nesting(FDepth);
  if (nesting.TooDeep()) {
    SynErr(erFactor);
    return;
  }
  switch (FLa.Kind) {
    case syIdent:
      Designator();
      if (Is(syLParen)) ActualParameters();
      break;
    case syString:
    case syNil: Get(); break;
    case syLParen:
      Get();
      Expression();
      Expect(syRParen);
      break;
    case syLBrack:
      Get();
      for (;;) {
        Expression();
        if (Is(syDotDot)) {
          Get();
          Expression();
        }
        if (!Is(syComma)) break;
        Get();
      }
      Expect(syRBrack);
      break;
    case syNot:
    case syAt:
    case syIllegal:
      Get();
      Factor();
      break;
    default:
      if (IsNumber(FLa.Kind))
        Get();
      else
        SynErr(erFactor);
      break;
  }
}

// ActualParameters = "(" [Parameter {"," Parameter}] ")".
// Parameter = Expression [":" Expression [":" Expression]].
void TPascalParser30::ActualParameters() {
  Get();
  if (StartsExpression()) {
    for (;;) {
      Expression();
      for (int i = 0; i < 2 && Is(syColon); ++i) {
        Get();
        Expression();
      }
      if (!Is(syComma)) break;
      Get();
    }
  }
  Expect(syRParen);
}

// Designator = identifier {"." (Constant | identifier) | "^" | "[" Expression {"," Expression} "]"}.
// References: each identifier (kind 2) and each ".", "^", "[", "]" (kind 6),
// then an end marker (kind 7) at the designator's last token.
void TPascalParser30::Designator() {
  TNesting nesting(FDepth);
  const TPasToken name = FLa;
  if (!Expect(syIdent)) return;
  AddReference(ekVariable, name, name.Text);
  while (!nesting.TooDeep()) {
    if (Is(syPoint)) {
      AddReference(ekPunctuation, FLa, ".");
      Get();
      if (Is(syIdent)) AddReference(ekVariable, FLa, FLa.Text);
      Constant();
    } else if (Is(syCaret)) {
      AddReference(ekPunctuation, FLa, "^");
      Get();
    } else if (Is(syLBrack)) {
      AddReference(ekPunctuation, FLa, "[");
      Get();
      Expression();
      while (Is(syComma)) {
        Get();
        Expression();
      }
      if (Is(syRBrack)) AddReference(ekPunctuation, FLa, "]");
      Expect(syRBrack);
    } else {
      break;
    }
  }
  AddReference(ekEndMarker, FT, FT.Text);
}
