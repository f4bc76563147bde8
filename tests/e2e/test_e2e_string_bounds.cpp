// GpsimStringBounds, built with kolva-build and run in gpsim on P16F877A and
// P18F452: a string concatenation keeps its result inside its destination.
// Every case stores a concatenation into a string[4] reached in one of the
// ways a destination is written (a global, a record field, an array element
// by constant and by variable index, a local, a by-reference parameter, a
// pointer): the result is cut to four characters and keeps its terminating
// zero whatever the operands' lengths (0, 1, 3, 4, 7 characters, sums
// beyond 4, string constants, the destination itself on either side, chains
// of three operands), and the bytes on both sides of the destination and
// the operands keep their values.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "platform/StrUtils.h"

namespace {

constexpr int Capacity = 4; // characters of the destination type TS
constexpr int TsBytes = Capacity + 1;

struct TOperand {
  const char *Name, *Type, *Text;
};
// Lengths 0, 1, capacity - 1, capacity, and a longer string type.
constexpr TOperand Operands[] = {
    {"e0", "TS", ""},
    {"a1", "TS", "a"},
    {"f3", "TS", "bcd"},
    {"s4", "TS", "ghij"},
    {"w7", "string[7]", "MNOPQRS"},
};

// D is the destination, which holds 'pq' before each case.
struct TConcatCase {
  const char *Expression, *Expected;
};
constexpr TConcatCase Cases[] = {
    {"e0 + e0", ""},         {"a1 + e0", "a"},      {"e0 + s4", "ghij"},
    {"f3 + a1", "bcda"},     {"s4 + a1", "ghij"},   {"s4 + s4", "ghij"},
    {"f3 + 'XY'", "bcdX"},   {"'XY' + f3", "XYbc"}, {"a1 + f3 + s4", "abcd"},
    {"w7 + a1", "MNOP"},     {"a1 + w7", "aMNO"},   {"D + f3", "pqbc"},
    {"s4 + D", "ghij"},      {"D + D", "pqpq"},     {"D + a1 + a1", "pqaa"},
    {"f3 + D + s4", "bcdp"},
};

// One way of reaching the destination. Globals declares the destination's
// variables with a guard on each side (Guards names them: strings of type TS
// holding 'GGGG', or two-byte arrays holding $A5 $5A); Prolog runs before the
// cases; the cases run in the main block, or in the routine Body names
// (called by Call).
struct TForm {
  const char *Name;
  const char *Designator; // D
  const char *Globals;
  const char *Prolog;
  bool InRoutine;          // the cases run in procedure Run
  const char *RoutineHead; // "procedure Run...;\nvar ...\nbegin\n"
  const char *RoutineTail; // statements before Run's "end;"
  const char *Call;        // the main block's call of Run
  std::vector<const char *> StringGuards, ByteGuards;
};

const TForm Forms[] = {
    // At fixed addresses, so that the guards are the destination's
    // neighbours (the linker orders globals by their use).
    {"global",
     "gd",
     "  gpre: TS; absolute $50;\n  gd: TS; absolute $55;\n  gpost: TS; "
     "absolute $5A;\n",
     "",
     false,
     "",
     "",
     "",
     {"gpre", "gpost"},
     {}},
    {"record field",
     "box.s",
     "  box: TBox;\n",
     "",
     false,
     "",
     "",
     "",
     {},
     {"box"}},
    {"array element by constant index",
     "arr[1]",
     "  arr: array[0..2] of TS;\n",
     "",
     false,
     "",
     "",
     "",
     {"arr"},
     {}},
    {"array element by variable index",
     "arr[k]",
     "  arr: array[0..2] of TS;\n  k: byte;\n",
     "  k := 1;\n",
     false,
     "",
     "",
     "",
     {"arr"},
     {}},
    {"local record field",
     "lb.s",
     "  box: TBox;\n",
     "",
     true,
     "procedure Run;\nvar lb: TBox;\nbegin\n  lb := box;\n",
     "  box := lb;\n",
     "  Run;\n",
     {},
     {"box"}},
    {"local",
     "ls",
     "",
     "",
     true,
     "procedure Run;\nvar ls: TS;\nbegin\n",
     "",
     "  Run;\n",
     {},
     {}},
    {"by-reference parameter",
     "d",
     "  box: TBox;\n",
     "",
     true,
     "procedure Run(var d: TS);\nbegin\n",
     "",
     "  Run(box.s);\n",
     {},
     {"box"}},
    {"pointer",
     "p^",
     "  box: TBox;\n  p: ^TS;\n",
     "  p := @box.s;\n",
     false,
     "",
     "",
     "",
     {},
     {"box"}},
};

std::string Replace(std::string Text, const std::string &From,
                    const std::string &To) {
  for (size_t at = Text.find(From); at != std::string::npos;
       at = Text.find(From, at + To.size()))
    Text.replace(at, From.size(), To);
  return Text;
}

// The cases First .. First + Count - 1 (the PIC16's RAM reached through FSR
// does not hold the results of all of them).
std::string Program(const TForm &Form, size_t First, size_t Count) {
  std::ostringstream p;
  p << "program main;\ntype\n  TS = string[" << Capacity << "];\ntype\n"
    << "  TBox = record\n    pre: array[0..1] of byte;\n    s: TS;\n    post: "
       "array[0..1] of byte;\n  end;\nvar\n";
  for (const TOperand &o : Operands)
    p << "  " << o.Name << ": " << o.Type << ";\n";
  p << "  res: array[0.." << Count - 1 << "] of TS;\n" << Form.Globals << "\n";
  std::ostringstream cases;
  for (size_t i = 0; i < Count; ++i) {
    const std::string d = Form.Designator;
    cases << "  " << d << " := 'pq';\n  " << d
          << " := " << Replace(Cases[First + i].Expression, "D", d)
          << ";\n  res[" << i << "] := " << d << ";\n";
  }
  if (Form.InRoutine)
    p << Form.RoutineHead << cases.str() << Form.RoutineTail << "end;\n\n";
  p << "begin\n" << Form.Prolog;
  for (const TOperand &o : Operands)
    p << "  " << o.Name << " := '" << o.Text << "';\n";
  for (const char *g : Form.StringGuards) {
    if (std::string(g) == "arr") {
      p << "  arr[0] := 'GGGG';\n  arr[2] := 'GGGG';\n";
    } else {
      p << "  " << g << " := 'GGGG';\n";
    }
  }
  for (const char *g : Form.ByteGuards)
    p << "  " << g << ".pre[0] := $A5;\n  " << g << ".pre[1] := $5A;\n  " << g
      << ".post[0] := $A5;\n  " << g << ".post[1] := $5A;\n";
  p << (Form.InRoutine ? Form.Call : cases.str()) << "end.\n";
  return p.str();
}

// The bytes of a string of type TS holding Text: its characters and the
// terminating zero (what follows the zero is not looked at).
::testing::AssertionResult HoldsString(const TE2eRun &Run, int Address,
                                       const std::string &Text) {
  if (Address < 0)
    return ::testing::AssertionFailure() << "no address";
  std::string found;
  for (size_t k = 0; k <= Text.size(); ++k) {
    auto it = Run.Ram.find(Address + int(k));
    if (it == Run.Ram.end())
      return ::testing::AssertionFailure() << "byte " << k << " not dumped";
    found += char(it->second);
  }
  if (found == Text + std::string(1, '\0'))
    return ::testing::AssertionSuccess();
  std::ostringstream bytes;
  for (unsigned char c : found)
    bytes << ' ' << int(c);
  return ::testing::AssertionFailure()
         << "holds" << bytes.str() << " instead of '" << Text
         << "' and its zero";
}

::testing::AssertionResult HoldsBytes(const TE2eRun &Run, int Address,
                                      const std::vector<int> &Bytes) {
  for (size_t k = 0; k < Bytes.size(); ++k) {
    auto it = Run.Ram.find(Address + int(k));
    if (it == Run.Ram.end() || it->second != Bytes[k])
      return ::testing::AssertionFailure()
             << "byte " << k << " at " << Address + int(k) << " changed";
  }
  return ::testing::AssertionSuccess();
}

class GpsimStringBounds : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty())
      GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimStringBounds, ConcatenationIsCutToItsDestination) {
  const std::string device = GetParam();
  constexpr size_t Chunk = 8;
  for (const TForm &form : Forms)
    for (size_t first = 0; first < std::size(Cases); first += Chunk) {
      const size_t count = std::min(Chunk, std::size(Cases) - first);
      const std::string source = Program(form, first, count);
      SCOPED_TRACE(device + ", " + form.Name + "\n" + source);
      TTempDir dir;
      TE2eBuild b;
      TE2eRun run;
      ASSERT_TRUE(BuildAndRun(dir, device, 8, source, 200000, b, run));
      const int res = VariableAddress(b.DbgFile, "res");
      for (size_t i = 0; i < count; ++i)
        EXPECT_TRUE(
            HoldsString(run, res + int(i) * TsBytes, Cases[first + i].Expected))
            << Cases[first + i].Expression;
      for (const TOperand &o : Operands)
        EXPECT_TRUE(
            HoldsString(run, VariableAddress(b.DbgFile, o.Name), o.Text))
            << o.Name;
      for (const char *g : form.StringGuards) {
        const int at = VariableAddress(b.DbgFile, g);
        ASSERT_GE(at, 0) << g;
        if (std::string(g) == "arr") {
          EXPECT_TRUE(HoldsString(run, at, "GGGG")) << "arr[0]";
          EXPECT_TRUE(HoldsString(run, at + 2 * TsBytes, "GGGG")) << "arr[2]";
        } else {
          EXPECT_TRUE(HoldsString(run, at, "GGGG")) << g;
        }
      }
      if (std::string(form.Designator) == "gd") {
        // The guards are meaningful only as the destination's neighbours.
        EXPECT_EQ(VariableAddress(b.DbgFile, "gd"),
                  VariableAddress(b.DbgFile, "gpre") + TsBytes);
        EXPECT_EQ(VariableAddress(b.DbgFile, "gpost"),
                  VariableAddress(b.DbgFile, "gd") + TsBytes);
      }
      for (const char *g : form.ByteGuards) {
        const int at = VariableAddress(b.DbgFile, g);
        ASSERT_GE(at, 0) << g;
        EXPECT_TRUE(HoldsBytes(run, at, {0xA5, 0x5A})) << g << ".pre";
        EXPECT_TRUE(HoldsBytes(run, at + 2 + TsBytes, {0xA5, 0x5A}))
            << g << ".post";
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimStringBounds,
                         ::testing::Values("P16F877A", "P18F452"));

} // namespace
