// The 63 device forms of the 12-bit and 14-bit cores as data: one
// TDeviceData row per device (named after its form class, TForm_16F877A),
// the traits of its group, and the variables that each device keeps for the
// program run.
//
// Groups. The members of a group share one form body and differ only in
// their row (sizes, device ID, captions). The sixteen groups of the larger
// set are named after their representatives (PIC16F877A group, ...); the
// seventeen devices of the smaller set fall into four shapes, and within a
// shape into groups whose operations differ (PIC16F84A against PIC16F84 and
// PIC16F83, PIC16F72 against the PIC16F77 group, ...).
//
// Word map of WordImage (index = word address):
//   14-bit:  program memory 0 .. ProgramWords - 1; ID locations IdAddress
//            (0x2000) .. + 3; device ID word 0x2006; configuration word 1 at
//            ConfigAddress (0x2007); 0x2008 holds configuration word 2
//            (Config2Address) or calibration word 1 (CalibrationAddress),
//            0x2009 calibration word 2 (Calibration2Address); the EEPROM area
//            from EepromHexAddress (0x2100), one byte a word; the OSCCAL word
//            of the PIC16F676 group at OscCalAddress = ProgramWords - 1.
//   12-bit:  program memory 0 .. ProgramWords - 1, the last word the OSCCAL
//            word where the device has one (OscCalAddress); ID locations at
//            IdAddress = ProgramWords .. + 3; the backup OSCCAL word at
//            OscCalBackupAddress = ProgramWords + 4; the configuration word at
//            ConfigAddress = 2 x ProgramWords - 1. In a HEX file the
//            configuration word stands at word 0xFFF (HexConfigAddress).
// NoAddress marks an address the device does not have.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "unConfig1214.h"

constexpr uint16_t NoAddress = 0xFFFF;

enum class TGroup1214 : uint8_t {
  // The sixteen groups of 46 devices.
  P16F946, P16F877A, P16F877, P16F872, P16F819, P16F785, P16F777, P16F716,
  P16F690, P16F639, P16F676, P16F648A, P16F628, P16F627, P16F505, P16F88,
  // The seventeen devices: 14-bit with EEPROM (PIC16F84A; PIC16F84, PIC16F83),
  // 14-bit without EEPROM (PIC16F77 group; PIC16F72), 12-bit (PIC16F59,
  // PIC16F57, PIC16F54), 12-bit with OSCCAL (PIC12F509, PIC12F508; PIC10F206
  // to PIC10F200, which have no oscillator control).
  P16F84A, P16F84, P16F77, P16F72, P16F59, P12F509, P10F206,
};

// What the frame, the HEX map and the buffer commands need to know of a
// group's memories.
enum class TShape1214 : uint8_t {
  Eeprom14,    // 14-bit with data EEPROM
  NoEeprom14,  // 14-bit without data EEPROM
  Plain12,     // 12-bit without calibration
  OscCal12,    // 12-bit with an OSCCAL word and its backup
};

// The calibration values a group carries beside its configuration.
enum class TCalibration1214 : uint8_t {
  None,
  Words946,    // CalibrationWords (variable) at 0x2008/0x2009; protect box; edits CALW1, CALW2
  Words785,    // CalibrationWords (variable) at 0x2008/0x2009; no box; the edits only display
  Default690,  // DefaultCalibration at 0x2008; protect box; edit CALW1
  Default639,  // DefaultCalibration, DefaultCalibration2 at 0x2008/0x2009; protect box; edits CALW1, CALW2
  OscCal676,   // OscCal (variable) at ProgramWords - 1, band-gap bits 13-12; protect box; edit OSCCAL, ComboBox_BG
  OscCal12,    // OscCal, OscCalBackup (variables); protect box; edits OSCCAL, OSCCALbkp; "Read OSCCAL"
};

// How Label_ProgMemSize shows the program memory.
enum class TSizeText1214 : uint8_t {
  Kilo,          // ProgramWords shr 10, " K"
  Words,         // ProgramWords, " Words"
  Instructions,  // ProgramWords, " Instructions"
};

struct TGroupTraits1214 {
  TGroup1214 Group;
  const char *Name;
  TShape1214 Shape;
  TCalibration1214 Calibration;
  const TConfigTable *Config;
  // Bytes of the configuration record of a HEX file, from word 0x2007 on
  // (14-bit: 2, 4 or 6) or at word 0xFFF (12-bit: 2).
  uint8_t HexConfigBytes;
  const char *ProtectCaption;  // CheckBox_Protect; nullptr: the form has none
  // The device ID word: (word shr IdShift) = DeviceId; the revision is
  // (word and RevisionMask).
  uint8_t IdShift, RevisionMask;
  // The configuration bits the devices implement, as the assembler's
  // processor data gives them (word 2: 0 when there is none).
  std::array<uint16_t, 2> ImplementedConfig;
};

struct TDeviceData {
  const char *ClassName = "";   // TForm_16F877A
  const char *DeviceName = "";  // PIC16F877A
  TGroup1214 Group = TGroup1214::P16F877A;
  uint16_t ProgramWords = 0;
  uint16_t EepromHexAddress = NoAddress;  // 0x2100 where the device has the field
  uint16_t EepromBytes = 0;
  uint16_t DefaultConfig = 0, DefaultConfig2 = 0;
  uint16_t ConfigMask = 0;  // ANDed with configuration word 1 before it is shown
  std::array<uint16_t, 2> CalibrationWords{};  // initial values (PIC16F946, PIC16F785 groups)
  std::array<uint16_t, 2> CalibrationMasks{};  // PIC16F946 group; 0 elsewhere
  uint16_t DefaultCalibration = 0, DefaultCalibration2 = 0;
  uint16_t OscCal = 0, BandGap = 0, OscCalBackup = 0;  // initial values
  uint16_t DeviceId = NoAddress;                      // NoAddress: no ID check
  // Word map.
  uint16_t IdAddress = NoAddress, ConfigAddress = NoAddress, Config2Address = NoAddress;
  uint16_t CalibrationAddress = NoAddress, Calibration2Address = NoAddress;
  uint16_t OscCalAddress = NoAddress, OscCalBackupAddress = NoAddress;
  uint16_t DeviceIdAddress = NoAddress, HexConfigAddress = NoAddress;
  TSizeText1214 SizeText = TSizeText1214::Kilo;
  bool HasTypeLabels = true;  // Label_DevType and Label_DevRev
  bool Launcher = false;      // created by the unit's LaunchDeviceForm, else by the selector itself
  std::span<const TCaptionOverride> Captions;
  // A configuration table of the device's own where its choices differ from
  // its group's (nullptr: the group's).
  const TConfigTable *OwnConfig = nullptr;

  const TGroupTraits1214 &Traits() const;
  // The device's configuration table.
  const TConfigTable &Config() const { return OwnConfig ? *OwnConfig : *Traits().Config; }
  TShape1214 Shape() const { return Traits().Shape; }
  bool Is12Bit() const { return Shape() == TShape1214::Plain12 || Shape() == TShape1214::OscCal12; }
  uint16_t CoreMask() const { return Is12Bit() ? 0x0FFF : 0x3FFF; }
  uint16_t BlankWord() const { return CoreMask(); }
  // The EEPROM image belongs to the form (erased, randomized, in HEX files).
  bool HasEeprom() const { return EepromBytes > 0; }
  bool HasEepromFields() const { return EepromHexAddress != NoAddress; }
  bool HasDeviceId() const { return DeviceId != NoAddress; }
  // "PIC16F877A" -> "16F877A".
  std::string ShortName() const;
  // The program words configuration word 1 keeps from being read (they
  // read as 0 over ICSP): the range its code-protect choice names
  // ("0000h - 1FFFh ( All )", "1000h - 1FFFh", "0040h - 00FFh ( All )":
  // the 12-bit chips' first 64 words stay readable; the captions are the
  // assembler's ranges, test_protection_ranges.cpp), none for "None";
  // protection bits that match no choice keep all of it. Empty (First >
  // Last) when nothing is protected.
  struct TWordRange {
    uint32_t First = 1, Last = 0;  // inclusive
    bool Empty() const { return First > Last; }
    bool Holds(uint32_t a) const { return a >= First && a <= Last; }
  };
  TWordRange CodeProtectedWords(uint16_t config) const;
  // The data EEPROM: the CPD bit of configuration word 1 clear.
  bool EepromProtected(uint16_t config) const;
  // The implemented bits of configuration word w (0 or 1) that no control
  // shows and collects: a collect gives them their forced value, whatever
  // a file set there.
  uint16_t ConfigDroppedBits(int w) const;
};

// The variables a device keeps from one form of it to the next during the
// program run, first set from its row.
struct TDeviceVariables {
  bool FormShown = false;
  std::array<uint16_t, 2> CalibrationWords{};
  uint16_t OscCal = 0, OscCalBackup = 0, BandGap = 0;
  // BandGap is the chip's, read in this run (else the row's initial value).
  bool BandGapRead = false;
  int32_t WriteAddress = 0;
};

class TDeviceVariableStore {
public:
  TDeviceVariableStore();
  TDeviceVariables &Of(const TDeviceData &device);

private:
  std::vector<TDeviceVariables> FVars;
};

// Every device, in the order of the groups above.
std::span<const TDeviceData> Devices1214();
const TGroupTraits1214 &GroupTraits1214(TGroup1214 group);
std::span<const TGroupTraits1214> Groups1214();
// By name, ignoring case, with or without "PIC": nullptr when unknown.
const TDeviceData *FindDevice1214(std::string_view name);

// The configuration layouts.
extern const TConfigTable ConfigTable16F946, ConfigTable16F785, ConfigTable16F690, ConfigTable16F639,
    ConfigTable16F676, ConfigTable16F877A, ConfigTable16F877, ConfigTable16F872, ConfigTable16F819,
    ConfigTable16F88, ConfigTable16F777, ConfigTable16F716, ConfigTable16F648A, ConfigTable16F628,
    ConfigTable16F627, ConfigTable16F505, ConfigTable16F84A, ConfigTable16F77, ConfigTable16F72,
    ConfigTable16F59, ConfigTable12F509, ConfigTable10F206;
// The PIC16F818's own table: the PIC16F819 group's with the 1 K chip's
// protection ranges.
extern const TConfigTable ConfigTable16F818;
