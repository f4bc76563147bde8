/*
 * Turns debugger commands into breakpoints and run requests for an in-circuit debugger, and brings
 * the halted target's state back. A step or run command clears or replaces table entries, arms the
 * new ones, sends the request, sets Running and returns before the target has stopped. After the
 * halt, TakeHaltPosition clears Running, loads PC and may start a follow-up step. Reads go through
 * the dispatcher's mirror and reach the register file or windows only when the fetch succeeds.
 */
#include "unIcdDebugger.h"

#include <algorithm>

#include "platform/StrUtils.h"

std::vector<TRange> WatchedRamRanges(const TVarStringList &Variables, int32_t GprRamEnd) {
  std::vector<const TWatchClass *> watched;
  for (int i = 0; i < Variables.Count(); ++i) {
    const TWatchClass *w = Variables.Watch(i);
    if (w && w->RecordAddress >= 0 && w->RecordAddress < GprRamEnd) watched.push_back(w);
  }
  std::stable_sort(watched.begin(), watched.end(),
                   [](const TWatchClass *a, const TWatchClass *b) { return a->RecordAddress < b->RecordAddress; });
  std::vector<TRange> ranges;
  for (const TWatchClass *w : watched) {
    // Last is inclusive, and a size of 0 or less counts as one byte.
    const int32_t first = w->RecordAddress, last = first + std::max(w->Size, 1) - 1;
    // The sort above lets a comparison with the newest range suffice. Address 0x20 with size 2
    // gives 0x20..0x21; a variable at 0x22 extends it, one at 0x24 opens a new range. The maximum
    // keeps a long range from shrinking when a shorter variable lies inside it.
    if (!ranges.empty() && first <= ranges.back().Hi + 1)
      ranges.back().Hi = std::max(ranges.back().Hi, last);
    else
      ranges.emplace_back(first, last);
  }
  return ranges;
}

TIcdDebugger::TIcdDebugger(TMcuInfo *AMcu, bool Pic18, const TLayout &Layout)
    : TAbstractDebuger(AMcu), FLayout(Layout) {
  ByteAddressedCode = Pic18;
}

// ------------------------------------------------------------ breakpoints

void TIcdDebugger::ClearStepBreakpoints() {
  Dbg->ClearCallBreakpoints();
  Dbg->ClearRangeBreakpoints();
  Dbg->ClearBreakpoints();
}

void TIcdDebugger::ArmUserBreakpoints() {
  if (BreakpointList) {
    int armed = 0;
    for (int b = 0; b < BreakpointList->Count() && armed < TForm_Dbg::UserEntries; ++b) {
      const TBreakpoint &item = BreakpointList->Items(b);
      if (TBreakpointList::IsAdvanced(item)) continue;
      // Counted before the lookup below, so an entry that matches no code record still uses up one
      // of the places.
      ++armed;
      // A negative Data is a listing breakpoint holding the negated dispatcher address, so -0x40
      // arms 0x40 without any conversion.
      if (item.Data < 0) {
        Dbg->SetBreakpoint(-item.Data, true, 0, "");
        continue;
      }
      // A source line may own several records; only the first one found is armed, so the line
      // takes one hardware entry.
      for (size_t i = 0; i < Code.size(); ++i) {
        const TCodeWord &w = Code[i];
        if (w.Line != item.Data || w.File < 0 || w.File >= SourceFiles.Count()) continue;
        if (!SameText(SourceFiles[w.File], item.Caption)) continue;
        Dbg->SetBreakpoint(CodeAddress(int32_t(i)), true, 0, "");
        break;
      }
    }
  }
  // The start line is forgotten once execution stands on another line or in another file.
  if (StartLine != -1 && (StartLine != CurrentLine() || CurrentFileIndex() != StartFile)) {
    StartLine = -1;
    StartFile = -1;
  }
}

void TIcdDebugger::LineBounds(int32_t Index, int32_t &First, int32_t &Last) const {
  const int32_t count = int32_t(Code.size());
  First = Last = Index;
  // An index outside the program yields itself as both bounds, so callers still get a range of
  // one.
  if (Index < 0 || Index >= count) return;
  auto same = [&](int32_t j) { return Code[size_t(j)].Line == Code[size_t(Index)].Line && Code[size_t(j)].File == Code[size_t(Index)].File; };
  while (First - 1 > 0 && same(First - 1)) --First;
  while (Last + 1 < count - 1 && same(Last + 1)) ++Last;
}

bool TIcdDebugger::IsCall(int32_t Index) const {
  return Index >= 0 && size_t(Index) < Code.size() && Code[size_t(Index)].Kind == FLayout.CallKind;
}

void TIcdDebugger::StepRange(int32_t Index, int32_t &First, int32_t &Last) const {
  if (DisassemblyMode)
    First = Last = Index;
  else
    LineBounds(Index, First, Last);
}

void TIcdDebugger::ArmStepRange(int32_t First, int32_t Last) {
  Dbg->ClearRangeBreakpoints();
  Dbg->SetRangeBreakpoint(CodeAddress(First), 0, "");
  Dbg->SetRangeBreakpoint(CodeAddress(Last), 0, "");
}

// ------------------------------------------------------------- commands

void TIcdDebugger::ResetForStart(int32_t EntryPC) {
  PC = EntryPC;
  // Registers must hold at least 16384 cells; cells above that keep their values.
  std::fill(Registers.begin(), Registers.begin() + 16384, uint16_t(0));
  ClearChangeMarks();
  CycleCount = 0;
}

int32_t TIcdDebugger::StepOver() {
  const int32_t index = RecordIndex();
  int32_t first = 0, last = 0;
  StepRange(index, first, last);
  ArmStepRange(first, last);
  Dbg->ClearCallBreakpoints();
  Dbg->ClearBreakpoints();
  const bool call = IsCall(index);
  if (call) Dbg->SetCallBreakpoint(CodeAddress(index), 0, "");
  for (int32_t j = first; j <= last; ++j)
    if (IsCall(j)) Dbg->SetCallBreakpoint(CodeAddress(j), 0, "");
  // Must follow ClearBreakpoints above, which would otherwise wipe the user's entries again.
  ArmUserBreakpoints();
  // Remembered only in source view; in the disassembly view the step is complete as soon as the
  // call returns.
  FCallStepFirst = call && !DisassemblyMode ? first : -1;
  FCallStepLast = last;
  if (call)
    Dbg->StepOverCall();
  else
    Dbg->StepOverRange();
  Running = true;
  return 0;
}

int32_t TIcdDebugger::StepInto() {
  int32_t first = 0, last = 0;
  StepRange(RecordIndex(), first, last);
  ArmStepRange(first, last);
  Dbg->StepIntoRange();
  Running = true;
  return 0;
}

int32_t TIcdDebugger::RunToCursor(const std::string &FileName, int32_t Line) {
  // In the disassembly view Line already is the dispatcher's address; in source view it is looked
  // up below.
  int32_t address = Line;
  if (!DisassemblyMode) {
    const int32_t file = SourceFiles.IndexOf(FileName);
    // Without a matching record the run aims at the last record, and with no code at all at
    // address 0.
    int32_t at = int32_t(Code.size()) - 1;
    for (size_t i = 0; i < Code.size(); ++i)
      if (Code[i].File == file && Code[i].Line == Line) {
        at = int32_t(i);
        break;
      }
    address = CodeAddress(std::max(at, 0));
  }
  ClearStepBreakpoints();
  Dbg->SetBreakpoint(address, true, 0, "");
  ArmUserBreakpoints();
  Dbg->Run();
  Running = true;
  return 0;
}

void TIcdDebugger::Stop() {
  if (Dbg) Dbg->Disconnect();
}

void TIcdDebugger::Poll() {
  if (Dbg) Dbg->Poll();
}

int32_t TIcdDebugger::TakeHaltPosition() {
  if (!Running) return -1;
  Running = false;
  PC = Dbg->TargetPC();
  const int32_t index = RecordIndex();
  if (index < 0) return 1;
  const bool onLine = FCallStepFirst >= 0 && index >= FCallStepFirst && index <= FCallStepLast;
  // Cleared before StepOver, which sets it anew if the next record is again a call. For a line of
  // records 10..14 with a call at 11, a halt at 13 steps on; if 13 is no call, the following halt
  // returns 0.
  FCallStepFirst = -1;
  if (!onLine) return 0;
  StepOver();
  return SyncCommandGoesOn;
}

// -------------------------------------------------------------- memories

void TIcdDebugger::WriteRegister(int32_t Address, int32_t Value) {
  // A write to PCL is dropped entirely: neither the target nor the register file changes.
  if (Address == FLayout.PclAddress) return;
  if (Dbg) Dbg->SetRamByte(Address, uint8_t(Value));
  TAbstractDebuger::WriteRegister(Address, Value);
}

void TIcdDebugger::CopyRam() {
  ClearChangeMarks();
  for (int32_t a = 0; a <= FLayout.LastRamAddress; ++a) {
    const uint8_t v = Dbg->RamByte(a);
    // Comparing before copying limits the marks to bytes that changed since the last copy.
    if (Registers[size_t(a)] != v) {
      Registers[size_t(a)] = v;
      ChangedMap[size_t(a)] = 1;
    }
  }
}

void TIcdDebugger::ReadRam() {
  if (Dbg->FetchRam()) CopyRam();
}

void TIcdDebugger::ReadCode() {
  if (!Dbg->FetchCode() || !CodeWindow) return;
  CodeWindow->ClearChangeMarks();
  // RomSize serves as the last address, inclusive. Without a device or its pages, -1 copies
  // nothing, yet OnCodeRead is still called.
  const int32_t last = Mcu && !Mcu->Pages.empty() ? Mcu->RomSize() : -1;
  for (int32_t i = 0; i <= last; ++i) CodeWindow->SetCodeWord(i, Dbg->CodeWord(i));
  if (OnCodeRead) OnCodeRead();
}

int32_t TIcdDebugger::EepromBytes() const { return Mcu ? std::clamp(Mcu->EepromSize, 0, TEepromCopy::Capacity) : 0; }

void TIcdDebugger::ReadEeprom() {
  Dbg->ReadRange.WholeRange = true;
  if (!Dbg->FetchEeprom() || !EepromWindow) return;
  EepromWindow->ClearChangeMarks();
  for (int32_t i = 0; i < EepromBytes(); ++i) EepromWindow->SetEepromByte(i, Dbg->EepromByte(i));
  if (OnEepromRead) OnEepromRead();
}

void TIcdDebugger::WriteEeprom() {
  if (!EepromWindow) return;
  // Fills the dispatcher's mirror first; StoreEeprom then sends it in one request.
  for (int32_t i = 0; i < EepromBytes(); ++i) Dbg->SetEepromByte(i, EepromWindow->EepromByte(i) & 0xFF);
  Dbg->StoreEeprom();
}

void TIcdDebugger::SetPeripheralFreeze(bool Value) {
  if (Dbg) Dbg->StdDbgRec.PeripheralFreeze = Value;
}
