// Lock-step runs of the simulators beside gpsim.
//
// gpsim executes the HEX file one "step 1" at a time; the simulator executes
// the same program from its ".dbg" file. The simulator's register file is
// seeded from gpsim's first register dump (the same power-on values). After
// every instruction the harness compares PC, W, STATUS, the cycles and every
// register either side wrote, so RAM stays equal after every instruction;
// the whole RAM is compared with a gpsim dump every batch of steps and at
// the end. Where the two are expected to differ, one row of
// ExpectedDifferences says why; any other difference fails the run.
#pragma once
#include <map>
#include <string>
#include <vector>

struct TLockStepProgram {
  std::string Name;
  std::string Device;  // "P16F877A", "P18F452", ...
  std::string HexFile, DbgFile;
  long MaxSteps = 200000;  // gpsim steps compared at most
  // gpsim steps (counted from the first of its script, the reset code's
  // included) before which timer 0's interrupt flag (INTCON<2>) is raised,
  // in gpsim and in the simulator alike, as an overflow of the timer
  // raises it: where the program has the interrupt enabled, gpsim takes it
  // at that instruction and the simulator jumps to the interrupt there.
  std::vector<long> RaiseTimer0At;
};

struct TLockStepReport {
  bool Passed = false;
  std::string Failure;  // the first difference no row explains, with the steps before it
  std::string End;      // why the run ended
  long Steps = 0;       // gpsim steps compared
  long Instructions = 0;
  long Dumps = 0;  // whole-RAM comparisons
  long Raised = 0;  // interrupt flags raised (RaiseTimer0At)
  std::map<std::string, long> Differences;  // expected differences met, by row
};

// One expected difference between the simulators and gpsim.
struct TExpectedDifference {
  const char *Name;
  const char *Reason;
};
extern const TExpectedDifference ExpectedDifferences[];
extern const int ExpectedDifferenceCount;

TLockStepReport RunLockStep(const TLockStepProgram &Program);
