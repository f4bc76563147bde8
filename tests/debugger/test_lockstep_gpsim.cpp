// GpsimLockStep16 / GpsimLockStep18: the simulators beside gpsim, one
// instruction at a time, from the power-on state each reaches on its own,
// on gpasm tables of every instruction kind and of the chip's state
// (power-on values, implemented bits, memory the chip does not have) and
// on the examples and end-to-end programs built by our compiler. Each run
// is bounded to 200,000 gpsim steps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "DebuggerTestSupport.h"
#include "E2eLanguageSections.h"
#include "GpsimLockStep.h"
#include "LockStepTables.h"
#include "debugger/unCodeDecoder.h"
#include "platform/StrUtils.h"

namespace {

// Compares simulator runs with gpsim, one parameterized test for each case. The case lists pair a
// program source with a device, the way the run must end and the rows of accepted differences it
// must meet. RunCase turns any of the three sources into the same HEX and debug file pair, passes
// it to RunLockStep and judges the report. Missing tools lead to a skip, while a failed assembly
// or build fails the test. A last test checks the table of accepted differences itself, without
// running a simulator.
enum class TSource { Table, Example, Sections };

// The case lists fill this aggregate by position, so a field added or moved here shifts the
// meaning of every initializer below. Text stays null for Sections cases, and Sections stays empty
// for the other two sources.
struct TLockStepCase {
  std::string Name;
  TSource Source;
  std::string Device;
  const char *Text = nullptr;  // the table's source, or the example's name
  std::vector<const TSection *> Sections;
  const char *End = nullptr;  // how the run must end (nullptr: the end or the step bound)
  std::vector<const char *> Differences;  // rows the run must meet
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter in
// place of a raw byte dump.
void PrintTo(const TLockStepCase &Case, std::ostream *Out) { *Out << Case.Name << " on " << Case.Device; }

// Assembles a table with gpasm and turns its HEX into a debug image through
// the word decoder.
bool AssembleTable(const TTempDir &Dir, const TLockStepCase &Case, TLockStepProgram &Program) {
  TAssembledProgram assembled;
  if (!AssembleProgram(Dir, Case.Device, Case.Text, assembled)) {
    // Marks the test failed without leaving the function; the false result is what makes RunCase
    // stop.
    ADD_FAILURE() << assembled.Error;
    return false;
  }
  Program.HexFile = assembled.HexFile;
  Program.DbgFile = assembled.DbgFile;
  return true;
}

void RunCase(const TLockStepCase &Case) {
  if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  // Declared outside the branches so that it lives until RunLockStep has finished with the files
  // built in it.
  TTempDir dir;
  TLockStepProgram program;
  program.Name = Case.Name;
  program.Device = Case.Device;
  if (Case.Source == TSource::Table) {
    if (FindProgram("gpasm").empty()) GTEST_SKIP() << "gpasm is not installed";
    if (!AssembleTable(dir, Case, program)) return;
  } else {
    const TE2eBuild build = Case.Source == TSource::Example ? BuildExample(dir, Case.Text, Case.Device)
                                                             : BuildProgram(dir, Case.Device, 8, ComposeProgram(Case.Sections));
    // Asked before the status check, so that a build which is not available yet skips the test
    // instead of failing it.
    if (const std::string why = NotAvailableYet(build); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(build.Status, 0) << build.Output;
    program.HexFile = build.HexFile;
    program.DbgFile = build.DbgFile;
  }
  const TLockStepReport report = RunLockStep(program);
  std::string seen;
  for (const auto &[name, count] : report.Differences) seen += "  " + name + ": " + std::to_string(count) + "\n";
  // Setting the variable to any value, even an empty one, turns the report on. It is printed ahead
  // of the assertions, so failed runs show theirs too.
  if (std::getenv("KOLVA_LOCKSTEP_REPORT"))
    std::cout << Case.Name << " on " << Case.Device << ": " << report.Steps << " steps, " << report.Dumps
              << " dumps, ended by " << report.End << "\n" << seen;
  ASSERT_TRUE(report.Passed) << report.Failure << "\nexpected differences met:\n" << seen;
  if (Case.End) {
    EXPECT_EQ(report.End, Case.End) << report.Steps << " steps";
  } else {
    EXPECT_TRUE(report.End == "jump to itself" || report.End == "step bound") << report.End;
  }
  // Tests that the row is present, not how often it was met. Rows met but not listed in the case
  // do not fail it here.
  for (const char *row : Case.Differences) EXPECT_GT(report.Differences.count(row), 0u) << row << "\n" << seen;
  EXPECT_GT(report.Dumps, 0);
}

// GoogleTest needs these names unique within a suite and made of letters, digits and underscores.
std::string CaseName(const ::testing::TestParamInfo<TLockStepCase> &Info) { return Info.param.Name; }

// The suffix keeps names distinct when one suite runs the same groups on two devices: a group
// "Loops" with suffix "P18F452" becomes "LoopsP18F452".
std::vector<TLockStepCase> SectionCases(const std::string &Device, const std::string &Suffix) {
  std::vector<TLockStepCase> cases;
  for (const TSectionGroup &group : LanguageSectionGroups())
    cases.push_back({std::string(group.Name) + Suffix, TSource::Sections, Device, nullptr, group.Sections, nullptr,
                     {}});
  return cases;
}

std::vector<TLockStepCase> Cases16() {
  std::vector<TLockStepCase> cases = {
      {"InstructionTable", TSource::Table, "P16F877A", Pic16Table, {}, "jump to itself",
       {"delay shortcut"}},
      {"ChipStateP16F877A", TSource::Table, "P16F877A", Pic16ChipStateTable, {}, "jump to itself", {}},
      {"ChipStateP16F628A", TSource::Table, "P16F628A", Pic16ChipStateTable, {}, "jump to itself", {}},
      {"ExampleFirst", TSource::Example, "P16F877A", "first", {}, "jump to itself", {}},
      {"ExampleBlink16", TSource::Example, "P16F877A", "blink16", {}, "step bound", {"delay shortcut"}},
      {"ExampleTimerUsart16", TSource::Example, "P16F877A", "timer_usart16", {}, "step bound",
       {"interrupts", "peripherals"}},
  };
  for (TLockStepCase &c : SectionCases("P16F877A", "")) cases.push_back(c);
  return cases;
}

std::vector<TLockStepCase> Cases18() {
  std::vector<TLockStepCase> cases = {
      {"InstructionTableAccessSplit80", TSource::Table, "P18F452", Pic18Table, {}, "jump to itself",
       {"delay shortcut", "skip over a two-word instruction", "gpsim's table reads where the HEX gives nothing"}},
      {"InstructionTableAccessSplit60", TSource::Table, "P18F26K22", Pic18Table, {}, "jump to itself",
       {"delay shortcut", "skip over a two-word instruction", "gpsim's table reads where the HEX gives nothing"}},
      {"ChipStateP18F452", TSource::Table, "P18F452", Pic18ChipStateTable, {}, "jump to itself",
       {"gpsim keeps unimplemented bits"}},
      {"ChipStateP18F4520", TSource::Table, "P18F4520", Pic18ChipStateTable, {}, "jump to itself",
       {"gpsim keeps unimplemented bits", "gpsim's power-on values"}},
      {"ExampleBlink18", TSource::Example, "P18F452", "blink18", {}, "step bound", {"delay shortcut"}},
      {"ExampleTimerUsart18", TSource::Example, "P18F452", "timer_usart18", {}, "step bound",
       {"interrupts", "peripherals", "fast return logged late"}},
  };
  for (TLockStepCase &c : SectionCases("P18F452", "P18F452")) cases.push_back(c);
  for (TLockStepCase &c : SectionCases("P18F4520", "P18F4520")) cases.push_back(c);
  return cases;
}

class GpsimLockStep16 : public ::testing::TestWithParam<TLockStepCase> {};
class GpsimLockStep18 : public ::testing::TestWithParam<TLockStepCase> {};

TEST_P(GpsimLockStep16, AgreesWithGpsim) { RunCase(GetParam()); }
TEST_P(GpsimLockStep18, AgreesWithGpsim) { RunCase(GetParam()); }

// The names combine as Gpsim/GpsimLockStep16.AgreesWithGpsim/ExampleFirst, which is the form a
// test filter has to match.
INSTANTIATE_TEST_SUITE_P(Gpsim, GpsimLockStep16, ::testing::ValuesIn(Cases16()), CaseName);
INSTANTIATE_TEST_SUITE_P(Gpsim, GpsimLockStep18, ::testing::ValuesIn(Cases18()), CaseName);

// Every row of the table has its reason.
TEST(LockStepDifferences, EveryRowSaysWhy) {
  // Without this an empty table would pass, since the loop would check nothing.
  ASSERT_GT(ExpectedDifferenceCount, 0);
  for (int i = 0; i < ExpectedDifferenceCount; ++i) {
    EXPECT_GT(std::string(ExpectedDifferences[i].Reason).size(), 20u) << ExpectedDifferences[i].Name;
    // Comparing only with earlier rows covers each pair once: three rows give (1,0), (2,0) and
    // (2,1). Cases look rows up by name, so two rows sharing one could not be told apart.
    for (int k = 0; k < i; ++k) EXPECT_STRNE(ExpectedDifferences[i].Name, ExpectedDifferences[k].Name);
  }
}

}  // namespace
