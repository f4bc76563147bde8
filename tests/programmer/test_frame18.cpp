// The frame of the PIC18 forms: the first show, the size and address
// labels, the ID edits, the buffer commands and the accessors of the dump
// windows.
#include <gtest/gtest.h>

#include "Program18Rig.h"

using Pic18::ConfigAddress, Pic18::ConfigByteCount;

// Opening a form discards the images: blank program memory, IDs and
// EEPROM, the default configuration; showing it again keeps them.
TEST(Pic18NewFrame, TheFirstShowResetsTheImagesOnce) {
  struct TCase {
    const char *Device, *Program, *Eeprom;
    uint16_t EepromSize;
    uint32_t CodeSize;
  };
  for (const TCase &c : {TCase{"PIC18F8722", "128 KB", "1024 Bytes", 1024, 0x20000},
                         TCase{"PIC18F2455", "24 KB", "256 Bytes", 256, 0x6000},
                         TCase{"PIC18F6310", "8 KB", "0 Bytes", 0, 0x2000}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    std::fill(r.State.ProgramImage.begin(), r.State.ProgramImage.end(), uint8_t(0x00));
    std::fill(r.State.ProgramReadBack.begin(), r.State.ProgramReadBack.end(), uint8_t(0x00));
    std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x00));
    r.Form->Show();  // shown again: nothing changes
    EXPECT_EQ(r.B(0), 0x00);
    r.Open(r.Device());
    for (uint32_t a : {0u, c.CodeSize - 1, 0x200000u, 0x200007u, 0x30000Eu, 0x3FFFFFu}) EXPECT_EQ(r.B(a), 0xFF) << a;
    for (int k = 0; k < ConfigByteCount; ++k) EXPECT_EQ(r.B(ConfigAddress + uint32_t(k)), r.Device().DefaultConfig[size_t(k)]);
    EXPECT_EQ(r.State.ProgramReadBack[0x1234], 0xFF);
    EXPECT_EQ(r.State.EepromImage[0], c.EepromSize ? 0xFF : 0x00);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(r.C("Edit_ID" + std::to_string(i)).Text, "FF");
    EXPECT_EQ(r.C("Label_ProgMemSize").Text, c.Program);
    EXPECT_EQ(r.C("Label_EEPROMSize").Text, c.Eeprom);
    EXPECT_EQ(r.C("Label_DevStatus").Text, "Idle");
    EXPECT_EQ(r.C("Label_Addr").Text, "0h");
    EXPECT_EQ(r.Form->EepromSize(), c.EepromSize);
    EXPECT_EQ(r.Form->CodeSize(), c.CodeSize);
    EXPECT_TRUE(r.Form->CodeBuffer().IsBytes());
    EXPECT_EQ(r.Form->CodeBuffer().Bytes.data(), r.State.ProgramImage.data());
    EXPECT_EQ(r.Form->EepromBuffer().data(), r.State.EepromImage.data());
  }
}

TEST(Pic18NewFrame, IdEditsTakeHexDigitsInUpperCase) {
  TProgram18Rig r("PIC18F4520");
  TFormControls &c = r.Form->Controls;
  c.SetText("Edit_ID2", "");
  for (char k : std::string("ag -5f")) c.UserKey("Edit_ID2", k);
  EXPECT_EQ(c["Edit_ID2"].Text, "A5");  // at most two characters
  c.UserKey("Edit_ID2", '\b');
  EXPECT_EQ(c["Edit_ID2"].Text, "A");
  ASSERT_TRUE(r.Form->CollectIdLocations());
  EXPECT_EQ(r.B(0x200001), 0x0A);
  // An edit without a number stops the collect with a message naming it.
  c.SetText("Edit_ID7", "");
  r.B(0x200001) = 0x33;
  EXPECT_FALSE(r.Form->CollectIdLocations());
  EXPECT_EQ(r.B(0x200001), 0x33);
  EXPECT_EQ(r.MessageTexts().back(), "ID Location 7: '' is not a valid hexadecimal number.");
}

// Erase blanks everything, configuration included, and leaves the controls;
// randomize fills program memory and EEPROM only.
TEST(Pic18NewFrame, BufferCommands) {
  TProgram18Rig r("PIC18F4455");
  r.B(0x200003) = 0x12;
  r.Form->ShowIdLocations();
  ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_PLLDIV", 4));
  r.Form->Random = [n = 0u](uint32_t) mutable { return n++; };
  ASSERT_TRUE(r.Form->RandomizeBuffer());
  EXPECT_EQ(r.B(0), 0);
  EXPECT_EQ(r.B(0x5FFF), 0xFF);  // the 24576th number
  EXPECT_EQ(r.B(0x6000), 0xFF);  // past program memory
  EXPECT_EQ(r.State.EepromImage[0], uint8_t(0x6000));
  EXPECT_EQ(r.State.EepromImage[256], 0xFF);
  EXPECT_EQ(r.B(0x200003), 0x12);
  EXPECT_EQ(r.B(0x300001), r.Device().DefaultConfig[1]);
  ASSERT_TRUE(r.Form->EraseBuffer());
  for (uint32_t a : {0u, 0x200003u, 0x300000u, 0x300001u}) EXPECT_EQ(r.B(a), 0xFF) << a;
  EXPECT_EQ(r.State.EepromImage[0], 0xFF);
  EXPECT_EQ(r.C("Edit_ID4").Text, "FF");
  EXPECT_EQ(r.C("ComboBox_PLLDIV").ItemIndex, 4);  // the controls keep their values
  r.Form->CollectConfigWords();
  EXPECT_EQ(r.B(0x300000), 0x04);
}

// The address timers show six digits and "h" while they run.
TEST(Pic18NewFrame, AddressTimers) {
  TProgram18Rig r("PIC18F8722");
  r.Form->Controls.Timer("Timer_ShowRD").SetEnabled(true);
  r.State.ByteIndex = 0x300000;
  r.Clock.Wait(Milliseconds(350));
  EXPECT_EQ(r.C("Label_Addr").Text, "300000h");
  r.State.ByteIndex = 0;
  r.Clock.Wait(Milliseconds(350));
  EXPECT_EQ(r.C("Label_Addr").Text, "000000h");
  r.Form->Controls.Timer("Timer_ShowRD").SetEnabled(false);
  r.Form->Controls.Timer("Timer_ShowWR").SetEnabled(true);
  r.Form->WriteAddress = 0x1FFC0;
  r.Clock.Wait(Milliseconds(350));
  EXPECT_EQ(r.C("Label_Addr").Text, "01FFC0h");
}
