// String concatenation, built with kolva-build:
// - GpsimConcatenation (P16F877A, P18F452, run in gpsim): the values of
//   chains of concatenations in every place a chain stands (an assignment
//   in the main block and in a routine, through a by-reference parameter,
//   an argument, two arguments of one call, parenthesised chains on either
//   side, function results and string constants among the operands, a
//   result cut to its destination);
// - GpsimChainTemporaries (P16F877A, P16F628A, P18F452): the first part of a
//   chain in every form is copied whole into the work buffer, also after a
//   chain into a shorter string; two statements of calls and chains share
//   their temporaries and build on the PIC16s;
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

// ---------------------------------------------------------------- first parts

// A program of its own and the strings it must leave.
struct TWholeProgram {
  const char *Name;
  const char *Source;
  std::vector<TResult> Results;
};

// Before each chain a shorter one ("gB := gB + 'x'", gB a string[3]) used a
// small work buffer: the chain after it (F0 + F0 into a string[10]) took
// only 4 bytes of its first part, without its zero ('abcdabcdef'). The first
// part of a chain in every form, after such a chain: a string function's
// result, a literal longer than the destination, a chain in parentheses, an
// element by a variable index, a record field, a string at its maximum
// length (first and inside), a by-reference parameter, a function's own
// result, a local, in the main block and in routines.
const TWholeProgram FirstParts[] = {
    {"first parts in the main block",
     "program main;\ntype\n  TR = record\n    n: byte;\n    s: string[6];\n  end;\n"
     "var\n  t, u: string[4];\n  gB: string[3];\n  gC, r1, r2, r3, r4, r5, full: string[10];\n"
     "  arr: array[2] of string[6];\n  rec: TR;\n  i: byte;\n\n"
     "function F0: string[10];\nbegin\n  result := 'abcdefghi';\nend;\n\n"
     "function F3: string[3];\nbegin\n  result := 'xyz';\nend;\n\n"
     "begin\n  t := 'ab';\n  u := 'cde';\n  gB := 'abc';\n  i := 1;\n  arr[0] := 'QQ';\n  arr[1] := '012345';\n"
     "  rec.s := 'fghijk';\n  full := '1234567890';\n"
     "  gB := gB + 'x';\n  gC := F0 + F0;\n"
     "  gB := gB + 'x';\n  r1 := 'LITERAL1234567' + t;\n"
     "  gB := gB + 'x';\n  r2 := (F3 + t) + u + F0;\n"
     "  gB := gB + 'x';\n  r3 := arr[i] + F3 + t;\n"
     "  gB := gB + 'x';\n  r4 := rec.s + F3 + t;\n"
     "  gB := gB + 'x';\n  r5 := full + F0;\n"
     "  full := F3 + full + F3;\nend.\n",
     {{"gC", "abcdefghia"},
      {"r1", "LITERAL123"},
      {"r2", "xyzabcdeab"},
      {"r3", "012345xyza"},
      {"r4", "fghijkxyza"},
      {"r5", "1234567890"},
      {"full", "xyz1234567"},
      {"gB", "abc"}}},
    {"first parts in routines",
     "program main;\nvar\n  t: string[4];\n  gB: string[3];\n  arr: array[2] of string[6];\n  i: byte;\n"
     "  r1, r2, r3, r4: string[10];\n\n"
     "function F3: string[3];\nbegin\n  result := 'xyz';\nend;\n\n"
     "function F0: string[10];\nbegin\n  result := 'abcdefghi';\nend;\n\n"
     "procedure ByRef(var p: string[6]; var d: string[10]);\nbegin\n  gB := gB + 'x';\n  d := p + F3 + t;\nend;\n\n"
     "function InFn: string[10];\nbegin\n  gB := gB + 'x';\n  result := F0 + F0;\nend;\n\n"
     "function Twice: string[8];\nbegin\n  result := 'ABCDE';\n  gB := gB + 'x';\n  result := result + result;\nend;\n\n"
     "procedure Locals;\nvar l: string[8];\nbegin\n  gB := gB + 'x';\n  l := 'klmnopq';\n  r4 := l + F3 + F3;\nend;\n\n"
     "begin\n  t := 'ab';\n  gB := 'abc';\n  i := 1;\n  arr[1] := '012345';\n  ByRef(arr[i], r1);\n  r2 := InFn;\n"
     "  r3 := Twice + t;\n  Locals;\nend.\n",
     {{"r1", "012345xyza"}, {"r2", "abcdefghia"}, {"r3", "ABCDEABCab"}, {"r4", "klmnopqxyz"}, {"gB", "abc"}}},
};

// Two statements whose temporaries took 110 bytes, each buffer of its own:
// refused on both PIC16 devices ("Not enough RAM in one bank for the local
// variables of main"). The temporaries of one statement now share their
// bytes with the next one's, and a call's argument buffers are free again
// once it returns: the second statement needs the two results of F2 (21
// bytes each) and, while the second call's arguments are built, two work
// buffers of the parameters' size (11 each) and the copy of ''.
const TWholeProgram TwoStatements = {
    "two statements of calls with chains",
    "program main;\nvar\n  s1, s2: string[5];\n  o1: string[10];\n  o2: string[20];\n\n"
    "procedure Two(var a: string[10]; var b: string[10]);\nbegin\n  o1 := a;\n  o1[9] := b[0];\nend;\n\n"
    "function F2(var a: string[10]; var b: string[10]): string[20];\nbegin\n  result := b + a;\nend;\n\n"
    "begin\n  s1 := 'abcde';\n  s2 := 'XYZ';\n  Two(s1 + s2, s2 + s1);\n"
    "  o2 := F2(s1 + s2, s2 + s1) + '#' + F2(s2 + 'q', s1 + '');\nend.\n",
    {{"o1", "abcdeXYZ"}, {"o2", "XYZabcdeabcdeXYZ#abc"}}};

class GpsimChainTemporaries : public GpsimConcatenation {};

TEST_P(GpsimChainTemporaries, FirstPartsOfEveryFormAreCopiedWhole) {
  const std::string device = GetParam();
  for (const TWholeProgram &p : FirstParts) {
    SCOPED_TRACE(device + ", " + p.Name + "\n" + p.Source);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    const ::testing::AssertionResult ran = BuildAndRun(dir, device, 8, p.Source, 300000, b, run);
    if (!ran) {
      ADD_FAILURE() << ran.message();
      continue;
    }
    for (const TResult &r : p.Results)
      EXPECT_TRUE(HoldsString(run, VariableAddress(b.DbgFile, r.Name), r.Expected)) << r.Name;
  }
}

TEST_P(GpsimChainTemporaries, StatementsShareTheirTemporaries) {
  const std::string device = GetParam();
  const TWholeProgram &p = TwoStatements;
  SCOPED_TRACE(device + "\n" + p.Source);
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  const ::testing::AssertionResult ran = BuildAndRun(dir, device, 8, p.Source, 300000, b, run);
  ASSERT_TRUE(ran) << b.Output;
  for (const TResult &r : p.Results)
    EXPECT_TRUE(HoldsString(run, VariableAddress(b.DbgFile, r.Name), r.Expected)) << r.Name;
  // The build says what the temporaries take, at the statement that needs
  // that much: 21 + 21 + 11 + 11 + 1.
  EXPECT_NE(b.Output.find("Hint: Temporary strings and results of main take 65 bytes, as many as this statement needs\tmain.zeul\t22"),
            std::string::npos)
      << b.Output;
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimChainTemporaries, ::testing::Values("P16F877A", "P16F628A", "P18F452"));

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
       "Linker error: Not enough RAM below 100h for a variable reached through FSR: the temporary strings and results of main (41 "
       "bytes)"},
      {"concatenations in both threads",
       {"P16F877A", "P18F452"},
       "program main;\nvar\n  t, u: string[4];\n  ws, wi: string[10];\n\n"
       "procedure interrupt;\nbegin\n  wi := t + u;\nend;\n\n"
       "begin\n  t := 'ab';\n  u := 'cde';\n  ws := t + u;\nend.\n",
       "Linker error: Reentrancy not allowed: function [strcat2] called in both main and interrupt threads (by "
       "string concatenation in interrupt and in main)"},
      {"a routine whose only local is the compiler's",
       {"P16F877A", "P18F452"},
       "program main;\nvar\n  t, u: string[4];\n  ws: string[10];\n\n"
       "procedure Show;\nbegin\n  ws := t + u;\nend;\n\n"
       "procedure interrupt;\nbegin\n  Show;\nend;\n\n"
       "begin\n  t := 'ab';\n  u := 'cde';\n  Show;\nend.\n",
       "Linker error: Reentrancy not allowed: function [Show] called in both main and interrupt threads (the locals "
       "of Show are the compiler's: the temporary strings and results of Show)"},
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
