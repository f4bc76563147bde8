// PIC16 indirect access to banked RAM: FSR holds the low byte of an address
// and STATUS IRP stays 0, so every variable reached through FSR (an array
// indexed by a variable, a variable whose address is taken) must lie below
// 0x100. A program whose other variables fill banks 0 and 1 runs in gpsim on
// the P16F877A with those variables in banks 2 and 3 and the indirectly
// reached ones below 0x100. A bank select that belongs behind a skip
// instruction is reached by a jump; a label reached from two banks selects
// the bank its code assumes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "platform/StrUtils.h"

namespace {

// big1 and big2 fill most of banks 0 and 1 before arr, ww and x are
// declared; the linker moves the indirectly reached ones down.
const char *const BankedProgram = R"(program main;
var
  big1: array[0..75] of byte;
  big2: array[0..79] of byte;
  big3: array[0..79] of byte;
  arr: array[0..9] of byte;
  ww: array[0..3] of word;
  x, y: byte;
  p: ^byte;
  i, s: byte;
begin
  big1[0] := 1;
  big2[0] := 2;
  big2[79] := 3;
  big3[5] := 4;
  for i := 0 to 9 do
    arr[i] := i + 10;
  s := 0;
  for i := 0 to 9 do
    s := s + arr[i];
  for i := 0 to 3 do
    ww[i] := 1000 + i;
  x := 7;
  p := @x;
  y := p^;
  p^ := 9;
end.
)";

TEST(E2ePointerBanks, IndirectlyReachedVariablesStayBelow100h) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F877A", 8, BankedProgram);
  if (!NotAvailableYet(b).empty()) GTEST_SKIP() << NotAvailableYet(b);
  ASSERT_EQ(b.Status, 0) << b.Output;
  for (const char *name : {"arr", "ww", "x"}) {
    const int address = VariableAddress(b.DbgFile, name);
    EXPECT_GE(address, 0) << name;
    EXPECT_LT(address, 0x100) << name;
  }
  // The variables read and written directly went above 0x100.
  int banked = 0;
  for (const char *name : {"big1", "big2", "big3"}) banked += VariableAddress(b.DbgFile, name) >= 0x100 ? 1 : 0;
  EXPECT_GE(banked, 1) << b.Output;

  TE2eRun run = RunHex("P16F877A", b.HexFile, 20000);
  ASSERT_TRUE(run.Ok) << run.Log;
  const int arr = VariableAddress(b.DbgFile, "arr"), ww = VariableAddress(b.DbgFile, "ww");
  for (int k = 0; k < 10; ++k) EXPECT_EQ(run.Ram[arr + k], 10 + k) << "arr[" << k << "]";
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(run.Ram[ww + 2 * k] | run.Ram[ww + 2 * k + 1] << 8, 1000 + k) << "ww[" << k << "]";
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "s", 1), 145);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "y", 1), 7);
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "x", 1), 9);
  const int big2 = VariableAddress(b.DbgFile, "big2"), big3 = VariableAddress(b.DbgFile, "big3");
  EXPECT_EQ(run.Ram[big2], 2);
  EXPECT_EQ(run.Ram[big2 + 79], 3);
  EXPECT_EQ(run.Ram[big3 + 5], 4);
}

// More indirectly reached bytes than RAM below 0x100: the link fails with a
// message instead of producing code that writes elsewhere.
TEST(E2ePointerBanks, NoRoomBelow100hFailsTheLink) {
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F877A", 8, R"(program main;
var
  a1, a2, a3: array[0..79] of byte;
  i: byte;
begin
  for i := 0 to 79 do
  begin
    a1[i] := i;
    a2[i] := i;
    a3[i] := i;
  end;
end.
)");
  if (!NotAvailableYet(b).empty()) GTEST_SKIP() << NotAvailableYet(b);
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_NE(b.Output.find("Not enough RAM below 100h for a variable reached through FSR"), std::string::npos)
      << b.Output;
  EXPECT_FALSE(std::filesystem::exists(b.HexFile));
}

// Routine blocks that hold a variable reached through FSR are placed below
// 0x100 before the plain globals, which would fill banks 0 and 1 (38 longint
// globals here): a local array indexed by a variable, a by-value record
// parameter indexed by a variable, the text temporary of a concatenation,
// and a local array of a routine the interrupt calls. The program links and
// computes in gpsim what it computes with the arrays declared global;
// routines of equal depth still share their locals.
std::string FsrBlocksProgram(bool Global) {
  std::string s = "program main;\ntype\n  TRec = record\n    a: array[0..3] of byte;\n    n: byte;\n  end;\nvar\n  ";
  for (int k = 0; k < 38; ++k) s += (k ? ", g" : "g") + std::to_string(k);
  s += ": longint;\n  idx, r1, r2, r3, r4, hits: byte;\n  s1, s2: string[6];\n  gr: TRec;\n";
  if (Global) s += "  a, b: array[0..3] of byte;\n  s: string[12];\n";
  const std::string local = Global ? "" : "var\n  a: array[0..3] of byte;\n";
  s += "\nprocedure fill(n: byte);\n" + local + (Global ? "var\n" : "") +
       "  i: byte;\nbegin\n  for i := 0 to 3 do a[i] := i + n;\n  r1 := a[idx];\nend;\n\n"
       "procedure pick(v: TRec);\nbegin\n  r2 := v.a[idx] + v.n;\nend;\n\n"
       "procedure joined;\n" +
       std::string(Global ? "" : "var\n  s: string[12];\n") +
       "begin\n  s := s1 + s2;\n  r3 := s[idx];\nend;\n\n"
       "procedure isr_work;\n" +
       std::string(Global ? "var\n" : "var\n  b: array[0..3] of byte;\n") +
       "  i: byte;\nbegin\n  for i := 0 to 3 do b[i] := i * 3 + 1;\n  r4 := b[idx];\n  hits := hits + 1;\nend;\n\n"
       "procedure interrupt;\nbegin\n  if INTCON.T0IF then\n  begin\n    isr_work;\n    INTCON.T0IF := 0;\n  end;\nend;\n\n"
       "begin\n  hits := 0;\n  idx := 2;\n";
  for (int k = 0; k < 38; ++k) s += "  g" + std::to_string(k) + " := g" + std::to_string(k) + " + idx;\n";
  s += "  gr.a[0] := 10;\n  gr.a[1] := 11;\n  gr.a[2] := 12;\n  gr.a[3] := 13;\n  gr.n := 100;\n"
       "  s1 := 'ab';\n  s2 := 'cde';\n  fill(5);\n  pick(gr);\n  joined;\n"
       "  OPTION_REG := 0;\n  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n"
       "  while hits = 0 do ;\n  INTCON.GIE := 0;\nend.\n";
  return s;
}

TEST(E2ePointerBanks, RoutineBlocksReachedThroughFsrComeFirst) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  std::map<std::string, long long> results[2];
  for (bool global : {true, false}) {
    SCOPED_TRACE(global ? "arrays declared global" : "arrays local");
    TTempDir dir;
    TE2eBuild b = BuildProgram(dir, "P16F877A", 8, FsrBlocksProgram(global));
    ASSERT_EQ(b.Status, 0) << b.Output;
    TE2eRun run = RunHex("P16F877A", b.HexFile, 40000);
    ASSERT_TRUE(run.Ok) << run.Log;
    for (const char *name : {"r1", "r2", "r3", "r4", "hits"}) results[global][name] = ReadVariable(run, b.DbgFile, name, 1);
    for (int k = 0; k < 38; k += 37) EXPECT_EQ(ReadVariable(run, b.DbgFile, "g" + std::to_string(k), 4), 2);
  }
  EXPECT_EQ(results[0]["r1"], 7);
  EXPECT_EQ(results[0]["r2"], 112);
  EXPECT_EQ(results[0]["r4"], 7);
  EXPECT_EQ(results[0]["hits"], 1);
  EXPECT_EQ(results[0], results[1]);
}

// Variables reached through FSR that alone need more than the RAM below
// 0x100: locals of routines that run one after the other share it, but a
// routine's locals beside the globals reached through FSR do not fit.
TEST(E2ePointerBanks, RoutineBlockWithoutRoomBelow100hFailsTheLink) {
  TTempDir dir;
  TE2eBuild b = BuildProgram(dir, "P16F877A", 8, R"(program main;
var
  a1, a2: array[0..71] of byte;
  i, r: byte;

procedure first;
var
  l: array[0..15] of byte;
begin
  for i := 0 to 15 do l[i] := i;
  r := l[r];
end;

begin
  for i := 0 to 71 do
  begin
    a1[i] := i;
    a2[i] := i;
  end;
  first;
end.
)");
  EXPECT_EQ(b.Status, 1) << b.Output;
  EXPECT_NE(b.Output.find("Not enough RAM below 100h for a variable reached through FSR: l, a local variable of first "
                          "(16 bytes)"),
            std::string::npos)
      << b.Output;
  EXPECT_FALSE(std::filesystem::exists(b.HexFile));
}

// An absolute variable at 100h or above that the code reaches through FSR
// (an asm line takes its address; the Pascal code indexes it at run time)
// cannot move below 100h: the link fails at its declaration, naming it and
// its address.
TEST(E2ePointerBanks, AbsoluteVariableAbove100hReachedThroughFsrFailsTheLink) {
  struct TCase {
    const char *Name, *Declaration, *Statements;
    std::string Row;
  };
  const TCase cases[] = {
      {"an asm line takes its address", "  a3: byte; absolute $1A0;\n", "  asm\n    movlw a3\n    movwf FSR\n  end;\n",
       "E-0\tLinker error: An absolute variable above 100h cannot be reached through FSR: a3 at 1A0h\tmain.zeul\t4"},
      {"an array indexed at run time", "  a3: array[0..3] of byte; absolute $110;\n", "  a3[i] := 1;\n",
       "E-0\tLinker error: An absolute variable above 100h cannot be reached through FSR: a3 at 110h-113h\tmain.zeul\t4"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const TE2eBuild b = BuildProgram(dir, "P16F877A", 8,
                                     std::string("program main;\nvar\n  i: byte;\n") + c.Declaration +
                                         "begin\n  i := 2;\n" + c.Statements + "end.\n");
    EXPECT_EQ(b.Status, 1) << b.Output;
    std::vector<std::string> errors;
    for (const std::string &line : SplitLines(b.Output))
      if (StartsText("E-", line)) errors.push_back(TrimRight(line));
    EXPECT_EQ(errors, std::vector<std::string>{c.Row}) << b.Output;
    EXPECT_FALSE(std::filesystem::exists(b.HexFile));
  }
}

// An asm block names a variable of another bank than the one selected: it
// gets its select as generated code does (and on PIC18 the access bit of a
// banked operand). A select the block writes itself is followed, so that the
// code behind the block selects again what it needs.
TEST(E2ePointerBanks, AsmBlocksGetTheirBankSelects) {
  KOLVA_REQUIRE_PROGRAM("gpsim");
  struct TCase {
    const char *Device;
    const char *Far, *Other;  // addresses of two variables in two banks
    const char *OwnSelect;    // asm lines that select the bank of Other
  };
  const TCase cases[] = {
      {"P16F877A", "$1A0", "$120", "    bcf STATUS, RP0\n"},
      {"P18F452", "$1A0", "$2A0", "    movlb 2\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, c.Device, 8,
                            std::string("program main;\nvar\n  vfar: byte; absolute ") + c.Far +
                                "; volatile;\n  vother: byte; absolute " + c.Other +
                                "; volatile;\n  r1, r2, r3: byte;\nbegin\n  r3 := 0;\n  vother := 5;\n  vfar := 1;\n"
                                "  vother := 6;\n  asm\n    movlw 77\n    movwf _vfar\n  end;\n  r1 := vfar;\n"
                                "  vfar := 2;\n  asm\n" +
                                c.OwnSelect + "  end;\n  vfar := 9;\n  r2 := vother;\n  r3 := 1;\nend.\n",
                            20000, b, run));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r3", 1), 1) << "the program ran to its end";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r1", 1), 77) << "the asm block's write of vfar";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "vfar", 1), 9) << "the write behind the block's own select";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r2", 1), 6) << "vother, which no write of vfar may reach";
  }
}

// A skip on a bank-0 variable in front of an instruction on a bank-1
// variable: no select fits between them, so the skip skips a jump to the
// instruction and its select. Both ways of each skip run (b counts the odd
// values of a, d the values that DECFSZ does not bring to 0).
TEST(E2ePointerBanks, SelectBehindASkipOfAnotherBank) {
  if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  TTempDir dir;
  TE2eBuild build;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, "P16F877A", 8, R"(program main;
var
  a, cnt, n0, n1: byte;
  b: byte; absolute $A0;
  d: byte; absolute $A1;
  k: byte;
begin
  b := 10;
  d := 20;
  cnt := 0;
  for k := 0 to 3 do
  begin
    a := k;
    asm
      btfsc _a, 0
      incf _b, 1
      decfsz _a, 1
      incf _d, 1
      incf _cnt, 1
    end;
  end;
  n0 := b;
  n1 := d;
  while true do ;
end.
)",
                          20000, build, run));
  EXPECT_EQ(ReadVariable(run, build.DbgFile, "n0", 1), 12);
  EXPECT_EQ(ReadVariable(run, build.DbgFile, "n1", 1), 23);
  EXPECT_EQ(ReadVariable(run, build.DbgFile, "cnt", 1), 4);
}

// The loop's test compares the bank-1 longint l from its top byte down: a
// difference found there jumps to the end of the comparison in bank 1, the
// last byte (j, bank 0) arrives in bank 0. The code after that label leaves
// the loop by a jump before its first select (for m, in bank 1), so the
// label must select bank 0 for the jump from bank 1: otherwise r := 1 lands
// in bank 1.
TEST(E2ePointerBanks, LabelLeftByAJumpBeforeItsFirstSelect) {
  if (FindProgram("gpsim").empty()) GTEST_SKIP() << "gpsim is not installed";
  TTempDir dir;
  TE2eBuild build;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, "P16F877A", 8, R"(program main;
var
  l: longint; absolute $A8;
  m: longint; absolute $AC;
  k, j, r: byte;
begin
  l := 300;
  m := 3;
  k := 0;
  j := 0;
  r := 0;
  while (k < 1) and (l <= j) do
  begin
    if m and 0 then
    begin
    end;
    k := k + 1;
  end;
  r := 1;
  while true do ;
end.
)",
                          20000, build, run));
  EXPECT_EQ(ReadVariable(run, build.DbgFile, "r", 1), 1);
  EXPECT_EQ(ReadVariable(run, build.DbgFile, "k", 1), 0);
  EXPECT_EQ(ReadVariable(run, build.DbgFile, "l", 4), 300);
  EXPECT_EQ(ReadVariable(run, build.DbgFile, "m", 4), 3);
}

}  // namespace
