#include <gtest/gtest.h>

#include "E2eSupport.h"

namespace {

// Assignments, routines and calls: what the code generators build so far.
const char *const AssignmentsProgram = R"(program main;
var
  a, b: byte;
  w16: word;
  l32: longint;

procedure SetB;
begin
  b := 7;
end;

begin
  a := 5;
  w16 := 1234;
  l32 := -100000;
  SetB;
  a := a shl 1;
end.
)";

}  // namespace

TEST(E2eBuild, BadArgumentsAndFailedBuilds) {
  std::string out;
  EXPECT_EQ(RunCommand(std::string(KOLVA_BUILD_TOOL), &out), 2);
  EXPECT_EQ(RunCommand(std::string(KOLVA_BUILD_TOOL) + " --device P16F877A x.zeul", &out), 2) << "no clock";
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F877A", 8, "program main;\nbegin\n  x := 1;\nend.\n");
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_NE(b.Output.find("E-3\tIdentifier 'x' was not declared\tmain.zeul\t3"), std::string::npos) << b.Output;
  EXPECT_FALSE(std::filesystem::exists(b.HexFile)) << "no HEX after a failed build";
}

