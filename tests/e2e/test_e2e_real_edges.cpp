// GpsimRealEdges, built with kolva-build and run in gpsim on P16F877A,
// P16F628A and P18F452: a real the compiler works out (literals folded by the
// front end, a typed constant, a value the optimiser propagates and folds)
// is the real the run-time library computes from variables: below the range
// it is zero, div truncates beyond 2^31 to a real, a real converted to an
// integer of any width saturates at the width's range. Every pair is checked
// against the bytes the device's format gives the exact value (byte 3 the
// exponent, bit 7 of byte 2 the sign).
#include <gtest/gtest.h>

#include "E2eSections.h"

namespace {

// Images as little-endian 32-bit numbers: 3333333248.0 (the float of
// 3333333333), its negation, 250000002500788658176.0 (5.0e20 / 2) and 3.0.
constexpr long long Huge = 0x9E46AEA1, MinusHuge = 0x9EC6AEA1, Quarter = 0xC258D727, Three = 0x80400000;

// Below the range: 1.0e-40 as a literal, as a folded quotient and product,
// as a typed constant's quotient, as a value the optimiser propagates, and
// the same operations of variables.
const TSection Underflow = {
    "reals below the range are zero",
    0,
    "const\n"
    "  rk: real = 1.0e-30;\n"
    "var\n"
    "  ura, urb, urd, ure: real;\n"
    "  rf1, rf2, rf3, rf4, rf5: real;\n"
    "  rr1, rr2: real;\n",
    "  ura := 1.0e-30; urb := 1.0e10; urd := 4.0e-19; ure := 1.0e-20;\n",
    "",
    "  rf1 := 1.0e-40;\n"
    "  rf2 := 1.0e-30 / 1.0e10;\n"
    "  rf3 := 1.0e-20 * 4.0e-19 * 1.0e30;\n"
    "  rf4 := rk / 1.0e10;\n"
    "  rf5 := 1.0e-30;\n"
    "  rf5 := rf5 / 1.0e10;\n"
    "  rr1 := ura / urb;\n"
    "  rr2 := ure * urd;\n"
    "  rr2 := rr2 * 1.0e30;\n",
    {{"rf1", 4, 0}, {"rf2", 4, 0}, {"rf3", 4, 0}, {"rf4", 4, 0}, {"rf5", 4, 0}, {"rr1", 4, 0}, {"rr2", 4, 0}},
};

// div of reals keeps the whole part of the real quotient, beyond 2^31 too;
// stored into an integer it converts (saturating) as any real does.
const TSection RealDiv = {
    "div of reals beyond 2^31",
    0,
    "var\n"
    "  dva, dvb, dvc, dvx, dve: real;\n"
    "  dq1, dq2, dq3, dq4, dr1, dr2, dr3, dr4: real;\n"
    "  dl1, dl2: longint;\n"
    "  dd1, dd2: dword;\n",
    "  dva := 1.0e10; dvb := 3.0; dvc := 5.0e20; dvx := 2.0; dve := 7.5;\n",
    "",
    "  dq1 := 1.0e10 div 3.0;\n"
    "  dq2 := -1.0e10 div 3.0;\n"
    "  dq3 := 5.0e20 div 2.0;\n"
    "  dq4 := 7.5 div 2.0;\n"
    "  dr1 := dva div dvb;\n"
    "  dr2 := -dva div dvb;\n"
    "  dr3 := dvc div dvx;\n"
    "  dr4 := dve div dvx;\n"
    "  dl1 := 1.0e10 div 3.0;\n"
    "  dl2 := dva div dvb;\n"
    "  dd1 := 1.0e10 div 3.0;\n"
    "  dd2 := dva div dvb;\n",
    {{"dq1", 4, Huge},
     {"dq2", 4, MinusHuge},
     {"dq3", 4, Quarter},
     {"dq4", 4, Three},
     {"dr1", 4, Huge},
     {"dr2", 4, MinusHuge},
     {"dr3", 4, Quarter},
     {"dr4", 4, Three},
     {"dl1", 4, 2147483647},
     {"dl2", 4, 2147483647},
     {"dd1", 4, 3333333248LL},
     {"dd2", 4, 3333333248LL}},
};

// Out of a width's range a real gives the width's smallest or largest value
// (0 for a negative value into an unsigned width); within it, it is
// truncated towards zero.
const TSection Saturation = {
    "reals converted out of range saturate",
    0,
    "var\n"
    "  sx1, sx2, sx3, sx4, sx5, sx6, sx7, sx8: real;\n"
    "  ss1, ss2, ss3, ss4, ss5, ss6, ss7: short;\n"
    "  sb1, sb2: byte;\n"
    "  sw1, sw2: word;\n"
    "  si1, si2: integer;\n"
    "  sl1: longint;\n"
    "  sd1: dword;\n",
    "  sx1 := 201.0; sx2 := 30000.7; sx3 := 60001.4; sx4 := -129.5; sx5 := -127.9; sx6 := 127.9;\n"
    "  sx7 := -300.0; sx8 := 1.0e12;\n",
    "",
    "  ss1 := sx1;\n"
    "  ss2 := sx2;\n"
    "  ss3 := sx3;\n"
    "  ss4 := sx4;\n"
    "  ss5 := sx5;\n"
    "  ss6 := sx6;\n"
    "  ss7 := short(201.0);\n"
    "  sb1 := sx1 + 100.0;\n"
    "  sb2 := sx7;\n"
    "  sw1 := sx8;\n"
    "  sw2 := sx7;\n"
    "  si1 := sx3;\n"
    "  si2 := -sx8;\n"
    "  sl1 := -sx8;\n"
    "  sd1 := sx8;\n",
    {{"ss1", 1, 127},
     {"ss2", 1, 127},
     {"ss3", 1, 127},
     {"ss4", 1, -128},
     {"ss5", 1, -127},
     {"ss6", 1, 127},
     {"ss7", 1, 127},
     {"sb1", 1, 255},
     {"sb2", 1, 0},
     {"sw1", 2, 65535},
     {"sw2", 2, 0},
     {"si1", 2, 32767},
     {"si2", 2, -32768},
     {"sl1", 4, -2147483647LL - 1},
     {"sd1", 4, 4294967295LL}},
};

// A folded real whose value is whole ("6" from 1.5 + 4.5) is still a real
// in the next fold: D * 16777217 rounds as the device's real does (16777217
// has no real of its own: 16777216), not as an exact integer product.
const TSection WholeReals = {
    "folded reals with whole values stay reals",
    0,
    "const\n"
    "  D = 1.5 + 4.5;\n"
    "var\n"
    "  wx: real;\n"
    "  wl1, wl2, wl3, wl4: longint;\n",
    "  wx := 6.0;\n",
    "",
    "  wl1 := D * 16777217;\n"
    "  wl2 := -D * 16777217;\n"
    "  wl3 := (D + 0.0) * 16777217;\n"
    "  wl4 := wx * 16777217;\n",
    {{"wl1", 4, 100663296}, {"wl2", 4, -100663296}, {"wl3", 4, 100663296}, {"wl4", 4, 100663296}},
};

class GpsimRealEdges : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimRealEdges, CompiledAsComputed) {
  EXPECT_EQ(RunSections({&Underflow, &RealDiv, &Saturation, &WholeReals}, GetParam()), "");
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimRealEdges, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

}  // namespace
