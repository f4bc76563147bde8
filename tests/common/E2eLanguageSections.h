// The execution tables of the language tests: sections of whole programs
// (integer arithmetic, routines and function results, loops, bit level,
// indirect access, constant arrays, multiplication and division) with the
// values their variables hold when the program has run. The end-to-end tests
// run them in gpsim; the debugger tests run the same programs in the
// simulators in lock-step with gpsim.
#pragma once
#include <string>
#include <vector>

#include "E2eSections.h"

extern const TSection ByteArithmetic;
extern const TSection WordArithmetic;
extern const TSection DwordArithmetic;
extern const TSection FunctionResults;
extern const TSection ControlFlow;
extern const TSection BitwiseSmall;
extern const TSection BitwiseDword;
extern const TSection IndirectAccess;
extern const TSection RomConstants;
extern const TSection MulDivSmall;
extern const TSection MulDivWide;

// FunctionResults expects fr to hold the Microchip image of 1.5.
TSection WithRealImage(TSection s);

// The sections joined as the language tests join them, one group per test.
struct TSectionGroup {
  const char *Name;
  std::vector<const TSection *> Sections;
};
std::vector<TSectionGroup> LanguageSectionGroups();
