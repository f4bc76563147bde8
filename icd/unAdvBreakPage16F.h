// The state logic of the PIC16 advanced-breakpoint page (the window
// TForm_AdvBrk_16F shows it): one program-memory breakpoint whose address
// the PIC16 engine loads into the target's break register while advanced
// breakpoints are on. Pure functions over the page's state.
#pragma once
#include <cstdint>
#include <string>

#include "Unit_Dbg.h"

struct TAdvPage16FState {
  // The groups the page works with (the dispatcher sets the device's
  // count); the page has only group 1.
  int32_t BreakpointCount = 1;
  bool Checked = false;       // CheckBox_BrkProgMem1 "Program Memory Break"
  bool GroupEnabled = true;   // GroupBox_BrkProgMem1
  bool LabelEnabled = false;  // Label_BrkProgMem1 "Address"
  bool EditEnabled = false;   // Edit_BrkProgMem1
  std::string Address = "0000";
};

// The label and the edit are enabled exactly when the box is ticked.
void UpdateControlStates(TAdvPage16FState &S);
// Group 1 back to an empty break, once per group the count names.
void ResetControls(TAdvPage16FState &S);
// ResetControls, then slot 1 of the record (with a count of at least 1).
void ShowSettings(TAdvPage16FState &S, const TAdvBreakSettings16F &Settings);
// Slot 1 from the page: the box, the address (0x1FFF when the edit holds
// no hexadecimal number); the slot's other fields 0, SingleStep False,
// FreezePeripherals True, no stack event.
void CollectSettings(const TAdvPage16FState &S, TAdvBreakSettings16F &Settings);
