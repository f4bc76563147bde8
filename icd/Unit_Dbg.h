// TForm_Dbg ("Debug (ICD) control"): the one entry point of the in-circuit
// debugger link. The ICD debugger classes select the device, open and end
// the session, run, step and halt, read and write the target's memories and
// manage breakpoints through it. It keeps the current ICD family and device,
// forwards every request to that family's engine (TForm_ICD16F,
// TForm_ICD18F, TForm_ICD18FJ, and TForm_ICD16Bit for the five 16-bit
// families), owns the breakpoint tables the engines send to the target, and
// turns the results the engines post to it (WM_USER+50..58) into callbacks
// and message boxes.
//
// Posted results go into a queue. ProcessMessages drains it; a post also
// schedules a zero-delay call on the clock that drains it (in the IDE this
// is the queued call of the event loop), and every wait of the dispatcher
// drains it between its steps. Message boxes go through the presenter.
//
// Beyond the plain design (each mends a fault or fills an open point):
// - a fetch returns at once when no request can be served (no session, or
//   a family without that read); otherwise it gives up after FetchTimeout
//   (10 s on the link's clock) with the read text of its family and
//   "- Time-out.", and its request is withdrawn;
// - Connect of a family without an engine fails with -9 ("Unknown Error");
// - the 18FJ engine's SFR window starts at the device's access-bank split,
//   as the 18F engine's does;
// - SetFamily empties the call and range tables as well as the user table,
//   so no entry keeps the previous family's empty address as if used;
// - a reset-and-run that did not start leaves TargetRunning False;
// - a read that failed in transfer (-7) shows "- EP3 Buffer Transfer
//   Error." after its read text, and a failed StoreEeprom shows
//   IcdStoreEepromFailedText, so a garbled reply never passes in silence;
// - the programmer broadcast goes to OnBroadcast, which nothing answers, so
//   -6 never arises; its 0.25 s wait stays on the clock;
// - a Disconnect made while a poll of the engine waits in the link's pump
//   further down the stack (the user's Stop handled among the events of a
//   transfer, which that poll would only serve after the Stop has
//   returned) serves the stop at once: the poll's transfer is dropped and
//   nothing it would report afterwards is posted; a fetch whose session
//   ended meanwhile gives up without its time-out box;
// - AbandonSession ends a session that never confirmed its end (the link
//   closed, its state cleared), so the next start is not refused;
// - with advanced breakpoints on, the PIC18F and PIC18FJ engines send the
//   page's breakpoints only while one of its slots is set, and never with
//   the reset-and-run that starts a session: the plain breakpoints, and
//   the halt at the program's entry, act otherwise.
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "Unit_DEV_Files.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "platform/TStringList.h"
#include "unIcdUSB.h"

class TIcdEngine;
class TForm_ICD16F;
class TForm_ICD18F;
class TForm_ICD18FJ;
class TForm_ICD16Bit;

// Result messages of the engines.
constexpr uint32_t WM_USER = 0x400;
constexpr uint32_t WM_ICD_TARGET_HALTED = WM_USER + 50;
constexpr uint32_t WM_ICD_STOP_DONE = WM_USER + 52;
constexpr uint32_t WM_ICD_RUN_DONE = WM_USER + 53;
constexpr uint32_t WM_ICD_HALT_DONE = WM_USER + 54;
constexpr uint32_t WM_ICD_RESET_DONE = WM_USER + 55;
constexpr uint32_t WM_ICD_READ_RAM_DONE = WM_USER + 56;
constexpr uint32_t WM_ICD_READ_CODE_DONE = WM_USER + 57;
constexpr uint32_t WM_ICD_READ_EEPROM_DONE = WM_USER + 58;

struct TBreakRec {
  int32_t Address = 8191;
  bool Active = false;
  int32_t Count = -1;
  std::string Name;
};

struct TICD_StdDbgRec {
  bool Stepping = false;
  bool PeripheralFreeze = false;
  std::array<TBreakRec, 16> UserBreaks;
  std::array<TBreakRec, 16> CallBreaks;   // the first 8 used
  std::array<TBreakRec, 16> RangeBreaks;  // the first 2 used
  int32_t UserBreakCount = 0;
  int32_t CallBreakCount = 0;
};

struct TReadRange {
  bool IncludeSfr = true;
  bool WholeRange = true;
  int32_t First = 0;
  int32_t Last = 0;
};

struct TProgrammerMsgSlot {
  uint32_t Id = 0;  // 0: not registered, no broadcast
  bool Answered = false;
};

// The advanced-breakpoint settings of the PIC16 (1 slot), PIC18 (3) and
// PIC18FJ (5) engines; arrays are indexed 1..N (element 0 unused).
template <int N>
struct TAdvBreakSettings {
  static constexpr int Slots = N;
  bool SingleStep = false;
  bool FreezePeripherals = true;
  std::array<bool, N + 1> Enabled{};
  std::array<bool, N + 1> FileRegisterBreak{};
  std::array<uint32_t, N + 1> Address{};
  std::array<uint16_t, N + 1> RegisterAddress{};
  std::array<uint8_t, N + 1> Value{};
  std::array<bool, N + 1> ValueEqual{};
  std::array<bool, N + 1> WriteAccess{};
  std::array<uint8_t, N + 1> PassCount{};
  bool StackEvent = false;
  bool WdtEvent = false;
  bool SleepEvent = false;
  bool StopwatchEnabled = false;
  uint32_t StopwatchStart = 0;
  bool HaltOnStart = false;
  bool HaltOnStop = false;
  bool ResetStopwatchOnRun = true;

  // Whether a breakpoint slot is set: only then do the advanced
  // breakpoints take the place of the plain ones (events alone do not).
  bool AnySlotEnabled() const {
    for (int i = 1; i <= N; ++i)
      if (Enabled[size_t(i)]) return true;
    return false;
  }
  // The defaults, with the family's empty address in every slot.
  void Reset(uint32_t EmptyAddress) {
    *this = TAdvBreakSettings();
    for (int i = 1; i <= N; ++i) {
      Address[size_t(i)] = EmptyAddress;
      RegisterAddress[size_t(i)] = 0x0FFF;
    }
  }
};
using TAdvBreakSettings16F = TAdvBreakSettings<1>;
using TAdvBreakSettings18F = TAdvBreakSettings<3>;
using TAdvBreakSettings18FJ = TAdvBreakSettings<5>;

// Where an advanced-breakpoint page puts its three buttons (Cancel, OK,
// Apply) and how wide it is.
struct TAdvPageLayout {
  int32_t Width = 0;
  int32_t ButtonWidth = 0;
  int32_t CancelLeft = 0, OkLeft = 0, ApplyLeft = 0;
};
// The page's width for BreakpointCount groups of GroupWidth at GroupLeft.
int32_t AdvPageWidth(int32_t BreakpointCount, int32_t GroupLeft = 5, int32_t GroupWidth = 191);
// The layout of the PIC18 page: buttons 50 pixels wide below three groups,
// else 101; Cancel centred, OK to its left, Apply to its right (div rounds
// toward zero).
TAdvPageLayout AdvPageLayout18(int32_t BreakpointCount, int32_t GroupLeft = 5, int32_t GroupWidth = 191);
// Buttons of ButtonWidth on a page of Width: Cancel centred, OK to its
// left, Apply to its right.
TAdvPageLayout AdvButtonLayout(int32_t Width, int32_t ButtonWidth);

// An advanced-breakpoint page as the dispatcher and the engines reach it
// (the Qt pages implement it; tests use a fake).
template <int N>
class IAdvBreakPage {
public:
  virtual ~IAdvBreakPage() = default;
  virtual int32_t BreakpointCount() const = 0;
  virtual void SetBreakpointCount(int32_t Count) = 0;
  virtual int32_t FormWidthForBreakpoints() const = 0;
  // Sizes the page and places its buttons.
  virtual void ApplyLayout(const TAdvPageLayout &Layout) = 0;
  virtual void CollectSettings(TAdvBreakSettings<N> &Settings) = 0;
  virtual void ListEnabledBreakpoints(const TAdvBreakSettings<N> &Settings, TStringList &List) = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // The PIC18FJ page's stopwatch: whether its options are enabled, and the
  // edit that shows the target's count after a halt.
  virtual bool StopwatchEnabled() const { return false; }
  virtual void ShowStopwatchCount(int32_t) {}
};

// The texts of the result boxes.
std::string IcdConnectText(int32_t r);
// Text of a failed result of message Msg for the family's read-error name;
// "" when the result shows no box.
std::string IcdResultText(uint32_t Msg, int32_t r, int32_t Family);
// "PIC16F", "PIC18F", "PIC24FJ", ... of the read-error texts.
const char *IcdReadErrorName(int32_t Family);
// The box of an EEPROM store whose transfer failed.
extern const char *const IcdStoreEepromFailedText;
// "kolvaICD for <name>:\r\n- Reading <what> Error\r\n- Time-out." of a
// fetch that got no answer.
std::string IcdFetchTimeoutText(uint32_t Msg, int32_t Family);

// What the ICD debugger adapters use of the dispatcher: the link state
// they read and write (the breakpoint tables with the peripheral-freeze
// flag, the "Advanced Breakpoints" flag, the read range and the busy flag
// of the fetches), the advanced-breakpoint pages, and the operations.
// TForm_Dbg is the implementation; tests put a recording fake in its place.
class IIcdDispatcher {
public:
  virtual ~IIcdDispatcher() = default;

  TICD_StdDbgRec StdDbgRec;
  bool AdvancedBreakpointsEnabled = false;
  TReadRange ReadRange;
  bool FetchBusy = false;
  IAdvBreakPage<1> *Page16F = nullptr;  // not owned; null: no page
  IAdvBreakPage<3> *Page18F = nullptr;
  IAdvBreakPage<5> *Page18FJ = nullptr;

  virtual bool SelectDevice(const std::string &Name) = 0;
  virtual int32_t Connect() = 0;
  virtual void Disconnect() = 0;
  virtual void RunOrHalt(bool FromReset) = 0;
  virtual void Run() = 0;
  virtual void StepIntoRange() = 0;
  virtual void StepOverRange() = 0;
  virtual void StepOverCall() = 0;
  virtual void StepOut() = 0;
  virtual void Poll() = 0;
  virtual void WaitSeconds(double Seconds) = 0;

  virtual uint8_t RamByte(int32_t Address) = 0;
  virtual void SetRamByte(int32_t Address, uint8_t Value) = 0;
  virtual uint16_t CodeWord(int32_t Address) = 0;
  virtual int32_t EepromByte(int32_t Address) = 0;
  virtual void SetEepromByte(int32_t Address, int32_t Value) = 0;
  virtual void StoreEeprom() = 0;
  // Each fetch waits for the target's answer; false when there was none
  // to wait for, the read failed or it timed out (the mirror is then as
  // it was and the dispatcher has shown why).
  virtual bool FetchRam() = 0;
  virtual bool FetchCode() = 0;
  virtual bool FetchEeprom() = 0;
  virtual int32_t TargetPC() const = 0;
  virtual bool CanStepOut() const = 0;
  // The 18FJ engine's stopwatch count as read at the last halt; 0 for the
  // other families.
  virtual int32_t StopwatchCount() const = 0;

  virtual bool SetBreakpoint(int32_t Address, bool Active, int32_t Count, const std::string &Name) = 0;
  virtual void ClearBreakpoints() = 0;
  virtual bool SetCallBreakpoint(int32_t Address, int32_t Count, const std::string &Name) = 0;
  virtual void ClearCallBreakpoints() = 0;
  virtual bool SetRangeBreakpoint(int32_t Address, int32_t Count, const std::string &Name) = 0;
  virtual void ClearRangeBreakpoints() = 0;

  virtual void ShowAdvancedBreakpoints() = 0;
  virtual void HideAdvancedBreakpoints() = 0;
  virtual void ListAdvancedBreakpoints(TStringList &List) = 0;
};

class TForm_Dbg : public IIcdDispatcher {
public:
  static constexpr int32_t UserEntries = 16, CallEntries = 8, RangeEntries = 2;
  static constexpr uint32_t EmptyAddress16F = 0x1FFF;
  static constexpr uint32_t EmptyAddress18F = 0x1FFFFE;
  const std::string Caption = "Debug (ICD) control";

  // FormCreate: family 16F, no device, nothing bound; registers the
  // message slots; creates the engines of the 16F, 18F and 18FJ families
  // and the five of the 16-bit families.
  TForm_Dbg(TForm_USB &Usb, TForm_DEV_Files &DevFiles, TClock &Clock, TPresenter &Presenter);
  ~TForm_Dbg();
  TForm_Dbg(const TForm_Dbg &) = delete;
  TForm_Dbg &operator=(const TForm_Dbg &) = delete;

  // --- family and device ---
  int32_t Family() const { return FFamily; }
  void SetFamily(int32_t Index);
  bool SelectDevice(const std::string &Name) override;
  const TDEVchipData *CurrentDevice() const { return FDevFiles.CurrentDevice(); }
  int32_t DataMemorySize() const;
  int32_t ProgramMemorySize() const;
  int32_t EepromSize() const;
  int32_t BankCount() const;
  uint16_t AccessBankSplit() const;
  int32_t UnusedBankShift() const;
  int32_t HardwareBreakpointCount() const;
  int32_t XYMemorySize() const;
  int32_t XYMemoryStart() const;

  // --- session ---
  int32_t Connect() override;
  void Disconnect() override;
  // Ends a session whose end was asked for and never confirmed: the
  // engine's requests and the queued results dropped, the device closed,
  // the session over (no message, no callback).
  void AbandonSession();
  void RunOrHalt(bool FromReset) override;
  void Run() override;
  void StepIntoRange() override;
  void StepOverRange() override;
  void StepOverCall() override;
  void StepOut() override;
  void Poll() override;

  // --- memories ---
  uint8_t RamByte(int32_t Address) override;
  void SetRamByte(int32_t Address, uint8_t Value) override;
  uint16_t CodeWord(int32_t Address) override;
  int32_t EepromByte(int32_t Address) override;
  void SetEepromByte(int32_t Address, int32_t Value) override;
  void StoreEeprom() override;
  bool FetchRam() override;
  bool FetchCode() override;
  bool FetchEeprom() override;
  int32_t TargetPC() const override;
  bool CanStepOut() const override;
  int32_t StopwatchCount() const override;

  // --- breakpoint tables ---
  bool SetBreakpoint(int32_t Address, bool Active, int32_t Count, const std::string &Name) override;
  void ClearBreakpoints() override;
  bool SetCallBreakpoint(int32_t Address, int32_t Count, const std::string &Name) override;
  void ClearCallBreakpoints() override;
  bool SetRangeBreakpoint(int32_t Address, int32_t Count, const std::string &Name) override;
  void ClearRangeBreakpoints() override;
  void SortBreakTable(int32_t Table);
  uint16_t BuildBreakpointBlock(std::array<uint8_t, 256> &Buf) const;

  // --- advanced breakpoints ---
  void ResetAdvancedSettings();
  void ShowAdvancedBreakpoints() override;
  void HideAdvancedBreakpoints() override;
  void ListAdvancedBreakpoints(TStringList &List) override;

  // --- messages and waits ---
  void WaitSeconds(double Seconds) override;
  // Queues a result message (an engine's PostMessage to this window).
  void PostMessage(uint32_t Msg, int32_t LParam);
  // Handles every queued message, oldest first.
  void ProcessMessages();
  size_t PendingMessages() const { return FMessages.size(); }
  // The result handlers.
  void HandleMessage(uint32_t Msg, int32_t LParam);

  // --- engines ---
  TForm_ICD16F &Icd16F() { return *FIcd16F; }
  TForm_ICD18F &Icd18F() { return *FIcd18F; }
  TForm_ICD18FJ &Icd18FJ() { return *FIcd18FJ; }
  // The engine of a 16-bit family (24FJ .. 30F-SMPS; others give 24FJ's).
  TForm_ICD16Bit &Icd16Bit(int32_t Family);
  // The current family's engine; null for a family without one.
  TIcdEngine *Engine() const;
  TForm_USB &Usb() { return FUsb; }
  TClock &Clock() { return FClock; }
  TPresenter &Presenter() { return FPresenter; }

  // --- state ---
  std::string FamilyName;
  std::string DeviceName;
  bool SessionActive = false;
  std::function<void()> OnHalted;
  std::function<void(int32_t Percent)> OnProgress;
  std::function<void()> OnSessionEnded;
  std::function<void()> OnStateChanged;
  std::function<void()> OnRamRead;
  std::function<void(int32_t PC)> OnBreakAddress;
  std::function<void()> OnReset;
  std::function<void(const std::string &Text)> OnFrequencyText;
  std::function<void(uint8_t Code)> OnStatus;
  // The programmer broadcast (message id, lParam 63); nothing answers it.
  std::function<void(uint32_t Id, int32_t LParam)> OnBroadcast;

  uint32_t EmptyBreakAddress = 8191;
  bool TargetRunning = false;
  TDbgDeviceList DeviceList;  // DeviceDescriptions, SelectedDevice, list callbacks
  TProgrammerMsgSlot MsgSlotTervanto2, MsgSlotLowVoltage, MsgSlotDsTervanto3;
  TMicros FetchTimeout = Seconds(10);

  // The id a message name gets (the same name, the same id; from 0xC000).
  static uint32_t RegisterWindowMessage(const std::string &Name);

private:
  void PrepareRun();
  // The 16-bit engines before a run request: peripheral freeze, their
  // breakpoint copy emptied, then the hooks of the tables the request uses
  // (bits: 1 user, 2 call, 4 range).
  void Prepare16Bit(int Tables);
  bool Is16Bit() const { return FFamily >= 2 && FFamily <= 6; }
  void ShowError(const std::string &Text);
  void ClearTable(std::array<TBreakRec, 16> &Table, int32_t Used);
  int32_t CountActive(const std::array<TBreakRec, 16> &Table, int32_t Used) const;
  // Waits for FetchBusy to clear; gives up after FetchTimeout. True when
  // the read came back without failure.
  bool WaitForFetch(uint32_t Msg);

  TForm_USB &FUsb;
  TForm_DEV_Files &FDevFiles;
  TClock &FClock;
  TPresenter &FPresenter;
  int32_t FFamily = 0;
  std::unique_ptr<TForm_ICD16F> FIcd16F;
  std::unique_ptr<TForm_ICD18F> FIcd18F;
  std::unique_ptr<TForm_ICD18FJ> FIcd18FJ;
  std::array<std::unique_ptr<TForm_ICD16Bit>, 5> FIcd16Bit;
  std::deque<std::pair<uint32_t, int32_t>> FMessages;
  int FDrainTimer = 0;
  int32_t FFetchResult = 0;  // of the last read that came back
};
