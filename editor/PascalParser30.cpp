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

#include "unPicAsmTokenSource.h"

namespace {

// Names of the terminals in the error texts.
constexpr const char *TerminalNames[ptTerminalCount] = {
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

bool IsNumber(int k) { return k == ptHexNumber || k == ptBinNumber || k == ptInteger || k == ptReal; }
bool IsRelOp(int k) {
  return k == ptEqual || k == ptLess || k == ptGreater || k == ptLessEqual || k == ptGreaterEqual ||
         k == ptNotEqual || k == ptIn;
}
bool IsAddOp(int k) { return k == ptPlus || k == ptMinus || k == ptOr || k == ptXor; }
bool IsMulOp(int k) {
  return k == ptStar || k == ptSlash || k == ptDiv || k == ptMod || k == ptAnd || k == ptShl || k == ptShr;
}
// Operators between the items of a constant list.
bool IsConstOp(int k) {
  return k == ptPlus || k == ptMinus || k == ptDiv || k == ptMod || k == ptAnd || k == ptShl || k == ptShr;
}

// A token after which "+" or "-" is a binary operator.
bool EndsOperand(int k) { return IsNumber(k) || k == ptIdent || k == ptString || k == ptRParen || k == ptRBrack; }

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
  TPascalScanner scanner(source);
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
  if (Number >= 0 && Number < ptIllegal) return std::string(TerminalNames[Number]) + " expected";
  if (Number == ptIllegal) return "not expected";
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
  if (FCollect && FT.Kind != ptEOF) FCollect->push_back(FT);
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
  return k == ptPlus || k == ptMinus || k == ptIdent || IsNumber(k) || k == ptNot || k == ptIllegal ||
         k == ptString;
}

bool TPascalParser30::StartsExpression() const {
  const int k = FLa.Kind;
  return k == ptPlus || k == ptMinus || k == ptIllegal || k == ptIdent || IsNumber(k) || k == ptString ||
         k == ptNil || k == ptLParen || k == ptLBrack || k == ptNot || k == ptAt;
}

bool TPascalParser30::StartsBlock() const {
  const int k = FLa.Kind;
  return k == ptImplementation || k == ptLabel || k == ptConst || k == ptType || k == ptVar ||
         k == ptProcedure || k == ptFunction || k == ptBegin;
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
  const bool closed = FT.Kind == ptEnd || FT.Kind == ptUntil;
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
    if (Expect(ptIdent)) {
      names.push_back(name.Text);
      if (Target) made.push_back(NewElement(*Target, name, ekNone));
    }
    if (!Is(ptComma)) break;
    Get();
  }
  if (Text) *Text = Join(names, ", ");
  return made;
}

// ---------------------------------------------------------------- program

// Program = NameSection [USES IdentList ";"] Block ".".
void TPascalParser30::Program() {
  NameSection();
  if (Is(ptUses)) {
    Get();
    for (TElement *unit : IdentList(&FCurrent->Children)) {
      unit->Kind = ekUnit;
      TElement *copy = UsesList.AddNew();
      copy->Name = unit->Name;
      copy->Line = unit->Line;
      copy->Column = unit->Column;
      copy->Kind = ekUnit;
    }
    Expect(ptSemicolon);
  }
  Block(true);
  if (Expect(ptPoint) && Errors.empty()) {
    GlobalElement->EndLine = FT.Line;
    GlobalElement->EndColumn = FT.Column;
  }
}

// NameSection (101) = PROGRAM identifier ["(" IdentList ")"] ";" | UNIT identifier ";".
void TPascalParser30::NameSection() {
  if (Is(ptProgram)) {
    Get();
    Expect(ptIdent);
    if (Is(ptLParen)) {
      Get();
      IdentList(&FCurrent->Children);
      Expect(ptRParen);
    }
    Expect(ptSemicolon);
  } else if (Is(ptUnit)) {
    Get();
    Expect(ptIdent);
    Expect(ptSemicolon);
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
      case ptImplementation: Get(); break;
      case ptLabel:
        Get();
        LabelItem();
        while (Is(ptComma)) {
          Get();
          LabelItem();
        }
        Expect(ptSemicolon);
        break;
      case ptConst:
        Get();
        do ConstDef();
        while (Is(ptIdent));
        break;
      case ptType:
        Get();
        do TypeDef();
        while (Is(ptIdent));
        break;
      case ptVar:
        Get();
        do VarDecl();
        while (Is(ptIdent));
        break;
      case ptProcedure:
      case ptFunction: ProcDeclarations(); break;
      default: more = false; break;
    }
  }
  if (MainBlock && Is(ptEnd)) {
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
  if (Is(ptIdent))
    Get();
  else
    UnsignedInt();
}

// ---------------------------------------------------------------- declarations

// ConstDef (98) = identifier [":" Type] "=" value ";" [ORG token ";"].
void TPascalParser30::ConstDef() {
  const TPasToken name = FLa;
  TElement *constant = Expect(ptIdent) ? NewElement(FCurrent->Children, name, ekConstant) : nullptr;
  if (Is(ptColon)) {
    Get();
    Type();
    Expect(ptEqual);
  } else if (Is(ptEqual)) {
    Get();
  } else {
    SynErr(erConstDef);
  }
  const std::string value = ConstValue();
  if (constant) constant->TypeText = value;
  Expect(ptSemicolon);
  if (Is(ptOrg)) {
    Get();
    if (!Is(ptEOF)) Get();
    Expect(ptSemicolon);
  }
}

// The value of a constant and its text: "(...)" for a list in brackets,
// "''" for a string, a character code ("#13") or a call, else the
// expression as written (tokens joined by blanks, a sign kept with its
// number).
std::string TPascalParser30::ConstValue() {
  if (Is(ptLParen)) return ConstTuple();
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
  if (tokens[0].Kind == ptString || tokens[0].Kind == ptIllegal) return "''";
  std::string text;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const int k = tokens[i].Kind;
    if (k == ptLParen || k == ptRParen) return "''";
    const bool sign = (k == ptPlus || k == ptMinus) && (i == 0 || !EndsOperand(tokens[i - 1].Kind));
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
    if (Is(ptLParen)) {
      Get();
      ++level;
      continue;
    }
    if (Is(ptSemicolon)) return "(" + Join(items, ", ");
    std::string item = Constant();
    while (IsConstOp(FLa.Kind)) {
      Get();
      item += " " + FT.Text + " ";
      item += Constant();
    }
    items.push_back(item);
    while (Is(ptRParen)) {
      Get();
      if (--level == 0) return "(...)";
    }
    if (Is(ptSemicolon)) continue;
    if (!Is(ptComma)) {
      SynErr(ptRParen);
      return "(...)";
    }
    Get();
  }
}

// TypeDef = identifier "=" Type ";". Names declared inside the type (record
// fields, enumeration names) become the type's children.
void TPascalParser30::TypeDef() {
  const TPasToken name = FLa;
  TElement *type = Expect(ptIdent) ? NewElement(FCurrent->Children, name, ekType) : nullptr;
  Expect(ptEqual);
  TElement *saved = FCurrentType;
  if (type) FCurrentType = type;
  Type();
  FCurrentType = saved;
  Expect(ptSemicolon);
}

// VarDecl = IdentList ":" Type ";" {ABSOLUTE Constant {token} ";" | REGISTER ";" | VOLATILE ";"}.
void TPascalParser30::VarDecl() {
  const TElementRefs names = IdentList(&FCurrent->Children);
  for (TElement *e : names)
    if (e->Kind == ekNone) e->Kind = ekVariable;
  Expect(ptColon);
  const std::string type = Type();
  for (TElement *e : names) {
    if (e->TypeText.empty()) e->TypeText = type;
    if (e->Scope == esNone) e->Scope = esLocal;
  }
  Expect(ptSemicolon);
  for (;;) {
    if (Is(ptAbsolute)) {
      Get();
      Constant();
      while (!Is(ptSemicolon) && !Is(ptEOF)) Get();
      Expect(ptSemicolon);
    } else if (Is(ptRegister) || Is(ptVolatile)) {
      Get();
      Expect(ptSemicolon);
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
  if (Is(ptProcedure) || Is(ptFunction)) {
    ProcedureHeading(Is(ptProcedure) ? ekProcedure : ekFunction);
    Expect(ptSemicolon);
    if (Is(ptOrg)) {
      Get();
      Constant();
      Expect(ptSemicolon);
    }
    Body();
    Expect(ptSemicolon);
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
  if (Expect(ptIdent)) FCurrent = NewElement(RoutineList, name, Kind);
  if (Is(ptLParen)) FormalParameters();
  if (Is(ptRParen)) Get();
  if (Kind == ekFunction && Is(ptColon)) {
    Get();
    const TPasToken result = FLa;
    if (Expect(ptIdent) && FCurrent != FOuter.back()) FCurrent->TypeText = ": " + result.Text;
  }
}

// FormalParameters = "(" [FormalSection {";" FormalSection}] ")".
void TPascalParser30::FormalParameters() {
  Get();
  const int k = FLa.Kind;
  if (k == ptVar || k == ptConst || k == ptIdent || k == ptProcedure || k == ptFunction) {
    FormalSection();
    while (Is(ptSemicolon)) {
      Get();
      FormalSection();
    }
  }
  Expect(ptRParen);
}

// FormalSection (88) = [VAR] IdentList ":" ParamType | CONST IdentList ":" ParamType
//   | ProcedureHeading | FunctionHeading.
// A routine-typed parameter is a routine of its own; the routine being
// declared stays current after it.
void TPascalParser30::FormalSection() {
  if (Is(ptProcedure) || Is(ptFunction)) {
    ProcedureHeading(Is(ptProcedure) ? ekProcedure : ekFunction);
    FCurrent = FOuter.back();
    FOuter.pop_back();
    return;
  }
  const bool byReference = Is(ptVar);
  if (Is(ptVar) || Is(ptConst)) {
    Get();
  } else if (!Is(ptIdent)) {
    SynErr(erFormalSection);
    return;
  }
  const TElementRefs names = IdentList(&FCurrent->Children);
  Expect(ptColon);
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
    case ptIdent: Get(); return FT.Text;
    case ptCaret: {
      Get();
      const TPasToken name = FLa;
      return Expect(ptIdent) ? "^" + name.Text : "^";
    }
    case ptStringKw: return StringType();
    case ptArray: {
      Get();
      Expect(ptLBrack);
      const std::string index = IndexList();
      Expect(ptRBrack);
      Expect(ptOf);
      return "array[" + index + "] of " + ParamType();
    }
    default: SynErr(erParamType); return "";
  }
}

// Body (89) = Block | FORWARD.
void TPascalParser30::Body() {
  if (Is(ptForward))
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
    case ptPacked: Get(); return "packed " + StructType();
    case ptArray:
    case ptStringKw:
    case ptRecord:
    case ptSet:
    case ptFile: return StructType();
    case ptCaret: {
      Get();
      const TPasToken name = FLa;
      return Expect(ptIdent) ? "^" + name.Text : "^";
    }
    default:
      if (Is(ptLParen) || StartsConstant()) return SimpleType();
      SynErr(erType);
      return "";
  }
}

// SimpleType (97) = identifier | "(" IdentList ")" | Constant ".." Constant.
// An identifier followed by ".." is the lower bound of a subrange.
std::string TPascalParser30::SimpleType() {
  if (Is(ptIdent)) {
    Get();
    std::string text = FT.Text;
    if (Is(ptDotDot)) {
      Get();
      text += ".." + Bound();
    }
    return text;
  }
  if (Is(ptLParen)) {
    Get();
    std::string names;
    IdentList(FCurrentType ? &FCurrentType->Children : nullptr, &names);
    Expect(ptRParen);
    return "(" + names + ")";
  }
  if (StartsConstant()) {
    std::string text = Bound();
    Expect(ptDotDot);
    return text + ".." + Bound();
  }
  SynErr(erSimpleType);
  return "";
}

// A bound: Constant {("+" | "-") Constant}.
std::string TPascalParser30::Bound() {
  std::string text = Constant();
  while (Is(ptPlus) || Is(ptMinus)) {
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
    case ptArray: {
      Get();
      Expect(ptLBrack);
      const std::string index = IndexList();
      Expect(ptRBrack);
      Expect(ptOf);
      return "array[" + index + "] of " + Type();
    }
    case ptStringKw: return StringType();
    case ptRecord: {
      Get();
      const std::string fields = FieldList();
      Expect(ptEnd);
      return fields.empty() ? "record end" : "record " + fields + " end";
    }
    case ptSet: Get(); Expect(ptOf); return "set of " + SimpleType();
    case ptFile: Get(); Expect(ptOf); return "file of " + Type();
    default: SynErr(erStructType); return "";
  }
}

// StringType (91) = STRING "[" IndexList "]".
std::string TPascalParser30::StringType() {
  if (!Expect(ptStringKw)) return "";
  Expect(ptLBrack);
  const std::string index = IndexList();
  Expect(ptRBrack);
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
      if (Is(ptDotDot)) {
        Get();
        range += ".." + Bound();
      }
      ranges.push_back(range);
    } else if (Is(ptLParen)) {
      ranges.push_back(SimpleType());
    } else {
      SynErr(erIndexList);
      break;
    }
  } while (Is(ptComma));
  return Join(ranges, ", ");
}

// FieldList = [FieldDecl {";" FieldDecl}] [";" VariantPart] [";"] | VariantPart.
// FieldDecl = IdentList ":" Type.
std::string TPascalParser30::FieldList() {
  std::vector<std::string> fields;
  while (Is(ptIdent)) {
    std::string names;
    IdentList(FCurrentType ? &FCurrentType->Children : nullptr, &names);
    Expect(ptColon);
    fields.push_back(names + ": " + Type());
    if (!Is(ptSemicolon)) break;
    Get();
  }
  if (Is(ptCase)) {
    fields.push_back(VariantPart());
    if (Is(ptSemicolon)) Get();
  }
  return Join(fields, "; ");
}

// VariantPart = CASE identifier ":" identifier OF Variant {";" Variant}.
// Variant = CaseLabel {"," CaseLabel} ":" "(" FieldList ")".
std::string TPascalParser30::VariantPart() {
  TNesting nesting(FDepth);
  Get();
  Expect(ptIdent);
  Expect(ptColon);
  Expect(ptIdent);
  Expect(ptOf);
  if (nesting.TooDeep()) {
    SynErr(erType);
    return "case";
  }
  for (;;) {
    CaseLabel();
    while (Is(ptComma)) {
      Get();
      CaseLabel();
    }
    Expect(ptColon);
    Expect(ptLParen);
    FieldList();
    Expect(ptRParen);
    if (!Is(ptSemicolon)) break;
    Get();
    if (!StartsConstant()) break;
  }
  return "case";
}

// Constant (96) = ["+" | "-"] (identifier | UnsignedNumber (95)) | NOT
//   | illegal-character UnsignedNumber | sstring.
std::string TPascalParser30::Constant() {
  if (Is(ptPlus) || Is(ptMinus)) {
    Get();
    const std::string sign = FT.Text;
    if (Is(ptIdent)) {
      Get();
      return sign + FT.Text;
    }
    if (IsNumber(FLa.Kind)) return sign + UnsignedNumber();
    SynErr(erSignedConstant);
    return sign;
  }
  switch (FLa.Kind) {
    case ptIdent:
    case ptNot:
    case ptString: Get(); return FT.Text;
    case ptIllegal: {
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
  if (Is(ptHexNumber) || Is(ptBinNumber) || Is(ptInteger))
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
  if (Is(ptBegin)) {
    if (FMainBody) {
      GlobalElement->Line = FLa.Line;
      GlobalElement->Column = FLa.Column;
      FMainBody = false;
    }
    pair = OpenPair();
  } else {
    SynErr(ptBegin);
  }
  StatementList();
  if (Expect(ptEnd)) SetCurrentEnd(FT);
  ClosePair(pair, errorsBefore);
}

// StatementList = Statement {(";" | ":") Statement}.
void TPascalParser30::StatementList() {
  Statement();
  while (Is(ptSemicolon) || Is(ptColon)) {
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
    case ptIdent: AssignmentOrCall(); break;
    case ptCase: CaseStatement(); break;
    case ptBegin: CompoundStatement(); break;
    case ptGoto: Get(); LabelItem(); break;
    case ptWhile:
      Get();
      Expression();
      Expect(ptDo);
      Statement();
      break;
    case ptRepeat: RepeatStatement(); break;
    case ptIf:
      Get();
      Expression();
      Expect(ptThen);
      Statement();
      if (Is(ptElse)) {
        Get();
        Statement();
      }
      break;
    case ptFor: ForStatement(); break;
    case ptWith:
      Get();
      Designator();
      while (Is(ptComma)) {
        Get();
        Designator();
      }
      Expect(ptDo);
      Statement();
      break;
    case ptAsm:
      Get();
      while (!Is(ptEnd) && !Is(ptEOF)) Get();
      Expect(ptEnd);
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
    case ptAssign: Get(); Expression(); break;
    case ptLParen: ActualParameters(); break;
    case ptSemicolon:
    case ptEnd:
    case ptUntil:
    case ptElse: break;
    case ptColon: {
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
  Expect(ptUntil);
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
  Expect(ptOf);
  for (;;) {
    CaseLabel();
    while (Is(ptComma)) {
      Get();
      CaseLabel();
    }
    Expect(ptColon);
    Statement();
    if (!Is(ptSemicolon)) break;
    Get();
    if (Is(ptEnd) || Is(ptElse)) break;
  }
  if (Is(ptElse)) {
    Get();
    Statement();
    if (Is(ptSemicolon)) Get();
  }
  Expect(ptEnd);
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
  Expect(ptIdent);
  Expect(ptAssign);
  Expression();
  if (Is(ptTo) || Is(ptDownto))
    Get();
  else
    SynErr(erForStatement);
  Expression();
  Expect(ptDo);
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
  if (Is(ptPlus) || Is(ptMinus) || Is(ptIllegal)) Get();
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
    case ptIdent:
      Designator();
      if (Is(ptLParen)) ActualParameters();
      break;
    case ptString:
    case ptNil: Get(); break;
    case ptLParen:
      Get();
      Expression();
      Expect(ptRParen);
      break;
    case ptLBrack:
      Get();
      for (;;) {
        Expression();
        if (Is(ptDotDot)) {
          Get();
          Expression();
        }
        if (!Is(ptComma)) break;
        Get();
      }
      Expect(ptRBrack);
      break;
    case ptNot:
    case ptAt:
    case ptIllegal:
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
      for (int i = 0; i < 2 && Is(ptColon); ++i) {
        Get();
        Expression();
      }
      if (!Is(ptComma)) break;
      Get();
    }
  }
  Expect(ptRParen);
}

// Designator = identifier {"." (Constant | identifier) | "^" | "[" Expression {"," Expression} "]"}.
// References: each identifier (kind 2) and each ".", "^", "[", "]" (kind 6),
// then an end marker (kind 7) at the designator's last token.
void TPascalParser30::Designator() {
  TNesting nesting(FDepth);
  const TPasToken name = FLa;
  if (!Expect(ptIdent)) return;
  AddReference(ekVariable, name, name.Text);
  while (!nesting.TooDeep()) {
    if (Is(ptPoint)) {
      AddReference(ekPunctuation, FLa, ".");
      Get();
      if (Is(ptIdent)) AddReference(ekVariable, FLa, FLa.Text);
      Constant();
    } else if (Is(ptCaret)) {
      AddReference(ekPunctuation, FLa, "^");
      Get();
    } else if (Is(ptLBrack)) {
      AddReference(ekPunctuation, FLa, "[");
      Get();
      Expression();
      while (Is(ptComma)) {
        Get();
        Expression();
      }
      if (Is(ptRBrack)) AddReference(ekPunctuation, FLa, "]");
      Expect(ptRBrack);
    } else {
      break;
    }
  }
  AddReference(ekEndMarker, FT, FT.Text);
}
