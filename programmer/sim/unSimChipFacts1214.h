// What a simulated 12-bit or 14-bit chip of each programming group takes,
// kept apart from the device forms' programming rows so that a wrong row in
// the forms meets a chip that refuses it. Written from the devices'
// programming documents as the programmer drives them: the ICSP commands of
// each group, how each programming and erase cycle is started, ended and
// timed, and the block headers of the firmware's block writes.
//
// The firmware's block write [06 a b c] + 16 frames runs, for each word:
// the table's load command (program or data memory), the latch, the
// table's begin command and, where the cycle is ended by a command, the
// table's end command, then Increment Address, with the codes of the
// session's command table; it times each cycle as the header asks. A header names one of the chip's block routines: a chip
// refuses a header that is not one of its own (the block is not written).
// Bit 0 of a selects data memory; bit 1 the cycle ended by a command
// (the table's "begin programming-only" and "end programming" roles),
// else the table's "begin erase/programming" role.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Clock.h"
#include "programmer/devices/unDeviceData1214.h"

// A programming cycle the chip starts with Begin: ended by the command End
// (0: it ends by itself) after at least Shortest.
struct TSimCycle1214 {
  uint8_t Begin;
  uint8_t End;
  TMicros Shortest;
};

// An erase command: it starts at once (StartedBy 0) or when the command
// StartedBy follows it, and takes at least Shortest.
struct TSimErase1214 {
  uint8_t Code;
  uint8_t StartedBy;
  TMicros Shortest;
};

struct TSimChipFacts1214 {
  TGroup1214 Group;
  std::array<uint8_t, 3> ProgramHeader;
  std::optional<std::array<uint8_t, 3>> EepromHeader;
  std::span<const TSimCycle1214> Cycles;
  std::span<const TSimErase1214> Erases;
  // The bulk-erase setup 01 07 followed by Begin Erase/Programming (08):
  // 0 where the chip has none, else its shortest time.
  TMicros SetupErase;
  // The other commands it knows: loads, reads, Increment Address, the
  // end commands.
  std::span<const uint8_t> Codes;
  // The high byte a data-memory read answers with (0x3F or 0x00).
  uint8_t EepromHighByte;
};

const TSimChipFacts1214 &SimChipFacts1214(TGroup1214 group);
// The firmware's power-up table.
extern const std::array<uint8_t, 14> SimPowerUpTable1214;
