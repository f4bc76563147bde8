// Expressions: a recursive descent over the tokenizer's window with the
// levels relation, simple expression, term, factor and primary. Each level
// returns the TVariable holding its value and appends MIR to the machine.
//
// The target handed down every level is the variable the caller will store
// into (or a temporary of the type it wants); it is never written here, but
// its type steers the width of intermediate results, integer/real
// conversion and the type of comparison results.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <optional>

#include "codegen/unMIRmachine.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unIntermObj.h"
#include "compiler/unPascalCompiler.h"
#include "compiler/unPascalParser.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

bool IsLongType(const TVariable *V, const TPascalCompiler &C) {
  return V && V->VarType && (V->VarType == C.LongintType || V->VarType == C.DwordType);
}

bool IsNumberToken(uint8_t Kind) {
  return Kind == ptkNumber || Kind == ptkFloat || Kind == ptkHex || Kind == ptkBinary;
}

}  // namespace

// expression = relation
TVariable *TPascalCompiler::ParseExpression(TVariable *Target) {
  try {
    return ParseRelation(Target);
  } catch (const std::exception &) {
    return nullptr;
  }
}

// Base relation level: simple [ relop simple ]; no comparison is emitted
// and the right operand is the value.
TVariable *TPascalCompiler::ParseRelation(TVariable *Target) {
  try {
    TVariable *left = ParseSimpleExpression(Target);
    if (!left || !IsRelationalOperator(NextText())) return left;
    NextToken();
    return ParseSimpleExpression(Target);
  } catch (const std::exception &) {
    return nullptr;
  }
}

// relation = simple-expression [ relop simple-expression ]
//
// A comparison's operands are computed as wide as the comparison needs
// wherever it stands (assigned, passed, joined with and / or), exactly as in
// a condition: the width of what receives its truth value is no width for
// its operands. Only its result takes the target's type.
TVariable *TPascalCompilerPic::ParseRelation(TVariable *Target) {
  try {
    TVariable *operands = Target;
    std::optional<TConditionScope> scope;
    if ((!Target || Target != ConditionTarget) && Tokenizer->RelationFollows()) {
      operands = NewTemporary();
      scope.emplace(*this, operands);
    }
    TVariable *left = ParseSimpleExpression(operands);
    if (!left || !IsRelationalOperator(NextText())) return left;
    if (left->Indirect && !IsStructured(left)) left = LoadIndirect(left);
    const std::string op = NextToken();
    TVariable *right = ParseSimpleExpression(operands);
    if (!right) return nullptr;
    if (right->Indirect && !IsStructured(right)) right = LoadIndirect(right);
    // One real side converts the other, whatever the target.
    if (IsRealValue(left) != IsRealValue(right)) {
      TVariable *&other = IsRealValue(left) ? right : left;
      TVariable *t = NewTemporaryOf(RealType);
      SetOperationType(Mir->EmitTypeCast(OperandFor(t), OperandFor(other)), t);
      Warning(9, CurrentPosition(), other->VarType ? other->VarType->Name : std::string(),
              RealType ? RealType->Name : std::string());
      other = t;
    }
    // Arrays (strings among them) and records have no comparison.
    if (IsStructured(left) || IsStructured(right)) Error(41, CurrentPosition(), op, "");
    // Without a target a comparison yields a byte, and for a real target
    // too: the assignment converts that byte (255 or 0) to the real.
    TVariable *r = NewTemporaryOf(Target && !IsRealValue(Target) ? Target->VarType : ByteType);
    TIntermObj *d = OperandFor(r), *a = OperandFor(left), *b = OperandFor(right);
    TinstMIR *i;
    if (op == "=")
      i = Mir->EmitEqual(d, a, b);
    else if (op == "<>")
      i = Mir->EmitNotEqual(d, a, b);
    else if (op == ">=")
      i = Mir->EmitGreaterEqual(d, a, b);
    else if (op == "<=")
      i = Mir->EmitLessEqual(d, a, b);
    else if (op == ">")
      i = Mir->EmitGreater(d, a, b);
    else
      i = Mir->EmitLess(d, a, b);
    bool leftWider = left->DataSize(IsPic18 != 0) >= right->DataSize(IsPic18 != 0);
    SetOperationType(i, leftWider ? left : right);
    CheckMixedComparison(op, left, right, leftWider ? left : right);
    return r;
  } catch (const std::exception &) {
    return nullptr;
  }
}

// simple-expression = term { ("+" | "-" | "or" | "xor") term }
TVariable *TPascalCompiler::ParseSimpleExpression(TVariable *Target) {
  try {
    TVariable *left = ParseTerm(Target);
    if (!left) return nullptr;
    while (IsAdditiveOperator(NextText())) {
      if (left->Indirect && !IsStructured(left)) left = LoadIndirect(left);
      const std::string op = NextToken();
      // A string about to be joined is copied into the chain's work buffer
      // before the right operand is read: code of the right operand (a
      // call) cannot change it any more. (A literal is copied at the join:
      // two literals fold.)
      const bool join = op == "+" && IsCharArray(left) && ErrorCount == 0;
      // A var string parameter joined to itself grows in its argument.
      const bool inPlace = join && left == Target && RoomParameterOf(Target);
      if (join && !IsLiteral(left) && !inPlace) left = StartChain(left, Target);
      // What the right operand takes of the statement's temporaries is free
      // again once it is joined.
      const int32_t rightMark = StatementTempBytes;
      TVariable *right = ParseTerm(Target);
      if (!right) {
        // A term that reported its own error is not reported again.
        FollowOnError(6, CurrentPosition(), "", "");
        return nullptr;
      }
      if (right->Indirect && !IsStructured(right)) right = LoadIndirect(right);
      if (IsIntegerOnlyOperator(op) && (IsRealValue(left) || IsRealValue(right))) {
        Error(41, CurrentPosition(), op, "");
        continue;
      }
      if (TVariable *folded = FoldLiteralOperation(op, left, right, Target)) {
        left = folded;
        continue;
      }
      left = EmitAdditive(op, Target, left, right);
      if (!left) return nullptr;
      if (join && IsWorkBuffer(left)) {
        const auto it = StatementTemps.find(left);
        ReleaseStatementTemporaries(std::max(rightMark, it->second.Offset + it->second.Bytes));
      }
    }
    return left;
  } catch (const std::exception &) {
    Error(6, CurrentPosition(), "", "");
    return nullptr;
  }
}

// A constant divisor that is 0 (a real one: 0 as the device holds it),
// whatever the dividend: reported at its line, and the parse goes on to
// find the next (a zero that constants carried into a variable is the
// optimiser's to find).
bool TPascalCompiler::RefusedZeroDivisor(const std::string &Op, const TVariable *, const TVariable *Divisor,
                                         const std::string &DivisorText) {
  if ((Op != "/" && Op != "div" && Op != "mod") || !IsLiteral(Divisor)) return false;
  const std::optional<long double> value = TryTextToFloat(Divisor->Value);
  if (!value) return false;
  const bool real = IsRealValue(Divisor);
  if ((real ? DeviceRealValue(*value) : *value) != 0) return false;
  // A divisor written otherwise than as the number 0 (a constant, an
  // expression of constants) is named as written.
  const bool named = !DivisorText.empty() && DivisorText.find_first_not_of("0") != std::string::npos &&
                     !TryTextToFloat(DivisorText);
  const TPendingError e{62, CurrentPosition(), Op,
                        real && *value != 0 ? " as the device holds it (" + Divisor->Value + ")"
                        : named             ? " (" + DivisorText + ")"
                                            : ""};
  // Once a line and operator.
  for (const TPendingError &p : PendingErrors)
    if (p.Position >> 16 == e.Position >> 16 && p.Arg1 == e.Arg1 && p.Arg2 == e.Arg2) return true;
  PendingErrors.push_back(e);
  return true;
}

std::string TPascalCompiler::SourceTextFrom(int32_t Start) const {
  const TToken *last = Tokenizer->CurrentToken.get();
  const std::string &text = Tokenizer->Text();
  if (Start < 0 || !last || last->Position < Start || size_t(last->Position) > text.size()) return "";
  const size_t end = std::min(text.size(), size_t(last->Position) + last->Text.size());
  std::string written = text.substr(size_t(Start), end - size_t(Start));
  // One line of it, its blanks as one.
  std::string line;
  for (char c : written) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank && (line.empty() || line.back() == ' ')) continue;
    line += blank ? ' ' : c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // Without the brackets around the whole of it.
  auto enclosed = [](const std::string &t) {
    if (t.size() < 2 || t.front() != '(' || t.back() != ')') return false;
    int depth = 0;
    for (size_t k = 0; k + 1 < t.size(); ++k) {
      depth += t[k] == '(' ? 1 : t[k] == ')' ? -1 : 0;
      if (depth == 0) return false;
    }
    return true;
  };
  while (enclosed(line)) line = line.substr(1, line.size() - 2);
  return line.size() > 60 ? line.substr(0, 57) + "..." : line;
}

// term = factor { ("*" | "/" | "div" | "mod" | "and" | "shl" | "shr" | "in") factor }
TVariable *TPascalCompiler::ParseTerm(TVariable *Target) {
  try {
    TVariable *left = ParseFactor(Target);
    if (!left) return nullptr;
    while (IsMultiplicativeOperator(NextText())) {
      if (left->Indirect && !IsStructured(left)) left = LoadIndirect(left);
      const std::string op = NextToken();
      const TToken *first = Tokenizer->Lookahead1.get();
      const int32_t rightStart = first ? first->Position : -1;
      TVariable *right = ParseFactor(Target);
      if (!right) break;
      if (right->Indirect && !IsStructured(right)) right = LoadIndirect(right);
      if (op == "in") {
        // No set types exist: "in" has no operation.
        Error(41, CurrentPosition(), op, "");
        return nullptr;
      }
      // These operators have no real form; the expression goes on (nothing
      // is generated after an error) so that the error is reported once.
      if (IsIntegerOnlyOperator(op) && (IsRealValue(left) || IsRealValue(right))) {
        Error(41, CurrentPosition(), op, "");
        continue;
      }
      if (RefusedZeroDivisor(op, left, right, SourceTextFrom(rightStart))) continue;
      if (TVariable *folded = FoldLiteralOperation(op, left, right, Target)) {
        left = folded;
        continue;
      }
      left = EmitMultiplicative(op, Target, left, right);
      if (!left) return nullptr;
    }
    return left;
  } catch (const std::exception &) {
    Error(15, CurrentPosition(), "", "");
    return nullptr;
  }
}

namespace {

// The sizes and the result temporary shared by the two binary levels.
struct TBinarySizes {
  int32_t D = 0, E = 0;
  TVariable *G = nullptr;
  // In a condition, the type the result takes when G is computed in a
  // narrower one; nil otherwise.
  TStructuredType *Type = nullptr;
};

}  // namespace

// Steps shared by both levels: real balancing, sizes, the result temporary
// and its type. Integer operands take the type IntegerOperationType gives
// them; in a condition the result may be wider still (ConditionResultType).
// Anything else (a pointer, a constant in code memory, a real) keeps the
// older rule: the wider operand's type or the target's when that is wider;
// a result of a code-memory operand gets the kind 2 at the
// simple-expression level and the target's kind at the term level.
static TBinarySizes PrepareBinary(TPascalCompiler &C, const std::string &Op, TVariable *&Target, TVariable *&Left,
                                  TVariable *&Right, bool AdditiveLevel) {
  C.BalanceRealOperands(Op, Target, Left, Right);
  const bool pic18 = C.IsPic18 != 0;
  TBinarySizes s;
  s.D = Left->DataSize(pic18);
  s.E = Right->DataSize(pic18);
  if (AdditiveLevel) {
    if (Left->Kind == vkRomData) s.D = 2;
    if (Right->Kind == vkRomData) s.E = 2;
  }
  s.G = C.NewTemporary();
  if (TStructuredType *type = C.IntegerOperationType(Op, Target, Left, Right)) {
    s.G->SetType(type);
    if (Target == C.ConditionTarget) {
      // In a condition: computed as wide as the values it may take need,
      // then given the type that the ranges of the operands' types need.
      TStructuredType *computed = nullptr;
      s.Type = C.ConditionTypes(Op, Left, Right, type, s.G, computed);
      s.G->SetType(computed);
    }
    return s;
  }
  const TVariable *typed = C.BinaryTypeSource(Target, Left, Right, s.D, s.E);
  s.G->SetType(typed->VarType);
  if (typed->Kind == vkRomData && typed != Target) {
    s.G->Kind = AdditiveLevel ? uint8_t(vkRomData) : Target->Kind;
  } else if (Target == C.ConditionTarget && Left->Kind != vkRomData && Right->Kind != vkRomData) {
    s.G->SetType(C.ConditionResultType(Op, Left, Right, typed->VarType, s.G));
  }
  return s;
}

const TVariable *TPascalCompiler::BinaryTypeSource(const TVariable *Target, const TVariable *Left,
                                                   const TVariable *Right, int32_t D, int32_t E) const {
  // Integer operands under a real target (an integer-only operator or div)
  // keep an integer result; the store converts it.
  const bool integerUnderReal = IsRealValue(Target) && !IsRealValue(Left) && !IsRealValue(Right);
  const int32_t f = integerUnderReal || !Target ? std::max(D, E) : std::max({D, E, ValueSize(Target, IsPic18 != 0)});
  return D >= f ? Left : (E == f || !Target ? Right : Target);
}

bool TPascalCompiler::IntegerShape(const TVariable *Value, int32_t &Bytes, bool &Signed) const {
  TValueRange range;
  if (!Value || Value->Kind == vkRomData || Value->Indirect || !IntegerTypeRange(Value->VarType, range)) return false;
  return ShapeOfRange(range, Bytes, Signed);
}

bool TPascalCompiler::TargetShape(const TVariable *Target, int32_t &Bytes, bool &Signed) const {
  // A target reached through an address (p^, a var parameter, an element
  // picked at run time) is as wide as its type.
  TValueRange range;
  if (!Target || Target->Kind == vkRomData || !IntegerTypeRange(Target->VarType, range)) return false;
  return ShapeOfRange(range, Bytes, Signed);
}

bool TPascalCompiler::ShapeOfRange(const TValueRange &range, int32_t &Bytes, bool &Signed) {
  Bytes = range.High > 65535 || range.Low < -32768 ? 4 : range.High > 255 || range.Low < -128 ? 2 : 1;
  Signed = range.Low < 0;
  return true;
}

TStructuredType *TPascalCompiler::IntegerTypeOf(int32_t Bytes, bool Signed) const {
  if (Bytes >= 4) return Signed ? LongintType : DwordType;
  if (Bytes == 2) return Signed ? IntegerType : WordType;
  return Signed ? ShortType : ByteType;
}

TStructuredType *TPascalCompiler::IntegerOperationType(const std::string &Op, const TVariable *Target,
                                                       const TVariable *Left, const TVariable *Right) const {
  const bool shift = Op == "shl" || Op == "shr", unary = Op == "neg" || Op == "not";
  const bool division = Op == "div" || Op == "mod" || Op == "/";
  int32_t a = 0, b = 0, f = 0;
  bool as = false, bs = false, fs = false;
  if (!IntegerShape(Left, a, as)) return nullptr;
  if (!shift && !unary && !IntegerShape(Right, b, bs)) return nullptr;
  // A target that is neither an integer nor a real (a pointer, a
  // structure) keeps the older rule; a real one, and a condition's, give
  // no width.
  const bool conditionTarget = Target && Target == ConditionTarget;
  const bool integerTarget = !conditionTarget && TargetShape(Target, f, fs);
  if (Target && !conditionTarget && !integerTarget && !IsRealValue(Target)) return nullptr;
  int32_t width = std::max(a, b);
  bool isSigned = as || bs || Op == "neg";
  if (integerTarget && f > width) {
    width = f;
    // The quotient, the remainder and a shift right are signed only when
    // their own operands are: an unsigned value is shifted in zeros.
    if (!division && Op != "shr") isSigned = isSigned || fs;
  }
  // A signed quotient or negation holds the unsigned operand's values.
  auto holdsUnsigned = [&](int32_t bytes, bool operandSigned) {
    if (isSigned && !operandSigned && bytes >= width) width = std::min(2 * bytes, 4);
  };
  if (division) {
    holdsUnsigned(a, as);
    holdsUnsigned(b, bs);
  }
  // A negation holds the negation of every value of its operand's type: of
  // an unsigned one, and of the most negative value of a signed one (-128
  // of a short is the integer 128).
  if (Op == "neg" && a >= width) width = std::min(2 * a, 4);
  // The type of an operand or of the target when it is that type (a char
  // or boolean keeps its own), else the plain one.
  if (a == width && as == isSigned) return Left->VarType;
  if (!shift && !unary && b == width && bs == isSigned) return Right->VarType;
  if (integerTarget && f == width && fs == isSigned) return Target->VarType;
  return IntegerTypeOf(width, isSigned);
}

// Left widened to the result's type when it is narrower.
static TVariable *WidenLeft(TPascalCompiler &C, TVariable *Left, int32_t D, TVariable *G) {
  if (D < G->DataSize(C.IsPic18 != 0)) return C.CopyToTemporary(Left, G->VarType);
  return Left;
}

TVariable *TPascalCompiler::EmitAdditive(const std::string &Op, TVariable *&Target, TVariable *Left,
                                         TVariable *Right) {
  if (Op == "+" && IsCharArray(Left) && IsCharArray(Right)) {
    if (!Target) Target = NewTemporary();
    return ConcatenateStrings(Target, Left, Right);
  }
  if (Op == "+" && RefuseStringOperand(Left, Right)) return nullptr;
  TBinarySizes s = PrepareBinary(*this, Op, Target, Left, Right, true);
  TVariable *g = s.G;
  if (IsLongType(Left, *this) || IsLongType(Right, *this) || IsLongType(g, *this))
    Right = CopyToTemporary(Right, g->VarType, true);
  auto deviceRule = [&](bool both) {
    if (IsPic18 || !(IsLongType(Left, *this) || IsLongType(Right, *this))) return;
    auto typeSize = [this](const TVariable *v) { return TypeBytes(v, v->VarType); };
    if (IsLiteral(Right) || typeSize(Right) < 4)
      Right = CopyToTemporary(Right, Left->VarType, true);
    else if (both && (IsLiteral(Left) || typeSize(Left) < 4))
      Left = CopyToTemporary(Left, Right->VarType, true);
  };
  TinstMIR *i = nullptr;
  if (Op == "+") {
    if (!(IsLiteral(Left) && IsLiteral(Right))) deviceRule(true);
    Left = WidenLeft(*this, Left, s.D, g);
    i = Mir->EmitAdd(OperandFor(g), OperandFor(Left), OperandFor(Right));
  } else if (Op == "-") {
    deviceRule(false);
    Left = WidenLeft(*this, Left, s.D, g);
    i = Mir->EmitSub(OperandFor(g), OperandFor(Left), OperandFor(Right));
  } else if (Op == "or") {
    Left = WidenLeft(*this, Left, s.D, g);
    i = Mir->EmitOr(OperandFor(g), OperandFor(Left), OperandFor(Right));
  } else {
    Left = WidenLeft(*this, Left, s.D, g);
    i = Mir->EmitXor(OperandFor(g), OperandFor(Left), OperandFor(Right));
  }
  SetOperationType(i, g);
  return WidenedConditionValue(g, s.Type);
}

TVariable *TPascalCompiler::EmitMultiplicative(const std::string &Op, TVariable *&Target, TVariable *Left,
                                               TVariable *Right) {
  TBinarySizes s = PrepareBinary(*this, Op, Target, Left, Right, false);
  TVariable *g = s.G;
  TIntermObj *dest = OperandFor(g);
  TinstMIR *i = nullptr;
  if (Op == "shr" || Op == "shl") {
    TVariable *count = CopyToTemporary(Right, Op == "shr" ? ByteType : Right->VarType, true);
    TIntermObj *source = OperandFor(Left);
    if (s.D < g->DataSize(IsPic18 != 0)) {
      SetOperationType(Mir->EmitAssign(dest, source), g);
      source = dest;
    }
    i = Op == "shr" ? Mir->EmitShr(dest, source, OperandFor(count)) : Mir->EmitShl(dest, source, OperandFor(count));
  } else if (TStructuredType *narrow = (Op == "div" || Op == "mod") ? NarrowDivisionType(Target, Left, Right, g->VarType)
                                                                     : nullptr) {
    // The same quotient or remainder, computed in the narrower signed type
    // that already holds both values, then extended.
    TVariable *h = NewTemporaryOf(narrow);
    Left = WidenLeft(*this, Left, s.D, h);
    TinstMIR *n = Op == "div" ? Mir->EmitDiv(OperandFor(h), OperandFor(Left), OperandFor(Right))
                              : Mir->EmitMod(OperandFor(h), OperandFor(Left), OperandFor(Right));
    SetOperationType(n, h);
    i = Mir->EmitAssign(dest, OperandFor(h));
  } else {
    Left = WidenLeft(*this, Left, s.D, g);
    TIntermObj *a = OperandFor(Left), *b = OperandFor(Right);
    if (Op == "*")
      i = Mir->EmitMul(dest, a, b);
    else if (Op == "/" || Op == "div")
      i = Mir->EmitDiv(dest, a, b);
    else if (Op == "mod")
      i = Mir->EmitMod(dest, a, b);
    else
      i = Mir->EmitAnd(dest, a, b);
  }
  SetOperationType(i, g);
  // div gives the quotient truncated towards zero, also of reals (as the
  // folding of two literals does): the whole part of the real quotient, a
  // real (a cast from real to real).
  if (Op == "div" && IsRealValue(g) && RealType) {
    TVariable *q = NewTemporaryOf(RealType);
    SetOperationType(Mir->EmitTypeCast(OperandFor(q), OperandFor(g)), q);
    return q;
  }
  return WidenedConditionValue(g, s.Type);
}

TStructuredType *TPascalCompiler::NarrowDivisionType(const TVariable *Target, const TVariable *Left,
                                                     const TVariable *Right, const TStructuredType *Type) const {
  int32_t a = 0, b = 0, f = 0, g = 0;
  bool as = false, bs = false, fs = false, gs = false;
  TValueRange range;
  if (!IntegerShape(Left, a, as) || !IntegerShape(Right, b, bs) || !IntegerTypeRange(Type, range)) return nullptr;
  ShapeOfRange(range, g, gs);
  // A signed type made wider than both operands and the target only to
  // hold an unsigned operand that is a constant: when the narrower signed
  // type holds the constant's value, the quotient and remainder are the
  // same there (a quotient is no larger than its dividend, a remainder than
  // its divisor; the most negative value divided by -1 is of one sign).
  int32_t width = std::max(a, b);
  if (Target && Target != ConditionTarget && TargetShape(Target, f, fs)) width = std::max(width, f);
  if (!gs || g <= width || as == bs) return nullptr;
  const TVariable *constant = as ? Right : Left;
  if (!IsLiteral(constant)) return nullptr;
  TStructuredType *narrow = IntegerTypeOf(width, true);
  const std::optional<int64_t> value = TryTextToInt64(constant->Value);
  TValueRange held;
  if (!value || !IntegerTypeRange(narrow, held) || *value < held.Low || *value > held.High) return nullptr;
  return narrow;
}

bool TPascalCompiler::IsIntegerOnlyOperator(const std::string &Op) {
  return Op == "mod" || Op == "and" || Op == "or" || Op == "xor" || Op == "shl" || Op == "shr";
}

void TPascalCompiler::BalanceRealOperands(const std::string &Op, TVariable *&Target, TVariable *&Left,
                                          TVariable *&Right) {
  if (!Target) Target = NewTemporary();
  if (!Left || !Right || !RealType) return;
  auto simple = [](const TVariable *v) { return v->VarType && v->VarType->Kind == stkSimple; };
  if (!simple(Left) || !simple(Right) || !simple(Target)) return;
  // An integer literal becomes the real literal of its value; any other
  // value is converted at run time.
  auto toReal = [this](TVariable *&X) {
    if (X->Value != "0") Warning(9, CurrentPosition(), X->TypeName, RealType->Name);
    if (IsLiteral(X) && TryTextToInt64(X->Value)) {
      X = NewTypedLiteral(X->Value, RealType);
      return;
    }
    TVariable *t = NewTemporaryOf(RealType);
    SetOperationType(Mir->EmitTypeCast(OperandFor(t), OperandFor(X)), t);
    X = t;
  };
  const bool leftReal = IsRealValue(Left), rightReal = IsRealValue(Right);
  if (leftReal != rightReal) {
    toReal(leftReal ? Right : Left);
  } else if (!leftReal && IsRealValue(Target) && !IsIntegerOnlyOperator(Op) && Op != "div") {
    toReal(Left);
    toReal(Right);
  }
}

// ---------------------------------------------------------------- values of conditions

bool TPascalCompiler::IntegerTypeRange(const TStructuredType *Type, TValueRange &Range) const {
  if (!Type) return false;
  if (Type == ByteType || Type == CharType || Type == BooleanType)
    Range = {0, 255};
  else if (Type == ShortType)
    Range = {-128, 127};
  else if (Type == WordType)
    Range = {0, 65535};
  else if (Type == IntegerType)
    Range = {-32768, 32767};
  else if (Type == DwordType)
    Range = {0, 4294967295LL};
  else if (Type == LongintType)
    Range = {INT32_MIN, INT32_MAX};
  else
    return false;
  return true;
}

bool TPascalCompiler::IsSignedType(const TStructuredType *Type) const {
  return Type && (Type == ShortType || Type == IntegerType || Type == LongintType);
}

TStructuredType *TPascalCompiler::SignedTwin(const TStructuredType *Type) const {
  if (Type == ByteType || Type == ShortType) return ShortType;
  if (Type == WordType || Type == IntegerType) return IntegerType;
  if (Type == DwordType || Type == LongintType) return LongintType;
  return nullptr;
}

TStructuredType *TPascalCompiler::UnsignedTwin(const TStructuredType *Type) const {
  if (Type == ByteType || Type == ShortType) return ByteType;
  if (Type == WordType || Type == IntegerType) return WordType;
  if (Type == DwordType || Type == LongintType) return DwordType;
  return nullptr;
}

bool TPascalCompiler::ValueRange(const TVariable *Value, TValueRange &Range) const {
  if (!Value) return false;
  if (!IntegerTypeRange(Value->VarType, Range)) return false;
  // A typed constant ranges as a variable of its type does.
  if (IsLiteral(Value) && !Value->TypedConstant) {
    if (auto v = TryTextToInt64(Value->Value)) Range = {*v, *v};
    return true;
  }
  if (auto it = ValueRanges.find(Value); it != ValueRanges.end()) Range = it->second;
  return true;
}

bool TPascalCompiler::OperandRange(const TVariable *Value, TValueRange &Range) const {
  if (!Value || !IntegerTypeRange(Value->VarType, Range)) return false;
  if (auto it = ConditionRanges.find(Value); it != ConditionRanges.end()) Range = it->second;
  return true;
}

TStructuredType *TPascalCompiler::ConditionTypes(const std::string &Op, const TVariable *Left,
                                                 const TVariable *Right, TStructuredType *Typed,
                                                 const TVariable *Result, TStructuredType *&Computed) {
  bool wrapped = false;
  TStructuredType *type = ConditionResultType(Op, Left, Right, Typed, Result, false, &wrapped);
  Computed = ConditionResultType(Op, Left, Right, Typed, Result, true);
  // The value range lies within the operands' types' range: the type it
  // picks is as wide at the most. Where the types' range needs more than 32
  // bits, the result wraps as the type it takes does, whatever values the
  // constants hold (a constant counts as any value of its type): the
  // values' own range no longer tells what it holds.
  if (wrapped || TypeBytes(nullptr, Computed) > TypeBytes(nullptr, type)) Computed = type;
  if (wrapped && Result)
    if (auto it = ConditionRanges.find(Result); it != ConditionRanges.end()) ValueRanges[Result] = it->second;
  return type;
}

TVariable *TPascalCompiler::WidenedConditionValue(TVariable *Value, TStructuredType *Type) {
  if (!Value || !Type || Value->VarType == Type) return Value;
  if (TypeBytes(Value, Value->VarType) == TypeBytes(Value, Type)) {
    // As wide: the bits are the same, the type is the one every form gets.
    Value->SetType(Type);
    return Value;
  }
  TVariable *wide = CopyToTemporary(Value, Type);
  if (auto it = ConditionRanges.find(Value); it != ConditionRanges.end()) ConditionRanges[wide] = it->second;
  if (auto it = ValueRanges.find(Value); it != ValueRanges.end()) ValueRanges[wide] = it->second;
  return wide;
}

TStructuredType *TPascalCompiler::ConditionResultType(const std::string &Op, const TVariable *Left,
                                                      const TVariable *Right, TStructuredType *Typed,
                                                      const TVariable *Result, bool ByValue, bool *Wrapped) {
  auto operandRange = [&](const TVariable *v, TValueRange &r) { return ByValue ? ValueRange(v, r) : OperandRange(v, r); };
  auto &recorded = ByValue ? ValueRanges : ConditionRanges;
  TValueRange typedRange, a, b;
  if (!IntegerTypeRange(Typed, typedRange) || !operandRange(Left, a)) return Typed;
  const bool unary = Op == "neg";
  // A shift's count is a number, not an operand: a constant one counts by
  // its value; any other may shift as far as 32 bits reach.
  const bool shift = Op == "shl" || Op == "shr";
  if (!unary && !shift && !operandRange(Right, b)) return Typed;
  if (shift && !ValueRange(Right, b)) return Typed;
  // The exact result, when the operation has one that may leave Typed.
  using Wide = __int128;
  Wide low = 0, high = 0;
  bool exact = true;
  if (Op == "shl" && !(IsLiteral(Right) && b.Low == b.High && b.Low >= 0 && b.Low < 32)) {
    TStructuredType *wide = IntegerTypeOf(4, typedRange.Low < 0);
    TValueRange wideRange;
    if (!IntegerTypeRange(wide, wideRange)) return Typed;
    if (Result) recorded[Result] = wideRange;
    return wide;
  }
  if (unary) {
    low = -Wide(a.High), high = -Wide(a.Low);
  } else if (Op == "+") {
    low = Wide(a.Low) + b.Low, high = Wide(a.High) + b.High;
  } else if (Op == "-" && (IsSignedType(Left->VarType) || IsSignedType(Right->VarType))) {
    low = Wide(a.Low) - b.High, high = Wide(a.High) - b.Low;
  } else if (Op == "*") {
    const Wide p[] = {Wide(a.Low) * b.Low, Wide(a.Low) * b.High, Wide(a.High) * b.Low, Wide(a.High) * b.High};
    low = std::min({p[0], p[1], p[2], p[3]}), high = std::max({p[0], p[1], p[2], p[3]});
  } else if (Op == "shl" && IsLiteral(Right) && b.Low == b.High && b.Low >= 0 && b.Low < 32) {
    low = Wide(a.Low) << b.Low, high = Wide(a.High) << b.Low;
  } else {
    exact = false;
  }
  auto holds = [&](const TValueRange &t) { return low >= t.Low && high <= t.High; };
  auto bytes = [](const TValueRange &t) {
    return t.High > 65535 || t.Low < -32768 ? 4 : t.High > 255 || t.Low < -128 ? 2 : 1;
  };
  TStructuredType *chosen = Typed;
  TValueRange range = typedRange;
  if (exact && holds(typedRange)) {
    range = {int64_t(low), int64_t(high)};
  } else if (exact) {
    // The narrowest type holding the result, never narrower than Typed, an
    // unsigned one first at each width; a result beyond 32 bits is
    // computed in 32 bits (signed when it may be negative) and wraps there.
    TStructuredType *const candidates[] = {ByteType, ShortType, WordType, IntegerType, DwordType, LongintType};
    bool found = false;
    for (TStructuredType *c : candidates) {
      TValueRange r;
      if (!IntegerTypeRange(c, r) || bytes(r) < bytes(typedRange) || !holds(r)) continue;
      chosen = c;
      range = {int64_t(low), int64_t(high)};
      found = true;
      break;
    }
    if (!found) {
      chosen = IntegerTypeOf(4, low < 0);
      IntegerTypeRange(chosen, range);
      if (Wrapped) *Wrapped = true;
    }
  }
  if (Result) recorded[Result] = range;
  return chosen;
}

void TPascalCompiler::CheckMixedComparison(const std::string &Op, const TVariable *Left, const TVariable *Right,
                                           const TVariable *ComparedIn) {
  if (Op == "=" || Op == "<>") return;
  TValueRange a, b, t;
  if (!ValueRange(Left, a) || !ValueRange(Right, b) || !ComparedIn || !IntegerTypeRange(ComparedIn->VarType, t))
    return;
  if (IsSignedType(Left->VarType) == IsSignedType(Right->VarType)) return;
  // A constant that the comparison's type holds, against a side it holds
  // too, compares as the number it is written as.
  if ((IsLiteral(Left) || IsLiteral(Right)) && t.Holds(a) && t.Holds(b)) return;
  Warning(16, CurrentPosition(), Left->VarType->Name + " and " + Right->VarType->Name, ComparedIn->VarType->Name);
}

// ---------------------------------------------------------------- strings

bool TPascalCompiler::IsWorkBuffer(const TVariable *Value) const { return StatementTempKind(Value) == sttWork; }

TVariable *TPascalCompiler::NewWorkBuffer(int32_t Size) { return NewStringBuffer(Size, ""); }

int32_t TPascalCompiler::ChainBytes(const TVariable *Target, const TVariable *Left) const {
  if (IsCharArray(Target)) return TypeBytes(Target, Target->VarType);
  // Not a string: the join reports it; the buffer holds the left part.
  return TypeBytes(Left, Left->VarType) + (IsLiteral(Left) ? 1 : 0);
}

namespace {

// The characters a string value may hold.
int32_t CapacityChars(const TVariable *V) {
  if (V->Kind == vkLiteral) return int32_t(V->Value.size());
  return std::max(ElementCount(V->VarType) - 1, 0);
}

}  // namespace

TVariable *TPascalCompiler::StartChain(TVariable *Left, TVariable *Target) {
  int32_t bytes = ChainBytes(Target, Left);
  const uint8_t kind = StatementTempKind(Left);
  if ((kind == sttWork || kind == sttResult) && TypeBytes(Left, Left->VarType) >= bytes) {
    TStatementTemp &t = StatementTemps[Left];
    if (kind == sttResult) t.Chars = CapacityChars(Left);
    t.Kind = sttWork;
    return Left;
  }
  // A constant in code memory is copied whole (the copy cannot be cut).
  if (Left->Kind == vkRomData) bytes = std::max(bytes, TypeBytes(Left, Left->VarType));
  TVariable *w = NewWorkBuffer(bytes);
  if (!w) return Left;
  FillWorkBuffer(w, Left);
  StatementTemps[w].Chars = CapacityChars(Left);
  return w;
}

void TPascalCompiler::FillWorkBuffer(TVariable *Dest, TVariable *Value) {
  const int32_t room = TypeBytes(Dest, Dest->VarType) - 1;
  if (IsLiteral(Value)) {
    StoreStringText(Dest, Value->Value.substr(0, size_t(std::max(room, 0))));
    return;
  }
  if (Value->Kind == vkRomData) {
    AssignValue(Dest, Value);
    return;
  }
  // A var string parameter's argument may hold more than its type: read up
  // to its terminator.
  if (RoomParameterOf(Value)) {
    StoreStringBounded(Dest, Value);
    return;
  }
  CopyString(Dest, Value);
}

TVariable *TPascalCompiler::StringConstantCopy(const std::string &Text, int32_t Chars) {
  const std::string text = Text.substr(0, size_t(std::clamp(Chars, 0, int32_t(Text.size()))));
  const int32_t bytes = int32_t(text.size()) + 1;
  TVariable *copy = NewStatementTemporary(StringTempType(bytes), bytes, sttConstant);
  if (copy) StoreStringText(copy, text);
  return copy;
}

bool TPascalCompiler::RefuseStringOperand(const TVariable *Left, const TVariable *Right) {
  if (IsCharArray(Left) == IsCharArray(Right)) return false;
  const TVariable *other = IsCharArray(Left) ? Right : Left;
  if (!other->VarType || other->VarType->Kind != stkSimple || IsRealValue(other)) return false;
  // A char variable is a byte: only a character code written as one is
  // known to be a character.
  std::string name, advice;
  if (IsLiteral(other) && other->VarType == CharType) {
    name = "#" + other->Value;
    advice = "a character: ('' + " + name + ") is the string of it";
  } else if (IsLiteral(other)) {
    name = other->Value;
    advice = "a number";
  } else {
    name = other->IsTemporary ? std::string("the ") + (other == Left ? "left" : "right") + " operand" : other->Name;
    advice = "a character or a number: store it into a string first, such as t[0] := " +
             (other->IsTemporary ? std::string("x") : other->Name) + "; t[1] := 0";
  }
  Error(58, CurrentPosition(), name, advice);
  return true;
}

// strcat2 reads RAM: a literal is copied, as much of it as fits; so is a
// constant in program memory whose characters are known, and one whose
// characters are not (of a used unit, an element picked at run time) is
// copied whole.
TVariable *TPascalCompiler::StringInRam(TVariable *Value, int32_t Chars) {
  if (Value->Kind == vkRomData && !Value->Indirect && !Value->RomData.empty()) {
    std::string text;
    for (double code : Value->RomData) {
      if ((int64_t(code) & 0xFF) == 0) break;
      text += char(int64_t(code) & 0xFF);
    }
    return StringConstantCopy(text, Chars);
  }
  if (Value->Kind == vkRomData) {
    const int32_t bytes = TypeBytes(Value, Value->VarType);
    TVariable *copy = NewStatementTemporary(StringTempType(bytes), bytes, sttConstant);
    if (!copy || AssignValue(copy, Value)) return nullptr;
    return copy;
  }
  if (IsLiteral(Value)) return StringConstantCopy(Value->Value, Chars);
  return Value;
}

bool TPascalCompiler::CallStrcat2(TVariable *Dest, TVariable *Source, TVariable *Room) {
  TFunction *strcat2 = FindRoutine("strcat2");
  if (!strcat2) {
    Error(3, CurrentPosition(), "strcat2", "");
    return false;
  }
  auto address = [this](TVariable *v) {
    TVariable *t = NewTemporaryOf(AddressType());
    const bool holdsAddress = v->Indirect || (v->VarType && v->VarType->Kind == stkPointer);
    SetOperationType(holdsAddress ? Mir->EmitAssign(OperandFor(t), OperandFor(v))
                                  : Mir->EmitAddressOf(OperandFor(t), OperandFor(v)),
                     t);
    return t;
  };
  TVariable *a = address(Dest);
  TVariable *b = address(Source);
  TIntermObj *routine = RoutineOperand(strcat2);
  // The capacity of the destination in characters, for a strcat2 that
  // takes it.
  const std::vector<TVariable *> params = ParametersOf(strcat2);
  if (routine && routine->Params.size() >= 3 && params.size() >= 3)
    SetOperationType(Mir->EmitAssign(routine->Params[2], OperandFor(Room)), params[2]);
  if (routine && routine->Params.size() >= 2) {
    SetOperationType(Mir->EmitAssign(routine->Params[1], OperandFor(b)), b);
    SetOperationType(Mir->EmitAssign(routine->Params[0], OperandFor(a)), a);
  }
  Mir->EmitCall(nullptr, routine, "");
  SetLastOperationType(20);
  NoteCallCause(strcat2, "string concatenation");
  // A call inside the expression: among a call's arguments its code runs
  // before any argument is stored (the linker may overlay strcat2's
  // parameters with the called routine's).
  NestedCallSeen = 1;
  return true;
}

TVariable *TPascalCompiler::ConcatenateStrings(TVariable *Target, TVariable *Left, TVariable *Right) {
  if (Left == Target && RoomParameterOf(Target)) return AppendInPlace(Target, Right);
  TVariable *s = StartChain(Left, Target);
  if (!s || !IsWorkBuffer(s)) return nullptr;
  const int32_t chainBytes = ChainBytes(Target, Left);
  const int32_t room = std::max(std::min(chainBytes, TypeBytes(s, s->VarType)) - 1, 0);
  Right = StringInRam(Right, room);
  if (!Right) return nullptr;
  // Never append a buffer to itself.
  if (SameText(Right->LinkName, s->LinkName)) {
    TVariable *copy = NewWorkBuffer(TypeBytes(Right, Right->VarType));
    if (copy) {
      CopyString(copy, Right);
      Right = copy;
    }
  }
  if (!CallStrcat2(s, Right, NewLiteralConstant(std::to_string(room)))) return nullptr;
  TStatementTemp &chain = StatementTemps[s];
  const int32_t before = chain.Chars;
  chain.Chars += CapacityChars(Right);
  if (!Target->VarType || Target->VarType->Kind != stkArray)
    Error(27, CurrentPosition(), Left->TypeName, Target->TypeName);
  else if (chain.Chars > room && before <= room)
    Hint(7, CurrentPosition(), "", "");
  return s;
}

// Right is appended to the argument of the var string parameter Dest, cut
// to the argument's room; a part that is Dest itself is copied first.
TVariable *TPascalCompiler::AppendInPlace(TVariable *Dest, TVariable *Right) {
  Right = StringInRam(Right, 255);
  if (!Right) return nullptr;
  if (Right == Dest) {
    TVariable *copy = NewWorkBuffer(TypeBytes(Dest, Dest->VarType));
    if (!copy || StoreStringBounded(copy, Right)) return nullptr;
    Right = copy;
  }
  if (!CallStrcat2(Dest, Right, RoomParameterOf(Dest))) return nullptr;
  return Dest;
}

TVariable *TPascalCompiler::NewJoinedConstant(const std::string &Text) {
  TVariable *v = NewStringConstant(Text);
  JoinedConstants.insert(v);
  return v;
}

TVariable *TPascalCompiler::CutJoinedConstant(TVariable *Value, int32_t Chars) {
  if (!JoinedConstants.count(Value) || int32_t(Value->Value.size()) <= Chars) return Value;
  Hint(7, CurrentPosition(), "", "");
  return NewJoinedConstant(Value->Value.substr(0, size_t(std::max(Chars, 0))));
}

TVariable *TPascalCompiler::NewStringConstant(const std::string &Text) {
  TVariable *v = NewZeroConstant();
  SetLiteralText(v, "?" + LinkNameText(Text), Text);
  v->SetType(NewCharArrayType(int32_t(Text.size()), ""));
  return v;
}

// ---------------------------------------------------------------- folding

namespace {

enum class TFoldFailure { None, Failed };

// The generated shifts count down the low byte of their count, whatever the
// count's type: a count of 256 shifts by 0, -1 by 255.
uint32_t ShiftCount(int64_t Count) { return uint8_t(uint64_t(Count)); }

// A negative value shifted right by Count as the generated code shifts it:
// arithmetically (copies of the sign bit come in, however far it goes) in
// a signed type; logically in an unsigned one of Bytes bytes, which holds
// the value's two's complement.
int64_t ShiftNegativeRight(int64_t Value, uint32_t Count, bool Signed, int32_t Bytes) {
  if (Signed) return Count >= 63 ? -1 : Value >> Count;
  const uint64_t bits = Bytes >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * Bytes)) - 1;
  return Count >= 64 ? 0 : int64_t((uint64_t(Value) & bits) >> Count);
}

// Op (+, - or *) of two integer literals, when 64 bits hold the result.
std::optional<int64_t> ExactIntegerFold(const std::string &Op, const std::string &Left, const std::string &Right) {
  if (Op != "+" && Op != "-" && Op != "*") return std::nullopt;
  const auto a = TryTextToInt64(Left), b = TryTextToInt64(Right);
  if (!a || !b) return std::nullopt;
  int64_t r = 0;
  const bool overflow = Op == "+"   ? __builtin_add_overflow(*a, *b, &r)
                        : Op == "-" ? __builtin_sub_overflow(*a, *b, &r)
                                    : __builtin_mul_overflow(*a, *b, &r);
  if (overflow) return std::nullopt;
  return r;
}

std::string CharText(const std::string &CodeText, bool &Ok) {
  auto code = TryTextToInt64(CodeText);
  Ok = code.has_value();
  return Ok ? std::string(1, char(uint8_t(*code))) : std::string();
}

}  // namespace

void TPascalCompiler::ShiftType(const TVariable *Left, const TVariable *Right, const TVariable *Target,
                                int32_t &Bytes, bool &Signed) const {
  // The count takes no part: the value is shifted in its own type, or in
  // the target's when that is wider.
  if (TStructuredType *type = IntegerOperationType("shr", Target, Left, Right)) {
    TValueRange range;
    IntegerTypeRange(type, range);
    Bytes = TypeBytes(Left, type);
    Signed = range.Low < 0;
    return;
  }
  const bool pic18 = IsPic18 != 0;
  const TVariable *typed = BinaryTypeSource(Target, Left, Right, Left->DataSize(pic18), Right->DataSize(pic18));
  Bytes = typed == Target ? ValueSize(Target, pic18) : typed->DataSize(pic18);
  const int32_t code = DataTypeCode(typed);
  Signed = code == idtShort || code == idtInteger || code == idtLongint;
}

namespace {

// The MIR operator of each operator the front end folds.
struct TFoldOperatorRow {
  const char *Text;
  MirOperator Operator;
};
constexpr TFoldOperatorRow FoldOperators[] = {
    {"+", opAdd},   {"-", opSub},   {"*", opMul}, {"/", opDiv},   {"div", opDiv}, {"mod", opMod},
    {"and", opAnd}, {"or", opOr},   {"xor", opXor}, {"shl", opShl}, {"shr", opShr},
};

}  // namespace

namespace {

// Op of two reals as the run-time library computes it: the operands as the
// device holds them, the exact result rounded as the device rounds a result
// (to 24 bits; zero below the range, the largest magnitude above it); div
// keeps the whole part of the real quotient. None for a division by zero.
std::optional<long double> DeviceRealOperation(const std::string &Op, long double A, long double B) {
  const long double x = DeviceRealValue(A), y = DeviceRealValue(B);
  if ((Op == "/" || Op == "div") && y == 0) return std::nullopt;
  const long double exact = Op == "+" ? x + y : Op == "-" ? x - y : Op == "*" ? x * y : x / y;
  const long double v = DeviceRealValue(exact);
  return Op == "div" ? std::trunc(v) : v;
}

}  // namespace

std::optional<int64_t> TPascalCompiler::FoldInType(const std::string &Op, const TVariable *Left,
                                                   const TVariable *Right, TStructuredType *Type) const {
  const auto row = std::find_if(std::begin(FoldOperators), std::end(FoldOperators),
                                [&](const TFoldOperatorRow &r) { return Op == r.Text; });
  const std::optional<int64_t> a = TryTextToInt64(Left->Value), b = TryTextToInt64(Right->Value);
  if (row == std::end(FoldOperators) || !a || !b) return std::nullopt;
  return FoldIntegerOperation(row->Operator, *a, *b, DataTypeCodeOf(Type));
}

namespace {

std::string WideText(__int128 V) {
  if (V >= INT64_MIN && V <= INT64_MAX) return IntToText(int64_t(V));
  const bool negative = V < 0;
  unsigned __int128 u = negative ? 0 - (unsigned __int128)V : (unsigned __int128)V;
  std::string text;
  while (u != 0) {
    text.insert(text.begin(), char('0' + int(u % 10)));
    u /= 10;
  }
  return negative ? "-" + text : text;
}

// Op of two integers as exact numbers (none for a shift too far to say).
std::optional<__int128> ExactIntegerResult(const std::string &Op, int64_t A, int64_t B) {
  using Wide = __int128;
  if (Op == "+") return Wide(A) + B;
  if (Op == "-") return Wide(A) - B;
  if (Op == "*") return Wide(A) * B;
  if (Op == "div" || Op == "/") return B == 0 ? std::nullopt : std::optional<Wide>(Wide(A) / B);
  if (Op == "mod") return B == 0 ? std::nullopt : std::optional<Wide>(Wide(A) % B);
  if (Op == "and") return Wide(A & B);
  if (Op == "or") return Wide(A | B);
  if (Op == "xor") return Wide(A ^ B);
  const uint32_t count = uint8_t(uint64_t(B));
  if (Op == "shl") return count < 64 ? std::optional<Wide>(Wide(A) * (Wide(1) << count)) : std::nullopt;
  if (Op == "shr") return count < 63 ? Wide(A >> count) : Wide(A < 0 ? -1 : 0);
  return std::nullopt;
}

}  // namespace

bool TPascalCompiler::FoldsInContext(const std::string &Op, const TVariable *Left, const TVariable *Right,
                                     const TVariable *Target) const {
  int32_t bytes = 0;
  bool isSigned = false;
  // An assignment's or argument's integer target, a condition's, or a real
  // target of an operation that has no real form (div and the operators of
  // integers only: computed in integers, then converted): the operation is
  // computed as the same operation of variables of the operands' types
  // computes it there. Without a target (a constant's declaration) the
  // folding is exact; so it is for a number that no type of the dialect
  // holds (beyond 32 bits): no variable computes with it.
  if (!Target) return false;
  const bool integerUnderReal = IsRealValue(Target) && (IsIntegerOnlyOperator(Op) || Op == "div");
  if (Target != ConditionTarget && !integerUnderReal && !TargetShape(Target, bytes, isSigned)) return false;
  auto held = [this](const TVariable *v) {
    TValueRange range;
    const std::optional<int64_t> value = TryTextToInt64(v->Value);
    return value && IntegerTypeRange(v->VarType, range) && *value >= range.Low && *value <= range.High;
  };
  return IntegerShape(Left, bytes, isSigned) && IntegerShape(Right, bytes, isSigned) && held(Left) && held(Right);
}

TVariable *TPascalCompiler::FoldIntegerInContext(const std::string &Op, TVariable *Left, TVariable *Right,
                                                 TVariable *Target) {
  if (!FoldsInContext(Op, Left, Right, Target)) return nullptr;
  TStructuredType *type = IntegerOperationType(Op, Target, Left, Right);
  if (!type) return nullptr;
  TVariable *r = NewZeroConstant();
  if (Target == ConditionTarget) type = ConditionResultType(Op, Left, Right, type, r);
  const std::optional<int64_t> value = FoldInType(Op, Left, Right, type);
  if (!value) {
    // A division by zero, reported as the exact folding reports it.
    Error(41, CurrentPosition(), Op, "");
    return r;
  }
  // What the constants give as numbers, when the type it is computed in
  // does not hold it: said as a constant stored is said.
  const std::optional<int64_t> a = TryTextToInt64(Left->Value), b = TryTextToInt64(Right->Value);
  if (const std::optional<__int128> exact = a && b ? ExactIntegerResult(Op, *a, *b) : std::nullopt;
      exact && *exact != *value)
    FoldWarning(Target, WideText(*exact) + " does not fit in " + TypeDisplayText(type), IntToText(*value));
  SetLiteralText(r, IntToText(*value), IntToText(*value));
  r->SetType(type);
  r->FoldedInType = Target != ConditionTarget;
  // What a declaration of the same constants works out.
  const std::optional<int64_t> ea = TryTextToInt64(ExactText(Left)), eb = TryTextToInt64(ExactText(Right));
  if (const std::optional<__int128> exact = ea && eb ? ExactIntegerResult(Op, *ea, *eb) : std::nullopt;
      exact && *exact != *value)
    ExactValues[r] = WideText(*exact);
  return r;
}

std::string TPascalCompiler::ExactText(const TVariable *V) const {
  const auto it = ExactValues.find(V);
  return it == ExactValues.end() ? V->Value : it->second;
}

void TPascalCompiler::FoldWarning(const TVariable *Target, const std::string &Arg1, const std::string &Arg2) {
  if (Target && Target == ConstantBoundTarget)
    DeferredBoundWarnings.push_back({20, CurrentPosition(), Arg1, Arg2});
  else
    Warning(20, CurrentPosition(), Arg1, Arg2);
}

TVariable *TPascalCompiler::ParseConstantBound(TVariable *Target, TStructuredType *Type, bool &OutOfRange) {
  OutOfRange = false;
  TVariable *const savedTarget = ConstantBoundTarget;
  const size_t mark = DeferredBoundWarnings.size();
  ConstantBoundTarget = Target;
  TVariable *v = ParseExpression(Target);
  ConstantBoundTarget = savedTarget;
  if (v && IsLiteral(v) && !IsRealValue(v)) {
    // A constant is worked out as its declaration would be (before its
    // bits are read in Type); one that the type does not hold is refused,
    // whatever its form, and nothing of it is said to be stored.
    TValueRange range;
    const std::optional<int64_t> exact = TryTextToInt64(ExactText(v));
    v = StoredFold(v, Type);
    if (IntegerTypeRange(Type, range) && (!exact || *exact < range.Low || *exact > range.High)) {
      OutOfRange = true;
      DeferredBoundWarnings.resize(mark);
      // Said with the value its declaration would have (a literal of the
      // folding's own, where that differs from the value it holds).
      if (exact && IntToText(*exact) != v->Value) ExactValues[v] = IntToText(*exact);
      return v;
    }
  }
  std::vector<TPendingError> deferred(DeferredBoundWarnings.begin() + std::ptrdiff_t(mark), DeferredBoundWarnings.end());
  DeferredBoundWarnings.resize(mark);
  for (const TPendingError &w : deferred) {
    if (savedTarget)
      DeferredBoundWarnings.push_back(w);
    else
      Warning(w.Number, w.Position, w.Arg1, w.Arg2);
  }
  return v;
}

TVariable *TPascalCompiler::StoredFold(TVariable *Value, TStructuredType *Type) {
  TValueRange range;
  if (!Value || !IsLiteral(Value) || !Value->FoldedInType || !IntegerTypeRange(Type, range) ||
      TypeBytes(nullptr, Type) != TypeBytes(nullptr, Value->VarType))
    return Value;
  const std::optional<int64_t> v = TryTextToInt64(Value->Value);
  if (!v || (*v >= range.Low && *v <= range.High)) return Value;
  const int32_t bits = 8 * std::clamp(TypeBytes(nullptr, Type), 1, 4);
  const uint64_t mask = (uint64_t(1) << bits) - 1, low = uint64_t(*v) & mask;
  const int64_t stored = IsSignedType(Type) && (low >> (bits - 1)) ? int64_t(low) - int64_t(mask) - 1 : int64_t(low);
  return NewTypedLiteral(IntToText(stored), Type);
}

TVariable *TPascalCompiler::FoldTypedRealOperation(const std::string &Op, TVariable *Left, TVariable *Right) {
  if (IsIntegerOnlyOperator(Op) || !RealType) return nullptr;
  const std::optional<long double> a = TryTextToFloat(Left->Value), b = TryTextToFloat(Right->Value);
  if (!a || !b) return nullptr;
  const std::optional<long double> v = DeviceRealOperation(Op, *a, *b);
  if (!v) return nullptr;
  TVariable *r = NewZeroConstant();
  r->TypedConstant = 1;
  const std::string text = FloatToText(*v, 15);
  r->SetType(RealType);
  SetLiteralText(r, text, text);
  return r;
}

TVariable *TPascalCompiler::FoldTypedOperation(const std::string &Op, TVariable *Left, TVariable *Right,
                                               TVariable *Target) {
  if (!Left->TypedConstant && !Right->TypedConstant) return nullptr;
  if (IsRealValue(Left) || IsRealValue(Right)) return FoldTypedRealOperation(Op, Left, Right);
  // Integer operands of + - * / under a real target are computed in real.
  if (IsRealValue(Target) && !IsIntegerOnlyOperator(Op) && Op != "div") return nullptr;
  const auto row = std::find_if(std::begin(FoldOperators), std::end(FoldOperators),
                                [&](const TFoldOperatorRow &r) { return Op == r.Text; });
  const std::optional<int64_t> a = TryTextToInt64(Left->Value), b = TryTextToInt64(Right->Value);
  if (row == std::end(FoldOperators) || !a || !b) return nullptr;
  const bool pic18 = IsPic18 != 0;
  // As variables of the constants' types compute it (without a target:
  // as wide as the wider one).
  TStructuredType *type = IntegerOperationType(Op, Target, Left, Right);
  if (!type) type = BinaryTypeSource(Target, Left, Right, Left->DataSize(pic18), Right->DataSize(pic18))->VarType;
  TVariable *r = NewZeroConstant();
  r->TypedConstant = 1;
  if (Target && Target == ConditionTarget) type = ConditionResultType(Op, Left, Right, type, r);
  TValueRange range;
  if (!IntegerTypeRange(type, range)) return nullptr;
  const std::optional<int64_t> value = FoldIntegerOperation(row->Operator, *a, *b, DataTypeCodeOf(type));
  if (!value) {
    // A division by zero, reported as the exact folding reports it.
    Error(41, CurrentPosition(), Op, "");
    return NewZeroConstant();
  }
  SetLiteralText(r, IntToText(*value), IntToText(*value));
  r->SetType(type);
  return r;
}

TVariable *TPascalCompiler::FoldLiteralOperation(const std::string &Op, TVariable *Left, TVariable *Right,
                                                 TVariable *Target) {
  if (!IsLiteral(Left) || !IsLiteral(Right)) return nullptr;
  if (IsRelationalOperator(Op) || Op == "in") return nullptr;
  const bool leftStructured = IsStructured(Left), rightStructured = IsStructured(Right);
  const bool structured = leftStructured || rightStructured;
  // Typed constants of a declaration (no target) fold exactly, as numbers
  // do; a real one computes as the device's reals.
  if (!structured && !FoldsInContext(Op, Left, Right, Target) && (Target || IsRealValue(Left) || IsRealValue(Right)))
    if (TVariable *typed = FoldTypedOperation(Op, Left, Right, Target)) return typed;
  if (Op == "+" && structured) {
    auto isString = [this](const TVariable *v) { return IsCharArray(v); };
    auto typed = [](const TVariable *v, TStructuredType *t) { return t && v->VarType == t; };
    bool ok = true;
    std::string text;
    if (isString(Left) && isString(Right))
      text = Left->Value + Right->Value;
    else if (isString(Left) && typed(Right, CharType))
      text = Left->Value + CharText(Right->Value, ok);
    else if (isString(Left) && typed(Right, ByteType))
      text = Left->Value + Right->Value;
    else if (typed(Left, CharType) && isString(Right))
      text = CharText(Left->Value, ok) + Right->Value;
    else if (typed(Left, ByteType) && isString(Right))
      text = Left->Value + Right->Value;
    else {
      Error(41, CurrentPosition(), Op, "");
      return nullptr;
    }
    if (!ok) {
      Error(41, CurrentPosition(), Op, "");
      return nullptr;
    }
    return NewJoinedConstant(text);
  }
  if (Op == "+" && CharType && Left->VarType == CharType && Right->VarType == CharType) {
    bool ok1 = true, ok2 = true;
    std::string text = CharText(Left->Value, ok1) + CharText(Right->Value, ok2);
    if (!ok1 || !ok2) {
      Error(41, CurrentPosition(), Op, "");
      return nullptr;
    }
    return NewJoinedConstant(text);
  }
  const bool integerOnly = Op == "mod" || Op == "and" || Op == "or" || Op == "xor" || Op == "shl" || Op == "shr";
  if (structured || (integerOnly && (IsRealValue(Left) || IsRealValue(Right)))) {
    Error(41, CurrentPosition(), Op, "");
    return nullptr;
  }
  if (TVariable *inType = FoldIntegerInContext(Op, Left, Right, Target)) return inType;
  // A failure reports error 41 and folds to the literal 0 of type byte.
  TVariable *result = NewZeroConstant();
  std::string text;
  if (integerOnly) {
    auto a = TryTextToInt64(Left->Value), b = TryTextToInt64(Right->Value);
    if (!a || !b || (Op == "mod" && *b == 0)) {
      Error(41, CurrentPosition(), Op, "");
      return result;
    }
    const uint64_t ua = uint64_t(*a);
    const uint32_t count = ShiftCount(*b);
    int64_t v;
    if (Op == "mod")
      v = *b == -1 ? 0 : *a % *b;
    else if (Op == "and")
      v = *a & *b;
    else if (Op == "or")
      v = *a | *b;
    else if (Op == "xor")
      v = *a ^ *b;
    else if (Op == "shl")
      v = count >= 64 ? 0 : int64_t(ua << count);
    else if (*a >= 0)
      v = count >= 64 ? 0 : int64_t(ua >> count);
    else if (*a < INT32_MIN)
      // No 32-bit type holds the value: it is shifted as the 64-bit signed
      // number it is (as a positive one beyond 32 bits is), not cut to 32
      // bits first.
      v = count >= 63 ? -1 : *a >> count;
    else {
      int32_t bytes = 0;
      bool isSigned = true;
      ShiftType(Left, Right, Target, bytes, isSigned);
      v = ShiftNegativeRight(*a, count, isSigned, bytes);
    }
    text = IntToText(v);
  } else if (auto exact = IsRealValue(Left) || IsRealValue(Right) ? std::nullopt
                                                                   : ExactIntegerFold(Op, Left->Value, Right->Value)) {
    // The sum, difference or product of two integers stays an integer
    // while 64 bits hold it, also beyond the 15 digits a real keeps (a
    // real whose text is whole, "6" from 1.5 + 4.5, is still a real).
    text = IntToText(*exact);
  } else {
    auto a = TryTextToFloat(Left->Value), b = TryTextToFloat(Right->Value);
    if (!a || !b || ((Op == "/" || Op == "div") && *b == 0)) {
      Error(41, CurrentPosition(), Op, "");
      return result;
    }
    // With a real operand the result is the real the generated code
    // computes (its div too: the whole part of the real quotient).
    if (IsRealValue(Left) || IsRealValue(Right)) {
      const std::optional<long double> real = DeviceRealOperation(Op, *a, *b);
      if (!real) {
        Error(41, CurrentPosition(), Op, "");
        return result;
      }
      text = FloatToText(*real, 15);
      SetLiteralText(result, text, text);
      result->SetType(RealType);
      return result;
    }
    long double v;
    if (Op == "+")
      v = *a + *b;
    else if (Op == "-")
      v = *a - *b;
    else if (Op == "*")
      v = *a * *b;
    else
      v = *a / *b;
    if (!std::isfinite(double(v)) || std::fabs(v) > 1e300L) {
      Error(41, CurrentPosition(), Op, "");
      return result;
    }
    if (Op == "div") {
      long double t = std::trunc(v);
      if (std::fabs(t) >= 9.2e18L) {
        Error(41, CurrentPosition(), Op, "");
        return result;
      }
      text = IntToText(int64_t(t));
    } else {
      text = FloatToText(v, 15);
    }
  }
  SetLiteralText(result, text, text);
  result->SetType(TypeOfLiteral(text));
  return result;
}

// ---------------------------------------------------------------- factor

// factor = unary-operator factor | primary
TVariable *TPascalCompiler::ParseFactor(TVariable *Target) {
  // Every nested expression (parenthesised, an index, an argument) and
  // every stacked unary operator passes here.
  TNestingLevel level(*this);
  if (!level) return nullptr;
  // A primary that reported its own error (an undeclared name, for one) is
  // not reported again, nor one met while the parse winds down after it.
  if (!IsUnaryOperator(NextText())) {
    TVariable *v = ParsePrimary(Target);
    if (!v) FollowOnError(3, CurrentPosition(), CurrentTextAsWritten(), "");
    return v;
  }
  const std::string op = NextToken();
  // Stacked unary operators apply to the factor they precede.
  auto operand = [&]() -> TVariable * {
    if (IsUnaryOperator(NextText())) return ParseFactor(Target);
    TVariable *v = ParsePrimary(Target);
    if (!v) FollowOnError(3, CurrentPosition(), CurrentTextAsWritten(), "");
    return v;
  };
  if (op == "@") {
    // The address "@" wants is that of a designator, not of what a call
    // reads.
    const TToken *next = Tokenizer->Lookahead1.get();
    AddressMode = next && next->Kind == ptkIdentifier && !IsBuiltin(next->Text) && !FindRoutine(next->LowerText);
    TVariable *operand = ParsePrimary(Target);
    AddressMode = 0;
    // A constant kept in no memory (a number, a simple constant) has no
    // address.
    if (operand && IsLiteral(operand)) {
      Error(4, CurrentPosition(), "variable", "constant");
      return nullptr;
    }
    TVariable *v = AddressOf(operand);
    if (!v) FollowOnError(3, CurrentPosition(), CurrentTextAsWritten(), "");
    return v;
  }
  if (op == "+") return operand();
  // A minus written before a number is the number's sign.
  const TToken *first = Tokenizer->Lookahead1.get();
  const bool signedNumber = op == "-" && first && IsNumberToken(first->Kind);
  TVariable *a = operand();
  if (ErrorCount > 0 || !a) return nullptr;
  if (a->Indirect && !IsStructured(a)) a = LoadIndirect(a);
  if (op == "-") {
    if (IsStructured(a)) {
      Error(41, CurrentPosition(), "-", "");
      return nullptr;
    }
    if (TVariable *folded = NegateConstant(a, Target, signedNumber)) return folded;
    // A real written with a minus is the constant of that value.
    if (IsLiteral(a)) {
      TStructuredType *type = a->VarType;
      if (!type || type == UnknownType) type = TypeOfLiteral(a->Value);
      std::string text;
      if (type == RealType || a->Value.find('.') != std::string::npos) {
        auto v = TryTextToFloat(a->Value);
        text = FloatToText(v ? -*v : 0.0L, 15);
      } else {
        auto v = TryTextToInt64(a->Value);
        text = IntToText(v ? int64_t(0 - uint64_t(*v)) : 0);
      }
      TVariable *r = NewZeroConstant();
      SetLiteralText(r, "?" + text, text);
      r->SetType(type == RealType ? type : TypeOfLiteral(text));
      return r;
    }
    // An integer is negated in a signed type as wide as the operand or the
    // target, wider when the operand is unsigned and as wide (-b of a byte
    // is an integer); in a condition in the signed type that holds the
    // negated value. A real is negated as a real whatever the target
    // (storing it converts it); an integer under a real target becomes a
    // real first.
    TVariable *target = nullptr, *r = nullptr;
    TStructuredType *type = nullptr;
    if (!IsRealValue(Target) && IntegerOperationType("neg", Target, a, nullptr)) {
      r = NewTemporary();
      TStructuredType *computed = nullptr;
      type = NegationType(a, Target, r, &computed);
      r->SetType(computed);
      target = r;
    } else {
      const bool keepTarget = Target && (!IsRealValue(a) || IsRealValue(Target)) && !NarrowerThan(Target, a);
      target = keepTarget ? Target : NewTemporaryOf(a->VarType);
      r = NewTemporaryOf(target->VarType);
    }
    TVariable *zero = NewTypedLiteral("0", IsRealValue(a) ? RealType : ByteType);
    PromoteRealOperands(target, zero, a);
    TinstMIR *negation = Mir->EmitSub(OperandFor(r), OperandFor(zero), OperandFor(a));
    SetOperationType(negation, r);
    // Computed wider than its operand only to hold the negation of every
    // value: a store into a destination no wider than the operand takes
    // the same bits from the operand's own width (NarrowedNegation).
    if (type && Target != ConditionTarget && TypeBytes(r, r->VarType) > TypeBytes(a, a->VarType))
      WidenedNegation = {negation, r, a};
    return type ? WidenedConditionValue(r, type) : r;
  }
  // "not": the bitwise complement, as wide as the operand or the target
  // (a boolean keeps its width: not true is false).
  if (IsStructured(a) || IsRealValue(a)) {
    Error(41, CurrentPosition(), "not", "");
    return nullptr;
  }
  TStructuredType *type = a->VarType;
  if (a->VarType != BooleanType)
    if (TStructuredType *t = IntegerOperationType("not", Target, a, nullptr)) type = t;
  if (TVariable *folded = ComplementConstant(a, type, Target)) return folded;
  TVariable *r = NewTemporaryOf(type);
  if (IsLiteral(a) || TypeBytes(a, a->VarType) < TypeBytes(r, type)) a = CopyToTemporary(a, type);
  SetOperationType(Mir->EmitComplement(OperandFor(r), OperandFor(a)), r);
  return r;
}

TStructuredType *TPascalCompiler::NegationType(const TVariable *Value, const TVariable *Target, TVariable *Result,
                                               TStructuredType **Computed) {
  TStructuredType *type = IntegerOperationType("neg", Target, Value, nullptr);
  if (Computed) *Computed = type;
  if (!type || !Target || Target != ConditionTarget) return type;
  TStructuredType *computed = nullptr;
  type = ConditionTypes("neg", Value, nullptr, type, Result, computed);
  if (Computed) *Computed = computed;
  return type;
}

TVariable *TPascalCompiler::NarrowedNegation(const TVariable *Dest, TVariable *Value) {
  const TWidenedNegation n = WidenedNegation;
  if (!n.Result || Value != n.Result) return Value;
  WidenedNegation = {};
  int32_t destBytes = 0, operandBytes = 0;
  bool destSigned = false, operandSigned = false;
  // Nothing may have been emitted after it (its value is read as it is).
  if (Mir->Count() == 0 || (*Mir)[Mir->Count() - 1] != n.Instruction || !TargetShape(Dest, destBytes, destSigned) ||
      !IntegerShape(n.Operand, operandBytes, operandSigned) || destBytes > operandBytes)
    return Value;
  TVariable *narrow = NewTemporaryOf(n.Operand->VarType);
  n.Instruction->Dest = OperandFor(narrow);
  SetOperationType(n.Instruction, narrow);
  return narrow;
}

bool TPascalCompiler::NarrowerThan(const TVariable *Target, const TVariable *Value) const {
  if (!Target || !Value || IsRealValue(Target) || IsRealValue(Value) || IsStructured(Target) || IsStructured(Value))
    return false;
  return TypeBytes(Target, Target->VarType) < TypeBytes(Value, Value->VarType);
}

TVariable *TPascalCompiler::NegateConstant(TVariable *Value, TVariable *Target, bool Number) {
  if (!IsLiteral(Value)) return nullptr;
  if (IsRealValue(Value)) {
    if (!Value->TypedConstant) return nullptr;
    // A real is negated as a real whatever the target.
    const std::optional<long double> v = TryTextToFloat(Value->Value);
    if (!v) return nullptr;
    const std::string text = FloatToText(-*v, 15);
    TVariable *r = NewZeroConstant();
    r->TypedConstant = 1;
    SetLiteralText(r, text, text);
    r->SetType(RealType);
    return r;
  }
  const std::optional<int64_t> v = TryTextToInt64(Value->Value);
  TValueRange operandRange;
  if (!v || !IntegerTypeRange(Value->VarType, operandRange)) return nullptr;
  const std::optional<int64_t> exact = TryTextToInt64(ExactText(Value));
  TVariable *r = NewZeroConstant();
  // A number written with a minus is the number of that value, signed (-0
  // too); so is any negation in a constant's declaration, which folds
  // exactly, and one that a real target takes as it is.
  if (Number || !Target || IsRealValue(Target)) {
    const __int128 negated = -__int128(*v);
    if (negated < INT64_MIN || negated > INT64_MAX) return nullptr;
    const std::string text = IntToText(int64_t(negated));
    TStructuredType *type = TypeOfLiteral(text);
    if ((Number || !Target) && !IsSignedType(type)) {
      // The narrowest signed type that holds it, where one does.
      for (TStructuredType *t : {ShortType, IntegerType, LongintType}) {
        TValueRange range;
        if (IntegerTypeRange(t, range) && negated >= range.Low && negated <= range.High) {
          type = t;
          break;
        }
      }
    }
    SetLiteralText(r, "?" + text, text);
    r->SetType(type);
    return r;
  }
  // Any other constant is negated as a variable of its type is: in a signed
  // type wide enough to hold the negation of every value of that type.
  r->TypedConstant = 1;
  TStructuredType *type = NegationType(Value, Target, r);
  TValueRange range;
  if (!type || !IntegerTypeRange(type, range)) return nullptr;
  const int64_t value = FoldIntegerOperation(opSub, 0, *v, DataTypeCodeOf(type)).value_or(0);
  const std::string text = IntToText(value);
  SetLiteralText(r, text, text);
  r->SetType(type);
  if (exact && -__int128(*exact) != value) ExactValues[r] = WideText(-__int128(*exact));
  return r;
}

TVariable *TPascalCompiler::ComplementConstant(TVariable *Value, TStructuredType *Type, TVariable *Target) {
  TValueRange range;
  if (!IsLiteral(Value) || IsRealValue(Value) || Value->VarType == BooleanType || !IntegerTypeRange(Type, range))
    return nullptr;
  const std::optional<int64_t> v = TryTextToInt64(Value->Value);
  if (!v) return nullptr;
  // The complement of the value's bits in the type it is computed in (as
  // wide as the value, or as the destination when that is wider).
  const int32_t bits = 8 * std::clamp(TypeBytes(nullptr, Type), 1, 4);
  const uint64_t mask = (uint64_t(1) << bits) - 1, low = ~uint64_t(*v) & mask;
  const int64_t value = IsSignedType(Type) && (low >> (bits - 1)) ? int64_t(low) - int64_t(mask) - 1 : int64_t(low);
  TVariable *r = NewZeroConstant();
  r->TypedConstant = 1;
  r->FoldedInType = Target && Target != ConditionTarget;
  const std::string text = IntToText(value);
  SetLiteralText(r, text, text);
  r->SetType(Type);
  return r;
}

// ---------------------------------------------------------------- primary

// primary = built-in | number | char-code | string | "(" relation ")"
//         | function-call | designator
TVariable *TPascalCompiler::ParsePrimary(TVariable *Target) {
  const TToken *next = Tokenizer->Lookahead1.get();
  if (!next) return nullptr;
  const std::string lower = next->LowerText;
  TFunction *routine = lower.empty() ? nullptr : FindRoutine(lower);
  TVariable *result = routine ? ResultVariableOf(routine) : nullptr;
  if (!lower.empty() && IsBuiltin(next->Text)) return CompileBuiltin(Target);
  if (IsNumberToken(next->Kind)) return ParseNumberLiteral();
  if (next->Kind == ptkChar) {
    NextToken();
    std::string text = Tokenizer->CurrentToken->Text.substr(1);
    auto code = TryTextToInt64(text);
    if (!code) {
      Error(8, CurrentPosition(), Tokenizer->CurrentToken->Text, "");
      return nullptr;
    }
    return NewTypedLiteral(std::to_string(*code), CharType);
  }
  if (next->Kind == ptkString) return ParseStringLiteral(Target);
  if (lower == "(") {
    NextToken();
    TVariable *v = ParseRelation(Target);
    NextToken();
    Expect(")");
    return v;
  }
  if (routine && result) return ParseFunctionValue(routine, Target);
  if (next->Kind == ptkIdentifier) return ParseDesignator(Target);
  // No operand starts here (";", "end", ")", an operator): the expression
  // is missing, which is said where it should stand (unless the parse is
  // only winding down after an earlier error).
  FollowOnError(4, next->Line > 0 ? PackPosition(next->Line, next->Column) : CurrentPosition(), "expression",
                next->Text);
  return nullptr;
}

// A selector after a call: the result is a value that lives in the
// caller only until the statement ends, and no selector reaches into it.
bool TPascalCompiler::RefusedResultSelector(const TFunction *Routine) {
  const std::string next = NextText();
  if (next != "." && next != "[") return false;
  Error(60, CurrentPosition(), Routine->Name, "");
  return true;
}

TVariable *TPascalCompiler::ParseFunctionValue(TFunction *Routine, TVariable *Target) {
  CallInstructionIndex = -1;
  CallResultBuffer = nullptr;
  ParseRoutineCall(Routine);
  if (RefusedResultSelector(Routine)) return nullptr;
  NestedCallSeen = 1;
  const bool arrayResult = Routine->ResultType && Routine->ResultType->Kind == stkArray;
  TVariable *v = arrayResult ? ResultVariableOf(Routine) : PassOperand(Routine, ResultVariableOf(Routine), Target);
  if (!v) return nullptr;
  TVariable *t = NewTemporaryOf(v->VarType);
  t->IsResult = 1;
  t->CallResult = 1;
  // A structured result comes back as the address of its data.
  if (IsStructured(t)) t->Indirect = 1;
  if (TinstMIR *call = Mir->At(CallInstructionIndex); call && call->Kind == mirCall)
    call->Dest = OperandFor(t);
  // An array (a string) is the buffer the function wrote it into, of the
  // function's result type.
  if (arrayResult && CallResultBuffer) return CallResultBuffer;
  return t;
}
