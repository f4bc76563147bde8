// HEX files of the older PIC18 forms: the saved layout (every program row,
// one segment record more for the 128 KB forms, the EEPROM section always),
// EEPROM records beyond the image, a rejected file, and files of the
// assembler for one device of every layout, loaded, saved and loaded again.
#include <gtest/gtest.h>

#include <map>

#include "GputilsData.h"
#include "Program18Rig.h"
#include "TestSupport.h"
#include "platform/StrUtils.h"

using Pic18::FindDevice18;

namespace {

std::string OlderRecord(uint8_t type, uint16_t address, std::vector<uint8_t> data) {
  return HexRecordLine(type, address, data) + "\r\n";
}

}  // namespace

// The lines of a saved file: program rows, the EEPROM section, IDs,
// configuration, end; a segment record before each further 64 KB.
TEST(Pic18OldHex, SavedLayout) {
  struct TCase {
    const char *Device;
    size_t Lines;
  };
  for (const TCase &c : {TCase{"PIC18F8720", 8328}, TCase{"PIC18F8680", 4231}, TCase{"PIC18F8585", 3207},
                         TCase{"PIC18F4539", 1575}, TCase{"PIC18F4439", 807}, TCase{"PIC18F4331", 551},
                         TCase{"PIC18F442", 1063}, TCase{"PIC18F1220", 295}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    TTempDir dir;
    r.B(r.Device().ProgramSize - 1) = 0x12;
    r.B(r.Device().ProgramSize) = 0x34;  // beyond the device: never saved
    if (r.Device().EepromSize < 1024) r.State.EepromImage[r.Device().EepromSize] = 0x56;
    const std::string path = dir.File("out.hex");
    ASSERT_TRUE(r.Form->SaveHexFile(path).Good());
    const std::string text = ReadFileBytes(path);
    const std::vector<std::string> lines = HexLines(text);
    ASSERT_EQ(lines.size(), c.Lines);
    EXPECT_EQ(lines[0], ":020000040000FA");
    const size_t segments = size_t(std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
      return l.rfind(":02000004000", 0) == 0 && l != ":020000040000FA";
    }));
    EXPECT_EQ(segments, r.Device().ProgramSize > 0x10000 ? 1u : 0u);
    if (r.Device().ProgramSize > 0x10000) {
      const auto s1 = std::find(lines.begin(), lines.end(), ":020000040001F9");
      ASSERT_NE(s1, lines.end());
      EXPECT_EQ(s1[1].substr(0, 9), ":10000000");
    }
    const auto eeprom = std::find(lines.begin(), lines.end(), ":0200000400F00A");
    ASSERT_NE(eeprom, lines.end());
    EXPECT_EQ(eeprom[1], ":08000000FFFFFFFFFFFFFFFF00");
    EXPECT_EQ(lines[lines.size() - 5], ":020000040020DA");
    EXPECT_EQ(lines[lines.size() - 4], ":08000000FFFFFFFFFFFFFFFF00");
    EXPECT_EQ(lines[lines.size() - 3], ":020000040030CA");
    EXPECT_EQ(lines.back(), ":00000001FF");
    const auto bytes = HexBytes(text);
    EXPECT_EQ(bytes.at(r.Device().ProgramSize - 1), 0x12);
    EXPECT_EQ(bytes.count(r.Device().ProgramSize), 0u);
    EXPECT_EQ(bytes.count(0xF00000 + r.Device().EepromSize), 0u);
  }
}

// Loading: EEPROM records that reach cell 1024 are skipped whole; cells
// past the device's EEPROM are kept in the image but never saved (both lie
// outside the device, so they load only when the user says so). A rejected
// file changes nothing: images, configuration and IDs stay as they were
// (it used to leave blank images with the default configuration).
TEST(Pic18OldHex, EepromRecordsAndRejectedFiles) {
  const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  TTempDir dir;
  {
    TProgram18Rig r("PIC18F452");
    std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x77));
    const std::string text = OlderRecord(0, 0, eight) + OlderRecord(4, 0, {0x00, 0xF0}) + OlderRecord(0, 0x3F8, eight) +
                             OlderRecord(0, 0x3F9, eight) + OlderRecord(0, 0x100, eight) +
                             OlderRecord(0, 0xFFF8, eight) + ":00000001FF\r\n";
    const std::string path = dir.Write("e.hex", text);
    r.Presenter.Answers = {TModalResult::Yes};
    ASSERT_TRUE(r.Form->LoadHexFile(path).Good());
    EXPECT_EQ(r.MessageTexts(), std::vector<std::string>{"\"" + path +
                                                         "\" holds data outside the PIC18F452, first at address "
                                                         "0xF00100.\r\nLoad only what fits?"});
    EXPECT_EQ(r.State.EepromImage[0x3F8], 1);
    EXPECT_EQ(r.State.EepromImage[0x3FF], 8);
    EXPECT_EQ(r.State.EepromImage[0x100], 1);
    EXPECT_EQ(r.State.EepromImage[0x0FF], 0x77);
    ASSERT_TRUE(r.Form->SaveHexFile(dir.File("s.hex")).Good());
    const auto saved = HexBytes(ReadFileBytes(dir.File("s.hex")));
    EXPECT_EQ(saved.count(0xF00100), 0u);
    EXPECT_EQ(saved.at(0xF000FF), 0x77);
  }
  TProgram18Rig r("PIC18F8621");
  std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x77));
  r.B(0) = 0x42;
  r.Form->Controls.SetText("Edit_ID1", "5A");
  r.Form->Controls.UserSelect("ComboBox_FOSC", 2);
  r.Form->CollectConfigWords();
  const Pic18::TConfigBytes config = r.Form->ImageConfig();
  const std::string bad = OlderRecord(0, 0, eight) + OlderRecord(4, 0, {0x00, 0x30}) + OlderRecord(0, 0, {0x00, 0x22}) +
                          ":0400000012G45678xx\r\n";
  const std::string path = dir.Write("bad.hex", bad);
  const THexFileResult result = r.Form->LoadHexFile(path);
  EXPECT_EQ(result.Status, THexStatus::FormatError);
  ASSERT_EQ(r.MessageTexts(),
            std::vector<std::string>{"Error at line 4 of \"" + path + "\": a character is not hexadecimal"});
  EXPECT_EQ(r.B(0), 0x42);
  EXPECT_EQ(r.State.EepromImage[0], 0x77);
  EXPECT_EQ(r.State.EepromImage[1023], 0x77);
  EXPECT_EQ(BytesText(r.Form->ImageConfig()), BytesText(config));
  EXPECT_EQ(r.C("Edit_ID1").Text, "5A");
  EXPECT_EQ(r.C("ComboBox_FOSC").ItemIndex, 2);
  EXPECT_EQ(BytesText(r.Collected()), BytesText(config));
}

// ---------------------------------------------------- against the assembler

namespace {

struct TGpasmCase18 {
  const char *Device;
  const char *Config;  // the CONFIG lines of the source
  const char *Shown;   // a combo box the CONFIG lines set
  int Item;
  const char *ItemText;
};

std::string GpasmSource18(const Pic18::TDeviceData &d, const TGpasmCase18 &c) {
  std::string s = c.Config;
  s += "\t__idlocs 0x200000, 0x12\n\t__idlocs 0x200007, 0x9A\n";
  s += "\torg 0\n\tmovlw 0x55\n\tgoto 0\n";
  s += "\torg " + IntToHex(d.ProgramSize - 4, 6) + "h\n\tretlw 0xAA\n";
  s += "\torg 0xF00000\n\tde 0x01, 0x02, 0x7F, 0x80\n";
  return s + "\tend\n";
}

}  // namespace

// One device of every layout (and the 128 KB 18F8720): the assembler's file
// loads into the form as the source says, our file holds every byte of it
// (configuration in the implemented bits), and loads and saves again to the
// same text.
TEST(Pic18OldHex, FilesOfTheAssemblerLoadSaveAndLoadAgain) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  const TGpasmCase18 cases[] = {
      {"PIC18F452", "\tCONFIG OSC = HS, WDT = OFF, WDTPS = 32, LVP = OFF, CP0 = ON, WRTC = ON\n", "ComboBox_WDTPS",
       5, "1:32"},
      {"PIC18F8720", "\tCONFIG OSC = HSPLL, WDT = OFF, MODE = MP, CP0 = ON, CP7 = ON, WRTC = ON\n", "ComboBox_PM", 2,
       "Microprocessor"},
      {"PIC18F8621", "\tCONFIG OSC = ECIOSWPLL, WDT = OFF, ECCPMX = PORTH, CP0 = ON, WRTC = ON\n", "ComboBox_FOSC",
       13, "EC-OSC2 as RA6, sw PLL Ena."},
      {"PIC18F4539", "\tCONFIG OSC = HSPLL, WDT = OFF, BORV = 42, CP0 = ON, WRTC = ON\n", "ComboBox_BORV", 1,
       "4.2 V"},
      {"PIC18F1320", "\tCONFIG OSC = INTIO1, WDT = OFF, MCLRE = OFF, CP0 = ON, WRTC = ON\n", "ComboBox_FOSC", 9,
       "INT RC-CLKOUT on RA6, Port on RA7"},
      // WINEN = ON is the window enabled, at 0.
      {"PIC18F4431", "\tCONFIG OSC = IRC, WDTEN = OFF, WINEN = ON, HPOL = LOW, CP0 = ON, WRTC = ON\n",
       "ComboBox_WINEN", 0, "Enable window comparison"},
  };
  TTempDir dir;
  for (const TGpasmCase18 &c : cases) {
    SCOPED_TRACE(c.Device);
    const Pic18::TDeviceData &d = *FindDevice18(c.Device);
    const std::string asmPath = dir.Write(d.ShortName() + ".asm", GpasmSource18(d, c));
    const std::string gpHex = dir.File(d.ShortName() + "_gp.hex"), ours = dir.File(d.ShortName() + "_ours.hex");
    std::string out;
    ASSERT_EQ(RunProgram({"gpasm", "-p", LowerCase(d.ShortName()), "-o", gpHex, asmPath}, &out), 0) << out;

    TProgram18Rig r(c.Device);
    ASSERT_TRUE(r.Form->LoadHexFile(gpHex, THexOutside::Refuse).Good());  // the assembler's file fits its device
    EXPECT_EQ(r.B(0), 0x55);  // movlw 0x55
    EXPECT_EQ(r.B(1), 0x0E);
    EXPECT_EQ(r.B(d.ProgramSize - 4), 0xAA);  // retlw 0xAA
    EXPECT_EQ(r.C("Edit_ID1").Text, "12");
    EXPECT_EQ(r.C("Edit_ID8").Text, "9A");
    EXPECT_EQ(r.State.EepromImage[3], 0x80);
    EXPECT_EQ(r.C(c.Shown).ItemIndex, c.Item);
    EXPECT_EQ(r.C(c.Shown).Items.at(size_t(c.Item)), c.ItemText);
    EXPECT_TRUE(r.C("CheckBox_CP0").Checked);
    EXPECT_TRUE(r.C("CheckBox_WRTC").Checked);
    EXPECT_EQ(r.C("ComboBox_WDTEN").ItemIndex, 0);
    ASSERT_TRUE(r.Form->SaveHexFile(ours).Good());
    ExpectOurFileHoldsTheirs(c.Device, gpHex, ours, dir);
  }
}
