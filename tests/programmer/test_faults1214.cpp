// The fault matrix of the 12-bit and 14-bit programming: Read, Write,
// Verify, Blank check and Erase on a PIC16F877A, a PIC16F505 and a
// PIC10F206, with the link dropped (the programmer unplugged), a reply that
// never comes (time-out), a short or garbage reply, or Esc, struck at each
// packet of the operation. Whatever happens:
//   - no success verdict over a chip that does not deserve it: a verify
//     that completes with no difference, a blank check that completes with
//     all counters 0, a write or an erase that completes, each only over a
//     chip that really holds the image (is blank);
//   - a Read that does not complete changes no image; one that completes
//     holds what the chip holds;
//   - the session is closed, the form idle, and the chip out of
//     programming mode whenever the link was still up.
// The 16F877A's operations run thousands of packets; there the matrix
// strikes every packet of the first and last 48 and every 7th in between
// (every packet of the other two devices).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "FaultMatrix.h"
#include "Program1214Rig.h"
#include "platform/NumberText.h"

namespace {

// The image: random program words, EEPROM bytes and IDs; the default
// configuration; the chip's own OSCCAL words (protect box checked).
void SetImage(TProgram1214Rig &r) {
  std::mt19937 rng(0x1214);
  const TDeviceData &d = r.Device();
  const uint16_t mask = d.CoreMask();
  uint16_t *words = &r.W(0);
  for (uint32_t i = 0; i < d.ProgramWords; ++i) words[i] = uint16_t(rng() & mask);
  if (d.OscCalAddress != NoAddress) r.W(d.OscCalAddress) = r.Chip->Cell(d.OscCalAddress);
  if (d.OscCalBackupAddress != NoAddress) r.W(d.OscCalBackupAddress) = r.Chip->Cell(d.OscCalBackupAddress);
  for (uint32_t i = 0; i < d.EepromBytes; ++i) r.State.EepromImage[i] = uint8_t(rng());
  for (int i = 0; i < 4; ++i) r.W(d.IdAddress + i) = uint16_t(rng() & d.CoreMask());
  r.Form->ShowIdLocations();
}

// The image into the chip's cells, as a finished write leaves them (the
// program words at once: a strike's preparation would otherwise cost more
// than its run).
void ChipFromImage(TProgram1214Rig &r) {
  const TDeviceData &d = r.Device();
  std::copy_n(&r.W(0), d.ProgramWords, &r.Chip->Cell(0));
  for (int i = 0; i < 4; ++i) r.Chip->Cell(uint16_t(d.IdAddress + i)) = r.W(d.IdAddress + i);
  for (uint32_t i = 0; i < d.EepromBytes; ++i) r.Chip->Cell(uint16_t(0x2100 + i)) = r.State.EepromImage[i];
  r.Chip->Cell(d.ConfigAddress) = r.W(d.ConfigAddress);
}

// "" when the chip holds the image, else the first difference.
std::string ChipDiffers(TProgram1214Rig &r) {
  const TDeviceData &d = r.Device();
  auto at = [](const char *what, uint32_t a, uint16_t chip, uint16_t image) {
    return std::string(what) + " " + IntToHex(a, 4) + ": chip " + IntToHex(chip, 4) + ", image " + IntToHex(image, 4);
  };
  for (uint32_t i = 0; i < d.ProgramWords; ++i)
    if (r.Chip->ReadWord(uint16_t(i)) != r.W(i)) return at("program word", i, r.Chip->ReadWord(uint16_t(i)), r.W(i));
  for (uint32_t i = d.IdAddress; i < d.IdAddress + 4u; ++i)
    if (r.Chip->ReadWord(uint16_t(i)) != r.W(i)) return at("ID", i, r.Chip->ReadWord(uint16_t(i)), r.W(i));
  for (uint32_t i = 0; i < d.EepromBytes; ++i)
    if (r.Chip->EepromByte(uint16_t(i)) != r.State.EepromImage[i])
      return at("EEPROM cell", i, r.Chip->EepromByte(uint16_t(i)), r.State.EepromImage[i]);
  const uint16_t m = d.Traits().ImplementedConfig[0];
  if ((r.Chip->ReadWord(d.ConfigAddress) & m) != (r.W(d.ConfigAddress) & m))
    return at("configuration word", d.ConfigAddress, r.Chip->ReadWord(d.ConfigAddress), r.W(d.ConfigAddress));
  return "";
}

bool ChipIsBlank(TProgram1214Rig &r) {
  const TDeviceData &d = r.Device();
  for (uint32_t i = 0; i < d.ProgramWords; ++i)
    if (i != d.OscCalAddress && r.Chip->ReadWord(uint16_t(i)) != d.BlankWord()) return false;
  for (int i = 0; i < 4; ++i)
    if (r.Chip->ReadWord(uint16_t(d.IdAddress + i)) != d.BlankWord()) return false;
  for (uint32_t i = 0; i < d.EepromBytes; ++i)
    if (r.Chip->EepromByte(uint16_t(i)) != 0xFF) return false;
  return r.Chip->ReadWord(d.ConfigAddress) == d.DefaultConfig;
}


// A rig ready for `op`: the chip holds the image (one word off for a
// verify, so a clean verify finds one difference), except for a write,
// whose chip starts as it left the factory. Prepare starts a run afresh on
// the same rig (the shared state's buffers are costly to build): the
// programmer plugged in again and connected, a new chip and a new form.
struct TFaultRig : TProgram1214Rig {
  TOp Op;
  TFaultRig(const char *device, TOp op) : TProgram1214Rig(device), Op(op) { Prepare(); }

  void Prepare() {
    Sim.ClearFaults();
    Tap->OnPacket = nullptr;
    Sim.Plug(0);
    State.AbortRequested = false;
    if (!Usb.ConnectProgrammer() || !Usb.CheckProgrammer()) throw std::runtime_error("no programmer");
    const TDeviceData &d = Form->Device();
    Form.reset();
    *Chip = TSimIcsp1214(d);
    Variables = TDeviceVariableStore();
    Form = std::make_unique<TDeviceForm1214>(State, Usb, Clock, Presenter, d, Variables);
    State.CurrentDeviceForm = Form.get();
    Form->Show();
    State.WriteCode = State.WriteData = State.WriteIds = State.WriteConfig = true;
    State.VerifyCode = State.VerifyData = State.VerifyIds = State.VerifyConfig = true;
    State.VerifyChipWrites = true;
    State.ZeroErrorCounters();
    SetImage(*this);
    if (Op != TOp::Write) ChipFromImage(*this);
    if (Op == TOp::Verify) Chip->Cell(7) = uint16_t(W(7) ^ 0x0001) & Device().CoreMask();
    Presenter.Shown.clear();
    Forget();
    Sim.ResetPacketCount();
  }
};

// Packets a clean run writes (all of them) and the chip sees (Esc counts
// these).
void CleanCounts(const char *device, TOp op, int &written, int &chip) {
  TFaultRig r(device, op);
  const TOpResult result = RunOp(r, op);
  ASSERT_EQ(result, TOpResult::Completed) << device << " " << OpName(op);
  written = r.Sim.PacketsWritten();
  chip = r.Tap->Count;
}

std::vector<int> StrikePoints(int packets) {
  std::vector<int> at;
  for (int k = 1; k <= packets; ++k)
    if (packets <= 700 || k <= 48 || k > packets - 48 || k % 7 == 0) at.push_back(k);
  return at;
}

void RunMatrix(const char *device, TOp op) {
  int written = 0, chipPackets = 0;
  CleanCounts(device, op, written, chipPackets);
  ASSERT_GT(written, 0);
  TFaultRig r(device, op);
  r.Usb.OnTrace = nullptr;
  r.Sim.OnTrace = nullptr;
  for (const TStrike &strike : Strikes) {
    for (int k : StrikePoints(strike.Esc ? chipPackets : written)) {
      SCOPED_TRACE(std::string(device) + " " + OpName(op) + " " + strike.Name() + " at packet " + std::to_string(k));
      r.Prepare();
      const std::vector<uint16_t> image(r.State.WordImage.begin(), r.State.WordImage.end());
      const std::vector<uint8_t> eeprom(r.State.EepromImage.begin(), r.State.EepromImage.end());
      if (strike.Esc) {
        r.Tap->OnPacket = [&r, k](int n) {
          if (n == k) r.State.AbortRequested = true;
        };
      } else {
        r.Sim.InjectFault({strike.Kind, k});
      }
      const TOpResult result = RunOp(r, op);
      ASSERT_NE(result, TOpResult::NotStarted);
      const bool linkUp = strike.Esc || strike.Kind != TSimFaultKind::Unplugged;

      switch (op) {
        case TOp::Read: {
          if (result != TOpResult::Completed) {
            ASSERT_TRUE(std::equal(image.begin(), image.end(), r.State.WordImage.begin())) << "the image changed";
            ASSERT_TRUE(std::equal(eeprom.begin(), eeprom.end(), r.State.EepromImage.begin()));
          } else {
            ASSERT_EQ(ChipDiffers(r), "") << "a completed read differs from the chip";
          }
          break;
        }
        case TOp::Write:
          if (result == TOpResult::Completed) {
            ASSERT_EQ(ChipDiffers(r), "") << "a completed write over another chip";
          }
          break;
        case TOp::Verify:
          if (result == TOpResult::Completed) {
            ASSERT_TRUE(r.State.AnyErrors()) << "a verify without the difference";
          }
          break;
        case TOp::Blank:
          if (result == TOpResult::Completed) {
            ASSERT_TRUE(r.State.AnyErrors()) << "a programmed chip called blank";
          }
          break;
        case TOp::Erase:
          if (result == TOpResult::Completed) {
            ASSERT_TRUE(ChipIsBlank(r)) << "a completed erase left data";
          }
          break;
      }
      ASSERT_FALSE(r.Form->InSession());
      ASSERT_EQ(r.Usb.DeviceHandle, 0);
      ASSERT_EQ(r.Form->Controls["Label_DevStatus"].Text, "Idle");
      ASSERT_FALSE(r.Form->Controls.Timer("Timer_ShowRD").Enabled());
      ASSERT_FALSE(r.Form->Controls.Timer("Timer_ShowWR").Enabled());
      ASSERT_TRUE(r.Form->Controls["GroupBox_ID"].Enabled);
      if (linkUp) {
        ASSERT_FALSE(r.Chip->ProgramMode()) << "the chip was left in programming mode";
      }
    }
  }
}

class Faults1214 : public ::testing::TestWithParam<std::tuple<const char *, TOp>> {};

TEST_P(Faults1214, NoFalseVerdictAndSessionClosed) { RunMatrix(std::get<0>(GetParam()), std::get<1>(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Matrix, Faults1214,
                         ::testing::Combine(::testing::Values("PIC16F877A", "PIC16F505", "PIC10F206"),
                                            ::testing::Values(TOp::Read, TOp::Write, TOp::Verify, TOp::Blank,
                                                              TOp::Erase)),
                         [](const auto &info) {
                           return std::string(std::get<0>(info.param)).substr(3) + "_" +
                                  OpName(std::get<1>(info.param));
                         });

}  // namespace

namespace {

// The number (counted from 1) of the last packet the chip saw that reads
// the configuration area in a clean run of `op`.
int LastConfigReadPacket(const char *device, TOp op) {
  TFaultRig r(device, op);
  RunOp(r, op);
  const auto p = r.PacketTexts();
  for (size_t i = p.size(); i-- > 0;)
    if (p[i] == "[05 03 0A 00]" || p[i] == "[05 03 08 00]") return int(i) + 1;
  return 0;
}

// The PIC16F946 and PIC16F785 groups look at no abort after their last
// stage: an Esc there still ends the operation as Aborted, with the
// session closed, and a read changes no image.
TEST(Faults1214Decisions, AbortInTheUncheckedLastStage) {
  for (const char *device : {"PIC16F946", "PIC16F785"}) {
    for (TOp op : {TOp::Verify, TOp::Blank, TOp::Write}) {
      SCOPED_TRACE(std::string(device) + " " + OpName(op));
      const int at = LastConfigReadPacket(device, op);
      ASSERT_GT(at, 0);
      TFaultRig r(device, op);
      r.Tap->OnPacket = [&r, at](int n) {
        if (n == at) r.State.AbortRequested = true;
      };
      EXPECT_EQ(RunOp(r, op), TOpResult::Aborted);
      EXPECT_TRUE(r.Presenter.Shown.empty());
      EXPECT_FALSE(r.Form->InSession());
      EXPECT_FALSE(r.Chip->ProgramMode());
      EXPECT_EQ(r.Form->Controls["Label_DevStatus"].Text, "Idle");
      EXPECT_EQ(r.State.SwitchList.Count(), 0);
    }
    // A read whose EEPROM stage (its last) is struck keeps the image.
    SCOPED_TRACE(std::string(device) + " Read");
    TFaultRig clean(device, TOp::Read);
    RunOp(clean, TOp::Read);
    const auto packets = clean.PacketTexts();
    int at = 0;
    for (size_t i = 0; i < packets.size(); ++i)
      if (packets[i] == "[05 04 20 00]") at = int(i) + 1;
    TFaultRig r(device, TOp::Read);
    std::fill(r.State.WordImage.begin(), r.State.WordImage.end(), uint16_t(0x1111));
    r.Tap->OnPacket = [&r, at](int n) {
      if (n == at) r.State.AbortRequested = true;
    };
    EXPECT_EQ(RunOp(r, TOp::Read), TOpResult::Aborted);
    EXPECT_EQ(r.W(0), 0x1111);
    EXPECT_FALSE(r.Form->InSession());
  }
}

// No session: every operation is NotStarted, sends nothing and leaves the
// counters as they were.
TEST(Faults1214Decisions, NoSessionIsNotStarted) {
  for (TOp op : {TOp::Read, TOp::Write, TOp::Verify, TOp::Blank, TOp::Erase}) {
    SCOPED_TRACE(OpName(op));
    TFaultRig r("PIC16F877A", op);
    r.Sim.Unplug(0);
    r.State.CodeErrors = 4;
    r.State.ConfigErrors = 2;
    const std::vector<uint16_t> image(r.State.WordImage.begin(), r.State.WordImage.end());
    EXPECT_EQ(RunOp(r, op), TOpResult::NotStarted);
    EXPECT_EQ(r.State.CodeErrors, 4);
    EXPECT_EQ(r.State.ConfigErrors, 2);
    EXPECT_TRUE(r.Tap->Packets.empty());
    EXPECT_TRUE(r.Form->Controls["GroupBox_ConfigBits"].Enabled);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), r.State.WordImage.begin()));
  }
}

}  // namespace
