// A random tester of incremental builds. A project of several units (chains
// and diamonds of uses, named in varying orders, included files, record
// types, constants and routines that use each other's) is edited step by
// step at random: constants, included files, record layouts and routine
// parameters change, a unit breaks and is mended, uses clauses change
// order, unit objects are removed or touched, units move between the
// project's folder and a library folder on its search path (their objects
// left behind), copies of included files come and go in the unit's folder,
// the project's and two library folders, the search path's library folders
// change order or one leaves it, both projects are copied with "cp -a" and
// built from the copy on, the device, the clock or the build type changes,
// Build All is asked for, unit objects are cut short or emptied (the
// device's, the definition's and library units' in the caches, the
// projects' own beside their sources). After every step the project
// is built in place twice over, as the window builds it (one build driver
// kept across the steps) and with the command-line build (a new process
// each time, each in a folder of its own), and a copy of the same sources
// without any unit object is built alone: every build must fail where the
// clean one fails, and give its HEX file byte for byte where it succeeds.
// At a third of the steps the builds start together: the window's beside
// a command-line build of its project, and two command-line builds of the
// other; each must give what the clean build gives, and the folders must
// keep its HEX file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct TIncrementalStep {
  std::string What;         // the step's edits, for the report
  bool CleanOk = false;     // the clean build succeeded
  std::string Mismatch;     // "" when every build agreed with the clean one
};

struct TIncrementalRun {
  std::vector<TIncrementalStep> Steps;
  // The first step that disagreed, with the project's sources at that
  // step; "" when none did.
  std::string Failure;
  int CleanSuccesses = 0;
};

// Runs `Steps` steps of the seed's project, in a fresh temporary folder.
// Stops at the first disagreement.
TIncrementalRun RunIncrementalBuilds(uint32_t Seed, int Steps);
