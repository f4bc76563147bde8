// The PIC16 and PIC18 ICD engines on the simulated debugger: their mirrors,
// redirects and dirty bits, the order in which Poll serves requests, the
// commands they build, and how transfer faults end.
#include <gtest/gtest.h>

#include "IcdDbgRig.h"
#include "IcdFaultSweep.h"
#include "debugger/unPic18Simulator.h"

namespace {

// PIC16: movlw 0x55; movwf 0x20; incf 0x20,f; goto 2 (little-endian words).
const std::vector<uint8_t> EngineLoop16 = {0x55, 0x30, 0xA0, 0x00, 0xA0, 0x0A, 0x02, 0x28};
// PIC18: movlw 0x55; movwf 0x20,a; incf 0x20,f,a; bra -2 (to 4).
const std::vector<uint8_t> EngineLoop18 = {0x55, 0x0E, 0x20, 0x6E, 0x20, 0x2A, 0xFE, 0xD7};

// The ICD frames the firmware got (lead byte first, blanks cut), in order.
std::vector<std::vector<uint8_t>> Frames(TDbgRig &rig, uint8_t lead) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto &p : rig.Link.Sim.IcdPackets)
    if (!p.empty() && p[0] == lead) out.push_back(p);
  return out;
}
// The frames whose payload starts with `start`.
std::vector<std::vector<uint8_t>> FramesWith(TDbgRig &rig, uint8_t lead, std::vector<uint8_t> start) {
  std::vector<std::vector<uint8_t>> out;
  for (const auto &f : Frames(rig, lead))
    if (f.size() > start.size() && std::equal(start.begin(), start.end(), f.begin() + 1)) out.push_back(f);
  return out;
}

struct T16 : ::testing::Test {
  TDbgRig Rig;
  void SetUp() override {
    ASSERT_TRUE(Rig.Attach("PIC16F877A", "P16F877A", HexOf(EngineLoop16) + HexEnd()));
    ASSERT_TRUE(Rig.Open()) << Rig.Link.AllTexts();
  }
  TForm_ICD16F &E() { return Rig.Dbg.Icd16F(); }
  void FetchRam() {
    Rig.Dbg.ReadRange.WholeRange = true;
    Rig.Dbg.FetchRam();
  }
};

struct T18 : ::testing::Test {
  TDbgRig Rig;
  void SetUp() override {
    ASSERT_TRUE(Rig.Attach("PIC18F4520", "P18F4520", HexOf(EngineLoop18) + HexEnd()));
    ASSERT_TRUE(Rig.Open()) << Rig.Link.AllTexts();
  }
  TForm_ICD18F &E() { return Rig.Dbg.Icd18F(); }
};

TEST_F(T16, ContextRegistersReadAndWriteThroughTheContextArea) {
  FetchRam();
  const uint16_t ctx = E().ContextAddress;
  EXPECT_EQ(ctx, Rig.Firmware->ContextAddress);
  // After a read the banked copies of STATUS, FSR and PCLATH show the
  // saved bytes.
  for (uint32_t bank : {0u, 0x80u, 0x100u, 0x180u}) {
    EXPECT_EQ(E().RamMirror[bank + 3], E().RamMirror[ctx]) << bank;
    EXPECT_EQ(E().RamMirror[bank + 4], E().RamMirror[ctx + 1u]) << bank;
    EXPECT_EQ(E().RamMirror[bank + 10], E().RamMirror[ctx + 2u]) << bank;
  }
  E().RamMirror[ctx + 1u] = 0x34;  // FSR as saved
  EXPECT_EQ(E().RamByte(4), 0x34);
  EXPECT_EQ(E().RamByte(10), E().RamMirror[ctx + 2u]);
  // An address the map translates to FSR reads the area too.
  E().RamMap[0x184] = 4;
  EXPECT_EQ(E().RamByte(0x184), 0x34);
  // An edit of FSR lands in the area, marked dirty.
  E().SetRamByte(0x184, 0x55);
  E().RamMap[0x184] = 0x184;
  EXPECT_EQ(E().RamMirror[ctx + 1u], 0x55);
  EXPECT_TRUE((E().RamDirty[(ctx + 1u) >> 3] >> ((ctx + 1u) & 7)) & 1);
  // Beyond 511 and unimplemented registers: 0, edits ignored.
  EXPECT_EQ(E().RamByte(512), 0);
  E().SetRamByte(0x18F, 9);  // unimplemented on the 877A
  EXPECT_EQ(E().RamByte(0x18F), 0);
  // The edit reaches the target at the next run and comes back after it.
  Rig.Dbg.SetBreakpoint(3, true, 0, "");
  Rig.Dbg.Run();
  ASSERT_TRUE(Rig.WaitHalt(1));
  EXPECT_EQ(Rig.Dbg.TargetPC(), 3);
  EXPECT_EQ(Rig.Firmware->Target().ReadRegister(4), 0x55);
  FetchRam();
  EXPECT_EQ(Rig.Dbg.RamByte(0x84), 0x55);
  EXPECT_EQ(Rig.Dbg.RamByte(0x20), 0x56);
}

// The shipped database mirrors STATUS, FSR and PCLATH in every bank, so an
// edit through a banked copy reaches the core register at the next run.
TEST_F(T16, EditsThroughBankedCopiesOfStatusFsrPclathReachTheTarget) {
  FetchRam();
  const uint16_t ctx = E().ContextAddress;
  for (uint32_t bank : {0x80u, 0x100u, 0x180u}) {
    EXPECT_EQ(E().RamMap[bank + 3], 3u) << bank;
    EXPECT_EQ(E().RamMap[bank + 4], 4u) << bank;
    EXPECT_EQ(E().RamMap[bank + 10], 10u) << bank;
    EXPECT_EQ(E().RamMap[bank + 0x0B], 0x0Bu) << bank;  // INTCON
    EXPECT_EQ(E().RamMap[bank + 5], bank + 5) << bank;   // not a core register
  }
  // Carry set through 0x83: the area's STATUS byte takes it, marked dirty.
  const uint8_t status = uint8_t(Rig.Dbg.RamByte(0x83) | 0x01);
  Rig.Dbg.SetRamByte(0x83, status);
  EXPECT_EQ(E().RamMirror[ctx], status);
  EXPECT_TRUE((E().RamDirty[ctx >> 3] >> (ctx & 7)) & 1);
  EXPECT_EQ(Rig.Dbg.RamByte(3), status);
  EXPECT_EQ(Rig.Dbg.RamByte(0x183), status);
  Rig.Dbg.SetRamByte(0x104, 0x3C);  // FSR through bank 2
  Rig.Dbg.SetBreakpoint(3, true, 0, "");
  Rig.Dbg.Run();
  ASSERT_TRUE(Rig.WaitHalt(1));
  // incf leaves the carry alone.
  EXPECT_EQ(Rig.Firmware->Target().ReadRegister(3) & 0x01, 0x01);
  EXPECT_EQ(Rig.Firmware->Target().ReadRegister(4), 0x3C);
  FetchRam();
  EXPECT_EQ(Rig.Dbg.RamByte(0x103) & 0x01, 0x01);
  EXPECT_EQ(Rig.Dbg.RamByte(0x84), 0x3C);
}

TEST_F(T16, DirtyBitsOfSameValuesAndOfTheContextArea) {
  FetchRam();
  const uint16_t ctx = E().ContextAddress;
  auto dirty = [&](uint32_t a) { return ((E().RamDirty[a >> 3] >> (a & 7)) & 1) != 0; };
  E().SetRamByte(0x21, 7);
  EXPECT_TRUE(dirty(0x21));
  E().SetRamByte(0x21, 7);  // the value it holds: the bit is cleared
  EXPECT_FALSE(dirty(0x21));
  // A direct edit of the area stays in the mirror, not marked; a byte
  // outside the area that shares its dirty byte keeps its bit.
  const uint32_t neighbour = (ctx & ~7u) == ctx ? ctx - 1 : ctx & ~7u;
  E().SetRamByte(neighbour, 0x99);
  E().SetRamByte(ctx + 5u, 0x77);
  EXPECT_EQ(E().RamMirror[ctx + 5u], 0x77);
  EXPECT_FALSE(dirty(ctx + 5u));
  EXPECT_TRUE(dirty(neighbour));
  // EEPROM bytes are always marked, also with the value they hold.
  E().SetEepromByte(3, E().EepromByte(3));
  EXPECT_EQ(E().EepromDirty[0], 0x08);
}

TEST_F(T16, TwoReadsBeforePollAreBothServedWithTheLaterArguments) {
  Rig.Polling = false;
  E().RequestRamRead(true, 0x20, 0x21);
  E().RequestRamRead(false, 0x30, 0x31);
  EXPECT_EQ(E().RamReadRequests, 2);
  std::vector<int32_t> results;
  Rig.Dbg.OnRamRead = [&] { results.push_back(0); };
  Rig.Dbg.Poll();
  Rig.Dbg.Poll();
  Rig.Dbg.ProcessMessages();
  EXPECT_EQ(results.size(), 2u);
  EXPECT_EQ(FramesWith(Rig, 18, {0x04, 0x00, 0x00, 0x30}).size(), 2u);
  EXPECT_EQ(E().PendingRamFirst, 0x30);
  EXPECT_FALSE(E().PendingIncludeSfr);
}

TEST_F(T16, AStopDuringALongReadEndsItAndIsServedNext) {
  Rig.Polling = false;
  E().RequestCodeRead(0, 0x1FFF);
  int pumps = 0;
  Rig.Link.Clock.OnPump = [&] {
    if (E().ProgressPercent > 0 && ++pumps == 1) E().RequestStop();
  };
  Rig.Dbg.Poll();
  Rig.Link.Clock.OnPump = nullptr;
  EXPECT_LT(FramesWith(Rig, 18, {0x04}).size(), 5u);
  Rig.Dbg.ProcessMessages();
  EXPECT_TRUE(Rig.Link.Presenter.Shown.empty());
  EXPECT_EQ(E().StopRequests, 1);
  Rig.Dbg.Poll();
  Rig.Dbg.WaitSeconds(0.1);
  EXPECT_FALSE(Rig.Dbg.SessionActive);
  EXPECT_FALSE(HandleOpen(Rig.Link.Usb.IcdDeviceHandle));
}

TEST_F(T16, ReadsInsideOneBlockTransferOneBlock) {
  Rig.Dbg.ReadRange.WholeRange = false;
  Rig.Dbg.ReadRange.First = 0x90;
  Rig.Dbg.ReadRange.Last = 0xA0;
  Rig.Dbg.FetchCode();
  const auto code = FramesWith(Rig, 18, {0x04});
  ASSERT_EQ(code.size(), 1u);
  EXPECT_EQ(code[0][2], 1);  // block 1
  Rig.Dbg.ReadRange.First = 0x41;
  Rig.Dbg.ReadRange.Last = 0x7F;
  Rig.Dbg.FetchEeprom();
  EXPECT_EQ(FramesWith(Rig, 18, {0x04, 0x00, 0x00, 0x50}).size(), 1u);
  // The code read equals the chip image.
  Rig.Dbg.ReadRange.First = 0;
  Rig.Dbg.ReadRange.Last = 3;
  Rig.Dbg.FetchCode();
  EXPECT_EQ(Rig.Dbg.CodeWord(0), 0x3055);
  EXPECT_EQ(Rig.Dbg.CodeWord(3), 0x2802);
  EXPECT_EQ(Rig.Dbg.CodeWord(4), 0x3FFF);
  EXPECT_TRUE(Rig.Link.Presenter.Shown.empty()) << Rig.Link.AllTexts();
}

TEST_F(T16, MoreUserBreakpointsThanHardwareMakeASteppingRun) {
  ASSERT_TRUE(Rig.Dbg.SetBreakpoint(3, true, 0, ""));
  ASSERT_TRUE(Rig.Dbg.SetBreakpoint(2, true, 0, ""));
  Rig.Dbg.StdDbgRec.PeripheralFreeze = true;
  Rig.Dbg.Run();
  ASSERT_TRUE(Rig.WaitHalt(1));
  const auto runs = FramesWith(Rig, 18, {0x04});
  ASSERT_FALSE(runs.empty());
  const auto &run = runs.back();  // 04 L C 80 U K M
  EXPECT_EQ(run[4], 0x80);
  EXPECT_EQ(run[2], 0x00);
  EXPECT_EQ(run[3], 0x60);  // single step and freeze, address 0
  EXPECT_EQ(run[5], 2);
  EXPECT_EQ(run[7], 1);
  EXPECT_TRUE(Rig.Dbg.StdDbgRec.Stepping);
  EXPECT_EQ(Rig.Dbg.TargetPC(), 2);  // the lower of the two
  // One breakpoint: the break control carries its address.
  Rig.Dbg.ClearBreakpoints();
  ASSERT_TRUE(Rig.Dbg.SetBreakpoint(3, true, 0, ""));
  Rig.Dbg.Run();
  ASSERT_TRUE(Rig.WaitHalt(2));
  const std::vector<uint8_t> second = FramesWith(Rig, 18, {0x04}).back();
  EXPECT_EQ(second[2], 0x03);
  EXPECT_EQ(second[3], 0x40);
  EXPECT_FALSE(Rig.Dbg.StdDbgRec.Stepping);
  // With advanced breakpoints the page's slot is the break control.
  TFakeAdvPage<1> page;
  page.Next.Reset(0x1FFF);
  page.Next.Enabled[1] = true;
  page.Next.Address[1] = 0x0102;
  Rig.Dbg.Page16F = &page;
  Rig.Dbg.AdvancedBreakpointsEnabled = true;
  Rig.Dbg.RunOrHalt(true);
  Rig.Dbg.WaitSeconds(1);
  const auto resets = FramesWith(Rig, 18, {0x06, 0x07});
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0][3], 0x02);
  EXPECT_EQ(resets[0][4], 0x41);
  EXPECT_EQ(resets[0][5], 0);  // U, K 0
  EXPECT_EQ(page.Collected, 1);
  Rig.Dbg.Page16F = nullptr;
}

TEST_F(T16, StepIntoLeavesTheRangeAndStepOverCallStopsAtItsAddress) {
  ASSERT_TRUE(Rig.Dbg.SetRangeBreakpoint(0, 0, ""));
  ASSERT_TRUE(Rig.Dbg.SetRangeBreakpoint(1, 0, ""));
  Rig.Dbg.StepIntoRange();
  ASSERT_TRUE(Rig.WaitHalt(1));
  EXPECT_EQ(Rig.Dbg.TargetPC(), 2);
  Rig.Dbg.ClearRangeBreakpoints();
  ASSERT_TRUE(Rig.Dbg.SetCallBreakpoint(2, 0, ""));
  Rig.Dbg.StepOverCall();  // stops at 3
  ASSERT_TRUE(Rig.WaitHalt(2));
  EXPECT_EQ(Rig.Dbg.TargetPC(), 3);
}

TEST_F(T16, EepromRoundTripAndAnEmptyEeprom) {
  Rig.Dbg.ReadRange.WholeRange = true;
  Rig.Dbg.FetchEeprom();
  EXPECT_EQ(Rig.Dbg.EepromByte(0x10), 0xFF);
  Rig.Dbg.SetEepromByte(0x10, 0xAB);
  Rig.Dbg.SetEepromByte(0xFF, 0x01);
  Rig.Dbg.StoreEeprom();
  EXPECT_EQ(Rig.Firmware->Eeprom[0x10], 0xAB);
  EXPECT_EQ(Rig.Firmware->Eeprom[0xFF], 0x01);
  EXPECT_EQ(FramesWith(Rig, 18, {0x04, 0xAB, 0x10, 0x60}).size(), 1u);
  Rig.Firmware->Eeprom[0x11] = 0x42;
  Rig.Dbg.FetchEeprom();
  EXPECT_EQ(Rig.Dbg.EepromByte(0x11), 0x42);
  // Without EEPROM nothing is sent and the getters give 0.
  E().EepromSize = 0;
  const size_t frames = Rig.Link.Sim.IcdPackets.size();
  E().SetEepromByte(1, 2);
  E().StoreEeprom();
  Rig.Dbg.ReadRange.WholeRange = false;
  Rig.Dbg.FetchEeprom();
  EXPECT_EQ(E().EepromByte(1), 0);
  EXPECT_EQ(Rig.Link.Sim.IcdPackets.size(), frames);
  EXPECT_TRUE(Rig.Link.Presenter.Shown.empty()) << Rig.Link.AllTexts();
}

TEST_F(T16, ReadsWhileRunningAreRefusedAndAStopEndsTheSession) {
  Rig.Dbg.Run();
  ASSERT_TRUE(Rig.WaitFor([&] { return Rig.Dbg.TargetRunning; }));
  Rig.Dbg.FetchRam();
  ASSERT_EQ(Rig.Link.Presenter.Shown.size(), 1u);
  EXPECT_EQ(Rig.Link.Presenter.Shown[0].Text, "kolvaICD for PIC16F:\r\n- Reading RAM Error\r\n- kolvaICD Running.");
  Rig.Dbg.Run();  // a pause
  ASSERT_TRUE(Rig.WaitHalt(1));
  EXPECT_FALSE(Rig.Dbg.TargetRunning);
  int ended = 0;
  Rig.Dbg.OnSessionEnded = [&] { ++ended; };
  Rig.Close();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Rig.Link.Sim.OpenHandles(), 0u);
  // A stop asked without a session does not end the next one.
  Rig.Dbg.Icd16F().RequestStop();
  ASSERT_TRUE(Rig.Open());
  Rig.Dbg.WaitSeconds(1);
  EXPECT_TRUE(Rig.Dbg.SessionActive);
  EXPECT_EQ(Rig.Dbg.Connect(), -2);
}

TEST_F(T16, ARamReadClampsItsRange) {
  FetchRam();
  Rig.Firmware->Target().WriteRegister(0x20, 0x11);
  Rig.Firmware->Target().WriteRegister(0x21, 0x22);
  Rig.Firmware->Target().WriteRegister(0x1EF, 0x33);
  // First above Last: only the byte at Last is refreshed.
  Rig.Dbg.ReadRange = {true, false, 0x30, 0x21};
  Rig.Dbg.FetchRam();
  EXPECT_NE(E().RamMirror[0x20], 0x11);
  EXPECT_EQ(E().RamMirror[0x21], 0x22);
  // Last above 511 reads up to 511.
  E().RequestRamRead(true, 0x1E0, 0x3FF);
  Rig.Dbg.Poll();
  Rig.Dbg.ProcessMessages();
  EXPECT_EQ(E().RamMirror[0x1EF], 0x33);
  EXPECT_TRUE(Rig.Link.Presenter.Shown.empty()) << Rig.Link.AllTexts();
}

TEST_F(T16, ApplyDeviceStartsFromTheIdentityMap) {
  TDEVchipData dev = *Rig.Dbg.CurrentDevice();
  dev.MirrorRegs.clear();
  TRegRangeGroup g;
  g.Base = {0x70, 0x7F};
  g.Ranges[0] = {0x1F0, 0x1FF};
  g.Count = 1;
  dev.MirrorRegs.push_back(g);
  E().ApplyDevice(&dev);
  EXPECT_EQ(E().RamMap[0x1F5], 0x75);
  dev.MirrorRegs.clear();
  E().ApplyDevice(&dev);
  EXPECT_EQ(E().RamMap[0x1F5], 0x1F5);
}

TEST_F(T18, ContextRedirectsPclAndThePagesARamReadTakes) {
  Rig.Dbg.ReadRange.WholeRange = false;
  Rig.Dbg.ReadRange.IncludeSfr = false;
  Rig.Dbg.ReadRange.First = 0x1F0;
  Rig.Dbg.ReadRange.Last = 0xF70;
  Rig.Link.Sim.IcdPackets.clear();
  Rig.Dbg.FetchRam();
  EXPECT_TRUE(Rig.Link.Presenter.Shown.empty()) << Rig.Link.AllTexts();
  const uint16_t ctx = E().ContextAddress;
  EXPECT_EQ(ctx, Rig.Firmware->ContextAddress);
  // Pages: the area's page, then 1 .. up to the page before the SFR window.
  std::vector<int> pages;
  for (const auto &f : FramesWith(Rig, 19, {0x04, 0x00, 0x00}))
    if ((f[4] & 0xF0) == 0x30) pages.push_back(f[4] & 0x0F);
  std::vector<int> expect = {ctx >> 8};
  for (int p = 1; p <= 0xF; ++p) expect.push_back(p);
  EXPECT_EQ(pages, expect);
  E().RamMirror[ctx] = 0x12;
  EXPECT_EQ(E().RamByte(0xFE8), 0x12);
  E().SetRamByte(0xFEA, 0x03);
  EXPECT_EQ(E().RamMirror[ctx + 4u], 0x03);
}

TEST_F(T18, AContextAreaAcrossAPageIsReadFromBothPages) {
  Rig.Firmware->ContextAddress = 0x2FA;
  Rig.Dbg.SetBreakpoint(4, true, 0, "");
  Rig.Dbg.Run();
  ASSERT_TRUE(Rig.WaitHalt(1));
  Rig.Firmware->Target().Registers[0x300] = 0x07;  // the saved PCLATU
  Rig.Link.Sim.IcdPackets.clear();
  Rig.Dbg.ReadRange = {false, false, 0x20, 0x21};
  Rig.Dbg.FetchRam();
  std::vector<int> pages;
  for (const auto &f : FramesWith(Rig, 19, {0x04, 0x00, 0x00}))
    if ((f[4] & 0xF0) == 0x30) pages.push_back(f[4] & 0x0F);
  EXPECT_EQ(pages, (std::vector<int>{2, 3, 0}));
  EXPECT_EQ(E().ContextAddress, 0x2FA);
  EXPECT_EQ(Rig.Dbg.RamByte(0xFFB), 0x07);
  EXPECT_EQ(Rig.Dbg.RamByte(0xFE8), 0x55);  // W as the loop left it
  EXPECT_EQ(Rig.Dbg.RamByte(0x20), 0x55);
}

TEST_F(T18, PclShowsTheTopOfTheReturnStack) {
  auto &target = static_cast<TPic18Simulator &>(Rig.Firmware->Target());
  target.ReturnStack = {0x000200, 0x012344};
  Rig.Dbg.ReadRange = {true, false, 0x20, 0x21};
  Rig.Dbg.FetchRam();
  EXPECT_EQ(E().StackPointer, 2);
  EXPECT_EQ(E().ReturnStack[0], 0);
  EXPECT_EQ(E().ReturnStack[1], 0x200);
  EXPECT_EQ(E().ReturnStack[2], 0x12344);
  EXPECT_EQ(Rig.Dbg.RamByte(0xFF9), 0x44);
}

TEST_F(T18, GroupAOfAFileRegisterWriteBreak) {
  E().AdvSettings.Reset(0x1FFFFE);
  E().AdvSettings.Enabled[1] = true;
  E().AdvSettings.FileRegisterBreak[1] = true;
  E().AdvSettings.RegisterAddress[1] = 0x123;
  E().AdvSettings.WriteAccess[1] = true;
  E().AdvSettings.PassCount[1] = 0;
  E().ApplyAdvancedBreakRegisters();
  EXPECT_EQ((std::vector<uint8_t>(E().BreakRegisters.begin() + 14, E().BreakRegisters.begin() + 18)),
            (std::vector<uint8_t>{0x00, 0x00, 0x23, 0xC1}));
  // The stack event with slot 1 disabled arms nothing.
  E().AdvSettings.Reset(0x1FFFFE);
  E().AdvSettings.StackEvent = true;
  E().ApplyAdvancedBreakRegisters();
  EXPECT_EQ((std::vector<uint8_t>(E().BreakRegisters.begin() + 14, E().BreakRegisters.begin() + 18)),
            (std::vector<uint8_t>{0x00, 0xFF, 0xFF, 0x0F}));
  // Through a run: the page's settings go out in the break-register command.
  TFakeAdvPage<3> page;
  page.Next.Reset(0x1FFFFE);
  page.Next.Enabled[1] = true;
  page.Next.FileRegisterBreak[1] = true;
  page.Next.RegisterAddress[1] = 0x020;
  page.Next.WriteAccess[1] = true;
  Rig.Dbg.Page18F = &page;
  Rig.Dbg.AdvancedBreakpointsEnabled = true;
  Rig.Dbg.Run();
  ASSERT_TRUE(Rig.WaitHalt(1));
  const auto regs = FramesWith(Rig, 19, {0x04, 0x00, 0x00, 0x90});
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs[0][5], 12);  // 3 hardware breakpoints x 4
  EXPECT_EQ((std::vector<uint8_t>(regs[0].begin() + 6, regs[0].begin() + 14)),
            (std::vector<uint8_t>{0x00, 0xB6, 0x00, 0xB7, 0x20, 0xB8, 0xC0, 0xB9}));
  // The target halted on the write of 0x20.
  EXPECT_EQ(Rig.Dbg.TargetPC(), 4);
  Rig.Dbg.Page18F = nullptr;
}

TEST_F(T18, FourUserBreakpointsMakeASteppingRunWithResetGroups) {
  for (int a : {0x10, 0x20, 0x30, 0x04}) ASSERT_TRUE(Rig.Dbg.SetBreakpoint(a, true, 0, ""));
  for (bool freeze : {false, true}) {
    Rig.Dbg.StdDbgRec.PeripheralFreeze = freeze;
    Rig.Dbg.Run();
    ASSERT_TRUE(Rig.WaitHalt(freeze ? 2 : 1));
    const std::vector<uint8_t> run = FramesWith(Rig, 19, {0x04, 0x00, 0x00}).back();
    EXPECT_EQ(run[4], freeze ? 0x8C : 0x84);
    EXPECT_EQ(run[5], 4);
    EXPECT_EQ(Rig.Dbg.TargetPC(), 4);
    EXPECT_EQ(E().BreakRegisters[14], 0);
    EXPECT_EQ(E().BreakRegisters[15], 0xFF);
    EXPECT_EQ(E().BreakRegisters[17], 0x0F);
  }
  // Three: groups A, B, C carry the three lowest addresses.
  Rig.Dbg.ClearBreakpoints();
  for (int a : {0x30, 0x04, 0x100}) ASSERT_TRUE(Rig.Dbg.SetBreakpoint(a, true, 0, ""));
  Rig.Dbg.StdDbgRec.PeripheralFreeze = false;
  Rig.Dbg.Run();
  ASSERT_TRUE(Rig.WaitHalt(3));
  EXPECT_EQ(FramesWith(Rig, 19, {0x04, 0x00, 0x00}).back()[4], 0x80);
  EXPECT_EQ(E().BreakRegisters[15], 0x02);
  EXPECT_EQ(E().BreakRegisters[10], 0x18);
  EXPECT_EQ(E().BreakRegisters[6], 0x80);
  EXPECT_EQ(E().BreakRegisters[12], 0x10);
}

TEST_F(T18, StepOverCallWithoutCallsSendsTheStopAddress7FFFF) {
  Rig.Dbg.StepOverCall();
  Rig.Dbg.WaitSeconds(1);
  const std::vector<uint8_t> run = FramesWith(Rig, 19, {0x04, 0x00, 0x00}).back();
  EXPECT_EQ(run[7], 8);  // R
  EXPECT_EQ((std::vector<uint8_t>{run[9], run[10], run[11]}), (std::vector<uint8_t>{0xFF, 0xFF, 0x07}));
}

TEST_F(T18, AnEepromReadOfPageTwoTransfersThatPageOnly) {
  ASSERT_EQ(E().EepromSize, 256);
  E().EepromSize = 1024;
  Rig.Firmware->Eeprom[0x234] = 0x5A;
  Rig.Link.Sim.IcdPackets.clear();
  Rig.Dbg.ReadRange.WholeRange = false;
  Rig.Dbg.ReadRange.First = 0x200;
  Rig.Dbg.ReadRange.Last = 0x2FF;
  Rig.Dbg.FetchEeprom();
  const auto reads = FramesWith(Rig, 19, {0x04, 0x00, 0x00});
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0][4], 0x52);
  EXPECT_EQ(Rig.Dbg.EepromByte(0x234), 0x5A);
  // A write goes to the page's address bits.
  Rig.Dbg.SetEepromByte(0x301, 0x11);
  Rig.Dbg.StoreEeprom();
  EXPECT_EQ(FramesWith(Rig, 19, {0x04, 0x11, 0x01, 0x63}).size(), 1u);
  EXPECT_EQ(Rig.Firmware->Eeprom[0x301], 0x11);
}

TEST_F(T18, ACapabilityAboveZeroIsAClockError) {
  Rig.Close();
  Rig.Firmware->Capability = 1;
  std::string freq;
  Rig.Dbg.OnFrequencyText = [&](const std::string &t) { freq = t; };
  EXPECT_EQ(Rig.Dbg.Connect(), -8);
  EXPECT_EQ(freq, " Freq: -");
  EXPECT_FALSE(Rig.Dbg.SessionActive);
  EXPECT_EQ(Rig.Link.Sim.OpenHandles(), 0u);
  EXPECT_EQ(Rig.Link.Presenter.Shown.back().Text, "kolvaICD:\r\n- Error Starting Debugger\r\n- PIC Clock Error.");
}

// ------------------------------------------------- a stop among the events

// The user's Stop handled among the events a poll's transfer lets through
// while the target runs (kolvaIDE pumps its event queue inside every
// transfer), then waited for as the debugger front waits, up to 3 s: that
// poll cannot go on before the Stop returns, so the stop is served at once.
// The session ends without a box, nothing the dropped transfer would have
// reported reaches the next session, and that one starts and halts.
void StopFromWithinAPoll(TDbgRig &rig, TIcdEngine &engine) {
  int ended = 0;
  rig.Dbg.OnSessionEnded = [&] { ++ended; };
  rig.Dbg.Run();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Dbg.TargetRunning; })) << rig.Link.AllTexts();
  bool asked = false, confirmed = false;
  rig.Link.Clock.OnPump = [&] {
    if (asked || !engine.PollBusy || !engine.Running) return;
    asked = true;
    rig.Dbg.Disconnect();
    rig.Link.Clock.Wait(Seconds(3), [&] { return !rig.Dbg.SessionActive; });
    confirmed = !rig.Dbg.SessionActive;
  };
  ASSERT_TRUE(rig.WaitFor([&] { return asked; }, Seconds(10))) << "no poll while the target ran";
  rig.Link.Clock.OnPump = nullptr;
  EXPECT_TRUE(confirmed) << "the end of the session never came";
  rig.Dbg.WaitSeconds(1);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(rig.Dbg.SessionActive);
  EXPECT_EQ(rig.Link.Sim.OpenHandles(), 0u);
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
  // The next session: it starts, runs and halts when asked.
  const int halts = rig.Halts;
  ASSERT_EQ(rig.Dbg.Connect(), 0) << rig.Link.AllTexts();
  rig.Dbg.Run();
  ASSERT_TRUE(rig.WaitFor([&] { return rig.Dbg.TargetRunning; })) << rig.Link.AllTexts();
  rig.Dbg.Run();  // a pause
  EXPECT_TRUE(rig.WaitHalt(halts + 1)) << rig.Link.AllTexts();
  EXPECT_EQ(rig.Halts, halts + 1);
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
}

TEST_F(T16, AStopAmongTheEventsOfAPollEndsTheSessionAtOnce) { StopFromWithinAPoll(Rig, E()); }
TEST_F(T18, AStopAmongTheEventsOfAPollEndsTheSessionAtOnce) { StopFromWithinAPoll(Rig, E()); }

// ---------------------------------------------------------------- faults

std::string EngineBytes(std::function<int(int)> at, int first, int last) {
  std::string s;
  for (int a = first; a <= last; ++a) s += char(at(a));
  return s;
}

std::vector<TFaultStep> EngineFaultSteps(bool pic18) {
  const int bp = pic18 ? 4 : 2;
  return {
      {"connect", false,
       [](TDbgRig &r) {
         if (r.Dbg.Connect() == 0) r.StartPolling();
       },
       [](TDbgRig &r) { return std::string(r.Dbg.SessionActive ? "open" : "closed"); }},
      {"fetch RAM", true,
       [](TDbgRig &r) {
         r.Dbg.ReadRange = {false, false, 0x20, 0x2F};
         r.Dbg.FetchRam();
       },
       [](TDbgRig &r) { return EngineBytes([&](int a) { return r.Dbg.RamByte(a); }, 0x20, 0x2F); }},
      {"fetch code", true,
       [](TDbgRig &r) {
         r.Dbg.ReadRange = {true, false, 0, 0x7F};
         r.Dbg.FetchCode();
       },
       [](TDbgRig &r) { return EngineBytes([&](int a) { return r.Dbg.CodeWord(a) & 0xFF; }, 0, 0x7F); }},
      {"fetch EEPROM", true,
       [](TDbgRig &r) {
         r.Dbg.ReadRange = {true, false, 0, 0x3F};
         r.Dbg.FetchEeprom();
       },
       [](TDbgRig &r) { return EngineBytes([&](int a) { return r.Dbg.EepromByte(a); }, 0, 0x3F); }},
      {"store EEPROM", true,
       [](TDbgRig &r) {
         r.Dbg.SetEepromByte(5, 0x66);
         r.Dbg.StoreEeprom();
       },
       [](TDbgRig &r) { return std::to_string(r.Firmware->Eeprom[5]); }},
      {"run to a breakpoint with a write-back", true,
       [bp](TDbgRig &r) {
         r.Dbg.SetRamByte(0x30, 0x31);
         r.Dbg.SetBreakpoint(bp, true, 0, "");
         r.Dbg.Run();
         r.WaitFor([&] { return r.Halts > 0 || !r.Link.Presenter.Shown.empty(); }, Seconds(20));
       },
       [](TDbgRig &r) {
         return std::to_string(r.Halts) + " " + std::to_string(r.Dbg.TargetPC()) + " " +
                std::to_string(r.Firmware->Target().ReadRegister(0x30));
       }},
  };
}

// The sweep's rigs load a database of the one device.
const std::string &EngineSweepDefs(bool pic18) {
  static const TTempDir dir16, dir18;
  static const std::string defs16 = OneDeviceDefs(dir16, "PIC16F877A"), defs18 = OneDeviceDefs(dir18, "PIC18F4520");
  return pic18 ? defs18 : defs16;
}

void EnginePrepare(TDbgRig &rig, bool pic18, bool connected) {
  ASSERT_TRUE(pic18 ? rig.Attach("PIC18F4520", "P18F4520", HexOf(EngineLoop18) + HexEnd())
                    : rig.Attach("PIC16F877A", "P16F877A", HexOf(EngineLoop16) + HexEnd()));
  for (int i = 0; i < 64; ++i) rig.Firmware->Eeprom[size_t(i)] = uint8_t(i * 3);
  if (!connected) {
    rig.Link.Sim.ResetTransferCount();
    return;
  }
  ASSERT_TRUE(rig.Open());
  rig.Dbg.ReadRange = {false, false, 0x20, 0x3F};
  rig.Dbg.FetchRam();
  ASSERT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
  rig.Link.Sim.ResetTransferCount();
}

void RunFaultTable(bool pic18) {
  TFaultSweep sweep;
  sweep.MakeRig = [pic18] { return std::make_unique<TDbgRig>(false, "", EngineSweepDefs(pic18)); };
  sweep.Prepare = [pic18](TDbgRig &rig, bool connected) { EnginePrepare(rig, pic18, connected); };
  RunFaultSweep(EngineFaultSteps(pic18), sweep);
}

TEST(IcdEndToEnd16, EveryFaultAtEveryTransferOfEachStepEndsClearly) { RunFaultTable(false); }
TEST(IcdEndToEnd18, EveryFaultAtEveryTransferOfEachStepEndsClearly) { RunFaultTable(true); }

}  // namespace
