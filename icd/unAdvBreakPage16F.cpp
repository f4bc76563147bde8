/*
 * Converts the page's state to and from slot 1 of the engine's settings record and keeps the
 * enabled flags in step with the tick box.
 */
#include "unAdvBreakPage16F.h"

#include "platform/NumberText.h"
#include "platform/StrUtils.h"

void UpdateControlStates(TAdvPage16FState &S) { S.LabelEnabled = S.EditEnabled = S.Checked; }

void ResetControls(TAdvPage16FState &S) {
  // Each pass sets the same fields, so a count of 3 gives the same result as 1, and a count of 0
  // leaves the state untouched.
  for (int32_t n = 1; n <= S.BreakpointCount; ++n) {
    S.GroupEnabled = true;
    S.Address = "0000";
    S.Checked = false;
    UpdateControlStates(S);
  }
}

void ShowSettings(TAdvPage16FState &S, const TAdvBreakSettings16F &Settings) {
  ResetControls(S);
  if (S.BreakpointCount < 1 || !Settings.Enabled[1]) return;
  S.Checked = true;
  UpdateControlStates(S);
  // Only the low 16 bits fit the four digits: 0x12345 shows as 2345.
  S.Address = IntToHex(Settings.Address[1] & 0xFFFF, 4);
}

void CollectSettings(const TAdvPage16FState &S, TAdvBreakSettings16F &Settings) {
  Settings.Enabled[1] = S.Checked;
  const std::string text = Trim(S.Address);
  const bool hex = !text.empty() && text.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
  // The $ prefix marks the text as hexadecimal, so "12" gives 18; empty text takes
  // EmptyAddress16F.
  Settings.Address[1] = hex ? uint32_t(TextToIntDef("$" + text, 0x1FFF)) : TForm_Dbg::EmptyAddress16F;
  Settings.FileRegisterBreak[1] = false;
  Settings.RegisterAddress[1] = 0;
  Settings.Value[1] = 0;
  Settings.ValueEqual[1] = false;
  Settings.WriteAccess[1] = false;
  Settings.PassCount[1] = 0;
  Settings.SingleStep = false;
  Settings.FreezePeripherals = true;
  Settings.StackEvent = false;
}
