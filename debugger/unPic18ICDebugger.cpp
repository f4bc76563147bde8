/*
 * Drives a PIC18 target from connection to halt, on top of the shared stepping code. Start
 * computes the RAM ranges to read, connects and runs to the entry; each later halt goes through
 * SyncAfterHalt, which fetches those ranges. CanHitBreakpoint is set by the command issued and
 * tells UpdateDisassemblyMode whether the halt may switch the view.
 */
#include "unPic18ICDebugger.h"

#include "linker/unMnemonics.h"

TPic18ICDDebugger::TPic18ICDDebugger(TMcuInfo *AMcu)
    : TIcdDebugger(AMcu, true, TLayout{p18CALL, p18GOTO, 0xFF9, 4094}) {}

// PIC18 data sheets, "Instruction set": GOTO is 1110 1111 k7..k0 then
// 1111 k19..k8; the target is the word address k, so the byte address 2k.
int32_t TPic18ICDDebugger::EntryAddress() const {
  if (Code.empty() || Code[0].Kind != p18GOTO || !Code[0].TwoWords) return 0;
  // Words 0xEF12 and 0xF003 give 0x600 from the second and 0x24 from the first, so the entry is
  // byte address 0x624.
  return int32_t(((uint32_t(Code[0].Word2) << 9) & 0x1FFFFF) | ((uint32_t(Code[0].Word) * 2) & 0x1FF));
}

void TPic18ICDDebugger::UpdateDisassemblyMode() {
  if (!CanHitBreakpoint) return;
  bool addressOnList = false;
  if (BreakpointList)
    for (int b = 0; b < BreakpointList->Count() && !addressOnList; ++b)
      addressOnList = BreakpointList->Items(b).Data == -PC && !TBreakpointList::IsAdvanced(BreakpointList->Items(b));
  if (DisassemblyMode) {
    bool inTable = false;
    for (int32_t i = 0; i < TForm_Dbg::UserEntries; ++i) {
      const TBreakRec &b = Dbg->StdDbgRec.UserBreaks[size_t(i)];
      inTable = inTable || (b.Active && b.Address == PC);
    }
    // A halt on an armed address that is no listing breakpoint returns to the source view.
    if (!addressOnList && inTable) DisassemblyMode = false;
  } else if (addressOnList) {
    DisassemblyMode = true;
  }
}

int32_t TPic18ICDDebugger::Start() {
  CanHitBreakpoint = false;
  RamRanges.clear();
  if (!IcdBuild) return 2;
  if (Mcu) RamRanges = WatchedRamRanges(Variables, Mcu->GprRamEnd());
  ResetForStart(EntryAddress());
  ClearStepBreakpoints();
  if (!Dbg->SelectDevice(DeviceName)) return 1;
  Dbg->WaitSeconds(0.1);
  if (Dbg->Connect() < 0) return 1;
  Dbg->WaitSeconds(0.1);
  // Set after ClearStepBreakpoints, so it is the entry that stops the run from reset at the
  // program's start.
  Dbg->SetBreakpoint(PC, true, 0, "");
  Dbg->RunOrHalt(true);
  Running = true;
  return 0;
}

int32_t TPic18ICDDebugger::StepOver() {
  CanHitBreakpoint = true;
  return TIcdDebugger::StepOver();
}

int32_t TPic18ICDDebugger::StepInto() {
  CanHitBreakpoint = false;
  return TIcdDebugger::StepInto();
}

int32_t TPic18ICDDebugger::StepOut() {
  CanHitBreakpoint = false;
  ClearStepBreakpoints();
  ArmUserBreakpoints();
  Dbg->StepOut();
  Running = true;
  return 0;
}

// A click while a fetch waits for the target is ignored.
int32_t TPic18ICDDebugger::Run() {
  if (Dbg->FetchBusy) return 0;
  CanHitBreakpoint = true;
  if (Running) {
    // A pause ends a Step Over that would go on over the rest of its line.
    FCallStepFirst = -1;
    Dbg->RunOrHalt(false);
    return 0;
  }
  Dbg->WaitSeconds(0.1);
  ClearStepBreakpoints();
  ArmUserBreakpoints();
  Dbg->RunOrHalt(false);
  Running = true;
  return 0;
}

int32_t TPic18ICDDebugger::RunToCursor(const std::string &FileName, int32_t Line) {
  CanHitBreakpoint = true;
  return TIcdDebugger::RunToCursor(FileName, Line);
}

int32_t TPic18ICDDebugger::SyncAfterHalt() {
  const int32_t r = TakeHaltPosition();
  // Not running counts as success; a PC outside the program or a step that goes on is passed up
  // without reading RAM.
  if (r != 0) return r < 0 ? 0 : r;
  bool read = true;
  for (size_t i = 0; i < RamRanges.size() && read; ++i) {
    const TRange &r = RamRanges[i];
    // A single-byte range is widened to two addresses: 0x20..0x20 is requested as 0x20..0x21.
    Dbg->ReadRange = TReadRange{i == 0, false, r.Lo, r.Hi == r.Lo ? r.Lo + 1 : r.Hi};
    read = Dbg->FetchRam();
  }
  // One failed fetch ends the loop and leaves the register file untouched; with no ranges the
  // mirror is still copied.
  if (read) CopyRam();
  if (Dbg->Page18FJ && Dbg->Page18FJ->StopwatchEnabled()) Dbg->Page18FJ->ShowStopwatchCount(Dbg->StopwatchCount());
  return 0;
}
