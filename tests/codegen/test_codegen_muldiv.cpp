// Records of the multiplication, division, modulo and conversion handlers:
// golden tables of the form each handler chooses (inline code, shift or
// library call, both families side by side), the routine names the calls
// use, and the value a trivial modulo leaves.
#include <gtest/gtest.h>

#include "CodeGenTestSupport.h"
#include "GoldenCases.h"
#include "TestSupport.h"
#include "codegen/unRuntimeRoutines.h"

namespace {

using F = TCodeGenFixture;
using G = TNewVirtualMachine;

// Stands for the real type in the operand and destination columns of the rows below. The
// operation-type column writes real as a number instead: 7 in this table, 6 or 7 in the table of
// routine names.
constexpr int32_t R = idtReal;

// Columns: label, operator, operation type, destination type and name, then type and name of each
// operand. Operation and destination types are separate because they may differ: "byte into word"
// multiplies as type 0 but stores an idtWord. A destination or operand named STACK_n is a
// pseudo-register, the rest are variables or constants. Rows come in contrasting pairs: a * 8 is
// 2^3 and can be a shift, a * 6 is not; byte a div 16 can shift, but short a div 16 cannot, since
// an arithmetic shift turns -1 into -1 where truncating division gives 0.
constexpr TOperationRow MulDivRows[] = {
    // Multiplication: PIC18 bytes in hardware, everything else by trivial
    // factor, power of two or library routine.
    {"byte d := a * b", opMul, 0, idtByte, "STACK_0", idtByte, "a", idtByte, "b"},
    {"byte into word d := a * b", opMul, 0, idtWord, "d", idtByte, "a", idtByte, "b"},
    {"byte d := 5 * b", opMul, 0, idtByte, "d", 0, "5", idtByte, "b"},
    {"byte d := a * 7", opMul, 0, idtByte, "d", idtByte, "a", 0, "7"},
    {"byte into word d := 20 * 30, two constants", opMul, 0, idtWord, "d", 0, "20", 0, "30"},
    {"byte d := a * 1", opMul, 0, idtByte, "STACK_0", idtByte, "a", 0, "1"},
    {"byte d := a * 4", opMul, 0, idtByte, "STACK_0", idtByte, "a", 0, "4"},
    {"short d := a * b", opMul, 3, idtShort, "STACK_0", idtShort, "a", idtShort, "b"},
    {"word d := a * 1", opMul, 1, idtWord, "STACK_0", idtWord, "a", 0, "1"},
    {"word d := 1 * a", opMul, 1, idtWord, "STACK_0", 0, "1", idtWord, "a"},
    {"word d := a * 0", opMul, 1, idtWord, "STACK_0", idtWord, "a", 0, "0"},
    {"word d := 0 * a", opMul, 1, idtWord, "STACK_0", 0, "0", idtWord, "a"},
    {"word d := a * 8", opMul, 1, idtWord, "STACK_0", idtWord, "a", 0, "8"},
    {"word d := 8 * a", opMul, 1, idtWord, "STACK_0", 0, "8", idtWord, "a"},
    {"word d := a * 6", opMul, 1, idtWord, "STACK_0", idtWord, "a", 0, "6"},
    {"word d := a * 256", opMul, 1, idtWord, "STACK_0", idtWord, "a", 0, "256"},
    {"word d := b * w, b a byte", opMul, 1, idtWord, "STACK_0", idtByte, "b", idtWord, "w"},
    {"word d := STACK_4 * 8 (value where the count goes)", opMul, 1, idtWord, "STACK_0", idtWord, "STACK_4", 0,
     "8"},
    {"word d := STACK_4 * a", opMul, 1, idtWord, "STACK_0", idtWord, "STACK_4", idtWord, "a"},
    {"word d := a * STACK_0", opMul, 1, idtWord, "STACK_0", idtWord, "a", idtWord, "STACK_0"},
    {"integer d := a * b", opMul, 4, idtInteger, "STACK_0", idtInteger, "a", idtInteger, "b"},
    {"integer d := s * -8, s a short", opMul, 4, idtInteger, "STACK_0", idtShort, "s", 0, "-8"},
    {"dword d := a * b", opMul, 2, idtDword, "STACK_0", idtDword, "a", idtDword, "b"},
    {"longint d := a * 65536", opMul, 5, idtLongint, "STACK_0", idtLongint, "a", 0, "65536"},
    {"longint d := a * b", opMul, 5, idtLongint, "STACK_0", idtLongint, "a", idtLongint, "b"},
    {"real d := a * 1.0", opMul, 7, R, "STACK_0", R, "a", R, "1.0"},
    {"real d := 0.0 * a", opMul, 7, R, "STACK_0", R, "0.0", R, "a"},
    {"real d := a * 2.0", opMul, 7, R, "STACK_0", R, "a", R, "2.0"},
    {"real d := a * b", opMul, 7, R, "STACK_0", R, "a", R, "b"},
    // Division: trivial operands, unsigned powers of two, library routines.
    {"byte d := a div b", opDiv, 0, idtByte, "STACK_0", idtByte, "a", idtByte, "b"},
    {"byte d := a div 16", opDiv, 0, idtByte, "STACK_0", idtByte, "a", 0, "16"},
    {"short d := a div 16", opDiv, 3, idtShort, "STACK_0", idtShort, "a", 0, "16"},
    {"byte d := a div 1", opDiv, 0, idtByte, "STACK_0", idtByte, "a", 0, "1"},
    {"byte d := 0 div b", opDiv, 0, idtByte, "STACK_0", 0, "0", idtByte, "b"},
    {"byte d := a div a", opDiv, 0, idtByte, "STACK_0", idtByte, "a", idtByte, "a"},
    {"word d := a div 256", opDiv, 1, idtWord, "STACK_0", idtWord, "a", 0, "256"},
    {"word d := 1000 div a", opDiv, 1, idtWord, "STACK_0", 0, "1000", idtWord, "a"},
    {"word d := STACK_4 div 8 (value where the count goes)", opDiv, 1, idtWord, "STACK_0", idtWord, "STACK_4", 0,
     "8"},
    {"integer d := a div b", opDiv, 4, idtInteger, "STACK_0", idtInteger, "a", idtInteger, "b"},
    {"dword d := a div 65536", opDiv, 2, idtDword, "STACK_0", idtDword, "a", 0, "65536"},
    {"dword d := a div a", opDiv, 2, idtDword, "STACK_0", idtDword, "a", idtDword, "a"},
    {"dword d := a div b", opDiv, 2, idtDword, "STACK_0", idtDword, "a", idtDword, "b"},
    {"longint d := a div b", opDiv, 5, idtLongint, "STACK_0", idtLongint, "a", idtLongint, "b"},
    {"real d := a / b", opDiv, 7, R, "STACK_0", R, "a", R, "b"},
    {"real d := a / 1.0", opDiv, 7, R, "STACK_0", R, "a", R, "1.0"},
    {"real d := a / a", opDiv, 7, R, "STACK_0", R, "a", R, "a"},
    {"real d := 0.0 / a", opDiv, 7, R, "STACK_0", R, "0.0", R, "a"},
    // Modulo: the remainder moves into STACK_0; trivial cases leave 0.
    {"byte d := a mod b", opMod, 0, idtByte, "STACK_0", idtByte, "a", idtByte, "b"},
    {"byte d := a mod 8", opMod, 0, idtByte, "STACK_0", idtByte, "a", 0, "8"},
    {"short d := a mod b", opMod, 3, idtShort, "STACK_0", idtShort, "a", idtShort, "b"},
    {"word d := a mod b", opMod, 1, idtWord, "STACK_0", idtWord, "a", idtWord, "b"},
    {"integer d := a mod 10", opMod, 4, idtInteger, "STACK_0", idtInteger, "a", 0, "10"},
    {"dword d := a mod b", opMod, 2, idtDword, "STACK_0", idtDword, "a", idtDword, "b"},
    {"longint d := a mod b", opMod, 5, idtLongint, "STACK_0", idtLongint, "a", idtLongint, "b"},
    {"word d := a mod 1", opMod, 1, idtWord, "STACK_0", idtWord, "a", 0, "1"},
    {"word d := 0 mod b", opMod, 1, idtWord, "STACK_0", 0, "0", idtWord, "b"},
    {"longint d := a mod a", opMod, 5, idtLongint, "STACK_0", idtLongint, "a", idtLongint, "a"},
    // Conversions: to real by the source's type, from real by the destination's.
    {"byte to real", opTypeCast, 7, R, "STACK_0", idtByte, "a", 0, ""},
    {"word to real", opTypeCast, 7, R, "STACK_0", idtWord, "a", 0, ""},
    {"dword to real", opTypeCast, 7, R, "STACK_0", idtDword, "a", 0, ""},
    {"short to real", opTypeCast, 7, R, "STACK_0", idtShort, "a", 0, ""},
    {"integer to real", opTypeCast, 7, R, "STACK_0", idtInteger, "a", 0, ""},
    {"longint to real", opTypeCast, 7, R, "STACK_0", idtLongint, "a", 0, ""},
    {"constant 300 (an integer) to real", opTypeCast, 7, R, "STACK_0", idtWord, "300", 0, ""},
    {"real to byte", opTypeCast, idtByte, idtByte, "STACK_0", R, "a", 0, ""},
    {"real to word", opTypeCast, idtWord, idtWord, "STACK_0", R, "a", 0, ""},
    {"real to dword", opTypeCast, idtDword, idtDword, "STACK_0", R, "a", 0, ""},
    {"real to short", opTypeCast, idtShort, idtShort, "STACK_0", R, "a", 0, ""},
    {"real to integer", opTypeCast, idtInteger, idtInteger, "STACK_0", R, "a", 0, ""},
    {"real to longint", opTypeCast, idtLongint, idtLongint, "STACK_0", R, "a", 0, ""},
};

// The rows are rendered into one text and matched against one stored file, so a row added, removed
// or changed above needs the same change in muldiv_handlers.txt.
TEST(CodeGenMulDiv, GoldenTable) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "muldiv_handlers.txt", GoldenTable(OperationCases(MulDivRows))));
}

// The routine each library form calls is the run-time table's, in the
// family's spelling (PIC18 conversions with capitals).
TEST(CodeGenMulDiv, CallsTheRuntimeRoutineOfItsRow) {
  // One row per operator and type, with operands that leave only the library form. The modulo rows
  // carry division keys because the division routine also yields the remainder. Short and integer
  // share int2fp on the way to real but have routines of their own on the way back.
  struct TRow {
    uint8_t Op;
    // AType is given to both operands, DType to the STACK_0 temporary. They differ only for
    // conversions: byte2fp goes from idtByte to R, fp2byte from R to idtByte.
    int32_t OpType, AType, DType;
    // The key is the same for both families; RuntimeRoutineName turns it into the label that the
    // family's CALL must name.
    const char *Key;
  } rows[] = {
      {opMul, 0, idtByte, idtByte, "mul8u"},           {opMul, 3, idtShort, idtShort, "mul8s"},
      {opMul, 1, idtWord, idtWord, "mul16u"},          {opMul, 4, idtInteger, idtInteger, "mul16s"},
      {opMul, 2, idtDword, idtDword, "mul32u"},        {opMul, 5, idtLongint, idtLongint, "mul32s"},
      {opMul, 6, R, R, "mulfp"},                       {opMul, 7, R, R, "mulfp"},
      {opDiv, 0, idtByte, idtByte, "div8u"},           {opDiv, 3, idtShort, idtShort, "div8s"},
      {opDiv, 1, idtWord, idtWord, "div16u"},          {opDiv, 4, idtInteger, idtInteger, "div16s"},
      {opDiv, 2, idtDword, idtDword, "div32u"},        {opDiv, 5, idtLongint, idtLongint, "div32s"},
      {opDiv, 6, R, R, "divfp"},                       {opDiv, 7, R, R, "divfp"},
      {opMod, 0, idtByte, idtByte, "div8u"},           {opMod, 3, idtShort, idtShort, "div8s"},
      {opMod, 1, idtWord, idtWord, "div16u"},          {opMod, 4, idtInteger, idtInteger, "div16s"},
      {opMod, 2, idtDword, idtDword, "div32u"},        {opMod, 5, idtLongint, idtLongint, "div32s"},
      {opTypeCast, 7, idtByte, R, "byte2fp"},          {opTypeCast, 7, idtWord, R, "word2fp"},
      {opTypeCast, 7, idtDword, R, "dword2fp"},        {opTypeCast, 7, idtShort, R, "int2fp"},
      {opTypeCast, 7, idtInteger, R, "int2fp"},        {opTypeCast, 7, idtLongint, R, "longint2fp"},
      {opTypeCast, 6, idtLongint, 6, "longint2fp"},    {opTypeCast, 0, R, idtByte, "fp2byte"},
      {opTypeCast, 1, R, idtWord, "fp2word"},          {opTypeCast, 2, R, idtDword, "fp2dword"},
      {opTypeCast, 3, R, idtShort, "fp2short"},        {opTypeCast, 4, R, idtInteger, "fp2int"},
      {opTypeCast, 5, R, idtLongint, "fp2longint"},    {opTypeCast, 7, R, R, "fpwhole"},
  };
  for (bool pic18 : {false, true})
    for (const TRow &r : rows) {
      // Without a CALL the collected string would stay empty and could not equal "name;". The row
      // still runs for the other family, where a byte product does call mul8u.
      if (pic18 && r.Op == opMul && r.OpType == 0) continue;  // hardware multiplier
      // A new generator for each row keeps the records of earlier rows out of the scan below,
      // which starts at record 0.
      auto g = NewCodeGenerator(pic18);
      F f;
      // The result goes to STACK_0, where the routines leave a product or quotient.
      TIntermObj *d = f.Temp("STACK_0", r.DType);
      // Two different variables rule out the inline forms: a constant could be trivial or a power
      // of two, and a div a would need no routine. A conversion has one operand, hence the null
      // second one.
      f.Op(d, r.Op, f.Var("a", r.AType), r.Op == opTypeCast ? nullptr : f.Var("b", r.AType), r.OpType);
      // Code generation must succeed before the records mean anything. The message is evaluated
      // only on failure, so Errors[0] is not touched when the error list is empty.
      ASSERT_EQ(g->Generate(f.Mir), 0) << g->Errors[0].Text;
      // Every call target is collected in order, each followed by a semicolon. Comparing the whole
      // string therefore checks the number of calls too: a missing call gives "", and a second one
      // gives "x;y;".
      std::string calls;
      for (int i = 0; i < g->Records.Count(); ++i)
        if (g->Records[i]->Kind() == crkInstruction && g->Records[i]->Ints[1] == g->Ops.CALL)
          calls += g->Records[i]->Strs[0] + ";";
      EXPECT_EQ(calls, std::string(RuntimeRoutineName(r.Key, pic18)) + ";")
          << FamilyName(pic18) << " operator " << int(r.Op) << " type " << r.OpType;
    }
  // The capitals survive on PIC18 only.
  EXPECT_EQ(RuntimeRoutineName("byte2fp", true), "_Byte2Double");
  // The expected names in the loop come from RuntimeRoutineName itself, so the loop would follow a
  // changed spelling. These literals pin the spelling down.
  EXPECT_EQ(RuntimeRoutineName("byte2fp", false), "_byte2double");
}

// x mod 1, 0 mod y and x mod x run no routine, so there is no remainder to
// copy: STACK_0 gets 0 and STACK_8 is never read.
TEST(CodeGenMulDiv, TrivialModuloLeavesZero) {
  // Each of the three trivial shapes appears twice and each of the six integer types once, so that
  // operand sizes of one, two and four bytes are covered.
  struct TRow {
    int32_t Type;
    const char *A, *B;
  } rows[] = {{idtByte, "x", "1"}, {idtWord, "0", "y"}, {idtLongint, "x", "x"}, {idtShort, "x", "1"},
              {idtDword, "0", "y"}, {idtInteger, "x", "x"}};
  for (bool pic18 : {false, true})
    for (const TRow &r : rows) {
      auto g = NewCodeGenerator(pic18);
      F f;
      // The one type serves as operation, destination and operand type. Giving the same name on
      // both sides is what makes the x mod x rows.
      BuildOperationRow(f, *g, {"", opMod, r.Type, r.Type, "STACK_0", r.Type, r.A, r.Type, r.B});
      ASSERT_EQ(g->Generate(f.Mir), 0);
      // The text covers all records of this row's generator, so the two searches that must find
      // nothing look through the complete code.
      const std::string code = CodeText(g->Records, pic18);
      const std::string what = std::string(FamilyName(pic18)) + " " + r.A + " mod " + r.B + ":\n" + code;
      EXPECT_EQ(code.find("CALL"), std::string::npos) << what;
      // With no routine run, STACK_8 would hold whatever an earlier operation left there, and a
      // copy from it would give a stale remainder.
      EXPECT_EQ(code.find("STACK_8"), std::string::npos) << what;
      // The zero has to fill the full width of the type, one CLRF per byte. Byte 0 is written
      // without an offset, so a dword looks for STACK_0, STACK_0+1, STACK_0+2 and STACK_0+3. Each
      // is searched for on its own, so their order does not matter.
      for (int k = 0; k < SizeOfType(r.Type); ++k)
        EXPECT_NE(code.find(k == 0 ? std::string("CLRF STACK_0") : "CLRF STACK_0+" + IntToText(k)), std::string::npos)
            << what;
    }
}

}  // namespace
