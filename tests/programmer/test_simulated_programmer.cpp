// The simulated programmer as a driver: its programmers, handles, reply
// lengths, timing, fault addressing and the target plug-in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Clock.h"
#include "programmer/sim/SimTiming.h"
#include "programmer/sim/unSimulatedProgrammer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The member order matters: Sim is built on Clock, so Clock has to be declared first. The
// constructor opens programmer 0 into H, so each test that builds a rig begins with that
// programmer claimed. An open that fails is recorded by EXPECT, which does not stop the test.
struct TSimRig {
  TVirtualClock Clock;
  TSimulatedProgrammer Sim{Clock};
  TDriverHandle H = 0;
  TSimRig() { EXPECT_TRUE(Sim.Open(0, H)); }
  // The status goes back unchecked, so that a test can either assert success or compare the error
  // text.
  TDriverStatus Write(const Bytes &b) {
    return Sim.WriteCommand(H, ProgrammerCtlCode(IoctlWriteCommand), b.data(), b.size());
  }
  // One read with room for `room` bytes.
  Bytes Read(size_t room = 2048, TDriverStatus *status = nullptr) {
    // The buffer starts at the full room and is cut to the bytes delivered, so a test reads the
    // reply length from size(). A read that delivers nothing gives an empty vector, whether it
    // timed out or failed; only the status tells the two apart.
    Bytes buf(room);
    size_t got = 0;
    TDriverStatus st = Sim.ReadReply(H, ProgrammerCtlCode(IoctlReadReply), buf.data(), room, got);
    if (status) *status = st;
    buf.resize(got);
    return buf;
  }
};

}  // namespace

// Checks what a programmer reports when nothing was set, then that its values can be changed from
// outside while a handle is open.
TEST(SimulatedProgrammerBus, DefaultsAndSettableValues) {
  TVirtualClock clock;
  TSimulatedProgrammer sim(clock);
  TDriverHandle h = 0;
  ASSERT_TRUE(sim.Open(0, h));
  std::string text;
  uint32_t version = 0;
  int32_t owner = -1;
  ASSERT_TRUE(sim.GetDescription(h, ProgrammerCtlCode(IoctlGetDescription), text));
  ASSERT_TRUE(sim.GetDriverVersion(h, ProgrammerCtlCode(IoctlGetDriverVersion), version));
  ASSERT_TRUE(sim.GetOwner(h, ProgrammerCtlCode(IoctlGetOwner), owner));
  EXPECT_EQ(text, "USB PIC Programmer v5.0");
  EXPECT_EQ(version, 0x05000100u);
  EXPECT_EQ(owner, 0);
  EXPECT_EQ(sim.Unit(0).IdentText, "TERVANTO");
  EXPECT_EQ(sim.Unit(0).FirmwareVersion[0], 5);
  // Only one programmer by default.
  TDriverHandle h1 = 0;
  EXPECT_FALSE(sim.Open(1, h1));
  // A refused open leaves the caller's handle at 0.
  EXPECT_EQ(h1, 0);
  // The description is looked up in the unit at each request, so a change made after Open shows
  // through the same handle.
  sim.Unit(0).Description = "Other";
  ASSERT_TRUE(sim.GetDescription(h, ProgrammerCtlCode(IoctlGetDescription), text));
  EXPECT_EQ(text, "Other");
  ASSERT_TRUE(sim.SetOwner(h, ProgrammerCtlCode(IoctlSetOwner), 42));
  EXPECT_EQ(sim.Unit(0).Owner, 42);
  sim.Close(h);
}

// Valid numbers run from 0 to count - 1. With 16 programmers, 0 to 15 open while -1 and 16 are
// refused; with none, every number is refused.
TEST(SimulatedProgrammerBus, ZeroToSixteenProgrammersAndTheirNumbers) {
  TVirtualClock clock;
  for (int count : {0, 1, 2, 16}) {
    SCOPED_TRACE(count);
    TSimulatedProgrammer sim(clock, count);
    for (int n = -1; n <= 16; ++n) {
      TDriverHandle h = 0;
      const TDriverStatus st = sim.Open(n, h);
      EXPECT_EQ(st.Ok, n >= 0 && n < count) << n;
      if (!st) {
        EXPECT_EQ(st.Error, "No such file or directory");
      }
      // Close also runs after a refused open, so it has to accept the handle that such an open
      // leaves behind.
      sim.Close(h);
    }
  }
}

TEST(SimulatedProgrammerBus, HandlesAreExclusiveAndDieWithTheProgrammer) {
  TSimRig r;
  TDriverHandle second = 0;
  // The rig's constructor already holds programmer 0, so this second open meets a claimed device.
  const TDriverStatus busy = r.Sim.Open(0, second);
  EXPECT_FALSE(busy.Ok);
  EXPECT_EQ(busy.Error, "Device or resource busy");
  r.Sim.Unplug(0);
  // A handle that was given and then lost its programmer reports "No such device", unlike a number
  // that was never given, which reports "Bad file descriptor" below.
  TDriverStatus st = r.Write({0x02, 0x06});
  EXPECT_EQ(st.Error, "No such device");
  EXPECT_EQ(r.Sim.OpenHandles(), 0u);
  r.Sim.Plug(0);
  st = r.Write({0x02, 0x06});  // the old handle stays dead
  EXPECT_EQ(st.Error, "No such device");
  // The open succeeds although r.H was never closed: unplugging released the claim along with the
  // handle.
  ASSERT_TRUE(r.Sim.Open(0, second));
  // A handle that was never given.
  int32_t owner = 0;
  EXPECT_EQ(r.Sim.GetOwner(0, ProgrammerCtlCode(IoctlGetOwner), owner).Error, "Bad file descriptor");
  EXPECT_EQ(r.Sim.GetOwner(999, ProgrammerCtlCode(IoctlGetOwner), owner).Error, "Bad file descriptor");
}

TEST(SimulatedProgrammerBus, PluggingInResetsTheOwnerAndPowersTheChip) {
  TSimRig r;
  r.Sim.Unit(0).Owner = 5;
  // The resets are compared as a difference, because building the rig may already have counted
  // some.
  const int resets = r.Sim.Unit(0).Recorder.Resets;
  r.Sim.Plug(0);
  EXPECT_EQ(r.Sim.Unit(0).Owner, 0);
  EXPECT_EQ(r.Sim.Unit(0).Recorder.Resets, resets + 1);
}

// The length follows from the packet's bytes alone, without a programmer. For 05 03 and 05 04 the
// third and fourth bytes are a word count, low byte first, with two reply bytes per word: 08 00
// gives 16, and 00 04 is 1024 words or 2048 bytes. A 05 03 packet without its count, an unknown
// code and an empty packet all give 0.
TEST(SimulatedProgrammerFirmware, ReplyLengthsPerPacket) {
  struct Case {
    Bytes Packet;
    size_t Length;
  } cases[] = {
      {{0x01, 0x01}, 0},           {{0x02, 0x06}, 0},           {{0x03, 0xFE, 0x7F}, 0},
      {{0x04, 0x00}, 2},           {{0x05, 0x01, 0x00, 0x00}, 0}, {{0x05, 0x02, 0xFF, 0x03}, 0},
      {{0x05, 0x03, 0x08, 0x00}, 16}, {{0x05, 0x03, 0x20, 0x00}, 64}, {{0x05, 0x04, 0x20, 0x00}, 64},
      {{0x05, 0x03, 0x00, 0x04}, 2048}, {{0x05, 0x03}, 0},         {{0x06, 0x01, 0x01, 0x08}, 1},
      {{0x07, 0x00}, 0},           {{0x08, 0x00, 0x00, 0x00}, 0}, {{0x09, 0x09}, 1},
      {{0x09, 0x02}, 1},           {{0x0A, 0x01}, 0},           {{0x0A, 0x02}, 0},
      {{0x0A, 0x03}, 512},         {{0x0A, 0x04}, 8},           {{0x0A, 0x05}, 8},
      {{0x0B, 0x08}, 0},           {{0x0C, 0x00, 0x01}, 0},     {{0x0E, 0x32}, 1},
      {{0x0F, 0x1A}, 0},           {{0x10, 0x01}, 16},          {{0x10, 0x02}, 4},
      {{0x10, 0x03}, 0},           {{0x0D}, 0},                 {{}, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(TSimulatedProgrammer::ReplyLength(c.Packet), c.Length) << testing::PrintToString(c.Packet);
}

TEST(SimulatedProgrammerFirmware, IdentificationAnswers) {
  TSimRig r;
  r.Sim.Unit(0).FirmwareVersion = {5, 0, 1, 2};
  ASSERT_TRUE(r.Write({0x10, 0x01}));
  Bytes ident = r.Read();
  ASSERT_EQ(ident.size(), 16u);
  EXPECT_EQ(std::string(ident.begin(), ident.begin() + 8), "TERVANTO");
  EXPECT_EQ(ident[8], 0);
  ASSERT_TRUE(r.Write({0x10, 0x02}));
  EXPECT_EQ(r.Read(), (Bytes{5, 0, 1, 2}));
  // The firmware answers both requests itself, so the target's recorder sees no packet.
  EXPECT_TRUE(r.Sim.Unit(0).Recorder.Packets.empty());
}

// The cost is the size divided by 64, rounded up: 64 bytes take 1 ms, 65 take 2 and 129 take 3.
// Each case has its own rig, so no busy time or reply carries over.
TEST(SimulatedProgrammerTiming, PacketsCostOneMillisecondPer64Bytes) {
  struct Case {
    size_t Bytes;
    TMicros Cost;
  } cases[] = {{1, Milliseconds(1)}, {63, Milliseconds(1)}, {64, Milliseconds(1)}, {65, Milliseconds(2)},
               {80, Milliseconds(2)}, {129, Milliseconds(3)}};
  for (const Case &c : cases) {
    TSimRig r;
    Bytes packet(c.Bytes, 0x00);
    // Code 0x02 neither holds the firmware nor queues a reply, so the clock shows the transfer
    // alone.
    packet[0] = 0x02;
    const TMicros t0 = r.Clock.Now();
    ASSERT_TRUE(r.Write(packet));
    EXPECT_EQ(r.Clock.Now() - t0, c.Cost) << c.Bytes;
  }
  // Reading 512 reply bytes takes eight packets.
  TSimRig r;
  ASSERT_TRUE(r.Write({0x0A, 0x03}));
  // The clock is read after the write, so only the transfer of the reply is measured: 512 / 64 = 8
  // packets.
  const TMicros t0 = r.Clock.Now();
  EXPECT_EQ(r.Read().size(), 512u);
  EXPECT_EQ(r.Clock.Now() - t0, Milliseconds(8));
}

// The busy time does not show in the write that causes it but in the next one, which has to wait.
// For code 0x0E the second byte is the delay in milliseconds: 0x32 is 50, so the following write
// takes 51 ms.
TEST(SimulatedProgrammerTiming, DelaysEraseAndProgrammingHoldTheFirmware) {
  struct Case {
    Bytes Packet;
    TMicros Busy;
  } cases[] = {
      {{0x0E, 0x32}, Milliseconds(50)}, {{0x0E, 0x0A}, Milliseconds(10)}, {{0x0E, 0x00}, 0},
      {{0x0A, 0x01}, SimTiming::EraseWait}, {{0x0A, 0x02}, SimTiming::ProgramWait}, {{0x02, 0x06}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Packet));
    TSimRig r;
    ASSERT_TRUE(r.Write(c.Packet));
    // The next packet waits for the firmware, then crosses the bus.
    const TMicros t0 = r.Clock.Now();
    ASSERT_TRUE(r.Write({0x02, 0x06}));
    EXPECT_EQ(r.Clock.Now() - t0, c.Busy + Milliseconds(1));
  }
  // The delay acknowledgement arrives when the delay has passed.
  TSimRig r;
  ASSERT_TRUE(r.Write({0x0E, 0x32}));
  const TMicros sent = r.Clock.Now();
  // A read may come back empty before the delay is over, so it is repeated until the reply
  // arrives. The total is 50 ms of delay and 1 ms for the one-packet reply, however many empty
  // reads came before.
  Bytes reply;
  while (reply.empty()) reply = r.Read();
  EXPECT_EQ(reply, Bytes{0x32});
  EXPECT_EQ(r.Clock.Now() - sent, Milliseconds(50) + Milliseconds(1));
}

TEST(SimulatedProgrammerTiming, AnEmptyReadWaitsTheReadTimeOut) {
  TSimRig r;
  const TMicros t0 = r.Clock.Now();
  EXPECT_TRUE(r.Read().empty());
  // The wait passes on the virtual clock, and an empty read moves it by exactly the time-out.
  EXPECT_EQ(r.Clock.Now() - t0, SimTiming::ReadBlock);
}

// Replies form one stream of bytes without borders. Code 0x09 queues one byte and 0x04 two, so a
// read of 2 takes bytes from both replies and leaves one for the next read.
TEST(SimulatedProgrammerFirmware, RepliesQueueUpAndFitTheRoomGiven) {
  TSimRig r;
  ASSERT_TRUE(r.Write({0x09, 0x09}));
  ASSERT_TRUE(r.Write({0x04, 0x00}));
  EXPECT_EQ(r.Read(2).size(), 2u);  // the first reply and one byte of the next
  EXPECT_EQ(r.Read().size(), 1u);
  EXPECT_TRUE(r.Read().empty());
  // Reopening the programmer starts with an empty reply pipe.
  ASSERT_TRUE(r.Write({0x0A, 0x04}));
  r.Sim.Close(r.H);
  ASSERT_TRUE(r.Sim.Open(0, r.H));
  EXPECT_TRUE(r.Read().empty());
}

// Every case sends 0A 04, whose normal reply is 8 bytes, so a short reply has 7 and a long one 9.
// A missing reply looks like a time-out: nothing is delivered and no error is reported.
TEST(SimulatedProgrammerFaults, EachKindDoesWhatItSays) {
  struct Case {
    TSimFaultKind Kind;
    const char *WriteError;  // "" when the write succeeds
    const char *ReadError;
    size_t Delivered;
  } cases[] = {
      {TSimFaultKind::WriteFails, "Input/output error", "", 0},
      {TSimFaultKind::ReadFails, "", "Input/output error", 0},
      {TSimFaultKind::NoReply, "", "", 0},
      {TSimFaultKind::ShortReply, "", "", 7},
      {TSimFaultKind::LongReply, "", "", 9},
      {TSimFaultKind::GarbageReply, "", "", 8},
      {TSimFaultKind::Unplugged, "No such device", "No such device", 0},
      {TSimFaultKind::ClaimLost, "No such device", "No such device", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(SimFaultName(c.Kind));
    TSimRig r;
    r.Sim.Unit(0).Owner = 7;
    // The reply is filled with 0, 1, 2 and so on, so that changed or cut content can be told from
    // the real answer.
    r.Sim.Unit(0).Recorder.Answer = [](std::span<const uint8_t>, std::span<uint8_t> reply) {
      for (size_t i = 0; i < reply.size(); ++i) reply[i] = uint8_t(i);
    };
    // The 1 aims the fault at the first packet written.
    r.Sim.InjectFault({c.Kind, 1});
    EXPECT_EQ(r.Write({0x0A, 0x04}).Error, c.WriteError);
    TDriverStatus st;
    const Bytes reply = r.Read(2048, &st);
    EXPECT_EQ(st.Error, c.ReadError);
    EXPECT_EQ(reply.size(), c.Delivered);
    if (c.Kind == TSimFaultKind::GarbageReply) {
      EXPECT_NE(reply, (Bytes{0, 1, 2, 3, 4, 5, 6, 7}));
    }
    if (c.Kind == TSimFaultKind::ShortReply) {
      EXPECT_EQ(reply, (Bytes{0, 1, 2, 3, 4, 5, 6}));
    }
    // Both Unplugged and ClaimLost kill the handle and set the owner to 0, but after ClaimLost the
    // programmer is still present.
    EXPECT_EQ(r.Sim.Unit(0).Present, c.Kind != TSimFaultKind::Unplugged);
    EXPECT_EQ(r.Sim.Unit(0).Owner, c.Kind == TSimFaultKind::Unplugged || c.Kind == TSimFaultKind::ClaimLost ? 0 : 7);
    // A fault strikes once.
    if (c.Kind != TSimFaultKind::Unplugged && c.Kind != TSimFaultKind::ClaimLost) {
      // The two kinds left out have killed the handle, so a further write could not succeed. For
      // the others, exactly 8 bytes also show that nothing of the disturbed reply stayed in the
      // queue.
      ASSERT_TRUE(r.Write({0x0A, 0x04}));
      EXPECT_EQ(r.Read().size(), 8u);
    }
  }
}

TEST(SimulatedProgrammerFaults, AFaultByCodeCountsOnlyThatCode) {
  TSimRig r;
  // With packet number 0 the fault is addressed by code instead: the third packet that starts with
  // 0x09.
  r.Sim.InjectFault({TSimFaultKind::WriteFails, 0, 0x09, 3});
  int failedAt = 0;
  const Bytes seq[] = {{0x09, 0x09}, {0x08, 0, 0, 0}, {0x09, 0x09}, {0x02, 0x06}, {0x09, 0x02}, {0x09, 0x09}};
  // The last failure wins here. The 0x09 packets are numbers 1, 3, 5 and 6, so the third is packet
  // 5; had the fault struck again at packet 6, failedAt would be 6.
  for (int i = 0; i < 6; ++i)
    if (!r.Write(seq[i])) failedAt = i + 1;
  EXPECT_EQ(failedAt, 5);
  // The packet that failed is counted as well.
  EXPECT_EQ(r.Sim.PacketsWritten(), 6);
}

// A 0C or 0B packet announces how many packets follow as data, and until that many have come the
// firmware must not read their first byte as a code. The fill bytes 0x10, 0x0E and 0x0A are codes
// that would otherwise be acted on.
TEST(SimulatedProgrammerTarget, StreamPacketsGoToTheChipAsData) {
  TSimRig r;
  auto &chip = r.Sim.Unit(0).Recorder;
  // One 0B panel is then two packets long, so 0B 01 announces two.
  chip.PacketsPerPanel = 2;
  ASSERT_TRUE(r.Write({0x0C, 0x02, 0x00}));         // two EEPROM stream packets
  ASSERT_TRUE(r.Write({0x10, 0x01, 0x00, 0x00}));   // data, though it looks like an identification
  ASSERT_TRUE(r.Write({0x0E, 0x05}));
  ASSERT_TRUE(r.Write({0x0B, 0x01}));               // one panel of two packets
  ASSERT_TRUE(r.Write(Bytes(80, 0x0E)));
  ASSERT_TRUE(r.Write(Bytes(80, 0x0A)));
  ASSERT_TRUE(r.Write({0x02, 0x06}));
  ASSERT_EQ(chip.Packets.size(), 7u);
  // The announcing packets, at index 0 and 3, are commands themselves. The final 02 06 is a
  // command again, which shows that the stream ended on time.
  const bool stream[] = {false, true, true, false, true, true, false};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(chip.Packets[i].Stream, stream[i]) << i;
  EXPECT_TRUE(r.Read().empty());  // no stream packet is answered
}

namespace {
// A chip of four words at an address counter: [05 01 ..] restarts it,
// [05 02 n] advances it, [05 03 n] reads n words (frames) and advances.
struct TFourWordChip : TSimTarget {
  uint16_t Words[4] = {0x0123, 0x3FFF, 0x2000, 0x0001};
  size_t At = 0;
  std::string Name() const override { return "four words"; }
  void Reset() override { At = 0; }
  TSimAction Execute(const TSimPacket &p, std::span<uint8_t> reply) override {
    if (p.Bytes.size() >= 2 && p.Bytes[0] == 0x05) {
      // A packet without both count bytes means zero words, in line with ReplyLength, which gives
      // such a packet no reply room. Otherwise the room is two bytes per word, just what the loop
      // below fills.
      const size_t n = p.Bytes.size() >= 4 ? size_t(p.Bytes[2] | p.Bytes[3] << 8) : 0;
      if (p.Bytes[1] == 1) At = 0;
      if (p.Bytes[1] == 2) At += n;
      if (p.Bytes[1] == 3)
        for (size_t i = 0; i < n; ++i, ++At) {
          // A frame is the word shifted left by one and sent low byte first: 0x0123 becomes 0x0246
          // and goes out as 46 02. Past the fourth word the chip reads as 0x3FFF, so a long count
          // never indexes outside Words.
          const uint16_t frame = uint16_t((At < 4 ? Words[At] : 0x3FFF) << 1);
          reply[2 * i] = uint8_t(frame);
          reply[2 * i + 1] = uint8_t(frame >> 8);
        }
    }
    return {};
  }
};
}  // namespace

// Advancing by one and reading two gives 0x3FFF and 0x2000, as frames 0x7FFE and 0x4000. The
// counter then stands at 3, so only a working restart makes the next read return the first word.
TEST(SimulatedProgrammerTarget, APluggedInChipAnswersThroughTheFirmware) {
  TSimRig r;
  TFourWordChip chip;
  r.Sim.Unit(0).Target = &chip;
  ASSERT_TRUE(r.Write({0x05, 0x02, 0x01, 0x00}));
  ASSERT_TRUE(r.Write({0x05, 0x03, 0x02, 0x00}));
  EXPECT_EQ(r.Read(), (Bytes{0xFE, 0x7F, 0x00, 0x40}));
  ASSERT_TRUE(r.Write({0x05, 0x01, 0x00, 0x00}));
  ASSERT_TRUE(r.Write({0x05, 0x03, 0x01, 0x00}));
  EXPECT_EQ(r.Read(), (Bytes{0x46, 0x02}));
  // With a Target set, packets go to it and no longer to the recorder.
  EXPECT_TRUE(r.Sim.Unit(0).Recorder.Packets.empty());
}
