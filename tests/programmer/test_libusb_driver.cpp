// The libusb adapter: its settings, and the mapping of the driver calls onto
// USB transfers, checked against a fake transport (no hardware is known);
// with the real libusb it must list nothing when nothing is configured.
#include <gtest/gtest.h>
#include <libusb.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "platform/SafeFile.h"
#include "platform/TRegistry.h"
#include "platform/UserFolders.h"
#include "programmer/unLibusbDriver.h"
#include "programmer/unUSB.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TFakeUsb : TUsbTransport {
  struct TDev {
    TUsbDeviceInfo Info;
    std::string Product = "USB PIC Programmer v5.0";
    // Returned as it is by ClaimInterface, so a test can make the claim fail while Open itself
    // still succeeds.
    int ClaimResult = 0;
    int MaxPacket = 64;
  };
  std::vector<TDev> Devices;
  // Maps an open handle to its index in Devices. Close erases the entry, so an empty map proves
  // that the driver gave every handle back.
  std::map<THandle, size_t> Opened;
  // Handles count up from 100 and are not reused, so a closed handle cannot pass for a later one,
  // nor a handle for a device index.
  THandle Next = 100;
  std::vector<std::string> Log;
  // Each bulk IN transfer takes one entry from the front. The code and the bytes are independent,
  // so an entry can be a time-out that still carries data.
  std::deque<std::pair<int, Bytes>> In;  // results of bulk IN transfers
  std::deque<int> OutResults;            // results of bulk OUT transfers (0 when empty)
  // Holds the data of successful OUT transfers only, one element per transfer, so the pieces of a
  // split command can be counted and joined.
  std::vector<Bytes> Out;
  std::function<void(const Bytes &)> OnOut;  // a device that answers
  int HaltResult = 0;

  void AddDevice(uint16_t vid, uint16_t pid, uint8_t bus, uint8_t address, std::string port) {
    TDev d;
    // The last field is the index in Devices plus one, which keeps the first device from being 0.
    // Open and MaxPacketSize subtract the one again, so devices must not be removed or reordered
    // once added.
    d.Info = {vid, pid, bus, address, std::move(port), 2, intptr_t(Devices.size() + 1)};
    Devices.push_back(d);
  }
  // Opened.at throws for a handle that is not open, so using a handle after Close ends the test
  // instead of reaching some other device.
  TDev &Dev(THandle h) { return Devices[Opened.at(h)]; }

  int Enumerate(std::vector<TUsbDeviceInfo> &devices) override {
    devices.clear();
    for (const TDev &d : Devices) devices.push_back(d.Info);
    return 0;
  }
  int Open(const TUsbDeviceInfo &device, THandle &handle) override {
    handle = Next++;
    Opened[handle] = size_t(device.Device - 1);
    Log.push_back("open " + std::to_string(device.Bus) + "-" + device.Port);
    return 0;
  }
  void Close(THandle handle) override {
    Log.push_back("close");
    Opened.erase(handle);
  }
  int ClaimInterface(THandle handle, int interface) override {
    Log.push_back("claim " + std::to_string(interface));
    return Dev(handle).ClaimResult;
  }
  int ReleaseInterface(THandle, int interface) override {
    Log.push_back("release " + std::to_string(interface));
    return 0;
  }
  // One transfer in either direction. The call is logged before its result is chosen, so failed
  // transfers appear in Log too.
  int BulkTransfer(THandle, uint8_t endpoint, uint8_t *data, int length, int &transferred,
                   unsigned timeoutMs) override {
    char b[64];
    std::snprintf(b, sizeof b, "bulk %02X %d %ums", endpoint, length, timeoutMs);
    Log.push_back(b);
    // Cleared first, so that the paths returning an error without data report 0 bytes.
    transferred = 0;
    // Bit 7 of an endpoint address gives the direction: 0x82 is IN endpoint 2, 0x02 is OUT
    // endpoint 2.
    if (endpoint & 0x80) {
      // With nothing queued the device is silent. The time-out comes back at once and no clock
      // moves here.
      if (In.empty()) return LIBUSB_ERROR_TIMEOUT;
      auto [rc, bytes] = In.front();
      In.pop_front();
      // Bytes beyond the requested length are dropped, not kept for the next transfer, so a driver
      // that asks for less than a packet loses the rest.
      transferred = int(std::min(bytes.size(), size_t(length)));
      std::copy(bytes.begin(), bytes.begin() + transferred, data);
      return rc;
    }
    int rc = 0;
    if (!OutResults.empty()) {
      rc = OutResults.front();
      OutResults.pop_front();
    }
    // A failed transfer leaves transferred at 0 and adds nothing to Out.
    if (rc == 0) {
      transferred = length;
      Out.emplace_back(data, data + length);
      // Called after the packet is recorded. The callback may push to In, and the next IN transfer
      // then finds the answer waiting.
      if (OnOut) OnOut(Out.back());
    }
    return rc;
  }
  int MaxPacketSize(const TUsbDeviceInfo &device, uint8_t) override { return Devices[size_t(device.Device - 1)].MaxPacket; }
  int ProductString(THandle handle, uint8_t index, std::string &text) override {
    text = Dev(handle).Product;
    return 0;
  }
  int ClearHalt(THandle, uint8_t endpoint) override {
    char b[16];
    std::snprintf(b, sizeof b, "halt %02X", endpoint);
    Log.push_back(b);
    return HaltResult;
  }
};

// Interface 1, endpoints 02 and 82 and 250 ms all differ from the values the parser fills in by
// default (0, 01, 81 and 100), so the logs show that the settings really reach the transfers.
TUsbProgrammerId Id(uint16_t vid, uint16_t pid) {
  TUsbProgrammerId id;
  id.VendorId = vid;
  id.ProductId = pid;
  id.EndpointOut = 0x02;
  id.EndpointIn = 0x82;
  id.Interface = 1;
  id.TimeoutMs = 250;
  return id;
}

// A driver on a fake bus, a virtual clock and a folder of its own. Members are destroyed in
// reverse order, so Driver goes first, while Clock and Dir still exist.
struct TUsbRig {
  TVirtualClock Clock;
  TTempDir Dir;
  // Not owned: the fake belongs to Driver once the constructor has run, and this pointer is valid
  // only as long as Driver lives.
  TFakeUsb *Usb;
  std::unique_ptr<TLibusbProgrammerDriver> Driver;
  explicit TUsbRig(std::vector<TUsbProgrammerId> ids = {Id(0x1234, 0x5678)}) {
    auto fake = std::make_unique<TFakeUsb>();
    // The address must be taken before the move below empties `fake`; the object itself stays
    // where it is.
    Usb = fake.get();
    Driver = std::make_unique<TLibusbProgrammerDriver>(std::move(ids), Clock, std::move(fake));
    // Keeps the owner files in the test's temporary folder, away from the folder a running program
    // would use.
    Driver->OwnerFolder = Dir.Path();
  }
  uint32_t Code(TProgrammerIoctl f) const { return ProgrammerCtlCode(f); }
};

}  // namespace

TEST(ProgrammerLinkLibusb, WithoutSettingsNoProgrammerIsListed) {
  TVirtualClock clock;
  TLibusbProgrammerDriver driver({}, clock);  // the real libusb
  EXPECT_TRUE(driver.Programmers().empty());
  // Every number asked for must fail in the same way and leave the handle at 0.
  for (int n = 0; n < 16; ++n) {
    TDriverHandle h = 0;
    EXPECT_EQ(driver.Open(n, h).Error, "No such file or directory");
    EXPECT_EQ(h, 0);
  }
  TProgrammerState state;
  TScriptedPresenter presenter;
  TForm_USB usb(driver, state, clock, presenter);
  EXPECT_FALSE(usb.ConnectProgrammer());
  EXPECT_FALSE(usb.CheckProgrammer());
  ASSERT_EQ(presenter.Shown.size(), 1u);  // the check's communication box
  // rfind from position 0 can match only at the start, so this tests the beginning of the text and
  // leaves the rest free.
  EXPECT_EQ(presenter.Shown[0].Text.rfind("Can not communicate", 0), 0u);
}

TEST(ProgrammerLinkLibusb, AnIdNobodyHasListsNothingOnTheRealBus) {
  TVirtualClock clock;
  // Unlike the test above, an ID is configured here, so whatever devices are plugged into the
  // machine have to be compared with it and turned down.
  TLibusbProgrammerDriver driver({Id(0xFFFF, 0xFFFE)}, clock);
  EXPECT_TRUE(driver.Programmers().empty());
  TDriverHandle h = 0;
  EXPECT_FALSE(driver.Open(0, h));
}

TEST(ProgrammerLinkLibusb, ProgrammersAreNumberedInBusAndPortOrder) {
  // The second ID belongs to the device that must come first, and the devices are added in the
  // reverse of the expected order. Neither the order of the settings nor that of the enumeration
  // may decide the numbering.
  TUsbRig r({Id(0x1234, 0x5678), Id(0x04D8, 0x9999)});
  r.Usb->AddDevice(0x1234, 0x5678, 2, 7, "1");
  r.Usb->AddDevice(0x1234, 0x5678, 1, 9, "3.2");
  r.Usb->AddDevice(0x1D6B, 0x0002, 1, 1, "");  // a hub: not ours
  r.Usb->AddDevice(0x04D8, 0x9999, 1, 4, "3.1");
  const char *expect[] = {"open 1-3.1", "open 1-3.2", "open 2-1"};
  for (int n = 0; n < 3; ++n) {
    // Each round checks its own open and claim only; the close at the end of the previous round
    // must not show.
    r.Usb->Log.clear();
    TDriverHandle h = 0;
    ASSERT_TRUE(r.Driver->Open(n, h));
    EXPECT_EQ(r.Usb->Log, (std::vector<std::string>{expect[n], "claim 1"}));
    r.Driver->Close(h);
  }
  TDriverHandle h = 0;
  // Four devices are on the bus but only numbers 0 to 2 exist, because the hub takes no number.
  EXPECT_EQ(r.Driver->Open(3, h).Error, "No such file or directory");
}

TEST(ProgrammerLinkLibusb, AnOpenProgrammerIsNotShared) {
  TUsbRig r;
  r.Usb->AddDevice(0x1234, 0x5678, 1, 2, "1");
  TDriverHandle a = 0, b = 0;
  ASSERT_TRUE(r.Driver->Open(0, a));
  // The fake would grant a second open, so this refusal comes from the driver itself.
  EXPECT_EQ(r.Driver->Open(0, b).Error, "LIBUSB_ERROR_BUSY");
  r.Driver->Close(a);
  EXPECT_EQ(r.Usb->Log.back(), "close");
  // Another process holds the interface.
  r.Usb->Devices[0].ClaimResult = LIBUSB_ERROR_BUSY;
  r.Usb->Log.clear();
  EXPECT_EQ(r.Driver->Open(0, b).Error, "LIBUSB_ERROR_BUSY");
  // The device opens before the claim can fail, so the driver has to close it again. A missing
  // close here would leak the handle.
  EXPECT_EQ(r.Usb->Log, (std::vector<std::string>{"open 1-1", "claim 1", "close"}));
  EXPECT_TRUE(r.Usb->Opened.empty());
}

// A transfer size of 0 sends the packet whole. The sub delay falls between pieces and not after
// the last: 20 bytes in pieces of 8 go out as 8, 8 and 4, with two gaps of 10 ms, which makes 20
// ms.
TEST(ProgrammerLinkLibusb, CommandsGoOutInPiecesOfTheTransferSize) {
  struct Case {
    uint32_t Size, SubDelay;
    size_t Bytes;
    std::vector<size_t> Pieces;
    TMicros Waited;
  } cases[] = {
      {0, 0, 20, {20}, 0},
      {0, 100, 63, {63}, 0},
      {8, 0, 20, {8, 8, 4}, 0},
      {8, 10, 20, {8, 8, 4}, Milliseconds(20)},
      {4, 100, 8, {4, 4}, Milliseconds(100)},
      {4, 10, 3, {3}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.Size) + "/" + std::to_string(c.SubDelay) + "/" + std::to_string(c.Bytes));
    TUsbRig r;
    r.Usb->AddDevice(0x1234, 0x5678, 1, 2, "1");
    TDriverHandle h = 0;
    ASSERT_TRUE(r.Driver->Open(0, h));
    ASSERT_TRUE(r.Driver->SetTransferSize(h, r.Code(IoctlSetTransferSize), c.Size));
    ASSERT_TRUE(r.Driver->SetSubDelay(h, r.Code(IoctlSetSubDelay), c.SubDelay));
    // Set in every case, yet no expected wait includes it: a single command must not be slowed by
    // the burst delay.
    ASSERT_TRUE(r.Driver->SetBurstDelay(h, r.Code(IoctlSetBurstDelay), 2));
    Bytes packet(c.Bytes);
    for (size_t i = 0; i < c.Bytes; ++i) packet[i] = uint8_t(i);
    // The clock is virtual, so the difference is exactly what the driver chose to wait, with no
    // tolerance needed.
    const TMicros t0 = r.Clock.Now();
    ASSERT_TRUE(r.Driver->WriteCommand(h, r.Code(IoctlWriteCommand), packet.data(), packet.size()));
    EXPECT_EQ(r.Clock.Now() - t0, c.Waited);
    ASSERT_EQ(r.Usb->Out.size(), c.Pieces.size());
    Bytes joined;
    for (size_t i = 0; i < c.Pieces.size(); ++i) {
      EXPECT_EQ(r.Usb->Out[i].size(), c.Pieces[i]);
      joined.insert(joined.end(), r.Usb->Out[i].begin(), r.Usb->Out[i].end());
    }
    EXPECT_EQ(joined, packet);
    // Entries 0 and 1 are the open and the claim, so entry 2 is the first piece, provided that the
    // three settings above cause no USB traffic.
    EXPECT_EQ(r.Usb->Log[2], "bulk 02 " + std::to_string(c.Pieces[0]) + " 250ms");
  }
}

TEST(ProgrammerLinkLibusb, AFailedWriteCarriesLibusbsName) {
  TUsbRig r;
  r.Usb->AddDevice(0x1234, 0x5678, 1, 2, "1");
  TDriverHandle h = 0;
  ASSERT_TRUE(r.Driver->Open(0, h));
  const Bytes packet{0x02, 0x06};
  r.Usb->OutResults = {LIBUSB_ERROR_PIPE};
  EXPECT_EQ(r.Driver->WriteCommand(h, r.Code(IoctlWriteCommand), packet.data(), 2).Error, "LIBUSB_ERROR_PIPE");
  r.Usb->OutResults = {LIBUSB_ERROR_TIMEOUT};
  EXPECT_EQ(r.Driver->WriteCommand(h, r.Code(IoctlWriteCommand), packet.data(), 2).Error, "LIBUSB_ERROR_TIMEOUT");
  // The queue of OUT results is empty by now, so the fake would accept a transfer. This refusal
  // and the next one are the driver's own checks of the code and the handle.
  EXPECT_EQ(r.Driver->WriteCommand(h, r.Code(IoctlReadReply), packet.data(), 2).Ok, false);  // wrong code
  EXPECT_EQ(r.Driver->WriteCommand(h + 1, r.Code(IoctlWriteCommand), packet.data(), 2).Error, "Bad file descriptor");
}

TEST(ProgrammerLinkLibusb, RepliesAreReadOnePacketAtATime) {
  TUsbRig r;
  r.Usb->AddDevice(0x1234, 0x5678, 1, 2, "1");
  TDriverHandle h = 0;
  ASSERT_TRUE(r.Driver->Open(0, h));
  Bytes first(64), partial = {1, 2, 3, 4, 5};
  for (size_t i = 0; i < 64; ++i) first[i] = uint8_t(i);
  // Three transfers are scripted: a full packet, a time-out with 5 bytes, and a device that is
  // gone. Each is used up by exactly one transfer, so an extra one would shift all the results
  // after it.
  r.Usb->In = {{0, first}, {LIBUSB_ERROR_TIMEOUT, partial}, {LIBUSB_ERROR_NO_DEVICE, {}}};
  uint8_t buf[2048];
  size_t got = 0;
  auto read = [&](size_t room) { return r.Driver->ReadReply(h, r.Code(IoctlReadReply), buf, room, got); };
  r.Usb->Log.clear();
  ASSERT_TRUE(read(40));
  // The packet holds 64 bytes and the caller has room for 40. The driver must keep the other 24,
  // which begin with value 40.
  EXPECT_EQ(got, 40u);
  EXPECT_EQ(buf[39], 39);
  ASSERT_TRUE(read(2048));  // the rest of the packet, no transfer
  EXPECT_EQ(got, 24u);
  EXPECT_EQ(buf[0], 40);
  // One entry for two reads: the transfer asks for the endpoint's packet size of 64, not for the
  // caller's 40 or 2048.
  EXPECT_EQ(r.Usb->Log, std::vector<std::string>{"bulk 82 64 250ms"});
  ASSERT_TRUE(read(2048));  // a time-out delivers what came
  EXPECT_EQ(got, 5u);
  ASSERT_TRUE(read(0));     // no room: nothing asked of the bus
  // Had this read started a transfer, it would have eaten the scripted NO_DEVICE result and the
  // next line would fail.
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(read(2048).Error, "LIBUSB_ERROR_NO_DEVICE");
  ASSERT_TRUE(read(2048));  // nothing: the time-out delivers 0 bytes
  EXPECT_EQ(got, 0u);
}

TEST(ProgrammerLinkLibusb, DescriptionVersionAndCancel) {
  TUsbRig r;
  r.Usb->AddDevice(0x1234, 0x5678, 1, 2, "1");
  TDriverHandle h = 0;
  ASSERT_TRUE(r.Driver->Open(0, h));
  std::string text;
  ASSERT_TRUE(r.Driver->GetDescription(h, r.Code(IoctlGetDescription), text));
  EXPECT_EQ(text, "USB PIC Programmer v5.0");
  uint32_t version = 0;
  ASSERT_TRUE(r.Driver->GetDriverVersion(h, r.Code(IoctlGetDriverVersion), version));
  EXPECT_EQ(version, 0x05000100u);
  // Cancel clears both endpoints and forgets input not yet delivered.
  r.Usb->In = {{0, Bytes(64, 7)}};
  uint8_t buf[8];
  size_t got = 0;
  // Takes 8 of the 64 bytes and leaves 56 held in the driver for Cancel to discard.
  ASSERT_TRUE(r.Driver->ReadReply(h, r.Code(IoctlReadReply), buf, 8, got));
  r.Usb->Log.clear();
  ASSERT_TRUE(r.Driver->Cancel(h, r.Code(IoctlCancel)));
  EXPECT_EQ(r.Usb->Log, (std::vector<std::string>{"halt 02", "halt 82"}));
  ASSERT_TRUE(r.Driver->ReadReply(h, r.Code(IoctlReadReply), buf, 8, got));
  // Neither the 56 held bytes nor a new packet arrives; the time-out of the empty queue counts as
  // success with 0 bytes.
  EXPECT_EQ(got, 0u);
  r.Usb->HaltResult = LIBUSB_ERROR_NO_DEVICE;
  EXPECT_EQ(r.Driver->Cancel(h, r.Code(IoctlCancel)).Error, "LIBUSB_ERROR_NO_DEVICE");
}

TEST(ProgrammerLinkLibusb, TheOwnerTokenLivesInALockedFilePerDevice) {
  TUsbRig a;
  a.Usb->AddDevice(0x1234, 0x5678, 3, 11, "2.4");
  TDriverHandle h = 0;
  ASSERT_TRUE(a.Driver->Open(0, h));
  // Starts at -1, so the 0 below must have been written by GetOwner.
  int32_t owner = -1;
  ASSERT_TRUE(a.Driver->GetOwner(h, a.Code(IoctlGetOwner), owner));
  EXPECT_EQ(owner, 0);
  ASSERT_TRUE(a.Driver->SetOwner(h, a.Code(IoctlSetOwner), 0x0123456));
  // The name carries the bus and the port but not the address, so a device plugged into the same
  // port again meets the same file.
  const std::string file = a.Dir.File("tervanto-owner-3-2.4");
  EXPECT_EQ(a.Driver->OwnerFile(a.Usb->Devices[0].Info), file);
  // The line holds bus, address and token in decimal; 0x0123456 is 1193046.
  EXPECT_EQ(ReadFileBytes(file), "3 11 1193046\n");
  a.Driver->Close(h);

  // Another program instance (its own driver) sees the claim.
  TUsbRig b;
  // Replaces the rig's own folder, so both drivers look at the same owner file. The claim was not
  // removed by closing the handle.
  b.Driver->OwnerFolder = a.Dir.Path();
  b.Usb->AddDevice(0x1234, 0x5678, 3, 11, "2.4");
  ASSERT_TRUE(b.Driver->Open(0, h));
  ASSERT_TRUE(b.Driver->GetOwner(h, b.Code(IoctlGetOwner), owner));
  EXPECT_EQ(owner, 0x0123456);
  b.Driver->Close(h);

  // Plugged in again, the device has a new address: the claim is gone.
  TUsbRig c;
  c.Driver->OwnerFolder = a.Dir.Path();
  // Same bus and port, so the same file is read, but it names address 11 and the device now has
  // 12. The token is therefore not taken over.
  c.Usb->AddDevice(0x1234, 0x5678, 3, 12, "2.4");
  ASSERT_TRUE(c.Driver->Open(0, h));
  ASSERT_TRUE(c.Driver->GetOwner(h, c.Code(IoctlGetOwner), owner));
  EXPECT_EQ(owner, 0);
  c.Driver->Close(h);

  // A device leaving the bus drops its token and tells the program.
  int changes = 0;
  a.Driver->OnDevicesChanged = [&] { ++changes; };
  ASSERT_TRUE(a.Usb->OnHotplug);
  // `false` reports a departure and `true` an arrival.
  a.Usb->OnHotplug(a.Usb->Devices[0].Info, false);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(changes, 1);
  // Its IDs are not among the configured ones, so its arrival must not reach OnDevicesChanged and
  // the count stays at 1.
  TUsbDeviceInfo stranger{0x1D6B, 0x0002, 1, 1, "", 0, 0};
  a.Usb->OnHotplug(stranger, true);
  EXPECT_EQ(changes, 1);
}

TEST(ProgrammerLinkLibusb, AnOwnerFolderThatCannotBeWrittenFailsTheClaim) {
  TUsbRig r;
  // The parent folder does not exist either, so the file cannot be created; the driver is expected
  // to report that and not to build the path.
  r.Driver->OwnerFolder = r.Dir.File("missing/folder");
  r.Usb->AddDevice(0x1234, 0x5678, 1, 2, "1");
  TDriverHandle h = 0;
  ASSERT_TRUE(r.Driver->Open(0, h));
  EXPECT_EQ(r.Driver->SetOwner(h, r.Code(IoctlSetOwner), 5).Error, "No such file or directory");
  int32_t owner = -1;
  ASSERT_TRUE(r.Driver->GetOwner(h, r.Code(IoctlGetOwner), owner));  // no file: unclaimed
  EXPECT_EQ(owner, 0);
}

// The owner file is never waited on for ever: a program stopped (Ctrl+Z)
// while it holds the file's lock keeps a claim or a look at the claim
// waiting only the lock's wait, which then fails with the reason; a FIFO
// in the file's place is said as what it is, never opened to wait for a
// writer. Once the holder is gone, the claim goes through.
TEST(ProgrammerLinkLibusb, TheOwnerFileIsNeverWaitedOnForEver) {
  TUsbRig r;
  r.Usb->AddDevice(0x1234, 0x5678, 3, 11, "2.4");
  TDriverHandle h = 0;
  ASSERT_TRUE(r.Driver->Open(0, h));
  const std::string file = r.Driver->OwnerFile(r.Usb->Devices[0].Info);
  // Creates the file with a known token. The holder below opens it without O_CREAT, and the token
  // shows later whether a failed claim changed anything.
  ASSERT_TRUE(r.Driver->SetOwner(h, r.Code(IoctlSetOwner), 7));
  // In microseconds: 300'000 is the 0.3 seconds named in the message below. The call returns the
  // former wait, which has to be put back because it applies beyond this driver.
  const int64_t wait = SetFileLockWait(300'000);
  {
    // A process holding the file's lock, stopped as Ctrl+Z stops one.
    const pid_t holder = ::fork();
    // The child leaves through _exit, which runs no destructors, so it cannot delete the temporary
    // folder that the parent still uses.
    if (holder == 0) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) _exit(1);
      ::raise(SIGSTOP);
      _exit(0);
    }
    int status = 0;
    // WUNTRACED makes waitpid return when the child stops as well as when it exits. The child
    // stops only after taking the lock, so from here on the lock is certain to be held.
    ASSERT_EQ(::waitpid(holder, &status, WUNTRACED), holder);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string held = "another program holds \"" + file + "\" and did not let it go within 0.3 seconds";
    const bool bounded = InProcesses(1, 30, [&](int) {
      int32_t owner = -1;
      return r.Driver->SetOwner(h, r.Code(IoctlSetOwner), 9).Error == held &&
             r.Driver->GetOwner(h, r.Code(IoctlGetOwner), owner).Error == held;
    });
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_TRUE(bounded) << "a claim waited for the stopped holder, or did not say why";
  }
  // The refused claim of 9 must leave the earlier token 7 untouched.
  EXPECT_EQ(ReadFileBytes(file), "3 11 7\n");
  // The kernel drops a flock lock when its holder dies, so the same claim now succeeds without any
  // cleaning up.
  ASSERT_TRUE(r.Driver->SetOwner(h, r.Code(IoctlSetOwner), 9));
  EXPECT_EQ(ReadFileBytes(file), "3 11 9\n");
  SetFileLockWait(wait);

  // mkfifo fails if the name is taken, so the regular file has to go first.
  ASSERT_TRUE(std::filesystem::remove(file));
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const std::string fifo = "\"" + file + "\" is a FIFO, not a regular file";
  EXPECT_TRUE(InProcesses(1, 30, [&](int) {
    int32_t owner = -1;
    return r.Driver->GetOwner(h, r.Code(IoctlGetOwner), owner).Error == fifo &&
           r.Driver->SetOwner(h, r.Code(IoctlSetOwner), 5).Error == fifo;
  })) << "the FIFO was waited on, or not said as what it is";
  // The claim must not replace the FIFO with a file of its own either.
  EXPECT_TRUE(std::filesystem::is_fifo(file));
}

// Without a runtime folder of the user's own the owner token is kept
// nowhere (never in a folder others share, nor in the working folder): the
// claim goes on, the USB interface claim alone keeps a second open off.
TEST(ProgrammerLinkLibusb, WithoutARuntimeFolderNoOwnerFileIsWritten) {
  TUserFoldersScope folders;
  const std::string shared = folders.Root() + "/shared", cache = folders.Root() + "/cache-file";
  std::filesystem::create_directories(shared);
  ::chmod(shared.c_str(), 0777);
  // A regular file in place of the cache folder means that no folder can be created below it,
  // which closes the second place a runtime folder could come from.
  std::ofstream(cache) << "not a folder";
  ::setenv("XDG_RUNTIME_DIR", shared.c_str(), 1);
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  // The precondition of the test: if a folder were still found, the checks below would say nothing
  // about the case without one.
  ASSERT_EQ(UserRuntimeDir(), "");
  TUsbRig r;
  // The rig has set a temporary folder; it must be cleared or the driver would simply write there.
  r.Driver->OwnerFolder.clear();
  r.Usb->AddDevice(0x1234, 0x5678, 1, 2, "1");
  TDriverHandle h = 0;
  ASSERT_TRUE(r.Driver->Open(0, h));
  // Succeeds although nothing is stored, which is why GetOwner still answers 0 afterwards.
  EXPECT_TRUE(r.Driver->SetOwner(h, r.Code(IoctlSetOwner), 5));
  int32_t owner = -1;
  ASSERT_TRUE(r.Driver->GetOwner(h, r.Code(IoctlGetOwner), owner));
  EXPECT_EQ(owner, 0);
  EXPECT_TRUE(std::filesystem::is_empty(shared));
  // A relative path, so it looks in the working folder, where an empty folder name joined
  // carelessly would put the file.
  EXPECT_FALSE(std::filesystem::exists("tervanto-owner-1-1"));
}

TEST(ProgrammerLinkLibusb, TheLinkConnectsAndChecksThroughTheAdapter) {
  TUsbRig r;
  r.Usb->AddDevice(0x1234, 0x5678, 1, 2, "1");
  // A device that answers the identification.
  r.Usb->OnOut = [&](const Bytes &packet) {
    // The identification request gets 16 bytes, the name followed by zeros. The answer is queued
    // during the OUT transfer and so is ready for the read that follows.
    if (packet == Bytes{0x10, 0x01}) {
      Bytes ident(16, 0);
      std::string text = "TERVANTO";
      std::copy(text.begin(), text.end(), ident.begin());
      r.Usb->In.push_back({0, ident});
    }
    // The four bytes are read with the highest first: 5, 0, 0, 1 becomes 0x05000001.
    if (packet == Bytes{0x10, 0x02}) r.Usb->In.push_back({0, {5, 0, 0, 1}});
  };
  TProgrammerState state;
  TScriptedPresenter presenter;
  TForm_USB usb(*r.Driver, state, r.Clock, presenter);
  ASSERT_TRUE(usb.ConnectProgrammer());
  ASSERT_TRUE(usb.CheckProgrammer());
  EXPECT_EQ(usb.FirmwareVersion(), 0x05000001u);
  EXPECT_TRUE(presenter.Shown.empty());
  // Connecting and checking each close the device when done, so it is not kept claimed between
  // calls.
  EXPECT_TRUE(r.Usb->Opened.empty());
  // The second number is the device address 2. The file outlasts the closed handle, so the claim
  // still stands.
  EXPECT_EQ(ReadFileBytes(r.Dir.File("tervanto-owner-1-1")), "1 2 " + std::to_string(usb.OwnerToken) + "\n");
  // A silent device times out after two virtual seconds, as over any driver.
  r.Usb->OnOut = nullptr;
  EXPECT_FALSE(usb.CheckProgrammer());
  ASSERT_EQ(presenter.Shown.size(), 1u);
  EXPECT_EQ(presenter.Shown[0].Text, "Device's response is timeout !\r\n");
  // The fake answers its time-outs at once, so the two seconds pass only on the virtual clock. The
  // upper bound allows 2 ms of overshoot.
  EXPECT_GE(usb.LongestReplyWait, Seconds(2));
  EXPECT_LE(usb.LongestReplyWait, Seconds(2) + Milliseconds(2));
}

TEST(ProgrammerLinkLibusb, SettingsAreParsedStrictly) {
  // IDs and endpoints are hexadecimal, with or without 0x for an endpoint, while the time-out is
  // decimal. The first row shows the defaults of the fields left out. An interface of 256 no
  // longer fits a byte.
  struct Case {
    const char *Text;
    bool Ok;
    TUsbProgrammerId Expect;
  } cases[] = {
      {"04D8:0033", true, {0x04D8, 0x0033, 0, 0x01, 0x81, 100}},
      {"04d8:33 interface=2 out=02 in=0x82 timeout=500", true, {0x04D8, 0x0033, 2, 0x02, 0x82, 500}},
      {"  1:2   timeout=1  ", true, {0x0001, 0x0002, 0, 0x01, 0x81, 1}},
      {"", false, {}},
      {"04D8", false, {}},
      {"04D8:", false, {}},
      {"104D8:0033", false, {}},
      {"04G8:0033", false, {}},
      {"04D8:0033 out=81", false, {}},   // an IN endpoint as OUT
      {"04D8:0033 in=01", false, {}},    // an OUT endpoint as IN
      {"04D8:0033 out=00", false, {}},
      {"04D8:0033 timeout=0", false, {}},
      {"04D8:0033 interface=256", false, {}},
      {"04D8:0033 speed=fast", false, {}},
      {"04D8:0033 interface", false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Text);
    TUsbProgrammerId id;
    std::string error;
    EXPECT_EQ(ParseUsbProgrammerId(c.Text, id, error), c.Ok) << error;
    if (!c.Ok) {
      EXPECT_FALSE(error.empty());
      // A rejected text has no expected fields, so only its error message is checked.
      continue;
    }
    EXPECT_EQ(id.VendorId, c.Expect.VendorId);
    EXPECT_EQ(id.ProductId, c.Expect.ProductId);
    EXPECT_EQ(id.Interface, c.Expect.Interface);
    EXPECT_EQ(id.EndpointOut, c.Expect.EndpointOut);
    EXPECT_EQ(id.EndpointIn, c.Expect.EndpointIn);
    EXPECT_EQ(id.TimeoutMs, c.Expect.TimeoutMs);
  }
}

TEST(ProgrammerLinkLibusb, SettingsAreReadFromTheRegistry) {
  TTempDir dir;
  TRegistry reg(dir.File("registry.ini"));
  std::vector<std::string> errors;
  // The error list is shared with the second read, so the single error expected there also proves
  // that a missing key reports none.
  EXPECT_TRUE(ReadUsbProgrammerSettings(reg, &errors).empty());  // no key: none known
  ASSERT_TRUE(reg.OpenKey(UsbProgrammersKey, true));
  ASSERT_TRUE(reg.WriteString("Programmer 1", "04D8:0033 in=82"));
  ASSERT_TRUE(reg.WriteString("Programmer 2", "nonsense"));
  ASSERT_TRUE(reg.WriteString("Programmer 3", "1234:5678"));
  reg.CloseKey();
  const auto ids = ReadUsbProgrammerSettings(reg, &errors);
  // A setting that cannot be parsed is skipped and reported by its name, and those after it still
  // count, so ids[1] comes from "Programmer 3".
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].EndpointIn, 0x82);
  EXPECT_EQ(ids[1].VendorId, 0x1234);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Programmer 2: ", 0), 0u);
}

TEST(ProgrammerLinkLibusb, TheUdevRuleScriptWritesARuleForTheIds) {
  const std::string script = std::string(KOLVA_TEST_DIR) + "/../../scripts/install-udev-rule.sh";
  TTempDir dir;
  std::string output;
  // The IDs are given in mixed case and must come out in lower case, because udev compares them as
  // text with the lower-case values the kernel shows.
  ASSERT_EQ(RunProgram({script, "04D8", "00aB", "--output", dir.File("60-tervanto.rules")}, &output), 0) << output;
  const std::string rule = ReadFileBytes(dir.File("60-tervanto.rules"));
  EXPECT_NE(rule.find("SUBSYSTEM==\"usb\", ATTR{idVendor}==\"04d8\", ATTR{idProduct}==\"00ab\", MODE=\"0660\""),
            std::string::npos)
      << rule;
  // Bad digits, a word too few, a word too many and an unknown option. Each text is split at its
  // spaces, so the script gets separate arguments as from a shell.
  for (const char *bad : {"4D8 0033", "04D8 00G3", "04D8", "04D8 0033 0001", "04D8 0033 --out x"}) {
    SCOPED_TRACE(bad);
    std::vector<std::string> argv = {script};
    std::istringstream words(bad);
    for (std::string w; words >> w;) argv.push_back(w);
    argv.insert(argv.end(), {"--output", dir.File("bad.rules")});
    EXPECT_NE(RunProgram(argv, &output), 0);
    // Arguments must be checked before the output is opened, so that a refused call leaves no file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad.rules")));
  }
}
