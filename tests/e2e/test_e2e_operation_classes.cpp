// Classes of operations whose value once depended on a form the rules do
// not look at, built with kolva-build and run in gpsim on PIC16F877A,
// PIC16F628A and PIC18F452, each result kept in a variable of its own:
// - GpsimProgramMemoryOffsets: constant offsets of 256 and more into tables
//   in program memory (the address of an element passed to a constant
//   pointer, of a word table's and a string array's element and of a
//   character in it, of an element of a row; a row copied whole) read what
//   run-time offsets read, in the main program and in a routine;
// - GpsimSignedQuotients: div and mod of signed operands give the signed
//   quotient and remainder (truncated towards zero) whatever the
//   destination's width and sign, only cut or extended to it; of unsigned
//   operands the unsigned ones; shifts and comparisons of mixed signedness
//   into narrower and wider destinations keep the rules they have;
// - GpsimRunTimeBits: testbit gives 0 or 1 for every type, every bit and a
//   constant or run-time bit number; setbit and clearbit with a run-time bit
//   number change that bit only.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "ValueRules.h"

namespace {

// One result: a variable of Type set by Statement (which may use the
// program's declarations), and the value its bytes must hold.
struct TResult {
  std::string Name, Type;
  int Size = 1;
  std::string Statement;
  int64_t Expected = 0;
};

struct TCaseProgram {
  std::string Declarations;  // constants, types, variables other than the results
  std::string Routines;
  std::string Prologue;      // statements before the results'
  std::vector<TResult> Results;
  std::string RoutineResults;  // statements inside routine Work (which sets the results named there)
};

std::string Source(const TCaseProgram &p) {
  std::string s = "program main;\n" + p.Declarations + "var\n";
  for (const TResult &r : p.Results) s += "  " + r.Name + ": " + r.Type + ";\n";
  s += "  fin: byte;\n\n" + p.Routines + "begin\n" + p.Prologue;
  for (const TResult &r : p.Results)
    if (!r.Statement.empty()) s += "  " + r.Statement + "\n";
  s += "  fin := 165;\nend.\n";
  return s;
}

void RunCaseProgram(const std::string &device, const TCaseProgram &p) {
  const std::string source = Source(p);
  SCOPED_TRACE(source);
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, device, 8, source, 3000000, b, run));
  ASSERT_EQ(ReadVariable(run, b.DbgFile, "fin", 1), 165) << "the program did not reach its end";
  for (const TResult &r : p.Results) {
    const uint64_t mask = r.Size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * r.Size)) - 1;
    EXPECT_EQ(uint64_t(ReadVariable(run, b.DbgFile, r.Name, r.Size)), uint64_t(r.Expected) & mask)
        << r.Name << " (" << r.Statement << ")";
  }
}

class GpsimCases : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};
class GpsimProgramMemoryOffsets : public GpsimCases {};
class GpsimSignedQuotients : public GpsimCases {};
class GpsimRunTimeBits : public GpsimCases {};

// Moves the results' statements into a procedure Work (after the
// prologue, with the locals given), which the main program calls.
void IntoRoutine(TCaseProgram &p, const std::string &locals, const std::string &first) {
  std::string body;
  for (TResult &r : p.Results) {
    body += "  " + r.Statement + "\n";
    r.Statement.clear();
  }
  p.Routines += "procedure Work;\n" + (locals.empty() ? "" : "var\n" + locals) + "begin\n" + p.Prologue + first +
                body + "end;\n\n";
  p.Prologue = "  Work;\n";
}

// ---------------------------------------------------------------- program memory offsets

int TableByte(int i) { return (i * 37 + 11) & 255; }
int TableWord(int i) { return (i * 613 + 7) & 0xFFFF; }
std::string NameText(int i) { return "n" + std::to_string(i % 10) + std::to_string(i / 10) + "x"; }
int RowByte(int row, int k) { return (row * 5 + k * 3 + 1) & 255; }

std::string List(int count, const std::function<std::string(int)> &item) {
  std::string s = "(";
  for (int i = 0; i < count; ++i) s += (i ? ", " : "") + item(i);
  return s + ")";
}

TCaseProgram OffsetProgram(bool inRoutine) {
  TCaseProgram p;
  p.Declarations =
      "type\n  TRow = array[5] of byte;\n"
      "const\n  TB: array[0..299] of byte = " +
      List(300, [](int i) { return std::to_string(TableByte(i)); }) +
      ";\n  TW: array[0..159] of word = " + List(160, [](int i) { return std::to_string(TableWord(i)); }) +
      ";\n  NM: array[0..59] of string[5] = " + List(60, [](int i) { return "'" + NameText(i) + "'"; }) +
      ";\n  M2: array[0..59] of TRow = " +
      List(60, [](int r) { return List(5, [r](int k) { return std::to_string(RowByte(r, k)); }); }) + ";\n";
  p.Declarations += "var\n  wi, wj: word;\n  ib: byte;\n  g0: byte;\n  row1: TRow;\n  g1: byte;\n  row2: TRow;\n  g2: byte;\n";
  p.Routines =
      "function First(const p: ^byte): byte;\nbegin\n  result := p^;\nend;\n\n"
      "function FirstW(const p: ^word): word;\nbegin\n  result := p^;\nend;\n\n";
  p.Prologue = "  wi := 290;\n  wj := 150;\n  ib := 56;\n  g0 := 11;\n  g1 := 22;\n  g2 := 33;\n";
  auto byteResult = [&](const std::string &name, const std::string &e, int64_t v) {
    p.Results.push_back({name, "byte", 1, name + " := " + e + ";", v});
  };
  byteResult("r1", "First(@TB[256])", TableByte(256));
  byteResult("r2", "First(@TB[290])", TableByte(290));
  byteResult("r3", "First(@TB[wi])", TableByte(290));
  byteResult("r4", "TB[290]", TableByte(290));
  byteResult("r5", "First(@TB[299])", TableByte(299));
  byteResult("r6", "First(@TB[wi + 9])", TableByte(299));
  p.Results.push_back({"w1", "word", 2, "w1 := FirstW(@TW[150]);", TableWord(150)});
  p.Results.push_back({"w2", "word", 2, "w2 := FirstW(@TW[wj]);", TableWord(150)});
  p.Results.push_back({"w3", "word", 2, "w3 := FirstW(@TW[159]);", TableWord(159)});
  byteResult("c1", "First(@NM[50])", NameText(50)[0]);
  byteResult("c2", "First(@NM[50][2])", NameText(50)[2]);
  byteResult("c3", "First(@NM[59][3])", NameText(59)[3]);
  byteResult("e1", "First(@M2[56][4])", RowByte(56, 4));
  byteResult("e2", "M2[56][4]", RowByte(56, 4));
  // Rows copied whole by a constant and by a run-time index, read back
  // byte by byte (with the guards beside them untouched).
  p.Prologue += "  row1 := M2[56];\n  row2 := M2[ib + 3];\n";
  for (int k = 0; k < 5; ++k) {
    byteResult("rowa" + std::to_string(k), "row1[" + std::to_string(k) + "]", RowByte(56, k));
    byteResult("rowb" + std::to_string(k), "row2[" + std::to_string(k) + "]", RowByte(59, k));
  }
  byteResult("h0", "g0", 11);
  byteResult("h1", "g1", 22);
  byteResult("h2", "g2", 33);
  if (inRoutine) {
    // The same statements inside a routine, rows copied through a local.
    const std::string prologue = p.Prologue;
    p.Prologue = prologue.substr(0, prologue.find("  row1 :="));
    IntoRoutine(p, "  lrow: TRow;\n",
                "  lrow := M2[57];\n  row1 := lrow;\n  lrow := M2[ib + 3];\n  row2 := lrow;\n");
    for (TResult &r : p.Results)
      for (int k = 0; k < 5; ++k)
        if (r.Name == "rowa" + std::to_string(k)) r.Expected = RowByte(57, k);
  }
  return p;
}

TEST_P(GpsimProgramMemoryOffsets, ConstantOffsetsIntoProgramMemoryReadWhatRunTimeOffsetsRead) {
  for (bool inRoutine : {false, true}) {
    SCOPED_TRACE(inRoutine ? "in a routine" : "in the main program");
    RunCaseProgram(GetParam(), OffsetProgram(inRoutine));
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimProgramMemoryOffsets, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

// ---------------------------------------------------------------- signed quotients

struct TOperandPair {
  TType Type;  // of both operands
  int64_t A, B;
};
// Each signed pair has a negative quotient or remainder; the unsigned ones
// set their type's top bit.
const TOperandPair QuotientPairs[] = {
    {tShort, -7, 2},         {tShort, -7, -1},       {tShort, 100, -7},   {tInteger, -1000, 7},
    {tInteger, 30000, -11},  {tLongint, -100000, 7}, {tLongint, -7, 2},   {tByte, 200, 7},
    {tWord, 60000, 7},       {tDword, 4000000000LL, 7},
};
const TType Destinations[] = {tByte, tShort, tWord, tInteger, tDword, tLongint};

int64_t TruncatedQuotient(const std::string &op, int64_t a, int64_t b) { return op == "div" ? a / b : a % b; }

// Half of the pairs (a PIC16F628A holds no more) into every destination, by
// op; the operands are variables (volatile ones or ones the optimiser sees)
// or typed constants.
TCaseProgram QuotientProgram(const std::string &op, int form, int half) {
  TCaseProgram p;
  if (form < 2) p.Declarations = "var\n";
  const size_t count = std::size(QuotientPairs), first = half == 0 ? 0 : count / 2, last = half == 0 ? count / 2 : count;
  for (size_t k = first; k < last; ++k) {
    const TOperandPair &pair = QuotientPairs[k];
    const std::string t = TypeName(pair.Type), n = std::to_string(k);
    const std::string a = "a" + n, b = "b" + n;
    if (form < 2) {
      p.Declarations += "  " + a + ", " + b + ": " + t + (form == 0 ? "; volatile;\n" : ";\n");
      p.Prologue += "  " + a + " := " + std::to_string(pair.A) + ";\n  " + b + " := " + std::to_string(pair.B) + ";\n";
    }
    const std::string left = form < 2 ? a : t + "(" + std::to_string(pair.A) + ")";
    const std::string right = form < 2 ? b : t + "(" + std::to_string(pair.B) + ")";
    for (TType d : Destinations) {
      const std::string name = "q" + n + "_" + TypeName(d);
      p.Results.push_back({name, TypeName(d), SizeOf(d), name + " := " + left + " " + op + " " + right + ";",
                           TruncatedQuotient(op, pair.A, pair.B)});
    }
  }
  if (form == 1) IntoRoutine(p, "", "");
  return p;
}

TEST_P(GpsimSignedQuotients, DivAndModOfSignedOperandsAreSignedWhateverTheDestination) {
  for (const char *op : {"div", "mod"})
    for (int form : {0, 1, 2})
      for (int half : {0, 1}) {
        SCOPED_TRACE(std::string(op) + (form == 0 ? ", volatile operands" : form == 1 ? ", in a routine" : ", constants"));
        RunCaseProgram(GetParam(), QuotientProgram(op, form, half));
      }
}

// Shifts and comparisons of a signed and an unsigned operand into narrower
// and wider destinations of either sign, as the rules of expressions give
// them (ValueRules).
TEST_P(GpsimSignedQuotients, ShiftsAndComparisonsOfMixedSignsKeepTheirRules) {
  struct TOperand {
    const char *Name;
    TType Type;
    int64_t Value;
  };
  const TOperand operands[] = {{"sa", tShort, -100}, {"ia", tInteger, -3000}, {"ba", tByte, 200}, {"wa", tWord, 50000}};
  for (int part : {0, 1}) {
    TCaseProgram p;
    p.Declarations = "var\n";
    for (const TOperand &o : operands) {
      p.Declarations += std::string("  ") + o.Name + ": " + TypeName(o.Type) + "; volatile;\n";
      p.Prologue += std::string("  ") + o.Name + " := " + std::to_string(o.Value) + ";\n";
    }
    p.Declarations += "  nc: byte; volatile;\n";
    p.Prologue += "  nc := 3;\n";
    int k = 0;
    for (const TOperand &x : operands)
      for (const TOperand &y : operands) {
        if (IsSignedType(x.Type) == IsSignedType(y.Type)) continue;
        for (TType d : Destinations) {
          const TValue vx = IntValue(x.Type, x.Value), vy = IntValue(y.Type, y.Value);
          std::string e;
          TValue v;
          if (part == 0) {
            // x shr 3, x shl the count in y's type (the count's type plays no part).
            const std::string op = k % 2 ? "shl" : "shr";
            e = std::string(x.Name) + " " + op + " nc";
            v = Binary(op, vx, IntValue(tByte, 3), TContext::For(d));
          } else {
            const char *ops[] = {"<", ">=", "=", "<>"};
            const std::string op = ops[k % 4];
            e = std::string(x.Name) + " " + op + " " + y.Name;
            v = Compare(op, vx, vy, TContext::For(d));
          }
          const TValue stored = Store(v, d);
          if (!stored.Ruled) continue;
          const std::string name = "x" + std::to_string(k++) + "_" + TypeName(d);
          p.Results.push_back({name, TypeName(d), SizeOf(d), name + " := " + e + ";", stored.Int});
        }
      }
    SCOPED_TRACE(part == 0 ? "shifts" : "comparisons");
    RunCaseProgram(GetParam(), p);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimSignedQuotients, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

// ---------------------------------------------------------------- bits

// testbit of every bit of each type's variable (its top bit set), by a
// constant and by a run-time bit number; setbit and clearbit by a run-time
// bit number of the top bit and a middle one.
TCaseProgram BitProgram(TType t, bool inRoutine) {
  TCaseProgram p;
  const int bits = 8 * SizeOf(t);
  const std::string type = TypeName(t);
  const uint64_t pattern = 0x80000000A5C3695AULL >> (64 - bits) | (uint64_t(1) << (bits - 1));
  const uint64_t mask = bits == 64 ? ~0ULL : (1ULL << bits) - 1;
  const uint64_t value = (pattern | 0x5A) & mask;
  p.Declarations = "var\n  v, u: " + type + ";\n  nb: byte;\n";
  p.Prologue = "  v := " + std::to_string(Fit(int64_t(value), t)) + ";\n";
  for (int n = 0; n < bits; ++n) {
    const int64_t bit = (value >> n) & 1;
    const std::string ns = std::to_string(n);
    p.Results.push_back({"c" + ns, "byte", 1, "c" + ns + " := testbit(v, " + ns + ");", bit});
    p.Results.push_back({"r" + ns, "byte", 1, "nb := " + ns + "; r" + ns + " := testbit(v, nb);", bit});
  }
  for (int n : {bits - 1, bits / 2 - 3}) {
    const std::string ns = std::to_string(n);
    const uint64_t set = value | (1ULL << n), cleared = value & ~(1ULL << n);
    p.Results.push_back({"s" + ns, type, SizeOf(t), "nb := " + ns + "; u := v; setbit(u, nb); s" + ns + " := u;",
                         int64_t(set)});
    p.Results.push_back({"k" + ns, type, SizeOf(t), "nb := " + ns + "; u := v; clearbit(u, nb); k" + ns + " := u;",
                         int64_t(cleared)});
    p.Results.push_back({"t" + ns, "byte", 1, "nb := " + ns + "; u := v; clearbit(u, nb); t" + ns + " := testbit(u, nb);", 0});
  }
  if (inRoutine) IntoRoutine(p, "", "");
  return p;
}

TEST_P(GpsimRunTimeBits, TestbitGivesZeroOrOneAndSetbitClearbitChangeOneBit) {
  for (TType t : {tByte, tShort, tWord, tInteger, tDword, tLongint})
    for (bool inRoutine : {false, true}) {
      SCOPED_TRACE(TypeName(t) + (inRoutine ? " in a routine" : " in the main program"));
      RunCaseProgram(GetParam(), BitProgram(t, inRoutine));
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimRunTimeBits, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

}  // namespace
