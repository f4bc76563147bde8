// Tqob2hex18: operand rules and messages, "$" branches counted in records,
// branch reach, the code image, the HEX layout with segment records, EEPROM,
// configuration bytes, the ".bin" file, cancel and the failure paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "HexTestSupport.h"
#include "TestSupport.h"
#include "linker/unQob2Hex18.h"

namespace {

// Every HEX file the writers produce must read back in gpdasm (which checks
// each record's checksum); skipped without gputils.
inline ::testing::AssertionResult GpdasmAccepts18(const std::string &HexPath, const std::string &Processor) {
  // A machine without gpdasm counts as accepting, so the tests' own comparisons still decide
  // there.
  if (FindProgram("gpdasm").empty()) return ::testing::AssertionSuccess();
  std::string out;
  const int rc = RunProgram({"gpdasm", "-p" + Processor, HexPath}, &out);
  if (rc == 0 && out.find("rror") == std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gpdasm rejects " << HexPath << ": " << out;
}

// Pairs one Tqob2hex18 with a fake linker, a temporary project and an image builder. Encode tests
// single instructions without a file, and Generate runs the full path. Settings on Linker and
// Writer, like the records in Dbg, last until the test ends, so tests with several Generate calls
// build on the earlier state.
class Hex18 : public ::testing::Test {
protected:
  void SetUp() override {
    Linker.SetProject(Dir.Path(), "prog", "P18F452");
    Linker.Symbols = {{"REGA", 0x25}};
    Linker.AddConstant("K9", 9);
    Linker.Routines["TBL"] = 0x1234;
    // Labels are byte addresses, while GOTO and CALL store word addresses: 8 becomes 4, seen as
    // EF04 F000.
    Linker.Labels["EIGHT"] = 8;
    Writer.Linker = &Linker;
  }

  std::string Generate() {
    Dbg.Save(Linker.ProjectInfo.DbgFile);
    Writer.GenerateHex();
    const std::string path = Dir.File("prog.hex");
    if (!std::filesystem::exists(path)) return {};
    // The processor named to gpdasm differs from the project's P18F452: tests here place code at
    // 0x10000, beyond that chip's 32 KB of program memory.
    EXPECT_TRUE(GpdasmAccepts18(path, "18f8722"));
    return ReadFileBytes(path);
  }
  std::vector<std::string> Codes() {
    // Loads the image from disk again, since the codes wanted are those the writer stored there,
    // not those of the builder's records.
    TQOBFile image;
    EXPECT_EQ(image.LoadFromFile(Linker.ProjectInfo.DbgFile), 0);
    std::vector<std::string> codes;
    for (int i = 0; i < image.Count(); ++i)
      if (image[i]->Ints[0] == 210) codes.push_back(image[i]->Strs[5]);
    return codes;
  }
  // Adds a record at the given byte address and encodes it at once, without saving an image. The
  // two words of a long instruction come back joined by a tab.
  std::string Encode(const std::string &Text, int32_t Address = 0x100) {
    TQOBStructure &r = Dbg.Instr(Text, Address, 7);
    Writer.EncodeRecord(r);
    return r.Strs[5];
  }

  TTempDir Dir;
  THexFakeLinker Linker;
  TDbgBuilder Dbg{"P18F452"};
  Tqob2hex18 Writer;
};

// Whatever an instruction's operand lacks, the message stands at the line
// and file of the instruction (an asm line of the program).
TEST_F(Hex18, OperandMessagesStandAtTheInstructionsLine) {
  const std::vector<const char *> texts = {"MOVWF NOPE, 0",     "MOVFF NOPE, REGA", "ADDWF REGA, , 0",
                                           "TSTFSZ REGA, X",    "BCF REGA, K9, 0",  "BCF REGA, , 0",
                                           "BSF REGA, NOPE, 0", "GOTO NOWHERE",     "CALL NOWHERE",
                                           "BRA NOWHERE"};
  // Both helpers must get the same texts and first line, because the expected line of a message
  // follows from the position of its text in the list.
  InstructionsOnLines(Dbg, texts, 10);
  Generate();
  ExpectMessagesAtTheirLines(Linker, texts, 10);
}

TEST_F(Hex18, OperandRulesAndMessages) {
  // The codes show the fallbacks. A bad destination or access bit becomes 1, so ADDWF gives 2625
  // or 2725, and a bad bit number becomes bit 1, so BCF gives 9225. Literals are cut to a byte:
  // 300 is 0x12C and leaves 2C. CALL 0x1234 stores the word address 0x91A, low byte in the first
  // word and 09 in the second, and a fast call turns EC into ED. LFSR splits 0x123 into 1 and 23.
  struct Case {
    const char *Text;
    const char *Code;
    const char *Error;
    const char *Warning;
  } cases[] = {
      {"ADDWF REGA, , 0", "2625", "Linker error: : bad destination \tREGA,,0", ""},
      {"ADDWF REGA, 1, X", "2725", "Linker error: X: bad access bit ", ""},
      {"BCF REGA, 9, 0", "9225", "Linker error: 9: const not found ", ""},
      {"BCF REGA, K9, 0", "9225", "Linker error: Bad bit number  K9", ""},
      {"BCF REGA, , 0", "9225", "Linker error: Bad bit number  ", ""},
      {"TSTFSZ REGA, X", "6725", "Linker error: X: bad destination ", ""},
      {"MOVWF NOPE, 0", "6EFF", "Linker error: not found:  NOPE", ""},
      {"MULLW 300", "0D2C", "", "300: Argument is out of range, clipped to byte (MULLW 300) "},
      {"MOVLB 16", "0100", "", "bank const out of range  16"},
      {"ANDLW 300", "0B2C", "", "Array has been split over two banks: 300"},
      {"IORLW 300", "092C", "", "Array has been split over two banks:  300"},
      {"RETLW 300", "0C2C", "", "300: Array has been split over two banks "},
      {"XORLW NOPE", "0AFF", "Linker error: NOPE: const not found ", ""},
      {"MULLW NOPE", "0DFF", "Linker error: NOPE: Constant was not found ", ""},
      {"ANDLW NOPE", "0B00", "Linker error: NOPE: const not found ", ""},
      {"MOVLW #NOPE", "0E00", "Linker error: Const flash #NOPE ", ""},
      {"ADDLW %NOPE", "0F00", "Linker error: Const flash ", ""},
      {"MOVLW @NOPE", "0E00", "Linker error: NOPE: not found ", ""},
      {"MOVLW NOPE", "0E00", "Linker error: NOPE: const not found ", ""},
      {"MOVLW @0x1234", "0E12", "", ""},
      {"MOVLW @#TBL", "0E12", "", ""},
      {"MOVLW #TBL+2", "0E36", "", ""},
      {"IORLW @@0x123456", "0912", "", ""},
      {"LFSR 1, 0x123", "EE11\tF023", "", ""},
      {"LFSR 3, 0x123", "EE31\tF023", "Linker error: 3: bad register number ", ""},
      {"LFSR NOPE, REGA", "EE00\tF025", "Linker error: NOPE: const not found ", ""},
      {"LFSR 0, NOPE", "EE0F\tF0FF", "Linker error: NOPE: constant not found ", ""},
      {"CALL 0x1234", "EC1A\tF009", "", ""},
      {"CALL 0x1234, 1", "ED1A\tF009", "", ""},
      {"GOTO EIGHT", "EF04\tF000", "", ""},
      {"RETFIE", "0011", "", ""},
      {"RETFIE 0", "0010", "", ""},
      {"RETURN", "0012", "", ""},
      {"RETURN 1", "0012", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    // Messages and the error count are cleared for each row, since the comparison below covers the
    // full text collected so far.
    Linker.Messages.clear();
    Linker.Errors = 0;
    EXPECT_EQ(Encode(c.Text), c.Code);
    EXPECT_EQ(Linker.ErrorTexts(), *c.Error ? std::string(c.Error) + "\n" : "");
    EXPECT_EQ(Linker.WarningTexts(), *c.Warning ? std::string(c.Warning) + "\n" : "");
  }
}

// "$" counts instruction records from the branch itself: labels and source
// lines do not count, a two-word instruction counts once.
TEST_F(Hex18, RelativeTargetsCountInstructionRecords) {
  // X at byte 0x40 is word 0x20, which gives EC20 F000 for the CALL.
  Linker.Labels["X"] = 0x40;
  Dbg.Instr("BRA $");    // 0
  Dbg.Instr("BZ $+1");   // 2
  Dbg.Label("here", 3);
  Dbg.SourceLine("main.zeul", 3);
  Dbg.Instr("NOP");      // 4
  Dbg.Instr("BNZ $-1");  // 6
  Dbg.Instr("BRA $+2");  // 8
  Dbg.Instr("CALL X");   // 10
  Dbg.Instr("NOP");      // 14
  Dbg.Instr("GOTO $");   // 16
  ASSERT_FALSE(Generate().empty()) << Linker.ErrorTexts();
  // A branch stores the distance in words from the address after it. BRA $ at 0 gives (0 - 2) / 2
  // = -1, so D7FF. BNZ $-1 at 6 gives (4 - 8) / 2 = -2, so FE. BRA $+2 at 8 passes the CALL and
  // lands on 14: (14 - 10) / 2 = 2, so D002.
  EXPECT_EQ(Codes(), (std::vector<std::string>{"D7FF", "E000", "0000", "E1FE", "D002", "EC20\tF000", "0000",
                                               "EF08\tF000"}));
}

TEST_F(Hex18, UnreadableRelativeTargetsAreInvalidAsm) {
  // With two instructions and the jump first, "$+2" and "$-1" fall just outside the program; the
  // other operands have no readable offset. The operand must appear in the message as written,
  // blanks included.
  struct Case {
    const char *Mnemonic, *Operand;
  } cases[] = {{"BRA", "$+2"}, {"BRA", "$-1"}, {"BZ", "$?"}, {"GOTO", "$+"}, {"BC", "$ - x"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Operand);
    TTempDir dir;
    THexFakeLinker linker;
    linker.SetProject(dir.Path(), "prog", "P18F452");
    TDbgBuilder dbg("P18F452");
    dbg.Instr(std::string(c.Mnemonic) + " " + c.Operand);
    dbg.Instr("NOP");
    dbg.Save(linker.ProjectInfo.DbgFile);
    Tqob2hex18 writer;
    writer.Linker = &linker;
    writer.GenerateHex();
    // KindOf supplies the number from the mnemonic, so the expected text does not depend on a
    // copied numbering.
    EXPECT_EQ(linker.ErrorTexts(),
              std::string("Linker error: Invalid asm ") + c.Operand + " " + IntToText(KindOf(true, c.Mnemonic)) + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("prog.hex")));
  }
}

TEST_F(Hex18, BranchReach) {
  // BRA and RCALL have a signed 11-bit distance, -1024 to 1023, and the conditional branches 8
  // bits, -128 to 127. The rows stand at these limits or one step past them. Past the limit the
  // word is still built from the masked bits: -1025 leaves 0x3FF, giving DBFF, the same code as
  // the valid 1023.
  struct Case {
    const char *Mnemonic;
    int32_t Words;  // n: target = address + 2 + 2n
    const char *Code;
    bool Reported;
  } cases[] = {
      {"RCALL", -1024, "DC00", false}, {"RCALL", -1025, "DBFF", true}, {"RCALL", 1023, "DBFF", false},
      {"BRA", 1024, "D400", true},     {"BZ", -128, "E080", false},    {"BZ", 128, "E080", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.Mnemonic) + " " + IntToText(c.Words));
    Linker.Messages.clear();
    Linker.Errors = 0;
    // Turns the wanted distance back into a byte address: for -1024 it is 0x1002 - 0x800 = 0x802.
    Linker.Labels["T"] = 0x1000 + 2 + 2 * c.Words;
    EXPECT_EQ(Encode(std::string(c.Mnemonic) + " T", 0x1000), c.Code);
    // The leading blank is part of the text; together with the one after T it makes the two blanks
    // of the message.
    const std::string what = std::string(c.Mnemonic) == "RCALL" ? " rcall" : " branch";
    EXPECT_EQ(Linker.ErrorTexts(), c.Reported ? "Linker error: T " + what + " address out of range\n" : "");
  }
}

TEST_F(Hex18, SixtyFourKilobytesEndWithTheNextSegmentRecord) {
  Dbg.Instr("NOP", 0xFFFE);  // the 32768th word
  std::vector<std::string> lines = SplitLines(Generate());
  // 65536 bytes make 4096 records of 16, followed by the segment record and the end record. No
  // segment record stands before the first 64 KB.
  ASSERT_EQ(lines.size(), 4098u);
  EXPECT_EQ(lines[4095].substr(0, 9), ":10FFF000");
  EXPECT_EQ(lines[4096], ":020000040001F9");
  EXPECT_EQ(lines[4097], ":00000001FF");
  EXPECT_EQ(lines[0], ":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00");
}

TEST_F(Hex18, CodeBeyondSixtyFourKilobytesContinuesInTheNextSegment) {
  Dbg.Instr("RETURN", 0x10000);
  const std::vector<std::string> lines = SplitLines(Generate());
  ASSERT_EQ(lines.size(), 4099u);
  EXPECT_EQ(lines[4096], ":020000040001F9");
  // Generate runs a second time on the unchanged builder, so this also needs the writer to be
  // reusable without leftovers from the first run.
  const auto memory = ReadIntelHex(Generate());
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->at(0x10000), 0x12);
  EXPECT_EQ(memory->at(0x10001), 0x00);
  // The gap below 0x10000 is filled, and the last record is padded to 16 bytes: 0x10000 + 0x10.
  EXPECT_EQ(memory->size(), 0x10010u);
}

TEST_F(Hex18, BinFileHoldsTheWordsAsText) {
  Linker.Bin = true;
  Dbg.Instr("GOTO EIGHT");
  Generate();
  // Both words of the GOTO stand on one line as hex digits, high byte first, unlike the byte order
  // of the HEX file.
  EXPECT_EQ(ReadFileBytes(Dir.File("prog.bin")), "EF04F000\r\n");
  Linker.Bin = false;
  // The file from the first run must go, or its presence would hide whether the second run wrote
  // one.
  std::filesystem::remove(Dir.File("prog.bin"));
  Generate();
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.bin")));
}

TEST_F(Hex18, EepromRecordsAtF00000) {
  Writer.UseEeprom = true;
  // Nineteen bytes split into records of 16 and 3. EEPROM bytes are stored one to one here,
  // without the zero high bytes of the PIC16 file.
  for (int i = 0; i < 19; ++i) Writer.EepromData.push_back(uint8_t(i));
  std::vector<std::string> lines = SplitLines(Generate());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], ":0200000400F00A");
  EXPECT_EQ(lines[1], ":10000000000102030405060708090A0B0C0D0E0F78");
  EXPECT_EQ(lines[2], ":03001000101112BA");
  // Clipping to 16 bytes drops the short record and leaves segment, data and end.
  Linker.Eeprom = 16;
  lines = SplitLines(Generate());
  EXPECT_EQ(lines.size(), 3u);
  // Without EEPROM even the segment record is left out.
  Linker.Eeprom = 0;
  lines = SplitLines(Generate());
  EXPECT_EQ(lines, (std::vector<std::string>{":00000001FF"}));
}

// Each configuration byte stands at its own address: a device without
// CONFIG1L (18F452) starts at 0x300001.
TEST_F(Hex18, ConfigurationBytesStandAtTheirAddresses) {
  // Nothing is given for 0x300004, so the bytes split into a record for 1 to 3 and one for 5 and
  // 6. The missing byte is not filled in.
  Writer.SetConfigWords({{0x300001, 0x22}, {0x300002, 0x0F}, {0x300003, 0x0E}, {0x300005, 0x01}, {0x300006, 0x81}});
  EXPECT_EQ(SplitLines(Generate()), (std::vector<std::string>{":020000040030CA", ":03000100220F0EBD",
                                                              ":02000500018177", ":00000001FF"}));
  // This address lies in program memory and no constant of the linker declares it for a
  // configuration byte, so it is refused.
  Writer.SetConfigWords({{0x1000, 0x22}});
  EXPECT_EQ(Generate(), "");
  EXPECT_EQ(Linker.ErrorTexts(), "Linker error: Bad configuration address  $001000\n");
}

// A J device keeps its configuration bytes in the last bytes of program
// flash: a word the device unit declares there is written there, with the
// bits its unit says the chip needs programmed 0 cleared; an address below
// 0x200000 that the unit does not declare for that word stays an error.
TEST_F(Hex18, JConfigurationBytesInProgramFlash) {
  Linker.AddConstant("_CONFIG1L", 0xFFF8);
  Linker.AddConstant("_CONFIG1H", 0xFFF9);
  Linker.AddConstant("CONFIG1L_ZERO_BITS", 0x10);
  Linker.AddConstant("CONFIG1H_ZERO_BITS", 0x08);
  // The declared zero bits are cleared from the low byte of each value: 0xFE without 0x10 is 0xEE,
  // and 0xFFFF gives 0xFF, without 0x08 0xF7. Together they form the data EEF7 at 0xFFF8.
  Writer.SetConfigWords({{0xFFF8, 0xFE, "_CONFIG1L"}, {0xFFF9, 0xFFFF, "_CONFIG1H"}});
  EXPECT_EQ(SplitLines(Generate()), (std::vector<std::string>{":02FFF800EEF722", ":00000001FF"}));
  EXPECT_EQ(Linker.ErrorTexts(), "");
  // The address is the one accepted above, but under a name with no matching constant. Name and
  // address must agree for a word in program flash.
  Writer.SetConfigWords({{0xFFF8, 0xFE, "_CONFIG2L"}});
  EXPECT_EQ(Generate(), "");
  EXPECT_EQ(Linker.ErrorTexts(), "Linker error: Bad configuration address  $00FFF8\n");
}

TEST_F(Hex18, CancelEndsWithUserAbort) {
  Dbg.Instr("NOP");
  Dbg.Instr("NOP");
  Dbg.Save(Linker.ProjectInfo.DbgFile);
  const std::string image = ReadFileBytes(Linker.ProjectInfo.DbgFile);
  // HEX and ".bin" files of an earlier build are put in place so that their removal after the
  // abort can be seen. The image is captured first because it must stay byte for byte the same.
  Dir.Write("prog.hex", ":00000001FF\r\n");
  Dir.Write("prog.bin", "0000\r\n");
  Linker.CancelAt = 1;
  Writer.GenerateHex();
  EXPECT_EQ(Linker.ErrorTexts(), "Linker error: user abort \n");
  EXPECT_EQ(ReadFileBytes(Linker.ProjectInfo.DbgFile), image);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.hex")));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.bin")));
}

TEST_F(Hex18, LabelsOnNeighbouringLinesAreOneLabel) {
  Dbg.Label("A", 10);
  Dbg.Instr("NOP");
  Dbg.Label("a", 11);  // the same label written again by the next line
  Dbg.Instr("NOP");
  EXPECT_FALSE(Generate().empty()) << Linker.ErrorTexts();
  EXPECT_EQ(Writer.Labels.ToVector(), std::vector<std::string>{"A"});
  Dbg.Label("A", 30);
  Dbg.Instr("NOP");
  EXPECT_EQ(Generate(), "");
  EXPECT_EQ(Linker.ErrorTexts(), "Duplicated label A\n");
}

TEST_F(Hex18, TwoWordCodesAndDataWordsInTheImage) {
  Dbg.Instr("GOTO EIGHT");                // words 0, 1
  // Data addresses are bytes, so 0x8 is word 4. The GOTO takes words 0 and 1, which leaves words 2
  // and 3 to be filled with FFFF.
  Dbg.Data("_tab", "3412", 0x8);          // word 4
  Dbg.Data("", "FF56", 0xA);              // word 5: the odd last byte
  ASSERT_FALSE(Generate().empty()) << Linker.ErrorTexts();
  // Stops the test on a wrong size, since element 5 is read further down.
  ASSERT_EQ(Writer.CodeImage.size(), 6u);
  std::vector<std::string> codes;
  for (const THexCodeAndAddress &e : Writer.CodeImage) codes.push_back(e.Code);
  EXPECT_EQ(codes, (std::vector<std::string>{"EF04", "F000", "FFFF", "FFFF", "3412", "FF56"}));
  // The code image counts in words, so byte address 0xA appears as 5.
  EXPECT_EQ(Writer.CodeImage[5].Address, 5);
}

TEST_F(Hex18, ProgressIsReportedPerRecordAndPerWord) {
  Dbg.Instr("NOP");
  Dbg.Instr("NOP");
  // A NOP is a single word, so two instructions give two words here; replacing one with a GOTO
  // would raise the word share of the count.
  Generate();
  EXPECT_EQ(Linker.ProgressCalls, 3 + 2);  // device record and two instructions, two words
}

}  // namespace
