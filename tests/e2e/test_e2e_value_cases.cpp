// GpsimValueCases: what a program computes does not depend on what the
// optimiser can see. A table of cases, each a few statements over operands
// of the integer types and real (variables, literals and named constants of
// each range, elements with constant and variable indexes, pointers, var
// and value parameters, record fields, fields through pointers or indexes, absolute
// variables with byte aliases over them, elements of constant arrays read
// with a variable or a constant index; a
// table of values is also stored into each of these forms that can be
// written), is turned into a few programs per family. Every case runs
// twice, in a routine of its own: once with its operands assigned literals
// right before the statements (the optimiser propagates, folds and reuses
// them), once with the same values loaded from volatile variables (computed
// at run time). The evaluator of
// the dialect's rules (ValueRules.h) gives the value each run must leave;
// gpsim runs each program once and every value of both runs is compared
// with it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "ValueRules.h"

namespace {

// ---------------------------------------------------------------- cases

// Where an operand lives.
enum TValueForm : uint8_t {
  fVar,       // a global variable
  fLit,       // a literal written in the expression
  fNamed,     // a named constant
  fElem,      // an element of an array with a constant index
  fElemVar,   // an element of an array with a variable index
  fPtr,       // the variable a pointer points to
  fVarPar,    // a var parameter of the case's routine
  fField,     // a field of a record
  fFieldPtr,  // a field of a record reached through a pointer
  fAbs,       // an absolute variable, with a byte and a byte array over it
  fRom,       // an element of a constant array, read with a variable index
  fRomConst,  // an element of a constant array, read with a constant index
  fFieldElem, // a field of a record that is an element with a variable index
  fValPar,    // a value parameter of the case's routine
};

struct TValueOperand {
  TType Type;
  const char *Value;  // source text of its value: a number or a constant expression
  TValueForm Form;
};

struct TCase {
  std::string Name;
  TType Result;            // type of r
  // Over the operands x0.., the result r, a local t and a global g (both
  // of the helper type); x0.N is a bit, x0@K byte K through an absolute alias.
  std::string Statements;
  std::vector<TValueOperand> Operands;
  TType Helper = tByte;    // type of t and g
};

// clang-format off
const std::vector<TCase> PlainCases = {
  // Arithmetic across widths and signedness.
  {"byte + byte into a word", tWord, "r := x0 + x1", {{tByte, "200", fVar}, {tByte, "100", fElem}}},
  {"byte + byte into a byte wraps", tByte, "r := x0 + x1", {{tByte, "200", fElemVar}, {tByte, "100", fLit}}},
  {"word + short in the word", tInteger, "r := x0 + x1", {{tWord, "60000", fPtr}, {tShort, "-5", fVar}}},
  {"integer - byte", tInteger, "r := x0 - x1", {{tInteger, "-1000", fField}, {tByte, "200", fVar}}},
  {"longint + word", tLongint, "r := x0 + x1", {{tLongint, "-100000", fVarPar}, {tWord, "60000", fVar}}},
  {"dword - short constant", tDword, "r := x0 - x1", {{tDword, "3000000000", fVar}, {tShort, "-5", fLit}}},
  {"short * byte constant into an integer", tInteger, "r := x0 * x1", {{tShort, "-100", fVar}, {tByte, "100", fNamed}}},
  {"byte * byte into a word", tWord, "r := x0 * x1", {{tByte, "200", fElem}, {tByte, "200", fLit}}},
  {"integer div short", tInteger, "r := x0 div x1", {{tInteger, "-1000", fVar}, {tShort, "-7", fField}}},
  {"integer mod byte constant", tInteger, "r := x0 mod x1", {{tInteger, "-1000", fFieldPtr}, {tByte, "7", fLit}}},
  {"word div byte", tWord, "r := x0 div x1", {{tWord, "60000", fFieldPtr}, {tByte, "7", fVar}}},
  {"longint div integer constant", tLongint, "r := x0 div x1", {{tLongint, "-100000", fVar}, {tInteger, "-300", fNamed}}},
  {"dword mod byte", tByte, "r := x0 mod x1", {{tDword, "3000000000", fElemVar}, {tByte, "7", fVar}}},
  {"integer * integer constant into a longint", tLongint, "r := x0 * x1", {{tInteger, "-30000", fPtr}, {tInteger, "-30000", fLit}}},
  // Bitwise.
  {"word and byte", tWord, "r := x0 and x1", {{tWord, "$F0F0", fVar}, {tByte, "$3C", fPtr}}},
  {"dword or longint", tDword, "r := x0 or x1", {{tDword, "$F0000000", fField}, {tLongint, "-2", fVar}}},
  {"integer xor short", tInteger, "r := x0 xor x1", {{tInteger, "1000", fVar}, {tShort, "-1", fElem}}},
  {"byte xor byte into a word", tWord, "r := x0 xor x1", {{tByte, "$F0", fVarPar}, {tByte, "$FF", fLit}}},
  // Shifts.
  {"shr of a negative integer is arithmetic", tInteger, "r := x0 shr x1", {{tInteger, "-1000", fVar}, {tByte, "3", fVar}}},
  {"shr of a word is logical", tWord, "r := x0 shr x1", {{tWord, "60000", fElemVar}, {tByte, "4", fLit}}},
  {"shr of a short into a word target", tWord, "r := x0 shr x1", {{tShort, "-2", fLit}, {tByte, "1", fLit}}},
  {"shr of a negative longint past its width", tLongint, "r := x0 shr x1", {{tLongint, "-1", fVar}, {tByte, "40", fVar}}},
  {"shr of negative constants past the width", tLongint, "r := x0 shr x1", {{tShort, "-1", fLit}, {tByte, "40", fLit}}},
  {"a named constant shifted right", tLongint, "r := x0", {{tShort, "-1 shr 40", fNamed}}},
  {"shl of a longint", tLongint, "r := x0 shl x1", {{tLongint, "-100000", fPtr}, {tByte, "4", fVar}}},
  {"shl of a byte into a word target", tWord, "r := x0 shl x1", {{tByte, "200", fVar}, {tByte, "3", fLit}}},
  {"shl of a byte by 8 into a byte", tByte, "r := x0 shl x1", {{tByte, "7", fField}, {tByte, "8", fLit}}},
  // A shift counts by the low byte of its count: 256 shifts by 0, -255 by 1.
  {"shr of constants by 64", tLongint, "r := x0 shr x1", {{tByte, "1", fLit}, {tByte, "64", fLit}}},
  {"shl of constants by 64", tLongint, "r := x0 shl x1", {{tByte, "1", fLit}, {tByte, "64", fLit}}},
  {"shr of a word by a word count of 256", tWord, "r := x0 shr x1", {{tWord, "32769", fVar}, {tWord, "256", fVar}}},
  {"shl of an integer by a constant 257", tInteger, "r := x0 shl x1", {{tInteger, "-32767", fElem}, {tWord, "257", fLit}}},
  {"shr of a longint by a word count of 257", tLongint, "r := x0 shr x1", {{tLongint, "-2147483647", fPtr}, {tWord, "257", fVar}}},
  {"shr of negative constants by 256", tInteger, "r := x0 shr x1", {{tInteger, "-32767", fLit}, {tWord, "256", fNamed}}},
  {"shr of negative constants by -255", tShort, "r := x0 shr x1", {{tShort, "-127", fLit}, {tInteger, "-255", fLit}}},
  {"shl of a word by an integer count of -255", tWord, "r := x0 shl x1", {{tWord, "32769", fVarPar}, {tInteger, "-255", fVar}}},
  // Comparisons give 255 or 0, folded or not.
  {"integer below 0", tByte, "r := x0 < 0", {{tInteger, "-1", fVar}}},
  {"a comparison tested against true", tByte, "t := x0 < 0; if t = true then r := 1 else r := 2", {{tInteger, "-1", fVar}}},
  {"word >= byte", tByte, "r := x0 >= x1", {{tWord, "300", fVar}, {tByte, "200", fElem}}},
  {"longint = longint constant", tByte, "r := x0 = x1", {{tLongint, "-100000", fElem}, {tLongint, "-100000", fLit}}},
  {"dword > dword", tByte, "r := x0 > x1", {{tDword, "3000000000", fPtr}, {tDword, "5", fVar}}},
  {"short <= short", tByte, "r := x0 <= x1", {{tShort, "-5", fVar}, {tShort, "-128", fNamed}}},
  {"integer <> byte constant", tByte, "r := x0 <> x1", {{tInteger, "5", fAbs}, {tByte, "5", fLit}}},
  {"two constants compared", tByte, "r := x0 < x1", {{tByte, "3", fLit}, {tByte, "5", fLit}}},
  {"real < real", tByte, "r := x0 < x1", {{tReal, "1.5", fVar}, {tReal, "-2.25", fField}}},
  {"real = real constant", tByte, "r := x0 = x1", {{tReal, "-2.25", fElemVar}, {tReal, "-2.25", fLit}}},
  {"short < byte compares as short", tByte, "r := x0 < x1", {{tShort, "-5", fVar}, {tByte, "200", fVar}}},
  {"integer >= word compares as integer", tByte, "r := x0 >= x1", {{tInteger, "-1000", fVar}, {tWord, "60000", fVar}}},
  {"byte > -1 compares as byte", tByte, "r := x0 > x1", {{tByte, "200", fVar}, {tShort, "-1", fLit}}},
  // A comparison into a wider target is the byte 255 or 0 widened to it.
  {"a comparison into a word", tWord, "r := x0 < 0", {{tInteger, "-1", fVar}}},
  {"a comparison into an integer", tInteger, "r := x0 >= x1", {{tWord, "300", fPtr}, {tByte, "200", fElem}}},
  {"a comparison into a dword", tDword, "r := x0 = x1", {{tLongint, "-100000", fElemVar}, {tLongint, "-100000", fLit}}},
  {"a false comparison over a longint's old value", tLongint, "r := x1; r := x0 > x1", {{tLongint, "-5", fVar}, {tLongint, "$12345678", fVar}}},
  {"a comparison kept in a word tested against true", tByte, "t := x0 < 0; if t = true then r := 1 else r := 2", {{tInteger, "-1", fVar}}, tWord},
  {"two comparisons and-ed into a word", tWord, "r := (x0 < 0) and (x1 > 5)", {{tInteger, "-1", fVar}, {tByte, "200", fField}}},
  {"a real comparison into an integer", tInteger, "r := x0 > x1", {{tReal, "1.5", fVar}, {tReal, "-2.25", fVar}}},
  {"a comparison into a real", tReal, "r := x0 < 0", {{tInteger, "-1", fVar}}},
  {"a false real comparison into a real", tReal, "r := x0 > x1", {{tReal, "-2.25", fVar}, {tReal, "1.5", fField}}},
  // Bit reads and writes.
  {"bit 3 of a byte field", tByte, "r := x0.3", {{tByte, "8", fField}}},
  {"bit 10 of a word", tByte, "r := x0.10", {{tWord, "$0400", fVar}}},
  {"bit 20 of an absolute longint", tByte, "r := x0.20", {{tLongint, "$00100000", fAbs}}},
  {"bit 7 of a short element", tByte, "r := x0.7", {{tShort, "-128", fElemVar}}},
  {"bit 9 set in a word", tWord, "x0.9 := 1; r := x0", {{tWord, "1", fVar}}},
  {"bit 31 cleared in a longint", tLongint, "x0.31 := 0; r := x0", {{tLongint, "-1", fVar}}},
  {"bit 2 set through a pointer", tByte, "x0.2 := 1; r := x0", {{tByte, "0", fPtr}}},
  {"bit 12 set through a var parameter", tWord, "x0.12 := 1; r := x0", {{tWord, "0", fVarPar}}},
  // Conversions, of literals too.
  {"short of a literal", tInteger, "r := short(x0)", {{tByte, "200", fLit}}},
  {"word of a literal", tLongint, "r := word(x0)", {{tShort, "-1", fLit}}},
  {"byte of a literal times 2", tWord, "r := byte(x0) * 2", {{tShort, "-1", fLit}}},
  {"byte of a literal plus 0", tWord, "r := byte(x0) + 0", {{tWord, "300", fLit}}},
  {"integer of a literal", tLongint, "r := integer(x0)", {{tWord, "60000", fLit}}},
  {"short of a character code", tInteger, "r := short(x0)", {{tByte, "#200", fLit}}},
  {"byte of a literal into a word", tWord, "r := byte(x0)", {{tShort, "-1", fLit}}},
  {"byte of an integer", tWord, "r := byte(x0)", {{tInteger, "-2", fVar}}},
  {"longint of a word", tLongint, "r := longint(x0)", {{tWord, "60000", fElem}}},
  {"dword of a short", tDword, "r := dword(x0)", {{tShort, "-1", fPtr}}},
  {"integer of a real", tInteger, "r := integer(x0)", {{tReal, "-2.25", fVar}}},
  {"longint of a real field", tLongint, "r := longint(x0)", {{tReal, "-7.0", fField}}},
  {"real of a word", tReal, "r := real(x0)", {{tWord, "60000", fVar}}},
  // Reals read through an address, kept in a variable, then converted.
  {"real element with a variable index", tInteger, "g := x0; r := integer(g)", {{tReal, "-2.25", fElemVar}}, tReal},
  {"real element of a constant array", tInteger, "g := x0; r := integer(g)", {{tReal, "-2.25", fRom}}, tReal},
  {"real field through a pointer", tInteger, "g := x0; r := integer(g)", {{tReal, "-7.0", fFieldPtr}}, tReal},
  {"real through a pointer", tInteger, "g := x0; r := integer(g)", {{tReal, "3.75", fPtr}}, tReal},
  {"real var parameter", tInteger, "g := x0; r := integer(g)", {{tReal, "-2.25", fVarPar}}, tReal},
  {"real element kept in a local", tInteger, "t := x0; r := integer(t)", {{tReal, "-2.25", fElemVar}}, tReal},
  // A value read through an address, converted to or from real into a
  // parameter: every integer type both ways.
  {"a short var parameter into a real value parameter", tReal, "x1 := x0; r := x1", {{tShort, "-5", fVarPar}, {tReal, "0", fValPar}}},
  {"a byte through a pointer into a real var parameter", tReal, "x1 := x0; r := x1", {{tByte, "200", fPtr}, {tReal, "0", fVarPar}}},
  {"a word var parameter passed to a real value parameter", tReal, "r := idreal(x0)", {{tWord, "60000", fVarPar}}},
  {"an integer element into a real value parameter", tReal, "x1 := x0; r := x1", {{tInteger, "-1000", fElemVar}, {tReal, "0", fValPar}}},
  {"a dword field through a pointer into a real var parameter", tReal, "x1 := x0; r := x1", {{tDword, "3000000000", fFieldPtr}, {tReal, "0", fVarPar}}},
  {"a longint var parameter into a real value parameter", tReal, "x1 := x0; r := x1", {{tLongint, "-100000", fVarPar}, {tReal, "0", fValPar}}},
  {"a short element of a constant array into a real var parameter", tReal, "x1 := x0; r := x1", {{tShort, "-3", fRom}, {tReal, "0", fVarPar}}},
  {"a real var parameter into a byte value parameter", tByte, "x1 := x0; r := x1", {{tReal, "38.5", fVarPar}, {tByte, "0", fValPar}}},
  {"a real through a pointer into a short var parameter", tShort, "x1 := x0; r := x1", {{tReal, "-7.0", fPtr}, {tShort, "0", fVarPar}}},
  {"a real var parameter into a word var parameter", tWord, "x1 := x0; r := x1", {{tReal, "1000.75", fVarPar}, {tWord, "0", fVarPar}}},
  {"a real element into an integer value parameter", tInteger, "x1 := x0; r := x1", {{tReal, "-2.25", fElemVar}, {tInteger, "0", fValPar}}},
  {"a real var parameter passed to a dword value parameter", tDword, "r := iddword(x0)", {{tReal, "3.75", fVarPar}}},
  {"a real field through a pointer into a longint value parameter", tLongint, "x1 := x0; r := x1", {{tReal, "-100000.0", fFieldPtr}, {tLongint, "0", fValPar}}},
  {"a real element of a constant array into a longint var parameter", tLongint, "x1 := x0; r := x1", {{tReal, "-2.25", fRom}, {tLongint, "0", fVarPar}}},
  // Real arithmetic (values every step holds exactly).
  {"real * real", tReal, "r := x0 * x1", {{tReal, "1.5", fVar}, {tReal, "-2.25", fVar}}},
  {"real + real element", tReal, "r := x0 + x1", {{tReal, "-2.25", fElem}, {tReal, "0.5", fVar}}},
  {"real - real constant", tReal, "r := x0 - x1", {{tReal, "1.5", fPtr}, {tReal, "-2.25", fLit}}},
  {"real / real constant", tReal, "r := x0 / x1", {{tReal, "7.5", fVar}, {tReal, "2.0", fLit}}},
  {"real minus itself", tReal, "r := x0 - x0", {{tReal, "1.5", fField}}},
  // Constants stored into narrower or other-signed variables.
  {"-1 stored into a word, plus 1", tLongint, "r := x0 + 1", {{tWord, "-1", fVar}}},
  {"-1 stored into a byte, plus 1", tLongint, "r := x0 + 1", {{tByte, "-1", fVar}}},
  {"200 stored into a short, div 2", tLongint, "r := x0 div 2", {{tShort, "200", fVar}}},
  {"40000 stored into an integer, into a dword", tDword, "r := x0", {{tInteger, "40000", fVar}}},
  {"a named constant -1 stored into a word", tLongint, "t := x0; r := t + 1", {{tShort, "-1", fNamed}}, tWord},
  {"-1 stored into a local word", tLongint, "t := -1; r := t + 1", {}, tWord},
  {"-1 stored into a byte passed to a word parameter", tWord, "r := idword(x0)", {{tByte, "-1", fVar}}},
  {"300 stored into an element, times 2", tLongint, "r := x0 * 2", {{tByte, "300", fElem}}},
  // Absolute variables with byte aliases over them.
  {"a byte written over an absolute word", tByte, "x0@0 := 7; r := lo(x0)", {{tWord, "$1234", fAbs}}},
  {"an element written over an absolute longint", tLongint, "x0@1 := $99; r := x0", {{tLongint, "$11223344", fAbs}}},
  {"a copy of an absolute word outlives a write over it", tWord, "t := x0; x0@1 := 0; r := t", {{tWord, "$1234", fAbs}}, tWord},
  {"a sum of an absolute word is recomputed after a write over it", tWord, "t := x0 + 1; x0@0 := 0; r := x0 + 1", {{tWord, "$1234", fAbs}}, tWord},
  {"an absolute short written over, shifted", tInteger, "x0@0 := $80; r := x0 shr 1", {{tShort, "5", fAbs}}},
  // An absolute variable computed from a byte over it (read back through
  // another byte, which the optimiser cannot take from the computed value):
  // the byte is read before the variable is written.
  {"an absolute dword set to the negated byte over it", tByte, "x0 := -x0@0; r := x0@3", {{tDword, "$FFFFFF01", fAbs}}},
  {"an absolute integer set to a byte over it times 3", tByte, "x0 := x0@1 * 3; r := x0@0", {{tInteger, "$0102", fAbs}}},
  {"an absolute longint set to a byte over it minus a byte", tByte, "x0 := x0@0 - x1; r := x0@2", {{tLongint, "$7F0005", fAbs}, {tByte, "9", fVar}}},
  {"an absolute word set to the complement of a byte over it", tByte, "x0 := not x0@1; r := x0@0", {{tWord, "$1234", fAbs}}},
  {"an absolute longint set to a byte over it plus a word", tByte, "x0 := x0@0 + x1; r := x0@1", {{tLongint, "$FF", fAbs}, {tWord, "$0101", fVar}}},
  // Byte selectors, complement and negation.
  {"lo of a word through a pointer", tByte, "r := lo(x0)", {{tWord, "$1234", fPtr}}},
  {"hi of a negative integer", tByte, "r := hi(x0)", {{tInteger, "-2", fVar}}},
  {"not of a word", tWord, "r := not x0", {{tWord, "$F00F", fField}}},
  {"not of a short into an integer", tInteger, "r := not x0", {{tShort, "5", fVar}}},
  {"negation of a byte into an integer", tInteger, "r := -x0", {{tByte, "200", fElem}}},
  {"negation of a negative constant into a word", tWord, "r := -x0", {{tShort, "-128", fLit}}},
  // A selector's operand keeps its type through a temporary or an address:
  // a short widens by its sign, a byte or a word by zeros.
  {"hi of the complement of a short", tByte, "r := hi(not x0)", {{tShort, "7", fVar}}},
  {"higher of the complement of a short", tByte, "r := higher(not x0)", {{tShort, "7", fVar}}},
  {"highest of the complement of a short element", tByte, "r := highest(not x0)", {{tShort, "7", fElemVar}}},
  {"highest of a short field through a pointer", tByte, "r := highest(x0)", {{tShort, "-1", fFieldPtr}}},
  {"highest of a short through a pointer", tByte, "r := highest(x0)", {{tShort, "-1", fPtr}}},
  {"higher of a short var parameter", tByte, "r := higher(x0)", {{tShort, "-3", fVarPar}}},
  {"hi of a short element with a variable index", tByte, "r := hi(x0)", {{tShort, "-3", fElemVar}}},
  {"hi of a short field through an index", tByte, "r := hi(x0)", {{tShort, "-3", fFieldElem}}},
  {"higher of a short element of a constant array", tByte, "r := higher(x0)", {{tShort, "-3", fRom}}},
  {"highest of an integer field through a pointer", tByte, "r := highest(x0)", {{tInteger, "-300", fFieldPtr}}},
  {"higher of a negative integer sum", tByte, "r := higher(x0 + x1)", {{tInteger, "-300", fPtr}, {tShort, "-1", fVar}}},
  {"highest of a short difference", tByte, "r := highest(x0 - x1)", {{tShort, "3", fVarPar}, {tShort, "5", fElem}}},
  {"highest of a short shifted by 0 through a pointer", tByte, "r := highest(x0 shr 0)", {{tShort, "-1", fFieldPtr}}},
  {"hi of a short through a pointer into a word", tWord, "r := hi(x0)", {{tShort, "-2", fPtr}}},
  {"highest of a negative short into an integer", tInteger, "r := highest(x0)", {{tShort, "-2", fElemVar}}},
  {"hi of a byte through a pointer", tByte, "r := hi(x0)", {{tByte, "200", fPtr}}},
  {"highest of a byte field through a pointer", tByte, "r := highest(x0)", {{tByte, "200", fFieldPtr}}},
  {"higher of a word element", tByte, "r := higher(x0)", {{tWord, "$8000", fElemVar}}},
  {"highest of the complement of a byte", tByte, "r := highest(not x0)", {{tByte, "7", fVar}}},
  {"higher of a dword through a pointer", tByte, "r := higher(x0)", {{tDword, "$89ABCDEF", fPtr}}},
  // Bits through an address, a real with an integer, a sum in a condition.
  {"hi of a negative short", tByte, "r := hi(x0)", {{tShort, "-2", fVar}}},
  {"hi of a byte product stored into a short", tShort, "r := hi(2 * x0)", {{tByte, "200", fVar}}},
  {"bit 10 of a word element with a variable index", tByte, "r := x0.10", {{tWord, "$0400", fElemVar}}},
  {"bit 15 of a word through a pointer", tByte, "r := x0.15", {{tWord, "$8000", fPtr}}},
  {"bit 10 of a word var parameter", tByte, "r := x0.10", {{tWord, "$0400", fVarPar}}},
  {"longint times real into a longint", tLongint, "r := x0 * x1", {{tLongint, "-100000", fVar}, {tReal, "0.5", fVar}}},
  {"negated real into a longint", tLongint, "r := -x0", {{tReal, "38.5", fVar}}},
  {"a sum of bytes compared in a condition", tByte, "if x0 + x1 > 255 then r := 1 else r := 2", {{tByte, "200", fVar}, {tByte, "100", fVar}}},
  // The arithmetic of a condition: +, *, a - with a signed operand and a
  // shl by a constant as wide as their exact values need, the others in
  // their own type (a difference of unsigned values wraps there).
  {"a difference of bytes wraps in a condition", tByte, "if x0 - x1 > x2 then r := 1 else r := 2", {{tByte, "100", fElemVar}, {tByte, "200", fPtr}, {tLongint, "100", fVar}}},
  {"a byte minus a short is exact in a condition", tByte, "if x0 - x1 < x2 then r := 1 else r := 2", {{tByte, "0", fFieldPtr}, {tShort, "100", fVarPar}, {tLongint, "0", fVar}}},
  {"a product of integers is exact in a condition", tByte, "if x0 * x1 < x2 then r := 1 else r := 2", {{tInteger, "-30000", fElem}, {tInteger, "2", fField}, {tLongint, "-59999", fVar}}},
  {"a shl of a word by a constant is exact in a condition", tByte, "if x0 shl 4 > x1 then r := 1 else r := 2", {{tWord, "60000", fPtr}, {tLongint, "65535", fVar}}},
  {"a quotient of a word by a short stays in word in a condition", tByte, "if x0 div x1 = x2 then r := 1 else r := 2", {{tWord, "60000", fElemVar}, {tShort, "-5", fFieldPtr}, {tLongint, "0", fVar}}},
  {"a complement of a short in a condition", tByte, "if not x0 < x1 then r := 1 else r := 2", {{tShort, "7", fVarPar}, {tLongint, "0", fVar}}},
  // A shift that needs no loop (by 0, past the width, a sign fill) whose
  // result is widened for a wider difference in a condition: the widening
  // copy shares the shift's place and writes the bytes above its width
  // (the first statement leaves the bytes of -1 in the temporaries).
  {"a byte shifted by 0 under a longint difference in a condition", tByte, "if x1 - x3 < x2 then r := 3; if x2 <= x1 - (x0 shr 0) then r := 1 else r := 2", {{tByte, "0", fVar}, {tLongint, "-1", fField}, {tInteger, "0", fVar}, {tInteger, "-1", fVar}}},
  {"a byte shifted right by 26 under a longint difference in a condition", tByte, "if x1 - x3 < x2 then r := 3; if x2 <= x1 - (x0 shr 26) then r := 1 else r := 2", {{tByte, "7", fPtr}, {tLongint, "-1", fVar}, {tInteger, "0", fVar}, {tInteger, "-1", fVar}}},
  {"a byte shifted left by 8 under a longint difference in a condition", tByte, "if x1 - x3 < x2 then r := 3; if x2 <= x1 - (x0 shl 8) then r := 1 else r := 2", {{tByte, "7", fElemVar}, {tLongint, "-1", fVar}, {tInteger, "0", fVar}, {tInteger, "-1", fVar}}},
  {"a short shifted right by 9 under a longint difference in a condition", tByte, "if x1 - x3 < x2 then r := 3; if x2 <= x1 - (x0 shr 9) then r := 1 else r := 2", {{tShort, "5", fVarPar}, {tLongint, "-1", fVar}, {tInteger, "0", fVar}, {tInteger, "-1", fVar}}},
  // An operation made for a narrow destination and made again, in another
  // type, for a condition: the condition computes its own.
  {"a byte negated for a byte, then in a condition", tByte, "r := -x0; if -x0 >= 0 then r := 0", {{tByte, "2", fVar}}},
  {"a byte field negated for a byte, then in a condition", tByte, "r := -x0; if -x0 >= 0 then r := 0", {{tByte, "7", fField}}},
  {"a byte difference for a byte, then in a condition", tByte, "r := x0 - x1; if x0 - x1 >= 0 then r := 0", {{tByte, "2", fVar}, {tByte, "5", fElem}}},
  {"a short sum for a short, then in a condition", tShort, "r := x0 + x1; if x0 + x1 > 127 then r := 0", {{tShort, "100", fVar}, {tShort, "50", fElemVar}}},
  // A shift without a loop writes its destination and drops a following
  // copy of it onto itself: not one that converts it to a narrower type.
  {"a byte of an integer element shifted by 0 into an integer", tInteger, "r := byte(x0 shl 0)", {{tInteger, "32767", fElemVar}}},
  {"a byte of a word shifted right by 0 into a word", tWord, "r := byte(x0 shr 0)", {{tWord, "$1234", fVar}}},
  {"a word of a longint field shifted by 0 into a longint", tLongint, "r := word(x0 shl 0)", {{tLongint, "-2", fField}}},
  {"a short of an integer shifted by 0 into an integer", tInteger, "r := short(x0 shl 0)", {{tInteger, "383", fPtr}}},
  // A difference stored into the variable its subtrahend reads narrower:
  // the subtrahend widens by its own sign before the difference overwrites
  // the byte that gives it.
  {"0 - short of itself into a word", tWord, "x0 := 0 - short(x0); r := x0", {{tWord, "4", fVar}}},
  {"a negated short of itself into an integer through a pointer", tInteger, "x0 := -short(x0); r := x0", {{tInteger, "10", fPtr}}},
  {"a byte minus short of itself into a word element", tWord, "x0 := x1 - short(x0); r := x0", {{tWord, "5", fElemVar}, {tByte, "2", fVar}}},
  {"a short minus short of itself into an integer field", tInteger, "x0 := x1 - short(x0); r := x0", {{tInteger, "4", fField}, {tShort, "-2", fElem}}},
  {"a constant minus short of itself into a word var parameter", tWord, "x0 := 3 - short(x0); r := x0", {{tWord, "$0105", fVarPar}}},
  {"a word minus short of itself into an absolute integer", tInteger, "x0 := x1 - short(x0); r := x0", {{tInteger, "$0107", fAbs}, {tWord, "2", fVar}}},
  {"0 - short of itself into a longint field through a pointer", tLongint, "x0 := 0 - short(x0); r := x0", {{tLongint, "4", fFieldPtr}}},
  // A negated short of a wider sum, held where the negation's result goes.
  {"a real compared with a negated short of a dword sum", tByte, "if x0 >= -short(x1 + 0) then r := 1 else r := 2", {{tReal, "4.75", fVar}, {tDword, "200", fVar}}},
  {"a real compared with a negated short of a longint difference", tByte, "if x0 >= -short(0 - x1) then r := 1 else r := 2", {{tReal, "4.75", fElem}, {tLongint, "200", fVarPar}}},
  // An element of a constant array read with a constant index computes as
  // the element read with a variable index: with a real in real, also when
  // the result is a whole number.
  {"a real element with a constant index minus a real", tByte, "if x0 - x1 >= 200 then r := 1 else r := 2", {{tReal, "-2.25", fRomConst}, {tReal, "8.75", fLit}}},
  {"a negated real element with a constant index minus a real", tByte, "if -x0 - x1 >= 200 then r := 1 else r := 2", {{tReal, "2.25", fRomConst}, {tReal, "8.75", fLit}}},
  {"a short element with a constant index times a real", tByte, "if x0 * x1 >= 200 then r := 1 else r := 2", {{tShort, "-22", fRomConst}, {tReal, "0.5", fLit}}},
  {"a real element with a constant index div a real", tByte, "if x0 div x1 >= 200 then r := 1 else r := 2", {{tReal, "-2.25", fRomConst}, {tReal, "0.5", fNamed}}},
  {"a real element with a constant index plus a real into a word", tWord, "r := x0 + x1", {{tReal, "100.0", fRomConst}, {tReal, "0.5", fLit}}},
};

// Values stored into every form of destination: a store through an address
// is computed as wide and as signed as a store into a plain variable.
struct TStoreRow {
  const char *What;
  TType Destination;
  const char *Expression;  // over the operands x0..
  std::vector<TValueOperand> Operands;
};

const TStoreRow StoreRows[] = {
  {"byte + byte", tWord, "x0 + x1", {{tByte, "200", fVar}, {tByte, "100", fVar}}},
  {"byte + byte wraps", tByte, "x0 + x1", {{tByte, "200", fVar}, {tByte, "100", fVar}}},
  {"byte * byte", tLongint, "x0 * x1", {{tByte, "200", fVar}, {tByte, "100", fVar}}},
  {"word * word", tDword, "x0 * x1", {{tWord, "1000", fVar}, {tWord, "100", fVar}}},
  {"word - word", tLongint, "x0 - x1", {{tWord, "100", fVar}, {tWord, "200", fVar}}},
  {"short * byte", tInteger, "x0 * x1", {{tShort, "-100", fVar}, {tByte, "100", fVar}}},
  {"short shr 12", tWord, "x0 shr 12", {{tShort, "-25", fVar}}},
  {"a negative constant shr 6", tDword, "(-100) shr 6", {}},
  {"byte mod byte", tShort, "x0 mod x1", {{tByte, "127", fVar}, {tByte, "255", fVar}}},
  {"byte div byte", tShort, "x0 div x1", {{tByte, "127", fVar}, {tByte, "255", fVar}}},
  {"hi of 2 * byte", tShort, "hi(2 * x0)", {{tByte, "200", fVar}}},
  {"a negated short element", tWord, "-x0", {{tShort, "-5", fElemVar}}},
  {"1 - short(integer)", tInteger, "1 - short(x0)", {{tInteger, "-38", fVar}}},
  {"0 - short(word constant element)", tInteger, "0 - short(x0)", {{tWord, "10", fRom}}},
  {"byte + byte", tReal, "x0 + x1", {{tByte, "200", fVar}, {tByte, "100", fVar}}},
  {"higher of the complement of a short", tShort, "higher(not x0)", {{tShort, "7", fVar}}},
  {"highest of a short field through a pointer shifted by 0", tByte, "highest(x0 shr 0)", {{tShort, "-1", fFieldPtr}}},
};

struct TDestinationForm {
  TValueForm Form;
  const char *Text;
};

// Every row goes into the first three forms; the others take turns.
const TDestinationForm DestinationForms[] = {
  {fVar, "a variable"}, {fElemVar, "an element with a variable index"}, {fVarPar, "a var parameter"},
  {fElem, "an element with a constant index"}, {fPtr, "p^"}, {fField, "a record field"},
  {fFieldPtr, "a field through a pointer"}, {fFieldElem, "a field through an index"}, {fAbs, "an absolute variable"},
};
constexpr size_t EveryRowForms = 3, TurnsPerRow = 2;

// clang-format on

std::vector<TCase> AllCases() {
  std::vector<TCase> cases = PlainCases;
  const size_t turns = std::size(DestinationForms) - EveryRowForms;
  for (size_t i = 0; i < std::size(StoreRows); ++i) {
    const TStoreRow &row = StoreRows[i];
    std::vector<size_t> forms;
    for (size_t f = 0; f < EveryRowForms; ++f) forms.push_back(f);
    for (size_t k = 0; k < TurnsPerRow; ++k) forms.push_back(EveryRowForms + (TurnsPerRow * i + k) % turns);
    for (size_t f : forms) {
      const TDestinationForm &form = DestinationForms[f];
      TCase c{std::string(row.What) + " into " + TypeRows[row.Destination].Name + " through " + form.Text,
              row.Destination, "", row.Operands};
      const std::string d = "x" + std::to_string(c.Operands.size());
      c.Operands.push_back({row.Destination, "0", form.Form});
      c.Statements = d + " := " + row.Expression + "; r := " + d;
      cases.push_back(c);
    }
  }
  return cases;
}

const std::vector<TCase> ValueCases = AllCases();

// The built-ins that take an expression, over the shapes an argument takes
// (T stands for the operand's own type): each (built-in, operand type,
// shape) is one case, its operand in one of the forms, taking turns.
struct TBuiltinRow {
  const char *Name;
  TType Result;
};
const TBuiltinRow BuiltinRows[] = {
    {"lo", tByte},       {"hi", tByte},           {"higher", tByte},   {"highest", tByte},
    {"byte", tByte},     {"short", tShort},       {"word", tWord},     {"integer", tInteger},
    {"longint", tLongint}, {"dword", tDword},
};
const char *const ArgumentShapes[] = {
    "-x0",           // a negation
    "not x0",        // a complement
    "-(x0 + 1)",     // a negated sum
    "-idT(x0)",      // a negated call
    "T(-x0)",        // a conversion of a negation
    "-T(x0)",        // a negation of a conversion
    "not -x0",       // stacked unary operators
    "0 - x0",        // a difference
    "x0 * 3 + x0",   // a compound expression
};
const TValueOperand BuiltinOperands[] = {
    {tWord, "56430", fVar}, {tInteger, "1000", fVar}, {tLongint, "100000", fVar}, {tDword, "3000000000", fVar},
    {tShort, "-3", fVar},
};
const TValueForm ArgumentForms[] = {fVar,  fElemVar, fField, fPtr,  fFieldPtr, fVarPar, fElem,
                               fFieldElem, fValPar, fAbs,  fRom, fLit};
// The bits testbit reads of each operand type and form.
const int TestBits[] = {0, 7, 9, 15, 20, 31};

std::vector<TCase> BuiltinCases() {
  std::vector<TCase> cases;
  size_t turn = 0;
  auto nextForm = [&]() { return ArgumentForms[turn++ % std::size(ArgumentForms)]; };
  for (const TBuiltinRow &b : BuiltinRows)
    for (const TValueOperand &operand : BuiltinOperands)
      for (const char *shape : ArgumentShapes) {
        std::string argument = shape;
        for (size_t k; (k = argument.find('T')) != std::string::npos;)
          argument.replace(k, 1, TypeName(operand.Type));
        TValueOperand o = operand;
        o.Form = nextForm();
        // A constant is written in its own type: 1000 is no integer.
        if (o.Form == fLit && o.Type == tInteger) o.Form = nextForm();
        cases.push_back({std::string(b.Name) + "(" + argument + ") of a " + TypeName(o.Type), b.Result,
                         "r := " + std::string(b.Name) + "(" + argument + ")", {o}});
      }
  // An element of a constant array read with a constant index is folded,
  // negated, in the type a variable's negation takes.
  for (size_t b = 0; b < 4; ++b)
    for (const TValueOperand &operand : BuiltinOperands) {
      TValueOperand o = operand;
      o.Form = fRomConst;
      cases.push_back({std::string(BuiltinRows[b].Name) + "(-x0) of a " + TypeName(o.Type) +
                           " element of a constant array with a constant index",
                       tByte, "r := " + std::string(BuiltinRows[b].Name) + "(-x0)", {o}});
    }
  // testbit reads a variable: every form that designates one.
  for (const TValueOperand &operand : BuiltinOperands) {
    if (operand.Type == tShort) continue;
    for (TValueForm form : ArgumentForms) {
      if (form == fLit || form == fRom) continue;
      TValueOperand o = operand;
      o.Form = form;
      const int bit = TestBits[turn++ % std::size(TestBits)] % (8 * SizeOf(o.Type));
      cases.push_back({"testbit " + std::to_string(bit) + " of a " + TypeName(o.Type), tByte,
                       "r := testbit(x0, " + std::to_string(bit) + ")", {o}});
    }
  }
  return cases;
}

// Bit reads at every offset of bytes, words and longints held in a local
// (t) or a global (g) after an assignment the optimiser folds away (of a
// constant), or propagates (of a sum with a constant, of a sum of a
// variable): the variable itself may be gone, the bit's value not.
std::vector<TCase> BitReadCases() {
  struct TWidth {
    TType Type;
    const char *Value, *ValueLess1;  // a pattern of bits, and one less
  };
  const TWidth widths[] = {
      {tByte, "$A6", "$A5"}, {tWord, "$C35A", "$C359"}, {tLongint, "-1763597000", "-1763597001"}};
  std::vector<TCase> cases;
  for (const TWidth &w : widths)
    for (int n = 0; n < 8 * SizeOf(w.Type); ++n)
      for (const std::string holder : {"t", "g"}) {
        const bool local = holder == "t";
        const std::string bit = std::to_string(n);
        const bool function = (n + (local ? 0 : 1)) % 2 == 0;
        TCase c{"", tByte, "", {}, w.Type};
        switch ((n / 2 + (local ? 0 : 1)) % 3) {
          case 0:
            c.Statements = holder + " := x0";
            c.Operands = {{w.Type, w.Value, fLit}};
            break;
          case 1:
            c.Statements = holder + " := x0 + 1";
            c.Operands = {{w.Type, w.ValueLess1, fLit}};
            break;
          default:
            c.Statements = holder + " := x0 + x1";
            c.Operands = {{w.Type, w.ValueLess1, fVar}, {tByte, "1", fLit}};
            break;
        }
        c.Name = (function ? "testbit " : "bit ") + bit + " of a " + TypeName(w.Type) +
                 (local ? " local" : " global") + " after " + c.Statements;
        c.Statements += "; r := " + (function ? "testbit(" + holder + ", " + bit + ")" : holder + "." + bit);
        cases.push_back(c);
      }
  return cases;
}

// ---------------------------------------------------------------- programs

constexpr const char *Runs[] = {"S", "V"};  // operands seen by the optimiser, volatile


// Names of an operand's storage; storage of the same form, type and place
// is shared by every case (each case assigns its operands before use).
std::string Slot(const TValueOperand &o, size_t k) { return TypeName(o.Type) + "_" + std::to_string(k); }

class TProgramWriter {
public:
  TProgramWriter(const std::string &device, const std::vector<const TCase *> &cases)
      : FPic18(device.compare(0, 3, "P18") == 0), FCases(cases) {}

  std::string Text() {
    std::string routines;
    for (size_t n = 0; n < FCases.size(); ++n)
      for (const char *run : Runs) routines += Routine(n, run);
    std::string text = "program main;\n\n";
    for (const std::string &t : FRecordTypes)
      text += "type\n  TF_" + t + " = record\n    pad: byte;\n    f: " + t + ";\n  end;\n\n";
    if (!FConstants.empty()) text += "const\n" + FConstants + "\n";
    // The volatile variables come first: a volatile modifier reaches back to
    // every variable declared since the last one a modifier settled.
    text += "var\n";
    for (const std::string &v : FVolatiles) text += "  " + v + " volatile;\n";
    text += FVariables;
    for (size_t n = 0; n < FCases.size(); ++n)
      for (const char *run : Runs) text += "  " + ResultName(n, run) + ": " + TypeName(FCases[n]->Result) + ";\n";
    text += "  KDONE: byte;\n\n";
    // The identity functions the cases call, with a value parameter.
    for (int t = tByte; t <= tReal; ++t) {
      const std::string name = TypeName(TType(t));
      bool used = false;
      for (const TCase *c : FCases)
        for (const TToken &k : Tokenize(c->Statements)) used = used || k.Text == "id" + name;
      if (used) text += "function Id" + name + "(x: " + name + "): " + name + ";\nbegin\n  result := x;\nend;\n\n";
    }
    text += routines;
    text += "begin\n" + FCalls + "  KDONE := 165;\nend.\n";
    return text;
  }

  static std::string ResultName(size_t n, const char *run) { return "R" + std::to_string(n) + run; }

private:
  bool FPic18;
  const std::vector<const TCase *> &FCases;
  std::set<std::string> FRecordTypes;
  std::string FConstants, FVariables, FCalls;
  std::vector<std::string> FVolatiles;
  std::set<std::string> FDeclared;
  int FNextAbsolute = 0;

  void Declare(const std::string &name, const std::string &text) {
    if (FDeclared.insert(name).second) FVariables += "  " + text + "\n";
  }
  void DeclareVolatile(const std::string &name, const std::string &type) {
    if (FDeclared.insert(name).second) FVolatiles.push_back(name + ": " + type + ";");
  }

  // Absolute cells of 4 bytes each, clear of the scratch cells and of the
  // registers.
  std::string NextAbsolute() {
    const int base = FPic18 ? 0x300 : 0xA0;
    char text[16];
    std::snprintf(text, sizeof text, "$%X", base + 4 * FNextAbsolute++);
    return text;
  }

  // The value's text as the program writes it: a negative number in
  // parentheses, so that it may follow an operator.
  static std::string LiteralText(const TValueOperand &o) {
    return o.Value[0] == '-' ? std::string("(") + o.Value + ")" : std::string(o.Value);
  }

  std::string Routine(size_t n, const char *run) {
    const TCase &c = *FCases[n];
    const bool seen = std::string(run) == "S";
    std::string params, args, init;
    std::vector<std::string> designators;
    for (size_t k = 0; k < c.Operands.size(); ++k) {
      const TValueOperand &o = c.Operands[k];
      const std::string t = TypeName(o.Type), slot = Slot(o, k);
      const std::string pool = "VP_" + slot;
      std::string d;
      auto assign = [&](const std::string &designator) {
        if (seen) {
          init += "  " + designator + " := " + LiteralText(o) + ";\n";
        } else {
          DeclareVolatile(pool, t);
          init += "  " + pool + " := " + LiteralText(o) + ";\n  " + designator + " := " + pool + ";\n";
        }
      };
      auto index = [&](const std::string &name, int element) {
        Declare(name, name + ": byte;");
        if (seen) {
          init += "  " + name + " := " + std::to_string(element) + ";\n";
        } else {
          const std::string vi = "VI_" + std::to_string(k);
          DeclareVolatile(vi, "byte");
          init += "  " + vi + " := " + std::to_string(element) + ";\n  " + name + " := " + vi + ";\n";
        }
      };
      switch (o.Form) {
        case fVar:
          d = "V_" + slot;
          Declare(d, d + ": " + t + ";");
          assign(d);
          break;
        case fLit:
        case fNamed: {
          if (o.Form == fNamed) {
            const std::string name = "N" + std::to_string(n) + "_" + std::to_string(k);
            if (FDeclared.insert(name).second) FConstants += "  " + name + " = " + o.Value + ";\n";
            d = name;
          } else {
            d = LiteralText(o);
          }
          if (!seen) {
            DeclareVolatile(pool, t);
            init += "  " + pool + " := " + LiteralText(o) + ";\n";
            d = pool;
          }
          break;
        }
        case fElem:
          Declare("A_" + slot, "A_" + slot + ": array[0..2] of " + t + ";");
          d = "A_" + slot + "[1]";
          assign(d);
          break;
        case fElemVar:
          Declare("A_" + slot, "A_" + slot + ": array[0..2] of " + t + ";");
          index("I_" + slot, 2);
          d = "A_" + slot + "[I_" + slot + "]";
          assign(d);
          break;
        case fRom:
        case fRomConst: {
          const std::string name = "C" + std::to_string(n) + "_" + std::to_string(k);
          const std::string zero = o.Type == tReal ? "0.0" : "0";
          if (FDeclared.insert(name).second)
            FConstants += "  " + name + ": array[0..2] of " + t + " = (" + zero + ", " + o.Value + ", " + zero +
                          ");\n";
          if (o.Form == fRomConst) {
            d = name + "[1]";
            break;
          }
          index("I_" + slot, 1);
          d = name + "[I_" + slot + "]";
          break;
        }
        case fPtr:
          Declare("PD_" + slot, "PD_" + slot + ": " + t + ";");
          Declare("P_" + slot, "P_" + slot + ": ^" + t + ";");
          init += "  P_" + slot + " := @PD_" + slot + ";\n";
          d = "P_" + slot + "^";
          assign(d);
          break;
        case fVarPar:
          Declare("V_" + slot, "V_" + slot + ": " + t + ";");
          params += std::string(params.empty() ? "" : "; ") + "var Q_" + std::to_string(k) + ": " + t;
          args += std::string(args.empty() ? "" : ", ") + "V_" + slot;
          d = "Q_" + std::to_string(k);
          assign(d);
          break;
        case fValPar:
          params += std::string(params.empty() ? "" : "; ") + "W_" + std::to_string(k) + ": " + t;
          args += std::string(args.empty() ? "" : ", ") + (o.Type == tReal ? "0.0" : "0");
          d = "W_" + std::to_string(k);
          assign(d);
          break;
        case fField:
          FRecordTypes.insert(t);
          Declare("F_" + slot, "F_" + slot + ": TF_" + t + ";");
          d = "F_" + slot + ".f";
          assign(d);
          break;
        case fFieldElem:
          FRecordTypes.insert(t);
          Declare("E_" + slot, "E_" + slot + ": array[0..2] of TF_" + t + ";");
          index("I_" + slot, 2);
          d = "E_" + slot + "[I_" + slot + "].f";
          assign(d);
          break;
        case fFieldPtr:
          FRecordTypes.insert(t);
          Declare("GD_" + slot, "GD_" + slot + ": TF_" + t + ";");
          Declare("G_" + slot, "G_" + slot + ": ^TF_" + t + ";");
          init += "  G_" + slot + " := @GD_" + slot + ";\n";
          d = "G_" + slot + "^.f";
          assign(d);
          break;
        case fAbs:
          if (!FDeclared.count("B_" + slot)) {
            const std::string at = NextAbsolute();
            Declare("B_" + slot, "B_" + slot + ": " + t + "; absolute " + at + ";");
            Declare("B_" + slot + "_lo", "B_" + slot + "_lo: byte; absolute " + at + ";");
            Declare("B_" + slot + "_by", "B_" + slot + "_by: array[0..3] of byte; absolute " + at + ";");
          }
          d = "B_" + slot;
          assign(d);
          break;
      }
      designators.push_back(d);
    }
    const std::string helper = "H_" + TypeName(c.Helper);
    if (UsesName(c.Statements, "g")) Declare(helper, helper + ": " + TypeName(c.Helper) + ";");
    std::string body = Substitute(c.Statements, designators, ResultName(n, run), helper, c.Operands);
    std::string name = "K" + std::to_string(n) + run;
    FCalls += "  " + name + (args.empty() ? "" : "(" + args + ")") + ";\n";
    std::string text = "procedure " + name + (params.empty() ? "" : "(" + params + ")") + ";\n";
    if (UsesName(c.Statements, "t")) text += "var\n  t: " + TypeName(c.Helper) + ";\n";
    text += "begin\n" + init + "  " + body + ";\nend;\n\n";
    return text;
  }

  static bool UsesName(const std::string &s, const std::string &name) {
    for (const TToken &t : Tokenize(s))
      if (t.K == TToken::Name && t.Text == name) return true;
    return false;
  }

  // The statements with x0.. as the designators, r as the result variable,
  // g as the global helper and x0@K as the absolute aliases.
  static std::string Substitute(const std::string &s, const std::vector<std::string> &designators,
                                const std::string &result, const std::string &helper,
                                const std::vector<TValueOperand> &operands) {
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t j = i;
        while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
        const std::string word = s.substr(i, j - i);
        if (word == "r") {
          out += result;
        } else if (word == "g") {
          out += helper;
        } else if (word.size() == 2 && word[0] == 'x' && std::isdigit(static_cast<unsigned char>(word[1]))) {
          const size_t k = size_t(word[1] - '0');
          if (j < s.size() && s[j] == '@') {
            size_t e = j + 1;
            while (e < s.size() && std::isdigit(static_cast<unsigned char>(s[e]))) ++e;
            const std::string byte = s.substr(j + 1, e - j - 1);
            const std::string slot = "B_" + Slot(operands[k], k);
            out += byte == "0" ? slot + "_lo" : slot + "_by[" + byte + "]";
            j = e;
          } else {
            out += designators[k];
          }
        } else {
          out += word;
        }
        i = j;
      } else {
        out += c;
        ++i;
      }
    }
    return out;
  }
};

// The value case c must leave in r in the run: operands hold their values
// as their types store them; in the seen run literals and named constants
// are constants of the front end, in the volatile run variables of their
// type.
TValue ExpectedValue(const TCase &c, bool seen) {
  TEnvironment env;
  for (size_t k = 0; k < c.Operands.size(); ++k) {
    const TValueOperand &o = c.Operands[k];
    TEnvironment none;
    TValue v = TEvaluator(none, o.Value).ConstantExpression();
    if (o.Form == fLit || o.Form == fNamed) {
      if (!v.Literal || v.Type != o.Type)
        throw std::runtime_error(c.Name + ": a constant operand must be written with its own type");
      if (!seen) v = Store(v, v.IsReal() ? tReal : v.Type);
      v.Literal = seen;
    } else {
      v = Store(v, o.Type);
    }
    env.Values["x" + std::to_string(k)] = v;
  }
  env.Values["r"] = Store(IntValue(tByte, 0), c.Result);
  env.Values["t"] = env.Values["g"] = Store(IntValue(tByte, 0), c.Helper);
  TEvaluator(env, c.Statements).RunStatements();
  return env.Values["r"];
}

// Cases per program: a PIC16F877A code page and its RAM banks hold fewer.
size_t CasesPerProgram(const std::string &device) { return device.compare(0, 3, "P18") == 0 ? 50 : 24; }

class GpsimValueCases : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

// Builds the cases a program at a time, runs each in gpsim and compares
// every result of both runs with the rules' value.
void RunCases(const std::string &device, const std::vector<TCase> &all) {
  const size_t per = CasesPerProgram(device);
  for (size_t first = 0; first < all.size(); first += per) {
    std::vector<const TCase *> cases;
    for (size_t n = first; n < std::min(all.size(), first + per); ++n) cases.push_back(&all[n]);
    SCOPED_TRACE(device + ": cases " + std::to_string(first) + " to " + std::to_string(first + cases.size() - 1));
    TProgramWriter writer(device, cases);
    const std::string source = writer.Text();
    TTempDir dir;
    TE2eBuild build;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, device, 8, source, 3000000, build, run)) << source;
    ASSERT_EQ(ReadVariable(run, build.DbgFile, "KDONE", 1), 165) << "the program did not run to its end\n" << source;
    for (size_t n = 0; n < cases.size(); ++n) {
      const TCase &c = *cases[n];
      for (const char *r : Runs) {
        const bool seen = std::string(r) == "S";
        const TValue expected = ExpectedValue(c, seen);
        EXPECT_EQ(ReadVariable(run, build.DbgFile, TProgramWriter::ResultName(n, r), SizeOf(c.Result)), Image(expected))
            << c.Name << " (" << (seen ? "operands the optimiser sees" : "volatile operands") << "): "
            << c.Statements;
      }
    }
  }
}

TEST_P(GpsimValueCases, SeenAndVolatileOperandsGiveTheDialectsValues) { RunCases(GetParam(), ValueCases); }

// lo .. highest, the conversions and testbit of negations, complements,
// calls, conversions and compound expressions over elements, fields,
// pointers, parameters and absolute variables.
TEST_P(GpsimValueCases, BuiltinsOfEveryOperandFormGiveTheDialectsValues) { RunCases(GetParam(), BuiltinCases()); }

// A bit of a local or global at every offset of its width, after an
// assignment the optimiser folds, propagates or removes.
TEST_P(GpsimValueCases, BitReadsOfFoldedVariablesGiveTheBitsValue) { RunCases(GetParam(), BitReadCases()); }

INSTANTIATE_TEST_SUITE_P(Devices, GpsimValueCases, ::testing::Values("P16F877A", "P18F452"));

}  // namespace
