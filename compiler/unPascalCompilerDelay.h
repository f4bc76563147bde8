// Busy-wait delays of the delay built-ins: the assembly lines of counted
// loops and filler "nop" lines that take an exact number of instruction
// cycles on a PIC16 or PIC18 core.
//
// Forms and their loop counts; a delay takes the largest form that fits and
// fills the rest the same way, down to "nop" lines:
//   three loops  MOVLW p / MOVWF S12 / MOVLW 255 / MOVWF S11 / MOVLW 255 /
//                MOVWF S10 / DECFSZ S12,F / GOTO $+2 / GOTO $+8 /
//                DECFSZ S11,F / GOTO $+2 / GOTO $+4 / DECFSZ S10,F /
//                GOTO $-1 / GOTO $-5 / GOTO $-9            p in 2..255
//   two loops    MOVLW m / MOVWF S11 / MOVLW 255 / MOVWF S10 / DECFSZ S11,F /
//                GOTO $+2 / GOTO $+4 / DECFSZ S10,F / GOTO $-1 / GOTO $-5
//                                                          m in 2..255
//   one loop     MOVLW n / MOVWF S10 / DECFSZ S10,F / GOTO $-1   n in 1..255
//   filler       nop
// "$" is the GOTO itself; the count is in instructions (the linker turns it
// into an address).
//
// Cycle counts. DECFSZ takes 1 cycle, 2 when it skips a one-word
// instruction and 3 when it skips a two-word one; GOTO and BRA take 2,
// MOVLW, MOVWF and NOP 1. An inner counter left at 0 by the loop before runs
// 256 times. So, with s the skip cost:
//   one loop     2 + 3(n-1) + s                      s=2: 3n+1       s=3: 3n+2
//   two loops    4 + (inner 255) + (m-2)(inner 256) + s + 2
//                                                    s=2: 772(m-1)+5 s=3: 773(m-1)+6
//   three loops                                      s=2: 196869p-197634
//                                                    s=3: 197125p-197890
// On a PIC16 the skipped GOTO is one word. On a PIC18 it is two, but the
// linker turns every GOTO whose target lies within 1023 words into a
// one-word BRA (jump relaxation), which all the jumps of these loops are:
// so both families skip one word (checked by cycle counts in gpsim, for the
// loop lines assembled as the linker leaves them and for whole programs).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Cycle counts of the loop forms of one family; the columns are the
// coefficients of the formulas above.
struct TDelayTiming {
  int64_t OneLoopExtra;     // one loop: 3n + OneLoopExtra
  int64_t TwoLoopStep;      // two loops: TwoLoopStep (m-1) + TwoLoopExtra
  int64_t TwoLoopExtra;
  int64_t ThreeLoopStep;    // three loops: ThreeLoopStep p - ThreeLoopOffset
  int64_t ThreeLoopOffset;
};

// Both skip one word (the PIC18 after the linker's jump relaxation).
inline constexpr TDelayTiming Pic16DelayTiming{1, 772, 5, 196869, 197634};
inline constexpr TDelayTiming Pic18DelayTiming{1, 772, 5, 196869, 197634};

struct TDelayLine {
  std::string Text;
  int32_t Flag = 0;
};

// The lines that take exactly Cycles instruction cycles, using the byte
// cells named S10, S11 and S12 as loop counters; none for Cycles <= 0.
// False (and no lines) when Cycles exceed the longest delay the forms count.
bool PlanDelayLoop(int64_t Cycles, bool Pic18, const std::string &S10, const std::string &S11,
                   const std::string &S12, std::vector<TDelayLine> &Lines);

// The longest delay the forms count, in instruction cycles.
int64_t MaxDelayCycles(bool Pic18);

// Instruction cycles of a time: ClockMHz * Microseconds / 4 rounded to the
// nearest integer, an exact half to the even neighbour; 0 for a negative or
// not finite product, and at most a value well beyond MaxDelayCycles.
int64_t DelayCyclesOf(long double ClockMHz, long double Microseconds);
