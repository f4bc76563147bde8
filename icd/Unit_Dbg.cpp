/*
 * Holds the state of one debugging session and sends each request to the engine of the current
 * family. A run, step or read call fills in the engine's inputs and leaves a request. The outcome
 * comes back through PostMessage into a queue, and HandleMessage turns it into state flags,
 * callbacks and message boxes. Waits and fetches drain that same queue, so handlers can run in the
 * middle of a call that is still waiting. SetFamily or SelectDevice comes first, then Connect; the
 * run and step calls, Poll and the fetches do nothing until SessionActive is true.
 */
#include "Unit_Dbg.h"

#include <algorithm>
#include <bit>
#include <map>

#include "unIcd16BitEngine.h"
#include "unIcd18FJEngine.h"
#include "unIcdEngine.h"
#include "unIcdFamilies.h"

namespace {

const std::string Start = "kolvaICD:\r\n- Error Starting Debugger\r\n- ";

std::string Unknown(int32_t r) { return "Unknown Error: (" + std::to_string(r) + ")"; }

// Gives the address that marks a free breakpoint entry. The 16-bit test is a range check, so it
// relies on those family numbers being consecutive; a family that is neither 16-bit nor 16F gets
// the 18F marker.
uint32_t FamilyEmptyAddress(int32_t family) {
  if (family >= Family24FJ && family <= Family30FSmps) return TForm_ICD16Bit::EmptyAddress16Bit;
  return family == Family16F ? TForm_Dbg::EmptyAddress16F : TForm_Dbg::EmptyAddress18F;
}

// Expects one of the three read messages; whatever is neither RAM nor CODE is reported as DATA,
// which is how EEPROM reads are named.
std::string ReadWhat(uint32_t Msg) {
  return Msg == WM_ICD_READ_RAM_DONE ? "RAM" : Msg == WM_ICD_READ_CODE_DONE ? "CODE" : "DATA";
}

}  // namespace

// ------------------------------------------------------------------- texts

const char *IcdReadErrorName(int32_t Family) {
  static const char *const names[IcdFamilyCount] = {"PIC16F",   "PIC18F",  "PIC24FJ",       "PIC24HJ",
                                                    "dsPIC33FJ", "dsPIC30F", "dsPIC30F-SMPS", "PIC18FJ"};
  // The clamp keeps an out-of-range family inside the table: -1 yields the first name and 8 the
  // last.
  return names[std::clamp(Family, 0, IcdFamilyCount - 1)];
}

// Called for nonzero results. Codes without their own text, such as the -9 of Connect, end up as
// "Unknown Error: (-9)".
std::string IcdConnectText(int32_t r) {
  switch (r) {
    case -1: return Start + "Can't open USB Driver.";
    case -2: return Start + "ICD Mode already activated.";
    case -3: return Start + "Firmware doesn't exist.";
    case -4: return Start + "Old Firmware (ICD not supported).";
    case -5: return Start + "ICD Firmware is old.";
    case -6: return Start + "Programmer activated.";
    case -8: return Start + "PIC Clock Error.";
    default: return Start + Unknown(r);
  }
}

// An empty return means that no box is shown, not that the operation succeeded: a read failing
// with a code other than -1, -2 or -7 is silent here, yet WaitForFetch still returns false for it.
std::string IcdResultText(uint32_t Msg, int32_t r, int32_t Family) {
  if (r == 0) return "";
  auto line = [](const char *what, const std::string &tail) {
    return std::string("kolvaICD:\r\n- Error ") + what + " Debugger\r\n- " + tail;
  };
  switch (Msg) {
    case WM_ICD_STOP_DONE:
      return line("Stopping", r == -2   ? "USB Driver already closed."
                              : r == -1 ? "ICD Mode already deactivated."
                                        : Unknown(r));
    case WM_ICD_RUN_DONE:
      return line("Running", r == -7 ? "EP3 Buffer Transfer Error." : r == -1 ? "ICD disabled." : Unknown(r));
    case WM_ICD_HALT_DONE: return line("Pausing", r == -1 ? "ICD disabled." : Unknown(r));
    case WM_ICD_RESET_DONE:
      return line("Resetting", r == -7 ? "EP3 Buffer Transfer Error." : r == -1 ? "ICD disabled." : Unknown(r));
    case WM_ICD_READ_RAM_DONE:
    case WM_ICD_READ_CODE_DONE:
    case WM_ICD_READ_EEPROM_DONE: {
      // EEPROM results have a text just for the three families whose EEPROM FetchEeprom is willing
      // to read.
      if (Msg == WM_ICD_READ_EEPROM_DONE && Family != Family16F && Family != Family18F && Family != Family30F)
        return "";
      if (r != -1 && r != -2 && r != -7) return "";
      return std::string("kolvaICD for ") + IcdReadErrorName(Family) + ":\r\n- Reading " + ReadWhat(Msg) +
             " Error\r\n- " +
             (r == -7 ? "EP3 Buffer Transfer Error." : r == -2 ? "kolvaICD Running." : "kolvaICD Disabled.");
    }
    default: return "";
  }
}

const char *const IcdStoreEepromFailedText =
    "kolvaICD:\r\n- Error Writing EEPROM\r\n- EP3 Buffer Transfer Error.";

std::string IcdFetchTimeoutText(uint32_t Msg, int32_t Family) {
  return std::string("kolvaICD for ") + IcdReadErrorName(Family) + ":\r\n- Reading " + ReadWhat(Msg) +
         " Error\r\n- Time-out.";
}

// Each group takes its own width plus a margin of GroupLeft on both sides, and one more GroupLeft
// is added at the end. With 5 and 191, three groups give 5 + 201 * 3 = 608 and one group gives
// 206.
int32_t AdvPageWidth(int32_t BreakpointCount, int32_t GroupLeft, int32_t GroupWidth) {
  return GroupLeft + (2 * GroupLeft + GroupWidth) * BreakpointCount;
}

// The gap between buttons is a quarter of a button. For a width of 608 and buttons of 101, Cancel
// is at 304 - 50 = 254, OK at 254 - 101 - 25 = 128 and Apply at 254 + 101 + 25 = 380.
TAdvPageLayout AdvButtonLayout(int32_t Width, int32_t ButtonWidth) {
  TAdvPageLayout l;
  l.Width = Width;
  l.ButtonWidth = ButtonWidth;
  l.CancelLeft = l.Width / 2 - ButtonWidth / 2;
  l.OkLeft = l.CancelLeft - ButtonWidth - ButtonWidth / 4;
  l.ApplyLeft = l.CancelLeft + ButtonWidth + ButtonWidth / 4;
  return l;
}

// Narrow buttons are needed for a single group: at width 206, buttons of 101 would put OK at 53 -
// 126 = -73, outside the page, while buttons of 50 put it at 78 - 62 = 16.
TAdvPageLayout AdvPageLayout18(int32_t BreakpointCount, int32_t GroupLeft, int32_t GroupWidth) {
  return AdvButtonLayout(AdvPageWidth(BreakpointCount, GroupLeft, GroupWidth), BreakpointCount < 3 ? 50 : 101);
}

// ---------------------------------------------------------------- creation

uint32_t TForm_Dbg::RegisterWindowMessage(const std::string &Name) {
  static std::map<std::string, uint32_t> ids;
  const auto [it, added] = ids.emplace(Name, uint32_t(0xC000 + ids.size()));
  return it->second;
}

TForm_Dbg::TForm_Dbg(TForm_USB &Usb, TForm_DEV_Files &DevFiles, TClock &Clock, TPresenter &Presenter)
    : FUsb(Usb), FDevFiles(DevFiles), FClock(Clock), FPresenter(Presenter) {
  MsgSlotTervanto2.Id = RegisterWindowMessage("TERVANTO2 App ICD Msg");
  MsgSlotDsTervanto3.Id = RegisterWindowMessage("dsTERVANTO3 App ICD Msg");
  MsgSlotLowVoltage.Id = RegisterWindowMessage("Plovena App ICD Msg");
  MsgSlotLowVoltage.Id = RegisterWindowMessage("Quirendo App ICD Msg");
  FIcd16F = std::make_unique<TForm_ICD16F>(*this, Usb);
  FIcd18F = std::make_unique<TForm_ICD18F>(*this, Usb);
  FIcd18FJ = std::make_unique<TForm_ICD18FJ>(*this, Usb);
  for (int32_t f = Family24FJ; f <= Family30FSmps; ++f)
    FIcd16Bit[size_t(f - Family24FJ)] = std::make_unique<TForm_ICD16Bit>(*this, Usb, f);
  // The USB object now points into this dispatcher, so the destructor has to take the pointer
  // back.
  FUsb.Dbg = &DeviceList;
  ClearBreakpoints();
  ClearCallBreakpoints();
  ClearRangeBreakpoints();
  EmptyBreakAddress = 8191;
}

TForm_Dbg::~TForm_Dbg() {
  // The scheduled drain captures this; left pending, it would run on a destroyed object.
  if (FDrainTimer) FClock.Cancel(FDrainTimer);
  // Cleared only while it still points here, so that a dispatcher which has since taken over the
  // link keeps its own list.
  if (FUsb.Dbg == &DeviceList) FUsb.Dbg = nullptr;
  DeviceList.SelectedDevice = -1;
}

TIcdEngine *TForm_Dbg::Engine() const {
  if (FFamily == Family16F) return FIcd16F.get();
  if (FFamily == Family18F) return FIcd18F.get();
  if (FFamily == Family18FJ) return FIcd18FJ.get();
  if (Is16Bit()) return FIcd16Bit[size_t(FFamily - Family24FJ)].get();
  return nullptr;
}

// Takes any index without failing: one below the 16-bit range gives the first of the five engines,
// one above it the last.
TForm_ICD16Bit &TForm_Dbg::Icd16Bit(int32_t Family) {
  return *FIcd16Bit[size_t(std::clamp<int32_t>(Family, Family24FJ, Family30FSmps) - Family24FJ)];
}

// ---------------------------------------------------------- family, device

void TForm_Dbg::SetFamily(int32_t Index) {
  FFamily = std::clamp(Index, 0, 7);
  FUsb.Family = FFamily;
  FamilyName = FamilyNames[FFamily];
  DeviceName.clear();
  ResetAdvancedSettings();
  ClearBreakpoints();
  // The call and range tables too: entries that carry the previous
  // family's empty address would pass for used ones.
  ClearCallBreakpoints();
  ClearRangeBreakpoints();
}

// Refused during a session, because the engine in use would change under it. The old selection is
// dropped before the search, so an unknown name returns false and leaves no device selected. An
// empty name just deselects and returns true.
bool TForm_Dbg::SelectDevice(const std::string &Name) {
  if (SessionActive) return false;
  TForm_DEV_Files::ClearDeviceArray(FDevFiles.CurrentFamilyDevices);
  FDevFiles.CurrentDeviceIndex = -1;
  SetFamily(0);
  bool result = true;
  if (!Name.empty()) {
    const int32_t f = FDevFiles.FindDevice(Name);
    if (f >= 0) {
      SetFamily(f);
      DeviceName = Name;
    } else {
      FDevFiles.CurrentDeviceIndex = -1;
      result = false;
    }
  }
  if (TIcdEngine *e = Engine()) e->HardwareBreakpoints = uint8_t(HardwareBreakpointCount());
  return result;
}

// Both bounds are inclusive, hence the + 1: 0 to 0x7FFF gives 0x8000. A region whose High is not
// above Low, such as an unset 0 to 0, counts as absent and gives 0.
static int32_t RegionSize(const TRegRange &r) { return r.High > r.Low ? int32_t(r.High - r.Low + 1) : 0; }

// PIC18 sizes are counted in banks of 256 bytes, so 16 banks with a shift of 0 give 4096. The
// 16-bit families use the size of their XY region, and without a device the result is 0.
int32_t TForm_Dbg::DataMemorySize() const {
  if (!CurrentDevice()) return 0;
  if (FFamily == Family16F) return 512;
  if (FFamily == Family18F || FFamily == Family18FJ) return (BankCount() - UnusedBankShift()) * 256;
  return XYMemorySize();
}

int32_t TForm_Dbg::ProgramMemorySize() const { return CurrentDevice() ? RegionSize(CurrentDevice()->pgmmem) : 0; }
int32_t TForm_Dbg::EepromSize() const { return CurrentDevice() ? RegionSize(CurrentDevice()->eedata) : 0; }
int32_t TForm_Dbg::BankCount() const { return CurrentDevice() ? CurrentDevice()->NumBanks : 0; }
uint16_t TForm_Dbg::AccessBankSplit() const {
  return CurrentDevice() ? CurrentDevice()->AccessBankSplitOffset : uint16_t(128);
}
int32_t TForm_Dbg::UnusedBankShift() const {
  // A zero mask has to be caught first: countr_zero of 0 returns the full bit width of the type,
  // which DataMemorySize would then subtract as banks.
  if (!CurrentDevice() || CurrentDevice()->UnusedBankMask == 0) return 0;
  return std::countr_zero(CurrentDevice()->UnusedBankMask);
}
int32_t TForm_Dbg::HardwareBreakpointCount() const { return CurrentDevice() ? CurrentDevice()->NumHWBP : 0; }
int32_t TForm_Dbg::XYMemorySize() const { return CurrentDevice() ? RegionSize(CurrentDevice()->XYmem) : 0; }
int32_t TForm_Dbg::XYMemoryStart() const { return CurrentDevice() ? int32_t(CurrentDevice()->XYmem.Low) : 0; }

// ----------------------------------------------------------------- session

void TForm_Dbg::ShowError(const std::string &Text) { FPresenter.MessageDlg(Text, TMsgKind::Error, mbOK); }

// Copies the device's sizes and limits into the engine before opening the link, since the engine
// works from these copies and not from the device record. Returns 0 and marks the session active
// with the target halted, or shows the error box and returns the engine's code.
int32_t TForm_Dbg::Connect() {
  TIcdEngine *e = Engine();
  int32_t r = -9;  // a family without an engine here
  if (e) {
    if (FFamily == Family16F) {
      e->HardwareBreakpoints = uint8_t(HardwareBreakpointCount());
      e->DataMemorySize = uint16_t(DataMemorySize());
      e->ProgramMemorySize = ProgramMemorySize();
      e->EepromSize = EepromSize();
    } else if (Is16Bit()) {
      TForm_ICD16Bit &f = Icd16Bit(FFamily);
      f.HardwareBreakpoints = uint8_t(HardwareBreakpointCount());
      f.XYMemoryStart = uint16_t(XYMemoryStart());
      f.DataMemorySize = uint16_t(DataMemorySize());
      f.ProgramMemorySize = ProgramMemorySize();
      if (FFamily == Family30F) f.SetEepromSize(EepromSize());
    } else {
      // 18F and 18FJ; the SFR window starts at the access-bank split (on
      // 18FJ too: at 0xF60 a 128-byte window would miss 0xFE0..0xFFF).
      auto pic18 = [this](auto &f) {
        f.HardwareBreakpoints = uint8_t(HardwareBreakpointCount());
        f.BankCount = uint8_t(BankCount());
        f.SfrWindowSize = uint16_t(256 - AccessBankSplit());
        f.DataMemorySize = uint16_t(DataMemorySize());
        f.ProgramMemorySize = ProgramMemorySize();
        // The window covers the part of the last bank from the split upwards. With 16 banks and a
        // split of 128 it starts at 128 + 4096 - 256 = 3968 (0xF80) and is 128 bytes long.
        f.SfrWindowStart = uint16_t(AccessBankSplit() + BankCount() * 256 - 256);
        // Keeps the window out of the plain data area, so the two do not overlap: 4096 - 128 =
        // 3968, exactly where the window begins.
        if (UnusedBankShift() == 0) f.DataMemorySize = uint16_t(f.DataMemorySize - f.SfrWindowSize);
      };
      if (FFamily == Family18F) {
        pic18(*FIcd18F);
        FIcd18F->EepromSize = EepromSize();
      } else {
        pic18(*FIcd18FJ);
      }
    }
    e->ApplyDevice(CurrentDevice());
    e->ApplyDeviceExtras(CurrentDevice());
    r = e->Connect();
  }
  if (r == 0) {
    SessionActive = true;
    TargetRunning = false;
    return 0;
  }
  SessionActive = false;
  ShowError(IcdConnectText(r));
  return r;
}

// Asks for the stop, then waits half a second while draining the queue. SessionActive is not
// cleared here; that happens when WM_ICD_STOP_DONE with result 0 is handled, normally within this
// wait.
void TForm_Dbg::Disconnect() {
  if (TIcdEngine *e = Engine()) {
    e->RequestStop();
    // A poll suspended in the link's pump below this call could serve the
    // request only after this returns, and the caller waits for its end.
    if (e->PollBusy) e->ServeStopNow();
  }
  WaitSeconds(0.5);
}

void TForm_Dbg::AbandonSession() {
  if (TIcdEngine *e = Engine()) e->Abandon();
  // Results still queued belong to the dead session; handled later, they would change the flags of
  // the next one.
  FMessages.clear();
  FetchBusy = false;
  SessionActive = false;
  TargetRunning = false;
}

// The engine's copy is emptied first, so a table whose bit is not in the mask has no effect on
// this run. A mask of 5, for example, brings in the user and range tables and leaves out the call
// table.
void TForm_Dbg::Prepare16Bit(int Tables) {
  TForm_ICD16Bit &f = Icd16Bit(FFamily);
  f.SetPeripheralFreezeFlag(StdDbgRec.PeripheralFreeze);
  f.ClearEngineBreakpoints();
  if (Tables & 1) f.UserTableHook();
  if (Tables & 2) f.CallTableHook();
  if (Tables & 4) f.RangeTableHook();
}

// Hands the current freeze choice to the engines that take it from their advanced settings. For
// the 16-bit families this does nothing; Prepare16Bit passes the flag instead.
void TForm_Dbg::PrepareRun() {
  if (FFamily == Family16F) FIcd16F->AdvSettings.FreezePeripherals = StdDbgRec.PeripheralFreeze;
  if (FFamily == Family18F) FIcd18F->AdvSettings.FreezePeripherals = StdDbgRec.PeripheralFreeze;
  if (FFamily == Family18FJ) FIcd18FJ->AdvSettings.FreezePeripherals = StdDbgRec.PeripheralFreeze;
}

// One entry for two actions: with the target running it asks for a halt, otherwise for a run.
// FromReset skips the halt branch, so it restarts a running target too. TargetRunning is not
// changed here but when the engine's result is handled.
void TForm_Dbg::RunOrHalt(bool FromReset) {
  if (!SessionActive) return;
  TIcdEngine *e = Engine();
  if (TargetRunning && !FromReset) {
    if (OnStatus) OnStatus(4);
    if (e) e->RequestHalt();
    return;
  }
  if (OnStatus) OnStatus(8);
  PrepareRun();
  if (!e) return;
  if (Is16Bit()) Prepare16Bit(1);
  e->RunMode = 1;
  if (FromReset)
    e->RequestRunFromReset();
  else
    e->RequestRun();
}

void TForm_Dbg::Run() {
  if (SessionActive) RunOrHalt(false);
}

void TForm_Dbg::StepIntoRange() {
  if (!SessionActive) return;
  if (OnStatus) OnStatus(8);
  PrepareRun();
  if (TIcdEngine *e = Engine()) {
    if (Is16Bit()) Prepare16Bit(4);
    e->RunMode = 2;
    e->RequestRun();
  }
}

void TForm_Dbg::StepOverRange() {
  if (!SessionActive) return;
  if (OnStatus) OnStatus(8);
  PrepareRun();
  if (TIcdEngine *e = Engine()) {
    if (Is16Bit()) Prepare16Bit(1 | 2 | 4);
    e->RunMode = 4;
    e->RequestRun();
  }
}

// Runs to the instruction behind the call, taken from entry 0, which is the lowest address because
// the table is kept sorted. For a call at 0x100 the stop address is 0x101 on 16F, 0x104 on 18F and
// 18FJ, and 0x102 on the 16-bit families. With no call entry, a fixed high address is used
// instead.
void TForm_Dbg::StepOverCall() {
  if (!SessionActive) return;
  if (OnStatus) OnStatus(8);
  TIcdEngine *e = Engine();
  if (!e) return;
  if (Is16Bit()) {
    // The stop address comes from the engine's call copy, filled by its hook.
    Prepare16Bit(2);
    const TForm_ICD16Bit &f = Icd16Bit(FFamily);
    e->StopAddress = f.CallBreakpointCount > 0 ? f.CallBreakpoints[0] + 2 : TForm_ICD16Bit::EmptyAddress16Bit;
  } else if (FFamily == Family16F)
    e->StopAddress = StdDbgRec.CallBreakCount > 0 ? uint32_t(StdDbgRec.CallBreaks[0].Address) + 1 : 0x1FFF;
  else
    e->StopAddress = StdDbgRec.CallBreakCount > 0 ? uint32_t(StdDbgRec.CallBreaks[0].Address) + 4 : 0xFFFFF;
  PrepareRun();
  e->RunMode = 8;
  e->RequestRun();
}

void TForm_Dbg::StepOut() {
  if (!SessionActive) return;
  if (OnStatus) OnStatus(8);
  // The PIC16 and PIC18 engines have no step out: no request is made.
  if (!Is16Bit() && FFamily != Family18FJ) return;
  // No null check is needed: the families that get this far all have an engine.
  TIcdEngine *e = Engine();
  if (Is16Bit())
    Prepare16Bit(1 | 4);
  else
    PrepareRun();
  e->RunMode = 16;
  e->RequestRun();
}

void TForm_Dbg::Poll() {
  if (!SessionActive) return;
  TIcdEngine *e = Engine();
  if (!e) return;
  e->Poll();
  if (OnProgress) OnProgress(e->ProgressPercent);
}

// ---------------------------------------------------------------- memories

uint8_t TForm_Dbg::RamByte(int32_t Address) {
  // These accessors work on the engine's copy of the memory; FetchRam is what asks the target for
  // fresh contents. The address is cut to 16 bits.
  TIcdEngine *e = Engine();
  return e ? e->RamByte(uint32_t(Address) & 0xFFFF) : 0;
}

void TForm_Dbg::SetRamByte(int32_t Address, uint8_t Value) {
  if (TIcdEngine *e = Engine()) e->SetRamByte(uint32_t(Address) & 0xFFFF, Value);
}

uint16_t TForm_Dbg::CodeWord(int32_t Address) {
  TIcdEngine *e = Engine();
  return e ? e->CodeWord(uint32_t(Address)) : 0;
}

// For 30F the index addresses words and the result can exceed 255, which is why the return type is
// wider than a byte. Families without EEPROM access read as 0.
int32_t TForm_Dbg::EepromByte(int32_t Address) {
  if (FFamily == Family30F) return Icd16Bit(FFamily).EepromWord(uint32_t(Address));  // the whole word
  if (FFamily != Family16F && FFamily != Family18F) return 0;
  TIcdEngine *e = Engine();
  return e ? e->EepromByte(uint32_t(Address) & 0xFFFF) : 0;
}

void TForm_Dbg::SetEepromByte(int32_t Address, int32_t Value) {
  if (FFamily == Family30F) return Icd16Bit(FFamily).SetEepromWord(uint32_t(Address), uint16_t(Value));
  if (FFamily != Family16F && FFamily != Family18F) return;
  if (TIcdEngine *e = Engine()) e->SetEepromByte(uint32_t(Address) & 0xFFFF, uint8_t(Value));
}

void TForm_Dbg::StoreEeprom() {
  TIcdEngine *e = Engine();
  if (e && !e->StoreEeprom()) ShowError(IcdStoreEepromFailedText);
}

int32_t TForm_Dbg::TargetPC() const {
  TIcdEngine *e = Engine();
  return e ? e->TargetStatus.TargetPC : 0;
}

int32_t TForm_Dbg::StopwatchCount() const {
  return FFamily == Family18FJ ? int32_t(FIcd18FJ->StopwatchCount) : 0;
}

bool TForm_Dbg::CanStepOut() const {
  TIcdEngine *e = Engine();
  return e && e->CanStepOut();
}

// Expects FetchBusy to have been set by the caller and returns once a handled read result clears
// it. There is no box here for a failed read, because HandleMessage has already shown one if the
// code has a text.
bool TForm_Dbg::WaitForFetch(uint32_t Msg) {
  const TMicros start = FClock.Now();
  for (;;) {
    ProcessMessages();
    if (!FetchBusy) return FFetchResult == 0;
    // The session ended meanwhile (a Stop among the events of the wait):
    // nothing will answer.
    if (!SessionActive) {
      FetchBusy = false;
      if (OnProgress) OnProgress(0);
      return false;
    }
    if (FClock.Now() - start >= FetchTimeout) break;
    FClock.Wait(Milliseconds(10));
  }
  FetchBusy = false;
  // HandleMessage clears FetchBusy for any read result without comparing it with the read being
  // waited for, so a late answer to this request would pass for the answer to the next fetch.
  if (TIcdEngine *e = Engine()) e->WithdrawRead(Msg);
  if (OnProgress) OnProgress(0);
  ShowError(IcdFetchTimeoutText(Msg, FFamily));
  return false;
}

bool TForm_Dbg::FetchRam() {
  TIcdEngine *e = Engine();
  if (!SessionActive || !e) return false;
  // Set before the request is made, so that a result handled early is not overwritten by a flag
  // set after it, which would leave the wait running until its time-out.
  FetchBusy = true;
  FFetchResult = 0;
  // The end address is inclusive: a start of 0 and a size of 512 ask for 0 to 511.
  if (ReadRange.WholeRange)
    e->RequestRamRead(ReadRange.IncludeSfr, e->RamStart, uint16_t(e->RamStart + e->DataMemorySize - 1));
  else
    e->RequestRamRead(ReadRange.IncludeSfr, uint16_t(ReadRange.First), uint16_t(ReadRange.Last));
  return WaitForFetch(WM_ICD_READ_RAM_DONE);
}

bool TForm_Dbg::FetchCode() {
  TIcdEngine *e = Engine();
  if (!SessionActive || !e) return false;
  FetchBusy = true;
  FFetchResult = 0;
  if (ReadRange.WholeRange)
    e->RequestCodeRead(e->CodeStart, e->CodeStart + e->ProgramMemorySize - 1);
  else
    e->RequestCodeRead(ReadRange.First, ReadRange.Last);
  return WaitForFetch(WM_ICD_READ_CODE_DONE);
}

bool TForm_Dbg::FetchEeprom() {
  TIcdEngine *e = Engine();
  // Only these families read EEPROM.
  if (!SessionActive || !e || (FFamily != Family16F && FFamily != Family18F && FFamily != Family30F)) return false;
  FetchBusy = true;
  FFetchResult = 0;
  const bool wide = FFamily == Family30F;  // program addresses, not cut to 16 bits
  // Without the wide case, a 30F address such as 0x7FFC00 would shrink to 0xFC00 and name a
  // different location.
  auto cut = [wide](int64_t a) { return wide ? uint32_t(a) : uint32_t(uint16_t(a)); };
  if (ReadRange.WholeRange)
    e->RequestEepromRead(cut(e->EepromStart), cut(int64_t(e->EepromStart) + e->EepromSize - 1));
  else
    e->RequestEepromRead(cut(ReadRange.First), cut(ReadRange.Last));
  return WaitForFetch(WM_ICD_READ_EEPROM_DONE);
}

// ------------------------------------------------------ breakpoint tables

void TForm_Dbg::ClearTable(std::array<TBreakRec, 16> &Table, int32_t Used) {
  EmptyBreakAddress = FamilyEmptyAddress(FFamily);
  for (int32_t i = 0; i < Used; ++i) Table[size_t(i)] = TBreakRec{int32_t(EmptyBreakAddress), false, -1, ""};
}

int32_t TForm_Dbg::CountActive(const std::array<TBreakRec, 16> &Table, int32_t Used) const {
  int32_t n = 0;
  for (int32_t i = 0; i < Used; ++i) n += Table[size_t(i)].Active ? 1 : 0;
  return n;
}

// Takes the first entry that is free or already has this address. Because used entries sort ahead
// of free ones, a duplicate is found before a free entry: with 0x10 and 0x20 stored, setting 0x20
// replaces the second entry and 0x30 takes the third. Returns false for the empty address or a
// full table.
bool TForm_Dbg::SetBreakpoint(int32_t Address, bool Active, int32_t Count, const std::string &Name) {
  bool result = false;
  if (uint32_t(Address) != EmptyBreakAddress) {
    for (int32_t i = 0; i < UserEntries; ++i) {
      TBreakRec &b = StdDbgRec.UserBreaks[size_t(i)];
      if (uint32_t(b.Address) == EmptyBreakAddress || b.Address == Address) {
        b = TBreakRec{Address, Active, Count, Name};
        SortBreakTable(0);
        result = true;
        break;
      }
    }
  }
  // Counts active entries only, so a disabled breakpoint still occupies one of the 16 entries
  // without being counted.
  StdDbgRec.UserBreakCount = CountActive(StdDbgRec.UserBreaks, UserEntries);
  return result;
}

void TForm_Dbg::ClearBreakpoints() {
  ClearTable(StdDbgRec.UserBreaks, UserEntries);
  StdDbgRec.UserBreakCount = 0;
}

bool TForm_Dbg::SetCallBreakpoint(int32_t Address, int32_t Count, const std::string &Name) {
  bool result = false;
  if (uint32_t(Address) != EmptyBreakAddress) {
    for (int32_t i = 0; i < CallEntries; ++i) {
      TBreakRec &b = StdDbgRec.CallBreaks[size_t(i)];
      if (uint32_t(b.Address) == EmptyBreakAddress || b.Address == Address) {
        b = TBreakRec{Address, true, Count, Name};
        SortBreakTable(1);
        result = true;
        break;
      }
    }
  }
  StdDbgRec.CallBreakCount = CountActive(StdDbgRec.CallBreaks, CallEntries);
  return result;
}

void TForm_Dbg::ClearCallBreakpoints() {
  ClearTable(StdDbgRec.CallBreaks, CallEntries);
  StdDbgRec.CallBreakCount = 0;
}

// Unlike the other two tables, an equal address is not matched: setting the same address twice
// fills both entries. A third call returns false until the table is cleared.
bool TForm_Dbg::SetRangeBreakpoint(int32_t Address, int32_t Count, const std::string &Name) {
  if (uint32_t(Address) == EmptyBreakAddress) return false;
  for (int32_t i = 0; i < RangeEntries; ++i) {
    TBreakRec &b = StdDbgRec.RangeBreaks[size_t(i)];
    if (uint32_t(b.Address) == EmptyBreakAddress) {
      b = TBreakRec{Address, true, Count, Name};
      SortBreakTable(2);
      return true;
    }
  }
  return false;
}

void TForm_Dbg::ClearRangeBreakpoints() { ClearTable(StdDbgRec.RangeBreaks, RangeEntries); }

// Sorts ascending by unsigned address. Free entries hold the family's high marker address and so
// move to the end, which the search in SetBreakpoint and the use of entry 0 in StepOverCall depend
// on. Any value other than 0 or 1 selects the range table.
void TForm_Dbg::SortBreakTable(int32_t Table) {
  std::array<TBreakRec, 16> &t = Table == 0 ? StdDbgRec.UserBreaks : Table == 1 ? StdDbgRec.CallBreaks
                                                                                 : StdDbgRec.RangeBreaks;
  const int32_t used = Table == 0 ? UserEntries : Table == 1 ? CallEntries : RangeEntries;
  for (int32_t i = 0; i < used; ++i)
    for (int32_t j = i; j < used; ++j)
      if (uint32_t(t[size_t(i)].Address) > uint32_t(t[size_t(j)].Address)) std::swap(t[size_t(i)], t[size_t(j)]);
}

// Packs the 16 user, 8 call and 2 range entries in that order, low byte first. That makes 26 * 2 =
// 52 bytes for 16F and 26 * 3 = 78 otherwise; the rest of the buffer stays zero. Returns the sum
// of the bytes modulo 65536.
uint16_t TForm_Dbg::BuildBreakpointBlock(std::array<uint8_t, 256> &Buf) const {
  Buf.fill(0);
  const size_t width = FFamily == Family16F ? 2 : 3;
  size_t at = 0;
  auto put = [&](const TBreakRec &b, bool user) {
    // User entries can be present but disabled, so Active decides for them; in the call and range
    // tables an entry counts as used as soon as it has an address.
    const bool used = user ? b.Active : uint32_t(b.Address) != EmptyBreakAddress;
    uint32_t v = EmptyBreakAddress;
    // The 18F block carries word addresses: byte address 0x1234 becomes 0x091A and is stored as 1A
    // 09 00. The 18FJ block keeps the byte address, 34 12 00.
    if (used) v = FFamily == Family18F ? uint32_t(b.Address) >> 1 : uint32_t(b.Address);
    Buf[at++] = uint8_t(v);
    Buf[at++] = uint8_t(v >> 8);
    if (width == 3) Buf[at++] = uint8_t((v >> 16) & 0x1F);
  };
  for (int32_t i = 0; i < UserEntries; ++i) put(StdDbgRec.UserBreaks[size_t(i)], true);
  for (int32_t i = 0; i < CallEntries; ++i) put(StdDbgRec.CallBreaks[size_t(i)], false);
  for (int32_t i = 0; i < RangeEntries; ++i) put(StdDbgRec.RangeBreaks[size_t(i)], false);
  uint16_t sum = 0;
  for (uint8_t b : Buf) sum = uint16_t(sum + b);
  return sum;
}

// ---------------------------------------------------- advanced breakpoints

void TForm_Dbg::ResetAdvancedSettings() {
  if (FFamily == Family16F) FIcd16F->ResetAdvancedSettings();
  if (FFamily == Family18F) FIcd18F->ResetAdvancedSettings();
  if (FFamily == Family18FJ) FIcd18FJ->ResetAdvancedSettings();
}

// The count is set before the width is asked for, since the width depends on how many groups the
// page shows. A family without a page, or with none attached, shows nothing.
void TForm_Dbg::ShowAdvancedBreakpoints() {
  if (FFamily == Family16F && Page16F) {
    Page16F->SetBreakpointCount(HardwareBreakpointCount());
    TAdvPageLayout l;
    l.Width = Page16F->FormWidthForBreakpoints();
    l.ButtonWidth = 101;
    // This page gets a single centred button, Apply; the positions of OK and Cancel stay 0 in the
    // layout.
    l.ApplyLeft = (l.Width - l.ButtonWidth) / 2;
    Page16F->ApplyLayout(l);
    Page16F->Show();
  }
  if (FFamily == Family18F && Page18F) {
    Page18F->SetBreakpointCount(HardwareBreakpointCount());
    Page18F->ApplyLayout(AdvButtonLayout(Page18F->FormWidthForBreakpoints(), Page18F->BreakpointCount() < 3 ? 50 : 101));
    Page18F->Show();
  }
  if (FFamily == Family18FJ && Page18FJ) {
    // The buttons keep their width (101).
    Page18FJ->SetBreakpointCount(HardwareBreakpointCount());
    Page18FJ->ApplyLayout(AdvButtonLayout(Page18FJ->FormWidthForBreakpoints(), 101));
    Page18FJ->Show();
  }
}

void TForm_Dbg::HideAdvancedBreakpoints() {
  if (FFamily == Family16F && Page16F) Page16F->Hide();
  if (FFamily == Family18F && Page18F) Page18F->Hide();
  if (FFamily == Family18FJ && Page18FJ) Page18FJ->Hide();
}

void TForm_Dbg::ListAdvancedBreakpoints(TStringList &List) {
  if (FFamily == Family18F && Page18F) Page18F->ListEnabledBreakpoints(FIcd18F->AdvSettings, List);
  if (FFamily == Family18FJ && Page18FJ) Page18FJ->ListEnabledBreakpoints(FIcd18FJ->AdvSettings, List);
}

// ---------------------------------------------------- messages and waits

void TForm_Dbg::WaitSeconds(double Seconds) {
  // A negative, huge or NaN duration fails the test and counts as 0, which keeps the conversion to
  // microseconds in range. The queue is still drained in that case.
  const TMicros end = FClock.Now() + (Seconds > 0 && Seconds < 1e9 ? TMicros(Seconds * 1e6) : 0);
  for (;;) {
    ProcessMessages();
    const TMicros now = FClock.Now();
    if (now >= end) break;
    // Sleeps in slices of at most 10 ms so that results are handled promptly; the last slice is
    // shortened to end on time. A wait of 0.025 s sleeps 10, 10 and 5 ms.
    FClock.Wait(std::min<TMicros>(end - now, Milliseconds(10)));
  }
  ProcessMessages();
}

// Handling is deferred, so an engine can post from inside its own work without the callbacks
// running there. One scheduled drain serves any number of posts.
void TForm_Dbg::PostMessage(uint32_t Msg, int32_t LParam) {
  FMessages.emplace_back(Msg, LParam);
  if (FDrainTimer == 0)
    FDrainTimer = FClock.After(0, [this] {
      // Cleared before draining, so that a message posted by a handler can schedule its own drain.
      FDrainTimer = 0;
      ProcessMessages();
    });
}

void TForm_Dbg::ProcessMessages() {
  while (!FMessages.empty()) {
    // Copied and removed before handling, because a handler may wait and so enter this loop again;
    // a message still in the queue would then be handled twice. Such a nested drain handles later
    // messages before the earlier handler has finished.
    const auto [msg, l] = FMessages.front();
    FMessages.pop_front();
    HandleMessage(msg, l);
  }
}

void TForm_Dbg::HandleMessage(uint32_t Msg, int32_t L) {
  auto status = [this](uint8_t c) {
    if (OnStatus) OnStatus(c);
  };
  switch (Msg) {
    case WM_ICD_TARGET_HALTED:
      TargetRunning = false;
      if (OnHalted) OnHalted();
      break;
    case WM_ICD_STOP_DONE:
      // A failed stop leaves SessionActive set, so the session goes on and Disconnect can be
      // called again.
      if (L != 0) {
        ShowError(IcdResultText(Msg, L, FFamily));
        status(8);
        break;
      }
      // Gives the device up to 10 * 0.2 = 2 seconds to close. The queue keeps being drained
      // meanwhile, and the session still counts as active until the lines below.
      for (int i = 0; i < 10 && HandleOpen(FUsb.IcdDeviceHandle); ++i) WaitSeconds(0.2);
      if (HandleOpen(FUsb.IcdDeviceHandle))
        FPresenter.MessageDlg("ICD Terminated with open handles to Device!", TMsgKind::Warning, mbOK, "Attention!");
      status(1);
      SessionActive = false;
      TargetRunning = false;
      if (OnSessionEnded) OnSessionEnded();
      break;
    case WM_ICD_RUN_DONE:
      if (L == 0) {
        TargetRunning = true;
        status(8);
      } else {
        // A failed run or halt leaves TargetRunning as it was and sends the status code that the
        // opposite result would have sent.
        ShowError(IcdResultText(Msg, L, FFamily));
        status(4);
      }
      break;
    case WM_ICD_HALT_DONE:
      if (L == 0) {
        TargetRunning = false;
        status(4);
      } else {
        ShowError(IcdResultText(Msg, L, FFamily));
        status(8);
      }
      break;
    case WM_ICD_RESET_DONE:
      // The target runs only when the reset-and-run was started.
      TargetRunning = L == 0;
      status(8);
      if (OnReset) OnReset();
      if (L != 0) ShowError(IcdResultText(Msg, L, FFamily));
      break;
    case WM_ICD_READ_RAM_DONE:
    case WM_ICD_READ_CODE_DONE:
    case WM_ICD_READ_EEPROM_DONE: {
      const std::string text = IcdResultText(Msg, L, FFamily);
      if (!text.empty()) ShowError(text);
      if (OnProgress) OnProgress(0);
      if (Msg == WM_ICD_READ_RAM_DONE && OnRamRead) OnRamRead();
      status(4);
      // The raw code is kept even when no box was shown, and it is stored before FetchBusy is
      // cleared, since WaitForFetch reads it as soon as that flag drops.
      FFetchResult = L;
      FetchBusy = false;
      break;
    }
    default: break;
  }
}
