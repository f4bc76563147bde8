// HEX files of the PIC18 forms: the saved layout, loading records of every
// kind and every fault, and files of the assembler for one device of every
// form shape, compared as address maps.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "GputilsData.h"
#include "Program18Rig.h"
#include "TestSupport.h"
#include "platform/StrUtils.h"
#include "programmer/devices/unHexMap18.h"

using Pic18::FindDevice18, Pic18::TShape;

namespace {

std::string Record(uint8_t type, uint16_t address, std::vector<uint8_t> data) {
  return HexRecordLine(type, address, data) + "\r\n";
}

// The form's rig with its ID edits set to `ids` and the file saved.
std::string SavedText(TProgram18Rig &r, TTempDir &dir) {
  const std::string path = dir.File(r.Device().ShortName() + ".hex");
  EXPECT_TRUE(r.Form->SaveHexFile(path).Good());
  return ReadFileBytes(path);
}

}  // namespace

// The layout of a 16 KB device without EEPROM, line by line.
TEST(Pic18NewHex, SavesTheLayoutOfASmallDevice) {
  TProgram18Rig r("PIC18F2410");
  TTempDir dir;
  r.B(0) = 0x12;
  r.B(1) = 0x34;
  for (int i = 1; i <= 8; ++i) r.Form->Controls.SetText("Edit_ID" + std::to_string(i), "0" + std::to_string(i));
  const std::vector<std::string> lines = HexLines(SavedText(r, dir));
  ASSERT_EQ(lines.size(), 1030u);
  EXPECT_EQ(lines[0], ":020000040000FA");
  EXPECT_EQ(lines[1], ":100000001234FFFFFFFFFFFFFFFFFFFFFFFFFFFFB8");
  EXPECT_EQ(lines[2], ":10001000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0");
  EXPECT_EQ(lines[1024], ":103FF000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD1");
  EXPECT_EQ(lines[1025], ":020000040020DA");
  EXPECT_EQ(lines[1026], ":080000000102030405060708D4");
  EXPECT_EQ(lines[1027], ":020000040030CA");
  EXPECT_EQ(lines[1028], ":0E00000000071F1F008385000F400F600F4098");
  EXPECT_EQ(lines[1029], ":00000001FF");
}

// The big devices: segment records before 0x10000, the EEPROM section.
TEST(Pic18NewHex, SavesSegmentsAndEeprom) {
  struct TCase {
    const char *Device;
    size_t Lines, ProgramRecords;
  };
  for (const TCase &c : {TCase{"PIC18F8722", 8328, 8192}, TCase{"PIC18F8627", 6280, 6144},
                         TCase{"PIC18F4520", 2087, 2048}}) {
    SCOPED_TRACE(c.Device);
    TProgram18Rig r(c.Device);
    TTempDir dir;
    const std::vector<std::string> lines = HexLines(SavedText(r, dir));
    EXPECT_EQ(lines.size(), c.Lines);
    size_t program = 0;
    for (size_t i = 0; i < lines.size() && lines[i] != ":0200000400F00A" && lines[i] != ":020000040020DA"; ++i)
      program += lines[i].rfind(":10", 0) == 0;
    EXPECT_EQ(program, c.ProgramRecords);
    const auto segment1 = std::find(lines.begin(), lines.end(), ":020000040001F9");
    if (r.Device().ProgramSize > 0x10000) {
      ASSERT_NE(segment1, lines.end());
      EXPECT_EQ(segment1[-1].substr(0, 9), ":10FFF000");
      EXPECT_EQ(segment1[1].substr(0, 9), ":10000000");
    } else {
      EXPECT_EQ(segment1, lines.end());
    }
    const auto eeprom = std::find(lines.begin(), lines.end(), ":0200000400F00A");
    ASSERT_NE(eeprom, lines.end());
    const size_t cells = r.Device().EepromSize;
    EXPECT_EQ(eeprom[1], ":08000000FFFFFFFFFFFFFFFF00");
    EXPECT_EQ(eeprom[ptrdiff_t(cells / 8)].substr(0, 9), cells == 1024 ? ":0803F800" : ":0800F800");
    EXPECT_EQ(eeprom[ptrdiff_t(cells / 8) + 1], ":020000040020DA");
  }
}

// Loading: every kind of record and line, and what each leaves. A file
// that does not load changes nothing (it used to leave blank images with
// the default configuration, and an empty file loaded as an erased chip).
TEST(Pic18NewHex, LoadsRecordsAsTheLayoutSays) {
  const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::string end = ":00000001FF\r\n";
  struct TCase {
    const char *Name, *Device;
    std::string Text;
    THexStatus Status;
    int64_t Line;
    std::function<void(TProgram18Rig &)> Check;
    // The message of a format error (PATH the file's path); a question
    // whether to load only what fits, answered Yes.
    std::string Message = "";
    bool Asked = false;
  };
  const std::vector<TCase> cases = {
      {"58 data bytes load", "PIC18F4520", Record(0, 0x100, std::vector<uint8_t>(58, 0x5A)) + end, THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.B(0x100), 0x5A);
         EXPECT_EQ(r.B(0x139), 0x5A);
         EXPECT_EQ(r.B(0x13A), 0xFF);
       }},
      {"59 and 255 data bytes load", "PIC18F4520",
       Record(0, 0x100, std::vector<uint8_t>(59, 0x5A)) + Record(0, 0x200, std::vector<uint8_t>(255, 0xA5)) + end,
       THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.B(0x13A), 0x5A);
         EXPECT_EQ(r.B(0x13B), 0xFF);
         EXPECT_EQ(r.B(0x2FE), 0xA5);
         EXPECT_EQ(r.B(0x2FF), 0xFF);
       }},
      {"a line longer than a 255-byte record is an error, comment and empty lines count", "PIC18F4520",
       ";comment\r\n\r\n" + Record(0, 0x100, std::vector<uint8_t>(255, 0x5A)).insert(521, "00"), THexStatus::FormatError,
       3, {}, "Error at line 3 of \"PATH\": the record's length does not match its byte count"},
      {"EEPROM at 0x3F8 loads, at 0x3F9 is passed over (and is outside the device)", "PIC18F8722",
       Record(4, 0, {0x00, 0xF0}) + Record(0, 0x3F8, eight) + Record(0, 0x3F9, {9, 9, 9, 9, 9, 9, 9, 9}) + end,
       THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.State.EepromImage[0x3F8], 1);
         EXPECT_EQ(r.State.EepromImage[0x3FF], 8);
       },
       "", true},
      {"EEPROM records on a device without EEPROM change nothing", "PIC18F4610",
       Record(0, 0, eight) + Record(4, 0, {0x00, 0xF0}) + Record(0, 0, eight) + end, THexStatus::Good, 0,
       [](TProgram18Rig &r) { EXPECT_EQ(r.State.EepromImage[0], 0x77); }, "", true},
      {"lower-case digits", "PIC18F4520", LowerCase(Record(0, 0, {0xAB, 0xCD, 0xEF, 0x01})) + end, THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.B(0), 0xAB);
         EXPECT_EQ(r.B(3), 0x01);
       }},
      {"a segment record moves the data", "PIC18F8722", Record(2, 0, {0x10, 0x00}) + Record(0, 0x20, eight) + end,
       THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.B(0x10020), 1);
         EXPECT_EQ(r.B(0x20), 0xFF);
       }},
      {"records after an end-of-file record are read", "PIC18F4520",
       Record(0, 0x10, eight) + end + Record(0, 0, eight) + end, THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.B(0x10), 1);
         EXPECT_EQ(r.B(0), 1);
       }},
      {"a record after the last end-of-file record", "PIC18F4520", Record(0, 0x10, eight) + end + Record(0, 0, eight),
       THexStatus::FormatError, 0, {}, "\"PATH\": no end-of-file record: the file may be cut short"},
      {"a character that is no digit", "PIC18F4520", ":0400000012G45678xx\r\n", THexStatus::FormatError, 1, {},
       "Error at line 1 of \"PATH\": a character is not hexadecimal"},
      {"a leading blank", "PIC18F4520", Record(0, 0, eight) + " :00000001FF\r\n", THexStatus::FormatError, 2, {},
       "Error at line 2 of \"PATH\": the line does not begin with \":\""},
      {"a wrong checksum", "PIC18F4520", ":0400000001020304F1\r\n", THexStatus::FormatError, 1, {},
       "Error at line 1 of \"PATH\": wrong checksum"},
      {"data beyond the image is passed over", "PIC18F4520",
       Record(0, 0, eight) + Record(4, 0, {0x01, 0x00}) + Record(0, 0, eight) + Record(4, 0, {0x00, 0x3F}) +
           Record(0, 0xFFFC, eight) + end,
       THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.B(0), 1);
         EXPECT_EQ(r.B(0x3FFFFC), 0xFF);
       },
       "", true},
      {"records past the program memory but in the image are kept", "PIC18F2410",
       Record(0, 0, eight) + Record(0, 0x8000, eight) + end, THexStatus::Good, 0,
       [](TProgram18Rig &r) { EXPECT_EQ(r.B(0x8000), 1); }, "", true},
      {"no configuration records: 0xFF shown", "PIC18F4520", Record(0, 0, eight) + end, THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.C("ComboBox_FOSC").ItemIndex, 15);
         EXPECT_EQ(r.C("Edit_ID1").Text, "FF");
         EXPECT_EQ(r.State.EepromImage[5], 0x77);
       }},
      {"an empty file", "PIC18F8722", "", THexStatus::FormatError, 0, {},
       "\"PATH\": no data record: there is nothing to program"},
      {"only an end-of-file record", "PIC18F8722", end, THexStatus::FormatError, 0, {},
       "\"PATH\": no data record: there is nothing to program"},
      {"no end-of-file record", "PIC18F4520", Record(0, 0, eight), THexStatus::FormatError, 0, {},
       "\"PATH\": no end-of-file record: the file may be cut short"},
      // Ctrl-Z ends the input; what stands before it on its line is a line.
      {"Ctrl-Z after the last line", "PIC18F4520", Record(0, 0, eight) + "\x1A" + "anything\r\n", THexStatus::Good, 0,
       [](TProgram18Rig &r) { EXPECT_EQ(r.B(7), 8); }},
      {"Ctrl-Z ends its line", "PIC18F4520", Record(0, 0, eight) + HexRecordLine(0, 8, eight) + "\x1A",
       THexStatus::Good, 0, [](TProgram18Rig &r) { EXPECT_EQ(r.B(15), 8); }},
      {"Ctrl-Z after an end-of-file record", "PIC18F4520", Record(0, 0, eight) + end + "\x1A", THexStatus::Good, 0,
       [](TProgram18Rig &r) { EXPECT_EQ(r.B(0), 1); }},
      {"Ctrl-Z before any data, records after it", "PIC18F4520", "\x1A" + Record(0, 0, eight) + end,
       THexStatus::FormatError, 1, {},
       "Error at line 1 of \"PATH\": the text ends here with a Ctrl-Z, but records follow it"},
      // Records after a Ctrl-Z: the file is refused at the Ctrl-Z's line and
      // nothing is loaded (the file used to be cut short there silently).
      {"records after a Ctrl-Z", "PIC18F4520",
       Record(0, 0, eight) + Record(0, 8, eight) + Record(0, 0x10, eight) + "\x1A\r\n" + Record(4, 0, {0x00, 0x30}) +
           Record(0, 0, {0x00, 0x22}) + end,
       THexStatus::FormatError, 4, {},
       "Error at line 4 of \"PATH\": the text ends here with a Ctrl-Z, but records follow it"},
      // An extended linear address record's first two data bytes are the
      // address, whatever its byte count.
      {"an extended linear address record of four bytes", "PIC18F4520",
       Record(4, 0, {0x00, 0xF0, 0x12, 0x34}) + Record(0, 0x10, eight) + end, THexStatus::Good, 0,
       [](TProgram18Rig &r) {
         EXPECT_EQ(r.State.EepromImage[0x10], 1);
         EXPECT_EQ(r.B(0x10), 0xFF);
       }},
      {"an extended linear address record of one byte", "PIC18F4520", Record(0, 0, eight) + Record(4, 0, {0x00}) + end,
       THexStatus::FormatError, 2, {},
       "Error at line 2 of \"PATH\": the extended address record does not hold a 2-byte address"},
  };
  TTempDir dir;
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TProgram18Rig r(c.Device);
    std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x77));
    r.B(0) = 0x42;
    r.B(0x200000) = 0x5A;
    r.Form->ShowIdLocations();
    ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_FOSC", 2));
    r.Form->CollectConfigWords();
    const std::vector<uint8_t> program(r.State.ProgramImage.begin(), r.State.ProgramImage.end());
    if (c.Asked) r.Presenter.Answers = {TModalResult::Yes};
    const std::string path = dir.Write("in.hex", c.Text);
    const THexFileResult result = r.Form->LoadHexFile(path);
    EXPECT_EQ(result.Status, c.Status) << result.Message;
    if (c.Status == THexStatus::FormatError) {
      EXPECT_EQ(result.Line, c.Line);
      std::string message = c.Message;
      message.replace(message.find("PATH"), 4, path);
      ASSERT_EQ(r.MessageTexts().size(), 1u);
      EXPECT_EQ(r.MessageTexts()[0], message);
      // Nothing changed: images and controls as they were.
      EXPECT_TRUE(std::equal(program.begin(), program.end(), r.State.ProgramImage.begin()));
      EXPECT_EQ(r.C("Edit_ID1").Text, "5A");
      EXPECT_EQ(r.C("ComboBox_FOSC").ItemIndex, 2);
      EXPECT_EQ(r.State.EepromImage[0], 0x77);
    } else if (c.Asked) {
      ASSERT_EQ(r.MessageTexts().size(), 1u);
      EXPECT_NE(r.MessageTexts()[0].find("Load only what fits?"), std::string::npos) << r.MessageTexts()[0];
    } else {
      EXPECT_TRUE(r.MessageTexts().empty()) << r.MessageTexts()[0];
    }
    if (c.Check) c.Check(r);
  }
}

// Data outside the device's program memory, ID, configuration and EEPROM
// areas is loaded only when the user says so; the question names the
// device and the first address outside it. (Such data used to be dropped
// without a word.)
TEST(Pic18NewHex, DataOutsideTheDeviceLoadsOnlyWhenTheUserSaysSo) {
  TTempDir dir;
  const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  // A PIC18F4620 program (64 KB) with data at 0x10000 - 8 and 0xC000, and
  // 1024 EEPROM bytes, for the PIC18F4520 (32 KB, 256 bytes).
  const std::string path = dir.Write(
      "big.hex", Record(0, 0, eight) + Record(0, 0xC000, eight) + Record(0, 0xFFF8, eight) + Record(4, 0, {0x00, 0xF0}) +
                     Record(0, 0x3F8, eight) + ":00000001FF\r\n");
  const std::string question = "\"" + path + "\" holds data outside the PIC18F4520, first at address 0x00C000.\r\nLoad only what fits?";
  for (TModalResult answer : {TModalResult::No, TModalResult::Yes}) {
    SCOPED_TRACE(answer == TModalResult::Yes ? "Yes" : "No");
    TProgram18Rig r("PIC18F4520");
    r.B(0) = 0x42;
    r.Presenter.Answers = {answer};
    const THexFileResult result = r.Form->LoadHexFile(path);
    ASSERT_EQ(r.Presenter.Shown.size(), 1u);
    EXPECT_EQ(r.Presenter.Shown[0].Text, question);
    EXPECT_EQ(r.Presenter.Shown[0].Kind, TMsgKind::Confirmation);
    EXPECT_EQ(r.Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo));
    EXPECT_EQ(result.Status, answer == TModalResult::Yes ? THexStatus::Good : THexStatus::Refused);
    EXPECT_EQ(r.B(0), answer == TModalResult::Yes ? 1 : 0x42);
  }
  // The load into a newly selected device refuses it without a word.
  TProgram18Rig r("PIC18F4520");
  EXPECT_EQ(r.Form->LoadHexFile(path, THexOutside::Refuse).Status, THexStatus::Refused);
  EXPECT_TRUE(r.Presenter.Shown.empty());
  // On the device it was made for, it loads without a question.
  TProgram18Rig big("PIC18F4620");
  EXPECT_TRUE(big.Form->LoadHexFile(path, THexOutside::Refuse).Good());
  EXPECT_EQ(big.State.EepromImage[0x3FF], 8);
}

// A file that is missing or cannot be read changes nothing; a save that
// cannot be written says so, and one with an empty ID edit writes nothing.
TEST(Pic18NewHex, FilesThatCannotBeReadOrWritten) {
  TProgram18Rig r("PIC18F4520");
  TTempDir dir;
  r.B(0) = 0x42;
  EXPECT_EQ(r.Form->LoadHexFile(dir.File("none.hex")).Status, THexStatus::Missing);
  EXPECT_EQ(r.Form->LoadHexFile(dir.Path()).Status, THexStatus::IoError);
  EXPECT_EQ(r.B(0), 0x42);
  ASSERT_EQ(r.MessageTexts().size(), 1u);
  EXPECT_EQ(r.MessageTexts()[0], "\"" + dir.Path() + "\" is a folder, not a HEX file");
  EXPECT_EQ(r.Form->SaveHexFile(dir.File("no/such/folder/x.hex")).Status, THexStatus::IoError);
  EXPECT_EQ(r.MessageTexts().size(), 2u);
  r.Form->Controls.SetText("Edit_ID4", "");
  EXPECT_EQ(r.Form->SaveHexFile(dir.File("x.hex")).Status, THexStatus::Refused);
  EXPECT_FALSE(std::filesystem::exists(dir.File("x.hex")));
  EXPECT_EQ(r.MessageTexts().back(), "ID Location 4: '' is not a valid hexadecimal number.");
}

// Saving then loading gives back program memory, EEPROM, IDs and
// configuration; bytes past the device's sizes come back blank.
TEST(Pic18NewHex, SaveThenLoadKeepsTheImages) {
  for (const char *device : {"PIC18F8627", "PIC18F2455", "PIC18F8490"}) {
    SCOPED_TRACE(device);
    TProgram18Rig r(device);
    TTempDir dir;
    r.Form->Random = [n = 7u](uint32_t bound) mutable { return (n = n * 1103515245u + 12345u) >> 8 % bound; };
    r.Form->RandomizeBuffer();
    r.B(r.Device().ProgramSize) = 0x11;
    r.State.EepromImage[1023] = 0x22;
    r.Form->Controls.SetText("Edit_ID8", "C3");
    ASSERT_TRUE(r.Form->Controls.UserSelect("ComboBox_WDTPS", 3));
    const std::string saved = SavedText(r, dir);
    const std::vector<uint8_t> program(r.State.ProgramImage.begin(), r.State.ProgramImage.end());
    const std::vector<uint8_t> eeprom(r.State.EepromImage.begin(), r.State.EepromImage.end());
    TProgram18Rig back(device);
    ASSERT_TRUE(back.Form->LoadHexFile(dir.File(r.Device().ShortName() + ".hex"), THexOutside::Refuse).Good());
    const uint32_t size = r.Device().ProgramSize;
    EXPECT_TRUE(std::equal(program.begin(), program.begin() + size, back.State.ProgramImage.begin()));
    EXPECT_EQ(back.B(size), 0xFF);
    EXPECT_TRUE(std::equal(program.begin() + 0x200000, program.begin() + 0x200008,
                           back.State.ProgramImage.begin() + 0x200000));
    EXPECT_TRUE(std::equal(program.begin() + 0x300000, program.begin() + 0x30000E,
                           back.State.ProgramImage.begin() + 0x300000));
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.begin() + r.Device().EepromSize, back.State.EepromImage.begin()));
    EXPECT_EQ(back.C("Edit_ID8").Text, "C3");
    EXPECT_EQ(back.C("ComboBox_WDTPS").ItemIndex, 3);
    EXPECT_EQ(SavedText(back, dir), saved);
  }
}

// ---------------------------------------------------- against the assembler

namespace {

// One device of every form shape.
const char *const GpasmDevices[] = {"PIC18F8627", "PIC18F6722", "PIC18F6310", "PIC18F8310", "PIC18F2680",
                                    "PIC18F4585", "PIC18F2480", "PIC18F4550", "PIC18F2550", "PIC18F4620",
                                    "PIC18F2525", "PIC18F4520", "PIC18F2420", "PIC18F4610", "PIC18F2515",
                                    "PIC18F2610", "PIC18F4410"};

// A source with code at both ends, settings that every member has, code
// protection, IDs and EEPROM data where the device has EEPROM.
std::string Source(const Pic18::TDeviceData &d, const TGpDevice &g) {
  auto has = [&](const char *directive) {
    for (const TGpWord &w : g.Words)
      for (const TGpDirective &dir : w.Directives)
        if (dir.Name == directive) return true;
    return false;
  };
  std::string s = "\tCONFIG WDT = OFF, WDTPS = 128, STVREN = OFF, PWRT = ON, LPT1OSC = ON, FCMEN = ON\n";
  s += std::string("\tCONFIG ") + (has("CP0") ? "CP0" : "CP") + " = ON\n";
  if (has("WRTC")) s += "\tCONFIG WRTC = ON, EBTRB = ON\n";
  s += "\t__idlocs 0x200000, 0x12\n\t__idlocs 0x200007, 0x9A\n";
  s += "\torg 0\n\tmovlw 0x55\n\tgoto 0\n";
  s += "\torg " + IntToHex(d.ProgramSize - 4, 6) + "h\n\tretlw 0xAA\n";
  if (d.HasEeprom()) s += "\torg 0xF00000\n\tde 0x01, 0x02, 0x7F, 0x80\n";
  return s + "\tend\n";
}

}  // namespace

TEST(Pic18NewHex, FilesOfTheAssemblerLoadSaveAndLoadAgain) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  const std::map<std::string, TGpDevice> gputils =
      ParseGputils(ReadFileBytes(std::string(KOLVA_TEST_DIR) + "/golden/gputils_pic18.txt"));
  TTempDir dir;
  std::set<TShape> shapes;
  for (const char *device : GpasmDevices) {
    SCOPED_TRACE(device);
    const Pic18::TDeviceData &d = *FindDevice18(device);
    shapes.insert(d.Shape);
    const std::string asmPath = dir.Write(d.ShortName() + ".asm", Source(d, gputils.at(device)));
    const std::string gpHex = dir.File(d.ShortName() + "_gp.hex"), ours = dir.File(d.ShortName() + "_ours.hex");
    std::string out;
    ASSERT_EQ(RunProgram({"gpasm", "-p", LowerCase(d.ShortName()), "-o", gpHex, asmPath}, &out), 0) << out;

    TProgram18Rig r(device);
    ASSERT_TRUE(r.Form->LoadHexFile(gpHex, THexOutside::Refuse).Good());  // the assembler's file fits its device
    EXPECT_EQ(r.B(0), 0x55);  // movlw 0x55
    EXPECT_EQ(r.B(1), 0x0E);
    EXPECT_EQ(r.C("Edit_ID1").Text, "12");
    EXPECT_EQ(r.C("Edit_ID8").Text, "9A");
    EXPECT_EQ(r.C("ComboBox_LPT1OSC").ItemIndex, 1);
    EXPECT_TRUE(r.C("CheckBox_CP0").Checked);
    if (d.HasEeprom()) {
      EXPECT_EQ(r.State.EepromImage[3], 0x80);
    }
    ASSERT_TRUE(r.Form->SaveHexFile(ours).Good());
    ExpectOurFileHoldsTheirs(device, gpHex, ours, dir);
  }
  EXPECT_EQ(shapes.size(), 17u);
}
