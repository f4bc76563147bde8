// Configuration bytes of the PIC18 device forms: one TConfigTable per form
// shape (the tables are data, in unConfigTables18.cpp) and one engine that
// creates the configuration controls, shows the fourteen configuration
// bytes in them and collects the bytes back.
//
// Configuration byte n (n = 0 to 13, CONFIG1L to CONFIG7H) lives in
// ProgramImage at 0x300000 + n; the controls are a view of those bytes.
//
// A TConfigControl row is one control of the form:
//   combo box  its item index is the value of the field
//              (byte and FieldMask) shr Shift; the items are in value order.
//              A list whose items do not stand in value order has Values,
//              the field value of each item: a value in the list shows its
//              item, one that is not shows the item of its own index.
//              A list shorter than the field's range (the 11-item
//              oscillator lists) has MaxItem: a larger index shows as
//              that item, and is collected as it.
//   check box  a one-bit field, checked when the bit is 0 (protected).
// A TConfigTable adds the byte rules: DefaultBytes have no control and are
// collected from the device's DefaultConfig; ForcedOnes are set in a
// collected byte whatever the controls show; CaptionHandler names the
// handler that rewrites dependent captions or item texts.
//
// Invariants every table keeps (tests check them over all 17 tables):
// - rows of one byte have disjoint field masks, and ForcedOnes bits lie
//   outside them;
// - a combo box has one item per field value, except the lists with
//   MaxItem or Values; item texts may repeat (each keeps its own value);
// - Values, where given, has one distinct field value per item;
// - a check box covers one bit;
// - every byte 0 to 13 is built from rows (and ForcedOnes) or is a
//   DefaultByte, never both.
//
// Showing masks the image byte with the device's ConfigMask first, so bits
// outside it never change a control; collecting builds a controlled byte
// from ForcedOnes and its rows alone, so bits no row covers come out 0.
//
// Controls created (their names and texts become the window's widgets):
//   ScrollBox_Configs  per combo row a label "Label_" + the name after
//                      "ComboBox_" and the combo box;
//   ScrollBox_CPs      the three protection frames GroupBox_CP,
//                      GroupBox_WRT and GroupBox_EBTR with their check
//                      boxes (a frame may hold none);
//   SpeedButton_CONFIGclr  "Clear".
// GroupBox_ID, which the form adds, stands inside the configuration group
// box unless the table says it stands below it (IdBoxOutside).
// A control a device hides stays in the table: it is shown and collected
// like a visible one.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "programmer/unFormControls.h"

namespace Pic18 {

constexpr int ConfigByteCount = 14;
constexpr uint32_t ConfigAddress = 0x300000;
constexpr uint32_t IdAddress = 0x200000;
constexpr int IdBytes = 8;
using TConfigBytes = std::array<uint8_t, ConfigByteCount>;
using TItemList = std::span<const char *const>;

enum class TConfigKind : uint8_t { ComboBox, CheckBox };

// The protection frame of a check box.
enum class TFrame : uint8_t { None, CodeProtect, WriteProtect, ReadProtect };

struct TConfigControl {
  const char *ControlName = "";  // ComboBox_FOSC, CheckBox_CP0
  TConfigKind Kind = TConfigKind::ComboBox;
  uint8_t ConfigByte = 0;
  uint8_t FieldMask = 0;
  uint8_t Shift = 0;
  int8_t MaxItem = -1;       // -1: the list covers the field's range
  const char *Label = "";    // combo box: its label; check box: its designed caption
  TItemList Items;           // combo box items, index = value
  TFrame Frame = TFrame::None;
  std::span<const uint8_t> Values;  // combo box: the field value of each item; empty: its index
};

enum class TCaptionHandler : uint8_t {
  None,
  BootBlock16K,  // ComboBox_BBSIZChange, 16 KB blocks
  BootBlock8K,   // ComboBox_BBSIZChange, 8 KB blocks
  Postscaler,    // ComboBox_FOSCSelect: ComboBox_CPUDIV texts follow the oscillator
};

struct TConfigTable {
  const char *Name = "";  // "PIC18F8722 shape"
  std::span<const TConfigControl> Controls;
  std::span<const uint8_t> DefaultBytes;
  TConfigBytes ForcedOnes{};
  TCaptionHandler CaptionHandler = TCaptionHandler::None;
  const char *CodeProtectCaption = "Code Protect (External Read protect)";
  bool IdBoxOutside = false;  // GroupBox_ID below GroupBox_ConfigBits, not inside it

  bool IsDefaultByte(int n) const;
};

// A caption of one device that differs from its shape's.
struct TCaptionOverride {
  const char *Control;
  const char *Caption;
};

// The label beside a combo row: "Label_" + the name after the kind prefix.
std::string ConfigLabelName(const TConfigControl &row);
// The frame group box of a check box ("GroupBox_CP", ...).
const char *FrameName(TFrame frame);

// Adds the table's controls inside `parent` (a group box that exists):
// combo boxes without a selection, check boxes unchecked with their
// designed captions (or the device's); a control the device hides (and a
// hidden combo box's label) is not visible.
// Throws std::invalid_argument for a name used twice.
void CreateConfigControls(const TConfigTable &table, std::span<const TCaptionOverride> captions,
                          std::span<const char *const> hidden, const std::string &parent, TFormControls &controls);

// Image bytes to controls (ShowConfigWords without the caption handler).
void ShowConfigControls(const TConfigTable &table, const TConfigBytes &image, const TConfigBytes &configMask,
                        TFormControls &controls);

// Controls to bytes (CollectConfigWords).
TConfigBytes CollectConfigControls(const TConfigTable &table, const TConfigBytes &defaults,
                                   const TFormControls &controls);

// The bits of each byte that some row covers, or ForcedOnes set.
TConfigBytes ConfigCoveredBits(const TConfigTable &table);

// ComboBox_BBSIZChange: the captions of the boot-block and block-0 boxes of
// the three frames for the item ComboBox_BBSIZ shows. Nothing for a table
// without a boot-block handler or an index the handler does not name.
void BootBlockCaptions(const TConfigTable &table, TFormControls &controls);

// What configuration bytes keep from being read over ICSP (a protected
// block reads as 0): the program memory of every code-protect box that the
// bytes check (its bit clear and implemented), as its caption names it
// ("Code 00800-01FFF"; the boot block and block 0 as the boot-block size of
// the bytes makes them), cut to the program memory; and the data EEPROM
// (CheckBox_CPD). The captions are the assembler's ranges
// (test_protection_ranges.cpp).
struct TByteRange {
  uint32_t First = 0, Last = 0;  // inclusive
};
struct TReadProtection {
  std::vector<TByteRange> Code;
  bool Eeprom = false;
  bool Protects(uint32_t address) const;
};
TReadProtection ReadProtection(const TConfigTable &table, std::span<const TCaptionOverride> captions,
                               const TConfigBytes &config, const TConfigBytes &implemented, uint32_t programSize);

// ComboBox_FOSCSelect: the four ComboBox_CPUDIV texts for the oscillator
// item shown; the selection stays.
void PostscalerTexts(TFormControls &controls);
// The texts for an oscillator item: with or without the 96 MHz PLL.
bool OscillatorUsesPll(int item);

}  // namespace Pic18
