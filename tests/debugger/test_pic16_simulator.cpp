// The PIC16 simulator, instruction by instruction: banks and mirrors, shared
// RAM, indirect access, computed jumps, pages, skips, the delay-loop
// shortcut, the end of a program, reset and interrupt entry.
#include <gtest/gtest.h>

#include "DebuggerTestSupport.h"
#include "debugger/UnPic16Simulator.h"

namespace {

constexpr int32_t PCL = 2, STATUS = 3, FSR = 4, PCLATH = 10, W = 32767;

// A P16F877A simulator over a program placed from address 0.
class Pic16 : public ::testing::Test {
protected:
  void Load(const std::vector<uint16_t> &Words) {
    TImageBuilder image(false);
    image.Program(0, Words);
    Sim.LoadDebugInfo(image.Save(Dir));
    Sim.EightBitAlu = true;
  }
  // Executes n instructions; each must succeed.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(Sim.ExecuteInstruction(), 0) << "at PC " << Sim.PC;
  }
  TTempDir Dir;
  std::unique_ptr<TMcuInfo> Mcu = LoadDevice("P16F877A");
  TPic16Simulator Sim{Mcu.get()};
};

TEST_F(Pic16, MovwfPclJumpsThroughPclathWithoutAddingOne) {
  Load({Word16(p16MOVLW, 3), Word16(p16MOVWF, PCLATH), Word16(p16MOVLW, 0x10), Word16(p16MOVWF, PCL)});
  Step(4);
  EXPECT_EQ(Sim.PC, 0x310);
  EXPECT_EQ(Sim.CycleCount, 5u);  // the jump takes two cycles
}

TEST_F(Pic16, PclathKeepsFiveBitsAndAddwfPclAddsToTheNextAddress) {
  Load({Word16(p16MOVLW, 0xFF), Word16(p16MOVWF, PCLATH), Word16(p16MOVLW, 0x10), Word16(p16ADDWF, PCL, 1)});
  Step(3);
  EXPECT_EQ(Sim.ReadRegister(PCLATH), 0x1F);
  Step();
  // PCL read as the next address (4), plus W.
  EXPECT_EQ(Sim.PC, 0x1F14);
}

TEST_F(Pic16, BankOneReachesStatusAndTheSharedRam) {
  Load({Word16(p16BSF, STATUS, 5), Word16(p16MOVF, STATUS, 0), Word16(p16MOVLW, 0x55), Word16(p16MOVWF, 0x70),
        Word16(p16BSF, STATUS, 6), Word16(p16INCF, 0x70, 1)});
  Step(2);
  EXPECT_EQ(Sim.ReadRegister(W), 0x20);  // $83 is STATUS: RP0 set, Z clear
  Step(2);
  // $F0 in bank 1 is the shared cell $70.
  EXPECT_EQ(Sim.Registers[0x70], 0x55);
  EXPECT_EQ(Sim.Registers[0xF0], 0);
  Step(2);  // bank 3: $1F0
  EXPECT_EQ(Sim.Registers[0x70], 0x56);
  for (int32_t a : {0xF0, 0x170, 0x1F0}) EXPECT_EQ(Sim.ReadRegister(a), 0x56) << a;
  EXPECT_EQ(Sim.ReadRegister(0x183), Sim.ReadRegister(STATUS));
}

TEST_F(Pic16, IndirectAccessThroughFsrAndIrp) {
  Load({Word16(p16MOVLW, 0x44), Word16(p16MOVWF, 0), Word16(p16MOVF, 0, 0), Word16(p16MOVLW, 0xF0),
        Word16(p16MOVWF, FSR), Word16(p16MOVLW, 0x66), Word16(p16MOVWF, 0), Word16(p16BSF, STATUS, 7),
        Word16(p16MOVLW, 0x20), Word16(p16MOVWF, FSR), Word16(p16MOVLW, 0x77), Word16(p16MOVWF, 0)});
  Sim.Registers[W] = 0x99;
  Step(2);  // FSR = 0: the write through INDF goes nowhere
  EXPECT_EQ(Sim.Registers[0], 0);
  Step();
  EXPECT_EQ(Sim.ReadRegister(W), 0);  // and INDF reads 0
  EXPECT_EQ(Sim.Status.Z, 1);
  Step(4);  // FSR = $F0 reaches the shared cell $70, as a direct write does
  EXPECT_EQ(Sim.Registers[0x70], 0x66);
  EXPECT_EQ(Sim.Registers[0xF0], 0);
  Step(5);  // IRP = 1: FSR $20 is $120
  EXPECT_EQ(Sim.Registers[0x120], 0x77);
  EXPECT_EQ(Sim.Registers[0x20], 0);
}

TEST_F(Pic16, IndfThroughAnFsrNamingIndfReadsZeroAndWritesNothing) {
  Load({Word16(p16MOVLW, 0x80), Word16(p16MOVWF, FSR), Word16(p16MOVLW, 5), Word16(p16MOVWF, 0),
        Word16(p16MOVF, 0, 0)});
  Step(5);
  EXPECT_EQ(Sim.ReadRegister(W), 0);
  EXPECT_EQ(Sim.Registers[0x80], 0);
}

TEST_F(Pic16, DelayLoopShortcutCountsTheLoopsCycles) {
  struct TCase {
    uint16_t Counter;
    uint64_t Cycles;
  };
  for (const TCase c : {TCase{3, 8}, TCase{1, 2}, TCase{0, 767}}) {
    SCOPED_TRACE(c.Counter);
    Load({Word16(p16DECFSZ, 0x20, 1), Word16(p16GOTO, 0), Word16(p16NOP)});
    Sim.PC = 0;
    Sim.CycleCount = 0;
    Sim.Registers[0x20] = c.Counter;
    Step();
    EXPECT_EQ(Sim.Registers[0x20], 0);
    EXPECT_EQ(Sim.PC, 2);
    EXPECT_EQ(Sim.CycleCount, c.Cycles);
  }
}

TEST_F(Pic16, DecfszIntoWIsNoDelayLoop) {
  Load({Word16(p16DECFSZ, 0x20, 0), Word16(p16GOTO, 0), Word16(p16NOP)});
  Sim.Registers[0x20] = 3;
  Step();
  EXPECT_EQ(Sim.PC, 1);
  EXPECT_EQ(Sim.ReadRegister(W), 2);
  EXPECT_EQ(Sim.Registers[0x20], 3);
}

TEST_F(Pic16, SkipsAndTheirCycles) {
  Load({Word16(p16BTFSC, 0x20, 0), Word16(p16NOP), Word16(p16BTFSS, 0x20, 0), Word16(p16NOP), Word16(p16NOP),
        Word16(p16INCFSZ, 0x21, 1), Word16(p16NOP), Word16(p16DECFSZ, 0x22, 1)});
  Sim.Registers[0x21] = 0xFF;
  Sim.Registers[0x22] = 2;
  Step();  // bit clear: skip
  EXPECT_EQ(Sim.PC, 2);
  EXPECT_EQ(Sim.CycleCount, 2u);
  Step();  // bit clear: no skip
  EXPECT_EQ(Sim.PC, 3);
  EXPECT_EQ(Sim.CycleCount, 3u);
  Sim.PC = 5;
  Step();
  EXPECT_EQ(Sim.PC, 7);
  EXPECT_EQ(Sim.Registers[0x21], 0);
  Step();
  EXPECT_EQ(Sim.PC, 8);
  EXPECT_EQ(Sim.Registers[0x22], 1);
}

TEST_F(Pic16, CallFromPageOneAndReturn) {
  Load({Word16(p16MOVLW, 0x08), Word16(p16MOVWF, PCLATH), Word16(p16CALL, 5)});
  Step(3);
  EXPECT_EQ(Sim.PC, 0x805);
  EXPECT_EQ(Sim.ReturnStack, std::vector<int32_t>{3});
  EXPECT_EQ(Sim.CycleCount, 4u);
}

TEST_F(Pic16, ReturnWithAnEmptyStackStays) {
  Load({Word16(p16RETURN), Word16(p16RETLW, 7)});
  EXPECT_EQ(Sim.ExecuteInstruction(), 1);
  EXPECT_EQ(Sim.PC, 0);
  Sim.PC = 1;
  Sim.Registers[W] = 3;
  EXPECT_EQ(Sim.ExecuteInstruction(), 1);
  EXPECT_EQ(Sim.ReadRegister(W), 3);
  Sim.ReturnStack.push_back(0);
  Step();
  EXPECT_EQ(Sim.ReadRegister(W), 7);
  EXPECT_EQ(Sim.PC, 0);
}

TEST_F(Pic16, ArithmeticSetsCarryDigitCarryAndZero) {
  Load({Word16(p16MOVLW, 0x0F), Word16(p16ADDLW, 0x01), Word16(p16SUBLW, 0x10), Word16(p16MOVLW, 0x11),
        Word16(p16SUBWF, 0x20, 1)});
  Step(2);
  EXPECT_EQ(Sim.ReadRegister(W), 0x10);
  EXPECT_EQ(Sim.Registers[STATUS] & 7, 0x2);  // DC
  Step();                                      // 0x10 - 0x10
  EXPECT_EQ(Sim.Registers[STATUS] & 7, 0x7);
  Sim.Registers[0x20] = 0x10;
  Step(2);  // 0x10 - 0x11 borrows
  EXPECT_EQ(Sim.Registers[0x20], 0xFF);
  EXPECT_EQ(Sim.Registers[STATUS] & 7, 0x0);
}

TEST_F(Pic16, AGotoToItselfEndsARun) {
  Load({Word16(p16NOP), Word16(p16GOTO, 1)});
  Sim.Running = true;
  while (Sim.Run() == 1) {
  }
  EXPECT_FALSE(Sim.Running);
  EXPECT_EQ(Sim.PC, 1);
}

TEST_F(Pic16, SleepNeverAdvances) {
  Load({Word16(p16SLEEP)});
  Sim.Running = true;
  EXPECT_EQ(Sim.Run(), 1);
  EXPECT_EQ(Sim.Run(), 1);
  EXPECT_EQ(Sim.PC, 0);
  EXPECT_EQ(Sim.CycleCount, 0u);
  Sim.Stop();
  EXPECT_EQ(Sim.Run(), 0);
}

TEST_F(Pic16, StartRunsTheResetCodeUpToItsGoto) {
  TImageBuilder image(false);
  image.Program(0, {Word16(p16MOVLW, 0x08), Word16(p16MOVWF, PCLATH), Word16(p16GOTO, 0x10)});
  image.Code(0x810, Word16(p16NOP), 20);
  Sim.LoadDebugInfo(image.Save(Dir));
  Sim.Registers[0x20] = 5;
  Sim.Registers[W] = 9;
  EXPECT_EQ(Sim.Start(), 0);
  EXPECT_EQ(Sim.PC, 0x810);
  EXPECT_EQ(Sim.CycleCount, 0u);
  EXPECT_EQ(Sim.Registers[0x20], 0);
  EXPECT_EQ(Sim.Registers[W], 8);  // W is no device cell: the reset code's value
  EXPECT_EQ(Sim.CurrentLine(), 20);
  EXPECT_TRUE(Sim.EightBitAlu);
}

TEST_F(Pic16, InterruptEntryReturnsToTheInstructionNotYetExecuted) {
  Load({Word16(p16NOP), Word16(p16MOVLW, 1), Word16(p16NOP), Word16(p16NOP), Word16(p16RETFIE)});
  Step();
  Sim.JumpToInterrupt(4);
  EXPECT_EQ(Sim.PC, 4);
  EXPECT_EQ(Sim.CycleCount, 3u);
  Step();
  EXPECT_EQ(Sim.PC, 1);
  Step();
  EXPECT_EQ(Sim.ReadRegister(W), 1);
}

// As the chip takes an interrupt GIE goes to 0, and RETFIE sets it again.
TEST_F(Pic16, InterruptEntryClearsGieAndRetfieSetsIt) {
  Load({Word16(p16NOP), Word16(p16NOP), Word16(p16NOP), Word16(p16NOP), Word16(p16RETFIE)});
  Sim.WriteRegister(0x8B, 0x90);  // GIE, INTE through INTCON's bank 1 address
  Step();
  Sim.JumpToInterrupt(4);
  EXPECT_EQ(Sim.ReadRegister(0x0B), 0x10);
  EXPECT_EQ(Sim.ReadRegister(0x18B), 0x10);
  Step();
  EXPECT_EQ(Sim.PC, 1);
  EXPECT_EQ(Sim.ReadRegister(0x10B), 0x90);
}

// A register's every address of the memory map is the one register: a
// write through one is read through the others (OPTION_REG and TRISB in
// banks 1 and 3, TMR0 and PORTB in banks 0 and 2), on the P16F877A and the
// P16F628A; and a register of another bank at the same offset is not it.
TEST(Pic16Mirrors, ARegisterIsOneCellAtEveryAddressTheMemoryMapGivesIt) {
  struct TCase {
    const char *Device;
    int32_t Written, Read;
    uint8_t Value, Expected;
  };
  const TCase cases[] = {
      {"P16F877A", 0x186, 0x086, 0x55, 0x55},  // TRISB through bank 3
      {"P16F877A", 0x081, 0x181, 0x0F, 0x0F},  // OPTION_REG
      {"P16F877A", 0x101, 0x001, 0x37, 0x37},  // TMR0 through bank 2
      {"P16F877A", 0x006, 0x106, 0xA5, 0xA5},  // PORTB
      {"P16F877A", 0x185, 0x085, 0x12, 0x3F},  // 0x185 is no TRISA: TRISA keeps its power-on value
      {"P16F628A", 0x186, 0x086, 0x55, 0x55},
      {"P16F628A", 0x101, 0x001, 0x37, 0x37},
      {"P16F84A", 0x08B, 0x00B, 0x44, 0x44},  // INTCON in bank 1
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " 0x" + std::to_string(c.Written));
    TTempDir dir;
    auto mcu = LoadDevice(c.Device);
    TPic16Simulator sim(mcu.get());
    TImageBuilder image(false);
    image.Program(0, {Word16(p16MOVLW, (c.Written >> 7) << 5), Word16(p16MOVWF, 3), Word16(p16MOVLW, c.Value),
                      Word16(p16MOVWF, c.Written & 0x7F), Word16(p16MOVLW, (c.Read >> 7) << 5), Word16(p16MOVWF, 3),
                      Word16(p16MOVF, c.Read & 0x7F, 0)});
    sim.LoadDebugInfo(image.Save(dir));
    sim.Start();
    sim.PC = 0;
    for (int i = 0; i < 7; ++i) ASSERT_EQ(sim.ExecuteInstruction(), 0);
    EXPECT_EQ(sim.ReadRegister(32767), c.Expected);
  }
}

TEST_F(Pic16, StatusAddressFromTheWatchVariable) {
  TImageBuilder image(false);
  image.Record(MakeRecord(10000, {{1, 0}, {2, 1}, {6, 0x83}}, {{0, "STATUS"}, {2, "STATUS"}}));
  image.Program(0, {Word16(p16NOP)});
  Sim.LoadDebugInfo(image.Save(Dir));
  EXPECT_EQ(Sim.StatusAddress, 0x83);
}

TEST_F(Pic16, AKindOutsideTheTableExecutesNothing) {
  TImageBuilder image(false);
  image.Record(MakeRecord(210, {{1, 99}, {6, 0}}, {{5, "0000"}}));
  Sim.LoadDebugInfo(image.Save(Dir));
  EXPECT_EQ(Sim.ExecuteInstruction(), 1);
  EXPECT_EQ(Sim.PC, 0);
}

}  // namespace
