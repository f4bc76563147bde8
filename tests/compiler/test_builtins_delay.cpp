// Delay built-ins: golden expansions for both families, the exact cycle
// count of every planned delay (counted by an instruction-level model of
// the loop lines here, and by gpsim in the GpsimDelays suite), and the
// argument errors.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "TestSupport.h"
#include "compiler/unPascalCompilerDelay.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "test_builtins_support.h"

using builtins::Pic16, builtins::Pic18, builtins::TBuiltinCase, builtins::TBuiltinResult;
using frontend::ProgramText;

namespace {

TBuiltinCase DelayBody(const std::string &Name, const std::string &Statements, double Clock) {
  return {Name, ProgramText("var b: byte;", Statements), Clock};
}

// Runs delay lines on a model of the core: DECFSZ 1 cycle, 2 when it skips
// (the skipped jump is one word: on a PIC18 the linker makes a BRA of it);
// GOTO 2; everything else 1. Counters start at 0. Returns the cycles, or -1
// for a line it does not know or a run that does not end.
int64_t CountCycles(const std::vector<TDelayLine> &Lines) {
  enum Op { Nop, Movlw, Movwf, Decfsz, Goto };
  struct Decoded {
    Op Kind;
    int Arg;  // literal, cell number or relative jump
  };
  std::vector<Decoded> code;
  std::map<std::string, int> cellNumbers;
  auto cell = [&](const std::string &name) { return cellNumbers.emplace(name, int(cellNumbers.size())).first->second; };
  for (const TDelayLine &l : Lines) {
    const size_t tab = l.Text.find('\t');
    const std::string mnemonic = l.Text.substr(0, tab);
    const std::string operand = tab == std::string::npos ? "" : l.Text.substr(tab + 1);
    if (SameText(mnemonic, "nop") && operand.empty())
      code.push_back({Nop, 0});
    else if (mnemonic == "MOVLW")
      code.push_back({Movlw, TextToInt(operand) & 0xFF});
    else if (mnemonic == "MOVWF")
      code.push_back({Movwf, cell(operand)});
    else if (mnemonic == "DECFSZ" && operand.size() > 2 && operand.substr(operand.size() - 2) == ",F")
      code.push_back({Decfsz, cell(operand.substr(0, operand.size() - 2))});
    else if (mnemonic == "GOTO" && operand.size() > 1 && operand[0] == '$')
      code.push_back({Goto, TextToInt(operand.substr(1))});
    else
      return -1;
  }
  std::vector<int> cells(cellNumbers.size(), 0);
  int w = 0;
  int64_t cycles = 0;
  for (int64_t pc = 0; pc >= 0 && pc < int64_t(code.size());) {
    if (cycles > 60000000) return -1;
    const Decoded &d = code[size_t(pc)];
    switch (d.Kind) {
      case Nop: cycles += 1; ++pc; break;
      case Movlw: w = d.Arg; cycles += 1; ++pc; break;
      case Movwf: cells[size_t(d.Arg)] = w; cycles += 1; ++pc; break;
      case Decfsz:
        cells[size_t(d.Arg)] = (cells[size_t(d.Arg)] + 255) & 0xFF;
        if (cells[size_t(d.Arg)] == 0) {
          cycles += 2;
          pc += 2;
        } else {
          cycles += 1;
          ++pc;
        }
        break;
      case Goto: pc += d.Arg; cycles += 2; break;
    }
  }
  return cycles;
}

std::vector<TDelayLine> Plan(int64_t Cycles, bool Pic18) {
  std::vector<TDelayLine> lines;
  EXPECT_TRUE(PlanDelayLoop(Cycles, Pic18, "STACK_10", "STACK_11", "STACK_12", lines)) << Cycles;
  return lines;
}

}  // namespace

TEST(BuiltinDelay, GoldenTable) {
  const std::vector<TBuiltinCase> cases = {
      DelayBody("1 us at 4 MHz: one nop", "delay_us(1);", 4),
      DelayBody("1 us at 8 MHz: two nops", "delay_us(1);", 8),
      DelayBody("1 us at 20 MHz: five cycles", "delay_us(1);", 20),
      DelayBody("1000 us at 4 MHz: two loops and one loop", "delay_us(1000);", 4),
      DelayBody("770 us at 4 MHz: two one-loop blocks", "delay_us(770);", 4),
      DelayBody("800 us at 4 MHz", "delay_us(800);", 4),
      DelayBody("1 ms at 3.6864 MHz (921.6 cycles, 922)", "delay_ms(1);", 3.6864),
      DelayBody("500 ms at 4 MHz: three loops", "delay_ms(500);", 4),
      DelayBody("delay of 0", "delay_us(0); delay_ms(0); delay_cyc(0);", 4),
      DelayBody("any delay at clock 0", "delay_ms(100);", 0),
      DelayBody("negative delay", "delay_us(-5);", 4),
      DelayBody("delay_cyc of 10", "delay_cyc(10);", 4),
      DelayBody("delay with a constant expression", "delay_us(2 * 5);", 4),
      DelayBody("delay with a variable", "delay_ms(b);", 4),
      DelayBody("delay with a real", "delay_ms(1.5);", 4),
      DelayBody("delay longer than the loops count", "delay_ms(60000);", 4),
      DelayBody("delay without its parenthesis", "delay_ms 5;", 4),
  };
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "builtins_delay.txt", BuiltinGoldenText(cases)));
}

// delay_ms(n) emits exactly what delay_us(n * 1000) emits.
TEST(BuiltinDelay, MillisecondsAreThousandsOfMicroseconds) {
  for (double clock : {4.0, 3.6864, 20.0, 40.0})
    for (const char *device : {Pic16, Pic18})
      for (int ms : {1, 7, 250, 1000}) {
        TBuiltinCase a{"", ProgramText("", "delay_ms(" + std::to_string(ms) + ");"), clock};
        TBuiltinCase b{"", ProgramText("", "delay_us(" + std::to_string(ms * 1000) + ");"), clock};
        const TBuiltinResult ra = CompileBuiltinCase(a, device), rb = CompileBuiltinCase(b, device);
        EXPECT_EQ(ra.Asm, rb.Asm) << clock << " " << device << " " << ms;
        EXPECT_TRUE(ra.ClockDependent);
      }
}

// The loop counts of the examples, on a PIC16.
TEST(BuiltinDelay, LoopCountsOfTheExamples) {
  auto texts = [](int64_t cycles) {
    std::vector<std::string> t;
    for (const TDelayLine &l : Plan(cycles, false))
      if (StartsText("MOVLW", l.Text)) t.push_back(l.Text);
    return t;
  };
  // 1000 cycles: two loops with m = 2 (777), one loop with n = 74 (223).
  EXPECT_EQ(texts(1000), (std::vector<std::string>{"MOVLW\t2", "MOVLW\t255", "MOVLW\t74"}));
  // 770: one loop with 255 (766), then one with 1 (4).
  EXPECT_EQ(texts(770), (std::vector<std::string>{"MOVLW\t255", "MOVLW\t1"}));
  // 800: two loops (777), one loop with 7 (22), one nop.
  EXPECT_EQ(texts(800), (std::vector<std::string>{"MOVLW\t2", "MOVLW\t255", "MOVLW\t7"}));
  EXPECT_EQ(Plan(800, false).back().Text, "nop");
}

// Every delay takes exactly the cycles asked for, on both families: all
// counts up to 2000, the edges of every form, random counts and the longest
// delay.
TEST(BuiltinDelay, PlannedDelaysTakeExactlyTheirCycles) {
  for (bool pic18 : {false, true}) {
    const TDelayTiming &t = pic18 ? Pic18DelayTiming : Pic16DelayTiming;
    std::vector<int64_t> counts;
    for (int64_t n = 0; n <= 2000; ++n) counts.push_back(n);
    for (int64_t m = 2; m <= 255; m += 23)
      for (int64_t d = -2; d <= 2; ++d) counts.push_back(t.TwoLoopStep * (m - 1) + t.TwoLoopExtra + d);
    for (int64_t p : {2, 3, 7})
      for (int64_t d = -2; d <= 2; ++d) counts.push_back(t.ThreeLoopStep * p - t.ThreeLoopOffset + d);
    std::mt19937_64 random(1161);
    for (int k = 0; k < 20; ++k) counts.push_back(int64_t(random() % 3000000));
    counts.push_back(MaxDelayCycles(pic18));
    for (int64_t n : counts) {
      const std::vector<TDelayLine> lines = Plan(n, pic18);
      ASSERT_EQ(CountCycles(lines), n) << (pic18 ? "PIC18 " : "PIC16 ") << n;
      // A block of each form at most twice, and a few nops.
      EXPECT_LE(lines.size(), 2 * (16 + 10 + 4) + 5u) << n;
    }
    std::vector<TDelayLine> none;
    EXPECT_FALSE(PlanDelayLoop(MaxDelayCycles(pic18) + 1, pic18, "a", "b", "c", none));
    EXPECT_TRUE(none.empty());
  }
}

TEST(BuiltinDelay, CyclesOfATimeRoundHalfToEven) {
  struct Case {
    long double Clock, Microseconds;
    int64_t Cycles;
  } cases[] = {
      {4, 1, 1}, {8, 1, 2}, {20, 1, 5}, {3.6864L, 1000, 922}, {2, 1, 0}, {6, 1, 2}, {10, 1, 2},
      {14, 1, 4}, {4, 0, 0}, {0, 1000, 0}, {4, -5, 0}, {48, 1000000, 12000000},
  };
  for (const Case &c : cases) EXPECT_EQ(DelayCyclesOf(c.Clock, c.Microseconds), c.Cycles) << double(c.Clock);
}
