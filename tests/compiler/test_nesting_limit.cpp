// The nesting limit of the parser: statements, expression factors, type
// denoters and routine blocks each take a level of one count, and the first
// level past TPascalCompiler::MaxNesting is error 54 instead of a recursion
// that runs the compiler out of stack (the sanitized build, whose frames are
// large, runs these with the default 8 MB stack). Types are also limited in
// depth, however they are built, to what the walks of types follow.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "FrontEndHarness.h"

using namespace frontend;

namespace {

constexpr int kLimit = TPascalCompiler::MaxNesting;
constexpr int kTypeLimit = TPascalCompiler::MaxTypeNesting;

std::string Repeat(const std::string &s, int n) {
  std::string r;
  r.reserve(s.size() * size_t(n));
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// A program whose one line of declarations is line 2 and whose main body
// starts on line 4.
std::string Program(const std::string &Declarations, const std::string &Body) {
  return "program test;\n" + Declarations + "\nbegin\n" + Body + "\nend.\n";
}

struct TDeepCase {
  const char *Name;
  int Depth;  // how deep the fuzzing campaign nested it
  std::function<std::string(int)> Source;
};

const char *const kVars = "var x, y: byte; iw: integer; a: array[0..3] of byte;";

const TDeepCase kDeepCases[] = {
    {"parentheses", 10000, [](int n) { return Program(kVars, "x := " + Repeat("(", n) + "1" + Repeat(")", n) + ";"); }},
    {"indexes", 5000, [](int n) { return Program(kVars, "x := " + Repeat("a[", n) + "0" + Repeat("]", n) + ";"); }},
    {"built-in calls", 10000, [](int n) { return Program(kVars, "x := " + Repeat("lo(", n) + "x" + Repeat(")", n) + ";"); }},
    {"function calls", 10000,
     [](int n) {
       return Program(std::string(kVars) + "\nfunction fn(v: byte): byte; begin fn := v; end;",
                      "x := " + Repeat("fn(", n) + "x" + Repeat(")", n) + ";");
     }},
    {"unary minus", 50000, [](int n) { return Program(kVars, "iw := " + Repeat("- ", n) + "iw;"); }},
    {"not", 50000, [](int n) { return Program(kVars, "x := " + Repeat("not ", n) + "x;"); }},
    {"bit numbers", 50000, [](int n) { return Program(kVars, "x := x" + Repeat(".x", n) + ";"); }},
    {"begin", 50000, [](int n) { return Program(kVars, Repeat("begin ", n) + "x := 1" + Repeat(" end", n) + ";"); }},
    {"if", 20000, [](int n) { return Program(kVars, Repeat("if x = 0 then ", n) + "x := 1;"); }},
    {"while", 20000, [](int n) { return Program(kVars, Repeat("while x = 0 do ", n) + "x := 1;"); }},
    {"with", 50000, [](int n) { return Program(kVars, Repeat("with x do ", n) + "x := 1;"); }},
    {"records", 20000,
     [](int n) { return Program("type t = " + Repeat("record a: ", n) + "byte" + Repeat("; end", n) + ";", ""); }},
    {"arrays", 20000, [](int n) { return Program("var v: " + Repeat("array[0..0] of ", n) + "byte;", ""); }},
    {"routines", 5000,
     [](int n) {
       std::string s;
       for (int i = 0; i < n; ++i) s += "procedure p" + std::to_string(i) + ";\n";
       return Program(s + Repeat("begin end;\n", n), "");
     }},
};

}  // namespace

// Nesting that real programs never reach still compiles; the depths the
// fuzzing campaign crashed the compiler with are error 54, first of all
// errors, on the line of the nesting.
TEST(NestingLimit, DeepNestingIsErrorFiftyFourNotACrash) {
  for (const TDeepCase &c : kDeepCases) {
    SCOPED_TRACE(c.Name);
    TFrontEndResult fine = CompileSnippet(c.Source(20), Pic16);
    EXPECT_EQ(fine.ErrorCount, 0) << fine.MessagesText();
    TFrontEndResult deep = CompileSnippet(c.Source(c.Depth), Pic16);
    ASSERT_NE(deep.First(), nullptr);
    EXPECT_EQ(deep.First()->Number, 54) << deep.MessagesText().substr(0, 400);
    EXPECT_NE(deep.First()->Text.find("Too many nested levels (more than " + std::to_string(kLimit)),
              std::string::npos)
        << deep.First()->Text;
    EXPECT_NE(deep.Result, 0);
    EXPECT_GT(deep.ErrorCount, 0);
  }
}

// The limit is exact: the main block, the assignment and the innermost
// constant take three levels, each parenthesis one more. At the limit the
// program compiles; one parenthesis more is error 54 at the token that
// opens the level past it.
TEST(NestingLimit, FirstLevelPastTheLimitIsReportedAtItsToken) {
  for (const char *device : {Pic16, Pic18}) {
    SCOPED_TRACE(device);
    const int fits = kLimit - 3;
    auto source = [](int n) { return Program(kVars, "x := " + Repeat("(", n) + "1" + Repeat(")", n) + ";"); };
    TFrontEndResult atLimit = CompileSnippet(source(fits), device);
    EXPECT_EQ(atLimit.ErrorCount, 0) << atLimit.MessagesText();
    TFrontEndResult past = CompileSnippet(source(fits + 1), device);
    ASSERT_NE(past.First(), nullptr);
    EXPECT_EQ(past.First()->Format(), "E 54 @4:" + std::to_string(6 + fits + 1) + " Too many nested levels (more than " +
                                          std::to_string(kLimit) + ")");
  }
}

// A type is at most MaxTypeNesting levels of arrays, records and pointers,
// whether one denoter nests them or named types build them up one by one;
// a record that points to itself is not deep.
TEST(NestingLimit, TypesDeeperThanTheirWalksFollowAreErrorFiftyFour) {
  auto arrays = [](int n) { return Program("var v: " + Repeat("array[0..0] of ", n) + "byte;", ""); };
  auto records = [](int n) {
    return Program("var v: " + Repeat("record a: ", n) + "byte" + Repeat("; end", n) + ";", "");
  };
  auto named = [](int n) {
    std::string s = "type t0 = array[0..0] of byte;\n";
    for (int i = 1; i < n; ++i)
      s += "type t" + std::to_string(i) + " = " + (i % 3 == 1 ? "record a: t" + std::to_string(i - 1) + "; end;\n"
                                                          : "array[0..0] of t" + std::to_string(i - 1) + ";\n");
    return Program(s + "var v: t" + std::to_string(n - 1) + ";", "");
  };
  auto pointers = [](int n) {
    std::string s = "type t0 = record b: byte; end;\n";
    for (int i = 1; i < n; ++i) s += "type t" + std::to_string(i) + " = ^t" + std::to_string(i - 1) + ";\n";
    return Program(s, "");
  };
  const struct {
    const char *Name;
    std::function<std::string(int)> Source;
  } cases[] = {{"arrays", arrays}, {"records", records}, {"named types", named}, {"pointers", pointers}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TFrontEndResult fits = CompileSnippet(c.Source(kTypeLimit), Pic16);
    EXPECT_EQ(fits.ErrorCount, 0) << fits.MessagesText();
    TFrontEndResult deep = CompileSnippet(c.Source(kTypeLimit + 1), Pic16);
    ASSERT_NE(deep.First(), nullptr);
    EXPECT_EQ(deep.First()->Text,
              "Too many nested levels (a type more than " + std::to_string(kTypeLimit) + " deep)");
  }
  TFrontEndResult list = CompileSnippet(
      Program("type node = record next: ^node; v: byte; end;\nvar n: node;", "n.v := 1;"), Pic16);
  EXPECT_EQ(list.ErrorCount, 0) << list.MessagesText();
}
