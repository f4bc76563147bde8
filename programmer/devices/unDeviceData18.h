// The 43 PIC18 device forms of the newer template as data: one TDeviceData
// row per device (named after its form class, TForm_18F8722), its form
// shape (which configuration table and layout its form has) and its
// programming group (which variant of the programming algorithm it runs).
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

// The 17 form shapes, named after their first device.
enum class TShape : uint8_t {
  F8722, F6722, F8490, F8410, F4680, F4585, F4580, F4550, F4455,
  F4620, F4525, F4520, F4420, F4610, F4515, F4510, F4410,
};

// The programming groups: which variant row (unProgram18.h) a device runs.
enum class TProgrammingGroup : uint8_t {
  F8722,  // PIC18F8722 and 6722 families: data EEPROM, their own erase key
  F8490,  // PIC18F8490 and 8410 families: no EEPROM, WREN writes
  F4680,  // PIC18F2xxx/4xxx with data EEPROM
  F4610,  // PIC18F2xxx/4xxx without data EEPROM
};

struct TDeviceData {
  // The per-device constants of the forms.
  uint32_t WriteBlock = 0;   // bytes per program-memory write row: 8, 16, 32 or 64
  uint32_t ProgramSize = 0;  // bytes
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
  uint8_t TableWritesPerPacket = 4;  // 4 or 8 table writes per write packet
  // The configuration bits the chip implements, per byte (the assembler's
  // processor data); verify compares ConfigMask and these.
  TConfigBytes Implemented{};
  std::span<const char *const> HiddenBoxes;      // check boxes the form does not show
  std::span<const TCaptionOverride> Captions;    // check-box captions that differ from the shape's

  const TConfigTable &Config() const;
  bool HasEeprom() const { return EepromSize > 0; }
  // "PIC18F8722" -> "18F8722".
  std::string ShortName() const;
  // The bits a verify compares in configuration byte k.
  uint8_t CompareMask(int k) const { return uint8_t(ConfigMask[size_t(k)] & Implemented[size_t(k)]); }
};

// The shape's configuration table and name.
const TConfigTable &ShapeConfig(TShape shape);

// Every device, in the order of the device list.
std::span<const TDeviceData> Devices18();
// By name, ignoring case, with or without "PIC"; "PIC18F6410" gives the
// PIC18F6490. nullptr when unknown.
const TDeviceData *FindDevice18(std::string_view name);

// The configuration tables.
extern const TConfigTable ConfigTable8722, ConfigTable6722, ConfigTable8490, ConfigTable8410, ConfigTable4680,
    ConfigTable4585, ConfigTable4580, ConfigTable4550, ConfigTable4455, ConfigTable4620, ConfigTable4525,
    ConfigTable4520, ConfigTable4420, ConfigTable4610, ConfigTable4515, ConfigTable4510, ConfigTable4410;

}  // namespace Pic18
