// Tqob2hex16: operand rules and messages, "$" jumps, the code image, the
// HEX layout (program memory, EEPROM, configuration) and the failure paths.
#include <gtest/gtest.h>

#include <filesystem>

#include "HexTestSupport.h"
#include "TestSupport.h"
#include "linker/unQob2Hex16.h"

namespace {

// Every HEX file the writers produce must read back in gpdasm (which checks
// each record's checksum); skipped without gputils.
inline ::testing::AssertionResult GpdasmAccepts(const std::string &HexPath, const std::string &Processor) {
  // Without gpdasm the check passes, so the exact-text comparisons of the tests still run on such
  // a machine.
  if (FindProgram("gpdasm").empty()) return ::testing::AssertionSuccess();
  std::string out;
  const int rc = RunProgram({"gpdasm", "-p" + Processor, HexPath}, &out);
  // Searching for "rror" catches both "Error" and "error", in case the exit code alone does not
  // show the problem.
  if (rc == 0 && out.find("rror") == std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gpdasm rejects " << HexPath << ": " << out;
}

// Joins a temporary project folder, a fake linker with a few known symbols and an image builder to
// one writer. Tests either encode single records directly or call Generate for the whole path from
// the saved image to the HEX text. Records stay in Dbg between calls, so a later Generate also
// sees the earlier ones.
class Hex16 : public ::testing::Test {
protected:
  void SetUp() override {
    Linker.SetProject(Dir.Path(), "prog", "P16F877A");
    // Both addresses have the low seven bits 0x25, and REGH lies one bank higher. An instruction
    // word has room for those seven bits only.
    Linker.Symbols = {{"REGA", 0x25}, {"REGH", 0xA5}};
    Linker.AddConstant("TWO", 2);
    Linker.AddConstant("BITC", 3);
    Linker.Routines["table__TAB"] = 0x345;
    Linker.Labels["START"] = 0x10;
    Writer.Linker = &Linker;
  }

  // Writes the image, runs the writer; the HEX text ("" when none).
  std::string Generate() {
    // The writer reads its input from DbgFile, so the image has to be saved before GenerateHex
    // runs.
    Dbg.Save(Linker.ProjectInfo.DbgFile);
    Writer.GenerateHex();
    // A missing HEX file is an expected outcome of the failure tests, so it gives an empty string
    // here and not a failed check.
    if (HexPath().empty()) return {};
    EXPECT_TRUE(GpdasmAccepts(HexPath(), "16f877a"));
    return ReadFileBytes(HexPath());
  }
  std::string HexPath() const {
    const std::string path = Dir.File("prog.hex");
    return std::filesystem::exists(path) ? path : std::string();
  }
  // Code texts of the instruction records of the rewritten image.
  std::vector<std::string> Codes() {
    // Reads the image back from disk, so it shows codes only after a successful Generate: the
    // writer stores them in Strs[5] of the records and leaves the file unchanged when there are
    // errors.
    TQOBFile image;
    EXPECT_EQ(image.LoadFromFile(Linker.ProjectInfo.DbgFile), 0);
    std::vector<std::string> codes;
    for (int i = 0; i < image.Count(); ++i)
      if (image[i]->Ints[0] == 210) codes.push_back(image[i]->Strs[5]);
    return codes;
  }
  std::vector<std::string> Lines(const std::string &Text) { return SplitLines(Text); }

  TTempDir Dir;
  THexFakeLinker Linker;
  TDbgBuilder Dbg{"P16F877A"};
  Tqob2hex16 Writer;
};

TEST_F(Hex16, OperandRulesAndMessages) {
  // The code column also fixes what a faulty operand falls back to. A bad or omitted destination
  // becomes 1: 0x0700 + 0x80 + 0x25 = 07A5. A bad or omitted bit number becomes bit 1: 0x1400 + (1
  // << 7) + 0x25 = 14A5, while BITC = 3 gives 15A5. Literals above a byte are warned about but not
  // cut to eight bits: 300 is 0x12C, so MOVLW gives 312C. For #TAB+200 the low byte 0x45 plus 200
  // is 0x10D, giving 350D.
  struct Case {
    const char *Text;
    const char *Code;
    const char *Error;    // "" none
    const char *Warning;  // "" none
  } cases[] = {
      {"ADDWF REGA,", "07A5", "", "Destination not specified  1 assumed"},
      {"ADDWF REGA, TWO", "07A5", "Linker error: _TWO is bad destination ", ""},
      {"ANDWF REGA, XX", "05A5", "Linker error: XX: bad destination ", ""},
      {"BSF REGA, 8", "14A5", "Linker error: 8: bad bit number ", ""},
      {"BSF REGA,", "14A5", "", "Bit number omitted in asm "},
      {"BSF REGA, BITC", "15A5", "", ""},
      {"MOVWF NOPE", "00FF", "Linker error: not found:  NOPE", ""},
      {"MOVLW 300", "312C", "", "Array has been split over two banks:  300"},
      {"ADDLW 300", "3F2C", "", "Array has been split over two banks:  300"},
      {"ANDLW NOPE", "39FF", "Linker error: NOPE: const not found ", ""},
      {"IORLW NOPE", "3800", "Linker error: NOPE: const not found ", ""},
      {"MOVLW NOPE", "33FF", "Linker error: NOPE: const not found ", ""},
      {"MOVLW @0x1234", "3012", "", ""},
      {"MOVLW @@0x123456", "3012", "", ""},
      {"SUBLW @REGH", "3C00", "", ""},
      {"RETLW #TAB+200", "350D", "", "Array has been split over two banks:  #TAB+200"},
      {"MOVLW #NOPE", "3000", "Linker error: NOPE: const not found ", ""},
      {"CALL NOWHERE", "27FF", "Linker error: NOWHERE: label not found ", ""},
      {"CALL 0x7FF", "27FF", "", ""},
      {"GOTO START", "2810", "", ""},
  };
  // The linker and writer are shared by the rows, so messages and the error count are reset to
  // keep one row's errors out of the next.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    Linker.Messages.clear();
    Linker.Errors = 0;
    TQOBStructure &r = Dbg.Instr(c.Text, 0x20, 5);
    Writer.EncodeRecord(r);
    EXPECT_EQ(r.Strs[5], c.Code);
    // The whole text is compared, so an unexpected extra message fails the row as well. CALL
    // NOWHERE and CALL 0x7FF both encode to 27FF, and only the message tells them apart.
    EXPECT_EQ(Linker.ErrorTexts(), *c.Error ? std::string(c.Error) + "\n" : "");
    EXPECT_EQ(Linker.WarningTexts(), *c.Warning ? std::string(c.Warning) + "\n" : "");
  }
}

// Whatever an instruction's operand lacks, the message stands at the line
// and file of the instruction (an asm line of the program): registers
// without an address, destinations, bit numbers and labels.
TEST_F(Hex16, OperandMessagesStandAtTheInstructionsLine) {
  const std::vector<const char *> texts = {"MOVWF NOPE",      "CLRF NOPE",   "ANDWF NOPE, 1", "BTFSC NOPE, 1",
                                           "ADDWF REGA, XX",  "ADDWF REGA, TWO", "ADDWF REGA,", "BSF REGA, 8",
                                           "BSF REGA,",       "CALL NOWHERE", "GOTO NOWHERE"};
  // The 10 is the first line number and must be the same in both helper calls, since the expected
  // lines are derived from it.
  InstructionsOnLines(Dbg, texts, 10);
  Generate();
  ExpectMessagesAtTheirLines(Linker, texts, 10);
}

TEST_F(Hex16, XorlwNamesTheLineAndUnknownNumbersAreInvalidAsm) {
  // The three references are held while further records are added, so the builder must not move
  // existing records when it grows.
  TQOBStructure &xorlw = Dbg.Instr("XORLW NOPE", 0, 12);
  TQOBStructure &zero = Dbg.Kind(0, "x", 1);
  // Numbers 0 and 36 are the neighbours just outside the valid kinds. Their code FFFF cannot be a
  // real instruction, because a 14-bit word ends at 3FFF.
  TQOBStructure &beyond = Dbg.Kind(36, "y", 2);
  for (TQOBStructure *r : {&xorlw, &zero, &beyond}) Writer.EncodeRecord(*r);
  EXPECT_EQ(xorlw.Strs[5], "3A00");
  EXPECT_EQ(zero.Strs[5], "FFFF");
  EXPECT_EQ(beyond.Strs[5], "FFFF");
  EXPECT_EQ(Linker.ErrorTexts(),
            "Linker error: NOPE: const not found (Line 12) \n"
            "Linker error: Invalid asm x 0\n"
            "Linker error: Invalid asm y 36\n");
}

TEST_F(Hex16, RoutineStartScopesTheRecordsAfterIt) {
  // K exists twice, as global 1 and as a local 2 of proc. The same MOVLW K therefore gives 3001
  // before the routine start and 3002 after it, which shows that the scope takes effect in record
  // order.
  Linker.AddConstant("K", 1);
  Linker.LocalConstants["proc/K"] = THexConstant{2, "_proc_K"};
  Dbg.Instr("MOVLW K");
  Dbg.RoutineStart("proc");
  Dbg.Instr("MOVLW K");
  Generate();
  EXPECT_EQ(Codes(), (std::vector<std::string>{"3001", "3002"}));
}

TEST_F(Hex16, RelativeGotoTargets) {
  for (int i = 0; i < 5; ++i) Dbg.Instr("NOP");
  Dbg.Instr("GOTO $");      // 5
  Dbg.Instr("GOTO $+2");    // 6
  Dbg.Instr("GOTO $-1");    // 7
  Dbg.Instr("GOTO $ + 3");  // 8
  // These fill addresses 9 to 11. The jump "$ + 3" at 8 needs 11 to exist, because a target
  // outside the program is an error.
  for (int i = 0; i < 3; ++i) Dbg.Instr("NOP");
  ASSERT_FALSE(Generate().empty()) << Linker.ErrorTexts();
  const std::vector<std::string> codes = Codes();
  // The slice skips the five leading NOPs and takes the four jumps: 5, 6 + 2 = 8, 7 - 1 = 6 and 8
  // + 3 = 11 (0x0B), each added to 0x2800.
  EXPECT_EQ(std::vector<std::string>(codes.begin() + 5, codes.begin() + 9),
            (std::vector<std::string>{"2805", "2808", "2806", "280B"}));
}

// A "$" target that does not read or lies outside the program is a counted
// "Invalid asm", never a jump to 0x7FF.
TEST_F(Hex16, UnreadableRelativeTargetsAreInvalidAsm) {
  // The program has instructions at 0 and 1 and the jump is the first, so "$-1" points to -1 and
  // "$+2" to 2, one step outside at either end. The other operands cannot be read as an offset.
  for (const char *operand : {"$*2", "$+", "$-1", "$+2", "$+x"}) {
    SCOPED_TRACE(operand);
    TTempDir dir;
    THexFakeLinker linker;
    linker.SetProject(dir.Path(), "prog", "P16F877A");
    TDbgBuilder dbg("P16F877A");
    dbg.Instr(std::string("GOTO ") + operand);
    dbg.Instr("NOP");
    dbg.Save(linker.ProjectInfo.DbgFile);
    Tqob2hex16 writer;
    writer.Linker = &linker;
    writer.GenerateHex();
    // The number closing the message is the instruction's kind, here 27 for GOTO.
    EXPECT_EQ(linker.ErrorTexts(), std::string("Linker error: Invalid asm ") + operand + " 27\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("prog.hex")));
  }
}

TEST_F(Hex16, ProgramRecordsArePaddedWithTheFiller) {
  // Nine words are 18 bytes: one full record of 16, then one holding a single NOP and seven filler
  // words. The filler 3FFF appears as FF3F because the low byte comes first.
  for (int i = 0; i < 9; ++i) Dbg.Instr("NOP");
  EXPECT_EQ(Lines(Generate()), (std::vector<std::string>{
                                   ":1000000000000000000000000000000000000000F0",
                                   ":100010000000FF3FFF3FFF3FFF3FFF3FFF3FFF3F2E",
                                   ":00000001FF",
                               }));
}

TEST_F(Hex16, FullRecordsNeedNoPadding) {
  // Sixteen words are exactly two records, so with the end record there are three lines. A third
  // data record made of filler would break the count.
  for (int i = 0; i < 16; ++i) Dbg.Instr("CLRW");
  const std::vector<std::string> lines = Lines(Generate());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, 9), ":10001000");
  EXPECT_EQ(lines[1].find("FF3F"), std::string::npos);
}

TEST_F(Hex16, GapsAreFilledAndTheLaterRecordWins) {
  Dbg.Instr("CLRW", 0);
  Dbg.Instr("RETURN", 3);
  // Shares word address 3 with the RETURN before it. Byte 6 must then read 0x63 from SLEEP, not
  // the 0x08 of RETURN.
  Dbg.Instr("SLEEP", 3);
  const std::vector<std::string> lines = Lines(Generate());
  ASSERT_EQ(lines.size(), 2u) << Linker.ErrorTexts();
  const auto memory = ReadIntelHex(lines[0]);
  ASSERT_TRUE(memory);
  // Words: 0100, 3FFF, 3FFF, 0063, then the record's filler words.
  EXPECT_EQ(HexRange(*memory, 0, 7),
            (std::map<uint32_t, uint8_t>{{0, 0x00}, {1, 0x01}, {2, 0xFF}, {3, 0x3F},
                                         {4, 0xFF}, {5, 0x3F}, {6, 0x63}, {7, 0x00}}));
  // One 16-byte record covers the program; the rest of program memory is not written out.
  EXPECT_EQ(memory->size(), 16u);
}

// Each EEPROM byte becomes a word with a zero high byte, so 256 bytes give 512 HEX bytes, or 32
// records. Ten bytes give 20, a record of 16 and one of 4 at 0x4210.
TEST_F(Hex16, EepromRecordsFollowTheDevicesEeprom) {
  struct Case {
    int32_t DeviceSize;
    size_t Bytes;
    bool Use;
    size_t Records;
    const char *Last;  // "" when no record
  } cases[] = {
      {256, 256, true, 32, ":1043F000F800F900FA00FB00FC00FD00FE00FF00E1"},
      {128, 256, true, 16, ""},  // clipped to the device's EEPROM
      {0, 256, true, 0, ""},     // a device without EEPROM
      {256, 256, false, 0, ""},
      {256, 10, true, 2, ":0442100009000A0097"},  // the short last group is kept
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.DeviceSize);
    TTempDir dir;
    THexFakeLinker linker;
    linker.SetProject(dir.Path(), "prog", "P16F877A");
    linker.Eeprom = c.DeviceSize;
    TDbgBuilder("P16F877A").Save(linker.ProjectInfo.DbgFile);
    Tqob2hex16 writer;
    writer.Linker = &linker;
    writer.UseEeprom = c.Use;
    for (size_t i = 0; i < c.Bytes; ++i) writer.EepromData.push_back(uint8_t(c.Bytes == 10 ? i + 1 : i));
    writer.GenerateHex();
    std::vector<std::string> lines = SplitLines(ReadFileBytes(dir.File("prog.hex")));
    // The end record adds one line to the data records.
    ASSERT_EQ(lines.size(), c.Records + 1) << linker.ErrorTexts();
    // With no data records the first line is the end record, so the address checks below would not
    // apply.
    if (c.Records == 0) continue;
    EXPECT_EQ(lines.front().substr(0, 9), ":10420000");
    if (*c.Last) {
      EXPECT_EQ(lines[c.Records - 1], c.Last);
    }
    if (c.Records == 16) {
      EXPECT_EQ(lines[15].substr(0, 9), ":1042F000");
    }
  }
}

TEST_F(Hex16, ConfigurationWordsStandAtTheirAddresses) {
  // Word addresses double in the HEX file: 0x2007 becomes 0x400E, and 0x3F32 is written as 323F.
  // Neighbouring words share a record, and a value of -1 still holds its place as FFFF. A gap, as
  // between 0x2007 and 0x2009, starts a new record and does not get filled.
  struct Case {
    std::vector<TConfigValue> Words;
    std::vector<std::string> Records;
  } cases[] = {
      {{{0x2007, 0x3F32}}, {":02400E00323F3F"}},
      {{{0x2007, -1}, {0x2008, 0x3F32}}, {":04400E00FFFF323F3F"}},
      {{{0x2007, 0x3F32}, {0x2009, 0x3412}}, {":02400E00323F3F", ":02401200123466"}},
  };
  for (const Case &c : cases) {
    TTempDir dir;
    THexFakeLinker linker;
    linker.SetProject(dir.Path(), "prog", "P16F877A");
    TDbgBuilder("P16F877A").Save(linker.ProjectInfo.DbgFile);
    Tqob2hex16 writer;
    writer.Linker = &linker;
    writer.SetConfigWords(c.Words);
    writer.GenerateHex();
    std::vector<std::string> expected = c.Records;
    expected.push_back(":00000001FF");
    EXPECT_EQ(SplitLines(ReadFileBytes(dir.File("prog.hex"))), expected);
  }
}

TEST_F(Hex16, ConfigurationWordInsideProgramMemoryIsAnError) {
  Writer.SetConfigWords({{0, 0x3F32}});
  EXPECT_EQ(Generate(), "");
  EXPECT_EQ(Linker.ErrorTexts(), "Linker error: Bad configuration address  $0000\n");
}

TEST_F(Hex16, ImageWithoutCodeGivesOnlyDataAndEnd) {
  Writer.UseEeprom = true;
  // Eight bytes double to 16 and fill one record. The expected lines also fix the order: EEPROM,
  // configuration, end.
  Writer.EepromData.assign(8, 0x11);
  Writer.SetConfigWords({{0x2007, 0x3F32}});
  const std::vector<std::string> lines = Lines(Generate());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].substr(0, 9), ":10420000");
  EXPECT_EQ(lines[1], ":02400E00323F3F");
  EXPECT_EQ(lines[2], ":00000001FF");
}

TEST_F(Hex16, DuplicateLabels) {
  Dbg.Label("Loop", 3);
  Dbg.Instr("NOP");
  Dbg.Label("skip", 4);
  Dbg.Label("same_line", 4);  // a second label on one line is not collected
  Dbg.Instr("NOP");
  Dbg.Label("LOOP", 8);
  Dbg.Instr("NOP");
  EXPECT_EQ(Generate(), "");
  EXPECT_EQ(Linker.ErrorTexts(), "Duplicated label Loop\n");
  EXPECT_EQ(Writer.Labels.ToVector(), (std::vector<std::string>{"Loop", "skip", "LOOP"}));
}

TEST_F(Hex16, ErrorsKeepTheImageAndRemoveAnOldHexFile) {
  // A valid HEX file left by an earlier build. It has to disappear when the new build fails, or it
  // could be taken for the current program.
  Dir.Write("prog.hex", ":00000001FF\r\n");
  Dbg.Instr("MOVWF NOPE");
  // Saves and runs the steps of Generate by hand, because the image bytes must be captured between
  // the save and the writer's run.
  Dbg.Save(Linker.ProjectInfo.DbgFile);
  const std::string before = ReadFileBytes(Linker.ProjectInfo.DbgFile);
  Writer.GenerateHex();
  EXPECT_EQ(Linker.Errors, 1);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.hex")));
  EXPECT_EQ(ReadFileBytes(Linker.ProjectInfo.DbgFile), before);
}

TEST_F(Hex16, FilesThatCannotBeReadOrWrittenAreCountedErrors) {
  // No image at all.
  Writer.GenerateHex();
  EXPECT_EQ(Linker.ErrorTexts(), "File '" + Linker.ProjectInfo.DbgFile + "' not found\n");
  // A damaged image.
  Linker.Messages.clear();
  Linker.Errors = 0;
  Dbg.Instr("NOP");
  Dbg.Save(Linker.ProjectInfo.DbgFile);
  const std::string bytes = ReadFileBytes(Linker.ProjectInfo.DbgFile);
  // Cutting ten bytes off the end leaves a file that exists but cannot be loaded, a different
  // message from the missing file above.
  Dir.Write("prog.dbg", bytes.substr(0, bytes.size() - 10));
  Writer.GenerateHex();
  EXPECT_TRUE(StartsText("Linker error: Could not read file: ", Linker.ErrorTexts())) << Linker.ErrorTexts();
  // A HEX path that cannot be written: a folder stands there, which is
  // never replaced.
  Linker.Messages.clear();
  Linker.Errors = 0;
  std::filesystem::create_directory(Dir.File("prog.hex"));
  // Generate saves the intact image over the truncated one, so reading succeeds and the folder is
  // the only obstacle left.
  Generate();
  EXPECT_EQ(Linker.ErrorTexts(), "Linker error: File '" + Dir.File("prog.hex") +
                                     "' is a folder, not a HEX file written by a build: it is not replaced \n");
}

// A debug image with a changed byte (an instruction's number or operand
// read as another instruction) is an unreadable file, not a HEX of garbage.
TEST_F(Hex16, AnImageWithAChangedByteWritesNoHex) {
  Dbg.Instr("MOVLW 5");
  Dbg.Instr("MOVWF PORTB");
  Dbg.Instr("NOP");
  Dbg.Save(Linker.ProjectInfo.DbgFile);
  const std::string good = ReadFileBytes(Linker.ProjectInfo.DbgFile);
  // Samples offsets spread over the file, starting at 3 and stopping short of the last four bytes.
  // The step size()/7 must not be 0, which holds for an image of at least seven bytes.
  for (size_t at = 3; at + 4 < good.size(); at += good.size() / 7) {
    SCOPED_TRACE(at);
    std::string damaged = good;
    // Flips the lowest bit of a fresh copy, so exactly one byte differs from the good image in
    // each round.
    damaged[at] = char(damaged[at] ^ 0x01);
    Dir.Write("prog.dbg", damaged);
    Linker.Messages.clear();
    Linker.Errors = 0;
    Writer.GenerateHex();
    EXPECT_TRUE(StartsText("Linker error: Could not read file: ", Linker.ErrorTexts())) << Linker.ErrorTexts();
    EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.hex")));
  }
}

TEST_F(Hex16, CodeAddressesBeyondProgramMemoryAreErrors) {
  Dbg.Instr("NOP", 0x2000);
  Dbg.Instr("NOP", 0);
  // Item 0 is the device record, so item 2 is the second NOP. Its address field is overwritten
  // with a negative value, and both messages are expected from one run: the first bad address does
  // not end the check.
  Dbg.File().Items(2)->Ints[6] = -5;
  EXPECT_EQ(Generate(), "");
  EXPECT_EQ(Linker.ErrorTexts(),
            "Linker error: Code address out of range:  8192\nLinker error: Code address out of range:  -5\n");
}

TEST_F(Hex16, MessagesNameTheRecordsSourceFile) {
  TQOBStructure &r = Dbg.Instr("MOVWF NOPE");
  // Ints[5] is a zero-based index into the source file records, so 1 selects lcd.zeul. Those
  // records are added after the instruction, so the name must be found even when it stands later
  // in the image.
  r.Ints[5] = 1;
  Dbg.SourceFile("main.zeul");
  Dbg.SourceFile("lcd.zeul");
  Generate();
  ASSERT_EQ(Linker.Messages.size(), 1u);
  EXPECT_EQ(Linker.Messages[0].FileName, "lcd.zeul");
}

}  // namespace
