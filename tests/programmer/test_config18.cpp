// The configuration bytes of the PIC18 forms: the invariants of the 17
// tables, "Clear" on every device, showing and collecting the bytes, and
// the two dependent-caption handlers.
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "Program18Rig.h"

using Pic18::ConfigAddress, Pic18::ConfigByteCount, Pic18::ConfigTable4410, Pic18::ConfigTable4420,
    Pic18::ConfigTable4455, Pic18::ConfigTable4510, Pic18::ConfigTable4515, Pic18::ConfigTable4520,
    Pic18::ConfigTable4525, Pic18::ConfigTable4550, Pic18::ConfigTable4580, Pic18::ConfigTable4585,
    Pic18::ConfigTable4610, Pic18::ConfigTable4620, Pic18::ConfigTable4680, Pic18::ConfigTable6722,
    Pic18::ConfigTable8410, Pic18::ConfigTable8490, Pic18::ConfigTable8722, Pic18::Devices18, Pic18::TConfigBytes,
    Pic18::TFrame, Pic18::TShape;

namespace {

const Pic18::TConfigTable *const Tables[] = {
    &ConfigTable8722, &ConfigTable6722, &ConfigTable8490, &ConfigTable8410, &ConfigTable4680, &ConfigTable4585,
    &ConfigTable4580, &ConfigTable4550, &ConfigTable4455, &ConfigTable4620, &ConfigTable4525, &ConfigTable4520,
    &ConfigTable4420, &ConfigTable4610, &ConfigTable4515, &ConfigTable4510, &ConfigTable4410};

}  // namespace

TEST(Pic18NewConfig, EveryTableKeepsItsInvariants) {
  for (const Pic18::TConfigTable *t : Tables) {
    SCOPED_TRACE(t->Name);
    TConfigBytes covered{};
    std::set<std::string> names;
    for (const Pic18::TConfigControl &row : t->Controls) {
      SCOPED_TRACE(row.ControlName);
      EXPECT_TRUE(names.insert(row.ControlName).second) << "a control twice";
      ASSERT_LT(row.ConfigByte, ConfigByteCount);
      ASSERT_NE(row.FieldMask, 0);
      EXPECT_EQ(covered[row.ConfigByte] & row.FieldMask, 0) << "overlapping fields";
      covered[row.ConfigByte] |= row.FieldMask;
      EXPECT_EQ(row.FieldMask >> row.Shift << row.Shift, row.FieldMask);
      EXPECT_EQ((row.FieldMask >> row.Shift) & ((row.FieldMask >> row.Shift) + 1), 0) << "a field of gaps";
      if (row.Kind == Pic18::TConfigKind::CheckBox) {
        EXPECT_EQ(std::popcount(row.FieldMask), 1);
        EXPECT_NE(row.Frame, TFrame::None);
        EXPECT_TRUE(row.Items.empty());
      } else {
        const size_t values = size_t(row.FieldMask >> row.Shift) + 1;
        if (row.MaxItem >= 0) {
          EXPECT_EQ(row.Items.size(), size_t(row.MaxItem) + 1);
          EXPECT_EQ(row.Items.size(), 11u);
          EXPECT_EQ(std::string(row.ControlName), "ComboBox_FOSC");
        } else {
          EXPECT_EQ(row.Items.size(), values);
        }
        EXPECT_NE(std::string(row.Label), "");
      }
    }
    for (int n = 0; n < ConfigByteCount; ++n) {
      SCOPED_TRACE("byte " + std::to_string(n));
      EXPECT_EQ(covered[size_t(n)] & t->ForcedOnes[size_t(n)], 0) << "ForcedOnes inside a field";
      const bool rows = covered[size_t(n)] != 0;
      EXPECT_NE(rows, t->IsDefaultByte(n)) << "a byte both built and copied, or neither";
    }
    EXPECT_TRUE(t->IsDefaultByte(7));
    EXPECT_EQ(t->IsDefaultByte(0), t != &ConfigTable4550 && t != &ConfigTable4455);
  }
}

// What a form shows it can give back: every row lies in the device's
// ConfigMask, so a loaded or read setting is never shown as another one.
TEST(Pic18NewConfig, EveryRowIsInsideItsDevicesMask) {
  for (const Pic18::TDeviceData &d : Devices18())
    for (const Pic18::TConfigControl &row : d.Config().Controls)
      EXPECT_EQ(row.FieldMask & ~d.ConfigMask[row.ConfigByte], 0) << d.DeviceName << " " << row.ControlName;
}

// "Clear" and a collect give the device's DefaultConfig back, but in the
// PIC18F6722 shape byte 5 bit 1 (no ECCP multiplexer there) comes back 0.
TEST(Pic18NewConfig, ClearThenCollectGivesTheDefaults) {
  TProgram18Rig r("PIC18F4520");
  for (const Pic18::TDeviceData &d : Devices18()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d);
    std::fill_n(r.State.ProgramImage.begin() + ConfigAddress, ConfigByteCount, uint8_t(0x55));
    r.Form->ShowConfigWords();
    r.Form->ClearClick();
    TConfigBytes expected = d.DefaultConfig;
    if (d.Shape == TShape::F6722) expected[5] = 0x81;
    EXPECT_EQ(BytesText(r.Collected()), BytesText(expected));
  }
}

// Cases of one image byte: what the form shows and what a collect stores.
TEST(Pic18NewConfig, ShowAndCollectOneByte) {
  struct TCase {
    const char *Device;
    int Byte;
    uint8_t Image;
    const char *Control;
    int ShownItem;      // combo box item, or -1 for a check box
    bool Checked;       // check box
    uint8_t Collected;  // the byte a collect stores
  };
  const TCase cases[] = {
      // 11-item oscillator lists: values above 1010 show item 10 and come back 1010.
      {"PIC18F4620", 1, 0x0B, "ComboBox_FOSC", 10, false, 0x0A},
      {"PIC18F4620", 1, 0x0F, "ComboBox_FOSC", 10, false, 0x0A},
      {"PIC18F8490", 1, 0x0F, "ComboBox_FOSC", 10, false, 0x0A},
      {"PIC18F4580", 1, 0xCD, "ComboBox_FOSC", 10, false, 0xCA},
      // 16-item lists keep every value, the repeated texts included.
      {"PIC18F4520", 1, 0x0D, "ComboBox_FOSC", 13, false, 0x0D},
      {"PIC18F8722", 1, 0x0F, "ComboBox_FOSC", 15, false, 0x0F},
      {"PIC18F4550", 1, 0x01, "ComboBox_FOSC", 1, false, 0x01},
      {"PIC18F4550", 1, 0x0D, "ComboBox_FOSC", 13, false, 0x0D},
      // Bits outside ConfigMask neither show nor come back.
      {"PIC18F4580", 6, 0x20, "ComboBox_BBSIZ", 0, false, 0x00},
      {"PIC18F4550", 0, 0xFF, "ComboBox_PLLDIV", 7, false, 0x3F},
      {"PIC18F8410", 5, 0xFF, "ComboBox_CCP2MX", 1, false, 0x85},
      // The Timer1 oscillator of the PIC18F8722 family is shown and kept.
      {"PIC18F8722", 5, 0x87, "ComboBox_LPT1OSC", 1, false, 0x87},
      {"PIC18F6722", 5, 0x87, "ComboBox_LPT1OSC", 1, false, 0x85},
      // Check boxes are checked for 0; bits no box covers come back 0.
      {"PIC18F8722", 9, 0x00, "CheckBox_CPD", -1, true, 0x00},
      {"PIC18F8722", 9, 0x00, "CheckBox_CPB", -1, true, 0x00},
      {"PIC18F4610", 9, 0x00, "CheckBox_CPB", -1, true, 0x00},
      {"PIC18F4610", 11, 0xFF, "CheckBox_WRTC", -1, false, 0x60},
      // Forced ones of the blocks a shape has no boxes for.
      {"PIC18F4585", 8, 0x00, "CheckBox_CP0", -1, true, 0x08},
      {"PIC18F4585", 10, 0xFF, "CheckBox_WRT2", -1, false, 0x0F},
      {"PIC18F4525", 12, 0x00, "CheckBox_EBTR2", -1, true, 0x08},
      {"PIC18F4420", 8, 0x00, "CheckBox_CP1", -1, true, 0x0C},
      {"PIC18F4420", 8, 0xFF, "CheckBox_CP1", -1, false, 0x0F},
      {"PIC18F2410", 10, 0x00, "CheckBox_WRT0", -1, true, 0x0C},
      // A box the device hides takes part all the same.
      {"PIC18F8627", 8, 0x3F, "CheckBox_CP7", -1, true, 0x3F},
      {"PIC18F4480", 8, 0xFF, "CheckBox_CP3", -1, false, 0x0F},
      // Default bytes: copied from DefaultConfig whatever the image held.
      {"PIC18F6722", 4, 0x00, "", 0, false, 0xF3},
      {"PIC18F8490", 4, 0x00, "", 0, false, 0xC3},
      {"PIC18F8490", 12, 0x00, "", 0, false, 0x01},
      {"PIC18F8410", 13, 0x40, "", 0, false, 0x00},
      {"PIC18F4550", 4, 0xFF, "", 0, false, 0x00},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " byte " + std::to_string(c.Byte) + " " + IntToHex(c.Image, 2));
    TProgram18Rig r(c.Device);
    TConfigBytes bytes = r.Device().DefaultConfig;
    bytes[size_t(c.Byte)] = c.Image;
    ShowBytes(r, bytes);
    if (*c.Control) {
      if (c.ShownItem >= 0) {
        EXPECT_EQ(r.C(c.Control).ItemIndex, c.ShownItem);
      } else {
        EXPECT_EQ(r.C(c.Control).Checked, c.Checked);
      }
    }
    EXPECT_EQ(IntToHex(r.Collected()[size_t(c.Byte)], 2), IntToHex(c.Collected, 2));
  }
}

// Picking the second of two items with one text stores its own value; a
// second show changes nothing.
TEST(Pic18NewConfig, RepeatedTextsKeepTheirValues) {
  TProgram18Rig r("PIC18F4550");
  EXPECT_EQ(r.C("ComboBox_FOSC").Items[0], r.C("ComboBox_FOSC").Items[1]);
  ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_FOSC", 1));
  EXPECT_EQ(r.Collected()[1] & 0x0F, 1);
  TProgram18Rig b("PIC18F8722");
  ASSERT_TRUE(b.Form->Controls.UserSelect("ComboBox_BBSIZ", 3));
  EXPECT_EQ(b.Collected()[6] & 0x30, 0x30);
  const TConfigBytes once = b.Form->ImageConfig();
  b.Form->ShowConfigWords();
  b.Form->ShowConfigWords();
  EXPECT_EQ(b.C("ComboBox_BBSIZ").ItemIndex, 3);
  EXPECT_EQ(BytesText(b.Form->ImageConfig()), BytesText(once));
}

TEST(Pic18NewConfig, BootBlockCaptions) {
  struct TCase {
    const char *Device;
    int Item;
    const char *BootBlock, *Block0;  // nullptr: unchanged from the item before
  };
  const TCase cases[] = {
      {"PIC18F8722", 1, "Code 00000-00FFF", "Code 01000-03FFF"},
      {"PIC18F8722", 2, "Code 00000-01FFF", "Code 02000-03FFF"},
      {"PIC18F8722", 3, "Code 00000-01FFF", "Code 02000-03FFF"},
      {"PIC18F8722", 0, "Code 00000-007FF", "Code 00800-03FFF"},
      {"PIC18F4585", 2, "Code 00000-01FFF", "Code 02000-03FFF"},
      {"PIC18F4580", 1, "Code 00000-00FFF", "Code 01000-01FFF"},
      {"PIC18F2480", 0, "Code 00000-007FF", "Code 00800-01FFF"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " item " + std::to_string(c.Item));
    TProgram18Rig r(c.Device);
    // A pick runs the handler; so does every show.
    ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_BBSIZ", c.Item));
    for (const char *box : {"CheckBox_CPB", "CheckBox_WRTB", "CheckBox_EBTRB"}) EXPECT_EQ(r.C(box).Text, c.BootBlock);
    for (const char *box : {"CheckBox_CP0", "CheckBox_WRT0", "CheckBox_EBTR0"}) EXPECT_EQ(r.C(box).Text, c.Block0);
    TConfigBytes bytes = r.Device().DefaultConfig;
    bytes[6] = uint8_t((bytes[6] & ~0x30) | c.Item << 4);
    r.Form->ClearClick();
    ShowBytes(r, bytes);
    EXPECT_EQ(r.C("CheckBox_CPB").Text, c.BootBlock);
  }
}

// The USB devices' postscaler texts follow the oscillator the user picks,
// the postscaler's value stays; a show leaves the texts alone.
TEST(Pic18NewConfig, PostscalerTextsFollowThePickedOscillator) {
  TProgram18Rig r("PIC18F2455");
  TFormControls &c = r.Form->Controls;
  ASSERT_TRUE(c.UserSelect("ComboBox_CPUDIV", 2));
  const std::vector<std::string> primary = {"No postscaler", "Primary osc. /2", "Primary osc. /3", "Primary osc. /4"};
  const std::vector<std::string> pll = {"96 MHz PLL /2", "96 MHz PLL /3", "96 MHz PLL /4", "96 MHz PLL /6"};
  for (int item = 0; item < 16; ++item) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(c.UserSelect("ComboBox_FOSC", item));
    const bool usesPll = item == 2 || item == 3 || item == 6 || item == 7 || item == 14 || item == 15;
    EXPECT_EQ(c["ComboBox_CPUDIV"].Items, usesPll ? pll : primary);
    EXPECT_EQ(c["ComboBox_CPUDIV"].ItemIndex, 2);
    EXPECT_EQ(r.Collected()[0] & 0x18, 0x10);
  }
  // A loaded PLL oscillator keeps the texts last set.
  ASSERT_TRUE(c.UserSelect("ComboBox_FOSC", 0));
  TConfigBytes bytes = r.Device().DefaultConfig;
  bytes[1] = 0x0E;
  ShowBytes(r, bytes);
  EXPECT_EQ(c["ComboBox_FOSC"].ItemIndex, 14);
  EXPECT_EQ(c["ComboBox_CPUDIV"].Items, primary);
}
