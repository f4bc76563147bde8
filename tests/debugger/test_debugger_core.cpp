// The debugger interface: register cells with change marks, the 64-bit cycle
// counter, the ALU flags of UpdateStatusFlags, the breakpoint table and the
// trace text.
#include <gtest/gtest.h>

#include "DebuggerTestSupport.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"

namespace {

TEST(DebuggerRegisters, ChangeMarksCompareTheWholeValue) {
  TPic18Simulator sim(nullptr);
  sim.WriteRegister(0x20, 7);
  EXPECT_EQ(sim.ChangedMap[0x20], 1);
  sim.ClearChangeMarks();
  sim.WriteRegister(0x20, 7);  // the value it holds: no mark
  EXPECT_EQ(sim.ChangedMap[0x20], 0);
  sim.WriteRegister(0x21, 256);  // a 16-bit cell
  EXPECT_EQ(sim.ChangedMap[0x21], 1);
  EXPECT_EQ(sim.ReadRegister(0x21), 256);
  sim.WriteRegister(0x22, -1);
  EXPECT_EQ(sim.ReadRegister(0x22), 65535);
  // Cells beyond the device: only an explicit write changes them; addresses
  // outside the file are ignored.
  sim.WriteRegister(32000, 0x1234);
  EXPECT_EQ(sim.ReadRegister(32000), 0x1234);
  sim.WriteRegister(40000, 1);
  sim.WriteRegister(-1, 1);
  EXPECT_EQ(sim.ReadRegister(40000), 0);
  EXPECT_EQ(sim.ReadRegister(-5), 0);
}

TEST(DebuggerRegisters, CycleCountIsSixtyFourBits) {
  TPic16Simulator sim(nullptr);
  sim.CycleCount = 0xFFFFFFFFull;
  sim.AddCycles(2);
  EXPECT_EQ(sim.CycleCount, 0x100000001ull);
  EXPECT_EQ(sim.LastCycles, 2);
  sim.AddCycles(-3);
  EXPECT_EQ(sim.CycleCount, 0xFFFFFFFEull);
  EXPECT_EQ(sim.LastCycles, -3);
}

// UpdateStatusFlags: one row per case; -1 = flag left as it was.
struct TFlagCase {
  const char *Name;
  bool EightBit;
  int32_t A, B, Operation;
  uint8_t CarryIn, ZeroIn;
  int C, Z, N, OV, DC;
};

const TFlagCase FlagCases[] = {
    // add with carry: 200 + 55 + 1 = 256 is 0 in 8 bits, so Z is set (gpsim:
    // ADDWFC 0xC8 + 0x37 + C gives Z = 1)
    {"adc 200+55+1", true, 200, 55, aluAddWithCarry, 1, 0, 1, 1, 0, 0, 1},
    // the carry in counts in the signed overflow: 0 + 127 + 1
    {"adc 0+0x7F+1 overflows", true, 0, 0x7F, aluAddWithCarry, 1, 0, 0, 0, 1, 1, 1},
    {"adc clears Z", true, 1, 1, aluAddWithCarry, 0, 1, 0, 0, 0, 0, 0},
    {"sub 5-3", true, 5, 3, aluSubtract, 0, 0, 1, 0, 0, 0, 1},
    {"sub 0x80-1 overflows", true, 0x80, 1, aluSubtract, 0, 0, 1, 0, 0, 1, 0},
    {"sub 3-5 borrows", true, 3, 5, aluSubtract, 0, 0, 0, 0, 1, 0, 0},
    // subtract with borrow: 5 - 4 - 1 = 0 sets Z
    {"sbb 5-4-1", true, 5, 4, aluSubtractWithBorrow, 0, 0, 1, 1, 0, 0, 1},
    {"sbb 0-0x7F-1 no overflow", true, 0, 0x7F, aluSubtractWithBorrow, 0, 0, 0, 0, 1, 0, 0},
    {"sbb 0x80-0-1 overflows", true, 0x80, 0, aluSubtractWithBorrow, 0, 0, 1, 0, 0, 1, 0},
    {"add 0x7F+1", true, 0x7F, 1, aluAdd, 0, 0, 0, 0, 1, 1, 1},
    {"add 0xFF+1", true, 0xFF, 1, aluAdd, 0, 0, 1, 1, 0, 0, 1},
    {"and keeps C and OV", true, 0xF0, 0x80, aluAnd, 1, 0, 1, 0, 1, -1, -1},
    {"and zero", true, 0xF0, 0x0F, aluAnd, 0, 0, 0, 1, 0, -1, -1},
    {"16-bit add 0xFFFF+1", false, 0xFFFF, 1, aluAdd, 0, 0, 1, 1, 0, 0, 1},
    {"16-bit add 0x7FFF+1", false, 0x7FFF, 1, aluAdd, 0, 0, 0, 0, 1, 1, 1},
    {"16-bit sub 0x100-1", false, 0x100, 1, aluSubtract, 0, 0, 1, 0, 0, 0, 0},
};

TEST(DebuggerFlags, UpdateStatusFlagsTable) {
  for (const TFlagCase &c : FlagCases) {
    SCOPED_TRACE(c.Name);
    TPic16Simulator sim(nullptr);
    sim.EightBitAlu = c.EightBit;
    sim.Status.C = c.CarryIn;
    sim.Status.Z = c.ZeroIn;
    sim.Status.OV = 1;
    sim.Status.DC = 1;
    sim.UpdateStatusFlags(c.A, c.B, c.Operation);
    EXPECT_EQ(sim.Status.C, c.C);
    EXPECT_EQ(sim.Status.Z, c.Z);
    EXPECT_EQ(sim.Status.N, c.N);
    // A flag an operation leaves keeps its value (1 here).
    EXPECT_EQ(sim.Status.OV, c.OV >= 0 ? c.OV : 1);
    if (c.DC >= 0) {
      EXPECT_EQ(sim.Status.DC, c.DC);
    }
  }
}

TEST(DebuggerFlags, TheSimulatorsFoldTheFlagsIntoStatus) {
  TPic16Simulator p16(nullptr);
  p16.EightBitAlu = true;
  p16.WriteRegister(3, 0x60);  // bank bits stay
  p16.UpdateStatusFlags(0xFF, 1, aluAdd);
  EXPECT_EQ(p16.ReadRegister(3), 0x60 | 0x07);
  TPic18Simulator p18(nullptr);
  p18.UpdateStatusFlags(0x7F, 1, aluAdd);  // OV, N, DC
  EXPECT_EQ(p18.ReadRegister(0xFD8), 0x1A);
}

TEST(BreakpointList, EveryChangeRaisesTheCounter) {
  TBreakpointList list;
  uint64_t seen = list.ChangeCount();
  list.AddLine("main.zeul", 12);
  EXPECT_GT(list.ChangeCount(), seen);
  EXPECT_EQ(list.Items(0).LineText, "12");
  EXPECT_EQ(list.Items(0).Data, 12);
  seen = list.ChangeCount();
  list.AddAddress(0x40);
  EXPECT_EQ(list.Items(1).Data, -0x40);
  EXPECT_EQ(list.IndexOf("MAIN.zeul", 12), 0);
  list.Delete(0);
  list.Clear();
  EXPECT_GE(list.ChangeCount(), seen + 3);
  EXPECT_THROW(list.Items(0), std::out_of_range);
}

TEST(DebuggerTrace, TraceTextOverTheMnemonicTables) {
  TQOBStructure r;
  r.Ints[1] = p16ADDWF;
  r.Strs[0] = "counter";
  r.Strs[1] = "F";
  EXPECT_EQ(TAbstractDebuger::TraceText(&r, false), "\t\tADDWF\tcounter, F");
  r.Ints[1] = p18RETLW2;
  r.Strs[0] = "5";
  r.Strs[1] = "";
  r.Strs[2] = "x";
  EXPECT_EQ(TAbstractDebuger::TraceText(&r, true), "\t\tRETLW\t5, x");
  r.Ints[1] = 200;
  EXPECT_EQ(TAbstractDebuger::TraceText(&r, true), "\t\t\t5, x");
  EXPECT_EQ(TAbstractDebuger::TraceText(nullptr, true), "");
}

TEST(DebuggerTrace, OnTraceSeesEveryExecutedInstruction) {
  TTempDir dir;
  auto mcu = LoadDevice("P16F877A");
  TImageBuilder image(false);
  image.Program(0, {Word16(p16MOVLW, 5), Word16(p16ADDWF, 0x20, 1), Word16(p16GOTO, 2)});
  TPic16Simulator sim(mcu.get());
  sim.LoadDebugInfo(image.Save(dir));
  std::vector<std::string> lines;
  sim.OnTrace = [&](const std::string &t) { lines.push_back(t); };
  sim.ExecuteInstruction();
  sim.ExecuteInstruction();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "\t\tMOVLW\t");
  EXPECT_EQ(lines[1], "\t\tADDWF\t");
}

}  // namespace
