/*
 * Runs a debug session over the USB link for the PIC16 and PIC18 engines. Callers file requests by
 * raising counters; Poll serves one of them per call, stop first, and posts its result as a
 * message, or asks for the target's status while it runs. Memory is worked on in mirrors: reads
 * fill them, edits set dirty bits, and a run that is not from reset writes the dirty bytes back
 * before it starts the target. Connect has to succeed first, and the session number it raises
 * keeps results of an ended session from being reported. The derived engines supply the command
 * bytes, the breakpoint registers and the memory layout.
 */
#include "unIcdEngine.h"

#include <algorithm>
#include <cmath>

#include "unProgrammerIdent.h"

namespace {

constexpr uint32_t FirmwareNotAbove = 0x0106070E;

}  // namespace

std::string IcdPayload(std::initializer_list<int> bytes) {
  std::string s;
  // The cast keeps the low byte of each value, so callers may pass a wider expression without
  // masking it.
  for (int b : bytes) s += char(uint8_t(b));
  return s;
}

int32_t IcdPercent(int64_t done, int64_t total) {
  return total > 0 ? int32_t(std::lround(double(done) / double(total) * 100.0)) : 0;
}

// ===================================================================== base

uint32_t Pic18ContextRedirect(uint32_t p, uint32_t ContextAddress) {
  // The index in this list is the register's offset in the context area, so 0xFD8 is found at
  // ContextAddress + 1. Pic18ShowContext uses the same order, and the two must be changed
  // together.
  static constexpr uint32_t Registers[7] = {0xFE8, 0xFD8, 0xFE0, 0xFE9, 0xFEA, 0xFFA, 0xFFB};
  for (uint32_t i = 0; i < 7; ++i)
    if (p == Registers[i]) p = ContextAddress + i;
  return p;
}

void Pic18ShowContext(std::vector<uint8_t> &image, uint32_t context, int32_t tos) {
  // A context area that would reach past the image leaves the image as it is.
  if (image.size() < 4096 || context + 7 > image.size()) return;
  image[0xFE8] = image[context];
  image[0xFD8] = image[context + 1u];
  image[0xFE0] = image[context + 2u];
  image[0xFE9] = image[context + 3u];
  image[0xFEA] = image[context + 4u];
  // 0xFF9 has no cell in the context area; its value comes from the top entry of the return stack.
  image[0xFF9] = uint8_t(tos & 0xFF);
  image[0xFFA] = image[context + 5u];
  image[0xFFB] = image[context + 6u];
}

void TIcdEngine::ApplyPic18Device(const TDEVchipData *Dev, uint16_t SfrWindowStart) {
  if (!Dev) return;
  TIcdEngine::ApplyDevice(Dev);
  // Marks the banks the device lacks as absent, up to the SFR window. With a shift of 2 and a
  // window at 0xF60, addresses 0xE00 to 0xF5F get kind 0. This has to follow ApplyDevice, which
  // sets the kinds anew.
  for (int32_t a = 4096 - 256 * FDbg.UnusedBankShift(); a < int32_t(SfrWindowStart) && a < 4096; ++a)
    if (a >= 0) RamKind[size_t(a)] = 0;
}

// RamDirty holds one bit per RAM byte, so RamSize must be a multiple of 8. RamKind is 0 for an
// absent address, 1 for plain RAM and 2 for a special function register; without a device
// everything counts as plain RAM.
TIcdEngine::TIcdEngine(TForm_Dbg &Dbg, TForm_USB &Usb, int32_t Family, int32_t RamSize, int32_t CodeBytes,
                       int32_t EepromBytes, uint32_t Empty, int32_t Context)
    : RamMirror(size_t(RamSize), 0),
      RamDirty(size_t(RamSize) / 8, 0),
      RamKind(size_t(RamSize), 1),
      RamMap(size_t(RamSize)),
      EepromMirror(size_t(EepromBytes), 0xFF),
      EepromDirty(size_t(EepromBytes) / 8, 0),
      FamilyIndex(Family),
      EmptyAddress(Empty),
      ContextSize(Context),
      FDbg(Dbg),
      FUsb(Usb) {
  (void)CodeBytes;
  for (size_t a = 0; a < RamMap.size(); ++a) RamMap[a] = uint16_t(a);
}

void TIcdEngine::ClearRequests() {
  StopRequests = RunRequests = HaltRequests = ResetRequests = 0;
  RamReadRequests = CodeReadRequests = EepromReadRequests = 0;
}

// Address 0x7F is bit 7 of map byte 15. WriteDirtyRam sends these map bytes unchanged as segment
// masks, so the bit order is part of the protocol. An address beyond the map is ignored.
void TIcdEngine::SetDirty(std::vector<uint8_t> &Map, uint32_t a, bool on) {
  if ((a >> 3) >= Map.size()) return;
  if (on)
    Map[a >> 3] = uint8_t(Map[a >> 3] | (1u << (a & 7)));
  else
    Map[a >> 3] = uint8_t(Map[a >> 3] & ~(1u << (a & 7)));
}

// An address passes three steps: RamMap folds a mirrored address onto its base, RamKind rejects
// absent ones, and Redirect leads a register saved at the halt to its context cell. The kind is
// tested before the redirect, since it describes the register and not the cell. Absent and
// out-of-range addresses read 0.
uint8_t TIcdEngine::RamByte(uint32_t Address) const {
  if (Address >= RamMirror.size()) return 0;
  const uint32_t p = RamMap[Address];
  if (p >= RamMirror.size() || RamKind[p] == 0) return 0;
  const uint32_t t = Redirect(p);
  return t < RamMirror.size() ? RamMirror[t] : 0;
}

void TIcdEngine::SetRamByte(uint32_t Address, uint8_t Value) {
  if (Address >= RamMirror.size()) return;
  const uint32_t p = RamMap[Address];
  if (p >= RamMirror.size() || RamKind[p] == 0) return;
  const uint32_t t = Redirect(p);
  if (t >= RamMirror.size()) return;
  // The sum is formed in 32 bits, so an area near the top of the 16-bit range does not wrap.
  const bool inArea = t >= ContextAddress && t < uint32_t(ContextAddress) + uint32_t(ContextSize);
  if (t != p) {
    // A redirected register: written back through the context area.
    if (RamMirror[t] == Value) {
      SetDirty(RamDirty, t, false);
    } else {
      RamMirror[t] = Value;
      // The bit is set at the context cell and not at the register's own address, so WriteDirtyRam
      // sends the cell.
      SetDirty(RamDirty, t, true);
    }
    return;
  }
  if (RamMirror[p] == Value) {
    SetDirty(RamDirty, p, false);
    return;
  }
  RamMirror[p] = Value;
  // The area belongs to the debug executive: a direct edit of it stays in
  // the mirror and is not written back.
  SetDirty(RamDirty, p, !inArea);
}

uint8_t TIcdEngine::EepromByte(uint32_t Address) const {
  if (EepromSize == 0 || Address >= EepromMirror.size()) return 0;
  return EepromMirror[Address];
}

// The byte is marked even when the value is unchanged; it reaches the target through StoreEeprom
// at the next run that is not from reset.
void TIcdEngine::SetEepromByte(uint32_t Address, uint8_t Value) {
  if (EepromSize == 0 || Address >= EepromMirror.size()) return;
  EepromMirror[Address] = Value;
  SetDirty(EepromDirty, Address, true);
}

// Sends one command for each dirty byte. A failure returns false with the remaining bytes still
// dirty, so a later run tries them again. An abort is not a failure: it returns true and also
// leaves the unwritten bytes marked.
bool TIcdEngine::StoreEeprom() {
  if (EepromSize == 0) return true;
  ProgressPercent = 0;
  AbortTransfer = false;
  const int32_t size = std::min<int32_t>(EepromSize, int32_t(EepromMirror.size()));
  for (int32_t i = 0; i < size; ++i) {
    if (Dirty(EepromDirty, uint32_t(i))) {
      if (!Command(EepromWriteCommand(uint32_t(i), EepromMirror[size_t(i)]), 0) || Reply().Status != 0) {
        ProgressPercent = 0;
        return false;
      }
      // Cleared byte by byte after each confirmed write, so that an interrupted store does not
      // repeat what has arrived.
      SetDirty(EepromDirty, uint32_t(i), false);
    }
    // Dividing by size - 1 lets the last byte show 100 percent. A size of 1 would make the total
    // 0, for which IcdPercent gives 0.
    ProgressPercent = size > 1 ? IcdPercent(i, size - 1) : 100;
    FUsb.Clock().Pump();
    if (AbortTransfer) break;
  }
  ProgressPercent = 0;
  if (!AbortTransfer) std::fill(EepromDirty.begin(), EepromDirty.end(), 0);
  return true;
}

// Kinds and map are rebuilt from their defaults, so nothing of the previous device remains. The
// unused ranges come last and override a register entry at the same address. A null device changes
// nothing.
void TIcdEngine::ApplyDevice(const TDEVchipData *Dev) {
  if (!Dev) return;
  for (size_t a = 0; a < RamMap.size(); ++a) RamMap[a] = uint16_t(a);
  std::fill(RamKind.begin(), RamKind.end(), 1);
  for (const TSfrEntry &s : Dev->SFRRegs)
    if (s.Address < RamKind.size()) RamKind[s.Address] = 2;
  for (int32_t i = 0; i < Dev->UnusedRegs.Count && i < TRegRangeGroup::MaxRanges; ++i) {
    const TRegRange &r = Dev->UnusedRegs.Ranges[size_t(i)];
    for (uint32_t a = r.Low; a <= r.High && a < RamKind.size(); ++a) RamKind[a] = 0;
  }
}

// There is one pending range for each kind of read. A second request before the first is served
// replaces the range, and both servings then read the newer one; the code and EEPROM requests
// behave alike.
void TIcdEngine::RequestRamRead(bool IncludeSfr, uint16_t First, uint16_t Last) {
  PendingIncludeSfr = IncludeSfr;
  PendingRamFirst = First;
  PendingRamLast = Last;
  ++RamReadRequests;
}

void TIcdEngine::RequestCodeRead(int32_t First, int32_t Last) {
  PendingCodeFirst = First;
  PendingCodeLast = Last;
  ++CodeReadRequests;
}

void TIcdEngine::RequestEepromRead(uint32_t First, uint32_t Last) {
  PendingEepromFirst = First;
  PendingEepromLast = Last;
  ++EepromReadRequests;
}

// Drops what is still waiting. A read already being served goes on, since its counter was lowered
// before it began.
void TIcdEngine::WithdrawRead(uint32_t Msg) {
  if (Msg == WM_ICD_READ_RAM_DONE) RamReadRequests = 0;
  if (Msg == WM_ICD_READ_CODE_DONE) CodeReadRequests = 0;
  if (Msg == WM_ICD_READ_EEPROM_DONE) EepromReadRequests = 0;
}

void TIcdEngine::Post(uint32_t Msg, int32_t Result) {
  // What a poll would report after its session ended under it (a stop
  // served while its transfer waited) belongs to no session.
  if (FPolling && FPollSession != SessionNumber) return;
  FDbg.PostMessage(Msg, Result);
}

void TIcdEngine::ServeStopNow() {
  if (StopRequests > 0) --StopRequests;
  // Raised before anything else, so that the poll suspended in a transfer finds its session over
  // and Post drops its result.
  ++SessionNumber;
  // The suspended transfer finds its queue empty when it resumes.
  FUsb.IcdQueue.Entries.clear();
  // Goes to FDbg directly: Post would compare the suspended poll's old session number and drop
  // this message too.
  FDbg.PostMessage(WM_ICD_STOP_DONE, ServeStop());
}

// Ends the session without a leave command and without a message, unlike ServeStop. AbortTransfer
// makes a block transfer suspended further up the stack stop at its next test.
void TIcdEngine::Abandon() {
  ++SessionNumber;
  PollEnabled = false;
  Running = false;
  AbortTransfer = true;
  ClearRequests();
  FUsb.IcdQueue.Entries.clear();
  FUsb.CloseDevice();
  SessionActive = false;
}

// Asks by broadcast whether the programmer is taken: an answer within 0.25 s gives -6. A slot with
// Id 0 skips the question. An active session gives -2; otherwise the result of IdentifyProgrammer
// is passed on, and 0 lets the connect continue.
int32_t TIcdEngine::OpenSession(TProgrammerMsgSlot &slot) {
  if (slot.Id != 0) {
    slot.Answered = false;
    if (FDbg.OnBroadcast) FDbg.OnBroadcast(slot.Id, 63);
    FUsb.WaitSeconds(0.25);
    if (slot.Answered) return -6;
  }
  if (SessionActive) return -2;
  return IdentifyProgrammer(FUsb);
}

// Closes the device after a failed connect step and hands the code back, so the caller can return
// it in one statement.
int32_t TIcdEngine::AbandonSession(int32_t Result) {
  FUsb.IcdQueue.Entries.clear();
  FUsb.CloseDevice();
  return Result;
}

// The last step of a connect, so a step that fails earlier does not make the session active. The
// dirty maps must be emptied here, or edits made for the previous target would be written into the
// new one at its first run.
void TIcdEngine::BeginSession(uint8_t EepromFill) {
  std::fill(RamMirror.begin(), RamMirror.end(), 0);
  std::fill(RamDirty.begin(), RamDirty.end(), 0);
  std::fill(EepromMirror.begin(), EepromMirror.end(), EepromFill);
  std::fill(EepromDirty.begin(), EepromDirty.end(), 0);
  ClearRequests();
  Running = false;
  PollBusy = false;
  PollEnabled = true;
  SessionActive = true;
  ++SessionNumber;
}

// Asks for the version, enters debug mode, lets the derived engine make its own checks, and then
// opens the session. From OpenSession on, a failing step closes the device: -7 stands for a failed
// transfer, -5 for a version that is too low.
int32_t TIcdEngine::Connect() {
  if (const int32_t r = OpenSession(FDbg.MsgSlotTervanto2); r != 0) return r;
  if (!Command(IcdPayload({0x10}), 128)) return AbandonSession(-7);
  const TIcdFrameReply &v = Reply();
  // The first byte is the highest, so versions compare as plain numbers: bytes 1, 6, 7, 15 give
  // 0x0106070F, which is just above the limit and accepted.
  const uint32_t version = uint32_t(v.Data[0]) << 24 | uint32_t(v.Data[1]) << 16 | uint32_t(v.Data[2]) << 8 | v.Data[3];
  if (version <= FirmwareNotAbove) return AbandonSession(-5);
  if (!Command(IcdPayload({0x01, 0x01}), 0)) return AbandonSession(-7);
  TargetStatus = TIcdTargetStatus();
  // Cleared before AfterEnter, which may set it from the target's answer.
  Capability = 0;
  if (const int32_t r = AfterEnter(); r != 0) return AbandonSession(r);
  WRegister = 0;
  BeginSession(0);
  return 0;
}

// Reads whole 256-byte blocks: First 0x1234 and Last 0x13FF give blocks 0x12 and 0x13, a total of
// 512. Read receives the byte address and the place for its 256 bytes. The work is done on a copy,
// so a failed block returns -7 with the mirror untouched, while an abort keeps the blocks read so
// far and returns 0.
int32_t TIcdEngine::ReadCodeBlocks(std::vector<uint8_t> &Mirror, int32_t First, int32_t Last,
                                   const std::function<bool(int32_t, uint8_t *)> &Read) {
  ProgressPercent = 0;
  AbortTransfer = false;
  const int32_t fb = (First >> 8) & 0x1FFF, lb = (Last >> 8) & 0x1FFF;
  const int32_t total = (lb - fb + 1) * 256;
  std::vector<uint8_t> image = Mirror;
  int32_t done = 0;
  // The bound of 0x800 blocks is 0x80000 bytes, the size of the PIC18 code mirror; a smaller
  // mirror must not be passed with a range beyond its end.
  for (int32_t b = fb; b <= lb && b < 0x800; ++b) {
    if (!Read(b * 256, image.data() + b * 256)) {
      ProgressPercent = 0;
      return -7;
    }
    done += 256;
    ProgressPercent = IcdPercent(done, total);
    FUsb.Clock().Pump();
    if (AbortTransfer) break;
  }
  Mirror = std::move(image);
  ProgressPercent = 0;
  return 0;
}

void TIcdEngine::ReportNoFrequency() {
  FUsb.WaitSeconds(0.25);
  if (FDbg.OnFrequencyText) FDbg.OnFrequencyText(" Freq: -");
}

void TIcdEngine::Poll() {
  // Transfers and waits can let events run, and these may call Poll again. The busy flag and the
  // test for an empty queue keep a second request from starting inside the first.
  if (!PollEnabled || PollBusy || FUsb.IcdQueue.Count() > 0) return;
  PollBusy = true;
  // Puts the poll state back on every way out. The saved values can be those of an outer poll:
  // BeginSession clears PollBusy, so a new session may poll while a poll of the old one is still
  // suspended.
  struct TBusy {
    TIcdEngine &E;
    bool Polling;
    uint32_t Session;
    ~TBusy() {
      E.PollBusy = false;
      E.FPolling = Polling;
      E.FPollSession = Session;
    }
  } busy{*this, FPolling, FPollSession};
  FPolling = true;
  FPollSession = SessionNumber;
  if (StopRequests > 0) {
    --StopRequests;
    Post(WM_ICD_STOP_DONE, ServeStop());
    return;
  }
  // The counter goes down before the work, so a request filed during it is kept for a later poll.
  // The status is reset afterwards so that the next status poll compares with the defaults: a halt
  // at the same address as the last one is then still reported as a change.
  auto serve = [this](int32_t &counter, uint32_t msg, auto fn) {
    --counter;
    const int32_t r = fn();
    TargetStatus = TIcdTargetStatus();
    Post(msg, r);
  };
  if (RunRequests > 0) return serve(RunRequests, WM_ICD_RUN_DONE, [this] { return ServeRun(false); });
  if (HaltRequests > 0) return serve(HaltRequests, WM_ICD_HALT_DONE, [this] { return ServeHalt(); });
  if (ResetRequests > 0) return serve(ResetRequests, WM_ICD_RESET_DONE, [this] { return ServeRun(true); });
  if (RamReadRequests > 0)
    return serve(RamReadRequests, WM_ICD_READ_RAM_DONE, [this] { return ServeRead(WM_ICD_READ_RAM_DONE); });
  if (CodeReadRequests > 0)
    return serve(CodeReadRequests, WM_ICD_READ_CODE_DONE, [this] { return ServeRead(WM_ICD_READ_CODE_DONE); });
  if (EepromReadRequests > 0)
    return serve(EepromReadRequests, WM_ICD_READ_EEPROM_DONE,
                 [this] { return ServeRead(WM_ICD_READ_EEPROM_DONE); });
  if (!Running) return;
  PollStatus();
}

void TIcdEngine::PollStatus() {
  // A failed status transfer (the link showed its box) keeps the last
  // status: its cleared reading would look like a halt.
  if (!Command(IcdPayload({0x05}), StatusPipeLength())) return;
  const TIcdFrameReply &r = Reply();
  TIcdTargetStatus s;
  // Bit 3 is taken out of the flags and kept apart as 0x20. A first byte of 0x8A gives flags 0x82,
  // in which 0x02 means halted, and StatusBit3 0x20; a second byte of 0x35 gives StatusLow 5 and
  // StatusHigh 3.
  s.StatusFlags = uint8_t(r.Data[0] & 0x87);
  s.StatusBit3 = (r.Data[0] & 8) ? 0x20 : 0;
  s.StatusLow = uint8_t(r.Data[1] & 0x0F);
  s.StatusHigh = uint8_t(r.Data[1] >> 4);
  s.TargetPC = DecodePC(r);
  if (TakeStatus(s)) {
    ReportNoFrequency();
    Post(WM_ICD_TARGET_HALTED, 0);
  }
}

// Tells the callbacks about a changed status and returns true once per run, on the step from
// running to halted. Clearing Running at that point ends the status polling.
bool TIcdEngine::TakeStatus(const TIcdTargetStatus &s) {
  const bool changed = s.StatusFlags != TargetStatus.StatusFlags || s.StatusBit3 != TargetStatus.StatusBit3 ||
                       s.StatusLow != TargetStatus.StatusLow || s.StatusHigh != TargetStatus.StatusHigh ||
                       s.TargetPC != TargetStatus.TargetPC || s.Reserved[0] != TargetStatus.Reserved[0];
  TargetStatus = s;
  const bool halted = (s.StatusFlags & 0x02) != 0;
  if (changed) {
    if (halted && FDbg.OnBreakAddress) FDbg.OnBreakAddress(TargetStatus.TargetPC);
    if (FDbg.OnStateChanged) {
      const int32_t pc = TargetStatus.TargetPC;
      // While the target runs, the callback sees EmptyAddress in place of a program counter. The
      // real value is put back afterwards, since the next call compares with it.
      if (!halted) TargetStatus.TargetPC = int32_t(EmptyAddress);
      FDbg.OnStateChanged();
      TargetStatus.TargetPC = pc;
    }
  }
  if (Running && halted) {
    Running = false;
    return true;
  }
  return false;
}

// Sends the halt command and leaves Running set. The status polls therefore go on, and the halt
// itself is reported by TakeStatus when the target has stopped.
int32_t TIcdEngine::ServeHalt() {
  if (!SessionActive) return -1;
  if (!Command(IcdPayload({0x02}), 0)) return -7;
  return 0;
}

int32_t TIcdEngine::ServeStop() {
  // Switched off before the pump and the waits below, so that a poll started by an event during
  // them returns at once.
  PollEnabled = false;
  Running = false;
  FUsb.Clock().Pump();
  if (!SessionActive) return -1;
  if (!HandleOpen(FUsb.IcdDeviceHandle)) return -2;
  // A failed leave command has shown the link's box; the session ends
  // anyway, since the device is closed.
  Command(IcdPayload({0x01, 0x02}), 0);
  FUsb.WaitSeconds(0.1);
  FUsb.IcdQueue.Entries.clear();
  FUsb.CloseDevice();
  SessionActive = false;
  ClearRequests();
  return 0;
}

// Memory is read from a halted target: a read asked for while it runs gives -2, and one without a
// session gives -1.
int32_t TIcdEngine::ServeRead(uint32_t Msg) {
  if (!SessionActive) return -1;
  if (Running) return -2;
  if (Msg == WM_ICD_READ_RAM_DONE) return ReadRam(PendingIncludeSfr, PendingRamFirst, PendingRamLast);
  if (Msg == WM_ICD_READ_CODE_DONE) return ReadCode(PendingCodeFirst, PendingCodeLast);
  return ReadEeprom(PendingEepromFirst, PendingEepromLast);
}

// A write that takes fewer bytes than the block counts as failed, since the checksum of the
// following command covers the whole block.
bool TIcdEngine::Pipe(const uint8_t *Bytes, size_t Count) {
  int32_t count = int32_t(Count);
  return FUsb.WritePipe(std::span(Bytes, Count), count) && count == int32_t(Count);
}

// Writes pages of 128 bytes and skips those without an edit. A page goes out as 16 segments of
// nine bytes, a dirty mask and eight values; the rest of the 256-byte block stays 0. Address 0x1A3
// is page 3, segment 4, bit 3: its mask is at block[36] and its value at block[40]. PageTakesPart
// needs Pages entries, and RamDirty 16 bytes for each page. The dirty bits stay set here; a
// completed ReadRam clears them.
bool TIcdEngine::WriteDirtyRam(int32_t Pages, const std::vector<bool> &PageTakesPart) {
  for (int32_t p = 0; p < Pages; ++p) {
    if (!PageTakesPart[size_t(p)]) continue;
    std::array<uint8_t, 256> block{};
    bool any = false;
    for (int32_t j = 0; j < 16; ++j) {
      const uint8_t dirty = RamDirty[size_t(p * 16 + j)];
      any = any || dirty != 0;
      block[size_t(j * 9)] = dirty;
      for (int32_t i = 0; i < 8; ++i) block[size_t(j * 9 + 1 + i)] = RamByte(uint32_t(p * 128 + j * 8 + i));
    }
    if (!any) continue;
    // A 16-bit sum over all 256 bytes, padding included. The block goes through the pipe first,
    // and the command then names its address and this sum.
    uint16_t sum = 0;
    for (uint8_t b : block) sum = uint16_t(sum + b);
    if (!Pipe(block.data(), block.size())) return false;
    // Page 3 gives 0x4180, sent as 0x80, 0x41.
    const uint16_t a = uint16_t(0x4000 | (p * 128));
    if (!Command(IcdPayload({0x04, 0x00, a & 0xFF, a >> 8, sum & 0xFF, sum >> 8}), 0) || Reply().Status != 0)
      return false;
  }
  return true;
}

// Running becomes true after both the block and the command have been accepted, so a failed start
// leaves no status polling behind.
int32_t TIcdEngine::SendRun(const std::array<uint8_t, 256> &Block, const std::string &Command_) {
  Running = false;
  if (!Pipe(Block.data(), Block.size())) return -7;
  if (!Command(Command_, 0) || Reply().Status != 0) return -7;
  Running = true;
  return 0;
}

// ==================================================================== PIC16

TForm_ICD16F::TForm_ICD16F(TForm_Dbg &Dbg, TForm_USB &Usb)
    : TIcdEngine(Dbg, Usb, Family16F, 512, 0x4000, 256, TForm_Dbg::EmptyAddress16F, 13), CodeMirror(0x4000, 0x3FFF) {
  // The run code compares the number of user breakpoints with this count to decide whether it must
  // step.
  HardwareBreakpoints = 1;
  DataMemorySize = 512;
  ProgramMemorySize = 512;
  ResetBreakControl();
  ResetAdvancedSettings();
}

// The result tells whether the transfer worked. What the programmer answered is in Reply().Status,
// which callers test separately where it matters.
bool TForm_ICD16F::Command(const std::string &P, int32_t PipeLength) {
  FUsb.QueueIcd16Command(P, 1, PipeLength);
  return FUsb.RunIcdQueue();
}

uint32_t TForm_ICD16F::Redirect(uint32_t p) const {
  // Registers 3, 4 and 10 are STATUS, FSR and PCLATH. Bank 0 addresses are enough here, because
  // RamMap has already folded the copies that the device lists for other banks.
  if (p == 3) return ContextAddress;
  if (p == 4) return ContextAddress + 1u;
  if (p == 10) return ContextAddress + 2u;
  return p;
}

void TForm_ICD16F::ApplyDevice(const TDEVchipData *Dev) {
  if (!Dev) return;
  TIcdEngine::ApplyDevice(Dev);
  for (const TRegRangeGroup &g : Dev->MirrorRegs)
    for (int32_t i = 0; i < g.Count && i < TRegRangeGroup::MaxRanges; ++i) {
      const TRegRange &m = g.Ranges[size_t(i)];
      for (uint32_t a = g.Base.Low; a <= g.Base.High && a < 512; ++a) {
        // Adding before subtracting keeps the unsigned value from going below zero. With a base
        // range from 0x70 and a mirror range from 0xF0, address 0x75 gives 0xF5, and RamMap[0xF5]
        // becomes 0x75.
        const uint64_t at = uint64_t(a) + m.Low - g.Base.Low;
        if (at < 512) RamMap[size_t(at)] = uint16_t(a);
      }
    }
}

void TForm_ICD16F::ApplyAdvancedBreakControl() {
  ResetBreakControl();
  if (!AdvSettings.Enabled[1]) return;
  // The 13-bit address is split over both bytes, and the free high bits of the first carry the
  // flags: 0x1234 gives 0x12 and 0x34, with frozen peripherals 0x52 and 0x34.
  BreakControl[0] = uint8_t(((AdvSettings.Address[1] >> 8) & 0x1F) | (AdvSettings.SingleStep ? 0x20 : 0) |
                            (AdvSettings.FreezePeripherals ? 0x40 : 0));
  BreakControl[1] = uint8_t(AdvSettings.Address[1] & 0xFF);
}

void TForm_ICD16F::BuildUserBreakControl() {
  ResetBreakControl();
  const TICD_StdDbgRec &rec = FDbg.StdDbgRec;
  bool any = false;
  for (const TBreakRec &b : rec.UserBreaks) any = any || b.Active;
  // When stepping, or with no active breakpoint, the flags go out with address 0. Otherwise entry
  // 0 is the one that gets the hardware breakpoint.
  if (!any || rec.Stepping) {
    BreakControl[0] = uint8_t((rec.Stepping ? 0x20 : 0) | (rec.PeripheralFreeze ? 0x40 : 0));
    BreakControl[1] = 0;
  } else if (rec.UserBreaks[0].Active) {
    BreakControl[0] = uint8_t(((uint32_t(rec.UserBreaks[0].Address) >> 8) & 0x1F) | (rec.PeripheralFreeze ? 0x40 : 0));
    BreakControl[1] = uint8_t(rec.UserBreaks[0].Address & 0xFF);
  }
}

int32_t TForm_ICD16F::ServeRun(bool FromReset) {
  if (!SessionActive) return -1;
  // Edits must reach the target before it starts. A run from reset skips both write-backs.
  if (!FromReset) {
    if (!StoreEeprom()) return -7;
    if (!WriteDirtyRam(4, std::vector<bool>(4, true))) return -7;
  }
  std::array<uint8_t, 256> block{};
  uint16_t sum = 0;
  int32_t u = 0, k = 0;
  TICD_StdDbgRec &rec = FDbg.StdDbgRec;
  if (FDbg.AdvancedBreakpointsEnabled) {
    AdvSettings.SingleStep = false;
    if (FDbg.Page16F) FDbg.Page16F->CollectSettings(AdvSettings);
    ApplyAdvancedBreakControl();
  } else {
    // In mode 1 stepping is needed when the hardware cannot hold all breakpoints: two user
    // breakpoints against one in hardware. Modes 2, 4 and 8 step in any case.
    // BuildUserBreakControl reads the flag, so it must be settled first.
    rec.Stepping = false;
    if (RunMode == 1) rec.Stepping = rec.UserBreakCount > HardwareBreakpoints;
    if (RunMode == 2 || RunMode == 4 || RunMode == 8) rec.Stepping = true;
    BuildUserBreakControl();
    // With advanced breakpoints this is skipped, and the block goes out as zeros with counts and
    // sum 0.
    sum = FDbg.BuildBreakpointBlock(block);
    u = rec.UserBreakCount;
    k = rec.CallBreakCount;
  }
  const int l = BreakControl[1], c = BreakControl[0];
  const int pl = StopAddress & 0xFF, ph = (StopAddress >> 8) & 0xFF;
  const std::string cmd = FromReset ? IcdPayload({0x06, 0x07, l, c, u, k, RunMode, pl, ph, sum & 0xFF, sum >> 8})
                                    : IcdPayload({0x04, l, c, 0x80, u, k, RunMode, pl, ph, sum & 0xFF, sum >> 8});
  return SendRun(block, cmd);
}

int32_t TForm_ICD16F::ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) {
  ProgressPercent = 0;
  AbortTransfer = false;
  if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x10}), 3) || Reply().Status != 0) return -7;
  const uint8_t w = Reply().Data[0];
  // The address comes low byte first: 0x70, 0x01 gives 0x0170.
  const uint16_t context = uint16_t(Reply().Data[2] * 256 + Reply().Data[1]);
  if (context + ContextSize > 512) return -7;  // no reading of a context area
  std::array<uint8_t, 512> buffer{};
  for (int half = 0; half < 2; ++half) {
    if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x30 + half}), 256) || Reply().Status != 0) {
      ProgressPercent = 0;
      return -7;
    }
    std::copy_n(Reply().Data.begin(), 256, buffer.begin() + 256 * half);
    ProgressPercent = 50 * (half + 1);
  }
  // W and the context address are taken over after both halves have arrived, so a failed read
  // leaves the previous values usable.
  WRegister = w;
  ContextAddress = context;
  SetRamByte(0x7F, w);
  // Both ends are limited to the 512 bytes; a First above Last reads the single byte at Last.
  const uint32_t last = std::min<uint32_t>(Last, 511), first = std::min<uint32_t>(First, last);
  for (uint32_t a = first; a <= last; ++a)
    if (IncludeSfr ? RamKind[a] != 0 : RamKind[a] == 1) RamMirror[a] = buffer[a];
  ProgressPercent = 0;
  // Shows the saved registers at their places in all four banks, since the raw bytes there are not
  // the values the program had at the halt.
  for (uint32_t bank = 0; bank < 4; ++bank) {
    RamMirror[bank * 128 + 3] = RamMirror[ContextAddress];
    RamMirror[bank * 128 + 4] = RamMirror[ContextAddress + 1u];
    RamMirror[bank * 128 + 10] = RamMirror[ContextAddress + 2u];
  }
  std::fill(RamDirty.begin(), RamDirty.end(), 0);
  return 0;
}

int32_t TForm_ICD16F::ReadCode(int32_t First, int32_t Last) {
  ProgressPercent = 0;
  AbortTransfer = false;
  // The mask and the division give 128-word blocks 0 to 63: address 0x0123 lies in block 2.
  const int32_t fb = (First & 0x1F80) / 128, lb = (Last & 0x1F80) / 128;
  const int32_t total = (lb - fb + 1) * 128;
  std::vector<uint16_t> image = CodeMirror;
  int32_t done = 0;
  for (int32_t b = fb; b <= lb; ++b) {
    if (!Command(IcdPayload({0x04, b, 0x00, 0x70}), 256) || Reply().Status != 0) {
      ProgressPercent = 0;
      return -7;
    }
    // Words arrive high byte first: 0x12, 0x34 gives 0x1234.
    for (int32_t i = 0; i < 128; ++i)
      image[size_t(b * 128 + i)] = uint16_t(Reply().Data[size_t(2 * i)] << 8 | Reply().Data[size_t(2 * i + 1)]);
    done += 128;
    ProgressPercent = IcdPercent(done, total);
    FUsb.Clock().Pump();
    if (AbortTransfer) break;
  }
  CodeMirror = std::move(image);
  ProgressPercent = 0;
  return 0;
}

int32_t TForm_ICD16F::ReadEeprom(uint32_t First, uint32_t Last) {
  if (EepromSize == 0 || First > Last) return 0;
  ProgressPercent = 0;
  AbortTransfer = false;
  // Blocks of 64 bytes, at most up to block 3: addresses 0x50 to 0x90 need blocks 1 and 2.
  const int32_t fb = int32_t(First / 64), lb = std::min<int32_t>(int32_t(Last / 64), 3);
  const int32_t total = (lb - fb + 1) * 64;
  std::vector<uint8_t> image = EepromMirror;
  int32_t done = 0;
  for (int32_t b = fb; b <= lb; ++b) {
    if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x50}), 256) || Reply().Status != 0) {
      ProgressPercent = 0;
      return -7;
    }
    // Each reply holds the full 256 bytes, so the block number picks the part to copy and does not
    // appear in the command.
    for (int32_t i = 0; i < 64; ++i) image[size_t(b * 64 + i)] = Reply().Data[size_t(b * 64 + i)];
    done += 64;
    ProgressPercent = IcdPercent(done, total);
    FUsb.Clock().Pump();
    if (AbortTransfer) break;
  }
  EepromMirror = std::move(image);
  ProgressPercent = 0;
  std::fill(EepromDirty.begin(), EepromDirty.end(), 0);
  return 0;
}

std::string TForm_ICD16F::EepromWriteCommand(uint32_t Address, uint8_t Value) const {
  // The value comes before the address, and one address byte covers the 256 bytes of this family.
  return IcdPayload({0x04, Value, int(Address & 0xFF), 0x60});
}

// ==================================================================== PIC18

TForm_ICD18F::TForm_ICD18F(TForm_Dbg &Dbg, TForm_USB &Usb)
    : TIcdEngine(Dbg, Usb, Family18F, 4096, 0x80000, 1024, TForm_Dbg::EmptyAddress18F, 16), CodeMirror(0x80000, 0xFF) {
  HardwareBreakpoints = 3;
  DataMemorySize = 256;
  ProgramMemorySize = 4096;
  ResetBreakRegisters();
  ResetAdvancedSettings();
}

bool TForm_ICD18F::Command(const std::string &P, int32_t PipeLength) {
  FUsb.QueueIcd18Command(P, 1, PipeLength);
  return FUsb.RunIcdQueue();
}

uint32_t TForm_ICD18F::Redirect(uint32_t p) const { return Pic18ContextRedirect(p, ContextAddress); }

void TForm_ICD18F::ApplyDevice(const TDEVchipData *Dev) { ApplyPic18Device(Dev, SfrWindowStart); }

int32_t TForm_ICD18F::AfterEnter() {
  // The reply word holds two things: with 0x1F40 the capability is 1, and the low twelve bits,
  // 0xF40, are the context address that ReadRam takes from the same command.
  if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x10}), 2)) return -7;
  const uint16_t w = uint16_t(Reply().Data[1] * 256 + Reply().Data[0]);
  Capability = uint8_t(w >> 12);
  if (Capability == 0) return 0;
  // The clock test of this engine always fails.
  ReportNoFrequency();
  // The target is released before the connect fails; the result is not needed, because -8 is
  // returned either way.
  Command(IcdPayload({0x01, 0x02}), 0);
  FUsb.WaitSeconds(0.1);
  return -8;
}

void TForm_ICD18F::ResetBreakRegisters() {
  BreakRegisters.fill(0);
  BreakRegisters[13] = 1;
  // Breakpoints 1, 2 and 3 have their four bytes at 14, 9 and 5: pass count, two address or value
  // bytes, control. These values mark a group as unused.
  for (size_t g : {14u, 9u, 5u}) {
    BreakRegisters[g] = 0;
    BreakRegisters[g + 1] = 0xFF;
    BreakRegisters[g + 2] = 0xFF;
    BreakRegisters[g + 3] = 0x0F;
  }
}

void TForm_ICD18F::ApplyAdvancedBreakRegisters() {
  ResetBreakRegisters();
  // Slots count from 1, so entry 0 is a filler.
  static constexpr size_t Groups[4] = {0, 14, 9, 5};
  for (int i = 1; i <= 3; ++i) {
    if (!AdvSettings.Enabled[size_t(i)]) continue;
    uint8_t *g = &BreakRegisters[Groups[i]];
    g[0] = AdvSettings.PassCount[size_t(i)];
    if (AdvSettings.FileRegisterBreak[size_t(i)]) {
      const uint16_t reg = AdvSettings.RegisterAddress[size_t(i)];
      g[1] = 0;
      g[2] = uint8_t(reg & 0xFF);
      // The register address is twelve bits: the low eight are in g[2], the top four in the
      // control byte. Slot 2 breaking on a write to 0xF80 gives g[2] 0x80 and control 0x0F + 0x40
      // + 0x80 + 0x10 = 0xDF.
      uint8_t control = uint8_t((reg >> 8) & 0x0F);
      if (AdvSettings.WriteAccess[size_t(i)]) {
        control |= 0x40;
      } else {
        g[1] = AdvSettings.Value[size_t(i)];
        if (AdvSettings.ValueEqual[size_t(i)]) control |= 0x20;
      }
      control |= 0x80;
      if (i > 1) control |= 0x10;
      g[3] = control;
    } else {
      // Program addresses are sent as word addresses: 0x1234 becomes 0x091A, stored as 0x1A, 0x09.
      g[1] = uint8_t((AdvSettings.Address[size_t(i)] >> 1) & 0xFF);
      g[2] = uint8_t((AdvSettings.Address[size_t(i)] >> 9) & 0xFF);
      g[3] = i == 1 ? 0 : 0x10;
    }
    // In group 1 the bit 0x10 selects the stack event, while groups 2 and 3 carry it whenever they
    // are in use.
    if (i == 1 && AdvSettings.StackEvent) g[3] |= 0x10;
  }
}

void TForm_ICD18F::BuildUserBreakRegisters() {
  ResetBreakRegisters();
  const TICD_StdDbgRec &rec = FDbg.StdDbgRec;
  bool any = false;
  for (const TBreakRec &b : rec.UserBreaks) any = any || b.Active;
  // Stepping does without the hardware breakpoints, so the groups keep their unused values.
  if (!any || rec.Stepping) return;
  static constexpr size_t Groups[3] = {14, 9, 5};
  for (size_t e = 0; e < 3; ++e) {
    if (!rec.UserBreaks[e].Active) continue;
    uint8_t *g = &BreakRegisters[Groups[e]];
    const uint32_t a = uint32_t(rec.UserBreaks[e].Address);
    g[0] = 0;
    g[1] = uint8_t((a >> 1) & 0xFF);
    g[2] = uint8_t((a >> 9) & 0xFF);
    g[3] = e == 0 ? 0 : 0x10;
  }
}

// The length byte, 3 * 4 = 12, must match the number of value and register pairs that follow.
// Index k is sent as register 0xA8 + k, so the groups at 14, 9 and 5 begin at 0xB6, 0xB1 and 0xAD.
std::string TForm_ICD18F::BreakRegistersCommand() const {
  std::string p = IcdPayload({0x04, 0x00, 0x00, 0x90, HardwareBreakpoints * 4});
  for (int k : {14, 15, 16, 17, 9, 10, 11, 12, 5, 6, 7, 8}) {
    p += char(BreakRegisters[size_t(k)]);
    p += char(uint8_t(0xA8 + k));
  }
  return p;
}

int32_t TForm_ICD18F::ServeRun(bool FromReset) {
  if (!SessionActive) return -1;
  if (!FromReset) {
    if (!StoreEeprom()) return -7;
    std::vector<bool> pages(32);
    // A bank is two pages of 128 bytes. With a BankCount of 4, pages 0 to 7 take part; pages 30
    // and 31 are added for bank 15, where the special function registers lie.
    for (int32_t p = 0; p < 32; ++p) pages[size_t(p)] = p / 2 < BankCount || p / 2 == 15;
    if (!WriteDirtyRam(32, pages)) return -7;
  }
  std::array<uint8_t, 256> block{};
  uint16_t sum = 0;
  int32_t u = 0, k = 0, m = 0x80;
  TICD_StdDbgRec &rec = FDbg.StdDbgRec;
  // The page's breakpoints take the place of the plain ones on the runs
  // the user starts while a slot of it is set; the reset-and-run of a
  // session's start halts at the program's entry as without them.
  bool advanced = false;
  if (FDbg.AdvancedBreakpointsEnabled && !FromReset) {
    AdvSettings.SingleStep = false;
    if (FDbg.Page18F) FDbg.Page18F->CollectSettings(AdvSettings);
    advanced = AdvSettings.AnySlotEnabled();
  }
  if (advanced) {
    ApplyAdvancedBreakRegisters();
    // In the mode byte 0x08 freezes the peripherals and 0x04, set in the plain path, makes the
    // target step.
    m = AdvSettings.FreezePeripherals ? 0x88 : 0x80;
  } else {
    rec.Stepping = false;
    if (RunMode == 1) rec.Stepping = rec.UserBreakCount > HardwareBreakpoints;
    if (RunMode == 2 || RunMode == 4 || RunMode == 8) rec.Stepping = true;
    BuildUserBreakRegisters();
    sum = FDbg.BuildBreakpointBlock(block);
    m = 0x80 | (rec.Stepping ? 0x04 : 0) | (rec.PeripheralFreeze ? 0x08 : 0);
    u = rec.UserBreakCount;
    k = rec.CallBreakCount;
  }
  // The reply status of the break registers is not examined; a failed
  // transfer is.
  if (!Command(BreakRegistersCommand(), 0)) {
    Running = false;
    return -7;
  }
  // The stop address is sent as a word address too, low byte first: 0x1234 goes out as 0x1A, 0x09,
  // 0x00.
  const uint32_t s = StopAddress >> 1;
  const int s0 = s & 0xFF, s1 = (s >> 8) & 0xFF, s2 = (s >> 16) & 0xFF;
  const std::string cmd =
      FromReset ? IcdPayload({0x06, 0x06, m, u, k, RunMode, HardwareBreakpoints, s0, s1, s2, sum & 0xFF, sum >> 8})
                : IcdPayload({0x04, 0x00, 0x00, m, u, k, RunMode, HardwareBreakpoints, s0, s1, s2, sum & 0xFF, sum >> 8});
  return SendRun(block, cmd);
}

// Reads the return stack, the context area and then the asked ranges into local copies. A failed
// transfer gives -7 with the mirrors unchanged. An abort takes over what has arrived and returns
// 0, but keeps the dirty bits.
int32_t TForm_ICD18F::ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) {
  AbortTransfer = false;
  ProgressPercent = 0;
  if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x20}), 94) || Reply().Status != 0) return -7;
  std::array<int32_t, 32> stack{};
  for (size_t i = 1; i <= 31; ++i) {
    // The reply is 31 entries of three bytes and the stack pointer as byte 93. Entry 2 is at bytes
    // 3 to 5; entry 0 is not sent and stays 0.
    const size_t at = 3 * (i - 1);
    stack[i] = Reply().Data[at] | Reply().Data[at + 1] << 8 | Reply().Data[at + 2] << 16;
  }
  const uint8_t sp = Reply().Data[93];
  if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x10}), 2) || Reply().Status != 0) return -7;
  const uint16_t context = uint16_t((Reply().Data[1] * 256 + Reply().Data[0]) & 0xFFF);
  if (context + ContextSize > 4096) return -7;
  std::vector<uint8_t> image = RamMirror;
  // The context area, from both pages when it crosses one.
  for (uint32_t page = context >> 8; page <= uint32_t(context + ContextSize - 1) >> 8; ++page) {
    if (!Command(IcdPayload({0x04, 0x00, 0x00, int(0x30 | page)}), 256) || Reply().Status != 0) return -7;
    for (int32_t i = 0; i < ContextSize; ++i) {
      const uint32_t a = uint32_t(context + i);
      if ((a >> 8) == page) image[a] = Reply().Data[a & 0xFF];
    }
  }
  // The four values change together, so that Redirect does not lead into an area that the mirror
  // has not read.
  auto commit = [&] {
    RamMirror = image;
    ReturnStack = stack;
    StackPointer = sp;
    ContextAddress = context;
  };
  if (AbortTransfer) {
    commit();
    ProgressPercent = 0;
    return 0;
  }
  const int32_t first = std::max<int32_t>(First, RamStart);
  // The plain range stops below the SFR window, which is read separately and on request.
  const int32_t last = std::min<int32_t>(Last, int32_t(SfrWindowStart) - 1);
  const int32_t total = std::max(last - first + 1, 0) + (IncludeSfr ? SfrWindowSize : 0);
  int32_t done = 0;
  if (RamStart <= last) {
    for (int32_t a = first; a <= last;) {
      // Each step ends at a page border or at the end of the range: 0x0F0 to 0x17F is read as 16
      // bytes and then 128.
      const int32_t n = std::min((a | 0xFF), last) - a + 1;
      if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x30 | ((a >> 8) & 0x0F)}), 256) || Reply().Status != 0) {
        ProgressPercent = 0;
        return -7;
      }
      std::copy_n(Reply().Data.begin() + (a & 0xFF), n, image.begin() + a);
      a += n;
      done += n;
      ProgressPercent = IcdPercent(done, total);
      FUsb.Clock().Pump();
      if (AbortTransfer) break;
    }
  }
  if (AbortTransfer) {
    commit();
    ProgressPercent = 0;
    return 0;
  }
  if (IncludeSfr && SfrWindowStart < 4096) {
    if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x30 | ((SfrWindowStart >> 8) & 0x0F)}), 256) || Reply().Status != 0) {
      ProgressPercent = 0;
      return -7;
    }
    for (uint32_t a = SfrWindowStart; a < uint32_t(SfrWindowStart) + SfrWindowSize && a < 4096; ++a)
      if ((a >> 8) == (uint32_t(SfrWindowStart) >> 8)) image[a] = Reply().Data[a & 0xFF];
  }
  ProgressPercent = 0;
  // Works on the copy before the commit, so the mirror receives the program's own register values.
  // The index is limited to the 32 entries in case the pointer byte is larger.
  Pic18ShowContext(image, context, stack[std::min<size_t>(sp, 31)]);
  commit();
  std::fill(RamDirty.begin(), RamDirty.end(), 0);
  return 0;
}

int32_t TForm_ICD18F::ReadCode(int32_t First, int32_t Last) {
  return ReadCodeBlocks(CodeMirror, First, Last, [this](int32_t a, uint8_t *bytes) {
    // The address is spread over three bytes: 0x12300 goes out as 0x00, 0x23, 0x71.
    if (!Command(IcdPayload({0x04, a & 0xFF, (a >> 8) & 0xFF, 0x70 | ((a >> 16) & 0x0F)}), 256) ||
        Reply().Status != 0)
      return false;
    std::copy_n(Reply().Data.begin(), 256, bytes);
    return true;
  });
}

int32_t TForm_ICD18F::ReadEeprom(uint32_t First, uint32_t Last) {
  if (EepromSize == 0 || First > Last) return 0;
  ProgressPercent = 0;
  AbortTransfer = false;
  // Blocks of 256 bytes, limited to block 3, the end of the 1024-byte mirror.
  const int32_t fb = int32_t(First >> 8), lb = std::min<int32_t>(int32_t(Last >> 8), 3);
  const int32_t total = (lb - fb + 1) * 256;
  std::vector<uint8_t> image = EepromMirror;
  int32_t done = 0;
  for (int32_t b = fb; b <= lb; ++b) {
    if (!Command(IcdPayload({0x04, 0x00, 0x00, 0x50 | (b & 3)}), 256) || Reply().Status != 0) {
      ProgressPercent = 0;
      return -7;
    }
    std::copy_n(Reply().Data.begin(), 256, image.begin() + b * 256);
    done += 256;
    ProgressPercent = IcdPercent(done, total);
    FUsb.Clock().Pump();
    if (AbortTransfer) break;
  }
  EepromMirror = std::move(image);
  ProgressPercent = 0;
  std::fill(EepromDirty.begin(), EepromDirty.end(), 0);
  return 0;
}

std::string TForm_ICD18F::EepromWriteCommand(uint32_t Address, uint8_t Value) const {
  // Address bits 8 and 9 travel in the command byte: 0x2A5 goes out as 0xA5, 0x62.
  return IcdPayload({0x04, Value, int(Address & 0xFF), int(0x60 | ((Address >> 8) & 3))});
}
