// The PIC18 simulator, instruction by instruction: the access bank split,
// BSR banks, the indirect channels, skips over two-word instructions, calls
// and the return stack, the delay-loop shortcut, DAW, table reads, LFSR,
// computed jumps and the end of a program.
#include <gtest/gtest.h>

#include "DebuggerTestSupport.h"
#include "debugger/unPic18Simulator.h"

namespace {

// STATUS, PCL and PCLATH carry the family in their names: the PIC16 tests
// have registers of those names at other addresses.
constexpr int32_t WREG = 0xFE8, STATUS18 = 0xFD8, BSR = 0xFE0, PCL18 = 0xFF9, PCLATH18 = 0xFFA, PCLATU = 0xFFB;
constexpr int32_t FSR0L = 0xFE9, FSR0H = 0xFEA, FSR1L = 0xFE1, FSR1H = 0xFE2, FSR2L = 0xFD9, FSR2H = 0xFDA;
constexpr int32_t POSTINC0 = 0xEE, POSTDEC1 = 0xE5, PREINC2 = 0xDC, PLUSW0 = 0xEB;
constexpr int32_t TBLPTRL = 0xFF6, TBLPTRH = 0xFF7, TBLPTRU = 0xFF8, TABLAT = 0xFF5;

class Pic18 : public ::testing::Test {
protected:
  void Load(TImageBuilder &Image) { Sim.LoadDebugInfo(Image.Save(Dir)); }
  void Load(const std::vector<uint16_t> &Words) {
    TImageBuilder image(true);
    image.Program(0, Words);
    Load(image);
  }
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) ASSERT_EQ(Sim.ExecuteInstruction(), 0) << "at PC " << Sim.PC;
  }
  TTempDir Dir;
  std::unique_ptr<TMcuInfo> Mcu = LoadDevice("P18F452");
  TPic18Simulator Sim{Mcu.get()};
};

TEST_F(Pic18, AccessBankSplitOfTheDevice) {
  EXPECT_EQ(Sim.AccessSplit, 0x80);
  Load({Word18(p18MOVF, 0x85, 0, 0), Word18(p18MOVF, 0x7F, 0, 0), Word18(p18MOVF, 0x85, 0, 1)});
  Sim.Registers[0xF85] = 1;
  Sim.Registers[0x07F] = 2;
  Sim.Registers[0x285] = 3;
  Sim.Registers[BSR] = 2;
  Step();
  EXPECT_EQ(Sim.Registers[WREG], 1);
  Step();
  EXPECT_EQ(Sim.Registers[WREG], 2);
  Step();
  EXPECT_EQ(Sim.Registers[WREG], 3);

  auto k22 = LoadDevice("P18F26K22");
  TPic18Simulator sim(k22.get());
  EXPECT_EQ(sim.AccessSplit, 0x60);
}

TEST_F(Pic18, PostIncrementAndPostDecrementAfterTheInstruction) {
  Load({Word18(p18MOVWF, POSTINC0, 0), Word18(p18MOVF, POSTDEC1, 0, 0)});
  Sim.Registers[FSR0L] = 0xFF;
  Sim.Registers[WREG] = 0x5A;
  Sim.Registers[FSR1H] = 1;
  Sim.Registers[0x100] = 0x33;
  Step();
  EXPECT_EQ(Sim.Registers[0x0FF], 0x5A);
  EXPECT_EQ(Sim.Registers[FSR0L], 0x00);
  EXPECT_EQ(Sim.Registers[FSR0H], 0x01);
  Step();
  EXPECT_EQ(Sim.Registers[WREG], 0x33);
  EXPECT_EQ(Sim.Registers[FSR1H], 0x00);
  EXPECT_EQ(Sim.Registers[FSR1L], 0xFF);
  // The indirect registers hold nothing themselves.
  EXPECT_EQ(Sim.Registers[0xFEE], 0);
}

TEST_F(Pic18, PreIncrementOnceForAReadAndAWrite) {
  Load({Word18(p18INCF, PREINC2, 1, 0)});
  Sim.Registers[FSR2L] = 0x40;
  Sim.Registers[0x41] = 9;
  Step();
  EXPECT_EQ(Sim.Registers[FSR2L], 0x41);
  EXPECT_EQ(Sim.Registers[0x41], 10);
}

TEST_F(Pic18, PluswAddsTheSignedW) {
  Load({Word18(p18MOVWF, PLUSW0, 0), Word18(p18MOVLW, 0xFE), Word18(p18MOVWF, PLUSW0, 0)});
  Sim.Registers[FSR0L] = 0x40;
  Sim.Registers[WREG] = 3;
  Step();
  EXPECT_EQ(Sim.Registers[0x43], 3);
  Step(2);
  EXPECT_EQ(Sim.Registers[0x3E], 0xFE);
  EXPECT_EQ(Sim.Registers[FSR0L], 0x40);
}

TEST_F(Pic18, BitTestSkipsBothWordsOfATwoWordInstruction) {
  TImageBuilder image(true);
  image.Code(0, Word18(p18BTFSC, 0x20, 0, 0)).Code2(2, TwoWords18(p18CALL, 0x100)).Code(6, Word18(p18BTFSC, 0x20, 0, 0));
  image.Code(8, Word18(p18MOVF, 0x20, 0, 0)).Code(10, Word18(p18NOP));
  Load(image);
  Step();
  EXPECT_EQ(Sim.PC, 6);
  EXPECT_EQ(Sim.CycleCount, 3u);
  Step();
  EXPECT_EQ(Sim.PC, 10);
  EXPECT_EQ(Sim.CycleCount, 5u);
}

TEST_F(Pic18, OtherSkipsLandOnTheSecondWordWhichRunsAsNop) {
  TImageBuilder image(true);
  image.Code(0, Word18(p18TSTFSZ, 0x20, 0)).Code2(2, TwoWords18(p18GOTO, 0x100)).Code(6, Word18(p18NOP));
  Load(image);
  Step();
  EXPECT_EQ(Sim.PC, 4);
  Step();
  EXPECT_EQ(Sim.PC, 6);
  EXPECT_EQ(Sim.CycleCount, 3u);
}

TEST_F(Pic18, CallReturnAndTheTosCells) {
  TImageBuilder image(true);
  image.Code2(0, TwoWords18(p18CALL, 0x1234)).Code(4, Word18(p18NOP));
  image.Code(0x1234, Word18(p18PUSH)).Code(0x1236, Word18(p18POP)).Code(0x1238, Word18(p18RETURN));
  Load(image);
  Step();
  EXPECT_EQ(Sim.PC, 0x1234);
  EXPECT_EQ(Sim.ReturnStack, std::vector<int32_t>{4});
  EXPECT_EQ(Sim.Registers[0xFFD], 4);
  Step();  // PUSH: the next address
  EXPECT_EQ(Sim.Registers[0xFFD], 0x36);
  EXPECT_EQ(Sim.Registers[0xFFE], 0x12);
  Step();  // POP: the top goes, execution goes on
  EXPECT_EQ(Sim.PC, 0x1238);
  EXPECT_EQ(Sim.Registers[0xFFD], 4);
  Step();
  EXPECT_EQ(Sim.PC, 4);
  EXPECT_TRUE(Sim.ReturnStack.empty());
  EXPECT_EQ(Sim.CycleCount, 2u + 1 + 1 + 2);
}

TEST_F(Pic18, AnEditedTosChangesTheReturnAddress) {
  TImageBuilder image(true);
  image.Code(0, Word18(p18RCALL, 0x7FF)).Code(2, Word18(p18RETURN));
  Load(image);
  Step();  // RCALL -1: pushes 2, continues at its own address
  EXPECT_EQ(Sim.PC, 0);
  EXPECT_EQ(Sim.ReturnStack, std::vector<int32_t>{2});
  Sim.PC = 2;
  Sim.WriteRegister(0xFFD, 0x40);
  Step();
  EXPECT_EQ(Sim.PC, 0x40);
}

TEST_F(Pic18, DelayLoopShortcut) {
  Load({Word18(p18DECFSZ, 0x20, 1, 0), 0xD7FE, Word18(p18NOP)});
  Sim.Registers[0x20] = 10;
  Step();
  EXPECT_EQ(Sim.Registers[0x20], 0);
  EXPECT_EQ(Sim.PC, 4);
  EXPECT_EQ(Sim.CycleCount, 29u);
}

TEST_F(Pic18, DecimalAdjust) {
  Load({Word18(p18MOVLW, 0x9A), Word18(p18DAW), Word18(p18MOVLW, 0x99), Word18(p18ADDLW, 0x99), Word18(p18DAW),
        Word18(p18MOVLW, 0x12), Word18(p18DAW)});
  Step(2);
  EXPECT_EQ(Sim.Registers[WREG], 0x00);
  EXPECT_EQ(Sim.Status.C, 1);
  Step(3);  // 0x99 + 0x99 = 0x132: DAW keeps the carry of the addition
  EXPECT_EQ(Sim.Registers[WREG], 0x98);
  EXPECT_EQ(Sim.Status.C, 1);
  Sim.WriteRegister(STATUS18, 0);
  Step(2);
  EXPECT_EQ(Sim.Registers[WREG], 0x12);
  EXPECT_EQ(Sim.Status.C, 0);
}

TEST_F(Pic18, TableReadsAndTheirPointer) {
  TImageBuilder image(true);
  image.Code(0, Word18(p18TBLRDPOSTDEC)).Code(2, Word18(p18TBLRDPOSTINC)).Code(0x100, 0xBEEF);
  Load(image);
  Sim.Registers[TBLPTRH] = 1;
  Step();
  EXPECT_EQ(Sim.Registers[TABLAT], 0xEF);
  EXPECT_EQ(Sim.Registers[TBLPTRH], 0);
  EXPECT_EQ(Sim.Registers[TBLPTRL], 0xFF);
  EXPECT_EQ(Sim.CycleCount, 2u);
  Step();
  EXPECT_EQ(Sim.Registers[TABLAT], 0x00);  // byte 0xFF: a filler
  EXPECT_EQ(Sim.Registers[TBLPTRH], 1);
  Sim.PC = 0;
  Sim.Registers[TBLPTRU] = 1;  // beyond the program
  Step();
  EXPECT_EQ(Sim.Registers[TABLAT], 0);
}

TEST_F(Pic18, LfsrLoadsTheNamedChannelOnly) {
  TImageBuilder image(true);
  image.Code2(0, TwoWords18(p18LFSR, 2, 0x123)).Code2(4, {0xEE30, 0xF045});
  Load(image);
  Sim.Registers[FSR0L] = 7;
  Step();
  EXPECT_EQ(Sim.Registers[FSR2H], 0x01);
  EXPECT_EQ(Sim.Registers[FSR2L], 0x23);
  EXPECT_EQ(Sim.Registers[FSR0L], 7);
  Step();  // LFSR 3 names no channel
  EXPECT_EQ(Sim.PC, 8);
  EXPECT_EQ(Sim.Registers[FSR0L], 7);
  EXPECT_EQ(Sim.Registers[FSR1L], 0);
  EXPECT_EQ(Sim.Registers[FSR2L], 0x23);
}

TEST_F(Pic18, OnlyAPclWriteLoadsPc) {
  Load({Word18(p18MOVLW, 1), Word18(p18MOVWF, PCLATU & 0xFF, 0), Word18(p18MOVLW, 2),
        Word18(p18MOVWF, PCLATH18 & 0xFF, 0), Word18(p18MOVLW, 0x41), Word18(p18MOVWF, PCL18 & 0xFF, 0)});
  Step(4);
  EXPECT_EQ(Sim.PC, 8);
  Step(2);
  EXPECT_EQ(Sim.PC, 0x010240);  // PCL bit 0 is always 0
}

TEST_F(Pic18, ReadingPclGivesTheNextAddress) {
  Load({Word18(p18NOP), Word18(p18MOVF, PCL18 & 0xFF, 0, 0)});
  Step(2);
  EXPECT_EQ(Sim.Registers[WREG], 4);
}

TEST_F(Pic18, RetlwUnderBothNumbers) {
  TImageBuilder image(true);
  image.Record(MakeRecord(210, {{1, p18RETLW2}, {6, 0}}, {{5, "0C21"}}));
  Load(image);
  Sim.Registers[0xFFD] = 0x10;
  Sim.ReturnStack.push_back(0x10);
  Step();
  EXPECT_EQ(Sim.Registers[WREG], 0x21);
  EXPECT_EQ(Sim.PC, 0x10);
}

TEST_F(Pic18, ABranchToItselfEndsARun) {
  Load({Word18(p18NOP), 0xD7FF});
  Sim.Running = true;
  while (Sim.Run() == 1) {
  }
  EXPECT_FALSE(Sim.Running);
  EXPECT_EQ(Sim.PC, 2);
}

TEST_F(Pic18, SleepAndTableWritesStopAStepOver) {
  Load({Word18(p18SLEEP), Word18(p18TBLWT)});
  EXPECT_EQ(Sim.ExecuteInstruction(), p18SLEEP);
  EXPECT_EQ(Sim.PC, 0);
  Sim.Running = true;
  EXPECT_EQ(Sim.StepOver(), 0);
  Sim.PC = 2;
  EXPECT_EQ(Sim.ExecuteInstruction(), p18TBLWT);
  EXPECT_EQ(Sim.PC, 2);
}

TEST_F(Pic18, FlagsOfTheArithmetic) {
  Load({Word18(p18MOVLW, 0x37), Word18(p18ADDWFC, 0x20, 1, 0), Word18(p18MOVLW, 4), Word18(p18SUBWFB, 0x21, 0, 0),
        Word18(p18NEGF, 0x22, 0), Word18(p18RRCF, 0x23, 1, 0)});
  Sim.Registers[0x20] = 0xC8;
  Sim.Registers[0x21] = 5;
  Sim.Registers[0x22] = 0x80;
  Sim.Registers[0x23] = 0x01;
  Sim.WriteRegister(STATUS18, 1);
  Step(2);  // 0xC8 + 0x37 + 1 = 0x100
  EXPECT_EQ(Sim.Registers[0x20], 0);
  EXPECT_EQ(Sim.Registers[STATUS18], 0x07);  // C, DC, Z
  Sim.WriteRegister(STATUS18, 0);
  Step(2);  // 5 - 4 - 1 = 0
  EXPECT_EQ(Sim.Registers[WREG], 0);
  EXPECT_EQ(Sim.Registers[STATUS18] & 0x05, 0x05);
  Step();  // -(-128) overflows
  EXPECT_EQ(Sim.Registers[0x22], 0x80);
  EXPECT_EQ(Sim.Status.OV, 1);
  EXPECT_EQ(Sim.Status.N, 1);
  EXPECT_EQ(Sim.Status.C, 0);
  Step();  // RRCF with C = 0: 0x01 -> 0x00, C = 1, Z = 1
  EXPECT_EQ(Sim.Registers[0x23], 0);
  EXPECT_EQ(Sim.Status.C, 1);
  EXPECT_EQ(Sim.Status.Z, 1);
}

TEST_F(Pic18, StartRunsTheResetGotoThenClearsTheRegisters) {
  TImageBuilder image(true);
  image.Code2(0, TwoWords18(p18GOTO, 0x20)).Code(0x20, Word18(p18NOP), 33);
  Load(image);
  Sim.Registers[0x20] = 4;
  EXPECT_EQ(Sim.Start(), 0);
  EXPECT_EQ(Sim.PC, 0x20);
  EXPECT_EQ(Sim.CycleCount, 0u);
  EXPECT_EQ(Sim.Registers[0x20], 0);
  EXPECT_EQ(Sim.CurrentLine(), 33);
}

TEST_F(Pic18, InterruptEntryReturnsToTheInstructionNotYetExecuted) {
  TImageBuilder image(true);
  image.Program(0, {Word18(p18NOP), Word18(p18MOVLW, 1)});
  image.Code(8, Word18(p18RETFIE, 0));
  Load(image);
  Step();
  Sim.JumpToInterrupt(8);
  EXPECT_EQ(Sim.PC, 8);
  Step();
  EXPECT_EQ(Sim.PC, 2);
  Step();
  EXPECT_EQ(Sim.Registers[WREG], 1);
}

// The fast register stack: CALL and RETURN with s = 1 keep W, STATUS and
// BSR; without s the routine's stand. The data sheet's example: movlw
// 0x11; movlb 2; bsf STATUS, C; call subf, FAST with subf: movlw 0x99;
// movlb 5; bcf STATUS, C; return FAST gives back 0x11, 2 and C = 1.
TEST_F(Pic18, CallAndReturnWithSKeepWStatusAndBsr) {
  struct TCase {
    bool CallFast, ReturnFast;
    uint32_t W, Bsr, C;
  };
  const TCase cases[] = {
      {true, true, 0x11, 2, 1},
      {true, false, 0x99, 5, 0},
      {false, false, 0x99, 5, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.CallFast ? "CALL FAST" : "CALL") + ", " + (c.ReturnFast ? "RETURN FAST" : "RETURN"));
    TImageBuilder image(true);
    auto call = TwoWords18(p18CALL, 0x40);
    if (c.CallFast) call.first |= 0x100;
    image.Program(0, {Word18(p18MOVLW, 0x11), Word18(p18MOVLB, 2), Word18(p18BSF, STATUS18 & 0xFF, 0, 0)})
        .Code2(6, call)
        .Code(10, Word18(p18NOP))
        .Program(0x40, {Word18(p18MOVLW, 0x99), Word18(p18MOVLB, 5), Word18(p18BCF, STATUS18 & 0xFF, 0, 0),
                        uint16_t(c.ReturnFast ? 0x0013 : 0x0012)});
    TTempDir dir;
    TPic18Simulator sim(Mcu.get());
    sim.LoadDebugInfo(image.Save(dir));
    for (int i = 0; i < 8; ++i) ASSERT_EQ(sim.ExecuteInstruction(), 0);
    EXPECT_EQ(sim.PC, 10);
    EXPECT_EQ(sim.Registers[WREG], c.W);
    EXPECT_EQ(sim.Registers[BSR], c.Bsr);
    EXPECT_EQ(sim.Registers[STATUS18] & 1, c.C);
    EXPECT_EQ(sim.Status.C, c.C) << "the flags follow the STATUS given back";
  }
}

// An interrupt puts W, STATUS and BSR on the fast register stack and clears
// the enable bit of its priority; RETFIE gives them back with s = 1 and sets
// the enable bit again.
TEST_F(Pic18, AnInterruptAndRetfieFastKeepWStatusAndBsrAndTheEnableBit) {
  struct TCase {
    const char *Name;
    uint32_t Ipen, Vector, Intcon, Cleared, Retfie, W;
  };
  const TCase cases[] = {
      {"no priorities, RETFIE FAST", 0, 8, 0xC0, 0x40, 0x0011, 0x5A},
      {"no priorities, RETFIE", 0, 8, 0xC0, 0x40, 0x0010, 0x33},
      {"high priority", 0x80, 8, 0xC0, 0x40, 0x0011, 0x5A},
      {"low priority", 0x80, 0x18, 0xC0, 0x80, 0x0011, 0x5A},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TImageBuilder image(true);
    image.Program(0, {Word18(p18MOVLW, 0x5A), Word18(p18NOP), Word18(p18NOP)});
    image.Program(c.Vector, {Word18(p18MOVLW, 0x33), Word18(p18MOVLB, 7), uint16_t(c.Retfie)});
    TTempDir dir;
    TPic18Simulator sim(Mcu.get());
    sim.LoadDebugInfo(image.Save(dir));
    sim.Registers[0xFD0] = uint16_t(c.Ipen);
    sim.Registers[0xFF2] = uint16_t(c.Intcon);
    sim.Registers[BSR] = 3;
    ASSERT_EQ(sim.ExecuteInstruction(), 0);
    sim.JumpToInterrupt(int32_t(c.Vector));
    EXPECT_EQ(sim.PC, int32_t(c.Vector));
    EXPECT_EQ(sim.Registers[0xFF2], c.Cleared) << "the enable bit of the priority is cleared";
    for (int i = 0; i < 3; ++i) ASSERT_EQ(sim.ExecuteInstruction(), 0);
    EXPECT_EQ(sim.PC, 2);
    EXPECT_EQ(sim.Registers[0xFF2], c.Intcon) << "RETFIE sets it again";
    EXPECT_EQ(sim.Registers[WREG], c.W);
    EXPECT_EQ(sim.Registers[BSR], c.Retfie & 1 ? 3u : 7u);
  }
}

// Every operation that reads PCL loads PCLATH and PCLATU from the address
// of the next instruction (MOVF at 0x180 gives PCLATH 0x01; MOVFF above
// 64 KiB on a P18F8722 gives PCLATU 0x01 too); a read of the debug windows
// changes nothing.
TEST_F(Pic18, ReadingPclLoadsPclathAndPclatu) {
  auto big = LoadDevice("P18F8722");
  TPic18Simulator sim(big.get());
  TImageBuilder image(true);
  image.Code(0x180, Word18(p18MOVF, PCL18 & 0xFF, 0, 0)).Code2(0x10182, TwoWords18(p18MOVFF, PCL18, 0x20));
  sim.LoadDebugInfo(image.Save(Dir));
  sim.PC = 0x180;
  ASSERT_EQ(sim.ExecuteInstruction(), 0);
  EXPECT_EQ(sim.Registers[WREG], 0x82);
  EXPECT_EQ(sim.Registers[PCLATH18], 0x01);
  EXPECT_EQ(sim.Registers[PCLATU], 0x00);
  sim.PC = 0x10182;
  ASSERT_EQ(sim.ExecuteInstruction(), 0);
  EXPECT_EQ(sim.Registers[0x20], 0x84);
  EXPECT_EQ(sim.Registers[PCLATH18], 0x01);
  EXPECT_EQ(sim.Registers[PCLATU], 0x01);
  sim.Registers[PCLATH18] = 0x44;
  EXPECT_EQ(sim.ReadRegister(PCL18), 0x88);
  EXPECT_EQ(sim.Registers[PCLATH18], 0x44);
}

// STKPTR reads the depth of the return stack; TOSU, TOSH and TOSL its top
// entry, which a write changes (TOSU five bits); with an empty stack they
// read 0 and a write changes nothing.
TEST_F(Pic18, StkptrIsTheDepthAndTosTheTopEntry) {
  TImageBuilder image(true);
  image.Code2(0, TwoWords18(p18CALL, 0x40)).Code(4, Word18(p18NOP));
  image.Program(0x40, {Word18(p18PUSH), Word18(p18POP), Word18(p18RETURN)});
  Load(image);
  Sim.WriteRegister(0xFFD, 0x77);
  Sim.WriteRegister(0xFFC, 5);
  EXPECT_EQ(Sim.ReadRegister(0xFFD), 0) << "no entry";
  EXPECT_EQ(Sim.ReadRegister(0xFFC), 0);
  Step();
  EXPECT_EQ(Sim.ReadRegister(0xFFC), 1) << "inside the CALL";
  Step();
  EXPECT_EQ(Sim.ReadRegister(0xFFC), 2) << "after PUSH";
  Sim.WriteRegister(0xFFF, 0xFF);
  EXPECT_EQ(Sim.ReadRegister(0xFFF), 0x1F);
  EXPECT_EQ(Sim.ReturnStack.back(), 0x1F0042);
  Step();
  EXPECT_EQ(Sim.ReadRegister(0xFFC), 1) << "after POP";
  EXPECT_EQ(Sim.ReadRegister(0xFFD), 4);
  Step();
  EXPECT_EQ(Sim.PC, 4);
  EXPECT_EQ(Sim.ReadRegister(0xFFC), 0);
  EXPECT_EQ(Sim.ReadRegister(0xFFD), 0);
}

// A table read sees the HEX file: program memory it does not fill is
// erased flash (0xFF), a configuration byte it gives reads as given, one it
// does not the erased chip's, an ID location 0xFF, memory beyond the
// program's 0.
TEST_F(Pic18, TableReadsSeeTheHexFileAndErasedMemory) {
  Load({Word18(p18TBLRD)});
  Sim.SetTableImage({{0x100, 0xEF}, {0x101, 0xBE}, {0x300001, 0x22}});
  struct TCase {
    uint32_t Address, Read;
    const char *What;
  };
  const TCase cases[] = {
      {0x000100, 0xEF, "a byte of the HEX"},
      {0x000101, 0xBE, "the next"},
      {0x000102, 0xFF, "erased program memory"},
      {0x000001, 0xFF, "the program's own word, not in the HEX: erased"},
      {0x007FFF, 0xFF, "the last byte of program memory"},
      {0x008000, 0x00, "unimplemented program memory"},
      {0x200000, 0xFF, "an ID location"},
      {0x300001, 0x22, "CONFIG1H as the HEX gives it"},
      {0x300002, 0x0F, "CONFIG2L of the erased chip"},
      {0x3FFFFE, 0x00, "the device ID (not modelled)"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    Sim.PC = 0;
    Sim.Registers[TBLPTRL] = uint16_t(c.Address & 0xFF);
    Sim.Registers[TBLPTRH] = uint16_t((c.Address >> 8) & 0xFF);
    Sim.Registers[TBLPTRU] = uint16_t(c.Address >> 16);
    Step();
    EXPECT_EQ(Sim.Registers[TABLAT], c.Read);
  }
}

// The four forms of TBLRD: the pointer moves after the read (*+, *-) or
// before it (+*).
TEST_F(Pic18, TableReadFormsMoveThePointerBeforeOrAfterTheRead) {
  struct TCase {
    int32_t Kind;
    uint32_t Read, Pointer;
  };
  const TCase cases[] = {
      {p18TBLRD, 0xBE, 0x101}, {p18TBLRDPOSTINC, 0xBE, 0x102}, {p18TBLRDPOSTDEC, 0xBE, 0x100},
      {p18TBLRDPREINC, 0x12, 0x102},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Kind);
    Load({Word18(c.Kind)});
    Sim.SetTableImage({{0x100, 0xEF}, {0x101, 0xBE}, {0x102, 0x12}});
    Sim.PC = 0;
    Sim.Registers[TBLPTRL] = 0x01;
    Sim.Registers[TBLPTRH] = 0x01;
    Sim.Registers[TBLPTRU] = 0;
    Step();
    EXPECT_EQ(Sim.Registers[TABLAT], c.Read);
    EXPECT_EQ(Sim.Registers[TBLPTRL] | Sim.Registers[TBLPTRH] << 8, c.Pointer);
    EXPECT_EQ(Sim.PC, 2);
  }
}

}  // namespace
