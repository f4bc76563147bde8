// GpsimOperatorForms: an operator gives one value for the same values,
// whatever form its operands take. Each computation is one operator over
// two integer types (every operator over every pair of the six types, and
// the unary ones over each type), with values at and inside the edges of
// the types, written side by side as
//  - two variables (volatile: computed when the program runs),
//  - a variable and a typed constant of the other operand's type, either
//    way round, and two typed constants (folded),
//  - a number where the number's own type is the operand's (a byte 200, a
//    short -5), on either side and on both (folded),
//  - a sum holding the left operand ((a + z) with z = 0 of its type),
// stored into a variable of a destination type that changes from one
// computation to the next, and each form but the sum again in a
// condition, compared with the value the rules give it there. (In a
// condition a sum is computed as wide as its exact value needs, wider than
// its operand, and the rules leave a difference of unsigned values and the
// bitwise operators in the width they are given.) The first form's value is
// compared with the rules (ValueRules.h); every other form is compared
// with it by the program itself (a bit of a byte per form, which the rules
// say must be clear), and a byte per computation records which forms of
// the condition hold (the form compared with the first form's value in a
// condition, by a relation that changes from one computation to the
// next).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "ValueRules.h"

namespace {

constexpr TType IntegerTypes[] = {tByte, tShort, tWord, tInteger, tDword, tLongint};
// The form (a + z) op b, second of every computation's forms.
constexpr size_t SumForm = 1;

// Values at and inside the edges of each type.
std::vector<int64_t> EdgeValues(TType t) {
  switch (t) {
    case tByte: return {0, 1, 7, 127, 128, 200, 255};
    case tShort: return {-128, -127, -7, -1, 0, 1, 5, 127};
    case tWord: return {0, 3, 255, 256, 32767, 32768, 60000, 65535};
    case tInteger: return {-32768, -32767, -300, -7, -1, 0, 2, 255, 256, 32767};
    case tDword: return {0, 9, 65535, 65536, 2147483647, 2147483648LL, 3000000000LL, 4294967295LL};
    default: return {INT32_MIN, INT32_MIN + 1, -70000, -7, -1, 0, 3, 65536, INT32_MAX};
  }
}

// The shift counts drawn (of the count's type): small ones, the low byte's
// edges and counts whose low byte differs from the value.
std::vector<int64_t> CountValues(TType t) {
  switch (t) {
    case tByte: return {0, 1, 3, 7, 8, 9, 31, 255};
    case tShort: return {1, 2, 7, -1, -128, 127};
    case tWord: return {1, 5, 15, 256, 257, 65535};
    case tInteger: return {1, 6, -255, -1, 256, 32767};
    case tDword: return {1, 12, 31, 65537, 4294967295LL};
    default: return {1, 4, -1, -255, 65540, INT32_MIN};
  }
}

std::string Text(int64_t v) { return v < 0 ? "(" + std::to_string(v) + ")" : std::to_string(v); }

struct TComputation {
  std::string Op;         // + - * div mod and or xor shl shr, "neg", "not"
  TType Left = tByte, Right = tByte, Dest = tByte;
  int64_t A = 0, B = 0;
  bool Unary() const { return Op == "neg" || Op == "not"; }
};

class TFormsWriter {
public:
  explicit TFormsWriter(const std::vector<TComputation> &Computations) : FComputations(Computations) {}

  // The forms of computation n, the two variables first.
  std::vector<std::string> Forms(size_t n) const {
    const TComputation &c = FComputations[n];
    const std::string k = std::to_string(n);
    const std::string a = Var(c.Left, 'a'), b = Var(c.Right, 'b'), z = Var(c.Left, 'z');
    const std::string ka = "KA" + k, kb = "KB" + k;
    std::vector<std::string> forms;
    auto apply = [&](const std::string &x, const std::string &y) {
      if (c.Op == "neg") return "-" + x;
      if (c.Op == "not") return "not " + x;
      return x + " " + c.Op + " " + y;
    };
    const bool literalA = TypeOfLiteral(c.A) == c.Left, literalB = TypeOfLiteral(c.B) == c.Right;
    forms.push_back(apply(a, b));
    forms.push_back(apply("(" + a + " + " + z + ")", b));
    forms.push_back(apply(ka, b));
    if (!c.Unary()) {
      forms.push_back(apply(a, kb));
      forms.push_back(apply(ka, kb));
      if (literalB) forms.push_back(apply(a, Text(c.B)));
      if (literalA && literalB) forms.push_back(apply(Text(c.A), Text(c.B)));
    }
    if (literalA) forms.push_back(apply(Text(c.A), b));
    return forms;
  }

  // The environment of the rules: the operand variables, typed constants
  // and the results as the program declares them.
  void Environment(size_t n, TEnvironment &env) const {
    const TComputation &c = FComputations[n];
    const std::string k = std::to_string(n);
    env.Values[Lower(Var(c.Left, 'a'))] = IntValue(c.Left, c.A);
    env.Values[Lower(Var(c.Left, 'z'))] = IntValue(c.Left, 0);
    TValue ka = IntValue(c.Left, c.A, true);
    ka.TypedConstant = true;
    env.Values["ka" + k] = ka;
    if (!c.Unary()) {
      env.Values[Lower(Var(c.Right, 'b'))] = IntValue(c.Right, c.B);
      TValue kb = IntValue(c.Right, c.B, true);
      kb.TypedConstant = true;
      env.Values["kb" + k] = kb;
    }
  }

  // The value of a form stored into the destination, by the rules.
  TValue Stored(size_t n, const std::string &form) const {
    TEnvironment env;
    Environment(n, env);
    const TType d = FComputations[n].Dest;
    env.Values["r"] = IntValue(d, 0);
    TEvaluator(env, "r := " + form).RunStatements();
    return env.Values["r"];
  }

  // The comparison computation n's condition forms are compared with K by
  // (its ordered ones read the constant in the wider operand's type).
  static std::string Relation(size_t n) {
    static const char *const relations[] = {"=", ">=", "<", "<>", ">", "<="};
    return relations[n % 6];
  }

  // Whether "(form) relation K" holds in a condition, by the rules.
  bool Holds(size_t n, const std::string &form, const std::string &k) const {
    TEnvironment env;
    Environment(n, env);
    env.Values["r"] = IntValue(tByte, 0);
    TEvaluator(env, "if (" + form + ") " + Relation(n) + " " + k + " then r := 1 else r := 2").RunStatements();
    return env.Values["r"].Int == 1;
  }

  // The constant a computation's condition forms are compared with: the
  // value of the two variables' form in a condition (read back as the type
  // the rules give it there).
  std::string ConditionConstant(size_t n) const {
    TEnvironment env;
    Environment(n, env);
    TEvaluator e(env, Forms(n)[0]);
    const TValue v = e.ExpressionIn(TContext::Condition());
    return Text(v.Int);
  }

  std::string Program(size_t first, size_t count) const {
    std::string constants, vars, routines, main;
    for (TType t : IntegerTypes) {
      vars += "  " + Var(t, 'a') + ", " + Var(t, 'b') + ", " + Var(t, 'z') + ": " + TypeName(t) + "; volatile;\n";
      vars += "  " + Var(t, 't') + ": " + TypeName(t) + ";\n";
    }
    for (size_t n = first; n < first + count; ++n) {
      const TComputation &c = FComputations[n];
      const std::string k = std::to_string(n);
      constants += "  KA" + k + ": " + TypeName(c.Left) + " = " + std::to_string(c.A) + ";\n";
      if (!c.Unary()) constants += "  KB" + k + ": " + TypeName(c.Right) + " = " + std::to_string(c.B) + ";\n";
      vars += "  R" + k + ": " + TypeName(c.Dest) + ";\n  F" + k + ", C" + k + ": byte;\n";
      const std::vector<std::string> forms = Forms(n);
      const std::string t = Var(c.Dest, 't'), r = "R" + k;
      std::string body = "  " + Var(c.Left, 'a') + " := " + Text(c.A) + ";\n  " + Var(c.Left, 'z') + " := 0;\n";
      if (!c.Unary()) body += "  " + Var(c.Right, 'b') + " := " + Text(c.B) + ";\n";
      body += "  F" + k + " := 0;\n  C" + k + " := 0;\n  " + r + " := " + forms[0] + ";\n";
      for (size_t f = 1; f < forms.size(); ++f)
        body += "  " + t + " := " + forms[f] + ";\n  if " + t + " <> " + r + " then F" + k + " := F" + k + " or " +
                std::to_string(1 << (f - 1)) + ";\n";
      const std::string kc = ConditionConstant(n);
      for (size_t f = 0; f < forms.size(); ++f)
        if (f != SumForm)
          body += "  if (" + forms[f] + ") " + Relation(n) + " " + kc + " then C" + k + " := C" + k + " or " +
                  std::to_string(1 << f) + ";\n";
      routines += "procedure P" + k + ";\nbegin\n" + body + "end;\n\n";
      main += "  P" + k + ";\n";
    }
    return "program forms;\n\nconst\n" + constants + "\nvar\n" + vars + "  KDONE: byte;\n\n" + routines +
           "begin\n  KDONE := 0;\n" + main + "  KDONE := 165;\nend.\n";
  }

  static std::string Var(TType t, char role) { return std::string("Q") + role + "_" + TypeName(t); }

private:
  const std::vector<TComputation> &FComputations;

  static std::string Lower(std::string s) {
    for (char &ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }
};

// Whether the rules define every form of c (no division by zero, no most
// negative value divided by -1, nothing beyond what they rule).
bool Defined(const TFormsWriter &w, size_t n) {
  try {
    for (const std::string &f : w.Forms(n)) {
      if (!w.Stored(n, f).Ruled) return false;
    }
    w.ConditionConstant(n);
    return true;
  } catch (const EUndefined &) {
    return false;
  }
}

// Every operator over every pair of types (the unary ones over each type,
// twice), with values drawn from the edges by a fixed walk; the
// destination goes round the six types.
std::vector<TComputation> Computations() {
  static const char *const binary[] = {"+", "-", "*", "div", "mod", "and", "or", "xor", "shl", "shr"};
  std::vector<TComputation> all;
  uint32_t walk = 12345;
  auto next = [&walk](size_t n) {
    walk = walk * 1103515245u + 12345u;
    return size_t(walk >> 16) % n;
  };
  size_t destination = 0;
  auto add = [&](TComputation c) {
    c.Dest = IntegerTypes[destination++ % 6];
    all.push_back(c);
  };
  for (const char *op : binary)
    for (TType l : IntegerTypes)
      for (TType r : IntegerTypes) {
        const bool shift = std::string(op) == "shl" || std::string(op) == "shr";
        const std::vector<int64_t> left = EdgeValues(l), right = shift ? CountValues(r) : EdgeValues(r);
        TComputation c{op, l, r, tByte, left[next(left.size())], right[next(right.size())]};
        // A divisor 0 and the most negative value divided by -1 are not
        // ruled: another pair is drawn.
        for (int tries = 0; tries < 8 && (std::string(op) == "div" || std::string(op) == "mod") &&
                            (c.B == 0 || (c.B == -1 && c.A == Row(l).Low));
             ++tries)
          c.B = right[next(right.size())];
        add(c);
      }
  for (const char *op : {"neg", "not"})
    for (TType t : IntegerTypes)
      for (int k = 0; k < 2; ++k) {
        const std::vector<int64_t> values = EdgeValues(t);
        add({op, t, tByte, tByte, values[next(values.size())], 0});
      }
  return all;
}

// Computations per program: what a PIC16F877A's code pages hold.
size_t PerProgram(const std::string &device) { return device.compare(0, 3, "P18") == 0 ? 40 : 14; }

class GpsimOperatorForms : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimOperatorForms, EveryFormOfAnOperatorGivesTheRulesValue) {
  const std::string device = GetParam();
  std::vector<TComputation> all = Computations();
  // The PIC16F628A (2K words) takes every third computation.
  if (device == "P16F628A") {
    std::vector<TComputation> some;
    for (size_t n = 0; n < all.size(); n += 3) some.push_back(all[n]);
    all = some;
  }
  const TFormsWriter writer(all);
  std::vector<bool> defined(all.size());
  for (size_t n = 0; n < all.size(); ++n) defined[n] = Defined(writer, n);
  const size_t per = PerProgram(device) / (device == "P16F628A" ? 3 : 1);
  for (size_t first = 0; first < all.size(); first += per) {
    const size_t count = std::min(per, all.size() - first);
    SCOPED_TRACE(device + ": computations " + std::to_string(first) + " to " + std::to_string(first + count - 1));
    const std::string source = writer.Program(first, count);
    TTempDir dir;
    TE2eBuild build;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, device, 8, source, 4000000, build, run)) << source;
    ASSERT_EQ(ReadVariable(run, build.DbgFile, "KDONE", 1), 165) << "the program did not run to its end\n" << source;
    for (size_t n = first; n < first + count; ++n) {
      if (!defined[n]) continue;
      const TComputation &c = all[n];
      const std::string k = std::to_string(n);
      const std::vector<std::string> forms = writer.Forms(n);
      const TValue expected = writer.Stored(n, forms[0]);
      const std::string what = c.Op + " of " + TypeName(c.Left) + " " + std::to_string(c.A) +
                               (c.Unary() ? "" : " and " + TypeName(c.Right) + " " + std::to_string(c.B)) +
                               " into " + TypeName(c.Dest);
      EXPECT_EQ(ReadVariable(run, build.DbgFile, "R" + k, SizeOf(c.Dest)), Image(expected)) << what << ": "
                                                                                             << forms[0];
      // The rules give every form the same value and the same truth in a
      // condition.
      int holds = 0;
      const std::string kc = writer.ConditionConstant(n);
      int conditions = 0;
      for (size_t f = 0; f < forms.size(); ++f) {
        EXPECT_EQ(Image(writer.Stored(n, forms[f])), Image(expected)) << what << ": the rules for " << forms[f];
        if (f == SumForm) continue;
        conditions |= 1 << f;
        if (writer.Holds(n, forms[f], kc)) holds |= 1 << f;
      }
      const long long differs = ReadVariable(run, build.DbgFile, "F" + k, 1);
      EXPECT_EQ(differs, 0) << what << ": forms that stored another value than " << forms[0] << " (bit k: form k + 1)";
      for (size_t f = 1; f < forms.size(); ++f)
        if (differs >= 0 && (differs >> (f - 1) & 1)) ADD_FAILURE() << what << ": " << forms[f] << " differs";
      // The rules hold every form to one truth.
      EXPECT_TRUE(holds == conditions || holds == 0) << what << ": the rules' conditions";
      EXPECT_EQ(ReadVariable(run, build.DbgFile, "C" + k, 1), holds)
          << what << ": forms whose condition (form) " << TFormsWriter::Relation(n) << " " << kc
          << " held, as bits";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimOperatorForms, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

}  // namespace

namespace {

// The statement's lines of the listing: from its source line to the next.
std::string StatementCode(const std::string &asmFile, const std::string &statement) {
  const std::string text = ReadFileBytes(asmFile);
  const size_t at = text.find("\t" + statement);
  if (at == std::string::npos) return "";
  const size_t end = text.find(";", text.find('\n', at));
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

// Holding both values costs nothing where the narrower type holds them
// already: a short divided by a small constant is divided as a short (the
// quotient of the values is the same), and a quotient stored into a byte
// keeps no byte it does not store; an unsigned value is shifted in zeros
// under a signed destination, as under an unsigned one.
TEST(OperatorFormsCode, OperandsOfOneSignednessKeepTheirCode) {
  struct TCase {
    const char *Device, *Declarations, *Statement, *Present, *Absent;
  } cases[] = {
      {"P16F877A", "x: short; volatile;\n  r: short;", "r := x div 3", "_div_8x8_s", "_div_16x16_s"},
      {"P16F877A", "x: short; volatile;\n  r: byte;", "r := x mod 7", "_div_8x8_s", "_div_16x16_s"},
      {"P16F877A", "i: integer; volatile;\n  r: integer;", "r := i div 1000", "_div_16x16_s", "_div_32x32_s"},
      {"P18F452", "x: short; volatile;\n  r: short;", "r := x div 3", "_div_8x8_s", "_div_16x16_s"},
      {"P18F452", "i: integer; volatile;\n  r: integer;", "r := 1000 div i", "_div_16x16_s", "_div_32x32_s"},
      // A constant the narrower type cannot hold: the wider division.
      {"P16F877A", "x: short; volatile;\n  r: short;", "r := x div 200", "_div_16x16_s", "_div_8x8_s"},
      // No sign is copied in where the value has none.
      {"P16F877A", "b: byte; volatile;\n  n: word; volatile;\n  r: integer;", "r := b shr n", "RRF", "BSF\tSTACK_0+1, 7"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + ": " + c.Statement);
    TTempDir dir;
    const TE2eBuild b = BuildProgram(dir, c.Device, 8,
                                     std::string("program main;\nvar\n  ") + c.Declarations + "\nbegin\n  " +
                                         c.Statement + ";\nend.\n");
    ASSERT_EQ(b.Status, 0) << b.Output;
    const std::string code = StatementCode(b.AsmFile, c.Statement);
    ASSERT_FALSE(code.empty()) << ReadFileBytes(b.AsmFile);
    EXPECT_NE(code.find(c.Present), std::string::npos) << code;
    EXPECT_EQ(code.find(c.Absent), std::string::npos) << code;
  }
}

// A constant declared with its type is a value of that type also where its
// value's own type is the same (an integer -22106): negated, it is a signed
// value, in this unit and in a unit that uses it (the unit object keeps
// that it was declared so), as a variable of the type is.
TEST(GpsimTypedConstants, ADeclaredTypeHoldsInEveryUnit) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string consts = "unit consts;\nconst\n  KU: integer = -22106;\nend.\n";
  const std::string main =
      "program main;\nuses consts;\nconst\n  KI: integer = -22106;\nvar\n  vi: integer; volatile;\n"
      "  r1, r2, r3, kdone: byte;\nbegin\n  vi := -22106;\n  r1 := 2; r2 := 2; r3 := 2;\n"
      "  if -KI >= (-127) then r1 := 1;\n  if -KU >= (-127) then r2 := 1;\n  if -vi >= (-127) then r3 := 1;\n"
      "  kdone := 165;\nend.\n";
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    const TE2eBuild b = BuildFiles(dir, device, 8, {{"consts.zeul", consts}, {"main.zeul", main}}, "main.zeul");
    ASSERT_EQ(b.Status, 0) << b.Output;
    const TE2eRun run = RunHex(device, b.HexFile, 200000);
    ASSERT_TRUE(run.Ok) << run.Log;
    ASSERT_EQ(ReadVariable(run, b.DbgFile, "kdone", 1), 165);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r3", 1), 1) << "the variable";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r1", 1), 1) << "the constant of this unit";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r2", 1), 1) << "the constant of the unit it uses";
  }
}

// A folded constant computed in a type of the destination's width but the
// other signedness (10 - 12 of two bytes: 254) is stored as its bits, as
// the same operation of variables is: a for loop's bounds and a case label
// of a short take it as -2 (as a variable bound would be), and a store of it
// is not said to be cut a second time.
TEST(GpsimTypedConstants, AFoldedBoundIsStoredAsItsVariablesWouldBe) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  const std::string main =
      "program main;\nconst\n  BASE = 10;\nvar\n  s, vs, s2: short; volatile;\n  b10, b12: byte; volatile;\n"
      "  n1, n2, n3, c1, c2, kdone: byte;\nbegin\n  b10 := 10; b12 := 12;\n  n1 := 0; n2 := 0; n3 := 0;\n"
      "  for s := -5 to 10 - 12 do n1 := n1 + 1;\n  for s := 0 - 5 to BASE - 12 do n2 := n2 + 1;\n"
      "  for s := -5 to b10 - b12 do n3 := n3 + 1;\n  vs := -10;\n  c1 := 2;\n  case vs of\n    BASE - 20: c1 := 1;\n"
      "  end;\n  s2 := 0 - 5;\n  c2 := s2 = -5;\n  kdone := 165;\nend.\n";
  for (const char *device : {"P16F877A", "P18F452"}) {
    SCOPED_TRACE(device);
    TTempDir dir;
    const TE2eBuild b = BuildFiles(dir, device, 8, {{"main.zeul", main}}, "main.zeul");
    ASSERT_EQ(b.Status, 0) << b.Output;
    EXPECT_EQ(b.Output.find("does not fit in short"), std::string::npos) << b.Output;
    const TE2eRun run = RunHex(device, b.HexFile, 400000);
    ASSERT_TRUE(run.Ok) << run.Log;
    ASSERT_EQ(ReadVariable(run, b.DbgFile, "kdone", 1), 165);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "n3", 1), 4) << "the bound in variables";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "n1", 1), 4) << "a bound of numbers";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "n2", 1), 4) << "both bounds of numbers and a constant";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "c1", 1), 1) << "a case label";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "c2", 1), 255) << "a store";
  }
}
