// The frame of the 12-bit and 14-bit device forms: first show, buffer
// commands, accessors, labels, timers, key filter and the per-device
// variables.
#include <gtest/gtest.h>

#include <algorithm>

#include "Form1214Rig.h"
#include "platform/NumberText.h"

namespace {

// Label_ProgMemSize and Label_EEPROMSize ("-": the form has no such label)
// of every device, as the forms show them.
struct TSizeCase {
  // Texts are compared character for character with the labels, so the unit wording counts: "1 K",
  // "512 Words" and "512 Instructions" are different results. "0 Bytes" is a label that exists and
  // says so, unlike "-".
  const char *Device, *Program, *Eeprom;
} const SizeCases[] = {
    {"PIC16F946", "8 K", "256 Bytes"},   {"PIC16F917", "8 K", "256 Bytes"},   {"PIC16F916", "8 K", "256 Bytes"},
    {"PIC16F914", "4 K", "256 Bytes"},   {"PIC16F913", "4 K", "256 Bytes"},   {"PIC16F877A", "8 K", "256 Bytes"},
    {"PIC16F876A", "8 K", "256 Bytes"},  {"PIC16F874A", "4 K", "128 Bytes"},  {"PIC16F873A", "4 K", "128 Bytes"},
    {"PIC16F877", "8 K", "256 Bytes"},   {"PIC16F876", "8 K", "256 Bytes"},   {"PIC16F874", "4 K", "128 Bytes"},
    {"PIC16F873", "4 K", "128 Bytes"},   {"PIC16F872", "2 K", "64 Bytes"},    {"PIC16F871", "2 K", "64 Bytes"},
    {"PIC16F870", "2 K", "64 Bytes"},    {"PIC16F819", "2 K", "256 Bytes"},   {"PIC16F818", "1 K", "128 Bytes"},
    {"PIC16F785", "2 K", "256 Bytes"},   {"PIC16F777", "8 K", "-"},           {"PIC16F767", "8 K", "-"},
    {"PIC16F747", "4 K", "-"},           {"PIC16F737", "4 K", "-"},           {"PIC16F716", "2 K", "-"},
    {"PIC16F690", "4 K", "256 Bytes"},   {"PIC16F689", "4 K", "256 Bytes"},   {"PIC16F688", "4 K", "256 Bytes"},
    {"PIC16F687", "2 K", "256 Bytes"},   {"PIC16F685", "4 K", "256 Bytes"},   {"PIC16F684", "2 K", "256 Bytes"},
    {"PIC12F683", "2 K", "256 Bytes"},   {"PIC16F639", "2 K", "256 Bytes"},   {"PIC16F636", "2 K", "256 Bytes"},
    {"PIC12F635", "1 K", "128 Bytes"},   {"PIC16F676", "1 K", "128 Bytes"},   {"PIC16F630", "1 K", "128 Bytes"},
    {"PIC12F675", "1 K", "128 Bytes"},   {"PIC12F629", "1 K", "128 Bytes"},   {"PIC16F648A", "4 K", "256 Bytes"},
    {"PIC16F628A", "2 K", "128 Bytes"},  {"PIC16F627A", "1 K", "128 Bytes"},  {"PIC16F628", "2 K", "128 Bytes"},
    {"PIC16F627", "1 K", "128 Bytes"},   {"PIC16F505", "1 K", "0 Bytes"},     {"PIC16F88", "4 K", "256 Bytes"},
    {"PIC16F87", "4 K", "256 Bytes"},    {"PIC16F84A", "1 K", "64 Bytes"},    {"PIC16F84", "1 K", "64 Bytes"},
    {"PIC16F83", "512 Words", "64 Bytes"}, {"PIC16F77", "8 K", "-"},         {"PIC16F76", "8 K", "-"},
    {"PIC16F74", "4 K", "-"},            {"PIC16F73", "4 K", "-"},            {"PIC16F72", "2 K", "-"},
    {"PIC16F59", "2048 Instructions", "0 Bytes"}, {"PIC16F57", "2048 Instructions", "0 Bytes"},
    {"PIC16F54", "512 Instructions", "0 Bytes"},  {"PIC12F509", "1 K", "0 Bytes"},
    {"PIC12F508", "512 Instructions", "0 Bytes"}, {"PIC10F206", "512 Instructions", "0 Bytes"},
    {"PIC10F202", "512 Instructions", "0 Bytes"}, {"PIC10F204", "256 Instructions", "0 Bytes"},
    {"PIC10F200", "256 Instructions", "0 Bytes"},
};

}  // namespace

// One rig opens the devices one after another, so a label left over from the previous form would
// show: PIC16F777 must have no EEPROM label although PIC16F785, opened just before it, has one.
TEST(Frame1214, SizeLabelsOfEveryDevice) {
  // The count ties the table to the device list, so a device added there without a row here fails
  // before any form is opened.
  ASSERT_EQ(std::size(SizeCases), Devices1214().size());
  TForm1214Rig r;
  for (const TSizeCase &c : SizeCases) {
    SCOPED_TRACE(c.Device);
    r.Open(c.Device);
    EXPECT_EQ(r.C("Label_ProgMemSize").Text, c.Program);
    const TControl *ee = r.Form->Controls.Find("Label_EEPROMSize");
    // The conversion to std::string makes this a comparison of characters; two const char pointers
    // would compare by address.
    if (std::string(c.Eeprom) == "-")
      EXPECT_EQ(ee, nullptr);
    else
      EXPECT_EQ(ee ? ee->Text : "(none)", c.Eeprom);
  }
}

// The expected image is built from the device data alone and compared with what opening the form
// leaves behind. No calibration or OSCCAL value has been stored for a device in this rig, so those
// words must come out erased.
TEST(Frame1214, TheFirstShowResetsTheImagesForTheDevice) {
  TForm1214Rig r;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    // The patterns are refilled for every device and differ from the erased values, so a word the
    // first show forgets to reset is found even when the device before it had the same defaults.
    std::fill(r.State.WordImage.begin(), r.State.WordImage.end(), uint16_t(0x1234));
    std::fill(r.State.WordReadBack.begin(), r.State.WordReadBack.end(), uint16_t(0x4321));
    std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x55));
    r.Open(d.DeviceName);
    // The blank fill must come first, because the following lines overwrite single words in it.
    // The checks against NoAddress keep a word the device lacks from being used as an index.
    std::vector<uint16_t> expected(TProgrammerState::WordImageSize, d.BlankWord());
    expected[d.ConfigAddress] = d.DefaultConfig;
    if (d.Config2Address != NoAddress) expected[d.Config2Address] = d.DefaultConfig2;
    if (d.CalibrationAddress != NoAddress) expected[d.CalibrationAddress] = 0x3FFF;
    if (d.Calibration2Address != NoAddress) expected[d.Calibration2Address] = 0x3FFF;
    if (d.OscCalAddress != NoAddress) expected[d.OscCalAddress] = d.BlankWord();
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), r.State.WordImage.begin()));
    // The read-back buffer is the erased image, before the defaults.
    ASSERT_TRUE(std::all_of(r.State.WordReadBack.begin(), r.State.WordReadBack.end(),
                            [&](uint16_t w) { return w == d.BlankWord(); }));
    // Without EEPROM the first show must leave the buffer alone, so the 0x55 from the fill above
    // has to survive; with EEPROM the whole buffer becomes 0xFF, not just the bytes the device
    // has.
    const uint8_t ee = d.HasEeprom() ? 0xFF : 0x55;
    EXPECT_TRUE(std::all_of(r.State.EepromImage.begin(), r.State.EepromImage.end(), [&](uint8_t b) { return b == ee; }));
    EXPECT_TRUE(r.Form->Variables().FormShown);
    EXPECT_EQ(r.C("Label_DevStatus").Text, "Idle");
    EXPECT_EQ(r.C("Label_Addr").Text, "0h");
    EXPECT_EQ(r.C("Edit_ID1").Text, d.Is12Bit() ? "0FFF" : "3FFF");
    // The configuration shows the default: "None" is checked.
    EXPECT_TRUE(r.C("RadioButton_CP1").Checked || r.C("RadioButton_CP3").Checked);
  }
}

// FormShown decides whether a show resets the image. A second show finds it set and keeps the
// edited word; Close clears it, so the next show discards the same word.
TEST(Frame1214, AShowOfAFormAlreadyShownChangesNothing) {
  TForm1214Rig r("PIC16F877A");
  r.W(0) = 0x0123;
  r.Form->Show();
  EXPECT_EQ(r.W(0), 0x0123);
  r.Form->Close();
  EXPECT_FALSE(r.Form->Variables().FormShown);
  r.Form->Show();  // a closed form shows for the first time again
  EXPECT_EQ(r.W(0), 0x3FFF);
}

TEST(Frame1214, EraseBufferByGroup) {
  // Fills every word and EEPROM byte with a pattern, runs the erase and
  // compares with the words named.
  struct Case {
    // Name is the trace text of the case; Device selects the form that a new rig opens, so no case
    // inherits variables or edits from an earlier one.
    const char *Name, *Device;
    bool Unprotect;  // clear CheckBox_Protect first
    // Runs last before the erase, after the fills, so what it sets is what the erase reads. An
    // empty function is skipped.
    std::function<void(TForm1214Rig &)> Prepare;
    // A value of 0x0AAA means the erase must not touch that word; listing the first address past a
    // region, such as 0x400 for PIC16F84A, pins down where the erase ends.
    std::vector<std::pair<uint16_t, uint16_t>> Words;  // address, value after the erase
    bool EepromErased;
  } cases[] = {
      {"14-bit: program, IDs, EEPROM; configuration kept", "PIC16F877A", false, {},
       {{0, 0x3FFF}, {0x1FFF, 0x3FFF}, {0x2000, 0x3FFF}, {0x2003, 0x3FFF}, {0x2007, 0x0AAA}, {0x2100, 0x0AAA}}, true},
      {"without EEPROM", "PIC16F777", false, {}, {{0x1FFF, 0x3FFF}, {0x2003, 0x3FFF}, {0x2008, 0x0AAA}}, false},
      {"PIC16F84A", "PIC16F84A", false, {}, {{0x3FF, 0x3FFF}, {0x400, 0x0AAA}, {0x2001, 0x3FFF}}, true},
      {"PIC16F785: calibration words from the device's values", "PIC16F785", false,
       [](TForm1214Rig &r) { r.Form->Variables().CalibrationWords = {0x1111, 0x0002}; },
       {{0x2008, 0x1111}, {0x2009, 0x0002}}, true},
      {"PIC16F946 protected: calibration words kept", "PIC16F946", false,
       [](TForm1214Rig &r) { r.Form->Variables().CalibrationWords = {0x1111, 0x0002}; },
       {{0x2008, 0x1111}, {0x2009, 0x0002}}, true},
      {"PIC16F946 unprotected: calibration words erased", "PIC16F946", true,
       [](TForm1214Rig &r) { r.Form->Variables().CalibrationWords = {0x1111, 0x0002}; },
       {{0x2008, 0x3FFF}, {0x2009, 0x3FFF}}, true},
      {"PIC16F690 protected", "PIC16F690", false, {}, {{0x2008, 0x0AAA}}, true},
      {"PIC16F690 unprotected", "PIC16F690", true, {}, {{0x2008, 0x3FFF}, {0x2009, 0x0AAA}}, true},
      {"PIC16F639 unprotected", "PIC16F639", true, {}, {{0x2008, 0x3FFF}, {0x2009, 0x3FFF}}, true},
      {"PIC16F676 protected: OSCCAL from the edit, band gap kept", "PIC16F676", false,
       [](TForm1214Rig &r) { r.C("Edit_OSCCAL").Text = "3480"; },
       {{0x3FE, 0x3FFF}, {0x3FF, 0x3480}, {0x2007, 0x21FF}}, true},
      {"PIC16F676 unprotected: OSCCAL erased, default configuration", "PIC16F676", true, {},
       {{0x3FF, 0x3FFF}, {0x2007, 0x31FF}}, true},
      {"PIC16F505 protected", "PIC16F505", false,
       [](TForm1214Rig &r) {
         // Both texts must reach the image through the erase: 0C26 goes to 0x3FF, the last program
         // word, and 0C24 to 0x404, while the neighbours 0x3FE and 0x400 turn blank.
         r.C("Edit_OSCCAL").Text = "0C26";
         r.C("Edit_OSCCALbkp").Text = "0C24";
       },
       {{0x3FE, 0x0FFF}, {0x3FF, 0x0C26}, {0x400, 0x0FFF}, {0x404, 0x0C24}, {0x7FF, 0x0FFF}, {0x800, 0x0AAA}}, false},
      {"PIC16F505 unprotected", "PIC16F505", true, {}, {{0x3FF, 0x0FFF}, {0x404, 0x0FFF}, {0x7FF, 0x0FFF}}, false},
      {"PIC12F508 protected: OSCCAL 0C26 stays", "PIC12F508", false,
       [](TForm1214Rig &r) { r.C("Edit_OSCCAL").Text = "0C26"; },
       {{0x000, 0x0FFF}, {0x1FE, 0x0FFF}, {0x1FF, 0x0C26}, {0x200, 0x0FFF}, {0x204, 0x0FFF}, {0x3FF, 0x0FFF}}, false},
      {"PIC10F204 unprotected", "PIC10F204", true, {}, {{0xFF, 0x0FFF}, {0x104, 0x0FFF}, {0x1FF, 0x0FFF}}, false},
      {"12-bit: configuration reset", "PIC16F54", false, {},
       {{0x1FF, 0x0FFF}, {0x200, 0x0FFF}, {0x204, 0x0AAA}, {0x3FF, 0x0FFF}}, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TForm1214Rig r(c.Device);
    // The box is changed before the fills, so anything its handler writes to the image is
    // overwritten and cannot be mistaken for the work of the erase.
    if (c.Unprotect) { ASSERT_TRUE(r.Form->Controls.UserCheck("CheckBox_Protect", false)); }
    // 0x0AAA fits both the 12-bit and the 14-bit width and is blank in neither, so a word that was
    // kept can be told from one that was erased.
    std::fill(r.State.WordImage.begin(), r.State.WordImage.end(), uint16_t(0x0AAA));
    // Bits 13 and 12 hold the band gap. Protected, the erase keeps them and takes the rest from
    // the default 0x31FF: 0x2000 | 0x01FF = 0x21FF. Unprotected, the whole default 0x31FF is
    // written.
    if (std::string(c.Device) == "PIC16F676") r.W(0x2007) = 0x2AAA;  // band gap 2
    std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x5A));
    std::fill(r.State.WordReadBack.begin(), r.State.WordReadBack.end(), uint16_t(0x0555));
    if (c.Prepare) c.Prepare(r);
    ASSERT_TRUE(r.Form->EraseBuffer());
    for (auto [address, value] : c.Words) EXPECT_EQ(r.W(address), value) << std::hex << address;
    // The last program word is left out because it can be the OSCCAL word: on PIC12F508 the loop
    // ends at 0x1FE, and 0x1FF keeps 0C26. Where that word matters, the case lists it.
    for (uint32_t a = 0; a + 1 < r.Device().ProgramWords; ++a) ASSERT_EQ(r.W(a), r.Device().BlankWord()) << a;
    EXPECT_TRUE(std::all_of(r.State.EepromImage.begin(), r.State.EepromImage.end(),
                            [&](uint8_t b) { return b == (c.EepromErased ? 0xFF : 0x5A); }));
    // The erase works on the image alone; the read-back buffer keeps its pattern.
    EXPECT_EQ(r.State.WordReadBack[0], 0x0555);
    EXPECT_EQ(r.C("Edit_ID1").Text, r.Device().Is12Bit() ? "0FFF" : "3FFF");
  }
}

// With the box unchecked the erase must also refresh the edits. Otherwise they would go on showing
// a calibration value that the image no longer holds.
TEST(Frame1214, EraseBufferShowsTheErasedCalibrationInTheEdits) {
  TForm1214Rig r("PIC10F206");
  r.Form->Controls.UserCheck("CheckBox_Protect", false);
  r.Form->Controls.UserEdit("Edit_OSCCAL", "0C26");
  r.Form->Controls.UserEdit("Edit_OSCCALbkp", "0C24");
  ASSERT_TRUE(r.Form->EraseBuffer());
  EXPECT_EQ(r.C("Edit_OSCCAL").Text, "0FFF");
  EXPECT_EQ(r.C("Edit_OSCCALbkp").Text, "0FFF");
  r.Open("PIC16F946");
  r.Form->Controls.UserCheck("CheckBox_Protect", false);
  r.Form->Controls.UserEdit("Edit_CALW1", "1234");
  ASSERT_TRUE(r.Form->EraseBuffer());
  EXPECT_EQ(r.C("Edit_CALW1").Text, "3FFF");
  // The stored value has to follow the erase as well, since opening a form copies it into the
  // image: a stale 0x1234 would return with the next open of this device.
  EXPECT_EQ(r.Form->Variables().CalibrationWords[0], 0x3FFF);
}

// The edits must be parsed before the first word is written, so that a refused command leaves the
// image whole. The marker in word 5 would show a partial erase or randomize.
TEST(Frame1214, ABufferCommandStopsAtAnEditWithoutANumber) {
  for (bool randomize : {false, true}) {
    SCOPED_TRACE(randomize ? "randomize" : "erase");
    TForm1214Rig r("PIC12F509");
    r.W(5) = 0x0123;
    r.C("Edit_OSCCAL").Text = "";  // emptied with backspace before the box was checked
    const bool ok = randomize ? r.Form->RandomizeBuffer() : r.Form->EraseBuffer();
    EXPECT_FALSE(ok);
    EXPECT_EQ(r.W(5), 0x0123);
    // Exactly one message is expected; the ASSERT also stops the test before Shown[0] is read from
    // an empty list.
    ASSERT_EQ(r.Presenter.Shown.size(), 1u);
    EXPECT_EQ(r.Presenter.Shown[0].Text, "OSCCAL Location: '' is not a valid hexadecimal number.");
  }
  // The backup is read by the erase only.
  TForm1214Rig r("PIC16F505");
  // The same bad text stays in place for both commands: the erase refuses it, and the randomize
  // below succeeds because it does not need the backup.
  r.C("Edit_OSCCALbkp").Text = "XYZ";
  EXPECT_FALSE(r.Form->EraseBuffer());
  EXPECT_EQ(r.Presenter.Shown.at(0).Text, "OSCCAL Loc. backup: 'XYZ' is not a valid hexadecimal number.");
  EXPECT_TRUE(r.Form->RandomizeBuffer());
}

// The replaced generator records every bound and number in call order. Walking through the records
// with one index k then proves which location took which number: program words first, then the
// OSCCAL word if unprotected, then the EEPROM.
TEST(Frame1214, RandomizeBufferFillsProgramAndEepromWithinTheirWidths) {
  struct Case {
    const char *Device;
    bool Unprotect;
    bool Eeprom;
  } cases[] = {{"PIC16F877A", false, true}, {"PIC16F777", false, false}, {"PIC16F84A", false, true},
               {"PIC16F676", false, true},  {"PIC16F676", true, true},   {"PIC16F505", true, false},
               {"PIC10F206", false, false}, {"PIC16F59", false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + (c.Unprotect ? " unprotected" : ""));
    TForm1214Rig r(c.Device);
    const TDeviceData &d = r.Device();
    if (c.Unprotect) r.Form->Controls.UserCheck("CheckBox_Protect", false);
    // Numbers above every bound, each one different: the form takes them
    // modulo its bound.
    std::vector<uint32_t> given, bounds;
    r.Form->Random = [&](uint32_t bound) {
      bounds.push_back(bound);
      // The size is read before the push, so the first call returns 0xFFFFFF00 and the second
      // 0xFFFFFF07. With a 14-bit bound of 0x4000, word 0 becomes 0x3F00.
      given.push_back(0xFFFFFF00u + uint32_t(given.size()) * 7);
      return given.back();
    };
    std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0xEE));
    // A value that is not blank, written past the edits: the command must leave the word alone and
    // yet bring Edit_ID1 up to date with it, as the checks at the end expect.
    r.W(d.IdAddress) = 0x0001;
    const uint16_t config = r.Config();
    const uint16_t osc = d.OscCalAddress != NoAddress ? r.W(d.OscCalAddress) : 0;
    ASSERT_TRUE(r.Form->RandomizeBuffer());
    const bool oscLast = d.OscCalAddress != NoAddress;
    // Where the device has an OSCCAL word it is the last program word and is handled apart, so
    // PIC16F676 has 1023 ordinary words, not 1024.
    const uint32_t words = d.ProgramWords - (oscLast ? 1 : 0);
    const uint32_t wordBound = d.CoreMask() + 1u;
    // k is not reset between the parts; it continues from the program words into the EEPROM, which
    // is how the order of the draws is checked.
    size_t k = 0;
    for (uint32_t a = 0; a < words; ++a, ++k) {
      ASSERT_EQ(bounds[k], wordBound);
      ASSERT_EQ(r.W(a), given[k] % wordBound) << a;
    }
    if (oscLast) {
      if (c.Unprotect) {
        // Unprotected, the OSCCAL word uses up one number, hence k++. In the protected branch
        // nothing may be drawn, or every EEPROM byte after it would be compared with the wrong
        // number.
        EXPECT_EQ(r.W(d.OscCalAddress), given[k++] % wordBound);
        EXPECT_EQ(r.C("Edit_OSCCAL").Text, IntToHex(r.W(d.OscCalAddress), 4));
      } else {
        EXPECT_EQ(r.W(d.OscCalAddress), osc);  // the edit's value, which shows the kept one
      }
    }
    const size_t eeprom = c.Eeprom ? d.EepromBytes : 0;
    for (size_t i = 0; i < eeprom; ++i, ++k) {
      ASSERT_EQ(bounds[k], 256u);
      ASSERT_EQ(r.State.EepromImage[i], given[k] % 256) << i;
    }
    // Catches surplus draws. For PIC16F676 with 128 EEPROM bytes, k ends at 1023 + 128 = 1151
    // protected and at 1152 unprotected.
    EXPECT_EQ(k, given.size());
    // The first byte past the device's EEPROM must keep the fill; for a device without EEPROM this
    // is byte 0.
    EXPECT_EQ(r.State.EepromImage[eeprom], 0xEE);
    EXPECT_EQ(r.W(d.IdAddress), 0x0001);  // never randomized
    EXPECT_EQ(r.C("Edit_ID1").Text, "0001");
    EXPECT_EQ(r.Config(), config);
  }
}

// Random is not replaced here, so the form's own generator is used. Its numbers are not
// predictable, and the upper bound of a 12-bit word is all that can be checked.
TEST(Frame1214, TheDefaultRandomGeneratorStaysInRange) {
  TForm1214Rig r("PIC10F200");
  ASSERT_TRUE(r.Form->RandomizeBuffer());
  for (uint32_t a = 0; a < 0xFF; ++a) ASSERT_LE(r.W(a), 0x0FFF);
  EXPECT_EQ(r.W(0xFF), 0x0FFF);  // the OSCCAL word from the (protected) edit
}

// Addresses from 0x2100 up to and including 0x2100 plus the EEPROM size are shown as EEPROM
// offsets, others unchanged. PIC16F84A has 64 bytes (0x40), so 0x2140 gives 0040h and 0x2141 stays
// 2141h. With a size of 0 just 0x2100 is converted, as on PIC10F206; PIC16F777, whose form has no
// EEPROM label, converts nothing.
TEST(Frame1214, AddressLabels) {
  struct Case {
    const char *Device;
    uint16_t Address;
    const char *Text;
  } cases[] = {
      {"PIC16F84A", 0x2105, "0005h"}, {"PIC16F84A", 0x2140, "0040h"}, {"PIC16F84A", 0x2141, "2141h"},
      {"PIC16F84A", 0x2100, "0000h"}, {"PIC16F84A", 0x20FF, "20FFh"}, {"PIC16F877A", 0x21FF, "00FFh"},
      {"PIC16F877A", 0x2200, "0100h"}, {"PIC16F877A", 0x2201, "2201h"}, {"PIC16F877A", 0x2007, "2007h"},
      {"PIC16F777", 0x2100, "2100h"}, {"PIC16F716", 0x2105, "2105h"}, {"PIC16F72", 0x2100, "2100h"},
      {"PIC10F206", 0x2100, "0000h"}, {"PIC10F206", 0x2101, "2101h"}, {"PIC16F505", 0x2100, "0000h"},
      {"PIC16F877A", 0x0000, "0000h"}, {"PIC16F54", 0x03FF, "03FFh"}, {"PIC16F877A", 0xABCD, "ABCDh"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + c.Text);
    EXPECT_EQ(AddressLabelText(*FindDevice1214(c.Device), c.Address), c.Text);
  }
}

TEST(Frame1214, TheTimersShowTheAddressInProgress) {
  TForm1214Rig r("PIC16F84A");
  r.State.WordIndex = 0x2105;
  // 0x12007 cut to 16 bits is 0x2007, which lies below 0x2100 and is therefore shown as it stands.
  r.Form->Variables().WriteAddress = 0x12007;  // the low 16 bits count
  r.Form->Controls.Timer("Timer_ShowRD").SetEnabled(true);
  r.Usb.WaitSeconds(0.3);
  EXPECT_EQ(r.C("Label_Addr").Text, "0h");  // not yet: 350 ms
  // Together with the first wait this makes 0.4 s, just past one interval of 350 ms.
  r.Usb.WaitSeconds(0.1);
  EXPECT_EQ(r.C("Label_Addr").Text, "0005h");
  // Both timers write to Label_Addr, so the read timer is stopped before the write timer starts;
  // otherwise the label could show either address.
  r.Form->Controls.Timer("Timer_ShowRD").SetEnabled(false);
  r.Form->Controls.Timer("Timer_ShowWR").SetEnabled(true);
  r.Usb.WaitSeconds(0.4);
  EXPECT_EQ(r.C("Label_Addr").Text, "2007h");
  EXPECT_EQ(r.Form->Controls.Timer("Timer_ShowWR").Interval(), 350);
}

TEST(Frame1214, HexEditsTakeFourHexDigitsInUpperCase) {
  TForm1214Rig r("PIC12F509");
  r.Form->Controls.UserCheck("CheckBox_Protect", false);
  for (const char *edit : {"Edit_ID2", "Edit_OSCCAL", "Edit_OSCCALbkp"}) {
    SCOPED_TRACE(edit);
    // The edit opens with four digits in it and would refuse further keys, so it is emptied first.
    r.Form->Controls.UserEdit(edit, "");
    // The text grows as A, A1, then A after the backspace, AB, AB2, AB2C; the remaining 3 and d
    // find the edit full.
    for (char k : std::string("g- a1\bb2c3d")) r.Form->Controls.UserKey(edit, k);
    EXPECT_EQ(r.C(edit).Text, "AB2C");  // "g", "-", " " dropped; backspace; the fifth refused
    EXPECT_EQ(r.C(edit).MaxLength, 4);
  }
  for (char k : std::string("0123456789abcdefABCDEF\b")) {
    // The filter gets a copy, so the failure message names the key as it was typed.
    char c = k;
    EXPECT_TRUE(HexKeyFilter(c)) << k;
  }
  for (char k : std::string("gGzZ -+$x\r")) {
    char c = k;
    EXPECT_FALSE(HexKeyFilter(c)) << k;
  }
  // One to four hex digits in either case are accepted, with no prefix or blanks. The value is not
  // cut to the device's word width: FFFF comes back as 0xFFFF.
  EXPECT_EQ(HexEditValue("0c26"), 0x0C26);
  EXPECT_EQ(HexEditValue("FFFF"), 0xFFFF);
  EXPECT_EQ(HexEditValue(""), std::nullopt);
  EXPECT_EQ(HexEditValue("12345"), std::nullopt);
  EXPECT_EQ(HexEditValue("$12"), std::nullopt);
  EXPECT_EQ(HexEditValue(" 12"), std::nullopt);
}

// Size and buffer are separate answers: PIC16F505 reports 0 bytes but still hands out the image,
// whereas PIC16F777 gives a null buffer. A dump window therefore cannot infer one from the other.
TEST(Frame1214, AccessorsForTheDumpWindows) {
  struct Case {
    const char *Device;
    uint16_t EepromSize;
    bool EepromBuffer;
    // Counted in words, not bytes: 0x2000 is the "8 K" of the size label.
    uint32_t CodeSize;
  } cases[] = {{"PIC16F877A", 256, true, 0x2000}, {"PIC16F84A", 64, true, 0x400}, {"PIC16F777", 0, false, 0x2000},
               {"PIC16F716", 0, false, 0x800},   {"PIC16F72", 0, false, 0x800},  {"PIC16F505", 0, true, 0x400},
               {"PIC10F200", 0, true, 0x100},    {"PIC16F59", 0, true, 0x800}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Device);
    TForm1214Rig r(c.Device);
    // Goes through the base class and the shared state, which also proves that opening the form
    // registered it as the current one.
    TPicForm &f = *r.State.CurrentDeviceForm;
    EXPECT_EQ(f.EepromSize(), c.EepromSize);
    EXPECT_EQ(f.EepromBuffer().data(), c.EepromBuffer ? r.State.EepromImage.data() : nullptr);
    EXPECT_EQ(f.CodeSize(), c.CodeSize);
    // Equal pointers mean that the form exposes the image itself and not a copy, so a dump window
    // sees later changes.
    EXPECT_EQ(f.CodeBuffer().Words.data(), r.State.WordImage.data());
    EXPECT_FALSE(f.CodeBuffer().IsBytes());
    EXPECT_EQ(r.State.DeviceFamily, "16F");
  }
}

// Opening a form copies the device's stored variables into the image and the edits. Each part sets
// the variables, opens again to trigger a first show, and looks for the values.
TEST(Frame1214, TheDeviceKeepsItsValuesFromOneFormToTheNext) {
  TForm1214Rig r("PIC12F508");
  r.Form->Variables().OscCal = 0x0C26;
  r.Form->Variables().OscCalBackup = 0x0C24;
  r.Open("PIC16F877A");
  r.Open("PIC12F508");
  EXPECT_EQ(r.W(0x1FF), 0x0C26);
  EXPECT_EQ(r.W(0x204), 0x0C24);
  EXPECT_EQ(r.C("Edit_OSCCAL").Text, "0C26");
  EXPECT_EQ(r.C("Edit_OSCCALbkp").Text, "0C24");
  // Another device of the group keeps its own.
  r.Open("PIC10F206");
  // PIC10F206 has its OSCCAL word at the same address as PIC12F508, so a value shared between the
  // two would appear here as 0x0C26.
  EXPECT_EQ(r.W(0x1FF), 0x0FFF);
  // The PIC16F946 group: calibration words into the image and the edits.
  r.Open("PIC16F917");
  r.Form->Variables().CalibrationWords = {0x1ABC, 0x0003};
  r.Open("PIC16F917");
  EXPECT_EQ(r.W(0x2008), 0x1ABC);
  EXPECT_EQ(r.W(0x2009), 0x0003);
  EXPECT_EQ(r.C("Edit_CALW1").Text, "1ABC");
  // PIC16F676: the OSCCAL word.
  r.Open("PIC16F630");
  r.Form->Variables().OscCal = 0x3480;
  r.Open("PIC16F630");
  EXPECT_EQ(r.W(0x3FF), 0x3480);
  EXPECT_EQ(r.C("Edit_OSCCAL").Text, "3480");
  // FormShown follows the form.
  TDeviceVariables &v = r.Variables.Of(*FindDevice1214("PIC16F630"));
  // v refers to the stored entry and not to a copy, so the check after the next open sees the flag
  // that closing this form cleared.
  EXPECT_TRUE(v.FormShown);
  r.Open("PIC16F84");
  EXPECT_FALSE(v.FormShown);
}

// Names and captions are derived from the device name without its "PIC" prefix. Which controls
// exist depends on the device, so a lookup of an absent one must give a null pointer.
TEST(Frame1214, TheFormsNamesAndItsControls) {
  TForm1214Rig r("PIC16F877A");
  EXPECT_EQ(FormObjectName(r.Device()), "Form_16F877A");
  EXPECT_EQ(FormCaption(r.Device()), "PIC 16F877A");
  EXPECT_EQ(r.Form->DeviceName(), "16F877A");
  EXPECT_EQ(r.C("GroupBox_ConfigBits").Text, "Configuration Bits");
  EXPECT_EQ(r.C("GroupBox_ID").Text, "ID Locations");
  EXPECT_EQ(r.C("Edit_ID4").Parent, "GroupBox_ID");
  EXPECT_EQ(r.C("Label_ID4").Text, "4:");
  EXPECT_EQ(r.Form->Controls.Timer("Timer_ShowRD").Interval(), 350);
  EXPECT_FALSE(r.Form->Controls.Timer("Timer_ShowRD").Enabled());
  EXPECT_NE(r.Form->Controls.Find("Label_DevType"), nullptr);
  r.Open("PIC16F83");  // no device ID: no type and revision
  EXPECT_EQ(r.Form->Controls.Find("Label_DevType"), nullptr);
  EXPECT_EQ(r.Form->Controls.Find("Label_DevRev"), nullptr);
  r.Open("PIC10F202");
  EXPECT_EQ(r.C("SpeedButton_OSCCALrd").Text, "Read\r\nOSCCAL");
  EXPECT_EQ(r.C("Edit_OSCCAL").Parent, "GroupBox_ConfigBits");
  EXPECT_EQ(r.C("Label_OSCCALbkp").Text, "OSCCAL Loc. backup");
  r.Open("PIC16F676");
  EXPECT_EQ(r.C("Label_OSCCAL").Text, "OSCCAL Location");
  EXPECT_EQ(r.C("Edit_OSCCAL").Text, "3FFF");
  r.Open("PIC16F690");
  // This device has a single calibration word, at 0x2008, which is why the erase cases expect
  // 0x2009 to stay untouched on it.
  EXPECT_EQ(r.Form->Controls.Find("Edit_CALW2"), nullptr);
  // The "Clear" button's handler is bound to the control.
  r.W(0x2007) = 0;
  // Calls the handler straight from the control, so the test depends on the binding and not on a
  // form method; the zero written before makes its effect visible.
  r.C("SpeedButton_CONFIGclr").OnChange();
  EXPECT_EQ(r.W(0x2007), 0x3FFF);
}

// The key merely sets a flag in the shared state, and does so even when no operation is running,
// as here.
TEST(Frame1214, EscRequestsAnAbort) {
  TForm1214Rig r("PIC16F84A");
  r.Form->EscapePressed();
  EXPECT_TRUE(r.State.AbortRequested);
}
