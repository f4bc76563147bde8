// TPic18ICDDebugger: the debugger interface over the in-circuit debugger
// for PIC18 and PIC18FJ targets (byte-addressed code: PC is a byte
// address, the record index PC / 2). After a halt it reads back only the
// RAM ranges that hold watched variables, merged into as few ranges as
// possible. Its advanced breakpoints are the dispatcher's pages.
#pragma once
#include <vector>

#include "debugger/unIcdDebugger.h"

class TPic18ICDDebugger : public TIcdDebugger {
public:
  explicit TPic18ICDDebugger(TMcuInfo *AMcu);

  // The RAM that SyncAfterHalt reads back; built by Start.
  std::vector<TRange> RamRanges;

  void UpdateDisassemblyMode() override;
  // 0 running from reset toward a breakpoint at the entry; 1 device
  // unknown or no connection; 2 the ".dbg" is no ICD build.
  int32_t Start() override;
  int32_t StepOver() override;
  int32_t StepInto() override;
  int32_t StepOut() override;
  int32_t Run() override;
  int32_t RunToCursor(const std::string &FileName, int32_t Line) override;
  // 0, or 1 when the target halted outside the program.
  int32_t SyncAfterHalt() override;
  void ShowAdvancedBreakpoints() override { Dbg->ShowAdvancedBreakpoints(); }
  void HideAdvancedBreakpoints() override { Dbg->HideAdvancedBreakpoints(); }
  void ListAdvancedBreakpoints(TStringList &List) override { Dbg->ListAdvancedBreakpoints(List); }

  // The byte address the GOTO at record 0 jumps to; 0 when record 0 is no
  // GOTO.
  int32_t EntryAddress() const;
};
