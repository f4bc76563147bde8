// TSimIcdDevice: the debugger's kernel driver, the programmer/debugger
// units on the bus and their firmware, in-process, behind the same driver
// calls as the real driver (IIcdDriver) and with the same device notices
// (IDeviceWatcher). It serves the tests and the IDE's simulation mode
// (kolvaIDE --simulate, or [ICD] Simulate=1 in settings.ini), so the link
// can be tried without hardware. What its firmware does: icd/sim/README.md.
//
// - 0 to 8 units (default 1), each with its device path, string
//   descriptors 2 and 3, driver version and date; a unit identifies as the
//   hardware a family expects (IdentifyAs) or as a test sets it, and
//   answers the info channel (status, the 1 KiB information block with its
//   VERSION and STRING items) and the identification commands itself; ICD
//   frames and the write pipe go to a target plug-in (TSimIcdTarget).
// - Time is the injected clock's: each transfer costs 1 ms per USB packet
//   of up to 64 bytes, and a read that finds nothing waits for the
//   driver's read time-out (10 ms) and delivers nothing.
// - Faults strike at the n-th transfer (numbered from 1 over all units
//   since construction or ResetTransferCount): a packet written on a
//   channel, a block written to the write pipe, a reply the firmware sends
//   on a channel, a block it sends on the read pipe, in that order per
//   packet.
// - OnTrace receives one line per driver call and per transfer.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "icd/unIcdDriver.h"
#include "platform/Clock.h"

// What a fault does to the transfer it strikes:
//   Drop     the link drops: the transfer's call fails, and so does every
//            later call on the unit (opens included) until it is plugged in
//            again;
//   Timeout  the transfer never happens: a packet is ignored, a reply or a
//            pipe block is never sent;
//   Short    the transfer lacks its last byte;
//   Long     the transfer has one byte too many (on the read pipe: a wrong
//            pipe length);
//   Garbage  every byte of the transfer is replaced by another (noise of the
//            right length).
enum class TIcdFaultKind { Drop, Timeout, Short, Long, Garbage };
const char *IcdFaultName(TIcdFaultKind kind);
// "drop", "timeout", "short", "long", "garbage"; false for another word.
bool ParseIcdFaultKind(const std::string &word, TIcdFaultKind &kind);

struct TIcdFault {
  TIcdFaultKind Kind = TIcdFaultKind::Drop;
  int Transfer = 1;
};

// The target behind the firmware's ICD channel: every frame (lead byte 18,
// 19 or 9) and every block written to the write pipe.
class TSimIcdTarget {
public:
  virtual ~TSimIcdTarget() = default;
  // Fills the frame's reply (the status byte first) and the bytes the
  // firmware then sends on the read pipe (none by default).
  virtual void Frame(std::span<const uint8_t> frame, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe);
  virtual void PipeWritten(std::span<const uint8_t> bytes) {}
};

// Records what it gets; answers every frame with the status byte 0 and the
// scripted pipe bytes, if any.
class TRecordingIcdTarget : public TSimIcdTarget {
public:
  void Frame(std::span<const uint8_t> frame, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) override;
  void PipeWritten(std::span<const uint8_t> bytes) override { Written.emplace_back(bytes.begin(), bytes.end()); }
  std::vector<std::vector<uint8_t>> Frames, Written;
  std::deque<std::vector<uint8_t>> PipeReplies;  // taken one per frame
};

struct TSimIcdUnit {
  bool Present = false;
  bool Dropped = false;  // the link dropped: every call fails until Plug
  int Number = 0;
  std::string Path;
  std::string Descriptor2 = "USB PIC Debugger";
  std::string Descriptor3;  // "Unit n" unless set
  uint32_t DriverVersion = 0x01020000;
  // Driver date: year, month, day, hour, minute, second, millisecond.
  std::array<uint16_t, 7> DriverDate = {2009, 3, 16, 12, 0, 0, 0};
  // Identification.
  std::string HardwareName;  // at most 28 characters go out
  uint32_t Revision = 0;     // sent most significant byte first
  uint8_t Status = 1;        // reply of the status command: 1 ready, 0 busy
  // The information block; when empty, the firmware's own: VERSION (the
  // revision, least significant byte first), a STRING item with the
  // hardware name, a WORD item with the unit number, 0xFF after.
  std::vector<uint8_t> InfoBlock;
  TSimIcdTarget *Target = nullptr;  // not owned; null: the unit's recorder
  TRecordingIcdTarget Recorder;
  // Driver settings as last set.
  uint32_t TransferSize = 0, SubDelay = 0, BurstDelay = 0;
  // What waits to be read: channel replies and read-pipe bytes.
  std::deque<uint8_t> InfoReply, IcdReply, Pipe;
  TSimIcdTarget &Chip() { return Target ? *Target : Recorder; }
  std::vector<uint8_t> Block() const;
};

class TSimIcdDevice : public IIcdDriver, public IDeviceWatcher {
public:
  static constexpr int MaxUnits = 8;
  static constexpr TMicros ReadTimeout = Milliseconds(10);

  explicit TSimIcdDevice(TClock &clock, int units = 1);

  // Units 0 .. count - 1 present, the others absent (with notices).
  void SetUnitCount(int count);
  TSimIcdUnit &Unit(int n) { return FUnits.at(size_t(n)); }
  // Leaves the bus: its handles die; a removal notice follows.
  void Unplug(int n);
  // Comes (back) on the bus with its firmware reset; an arrival notice
  // follows.
  void Plug(int n);
  // Every unit identifies as the hardware `family` expects, with the
  // lowest firmware revision it accepts.
  void IdentifyAs(int32_t family);

  void InjectFault(const TIcdFault &fault) { FFaults.push_back(fault); }
  void ClearFaults() { FFaults.clear(); }
  size_t PendingFaults() const { return FFaults.size(); }
  int Transfers() const { return FTransfers; }
  void ResetTransferCount() { FTransfers = 0; }
  size_t OpenHandles() const { return FHandles.size(); }
  // Channel packets written per unit (the firmware's view), for tests.
  std::vector<std::vector<uint8_t>> InfoPackets, IcdPackets;

  std::function<void(const std::string &)> OnTrace;

  // --- IIcdDriver ---
  TDriverStatus EnumerateInterfaces(std::vector<std::string> &paths) override;
  TDriverStatus CreateFile(const std::string &path, uint32_t access, TDriverHandle &handle) override;
  void CloseHandle(TDriverHandle handle) override;
  TDriverStatus DeviceIoControl(TDriverHandle handle, uint32_t code, std::span<const uint8_t> in,
                                std::span<uint8_t> out, size_t &returned) override;
  TDriverStatus ReadFile(TDriverHandle handle, std::span<uint8_t> buffer, size_t &read) override;
  TDriverStatus WriteFile(TDriverHandle handle, std::span<const uint8_t> buffer, size_t &written) override;

  // A failing enumeration (stands for SetupDiGetClassDevs failing).
  bool EnumerationFails = false;

private:
  enum class TKind { Device, WritePipe, ReadPipe };
  struct THandleInfo {
    int Unit;
    TKind Kind;
  };
  TDriverStatus Resolve(TDriverHandle h, TKind kind, TSimIcdUnit *&unit, int &n);
  void Trace(const std::string &line);
  // Counts a transfer; returns the fault that strikes it, if any.
  bool Strike(TIcdFaultKind &kind);
  // Applies a fault to the bytes of a transfer; false when the transfer
  // does not happen (Timeout) or the link dropped.
  bool Mangle(TSimIcdUnit &u, std::vector<uint8_t> &bytes, bool faulted, TIcdFaultKind kind);
  // The firmware's work on a channel packet.
  void Firmware(TSimIcdUnit &u, bool info, const std::vector<uint8_t> &packet);
  // Queues a reply (a transfer of its own, which faults may strike).
  void Send(TSimIcdUnit &u, std::deque<uint8_t> &to, std::vector<uint8_t> bytes, const char *what);
  TDriverStatus Deliver(TSimIcdUnit &u, int n, std::deque<uint8_t> &from, std::span<uint8_t> out, size_t &got,
                        const char *what);

  TClock &FClock;
  std::array<TSimIcdUnit, MaxUnits> FUnits;
  std::map<TDriverHandle, THandleInfo> FHandles;
  TDriverHandle FNextHandle = 1;
  std::vector<TIcdFault> FFaults;
  int FTransfers = 0;
  std::mt19937 FNoise{0x1CD5EED};
};
