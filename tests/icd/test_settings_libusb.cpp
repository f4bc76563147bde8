// The [ICD] settings and the libusb adapter: the mapping of the driver
// calls onto USB transfers, checked against a fake transport (no hardware
// is known); with nothing configured, opening names the missing keys.
#include <gtest/gtest.h>
#include <libusb.h>

#include <deque>
#include <map>

#include "IcdRig.h"
#include "icd/unIcdSettings.h"
#include "icd/unLibUsbIcdDriver.h"
#include "icd/unProgrammerIdent.h"
#include "platform/TIniFile.h"

namespace {

using ByteVec = std::vector<uint8_t>;

// Every call reads into a new TIcdSettings, so a key absent from the text shows its default and
// nothing carries over from an earlier case.
TIcdSettings Settings(const std::string &ini) {
  TIcdSettings s;
  s.Read(TIniFile::FromText(ini));
  return s;
}

TEST(IcdSettings, ReadsTheSectionOnce) {
  // Ids and endpoints are hexadecimal with or without 0x: 85 gives 0x85 and 04D8 gives 0x04D8.
  // Timeout is decimal, 250 giving 250 ms. The blanks around the folder are trimmed.
  const TIcdSettings s = Settings(
      "[ICD]\r\nSimulate=yes\r\nDeviceDbFolder= /opt/dev \r\nVendorId=04D8\r\nProductId=0x9012\r\nInterface=1\r\n"
      "PipeOut=04\r\nPipeIn=85\r\nInfoOut=1\r\nInfoIn=81\r\nIcdOut=2\r\nIcdIn=0x82\r\nTimeout=250\r\n");
  EXPECT_TRUE(s.Simulate);
  EXPECT_EQ(s.DeviceDbFolder, "/opt/dev");
  EXPECT_EQ(s.Usb.VendorId, 0x04D8);
  EXPECT_EQ(s.Usb.ProductId, 0x9012);
  EXPECT_EQ(s.Usb.Interface, 1);
  EXPECT_EQ(s.Usb.PipeOut, 0x04);
  EXPECT_EQ(s.Usb.PipeIn, 0x85);
  EXPECT_EQ(s.Usb.IcdIn, 0x82);
  EXPECT_EQ(s.Usb.TimeoutMs, 250u);
  EXPECT_TRUE(s.Usb.MissingIdKeys().empty());
  EXPECT_TRUE(s.Usb.MissingEndpointKeys().empty());
  EXPECT_TRUE(s.Usb.Errors.empty());

  // An empty text is the unconfigured state. The missing keys come back in a fixed order, which
  // the message built by NameKeys repeats, so reordering them changes what the user reads.
  const TIcdSettings none = Settings("");
  EXPECT_FALSE(none.Simulate);
  EXPECT_EQ(none.DeviceDbFolder, "");
  EXPECT_EQ(none.Usb.MissingIdKeys(), (std::vector<std::string>{"VendorId", "ProductId"}));
  EXPECT_EQ(none.Usb.MissingEndpointKeys().size(), 6u);
  EXPECT_EQ(NameKeys(none.Usb.MissingIdKeys()), "[ICD] VendorId, ProductId of settings.ini");
  // Simulation can be selected by the first argument alone, even when the settings leave Simulate
  // off.
  EXPECT_FALSE(SimulationSelected(false, none));
  EXPECT_TRUE(SimulationSelected(true, none));

  // Values that are not understood are named and left unset.
  const TIcdSettings bad = Settings("[ICD]\nVendorId=12345\nPipeOut=81\nPipeIn=05\nSimulate=maybe\nTimeout=0\n");
  // 12345 needs more than the 16 bits of a USB id. 81 carries the IN direction bit 0x80 and so
  // cannot be PipeOut, while 05 lacks it and cannot be PipeIn. An endpoint left unset reads as 0.
  EXPECT_FALSE(bad.Usb.VendorId);
  EXPECT_EQ(bad.Usb.PipeOut, 0);
  EXPECT_EQ(bad.Usb.PipeIn, 0);
  EXPECT_FALSE(bad.Simulate);
  // Five values are odd but four errors are expected, so one of them falls back to its default
  // without an entry in Usb.Errors.
  EXPECT_EQ(bad.Usb.Errors.size(), 4u);
}

struct TFakeUsb : TUsbTransport {
  std::vector<TUsbDeviceInfo> Devices;
  std::map<uint8_t, std::string> Strings{{2, "ICD Pod"}, {3, "SN 7"}};
  std::vector<std::string> Log;
  std::deque<std::pair<int, ByteVec>> In;  // results of bulk IN transfers
  std::vector<std::pair<uint8_t, ByteVec>> Out;
  int ClaimResult = 0;
  THandle Next = 100;

  void Add(uint16_t vid, uint16_t pid, uint8_t bus, std::string port) {
    // The device number is taken before the push, so the first device gets 1. The 2 near the end
    // is also the key of "ICD Pod" in Strings.
    Devices.push_back({vid, pid, bus, uint8_t(Devices.size() + 1), std::move(port), 2, intptr_t(Devices.size() + 1)});
  }
  int Enumerate(std::vector<TUsbDeviceInfo> &devices) override {
    devices = Devices;
    return 0;
  }
  int Open(const TUsbDeviceInfo &device, THandle &handle) override {
    handle = Next++;
    Log.push_back("open " + std::to_string(device.Bus) + "-" + device.Port);
    return 0;
  }
  void Close(THandle) override { Log.push_back("close"); }
  int ClaimInterface(THandle, int interface) override {
    Log.push_back("claim " + std::to_string(interface));
    return ClaimResult;
  }
  int ReleaseInterface(THandle, int interface) override {
    Log.push_back("release " + std::to_string(interface));
    return 0;
  }
  // Bit 0x80 of the endpoint gives the direction, as in USB itself. The call is logged before its
  // outcome is known, so transfers that time out or fail appear in Log too.
  int BulkTransfer(THandle, uint8_t endpoint, uint8_t *data, int length, int &transferred, unsigned timeoutMs) override {
    char b[48];
    std::snprintf(b, sizeof b, "bulk %02X %d %ums", endpoint, length, timeoutMs);
    Log.push_back(b);
    transferred = 0;
    if (endpoint & 0x80) {
      // An empty script acts as a silent device: the time-out code with transferred still 0.
      if (In.empty()) return LIBUSB_ERROR_TIMEOUT;
      // The front entry is copied, not referenced, because pop_front destroys it before its bytes
      // are used.
      auto [rc, bytes] = In.front();
      In.pop_front();
      // One scripted entry serves one transfer. Bytes beyond the requested length are lost here,
      // not kept for the next call, so any remainder a later read returns was buffered by the
      // driver.
      transferred = int(std::min(bytes.size(), size_t(length)));
      std::copy_n(bytes.begin(), transferred, data);
      return rc;
    }
    transferred = length;
    Out.push_back({endpoint, ByteVec(data, data + length)});
    return 0;
  }
  // The driver's read lengths depend on this size: with 64, a 3-byte request becomes 64 and a
  // 100-byte one 128.
  int MaxPacketSize(const TUsbDeviceInfo &, uint8_t) override { return 64; }
  int ProductString(THandle, uint8_t index, std::string &text) override {
    text = Strings.count(index) ? Strings[index] : "";
    return 0;
  }
  int ClearHalt(THandle, uint8_t) override { return 0; }
};

// The six endpoints all differ, so a transfer sent to the wrong one shows up in Log or Out.
TIcdUsbSettings Configured() {
  return Settings("[ICD]\nVendorId=1234\nProductId=ABCD\nInterface=2\nPipeOut=04\nPipeIn=85\nInfoOut=01\n"
                  "InfoIn=81\nIcdOut=02\nIcdIn=82\nTimeout=50\n")
      .Usb;
}

TEST(IcdLibUsb, UnconfiguredItListsOnePathWhoseOpenNamesTheKeys) {
  TVirtualClock clock;
  auto fake = std::make_unique<TFakeUsb>();
  // A device is on the bus, yet it must not be listed: without ids the driver cannot tell whether
  // it is the debugger.
  fake->Add(0x1234, 0xABCD, 1, "2");
  TLibUsbIcdDriver driver(TIcdUsbSettings{}, clock, std::move(fake));
  TScriptedPresenter presenter;
  TForm_USB usb(driver, clock, presenter, &driver);
  clock.Pump();
  // The placeholder gives OpenDevice an entry to try, and the driver's refusal of that path
  // carries the names of the missing keys into the message box.
  ASSERT_EQ(usb.Devices.size(), 1u);
  EXPECT_EQ(usb.Devices[0].Path, "usb:unconfigured");
  EXPECT_FALSE(usb.OpenDevice());
  ASSERT_EQ(presenter.Shown.size(), 1u);
  EXPECT_EQ(presenter.Shown[0].Text,
            "Can not communicate with hardware !\r\n\r\nPlease ensure that device is attached to USB bus\r\n"
            "and that the drivers are correctly installed.1\r\n"
            "No USB ids of the debugger are known: set [ICD] VendorId, ProductId of settings.ini");
}

TEST(IcdLibUsb, TheRealLibusbListsNothingUnconfiguredButThePlaceholder) {
  TVirtualClock clock;
  // With no transport passed in, the driver uses libusb itself, so the expectations must hold on
  // any machine.
  TLibUsbIcdDriver driver(TIcdUsbSettings{}, clock);
  std::vector<std::string> paths;
  ASSERT_TRUE(driver.EnumerateInterfaces(paths));
  EXPECT_EQ(paths, (std::vector<std::string>{"usb:unconfigured"}));
  // Ids nobody uses: no device, whatever is on this machine's bus.
  TIcdUsbSettings odd = Configured();
  odd.VendorId = 0xFFFE;
  odd.ProductId = 0xFFFE;
  TLibUsbIcdDriver none(odd, clock);
  // The placeholder stands only for missing ids. With ids set and no match the list is empty, and
  // the entry left in paths by the first call must be gone.
  ASSERT_TRUE(none.EnumerateInterfaces(paths));
  EXPECT_TRUE(paths.empty());
}

TEST(IcdLibUsb, MapsTheDriverCallsOntoBulkTransfers) {
  TVirtualClock clock;
  auto owned = std::make_unique<TFakeUsb>();
  // The reference is taken before the driver receives ownership. It stays valid only as long as
  // the driver keeps the transport.
  TFakeUsb &fake = *owned;
  fake.Add(0x1234, 0xABCD, 3, "1.2");
  fake.Add(0x0001, 0x0002, 1, "1");  // another device
  fake.Add(0x1234, 0xABCD, 1, "4");
  TLibUsbIcdDriver driver(Configured(), clock, std::move(owned));
  std::vector<std::string> paths;
  ASSERT_TRUE(driver.EnumerateInterfaces(paths));
  // Paths are built from bus and port and come back sorted, not in the order of adding: 1-4
  // precedes 3-1.2. The device with other ids is left out.
  EXPECT_EQ(paths, (std::vector<std::string>{"usb:1-4", "usb:3-1.2"}));

  TDriverHandle dev = 0, out = 0, in = 0, second = 0;
  // The device handle must come first, since a pipe opens only on a device that is already open;
  // usb:1-4 fails below for that reason.
  ASSERT_TRUE(driver.CreateFile("usb:3-1.2", GenericRead | GenericWrite, dev));
  EXPECT_FALSE(driver.CreateFile("usb:3-1.2", GenericRead | GenericWrite, second));  // not shared
  ASSERT_TRUE(driver.CreateFile(std::string("usb:3-1.2") + WritePipeName, GenericWrite, out));
  ASSERT_TRUE(driver.CreateFile(std::string("usb:3-1.2") + ReadPipeName, GenericRead, in));
  EXPECT_FALSE(driver.CreateFile(std::string("usb:1-4") + ReadPipeName, GenericRead, second));  // device not open

  // String descriptor 3 as UTF-16.
  std::array<uint8_t, 1024> text{};
  size_t got = 0;
  ASSERT_TRUE(driver.DeviceIoControl(dev, IcdCtlCode(IcdIoctlStringDescriptor), DwordBytes(3), text, got));
  EXPECT_EQ(Utf16ToUtf8(std::span(text).first(got)), "SN 7");
  std::array<uint8_t, 4> version{};
  ASSERT_TRUE(driver.DeviceIoControl(dev, IcdCtlCode(IcdIoctlDriverVersion), {}, version, got));
  EXPECT_EQ(BytesDword(version), LibUsbIcdDriverVersion);
  // Channel packets and replies on their endpoints.
  const ByteVec packet = {0x10, 0x01};
  ASSERT_TRUE(driver.DeviceIoControl(dev, IcdCtlCode(IcdIoctlIcdWrite), packet, {}, got));
  ASSERT_TRUE(driver.DeviceIoControl(dev, IcdCtlCode(IcdIoctlInfoWrite), ByteVec{6}, {}, got));
  ASSERT_EQ(fake.Out.size(), 2u);
  EXPECT_EQ(fake.Out[0], (std::pair<uint8_t, ByteVec>{0x02, packet}));
  EXPECT_EQ(fake.Out[1].first, 0x01);
  // Five bytes arrive for a 3-byte buffer: the first read returns 1, 2, 3 and the driver holds 4
  // and 5 for the second.
  fake.In.push_back({0, ByteVec{1, 2, 3, 4, 5}});
  std::array<uint8_t, 3> reply{};
  ASSERT_TRUE(driver.DeviceIoControl(dev, IcdCtlCode(IcdIoctlIcdRead), {}, reply, got));
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(reply, (std::array<uint8_t, 3>{1, 2, 3}));
  // The rest waits for the next read, without a transfer.
  const size_t transfers = fake.Log.size();
  ASSERT_TRUE(driver.DeviceIoControl(dev, IcdCtlCode(IcdIoctlIcdRead), {}, reply, got));
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(fake.Log.size(), transfers);
  // Nothing comes: a time-out delivers nothing.
  ASSERT_TRUE(driver.DeviceIoControl(dev, IcdCtlCode(IcdIoctlInfoRead), {}, reply, got));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(fake.Log.back(), "bulk 81 64 50ms");
  // The pipes: a 100-byte read asks whole USB packets (128 bytes).
  fake.In.push_back({0, ByteVec(100, 0x77)});
  std::array<uint8_t, 100> block{};
  ASSERT_TRUE(driver.ReadFile(in, block, got));
  EXPECT_EQ(got, 100u);
  EXPECT_EQ(fake.Log.back(), "bulk 85 128 50ms");
  size_t written = 0;
  ASSERT_TRUE(driver.WriteFile(out, block, written));
  EXPECT_EQ(written, 100u);
  EXPECT_EQ(fake.Out.back().first, 0x04);
  // Wrong handle kinds and unknown codes fail.
  EXPECT_FALSE(driver.ReadFile(dev, block, got));
  EXPECT_FALSE(driver.DeviceIoControl(in, IcdCtlCode(IcdIoctlDriverVersion), {}, version, got));
  const TDriverStatus unknown = driver.DeviceIoControl(dev, 0x00222004, {}, version, got);
  EXPECT_FALSE(unknown);
  EXPECT_EQ(unknown.Error, "Invalid function (control code 0x00222004)");
  // A failing transfer carries libusb's name of the error.
  fake.In.push_back({LIBUSB_ERROR_PIPE, {}});
  const TDriverStatus failed = driver.ReadFile(in, block, got);
  EXPECT_EQ(failed.Error, "LIBUSB_ERROR_PIPE");
  // The interface is released when the last handle closes.
  driver.CloseHandle(dev);
  driver.CloseHandle(out);
  EXPECT_NE(fake.Log.back(), "close");
  driver.CloseHandle(in);
  EXPECT_EQ(fake.Log[fake.Log.size() - 2], "release 2");
  EXPECT_EQ(fake.Log.back(), "close");
}

TEST(IcdLibUsb, MissingEndpointsAreNamedWhenThePipesOpen) {
  TVirtualClock clock;
  auto fake = std::make_unique<TFakeUsb>();
  fake->Add(0x1234, 0xABCD, 1, "1");
  TIcdUsbSettings ids = Configured();
  // Ids are complete, so the device is listed with its name and serial; the endpoint is missed
  // only on opening.
  ids.PipeOut = 0;
  TLibUsbIcdDriver driver(ids, clock, std::move(fake));
  TScriptedPresenter presenter;
  TForm_USB usb(driver, clock, presenter, &driver);
  clock.Pump();
  ASSERT_EQ(usb.ListBox_Devices, (std::vector<std::string>{"ICD Pod   - SN 7"}));
  EXPECT_EQ(usb.Label_DrvVer, "WDM Internal Version: 1.00.00000");
  EXPECT_FALSE(usb.OpenDevice());
  ASSERT_EQ(presenter.Shown.size(), 1u);
  // The digit after "installed." tells the failing step: 2 here for the pipes, 1 in the
  // unconfigured case, where the device itself did not open.
  EXPECT_NE(presenter.Shown[0].Text.find(
                "installed.2\r\nThe endpoint of the pipe is not known: set [ICD] PipeOut of settings.ini"),
            std::string::npos)
      << presenter.Shown[0].Text;
}

TEST(IcdLibUsb, HotPlugOfTheConfiguredIdsReachesTheLink) {
  TVirtualClock clock;
  auto owned = std::make_unique<TFakeUsb>();
  TFakeUsb &fake = *owned;
  TLibUsbIcdDriver driver(Configured(), clock, std::move(owned));
  TScriptedPresenter presenter;
  TForm_USB usb(driver, clock, presenter, &driver);
  clock.Pump();
  EXPECT_TRUE(usb.Devices.empty());
  fake.Add(0x0001, 0x0002, 1, "1");
  fake.OnHotplug(fake.Devices.back(), true);  // not ours: no notice
  clock.Pump();
  EXPECT_TRUE(usb.Devices.empty());
  fake.Add(0x1234, 0xABCD, 2, "3");
  // Adding to the fake's list alone tells the driver nothing; the notice does, and Pump lets the
  // form act on it.
  fake.OnHotplug(fake.Devices.back(), true);
  clock.Pump();
  ASSERT_EQ(usb.Devices.size(), 1u);
  EXPECT_EQ(usb.Devices[0].Path, "usb:2-3");
  // The device leaves the list before the notice, so a fresh enumeration no longer finds it. Its
  // data are then spelled out, as back() would now be the foreign device.
  fake.Devices.pop_back();
  fake.OnHotplug({0x1234, 0xABCD, 2, 2, "3", 2, 0}, false);
  clock.Pump();
  EXPECT_TRUE(usb.Devices.empty());
}

}  // namespace
