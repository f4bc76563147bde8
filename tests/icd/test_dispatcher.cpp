// The ICD dispatcher's tables, texts and waits, without a target behind it.
#include <gtest/gtest.h>

#include "IcdDbgRig.h"

namespace {

// A PIC18 is selected first so that the empty name has something to undo: the family must go from
// 1 back to 0 and the device pointer to null. The empty name counts as a successful selection and
// an unknown one as a failure, yet both end in the same state.
TEST(IcdDispatcher, EmptyNameSelectsNoDeviceAndTheGettersGiveTheirEmptyValues) {
  TDbgRig rig;
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC18F4520"));
  EXPECT_EQ(rig.Dbg.Family(), 1);
  EXPECT_TRUE(rig.Dbg.SelectDevice(""));
  EXPECT_EQ(rig.Dbg.Family(), 0);
  EXPECT_EQ(rig.Dbg.FamilyName, "16F");
  EXPECT_EQ(rig.Dbg.CurrentDevice(), nullptr);
  EXPECT_EQ(rig.Dbg.DataMemorySize(), 0);
  EXPECT_EQ(rig.Dbg.ProgramMemorySize(), 0);
  EXPECT_EQ(rig.Dbg.EepromSize(), 0);
  EXPECT_EQ(rig.Dbg.BankCount(), 0);
  // With no device this getter falls back to a split of 128, whereas the size and count getters
  // around it fall back to 0.
  EXPECT_EQ(rig.Dbg.AccessBankSplit(), 128);
  EXPECT_EQ(rig.Dbg.UnusedBankShift(), 0);
  EXPECT_EQ(rig.Dbg.HardwareBreakpointCount(), 0);
  EXPECT_EQ(rig.Dbg.XYMemorySize(), 0);
  EXPECT_EQ(rig.Dbg.XYMemoryStart(), 0);
  EXPECT_EQ(rig.Dbg.Icd16F().HardwareBreakpoints, 0);
  // An unknown name: False, family 16F, no device.
  EXPECT_FALSE(rig.Dbg.SelectDevice("PIC99X1"));
  EXPECT_EQ(rig.Dbg.Family(), 0);
  EXPECT_EQ(rig.Dbg.CurrentDevice(), nullptr);
  // During a session the selection is refused and nothing changes.
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC16F877A"));
  // The flag alone is what makes SelectDevice refuse, so the test raises it by hand instead of
  // starting a session.
  rig.Dbg.SessionActive = true;
  EXPECT_FALSE(rig.Dbg.SelectDevice("PIC18F4520"));
  EXPECT_EQ(rig.Dbg.DeviceName, "PIC16F877A");
}

// A region's bounds are inclusive, so 0 to 0x1FFF gives 0x1FFF - 0 + 1 = 0x2000. That sum counts
// only when High lies above Low; otherwise the size is 0.
TEST(IcdDispatcher, GeometryOfTheShippedDevicesAndARegionWithHighEqualLow) {
  TDbgRig rig;
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC16F877A"));
  EXPECT_EQ(rig.Dbg.DataMemorySize(), 512);
  EXPECT_EQ(rig.Dbg.ProgramMemorySize(), 0x2000);
  EXPECT_EQ(rig.Dbg.EepromSize(), 256);
  EXPECT_EQ(rig.Dbg.HardwareBreakpointCount(), 1);
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC18F4520"));
  EXPECT_EQ(rig.Dbg.ProgramMemorySize(), 0x8000);
  EXPECT_EQ(rig.Dbg.EepromSize(), 256);
  // The engine keeps its own breakpoint count, which has to match the dispatcher's after each
  // selection.
  EXPECT_EQ(rig.Dbg.Icd18F().HardwareBreakpoints, rig.Dbg.HardwareBreakpointCount());

  // The odd device is a copy of an existing 16F record with a new name and two changed regions.
  // Adding it to slot 0 is enough for SelectDevice to find it by name.
  TDEVchipData odd = rig.Files.FamilySlots[0].front();
  odd.Name = "PIC16FODD";
  // High equal to Low would be one word by the inclusive sum (0x10 - 0x10 + 1), but the getter
  // must report 0, the same as for the reversed EEPROM region below.
  odd.pgmmem = {0x10, 0x10};
  odd.eedata = {0x20, 0x1F};
  rig.Files.FamilySlots[0].push_back(odd);
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC16FODD"));
  EXPECT_EQ(rig.Dbg.ProgramMemorySize(), 0);
  EXPECT_EQ(rig.Dbg.EepromSize(), 0);
}

// The user table has 16 slots kept in ascending address order. Free slots hold the family's empty
// address, which is the highest and so sorts behind the real entries.
TEST(IcdDispatcher, UserTableUpdatesInPlaceRefusesTheSeventeenthAndRecounts) {
  TDbgRig rig;
  TForm_Dbg &d = rig.Dbg;
  // 0x1FFF is the empty address of the family a new rig starts with. It marks a free slot and
  // therefore cannot be stored as a breakpoint.
  EXPECT_FALSE(d.SetBreakpoint(0x1FFF, true, 0, "empty"));
  EXPECT_TRUE(d.SetBreakpoint(0x30, true, 1, "a"));
  EXPECT_TRUE(d.SetBreakpoint(0x10, false, 2, "b"));
  EXPECT_TRUE(d.SetBreakpoint(0x30, false, 3, "a2"));  // the same address: updated in place
  // 0x30 was set before 0x10 but ends up behind it, and the second call for 0x30 took no extra
  // slot, so slot 2 is still free. The count is 0 because it covers active entries only and both
  // are now inactive.
  EXPECT_EQ(d.StdDbgRec.UserBreaks[0].Address, 0x10);
  EXPECT_EQ(d.StdDbgRec.UserBreaks[1].Address, 0x30);
  EXPECT_EQ(d.StdDbgRec.UserBreaks[1].Name, "a2");
  EXPECT_EQ(d.StdDbgRec.UserBreaks[2].Address, 0x1FFF);
  EXPECT_EQ(d.StdDbgRec.UserBreakCount, 0);
  // Two slots are taken already, so these 14 fill the table to 16. Only these are active, which
  // gives a count of 14.
  for (int i = 0; i < 14; ++i) EXPECT_TRUE(d.SetBreakpoint(0x100 + i, true, 0, ""));
  EXPECT_EQ(d.StdDbgRec.UserBreakCount, 14);
  // The table is full: refused, the table unchanged, the count recounted
  // after an entry's flag was changed behind the table's back.
  d.StdDbgRec.UserBreaks[0].Active = true;
  // Slot 0 holds the inactive entry at 0x10, whose flag has just been raised directly. The refused
  // call must still recount, giving 14 + 1 = 15.
  const auto before = d.StdDbgRec.UserBreaks;
  EXPECT_FALSE(d.SetBreakpoint(0x500, true, 0, "17th"));
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(d.StdDbgRec.UserBreaks[i].Address, before[i].Address);
  EXPECT_EQ(d.StdDbgRec.UserBreakCount, 15);
  // The range table takes the same address twice, then refuses.
  EXPECT_TRUE(d.SetRangeBreakpoint(0x40, 0, ""));
  // Unlike the user table, this one does not look for an equal address: the second call takes the
  // second and last slot.
  EXPECT_TRUE(d.SetRangeBreakpoint(0x40, 0, ""));
  EXPECT_FALSE(d.SetRangeBreakpoint(0x41, 0, ""));
  EXPECT_EQ(d.StdDbgRec.RangeBreaks[0].Address, 0x40);
  EXPECT_EQ(d.StdDbgRec.RangeBreaks[1].Address, 0x40);
  // The call table holds 8 and counts active entries.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(d.SetCallBreakpoint(0x80 - i, 0, ""));
  EXPECT_FALSE(d.SetCallBreakpoint(0x90, 0, ""));
  EXPECT_EQ(d.StdDbgRec.CallBreakCount, 8);
  // The addresses were entered from 0x80 down to 0x79. Finding the last one in slot 0 shows that
  // this table is sorted as well.
  EXPECT_EQ(d.StdDbgRec.CallBreaks[0].Address, 0x79);
  d.ClearCallBreakpoints();
  d.ClearBreakpoints();
  EXPECT_EQ(d.StdDbgRec.CallBreakCount, 0);
  EXPECT_EQ(d.StdDbgRec.UserBreakCount, 0);
  EXPECT_EQ(d.StdDbgRec.UserBreaks[15].Count, -1);
}

// The block holds 26 entries: 16 user, 8 call and 2 range breakpoints. An entry takes two bytes on
// PIC16 (52 in all) and three on PIC18 (78), low byte first. The return value is the 16-bit sum of
// the bytes: for an empty PIC16 block 26 * (0xFF + 0x1F) = 7436 = 0x1D0C.
TEST(IcdDispatcher, BreakpointBlocksOfBothFamilies) {
  TDbgRig rig;
  std::array<uint8_t, 256> buf{};
  // An empty PIC16 block: 26 times FF 1F, then zeros.
  EXPECT_EQ(rig.Dbg.BuildBreakpointBlock(buf), 0x1D0C);
  for (size_t i = 0; i < 52; i += 2) {
    EXPECT_EQ(buf[i], 0xFF);
    EXPECT_EQ(buf[i + 1], 0x1F);
  }
  for (size_t i = 52; i < 256; ++i) EXPECT_EQ(buf[i], 0) << i;

  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC18F4520"));
  // Selecting a device of the other family changes the empty address, so the tables must be
  // refilled with the new value. A leftover 0x1FFF would otherwise pass for a real breakpoint.
  EXPECT_EQ(rig.Dbg.EmptyBreakAddress, 0x1FFFFEu);
  EXPECT_EQ(rig.Dbg.StdDbgRec.RangeBreaks[1].Address, 0x1FFFFE);  // every table emptied
  EXPECT_EQ(rig.Dbg.StdDbgRec.CallBreaks[7].Address, 0x1FFFFE);
  // Active PIC18 addresses are halved when written: 0x0100 becomes 80 00 00 and 0x0104 becomes 82
  // 00 00.
  ASSERT_TRUE(rig.Dbg.SetBreakpoint(0x0100, true, 0, ""));
  ASSERT_TRUE(rig.Dbg.SetBreakpoint(0x0200, false, 0, ""));
  ASSERT_TRUE(rig.Dbg.SetRangeBreakpoint(0x0104, 0, ""));
  const uint16_t sum = rig.Dbg.BuildBreakpointBlock(buf);
  EXPECT_EQ((std::vector<uint8_t>{buf[0], buf[1], buf[2]}), (std::vector<uint8_t>{0x80, 0x00, 0x00}));
  // An inactive user entry is written as the empty address, unhalved.
  EXPECT_EQ((std::vector<uint8_t>{buf[3], buf[4], buf[5]}), (std::vector<uint8_t>{0xFE, 0xFF, 0x1F}));
  // Offset 72 is entry 24 at three bytes each, so the range entries follow the 16 user and 8 call
  // entries.
  EXPECT_EQ((std::vector<uint8_t>{buf[72], buf[73], buf[74]}), (std::vector<uint8_t>{0x82, 0x00, 0x00}));
  for (size_t i = 78; i < 256; ++i) EXPECT_EQ(buf[i], 0) << i;
  // The sum is rebuilt over all 256 bytes and cut to 16 bits at each step, so it would wrap in the
  // same way as the returned value.
  uint16_t expect = 0;
  for (uint8_t b : buf) expect = uint16_t(expect + b);
  EXPECT_EQ(sum, expect);
}

// The stop address depends on the call breakpoint. With one set it lies just behind the call:
// 0x123 + 1 on PIC16, and 0x400 + 4 on PIC18, where a CALL takes four bytes. With none, PIC16 gets
// its empty address 0x1FFF, and PIC18 gets 0xFFFFF, which is 0x1FFFFE halved.
TEST(IcdDispatcher, StepsSetTheirModesAndStopAddresses) {
  struct TCase {
    const char *Device;
    int32_t Call;  // -1: no call breakpoint
    uint32_t Stop;
  };
  for (const TCase &c : {TCase{"PIC16F877A", -1, 0x1FFF}, TCase{"PIC16F877A", 0x123, 0x124},
                         TCase{"PIC18F4520", -1, 0xFFFFF}, TCase{"PIC18F4520", 0x400, 0x404}}) {
    SCOPED_TRACE(std::string(c.Device) + " " + std::to_string(c.Call));
    // Each case needs a new rig: a call breakpoint left over would change the stop address, and a
    // session still active would make SelectDevice refuse.
    TDbgRig rig;
    ASSERT_TRUE(rig.Dbg.SelectDevice(c.Device));
    if (c.Call >= 0) {
      ASSERT_TRUE(rig.Dbg.SetCallBreakpoint(c.Call, 0, ""));
    }
    TIcdEngine &e = *rig.Dbg.Engine();
    rig.Dbg.StepOverCall();  // no session: nothing
    EXPECT_EQ(e.RunRequests, 0);
    rig.Dbg.SessionActive = true;
    // The freeze option is on during the steps, and the modes must still come out as plain 8, 2
    // and 4.
    rig.Dbg.StdDbgRec.PeripheralFreeze = true;
    rig.Dbg.StepOverCall();
    EXPECT_EQ(e.StopAddress, c.Stop);
    EXPECT_EQ(e.RunMode, 8);
    EXPECT_EQ(e.RunRequests, 1);
    rig.Dbg.StepIntoRange();
    EXPECT_EQ(e.RunMode, 2);
    rig.Dbg.StepOverRange();
    EXPECT_EQ(e.RunMode, 4);
    rig.Dbg.StepOut();  // no step out on these families
    // The three requests are those of the steps above; StepOut must add none.
    EXPECT_EQ(e.RunRequests, 3);
    EXPECT_FALSE(rig.Dbg.CanStepOut());
  }
}

// Run only files a request and does not mark the target as running; the handler of the run result
// does that. The test therefore sets TargetRunning itself to reach the halting branch.
TEST(IcdDispatcher, RunWhileRunningHaltsAndRunFromResetAlwaysStarts) {
  TDbgRig rig;
  std::vector<int> status;
  rig.Dbg.OnStatus = [&](uint8_t c) { status.push_back(c); };
  TIcdEngine &e = *rig.Dbg.Engine();
  rig.Dbg.Run();
  EXPECT_EQ(e.RunRequests, 0);
  rig.Dbg.SessionActive = true;
  rig.Dbg.Run();
  EXPECT_EQ(e.RunRequests, 1);
  EXPECT_EQ(e.RunMode, 1);
  rig.Dbg.TargetRunning = true;
  rig.Dbg.Run();
  EXPECT_EQ(e.HaltRequests, 1);
  // The target still counts as running here, so the argument has to win over the halting branch
  // and lead to a reset request.
  rig.Dbg.RunOrHalt(true);
  EXPECT_EQ(e.ResetRequests, 1);
  // The codes belong to the run, the halt and the reset, in that order. The first Run, made
  // without a session, reports nothing.
  EXPECT_EQ(status, (std::vector<int>{8, 4, 8}));
}

// The same code can mean different things per message: -7 is a transfer error for a run but
// unknown for a halt. Stop, run, halt and reset turn an unlisted code into a text with its number,
// while the read messages give an empty text, which means no box. The family index matters only
// for the read texts.
TEST(IcdDispatcher, EveryResultTextIsExact) {
  struct TCase {
    uint32_t Msg;
    int32_t Result;
    int32_t Family;
    const char *Text;  // "" for no box
  };
  const TCase cases[] = {
      {WM_ICD_STOP_DONE, -2, 0, "kolvaICD:\r\n- Error Stopping Debugger\r\n- USB Driver already closed."},
      {WM_ICD_STOP_DONE, -1, 0, "kolvaICD:\r\n- Error Stopping Debugger\r\n- ICD Mode already deactivated."},
      {WM_ICD_STOP_DONE, -5, 0, "kolvaICD:\r\n- Error Stopping Debugger\r\n- Unknown Error: (-5)"},
      {WM_ICD_RUN_DONE, -7, 0, "kolvaICD:\r\n- Error Running Debugger\r\n- EP3 Buffer Transfer Error."},
      {WM_ICD_RUN_DONE, -1, 1, "kolvaICD:\r\n- Error Running Debugger\r\n- ICD disabled."},
      {WM_ICD_RUN_DONE, 3, 1, "kolvaICD:\r\n- Error Running Debugger\r\n- Unknown Error: (3)"},
      {WM_ICD_HALT_DONE, -1, 0, "kolvaICD:\r\n- Error Pausing Debugger\r\n- ICD disabled."},
      {WM_ICD_HALT_DONE, -7, 0, "kolvaICD:\r\n- Error Pausing Debugger\r\n- Unknown Error: (-7)"},
      {WM_ICD_RESET_DONE, -7, 0, "kolvaICD:\r\n- Error Resetting Debugger\r\n- EP3 Buffer Transfer Error."},
      {WM_ICD_RESET_DONE, -1, 0, "kolvaICD:\r\n- Error Resetting Debugger\r\n- ICD disabled."},
      {WM_ICD_RESET_DONE, -4, 0, "kolvaICD:\r\n- Error Resetting Debugger\r\n- Unknown Error: (-4)"},
      {WM_ICD_READ_RAM_DONE, -2, 1, "kolvaICD for PIC18F:\r\n- Reading RAM Error\r\n- kolvaICD Running."},
      {WM_ICD_READ_RAM_DONE, -1, 0, "kolvaICD for PIC16F:\r\n- Reading RAM Error\r\n- kolvaICD Disabled."},
      {WM_ICD_READ_RAM_DONE, -7, 0, "kolvaICD for PIC16F:\r\n- Reading RAM Error\r\n- EP3 Buffer Transfer Error."},
      {WM_ICD_READ_RAM_DONE, -3, 0, ""},
      {WM_ICD_READ_CODE_DONE, -2, 0, "kolvaICD for PIC16F:\r\n- Reading CODE Error\r\n- kolvaICD Running."},
      {WM_ICD_READ_CODE_DONE, -1, 7, "kolvaICD for PIC18FJ:\r\n- Reading CODE Error\r\n- kolvaICD Disabled."},
      {WM_ICD_READ_EEPROM_DONE, -2, 1, "kolvaICD for PIC18F:\r\n- Reading DATA Error\r\n- kolvaICD Running."},
      {WM_ICD_READ_EEPROM_DONE, -1, 5, "kolvaICD for dsPIC30F:\r\n- Reading DATA Error\r\n- kolvaICD Disabled."},
      {WM_ICD_READ_EEPROM_DONE, -1, 2, ""},
  };
  for (const TCase &c : cases)
    EXPECT_EQ(IcdResultText(c.Msg, c.Result, c.Family), c.Text) << c.Msg << " " << c.Result;
  struct TConnect {
    int32_t R;
    const char *Tail;
  };
  // -7 is checked here because a connect has no text of its own for it and must fall through to
  // the numbered one.
  for (const TConnect &c : {TConnect{-1, "Can't open USB Driver."}, TConnect{-2, "ICD Mode already activated."},
                            TConnect{-3, "Firmware doesn't exist."}, TConnect{-4, "Old Firmware (ICD not supported)."},
                            TConnect{-5, "ICD Firmware is old."}, TConnect{-6, "Programmer activated."},
                            TConnect{-8, "PIC Clock Error."}, TConnect{-7, "Unknown Error: (-7)"}})
    EXPECT_EQ(IcdConnectText(c.R), std::string("kolvaICD:\r\n- Error Starting Debugger\r\n- ") + c.Tail);
  EXPECT_EQ(IcdFetchTimeoutText(WM_ICD_READ_EEPROM_DONE, 1),
            "kolvaICD for PIC18F:\r\n- Reading DATA Error\r\n- Time-out.");
}

// Messages reach the handlers in two ways here: PostMessage only queues until the clock is pumped,
// while HandleMessage acts at once. A failed stop must leave the session active and must not call
// OnSessionEnded; only result 0 ends it.
TEST(IcdDispatcher, ResultHandlersKeepTheSessionStateAndShowTheirBoxes) {
  TDbgRig rig;
  TForm_Dbg &d = rig.Dbg;
  int ended = 0, resets = 0;
  d.OnSessionEnded = [&] { ++ended; };
  d.OnReset = [&] { ++resets; };
  d.SessionActive = true;
  d.PostMessage(WM_ICD_STOP_DONE, -1);
  EXPECT_TRUE(d.SessionActive);  // posted, not yet handled
  rig.Link.Clock.Pump();
  EXPECT_TRUE(d.SessionActive);
  EXPECT_EQ(ended, 0);
  ASSERT_EQ(rig.Link.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Link.Presenter.Shown[0].Kind, TMsgKind::Error);
  d.HandleMessage(WM_ICD_RUN_DONE, 0);
  EXPECT_TRUE(d.TargetRunning);
  d.HandleMessage(WM_ICD_TARGET_HALTED, 5);
  EXPECT_FALSE(d.TargetRunning);
  EXPECT_EQ(rig.Halts, 1);
  d.HandleMessage(WM_ICD_RESET_DONE, -7);
  EXPECT_FALSE(d.TargetRunning);  // a reset-and-run that did not start
  // OnReset is called even though the reset reported an error, so listeners cannot take the call
  // as proof that the target runs.
  EXPECT_EQ(resets, 1);
  d.HandleMessage(WM_ICD_RESET_DONE, 0);
  EXPECT_TRUE(d.TargetRunning);
  d.HandleMessage(WM_ICD_STOP_DONE, 0);
  EXPECT_FALSE(d.SessionActive);
  EXPECT_EQ(ended, 1);
  // One box comes from the failed stop and one from the failed reset; the successful results and
  // the halt add none.
  EXPECT_EQ(rig.Link.Presenter.Shown.size(), 2u);
}

TEST(IcdDispatcher, FetchesReturnAtOnceWithoutASessionAndGiveUpAfterTenSeconds) {
  TDbgRig rig;
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC16F877A"));
  // The time is noted first because an unchanged clock is the proof that the three fetches did not
  // wait.
  const TMicros start = rig.Link.Clock.Now();
  rig.Dbg.FetchRam();
  rig.Dbg.FetchCode();
  rig.Dbg.FetchEeprom();
  EXPECT_EQ(rig.Link.Clock.Now(), start);
  EXPECT_FALSE(rig.Dbg.FetchBusy);
  EXPECT_TRUE(rig.Link.Presenter.Shown.empty());
  // A session whose requests nobody serves (no poll timer).
  rig.Dbg.SessionActive = true;
  rig.Dbg.ReadRange.WholeRange = false;
  rig.Dbg.ReadRange.First = 0x20;
  rig.Dbg.ReadRange.Last = 0x2F;
  rig.Dbg.FetchRam();
  EXPECT_FALSE(rig.Dbg.FetchBusy);
  // The wait may overshoot the ten seconds by the length of its last step, so the upper bound
  // leaves one second of room.
  EXPECT_GE(rig.Link.Clock.Now() - start, Seconds(10));
  EXPECT_LT(rig.Link.Clock.Now() - start, Seconds(11));
  ASSERT_EQ(rig.Link.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Link.Presenter.Shown[0].Text, "kolvaICD for PIC16F:\r\n- Reading RAM Error\r\n- Time-out.");
  EXPECT_EQ(rig.Dbg.Icd16F().RamReadRequests, 0);  // withdrawn
  // A family without an engine: no request can be served.
  rig.Dbg.SessionActive = false;
  // The session flag had to be dropped first, since SelectDevice refuses during a session. It is
  // raised again afterwards so that FetchEeprom gets past its session check.
  ASSERT_TRUE(rig.Dbg.SelectDevice(""));
  rig.Dbg.SessionActive = true;
  rig.Dbg.SetFamily(2);
  rig.Dbg.FetchEeprom();
  // The only box is still the one from the RAM time-out.
  EXPECT_EQ(rig.Link.Presenter.Shown.size(), 1u);
}

// The width grows by 201 per breakpoint plus 5: 206, 407, 608. The button positions fit half the
// width less half a button for Cancel, each half rounded down (203 - 25 = 178, 304 - 50 = 254). OK
// and Apply lie a button and a quarter to either side, 62 or 126 pixels.
TEST(IcdDispatcher, AdvancedPagesAreSizedLaidOutAndListed) {
  // The layout is a pure function: two breakpoints, width 407 and 50-pixel
  // buttons; three, 101-pixel buttons.
  const TAdvPageLayout two = AdvPageLayout18(2);
  EXPECT_EQ(two.Width, 407);
  EXPECT_EQ(two.ButtonWidth, 50);
  EXPECT_EQ(two.CancelLeft, 178);
  EXPECT_EQ(two.OkLeft, 116);
  EXPECT_EQ(two.ApplyLeft, 240);
  const TAdvPageLayout three = AdvPageLayout18(3);
  EXPECT_EQ(three.Width, 608);
  EXPECT_EQ(three.ButtonWidth, 101);
  EXPECT_EQ(three.CancelLeft, 254);
  EXPECT_EQ(three.OkLeft, 128);
  EXPECT_EQ(three.ApplyLeft, 380);
  EXPECT_EQ(AdvPageWidth(1), 206);

  TDbgRig rig;
  TFakeAdvPage<1> page16;
  TFakeAdvPage<3> page18;
  // The dispatcher reaches its pages through these pointers, so they must be set before anything
  // is shown. The selected family decides which of the two appears.
  rig.Dbg.Page16F = &page16;
  rig.Dbg.Page18F = &page18;
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC16F877A"));
  rig.Dbg.ShowAdvancedBreakpoints();
  EXPECT_TRUE(page16.Visible);
  EXPECT_FALSE(page18.Visible);
  EXPECT_EQ(page16.Layout.Width, 206);
  EXPECT_EQ(page16.Layout.ApplyLeft, 52);
  rig.Dbg.HideAdvancedBreakpoints();
  EXPECT_FALSE(page16.Visible);
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC18F4520"));
  rig.Dbg.ShowAdvancedBreakpoints();
  EXPECT_TRUE(page18.Visible);
  EXPECT_EQ(page18.Count, rig.Dbg.HardwareBreakpointCount());
  EXPECT_EQ(page18.Layout.Width, AdvPageWidth(page18.Count));
  // Index 2 is the third breakpoint; the list names entries by this zero-based index.
  rig.Dbg.Icd18F().AdvSettings.Enabled[2] = true;
  TStringList list;
  rig.Dbg.ListAdvancedBreakpoints(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0], "advanced breakpoint 2");
  // Selecting a device resets the engine's settings.
  ASSERT_TRUE(rig.Dbg.SelectDevice("PIC18F4520"));
  // The same device is selected again, so the reset must not depend on the device actually
  // changing.
  EXPECT_FALSE(rig.Dbg.Icd18F().AdvSettings.Enabled[2]);
  EXPECT_EQ(rig.Dbg.Icd18F().AdvSettings.Address[2], 0x1FFFFEu);
}

// SetFamily has to switch the engine and the dispatcher's empty address together. If the two
// disagreed, a free slot could be taken for a breakpoint.
TEST(IcdDispatcher, EveryFamilyHasItsEngineFromTheStart) {
  TDbgRig rig;
  for (int32_t f = 0; f < IcdFamilyCount; ++f) {
    SCOPED_TRACE(FamilyNames[f]);
    rig.Dbg.SetFamily(f);
    ASSERT_NE(rig.Dbg.Engine(), nullptr);
    EXPECT_EQ(rig.Dbg.Engine()->FamilyIndex, f);
    EXPECT_EQ(rig.Dbg.Engine()->EmptyAddress, rig.Dbg.EmptyBreakAddress);
  }
}

}  // namespace
