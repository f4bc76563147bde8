// TERVANTO --batch on the simulated programmer, the chip's file compared
// byte for byte: a HEX file whose Ctrl-Z stands before records writes
// nothing in either family, a Ctrl-Z at its end writes what an end-of-file
// record would, and a PIC18F4431 file's configuration reaches the chip as
// the file holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "TestSupport.h"
#include "platform/NumberText.h"
#include "programmer/devices/unDeviceData18.h"
#include "programmer/devices/unHexMap18.h"
#include "programmer/devices/unIntelHex.h"
#include "TreePaths.h"

namespace {

std::string Line(uint8_t type, uint16_t address, std::vector<uint8_t> data) {
  return HexRecordLine(type, address, data) + "\r\n";
}
const std::string EndRecord = ":00000001FF\r\n";

// Records of 14-bit words from word address `at`, low byte first.
std::string Words(uint32_t at, const std::vector<uint16_t> &words) {
  std::string out;
  for (size_t i = 0; i < words.size(); i += 8) {
    std::vector<uint8_t> data;
    for (size_t k = i; k < words.size() && k < i + 8; ++k) {
      data.push_back(uint8_t(words[k] & 0xFF));
      data.push_back(uint8_t(words[k] >> 8));
    }
    out += Line(0, uint16_t((at + i) * 2), data);
  }
  return out;
}

std::vector<uint16_t> Program14(size_t n, uint16_t salt) {
  std::vector<uint16_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = uint16_t((i * 7 + salt) & 0x3FFF);
  return w;
}
std::vector<uint8_t> Bytes(size_t n, uint8_t salt) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 13 + salt);
  return b;
}

// A PIC16F877A file in two parts: the program, then the IDs, EEPROM and
// configuration word.
std::string Head877(uint16_t salt) { return Words(0, Program14(24, salt)); }
std::string Tail877(uint16_t salt) {
  std::vector<uint16_t> cells;
  for (uint8_t b : Bytes(16, uint8_t(salt))) cells.push_back(b);
  return Words(0x2000, {1, 2, 3, 4}) + Words(0x2100, cells) + Words(0x2007, {0x3F3A});
}

// A PIC18F4520 file in two parts: three lines of program, then the IDs,
// EEPROM and configuration.
std::string Head18(uint8_t salt) {
  return Line(4, 0, {0x00, 0x00}) + Line(0, 0, Bytes(16, salt)) + Line(0, 0x10, Bytes(16, uint8_t(salt + 1)));
}
std::string Tail18(uint8_t salt) {
  return Line(0, 0x20, Bytes(16, uint8_t(salt + 2))) + Line(4, 0, {0x00, 0x20}) + Line(0, 0, {1, 2, 3, 4, 5, 6, 7, 8}) +
         Line(4, 0, {0x00, 0xF0}) + Line(0, 0, Bytes(8, salt)) + Line(4, 0, {0x00, 0x30}) +
         Line(0, 1, {0x02, 0x1E, 0x1E, 0x00, 0x81, 0x81});
}

// The two texts are the same; else the first line where they differ.
testing::AssertionResult SameText(const std::string &actual, const std::string &expected) {
  if (actual == expected) return testing::AssertionSuccess();
  size_t line = 1, at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    if (actual[at] == '\n') ++line;
    ++at;
  }
  auto lineAt = [&](const std::string &t) {
    const size_t start = t.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
    return t.substr(from, t.find('\r', from) - from);
  };
  return testing::AssertionFailure() << "line " << line << ": \"" << lineAt(actual) << "\", expected \""
                                     << lineAt(expected) << "\"";
}

struct TBatch {
  int Status = -1;
  std::string Out;
};

TBatch RunTervanto(std::vector<std::string> args) {
  args.insert(args.begin(), {TreeTervanto(), "--batch"});
  TBatch b;
  TRunOptions o;
  o.TimeoutSeconds = 300;
  b.Status = RunProgram(args, &b.Out, o);
  return b;
}

}  // namespace

// A Ctrl-Z with records after it: the file is refused at the Ctrl-Z's line,
// exit status 1, and no chip changes. (A PIC18 file was cut short there and
// written without a word: its IDs, EEPROM and configuration were missing.)
// A Ctrl-Z that ends the file writes what the end-of-file record would.
TEST(TervantoBatchFiles, ACtrlZBeforeRecordsWritesNothing) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips"), simulate = "--simulate=" + chips;
  struct TFamily {
    const char *Device;
    std::string Head, Tail;
  } families[] = {{"PIC18F4520", Head18(0x40), Tail18(0x40)}, {"PIC16F877A", Head877(9), Tail877(9)}};
  // The chips hold programs of their own.
  for (const TFamily &f : {TFamily{"PIC18F4520", Head18(1), Tail18(1)}, TFamily{"PIC16F877A", Head877(1), Tail877(1)}}) {
    const TBatch b = RunTervanto({simulate, "-w", "-f", dir.Write("own.hex", f.Head + f.Tail + EndRecord), "-p", f.Device});
    ASSERT_EQ(b.Status, 0) << b.Out;
  }
  std::map<std::string, std::string> kept;
  for (const TFamily &f : families) kept[f.Device] = ReadFileBytes(chips + "/" + f.Device + ".hex");

  for (const TFamily &f : families) {
    SCOPED_TRACE(f.Device);
    // Line 4 holds the Ctrl-Z (after three lines of program); the records
    // after it would be cut off.
    ASSERT_EQ(std::count(f.Head.begin(), f.Head.end(), '\n'), 3);
    for (const std::string &text : {f.Head + "\x1A\r\n" + f.Tail + EndRecord, f.Head + "\x1A" + f.Tail + EndRecord}) {
      const std::string path = dir.Write("ctrlz.hex", text);
      const TBatch b = RunTervanto({simulate, "-w", "-v", "-f", path, "-p", f.Device});
      EXPECT_EQ(b.Status, 1) << b.Out;
      EXPECT_NE(b.Out.find("Error: Error at line 4 of \"" + path +
                           "\": the text ends here with a Ctrl-Z, but records follow it\n"),
                std::string::npos)
          << b.Out;
      EXPECT_EQ(b.Out.find("SUCCESS"), std::string::npos) << b.Out;
      for (const auto &[device, bytes] : kept) EXPECT_TRUE(SameText(ReadFileBytes(chips + "/" + device + ".hex"), bytes)) << device;
    }
  }

  // A Ctrl-Z in place of the end-of-file record, or after it, with nothing
  // but line ends behind it: the chip gets what the plain file gives it.
  for (const TFamily &f : families) {
    SCOPED_TRACE(f.Device);
    const std::string plainChips = dir.File("plain"), zChips = dir.File("z");
    TBatch b = RunTervanto({"--simulate=" + plainChips, "-w", "-v", "-f", dir.Write("plain.hex", f.Head + f.Tail + EndRecord),
                            "-p", f.Device});
    ASSERT_EQ(b.Status, 0) << b.Out;
    for (const std::string &text : {f.Head + f.Tail + "\x1A", f.Head + f.Tail + EndRecord + "\x1A\r\n"}) {
      std::filesystem::remove_all(zChips);
      b = RunTervanto({"--simulate=" + zChips, "-w", "-v", "-f", dir.Write("z.hex", text), "-p", f.Device});
      EXPECT_EQ(b.Status, 0) << b.Out;
      EXPECT_NE(b.Out.find("Verification SUCCESS!"), std::string::npos) << b.Out;
      EXPECT_TRUE(SameText(ReadFileBytes(zChips + "/" + f.Device + ".hex"), ReadFileBytes(plainChips + "/" + f.Device + ".hex")));
    }
  }
}

// A PIC18F4431 file that puts FLTA, the SSP, PWM4 and the Timer0/5 clock
// on their PORTD pins (CONFIG3H = 0x00) programs the chip with them there:
// the chip's file is the file's contents. (The form wrote 0x1D into
// CONFIG3H whatever the file held, and the verification passed.)
TEST(TervantoBatchFiles, APic18F4431FilesMultiplexersReachTheChip) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  const Pic18::TDeviceData &d = *Pic18::FindDevice18("PIC18F4431");
  Pic18::TConfigBytes config = d.DefaultConfig;
  config[5] = 0x00;  // MCLR off (RE3 an input), every multiplexer on PORTD
  config[1] = 0x02;  // HS
  const std::vector<uint8_t> program = Bytes(64, 0x21), eeprom = Bytes(256, 0x5C);
  std::string text = Line(4, 0, {0x00, 0x00});
  for (uint16_t a = 0; a < program.size(); a += 16)
    text += Line(0, a, std::vector<uint8_t>(program.begin() + a, program.begin() + a + 16));
  text += Line(4, 0, {0x00, 0x20}) + Line(0, 0, {9, 8, 7, 6, 5, 4, 3, 2}) + Line(4, 0, {0x00, 0xF0});
  for (uint16_t a = 0; a < eeprom.size(); a += 8)
    text += Line(0, a, std::vector<uint8_t>(eeprom.begin() + a, eeprom.begin() + a + 8));
  text += Line(4, 0, {0x00, 0x30}) + Line(0, 0, std::vector<uint8_t>(config.begin(), config.end())) + EndRecord;
  const std::string path = dir.Write("mux.hex", text);

  const TBatch b = RunTervanto({"--simulate=" + chips, "-w", "-v", "-f", path, "-p", "PIC18F4431"});
  ASSERT_EQ(b.Status, 0) << b.Out;
  EXPECT_NE(b.Out.find("Verification SUCCESS!"), std::string::npos) << b.Out;

  // The chip holds the file: program, IDs, EEPROM, and the configuration in
  // every bit the chip has (the others read 0).
  std::vector<uint8_t> image(Pic18::ProgramImageBytes, 0xFF), cells(Pic18::EepromImageBytes, 0xFF);
  std::copy(program.begin(), program.end(), image.begin());
  for (uint8_t i = 0; i < 8; ++i) image[Pic18::IdAddress + i] = uint8_t(9 - i);
  for (int k = 0; k < Pic18::ConfigByteCount; ++k)
    image[Pic18::ConfigAddress + uint32_t(k)] = uint8_t(config[size_t(k)] & d.Implemented[size_t(k)]);
  std::copy(eeprom.begin(), eeprom.end(), cells.begin());
  const std::string chip = ReadFileBytes(chips + "/PIC18F4431.hex");
  EXPECT_TRUE(SameText(chip, Pic18::HexText(d, image, cells)));
  const size_t record = chip.find(":0E000000");
  ASSERT_NE(record, std::string::npos);
  EXPECT_EQ(chip.substr(record + 9 + 10, 2), "00") << chip.substr(record, 37);  // CONFIG3H
}
