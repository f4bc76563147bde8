// HEX files joined with cat: an application and a boot block built apart by
// the assembler, each ending with its own end-of-file record. The records
// after the first end-of-file record load as well, on the 14-bit and the
// PIC18 forms alike. (The boot block and the EEPROM data of the second file
// were dropped without a word, and the write verified.)
#include <gtest/gtest.h>

#include "Form1214Rig.h"
#include "Program18Rig.h"
#include "TestSupport.h"
#include "programmer/devices/unIntelHex.h"

namespace {

// gpasm builds both sources; the result is the text of the two files one
// after the other, written as `joined.hex`.
std::string JoinedFile(TTempDir &dir, const std::string &app, const std::string &boot) {
  const std::string a = dir.Write("app.asm", app), b = dir.Write("boot.asm", boot);
  std::string out;
  EXPECT_EQ(RunProgram({"gpasm", "-q", "-o", dir.File("app.hex"), a}, &out), 0) << out;
  EXPECT_EQ(RunProgram({"gpasm", "-q", "-o", dir.File("boot.hex"), b}, &out), 0) << out;
  return dir.Write("joined.hex", ReadFileBytes(dir.File("app.hex")) + ReadFileBytes(dir.File("boot.hex")));
}

}  // namespace

const char *const App877A =
    "\tprocessor 16f877a\n\tinclude <p16f877a.inc>\n"
    "\t__config _HS_OSC & _WDT_OFF & _LVP_OFF\n"
    "\torg 0\nstart\tmovlw 0x55\n\tmovwf PORTB\n\tgoto start\n\tend\n";
const char *const Boot877A =
    "\tprocessor 16f877a\n\tinclude <p16f877a.inc>\n"
    "\torg 0x1F00\n\tmovlw 0xAA\n\treturn\n\torg 0x2100\n\tde 1, 2, 3\n\tend\n";
const char *const App452 =
    "\tprocessor 18f452\n\tinclude <p18f452.inc>\n"
    "\tconfig OSC=HS, WDT=OFF, LVP=OFF\n"
    "\torg 0\nstart\tmovlw 0x55\n\tmovwf PORTB, A\n\tbra start\n\tend\n";
const char *const Boot452 =
    "\tprocessor 18f452\n\tinclude <p18f452.inc>\n"
    "\torg 0x7F00\n\tmovlw 0xAA\n\treturn\n\torg 0xF00000\n\tde 1, 2, 3\n\tend\n";

TEST(HexJoined, The14BitFormLoadsTheRecordsAfterTheFirstEndRecord) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TTempDir dir;
  const std::string hex = JoinedFile(dir, App877A, Boot877A);
  TForm1214Rig r("PIC16F877A");
  const THexFileResult res = r.Form->LoadHexFile(hex, THexOutside::Refuse);
  ASSERT_TRUE(res.Good()) << res.Message;
  EXPECT_EQ(r.W(0), 0x3055);       // movlw 0x55 of the application
  EXPECT_EQ(r.W(0x1F00), 0x30AA);  // movlw 0xAA of the boot block
  EXPECT_EQ(r.W(0x1F01), 0x0008);  // return
  EXPECT_EQ(r.State.EepromImage[0], 1);
  EXPECT_EQ(r.State.EepromImage[2], 3);
  EXPECT_EQ(r.W(0x2007) & 0x3, 0x2);  // the application's HS oscillator
}

TEST(HexJoined, ThePic18FormLoadsTheRecordsAfterTheFirstEndRecord) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TTempDir dir;
  const std::string hex = JoinedFile(dir, App452, Boot452);
  TProgram18Rig r("PIC18F452");
  const THexFileResult res = r.Form->LoadHexFile(hex, THexOutside::Refuse);
  ASSERT_TRUE(res.Good()) << res.Message;
  EXPECT_EQ(r.B(0), 0x55);  // movlw 0x55 = 0E55
  EXPECT_EQ(r.B(1), 0x0E);
  EXPECT_EQ(r.B(0x7F00), 0xAA);  // the boot block
  EXPECT_EQ(r.B(0x7F01), 0x0E);
  EXPECT_EQ(r.State.EepromImage[0], 1);
  EXPECT_EQ(r.State.EepromImage[2], 3);
}

// The joined text must still end with an end-of-file record: a second file
// cut short is refused as a single one is.
TEST(HexJoined, ASecondFileCutShortIsRefused) {
  const std::string first = ":0400000005280000CF\r\n:00000001FF\r\n";
  const std::string second = ":0400100005280000BF\r\n";
  std::map<uint32_t, uint8_t> bytes;
  auto sink = [&](uint32_t a, std::span<const uint8_t> b) {
    for (size_t i = 0; i < b.size(); ++i) bytes[a + uint32_t(i)] = b[i];
  };
  const THexFileResult cut = ParseHexText(first + second, sink);
  EXPECT_EQ(cut.Fault, THexFault::NoEndRecord);
  bytes.clear();
  const THexFileResult whole = ParseHexText(first + second + ":00000001FF\r\n", sink);
  ASSERT_TRUE(whole.Good()) << whole.Message;
  EXPECT_EQ(bytes.at(0x10), 0x05);
  EXPECT_EQ(bytes.at(0x13), 0x00);
}
