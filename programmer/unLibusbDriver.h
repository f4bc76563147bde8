// TLibusbProgrammerDriver: the programmer driver for real hardware, through
// libusb-1.0 in user space. Never run against a programmer here: no vendor
// or product ids, interface or endpoints of the hardware are known, so they
// come from settings, and with no settings the driver lists no programmer.
//
// Mapping of the driver calls (the kernel driver they stand for kept these
// on the host side):
//   Open(n)           the n-th attached device (0 to 15) whose ids match a
//                     setting, in bus and port order; opened, the kernel
//                     driver detached, the interface claimed (a claimed
//                     interface is "not shared": a second open is refused)
//   Close             interface released, device closed
//   GetDescription    the device's product string
//   GetDriverVersion  this adapter's version, LibusbDriverVersion
//   WriteCommand      bulk OUT, in pieces of TransferSize bytes (0: whole)
//                     with SubDelay milliseconds between pieces
//   ReadReply         bulk IN of one USB packet (the endpoint's maximum
//                     packet size) within the time-out; a time-out
//                     delivers 0 bytes; bytes beyond the caller's room wait
//                     for the next read
//   Cancel            both endpoints' halts cleared, waiting input dropped
//   Get/SetOwner      a token in a file per device under the user's
//                     runtime folder, read and written under flock (waited
//                     for a bounded time, LockWithin); the file names the
//                     device's bus address, so a device that was unplugged
//                     and plugged in again reads as unclaimed
//   SetBurstDelay     kept; nothing on the bus is known to use it
// libusb failures carry libusb_error_name; file failures strerror.
// Hot-plug (where libusb offers it) drops the owner token of a device that
// leaves the bus and tells OnDevicesChanged; PollEvents handles pending
// events without blocking (each Open does too).
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "unProgrammerDriver.h"

class TRegistry;

constexpr uint32_t LibusbDriverVersion = 0x05000100;

// One kind of programmer on the bus, from the settings.
struct TUsbProgrammerId {
  uint16_t VendorId = 0, ProductId = 0;
  int Interface = 0;
  uint8_t EndpointOut = 0x01, EndpointIn = 0x81;
  unsigned TimeoutMs = 100;
};

// Parses "VVVV:PPPP [interface=N] [out=EP] [in=EP] [timeout=MS]" (ids and
// endpoints in hexadecimal, the rest decimal). False with `error` set on bad
// text.
bool ParseUsbProgrammerId(const std::string &text, TUsbProgrammerId &id, std::string &error);
// The registry key of the settings: one string value per kind of programmer.
extern const char *const UsbProgrammersKey;  // "Software\Quillmark\TERVANTO v5\USB Programmers"
// Reads every value of the key; bad values are skipped and named in `errors`.
std::vector<TUsbProgrammerId> ReadUsbProgrammerSettings(TRegistry &registry, std::vector<std::string> *errors = nullptr);

// A device on the bus as the transport reports it.
struct TUsbDeviceInfo {
  uint16_t VendorId = 0, ProductId = 0;
  uint8_t Bus = 0, Address = 0;
  std::string Port;  // port path, "3.1"
  uint8_t ProductString = 0;  // string descriptor index
  intptr_t Device = 0;  // the transport's own reference
};

// The USB operations the driver needs, one to one with libusb's (results
// are libusb error codes: 0 or LIBUSB_ERROR_*), so the mapping above is
// tested against a fake.
class TUsbTransport {
public:
  using THandle = intptr_t;
  virtual ~TUsbTransport() = default;
  virtual int Enumerate(std::vector<TUsbDeviceInfo> &devices) = 0;
  virtual int Open(const TUsbDeviceInfo &device, THandle &handle) = 0;
  virtual void Close(THandle handle) = 0;
  virtual int ClaimInterface(THandle handle, int interface) = 0;
  virtual int ReleaseInterface(THandle handle, int interface) = 0;
  virtual int BulkTransfer(THandle handle, uint8_t endpoint, uint8_t *data, int length, int &transferred,
                           unsigned timeoutMs) = 0;
  virtual int MaxPacketSize(const TUsbDeviceInfo &device, uint8_t endpoint) = 0;
  virtual int ProductString(THandle handle, uint8_t index, std::string &text) = 0;
  virtual int ClearHalt(THandle handle, uint8_t endpoint) = 0;
  // Handles pending hot-plug events without blocking.
  virtual void PollEvents() {}
  // Set by the driver: a device arrived (true) or left (false).
  std::function<void(const TUsbDeviceInfo &, bool arrived)> OnHotplug;
};

// The real transport: one libusb context for the process's driver.
std::unique_ptr<TUsbTransport> MakeLibusbTransport();
// The text of a libusb error code (libusb_error_name).
std::string UsbErrorText(int code);

class TLibusbProgrammerDriver : public TProgrammerDriver {
public:
  // With no transport, the real libusb one.
  TLibusbProgrammerDriver(std::vector<TUsbProgrammerId> settings, TClock &clock,
                          std::unique_ptr<TUsbTransport> transport = nullptr);
  ~TLibusbProgrammerDriver() override;

  // The folder of the owner-token files; the user's runtime folder unless set.
  std::string OwnerFolder;
  std::function<void()> OnDevicesChanged;
  void PollEvents() { FTransport->PollEvents(); }
  // The matching devices in the order Open numbers them.
  std::vector<TUsbDeviceInfo> Programmers();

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

  // The owner-token file of a device.
  std::string OwnerFile(const TUsbDeviceInfo &device) const;

private:
  struct TOpen {
    TUsbDeviceInfo Device;
    TUsbProgrammerId Id;
    TUsbTransport::THandle Handle = 0;
    int MaxPacket = 64;
    std::vector<uint8_t> Pending;  // input read beyond the caller's room
    uint32_t TransferSize = 0, SubDelay = 0, BurstDelay = 0;
  };
  TDriverStatus Find(TDriverHandle h, uint32_t code, TProgrammerIoctl function, TOpen *&open);
  const TUsbProgrammerId *Match(const TUsbDeviceInfo &device) const;

  std::vector<TUsbProgrammerId> FSettings;
  TClock &FClock;
  std::unique_ptr<TUsbTransport> FTransport;
  std::map<TDriverHandle, TOpen> FOpen;
  TDriverHandle FNextHandle = 1;
};
