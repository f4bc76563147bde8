// Configuration words and ID locations of the 12-bit and 14-bit device
// forms: the table-driven controls shown from the image and collected back.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "Form1214Rig.h"

namespace {

// A radio button's caption on a device.
std::string Caption(TForm1214Rig &r, const std::string &control) { return r.C(control).Text; }

}  // namespace

TEST(Config1214, ClearThenCollectGivesTheDefaultWordsOnEveryDevice) {
  TForm1214Rig r;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d.DeviceName);
    // Something else first (the PIC16F676 group keeps its band-gap bits).
    r.W(d.ConfigAddress) = d.Group == TGroup1214::P16F676 ? 0x3000 : 0;
    if (d.Config2Address != NoAddress) r.W(d.Config2Address) = 0;
    r.Form->ClearClick();
    r.Form->CollectConfigWords();
    // Bit 12 of the PIC16F785 has no control and is not forced.
    const uint16_t expected = d.Group == TGroup1214::P16F785 ? 0x2FFF : d.DefaultConfig;
    EXPECT_EQ(r.Config(), expected);
    if (d.Config2Address != NoAddress) { EXPECT_EQ(r.W(d.Config2Address), d.DefaultConfig2); }
  }
  // The three defaults named by value.
  EXPECT_EQ(FindDevice1214("16F676")->DefaultConfig, 0x31FF);
  EXPECT_EQ(FindDevice1214("16F505")->DefaultConfig, 0x0FFF);
  EXPECT_EQ(FindDevice1214("16F877A")->DefaultConfig, 0x3FFF);
}

TEST(Config1214, WordsShowAndCollectAsTheFormsGiveThem) {
  struct Case {
    const char *Device;
    uint16_t Word;          // in the image before the show
    const char *Control;    // a control to look at after the show
    int Index;              // its item index, or 1/0 for checked/unchecked radio
    uint16_t Collected;     // after an unchanged collect
  } cases[] = {
      // PIC16F84A: HS, watchdog off, power-up timer on, no protection.
      {"PIC16F84A", 0x3FF2, "ComboBox_FOSC", 2, 0x3FF2},
      {"PIC16F84A", 0x3FF2, "ComboBox_WDTEN", 0, 0x3FF2},
      {"PIC16F84A", 0x3FF2, "ComboBox_PWRTEN", 0, 0x3FF2},
      {"PIC16F84A", 0x3FF2, "RadioButton_CP1", 1, 0x3FF2},
      {"PIC16F84A", 0x000F, "RadioButton_CP0", 1, 0x000F},
      // Mixed code-protect bits: no button, and the bits come back as shown.
      {"PIC16F84A", 0x3F0F, "RadioButton_CP0", 0, 0x3F0F},
      {"PIC16F84A", 0x3F0F, "RadioButton_CP1", 0, 0x3F0F},
      // PIC16F872: code-protect bits 01 are no choice of the form; they stay.
      {"PIC16F872", 0x1FDF, "RadioButton_CP0", 0, 0x1FDF},
      {"PIC16F872", 0x1FDF, "RadioButton_CP3", 0, 0x1FDF},
      // PIC16F877A: bit 13 clear is full protection; bits 4, 5, 12 always set.
      {"PIC16F877A", 0x1FFF, "RadioButton_CP0", 1, 0x3FFF & ~0x2000},
      {"PIC16F877A", 0x0000, "RadioButton_WRT0", 1, 0x1030},
      {"PIC16F877A", 0x0400, "RadioButton_WRT2", 1, 0x1430},
      // PIC16F946: bit 13 is never shown and always collected.
      {"PIC16F946", 0x0000, "RadioButton_CP0", 1, 0x2000},
      {"PIC16F946", 0x1FFF, "ComboBox_DEBUG", 1, 0x3FFF},
      // PIC16F819: oscillator item 5 is bits 1-0 = 01 with bit 4 set.
      {"PIC16F819", 0x3FFD, "ComboBox_FOSC", 5, 0x3FFD},
      {"PIC16F819", 0x3FEC, "ComboBox_FOSC", 0, 0x3FEC},
      // PIC16F877: the radio buttons give both copies of the code-protect bits.
      {"PIC16F877", 0x3FDF, "RadioButton_CP1", 1, 0x1FDF},
      {"PIC16F877", 0x3FEF, "RadioButton_CP2", 1, 0x2FEF},
      {"PIC16F877", 0x3FCF, "RadioButton_CP0", 1, 0x0FCF},
      // PIC16F627: 0x2800 checks the disabled "None" and is kept.
      {"PIC16F627", 0x2BFF, "RadioButton_CP2", 1, 0x2BFF},
      // PIC16F628: bits 13-10 = 0001 match no button and stay.
      {"PIC16F628", 0x07FF, "RadioButton_CP0", 0, 0x07FF},
      // PIC16F676: the band-gap bits are a combo box.
      {"PIC16F676", 0x21FF, "ComboBox_BG", 2, 0x21FF},
      // PIC16F785: bit 12 has no control and comes out 0.
      {"PIC16F785", 0x3FFF, "ComboBox_FCMEN", 1, 0x2FFF},
      // PIC16F639: wake-up reset bit 12.
      {"PIC16F639", 0x2FFF, "ComboBox_WURE", 0, 0x2FFF},
      // 12-bit: PIC10F206 forces the oscillator bits.
      {"PIC10F206", 0x0FF3, "RadioButton_CP0", 1, 0x0FF3},
      {"PIC10F206", 0x0000, "ComboBox_WDTE", 0, 0x0FE3},
      {"PIC16F505", 0x0FE5, "ComboBox_FOSC", 5, 0x0FE5},
      {"PIC16F54", 0x0000, "ComboBox_FOSC", 0, 0x0FF0},
      {"PIC12F509", 0x0FEF, "ComboBox_MCLRE", 0, 0x0FEF},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Control);
    TForm1214Rig r(c.Device);
    r.W(r.Device().ConfigAddress) = c.Word;
    r.Form->ShowConfigWords();
    const TControl &ctl = r.C(c.Control);
    if (ctl.Kind == TControlKind::ComboBox)
      EXPECT_EQ(ctl.ItemIndex, c.Index);
    else
      EXPECT_EQ(ctl.Checked, c.Index == 1);
    EXPECT_EQ(r.Collected(), c.Collected);
  }
}

TEST(Config1214, ChoicesOfTheUserCollectAsTheFormsGiveThem) {
  {
    // PIC16F77: XT, watchdog off, power-up timer on, brown-out on, "None".
    TForm1214Rig r("PIC16F77");
    r.Form->Controls.UserSelect("ComboBox_FOSC", 1);
    r.Form->Controls.UserSelect("ComboBox_WDTE", 0);
    r.Form->Controls.UserSelect("ComboBox_PWRTE", 0);
    r.Form->Controls.UserSelect("ComboBox_BODEN", 1);
    r.Form->Controls.UserCheck("RadioButton_CP1", true);
    EXPECT_EQ(r.Collected(), 0x3FF1);
  }
  {
    // PIC10F206: watchdog off and code protection on all memory.
    TForm1214Rig r("PIC10F206");
    EXPECT_EQ(r.Collected(), 0x0FFF);
    r.Form->Controls.UserSelect("ComboBox_WDTE", 0);
    r.Form->Controls.UserCheck("RadioButton_CP0", true);
    EXPECT_EQ(r.Collected(), 0x0FF3);
  }
  {
    // PIC16F777: "Controlled by SBOREN" is word 1 bit 6 clear, word 2 bit 6 set.
    TForm1214Rig r("PIC16F777");
    r.Form->Controls.UserSelect("ComboBox_BOREN", 1);
    r.Form->CollectConfigWords();
    EXPECT_EQ(r.W(0x2007) & 0x40, 0);
    EXPECT_EQ(r.W(0x2008) & 0x40, 0x40);
    EXPECT_EQ(r.W(0x2007), 0x3FBF);
    EXPECT_EQ(r.W(0x2008), 0x3FFF);
    r.Form->Controls.UserSelect("ComboBox_BOREN", 2);
    r.Form->Controls.UserSelect("ComboBox_IESO", 0);
    r.Form->CollectConfigWords();
    EXPECT_EQ(r.W(0x2007), 0x3FFF);
    EXPECT_EQ(r.W(0x2008), 0x3FBD);
    r.W(0x2007) = 0x3FBF;
    r.W(0x2008) = 0x0040;
    r.Form->ShowConfigWords();
    EXPECT_EQ(r.C("ComboBox_BOREN").ItemIndex, 1);
    EXPECT_EQ(r.C("ComboBox_FCMEN").ItemIndex, 0);
  }
  {
    // A group shown with no button: the user's choice replaces the kept bits.
    TForm1214Rig r("PIC16F872");
    r.W(0x2007) = 0x1FDF;
    r.Form->ShowConfigWords();
    EXPECT_EQ(r.Checked("CP"), "");
    EXPECT_FALSE(r.Form->Controls.UserCheck("RadioButton_CP1", true));  // not supported
    EXPECT_TRUE(r.Form->Controls.UserCheck("RadioButton_CP3", true));
    EXPECT_EQ(r.Collected(), 0x3FFF);
  }
}

// Every item of every combo box and every button the user can choose comes
// back after a collect and a show, on every device.
TEST(Config1214, EveryChoiceOfEveryDeviceSurvivesCollectAndShow) {
  TForm1214Rig r;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d.DeviceName);
    if (r.Form->Controls.Find("CheckBox_Protect")) r.Form->Controls.UserCheck("CheckBox_Protect", false);
    const TConfigTable &table = d.Config();
    for (const TConfigControl &row : table.Rows) {
      if (row.Kind == TConfigKind::Radio) continue;
      SCOPED_TRACE(row.Control);
      for (int i = 0; i < int(r.C(row.Control).Items.size()); ++i) {
        ASSERT_TRUE(r.Form->Controls.UserSelect(row.Control, i));
        r.Form->CollectConfigWords();
        const uint16_t w1 = r.W(d.ConfigAddress);
        const uint16_t w2 = d.Config2Address != NoAddress ? r.W(d.Config2Address) : 0;
        r.Form->ClearClick();  // shows the default in between
        r.W(d.ConfigAddress) = w1;
        if (d.Config2Address != NoAddress) r.W(d.Config2Address) = w2;
        r.Form->ShowConfigWords();
        ASSERT_EQ(r.C(row.Control).ItemIndex, i);
      }
    }
    // Each radio button that takes part, chosen, is shown checked again.
    for (const TConfigControl &row : table.Rows) {
      if (row.Kind != TConfigKind::Radio || !row.TakesPart || row.Disabled) continue;
      SCOPED_TRACE(row.Control);
      ASSERT_TRUE(r.Form->Controls.UserCheck(row.Control, true));
      r.Form->CollectConfigWords();
      const uint16_t w = r.Config();
      r.Form->ClearClick();
      r.W(d.ConfigAddress) = w;
      r.Form->ShowConfigWords();
      EXPECT_TRUE(r.C(row.Control).Checked);
    }
  }
}

// Show and collect settle: collecting what a word shows, then showing and
// collecting again, gives the same word; and no bit that some control or
// forced one covers is lost from a word that the controls can show.
TEST(Config1214, ShowAndCollectSettleOnAnyWord) {
  std::mt19937 random(1214);
  TForm1214Rig r;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d.DeviceName);
    for (int n = 0; n < 200; ++n) {
      const uint16_t w = uint16_t(random() & d.CoreMask());
      r.W(d.ConfigAddress) = w;
      r.Form->ShowConfigWords();
      const uint16_t once = r.Collected();
      r.Form->ShowConfigWords();
      ASSERT_EQ(r.Collected(), once) << std::hex << w;
      // Bits outside every row and every forced one come out 0.
      const TConfigWords covered = ConfigCoveredBits(d.Config());
      ASSERT_EQ(once & ~covered[0], 0) << std::hex << w;
    }
  }
}

TEST(Config1214, ControlsCarryTheFormsNamesAndTexts) {
  struct Case {
    const char *Device, *Control;
    const char *Text;  // radio caption, or "#n=item" for combo item n
  } cases[] = {
      {"PIC16F946", "ComboBox_FOSC", "#5=INTOSC -  RA6 as CLKOUT, RA7 as I/O"},
      {"PIC16F946", "ComboBox_BODEN", "#2=BOD Enabled, in sleep Disabled"},
      {"PIC16F946", "RadioButton_CP0", "0000h - 1FFFh ( All )"},
      {"PIC16F913", "RadioButton_CP0", "0000h - 0FFFh ( All )"},
      {"PIC16F785", "ComboBox_FOSC", "#3=EC - RA4 as I/O, RA5 as CLKIN"},
      {"PIC16F690", "RadioButton_CP0", "0000h - 0FFFh ( All )"},
      {"PIC16F688", "ComboBox_FOSC", "#3=EC, RA4-I/O, RA5-CLKIN"},
      {"PIC16F688", "ComboBox_BODEN", "#2=BOD Ena.not in Sleep, SBODEN Dis."},
      {"PIC16F688", "RadioButton_CP0", "0000h - 0FFFh ( All )"},
      {"PIC12F683", "RadioButton_CP0", "0000h - 07FFh ( All )"},
      {"PIC12F683", "ComboBox_FOSC", "#7=EXTRC CLKOUT"},
      {"PIC16F639", "ComboBox_WURE", "#1=Wake and Cont. Ena."},
      {"PIC12F635", "RadioButton_CP0", "0000h - 03FFh ( All )"},
      {"PIC16F676", "ComboBox_BG", "#3=3 - Highest"},
      {"PIC16F877A", "RadioButton_WRT3", "Write protection Off"},
      {"PIC16F874A", "RadioButton_WRT1", "0000h - 03FFh Write protected"},
      {"PIC16F874A", "RadioButton_WRT0", "0000h - 07FFh Write protected"},
      {"PIC16F874A", "RadioButton_WRT2", "0000h - 00FFh Write protected"},
      {"PIC16F873", "RadioButton_CP1", "0800h - 0FFFh"},
      {"PIC16F873", "RadioButton_CP2", "0F00h - 0FFFh"},
      {"PIC16F877", "RadioButton_CP3", "None"},
      {"PIC16F870", "RadioButton_CP1", "Not supported"},
      // The PIC16F818's own ranges (it used to show "0000h - 00FFh",
      // "0000h - 01FFh" and "0000h - 02FFh" for bits that protect 0000h-01FFh,
      // 0000h-03FFh and a range the chip does not name).
      {"PIC16F818", "RadioButton_WRT0", "Not supported"},
      {"PIC16F818", "RadioButton_WRT1", "0000h - 03FFh Write protected"},
      {"PIC16F818", "RadioButton_WRT2", "0000h - 01FFh Write protected"},
      {"PIC16F818", "RadioButton_CP0", "0000h - 03FFh ( All )"},
      {"PIC16F819", "RadioButton_WRT0", "0000h - 05FFh Write protected"},
      {"PIC16F819", "ComboBox_LVP", "#1=Enabled; RB3 as PGM"},
      {"PIC16F87", "ComboBox_CCPMX", "#1=RB0"},
      {"PIC16F87", "ComboBox_FCMEN", "#1=Enabled"},
      {"PIC16F767", "ComboBox_BORV", "#3=2.0"},
      {"PIC16F737", "RadioButton_CP0", "0000h - 0FFFh ( All )"},
      {"PIC16F716", "ComboBox_BORV", "#0=2.5"},
      {"PIC16F628A", "RadioButton_CP0", "0000h - 07FFh ( All )"},
      {"PIC16F648A", "ComboBox_MCLRE", "#1=Enabled - RA5 as MCLR"},
      {"PIC16F627", "RadioButton_CP1", "0200h - 03FFh"},
      {"PIC16F505", "ComboBox_FOSC", "#6=EXTRC - RB4 as IO"},
      {"PIC16F83", "RadioButton_CP0", "0000h - 01FFh ( All )"},
      {"PIC16F74", "RadioButton_CP0", "0000h - 0FFFh ( All )"},
      {"PIC16F72", "ComboBox_BOREN", "#1=Enabled"},
      {"PIC16F54", "RadioButton_CP0", "0040h - 01FFh ( All )"},
      {"PIC16F57", "ComboBox_FOSC", "#2=INTOSC"},
      {"PIC12F508", "RadioButton_CP0", "0040h - 01FFh ( All )"},
      {"PIC10F200", "RadioButton_CP0", "0040h - 00FFh ( All )"},
      {"PIC10F202", "RadioButton_CP1", "None"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Control);
    TForm1214Rig r(c.Device);
    const TControl &ctl = r.C(c.Control);
    const std::string text = c.Text;
    if (text[0] == '#') {
      const size_t n = size_t(text[1] - '0');
      ASSERT_LT(n, ctl.Items.size());
      EXPECT_EQ(ctl.Items[n], text.substr(3));
    } else {
      EXPECT_EQ(Caption(r, c.Control), text);
    }
  }
  // Labels beside the controls, and the disabled choices.
  TForm1214Rig r("PIC16F877A");
  EXPECT_EQ(r.C("Label_FOSC").Text, "Oscillator");
  EXPECT_EQ(r.C("Label_CP").Text, "Code Protect");
  EXPECT_EQ(r.C("Label_WRT").Text, "FLASH Program Memory Write Enable");
  EXPECT_EQ(r.C("Label_DEBUG").Text, "Background Debug");
  EXPECT_EQ(r.C("RadioButton_CP0").Parent, "GroupBox_CP");
  EXPECT_EQ(r.C("GroupBox_CP").Parent, "GroupBox_ConfigBits");
  EXPECT_EQ(r.C("SpeedButton_CONFIGclr").Text, "Clear");
  r.Open("PIC16F627");
  EXPECT_FALSE(r.C("RadioButton_CP2").Enabled);
  EXPECT_TRUE(r.C("RadioButton_CP3").Enabled);
  r.Open("PIC16F818");
  EXPECT_FALSE(r.C("RadioButton_WRT0").Enabled);
  EXPECT_TRUE(r.C("RadioButton_WRT1").Enabled);
  r.Open("PIC10F204");
  EXPECT_EQ(r.Form->Controls.Find("ComboBox_FOSC"), nullptr);  // no oscillator control
  EXPECT_EQ(r.C("Label_MCLRE").Text, "Master Clear");
}

// The code-protect buttons stand in the order of each form: "None" on top
// on the seventeen forms of the PIC10F200 to PIC16F84A, below the ranges
// on the others. (The seventeen stacked "( All )" above "None", so a user
// who chose by position got the other protection.)
TEST(Config1214, CodeProtectButtonsStandInTheFormsOrder) {
  const std::set<TGroup1214> noneFirst = {TGroup1214::P16F84A, TGroup1214::P16F84, TGroup1214::P16F77,
                                          TGroup1214::P16F72,  TGroup1214::P16F59, TGroup1214::P12F509,
                                          TGroup1214::P10F206};
  size_t first = 0;
  TForm1214Rig r;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d.DeviceName);
    std::vector<std::string> buttons;
    for (const auto &c : r.Form->Controls.Controls())
      if (c->Parent == "GroupBox_CP") buttons.push_back(c->Name + " " + c->Text);
    ASSERT_GE(buttons.size(), 2u);
    if (noneFirst.count(d.Group)) {
      ++first;
      ASSERT_EQ(buttons.size(), 2u);
      EXPECT_EQ(buttons[0], "RadioButton_CP1 None");
      EXPECT_EQ(buttons[1].rfind("RadioButton_CP0 ", 0), 0u) << buttons[1];
      EXPECT_NE(buttons[1].find("( All )"), std::string::npos) << buttons[1];
    } else {
      EXPECT_EQ(buttons[0].rfind("RadioButton_CP0 ", 0), 0u) << buttons[0];
      EXPECT_NE(buttons.back().find("None"), std::string::npos) << buttons.back();
    }
    // The defaults check "None" wherever it stands.
    r.Form->ClearClick();
    for (const auto &c : r.Form->Controls.Controls())
      if (c->Parent == "GroupBox_CP" && c->Enabled) { EXPECT_EQ(c->Checked, c->Text == "None") << c->Name; }
  }
  EXPECT_EQ(first, 17u);
}

// A PIC16F818 word with WRT 00, which the chip names no range for, checks
// no write-protect button and is collected as it came.
TEST(Config1214, ThePic16F818KeepsAWriteProtectionItDoesNotName) {
  TForm1214Rig r("PIC16F818");
  for (uint16_t wrt : {0x000, 0x200, 0x400, 0x600}) {
    SCOPED_TRACE(wrt);
    r.W(0x2007) = uint16_t(0x39FF | wrt);
    r.Form->ShowConfigWords();
    EXPECT_FALSE(r.C("RadioButton_WRT0").Checked);
    EXPECT_EQ(r.C("RadioButton_WRT1").Checked, wrt == 0x200);
    EXPECT_EQ(r.C("RadioButton_WRT2").Checked, wrt == 0x400);
    EXPECT_EQ(r.C("RadioButton_WRT3").Checked, wrt == 0x600);
    EXPECT_EQ(r.Collected() & 0x600, wrt);
  }
}

TEST(Config1214, TheProtectBoxEnablesTheCalibrationControls) {
  struct Case {
    const char *Device;
    const char *Caption;  // nullptr: no box
    std::vector<std::string> Controls;
  } cases[] = {
      {"PIC16F946", "Calibration words Protect", {"Edit_CALW1", "Edit_CALW2"}},
      {"PIC16F639", "Calibration words Protect", {"Edit_CALW1", "Edit_CALW2"}},
      {"PIC16F690", "Calibration word Protect", {"Edit_CALW1"}},
      {"PIC16F676", "OSCCAL and BANDGAP Protect", {"ComboBox_BG", "Edit_OSCCAL"}},
      {"PIC16F505", "OSCCAL Values Protect", {"Edit_OSCCAL", "Edit_OSCCALbkp"}},
      {"PIC10F206", "OSCCAL Values Protect", {"Edit_OSCCAL", "Edit_OSCCALbkp"}},
      {"PIC16F785", nullptr, {"Edit_CALW1", "Edit_CALW2"}},
      {"PIC16F877A", nullptr, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Device);
    TForm1214Rig r(c.Device);
    const TControl *box = r.Form->Controls.Find("CheckBox_Protect");
    ASSERT_EQ(box != nullptr, c.Caption != nullptr);
    for (const std::string &name : c.Controls) EXPECT_FALSE(r.C(name).Enabled) << name;
    if (!box) continue;
    EXPECT_EQ(box->Text, c.Caption);
    EXPECT_TRUE(box->Checked);
    ASSERT_TRUE(r.Form->Controls.UserCheck("CheckBox_Protect", false));
    for (const std::string &name : c.Controls) EXPECT_TRUE(r.Form->Controls.EffectivelyEnabled(name)) << name;
    ASSERT_TRUE(r.Form->Controls.UserCheck("CheckBox_Protect", true));
    for (const std::string &name : c.Controls) EXPECT_FALSE(r.C(name).Enabled) << name;
  }
}

TEST(Config1214, ClearRestoresTheGroupsDefaults) {
  {
    // PIC16F676, box checked: the band-gap bits stay; unchecked: the default.
    TForm1214Rig r("PIC16F676");
    r.W(0x2007) = 0x2000;
    r.Form->ClearClick();
    EXPECT_EQ(r.W(0x2007), 0x21FF);
    EXPECT_EQ(r.C("ComboBox_BG").ItemIndex, 2);
    r.Form->Controls.UserCheck("CheckBox_Protect", false);
    r.Form->ClearClick();
    EXPECT_EQ(r.W(0x2007), 0x31FF);
  }
  {
    // PIC16F690 and PIC16F639: the calibration words only while unchecked.
    TForm1214Rig r("PIC16F639");
    r.W(0x2008) = 0x1234;
    r.W(0x2009) = 0x0123;
    r.Form->ClearClick();
    EXPECT_EQ(r.W(0x2008), 0x1234);
    r.Form->Controls.UserCheck("CheckBox_Protect", false);
    r.Form->ClearClick();
    EXPECT_EQ(r.W(0x2008), 0x3FFF);
    EXPECT_EQ(r.W(0x2009), 0x3FFF);
    EXPECT_EQ(r.C("Edit_CALW1").Text, "3FFF");
  }
  {
    // 12-bit OSCCAL: checked, only the configuration word; unchecked, the
    // OSCCAL words from the device's kept values (the edits stay).
    TForm1214Rig r("PIC12F508");
    r.Form->Variables().OscCal = 0x0C26;
    r.Form->Variables().OscCalBackup = 0x0C24;
    r.W(0x1FF) = 0x0111;
    r.W(0x204) = 0x0222;
    r.W(0x3FF) = 0x0000;
    r.Form->ClearClick();
    EXPECT_EQ(r.W(0x3FF), 0x0FFF);
    EXPECT_EQ(r.W(0x1FF), 0x0111);
    EXPECT_EQ(r.W(0x204), 0x0222);
    r.Form->Controls.UserCheck("CheckBox_Protect", false);
    r.Form->ClearClick();
    EXPECT_EQ(r.W(0x1FF), 0x0C26);
    EXPECT_EQ(r.W(0x204), 0x0C24);
    EXPECT_EQ(r.C("Edit_OSCCAL").Text, "0FFF");
  }
  {
    // Two words: PIC16F88.
    TForm1214Rig r("PIC16F88");
    r.W(0x2007) = 0;
    r.W(0x2008) = 0;
    r.Form->ClearClick();
    EXPECT_EQ(r.W(0x2008), 0x3FFF);
    EXPECT_EQ(r.C("ComboBox_IESO").ItemIndex, 1);
  }
}

TEST(Config1214, IdLocationsShowAsFourDigitsAndCollectMasked) {
  struct Case {
    const char *Device;
    const char *Text;
    uint16_t Stored;
  } cases[] = {
      {"PIC16F877A", "3FFF", 0x3FFF}, {"PIC16F877A", "FFFF", 0x3FFF}, {"PIC16F877A", "ABCD", 0x2BCD},
      {"PIC16F877A", "12", 0x0012},   {"PIC16F877A", "a5", 0x00A5},   {"PIC10F206", "FFFF", 0x0FFF},
      {"PIC16F505", "1234", 0x0234},  {"PIC16F84", "0000", 0x0000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Text);
    TForm1214Rig r(c.Device);
    const uint16_t id = r.Device().IdAddress;
    r.Form->Controls.UserEdit("Edit_ID3", c.Text);
    ASSERT_TRUE(r.Form->CollectIdLocations());
    EXPECT_EQ(r.W(id + 2), c.Stored);
    EXPECT_EQ(r.W(id), r.Device().BlankWord());
  }
  TForm1214Rig r("PIC16F877A");
  r.W(0x2000) = 0x12;
  r.W(0x2003) = 0x3ABC;
  r.Form->ShowIdLocations();
  EXPECT_EQ(r.C("Edit_ID1").Text, "0012");
  EXPECT_EQ(r.C("Edit_ID4").Text, "3ABC");
}

TEST(Config1214, AnEditWithoutANumberStopsTheCollectAndChangesNothing) {
  for (const char *text : {"", "12G", "1 2"}) {
    SCOPED_TRACE(text);
    TForm1214Rig r("PIC16F877A");
    r.C("Edit_ID1").Text = "0005";
    r.C("Edit_ID2").Text = text;  // pasted: the key filter never saw it
    EXPECT_FALSE(r.Form->CollectIdLocations());
    EXPECT_EQ(r.W(0x2000), 0x3FFF);  // not even the good edit before it
    ASSERT_EQ(r.Presenter.Shown.size(), 1u);
    EXPECT_EQ(r.Presenter.Shown[0].Text, std::string("ID Location 2: '") + text + "' is not a valid hexadecimal number.");
    EXPECT_EQ(r.Presenter.Shown[0].Kind, TMsgKind::Error);
  }
}
