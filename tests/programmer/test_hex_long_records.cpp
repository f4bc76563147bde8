// Intel HEX records of every length the format allows (0 to 255 data
// bytes): a file in long records loads on the 12-bit, 14-bit and PIC18
// forms as the same bytes in records of 16 do, and as gpdasm reads them.
// (Only the first 128 characters of a line were read: a record of more than
// 58 data bytes was refused, "the record's length does not match its byte
// count".)
#include <gtest/gtest.h>

#include "Form1214Rig.h"
#include "HexRecordFiles.h"
#include "Program18Rig.h"
#include "TestSupport.h"
#include "platform/StrUtils.h"
#include "programmer/devices/unIntelHex.h"

using hexrecords::GpdasmWords, hexrecords::InRecordsOf, hexrecords::LongRecordLengths;

namespace {

std::map<uint32_t, uint8_t> Parsed(const std::string &text, THexFileResult &r) {
  std::map<uint32_t, uint8_t> bytes;
  r = ParseHexText(text, [&](uint32_t a, std::span<const uint8_t> b) {
    for (size_t i = 0; i < b.size(); ++i) bytes[a + uint32_t(i)] = b[i];
  });
  return bytes;
}

// `n` bytes of program: words of `opcode` with a literal that changes from
// word to word.
std::vector<uint8_t> Program(size_t n, uint8_t opcode) {
  std::vector<uint8_t> bytes(n);
  for (size_t i = 0; i < n; ++i) bytes[i] = i % 2 ? opcode : uint8_t(i * 7 + 3);
  return bytes;
}

}  // namespace

// Every length from 0 to 255 is one record; a line longer than the longest
// record, or a record with characters beyond its count, is a length error
// at its line.
TEST(HexLongRecords, EveryLengthTheFormatAllowsIsARecord) {
  for (size_t n = 0; n <= 255; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i ^ 0xA5);
    const std::string text = hexrecords::Record(0x100, 0, data) + hexrecords::Record(0, 0, {1}) + ":00000001FF\r\n";
    THexFileResult r;
    const auto bytes = Parsed(text, r);
    ASSERT_TRUE(r.Good()) << r.Message;
    ASSERT_EQ(bytes.size(), n + 1);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(bytes.at(0x100 + uint32_t(i)), data[i]);
  }
  const std::string full = hexrecords::Record(0, 0, std::vector<uint8_t>(255, 0x11));
  ASSERT_EQ(full.size(), THexReader::MaxRecordChars + 2);
  const std::string longer = full.substr(0, full.size() - 2) + "00\r\n";  // a byte beyond the count
  const std::string muchLonger = full.substr(0, full.size() - 2) + std::string(600, '0') + "\r\n";
  for (const std::string &bad : {longer, muchLonger}) {
    THexFileResult r;
    Parsed(";\r\n" + bad + ":00000001FF\r\n", r);
    EXPECT_EQ(r.Status, THexStatus::FormatError);
    EXPECT_EQ(r.Fault, THexFault::Length);
    EXPECT_EQ(r.Line, 2);
  }
}

// The forms of both families load files in records of 59, 60, 64, 128, 252
// and 255 bytes: the images hold what gpdasm reads from the same bytes.
TEST(HexLongRecords, TheFormsLoadWhatGpdasmReads) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  TTempDir dir;
  struct TCase {
    const char *Device;
    size_t Bytes;
    uint8_t Opcode;  // high byte of every word: MOVLW
  } cases[] = {{"PIC12F508", 1000, 0x0C}, {"PIC16F877A", 2000, 0x30}, {"PIC18F452", 2000, 0x0E}, {"PIC18F4520", 2000, 0x0E}};
  for (const TCase &c : cases) {
    const std::vector<uint8_t> bytes = Program(c.Bytes, c.Opcode);
    const bool pic18 = std::string(c.Device).rfind("PIC18", 0) == 0;
    const std::string processor = LowerCase(std::string("p") + (c.Device + 3));
    const std::string shortFile = dir.Write(std::string(c.Device) + "-16.hex", InRecordsOf(bytes, 16));
    bool ok = false;
    const std::map<uint32_t, uint16_t> oracle = GpdasmWords(processor, shortFile, ok);
    ASSERT_TRUE(ok) << c.Device;
    ASSERT_EQ(oracle.size(), c.Bytes / 2) << c.Device;
    for (size_t length : LongRecordLengths) {
      SCOPED_TRACE(std::string(c.Device) + ", records of " + std::to_string(length) + " bytes");
      const std::string file =
          dir.Write(std::string(c.Device) + "-" + std::to_string(length) + ".hex", InRecordsOf(bytes, length));
      if (length <= 252) {
        bool longOk = false;
        EXPECT_EQ(GpdasmWords(processor, file, longOk), oracle);
        EXPECT_TRUE(longOk);
      }
      std::map<uint32_t, uint16_t> loaded;
      THexFileResult r;
      if (pic18) {
        TProgram18Rig rig(c.Device);
        r = rig.Form->LoadHexFile(file, THexOutside::Refuse);
        for (const auto &[address, word] : oracle) loaded[address] = uint16_t(rig.B(address) | rig.B(address + 1) << 8);
      } else {
        TForm1214Rig rig(c.Device);
        r = rig.Form->LoadHexFile(file, THexOutside::Refuse);
        for (const auto &[address, word] : oracle) loaded[address] = rig.W(address);
      }
      ASSERT_TRUE(r.Good()) << r.Message;
      EXPECT_EQ(loaded, oracle);
    }
  }
}
