// kolvaIDE's simulated debugger loads the chip image from a HEX file; files
// joined with cat (an application and a boot block built apart by the
// assembler, each ending with its end-of-file record) load whole: the
// records after the first end-of-file record reach the chip image and the
// debug image. (The text was refused, or cut at the first end record.)
#include <gtest/gtest.h>

#include "IcdDbgRig.h"
#include "TestSupport.h"
#include "debugger/unCodeDecoder.h"

namespace {

std::string Joined(TTempDir &dir, const std::string &app, const std::string &boot) {
  const std::string a = dir.Write("app.asm", app), b = dir.Write("boot.asm", boot);
  std::string out;
  EXPECT_EQ(RunProgram({"gpasm", "-q", "-o", dir.File("app.hex"), a}, &out), 0) << out;
  EXPECT_EQ(RunProgram({"gpasm", "-q", "-o", dir.File("boot.hex"), b}, &out), 0) << out;
  return ReadFileBytes(dir.File("app.hex")) + ReadFileBytes(dir.File("boot.hex"));
}

const char *const App =
    "\tprocessor 16f877a\n\tinclude <p16f877a.inc>\n"
    "\torg 0\nstart\tmovlw 0x55\n\tmovwf PORTB\n\tgoto start\n\tend\n";
const char *const Boot =
    "\tprocessor 16f877a\n\tinclude <p16f877a.inc>\n"
    "\torg 0x1F00\n\tmovlw 0xAA\n\treturn\n\torg 0x2100\n\tde 1, 2, 3\n\tend\n";

}  // namespace

TEST(IcdHexJoined, TheChipImageHoldsTheRecordsAfterTheFirstEndRecord) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TTempDir dir;
  const std::string hex = Joined(dir, App, Boot);
  TDbgRig rig;
  ASSERT_TRUE(rig.Attach("PIC16F877A", "P16F877A", hex));
  const std::vector<uint8_t> &code = rig.Firmware->Code;
  EXPECT_EQ(code[0], 0x55);  // movlw 0x55 = 3055
  EXPECT_EQ(code[1], 0x30);
  EXPECT_EQ(code[2 * 0x1F00], 0xAA);  // the boot block: movlw 0xAA = 30AA
  EXPECT_EQ(code[2 * 0x1F00 + 1], 0x30);
  EXPECT_EQ(rig.Firmware->Eeprom[0], 1);
  EXPECT_EQ(rig.Firmware->Eeprom[2], 3);
}

TEST(IcdHexJoined, TheDebugImageHoldsTheBootBlock) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TTempDir dir;
  const std::string hex = Joined(dir, App, Boot);
  THexImageOptions options;
  options.Device = "P16F877A";
  options.SourceName = "joined.hex";
  TQOBFile image;
  std::string error;
  ASSERT_TRUE(HexToDebugImage(hex, options, image, error)) << error;
  bool boot = false;
  for (int i = 0; i < image.Count(); ++i)
    if (image[i]->Ints[0] == 210 && image[i]->Ints[6] == 0x1F00) {
      boot = true;
      EXPECT_EQ(image[i]->Strs[5], "30AA");
    }
  EXPECT_TRUE(boot);
}
