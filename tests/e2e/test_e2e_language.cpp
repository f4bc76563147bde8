// GpsimLanguage: the language as a program runs it. Each test joins
// sections of an execution table into as few programs as the device's RAM
// allows, builds them from source to HEX with kolva-build and runs each once
// in gpsim on P16F84A, P16F877A, P18F452 and P18F4520.
//
// Operations that need the run-time library (multiplication, division) and
// the indirect reads of code memory on PIC16 skip while their handler or
// library routine is not there yet; every other failure is a failure.
#include <gtest/gtest.h>

#include "E2eLanguageSections.h"

namespace {

class GpsimLanguage : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
  // Runs the sections; skips naming what is missing when only handlers or
  // library routines not written yet kept programs from building.
  void Run(const std::vector<const TSection *> &sections) {
    const std::string missing = RunSections(sections, GetParam());
    if (!missing.empty()) GTEST_SKIP() << "operation not available yet:\n" << missing;
  }
};

TEST_P(GpsimLanguage, IntegerArithmeticWithoutTheLibrary) {
  Run({&ByteArithmetic, &WordArithmetic, &DwordArithmetic});
}

TEST_P(GpsimLanguage, RoutinesFunctionResultsAndControlFlow) {
  static const TSection results = WithRealImage(FunctionResults);
  Run({&results, &ControlFlow});
}

TEST_P(GpsimLanguage, BitwiseOperatorsAndBitAccess) { Run({&BitwiseSmall, &BitwiseDword}); }

TEST_P(GpsimLanguage, VarParametersArraysAndStrings) { Run({&IndirectAccess}); }

TEST_P(GpsimLanguage, ConstantArraysInCodeMemory) { Run({&RomConstants}); }

TEST_P(GpsimLanguage, MultiplicationDivisionAndModulo) { Run({&MulDivSmall, &MulDivWide}); }

INSTANTIATE_TEST_SUITE_P(Devices, GpsimLanguage, ::testing::Values("P16F84A", "P16F877A", "P18F452", "P18F4520"));

}  // namespace
