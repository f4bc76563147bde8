// Run control of the simulators: StepOver, StepInto, StepOut, Run and
// RunToCursor with their slices, breakpoints, the start-line rule and pause.
#include <gtest/gtest.h>

#include "DebuggerTestSupport.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"

namespace {

constexpr int32_t STATUS16 = 3;

// main.zeul (file 0) and lib.zeul (file 1):
//   0  MOVLW 1        main 10
//   1  CALL 8         main 10
//   2  MOVWF 0x20     main 11
//   3  NOP            line 0 (code the linker inserts)
//   4  INCF 0x21,F    main 12
//   5  GOTO 5         main 13 (the end)
//   8  MOVWF 0x22     lib 30
//   9  ADDLW 1        lib 31
//  10  RETURN         lib 32
class RunControl : public ::testing::Test {
protected:
  void SetUp() override {
    TImageBuilder image(false);
    image.Source("main.zeul").Source("lib.zeul");
    image.Code(0, Word16(p16MOVLW, 1), 10)
        .Code(1, Word16(p16CALL, 8), 10)
        .Code(2, Word16(p16MOVWF, 0x20), 11)
        .Code(3, Word16(p16NOP), 0)
        .Code(4, Word16(p16INCF, 0x21, 1), 12)
        .Code(5, Word16(p16GOTO, 5), 13)
        .Code(8, Word16(p16MOVWF, 0x22), 30, 1)
        .Code(9, Word16(p16ADDLW, 1), 31, 1)
        .Code(10, Word16(p16RETURN), 32, 1);
    Sim.LoadDebugInfo(image.Save(Dir));
    Sim.EightBitAlu = true;
    Sim.SetBreakpointList(&Breakpoints);
  }
  // The main window's loop: call while the operation returns 1.
  template <class F>
  int Command(F Operation) {
    Sim.Running = true;
    int calls = 0;
    while (++calls < 100000 && Operation() == 1) {
    }
    Sim.Running = false;
    return calls;
  }
  int StepOver() { return Command([&] { return Sim.StepOver(); }); }
  int StepInto() { return Command([&] { return Sim.StepInto(); }); }
  int StepOut() { return Command([&] { return Sim.StepOut(); }); }
  int Run() { return Command([&] { return Sim.Run(); }); }

  TTempDir Dir;
  std::unique_ptr<TMcuInfo> Mcu = LoadDevice("P16F877A");
  TPic16Simulator Sim{Mcu.get()};
  TBreakpointList Breakpoints;
};

TEST_F(RunControl, StepOverRunsACalledRoutineThrough) {
  EXPECT_EQ(StepOver(), 1);
  EXPECT_EQ(Sim.PC, 2);
  EXPECT_EQ(Sim.CurrentLine(), 11);
  EXPECT_EQ(Sim.Registers[0x22], 1);
  // Line 0 is stepped over.
  StepOver();
  EXPECT_EQ(Sim.PC, 4);
}

TEST_F(RunControl, StepOverStopsAtABreakpointInsideTheRoutine) {
  Breakpoints.AddLine("LIB.zeul", 31);
  StepOver();
  EXPECT_EQ(Sim.PC, 9);
  EXPECT_EQ(Sim.CurrentFile(), "lib.zeul");
}

TEST_F(RunControl, StepIntoEntersTheRoutineAndStopsOnLineZero) {
  StepInto();
  EXPECT_EQ(Sim.PC, 8);
  EXPECT_EQ(Sim.Depth(), 1);
  Sim.PC = 2;
  Sim.ReturnStack.clear();
  StepInto();
  EXPECT_EQ(Sim.PC, 3);  // a record of line 0 ends a StepInto
}

TEST_F(RunControl, StepOutReturnsToTheCaller) {
  Sim.PC = 8;
  Sim.ReturnStack = {2};
  StepOut();
  EXPECT_EQ(Sim.PC, 2);
  // In the main program StepOut runs to the end of the program.
  StepOut();
  EXPECT_EQ(Sim.PC, 5);
}

TEST_F(RunControl, DisassemblyStepOverIsOneInstructionWithCallsRunThrough) {
  Sim.DisassemblyMode = true;
  StepOver();
  EXPECT_EQ(Sim.PC, 1);
  StepOver();
  EXPECT_EQ(Sim.PC, 2);
  StepInto();
  EXPECT_EQ(Sim.PC, 3);
}

TEST_F(RunControl, RunToCursorByLineAndByAddress) {
  Command([&] { return Sim.RunToCursor("/some/folder/main.zeul", 12); });
  EXPECT_EQ(Sim.PC, 4);
  // A line without code: runs to the end of the program.
  Sim.PC = 0;
  Command([&] { return Sim.RunToCursor("main.zeul", 99); });
  EXPECT_EQ(Sim.PC, 5);
  Sim.PC = 0;
  Sim.DisassemblyMode = true;
  Command([&] { return Sim.RunToCursor("", 9); });
  EXPECT_EQ(Sim.PC, 9);
}

TEST_F(RunControl, AnEmptyBreakpointListNeverStopsARun) {
  Run();
  EXPECT_EQ(Sim.PC, 5);
  EXPECT_EQ(Sim.Registers[0x21], 1);
}

// A loop on two lines:  0 INCF 0x20,F (line 20)   1 GOTO 0 (line 21)
class RunLoop : public RunControl {
protected:
  void SetUp() override {
    TImageBuilder image(false);
    image.Code(0, Word16(p16INCF, 0x20, 1), 20).Code(1, Word16(p16GOTO, 0), 21);
    Sim.LoadDebugInfo(image.Save(Dir));
    Sim.SetBreakpointList(&Breakpoints);
  }
};

TEST_F(RunLoop, ABreakpointOnTheStartingLineCountsOnceExecutionLeftIt) {
  Breakpoints.AddLine("main.zeul", 20);
  Run();
  EXPECT_EQ(Sim.PC, 0);
  EXPECT_EQ(Sim.Registers[0x20], 1);
  Run();
  EXPECT_EQ(Sim.Registers[0x20], 2);
}

TEST_F(RunLoop, RunStartingOnAnAddressBreakpointExecutesIt) {
  Breakpoints.AddAddress(0);
  Run();
  EXPECT_EQ(Sim.PC, 0);
  EXPECT_EQ(Sim.Registers[0x20], 1);
  EXPECT_TRUE(Sim.DisassemblyMode);  // an address breakpoint shows the disassembly
  // A line breakpoint shows the source again.
  Breakpoints.Clear();
  Breakpoints.AddLine("main.zeul", 21);
  Run();
  EXPECT_EQ(Sim.PC, 1);
  EXPECT_FALSE(Sim.DisassemblyMode);
}

TEST_F(RunLoop, PauseEndsTheCommandAfterOneMoreInstruction) {
  Sim.Running = true;
  EXPECT_EQ(Sim.Run(), 1);
  EXPECT_EQ(Sim.CycleCount, 401u / 2 * 3 + 1);
  Sim.Running = false;  // the Pause button, between two slices
  EXPECT_EQ(Sim.Run(), 0);
  EXPECT_EQ(Sim.CycleCount, 401u / 2 * 3 + 1 + 2);
  EXPECT_TRUE(Sim.NewCommand);
}

TEST_F(RunLoop, BreakpointsSetBetweenSlicesTakeEffect) {
  Sim.Running = true;
  EXPECT_EQ(Sim.Run(), 1);
  Breakpoints.AddAddress(1);
  EXPECT_EQ(Sim.Run(), 0);
  EXPECT_EQ(Sim.PC, 1);
}

// One line that runs 5120 instructions: a 16-bit count to 0x400.
//   0 INCF 0x30,F   1 BTFSC STATUS,Z   2 INCF 0x31,F   3 BTFSS 0x31,2
//   4 GOTO 0        (all line 40)      5 NOP (line 41)
TEST_F(RunControl, StepOverAcrossSlices) {
  TImageBuilder image(false);
  image.Code(0, Word16(p16INCF, 0x30, 1), 40)
      .Code(1, Word16(p16BTFSC, STATUS16, 2), 40)
      .Code(2, Word16(p16INCF, 0x31, 1), 40)
      .Code(3, Word16(p16BTFSS, 0x31, 2), 40)
      .Code(4, Word16(p16GOTO, 0), 40)
      .Code(5, Word16(p16NOP), 41);
  Sim.LoadDebugInfo(image.Save(Dir));
  EXPECT_GE(StepOver(), 3);
  EXPECT_EQ(Sim.PC, 5);
  EXPECT_EQ(Sim.Registers[0x31], 4);
}

// A routine of lib.zeul (from 8) counting 0x31:0x30 up to 0x200 is called
// from line 50, which goes on with a MOVWF:
//   0 CALL 8 (50)  1 MOVWF 0x20 (50)  2 NOP (51)
//   8 INCF 0x30,F  9 BTFSC STATUS,Z  10 INCF 0x31,F  11 BTFSS 0x31,1
//  12 GOTO 8  13 RETURN (all lib 60)
// A slice that ends inside the routine makes the next call step from the
// routine's line: the step ends on the first instruction back in the caller.
TEST_F(RunControl, StepOverWhoseSliceEndsInsideACalledRoutine) {
  TImageBuilder image(false);
  image.Source("main.zeul").Source("lib.zeul");
  image.Code(0, Word16(p16CALL, 8), 50)
      .Code(1, Word16(p16MOVWF, 0x20), 50)
      .Code(2, Word16(p16NOP), 51)
      .Code(8, Word16(p16INCF, 0x30, 1), 60, 1)
      .Code(9, Word16(p16BTFSC, STATUS16, 2), 60, 1)
      .Code(10, Word16(p16INCF, 0x31, 1), 60, 1)
      .Code(11, Word16(p16BTFSS, 0x31, 1), 60, 1)
      .Code(12, Word16(p16GOTO, 8), 60, 1)
      .Code(13, Word16(p16RETURN), 60, 1);
  Sim.LoadDebugInfo(image.Save(Dir));
  EXPECT_EQ(StepOver(), 2);  // 512 passes: the first slice ends in the routine
  EXPECT_EQ(Sim.PC, 1);
  // Without a slice boundary inside the routine the whole line runs.
  Sim.PC = 0;
  Sim.Registers[0x31] = 1;
  Sim.Registers[0x30] = 0xF0;
  EXPECT_EQ(StepOver(), 1);
  EXPECT_EQ(Sim.PC, 2);
}

TEST(RunControlPic18, StepOverEndsOnAnInstructionItDoesNotModel) {
  TTempDir dir;
  TImageBuilder image(true);
  image.Program(0, {Word18(p18NOP), Word18(p18TBLWT), Word18(p18NOP)}, 5);
  TPic18Simulator sim(nullptr);
  sim.LoadDebugInfo(image.Save(dir));
  sim.DisassemblyMode = false;
  sim.PC = 2;
  sim.Running = true;
  EXPECT_EQ(sim.StepOver(), 0);
  EXPECT_EQ(sim.PC, 2);
}

}  // namespace
