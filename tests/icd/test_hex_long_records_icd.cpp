// kolvaIDE's HEX readers, the debug image of a HEX file and the simulated
// debugger's chip image, read records of every length the format allows:
// files in records of 59 to 255 data bytes give the words gpdasm reads from
// the same bytes in records of 16, on both families.
#include <gtest/gtest.h>

#include "HexRecordFiles.h"
#include "IcdDbgRig.h"
#include "TestSupport.h"
#include "debugger/unCodeDecoder.h"
#include "platform/NumberText.h"

using namespace hexrecords;

TEST(IcdHexLongRecords, TheDebugImageAndTheChipHoldWhatGpdasmReads) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  TTempDir dir;
  struct TCase {
    const char *Device, *Map, *Processor;
    uint8_t Opcode;  // MOVLW
  } cases[] = {{"PIC16F877A", "P16F877A", "p16f877a", 0x30}, {"PIC18F452", "P18F452", "p18f452", 0x0E}};
  for (const TCase &c : cases) {
    const bool pic18 = c.Opcode == 0x0E;
    std::vector<uint8_t> bytes(1500);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = i % 2 ? c.Opcode : uint8_t(i * 5 + 1);
    bool ok = false;
    const std::map<uint32_t, uint16_t> oracle =
        GpdasmWords(c.Processor, dir.Write(std::string(c.Map) + "-16.hex", InRecordsOf(bytes, 16)), ok);
    ASSERT_TRUE(ok) << c.Device;
    for (size_t length : LongRecordLengths) {
      SCOPED_TRACE(std::string(c.Device) + ", records of " + std::to_string(length) + " bytes");
      const std::string text = InRecordsOf(bytes, length);
      // The debug image: one code record per word, its address and word.
      THexImageOptions options;
      options.Pic18 = pic18;
      options.MaxAddress = pic18 ? 0x7FFF : 0x1FFF;
      options.Device = c.Map;
      options.SourceName = "long.hex";
      TQOBFile image;
      std::string error;
      ASSERT_TRUE(HexToDebugImage(text, options, image, error)) << error;
      std::map<uint32_t, uint16_t> words;
      for (int i = 0; i < image.Count(); ++i)
        if (image[i]->Ints[0] == 210)
          words[uint32_t(image[i]->Ints[6])] = uint16_t(std::stoul(image[i]->Strs[5].substr(0, 4), nullptr, 16));
      EXPECT_EQ(words, oracle);
      // The simulated debugger's chip.
      TDbgRig rig;
      ASSERT_TRUE(rig.Attach(c.Device, c.Map, text));
      std::map<uint32_t, uint16_t> chip;
      const std::vector<uint8_t> &code = rig.Firmware->Code;
      for (const auto &[address, word] : oracle) {
        const uint32_t at = pic18 ? address : 2 * address;
        chip[address] = uint16_t(code[at] | code[at + 1] << 8);
      }
      EXPECT_EQ(chip, oracle);
    }
  }
}
