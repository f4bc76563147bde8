// The programming of the PIC18 forms on the simulated programmer with a
// simulated PIC18 in the socket: the packets of the session, the erase, the
// reads and the writes, and round trips on one device of every
// configuration group.
#include <gtest/gtest.h>

#include <random>

#include "Program18Rig.h"

namespace {

// A random image: program memory, EEPROM, IDs; the configuration the
// controls give after a few picks.
void RandomImage(TProgram18Rig &r, uint32_t seed) {
  RandomMemories(r, seed);
  TFormControls &c = r.Form->Controls;
  c.UserSelect("ComboBox_WDTEN", 0);
  c.UserSelect("ComboBox_WDTPS", 5);
  c.UserSelect("ComboBox_PWRTEN", 0);
  if (!UnhidingBox(r).empty()) c.UserCheck(UnhidingBox(r), true);
  if (c.Find("CheckBox_EBTRB")) c.UserCheck("CheckBox_EBTRB", true);
  r.Form->CollectConfigWords();
}

}  // namespace

// ------------------------------------------------------------ packets

TEST(Pic18NewProgram, TablePointerIsOnePacketOfSixInstructions) {
  TProgram18Rig r("PIC18F4520");
  ASSERT_TRUE(r.Usb.OpenSession());
  for (uint32_t address : {0x3C0005u, 0x3FFFFEu, 0x1234567u}) {
    r.Form->SetTablePointer(address);
    ASSERT_EQ(r.Usb.QueueCount(), 1);
    const TQueuedCommand &q = r.Usb.QueuedCommand(0);
    EXPECT_EQ(q.ExpectedReply, 0);
    std::string text = "[";
    for (uint8_t b : q.Bytes()) text += (text.size() > 1 ? " " : "") + IntToHex(b, 2);
    EXPECT_EQ(text + "]", TablePointerText(address));
    r.Usb.RunCommandQueue();
  }
  EXPECT_EQ(TablePointerText(0x3C0005),
            "[08 00 3C 0E 08 00 F8 6E 08 00 00 0E 08 00 F7 6E 08 00 05 0E 08 00 F6 6E]");
  r.Usb.CloseSession();
}

// An erase: entry, the device's key, NOP, the erase wait, exit; one run for
// the six erase packets.
TEST(Pic18NewProgram, EraseSendsTheDevicesKey) {
  struct TCase {
    const char *Device, *High, *Low;
  };
  for (const TCase &c : {TCase{"PIC18F8722", "[08 0C FF FF]", "[08 0C 87 87]"},
                         TCase{"PIC18F4520", "[08 0C 0F 0F]", "[08 0C 87 87]"},
                         TCase{"PIC18F8490", "[08 0C 01 01]", "[08 0C 8A 8A]"},
                         TCase{"PIC18F2410", "[08 0C 0F 0F]", "[08 0C 87 87]"}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    r.Chip->Program(0x40) = 0x00;
    EXPECT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
    const std::vector<std::string> expected = {"[0F 1A]", "[01 01]", TablePointerText(0x3C0005), c.High,
                                               TablePointerText(0x3C0004), c.Low, "[08 00 00 00]", "[0A 01]",
                                               "[01 02]", "[0F 00]"};
    EXPECT_EQ(r.PacketTexts(), expected);
    EXPECT_EQ(r.Chip->Erases, 1);
    EXPECT_EQ(r.Chip->ReadByte(0x40), 0xFF);
    ExpectClean(r);
  }
  // A chip of another programming group keeps its data.
  TProgram18Rig other("PIC18F4520", "PIC18F8722");
  other.Chip->Program(0x40) = 0x00;
  other.Form->EraseDevice();
  EXPECT_EQ(other.Chip->Erases, 0);
  EXPECT_EQ(other.Chip->ReadByte(0x40), 0x00);
}

// The configuration read-back of verify and blank check: with CFGS clear
// on the devices with EEPROM and the PIC18F4610 group, set on the PIC18F8490
// group; a read sets it on all of them.
TEST(Pic18NewProgram, ConfigurationReadBackPreparation) {
  struct TCase {
    const char *Device, *First, *Check, *Read;
  };
  for (const TCase &c : {TCase{"PIC18F8722", "[08 00 A6 8E]", "[08 00 A6 9C]", "[08 00 A6 8C]"},
                         TCase{"PIC18F4520", "[08 00 A6 8E]", "[08 00 A6 9C]", "[08 00 A6 8C]"},
                         TCase{"PIC18F4680", "[08 00 A6 8E]", "[08 00 A6 9C]", "[08 00 A6 8C]"},
                         TCase{"PIC18F4610", "[08 00 A6 8E]", "[08 00 A6 9C]", "[08 00 A6 8C]"},
                         TCase{"PIC18F8490", "[08 00 A6 94]", "[08 00 A6 8C]", "[08 00 A6 8C]"}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    const std::string config = TablePointerText(0x300000);
    const std::vector<std::string> check = {config, c.First, c.Check, "[09 09]"};
    r.State.VerifyCode = r.State.VerifyIds = r.State.VerifyData = false;
    r.State.VerifyConfig = true;
    ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
    EXPECT_TRUE(r.Sent(check));
    EXPECT_EQ(r.State.ConfigErrors, 0);
    r.Forget();
    ASSERT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
    EXPECT_TRUE(r.Sent(check));
    EXPECT_EQ(r.State.ConfigErrors, 0);
    r.Forget();
    ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
    EXPECT_TRUE(r.Sent({config, c.First, c.Read, "[09 09]"}));
    ExpectClean(r);
  }
}

// Program-memory rows: the table pointer, the table writes in packets of 4
// or 8, the programming wait; blank rows send nothing.
TEST(Pic18NewProgram, ProgramRowsAndTheirPackets) {
  {
    TProgram18Rig r("PIC18F4580");  // 8-byte rows
    const uint8_t row[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    std::copy(std::begin(row), std::end(row), r.State.ProgramImage.begin() + 0x140);
    r.State.WriteIds = r.State.WriteData = r.State.WriteConfig = false;
    r.State.VerifyChipWrites = false;
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
    EXPECT_TRUE(r.Sent({"[08 00 A6 8E]", "[08 00 A6 9C]", TablePointerText(0x140),
                        "[08 0D 12 34 08 0D 56 78 08 0D 9A BC 08 0F DE F0]", "[0A 02]"}));
    EXPECT_EQ(r.CountOf("[0A 02]"), 1u);  // every other row is blank
    ExpectClean(r);
  }
  struct TCase {
    const char *Device;
    size_t Packets, Bytes;
  };
  for (const TCase &c : {TCase{"PIC18F4620", 4, 32}, TCase{"PIC18F8722", 8, 16}, TCase{"PIC18F4520", 4, 16},
                         TCase{"PIC18F8490", 2, 16}, TCase{"PIC18F2610", 8, 16}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    const uint32_t at = 3 * r.Device().WriteBlock;
    r.B(at + r.Device().WriteBlock - 1) = 0x00;  // one byte of the row
    r.State.WriteIds = r.State.WriteData = r.State.WriteConfig = false;
    r.State.VerifyChipWrites = false;
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
    const auto p = r.PacketTexts();
    const auto tp = std::find(p.begin(), p.end(), TablePointerText(at));
    ASSERT_NE(tp, p.end());
    for (size_t i = 1; i <= c.Packets; ++i) {
      EXPECT_EQ(tp[ptrdiff_t(i)].size(), c.Bytes * 3 + 1);
      EXPECT_EQ(tp[ptrdiff_t(i)].find("08 0F"), i == c.Packets ? c.Bytes * 3 - 12 + 1 : std::string::npos);
    }
    EXPECT_EQ(tp[ptrdiff_t(c.Packets) + 1], "[0A 02]");
    EXPECT_EQ(r.Chip->ReadByte(at + r.Device().WriteBlock - 1), 0x00);
    ExpectClean(r);
  }
}

// The ID packet carries all eight bytes, blank ones too; the EEPROM stream
// is its announcement and one 56-byte packet per cell, blank cells too.
TEST(Pic18NewProgram, IdPacketAndEepromStream) {
  TProgram18Rig r("PIC18F2520");
  r.State.WriteCode = r.State.WriteConfig = false;
  r.State.VerifyChipWrites = false;
  r.State.EepromImage[0x5A] = 0x42;
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  EXPECT_TRUE(r.Sent({TablePointerText(0x200000), "[08 0D FF FF 08 0D FF FF 08 0D FF FF 08 0F FF FF]", "[0A 02]"}));
  const auto p = r.PacketTexts();
  const auto announce = std::find(p.begin(), p.end(), "[0C 00 01]");
  ASSERT_NE(announce, p.end());
  ASSERT_GE(p.end() - announce, 257);
  for (int i = 1; i <= 256; ++i) {
    const std::string &packet = announce[i];
    ASSERT_EQ(packet.size(), 56u * 3 + 1) << i;
    EXPECT_EQ(packet.substr(0, 3), i == 0x5B ? "[42" : "[FF") << i;
  }
  EXPECT_EQ(announce[257], "[01 02]");
  EXPECT_EQ(r.Chip->Eeprom(0x5A), 0x42);
  ExpectClean(r);
}

// The EEPROM cell reads of a 1024-byte and a 256-byte device.
TEST(Pic18NewProgram, EepromCellReads) {
  TProgram18Rig big("PIC18F8722");
  big.Chip->Eeprom(0x1A5) = 0x3C;
  ASSERT_EQ(big.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_TRUE(big.Sent({"[08 00 A5 0E]", "[08 00 A9 6E]", "[08 00 01 0E]", "[08 00 AA 6E]", "[08 00 A6 80]",
                        "[08 00 A8 50]", "[08 00 F5 6E]", "[08 00 00 00]", "[09 02]"}));
  EXPECT_TRUE(big.Sent({"[08 00 A6 9E]", "[08 00 A6 9C]", "[08 00 00 0E]", "[08 00 A9 6E]", "[08 00 00 0E]",
                        "[08 00 AA 6E]"}));
  EXPECT_EQ(big.State.EepromImage[0x1A5], 0x3C);
  EXPECT_EQ(big.CountOf("[09 02]"), 1024u);
  ExpectClean(big);
  TProgram18Rig small("PIC18F4580");
  small.Chip->Eeprom(0x5A) = 0xC3;
  ASSERT_EQ(small.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_TRUE(small.Sent({"[08 00 5A 0E]", "[08 00 A9 6E]", "[08 00 A6 80]", "[08 00 A8 50]", "[08 00 F5 6E]",
                          "[08 00 00 00]", "[09 02]"}));
  EXPECT_EQ(small.CountOf("[08 00 AA 6E]"), 0u);
  EXPECT_EQ(small.State.EepromImage[0x5A], 0xC3);
  ExpectClean(small);
}

// The configuration writes: pairs with WRTC's pair (0x30000A/B) last, or
// every byte twice in address order.
TEST(Pic18NewProgram, ConfigurationWriteOrders) {
  {
    TProgram18Rig r("PIC18F4520");
    r.State.WriteCode = r.State.WriteIds = r.State.WriteData = false;
    r.State.VerifyChipWrites = false;
    r.Form->Controls.UserCheck("CheckBox_WRTC", true);
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
    const auto p = r.PacketTexts();
    std::vector<std::string> pointers;
    for (const std::string &s : p)
      if (s.size() == 24 * 3 + 1 && s.substr(0, 12) == "[08 00 30 0E") pointers.push_back(s);
    const std::vector<std::string> expected = {TablePointerText(0x300000), TablePointerText(0x300002),
                                               TablePointerText(0x300004), TablePointerText(0x300006),
                                               TablePointerText(0x300008), TablePointerText(0x30000C),
                                               TablePointerText(0x30000A)};
    EXPECT_EQ(pointers, expected);
    EXPECT_TRUE(r.Sent({"[08 00 A6 8E]", "[08 00 A6 8C]", TablePointerText(0x300000), "[08 0F 00 FF]", "[0A 02]",
                        "[08 00 01 0E]", "[08 00 F6 6E]", "[08 0F FF 07]", "[0A 02]"}));
    EXPECT_TRUE(r.Sent({TablePointerText(0x30000A), "[08 0F 0F FF]", "[0A 02]", "[08 00 0B 0E]", "[08 00 F6 6E]",
                        "[08 0F FF C0]", "[0A 02]", "[01 02]"}));
    EXPECT_EQ(r.Chip->Config(11), 0xC0);  // WRTC programmed last
    ExpectClean(r);
  }
  TProgram18Rig r("PIC18F8490");
  r.State.WriteCode = r.State.WriteIds = r.State.WriteData = false;
  r.State.VerifyChipWrites = false;
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  EXPECT_TRUE(r.Sent({"[08 00 A6 84]", "[08 00 A6 8C]", TablePointerText(0x300000), "[08 0F 00 00]", "[0A 02]",
                      "[08 0F 00 00]", "[0A 02]", "[08 00 F6 2A]", "[08 0F 07 07]", "[0A 02]", "[08 0F 07 07]",
                      "[0A 02]", TablePointerText(0x300002)}));
  EXPECT_TRUE(r.Sent({TablePointerText(0x30000C), "[08 0F 01 01]", "[0A 02]", "[08 0F 01 01]", "[0A 02]",
                      "[08 00 F6 2A]", "[08 0F 00 00]", "[0A 02]", "[08 0F 00 00]", "[0A 02]", "[01 02]"}));
  ExpectClean(r);
}

// ------------------------------------------------------------ round trips

// One device of every configuration group (and the 8-write PIC18F4620, the
// members whose forms claim bits their chips lack): write with both
// verifications, verify, read back, erase, blank check.
TEST(Pic18NewProgram, RoundTripsOnEveryGroup) {
  for (const char *device : {"PIC18F8722", "PIC18F6722", "PIC18F8490", "PIC18F8410", "PIC18F4680", "PIC18F4580",
                             "PIC18F4550", "PIC18F2550", "PIC18F4520", "PIC18F4480", "PIC18F4610", "PIC18F4620",
                             "PIC18F6310"}) {
    SCOPED_TRACE(device);
    TProgram18Rig r(device);
    RandomImage(r, 18);
    RoundTrip(r);
  }
}

// The write's verification reports what differs and ends the write before
// the configuration. A chip of another programming group ignores the erase
// key, and its flash cannot set the bits programmed before.
TEST(Pic18NewProgram, AFailedVerificationStopsTheWrite) {
  struct TCase {
    const char *Device;
    const char *Text;
  };
  for (const TCase &c : {TCase{"PIC18F4520",
                               "\tProgramming FAILED !\t\t\r\n\r\n- Program: 2 Error(s)\r\n- EEPROM: 0 Error(s)\r\n- "
                               "IDs        : 0 Error(s)"},
                         TCase{"PIC18F4610",
                               "\tProgramming FAILED !\t\t\r\n\r\n- Program: 2 Error(s)\r\n- IDs        : 0 Error(s)"}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device, "PIC18F8722");
    r.Chip->Program(0x10) = 0x00;
    r.Chip->Program(0x11) = 0x00;
    r.B(0x10) = r.B(0x11) = 0x5A;
    r.State.SwitchList.Add("W");
    EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Aborted);
    ASSERT_EQ(r.MessageTexts().size(), 1u);
    EXPECT_EQ(r.MessageTexts()[0], c.Text);
    EXPECT_FALSE(r.Sent({TablePointerText(0x300000)}));
    EXPECT_FALSE(r.Chip->ProgramMode());
    EXPECT_FALSE(r.Form->InSession());
    EXPECT_EQ(r.C("Label_DevStatus").Text, "Idle");
    EXPECT_EQ(r.State.SwitchList.Count(), 0);
  }
}

// A configuration the chip does not keep fails the second verification.
TEST(Pic18NewProgram, AFailedConfigurationVerification) {
  TProgram18Rig r("PIC18F4520", "PIC18F4420");  // the smaller chip lacks CP2 and CP3
  r.State.WriteCode = r.State.WriteIds = r.State.WriteData = false;
  EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Aborted);
  ASSERT_EQ(r.MessageTexts().size(), 1u);
  EXPECT_EQ(r.MessageTexts()[0], "\tProgramming FAILED !\t\t\r\n\r\n- Configuration Word(s)");
  EXPECT_EQ(r.State.ConfigErrors, 3);  // bytes 8, 10 and 12
  EXPECT_FALSE(r.Chip->ProgramMode());
}

// A chip of another device reads as "Other !", with its revision.
TEST(Pic18NewProgram, AnotherDeviceReadsAsOther) {
  TProgram18Rig r("PIC18F4520", "PIC18F4420");
  EXPECT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_EQ(r.C("Label_DevType").Text, "Other !");
  EXPECT_EQ(r.C("Label_DevRev").Text, "2");
  EXPECT_EQ(r.B(0x3FFFFE), uint8_t(0x0086 << 5 | 2));
  EXPECT_EQ(r.B(0x3FFFFF), uint8_t(0x0086 << 5 >> 8));
  TProgram18Rig same("PIC18F6410", "PIC18F6490");
  EXPECT_EQ(same.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_EQ(same.C("Label_DevType").Text, "PIC18F6490");
}

// ------------------------------------------------------------ decisions

// The blank check counts the IDs and the configuration whatever Verify
// flags a verified write left behind.
TEST(Pic18NewProgram, BlankCheckAlwaysCountsIdsAndConfiguration) {
  TProgram18Rig r("PIC18F4520");
  r.Chip->Id(3) = 0x00;
  r.Chip->Config(2) = 0x00;
  r.State.VerifyIds = r.State.VerifyConfig = false;
  EXPECT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
  EXPECT_EQ(r.State.IdErrors, 1);
  EXPECT_EQ(r.State.ConfigErrors, 1);
  EXPECT_EQ(r.State.CodeErrors, 0);
}

// A read that ends early changes no image; the device type is shown only
// when both ID bytes arrived; an abort in the EEPROM stage is an abort.
TEST(Pic18NewProgram, AReadThatEndsEarlyChangesNothing) {
  TProgram18Rig r("PIC18F4520");
  r.Chip->Program(0) = 0x12;
  r.B(0) = 0x77;
  r.State.EepromImage[0] = 0x66;
  // Esc during the EEPROM stage: the 100th [09 02].
  int shifts = 0;
  r.Tap->OnPacket = [&](int) {
    if (r.Tap->Packets.size() && r.Tap->Packets.back() == std::vector<uint8_t>{0x09, 0x02} && ++shifts == 100)
      r.State.AbortRequested = true;
  };
  EXPECT_EQ(r.Form->ReadDevice(), TOpResult::Aborted);
  EXPECT_EQ(r.B(0), 0x77);
  EXPECT_EQ(r.State.EepromImage[0], 0x66);
  EXPECT_FALSE(r.Chip->ProgramMode());
  EXPECT_EQ(r.C("Label_DevStatus").Text, "Idle");
  r.Tap->OnPacket = nullptr;
  // The second device ID byte never comes: no type, a time-out, an abort.
  r.Sim.InjectFault({TSimFaultKind::NoReply, 0, 0x09, 2});
  r.Sim.ResetPacketCount();
  EXPECT_EQ(r.Form->ReadDevice(), TOpResult::Aborted);
  EXPECT_EQ(r.C("Label_DevType").Text, "");
  EXPECT_EQ(r.C("Label_DevRev").Text, "");
  EXPECT_EQ(r.B(0), 0x77);
}

// An ID edit without a number stops every operation that reads it before
// the session opens.
TEST(Pic18NewProgram, AnEmptyIdEditStopsBeforeTheSession) {
  TProgram18Rig r("PIC18F4520");
  r.Form->Controls.SetText("Edit_ID3", "");
  for (auto op : {&TDeviceForm18::WriteDevice, &TDeviceForm18::BlankCheckDevice}) {
    r.Presenter.Shown.clear();
    EXPECT_EQ((r.Form.get()->*op)(), TOpResult::NotStarted);
    ASSERT_EQ(r.MessageTexts().size(), 1u);
    EXPECT_EQ(r.MessageTexts()[0], "ID Location 3: '' is not a valid hexadecimal number.");
  }
  EXPECT_EQ(r.Form->VerifyDevice(false), TOpResult::NotStarted);
  EXPECT_TRUE(r.Tap->Packets.empty());
  EXPECT_TRUE(r.C("GroupBox_ConfigBits").Enabled);
}

// With no area selected and the verification on, a write only erases; both
// verifications compare nothing and pass.
TEST(Pic18NewProgram, AWriteOfNothingOnlyErases) {
  TProgram18Rig r("PIC18F4620");
  r.Chip->Program(0) = 0x00;
  r.State.WriteCode = r.State.WriteData = r.State.WriteIds = r.State.WriteConfig = false;
  EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  EXPECT_EQ(r.Chip->ReadByte(0), 0xFF);
  EXPECT_EQ(r.CountOf("[0A 03]"), 0u);
  EXPECT_EQ(r.CountOf("[09 09]"), 0u);
  EXPECT_FALSE(r.State.AnyErrors());
  ExpectClean(r);
}

// ------------------------------------------------------------ protection

// A file that protects the chip verifies against the chip that holds it, on
// both templates: the write verifies before the protection takes effect,
// and a verify of the protected chip compares what the protection leaves
// readable (the IDs, the configuration, the blocks left open) and names
// what it did not compare (the chip reads it as 0). A byte that differs in
// an open block still counts. (A protected file failed its own verify once
// the chip read its protected blocks as 0.)
TEST(Pic18Protection, AProtectedImageVerifiesAgainstTheChipThatHoldsIt) {
  struct TCase {
    const char *Device;
    std::vector<const char *> Boxes;  // checked; every CP box when empty
    int BootItem;                     // ComboBox_BBSIZ, -1: as it is
    const char *Uncompared;
  } cases[] = {
      {"PIC18F4520", {}, -1, "program memory 000000h-007FFFh and the EEPROM"},
      {"PIC18F4520", {"CheckBox_CP1"}, -1, "program memory 002000h-003FFFh"},
      {"PIC18F4680", {"CheckBox_CPB", "CheckBox_CP2"}, 1, "program memory 000000h-000FFFh, 008000h-00BFFFh"},
      {"PIC18F8722", {}, -1, "program memory 000000h-01FFFFh and the EEPROM"},
      {"PIC18F8410", {}, -1, "program memory 000000h-003FFFh"},
      {"PIC18F1220", {"CheckBox_CP1"}, -1, "program memory 000800h-000FFFh"},
      {"PIC18F452", {}, -1, "program memory 000000h-007FFFh and the EEPROM"},
      {"PIC18F8680", {"CheckBox_CP3", "CheckBox_CPD"}, -1, "program memory 00C000h-00FFFFh and the EEPROM"},
      {"PIC18F4431", {}, -1, "program memory 000000h-003FFFh and the EEPROM"},
      {"PIC18F6585", {"CheckBox_CPB"}, -1, "program memory 000000h-0007FFh"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device + std::string(" ") + c.Uncompared);
    TProgram18Rig r(c.Device);
    RandomMemories(r, 4520);
    TFormControls &f = r.Form->Controls;
    if (c.BootItem >= 0) f.UserSelect("ComboBox_BBSIZ", c.BootItem);
    for (const auto &box : f.Controls())
      if (box->Name.rfind("CheckBox_CP", 0) == 0 && box->Visible && c.Boxes.empty()) f.UserCheck(box->Name, true);
    for (const char *box : c.Boxes) ASSERT_TRUE(f.UserCheck(box, true)) << box;
    r.Form->CollectConfigWords();
    r.State.WriteCode = r.State.WriteData = r.State.WriteIds = r.State.WriteConfig = true;
    r.State.VerifyChipWrites = true;
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed) << ::testing::PrintToString(r.MessageTexts());
    const Pic18::TDeviceData &d = r.Device();
    for (uint32_t a = 0; a < d.ProgramSize; ++a) ASSERT_EQ(r.Chip->Program(a), r.B(a)) << a;
    r.State.VerifyCode = r.State.VerifyData = r.State.VerifyIds = r.State.VerifyConfig = true;
    ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
    EXPECT_FALSE(r.State.AnyErrors()) << r.State.CodeErrors << " " << r.State.DataErrors << " " << r.State.IdErrors
                                      << " " << r.State.ConfigErrors;
    EXPECT_EQ(r.Form->HiddenParts(), c.Uncompared);
    // A read says what the chip's protection kept from it (the image holds
    // 0 there).
    const std::vector<uint8_t> image(r.State.ProgramImage.begin(), r.State.ProgramImage.end());
    const std::vector<uint8_t> eeprom(r.State.EepromImage.begin(), r.State.EepromImage.end());
    ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
    EXPECT_EQ(r.Form->HiddenParts(), c.Uncompared);
    std::copy(image.begin(), image.end(), r.State.ProgramImage.begin());
    std::copy(eeprom.begin(), eeprom.end(), r.State.EepromImage.begin());
    // A byte of the last block that the chip shows counts; one it hides does not.
    if (!c.Boxes.empty()) {
      r.B(d.ProgramSize - 1) ^= 1;
      ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
      EXPECT_EQ(r.State.CodeErrors, std::string(c.Uncompared).find(IntToHex(d.ProgramSize - 1, 6)) == std::string::npos);
      r.B(d.ProgramSize - 1) ^= 1;
    }
    ExpectClean(r);
  }
}
