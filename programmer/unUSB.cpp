/*
 * Finds and claims a USB programmer through the driver, sends it queued commands and stores the
 * replies in the word and byte buffers of the shared state. ConnectProgrammer leaves only a device
 * path and a claim under OwnerToken; CheckProgrammer and OpenSession open that path again for the
 * traffic itself. Within a session, callers fill the queue with QueueCommand, and RunCommandQueue
 * works it off in order, using each command's table row to decide on waits and replies. A failed
 * transfer shows a box, empties the queue and sets FState.AbortRequested, which makes QueueCommand
 * ignore further commands; CheckProgrammer clears that flag again.
 */
#include "unUSB.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>

const char *const MsgNewDrivers = "New drivers must be installed !";
const char *const MsgCanNotCommunicate =
    "Can not communicate with TERVANTO Programmer !\r\n\r\n"
    "Please ensure that device is attached to USB bus\r\n"
    "and that the drivers are correctly installed.";
const char *const MsgDriverCallError = "Error in call to Device driver";
const char *const MsgResponseTimeout = "Device's response is timeout !";
const char *const ProgrammerDescription = "USB PIC Programmer v5.0";
const char *const ProgrammerIdentText = "TERVANTO";

namespace {

// The command table: code, name, wait after sending (and the sub-code it
// applies to), whether a reply is read, what is done with it.
constexpr TCommandRow CommandTable[] = {
    {CmdProgramMode, "CmdProgramMode", 0.2, -1, false, TReplyStore::None},
    {CmdIcspCommand, "CmdIcspCommand", 0, -1, false, TReplyStore::None},
    {CmdIcspData, "CmdIcspData", 0, -1, false, TReplyStore::None},
    {CmdReadWord, "CmdReadWord", 0, -1, true, TReplyStore::Word},
    {CmdWordSequence, "CmdWordSequence", 0.075, 1, true, TReplyStore::WordSequence},
    {CmdWriteBlock, "CmdWriteBlock", 0, -1, true, TReplyStore::None},
    {CmdSetCommandTable, "CmdSetCommandTable", 0, -1, false, TReplyStore::None},
    {CmdPic18Command, "CmdPic18Command", 0, -1, false, TReplyStore::None},
    {CmdPic18ReadByte, "CmdPic18ReadByte", 0, -1, true, TReplyStore::FirstByte},
    {CmdPic18Block, "CmdPic18Block", 0, -1, true, TReplyStore::Bytes},
    {CmdPanelStream, "CmdPanelStream", 0, -1, false, TReplyStore::None},
    {CmdEepromStream, "CmdEepromStream", 0, -1, false, TReplyStore::None},
    {CmdDelayAck, "CmdDelayAck", 0, -1, true, TReplyStore::None},
    {CmdSessionSetting, "CmdSessionSetting", 0, -1, false, TReplyStore::None},
    {CmdIdentify, "CmdIdentify", 0, -1, true, TReplyStore::Identify},
};

// Four characters hold a space, two digits and the terminating zero. The bytes 0A and FF give "[0A
// FF]".
std::string HexBytes(std::span<const uint8_t> bytes) {
  std::string s;
  char b[4];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, s.empty() ? "%02X" : " %02X", v);
    s += b;
  }
  return "[" + s + "]";
}

// Seconds x scale rounded to the nearest integer, ties to even, kept within
// the 32 bits the driver takes.
uint32_t RoundedUnits(double seconds, double scale) {
  // With the default rounding mode, 0.25 s at scale 10 is 2.5 and becomes 2, while 0.35 s becomes
  // 4 only if the product is not below 3.5.
  const double v = std::nearbyint(seconds * scale);
  // Written as a negated comparison so that NaN also gives 0. The upper limit is applied before
  // the cast because converting a double outside the range of uint32_t is undefined.
  if (!(v > 0)) return 0;
  if (v >= double(UINT32_MAX)) return UINT32_MAX;
  return uint32_t(v);
}

std::string TrimLineEnds(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

// Returns null for a code that is not in the table; RunCommandQueue then drops the command without
// sending it.
const TCommandRow *CommandRow(uint8_t code) {
  for (const TCommandRow &row : CommandTable)
    if (row.Code == code) return &row;
  return nullptr;
}

// DevicePath starts as the bare base name, which OpenDevicePath refuses, so no programmer can be
// opened until ConnectProgrammer has put a number behind it.
TForm_USB::TForm_USB(TProgrammerDriver &driver, TProgrammerState &state, TClock &clock, TPresenter &presenter)
    : DevicePath(ProgrammerDeviceBase),
      Timer_TimeOut(clock, "Timer_TimeOut", TimeOutInterval),
      FDriver(driver),
      FState(state),
      FClock(clock),
      FPresenter(presenter),
      FQueue(QueueCapacity) {
  for (int i = 0; i < 10; ++i)
    FCodes[size_t(i)] = uint32_t(MakeCtlCode(ProgrammerDeviceType, IoctlGetDescription + i, MethodBuffered, FileAnyAccess));
  // Each program run draws its own owner token.
  std::random_device entropy;
  // Both halves of the clock's tick count are mixed into the seed, so it does not rest on
  // random_device alone.
  const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
  FRandom.seed(entropy() ^ uint32_t(ticks) ^ uint32_t(uint64_t(ticks) >> 32));
  // The range starts at 1 because 0 means unclaimed: ConnectProgrammer lists only programmers with
  // owner 0, and DisconnectProgrammer writes 0 to release one.
  OwnerToken = std::uniform_int_distribution<int32_t>(1, 0x0FFFFFFF)(FRandom);
  // The timer only counts ticks and raises a flag; ReadReply resets both and acts on the flag in
  // its polling loop.
  Timer_TimeOut.OnTimer = [this] {
    if (++Timer_TimeOut.Tag >= TimeOutTicks) ReplyTimedOut = true;
  };
}

// Closes the handle only. The claim on the programmer is released by DisconnectProgrammer, not
// here.
TForm_USB::~TForm_USB() {
  if (DeviceHandle) FDriver.Close(DeviceHandle);
}

// Does nothing without a listener. Callers on the busy paths test OnTrace themselves first, which
// saves building the string.
void TForm_USB::Trace(const std::string &line) {
  if (OnTrace) OnTrace(line);
}

void TForm_USB::WaitSeconds(double Seconds) {
  // 0.075 s becomes 75000 microseconds. Zero, negative, NaN and values from 1e9 up become a wait
  // of 0, which keeps llround within its range.
  FClock.Wait(Seconds > 0 && Seconds < 1e9 ? TMicros(std::llround(Seconds * 1e6)) : 0);
}

void TForm_USB::ShowUsbError(const std::string &Msg, const std::string &SystemText) {
  const std::string text = Msg + "\r\n" + TrimLineEnds(SystemText);
  Trace("error box: " + text);
  FPresenter.MessageDlg(text, TMsgKind::Error, mbOK, "Error");
}

// Common end of a failed transfer. Since the queue is empty and the abort flag set afterwards, a
// caller that goes on queueing adds nothing, and code working on the queue must return without
// popping an entry.
void TForm_USB::LinkFailure(const std::string &systemText) {
  ++FFailures;
  ShowUsbError(MsgDriverCallError, systemText);
  ClearQueue();
  FState.AbortRequested = true;
}

// Shows the box and nothing more: the queue, the failure count and the abort flag stay as they
// are, unlike in LinkFailure.
void TForm_USB::CommunicationError(const std::string &systemText) { ShowUsbError(MsgCanNotCommunicate, systemText); }

void TForm_USB::ShowIndicator(bool connected) {
  Indicator.IconConnected = connected;
  Indicator.ConnectEnabled = !connected;
  Indicator.DisconnectEnabled = connected;
  if (OnIndicatorChanged) OnIndicatorChanged();
}

TDriverStatus TForm_USB::OpenDevicePath(TDriverHandle &handle) {
  handle = 0;
  const std::string base = ProgrammerDeviceBase;
  // Only the base name followed by two digits names a programmer.
  if (DevicePath.size() == base.size() + 2 && DevicePath.compare(0, base.size(), base) == 0 &&
      std::isdigit(uint8_t(DevicePath[base.size()])) && std::isdigit(uint8_t(DevicePath[base.size() + 1]))) {
    // The two digits are the driver's programmer number, so a path ending in "07" opens number 7.
    // A number from MaxProgrammers up is reported like a path that does not exist.
    const int n = (DevicePath[base.size()] - '0') * 10 + (DevicePath[base.size() + 1] - '0');
    if (n < TProgrammerDriver::MaxProgrammers) return FDriver.Open(n, handle);
  }
  return TDriverStatus::Errno(ENOENT);
}

// Setting the handle to 0 makes a second call do nothing, and 0 is how RunCommandQueue recognises
// that no session is open.
void TForm_USB::CloseHandle(TDriverHandle &handle) {
  if (handle) FDriver.Close(handle);
  handle = 0;
}

// Tries every programmer number, lists the free ones with the expected description, asks the user
// when there are several, and claims the chosen one. Each handle opened here is closed again
// before the return.
bool TForm_USB::ConnectProgrammer() {
  Trace("ConnectProgrammer");
  ListBox_Devices.clear();
  for (int n = 0; n < TProgrammerDriver::MaxProgrammers; ++n) {
    TDriverHandle h = 0;
    if (!FDriver.Open(n, h)) continue;
    uint32_t version = 0;
    const TDriverStatus st = FDriver.GetDriverVersion(h, CtlCode(IoctlGetDriverVersion), version);
    // A version that cannot be read counts like one that is too old. Either ends the whole search,
    // even when an earlier number was already listed.
    if (!st || version < MinDriverVersion) {
      ShowUsbError(MsgNewDrivers, st.Error);
      FDriver.Close(h);
      Trace("ConnectProgrammer -> False");
      return false;
    }
    std::string description;
    // Starts at a value other than 0, so that only an owner really read as 0 makes the programmer
    // free. One that this program has already claimed is not listed either.
    int32_t owner = -1;
    if (FDriver.GetDescription(h, CtlCode(IoctlGetDescription), description) &&
        FDriver.GetOwner(h, CtlCode(IoctlGetOwner), owner) && owner == 0 && description == ProgrammerDescription)
      ListBox_Devices.push_back({description, n});
    FDriver.Close(h);
  }
  if (ListBox_Devices.empty()) {
    Trace("ConnectProgrammer: no programmer -> False");
    return false;
  }
  const int lines = int(ListBox_Devices.size());
  if (lines >= 2) {
    if (SelectedProgrammer >= lines || SelectedProgrammer < 0) SelectedProgrammer = lines - 1;
    std::vector<std::string> texts;
    for (const auto &line : ListBox_Devices) texts.push_back(line.Text);
    const int chosen = FPresenter.ChooseItem("Chose USB Programmer Device", texts, SelectedProgrammer);
    SelectedProgrammer = chosen >= 0 && chosen < lines ? chosen : 0;
    Trace("ConnectProgrammer: " + std::to_string(lines) + " programmers, line " + std::to_string(SelectedProgrammer) +
          " chosen");
  } else if (SelectedProgrammer >= 1 || SelectedProgrammer < 0) {
    SelectedProgrammer = 0;
  }
  DevicePath = ProgrammerDeviceName(ListBox_Devices[size_t(SelectedProgrammer)].Number);
  TDriverHandle h = 0;
  if (!OpenDevicePath(h)) {
    Trace("ConnectProgrammer: " + DevicePath + " does not open -> False");
    ShowIndicator(false);
    return false;
  }
  // The connection shows only once the claim holds.
  const TDriverStatus claimed = FDriver.SetOwner(h, CtlCode(IoctlSetOwner), OwnerToken);
  FDriver.Close(h);
  if (!claimed) {
    ShowUsbError(MsgDriverCallError, claimed.Error);
    ShowIndicator(false);
    Trace("ConnectProgrammer -> False");
    return false;
  }
  ShowIndicator(true);
  Trace("ConnectProgrammer: " + DevicePath + " -> True");
  return true;
}

// Returns true in every case, and the indicator shows disconnected even when the path did not
// open. After a successful open the path goes back to the bare base name, so later opens fail
// until ConnectProgrammer runs again.
bool TForm_USB::DisconnectProgrammer() {
  Trace("DisconnectProgrammer");
  TDriverHandle h = 0;
  if (OpenDevicePath(h)) {
    // Only our own claim is released; another program's stays.
    int32_t owner = 0;
    if (FDriver.GetOwner(h, CtlCode(IoctlGetOwner), owner) && owner == OwnerToken)
      FDriver.SetOwner(h, CtlCode(IoctlSetOwner), 0);
    FDriver.Close(h);
    DevicePath = ProgrammerDeviceBase;
  }
  ShowIndicator(false);
  return true;
}

// Confirms the claim, renewing it if needed, and then asks the programmer for its identification
// and version. The handle is closed again at the end, so traffic after a successful check still
// needs OpenSession.
bool TForm_USB::CheckProgrammer() {
  Trace("CheckProgrammer");
  // Has to come before the queries below, since QueueCommand ignores everything while the flag is
  // set.
  FState.AbortRequested = false;
  if (DeviceHandle) CloseHandle(DeviceHandle);
  TDriverStatus st = OpenDevicePath(DeviceHandle);
  if (!st) {
    CommunicationError(st.Error);
    DeviceHandle = 0;
    return false;
  }
  int32_t owner = 0;
  if (!FDriver.GetOwner(DeviceHandle, CtlCode(IoctlGetOwner), owner) || owner != OwnerToken) {
    // Unplugged meanwhile, or claimed by another program: claim it anew.
    Trace("CheckProgrammer: claim lost");
    CloseHandle(DeviceHandle);
    ShowIndicator(false);
    if (!ConnectProgrammer()) {
      CommunicationError("");
      return false;
    }
    // ConnectProgrammer may have picked another programmer and changed DevicePath, and it closes
    // its own handles, so the path is opened afresh.
    st = OpenDevicePath(DeviceHandle);
    if (!st) {
      CommunicationError(st.Error);
      DeviceHandle = 0;
      return false;
    }
  }
  // Emptied first, so that answers kept from an earlier check cannot pass for new ones when no
  // reply comes.
  FirmwareIdText.clear();
  FirmwareVersionBytes = {0, 0, 0, 0};
  FirmwareVersionValue = 0;
  // The second byte selects the answer, 1 for the text and 2 for the version, and StoreReply tells
  // them apart by it. The last argument is the reply length in bytes that ReadReply waits for.
  QueueCommand({CmdIdentify, 0x01}, 16);
  QueueCommand({CmdIdentify, 0x02}, 4);
  RunCommandQueue();
  // RunCommandQueue returns no result, so success is read from the fields the replies filled. Text
  // and version must both fit.
  const bool ok = !FirmwareIdText.empty() && FirmwareVersionBytes[0] != 0 && FirmwareIdText == ProgrammerIdentText &&
                  FirmwareVersionValue >= MinFirmwareVersion;
  if (!ok) ClearQueue();
  CloseHandle(DeviceHandle);
  Trace(std::string("CheckProgrammer -> ") + (ok ? "True" : "False"));
  return ok;
}

// The handle stays open until CloseSession. Neither the claim is checked nor the abort flag
// cleared here; CheckProgrammer does both.
bool TForm_USB::OpenSession() {
  Trace("OpenSession");
  if (DeviceHandle) CloseHandle(DeviceHandle);  // one session at a time
  const TDriverStatus st = OpenDevicePath(DeviceHandle);
  if (!st) {
    CommunicationError(st.Error);
    DeviceHandle = 0;
    return false;
  }
  WaitSeconds(0.1);
  return true;
}

void TForm_USB::CloseSession() {
  Trace("CloseSession");
  WaitSeconds(0.3);
  CloseHandle(DeviceHandle);
}

// Only stores the command; nothing is sent before RunCommandQueue. ExpectedReply is in bytes, and
// with 0 no reply is read, even for a command whose table row has one.
void TForm_USB::QueueCommand(std::string_view Command, int32_t ExpectedReply) {
  if (FState.AbortRequested) return;
  if (FCount >= QueueCapacity) {
    Trace("QueueCommand: queue full");
    LinkFailure("the command queue is full (32768 entries)");
    return;
  }
  // The queue is a ring, and the free slot lies FCount places after the head. With 32768 entries,
  // the head at 32766 and 5 queued, the new command goes to slot 3.
  TQueuedCommand &entry = FQueue[(FHead + FCount) % QueueCapacity];
  entry.Length = uint8_t(std::min(Command.size(), TQueuedCommand::MaxBytes));
  for (size_t i = 0; i < entry.Length; ++i) entry.Command[i] = uint8_t(Command[i]);
  entry.ExpectedReply = ExpectedReply;
  ++FCount;
}

// The view points into the caller's temporary list, which is enough because the other overload
// copies the bytes into the queue entry before it returns.
void TForm_USB::QueueCommand(std::initializer_list<uint8_t> Command, int32_t ExpectedReply) {
  QueueCommand(std::string_view(reinterpret_cast<const char *>(Command.begin()), Command.size()), ExpectedReply);
}

// Must not be called on an empty queue, as the count would then no longer match the entries;
// RunCommandQueue tests for that just before.
void TForm_USB::PopFront() {
  FHead = (FHead + 1) % QueueCapacity;
  --FCount;
}

// Polls the driver until exactly the expected number of bytes is in, the timer runs out or the
// driver fails. The expected length must lie between 1 and ReplyBufferSize, which RunCommandQueue
// makes sure of. On false the error has been shown and the queue is already empty.
bool TForm_USB::ReadReply(const TQueuedCommand &entry, size_t &received) {
  const size_t expected = size_t(entry.ExpectedReply);
  ReplyTimedOut = false;
  Timer_TimeOut.Tag = 0;
  Timer_TimeOut.SetEnabled(true);
  received = 0;
  // Overwrites the previous reply, so its bytes cannot be mistaken for part of this one.
  ReplyBuffer.fill(0xFF);
  const TMicros start = FClock.Now();
  std::string failure;
  bool failed = false;
  do {
    // Each read continues behind what has arrived: of 16 expected bytes, 10 may come first and 6
    // with a later poll.
    const size_t room = ReplyBufferSize - received;
    size_t got = 0;
    const TDriverStatus st =
        FDriver.ReadReply(DeviceHandle, CtlCode(IoctlReadReply), ReplyBuffer.data() + received, room, got);
    if (!st) {
      failed = true;
      failure = st.Error;
      break;
    }
    // A count above the room would carry `received` past the end of the buffer, and the unsigned
    // subtraction for the next room would wrap to a huge number.
    if (got > room) {
      failed = true;
      failure = "the driver delivered " + std::to_string(got) + " reply bytes into " + std::to_string(room) +
                " bytes of room";
      break;
    }
    received += got;
    // After data the next read follows without a pause; only an empty poll waits, which keeps the
    // loop from spinning.
    if (got)
      FClock.Pump();
    else
      FClock.Wait(ReplyPollInterval);
  } while (received != expected && !ReplyTimedOut);
  // The breaks above leave only the loop, so the timer is stopped on failure too, before a box is
  // shown.
  Timer_TimeOut.SetEnabled(false);
  const TMicros waited = FClock.Now() - start;
  if (waited > LongestReplyWait) LongestReplyWait = waited;
  if (OnTrace) Trace("reply " + std::to_string(received) + "/" + std::to_string(expected) + " bytes");
  if (failed) {
    LinkFailure(failure);
    return false;
  }
  if (ReplyTimedOut) {
    // The same steps as in LinkFailure, but with the timeout message.
    ++FFailures;
    ShowUsbError(MsgResponseTimeout);
    ClearQueue();
    FState.AbortRequested = true;
    return false;
  }
  return true;
}

// Moves the reply from ReplyBuffer to the place its table row names. A reply that does not fit
// ends in LinkFailure and false, with the shared buffers untouched.
bool TForm_USB::StoreReply(const TCommandRow &row, const TQueuedCommand &entry, size_t received) {
  const size_t expected = size_t(entry.ExpectedReply);
  // The result is always false, so the storing code can return this call directly.
  auto outside = [&](const char *buffer, int64_t index, size_t count, size_t size) {
    char text[160];
    std::snprintf(text, sizeof text, "the reply of command %02X would be stored outside %s (%zu at %lld of %zu)",
                  entry.Command[0], buffer, count, (long long)index, size);
    LinkFailure(text);
    return false;
  };
  auto storeWords = [&](size_t words) {
    const size_t at = FState.WordIndex;
    if (FState.WordBuffer.empty() || at + words > FState.WordBuffer.size())
      return outside("WordBuffer", int64_t(at), words, FState.WordBuffer.size());
    // All words are checked before the first is stored, so a bad frame in the middle leaves
    // WordBuffer and WordIndex as they were.
    for (size_t i = 0; i < words; ++i) {
      const uint16_t word = uint16_t(ReplyBuffer[2 * i] | ReplyBuffer[2 * i + 1] << 8);
      if (word & WordFrameZeroBits) {
        char text[96];
        std::snprintf(text, sizeof text, "the reply of command %02X holds %04X, which is no word frame",
                      entry.Command[0], word);
        LinkFailure(text);
        return false;
      }
    }
    for (size_t i = 0; i < words; ++i) {
      // The low byte comes first and the 14 data bits sit one place up: the bytes FE 7F make 7FFE,
      // which is stored as 3FFF.
      const uint16_t word = uint16_t(ReplyBuffer[2 * i] | ReplyBuffer[2 * i + 1] << 8);
      FState.WordBuffer[at + i] = uint16_t((word >> 1) & 0x3FFF);
      ++FState.WordIndex;
    }
    return true;
  };
  auto storeBytes = [&](size_t count) {
    // The index is signed, so a negative one is refused before the conversion to size_t could turn
    // it into a huge position.
    const int64_t at = FState.ByteIndex;
    if (FState.ByteBuffer.empty() || at < 0 || size_t(at) + count > FState.ByteBuffer.size())
      return outside("ByteBuffer", at, count, FState.ByteBuffer.size());
    for (size_t i = 0; i < count; ++i) FState.ByteBuffer[size_t(at) + i] = ReplyBuffer[i];
    FState.ByteIndex += int32_t(count);
    // Progress counts only while Gauge.Tag is not 0. Here it grows by the bytes received, whereas
    // a word sequence adds 1 for its whole reply.
    if (FState.Gauge.Tag != 0) FState.Gauge.Progress += int32_t(received);
    return true;
  };
  const uint8_t sub = entry.Length >= 2 ? entry.Command[1] : 0;
  switch (row.Store) {
    case TReplyStore::None: return true;
    case TReplyStore::Word: return storeWords(1);
    case TReplyStore::WordSequence:
      // Two bytes make one word, so a reply of 64 bytes stores 32 words.
      if (!storeWords(expected / 2)) return false;
      if (FState.Gauge.Tag != 0) ++FState.Gauge.Progress;
      return true;
    case TReplyStore::FirstByte: return storeBytes(1);
    case TReplyStore::Bytes: return storeBytes(expected);
    case TReplyStore::Identify:
      if (sub == 2) {
        FirmwareVersionValue = 0;
        for (size_t i = 0; i < 4; ++i) {
          FirmwareVersionBytes[i] = ReplyBuffer[i];
          // The first byte ends up highest: 5, 0, 1, 2 become 05000102 in hexadecimal, so a plain
          // number comparison with the minimum ranks versions by their first byte, then the next.
          FirmwareVersionValue = FirmwareVersionValue << 8 | ReplyBuffer[i];
        }
      } else if (sub == 1) {
        FirmwareIdText.clear();
        // The text ends at the first zero byte or with the reply, whichever comes first.
        for (size_t i = 0; i < received && ReplyBuffer[i] != 0; ++i) FirmwareIdText += char(ReplyBuffer[i]);
      }
      return true;
  }
  return true;
}

// Sends the commands in order, each only after the reply of the one before is read and stored.
// There is no return value: a failure shows in FState.AbortRequested, and without an open handle
// the queue is just emptied.
void TForm_USB::RunCommandQueue() {
  if (OnTrace) Trace("RunCommandQueue (" + std::to_string(FCount) + " queued)");
  if (DeviceHandle == 0) {
    ClearQueue();
    return;
  }
  while (FCount > 0) {
    // The abort flag is read right after the pump, so an abort set during it stops the run before
    // the next command goes out.
    FClock.Pump();
    if (FState.AbortRequested) {
      if (OnTrace) Trace("RunCommandQueue: aborted with " + std::to_string(FCount) + " queued");
      ClearQueue();
      return;
    }
    // Taken as a copy because the pumps and waits below may let other code empty or refill the
    // queue while this command is still in use.
    const TQueuedCommand entry = QueuedCommand(0);
    const TCommandRow *row = entry.Length ? CommandRow(entry.Command[0]) : nullptr;
    if (row) {
      const TDriverStatus st =
          FDriver.WriteCommand(DeviceHandle, CtlCode(IoctlWriteCommand), entry.Command.data(), entry.Length);
      if (!st) {
        LinkFailure(st.Error);
        return;
      }
      // A WaitSubCode of -1 means the wait applies to every form of the command, as the 0.2 s of
      // CmdProgramMode do. CmdWordSequence waits its 0.075 s only when the second byte is 1.
      if (row->WaitAfter > 0 && (row->WaitSubCode < 0 || (entry.Length >= 2 && entry.Command[1] == row->WaitSubCode)))
        WaitSeconds(row->WaitAfter);
      if (row->ReadsReply && entry.ExpectedReply > 0) {
        // ReadReply never has more room than the buffer, so a longer reply could not complete
        // there; it is refused before the read begins.
        if (size_t(entry.ExpectedReply) > ReplyBufferSize) {
          LinkFailure("a reply of " + std::to_string(entry.ExpectedReply) + " bytes does not fit the " +
                      std::to_string(ReplyBufferSize) + "-byte reply buffer");
          return;
        }
        size_t received = 0;
        if (!ReadReply(entry, received)) return;
        if (!StoreReply(*row, entry, received)) return;
      }
    } else {
      // An empty command or an unknown code is skipped without an error, and the run goes on with
      // the next entry.
      if (OnTrace) Trace("dropped " + HexBytes(entry.Bytes()));
    }
    // The queue may have been emptied during a wait or a pump, and then there is no entry left to
    // remove.
    if (FCount == 0) return;
    PopFront();
  }
}

// Goes straight to the driver, past the queue and the command table, so there is no wait
// afterwards and no reply is read. Count must not be negative or exceed the buffer; it is not
// changed.
void TForm_USB::SendRawPacket(std::span<const uint8_t> Buffer, int32_t &Count) {
  if (OnTrace) Trace("SendRawPacket (" + std::to_string(Count) + " bytes)");
  if (Count < 0 || size_t(Count) > Buffer.size()) {
    LinkFailure("a raw packet of " + std::to_string(Count) + " bytes from a buffer of " +
                std::to_string(Buffer.size()));
    return;
  }
  const TDriverStatus st = FDriver.WriteCommand(DeviceHandle, CtlCode(IoctlWriteCommand), Buffer.data(), size_t(Count));
  if (!st) LinkFailure(st.Error);
}

void TForm_USB::SetBurstDelay(double Seconds) {
  // The driver takes this delay in tenths of a second: 0.5 s is sent as 5. A refusal is shown in a
  // box but leaves the queue and the abort flag alone.
  const uint32_t tenths = RoundedUnits(Seconds, 10);
  Trace("SetBurstDelay " + std::to_string(tenths));
  const TDriverStatus st = FDriver.SetBurstDelay(DeviceHandle, CtlCode(IoctlSetBurstDelay), tenths);
  if (!st) ShowUsbError(MsgDriverCallError, st.Error);
}

void TForm_USB::SetSubDelay(double Seconds) {
  // Here the unit is milliseconds, so 0.5 s is sent as 500.
  const uint32_t ms = RoundedUnits(Seconds, 1000);
  Trace("SetSubDelay " + std::to_string(ms));
  const TDriverStatus st = FDriver.SetSubDelay(DeviceHandle, CtlCode(IoctlSetSubDelay), ms);
  if (!st) ShowUsbError(MsgDriverCallError, st.Error);
}

// As with the two delays, a refusal by the driver is shown and the session goes on.
void TForm_USB::SetTransferSize(int32_t Size) {
  Trace("SetTransferSize " + std::to_string(Size));
  const TDriverStatus st = FDriver.SetTransferSize(DeviceHandle, CtlCode(IoctlSetTransferSize), uint32_t(Size));
  if (!st) ShowUsbError(MsgDriverCallError, st.Error);
}

// Unlike the settings above, a failure here counts as a broken link: the queue is emptied and the
// abort flag set.
void TForm_USB::CancelTransfer() {
  Trace("CancelTransfer");
  const TDriverStatus st = FDriver.Cancel(DeviceHandle, CtlCode(IoctlCancel));
  if (!st) LinkFailure(st.Error);
}
