// The in-circuit-debugger adapters over the real dispatcher on the
// simulated debugger, with the first example built for the ICD by our
// compiler: the session starts halted at the program's entry, runs to a
// line breakpoint, steps over a line and reads the watched RAM back.
#include <gtest/gtest.h>

#include "IcdBuild.h"
#include "IcdDbgRig.h"
#include "ShapesProgram.h"
#include "debugger/UnPic16ICDebugger.h"
#include "debugger/unPic18ICDebugger.h"
#include "debugger/unEditWatch.h"
#include "debugger/unWatchValues.h"

namespace {

struct TFamilyCase {
  const char *Device, *Map;
  bool Pic18;
};

class IcdAdaptersOnTheSimulatedDebugger : public ::testing::TestWithParam<TFamilyCase> {};
INSTANTIATE_TEST_SUITE_P(Families, IcdAdaptersOnTheSimulatedDebugger,
                         ::testing::Values(TFamilyCase{"PIC16F877A", "P16F877A", false},
                                           TFamilyCase{"PIC18F4520", "P18F4520", true}),
                         [](const auto &info) { return std::string(info.param.Map); });

TEST_P(IcdAdaptersOnTheSimulatedDebugger, StartBreakpointStepOverAndTheWatchedByte) {
  const TFamilyCase c = GetParam();
  TTempDir dir;
  const TBuilt built = BuildIcd(dir, c.Map, ReadFileBytes(std::string(KOLVA_SOURCE_DIR) + "/examples/first/first.zeul"),
                                "first");
  ASSERT_EQ(built.Status, 0) << built.Output;

  TDbgRig rig;
  ASSERT_TRUE(rig.Attach(c.Device, c.Map, ReadFileBytes(built.Hex)));
  std::unique_ptr<TIcdDebugger> d;
  if (c.Pic18)
    d = std::make_unique<TPic18ICDDebugger>(rig.Mcu.get());
  else
    d = std::make_unique<TPic16ICDDebugger>(rig.Mcu.get());
  TBreakpointList breakpoints;
  d->Dbg = &rig.Dbg;
  d->SetBreakpointList(&breakpoints);
  d->LoadDebugInfo(built.Dbg);
  d->DeviceName = c.Device;
  int32_t pattern = -1;
  for (int i = 0; i < d->Variables.Count(); ++i)
    if (d->Variables.Watch(i)->Name == "pattern") pattern = d->Variables.Watch(i)->Address;
  ASSERT_GE(pattern, 0);

  // The session begins halted at the entry: main's "begin".
  ASSERT_EQ(d->Start(), 0) << rig.Link.AllTexts();
  rig.StartPolling();
  ASSERT_TRUE(rig.WaitHalt(1)) << rig.Link.AllTexts() << " pc " << rig.Firmware->PC() << " running "
                                << rig.Firmware->Running << " executed " << rig.Firmware->Executed;
  ASSERT_EQ(d->SyncAfterHalt(), 0);
  EXPECT_EQ(d->CurrentFile(), "first.zeul");
  int32_t index = 0, entry = 0;
  if (c.Pic18)
    entry = static_cast<TPic18ICDDebugger &>(*d).EntryAddress();
  else
    static_cast<TPic16ICDDebugger &>(*d).FindEntry(index, entry);
  EXPECT_GT(entry, 0);
  EXPECT_EQ(d->PC, entry);
  if (c.Pic18) {
    const auto &ranges = static_cast<TPic18ICDDebugger &>(*d).RamRanges;
    ASSERT_FALSE(ranges.empty());
    EXPECT_LE(ranges.front().Lo, pattern);
  }

  // Run to the breakpoint on "pattern := pattern shr 1;".
  breakpoints.AddLine("first.zeul", 19);
  d->Run();
  ASSERT_TRUE(rig.WaitHalt(2)) << rig.Link.AllTexts();
  ASSERT_EQ(d->SyncAfterHalt(), 0);
  EXPECT_EQ(d->CurrentLine(), 19);
  EXPECT_EQ(d->Registers[size_t(pattern)], 0xA5);

  // Step over the line: the byte halves and is marked.
  d->StepOver();
  ASSERT_TRUE(rig.WaitHalt(3)) << rig.Link.AllTexts();
  ASSERT_EQ(d->SyncAfterHalt(), 0);
  EXPECT_EQ(d->CurrentLine(), 20);
  EXPECT_EQ(d->Registers[size_t(pattern)], 0x52);
  EXPECT_EQ(d->ChangedMap[size_t(pattern)], 1);

  // An edit of the watched byte reaches the target with the next run.
  d->WriteRegister(pattern, 0x11);
  d->StepOver();  // ShowPattern: PORTB := pattern
  ASSERT_TRUE(rig.WaitHalt(4)) << rig.Link.AllTexts();
  ASSERT_EQ(d->SyncAfterHalt(), 0);
  const int32_t portb = c.Pic18 ? 0xF81 : 0x06;
  EXPECT_EQ(rig.Firmware->Target().Registers[size_t(portb)] & 0xFF, 0x11);
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty()) << rig.Link.AllTexts();

  d->Stop();
  EXPECT_TRUE(rig.WaitFor([&] { return !rig.Dbg.SessionActive; }, Seconds(5)));
}

}  // namespace

namespace {

// The two-unit program of the debugger's tests, built for the ICD, in a
// session on the simulated debugger that has reached the program's entry.
struct TShapesSession {
  TTempDir Dir;
  TBuilt Built;
  TDbgRig Rig;
  std::unique_ptr<TIcdDebugger> D;
  TBreakpointList Breakpoints;
  int Halts = 0;

  ::testing::AssertionResult Open(const TFamilyCase &c) {
    Dir.Write("probe/shapes.zeul", ShapesUnit);
    Built = BuildIcd(Dir, c.Map, MainUnit, "main");
    if (Built.Status != 0) return ::testing::AssertionFailure() << Built.Output;
    if (auto r = Rig.Attach(c.Device, c.Map, ReadFileBytes(Built.Hex)); !r) return r;
    if (c.Pic18)
      D = std::make_unique<TPic18ICDDebugger>(Rig.Mcu.get());
    else
      D = std::make_unique<TPic16ICDDebugger>(Rig.Mcu.get());
    D->Dbg = &Rig.Dbg;
    D->SetBreakpointList(&Breakpoints);
    D->LoadDebugInfo(Built.Dbg);
    D->DeviceName = c.Device;
    if (D->Start() != 0) return ::testing::AssertionFailure() << Rig.Link.AllTexts();
    Rig.StartPolling();
    return Halt();
  }
  // The next halt, synchronised as the main window does it.
  // A step that goes on past a halt is waited for to its end.
  ::testing::AssertionResult Halt() {
    for (;;) {
      if (!Rig.WaitHalt(++Halts)) return ::testing::AssertionFailure() << "no halt " << Rig.Link.AllTexts();
      const int32_t r = D->SyncAfterHalt();
      if (r == TAbstractDebuger::SyncCommandGoesOn) continue;
      if (r != 0) return ::testing::AssertionFailure() << "PC out of scope";
      return ::testing::AssertionSuccess();
    }
  }
  std::string Position() const { return D->CurrentFile() + ":" + std::to_string(D->CurrentLine()); }
  uint32_t Bytes(int32_t address, int count) const {
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i) v = v << 8 | (uint32_t(D->Registers[size_t(address + i)]) & 0xFF);
    return v;
  }
  TWatchClass &Variable(const std::string &name) {
    for (int i = 0; i < D->Variables.Count(); ++i)
      if (D->Variables.Watch(i)->Name == name) return *D->Variables.Watch(i);
    ADD_FAILURE() << "no variable " << name;
    static TWatchClass none;
    return none;
  }
};

// Step Over and Run from a breakpoint on a line whose statement calls a
// routine: the library's real division ("r := r / 2") and a function whose
// result the line stores ("cnt := Seven"). Run goes on to the next
// breakpoint; Step Over ends on the next line with the statement done.
TEST_P(IcdAdaptersOnTheSimulatedDebugger, StepOverAndRunFromABreakpointLineThatCallsARoutine) {
  TShapesSession s;
  ASSERT_TRUE(s.Open(GetParam()));
  const int32_t fr = s.Variable("fr").Address, cnt = s.Variable("cnt").Address;
  const std::string half = "shapes.zeul:" + std::to_string(HalfLine);
  s.Breakpoints.AddLine("shapes.zeul", HalfLine);
  s.Breakpoints.AddLine("main.zeul", SevenLine);
  s.D->Run();
  ASSERT_TRUE(s.Halt());
  ASSERT_EQ(s.Position(), half);
  EXPECT_EQ(s.Bytes(fr, 4), Ten);
  s.D->Run();
  ASSERT_TRUE(s.Halt());
  EXPECT_EQ(s.Position(), "main.zeul:" + std::to_string(SevenLine));
  EXPECT_EQ(s.Bytes(fr, 4), Five);
  s.D->StepOver();
  ASSERT_TRUE(s.Halt());
  EXPECT_EQ(s.Position(), "main.zeul:" + std::to_string(AfterSeven));
  EXPECT_EQ(s.Bytes(cnt, 1), 7u);
  s.D->Run();
  ASSERT_TRUE(s.Halt());
  ASSERT_EQ(s.Position(), half);
  s.D->StepOver();
  ASSERT_TRUE(s.Halt());
  EXPECT_EQ(s.Position(), "shapes.zeul:" + std::to_string(HalfEnd));
  EXPECT_EQ(s.Bytes(fr, 4), TwoAndAHalf);
  EXPECT_TRUE(s.Rig.Link.Presenter.Shown.empty()) << s.Rig.Link.AllTexts();
}

// A record whose type the unit "shapes" declares expands to its members,
// which hold what the program stored.
TEST_P(IcdAdaptersOnTheSimulatedDebugger, ARecordOfAnotherUnitExpands) {
  TShapesSession s;
  ASSERT_TRUE(s.Open(GetParam()));
  s.Breakpoints.AddLine("main.zeul", LastHalf);
  s.D->Run();
  ASSERT_TRUE(s.Halt());
  ASSERT_EQ(s.Position(), "main.zeul:" + std::to_string(LastHalf));
  TWatchClass &pt = s.Variable("pt");
  ASSERT_NE(pt.Structure, nullptr);
  TWatchNode node;
  node.Watch = &pt;
  AddWatchChildren(node, pt, s.D->DerivedWatches);
  ASSERT_EQ(node.Children.size(), 3u);
  const char *const expected[] = {"px=6", "py=900", "pr=4.5000000E+000"};
  for (size_t i = 0; i < 3; ++i) {
    TWatchClass member = *node.Children[i]->Watch;
    member.ShowType = i == 2 ? stFloat : stDecimal;
    EXPECT_EQ(member.Name + "=" + FormatWatchValue(s.D.get(), member), expected[i]);
  }
}

}  // namespace
