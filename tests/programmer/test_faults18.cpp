// The fault matrix of the PIC18 programming on a PIC18F4520 (newer
// template) and a PIC18F452 (older template: the panel stream, the EEPROM
// in blocks): Read, Write, Verify, Blank check and Erase with the link
// dropped (the programmer unplugged), a reply that never comes (time-out),
// a short or garbage reply, or Esc, struck at a packet of the operation.
// Whatever happens:
//   - no success verdict over a chip that does not deserve it: a verify
//     that completes finds the difference, a blank check that completes
//     finds the data, a write or an erase that completes left the chip as
//     the image (blank);
//   - a Read that does not complete changes no image; one that completes
//     holds what the chip holds;
//   - the session is closed, the form idle, the chip out of programming
//     mode whenever the link was still up, and the chip saw no word it
//     does not know.
// The operations run thousands of packets (the EEPROM is read cell by
// cell, the panel stream is 1024 packets); the matrix strikes the first and
// last 32 packets and about 60 in between, the reply faults only packets
// that have a reply. A garbage reply is data to the link: a read it strikes
// completes with the noise in that reply's bytes (a known limit).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "FaultMatrix.h"
#include "Program18Rig.h"

using Pic18::ConfigAddress, Pic18::ConfigByteCount, Pic18::IdAddress;

namespace {

// A rig ready for `op`: an image of three programmed rows, random EEPROM
// and IDs; the chip holds the image (one byte off for a verify), except for
// a write, whose chip starts erased. Prepare starts afresh on the same rig.
struct TFaultRig18 : TProgram18Rig {
  TOp Op;
  TFaultRig18(TOp op, const char *device) : TProgram18Rig(device), Op(op) { Prepare(); }

  void Prepare() {
    Sim.ClearFaults();
    Tap->OnPacket = nullptr;
    Sim.Plug(0);
    State.AbortRequested = false;
    if (!Usb.ConnectProgrammer() || !Usb.CheckProgrammer()) throw std::runtime_error("no programmer");
    *Chip = TSimPic18(Device());
    Open(Device());
    State.WriteCode = State.WriteData = State.WriteIds = State.WriteConfig = true;
    State.VerifyCode = State.VerifyData = State.VerifyIds = State.VerifyConfig = true;
    State.VerifyChipWrites = true;
    State.ZeroErrorCounters();
    std::mt19937 rng(0x4520);
    for (uint32_t row : {0x0000u, 0x4000u, 0x7FE0u})
      for (uint32_t i = 0; i < 32; ++i) B(row + i) = uint8_t(rng());
    for (uint32_t i = 0; i < 256; ++i) State.EepromImage[i] = uint8_t(rng());
    for (uint32_t i = 0; i < 8; ++i) B(IdAddress + i) = uint8_t(rng());
    Form->ShowIdLocations();
    Form->CollectConfigWords();
    if (Op != TOp::Write) ChipFromImage();
    if (Op == TOp::Verify) Chip->Program(0x4000) ^= 0x01;
    Presenter.Shown.clear();
    Forget();
    Sim.ResetPacketCount();
  }
  // The image's program bytes are copied at once (a byte at a time, a
  // strike's preparation cost more than its run).
  void ChipFromImage() {
    const uint32_t size = Device().ProgramSize;
    if (size > 0) {
      (void)Chip->Program(size - 1);  // the chip's memory holds it all (checked)
      std::copy_n(&B(0), size, &Chip->Program(0));
    }
    for (int i = 0; i < 8; ++i) Chip->Id(i) = B(IdAddress + uint32_t(i));
    for (uint32_t i = 0; i < 256; ++i) Chip->Eeprom(i) = State.EepromImage[i];
    for (int k = 0; k < ConfigByteCount; ++k) Chip->Config(k) = B(ConfigAddress + uint32_t(k)) & Device().Implemented[size_t(k)];
  }
  bool ChipHoldsImage() {
    for (uint32_t a = 0; a < Device().ProgramSize; ++a)
      if (Chip->ReadByte(a) != B(a)) return false;
    for (uint32_t a = IdAddress; a < IdAddress + 8; ++a)
      if (Chip->ReadByte(a) != B(a)) return false;
    for (uint32_t i = 0; i < 256; ++i)
      if (Chip->Eeprom(i) != State.EepromImage[i]) return false;
    for (int k = 0; k < ConfigByteCount; ++k)
      if ((Chip->ReadByte(ConfigAddress + uint32_t(k)) ^ B(ConfigAddress + uint32_t(k))) & Device().CompareMask(k))
        return false;
    return true;
  }
  int BytesDiffering() {
    int n = 0;
    for (uint32_t a = 0; a < Device().ProgramSize; ++a) n += Chip->ReadByte(a) != B(a);
    for (uint32_t a = IdAddress; a < IdAddress + 8; ++a) n += Chip->ReadByte(a) != B(a);
    for (uint32_t i = 0; i < 256; ++i) n += Chip->Eeprom(i) != State.EepromImage[i];
    for (int k = 0; k < ConfigByteCount; ++k)
      n += ((Chip->ReadByte(ConfigAddress + uint32_t(k)) ^ B(ConfigAddress + uint32_t(k))) & Device().CompareMask(k)) != 0;
    return n;
  }
  bool ChipIsBlank() {
    for (uint32_t a = 0; a < Device().ProgramSize; ++a)
      if (Chip->ReadByte(a) != 0xFF) return false;
    for (uint32_t i = 0; i < 256; ++i)
      if (Chip->Eeprom(i) != 0xFF) return false;
    return Chip->ReadByte(IdAddress) == 0xFF;
  }
};

// From `packets` (numbered from 1): every one of the first and last 32 and
// about 60 in between.
std::vector<int> StrikePoints18(const std::vector<int> &packets) {
  const size_t n = packets.size(), step = std::max<size_t>(1, n / 60);
  std::vector<int> at;
  for (size_t i = 0; i < n; ++i)
    if (i < 32 || i + 32 >= n || i % step == 0) at.push_back(packets[i]);
  return at;
}

bool ReplyFault(const TStrike &s) {
  return !s.Esc && (s.Kind == TSimFaultKind::NoReply || s.Kind == TSimFaultKind::ShortReply ||
                    s.Kind == TSimFaultKind::GarbageReply);
}

// The devices have 32 KB of program memory and 256 EEPROM cells.
void RunMatrix18(TOp op, const char *device) {
  // Every packet of a clean run goes to the chip; the reply faults strike
  // the packets that have a reply.
  std::vector<int> all, withReply;
  {
    TFaultRig18 clean(op, device);
    ASSERT_EQ(RunOp(clean, op), TOpResult::Completed);
    ASSERT_EQ(clean.Chip->Violations, 0) << clean.Chip->FirstViolation;
    ASSERT_EQ(clean.Sim.PacketsWritten(), clean.Tap->Count);
    for (int k = 1; k <= clean.Tap->Count; ++k) {
      all.push_back(k);
      if (TSimulatedProgrammer::ReplyLength(clean.Tap->Packets[size_t(k - 1)]) > 0) withReply.push_back(k);
    }
  }
  TFaultRig18 r(op, device);
  r.Usb.OnTrace = nullptr;
  r.Sim.OnTrace = nullptr;
  for (const TStrike &strike : Strikes) {
    for (int k : StrikePoints18(ReplyFault(strike) ? withReply : all)) {
      SCOPED_TRACE(std::string(OpName(op)) + " " + strike.Name() + " at packet " + std::to_string(k));
      r.Prepare();
      const std::vector<uint8_t> program(r.State.ProgramImage.begin(), r.State.ProgramImage.begin() + 0x8000);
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
        case TOp::Read:
          if (result == TOpResult::Completed) {
            // Noise of the right length is data to the link (a byte reply
            // has no frame to check): only the struck reply may differ.
            if (strike.Esc || strike.Kind != TSimFaultKind::GarbageReply)
              ASSERT_TRUE(r.ChipHoldsImage()) << "a completed read differs from the chip";
            else
              ASSERT_LE(r.BytesDiffering(), 512) << "more than the struck reply differs";
          } else {
            ASSERT_TRUE(std::equal(program.begin(), program.end(), r.State.ProgramImage.begin())) << "the image changed";
            ASSERT_TRUE(std::equal(eeprom.begin(), eeprom.end(), r.State.EepromImage.begin()));
          }
          break;
        case TOp::Write:
          if (result == TOpResult::Completed) { ASSERT_TRUE(r.ChipHoldsImage()) << "a completed write over another chip"; }
          break;
        case TOp::Verify:
          if (result == TOpResult::Completed) { ASSERT_TRUE(r.State.AnyErrors()) << "a verify without the difference"; }
          break;
        case TOp::Blank:
          if (result == TOpResult::Completed) { ASSERT_TRUE(r.State.AnyErrors()) << "a programmed chip called blank"; }
          break;
        case TOp::Erase:
          if (result == TOpResult::Completed) { ASSERT_TRUE(r.ChipIsBlank()) << "a completed erase left data"; }
          break;
      }
      ASSERT_FALSE(r.Form->InSession());
      ASSERT_EQ(r.Usb.DeviceHandle, 0);
      ASSERT_EQ(r.Form->Controls["Label_DevStatus"].Text, "Idle");
      ASSERT_FALSE(r.Form->Controls.Timer("Timer_ShowRD").Enabled());
      ASSERT_FALSE(r.Form->Controls.Timer("Timer_ShowWR").Enabled());
      ASSERT_TRUE(r.Form->Controls["GroupBox_ConfigBits"].Enabled);
      if (linkUp) {
        ASSERT_FALSE(r.Chip->ProgramMode()) << "the chip was left in programming mode";
        ASSERT_EQ(r.Chip->Violations, 0) << r.Chip->FirstViolation;
      }
    }
  }
}

class Pic18NewFaults : public ::testing::TestWithParam<TOp> {};

TEST_P(Pic18NewFaults, NoFalseVerdictAndSessionClosed) { RunMatrix18(GetParam(), "PIC18F4520"); }

INSTANTIATE_TEST_SUITE_P(Matrix, Pic18NewFaults,
                         ::testing::Values(TOp::Read, TOp::Write, TOp::Verify, TOp::Blank, TOp::Erase),
                         [](const auto &info) { return std::string(OpName(info.param)); });

class Pic18OldFaults : public ::testing::TestWithParam<TOp> {};

TEST_P(Pic18OldFaults, NoFalseVerdictAndSessionClosed) { RunMatrix18(GetParam(), "PIC18F452"); }

INSTANTIATE_TEST_SUITE_P(Matrix, Pic18OldFaults,
                         ::testing::Values(TOp::Read, TOp::Write, TOp::Verify, TOp::Blank, TOp::Erase),
                         [](const auto &info) { return std::string(OpName(info.param)); });

}  // namespace
