// TForm_USB: the programmer's USB link, the only path from the programmer
// program to the hardware. It finds and claims a programmer, checks it
// before every device operation, opens and closes the driver around each
// programming session, and carries the device forms' work as a first-in
// first-out queue of short command packets, each with the number of reply
// bytes to expect, run strictly in order with a 2-second reply time-out.
//
// What it needs is handed in: the driver (simulated or libusb), the shared
// state (abort flag, read buffers, gauge), the clock every wait and the
// time-out go through (a virtual one in tests; the program's pumps its event
// loop) and the presenter that shows the error boxes and the programmer
// choice. All of it runs on the main thread; waits and reply reads pump
// messages, so Esc and the status bar's abort panel reach AbortRequested
// during a run (the run looks at it before each entry).
//
// Failures are shown at once through ShowUsbError (caption "Error", error
// icon, OK), with the driver's text for the error after the message; a
// failing run empties the queue and sets AbortRequested.
//
// Beyond the plain design, every store is bounds-checked: a reply that
// would land outside WordBuffer, ByteBuffer or the reply buffer, a reply
// longer than the reply buffer, and a queue filled past its capacity are
// link failures, never overruns.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "unFormControls.h"
#include "unProgrammerDriver.h"
#include "unProgrammerState.h"

// One entry of the command queue: a packet of at most 63 bytes (its first
// byte the command code, the second a sub-code or first parameter) and the
// number of reply bytes to read after sending it (0: none).
struct TQueuedCommand {
  static constexpr size_t MaxBytes = 63;
  uint8_t Length = 0;
  std::array<uint8_t, MaxBytes> Command{};
  int32_t ExpectedReply = 0;
  std::span<const uint8_t> Bytes() const { return {Command.data(), Length}; }
};

// Command codes of the packets; the link looks only at the first byte, and
// for codes 5 and 16 at the second.
enum TCommandCode : uint8_t {
  CmdProgramMode = 1,
  CmdIcspCommand = 2,
  CmdIcspData = 3,
  CmdReadWord = 4,
  CmdWordSequence = 5,
  CmdWriteBlock = 6,
  CmdSetCommandTable = 7,
  CmdPic18Command = 8,
  CmdPic18ReadByte = 9,
  CmdPic18Block = 10,
  CmdPanelStream = 11,
  CmdEepromStream = 12,
  CmdDelayAck = 14,
  CmdSessionSetting = 15,
  CmdIdentify = 16,
};

// What the link does with the reply of a command code.
enum class TReplyStore {
  None,          // not read, or read and not used
  Word,          // bytes 0 and 1 as one word into WordBuffer
  WordSequence,  // ExpectedReply / 2 words into WordBuffer; gauge + 1
  FirstByte,     // byte 0 into ByteBuffer; gauge + bytes received
  Bytes,         // ExpectedReply bytes into ByteBuffer; gauge + bytes received
  Identify,      // sub-code 1: identification text; 2: firmware version
};

// One row of the command table. A code without a row (0, 13, above 16) is
// dropped from the queue unsent.
struct TCommandRow {
  uint8_t Code;
  const char *Name;
  double WaitAfter;  // seconds waited after sending
  int WaitSubCode;   // the wait applies only to this second byte; -1: always
  bool ReadsReply;   // a reply is read when ExpectedReply > 0
  TReplyStore Store;
};
// The row of `code`, or nullptr.
const TCommandRow *CommandRow(uint8_t code);

// The connection shown in the main window: the USB picture and the menu
// items "Connect" and "Disconnect".
struct TUsbIndicator {
  bool IconConnected = false;
  bool ConnectEnabled = true;
  bool DisconnectEnabled = false;
};

// One line of the programmer choice: the description and the programmer's
// number.
struct TProgrammerLine {
  std::string Text;
  int Number = 0;
};

// Texts of the link's error boxes.
extern const char *const MsgNewDrivers;
extern const char *const MsgCanNotCommunicate;
extern const char *const MsgDriverCallError;
extern const char *const MsgResponseTimeout;
// What a usable programmer answers.
extern const char *const ProgrammerDescription;  // "USB PIC Programmer v5.0"
extern const char *const ProgrammerIdentText;    // "TERVANTO"
constexpr uint32_t MinDriverVersion = 0x05000100;
constexpr uint32_t MinFirmwareVersion = 0x05000000;

class TForm_USB {
public:
  static constexpr size_t QueueCapacity = 32768;
  static constexpr size_t ReplyBufferSize = 2048;
  static constexpr int TimeOutInterval = 250;  // ms per tick of Timer_TimeOut
  static constexpr int TimeOutTicks = 8;       // 2 s
  // Pause between reply reads that delivered nothing, so a driver that
  // answers at once cannot spin past the time-out without time passing.
  static constexpr TMicros ReplyPollInterval = Milliseconds(1);

  TForm_USB(TProgrammerDriver &driver, TProgrammerState &state, TClock &clock, TPresenter &presenter);
  ~TForm_USB();
  TForm_USB(const TForm_USB &) = delete;
  TForm_USB &operator=(const TForm_USB &) = delete;

  // --- operations ---
  // Pumps messages (at least once) until `Seconds` have passed.
  void WaitSeconds(double Seconds);
  // The error box: Msg, CR LF and the driver's text for the error.
  void ShowUsbError(const std::string &Msg, const std::string &SystemText = "");
  int32_t MakeCtlCode(int32_t DeviceType, int32_t Function, int32_t Method, int32_t Access) const {
    return ::MakeCtlCode(DeviceType, Function, Method, Access);
  }
  bool ConnectProgrammer();
  bool DisconnectProgrammer();  // always true
  bool CheckProgrammer();
  bool OpenSession();
  void CloseSession();
  void QueueCommand(std::string_view Command, int32_t ExpectedReply);
  void QueueCommand(std::initializer_list<uint8_t> Command, int32_t ExpectedReply);
  void RunCommandQueue();
  // Count bytes of Buffer at once, outside the queue, without a reply.
  void SendRawPacket(std::span<const uint8_t> Buffer, int32_t &Count);
  void SetBurstDelay(double Seconds);  // tenths of a second, rounded half to even
  void SetSubDelay(double Seconds);    // milliseconds, rounded half to even
  void SetTransferSize(int32_t Size);
  void CancelTransfer();

  // --- link state ---
  std::string DevicePath;  // the chosen programmer's device name
  int32_t SelectedProgrammer = 0;
  TDriverHandle DeviceHandle = 0;
  int32_t OwnerToken = 0;  // drawn at creation: 1 .. 0x0FFFFFFF
  uint16_t QueueCount() const { return uint16_t(FCount); }
  // Entry i of the queue, 0 the first to be sent.
  const TQueuedCommand &QueuedCommand(size_t i) const { return FQueue[(FHead + i) % QueueCapacity]; }
  std::array<uint8_t, ReplyBufferSize> ReplyBuffer{};
  bool ReplyTimedOut = false;
  std::string FirmwareIdText;
  std::array<uint8_t, 4> FirmwareVersionBytes{};
  uint32_t FirmwareVersionValue = 0;
  uint32_t FirmwareVersion() const { return FirmwareVersionValue; }
  std::vector<TProgrammerLine> ListBox_Devices;  // the choice dialog's lines
  TFormTimer Timer_TimeOut;
  TUsbIndicator Indicator;
  std::function<void()> OnIndicatorChanged;

  // The ten control codes, computed once at creation.
  uint32_t CtlCode(TProgrammerIoctl function) const { return FCodes[function - IoctlGetDescription]; }

  // Bits that every word of a word reply must have clear (0: no check).
  // A word frame is (w shl 1) and 0x7FFE, so a 14-bit device's replies
  // have bits 15 and 0 clear (0x8001) and a 12-bit device's bits 15 to 13
  // and 0 (0xE001); a reply with one of them set is noise, a link failure.
  uint16_t WordFrameZeroBits = 0;
  // Link failures and reply time-outs so far: a caller tells a run that the
  // link ended from one that an abort ended.
  uint32_t Failures() const { return FFailures; }
  // Longest reply wait so far (from the start of a reply read to its end).
  TMicros LongestReplyWait = 0;
  // One line per operation and per failure, for transcripts.
  std::function<void(const std::string &)> OnTrace;

private:
  void ClearQueue() { FHead = FCount = 0; }
  void PopFront();
  // A failure of a run, a raw packet or a cancel: the box, queue emptied,
  // AbortRequested set.
  void LinkFailure(const std::string &systemText);
  TDriverStatus OpenDevicePath(TDriverHandle &handle);
  void CloseHandle(TDriverHandle &handle);
  void ShowIndicator(bool connected);
  void CommunicationError(const std::string &systemText);
  // Reads the reply of `entry`; false after a failure (already reported).
  bool ReadReply(const TQueuedCommand &entry, size_t &received);
  // Stores a complete reply; false after a failure (already reported).
  bool StoreReply(const TCommandRow &row, const TQueuedCommand &entry, size_t received);
  void Trace(const std::string &line);

  TProgrammerDriver &FDriver;
  TProgrammerState &FState;
  TClock &FClock;
  TPresenter &FPresenter;
  std::array<uint32_t, 10> FCodes{};
  std::vector<TQueuedCommand> FQueue;
  size_t FHead = 0, FCount = 0;
  std::mt19937 FRandom;
  uint32_t FFailures = 0;
};
