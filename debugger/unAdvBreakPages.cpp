/*
 * Turns clicks on the advanced-breakpoint pages and the engine's break settings into control
 * states, and the control states back into settings. NewAdvPageState gives the starting state, and
 * ShowSettings resets the groups in use before it fills them from a settings record. Check marks
 * are the source of truth: UpdateControlStates derives the enabled flags from them, so a mark must
 * be set before that call. CollectSettings reads the page into a record, and
 * ListEnabledBreakpoints reads that record, not the page, so edits show in the list only after
 * collecting.
 */
#include "unAdvBreakPages.h"

#include <algorithm>

#include "debugger/unWatchMemory.h"
#include "platform/NumberText.h"

int32_t TAdvPageState::GroupsUsed() const {
  // The clamp keeps the loops inside the PIC18F page's groups: a count of 5 gives 3, and a
  // negative count gives 0, so no group is visited.
  return Kind == TAdvPageKind::Pic18F ? std::clamp(BreakpointCount, 0, 3) : 5;
}

namespace {

TAdvControl Control(bool enabled, const std::string &text = "", bool checked = false) {
  return TAdvControl{enabled, checked, text};
}

// Sets defaults without applying the enable rules: both group boxes stay enabled here and are
// disabled only once UpdateControlStates runs with neither break box checked.
void EmptyGroup(TAdvGroupState &g) {
  g.ProgMemBox = Control(true);
  g.ProgMemGroup = Control(true);
  g.ProgMemLabel = Control(false, "Address");
  g.ProgMemEdit = Control(false, "0000");
  g.FileRegBox = Control(true);
  g.FileRegGroup = Control(true);
  g.FileRegLabel = Control(false, "Address");
  g.FileRegEdit = Control(false, "000");
  g.ReadAccess = Control(false, "", true);
  g.WriteAccess = Control(false);
  g.EqualBox = Control(false);
  g.EqualGroup = Control(false);
  g.EqualLabel = Control(false, "Value");
  g.EqualEdit = Control(false, "00");
  g.PassLabel = Control(false, "Passcount");
  g.PassEdit = Control(false, "1");
}

bool Chosen(const TAdvGroupState &g) { return g.ProgMemBox.Checked || g.FileRegBox.Checked; }

// Touches only the enabled flag, so a control that is disabled keeps its check mark and text, and
// readers of the state must allow for that.
void Enable(bool on, std::initializer_list<TAdvControl *> controls) {
  for (TAdvControl *c : controls) c->Enabled = on;
}

std::string HexText(uint32_t value, int digits) { return IntToHex(value, digits); }

// Slots and groups share the index n, which starts at 1. A slot that is not enabled is skipped and
// keeps the empty look that ResetControls gave it.
template <int N>
void ShowSlots(TAdvPageState &S, const TAdvBreakSettings<N> &Settings) {
  ResetControls(S);
  for (int32_t n = 1; n <= std::min(S.GroupsUsed(), N); ++n) {
    const size_t k = size_t(n);
    if (!Settings.Enabled[k]) continue;
    TAdvGroupState &g = S.Groups[k];
    if (Settings.FileRegisterBreak[k]) {
      g.FileRegBox.Checked = true;
      UpdateControlStates(S, n, TAdvBox::FileReg);
      g.FileRegEdit.Text = HexText(Settings.RegisterAddress[k], 3);
      g.EqualEdit.Text = HexText(Settings.Value[k], 2);
      g.EqualBox.Checked = Settings.ValueEqual[k];
      // Opens the value fields if the equal box was just checked. The rules run again below
      // because the choice of read or write access decides whether the equal box is enabled.
      UpdateControlStates(S, n, TAdvBox::Other);
      g.WriteAccess.Checked = Settings.WriteAccess[k];
      g.ReadAccess.Checked = !Settings.WriteAccess[k];
      UpdateControlStates(S, n, TAdvBox::Other);
    } else {
      g.ProgMemBox.Checked = true;
      UpdateControlStates(S, n, TAdvBox::ProgMem);
      g.ProgMemEdit.Text = HexText(Settings.Address[k], 4);
    }
    // The record holds the pass count less one: a stored 0 shows as 1, and 255 shows as 256.
    g.PassEdit.Text = IntToText(int32_t(Settings.PassCount[k]) + 1);
  }
  S.StackEvent.Checked = Settings.StackEvent;
}

template <int N>
void CollectSlots(const TAdvPageState &S, TAdvBreakSettings<N> &Settings) {
  for (int32_t n = 1; n <= std::min(S.GroupsUsed(), N); ++n) {
    const size_t k = size_t(n);
    const TAdvGroupState &g = S.Groups[k];
    Settings.Enabled[k] = Chosen(g);
    Settings.FileRegisterBreak[k] = Settings.Enabled[k] && g.FileRegBox.Checked;
    const auto address = HexCellText(g.ProgMemEdit.Text);
    Settings.Address[k] = address ? uint32_t(*address) : TForm_Dbg::EmptyAddress18F;
    Settings.RegisterAddress[k] = uint16_t(HexCellText(g.FileRegEdit.Text).value_or(0));
    Settings.Value[k] = uint8_t(HexCellText(g.EqualEdit.Text).value_or(0));
    // The check mark alone is not enough: after a switch to write access the equal box is disabled
    // but stays checked, and the comparison must then be off.
    Settings.ValueEqual[k] = g.EqualBox.Enabled && g.EqualBox.Checked;
    Settings.WriteAccess[k] = g.WriteAccess.Checked;
    // Kept in one byte: a count of 0 becomes 255.
    Settings.PassCount[k] = uint8_t(TextToIntDef(g.PassEdit.Text, 1) - 1);
  }
  // The page has no control for these two, so collecting overwrites whatever the record held.
  Settings.SingleStep = false;
  Settings.FreezePeripherals = true;
  Settings.StackEvent = S.StackEvent.Checked;
}

template <int N>
void ListSlots(const TAdvPageState &S, const TAdvBreakSettings<N> &Settings, TStringList &List) {
  for (int32_t n = 1; n <= std::min(S.GroupsUsed(), N); ++n)
    if (Settings.Enabled[size_t(n)]) List.Add("advanced breakpoint " + IntToText(n));
}

}  // namespace

TAdvPageState NewAdvPageState(TAdvPageKind Kind, int32_t BreakpointCount) {
  TAdvPageState S;
  S.Kind = Kind;
  S.BreakpointCount = BreakpointCount;
  for (TAdvGroupState &g : S.Groups) EmptyGroup(g);
  S.StackEvent = Control(false);
  S.WdtEvent = Control(false);
  S.SleepEvent = Control(true, "", true);
  S.Stopwatch = Control(true);
  S.HaltStart = Control(false);
  S.HaltStop = Control(false);
  S.ResetStopwatch = Control(false, "", true);
  S.StopwatchEdit = Control(true, "0");
  return S;
}

void UpdateControlStates(TAdvPageState &S, int32_t n, TAdvBox Box) {
  // Tests against the groups the page has, not those in use, so group 3 of a PIC18F page still
  // answers clicks when the breakpoint count is 2.
  if (n < 1 || n > S.GroupsMade()) return;
  TAdvGroupState &g = S.Groups[size_t(n)];
  // At most one of the two break kinds is chosen.
  if (Box == TAdvBox::ProgMem && g.ProgMemBox.Checked) g.FileRegBox.Checked = false;
  // The box just clicked wins and the other loses its mark. With Other, neither mark changes and
  // only the enabled flags are worked out anew.
  if (Box == TAdvBox::FileReg && g.FileRegBox.Checked) g.ProgMemBox.Checked = false;
  const bool pm = g.ProgMemBox.Checked && g.ProgMemBox.Enabled;
  Enable(pm, {&g.ProgMemLabel, &g.ProgMemEdit, &g.ProgMemGroup});
  const bool fr = g.FileRegBox.Checked && g.FileRegBox.Enabled;
  Enable(fr, {&g.FileRegLabel, &g.FileRegEdit, &g.FileRegGroup, &g.ReadAccess, &g.WriteAccess});
  g.EqualBox.Enabled = fr && g.ReadAccess.Checked;
  bool equal = fr && g.EqualBox.Checked;
  // On this page write access closes the value fields even while the equal box keeps its mark.
  if (S.Kind == TAdvPageKind::Pic18FJ) equal = equal && g.ReadAccess.Checked;
  Enable(equal, {&g.EqualLabel, &g.EqualEdit, &g.EqualGroup});
  Enable(Chosen(g), {&g.PassLabel, &g.PassEdit});
  // The stopwatch runs from breakpoint 2 to breakpoint 3.
  if (S.Kind == TAdvPageKind::Pic18FJ)
    Enable(Chosen(S.Groups[2]) && Chosen(S.Groups[3]),
           {&S.Stopwatch, &S.HaltStart, &S.HaltStop, &S.ResetStopwatch, &S.StopwatchEdit});
}

void StopwatchClicked(TAdvPageState &S) {
  Enable(S.Stopwatch.Checked, {&S.HaltStart, &S.HaltStop, &S.ResetStopwatch, &S.StopwatchEdit});
}

// Groups beyond those in use, the event boxes and the stopwatch check marks are left as they are.
void ResetControls(TAdvPageState &S) {
  for (int32_t n = 1; n <= S.GroupsUsed(); ++n) {
    TAdvGroupState &g = S.Groups[size_t(n)];
    EmptyGroup(g);
    UpdateControlStates(S, n, TAdvBox::ProgMem);
    UpdateControlStates(S, n, TAdvBox::FileReg);
  }
}

void ShowSettings(TAdvPageState &S, const TAdvBreakSettings18F &Settings) { ShowSlots(S, Settings); }

void ShowSettings(TAdvPageState &S, const TAdvBreakSettings18FJ &Settings) {
  ShowSlots(S, Settings);
  S.WdtEvent.Checked = Settings.WdtEvent;
  S.SleepEvent.Checked = Settings.SleepEvent;
  S.Stopwatch.Checked = Settings.StopwatchEnabled;
  // Must come after ShowSlots, whose rules set the enabled flags of these same controls from
  // breakpoints 2 and 3; the last call decides.
  StopwatchClicked(S);
  S.HaltStart.Checked = Settings.StopwatchEnabled && Settings.HaltOnStart;
  S.HaltStop.Checked = Settings.StopwatchEnabled && Settings.HaltOnStop;
  S.ResetStopwatch.Checked = Settings.StopwatchEnabled && Settings.ResetStopwatchOnRun;
}

void CollectSettings(const TAdvPageState &S, TAdvBreakSettings18F &Settings) { CollectSlots(S, Settings); }

void CollectSettings(const TAdvPageState &S, TAdvBreakSettings18FJ &Settings) {
  CollectSlots(S, Settings);
  Settings.WdtEvent = S.WdtEvent.Checked;
  Settings.SleepEvent = S.SleepEvent.Checked;
  Settings.StopwatchEnabled = S.Stopwatch.Checked;
  Settings.StopwatchStart = 0;
  // The halt and reset options count only with the stopwatch on, as in ShowSettings, so options
  // stored with it off are cleared by showing and collecting.
  Settings.HaltOnStart = S.Stopwatch.Checked && S.HaltStart.Checked;
  Settings.HaltOnStop = S.Stopwatch.Checked && S.HaltStop.Checked;
  Settings.ResetStopwatchOnRun = S.Stopwatch.Checked && S.ResetStopwatch.Checked;
}

void ListEnabledBreakpoints(const TAdvPageState &S, const TAdvBreakSettings18F &Settings, TStringList &List) {
  ListSlots(S, Settings, List);
}

void ListEnabledBreakpoints(const TAdvPageState &S, const TAdvBreakSettings18FJ &Settings, TStringList &List) {
  ListSlots(S, Settings, List);
  if (Settings.SleepEvent) List.Add("advanced breakpoint on SLEEP");
}
