// The state of a window's controls, kept apart from any widget toolkit: the
// device forms and the programmer link write combo indexes, check states,
// edit and label texts and timers here, and the windows bind widgets to it.
//
// Contract:
// - A control is found by name, ignoring case, as the forms find their ID
//   edits on the form by name. Names are unique within one TFormControls.
// - Program changes (Set...) change the value and tell the observers
//   (OnChanged: a window repaints its widget); they do not run the
//   control's OnChange handler.
// - User changes (User...) come from the window when the user acts: they
//   change the value as the widget would, then run the control's OnChange.
//   A disabled control (or one inside a disabled group box) ignores them.
// - Edits may limit their length (MaxLength) and filter typed characters
//   (KeyFilter: may change the character, false drops it) as the forms'
//   hexadecimal edits do.
// - Timers (TFormTimer) tick on the injectable clock, so they fire while an
//   operation waits and pumps, and in no real time in tests.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"

enum class TControlKind { Label, Edit, CheckBox, RadioButton, ComboBox, GroupBox, Button };

struct TControl {
  std::string Name;
  TControlKind Kind = TControlKind::Label;
  std::string Parent;  // the group box holding the control; "" for the form
  // Caption of a label, check box, radio button, group box or button; text
  // of an edit; text of a combo box's selected item.
  std::string Text;
  std::vector<std::string> Items;  // combo box items
  int ItemIndex = -1;              // combo box: -1 when nothing is selected
  bool Checked = false;
  bool Enabled = true;
  bool Visible = true;
  int MaxLength = 0;  // edits: 0 for no limit
  int Tag = 0;
  std::function<bool(char &)> KeyFilter;  // edits: typed characters
  std::function<void()> OnChange;         // the form's handler of a user change
};

// A window timer (interval in milliseconds) driven by a TClock: while
// enabled it calls OnTimer every Interval from the clock's pump.
class TFormTimer {
public:
  TFormTimer(TClock &clock, std::string name, int intervalMs, std::function<void()> onTimer = {});
  ~TFormTimer();
  TFormTimer(const TFormTimer &) = delete;
  TFormTimer &operator=(const TFormTimer &) = delete;

  const std::string &Name() const { return FName; }
  int Interval() const { return FInterval; }
  void SetInterval(int ms);  // restarts the period when enabled
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool on);  // enabling starts a new period
  int Tag = 0;
  std::function<void()> OnTimer;

private:
  void Arm();
  void Fire();
  TClock &FClock;
  std::string FName;
  int FInterval;
  bool FEnabled = false;
  int FPending = 0;  // the clock's timer id while armed
};

class TFormControls {
public:
  explicit TFormControls(TClock &clock) : FClock(clock) {}

  // Adds a control; throws std::invalid_argument for a name already used.
  TControl &Add(const std::string &name, TControlKind kind, const std::string &parent = "");
  TFormTimer &AddTimer(const std::string &name, int intervalMs, std::function<void()> onTimer = {});

  TControl *Find(const std::string &name);
  const TControl *Find(const std::string &name) const;
  // The named control; throws std::out_of_range naming it when missing.
  TControl &operator[](const std::string &name);
  const TControl &operator[](const std::string &name) const;
  TFormTimer *FindTimer(const std::string &name);
  TFormTimer &Timer(const std::string &name);

  const std::vector<std::unique_ptr<TControl>> &Controls() const { return FControls; }

  // Program changes: set the value, notify the observers.
  void SetText(const std::string &name, const std::string &text);
  void SetChecked(const std::string &name, bool checked);
  void SetEnabled(const std::string &name, bool enabled);
  void SetVisible(const std::string &name, bool visible);
  void SetItems(const std::string &name, std::vector<std::string> items);  // selects nothing
  void SetItemIndex(const std::string &name, int index);  // -1 or out of range selects nothing

  // Enabled, and every group box around it enabled.
  bool EffectivelyEnabled(const std::string &name) const;

  // User changes (false when the control ignored the action).
  bool UserSelect(const std::string &name, int index);
  bool UserCheck(const std::string &name, bool checked);  // a radio button clears its siblings
  bool UserEdit(const std::string &name, const std::string &text);  // cut to MaxLength
  bool UserKey(const std::string &name, char key);  // typed at the end; '\b' deletes

  // Called after every change of a control's value or state.
  std::function<void(const TControl &)> OnChanged;

private:
  void Changed(const TControl &c);
  TControl &Get(const std::string &name, TControlKind kind);
  TClock &FClock;
  std::vector<std::unique_ptr<TControl>> FControls;
  std::vector<std::unique_ptr<TFormTimer>> FTimers;
};
