// The ICD engine of the 16-bit families (PIC24FJ, PIC24HJ, dsPIC33FJ,
// dsPIC30F, dsPIC30F SMPS) on the simulated debugger, whose firmware for
// these families is a memory model: the packets the engine sends, its
// mirrors and dirty bits, segment packing, the context redirect, the
// debug-register words and comparators, the stepping flag, the timing
// bytes, the session states and how transfer faults end. Devices come from
// the fixture ".DEV" files in fixtures/dev16; the database stores the
// dsPIC names with their "DS", and a selection names them without it.
#include <gtest/gtest.h>

#include "IcdDbgRig.h"
#include "IcdFaultSweep.h"
#include "icd/unIcd16BitEngine.h"

namespace {

const std::string kDev16 = std::string(KOLVA_TEST_DIR) + "/fixtures/dev16";

struct TMemberCase {
  const char *Device;
  int32_t Family;
  const char *Golden;
};
const TMemberCase Members[] = {
    {"PIC24FJ64GA002", Family24FJ, "icd_session24fj.txt"},
    {"PIC24HJ32GP202", Family24HJ, "icd_session24hj.txt"},
    {"PIC33FJ32GP202", Family33FJ, "icd_session33fj.txt"},
    {"PIC30F2010", Family30F, "icd_session30f.txt"},
    {"PIC30F2020", Family30FSmps, "icd_session30s.txt"},
};

std::vector<std::vector<uint8_t>> Payloads(TDbgRig &rig, std::vector<uint8_t> start = {}) {
  return Lead9Payloads(rig, std::move(start));
}

struct TRig16 {
  TDbgRig Rig{false, kDev16};
  TSim16BitFirmware &Fw() { return *Rig.Firmware16; }
  TForm_ICD16Bit &E() { return Rig.Dbg.Icd16Bit(Rig.Dbg.Family()); }
  ::testing::AssertionResult Open(const std::string &device) {
    if (auto r = Rig.Attach16(device); !r) return r;
    if (!Rig.Open()) return ::testing::AssertionFailure() << Rig.Link.AllTexts();
    return ::testing::AssertionSuccess();
  }
  bool Dirty(uint32_t a) { return ((E().RamDirty[a >> 3] >> (a & 7)) & 1) != 0; }
};

// ------------------------------------------------------------ formulas

TEST(Icd16BitFormulas, TimingBytesAndFrequencyTextOfEachMember) {
  struct Case {
    int32_t Family;
    uint32_t Count;
    int32_t D, E;
  };
  const Case cases[] = {
      {Family24FJ, 0, 1, 1},         // both raised from 0: 07 01 01
      {Family24FJ, 16002, 11, 11},   // 10.8, 11.2
      {Family24HJ, 16002, 12, 12},   // 11.5 ties to even, 11.8
      {Family33FJ, 32004, 23, 24},   // 23.0, 23.6
      {Family30F, 32005, 20, 28},    // 20.1, 28.8 - 1
      {Family30F, 0, 1, -1},         // E is 0 - 1, not raised
      {Family30FSmps, 16002, 11, 12},  // 10.8, 11.2 + 1
  };
  for (const Case &c : cases) {
    const auto t = Icd16BitTiming(Icd16BitMember(c.Family), c.Count);
    EXPECT_EQ(t[0], c.D) << c.Family << " " << c.Count;
    EXPECT_EQ(t[1], c.E) << c.Family << " " << c.Count;
  }
  // 11.5 exactly: a tie goes to the even neighbour.
  EXPECT_EQ(Icd16BitTiming(Icd16BitMember(Family24HJ), 16002)[0], 12);
  EXPECT_EQ(Icd16BitTiming(Icd16BitMember(Family24HJ), 16002 * 5 / 2)[0], 29);  // 28.75
  EXPECT_EQ(Icd16BitFrequencyText(16000, 16000), " Freq: 4.000 MHz");
  EXPECT_EQ(Icd16BitFrequencyText(32000, 32000), " Freq: 4.000 MHz");
  EXPECT_EQ(Icd16BitFrequencyText(16000, 1601), " Freq: 39.975 MHz");  // 39.97501.. to 5 digits
  EXPECT_EQ(Icd16BitFrequencyText(16000, 3), " Freq: 21333.000 MHz");  // 21333.33.. to 5 digits
  EXPECT_EQ(Icd16BitFrequencyText(16000, 0), "");
}

TEST(Icd16BitFormulas, TheCodeMirrorIsAllocatedByPageAsItIsWritten) {
  TPagedCodeMirror m;
  EXPECT_EQ(m.PagesAllocated(), 0u);
  EXPECT_EQ(m.Get(0x123456), 0);
  m.Set(0x7FFFFF, 0x12);
  m.Set(0x10000, 0x3456);
  m.Set(0x800000, 1);  // outside: dropped
  EXPECT_EQ(m.PagesAllocated(), 2u);
  EXPECT_EQ(m.Get(0x7FFFFF), 0x12);
  EXPECT_EQ(m.Get(0x10000), 0x3456);
  EXPECT_EQ(m.Get(0x800000), 0);
}

// ------------------------------------------------------------- connect

TEST(Icd16BitConnect, EachMemberConnectsWithItsTimingAndFrequency) {
  for (const TMemberCase &m : Members) {
    SCOPED_TRACE(m.Device);
    TRig16 r;
    std::string freq;
    r.Rig.Dbg.OnFrequencyText = [&](const std::string &t) { freq = t; };
    ASSERT_TRUE(r.Rig.Attach16(m.Device));
    EXPECT_EQ(r.Rig.Dbg.Family(), m.Family);
    r.Fw().ClockCount = m.Family == Family30F ? 32000 : 16000;
    ASSERT_EQ(r.Rig.Dbg.Connect(), 0) << r.Rig.Link.AllTexts();
    EXPECT_EQ(freq, " Freq: 4.000 MHz");
    const auto t = Icd16BitTiming(Icd16BitMember(m.Family), r.Fw().ClockCount);
    EXPECT_EQ(r.Fw().Timing, (std::vector<uint8_t>{uint8_t(t[0]), uint8_t(t[1])}));
    EXPECT_TRUE(r.Fw().DebugMode);
    EXPECT_TRUE(r.E().SessionActive);
    EXPECT_TRUE(r.E().PollEnabled);
    EXPECT_FALSE(r.E().Running);
    // The frames went out behind 9 and the member's sub-family byte.
    for (const auto &p : r.Rig.Link.Sim.IcdPackets)
      if (!p.empty() && p[0] == 9) {
        EXPECT_EQ(p[1], m.Family - 2);
      }
    const TDEVchipData *dev = r.Rig.Dbg.CurrentDevice();
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(r.E().XYMemoryStart, dev->XYmem.Low);
    EXPECT_EQ(r.E().DataMemorySize, dev->XYmem.High - dev->XYmem.Low + 1);
    EXPECT_EQ(r.E().HardwareBreakpoints, dev->NumHWBP);
  }
}

TEST(Icd16BitConnect, ACountOfZeroSendsTimingOneOneAndNoFrequency) {
  TRig16 r;
  bool freq = false;
  r.Rig.Dbg.OnFrequencyText = [&](const std::string &) { freq = true; };
  ASSERT_TRUE(r.Rig.Attach16("PIC24FJ64GA002"));
  r.Fw().ClockCount = 0;
  ASSERT_EQ(r.Rig.Dbg.Connect(), 0);
  EXPECT_FALSE(freq);
  const auto timing = Payloads(r.Rig, {0x07});
  ASSERT_EQ(timing.size(), 1u);
  EXPECT_EQ(timing[0][1], 1);
  EXPECT_EQ(timing[0][2], 1);
}

TEST(Icd16BitConnect, FailuresGiveTheirResultsAndLeaveTheDeviceClosed) {
  struct Case {
    const char *Device;
    std::function<void(TRig16 &)> Set;
    int32_t Result;
    const char *Text;
  };
  const Case cases[] = {
      {"PIC24FJ64GA002", [](TRig16 &r) { r.Fw().ClockStatus = 1; }, -8, "PIC Clock Error."},
      {"PIC30F2010", [](TRig16 &r) { r.Fw().ClockStatus = 2; }, -8, "PIC Clock Error."},
      {"PIC24HJ32GP202", [](TRig16 &r) { r.Fw().Version = 0x01060913; }, -5, "ICD Firmware is old."},
      // dsPIC30F: only versions above 0x01060C00.
      {"PIC30F2010", [](TRig16 &r) { r.Fw().Version = 0x01060C00; }, -5, "ICD Firmware is old."},
      {"PIC24FJ64GA002", [](TRig16 &r) { r.Rig.Link.Sim.Unit(0).Revision = 0x01060913; }, -4, ""},
      {"PIC30F2020", [](TRig16 &r) { r.Rig.Link.Sim.Unit(0).HardwareName = "TERVANTO prog"; }, -3, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Device + std::string(" ") + std::to_string(c.Result));
    TRig16 r;
    ASSERT_TRUE(r.Rig.Attach16(c.Device));
    c.Set(r);
    EXPECT_EQ(r.Rig.Dbg.Connect(), c.Result);
    EXPECT_FALSE(r.E().SessionActive);
    EXPECT_FALSE(r.Rig.Dbg.SessionActive);
    EXPECT_EQ(r.Rig.Link.Usb.IcdQueue.Count(), 0);
    EXPECT_FALSE(HandleOpen(r.Rig.Link.Usb.IcdDeviceHandle));
    EXPECT_NE(r.Rig.Link.AllTexts().find(IcdConnectText(c.Result)), std::string::npos) << r.Rig.Link.AllTexts();
    if (c.Result == -8) {
      EXPECT_FALSE(r.Fw().DebugMode);  // debug mode left again
    }
  }
  // The lowest accepted version of the PIC24 members is itself accepted.
  TRig16 r;
  ASSERT_TRUE(r.Rig.Attach16("PIC24FJ64GA002"));
  r.Fw().Version = 0x01060914;
  EXPECT_EQ(r.Rig.Dbg.Connect(), 0);
  // A second Connect while the session is open.
  EXPECT_EQ(r.E().Connect(), -2);
}

// ---------------------------------------------------------- running

TEST(Icd16BitRun, UserBreakpointsProgramComparatorsAndHaltThere) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC24HJ32GP202"));  // 4 hardware breakpoints
  r.Rig.Dbg.SetBreakpoint(0x200, true, 0, "");
  r.Rig.Dbg.SetBreakpoint(0x100, true, 0, "");
  r.Rig.Dbg.SetBreakpoint(0x300, false, 0, "");  // not active: not sent
  r.Rig.Dbg.Run();
  ASSERT_TRUE(r.Rig.WaitHalt(1)) << r.Rig.Link.AllTexts();
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x100);
  const auto &d = r.Fw().DebugRegisters;
  EXPECT_EQ(d[2], 0x0300);  // comparators 1 and 2
  EXPECT_EQ(d[3], 0x0C0C);
  EXPECT_EQ(d[4], 0x3737);
  EXPECT_EQ(d[5], 0x3030);
  EXPECT_EQ(d[8], 0x100);
  EXPECT_EQ(d[11], 0x200);
  EXPECT_EQ(d[27], 0x0082);
  ASSERT_EQ(r.Fw().Runs.size(), 1u);
  const auto &run = r.Fw().Runs[0];
  EXPECT_EQ(run.T, 8);
  EXPECT_EQ(run.UserCount, 2);
  EXPECT_EQ(run.CallCount, 0);
  EXPECT_EQ(run.Mode, 1);
  EXPECT_EQ(run.Comparators, 2);
  EXPECT_FALSE(run.StepOut);
  EXPECT_EQ(run.Breakpoints[0], 0x100u);
  EXPECT_EQ(run.Breakpoints[1], 0x200u);
  for (size_t i = 2; i < 26; ++i) EXPECT_EQ(run.Breakpoints[i], 0x7FFFFEu) << i;
  // The step-out flag went out as 00 before the run.
  const auto flags = Payloads(r.Rig, {0x04, 0x0A});
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0][2], 0);
}

TEST(Icd16BitRun, MoreUserBreakpointsThanComparatorsStepAndProgramNone) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC24FJ64GA002"));  // 3 hardware breakpoints
  for (int a : {0x100, 0x200, 0x300, 0x400}) r.Rig.Dbg.SetBreakpoint(a, true, 0, "");
  r.Fw().ScriptedHalts = {0x300};
  r.Rig.Dbg.Run();
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  EXPECT_TRUE(r.E().StepFlag);
  EXPECT_EQ(r.Fw().DebugRegisters[2], 0);
  const auto &run = r.Fw().Runs.at(0);
  EXPECT_EQ(run.T, 4);
  EXPECT_EQ(run.Comparators, 0);
  EXPECT_EQ(run.UserCount, 4);
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x300);
}

TEST(Icd16BitRun, TheDsPic30FProgramsAtMostTwoComparatorsInItsElevenWords) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC30F2010"));
  r.Rig.Dbg.SetBreakpoint(0x1234, true, 0, "");
  r.Rig.Dbg.SetBreakpoint(0x10000, true, 0, "");
  r.Rig.Dbg.Run();
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  const auto &d = r.Fw().DebugRegisters;
  ASSERT_EQ(d.size(), 11u);
  EXPECT_EQ(d[2], 0x0C00);
  EXPECT_EQ(d[3], 0x0C0C);
  EXPECT_EQ(d[4], 0x3030);
  EXPECT_EQ(d[5], 0xFFFF);
  EXPECT_EQ(d[6], 0);
  EXPECT_EQ(d[7], 0x1234);
  EXPECT_EQ(d[9], 1);
  EXPECT_EQ(d[10], 0);
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x1234);
  // The commands carry 11 words.
  EXPECT_EQ(Payloads(r.Rig, {0x04, 0x04, 0x00, 0x00, 0x0B, 0x00}).size(), 1u);
  EXPECT_EQ(Payloads(r.Rig, {0x04, 0x05}).at(0)[6], 0x0B);
}

TEST(Icd16BitRun, StepsSetTheirModeFlagAndStopAddress) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC33FJ32GP202"));
  r.Rig.Dbg.StdDbgRec.PeripheralFreeze = true;
  // Step into: the range of the line.
  r.Rig.Dbg.SetRangeBreakpoint(0x100, 0, "");
  r.Rig.Dbg.SetRangeBreakpoint(0x10A, 0, "");
  r.Rig.Dbg.StepIntoRange();
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  // Step out.
  r.Rig.Dbg.StepOut();
  ASSERT_TRUE(r.Rig.WaitHalt(2));
  // Step over a CALL with and without a call entry.
  r.Rig.Dbg.SetCallBreakpoint(0x120, 0, "");
  r.Rig.Dbg.StepOverCall();
  ASSERT_TRUE(r.Rig.WaitHalt(3));
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x122);
  r.Rig.Dbg.ClearCallBreakpoints();
  r.Fw().ScriptedHalts = {0x140};
  r.Rig.Dbg.StepOverCall();
  ASSERT_TRUE(r.Rig.WaitHalt(4));
  const auto &runs = r.Fw().Runs;
  ASSERT_EQ(runs.size(), 4u);
  struct Want {
    uint8_t Mode;
    bool StepOut;
    uint32_t Stop;
  };
  const Want want[] = {{2, false, 0}, {16, true, 0}, {8, false, 0x122}, {8, false, 0x7FFFFE}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(runs[i].T, 4);       // every step
    EXPECT_EQ(runs[i].Freeze, 1);  // peripheral freeze
    EXPECT_EQ(runs[i].Mode, want[i].Mode);
    EXPECT_EQ(runs[i].StepOut, want[i].StepOut);
    if (want[i].Stop) {
      EXPECT_EQ(runs[i].StopAddress, want[i].Stop);
    }
  }
  // Step into carries only the range entries; step over a CALL only the call.
  EXPECT_EQ(runs[0].Breakpoints[24], 0x100u);
  EXPECT_EQ(runs[0].Breakpoints[25], 0x10Au);
  EXPECT_EQ(runs[2].Breakpoints[16], 0x120u);
  EXPECT_EQ(runs[2].Breakpoints[24], 0x7FFFFEu);
  EXPECT_EQ(runs[2].CallCount, 1);
  // The step-out flag: 01 only before the step out.
  const auto flags = Payloads(r.Rig, {0x04, 0x0A});
  ASSERT_EQ(flags.size(), 4u);
  EXPECT_EQ((std::vector<int>{flags[0][2], flags[1][2], flags[2][2], flags[3][2]}), (std::vector<int>{0, 1, 0, 0}));
}

TEST(Icd16BitRun, HaltAndRunFromResetAndTheSessionStates) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC24FJ64GA002"));
  r.Rig.Dbg.Run();  // nothing to stop at: runs until halted
  ASSERT_TRUE(r.Rig.WaitFor([&] { return r.Rig.Dbg.TargetRunning; }));
  r.Rig.Dbg.WaitSeconds(2);
  EXPECT_TRUE(r.E().Running);
  // Reads are refused while it runs.
  EXPECT_EQ(IcdResultText(WM_ICD_READ_RAM_DONE, -2, Family24FJ),
            "kolvaICD for PIC24FJ:\r\n- Reading RAM Error\r\n- kolvaICD Running.");
  r.Rig.Dbg.RunOrHalt(false);  // halt
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  EXPECT_FALSE(r.E().Running);
  r.Fw().ScriptedHalts = {0x20};
  r.Rig.Dbg.RunOrHalt(true);  // from reset: 03 00 first, no write-back
  ASSERT_TRUE(r.Rig.WaitHalt(2));
  EXPECT_EQ(Payloads(r.Rig, {0x03, 0x00}).size(), 1u);
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x20);
  r.Rig.Close();
  EXPECT_FALSE(r.E().SessionActive);
  EXPECT_FALSE(r.Fw().DebugMode);
  EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
  // Requests counted without a session are not served by the next one.
  r.E().RequestRun();
  ASSERT_TRUE(r.Rig.Open());
  EXPECT_EQ(r.E().RunRequests, 0);
}

// --------------------------------------------------------------- RAM

TEST(Icd16BitRam, KindsLimitsAndTheContextRedirect) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC24FJ64GA002"));
  TForm_ICD16Bit &e = r.E();
  // A 16-bit SFR covers two addresses; unused ranges read 0.
  EXPECT_EQ(e.RamKind[0x2C2], 2);
  EXPECT_EQ(e.RamKind[0x2C3], 2);
  EXPECT_EQ(e.RamKind[0x2C4], 1);
  EXPECT_EQ(e.RamKind[0x2800], 0);
  e.SetRamByte(0x2800, 5);
  EXPECT_EQ(e.RamByte(0x2800), 0);
  EXPECT_EQ(e.RamByte(18432), 0);
  e.SetRamByte(18432, 5);  // beyond the mirror: ignored
  // W0..W5, W12, W13, W15, SPLIM, TBLPAG, SR go to the context area.
  const uint32_t xy = 0x800;
  const std::pair<uint32_t, uint32_t> map[] = {{0x000, xy + 8},  {0x00B, xy + 19}, {0x018, xy + 20}, {0x01B, xy + 23},
                                               {0x01E, xy + 24}, {0x021, xy + 27}, {0x032, xy + 28}, {0x043, xy + 31}};
  uint8_t v = 0x40;
  for (const auto &[reg, at] : map) {
    SCOPED_TRACE(reg);
    e.SetRamByte(reg, ++v);
    EXPECT_EQ(e.RamMirror[at], v);
    EXPECT_TRUE(r.Dirty(at));
    EXPECT_FALSE(r.Dirty(reg));
    EXPECT_EQ(e.RamByte(reg), v);
  }
  // W6 is no context register.
  e.SetRamByte(0x00C, 0x77);
  EXPECT_EQ(e.RamMirror[0x00C], 0x77);
  // The same value clears the dirty bit.
  e.SetRamByte(0x900, 3);
  EXPECT_TRUE(r.Dirty(0x900));
  e.SetRamByte(0x900, 3);
  EXPECT_FALSE(r.Dirty(0x900));
  // The executive's bytes are never marked, and any write clears them.
  e.SetRamByte(0x801, 9);
  e.SetRamByte(0x825, 9);
  EXPECT_FALSE(r.Dirty(0x801));
  EXPECT_FALSE(r.Dirty(0x825));
  e.RamDirty[256] = 0xFF;
  e.SetRamByte(0x901, 1);
  EXPECT_EQ(e.RamDirty[256], 0);
}

TEST(Icd16BitRam, WriteBackPacksSegmentsAndTheContextReachesTheRegisters) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC24HJ32GP202"));
  r.Rig.Dbg.SetRamByte(0x900, 0x11);
  r.Rig.Dbg.SetRamByte(0x910, 0x22);
  r.Rig.Dbg.SetRamByte(0x000, 0x5A);  // W0 through the area
  r.Rig.Dbg.SetRamByte(0x804, 0x99);  // the executive's: not written
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Fw().ScriptedHalts = {0x10};
  r.Rig.Dbg.Run();
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  // One block with three segments (W0's area byte, then the two bytes).
  EXPECT_EQ(r.Fw().RamBlocksWritten, 1);
  EXPECT_EQ(Payloads(r.Rig, {0x04, 0x03}).size(), 1u);
  EXPECT_EQ(r.Fw().Ram[0x900], 0x11);
  EXPECT_EQ(r.Fw().Ram[0x910], 0x22);
  EXPECT_EQ(r.Fw().Ram[0x000], 0x5A);  // restored from the area at the run
  EXPECT_EQ(r.Fw().Ram[0x804], 0);
  // A range longer than a block goes in several, each with its own sum.
  for (uint32_t a = 0xA00; a < 0xA00 + 600; ++a) r.Rig.Dbg.SetRamByte(int32_t(a), uint8_t(a * 7 + 1));
  r.Fw().ScriptedHalts = {0x10};
  r.Rig.Dbg.Run();
  ASSERT_TRUE(r.Rig.WaitHalt(2));
  EXPECT_EQ(r.Fw().RamBlocksWritten, 1 + 3);  // 253 + 253 + 94 bytes
  for (uint32_t a = 0xA00; a < 0xA00 + 600; ++a) ASSERT_EQ(r.Fw().Ram[a], uint8_t(a * 7 + 1)) << a;
  EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
}

TEST(Icd16BitRam, ReadsWithAndWithoutSfrs) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC30F2020"));  // XY memory 0x800..0xBFF
  for (uint32_t a = 0; a < 0xC00; ++a) r.Fw().Ram[a] = uint8_t(a ^ (a >> 8));
  // Read without SFRs: only the range, in chunks of 256, widened to words.
  r.Rig.Dbg.ReadRange = {false, false, 0x901, 0xA10};
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Rig.Dbg.FetchRam();
  const auto reads = Payloads(r.Rig, {0x04, 0x02});
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ((std::vector<int>(reads[0].begin() + 2, reads[0].begin() + 6)), (std::vector<int>{0x00, 0x09, 0x00, 0x01}));
  EXPECT_EQ((std::vector<int>(reads[1].begin() + 2, reads[1].begin() + 6)), (std::vector<int>{0x00, 0x0A, 0x12, 0x00}));
  EXPECT_EQ(r.Rig.Dbg.RamByte(0x900), uint8_t(0x900 ^ 9));
  EXPECT_EQ(r.Rig.Dbg.RamByte(0xA11), uint8_t(0xA11 ^ 0xA));
  EXPECT_EQ(r.Rig.Dbg.RamByte(0x100), 0);  // not read
  // The whole memory with SFRs: the SFR pages and the context area too,
  // whose saved registers then show at their addresses.
  r.Fw().Ram[0x800 + 8] = 0xC1;   // W0 as saved
  r.Fw().Ram[0x800 + 31] = 0xC2;  // SR high
  r.Fw().Ram[0x000] = 0x01;       // the live W0: not what is shown
  r.Rig.Dbg.ReadRange = {true, true, 0, 0};
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Rig.Dbg.FetchRam();
  const auto all = Payloads(r.Rig, {0x04, 0x02});
  // 0..0x3FF in 4 chunks, 8 SFR pages, the 48-byte area.
  ASSERT_EQ(all.size(), 4u + 8u + 1u);
  EXPECT_EQ((std::vector<int>(all.back().begin() + 2, all.back().begin() + 6)), (std::vector<int>{0x00, 0x08, 48, 0}));
  EXPECT_EQ(r.Rig.Dbg.RamByte(0x000), 0xC1);
  EXPECT_EQ(r.E().RamMirror[0x000], 0xC1);
  EXPECT_EQ(r.E().RamMirror[0x043], 0xC2);
  EXPECT_EQ(r.Rig.Dbg.RamByte(0x300), uint8_t(0x300 ^ 3));
  EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
}

// -------------------------------------------------------- code, EEPROM

TEST(Icd16BitCode, BlocksOfSixtyFourInstructions) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC24FJ64GA002"));
  r.Fw().Code[0x100] = 0x123456;
  r.Fw().Code[0x17E] = 0xABCDEF;
  r.Fw().Code[0x180] = 0x000001;
  r.Rig.Dbg.ReadRange = {true, false, 0x102, 0x105};
  r.Rig.Dbg.FetchCode();
  EXPECT_EQ(Payloads(r.Rig, {0x04, 0x0B}).size(), 1u);  // one block inside
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x100), 0x3456);
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x101), 0x12);
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x17E), 0xCDEF);
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x17F), 0xAB);
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x180), 0);  // not read
  EXPECT_EQ(r.E().CodeMirror.PagesAllocated(), 1u);
  r.Rig.Dbg.ReadRange = {true, false, 0x7FFF80, 0x7FFFFF};
  r.Rig.Dbg.FetchCode();
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x7FFFFF), 0xFF);  // erased, the last cell
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x800000), 0);
  EXPECT_EQ(r.E().CodeMirror.PagesAllocated(), 2u);
}

TEST(Icd16BitEeprom, TheDsPic30FReadsAndWritesWords) {
  TRig16 r;
  ASSERT_TRUE(r.Open("PIC30F2010"));  // 1024 bytes at 0x7FFC00
  TForm_ICD16Bit &e = r.E();
  EXPECT_EQ(e.EepromSize, 1024);
  EXPECT_EQ(e.EepromStart, 0x7FFC00);
  const uint32_t base = 0x800000 - 4096;  // the firmware's EEPROM
  for (uint32_t k = 0; k < 4096; ++k) r.Fw().Eeprom[k] = uint8_t(k * 5);
  r.Rig.Dbg.ReadRange = {true, true, 0, 0};
  r.Rig.Dbg.FetchEeprom();
  EXPECT_EQ(Payloads(r.Rig, {0x04, 0x0C}).size(), 4u);  // 1024 bytes, 128 words each
  const uint32_t k = 0x7FFC10 - base;
  EXPECT_EQ(r.Rig.Dbg.EepromByte(0x7FFC10), r.Fw().Eeprom[k + 1] << 8 | r.Fw().Eeprom[k]);
  EXPECT_EQ(r.Rig.Dbg.EepromByte(0x7FFC11), r.Rig.Dbg.EepromByte(0x7FFC10));  // bit 0 ignored
  // A word written with the value it holds is still written back.
  r.Rig.Dbg.SetEepromByte(0x7FFC10, r.Rig.Dbg.EepromByte(0x7FFC10));
  r.Rig.Dbg.SetEepromByte(0x7FFFFE, 0xBEEF);
  r.Fw().ScriptedHalts = {0x10};
  r.Rig.Dbg.Run();
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  const auto writes = Payloads(r.Rig, {0x04, 0x0D});
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ((std::vector<int>(writes[1].begin() + 2, writes[1].begin() + 7)),
            (std::vector<int>{0xFE, 0xFF, 0x7F, 0xEF, 0xBE}));
  EXPECT_EQ(r.Fw().Eeprom[4094], 0xEF);
  EXPECT_EQ(r.Fw().Eeprom[4095], 0xBE);
  EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
}

TEST(Icd16BitEeprom, MembersWithoutEepromAnswerZeroAndSendNothing) {
  for (const char *device : {"PIC24FJ64GA002", "PIC30F2020"}) {
    SCOPED_TRACE(device);
    TRig16 r;
    ASSERT_TRUE(r.Open(device));
    r.Rig.Dbg.SetEepromByte(0x7FFC00, 0x1234);
    EXPECT_EQ(r.Rig.Dbg.EepromByte(0x7FFC00), 0);
    r.Rig.Dbg.ReadRange = {true, true, 0, 0};
    r.Rig.Dbg.FetchEeprom();  // returns at once
    EXPECT_FALSE(r.Rig.Dbg.FetchBusy);
    r.Fw().ScriptedHalts = {0x10};
    r.Rig.Dbg.Run();
    ASSERT_TRUE(r.Rig.WaitHalt(1));
    EXPECT_TRUE(Payloads(r.Rig, {0x04, 0x0C}).empty());
    EXPECT_TRUE(Payloads(r.Rig, {0x04, 0x0D}).empty());
    EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
  }
}

// ------------------------------------------------------ golden traces

// Connect, run to a breakpoint, step into, over, out, halt a free run, read
// RAM with and without SFRs, write two bytes back, then a long range, read
// code, the dsPIC30F's EEPROM, stop.
std::string Session(const TMemberCase &m) {
  TDbgRig rig(true, kDev16);
  EXPECT_TRUE(rig.Attach16(m.Device));
  TSim16BitFirmware &fw = *rig.Firmware16;
  fw.Code[0x200] = 0x123456;
  for (uint32_t a = 0x800; a < 0x900; ++a) fw.Ram[a] = uint8_t(a);
  rig.Link.Lines.clear();
  EXPECT_TRUE(rig.Open());
  rig.Dbg.SetBreakpoint(0x204, true, 0, "");
  rig.Dbg.Run();
  EXPECT_TRUE(rig.WaitHalt(1));
  rig.Dbg.SetRangeBreakpoint(0x204, 0, "");
  rig.Dbg.SetRangeBreakpoint(0x206, 0, "");
  rig.Dbg.StepIntoRange();
  EXPECT_TRUE(rig.WaitHalt(2));
  rig.Dbg.StepOverRange();
  EXPECT_TRUE(rig.WaitHalt(3));
  fw.ScriptedHalts = {0x300};
  rig.Dbg.StepOut();
  EXPECT_TRUE(rig.WaitHalt(4));
  rig.Dbg.ClearBreakpoints();
  rig.Dbg.Run();
  rig.WaitFor([&] { return rig.Dbg.TargetRunning; });
  rig.Dbg.RunOrHalt(false);
  EXPECT_TRUE(rig.WaitHalt(5));
  rig.Dbg.ReadRange = {false, false, 0x880, 0x88F};
  rig.Dbg.FetchRam();
  rig.Dbg.ReadRange = {true, false, 0x880, 0x881};
  rig.Dbg.FetchRam();
  rig.Dbg.SetRamByte(0x880, 0x42);
  rig.Dbg.SetRamByte(0x88E, 0x43);
  fw.ScriptedHalts = {0x208};
  rig.Dbg.Run();
  EXPECT_TRUE(rig.WaitHalt(6));
  // Inside the smallest XY memory (dsPIC30F2010: up to 0x9FF).
  for (int a = 0x890; a < 0x890 + 300; ++a) rig.Dbg.SetRamByte(a, uint8_t(a % 251 + 1));
  fw.ScriptedHalts = {0x208};
  rig.Dbg.Run();
  EXPECT_TRUE(rig.WaitHalt(7));
  EXPECT_EQ(fw.RamBlocksWritten, 1 + 2);  // two bytes, then 253 + 47
  rig.Dbg.ReadRange = {true, false, 0x200, 0x27F};
  rig.Dbg.FetchCode();
  if (m.Family == Family30F) {
    rig.Dbg.ReadRange = {true, false, 0x7FFC00, 0x7FFC0F};
    rig.Dbg.FetchEeprom();
    rig.Dbg.SetEepromByte(0x7FFC02, 0x1234);
    fw.ScriptedHalts = {0x20A};
    rig.Dbg.Run();
    EXPECT_TRUE(rig.WaitHalt(8));
  }
  rig.Close();
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
  EXPECT_EQ(fw.Ram[0x880], 0x42);
  EXPECT_EQ(fw.Ram[0x88E], 0x43);
  EXPECT_EQ(fw.Ram[0x890 + 299], uint8_t((0x890 + 299) % 251 + 1));
  EXPECT_EQ(rig.Dbg.CodeWord(0x200), 0x3456);
  return rig.Link.Transcript();
}

TEST(IcdGoldenTrace16Bit, EachMembersSession) {
  for (const TMemberCase &m : Members) {
    SCOPED_TRACE(m.Device);
    EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, m.Golden, Session(m)));
  }
}

// ------------------------------------------------------------ faults

std::vector<TFaultStep> FaultSteps() {
  return {
      {"connect", false,
       [](TDbgRig &r) {
         if (r.Dbg.Connect() == 0) r.StartPolling();
       },
       [](TDbgRig &r) { return std::string(r.Dbg.SessionActive ? "open" : "closed"); }},
      {"fetch RAM", true,
       [](TDbgRig &r) {
         r.Dbg.ReadRange = {false, false, 0x900, 0x90F};
         r.Dbg.FetchRam();
       },
       [](TDbgRig &r) {
         std::string s;
         for (int a = 0x900; a <= 0x90F; ++a) s += char(r.Dbg.RamByte(a));
         return s;
       }},
      {"fetch code", true,
       [](TDbgRig &r) {
         r.Dbg.ReadRange = {true, false, 0, 0x7F};
         r.Dbg.FetchCode();
       },
       [](TDbgRig &r) { return std::to_string(r.Dbg.CodeWord(0x10)) + " " + std::to_string(r.Dbg.CodeWord(0x11)); }},
      {"fetch EEPROM", true,
       [](TDbgRig &r) {
         r.Dbg.ReadRange = {true, false, 0x7FFC00, 0x7FFC1F};
         r.Dbg.FetchEeprom();
       },
       [](TDbgRig &r) { return std::to_string(r.Dbg.EepromByte(0x7FFC04)); }},
      {"run to a breakpoint with write-backs", true,
       [](TDbgRig &r) {
         r.Dbg.SetRamByte(0x930, 0x31);
         r.Dbg.SetEepromByte(0x7FFC08, 0x4455);
         r.Dbg.SetBreakpoint(0x104, true, 0, "");
         r.Dbg.Run();
         r.WaitFor([&] { return r.Halts > 0 || !r.Link.Presenter.Shown.empty(); }, Seconds(20));
       },
       [](TDbgRig &r) {
         return std::to_string(r.Halts) + " " + std::to_string(r.Dbg.TargetPC()) + " " +
                std::to_string(r.Firmware16->Ram[0x930]) + " " + std::to_string(r.Firmware16->Eeprom[4096 - 1024 + 8]);
       }},
  };
}

// The sweep's rigs load a database of the one device.
const std::string &SweepDefs() {
  static const TTempDir dir;
  static const std::string defs = OneDeviceDefs(dir, "PIC30F2010", kDev16);
  return defs;
}

void Prepare(TDbgRig &rig, bool connected) {
  ASSERT_TRUE(rig.Attach16("PIC30F2010"));
  rig.Firmware16->Code[0x10] = 0x0A0B0C;
  for (uint32_t a = 0x900; a < 0x910; ++a) rig.Firmware16->Ram[a] = uint8_t(a * 3);
  for (uint32_t k = 0; k < 4096; ++k) rig.Firmware16->Eeprom[k] = uint8_t(k);
  if (!connected) {
    rig.Link.Sim.ResetTransferCount();
    return;
  }
  ASSERT_TRUE(rig.Open());
  rig.Dbg.ReadRange = {false, false, 0x920, 0x93F};
  rig.Dbg.FetchRam();
  ASSERT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
  rig.Link.Sim.ResetTransferCount();
}

TEST(Icd16BitFaults, EveryFaultAtEveryTransferOfEachStepEndsClearly) {
  TFaultSweep sweep;
  sweep.MakeRig = [] { return std::make_unique<TDbgRig>(false, "", SweepDefs()); };
  sweep.Prepare = Prepare;
  // A surplus byte on the read pipe (long) waits there and shifts every
  // later reading by one, which the protocol has no framing to see: a halt
  // may then go unseen, and the target is shown running.
  sweep.Excused = [](TIcdFaultKind kind, TDbgRig &rig) {
    return kind == TIcdFaultKind::Long && rig.Halts == 0 && rig.Dbg.TargetRunning;
  };
  RunFaultSweep(FaultSteps(), sweep);
}

}  // namespace
