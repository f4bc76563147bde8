// GpsimCycleTiming: the cycle-counted sequences (the delay built-ins, the
// software UART's bit loop) take the same instruction cycles whatever code
// runs before them: a call that leaves another RAM bank selected, a library
// routine, a banked variable, a routine whose return bank varies. Measured
// in gpsim between execution breakpoints on the first instruction of each
// source line (bank selects in front of a delay count as part of it). Where
// the code before leaves the marker's bank selected, the delays must keep
// it: the marker's first write behind them takes no more cycles than the
// next one (a select there is a cycle the delays cost).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "E2eSupport.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

#define REQUIRE_GPSIM() KOLVA_REQUIRE_PROGRAM("gpsim")

// The address of the first instruction listed under a line of main.zeul in
// the build's listing (".asm": a ";main.zeul,N ::" comment, then rows
// "$ADDR\t$CODE\t..."); -1 when the line has no instruction.
int LineStart(const std::string &AsmFile, int Line) {
  std::ifstream in(AsmFile);
  std::string text;
  const std::string head = ";main.zeul," + std::to_string(Line) + " ::";
  bool inLine = false;
  while (std::getline(in, text)) {
    if (StartsText(";", text)) {
      inLine = StartsText(head, text);
      continue;
    }
    if (!inLine || text.size() < 2 || text[0] != '$') continue;
    // A label row has no code: "$0044\t$\t?R3:".
    const size_t tab = text.find('\t');
    if (tab == std::string::npos || tab + 2 >= text.size() || text[tab + 1] != '$' || text[tab + 2] == '\t') continue;
    if (auto v = TryTextToInt(text.substr(0, tab))) return *v;
  }
  return -1;
}

// Line (1-based) of the first line of Source that contains Text.
int LineOf(const std::string &Source, const std::string &Text) {
  std::istringstream in(Source);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n)
    if (line.find(Text) != std::string::npos) return n;
  return -1;
}

// Instruction cycles of a time at a clock, rounded as the compiler rounds.
int64_t CyclesOf(double ClockMhz, double Microseconds) { return int64_t(std::nearbyint(ClockMhz * Microseconds / 4)); }

struct TBefore {
  const char *Name;
  const char *Code;   // statements in front of the first delay
  bool MarkerBank;    // they leave mk's bank selected
};

// distant lies in bank 2 (beyond the PIC18 access bank; on a PIC16 whose
// banks 2 and 3 mirror 0 and 1 it is bank 0's $20 seen from bank 2), near1
// in bank 1, mk in bank 0 (on a PIC18 outside the access bank); leave_distant
// returns with distant's bank selected; vary returns in bank 1 or in bank 2
// (its own selects), so its callers cannot know the bank behind it.
std::string TimedProgram(bool Pic18, const std::string &Before) {
  std::ostringstream s;
  s << "program main;\nvar\n  distant: byte; absolute " << (Pic18 ? "$250" : "$120") << ";\n"
    << "  near1: byte; absolute " << (Pic18 ? "$1A0" : "$A0") << ";\n"
    << "  fr, k: real;\n  mk: byte;" << (Pic18 ? " absolute $A0;" : "") << "\n\n"
    << "procedure leave_distant;\nbegin\n  distant := distant + PORTB;\nend;\n\n"
    << "procedure vary;\nbegin\n  asm\n";
  if (Pic18)
    s << "    BTFSC PORTB, 0\n    GOTO vary_two\n    MOVLB 1\n    RETURN\nvary_two:\n    MOVLB 2\n    RETURN\n";
  else
    s << "    BTFSC PORTB, 0\n    GOTO vary_two\n    BSF STATUS, RP0\n    RETURN\nvary_two:\n"
         "    BSF STATUS, RP1\n    RETURN\n";
  s << "  end;\nend;\n\n"
    << "begin\n  distant := PORTB;\n  fr := PORTB + 10;\n  k := PORTC + 3;\n  mk := 0;\n"
    << Before << "\n"
    << "  delay_ms(1);\n  delay_us(100);\n  delay_cyc(97);\n  mk := 1;\n  mk := 2;\n  mk := 3;\nend.\n";
  return s.str();
}

TEST(GpsimCycleTiming, DelaysTakeTheirCyclesWhateverComesBefore) {
  REQUIRE_GPSIM();
  struct TDevice {
    const char *Name;
    double Clocks[2];
  };
  // The P16F873A and P16F73 have no RAM that every bank reaches: the
  // delays' counters lie in bank 0 alone.
  const TDevice devices[] = {
      {"P16F877A", {4, 20}}, {"P18F452", {8, 32}}, {"P16F873A", {4, 20}}, {"P16F73", {8, 20}}};
  const TBefore befores[] = {
      {"nothing", "", true},
      {"a real division", "  fr := fr / k;", true},
      {"a call that leaves distant's bank", "  leave_distant;", false},
      {"a call whose return bank varies", "  vary;", false},
      {"a banked variable", "  distant := distant + 1;", false},
      {"a variable in bank 1", "  near1 := near1 + PORTB;", false},
      {"a variable in bank 1, the delays again", "  near1 := PORTB;\n  delay_cyc(5);\n  near1 := near1 + 1;", false},
      {"a real division in a loop", "  while mk < 3 do\n  begin\n    fr := fr / k;\n    mk := mk + 1;\n  end;", true},
      // A library routine returns in another bank than the one selected
      // before it, but in a known one, which the marker's write keeps: the
      // labels of the delays' loops must not lose it.
      {"a banked variable, an integer division, the marker",
       "  distant := distant + 1;\n  mk := PORTB div (PORTC + 1);\n  mk := 0;", true},
      {"a banked variable, a real division, the marker", "  distant := 1;\n  fr := fr / k;\n  mk := 0;", true},
  };
  for (const TDevice &d : devices) {
    const bool pic18 = StartsText("P18", d.Name);
    for (size_t b = 0; b < std::size(befores); ++b) {
      const double clock = d.Clocks[b % 2];
      SCOPED_TRACE(std::string(d.Name) + " at " + std::to_string(int(clock)) + " MHz after " + befores[b].Name);
      TTempDir dir;
      const std::string source = TimedProgram(pic18, befores[b].Code);
      TE2eBuild build = BuildProgram(dir, d.Name, clock, source);
      ASSERT_EQ(build.Status, 0) << build.Output;
      std::string script;
      std::vector<int> starts;
      for (const char *line : {"delay_ms(1)", "delay_us(100)", "delay_cyc(97)", "mk := 1", "mk := 2", "mk := 3"}) {
        const int start = LineStart(build.AsmFile, LineOf(source, line));
        ASSERT_GE(start, 0) << line << "\n" << build.AsmFile;
        starts.push_back(start);
        script += "break e " + std::to_string(start) + "\n";
      }
      for (size_t k = 0; k < starts.size(); ++k) script += "run\nsymbol cycles\n";
      const TE2eRun run = RunHexScript(d.Name, build.HexFile, script);
      ASSERT_EQ(run.Cycles.size(), starts.size()) << run.Log;
      EXPECT_EQ(run.Cycles[1] - run.Cycles[0], CyclesOf(clock, 1000)) << "delay_ms(1)";
      EXPECT_EQ(run.Cycles[2] - run.Cycles[1], CyclesOf(clock, 100)) << "delay_us(100)";
      EXPECT_EQ(run.Cycles[3] - run.Cycles[2], 97) << "delay_cyc(97)";
      if (befores[b].MarkerBank)
        EXPECT_EQ(run.Cycles[4] - run.Cycles[3], run.Cycles[5] - run.Cycles[4]) << "mk := 1 behind the delays";
    }
  }
}

}  // namespace
