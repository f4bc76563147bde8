// The target chip behind the simulated programmer: a plug-in that each
// device family fills in (the 12-bit and 14-bit cores, the PIC18 cores).
//
// The firmware (TSimulatedProgrammer) owns the link side: it decides how
// many reply bytes each packet gets (the reply lengths the device forms
// expect), keeps time, answers the identification [10 ..] and the delay
// acknowledgement [0E t] itself, and holds the clock for the erase and
// programming waits [0A 01] and [0A 02]. Every other packet, and every raw
// stream packet, goes to the target, which works on its model of the chip
// (program memory, EEPROM, ID locations, configuration words, device id,
// calibration words, the ICSP address counter) and writes what it reads
// into the reply.
//
// Contract of Execute:
// - `packet.Bytes` is the packet as the host wrote it (command code first;
//   for a stream packet, raw data); `packet.At` the time it reached the
//   chip, so a chip can tell whether its cycles had the time they need.
// - `reply` already has the firmware's reply length for the packet and is
//   filled with 0xFF; the target overwrites the bytes it reads. It can
//   neither lengthen nor shorten the reply.
// - The result says how long the device side keeps the firmware busy after
//   the packet (the host's next packet and the reply wait for it) and how
//   many of the following packets are raw stream data for the target (the
//   announcements [0B n] and [0C lo hi]).
// - Reset is called when the programmer powers up (plugged in, or a bus
//   reset): the chip leaves programming mode; its memories stay.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "programmer/devices/unIntelHex.h"

struct TSimPacket {
  std::span<const uint8_t> Bytes;
  bool Stream = false;  // raw data announced by an earlier packet
  TMicros At = 0;       // when it reached the chip, on the firmware's clock
};

struct TSimAction {
  TMicros Busy = 0;
  uint32_t StreamPackets = 0;
};

class TSimTarget {
public:
  virtual ~TSimTarget() = default;
  virtual std::string Name() const = 0;
  virtual void Reset() {}
  virtual TSimAction Execute(const TSimPacket &packet, std::span<uint8_t> reply) = 0;
};

// A chip whose state the programs keep between runs as an Intel HEX file
// of its memories (the simulation mode's chip files). A load replaces the
// cells the file names and keeps the others; anything but Good changes
// nothing.
class TSimChip : public TSimTarget {
public:
  virtual THexFileResult LoadHexFile(const std::string &path) = 0;
  virtual THexFileResult SaveHexFile(const std::string &path) const = 0;
};

// A target that models no chip: it records every packet it is given and
// answers reads from a script (else with the 0xFF the reply starts with).
// It knows the EEPROM stream announcement [0C lo hi] (N packets of one byte
// each follow) and, when told the panel's packet count, [0B n].
class TRecordingTarget : public TSimTarget {
public:
  struct TRecord {
    std::vector<uint8_t> Bytes;
    bool Stream = false;
    size_t ReplyLength = 0;
  };
  std::string Name() const override { return "recording"; }
  void Reset() override { ++Resets; }
  TSimAction Execute(const TSimPacket &packet, std::span<uint8_t> reply) override;

  std::vector<TRecord> Packets;
  int Resets = 0;
  // Fills the reply of a packet; empty: leave the 0xFF.
  std::function<void(std::span<const uint8_t> packet, std::span<uint8_t> reply)> Answer;
  // Extra busy time per packet, for tests of slow devices.
  std::function<TMicros(std::span<const uint8_t> packet)> BusyFor;
  // Raw packets per panel after [0B n]; 0: [0B n] announces nothing.
  uint32_t PacketsPerPanel = 0;
};
