// Records of the addition and subtraction handlers: a golden table per
// family for the forms each handler chooses, and the shortest forms checked
// directly.
#include <gtest/gtest.h>

#include "CodeGenTestSupport.h"
#include "GoldenCases.h"
#include "TestSupport.h"

namespace {

using F = TCodeGenFixture;
using G = TNewVirtualMachine;

constexpr TOperationRow ArithRows[] = {
    {"byte x := x + 1", opAdd, 0, idtByte, "x", idtByte, "x", 0, "1"},
    {"byte y := x + 1", opAdd, 0, idtByte, "y", idtByte, "x", 0, "1"},
    {"byte y := x + 0 widened to a word", opAdd, 0, idtWord, "y", idtByte, "x", 0, "0"},
    {"byte d := a + b", opAdd, 0, idtByte, "d", idtByte, "a", idtByte, "b"},
    {"byte d := 5 + b", opAdd, 0, idtByte, "d", 0, "5", idtByte, "b"},
    {"short into word d := a + b", opAdd, 3, idtWord, "d", idtShort, "a", idtShort, "b"},
    {"word x := x + 1", opAdd, 1, idtWord, "x", idtWord, "x", 0, "1"},
    {"word d := b + w, b a signed byte", opAdd, 1, idtWord, "d", idtShort, "b", idtWord, "w"},
    {"word x := x + -3", opAdd, 4, idtInteger, "x", idtInteger, "x", 0, "-3"},
    {"word x := x + b, b unsigned byte", opAdd, 1, idtWord, "x", idtWord, "x", idtByte, "b"},
    {"word d := a + 300", opAdd, 1, idtWord, "d", idtWord, "a", 0, "300"},
    {"dword x := x + 1", opAdd, 2, idtDword, "x", idtDword, "x", 0, "1"},
    {"dword x := x + y", opAdd, 2, idtDword, "x", idtDword, "x", idtDword, "y"},
    {"dword d := a + b", opAdd, 2, idtDword, "d", idtDword, "a", idtDword, "b"},
    {"longint x := x + s, s a short", opAdd, 5, idtLongint, "x", idtLongint, "x", idtShort, "s"},
    {"dword x := x + 70000", opAdd, 2, idtDword, "x", idtDword, "x", 0, "70000"},
    {"real d := a + b", opAdd, 7, idtReal, "STACK_0", idtReal, "a", idtReal, "b"},
    {"byte y := x - 1", opSub, 0, idtByte, "y", idtByte, "x", 0, "1"},
    {"byte x := x - 1", opSub, 0, idtByte, "x", idtByte, "x", 0, "1"},
    {"byte into word y := x - 1", opSub, 0, idtWord, "y", idtByte, "x", 0, "1"},
    {"byte d := x - x", opSub, 0, idtByte, "d", idtByte, "x", idtByte, "x"},
    {"byte d := 7 - b", opSub, 0, idtByte, "d", 0, "7", idtByte, "b"},
    {"short into word d := a - b", opSub, 3, idtWord, "d", idtShort, "a", idtShort, "b"},
    {"word d := a - b", opSub, 1, idtWord, "d", idtWord, "a", idtWord, "b"},
    {"word x := x - b, b unsigned byte", opSub, 1, idtWord, "x", idtWord, "x", idtByte, "b"},
    {"word x := x - -5", opSub, 4, idtInteger, "x", idtInteger, "x", 0, "-5"},
    {"integer d := s - w, s a short", opSub, 4, idtInteger, "d", idtShort, "s", idtInteger, "w"},
    {"dword x := x - 1", opSub, 2, idtDword, "x", idtDword, "x", 0, "1"},
    {"dword d := a - b", opSub, 2, idtDword, "d", idtDword, "a", idtDword, "b"},
    {"dword x := 5 - x", opSub, 2, idtDword, "x", 0, "5", idtDword, "x"},
    {"longint x := x - s, s a short", opSub, 5, idtLongint, "x", idtLongint, "x", idtShort, "s"},
    {"real d := x - x", opSub, 7, idtReal, "STACK_0", idtReal, "x", idtReal, "x"},
    {"real d := a - b", opSub, 7, idtReal, "STACK_0", idtReal, "a", idtReal, "b"},
    {"operation type 8 emits nothing", opAdd, 8, idtWord, "d", idtWord, "a", idtWord, "b"},
};

TEST(CodeGenArithmetic, GoldenTable) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "arith_add_sub.txt", GoldenTable(OperationCases(ArithRows))));
}

// The shortest forms, independent of the table.
TEST(CodeGenArithmetic, IncrementsAndDecrementsInPlace) {
  struct TRow {
    uint8_t Op;
    int32_t Type;
    bool Pic18;
    const char *Code;
  } rows[] = {
      {opAdd, idtByte, false, "INCF x,1\n"},
      {opAdd, idtByte, true, "INCF x,1\n"},
      {opAdd, idtWord, false, "INCF x,1\nBTFSC STATUS,Z\nINCF x+1,1\n"},
      {opAdd, idtWord, true, "INFSNZ x,1\nINCF x+1,1\n"},
      {opSub, idtByte, false, "DECF x,1\n"},
      {opSub, idtDword, false,
       "MOVLW 1\nSUBWF x,1\nBTFSS STATUS,C\nSUBWF x+1,1\nBTFSS STATUS,C\nSUBWF x+2,1\nBTFSS STATUS,C\nSUBWF x+3,1\n"},
  };
  for (const TRow &r : rows) {
    auto g = NewCodeGenerator(r.Pic18);
    F f;
    TIntermObj *x = f.Var("x", r.Type);
    f.Op(x, r.Op, x, f.Lit(1, *g), r.Type);
    ASSERT_EQ(g->Generate(f.Mir), 0);
    EXPECT_EQ(CodeText(g->Records, r.Pic18), r.Code) << FamilyName(r.Pic18) << " type " << r.Type;
  }
}

}  // namespace
