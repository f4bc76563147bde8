// The state logic of the advanced-breakpoint pages of the PIC18F and
// PIC18FJ families (the windows TForm_AdvBrk_18F and TForm_AdvBrk_18FJ
// show it): every control's checked and enabled state and its text, with
// the page's rules as pure functions over that state. The windows hold one
// TAdvPageState, hand each click and edit to these functions and show the
// state again.
//
// Each page has one group of controls per hardware breakpoint (3 on the
// PIC18F page, 5 on the PIC18FJ page): a program-memory break at an
// address, or a file-register break on read or write access, optionally
// only when the register holds a value, each with a pass count. The
// PIC18FJ page adds event breakpoints and the stopwatch options.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "icd/Unit_Dbg.h"
#include "platform/TStringList.h"

enum class TAdvPageKind { Pic18F, Pic18FJ };

// One control as the page shows it.
struct TAdvControl {
  bool Enabled = true;
  bool Checked = false;
  std::string Text;
};

// The controls of one breakpoint group ("…" + n on the page).
struct TAdvGroupState {
  TAdvControl ProgMemBox;    // CheckBox_BrkProgMem  "Program Memory Break"
  TAdvControl ProgMemGroup;  // GroupBox_BrkProgMem
  TAdvControl ProgMemLabel;  // Label_BrkProgMem     "Address"
  TAdvControl ProgMemEdit;   // Edit_BrkProgMem      4 hexadecimal digits
  TAdvControl FileRegBox;    // CheckBox_BrkFileReg  "File Register Break"
  TAdvControl FileRegGroup;  // GroupBox_BrkFileReg
  TAdvControl FileRegLabel;  // Label_BrkFileReg     "Address"
  TAdvControl FileRegEdit;   // Edit_BrkFileReg      3 hexadecimal digits
  TAdvControl ReadAccess;    // RadioButton_BrkFileRegRD "Read Access"
  TAdvControl WriteAccess;   // RadioButton_BrkFileRegWR "Write Access"
  TAdvControl EqualBox;      // CheckBox_FileRegEQ   "File Register Equal"
  TAdvControl EqualGroup;    // GroupBox_FileRegEQ
  TAdvControl EqualLabel;    // Label_FileRegEQ      "Value"
  TAdvControl EqualEdit;     // Edit_FileRegEQ       2 hexadecimal digits
  TAdvControl PassLabel;     // Label_Passcount      "Passcount"
  TAdvControl PassEdit;      // Edit_BrkPassCnt      decimal
};

struct TAdvPageState {
  TAdvPageKind Kind = TAdvPageKind::Pic18F;
  // The hardware breakpoints the page offers (the dispatcher sets it).
  int32_t BreakpointCount = 3;
  std::array<TAdvGroupState, 6> Groups{};  // 1..5; [0] unused
  TAdvControl StackEvent;      // "Break on Stack Over/Underflow"
  // The PIC18FJ page only.
  TAdvControl WdtEvent;        // "Break on Watchdog Timer"
  TAdvControl SleepEvent;      // "Break on SLEEP"
  TAdvControl Stopwatch;       // "Enable Stopwatch"
  TAdvControl HaltStart;       // "Halt on Start Condition (Breakpoint 2)"
  TAdvControl HaltStop;        // "Halt on Stop Condition (Breakpoint 3)"
  TAdvControl ResetStopwatch;  // "Reset Stopwatch on Run"
  TAdvControl StopwatchEdit;   // the count after a halt

  // The groups the page has (3 or 5).
  int32_t GroupsMade() const { return Kind == TAdvPageKind::Pic18F ? 3 : 5; }
  // The groups that resetting, showing, collecting and listing go over:
  // the PIC18F page's count (at most its three groups), all five on the
  // PIC18FJ page.
  int32_t GroupsUsed() const;
};

// The state at creation: every group as the page first shows it.
TAdvPageState NewAdvPageState(TAdvPageKind Kind, int32_t BreakpointCount);

// The box whose click the rules answer: the program-memory box, the
// file-register box, or another control of the group (the equal box, the
// two radio buttons).
enum class TAdvBox { ProgMem, FileReg, Other };

// The enable rules of group n after a click on Box (no effect for a group
// the page does not have).
void UpdateControlStates(TAdvPageState &S, int32_t n, TAdvBox Box);
// A click on "Enable Stopwatch" (PIC18FJ): the halt boxes, "Reset
// Stopwatch on Run" and the count follow its check mark.
void StopwatchClicked(TAdvPageState &S);
// Every group used back to empty breaks, then the rules.
void ResetControls(TAdvPageState &S);
void ShowSettings(TAdvPageState &S, const TAdvBreakSettings18F &Settings);
void ShowSettings(TAdvPageState &S, const TAdvBreakSettings18FJ &Settings);
// The page into the engine's record; slots beyond the groups used keep
// their values. Texts that are no number give the defaults (0x1FFFFE for
// a program address, 0 for a register or value, a pass count of 1).
void CollectSettings(const TAdvPageState &S, TAdvBreakSettings18F &Settings);
void CollectSettings(const TAdvPageState &S, TAdvBreakSettings18FJ &Settings);
// "advanced breakpoint n" for each enabled slot n in the groups used, in
// increasing n; on the PIC18FJ page then "advanced breakpoint on SLEEP"
// when the SLEEP event is set.
void ListEnabledBreakpoints(const TAdvPageState &S, const TAdvBreakSettings18F &Settings, TStringList &List);
void ListEnabledBreakpoints(const TAdvPageState &S, const TAdvBreakSettings18FJ &Settings, TStringList &List);
