/*
 * Turns a table of rows into form controls and moves configuration words through them both ways.
 * CreateConfigControls must run first, as showing and collecting look the controls up by the names
 * it gave them. ShowConfigControls takes the words apart into item indexes and check states, and
 * CollectConfigControls moves the same bits back, ORing the rows together. The two share the Tag
 * of each radio group box, which carries a group's bits from a show to a later collect.
 */
#include "unConfig1214.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// Both ends count: High 5 and Low 4 give ((1 << 2) - 1) << 4 = 0x30. The sum is done in unsigned
// int, so a full field 15..0 still gives 0xFFFF.
uint16_t FieldBits(int high, int low) { return uint16_t(((1u << (high - low + 1)) - 1) << low); }

// The name after the kind prefix: "ComboBox_FOSC" -> "FOSC".
std::string Suffix(const char *control) {
  const char *bar = std::strchr(control, '_');
  return bar ? std::string(bar + 1) : std::string(control);
}

bool Contains(const std::vector<std::string> &names, const std::string &name) {
  for (const std::string &n : names)
    if (n == name) return true;
  return false;
}

bool IsCombo(const TConfigControl &row) { return row.Kind != TConfigKind::Radio; }

// The bits a radio group carries: its mask and every Set of a button that
// takes part.
uint16_t GroupBits(const TConfigTable &table, const TConfigControl &row) {
  uint16_t bits = 0;
  for (const TConfigControl &r : table.Rows)
    if (r.Kind == TConfigKind::Radio && r.TakesPart && r.Word == row.Word && std::strcmp(r.Group, row.Group) == 0)
      bits |= uint16_t(r.Mask | r.Set);
  return bits;
}

}  // namespace

uint16_t TConfigControl::Bits(int w) const {
  switch (Kind) {
    case TConfigKind::Field: return w == Word ? FieldBits(High, Low) : 0;
    case TConfigKind::SplitOsc: return w == Word ? 0x13 : 0;
    // Such a row covers one bit in each word whatever its Word says, so Word is not tested here.
    case TConfigKind::TwoWords: return uint16_t(1u << (w == 1 ? High : Low));
    case TConfigKind::Radio: return w == Word && TakesPart ? uint16_t(Mask | Set) : 0;
  }
  return 0;
}

std::string ConfigLabelName(const TConfigControl &row) {
  return "Label_" + (row.Kind == TConfigKind::Radio ? std::string(row.Group) : Suffix(row.Control));
}

std::string RadioGroupBoxName(const TConfigControl &row) { return "GroupBox_" + std::string(row.Group); }

TItemList ConfigItems(const TConfigControl &row, std::span<const TCaptionOverride> overrides) {
  // An override that only changes the caption has no items and is passed over, so the layout's
  // list still applies.
  for (const TCaptionOverride &o : overrides)
    if (std::strcmp(o.Control, row.Control) == 0 && !o.Items.empty()) return o.Items;
  return row.Items;
}

const char *ConfigCaption(const TConfigControl &row, std::span<const TCaptionOverride> overrides) {
  for (const TCaptionOverride &o : overrides)
    if (std::strcmp(o.Control, row.Control) == 0 && o.Caption) return o.Caption;
  return row.Caption;
}

void CreateConfigControls(const TConfigTable &table, std::span<const TCaptionOverride> overrides,
                          const std::string &parent, TFormControls &controls) {
  for (const TConfigControl &row : table.Rows) {
    const std::string label = ConfigLabelName(row);
    // The buttons of a group share one label and one box, so only the group's first row adds them;
    // adding a name twice would throw.
    if (!controls.Find(label)) controls.Add(label, TControlKind::Label, parent).Text = row.Label;
    if (IsCombo(row)) {
      TControl &combo = controls.Add(row.Control, TControlKind::ComboBox, parent);
      for (const char *item : ConfigItems(row, overrides)) combo.Items.push_back(item);
      continue;
    }
    const std::string box = RadioGroupBoxName(row);
    if (!controls.Find(box)) controls.Add(box, TControlKind::GroupBox, parent);
    TControl &radio = controls.Add(row.Control, TControlKind::RadioButton, box);
    radio.Text = ConfigCaption(row, overrides);
    radio.Enabled = !row.Disabled && row.TakesPart;
  }
}

void ShowConfigControls(const TConfigTable &table, const TConfigWords &shown, TFormControls &controls) {
  const TConfigWords words{uint16_t(shown[0] & table.ShowMask[0]), uint16_t(shown[1] & table.ShowMask[1])};
  std::vector<std::string> groupsDone;
  for (const TConfigControl &row : table.Rows) {
    const uint16_t w = words[row.Word - 1];
    switch (row.Kind) {
      case TConfigKind::Field:
        controls.SetItemIndex(row.Control, (w & FieldBits(row.High, row.Low)) >> row.Low);
        break;
      case TConfigKind::SplitOsc:
        // Word bit 4 moves down to index bit 2: 0x12 gives 2 | 4 = item 6.
        controls.SetItemIndex(row.Control, (w & 3) | ((w & 0x10) >> 2));
        break;
      case TConfigKind::TwoWords:
        controls.SetItemIndex(row.Control, ((words[0] >> row.High) & 1) << 1 | ((words[1] >> row.Low) & 1));
        break;
      case TConfigKind::Radio: {
        // A row that takes no part is unchecked outright, even if its test matches.
        controls.SetChecked(row.Control, row.TakesPart && (w & row.Mask) == row.Value);
        const std::string box = RadioGroupBoxName(row);
        if (!Contains(groupsDone, box)) {
          groupsDone.push_back(box);
          // Written once per group and on each show, also when a button matches, so that no bits
          // of an earlier show linger.
          controls[box].Tag = w & GroupBits(table, row);
        }
        break;
      }
    }
  }
}

TConfigWords CollectConfigControls(const TConfigTable &table, const TFormControls &controls) {
  TConfigWords words = table.ForcedOnes;
  if (table.Words < 2) words[1] = 0;
  std::vector<std::string> checkedGroups;
  for (const TConfigControl &row : table.Rows) {
    const TControl &c = controls[row.Control];
    uint16_t &w = words[row.Word - 1];
    const int index = c.ItemIndex;
    switch (row.Kind) {
      case TConfigKind::Field:
        // Index -1 means no selection and adds nothing. The mask keeps an index too large for the
        // field out of the neighbouring bits.
        if (index >= 0) w |= uint16_t((index << row.Low) & FieldBits(row.High, row.Low));
        break;
      case TConfigKind::SplitOsc:
        // The reverse of the move in ShowConfigControls: item 6 gives 2 | 16 = 0x12.
        if (index >= 0) w |= uint16_t((index & 3) | ((index & 4) << 2));
        break;
      case TConfigKind::TwoWords:
        if (index >= 0) {
          words[0] |= uint16_t(((index >> 1) & 1) << row.High);
          words[1] |= uint16_t((index & 1) << row.Low);
        }
        break;
      case TConfigKind::Radio:
        if (row.TakesPart && c.Checked) {
          w |= row.Set;
          checkedGroups.push_back(RadioGroupBoxName(row));
        }
        break;
    }
  }
  // A group that shows no button gives back the bits it was shown with.
  std::vector<std::string> groupsDone;
  // This needs a pass of its own, because the checked button may be any row of its group. With
  // group bits 0x30, a word shown as 0x10 that no button matched left Tag 0x10, and 0x10 is ORed
  // back here; had a button been checked, its Set alone would count.
  for (const TConfigControl &row : table.Rows) {
    if (row.Kind != TConfigKind::Radio) continue;
    const std::string box = RadioGroupBoxName(row);
    if (Contains(checkedGroups, box) || Contains(groupsDone, box)) continue;
    groupsDone.push_back(box);
    words[row.Word - 1] |= uint16_t(controls[box].Tag & GroupBits(table, row));
  }
  return words;
}

TConfigWords ConfigShownBits(const TConfigTable &table) {
  TConfigWords bits{};
  for (const TConfigControl &row : table.Rows) {
    if (!row.TakesPart) continue;
    bits[0] |= row.Bits(1);
    bits[1] |= row.Bits(2);
  }
  // A bit that ShowMask hides reads as 0 when shown, so a collect cannot carry it.
  for (size_t w = 0; w < 2; ++w) bits[w] &= table.ShowMask[w];
  if (table.Words < 2) bits[1] = 0;
  return bits;
}

TConfigWords ConfigCoveredBits(const TConfigTable &table) {
  // Unlike ConfigShownBits, this counts forced bits and ignores ShowMask.
  TConfigWords bits = table.ForcedOnes;
  for (const TConfigControl &row : table.Rows) {
    bits[0] |= row.Bits(1);
    bits[1] |= row.Bits(2);
  }
  if (table.Words < 2) bits[1] = 0;
  return bits;
}
