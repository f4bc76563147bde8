// Records of the comparison, not and condition-test handlers and of the
// conditional jump: a golden table per family, and the rules that the table
// would hide (source exchange kept in the instruction, Z reuse).
#include <gtest/gtest.h>

#include "CodeGenTestSupport.h"
#include "GoldenCases.h"
#include "TestSupport.h"

namespace {

using F = TCodeGenFixture;
using G = TNewVirtualMachine;

// d := a op b (or, with Jump, if a op b goto L1); a number is a literal.
struct TCompareRow {
  const char *Name;
  uint8_t Op;
  // Number of the operation type, handed unchanged to the instruction. The rows use 0 for byte, 1
  // for word, 2 for dword, 3 for short, 4 for integer, 5 for longint, 6 and 7 for real operands,
  // and 8 for a type that the ordered and equality handlers treat differently.
  int32_t OpType;
  bool Jump;
  // Type and size of d; a row with Jump set has no destination, so both stay 0 there and are not
  // read.
  int32_t DType;
  int32_t DSize;
  int32_t AType;
  // Given apart from the type because the type alone does not fix it: the pointer rows are 5 bytes
  // wide.
  int32_t ASize;
  // Text that Operand turns into a variable, a literal or no operand at all.
  const char *A;
  int32_t BType;
  int32_t BSize;
  const char *B;
};

// Turns a table cell into an operand by its first character. Empty text gives a null source, as
// the one-operand rows need for b; a digit or a minus sign gives a literal, so "-1" becomes -1;
// other text names a variable. Type and size matter for variables alone, which is why literal
// cells carry 0, 0. A variable name must therefore not begin with a digit.
TIntermObj *Operand(F &f, G &g, const char *text, int32_t type, int32_t size) {
  std::string s = text;
  if (s.empty()) return nullptr;
  if (isdigit(uint8_t(s[0])) || s[0] == '-') return f.Lit(std::stoll(s), g);
  return f.Var(s, type, size);
}

// Rows vary one thing at a time: value or jump form, width of d, operands narrower than the
// operation, signedness, and constants. 300 is 0x012C, so its two bytes differ, and 70000 is
// 0x11170, which does not fit in 16 bits. Rows of mixed width appear with the narrow operand on
// either side, since the handler may exchange the sources.
constexpr TCompareRow CompareRows[] = {
    {"byte a > b", opGreater, 0, false, idtByte, 1, idtByte, 1, "a", idtByte, 1, "b"},
    {"byte a > b, jump", opGreater, 0, true, 0, 0, idtByte, 1, "a", idtByte, 1, "b"},
    {"byte a <= b into a word", opLessEqual, 0, false, idtWord, 2, idtByte, 1, "a", idtByte, 1, "b"},
    {"byte a >= b into a dword", opGreaterEqual, 0, false, idtDword, 4, idtByte, 1, "a", idtByte, 1, "b"},
    {"short a < b", opLess, 3, false, idtByte, 1, idtShort, 1, "a", idtShort, 1, "b"},
    {"short a < -1", opLess, 3, false, idtByte, 1, idtShort, 1, "a", 0, 0, "-1"},
    {"word a < b, b a byte", opLess, 1, false, idtByte, 1, idtWord, 2, "a", idtByte, 1, "b"},
    {"word b < a, b a signed byte", opLess, 1, false, idtByte, 1, idtShort, 1, "b", idtWord, 2, "a"},
    {"integer a >= b, b a short", opGreaterEqual, 4, false, idtByte, 1, idtInteger, 2, "a", idtShort, 1, "b"},
    {"dword a < b", opLess, 2, false, idtByte, 1, idtDword, 4, "a", idtDword, 4, "b"},
    {"dword a < 70000, jump", opLess, 2, true, 0, 0, idtDword, 4, "a", 0, 0, "70000"},
    {"longint a > b", opGreater, 5, false, idtByte, 1, idtLongint, 4, "a", idtLongint, 4, "b"},
    {"real a < b", opLess, 7, false, idtByte, 1, idtReal, 4, "a", idtReal, 4, "b"},
    {"ordered type 8 emits nothing", opGreater, 8, false, idtByte, 1, idtDword, 4, "a", idtDword, 4, "b"},
    {"byte a = b", opEqual, 0, false, idtByte, 1, idtByte, 1, "a", idtByte, 1, "b"},
    {"byte a <> b, jump", opNotEqual, 0, true, 0, 0, idtByte, 1, "a", idtByte, 1, "b"},
    {"word a = 300", opEqual, 1, false, idtByte, 1, idtWord, 2, "a", 0, 0, "300"},
    {"integer a <> b into a word", opNotEqual, 4, false, idtWord, 2, idtInteger, 2, "a", idtInteger, 2, "b"},
    {"word a = b, both bytes", opEqual, 1, false, idtByte, 1, idtShort, 1, "a", idtByte, 1, "b"},
    {"dword b = a, b a byte", opEqual, 2, false, idtByte, 1, idtByte, 1, "b", idtDword, 4, "a"},
    {"longint a = b, b a short", opEqual, 5, false, idtByte, 1, idtLongint, 4, "a", idtShort, 1, "b"},
    {"type 8 a = b", opEqual, 8, false, idtByte, 1, idtPointer, 5, "a", idtPointer, 5, "b"},
    {"real a = b", opEqual, 7, false, idtByte, 1, idtReal, 4, "a", idtReal, 4, "b"},
    {"real a <> b", opNotEqual, 6, false, idtByte, 1, idtReal, 4, "a", idtReal, 4, "b"},
    {"not byte", opNot, 0, false, idtByte, 1, idtByte, 1, "a", 0, 0, ""},
    {"not word", opNot, 1, false, idtWord, 2, idtWord, 2, "a", 0, 0, ""},
    {"not dword into a dword", opNot, 2, false, idtDword, 4, idtDword, 4, "a", 0, 0, ""},
    {"jump if not byte", opNot, 0, true, 0, 0, idtByte, 1, "a", 0, 0, ""},
    {"jump if word", opAssign, 1, true, 0, 0, idtWord, 2, "a", 0, 0, ""},
    {"jump if dword", opAssign, 2, true, 0, 0, idtDword, 4, "a", 0, 0, ""},
    {"jump if 5-byte pointer", opAssign, 2, true, 0, 0, idtPointer, 5, "a", 0, 0, ""},
};

// Builds one deferred case per row. The lambda captures its row by value, so it stays valid after
// the loop has moved on, and it creates the operands only when it is run with a fixture and a
// generator.
std::vector<TGoldenCase> CompareCases() {
  std::vector<TGoldenCase> cases;
  for (const TCompareRow &r : CompareRows)
    cases.push_back({r.Name, [r](F &f, G &g) {
                       TIntermObj *a = Operand(f, g, r.A, r.AType, r.ASize);
                       TIntermObj *b = Operand(f, g, r.B, r.BType, r.BSize);
                       if (r.Jump) {
                         TinstMIR *j = f.Text(mirCondJump, "L1");
                         // A conditional jump carries the comparison itself: the operator, sources
                         // and operation type go into the jump instruction, and no destination
                         // object is created.
                         j->Operator = r.Op, j->Source1 = a, j->Source2 = b, j->OperationType = r.OpType;
                       } else {
                         f.Op(f.Var("d", r.DType, r.DSize), r.Op, a, b, r.OpType);
                       }
                     }});
  // Reuse of Z by the jump after an operation on its tested byte.
  cases.push_back({"x := x + 1; jump if x", [](F &f, G &g) {
                     TIntermObj *x = f.Var("x", idtByte);
                     f.Op(x, opAdd, x, f.Lit(1, g), idtByte);
                     TinstMIR *j = f.Text(mirCondJump, "L1");
                     j->Operator = opAssign, j->Source1 = x;
                   }});
  // Both sources and the destination are one object, so the operation reads x twice before
  // overwriting it, and the result tested is 0 whatever x held.
  cases.push_back({"x := x - x; jump if x", [](F &f, G &) {
                     TIntermObj *x = f.Var("x", idtByte);
                     f.Op(x, opSub, x, x, idtByte);
                     TinstMIR *j = f.Text(mirCondJump, "L1");
                     j->Operator = opAssign, j->Source1 = x;
                   }});
  // The counterpart with two bytes: for w = 0x00FF the sum is 0x0100, whose low byte is 0 although
  // w is not, so Z from a single byte cannot decide this jump.
  cases.push_back({"w := w + 1; jump if w (2 bytes)", [](F &f, G &g) {
                     TIntermObj *w = f.Var("w", idtWord);
                     f.Op(w, opAdd, w, f.Lit(1, g), idtWord);
                     TinstMIR *j = f.Text(mirCondJump, "L1");
                     j->Operator = opAssign, j->Source1 = w;
                   }});
  return cases;
}

TEST(CodeGenCompare, GoldenTable) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "compare_jumps.txt", GoldenTable(CompareCases())));
}

// SUBWF f,0 computes f - W, so the operand loaded into W is the one subtracted. For a > b the code
// loads a and forms b - a, which borrows exactly when a is greater: 5 > 3 gives 3 - 5. a <= b is
// the same subtraction with the opposite outcome, while a < b forms a - b and needs no exchange.
TEST(CodeGenCompare, GreaterAndLessEqualKeepTheirExchangedSources) {
  for (bool pic18 : {false, true})
    for (uint8_t op : {opGreater, opLessEqual, opLess}) {
      auto g = NewCodeGenerator(pic18);
      F f;
      TIntermObj *a = f.Var("a", idtByte), *b = f.Var("b", idtByte);
      TinstMIR *i = f.Op(f.Var("d", idtByte), op, a, b, 0);
      ASSERT_EQ(g->Generate(f.Mir), 0);
      const bool exchanged = op != opLess;
      // The instruction is inspected after Generate because the handler writes the exchange back
      // into it, and code that later reads Source1 and Source2 sees the new order.
      EXPECT_EQ(i->Source1, exchanged ? b : a) << FamilyName(pic18) << " " << int(op);
      // 18 characters cover just the load and the subtraction, the part that shows the operand
      // order; what follows is left to the golden table.
      EXPECT_EQ(CodeText(g->Records, pic18).substr(0, 18), exchanged ? "MOVF a,0\nSUBWF b,0" : "MOVF b,0\nSUBWF a,0");
    }
}

// The byte is passed first and the dword second; afterwards the wider operand must be Source1.
// Equality is symmetric, so the exchange does not change the result.
TEST(CodeGenCompare, EqualityOfAByteWithADwordExchangesTheSources) {
  auto g = NewCodeGenerator(false);
  F f;
  TIntermObj *b = f.Var("b", idtByte), *a = f.Var("a", idtDword);
  TinstMIR *i = f.Op(f.Var("d", idtByte), opEqual, b, a, 2);
  ASSERT_EQ(g->Generate(f.Mir), 0);
  EXPECT_EQ(i->Source1, a);
  EXPECT_EQ(i->Source2, b);
}

// Complement yields a value, not a condition, so a jump carrying it must make Generate return 1 on
// both families.
TEST(CodeGenCompare, JumpOnAnUnavailableFormIsAnError) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    F f;
    TinstMIR *j = f.Text(mirCondJump, "L1");
    j->Operator = opComplement, j->Source1 = f.Var("a", idtByte);
    EXPECT_EQ(g->Generate(f.Mir), 1) << FamilyName(pic18);
  }
}

// A one-byte +, -, or, xor or complement whose temporary only the next jump
// reads has a destination of size 0: the operation is computed into W, its
// own instruction sets Z for the jump, and nothing is stored or tested again.
TEST(CodeGenCompare, ConditionOfSizeZeroIsComputedIntoWForItsJump) {
  struct TRow {
    const char *Name;
    uint8_t Op;
    int B;  // -1: the variable b; otherwise a literal
    // Expected code up to the jump; the families differ here only in how COMF prints its W
    // destination.
    const char *Pic16, *Pic18;
  };
  const TRow rows[] = {
      {"a or b", opOr, -1, "MOVF b,0\nIORWF a,0\n", "MOVF b,0\nIORWF a,0\n"},
      {"a xor b", opXor, -1, "MOVF b,0\nXORWF a,0\n", "MOVF b,0\nXORWF a,0\n"},
      {"a + b", opAdd, -1, "MOVF b,0\nADDWF a,0\n", "MOVF b,0\nADDWF a,0\n"},
      {"a - b", opSub, -1, "MOVF b,0\nSUBWF a,0\n", "MOVF b,0\nSUBWF a,0\n"},
      {"a - 0", opSub, 0, "MOVLW 0\nSUBWF a,0\n", "MOVLW 0\nSUBWF a,0\n"},
      {"a xor 4", opXor, 4, "MOVLW 4\nXORWF a,0\n", "MOVLW 4\nXORWF a,0\n"},
      {"not a", opComplement, -1, "COMF a,W\n", "COMF a,0\n"},
  };
  for (bool pic18 : {false, true})
    for (const TRow &r : rows) {
      auto g = NewCodeGenerator(pic18);
      F f;
      TIntermObj *t = f.Temp("STACK_0", idtByte);
      // Size 0 marks the temporary as having no storage, so the result can exist only in W and in
      // the Z flag.
      t->Size = 0;
      TIntermObj *a = f.Var("a", idtByte);
      TIntermObj *b = r.B < 0 ? f.Var("b", idtByte) : f.Lit(r.B, *g);
      f.Op(t, r.Op, a, r.Op == opComplement ? nullptr : b, idtByte);
      TinstMIR *j = f.Text(mirCondJump, "L1");
      j->Operator = opNot, j->Source1 = t;
      ASSERT_EQ(g->Generate(f.Mir), 0) << FamilyName(pic18) << " " << r.Name;
      // The whole text is compared, so a store to STACK_0 or a second load before the test would
      // fail. With opNot the jump is taken on a zero result: for a = 4, a xor 4 is 0, Z is set,
      // BTFSC does not skip and GOTO runs.
      EXPECT_EQ(CodeText(g->Records, pic18), std::string(pic18 ? r.Pic18 : r.Pic16) + "BTFSC STATUS,Z\nGOTO L1\n")
          << FamilyName(pic18) << " " << r.Name;
    }
}

// A condition of size 0 holds no byte: a jump that cannot take Z from the
// operation right before it is an error, never a test of a byte nobody wrote.
TEST(CodeGenCompare, ConditionOfSizeZeroAwayFromItsJumpIsAnError) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    F f;
    TIntermObj *t = f.Temp("STACK_0", idtByte);
    t->Size = 0;
    f.Op(t, opOr, f.Var("a", idtByte), f.Var("b", idtByte), idtByte);
    // This unrelated assignment separates the operation from its jump, so Z can no longer be taken
    // from the instruction right before it.
    f.Assign(f.Var("c", idtByte), f.Var("d", idtByte));
    TinstMIR *j = f.Text(mirCondJump, "L1");
    j->Operator = opAssign, j->Source1 = t;
    EXPECT_EQ(g->Generate(f.Mir), 1) << FamilyName(pic18);
    // Besides the error, no emitted instruction may name the temporary, either to store it or to
    // test it.
    EXPECT_EQ(CodeText(g->Records, pic18).find("STACK_0"), std::string::npos) << FamilyName(pic18);
  }
}

// A signed comparison in jump form has no destination to hold its scratch
// byte; every jump of a routine shares one free scratch byte, so a routine
// with many of them does not run out.
TEST(CodeGenCompare, SignedJumpsOfARoutineShareOneScratchByte) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    F f;
    TIntermObj *r = f.Routine("p");
    f.Begin(r);
    // Forty jumps make a scratch byte that is taken per jump and not given back show up as further
    // STACK_ names.
    for (int k = 0; k < 40; ++k) {
      TinstMIR *j = f.Text(mirCondJump, "L1");
      j->Operator = opLess, j->Source1 = f.Var("a", idtShort), j->Source2 = f.Var("b", idtShort);
      j->OperationType = 3;
    }
    f.Text(mirLabel, "L1");
    f.End(r);
    ASSERT_EQ(g->Generate(f.Mir), 0) << FamilyName(pic18) << ": " << (g->Errors.empty() ? "" : g->Errors[0].Text);
    const std::string code = CodeText(g->Records, pic18);
    // The first check proves that a scratch byte is really used, without which the absence of
    // STACK_1 below would say nothing about sharing.
    EXPECT_NE(code.find("MOVWF STACK_0\n"), std::string::npos) << code;
    EXPECT_EQ(code.find("STACK_1"), std::string::npos) << FamilyName(pic18);
  }
}

}  // namespace
