// String concatenation, built with kolva-build:
// - GpsimConcatenation (P16F877A, P18F452, run in gpsim): the values of
//   chains of concatenations in every place a chain stands (an assignment
//   in the main block and in a routine, through a by-reference parameter,
//   an argument, two arguments of one call, parenthesised chains on either
//   side, function results and string constants among the operands, a
//   result cut to its destination);
// - E2eConcatenation: a chain takes one work buffer of its destination's
//   size however many parts it has, in the main block and in a routine, so
//   that the RAM a program uses does not grow with the parts.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

// t = 'ab', u = 'cde', w7 = 'MNOPQRS'; TL holds 12 characters.
const char *const Declarations =
    "program main;\n"
    "type\n  TL = string[12];\n"
    "var\n  t, u: string[4];\n  w7: string[7];\n";

const char *const Routines =
    "function Fs(k: byte): string[4];\nbegin\n  if k = 1 then\n    result := 'F1'\n  else\n"
    "    result := 'G22';\nend;\n\n";

const char *const Inputs = "  t := 'ab';\n  u := 'cde';\n  w7 := 'MNOPQRS';\n";

struct TResult {
  const char *Name, *Expected;
};

struct TProgram {
  const char *Name;
  const char *Globals;   // the result variables
  const char *Routines;  // routines of the cases
  const char *Body;      // statements of the main block
  std::vector<TResult> Results;
};

const TProgram Programs[] = {
    {"chains in assignments",
     "  r1, r2, r3, r4, r5, r6: TL;\n",
     "procedure InRoutine;\nvar lw: TL;\nbegin\n  lw := u + t + t + u;\n  r5 := lw;\nend;\n\n"
     "procedure ThroughParameter(var d: TL);\nbegin\n  d := t + u + t + u + t + u;\nend;\n\n",
     "  r1 := t + u + t + u + t;\n"
     "  r2 := u + t + u + t + u + t + u + t;\n"
     "  r3 := (t + u) + (u + t);\n"
     "  r4 := t + (u + t) + u;\n"
     "  InRoutine;\n"
     "  ThroughParameter(r6);\n",
     {{"r1", "abcdeabcdeab"},
      {"r2", "cdeabcdeabcd"},
      {"r3", "abcdecdeab"},
      {"r4", "abcdeabcde"},
      {"r5", "cdeababcde"},
      {"r6", "abcdeabcdeab"}}},
    {"chains as arguments",
     "  r1, r2, r3, r4: TL;\n",
     "procedure Keep(var s: TL);\nbegin\n  r1 := s;\nend;\n\n"
     "procedure Keep2(var a: TL; var b: TL);\nbegin\n  r2 := a;\n  r3 := b;\nend;\n\n"
     "procedure KeepInRoutine;\nbegin\n  Keep(u + t + u);\n  r4 := r1;\nend;\n\n",
     "  KeepInRoutine;\n"
     "  Keep(t + u + t);\n"
     "  Keep2(t + u, u + t + t);\n",
     {{"r1", "abcdeab"}, {"r2", "abcde"}, {"r3", "cdeabab"}, {"r4", "cdeabcde"}}},
    {"function results and constants among the operands",
     "  r1, r2, r3, r4, r5, r6: TL;\n",
     "",
     "  r1 := Fs(1) + Fs(2) + t;\n"
     "  r2 := 'x' + t + 'yz' + u;\n"
     "  r3 := w7 + w7;\n"
     "  r4 := t + u + Fs(2) + t;\n"
     "  r5 := (t + u) + Fs(1);\n"
     "  r6 := Fs(1) + (t + u) + w7;\n",
     {{"r1", "F1G22ab"},
      {"r2", "xabyzcde"},
      {"r3", "MNOPQRSMNOPQ"},
      {"r4", "abcdeG22ab"},
      {"r5", "abcdeF1"},
      {"r6", "F1abcdeMNOPQ"}}},
};

std::string ProgramText(const TProgram &p) {
  std::ostringstream s;
  s << Declarations << p.Globals << "\n" << Routines << p.Routines << "begin\n" << Inputs << p.Body << "end.\n";
  return s.str();
}

// The characters of a string variable and its terminating zero.
::testing::AssertionResult HoldsString(const TE2eRun &Run, int Address, const std::string &Text) {
  if (Address < 0) return ::testing::AssertionFailure() << "no address";
  std::string found;
  for (size_t k = 0; k <= Text.size(); ++k) {
    auto it = Run.Ram.find(Address + int(k));
    if (it == Run.Ram.end()) return ::testing::AssertionFailure() << "byte " << k << " not dumped";
    found += char(it->second);
  }
  if (found == Text + std::string(1, '\0')) return ::testing::AssertionSuccess();
  std::string shown;
  for (char c : found) shown += c >= 32 && c < 127 ? std::string(1, c) : "\\" + std::to_string(int(uint8_t(c)));
  return ::testing::AssertionFailure() << "holds '" << shown << "' instead of '" << Text << "' and its zero";
}

class GpsimConcatenation : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimConcatenation, ChainsHoldTheirValuesWhereverTheyStand) {
  const std::string device = GetParam();
  for (const TProgram &p : Programs) {
    const std::string source = ProgramText(p);
    SCOPED_TRACE(device + ", " + p.Name + "\n" + source);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    const ::testing::AssertionResult ran = BuildAndRun(dir, device, 8, source, 300000, b, run);
    if (!ran) {
      ADD_FAILURE() << ran.message();
      continue;
    }
    for (const TResult &r : p.Results)
      EXPECT_TRUE(HoldsString(run, VariableAddress(b.DbgFile, r.Name), r.Expected)) << r.Name;
    EXPECT_TRUE(HoldsString(run, VariableAddress(b.DbgFile, "t"), "ab"));
    EXPECT_TRUE(HoldsString(run, VariableAddress(b.DbgFile, "u"), "cde"));
  }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimConcatenation, ::testing::Values("P16F877A", "P18F452"));

// ---------------------------------------------------------------- RAM

// "t + u + t + ..." with Parts operands.
std::string Chain(int Parts) {
  std::string e = "t";
  for (int i = 1; i < Parts; ++i) e += i % 2 ? " + u" : " + t";
  return e;
}

int UsedRam(const TE2eBuild &b) {
  std::smatch m;
  if (!std::regex_search(b.Output, m, std::regex("Used RAM: (\\d+)"))) return -1;
  return std::stoi(m[1]);
}

// The chain of the issue: t, u: string[4], ws: string[20]; on the PIC16F877A
// five parts were refused for want of RAM below 100h, six to eight for want
// of a bank, and every part took 21 bytes more.
TEST(E2eConcatenation, AChainTakesOneWorkBufferWhateverItsParts) {
  struct TPlace {
    const char *Name;
    const char *Target;       // the destination of the chain
    const char *Head, *Tail;  // around "Target := <chain>;"
  };
  const TPlace places[] = {
      {"main block", "ws", "begin\n  t := 'ab';\n  u := 'cde';\n", "end.\n"},
      {"routine", "lw",
       "procedure Join;\nvar lw: string[20];\nbegin\n",
       "  ws := lw;\nend;\n\nbegin\n  t := 'ab';\n  u := 'cde';\n  Join;\nend.\n"},
  };
  for (const char *device : {"P16F877A", "P18F452"})
    for (const TPlace &place : places) {
      int two = -1;
      for (int parts = 2; parts <= 8; ++parts) {
        std::ostringstream s;
        s << "program main;\nvar\n  t, u: string[4];\n  ws: string[20];\n\n"
          << place.Head << "  " << place.Target << " := " << Chain(parts) << ";\n"
          << place.Tail;
        SCOPED_TRACE(std::string(device) + ", " + place.Name + ", " + std::to_string(parts) + " parts\n" + s.str());
        TTempDir dir;
        const TE2eBuild b = BuildProgram(dir, device, 8, s.str());
        ASSERT_EQ(b.Status, 0) << b.Output;
        const int used = UsedRam(b);
        ASSERT_GT(used, 0) << b.Output;
        if (parts == 2)
          two = used;
        else
          EXPECT_EQ(used, two) << b.Output;
      }
    }
}

}  // namespace

namespace {

// ---------------------------------------------------------------- messages

// What the linker says of the RAM and the routines that concatenations take
// names what the program wrote: the work buffer of a routine's string
// concatenations, the concatenations that call strcat2 in both threads, and
// a routine that declares no variables but holds the compiler's buffer.
TEST(E2eConcatenation, MessagesNameWhatTheProgramWrote) {
  struct TCase {
    const char *Name;
    const char *Devices[2];
    const char *Source;
    const char *Expected;
  };
  const TCase cases[] = {
      {"a work buffer beyond the RAM that FSR reaches",
       {"P16F877A", nullptr},
       "program main;\nvar\n  t, u: string[4];\n  ws: string[40];\n  big, big2: array[0..79] of byte;\n  i: byte;\n"
       "begin\n  t := 'ab';\n  u := 'cde';\n  for i := 0 to 79 do\n  begin\n    big[i] := i;\n    big2[i] := i;\n"
       "  end;\n  ws := t + u + t;\nend.\n",
       "Linker error: Not enough RAM below 100h for a variable reached through FSR  (the work buffer of the string "
       "concatenations of main, 41 bytes)"},
      {"concatenations in both threads",
       {"P16F877A", "P18F452"},
       "program main;\nvar\n  t, u: string[4];\n  ws, wi: string[10];\n\n"
       "procedure interrupt;\nbegin\n  wi := t + u;\nend;\n\n"
       "begin\n  t := 'ab';\n  u := 'cde';\n  ws := t + u;\nend.\n",
       "Linker error: Reentrancy not allowed: function [strcat2] called in both main and interrupt threads  (by "
       "string concatenation in interrupt and in main)"},
      {"a routine whose only local is the compiler's",
       {"P16F877A", "P18F452"},
       "program main;\nvar\n  t, u: string[4];\n  ws: string[10];\n\n"
       "procedure Show;\nbegin\n  ws := t + u;\nend;\n\n"
       "procedure interrupt;\nbegin\n  Show;\nend;\n\n"
       "begin\n  t := 'ab';\n  u := 'cde';\n  Show;\nend.\n",
       "Linker error: Reentrancy not allowed: function [Show] called in both main and interrupt threads  (the locals "
       "of Show are the compiler's: the work buffer of the string concatenations of Show)"},
  };
  for (const TCase &c : cases)
    for (const char *device : c.Devices) {
      if (!device) continue;
      SCOPED_TRACE(std::string(device) + ", " + c.Name + "\n" + c.Source);
      TTempDir dir;
      const TE2eBuild b = BuildProgram(dir, device, 8, c.Source);
      EXPECT_NE(b.Status, 0);
      EXPECT_NE(b.Output.find(c.Expected), std::string::npos) << b.Output;
    }
}

}  // namespace
