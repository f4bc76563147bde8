/*
 * Checks the compiler's helper functions with tables of cases: file naming, freshness and header
 * reading of unit objects, opcode numbers, splitting of asm lines, token classes, and small text
 * and type helpers. The object tests build .qob bytes in memory with TQOBFile, damage or cut them
 * where a case asks for it, and write them into a fresh folder, so that the functions under test
 * read ordinary files. The opcode tables are also put through gpasm, and through gpdasm where it
 * is found.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "compiler/unCompilerClasses.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unQobFile.h"
#include "platform/Crc32.h"
#include "platform/FileDate.h"
#include "platform/StrUtils.h"

namespace {

// The struct counts years from 1900 and months from 0, and a tm_isdst of -1 lets mktime work out
// daylight saving for the date itself.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

// The seconds are even, because the packed file date counts in steps of two and would drop an odd
// one.
const std::time_t kSourceTime = LocalTime(2021, 6, 15, 12, 30, 10);
const std::time_t kOtherTime = LocalTime(2020, 1, 2, 3, 4, 6);

// Ints[0] holds the record's kind. The record is returned so that a caller can fill in more before
// SaveToBytes, as the text stamp needs.
TQOBStructure *AddRecord(TQOBFile &f, int32_t kind, int32_t int1 = 0, std::string str0 = {}, std::string str1 = {}) {
  TQOBStructure *r = f.AddNew();
  r->Ints[0] = kind;
  r->Ints[1] = int1;
  r->Strs[0] = std::move(str0);
  r->Strs[1] = std::move(str1);
  return r;
}

// Returns void because ASSERT_TRUE leaves the function with a bare return; a failure here ends the
// helper, not the test that called it.
void WriteSource(const std::string &path, std::time_t when) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    // The inner block closes the stream before the time is set: data flushed later would give the
    // file the current time again.
    std::ofstream f(path, std::ios::binary);
    f << "unit x;\r\nend.\r\n";
  }
  ASSERT_TRUE(SetFileModificationTime(path, when)) << path;
}

// A unit object whose first record is a SourceDate record with `date`.
std::string ObjectWithDate(int32_t date) {
  TQOBFile f;
  AddRecord(f, qrkSourceDate, date);
  AddRecord(f, qrkUses, 0, "Delays");
  AddRecord(f, qrkRoutineStart, 0, "_main");
  return f.SaveToBytes();
}

}  // namespace

TEST(CompilerUtils, UnitNames) {
  // The bare name is cut at the first point of the file name, the next one at the last:
  // Lcd.Const.zeul gives Lcd and Lcd.Const. The object path keeps folder and spelling and swaps
  // the last extension for .qob, or appends it where there is none. Points in a folder name, as in
  // a.zeul.d, do not count.
  struct Case {
    const char *path, *bare, *withoutExt, *object;
  } cases[] = {
      {"/w/a\\b/Lcd.Const.zeul", "Lcd", "Lcd.Const", "/w/a\\b/Lcd.Const.qob"},
      {"lib.old.zeul", "lib", "lib.old", "lib.old.qob"},
      {"/p/X.ZEUL", "X", "X", "/p/X.qob"},
      {"/p/a.zeul.d/u.zeul", "u", "u", "/p/a.zeul.d/u.qob"},
      {"/p/a.zeul.d/u", "u", "u", "/p/a.zeul.d/u.qob"},
      {"/p/unit.pas", "unit", "unit", "/p/unit.qob"},
      {"plain", "plain", "plain", "plain.qob"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BareUnitName(c.path), c.bare);
    EXPECT_EQ(NameWithoutExtension(c.path), c.withoutExt);
    EXPECT_EQ(UnitObjectPath(c.path), c.object);
  }
}

TEST(CompilerUtils, UnitObjectFreshness) {
  const int32_t sourceDate = DateTimeToFileDate(kSourceTime);
  const int32_t otherDate = DateTimeToFileDate(kOtherTime);
  const std::time_t farFuture = LocalTime(2050, 3, 4, 5, 6, 8);
  // The packed date is a signed 32-bit number, so a far-future source compares as less than a
  // present one. The two rows with farFuture rest on this.
  ASSERT_LT(DateTimeToFileDate(farFuture), 0) << "dates from 2044 on have the top bit set";
  TQOBFile otherFirst;
  AddRecord(otherFirst, qrkUses, 0, "Delays");
  std::string good = ObjectWithDate(sourceDate);
  // A byte of the Uses record changed; the same records without the check
  // record that closes every object (the older layout).
  std::string damaged = good;
  // Index 101: 3 bytes of magic, 60 of the first record, which has no text, and 38 into the Uses
  // record. One bit changes and the length does not, so the size cannot give the damage away.
  damaged[3 + 60 + 4 + 7 * 4 + 4 + 2] ^= 0x20;
  // The last 64 bytes are the check record of 60 and the end marker of four; the marker is put
  // back.
  const std::string olderLayout = good.substr(0, good.size() - 64) + std::string("\xFF\xFF\xFF\xFF", 4);

  // The two answers part in three rows: a stored date that is a small code, a damaged byte, and a
  // cut object whose source is gone are stale but ask for no recompile. With the source missing, a
  // whole object passes even though its date differs. Dates are tested for equality, not for
  // order, so an object dated later than its source also asks for a recompile.
  struct Case {
    const char *what;
    const char *source;      // written with kSourceTime unless `sourceTime` is set
    const char *object;      // nullptr: no object file
    std::string objectBytes;
    bool writeSource;
    bool needsRecompile, stale;
    std::time_t sourceTime = 0;
  } cases[] = {
      {"no object", "u.zeul", nullptr, "", true, true, true},
      {"dates equal", "u.zeul", "u.qob", good, true, false, false},
      {"dates differ", "u.zeul", "u.qob", ObjectWithDate(otherDate), true, true, true},
      {"forced recompile stores the date plus 10", "u.zeul", "u.qob", ObjectWithDate(sourceDate + 10), true, true,
       true},
      {"source missing", "u.zeul", "u.qob", ObjectWithDate(otherDate), false, false, false},
      {"first record is not a source date", "u.zeul", "u.qob", otherFirst.SaveToBytes(), true, false, false},
      {"stored date is a small code", "u.zeul", "u.qob", ObjectWithDate(5), true, false, true},
      {"wrong magic", "u.zeul", "u.qob", "XYZ" + good.substr(3), true, true, true},
      {"magic and end marker only", "u.zeul", "u.qob", std::string("QOB\xFF\xFF\xFF\xFF", 7), true, true, true},
      {"end marker missing", "u.zeul", "u.qob", good.substr(0, good.size() - 4), true, true, true},
      {"cut inside the first record", "u.zeul", "u.qob", good.substr(0, 20), true, true, true},
      {"a damaged byte inside a record", "u.zeul", "u.qob", damaged, true, false, true},
      {"older layout without a check record", "u.zeul", "u.qob", olderLayout, true, true, true},
      {"emptied", "u.zeul", "u.qob", "", true, true, true},
      {"cut after whole records", "u.zeul", "u.qob", good.substr(0, 3 + 60), true, true, true},
      {"cut short, its source gone", "u.zeul", "u.qob", good.substr(0, 3 + 60), false, false, true},
      {"extension in capitals", "X.ZEUL", "X.qob", good, true, false, false},
      {"object in other letter case", "lcd.zeul", "LCD.QOB", ObjectWithDate(otherDate), true, true, true},
      {"folder named a.zeul.d", "a.zeul.d/u.zeul", "a.zeul.d/u.qob", good, true, false, false},
      {"source dated 2050, object older", "u.zeul", "u.qob", good, true, true, true, farFuture},
      {"source and object dated 2050", "u.zeul", "u.qob", ObjectWithDate(DateTimeToFileDate(farFuture)), true, false,
       false, farFuture},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    std::string source = dir.File(c.source);
    if (c.writeSource) WriteSource(source, c.sourceTime ? c.sourceTime : kSourceTime);
    if (c.object) dir.Write(c.object, c.objectBytes);
    EXPECT_EQ(UnitNeedsRecompile(source), c.needsRecompile);
    EXPECT_EQ(UnitObjectStale(source), c.stale);
  }
}

// The packed date counts two seconds: a source saved again within them
// keeps its date, and only the text that the object describes tells the
// edit. An object written before the record described the text is judged
// by its date, as it always was.
TEST(CompilerUtils, ASourceWithTheSameDateIsJudgedByItsText) {
  const std::string compiled = "unit x;\r\nend.\r\n";
  // A text of many pieces of reading, changed in its last one.
  std::string large = "unit x;\r\n";
  while (large.size() < 70000) large += "  { " + std::string(60, 'c') + " }\r\n";
  large += "end.\r\n";
  std::string largeChanged = large;
  // The last ten bytes are a blank, the closing brace, CR LF and the six of the end line, so the
  // index hits the blank before the brace. The length stays the same, which leaves the checksum to
  // tell the two texts apart.
  largeChanged[largeChanged.size() - 10] = 'd';
  auto object = [&](const std::string &text, bool stamped) {
    TQOBFile f;
    TQOBStructure *date = AddRecord(f, qrkSourceDate, DateTimeToFileDate(kSourceTime));
    // The stamp goes into the SourceDate record itself, so it adds no record and has to be set
    // before the bytes are saved.
    if (stamped) StampSourceContent(*date, Crc32(text), int64_t(text.size()));
    AddRecord(f, qrkUses, 0, "Delays");
    AddRecord(f, qrkRoutineStart, 0, "_main");
    return f.SaveToBytes();
  };
  struct Case {
    const char *what;
    std::string objectBytes, sourceText;
    bool differs;
  } cases[] = {
      {"the text compiled", object(compiled, true), compiled, false},
      {"a byte changed, same length", object(compiled, true), "unit y;\r\nend.\r\n", true},
      {"a line added", object(compiled, true), compiled + "\r\n", true},
      {"an object without the text's stamp", object(compiled, false), "unit y;\r\nend.\r\n", false},
      {"a large text compiled", object(large, true), large, false},
      {"a large text with a byte changed near its end", object(large, true), largeChanged, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    const std::string source = dir.Write("u.zeul", c.sourceText);
    // Set after the writing, which gives the file the current time. Source and object now have
    // equal dates, so a difference that is found comes from the text.
    ASSERT_TRUE(SetFileModificationTime(source, kSourceTime));
    dir.Write("u.qob", c.objectBytes);
    EXPECT_EQ(UnitNeedsRecompile(source), c.differs);
    EXPECT_EQ(UnitObjectStale(source), c.differs);
  }
}

TEST(CompilerUtils, UnitUsesUnitReadsTheHeaderOnly) {
  TQOBFile f;
  AddRecord(f, qrkSourceDate, 1234567);
  AddRecord(f, qrkUses, 0, "Lcd");
  AddRecord(f, qrkUses, 0, "Delays");
  AddRecord(f, qrkRoutineStart, 0, "_main");
  // Stands behind RoutineStart, which ends the header, so Late is not found although its record is
  // well formed.
  AddRecord(f, qrkUses, 0, "Late");
  std::string header = f.SaveToBytes();
  // The reader stops at RoutineStart, but a file damaged after the header
  // is not whole, and is not read in part: its header neither.
  const size_t headerEnd = 3 + 60 + (60 + 3) + (60 + 6) + (60 + 5);
  std::string damagedBody = header.substr(0, headerEnd) + "\x01\x02";

  TQOBFile noHeaderEnd;
  AddRecord(noHeaderEnd, qrkUses, 0, "Lcd");
  std::string cut = noHeaderEnd.SaveToBytes();
  cut.resize(cut.size() - 4);

  struct Case {
    const char *what;
    std::string objectBytes;  // empty: no object
    const char *unit;
    bool uses;
  } cases[] = {
      {"named in the header", header, "Lcd", true},
      {"ignoring case", header, "DELAYS", true},
      {"after the header", header, "Late", false},
      {"not named", header, "Math", false},
      {"damaged body", damagedBody, "Delays", false},
      {"no object", "", "Lcd", false},
      {"header without end", cut, "Lcd", false},
      {"wrong magic", "QXB" + header.substr(3), "Lcd", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    // The object is written as main.qob while the source is Main.Zeul: the lookup has to ignore
    // letter case, or the rows that expect true would fail.
    std::string source = dir.File("Main.Zeul");
    WriteSource(source, kSourceTime);
    if (!c.objectBytes.empty()) dir.Write("main.qob", c.objectBytes);
    EXPECT_EQ(UnitUsesUnit(source, c.unit), c.uses);
  }
}

TEST(CompilerUtils, ReadClockStamp) {
  // The value sits in the second string of the stamp record. The first stamp wins, so 20 is read
  // and 8 is not; an object without a stamp, or one that is not whole, gives the text 0.
  TQOBFile two;
  AddRecord(two, qrkSourceDate, 99999);
  AddRecord(two, qrkClockStamp, 0, "", "20");
  AddRecord(two, qrkClockStamp, 0, "", "8");
  std::string twoBytes = two.SaveToBytes();
  TQOBFile none;
  AddRecord(none, qrkSourceDate, 99999);
  AddRecord(none, qrkUses, 0, "Lcd");
  struct Case {
    const char *what;
    std::string objectBytes;  // empty: no object
    const char *clock;
  } cases[] = {
      {"first stamp", twoBytes, "20"},
      {"cut after the stamp: not whole, not read", twoBytes.substr(0, twoBytes.size() - 10), "0"},
      {"no stamp", none.SaveToBytes(), "0"},
      {"no object", "", "0"},
      {"wrong magic", "QXB" + twoBytes.substr(3), "0"},
      {"cut before the stamp", twoBytes.substr(0, 70), "0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir dir;
    if (!c.objectBytes.empty()) dir.Write("Clock.QOB", c.objectBytes);
    EXPECT_EQ(ReadClockStamp(dir.File("clock.qob")), c.clock);
  }
}

TEST(CompilerUtils, OpcodeNumbers) {
  // Numbers start at 1, and 0 means unknown. Letter case is ignored but blanks are not, so ADDWF
  // with a blank behind it gives 0. The two families number separately: RETLW is 31 in one and 56
  // in the other.
  struct Case {
    const char *mnemonic;
    int32_t pic16, pic18;
  } cases[] = {
      {"retfie", 30, 55}, {"tblrd*+", 0, 70}, {"RETLW", 31, 56}, {"MOVFF", 0, 17}, {"addwf", 1, 1},
      {"XorLW", 35, 68},  {"TBLWT+*", 0, 76}, {"rlf", 14, 0},    {"ADDWF ", 0, 0}, {"", 0, 0},
      // Group boundaries the linker and the HEX writers rely on.
      {"XORWF", 18, 31},  {"BCF", 19, 32},    {"BTG", 0, 36},    {"BC", 0, 37},    {"BZ", 0, 45},
      {"SLEEP", 33, 58},  {"ADDLW", 23, 59},  {"LFSR", 0, 62},   {"TBLRD*", 0, 69}, {"CLRW", 4, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.mnemonic);
    EXPECT_EQ(Pic16OpcodeNumber(c.mnemonic), c.pic16);
    EXPECT_EQ(Pic18OpcodeNumber(c.mnemonic), c.pic18);
  }
  EXPECT_EQ(Pic16OpcodeMnemonic(35), "XORLW");
  EXPECT_EQ(Pic16OpcodeMnemonic(36), "");
  // RETLW has two numbers in the PIC18 table, 56 and 66. The search by name returns the first, so
  // going from 66 to the name and back does not lead to 66 again.
  EXPECT_EQ(Pic18OpcodeMnemonic(66), "RETLW");
  EXPECT_EQ(Pic18OpcodeMnemonic(0), "");
  EXPECT_EQ(Pic18OpcodeMnemonic(77), "");
}

namespace {

// Dummy operands per mnemonic, valid for gpasm on 16F877A and 18F452. A
// table mnemonic without an entry here fails the test.
const std::map<std::string, std::string> kPic16Operands = {
    {"ADDWF", "0x20, 1"}, {"ANDWF", "0x20, 1"}, {"CLRF", "0x20"},     {"CLRW", ""},         {"COMF", "0x20, 1"},
    {"DECF", "0x20, 1"},  {"DECFSZ", "0x20, 1"}, {"INCF", "0x20, 1"}, {"INCFSZ", "0x20, 1"}, {"IORWF", "0x20, 1"},
    {"MOVF", "0x20, 0"},  {"MOVWF", "0x20"},    {"NOP", ""},          {"RLF", "0x20, 1"},    {"RRF", "0x20, 1"},
    {"SUBWF", "0x20, 1"}, {"SWAPF", "0x20, 1"}, {"XORWF", "0x20, 1"}, {"BCF", "0x20, 3"},    {"BSF", "0x20, 3"},
    {"BTFSC", "0x20, 3"}, {"BTFSS", "0x20, 3"}, {"ADDLW", "0x12"},    {"ANDLW", "0x12"},     {"CALL", "start"},
    {"CLRWDT", ""},       {"GOTO", "start"},    {"IORLW", "0x12"},    {"MOVLW", "0x12"},     {"RETFIE", ""},
    {"RETLW", "0x12"},    {"RETURN", ""},       {"SLEEP", ""},        {"SUBLW", "0x12"},     {"XORLW", "0x12"},
};

// Groups the mnemonics by operand form, so that each group shares one sample, such as file
// register, destination and access bit for the first.
std::map<std::string, std::string> Pic18Operands() {
  std::map<std::string, std::string> m;
  for (const char *fda : {"ADDWF", "ADDWFC", "ANDWF", "COMF", "DECF", "DECFSZ", "DCFSNZ", "INCF", "INCFSZ", "INFSNZ",
                          "IORWF", "MOVF", "RLCF", "RLNCF", "RRCF", "RRNCF", "SUBFWB", "SUBWF", "SUBWFB", "SWAPF",
                          "XORWF"})
    m[fda] = "0x20, 1, 0";
  for (const char *fa : {"CLRF", "CPFSEQ", "CPFSGT", "CPFSLT", "MOVWF", "MULWF", "NEGF", "SETF", "TSTFSZ"})
    m[fa] = "0x20, 0";
  for (const char *bit : {"BCF", "BSF", "BTFSC", "BTFSS", "BTG"}) m[bit] = "0x20, 3, 0";
  // The jumps go back to start, the first instruction. A conditional branch reaches 128 words back
  // at most, and the whole table assembles to fewer than that.
  for (const char *jump : {"BC", "BN", "BNC", "BNN", "BNOV", "BNZ", "BOV", "BRA", "BZ", "RCALL", "CALL", "GOTO"})
    m[jump] = "start";
  for (const char *none : {"CLRWDT", "DAW", "NOP", "POP", "PUSH", "RESET", "RETFIE", "RETURN", "SLEEP", "TBLRD*",
                           "TBLRD*+", "TBLRD*-", "TBLRD+*", "TBLWT*", "TBLWT*+", "TBLWT*-", "TBLWT+*"})
    m[none] = "";
  for (const char *lit : {"ADDLW", "ANDLW", "IORLW", "MOVLB", "MOVLW", "MULLW", "RETLW", "SUBLW", "XORLW"})
    m[lit] = "0x05";
  m["MOVFF"] = "0x20, 0x21";
  m["LFSR"] = "0, 0x100";
  return m;
}

// Mnemonics of the instructions in a HEX file, in address order, as gpdasm
// reads them (continuation words of two-word instructions carry none).
std::vector<std::string> Disassemble(const std::string &processor, const std::string &hexPath) {
  std::string out;
  int rc = RunProgram({"gpdasm", "-p", processor, hexPath}, &out);
  EXPECT_EQ(rc, 0) << out;
  std::vector<std::string> mnemonics;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string address, word, mnemonic;
    // A line counts when it has at least three words and the first ends in a colon: address,
    // instruction word, mnemonic. The second words of long instructions drop out here.
    if (words >> address >> word >> mnemonic && address.back() == ':') mnemonics.push_back(UpperCase(mnemonic));
  }
  return mnemonics;
}

// Writes a source with one instruction per table row, assembles it, and compares the disassembled
// mnemonics with the table in order. Taking the table as a reference to an array keeps its size,
// which the loop needs.
template <size_t N>
void CheckTableAgainstGpasm(const TOpcodeRow (&table)[N], const std::map<std::string, std::string> &operands,
                            const std::string &processor) {
  std::string source = "  processor " + processor + "\nstart:\n";
  std::vector<std::string> expected;
  for (const TOpcodeRow &row : table) {
    std::string mnemonic(row.Mnemonic);
    auto it = operands.find(mnemonic);
    if (it == operands.end()) {
      // Records the failure and goes on, so that one run names each row without operands.
      ADD_FAILURE() << "no operands known for " << mnemonic << " (misspelt?)";
      continue;
    }
    // The blanks in front matter: gpasm takes a word in the first column for a label.
    source += "  " + mnemonic + (it->second.empty() ? "" : " " + it->second) + "\n";
    expected.push_back(mnemonic);
  }
  source += "  end\n";
  TTempDir dir;
  dir.Write("table.asm", source);
  std::string out;
  int rc = RunProgram({"gpasm", "table.asm"}, &out, {.WorkingDir = dir.Path()});
  ASSERT_EQ(rc, 0) << out << "\n" << source;
  EXPECT_EQ(out.find("Error"), std::string::npos) << out;
  // gpdasm is optional: without it the check ends here, with the assembler's acceptance as its
  // result.
  if (FindProgram("gpdasm").empty()) return;
  EXPECT_EQ(Disassemble(processor, dir.File("table.hex")), expected);
}

}  // namespace

TEST(CompilerUtils, Pic16MnemonicsAssembleWithGpasm) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  CheckTableAgainstGpasm(Pic16Opcodes, kPic16Operands, "16f877a");
}

TEST(CompilerUtils, Pic18MnemonicsAssembleWithGpasm) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  CheckTableAgainstGpasm(Pic18Opcodes, Pic18Operands(), "18f452");
}

TEST(CompilerUtils, SplitAsmOperands) {
  // The mnemonic ends at the first blank or tab, so a line that starts with a blank has an empty
  // one and the rest becomes the first operand, uncut. Up to two commas the operands are trimmed.
  // In the row with four operands the blanks before the commas stay, and d shows up in none of the
  // outputs.
  struct Case {
    const char *line;
    const char *mnemonic, *op1, *op2, *op3;
  } cases[] = {
      {"movwf  PORTB ", "movwf", "PORTB", "", ""},
      {"btfss STATUS , Z", "btfss", "STATUS", "Z", ""},
      {"addwf x,f,1", "addwf", "x", "f", "1"},
      {"movwf\t\tPORTB", "movwf", "PORTB", "", ""},
      {"nop", "nop", "", "", ""},
      {"retfie ", "retfie", "", "", ""},
      {"goto $-1", "goto", "$-1", "", ""},
      {"movlw a,", "movlw", "a", "", ""},
      {"x a ,b ,c ,d", "x", "a ", "b ", "c "},  // a third comma: the blanks stay
      {"x a,b,c,", "x", "a", "b", "c"},
      {" lead x", "", "lead x", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    std::string m = "?", o1 = "?", o2 = "?", o3 = "?", o4 = "?";
    SplitAsmOperands(c.line, m, o1, o2, o3, o4);
    EXPECT_EQ(m, c.mnemonic);
    EXPECT_EQ(o1, c.op1);
    EXPECT_EQ(o2, c.op2);
    EXPECT_EQ(o3, c.op3);
    EXPECT_EQ(o4, "");
    std::string lm, l1, l2, l3;
    SplitAsmLine(c.line, lm, l1, l2, l3);
    EXPECT_EQ(std::vector<std::string>({lm, l1, l2, l3}), std::vector<std::string>({m, o1, o2, o3}));
  }
  std::string m = "keep", o1 = "keep";
  std::string o2, o3, o4;
  // An empty line is the exception: the outputs keep what they held, so a caller who reuses its
  // strings sees the earlier values.
  SplitAsmOperands("", m, o1, o2, o3, o4);
  EXPECT_EQ(m, "keep");
  EXPECT_EQ(o1, "keep");
  // The line may be one of the outputs.
  std::string line = "bsf PORTA, 1";
  // Here line is the input and the mnemonic output at once, so the operands must not be read from
  // it after the mnemonic has been stored.
  SplitAsmLine(line, line, o1, o2, o3);
  EXPECT_EQ(line, "bsf");
  EXPECT_EQ(o1, "PORTA");
  EXPECT_EQ(o2, "1");
}

TEST(CompilerUtils, ExpressionTokenClasses) {
  // Plus and minus are both additive and unary, so the class alone does not tell which is meant.
  // The operator tests heed letter case, which puts OR in no class, while TypeDeclKind below
  // ignores it.
  struct Case {
    const char *token;
    bool relational, additive, multiplicative, unary;
  } cases[] = {
      {"<", true, false, false, false},   {"<>", true, false, false, false}, {">=", true, false, false, false},
      {"+", false, true, false, true},    {"-", false, true, false, true},   {"xor", false, true, false, false},
      {"in", false, false, true, false},  {"shr", false, false, true, false}, {"/", false, false, true, false},
      {"not", false, false, false, true}, {"@", false, false, false, true},  {"OR", false, false, false, false},
      {"==", false, false, false, false}, {"", false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(IsRelationalOperator(c.token), c.relational);
    EXPECT_EQ(IsAdditiveOperator(c.token), c.additive);
    EXPECT_EQ(IsMultiplicativeOperator(c.token), c.multiplicative);
    EXPECT_EQ(IsUnaryOperator(c.token), c.unary);
  }
  EXPECT_EQ(TypeDeclKind("Record"), 1);
  EXPECT_EQ(TypeDeclKind("BITFIELD"), 0);
  EXPECT_EQ(TypeDeclKind("array"), 2);
}

// What a message shows of a source's bytes: UTF-8 characters as they are,
// other bytes as their Latin-1 characters, codes that show nothing by number.
TEST(CompilerUtils, ReadableSourceText) {
  // These are std::string because one row holds a NUL. In E2 82 the character is cut, so each byte
  // stands alone: E2 is a Latin-1 letter and becomes C3 A2, 82 is a control code and becomes #130.
  // The no-break space, 160, and the soft hyphen, 173, are shown by number as well.
  struct Case {
    std::string Text, Shown;
  } cases[] = {
      {"plain ASCII ;:=", "plain ASCII ;:="},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"caf\xE9", "caf\xC3\xA9"},                      // Latin-1
      {"\xC3", "\xC3\x83"},                            // a cut character: its byte in Latin-1
      {"\xC3(", "\xC3\x83("},
      {"\xE2\x82", "\xC3\xA2#130"},                    // cut after two of three bytes
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                // overlong
      {"\xED\xA0\x80", "\xC3\xAD#160#128"},            // a surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4#144#128#128"},    // beyond the last code point
      {"\xF5\xFF", "\xC3\xB5\xC3\xBF"},
      {"a\tb\r\nc", "a\tb\r\nc"},
      {std::string("\0\x01\x1F\x7F", 4), "#0#1#31#127"},
      {"\x80\x9F\xA0\xAD\xA1", "#128#159#160#173\xC2\xA1"},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(ReadableSourceText(c.Text), c.Shown) << c.Text;
}

TEST(CompilerUtils, BinaryTextValue) {
  // Blanks are skipped, and a character other than 0 or 1 counts as 0: 1x1 is 4 + 0 + 1. The 32nd
  // place from the right is the sign, so 32 ones give -1.
  struct Case {
    const char *text;
    int32_t value;
  } cases[] = {
      {"1 0 1 0", 10},
      {"", 0},
      {"0001", 1},
      {"1x1", 5},  // other characters take a place
      {"10000000000000000000000000000000", INT32_MIN},
      {"11111111111111111111111111111111", -1},
      {"100000000000000000000000000000000", 0},  // place 32 wraps away
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(BinaryTextValue(c.text), c.value);
  }
}

TEST(CompilerUtils, TypeHelpers) {
  // inner has 4 elements, 0 to 3, and outer has 10 of those, 1 to 10, so 40 in all.
  // InnermostBaseType goes through the pointer and both arrays, but ElementCount does not follow a
  // pointer, which counts as 1.
  TStructuredType byte, inner, outer, ptr;
  inner.Kind = stkArray;
  inner.SetLow(0);
  inner.SetHigh(3);
  inner.BaseType = &byte;
  outer.Kind = stkArray;
  outer.SetLow(1);
  outer.SetHigh(10);
  outer.BaseType = &inner;
  ptr.Kind = stkPointer;
  ptr.BaseType = &outer;
  EXPECT_EQ(InnermostBaseType(&ptr), &byte);
  EXPECT_EQ(InnermostBaseType(&byte), &byte);
  EXPECT_EQ(InnermostBaseType(static_cast<TStructuredType *>(nullptr)), nullptr);
  EXPECT_EQ(ElementCount(&outer), 40);
  EXPECT_EQ(ElementCount(&byte), 1);
  EXPECT_EQ(ElementCount(&ptr), 1);
  EXPECT_EQ(ElementCount(nullptr), 0);
  TVariable v;
  v.SetType(&outer);
  EXPECT_EQ(VariableElementCount(&v), 40);
  EXPECT_EQ(VariableElementCount(nullptr), 0);
  // A variable without a type counts 0, whereas a plain type such as byte counts 1.
  v.SetType(nullptr);
  EXPECT_EQ(VariableElementCount(&v), 0);
}
