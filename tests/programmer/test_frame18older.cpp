// The frame of the older PIC18 forms: the first show and its size labels,
// the accessors of the dump windows, the address displays (the panel offset
// of the panel stream), the place of the ID group box and the buffer
// commands on fractional panels.
#include <gtest/gtest.h>

#include "Program18Rig.h"

using Pic18::TProgrammingGroup;

TEST(Pic18OldFrame, TheFirstShowSizesAndAccessors) {
  struct TCase {
    const char *Device, *Program, *Eeprom;
    uint32_t CodeSize;
    uint16_t EepromSize;
  };
  for (const TCase &c : {TCase{"PIC18F8680", "64 KB", "1024 Bytes", 65536, 1024},
                         TCase{"PIC18F6720", "128 KB", "1024 Bytes", 131072, 1024},
                         TCase{"PIC18F2539", "24 KB", "256 Bytes", 24576, 256},
                         TCase{"PIC18F4439", "12 KB", "256 Bytes", 12288, 256},
                         TCase{"PIC18F4220", "4 KB", "256 Bytes", 4096, 256},
                         TCase{"PIC18F4431", "16 KB", "256 Bytes", 16384, 256},
                         TCase{"PIC18F2331", "8 KB", "256 Bytes", 8192, 256},
                         TCase{"PIC18F242", "16 KB", "256 Bytes", 16384, 256}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    std::fill(r.State.ProgramImage.begin(), r.State.ProgramImage.end(), uint8_t(0x00));
    std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x00));
    r.Open(r.Device());
    EXPECT_EQ(r.C("Label_ProgMemSize").Text, c.Program);
    EXPECT_EQ(r.C("Label_EEPROMSize").Text, c.Eeprom);
    EXPECT_EQ(r.Form->CodeSize(), c.CodeSize);
    EXPECT_EQ(r.Form->EepromSize(), c.EepromSize);
    EXPECT_EQ(r.Form->CodeBuffer().Bytes.data(), r.State.ProgramImage.data());
    // The whole EEPROM image is erased, also on the 256-byte devices.
    EXPECT_EQ(r.State.EepromImage[1023], 0xFF);
    for (uint32_t a : {0u, c.CodeSize, 0x200007u, 0x3FFFFFu}) EXPECT_EQ(r.B(a), 0xFF) << a;
    EXPECT_EQ(BytesText(r.Form->ImageConfig()), BytesText(r.Device().DefaultConfig));
    EXPECT_EQ(r.C("Edit_ID8").Text, "FF");
    EXPECT_EQ(r.C("Label_DevType").Text, "");
  }
}

// The write display shows a program address as its offset in the 8 KB
// panel where panels are streamed side by side; the PIC18F4431 family
// writes rows and shows the address itself. The read display shows
// ByteIndex.
TEST(Pic18OldFrame, AddressDisplays) {
  struct TCase {
    const char *Device;
    int32_t WriteAddress;
    const char *Shown;
  };
  for (const TCase &c : {TCase{"PIC18F8680", 0xA010, "000010h"}, TCase{"PIC18F8680", 0x200000, "200000h"},
                         TCase{"PIC18F8680", 0x30000B, "30000Bh"}, TCase{"PIC18F8680", 0x3FF, "0003FFh"},
                         TCase{"PIC18F4439", 0x2FF8, "000FF8h"}, TCase{"PIC18F4431", 0x2010, "002010h"}}) {
    SCOPED_TRACE(std::string(c.Device) + " " + IntToHex(uint32_t(c.WriteAddress), 6));
    TProgram18Rig r(c.Device);
    r.Form->WriteAddress = c.WriteAddress;
    r.Form->ShowWriteAddress();
    EXPECT_EQ(r.C("Label_Addr").Text, c.Shown);
  }
  TProgram18Rig r("PIC18F8720");
  r.State.ByteIndex = 0x3FFFFE;
  r.Form->ShowReadAddress();
  EXPECT_EQ(r.C("Label_Addr").Text, "3FFFFEh");
  // While a panel stream runs, the timer shows the offset of its step.
  for (uint32_t a = 0; a < 0x20000; a += 0x2000) r.B(a + 0x1230) = 0x00;
  r.State.WriteIds = r.State.WriteData = r.State.WriteConfig = false;
  r.State.VerifyChipWrites = false;
  std::vector<std::string> shown;
  r.Tap->OnPacket = [&](int) {
    if (r.Tap->Packets.size() == 200) {
      r.Form->ShowWriteAddress();
      shown.push_back(r.C("Label_Addr").Text);
    }
  };
  ASSERT_EQ(r.Form->WriteDevice(), TOpResult::Completed);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].substr(0, 2), "00");  // an offset below 0x2000
}

// The ID group box stands below the configuration, inside it in the
// PIC18F8621 and 4431 groups.
TEST(Pic18OldFrame, ThePlaceOfTheIdBox) {
  for (const auto &[device, inside] : {std::pair{"PIC18F452", false}, std::pair{"PIC18F8720", false},
                                       std::pair{"PIC18F8621", true}, std::pair{"PIC18F6525", true},
                                       std::pair{"PIC18F4431", true}, std::pair{"PIC18F2331", true}}) {
    SCOPED_TRACE(device);
    TProgram18Rig r(device);
    EXPECT_EQ(r.C("GroupBox_ID").Parent, inside ? "GroupBox_ConfigBits" : "");
    EXPECT_EQ(r.C("GroupBox_CP").Text, r.Device().Group == TProgrammingGroup::F8621
                                           ? "Code Protect"
                                           : "Code Protect (External Read protect)");
  }
}

// The buffer commands on a device of one and a half panels: random bytes up
// to the end of its program memory and EEPROM, the IDs and configuration
// kept; an erase refreshes only the ID edits.
TEST(Pic18OldFrame, BufferCommands) {
  TProgram18Rig r("PIC18F4439");
  r.B(0x3000) = 0x11;
  r.B(0x200000) = 0x22;
  r.State.EepromImage[256] = 0x33;
  r.Form->Controls.SetText("Edit_ID2", "44");
  r.Form->Random = [](uint32_t) { return 0x5Au; };
  ASSERT_TRUE(r.Form->RandomizeBuffer());
  EXPECT_EQ(r.B(0x2FFF), 0x5A);
  EXPECT_EQ(r.B(0x3000), 0x11);
  EXPECT_EQ(r.State.EepromImage[255], 0x5A);
  EXPECT_EQ(r.State.EepromImage[256], 0x33);
  EXPECT_EQ(r.C("Edit_ID1").Text, "22");
  EXPECT_EQ(r.C("Edit_ID2").Text, "FF");  // the typed value is replaced
  r.Form->Controls.UserCheck("CheckBox_CP0", true);
  ASSERT_TRUE(r.Form->EraseBuffer());
  EXPECT_EQ(r.State.EepromImage[1023], 0xFF);
  EXPECT_EQ(r.B(0x300008), 0xFF);
  EXPECT_TRUE(r.C("CheckBox_CP0").Checked);  // the controls keep the configuration
  EXPECT_EQ(r.C("Edit_ID1").Text, "FF");
}
