// Delay built-ins: delay_us, delay_ms (times, converted with the project
// clock) and delay_cyc (instruction cycles), expanded into the counted loops
// of PlanDelayLoop.
#include "compiler/unPascalCompilerDelay.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "codegen/unCodeRecords.h"
#include "codegen/unMIRmachine.h"
#include "compiler/unKolvaProcessor.h"
#include "compiler/unPascalCompiler.h"
#include "platform/NumberText.h"

namespace {

const TDelayTiming &TimingOf(bool Pic18) { return Pic18 ? Pic18DelayTiming : Pic16DelayTiming; }

int64_t OneLoopCycles(const TDelayTiming &T, int64_t n) { return 3 * n + T.OneLoopExtra; }
int64_t TwoLoopCycles(const TDelayTiming &T, int64_t m) { return T.TwoLoopStep * (m - 1) + T.TwoLoopExtra; }
int64_t ThreeLoopCycles(const TDelayTiming &T, int64_t p) { return T.ThreeLoopStep * p - T.ThreeLoopOffset; }

// Floor division for a positive divisor.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

class TDelayWriter {
public:
  TDelayWriter(bool Pic18, const std::string &S10, const std::string &S11, const std::string &S12,
               std::vector<TDelayLine> &Lines)
      : T(TimingOf(Pic18)), S10(S10), S11(S11), S12(S12), Lines(Lines) {}

  // Fills Cycles with the largest form that fits, then the remainder.
  void Fill(int64_t Cycles) {
    while (Cycles > 0) Cycles -= Block(Cycles);
  }

private:
  const TDelayTiming &T;
  const std::string &S10, &S11, &S12;
  std::vector<TDelayLine> &Lines;

  void Line(const std::string &Text, int32_t Flag = 0) { Lines.push_back({Text, Flag}); }

  // One block that fits into Cycles (> 0); returns the cycles it takes.
  int64_t Block(int64_t Cycles) {
    const int64_t n = FloorDiv(Cycles - T.OneLoopExtra, 3);
    if (n <= 0) {
      for (int64_t k = 0; k < Cycles; ++k) Line("nop");
      return Cycles;
    }
    if (n <= 255) return OneLoop(n);
    const int64_t m = FloorDiv(Cycles - T.TwoLoopExtra, T.TwoLoopStep) + 1;
    if (m <= 1) return OneLoop(255);
    if (m <= 255) return TwoLoops(m);
    return ThreeLoops(FloorDiv(Cycles + T.ThreeLoopOffset, T.ThreeLoopStep));
  }

  int64_t OneLoop(int64_t n) {
    Line("MOVLW\t" + IntToText(n));
    Line("MOVWF\t" + S10);
    Line("DECFSZ\t" + S10 + ",F");
    Line("GOTO\t$-1");
    return OneLoopCycles(T, n);
  }

  int64_t TwoLoops(int64_t m) {
    Line("MOVLW\t" + IntToText(m));
    Line("MOVWF\t" + S11);
    Line("MOVLW\t255");
    Line("MOVWF\t" + S10);
    Line("DECFSZ\t" + S11 + ",F");
    Line("GOTO\t$+2");
    Line("GOTO\t$+4");
    Line("DECFSZ\t" + S10 + ",F");
    Line("GOTO\t$-1");
    Line("GOTO\t$-5");
    return TwoLoopCycles(T, m);
  }

  int64_t ThreeLoops(int64_t p) {
    Line("MOVLW\t" + IntToText(p), 1);
    Line("MOVWF\t" + S12);
    Line("MOVLW\t255");
    Line("MOVWF\t" + S11);
    Line("MOVLW\t255");
    Line("MOVWF\t" + S10);
    Line("DECFSZ\t" + S12 + ",F");
    Line("GOTO\t$+2");
    Line("GOTO\t$+8");
    Line("DECFSZ\t" + S11 + ",F");
    Line("GOTO\t$+2");
    Line("GOTO\t$+4");
    Line("DECFSZ\t" + S10 + ",F");
    Line("GOTO\t$-1");
    Line("GOTO\t$-5");
    Line("GOTO\t$-9");
    return ThreeLoopCycles(T, p);
  }
};

// Lines hold a loop (and so a counter cell), not only NOPs.
bool UsesCounter(const std::vector<TDelayLine> &Lines) {
  return std::any_of(Lines.begin(), Lines.end(), [](const TDelayLine &l) { return l.Text != "nop"; });
}

}  // namespace

int64_t MaxDelayCycles(bool Pic18) {
  const TDelayTiming &t = TimingOf(Pic18);
  return 256 * t.ThreeLoopStep - t.ThreeLoopOffset - 1;
}

bool PlanDelayLoop(int64_t Cycles, bool Pic18, const std::string &S10, const std::string &S11,
                   const std::string &S12, std::vector<TDelayLine> &Lines) {
  Lines.clear();
  if (Cycles > MaxDelayCycles(Pic18)) return false;
  TDelayWriter(Pic18, S10, S11, S12, Lines).Fill(Cycles);
  return true;
}

int64_t DelayCyclesOf(long double ClockMHz, long double Microseconds) {
  const long double cycles = ClockMHz * Microseconds / 4;
  if (!std::isfinite(cycles) || cycles <= 0) return 0;
  // Far beyond every delay the loops count; keeps the conversion defined.
  if (cycles > 1e15L) return int64_t(1e15);
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double rounded = std::nearbyint(cycles);
  std::fesetround(mode);
  return int64_t(rounded);
}

// ---------------------------------------------------------------- built-ins

bool TPascalCompiler::ParseDelayArgument(const std::string &Builtin, int64_t &Value) {
  ExpectNext("(");
  TVariable *v = ParseExpression(nullptr);
  if (!v) return false;
  if (v->Kind != vkLiteral) {
    Error(4, CurrentPosition(), "constant", "variable");
    return false;
  }
  Value = IntegerArgument(v, Builtin);
  if (Value < INT32_MIN || Value > INT32_MAX) BuiltinFailure(v->Value + " (" + Builtin + " needs a 32-bit integer)");
  ExpectNext(")");
  return true;
}

int32_t TPascalCompiler::BuiltinDelayUs() {
  ClockDependent = 1;
  int64_t n;
  if (!ParseDelayArgument("delay_us", n)) return 1;
  GenerateDelayLoop(static_cast<long double>(n));
  return 0;
}

int32_t TPascalCompiler::BuiltinDelayMs() {
  ClockDependent = 1;
  int64_t n;
  if (!ParseDelayArgument("delay_ms", n)) return 1;
  GenerateDelayLoop(static_cast<long double>(n) * 1000);
  return 0;
}

int32_t TPascalCompiler::BuiltinDelayCycles() {
  int64_t n;
  if (!ParseDelayArgument("delay_cyc", n)) return 1;
  GenerateDelayCycles(n, IntToText(n) + " cycles");
  return 0;
}

void TPascalCompiler::GenerateDelayLoop(long double Microseconds) {
  const long double milliseconds = std::trunc(Microseconds / 1000);
  GenerateDelayCycles(DelayCyclesOf(Clock, Microseconds),
                      std::isfinite(milliseconds) ? IntToText(int64_t(milliseconds)) : std::string());
}

void TPascalCompiler::GenerateDelayCycles(int64_t Cycles, const std::string &TooLongText) {
  std::string counters[3];
  const char *names[3] = {"STACK_10", "STACK_11", "STACK_12"};
  for (int k = 0; k < 3; ++k) {
    TVariable *v = FindLocal(names[k]);
    if (v) v->SetType(ByteType);
    counters[k] = v ? v->LinkName : std::string(names[k]);
  }
  std::vector<TDelayLine> lines;
  if (!PlanDelayLoop(Cycles, IsPic18 != 0, counters[0], counters[1], counters[2], lines)) {
    Error(5, CurrentPosition(), TooLongText, "");
    return;
  }
  // Where the scratch cells are not reached from every bank (a PIC16 without
  // common RAM), the bank a delay starts in decides the selects its counters
  // need: two slots in front take them, two behind select the bank it
  // started in again (NOP where fewer are needed), and the delay takes the
  // same cycles, and leaves the same bank, in every bank it starts in.
  bool slots = false;
  if (!IsPic18 && UsesCounter(lines) && SymbolStore && !SymbolStore->ScratchCellsInEveryBank()) {
    std::vector<TDelayLine> slotted;
    PlanDelayLoop(Cycles - 4, false, counters[0], counters[1], counters[2], slotted);
    slots = UsesCounter(slotted);
    if (slots)
      lines = std::move(slotted);
    else
      lines.assign(size_t(Cycles), TDelayLine{"nop", 0});
  }
  if (slots)
    for (int k = 0; k < 2; ++k) EmitAsm("nop", AsmFlagBankSlot);
  for (const TDelayLine &l : lines) EmitAsm(l.Text, l.Flag);
  if (slots)
    for (int k = 0; k < 2; ++k) EmitAsm("nop", AsmFlagBankSlotBack);
}
