// The link's device list, device notices, opening and closing the device
// and the driver settings, over the simulated debugger.
#include <gtest/gtest.h>

#include "IcdRig.h"

namespace {

// Copies the string list into a plain vector, in list order, so that a test can compare the whole
// list in one expectation and a mismatch prints both sides.
std::vector<std::string> Descriptions(const TDbgDeviceList &dbg) {
  std::vector<std::string> out;
  for (int i = 0; i < dbg.DeviceDescriptions.Count(); ++i) out.push_back(dbg.DeviceDescriptions[i]);
  return out;
}

// The code packs the first argument from bit 16, the third from bit 14, the second from bit 2 and
// the fourth into the low two bits. For (0x22, 0x800, 1, 2) that is 0x220000 + 0x4000 + 0x2000 + 2
// = 0x00226002.
TEST(IcdControlCodes, AreTheDriversTenCodes) {
  EXPECT_EQ(TForm_USB::MakeCtlCode(0x22, 0x800, 0, 0), 0x00222000u);
  EXPECT_EQ(TForm_USB::MakeCtlCode(0x22, 0x800, 1, 2), 0x00226002u);
  TIcdRig rig(0, false);
  // The codes below are multiples of four with bits 14 and 15 clear, so they differ in the
  // function number alone: 0x00222068 carries 0x2068 / 4 = 0x81A. The form's CtlCode and the free
  // IcdCtlCode have to agree on them.
  const std::pair<TIcdIoctl, uint32_t> codes[] = {
      {IcdIoctlDriverVersion, 0x00222000}, {IcdIoctlStringDescriptor, 0x0022200C}, {IcdIoctlTransferSize, 0x00222010},
      {IcdIoctlSubDelay, 0x00222014},      {IcdIoctlBurstDelay, 0x00222018},       {IcdIoctlDriverDate, 0x00222020},
      {IcdIoctlInfoRead, 0x00222028},      {IcdIoctlInfoWrite, 0x0022202C},        {IcdIoctlIcdRead, 0x00222068},
      {IcdIoctlIcdWrite, 0x0022206C}};
  for (const auto &[fn, code] : codes) {
    EXPECT_EQ(rig.Usb.CtlCode(fn), code) << std::hex << fn;
    EXPECT_EQ(IcdCtlCode(fn), code);
  }
}

TEST(IcdDeviceList, ShowsDescriptorsAndTheDriverVersion) {
  TIcdRig rig(3, false);
  // The descriptors are read when a device first appears; these units are
  // set before they are plugged in.
  rig.Sim.SetUnitCount(0);
  // The removal has to be delivered before the units change and before the listener is attached;
  // otherwise the call count below would not cover just the arrival.
  rig.Clock.Pump();
  rig.Sim.Unit(0).Descriptor2 = "ICD Pod";
  rig.Sim.Unit(0).Descriptor3 = "d3";
  rig.Sim.Unit(0).DriverVersion = 0x0102000C;
  rig.Sim.Unit(1).Descriptor2 = "ICD Pod";
  // With an empty third descriptor the entry is the second one alone, without the "   - "
  // separator.
  rig.Sim.Unit(1).Descriptor3 = "";
  rig.Sim.Unit(2).Descriptor2 = "Pod-B";
  rig.Sim.Unit(2).Descriptor3 = "Ünit";
  TDbgDeviceList dbg;
  int calls = 0;
  dbg.OnDeviceListChanged = [&](TStringList &) { ++calls; };
  // The debugger's list is attached while no unit is present, so its selection and its single
  // update come from the three arrivals that follow.
  rig.Usb.Dbg = &dbg;
  rig.Sim.SetUnitCount(3);
  rig.Clock.Pump();
  EXPECT_EQ(rig.Usb.ListBox_Devices,
            (std::vector<std::string>{"ICD Pod   - d3", "ICD Pod", "Pod-B   - Ünit"}));
  // Everything up to and including the first hyphen goes.
  EXPECT_EQ(Descriptions(dbg), (std::vector<std::string>{" d3", "ICD Pod", "B   - Ünit"}));
  EXPECT_EQ(calls, 1);  // three notices, one list update
  EXPECT_EQ(dbg.SelectedDevice, 0);
  EXPECT_EQ(rig.Usb.ListBox_ItemIndex, 0);
  // The top byte is the major number, the next byte is shown with two digits and the low word with
  // five, in decimal: 0x0102000C gives 1, 02 and 0x000C = 00012. The widths are minimums, as the
  // 255.255.65535 case shows.
  EXPECT_EQ(rig.Usb.Label_DrvVer, "WDM Internal Version: 1.02.00012");
  EXPECT_EQ(DriverVersionText(0), "WDM Internal Version: 0.00.00000");
  EXPECT_EQ(DriverVersionText(0xFFFFFFFF), "WDM Internal Version: 255.255.65535");
}

TEST(IcdDeviceList, NewestDriverFirstAndNewDevicesAheadOfThem) {
  TIcdRig rig(0, false);
  // The fixed clock lies later than the driver dates used here, so an entry still carrying its
  // discovery time sorts ahead of one whose driver date has been read.
  rig.Usb.Now = [] { return 45000.0; };  // 2023-03-15
  const uint16_t years[] = {2008, 2010, 2009, 2011};
  for (int n = 0; n < 4; ++n) rig.Sim.Unit(n).DriverDate = {years[n], 6, 1, 0, 0, 0, 0};
  rig.Sim.SetUnitCount(3);
  rig.Clock.Pump();
  // New entries carry their discovery time while they are ordered.
  EXPECT_EQ(rig.Usb.ListBox_Devices, (std::vector<std::string>{"USB PIC Debugger   - Unit 0",
                                                                "USB PIC Debugger   - Unit 1",
                                                                "USB PIC Debugger   - Unit 2"}));
  // By now units 0 to 2 carry their driver dates of 2008, 2010 and 2009, while unit 3 enters with
  // 45000. Newest first gives 3, 1, 2, 0, and the selected unit 0 moves from index 0 to index 3.
  rig.Sim.Plug(3);
  rig.Clock.Pump();
  EXPECT_EQ(rig.Usb.ListBox_Devices, (std::vector<std::string>{"USB PIC Debugger   - Unit 3",
                                                                "USB PIC Debugger   - Unit 1",
                                                                "USB PIC Debugger   - Unit 2",
                                                                "USB PIC Debugger   - Unit 0"}));
  // The selection stays with its device.
  EXPECT_EQ(rig.Usb.ListBox_ItemIndex, 3);
  EXPECT_EQ(rig.Usb.SelectedDeviceIndex(), 3);
  rig.Sim.Unplug(0);
  rig.Clock.Pump();
  EXPECT_EQ(rig.Usb.ListBox_Devices, (std::vector<std::string>{"USB PIC Debugger   - Unit 3",
                                                                "USB PIC Debugger   - Unit 1",
                                                                "USB PIC Debugger   - Unit 2"}));
}

TEST(IcdDeviceList, UnpluggingTheSelectedDeviceSelectsTheFirstRemaining) {
  TIcdRig rig(2, false);
  TDbgDeviceList dbg;
  std::vector<int> selected;
  dbg.OnDeviceListChanged = [&](TStringList &) { selected.push_back(dbg.SelectedDevice); };
  // The offset of 100 tells a selection callback from a list update in the one vector, which also
  // keeps their order.
  dbg.OnDeviceSelected = [&](int index) { selected.push_back(100 + index); };
  rig.Usb.Dbg = &dbg;
  rig.Usb.ListBoxClick(1);
  // Guards the test's premise: the clicked entry must be the unit that is unplugged next.
  ASSERT_EQ(rig.Usb.Devices[1].Path, rig.Sim.Unit(1).Path);
  rig.Sim.Unplug(1);
  rig.Clock.Pump();
  ASSERT_EQ(rig.Usb.Devices.size(), 1u);
  EXPECT_EQ(rig.Usb.Devices[0].Path, rig.Sim.Unit(0).Path);
  EXPECT_TRUE(rig.Usb.Devices[0].Selected);
  EXPECT_EQ(rig.Usb.ListBox_ItemIndex, 0);
  // The click gives 101. The removal then gives a single 0: the list callback already sees the new
  // selection, and the fallback to the first entry raises no selection callback.
  EXPECT_EQ(selected, (std::vector<int>{101, 0}));
}

// Losing the last unit while it is open clears the device handle and path and asks the form to
// close, without an error box. The pipe handles outlive this step, so CloseDevice is still needed
// afterwards.
TEST(IcdDeviceList, TheLastDeviceLeavingClosesTheDeviceAndTheForm) {
  TIcdRig rig(1, false);
  ASSERT_TRUE(rig.Open());
  bool closed = false;
  rig.Usb.OnCloseForm = [&] { closed = true; };
  rig.Sim.Unplug(0);
  rig.Clock.Pump();
  EXPECT_TRUE(closed);
  EXPECT_TRUE(rig.Usb.Devices.empty());
  EXPECT_EQ(rig.Usb.IcdDeviceHandle, 0);
  EXPECT_EQ(rig.Usb.IcdDevicePath, "");
  // The pipe handles stay until CloseDevice.
  EXPECT_NE(rig.Usb.WritePipeHandle, 0);
  EXPECT_NE(rig.Usb.ReadPipeHandle, 0);
  EXPECT_EQ(rig.Usb.Label_DrvVer, "WDM Internal Version: 0.00.00000");
  rig.Usb.CloseDevice();
  EXPECT_EQ(rig.Usb.WritePipeHandle, 0);
  EXPECT_EQ(rig.Usb.ReadPipeHandle, 0);
  EXPECT_TRUE(rig.Presenter.Shown.empty());
}

TEST(IcdDeviceList, ADeviceThatDoesNotOpenIsDescribedAtTheNextUpdate) {
  TIcdRig rig(0, false);
  rig.Usb.Now = [] { return 45000.0; };
  // Someone else holds unit 0 when it appears.
  rig.Sim.Unit(0).Present = true;
  TDriverHandle other = 0;
  ASSERT_TRUE(rig.Sim.CreateFile(rig.Sim.Unit(0).Path, GenericRead | GenericWrite, other));
  rig.Usb.EnumerateDevices();
  rig.Clock.Pump();
  ASSERT_EQ(rig.Usb.Devices.size(), 1u);
  EXPECT_EQ(rig.Usb.Devices[0].Description, "");
  rig.Sim.CloseHandle(other);
  // The arrival of unit 1 triggers the update that also fills in unit 0, now that its handle is
  // free.
  rig.Sim.Plug(1);
  rig.Clock.Pump();
  ASSERT_EQ(rig.Usb.Devices.size(), 2u);
  // Matched by path because the order of the two entries is not what is tested.
  for (const TDevice &d : rig.Usb.Devices)
    EXPECT_EQ(d.Description, d.Path == rig.Sim.Unit(0).Path ? "USB PIC Debugger   - Unit 0" : "USB PIC Debugger   - Unit 1");
}

TEST(IcdDeviceList, AnInvalidDriverDateKeepsTheDiscoveryTime) {
  TIcdRig rig(0, false);
  rig.Usb.Now = [] { return 40000.0; };
  // Month 13 does not exist. The three units share one discovery time, so they keep their order,
  // and reading the valid date afterwards does not move unit 2 to the front in the same update;
  // the indexes below rely on that.
  rig.Sim.Unit(0).DriverDate = {2010, 13, 1, 0, 0, 0, 0};
  rig.Sim.Unit(1).DriverDate = {2010, 2, 29, 0, 0, 0, 0};  // not a leap year
  rig.Sim.Unit(2).DriverDate = {2012, 2, 29, 23, 59, 59, 999};
  rig.Sim.SetUnitCount(3);
  rig.Clock.Pump();
  ASSERT_EQ(rig.Usb.Devices.size(), 3u);
  EXPECT_EQ(rig.Usb.Devices[0].DriverDate, 40000.0);
  EXPECT_EQ(rig.Usb.Devices[1].DriverDate, 40000.0);
  // 2012-02-29 is day 40968 of the date-time scale.
  EXPECT_NEAR(rig.Usb.Devices[2].DriverDate, 40968.0 + 86399.999 / 86400.0, 1e-9);
}

TEST(IcdDeviceList, AFailingEnumerationShowsItsError) {
  TVirtualClock clock;
  TScriptedPresenter presenter;
  TSimIcdDevice sim(clock);
  // Built without the rig because the failure must be set before the link is constructed and
  // enumerates for the first time.
  sim.EnumerationFails = true;
  TForm_USB usb(sim, clock, presenter, &sim);
  clock.Pump();
  ASSERT_EQ(presenter.Shown.size(), 1u);
  EXPECT_EQ(presenter.Shown[0].Text, "SetupDiGetClassDevs\r\nInput/output error");
  EXPECT_TRUE(usb.Devices.empty());
}

TEST(IcdDeviceList, ClicksSelectAndADoubleClickEndsTheDialog) {
  TIcdRig rig(2, false);
  rig.Sim.Unit(1).DriverVersion = 0x0300FFFF;
  // Replugging makes unit 1 appear anew with the changed version. Its place in the list may differ
  // after that, so its index is looked up by path.
  rig.Sim.Unplug(1);
  rig.Sim.Plug(1);
  rig.Clock.Pump();
  const int other = rig.Usb.Devices[0].Path == rig.Sim.Unit(1).Path ? 0 : 1;
  rig.Usb.ListBoxClick(other);
  EXPECT_EQ(rig.Usb.SelectedDeviceIndex(), other);
  EXPECT_EQ(rig.Usb.Label_DrvVer, "WDM Internal Version: 3.00.65535");
  // A double click selects its entry as well as returning true to end the dialog.
  EXPECT_TRUE(rig.Usb.ListBoxDblClick(1 - other));
  EXPECT_EQ(rig.Usb.SelectedDeviceIndex(), 1 - other);
  // An index beyond the list is ignored and the earlier selection stays.
  rig.Usb.ListBoxClick(7);  // no such item
  EXPECT_EQ(rig.Usb.SelectedDeviceIndex(), 1 - other);
}

// ---------------------------------------------------------- the open device

TEST(IcdOpenDevice, OpensTheDeviceAndItsPipesAndSetsTheDriver) {
  TIcdRig rig(1, false);
  const TMicros start = rig.Clock.Now();
  ASSERT_TRUE(rig.Usb.OpenDevice());
  // Opening takes exactly 0.2 s of virtual time, and so does closing below; a changed wait in
  // either shows up here.
  EXPECT_EQ(rig.Clock.Now() - start, Seconds(0.2));
  EXPECT_EQ(rig.Usb.IcdDevicePath, rig.Sim.Unit(0).Path);
  EXPECT_TRUE(HandleOpen(rig.Usb.IcdDeviceHandle));
  EXPECT_TRUE(HandleOpen(rig.Usb.WritePipeHandle));
  EXPECT_TRUE(HandleOpen(rig.Usb.ReadPipeHandle));
  // One handle for the device and one for each of its two pipes.
  EXPECT_EQ(rig.Sim.OpenHandles(), 3u);
  // OpenDevice itself sets both delays to 0 and the transfer size to 32; the setters have not been
  // called by the test yet.
  EXPECT_EQ(rig.Sim.Unit(0).BurstDelay, 0u);
  EXPECT_EQ(rig.Sim.Unit(0).SubDelay, 0u);
  EXPECT_EQ(rig.Sim.Unit(0).TransferSize, 32u);
  // The driver gets ten steps per unit of the argument, rounded: 1.26 becomes 12.6 and then 13.
  EXPECT_TRUE(rig.Usb.SetBurstDelay(1.26));
  EXPECT_EQ(rig.Sim.Unit(0).BurstDelay, 13u);
  EXPECT_TRUE(rig.Usb.SetSubDelay(0.0045));  // 4.5 ms: ties go to even
  EXPECT_EQ(rig.Sim.Unit(0).SubDelay, 4u);
  const TMicros closing = rig.Clock.Now();
  rig.Usb.CloseDevice();
  EXPECT_EQ(rig.Clock.Now() - closing, Seconds(0.2));
  EXPECT_EQ(rig.Sim.OpenHandles(), 0u);
  EXPECT_EQ(rig.Usb.IcdDevicePath, "");
  EXPECT_EQ(rig.Usb.IcdDeviceHandle, 0);
  EXPECT_TRUE(rig.Presenter.Shown.empty());
}

TEST(IcdOpenDevice, WithoutADeviceItFailsSilently) {
  TIcdRig rig(0, false);
  EXPECT_FALSE(rig.Usb.OpenDevice());
  EXPECT_TRUE(rig.Presenter.Shown.empty());
}

// Another handle blocks one step at a time: the device (1), the write pipe (2), the read pipe (3).
// The digit follows the message directly, before the system's text. A failure at step 3 has to
// release the device and the write pipe opened before it, which the final handle count checks.
TEST(IcdOpenDevice, EachFailingStepIsNamedByItsDigit) {
  const char *const text =
      "Can not communicate with hardware !\r\n\r\nPlease ensure that device is attached to USB bus\r\n"
      "and that the drivers are correctly installed.";
  struct Case {
    const char *Suffix;
    uint32_t Access;
    char Digit;
  } cases[] = {{"", GenericRead | GenericWrite, '1'}, {"\\PIPE04", GenericWrite, '2'}, {"\\PIPE05", GenericRead, '3'}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.Digit);
    TIcdRig rig(1, false);
    TDriverHandle other = 0;
    ASSERT_TRUE(rig.Sim.CreateFile(rig.Sim.Unit(0).Path + c.Suffix, c.Access, other));
    EXPECT_FALSE(rig.Usb.OpenDevice());
    ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
    EXPECT_EQ(rig.Texts()[0], std::string(text) + c.Digit + "\r\nDevice or resource busy");
    EXPECT_EQ(rig.Usb.IcdDeviceHandle, 0);
    EXPECT_EQ(rig.Usb.WritePipeHandle, 0);
    EXPECT_EQ(rig.Usb.ReadPipeHandle, 0);
    EXPECT_EQ(rig.Usb.IcdDevicePath, "");
    EXPECT_EQ(rig.Sim.OpenHandles(), 1u);  // only the other one
  }
}

TEST(IcdOpenDevice, TheSettersFailWithTheDriversText) {
  TIcdRig rig(1, false);
  // A setter called without an open device returns false and shows a box of its own, hence two
  // boxes after two calls.
  EXPECT_FALSE(rig.Usb.SetTransferSize(32));  // nothing open
  rig.Usb.IcdDeviceHandle = 0;
  EXPECT_FALSE(rig.Usb.SetBurstDelay(0));
  ASSERT_EQ(rig.Presenter.Shown.size(), 2u);
  EXPECT_EQ(rig.Texts()[0], "Error in call to Device driver\r\nBad file descriptor");
  // A link that drops before the settings: the open closes everything.
  TIcdRig dropped(1, false);
  // The drop is tied to the first transfer, so OpenDevice still succeeds and the fault strikes
  // when the queue runs. The unit stays gone, and the second open fails at step 1.
  dropped.Sim.InjectFault({TIcdFaultKind::Drop, 1});
  dropped.Usb.QueueIcdCommand(Bytes({0x10, 0x01}), 28, 0);
  ASSERT_TRUE(dropped.Usb.OpenDevice());
  EXPECT_FALSE(dropped.Usb.RunIcdQueue());
  dropped.Usb.CloseDevice();
  EXPECT_FALSE(dropped.Usb.OpenDevice());
  // The last box is compared because the failed queue run may have shown its own before it.
  EXPECT_EQ(dropped.Texts().back(),
            "Can not communicate with hardware !\r\n\r\nPlease ensure that device is attached to USB bus\r\n"
            "and that the drivers are correctly installed.1\r\nNo such device");
}

TEST(IcdOpenDevice, WaitSecondsPumpsOnTheClock) {
  TIcdRig rig(0, false);
  int pumps = 0;
  rig.Clock.OnPump = [&] { ++pumps; };
  const TMicros start = rig.Clock.Now();
  rig.Usb.WaitSeconds(0.25);
  EXPECT_EQ(rig.Clock.Now() - start, Seconds(0.25));
  // How many pumps a wait makes is left open; what counts is that messages are handled during it
  // and that the time comes out exact.
  EXPECT_GE(pumps, 1);
}

}  // namespace
