/*
 * Answers file-style driver calls (open, control, read, write, close) with USB transfers through
 * FTransport. CreateFile on a device path claims the interface and records the device in FDevices;
 * pipe paths then join that record, and FHandles maps each handle to its path and kind. Users
 * counts the handles of a device, and closing the last one releases the interface. Reads pass
 * through BulkIn, which keeps surplus bytes per endpoint for the next call, and writes through
 * BulkOut. The device therefore has to be opened before its pipes.
 */
#include "unLibUsbIcdDriver.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>

const char *const UnconfiguredPath = "usb:unconfigured";

TLibUsbIcdDriver::TLibUsbIcdDriver(TIcdUsbSettings settings, TClock &clock, std::unique_ptr<TUsbTransport> transport)
    : FSettings(std::move(settings)), FClock(clock), FTransport(std::move(transport)) {
  if (!FTransport) FTransport = MakeLibusbTransport();
  // Changes of other USB devices are filtered out here. While an id is unset Matches is false, so
  // no notice gets through at all.
  FTransport->OnHotplug = [this](const TUsbDeviceInfo &dev, bool arrived) {
    if (Matches(dev)) Notify(arrived);
  };
}

TLibUsbIcdDriver::~TLibUsbIcdDriver() {
  while (!FHandles.empty()) CloseHandle(FHandles.begin()->first);
  FTransport->OnHotplug = nullptr;
}

bool TLibUsbIcdDriver::Matches(const TUsbDeviceInfo &device) const {
  return FSettings.VendorId && FSettings.ProductId && device.VendorId == *FSettings.VendorId &&
         device.ProductId == *FSettings.ProductId;
}

std::string TLibUsbIcdDriver::PathOf(const TUsbDeviceInfo &device) {
  // The path names the socket, not the device: bus 1 and port 2.3 give "usb:1-2.3". A device
  // plugged back into the same socket gets the same path.
  return "usb:" + std::to_string(device.Bus) + "-" + (device.Port.empty() ? "0" : device.Port);
}

std::vector<TUsbDeviceInfo> TLibUsbIcdDriver::Debuggers() {
  std::vector<TUsbDeviceInfo> all, found;
  // Unset ids and a failed enumeration both give an empty list, so callers cannot tell them from a
  // bus without a debugger.
  if (!FSettings.VendorId || !FSettings.ProductId || FTransport->Enumerate(all) != 0) return found;
  for (const TUsbDeviceInfo &d : all)
    if (Matches(d)) found.push_back(d);
  // This is text order, in which "usb:1-10" comes before "usb:1-2". It makes the result
  // independent of the order the transport reports.
  std::sort(found.begin(), found.end(),
            [](const TUsbDeviceInfo &a, const TUsbDeviceInfo &b) { return PathOf(a) < PathOf(b); });
  return found;
}

TDriverStatus TLibUsbIcdDriver::EnumerateInterfaces(std::vector<std::string> &paths) {
  paths.clear();
  if (!FSettings.MissingIdKeys().empty()) {
    // One placeholder entry stands in the list while ids are missing. Opening it makes CreateFile
    // report which keys to set.
    paths.push_back(UnconfiguredPath);
    return TDriverStatus::Success();
  }
  FTransport->PollEvents();
  for (const TUsbDeviceInfo &d : Debuggers()) paths.push_back(PathOf(d));
  return TDriverStatus::Success();
}

TDriverStatus TLibUsbIcdDriver::CreateFile(const std::string &path, uint32_t access, TDriverHandle &handle) {
  // Set first, so each early return below leaves the caller with an invalid handle.
  handle = InvalidHandleValue;
  if (const std::vector<std::string> missing = FSettings.MissingIdKeys(); !missing.empty())
    return TDriverStatus::Failure("No USB ids of the debugger are known: set " + NameKeys(missing));
  TKind kind = TKind::Device;
  std::string device = path;
  auto endsWith = [&](const char *suffix) {
    const std::string s = suffix;
    return path.size() > s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
  };
  if (endsWith(WritePipeName) || endsWith(ReadPipeName)) {
    kind = endsWith(WritePipeName) ? TKind::WritePipe : TKind::ReadPipe;
    // The length of WritePipeName is cut off for either pipe, so both suffixes have to be equally
    // long.
    device = path.substr(0, path.size() - std::string(WritePipeName).size());
    const uint8_t endpoint = kind == TKind::WritePipe ? FSettings.PipeOut : FSettings.PipeIn;
    if (endpoint == 0)
      return TDriverStatus::Failure("The endpoint of the pipe is not known: set " +
                                    NameKeys({kind == TKind::WritePipe ? "PipeOut" : "PipeIn"}));
    if (!(access & (kind == TKind::WritePipe ? GenericWrite : GenericRead))) return TDriverStatus::Errno(EACCES);
    // A pipe has no USB connection of its own; it uses the one its device handle opened, and
    // without that the path counts as not found.
    const auto it = FDevices.find(device);
    if (it == FDevices.end() || it->second.Users == 0) return TDriverStatus::Errno(ENOENT);
    for (const auto &[h, open] : FHandles)
      if (open.Path == device && open.Kind == kind) return TDriverStatus::Errno(EBUSY);
    // The pipe counts as a user, so the interface stays claimed while the pipe is open, even if
    // the device handle is closed first.
    ++it->second.Users;
    handle = FNextHandle++;
    FHandles[handle] = {device, kind};
    return TDriverStatus::Success();
  }
  for (const auto &[h, open] : FHandles)
    if (open.Path == device && open.Kind == TKind::Device) return TDriverStatus::Failure(UsbErrorText(LIBUSB_ERROR_BUSY));
  FTransport->PollEvents();
  for (const TUsbDeviceInfo &d : Debuggers()) {
    if (PathOf(d) != device) continue;
    TOpenDevice open;
    open.Info = d;
    int rc = FTransport->Open(d, open.Usb);
    if (rc != 0) return TDriverStatus::Failure(UsbErrorText(rc));
    rc = FTransport->ClaimInterface(open.Usb, FSettings.Interface);
    if (rc != 0) {
      // The device is open but not yet recorded in FDevices, so Release would not find it and it
      // has to be closed here.
      FTransport->Close(open.Usb);
      return TDriverStatus::Failure(UsbErrorText(rc));
    }
    // Without a read pipe endpoint, or when its size is not reported, 64 is taken. MaxPacket is
    // thus above 0, which the division in BulkIn needs.
    const int packet = FSettings.PipeIn ? FTransport->MaxPacketSize(d, FSettings.PipeIn) : 0;
    open.MaxPacket = packet > 0 ? packet : 64;
    open.Users = 1;
    FDevices[device] = std::move(open);
    handle = FNextHandle++;
    FHandles[handle] = {device, TKind::Device};
    return TDriverStatus::Success();
  }
  return TDriverStatus::Errno(ENOENT);
}

void TLibUsbIcdDriver::Release(const std::string &path) {
  const auto it = FDevices.find(path);
  // The count drops with each closed handle, and only the step to 0 goes on. With the device and
  // both pipes open it runs 3, 2, 1, 0, in whatever order they are closed.
  if (it == FDevices.end() || --it->second.Users > 0) return;
  FTransport->ReleaseInterface(it->second.Usb, FSettings.Interface);
  FTransport->Close(it->second.Usb);
  FDevices.erase(it);
}

void TLibUsbIcdDriver::CloseHandle(TDriverHandle handle) {
  const auto it = FHandles.find(handle);
  if (it == FHandles.end()) return;
  // The path is copied because erasing the entry destroys the original before Release needs it.
  const std::string path = it->second.Path;
  FHandles.erase(it);
  Release(path);
}

TDriverStatus TLibUsbIcdDriver::Find(TDriverHandle h, TKind kind, TOpenDevice *&device) {
  device = nullptr;
  const auto it = FHandles.find(h);
  // A handle of the wrong kind is refused like an unknown one, so a pipe handle cannot issue
  // control calls and a device handle cannot read or write the pipes.
  if (it == FHandles.end() || it->second.Kind != kind) return TDriverStatus::Errno(EBADF);
  device = &FDevices.at(it->second.Path);
  return TDriverStatus::Success();
}

TDriverStatus TLibUsbIcdDriver::BulkIn(TOpenDevice &d, uint8_t endpoint, std::span<uint8_t> out, size_t &got) {
  got = 0;
  if (out.empty()) return TDriverStatus::Success();
  // Bytes left over from an earlier transfer are delivered first and without a new transfer, even
  // when they are fewer than the caller asked for.
  std::vector<uint8_t> &pending = d.Pending[endpoint];
  if (pending.empty()) {
    // Whole USB packets, so the device cannot overflow the transfer.
    const size_t packets = (out.size() + size_t(d.MaxPacket) - 1) / size_t(d.MaxPacket);
    // A request for 100 bytes with 64-byte packets reads up to 128. If all arrive, 100 go to the
    // caller and 28 wait in Pending for the next call on this endpoint.
    std::vector<uint8_t> data(packets * size_t(d.MaxPacket));
    int transferred = 0;
    const int rc = FTransport->BulkTransfer(d.Usb, endpoint, data.data(), int(data.size()), transferred,
                                            FSettings.TimeoutMs);
    // A time-out is not an error here: what arrived before it is kept, and with nothing received
    // the call succeeds with got at 0. Callers have to watch the count and their own deadline.
    if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT) return TDriverStatus::Failure(UsbErrorText(rc));
    transferred = std::clamp(transferred, 0, int(data.size()));
    pending.assign(data.begin(), data.begin() + transferred);
  }
  got = std::min(out.size(), pending.size());
  std::copy_n(pending.begin(), got, out.begin());
  pending.erase(pending.begin(), pending.begin() + ptrdiff_t(got));
  return TDriverStatus::Success();
}

TDriverStatus TLibUsbIcdDriver::BulkOut(TOpenDevice &d, uint8_t endpoint, std::span<const uint8_t> bytes) {
  // BulkTransfer serves both directions and takes a writable buffer, hence the copy. Unlike in
  // BulkIn, a time-out counts as a failure.
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  int transferred = 0;
  const int rc = FTransport->BulkTransfer(d.Usb, endpoint, data.data(), int(data.size()), transferred, FSettings.TimeoutMs);
  if (rc != 0) return TDriverStatus::Failure(UsbErrorText(rc));
  // A transfer that reports success but sent fewer bytes is turned into an I/O error, so success
  // means the whole packet went out.
  if (transferred != int(data.size())) return TDriverStatus::Failure(UsbErrorText(LIBUSB_ERROR_IO));
  return TDriverStatus::Success();
}

TDriverStatus TLibUsbIcdDriver::DeviceIoControl(TDriverHandle handle, uint32_t code, std::span<const uint8_t> in,
                                                std::span<uint8_t> out, size_t &returned) {
  returned = 0;
  TOpenDevice *d;
  if (TDriverStatus st = Find(handle, TKind::Device, d); !st) return st;
  auto put = [&](const std::vector<uint8_t> &bytes) {
    // An answer longer than the caller's buffer is cut to fit, and returned tells how much was
    // stored.
    returned = std::min(bytes.size(), out.size());
    std::copy_n(bytes.begin(), returned, out.begin());
  };
  auto channel = [&](uint8_t endpoint, const char *key) -> TDriverStatus {
    if (endpoint == 0) return TDriverStatus::Failure("The endpoint of the channel is not known: set " + NameKeys({key}));
    return TDriverStatus::Success();
  };
  if (code == IcdCtlCode(IcdIoctlDriverVersion)) {
    put(DwordBytes(LibUsbIcdDriverVersion));
  } else if (code == IcdCtlCode(IcdIoctlDriverDate)) {
    // The seven words go out low byte first, the layout DriverDateTime decodes. Bytes after the
    // 14th stay 0.
    std::vector<uint8_t> date(DriverDateSize, 0);
    for (size_t i = 0; i < 7; ++i) {
      date[2 * i] = uint8_t(LibUsbIcdDriverDate[i]);
      date[2 * i + 1] = uint8_t(LibUsbIcdDriverDate[i] >> 8);
    }
    put(date);
  } else if (code == IcdCtlCode(IcdIoctlStringDescriptor)) {
    if (in.size() < 4) return TDriverStatus::Errno(EINVAL);
    const uint32_t index = BytesDword(in);
    // The index travels as one byte, so a larger value is refused rather than cut to another
    // descriptor's number.
    if (index > 255) return TDriverStatus::Errno(EINVAL);
    std::string text;
    const int rc = FTransport->ProductString(d->Usb, uint8_t(index), text);
    if (rc != 0) return TDriverStatus::Failure(UsbErrorText(rc));
    put(Utf8ToUtf16(text));
  } else if (code == IcdCtlCode(IcdIoctlTransferSize) || code == IcdCtlCode(IcdIoctlSubDelay) ||
             code == IcdCtlCode(IcdIoctlBurstDelay)) {
    // The value is stored in the device's record, so it lasts until the last handle of the device
    // is closed.
    if (in.size() < 4) return TDriverStatus::Errno(EINVAL);
    (code == IcdCtlCode(IcdIoctlTransferSize) ? d->TransferSize
     : code == IcdCtlCode(IcdIoctlSubDelay)   ? d->SubDelay
                                              : d->BurstDelay) = BytesDword(in);
  } else if (code == IcdCtlCode(IcdIoctlInfoWrite) || code == IcdCtlCode(IcdIoctlIcdWrite)) {
    const bool info = code == IcdCtlCode(IcdIoctlInfoWrite);
    const uint8_t endpoint = info ? FSettings.InfoOut : FSettings.IcdOut;
    // An unset endpoint is reported when the channel is used, not when the device is opened, so a
    // device can be opened and listed without the channel keys.
    if (TDriverStatus st = channel(endpoint, info ? "InfoOut" : "IcdOut"); !st) return st;
    return BulkOut(*d, endpoint, in);
  } else if (code == IcdCtlCode(IcdIoctlInfoRead) || code == IcdCtlCode(IcdIoctlIcdRead)) {
    const bool info = code == IcdCtlCode(IcdIoctlInfoRead);
    const uint8_t endpoint = info ? FSettings.InfoIn : FSettings.IcdIn;
    if (TDriverStatus st = channel(endpoint, info ? "InfoIn" : "IcdIn"); !st) return st;
    // One USB packet at most per request, as the kernel driver delivered.
    return BulkIn(*d, endpoint, out.first(std::min(out.size(), size_t(d->MaxPacket))), returned);
  } else {
    return UnknownIcdCtlCode(code);
  }
  return TDriverStatus::Success();
}

TDriverStatus TLibUsbIcdDriver::ReadFile(TDriverHandle handle, std::span<uint8_t> buffer, size_t &read) {
  read = 0;
  TOpenDevice *d;
  // CreateFile grants a read pipe handle only when PipeIn is set, so the endpoint needs no check
  // here.
  if (TDriverStatus st = Find(handle, TKind::ReadPipe, d); !st) return st;
  return BulkIn(*d, FSettings.PipeIn, buffer, read);
}

TDriverStatus TLibUsbIcdDriver::WriteFile(TDriverHandle handle, std::span<const uint8_t> buffer, size_t &written) {
  written = 0;
  TOpenDevice *d;
  if (TDriverStatus st = Find(handle, TKind::WritePipe, d); !st) return st;
  // All or nothing: after a failure written stays 0, even if part of the buffer had already gone
  // out.
  if (TDriverStatus st = BulkOut(*d, FSettings.PipeOut, buffer); !st) return st;
  written = buffer.size();
  return TDriverStatus::Success();
}
