// GpsimSystem: whole programs that exercise the memory map and the time
// base of the parts, built with kolva-build and run in gpsim:
//  - code beyond the first 2K-word page of a PIC16F877A, with calls across
//    pages (PCLATH page selects);
//  - globals in all four RAM banks of a PIC16F877A, placed as the ".dbg"
//    says, arrays in banks 0 and 1 reached through FSR;
//  - a timer 0 interrupt counting overflows while the main loop runs
//    (context saving keeps the main loop's arithmetic intact);
//  - the delay built-ins measured in instruction cycles between writes.
#include <gtest/gtest.h>

#include <sstream>

#include "E2eSupport.h"
#include "platform/StrUtils.h"

namespace {

#define REQUIRE_GPSIM() KOLVA_REQUIRE_PROGRAM("gpsim")

// Routines Step0..Step(N-1), declared from the last so that each can call
// the next; a routine calls the next one unless its number is 3 modulo 4
// (call chains of four stay inside the PIC16 hardware stack); main calls
// every fourth. Returns the program and the values acc, wacc and dacc must
// end with.
std::string PagedProgram(int routines, int repeats, long long &acc, long long &wacc, long long &dacc) {
  std::ostringstream s;
  s << "program main;\nvar\n  acc: byte;\n  wacc: word;\n  dacc: dword;\n\n";
  for (int k = routines - 1; k >= 0; --k) {
    s << "procedure Step" << k << ";\nbegin\n";
    for (int r = 0; r < repeats; ++r)
      s << "  acc := acc + " << k + r << ";\n  wacc := wacc + acc;\n  dacc := dacc + wacc;\n";
    if (k % 4 != 3 && k + 1 < routines) s << "  Step" << k + 1 << ";\n";
    s << "end;\n\n";
  }
  s << "begin\n  acc := 0;\n  wacc := 0;\n  dacc := 0;\n";
  for (int k = 0; k < routines; k += 4) s << "  Step" << k << ";\n";
  s << "end.\n";
  acc = wacc = dacc = 0;
  for (int k = 0; k < routines; ++k)
    for (int r = 0; r < repeats; ++r) {
      acc = (acc + k + r) & 0xFF;
      wacc = (wacc + acc) & 0xFFFF;
      dacc = (dacc + wacc) & 0xFFFFFFFF;
    }
  return s.str();
}

// The highest program word address in a PIC16 HEX file.
uint32_t LastCodeWord(const std::string &hex) {
  uint32_t last = 0;
  for (const auto &[address, byte] : HexBytes(hex)) {
    (void)byte;
    if (address < 0x4000) last = std::max(last, address / 2);
  }
  return last;
}

}  // namespace

TEST(GpsimSystem, CallsAcrossCodePagesOfAPic16) {
  REQUIRE_GPSIM();
  long long acc = 0, wacc = 0, dacc = 0;
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F877A", 8, PagedProgram(32, 2, acc, wacc, dacc));
  ASSERT_EQ(b.Status, 0) << b.Output;
  EXPECT_GE(LastCodeWord(b.HexFile), 0x800u) << "the program should reach the second code page";
  TE2eRun run = RunHex("P16F877A", b.HexFile, 200000);
  ASSERT_TRUE(run.Ok) << run.Log;
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "acc", 1), acc);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "wacc", 2), wacc);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "dacc", 4), dacc);
}

TEST(GpsimSystem, GlobalsInAllFourBanksOfAPic16F877A) {
  REQUIRE_GPSIM();
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F877A", 8,
                             "program main;\nvar\n"
                             "  bank0: array[0..59] of byte;\n  bank1: array[0..79] of byte;\n"
                             "  bank2: array[0..95] of byte;\n  bank3: array[0..95] of byte;\n"
                             "  k: byte;\n  s0, s1, s23: word;\n"
                             "begin\n"
                             "  for k := 0 to 59 do bank0[k] := k;\n"
                             "  for k := 0 to 79 do bank1[k] := k + 1;\n"
                             "  bank2[0] := 100;\n  bank2[95] := 101;\n  bank3[0] := 102;\n  bank3[95] := 103;\n"
                             "  s0 := 0;\n  s1 := 0;\n"
                             "  for k := 0 to 59 do s0 := s0 + bank0[k];\n"
                             "  for k := 0 to 79 do s1 := s1 + bank1[k];\n"
                             "  s23 := bank2[0] + bank2[95] + bank3[0] + bank3[95];\n"
                             "end.\n");
  ASSERT_EQ(b.Status, 0) << b.Output;
  // Banks of the P16F877A: 0x00-0x7F, 0x80-0xFF, 0x100-0x17F, 0x180-0x1FF.
  std::set<int> banks;
  for (const char *name : {"bank0", "bank1", "bank2", "bank3"}) {
    const int address = VariableAddress(b.DbgFile, name);
    ASSERT_GE(address, 0) << name;
    banks.insert(address / 0x80);
  }
  EXPECT_EQ(banks, (std::set<int>{0, 1, 2, 3}));
  TE2eRun run = RunHex("P16F877A", b.HexFile, 200000);
  ASSERT_TRUE(run.Ok) << run.Log;
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "s0", 2), 59 * 60 / 2);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "s1", 2), 80 * 81 / 2);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "s23", 2), 100 + 101 + 102 + 103);
  const int bank3 = VariableAddress(b.DbgFile, "bank3");
  EXPECT_EQ(run.Ram[bank3 + 95], 103);
  EXPECT_EQ(run.Ram[VariableAddress(b.DbgFile, "bank1") + 79], 80);
}

// Timer 0 runs from the instruction clock; each overflow interrupts the
// main loop, whose two counters must stay in step (W, STATUS and the
// scratch cells are saved and restored around the handler).
TEST(GpsimSystem, TimerInterruptCountsOverflows) {
  REQUIRE_GPSIM();
  struct TCase {
    const char *Device;
    const char *TimerSetup;
  };
  const TCase cases[] = {{"P16F84A", "OPTION_REG := 0;"},
                         {"P16F877A", "OPTION_REG := 0;"},
                         {"P18F452", "T0CON := %11000000;"},
                         {"P18F4520", "T0CON := %11000000;"}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, c.Device, 8,
                            std::string("program main;\nvar\n  ticks, seen, step3: byte;\n  busy: word;\n\n"
                                        "procedure interrupt;\nbegin\n  if INTCON.T0IF then\n  begin\n"
                                        "    ticks := ticks + 1;\n    INTCON.T0IF := 0;\n  end;\nend;\n\n"
                                        "begin\n  ticks := 0;\n  busy := 0;\n  step3 := 0;\n  ") +
                                c.TimerSetup +
                                "\n  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n"
                                "  while ticks < 5 do\n  begin\n    busy := busy + 1;\n    step3 := step3 + 3;\n"
                                "  end;\n  INTCON.GIE := 0;\n  seen := ticks;\nend.\n",
                            100000, b, run));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "ticks", 1), 5);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "seen", 1), 5);
    const long long busy = ReadVariable(run, b.DbgFile, "busy", 2);
    // Five overflows of 512 cycles (prescaler 1:2) with a loop of a few
    // cycles per pass.
    EXPECT_GT(busy, 50);
    EXPECT_LT(busy, 5 * 512);
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "step3", 1), (busy * 3) & 0xFF);
  }
}

// delay_us and delay_ms between writes to marker variables: the cycles
// between two writes with a delay between them, less the cycles between
// two writes with nothing between them.
TEST(GpsimSystem, DelaysLastTheirCycleCount) {
  REQUIRE_GPSIM();
  struct TCase {
    const char *Device;
    double Clock;
    int64_t UsCycles, MsCycles;  // of delay_us(100) and delay_ms(2)
  };
  const TCase cases[] = {{"P16F877A", 4, 100, 2000}, {"P18F452", 8, 200, 4000}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    TTempDir dir;
    TE2eBuild b = BuildProgram(dir, c.Device, c.Clock,
                               "program main;\nvar\n  mk1, mk2, mk3, mk4: byte;\nbegin\n  mk1 := 1;\n"
                               "  delay_us(100);\n  mk2 := 2;\n  delay_ms(2);\n  mk3 := 3;\n  mk4 := 4;\nend.\n");
    ASSERT_EQ(b.Status, 0) << b.Output;
    std::string script;
    for (const char *marker : {"mk1", "mk2", "mk3", "mk4"}) {
      const int address = VariableAddress(b.DbgFile, marker);
      ASSERT_GE(address, 0) << marker;
      script += "break w " + std::to_string(address) + "\n";
    }
    for (int k = 0; k < 4; ++k) script += "run\nsymbol cycles\n";
    TE2eRun run = RunHexScript(c.Device, b.HexFile, script);
    ASSERT_EQ(run.Cycles.size(), 4u) << run.Log;
    const int64_t store = run.Cycles[3] - run.Cycles[2];
    EXPECT_EQ(run.Cycles[1] - run.Cycles[0] - store, c.UsCycles) << "delay_us(100) at " << c.Clock << " MHz";
    EXPECT_EQ(run.Cycles[2] - run.Cycles[1] - store, c.MsCycles) << "delay_ms(2) at " << c.Clock << " MHz";
  }
}
