// Configuration words of the 12-bit and 14-bit device forms: one table of
// TConfigControl rows per form layout, and one engine that creates the
// controls, shows the words in them and collects the words from them.
//
// A row is one control of the form's "Configuration Bits" box:
//   Field     a combo box whose item index is the value of bits High..Low
//   SplitOsc  an oscillator combo box: item-index bits 1-0 are word bits 1-0,
//             item-index bit 2 is word bit 4
//   TwoWords  a combo box over one bit in each of the two words: item-index
//             bit 1 is word 1 bit High, item-index bit 0 is word 2 bit Low
//   Radio     a radio button of group Group: shown checked when
//             (word and Mask) = Value; collecting ORs in Set
// A table gives per word the bits that collecting always sets (ForcedOnes)
// and the bits that showing looks at (ShowMask; the word is ANDed with it
// first).
//
// Showing sets every combo box's item index and every radio button's check
// state from its own test, so a value that no button of a group matches
// leaves the whole group unchecked. The group's box then remembers the bits
// it was shown with (its Tag), and collecting gives those bits back: a word
// read from a device or a HEX file is never turned into other protection
// by a collect. A radio button that does not take part (a choice the device
// does not have) is never checked and never collected.
//
// Collecting builds each word from its ForcedOnes and the contributions of
// the rows; bits that no row covers and that are not forced come out 0.
//
// The control names and texts are the forms' own; they become the object
// names and texts of the window's widgets. Every row's label stands in a
// label "Label_" + the row's name without its kind prefix (Label_FOSC), and
// a radio group's in "Label_" + its group (Label_CP); the buttons of a group
// sit in the group box "GroupBox_" + the group (GroupBox_CP).
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "programmer/unFormControls.h"

enum class TConfigKind : uint8_t { Field, SplitOsc, TwoWords, Radio };

using TItemList = std::span<const char *const>;

struct TConfigControl {
  const char *Control = "";  // ComboBox_FOSC, RadioButton_CP0, ...
  const char *Label = "";    // the label beside it ("Code Protect" beside a radio group)
  uint8_t Word = 1;          // 1 or 2
  TConfigKind Kind = TConfigKind::Field;
  uint8_t High = 0, Low = 0;  // Field: bits High..Low; TwoWords: word-1 bit, word-2 bit
  TItemList Items;           // combo boxes, in index order
  // Radio buttons.
  const char *Group = "";    // "CP", "WRT"
  const char *Caption = "";
  uint16_t Mask = 0, Value = 0, Set = 0;
  bool Disabled = false;     // shown disabled (the user cannot choose it)
  bool TakesPart = true;     // false: neither shown nor collected

  // The bits of word `w` (1 or 2) that the row covers.
  uint16_t Bits(int w) const;
};

struct TConfigTable {
  const char *Name = "";  // the layout, for messages: "PIC16F877A group"
  std::span<const TConfigControl> Rows;
  uint8_t Words = 1;
  std::array<uint16_t, 2> ForcedOnes{};
  std::array<uint16_t, 2> ShowMask{0xFFFF, 0xFFFF};
};

// A caption or item list of one device that differs from its layout's.
struct TCaptionOverride {
  const char *Control = "";
  const char *Caption = nullptr;  // radio button caption
  TItemList Items;                // combo box items (empty: unchanged)
};

using TConfigWords = std::array<uint16_t, 2>;

// The label control and the radio group box of a row.
std::string ConfigLabelName(const TConfigControl &row);
std::string RadioGroupBoxName(const TConfigControl &row);

// The item texts and caption of a row on a device.
TItemList ConfigItems(const TConfigControl &row, std::span<const TCaptionOverride> overrides);
const char *ConfigCaption(const TConfigControl &row, std::span<const TCaptionOverride> overrides);

// Adds the table's controls inside `parent` (a group box that exists):
// labels, combo boxes without a selection, radio group boxes and buttons
// (unchecked; disabled where the row says). Throws std::invalid_argument
// for a name used twice.
void CreateConfigControls(const TConfigTable &table, std::span<const TCaptionOverride> overrides,
                          const std::string &parent, TFormControls &controls);

// Shows the words in the controls.
void ShowConfigControls(const TConfigTable &table, const TConfigWords &words, TFormControls &controls);

// The words the controls give.
TConfigWords CollectConfigControls(const TConfigTable &table, const TFormControls &controls);

// The bits of each word that some row taking part shows and collects: a
// collect carries these from the image, and gives every other bit its
// forced value (1 or 0).
TConfigWords ConfigShownBits(const TConfigTable &table);

// The bits of each word that some row covers or that are forced.
TConfigWords ConfigCoveredBits(const TConfigTable &table);
