// GpsimConditions: conditions of if, while and repeat ... until as a program
// runs them, on P16F877A and P18F452.
//
// A condition whose last operation is a one-byte +, -, or, xor or not (the
// complement) is computed only into W: the jump tests the Z flag that this
// operation's own instruction leaves, and nothing stores the value. Wider
// results are stored and tested byte by byte. Each form below is a condition
// over two operands (one for not) with a value for each of the four
// combinations of their truth; every combination runs through an if, a
// while and a repeat ... until, once in the main block over globals and
// once in a function over its parameters.
#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "E2eSections.h"

namespace {

struct TOperand {
  const char *Name;
  const char *Type;
  const char *Values[4];  // in combinations 0..3
};

struct TForm {
  const char *Stem;       // names the form's globals, results and function
  const char *Condition;  // "$" stands before each operand name
  std::vector<TOperand> Operands;
  unsigned TrueIn;  // bit k: the condition holds in combination k
};

// ---------------------------------------------------------------- forms
// Combination k: bit 0 of k is the truth of the first operand, bit 1 that
// of the second.

const std::vector<TForm> ByteForms = {
    {"orcmp", "$x or ($a > $b)",
     {{"x", "byte", {"0", "4", "0", "4"}}, {"a", "byte", {"1", "1", "3", "3"}}, {"b", "byte", {"2", "2", "2", "2"}}},
     0b1110},
    {"cmporwcmp", "($a > $b) or ($w = 1000)",
     {{"a", "byte", {"1", "3", "1", "3"}}, {"b", "byte", {"2", "2", "2", "2"}},
      {"w", "word", {"999", "999", "1000", "1000"}}},
     0b1110},
    {"cmporcmp", "($a < $b) or ($c <> $d)",
     {{"a", "byte", {"5", "1", "5", "1"}}, {"b", "byte", {"3", "3", "3", "3"}},
      {"c", "byte", {"7", "7", "8", "8"}}, {"d", "byte", {"7", "7", "7", "7"}}},
     0b1110},
    {"cmpandnot", "($a > $b) and not ($w = 1000)",
     {{"a", "byte", {"1", "3", "1", "3"}}, {"b", "byte", {"2", "2", "2", "2"}},
      {"w", "word", {"999", "999", "1000", "1000"}}},
     0b0010},
    {"cmpxorcmp", "($a > $b) xor ($c = $d)",
     {{"a", "byte", {"1", "3", "1", "3"}}, {"b", "byte", {"2", "2", "2", "2"}},
      {"c", "byte", {"0", "0", "9", "9"}}, {"d", "byte", {"9", "9", "9", "9"}}},
     0b0110},
    {"bxor", "$a xor $b", {{"a", "byte", {"0", "6", "0", "6"}}, {"b", "byte", {"0", "0", "6", "6"}}}, 0b0110},
    {"bor", "$a or $b", {{"a", "byte", {"0", "4", "0", "4"}}, {"b", "byte", {"0", "0", "16", "16"}}}, 0b1110},
    // not of a byte is its complement, tested for non-zero.
    {"bnot", "not $a", {{"a", "byte", {"255", "0", "5", "254"}}}, 0b1110},
};

const std::vector<TForm> BooleanAndArithmeticForms = {
    {"flagorcmp", "$f or ($w = 1000)",
     {{"f", "boolean", {"false", "true", "false", "true"}}, {"w", "word", {"999", "999", "1000", "1000"}}},
     0b1110},
    {"flagxor", "$f xor $g",
     {{"f", "boolean", {"false", "true", "false", "true"}}, {"g", "boolean", {"false", "false", "true", "true"}}},
     0b0110},
    {"flagandnot", "$f and not $g",
     {{"f", "boolean", {"false", "true", "false", "true"}}, {"g", "boolean", {"false", "false", "true", "true"}}},
     0b0010},
    {"flagnot", "not $f", {{"f", "boolean", {"true", "false", "true", "false"}}}, 0b1010},
    // A sum in a condition is computed as wide as its value needs: 3 + 253
    // is 256, not 0; the byte conversion makes it wrap to 0 again.
    {"badd", "$a + $b", {{"a", "byte", {"0", "3", "0", "3"}}, {"b", "byte", {"0", "0", "253", "253"}}}, 0b1110},
    {"bwrap", "byte($a + $b)", {{"a", "byte", {"0", "3", "0", "3"}}, {"b", "byte", {"0", "0", "253", "253"}}},
     0b0110},
    {"bsub", "$a - $b", {{"a", "byte", {"0", "7", "0", "7"}}, {"b", "byte", {"0", "0", "7", "7"}}}, 0b0110},
    {"sor", "$s or $t", {{"s", "short", {"0", "-1", "0", "-128"}}, {"t", "short", {"0", "0", "1", "1"}}}, 0b1110},
    {"snot", "not $s", {{"s", "short", {"-1", "0", "5", "-128"}}}, 0b1110},
};

// Results of two and four bytes: values whose low byte is 0 but which are
// not 0 tell a test of all bytes from a test of the low byte.
const std::vector<TForm> WideForms = {
    {"wor", "$u or $v", {{"u", "word", {"0", "$0100", "0", "$0100"}}, {"v", "word", {"0", "0", "$8000", "$8000"}}},
     0b1110},
    {"wxor", "$u xor $v", {{"u", "word", {"0", "$0300", "0", "$0300"}}, {"v", "word", {"0", "0", "$0300", "$0300"}}},
     0b0110},
    {"wnot", "not $u", {{"u", "word", {"$FFFF", "$00FF", "$FF00", "0"}}}, 0b1110},
    {"wadd", "$u + $v", {{"u", "word", {"0", "$0100", "0", "$0100"}}, {"v", "word", {"0", "0", "$FF00", "$FF00"}}},
     0b1110},
    {"wwrap", "word($u + $v)",
     {{"u", "word", {"0", "$0100", "0", "$0100"}}, {"v", "word", {"0", "0", "$FF00", "$FF00"}}}, 0b0110},
    {"bwor", "$a or $v", {{"a", "byte", {"0", "1", "0", "1"}}, {"v", "word", {"0", "0", "$0200", "$0200"}}}, 0b1110},
    {"inot", "not $i", {{"i", "integer", {"-1", "0", "255", "-256"}}}, 0b1110},
    {"dxor", "$d xor $e",
     {{"d", "dword", {"0", "$10000", "0", "$10000"}}, {"e", "dword", {"0", "0", "$10000", "$10000"}}},
     0b0110},
};

// ---------------------------------------------------------------- program text

std::string Global(const TForm &f, const TOperand &o) { return std::string(f.Stem) + "_" + o.Name; }

// The condition with each "$name" written as the main block's global or as
// the function's parameter. Hexadecimal literals keep their "$".
std::string ConditionText(const TForm &f, bool inFunction) {
  std::string out;
  const std::string c = f.Condition;
  for (size_t i = 0; i < c.size(); ++i) {
    if (c[i] == '$' && i + 1 < c.size() && std::isalpha(static_cast<unsigned char>(c[i + 1]))) {
      if (!inFunction) out += std::string(f.Stem) + "_";
      continue;
    }
    out += c[i];
  }
  return out;
}

// outcome := the outcome of the condition in an if (1), a while (2) and a
// repeat ... until (4); a loop whose condition holds is left on its second
// pass. (Names such as n, r and k are register bits of the device units.)
std::string ThreeStatements(const std::string &condition, const std::string &indent) {
  const std::string &i = indent;
  return i + "outcome := 0;\n" +                                                              //
         i + "if " + condition + " then outcome := outcome + 1;\n" +                          //
         i + "passes := 0;\n" +                                                               //
         i + "while " + condition + " do\n" + i + "begin\n" +                                //
         i + "  passes := passes + 1;\n" + i + "  if passes = 2 then break;\n" + i + "end;\n" +  //
         i + "if passes = 2 then outcome := outcome + 2;\n" +                                 //
         i + "passes := 0;\n" +                                                               //
         i + "repeat\n" + i + "  passes := passes + 1;\n" + i + "  if passes = 2 then break;\n" +  //
         i + "until " + condition + ";\n" +                                                   //
         i + "if passes = 1 then outcome := outcome + 4;\n";
}

// The main-block and function results: 3 bits per combination, combination
// 0 in the highest.
long long ExpectedMask(const TForm &f) {
  long long m = 0;
  for (int k = 0; k < 4; ++k) m = (m << 3) + ((f.TrueIn >> k & 1) ? 7 : 0);
  return m;
}

// One section holding every form: a Pick routine sets the operands of a
// combination, a loop runs the four combinations.
struct TConditionSection {
  std::deque<std::string> Texts;  // stable storage of the section's strings
  TSection Section{};
};

std::unique_ptr<TConditionSection> MakeSection(const char *name, const std::vector<TForm> &forms) {
  auto s = std::make_unique<TConditionSection>();
  std::string decl = "var\n  combo, passes, outcome: byte;\n";
  for (const TForm &f : forms) {
    for (const TOperand &o : f.Operands) decl += "  " + Global(f, o) + ": " + o.Type + ";\n";
    decl += std::string("  m_") + f.Stem + ", fm_" + f.Stem + ": word;\n";
  }

  std::string routines = "procedure Pick(c: byte);\nbegin\n  case c of\n";
  for (int k = 0; k < 4; ++k) {
    routines += "    " + std::to_string(k) + ":\n      begin\n";
    for (const TForm &f : forms)
      for (const TOperand &o : f.Operands) routines += "        " + Global(f, o) + " := " + o.Values[k] + ";\n";
    routines += "      end;\n";
  }
  routines += "  end;\nend;\n\n";
  for (const TForm &f : forms) {
    std::string params;
    for (const TOperand &o : f.Operands) params += std::string(params.empty() ? "" : "; ") + o.Name + ": " + o.Type;
    routines += std::string("function Cond_") + f.Stem + "(" + params + "): byte;\nvar\n  passes, outcome: byte;\nbegin\n" +
                ThreeStatements(ConditionText(f, true), "  ") + "  Cond_" + f.Stem + " := outcome;\nend;\n\n";
  }

  std::string body;
  for (const TForm &f : forms) body += std::string("  m_") + f.Stem + " := 0;\n  fm_" + f.Stem + " := 0;\n";
  body += "  for combo := 0 to 3 do\n  begin\n    Pick(combo);\n";
  for (const TForm &f : forms) {
    std::string args;
    for (const TOperand &o : f.Operands) args += (args.empty() ? "" : ", ") + Global(f, o);
    const std::string m = std::string("m_") + f.Stem, fm = std::string("fm_") + f.Stem;
    body += "    // " + std::string(f.Condition) + "\n" + ThreeStatements(ConditionText(f, false), "    ") +
            "    " + m + " := (" + m + " shl 3) + outcome;\n" +  //
            "    " + fm + " := (" + fm + " shl 3) + Cond_" + f.Stem + "(" + args + ");\n";
  }
  body += "  end;\n";

  s->Section.Name = name;
  s->Section.RamBytes = 0;
  s->Section.Declarations = s->Texts.emplace_back(decl).c_str();
  s->Section.Inputs = "";
  s->Section.Routines = s->Texts.emplace_back(routines).c_str();
  s->Section.Body = s->Texts.emplace_back(body).c_str();
  for (const TForm &f : forms) {
    const long long mask = ExpectedMask(f);
    s->Section.Expect.push_back({s->Texts.emplace_back(std::string("m_") + f.Stem).c_str(), 2, mask});
    s->Section.Expect.push_back({s->Texts.emplace_back(std::string("fm_") + f.Stem).c_str(), 2, mask});
  }
  return s;
}

// ---------------------------------------------------------------- the reported programs

// Constants assigned in the main block, conditions that end in xor, or and
// not of bytes.
const char *const ByteOperatorProgram = R"(program main;
var
  r1: byte; absolute $40; volatile;
  r2: byte; absolute $41; volatile;
  r3: byte; absolute $42; volatile;
  vA, vB, vX: byte;
begin
  vA := 3; vB := 5; vX := 0;
  if vA xor vB then r1 := 1 else r1 := 2;
  if vA or vB then r2 := 1 else r2 := 2;
  if not vX then r3 := 1 else r3 := 2;
  while true do ;
end.
)";

// A byte or boolean ored with a comparison, and the same values stored: the
// stored value and the tested one agree.
const char *const OrComparisonProgram = R"(program main;
var
  r4: byte; absolute $43; volatile;
  r5: byte; absolute $44; volatile;
  r6: byte; absolute $45; volatile;
  o1, o2, o3, o4: byte;
  vA, vB, vX: byte;
  flagF: boolean;
  vw: word;
begin
  vA := 1; vB := 2; vX := 0; flagF := false; vw := 1000;
  if vX or (vA > vB) then r4 := 1 else r4 := 2;
  if flagF or (vw = 1000) then r5 := 1 else r5 := 2;
  if not (vA xor 1) then r6 := 1 else r6 := 2;
  o1 := vX or (vA > vB);
  o2 := flagF or (vw = 1000);
  o3 := not vX;
  o4 := vA xor vB;
  while true do ;
end.
)";

// Products that are zero beside other operations, and a condition whose
// right half calls a function, with operands the optimiser sees and with
// volatile ones.
const char *const ZeroProductAndCallProgram = R"(program main;
var
  arb: array[0..3] of byte;
  ari: array[0..3] of byte;
  a, b, d, l, x0, zz, u, o, t: byte;
  cc, td: dword;
  ww: word;
  vs2: short;
  va, vb, vd, vl, vx0, vzz, vu, vo, vt: byte; volatile;
  vcc, vtd: dword; volatile;
  vww: word; volatile;
  vvs2: short; volatile;
  r1, r2: byte;

function fn1(p: short; q: byte): short;
begin
  fn1 := p + q;
end;

begin
  a := 5; b := 0; cc := 1000;
  td := cc + (((a or a) mod 1) + ((a xor a) * b));
  va := 5; vb := 0; vcc := 1000;
  vtd := vcc + (((va or va) mod 1) + ((va xor va) * vb));
  arb[1] := 4; x0 := 1; d := 2; ww := 0; b := 7; l := 3;
  o := ((arb[x0] * d) * higher(ww)) + ((b div (l or 1)) + 5);
  vx0 := 1; vd := 2; vww := 0; vb := 7; vl := 3;
  vo := ((arb[vx0] * vd) * higher(vww)) + ((vb div (vl or 1)) + 5);
  zz := 0; u := 9;
  arb[x0] := 0;
  t := (zz + zz) + (u shl 3) * 0;
  vzz := 0; vu := 9;
  arb[vx0] := 0;
  vt := (vzz + vzz) + (vu shl 3) * 0;
  ari[0] := 3; ari[1] := 3; vs2 := -5; vvs2 := -5;
  if (va > vb) or (0 - vvs2 <= fn1(vvs2, ari[vx0])) then r1 := 1 else r1 := 2;
  if (a > b) or (0 - vs2 <= fn1(vs2, ari[x0])) then r2 := 1 else r2 := 2;
  while true do ;
end.
)";

// Operations whose value the optimiser knows (a product with 0, a shift
// past the destination's width, an and with 0) leave the reads they cannot
// drop: a volatile index, a device register. What those remains compute
// goes to storage of its own, never into the cell that holds the address
// of the element being stored (PIC16 cleared PCL through it and restarted).
const char *const DroppedOperationProgram = R"(program main;
type
  TRec = record
    pad: byte;
    f: integer;
  end;
var
  j, kk, jj: byte;
  k, vj: byte; volatile;
  el: array[0..3] of longint;
  aa, va: array[0..3] of word;
  bb, vb, cc, vc: array[0..3] of integer;
  dd, vd: array[0..3] of dword;
  ee: array[0..3] of byte;
  rr, vr: array[0..3] of TRec;
  la: array[0..3] of longint;
  pw: ^word;
  pwd: word;
  o1, o2: word;
  o3, o4, o5, o6, o9, o10: integer;
  o7, o8, o11: dword;
  finished: byte;

procedure Run;
begin
  aa[j] := 0 * el[3 - kk];
  va[j] := 0 * el[3 - k];
  bb[j] := (ee[jj] xor 0) shl 19;
  vb[j] := (ee[vj] xor 0) shl 19;
  cc[j] := (ee[jj] xor 0) shl 16;
  vc[j] := (ee[vj] xor 0) shl 16;
  dd[j] := el[3 - kk] and 0;
  vd[j] := el[3 - k] and 0;
  rr[j].f := 0 * el[3 - kk];
  vr[j].f := 0 * el[3 - k];
  la[j] := TRISD * 0;
  pw^ := 0 * el[3 - k];
end;

begin
  j := 3; k := 1; kk := 1; jj := 3; vj := 3;
  el[2] := -129;
  ee[3] := 5;
  aa[3] := 32767; va[3] := 32767;
  bb[3] := -2; vb[3] := -2; cc[3] := -2; vc[3] := -2;
  dd[3] := 7; vd[3] := 7;
  rr[3].f := -2; vr[3].f := -2;
  la[3] := 9;
  pwd := 5; pw := @pwd;
  Run;
  o1 := aa[3]; o2 := va[3]; o3 := bb[3]; o4 := vb[3]; o5 := cc[3]; o6 := vc[3];
  o7 := dd[3]; o8 := vd[3]; o9 := rr[3].f; o10 := vr[3].f; o11 := la[3];
  finished := 165;
  while true do ;
end.
)";

// The same with the remains of a folded sum beside a live product.
const char *const ProductAndFoldedSumProgram = R"(program main;
var
  vw: word;
  k: byte;
  vd: dword;
  wv: word; volatile;
  kv: byte; volatile;
  dv: dword; volatile;
  o1, o2, o3, v1, v2, v3: short;

procedure Run;
begin
  o1 := (vw * k) and (25 + ((1 + vd) * 0));
  o2 := (vw * k) and (25 + (vd * 0));
  o3 := vw and (25 + ((1 + vd) * 0));
  v1 := (wv * kv) and (25 + ((1 + dv) * 0));
  v2 := (wv * kv) and (25 + (dv * 0));
  v3 := wv and (25 + ((1 + dv) * 0));
end;

begin
  vw := 32768; vd := 38; k := 0;
  wv := 32768; dv := 38; kv := 0;
  o1 := 5; o2 := 5; o3 := 5; v1 := 5; v2 := 5; v3 := 5;
  Run;
  while true do ;
end.
)";

struct TReported {
  const char *Name;
  const char *Source;
  std::vector<TExpect> Expect;
};

const std::vector<TReported> ReportedPrograms = {
    {"xor, or, not of bytes", ByteOperatorProgram, {{"r1", 1, 1}, {"r2", 1, 1}, {"r3", 1, 1}}},
    {"or with a comparison",
     OrComparisonProgram,
     {{"r4", 1, 2},
      {"r5", 1, 1},
      {"r6", 1, 1},  // not 0 is 255
      {"o1", 1, 0},
      {"o2", 1, 255},
      {"o3", 1, 255},
      {"o4", 1, 3}}},
    {"zero products and a call in a condition",
     ZeroProductAndCallProgram,
     {{"td", 4, 1000},
      {"vtd", 4, 1000},
      {"o", 1, 7},
      {"vo", 1, 7},
      {"t", 1, 0},
      {"vt", 1, 0},
      {"r1", 1, 2},
      {"r2", 1, 2}}},
    {"remains of dropped operations beside an element's address",
     DroppedOperationProgram,
     {{"finished", 1, 165},
      {"o1", 2, 0},
      {"o2", 2, 0},
      {"o3", 2, 0},
      {"o4", 2, 0},
      {"o5", 2, 0},
      {"o6", 2, 0},
      {"o7", 4, 0},
      {"o8", 4, 0},
      {"o9", 2, 0},
      {"o10", 2, 0},
      {"o11", 4, 0},
      {"pwd", 2, 0}}},
    {"a product beside the remains of a folded sum",
     ProductAndFoldedSumProgram,
     {{"o1", 1, 0}, {"o2", 1, 0}, {"o3", 1, 0}, {"v1", 1, 0}, {"v2", 1, 0}, {"v3", 1, 0}}},
};

class GpsimConditions : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
  void Run(const char *name, const std::vector<TForm> &forms) {
    const auto section = MakeSection(name, forms);
    const std::string missing = RunSections({&section->Section}, GetParam());
    EXPECT_EQ(missing, "");
  }
};

TEST_P(GpsimConditions, ReportedPrograms) {
  for (const TReported &p : ReportedPrograms) {
    SCOPED_TRACE(p.Name);
    TTempDir dir;
    TE2eBuild build;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, GetParam(), 8, p.Source, 200000, build, run));
    for (const TExpect &e : p.Expect) EXPECT_EQ(ReadVariable(run, build.DbgFile, e.Name, e.Size), e.Value) << e.Name;
  }
}

TEST_P(GpsimConditions, ByteOperandsAndComparisons) { Run("conditions over bytes and comparisons", ByteForms); }

TEST_P(GpsimConditions, BooleansShortsAndArithmetic) {
  Run("conditions over booleans, shorts, + and -", BooleanAndArithmeticForms);
}

TEST_P(GpsimConditions, WordAndDwordResults) { Run("conditions over words and dwords", WideForms); }

INSTANTIATE_TEST_SUITE_P(Devices, GpsimConditions, ::testing::Values("P16F877A", "P18F452"));

}  // namespace
