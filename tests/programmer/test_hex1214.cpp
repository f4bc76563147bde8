// Intel HEX files: the general record reader and writer, and the files of
// the 12-bit and 14-bit device forms, checked against golden files and
// against gpasm and gpdasm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <map>
#include <random>
#include <sys/stat.h>

#include "Form1214Rig.h"
#include "TestSupport.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"
#include "programmer/devices/unHexMap1214.h"
#include "programmer/devices/unIntelHex.h"

namespace fs = std::filesystem;

namespace {

// The bytes a text gives, by address.
struct TByteMap {
  // Keyed by absolute address, so a byte given twice keeps its last value and Bytes.size() counts
  // distinct addresses, not the bytes read.
  std::map<uint32_t, uint8_t> Bytes;
  // Status, fault, line and message of the same run; the tests check it before they rely on Bytes.
  THexFileResult Result;
};

// Runs a whole text through ParseHexText and gathers the data in a map. The sink adds the index to
// the record's address in 32 bits, so a record that begins at 0xFFFFFFFF goes on at 0.
TByteMap Parse(std::string_view text) {
  TByteMap m;
  m.Result = ParseHexText(text, [&](uint32_t a, std::span<const uint8_t> b) {
    // This plain addition knows nothing of 64 KB segments. Where a test expects the second byte of
    // a record at 0x1FFFF to land at 0x10000, the reader itself has to hand the record over in
    // parts.
    for (size_t i = 0; i < b.size(); ++i) m.Bytes[a + uint32_t(i)] = b[i];
  });
  return m;
}

// Builds one record with its count and checksum but without a line end, so callers add "\r\n" or
// "\n" themselves. Rec(1, 0, {}) gives ":00000001FF".
std::string Rec(uint8_t type, uint16_t address, std::vector<uint8_t> data) {
  return HexRecordLine(type, address, data);
}

// The line end that closes a file adds no empty last line: the tests take lines.back() as the
// end-of-file record and count back from there to the configuration and the IDs.
std::vector<std::string> Lines(const std::string &text) { return SplitLines(text); }

// A whole file: the text and its end-of-file record.
std::string WithEnd(const std::string &text) { return text + ":00000001FF\r\n"; }

}  // namespace

// ------------------------------------------------------------ the reader

TEST(Hex1214Reader, FormatErrorsAndTheLineTheyAreOn) {
  // The checksum makes all bytes of the record add up to 0 modulo 256: 04 + 05 + 28 is 31h, and
  // 100h - 31h is CFh. The cases that end in CE are therefore wrong by one. Words stand low byte
  // first, so the first one is 0x2805.
  const std::string good = ":0400000005280000CF";  // two words at 0
  const std::string end = "\r\n:00000001FF\r\n";
  // Each case is a whole text with the verdict expected for it. The texts are written out by hand,
  // because HexRecordLine would not produce the wrong counts, checksums and digits they need.
  struct Case {
    const char *Name;
    std::string Text;
    THexStatus Status;
    // Counted from 1, comments and empty lines included. It is 0 for a good text and for faults of
    // the text as a whole, such as a missing end-of-file record, which belong to no line.
    int64_t Line;
    THexFault Fault;
  } cases[] = {
      {"no colon", good + "\r\n" + "0400000005280000CF\r\n", THexStatus::FormatError, 2, THexFault::NoColon},
      {"a blank before the colon", " " + good, THexStatus::FormatError, 1, THexFault::NoColon},
      {"shorter than 11", ":00000001F\r\n", THexStatus::FormatError, 1, THexFault::TooShort},
      {"a trailing blank", "\r\n;x\r\n" + good + " \r\n", THexStatus::FormatError, 3, THexFault::NotHex},
      {"count against length", ":0500000005280000CF", THexStatus::FormatError, 1, THexFault::Length},
      {"wrong checksum on the first line", ":0400000005280000CE\r\n" + good, THexStatus::FormatError, 1,
       THexFault::Checksum},
      {"a character that is no digit", ":04000000052G0000CF", THexStatus::FormatError, 1, THexFault::NotHex},
      {"extended address of three bytes", ":03000004000000F9", THexStatus::FormatError, 1,
       THexFault::BadExtendedAddress},
      {"lower-case digits", ":0400000005280000cf" + end, THexStatus::Good, 0, THexFault::None},
      {"comment lines count", ";1\n;2\n\n;4\n:0400000005280000CE\n", THexStatus::FormatError, 5, THexFault::Checksum},
      {"CR alone ends a line", ";1\r;2\r:0400000005280000CE", THexStatus::FormatError, 3, THexFault::Checksum},
      // Files joined with cat hold an end-of-file record each: reading goes
      // on after it, and the text must end with one again.
      {"records after an end record are read", good + end + good + end, THexStatus::Good, 0, THexFault::None},
      {"a line after the end record is read", good + end + "not read\r\n", THexStatus::FormatError, 3,
       THexFault::NoColon},
      {"a record after the last end record", good + end + good + "\r\n", THexStatus::FormatError, 0,
       THexFault::NoEndRecord},
      // A text that holds no data, or stops before its end-of-file record,
      // is no whole file (an empty file used to load as an erased program).
      {"empty file", "", THexStatus::FormatError, 0, THexFault::NoData},
      {"comments and empty lines only", "; a comment\r\n\r\n;\r\n", THexStatus::FormatError, 0, THexFault::NoData},
      {"blank lines only", "\r\n\r\n\n", THexStatus::FormatError, 0, THexFault::NoData},
      {"only the end-of-file record", ":00000001FF\r\n", THexStatus::FormatError, 0, THexFault::NoData},
      {"data records without bytes", ":0000000000\r\n:00000001FF\r\n", THexStatus::FormatError, 0, THexFault::NoData},
      {"no end-of-file record", good + "\r\n" + good + "\r\n", THexStatus::FormatError, 0, THexFault::NoEndRecord},
      {"cut inside its last line", good + "\r\n:000000", THexStatus::FormatError, 2, THexFault::TooShort},
      // A Ctrl-Z ends the input when no record follows it; records after it
      // refuse the whole text at the Ctrl-Z's line (12-bit, 14-bit and PIC18
      // forms alike: a PIC18 file was cut short there without a word).
      {"a Ctrl-Z ends the input", good + "\r\n\x1A", THexStatus::Good, 0, THexFault::None},
      {"a Ctrl-Z ends its line", good + "\x1A", THexStatus::Good, 0, THexFault::None},
      {"after a Ctrl-Z: empty lines, comments, text without a colon, more Ctrl-Z",
       good + "\r\n\x1A\r\n\r\n; a: comment\r\nno record here\r\n\x1A\x1A", THexStatus::Good, 0, THexFault::None},
      {"records after a Ctrl-Z on its own line", good + "\r\n" + good + "\r\n" + good + "\r\n\x1A\r\n" + good + end,
       THexStatus::FormatError, 4, THexFault::CtrlZBeforeRecords},
      {"a record after a Ctrl-Z on its line", good + "\x1A" + end, THexStatus::FormatError, 1,
       THexFault::CtrlZBeforeRecords},
      {"a record right after the Ctrl-Z", ";1\r\n" + good + "\r\n\x1A" + good + end, THexStatus::FormatError, 3,
       THexFault::CtrlZBeforeRecords},
      {"a record behind blanks and a comment", good + "\r\n\x1A\r\n;c\r\n   " + good + "\r\n",
       THexStatus::FormatError, 2, THexFault::CtrlZBeforeRecords},
      {"a Ctrl-Z before any data, records after it", "\x1A" + good + end, THexStatus::FormatError, 1,
       THexFault::CtrlZBeforeRecords},
      {"a Ctrl-Z and no data", "\x1A", THexStatus::FormatError, 0, THexFault::NoData},
      {"a Ctrl-Z after the end-of-file record", good + end + "\x1A\r\n", THexStatus::Good, 0, THexFault::None},
      {"records after a Ctrl-Z after the end-of-file record", good + end + "\x1A" + good + "\r\n",
       THexStatus::FormatError, 3, THexFault::CtrlZBeforeRecords},
      {"the line before the Ctrl-Z is still read", good + "\r\n:0400000005280000CE\x1A", THexStatus::FormatError, 2,
       THexFault::Checksum},
  };
  // Every text is read twice, through a THexReader driven by hand and through ParseHexText, and
  // both must name the same fault.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // An empty sink: the reader is used here for its verdict alone, and the data records of the
    // good cases must pass without a function to take them.
    THexReader reader({});
    reader.Feed(c.Text);
    // Some verdicts exist only once the text is known to be over: no data, no end-of-file record,
    // or a last line without a line end. The case that stops at ":000000" is found too short here,
    // as no line end ever closes that line.
    reader.Finish();
    const TByteMap m = Parse(c.Text);
    EXPECT_EQ(m.Result.Status, c.Status);
    EXPECT_EQ(m.Result.Fault, c.Fault);
    EXPECT_EQ(reader.Fault(), c.Fault);
    EXPECT_EQ(m.Result.Line, c.Line);
    if (c.Status == THexStatus::FormatError) {
      EXPECT_EQ(m.Result.Message, c.Line ? "Error at line " + std::to_string(c.Line) + ": " + HexFaultReason(c.Fault)
                                         : std::string(HexFaultReason(c.Fault)));
    }
  }
}

// A message names the file and says what is wrong with it.
TEST(Hex1214Reader, MessagesNameTheFileAndTheReason) {
  TTempDir dir;
  const std::string data = Rec(0, 0, {1, 2}) + "\r\n";
  struct Case {
    const char *Name, *File;
    std::string Text;
    THexStatus Status;
    const char *Message;  // PATH stands for the file's path
  } cases[] = {
      {"checksum", "c.hex", data + ":0400000005280000CE\r\n", THexStatus::FormatError,
       "Error at line 2 of \"PATH\": wrong checksum"},
      {"record length", "l.hex", ";\r\n:0500000005280000CF\r\n", THexStatus::FormatError,
       "Error at line 2 of \"PATH\": the record's length does not match its byte count"},
      {"too short", "s.hex", ":00000001F\r\n", THexStatus::FormatError,
       "Error at line 1 of \"PATH\": the record is shorter than 11 characters"},
      {"not hexadecimal", "x.hex", data + ":04000000052G0000CF\r\n", THexStatus::FormatError,
       "Error at line 2 of \"PATH\": a character is not hexadecimal"},
      {"no colon", "n.hex", "0400000005280000CF\r\n", THexStatus::FormatError,
       "Error at line 1 of \"PATH\": the line does not begin with \":\""},
      {"address", "a.hex", ":03000004000000F9\r\n", THexStatus::FormatError,
       "Error at line 1 of \"PATH\": the extended address record does not hold a 2-byte address"},
      {"end-of-file record missing", "e.hex", data, THexStatus::FormatError,
       "\"PATH\": no end-of-file record: the file may be cut short"},
      {"no data", "d.hex", ":00000001FF\r\n", THexStatus::FormatError, "\"PATH\": no data record: there is nothing to program"},
      {"records after a Ctrl-Z", "z.hex", data + data + "\x1A\r\n" + data + ":00000001FF\r\n", THexStatus::FormatError,
       "Error at line 3 of \"PATH\": the text ends here with a Ctrl-Z, but records follow it"},
      {"an empty file", "0.hex", "", THexStatus::FormatError, "\"PATH\": no data record: there is nothing to program"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case has its own file name, so the path expected in the message also differs from case
    // to case.
    const std::string path = dir.Write(c.File, c.Text);
    const THexFileResult r = ReadHexFile(path, {});
    EXPECT_EQ(r.Status, c.Status);
    std::string message = c.Message;
    // Each expected message must contain PATH: without it find returns npos and replace throws
    // std::out_of_range, which fails the test.
    message.replace(message.find("PATH"), 4, path);
    EXPECT_EQ(r.Message, message);
  }
  // A folder in place of the file says it is one.
  fs::create_directory(dir.File("folder.hex"));
  // A folder exists but can't be read as a file, so it is an IoError with its own message.
  const THexFileResult folder = ReadHexFile(dir.File("folder.hex"), {});
  EXPECT_EQ(folder.Status, THexStatus::IoError);
  EXPECT_EQ(folder.Message, "\"" + dir.File("folder.hex") + "\" is a folder, not a HEX file");
  // Missing is a status apart from IoError. The form's load depends on the difference: it shows a
  // box for a folder and stays silent for a file that isn't there.
  EXPECT_EQ(ReadHexFile(dir.File("none.hex"), {}).Status, THexStatus::Missing);
}

// A record of 59 data bytes and more is read like a short one (its line is
// longer than 128 characters); a line longer than a record of 255 bytes is
// a length error at its line, not cut to a record.
TEST(Hex1214Reader, RecordsLongerThan128CharactersAreRead) {
  // A record line has 11 characters besides its data: the colon, 2 for the count, 4 for the
  // address, 2 for the type and 2 for the checksum. With two digits for each byte, 58 bytes give
  // 127 characters, 59 give 129 and 255 give 521. 58 and 59 thus lie on either side of 128, and
  // 255 is the most a one-byte count can state.
  std::vector<uint8_t> data58(58, 0x11), data59(59, 0x11), data255(255, 0x22);
  const std::string line58 = Rec(0, 0, data58), line59 = Rec(0, 0, data59), line255 = Rec(0, 0x100, data255);
  ASSERT_EQ(line58.size(), 127u);
  ASSERT_EQ(line59.size(), 129u);
  ASSERT_EQ(line255.size(), 521u);
  EXPECT_TRUE(Parse(WithEnd(line58 + "\r\n")).Result.Good());
  EXPECT_EQ(Parse(WithEnd(line58 + "\r\n")).Bytes.size(), 58u);
  // The two records must not overlap for the sum below to hold: 59 bytes fill 0 to 0x3A and 255
  // bytes fill 0x100 to 0x1FE.
  const TByteMap m = Parse(WithEnd(";\r\n" + line59 + "\r\n" + line255 + "\r\n"));
  ASSERT_TRUE(m.Result.Good()) << m.Result.Message;
  EXPECT_EQ(m.Bytes.size(), 59u + 255u);
  // The last byte of the long record, 0x100 + 254. It would be absent if the line had been cut.
  EXPECT_EQ(m.Bytes.at(0x1FE), 0x22);
  // One character more than the longest record: the record is not taken
  // from its first 521 characters.
  const TByteMap longer = Parse(WithEnd(";\r\n" + line255 + "0\r\n"));
  // The line has 522 characters while its count of FF calls for 521. The fault is Length, not
  // Checksum, which shows that the whole line was measured before its bytes were used.
  EXPECT_EQ(longer.Result.Status, THexStatus::FormatError);
  EXPECT_EQ(longer.Result.Fault, THexFault::Length);
  EXPECT_EQ(longer.Result.Line, 2);
}

TEST(Hex1214Reader, ExtendedAddressesPlaceTheData) {
  // A type 4 record gives the upper 16 bits of the address, a type 2 record a segment that is
  // multiplied by 16, and each replaces the base set before it. In a segment the 16-bit offset
  // wraps and the base stays, so 0x1FFFF is followed by 0x10000; a linear address runs on through
  // all 32 bits.
  const std::string text = Rec(0, 0x0010, {1, 2}) + "\n" +      // 0x00000010
                           Rec(4, 0, {0x00, 0x01}) + "\n" +      // linear upper 0x0001
                           Rec(0, 0x0010, {3}) + "\n" +          // 0x00010010
                           Rec(2, 0, {0x10, 0x00}) + "\n" +      // segment 0x1000: base 0x10000
                           Rec(0, 0xFFFF, {4, 5}) + "\n" +       // 0x1FFFF, then wraps to 0x10000
                           Rec(4, 0, {0xFF, 0xFF}) + "\n" +      // linear 0xFFFF0000
                           Rec(0, 0xFFFF, {6, 7}) + "\n" +       // 0xFFFFFFFF, then 0
                           Rec(3, 0, {0, 0, 0, 0}) + "\n" +      // start address: nothing
                           Rec(5, 0, {0, 0, 0, 0}) + "\n" + Rec(0x7E, 0, {9}) + "\n";
  const TByteMap m = Parse(WithEnd(text));
  ASSERT_TRUE(m.Result.Good());
  // The whole map is compared, so a stray byte fails the test as well: the zeros of the start
  // address records and the 9 of the unknown type 0x7E must appear nowhere.
  const std::map<uint32_t, uint8_t> expected = {{0x10, 1},      {0x11, 2},         {0x10010, 3}, {0x1FFFF, 4},
                                                {0x10000, 5},   {0xFFFFFFFF, 6},   {0, 7}};
  EXPECT_EQ(m.Bytes, expected);
}

TEST(Hex1214Reader, TextInPiecesReadsAsAWhole) {
  const std::string text = ";c\r\n" + Rec(0, 0x20, {1, 2, 3}) + "\r\n" + Rec(0, 0x40, {4}) + "\r\n:00000001FF\r\n";
  // Pieces of one character put a break at every place a break can fall, between CR and LF and
  // inside a byte's two digits too. The last size feeds the text at once, for comparison.
  for (size_t piece : {size_t(1), size_t(2), size_t(5), text.size()}) {
    SCOPED_TRACE(piece);
    std::map<uint32_t, uint8_t> bytes;
    THexReader reader([&](uint32_t a, std::span<const uint8_t> b) {
      for (size_t i = 0; i < b.size(); ++i) bytes[a + uint32_t(i)] = b[i];
    });
    // substr shortens the last piece when the text's length is no multiple of the piece size. The
    // views point into text, which outlives the reader.
    for (size_t at = 0; at < text.size(); at += piece) reader.Feed(std::string_view(text).substr(at, piece));
    reader.Finish();
    EXPECT_FALSE(reader.Failed());
    EXPECT_TRUE(reader.EndRecordSeen());
    EXPECT_EQ(reader.Lines(), 4);  // the CR LF split between pieces ends one line
    EXPECT_EQ(bytes, (std::map<uint32_t, uint8_t>{{0x20, 1}, {0x21, 2}, {0x22, 3}, {0x40, 4}}));
  }
  // A Ctrl-Z and the record behind it, in pieces: refused at its line.
  const std::string ctrlZ = ";c\r\n" + Rec(0, 0x20, {1}) + "\r\n\x1A\r\n;x\r\n" + Rec(0, 0x40, {4}) + "\r\n";
  for (size_t piece : {size_t(1), size_t(3), ctrlZ.size()}) {
    SCOPED_TRACE(piece);
    THexReader reader({});
    for (size_t at = 0; at < ctrlZ.size(); at += piece) reader.Feed(std::string_view(ctrlZ).substr(at, piece));
    reader.Finish();
    // The Ctrl-Z arrives in one piece and the record behind it in a much later one, so the reader
    // has to remember the Ctrl-Z across calls of Feed and through the comment between them.
    EXPECT_EQ(reader.Fault(), THexFault::CtrlZBeforeRecords);
    // The count stands at the Ctrl-Z's own line, the third; the lines behind it are looked at for
    // records but don't move it.
    EXPECT_EQ(reader.Lines(), 3);
  }
}

// Damaged files never crash the reader and never land outside the map:
// each gives a good result or a format error on one of its lines.
TEST(Hex1214Reader, DamagedFilesGiveAResultOrAnErrorLine) {
  // The fixed seed and the plain remainders below give the same 400 texts on each run, so the
  // number n in a failure message is enough to find the text again. The standard library's
  // distributions would not promise this across implementations.
  std::mt19937 random(30);
  const std::string sound = ReadFileBytes(std::string(KOLVA_TEST_DIR) + "/golden/hex1214_PIC16F84A.hex");
  // Characters the reader treats differently: the colon, digits in both cases, G as a letter that
  // is no digit, the comment sign, both line ends, a blank and the Ctrl-Z.
  const std::string alphabet = ":0123456789ABCDEFabcdefG;\r\n \x1A";
  for (int n = 0; n < 400; ++n) {
    std::string text = sound;
    // One to eight damages, each applied to the result of the one before.
    const int damages = 1 + int(random() % 8);
    for (int k = 0; k < damages; ++k) {
      const size_t at = random() % text.size();
      // Three kinds of damage: one character replaced, up to 40 removed, or a run of up to 90
      // equal characters inserted. erase stops at the end of the text, so a count that reaches
      // past it is allowed.
      switch (random() % 3) {
        case 0: text[at] = alphabet[random() % alphabet.size()]; break;
        case 1: text.erase(at, 1 + random() % 40); break;
        default: text.insert(at, std::string(1 + random() % 90, alphabet[random() % alphabet.size()])); break;
      }
      // The next damage takes a remainder by text.size(), which must not be 0. A lone colon keeps
      // the text non-empty and is itself a record that is too short.
      if (text.empty()) text = ":";
    }
    // A fresh, erased 14-bit image for every text. 16384 words are the whole map of 32768 bytes.
    std::vector<uint16_t> words(16384, 0x3FFF);
    const THexFileResult r = ParseHexText1214(text, words);
    ASSERT_TRUE(r.Status == THexStatus::Good || r.Status == THexStatus::FormatError) << n;
    if (r.Status == THexStatus::FormatError && IsLineFault(r.Fault)) {
      ASSERT_GE(r.Line, 1);
      ASSERT_LE(size_t(r.Line), SplitLines(text).size() + 1) << n;
    } else if (r.Status == THexStatus::FormatError) {
      ASSERT_EQ(r.Line, 0) << n;
    }
  }
}

TEST(Hex1214Writer, RecordLines) {
  // The checksums are worked out by hand here. For this record 02 + 04 is 06, and 100h - 06h is
  // FAh.
  EXPECT_EQ(Rec(4, 0, {0, 0}), ":020000040000FA");
  EXPECT_EQ(Rec(1, 0, {}), ":00000001FF");
  // 10 + 42 + 8 times 12 is E2h in hexadecimal, which leaves 1Eh. The same data at 0x4210 would
  // end in 0E, because the address is part of the sum.
  EXPECT_EQ(Rec(0, 0x4200, {0x12, 0, 0x12, 0, 0x12, 0, 0x12, 0, 0x12, 0, 0x12, 0, 0x12, 0, 0x12, 0}),
            ":10420000120012001200120012001200120012001E");
  // A configuration word as it stands in a file: word 0x2007 is at byte address 0x400E, and 0x3FF1
  // is written low byte first.
  EXPECT_EQ(Rec(0, 0x400E, {0xF1, 0x3F}), ":02400E00F13F80");
  // The 12-bit counterpart: word 0xFFF is at byte address 0x1FFE and holds 0x0FEB.
  EXPECT_EQ(Rec(0, 0x1FFE, {0xEB, 0x0F}), ":021FFE00EB0FE7");
  THexWriter w;
  // Data takes only the low 16 bits of an address, so the upper half has to be written before the
  // data it applies to: 0x0030 and 0x0002 make 0x300002, the address at which the byte reads back
  // below.
  w.ExtendedLinearAddress(0x0030);
  w.Data(0x0002, std::vector<uint8_t>{0xAB});
  w.EndOfFile();
  EXPECT_EQ(w.Text(), ":020000040030CA\r\n:01000200AB52\r\n:00000001FF\r\n");
  // Every written line reads back.
  EXPECT_EQ(Parse(w.Text()).Bytes, (std::map<uint32_t, uint8_t>{{0x300002, 0xAB}}));
}

// ------------------------------------------------ the 12-bit and 14-bit map

TEST(Hex1214Map, OnlyTheFirst32KBytesAreTheMap) {
  // The map has 16384 words, which are the bytes 0 to 0x7FFF, two for each word with the low byte
  // first.
  std::vector<uint16_t> words(16384, 0x3FFF);
  const std::vector<uint8_t> sixteen(16, 0x00);
  const std::string text = Rec(0, 0x7FF8, sixteen) + "\n" +      // ends past 0x7FFF: skipped
                           Rec(0, 0x7FF0, sixteen) + "\n" +      // ends at 0x7FFF: stored
                           Rec(0, 0x7FFF, {0x12}) + "\n" +       // the last byte alone
                           Rec(4, 0, {0x00, 0x01}) + "\n" +      // beyond the map from here on
                           Rec(0, 0x0000, {0x00, 0x00}) + "\n";
  // Records beyond the map don't make the text bad: the result is Good and the data is left out.
  ASSERT_TRUE(ParseHexText1214(WithEnd(text), words).Good());
  // The word just below the stored record, which starts at byte 0x7FF0, word 0x3FF8.
  EXPECT_EQ(words[0x3FF7], 0x3FFF);
  for (uint32_t w = 0x3FF8; w < 0x3FFF; ++w) EXPECT_EQ(words[w], 0x0000) << w;
  // An odd address sets only the high byte of its word: 0x7FFF gives 0x12 on top of the low byte
  // 0x00 that the record before it stored.
  EXPECT_EQ(words[0x3FFF], 0x1200);
  EXPECT_EQ(words[0], 0x3FFF);  // the record at 0x10000 did not land at 0
}

TEST(Hex1214Map, EveryFileHasItsLines) {
  // One rig is opened again for each device, so the line counts also show that nothing of the
  // device before is left in the file.
  TForm1214Rig r;
  TTempDir dir;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d.DeviceName);
    const std::string path = dir.File(d.ShortName() + ".hex");
    ASSERT_TRUE(r.Form->SaveHexFile(path).Good());
    const std::vector<std::string> lines = Lines(ReadFileBytes(path));
    // One address record, one record for every 8 program words, one for every 8 EEPROM bytes, then
    // IDs, configuration and end of file. An EEPROM byte takes a whole word in the file, so 8 of
    // them fill a 16-byte record. The PIC16F84A with 1024 words and 64 bytes has 1 + 128 + 8 + 3 =
    // 140 lines.
    ASSERT_EQ(lines.size(), 1u + d.ProgramWords / 8 + d.EepromBytes / 8 + 3);
    EXPECT_EQ(lines.front(), ":020000040000FA");
    EXPECT_EQ(lines.back(), ":00000001FF");
    // Counted from the end, where the order is the same with and without an EEPROM: IDs,
    // configuration, end-of-file record.
    const std::string config = lines[lines.size() - 2], ids = lines[lines.size() - 3];
    // A 12-bit file has its configuration at word 0xFFF (byte 0x1FFE) whatever the device's size,
    // while the IDs move with the device. 14-bit files have both at fixed places, words 0x2000 and
    // 0x2007.
    if (d.Is12Bit()) {
      EXPECT_EQ(config.substr(0, 9), ":021FFE00");
      EXPECT_EQ(ids.substr(0, 9), ":08" + IntToHex(2 * d.IdAddress, 4) + "00");
    } else {
      // Indexed by the number of configuration words, 1 to 3, for records of 2, 4 or 6 bytes that
      // begin at word 0x2007. The empty entry at 0 can't equal nine characters, so a device
      // without configuration bytes would fail here.
      const char *start[] = {"", ":02400E00", ":04400E00", ":06400E00"};
      EXPECT_EQ(config.substr(0, 9), start[d.Traits().HexConfigBytes / 2]);
      EXPECT_EQ(ids.substr(0, 9), ":08400000");
    }
    // The EEPROM follows the program records at once, at byte 0x4200, which is word 0x2100.
    if (d.HasEeprom()) { EXPECT_EQ(lines[1 + d.ProgramWords / 8].substr(0, 9), ":10420000"); }
    // Crlf after every line, upper case.
    EXPECT_EQ(ReadFileBytes(path).find('\n'), ReadFileBytes(path).find("\r\n") + 1);
    EXPECT_EQ(UpperCase(ReadFileBytes(path)), ReadFileBytes(path));
  }
}

// ------------------------------------------------------------ golden files

namespace {

// Fills the form's images with a pattern of the device and saves the file.
std::string SaveWithPattern(TForm1214Rig &r, const std::string &path) {
  const TDeviceData &d = r.Device();
  // The OSCCAL word stays the form's: a protected form keeps its own on loading.
  for (uint32_t a = 0; a < d.ProgramWords; ++a)
    if (a != d.OscCalAddress) r.W(a) = uint16_t((a * 0x9E3u + 0x155u) & d.CoreMask());
  // 37 is odd, so the pattern repeats only after 256 bytes: within one EEPROM a byte stored at a
  // wrong index shows up as a wrong value.
  for (size_t i = 0; i < d.EepromBytes; ++i) r.State.EepromImage[i] = uint8_t(i * 37 + 5);
  // The IDs become 0111, 0222, 0333 and 0444, all different, so that exchanged IDs are noticed.
  // They go in through the edits, from which the save collects them.
  for (int i = 1; i <= 4; ++i) r.Form->Controls.UserEdit("Edit_ID" + std::to_string(i), IntToHex(0x111u * i, 4));
  // EXPECT and not ASSERT: the function returns a value, and gtest's fatal assertions can only
  // stand in functions that return void.
  EXPECT_TRUE(r.Form->SaveHexFile(path).Good());
  return ReadFileBytes(path);
}

}  // namespace

TEST(Hex1214Golden, TheSmallestDeviceAsItsFormsSaveIt) {
  // PIC10F204: erased program, IDs 1 to 4, watchdog and master clear off.
  TTempDir dir;
  TForm1214Rig r("PIC10F204");
  for (int i = 1; i <= 4; ++i) r.Form->Controls.UserEdit("Edit_ID" + std::to_string(i), "000" + std::to_string(i));
  // Both boxes at index 0 leave bits 2 and 4 of the configuration word clear: 0x0FFF less 0x14 is
  // 0x0FEB, saved below as EB0F.
  r.Form->Controls.UserSelect("ComboBox_WDTE", 0);
  r.Form->Controls.UserSelect("ComboBox_MCLRE", 0);
  ASSERT_TRUE(r.Form->SaveHexFile(dir.File("x.hex")).Good());
  const std::string text = ReadFileBytes(dir.File("x.hex"));
  const std::vector<std::string> lines = Lines(text);
  // 1 address record, 256 / 8 = 32 program records and the 3 closing lines; this device has no
  // EEPROM records.
  ASSERT_EQ(lines.size(), 36u);
  EXPECT_EQ(lines[1], ":10000000FF0FFF0FFF0FFF0FFF0FFF0FFF0FFF0F80");
  EXPECT_EQ(lines[2], ":10001000FF0FFF0FFF0FFF0FFF0FFF0FFF0FFF0F70");
  // The last program record: it begins at word 0xF8, byte 0x1F0, and ends with word 0xFF.
  EXPECT_EQ(lines[32], ":1001F000FF0FFF0FFF0FFF0FFF0FFF0FFF0FFF0F8F");
  // The IDs follow the program memory at once: word 0x100 is byte 0x0200.
  EXPECT_EQ(lines[33], ":080200000100020003000400EC");
  EXPECT_EQ(lines[34], ":021FFE00EB0FE7");
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "hex1214_PIC10F204.hex", text));
}

TEST(Hex1214Golden, EepromRecords) {
  TTempDir dir;
  TForm1214Rig r("PIC16F84A");
  // The first two cells differ from the erased ones and from each other, which shows the order of
  // the cells in the record.
  const uint8_t first[8] = {0x41, 0x42, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(first), std::end(first), r.State.EepromImage.begin());
  std::fill_n(r.State.EepromImage.begin() + 8, 8, uint8_t(0x12));
  r.W(0x2007) = 0x3FF1;
  // The save collects the configuration from the controls, so a word put straight into the image
  // has to be shown first or the controls' old value would be saved in its place.
  r.Form->ShowConfigWords();
  ASSERT_TRUE(r.Form->SaveHexFile(dir.File("x.hex")).Good());
  const std::vector<std::string> lines = Lines(ReadFileBytes(dir.File("x.hex")));
  ASSERT_EQ(lines.size(), 140u);
  EXPECT_EQ(lines[129], ":1042000041004200FF00FF00FF00FF00FF00FF0031");
  EXPECT_EQ(lines[130], ":10421000120012001200120012001200120012000E");
  EXPECT_EQ(lines[138], ":02400E00F13F80");
  // The first EEPROM record of eight bytes 0x12 at the start.
  std::fill_n(r.State.EepromImage.begin(), 8, uint8_t(0x12));
  ASSERT_TRUE(r.Form->SaveHexFile(dir.File("y.hex")).Good());
  EXPECT_EQ(Lines(ReadFileBytes(dir.File("y.hex")))[129], ":10420000120012001200120012001200120012001E");
}

TEST(Hex1214Golden, OneFileOfEachLayout) {
  TTempDir dir;
  for (const char *device : {"PIC16F84A", "PIC16F54", "PIC16F505", "PIC12F629", "PIC16F87", "PIC12F635", "PIC16F737",
                             "PIC16F72", "PIC12F508"}) {
    SCOPED_TRACE(device);
    TForm1214Rig r(device);
    // The text is compared with the stored golden file and the same golden file is then loaded, so
    // writer and loader are both tied to one fixed file and can't drift together.
    const std::string text = SaveWithPattern(r, dir.File("x.hex"));
    EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, std::string("hex1214_") + device + ".hex", text));
    // The golden file loads back into the same images.
    const std::vector<uint16_t> words(r.State.WordImage.begin(), r.State.WordImage.end());
    // Copies of the images as they stand after the save, with IDs and configuration already
    // collected from the controls.
    const std::vector<uint8_t> eeprom(r.State.EepromImage.begin(), r.State.EepromImage.end());
    TForm1214Rig back(device);
    // A new rig, so everything found in it afterwards came from the file or from the form's own
    // start values.
    ASSERT_TRUE(back.Form->LoadHexFile(std::string(KOLVA_TEST_DIR) + "/golden/hex1214_" + device + ".hex").Good());
    const TDeviceData &d = back.Device();
    // This includes the OSCCAL word: SaveWithPattern left it alone, so both forms hold the same
    // one there even though a protected form doesn't take it from the file.
    for (uint32_t a = 0; a < d.ProgramWords; ++a) ASSERT_EQ(back.W(a), words[a]) << a;
    for (uint32_t a = d.IdAddress; a < d.IdAddress + 4u; ++a) EXPECT_EQ(back.W(a), words[a]) << a;
    EXPECT_EQ(back.Config(), words[d.ConfigAddress]);
    // Only the device's own cells are compared; the image is larger than the EEPROM of the smaller
    // devices.
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.begin() + d.EepromBytes, back.State.EepromImage.begin()));
    EXPECT_EQ(back.C("Edit_ID2").Text, "0222");
  }
}

// --------------------------------------------------- loading with the form

// A file that does not load changes nothing: images, EEPROM, calibration
// values, configuration and ID controls stay as they were. (A malformed file
// used to leave blank images with the default configuration under controls
// that still showed the old file's, and a file without data loaded as an
// erased device.)
TEST(Hex1214Load, AFileThatDoesNotLoadChangesNothing) {
  TTempDir dir;
  struct Case {
    // The first case has a good record ahead of the bad one: a loader that stored records as it
    // read them would already have put 0x1111 over the 0x0123 in word 0.
    const char *Name;
    std::string Text;
    std::string Message;  // PATH stands for the file's path
  } cases[] = {
      {"a wrong checksum on line 3", Rec(0, 0, {0x11, 0x11}) + "\r\n;\r\n" + Rec(0, 2, {0x22, 0x22}) + "X\r\n",
       "Error at line 3 of \"PATH\": a character is not hexadecimal"},
      {"no end-of-file record", Rec(0, 0, {0x11, 0x11}) + "\r\n", "\"PATH\": no end-of-file record: the file may be cut short"},
      {"comments only", "; nothing\r\n\r\n", "\"PATH\": no data record: there is nothing to program"},
      {"an empty file", "", "\"PATH\": no data record: there is nothing to program"},
      {"only an end-of-file record", ":00000001FF\r\n", "\"PATH\": no data record: there is nothing to program"},
  };
  for (const char *device : {"PIC16F877A", "PIC16F777", "PIC10F206", "PIC16F676", "PIC16F946"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(device) + ": " + c.Name);
      TForm1214Rig r(device);
      const TDeviceData &d = r.Device();
      r.W(0) = 0x0123;
      // The mask clears bits 0, 1, 2 and 4, so the oscillator shown differs from the default. A
      // load that fell back to the default configuration would change it.
      r.W(d.ConfigAddress) = d.DefaultConfig & ~0x17;  // shown: oscillator LP
      r.Form->ShowConfigWords();
      r.Form->Controls.UserEdit("Edit_ID1", "0123");
      // Takes the typed ID over into the image before the copy below is made, so that edit and
      // image agree at the start.
      r.Form->CollectIdLocations();
      std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x12));
      r.Form->Variables().CalibrationWords = {0x0AAA, 0x0BBB};
      // Has to come after all preparation: it is the state the failed load must leave behind word
      // for word.
      const std::vector<uint16_t> words(r.State.WordImage.begin(), r.State.WordImage.end());
      const std::string path = dir.Write("bad.hex", c.Text);
      const THexFileResult res = r.Form->LoadHexFile(path);
      EXPECT_EQ(res.Status, THexStatus::FormatError);
      std::string message = c.Message;
      message.replace(message.find("PATH"), 4, path);
      // Exactly one box, the error. A second one would mean that the load went on to its questions
      // or notes after the text had been refused.
      ASSERT_EQ(r.Presenter.Shown.size(), 1u);
      EXPECT_EQ(r.Presenter.Shown[0].Text, message);
      EXPECT_EQ(r.Presenter.Shown[0].Kind, TMsgKind::Error);
      EXPECT_EQ(r.Presenter.Shown[0].Buttons, unsigned(mbOK));
      EXPECT_TRUE(std::equal(words.begin(), words.end(), r.State.WordImage.begin()));
      EXPECT_TRUE(std::all_of(r.State.EepromImage.begin(), r.State.EepromImage.end(), [](uint8_t b) { return b == 0x12; }));
      EXPECT_EQ(r.Form->Variables().CalibrationWords, (std::array<uint16_t, 2>{0x0AAA, 0x0BBB}));
      EXPECT_EQ(r.C("Edit_ID1").Text, "0123");
      // Not every form in the list has this combo box, so it is looked up before its index is
      // read.
      if (r.Form->Controls.Find("ComboBox_FOSC")) { EXPECT_EQ(r.C("ComboBox_FOSC").ItemIndex, 0); }
    }
  }
}

// Data outside the device's program memory, ID, configuration and EEPROM
// areas is loaded only when the user says so ("Load only what fits?", No
// by default); the window's load into a newly selected device refuses such
// a file without asking. (Such data used to be dropped without a word, and
// a PIC16F877A file written to a PIC16F628A verified as a success.)
TEST(Hex1214Load, DataOutsideTheDeviceLoadsOnlyWhenTheUserSaysSo) {
  TTempDir dir;
  // A PIC16F877A program to word 0x1FFF, its IDs, configuration and 256
  // EEPROM bytes, as the PIC16F877A's form saves it.
  TForm1214Rig big("PIC16F877A");
  // Each word holds its own address, so a word that lands in the wrong place shows where it came
  // from.
  for (uint32_t a = 0; a < 0x2000; ++a) big.W(a) = uint16_t(a & 0x3FFF);
  for (size_t i = 0; i < 256; ++i) big.State.EepromImage[i] = uint8_t(i);
  const std::string f877 = dir.File("877.hex");
  ASSERT_TRUE(big.Form->SaveHexFile(f877).Good());
  // A PIC18 file: program bytes at 0, IDs at 0x200000, configuration at
  // 0x300000; and one of IDs and configuration only.
  const std::string f18 = dir.Write("18.hex", WithEnd(":020000040000FA\r\n" + Rec(0, 0, {0x55, 0x0E}) + "\r\n" +
                                                        ":020000040020DA\r\n" + Rec(0, 0, {1, 2}) + "\r\n"));
  // No address in this file exists on a 14-bit device. That leads to a plain error box instead of
  // the question, since a Yes would have nothing to load.
  const std::string f18ids = dir.Write("18ids.hex", WithEnd(":020000040020DA\r\n" + Rec(0, 0, {1, 2}) + "\r\n"));
  struct Case {
    const char *Name, *Device;
    std::string File;
    // Ask puts the question to the user; Refuse returns Refused without showing a box.
    THexOutside Outside;
    // The answers queued for the boxes, in order. Cases that must not ask leave the list empty.
    std::vector<TModalResult> Answers;
    THexStatus Status;
    // The message gives the byte address of the file and the word address of the device. 0x1000 is
    // word 0x0800, the first one behind the 2048 words of the PIC16F628A.
    const char *Shown;  // the box shown, PATH the file's path; "" none
    TMsgKind Kind;
  } cases[] = {
      {"the user says No", "PIC16F628A", f877, THexOutside::Ask, {TModalResult::No}, THexStatus::Refused,
       "\"PATH\" holds data outside the PIC16F628A, first at address 0x1000 (word 0x0800).\r\nLoad only what fits?",
       TMsgKind::Confirmation},
      {"the user says Yes", "PIC16F628A", f877, THexOutside::Ask, {TModalResult::Yes}, THexStatus::Good,
       "\"PATH\" holds data outside the PIC16F628A, first at address 0x1000 (word 0x0800).\r\nLoad only what fits?",
       TMsgKind::Confirmation},
      {"refused without a word", "PIC16F628A", f877, THexOutside::Refuse, {}, THexStatus::Refused, "",
       TMsgKind::Information},
      {"a PIC18 file for a PIC16F877A", "PIC16F877A", f18, THexOutside::Ask, {TModalResult::No}, THexStatus::Refused,
       "\"PATH\" holds data outside the PIC16F877A, first at address 0x200000 (word 0x100000).\r\nLoad only what fits?",
       TMsgKind::Confirmation},
      {"nothing fits", "PIC16F877A", f18ids, THexOutside::Ask, {}, THexStatus::Refused,
       "\"PATH\" holds no data for the PIC16F877A: all of it lies outside, first at address 0x200000 (word 0x100000).",
       TMsgKind::Error},
      {"the same file on its own device", "PIC16F877A", f877, THexOutside::Refuse, {}, THexStatus::Good, "",
       TMsgKind::Information},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TForm1214Rig r(c.Device);
    r.W(0) = 0x0042;
    // A configuration whose oscillator differs from the one in the file, so that a load can be
    // told from a load that didn't happen; the comparison with fosc at the end depends on it.
    r.W(r.Device().ConfigAddress) = 0x3F3A;
    r.Form->ShowConfigWords();
    const int fosc = r.C("ComboBox_FOSC").ItemIndex;
    // The oscillator the file's configuration word shows on this device.
    TForm1214Rig shown(c.Device);
    // A second form of the same device is given the file's configuration word directly. Its combo
    // box tells which index the word means on this device, so the test needs no table of its own.
    shown.W(shown.Device().ConfigAddress) = big.Config();
    shown.Form->ShowConfigWords();
    const std::vector<uint16_t> words(r.State.WordImage.begin(), r.State.WordImage.end());
    std::fill(r.State.EepromImage.begin(), r.State.EepromImage.end(), uint8_t(0x12));
    r.Presenter.Answers.assign(c.Answers.begin(), c.Answers.end());
    const THexFileResult res = r.Form->LoadHexFile(c.File, c.Outside);
    EXPECT_EQ(res.Status, c.Status);
    if (*c.Shown) {
      std::string text = c.Shown;
      text.replace(text.find("PATH"), 4, c.File);
      ASSERT_EQ(r.Presenter.Shown.size(), 1u);
      EXPECT_EQ(r.Presenter.Shown[0].Text, text);
      EXPECT_EQ(r.Presenter.Shown[0].Kind, c.Kind);
      // The question has Yes and No, the error only OK.
      EXPECT_EQ(r.Presenter.Shown[0].Buttons, c.Kind == TMsgKind::Confirmation ? unsigned(mbYes | mbNo) : unsigned(mbOK));
    } else {
      EXPECT_TRUE(r.Presenter.Shown.empty()) << r.Presenter.Shown[0].Text;
    }
    if (res.Good()) {
      EXPECT_EQ(r.W(1), 1);
      // The last program word of the PIC16F628A, so the part that fits is loaded up to its edge.
      // Likewise cell 127 below is the last of its 128 EEPROM bytes.
      EXPECT_EQ(r.W(0x7FF), 0x7FF);
      EXPECT_EQ(r.State.EepromImage[127], 127);
      EXPECT_EQ(r.Config(), big.Config());
      EXPECT_EQ(r.C("ComboBox_FOSC").ItemIndex, shown.C("ComboBox_FOSC").ItemIndex);
      // Proves that the check before it isn't satisfied by a control that never changed.
      EXPECT_NE(r.C("ComboBox_FOSC").ItemIndex, fosc);
    } else {
      // After No, after a silent refusal and when nothing fits, the part that would have fitted
      // must not be there either.
      EXPECT_TRUE(std::equal(words.begin(), words.end(), r.State.WordImage.begin()));
      EXPECT_EQ(r.State.EepromImage[0], 0x12);
      EXPECT_EQ(r.C("ComboBox_FOSC").ItemIndex, fosc);
    }
  }
}

TEST(Hex1214Load, WordsAreMaskedToTheCoreAndEepromCellsCarryTheirBytes) {
  TTempDir dir;
  // Four areas, each with bits beyond the core: program words FFFFh and 1234h, the first ID at
  // word 0x2000, two EEPROM cells at word 0x2100 with the high bytes FFh and 00h, and the
  // configuration at word 0x2007.
  const std::string text = Rec(0, 0, {0xFF, 0xFF, 0x34, 0x12}) + "\r\n" + Rec(0, 0x4000, {0xFF, 0xFF}) + "\r\n" +
                           Rec(0, 0x4200, {0x41, 0xFF, 0x42, 0x00}) + "\r\n" + Rec(0, 0x400E, {0xFF, 0xFF}) +
                           "\r\n:00000001FF\r\n";
  const std::string path = dir.Write("m.hex", text);
  TForm1214Rig r("PIC16F84A");
  ASSERT_TRUE(r.Form->LoadHexFile(path).Good());
  EXPECT_EQ(r.W(0), 0x3FFF);
  EXPECT_EQ(r.W(1), 0x1234);
  EXPECT_EQ(r.W(0x2000), 0x3FFF);
  EXPECT_EQ(r.W(0x2007), 0x3FFF);
  EXPECT_EQ(r.State.EepromImage[0], 0x41);
  EXPECT_EQ(r.State.EepromImage[1], 0x42);
  // Cells appear in the word image as 0x3F00 plus their byte, whatever the file had above it:
  // 0xFF41 and 0x0042 become 0x3F41 and 0x3F42. The cell after them wasn't in the file and stays
  // erased.
  EXPECT_EQ(r.W(0x2100), 0x3F41);  // the high byte of the file is not kept
  EXPECT_EQ(r.W(0x2101), 0x3F42);
  EXPECT_EQ(r.W(0x2102), 0x3FFF);
  // The words cut to the core are said, the configuration word's as well
  // (the EEPROM cells' high bytes are not kept by the map, and are not).
  EXPECT_EQ(r.Form->WordNote(),
            "The file holds 3 words wider than the PIC16F84A's 14-bit word, which are cut to 14 bits in the buffer "
            "and written so (word 0000h: file FFFFh, written 3FFFh; word 2000h: file FFFFh, written 3FFFh; "
            "configuration word 2007h: file FFFFh, written 3FFFh). It may be a file for another device.");
  ASSERT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_EQ(r.Presenter.Shown[0].Text, r.Form->WordNote());
  // On a 12-bit device the 14-bit areas lie outside: loaded only as asked.
  r.Open("PIC16F54");
  // The rig is used again, so the box of the first load has to go before the boxes of the second
  // are counted.
  r.Presenter.Shown.clear();
  r.Presenter.Answers = {TModalResult::Yes};
  ASSERT_TRUE(r.Form->LoadHexFile(path).Good());
  // First the question about the data outside, then the warning about the words that were cut. The
  // second comes only because the answer was Yes.
  ASSERT_EQ(r.Presenter.Shown.size(), 2u);
  EXPECT_EQ(r.Presenter.Shown[0].Text, "\"" + path + "\" holds data outside the PIC16F54, first at address 0x4000 (word 0x2000).\r\nLoad only what fits?");
  EXPECT_EQ(r.Presenter.Shown[1].Text, r.Form->WordNote());
  EXPECT_EQ(r.Presenter.Shown[1].Kind, TMsgKind::Warning);
  // Now two words are too wide, since 1234h doesn't fit in 12 bits either and becomes 0x0234. The
  // ID and the configuration at the 14-bit places are outside the device and aren't counted.
  EXPECT_NE(r.Form->WordNote().find("2 words wider than the PIC16F54's 12-bit word"), std::string::npos);
  EXPECT_EQ(r.W(0), 0x0FFF);
  EXPECT_EQ(r.W(1), 0x0234);
}

TEST(Hex1214Load, TwelveBitConfigurationComesFromWord0xFFF) {
  TTempDir dir;
  // Word 0xFFF with the configuration and, at byte 0x0400, the four IDs: they begin at word 0x200,
  // right behind the 512 program words. The configuration comes first in the file, so the order of
  // the records doesn't matter.
  const std::string path =
      dir.Write("c.hex", WithEnd(Rec(0, 0x1FFE, {0xF3, 0x0F}) + "\r\n" + Rec(0, 0x0400, {1, 0, 2, 0, 3, 0, 4, 0}) + "\r\n"));
  TForm1214Rig r("PIC16F54");
  ASSERT_TRUE(r.Form->LoadHexFile(path).Good());
  // The image holds this device's configuration at word 0x3FF, so the load copies it there from
  // the place it has in the file.
  EXPECT_EQ(r.W(0x3FF), 0x0FF3);
  EXPECT_EQ(r.W(0xFFF), 0x0FF3);  // keeps it as well
  EXPECT_EQ(r.W(0x200), 1);
  EXPECT_EQ(r.C("Edit_ID4").Text, "0004");
  // 0x0FF3 has bits 2 and 3 clear, which the form shows as the CP0 button and as index 0 of the
  // watchdog box.
  EXPECT_TRUE(r.C("RadioButton_CP0").Checked);
  EXPECT_EQ(r.C("ComboBox_WDTE").ItemIndex, 0);
}

TEST(Hex1214Load, CalibrationAndOscCalStepsOfEachGroup) {
  TTempDir dir;
  // A 14-bit file with words 0x2008 and 0x2009 and an OSCCAL word at 0x3FF;
  // the PIC16F676 group's file has one configuration word.
  const std::string calibration = dir.Write(
      "cal.hex",
      WithEnd(Rec(0, 0x07FE, {0x80, 0x34}) + "\r\n" + Rec(0, 0x400E, {0xFF, 0x0F, 0x11, 0x11, 0x02, 0x00}) + "\r\n"));
  const std::string calibration676 =
      dir.Write("cal676.hex", WithEnd(Rec(0, 0x07FE, {0x80, 0x34}) + "\r\n" + Rec(0, 0x400E, {0xFF, 0x0F}) + "\r\n"));
  // A 12-bit file with the OSCCAL word, the backup and a configuration word.
  const std::string osccal = dir.Write("osc.hex", WithEnd(Rec(0, 0x07FE, {0x26, 0x0C}) + "\r\n" +
                                                              Rec(0, 0x0808, {0x24, 0x0C}) + "\r\n" +
                                                              Rec(0, 0x1FFE, {0xE5, 0x0F}) + "\r\n"));
  // Each case names a device, prepares its form, loads a file and looks at the words where the
  // form could keep its own value or take the file's. The prepared values differ from those in the
  // files, so the source of a word can be told from its value.
  struct Case {
    const char *Name, *Device;
    // True clears CheckBox_Protect before the load. While it is set, these forms keep the
    // calibration or OSCCAL values they hold.
    bool Unprotect;
    std::string File;
    // Prepare runs before the load and may be empty; Check runs after it.
    std::function<void(TForm1214Rig &)> Prepare, Check;
    bool Outside = false;  // the file holds data outside the device: loaded as the user asks
  } cases[] = {
      {"PIC16F946 protected: the device's calibration words", "PIC16F946", false, calibration,
       [](TForm1214Rig &r) { r.Form->Variables().CalibrationWords = {0x0AAA, 0x0001}; },
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x2008), 0x0AAA);
         EXPECT_EQ(r.W(0x2009), 0x0001);
       }},
      {"PIC16F946 unprotected: the file's, kept and shown", "PIC16F946", true, calibration, {},
       [](TForm1214Rig &r) {
         // The file's second configuration-area word. Unprotected, it goes three ways: into the
         // image, into CalibrationWords and into the edits.
         EXPECT_EQ(r.W(0x2008), 0x1111);
         EXPECT_EQ(r.Form->Variables().CalibrationWords[0], 0x1111);
         EXPECT_EQ(r.Form->Variables().CalibrationWords[1], 0x0002);
         EXPECT_EQ(r.C("Edit_CALW2").Text, "0002");
       }},
      {"PIC16F785: always the device's", "PIC16F785", false, calibration,
       [](TForm1214Rig &r) { r.Form->Variables().CalibrationWords = {0x0AAA, 0x0001}; },
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x2008), 0x0AAA);
         // Only the calibration words are kept; the configuration word beside them still comes
         // from the file.
         EXPECT_EQ(r.W(0x2007), 0x0FFF);
       }},
      {"PIC16F690 protected: the word held before the load", "PIC16F690", false, calibration,
       [](TForm1214Rig &r) { r.W(0x2008) = 0x0BBB; },
       [](TForm1214Rig &r) {
         // Here the kept value comes from the image itself, not from CalibrationWords, so it has
         // to be saved before the image is filled from the file.
         EXPECT_EQ(r.W(0x2008), 0x0BBB);
         // The word was put into the image without being shown, and a protected load doesn't
         // refresh the edit.
         EXPECT_EQ(r.C("Edit_CALW1").Text, "3FFF");
       }},
      {"PIC16F690 unprotected: the file's, shown", "PIC16F690", true, calibration, {},
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x2008), 0x1111);
         EXPECT_EQ(r.C("Edit_CALW1").Text, "1111");
       }},
      {"PIC16F639 protected", "PIC12F635", false, calibration,
       [](TForm1214Rig &r) {
         r.W(0x2008) = 0x0BBB;
         r.W(0x2009) = 0x0CCC;
       },
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x2008), 0x0BBB);
         EXPECT_EQ(r.W(0x2009), 0x0CCC);
       }},
      {"PIC16F639 unprotected", "PIC16F636", true, calibration, {},
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x2009), 0x0002);
         EXPECT_EQ(r.C("Edit_CALW2").Text, "0002");
       }},
      {"PIC16F676 protected: OSCCAL from the edit, band gap from the combo box", "PIC16F676", false, calibration676,
       [](TForm1214Rig &r) {
         r.C("Edit_OSCCAL").Text = "3450";
         // The two top bits of 0x21FF are 10, which is index 2 of the band gap box. They must be
         // shown before the load, because the form takes them from the control.
         r.W(0x2007) = 0x21FF;
         r.Form->ShowConfigWords();
       },
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x3FF), 0x3450);
         // The file's 0x0FFF with the band gap bits 0x2000 of the control put over it. The
         // unprotected case below keeps the file's 0x0FFF as it is.
         EXPECT_EQ(r.W(0x2007), 0x2FFF);
         EXPECT_EQ(r.C("ComboBox_BG").ItemIndex, 2);
       }},
      {"PIC16F676 unprotected: the file's OSCCAL, shown", "PIC12F629", true, calibration676, {},
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x3FF), 0x3480);
         EXPECT_EQ(r.C("Edit_OSCCAL").Text, "3480");
         EXPECT_EQ(r.W(0x2007), 0x0FFF);
       }},
      {"PIC16F505 protected: the edits", "PIC16F505", false, osccal,
       [](TForm1214Rig &r) {
         r.C("Edit_OSCCAL").Text = "0C10";
         r.C("Edit_OSCCALbkp").Text = "0C12";
       },
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x3FF), 0x0C10);
         // The backup is the word behind the four IDs: 0x400 to 0x403, then 0x404, which is byte
         // 0x0808 in the file.
         EXPECT_EQ(r.W(0x404), 0x0C12);
         EXPECT_EQ(r.W(0x7FF), 0x0FE5);
       }},
      {"PIC16F505 unprotected: the file's, the backup too", "PIC16F505", true, osccal, {},
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x3FF), 0x0C26);
         EXPECT_EQ(r.W(0x404), 0x0C24);
         EXPECT_EQ(r.C("Edit_OSCCAL").Text, "0C26");
         EXPECT_EQ(r.C("Edit_OSCCALbkp").Text, "0C24");
         // The low three bits of 0x0FE5 are 101, index 5.
         EXPECT_EQ(r.C("ComboBox_FOSC").ItemIndex, 5);
       }},
      {"PIC12F509 unprotected", "PIC12F509", true, osccal, {},
       [](TForm1214Rig &r) {
         EXPECT_EQ(r.W(0x3FF), 0x0C26);
         EXPECT_EQ(r.W(0x404), 0x0C24);
         EXPECT_EQ(r.W(0x7FF), 0x0FE5);
       }},
      {"PIC12F508 protected: the backup comes from the edit", "PIC12F508", false, osccal,
       [](TForm1214Rig &r) { r.C("Edit_OSCCALbkp").Text = "0C20"; },
       [](TForm1214Rig &r) {
         // This device ends at word 0x1FF, so the file's OSCCAL at word 0x3FF lies outside it and
         // the load has to ask.
         EXPECT_EQ(r.W(0x1FF), 0x0FFF);
         EXPECT_EQ(r.W(0x204), 0x0C20);
         // In this device's image word 0x3FF is the configuration. It must hold the file's 0x0FE5
         // and not the 0x0C26 that the file has at the same word number.
         EXPECT_EQ(r.W(0x3FF), 0x0FE5);
       },
       true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TForm1214Rig r(c.Device);
    if (c.Unprotect) { ASSERT_TRUE(r.Form->Controls.UserCheck("CheckBox_Protect", false)); }
    if (c.Prepare) c.Prepare(r);
    // Queued for all cases but needed only by the one with data outside. The count of boxes below
    // shows that the others didn't ask.
    r.Presenter.Answers = {TModalResult::Yes};
    ASSERT_TRUE(r.Form->LoadHexFile(c.File).Good());
    c.Check(r);
    // The files' configuration word 0x0FFF clears bits some forms force:
    // the load says so as well.
    EXPECT_EQ(r.Presenter.Shown.size() - (r.Form->ConfigNote().empty() ? 0u : 1u), c.Outside ? 1u : 0u);
  }
}

TEST(Hex1214Load, AMissingFileChangesNothingAndAnUnreadableOneIsReported) {
  TTempDir dir;
  TForm1214Rig r("PIC16F877A");
  r.W(0) = 0x0042;
  const THexFileResult missing = r.Form->LoadHexFile(dir.File("none.hex"));
  EXPECT_EQ(missing.Status, THexStatus::Missing);
  EXPECT_EQ(r.W(0), 0x0042);
  // A missing file is told to the caller by its status alone; the form shows no box for it.
  EXPECT_TRUE(r.Presenter.Shown.empty());
  // A folder in place of the file.
  fs::create_directory(dir.File("folder.hex"));
  const THexFileResult io = r.Form->LoadHexFile(dir.File("folder.hex"));
  EXPECT_EQ(io.Status, THexStatus::IoError);
  EXPECT_EQ(r.W(0), 0x0042);
  ASSERT_EQ(r.Presenter.Shown.size(), 1u);
  EXPECT_EQ(r.Presenter.Shown[0].Text, "\"" + dir.File("folder.hex") + "\" is a folder, not a HEX file");
}

TEST(Hex1214Load, AnEditWithoutANumberRefusesTheLoadBeforeAnyChange) {
  TTempDir dir;
  const std::string path = dir.Write("p.hex", WithEnd(Rec(0, 0, {0x00, 0x00}) + "\r\n"));
  TForm1214Rig r("PIC10F202");
  // The protected form takes the backup from this edit, so an empty one leaves the load without a
  // value to keep.
  r.C("Edit_OSCCALbkp").Text = "";
  r.W(0) = 0x0123;
  const THexFileResult res = r.Form->LoadHexFile(path);
  EXPECT_EQ(res.Status, THexStatus::Refused);
  EXPECT_EQ(res.Message, "OSCCAL Loc. backup: '' is not a valid hexadecimal number.");
  // The edits are read before the image is touched; read later, the refusal would leave a
  // half-loaded program.
  EXPECT_EQ(r.W(0), 0x0123);
  // Unprotected, the edits are not read.
  r.Form->Controls.UserCheck("CheckBox_Protect", false);
  EXPECT_TRUE(r.Form->LoadHexFile(path).Good());
  // The same empty edit no longer matters: unprotected, the values come from the file, whose word
  // 0 is 0x0000.
  EXPECT_EQ(r.W(0), 0x0000);
}

// ---------------------------------------------------- saving with the form

TEST(Hex1214Save, CalibrationAndOscCalStepsOfEachGroup) {
  TTempDir dir;
  struct Case {
    const char *Name, *Device;
    bool Unprotect;
    std::function<void(TForm1214Rig &)> Prepare;
    // The value 0xFFFF stands for a word that must be absent from the file. No saved word can have
    // it, as words are cut to 12 or 14 bits.
    std::vector<std::pair<uint32_t, uint16_t>> Words;  // word address in the file, value
  } cases[] = {
      {"PIC16F946 unprotected: the device's calibration words", "PIC16F946", true,
       [](TForm1214Rig &r) {
         // The three places the words could come from (CalibrationWords, the edits and the image)
         // are given different values, so the file tells which of them was saved.
         r.Form->Variables().CalibrationWords = {0x0AAA, 0x0001};
         r.Form->Controls.UserEdit("Edit_CALW1", "1234");  // not what is saved
       },
       {{0x2008, 0x0AAA}, {0x2009, 0x0001}}},
      {"PIC16F946 protected: the image's", "PIC16F946", false, [](TForm1214Rig &r) { r.W(0x2008) = 0x0BBB; },
       {{0x2008, 0x0BBB}}},
      {"PIC16F785", "PIC16F785", false,
       [](TForm1214Rig &r) {
         r.Form->Variables().CalibrationWords = {0x0AAA, 0x0001};
         // The image's value must lose against CalibrationWords on this device, although the form
         // is protected.
         r.W(0x2008) = 0x0BBB;
       },
       {{0x2008, 0x0AAA}, {0x2009, 0x0001}}},
      {"PIC16F690 unprotected: the edit", "PIC16F690", true,
       [](TForm1214Rig &r) { r.Form->Controls.UserEdit("Edit_CALW1", "FFFF"); }, {{0x2008, 0x3FFF}}},
      {"PIC16F639 unprotected: both edits", "PIC16F639", true,
       [](TForm1214Rig &r) {
         r.Form->Controls.UserEdit("Edit_CALW1", "0101");
         r.Form->Controls.UserEdit("Edit_CALW2", "0202");
       },
       {{0x2008, 0x0101}, {0x2009, 0x0202}}},
      {"PIC16F676 unprotected: the OSCCAL edit", "PIC16F676", true,
       [](TForm1214Rig &r) { r.Form->Controls.UserEdit("Edit_OSCCAL", "3480"); }, {{0x3FF, 0x3480}}},
      {"PIC16F676 protected: the image's", "PIC16F676", false, [](TForm1214Rig &r) { r.W(0x3FF) = 0x3470; },
       {{0x3FF, 0x3470}}},
      {"PIC10F206 unprotected: the OSCCAL edit; no backup in the file", "PIC10F206", true,
       [](TForm1214Rig &r) {
         // Lower-case digits are accepted in an edit.
         r.Form->Controls.UserEdit("Edit_OSCCAL", "0c26");
         r.Form->Controls.UserEdit("Edit_OSCCALbkp", "0C24");
       },
       {{0x1FF, 0x0C26}, {0x204, 0xFFFF}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TForm1214Rig r(c.Device);
    if (c.Unprotect) { ASSERT_TRUE(r.Form->Controls.UserCheck("CheckBox_Protect", false)); }
    c.Prepare(r);
    ASSERT_TRUE(r.Form->SaveHexFile(dir.File("s.hex")).Good());
    const TByteMap m = Parse(ReadFileBytes(dir.File("s.hex")));
    for (auto [address, value] : c.Words) {
      // The file counts bytes and the table counts words: word 0x1FF is found at byte 0x3FE.
      const bool present = m.Bytes.count(2 * address) != 0;
      if (value == 0xFFFF) {
        EXPECT_FALSE(present) << std::hex << address;
        continue;
      }
      ASSERT_TRUE(present) << std::hex << address;
      // Low byte first; the shift binds tighter than the or, so no parentheses are needed. A
      // missing high byte makes at throw and fails the case.
      EXPECT_EQ(m.Bytes.at(2 * address) | m.Bytes.at(2 * address + 1) << 8, value) << std::hex << address;
    }
  }
}

TEST(Hex1214Save, AnEditWithoutANumberWritesNoFile) {
  TTempDir dir;
  const std::string path = dir.Write("keep.hex", "old contents");
  for (const char *edit : {"Edit_ID4", "Edit_OSCCAL"}) {
    SCOPED_TRACE(edit);
    TForm1214Rig r("PIC16F676");
    // An unprotected form saves the OSCCAL edit, so that edit is checked as well; the ID edits are
    // needed in either state.
    r.Form->Controls.UserCheck("CheckBox_Protect", false);
    r.C(edit).Text = "G";
    // A word the controls don't show. If the save collected the configuration before it found the
    // bad edit, this zero would be overwritten.
    r.W(0x2007) = 0x0000;
    const THexFileResult res = r.Form->SaveHexFile(path);
    EXPECT_EQ(res.Status, THexStatus::Refused);
    EXPECT_EQ(ReadFileBytes(path), "old contents");
    EXPECT_EQ(r.W(0x2007), 0x0000);  // nothing collected
    ASSERT_EQ(r.Presenter.Shown.size(), 1u);
    EXPECT_EQ(r.Presenter.Shown[0].Text, EditCaption(edit) + ": 'G' is not a valid hexadecimal number.");
  }
  EXPECT_EQ(fs::directory_iterator(dir.Path())->path().filename(), "keep.hex");  // no temporary file left
}

TEST(Hex1214Save, AFailedSaveNamesThePathAndTheSystemsError) {
  TTempDir dir;
  struct Case {
    const char *Name;
    // Path is the target of the save. For the first case its folder is never made; for the second
    // a folder of that name is created below.
    std::string Path;
    const char *Error;
  } cases[] = {
      {"no such folder", dir.File("missing/x.hex"), "No such file or directory"},
      {"a folder in the way", dir.File("folder"), "Is a directory"},
  };
  fs::create_directory(dir.File("folder"));
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Name);
    TForm1214Rig r("PIC16F84A");
    // The form reports the system's own text for the error: ENOENT for the absent folder, EISDIR
    // for the folder in the way.
    const THexFileResult res = r.Form->SaveHexFile(c.Path);
    EXPECT_EQ(res.Status, THexStatus::IoError);
    ASSERT_EQ(r.Presenter.Shown.size(), 1u);
    EXPECT_EQ(r.Presenter.Shown[0].Text, "Can not write \"" + c.Path + "\": " + c.Error);
  }
  EXPECT_TRUE(fs::is_directory(dir.File("folder")));
  // Nothing was written into the folder that stood in the way, a temporary file included.
  EXPECT_TRUE(fs::is_empty(dir.File("folder")));
}

TEST(Hex1214Save, AnExistingFileKeepsItsContentsWhenTheSaveFails) {
  // Root passes permission checks: an immutable folder stops even root.
  TTempDir dir;
  // The old file has to be written before the folder is locked, as an immutable folder takes no
  // new entries.
  const std::string folder = dir.File("locked");
  fs::create_directory(folder);
  const std::string path = folder + "/old.hex";
  { std::ofstream(path) << "old contents"; }
  // Needs chattr, the right to use it and a file system with the attribute; otherwise the test is
  // skipped.
  if (RunProgram({"chattr", "+i", folder}) != 0) GTEST_SKIP() << "the file system has no immutable folders";
  // Unlocks the folder on every way out, a failed assertion included. It is declared after dir and
  // therefore destroyed before it, so the temporary folder can be removed again.
  struct TUnlock {
    std::string Folder;
    ~TUnlock() { RunProgram({"chattr", "-i", Folder}); }
  } unlock{folder};
  TForm1214Rig r("PIC16F84A");
  const THexFileResult res = r.Form->SaveHexFile(path);
  EXPECT_EQ(res.Status, THexStatus::IoError);
  // An immutable folder still lets its existing files be written, but takes no new or renamed
  // entry. The refusal thus shows that the save needs a change in the folder and doesn't overwrite
  // the old file in place.
  EXPECT_EQ(res.Message, "Can not write \"" + path + "\": Operation not permitted");
  EXPECT_EQ(ReadFileBytes(path), "old contents");
}

TEST(Hex1214Save, SaveLoadSaveIsByteIdenticalOnEveryDevice) {
  TTempDir dir;
  TForm1214Rig r;
  for (const TDeviceData &d : Devices1214()) {
    SCOPED_TRACE(d.DeviceName);
    r.Open(d.DeviceName);
    const std::string first = SaveWithPattern(r, dir.File("1.hex"));
    // A new form for each device, so that whatever is in the second file has passed through the
    // first one.
    TForm1214Rig back(d.DeviceName);
    ASSERT_TRUE(back.Form->LoadHexFile(dir.File("1.hex"), THexOutside::Refuse).Good());  // all of it fits
    ASSERT_TRUE(back.Form->SaveHexFile(dir.File("2.hex")).Good());
    // Compares the texts, not the images: record lengths, order and checksums have to match too.
    // Data that the load loses or a control changes shows up here.
    ASSERT_EQ(ReadFileBytes(dir.File("2.hex")), first);
  }
}

// ---------------------------------------------------- against the assembler

namespace {

// A device and the configuration to assemble for it. The form must be able to show every bit of
// the value, because the test expects the same word back after the controls have been collected.
struct TGpasmCase {
  const char *Device;
  uint16_t Config;   // shown and collected by the form unchanged
  uint16_t Config2;  // 0: one word
};

// One device of every group and shape.
const TGpasmCase GpasmCases[] = {
    {"PIC16F946", 0x3F72, 0},    {"PIC16F877A", 0x3F72, 0},  {"PIC16F877", 0x3F72, 0},   {"PIC16F872", 0x3F72, 0},
    {"PIC16F819", 0x3F62, 0},    {"PIC16F785", 0x2F72, 0},   {"PIC16F767", 0x3F62, 0x3FBE}, {"PIC16F716", 0x3FF2, 0},
    {"PIC16F689", 0x3F72, 0},    {"PIC12F635", 0x3F72, 0},   {"PIC12F675", 0x31F4, 0},   {"PIC16F628A", 0x3F62, 0},
    {"PIC16F628", 0x3F62, 0},    {"PIC16F627", 0x3F62, 0},   {"PIC16F505", 0x0FF2, 0},   {"PIC16F87", 0x3F62, 0x3FFC},
    {"PIC16F84A", 0x3FF2, 0},    {"PIC16F83", 0x3FF2, 0},    {"PIC16F74", 0x3FF2, 0},    {"PIC16F72", 0x3FB2, 0},
    {"PIC16F57", 0x0FFA, 0},     {"PIC12F509", 0x0FEA, 0},   {"PIC10F200", 0x0FEB, 0},
};

// Writes a small program that touches each area of the device: two instructions at 0, one near the
// end of the program memory, the IDs, the configuration and, where there is one, the EEPROM.
std::string Source(const TDeviceData &d, const TGpasmCase &c) {
  // Turns off gpasm's message 302, the reminder about register banks.
  std::string s = "\terrorlevel -302\n";
  // With two configuration words the directive has to name the address of each; with one it can be
  // left out. Four digits and an h keep the numbers valid, since a number that began with a letter
  // would be taken for a name.
  if (c.Config2) {
    s += "\t__config 0x2007, " + IntToHex(c.Config, 4) + "h\n";
    s += "\t__config 0x2008, " + IntToHex(c.Config2, 4) + "h\n";
  } else {
    s += "\t__config " + IntToHex(c.Config, 4) + "h\n";
  }
  // __idlocs puts one hexadecimal digit into each ID word, so 0x1234 gives the IDs 1, 2, 3 and 4.
  s += "\t__idlocs 0x1234\n\torg 0\n\tmovlw 0x55\n\tgoto 0\n";
  // Near the end but clear of the last word, which is the OSCCAL word on some devices and isn't
  // taken from a file by a protected form.
  s += "\torg " + IntToHex(d.ProgramWords - 3, 4) + "h\n\tmovlw 0xAA\n";
  if (d.HasEeprom()) s += "\torg 0x2100\n\tde 0x01, 0x02, 0x7F, 0x80, 0xFF\n";
  return s + "\tend\n";
}

// The lines of gpdasm's listing of a file.
std::vector<std::string> Disassembly(const std::string &device, const std::string &hex, bool *ok) {
  // Collects what the program prints. Its exit status goes back through ok, so the caller can
  // assert on it; the processor name is the device's without "PIC", in lower case.
  std::string out;
  *ok = RunProgram({"gpdasm", "-p", LowerCase(device.substr(3)), hex}, &out) == 0;
  return SplitLines(out);
}

}  // namespace

TEST(Hex1214Gpasm, FilesOfTheAssemblerLoadSaveAndLoadAgain) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  TTempDir dir;
  // Collects the groups that were met; the comparison at the end fails when a group has no entry
  // in GpasmCases.
  std::set<TGroup1214> groups;
  for (const TGpasmCase &c : GpasmCases) {
    SCOPED_TRACE(c.Device);
    // The pointer is used unchecked, so each name in the table has to be a known device.
    const TDeviceData &d = *FindDevice1214(c.Device);
    groups.insert(d.Group);
    const std::string asmPath = dir.Write(d.ShortName() + ".asm", Source(d, c));
    const std::string gpHex = dir.File(d.ShortName() + "_gp.hex"), ours = dir.File(d.ShortName() + "_ours.hex");
    std::string out;
    ASSERT_EQ(RunProgram({"gpasm", "-p", LowerCase(d.ShortName()), "-o", gpHex, asmPath}, &out), 0) << out;

    TForm1214Rig r(c.Device);
    ASSERT_TRUE(r.Form->LoadHexFile(gpHex, THexOutside::Refuse).Good());  // the assembler's file fits its device
    // The opcode with its operand: 0xC00 or 0x3000 for the two cores, plus 0x55.
    EXPECT_EQ(r.W(0), d.Is12Bit() ? 0x0C55 : 0x3055);  // movlw 0x55
    EXPECT_EQ(r.C("Edit_ID1").Text, "0001");
    EXPECT_EQ(r.Config(), c.Config);
    // The fourth byte of the de line. Its top bit is set, so a cell cut to 7 bits would be
    // noticed.
    if (d.HasEeprom()) { EXPECT_EQ(r.State.EepromImage[3], 0x80); }
    const std::vector<uint16_t> loaded(r.State.WordImage.begin(), r.State.WordImage.end());
    const std::vector<uint8_t> eeprom(r.State.EepromImage.begin(), r.State.EepromImage.end());
    ASSERT_TRUE(r.Form->SaveHexFile(ours).Good());
    // The saved file holds every byte of the assembler's file where the map has it.
    const TByteMap theirs = Parse(ReadFileBytes(gpHex)), mine = Parse(ReadFileBytes(ours));
    // Compared in one direction only: the saved file covers the whole memory and also holds erased
    // words, which the assembler's file leaves out.
    for (auto [address, byte] : theirs.Bytes) {
      ASSERT_TRUE(mine.Bytes.count(address)) << std::hex << address;
      EXPECT_EQ(mine.Bytes.at(address), byte) << std::hex << address;
    }
    // Loaded again: the same images.
    TForm1214Rig again(c.Device);
    ASSERT_TRUE(again.Form->LoadHexFile(ours).Good());
    // Compares the whole image, parts outside the device's areas included, with the copy made
    // before the save.
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), again.State.WordImage.begin()));
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end(), again.State.EepromImage.begin()));
    // Saved again: the same bytes.
    ASSERT_TRUE(again.Form->SaveHexFile(dir.File("again.hex")).Good());
    EXPECT_EQ(ReadFileBytes(dir.File("again.hex")), ReadFileBytes(ours));
    // gpdasm reads our file, and lists every word of the assembler's file alike.
    bool okTheirs = false, okOurs = false;
    const std::vector<std::string> listTheirs = Disassembly(c.Device, gpHex, &okTheirs);
    const std::vector<std::string> listOurs = Disassembly(c.Device, ours, &okOurs);
    ASSERT_TRUE(okTheirs);
    ASSERT_TRUE(okOurs);
    // A set, because the two listings can't be compared line by line: ours has the erased words
    // between the assembler's lines. Each of those lines carries its address, so finding it
    // anywhere is enough.
    const std::set<std::string> oursSet(listOurs.begin(), listOurs.end());
    for (const std::string &line : listTheirs)
      if (!Trim(line).empty()) { EXPECT_TRUE(oursSet.count(line)) << line; }
  }
  // Fails when a group is added to the device table without a case here.
  EXPECT_EQ(groups.size(), Groups1214().size());
}

// A file of the assembler with the in-circuit debugger on: the form shows
// the bit and Save HEX keeps it, on every member of the PIC16F777 group.
// (DEBUG, bit 11, was a forced one: _DEBUG_ON, 0x37EA, became 0x3FEA.)
TEST(Hex1214Gpasm, TheDebuggerBitOfTheFileIsKept) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TTempDir dir;
  for (const char *device : {"PIC16F737", "PIC16F747", "PIC16F767", "PIC16F777"}) {
    SCOPED_TRACE(device);
    const std::string chip = LowerCase(std::string(device).substr(3));
    // Uses the symbols of the assembler's own include file, so the bit comes from gpasm's
    // definition of the chip and not from a number written in this test.
    const std::string src = dir.Write("debug.asm", "\tprocessor " + chip + "\n\tinclude <p" + chip +
                                                       ".inc>\n\t__config _CONFIG1, _DEBUG_ON & _HS_OSC & _WDT_OFF\n"
                                                       "\torg 0\n\tgoto 0\n\tend\n");
    const std::string hex = dir.File("debug.hex"), saved = dir.File("saved.hex");
    std::string out;
    ASSERT_EQ(RunProgram({"gpasm", "-q", "-o", hex, src}, &out), 0) << out;
    TForm1214Rig r(device);
    ASSERT_TRUE(r.Form->LoadHexFile(hex, THexOutside::Refuse).Good());
    // The debugger bit is active low: clear in the file, it is shown as the first entry.
    EXPECT_EQ(r.C("ComboBox_DEBUG").ItemIndex, 0);  // "Enabled"
    ASSERT_TRUE(r.Form->SaveHexFile(saved).Good());
    const TByteMap m = Parse(ReadFileBytes(saved));
    // The configuration word is at byte 0x400E, twice 0x2007. 0x37EA and 0x3FEA differ only in
    // 0x0800, bit 11.
    EXPECT_EQ(m.Bytes.at(0x400E) | m.Bytes.at(0x400F) << 8, 0x37EA);
  }
}
