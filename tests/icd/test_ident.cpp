// Programmer identification over the simulated debugger: the information
// block's name, the identification's name and revision, the firmware range
// of each family, and faults at every transfer of an identification.
#include <gtest/gtest.h>

#include "IcdRig.h"
#include "TestSupport.h"
#include "icd/unIcdFamilies.h"
#include "icd/unProgrammerIdent.h"

namespace {

TEST(IcdIdent, NameAndRevisionOfTheIdentification) {
  TIcdRig rig;
  ASSERT_TRUE(rig.Open());
  struct Case {
    std::string Name;
    uint32_t Revision;
    std::string ExpectedName;
  } cases[] = {
      {"ABC", 0x0106070E, "ABC"},
      {std::string(28, 'N'), 0xFFFFFFFF, std::string(28, 'N')},
      {std::string(30, 'L'), 0, std::string(28, 'L')},  // only 28 bytes go out
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    rig.Sim.Unit(0).HardwareName = c.Name;
    rig.Sim.Unit(0).Revision = c.Revision;
    rig.Usb.QueueIcdCommand(Bytes({16, 1}), 28, 0);
    rig.Usb.QueueIcdCommand(Bytes({16, 2}), 4, 0);
    ASSERT_TRUE(rig.Usb.RunIcdQueue());
    std::string name;
    GetHardwareName(rig.Usb, name);
    EXPECT_EQ(name, c.ExpectedName);
    EXPECT_EQ(GetFirmwareRevision(rig.Usb), c.Revision);
  }
  // Revision bytes 01 06 07 0E read most significant first.
  rig.Usb.IcdQueue.IdentA.Revision = {0x01, 0x06, 0x07, 0x0E};
  EXPECT_EQ(GetFirmwareRevision(rig.Usb), 0x0106070Eu);
}

TEST(IcdIdent, EachFamilyReadsItsOwnGroup) {
  TIcdRig rig;
  rig.Usb.IcdQueue.IdentA.Name = {'A'};
  rig.Usb.IcdQueue.IdentB.Name = {'B'};
  rig.Usb.IcdQueue.IdentC.Name = {'C'};
  const std::pair<int, const char *> cases[] = {{Family16F, "A"}, {Family18F, "A"}, {Family24FJ, "B"},
                                                {Family24HJ, "B"}, {Family33FJ, "B"}, {Family30F, "B"},
                                                {Family30FSmps, "B"}, {Family18FJ, "C"}};
  for (const auto &[family, group] : cases) {
    rig.Usb.Family = family;
    std::string name;
    GetHardwareName(rig.Usb, name);
    EXPECT_EQ(name, group) << FamilyNames[family];
  }
}

TEST(IcdIdent, TheFirmwareCheckAcceptsItsRangeAndNamesEachMismatch) {
  struct Case {
    const char *Title;
    std::string Name;
    uint32_t Revision;
    bool Ok;
    std::vector<std::string> Boxes;
  } cases[] = {
      {"the minimum", "TERVANTO prog", 0x0706070F, true, {}},
      {"the maximum", "TERVANTO prog", 0x07FFFFFF, true, {}},
      {"below", "TERVANTO prog", 0x0706070E, false, {"New firmware revision required."}},
      {"above", "TERVANTO prog", 0x08000000, false, {"Firmware revision is higher than expected."}},
      {"letter case", "Tervanto prog", 0x07060710, false, {"[TERVANTO prog] Not detected!"}},
      {"name and revision", "Quirendo prog", 0x01000000, false,
       {"[TERVANTO prog] Not detected!", "New firmware revision required."}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Title);
    TIcdRig rig(1, false);
    ASSERT_TRUE(rig.Open());
    rig.Sim.Unit(0).HardwareName = c.Name;
    rig.Sim.Unit(0).Revision = c.Revision;
    EXPECT_EQ(CheckProgrammerFirmware(rig.Usb, "TERVANTO prog", 0x0706070F, 0x07FFFFFF), c.Ok);
    EXPECT_EQ(rig.Texts(), c.Boxes);
    for (const auto &shown : rig.Presenter.Shown) {
      EXPECT_EQ(shown.Caption, "Error");
      EXPECT_EQ(shown.Kind, TMsgKind::Error);
    }
    EXPECT_EQ(rig.Usb.LastHardwareName, c.Name);
    EXPECT_EQ(rig.Usb.LastFirmwareRevision, c.Revision);
  }
}

TEST(IcdIdent, TheInformationBlockMustNameTheProgrammerExactly) {
  TIcdRig rig(1, false);
  ASSERT_TRUE(rig.Open());
  EXPECT_TRUE(IsProgrammerPresent(rig.Usb, "TERVANTO prog"));
  EXPECT_FALSE(IsProgrammerPresent(rig.Usb, "TERVANTO"));
  EXPECT_FALSE(IsProgrammerPresent(rig.Usb, "tervanto prog"));
  // The block as the firmware sent it: version, description, unit number,
  // fillers, and the name as the item that ends the block.
  TStringList lines;
  lines.Duplicates = TDuplicates::dupAccept;
  rig.Usb.DecodeInfoBlock(lines);
  ASSERT_GE(lines.Count(), 5);
  EXPECT_EQ(lines[0], "VERSION:$0706070F");
  EXPECT_EQ(lines[1], "STRING:kolva simulated debugger");
  EXPECT_EQ(lines[2], "WORD:0");
  EXPECT_EQ(lines[lines.Count() - 1], "STRING:TERVANTO prog");
  // A programmer that answers busy: no block is read.
  rig.Sim.Unit(0).Status = 0;
  const size_t before = rig.Sim.InfoPackets.size();
  EXPECT_FALSE(IsProgrammerPresent(rig.Usb, "TERVANTO prog"));
  EXPECT_EQ(rig.Sim.InfoPackets.size(), before + 1);
  EXPECT_TRUE(rig.Presenter.Shown.empty());
}

TEST(IcdIdent, EveryFamilyFindsTheHardwareItExpects) {
  for (int family = 0; family < IcdFamilyCount; ++family) {
    SCOPED_TRACE(FamilyNames[family]);
    TIcdRig rig(1, false);
    rig.Sim.IdentifyAs(family);
    rig.Usb.Family = family;
    EXPECT_EQ(IdentifyProgrammer(rig.Usb), 0) << rig.AllTexts();
    EXPECT_EQ(rig.Usb.LastHardwareName, FamilyProgrammer(family).HardwareName);
    EXPECT_EQ(rig.Usb.LastFirmwareRevision, FamilyProgrammer(family).MinRevision);
    EXPECT_TRUE(HandleOpen(rig.Usb.IcdDeviceHandle));
    // The hardware of another family is not taken.
    TIcdRig wrong(1, false);
    wrong.Sim.IdentifyAs(family == Family18FJ ? Family16F : Family18FJ);
    wrong.Usb.Family = family;
    EXPECT_EQ(IdentifyProgrammer(wrong.Usb), -3);
    EXPECT_EQ(wrong.Usb.IcdDeviceHandle, 0);
  }
}

TEST(IcdIdent, ATranscriptOfAnIdentification) {
  TIcdRig rig;
  EXPECT_EQ(IdentifyProgrammer(rig.Usb), 0);
  rig.Usb.CloseDevice();
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "identification.txt", rig.Transcript()));
}

// The transfers of one identification: info packet [06] and its reply, four
// block reads each with its pipe block, ident packets [10 01], [10 02] and
// their replies.
constexpr int IdentificationTransfers = 14;

TEST(IcdIdent, AnyFaultAtAnyTransferEndsInAClearErrorNeverInASuccess) {
  {
    TIcdRig count(1, false);
    ASSERT_EQ(IdentifyProgrammer(count.Usb), 0);
    ASSERT_EQ(count.Sim.Transfers(), IdentificationTransfers);
  }
  for (TIcdFaultKind kind : {TIcdFaultKind::Drop, TIcdFaultKind::Timeout, TIcdFaultKind::Short, TIcdFaultKind::Long,
                             TIcdFaultKind::Garbage}) {
    for (int n = 1; n <= IdentificationTransfers; ++n) {
      SCOPED_TRACE(std::string(IcdFaultName(kind)) + " at transfer " + std::to_string(n));
      TIcdRig rig(1, false);
      rig.Sim.InjectFault({kind, n});
      const TMicros start = rig.Clock.Now();
      const int32_t result = IdentifyProgrammer(rig.Usb);
      // Bounded: the waits of the open and close, at most one reply
      // time-out or one pipe deadline per transfer.
      EXPECT_LT(rig.Clock.Now() - start, Seconds(4));
      EXPECT_EQ(rig.Sim.PendingFaults(), 0u);
      if (result == 0) {
        // Only where the fault changes nothing the host reads may the
        // identification succeed, and then with the true answer: noise in
        // the one-byte status, whose every value but 0 means "ready"; a
        // packet with a trailing byte the firmware ignores; a byte too many
        // after the status reply, the last pipe block or the last reply,
        // which no later read of the identification takes.
        const bool harmless = (kind == TIcdFaultKind::Garbage && n == 2) ||
                              (kind == TIcdFaultKind::Long && (n % 2 == 1 || n == 2 || n == 10 || n == 14));
        EXPECT_TRUE(harmless) << rig.AllTexts();
        EXPECT_EQ(rig.Usb.LastHardwareName, "TERVANTO prog");
        EXPECT_EQ(rig.Usb.LastFirmwareRevision, 0x0706070Fu);
        continue;
      }
      // A failure: the connect result of an engine (-3 "Firmware doesn't
      // exist.", -4 "Old Firmware (ICD not supported)." in the
      // dispatcher's box), after the link's own error box wherever a
      // transfer failed; everything closed and emptied.
      EXPECT_TRUE(result == -3 || result == -4) << result;
      const bool readingLost = kind == TIcdFaultKind::Long || kind == TIcdFaultKind::Garbage;
      if (!readingLost) {
        ASSERT_FALSE(rig.Presenter.Shown.empty());
        EXPECT_EQ(rig.Presenter.Shown[0].Caption, "Error");
      }
      EXPECT_TRUE(result == -3 || !rig.Presenter.Shown.empty());
      EXPECT_EQ(rig.Usb.IcdDeviceHandle, 0);
      EXPECT_EQ(rig.Usb.IcdQueue.Count(), 0);
      EXPECT_EQ(rig.Usb.InfoQueue.Count(), 0);
      EXPECT_EQ(rig.Sim.OpenHandles(), 0u);
    }
  }
}

}  // namespace
