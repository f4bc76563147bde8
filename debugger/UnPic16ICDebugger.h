// TPic16ICDDebugger: the debugger interface over the in-circuit debugger
// for PIC16 targets (word-addressed code: PC is the record index). Step
// Out and the advanced-breakpoint page are not offered on this family.
//
// Start arms a breakpoint at the target of the reset vector's GOTO (its
// page bits taken from the PCLATH writes before it), so a session begins
// halted at the program's entry, as on PIC18.
#pragma once
#include "debugger/unIcdDebugger.h"

class TPic16ICDDebugger : public TIcdDebugger {
public:
  explicit TPic16ICDDebugger(TMcuInfo *AMcu);

  void UpdateDisassemblyMode() override {}
  // 0 running from reset; 1 device unknown or no connection; 2 the ".dbg"
  // is no ICD build.
  int32_t Start() override;
  int32_t StepOut() override { return 0; }
  int32_t Run() override;
  // 0, or 1 when the target halted outside the program.
  int32_t SyncAfterHalt() override;
  void ShowAdvancedBreakpoints() override {}
  void HideAdvancedBreakpoints() override {}
  void ListAdvancedBreakpoints(TStringList &) override {}

  // The record index of the first GOTO among records 0..3 (0 when none)
  // and the word address it jumps to (-1 when none).
  void FindEntry(int32_t &Index, int32_t &Target) const;
};
