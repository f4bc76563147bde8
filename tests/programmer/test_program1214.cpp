// The programming engine of the 12-bit and 14-bit forms over the simulated
// programmer and chip: golden transcripts of the sessions and erases, the
// packets the chips' programming documents fix, round trips on every group
// and shape, and the fault matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Program1214Rig.h"
#include "TestSupport.h"
#include "platform/NumberText.h"
#include "programmer/unTervanto.h"

namespace {

using Strings = std::vector<std::string>;

std::string Hex4(uint16_t v) { return IntToHex(v, 4); }

// ------------------------------------------------------------ transcripts

struct TEraseCase {
  const char *Device;
  const char *Sequence;
  bool Protect;
};

// Every erase sequence and shape erase, with the protect box checked and
// unchecked where the form has one.
const TEraseCase EraseCases[] = {
    {"PIC16F877A", "A", true},  {"PIC16F877", "B", true},    {"PIC16F872", "B", true},
    {"PIC16F819", "C", true},   {"PIC16F88", "C", true},     {"PIC16F785", "D", true},
    {"PIC16F777", "E", true},   {"PIC16F716", "E", true},    {"PIC16F946", "F", true},
    {"PIC16F946", "F", false},  {"PIC16F690", "G", true},    {"PIC16F690", "G", false},
    {"PIC16F639", "H", true},   {"PIC16F639", "H", false},   {"PIC16F676", "I", true},
    {"PIC16F676", "I", false},  {"PIC16F648A", "J", true},   {"PIC16F628", "K", true},
    {"PIC16F627", "K", true},   {"PIC16F505", "L", true},    {"PIC16F505", "L", false},
    {"PIC16F84A", "84A", true}, {"PIC16F84", "84", true},    {"PIC16F77", "77", true},
    {"PIC16F72", "72", true},   {"PIC16F59", "12", true},    {"PIC16F54", "12", true},
    {"PIC12F509", "osc12", true}, {"PIC12F508", "osc12", false}, {"PIC12F508", "osc12", true},
    {"PIC10F204", "osc12", true}, {"PIC10F204", "osc12", false},
};

TEST(Transcript1214, EraseSequences) {
  for (const TEraseCase &c : EraseCases) {
    SCOPED_TRACE(std::string(c.Device) + (c.Protect ? " protected" : " unprotected"));
    TProgram1214Rig r(c.Device);
    r.SetProtect(c.Protect);
    r.Forget();
    EXPECT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
    const std::string name = std::string("transcript1214_erase_") + c.Device + (c.Protect ? "" : "_unprotected") + ".txt";
    EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, name, r.Transcript()));
    EXPECT_EQ(r.Form->Controls["Label_DevStatus"].Text, "Idle");
    EXPECT_FALSE(r.Chip->ProgramMode());
    EXPECT_EQ(r.Chip->ChangedTableSessions, 0);
    EXPECT_EQ(r.Chip->UnknownCommands, 0);
  }
}

// Entry and exit per command table: the table goes out after [01 01] and
// the exit table before [01 02], in one run with [01 02] and [0F 00]; the
// groups without a table send none either way.
TEST(Transcript1214, EntryAndExitPerTable) {
  const std::string exitTable = "[07 00 02 04 06 08 18 09 0B 1F 03 05 17 01 07]";
  struct TCase {
    const char *Device;
    const char *Table;  // "" for none
  } cases[] = {
      {"PIC16F877A", ""},
      {"PIC16F648A", "[07 00 02 04 06 08 08 09 0B 1F 03 05 17 01 07]"},
      {"PIC16F77", "[07 00 02 04 06 08 18 09 0B 1F 03 05 0E 01 07]"},
      {"PIC16F84", ""},
      {"PIC16F946", "[07 00 02 04 06 08 08 09 0B 1F 03 05 0A 01 07]"},
      {"PIC16F716", "[07 00 02 04 06 18 18 09 0B 09 03 05 0E 01 07]"},
      {"PIC16F505", "[07 00 02 04 06 08 08 09 09 09 03 05 0E 01 07]"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Device);
    TProgram1214Rig r(c.Device);
    r.SetProtect(false);
    ASSERT_TRUE(r.Form->EnterProgramMode());
    r.Form->ExitProgramMode();
    const Strings p = r.PacketTexts();
    if (*c.Table) {
      EXPECT_EQ(p, (Strings{"[0F 1A]", "[01 01]", c.Table, exitTable, "[01 02]", "[0F 00]"}));
    } else {
      EXPECT_EQ(p, (Strings{"[0F 1A]", "[01 01]", "[01 02]", "[0F 00]"}));
    }
    EXPECT_EQ(r.Chip->ChangedTableSessions, 0);
    // The exit packets go out in one run.
    const std::string t = r.Transcript();
    EXPECT_NE(t.find(*c.Table ? "RunCommandQueue (3 queued)" : "RunCommandQueue (2 queued)"), std::string::npos);
  }
}

// The waits after [01 01]: 0.1 s on the 12-bit forms, 0.5 s on the others.
TEST(Transcript1214, ProgramModeWait) {
  for (const char *device : {"PIC16F877A", "PIC16F505", "PIC12F508", "PIC16F84A"}) {
    SCOPED_TRACE(device);
    TProgram1214Rig r(device);
    r.SetProtect(false);
    ASSERT_TRUE(r.Form->EnterProgramMode());
    const TMicros entered = r.Clock.Now();
    r.Form->ExitProgramMode();
    TMicros modeAt = -1;
    for (const auto &l : r.Lines)
      if (l.second.find("[01 01]") != std::string::npos) modeAt = l.first;
    ASSERT_GE(modeAt, 0);
    const double expected = r.Device().Is12Bit() ? 0.1 : 0.5;
    // [01 01] is followed by the link's 0.2 s and the form's wait; a table
    // costs one packet more.
    EXPECT_NEAR(double(entered - modeAt) / 1e6, 0.2 + expected, 0.01);
  }
}

TEST(Transcript1214, OscCalAndBandGapOfThe676GoBack) {
  TChipFactory1214 f;
  f.OscCal676 = 0x3480;
  f.BandGap = 2;
  TProgram1214Rig r("PIC16F676", "", f);
  ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
  EXPECT_EQ(r.Form->Variables().OscCal, 0x3480);
  EXPECT_EQ(r.Form->Variables().BandGap, 2);
  EXPECT_TRUE(r.Sent({"[05 02 FF 03]", "[02 02]", "[03 00 69]", "[02 08]"}));
  EXPECT_TRUE(r.Sent({"[05 02 07 00]", "[02 02]", "[03 FE 43]", "[02 08]"}));
  EXPECT_EQ(r.Chip->ReadWord(0x3FF), 0x3480);
  EXPECT_EQ(r.Chip->ReadWord(0x2007) & 0x3000, 0x2000);
}

TEST(Transcript1214, OscCalOfThe12F508GoesBack) {
  TChipFactory1214 f;
  f.OscCal12 = 0x0C26;
  TProgram1214Rig r("PIC12F508", "", f);
  ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
  EXPECT_TRUE(r.Sent({"[05 02 00 02]", "[02 09]"}));
  EXPECT_TRUE(r.Sent({"[05 02 FF 01]", "[02 02]", "[03 4C 18]"}));
  EXPECT_EQ(r.Form->Controls["Edit_OSCCAL"].Text, "0C26");
  EXPECT_EQ(r.Chip->ReadWord(0x1FF), 0x0C26);
}

TEST(Transcript1214, Frames) {
  EXPECT_EQ(WordFrame(0x2807), (std::array<uint8_t, 2>{0x0E, 0x50}));
  EXPECT_EQ(WordFrame(0x3FFF), (std::array<uint8_t, 2>{0xFE, 0x7F}));
  EXPECT_EQ(WordFrame(0x0000), (std::array<uint8_t, 2>{0x00, 0x00}));
  EXPECT_EQ(WordFrame(0x0A5C), (std::array<uint8_t, 2>{0xB8, 0x14}));
  EXPECT_EQ(EepromFrame(0x41), (std::array<uint8_t, 2>{0x82, 0x7E}));
  EXPECT_EQ(EepromFrame(0xFF), (std::array<uint8_t, 2>{0xFE, 0x7F}));
  EXPECT_EQ(EepromFrame(0x00), (std::array<uint8_t, 2>{0x00, 0x7E}));
  EXPECT_EQ(EepromFrame(0xA5), (std::array<uint8_t, 2>{0x4A, 0x7F}));
}

// A blank 877A image goes out as 06 02 08 01 and sixteen FE 7F pairs, each
// block alone in its run with a reply of 1; only code, no verification:
// erase, restart, blocks, end.
TEST(Transcript1214, BlankBlockOf877A) {
  TProgram1214Rig r("PIC16F877A");
  r.State.WriteData = r.State.WriteIds = r.State.WriteConfig = false;
  r.State.VerifyChipWrites = false;
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  std::string block = "[06 02 08 01";
  for (int i = 0; i < 16; ++i) block += " FE 7F";
  block += "]";
  const Strings p = r.PacketTexts();
  EXPECT_EQ(std::count(p.begin(), p.end(), block), 8192 / 16);
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const std::string &s) { return s.rfind("[06", 0) == 0; }), 512);
  // Nothing of the IDs, EEPROM or configuration.
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const std::string &s) { return s == "[02 18]" || s == "[02 17]"; }),
            0);
  const std::string t = r.Transcript();
  EXPECT_NE(t.find("link: reply 1/1 bytes"), std::string::npos);
}

// Words of the single-word steps: an 877A configuration word of 0x2807 goes
// out as 0E 50 after seven increments from 0x2000.
TEST(Transcript1214, ConfigurationWordStep) {
  TProgram1214Rig r("PIC16F877A");
  r.State.WriteCode = r.State.WriteData = r.State.WriteIds = false;
  r.State.VerifyChipWrites = false;
  ShowConfigControls(r.Device().Config(), {0x2807, 0}, r.Form->Controls);
  r.Form->CollectConfigWords();
  const uint16_t collected = r.W(0x2007);
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  const auto f = WordFrame(collected);
  char frame[16];
  std::snprintf(frame, sizeof frame, "[03 %02X %02X]", f[0], f[1]);
  EXPECT_TRUE(r.Sent({"[02 00]", "[03 00 00]", "[05 02 07 00]", "[02 02]", frame, "[02 08]"}));
  if (collected == 0x2807) {
    EXPECT_TRUE(r.Sent({"[02 02]", "[03 0E 50]", "[02 08]"}));
  }
  EXPECT_EQ(r.Chip->ReadWord(0x2007) & 0x2FCF, collected & 0x2FCF);
}

// ------------------------------------------------------------ round trips

// One device of each group and shape.
const char *const RoundTripDevices[] = {
    "PIC16F946", "PIC16F877A", "PIC16F877", "PIC16F872", "PIC16F819", "PIC16F785", "PIC16F777",
    "PIC16F716", "PIC16F690", "PIC16F639", "PIC16F676", "PIC16F648A", "PIC16F628", "PIC16F627",
    "PIC16F505", "PIC16F88",  "PIC16F84A", "PIC16F77",  "PIC16F59",   "PIC12F508", "PIC10F204",
};

class RoundTrip1214 : public ::testing::TestWithParam<const char *> {};

// The image a round trip writes: random program words within the core
// width, random EEPROM bytes and IDs, the default configuration.
void RandomImage(TProgram1214Rig &r, uint32_t seed) {
  std::mt19937 rng(seed);
  const TDeviceData &d = r.Device();
  for (uint32_t i = 0; i < d.ProgramWords; ++i) r.W(i) = uint16_t(rng() & d.CoreMask());
  if (d.OscCalAddress != NoAddress) r.W(d.OscCalAddress) = r.Form->Variables().OscCal;
  for (uint32_t i = 0; i < d.EepromBytes; ++i) r.State.EepromImage[i] = uint8_t(rng());
  for (int i = 1; i <= 4; ++i) r.Form->Controls.SetText("Edit_ID" + std::to_string(i), Hex4(uint16_t(rng() & d.CoreMask())));
}

// The chip holds the image: program memory (but a protected OSCCAL word),
// IDs, EEPROM, the configuration bits the device implements.
void ExpectChipHoldsImage(TProgram1214Rig &r, bool protectedOsc) {
  const TDeviceData &d = r.Device();
  int differ = 0;
  for (uint32_t i = 0; i < d.ProgramWords; ++i) {
    if (protectedOsc && i == d.OscCalAddress) continue;
    if (r.Chip->ReadWord(uint16_t(i)) != r.W(i)) ++differ;
  }
  EXPECT_EQ(differ, 0) << "program words differ";
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.Chip->ReadWord(uint16_t(d.IdAddress + i)), r.W(d.IdAddress + i)) << i;
  for (uint32_t i = 0; i < d.EepromBytes; ++i)
    ASSERT_EQ(r.Chip->EepromByte(uint16_t(i)), r.State.EepromImage[i]) << "EEPROM cell " << i;
  const uint16_t m = d.Traits().ImplementedConfig[0] & d.CoreMask() & 0x0FFF;
  EXPECT_EQ(r.Chip->ReadWord(d.ConfigAddress) & m, r.W(d.ConfigAddress) & m);
}

TEST_P(RoundTrip1214, WriteReadVerifyEraseBlank) {
  TChipFactory1214 factory;
  TProgram1214Rig r(GetParam(), "", factory);
  const TDeviceData &d = r.Device();
  const TCalibration1214 cal = d.Traits().Calibration;
  const bool hasBox = d.Traits().ProtectCaption != nullptr;

  // The first session reads the calibration the chip carries.
  RandomImage(r, 1214u + d.ProgramWords);
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed) << ::testing::PrintToString(r.MessageTexts());
  EXPECT_TRUE(r.Presenter.Shown.empty());
  const bool oscLast = cal == TCalibration1214::OscCal676 || cal == TCalibration1214::OscCal12;
  if (oscLast) r.W(d.OscCalAddress) = r.Form->Variables().OscCal;
  ExpectChipHoldsImage(r, oscLast);
  EXPECT_FALSE(r.Chip->ProgramMode());
  EXPECT_EQ(r.Chip->ChangedTableSessions, 0);
  EXPECT_EQ(r.Chip->UnknownCommands, 0);
  EXPECT_EQ(r.Chip->PacketsOutsideProgramMode, 0);
  EXPECT_EQ(r.Chip->Violations, 0) << r.Chip->FirstViolation;

  // Read into a fresh image gives it back.
  std::vector<uint16_t> written(r.State.WordImage.begin(), r.State.WordImage.end());
  std::vector<uint8_t> eeprom(r.State.EepromImage.begin(), r.State.EepromImage.end());
  std::fill(r.State.WordImage.begin(), r.State.WordImage.begin() + d.ProgramWords, uint16_t(0));
  std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0));
  for (int i = 0; i < 4; ++i) r.W(d.IdAddress + i) = 0;
  ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
  for (uint32_t i = 0; i < d.ProgramWords; ++i) ASSERT_EQ(r.W(i), written[i]) << "word " << i;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.W(d.IdAddress + i), written[d.IdAddress + i]);
  for (uint32_t i = 0; i < d.EepromBytes; ++i) ASSERT_EQ(r.State.EepromImage[i], eeprom[i]) << "cell " << i;
  if (d.HasDeviceId() && d.HasTypeLabels) {
    EXPECT_EQ(r.Form->Controls["Label_DevType"].Text, d.DeviceName);
    EXPECT_EQ(r.Form->Controls["Label_DevRev"].Text, IntToText(factory.Revision & d.Traits().RevisionMask));
  }

  // Verify, as the main window asks for it: nothing differs.
  r.State.VerifyCode = r.State.VerifyData = r.State.VerifyIds = r.State.VerifyConfig = true;
  r.State.CodeErrors = r.State.DataErrors = r.State.IdErrors = r.State.ConfigErrors = 7;
  ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
  EXPECT_EQ(r.State.CodeErrors, 0);
  EXPECT_EQ(r.State.DataErrors, 0);
  EXPECT_EQ(r.State.IdErrors, 0);
  EXPECT_EQ(r.State.ConfigErrors, 0);

  // A word changed in the image is one program error.
  r.W(5) ^= 1;
  ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
  EXPECT_EQ(r.State.CodeErrors, 1);
  r.W(5) ^= 1;

  // Erase with the box checked keeps the calibration; the chip is blank.
  const TSimIcsp1214 before = *r.Chip;
  ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
  ASSERT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
  EXPECT_EQ(r.State.CodeErrors, 0);
  EXPECT_EQ(r.State.DataErrors, 0);
  EXPECT_EQ(r.State.IdErrors, 0);
  EXPECT_EQ(r.State.ConfigErrors, 0);
  auto kept = [&](uint16_t a) { return r.Chip->Cell(a) == before.Cell(a); };
  switch (cal) {
    case TCalibration1214::Words946:
    case TCalibration1214::Words785:
    case TCalibration1214::Default639:
      EXPECT_TRUE(kept(0x2008) && kept(0x2009));
      break;
    case TCalibration1214::Default690: EXPECT_TRUE(kept(0x2008)); break;
    case TCalibration1214::OscCal676:
      EXPECT_TRUE(kept(d.OscCalAddress));
      EXPECT_EQ(r.Chip->ReadWord(0x2007) & 0x3000, (factory.BandGap & 3) << 12);
      break;
    case TCalibration1214::OscCal12: EXPECT_TRUE(kept(d.OscCalAddress) && kept(d.OscCalBackupAddress)); break;
    case TCalibration1214::None: break;
  }

  // Unchecked, the erase takes them (the PIC16F785 keeps them always).
  if (hasBox) {
    r.SetProtect(false);
    ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
    ASSERT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
    EXPECT_EQ(r.State.CodeErrors + r.State.DataErrors + r.State.IdErrors + r.State.ConfigErrors, 0);
    switch (cal) {
      case TCalibration1214::Words946:
      case TCalibration1214::Default639:
        EXPECT_EQ(r.Chip->Cell(0x2008), 0x3FFF);
        EXPECT_EQ(r.Chip->Cell(0x2009), 0x3FFF);
        break;
      case TCalibration1214::Default690: EXPECT_EQ(r.Chip->Cell(0x2008), 0x3FFF); break;
      case TCalibration1214::OscCal676: EXPECT_EQ(r.Chip->Cell(d.OscCalAddress), 0x3FFF); break;
      case TCalibration1214::OscCal12:
        EXPECT_EQ(r.Chip->Cell(d.OscCalAddress), 0x0FFF);
        EXPECT_EQ(r.Chip->Cell(d.OscCalBackupAddress), 0x0FFF);
        break;
      default: break;
    }
  } else if (cal == TCalibration1214::Words785) {
    EXPECT_TRUE(kept(0x2008) && kept(0x2009));
  }
  EXPECT_FALSE(r.Chip->ProgramMode());
  EXPECT_EQ(r.Chip->ChangedTableSessions, 0);
  EXPECT_EQ(r.Chip->Violations, 0) << r.Chip->FirstViolation;
}

INSTANTIATE_TEST_SUITE_P(Groups, RoundTrip1214, ::testing::ValuesIn(RoundTripDevices),
                         [](const auto &info) { return std::string(info.param).substr(3); });

// The chip takes what its device takes, packet by packet: a block header of
// another group, a begin command the device does not have, a cycle cut
// short or not ended leave the cells as they were, each a violation.
TEST(RoundTrip1214Socket, TheChipRefusesWhatItsDeviceDoesNotTake) {
  struct TChip {
    TSimIcsp1214 Chip;
    TMicros Now = 0;
    explicit TChip(const char *device) : Chip(*FindDevice1214(device)) { Send({0x01, 0x01}); }
    uint8_t Send(std::vector<uint8_t> packet, TMicros after = Milliseconds(1)) {
      Now += after;
      std::vector<uint8_t> reply(packet[0] == 0x06 ? 1 : 0, 0xFF);
      Chip.Execute({packet, false, Now}, reply);
      return reply.empty() ? 0 : reply[0];
    }
    // [06 a b c] and sixteen frames of w.
    uint8_t Block(uint8_t a, uint8_t b, uint8_t c, uint16_t w) {
      std::vector<uint8_t> p = {0x06, a, b, c};
      for (int i = 0; i < 16; ++i) p.insert(p.end(), {WordFrame(w)[0], WordFrame(w)[1]});
      return Send(p);
    }
  };
  {
    TChip c("PIC16F877A");
    EXPECT_EQ(c.Block(0x02, 0x08, 0x01, 0x1234), 0x00);  // its own header
    EXPECT_EQ(c.Chip.ReadWord(0), 0x1234);
    EXPECT_EQ(c.Chip.ReadWord(15), 0x1234);
    EXPECT_EQ(c.Chip.Violations, 0) << c.Chip.FirstViolation;
    EXPECT_EQ(c.Block(0x02, 0x04, 0x02, 0x0000), 0x01);  // the PIC16F819's
    EXPECT_EQ(c.Chip.ReadWord(16), 0x3FFF);
    EXPECT_EQ(c.Chip.FirstViolation, "a block header the chip does not take");
  }
  struct TCase {
    const char *Device, *Name, *Why;
    std::vector<std::pair<std::vector<uint8_t>, TMicros>> Packets;  // after the load of 0x1234 at 0x2000
  } cases[] = {
      {"PIC16F716", "a begin command the device does not have", "ICSP command 8, which the chip does not know",
       {{{0x02, 0x08}, 1000}, {{0x02, 0x0E}, Milliseconds(12)}}},
      {"PIC16F716", "a cycle ended too soon", "a programming cycle ended before its shortest time",
       {{{0x02, 0x18}, 1000}, {{0x02, 0x0E}, Milliseconds(5)}}},
      {"PIC16F716", "a cycle not ended", "a programming cycle not ended by its end command",
       {{{0x02, 0x18}, 1000}, {{0x02, 0x06}, Milliseconds(12)}}},
      {"PIC16F84A", "a cycle cut short", "a command before the cycle in progress had ended",
       {{{0x02, 0x18}, 1000}, {{0x02, 0x06}, Milliseconds(5)}}},
      {"PIC16F84A", "a bulk erase without its start command", "an erase command (9) not followed by its start command",
       {{{0x02, 0x09}, 1000}, {{0x02, 0x06}, Milliseconds(30)}}},
  };
  for (const TCase &k : cases) {
    SCOPED_TRACE(std::string(k.Device) + ": " + k.Name);
    TChip c(k.Device);
    c.Send({0x02, 0x00});
    c.Send({0x03, WordFrame(0x1234)[0], WordFrame(0x1234)[1]});
    for (const auto &[packet, after] : k.Packets) c.Send(packet, after);
    c.Send({0x01, 0x02}, Milliseconds(20));
    EXPECT_EQ(c.Chip.Cell(0x2000), 0x3FFF);
    EXPECT_EQ(c.Chip.FirstViolation, k.Why);
  }
  // The same cycles, right: the word is programmed.
  for (const auto &[device, end] : {std::pair{"PIC16F716", 0x0E}, std::pair{"PIC16F84A", 0}}) {
    SCOPED_TRACE(device);
    TChip c(device);
    c.Send({0x02, 0x00});
    c.Send({0x03, WordFrame(0x1234)[0], WordFrame(0x1234)[1]});
    c.Send({0x02, 0x18});
    if (end) c.Send({0x02, uint8_t(end)}, Milliseconds(12));
    c.Send({0x01, 0x02}, Milliseconds(12));
    EXPECT_EQ(c.Chip.Cell(0x2000), 0x1234);
    EXPECT_EQ(c.Chip.Violations, 0) << c.Chip.FirstViolation;
  }
  // An erase cut short takes nothing.
  TChip e("PIC16F877A");
  e.Chip.Cell(0x10) = 0x0000;
  e.Send({0x02, 0x02});
  e.Send({0x02, 0x09});
  e.Send({0x05, 0x01, 0x00, 0x00}, Milliseconds(5));
  EXPECT_EQ(e.Chip.Cell(0x10), 0x0000);
  EXPECT_EQ(e.Chip.FirstViolation, "a command before the cycle in progress had ended");
}

// A chip of another device reads as "Other !" and the read goes on.
TEST(RoundTrip1214Socket, AnotherDeviceReadsAsOther) {
  struct TCase {
    const char *Form, *Chip;
  } cases[] = {{"PIC16F877A", "PIC16F876A"}, {"PIC16F88", "PIC16F87"}, {"PIC16F690", "PIC16F877"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Form);
    TProgram1214Rig r(c.Form, c.Chip);
    ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
    EXPECT_EQ(r.Form->Controls["Label_DevType"].Text, "Other !");
  }
  TProgram1214Rig same("PIC16F877A");
  ASSERT_EQ(same.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_EQ(same.Form->Controls["Label_DevType"].Text, "PIC16F877A");
}

// Under code protection program memory reads 0 until an erase: a read gets
// zeros, a verify counts every word, the write (which erases first) works.
TEST(RoundTrip1214Socket, CodeProtectedChipReadsZeroUntilErased) {
  TProgram1214Rig r("PIC16F877A");
  for (uint32_t i = 0; i < 8192; ++i) r.Chip->Cell(uint16_t(i)) = 0x1234;
  r.Chip->Cell(0x2007) = 0x1FFF;  // CP on
  ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
  EXPECT_EQ(r.W(0), 0);
  EXPECT_EQ(r.W(8191), 0);
  ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
  EXPECT_FALSE(r.Chip->CodeProtected());
  ASSERT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
  EXPECT_FALSE(r.State.AnyErrors());
}

// ------------------------------------------------------------ edits

// A bad edit stops an operation before its session: nothing is sent.
TEST(RoundTrip1214Socket, BadEditOpensNoSession) {
  struct TCase {
    const char *Device, *Edit;
    bool Unprotect;
    TOpResult (*Op)(TDeviceForm1214 &);
  } cases[] = {
      {"PIC16F877A", "Edit_ID2", false, [](TDeviceForm1214 &f) { return f.WriteDevice(); }},
      {"PIC16F946", "Edit_ID1", false, [](TDeviceForm1214 &f) { return f.WriteDevice(); }},
      {"PIC16F785", "Edit_ID4", false, [](TDeviceForm1214 &f) { return f.WriteDevice(); }},
      {"PIC16F946", "Edit_CALW1", true, [](TDeviceForm1214 &f) { return f.WriteDevice(); }},
      {"PIC16F690", "Edit_CALW1", true, [](TDeviceForm1214 &f) { return f.WriteDevice(); }},
      {"PIC16F676", "Edit_OSCCAL", true, [](TDeviceForm1214 &f) { return f.WriteDevice(); }},
      {"PIC12F508", "Edit_OSCCALbkp", true, [](TDeviceForm1214 &f) { return f.WriteDevice(); }},
      {"PIC12F508", "Edit_OSCCAL", false, [](TDeviceForm1214 &f) { return f.ReadDevice(); }},
      {"PIC16F639", "Edit_CALW2", true, [](TDeviceForm1214 &f) { return f.VerifyDevice(false); }},
      {"PIC16F877A", "Edit_ID3", false, [](TDeviceForm1214 &f) { return f.BlankCheckDevice(); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Edit);
    TProgram1214Rig r(c.Device);
    if (c.Unprotect) r.SetProtect(false);
    r.Form->Controls.SetText(c.Edit, "");
    r.State.CodeErrors = 3;
    EXPECT_EQ(c.Op(*r.Form), TOpResult::NotStarted);
    EXPECT_TRUE(r.Tap->Packets.empty());
    EXPECT_EQ(r.Presenter.Shown.size(), 1u);
    EXPECT_EQ(r.State.CodeErrors, 3);
    EXPECT_FALSE(r.Form->InSession());
    EXPECT_EQ(r.Usb.DeviceHandle, 0);
  }
}

// The 16F785 configuration word has bit 12 without a control: a verified
// write must not fail on it.
TEST(RoundTrip1214Socket, UnimplementedConfigurationBitsDoNotFailAWrite) {
  for (const char *device : {"PIC16F785", "PIC16F946", "PIC16F676", "PIC16F88", "PIC12F508"}) {
    SCOPED_TRACE(device);
    TProgram1214Rig r(device);
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed) << ::testing::PrintToString(r.MessageTexts());
    EXPECT_TRUE(r.Presenter.Shown.empty());
  }
}

// A program word that does not take: the first verification fails, its
// message counts 1, the configuration word stays erased.
TEST(RoundTrip1214Socket, FailedVerificationLeavesConfigurationUnwritten) {
  TProgram1214Rig r("PIC16F877A");
  r.Chip->Cell(0x0100) = 0x0000;  // a stuck word: programming only clears bits
  // Keep it stuck through the erase: mark it after the write's erase by
  // writing a 1 where the chip holds 0.
  r.W(0x0100) = 0x3FFF;
  r.Tap->OnPacket = [&](int) {
    r.Chip->Cell(0x0100) = 0x0000;
  };
  ShowConfigControls(r.Device().Config(), {0x3F7A, 0}, r.Form->Controls);
  EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Aborted);
  ASSERT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_EQ(r.Presenter.Shown[0].Text,
            "\tProgramming FAILED !\t\t\r\n\r\n- Program: 1 Error(s)\r\n- EEPROM: 0 Error(s)\r\n- IDs        : 0 Error(s)");
  EXPECT_EQ(r.Chip->Cell(0x2007), 0x3FFF);
  EXPECT_FALSE(r.Chip->ProgramMode());
  EXPECT_FALSE(r.Form->InSession());
}

// ------------------------------------------------------------ chip state files

TEST(RoundTrip1214Socket, ChipStateSavesAndLoadsAsHex) {
  for (const char *device : {"PIC16F877A", "PIC16F946", "PIC12F508", "PIC16F84"}) {
    SCOPED_TRACE(device);
    const TDeviceData &d = *FindDevice1214(device);
    TSimIcsp1214 a(d);
    std::mt19937 rng(7);
    for (uint32_t i = 0; i <= a.MapEnd(); ++i) {
      if (!d.Is12Bit() && i >= d.ProgramWords && i < 0x2000) continue;
      if (!d.Is12Bit() && i > 0x2009 && i < 0x2100) continue;
      a.Cell(uint16_t(i)) = uint16_t(rng() & (i >= 0x2100 ? 0xFF : d.CoreMask()));
    }
    const std::string text = a.SaveHexText();
    TSimIcsp1214 b(d);
    ASSERT_TRUE(b.LoadHexText(text).Good());
    for (uint32_t i = 0; i <= a.MapEnd(); ++i) ASSERT_EQ(b.Cell(uint16_t(i)), a.Cell(uint16_t(i))) << i;
    EXPECT_EQ(b.SaveHexText(), text);
    // A broken file changes nothing.
    TSimIcsp1214 c(d);
    const uint16_t before = c.Cell(0);
    EXPECT_FALSE(c.LoadHexText(text.substr(0, 20) + "ZZ\r\n").Good());
    EXPECT_EQ(c.Cell(0), before);
  }
}

}  // namespace

namespace {

// "Read OSCCAL" enters and leaves programming mode for the entry's reads.
TEST(RoundTrip1214Socket, ReadOscCalButton) {
  TChipFactory1214 f;
  f.OscCal12 = 0x0C1A;
  f.OscCalBackup12 = 0x0C1B;
  TProgram1214Rig r("PIC16F505", "", f);
  EXPECT_EQ(r.Form->ReadOscCalClick(), TOpResult::Completed);
  EXPECT_EQ(r.Form->Controls["Edit_OSCCAL"].Text, "0C1A");
  EXPECT_EQ(r.Form->Controls["Edit_OSCCALbkp"].Text, "0C1B");
  EXPECT_EQ(r.Form->Variables().OscCal, 0x0C1A);
  EXPECT_EQ(r.Form->Controls["Label_DevStatus"].Text, "Idle");
  EXPECT_TRUE(r.Form->Controls["SpeedButton_OSCCALrd"].Enabled);
  EXPECT_TRUE(r.Sent({"[05 01 00 00]", "[02 06]", "[05 02 FF 03]"}));
  EXPECT_TRUE(r.Sent({"[05 03 01 00]", "[05 02 04 00]", "[05 03 01 00]"}));
  EXPECT_FALSE(r.Chip->ProgramMode());

  TProgram1214Rig gone("PIC16F505");
  gone.Sim.Unplug(0);
  EXPECT_EQ(gone.Form->ReadOscCalClick(), TOpResult::NotStarted);
  // No session: the form is idle again.
  EXPECT_EQ(gone.Form->Controls["Label_DevStatus"].Text, "Idle");
  EXPECT_TRUE(gone.Form->Controls["SpeedButton_OSCCALrd"].Enabled);
}

// An OSCCAL word that is no MOVLW is not programmed back: the erase stops
// with a message and the chip keeps its words.
TEST(RoundTrip1214Socket, OscCalThatIsNoInstructionIsNotProgrammedBack) {
  TChipFactory1214 f;
  f.OscCal12 = 0x0123;
  TProgram1214Rig r("PIC12F508", "", f);
  EXPECT_EQ(r.Form->EraseDevice(), TOpResult::Aborted);
  ASSERT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_NE(r.Presenter.Shown[0].Text.find("0123"), std::string::npos);
  EXPECT_EQ(r.Chip->Cell(0x1FF), 0x0123);
  EXPECT_FALSE(r.Chip->ProgramMode());
}

// An OSCCAL word (or its backup) that is no calibration instruction, an
// erased one included, stops an operation that erases the chip, with a
// message naming the word; the chip keeps every word. Read, verify and
// blank check write nothing: they never refuse it, and the read shows the
// word as it is. (Read, verify and blank check refused a chip whose OSCCAL
// word was no instruction, so such a chip could not be backed up; the
// PIC16F676 group programmed an erased OSCCAL word back and called the
// write a success; the message for a bad backup word named "The OSCCAL
// value".)
TEST(RoundTrip1214Socket, OnlyOperationsThatEraseRefuseAnOscCalWord) {
  struct TCase {
    const char *Device;
    uint16_t OscCal, Backup;  // Backup for the 12-bit chips
    const char *Named;        // the word the message names
    const char *Why;
  } cases[] = {
      {"PIC12F508", 0x0123, 0x0C26, "The OSCCAL value", "no calibration instruction"},
      {"PIC12F508", 0x0FFF, 0x0C26, "The OSCCAL value", "is erased"},
      {"PIC16F505", 0x0C26, 0x0456, "The OSCCAL backup value", "no calibration instruction"},
      {"PIC10F200", 0x0C26, 0x0FFF, "The OSCCAL backup value", "is erased"},
      {"PIC12F629", 0x0123, 0, "The OSCCAL value", "no calibration instruction"},
      {"PIC12F629", 0x3FFF, 0, "The OSCCAL value", "is erased"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + Hex4(c.OscCal) + " " + Hex4(c.Backup));
    TChipFactory1214 f;
    f.OscCal12 = f.OscCal676 = c.OscCal;
    f.OscCalBackup12 = c.Backup;
    TProgram1214Rig r(c.Device, "", f);
    const TDeviceData &d = r.Device();
    r.Chip->Cell(0) = 0x0025;
    const uint16_t bad = d.Is12Bit() && c.Backup != 0x0C26 ? c.Backup : c.OscCal;

    // Writing nothing: no refusal, no message, the word as the chip holds it.
    EXPECT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
    EXPECT_EQ(r.Form->Controls["Edit_OSCCAL"].Text, Hex4(c.OscCal));
    EXPECT_EQ(r.W(d.OscCalAddress), c.OscCal);
    if (d.Is12Bit()) {
      EXPECT_EQ(r.Form->Controls["Edit_OSCCALbkp"].Text, Hex4(c.Backup));
      EXPECT_EQ(r.W(d.OscCalBackupAddress), c.Backup);
    }
    r.State.VerifyCode = r.State.VerifyIds = r.State.VerifyConfig = r.State.VerifyData = true;
    EXPECT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
    EXPECT_EQ(r.Form->BlankCheckDevice(), TOpResult::Completed);
    if (r.Form->Controls.Find("SpeedButton_OSCCALrd")) EXPECT_EQ(r.Form->ReadOscCalClick(), TOpResult::Completed);
    EXPECT_TRUE(r.Presenter.Shown.empty()) << ::testing::PrintToString(r.MessageTexts());

    // Erase and write stop before the erase, naming the word.
    for (const bool write : {false, true}) {
      r.Presenter.Shown.clear();
      EXPECT_EQ(write ? r.Form->WriteDevice() : r.Form->EraseDevice(), TOpResult::Aborted);
      ASSERT_EQ(r.Presenter.Shown.size(), 1u);
      const std::string &text = r.Presenter.Shown[0].Text;
      EXPECT_EQ(text.rfind(std::string(c.Named) + " read from the device, " + Hex4(bad), 0), 0u) << text;
      EXPECT_NE(text.find(c.Why), std::string::npos) << text;
      EXPECT_EQ(r.Chip->Cell(0), 0x0025);
      EXPECT_EQ(r.Chip->Cell(d.OscCalAddress), c.OscCal);
      if (d.Is12Bit()) EXPECT_EQ(r.Chip->Cell(d.OscCalBackupAddress), c.Backup);
      EXPECT_FALSE(r.Chip->ProgramMode());
      EXPECT_EQ(r.Form->LostCalibrationNote(), "");
    }
  }
}

// A write or an erase that the link leaves between the erase and the
// calibration's programming back names the values the entry read, so that
// the user can write them back; one that ended after they went back, or
// before the erase, names nothing. (The chip's OSCCAL and band-gap were
// lost without a word, and the retry programmed the erased words back.)
TEST(RoundTrip1214Socket, AWriteCutAfterTheEraseNamesTheCalibration) {
  struct TCase {
    const char *Device;
    const char *CutAt;  // the packet after which the link dies
    const char *Named;
  } cases[] = {
      {"PIC12F629", "[02 0B]", "OSCCAL 3470, band-gap 1"},
      {"PIC10F200", "[02 09]", "OSCCAL 0C1A, OSCCAL backup 0C1B"},
  };
  for (const TCase &c : cases) {
    for (const bool write : {false, true}) {
      SCOPED_TRACE(std::string(c.Device) + (write ? " write" : " erase"));
      TChipFactory1214 f;
      f.OscCal676 = 0x3470;
      f.BandGap = 1;
      f.OscCal12 = 0x0C1A;
      f.OscCalBackup12 = 0x0C1B;
      TProgram1214Rig r(c.Device, "", f);
      bool cut = false;
      r.Tap->OnPacket = [&](int) {
        if (!cut && !r.Tap->Packets.empty() && r.Tap->Texts().back() == c.CutAt) {
          cut = true;
          r.Sim.StopAnsweringFrom(r.Sim.PacketsWritten() + 1);
        }
      };
      EXPECT_EQ(write ? r.Form->WriteDevice() : r.Form->EraseDevice(), TOpResult::Aborted);
      ASSERT_TRUE(cut);
      const std::string note = r.Form->LostCalibrationNote();
      EXPECT_NE(note.find(std::string("The values read from it at the start: ") + c.Named + "."), std::string::npos)
          << note;
      EXPECT_NE(note.find(r.Device().Traits().ProtectCaption), std::string::npos) << note;
      // The fields show the values the message names, read at the start
      // (the band-gap box showed the buffer's "3 - Highest").
      const TFormControls &ctl = r.Form->Controls;
      if (r.Device().Is12Bit()) {
        EXPECT_EQ(ctl["Edit_OSCCAL"].Text, "0C1A");
        EXPECT_EQ(ctl["Edit_OSCCALbkp"].Text, "0C1B");
      } else {
        EXPECT_EQ(ctl["Edit_OSCCAL"].Text, "3470");
        EXPECT_EQ(ctl["ComboBox_BG"].ItemIndex, 1);
      }
    }
  }
  // Cut before the erase, or in the first program block, after the words
  // went back: nothing to name.
  for (const char *at : {"[01 01]", "[06 "}) {
    SCOPED_TRACE(at);
    TProgram1214Rig r("PIC12F629");
    bool cut = false;
    r.Tap->OnPacket = [&](int) {
      if (!cut && !r.Tap->Packets.empty() && r.Tap->Texts().back().rfind(at, 0) == 0) {
        cut = true;
        r.Sim.StopAnsweringFrom(r.Sim.PacketsWritten() + 1);
      }
    };
    EXPECT_EQ(r.Form->WriteDevice(), TOpResult::Aborted);
    EXPECT_EQ(r.Form->LostCalibrationNote(), "");
  }
}

// A file that protects the chip verifies against the chip that holds it:
// the write verifies before the protection takes effect, and a verify of
// the protected chip compares what the protection leaves readable and
// names what it did not compare (the chip reads it as 0). For every
// code-protect choice of one device of every group and shape, the EEPROM
// protected too where the device has it. A word that differs where the
// chip can be read still counts. (A PIC16F877A file with _CP_ALL failed its
// own verify with 8192 program errors.)
TEST(Protection1214, AProtectedImageVerifiesAgainstTheChipThatHoldsIt) {
  size_t checked = 0;
  for (const char *device : RoundTripDevices) {
    const TDeviceData &d = *FindDevice1214(device);
    for (const TConfigControl &row : d.Config().Rows) {
      if (row.Kind != TConfigKind::Radio || std::string(row.Group) != "CP" || !row.TakesPart || row.Disabled) continue;
      const uint16_t config = uint16_t((d.DefaultConfig & ~row.Mask) | row.Value);
      const TDeviceData::TWordRange hidden = d.CodeProtectedWords(config);
      if (hidden.Empty()) continue;
      SCOPED_TRACE(std::string(device) + " " + ConfigCaption(row, d.Captions));
      ++checked;
      TProgram1214Rig r(device);
      RandomImage(r, 63u + d.ProgramWords);
      uint16_t word = config;
      for (const TConfigControl &cpd : d.Config().Rows)
        if (std::string(cpd.Control) == "ComboBox_CPD") word = uint16_t(word & ~cpd.Bits(1));
      r.W(d.ConfigAddress) = word;
      r.Form->ShowConfigWords();
      r.State.WriteCode = r.State.WriteData = r.State.WriteIds = r.State.WriteConfig = true;
      r.State.VerifyChipWrites = true;
      ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed) << ::testing::PrintToString(r.MessageTexts());
      if (d.OscCalAddress != NoAddress) r.W(d.OscCalAddress) = r.Form->Variables().OscCal;
      // The chip holds the file, and reads the protected words as 0.
      for (uint32_t i = 0; i < d.ProgramWords; ++i) ASSERT_EQ(r.Chip->Cell(uint16_t(i)), r.W(i)) << i;
      EXPECT_EQ(r.Chip->ReadWord(uint16_t(hidden.Last - 1)), 0);
      r.State.VerifyCode = r.State.VerifyData = r.State.VerifyIds = r.State.VerifyConfig = true;
      ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
      EXPECT_FALSE(r.State.AnyErrors()) << r.State.CodeErrors << " " << r.State.DataErrors << " " << r.State.IdErrors
                                        << " " << r.State.ConfigErrors;
      const std::string range = IntToHex(hidden.First, 4) + "h-" + IntToHex(hidden.Last, 4) + "h";
      EXPECT_EQ(r.Form->HiddenParts(),
                "program memory " + range + (d.EepromProtected(word) ? " and the EEPROM" : ""));
      TMsgKind kind;
      EXPECT_NE(VerifyResultText(r.State, kind, r.Form->HiddenParts()).find("Verification SUCCESS!\r\n\r\nNot compared: program memory " + range),
                std::string::npos);
      // A read says what the chip's protection kept from it (the image
      // holds 0 there).
      const std::vector<uint16_t> image(r.State.WordImage.begin(), r.State.WordImage.end());
      const std::vector<uint8_t> eeprom(r.State.EepromImage.begin(), r.State.EepromImage.end());
      ASSERT_EQ(r.Form->ReadDevice(), TOpResult::Completed);
      EXPECT_EQ(r.Form->HiddenParts(),
                "program memory " + range + (d.EepromProtected(word) ? " and the EEPROM" : ""));
      EXPECT_EQ(r.W(hidden.Last - 1), 0);
      std::copy(image.begin(), image.end(), r.State.WordImage.begin());
      std::copy(eeprom.begin(), eeprom.end(), r.State.EepromImage.begin());
      // What the chip shows is compared.
      if (hidden.First > 0) {
        r.W(0) ^= 1;
        ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
        EXPECT_EQ(r.State.CodeErrors, 1);
        r.W(0) ^= 1;
      }
      // An unprotected chip that holds other words in the range: compared.
      ASSERT_EQ(r.Form->EraseDevice(), TOpResult::Completed);
      ASSERT_EQ(r.Form->VerifyDevice(false), TOpResult::Completed);
      EXPECT_GT(r.State.CodeErrors, 0);
      EXPECT_EQ(r.Form->HiddenParts(), "");
    }
  }
  EXPECT_GE(checked, 25u);
}

// With the protect box unchecked the calibration words of the edits are
// written and verified.
TEST(RoundTrip1214Socket, CalibrationWordsFromTheEdits) {
  struct TCase {
    const char *Device;
    uint16_t Cal1, Cal2;
    bool Two;
  } cases[] = {{"PIC16F946", 0x1A5A, 0x0002, true}, {"PIC16F639", 0x2345, 0x1234, true}, {"PIC16F690", 0x2B9A, 0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Device);
    TProgram1214Rig r(c.Device);
    r.SetProtect(false);
    r.Form->Controls.SetText("Edit_CALW1", Hex4(c.Cal1));
    if (c.Two) r.Form->Controls.SetText("Edit_CALW2", Hex4(c.Cal2));
    ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed) << ::testing::PrintToString(r.MessageTexts());
    const TDeviceData &d = r.Device();
    const uint16_t m1 = d.CalibrationMasks[0] ? d.CalibrationMasks[0] : 0x3FFF;
    EXPECT_EQ(r.Chip->Cell(0x2008) & m1, c.Cal1 & m1);
    if (c.Two) {
      const uint16_t m2 = d.CalibrationMasks[1] ? d.CalibrationMasks[1] : 0x3FFF;
      EXPECT_EQ(r.Chip->Cell(0x2009) & m2, c.Cal2 & m2);
    }
  }
}

}  // namespace
