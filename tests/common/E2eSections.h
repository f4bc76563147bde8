// Execution tables for whole programs: a section is a piece of a program
// (declarations, statements that set its inputs, routines, statements of the
// main block) with the values its variables must hold when the program has
// run. Sections are joined into programs, built with kolva-build, run once
// in gpsim and checked variable by variable through the ".dbg".
//
// Inputs are set in a routine of their own (SetInputs) so that the optimiser
// cannot fold the operations under test into constants.
#pragma once
#include <string>
#include <vector>

#include "E2eSupport.h"

struct TExpect {
  const char *Name;
  int Size;         // bytes
  long long Value;  // compared modulo 2^(8 * Size)
};

struct TSection {
  const char *Name;
  int RamBytes;               // globals and frames, for packing small devices
  const char *Declarations;   // const, type and var sections
  const char *Inputs;         // statements of SetInputs
  const char *Routines;       // routine declarations
  const char *Body;           // statements of the main block
  std::vector<TExpect> Expect;
};

// RAM the sections of one program may take on a device (globals and frames;
// the 16 scratch bytes are counted apart). 0: no limit.
int SectionRamBudget(const std::string &device);

// The sections grouped into programs that fit the device, in order.
std::vector<std::vector<const TSection *>> PackSections(const std::vector<const TSection *> &sections,
                                                        const std::string &device);

// The whole program text of the sections.
std::string ComposeProgram(const std::vector<const TSection *> &sections);

// Builds and runs each program of the sections on the device and checks
// every expected value (failures are reported as test failures). Returns the
// reasons of the programs that could not be built because a handler or a
// library routine is not available yet ("" when every program ran).
std::string RunSections(const std::vector<const TSection *> &sections, const std::string &device,
                        long cycles = 300000);
