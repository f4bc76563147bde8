// The two command queues of the link: frames, runs over the simulated
// debugger, reply decoding into the reply store, pipe transfers, time-outs,
// and what a failed run leaves behind.
#include <gtest/gtest.h>

#include <algorithm>

#include "IcdRig.h"
#include "TestSupport.h"
#include "icd/unIcdFamilies.h"

namespace {

std::string Blanks(size_t n) { return std::string(n, ' '); }

// ------------------------------------------------------------------ frames

TEST(IcdFrames, EachRoutineLeadsWithItsBytesAndPadsWithBlanks) {
  TIcdRig rig(1, false);
  using Fn = void (TForm_USB::*)(std::string_view, int32_t, int32_t);
  struct Case {
    const char *Name;
    Fn Queue;
    std::string Lead;
  } cases[] = {
      {"16F", &TForm_USB::QueueIcd16Command, Bytes({0x12})},
      {"18F", &TForm_USB::QueueIcd18Command, Bytes({0x13})},
      {"24FJ", &TForm_USB::QueueIcd24FJCommand, Bytes({0x09, 0x00})},
      {"24HJ", &TForm_USB::QueueIcd24HJCommand, Bytes({0x09, 0x01})},
      {"33FJ", &TForm_USB::QueueIcd33FJCommand, Bytes({0x09, 0x02})},
      {"30F", &TForm_USB::QueueIcd30FCommand, Bytes({0x09, 0x03})},
      {"30F-SMPS", &TForm_USB::QueueIcd30SCommand, Bytes({0x09, 0x04})},
      {"18FJ", &TForm_USB::QueueIcd18FJCommand, Bytes({0x09, 0x05})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    rig.Usb.IcdQueue.Entries.clear();
    (rig.Usb.*c.Queue)(Bytes({0x05}), 1, 0);
    // Too long a payload is cut at byte 30.
    (rig.Usb.*c.Queue)(std::string(40, 'x'), 1, 0);
    ASSERT_EQ(rig.Usb.IcdQueue.Count(), 2);
    EXPECT_EQ(rig.Usb.IcdQueue.Entries[0].Packet, c.Lead + Bytes({0x05}) + Blanks(29 - c.Lead.size()));
    EXPECT_EQ(rig.Usb.IcdQueue.Entries[1].Packet, c.Lead + std::string(30 - c.Lead.size(), 'x'));
  }
}

TEST(IcdFrames, TheExamplesOfTheFrameLayout) {
  TIcdRig rig(1, false);
  rig.Usb.QueueIcd16Command(Bytes({0x05}), 1, 0);
  rig.Usb.QueueIcd16Command(std::string(29, '\x01'), 1, 0);
  rig.Usb.QueueIcd18FJCommand(Bytes({0x02}), 1, 0);
  const auto &e = rig.Usb.IcdQueue.Entries;
  EXPECT_EQ(e[0].Packet, Bytes({0x12, 0x05}) + Blanks(28));
  EXPECT_EQ(e[1].Packet.find(' '), std::string::npos);  // a 29-byte payload leaves no blank
  EXPECT_EQ(e[1].Packet.size(), 30u);
  EXPECT_EQ(e[2].Packet, Bytes({0x09, 0x05, 0x02}) + Blanks(27));
  EXPECT_EQ(e[0].ReplyLength, 1);
}

TEST(IcdQueue, PacketsAreCutTo63BytesAndOversizedTransfersAreRefused) {
  TIcdRig rig(1, false);
  rig.Usb.QueueIcdCommand(std::string(80, '\x10'), 0, 0);
  ASSERT_EQ(rig.Usb.IcdQueue.Count(), 1);
  EXPECT_EQ(rig.Usb.IcdQueue.Entries[0].Packet.size(), 63u);
  // A reply beyond the 2048-byte reply buffer, a pipe transfer beyond the
  // 256-byte pipe buffer: refused with a box, and the queue is emptied.
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x01}), 2049, 0);
  EXPECT_EQ(rig.Usb.IcdQueue.Count(), 0);
  rig.Usb.QueueInfoCommand(Bytes({0x05, 0x00}), 0, 257);
  rig.Usb.QueueInfoCommand(Bytes({0x06}), -1, 0);
  EXPECT_EQ(rig.Usb.InfoQueue.Count(), 0);
  ASSERT_EQ(rig.Presenter.Shown.size(), 3u);
  EXPECT_EQ(rig.Texts()[0], "Error in call to Device driver\r\na reply of 2049 bytes does not fit the 2048-byte reply buffer");
  EXPECT_EQ(rig.Texts()[1],
            "Error in call to Device driver\r\na pipe transfer of 257 bytes does not fit the 256-byte pipe buffer");
}

// -------------------------------------------------------- information block

std::string DecodeBlock(std::initializer_list<std::pair<size_t, std::string>> pieces) {
  TIcdRig rig(1, false);
  rig.Usb.InfoQueue.InfoBlock.fill(0xFF);
  for (const auto &[at, bytes] : pieces)
    std::copy(bytes.begin(), bytes.end(), rig.Usb.InfoQueue.InfoBlock.begin() + ptrdiff_t(at));
  TStringList list;
  list.Duplicates = TDuplicates::dupAccept;
  rig.Usb.DecodeInfoBlock(list);
  std::string text;
  for (int i = 0; i < list.Count(); ++i) text += list[i] + "|";
  return text;
}

TEST(IcdInfoBlock, DecodesItsItems) {
  struct Case {
    const char *Name;
    std::string Expected;
    std::string Actual;
  } cases[] = {
      {"STRING item", "VERSION:$0E070601|STRING:ABC|",
       DecodeBlock({{0, Bytes({0x01, 0x06, 0x07, 0x0E, 0x05, 0x03, 'A', 'B', 'C'})}})},
      {"0xFF after the version", "VERSION:$FFFFFFFF|", DecodeBlock({})},
      {"values most significant byte first, in decimal", "VERSION:$00000000|BYTE:200|WORD:258|DWORD:16909060|",
       DecodeBlock({{0, Bytes({0, 0, 0, 0, 0, 1, 200, 1, 2, 1, 2, 2, 4, 1, 2, 3, 4})}})},
      {"longer data leave their last four bytes", "VERSION:$00000000|DWORD:84281096|",
       DecodeBlock({{0, Bytes({0, 0, 0, 0, 2, 6, 9, 9, 5, 6, 7, 8})}})},
      {"an unknown type byte is skipped alone", "VERSION:$00000000|STRING:Z|",
       DecodeBlock({{0, Bytes({0, 0, 0, 0, 7, 3, 5, 1, 'Z'})}})},
      {"an empty string and a zero-length value", "VERSION:$00000000|STRING:|BYTE:0|",
       DecodeBlock({{0, Bytes({0, 0, 0, 0, 5, 0, 0, 0})}})},
      // An item whose data would run past the block ends the reading.
      {"an item running past the block", "VERSION:$00000000|STRING:Q|",
       DecodeBlock({{0, Bytes({0, 0, 0, 0, 5, 1, 'Q'})}, {1020, Bytes({5, 9, 'A', 'B'})}, {7, std::string(1013, '\x03')}})},
  };
  for (const Case &c : cases) EXPECT_EQ(c.Actual, c.Expected) << c.Name;
}

// ------------------------------------------------------------------- runs

TEST(IcdRun, AClosedDeviceSendsNothingAndLeavesNoReading) {
  TIcdRig rig;
  // An earlier identification left a name behind.
  rig.Usb.IcdQueue.IdentA.Name = {'O', 'L', 'D'};
  rig.Usb.IcdQueue.IdentA.Revision = {1, 2, 3, 4};
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x01}), 28, 0);
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x02}), 4, 0);
  EXPECT_FALSE(rig.Usb.RunIcdQueue());
  EXPECT_EQ(rig.Usb.IcdQueue.Count(), 0);
  EXPECT_TRUE(rig.Sim.IcdPackets.empty());
  EXPECT_EQ(rig.Sim.Transfers(), 0);
  EXPECT_TRUE(rig.Presenter.Shown.empty());  // silently
  EXPECT_EQ(rig.Usb.IcdQueue.IdentA.Name, decltype(rig.Usb.IcdQueue.IdentA.Name){});
  EXPECT_EQ(rig.Usb.IcdQueue.IdentA.Revision, decltype(rig.Usb.IcdQueue.IdentA.Revision){});
}

TEST(IcdRun, AMissingReplyTimesOutAfterTwoSecondsOfVirtualTime) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  // Transfer 1 is the packet, 2 its reply, which never comes.
  rig.Sim.InjectFault({TIcdFaultKind::Timeout, 2});
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x02}), 4, 0);
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x01}), 28, 0);
  const TMicros start = rig.Clock.Now();
  EXPECT_FALSE(rig.Usb.RunIcdQueue());
  const TMicros took = rig.Clock.Now() - start;
  EXPECT_GE(took, Seconds(2));
  // The last driver read in progress and the pause after it may add a little.
  EXPECT_LE(took, Seconds(2) + TSimIcdDevice::ReadTimeout + TForm_USB::EmptyReadPause + Milliseconds(2));
  ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Texts()[0], "Device's response is timeout !\r\n");
  EXPECT_EQ(rig.Presenter.Shown[0].Caption, "Error");
  EXPECT_EQ(rig.Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_TRUE(rig.Usb.TimedOut);
  EXPECT_EQ(rig.Usb.IcdQueue.Count(), 0);
  EXPECT_EQ(rig.Sim.IcdPackets.size(), 1u);  // the second packet was never sent
  EXPECT_FALSE(rig.Usb.Timer_TimeOut.Enabled());
}

TEST(IcdRun, AReplyArrivingInPiecesIsCollected) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  // A 100-byte frame reply comes as two USB packets of 64 and 36 bytes.
  struct : TSimIcdTarget {
    void Frame(std::span<const uint8_t>, std::vector<uint8_t> &reply, std::vector<uint8_t> &) override {
      reply.resize(100);
      for (size_t i = 0; i < reply.size(); ++i) reply[i] = uint8_t(i + 1);
    }
  } long_reply;
  rig.Sim.Unit(0).Target = &long_reply;
  rig.Usb.Family = Family24FJ;
  rig.Usb.QueueIcd24FJCommand(Bytes({0x04}), 100, 0);
  EXPECT_TRUE(rig.Usb.RunIcdQueue());
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16Bit.Status, 1);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(rig.Usb.IcdQueue.Reply16Bit.Echo[i], i + 1) << i;
  EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.AllTexts();
}

TEST(IcdRun, FramesFillTheReplyStoreOfTheCurrentGroup) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  struct : TSimIcdTarget {
    void Frame(std::span<const uint8_t> f, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) override {
      // Status: the frame's lead byte plus its sub-command; pipe: 4 bytes.
      const uint8_t sub = f[0] == 9 ? f[2] : f[1];
      reply = {uint8_t(f[0] + sub), 0xE1, 0xE2, 0xE3, 0xE4};
      pipe = {0xD0, 0xD1, 0xD2, 0xD3};
    }
  } target;
  rig.Sim.Unit(0).Target = &target;
  // Group A: 16F frames (status; data for sub-commands 4, 5 and 16).
  rig.Usb.Family = Family16F;
  rig.Usb.QueueIcd16Command(Bytes({0x05}), 5, 4);
  ASSERT_TRUE(rig.Usb.RunIcdQueue()) << rig.AllTexts();
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16F.Status, 18 + 5);
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16F.Data[3], 0xD3);
  // A sub-command without data leaves the data alone.
  rig.Usb.IcdQueue.Reply16F.Data.fill(0x55);
  rig.Usb.QueueIcd16Command(Bytes({0x02}), 5, 4);
  ASSERT_TRUE(rig.Usb.RunIcdQueue());
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16F.Status, 18 + 2);
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16F.Data[0], 0x55);
  // 18F frames go to Reply18F.
  rig.Usb.QueueIcd18Command(Bytes({0x04}), 5, 4);
  ASSERT_TRUE(rig.Usb.RunIcdQueue());
  EXPECT_EQ(rig.Usb.IcdQueue.Reply18F.Status, 19 + 4);
  EXPECT_EQ(rig.Usb.IcdQueue.Reply18F.Data[1], 0xD1);
  // Group B: sub-command 4 also keeps the reply as the echo.
  rig.Usb.Family = Family30F;
  rig.Usb.QueueIcd30FCommand(Bytes({0x04}), 5, 4);
  ASSERT_TRUE(rig.Usb.RunIcdQueue());
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16Bit.Status, 9 + 4);
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16Bit.Echo[0], 9 + 4);
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16Bit.Echo[4], 0xE4);
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16Bit.Data[2], 0xD2);
  EXPECT_EQ(rig.Usb.IcdQueue.Reply18FJ.Status, 0);
  // Group C: 18FJ.
  rig.Usb.Family = Family18FJ;
  rig.Usb.QueueIcd18FJCommand(Bytes({0x07}), 5, 0);
  ASSERT_TRUE(rig.Usb.RunIcdQueue());
  EXPECT_EQ(rig.Usb.IcdQueue.Reply18FJ.Status, 9 + 7);
  EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.AllTexts();
}

TEST(IcdRun, OnePacketOfSeveralCommandsShiftsTheReplyBetweenThem) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  rig.Sim.Unit(0).HardwareName = "Two in one";
  rig.Sim.Unit(0).Revision = 0x0A0B0C0D;
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x01, 0x10, 0x02}), 32, 0);
  ASSERT_TRUE(rig.Usb.RunIcdQueue()) << rig.AllTexts();
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(rig.Usb.IcdQueue.IdentA.Name.data()), 10), "Two in one");
  EXPECT_EQ(rig.Usb.IcdQueue.IdentA.Revision, (std::array<uint8_t, 4>{0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST(IcdRun, APacketWithoutDecodingIsDroppedWithAnErrorAndTheRunGoesOn) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  rig.Usb.QueueIcdCommand(Bytes({0x33, 0x01}), 1, 0);   // no such command
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x03}), 4, 0);   // identification has only sub-commands 1 and 2
  rig.Usb.QueueIcd18FJCommand(Bytes({0x01}), 1, 0);     // a group C frame while the family is 16F
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x02}), 4, 0);
  rig.Usb.QueueInfoCommand(Bytes({0x10, 0x01}), 28, 0);  // an ICD command on the info channel
  EXPECT_FALSE(rig.Usb.RunIcdQueue());
  EXPECT_FALSE(rig.Usb.RunInfoQueue());
  EXPECT_EQ(rig.Usb.IcdQueue.Count(), 0);
  EXPECT_EQ(rig.Usb.InfoQueue.Count(), 0);
  // Only the valid packet went out, and it was answered.
  ASSERT_EQ(rig.Sim.IcdPackets.size(), 1u);
  EXPECT_EQ(rig.Sim.IcdPackets[0], (std::vector<uint8_t>{0x10, 0x02}));
  EXPECT_TRUE(rig.Sim.InfoPackets.empty());
  EXPECT_EQ(rig.Usb.IcdQueue.IdentA.Revision, (std::array<uint8_t, 4>{0x07, 0x06, 0x07, 0x0F}));
  ASSERT_EQ(rig.Presenter.Shown.size(), 4u);
  EXPECT_EQ(rig.Texts()[0],
            "Error in call to Device driver\r\ncommand 0x33 has no decoding on the ICD channel for the family 16F; "
            "the packet [33 01] was dropped");
  EXPECT_NE(rig.Texts()[2].find("command 0x09"), std::string::npos);
  EXPECT_NE(rig.Texts()[3].find("on the info channel"), std::string::npos);
}

TEST(IcdRun, AFailedRunClearsTheReadingsItsEntriesWouldFill) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x01}), 28, 0);
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x02}), 4, 0);
  ASSERT_TRUE(rig.Usb.RunIcdQueue());
  ASSERT_EQ(rig.Usb.IcdQueue.IdentA.Name[0], 'T');
  rig.Usb.QueueIcd16Command(Bytes({0x05}), 1, 4);
  rig.Sim.Unit(0).Recorder.PipeReplies.push_back({1, 2, 3, 4});
  ASSERT_TRUE(rig.Usb.RunIcdQueue());
  ASSERT_EQ(rig.Usb.IcdQueue.Reply16F.Status, 0);
  ASSERT_EQ(rig.Usb.IcdQueue.Reply16F.Data[0], 1);
  rig.Usb.QueueInfoCommand(Bytes({0x06}), 1, 0);
  ASSERT_TRUE(rig.Usb.RunInfoQueue());
  ASSERT_EQ(rig.Usb.InfoQueue.InfoStatus, 1);

  // Now the link drops at the next packet written: nothing of the earlier
  // replies may stand as an answer.
  rig.Sim.InjectFault({TIcdFaultKind::Drop, rig.Sim.Transfers() + 1});
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x01}), 28, 0);
  rig.Usb.QueueIcdCommand(Bytes({0x10, 0x02}), 4, 0);
  rig.Usb.QueueIcd16Command(Bytes({0x05}), 1, 4);
  EXPECT_FALSE(rig.Usb.RunIcdQueue());
  EXPECT_EQ(rig.Usb.IcdQueue.IdentA.Name, decltype(rig.Usb.IcdQueue.IdentA.Name){});
  EXPECT_EQ(rig.Usb.IcdQueue.IdentA.Revision, decltype(rig.Usb.IcdQueue.IdentA.Revision){});
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16F.Status, 0xFF);
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16F.Data[0], 0xFF);
  rig.Usb.QueueInfoCommand(Bytes({0x06}), 1, 0);
  EXPECT_FALSE(rig.Usb.RunInfoQueue());
  EXPECT_EQ(rig.Usb.InfoQueue.InfoStatus, 0);
  ASSERT_EQ(rig.Presenter.Shown.size(), 2u);
  EXPECT_EQ(rig.Texts()[0], "Error in call to Device driver\r\nNo such device");
}

// ------------------------------------------------------------------- pipes

TEST(IcdPipe, AContinuedReadFillsTheBufferExactlyWhateverThePipeSends) {
  // The pipe delivers 64-byte USB packets, so a 256-byte read takes four
  // driver reads; one byte too many (a wrong pipe length) stays in the pipe
  // instead of running past the buffer.
  for (bool tooLong : {false, true}) {
    SCOPED_TRACE(tooLong ? "one byte too many" : "exact");
    TIcdRig rig;
    ASSERT_TRUE(rig.Open());
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(255 - i);
    rig.Sim.Unit(0).Recorder.PipeReplies.push_back(data);
    if (tooLong) rig.Sim.InjectFault({TIcdFaultKind::Long, 3});  // 1 packet, 2 reply, 3 pipe block
    rig.Usb.QueueIcd16Command(Bytes({0x10}), 1, 256);
    EXPECT_TRUE(rig.Usb.RunIcdQueue()) << rig.AllTexts();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), rig.Usb.IcdQueue.Reply16F.Data.begin()));
    EXPECT_EQ(rig.Usb.IcdQueue.Reply16F.Data[256], 0);
    EXPECT_EQ(rig.Sim.Unit(0).Pipe.size(), tooLong ? 1u : 0u);
    // The transfer size is 256 around the pipe read and 32 again after it.
    EXPECT_EQ(rig.Sim.Unit(0).TransferSize, 32u);
  }
}

TEST(IcdPipe, AShortPipeBlockIsATimeOutAfterOneSecond) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  rig.Sim.Unit(0).Recorder.PipeReplies.push_back(std::vector<uint8_t>(128, 0x42));
  rig.Sim.InjectFault({TIcdFaultKind::Short, 3});
  rig.Usb.QueueIcd16Command(Bytes({0x04, 0x00, 0x00, 0x10}), 1, 128);
  const TMicros start = rig.Clock.Now();
  EXPECT_FALSE(rig.Usb.RunIcdQueue());
  EXPECT_GE(rig.Clock.Now() - start, Seconds(1));
  EXPECT_LE(rig.Clock.Now() - start, Seconds(1) + Milliseconds(50));
  ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
  EXPECT_EQ(rig.Texts()[0], "Device's response is timeout !\r\nthe read pipe delivered 127 of 128 bytes");
  EXPECT_EQ(rig.Usb.IcdQueue.Reply16F.Status, 0xFF);
  EXPECT_EQ(rig.Sim.Unit(0).TransferSize, 32u);
}

TEST(IcdPipe, WritePipeSendsTheBlockBetweenTransferSizes) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  std::vector<uint8_t> block(256, 0x3C);
  int32_t count = 256;
  EXPECT_TRUE(rig.Usb.WritePipe(block, count));
  EXPECT_EQ(count, 256);
  ASSERT_EQ(rig.Sim.Unit(0).Recorder.Written.size(), 1u);
  EXPECT_EQ(rig.Sim.Unit(0).Recorder.Written[0], block);
  EXPECT_EQ(rig.Sim.Unit(0).TransferSize, 32u);
  // More than the buffer holds: refused, nothing sent.
  count = 300;
  EXPECT_FALSE(rig.Usb.WritePipe(block, count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rig.Sim.Unit(0).Recorder.Written.size(), 1u);
  // A dropped link: the write fails with the system's text.
  rig.Sim.InjectFault({TIcdFaultKind::Drop, rig.Sim.Transfers() + 1});
  count = 10;
  EXPECT_FALSE(rig.Usb.WritePipe(block, count));
  EXPECT_EQ(count, 0);
  ASSERT_EQ(rig.Presenter.Shown.size(), 2u);
  EXPECT_EQ(rig.Texts()[1], "Error in call to Device driver\r\nNo such device");
}

TEST(IcdPipe, ARunThroughTheInfoChannelTranscript) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  rig.Lines.clear();
  rig.Usb.QueueInfoCommand(Bytes({0x06}), 1, 0);
  rig.Usb.QueueInfoCommand(Bytes({0x05, 0x00}), 0, 256);
  EXPECT_TRUE(rig.Usb.RunInfoQueue());
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "info_run.txt", rig.Transcript()));
}

}  // namespace
