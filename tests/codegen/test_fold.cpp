// Constant folding in the operation's width and signedness, the shared
// literal operands, and the reporting of a constant division by zero.
#include <gtest/gtest.h>

#include <climits>

#include "MirBuilder.h"

// Each row folds one operation on two literals and compares the text of the literal that replaces
// it. Type numbers pair with row names: 0 byte, 1 word, 2 dword, 3 short, 4 integer, 5 longint, 13
// signed 64-bit. Operands are cut to the type first and the result is cut again: byte 200 + 100 is
// 300, less 256 gives 44, while byte -1 / 2 reads 255 / 2 and gives 127. A shift count is taken as
// its low byte, so an integer count of -255 shifts by 1.
TEST(Fold, IntegerTable) {
  struct Case {
    const char *name;
    uint8_t op;
    int32_t type;
    int64_t a, b;
    const char *expected;  // text of the folded literal; "" when not folded
  } cases[] = {
      {"byte add wraps", opAdd, 0, 200, 100, "44"},
      {"short add is signed", opAdd, 3, 100, 100, "-56"},
      {"word 0 - 1", opSub, 1, 0, 1, "65535"},
      {"integer multiply", opMul, 4, 300, 300, "24464"},
      {"longint multiply wraps", opMul, 5, 65536, 65536, "0"},
      {"dword multiply", opMul, 2, 65536, 65535, "4294901760"},
      {"longint most negative / -1", opDiv, 5, INT32_MIN, -1, "-2147483648"},
      {"64-bit most negative / -1", opDiv, 13, INT64_MIN, -1, "-9223372036854775808"},
      {"64-bit most negative mod -1", opMod, 13, INT64_MIN, -1, "0"},
      {"short division truncates", opDiv, 3, -7, 2, "-3"},
      {"short remainder", opMod, 3, -7, 2, "-1"},
      {"byte division reads bytes", opDiv, 0, -1, 2, "127"},
      {"byte shift right", opShr, 0, 200, 1, "100"},
      {"short shift right is arithmetic", opShr, 3, -128, 1, "-64"},
      {"short shift right past the width fills the sign", opShr, 3, -5, 70, "-1"},
      {"64-bit shift right by 64", opShr, 13, -1, 64, "0"},
      {"dword shift right 31", opShr, 2, 0x80000000LL, 31, "1"},
      {"shift left by 64", opShl, 13, 1, 64, "0"},
      {"shift left by 100", opShl, 5, 1, 100, "0"},
      {"byte shift left 7", opShl, 0, 1, 7, "128"},
      {"byte shift left 8", opShl, 0, 1, 8, "0"},
      {"64-bit shift left 63", opShl, 13, 1, 63, "-9223372036854775808"},
      {"a count is its low byte", opShl, 13, 1, (int64_t(1) << 32) + 1, "2"},
      {"a word count of 256 shifts by 0", opShl, 1, 0x8001, 256, "32769"},
      {"a word count of 257 shifts by 1", opShr, 1, 0x8001, 257, "16384"},
      {"an integer count of -255 shifts by 1", opShr, 4, -32767, -255, "-16384"},
      {"a longint count of -1 shifts by 255", opShl, 5, 1, -1, "0"},
      {"and", opAnd, 0, 0xF0, 0x3C, "48"},
      {"or", opOr, 0, 0xF0, 0x0F, "255"},
      {"xor", opXor, 1, 0xFFFF, 0x00FF, "65280"},
      {"not 0 is true, the byte 255", opNot, 0, 0, 0, "255"},
      {"not 5", opNot, 0, 5, 0, "0"},
      {"byte complement", opComplement, 0, 5, 0, "250"},
      {"short complement", opComplement, 3, 5, 0, "-6"},
      {"byte comparison reads bytes", opGreater, 0, 200, -1, "0"},
      {"longint comparison is true, the byte 255", opGreater, 5, 200, -1, "255"},
      {"byte equality of 256 and 0", opEqual, 0, 256, 0, "255"},
      {"less or equal", opLessEqual, 4, -3, -3, "255"},
      {"division by zero is not folded", opDiv, 0, 7, 0, ""},
      {"modulo by zero is not folded", opMod, 5, 7, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TMirBuilder b;
    // The destination stays 4 bytes wide for each row, so the expected values show that the
    // operation type alone sets the width: the 64-bit rows still give -9223372036854775808.
    TIntermObj *d = b.Var("d", 4);
    TinstMIR i;
    i.Kind = mirOperation;
    i.Operator = c.op;
    i.OperationType = c.type;
    i.Dest = d;
    i.Source1 = b.Literal(c.a);
    // A unary operator gets no second operand, so the b column of the opNot and opComplement rows
    // is ignored.
    i.Source2 = IsBinaryOperator(c.op) ? b.Literal(c.b) : nullptr;
    Toptimizer opt;
    std::vector<TMirError> errors;
    opt.OnError = [&](const TMirError &e) { errors.push_back(e); };
    FoldConstants(opt, i);
    // A successful fold rewrites the instruction in place: it becomes an assignment of the
    // literal, with the second source cleared. A row with no expected text must keep its operator
    // and report the division instead.
    if (*c.expected) {
      EXPECT_EQ(i.Operator, opAssign);
      EXPECT_EQ(i.Source2, nullptr);
      EXPECT_EQ(MirOperandText(i.Source1), c.expected);
      EXPECT_TRUE(errors.empty());
    } else {
      EXPECT_EQ(i.Operator, c.op);
      // ASSERT rather than EXPECT, because the next line reads errors[0]; a failure here leaves
      // the test and skips the remaining rows.
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].Number, 62);  // division by zero
    }
  }
}

// Real operands fold to a real literal, but comparisons and opNot give the byte 255 or 0. The
// multiply row would be 6e40, beyond the largest value the real format holds, so it ends at
// 6.8056469e+38 instead of infinity.
TEST(Fold, Reals) {
  struct Case {
    const char *name;
    uint8_t op;
    long double a, b;
    const char *expected;
  } cases[] = {
      {"add", opAdd, 1.5L, 2.25L, "3.7500000e+00"},
      {"subtract", opSub, 1.0L, 4.0L, "-3.0000000e+00"},
      {"multiply", opMul, 3.0e20L, 2.0e20L, "6.8056469e+38"},  // clamped to the largest image
      {"divide", opDiv, 1.0L, 4.0L, "2.5000000e-01"},
      {"compare gives the byte 255 for true", opGreater, 3.0L, 2.0L, "255"},
      {"equal", opEqual, 3.0L, 2.0L, "0"},
      {"not of 0.0", opNot, 0.0L, 0.0L, "255"},
      {"modulo of reals is left alone", opMod, 7.0L, 2.0L, ""},
      {"division by 0.0 is reported", opDiv, 1.0L, 0.0L, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TMirBuilder b;
    TinstMIR i;
    i.Kind = mirOperation;
    i.Operator = c.op;
    i.OperationType = idtReal;
    i.Dest = b.Var("d", 4);
    i.Source1 = b.RealLiteral("ra", c.a);
    i.Source2 = IsBinaryOperator(c.op) ? b.RealLiteral("rb", c.b) : nullptr;
    Toptimizer opt;
    int errors = 0;
    opt.OnError = [&](const TMirError &) { ++errors; };
    FoldConstants(opt, i);
    // No expected text covers two different outcomes here, an operation that is simply left alone
    // and one that is reported, so the error count is checked separately after the branch.
    if (*c.expected) {
      EXPECT_EQ(i.Operator, opAssign);
      EXPECT_EQ(MirOperandText(i.Source1), c.expected);
    } else {
      EXPECT_EQ(i.Operator, c.op);
    }
    // Only the opDiv row with b equal to 0 may report. The opNot row also carries 0.0 in b, which
    // is why the operator is tested too.
    EXPECT_EQ(errors, c.op == opDiv && c.b == 0 ? 1 : 0);
  }
}

// The zero reaches the divisor only through t0, so the full optimiser has to propagate it before
// folding can notice the division.
TEST(Fold, DivisionByZeroIsANumberedErrorWithPosition) {
  TMirBuilder b;
  b.Routine("_r");
  b.Var("y");
  b.Temp("t0");
  b.Build("begin _r\nt0 = 0\ny = 7 / t0\nend _r\n");
  // Index 2 is the division, after the begin at 0 and the assignment to t0 at 1. Its line is set
  // by hand, and the file name added next becomes entry 0, the one its file index selects.
  b.Mir[2]->Line = 12;
  b.Mir.SourceFiles.Add("prog.zeul");
  std::vector<TMirError> errors;
  b.Mir.OnError = [&](const TMirError &e) { errors.push_back(e); };
  b.Mir.Optimize();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].Number, 62);  // division by zero
  EXPECT_EQ(errors[0].Position >> 16, 12);
  EXPECT_EQ(errors[0].FileName, "prog.zeul");
  // A divisor that holds 0 says so; a temporary of the compiler has no name.
  EXPECT_EQ(errors[0].Args, (std::vector<std::string>{"div", ", the value it holds there"}));

  // Without a callback the error leaves the optimiser as an exception, and
  // the list keeps every instruction.
  TMirBuilder c;
  c.Routine("_r");
  c.Var("y");
  c.Temp("t0");
  c.Build("begin _r\nt0 = 0\ny = 7 / t0\nend _r\n");
  EXPECT_THROW(c.Mir.Optimize(), EMirError);
  // The four are the begin, the assignment to t0, the division and the end, so the exception must
  // not leave a half-edited list behind.
  EXPECT_EQ(c.Mir.Count(), 4);
}

// A divisor that is the constant zero is refused whatever the dividend: a
// variable (volatile or not) of any width, or a real.
TEST(Fold, ConstantZeroDivisorOfAnyDividendIsReported) {
  // With a variable dividend nothing can be computed, so these rows test only the check of the
  // divisor. The last two have a nonzero divisor and guard against reporting too much.
  struct Case {
    const char *name;
    uint8_t op;
    int32_t type;
    bool realDivisor;
    int64_t divisor;
    const char *text;  // the operator reported, "" for none
  } cases[] = {
      {"byte div 0", opDiv, idtByte, false, 0, "div"},
      {"byte mod 0", opMod, idtByte, false, 0, "mod"},
      {"word mod 0", opMod, idtWord, false, 0, "mod"},
      {"longint div 0", opDiv, idtLongint, false, 0, "div"},
      {"real / 0.0", opDiv, idtReal, true, 0, "/"},
      {"byte div 3", opDiv, idtByte, false, 3, ""},
      {"real / 2.0", opDiv, idtReal, true, 2, ""},
  };
  for (bool isVolatile : {false, true})
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (isVolatile ? ", volatile dividend" : ""));
      TMirBuilder b;
      TinstMIR i;
      i.Kind = mirOperation;
      i.Operator = c.op;
      i.OperationType = c.type;
      i.Dest = b.Var("d", 4);
      TIntermObj *x = b.Typed("x", 4, c.type, scGlobal);
      if (isVolatile) x->TypeAttr[2] = mqVolatile;
      i.Source1 = x;
      // The integer divisor column serves both kinds of row; for a real row 2 becomes the literal
      // 2.0.
      i.Source2 = c.realDivisor ? b.RealLiteral("z", (long double)c.divisor) : b.Literal(c.divisor);
      Toptimizer opt;
      std::vector<TMirError> errors;
      opt.OnError = [&](const TMirError &e) { errors.push_back(e); };
      FoldConstants(opt, i);
      // The instruction keeps its operator and dividend whether or not an error is reported; the
      // check only reports and does not rewrite.
      EXPECT_EQ(i.Operator, c.op);
      EXPECT_EQ(i.Source1, x);
      if (*c.text) {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].Number, 62);  // division by zero
        // The second argument is empty because the divisor is itself a literal. It is filled when
        // the zero was propagated from a variable or temporary.
        EXPECT_EQ(errors[0].Args, (std::vector<std::string>{c.text, ""}));
      } else {
        EXPECT_TRUE(errors.empty());
      }
    }
}

// The type follows from the value alone: the smallest size that fits, trying signed before
// unsigned. Thus 127 is a short but 200 a byte, 300 an integer but 40000 a word, 70000 a longint
// but 2^31 a dword. A value such as 2^32, beyond 32 bits, gets no type and size 0.
TEST(Fold, SharedLiteralTypes) {
  Toptimizer opt;
  struct Case {
    int64_t v;
    int32_t type, size;
  } cases[] = {
      {200, idtByte, 1},       {-1, idtShort, 1},        {40000, idtWord, 2},    {int64_t(1) << 31, idtDword, 4},
      {int64_t(1) << 32, idtNotSet, 0}, {-129, idtInteger, 2}, {300, idtInteger, 2}, {-40000, idtLongint, 4},
      {70000, idtLongint, 4},  {127, idtShort, 1},
  };
  for (const auto &c : cases) {
    TIntermObj *o = opt.ConstantObject(c.v);
    EXPECT_EQ(o->DataType, c.type) << c.v;
    EXPECT_EQ(o->Size, c.size) << c.v;
    EXPECT_EQ(o->Value, c.v);
    EXPECT_EQ(o->OperandClass, ocLiteral);
  }
  // Pointers are compared, not values: asking twice for 5 yields the same object. Changing a
  // literal obtained this way would therefore change it for each instruction that uses it.
  EXPECT_EQ(opt.ConstantObject(5), opt.ConstantObject(5));
}

// A constant that replaces a variable must keep the variable's width. Chosen by value alone, a
// number as small as 5 would fit one byte, and the copy into w2 would then read a one-byte
// operand.
TEST(Fold, ConstantRecordedForAWordIsWordTyped) {
  TMirBuilder b;
  b.Routine("_r");
  b.Var("w", 2);
  b.Var("w2", 2);
  b.Build("begin _r\nw = 5\nw2 = w\nend _r\n");
  Toptimizer opt;
  auto r = MakeRoutineRecord(b.Mir);
  PropagateConstants(opt, *r);
  // Index 2 is the copy into w2, whose source has been replaced by the constant recorded for w.
  const TIntermObj *copy = b.Mir[2]->Source1;
  ASSERT_TRUE(IsConstantOperand(copy));
  EXPECT_EQ(copy->Value, 5);
  EXPECT_EQ(copy->DataType, idtWord);
  EXPECT_EQ(copy->Size, 2);
}
