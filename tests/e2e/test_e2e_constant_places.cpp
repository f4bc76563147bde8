// What the compiler works out from constants is what the chip computes from
// variables, wherever a constant stands: a constant's declaration made of
// typed constants (of this unit and of another), a negation of a constant
// and of a constant expression, a constant dividend over a variable that
// holds 0, a number or constant in a condition and a case selector whose
// product wraps at 32 bits. Each program computes every form beside its
// twin of volatile variables of the same types (computed when it runs),
// and the values are also those the help gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

struct TResult {
  const char *Name;
  int Size;
  bool Signed;
  long long Expected;
};

// Builds Main (with the unit Units, each a file name and its text) for
// Device, runs it to its end and reads Results.
void CheckResults(const std::string &Device, const std::vector<std::pair<std::string, std::string>> &Files,
                  const std::vector<TResult> &Results) {
  TTempDir dir;
  const TE2eBuild b = BuildFiles(dir, Device, 8, Files, "main.zeul");
  ASSERT_EQ(b.Status, 0) << b.Output;
  const TE2eRun run = RunHex(Device, b.HexFile, 600000);
  ASSERT_TRUE(run.Ok) << run.Log;
  ASSERT_EQ(ReadVariable(run, b.DbgFile, "kdone", 1), 165) << "the program did not reach its end";
  for (const TResult &r : Results) {
    const long long v = r.Signed ? ReadSigned(run, b.DbgFile, r.Name, r.Size) : ReadVariable(run, b.DbgFile, r.Name, r.Size);
    EXPECT_EQ(v, r.Expected) << r.Name;
  }
}

class GpsimConstantPlaces : public ::testing::TestWithParam<const char *> {};

// A declaration has no destination: it folds exactly, whatever types its
// constants have, and the constant is a value of the smallest type that
// holds it; not is computed in its operand's type.
TEST_P(GpsimConstantPlaces, ADeclarationFoldsExactlyFromTypedConstants) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string unit = "unit uk;\nconst\n  UB: byte = 200;\n  US: short = -5;\nend.\n";
  const std::string main =
      "program main;\nuses uk;\nconst\n"
      "  KB: byte = 200; CB = 200; KS: short = -5; KW: word = 300; KI: integer = -32768;\n"
      "  X1 = KB * 2; X2 = KB - 201; X3 = KS * 100; X4 = KB shl 4; X5 = KW * KW; X6 = KI - 1;\n"
      "  X7 = UB * 2; X8 = not KB; X9 = not 200; X10 = -KS; X11 = US * 100; X12 = CB * 2;\n"
      "var\n  r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, r12: longint;\n  z1, z2, kdone: byte;\n"
      "begin\n  r1 := X1; r2 := X2; r3 := X3; r4 := X4; r5 := X5; r6 := X6; r7 := X7; r8 := X8; r9 := X9;\n"
      "  r10 := X10; r11 := X11; r12 := X12;\n  z1 := sizeof(X1); z2 := sizeof(X8);\n  kdone := 165;\nend.\n";
  CheckResults(GetParam(), {{"uk.zeul", unit}, {"main.zeul", main}},
               {{"r1", 4, true, 400},
                {"r2", 4, true, -1},
                {"r3", 4, true, -500},
                {"r4", 4, true, 3200},
                {"r5", 4, true, 90000},
                {"r6", 4, true, -32769},
                {"r7", 4, true, 400},
                {"r8", 4, true, 55},
                {"r9", 4, true, 55},
                {"r10", 4, true, 5},
                {"r11", 4, true, -500},
                {"r12", 4, true, 400},
                {"z1", 1, false, 2},
                {"z2", 1, false, 1}});
}

// A negation is signed and holds the negation of every value of its
// operand's type, whether the operand is a variable, a typed constant, an
// untyped one, a negative number in brackets or a constant expression.
TEST_P(GpsimConstantPlaces, ANegatedConstantIsNegatedAsAVariableOfItsType) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string main =
      "program main;\nconst\n  CS = -7; KS: short = -7; K: byte = 9;\nvar\n"
      "  sv, sm: short; volatile;\n  im: integer; volatile;\n  kv: byte; volatile;\n"
      "  c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, kdone: byte;\n  q1, q2, q5, q6: short;\n  q3, q4: integer;\n"
      "begin\n  sv := -7; sm := -128; im := -32768; kv := 9;\n"
      "  if -sv > -1 then c0 := 1 else c0 := 0;\n"
      "  if -KS > -1 then c1 := 1 else c1 := 0;\n"
      "  if -CS > -1 then c2 := 1 else c2 := 0;\n"
      "  if -(-7) > -1 then c3 := 1 else c3 := 0;\n"
      "  if -0 > -1 then c4 := 1 else c4 := 0;\n"
      "  if -(K xor K) > -1 then c5 := 1 else c5 := 0;\n"
      "  if -(kv xor kv) > -1 then c6 := 1 else c6 := 0;\n"
      "  if -(K + K) < -17 then c8 := 1 else c8 := 0;\n"
      "  if -(kv + kv) < -17 then c9 := 1 else c9 := 0;\n"
      "  case -CS of\n    7: c7 := 1\n  else\n    c7 := 2;\n  end;\n"
      "  q1 := (-sm) div 2;\n  q2 := (-(-128)) div 2;\n  q3 := (-im) div 2;\n  q4 := (-(-32768)) div 2;\n"
      "  q5 := -CS * 20;\n  q6 := -sv * 20;\n  kdone := 165;\nend.\n";
  CheckResults(GetParam(), {{"main.zeul", main}},
               {{"c0", 1, false, 1},  {"c1", 1, false, 1},  {"c2", 1, false, 1},  {"c3", 1, false, 1},
                {"c4", 1, false, 1},  {"c5", 1, false, 1},  {"c6", 1, false, 1},  {"c7", 1, false, 1},
                {"c8", 1, false, 1},  {"c9", 1, false, 1},  {"q1", 1, true, 64},   {"q2", 1, true, 64},
                {"q3", 2, true, 16384}, {"q4", 2, true, 16384}, {"q5", 1, true, -116}, {"q6", 1, true, -116}});
}

// 0 divided by a variable that holds 0 gives all ones, as a variable
// holding 0 divided so does, whatever form the 0 takes (a typed constant,
// a number, an untyped constant, an element of a constant array) and in
// every type and mixed pair (the library's mixed routines among them); so
// does x div x.
TEST_P(GpsimConstantPlaces, AConstantDividendOverAZeroDivisorGivesWhatAVariableDoes) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string main =
      "program main;\nconst\n  KB0: byte = 0; C0 = 0; CA: array[0..1] of byte = (0, 1); KW0: word = 0;\n"
      "  KS0: short = 0; KI0: integer = 0; KL0: longint = 0; KD0: dword = 0;\nvar\n"
      "  zb, vb0: byte; volatile;\n  zw, vw0: word; volatile;\n  zs, vs0: short; volatile;\n"
      "  zi, vi0: integer; volatile;\n  zl, vl0: longint; volatile;\n  zd, vd0: dword; volatile;\n"
      "  b1, b2, b3, b4, b5, b6, kdone: byte;\n  w1, w2, w3: word;\n  s1, s2: short;\n  i1, i2, m1, m2: integer;\n"
      "  l1, l2, m3, m4, m5, m6, m7, m8: longint;\n  d1, d2: dword;\n"
      "begin\n  zb := 0; vb0 := 0; zw := 0; vw0 := 0; zs := 0; vs0 := 0; zi := 0; vi0 := 0; zl := 0; vl0 := 0;\n"
      "  zd := 0; vd0 := 0;\n"
      "  b1 := vb0 div zb; b2 := KB0 div zb; b3 := 0 div zb; b4 := C0 div zb; b5 := CA[0] div zb; b6 := zb div zb;\n"
      "  w1 := vw0 div zw; w2 := KW0 div zw; w3 := 0 div zw;\n"
      "  s1 := vs0 div zs; s2 := KS0 div zs;\n  i1 := vi0 div zi; i2 := KI0 div zi;\n"
      "  l1 := vl0 div zl; l2 := KL0 div zl;\n  d1 := vd0 div zd; d2 := KD0 div zd;\n"
      "  m1 := vb0 div zs; m2 := KB0 div zs;\n  m3 := vw0 div zi; m4 := KW0 div zi;\n"
      "  m5 := vd0 div zl; m6 := KD0 div zl;\n  m7 := vl0 div zd; m8 := KL0 div zd;\n  kdone := 165;\nend.\n";
  TTempDir dir;
  const std::string device = GetParam();
  const TE2eBuild b = BuildFiles(dir, device, 8, {{"main.zeul", main}}, "main.zeul");
  ASSERT_EQ(b.Status, 0) << b.Output;
  const TE2eRun run = RunHex(device, b.HexFile, 600000);
  ASSERT_TRUE(run.Ok) << run.Log;
  ASSERT_EQ(ReadVariable(run, b.DbgFile, "kdone", 1), 165);
  // The unsigned quotients are all ones; every form is its twin's value.
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "b1", 1), 255);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "w1", 2), 65535);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "d1", 4), 4294967295LL);
  const struct {
    const char *Twin;
    std::vector<const char *> Forms;
    int Size;
  } groups[] = {
      {"b1", {"b2", "b3", "b4", "b5", "b6"}, 1},
      {"w1", {"w2", "w3"}, 2},
      {"s1", {"s2"}, 1},
      {"i1", {"i2"}, 2},
      {"l1", {"l2"}, 4},
      {"d1", {"d2"}, 4},
      {"m1", {"m2"}, 2},
      {"m3", {"m4"}, 4},
      {"m5", {"m6"}, 4},
      {"m7", {"m8"}, 4},
  };
  for (const auto &g : groups) {
    const long long twin = ReadVariable(run, b.DbgFile, g.Twin, g.Size);
    for (const char *form : g.Forms) EXPECT_EQ(ReadVariable(run, b.DbgFile, form, g.Size), twin) << form << " and " << g.Twin;
  }
}

// In a condition and a case selector a number and an untyped constant
// count as any value of their type, as a variable of that type and a typed
// constant do: a product beyond 32 bits wraps there, signed as the type
// the operands' types give it.
TEST_P(GpsimConstantPlaces, AConstantInAConditionCountsAsAVariableOfItsType) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string main =
      "program main;\nconst\n  KL: longint = 2147483647; CL = 2147483647; KLM: longint = -2147483648;\n"
      "  CLM = -2147483648;\nvar\n  ww: word; volatile;\n  l, lm: longint; volatile;\n"
      "  c0, c1, c2, c3, c4, c5, c6, c7, csel, kdone: byte;\n  ca: longint;\n"
      "begin\n  ww := 128; l := 2147483647; lm := -2147483648;\n"
      "  if (ww * l) div 2 < 0 then c0 := 1 else c0 := 0;\n"
      "  if (ww * KL) div 2 < 0 then c1 := 1 else c1 := 0;\n"
      "  if (ww * 2147483647) div 2 < 0 then c2 := 1 else c2 := 0;\n"
      "  if (ww * CL) div 2 < 0 then c3 := 1 else c3 := 0;\n"
      "  if (ww - lm) mod 1000 < 0 then c4 := 1 else c4 := 0;\n"
      "  if (ww - KLM) mod 1000 < 0 then c5 := 1 else c5 := 0;\n"
      "  if (ww - (-2147483648)) mod 1000 < 0 then c6 := 1 else c6 := 0;\n"
      "  if (ww - CLM) mod 1000 < 0 then c7 := 1 else c7 := 0;\n"
      "  case (ww * 2147483647) div 2 of\n    -64: csel := 1;\n    2147483584: csel := 2\n  else\n    csel := 3;\n  end;\n"
      "  ca := (ww * 2147483647) div 2;\n  kdone := 165;\nend.\n";
  CheckResults(GetParam(), {{"main.zeul", main}},
               {{"c0", 1, false, 1},
                {"c1", 1, false, 1},
                {"c2", 1, false, 1},
                {"c3", 1, false, 1},
                {"c4", 1, false, 1},
                {"c5", 1, false, 1},
                {"c6", 1, false, 1},
                {"c7", 1, false, 1},
                {"csel", 1, false, 1},
                {"ca", 4, true, -64}});
}

// An element of a constant array holds what its type holds: a value the
// type does not hold is said as a constant assigned to a variable of that
// type is said, and the element read with a constant index or with one a
// variable holds is the value said to be stored.
TEST_P(GpsimConstantPlaces, AnElementTheTypeDoesNotHoldIsSaidAndReadAsStored) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string main =
      "program main;\nconst\n  CS: array[0..1] of short = (126, -32771);\n"
      "  CW: array[0..1] of word = (65536, 7);\n  CB: array[0..2] of byte = (300, -1, 255);\n"
      "var\n  i, j, k: byte; volatile;\n  r1, r2: short;\n  r3, r4: word;\n  r5, r6, r7, r8, kdone: byte;\n"
      "begin\n  i := 1; j := 0; k := 2;\n  r1 := CS[1]; r2 := CS[i];\n  r3 := CW[0]; r4 := CW[j];\n"
      "  r5 := CB[0]; r6 := CB[j]; r7 := CB[1]; r8 := CB[k];\n  kdone := 165;\nend.\n";
  TTempDir dir;
  const TE2eBuild b = BuildFiles(dir, GetParam(), 8, {{"main.zeul", main}}, "main.zeul");
  ASSERT_EQ(b.Status, 0) << b.Output;
  for (const char *said : {"Constant -32771 does not fit in short: -3 is stored",
                           "Constant 65536 does not fit in word: 0 is stored",
                           "Constant 300 does not fit in byte: 44 is stored",
                           "Constant -1 does not fit in byte: 255 is stored"})
    EXPECT_NE(b.Output.find(said), std::string::npos) << said << "\n" << b.Output;
  EXPECT_EQ(b.Output.find("255 does not fit"), std::string::npos) << b.Output;
  CheckResults(GetParam(), {{"main.zeul", main}},
               {{"r1", 1, true, -3},
                {"r2", 1, true, -3},
                {"r3", 2, false, 0},
                {"r4", 2, false, 0},
                {"r5", 1, false, 44},
                {"r6", 1, false, 44},
                {"r7", 1, false, 255},
                {"r8", 1, false, 255}});
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimConstantPlaces, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

// A constant bound of a for loop or a case label is worked out as its
// declaration would be: one that the type does not hold is refused with its
// value, whatever its form, and nothing of it is said to be stored.
TEST(ConstantPlaces, AnOutOfRangeBoundOrLabelIsRefusedWithItsValueInEveryForm) {
  const std::string declarations =
      "const\n  KW: word = 256; CA: array[0..1] of word = (256, 1); CB = 255;\nvar\n  bv, n: byte;\n  sv: short;\n";
  const struct {
    const char *Statement;
    const char *Value;
  } cases[] = {
      {"for bv := 250 to 256 do n := n + 1;", "256"},
      {"for bv := 250 to 255 + 1 do n := n + 1;", "256"},
      {"for bv := 250 to CB + 1 do n := n + 1;", "256"},
      {"for bv := 250 to KW do n := n + 1;", "256"},
      {"for bv := 250 to -KW do n := n + 1;", "-256"},
      {"for bv := 250 to CA[0] do n := n + 1;", "256"},
      {"for bv := 10 - 12 to 3 do n := n + 1;", "-2"},
      {"for sv := 0 to 100 + 28 do n := n + 1;", "128"},
      {"case bv of\n    255 + 1: n := 1;\n  end;", "256"},
      {"case bv of\n    300: n := 1;\n  end;", "300"},
      {"case bv of\n    -KW: n := 1;\n  end;", "-256"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Statement);
    TTempDir dir;
    const TE2eBuild b =
        BuildProgram(dir, "P16F877A", 8, "program main;\n" + declarations + "begin\n  n := 0;\n  " + c.Statement + "\nend.\n");
    EXPECT_EQ(b.Status, 1) << b.Output;
    EXPECT_NE(b.Output.find(std::string("Argument is out of range ") + c.Value), std::string::npos) << b.Output;
    EXPECT_EQ(b.Output.find("does not fit in"), std::string::npos) << b.Output;
  }
  // Held bounds and labels build, a short's 10 - 12 among them.
  TTempDir dir;
  const TE2eBuild b = BuildProgram(dir, "P16F877A", 8,
                                   "program main;\n" + declarations +
                                       "begin\n  n := 0;\n  for bv := 250 to CB do n := n + 1;\n"
                                       "  for sv := -5 to 10 - 12 do n := n + 1;\n  case bv of\n    CB - 1 + 1: n := 1;\n"
                                       "  end;\nend.\n");
  EXPECT_EQ(b.Status, 0) << b.Output;
}

// not folds in a declaration, and a division by a constant 0 written
// otherwise than as the number names what is written.
TEST(ConstantPlaces, NotDeclaresAConstantAndAZeroDivisorIsNamedAsWritten) {
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F877A", 8,
                             "program main;\nconst\n  KB: byte = 200;\n  X = not 200;\n  Y = not KB;\nvar\n  r: byte;\n"
                             "begin\n  r := X + Y;\nend.\n");
  EXPECT_EQ(b.Status, 0) << b.Output;
  TTempDir dir2;
  b = BuildProgram(dir2, "P16F877A", 8,
                   "program main;\nconst\n  KC = 255;\n  C0 = 0;\nvar\n  r, x: byte;\nbegin\n  x := 5;\n"
                   "  r := x mod (not KC);\n  r := x div C0;\n  r := x div 0;\nend.\n");
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_NE(b.Output.find("Division by zero: the divisor of mod is 0 (not KC)"), std::string::npos) << b.Output;
  EXPECT_NE(b.Output.find("Division by zero: the divisor of div is 0 (C0)"), std::string::npos) << b.Output;
  EXPECT_NE(b.Output.find("Division by zero: the divisor of div is 0\t"), std::string::npos) << b.Output;
}

}  // namespace
