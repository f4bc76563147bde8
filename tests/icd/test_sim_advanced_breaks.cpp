// The simulated debugger honours the advanced breakpoints the engines send:
// the PIC16 break control and the PIC18 break registers (program-memory
// and file-register breaks with read or write access, value-equal, pass
// counts, the stack event), through the dispatcher with its pages' settings.
#include <gtest/gtest.h>

#include "IcdDbgRig.h"

namespace {

// PIC18 (P18F4520), byte addresses:
//   00  MOVLW 0x55       0E55
//   02  MOVWF 0x20       6E20   write 0x20
//   04  MOVF 0x20, W     5020   read 0x20
//   06  INCF 0x21, F     2A21   read and write 0x21
//   08  CLRF 0x22        6A22   writes 0 over 0
//   0A  BRA 0x00         D7FA
const std::vector<uint8_t> BreakLoop18 = {0x55, 0x0E, 0x20, 0x6E, 0x20, 0x50, 0x21, 0x2A,
                                     0x22, 0x6A, 0xFA, 0xD7};

TAdvBreakSettings18F NoBreaks() {
  TAdvBreakSettings18F s;
  s.Reset(TForm_Dbg::EmptyAddress18F);
  return s;
}

TAdvBreakSettings18F FileBreak(uint16_t reg, bool write, int passes = 1, int equal = -1) {
  TAdvBreakSettings18F s = NoBreaks();
  s.Enabled[2] = true;  // group B
  s.FileRegisterBreak[2] = true;
  s.RegisterAddress[2] = reg;
  s.WriteAccess[2] = write;
  s.ValueEqual[2] = equal >= 0;
  s.Value[2] = uint8_t(equal >= 0 ? equal : 0);
  s.PassCount[2] = uint8_t(passes - 1);
  return s;
}

TAdvBreakSettings18F ProgramBreak(uint32_t address) {
  TAdvBreakSettings18F s = NoBreaks();
  s.Enabled[1] = true;
  s.Address[1] = address;
  return s;
}

// A session on the image with advanced breakpoints on; runs until a halt
// or `span`; the halt count.
struct TAdvancedRun {
  TDbgRig Rig;
  TFakeAdvPage<3> Page18;
  TFakeAdvPage<1> Page16;

  TAdvancedRun(bool pic18, const std::vector<uint8_t> &image) {
    const std::string hex = HexOf(image) + HexEnd();
    EXPECT_TRUE(pic18 ? Rig.Attach("PIC18F4520", "P18F4520", hex) : Rig.Attach("PIC16F877A", "P16F877A", hex));
    Rig.Dbg.Page18F = &Page18;
    Rig.Dbg.Page16F = &Page16;
    Rig.Dbg.AdvancedBreakpointsEnabled = true;
    EXPECT_TRUE(Rig.Open()) << Rig.Link.AllTexts();
  }
  bool Run(TMicros span = Seconds(3)) {
    const int before = Rig.Halts;
    Rig.Dbg.Run();
    return Rig.WaitHalt(before + 1, span);
  }
  int Reg(int a) { return Rig.Firmware->Target().Registers[size_t(a)] & 0xFF; }
};

TEST(IcdSimAdvancedBreaks, Pic18BreakRegistersHaltWhereTheHardwareWould) {
  struct TCase {
    const char *What;
    TAdvBreakSettings18F Settings;
    int32_t HaltPC;  // -1: runs on
    int32_t Loops;   // INCF 0x21 runs before the halt
  };
  const TCase cases[] = {
      {"write of 0x20", FileBreak(0x20, true), 0x04, 0},
      {"third write of 0x20", FileBreak(0x20, true, 3), 0x04, 2},
      {"read of 0x20", FileBreak(0x20, false), 0x06, 0},
      {"read of 0x20 equal to 0x55", FileBreak(0x20, false, 1, 0x55), 0x06, 0},
      {"read of 0x20 equal to 0x56", FileBreak(0x20, false, 1, 0x56), -1, 0},
      {"read of 0x21 by INCF", FileBreak(0x21, false), 0x08, 1},
      {"write of 0 over 0 by CLRF", FileBreak(0x22, true), 0x0A, 1},
      {"no access to 0x23", FileBreak(0x23, true), -1, 0},
      {"program memory at 0x06", ProgramBreak(0x06), 0x06, 0},
      {"nothing enabled", NoBreaks(), -1, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.What);
    TAdvancedRun r(true, BreakLoop18);
    r.Page18.Next = c.Settings;
    const bool halted = r.Run();
    EXPECT_GE(r.Page18.Collected, 1);
    EXPECT_EQ(halted, c.HaltPC >= 0);
    if (halted) {
      EXPECT_EQ(r.Rig.Dbg.TargetPC(), c.HaltPC);
      EXPECT_EQ(r.Reg(0x21), c.Loops);
    }
    r.Rig.Close();
  }
}

// Advanced breakpoints on while no slot of the page is set: the plain
// breakpoints act. With a slot set, the reset-and-run that starts a session
// still halts at its plain breakpoint (the program's entry), and the slot
// acts on the runs after it.
TEST(IcdSimAdvancedBreaks, Pic18PlainBreakpointsActUntilASlotIsSet) {
  TAdvancedRun r(true, BreakLoop18);
  r.Page18.Next = NoBreaks();
  ASSERT_TRUE(r.Rig.Dbg.SetBreakpoint(0x06, true, 0, ""));
  ASSERT_TRUE(r.Run()) << "the plain breakpoint was run through";
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x06);
  EXPECT_GE(r.Page18.Collected, 1);
  r.Page18.Next = ProgramBreak(0x08);
  const int halts = r.Rig.Halts;
  r.Rig.Dbg.RunOrHalt(true);
  ASSERT_TRUE(r.Rig.WaitHalt(halts + 1)) << "no halt after the reset";
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x06) << "the reset-and-run took the slot for the entry's breakpoint";
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x08) << "the slot does not act";
  r.Rig.Close();
}

TEST(IcdSimAdvancedBreaks, Pic18StackEventOnlyWithSlotOne) {
  // 00  RCALL 0x00: recursion without end.
  const std::vector<uint8_t> recurse = {0xFF, 0xDF};
  for (bool stackEvent : {false, true}) {
    TAdvancedRun r(true, recurse);
    TAdvBreakSettings18F s = ProgramBreak(0x100);  // slot 1 in use, never reached
    s.StackEvent = stackEvent;
    r.Page18.Next = s;
    EXPECT_EQ(r.Run(), stackEvent);
    if (stackEvent) {
      EXPECT_EQ(r.Rig.Firmware->Target().CodeWords().size(), 1u);
      EXPECT_EQ(static_cast<TPic18Simulator &>(r.Rig.Firmware->Target()).ReturnStack.size(), 32u);
    }
    r.Rig.Close();
  }
  // 00  RETURN with nothing on the stack.
  TAdvancedRun under(true, {0x12, 0x00});
  TAdvBreakSettings18F s = ProgramBreak(0x100);
  s.StackEvent = true;
  under.Page18.Next = s;
  EXPECT_TRUE(under.Run());
  // Without slot 1 the stack event is not armed.
  TAdvancedRun off(true, recurse);
  s = NoBreaks();
  s.StackEvent = true;
  off.Page18.Next = s;
  EXPECT_FALSE(off.Run());
}

TEST(IcdSimAdvancedBreaks, TheAccessObserverIsOnlySetWhileAFileBreakIsArmed) {
  TAdvancedRun r(true, BreakLoop18);
  auto &sim = static_cast<TPic18Simulator &>(r.Rig.Firmware->Target());
  r.Page18.Next = ProgramBreak(0x100);
  EXPECT_FALSE(r.Run(Seconds(1)));
  EXPECT_EQ(sim.AccessObserver, nullptr) << "a program-memory break needs none";
  r.Rig.Dbg.Run();  // halts the target
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  r.Page18.Next = FileBreak(0x23, true);
  EXPECT_FALSE(r.Run(Seconds(1)));
  EXPECT_NE(sim.AccessObserver, nullptr);
  r.Rig.Dbg.Run();
  ASSERT_TRUE(r.Rig.WaitHalt(2));
  EXPECT_EQ(sim.AccessObserver, nullptr) << "the halt takes it away";
  r.Rig.Close();
}

// PIC16 (P16F877A), word addresses:
//   0  MOVLW 0x55   3055
//   1  MOVWF 0x20   00A0
//   2  INCF 0x21,F  0AA1
//   3  GOTO 0       2800
TEST(IcdSimAdvancedBreaks, Pic16BreakControlHaltsAtItsAddress) {
  const std::vector<uint8_t> loop16 = {0x55, 0x30, 0xA0, 0x00, 0xA1, 0x0A, 0x00, 0x28};
  for (bool enabled : {true, false}) {
    TAdvancedRun r(false, loop16);
    TAdvBreakSettings16F s;
    s.Reset(TForm_Dbg::EmptyAddress16F);
    s.Enabled[1] = enabled;
    s.Address[1] = 2;
    r.Page16.Next = s;
    EXPECT_EQ(r.Run(), enabled);
    if (enabled) {
      EXPECT_EQ(r.Rig.Dbg.TargetPC(), 2);
      EXPECT_EQ(r.Reg(0x20), 0x55);
      EXPECT_EQ(r.Reg(0x21), 0) << "halted before INCF ran";
      EXPECT_TRUE(r.Run());
      EXPECT_EQ(r.Reg(0x21), 1) << "the next run halts there again after one loop";
    }
    r.Rig.Close();
  }
}

}  // namespace
