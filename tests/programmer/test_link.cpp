// The programmer link (TForm_USB) over the simulated programmer: the queue,
// the command table, connecting and checking, the transfer settings, the
// stores and their bounds, all on a virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProgrammerRig.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the string from the iterator range, so its length is the number of listed bytes. A packet
// such as 05 01 00 00 keeps its zero bytes, where a string made from a C literal would end at the
// first one.
std::string S(std::initializer_list<uint8_t> b) { return std::string(b.begin(), b.end()); }

// The packets the target chip received (the identification packets are the
// firmware's own and not among them).
std::vector<Bytes> ChipPackets(TLinkRig &r, int n = 0) {
  std::vector<Bytes> out;
  for (const auto &p : r.Sim.Unit(n).Recorder.Packets) out.push_back(p.Bytes);
  return out;
}

}  // namespace

// Function numbers start at 0x800 and sit two bits up, above the method bits, so neighbouring
// codes differ by 4. The first is 0x22 shl 16 plus 0x800 shl 2, which is 0x222000; the tenth uses
// function 0x809 and gives 0x222024. Both the free function and the link's own CtlCode must agree
// with the table.
TEST(ProgrammerLinkCodes, TheTenControlCodesAreComposedOnce) {
  struct Case {
    TProgrammerIoctl Function;
    uint32_t Code;
  } cases[] = {
      {IoctlGetDescription, 0x222000}, {IoctlGetDriverVersion, 0x222004}, {IoctlReadReply, 0x222008},
      {IoctlWriteCommand, 0x22200C},   {IoctlCancel, 0x222010},           {IoctlSetBurstDelay, 0x222014},
      {IoctlGetOwner, 0x222018},       {IoctlSetOwner, 0x22201C},         {IoctlSetTransferSize, 0x222020},
      {IoctlSetSubDelay, 0x222024},
  };
  TLinkRig r;
  for (const Case &c : cases) {
    SCOPED_TRACE(IoctlName(c.Function));
    EXPECT_EQ(ProgrammerCtlCode(c.Function), c.Code);
    EXPECT_EQ(r.Usb.CtlCode(c.Function), c.Code);
  }
  // Access and method land in their own bits.
  EXPECT_EQ(uint32_t(MakeCtlCode(0x22, 0x803, 3, 1)), 0x22600Fu);
  // The arguments are device type, function, method and access. In the line above, 0x22 shl 16,
  // access 1 shl 14, 0x803 shl 2 and method 3 add up to 0x22600F. Here function 1 shl 2 gives the
  // 4, and zero method and access leave the other low bits clear.
  EXPECT_EQ(uint32_t(MakeCtlCode(0x0012, 0x0001, 0, 0)), 0x00120004u);
}

TEST(ProgrammerLinkCodes, ADriverRefusesAWrongControlCode) {
  TLinkRig r;
  TDriverHandle h = 0;
  ASSERT_TRUE(r.Sim.Open(0, h));
  uint32_t version = 0;
  // Calls the version request with the control code of the description request, so the handle is
  // valid and only the code can cause the refusal.
  const TDriverStatus st = r.Sim.GetDriverVersion(h, ProgrammerCtlCode(IoctlGetDescription), version);
  EXPECT_FALSE(st.Ok);
  EXPECT_NE(st.Error.find("Invalid function"), std::string::npos) << st.Error;
  r.Sim.Close(h);
}

// The cut happens when the command is queued, not when it is sent: Length is already 63 before the
// queue runs. The packet the chip records then shows that the bytes kept are the first ones, in
// order.
TEST(ProgrammerLinkQueue, CommandsAreCutToTheirFirst63Bytes) {
  struct Case {
    size_t Length, Queued;
  } cases[] = {{1, 1}, {2, 2}, {62, 62}, {63, 63}, {64, 63}, {100, 63}, {255, 63}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Length);
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    std::string packet(c.Length, '\0');
    packet[0] = char(CmdIcspCommand);
    // Gives every position its own value, so a packet cut at the wrong end or shifted by one would
    // not compare equal.
    for (size_t i = 1; i < c.Length; ++i) packet[i] = char(i);
    r.Usb.QueueCommand(packet, 0);
    ASSERT_EQ(r.Usb.QueueCount(), 1);
    EXPECT_EQ(r.Usb.QueuedCommand(0).Length, c.Queued);
    r.Usb.RunCommandQueue();
    ASSERT_EQ(ChipPackets(r).size(), 1u);
    EXPECT_EQ(ChipPackets(r)[0], Bytes(packet.begin(), packet.begin() + ptrdiff_t(c.Queued)));
  }
}

// The abort flag is honoured in two places. QueueCommand drops a command while the flag is set,
// and RunCommandQueue discards entries that were already waiting. Neither counts as a failure, so
// no message box appears.
TEST(ProgrammerLinkQueue, NothingIsQueuedOrSentWhileAborted) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  // Taken after StartOperation, so packets written while starting would not disturb the comparison
  // below.
  const int before = r.Sim.PacketsWritten();
  r.State.AbortRequested = true;
  r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
  EXPECT_EQ(r.Usb.QueueCount(), 0);

  // Queued before the abort: the run empties the queue without sending.
  r.State.AbortRequested = false;
  r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
  r.Usb.QueueCommand({CmdIcspCommand, 0x07}, 0);
  r.State.AbortRequested = true;
  r.Usb.RunCommandQueue();
  EXPECT_EQ(r.Usb.QueueCount(), 0);
  EXPECT_EQ(r.Sim.PacketsWritten(), before);
  EXPECT_TRUE(r.Presenter.Shown.empty());
}

TEST(ProgrammerLinkQueue, AnAbortDuringAWaitStopsTheRunBeforeTheNextEntry) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  // Esc pressed while the link waits 0.2 s after [01 01].
  r.Clock.After(Milliseconds(100), [&] { r.State.AbortRequested = true; });
  r.Usb.QueueCommand({CmdProgramMode, 0x01}, 0);
  r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
  r.Usb.RunCommandQueue();
  // The abort arrives halfway through the 200 ms wait, when 01 01 has already gone out. The flag
  // therefore has to be looked at again before each entry, not just once at the start of the run.
  EXPECT_EQ(ChipPackets(r), (std::vector<Bytes>{{0x01, 0x01}}));
  EXPECT_EQ(r.Usb.QueueCount(), 0);
}

TEST(ProgrammerLinkQueue, WithoutAnOpenSessionTheRunOnlyEmptiesTheQueue) {
  TLinkRig r;
  // Connecting claims the programmer but leaves no session open, so DeviceHandle is still 0 when
  // the queue runs. The run then drops its entries without a message, unlike the settings calls,
  // which report a bad file descriptor in the same state.
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
  r.Usb.RunCommandQueue();
  EXPECT_EQ(r.Usb.QueueCount(), 0);
  EXPECT_EQ(r.Sim.PacketsWritten(), 0);
  EXPECT_TRUE(r.Presenter.Shown.empty());
}

TEST(ProgrammerLinkQueue, CodesWithoutARowAreDroppedAndTheNextFollowsAtOnce) {
  for (uint8_t code : {0x00, 0x0D, 0x11, 0xFF}) {
    SCOPED_TRACE(int(code));
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    // Asks for 16 reply bytes on a code without a table row. If the link tried to read them, the
    // two-second time-out would follow, with its box and an abort.
    r.Usb.QueueCommand(S({code, 0x01}), 16);
    r.Usb.QueueCommand(std::string(), 0);  // no bytes at all
    r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
    const TMicros t0 = r.Clock.Now();
    r.Usb.RunCommandQueue();
    EXPECT_EQ(ChipPackets(r), (std::vector<Bytes>{{0x02, 0x06}}));
    EXPECT_EQ(r.Clock.Now() - t0, SimTiming::PacketTime(2));  // only the one packet's time
    EXPECT_TRUE(r.Presenter.Shown.empty());
  }
}

TEST(ProgrammerLinkQueue, AFullQueueIsALinkFailureNotAnOverrun) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  // Fills the queue to exactly its capacity, which must still succeed. Only the 32769th command
  // fails, and that failure empties the whole queue and sets the abort flag instead of overwriting
  // an old entry.
  for (size_t i = 0; i < TForm_USB::QueueCapacity; ++i) r.Usb.QueueCommand({CmdIcspCommand, uint8_t(i)}, 0);
  EXPECT_EQ(r.Usb.QueueCount(), 32768);
  EXPECT_TRUE(r.Presenter.Shown.empty());
  // The second byte carries the low eight bits of the index, so the last entry, 32767 or 0x7FFF,
  // holds 0xFF.
  EXPECT_EQ(r.Usb.QueuedCommand(32767).Command[1], uint8_t(32767));
  r.Usb.QueueCommand({CmdIcspCommand, 0x99}, 0);
  EXPECT_EQ(r.Usb.QueueCount(), 0);
  EXPECT_TRUE(r.State.AbortRequested);
  ASSERT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_EQ(r.Presenter.Shown[0].Text.rfind("Error in call to Device driver\r\n", 0), 0u);
}

TEST(ProgrammerLinkQueue, TheRingKeepsFirstInFirstOutAcrossItsEnd) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  // Two runs of 20,000 entries each wrap the ring once.
  for (int run = 0; run < 2; ++run) {
    // A single run of 20,000 fits in the 32768 entries, but the two runs together come to 40,000
    // and so pass the end. The index is split over two bytes, because one byte would repeat every
    // 256 packets and hide a swapped order.
    for (int i = 0; i < 20000; ++i) r.Usb.QueueCommand({CmdIcspData, uint8_t(i), uint8_t(i >> 8)}, 0);
    r.Usb.RunCommandQueue();
  }
  const auto &packets = r.Sim.Unit(0).Recorder.Packets;
  ASSERT_EQ(packets.size(), 40000u);
  for (size_t i = 0; i < packets.size(); ++i) {
    const int expect = int(i % 20000);
    // The shift binds tighter than the bitwise or, so this reads low byte plus high byte times
    // 256. Packet 20000 is the first of the second run and must hold 0 again.
    ASSERT_EQ(packets[i].Bytes[1] | packets[i].Bytes[2] << 8, expect) << "packet " << i;
  }
}

// The wait depends on the code and, for 05, on the second byte as well: 05 01 waits 75 ms and 05
// 02 does not wait. The packet holding just 05 covers the case where there is no second byte to
// look at. Both 01 packets wait 200 ms.
TEST(ProgrammerLinkTable, WaitsAfterSendingFollowTheCommandTable) {
  struct Case {
    std::string Packet;
    TMicros Wait;
  } cases[] = {
      {S({0x01, 0x01}), Milliseconds(200)},           {S({0x01, 0x02}), Milliseconds(200)},
      {S({0x05, 0x01, 0x00, 0x00}), Milliseconds(75)}, {S({0x05, 0x02, 0x10, 0x00}), 0},
      {S({0x05}), 0},                                  {S({0x02, 0x06}), 0},
      {S({0x0F, 0x1A}), 0},                            {S({0x07, 0, 2, 4, 6, 8, 8, 9, 0x0B, 0x1F, 3, 5, 0x0A, 1, 7}), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(Bytes(c.Packet.begin(), c.Packet.end())));
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    r.Usb.QueueCommand(c.Packet, 0);
    const TMicros t0 = r.Clock.Now();
    r.Usb.RunCommandQueue();
    // The packet's own transfer time is taken out separately, so Wait holds only what the command
    // table adds.
    EXPECT_EQ(r.Clock.Now() - t0, SimTiming::PacketTime(c.Packet.size()) + c.Wait);
  }
}

TEST(ProgrammerLinkTable, RepliesAreReadOnlyForCodesThatHaveThem) {
  // A reply length on a code that reads none is ignored: nothing is read, no
  // time-out follows.
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 4);
  r.Usb.QueueCommand({CmdPic18Command, 0x00, 0x00, 0x00}, 8);
  const TMicros t0 = r.Clock.Now();
  r.Usb.RunCommandQueue();
  // The two packets are 2 and 4 bytes long but cost the same, because time is counted in USB
  // packets and each fits in one. Any attempt to read the 4 or 8 reply bytes would add to this
  // sum.
  EXPECT_EQ(r.Clock.Now() - t0, 2 * SimTiming::PacketTime(4));
  EXPECT_TRUE(r.Presenter.Shown.empty());
  EXPECT_FALSE(r.State.AbortRequested);
}

// Word and byte replies go to separate buffers, each with its own index in the shared state. Each
// store begins where the previous one ended, which is why the commands below can follow one
// another without the index being set again.
TEST(ProgrammerLinkStores, RepliesLandWhereTheCommandCodeSays) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  auto &target = r.Sim.Unit(0).Recorder;
  // Word replies are frames (w shl 1); byte replies count up from 0x40.
  target.Answer = [](std::span<const uint8_t> p, std::span<uint8_t> reply) {
    if (p[0] == 0x04 || p[0] == 0x05)
      for (size_t i = 0; i + 1 < reply.size(); i += 2) {
        // Word i/2 of a reply is 0x1230 plus its position, shifted left by one and sent low byte
        // first. The first one goes out as 0x2460, in the bytes 60 24.
        const uint16_t frame = uint16_t((0x1230 + i / 2) << 1);
        reply[i] = uint8_t(frame);
        reply[i + 1] = uint8_t(frame >> 8);
      }
    if (p[0] == 0x09 || p[0] == 0x0A)
      for (size_t i = 0; i < reply.size(); ++i) reply[i] = uint8_t(0x40 + i);
  };
  r.State.WordBuffer = r.State.WordReadBack.span();
  // Starts away from zero, so a store that ignored the index would land in the wrong place. The
  // single word fills 0x10 and the sequence of three fills 0x11 to 0x13, leaving the index at
  // 0x14.
  r.State.WordIndex = 0x10;
  r.Usb.QueueCommand({CmdReadWord, 0x00}, 2);
  r.Usb.QueueCommand({CmdWordSequence, 0x03, 0x03, 0x00}, 6);
  r.State.ByteBuffer = r.State.ProgramReadBack.span();
  r.State.ByteIndex = 0x200000;
  r.Usb.QueueCommand({CmdPic18ReadByte, 0x09}, 1);
  r.Usb.QueueCommand({CmdPic18Block, 0x04}, 8);
  r.Usb.RunCommandQueue();
  ASSERT_TRUE(r.Presenter.Shown.empty()) << r.Presenter.Shown[0].Text;
  EXPECT_EQ(r.State.WordIndex, 0x14);
  EXPECT_EQ(r.State.WordReadBack[0x10], 0x1230);
  // The value 0x1230 appears twice because each reply counts from its own start: once for the
  // single word and once as the first word of the sequence.
  EXPECT_EQ(r.State.WordReadBack[0x11], 0x1230);
  EXPECT_EQ(r.State.WordReadBack[0x12], 0x1231);
  EXPECT_EQ(r.State.WordReadBack[0x13], 0x1232);
  EXPECT_EQ(r.State.WordReadBack[0x14], 0);
  // One byte from 09 and eight from 0A move the index from 0x200000 to 0x200009. The cell at the
  // final index must still be zero, which shows that nothing was written past the reply.
  EXPECT_EQ(r.State.ByteIndex, 0x200009);
  EXPECT_EQ(r.State.ProgramReadBack[0x200000], 0x40);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.State.ProgramReadBack[size_t(0x200001 + i)], 0x40 + i);
  EXPECT_EQ(r.State.ProgramReadBack[0x200009], 0);
}

// The word is the little-endian frame shifted right by one and masked with 0x3FFF. For 68 24 the
// frame is 0x2468 and the word 0x1234. For 01 80 the frame 0x8001 becomes 0x4000, and the mask
// removes that bit too, leaving 0.
TEST(ProgrammerLinkStores, WordsAreUnframedAndMaskedTo14Bits) {
  struct Case {
    uint8_t Lo, Hi;
    uint16_t Word;
  } cases[] = {{0xFE, 0x7F, 0x3FFF}, {0xFF, 0xFF, 0x3FFF}, {0x00, 0x00, 0x0000}, {0x01, 0x80, 0x0000}, {0x68, 0x24, 0x1234}};
  for (const Case &c : cases) {
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    r.Sim.Unit(0).Recorder.Answer = [&](std::span<const uint8_t>, std::span<uint8_t> reply) {
      reply[0] = c.Lo;
      reply[1] = c.Hi;
    };
    r.State.WordBuffer = r.State.WordImage.span();
    r.Usb.QueueCommand({CmdWordSequence, 0x03, 0x01, 0x00}, 2);
    r.Usb.RunCommandQueue();
    EXPECT_EQ(r.State.WordImage[0], c.Word) << int(c.Lo) << " " << int(c.Hi);
  }
}

// The step depends on the command code, not just on the reply length. A 64-byte word sequence
// moves the gauge by 1, while a 512-byte block moves it by 512, from 7 to 519. With the tag at 0
// the gauge stays at 7 in every case.
TEST(ProgrammerLinkStores, TheGaugeAdvancesPerCodeWhileItsTagIsSet) {
  struct Case {
    std::string Packet;
    int32_t Reply;
    int32_t Advance;
  } cases[] = {
      {S({0x05, 0x03, 0x20, 0x00}), 64, 1},   // one step per word sequence
      {S({0x05, 0x04, 0x02, 0x00}), 4, 1},
      {S({0x09, 0x09}), 1, 1},                // bytes received
      {S({0x0A, 0x03}), 512, 512},
      {S({0x0A, 0x04}), 8, 8},
      {S({0x04, 0x00}), 2, 0},                // single words do not move it
      {S({0x06, 0x01, 0x01, 0x08}), 1, 0},
      {S({0x0E, 0x0A}), 1, 0},
      {S({0x05, 0x01, 0x00, 0x00}), 0, 0},    // no reply, no step
  };
  for (const Case &c : cases) {
    for (int tag : {0, 1}) {
      SCOPED_TRACE(testing::PrintToString(Bytes(c.Packet.begin(), c.Packet.end())) + " tag " + std::to_string(tag));
      TLinkRig r;
      ASSERT_TRUE(r.StartOperation());
      r.State.WordBuffer = r.State.WordReadBack.span();
      r.State.ByteBuffer = r.State.ProgramReadBack.span();
      r.State.Gauge.Tag = tag;
      // A start value other than zero tells adding to the gauge apart from overwriting it.
      r.State.Gauge.Progress = 7;
      r.Usb.QueueCommand(c.Packet, c.Reply);
      r.Usb.RunCommandQueue();
      ASSERT_TRUE(r.Presenter.Shown.empty()) << r.Presenter.Shown[0].Text;
      EXPECT_EQ(r.State.Gauge.Progress, 7 + (tag ? c.Advance : 0));
    }
  }
}

// A reply is stored whole or not at all. In the first case two words are due at index 16383: the
// first would fit and the second would not, yet the guard value at 16383 must survive.
TEST(ProgrammerLinkStores, AStoreOutsideItsBufferIsALinkFailure) {
  struct Case {
    const char *Name;
    std::string Packet;
    int32_t Reply;
    int WordIndex;   // -1: no word buffer
    int ByteIndex;   // INT32_MIN: no byte buffer
  } cases[] = {
      {"word past the end", S({0x05, 0x03, 0x02, 0x00}), 4, 16383, 0},
      {"single word past the end", S({0x04, 0x00}), 2, -2, 0},  // -2: a buffer of 4 words, index 4
      {"no word buffer", S({0x04, 0x00}), 2, -1, 0},
      {"byte block past the end", S({0x0A, 0x03}), 512, 0, 0x400000 - 511},
      {"byte at a negative index", S({0x09, 0x09}), 1, 0, -1},
      {"no byte buffer", S({0x09, 0x02}), 1, 0, INT32_MIN},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    // Guard words and bytes beside the buffers.
    for (auto &w : r.State.WordImage) w = 0x5A5A;
    if (c.WordIndex == -2) {
      // A window of four words inside the larger image, with the index just behind it. The store
      // would hit element 104 of the image, which is real memory holding a guard word, so the
      // limit has to come from the span and not from the array behind it.
      r.State.WordBuffer = r.State.WordImage.span().subspan(100, 4);
      r.State.WordIndex = 4;
    } else if (c.WordIndex >= 0) {
      r.State.WordBuffer = r.State.WordImage.span();
      r.State.WordIndex = uint16_t(c.WordIndex);
    }
    if (c.ByteIndex != INT32_MIN) {
      r.State.ByteBuffer = r.State.ProgramImage.span();
      r.State.ByteIndex = c.ByteIndex;
    }
    r.Usb.QueueCommand(c.Packet, c.Reply);
    r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
    r.Usb.RunCommandQueue();
    ASSERT_EQ(r.Presenter.Shown.size(), 1u);
    EXPECT_EQ(r.Presenter.Shown[0].Text.rfind("Error in call to Device driver\r\n", 0), 0u);
    EXPECT_NE(r.Presenter.Shown[0].Text.find("outside"), std::string::npos) << r.Presenter.Shown[0].Text;
    EXPECT_TRUE(r.State.AbortRequested);
    EXPECT_EQ(r.Usb.QueueCount(), 0);
    EXPECT_EQ(r.State.WordImage[104], 0x5A5A);
    EXPECT_EQ(r.State.WordImage[16383], 0x5A5A);
    EXPECT_EQ(r.State.ProgramImage[0x3FFFFF], 0);
    // One packet did reach the chip, so the bounds failure does not hold back the command itself;
    // it stops the store and drops the rest of the queue.
    EXPECT_EQ(ChipPackets(r).size(), 1u);  // the entry after it was not sent
  }
}

TEST(ProgrammerLinkStores, AReplyLongerThanTheReplyBufferIsRefused) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  r.State.ByteBuffer = r.State.ProgramReadBack.span();
  // The byte buffer has ample room for 4096 bytes, so the refusal must come from the limit of the
  // link's 2048-byte reply buffer, not from the check on the destination.
  r.Usb.QueueCommand({CmdPic18Block, 0x03}, 4096);
  r.Usb.RunCommandQueue();
  ASSERT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_NE(r.Presenter.Shown[0].Text.find("2048-byte reply buffer"), std::string::npos);
  EXPECT_TRUE(r.State.AbortRequested);
}

TEST(ProgrammerLinkReplies, AnOverLongReplyTimesOutAfterTwoVirtualSeconds) {
  // A reply that is too long or too short is treated just like a missing one: the link waits for
  // exactly the requested length, and after two seconds it gives up with the same message.
  for (TSimFaultKind kind : {TSimFaultKind::LongReply, TSimFaultKind::ShortReply, TSimFaultKind::NoReply}) {
    SCOPED_TRACE(SimFaultName(kind));
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    r.State.WordBuffer = r.State.WordReadBack.span();
    // The fault is described by its kind, the programmer's number, the command code it applies to
    // and which occurrence of that code it hits, here the first.
    r.Sim.InjectFault({kind, 0, CmdReadWord, 1});
    r.Usb.QueueCommand({CmdReadWord, 0x00}, 2);
    r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
    r.Usb.RunCommandQueue();
    EXPECT_GE(r.Usb.LongestReplyWait, Seconds(2));
    // The upper bound matters as much as the lower one: the wait must end soon after the two
    // seconds instead of running on with the virtual clock.
    EXPECT_LE(r.Usb.LongestReplyWait, TLinkRig::ReplyWaitBound);
    EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{"Device's response is timeout !\r\n"});
    EXPECT_TRUE(r.State.AbortRequested);
    EXPECT_EQ(r.Usb.QueueCount(), 0);
    EXPECT_EQ(r.State.WordIndex, 0);  // nothing stored
    EXPECT_EQ(ChipPackets(r).size(), 1u);
    EXPECT_EQ(r.Presenter.Shown[0].Caption, "Error");
    EXPECT_EQ(r.Presenter.Shown[0].Kind, TMsgKind::Error);
    EXPECT_EQ(r.Presenter.Shown[0].Buttons, unsigned(mbOK));
  }
}

TEST(ProgrammerLinkReplies, AReplyThatComesLateButWithinTwoSecondsIsTaken) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  r.State.WordBuffer = r.State.WordReadBack.span();
  // The reply becomes available 100 ms before the limit, so the word has to be stored and the
  // index moved to 1 as if nothing unusual had happened.
  r.Sim.Unit(0).Recorder.BusyFor = [](std::span<const uint8_t>) { return Milliseconds(1900); };
  r.Usb.QueueCommand({CmdReadWord, 0x00}, 2);
  r.Usb.RunCommandQueue();
  EXPECT_TRUE(r.Presenter.Shown.empty());
  EXPECT_EQ(r.State.WordIndex, 1);
  EXPECT_GE(r.Usb.LongestReplyWait, Milliseconds(1900));
}

TEST(ProgrammerLinkReplies, DriverFailuresShowTheDriversText) {
  struct Case {
    TSimFaultKind Kind;
    const char *Text;
  } cases[] = {
      {TSimFaultKind::WriteFails, "Error in call to Device driver\r\nInput/output error"},
      {TSimFaultKind::ReadFails, "Error in call to Device driver\r\nInput/output error"},
      {TSimFaultKind::Unplugged, "Error in call to Device driver\r\nNo such device"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(SimFaultName(c.Kind));
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    // This command is written and then has a one-byte reply, so the same packet can exercise both
    // a failing write and a failing read. The box text is a fixed first line followed by the
    // driver's own error text.
    r.Sim.InjectFault({c.Kind, 0, CmdDelayAck, 1});
    r.Usb.QueueCommand({CmdDelayAck, 0x32}, 1);
    r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
    r.Usb.RunCommandQueue();
    EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{c.Text});
    EXPECT_TRUE(r.State.AbortRequested);
    EXPECT_EQ(r.Usb.QueueCount(), 0);
  }
}

// Raw packets bypass the queue and with it two of its rules: they are not cut to 63 bytes, and a
// set abort flag does not hold them back.
TEST(ProgrammerLinkRaw, RawPacketsGoOutWholeWhateverTheAbortFlag) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  const Bytes stream(80, 0x11);
  // The count is handed over in a variable that the call can change, so it is checked again
  // afterwards; a complete write leaves it at 80.
  int32_t count = 80;
  r.State.AbortRequested = true;
  const TMicros t0 = r.Clock.Now();
  r.Usb.SendRawPacket(stream, count);
  EXPECT_EQ(count, 80);
  EXPECT_EQ(r.Clock.Now() - t0, Milliseconds(2));  // two USB packets
  ASSERT_EQ(ChipPackets(r).size(), 1u);
  EXPECT_EQ(ChipPackets(r)[0], stream);
  EXPECT_TRUE(r.Presenter.Shown.empty());

  // A count beyond the buffer is refused, not read past it.
  r.State.AbortRequested = false;
  count = 81;
  r.Usb.SendRawPacket(stream, count);
  EXPECT_EQ(ChipPackets(r).size(), 1u);
  EXPECT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_TRUE(r.State.AbortRequested);
}

TEST(ProgrammerLinkRaw, FailuresOfRawPacketsAndCancelsEmptyTheQueueAndAbort) {
  for (int which = 0; which < 2; ++which) {
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    // Left waiting on purpose, so that the check on QueueCount shows the failure emptying the
    // queue rather than finding it empty.
    r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
    r.Sim.Unplug(0);
    if (which == 0) {
      int32_t count = 2;
      r.Usb.SendRawPacket(Bytes{0x02, 0x06}, count);
    } else {
      r.Usb.CancelTransfer();
    }
    EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{"Error in call to Device driver\r\nNo such device"});
    EXPECT_EQ(r.Usb.QueueCount(), 0);
    EXPECT_TRUE(r.State.AbortRequested);
  }
}

TEST(ProgrammerLinkRaw, CancelDropsTheFirmwaresPendingWork) {
  TLinkRig r;
  ASSERT_TRUE(r.StartOperation());
  r.Usb.QueueCommand({CmdEepromStream, 0x04, 0x00}, 0);  // four stream packets announced
  r.Usb.RunCommandQueue();
  int32_t count = 3;
  // One of the four announced packets is delivered, so the firmware still expects three. Its first
  // byte equals the identification code, but during a stream it must be recorded as data. Without
  // the cancel that follows, the next command would be taken for stream data as well.
  r.Usb.SendRawPacket(Bytes{0x10, 0x01, 0x00}, count);  // stream data, not an identification
  r.Usb.CancelTransfer();
  r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
  r.Usb.RunCommandQueue();
  const auto &packets = r.Sim.Unit(0).Recorder.Packets;
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_TRUE(packets[1].Stream);
  // Proves the cancel worked: the 02 06 packet is seen as a command again although three stream
  // packets were never sent.
  EXPECT_FALSE(packets[2].Stream);
  EXPECT_EQ(r.Sim.Unit(0).Cancels, 1);
  EXPECT_TRUE(r.Presenter.Shown.empty());
}

TEST(ProgrammerLinkSettings, DelaysAreSentInTheirUnitsRoundedHalfToEven) {
  struct Case {
    double Burst, Sub;
    uint32_t Tenths, Ms;
  } cases[] = {
      // 0.25 and 0.75 tenths-ties go to the even neighbour, as do the
      // products 2.5 and 1.5 of the millisecond conversion.
      {0.2, 0.01, 2, 10},  {0, 0, 0, 0},          {0, 0.1, 0, 100},      {0.25, 0.0025, 2, 2},
      {0.75, 0.0015, 8, 2}, {-1, -0.5, 0, 0},     {0.04, 0.0004, 0, 0},   {0.06, 0.0006, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.Burst) + " " + std::to_string(c.Sub));
    TLinkRig r;
    ASSERT_TRUE(r.StartOperation());
    r.Usb.SetBurstDelay(c.Burst);
    r.Usb.SetSubDelay(c.Sub);
    r.Usb.SetTransferSize(8);
    EXPECT_EQ(r.Sim.Unit(0).BurstDelay, c.Tenths);
    EXPECT_EQ(r.Sim.Unit(0).SubDelay, c.Ms);
    EXPECT_EQ(r.Sim.Unit(0).TransferSize, 8u);
    EXPECT_TRUE(r.Presenter.Shown.empty());
  }
}

// Settings fail more mildly than queued commands do. Each call shows its own box, three in all,
// but the abort flag stays clear and the waiting command remains in the queue.
TEST(ProgrammerLinkSettings, AFailedSettingShowsTheBoxAndChangesNothingElse) {
  TLinkRig r;
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  r.Usb.QueueCommand({CmdIcspCommand, 0x06}, 0);
  r.Usb.SetBurstDelay(0.2);  // no session open
  r.Usb.SetSubDelay(0.01);
  r.Usb.SetTransferSize(4);
  EXPECT_EQ(r.MessageTexts(), std::vector<std::string>(3, "Error in call to Device driver\r\nBad file descriptor"));
  EXPECT_FALSE(r.State.AbortRequested);
  EXPECT_EQ(r.Usb.QueueCount(), 1);
}

TEST(ProgrammerLinkSession, OpeningAndClosingWaitAndPump) {
  TLinkRig r;
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  int pumps = 0;
  // Counts how often the waits let pending events run. Opening and closing must each pump at least
  // once.
  r.Clock.OnPump = [&] { ++pumps; };
  TMicros t0 = r.Clock.Now();
  ASSERT_TRUE(r.Usb.OpenSession());
  EXPECT_EQ(r.Clock.Now() - t0, Milliseconds(100));
  EXPECT_NE(r.Usb.DeviceHandle, 0);
  t0 = r.Clock.Now();
  r.Usb.CloseSession();
  EXPECT_EQ(r.Clock.Now() - t0, Milliseconds(300));
  EXPECT_EQ(r.Usb.DeviceHandle, 0);
  EXPECT_EQ(r.Sim.OpenHandles(), 0u);
  EXPECT_GE(pumps, 2);
  pumps = 0;
  r.Usb.WaitSeconds(0);  // at least one pump even for no time
  EXPECT_GE(pumps, 1);
}

TEST(ProgrammerLinkSession, ASessionThatCannotOpenShowsTheCommunicationBox) {
  TLinkRig r;
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  // The programmer leaves between the connect and the open, so the path is still known but no
  // longer leads to a device. The driver's text for the failed open is added as the last line of
  // the box.
  r.Sim.Unplug(0);
  EXPECT_FALSE(r.Usb.OpenSession());
  EXPECT_EQ(r.Usb.DeviceHandle, 0);
  EXPECT_EQ(r.MessageTexts(),
            std::vector<std::string>{"Can not communicate with TERVANTO Programmer !\r\n\r\n"
                                     "Please ensure that device is attached to USB bus\r\n"
                                     "and that the drivers are correctly installed.\r\n"
                                     "No such file or directory"});
}

TEST(ProgrammerLinkConnect, AProgrammerIsFoundAndClaimed) {
  TLinkRig r;
  int changes = 0;
  r.Usb.OnIndicatorChanged = [&] { ++changes; };
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  EXPECT_EQ(r.Usb.DevicePath, "\\\\.\\KORMADEV00");
  EXPECT_EQ(r.Sim.Unit(0).Owner, r.Usb.OwnerToken);
  // The token must not be 0, because an owner of 0 marks a programmer as free, as the state after
  // the disconnect below shows.
  EXPECT_GE(r.Usb.OwnerToken, 1);
  EXPECT_LE(r.Usb.OwnerToken, 0x0FFFFFFF);
  ASSERT_EQ(r.Usb.ListBox_Devices.size(), 1u);
  EXPECT_EQ(r.Usb.ListBox_Devices[0].Text, "USB PIC Programmer v5.0");
  EXPECT_TRUE(r.Usb.Indicator.IconConnected);
  EXPECT_FALSE(r.Usb.Indicator.ConnectEnabled);
  EXPECT_TRUE(r.Usb.Indicator.DisconnectEnabled);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(r.Presenter.Choices.empty());  // one programmer: no dialog
  // The claim lives in the driver and not in an open handle, so connecting closes everything it
  // opened. OpenSession opens the device again later.
  EXPECT_EQ(r.Sim.OpenHandles(), 0u);

  EXPECT_TRUE(r.Usb.DisconnectProgrammer());
  EXPECT_EQ(r.Sim.Unit(0).Owner, 0);
  EXPECT_EQ(r.Usb.DevicePath, "\\\\.\\KORMADEV");
  EXPECT_FALSE(r.Usb.Indicator.IconConnected);
  EXPECT_TRUE(r.Usb.Indicator.ConnectEnabled);
}

TEST(ProgrammerLinkConnect, OnlyFreeProgrammersWithTheRightDescriptionAreListed) {
  TLinkRig r(4);
  r.Sim.Unit(1).Owner = 0x1234;                         // another program's
  r.Sim.Unit(2).Description = "USB PIC Programmer v4.0";
  // Differs from the accepted description only by a space at the end, so the text has to match
  // exactly and not just by its beginning.
  r.Sim.Unit(3).Description = "USB PIC Programmer v5.0 ";
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  ASSERT_EQ(r.Usb.ListBox_Devices.size(), 1u);
  EXPECT_EQ(r.Usb.ListBox_Devices[0].Number, 0);
  EXPECT_EQ(r.Sim.Unit(1).Owner, 0x1234);
}

TEST(ProgrammerLinkConnect, NoUsableProgrammerReturnsFalseQuietly) {
  for (int count : {0, 1}) {
    TLinkRig r(count);
    if (count) r.Sim.Unit(0).Owner = 77;
    EXPECT_FALSE(r.Usb.ConnectProgrammer());
    EXPECT_TRUE(r.Presenter.Shown.empty());
    EXPECT_FALSE(r.Usb.Indicator.IconConnected);
    EXPECT_EQ(r.Usb.DevicePath, "\\\\.\\KORMADEV");
  }
}

// The version is compared as one number with 0x05000100 as the lowest accepted value, so
// 0x050000FF fails by one and 0x06000000 passes.
TEST(ProgrammerLinkConnect, OldDriversStopTheSearch) {
  struct Case {
    uint32_t Version;
    bool Ok;
  } cases[] = {{0x05000100, true}, {0x05000101, true}, {0x06000000, true}, {0x050000FF, false}, {0x04FFFFFF, false}, {0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Version);
    TLinkRig r(3);
    // The old driver sits on the middle of three programmers. Programmer 0 has already passed by
    // then, and it must still not be claimed once the search stops.
    r.Sim.Unit(1).DriverVersion = c.Version;
    EXPECT_EQ(r.Usb.ConnectProgrammer(), c.Ok);
    if (c.Ok) {
      EXPECT_TRUE(r.Presenter.Shown.empty());
    } else {
      EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{"New drivers must be installed !\r\n"});
      // Programmer 2 was not tried; programmer 0 is not claimed.
      EXPECT_EQ(r.Sim.Unit(0).Owner, 0);
      EXPECT_FALSE(r.Usb.Indicator.IconConnected);
    }
    EXPECT_EQ(r.Sim.OpenHandles(), 0u);
  }
}

// The choice is a position in the list of usable programmers, not a programmer number. The two
// agree here until programmer 0 is unplugged at the end.
TEST(ProgrammerLinkConnect, TwoProgrammersAreChosenByPositionAndTheChoiceIsKept) {
  TLinkRig r(2);
  r.Presenter.ChoiceAnswers = {1};
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  ASSERT_EQ(r.Presenter.Choices.size(), 1u);
  EXPECT_EQ(r.Presenter.Choices[0].Caption, "Chose USB Programmer Device");
  EXPECT_EQ(r.Presenter.Choices[0].Items,
            (std::vector<std::string>{"USB PIC Programmer v5.0", "USB PIC Programmer v5.0"}));
  EXPECT_EQ(r.Presenter.Choices[0].Selected, 0);
  EXPECT_EQ(r.Usb.DevicePath, "\\\\.\\KORMADEV01");
  EXPECT_EQ(r.Sim.Unit(1).Owner, r.Usb.OwnerToken);
  EXPECT_EQ(r.Sim.Unit(0).Owner, 0);

  // Reconnect: the dialog opens on the line chosen before.
  r.Usb.DisconnectProgrammer();
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  ASSERT_EQ(r.Presenter.Choices.size(), 2u);
  EXPECT_EQ(r.Presenter.Choices[1].Selected, 1);
  EXPECT_EQ(r.Usb.DevicePath, "\\\\.\\KORMADEV01");

  // A dialog closed with no line selected picks the first.
  r.Usb.DisconnectProgrammer();
  r.Presenter.ChoiceAnswers = {-1};
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  EXPECT_EQ(r.Usb.SelectedProgrammer, 0);
  EXPECT_EQ(r.Usb.DevicePath, "\\\\.\\KORMADEV00");

  // With one line left the choice falls back to it.
  r.Usb.SelectedProgrammer = 1;
  r.Usb.DisconnectProgrammer();
  r.Sim.Unplug(0);
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  // Position 0 now means programmer 1, the only line left, so the remembered position 1 would
  // point past the list. The number of dialogs stays at 3 because a single line is taken without
  // asking.
  EXPECT_EQ(r.Usb.SelectedProgrammer, 0);
  EXPECT_EQ(r.Usb.DevicePath, "\\\\.\\KORMADEV01");
  EXPECT_EQ(r.Presenter.Choices.size(), 3u);
}

namespace {
// A presenter whose choice dialog lasts while the chosen programmer leaves.
struct TUnplugOnChoice : TScriptedPresenter {
  // Has to be set before the dialog is used, since ChooseItem unplugs through it.
  TSimulatedProgrammer *Sim = nullptr;
  int ChooseItem(const std::string &caption, const std::vector<std::string> &items, int selected) override {
    // Removes the very programmer that is then returned as the choice, so it was present during
    // the search but is gone when the link tries to claim it.
    Sim->Unplug(1);
    return 1;
  }
};
}  // namespace

TEST(ProgrammerLinkConnect, TheConnectedStateShowsOnlyAfterTheClaimHeld) {
  // The parts are put together by hand because the link needs this special presenter. The
  // simulator and the link share one clock.
  TVirtualClock clock;
  TProgrammerState state;
  TUnplugOnChoice presenter;
  TSimulatedProgrammer sim(clock, 2);
  presenter.Sim = &sim;
  TForm_USB usb(sim, state, clock, presenter);
  EXPECT_FALSE(usb.ConnectProgrammer());
  EXPECT_FALSE(usb.Indicator.IconConnected);
  EXPECT_TRUE(usb.Indicator.ConnectEnabled);
  EXPECT_FALSE(usb.Indicator.DisconnectEnabled);
}

TEST(ProgrammerLinkConnect, DisconnectLeavesAnotherProgramsClaim) {
  TLinkRig r;
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  // One more than the link's own token is enough to look like another program. Disconnecting must
  // compare the owner before clearing it, and it still returns true when there was nothing of its
  // own to release.
  r.Sim.Unit(0).Owner = r.Usb.OwnerToken + 1;
  EXPECT_TRUE(r.Usb.DisconnectProgrammer());
  EXPECT_EQ(r.Sim.Unit(0).Owner, r.Usb.OwnerToken + 1);
}

TEST(ProgrammerLinkCheck, TheIdentificationIsReadWithCode16) {
  TLinkRig r;
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  r.Sim.Unit(0).FirmwareVersion = {5, 2, 3, 4};
  ASSERT_TRUE(r.Usb.CheckProgrammer());
  EXPECT_EQ(r.Usb.FirmwareIdText, "TERVANTO");
  EXPECT_EQ(r.Usb.FirmwareVersionBytes, (std::array<uint8_t, 4>{5, 2, 3, 4}));
  // The four version bytes are joined with the first as the highest, so 5, 2, 3, 4 becomes
  // 0x05020304. This order lets versions be compared as plain numbers.
  EXPECT_EQ(r.Usb.FirmwareVersion(), 0x05020304u);
  EXPECT_EQ(r.Usb.DeviceHandle, 0);
  EXPECT_EQ(r.Sim.OpenHandles(), 0u);
  // One packet asks for the identification text and the other for the version.
  EXPECT_EQ(r.Sim.PacketsWritten(), 2);
  EXPECT_TRUE(r.Sim.Unit(0).Recorder.Packets.empty());  // the firmware answered itself
}

TEST(ProgrammerLinkCheck, WrongIdentificationOrOldFirmwareFailsWithoutABox) {
  struct Case {
    std::string Ident;
    std::array<uint8_t, 4> Version;
    bool Ok;
  } cases[] = {
      {"TERVANTO", {5, 0, 0, 0}, true},        {"TERVANTO", {5, 0xFF, 0xFF, 0xFF}, true},
      {"TERVANTO", {6, 0, 0, 0}, true},        {"TERVANTO", {4, 0xFF, 0xFF, 0xFF}, false},
      {"TERVANTO", {0, 5, 0, 0}, false},       {"TERVANT0", {5, 0, 0, 0}, false},
      {"tervanto", {5, 0, 0, 0}, false},       {"", {5, 0, 0, 0}, false},
      {"TERVANTO2", {5, 0, 0, 0}, false},      {"TERVANTOXXXXXXXXXXXX", {5, 0, 0, 0}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Ident + " " + std::to_string(c.Version[0]));
    TLinkRig r;
    ASSERT_TRUE(r.Usb.ConnectProgrammer());
    r.Sim.Unit(0).IdentText = c.Ident;
    r.Sim.Unit(0).FirmwareVersion = c.Version;
    EXPECT_EQ(r.Usb.CheckProgrammer(), c.Ok);
    EXPECT_TRUE(r.Presenter.Shown.empty());
    EXPECT_EQ(r.Usb.QueueCount(), 0);
    EXPECT_EQ(r.Usb.DeviceHandle, 0);
    EXPECT_FALSE(r.State.AbortRequested);
  }
}

// The flag is cleared at the start of the check, and a failure to open the session does not set it
// again. A failed reply during the identification does set it, as the last test shows.
TEST(ProgrammerLinkCheck, CheckProgrammerClearsTheAbortFlagEvenWhenItFails) {
  TLinkRig r(0);  // nothing connected
  r.State.AbortRequested = true;
  EXPECT_FALSE(r.Usb.CheckProgrammer());
  EXPECT_FALSE(r.State.AbortRequested);
  ASSERT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_EQ(r.Presenter.Shown[0].Text.rfind("Can not communicate with TERVANTO Programmer !", 0), 0u);
  EXPECT_EQ(r.Usb.DeviceHandle, 0);

  // Cleared before it looks at anything: a check that passes starts clean too.
  TLinkRig ok;
  ASSERT_TRUE(ok.Usb.ConnectProgrammer());
  ok.State.AbortRequested = true;
  EXPECT_TRUE(ok.Usb.CheckProgrammer());
  EXPECT_FALSE(ok.State.AbortRequested);
}

TEST(ProgrammerLinkCheck, ALostClaimReconnects) {
  struct Case {
    const char *Name;
    int Programmers;
    // Takes the claim away after the link has connected, in the way each case describes, without
    // telling the link about it.
    std::function<void(TLinkRig &)> Lose;
    const char *Path;
  } cases[] = {
      // Another program took it: the check claims the other programmer.
      {"claimed by another program", 2, [](TLinkRig &r) { r.Sim.Unit(0).Owner = 0x0ABCDEF; }, "\\\\.\\KORMADEV01"},
      {"unplugged and plugged in", 1, [](TLinkRig &r) { r.Sim.Plug(0); }, "\\\\.\\KORMADEV00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TLinkRig r(c.Programmers);
    ASSERT_TRUE(r.Usb.ConnectProgrammer());
    c.Lose(r);
    int changes = 0;
    // Hooked up only after the first connect, so the two changes counted below belong to the
    // reconnect alone.
    r.Usb.OnIndicatorChanged = [&] { ++changes; };
    EXPECT_TRUE(r.Usb.CheckProgrammer());
    EXPECT_TRUE(r.Presenter.Shown.empty());
    EXPECT_EQ(changes, 2);  // disconnected, then connected again
    EXPECT_TRUE(r.Usb.Indicator.IconConnected);
    EXPECT_EQ(r.Usb.FirmwareIdText, "TERVANTO");
    EXPECT_EQ(r.Usb.DevicePath, c.Path);
  }
}

// The check first drops its own connected state and then searches again. With the only programmer
// taken the search finds nothing, so the link stays disconnected and the other program's claim is
// left as it was.
TEST(ProgrammerLinkCheck, AFailedReconnectShowsTheCommunicationBox) {
  TLinkRig r;
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  r.Sim.Unit(0).Owner = 99;  // taken, and the only programmer
  EXPECT_FALSE(r.Usb.CheckProgrammer());
  ASSERT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_EQ(r.Presenter.Shown[0].Text.rfind("Can not communicate with TERVANTO Programmer !", 0), 0u);
  EXPECT_FALSE(r.Usb.Indicator.IconConnected);
  EXPECT_TRUE(r.Usb.Indicator.ConnectEnabled);
  EXPECT_EQ(r.Sim.Unit(0).Owner, 99);
  EXPECT_EQ(r.Sim.OpenHandles(), 0u);
}

TEST(ProgrammerLinkCheck, AFailingIdentificationReplyHasShownItsOwnBox) {
  TLinkRig r;
  ASSERT_TRUE(r.Usb.ConnectProgrammer());
  // Hits the second identification packet, so the text has already been stored when the version
  // request fails. The text is therefore present afterwards while the version value is still 0.
  r.Sim.InjectFault({TSimFaultKind::NoReply, 0, CmdIdentify, 2});  // the version
  EXPECT_FALSE(r.Usb.CheckProgrammer());
  EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{"Device's response is timeout !\r\n"});
  // The time-out sets the flag after the check has cleared it, so it remains set on return. The
  // single box also shows that the check adds no message of its own to the one from the link.
  EXPECT_TRUE(r.State.AbortRequested);
  EXPECT_EQ(r.Usb.FirmwareIdText, "TERVANTO");
  EXPECT_EQ(r.Usb.FirmwareVersionValue, 0u);
}
