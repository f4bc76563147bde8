// The ICD engines of the PIC16 (TForm_ICD16F, lead byte 18) and PIC18
// (TForm_ICD18F, lead byte 19) families. Both keep host-side mirrors of the
// target's RAM, program memory and EEPROM with one dirty bit per byte, and
// share one request and poll machine (TIcdEngine): the dispatcher only
// counts a request and keeps its arguments; Poll, called every 300 ms by
// the watch window's timer, serves at most one pending request per call in
// the order end of session, run, halt, reset and run, RAM read, code read,
// EEPROM read, and posts its result to the dispatcher as WM_USER+50..58.
// While the target runs and nothing is pending, Poll reads the target's
// status and reports a halt.
//
// The families differ in data: mirror sizes, the context redirect table,
// the command bytes, and how a breakpoint reaches the target (a break
// control pair on PIC16, three break-register groups on PIC18).
//
// Beyond the plain design (each mends a fault or fills an open point):
// - a failed WritePipe of the breakpoint block or of a RAM write-back, and
//   a failed transfer of a run command, give -7 and leave Running False;
// - a read whose transfer failed gives -7 and leaves the mirror as it was;
// - ApplyDevice resets RamMap to the identity first;
// - the request counters are cleared at Connect and at the end of a
//   session, so a stop asked without a session no longer ends the next one;
// - SetRamByte clears only the dirty bits of the context-area addresses;
//   edits of the redirected registers (STATUS, FSR, PCLATH; on PIC18 the
//   seven of the area) are written back through the area, edits of other
//   RAM are kept;
// - on PIC18 a context area that crosses a page is read from both pages;
// - a failed status poll keeps the last status (no halt is made up from a
//   cleared reading);
// - Connect gives -7 when the version or the enter command fails in
//   transfer (the link has shown its box);
// - a stop served while a poll waits in the link's pump below it
//   (ServeStopNow) drops that poll's transfer, and nothing the poll would
//   report for its ended session is posted (SessionNumber);
// - with advanced breakpoints on, the PIC18 engine sends the page's break
//   registers only while a slot is set and not for a reset-and-run; the
//   plain breakpoints act otherwise.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Unit_Dbg.h"
#include "unIcdUSB.h"

// The target's state as the last status poll saw it. The engines behind
// lead byte 9 keep status bytes 0..3 in the first four fields, status
// byte 7 in Reserved[0] and (PIC18FJ) the halt cause in Reserved[1].
struct TIcdTargetStatus {
  uint8_t StatusFlags = 0;
  uint8_t StatusBit3 = 0;
  uint8_t StatusLow = 0;
  uint8_t StatusHigh = 0;
  int32_t TargetPC = 0;
  uint8_t Reserved[2] = {0, 0};
};

// A command's payload from its bytes (each taken as its low byte).
std::string IcdPayload(std::initializer_list<int> Bytes);
// round(Done / Total x 100); 0 without a total.
int32_t IcdPercent(int64_t Done, int64_t Total);

// The PIC18 context redirect: WREG, STATUS, BSR, FSR0L, FSR0H, PCLATH and
// PCLATU stand for the first seven bytes of the context area, in this
// order; any other address for itself.
uint32_t Pic18ContextRedirect(uint32_t Address, uint32_t ContextAddress);
// After a PIC18 RAM read: the seven saved registers from the context area
// of Image into their addresses, and PCL from the top of the return stack.
void Pic18ShowContext(std::vector<uint8_t> &Image, uint32_t ContextAddress, int32_t TopOfStack);

class TIcdEngine {
public:
  TIcdEngine(TForm_Dbg &Dbg, TForm_USB &Usb, int32_t Family, int32_t RamSize, int32_t CodeBytes,
             int32_t EepromBytes, uint32_t EmptyAddress, int32_t ContextSize);
  virtual ~TIcdEngine() = default;
  TIcdEngine(const TIcdEngine &) = delete;
  TIcdEngine &operator=(const TIcdEngine &) = delete;

  // --- what the dispatcher calls ---
  virtual uint8_t RamByte(uint32_t Address) const;
  virtual void SetRamByte(uint32_t Address, uint8_t Value);
  virtual uint16_t CodeWord(uint32_t Address) const = 0;
  uint8_t EepromByte(uint32_t Address) const;
  void SetEepromByte(uint32_t Address, uint8_t Value);
  // Writes every dirty EEPROM byte at once; false when a transfer failed.
  virtual bool StoreEeprom();
  void Poll();
  virtual bool CanStepOut() const { return Capability >= 1; }
  virtual void ApplyDevice(const TDEVchipData *Dev);
  void ApplyDeviceExtras(const TDEVchipData *) {}
  virtual int32_t Connect();
  void RequestStop() {
    ++StopRequests;
    AbortTransfer = true;
  }
  // A stop request served now, while a poll waits in the link's pump
  // further down the stack: that poll's transfer is dropped (it ends
  // without a box when it resumes) and what it would report afterwards
  // belongs to the ended session and is not posted.
  void ServeStopNow();
  // The session ended without the target: requests dropped, the device
  // closed (Dispatcher.AbandonSession).
  void Abandon();
  void RequestRun() { ++RunRequests; }
  void RequestHalt() { ++HaltRequests; }
  void RequestRunFromReset() { ++ResetRequests; }
  void RequestRamRead(bool IncludeSfr, uint16_t First, uint16_t Last);
  void RequestCodeRead(int32_t First, int32_t Last);
  void RequestEepromRead(uint32_t First, uint32_t Last);
  // Withdraws the pending reads of one kind (a fetch that gave up).
  void WithdrawRead(uint32_t Msg);
  virtual void ResetAdvancedSettings() = 0;
  void ClearRequests();

  // --- state ---
  bool SessionActive = false;
  bool PollEnabled = false;
  bool Running = false;
  uint8_t WRegister = 0;
  std::vector<uint8_t> RamMirror, RamDirty, RamKind;
  std::vector<uint16_t> RamMap;
  std::vector<uint8_t> EepromMirror, EepromDirty;
  int32_t StopRequests = 0, RunRequests = 0, HaltRequests = 0, ResetRequests = 0, RamReadRequests = 0,
          CodeReadRequests = 0, EepromReadRequests = 0;
  uint8_t RunMode = 1;
  TIcdTargetStatus TargetStatus;
  uint8_t Capability = 0;
  uint16_t DataMemorySize = 512;
  int32_t ProgramMemorySize = 512;
  int32_t EepromSize = 0;
  uint16_t RamStart = 0;
  int32_t CodeStart = 0;
  int32_t EepromStart = 0;
  uint8_t HardwareBreakpoints = 1;
  uint32_t StopAddress = 0;
  bool AbortTransfer = false;
  int32_t ProgressPercent = 0;
  bool PollBusy = false;
  uint16_t ContextAddress = 0;
  // Pending read arguments.
  bool PendingIncludeSfr = true;
  uint16_t PendingRamFirst = 0, PendingRamLast = 0;
  int32_t PendingCodeFirst = 0, PendingCodeLast = 0;
  uint32_t PendingEepromFirst = 0, PendingEepromLast = 0;

  const int32_t FamilyIndex;
  const uint32_t EmptyAddress;
  const int32_t ContextSize;

protected:
  // One command: queued behind the family's lead byte with reply length 1
  // and run at once; false when the run failed.
  virtual bool Command(const std::string &Payload, int32_t PipeLength) = 0;
  virtual const TIcdFrameReply &Reply() const = 0;
  // The address p stands for after the context redirect.
  virtual uint32_t Redirect(uint32_t p) const = 0;
  virtual int32_t StatusPipeLength() const = 0;
  virtual int32_t DecodePC(const TIcdFrameReply &r) const = 0;
  // Family parts of Connect after entering debug mode: 0, or the result
  // (-7, -8) after which Connect closes the device.
  virtual int32_t AfterEnter() = 0;
  virtual int32_t ServeRun(bool FromReset) = 0;
  virtual int32_t ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) = 0;
  virtual int32_t ReadCode(int32_t First, int32_t Last) = 0;
  virtual int32_t ReadEeprom(uint32_t First, uint32_t Last) = 0;
  virtual std::string EepromWriteCommand(uint32_t Address, uint8_t Value) const = 0;
  // Poll's part while the target runs and nothing is pending: the status
  // read and the halt report.
  virtual void PollStatus();
  // Takes a status read from the target: reports a change through the
  // dispatcher's callbacks and returns true when a running target has just
  // halted (Running is then false; the caller posts the halt).
  bool TakeStatus(const TIcdTargetStatus &s);

  int32_t ServeHalt();
  int32_t ServeStop();
  int32_t ServeRead(uint32_t Msg);
  // The dirty RAM written back, one 256-byte block and one command per
  // 128-byte page with dirty bytes; false when a transfer failed.
  bool WriteDirtyRam(int32_t Pages, const std::vector<bool> &PageTakesPart);
  // The breakpoint block through the write pipe, then the run command;
  // 0, or -7 when a transfer failed or the command's status is not 0.
  int32_t SendRun(const std::array<uint8_t, 256> &Block, const std::string &Payload);
  bool Pipe(const uint8_t *Bytes, size_t Count);
  // The start of Connect: the broadcast on Slot and its wait, a session
  // already open (-2), the programmer's identification; 0 or the result.
  int32_t OpenSession(TProgrammerMsgSlot &Slot);
  // A Connect that fails with the device open: the ICD queue emptied and
  // the device closed; gives Result.
  int32_t AbandonSession(int32_t Result);
  // The end of a successful Connect: the RAM mirror and the dirty maps
  // cleared, the EEPROM mirror filled with EepromFill, the request
  // counters cleared, the session open and halted.
  void BeginSession(uint8_t EepromFill);
  // Program memory by byte address in blocks of 256 bytes, from the block
  // of First to that of Last (below 0x80000), with progress and the abort
  // check after each; Read fetches the block at an address into its 256
  // bytes. 0, or -7 when a read failed (the mirror then as it was).
  int32_t ReadCodeBlocks(std::vector<uint8_t> &Mirror, int32_t First, int32_t Last,
                         const std::function<bool(int32_t Address, uint8_t *Bytes)> &Read);
  // The PIC18 device rule: ApplyDevice, then no register from the first
  // unused bank up to the SFR window.
  void ApplyPic18Device(const TDEVchipData *Dev, uint16_t SfrWindowStart);
  void ReportNoFrequency();
  void Post(uint32_t Msg, int32_t Result);
  // Counts the sessions' starts and ends: a poll that finds another number
  // after its transfer outlived its session.
  uint32_t SessionNumber = 0;
  // A poll runs (below the current call, maybe), for session FPollSession.
  bool FPolling = false;
  uint32_t FPollSession = 0;
  void SetDirty(std::vector<uint8_t> &Map, uint32_t a, bool on);
  bool Dirty(const std::vector<uint8_t> &Map, uint32_t a) const { return (Map[a >> 3] >> (a & 7)) & 1; }

  TForm_Dbg &FDbg;
  TForm_USB &FUsb;
};

class TForm_ICD16F : public TIcdEngine {
public:
  TForm_ICD16F(TForm_Dbg &Dbg, TForm_USB &Usb);
  uint16_t CodeWord(uint32_t Address) const override { return Address <= 0x3FFF ? CodeMirror[Address] : 0; }
  void ApplyDevice(const TDEVchipData *Dev) override;
  void ResetAdvancedSettings() override { AdvSettings.Reset(EmptyAddress); }
  void ResetBreakControl() { BreakControl = {0x5F, 0xFF}; }
  void ApplyAdvancedBreakControl();
  void BuildUserBreakControl();

  std::vector<uint16_t> CodeMirror;
  TAdvBreakSettings16F AdvSettings;
  std::array<uint8_t, 2> BreakControl{0x5F, 0xFF};

protected:
  bool Command(const std::string &Payload, int32_t PipeLength) override;
  const TIcdFrameReply &Reply() const override { return FUsb.IcdQueue.Reply16F; }
  uint32_t Redirect(uint32_t p) const override;
  int32_t StatusPipeLength() const override { return 4; }
  int32_t DecodePC(const TIcdFrameReply &r) const override { return r.Data[3] * 256 + r.Data[2]; }
  int32_t AfterEnter() override { return 0; }
  int32_t ServeRun(bool FromReset) override;
  int32_t ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) override;
  int32_t ReadCode(int32_t First, int32_t Last) override;
  int32_t ReadEeprom(uint32_t First, uint32_t Last) override;
  std::string EepromWriteCommand(uint32_t Address, uint8_t Value) const override;
};

class TForm_ICD18F : public TIcdEngine {
public:
  TForm_ICD18F(TForm_Dbg &Dbg, TForm_USB &Usb);
  uint16_t CodeWord(uint32_t Address) const override { return Address <= 0x7FFFF ? CodeMirror[Address] : 0; }
  void ApplyDevice(const TDEVchipData *Dev) override;
  void ResetAdvancedSettings() override { AdvSettings.Reset(EmptyAddress); }
  void ResetBreakRegisters();
  void ApplyAdvancedBreakRegisters();
  void BuildUserBreakRegisters();
  // The write-break-registers payload.
  std::string BreakRegistersCommand() const;

  std::vector<uint8_t> CodeMirror;
  std::array<int32_t, 32> ReturnStack{};
  uint8_t StackPointer = 0;
  TAdvBreakSettings18F AdvSettings;
  uint16_t SfrWindowSize = 160;
  uint16_t SfrWindowStart = 0xF60;
  uint8_t BankCount = 16;
  std::array<uint8_t, 24> BreakRegisters{};

protected:
  bool Command(const std::string &Payload, int32_t PipeLength) override;
  const TIcdFrameReply &Reply() const override { return FUsb.IcdQueue.Reply18F; }
  uint32_t Redirect(uint32_t p) const override;
  int32_t StatusPipeLength() const override { return 5; }
  int32_t DecodePC(const TIcdFrameReply &r) const override {
    return 2 * (r.Data[4] * 65536 + r.Data[3] * 256 + r.Data[2]);
  }
  int32_t AfterEnter() override;
  int32_t ServeRun(bool FromReset) override;
  int32_t ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) override;
  int32_t ReadCode(int32_t First, int32_t Last) override;
  int32_t ReadEeprom(uint32_t First, uint32_t Last) override;
  std::string EepromWriteCommand(uint32_t Address, uint8_t Value) const override;
};
