// TForm_USB of the IDE ("Select USB Programmer Device"): the IDE's link to
// the programmer/debugger hardware. It keeps the list of the driver's
// device interfaces, follows arrivals and removals, opens the selected
// device with its write and read pipes, sets the driver's transfer
// parameters, and carries the two command queues (info channel and ICD
// channel) with their reply decoding into the reply store (the queue part
// is in unIcdQueues.cpp).
//
// What it needs is handed in: the driver (simulated or libusb), the device
// watcher (optional), the clock every wait and time-out goes through (a
// virtual one in tests; the program's pumps its event loop) and the
// presenter that shows the error boxes. Everything runs on the main thread;
// a device notice only schedules the list update (a zero-delay timer on
// the clock stands for the posted WM_USER+10), so it runs from a later pump.
//
// Failures are shown at once through ShowUsbError (caption "Error", error
// icon, OK): the message, CR LF and the driver's text for the error.
//
// Beyond the plain design (each is a mended fault):
// - a reply read asks only for the bytes still missing, a pipe read only
//   for min(bytes still missing, room left in the buffer), so neither can
//   run past its buffer; a reply or pipe transfer longer than its buffer is
//   refused when queued;
// - a packet whose command has no decoding for the channel and the current
//   family is dropped unsent with an error box, so every run ends;
// - a run that fails (or finds no device open) clears the readings its
//   remaining entries would have filled (identification name and revision,
//   InfoStatus, the frame status, data and echo of the current group), so no
//   earlier reply passes for an answer, and reports the failure to callers
//   that want it;
// - a pipe read that ends at its 1 s deadline short of the bytes asked is a
//   failure ("Device's response is timeout !"), not a reply.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "platform/TStringList.h"
#include "programmer/unFormControls.h"
#include "unIcdDriver.h"
#include "unIcdFamilies.h"

// One entry of the device list.
struct TDevice {
  std::string Path;
  // String descriptor 2, then "   - " and descriptor 3 when that is not
  // empty; empty until first read.
  std::string Description;
  uint32_t DriverVersion = 0;  // bits 24..31 major, 16..23 minor, 0..15 build
  double DriverDate = 0;       // date-time (days since 1899-12-30, local time)
  bool Selected = false;
};

// What the ICD dispatcher (TForm_Dbg) keeps of the device list and binds:
// the link fills DeviceDescriptions and SelectedDevice and calls the
// callbacks that are bound.
struct TDbgDeviceList {
  TDbgDeviceList() { DeviceDescriptions.Duplicates = TDuplicates::dupAccept; }
  TStringList DeviceDescriptions;
  int32_t SelectedDevice = -1;
  std::function<void(TStringList &List)> OnDeviceListChanged;
  std::function<void(int32_t Index)> OnDeviceSelected;
};

// One queued packet: at most 63 bytes; the reply bytes to read after the
// write (0: no reply read) and the bytes to read from the read pipe after
// the reply (0: none; at most 256).
struct IcdQueueEntry {
  static constexpr size_t MaxPacket = 63;
  std::string Packet;
  int32_t ReplyLength = 0;
  int32_t PipeLength = 0;
};

// The queue part shared by both channels.
struct TIcdQueueRecord {
  static constexpr size_t ReplySize = 2048;
  static constexpr size_t Capacity = 32768;
  uint32_t ReplyCount = 0;                 // bytes delivered by the last reply-read request
  std::array<uint8_t, ReplySize> Reply{};  // reply of the entry being decoded
  std::deque<IcdQueueEntry> Entries;       // the queue, head first
  uint16_t Count() const { return uint16_t(Entries.size()); }
};

struct TInfoQueueRecord : TIcdQueueRecord {
  static constexpr size_t InfoBlockSize = 1024;
  int32_t InfoOffset = 0;
  std::array<uint8_t, InfoBlockSize> InfoBlock{};
  uint8_t InfoStatus = 0;  // reply of the last status command
};

// Readings of the ICD channel (the reply store).
struct TIcdIdent {
  std::array<uint8_t, 4> Revision{};
  std::array<uint8_t, 28> Name{};
};
struct TIcdFrameReply {  // 16F and 18F frames
  uint8_t Status = 0;
  std::array<uint8_t, 512> Data{};
};
struct TIcdFrameEchoReply {  // frames behind lead byte 9
  uint8_t Status = 0;
  std::array<uint8_t, 256> Data{};
  std::array<uint8_t, 32> Echo{};
};
struct TIcdCmdQueueRecord : TIcdQueueRecord {
  TIcdIdent IdentA;            // group A (16F, 18F)
  TIcdFrameReply Reply16F;     // lead byte 18
  TIcdFrameReply Reply18F;     // lead byte 19
  TIcdFrameEchoReply Reply16Bit;  // lead byte 9, group B
  TIcdIdent IdentB;
  TIcdFrameEchoReply Reply18FJ;   // lead byte 9, group C
  TIcdIdent IdentC;
  // The identification of a family's group.
  TIcdIdent &Ident(int32_t family);
};

// Texts of the link's error boxes.
extern const char *const MsgIcdDriverCallError;     // "Error in call to Device driver"
extern const char *const MsgIcdResponseTimeout;     // "Device's response is timeout !"
extern const char *const MsgIcdCanNotCommunicate;   // "Can not communicate with hardware ! ... installed." (without the digit)
extern const char *const MsgIcdNoVersion;           // "WDM Internal Version: 0.00.00000"

// "WDM Internal Version: " + major.minor(2 digits).build(5 digits).
std::string DriverVersionText(uint32_t version);
// A date-time from the driver's seven words; false when they form no valid
// date and time.
bool DriverDateTime(std::span<const uint8_t> sixteenBytes, double &dateTime);
// The present local date-time (days since 1899-12-30).
double NowDateTime();

// The class lives in its own namespace: TERVANTO's programmer link has a
// class of the same name, and both links' libraries are linked together.
namespace icd {

class TForm_USB {
public:
  static constexpr int TimeOutInterval = 250;  // ms per tick of Timer_TimeOut
  static constexpr int TimeOutTicks = 8;       // 2 s
  static constexpr size_t PipeBufferSize = 256;
  // Pause after a driver read that delivered nothing, so a driver that
  // answers at once cannot spin past a deadline without time passing.
  static constexpr TMicros EmptyReadPause = Milliseconds(1);

  // FormCreate: empties the ICD queue, computes the control codes,
  // registers for device notices and enumerates the devices.
  TForm_USB(IIcdDriver &driver, TClock &clock, TPresenter &presenter, IDeviceWatcher *watcher = nullptr);
  // FormDestroy: unregisters, empties the list; closes what is still open.
  ~TForm_USB();
  TForm_USB(const TForm_USB &) = delete;
  TForm_USB &operator=(const TForm_USB &) = delete;

  // --- device list (7.102) ---
  // Rebuilds Devices from the driver and schedules WMDeviceListChanged.
  void EnumerateDevices();
  // Completes new entries, orders and shows the list, chooses the
  // selected device, tells the dispatcher.
  void WMDeviceListChanged();
  int SelectedDeviceIndex() const;
  // A device notice: arrival (true) or removal (false).
  void WMDeviceChange(bool arrived);
  bool RegisterDeviceNotify();
  void UnregisterDeviceNotify();
  // Dialog: a click (or double click) on item `index` of ListBox_Devices.
  void ListBoxClick(int index);
  // True when the dialog then ends with OK.
  bool ListBoxDblClick(int index);

  // --- the opened device ---
  bool OpenDevice();
  void CloseDevice();
  bool SetBurstDelay(double Seconds);  // tenths of a second, rounded to nearest
  bool SetSubDelay(double Seconds);    // milliseconds, rounded to nearest
  bool SetTransferSize(int32_t Size);
  void WaitSeconds(double Seconds);
  void ShowUsbError(const std::string &Msg, const std::string &SystemText = "");
  static uint32_t MakeCtlCode(uint32_t DeviceType, uint32_t Function, uint32_t Access, uint32_t Method) {
    return DeviceType << 16 | Access << 14 | Function << 2 | Method;
  }
  uint32_t CtlCode(TIcdIoctl function) const;

  // --- command queues (7.103, unIcdQueues.cpp) ---
  void QueueInfoCommand(std::string_view Packet, int32_t ReplyLength, int32_t PipeLength);
  // Sends and decodes every info-queue entry; false when the run failed or
  // no device was open.
  bool RunInfoQueue();
  bool ReadInfoPipe(uint8_t *Buffer, int32_t Reserved, uint32_t &Count);
  void QueueIcdCommand(std::string_view Packet, int32_t ReplyLength, int32_t PipeLength);
  void QueueIcd16Command(std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  void QueueIcd18Command(std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  void QueueIcd24FJCommand(std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  void QueueIcd24HJCommand(std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  void QueueIcd33FJCommand(std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  void QueueIcd30FCommand(std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  void QueueIcd30SCommand(std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  void QueueIcd18FJCommand(std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  bool RunIcdQueue();
  bool ReadIcdPipe(uint8_t *Buffer, int32_t Reserved, uint32_t &Count);
  // Writes Count bytes of Buffer to the write pipe; Count receives the
  // bytes written (0 after a failure).
  bool WritePipe(std::span<const uint8_t> Buffer, int32_t &Count);
  bool WriteQueueHead(uint32_t Code);
  bool ReadQueueReply(uint32_t Code, uint32_t &Count);
  // InfoBlock as text lines ("VERSION:$...", "BYTE:", "WORD:", "DWORD:", "STRING:").
  void DecodeInfoBlock(TStringList &List) const;

  // --- link state ---
  std::vector<TDevice> Devices;
  bool NotifyRegistered = false;  // stands for NotifyHandle <> 0
  TDriverHandle IcdDeviceHandle = 0, WritePipeHandle = 0, ReadPipeHandle = 0;
  std::string IcdDevicePath;
  bool TimedOut = false;
  int32_t Family = 0;  // the current IcdFamily, set by the dispatcher
  std::string LastHardwareName;
  uint32_t LastFirmwareRevision = 0;
  TInfoQueueRecord InfoQueue;
  TIcdCmdQueueRecord IcdQueue;
  TDbgDeviceList *Dbg = nullptr;  // the dispatcher's side, when bound

  // --- the window's controls ---
  std::string Label_DrvVer;
  std::vector<std::string> ListBox_Devices;
  int ListBox_ItemIndex = -1;
  TFormTimer Timer_TimeOut;
  // The window: refreshes after a list change; closes when the list empties.
  std::function<void()> OnListShown;
  std::function<void()> OnCloseForm;

  // The local date-time that stamps a newly found device (NowDateTime
  // unless a test sets another).
  std::function<double()> Now = NowDateTime;
  // One line per operation and per failure, for transcripts.
  std::function<void(const std::string &)> OnTrace;

  TClock &Clock() { return FClock; }
  TPresenter &Presenter() { return FPresenter; }

private:
  void Trace(const std::string &line);
  void CloseHandle(TDriverHandle &handle);
  void ShowDriverVersion(int index);
  // An I/O control on IcdDeviceHandle with a 4-byte input.
  bool SetDword(TIcdIoctl function, uint32_t value, const char *what);
  // Reads descriptor, date and version of a new entry.
  void ReadDeviceDetails(TDevice &device);
  // A failed transfer of the queue that belongs to `info`: box, queue
  // emptied, readings of its entries cleared.
  void QueueFailure(bool info, const std::string &Msg, const std::string &SystemText);
  // The same without a box (the step that failed showed its own, or none is due).
  void AbandonQueue(bool info);
  void ClearPendingReadings(bool info);
  bool RunQueue(bool info);
  void AppendEntry(bool info, std::string_view Packet, int32_t ReplyLength, int32_t PipeLength);
  void QueueFrame(uint8_t lead, int family, std::string_view Payload, int32_t ReplyLength, int32_t PipeLength);
  bool ReadPipe(bool info, uint8_t *Buffer, uint32_t &Count);

  IIcdDriver &FDriver;
  TClock &FClock;
  TPresenter &FPresenter;
  IDeviceWatcher *FWatcher;
  std::array<uint32_t, 10> FCodes{};
  int FListChangedTimer = 0;  // the pending WM_USER+10
  std::array<uint8_t, PipeBufferSize> FPipeBuffer{};
};

}  // namespace icd
using icd::TForm_USB;
