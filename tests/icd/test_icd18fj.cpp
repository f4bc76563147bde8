// The PIC18FJ ICD engine on the simulated debugger, whose firmware runs the
// chip image on our PIC18 simulator: the capability and the clock at
// Connect, the debug-register image with its five breakpoints and the
// stopwatch, the run command and step out, RAM in exact ranges with the
// seven-register redirect, segment write-back (and the segment packer of
// both header layouts), code blocks, the absent EEPROM and the session
// states. The device is the generated P18F25J10 (five hardware
// breakpoints, banks 0..3, the SFR window from 0xF80).
#include <gtest/gtest.h>

#include "IcdDbgRig.h"
#include "IcdFaultSweep.h"
#include "icd/unIcd18FJEngine.h"

namespace {

// 0x00 movlw 0x55; 0x02 movwf 0x20,a; 0x04 call 0x10; 0x08 incf 0x20,f,a;
// 0x0A bra 0x08; 0x0C, 0x0E nop; 0x10 incf 0x21,f,a; 0x12 movf 0x21,w,a;
// 0x14 return (checked with gpdasm).
const std::vector<uint8_t> Call18 = {0x55, 0x0E, 0x20, 0x6E, 0x08, 0xEC, 0x00, 0xF0, 0x20, 0x2A, 0xFE,
                                     0xD7, 0x00, 0x00, 0x00, 0x00, 0x21, 0x2A, 0x21, 0x50, 0x12, 0x00};

std::vector<std::vector<uint8_t>> FjPayloads(TDbgRig &rig, std::vector<uint8_t> start = {}) {
  return Lead9Payloads(rig, std::move(start), 5);
}

// The register (high, low) and count of each write-debug-registers command.
std::vector<std::array<int, 2>> RegisterWrites(TDbgRig &rig) {
  std::vector<std::array<int, 2>> out;
  for (const auto &p : FjPayloads(rig, {0x04, 0x05})) out.push_back({p[4] << 8 | p[5], p[6]});
  return out;
}

struct TRigFJ {
  TDbgRig Rig;
  TForm_ICD18FJ &E() { return Rig.Dbg.Icd18FJ(); }
  TSimIcdFirmware &Fw() { return *Rig.Firmware; }
  ::testing::AssertionResult Attach() { return Rig.Attach("PIC18F25J10", "P18F25J10", HexOf(Call18) + HexEnd()); }
  ::testing::AssertionResult Open() {
    if (auto r = Attach(); !r) return r;
    if (!Rig.Open()) return ::testing::AssertionFailure() << Rig.Link.AllTexts();
    return ::testing::AssertionSuccess();
  }
  uint8_t Image(uint32_t reg) { return Fw().DebugImage[reg - 0xFA0]; }
  std::vector<uint8_t> Group(uint32_t reg) {
    return {Image(reg), Image(reg + 1), Image(reg + 2), Image(reg + 3)};
  }
  bool Dirty(uint32_t a) { return ((E().RamDirty[a >> 3] >> (a & 7)) & 1) != 0; }
  // The run commands: M U K R H S0 S1 S2.
  std::vector<std::vector<uint8_t>> Runs() {
    std::vector<std::vector<uint8_t>> out;
    for (const auto &p : FjPayloads(Rig, {0x04}))
      if (p[1] >= 6 && p[1] <= 9) out.emplace_back(p.begin() + 1, p.begin() + 9);
    return out;
  }
  bool RunHalted(int halts) {
    Rig.Dbg.Run();
    return Rig.WaitHalt(halts);
  }
};

const std::vector<uint8_t> ResetPacket = {0, 0xFF, 0xFF, 0x0F};

// ------------------------------------------------------------ formulas

TEST(Icd18FJFormulas, SegmentPackingOfBothHeaderLayouts) {
  std::vector<uint8_t> mirror(4096);
  for (size_t a = 0; a < mirror.size(); ++a) mirror[a] = uint8_t(a * 7 + 1);
  auto pack = [&](std::initializer_list<std::pair<uint32_t, uint32_t>> runs, TSegmentHeader h, uint32_t end = 4096) {
    std::vector<uint8_t> dirty(512);
    for (const auto &[from, to] : runs)
      for (uint32_t a = from; a <= to; ++a) dirty[a >> 3] |= uint8_t(1u << (a & 7));
    return PackRamSegments(mirror, dirty, end, h);
  };
  // Two separate runs: one block with two segments, header as the layout says.
  for (TSegmentHeader h : {TSegmentHeader::CountLowHigh, TSegmentHeader::HighLowCount}) {
    const auto blocks = pack({{0x245, 0x247}, {0x300, 0x300}}, h);
    ASSERT_EQ(blocks.size(), 1u);
    const auto &b = blocks[0];
    const std::vector<uint8_t> head1 = h == TSegmentHeader::CountLowHigh ? std::vector<uint8_t>{3, 0x45, 0x02}
                                                                         : std::vector<uint8_t>{0x02, 0x45, 3};
    const std::vector<uint8_t> head2 = h == TSegmentHeader::CountLowHigh ? std::vector<uint8_t>{1, 0x00, 0x03}
                                                                         : std::vector<uint8_t>{0x03, 0x00, 1};
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 3), head1);
    EXPECT_EQ(b[3], mirror[0x245]);
    EXPECT_EQ(b[5], mirror[0x247]);
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 6, b.begin() + 9), head2);
    EXPECT_EQ(b[9], mirror[0x300]);
    EXPECT_TRUE(std::all_of(b.begin() + 10, b.end(), [](uint8_t x) { return x == 0; }));
  }
  // A long run is split: 253 + 253 + 94 bytes, the next block's segment
  // starting where the last one stopped.
  const auto blocks = pack({{0x100, 0x100 + 599}}, TSegmentHeader::HighLowCount);
  ASSERT_EQ(blocks.size(), 3u);
  const std::array<uint32_t, 3> starts = {0x100, 0x100 + 253, 0x100 + 506}, counts = {253, 253, 94};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(blocks[i][0], starts[i] >> 8) << i;
    EXPECT_EQ(blocks[i][1], starts[i] & 0xFF) << i;
    EXPECT_EQ(blocks[i][2], counts[i]) << i;
    EXPECT_EQ(blocks[i][3], mirror[starts[i]]) << i;
  }
  // A second segment starts only where its header and one byte fit: after
  // 249 bytes four bytes are left, after 250 only three.
  EXPECT_EQ(pack({{0, 248}, {0x300, 0x300}}, TSegmentHeader::CountLowHigh).size(), 1u);
  const auto full = pack({{0, 249}, {0x300, 0x300}}, TSegmentHeader::CountLowHigh);
  ASSERT_EQ(full.size(), 2u);
  EXPECT_EQ(full[0][253], 0);
  EXPECT_EQ(full[1][0], 1);
  EXPECT_EQ(full[1][2], 0x03);
  // Nothing at or beyond End; nothing dirty, no block.
  EXPECT_TRUE(pack({{0x400, 0x410}}, TSegmentHeader::HighLowCount, 0x400).empty());
  EXPECT_TRUE(pack({}, TSegmentHeader::HighLowCount).empty());
}

TEST(Icd18FJFormulas, FrequencyTextOfTheMeasuredCount) {
  struct Case {
    uint32_t Count;
    const char *Text;
  };
  const Case cases[] = {
      {64012, " Freq: 4.000 MHz"},   // 16003 x 16 / 64012
      {32006, " Freq: 8.000 MHz"},
      {6401, " Freq: 40.001 MHz"},   // 40.00125.. to five digits
      {16003, " Freq: 16.000 MHz"},
      {1, " Freq: 256050.000 MHz"},  // 256048 to five digits
  };
  for (const Case &c : cases) EXPECT_EQ(ClockFrequencyText(16003.0 * 16.0 / c.Count), c.Text) << c.Count;
}

// ------------------------------------------------------------- connect

TEST(Icd18FJConnect, CapabilityClockAndTheDeviceGeometry) {
  TRigFJ r;
  std::vector<std::string> freq;
  r.Rig.Dbg.OnFrequencyText = [&](const std::string &t) { freq.push_back(t); };
  ASSERT_TRUE(r.Open());
  EXPECT_EQ(freq, std::vector<std::string>{" Freq: 4.000 MHz"});
  // version, enter, capability, clock: all behind 09 05.
  const auto p = FjPayloads(r.Rig);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0][0], 0x10);
  EXPECT_EQ((std::vector<int>{p[1][0], p[1][1]}), (std::vector<int>{1, 1}));
  EXPECT_EQ((std::vector<int>{p[2][0], p[2][1]}), (std::vector<int>{4, 0x0F}));
  EXPECT_EQ((std::vector<int>{p[3][0], p[3][1]}), (std::vector<int>{4, 0}));
  EXPECT_EQ(FjPayloads(r.Rig).size(), r.Rig.Link.Sim.IcdPackets.size() - 2);  // and the two identifications
  EXPECT_EQ(r.E().Capability, 1);
  EXPECT_TRUE(r.Rig.Dbg.CanStepOut());
  EXPECT_TRUE(r.Fw().DebugMode);
  // P18F25J10: five breakpoints, banks 0..3, access bank split 0x80.
  EXPECT_EQ(r.E().HardwareBreakpoints, 5);
  EXPECT_EQ(r.E().BankCount, 16);
  EXPECT_EQ(r.E().SfrWindowStart, 0xF80);
  EXPECT_EQ(r.E().SfrWindowSize, 128);
  EXPECT_EQ(r.E().DataMemorySize, 1024);
  EXPECT_EQ(r.E().RamKind[0x3FF], 1);
  EXPECT_EQ(r.E().RamKind[0x400], 0);
  EXPECT_EQ(r.E().RamKind[0xF7F], 0);
  EXPECT_EQ(r.E().RamKind[0xF80], 2);
  EXPECT_EQ(r.E().RamKind[0xFFF], 2);
}

TEST(Icd18FJConnect, TheCapabilityByteIsSigned) {
  const std::pair<uint8_t, bool> cases[] = {{0, false}, {1, true}, {0x7F, true}, {0x80, false}, {0xFF, false}};
  for (const auto &[capability, stepOut] : cases) {
    TRigFJ r;
    ASSERT_TRUE(r.Attach());
    r.Fw().Capability = capability;
    ASSERT_EQ(r.Rig.Dbg.Connect(), 0);
    EXPECT_EQ(r.Rig.Dbg.CanStepOut(), stepOut) << int(capability);
  }
}

TEST(Icd18FJConnect, FailuresGiveTheirResultsAndLeaveTheDeviceClosed) {
  struct Case {
    const char *Name;
    std::function<void(TRigFJ &)> Set;
    int32_t Result;
    const char *Freq;
  };
  const Case cases[] = {
      {"clock not measured", [](TRigFJ &r) { r.Fw().ClockStatus = 1; }, -8, " Freq: ? MHz"},
      {"clock not measured (2)", [](TRigFJ &r) { r.Fw().ClockStatus = 2; }, -8, " Freq: ? MHz"},
      {"count 0", [](TRigFJ &r) { r.Fw().ClockCount = 0; }, -8, " Freq: 0? MHz"},
      {"old ICD firmware", [](TRigFJ &r) { r.Fw().Version = 0x0107090E; }, -5, ""},
      {"old programmer firmware", [](TRigFJ &r) { r.Rig.Link.Sim.Unit(0).Revision = 0x0107090E; }, -4, ""},
      {"another programmer", [](TRigFJ &r) { r.Rig.Link.Sim.Unit(0).HardwareName = "Plovena prog"; }, -3, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TRigFJ r;
    std::string freq;
    r.Rig.Dbg.OnFrequencyText = [&](const std::string &t) { freq = t; };
    ASSERT_TRUE(r.Attach());
    c.Set(r);
    EXPECT_EQ(r.Rig.Dbg.Connect(), c.Result);
    EXPECT_EQ(freq, c.Freq);
    EXPECT_FALSE(r.E().SessionActive);
    EXPECT_FALSE(r.Rig.Dbg.SessionActive);
    EXPECT_EQ(r.Rig.Link.Usb.IcdQueue.Count(), 0);
    EXPECT_EQ(r.Rig.Link.Sim.OpenHandles(), 0u);
    EXPECT_FALSE(r.Fw().DebugMode);  // left again after a clock error
    EXPECT_NE(r.Rig.Link.AllTexts().find(IcdConnectText(c.Result)), std::string::npos) << r.Rig.Link.AllTexts();
  }
  // The lowest version is accepted; a second Connect finds the session.
  TRigFJ r;
  ASSERT_TRUE(r.Attach());
  r.Fw().Version = TForm_ICD18FJ::LowestVersion;
  EXPECT_EQ(r.Rig.Dbg.Connect(), 0);
  EXPECT_EQ(r.E().Connect(), -2);
}

// ---------------------------------------------------------------- runs

TEST(Icd18FJRun, UserBreakpointsFillTheGroupsAndTheRunCommand) {
  struct Case {
    const char *Name;
    uint8_t Hardware;
    std::vector<int> Breaks;
    uint8_t Control;                          // M of the run command
    std::vector<std::array<int, 2>> Writes;   // register, count
    int32_t HaltAt;
    uint8_t Cause;
  };
  const std::vector<std::array<int, 2>> five = {{0xFB5, 1}, {0xFA0, 1}, {0xFA7, 19}, {0xFBA, 37}};
  const std::vector<std::array<int, 2>> three = {{0xFB5, 1}, {0xFA0, 1}, {0xFA7, 19}};
  const Case cases[] = {
      // 0x08 -> 1, 0x12 -> 2, 0x14 -> 3; 0x12 comes first.
      {"three of five", 5, {0x14, 0x12, 0x08}, 6, five, 0x12, 0x08},
      // Breakpoint 4 (0x12) and 5 (0x14) on a five-breakpoint device.
      {"five of five", 5, {0x0C, 0x0E, 0x0A, 0x12, 0x14}, 6, five, 0x12, 0x01},
      // Four on three: a stepping run with the groups at reset; it stops at
      // the first active entry it reaches.
      {"four of three", 3, {0x10, 0x12, 0x0C, 0x0E}, 8, three, 0x10, 0x20},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TRigFJ r;
    ASSERT_TRUE(r.Open());
    r.E().HardwareBreakpoints = c.Hardware;
    for (int a : c.Breaks) r.Rig.Dbg.SetBreakpoint(a, true, 0, "");
    r.Rig.Link.Sim.IcdPackets.clear();
    ASSERT_TRUE(r.RunHalted(1)) << r.Rig.Link.AllTexts();
    EXPECT_EQ(r.Rig.Dbg.TargetPC(), c.HaltAt);
    EXPECT_EQ(r.E().HaltCause(), c.Cause);
    EXPECT_EQ(RegisterWrites(r.Rig), c.Writes);
    const auto runs = r.Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<uint8_t>{c.Control, uint8_t(c.Breaks.size()), 0, 1, c.Hardware, 0, 0, 0}));
    // The step-out flag 00 before the run.
    const auto flags = FjPayloads(r.Rig, {0x04, 0x0A});
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0][2], 0);
    EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
  }
  // The image of the first case: program breaks at the word addresses.
  TRigFJ r;
  ASSERT_TRUE(r.Open());
  for (int a : {0x14, 0x12, 0x08}) r.Rig.Dbg.SetBreakpoint(a, true, 0, "");
  ASSERT_TRUE(r.RunHalted(1));
  EXPECT_EQ(r.Group(0xFB6), (std::vector<uint8_t>{0, 0x04, 0, 0x00}));
  EXPECT_EQ(r.Group(0xFB1), (std::vector<uint8_t>{0, 0x09, 0, 0x10}));
  EXPECT_EQ(r.Group(0xFAD), (std::vector<uint8_t>{0, 0x0A, 0, 0x10}));
  EXPECT_EQ(r.Group(0xFBA), ResetPacket);
  EXPECT_EQ(r.Group(0xFBE), ResetPacket);
  EXPECT_EQ(r.Image(0xFAC) & 0x10, 0x10);
  EXPECT_EQ(r.Image(0xFA0), 0x88);
  // Without the stopwatch in use it counted the run's cycles: movlw,
  // movwf, call (2), incf.
  EXPECT_EQ(r.Rig.Dbg.StopwatchCount(), 5);
}

TEST(Icd18FJRun, StepOutReturnsToTheCallerWithItsFlag) {
  TRigFJ r;
  ASSERT_TRUE(r.Open());
  r.Rig.Dbg.SetBreakpoint(0x10, true, 0, "");
  ASSERT_TRUE(r.RunHalted(1));
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x10);
  r.Rig.Dbg.StdDbgRec.PeripheralFreeze = true;
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Rig.Dbg.StepOut();
  ASSERT_TRUE(r.Rig.WaitHalt(2));
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x08);  // after the call
  EXPECT_EQ(r.E().HaltCause(), 0x20);
  const auto runs = r.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0], 9);   // stepping, peripherals frozen
  EXPECT_EQ(runs[0][3], 16);  // the run mode
  const auto flags = FjPayloads(r.Rig, {0x04, 0x0A});
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0][2], 1);
  // The next run carries 00 again, and a plain run with freeze is 7.
  r.Rig.Dbg.ClearBreakpoints();
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Rig.Dbg.Run();
  ASSERT_TRUE(r.Rig.WaitFor([&] { return r.Rig.Dbg.TargetRunning; }));
  EXPECT_EQ(FjPayloads(r.Rig, {0x04, 0x0A}).at(0)[2], 0);
  EXPECT_EQ(r.Runs().at(0)[0], 7);
  // A PIC18 session has no step out: no request is made.
  TDbgRig pic18;
  ASSERT_TRUE(pic18.Attach("PIC18F4520", "P18F4520", HexOf(Call18) + HexEnd()));
  ASSERT_TRUE(pic18.Open());
  pic18.Dbg.StepOut();
  EXPECT_EQ(pic18.Dbg.Icd18F().RunRequests, 0);
}

TEST(Icd18FJRun, StepOverACallStopsAtItsAddressOr0xFFFFF) {
  TRigFJ r;
  ASSERT_TRUE(r.Open());
  r.Rig.Dbg.SetCallBreakpoint(0x04, 0, "");
  r.Rig.Dbg.StepOverCall();
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x08);  // the call's address + 4
  EXPECT_EQ(r.Runs().at(0), (std::vector<uint8_t>{8, 0, 1, 8, 5, 0x08, 0, 0}));
  r.Rig.Dbg.ClearCallBreakpoints();
  r.Rig.Dbg.SetRangeBreakpoint(0x08, 0, "");
  r.Rig.Dbg.SetRangeBreakpoint(0x0A, 0, "");
  r.Rig.Dbg.StepOverCall();
  r.Rig.Dbg.WaitSeconds(1);
  EXPECT_EQ(r.Runs().at(1), (std::vector<uint8_t>{8, 0, 0, 8, 5, 0xFF, 0xFF, 0x0F}));
}

TEST(Icd18FJRun, AdvancedBreakpointsAndTheStopwatchRegisters) {
  struct Case {
    const char *Name;
    bool Stopwatch, ResetOnRun, Freeze;
    std::vector<std::array<int, 2>> Writes;
    uint8_t Control;
  };
  const Case cases[] = {
      {"stopwatch reset on run", true, true, true, {{0xFB5, 1}, {0xFA0, 1}, {0xFA7, 19}, {0xFBA, 37}}, 7},
      {"stopwatch kept", true, false, false, {{0xFB5, 1}, {0xFA0, 1}, {0xFAB, 15}, {0xFBA, 37}}, 6},
      {"no stopwatch", false, true, true, {{0xFB5, 1}, {0xFA0, 1}, {0xFAB, 15}, {0xFBA, 37}}, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TRigFJ r;
    TFakeAdvPage<5> page;
    ASSERT_TRUE(r.Open());
    r.Rig.Dbg.Page18FJ = &page;
    r.Rig.Dbg.AdvancedBreakpointsEnabled = true;
    r.Rig.Dbg.SetBreakpoint(0x0C, true, 0, "");  // not sent while advanced
    TAdvBreakSettings18FJ &s = page.Next;
    s.Reset(0x1FFFFE);
    s.FreezePeripherals = c.Freeze;
    // 1: a write to 0x123 with pass count 1; 2, 3: program breaks at 0x10
    // and 0x14 that start and stop the stopwatch.
    s.Enabled[1] = s.FileRegisterBreak[1] = s.WriteAccess[1] = true;
    s.RegisterAddress[1] = 0x123;
    s.PassCount[1] = 1;
    s.Enabled[2] = s.Enabled[3] = true;
    s.Address[2] = 0x10;
    s.Address[3] = 0x14;
    s.StopwatchEnabled = c.Stopwatch;
    s.HaltOnStart = false;
    s.HaltOnStop = true;
    s.ResetStopwatchOnRun = c.ResetOnRun;
    s.StopwatchStart = 1000;
    s.SleepEvent = s.StackEvent = true;  // no trace in the image
    r.Rig.Link.Sim.IcdPackets.clear();
    r.Rig.Dbg.Run();
    ASSERT_TRUE(r.Rig.WaitHalt(1)) << r.Rig.Link.AllTexts();
    EXPECT_EQ(page.Collected, 1);
    EXPECT_EQ(RegisterWrites(r.Rig), c.Writes);
    EXPECT_EQ(r.Runs().at(0), (std::vector<uint8_t>{c.Control, 0, 0, 1, 5, 0, 0, 0}));
    EXPECT_EQ(r.Group(0xFB6), (std::vector<uint8_t>{1, 0x00, 0x23, 0xC1}));
    EXPECT_EQ(r.Image(0xFAB), 0x80);
    const uint8_t fac = r.Image(0xFAC);
    EXPECT_EQ(fac & 0x10, 0x10);
    EXPECT_EQ(fac & 0x40, c.Stopwatch ? 0x40 : 0);
    // Breakpoint 2 does not halt while it starts the stopwatch.
    EXPECT_EQ(r.Group(0xFB1), (std::vector<uint8_t>{0, 0x08, 0, uint8_t(c.Stopwatch ? 0x00 : 0x10)}));
    EXPECT_EQ(r.Group(0xFAD), (std::vector<uint8_t>{0, 0x0A, 0, 0x10}));
    EXPECT_EQ(r.Rig.Dbg.TargetPC(), c.Stopwatch ? 0x14 : 0x10);
    EXPECT_EQ(r.E().HaltCause(), c.Stopwatch ? 0x10 : 0x08);
    // From 0x10 to 0x14: incf, movf. Kept, it goes on from what the target
    // had (0 after entering debug mode); not coordinated, it counts the run
    // (movlw, movwf, call).
    EXPECT_EQ(r.Rig.Dbg.StopwatchCount(), c.Stopwatch ? 2 : 4);
    EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
  }
}

TEST(Icd18FJRun, AFileRegisterBreakHaltsOnTheWrite) {
  TRigFJ r;
  TFakeAdvPage<5> page;
  ASSERT_TRUE(r.Open());
  r.Rig.Dbg.Page18FJ = &page;
  r.Rig.Dbg.AdvancedBreakpointsEnabled = true;
  page.Next.Reset(0x1FFFFE);
  page.Next.Enabled[4] = page.Next.FileRegisterBreak[4] = page.Next.WriteAccess[4] = true;
  page.Next.RegisterAddress[4] = 0x021;
  ASSERT_TRUE(r.RunHalted(1));
  EXPECT_EQ(r.Group(0xFBA), (std::vector<uint8_t>{0, 0, 0x21, 0xD0}));
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x12);  // after incf 0x21
  EXPECT_EQ(r.E().HaltCause(), 0x01);      // breakpoint 4
}

// As on the PIC18F engine: with advanced breakpoints on and no slot set
// (the page's "Break on SLEEP" alone arms nothing) the plain breakpoints
// act; a reset-and-run halts at its plain breakpoint with a slot set, and
// the slot acts on the next run.
TEST(Icd18FJRun, PlainBreakpointsActUntilASlotIsSet) {
  TRigFJ r;
  TFakeAdvPage<5> page;
  ASSERT_TRUE(r.Open());
  r.Rig.Dbg.Page18FJ = &page;
  r.Rig.Dbg.AdvancedBreakpointsEnabled = true;
  page.Next.Reset(0x1FFFFE);
  page.Next.SleepEvent = true;
  ASSERT_TRUE(r.Rig.Dbg.SetBreakpoint(0x10, true, 0, ""));
  ASSERT_TRUE(r.RunHalted(1)) << "the plain breakpoint was run through";
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x10);
  EXPECT_EQ(page.Collected, 1);
  page.Next.Enabled[1] = true;
  page.Next.Address[1] = 0x12;
  r.Rig.Dbg.RunOrHalt(true);
  ASSERT_TRUE(r.Rig.WaitHalt(2)) << "no halt after the reset";
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x10) << "the reset-and-run took the slot for the entry's breakpoint";
  ASSERT_TRUE(r.RunHalted(3));
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x12) << "the slot does not act";
}

// ----------------------------------------------------------------- RAM

TEST(Icd18FJRam, ExactRangesTheSfrWindowAndTheContext) {
  TRigFJ r;
  ASSERT_TRUE(r.Open());
  r.Rig.Dbg.SetBreakpoint(0x12, true, 0, "");
  ASSERT_TRUE(r.RunHalted(1));  // inside the routine, W = 0x55
  TAbstractDebuger &t = r.Fw().Target();
  for (uint32_t a = 0x0F0; a < 0x300; ++a) t.Registers[a] = uint16_t(a ^ (a >> 8));
  t.Registers[0xFE1] = 0x5C;  // FSR1L, above 0xFE0
  // Without SFRs: the stack, the 24-byte area, then chunks of at most 256.
  r.Rig.Dbg.ReadRange = {false, false, 0x0F0, 0x2FF};
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Rig.Dbg.FetchRam();
  auto heads = [&] {
    std::vector<std::vector<int>> out;
    for (const auto &p : FjPayloads(r.Rig)) out.push_back(std::vector<int>(p.begin(), p.begin() + 5));
    return out;
  };
  EXPECT_EQ(heads(), (std::vector<std::vector<int>>{{0x04, 0x0C, ' ', ' ', ' '},
                                                     {0x04, 0x02, 0x03, 0xE8, 24},
                                                     {0x04, 0x02, 0x00, 0xF0, 0},
                                                     {0x04, 0x02, 0x01, 0xF0, 0},
                                                     {0x04, 0x02, 0x02, 0xF0, 16}}));
  EXPECT_EQ(r.Rig.Dbg.RamByte(0x2FF), uint8_t(0x2FF ^ 2));
  EXPECT_EQ(r.Rig.Dbg.RamByte(0xFE1), 0);  // not read
  // With SFRs the window from 0xF80 comes too, 0xFE0..0xFFF included; the
  // saved registers and PCL (the top of the stack) show at their places.
  r.Rig.Dbg.ReadRange = {true, true, 0, 0};
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Rig.Dbg.FetchRam();
  EXPECT_EQ(heads().back(), (std::vector<int>{0x04, 0x02, 0x0F, 0x80, 0x80}));
  EXPECT_EQ(heads().size(), 2u + 4u + 1u);  // 0..0x3FF in four chunks
  EXPECT_EQ(r.Rig.Dbg.RamByte(0xFE1), 0x5C);
  EXPECT_EQ(r.Rig.Dbg.RamByte(0xFE8), 0x55);  // WREG as saved
  EXPECT_EQ(r.Rig.Dbg.RamByte(0xFF9), 0x08);  // the return address's low byte
  EXPECT_EQ(r.E().StackPointer, 1);
  EXPECT_EQ(r.E().ReturnStack[1], 0x08);
  EXPECT_EQ(r.E().ContextAddress, 0x3E8);
  EXPECT_EQ(r.Rig.Dbg.RamByte(0x500), 0);  // an unimplemented bank
  EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
}

TEST(Icd18FJRam, RedirectDirtyBitsAndSegmentWriteBack) {
  TRigFJ r;
  ASSERT_TRUE(r.Open());
  r.Rig.Dbg.SetBreakpoint(0x08, true, 0, "");
  ASSERT_TRUE(r.RunHalted(1));
  r.Rig.Dbg.ReadRange = {true, true, 0, 0};
  r.Rig.Dbg.FetchRam();
  // WREG goes to the area and is written back through it; a direct edit
  // of the area stays unmarked; the same value clears a mark.
  r.Rig.Dbg.SetRamByte(0xFE8, 0x77);
  EXPECT_TRUE(r.Dirty(0x3E8));
  EXPECT_FALSE(r.Dirty(0xFE8));
  EXPECT_EQ(r.Rig.Dbg.RamByte(0xFE8), 0x77);
  r.Rig.Dbg.SetRamByte(0x3F0, 0x12);
  EXPECT_FALSE(r.Dirty(0x3F0));
  r.Rig.Dbg.SetRamByte(0x130, 0x31);
  r.Rig.Dbg.SetRamByte(0x140, 0x41);
  EXPECT_TRUE(r.Dirty(0x130));
  r.Rig.Dbg.SetRamByte(0x131, 0);  // as it is: no mark
  EXPECT_FALSE(r.Dirty(0x131));
  r.Rig.Dbg.SetRamByte(0x140, 0x41);  // again: the mark goes
  EXPECT_FALSE(r.Dirty(0x140));
  r.Rig.Dbg.SetRamByte(0x140, 0x42);
  // Separate bytes: one block, one command.
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Rig.Dbg.ClearBreakpoints();
  r.Rig.Dbg.SetBreakpoint(0x0A, true, 0, "");
  ASSERT_TRUE(r.RunHalted(2));
  EXPECT_EQ(FjPayloads(r.Rig, {0x04, 0x03}).size(), 1u);
  EXPECT_EQ(r.Fw().Target().Registers[0x130], 0x31);
  EXPECT_EQ(r.Fw().Target().Registers[0x140], 0x42);
  EXPECT_EQ(r.Fw().Target().Registers[0xFE8], 0x77);  // WREG from the area
  // A long range: one block and command per 253 bytes, each with its sum.
  auto value = [](uint32_t a) { return uint8_t(a % 251 + 1); };  // never 0
  for (uint32_t a = 0x100; a < 0x100 + 600; ++a) r.Rig.Dbg.SetRamByte(int32_t(a), value(a));
  r.Rig.Link.Sim.IcdPackets.clear();
  ASSERT_TRUE(r.RunHalted(3));
  const auto writes = FjPayloads(r.Rig, {0x04, 0x03});
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_NE(writes[0][2] | writes[0][3] << 8, writes[1][2] | writes[1][3] << 8);
  for (uint32_t a = 0x100; a < 0x100 + 600; ++a) ASSERT_EQ(r.Fw().Target().Registers[a], value(a)) << a;
  EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
}

// ------------------------------------------------- code, EEPROM, states

TEST(Icd18FJCode, BlocksOf256BytesAndNoEeprom) {
  TRigFJ r;
  ASSERT_TRUE(r.Open());
  r.Rig.Dbg.ReadRange = {true, false, 0x02, 0x05};
  r.Rig.Dbg.FetchCode();
  const auto reads = FjPayloads(r.Rig, {0x04, 0x0B});
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ((std::vector<int>(reads[0].begin() + 2, reads[0].begin() + 6)), (std::vector<int>{0, 0, 0, 0x80}));
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x10), 0x21);
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x11), 0x2A);
  r.Rig.Dbg.ReadRange = {true, false, 0x7FF00, 0x7FFFF};
  r.Rig.Dbg.FetchCode();
  const auto top = FjPayloads(r.Rig, {0x04, 0x0B}).back();
  EXPECT_EQ((std::vector<int>(top.begin() + 2, top.begin() + 5)), (std::vector<int>{0x07, 0xFF, 0x00}));
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x7FFFF), 0xFF);
  EXPECT_EQ(r.Rig.Dbg.CodeWord(0x80000), 0);
  // The family has no EEPROM: nothing is kept, sent or waited for.
  r.Rig.Dbg.SetEepromByte(0, 0x12);
  EXPECT_EQ(r.Rig.Dbg.EepromByte(0), 0);
  r.Rig.Dbg.ReadRange = {true, true, 0, 0};
  r.Rig.Dbg.FetchEeprom();
  EXPECT_FALSE(r.Rig.Dbg.FetchBusy);
  r.Rig.Dbg.StoreEeprom();
  EXPECT_TRUE(r.Rig.Link.Presenter.Shown.empty()) << r.Rig.Link.AllTexts();
}

TEST(Icd18FJSession, ReadsWhileRunningHaltResetAndTheEnd) {
  TRigFJ r;
  ASSERT_TRUE(r.Open());
  r.Rig.Dbg.Run();  // the loop never ends
  ASSERT_TRUE(r.Rig.WaitFor([&] { return r.Rig.Dbg.TargetRunning; }));
  r.Rig.Dbg.ReadRange = {false, false, 0x20, 0x21};
  r.Rig.Dbg.FetchRam();
  ASSERT_EQ(r.Rig.Link.Presenter.Shown.size(), 1u);
  EXPECT_EQ(r.Rig.Link.Presenter.Shown[0].Text, "kolvaICD for PIC18FJ:\r\n- Reading RAM Error\r\n- kolvaICD Running.");
  r.Rig.Dbg.RunOrHalt(false);  // a halt
  ASSERT_TRUE(r.Rig.WaitHalt(1));
  EXPECT_EQ(r.E().HaltCause(), 0x20);
  EXPECT_FALSE(r.E().Running);
  // Reset and run: 03 01 first, no write-back.
  r.Rig.Dbg.SetRamByte(0x20, 0x99);
  r.Rig.Dbg.SetBreakpoint(0x04, true, 0, "");
  r.Rig.Link.Sim.IcdPackets.clear();
  r.Rig.Dbg.RunOrHalt(true);
  ASSERT_TRUE(r.Rig.WaitHalt(2));
  EXPECT_EQ(FjPayloads(r.Rig, {0x03, 0x01}).size(), 1u);
  EXPECT_TRUE(FjPayloads(r.Rig, {0x04, 0x03}).empty());
  EXPECT_EQ(r.Rig.Dbg.TargetPC(), 0x04);
  r.Rig.Close();
  EXPECT_FALSE(r.E().SessionActive);
  EXPECT_FALSE(r.Fw().DebugMode);
  EXPECT_EQ(r.Rig.Link.Sim.OpenHandles(), 0u);
  // Requests counted without a session are not served by the next one.
  r.E().RequestRun();
  ASSERT_TRUE(r.Rig.Open());
  EXPECT_EQ(r.E().RunRequests, 0);
  EXPECT_EQ(r.Rig.Link.Presenter.Shown.size(), 1u) << r.Rig.Link.AllTexts();
}

TEST(Icd18FJSession, TheAdvancedPageIsSizedForFiveAndListed) {
  TDbgRig rig;
  TFakeAdvPage<5> page;
  rig.Dbg.Page18FJ = &page;
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC18F25J10"));
  rig.Dbg.ShowAdvancedBreakpoints();
  EXPECT_TRUE(page.Visible);
  EXPECT_EQ(page.Count, 5);
  EXPECT_EQ(page.Layout.Width, AdvPageWidth(5));
  EXPECT_EQ(page.Layout.CancelLeft, AdvPageWidth(5) / 2 - 50);
  rig.Dbg.Icd18FJ().AdvSettings.Enabled[5] = true;
  TStringList list;
  rig.Dbg.ListAdvancedBreakpoints(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "advanced breakpoint 5");
  rig.Dbg.HideAdvancedBreakpoints();
  EXPECT_FALSE(page.Visible);
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC18F25J10"));
  EXPECT_FALSE(rig.Dbg.Icd18FJ().AdvSettings.Enabled[5]);
  EXPECT_EQ(rig.Dbg.Icd18FJ().AdvSettings.Address[5], 0x1FFFFEu);
}

// --------------------------------------------------------------- faults

std::vector<TFaultStep> FjFaultSteps() {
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
       [](TDbgRig &r) {
         std::string s;
         for (int a = 0x20; a <= 0x2F; ++a) s += char(r.Dbg.RamByte(a));
         return s + char(r.Dbg.RamByte(0xFE8));
       }},
      {"fetch code", true,
       [](TDbgRig &r) {
         r.Dbg.ReadRange = {true, false, 0, 0x15};
         r.Dbg.FetchCode();
       },
       [](TDbgRig &r) { return std::to_string(r.Dbg.CodeWord(0x10)) + " " + std::to_string(r.Dbg.CodeWord(0x14)); }},
      {"run to a breakpoint with a write-back", true,
       [](TDbgRig &r) {
         r.Dbg.SetRamByte(0x30, 0x31);
         r.Dbg.SetBreakpoint(0x12, true, 0, "");
         r.Dbg.Run();
         r.WaitFor([&] { return r.Halts > 0 || !r.Link.Presenter.Shown.empty(); }, Seconds(20));
       },
       [](TDbgRig &r) {
         return std::to_string(r.Halts) + " " + std::to_string(r.Dbg.TargetPC()) + " " +
                std::to_string(r.Firmware->Target().Registers[0x30]) + " " + std::to_string(r.Dbg.StopwatchCount());
       }},
  };
}

// The sweep's rigs load a database of the one device.
const std::string &FjSweepDefs() {
  static const TTempDir dir;
  static const std::string defs = OneDeviceDefs(dir, "PIC18F25J10");
  return defs;
}

void FjPrepare(TDbgRig &rig, bool connected) {
  ASSERT_TRUE(rig.Attach("PIC18F25J10", "P18F25J10", HexOf(Call18) + HexEnd()));
  if (!connected) {
    rig.Link.Sim.ResetTransferCount();
    return;
  }
  ASSERT_TRUE(rig.Open());
  // Entering debug mode reset the target.
  for (uint32_t a = 0x20; a < 0x30; ++a) rig.Firmware->Target().Registers[a] = uint16_t(a * 3);
  rig.Dbg.ReadRange = {false, false, 0x30, 0x3F};
  rig.Dbg.FetchRam();
  ASSERT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
  rig.Link.Sim.ResetTransferCount();
}

TEST(Icd18FJFaults, EveryFaultAtEveryTransferOfEachStepEndsClearly) {
  TFaultSweep sweep;
  sweep.MakeRig = [] { return std::make_unique<TDbgRig>(false, "", FjSweepDefs()); };
  sweep.Prepare = FjPrepare;
  // A surplus byte on the read pipe waits there and shifts the readings
  // that follow it by one, which the protocol has no framing to see (the
  // reading it came with is whole): a halt may go unseen, and the step's
  // later readings may be shifted. Such a step is held to the sweep's
  // other checks: it ends, nothing waits, the session closes.
  sweep.Excused = [](TIcdFaultKind kind, TDbgRig &) { return kind == TIcdFaultKind::Long; };
  RunFaultSweep(FjFaultSteps(), sweep);
}

// ------------------------------------------------------ golden trace

// Connect; run to a breakpoint in the routine; step out; step into and
// over a line; halt a free run; read RAM with and without SFRs; write back
// two separate bytes, then a long range; read code; stop.
std::string FjSession() {
  TDbgRig rig(true);
  EXPECT_TRUE(rig.Attach("PIC18F25J10", "P18F25J10", HexOf(Call18) + HexEnd()));
  rig.Link.Lines.clear();
  EXPECT_TRUE(rig.Open());
  rig.Dbg.SetBreakpoint(0x10, true, 0, "");
  rig.Dbg.Run();
  EXPECT_TRUE(rig.WaitHalt(1));
  rig.Dbg.StepOut();
  EXPECT_TRUE(rig.WaitHalt(2));
  rig.Dbg.ClearBreakpoints();
  rig.Dbg.SetRangeBreakpoint(0x08, 0, "");
  rig.Dbg.SetRangeBreakpoint(0x08, 0, "");
  rig.Dbg.StepIntoRange();
  EXPECT_TRUE(rig.WaitHalt(3));
  rig.Dbg.StepOverRange();
  EXPECT_TRUE(rig.WaitHalt(4));
  rig.Dbg.ClearRangeBreakpoints();
  rig.Dbg.Run();
  rig.WaitFor([&] { return rig.Dbg.TargetRunning; });
  rig.Dbg.RunOrHalt(false);
  EXPECT_TRUE(rig.WaitHalt(5));
  rig.Dbg.ReadRange = {false, false, 0x20, 0x21};
  rig.Dbg.FetchRam();
  rig.Dbg.ReadRange = {true, false, 0x20, 0x21};
  rig.Dbg.FetchRam();
  rig.Dbg.SetRamByte(0x30, 0x42);
  rig.Dbg.SetRamByte(0x3E, 0x43);
  rig.Dbg.SetBreakpoint(0x0A, true, 0, "");
  rig.Dbg.Run();
  EXPECT_TRUE(rig.WaitHalt(6));
  for (int a = 0x100; a < 0x100 + 300; ++a) rig.Dbg.SetRamByte(a, uint8_t(a % 251 + 1));
  rig.Dbg.Run();
  EXPECT_TRUE(rig.WaitHalt(7));
  rig.Dbg.ReadRange = {true, false, 0, 0x15};
  rig.Dbg.FetchCode();
  rig.Close();
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
  TAbstractDebuger &t = rig.Firmware->Target();
  EXPECT_EQ(t.Registers[0x30], 0x42);
  EXPECT_EQ(t.Registers[0x3E], 0x43);
  EXPECT_EQ(t.Registers[0x100 + 299], uint8_t((0x100 + 299) % 251 + 1));
  EXPECT_EQ(rig.Dbg.CodeWord(0x14), 0x12);
  return rig.Link.Transcript();
}

TEST(IcdGoldenTrace18FJ, ConnectRunStepsHaltReadsWriteBacksCodeStop) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "icd_session18fj.txt", FjSession()));
}

}  // namespace
