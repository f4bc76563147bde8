// TLibUsbIcdDriver: the debugger driver for real hardware, through
// libusb-1.0 in user space. Never run against the hardware here: no vendor
// or product ids, interface or endpoints are known, so they come from the
// settings ([ICD] of settings.ini, unIcdSettings.h).
//
// Mapping of the driver calls (the kernel driver they stand for kept these
// on the host side):
//   EnumerateInterfaces  the attached devices with the configured ids, in
//                        bus and port order, as paths "usb:BUS-PORT"; with
//                        no ids configured one path "usb:unconfigured",
//                        whose open fails naming the missing keys
//   CreateFile(path)     the device opened, the kernel driver detached and
//                        the interface claimed (a claimed interface is "not
//                        shared"); a pipe path (path + "\PIPE04" / "\PIPE05")
//                        needs the device open in this process and its
//                        endpoint configured, else it fails naming the keys
//   StringDescriptor     the device's string descriptor of that index, as
//                        UTF-16
//   DriverVersion, DriverDate  this adapter's, LibUsbIcdDriverVersion and
//                        LibUsbIcdDriverDate
//   TransferSize, SubDelay, BurstDelay  kept; nothing on the bus is known
//                        to use them
//   InfoWrite, IcdWrite  bulk OUT of the packet to InfoOut / IcdOut
//   InfoRead, IcdRead    bulk IN of one USB packet from InfoIn / IcdIn within
//                        the time-out (a time-out delivers 0 bytes); bytes
//                        beyond the caller's room wait for the next read
//   WriteFile, ReadFile  bulk OUT to PipeOut, bulk IN from PipeIn, the same
//                        way
// Hot-plug (where libusb offers it) reports arrivals and removals of
// devices with the configured ids; PollEvents handles pending events
// without blocking. libusb failures carry libusb_error_name.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "programmer/unLibusbDriver.h"
#include "unIcdDriver.h"
#include "unIcdSettings.h"

constexpr uint32_t LibUsbIcdDriverVersion = 0x01000000;  // 1.00.00000
// Year, month, day, hour, minute, second, millisecond.
constexpr uint16_t LibUsbIcdDriverDate[7] = {2025, 1, 1, 0, 0, 0, 0};
extern const char *const UnconfiguredPath;  // "usb:unconfigured"

class TLibUsbIcdDriver : public IIcdDriver, public IDeviceWatcher {
public:
  // With no transport, the real libusb one.
  TLibUsbIcdDriver(TIcdUsbSettings settings, TClock &clock, std::unique_ptr<TUsbTransport> transport = nullptr);
  ~TLibUsbIcdDriver() override;

  void PollEvents() override { FTransport->PollEvents(); }
  // The devices with the configured ids, in the order of their paths.
  std::vector<TUsbDeviceInfo> Debuggers();
  static std::string PathOf(const TUsbDeviceInfo &device);

  TDriverStatus EnumerateInterfaces(std::vector<std::string> &paths) override;
  TDriverStatus CreateFile(const std::string &path, uint32_t access, TDriverHandle &handle) override;
  void CloseHandle(TDriverHandle handle) override;
  TDriverStatus DeviceIoControl(TDriverHandle handle, uint32_t code, std::span<const uint8_t> in,
                                std::span<uint8_t> out, size_t &returned) override;
  TDriverStatus ReadFile(TDriverHandle handle, std::span<uint8_t> buffer, size_t &read) override;
  TDriverStatus WriteFile(TDriverHandle handle, std::span<const uint8_t> buffer, size_t &written) override;

private:
  enum class TKind { Device, WritePipe, ReadPipe };
  struct TOpenDevice {
    TUsbDeviceInfo Info;
    TUsbTransport::THandle Usb = 0;
    int Users = 0;  // handles open on it
    int MaxPacket = 64;
    std::map<uint8_t, std::vector<uint8_t>> Pending;  // IN bytes beyond a caller's room, per endpoint
    uint32_t TransferSize = 0, SubDelay = 0, BurstDelay = 0;
  };
  struct TOpenHandle {
    std::string Path;  // the device's path
    TKind Kind;
  };
  bool Matches(const TUsbDeviceInfo &device) const;
  TDriverStatus Find(TDriverHandle h, TKind kind, TOpenDevice *&device);
  TDriverStatus BulkIn(TOpenDevice &d, uint8_t endpoint, std::span<uint8_t> out, size_t &got);
  TDriverStatus BulkOut(TOpenDevice &d, uint8_t endpoint, std::span<const uint8_t> bytes);
  void Release(const std::string &path);

  TIcdUsbSettings FSettings;
  [[maybe_unused]] TClock &FClock;
  std::unique_ptr<TUsbTransport> FTransport;
  std::map<std::string, TOpenDevice> FDevices;
  std::map<TDriverHandle, TOpenHandle> FHandles;
  TDriverHandle FNextHandle = 1;
};
