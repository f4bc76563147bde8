/*
 * Runs USB programmers through libusb behind a driver-like interface of handles and control codes.
 * The settings name the vendor and product ids to look for; Programmers filters the bus by them,
 * and Open claims the chosen device's interface and keeps its state in FOpen under a new handle.
 * Requests on a handle first pass Find, which checks handle and control code, and then use that
 * state for bulk transfers, pacing or owner tokens. The tokens live in small locked files named
 * after bus and port, which the hotplug handler removes when a programmer leaves. All USB access
 * goes through TUsbTransport, so another transport can stand in for libusb.
 */
#include "unLibusbDriver.h"

#include <fcntl.h>
#include <libusb.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/SafeFile.h"
#include "platform/TRegistry.h"
#include "platform/UserFolders.h"

const char *const UsbProgrammersKey = "Software\\Quillmark\\TERVANTO v5\\USB Programmers";

// ---------------------------------------------------------------- settings

namespace {

// Accepts the text only when all of it is a number up to max: "12x" fails because from_chars stops
// before the end. The 0x prefix is removed here since from_chars does not take one.
bool ParseNumber(std::string_view text, int base, unsigned long max, unsigned long &value) {
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  return ec == std::errc() && end == text.data() + text.size() && value <= max;
}

}  // namespace

// Reads, for example, "1234:ABCD interface=1 timeout=500": first the id pair, then options in any
// order, where a repeated option overrides the earlier one. The id starts from its defaults, so
// options left out keep them. After a failure it may be partly filled and must not be used.
bool ParseUsbProgrammerId(const std::string &text, TUsbProgrammerId &id, std::string &error) {
  std::istringstream in(text);
  std::string word;
  id = TUsbProgrammerId{};
  if (!(in >> word)) {
    error = "empty setting";
    return false;
  }
  const size_t colon = word.find(':');
  unsigned long vid = 0, pid = 0;
  // Each side may have up to four characters; an empty side is refused by ParseNumber. The npos
  // test must come first, as the other tests calculate with colon.
  if (colon == std::string::npos || colon > 4 || word.size() - colon - 1 > 4 ||
      !ParseNumber(std::string_view(word).substr(0, colon), 16, 0xFFFF, vid) ||
      !ParseNumber(std::string_view(word).substr(colon + 1), 16, 0xFFFF, pid)) {
    error = "\"" + word + "\" is no vendor:product pair of hexadecimal ids";
    return false;
  }
  id.VendorId = uint16_t(vid);
  id.ProductId = uint16_t(pid);
  while (in >> word) {
    const size_t eq = word.find('=');
    const std::string key = eq == std::string::npos ? word : word.substr(0, eq);
    // A view into word, valid until the next word is read. A word without "=" gets an empty value,
    // which ParseNumber refuses, so it ends in the error branch.
    const std::string_view value = eq == std::string::npos ? std::string_view() : std::string_view(word).substr(eq + 1);
    unsigned long v = 0;
    // A known key with a value out of range falls through to the same error as an unknown key. Bit
    // 7 of a USB endpoint address marks the IN direction, hence the separate ranges for out and
    // in.
    if (key == "interface" && ParseNumber(value, 10, 255, v)) {
      id.Interface = int(v);
    } else if (key == "out" && ParseNumber(value, 16, 0x7F, v) && v != 0) {
      id.EndpointOut = uint8_t(v);
    } else if (key == "in" && ParseNumber(value, 16, 0xFF, v) && v > 0x80) {
      id.EndpointIn = uint8_t(v);
    } else if (key == "timeout" && ParseNumber(value, 10, 60000, v) && v > 0) {
      id.TimeoutMs = unsigned(v);
    } else {
      error = "\"" + word + "\" is no interface=N, out=EP (01-7F), in=EP (81-FF) or timeout=MS (1-60000)";
      return false;
    }
  }
  return true;
}

// Each value under the key is one programmer. A bad one is skipped and reported under its value
// name when errors is given, and the others still count. The order matters: for equal ids Match
// takes the first.
std::vector<TUsbProgrammerId> ReadUsbProgrammerSettings(TRegistry &registry, std::vector<std::string> *errors) {
  std::vector<TUsbProgrammerId> ids;
  if (!registry.OpenKey(UsbProgrammersKey, false)) return ids;
  for (const std::string &name : registry.GetValueNames()) {
    TUsbProgrammerId id;
    std::string error;
    if (ParseUsbProgrammerId(registry.ReadString(name), id, error))
      ids.push_back(id);
    else if (errors)
      errors->push_back(name + ": " + error);
  }
  registry.CloseKey();
  return ids;
}

std::string UsbErrorText(int code) { return libusb_error_name(code); }

// --------------------------------------------------------- libusb transport

namespace {

// Owns the libusb context and the latest device list. The device pointers given out in
// TUsbDeviceInfo are borrowed from that list, so a device must be opened before the next Enumerate
// frees it.
class TLibusbTransport : public TUsbTransport {
public:
  TLibusbTransport() {
    FInit = libusb_init(&FContext);
    if (FInit != 0) {
      // A null context marks the failed start: the destructor and PollEvents do nothing then, and
      // Enumerate returns the code kept in FInit.
      FContext = nullptr;
      return;
    }
    // With no flags set, just later arrivals and departures are reported, not devices already
    // plugged in. The callback runs within libusb's event handling, which PollEvents starts and
    // synchronous transfers may run too.
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG))
      libusb_hotplug_register_callback(
          FContext, libusb_hotplug_event(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
          libusb_hotplug_flag(0), LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
          &TLibusbTransport::Hotplug, this, &FHotplug);
  }
  ~TLibusbTransport() override {
    if (!FContext) return;
    // The callback and the device list belong to the context, so both go before libusb_exit.
    if (FHotplug) libusb_hotplug_deregister_callback(FContext, FHotplug);
    if (FList) libusb_free_device_list(FList, 1);
    libusb_exit(FContext);
  }

  static TUsbDeviceInfo Describe(libusb_device *dev) {
    TUsbDeviceInfo info;
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(dev, &d) == 0) {
      info.VendorId = d.idVendor;
      info.ProductId = d.idProduct;
      info.ProductString = d.iProduct;
    }
    info.Bus = libusb_get_bus_number(dev);
    info.Address = libusb_get_device_address(dev);
    uint8_t ports[8];
    // The port path from the root hub, such as 1, 4, 2, becomes "1.4.2". An error gives a negative
    // n, the loop does not run and Port stays empty.
    const int n = libusb_get_port_numbers(dev, ports, 8);
    for (int i = 0; i < n; ++i) info.Port += (i ? "." : "") + std::to_string(ports[i]);
    // Carries the pointer as an integer without taking a reference; Open and MaxPacketSize turn it
    // back.
    info.Device = intptr_t(dev);
    return info;
  }

  static int LIBUSB_CALL Hotplug(libusb_context *, libusb_device *dev, libusb_hotplug_event event, void *self) {
    auto *t = static_cast<TLibusbTransport *>(self);
    if (t->OnHotplug) t->OnHotplug(Describe(dev), event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED);
    // Returning 0 keeps the callback registered; 1 would make libusb remove it.
    return 0;
  }

  int Enumerate(std::vector<TUsbDeviceInfo> &devices) override {
    devices.clear();
    if (!FContext) return FInit;
    if (FList) libusb_free_device_list(FList, 1);
    // Cleared so that a failure of the next call leaves no freed list for the destructor to free
    // again.
    FList = nullptr;
    const ssize_t n = libusb_get_device_list(FContext, &FList);
    if (n < 0) return int(n);
    for (ssize_t i = 0; i < n; ++i) devices.push_back(Describe(FList[i]));
    return 0;
  }
  int Open(const TUsbDeviceInfo &device, THandle &handle) override {
    libusb_device_handle *h = nullptr;
    const int rc = libusb_open(reinterpret_cast<libusb_device *>(device.Device), &h);
    // libusb then detaches a kernel driver when the interface is claimed and attaches it again on
    // release. The result is ignored, because platforms without this support report an error here.
    if (rc == 0) libusb_set_auto_detach_kernel_driver(h, 1);
    handle = intptr_t(h);
    return rc;
  }
  void Close(THandle handle) override { libusb_close(H(handle)); }
  int ClaimInterface(THandle handle, int interface) override { return libusb_claim_interface(H(handle), interface); }
  int ReleaseInterface(THandle handle, int interface) override {
    return libusb_release_interface(H(handle), interface);
  }
  int BulkTransfer(THandle handle, uint8_t endpoint, uint8_t *data, int length, int &transferred,
                   unsigned timeoutMs) override {
    transferred = 0;
    return libusb_bulk_transfer(H(handle), endpoint, data, length, &transferred, timeoutMs);
  }
  int MaxPacketSize(const TUsbDeviceInfo &device, uint8_t endpoint) override {
    return libusb_get_max_packet_size(reinterpret_cast<libusb_device *>(device.Device), endpoint);
  }
  int ProductString(THandle handle, uint8_t index, std::string &text) override {
    text.clear();
    // In USB descriptors index 0 means that the device has no such string, so the text is empty
    // without being a failure.
    if (index == 0) return 0;
    unsigned char buf[256];
    const int n = libusb_get_string_descriptor_ascii(H(handle), index, buf, sizeof buf);
    if (n < 0) return n;
    text.assign(reinterpret_cast<char *>(buf), size_t(n));
    return 0;
  }
  int ClearHalt(THandle handle, uint8_t endpoint) override { return libusb_clear_halt(H(handle), endpoint); }
  void PollEvents() override {
    if (!FContext) return;
    // A zero timeout handles what is already waiting and returns at once.
    timeval zero{0, 0};
    libusb_handle_events_timeout_completed(FContext, &zero, nullptr);
  }

private:
  static libusb_device_handle *H(THandle h) { return reinterpret_cast<libusb_device_handle *>(h); }
  libusb_context *FContext = nullptr;
  int FInit = 0;
  libusb_device **FList = nullptr;
  libusb_hotplug_callback_handle FHotplug = 0;
};

}  // namespace

std::unique_ptr<TUsbTransport> MakeLibusbTransport() { return std::make_unique<TLibusbTransport>(); }

// ------------------------------------------------------------ owner tokens

namespace {

// Opens the owner file without ever waiting in the opening (a FIFO in its
// place would keep a reader waiting for a writer): what is no regular file
// is refused as what it is. A file that is not there gives no descriptor
// and success, unless `flags` create it.
TDriverStatus OpenOwnerFile(const std::string &path, int flags, int &fd) {
  fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0600);
  // Success with fd at -1 is possible here, so a caller that does not pass O_CREAT must test fd as
  // well as the status.
  if (fd < 0) return errno == ENOENT && !(flags & O_CREAT) ? TDriverStatus::Success() : TDriverStatus::Errno(errno);
  struct stat st {};
  const char *kind = ::fstat(fd, &st) == 0 ? KindOfNonRegularFile(st.st_mode) : nullptr;
  if (!kind) {
    // The flag was needed for the opening alone; the descriptor is put back to blocking mode.
    const int now = ::fcntl(fd, F_GETFL);
    if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
    return TDriverStatus::Success();
  }
  ::close(fd);
  // The caller must not get the number of a closed descriptor, which the system may give to
  // another file.
  fd = -1;
  return TDriverStatus::Failure("\"" + path + "\" is " + kind + ", not a regular file");
}

// The failure of errno value `err` of the owner file: a lock that another
// program held through all of the wait (EWOULDBLOCK from LockWithin) says so.
TDriverStatus LockFailure(const std::string &path, int err) {
  if (err != EWOULDBLOCK) return TDriverStatus::Errno(err);
  char wait[32];
  // The wait is in microseconds: 1000000 prints as "1" and takes "second", 2500000 prints as "2.5"
  // and takes "seconds".
  std::snprintf(wait, sizeof wait, "%g", double(FileLockWait()) / 1e6);
  return TDriverStatus::Failure("another program holds \"" + path + "\" and did not let it go within " + wait +
                                (std::string_view(wait) == "1" ? " second" : " seconds"));
}

// The file holds "bus address token"; a file of another bus address (the
// device was plugged in again) or none reads as unclaimed.
TDriverStatus ReadOwnerFile(const std::string &path, const TUsbDeviceInfo &dev, int32_t &owner) {
  // 0 stands for unclaimed and is the answer whenever no valid token is found, including when
  // there is no owner folder.
  owner = 0;
  if (path.empty()) return TDriverStatus::Success();
  int fd = -1;
  if (const TDriverStatus opened = OpenOwnerFile(path, O_RDONLY, fd); !opened) return opened;
  if (fd < 0) return TDriverStatus::Success();
  // Zero-filled and read one byte short, so that sscanf finds a terminator even when the file is
  // longer.
  char text[64] = {};
  ssize_t n = -1;
  // Waited for a bounded time: a holder stopped midway keeps no one.
  int err = LockWithin(fd, LOCK_SH);
  if (err == 0) {
    n = ::read(fd, text, sizeof text - 1);
    if (n < 0) err = errno;
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  // n is still -1 when the lock was not obtained, so this covers both a failed lock and a failed
  // read.
  if (n < 0) return LockFailure(path, err);
  unsigned bus = 0, address = 0;
  long token = 0;
  // For a device at bus 3, address 7, the text "3 7 1234" gives owner 1234. Plugged in again it
  // gets another address, say 8, and the old token no longer counts.
  if (std::sscanf(text, "%u %u %ld", &bus, &address, &token) == 3 && bus == dev.Bus && address == dev.Address)
    owner = int32_t(token);
  return TDriverStatus::Success();
}

TDriverStatus WriteOwnerFile(const std::string &path, const TUsbDeviceInfo &dev, int32_t owner) {
  if (path.empty()) return TDriverStatus::Success();
  int fd = -1;
  // Opened without O_TRUNC: the old content may go only once the exclusive lock is held, or a
  // reader could find the file empty.
  if (const TDriverStatus opened = OpenOwnerFile(path, O_RDWR | O_CREAT, fd); !opened) return opened;
  char text[64];
  const int len = std::snprintf(text, sizeof text, "%u %u %ld\n", unsigned(dev.Bus), unsigned(dev.Address), long(owner));
  int err = LockWithin(fd, LOCK_EX);
  if (err == 0) {
    // Truncating first keeps the tail of a longer old text from staying behind the new one.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text, size_t(len), 0) != len) err = errno ? errno : EIO;
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return err ? LockFailure(path, err) : TDriverStatus::Success();
}

}  // namespace

// ------------------------------------------------------------------ driver

TLibusbProgrammerDriver::TLibusbProgrammerDriver(std::vector<TUsbProgrammerId> settings, TClock &clock,
                                                 std::unique_ptr<TUsbTransport> transport)
    : FSettings(std::move(settings)), FClock(clock), FTransport(std::move(transport)) {
  // A transport passed in replaces libusb; a null one selects it.
  if (!FTransport) FTransport = MakeLibusbTransport();
  // The handler captures this, which is why the destructor takes it off again.
  FTransport->OnHotplug = [this](const TUsbDeviceInfo &dev, bool arrived) {
    if (!Match(dev)) return;
    // A programmer that leaves the bus forgets its owner, as the kernel
    // driver's device object did.
    if (const std::string owner = OwnerFile(dev); !arrived && !owner.empty()) ::unlink(owner.c_str());
    // Told after the owner file is gone, so a listener that looks at once finds no old token.
    if (OnDevicesChanged) OnDevicesChanged();
  };
}

// Close erases the entry it is given, which is what ends the loop. The handler is removed before
// the members are destroyed, so no late event reaches a half-destroyed driver.
TLibusbProgrammerDriver::~TLibusbProgrammerDriver() {
  while (!FOpen.empty()) Close(FOpen.begin()->first);
  FTransport->OnHotplug = nullptr;
}

// The first setting with both ids wins. The result points into FSettings and is null for a foreign
// device.
const TUsbProgrammerId *TLibusbProgrammerDriver::Match(const TUsbDeviceInfo &device) const {
  for (const TUsbProgrammerId &id : FSettings)
    if (id.VendorId == device.VendorId && id.ProductId == device.ProductId) return &id;
  return nullptr;
}

std::string TLibusbProgrammerDriver::OwnerFile(const TUsbDeviceInfo &device) const {
  std::string folder = OwnerFolder.empty() ? UserRuntimeDir() : OwnerFolder;
  // Without a runtime folder of the user's own there is no token: the USB
  // interface claim alone keeps a second open off.
  if (folder.empty()) return {};
  if (folder.back() != '/') folder += '/';
  // Bus 1, port "1.4" in folder "/run/u" gives "/run/u/tervanto-owner-1-1.4". The name uses the
  // port, not the address, so a device plugged into the same port again meets its old file, and
  // the address inside tells the two apart.
  return folder + "tervanto-owner-" + std::to_string(device.Bus) + "-" + (device.Port.empty() ? "0" : device.Port);
}

std::vector<TUsbDeviceInfo> TLibusbProgrammerDriver::Programmers() {
  std::vector<TUsbDeviceInfo> all, found;
  // Without settings the bus is not searched at all. A failed enumeration looks the same to the
  // caller as no programmer found.
  if (FSettings.empty() || FTransport->Enumerate(all) != 0) return found;
  for (const TUsbDeviceInfo &d : all)
    if (Match(d)) found.push_back(d);
  // Sorting gives programmer n the same place on every call while nothing is plugged or unplugged.
  // Ports compare as text, so "1.10" comes before "1.2".
  std::sort(found.begin(), found.end(), [](const TUsbDeviceInfo &a, const TUsbDeviceInfo &b) {
    return a.Bus != b.Bus ? a.Bus < b.Bus : a.Port < b.Port;
  });
  if (found.size() > size_t(MaxProgrammers)) found.resize(size_t(MaxProgrammers));
  return found;
}

// n is the position in the list from Programmers, counted from 0. The handle stays 0 on failure,
// and nothing is left open or claimed.
TDriverStatus TLibusbProgrammerDriver::Open(int n, TDriverHandle &handle) {
  handle = 0;
  if (FSettings.empty() || n < 0 || n >= MaxProgrammers) return TDriverStatus::Errno(ENOENT);
  // Delivers waiting hotplug events first, so that the owner file of a programmer that has left is
  // removed before this device is used.
  FTransport->PollEvents();
  const std::vector<TUsbDeviceInfo> list = Programmers();
  if (size_t(n) >= list.size()) return TDriverStatus::Errno(ENOENT);
  const TUsbDeviceInfo &dev = list[size_t(n)];
  // A device already open in this driver object is refused as busy before libusb is asked.
  for (const auto &[h, open] : FOpen)
    if (open.Device.Bus == dev.Bus && open.Device.Address == dev.Address)
      return TDriverStatus::Failure(UsbErrorText(LIBUSB_ERROR_BUSY));
  TOpen open;
  open.Device = dev;
  // Match cannot be null here, as Programmers returns matching devices alone. The setting is
  // copied into the open entry.
  open.Id = *Match(dev);
  int rc = FTransport->Open(dev, open.Handle);
  if (rc != 0) return TDriverStatus::Failure(UsbErrorText(rc));
  // The claim keeps other users off the interface. If it fails, the device handle must be closed
  // here, since no FOpen entry will do so later.
  rc = FTransport->ClaimInterface(open.Handle, open.Id.Interface);
  if (rc != 0) {
    FTransport->Close(open.Handle);
    return TDriverStatus::Failure(UsbErrorText(rc));
  }
  // An error or 0 from the transport falls back to 64, so ReadReply has a buffer with room in it.
  const int packet = FTransport->MaxPacketSize(dev, open.Id.EndpointIn);
  open.MaxPacket = packet > 0 ? packet : 64;
  // Handles count up and are not taken back by Close, so an old handle is reported as unknown
  // instead of reaching a device opened later.
  handle = FNextHandle++;
  FOpen.emplace(handle, std::move(open));
  return TDriverStatus::Success();
}

// An unknown handle is ignored, so closing twice does no harm. The interface is released while the
// device handle still exists.
void TLibusbProgrammerDriver::Close(TDriverHandle handle) {
  const auto it = FOpen.find(handle);
  if (it == FOpen.end()) return;
  FTransport->ReleaseInterface(it->second.Handle, it->second.Id.Interface);
  FTransport->Close(it->second.Handle);
  FOpen.erase(it);
}

// Every request on a handle starts here. The handle is tested before the code, so a closed handle
// gives EBADF whatever the code. open is set on success alone and points into FOpen until Close
// erases the entry.
TDriverStatus TLibusbProgrammerDriver::Find(TDriverHandle h, uint32_t code, TProgrammerIoctl function,
                                            TOpen *&open) {
  const auto it = FOpen.find(h);
  if (it == FOpen.end()) return TDriverStatus::Errno(EBADF);
  if (code != ProgrammerCtlCode(function)) return WrongCtlCode(code, function);
  open = &it->second;
  return TDriverStatus::Success();
}

TDriverStatus TLibusbProgrammerDriver::GetDescription(TDriverHandle h, uint32_t code, std::string &text) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlGetDescription, o); !st) return st;
  const int rc = FTransport->ProductString(o->Handle, o->Device.ProductString, text);
  if (rc != 0) return TDriverStatus::Failure(UsbErrorText(rc));
  // A longer product string is cut, not refused.
  if (text.size() > DescriptionBufferSize / 2) text.resize(DescriptionBufferSize / 2);
  return TDriverStatus::Success();
}

TDriverStatus TLibusbProgrammerDriver::GetDriverVersion(TDriverHandle h, uint32_t code, uint32_t &version) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlGetDriverVersion, o); !st) return st;
  version = LibusbDriverVersion;
  return TDriverStatus::Success();
}

// Hands out a reply in portions of the caller's choice. With 64 bytes received and room for 1, the
// call returns 1 and keeps 63 in Pending for the next calls, which then need no transfer. One call
// never joins kept bytes with a new packet, so got may be below room.
TDriverStatus TLibusbProgrammerDriver::ReadReply(TDriverHandle h, uint32_t code, uint8_t *buffer, size_t room,
                                                 size_t &got) {
  got = 0;
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlReadReply, o); !st) return st;
  if (room == 0) return TDriverStatus::Success();
  if (o->Pending.empty()) {
    // Asks for a full packet whatever the room, since libusb reports an overflow when a device
    // sends more than the buffer holds.
    std::vector<uint8_t> packet(size_t(o->MaxPacket));
    int transferred = 0;
    const int rc = FTransport->BulkTransfer(o->Handle, o->Id.EndpointIn, packet.data(), o->MaxPacket, transferred,
                                            o->Id.TimeoutMs);
    // A timeout is no failure: bytes that came before it are used, and with none the call succeeds
    // with got at 0.
    if (rc != 0 && rc != LIBUSB_ERROR_TIMEOUT) return TDriverStatus::Failure(UsbErrorText(rc));
    // Keeps the copy inside packet whatever count the transport reports.
    transferred = std::clamp(transferred, 0, o->MaxPacket);
    o->Pending.assign(packet.begin(), packet.begin() + transferred);
  }
  got = std::min(room, o->Pending.size());
  std::copy(o->Pending.begin(), o->Pending.begin() + ptrdiff_t(got), buffer);
  o->Pending.erase(o->Pending.begin(), o->Pending.begin() + ptrdiff_t(got));
  return TDriverStatus::Success();
}

TDriverStatus TLibusbProgrammerDriver::WriteCommand(TDriverHandle h, uint32_t code, const uint8_t *bytes,
                                                    size_t count) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlWriteCommand, o); !st) return st;
  // Without a transfer size the whole command goes out in one piece. The minimum of 1 keeps piece
  // from being 0 for an empty command, which sends nothing.
  const size_t piece = o->TransferSize ? o->TransferSize : std::max<size_t>(count, 1);
  std::vector<uint8_t> data(bytes, bytes + count);
  for (size_t at = 0; at < count; at += piece) {
    // The pause falls between pieces, not before the first or after the last: 10 bytes with a size
    // of 4 go as 4, 4 and 2 with two pauses.
    if (at > 0 && o->SubDelay) FClock.Wait(Milliseconds(o->SubDelay));
    const int length = int(std::min(piece, count - at));
    int transferred = 0;
    const int rc = FTransport->BulkTransfer(o->Handle, o->Id.EndpointOut, data.data() + at, length, transferred,
                                            o->Id.TimeoutMs);
    if (rc != 0) return TDriverStatus::Failure(UsbErrorText(rc));
    // A short transfer counts as an I/O error even when the transport reports success. Pieces sent
    // before it are not taken back.
    if (transferred != length) return TDriverStatus::Failure(UsbErrorText(LIBUSB_ERROR_IO));
  }
  return TDriverStatus::Success();
}

TDriverStatus TLibusbProgrammerDriver::Cancel(TDriverHandle h, uint32_t code) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlCancel, o); !st) return st;
  // Dropped before the endpoints are touched, so the rest of an old reply is gone even if clearing
  // a halt fails. The first failure ends the loop.
  o->Pending.clear();
  for (const uint8_t endpoint : {o->Id.EndpointOut, o->Id.EndpointIn})
    if (const int rc = FTransport->ClearHalt(o->Handle, endpoint); rc != 0)
      return TDriverStatus::Failure(UsbErrorText(rc));
  return TDriverStatus::Success();
}

TDriverStatus TLibusbProgrammerDriver::SetBurstDelay(TDriverHandle h, uint32_t code, uint32_t tenths) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlSetBurstDelay, o); !st) return st;
  o->BurstDelay = tenths;
  return TDriverStatus::Success();
}

TDriverStatus TLibusbProgrammerDriver::SetTransferSize(TDriverHandle h, uint32_t code, uint32_t size) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlSetTransferSize, o); !st) return st;
  // Refused before it is stored, so the earlier size stays in force. A size of 0 turns the
  // splitting in WriteCommand off.
  if (size > 4096) return TDriverStatus::Errno(EINVAL);
  o->TransferSize = size;
  return TDriverStatus::Success();
}

TDriverStatus TLibusbProgrammerDriver::SetSubDelay(TDriverHandle h, uint32_t code, uint32_t ms) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlSetSubDelay, o); !st) return st;
  // Milliseconds, used by WriteCommand between pieces; it has no effect while a command goes out
  // whole.
  if (ms > 10000) return TDriverStatus::Errno(EINVAL);
  o->SubDelay = ms;
  return TDriverStatus::Success();
}

TDriverStatus TLibusbProgrammerDriver::GetOwner(TDriverHandle h, uint32_t code, int32_t &owner) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlGetOwner, o); !st) return st;
  // Read from the file at each call, so a token set by another program shows up.
  return ReadOwnerFile(OwnerFile(o->Device), o->Device, owner);
}

TDriverStatus TLibusbProgrammerDriver::SetOwner(TDriverHandle h, uint32_t code, int32_t owner) {
  TOpen *o;
  if (TDriverStatus st = Find(h, code, IoctlSetOwner, o); !st) return st;
  // Replaces whatever token is there without comparing it; a caller that must respect another
  // owner has to ask GetOwner first. Without an owner folder nothing is stored and the call still
  // succeeds.
  return WriteOwnerFile(OwnerFile(o->Device), o->Device, owner);
}
