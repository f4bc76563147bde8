// The integer routines of the run-time library (the math units of both
// families) run in gpsim. Each program calls the routines through assembler
// blocks on boundary and random operands (fixed seed) and compares every
// result byte with the value a C++ reference computed, built into the
// program as a literal; a checking routine counts the failing vectors and
// keeps the index and the results of the first one, which the test reads
// back from the RAM dump.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "codegen/unRuntimeRoutines.h"
#include "compiler/unQobFile.h"
#include "platform/StrUtils.h"

namespace {

// An integer row of the run-time routine table.
struct TMathRoutine {
  std::string Key;       // "mul16s"; "div32us": a dword by a longint
  std::string LinkName;  // on the family under test
  int Size = 1;          // operand bytes
  bool Signed = false;   // the dividend's (or both operands') signedness
  bool DivisorSigned = false;
  bool Divides = false;
};

std::vector<TMathRoutine> MathRoutines(bool Pic18) {
  std::vector<TMathRoutine> list;
  for (const TRuntimeRoutine &r : RuntimeRoutines) {
    if (r.Unit != TRuntimeUnit::Math) continue;
    TMathRoutine m;
    m.Key = std::string(r.Key);
    m.LinkName = std::string(Pic18 ? r.Pic18 : r.Pic16);
    m.Divides = m.Key.compare(0, 3, "div") == 0;
    size_t digits = 3;
    while (digits < m.Key.size() && std::isdigit(static_cast<unsigned char>(m.Key[digits]))) ++digits;
    const std::string signs = m.Key.substr(digits);  // "u", "s", or the dividend's and the divisor's
    m.Signed = signs.front() == 's';
    m.DivisorSigned = signs.back() == 's';
    m.Size = std::stoi(m.Key.substr(3, digits - 3)) / 8;
    list.push_back(m);
  }
  return list;
}

uint32_t Mask(int Size) { return Size == 4 ? 0xFFFFFFFFu : (1u << (8 * Size)) - 1; }

int64_t AsSigned(uint32_t Value, int Size) {
  const int bits = 8 * Size;
  int64_t v = Value;
  if (v >> (bits - 1) & 1) v -= int64_t(1) << bits;
  return v;
}

struct TMathVector {
  uint32_t A = 0, B = 0;
};
struct TMathOutcome {
  uint32_t Result = 0, Remainder = 0;
};

// Products keep their low bytes (the same for signed operands). Division
// truncates towards zero with the remainder taking the dividend's sign, as
// C++ does; a zero divisor gives a quotient of all ones and the dividend as
// remainder. The most negative value divided by -1 wraps to itself.
TMathOutcome Reference(const TMathRoutine &R, const TMathVector &V) {
  const uint32_t m = Mask(R.Size), a = V.A & m, b = V.B & m;
  if (!R.Divides) return {uint32_t(uint64_t(a) * b) & m, 0};
  if (b == 0) return {m, a};
  if (!R.Signed && !R.DivisorSigned) return {a / b, a % b};
  // A mixed routine takes its unsigned operand as the number it is.
  const int64_t sa = R.Signed ? AsSigned(a, R.Size) : int64_t(a);
  const int64_t sb = R.DivisorSigned ? AsSigned(b, R.Size) : int64_t(b);
  return {uint32_t(sa / sb) & m, uint32_t(sa % sb) & m};
}

// As bit patterns: h is the sign bit alone (the most negative value), m all
// ones (-1); m - 6 is -7, m - 1 is -2.
std::vector<TMathVector> BoundaryVectors(const TMathRoutine &R) {
  const uint32_t m = Mask(R.Size), h = m / 2 + 1;
  std::vector<TMathVector> v;
  if (!R.Divides) {
    v = {{0, 0},          {0, m},         {m, 0},          {1, m},
         {m, 1},          {m, m},         {h, 2},          {h, h},
         {h - 1, h + 1},  {2, h + 1},     {3, 5},          {h - 1, h - 1},
         {0xFF, 0xFF},    {m - 6, 2},     {m - 6, m - 1},  {0xFFFF, 0xFFFF},
         {0x01010101, 0xFF}, {0x00FFFFFF, 0x00FFFFFF}, {0x12345678, 0x9ABCDEF0}};
  } else {
    v = {{0, 0},      {1, 0},      {h, 0},     {m, 0},           // divisor 0
         {0, 1},      {0, m},      {m, 1},     {m, m},
         {m - 1, m},  {m, m - 1},  {h, h - 1}, {h - 1, h},
         {m, 2},      {m, h},      {m, h + 1}, {h, m},           // min div -1
         {h, 1},      {7, m - 1},  {m - 6, 2}, {m - 6, m - 1},   // +-7 div +-2
         {100, 7},    {h + 1, 3},  {0xFFFF, 0xFF}, {0x12345678, 0x1234}};
  }
  for (TMathVector &x : v) x = {x.A & m, x.B & m};
  return v;
}

// Random lengths, so that small and large operands both occur; a quarter of
// them complemented (small negative values for the signed routines).
uint32_t RandomOperand(std::mt19937 &Rng, int Size) {
  const int bits = 1 + int(Rng() % uint32_t(8 * Size));
  uint32_t v = Rng() & (bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1);
  if (Rng() % 4 == 0) v = ~v;
  return v & Mask(Size);
}

// The boundary vectors first (evenly spread when there is room for fewer),
// random ones after them.
std::vector<TMathVector> Vectors(const TMathRoutine &R, size_t Count, std::mt19937 &Rng) {
  const std::vector<TMathVector> boundary = BoundaryVectors(R);
  std::vector<TMathVector> v;
  for (size_t i = 0; i < Count && i < boundary.size(); ++i)
    v.push_back(boundary[Count >= boundary.size() ? i : i * boundary.size() / Count]);
  while (v.size() < Count) v.push_back({RandomOperand(Rng, R.Size), RandomOperand(Rng, R.Size)});
  return v;
}

void LoadBytes(std::ostringstream &S, uint32_t Value, int Size, int Cell) {
  for (int k = 0; k < Size; ++k) {
    const unsigned byte = Value >> (8 * k) & 0xFF;
    if (byte == 0)
      S << "    CLRF STACK_" << Cell + k << "\n";
    else
      S << "    MOVLW " << byte << "\n    MOVWF STACK_" << Cell + k << "\n";
  }
}

// acc collects the differing bits of every result byte.
void CompareBytes(std::ostringstream &S, uint32_t Value, int Size, int Cell) {
  for (int k = 0; k < Size; ++k) {
    const unsigned byte = Value >> (8 * k) & 0xFF;
    if (byte == 0)
      S << "    MOVF STACK_" << Cell + k << ", 0\n";
    else
      S << "    MOVLW " << byte << "\n    XORWF STACK_" << Cell + k << ", 0\n";
    S << "    IORWF _acc, 1\n";
  }
}

// Counts a failing vector (acc not 0) and keeps the index and the results of
// the first one; clears the watchdog, which gpsim runs on PIC18 whatever the
// configuration words say.
const char *const CheckRoutine = R"(procedure Check;
begin
  asm
    CLRWDT
    MOVF _acc, 0
    BTFSC STATUS, Z
    GOTO Check_Next
    MOVF _fails, 0
    IORWF _fails+1, 0
    BTFSS STATUS, Z
    GOTO Check_Count
    MOVF _vec, 0
    MOVWF _first
    MOVF _vec+1, 0
    MOVWF _first+1
    MOVF STACK_0, 0
    MOVWF _gotq
    MOVF STACK_1, 0
    MOVWF _gotq+1
    MOVF STACK_2, 0
    MOVWF _gotq+2
    MOVF STACK_3, 0
    MOVWF _gotq+3
    MOVF STACK_8, 0
    MOVWF _gotr
    MOVF STACK_9, 0
    MOVWF _gotr+1
    MOVF STACK_10, 0
    MOVWF _gotr+2
    MOVF STACK_11, 0
    MOVWF _gotr+3
  Check_Count:
    INCF _fails, 1
    BTFSC STATUS, Z
    INCF _fails+1, 1
  Check_Next:
    CLRF _acc
    INCF _vec, 1
    BTFSC STATUS, Z
    INCF _vec+1, 1
  end;
end;

)";

struct TPlannedVector {
  const TMathRoutine *Routine;
  TMathVector Operands;
  TMathOutcome Expected;
};

// One procedure per routine (a PIC16 routine must fit in one code page).
std::string MathProgram(const std::vector<TMathRoutine> &Routines, size_t Count,
                        std::vector<TPlannedVector> &Plan) {
  std::mt19937 rng(20240611);
  std::ostringstream s;
  s << "program main;\n\nvar\n  acc: byte;\n  fails, vec, first: word;\n  gotq, gotr: dword;\n\n" << CheckRoutine;
  for (size_t i = 0; i < Routines.size(); ++i) {
    const TMathRoutine &r = Routines[i];
    s << "procedure Test_" << r.Key << ";\nbegin\n  asm\n";
    for (const TMathVector &v : Vectors(r, Count, rng)) {
      const TMathOutcome e = Reference(r, v);
      Plan.push_back({&r, v, e});
      LoadBytes(s, v.A, r.Size, 0);
      LoadBytes(s, v.B, r.Size, 4);
      s << "    CALL " << r.LinkName << "\n";
      CompareBytes(s, e.Result, r.Size, 0);
      if (r.Divides) CompareBytes(s, e.Remainder, r.Size, 8);
      s << "    CALL _check\n";
    }
    s << "  end;\nend;\n\n";
  }
  s << "begin\n  acc := 0;\n  fails := 0;\n  vec := 0;\n  first := $FFFF;\n";
  for (const TMathRoutine &r : Routines) s << "  Test_" << r.Key << ";\n";
  s << "end.\n";
  return s.str();
}

// Instruction cycles a vector may take at most, with room to spare (the
// PIC16 32-bit division is the slowest).
long CycleBound(const TMathRoutine &R) { return R.Size == 1 ? 300 : R.Size == 2 ? 900 : 2600; }

std::string Hex(uint32_t Value, int Size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "$";
  for (int k = 2 * Size - 1; k >= 0; --k) s += digits[Value >> (4 * k) & 15];
  return s;
}

struct TMathCase {
  const char *Device;
  bool Pic18;
  int Sizes;     // operand sizes in the program: bit 0 one byte, bit 1 two, bit 2 four
  size_t Count;  // vectors per routine
};

// A program for the 8- and 16-bit routines and one for the 32-bit routines
// of each device. The PIC16F84A (1K words of code, the pseudo-registers in
// bank 0) has room for few vectors; the PIC18F4520 runs the same code as
// the PIC18F452 and gets fewer to keep the suite fast. (Six 32-bit
// routines share a program: the two mixed divisions beside the four.)
constexpr TMathCase MathCases[] = {
    {"P16F84A", false, 1 | 2, 6},  {"P16F84A", false, 4, 3},   {"P16F877A", false, 1 | 2, 40},
    {"P16F877A", false, 4, 24},    {"P18F452", true, 1 | 2, 48}, {"P18F452", true, 4, 40},
    {"P18F4520", true, 1 | 2, 16}, {"P18F4520", true, 4, 16},
};

class GpsimRtlMath : public ::testing::TestWithParam<TMathCase> {};

TEST_P(GpsimRtlMath, IntegerRoutinesMatchTheReference) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const TMathCase &c = GetParam();
  std::vector<TMathRoutine> routines;
  for (const TMathRoutine &r : MathRoutines(c.Pic18))
    if (c.Sizes & r.Size) routines.push_back(r);
  ASSERT_FALSE(routines.empty());
  std::vector<TPlannedVector> plan;
  const std::string source = MathProgram(routines, c.Count, plan);
  long cycles = 10000;
  for (const TPlannedVector &p : plan) cycles += CycleBound(*p.Routine);
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, c.Device, 8, source, cycles, b, run));
  const long long vec = ReadVariable(run, b.DbgFile, "vec", 2), fails = ReadVariable(run, b.DbgFile, "fails", 2);
  ASSERT_EQ(vec, static_cast<long long>(plan.size())) << "vectors checked";
  EXPECT_EQ(fails, 0);
  const long long first = ReadVariable(run, b.DbgFile, "first", 2);
  if (fails != 0 && first >= 0 && first < static_cast<long long>(plan.size())) {
    const TPlannedVector &p = plan[size_t(first)];
    const int z = p.Routine->Size;
    std::ostringstream got, expected;
    got << Hex(uint32_t(ReadVariable(run, b.DbgFile, "gotq", 4)) & Mask(z), z);
    expected << Hex(p.Expected.Result, z);
    if (p.Routine->Divides) {
      got << " rem " << Hex(uint32_t(ReadVariable(run, b.DbgFile, "gotr", 4)) & Mask(z), z);
      expected << " rem " << Hex(p.Expected.Remainder, z);
    }
    ADD_FAILURE() << "first failing vector " << first << ": " << p.Routine->LinkName << "(" << Hex(p.Operands.A, z)
                  << ", " << Hex(p.Operands.B, z) << ") gave " << got.str() << ", expected " << expected.str();
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimRtlMath, ::testing::ValuesIn(MathCases),
                         [](const ::testing::TestParamInfo<TMathCase> &info) {
                           return std::string(info.param.Device) + ((info.param.Sizes & 4) ? "_32bit" : "_8and16bit");
                         });

// The operators *, div and mod of the language reach the routines: the
// operands are set in an assembler block, so that nothing is folded at
// compile time.
struct TOperatorCase {
  const char *Type;
  int Size;
  bool Signed;
  int64_t A, B;
};
constexpr TOperatorCase OperatorCases[] = {
    {"byte", 1, false, 200, 7},           {"short", 1, true, -100, 7},         {"short", 1, true, 77, -9},
    {"word", 2, false, 54321, 123},       {"integer", 2, true, -12345, 67},    {"integer", 2, true, 12345, -67},
    {"dword", 4, false, 4000000000, 12345}, {"longint", 4, true, -2000000011, 12345},
    {"longint", 4, true, 123456789, -1000},
};

class GpsimRtlMathOperators : public ::testing::TestWithParam<const char *> {};

TEST_P(GpsimRtlMathOperators, MultiplyDivideAndModuloCallTheLibrary) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  std::ostringstream s, sets, ops;
  s << "program main;\n\nvar\n";
  for (size_t i = 0; i < std::size(OperatorCases); ++i) {
    const TOperatorCase &c = OperatorCases[i];
    s << "  a" << i << ", b" << i << ", m" << i << ", q" << i << ", r" << i << ": " << c.Type << ";\n";
    for (int k = 0; k < c.Size; ++k) {
      sets << "    MOVLW " << (uint64_t(c.A) >> (8 * k) & 0xFF) << "\n    MOVWF _a" << i << "+" << k << "\n";
      sets << "    MOVLW " << (uint64_t(c.B) >> (8 * k) & 0xFF) << "\n    MOVWF _b" << i << "+" << k << "\n";
    }
    ops << "  m" << i << " := a" << i << " * b" << i << ";\n  q" << i << " := a" << i << " div b" << i << ";\n  r" << i
        << " := a" << i << " mod b" << i << ";\n";
  }
  s << "\nbegin\n  asm\n" << sets.str() << "  end;\n" << ops.str() << "end.\n";
  const std::string device = GetParam();
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, device, 8, s.str(), 20000, b, run));
  for (size_t i = 0; i < std::size(OperatorCases); ++i) {
    const TOperatorCase &c = OperatorCases[i];
    SCOPED_TRACE(std::string(c.Type) + " " + std::to_string(c.A) + ", " + std::to_string(c.B));
    TMathRoutine mul{"", "", c.Size, c.Signed, c.Signed, false}, div{"", "", c.Size, c.Signed, c.Signed, true};
    const TMathVector v{uint32_t(c.A) & Mask(c.Size), uint32_t(c.B) & Mask(c.Size)};
    const std::string n = std::to_string(i);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "m" + n, c.Size), Reference(mul, v).Result);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "q" + n, c.Size), Reference(div, v).Result);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r" + n, c.Size), Reference(div, v).Remainder);
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimRtlMathOperators, ::testing::Values("P16F877A", "P18F452", "P18F4520"));

// Every integer row of the table is a routine of the family's math unit
// that names each pseudo-register it touches as the first operand of one of
// its instructions (interrupt context saving looks only there) and leaves
// STACK_14 and STACK_15 alone.
TEST(RtlMath, RoutinesNameTheirPseudoRegistersAsFirstOperands) {
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    const bool pic18 = device[1] == '1' && device[2] == '8';
    TTempDir dir;
    TE2eBuild b = BuildProgram(dir, device, 8, "program main;\nbegin\nend.\n");
    ASSERT_EQ(b.Status, 0) << b.Output;
    TQOBFile unit;
    ASSERT_EQ(unit.LoadFromFile(VariantObjectPath(b.CacheHome, device, 8, false,
                                                  b.DataRoot + "/Uses/" + (pic18 ? "p18" : "p16") + "/math.qob")),
              0);
    std::set<std::string> routines;
    std::string routine;
    std::set<std::string> first, any;
    auto finish = [&] {
      for (const std::string &cell : any) {
        EXPECT_TRUE(first.count(cell)) << routine << " names " << cell << " only as a later operand";
        EXPECT_TRUE(cell != "STACK_14" && cell != "STACK_15") << routine << " touches " << cell;
      }
      first.clear();
      any.clear();
    };
    for (int i = 0; i < unit.Count(); ++i) {
      const TQOBStructure &r = *unit[i];
      if (r.Ints[0] == 200) {
        routine = r.Strs[0];
        routines.insert(LowerCase("_" + routine));
      } else if (r.Ints[0] == 299) {
        finish();
      } else if (r.Ints[0] == 210 || r.Ints[0] == 211) {
        for (int k = 0; k < 3; ++k) {
          std::string op = UpperCase(Trim(r.Strs[size_t(k)]));
          op = op.substr(0, op.find('+'));
          if (op.compare(0, 6, "STACK_") != 0) continue;
          any.insert(op);
          if (k == 0) first.insert(op);
        }
      }
    }
    for (const TMathRoutine &m : MathRoutines(pic18))
      EXPECT_TRUE(routines.count(m.LinkName)) << m.LinkName << " is missing from the math unit";
  }
}

}  // namespace
