// The programmer's driver as the link sees it: up to sixteen attached
// programmers opened by number (device names "KORMADEV00" to "KORMADEV15"),
// and the ten device I/O controls that drive an open one. Each call mirrors
// one driver call of the link and reports success, or failure with the
// system's text for the error (strerror, libusb_error_name, ...), which the
// link's error boxes show.
//
// Every control carries its I/O control code as the link computed it with
// MakeCtlCode; a driver refuses a code that is not the one of the call
// (as the kernel driver refuses an unknown control), so a wrong composition
// fails in every test instead of on the user's machine.
//
// Implementations: TSimulatedProgrammer (programmer/sim, in-process) and
// TLibusbProgrammerDriver (real hardware through libusb-1.0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// Outcome of one driver call: Ok, or the system's text for the failure.
struct TDriverStatus {
  bool Ok = true;
  std::string Error;
  static TDriverStatus Success() { return {}; }
  static TDriverStatus Failure(std::string text) { return {false, std::move(text)}; }
  // The text of errno value `err` (strerror).
  static TDriverStatus Errno(int err);
  explicit operator bool() const { return Ok; }
};

// Handle of an open programmer; 0 stands for none.
using TDriverHandle = intptr_t;

// Composition of a device I/O control code: device type shl 16, access
// shl 14, function shl 2, method.
int32_t MakeCtlCode(int32_t DeviceType, int32_t Function, int32_t Method, int32_t Access);

// The programmer driver's device type, transfer method and access.
constexpr int32_t ProgrammerDeviceType = 0x22;
constexpr int32_t MethodBuffered = 0;
constexpr int32_t FileAnyAccess = 0;

// Function numbers of the ten controls.
enum TProgrammerIoctl : int32_t {
  IoctlGetDescription = 0x800,
  IoctlGetDriverVersion = 0x801,
  IoctlReadReply = 0x802,
  IoctlWriteCommand = 0x803,
  IoctlCancel = 0x804,
  IoctlSetBurstDelay = 0x805,
  IoctlGetOwner = 0x806,
  IoctlSetOwner = 0x807,
  IoctlSetTransferSize = 0x808,
  IoctlSetSubDelay = 0x809,
};

// The code of a control as the programmer driver expects it.
inline uint32_t ProgrammerCtlCode(TProgrammerIoctl function) {
  return uint32_t(MakeCtlCode(ProgrammerDeviceType, function, MethodBuffered, FileAnyAccess));
}
// Short name of a control ("WriteCommand"), for transcripts; "" for others.
const char *IoctlName(TProgrammerIoctl function);

// Device name of programmer `n`, the base name followed by two digits.
constexpr const char *ProgrammerDeviceBase = "\\\\.\\KORMADEV";
std::string ProgrammerDeviceName(int n);

class TProgrammerDriver {
public:
  static constexpr int MaxProgrammers = 16;
  // Size of the description buffer the link passes (bytes of UTF-16).
  static constexpr size_t DescriptionBufferSize = 1024;

  virtual ~TProgrammerDriver() = default;

  // Opens programmer `n` (0 to 15) for reading and writing, not shared.
  virtual TDriverStatus Open(int n, TDriverHandle &handle) = 0;
  // Closes a handle that Open gave; closing 0 or a dead handle does nothing.
  virtual void Close(TDriverHandle handle) = 0;

  // IoctlGetDescription: the programmer's description (the driver's UTF-16
  // text, converted; at most DescriptionBufferSize / 2 characters).
  virtual TDriverStatus GetDescription(TDriverHandle h, uint32_t code, std::string &text) = 0;
  // IoctlGetDriverVersion.
  virtual TDriverStatus GetDriverVersion(TDriverHandle h, uint32_t code, uint32_t &version) = 0;
  // IoctlReadReply: up to `room` reply bytes into `buffer`; `got` receives
  // the number delivered (0 when none is ready).
  virtual TDriverStatus ReadReply(TDriverHandle h, uint32_t code, uint8_t *buffer, size_t room, size_t &got) = 0;
  // IoctlWriteCommand: one command packet.
  virtual TDriverStatus WriteCommand(TDriverHandle h, uint32_t code, const uint8_t *bytes, size_t count) = 0;
  // IoctlCancel: cancels the transfer in progress.
  virtual TDriverStatus Cancel(TDriverHandle h, uint32_t code) = 0;
  // IoctlSetBurstDelay: tenths of a second.
  virtual TDriverStatus SetBurstDelay(TDriverHandle h, uint32_t code, uint32_t tenths) = 0;
  // IoctlGetOwner: 0 when the programmer is not claimed.
  virtual TDriverStatus GetOwner(TDriverHandle h, uint32_t code, int32_t &owner) = 0;
  // IoctlSetOwner: 0 releases the claim.
  virtual TDriverStatus SetOwner(TDriverHandle h, uint32_t code, int32_t owner) = 0;
  // IoctlSetTransferSize: 0, 4 or 8.
  virtual TDriverStatus SetTransferSize(TDriverHandle h, uint32_t code, uint32_t size) = 0;
  // IoctlSetSubDelay: milliseconds.
  virtual TDriverStatus SetSubDelay(TDriverHandle h, uint32_t code, uint32_t ms) = 0;
};

// The failure a driver gives for a control code that is not the call's.
TDriverStatus WrongCtlCode(uint32_t code, TProgrammerIoctl expected);
