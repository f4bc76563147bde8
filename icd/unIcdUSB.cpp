/*
 * Keeps the list of debugger devices and the one opened device, and turns their use into calls on
 * FDriver. A device notice leads to EnumerateDevices, which matches Devices to the driver's paths
 * and schedules WMDeviceListChanged; that step sorts the list, reads the details of new entries,
 * settles the selection and informs the window and the dispatcher. OpenDevice works on the
 * selected entry: device handle first, then the two pipes, then three driver settings. A handle
 * member holds 0 while it is closed, and the closing code depends on that.
 */
#include "unIcdUSB.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

const char *const MsgIcdDriverCallError = "Error in call to Device driver";
const char *const MsgIcdResponseTimeout = "Device's response is timeout !";
// OpenDevice appends the number of the failed step straight after the last full stop, so a failed
// write pipe reads "installed.2".
const char *const MsgIcdCanNotCommunicate =
    "Can not communicate with hardware !\r\n\r\n"
    "Please ensure that device is attached to USB bus\r\n"
    "and that the drivers are correctly installed.";
const char *const MsgIcdNoVersion = "WDM Internal Version: 0.00.00000";

namespace {

// Days from 0001-01-01 of the proleptic Gregorian calendar to the date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, which puts the leap day at
  // the end of the counted year. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe
  // 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;  // days since 1970-01-01
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Date-time value: days since 1899-12-30 plus the fraction of the day.
bool EncodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms, double &value) {
  static constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to pass before MonthDays is indexed with mo - 1. A refused date or time leaves
  // value as the caller set it.
  if (y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1) return false;
  if (d > MonthDays[mo - 1] + (mo == 2 && LeapYear(y) ? 1 : 0)) return false;
  if (h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
  // 1970-01-01 is day 25569 on this scale, so noon of that day becomes 25569.5.
  const int64_t days = DaysFromCivil(y, unsigned(mo), unsigned(d)) + 25569;  // 1899-12-30 .. 1970-01-01
  value = double(days) + (((h * 60 + mi) * 60 + s) * 1000 + ms) / 86400000.0;
  return true;
}

std::string TrimLineEnds(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

// Seconds x scale rounded to the nearest integer (ties to even), kept
// within the 32 bits the driver takes.
uint32_t RoundedUnits(double seconds, double scale) {
  // With scale 10, 0.25 s is 2.5 units and becomes 2, while 0.75 s is 7.5 and becomes 8.
  const double v = std::nearbyint(seconds * scale);
  // The negated test also catches NaN, for which v > 0 is false, so NaN gives 0 and does not reach
  // the cast.
  if (!(v > 0)) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return uint32_t(v);
}

}  // namespace

// 0x01020003 ends the text with 1.02.00003. Shifts bind tighter than &, so no parentheses are
// needed around them.
std::string DriverVersionText(uint32_t version) {
  char text[48];
  std::snprintf(text, sizeof text, "WDM Internal Version: %u.%02u.%05u", version >> 24, version >> 16 & 0xFF,
                version & 0xFFFF);
  return text;
}

bool DriverDateTime(std::span<const uint8_t> bytes, double &dateTime) {
  // The seven little-endian words are year, month, day, hour, minute, second and millisecond, 14
  // bytes in all. Longer input is accepted and its tail ignored. The bytes E8 07 in front make the
  // year 2024.
  if (bytes.size() < 14) return false;
  int w[7];
  for (int i = 0; i < 7; ++i) w[i] = bytes[size_t(2 * i)] | bytes[size_t(2 * i + 1)] << 8;
  return EncodeDateTime(w[0], w[1], w[2], w[3], w[4], w[5], w[6], dateTime);
}

double NowDateTime() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  double value = 0;
  // tm_sec can be 60 in a leap second, which EncodeDateTime refuses. Held at 59 it still gives a
  // usable time instead of the 0 set above.
  EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                 std::min(local.tm_sec, 59), 0, value);
  return value;
}

// Families of one reply group share one identification, so a reply for one family replaces what
// another family of the group left there.
TIcdIdent &TIcdCmdQueueRecord::Ident(int32_t family) {
  switch (ReplyGroupOf(family)) {
    case TReplyGroup::A: return IdentA;
    case TReplyGroup::B: return IdentB;
    case TReplyGroup::C: return IdentC;
  }
  return IdentA;
}

// ---------------------------------------------------------------- creation

TForm_USB::TForm_USB(IIcdDriver &driver, TClock &clock, TPresenter &presenter, IDeviceWatcher *watcher)
    : Label_DrvVer(MsgIcdNoVersion),
      Timer_TimeOut(clock, "Timer_TimeOut", TimeOutInterval),
      FDriver(driver),
      FClock(clock),
      FPresenter(presenter),
      FWatcher(watcher) {
  IcdQueue.Entries.clear();
  IcdQueue.ReplyCount = 0;
  IcdDeviceHandle = 0;
  // FCodes runs parallel to IcdIoctls: CtlCode finds a function by its position there and takes
  // the code at the same position.
  for (size_t i = 0; i < FCodes.size(); ++i)
    FCodes[i] = MakeCtlCode(IcdDeviceType, uint32_t(IcdIoctls[i]), FileAnyAccess, MethodBuffered);
  // Eight ticks of 250 ms make the 2 s. The handler only counts and raises the flag; it resets
  // neither Tag nor TimedOut.
  Timer_TimeOut.OnTimer = [this] {
    if (++Timer_TimeOut.Tag >= TimeOutTicks) TimedOut = true;
  };
  // Notices are bound before the first enumeration, so a device that arrives in between still
  // causes another one. The list itself is filled from a later pump, which leaves the owner time
  // to bind Dbg and the callbacks.
  RegisterDeviceNotify();
  EnumerateDevices();
}

TForm_USB::~TForm_USB() {
  // The watcher's callback and the pending timer both hold this object's address, so they are
  // detached before anything else is torn down.
  UnregisterDeviceNotify();
  if (FListChangedTimer) FClock.Cancel(FListChangedTimer);
  Devices.clear();
  CloseHandle(ReadPipeHandle);
  CloseHandle(WritePipeHandle);
  CloseHandle(IcdDeviceHandle);
}

uint32_t TForm_USB::CtlCode(TIcdIoctl function) const {
  for (size_t i = 0; i < FCodes.size(); ++i)
    if (IcdIoctls[i] == function) return FCodes[i];
  return 0;
}

void TForm_USB::Trace(const std::string &line) {
  if (OnTrace) OnTrace(line);
}

void TForm_USB::CloseHandle(TDriverHandle &handle) {
  if (HandleOpen(handle)) FDriver.CloseHandle(handle);
  handle = 0;
}

void TForm_USB::WaitSeconds(double Seconds) {
  // Negative values, NaN and anything from 1e9 s upwards wait 0, which also keeps llround in
  // range. 0.2 s becomes 200000 microseconds.
  FClock.Wait(Seconds > 0 && Seconds < 1e9 ? TMicros(std::llround(Seconds * 1e6)) : 0);
}

void TForm_USB::ShowUsbError(const std::string &Msg, const std::string &SystemText) {
  const std::string text = Msg + "\r\n" + TrimLineEnds(SystemText);
  Trace("error box: " + text);
  FPresenter.MessageDlg(text, TMsgKind::Error, mbOK, "Error");
}

// ----------------------------------------------------------- notifications

bool TForm_USB::RegisterDeviceNotify() {
  if (!FWatcher) return false;
  FWatcher->OnDeviceChange = [this](bool arrived) { WMDeviceChange(arrived); };
  NotifyRegistered = true;
  return true;
}

void TForm_USB::UnregisterDeviceNotify() {
  if (FWatcher && NotifyRegistered) FWatcher->OnDeviceChange = nullptr;
  NotifyRegistered = false;
}

void TForm_USB::WMDeviceChange(bool arrived) {
  Trace(arrived ? "device arrival" : "device removal");
  // The notice does not say which device it concerns, so arrival and removal alike compare the
  // whole list again.
  EnumerateDevices();
}

// ------------------------------------------------------------- device list

void TForm_USB::EnumerateDevices() {
  std::vector<std::string> paths;
  const TDriverStatus st = FDriver.EnumerateInterfaces(paths);
  // A failed enumeration leaves the old list as it was and schedules no update.
  if (!st) {
    ShowUsbError("SetupDiGetClassDevs", st.Error);
    return;
  }
  // One stamp serves all devices found in this pass. It stands in for the driver date until
  // ReadDeviceDetails gets the real one.
  const double now = Now ? Now() : NowDateTime();
  for (const std::string &path : paths)
    if (std::none_of(Devices.begin(), Devices.end(), [&](const TDevice &d) { return d.Path == path; }))
      Devices.push_back(TDevice{path, "", 0, now, false});
  // Entries are matched by path alone. A known device keeps its description, date and selection;
  // one that has gone takes its selection with it.
  std::erase_if(Devices, [&](const TDevice &d) { return std::find(paths.begin(), paths.end(), d.Path) == paths.end(); });
  Trace("EnumerateDevices: " + std::to_string(Devices.size()) + " devices");
  // The posted WM_USER+10: the list is updated from a later pump.
  if (!FListChangedTimer)
    FListChangedTimer = FClock.After(0, [this] {
      // Cleared before the call, so an enumeration started from inside it can schedule the next
      // update. While the timer is pending, further notices share its single update.
      FListChangedTimer = 0;
      WMDeviceListChanged();
    });
}

void TForm_USB::ReadDeviceDetails(TDevice &device) {
  TDriverHandle h = 0;
  // A device that cannot be opened keeps its empty description, which makes WMDeviceListChanged
  // try it again at the next update. The handle is a temporary one, apart from IcdDeviceHandle.
  if (!FDriver.CreateFile(device.Path, GenericRead | GenericWrite, h)) return;
  std::array<uint8_t, StringDescriptorBufferSize> text{};
  size_t got = 0;
  const std::vector<uint8_t> two = DwordBytes(2), three = DwordBytes(3);
  device.Description =
      FDriver.DeviceIoControl(h, CtlCode(IcdIoctlStringDescriptor), two, text, got)
          ? Utf16ToUtf8(std::span(text).first(std::min(got, text.size())))
          : "";
  got = 0;
  // Clearing the buffer keeps text of descriptor 2 out of the serial number. "Probe" and "77"
  // together give "Probe   - 77".
  text.fill(0);
  if (FDriver.DeviceIoControl(h, CtlCode(IcdIoctlStringDescriptor), three, text, got)) {
    const std::string serial = Utf16ToUtf8(std::span(text).first(std::min(got, text.size())));
    if (!serial.empty()) device.Description += "   - " + serial;
  }
  std::array<uint8_t, DriverDateSize> date{};
  got = 0;
  double when = 0;
  // Both the call and the conversion must succeed; otherwise the discovery time stays as the sort
  // key.
  if (FDriver.DeviceIoControl(h, CtlCode(IcdIoctlDriverDate), {}, date, got) &&
      DriverDateTime(std::span(date).first(std::min(got, date.size())), when))
    device.DriverDate = when;
  std::array<uint8_t, 4> version{};
  got = 0;
  if (FDriver.DeviceIoControl(h, CtlCode(IcdIoctlDriverVersion), {}, version, got) && got >= 4)
    device.DriverVersion = BytesDword(version);
  FDriver.CloseHandle(h);
}

void TForm_USB::ShowDriverVersion(int index) {
  Label_DrvVer = index >= 0 && size_t(index) < Devices.size() ? DriverVersionText(Devices[size_t(index)].DriverVersion)
                                                               : MsgIcdNoVersion;
}

void TForm_USB::WMDeviceListChanged() {
  // Newest driver date first; new entries still carry their discovery time.
  for (size_t i = 0; i + 1 < Devices.size(); ++i)
    for (size_t j = i + 1; j < Devices.size(); ++j)
      if (Devices[j].DriverDate > Devices[i].DriverDate) std::swap(Devices[i], Devices[j]);
  // This runs after the sort, so a driver date read here affects the order only from the next
  // update on.
  for (TDevice &d : Devices)
    if (d.Description.empty()) ReadDeviceDetails(d);
  ListBox_Devices.clear();
  for (const TDevice &d : Devices) ListBox_Devices.push_back(d.Description);
  // The selection mark moves with its entry during the sort, so the index is looked up afresh. If
  // the selected device has gone, the first entry takes its place.
  ListBox_ItemIndex = SelectedDeviceIndex();
  if (ListBox_ItemIndex < 0 && !Devices.empty()) {
    ListBox_ItemIndex = 0;
    for (TDevice &d : Devices) d.Selected = false;
    Devices[0].Selected = true;
  }
  ShowDriverVersion(ListBox_ItemIndex);
  Trace("device list: " + std::to_string(Devices.size()) + " devices, item " + std::to_string(ListBox_ItemIndex) +
        " selected");
  if (Dbg && Dbg->OnDeviceListChanged) {
    Dbg->DeviceDescriptions.Clear();
    for (const std::string &item : ListBox_Devices) {
      // The dispatcher gets what follows the first dash: "Probe   - 77" becomes " 77", with its
      // leading space. The entries keep the order of the list box, so SelectedDevice is an index
      // into both.
      const size_t dash = item.find('-');
      Dbg->DeviceDescriptions.Add(dash == std::string::npos ? item : item.substr(dash + 1));
    }
    Dbg->SelectedDevice = ListBox_ItemIndex;
    Dbg->OnDeviceListChanged(Dbg->DeviceDescriptions);
  }
  if (OnListShown) OnListShown();
  if (Devices.empty()) {
    if (HandleOpen(IcdDeviceHandle)) {
      Trace("the last device left: device handle closed");
      FDriver.CloseHandle(IcdDeviceHandle);
      IcdDevicePath.clear();
      IcdDeviceHandle = 0;
    }
    if (OnCloseForm) OnCloseForm();
  }
}

int TForm_USB::SelectedDeviceIndex() const {
  for (size_t i = 0; i < Devices.size(); ++i)
    if (Devices[i].Selected) return int(i);
  return -1;
}

void TForm_USB::ListBoxClick(int index) {
  if (index < 0 || size_t(index) >= Devices.size()) return;
  // Clearing the other marks keeps one entry selected at most, and SelectedDeviceIndex relies on
  // that when it stops at the first mark.
  for (size_t i = 0; i < Devices.size(); ++i) Devices[i].Selected = int(i) == index;
  ListBox_ItemIndex = index;
  ShowDriverVersion(index);
  if (Dbg && Dbg->OnDeviceSelected) Dbg->OnDeviceSelected(index);
}

bool TForm_USB::ListBoxDblClick(int index) {
  ListBoxClick(index);
  return ListBox_ItemIndex >= 0;
}

// ------------------------------------------------------- the opened device

bool TForm_USB::OpenDevice() {
  const int index = SelectedDeviceIndex();
  if (Devices.empty() || index < 0) {
    Trace("OpenDevice: no device selected -> False");
    return false;
  }
  // One device open at a time: handles of an earlier open are given back.
  CloseHandle(ReadPipeHandle);
  CloseHandle(WritePipeHandle);
  CloseHandle(IcdDeviceHandle);
  IcdDevicePath = Devices[size_t(index)].Path;
  // Steps 1, 2 and 3 are the device, the write pipe and the read pipe. The read pipe is opened
  // last, so it is never open when a step fails and needs no closing here.
  auto fail = [this](const char *digit, const TDriverStatus &st) {
    ShowUsbError(std::string(MsgIcdCanNotCommunicate) + digit, st.Error);
    CloseHandle(WritePipeHandle);
    CloseHandle(IcdDeviceHandle);
    IcdDevicePath.clear();
    Trace(std::string("OpenDevice: step ") + digit + " failed -> False");
    return false;
  };
  TDriverStatus st = FDriver.CreateFile(IcdDevicePath, GenericRead | GenericWrite, IcdDeviceHandle);
  if (!st) {
    // 0 is this class's mark for a closed handle, whatever value the driver left in the variable.
    IcdDeviceHandle = 0;
    return fail("1", st);
  }
  st = FDriver.CreateFile(IcdDevicePath + WritePipeName, GenericWrite, WritePipeHandle);
  if (!st) {
    WritePipeHandle = 0;
    return fail("2", st);
  }
  st = FDriver.CreateFile(IcdDevicePath + ReadPipeName, GenericRead, ReadPipeHandle);
  if (!st) {
    ReadPipeHandle = 0;
    return fail("3", st);
  }
  // The first setting that fails ends the chain. SetDword has then shown its own error box, so the
  // failure path below adds none.
  if (SetBurstDelay(0) && SetSubDelay(0) && SetTransferSize(32)) {
    WaitSeconds(0.2);
    Trace("OpenDevice " + IcdDevicePath + " -> True");
    return true;
  }
  CloseDevice();
  Trace("OpenDevice: driver settings failed -> False");
  return false;
}

void TForm_USB::CloseDevice() {
  Trace("CloseDevice");
  // The wait can run the event loop, and a list update in it closes IcdDeviceHandle when the last
  // device has left. The handles are read after the wait, so such a handle is not closed twice.
  WaitSeconds(0.2);
  CloseHandle(ReadPipeHandle);
  CloseHandle(WritePipeHandle);
  CloseHandle(IcdDeviceHandle);
  IcdDevicePath.clear();
}

bool TForm_USB::SetDword(TIcdIoctl function, uint32_t value, const char *what) {
  size_t got = 0;
  const std::vector<uint8_t> in = DwordBytes(value);
  const TDriverStatus st = FDriver.DeviceIoControl(IcdDeviceHandle, CtlCode(function), in, {}, got);
  Trace(std::string(what) + " " + std::to_string(value) + (st ? "" : " -> fails"));
  if (!st) ShowUsbError(MsgIcdDriverCallError, st.Error);
  return bool(st);
}

bool TForm_USB::SetBurstDelay(double Seconds) {
  return SetDword(IcdIoctlBurstDelay, RoundedUnits(Seconds, 10), "SetBurstDelay");
}

bool TForm_USB::SetSubDelay(double Seconds) {
  return SetDword(IcdIoctlSubDelay, RoundedUnits(Seconds, 1000), "SetSubDelay");
}

bool TForm_USB::SetTransferSize(int32_t Size) { return SetDword(IcdIoctlTransferSize, uint32_t(Size), "SetTransferSize"); }
