// The differential check of a random program: its text for each variant
// (a PIC16 and a PIC18 device, operands the optimiser sees and volatile
// operands) is built with kolva-build and run in gpsim; every compared cell
// must hold the evaluator's value where the rules decide it, and the same
// value in every run; a result of constants must hold what its twin of
// variables holds; a build error is a failure too, except "Not enough
// RAM/ROM" (the program is too big for a device, which is not a fault: the
// other devices still run it, and the program is too big only when none
// could);
// "Not enough RAM below 100h" on a PIC16 is a failure when the variables
// reached through an address alone fit there (FitsBelowFsrReach).
// A failing program is reduced by dropping statements, declarations and
// operands and shrinking constants while the same failure persists.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "RandomProgram.h"

namespace randomprog {

struct TVariant {
  const TDevice *Device = nullptr;
  bool Volatile = false;
  std::string Name() const;  // "P16F877A/seen", "P18F452/volatile"
};
std::vector<TVariant> AllVariants();
// The variants a seed is checked on: its two devices (SeedDevices), seen
// and volatile.
std::vector<TVariant> SeedVariants(uint64_t seed);
// Both variants of each device of a comma-separated list; false for an
// unknown device.
bool ParseDevices(const std::string &list, std::vector<TVariant> &out);
bool ParseVariant(const std::string &name, TVariant &out);

enum class TOutcome : uint8_t { Pass, Fail, TooBig, Invalid };
const char *OutcomeName(TOutcome o);
// A build refused because the program does not fit the device (too big,
// not a failure).
bool RefusedForSize(const std::string &buildOutput);
// The first error line of a build: "E-<n> <text>".
std::string FirstError(const std::string &buildOutput);
// What is wrong with a build beside two unit files named alike in other
// letter case (kunit.zeul and KUnit.zeul): "" when it stopped as it must,
// with exit status 1, no HEX left and an error naming both files.
std::string UnitsAlikeProblem(int status, const std::string &buildOutput, bool hexLeft);

// The general-purpose RAM below 100h of a device's map that the linker may
// give a variable (the scratch cells of the compiled code left out); -1
// when the map cannot be read.
int RamBelowFsrReach(const std::string &device);
// The blocks of AddressedBlocks fit below 100h of the device, each within
// one bank, taken in the linker's order (a first fit). A block of locals
// (the main line's or a depth's) is taken kExpressionTemporaries bytes
// larger: the compiler keeps the temporaries of a routine's expressions
// (a quotient of longints, a comparison's operands: 1 to 9 bytes seen) in
// the same block, and drops locals the optimiser eliminates.
constexpr int kExpressionTemporaries = 10;
bool FitsBelowFsrReach(const TProgram &program, const TDevice &device);

// One failure: the kind ("build-error", "no-finish", "wrong", "disagree",
// "delay": a delay that took other than its cycles, "twin": a result of
// constants that differs from its twin of variables, "units-alike": a
// build beside two units named alike that did not stop as it must, and
// "not-refused", "refused-otherwise" for a call the language refuses),
// the variant it was seen in, the cell (wrong, disagree) and what was seen.
struct TFinding {
  std::string Kind;
  std::string Variant;
  std::string Cell;
  std::string Detail;
  // What a reduction keeps: the kind, the variant and the message or the
  // variable of the cell; `exact` adds the cell and its values (so that
  // dropping statements does not slip to another fault of the same cell).
  std::string Signature(bool exact = false) const;
};

struct TCheckResult {
  TOutcome Outcome = TOutcome::Pass;
  std::string Note;                 // why a program is too big (for a device) or not valid
  std::vector<TFinding> Findings;
  int Cells = 0, Ruled = 0;         // cells compared, of them with the evaluator
  std::string Report() const;       // one line per finding
};

// Builds and runs the program for each of `variants`; `dir` holds a data
// root whose unit objects are kept from one check to the next.
TCheckResult Check(const TProgram &program, const std::vector<TVariant> &variants, const TTempDir &dir);

// Reduces `program` while a check of the variants of `finding` gives a
// finding of the same signature; `progress` hears of each smaller program.
TProgram Reduce(const TProgram &program, const TFinding &finding, const TTempDir &dir,
                const std::function<void(const TProgram &, int)> &progress = nullptr);

// The size of a program in statements and expression nodes.
int ProgramSize(const TProgram &program);

}  // namespace randomprog
