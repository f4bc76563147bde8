// The building blocks of the PIC18 configuration tables (unConfigTables18
// and unConfigTables18Older): constexpr row makers, row lists edited at
// compile time, and the item lists the two templates share.
#pragma once
#include <array>
#include <bit>
#include <initializer_list>
#include <span>
#include <string_view>

#include "unConfig18.h"

namespace Pic18::ConfigRows {

// Builds the rows of PIC18 configuration tables, each tying a form control to a masked field in
// one configuration byte. The makers derive the shift from the mask, so the two cannot disagree,
// but a mask needs at least one bit set: 0x1E gives shift 1 and 0x40 gives 6. Rows are gathered in
// a list, and a variant list is derived from an existing one by control name, leaving the source
// untouched. The shared item texts run in order of field value, starting at 0.
inline constexpr TConfigControl Combo(const char *name, const char *label, uint8_t byte, uint8_t mask,
                                      TItemList items, int8_t maxItem = -1) {
  return {name, TConfigKind::ComboBox, byte, mask, uint8_t(std::countr_zero(mask)), maxItem, label, items,
          TFrame::None, {}};
}
// A combo box whose items stand for the field values `values`.
inline constexpr TConfigControl ComboValues(const char *name, const char *label, uint8_t byte, uint8_t mask,
                                            TItemList items, std::span<const uint8_t> values, int8_t maxItem = -1) {
  // Starts as a plain combo, whose Values is empty, and then attaches the list, for fields whose
  // codes do not simply count up from 0 with the items.
  TConfigControl row = Combo(name, label, byte, mask, items, maxItem);
  row.Values = values;
  return row;
}
inline constexpr TConfigControl Check(const char *name, TFrame frame, const char *caption, uint8_t byte,
                                      uint8_t mask) {
  return {name, TConfigKind::CheckBox, byte, mask, uint8_t(std::countr_zero(mask)), -1, caption, {}, frame, {}};
}
inline constexpr TFrame CP = TFrame::CodeProtect, WRT = TFrame::WriteProtect, EBTR = TFrame::ReadProtect;

// The rows of one table, built at compile time.
struct TRowList {
  // Room for 56 rows; only the first Count are real, the rest are default rows. One row too many
  // in a compile-time list stops the build, because the index leaves the array during constant
  // evaluation.
  std::array<TConfigControl, 56> Rows{};
  size_t Count = 0;
  constexpr void Add(const TConfigControl &r) { Rows[Count++] = r; }
  constexpr void Add(std::span<const TConfigControl> rows) {
    for (const TConfigControl &r : rows) Add(r);
  }
  constexpr void Add(std::initializer_list<TConfigControl> rows) {
    for (const TConfigControl &r : rows) Add(r);
  }
  // The span points into this object, so the list must outlive it; do not keep a span taken from a
  // temporary list.
  constexpr std::span<const TConfigControl> Span() const { return {Rows.data(), Count}; }
};

// `rows` without the rows of `names`.
inline constexpr TRowList Without(std::span<const TConfigControl> rows, std::initializer_list<const char *> names) {
  TRowList t;
  for (const TConfigControl &r : rows) {
    bool drop = false;
    // The string_view compares the text; two plain char pointers would compare addresses. A name
    // that matches no row is ignored without an error.
    for (const char *name : names) drop = drop || std::string_view(name) == r.ControlName;
    if (!drop) t.Add(r);
  }
  return t;
}

// `rows` with each row of `replacements` in place of the row of its name.
inline constexpr TRowList Replacing(std::span<const TConfigControl> rows,
                                    std::initializer_list<TConfigControl> replacements) {
  TRowList t;
  for (const TConfigControl &r : rows) {
    TConfigControl row = r;
    // Order and row count stay as they were. If two replacements share a name the later one wins,
    // and one that matches no row has no effect.
    for (const TConfigControl &n : replacements)
      if (std::string_view(n.ControlName) == r.ControlName) row = n;
    t.Add(row);
  }
  return t;
}

// Item lists of both templates.
inline constexpr const char *DisabledEnabled[] = {"Disabled", "Enabled"};
// For bits that are active when clear, such as DEBUG: 0 selects "Enabled".
inline constexpr const char *EnabledDisabled[] = {"Enabled", "Disabled"};
inline constexpr const char *Postscale[] = {"1:1",    "1:2",    "1:4",    "1:8",    "1:16",    "1:32",
                                            "1:64",   "1:128",  "1:256",  "1:512",  "1:1024",  "1:2048",
                                            "1:4096", "1:8192", "1:16384", "1:32768"};
inline constexpr const char *LowVoltage[] = {"Disabled, RB5 is I/O", "Enabled, RB5 is PGM"};
inline constexpr const char *Mclr3[] = {"MCLR Disabled, RE3 Enabled", "RE3 Disabled, MCLR Enabled"};
inline constexpr const char *Ccp2RB3[] = {"CCP2 on RB3", "CCP2 on RC1"};
inline constexpr const char *PortBDigital[] = {"Digital I/O", "Analog Inputs"};
inline constexpr const char *Bor45[] = {"4.5 V", "4.2 V", "2.7 V", "2.0 V"};

// Rows of both templates.
inline constexpr TConfigControl FCMEN = Combo("ComboBox_FCMEN", "Fail-safe CLK Monitor", 1, 0x40, DisabledEnabled);
inline constexpr TConfigControl IESO = Combo("ComboBox_IESO", "INT. / EXT. Switch over", 1, 0x80, DisabledEnabled);
inline constexpr TConfigControl WDTEN = Combo("ComboBox_WDTEN", "Watchdog Timer", 3, 0x01, DisabledEnabled);
// Four bits for sixteen items: byte value 0x15 masked with 0x1E is 0x14, shifted right by 1 is 10,
// which is "1:1024".
inline constexpr TConfigControl WDTPS = Combo("ComboBox_WDTPS", "Watchdog Postscale", 3, 0x1E, Postscale);
inline constexpr TConfigControl DEBUG = Combo("ComboBox_DEBUG", "Background Debug", 6, 0x80, EnabledDisabled);
inline constexpr TConfigControl STVREN = Combo("ComboBox_STVREN", "Stack Overflow Reset", 6, 0x01, DisabledEnabled);
// The control name is ComboBox_LVP, and that is the name Without and Replacing match, not LVP_RB5.
inline constexpr TConfigControl LVP_RB5 = Combo("ComboBox_LVP", "Low Voltage Program", 6, 0x04, LowVoltage);

}  // namespace Pic18::ConfigRows
