// GpsimDeviceRegisters: the device's registers are read afresh, on
// P16F877A and P18F452. Timer 0 counts every instruction cycle and timer 1
// runs while the program works on its own variables, so a read that the
// compiler replaces by a value written or read before, or joins with
// another read, leaves a value the timer no longer holds. Each register is
// named as the device unit declares it, through an absolute variable of the
// program over it, as a bit of it, and as a word over two of them.
#include <gtest/gtest.h>

#include <string>

#include "E2eSupport.h"

namespace {

struct TDeviceNames {
  const char *Device;
  const char *TimerSetUp;  // timer 0 on the instruction clock without prescaler
  const char *Timer0;      // timer 0's byte register
  const char *Timer0Address;
};

const TDeviceNames DeviceNames[] = {
    {"P16F877A", "OPTION_REG := $88;", "TMR0", "$001"},
    {"P18F452", "T0CON := $C8;", "TMR0L", "$FD6"},
};

const TDeviceNames &NamesOf(const std::string &device) {
  for (const TDeviceNames &n : DeviceNames)
    if (device == n.Device) return n;
  return DeviceNames[0];
}

// "@T0" stands for timer 0's register, "@AT" for its address, "@SETUP"
// for the timer's set-up.
std::string Program(const std::string &device) {
  std::string s = R"(program main;
var
  x, t0, el, viaAlias, overflow, diff, ja, jb: byte;
  tw: word;
  alias: byte; absolute @AT;
begin
  @SETUP
  T1CON := 1;
  x := 3;
  @T0 := 5;
  x := x * 7 + 1;
  x := x * 7 + 1;
  x := x * 7 + 1;
  t0 := @T0;
  TMR1L := 0;
  x := x * 7 + 1;
  x := x * 7 + 1;
  el := TMR1L;
  alias := 7;
  x := x * 7 + 1;
  viaAlias := alias;
  diff := @T0 - @T0;
  ja := @T0 + 1;
  x := x * 7 + 1;
  x := x * 7 + 1;
  jb := @T0 + 1;
  INTCON := 0;
  @T0 := 250;
  x := x * 7 + 1;
  x := x * 7 + 1;
  x := x * 7 + 1;
  x := x * 7 + 1;
  if INTCON.TMR0IF then overflow := 1 else overflow := 2;
  TMR1 := 0;
  x := x * 7 + 1;
  tw := TMR1;
  while true do ;
end.
)";
  const TDeviceNames &n = NamesOf(device);
  auto replace = [&](const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
      s.replace(at, from.size(), to);
  };
  replace("@AT", n.Timer0Address);
  replace("@SETUP", n.TimerSetUp);
  replace("@T0", n.Timer0);
  return s;
}

class GpsimDeviceRegisters : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  }
};

TEST_P(GpsimDeviceRegisters, ReadAfresh) {
  TTempDir dir;
  TE2eBuild build;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, GetParam(), 8, Program(GetParam()), 20000, build, run));
  auto value = [&](const char *name, int size = 1) { return ReadVariable(run, build.DbgFile, name, size); };
  // Written 5, then the timer counted on.
  EXPECT_GT(value("t0"), 5);
  EXPECT_LT(value("t0"), 40);
  // Cleared, then timer 1 counted on.
  EXPECT_GT(value("el"), 0);
  // Written through the alias, then counted on.
  EXPECT_GT(value("viaAlias"), 7);
  // Two reads a cycle apart.
  EXPECT_NE(value("diff"), 0);
  // The same expression of the timer, computed again later.
  EXPECT_NE(value("ja"), value("jb"));
  // The overflow flag the timer set after INTCON was cleared.
  EXPECT_EQ(value("overflow"), 1);
  EXPECT_GT(value("tw", 2), 0);
  EXPECT_LT(value("tw", 2), 200);
}

INSTANTIATE_TEST_SUITE_P(Devices, GpsimDeviceRegisters, ::testing::Values("P16F877A", "P18F452"));

}  // namespace
