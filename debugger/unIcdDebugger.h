// What the two in-circuit-debugger adapters share (TPic16ICDDebugger,
// TPic18ICDDebugger): they execute nothing themselves. A command becomes
// hardware breakpoints (a user table of 16 entries, a call table of 8 and a
// range table of 2) and a run request to the ICD dispatcher, and returns at
// once; the main window learns of the halt from the dispatcher's event and
// then calls SyncAfterHalt, which copies the target's PC and RAM into the
// register file, so the watch, RAM, code and EEPROM windows serve simulator
// and hardware alike.
//
// Addresses handed to the dispatcher are record indexes on PIC16 (word
// addresses) and twice the record index on PIC18 (byte addresses).
//
// Beyond the plain design (each mends a fault or fills an open point):
// - Read and Write EEPROM cover 0 .. EEPROM size - 1 (not at least 256
//   bytes), and both adapters read the whole EEPROM whatever range an
//   earlier Read Code left behind;
// - RAM is compared and copied from 0 to 511 on PIC16 (the engine's mirror
//   has 512 bytes);
// - a fetch that failed or timed out copies nothing: the register file,
//   its change marks and the windows stay as they were (the dispatcher has
//   shown the error);
// - RamRanges skip variables without a fixed address (image address -1).
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "debugger/unAbstractDebuger.h"
#include "debugger/unWatchMemory.h"
#include "icd/Unit_Dbg.h"

// The RAM ranges of the watched variables: those with an image address
// from 0 to below GprRamEnd, sorted by address and merged (a variable that
// starts at most one byte past the current range extends it).
std::vector<TRange> WatchedRamRanges(const TVarStringList &Variables, int32_t GprRamEnd);

class TIcdDebugger : public TAbstractDebuger {
public:
  IIcdDispatcher *Dbg = nullptr;  // not owned; assigned right after Create
  // The code and EEPROM windows' copies (not owned; null: no window) and
  // the refreshes of their grids after a read.
  TCodeCopy *CodeWindow = nullptr;
  TEepromCopy *EepromWindow = nullptr;
  std::function<void()> OnCodeRead;
  std::function<void()> OnEepromRead;

  // --- shared operations
  void ClearStepBreakpoints();
  // Arms the line and listing breakpoints of the list's first 16 entries
  // (advanced-breakpoint lines excepted); called before every run and step
  // that may stop at them.
  void ArmUserBreakpoints();
  // The first and last code-record index of the source line of the record
  // at Index (a walk that reaches either end of the program stops one
  // record short of it).
  void LineBounds(int32_t Index, int32_t &First, int32_t &Last) const;
  // The dispatcher's address of code record Index.
  int32_t CodeAddress(int32_t Index) const { return ByteAddressedCode ? 2 * Index : Index; }
  bool IsCall(int32_t Index) const;

  // --- the debugger interface
  void WriteRegister(int32_t Address, int32_t Value) override;
  int32_t ExecuteInstruction() override { return 0; }
  bool CanStepOut() override { return Dbg && Dbg->CanStepOut(); }
  void JumpToInterrupt(int32_t) override {}
  void FlushRam() override {}
  void ReadEeprom() override;
  void ReadCode() override;
  void ReadRam() override;
  void WriteEeprom() override;
  int32_t StepOver() override;
  int32_t StepInto() override;
  int32_t RunToCursor(const std::string &FileName, int32_t Line) override;
  void Stop() override;
  void Poll() override;
  bool AdvancedBreakpointsEnabled() override { return Dbg && Dbg->AdvancedBreakpointsEnabled; }
  void SetPeripheralFreeze(bool Value) override;

protected:
  struct TLayout {
    int32_t CallKind, GotoKind, PclAddress, LastRamAddress;
  };
  TIcdDebugger(TMcuInfo *AMcu, bool Pic18, const TLayout &Layout);
  uint8_t HandlerSlot(int32_t Kind) const override { return uint8_t(Kind >= 0 && Kind < 255 ? Kind : 255); }

  // Start with the entry found: PC on it, the register file, its change
  // marks and the cycle count cleared.
  void ResetForStart(int32_t EntryPC);
  // Clears the change marks and copies every RAM byte that differs from the
  // dispatcher's mirror into the register file with its mark.
  void CopyRam();
  // SyncAfterHalt's steps 1-3: 0, 1 (PC outside the program), -1 (not
  // running: nothing to do) or SyncCommandGoesOn (a Step Over that began on
  // a call stopped behind it, still on its line: the step goes on over the
  // rest of the line, as the simulators' Step Over does).
  int32_t TakeHaltPosition();
  // The step range of the record at Index: one instruction in the
  // disassembly view, else its source line.
  void StepRange(int32_t Index, int32_t &First, int32_t &Last) const;
  void ArmStepRange(int32_t First, int32_t Last);
  // The EEPROM addresses the windows and the engine exchange.
  int32_t EepromBytes() const;

  const TLayout FLayout;
  // The line (first and last record) a Step Over that began on a call
  // steps over; -1 when none.
  int32_t FCallStepFirst = -1, FCallStepLast = -1;
};
