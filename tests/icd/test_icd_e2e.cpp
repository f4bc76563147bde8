// The ICD link end to end on the simulated debugger: packet transcripts of a
// whole session (golden files), and programs built by our compiler run on
// the debug firmware and compared with our simulator at the same point.
#include <gtest/gtest.h>

#include <filesystem>

#include "IcdBuild.h"
#include "IcdDbgRig.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"

namespace fs = std::filesystem;

namespace {

// ------------------------------------------------------------ transcripts

const std::vector<uint8_t> Loop16 = {0x55, 0x30, 0xA0, 0x00, 0xA0, 0x0A, 0x02, 0x28};
const std::vector<uint8_t> Loop18 = {0x55, 0x0E, 0x20, 0x6E, 0x20, 0x2A, 0xFE, 0xD7};

// Connect, run to a breakpoint, read RAM, write a byte back with the next
// run, store and read EEPROM, read code, stop.
std::string Session(bool pic18) {
  TDbgRig rig(true);
  const std::string hex = HexOf(pic18 ? Loop18 : Loop16) + HexEnd();
  EXPECT_TRUE(pic18 ? rig.Attach("PIC18F4520", "P18F4520", hex) : rig.Attach("PIC16F877A", "P16F877A", hex));
  rig.Link.Lines.clear();
  EXPECT_TRUE(rig.Open());
  const int bp = pic18 ? 4 : 2;
  rig.Dbg.SetBreakpoint(bp, true, 0, "");
  rig.Dbg.Run();
  EXPECT_TRUE(rig.WaitHalt(1));
  rig.Dbg.ReadRange = {false, false, 0x20, 0x21};
  rig.Dbg.FetchRam();
  rig.Dbg.SetRamByte(0x21, 0x42);
  rig.Dbg.Run();
  EXPECT_TRUE(rig.WaitHalt(2));
  rig.Dbg.SetEepromByte(2, 0x99);
  rig.Dbg.StoreEeprom();
  rig.Dbg.ReadRange = {false, false, 0, 0x3F};
  rig.Dbg.FetchEeprom();
  rig.Dbg.FetchCode();
  rig.Close();
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
  EXPECT_EQ(rig.Dbg.EepromByte(2), 0x99);
  EXPECT_EQ(rig.Firmware->Target().ReadRegister(0x21), 0x42);
  return rig.Link.Transcript();
}

TEST(IcdGoldenTrace16, ConnectRunHaltReadsWriteBacksEepromStop) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "icd_session16.txt", Session(false)));
}

TEST(IcdGoldenTrace18, ConnectRunHaltReadsWriteBacksEepromStop) {
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "icd_session18.txt", Session(true)));
}

// -------------------------------------------------------- built programs

const char *const Program = R"(program icdprobe;

var
  a, b: byte;
  total: word;
  i: byte;
  marker: byte;

begin
  a := 3;
  b := 4;
  total := 0;
  marker := 0;
  for i := 1 to 10 do
    total := total + a;
  marker := a + b;
  while true do
  begin
    marker := marker + 1;
  end;
end.
)";
constexpr int BreakLine = 16;  // marker := a + b
constexpr int LoopLine = 19;   // marker := marker + 1

// Runs the reference simulator from reset to `address` (bounded).
bool RunTo(TAbstractDebuger &sim, int32_t address) {
  for (int n = 0; n < 200000; ++n) {
    if (sim.PC == address) return true;
    sim.ExecuteInstruction();
  }
  return false;
}

// Compares the RAM the session read with the reference simulator's below
// `top`, skipping the debug executive's reservations, absent registers and
// (PIC16) INDF; returns the number of bytes compared.
int CompareRam(TDbgRig &rig, TAbstractDebuger &ref, const TMcuInfo &mcu, bool pic16, int top) {
  TIcdEngine &e = *rig.Dbg.Engine();
  int compared = 0;
  for (int a = 0; a < top; ++a) {
    bool reserved = false;
    for (const TRange &r : mcu.IcdBadRamRanges) reserved = reserved || r.Contains(e.RamMap[size_t(a)]);
    if (reserved || e.RamKind[e.RamMap[size_t(a)]] == 0 || (pic16 && (a & 0x7F) == 0)) continue;
    EXPECT_EQ(int(rig.Dbg.RamByte(a)), ref.ReadRegister(a) & 0xFF) << "RAM 0x" << std::hex << a;
    ++compared;
  }
  return compared;
}

struct TEndToEnd {
  const char *Device, *Map;
  bool Pic18;
};

void RunEndToEnd(const TEndToEnd &c) {
  TTempDir dir;
  const TBuilt built = BuildIcd(dir, c.Map, Program);
  ASSERT_EQ(built.Status, 0) << built.Output;
  ASSERT_NE(built.Output.find("ICD build"), std::string::npos) << built.Output;

  // Our simulator on the same image, as the reference.
  TMcuInfo mcu;
  ASSERT_EQ(mcu.LoadFromFile(std::string(KOLVA_DATA_DIR) + "/Defs/" + c.Map + ".qdx"), TMcuInfo::lfOk);
  std::unique_ptr<TAbstractDebuger> ref;
  if (c.Pic18)
    ref = TPic18Simulator::Create(&mcu);
  else
    ref = TPic16Simulator::Create(&mcu);
  ref->LoadDebugInfo(built.Dbg);
  ref->Start();
  // The chip starts as its reset leaves it: the simulator's Start clears
  // every register, the reset sets the port direction registers.
  for (const TMcuInfo::TResetValue &r : mcu.ResetValues) ref->WriteRegister(r.Address, r.Value);
  const int32_t breakAt = LineAddress(*ref, BreakLine, c.Pic18), loopAt = LineAddress(*ref, LoopLine, c.Pic18);
  ASSERT_GE(breakAt, 0);
  ASSERT_GE(loopAt, 0);
  ASSERT_TRUE(RunTo(*ref, breakAt));
  int varA = -1, varMarker = -1;
  for (int i = 0; i < ref->Variables.Count(); ++i) {
    if (ref->Variables[i] == "_a") varA = ref->Variables.Watch(i)->Address;
    if (ref->Variables[i] == "_marker") varMarker = ref->Variables.Watch(i)->Address;
  }
  std::string names;
  for (int i = 0; i < ref->Variables.Count(); ++i) names += ref->Variables[i] + " ";
  ASSERT_GE(varA, 0) << names;
  ASSERT_GE(varMarker, 0) << names;

  // The chip image, with two EEPROM bytes added.
  std::string hex = ReadFileBytes(built.Hex);
  const size_t end = hex.find(":00000001FF");
  ASSERT_NE(end, std::string::npos);
  const std::string eeprom = c.Pic18 ? HexUpper(0xF0) + HexOf({0xC3, 0x3C}) : HexUpper(0) + HexOf({0xC3, 0, 0x3C, 0}, 0x4200);
  hex.insert(end, eeprom);

  TDbgRig rig;
  ASSERT_TRUE(rig.Attach(c.Device, c.Map, hex));
  ASSERT_TRUE(rig.Open()) << rig.Link.AllTexts();
  ASSERT_TRUE(rig.Dbg.SetBreakpoint(breakAt, true, 0, "line"));
  rig.Dbg.Run();
  ASSERT_TRUE(rig.WaitHalt(1)) << rig.Link.AllTexts();
  EXPECT_EQ(rig.Dbg.TargetPC(), breakAt);

  // The RAM equals the reference's at the same point.
  rig.Dbg.ReadRange = {true, true, 0, 0};
  rig.Dbg.FetchRam();
  ASSERT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
  EXPECT_GT(CompareRam(rig, *ref, mcu, !c.Pic18, c.Pic18 ? rig.Dbg.Icd18F().SfrWindowStart : 512), 100);
  EXPECT_EQ(rig.Dbg.RamByte(varA), 3);
  const int status = c.Pic18 ? 0xFD8 : 3;
  EXPECT_EQ(int(rig.Dbg.RamByte(status)), ref->ReadRegister(status) & 0xFF);

  // An edited byte is seen by the next run.
  rig.Dbg.SetRamByte(varA, 10);
  rig.Dbg.ClearBreakpoints();
  ASSERT_TRUE(rig.Dbg.SetBreakpoint(loopAt, true, 0, "loop"));
  rig.Dbg.Run();
  ASSERT_TRUE(rig.WaitHalt(2));
  EXPECT_EQ(rig.Dbg.TargetPC(), loopAt);
  rig.Dbg.FetchRam();
  EXPECT_EQ(rig.Dbg.RamByte(varMarker), 14);

  // EEPROM: the HEX's bytes, then a round trip.
  rig.Dbg.ReadRange = {true, true, 0, 0};
  rig.Dbg.FetchEeprom();
  EXPECT_EQ(rig.Dbg.EepromByte(0), 0xC3);
  EXPECT_EQ(rig.Dbg.EepromByte(1), 0x3C);
  EXPECT_EQ(rig.Dbg.EepromByte(2), 0xFF);
  rig.Dbg.SetEepromByte(0x80, 0x5A);
  rig.Dbg.StoreEeprom();
  rig.Dbg.SetEepromByte(0x80, 0);  // the mirror only
  rig.Dbg.FetchEeprom();
  EXPECT_EQ(rig.Dbg.EepromByte(0x80), 0x5A);

  // The code read equals the HEX.
  rig.Dbg.FetchCode();
  int words = 0;
  for (size_t i = 0; i < ref->CodeWords().size(); ++i) {
    const uint32_t a = c.Pic18 ? uint32_t(2 * i) : uint32_t(i);
    const uint16_t w = c.Pic18 ? uint16_t(rig.Dbg.CodeWord(int32_t(a)) | rig.Dbg.CodeWord(int32_t(a + 1)) << 8)
                               : rig.Dbg.CodeWord(int32_t(a));
    const uint16_t expect = c.Pic18 ? uint16_t(rig.Firmware->Code[a] | rig.Firmware->Code[a + 1] << 8)
                                    : uint16_t(rig.Firmware->Code[2 * a] | rig.Firmware->Code[2 * a + 1] << 8);
    EXPECT_EQ(w, expect) << "address " << a;
    if (ref->CodeWords()[i].Line > 0) ++words;
  }
  EXPECT_GT(words, 10);
  EXPECT_EQ(c.Pic18 ? rig.Dbg.CodeWord(0) | rig.Dbg.CodeWord(1) << 8 : rig.Dbg.CodeWord(0),
            int(ref->CodeWords()[0].Word));

  rig.Close();
  EXPECT_FALSE(rig.Dbg.SessionActive);
  EXPECT_EQ(rig.Link.Sim.OpenHandles(), 0u);
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
}

TEST(IcdEndToEnd16, BreakRunEditEepromCodeAndStopOnABuiltProgram) {
  RunEndToEnd({"PIC16F877A", "P16F877A", false});
}

TEST(IcdEndToEnd18, BreakRunEditEepromCodeAndStopOnABuiltProgram) {
  RunEndToEnd({"PIC18F4520", "P18F4520", true});
}

// ------------------------------------------------------------ PIC18FJ

const char *const ProgramFJ = R"(program icdfj;

var
  a, b: byte;
  total: word;
  i: byte;
  marker: byte;

procedure addup;
begin
  total := total + a;
  marker := marker + 1;
end;

procedure show;
begin
  marker := a + b;
end;

begin
  a := 3;
  b := 4;
  total := 0;
  marker := 0;
  for i := 1 to 10 do
    addup;
  marker := a + b;
  total := total + b;
  b := b + 1;
  show;
  while true do
  begin
    marker := marker + 1;
  end;
end.
)";
constexpr int RoutineLine = 11;  // total := total + a
constexpr int StartLine = 27;    // marker := a + b
// A call, whose routine reads a and b from RAM: the compiler may keep a
// value it has just stored in a temporary from one line to the next.
constexpr int StopLine = 30;     // show
constexpr int LoopLineFJ = 33;   // marker := marker + 1

// A program our compiler built for the generated P18F25J10, on the debug
// firmware over our PIC18 simulator, against our simulator on the same
// image: the frequency text, a breakpoint in a routine, step out to the
// caller, the stopwatch between breakpoints 2 and 3, written-back RAM seen
// by the next run.
TEST(IcdEndToEnd18FJ, BreakStepOutStopwatchAndWriteBackOnABuiltProgram) {
  TTempDir dir;
  const TBuilt built = BuildIcd(dir, "P18F25J10", ProgramFJ, "icdfj");
  ASSERT_EQ(built.Status, 0) << built.Output;
  ASSERT_NE(built.Output.find("ICD build"), std::string::npos) << built.Output;

  TMcuInfo mcu;
  ASSERT_EQ(mcu.LoadFromFile(std::string(KOLVA_DATA_DIR) + "/Defs/P18F25J10.qdx"), TMcuInfo::lfOk);
  const std::unique_ptr<TPic18Simulator> ref = TPic18Simulator::Create(&mcu);
  ref->LoadDebugInfo(built.Dbg);
  ref->Start();
  auto line = [&](int n) { return LineAddress(*ref, n, true, "icdfj.zeul"); };
  const int32_t routineAt = line(RoutineLine), startAt = line(StartLine), stopAt = line(StopLine),
                loopAt = line(LoopLineFJ);
  for (int32_t a : {routineAt, startAt, stopAt, loopAt}) ASSERT_GE(a, 0);
  // The reference: into the routine, back to its caller, and the cycles
  // from the start line to the stop line.
  ASSERT_TRUE(RunTo(*ref, routineAt));
  const size_t depth = ref->ReturnStack.size();
  ASSERT_GT(depth, 0u);
  while (ref->ReturnStack.size() >= depth) ref->ExecuteInstruction();
  const int32_t returnAt = ref->PC;
  ASSERT_TRUE(RunTo(*ref, startAt));
  const uint64_t startCycles = ref->CycleCount;
  ASSERT_TRUE(RunTo(*ref, stopAt));
  const uint64_t stopwatch = ref->CycleCount - startCycles;
  ASSERT_GT(stopwatch, 0u);
  int varA = -1, varB = -1, varMarker = -1;
  for (int i = 0; i < ref->Variables.Count(); ++i) {
    if (ref->Variables[i] == "_a") varA = ref->Variables.Watch(i)->Address;
    if (ref->Variables[i] == "_b") varB = ref->Variables.Watch(i)->Address;
    if (ref->Variables[i] == "_marker") varMarker = ref->Variables.Watch(i)->Address;
  }
  ASSERT_GE(varA, 0);
  ASSERT_GE(varB, 0);
  ASSERT_GE(varMarker, 0);

  TDbgRig rig;
  std::string freq;
  rig.Dbg.OnFrequencyText = [&](const std::string &t) { freq = t; };
  ASSERT_TRUE(rig.Attach("PIC18F25J10", "P18F25J10", ReadFileBytes(built.Hex)));
  rig.Firmware->SetClockMhz(8);  // the project's clock
  ASSERT_TRUE(rig.Open()) << rig.Link.AllTexts();
  EXPECT_EQ(freq, " Freq: 8.000 MHz");
  ASSERT_TRUE(rig.Dbg.CanStepOut());

  // A breakpoint in the routine; the RAM equals the reference's there.
  ASSERT_TRUE(rig.Dbg.SetBreakpoint(routineAt, true, 0, "routine"));
  rig.Dbg.Run();
  ASSERT_TRUE(rig.WaitHalt(1)) << rig.Link.AllTexts();
  EXPECT_EQ(rig.Dbg.TargetPC(), routineAt);
  const std::unique_ptr<TPic18Simulator> at = TPic18Simulator::Create(&mcu);
  at->LoadDebugInfo(built.Dbg);
  at->Start();
  ASSERT_TRUE(RunTo(*at, routineAt));
  rig.Dbg.ReadRange = {true, true, 0, 0};
  rig.Dbg.FetchRam();
  EXPECT_GT(CompareRam(rig, *at, mcu, false, 0x400), 500);
  EXPECT_EQ(rig.Dbg.RamByte(0xFD8), at->ReadRegister(0xFD8) & 0xFF);  // STATUS through the area

  // Step out: back in the caller.
  rig.Dbg.StepOut();
  ASSERT_TRUE(rig.WaitHalt(2));
  EXPECT_EQ(rig.Dbg.TargetPC(), returnAt);

  // The stopwatch from breakpoint 2 to breakpoint 3, halting at 3.
  TFakeAdvPage<5> page;
  rig.Dbg.Page18FJ = &page;
  page.Next.Reset(0x1FFFFE);
  page.Next.Enabled[2] = page.Next.Enabled[3] = true;
  page.Next.Address[2] = uint32_t(startAt);
  page.Next.Address[3] = uint32_t(stopAt);
  page.Next.StopwatchEnabled = page.Next.HaltOnStop = page.Next.ResetStopwatchOnRun = true;
  rig.Dbg.AdvancedBreakpointsEnabled = true;
  rig.Dbg.ClearBreakpoints();
  rig.Dbg.Run();
  ASSERT_TRUE(rig.WaitHalt(3)) << rig.Link.AllTexts();
  EXPECT_EQ(rig.Dbg.TargetPC(), stopAt);
  EXPECT_EQ(uint64_t(rig.Dbg.StopwatchCount()), stopwatch);

  // Two bytes written back are what the next run computes with.
  rig.Dbg.AdvancedBreakpointsEnabled = false;
  rig.Dbg.FetchRam();
  EXPECT_EQ(rig.Dbg.RamByte(varA), 3);
  EXPECT_EQ(rig.Dbg.RamByte(varB), 5);
  EXPECT_EQ(rig.Dbg.RamByte(varMarker), 7);
  rig.Dbg.SetRamByte(varA, 10);
  rig.Dbg.SetRamByte(varB, 20);
  ASSERT_TRUE(rig.Dbg.SetBreakpoint(loopAt, true, 0, "loop"));
  rig.Dbg.Run();
  ASSERT_TRUE(rig.WaitHalt(4));
  EXPECT_EQ(rig.Dbg.TargetPC(), loopAt);
  rig.Dbg.FetchRam();
  EXPECT_EQ(rig.Dbg.RamByte(varMarker), 30);

  rig.Close();
  EXPECT_FALSE(rig.Dbg.SessionActive);
  EXPECT_EQ(rig.Link.Sim.OpenHandles(), 0u);
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();
}

// The test tool: kolva-icd run on the simulated debugger, for a PIC16 and
// a PIC18FJ device.
TEST(IcdEndToEnd16, TheToolRunsToABreakpointAndPrintsTheRam) {
  struct Case {
    const char *Device;
    const std::vector<uint8_t> &Program;
    const char *Break, *Halted, *Ram;
  };
  const Case cases[] = {
      {"PIC16F877A", Loop16, "0x3", "halted PC=0x0003", "0x0020: 56 00"},
      {"PIC18F25J10", Loop18, "0x4", "halted PC=0x0004", "0x0020: 55 00"},
  };
  TTempDir dir;
  for (const Case &c : cases) {
    const std::string hex = dir.Write(std::string(c.Device) + ".hex", HexOf(c.Program) + HexEnd());
    std::string out;
    const int rc = RunProgram({KOLVA_ICD_TOOL, "run", "--simulate", "--device", c.Device, "--hex", hex, "--break",
                               c.Break, "--read-ram", "0x20:0x21", "--data", KOLVA_DATA_DIR},
                              &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find(c.Halted), std::string::npos) << out;
    EXPECT_NE(out.find(c.Ram), std::string::npos) << out;
  }
  // A bad HEX file and a bad address are clear errors.
  const std::string hex = dir.File("PIC16F877A.hex");
  std::string out;
  EXPECT_EQ(RunProgram({KOLVA_ICD_TOOL, "run", "--simulate", "--device", "PIC16F877A", "--hex",
                        dir.Write("bad.hex", ":zz\n"), "--break", "3"},
                       &out),
            1);
  EXPECT_NE(out.find("kolva-icd:"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({KOLVA_ICD_TOOL, "run", "--simulate", "--device", "PIC16F877A", "--hex", hex, "--break", "zz"},
                       &out),
            2);
}

}  // namespace
