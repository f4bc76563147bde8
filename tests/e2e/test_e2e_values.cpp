// GpsimValues: values a program must get as written, as it runs on P16F877A
// and P18F452: quotes inside literals, operations of reals and integers
// stored into integers, hi() and its kin of negative values, arithmetic in
// the conditions of if, while and repeat and in case selectors, and mixed
// signed and unsigned comparisons (made as before, with a warning). Each
// family builds the sections as one program and runs it once.
//
// E2eValueErrors: what a build reports for operations the dialect refuses
// (each error once, never an internal error).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2eSections.h"
#include "platform/StrUtils.h"

namespace {

// A doubled quote inside a literal is one quote; the names made from a
// literal's text must link (blanks, "+" and quotes in the text).
const TSection Quotes = {
    "quotes in literals",
    0,
    "const\n"
    "  qk: array[0..3] of char = 'x''y';\n"
    "var\n"
    "  qa, qb, qv, qi: byte;\n"
    "  qs, qt: string[6];\n"
    "  qu: string[7];\n",
    "  qi := 1;\n",
    "",
    "  qa := '''';\n"
    "  qb := 'a';\n"
    "  qs := 'it''s';\n"
    "  qt := '''a''';\n"
    "  qu := 'a+b c''';\n"
    "  qv := qk[qi];\n",
    {{"qa", 1, 39},
     {"qb", 1, 97},
     {"qs", 5, 0x0073277469LL},      // i t ' s and the terminating zero
     {"qt", 4, 0x00276127LL},        // ' a '
     {"qu", 7, 0x00276320622B61LL},  // a + b blank c '
     {"qv", 1, 39}},
};

// An operation with a real operand is computed in real and its result
// converted to the integer it is stored into: variables give what literals
// give. The integer operators stay integer under a real target.
const TSection RealOperands = {
    "real operands with integer targets",
    0,
    "var\n"
    "  fp_rl, fp_rl1, fp_rl2: longint;\n"
    "  fp_rr, fp_rr2, fp_rr3, fp_rx, fp_rx2, fp_rx3: real;\n"
    "  fp_ri, fp_ri2, fp_ri3, fp_ri4, fp_ri5, fp_ri6, fp_ri7: integer;\n"
    "  fp_rw: word;\n",
    "  fp_rl := -100000; fp_rr := 0.5; fp_rr2 := 2.5; fp_ri := 2; fp_ri2 := 7; fp_rr3 := 7.5;\n",
    "",
    "  fp_rl1 := fp_rl * fp_rr;\n"
    "  fp_rl2 := -100000 * 0.5;\n"
    "  fp_ri3 := fp_rr2 * fp_ri;\n"
    "  fp_ri4 := fp_ri * fp_rr2;\n"
    "  fp_rw := fp_ri / fp_rr;\n"
    "  fp_rx := fp_ri2 div fp_ri;\n"
    "  fp_ri5 := fp_rx * 10.0;\n"
    "  fp_rx2 := fp_rr3 div 2;\n"
    "  fp_ri6 := fp_rx2 * 10.0;\n"
    "  fp_rx3 := fp_ri2 and 3;\n"
    "  fp_ri7 := fp_rx3 * 10.0;\n",
    {{"fp_rl1", 4, -50000},
     {"fp_rl2", 4, -50000},
     {"fp_ri3", 2, 5},
     {"fp_ri4", 2, 5},
     {"fp_rw", 2, 4},
     {"fp_ri5", 2, 30},  // 7 div 2 is 3, also into a real
     {"fp_ri6", 2, 30},  // 7.5 div 2 truncates as the folding does
     {"fp_ri7", 2, 30}},
};

// The byte selectors read a narrower value with its extension, as the
// folding of a literal does: hi(-2) is $FF for a short and a literal alike.
const TSection ByteSelectors = {
    "hi, higher and highest of narrower values",
    0,
    "var\n"
    "  hs: short;\n"
    "  hn: integer;\n"
    "  hb: byte;\n"
    "  hq1, hq2, hq3, hq4, hq5, hq6: byte;\n",
    "  hs := -2; hn := -2; hb := 254;\n",
    "",
    "  hq1 := hi(hs);\n"
    "  hq2 := higher(hs);\n"
    "  hq3 := highest(hs);\n"
    "  hq4 := hi(hb);\n"
    "  hq5 := hi(hn);\n"
    "  hq6 := hi(-2);\n",
    {{"hq1", 1, 255}, {"hq2", 1, 255}, {"hq3", 1, 255}, {"hq4", 1, 0}, {"hq5", 1, 255}, {"hq6", 1, 255}},
};

// Conditions and case selectors computed as wide as their values need (as an
// assignment to a wide enough variable computes them); a difference of two
// unsigned values still wraps around in their width.
const TSection WideConditions = {
    "arithmetic in conditions and case selectors",
    0,
    "var\n"
    "  ca, cb, cx, ct, cst, cn, cn2: byte;\n"
    "  csv: short;\n"
    "  clim, cw1, cw2, cw, cwv: word;\n"
    "  c1, c2, c3, c4, c5, c6, c7, c8, c9, c10: byte;\n",
    "  ca := 200; cb := 100; cx := 200; clim := 255; csv := -100;\n"
    "  ct := 5; cst := 250; cw1 := 60000; cw2 := 10000; cw := 300;\n",
    "",
    "  if ca + cb > 255 then c1 := 1 else c1 := 2;\n"
    "  if ca + cb > clim then c2 := 1 else c2 := 2;\n"
    "  if ca * 2 >= 256 then c3 := 1 else c3 := 2;\n"
    "  if ca + cb = 300 then c4 := 1 else c4 := 2;\n"
    "  cwv := ca + cb;\n"
    "  cn := 0;\n"
    "  while ca + cb = 300 do\n"
    "  begin\n"
    "    cb := cb + 1;\n"
    "    cn := cn + 1;\n"
    "  end;\n"
    "  cb := 100;\n"
    "  cn2 := 0;\n"
    "  repeat\n"
    "    cn2 := cn2 + 1;\n"
    "    cb := cb - 30;\n"
    "  until ca + cb < 256;\n"
    "  c5 := 3;\n"
    "  case cx * 2 of\n"
    "    144: c5 := 1;\n"
    "    400: c5 := 2;\n"
    "  end;\n"
    "  if csv - ca < -200 then c6 := 1 else c6 := 2;\n"
    "  if -ca < -150 then c7 := 1 else c7 := 2;\n"
    "  if ct - cst >= 100 then c8 := 1 else c8 := 2;\n"
    "  if cw1 + cw2 > 65535 then c9 := 1 else c9 := 2;\n"
    "  if cw * cw > 70000 then c10 := 1 else c10 := 2;\n",
    {{"c1", 1, 1},
     {"c2", 1, 1},
     {"c3", 1, 1},
     {"c4", 1, 1},
     {"cwv", 2, 300},
     {"cn", 1, 1},   // one pass: 200 + 101 is no longer 300
     {"cn2", 1, 2},  // 270 is not below 256, 240 is
     {"c5", 1, 2},
     {"c6", 1, 1},  // -100 - 200 = -300
     {"c7", 1, 1},  // -200
     {"c8", 1, 2},  // 5 - 250 wraps to 11 in a byte
     {"c9", 1, 1},
     {"c10", 1, 1}},
};

// A comparison outside a condition (assigned, passed as an argument, joined
// with and / or) is computed as the same comparison in a condition is: its
// operands are as wide as their values need, whatever receives its truth.
// Literals and variables give the same truth.
const TSection WideComparisons = {
    "comparisons assigned and passed",
    0,
    "var\n"
    "  ka, kb: byte;\n"
    "  ks: short;\n"
    "  kw: word;\n"
    "  kf1, kf2, kf3, kf4, kf5, kf6, kf7, kf8, kf9, kf10, kf11: boolean;\n"
    "  kr1, kr2, kr3: byte;\n",
    "  ka := 200; kb := 100; ks := -100; kw := 65400;\n",
    "function KTruth(f: boolean): byte;\nbegin\n  if f then result := 1 else result := 2;\nend;\n\n",
    "  kf1 := ka + kb > 255;\n"
    "  kf2 := ka * 2 >= 256;\n"
    "  kf3 := (ka + kb > 255) and (ka > kb);\n"
    "  kf4 := (ka = 0) or (ka + kb = 300);\n"
    "  kf5 := ka + kb = 44;\n"
    "  kf6 := kw + ka > 65535;\n"
    "  kf7 := ks - ka < -200;\n"
    "  kf8 := ka + 100 > 255;\n"
    "  kf9 := 200 + kb > 255;\n"
    "  kf10 := not (ka + kb > 255);\n"
    "  kf11 := kb - ka > 100;\n"
    "  kr1 := KTruth(ka + kb > 255);\n"
    "  kr2 := KTruth((ka + kb > 255) and (kb > 5));\n"
    "  if ka + kb > 255 then kr3 := 1 else kr3 := 2;\n",
    {{"kf1", 1, 255},
     {"kf2", 1, 255},
     {"kf3", 1, 255},
     {"kf4", 1, 255},
     {"kf5", 1, 0},  // 300 is not 44
     {"kf6", 1, 255},
     {"kf7", 1, 255},   // -300
     {"kf8", 1, 255},
     {"kf9", 1, 255},
     {"kf10", 1, 0},
     {"kf11", 1, 255},  // 100 - 200 wraps to 156 in a byte, as in a condition
     {"kr1", 1, 1},
     {"kr2", 1, 1},
     {"kr3", 1, 1}},
};

// Ordered comparisons of signed and unsigned operands are made in the wider
// operand's type, the left one on a tie (the build warns); equality compares
// in that type too (w = -1 for $FFFF).
const TSection MixedComparisons = {
    "signed and unsigned comparisons",
    0,
    "var\n"
    "  ms: short;\n"
    "  mb: byte;\n"
    "  mi: integer;\n"
    "  mw, mw2: word;\n"
    "  ml: longint;\n"
    "  md: dword;\n"
    "  m1, m2, m3, m4, m5, m6: byte;\n",
    "  ms := -5; mb := 200; mi := -1000; mw := 60000; mw2 := $FFFF; ml := -100000; md := 3000000000;\n",
    "",
    "  if ms < mb then m1 := 1 else m1 := 2;\n"
    "  if mi >= mw then m2 := 1 else m2 := 2;\n"
    "  if ml < md then m3 := 1 else m3 := 2;\n"
    "  if mb > -1 then m4 := 1 else m4 := 2;\n"
    "  if mw2 = -1 then m5 := 1 else m5 := 2;\n"
    "  if mi < mb then m6 := 1 else m6 := 2;\n",
    {{"m1", 1, 2}, {"m2", 1, 1}, {"m3", 1, 2}, {"m4", 1, 2}, {"m5", 1, 1}, {"m6", 1, 1}},
};

// A comparison passed as an argument of a call nested in another, after a
// long division has taken the routine's scratch bytes: the comparison gets
// no scratch byte besides its destination, so its operand must not come to
// live there.
const TSection ComparisonArguments = {
    "a comparison argument beside a long division",
    0,
    "var\n"
    "  kab1, kax1: byte;\n"
    "  kas0: short;\n"
    "  kaw0, kaw1: word;\n"
    "  kal1: longint;\n"
    "  kad0, kad1: dword;\n"
    "  kao1, kao2: byte;\n"
    "  kaga: short;\n"
    "  kagb: dword;\n"
    "  kagc: longint;\n",
    "  kad1 := 100000; kaw1 := 6; kab1 := 200; kad0 := 1000; kas0 := 7; kaw0 := 40000; kax1 := 2; kal1 := 20000;\n",
    "function CArgs(a: short; b: dword; c: longint): byte;\n"
    "begin\n"
    "  kaga := a; kagb := b; kagc := c; result := a + 1;\n"
    "end;\n",
    "  kao1 := kad1 div (kaw1 or 1);\n"
    "  kao2 := CArgs(kab1 div ((kad0 mod (kas0 or 1)) or 1), (kaw0 shr kax1) < kal1, 3);\n",
    {{"kao1", 1, 14285 & 255}, {"kao2", 1, 29}, {"kaga", 1, 28}, {"kagb", 4, 255}, {"kagc", 4, 3}},
};

class GpsimValues : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimValues, EveryValueAsWritten) {
  const std::string missing =
      RunSections({&Quotes, &RealOperands, &ByteSelectors, &WideConditions, &WideComparisons, &MixedComparisons,
                   &ComparisonArguments},
                  GetParam());
  EXPECT_EQ(missing, "");
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimValues, ::testing::Values("P16F877A", "P18F452"));

// The messages of one kind and number in a build's output, as "line: text".
std::vector<std::string> Messages(const TE2eBuild &b, const std::string &prefix) {
  std::vector<std::string> found;
  size_t start = 0;
  while (start < b.Output.size()) {
    size_t end = b.Output.find('\n', start);
    if (end == std::string::npos) end = b.Output.size();
    const std::string line = b.Output.substr(start, end - start);
    start = end + 1;
    if (!StartsText(prefix + "\t", line)) continue;
    // number, text, file, line
    std::vector<std::string> fields;
    size_t p = 0;
    for (size_t tab; (tab = line.find('\t', p)) != std::string::npos; p = tab + 1) fields.push_back(line.substr(p, tab - p));
    fields.push_back(line.substr(p));
    if (fields.size() >= 4) found.push_back(fields[3] + ": " + fields[1]);
  }
  return found;
}

TEST(E2eValueErrors, DivisionByConstantZeroIsReportedOnceAtItsLine) {
  TTempDir dir;
  const std::string source =
      "program main;\n"            // 1
      "var a, b, zz: byte;\n"      // 2
      "begin\n"                    // 3
      "  b := 7;\n"                // 4
      "  a := b div 0;\n"          // 5
      "  a := b mod 0;\n"          // 6
      "  zz := 0;\n"               // 7
      "  a := b div zz;\n"         // 8
      "end.\n";
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TE2eBuild b = BuildProgram(dir, device, 8, source);
    EXPECT_NE(b.Status, 0);
    EXPECT_EQ(Messages(b, "E-62"),
              (std::vector<std::string>{"5: Division by zero: the divisor of div is 0",
                                        "6: Division by zero: the divisor of mod is 0",
                                        "8: Division by zero: the divisor of div is 0, the value zz holds there"}))
        << b.Output;
    EXPECT_EQ(b.Output.find("Internal error"), std::string::npos) << b.Output;
  }
}

// Every division by the constant 0 is reported at its line, whatever its
// dividend (a variable or a constant, in the main program or a routine),
// however many there are; the parse goes on past each.
TEST(E2eValueErrors, EveryConstantDivisionByZeroIsReportedAtItsLine) {
  TTempDir dir;
  std::string source = "program main;\nvar xq, bq: byte;\n  ww: word;\n  rr: real;\n";  // lines 1-4
  source += "procedure R;\nbegin\n";                                                        // 5, 6
  std::vector<std::string> expected;
  int line = 7;
  for (const char *statement : {"bq := xq div 0;", "bq := 5 div 0;", "bq := xq mod 0;", "ww := xq div (3 - 3);",
                                "bq := xq div 0;", "bq := 200 mod 0;", "ww := 7 div 0;", "bq := xq div 0;"}) {
    source += "  " + std::string(statement) + "\n";
    // A divisor written otherwise than as the number is named as written.
    expected.push_back(std::to_string(line++) + ": Division by zero: the divisor of " +
                       (std::string(statement).find("mod") != std::string::npos ? "mod" : "div") + " is 0" +
                       (std::string(statement).find("(3 - 3)") != std::string::npos ? " (3 - 3)" : ""));
  }
  source += "end;\nbegin\n  rr := rr / 0.0;\n  R;\nend.\n";
  expected.push_back(std::to_string(line + 2) + ": Division by zero: the divisor of / is 0");
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TE2eBuild b = BuildProgram(dir, device, 8, source);
    EXPECT_NE(b.Status, 0);
    EXPECT_EQ(Messages(b, "E-62"), expected) << b.Output;
  }
}

// Whatever the dividend, one the compiler cannot fold (volatile, or of any
// width or real) included, a divisor that is the constant 0 is refused.
TEST(E2eValueErrors, DivisionOfAnyDividendByConstantZeroIsRefused) {
  TTempDir dir;
  const std::string source =
      "program main;\n"                                     // 1
      "var a, b: byte; volatile;\n"                         // 2
      "var vl, rl: longint; volatile;\n"                    // 3
      "var vw, rw: word; volatile;\n"                       // 4
      "var vr, rr: real; volatile;\n"                       // 5
      "const zero = 0;\n"                                   // 6
      "begin\n"                                             // 7
      "  b := 5; vl := 100000; vw := 60000; vr := 2.5;\n"  // 8
      "  a := b div 0;\n"                                   // 9
      "  a := b mod 0;\n"                                   // 10
      "  rl := vl div 0;\n"                                 // 11
      "  rl := vl mod zero;\n"                              // 12
      "  rw := vw mod 0;\n"                                 // 13
      "  rr := vr / 0;\n"                                   // 14
      "  rr := vr / 0.0;\n"                                 // 15
      "  rw := vw div 2;\n"                                 // 16
      "end.\n";
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TE2eBuild b = BuildProgram(dir, device, 8, source);
    EXPECT_NE(b.Status, 0);
    EXPECT_EQ(Messages(b, "E-62"),
              (std::vector<std::string>{
                  "9: Division by zero: the divisor of div is 0", "10: Division by zero: the divisor of mod is 0",
                  "11: Division by zero: the divisor of div is 0", "12: Division by zero: the divisor of mod is 0 (zero)",
                  "13: Division by zero: the divisor of mod is 0", "14: Division by zero: the divisor of / is 0",
                  "15: Division by zero: the divisor of / is 0"}))
        << b.Output;
    EXPECT_EQ(b.Output.find("Internal error"), std::string::npos) << b.Output;
  }
}

TEST(E2eValueErrors, OperatorsWithoutARealFormAreImproperUseOnce) {
  struct Case {
    const char *Statement;
    const char *Op;
  } cases[] = {
      {"q := r mod r;", "mod"}, {"q := r and r;", "and"}, {"q := r or r;", "or"},
      {"q := r xor r;", "xor"}, {"q := r shl 2;", "shl"}, {"q := r shr 2;", "shr"},
      {"i := 3 and r;", "and"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Statement);
    TTempDir dir;
    const std::string source = std::string("program main;\nvar q, r: real; i: integer;\nbegin\n  r := 2.5;\n  ") +
                               c.Statement + "\nend.\n";
    TE2eBuild b = BuildProgram(dir, "P16F877A", 8, source);
    EXPECT_NE(b.Status, 0);
    EXPECT_EQ(Messages(b, "E-41"), std::vector<std::string>{std::string("5: Improper use of operator ") + c.Op})
        << b.Output;
    EXPECT_EQ(b.Output.find("Internal error"), std::string::npos) << b.Output;
  }
}

}  // namespace
