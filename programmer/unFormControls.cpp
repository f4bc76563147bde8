/*
 * Keeps the state of a form's controls and timers apart from any widget. The Set methods are the
 * program's own changes: they store the state and report it through OnChanged. The User methods
 * stand for user actions: they refuse a control that is disabled, itself or through a parent, and
 * after OnChanged also run the control's OnChange. Timers are built from single clock callbacks,
 * each tick scheduling the next.
 */
#include "unFormControls.h"

#include <stdexcept>

#include "platform/StrUtils.h"

TFormTimer::TFormTimer(TClock &clock, std::string name, int intervalMs, std::function<void()> onTimer)
    : OnTimer(std::move(onTimer)), FClock(clock), FName(std::move(name)), FInterval(intervalMs) {}

TFormTimer::~TFormTimer() {
  // The scheduled callback holds this object's address, so it must not outlive the timer; the
  // clock must still exist here.
  if (FPending) FClock.Cancel(FPending);
}

// Cancelling first keeps at most one callback outstanding, so arming a running timer restarts its
// period. An interval of 0 or less waits 1 ms.
void TFormTimer::Arm() {
  if (FPending) FClock.Cancel(FPending);
  FPending = FClock.After(Milliseconds(FInterval > 0 ? FInterval : 1), [this] { Fire(); });
}

void TFormTimer::Fire() {
  // This callback is used up; clearing its id keeps Arm from cancelling it.
  FPending = 0;
  if (!FEnabled) return;
  // Arming before the handler also lets the handler stop the timer or change its interval:
  // SetEnabled(false) cancels the tick just scheduled. Armed afterwards, the timer would run on
  // regardless.
  Arm();  // the next period runs from this tick, as a window timer's does
  if (OnTimer) OnTimer();
}

void TFormTimer::SetInterval(int ms) {
  FInterval = ms;
  if (FEnabled) Arm();
}

void TFormTimer::SetEnabled(bool on) {
  FEnabled = on;
  if (on) {
    Arm();
  } else if (FPending) {
    FClock.Cancel(FPending);
    FPending = 0;
  }
}

TControl &TFormControls::Add(const std::string &name, TControlKind kind, const std::string &parent) {
  // Controls and timers share one set of names, so a name finds at most one of them.
  if (Find(name) || FindTimer(name)) throw std::invalid_argument("control \"" + name + "\" already exists");
  // The parent must already be there, so group boxes are added before their contents.
  if (!parent.empty() && (!Find(parent) || Find(parent)->Kind != TControlKind::GroupBox))
    throw std::invalid_argument("control \"" + name + "\": \"" + parent + "\" is no group box");
  auto c = std::make_unique<TControl>();
  c->Name = name;
  c->Kind = kind;
  c->Parent = parent;
  FControls.push_back(std::move(c));
  // The list holds pointers, so this reference stays valid when later additions make the vector
  // grow.
  return *FControls.back();
}

TFormTimer &TFormControls::AddTimer(const std::string &name, int intervalMs, std::function<void()> onTimer) {
  if (Find(name) || FindTimer(name)) throw std::invalid_argument("control \"" + name + "\" already exists");
  FTimers.push_back(std::make_unique<TFormTimer>(FClock, name, intervalMs, std::move(onTimer)));
  return *FTimers.back();
}

TControl *TFormControls::Find(const std::string &name) {
  for (auto &c : FControls)
    if (SameText(c->Name, name)) return c.get();
  return nullptr;
}

const TControl *TFormControls::Find(const std::string &name) const {
  return const_cast<TFormControls *>(this)->Find(name);
}

TControl &TFormControls::operator[](const std::string &name) {
  TControl *c = Find(name);
  if (!c) throw std::out_of_range("no control \"" + name + "\"");
  return *c;
}

const TControl &TFormControls::operator[](const std::string &name) const {
  return const_cast<TFormControls &>(*this)[name];
}

TFormTimer *TFormControls::FindTimer(const std::string &name) {
  for (auto &t : FTimers)
    if (SameText(t->Name(), name)) return t.get();
  return nullptr;
}

TFormTimer &TFormControls::Timer(const std::string &name) {
  TFormTimer *t = FindTimer(name);
  if (!t) throw std::out_of_range("no timer \"" + name + "\"");
  return *t;
}

TControl &TFormControls::Get(const std::string &name, TControlKind kind) {
  TControl &c = (*this)[name];
  if (c.Kind != kind) throw std::invalid_argument("control \"" + name + "\" is of another kind");
  return c;
}

void TFormControls::Changed(const TControl &c) {
  if (OnChanged) OnChanged(c);
}

void TFormControls::SetText(const std::string &name, const std::string &text) {
  TControl &c = (*this)[name];
  if (c.Kind == TControlKind::ComboBox) {
    // A drop-down list shows only its items: the text selects the item.
    int index = -1;
    // The match is exact and the first of equal items wins. Text that is no item leaves the box
    // with no selection and empty text.
    for (size_t i = 0; i < c.Items.size(); ++i)
      if (c.Items[i] == text) {
        index = int(i);
        break;
      }
    c.ItemIndex = index;
    c.Text = index < 0 ? "" : text;
  } else {
    // A MaxLength of 0 means no limit; only edits are cut.
    c.Text = c.Kind == TControlKind::Edit && c.MaxLength > 0 ? text.substr(0, size_t(c.MaxLength)) : text;
  }
  Changed(c);
}

void TFormControls::SetChecked(const std::string &name, bool checked) {
  TControl &c = (*this)[name];
  if (c.Kind != TControlKind::CheckBox && c.Kind != TControlKind::RadioButton)
    throw std::invalid_argument("control \"" + name + "\" has no check state");
  c.Checked = checked;
  Changed(c);
}

void TFormControls::SetEnabled(const std::string &name, bool enabled) {
  TControl &c = (*this)[name];
  c.Enabled = enabled;
  Changed(c);
}

void TFormControls::SetVisible(const std::string &name, bool visible) {
  TControl &c = (*this)[name];
  c.Visible = visible;
  Changed(c);
}

void TFormControls::SetItems(const std::string &name, std::vector<std::string> items) {
  TControl &c = Get(name, TControlKind::ComboBox);
  c.Items = std::move(items);
  // The old index would point into the replaced list, so the selection is dropped and has to be
  // set again after the items.
  c.ItemIndex = -1;
  c.Text.clear();
  Changed(c);
}

void TFormControls::SetItemIndex(const std::string &name, int index) {
  TControl &c = Get(name, TControlKind::ComboBox);
  // An index out of range clears the selection here, whereas UserSelect refuses it and changes
  // nothing.
  c.ItemIndex = index >= 0 && index < int(c.Items.size()) ? index : -1;
  c.Text = c.ItemIndex < 0 ? "" : c.Items[size_t(c.ItemIndex)];
  Changed(c);
}

// Walks up the parents: one disabled group box disables everything inside it, though the controls
// keep their own Enabled flag. An unknown name or parent gives false, and the depth limit ends the
// walk if parents ever form a loop.
bool TFormControls::EffectivelyEnabled(const std::string &name) const {
  const TControl *c = Find(name);
  for (int depth = 0; c && depth < 64; ++depth) {
    if (!c->Enabled) return false;
    if (c->Parent.empty()) return true;
    c = Find(c->Parent);
  }
  return false;
}

bool TFormControls::UserSelect(const std::string &name, int index) {
  TControl &c = Get(name, TControlKind::ComboBox);
  if (!EffectivelyEnabled(name) || index < 0 || index >= int(c.Items.size())) return false;
  c.ItemIndex = index;
  c.Text = c.Items[size_t(index)];
  // The display is told before the handler runs, so whatever the handler sets is reported after
  // this change and not overwritten by it.
  Changed(c);
  if (c.OnChange) c.OnChange();
  return true;
}

bool TFormControls::UserCheck(const std::string &name, bool checked) {
  TControl &c = (*this)[name];
  if (c.Kind != TControlKind::CheckBox && c.Kind != TControlKind::RadioButton)
    throw std::invalid_argument("control \"" + name + "\" has no check state");
  if (!EffectivelyEnabled(name)) return false;
  if (c.Kind == TControlKind::RadioButton) {
    if (!checked) return false;  // a radio button is cleared only by a sibling
    // Checked siblings in the same group are cleared and reported before this button is set, so
    // two are not shown checked at once. Their own OnChange does not run; only the chosen button's
    // does, once the whole group is settled.
    for (auto &other : FControls)
      if (other.get() != &c && other->Kind == TControlKind::RadioButton && SameText(other->Parent, c.Parent) &&
          other->Checked) {
        other->Checked = false;
        Changed(*other);
      }
  }
  c.Checked = checked;
  Changed(c);
  if (c.OnChange) c.OnChange();
  return true;
}

bool TFormControls::UserEdit(const std::string &name, const std::string &text) {
  TControl &c = Get(name, TControlKind::Edit);
  if (!EffectivelyEnabled(name)) return false;
  c.Text = c.MaxLength > 0 ? text.substr(0, size_t(c.MaxLength)) : text;
  Changed(c);
  if (c.OnChange) c.OnChange();
  return true;
}

bool TFormControls::UserKey(const std::string &name, char key) {
  TControl &c = Get(name, TControlKind::Edit);
  if (!EffectivelyEnabled(name)) return false;
  // The filter sees Backspace too, so one that rejects '\b' blocks deleting.
  if (c.KeyFilter && !c.KeyFilter(key)) return false;
  if (key == '\b') {
    if (c.Text.empty()) return false;
    c.Text.pop_back();
  } else {
    // Checked for added characters only, so a full edit can still be shortened. Keys act at the
    // end of the text: with MaxLength 2, "3F" refuses "A" until a Backspace leaves "3".
    if (c.MaxLength > 0 && int(c.Text.size()) >= c.MaxLength) return false;
    c.Text += key;
  }
  Changed(c);
  if (c.OnChange) c.OnChange();
  return true;
}
