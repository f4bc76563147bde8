// TSimPic18: a PIC18 flash device in the simulated programmer's socket,
// driven over ICSP by the programmer's firmware. It interprets exactly the
// commands the PIC18 device forms of its template send and counts
// everything else as a protocol violation (Violations, with the first one's
// text in FirstViolation), so a test that runs a form against it fails on
// any word the chip would not understand.
//
// Packets:
//   [01 01] / [01 02]   enter / leave programming mode; [0F ..] ignored
//   [08 k lo hi] ...    4-byte ICSP commands, one or more per packet:
//     k = 0  core instruction (lo, hi): MOVLW k; MOVWF TBLPTRU, TBLPTRH,
//            TBLPTRL, EEADR, EEADRH, TABLAT; BSF/BCF EECON1 EEPGD, CFGS,
//            WREN, RD; MOVF EEDATA,W; INCF TBLPTRL,F; NOP
//     k = C  table write at TBLPTR (the erase-control registers at
//            0x3C0005/0x3C0004; on the older chips the panel-write
//            control at 0x3C0006; elsewhere into the row latch)
//     k = D  table write into the row latch, TBLPTR + 2
//     k = F  table write and start programming: a program-memory or ID row
//            from the latch, or one configuration byte (the low operand
//            byte at an even address, the high one at an odd address)
//   [09 09]             table read, TBLPTR + 1: one reply byte
//   [09 02]             TABLAT shifted out: one reply byte
//   [0A 03]             512 bytes read from TBLPTR on, post-increment
//   [0A 04] / [0A 05]   older chips: the first / the next 8 EEPROM cells,
//                       with EEPGD and CFGS clear
//   [0A 01] / [0A 02]   the erase and programming waits (the firmware
//                       holds them; nothing on the chip)
//   [0B n]              older chips with panels: announces PanelSize / 8
//                       raw packets of 8n + 16 bytes; packet c programs 8
//                       bytes of each of the n panels from offset 8c (bytes
//                       beyond program memory must be 0xFF, the last 16 zero)
//   [0C lo hi]          announces N raw EEPROM packets; each sets the next
//                       EEPROM cell (from 0) to its first byte
//
// The chip model:
//   - program memory (ProgramSize bytes), 8 ID bytes, 14 configuration
//     bytes, the data EEPROM (EepromSize cells), the two device ID bytes
//     (DeviceId shl 5 + revision);
//   - a row latch of WriteBlock bytes (0xFF after each programming);
//     programming a row only clears bits until an erase (flash);
//   - configuration bytes are written whole, each in the bits the chip
//     implements; unimplemented bits read as 0; an erase returns them to
//     their unprogrammed values (DefaultConfig);
//   - the chip erase starts at the NOP after the key of the device's own
//     programming group has been written to 0x3C0005 and 0x3C0004 (the
//     older chips: 0x0080 to 0x3C0004): program memory, IDs and EEPROM to
//     0xFF, configuration unprogrammed; any other key erases nothing (a
//     violation). The keys and the flash-select bit of each group are the
//     chip's own table (unSimPic18.cpp), not the forms' rows;
//   - as on the devices, a cycle needs its time: the erase is done only
//     when the firmware's erase wait [0A 01] follows the NOP, a row, ID or
//     configuration byte is programmed only when the programming wait
//     [0A 02] follows the start of programming; any other packet first cuts
//     the cycle short (nothing changes; a violation), leaving programming
//     mode (an aborted operation) too, but without a violation;
//   - a row or ID write needs the flash selected (EEPGD set; WREN on the
//     PIC18F8490 group, which has no EEPGD) and CFGS clear, a configuration
//     write CFGS set as well; BSF or BCF of EEPGD on a chip without it is a
//     violation;
//   - the older chips also take GOTO 0x100000 (0xEF00, 0xF800), which only
//     moves the program counter into the configuration space, and the
//     PIC18F4431 family BSF EECON1, 3;
//   - the EEPROM is read with RD while EEPGD and CFGS are clear; addresses
//     take EEADRH only on chips with more than 256 cells;
//   - code protection: a block whose CP bit is clear reads as 0, and the
//     EEPROM with CPD clear, until an erase (the blocks the assembler's
//     headers name: TDeviceData::ReadProtection); IDs and configuration
//     stay readable;
//   - outside programming mode nothing but [01 ..] and [0F ..] acts.
// Busy times: none of its own; the firmware's [0A 01] and [0A 02] waits
// stand for the erase and programming times.
//
// The chip's state loads from and saves to an Intel HEX file of the PIC18
// forms' layout (program memory, EEPROM at 0xF00000, IDs, configuration).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "programmer/devices/unDeviceData18.h"
#include "programmer/devices/unIntelHex.h"
#include "unSimTarget.h"

class TSimPic18 : public TSimChip {
public:
  explicit TSimPic18(const Pic18::TDeviceData &device, uint8_t revision = 2);

  std::string Name() const override { return Device().DeviceName; }
  void Reset() override;
  TSimAction Execute(const TSimPacket &packet, std::span<uint8_t> reply) override;

  const Pic18::TDeviceData &Device() const { return *FDevice; }
  // A byte as the chip answers a table read at `address`.
  uint8_t ReadByte(uint32_t address) const;
  // The cells as stored.
  uint8_t &Program(uint32_t address) { return FProgram.at(address); }
  uint8_t &Id(int i) { return FIds.at(size_t(i)); }
  uint8_t &Config(int k) { return FConfig.at(size_t(k)); }
  uint8_t &Eeprom(uint32_t cell) { return FEeprom.at(cell); }

  bool ProgramMode() const { return FProgramMode; }
  uint32_t TablePointer() const { return FTblptr; }

  int Violations = 0;
  std::string FirstViolation;
  int Erases = 0;
  int ProgramModeEntries = 0;

  std::string SaveHexText() const;
  THexFileResult SaveHexFile(const std::string &path) const override;
  THexFileResult LoadHexText(std::string_view text);
  THexFileResult LoadHexFile(const std::string &path) override;

private:
  void Violation(const std::string &what);
  void Core(uint16_t word);
  void TableWrite(uint8_t command, uint8_t lo, uint8_t hi);
  void ProgramLatchedRow();
  uint8_t TableRead();
  void Erase();
  void PanelPacket(std::span<const uint8_t> bytes);
  void EepromBlock(bool first, std::span<uint8_t> reply);
  uint8_t &File(uint8_t address);
  uint8_t FlashSelect() const;
  // What the configuration keeps from being read, worked out again when
  // the configuration changed.
  const Pic18::TReadProtection &Protection() const;
  bool EepromProtected() const { return Protection().Eeprom; }
  void Settle(std::span<const uint8_t> packet);

  const Pic18::TDeviceData *FDevice;
  std::vector<uint8_t> FProgram, FEeprom, FLatch;
  mutable std::optional<Pic18::TConfigBytes> FProtectionOf;
  mutable Pic18::TReadProtection FProtection;
  std::array<uint8_t, Pic18::IdBytes> FIds{};
  Pic18::TConfigBytes FConfig{};
  uint8_t FDevId[2] = {};
  bool FProgramMode = false;
  uint32_t FTblptr = 0;
  uint8_t FW = 0, FTablat = 0, FEeadr = 0, FEeadrh = 0, FEedata = 0, FEecon1 = 0;
  // The erase key written since the last erase: table writes at
  // 0x3C0005 / 0x3C0004.
  std::vector<uint8_t> FKey;
  enum class TStream : uint8_t { Eeprom, Panels } FStream = TStream::Eeprom;
  uint32_t FStreamCell = 0;                   // the next EEPROM cell of a stream
  uint32_t FPanels = 0, FPanelOffset = 0;     // a panel stream: its panels, the next offset
  int32_t FEepromBlock = -1;                  // the next cell of [0A 05]; -1 before [0A 04]
  bool FGotoFirstWord = false;                // 0xEF00 came, 0xF800 must follow
  uint8_t FPanelWriteControl = 0;             // the byte at 0x3C0006
  // A cycle started and waiting for the firmware's wait to end it.
  enum class TPending : uint8_t { None, Erase, Row, Config } FPending = TPending::None;
  uint32_t FPendingAddress = 0;
  uint8_t FPendingByte = 0;
};
