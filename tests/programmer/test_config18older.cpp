// The configuration editors of the older PIC18 forms: the invariants of the
// 23 tables, the defaults through show and collect on all 36 devices, what
// whole images of 0xFF and 0x00 show and give back, and the edge cases of
// single bytes (value lists, clamps, fixed ones, fixed bytes, hidden boxes,
// the show mask).
#include <gtest/gtest.h>

#include <bit>
#include <set>

#include "Program18Rig.h"

using Pic18::ConfigByteCount, Pic18::FindDevice18, Pic18::OlderDevices18, Pic18::TConfigBytes, Pic18::TFrame,
    Pic18::TLayout;

namespace {

TConfigBytes Filled(uint8_t v) {
  TConfigBytes b;
  b.fill(v);
  return b;
}

// The text a control shows: a combo box's item, "ticked" or "unticked".
std::string Shown(TProgram18Rig &r, const std::string &control) {
  const TControl &c = r.C(control);
  if (c.Kind == TControlKind::CheckBox) return c.Checked ? "ticked" : "unticked";
  return c.ItemIndex >= 0 && size_t(c.ItemIndex) < c.Items.size() ? c.Items[size_t(c.ItemIndex)] : "(none)";
}

}  // namespace

TEST(Pic18OldConfig, EveryTableKeepsItsInvariants) {
  std::set<const Pic18::TConfigTable *> tables;
  for (const Pic18::TDeviceData &d : OlderDevices18()) tables.insert(&d.Config());
  ASSERT_EQ(tables.size(), 23u);
  for (const Pic18::TConfigTable *t : tables) {
    SCOPED_TRACE(t->Name);
    TConfigBytes covered{};
    std::set<std::string> names;
    for (const Pic18::TConfigControl &row : t->Controls) {
      SCOPED_TRACE(row.ControlName);
      EXPECT_TRUE(names.insert(row.ControlName).second) << "a control twice";
      ASSERT_LT(row.ConfigByte, ConfigByteCount);
      EXPECT_EQ(covered[row.ConfigByte] & row.FieldMask, 0) << "overlapping fields";
      covered[row.ConfigByte] |= row.FieldMask;
      EXPECT_EQ((row.FieldMask >> row.Shift) & ((row.FieldMask >> row.Shift) + 1), 0) << "a field of gaps";
      if (row.Kind == Pic18::TConfigKind::CheckBox) {
        EXPECT_EQ(std::popcount(row.FieldMask), 1);
        EXPECT_NE(row.Frame, TFrame::None);
        continue;
      }
      const size_t values = size_t(row.FieldMask >> row.Shift) + 1;
      if (row.Values.empty()) {
        EXPECT_EQ(row.Items.size(), values);
      } else {
        // A value list: one distinct value of the field per item, and every
        // value outside the list has an item (its own index, or the clamp).
        EXPECT_EQ(row.Values.size(), row.Items.size());
        EXPECT_EQ(std::set<uint8_t>(row.Values.begin(), row.Values.end()).size(), row.Values.size());
        for (uint8_t v : row.Values) EXPECT_LT(v, values);
        for (size_t v = 0; v < values; ++v) {
          if (std::find(row.Values.begin(), row.Values.end(), v) != row.Values.end()) continue;
          const size_t item = row.MaxItem >= 0 ? std::min(v, size_t(row.MaxItem)) : v;
          EXPECT_LT(item, row.Items.size()) << "value " << v;
        }
      }
    }
    for (int n = 0; n < ConfigByteCount; ++n) {
      EXPECT_EQ(covered[size_t(n)] & t->ForcedOnes[size_t(n)], 0) << "byte " << n;
      EXPECT_NE(covered[size_t(n)] != 0, t->IsDefaultByte(n)) << "byte " << n;
    }
  }
}

// The show mask of layouts B and D holds every bit a row covers; layouts A
// and C show the bytes as they are.
TEST(Pic18OldConfig, TheShowMaskCoversEveryRow) {
  for (const Pic18::TDeviceData &d : OlderDevices18()) {
    SCOPED_TRACE(d.DeviceName);
    const bool masked = d.Layout == TLayout::B || d.Layout == TLayout::D;
    EXPECT_EQ(BytesText(d.ConfigMask), masked ? BytesText(d.DefaultConfig) : BytesText(Filled(0xFF)));
    for (const Pic18::TConfigControl &row : d.Config().Controls)
      EXPECT_EQ(row.FieldMask & ~d.ConfigMask[row.ConfigByte], 0) << row.ControlName;
  }
}

// An image equal to the device's DefaultConfig survives a show and a
// collect, in the bits the chip implements; only four forms rebuild a bit
// the chip lacks (byte 5 bit 1, with no control and no fixed one). The first
// show and "Clear" give the same controls.
TEST(Pic18OldConfig, TheDefaultsSurviveShowAndCollect) {
  const std::set<std::string> bit1Cleared = {"PIC18F6680", "PIC18F6585", "PIC18F6620", "PIC18F6520"};
  TProgram18Rig r("PIC18F452");
  for (const Pic18::TDeviceData &d : OlderDevices18()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d);
    TConfigBytes expected = d.DefaultConfig;
    if (bit1Cleared.count(d.DeviceName)) expected[5] &= uint8_t(~0x02);
    EXPECT_EQ(BytesText(r.Collected()), BytesText(expected));  // the first show's controls
    for (int k = 0; k < ConfigByteCount; ++k)
      EXPECT_EQ(expected[size_t(k)] & d.Implemented[size_t(k)], d.DefaultConfig[size_t(k)] & d.Implemented[size_t(k)]);
    ShowBytes(r, Filled(0x00));
    r.Form->ClearClick();
    EXPECT_EQ(BytesText(r.Collected()), BytesText(expected));
  }
}

// Whole images of 0xFF and 0x00: what the left column shows and what a
// collect gives back.
TEST(Pic18OldConfig, AllOnesAndAllZeros) {
  struct TCase {
    const char *Device;
    uint8_t Fill;
    std::vector<std::pair<const char *, const char *>> Shown;
    const char *Collected;
  };
  const TCase cases[] = {
      {"PIC18F8680",
       0xFF,
       {{"ComboBox_FOSC", "RC-OSC2 as RA6"},
        {"ComboBox_OSCEN", "Disabled"},
        {"ComboBox_PWRTE", "Disabled"},
        {"ComboBox_BOREN", "Enabled"},
        {"ComboBox_BORV", "2.0 V"},
        {"ComboBox_WDTEN", "Enabled"},
        {"ComboBox_WDTPS", "1:32768"},
        {"ComboBox_PM", "Microcontroller"},
        {"ComboBox_WAIT", "Disabled"},
        {"ComboBox_ECCPMX", "P1B, P1C on RE6, RE5"},
        {"ComboBox_CCP2MX", "CCP2 on RC1"},
        {"ComboBox_MCLRE", "MCLR Enabled, RG5 Disabled"},
        {"ComboBox_STVREN", "Enabled"},
        {"ComboBox_LVP", "Enabled"},
        {"ComboBox_DEBUG", "Disabled"},
        {"CheckBox_CP3", "unticked"},
        {"CheckBox_WRTC", "unticked"}},
       "00 2F 0F 1F 83 83 85 00 0F C0 0F E0 0F 40"},
      {"PIC18F8680", 0x00, {{"ComboBox_FOSC", "LP"}, {"CheckBox_CPD", "ticked"}, {"CheckBox_EBTRB", "ticked"}},
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"PIC18F8585", 0x00, {}, "00 00 00 00 00 00 00 00 08 00 08 00 08 00"},
      {"PIC18F6680", 0x00, {}, "00 00 00 00 83 00 00 00 00 00 00 00 00 00"},
      {"PIC18F6585", 0x00, {}, "00 00 00 00 83 00 00 00 08 00 08 00 08 00"},
      {"PIC18F8720",
       0xFF,
       {{"ComboBox_FOSC", "RC-OSC2 as RA6"},
        {"ComboBox_WDTEN", "Enabled"},
        {"ComboBox_WDTPS", "1:128"},
        {"ComboBox_PWRTE", "Disabled"},
        {"ComboBox_BOREN", "Enabled"},
        {"ComboBox_BORV", "2.0 V"},
        {"ComboBox_LVP", "Enabled"},
        {"ComboBox_BKBUG", "Disabled"},
        {"ComboBox_OSCEN", "Disabled"},
        {"ComboBox_CCP2MX", "RC1"},
        {"ComboBox_STVREN", "Enabled"},
        {"ComboBox_WAIT", "Disabled"},
        {"ComboBox_PM", "Microcontroller"},
        {"CheckBox_CP7", "unticked"}},
       "00 27 0F 0F 83 01 85 00 FF C0 FF E0 FF 40"},
      {"PIC18F8620", 0xFF, {{"ComboBox_T1OSCMX", "Legacy Timer1 osc."}},
       "00 27 0F 0F 83 03 85 00 FF C0 FF E0 FF 40"},
      {"PIC18F8520", 0xFF, {{"ComboBox_T1OSCMX", "Legacy Timer1 osc."}},
       "00 27 0F 0F 83 03 85 00 0F C0 0F E0 0F 40"},
      {"PIC18F6720", 0xFF, {}, "00 27 0F 0F 83 01 85 00 FF C0 FF E0 FF 40"},
      {"PIC18F8620", 0x00, {}, "00 00 00 00 00 00 00 00 F0 00 F0 00 F0 00"},
      {"PIC18F6620", 0x00, {}, "00 00 00 00 83 00 00 00 F0 00 F0 00 F0 00"},
      {"PIC18F8520", 0x00, {}, "00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"PIC18F6520", 0x00, {}, "00 00 00 00 83 00 00 00 00 00 00 00 00 00"},
      {"PIC18F8621",
       0xFF,
       {{"ComboBox_FOSC", "RC-OSC2 as RA6"},
        {"ComboBox_OSCSEN", "Disabled"},
        {"ComboBox_PWRTEN", "Disabled"},
        {"ComboBox_BODEN", "Enabled"},
        {"ComboBox_BORV", "2.0 V"},
        {"ComboBox_WDTEN", "Enabled"},
        {"ComboBox_WDTPS", "1:32768"},
        {"ComboBox_PM", "Microcontroller"},
        {"ComboBox_WAIT", "Disabled"},
        {"ComboBox_CCP2MX", "RC1"},
        {"ComboBox_ECCPMUX", "ECCP1,3 on RE<6..3>"},
        {"ComboBox_MCLRE", "MCLR Enabled, RG5 Disabled"},
        {"ComboBox_STVREN", "Enabled"},
        {"ComboBox_LVP", "Enabled"},
        {"ComboBox_DEBUG", "Disabled"}},
       "00 2F 0F 1F 83 83 85 00 0F C0 0F E0 0F 40"},
      {"PIC18F8621", 0x00, {}, "00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"PIC18F6621", 0x00, {}, "00 00 00 00 83 02 00 00 00 00 00 00 00 00"},
      {"PIC18F8525", 0x00, {}, "00 00 00 00 00 00 00 00 08 00 08 00 08 00"},
      {"PIC18F6525", 0x00, {}, "00 00 00 00 83 02 00 00 08 00 08 00 08 00"},
      {"PIC18F4539", 0xFF, {{"ComboBox_FOSC", "Reserved"}}, "00 27 0F 0F 00 01 85 00 0F C0 0F E0 0F 40"},
      {"PIC18F4539", 0x00, {{"ComboBox_WDTEN", "Disabled (control on SWDTEN bit)"}},
       "00 20 00 00 00 01 00 00 08 00 08 00 08 00"},
      {"PIC18F4439", 0x00, {}, "00 20 00 00 00 01 00 00 0C 00 0C 00 0C 00"},
      {"PIC18F4439", 0xFF, {}, "00 27 0F 0F 00 01 85 00 0F C0 0F E0 0F 40"},
      {"PIC18F4431", 0xFF, {{"ComboBox_WDTPS", "1:32768"}, {"ComboBox_MCLRE", "RE3 Disabled, MCLR Enabled"}},
       "00 CF 0F 3F 3C 9D 85 00 0F C0 0F E0 0F 40"},
      {"PIC18F4431", 0x00,
       {{"ComboBox_MCLRE", "MCLR Disabled, RE3 Enabled"}, {"ComboBox_FLTAMX", "FLTA on RD4"},
        {"ComboBox_SSPMX", "SCK, SDA, SDO on RD3, RD2, RD1"}, {"ComboBox_PWM4MX", "PWM4 on RD5"},
        {"ComboBox_EXCLKMX", "TMR0/T5CKI on RD0"}},
       "00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"PIC18F4331", 0x00, {}, "00 00 00 00 00 00 00 00 0C 00 0C 00 0C 00"},
      {"PIC18F4320", 0xFF,
       {{"ComboBox_FOSC", "EXT RC-CLKOUT on RA6"}, {"ComboBox_PBADEN", "Analog Inputs"},
        {"ComboBox_CCP2MX", "CCP2 on RC1"}, {"ComboBox_MCLRE", "RE3 Disabled, MCLR Enabled"}},
       "00 CF 0F 1F 00 83 85 00 0F C0 0F E0 0F 40"},
      {"PIC18F1320", 0xFF, {{"ComboBox_MCLRE", "RA5 Disabled, MCLR Enabled"}, {"CheckBox_CP1", "unticked"}},
       "00 CF 0F 1F 00 80 85 00 03 C0 03 E0 03 40"},
      {"PIC18F458", 0x00, {}, "00 00 00 00 00 01 00 00 00 00 00 00 00 00"},
      {"PIC18F452", 0x00, {{"ComboBox_CCP2MX", "RB3"}}, "00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      {"PIC18F442", 0x00, {}, "00 00 00 00 00 00 00 00 0C 00 0C 00 0C 00"},
      {"PIC18F442", 0xFF, {}, "00 27 0F 0F 00 01 85 00 0F C0 0F E0 0F 40"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " all " + IntToHex(c.Fill, 2));
    TProgram18Rig r(c.Device);
    ShowBytes(r, Filled(c.Fill));
    for (const auto &[control, text] : c.Shown) EXPECT_EQ(Shown(r, control), text) << control;
    for (const auto &row : r.Device().Config().Controls)
      if (row.Kind == Pic18::TConfigKind::CheckBox) {
        EXPECT_EQ(r.C(row.ControlName).Checked, c.Fill == 0x00) << row.ControlName;
      }
    EXPECT_EQ(BytesText(r.Collected()), c.Collected);
  }
}

// One image byte on top of the defaults: what shows and what comes back.
TEST(Pic18OldConfig, ShowAndCollectOneByte) {
  struct TCase {
    const char *Device;
    int Byte;
    uint8_t Image;
    std::vector<std::pair<const char *, const char *>> Shown;
    uint8_t Collected;
  };
  const TCase cases[] = {
      // The PIC18F8680 oscillator's value list: 8 to 11 show the item of
      // their index and come back as 12 to 15.
      {"PIC18F8680", 1, 0x09, {{"ComboBox_FOSC", "EC-OSC2 as RA6, SW enabled 4X PLL"}}, 0x0D},
      {"PIC18F8680", 1, 0x0D, {{"ComboBox_FOSC", "EC-OSC2 as RA6, SW enabled 4X PLL"}}, 0x0D},
      {"PIC18F8680", 1, 0x27, {{"ComboBox_FOSC", "RC-OSC2 as RA6"}, {"ComboBox_OSCEN", "Disabled"}}, 0x27},
      {"PIC18F8680", 1, 0x0B, {{"ComboBox_FOSC", "RC-OSC2 as RA6"}}, 0x0F},
      // Bits no row covers do not survive.
      {"PIC18F8680", 1, 0xD5, {{"ComboBox_FOSC", "EC-OSC2 as RA6"}, {"ComboBox_OSCEN", "Enabled"}}, 0x05},
      {"PIC18F8720", 1, 0x2F, {{"ComboBox_FOSC", "RC-OSC2 as RA6"}, {"ComboBox_OSCEN", "Disabled"}}, 0x27},
      {"PIC18F8720", 3, 0x1F, {{"ComboBox_WDTEN", "Enabled"}, {"ComboBox_WDTPS", "1:128"}}, 0x0F},
      // Fixed bytes, whatever the image holds.
      {"PIC18F6720", 4, 0x00, {}, 0x83},
      {"PIC18F6520", 4, 0xFF, {}, 0x83},
      {"PIC18F4539", 4, 0xFF, {}, 0x00},
      {"PIC18F4539", 5, 0x00, {}, 0x01},
      {"PIC18F4539", 0, 0xFF, {}, 0x00},
      {"PIC18F458", 5, 0x00, {}, 0x01},
      {"PIC18F452", 5, 0x00, {{"ComboBox_CCP2MX", "RB3"}}, 0x00},
      // The "Reserved" oscillator items keep their values.
      {"PIC18F8621", 1, 0x28, {{"ComboBox_FOSC", "Reserved"}, {"ComboBox_OSCSEN", "Disabled"}}, 0x28},
      {"PIC18F8621", 1, 0x2B, {{"ComboBox_FOSC", "Reserved"}}, 0x2B},
      // The show mask: bits outside it neither show nor come back.
      {"PIC18F8621", 3, 0xFF, {{"ComboBox_WDTEN", "Enabled"}, {"ComboBox_WDTPS", "1:32768"}}, 0x1F},
      {"PIC18F8525", 8, 0xF0, {}, 0x08},
      {"PIC18F4539", 1, 0xFF, {{"ComboBox_FOSC", "Reserved"}}, 0x27},
      {"PIC18F4539", 1, 0x02, {{"ComboBox_FOSC", "HS"}}, 0x22},
      // The pin multiplexers of CONFIG3H are the chip's: kept as shown (they
      // used to be written 1 whatever the image held).
      {"PIC18F4431", 5, 0x00, {{"ComboBox_MCLRE", "MCLR Disabled, RE3 Enabled"}, {"ComboBox_FLTAMX", "FLTA on RD4"}}, 0x00},
      {"PIC18F4431", 5, 0xFF, {{"ComboBox_MCLRE", "RE3 Disabled, MCLR Enabled"}, {"ComboBox_PWM4MX", "PWM4 on RB5"}}, 0x9D},
      {"PIC18F4431", 5, 0x94, {{"ComboBox_SSPMX", "SCK, SDA, SDO on RC5, RC4, RC7"},
                               {"ComboBox_EXCLKMX", "TMR0/T5CKI on RC3"}, {"ComboBox_FLTAMX", "FLTA on RD4"}}, 0x94},
      {"PIC18F4331", 5, 0x09, {{"ComboBox_MCLRE", "MCLR Disabled, RE3 Enabled"}, {"ComboBox_FLTAMX", "FLTA on RC1"}}, 0x09},
      {"PIC18F4431", 3, 0x1E, {{"ComboBox_WDTPS", "1:32768"}, {"ComboBox_WINEN", "Enable window comparison"}}, 0x1E},
      {"PIC18F4431", 1, 0x0C, {{"ComboBox_FOSC", "EXT RC - RA6 as CLKOUT"}}, 0x0C},
      {"PIC18F4331", 8, 0xF0, {}, 0x0C},
      // The PIC18F4320 oscillator: 11 to 15 all show item 11, which is 15.
      {"PIC18F4320", 1, 0xCF, {{"ComboBox_FOSC", "EXT RC-CLKOUT on RA6"}, {"ComboBox_FCMEN", "Enabled"},
                               {"ComboBox_IESO", "Enabled"}}, 0xCF},
      {"PIC18F4320", 1, 0x0B, {{"ComboBox_FOSC", "EXT RC-CLKOUT on RA6"}}, 0x0F},
      {"PIC18F4320", 1, 0x0C, {{"ComboBox_FOSC", "EXT RC-CLKOUT on RA6"}}, 0x0F},
      {"PIC18F4320", 1, 0x0A, {{"ComboBox_FOSC", "EXT RC-CLKOUT on RA6"}}, 0x0A},
      {"PIC18F4320", 1, 0x09, {{"ComboBox_FOSC", "INT RC-CLKOUT on RA6, Port on RA7"}}, 0x09},
      {"PIC18F4320", 5, 0xFF, {{"ComboBox_PBADEN", "Analog Inputs"}}, 0x83},
      {"PIC18F1320", 5, 0xFF, {}, 0x80},
      {"PIC18F1320", 8, 0xFF, {{"CheckBox_CP0", "unticked"}, {"CheckBox_CP1", "unticked"}}, 0x03},
      // The 4 KB members' hidden boxes follow their bits.
      {"PIC18F4220", 8, 0x03, {{"CheckBox_CP2", "ticked"}, {"CheckBox_CP3", "ticked"}}, 0x03},
      {"PIC18F2220", 12, 0x0B, {{"CheckBox_EBTR2", "ticked"}, {"CheckBox_EBTR3", "unticked"}}, 0x0B},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " byte " + std::to_string(c.Byte) + " " + IntToHex(c.Image, 2));
    TProgram18Rig r(c.Device);
    TConfigBytes bytes = r.Device().DefaultConfig;
    bytes[size_t(c.Byte)] = c.Image;
    ShowBytes(r, bytes);
    for (const auto &[control, text] : c.Shown) EXPECT_EQ(Shown(r, control), text) << control;
    EXPECT_EQ(IntToHex(r.Collected()[size_t(c.Byte)], 2), IntToHex(c.Collected, 2));
  }
}

// What the user picks and ticks goes into the bytes; a box of a bit with a
// fixed one, or a hidden box after "Clear", gives that bit back.
TEST(Pic18OldConfig, PicksAndTicks) {
  {
    TProgram18Rig r("PIC18F4331");
    r.Form->Controls.UserCheck("CheckBox_CP0", true);
    r.Form->Controls.UserCheck("CheckBox_CP1", true);
    EXPECT_EQ(r.Collected()[8], 0x0C);
  }
  {
    TProgram18Rig r("PIC18F8680");
    ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_FOSC", 11));
    EXPECT_EQ(r.Collected()[1], 0x2F);
    ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_FOSC", 7));
    EXPECT_EQ(r.Collected()[1], 0x27);
    ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_FOSC", 8));
    EXPECT_EQ(r.Collected()[1], 0x2C);
  }
  {
    TProgram18Rig r("PIC18F4220");
    ShowBytes(r, [] {
      TConfigBytes b = FindDevice18("PIC18F4220")->DefaultConfig;
      b[8] = 0x03;
      return b;
    }());
    EXPECT_TRUE(r.C("CheckBox_CP2").Checked);
    EXPECT_FALSE(r.C("CheckBox_CP2").Visible);
    r.Form->ClearClick();
    EXPECT_FALSE(r.C("CheckBox_CP2").Checked);
    EXPECT_EQ(r.Collected()[8], 0x0F);
  }
  {
    // The default shows the window comparison off: WINEN enables it at 0.
    TProgram18Rig r("PIC18F4431");
    EXPECT_EQ(Shown(r, "ComboBox_WINEN"), "Disable window comparison");
    ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_WINEN", 0));
    EXPECT_EQ(r.Collected()[3], 0x1F);
  }
}

// "Clear" restores the configuration and its controls, not the IDs.
TEST(Pic18OldConfig, ClearLeavesTheIds) {
  TProgram18Rig r("PIC18F452");
  r.Form->Controls.SetText("Edit_ID2", "5A");
  r.B(0x200003) = 0x11;
  ShowBytes(r, Filled(0x00));
  r.Form->ClearClick();
  EXPECT_EQ(r.C("Edit_ID2").Text, "5A");
  EXPECT_EQ(r.B(0x200003), 0x11);
  EXPECT_EQ(BytesText(r.Form->ImageConfig()), BytesText(r.Device().DefaultConfig));
  EXPECT_EQ(Shown(r, "ComboBox_FOSC"), "RC-OSC2 as RA6");
}
