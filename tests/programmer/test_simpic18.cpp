// The simulated PIC18 itself, driven packet by packet: what it understands
// and what it counts as a violation, flash that only clears bits, its erase
// key, the EEPROM read and stream, its state as a HEX file, and the older
// chips' panel stream, EEPROM blocks and words.
#include <gtest/gtest.h>

#include <functional>

#include "Program18Rig.h"
#include "TestSupport.h"

using Pic18::BCF_EECON1_CFGS, Pic18::BCF_EECON1_EEPGD, Pic18::BSF_EECON1_3, Pic18::BSF_EECON1_CFGS,
    Pic18::BSF_EECON1_EEPGD, Pic18::BSF_EECON1_RD, Pic18::BSF_EECON1_WREN, Pic18::CORE_NOP, Pic18::FindDevice18,
    Pic18::GOTO_100000_1, Pic18::GOTO_100000_2, Pic18::MOVF_EEDATA_W, Pic18::MOVLW, Pic18::MOVWF_EEADR,
    Pic18::MOVWF_EEADRH, Pic18::MOVWF_TABLAT, Pic18::MOVWF_TBLPTRH, Pic18::MOVWF_TBLPTRL, Pic18::MOVWF_TBLPTRU;

namespace {

// Packets straight to the chip, as the firmware hands them over.
struct TChipRig {
  TSimPic18 Chip;
  explicit TChipRig(const char *device) : Chip(*FindDevice18(device)) { Send({0x01, 0x01}); }
  std::vector<uint8_t> Send(std::vector<uint8_t> packet, size_t replyBytes = 0, bool stream = false) {
    std::vector<uint8_t> reply(replyBytes, 0xFF);
    Chip.Execute({packet, stream}, reply);
    return reply;
  }
  void Core(uint16_t w) { Send({0x08, 0x00, uint8_t(w), uint8_t(w >> 8)}); }
  void Pointer(uint32_t a) {
    Core(MOVLW(uint8_t(a >> 16)));
    Core(MOVWF_TBLPTRU);
    Core(MOVLW(uint8_t(a >> 8)));
    Core(MOVWF_TBLPTRH);
    Core(MOVLW(uint8_t(a)));
    Core(MOVWF_TBLPTRL);
  }
  uint8_t Read() { return Send({0x09, 0x09}, 1)[0]; }
};

}  // namespace

// Words the forms never send are violations; the first one is named.
TEST(Pic18NewSim, UnknownWordsAreViolations) {
  struct TCase {
    std::vector<uint8_t> Packet;
    const char *Why;
  };
  const TCase cases[] = {
      {{0x08, 0x00, 0x00, 0x6A}, "core instruction 6A00"},  // CLRF
      {{0x08, 0x00, 0xF4, 0x6E}, "MOVWF to register FF4"},
      {{0x08, 0x00, 0xA6, 0x90}, "EECON1 instruction 90A6"},  // BCF EECON1, RD
      {{0x08, 0x00, 0xA6, 0x82}, "EECON1 instruction 82A6"},  // BSF EECON1, 1 (WRERR)
      {{0x08, 0x01, 0x00, 0x00}, "ICSP command 1"},
      {{0x08, 0x00, 0x00}, "a code-8 packet of 3 bytes"},
      {{0x09, 0x08}, "[09 08]"},
      {{0x0A, 0x04}, "[0A 04]"},
      {{0x0B, 0x08}, "packet code 0B"},
      {{0x01, 0x03}, "[01 03]"},
  };
  for (const TCase &c : cases) {
    TChipRig r("PIC18F8722");
    r.Send(c.Packet, 8);
    EXPECT_EQ(r.Chip.Violations, 1) << c.Why;
    EXPECT_EQ(r.Chip.FirstViolation, c.Why);
  }
  TSimPic18 idle(*FindDevice18("PIC18F4520"));
  std::vector<uint8_t> none;
  const std::vector<uint8_t> read = {0x09, 0x09};
  idle.Execute({read, false}, none);
  EXPECT_EQ(idle.FirstViolation, "a packet outside programming mode");
  TChipRig noEeprom("PIC18F4610");
  noEeprom.Send({0x0C, 0x00, 0x01});
  EXPECT_EQ(noEeprom.Chip.FirstViolation, "an EEPROM stream on a chip without EEPROM");
}

// Rows program through the latch and only clear bits, with the flash
// selected and the programming wait; the erase needs the chip's own key,
// starts at the NOP and is done with its wait.
TEST(Pic18NewSim, FlashRowsAndTheEraseKey) {
  TChipRig r("PIC18F4520");  // 32-byte rows
  r.Core(BSF_EECON1_EEPGD);
  r.Core(BCF_EECON1_CFGS);
  r.Pointer(0x40);
  for (int i = 0; i < 15; ++i) r.Send({0x08, 0x0D, uint8_t(i), 0xF0});
  r.Send({0x08, 0x0F, 0x0F, 0x0F});
  EXPECT_EQ(r.Chip.ReadByte(0x40), 0xFF);  // not before the programming wait
  r.Send({0x0A, 0x02});
  EXPECT_EQ(r.Chip.ReadByte(0x40), 0x00);
  EXPECT_EQ(r.Chip.ReadByte(0x41), 0xF0);
  EXPECT_EQ(r.Chip.ReadByte(0x5E), 0x0F);
  EXPECT_EQ(r.Chip.ReadByte(0x60), 0xFF);
  r.Pointer(0x5E);
  r.Send({0x08, 0x0F, 0xFF, 0x33});  // programming sets no bit again
  r.Send({0x0A, 0x02});
  EXPECT_EQ(r.Chip.ReadByte(0x5E), 0x0F);
  EXPECT_EQ(r.Chip.ReadByte(0x5F), 0x03);
  EXPECT_EQ(r.Chip.Violations, 0) << r.Chip.FirstViolation;
  // Another group's key erases nothing.
  r.Pointer(0x3C0005);
  r.Send({0x08, 0x0C, 0xFF, 0xFF});
  r.Pointer(0x3C0004);
  r.Send({0x08, 0x0C, 0x87, 0x87});
  r.Core(CORE_NOP);
  r.Send({0x0A, 0x01});
  EXPECT_EQ(r.Chip.Erases, 0);
  EXPECT_EQ(r.Chip.FirstViolation, "an erase key that is not the chip's");
  r.Pointer(0x3C0005);
  r.Send({0x08, 0x0C, 0x0F, 0x0F});
  r.Pointer(0x3C0004);
  r.Send({0x08, 0x0C, 0x87, 0x87});
  r.Core(CORE_NOP);
  EXPECT_EQ(r.Chip.ReadByte(0x40), 0x00);  // not before the erase wait
  r.Send({0x0A, 0x01});
  EXPECT_EQ(r.Chip.Erases, 1);
  EXPECT_EQ(r.Chip.ReadByte(0x40), 0xFF);
  EXPECT_EQ(r.Chip.ReadByte(0x300001), 0x07);  // unprogrammed configuration
}

// A cycle without its wait, and a write without the flash selected, change
// nothing: each is a violation, as a device would leave its cells as they
// were.
TEST(Pic18NewSim, CyclesNeedTheirWaitAndTheFlashSelected) {
  struct TCase {
    const char *Name, *Why;
    std::function<void(TChipRig &)> Steps;
  };
  const TCase cases[] = {
      {"a row followed by another packet", "programming without its wait [0A 02]",
       [](TChipRig &r) {
         r.Core(BSF_EECON1_EEPGD);
         r.Core(BCF_EECON1_CFGS);
         r.Pointer(0x40);
         r.Send({0x08, 0x0F, 0x00, 0x00});
         r.Core(CORE_NOP);
       }},
      {"a row with the erase wait", "programming without its wait [0A 02]",
       [](TChipRig &r) {
         r.Core(BSF_EECON1_EEPGD);
         r.Core(BCF_EECON1_CFGS);
         r.Pointer(0x40);
         r.Send({0x08, 0x0F, 0x00, 0x00});
         r.Send({0x0A, 0x01});
       }},
      {"a row with CFGS set", "a row write with CFGS set or EEPGD clear",
       [](TChipRig &r) {
         r.Core(BSF_EECON1_EEPGD);
         r.Core(BSF_EECON1_CFGS);
         r.Pointer(0x40);
         r.Send({0x08, 0x0F, 0x00, 0x00});
         r.Send({0x0A, 0x02});
       }},
      {"a configuration byte with CFGS clear", "a configuration write without CFGS and EEPGD set",
       [](TChipRig &r) {
         r.Core(BSF_EECON1_EEPGD);
         r.Core(BCF_EECON1_CFGS);
         r.Pointer(0x300008);
         r.Send({0x08, 0x0F, 0x00, 0xFF});
         r.Send({0x0A, 0x02});
       }},
      {"an erase cut short", "an erase without its wait [0A 01]",
       [](TChipRig &r) {
         r.Pointer(0x3C0005);
         r.Send({0x08, 0x0C, 0x0F, 0x0F});
         r.Pointer(0x3C0004);
         r.Send({0x08, 0x0C, 0x87, 0x87});
         r.Core(CORE_NOP);
         r.Send({0x0A, 0x02});
       }},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TChipRig r("PIC18F4520");
    r.Chip.Program(0x10) = 0x00;
    c.Steps(r);
    EXPECT_EQ(r.Chip.FirstViolation, c.Why);
    EXPECT_EQ(r.Chip.ReadByte(0x40), 0xFF);
    EXPECT_EQ(r.Chip.ReadByte(0x300008), 0x0F);
    EXPECT_EQ(r.Chip.ReadByte(0x10), 0x00);
    EXPECT_EQ(r.Chip.Erases, 0);
  }
  // The PIC18F8490 group has no EEPGD: its writes select the flash with WREN.
  TChipRig wren("PIC18F8490");
  wren.Core(BSF_EECON1_EEPGD);
  EXPECT_EQ(wren.Chip.FirstViolation, "EECON1 instruction 8EA6");
  TChipRig rows("PIC18F8490");
  rows.Core(BCF_EECON1_CFGS);
  rows.Core(BSF_EECON1_WREN);
  rows.Pointer(0x40);
  rows.Send({0x08, 0x0F, 0x12, 0x34});
  rows.Send({0x0A, 0x02});
  EXPECT_EQ(rows.Chip.Violations, 0) << rows.Chip.FirstViolation;
  EXPECT_EQ(rows.Chip.ReadByte(0x40), 0x12);
}

// Configuration bytes are written one at a time and read in the bits the
// chip implements; the device ID and IDs read at their addresses.
TEST(Pic18NewSim, ConfigurationIdsAndDeviceId) {
  TChipRig r("PIC18F4455");
  r.Core(BSF_EECON1_EEPGD);
  r.Core(BSF_EECON1_CFGS);
  r.Pointer(0x300006);
  r.Send({0x08, 0x0F, 0xFF, 0xAA});  // even address: the low byte
  r.Send({0x0A, 0x02});
  r.Core(MOVLW(0x07));
  r.Core(MOVWF_TBLPTRL);
  r.Send({0x08, 0x0F, 0x55, 0xFF});  // odd address: the high byte
  r.Send({0x0A, 0x02});
  EXPECT_EQ(r.Chip.ReadByte(0x300006), 0xE5);  // 0xFF in the implemented bits
  EXPECT_EQ(r.Chip.ReadByte(0x300007), 0x00);
  EXPECT_EQ(r.Chip.ReadByte(0x300008), 0x07);  // CP3 is not implemented
  r.Core(BCF_EECON1_CFGS);
  r.Pointer(0x200000);
  for (int i = 0; i < 3; ++i) r.Send({0x08, 0x0D, uint8_t(2 * i), uint8_t(2 * i + 1)});
  r.Send({0x08, 0x0F, 6, 7});
  r.Send({0x0A, 0x02});
  r.Pointer(0x200000);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r.Read(), i);
  r.Pointer(0x3FFFFE);
  const uint16_t id = uint16_t(r.Read() | r.Read() << 8);
  EXPECT_EQ(id >> 5, 0x0091);
  EXPECT_EQ(id & 0x1F, 2);
  EXPECT_EQ(r.Chip.Violations, 0) << r.Chip.FirstViolation;
}

// The EEPROM: cells from the stream, read back with RD while EEPGD and CFGS
// are clear; EEADRH counts on chips with more than 256 cells.
TEST(Pic18NewSim, EepromStreamAndCellReads) {
  for (const char *device : {"PIC18F8722", "PIC18F4520"}) {
    SCOPED_TRACE(device);
    TChipRig r(device);
    const uint32_t cells = r.Chip.Device().EepromSize;
    std::vector<uint8_t> reply;
    const std::vector<uint8_t> announce = {0x0C, uint8_t(cells), uint8_t(cells >> 8)};
    EXPECT_EQ(r.Chip.Execute({announce, false}, reply).StreamPackets, cells);
    for (uint32_t i = 0; i < cells; ++i) {
      std::vector<uint8_t> packet(56, 0);
      packet[0] = uint8_t(i * 7);
      r.Send(packet, 0, true);
    }
    auto readCell = [&](uint32_t cell) {
      r.Core(MOVLW(uint8_t(cell)));
      r.Core(MOVWF_EEADR);
      r.Core(MOVLW(uint8_t(cell >> 8)));
      r.Core(MOVWF_EEADRH);
      r.Core(BSF_EECON1_RD);
      r.Core(MOVF_EEDATA_W);
      r.Core(MOVWF_TABLAT);
      return r.Send({0x09, 0x02}, 1)[0];
    };
    r.Core(BCF_EECON1_EEPGD);
    r.Core(BCF_EECON1_CFGS);
    EXPECT_EQ(readCell(0xA5), uint8_t(0xA5 * 7));
    EXPECT_EQ(readCell(cells - 1), uint8_t((cells - 1) * 7));
    EXPECT_EQ(readCell(0x1A5), cells > 256 ? uint8_t(0x1A5 * 7) : uint8_t(0xA5 * 7));
    EXPECT_EQ(r.Chip.Violations, 0) << r.Chip.FirstViolation;
    r.Core(BSF_EECON1_EEPGD);
    readCell(0);
    EXPECT_EQ(r.Chip.FirstViolation, "an EEPROM read with EEPGD or CFGS set, or without EEPROM");
  }
}

// The chip's state saves as a HEX file and loads back; a file that does
// not load changes nothing.
TEST(Pic18NewSim, StateAsAHexFile) {
  TTempDir dir;
  TSimPic18 a(*FindDevice18("PIC18F8627"));
  a.Program(0x17FFF) = 0x12;
  a.Program(0x10000) = 0x34;
  a.Id(7) = 0x56;
  a.Config(1) = 0x42;
  a.Eeprom(1023) = 0x78;
  ASSERT_TRUE(a.SaveHexFile(dir.File("chip.hex")).Good());
  TSimPic18 b(*FindDevice18("PIC18F8627"));
  ASSERT_TRUE(b.LoadHexFile(dir.File("chip.hex")).Good());
  EXPECT_EQ(b.ReadByte(0x17FFF), 0x12);
  EXPECT_EQ(b.ReadByte(0x10000), 0x34);
  EXPECT_EQ(b.ReadByte(0x200007), 0x56);
  EXPECT_EQ(b.ReadByte(0x300001), 0x42);
  EXPECT_EQ(b.Eeprom(1023), 0x78);
  EXPECT_EQ(b.SaveHexText(), a.SaveHexText());
  EXPECT_EQ(b.LoadHexText(":0400000001020304F0\r\n").Status, THexStatus::FormatError);
  EXPECT_EQ(b.ReadByte(0), 0xFF);
  EXPECT_EQ(b.LoadHexFile(dir.File("none.hex")).Status, THexStatus::Missing);
}

// ------------------------------------------------------------ older chips

// The panel stream: [0B n] announces 1024 packets; packet c programs 8
// bytes of each panel from offset 8c (flash only clears bits); bytes beyond
// the program memory must stay 0xFF and the last 16 bytes zero.
TEST(Pic18OldSim, PanelStream) {
  TChipRig r("PIC18F4439");  // 1.5 panels: 0x0000-0x2FFF
  std::vector<uint8_t> reply;
  const std::vector<uint8_t> announce = {0x0B, 0x02};
  EXPECT_EQ(r.Chip.Execute({announce, false}, reply).StreamPackets, 1024u);
  std::vector<uint8_t> packet(32, 0);
  std::fill(packet.begin(), packet.begin() + 16, 0xFF);
  packet[0] = 0x12;  // 0x0000
  packet[9] = 0x34;  // 0x2001
  r.Send(packet, 0, true);
  packet = std::vector<uint8_t>(32, 0);
  std::fill(packet.begin(), packet.begin() + 16, 0xF0);
  r.Send(packet, 0, true);  // offset 8: 0x0008.. and 0x2008..
  EXPECT_EQ(r.Chip.ReadByte(0x0000), 0x12);
  EXPECT_EQ(r.Chip.ReadByte(0x2001), 0x34);
  EXPECT_EQ(r.Chip.ReadByte(0x2008), 0xF0);
  EXPECT_EQ(r.Chip.Violations, 0) << r.Chip.FirstViolation;
  // Offset 0x1000 of the second panel is 0x3000, beyond the 12 KB.
  for (int step = 2; step < 0x1000 / 8; ++step) {
    std::vector<uint8_t> blank(32, 0);
    std::fill(blank.begin(), blank.begin() + 16, 0xFF);
    r.Send(blank, 0, true);
  }
  EXPECT_EQ(r.Chip.Violations, 0) << r.Chip.FirstViolation;
  packet = std::vector<uint8_t>(32, 0);
  std::fill(packet.begin(), packet.begin() + 16, 0xFF);
  packet[8] = 0x00;
  r.Send(packet, 0, true);
  EXPECT_EQ(r.Chip.FirstViolation, "programming beyond the program memory at 003000");

  struct TCase {
    std::vector<uint8_t> Packet;
    const char *Why;
  };
  std::vector<uint8_t> tail(24, 0xFF);
  tail[23] = 0x01;
  for (const TCase &c : {TCase{std::vector<uint8_t>(25, 0xFF), "a panel stream packet of 25 bytes out of place"},
                         TCase{tail, "a panel stream packet whose last 16 bytes are not zero"}}) {
    TChipRig one("PIC18F1320");
    one.Send({0x0B, 0x01});
    one.Send(c.Packet, 0, true);
    EXPECT_EQ(one.Chip.FirstViolation, c.Why);
  }
  TChipRig none("PIC18F4431");  // rows, no panels
  none.Send({0x0B, 0x01});
  EXPECT_EQ(none.Chip.FirstViolation, "packet code 0B");
}

// EEPROM blocks: [0A 04] the cells 0 to 7, each [0A 05] the next 8, with
// EEPGD and CFGS clear.
TEST(Pic18OldSim, EepromBlocks) {
  TChipRig r("PIC18F452");
  for (uint32_t i = 0; i < 256; ++i) r.Chip.Eeprom(i) = uint8_t(255 - i);
  r.Send({0x0A, 0x05}, 8);
  EXPECT_EQ(r.Chip.FirstViolation, "an EEPROM block read out of place");
  r.Chip.Violations = 0;
  r.Core(BCF_EECON1_EEPGD);
  r.Core(BCF_EECON1_CFGS);
  EXPECT_EQ(r.Send({0x0A, 0x04}, 8), (std::vector<uint8_t>{255, 254, 253, 252, 251, 250, 249, 248}));
  for (int b = 1; b < 32; ++b) EXPECT_EQ(r.Send({0x0A, 0x05}, 8)[0], uint8_t(255 - 8 * b));
  EXPECT_EQ(r.Chip.Violations, 0);
  r.Send({0x0A, 0x05}, 8);  // past the 256 cells
  EXPECT_EQ(r.Chip.Violations, 1);
  r.Core(BSF_EECON1_EEPGD);
  r.Send({0x0A, 0x04}, 8);
  EXPECT_EQ(r.Chip.Violations, 2);
}

// The older chips' erase key is 0x0080 at 0x3C0004; they take GOTO
// 0x100000 and the panel-write byte at 0x3C0006, the PIC18F4431 family BSF
// EECON1, 3. A newer chip takes none of these.
TEST(Pic18OldSim, EraseKeyAndTheOlderWords) {
  TChipRig r("PIC18F4431");
  r.Chip.Program(0x10) = 0x00;
  r.Pointer(0x3C0004);
  r.Send({0x08, 0x0C, 0x80, 0x00});
  r.Core(CORE_NOP);
  r.Send({0x0A, 0x01});
  EXPECT_EQ(r.Chip.Erases, 1);
  EXPECT_EQ(r.Chip.ReadByte(0x10), 0xFF);
  r.Core(GOTO_100000_1);
  r.Core(GOTO_100000_2);
  r.Core(BSF_EECON1_3);
  r.Pointer(0x3C0006);
  r.Send({0x08, 0x0C, 0x40, 0x00});
  EXPECT_EQ(r.Chip.Violations, 0) << r.Chip.FirstViolation;
  r.Core(GOTO_100000_1);
  r.Core(CORE_NOP);
  EXPECT_EQ(r.Chip.FirstViolation, "GOTO 0x100000 without its second word");

  TChipRig other("PIC18F452");
  other.Core(BSF_EECON1_3);
  EXPECT_EQ(other.Chip.FirstViolation, "EECON1 instruction 86A6");
  TChipRig newer("PIC18F4520");
  newer.Core(GOTO_100000_1);
  EXPECT_EQ(newer.Chip.FirstViolation, "core instruction EF00");
  newer.Pointer(0x3C0004);
  newer.Send({0x08, 0x0C, 0x80, 0x00});
  newer.Core(CORE_NOP);
  newer.Send({0x0A, 0x01});
  EXPECT_EQ(newer.Chip.Erases, 0);
  EXPECT_EQ(newer.Chip.Violations, 2);  // the GOTO, then the key
}
