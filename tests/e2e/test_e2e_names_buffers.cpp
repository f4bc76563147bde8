// GpsimNamesAndBuffers, built with kolva-build and run in gpsim on P16F877A
// and P18F452:
// - the character buffers a routine's code fills (a string constant for a
//   by-reference string parameter, a constant operand of a concatenation,
//   the work buffer of a chain of concatenations), in
//   the main block and in routines; the bytes of the result strings are read
//   back from RAM;
// - a program's own constants named like symbols of the device unit, which
//   override them in the program (warning 5) while the library's code keeps
//   the device's meaning (E2eNames: a variable or routine of that kind is
//   refused by the compiler).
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
    "function fnLen(var s: string[8]): byte;\nvar i: byte;\nbegin\n  i := 0;\n"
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

// A chain of three goes on in the buffer its first two were joined in.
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

// ---------------------------------------------------------------- names

// RD is a bit of EECON1 on both devices, CK a pin function on the P18F452,
// C and Z bits of STATUS that the multiplication and division routines test
// by name; WR (EECON1) is overridden by a routine's own constant and RD
// once more by a routine's local variable. The program's asm, in the main
// block and in a routine, reads the program's constants; the library's
// division code, linked beside it, reads the device's C and Z.
const TSection OwnConstantsNamedLikeDeviceSymbols = {
    "a program's constants named like symbols of the device unit",
    16,
    "const\n  RD = 5;\n  cK = 100;\n  Z = 6;\n  C = 7;\n"
    "var\n  nr1: byte; absolute $50; volatile;\n  nr2: byte; absolute $51; volatile;\n"
    "  nr3: byte; absolute $52; volatile;\n  nr4: byte; absolute $53; volatile;\n"
    "  nr5: byte; absolute $54; volatile;\n  nr6: word; absolute $55; volatile;\n"
    "  nr7: byte; absolute $57; volatile;\n  nr8: byte; absolute $58; volatile;\n"
    "  nr9: integer; absolute $59; volatile;\n"
    "  nx, ny: byte;\n  nw, nv: word;\n  ni: integer;\n",
    "  nx := 7;\n  ny := 200;\n  nw := 300;\n  nv := 5;\n  ni := -768;\n",
    "procedure SetBitsByOwnNames;\nconst WR = 3;\nbegin\n  nr4 := 0;\n  nr5 := 0;\n  asm\n"
    "    BSF _nr4, WR\n    BSF _nr5, Z\n  end;\nend;\n\n"
    "function ShadowedLocally: byte;\nvar RD: byte;\nbegin\n  RD := nx + 1;\n  ShadowedLocally := RD;\nend;\n\n",
    "  nr1 := nx + RD;\n  nr2 := nx + cK + C;\n  nr3 := 0;\n  asm\n    BSF _nr3, RD\n  end;\n"
    "  SetBitsByOwnNames;\n  nr6 := nw * nv + nx div C;\n  nr7 := ShadowedLocally;\n"
    "  nr8 := ny div nx;\n  nr9 := ni div nx;\n",
    {{"nr1", 1, 12},
     {"nr2", 1, 114},
     {"nr3", 1, 1 << 5},
     {"nr4", 1, 1 << 3},
     {"nr5", 1, 1 << 6},
     {"nr6", 2, 1501},
     {"nr7", 1, 8},
     {"nr8", 1, 28},
     {"nr9", 2, -109}},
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

TEST_P(GpsimNamesAndBuffers, OwnConstantsOverrideTheDeviceUnitsNames) { Run({&OwnConstantsNamedLikeDeviceSymbols}); }

INSTANTIATE_TEST_SUITE_P(Devices, GpsimNamesAndBuffers, ::testing::Values("P16F877A", "P18F452"));

// A global variable or a routine named like a device symbol is refused by
// the compiler (error 14, naming the device unit): only constants override
// another unit's declaration, so nothing of the kind reaches the linker.
TEST(E2eNames, VariablesAndRoutinesDoNotOverrideTheDeviceUnitsNames) {
  const char *const programs[] = {
      "program main;\nvar\n  RD: byte;\nbegin\n  RD := 1;\nend.\n",
      "program main;\nprocedure RD;\nbegin\nend;\nbegin\n  RD;\nend.\n",
  };
  for (const char *device : {"P16F877A", "P18F452"})
    for (const char *source : programs) {
      SCOPED_TRACE(std::string(device) + "\n" + source);
      TTempDir dir;
      const TE2eBuild b = BuildProgram(dir, device, 8, source);
      EXPECT_NE(b.Status, 0);
      EXPECT_NE(b.Output.find("E-14\tIdentifier \"RD\" has been already declared in " + std::string(device) + ".zeul"),
                std::string::npos)
          << b.Output;
      EXPECT_EQ(b.Output.find("Linker error"), std::string::npos) << b.Output;
    }
}

}  // namespace
