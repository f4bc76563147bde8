// The dialect's rules for the value an expression gives, as the help's
// page of statements states them ("How expressions are computed",
// data/help/lang_statements.htm), for the end-to-end tests that check
// what a built program computes: the value cases (a few statements per case,
// run by the text evaluator below) and the random programs (whose evaluator
// walks their syntax tree and calls the same rules).
//
//  - An integer operation is computed in one type, whatever form its
//    operands take (a constant is a value of the type that holds it, a
//    typed constant of its declared type, a computed value of the type its
//    operation was computed in): as wide as the wider operand, or as the
//    destination when that is wider; signed when an operand is, or when
//    the destination is and is wider than the operands. Operands are
//    extended by their own signedness. The quotient, the remainder and a
//    shift right are signed only when an operand is; the quotient and
//    remainder then as wide as it takes to hold
//    an unsigned operand too (a byte and a short divide in integer; a dword
//    and a longint each as the number it is); they truncate towards zero,
//    the remainder has the dividend's sign. A shift's count takes no part;
//    a shift right of a signed type is arithmetic, by the low byte of its
//    count. A negation is signed, as wide as its operand or the
//    destination and wide enough to hold the negated value of any value of
//    its operand's type (a byte or a short negates in integer, a word or an
//    integer in longint, a dword or a longint in longint); a minus written
//    directly before a number is that negative number (-0 a short 0). not
//    is as wide as its operand or the destination.
//  - A division by a value that is 0 when the program runs gives a
//    quotient of all ones of the type it is computed in, and the dividend
//    as the remainder (a division by the constant 0 is refused).
//  - A condition (and the operands of every comparison) is computed as wide
//    as its exact value needs: +, -, *, negation and a shift left take the
//    narrowest type (unsigned first) that holds every result their
//    operands' ranges allow (a constant's range is its type's), up to 32
//    bits, where a result wraps; a difference of two unsigned values stays
//    in their width; any other operation stays in the type above.
//  - An ordered comparison is made in the wider operand's type, the left one
//    on a tie; it gives the byte 255 or 0, widened to its destination.
//  - Two constants fold as the generated code computes the same operation
//    of variables of their types, under an integer destination and in a
//    condition; without a destination (a constant's declaration) or under a
//    real one they fold exactly (in 64 bits, reals in extended precision),
//    the result typed by its value; there a negation is exact too, and not
//    is computed in its operand's type. A constant declared from such an
//    expression is an untyped constant, typed by its value (Declared).
//  - An operation with a real operand (or, for + - * /, under a real
//    destination) is computed in real, folded or not: a result below 2^-126
//    is 0, one from 2^129 on the largest real; div gives the whole part of
//    the real quotient, a real. A real converted to an integer is truncated
//    towards zero and saturates at the integer type's range.
//  - hi, higher and highest of a narrower value read its sign or zero
//    extension.
//
// A value the rules leave open is marked not ruled: the tests then compare
// it across builds only.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum TType : uint8_t { tByte, tShort, tWord, tInteger, tDword, tLongint, tReal };

struct TTypeRow {
  const char *Name;
  int Size;
  bool Signed;
  int64_t Low, High;
};
extern const TTypeRow TypeRows[7];

inline const TTypeRow &Row(TType t) { return TypeRows[t]; }
inline int SizeOf(TType t) { return Row(t).Size; }
inline bool IsSignedType(TType t) { return t != tReal && Row(t).Signed; }
inline std::string TypeName(TType t) { return Row(t).Name; }
// The integer type named `name` (lower case), if any.
std::optional<TType> IntegerTypeNamed(const std::string &name);

// v as a variable of the integer type t holds it: cut to its width, read
// with its signedness.
int64_t Fit(int64_t v, TType t);
// The type of a number the source writes (or a fold computes).
TType TypeOfLiteral(int64_t v);

// A thing the rules do not define (a division by zero, a real the device
// cannot hold exactly): a program that meets one is not a valid test.
class EUndefined : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A value and its type; Literal when the front end sees a constant (it
// folds operations on two of them), TypedConstant when that constant is of
// a declared type (a shift by it counts as a shift by a variable of its
// type).
// Ruled is false when the rules leave the value open; a range (Low..High)
// when a condition's operation narrowed it.
struct TValue {
  TType Type = tByte;
  int64_t Int = 0;
  long double Real = 0;
  bool Literal = false;
  bool TypedConstant = false;
  bool Ruled = true;
  bool HasRange = false;
  int64_t Low = 0, High = 0;
  bool IsReal() const { return Type == tReal; }
  long double AsReal() const { return IsReal() ? Real : (long double)Int; }
};

TValue IntValue(TType t, int64_t v, bool literal = false);
TValue RealValue(long double v, bool literal = false);
TValue LiteralValue(int64_t v);
// A real the device's 32-bit format holds exactly; EUndefined otherwise.
TValue ExactReal(long double v, bool literal = false);

// Where an expression is computed: for a destination of a type (an
// assignment, a value parameter, a conversion), without one (real(...)),
// or as a condition (if, while, until, a case selector and the operands of
// every comparison).
struct TContext {
  enum TKind : uint8_t { kTarget, kNone, kCondition } Kind = kNone;
  TType Target = tByte;
  static TContext For(TType t) { return {kTarget, t}; }
  static TContext None() { return {kNone, tByte}; }
  static TContext Condition() { return {kCondition, tByte}; }
  bool IsCondition() const { return Kind == kCondition; }
  bool RealTarget() const { return Kind == kTarget && Target == tReal; }
};

// The value an assignment stores into a variable of type t (integers are
// cut or extended by their own signedness; reals convert by truncation).
TValue Store(const TValue &v, TType t);
// op of two values: + - * / div mod and or xor shl shr.
TValue Binary(const std::string &op, const TValue &a, const TValue &b, TContext context);
// op of a comparison (< <= = <> > >=) of two operands computed as a
// condition: 255 or 0 in the destination's type (a byte without one or
// for a real destination).
TValue Compare(const std::string &op, const TValue &a, const TValue &b, TContext context);
// A negation: of a value, computed as a variable of its type is negated
// (a constant's too, typed or not); without a destination a constant's
// negation folds exactly. `number`: a is a number written right after the
// minus, which makes the negative number (NegativeNumber).
TValue Negate(const TValue &a, TContext context, bool number = false);
// The number a minus written directly before the number token n (n >= 0)
// makes: -n, of the smallest signed type that holds it (-0 a short 0).
TValue NegativeNumber(int64_t n);
TValue Complement(const TValue &a, TContext context);
// The untyped constant a declaration makes of the value its expression
// folds to: typed by its value.
TValue Declared(const TValue &v);
// lo (0), hi (1), higher (2), highest (3) of a value.
TValue SelectByte(const TValue &v, int index);
// byte(..) .. dword(..) of an argument computed for that type; real(..).
TValue Convert(const TValue &v, TType t);
TValue ToReal(const TValue &v);
// Whether a condition's value takes the branch.
bool Holds(const TValue &v);

// Little-endian bytes of a value as a variable of its type holds them (a
// real in the device's 32-bit format).
long long Image(const TValue &v);
std::vector<uint8_t> ImageBytes(const TValue &v);
// The value of those bytes read as type t.
TValue FromImage(const std::vector<uint8_t> &bytes, TType t);
long double RealFromImage(uint32_t image);

// ---------------------------------------------------------------- text evaluator

struct TToken {
  enum Kind { End, Number, Real, Name, Symbol } K = End;
  std::string Text;
  int64_t Int = 0;
  long double RealValue = 0;
  bool Char = false;  // a character code (#200): typed char, a byte
};

std::vector<TToken> Tokenize(const std::string &s);

// The storage the statements name.
struct TEnvironment {
  std::map<std::string, TValue> Values;
};

// Runs statements written in a small part of the dialect: assignments
// (name := e, name.bit := e, name@k := e for byte k through an absolute
// alias), if ... then ... else, expressions with the operators, comparisons,
// conversions, lo .. highest, testbit of a variable and a constant bit,
// and the identity functions IdByte .. IdLongint.
class TEvaluator {
public:
  TEvaluator(TEnvironment &env, const std::string &text) : FEnv(env), FTokens(Tokenize(text)) {}

  void RunStatements();
  TValue ConstantExpression() { return Relation(TContext::None()); }
  // The value of the text as an expression computed in `context`.
  TValue ExpressionIn(TContext context) { return Relation(context); }

private:
  TEnvironment &FEnv;
  std::vector<TToken> FTokens;
  size_t FPos = 0;

  const TToken &Peek(size_t ahead = 0) const;
  TToken Next();
  void Expect(const std::string &s);
  TValue &Variable(const std::string &name);
  void Statement();
  void SkipStatement();
  TValue Relation(TContext context);
  TValue Simple(TContext context);
  TValue Term(TContext context);
  TValue Factor(TContext context);
  TValue Primary(TContext context);
};
