// A chip whose banks 2 and 3 mirror banks 0 and 1 and that has no RAM common
// to all banks (PIC16F873A: 192 bytes at 0x20-0x7F and 0xA0-0xFF). Programs
// run in gpsim, whose processor model has the chip's mirrors:
// - variables in bank 1 while the scratch cells lie in bank 0: the code
//   selects bank 0 for them instead of reading bank 1's own 0xF0-0xFF;
// - a variable placed at an address of bank 2 shares its byte with bank 0,
//   so the linker places no other variable on that byte;
// - an interrupt returns to the bank it interrupted;
// - the build reports the chip's RAM, not that of a chip with four banks.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "E2eSupport.h"

namespace {

const char *const kDevice = "P16F873A";

// fill takes bank 0's RAM below the scratch cells, so the operands and the
// result lie in bank 1.
const char *const kBankOneProgram = R"(program main;
var
  fill: array[0..79] of byte;
  la: longint;
  rf: real;
  lr: longint;
begin
  fill[0] := 1;
  fill[79] := 2;
  la := 123456;
  rf := 2.0;
  lr := la * rf;
end.
)";

TEST(GpsimMirroredBanks, ScratchCellsAreReachedFromBankOne) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, kDevice, 8, kBankOneProgram, 200000, b, run));
  for (const char *name : {"la", "rf", "lr"}) {
    const int address = VariableAddress(b.DbgFile, name);
    EXPECT_GE(address, 0xA0) << name;
    EXPECT_LT(address, 0x100) << name;
  }
  EXPECT_EQ(ReadSigned(run, b.DbgFile, "la", 4), 123456);
  EXPECT_EQ(ReadSigned(run, b.DbgFile, "lr", 4), 246912);
  const int fill = VariableAddress(b.DbgFile, "fill");
  EXPECT_EQ(run.Ram[fill], 1);
  EXPECT_EQ(run.Ram[fill + 79], 2);
}

// m is written last; it is bank 0's byte seen from bank 2, which the linker
// must keep from first and second.
const char *const kMirrorProgram = R"(program main;
var
  m: byte; absolute $120;
  first, second: byte;
  mw: word; absolute $1A2;
  third: word;
begin
  first := 11;
  second := 22;
  third := 3333;
  m := 99;
  mw := 4444;
end.
)";

TEST(GpsimMirroredBanks, VariableInAMirrorOverwritesNoOtherVariable) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, kDevice, 8, kMirrorProgram, 20000, b, run));
  for (const char *name : {"first", "second"}) EXPECT_NE(VariableAddress(b.DbgFile, name), 0x20) << name;
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "first", 1), 11);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "second", 1), 22);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "third", 2), 3333);
  EXPECT_EQ(run.Ram[0x20], 99);
  EXPECT_EQ(run.Ram[0xA2] | run.Ram[0xA3] << 8, 4444);
}

// The loop ends by a jump from bank 2 (EEADR) and by one from bank 0; the
// code behind it reaches a0 through bank 2's mirror, then needs bank 1 for
// b2. That later need is not the label's: a select of bank 1 at the label
// would write a0's value into b1.
const char *const kLabelProgram = R"(program main;
var
  a0: byte; absolute $40;
  k: byte; absolute $41;
  b1: byte; absolute $C0;
  b2: byte; absolute $C1;
begin
  b1 := 1;
  for k := 0 to 2 do
  begin
    EEADR := k;
  end;
  a0 := 7;
  b2 := 9;
end.
)";

TEST(GpsimMirroredBanks, LabelReachedInAMirrorKeepsItsBank) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, kDevice, 8, kLabelProgram, 20000, b, run));
  EXPECT_EQ(run.Ram[0x40], 7);
  EXPECT_EQ(run.Ram[0xC0], 1);
  EXPECT_EQ(run.Ram[0xC1], 9);
  EXPECT_EQ(run.Ram[0x41], 2);
}

// Timer 0 interrupts the loop over and over, mostly while bank 1 (a, b) is
// selected; guard and guard2 are their images in bank 0, and fill takes the
// rest of bank 0, so the interrupt's context cells lie in bank 1 too. The
// interrupt exit restores STATUS and then W from the W-save cell at that
// cell's offset in the interrupted bank: nothing may select a bank in
// between, or the loop goes on in bank 0 and writes bank 0's bytes.
const char *const kInterruptProgram = R"(program main;
var
  guard: longint; absolute $20;
  guard2: longint; absolute $24;
  fill: array[0..71] of byte; absolute $28;
  a: longint; absolute $A0;
  b: longint; absolute $A4;
  k: word;
  icnt: byte; volatile;

procedure interrupt;
begin
  if INTCON.T0IF then
  begin
    if icnt < 250 then icnt := icnt + 1;
    TMR0 := 0;
    INTCON.T0IF := 0;
  end;
end;

begin
  guard := 287454020;
  guard2 := 1432778632;
  fill[0] := 1;
  a := 0;
  b := 0;
  icnt := 0;
  OPTION_REG := %10000000;
  INTCON := 0;
  INTCON.T0IE := 1;
  INTCON.GIE := 1;
  for k := 1 to 2000 do
  begin
    a := a + 3;
    b := b xor a;
  end;
  INTCON.GIE := 0;
end.
)";

TEST(GpsimMirroredBanks, InterruptReturnsToTheInterruptedBank) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, kDevice, 8, kInterruptProgram, 400000, b, run));
  EXPECT_GT(ReadVariable(run, b.DbgFile, "icnt", 1), 10);
  EXPECT_EQ(ReadSigned(run, b.DbgFile, "a", 4), 6000);
  EXPECT_EQ(ReadSigned(run, b.DbgFile, "b", 4), 7936);
  EXPECT_EQ(ReadSigned(run, b.DbgFile, "guard", 4), 287454020);
  EXPECT_EQ(ReadSigned(run, b.DbgFile, "guard2", 4), 1432778632);
  // The listing of the interrupt exit: STATUS restored, then W, no select.
  std::ifstream asmFile(b.AsmFile);
  const std::string listing((std::istreambuf_iterator<char>(asmFile)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(std::regex_search(listing, std::regex("MOVWF\\s+STATUS\\s*\\n[^\\n]*SWAPF\\s+STACK_15, 1")))
      << listing;
}

TEST(GpsimMirroredBanks, BuildReportsTheChipsRam) {
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, kDevice, 8, "program main;\nvar x: byte;\nbegin\n  x := 1;\nend.\n");
  ASSERT_EQ(b.Status, 0) << b.Output;
  std::smatch used, free;
  ASSERT_TRUE(std::regex_search(b.Output, used, std::regex("Used RAM: (\\d+)"))) << b.Output;
  ASSERT_TRUE(std::regex_search(b.Output, free, std::regex("Free RAM: (\\d+)"))) << b.Output;
  // 192 bytes, less the two bytes of bank 1 that an interrupt's W save
  // writes when it arrives with bank 1 selected.
  EXPECT_EQ(std::stoi(used[1]) + std::stoi(free[1]), 190) << b.Output;
}

}  // namespace
