// Constants kept in program memory, built with kolva-build and run in gpsim
// (GpsimProgramMemoryConstants): each program is built with its constants
// in program memory on PIC16F877A, PIC16F628A, PIC18F452 and PIC18F4520,
// and with RAM twins (variables of the same names and types set to the same
// values first) on one device of each family; every result must hold its
// value in all of them:
// - string constants (typed, untyped, shorter than declared) in every part
//   of a chain, in an argument chain and in a function's result;
// - elements of constant string arrays picked with literal and run-time
//   indexes, joined (a string ends at its terminator: the padding zeros of
//   its element are no characters), copied, passed by reference, returned;
// - rows of two-dimensional byte and word constants copied whole (with a
//   literal index nothing is written past the row);
// - constants of another unit, whole and by element;
// - addresses of elements passed to a constant pointer, first or second
//   in the parameter list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

struct TConstant {
  const char *Name;
  const char *Type;   // "" for an untyped string constant
  const char *Value;  // as the declaration writes it
  bool InUnit = false;
};

struct TConstantsResult {
  const char *Name;
  std::vector<int> Bytes;  // a string's characters, or a row's or a number's bytes
  bool Text = true;        // compared up to the terminator
};

struct TConstantsProgram {
  const char *Name;
  std::vector<TConstant> Constants;
  const char *Declarations;  // types and variables of the program
  const char *Routines;      // "CONST_P" stands for "const p" ("p" in the RAM twins)
  const char *Body;
  std::vector<TConstantsResult> Results;
};

std::vector<int> Chars(const std::string &text) { return {text.begin(), text.end()}; }

// A value of a constant's declaration: 'text', a number or (v, v, ...).
struct TValueReader {
  const std::string &Text;
  size_t At = 0;

  void Blanks() {
    while (At < Text.size() && Text[At] == ' ') ++At;
  }
  // The statements that give Name the value at At.
  std::string Statements(const std::string &name) {
    Blanks();
    if (Text[At] == '(') {
      std::string s;
      for (int i = 0; Text[At] != ')'; ++i) {
        ++At;  // "(" or ","
        s += Statements(name + "[" + std::to_string(i) + "]");
        Blanks();
      }
      ++At;
      return s;
    }
    const size_t start = At;
    if (Text[At] == '\'') {
      for (++At; At < Text.size(); ++At)
        if (Text[At] == '\'' && !(At + 1 < Text.size() && Text[At + 1] == '\'')) break;
        else if (Text[At] == '\'') ++At;
      ++At;
    } else {
      while (At < Text.size() && Text[At] != ',' && Text[At] != ')') ++At;
    }
    return "  " + name + " := " + Text.substr(start, At - start) + ";\n";
  }
};

std::string WithReplaced(std::string text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Section(const TConstantsProgram &p, bool ram, bool inUnit) {
  std::string s;
  for (const TConstant &c : p.Constants) {
    if (c.InUnit != inUnit) continue;
    std::string type = c.Type;
    if (ram && type.empty()) type = "string[" + std::to_string(std::string(c.Value).size() - 2) + "]";
    s += "  " + std::string(c.Name) + (type.empty() ? "" : ": " + type) + (ram ? "" : " = " + std::string(c.Value)) +
         ";\n";
  }
  return s.empty() ? s : (ram ? "var\n" : "const\n") + s;
}

bool ProgramHasUnit(const TConstantsProgram &p) {
  for (const TConstant &c : p.Constants)
    if (c.InUnit) return true;
  return false;
}

std::string MainText(const TConstantsProgram &p, bool ram) {
  std::string s = "program main;\n";
  if (ProgramHasUnit(p)) s += "uses cunit;\n";
  s += p.Declarations + Section(p, ram, false) + "\n" + WithReplaced(p.Routines, "CONST_P", ram ? "p" : "const p") +
       "begin\n";
  if (ram)
    for (const TConstant &c : p.Constants) s += TValueReader{c.Value}.Statements(c.Name);
  return s + p.Body + "end.\n";
}

std::string UnitText(const TConstantsProgram &p, bool ram) {
  return "unit cunit;\n\n" + Section(p, ram, true) + "\nimplementation\n\nend.\n";
}

// A string's characters ("\-1" stands for a missing terminator), or bytes.
std::string Shown(const std::vector<int> &bytes, bool text) {
  std::string s;
  for (int b : bytes)
    s += text && b >= 32 && b < 127 ? std::string(1, char(b)) : (text ? "\\" : " ") + std::to_string(b);
  return s;
}

// A string's characters up to its terminator (-1 behind them when it has
// none within its room), or a result's bytes.
std::vector<int> ReadResult(const TE2eRun &run, int address, const TConstantsResult &r) {
  std::vector<int> bytes;
  for (size_t k = 0; address >= 0 && k < r.Bytes.size() + 1; ++k) {
    auto it = run.Ram.find(address + int(k));
    if (it == run.Ram.end()) break;
    if (r.Text && it->second == 0) return bytes;
    if (!r.Text && k == r.Bytes.size()) break;
    bytes.push_back(it->second);
  }
  if (r.Text) bytes.push_back(-1);  // no terminator where one belongs
  return bytes;
}

// TS = 'Hello', TE = 'abc', K = 'Hey', TH: string[8] = 'ab'; v3 = 'xyz'.
const TConstantsProgram StringConstants = {
    "string constants in every part of a chain",
    {{"TS", "string[5]", "'Hello'"}, {"TE", "string[3]", "'abc'"}, {"K", "", "'Hey'"}, {"TH", "string[8]", "'ab'"}},
    "var\n  v3: string[3];\n  r1, r2, r3, r4, r5, r6, r7, r8, vs: string[9];\n",
    "procedure PS(var a: string[9]; var d: string[9]);\nbegin\n  d := a;\nend;\n\n"
    "function FX: string[9];\nbegin\n  result := 'x' + TS;\nend;\n\n",
    "  v3 := 'xyz';\n  r1 := 'q' + TS;\n  r2 := TE + TS;\n  r3 := v3 + TE + v3;\n  r4 := v3 + v3 + TE;\n"
    "  r5 := 'ab';\n  r5 := r5 + TE;\n  r6 := FX;\n  PS(v3 + TS, vs);\n  r7 := v3 + K;\n  r8 := v3 + TH + v3;\n",
    {{"r1", Chars("qHello")},
     {"r2", Chars("abcHello")},
     {"r3", Chars("xyzabcxyz")},
     {"r4", Chars("xyzxyzabc")},
     {"r5", Chars("ababc")},
     {"r6", Chars("xHello")},
     {"r7", Chars("xyzHey")},
     {"r8", Chars("xyzabxyz")},
     {"vs", Chars("xyzHello")}}};

// TN = ('ab', 'cde', 'fghi'), TD = ('ab', 'D', 'fghi'); i = 1, j = 2.
const TConstantsProgram Elements = {
    "elements of constant string arrays",
    {{"TN", "array[3] of string[4]", "('ab', 'cde', 'fghi')"},
     {"TD", "array[3] of string[4]", "('ab', 'D', 'fghi')"},
     {"TS", "string[5]", "'Hello'"}},
    "var\n  i, j: byte;\n  v3: string[3];\n  s1, s3, s4: string[4];\n  s2, s11: string[5];\n  s5: string[6];\n"
    "  s6, s8, s10: string[8];\n",
    "procedure PS(var a: string[4]; var d: string[8]);\nbegin\n  d := a;\nend;\n\n"
    "function FS(k: byte): string[6];\nbegin\n  result := TN[k];\nend;\n\n"
    "function FT(k: byte): string[8];\nbegin\n  result := TN[k] + TS;\nend;\n\n",
    // FT's result is copied before main joins any strings: a string
    // function's result is copied as long as the caller's work buffer is at
    // that point (the copy of a work buffer, a fault of its own).
    "  i := 1;\n  j := 2;\n  v3 := 'xy';\n  s8 := FT(i);\n"
    "  s1 := TN[i];\n  s2 := v3 + TN[i];\n  s3 := TD[1] + 'x';\n  s4 := 'j' + TD[1] + 'h';\n  s5 := TD[0] + TD[2];\n"
    "  PS(TN[i], s6);\n  s10 := TN[i] + TS;\n  s11 := FS(0) + FS(i);\n",
    {{"s1", Chars("cde")},
     {"s2", Chars("xycde")},
     {"s3", Chars("Dx")},
     {"s4", Chars("jDh")},
     {"s5", Chars("abfghi")},
     {"s6", Chars("cde")},
     {"s8", Chars("cdeHello")},
     {"s10", Chars("cdeHello")},
     {"s11", Chars("abcde")}}};

// Rows: T3 = ((1, 2, 3), (4, 0, 6), (7, 8, 9)), W2 = ((1, 2), (300, 4)); a
// row with a literal index is copied as one with a run-time index, and
// nothing after it is written (g0, g3).
const TConstantsProgram Rows = {
    "rows of two-dimensional constants and copies of elements",
    {{"TN", "array[3] of string[4]", "('ab', 'cde', 'fghi')"},
     {"T3", "array[3] of TRow", "((1, 2, 3), (4, 0, 6), (7, 8, 9))"},
     {"W2", "array[2] of TPair", "((1, 2), (300, 4))"}},
    "type\n  TRow = array[3] of byte;\ntype\n  TPair = array[2] of word;\n"
    "var\n  i, j: byte;\n  s7: string[6];\n  s9: string[8];\n"
    "  rowa, rowb: TRow;\n  g0: byte;\n  paira: TPair;\n  g3: byte;\n  pairb: TPair;\n",
    "function FS(k: byte): string[6];\nbegin\n  result := TN[k];\nend;\n\n"
    "procedure CopyInto(var d: string[8]; k: byte);\nbegin\n  d := TN[k];\nend;\n\n",
    "  i := 1;\n  j := 2;\n  g0 := 111;\n  g3 := 222;\n"
    "  s7 := FS(j);\n  CopyInto(s9, j);\n  rowa := T3[i];\n  rowb := T3[1];\n  paira := W2[1];\n  pairb := W2[i - 1];\n",
    {{"s7", Chars("fghi")},
     {"s9", Chars("fghi")},
     {"rowa", {4, 0, 6}, false},
     {"rowb", {4, 0, 6}, false},
     {"g0", {111}, false},
     {"paira", {44, 1, 4, 0}, false},
     {"g3", {222}, false},
     {"pairb", {1, 0, 2, 0}, false}}};

// UN = ('pq', 'rst', 'uvwx'), US = 'Unit' in the unit; TB in the program.
const TConstantsProgram UnitsAndAddresses = {
    "constants of another unit and addresses of elements",
    {{"UN", "array[3] of string[4]", "('pq', 'rst', 'uvwx')", true},
     {"US", "string[6]", "'Unit'", true},
     {"TB", "array[8] of byte", "(11, 22, 33, 44, 55, 66, 77, 88)"}},
    "var\n  i: byte;\n  v3: string[3];\n  s1, s2, s3, s4, s5, vs: string[9];\n  r1, r2, r3, r4, r5, r6: byte;\n",
    "procedure PS(var a: string[6]; var d: string[9]);\nbegin\n  d := a;\nend;\n\n"
    "function FP(x: byte; CONST_P: ^byte): byte;\nbegin\n  result := p^ + x;\nend;\n\n"
    "function FQ(CONST_P: ^byte): byte;\nbegin\n  result := p^;\nend;\n\n",
    "  i := 1;\n  v3 := 'xy';\n  s1 := UN[2];\n  s2 := v3 + UN[i] + UN[0];\n  s3 := v3 + US;\n  s4 := US + UN[2];\n"
    "  PS(US, vs);\n  s5 := UN[1] + 'z';\n  r1 := FP(0, @TB[i + 2]);\n  r2 := FP(1, @TB[2]);\n  r3 := FQ(@TB[i]);\n"
    "  r4 := FQ(@TB);\n  r5 := FQ(@TB[7]) + FP(i, @TB[0]);\n  r6 := FQ(@US[2]);\n",
    {{"s1", Chars("uvwx")},
     {"s2", Chars("xyrstpq")},
     {"s3", Chars("xyUnit")},
     {"s4", Chars("Unituvwx")},
     {"s5", Chars("rstz")},
     {"vs", Chars("Unit")},
     {"r1", {44}, false},
     {"r2", {34}, false},
     {"r3", {22}, false},
     {"r4", {11}, false},
     {"r5", {100}, false},
     {"r6", {'i'}, false}}};

const TConstantsProgram *const ConstantsPrograms[] = {&StringConstants, &Elements, &Rows, &UnitsAndAddresses};

class GpsimProgramMemoryConstants : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimProgramMemoryConstants, ReadAsTheirRamTwinsWhereverTheyStand) {
  const std::string device = GetParam();
  // The RAM twins on one device of each family.
  const bool twins = device == "P16F877A" || device == "P18F452";
  for (const TConstantsProgram *p : ConstantsPrograms)
    for (bool ram : {false, true}) {
      if (ram && !twins) continue;
      std::vector<std::pair<std::string, std::string>> files = {{"main.zeul", MainText(*p, ram)}};
      if (ProgramHasUnit(*p)) files.push_back({"cunit.zeul", UnitText(*p, ram)});
      SCOPED_TRACE(device + (ram ? ", RAM twins, " : ", program memory, ") + p->Name + "\n" + files[0].second);
      TTempDir dir;
      // A program that fails hides none of the others.
      const TE2eBuild b = BuildFiles(dir, device, 8, files, "main.zeul");
      EXPECT_EQ(b.Status, 0) << b.Output;
      if (b.Status != 0) continue;
      const TE2eRun run = RunHex(device, b.HexFile, 300000);
      EXPECT_TRUE(run.Ok) << run.Log;
      if (!run.Ok) continue;
      for (const TConstantsResult &r : p->Results) {
        const std::vector<int> got = ReadResult(run, VariableAddress(b.DbgFile, r.Name), r);
        EXPECT_EQ(Shown(got, r.Text), Shown(r.Bytes, r.Text)) << r.Name;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimProgramMemoryConstants,
                         ::testing::Values("P16F877A", "P16F628A", "P18F452", "P18F4520"));

}  // namespace
