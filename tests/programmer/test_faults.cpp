// A scripted device operation over the simulated programmer, run clean (as
// a golden transcript) and with every fault kind at every packet it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ProgrammerRig.h"
#include "TestSupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Where the script lets the link store: windows inside the read-back
// buffers, with guard values all around them.
constexpr size_t WordWindow = 256, WordCount = 33;
constexpr size_t ByteWindow = 0x1000, ByteCount = 1 + 512 + 8;
constexpr uint16_t WordGuard = 0xA5A5;
constexpr uint8_t ByteGuard = 0xA5;

void SetGuards(TProgrammerState &s) {
  std::fill(s.WordReadBack.begin(), s.WordReadBack.end(), WordGuard);
  std::memset(s.ProgramReadBack.data(), ByteGuard, s.ProgramReadBack.size());
}

// True when nothing outside the two windows changed (memcmp keeps the
// 160 runs of the matrix quick in unoptimised builds).
bool GuardsHold(const TProgrammerState &s, std::string &where) {
  static const std::vector<uint8_t> guard(TProgrammerState::ProgramImageSize, ByteGuard);
  static const std::vector<uint8_t> zero(TProgrammerState::ProgramImageSize, 0);
  static const std::vector<uint16_t> wordGuard(TProgrammerState::WordImageSize, WordGuard);
  const uint16_t *w = s.WordReadBack.data();
  const uint8_t *b = s.ProgramReadBack.data();
  const size_t wordEnd = WordWindow + WordCount, byteEnd = ByteWindow + ByteCount;
  if (std::memcmp(w, wordGuard.data(), WordWindow * 2) != 0 ||
      std::memcmp(w + wordEnd, wordGuard.data(), (s.WordReadBack.size() - wordEnd) * 2) != 0)
    where = "WordReadBack";
  else if (std::memcmp(b, guard.data(), ByteWindow) != 0 ||
           std::memcmp(b + byteEnd, guard.data(), s.ProgramReadBack.size() - byteEnd) != 0)
    where = "ProgramReadBack";
  else if (std::memcmp(s.WordImage.data(), zero.data(), s.WordImage.size() * 2) != 0)
    where = "WordImage";
  else if (std::memcmp(s.ProgramImage.data(), zero.data(), s.ProgramImage.size()) != 0)
    where = "ProgramImage";
  return where.empty();
}

// The operation as a device form runs it: the programmer check, a session
// with the transfer settings, batches of queued packets with replies of
// every storing kind, an announced stream of raw packets, and the exit.
// Like a form it stops at the first abort it sees (and then only closes the
// session). Returns false when it stopped early.
bool ScriptedOperation(TLinkRig &r) {
  TForm_USB &usb = r.Usb;
  TProgrammerState &s = r.State;
  if (!usb.CheckProgrammer()) return false;                                   // #1 #2
  if (!usb.OpenSession()) return false;
  usb.SetBurstDelay(s.USBcfg.BurstDelay);
  usb.WaitSeconds(0.1);
  usb.SetSubDelay(s.USBcfg.SubDelay);
  usb.WaitSeconds(0.1);
  usb.SetTransferSize(s.USBcfg.TransferSize);
  auto run = [&] {
    usb.RunCommandQueue();
    if (!s.AbortRequested) return true;
    usb.CloseSession();
    return false;
  };
  usb.QueueCommand({CmdSessionSetting, 0x1A}, 0);                             // #3
  if (!run()) return false;
  usb.QueueCommand({CmdProgramMode, 0x01}, 0);                                // #4
  if (!run()) return false;

  s.WordBuffer = s.WordReadBack.span().subspan(WordWindow, WordCount);
  s.WordIndex = 0;
  s.Gauge.Tag = 1;
  usb.QueueCommand({CmdWordSequence, 0x01, 0x00, 0x00}, 0);                   // #5
  usb.QueueCommand({CmdDelayAck, 0x32}, 1);                                   // #6
  usb.QueueCommand({CmdWordSequence, 0x03, 0x10, 0x00}, 32);                  // #7
  usb.QueueCommand({CmdReadWord, 0x00}, 2);                                   // #8
  usb.QueueCommand({CmdWordSequence, 0x04, 0x10, 0x00}, 32);                  // #9
  std::string block = {char(CmdWriteBlock), 0x01, 0x01, 0x08};
  for (int i = 0; i < 16; ++i) block += std::string{char(0xFE), char(0x7F)};
  usb.QueueCommand(block, 1);                                                 // #10
  if (!run()) return false;

  s.ByteBuffer = s.ProgramReadBack.span().subspan(ByteWindow, ByteCount);
  s.ByteIndex = 0;
  usb.QueueCommand({CmdPic18ReadByte, 0x09}, 1);                              // #11
  usb.QueueCommand({CmdPic18Block, 0x03}, 512);                               // #12
  usb.QueueCommand({CmdPic18Block, 0x04}, 8);                                 // #13
  usb.QueueCommand({CmdPic18Command, 0x00, 0xA6, 0x80}, 0);                   // #14
  usb.QueueCommand({CmdPic18Block, 0x02}, 0);                                 // #15
  if (!run()) return false;
  s.Gauge.Tag = 0;

  usb.QueueCommand({CmdEepromStream, 0x02, 0x00}, 0);                         // #16
  if (!run()) return false;
  for (int p = 0; p < 2; ++p) {                                               // #17 #18
    Bytes stream(56, 0);
    stream[0] = uint8_t(0x30 + p);
    int32_t count = 56;
    usb.SendRawPacket(stream, count);
    if (s.AbortRequested) {
      usb.CloseSession();
      return false;
    }
  }
  usb.QueueCommand({CmdProgramMode, 0x02}, 0);                                // #19
  usb.QueueCommand({CmdSessionSetting, 0x00}, 0);                             // #20
  if (!run()) return false;
  usb.CloseSession();
  return true;
}

constexpr int ScriptPackets = 20;

// Packets of the script that read a reply.
bool HasReply(int packet) {
  switch (packet) {
    case 1: case 2: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13: return true;
    default: return false;
  }
}

const TSimFaultKind AllKinds[] = {
    TSimFaultKind::WriteFails,  TSimFaultKind::ReadFails,    TSimFaultKind::NoReply,
    TSimFaultKind::ShortReply,  TSimFaultKind::LongReply,    TSimFaultKind::GarbageReply,
    TSimFaultKind::Unplugged,   TSimFaultKind::ClaimLost,
};

std::string FileName(TSimFaultKind kind) {
  std::string name = std::string("fault_") + SimFaultName(kind) + ".txt";
  for (char &c : name)
    if (c == ' ' || c == '-') c = '_';
  return name;
}

}  // namespace

TEST(ProgrammerLinkScript, ACleanRunMatchesItsTranscript) {
  TLinkRig r;
  SetGuards(r.State);
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  ASSERT_TRUE(ScriptedOperation(r));
  EXPECT_TRUE(r.Presenter.Shown.empty());
  EXPECT_FALSE(r.State.AbortRequested);
  EXPECT_EQ(r.Sim.PacketsWritten(), ScriptPackets);
  EXPECT_EQ(r.State.WordIndex, WordCount);
  EXPECT_EQ(r.State.ByteIndex, int32_t(ByteCount));
  EXPECT_EQ(r.State.Gauge.Progress, 2 + 1 + 512 + 8);  // two word sequences, then bytes
  EXPECT_EQ(r.Sim.OpenHandles(), 0u);
  // The two stream packets reached the chip as stream data.
  const auto &packets = r.Sim.Unit(0).Recorder.Packets;
  ASSERT_GE(packets.size(), 3u);
  EXPECT_TRUE(packets[packets.size() - 3].Stream);
  EXPECT_TRUE(packets[packets.size() - 4].Stream);
  std::string where;
  EXPECT_TRUE(GuardsHold(r.State, where)) << where;
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "scripted_operation.txt", r.Transcript()));
}

// Every fault kind at every packet of the script. A fault that strikes
// leaves the queue empty, AbortRequested set and exactly one box shown; a
// fault on the reply of a packet that has none has nothing to act on and
// the run ends clean. Noise of the right length cannot be told from data by
// the link: it lands inside the buffers (or fails the identification, with
// no box) and the run goes on. In every case nothing is stored outside a
// buffer and no reply wait outlasts its time-out.
TEST(ProgrammerLinkFaultMatrix, EveryFaultKindAtEveryPacket) {
  for (TSimFaultKind kind : AllKinds) {
    for (int packet = 1; packet <= ScriptPackets; ++packet) {
      SCOPED_TRACE(std::string(SimFaultName(kind)) + " at packet " + std::to_string(packet));
      TLinkRig r;
      SetGuards(r.State);
      ASSERT_TRUE(r.Usb.ConnectProgrammer());
      r.Sim.InjectFault({kind, packet});
      const bool finished = ScriptedOperation(r);
      const bool replyKind = kind != TSimFaultKind::WriteFails && kind != TSimFaultKind::Unplugged &&
                             kind != TSimFaultKind::ClaimLost;
      const bool strikes = !replyKind || HasReply(packet);

      EXPECT_EQ(r.Usb.QueueCount(), 0);
      EXPECT_EQ(r.Sim.PendingFaults(), 0u);
      EXPECT_LE(r.Usb.LongestReplyWait, TLinkRig::ReplyWaitBound);
      EXPECT_EQ(r.Usb.DeviceHandle, 0);
      std::string where;
      EXPECT_TRUE(GuardsHold(r.State, where)) << where;
      if (kind == TSimFaultKind::GarbageReply) {
        EXPECT_TRUE(r.Presenter.Shown.empty());
        EXPECT_FALSE(r.State.AbortRequested);
        if (packet > 2) {
          EXPECT_TRUE(finished);
        }
      } else if (strikes) {
        EXPECT_FALSE(finished);
        EXPECT_TRUE(r.State.AbortRequested);
        EXPECT_EQ(r.Presenter.Shown.size(), 1u) << testing::PrintToString(r.MessageTexts());
        // The rest of the script was not sent.
        EXPECT_LE(r.Sim.PacketsWritten(), packet);
      } else {
        EXPECT_TRUE(finished);
        EXPECT_FALSE(r.State.AbortRequested);
        EXPECT_TRUE(r.Presenter.Shown.empty());
        EXPECT_EQ(r.Sim.PacketsWritten(), ScriptPackets);
      }
    }
  }
}

// The same faults addressed by command code: the n-th packet of a code.
TEST(ProgrammerLinkFaultMatrix, FaultsAddressedByCommandCode) {
  struct Case {
    uint8_t Code;
    int Occurrence;
    int Packet;  // the script's packet it is
  } cases[] = {{CmdIdentify, 1, 1}, {CmdIdentify, 2, 2}, {CmdWordSequence, 2, 7}, {CmdWordSequence, 3, 9},
               {CmdPic18Block, 2, 13}, {CmdProgramMode, 2, 19}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.Code) + "/" + std::to_string(c.Occurrence));
    TLinkRig r;
    ASSERT_TRUE(r.Usb.ConnectProgrammer());
    r.Sim.InjectFault({TSimFaultKind::WriteFails, 0, c.Code, c.Occurrence});
    EXPECT_FALSE(ScriptedOperation(r));
    EXPECT_EQ(r.Sim.PacketsWritten(), c.Packet);
    EXPECT_EQ(r.Presenter.Shown.size(), 1u);
  }
}

TEST(ProgrammerLinkScript, EachFaultKindMatchesItsTranscript) {
  // At packet 7, the first reading word sequence.
  for (TSimFaultKind kind : AllKinds) {
    SCOPED_TRACE(SimFaultName(kind));
    TLinkRig r;
    ASSERT_TRUE(r.Usb.ConnectProgrammer());
    r.Sim.InjectFault({kind, 7});
    ScriptedOperation(r);
    EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, FileName(kind), r.Transcript()));
  }
}

TEST(ProgrammerLinkScript, TwoProgrammersAndALostClaimMatchTheirTranscript) {
  TLinkRig r(2);
  r.Presenter.ChoiceAnswers = {1};
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  ASSERT_TRUE(r.Usb.CheckProgrammer());
  r.Sim.Unit(1).Owner = 0x0BADBAD;  // another program took it meanwhile
  ASSERT_TRUE(r.Usb.CheckProgrammer());
  EXPECT_EQ(r.Usb.DevicePath, "\\\\.\\KORMADEV00");
  r.Usb.DisconnectProgrammer();
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "two_programmers_lost_claim.txt", r.Transcript()));
}
