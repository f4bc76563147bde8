// Typed constant tables declared in a used unit and read by the program with
// an index known at compile time or only at run time, on both families.
#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace {

const char *const TableUnit = R"(unit ru;
const
  ruTab: array[3] of byte = (7, 8, 9);
  ruWords: array[3] of word = (1000, 2000, 40000);
  ruLongs: array[2] of longint = (-5, 100000);
  ruGrid: array[2] of array[3] of byte = ((1, 2, 3), (4, 5, 6));
end.
)";

const char *const TableProgram = R"(program main;
uses ru;
var
  r: array[16] of byte; absolute $40; volatile;
  vi: byte;
  vw: word;
  vl: longint;

procedure ReadInRoutine;
begin
  r[10] := ruTab[0];
  r[11] := ruGrid[0][2];
end;

begin
  vi := 1;
  r[0] := ruTab[1];
  r[1] := ruTab[vi];
  r[2] := ruTab[2];
  vw := ruWords[2];
  r[3] := lo(vw);
  r[4] := hi(vw);
  vw := ruWords[vi];
  r[5] := lo(vw);
  r[6] := hi(vw);
  vl := ruLongs[1];
  r[7] := vl;
  r[8] := vl shr 16;
  r[9] := ruGrid[1][1];
  ReadInRoutine;
  vl := ruLongs[0];
  r[12] := vl;
  r[13] := vl shr 24;
  r[15] := $AA;
  while true do ;
end.
)";

class E2eUnitTables : public ::testing::TestWithParam<const char *> {};

// The compile-time index read the unit object's table data, which a PIC16
// object does not carry: such a read gave 0 without a message.
TEST_P(E2eUnitTables, ElementsOfAUsedUnitsTablesReadTheirValues) {
  TTempDir dir;
  TE2eBuild b = BuildFiles(dir, GetParam(), 8, {{"main.zeul", TableProgram}, {"ru.zeul", TableUnit}}, "main.zeul");
  ASSERT_EQ(b.Status, 0) << b.Output;
  TE2eRun run = RunHex(GetParam(), b.HexFile, 200000);
  ASSERT_TRUE(run.Ok) << run.Log;
  const int expected[16] = {8, 8, 9, 40000 & 0xFF, 40000 >> 8, 2000 & 0xFF, 2000 >> 8, 100000 & 0xFF,
                            (100000 >> 16) & 0xFF, 5, 7, 3, 0xFB, 0xFF, 0, 0xAA};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(run.Ram[0x40 + i], expected[i]) << GetParam() << " r[" << i << "]";
}

// An outer literal index of a two-dimensional constant was lost when the
// inner index followed it: grid[1][1] read grid[0][1].
TEST_P(E2eUnitTables, LiteralAndVariableIndexesOfATwoDimensionalConstant) {
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, GetParam(), 8, R"(program main;
const
  grid: array[2] of array[3] of byte = ((1, 2, 3), (4, 5, 6));
var
  r: array[6] of byte; absolute $40; volatile;
  vi, vj: byte;
begin
  vi := 1; vj := 2;
  r[0] := grid[1][1];
  r[1] := grid[vi][vj];
  r[2] := grid[1][vj];
  r[3] := grid[vi][0];
  r[4] := grid[0][2];
  r[5] := grid[1][2];
  while true do ;
end.
)",
                          100000, b, run));
  const int expected[6] = {5, 6, 6, 4, 3, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(run.Ram[0x40 + i], expected[i]) << GetParam() << " r[" << i << "]";
}

INSTANTIATE_TEST_SUITE_P(Families, E2eUnitTables, ::testing::Values("P16F877A", "P18F452"));

}  // namespace
