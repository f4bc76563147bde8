// The in-circuit-debugger adapters over a recording fake dispatcher: which
// breakpoints, ranges and commands reach the link for each debugger
// command, and what a halt copies back into the register file.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "DebuggerTestSupport.h"
#include "debugger/UnPic16ICDebugger.h"
#include "debugger/unPic18ICDebugger.h"

namespace {

// Upper-case digits without a prefix, as the expected log entries spell them: 0x20 gives "20". A
// negative value prints as its unsigned bit pattern, at most 8 digits, which fits the buffer.
std::string Hex(int32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", unsigned(v));
  return b;
}

// Records every operation; answers with what the test sets.
class TRecordingDispatcher : public IIcdDispatcher {
public:
  // The log keeps the order of operations, which many tests compare entry by entry. Poking a new
  // Log call into a method therefore changes what those tests see.
  std::vector<std::string> Calls;
  // Filled in the order the adapter registers them. Only user breakpoints also leave an entry in
  // Calls; call and range breakpoints show up here alone.
  std::vector<int32_t> UserBreaks, CallBreaks, RangeBreaks;
  // One copy of ReadRange per FetchRam, taken at the moment of the fetch, because the adapter may
  // set the range anew for the next one.
  std::vector<TReadRange> RamReads;
  bool SelectResult = true, FetchResult = true, StepOutAllowed = true;
  int32_t ConnectResult = 0, PC = 0, Stopwatch = 0;
  std::map<int32_t, uint8_t> Ram;
  std::map<int32_t, int32_t> Eeprom, Written;
  uint16_t CodeFill = 0x3FFF;

  // The comma operator logs first and then yields the prepared result, so a refused operation
  // appears in Calls too.
  bool SelectDevice(const std::string &Name) override { return Log("SelectDevice " + Name), SelectResult; }
  int32_t Connect() override { return Log("Connect"), ConnectResult; }
  void Disconnect() override { Log("Disconnect"); }
  void RunOrHalt(bool FromReset) override { Log(FromReset ? "RunOrHalt reset" : "RunOrHalt"); }
  void Run() override { Log("Run"); }
  void StepIntoRange() override { Log("StepIntoRange"); }
  void StepOverRange() override { Log("StepOverRange"); }
  void StepOverCall() override { Log("StepOverCall"); }
  void StepOut() override { Log("StepOut"); }
  void Poll() override { Log("Poll"); }
  void WaitSeconds(double) override {}
  uint8_t RamByte(int32_t a) override { return Ram.count(a) ? Ram[a] : 0; }
  void SetRamByte(int32_t a, uint8_t v) override { Log("SetRamByte " + Hex(a) + "=" + Hex(v)); }
  // Mixing the address into the fill value makes neighbouring words differ, so a copy shifted by
  // one address is noticed.
  uint16_t CodeWord(int32_t a) override { return uint16_t(CodeFill ^ a); }
  // A cell the test did not set reads as 0xFF here, whereas an unset RAM cell reads as 0.
  int32_t EepromByte(int32_t a) override { return Eeprom.count(a) ? Eeprom[a] : 0xFF; }
  // Writes go to a map and not to Calls; a test counts the map's entries to see how many different
  // cells were written.
  void SetEepromByte(int32_t a, int32_t v) override { Written[a] = v; }
  void StoreEeprom() override { Log("StoreEeprom"); }
  bool FetchRam() override {
    RamReads.push_back(ReadRange);
    return Log("FetchRam"), FetchResult;
  }
  bool FetchCode() override { return Log("FetchCode"), FetchResult; }
  bool FetchEeprom() override { return Log("FetchEeprom"), FetchResult; }
  int32_t TargetPC() const override { return PC; }
  bool CanStepOut() const override { return StepOutAllowed; }
  int32_t StopwatchCount() const override { return Stopwatch; }
  // Keeps the breakpoint in two places: the unbounded list the tests inspect and the table in
  // StdDbgRec. The list grows first, so the first breakpoint lands in table slot 0; from the 17th
  // on, the last slot, 15, is overwritten.
  bool SetBreakpoint(int32_t a, bool active, int32_t, const std::string &) override {
    Log("SetBreakpoint " + Hex(a));
    UserBreaks.push_back(a);
    TBreakRec &r = StdDbgRec.UserBreaks[std::min<size_t>(UserBreaks.size() - 1, 15)];
    r.Address = a;
    r.Active = active;
    return true;
  }
  // List and table are emptied together, so the next breakpoint starts at slot 0 again.
  void ClearBreakpoints() override {
    Log("ClearBreakpoints");
    UserBreaks.clear();
    StdDbgRec.UserBreaks = {};
  }
  // An address already present is accepted but not stored twice, so the tests can compare the list
  // with exactly the calls of a line.
  bool SetCallBreakpoint(int32_t a, int32_t, const std::string &) override {
    if (std::find(CallBreaks.begin(), CallBreaks.end(), a) == CallBreaks.end()) CallBreaks.push_back(a);
    return true;
  }
  void ClearCallBreakpoints() override { CallBreaks.clear(); }
  // Duplicates are kept, unlike call breakpoints: a one-instruction range registers the same
  // address as its first and its last.
  bool SetRangeBreakpoint(int32_t a, int32_t, const std::string &) override {
    RangeBreaks.push_back(a);
    return true;
  }
  void ClearRangeBreakpoints() override { RangeBreaks.clear(); }
  void ShowAdvancedBreakpoints() override { Log("ShowAdvancedBreakpoints"); }
  void HideAdvancedBreakpoints() override { Log("HideAdvancedBreakpoints"); }
  void ListAdvancedBreakpoints(TStringList &List) override { List.Add("advanced breakpoint 1"); }

  // The operations after the last call of Name (all when none).
  std::vector<std::string> Since(const std::string &Name) const {
    // The result begins with the found entry itself: base() of a reverse iterator points one past
    // the element, and the -1 steps back onto it. Since("Connect") thus starts with "Connect".
    auto it = std::find(Calls.rbegin(), Calls.rend(), Name);
    return {it == Calls.rend() ? Calls.begin() : it.base() - 1, Calls.end()};
  }
  // Matches the whole entry, so "RunOrHalt" does not find "RunOrHalt reset".
  bool Called(const std::string &Name) const { return std::find(Calls.begin(), Calls.end(), Name) != Calls.end(); }

private:
  void Log(const std::string &s) { Calls.push_back(s); }
};

// One program for both families, in slots (PIC16: the word address; PIC18:
// the byte address of the table below, the two-word GOTO and CALL taking
// 4 bytes):
//   0  GOTO 4            main 10 (the reset vector)
//   4  MOVLW 1           main 11
//   5  CALL 10           main 11
//   6  CALL 12           main 11
//   7  MOVWF 0x20        main 12
//   8  GOTO 8            main 13
//   9  NOP               main 14
//  10  RETURN            lib 20
//  12  RETURN            lib 21
//  13  NOP               lib 22
int32_t SlotAddress(bool pic18, int32_t slot) {
  // Slot 5 is a two-word CALL at byte 10, so slot 6 follows at 14 and slot 7 at 18. For PIC18, a
  // slot without an entry throws in at(); for PIC16 the slot number is returned unchanged.
  static const std::map<int32_t, int32_t> bytes = {{0, 0},   {4, 8},   {5, 10},  {6, 14},  {7, 18},
                                                   {8, 20},  {9, 24},  {10, 28}, {12, 32}, {13, 34}};
  return pic18 ? bytes.at(slot) : slot;
}

// Writes the same program for either family, so one test body can speak in slots. With icd false
// the image is marked as a build without debugger support, which Start answers with 2.
std::string BuildProgram(const TTempDir &dir, bool pic18, bool icd = true) {
  TImageBuilder image(pic18);
  image.Source("main.zeul").Source("lib.zeul");
  image.Device(pic18 ? "P18F4520" : "P16F877A", icd);
  auto at = [&](int32_t slot) { return SlotAddress(pic18, slot); };
  if (pic18) {
    // The last argument of the lib lines is the index of the second source added above; lines
    // without it belong to main.zeul.
    image.Code2(at(0), TwoWords18(p18GOTO, at(4)), 10)
        .Code(at(4), Word18(p18MOVLW, 1), 11)
        .Code2(at(5), TwoWords18(p18CALL, at(10)), 11)
        .Code2(at(6), TwoWords18(p18CALL, at(12)), 11)
        .Code(at(7), Word18(p18MOVWF, 0x20), 12)
        .Code2(at(8), TwoWords18(p18GOTO, at(8)), 13)
        .Code(at(9), Word18(p18NOP), 14)
        .Code(at(10), Word18(p18RETURN), 20, 1)
        .Code(at(12), Word18(p18RETURN), 21, 1)
        .Code(at(13), Word18(p18NOP), 22, 1);
  } else {
    image.Code(0, Word16(p16GOTO, 4), 10)
        .Code(4, Word16(p16MOVLW, 1), 11)
        .Code(5, Word16(p16CALL, 10), 11)
        .Code(6, Word16(p16CALL, 12), 11)
        .Code(7, Word16(p16MOVWF, 0x20), 12)
        .Code(8, Word16(p16GOTO, 8), 13)
        .Code(9, Word16(p16NOP), 14)
        .Code(10, Word16(p16RETURN), 20, 1)
        .Code(12, Word16(p16RETURN), 21, 1)
        .Code(13, Word16(p16NOP), 22, 1);
  }
  return image.Save(dir);
}

// An adapter of either family on the fake, with the program loaded.
struct TAdapterRig {
  // Connects the fake and the breakpoint list before the image is loaded. DeviceName is assigned
  // after the load, so it holds this value whatever the load does to it.
  explicit TAdapterRig(bool pic18, bool icd = true)
      : Pic18(pic18), Mcu(LoadDevice(pic18 ? "P18F4520" : "P16F877A")) {
    if (pic18)
      Debugger = std::make_unique<TPic18ICDDebugger>(Mcu.get());
    else
      Debugger = std::make_unique<TPic16ICDDebugger>(Mcu.get());
    Debugger->Dbg = &Dbg;
    Debugger->SetBreakpointList(&Breakpoints);
    Debugger->LoadDebugInfo(BuildProgram(Dir, pic18, icd));
    Debugger->DeviceName = pic18 ? "PIC18F4520" : "PIC16F877A";
  }
  // The dispatcher's address of slot i; of its second word (PIC18 CALL).
  int32_t Address(int32_t i) const { return SlotAddress(Pic18, i); }
  // A line's range ends at the last word of its last instruction. Slot 6 on PIC18 starts at byte
  // 14, so its range ends at 16; on PIC16 both ends of an instruction are the same address.
  int32_t SecondWord(int32_t i) const { return Pic18 ? Address(i) + 2 : Address(i); }
  void At(int32_t i) { Debugger->PC = Address(i); }

  bool Pic18;
  TTempDir Dir;
  std::unique_ptr<TMcuInfo> Mcu;
  TBreakpointList Breakpoints;
  TRecordingDispatcher Dbg;
  // Declared last and so destroyed first, while the device data, the breakpoint list and the fake
  // it points to still exist.
  std::unique_ptr<TIcdDebugger> Debugger;
};

// The parameter is true for PIC18 and false for PIC16, so each TEST_P body runs once per family.
class IcdAdapters : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(Families, IcdAdapters, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Pic18" : "Pic16"; });

// ------------------------------------------------------------ breakpoints

TEST_P(IcdAdapters, RunArmsTheFirstSixteenListEntriesByFileAndLine) {
  TAdapterRig r(GetParam());
  // 17 line breakpoints on main line 12, then the listing key, a file
  // outside the program and an advanced-breakpoint line, which never count.
  const std::vector<std::string> advanced{"advanced breakpoint 1"};
  r.Breakpoints.SetAdvancedBreakpoints(&advanced);
  for (int i = 0; i < 15; ++i) r.Breakpoints.AddLine("MAIN.zeul", 12);
  r.Breakpoints.AddLine("lib.zeul", 21);
  r.Breakpoints.AddLine("lib.zeul", 20);  // the 17th: not armed
  r.Debugger->Run();
  ASSERT_EQ(r.Dbg.UserBreaks.size(), 16u);
  EXPECT_EQ(r.Dbg.UserBreaks[0], r.Address(7));
  EXPECT_EQ(r.Dbg.UserBreaks[15], r.Address(12));
  // Clearing comes first and the start comes last, so the target runs with this set of breakpoints
  // and nothing left from an earlier run.
  EXPECT_EQ(r.Dbg.Since("ClearBreakpoints").back(), "RunOrHalt");
  EXPECT_TRUE(r.Debugger->Running);
}

TEST_P(IcdAdapters, AListingKeyArmsItsAddressAndAnUnknownFileArmsNothing) {
  struct TCase {
    const char *File;
    // A positive value is a source line, a negative one the negated address of a listing
    // breakpoint, so -0x12 must arm 0x12.
    int32_t Data;
    int32_t Armed;  // -1: nothing
  };
  const TCase cases[] = {
      {"main.asm", -0x12, 0x12},   // a listing breakpoint: its address
      {"other.zeul", 12, -1},      // not part of the program
      {"lib.zeul", 99, -1},        // a line without code
      {"LIB.ZEUL", 22, 13},        // names compare ignoring case (slot 13)
  };
  for (const TCase &c : cases) {
    TAdapterRig r(GetParam());
    r.Breakpoints.Add(c.File, std::to_string(c.Data), c.Data);
    r.Debugger->Run();
    if (c.Armed < 0)
      EXPECT_TRUE(r.Dbg.UserBreaks.empty()) << c.File << " " << c.Data;
    else
      EXPECT_EQ(r.Dbg.UserBreaks, std::vector<int32_t>{c.Data < 0 ? c.Armed : r.Address(c.Armed)})
          << c.File << " " << c.Data;
  }
}

TEST_P(IcdAdapters, RunWhileTheTargetRunsOnlyAsksItToHalt) {
  TAdapterRig r(GetParam());
  r.Breakpoints.AddLine("main.zeul", 12);
  r.Debugger->Running = true;
  r.Debugger->Run();
  // The exact list shows that nothing was cleared or armed: while Running is set, Run passes on
  // the halt request and leaves the breakpoints alone.
  EXPECT_EQ(r.Dbg.Calls, std::vector<std::string>{"RunOrHalt"});
}

// ----------------------------------------------------------------- steps

TEST_P(IcdAdapters, StepOverALineWithTwoCallsRegistersBothAndStepsTheRange) {
  TAdapterRig r(GetParam());
  r.At(4);  // MOVLW 1: line 11 runs from slot 4 to slot 6
  r.Breakpoints.AddLine("lib.zeul", 21);
  r.Debugger->StepOver();
  // The range covers the whole line, from MOVLW to the last word of the second CALL: 4 to 6 on
  // PIC16, bytes 8 to 16 on PIC18.
  EXPECT_EQ(r.Dbg.RangeBreaks, (std::vector<int32_t>{r.Address(4), r.SecondWord(6)}));
  EXPECT_EQ(r.Dbg.CallBreaks, (std::vector<int32_t>{r.Address(5), r.Address(6)}));
  // Slot 12 is the routine the second CALL enters. Its user breakpoint is armed for the step as
  // well, so stepping over a line does not disable breakpoints in called code.
  EXPECT_EQ(r.Dbg.UserBreaks, std::vector<int32_t>{r.Address(12)});
  EXPECT_EQ(r.Dbg.Calls.back(), "StepOverRange");
  EXPECT_TRUE(r.Debugger->Running);
}

TEST_P(IcdAdapters, StepOverACallInTheDisassemblyRunsTheCallThrough) {
  TAdapterRig r(GetParam());
  r.Debugger->DisassemblyMode = true;
  r.At(6);
  r.Debugger->StepOver();
  // In the disassembly the unit is one instruction, not the line, so both ends of the range are
  // the first word of the CALL, even where PIC18 gives it two words.
  EXPECT_EQ(r.Dbg.RangeBreaks, (std::vector<int32_t>{r.Address(6), r.Address(6)}));
  EXPECT_EQ(r.Dbg.CallBreaks, std::vector<int32_t>{r.Address(6)});
  EXPECT_EQ(r.Dbg.Calls.back(), "StepOverCall");
}

TEST_P(IcdAdapters, StepIntoStepsTheLineWithoutArmingUserBreakpoints) {
  TAdapterRig r(GetParam());
  r.Breakpoints.AddLine("main.zeul", 12);
  r.At(5);
  r.Debugger->StepInto();
  EXPECT_EQ(r.Dbg.RangeBreaks, (std::vector<int32_t>{r.Address(4), r.SecondWord(6)}));
  EXPECT_TRUE(r.Dbg.UserBreaks.empty());
  EXPECT_EQ(r.Dbg.Calls.back(), "StepIntoRange");
}

TEST_P(IcdAdapters, RunToCursorArmsTheLineOrTheDisassemblyAddress) {
  {
    TAdapterRig r(GetParam());
    r.Debugger->RunToCursor("Main.zeul", 13);
    // The cursor line becomes a user breakpoint, and the target is then started with Run instead
    // of the RunOrHalt that the Run command uses.
    EXPECT_EQ(r.Dbg.UserBreaks, std::vector<int32_t>{r.Address(8)});
    EXPECT_EQ(r.Dbg.Calls.back(), "Run");
  }
  {
    // The disassembly view hands the address itself, whatever the lines.
    TAdapterRig r(GetParam());
    r.Debugger->DisassemblyMode = true;
    // In this mode the number is an address and not a line: 0x1234 is armed unchanged although the
    // program has no code there.
    r.Debugger->RunToCursor("", 0x1234);
    EXPECT_EQ(r.Dbg.UserBreaks, std::vector<int32_t>{0x1234});
  }
}

TEST(IcdAdaptersStepOut, Pic18AsksTheLinkAndPic16DoesNothing) {
  TAdapterRig p18(true), p16(false);
  p18.Debugger->StepOut();
  p16.Debugger->StepOut();
  EXPECT_EQ(p18.Dbg.Calls.back(), "StepOut");
  EXPECT_TRUE(p18.Debugger->Running);
  EXPECT_TRUE(p16.Dbg.Calls.empty());
  EXPECT_FALSE(p16.Debugger->Running);
}

TEST(IcdAdaptersRun, Pic18IgnoresRunWhileAFetchWaits) {
  TAdapterRig r(true);
  // A pending fetch makes the command a no-op: nothing is logged and Running stays false, so the
  // user interface does not show a running target.
  r.Dbg.FetchBusy = true;
  r.Debugger->Run();
  EXPECT_TRUE(r.Dbg.Calls.empty());
  EXPECT_FALSE(r.Debugger->Running);
}

// ----------------------------------------------------------------- start

TEST_P(IcdAdapters, StartConnectsAndRunsFromResetTowardTheEntry) {
  TAdapterRig r(GetParam());
  // Both the cell and its mark are set beforehand, so the zeros checked at the end prove that
  // Start resets them.
  r.Debugger->Registers[0x30] = 7;
  r.Debugger->ChangedMap[0x30] = 1;
  EXPECT_EQ(r.Debugger->Start(), 0);
  EXPECT_TRUE(r.Dbg.Called("SelectDevice " + r.Debugger->DeviceName));
  // The breakpoint is the target of the GOTO in the reset vector, slot 4 (byte 8 on PIC18). It
  // must be set before the run from reset, or the target would pass the entry without halting.
  EXPECT_EQ(r.Dbg.Since("Connect"),
            (std::vector<std::string>{"Connect", "SetBreakpoint " + Hex(r.Address(4)), "RunOrHalt reset"}));
  EXPECT_TRUE(r.Debugger->Running);
  EXPECT_EQ(r.Debugger->Registers[0x30], 0);
  EXPECT_EQ(r.Debugger->ChangedMap[0x30], 0);
}

TEST_P(IcdAdapters, StartResults) {
  struct TCase {
    bool Icd, Select;
    int32_t Connect, Result;
    bool Connects;
  };
  const TCase cases[] = {
      {false, true, 0, 2, false},  // a release build touches nothing
      {true, false, 0, 1, false},  // a device the database does not know
      {true, true, -1, 1, true},   // the link could not connect
      {true, true, 0, 0, true},
  };
  // The checks run from the image to the device to the link, and the first failure ends Start: an
  // unknown device is reported before any Connect, and only result 0 lets the target run.
  for (const TCase &c : cases) {
    TAdapterRig r(GetParam(), c.Icd);
    r.Dbg.SelectResult = c.Select;
    r.Dbg.ConnectResult = c.Connect;
    EXPECT_EQ(r.Debugger->Start(), c.Result);
    EXPECT_EQ(r.Dbg.Called("Connect"), c.Connects);
    EXPECT_EQ(r.Dbg.Called("RunOrHalt reset"), c.Result == 0);
    // Without debugger support in the image not even SelectDevice is sent, so the log is
    // completely empty.
    if (!c.Icd) {
      EXPECT_TRUE(r.Dbg.Calls.empty());
    }
  }
}

TEST(IcdAdaptersEntry, Pic16TakesThePageBitsOfTheResetVector) {
  TTempDir dir;
  auto mcu = LoadDevice("P16F877A");
  TImageBuilder image(false);
  image.Device("P16F877A", true);
  // A PIC16 GOTO carries only 11 address bits; bits 12 and 11 come from bits 4 and 3 of PCLATH
  // (0x0A). With both set the target is 0x1800 + 0x004 = 0x1804.
  image.Code(0, Word16(p16BSF, 0x0A, 4), 1).Code(1, Word16(p16BSF, 0x0A, 3), 1).Code(2, Word16(p16GOTO, 0x004), 1);
  // No dispatcher is attached: the entry is found from the loaded image alone.
  TPic16ICDDebugger d(mcu.get());
  d.LoadDebugInfo(image.Save(dir));
  int32_t index = -1, target = -1;
  d.FindEntry(index, target);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(target, 0x1804);
}

// ------------------------------------------------------------- the halt

TEST_P(IcdAdapters, AHaltOutsideTheProgramIsOutOfScope) {
  TAdapterRig r(GetParam());
  r.Debugger->Running = true;
  r.Dbg.PC = 0x4000;
  // The halt address has no code record, so the result is 1 and the RAM is not fetched. The call
  // also clears Running, which is why the second one returns 0.
  EXPECT_EQ(r.Debugger->SyncAfterHalt(), 1);
  EXPECT_FALSE(r.Dbg.Called("FetchRam"));
  EXPECT_EQ(r.Debugger->SyncAfterHalt(), 0) << "not running: nothing to do";
}

TEST_P(IcdAdapters, AHaltCopiesTheChangedRamWithItsMarks) {
  TAdapterRig r(GetParam());
  r.Debugger->Running = true;
  r.Dbg.PC = r.Address(7);
  // The register file already holds the value the target will report for 0x21, so the copy must
  // not mark that cell; 0x20 goes from 0 to 0xA5 and is marked.
  r.Debugger->Registers[0x21] = 0x11;
  r.Debugger->ChangedMap[0x50] = 1;
  r.Dbg.Ram = {{0x20, 0xA5}, {0x21, 0x11}};
  EXPECT_EQ(r.Debugger->SyncAfterHalt(), 0);
  EXPECT_EQ(r.Debugger->PC, r.Address(7));
  EXPECT_EQ(r.Debugger->CurrentLine(), 12);
  EXPECT_EQ(r.Debugger->Registers[0x20], 0xA5);
  EXPECT_EQ(r.Debugger->ChangedMap[0x20], 1);
  EXPECT_EQ(r.Debugger->ChangedMap[0x21], 0) << "unchanged";
  EXPECT_EQ(r.Debugger->ChangedMap[0x50], 0) << "old marks cleared";
  EXPECT_FALSE(r.Debugger->Running);
}

TEST_P(IcdAdapters, AFailedFetchLeavesTheRegisterFileAndItsMarks) {
  TAdapterRig r(GetParam());
  r.Debugger->Registers[0x20] = 0x33;
  r.Debugger->ChangedMap[0x21] = 1;
  r.Dbg.Ram = {{0x20, 0xA5}};
  r.Dbg.FetchResult = false;
  // A watched variable, so the PIC18 adapter reads something back.
  auto *w = new TWatchClass;
  w->RecordAddress = 0x20;
  w->Size = 1;
  r.Debugger->Variables.AddObject("_v", w);
  r.Debugger->Start();
  // Start has just cleared the cells and marks set at the top, so they are set again to give the
  // failed fetch something to preserve.
  r.Debugger->Registers[0x20] = 0x33;
  r.Debugger->ChangedMap[0x21] = 1;
  r.Debugger->Running = true;
  r.Dbg.PC = r.Address(7);
  EXPECT_EQ(r.Debugger->SyncAfterHalt(), 0);
  // Confirms that a fetch was tried and failed; without this the unchanged register could simply
  // mean that nothing was read.
  EXPECT_TRUE(r.Dbg.Called("FetchRam"));
  EXPECT_EQ(r.Debugger->Registers[0x20], 0x33);
  EXPECT_EQ(r.Debugger->ChangedMap[0x21], 1);
  // A direct ReadRam must treat a failed fetch the same way as the halt does.
  r.Debugger->ReadRam();
  EXPECT_EQ(r.Debugger->Registers[0x20], 0x33);
}

TEST(IcdAdaptersSync, Pic16ReadsTheWholeDataMemoryWhateverRangeWasLeft) {
  TAdapterRig r(false);
  // The range object is shared by all fetches, so a halt has to set it again instead of relying on
  // what the previous command left.
  r.Dbg.ReadRange = {false, false, 0x100, 0x1FF};  // as a Read Code leaves it
  r.Debugger->Running = true;
  r.Dbg.PC = 7;
  r.Debugger->SyncAfterHalt();
  ASSERT_EQ(r.Dbg.RamReads.size(), 1u);
  EXPECT_TRUE(r.Dbg.RamReads[0].WholeRange);
  EXPECT_TRUE(r.Dbg.RamReads[0].IncludeSfr);
}

// Watched variables as the debug image lists them: link name, image
// address (-1: none fixed), size.
struct TVar {
  const char *Key;
  int32_t Address, Size;
};

// Lets a PIC18 adapter halt with these variables and returns one tuple per RAM fetch, in order:
// whether the special function registers are included, the first and the last address.
std::vector<std::tuple<bool, int32_t, int32_t>> Reads(const std::vector<TVar> &vars) {
  TAdapterRig r(true);
  for (const TVar &v : vars) {
    auto *w = new TWatchClass;
    w->RecordAddress = v.Address;
    w->Size = v.Size;
    r.Debugger->Variables.AddObject(v.Key, w);
  }
  EXPECT_EQ(r.Debugger->Start(), 0);
  // SyncAfterHalt returns early unless Running is set and the address lies in the program, and
  // then no range would be recorded.
  r.Debugger->Running = true;
  r.Dbg.PC = r.Address(7);
  r.Debugger->SyncAfterHalt();
  std::vector<std::tuple<bool, int32_t, int32_t>> out;
  for (const TReadRange &rr : r.Dbg.RamReads) {
    EXPECT_FALSE(rr.WholeRange);
    out.emplace_back(rr.IncludeSfr, rr.First, rr.Last);
  }
  return out;
}

TEST(IcdAdaptersRamRanges, WatchedVariablesMergeIntoFewReads) {
  using R = std::vector<std::tuple<bool, int32_t, int32_t>>;
  // The list is not in address order. Cells 0x20-0x21 and 0x22 touch and join, while 0x30 to 0x33
  // is a separate read. Only the first read includes the special function registers, so they are
  // fetched once per halt.
  EXPECT_EQ(Reads({{"_c", 0x30, 4}, {"_a", 0x20, 2}, {"_b", 0x22, 1}}), (R{{true, 0x20, 0x22}, {false, 0x30, 0x33}}));
  // A lone one-byte variable is still read as two cells, 0x40 and 0x41.
  EXPECT_EQ(Reads({{"_one", 0x40, 1}}), (R{{true, 0x40, 0x41}}));
  // Overlapping and adjacent variables join; a local without a fixed
  // address and RAM at or above the GPR end are not read.
  EXPECT_EQ(Reads({{"_a", 0x60, 4}, {"_b", 0x61, 1}, {"_c", 0x64, 2}, {"_local", -1, 2}, {"_sfr", 0xF80, 1}}),
            (R{{true, 0x60, 0x65}}));
  // With nothing to watch there is no RAM fetch at all, not even for the special function
  // registers.
  EXPECT_EQ(Reads({}), R{});
}

TEST(IcdAdaptersSync, TheStopwatchCountGoesToAnEnabledPage) {
  struct TPage : IAdvBreakPage<5> {
    bool Enabled = true;
    // Stays -1 unless ShowStopwatchCount is called, which tells a page that was skipped from one
    // that was shown a count.
    int32_t Shown = -1;
    int32_t BreakpointCount() const override { return 5; }
    void SetBreakpointCount(int32_t) override {}
    int32_t FormWidthForBreakpoints() const override { return 0; }
    void ApplyLayout(const TAdvPageLayout &) override {}
    void CollectSettings(TAdvBreakSettings<5> &) override {}
    void ListEnabledBreakpoints(const TAdvBreakSettings<5> &, TStringList &) override {}
    void Show() override {}
    void Hide() override {}
    bool StopwatchEnabled() const override { return Enabled; }
    void ShowStopwatchCount(int32_t c) override { Shown = c; }
  } page;
  // The same count is offered both times; a disabled page must keep -1 and an enabled one must
  // show 1234.
  for (bool enabled : {false, true}) {
    TAdapterRig r(true);
    page.Enabled = enabled;
    page.Shown = -1;
    r.Dbg.Page18FJ = &page;
    r.Dbg.Stopwatch = 1234;
    r.Debugger->Running = true;
    r.Dbg.PC = r.Address(7);
    r.Debugger->SyncAfterHalt();
    EXPECT_EQ(page.Shown, enabled ? 1234 : -1);
  }
}

// ------------------------------------------------------------- memories

TEST_P(IcdAdapters, WritesGoToTheLinkExceptPcl) {
  TAdapterRig r(GetParam());
  const int32_t pcl = GetParam() ? 0xFF9 : 2;
  r.Debugger->WriteRegister(pcl, 0x12);
  r.Debugger->WriteRegister(0x20, 0x34);
  EXPECT_EQ(r.Dbg.Calls, std::vector<std::string>{"SetRamByte 20=34"});
  EXPECT_EQ(r.Debugger->Registers[0x20], 0x34);
  // The PCL write is dropped on both sides: nothing goes to the link, and the register file keeps
  // its old value.
  EXPECT_EQ(r.Debugger->Registers[size_t(pcl)], 0);
}

TEST_P(IcdAdapters, EepromTransfersCoverTheDevicesEeprom) {
  TAdapterRig r(GetParam());
  const int32_t size = r.Mcu->EepromSize;
  ASSERT_GT(size, 0);
  TEepromCopy window;
  window.Setup(size);
  r.Debugger->EepromWindow = &window;
  int refreshed = 0;
  r.Debugger->OnEepromRead = [&] { ++refreshed; };
  r.Dbg.ReadRange = {true, false, 0x100, 0x1FF};
  // The first and last cells lie on the edges of the device's EEPROM, and the third lies just past
  // it, so a loop running one cell too far would be caught.
  r.Dbg.Eeprom = {{0, 0x12}, {size - 1, 0x34}, {size, 0x56}};
  r.Debugger->ReadEeprom();
  EXPECT_TRUE(r.Dbg.ReadRange.WholeRange);
  EXPECT_EQ(window.EepromByte(0), 0x12);
  EXPECT_EQ(window.EepromByte(size - 1), 0x34);
  EXPECT_TRUE(window.Changed(size - 1));
  EXPECT_NE(window.EepromByte(size), 0x56) << "beyond the device's EEPROM";
  EXPECT_EQ(refreshed, 1);

  // The value is wider than a byte on purpose: only the low byte, 0xA5, may reach the link.
  window.SetEepromByte(3, 0x1A5);
  r.Debugger->WriteEeprom();
  EXPECT_EQ(int32_t(r.Dbg.Written.size()), size);
  EXPECT_EQ(r.Dbg.Written[3], 0xA5);
  // The store command must follow the last byte, because SetEepromByte by itself is only the
  // transfer into the dispatcher.
  EXPECT_EQ(r.Dbg.Calls.back(), "StoreEeprom");

  // A failed read leaves the window as it was.
  r.Dbg.FetchResult = false;
  // A new value at address 0 would replace 0x12 if the failed read were copied; the refresh
  // callback must stay silent too.
  r.Dbg.Eeprom = {{0, 0x77}};
  r.Debugger->ReadEeprom();
  EXPECT_EQ(window.EepromByte(0), 0x12);
  EXPECT_EQ(refreshed, 1);
}

TEST_P(IcdAdapters, ReadCodeFillsTheCodeWindowUpToTheRomSize) {
  TAdapterRig r(GetParam());
  TCodeCopy window;
  window.SetupForDevice(r.Debugger.get(), nullptr);
  r.Debugger->CodeWindow = &window;
  // The fake returns the fill XOR the address, so word 0 reads 0x1000 and the word at rom reads
  // 0x1000 ^ rom.
  r.Dbg.CodeFill = 0x1000;
  r.Debugger->ReadCode();
  const int32_t rom = r.Mcu->RomSize();
  EXPECT_EQ(window.CodeWord(0), 0x1000);
  EXPECT_EQ(window.CodeWord(rom), 0x1000 ^ rom);
  EXPECT_TRUE(window.Changed(rom));
  // RomSize is the last address filled, not a count: the word at rom is copied and the one after
  // it stays 0.
  EXPECT_EQ(window.CodeWord(rom + 1), 0);
}

TEST(IcdAdaptersPages, OnlyPic18ReachesTheAdvancedBreakpointPages) {
  TAdapterRig p18(true), p16(false);
  for (TAdapterRig *r : {&p18, &p16}) {
    TStringList list;
    r->Debugger->ShowAdvancedBreakpoints();
    r->Debugger->HideAdvancedBreakpoints();
    r->Debugger->ListAdvancedBreakpoints(list);
    r->Debugger->SetPeripheralFreeze(true);
    // The freeze setting is stored in the dispatcher's record for both families and leaves no
    // entry in Calls, so the logs compared below hold page commands only.
    EXPECT_TRUE(r->Dbg.StdDbgRec.PeripheralFreeze);
    r->Dbg.AdvancedBreakpointsEnabled = true;
    EXPECT_TRUE(r->Debugger->AdvancedBreakpointsEnabled());
    EXPECT_EQ(list.Count(), r == &p18 ? 1 : 0);
  }
  EXPECT_EQ(p18.Dbg.Calls, (std::vector<std::string>{"ShowAdvancedBreakpoints", "HideAdvancedBreakpoints"}));
  EXPECT_TRUE(p16.Dbg.Calls.empty());
}

TEST(IcdAdaptersDisassembly, Pic18SwitchesTheViewAtAnAddressBreakpoint) {
  TAdapterRig r(true);
  r.Debugger->CanHitBreakpoint = true;
  r.Debugger->PC = r.Address(7);
  r.Debugger->UpdateDisassemblyMode();
  EXPECT_FALSE(r.Debugger->DisassemblyMode) << "no breakpoint here";
  r.Breakpoints.AddAddress(r.Address(7));
  r.Debugger->UpdateDisassemblyMode();
  EXPECT_TRUE(r.Debugger->DisassemblyMode) << "halted at a listing breakpoint";
  // Back to the source at a line breakpoint the table holds.
  r.Breakpoints.Clear();
  // Called on the fake directly, this fills the breakpoint table while the list stays empty, so
  // the switch back to the source depends on the table alone.
  r.Dbg.SetBreakpoint(r.Address(7), true, 0, "");
  r.Debugger->UpdateDisassemblyMode();
  EXPECT_FALSE(r.Debugger->DisassemblyMode);
  // Without a breakpoint hit (a step) nothing changes.
  r.Debugger->CanHitBreakpoint = false;
  // The same address breakpoint switched the view earlier; with CanHitBreakpoint false it must
  // have no effect.
  r.Breakpoints.AddAddress(r.Address(7));
  r.Debugger->UpdateDisassemblyMode();
  EXPECT_FALSE(r.Debugger->DisassemblyMode);
}

}  // namespace
