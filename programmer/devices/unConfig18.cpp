/*
 * Builds the configuration controls from a table, shows the configuration bytes in them and
 * collects them back, with each row's mask and shift used in both directions. CreateConfigControls
 * comes first, since the other functions find the controls by name. ShowConfigControls does not
 * touch dependent texts: BootBlockCaptions and PostscalerTexts read the item indexes now shown, so
 * they belong after it and after a change of those items. ReadProtection works without controls:
 * it takes the boot-block size from the bytes and reads address ranges out of the same captions
 * the boxes display.
 */
#include "unConfig18.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Pic18 {

namespace {

// The name after the kind prefix: "ComboBox_FOSC" -> "FOSC".
std::string Suffix(const char *control) {
  const char *bar = std::strchr(control, '_');
  return bar ? std::string(bar + 1) : std::string(control);
}

const char *CaptionOf(const TConfigControl &row, std::span<const TCaptionOverride> captions) {
  // The first override that names the control wins; without one the row's own label is the
  // caption.
  for (const TCaptionOverride &o : captions)
    if (std::strcmp(o.Control, row.ControlName) == 0) return o.Caption;
  return row.Label;
}

bool IsHidden(const TConfigControl &row, std::span<const char *const> hidden) {
  for (const char *h : hidden)
    if (std::strcmp(h, row.ControlName) == 0) return true;
  return false;
}

// Captions of the boot-block and block-0 boxes per item index.
struct TBootCaptions {
  const char *BootBlock, *Block0;
};
// Indexed by the item of ComboBox_BBSIZ. Items 2 and 3 have the same texts, so both need an entry
// to stay within the bounds check. ReadProtection parses these strings, so their form "Code
// first-last" in hex matters beyond display.
constexpr TBootCaptions Boot16K[] = {{"Code 00000-007FF", "Code 00800-03FFF"},
                                     {"Code 00000-00FFF", "Code 01000-03FFF"},
                                     {"Code 00000-01FFF", "Code 02000-03FFF"},
                                     {"Code 00000-01FFF", "Code 02000-03FFF"}};
constexpr TBootCaptions Boot8K[] = {{"Code 00000-007FF", "Code 00800-01FFF"},
                                    {"Code 00000-00FFF", "Code 01000-01FFF"}};

constexpr const char *BootBlockBoxes[] = {"CheckBox_CPB", "CheckBox_WRTB", "CheckBox_EBTRB"};
constexpr const char *Block0Boxes[] = {"CheckBox_CP0", "CheckBox_WRT0", "CheckBox_EBTR0"};

constexpr const char *PostscalerPrimary[] = {"No postscaler", "Primary osc. /2", "Primary osc. /3",
                                             "Primary osc. /4"};
constexpr const char *PostscalerPll[] = {"96 MHz PLL /2", "96 MHz PLL /3", "96 MHz PLL /4", "96 MHz PLL /6"};

}  // namespace

bool TConfigTable::IsDefaultByte(int n) const {
  for (uint8_t b : DefaultBytes)
    if (b == n) return true;
  return false;
}

std::string ConfigLabelName(const TConfigControl &row) { return "Label_" + Suffix(row.ControlName); }

const char *FrameName(TFrame frame) {
  switch (frame) {
    case TFrame::CodeProtect: return "GroupBox_CP";
    case TFrame::WriteProtect: return "GroupBox_WRT";
    case TFrame::ReadProtect: return "GroupBox_EBTR";
    case TFrame::None: break;
  }
  return "";
}

void CreateConfigControls(const TConfigTable &table, std::span<const TCaptionOverride> captions,
                          std::span<const char *const> hidden, const std::string &parent, TFormControls &controls) {
  controls.Add("ScrollBox_Configs", TControlKind::GroupBox, parent);
  controls.Add("ScrollBox_CPs", TControlKind::GroupBox, parent);
  // The frames are added before the rows, because the check boxes name them as their parent.
  controls.Add("GroupBox_CP", TControlKind::GroupBox, "ScrollBox_CPs").Text = table.CodeProtectCaption;
  controls.Add("GroupBox_WRT", TControlKind::GroupBox, "ScrollBox_CPs").Text = "Table Write Protect";
  controls.Add("GroupBox_EBTR", TControlKind::GroupBox, "ScrollBox_CPs").Text = "Table Read Protect";
  for (const TConfigControl &row : table.Controls) {
    if (row.Kind == TConfigKind::ComboBox) {
      TControl &label = controls.Add(ConfigLabelName(row), TControlKind::Label, "ScrollBox_Configs");
      label.Text = row.Label;
      // A hidden control is still created, as showing and collecting go through every row of the
      // table and look its control up.
      label.Visible = !IsHidden(row, hidden);
      TControl &combo = controls.Add(row.ControlName, TControlKind::ComboBox, "ScrollBox_Configs");
      for (const char *item : row.Items) combo.Items.push_back(item);
      combo.Visible = label.Visible;
      continue;
    }
    TControl &box = controls.Add(row.ControlName, TControlKind::CheckBox, FrameName(row.Frame));
    box.Text = CaptionOf(row, captions);
    box.Visible = !IsHidden(row, hidden);
  }
  TControl &clear = controls.Add("SpeedButton_CONFIGclr", TControlKind::Button, parent);
  clear.Text = "Clear";
}

void ShowConfigControls(const TConfigTable &table, const TConfigBytes &image, const TConfigBytes &configMask,
                        TFormControls &controls) {
  for (const TConfigControl &row : table.Controls) {
    const uint8_t v = uint8_t(image[row.ConfigByte] & configMask[row.ConfigByte] & row.FieldMask);
    if (row.Kind == TConfigKind::CheckBox) {
      // A clear bit means protected, hence the check. A bit outside configMask has been masked to
      // 0 and shows as checked too.
      controls.SetChecked(row.ControlName, v == 0);
      continue;
    }
    const int value = v >> row.Shift;
    // Without Values the field value is the index. With Values {0, 2, 3}, value 3 shows item 2,
    // while value 1 is not listed and keeps index 1.
    int index = value;
    for (size_t i = 0; i < row.Values.size(); ++i)
      if (row.Values[i] == value) index = int(i);
    // With MaxItem 10, a field value of 13 shows item 10, and a later collect then gives 10 rather
    // than 13.
    if (row.MaxItem >= 0 && index > row.MaxItem) index = row.MaxItem;
    controls.SetItemIndex(row.ControlName, index);
  }
}

TConfigBytes CollectConfigControls(const TConfigTable &table, const TConfigBytes &defaults,
                                   const TFormControls &controls) {
  TConfigBytes bytes{};
  for (int n = 0; n < ConfigByteCount; ++n) {
    // Such a byte has no control, so it comes from the device's defaults and skips ForcedOnes and
    // the rows.
    if (table.IsDefaultByte(n)) {
      bytes[size_t(n)] = defaults[size_t(n)];
      continue;
    }
    uint8_t b = table.ForcedOnes[size_t(n)];
    for (const TConfigControl &row : table.Controls) {
      if (row.ConfigByte != n) continue;
      const TControl &c = controls[row.ControlName];
      if (row.Kind == TConfigKind::CheckBox) {
        // The reverse of showing: an unchecked box sets its bit, a checked one leaves it 0.
        if (!c.Checked) b = uint8_t(b | row.FieldMask);
      } else if (c.ItemIndex >= 0) {
        // An index past the end of Values counts as field value 0. A combo box without a selection
        // never gets here and adds no bits.
        const int value = row.Values.empty() ? c.ItemIndex
                          : size_t(c.ItemIndex) < row.Values.size() ? row.Values[size_t(c.ItemIndex)]
                                                                    : 0;
        // With Shift 1 and FieldMask 0x0E, value 5 gives 0x0A; the mask keeps a larger value from
        // spilling into other fields.
        b = uint8_t(b | ((value << row.Shift) & row.FieldMask));
      }
    }
    bytes[size_t(n)] = b;
  }
  return bytes;
}

TConfigBytes ConfigCoveredBits(const TConfigTable &table) {
  TConfigBytes bits = table.ForcedOnes;
  // DefaultBytes are not added here, so a byte without rows shows only its ForcedOnes.
  for (const TConfigControl &row : table.Controls) bits[row.ConfigByte] |= row.FieldMask;
  return bits;
}

void BootBlockCaptions(const TConfigTable &table, TFormControls &controls) {
  std::span<const TBootCaptions> captions;
  if (table.CaptionHandler == TCaptionHandler::BootBlock16K) captions = Boot16K;
  else if (table.CaptionHandler == TCaptionHandler::BootBlock8K) captions = Boot8K;
  else return;
  const int index = controls["ComboBox_BBSIZ"].ItemIndex;
  // With no selection or an item outside the list, the captions stay as they were.
  if (index < 0 || size_t(index) >= captions.size()) return;
  // A form need not have all of these boxes, so each is looked up before its text is set.
  for (const char *box : BootBlockBoxes)
    if (controls.Find(box)) controls.SetText(box, captions[size_t(index)].BootBlock);
  for (const char *box : Block0Boxes)
    if (controls.Find(box)) controls.SetText(box, captions[size_t(index)].Block0);
}

bool TReadProtection::Protects(uint32_t address) const {
  for (const TByteRange &r : Code)
    if (address >= r.First && address <= r.Last) return true;
  return false;
}

TReadProtection ReadProtection(const TConfigTable &table, std::span<const TCaptionOverride> captions,
                               const TConfigBytes &config, const TConfigBytes &implemented, uint32_t programSize) {
  // The boot-block size item the bytes give, for the captions that follow it.
  std::span<const TBootCaptions> boot;
  if (table.CaptionHandler == TCaptionHandler::BootBlock16K) boot = Boot16K;
  else if (table.CaptionHandler == TCaptionHandler::BootBlock8K) boot = Boot8K;
  // Stays -1 for a table without ComboBox_BBSIZ, and the captions are then used as they are.
  int bootItem = -1;
  for (const TConfigControl &row : table.Controls)
    if (std::strcmp(row.ControlName, "ComboBox_BBSIZ") == 0) bootItem = (config[row.ConfigByte] & row.FieldMask) >> row.Shift;
  auto isOneOf = [](const char *name, std::span<const char *const> names) {
    for (const char *n : names)
      if (std::strcmp(n, name) == 0) return true;
    return false;
  };
  TReadProtection p;
  for (const TConfigControl &row : table.Controls) {
    if (row.Kind != TConfigKind::CheckBox || row.Frame != TFrame::CodeProtect) continue;
    // Only a bit that is implemented and clear protects. Without the first test an unimplemented
    // bit that reads 0 would count as protection.
    if (!(implemented[row.ConfigByte] & row.FieldMask) || (config[row.ConfigByte] & row.FieldMask)) continue;
    // Handled before the caption is parsed, since this box stands for the data EEPROM and gives no
    // program range.
    if (std::strcmp(row.ControlName, "CheckBox_CPD") == 0) {
      p.Eeprom = true;
      continue;
    }
    const char *caption = CaptionOf(row, captions);
    // The boot-block size decides over a device's own caption for these boxes, as it does in
    // BootBlockCaptions.
    if (bootItem >= 0 && size_t(bootItem) < boot.size()) {
      if (isOneOf(row.ControlName, BootBlockBoxes)) caption = boot[size_t(bootItem)].BootBlock;
      if (isOneOf(row.ControlName, Block0Boxes)) caption = boot[size_t(bootItem)].Block0;
    }
    // "Code 00800-01FFF" or "00800-01FFF".
    const char *range = std::strncmp(caption, "Code ", 5) == 0 ? caption + 5 : caption;
    char *end = nullptr;
    const uint32_t first = uint32_t(std::strtoul(range, &end, 16));
    // A caption that has no "-" right after its first number names no range and is skipped.
    if (!end || *end != '-') continue;
    // "Code 00800-03FFF" with a programSize of 0x2000 gives 0x800 to 0x1FFF. A block that starts
    // beyond the program memory ends up with first above last and is dropped below.
    const uint32_t last = std::min(uint32_t(std::strtoul(end + 1, nullptr, 16)), programSize - 1);
    if (first <= last) p.Code.push_back({first, last});
  }
  return p;
}

bool OscillatorUsesPll(int item) {
  switch (item) {
    case 2: case 3: case 6: case 7: case 14: case 15: return true;
    default: return false;
  }
}

void PostscalerTexts(TFormControls &controls) {
  // Read before SetItems replaces the list, then set again, so the selection does not depend on
  // what SetItems does to it. Both lists have four texts, so the index keeps its meaning.
  const int selected = controls["ComboBox_CPUDIV"].ItemIndex;
  // No oscillator selected (-1) falls to the default case and gives the primary texts.
  const auto &texts = OscillatorUsesPll(controls["ComboBox_FOSC"].ItemIndex) ? PostscalerPll : PostscalerPrimary;
  controls.SetItems("ComboBox_CPUDIV", std::vector<std::string>(std::begin(texts), std::end(texts)));
  controls.SetItemIndex("ComboBox_CPUDIV", selected);
}

}  // namespace Pic18
