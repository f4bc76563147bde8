// The RAM bank a routine returns in. A caller selects behind its call only
// what the callee's return bank leaves to select, so a routine whose way
// out passes through a routine returning in a bank that depends on a
// run-time condition must count as returning in a varying bank: a routine
// that returns right behind such a call, one level deeper still, one that
// leaves by a jump into such a routine, and the same in the interrupt.
// Otherwise the caller reads and writes its next variables in the wrong
// bank, and an interrupt that ends with such a call restores the context
// of the code it interrupted from the wrong bank. Each program runs in
// gpsim and computes in variables of banks 0..3.
#include <gtest/gtest.h>

#include <string>

#include "E2eSupport.h"

namespace {

struct TDeviceRam {
  const char *Device;
  // Addresses of cond (a bank-0 or access cell), v0 and r0 (bank 0), v1, r1
  // and w1 (bank 1), r2 (bank 2), r3 (bank 3).
  const char *Cond, *V0, *R0, *V1, *R1, *W1, *R2, *R3;
};

const TDeviceRam Pic16Ram = {"P16F877A", "$20", "$21", "$22", "$A0", "$A1", "$A2", "$110", "$190"};
const TDeviceRam Pic18Ram = {"P18F452", "$20", "$A0", "$A2", "$1A0", "$1A1", "$1A2", "$2A0", "$3A0"};

// Timer 0 counts its input pin after reset and raises no interrupt by
// itself: the program raises it here, and it runs at once.
const char *const RaiseInterrupt = "  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n  INTCON.T0IF := 1;\n";

// b returns in bank 1 when cond is 1 (its own RETURN behind the write of
// v1), else in bank 0 behind the write of v0.
const char *const VaryingB =
    "procedure b;\nbegin\n  if cond = 1 then\n  begin\n    v1 := 5;\n    asm\n      return\n    end;\n  end;\n"
    "  v0 := 6;\nend;\n\n";

// The statements behind the call: the first reads a bank-0 variable and
// writes another.
const char *const AfterCall = "r0 := v0 + 1;\n  r1 := 22;\n  r2 := 33;\n  r3 := 44;\n";

std::string Program(const TDeviceRam &d, const std::string &Routines, const std::string &Main) {
  auto var = [](const char *Name, const char *Address, const char *Rest = "") {
    return std::string("  ") + Name + ": byte; absolute " + Address + ";" + Rest + "\n";
  };
  return "program main;\nvar\n" + var("cond", d.Cond, " volatile;") + var("v0", d.V0) + var("r0", d.R0) +
         var("v1", d.V1) + var("r1", d.R1) + var("w1", d.W1, " volatile;") + var("r2", d.R2) +
         var("r3", d.R3, " volatile;") + "\n" + Routines +
         "begin\n  w1 := 7;\n  cond := 1;\n  v0 := 9;\n  r0 := 0;\n" + Main + "end.\n";
}

struct TReturnCase {
  const char *Name;
  std::string Routines;  // behind b
  std::string Main;      // main's statements behind the common start
  int W1 = 7;            // w1 at the end
};

std::vector<TReturnCase> ReturnCases() {
  const std::string callA = std::string("  a;\n  ") + AfterCall;
  return {
      {"a returns right behind its call of b", "procedure a;\nbegin\n  b;\nend;\n\n", callA},
      {"a writes bank 0, then returns right behind its call of b",
       "procedure a;\nbegin\n  v0 := 9;\n  b;\nend;\n\n", callA},
      {"two deep: a2 calls a, which returns right behind its call of b",
       "procedure a;\nbegin\n  b;\nend;\n\nprocedure a2;\nbegin\n  a;\nend;\n\n",
       std::string("  a2;\n  ") + AfterCall},
      // a leaves by a jump into b, which returns for it; main calls b as
      // well, so that b is linked.
      {"a ends with a jump into b",
       "procedure a;\nbegin\n  v0 := 9;\n  asm\n    goto _b\n  end;\nend;\n\n",
       std::string("  b;\n  cond := 1;\n  a;\n  ") + AfterCall},
      {"the interrupt calls a",
       "procedure a;\nbegin\n  b;\nend;\n\nprocedure interrupt;\nbegin\n  INTCON.T0IF := 0;\n  INTCON.T0IE := 0;\n"
       "  a;\n  r0 := v0 + 1;\n  r1 := 22;\n  r2 := 33;\n  r3 := 44;\nend;\n\n",
       RaiseInterrupt},
      // The interrupt ends with the call: its exit restores the context
      // of the main, which runs on in bank 1 behind the interrupt.
      {"the interrupt ends with its call of a",
       "procedure a;\nbegin\n  b;\nend;\n\nprocedure interrupt;\nbegin\n  INTCON.T0IF := 0;\n  INTCON.T0IE := 0;\n"
       "  a;\nend;\n\n",
       std::string("  w1 := w1 + 1;\n") + RaiseInterrupt + "  w1 := w1 + 1;\n  w1 := w1 + 1;\n  " + AfterCall, 10},
  };
}

}  // namespace

TEST(E2eReturnBanks, CallerSelectsBehindARoutineWhoseReturnBankVaries) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  for (const TDeviceRam *d : {&Pic16Ram, &Pic18Ram}) {
    for (const TReturnCase &c : ReturnCases()) {
      SCOPED_TRACE(std::string(d->Device) + ": " + c.Name);
      TTempDir dir;
      TE2eBuild b;
      TE2eRun run;
      ASSERT_TRUE(BuildAndRun(dir, d->Device, 8, Program(*d, VaryingB + c.Routines, c.Main), 20000, b, run));
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "v1", 1), 5) << "b took its bank-1 way";
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "v0", 1), 9);
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "r0", 1), 10) << "the bank-0 read and write behind the call";
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "r1", 1), 22);
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "r2", 1), 33);
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "r3", 1), 44);
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "w1", 1), c.W1);
    }
  }
}
