// TSimIcsp1214: a 12-bit or 14-bit flash PIC in the simulated programmer's
// socket, driven over ICSP by the programmer's firmware. It keeps the host
// bookkeeping the device forms rely on:
//   - [02 00] with its data word moves the address to 0x2000;
//   - [05 01 00 00] restarts the address at 0 (12-bit: at the
//     configuration word 2 x ProgramWords - 1, which one [02 06] turns into
//     0); [05 02 N] advances it N times;
//   - [05 03 N] and [05 04 N] return N word frames (program memory or
//     configuration area; EEPROM cells) and advance the address;
//   - [06 a b c] + 16 frames writes 16 words from the address on, with the
//     block routine the header names (unSimChipFacts1214.h), then advances
//     the address by 16.
// The firmware runs its own steps ([05 ..] and [06 ..]) with the ICSP codes
// of the session's command table ([07 t1 .. t14]), which the chip decodes
// with its own command set; a session that leaves programming mode with a
// table other than the power-up table is counted (ChangedTableSessions).
//
// The chip is as strict as the devices (its facts: unSimChipFacts1214.h,
// its own table, not the forms' rows). Each of these is a violation
// (Violations, the first one's text in FirstViolation) and leaves the chip
// as it was:
//   - an ICSP command the chip does not know (also UnknownCommands);
//   - a block header that is not one of the chip's: the block is not
//     written (its reply byte is 0x01);
//   - a programming or erase cycle cut short: the next command came before
//     the cycle's shortest time had passed (the host's [0E d] delays are
//     what make the time pass), or a cycle that ends by a command was
//     followed by another command, or ended too soon; the word stays
//     unprogrammed, the memory unerased;
//   - an erase command that waits for its start command and got another.
// Leaving programming mode ends a cycle in progress: it is done when it had
// its time, else it does nothing (an aborted operation; no violation).
//
// The chip model:
//   - the word map of the device forms (unDeviceData1214.h): program
//     memory, ID locations, device ID word, configuration word(s),
//     calibration words, the 12-bit backup OSCCAL word; EEPROM cell i at
//     0x2100 + i, one byte a word;
//   - programming only clears bits (flash) until an erase; EEPROM cells are
//     rewritten whole;
//   - erases by the address they are issued at: Bulk Erase Program Memory
//     (09) in program memory takes program memory alone; in the
//     configuration area also the IDs and configuration word(s), and from
//     0x2008 on the calibration words; on the 12-bit core from the ID
//     locations on, also the IDs, the backup OSCCAL word and the
//     configuration word. Chip Erase (1F) and the setup sequence 01 07 08
//     at the configuration word take everything but the calibration words;
//     01 07 08 in memory takes program or data memory, by the last load.
//     Bulk Erase Data Memory (0B) takes the EEPROM. The OSCCAL word is
//     program memory and goes with it; the band-gap bits go with the
//     configuration word;
//   - code protection makes the program words its bits protect read 0
//     (the range the assembler's header names: TDeviceData::
//     CodeProtectedWords; the 12-bit chips' first 64 words stay readable)
//     and CPD the EEPROM, until an erase clears the configuration word; the
//     ID, calibration and OSCCAL words stay readable;
//   - unimplemented configuration bits read as DefaultConfig has them;
//   - EEPROM words read with 0x3F or 0x00 as high byte, as the chip's
//     facts say;
//   - no packet but [01 ..], [07 ..] and [0F ..] does anything outside
//     programming mode; power-up (Reset) leaves programming mode.
// Busy times: none of its own; the host's [0E d] delays stand for the
// programming and erase times (the firmware's block routines time their
// own cycles).
//
// The chip's state loads from and saves to an Intel HEX file of its full
// word map (device ID and calibration words included), two bytes a word,
// low byte first, at byte address 2 x word address.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "programmer/devices/unDeviceData1214.h"
#include "programmer/devices/unIntelHex.h"
#include "unSimChipFacts1214.h"
#include "unSimTarget.h"

// What the factory put into a chip.
struct TChipFactory1214 {
  uint8_t Revision = 2;
  std::array<uint16_t, 2> CalibrationWords = {0x1B5A, 0x3FFE};
  uint16_t OscCal676 = 0x3480;  // RETLW 0x80
  uint16_t BandGap = 2;
  uint16_t OscCal12 = 0x0C26;  // MOVLW 0x26
  uint16_t OscCalBackup12 = 0x0C26;
};

class TSimIcsp1214 : public TSimChip {
public:
  explicit TSimIcsp1214(const TDeviceData &device, const TChipFactory1214 &factory = {});

  std::string Name() const override { return Device().DeviceName; }
  void Reset() override;
  TSimAction Execute(const TSimPacket &packet, std::span<uint8_t> reply) override;

  const TDeviceData &Device() const { return *FDevice; }
  // A cell as stored (EEPROM cells at 0x2100 + i hold the byte).
  uint16_t &Cell(uint16_t address) { return FMem[address]; }
  uint16_t Cell(uint16_t address) const { return FMem[address]; }
  // A word as the chip answers a read at `address`.
  uint16_t ReadWord(uint16_t address) const;
  uint8_t EepromByte(uint16_t cell) const { return uint8_t(FMem[0x2100 + cell]); }
  bool CodeProtected() const;  // any CP bit clear
  bool DataProtected() const;

  bool ProgramMode() const { return FProgramMode; }
  uint16_t Address() const { return FAddress; }
  const std::array<uint8_t, 14> &CommandTable() const { return FTable; }

  const TSimChipFacts1214 &Facts() const { return SimChipFacts1214(Device().Group); }

  int ChangedTableSessions = 0;    // sessions left with a table other than the power-up table
  int UnknownCommands = 0;         // ICSP codes outside the chip's command set
  int PacketsOutsideProgramMode = 0;
  int ProgramModeEntries = 0;
  int Violations = 0;              // everything the chip refused (above)
  std::string FirstViolation;

  std::string SaveHexText() const;
  THexFileResult SaveHexFile(const std::string &path) const override;
  // Replaces the chip's memories with the file's words; cells the file
  // does not name keep their values. Good, Missing, FormatError or IoError.
  THexFileResult LoadHexText(std::string_view text);
  THexFileResult LoadHexFile(const std::string &path) override;
  // The last cell of the word map, inclusive.
  uint16_t MapEnd() const;

private:
  enum class TLoad : uint8_t { None, Program, Data };
  // A cycle in progress: programming the latch at Address, or an erase.
  struct TCycle {
    enum TKind : uint8_t { None, Program, Data, Erase, SetupErase } Kind = None;
    uint8_t Code = 0, End = 0;
    TMicros Start = 0, Shortest = 0;
    uint16_t Address = 0, Latch = 0;
    TLoad Load = TLoad::None;
  };
  uint16_t Blank() const { return Device().CoreMask(); }
  uint16_t RestartAddress() const;
  void Increment();
  void Violation(const std::string &what);
  bool Knows(uint8_t code) const;
  // Ends the cycle in progress at `now` as the command `code` finds it (-1:
  // a packet that is no ICSP command). True when `code` was the cycle's
  // end command.
  bool Settle(TMicros now, int code);
  void Commit(const TCycle &c);
  // One ICSP command of the chip at `now`; the read commands return the
  // word read.
  uint16_t Icsp(uint8_t code, TMicros now);
  void Block(std::span<const uint8_t> b, std::span<uint8_t> reply, TMicros now);
  void Latch(uint16_t w);
  void ProgramWord(uint16_t address, uint16_t w);
  void EraseProgram();
  void EraseConfigArea(bool withCalibration);
  void EraseData();
  void BulkEraseProgram();
  void SetupErase();
  uint16_t ReadDataWord(uint16_t cell) const;
  // The words the configuration word protects, worked out again when it
  // changed.
  TDeviceData::TWordRange ProtectedWords() const;

  const TDeviceData *FDevice;
  std::vector<uint16_t> FMem;
  bool FProgramMode = false;
  uint16_t FAddress = 0;
  uint16_t FLatch = 0x3FFF;
  TLoad FLoad = TLoad::None;
  int FSetup = 0;  // 1 after 01, 2 after 01 07
  std::array<uint8_t, 14> FTable{};
  TCycle FCycle;
  uint8_t FArmed = 0;        // an erase command waiting for its start command
  mutable int32_t FProtectedFor = -1;  // the configuration word FProtected is of
  mutable TDeviceData::TWordRange FProtected;
};
