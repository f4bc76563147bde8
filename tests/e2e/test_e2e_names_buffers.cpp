// GpsimNamesAndBuffers: the character buffers a routine's code fills (a
// string constant for a by-reference string parameter, a constant operand
// of a concatenation, the result and the moved-out operand of a chain of
// concatenations), in the main block and in routines, built with kolva-build
// and run in gpsim on P16F877A and P18F452; the bytes of the result strings
// are read back from RAM.
//
// Results that are single bytes live in volatile variables at fixed
// addresses from $40; strings are read by name through the ".dbg".
#include <gtest/gtest.h>

#include "E2eSections.h"

namespace {

// Little-endian value of the bytes of a text with its terminating zero.
constexpr long long TextBytes(const char *Text) {
  long long v = 0;
  int i = 0;
  for (; Text[i] != 0; ++i) v |= (long long)(unsigned char)Text[i] << (8 * i);
  return v;
}

// ---------------------------------------------------------------- buffers

// Each literal argument of one call gets its own buffer; the buffer of a
// parameter position is reused by the next call.
const TSection StringConstantsForVarParameters = {
    "string constants for by-reference string parameters",
    16,
    "var\n  vp1: byte; absolute $40; volatile;\n  vp2: byte; absolute $41; volatile;\n"
    "  vp3: byte; absolute $42; volatile;\n  vp4: byte; absolute $43; volatile;\n"
    "  kept: string[7];\n",
    "",
    "function fnLen(var s: string[20]): byte;\nvar i: byte;\nbegin\n  i := 0;\n"
    "  while s[i] <> 0 do i := i + 1;\n  fnLen := i;\nend;\n\n"
    "function TwoLengths(var a: string[8]; var b: string[8]): byte;\nvar la, lb: byte;\nbegin\n"
    "  la := fnLen(a);\n  lb := fnLen(b);\n  TwoLengths := la shl 4 + lb;\nend;\n\n"
    "procedure Keep(var s: string[7]);\nbegin\n  kept := s;\nend;\n\n"
    "function InRoutine: byte;\nbegin\n  Keep('HI!');\n  InRoutine := fnLen('XYZ12');\nend;\n\n",
    "  vp1 := fnLen('ABCDEFG');\n  vp2 := InRoutine;\n  vp3 := TwoLengths('AB', 'CDE');\n"
    "  vp4 := fnLen('AB') + fnLen('CDEF');\n",
    {{"vp1", 1, 7}, {"vp2", 1, 5}, {"vp3", 1, 0x23}, {"vp4", 1, 6}, {"kept", 4, TextBytes("HI!")}},
};

const TSection ConcatenationWithConstants = {
    "a string constant as an operand of a concatenation",
    30,
    "var\n  cc1: byte; absolute $44; volatile;\n  cc2: byte; absolute $45; volatile;\n"
    "  ct: string[4];\n  cs1, cs2, cs3: string[8];\n",
    "  ct := 'MN';\n",
    "procedure JoinInRoutine;\nvar b: string[8];\nbegin\n  b := ct + 'XY';\n  cs2 := b;\n"
    "  cs3 := 'AB' + ct;\n  cc2 := b[3];\nend;\n\n",
    "  cs1 := ct + 'XY';\n  cc1 := cs1[2];\n  JoinInRoutine;\n",
    {{"cc1", 1, 'X'},
     {"cc2", 1, 'Y'},
     {"cs1", 5, TextBytes("MNXY")},
     {"cs2", 5, TextBytes("MNXY")},
     {"cs3", 5, TextBytes("ABMN")}},
};

// The right operand of the second "+" is moved out of the routine's result
// buffer before that buffer is written.
const TSection ThreeOperandConcatenation = {
    "a concatenation of three string variables",
    44,
    "var\n  tc1: byte; absolute $46; volatile;\n  tc2: byte; absolute $47; volatile;\n"
    "  gA, gB: string[4];\n  gC, gD: string[10];\n",
    "  gA := 'ab';\n  gB := 'cde';\n",
    "procedure JoinThree;\nbegin\n  gD := gB + gA + gA;\n  tc2 := gD[2];\nend;\n\n",
    "  gC := gA + gB + gA;\n  tc1 := gC[6];\n  JoinThree;\n",
    {{"tc1", 1, 'b'}, {"tc2", 1, 'e'}, {"gC", 8, TextBytes("abcdeab")}, {"gD", 8, TextBytes("cdeabab")}},
};

class GpsimNamesAndBuffers : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
  // Nothing here waits for a handler or a library routine: a program that
  // does not build is a failure.
  void Run(const std::vector<const TSection *> &sections) {
    EXPECT_EQ(RunSections(sections, GetParam()), "");
  }
};

TEST_P(GpsimNamesAndBuffers, CharacterBuffersOfRoutinesHoldTheirStrings) {
  Run({&StringConstantsForVarParameters, &ConcatenationWithConstants, &ThreeOperandConcatenation});
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimNamesAndBuffers, ::testing::Values("P16F877A", "P18F452"));

}  // namespace
