// The PIC18 device forms as data: one TDeviceData row per device (named
// after its form class, TForm_18F8722), its form shape (which configuration
// table and layout its form has) and its programming group (which variant
// of the programming algorithm it runs). Two templates of forms share the
// rows, the tables and one engine:
//   - the newer template, 43 devices (Devices18): program memory written in
//     rows, the data EEPROM cell by cell;
//   - the older template, 36 devices (OlderDevices18): program memory
//     written as a stream of panels side by side (layouts A, B, C) or in
//     8-byte rows (layout D), the data EEPROM read in 8-byte blocks or byte
//     by byte. Its 13 sister devices (PIC18F252 of the PIC18F452 form and
//     the like) are rows of their own with their model's shape and group.
//
// Image map (ProgramImage, PIC18 byte addresses): program memory 0 ..
// ProgramSize - 1, the ID locations at 0x200000 .. 0x200007, configuration
// byte n at 0x300000 + n, the device ID bytes at 0x3FFFFE (low) and
// 0x3FFFFF (high). The data EEPROM is EepromImage, cell i at HEX address
// EepromHexAddress + i.
//
// The device list's "PIC18F6410" has no row of its own: it opens the
// PIC18F6490 form (FindDevice18 resolves it).
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "unConfig18.h"

namespace Pic18 {

// The form shapes, named after their first device: 17 of the newer
// template, then the 23 of the older one.
enum class TShape : uint8_t {
  F8722, F6722, F8490, F8410, F4680, F4585, F4580, F4550, F4455,
  F4620, F4525, F4520, F4420, F4610, F4515, F4510, F4410,
  F8680, F8585, F6680, F6585, F8720, F8620, F8520, F6720, F6620, F6520, F8621, F6621, F8525, F6525,
  F4539, F4439, F4431, F4331, F4320, F1320, F458, F452, F442,
};

// The programming groups: which variant row (unProgram18.h) a device runs.
enum class TProgrammingGroup : uint8_t {
  F8722,  // PIC18F8722 and 6722 families: data EEPROM, their own erase key
  F8490,  // PIC18F8490 and 8410 families: no EEPROM, WREN writes
  F4680,  // PIC18F2xxx/4xxx with data EEPROM
  F4610,  // PIC18F2xxx/4xxx without data EEPROM
  // The older template.
  F8680,  // panel stream; configuration in address order, WRTC again last
  F6585,  // as F8680; configuration byte by byte, each with its own pointer
  F8720,  // as F8680; program memory read last
  F8621,  // as F8680; configuration after a jump into the configuration space
  F4539,  // panels of 8 KB or less (PanelCount a fraction); one block per read run
  F4431,  // 8-byte rows; EEPROM byte by byte; default configuration after an erase
};

// How the row's program memory is given: the newer template's ProgramSize,
// or the older template's four layouts. A, B and C write PanelCount panels
// of PanelSize bytes side by side (C with a fractional PanelCount), D rows
// of WriteBlock bytes; B and D show the configuration through ConfigMask.
enum class TLayout : uint8_t { Newer, A, B, C, D };

struct TDeviceData {
  // The per-device constants of the forms.
  uint32_t WriteBlock = 0;   // bytes per program-memory write row: 8, 16, 32 or 64
  uint32_t ProgramSize = 0;  // bytes
  double PanelCount = 0;     // layouts A to C: ProgramSize = PanelCount x PanelSize, truncated
  uint32_t PanelSize = 0;    // layouts A to C: 8192
  uint32_t EepromHexAddress = 0xF00000;
  uint16_t EepromSize = 0;   // bytes; 0 without data EEPROM
  TConfigBytes DefaultConfig{};
  TConfigBytes ConfigMask{};  // the bits the form shows
  uint16_t DeviceId = 0;      // (DEVID2:DEVID1) shr 5
  const char *DeviceName = "";  // "PIC18F8722"

  // Ours.
  const char *ClassName = "";  // "TForm_18F8722"
  TShape Shape = TShape::F8722;
  TProgrammingGroup Group = TProgrammingGroup::F4680;
  TLayout Layout = TLayout::Newer;
  const char *Model = nullptr;  // a sister form's model class ("TForm_18F452"); nullptr for a model
  uint8_t TableWritesPerPacket = 4;  // 4 or 8 table writes per write packet
  // The configuration bits the chip implements, per byte (the assembler's
  // processor data); verify compares ConfigMask and these.
  TConfigBytes Implemented{};
  // Configuration controls the form does not show: check boxes, and combo
  // boxes (with their labels) of bits the chip lacks.
  std::span<const char *const> HiddenControls;
  std::span<const TCaptionOverride> Captions;    // check-box captions that differ from the shape's

  const TConfigTable &Config() const;
  bool HasEeprom() const { return EepromSize > 0; }
  bool Older() const { return Layout != TLayout::Newer; }
  // The panels of the program-memory stream: PanelCount rounded up.
  uint32_t StreamPanels() const;
  // "PIC18F8722" -> "18F8722".
  std::string ShortName() const;
  // The bits a verify compares in configuration byte k.
  uint8_t CompareMask(int k) const { return uint8_t(ConfigMask[size_t(k)] & Implemented[size_t(k)]); }
  // What the configuration bytes `config` keep from being read.
  TReadProtection ReadProtection(const TConfigBytes &config) const {
    return Pic18::ReadProtection(Config(), Captions, config, Implemented, ProgramSize);
  }
};

// The shape's configuration table and name.
const TConfigTable &ShapeConfig(TShape shape);

// The devices of the newer template, in the order of the device list.
std::span<const TDeviceData> Devices18();
// The devices of the older template, in the order of the device list.
std::span<const TDeviceData> OlderDevices18();
// By name in either template, ignoring case, with or without "PIC";
// "PIC18F6410" gives the PIC18F6490. nullptr when unknown.
const TDeviceData *FindDevice18(std::string_view name);

// The configuration tables of the newer template.
extern const TConfigTable ConfigTable8722, ConfigTable6722, ConfigTable8490, ConfigTable8410, ConfigTable4680,
    ConfigTable4585, ConfigTable4580, ConfigTable4550, ConfigTable4455, ConfigTable4620, ConfigTable4525,
    ConfigTable4520, ConfigTable4420, ConfigTable4610, ConfigTable4515, ConfigTable4510, ConfigTable4410;
// The configuration tables of the older template (unConfigTables18Older.cpp).
extern const TConfigTable ConfigTable8680, ConfigTable8585, ConfigTable6680, ConfigTable6585, ConfigTable8720,
    ConfigTable8620, ConfigTable8520, ConfigTable6720, ConfigTable6620, ConfigTable6520, ConfigTable8621,
    ConfigTable6621, ConfigTable8525, ConfigTable6525, ConfigTable4539, ConfigTable4439, ConfigTable4431,
    ConfigTable4331, ConfigTable4320, ConfigTable1320, ConfigTable458, ConfigTable452, ConfigTable442;

}  // namespace Pic18
