// TSimulatedProgrammer: the programmer driver, the programmers on the bus
// and their firmware, in-process, behind the same ten controls as the real
// driver. It serves the tests and the programs' simulation mode, so every
// operation can be tried without hardware. What its firmware does with each
// packet: programmer/sim/README.md.
//
// - 0 to 16 programmers (default 1) at device numbers 0 up; each one's
//   description, driver version, owner, identification text and firmware
//   version can be set; its target chip is a TSimTarget plug-in (a
//   TRecordingTarget of its own unless another is set).
// - Time is the injected clock's: command writes and reply reads cost 1 ms
//   per USB packet of up to 64 bytes, [0E t] holds the firmware t ms, the
//   erase and programming waits [0A 01] and [0A 02] their datasheet figures
//   (SimTiming.h). On a virtual clock this takes no real time.
// - Faults can be injected at the k-th packet written, or at the n-th packet
//   of one command code: the write or the reply read fails, the reply never
//   comes, comes short, over-long or as noise, the programmer is unplugged,
//   or it re-enumerates (the claim is lost and open handles die).
// - OnTrace receives one line per driver call (packets and replies in hex).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "programmer/unProgrammerDriver.h"
#include "unSimTarget.h"

enum class TSimFaultKind {
  WriteFails,    // the packet's write fails (EIO); the firmware never sees it
  ReadFails,     // the read of the packet's reply fails (EIO)
  NoReply,       // the firmware sends no reply
  ShortReply,    // the reply lacks its last byte
  LongReply,     // the reply has one byte too many
  GarbageReply,  // the reply's bytes are noise of the right length
  Unplugged,     // the programmer leaves the bus at the packet's write
  ClaimLost,     // the programmer re-enumerates at the packet's write: the
                 // write and its handle die, the owner returns to 0
};
const char *SimFaultName(TSimFaultKind kind);

// Where a fault strikes: the Packet-th packet written (counting from 1 over
// all programmers since the count was reset), or, with Code set, the
// Occurrence-th packet of that command code. A fault strikes once. A fault
// on the reply of a packet that gets none has nothing to act on.
struct TSimFault {
  TSimFaultKind Kind = TSimFaultKind::WriteFails;
  int Packet = 0;
  int Code = -1;
  int Occurrence = 1;
};

// One programmer on the simulated bus.
struct TSimProgrammerUnit {
  bool Present = false;
  std::string Description = "USB PIC Programmer v5.0";
  uint32_t DriverVersion = 0x05000100;
  int32_t Owner = 0;
  std::string IdentText = "TERVANTO";
  std::array<uint8_t, 4> FirmwareVersion = {5, 1, 0, 0};  // most significant first
  TSimTarget *Target = nullptr;                            // not owned; null: the unit's own recorder
  TRecordingTarget Recorder;
  // Driver settings as last set.
  uint32_t BurstDelay = 0, SubDelay = 0, TransferSize = 0;
  int Cancels = 0;
  // Firmware state.
  struct TPendingReply {
    std::vector<uint8_t> Bytes;
    TMicros ReadyAt = 0;
    bool FailRead = false;
  };
  std::deque<TPendingReply> Replies;
  TMicros BusyUntil = 0;
  uint32_t StreamPacketsLeft = 0;
  TSimTarget &Chip() { return Target ? *Target : Recorder; }
};

class TSimulatedProgrammer : public TProgrammerDriver {
public:
  explicit TSimulatedProgrammer(TClock &clock, int programmers = 1);

  // Programmers 0 .. count - 1 present, the others absent.
  void SetProgrammerCount(int count);
  TSimProgrammerUnit &Unit(int n) { return FUnits.at(size_t(n)); }
  // Leaves the bus: open handles die, the owner is forgotten.
  void Unplug(int n);
  // Comes (back) on the bus: owner 0, firmware reset, the chip powered up.
  void Plug(int n);

  void InjectFault(const TSimFault &fault) { FFaults.push_back(fault); }
  // A dead link: from the Packet-th packet written on (counted as faults
  // count them) the firmware answers nothing. 0: it always answers.
  void StopAnsweringFrom(int packet) { FSilentFrom = packet; }
  void ClearFaults() { FFaults.clear(); }
  size_t PendingFaults() const { return FFaults.size(); }
  // Packets written since construction or the last reset of the count.
  int PacketsWritten() const { return FPackets; }
  void ResetPacketCount();
  // Handles open now.
  size_t OpenHandles() const { return FHandles.size(); }

  std::function<void(const std::string &)> OnTrace;

  // The reply length the firmware gives a packet (0 for none).
  static size_t ReplyLength(std::span<const uint8_t> packet);

  // --- TProgrammerDriver ---
  TDriverStatus Open(int n, TDriverHandle &handle) override;
  void Close(TDriverHandle handle) override;
  TDriverStatus GetDescription(TDriverHandle h, uint32_t code, std::string &text) override;
  TDriverStatus GetDriverVersion(TDriverHandle h, uint32_t code, uint32_t &version) override;
  TDriverStatus ReadReply(TDriverHandle h, uint32_t code, uint8_t *buffer, size_t room, size_t &got) override;
  TDriverStatus WriteCommand(TDriverHandle h, uint32_t code, const uint8_t *bytes, size_t count) override;
  TDriverStatus Cancel(TDriverHandle h, uint32_t code) override;
  TDriverStatus SetBurstDelay(TDriverHandle h, uint32_t code, uint32_t tenths) override;
  TDriverStatus GetOwner(TDriverHandle h, uint32_t code, int32_t &owner) override;
  TDriverStatus SetOwner(TDriverHandle h, uint32_t code, int32_t owner) override;
  TDriverStatus SetTransferSize(TDriverHandle h, uint32_t code, uint32_t size) override;
  TDriverStatus SetSubDelay(TDriverHandle h, uint32_t code, uint32_t ms) override;

private:
  // The unit behind a live handle, else the failure to report.
  TDriverStatus Resolve(TDriverHandle h, uint32_t code, TProgrammerIoctl function, TSimProgrammerUnit *&unit,
                        int &n);
  void KillHandles(int n);
  void Trace(const std::string &line);
  // The fault that strikes this packet, removed from the list; or none.
  bool TakeFault(const std::vector<uint8_t> &packet, bool stream, TSimFaultKind &kind);
  // The firmware's work on one packet that reached it.
  void Execute(TSimProgrammerUnit &unit, const std::vector<uint8_t> &packet, bool stream, bool faulted,
               TSimFaultKind fault);

  TClock &FClock;
  std::array<TSimProgrammerUnit, MaxProgrammers> FUnits;
  std::map<TDriverHandle, int> FHandles;  // live handles and their programmer
  TDriverHandle FNextHandle = 1;
  std::vector<TSimFault> FFaults;
  int FPackets = 0;
  int FSilentFrom = 0;
  std::map<int, int> FCodePackets;
  std::mt19937 FNoise{0x5EED};
};
