// The debugger's kernel driver as the IDE's USB link sees it, one call for
// each driver call the link makes: the device interfaces of the driver's
// interface class are enumerated by path; the device and its two pipes
// (path + "\PIPE04" for writing, path + "\PIPE05" for reading) are opened
// as files; ten device I/O controls drive the opened device; the pipes
// carry bulk data with ReadFile and WriteFile. Each call reports success or
// failure with the system's text for the error, which the link's error
// boxes show (TDriverStatus, shared with the programmer's driver).
//
// A device watcher reports interfaces that arrive or leave, standing where
// the link's window received its device-change notifications.
//
// Implementations: TSimIcdDevice (icd/sim, in-process) and TLibUsbIcdDriver
// (real hardware through libusb-1.0).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "programmer/unProgrammerDriver.h"

// Device-interface class of the driver: {6ACBF362-9E5B-4441-A6AB-795CCF197240}.
extern const char *const IcdInterfaceGuid;

// The handle value a failed open gives on the system the link was written
// for; the link treats it, like 0, as "not open".
constexpr TDriverHandle InvalidHandleValue = -1;
inline bool HandleOpen(TDriverHandle h) { return h != 0 && h != InvalidHandleValue; }

// Access rights of an open.
constexpr uint32_t GenericRead = 0x80000000u;
constexpr uint32_t GenericWrite = 0x40000000u;

// Names appended to a device path to open its pipes.
extern const char *const WritePipeName;  // "\PIPE04"
extern const char *const ReadPipeName;   // "\PIPE05"

// Function numbers of the ten I/O controls; the code of each is
// CTL_CODE(0x22, function, METHOD_BUFFERED, FILE_ANY_ACCESS).
enum TIcdIoctl : int32_t {
  IcdIoctlDriverVersion = 0x800,     // out: 4 bytes
  IcdIoctlStringDescriptor = 0x803,  // in: 4 bytes, the index; out: UTF-16 text, at most 1024 bytes
  IcdIoctlTransferSize = 0x804,      // in: 4 bytes
  IcdIoctlSubDelay = 0x805,          // in: 4 bytes, milliseconds
  IcdIoctlBurstDelay = 0x806,        // in: 4 bytes, tenths of a second
  IcdIoctlDriverDate = 0x808,        // out: 16 bytes, seven 16-bit words and 2 reserved bytes
  IcdIoctlInfoRead = 0x80A,          // out: reply bytes of the info channel
  IcdIoctlInfoWrite = 0x80B,         // in: a packet for the info channel
  IcdIoctlIcdRead = 0x81A,           // out: reply bytes of the ICD channel
  IcdIoctlIcdWrite = 0x81B,          // in: a packet for the ICD channel
};
constexpr TIcdIoctl IcdIoctls[10] = {IcdIoctlDriverVersion, IcdIoctlStringDescriptor, IcdIoctlTransferSize,
                                     IcdIoctlSubDelay,      IcdIoctlBurstDelay,       IcdIoctlDriverDate,
                                     IcdIoctlInfoRead,      IcdIoctlInfoWrite,        IcdIoctlIcdRead,
                                     IcdIoctlIcdWrite};
constexpr int32_t IcdDeviceType = 0x22;
// The code of a control: 0x00220000 or (function shl 2).
inline uint32_t IcdCtlCode(TIcdIoctl function) {
  return uint32_t(MakeCtlCode(IcdDeviceType, function, MethodBuffered, FileAnyAccess));
}
// Short name of a control ("IcdWrite"), for transcripts; "" for an unknown code.
const char *IcdIoctlName(uint32_t code);
// The failure a driver gives for an I/O control code it does not know.
TDriverStatus UnknownIcdCtlCode(uint32_t code);

// Largest string-descriptor reply (bytes of UTF-16).
constexpr size_t StringDescriptorBufferSize = 1024;
// Size of the driver-date reply.
constexpr size_t DriverDateSize = 16;

class IIcdDriver {
public:
  virtual ~IIcdDriver() = default;
  // The device paths of the present interfaces of IcdInterfaceGuid, in the
  // driver's order. A failure stands for the failing SetupDiGetClassDevs.
  virtual TDriverStatus EnumerateInterfaces(std::vector<std::string> &paths) = 0;
  // Opens a device path or a pipe path (device path + pipe name) with the
  // access given, not shared, as an existing file.
  virtual TDriverStatus CreateFile(const std::string &path, uint32_t access, TDriverHandle &handle) = 0;
  // Closes a handle; closing 0, an invalid or a dead handle does nothing.
  virtual void CloseHandle(TDriverHandle handle) = 0;
  // One I/O control on a device handle: `in` is the input buffer, `out` the
  // output buffer; `returned` receives the bytes placed in `out` (never
  // more than out.size()).
  virtual TDriverStatus DeviceIoControl(TDriverHandle handle, uint32_t code, std::span<const uint8_t> in,
                                        std::span<uint8_t> out, size_t &returned) = 0;
  // Reads at most buffer.size() bytes from the read pipe; `read` receives
  // the bytes delivered (0 when none came within the driver's time-out).
  virtual TDriverStatus ReadFile(TDriverHandle handle, std::span<uint8_t> buffer, size_t &read) = 0;
  // Writes the bytes to the write pipe; `written` receives the bytes taken.
  virtual TDriverStatus WriteFile(TDriverHandle handle, std::span<const uint8_t> buffer, size_t &written) = 0;
};

// Arrival and removal of the driver's interfaces.
class IDeviceWatcher {
public:
  virtual ~IDeviceWatcher() = default;
  // Set by the link while it is registered: true for an arrival, false for
  // a removal.
  std::function<void(bool arrived)> OnDeviceChange;
  // Delivers pending notices (for watchers that must be polled); the
  // programs call it from their event loop.
  virtual void PollEvents() {}

protected:
  void Notify(bool arrived) {
    if (OnDeviceChange) OnDeviceChange(arrived);
  }
};

// UTF-16 (little-endian, up to the first zero character) to UTF-8, and back.
std::string Utf16ToUtf8(std::span<const uint8_t> bytes);
std::vector<uint8_t> Utf8ToUtf16(const std::string &text);
// A 32-bit value as the four little-endian bytes of an I/O control buffer.
std::vector<uint8_t> DwordBytes(uint32_t value);
uint32_t BytesDword(std::span<const uint8_t> bytes);
