/*
 * Expands a compact list of devices into full device rows at compile time and answers questions
 * about them at run time. Make joins an entry of Specs with its group's line of GroupTable and
 * works out the word addresses, and MakeAll collects the results in the constant array Devices.
 * The protection and configuration queries go from a row back to its configuration table and
 * captions. TDeviceVariableStore keeps one changeable record per row and finds it by the row's
 * position, so callers must pass it rows of Devices themselves, not copies.
 */
#include "unDeviceData1214.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "platform/StrUtils.h"

namespace {

using G = TGroup1214;
using S = TShape1214;
using C = TCalibration1214;

// Group, name, shape, calibration, configuration table, HEX configuration
// bytes, protect box, ID shift and revision mask, implemented configuration
// bits (words 1 and 2).
constexpr TGroupTraits1214 GroupTable[] = {
    {G::P16F946, "PIC16F946 group", S::Eeprom14, C::Words946, &ConfigTable16F946, 6, "Calibration words Protect", 4, 0x0F, {0x1FFF, 0}},
    {G::P16F877A, "PIC16F877A group", S::Eeprom14, C::None, &ConfigTable16F877A, 2, nullptr, 4, 0x1F, {0x2FCF, 0}},
    {G::P16F877, "PIC16F877 group", S::Eeprom14, C::None, &ConfigTable16F877, 2, nullptr, 5, 0x1F, {0x3BFF, 0}},
    {G::P16F872, "PIC16F872 group", S::Eeprom14, C::None, &ConfigTable16F872, 2, nullptr, 5, 0x1F, {0x3BFF, 0}},
    {G::P16F819, "PIC16F819 group", S::Eeprom14, C::None, &ConfigTable16F819, 2, nullptr, 4, 0x0F, {0x3FFF, 0}},
    {G::P16F785, "PIC16F785", S::Eeprom14, C::Words785, &ConfigTable16F785, 6, nullptr, 5, 0x1F, {0x0FFF, 0}},
    {G::P16F777, "PIC16F777 group", S::NoEeprom14, C::None, &ConfigTable16F777, 4, nullptr, 5, 0x1F, {0x39FF, 0x0043}},
    {G::P16F716, "PIC16F716", S::NoEeprom14, C::None, &ConfigTable16F716, 2, nullptr, 5, 0x1F, {0x20CF, 0}},
    {G::P16F690, "PIC16F690 group", S::Eeprom14, C::Default690, &ConfigTable16F690, 6, "Calibration word Protect", 5, 0x1F, {0x0FFF, 0}},
    {G::P16F639, "PIC16F639 group", S::Eeprom14, C::Default639, &ConfigTable16F639, 6, "Calibration words Protect", 5, 0x1F, {0x1FFF, 0}},
    {G::P16F676, "PIC16F676 group", S::Eeprom14, C::OscCal676, &ConfigTable16F676, 2, "OSCCAL and BANDGAP Protect", 5, 0x1F, {0x01FF, 0}},
    {G::P16F648A, "PIC16F648A group", S::Eeprom14, C::None, &ConfigTable16F648A, 2, nullptr, 5, 0x1F, {0x21FF, 0}},
    {G::P16F628, "PIC16F628", S::Eeprom14, C::None, &ConfigTable16F628, 2, nullptr, 5, 0x1F, {0x3DFF, 0}},
    {G::P16F627, "PIC16F627", S::Eeprom14, C::None, &ConfigTable16F627, 2, nullptr, 5, 0x1F, {0x3DFF, 0}},
    {G::P16F505, "PIC16F505", S::OscCal12, C::OscCal12, &ConfigTable16F505, 2, "OSCCAL Values Protect", 0, 0, {0x03F, 0}},
    {G::P16F88, "PIC16F88 group", S::Eeprom14, C::None, &ConfigTable16F88, 4, nullptr, 4, 0x0F, {0x3FFF, 0x0003}},
    {G::P16F84A, "PIC16F84A", S::Eeprom14, C::None, &ConfigTable16F84A, 2, nullptr, 5, 0x1F, {0x3FFF, 0}},
    {G::P16F84, "PIC16F84 and PIC16F83", S::Eeprom14, C::None, &ConfigTable16F84A, 2, nullptr, 5, 0x1F, {0x3FFF, 0}},
    {G::P16F77, "PIC16F77 group", S::NoEeprom14, C::None, &ConfigTable16F77, 2, nullptr, 5, 0x1F, {0x005F, 0}},
    {G::P16F72, "PIC16F72", S::NoEeprom14, C::None, &ConfigTable16F72, 2, nullptr, 5, 0x1F, {0x005F, 0}},
    {G::P16F59, "12-bit forms", S::Plain12, C::None, &ConfigTable16F59, 2, nullptr, 0, 0, {0x00F, 0}},
    {G::P12F509, "PIC12F509 and PIC12F508", S::OscCal12, C::OscCal12, &ConfigTable12F509, 2, "OSCCAL Values Protect", 0, 0, {0x01F, 0}},
    {G::P10F206, "PIC10F206 to PIC10F200", S::OscCal12, C::OscCal12, &ConfigTable10F206, 2, "OSCCAL Values Protect", 0, 0, {0x01D, 0}},
};

// The variable part of a row: one device.
struct TSpec {
  const char *Class, *Name;
  G Group;
  // Words drives most of the 12-bit addresses in Make. A DeviceId of None makes HasDeviceId false.
  uint16_t Words, EepromBytes, DeviceId;
  std::span<const TCaptionOverride> Captions = {};
  bool Launcher = false;
  TSizeText1214 Size = TSizeText1214::Kilo;
  // Left null, Config() falls back to the table of the group.
  const TConfigTable *OwnConfig = nullptr;
};

// Fields not set here keep the defaults of TDeviceData, so an address that a device lacks stays
// NoAddress. For the PIC12F508 (0x200 words) the result is ID locations at 0x200, configuration
// word at 0x3FF, OSCCAL at 0x1FF and its backup at 0x204.
constexpr TDeviceData Make(const TSpec &s) {
  TDeviceData d;
  d.ClassName = s.Class;
  d.DeviceName = s.Name;
  d.Group = s.Group;
  d.ProgramWords = s.Words;
  d.EepromBytes = s.EepromBytes;
  d.DeviceId = s.DeviceId;
  d.Captions = s.Captions;
  d.Launcher = s.Launcher;
  d.SizeText = s.Size;
  d.OwnConfig = s.OwnConfig;
  // The enum value is used directly as the row number; GroupsInOrder below proves at compile time
  // that the table allows this.
  const TGroupTraits1214 &t = GroupTable[size_t(s.Group)];
  const bool twelve = t.Shape == S::Plain12 || t.Shape == S::OscCal12;
  d.ConfigMask = twelve ? 0x0FFF : 0x3FFF;
  if (twelve) {
    // With this set and EepromBytes 0, HasEepromFields is true while HasEeprom is false.
    d.EepromHexAddress = 0x2100;  // the field is there; the size is 0
    d.DefaultConfig = 0x0FFF;
    d.IdAddress = s.Words;
    // The last word of a space twice the program size: 0x400 words give 0x7FF, 0x100 words give
    // 0x1FF. The HEX file position below is fixed instead, so the two must be translated into each
    // other.
    d.ConfigAddress = uint16_t(2 * s.Words - 1);
    d.HexConfigAddress = 0xFFF;
    if (t.Shape == S::OscCal12) {
      d.OscCal = d.OscCalBackup = 0x0FFF;
      d.OscCalAddress = uint16_t(s.Words - 1);
      d.OscCalBackupAddress = uint16_t(s.Words + 4);
    }
    // Leaves before the 14-bit addresses are set, so DeviceIdAddress, Config2Address and both
    // calibration addresses remain NoAddress on 12-bit devices.
    return d;
  }
  // The NoEeprom14 groups skip this and keep NoAddress, which makes HasEepromFields false for
  // them.
  if (t.Shape == S::Eeprom14) d.EepromHexAddress = 0x2100;
  d.DefaultConfig = 0x3FFF;
  d.IdAddress = 0x2000;
  d.DeviceIdAddress = 0x2006;
  // On 14-bit devices the configuration word has the same address in the word image and in the HEX
  // file.
  d.ConfigAddress = d.HexConfigAddress = 0x2007;
  switch (s.Group) {
    case G::P16F946:
      // Only this group gets calibration masks; the remaining values are shared with the PIC16F785
      // through the fallthrough, so the order of these two cases matters.
      d.CalibrationMasks = {0x1FDF, 0x0003};
      [[fallthrough]];
    case G::P16F785:
      // Narrows the 0x3FFF set above, so bit 13 is dropped before configuration word 1 is shown.
      d.ConfigMask = 0x1FFF;
      d.CalibrationWords = {0x3FFF, 0x3FFF};
      d.CalibrationAddress = 0x2008;
      d.Calibration2Address = 0x2009;
      break;
    case G::P16F690:
      // Goes into DefaultCalibration, not CalibrationWords: the value is a fixed default and
      // TDeviceVariableStore makes no changeable copy of it.
      d.DefaultCalibration = 0x3FFF;
      d.CalibrationAddress = 0x2008;
      break;
    case G::P16F639:
      d.DefaultCalibration = d.DefaultCalibration2 = 0x3FFF;
      d.CalibrationAddress = 0x2008;
      d.Calibration2Address = 0x2009;
      break;
    case G::P16F676:
      // Replaces the blank value 0x3FFF set above. Bits 13-12 of 0x31FF are both set, which agrees
      // with the BandGap value 3 below; bits 11-9 are clear.
      d.DefaultConfig = 0x31FF;
      d.OscCal = 0x3FFF;
      d.BandGap = 3;
      // The last program word: 0x400 words put it at 0x3FF, so this word is part of the program
      // memory range as well.
      d.OscCalAddress = uint16_t(s.Words - 1);
      break;
    case G::P16F777:
    case G::P16F88:
      // These groups use 0x2008 for a second configuration word, the address where other groups
      // keep calibration word 1. No case sets both fields.
      d.DefaultConfig2 = 0x3FFF;
      d.Config2Address = 0x2008;
      break;
    case G::P16F84:
      d.HasTypeLabels = false;
      break;
    default:
      break;
  }
  return d;
}

// Used in the DeviceId column of Specs for devices without an ID check.
constexpr uint16_t None = NoAddress;
constexpr bool L = true;  // created by the unit's LaunchDeviceForm
constexpr TSizeText1214 Words = TSizeText1214::Words, Instr = TSizeText1214::Instructions;

// Captions and items that differ from the group's representative.
constexpr TCaptionOverride Cp0FFF[] = {{"RadioButton_CP0", "0000h - 0FFFh ( All )", {}}};
// The range captions are data as well as text: CodeProtectedWords parses the two hexadecimal
// numbers out of them. Changing the wording or the range here changes which words count as
// protected.
constexpr TCaptionOverride Cp07FF[] = {{"RadioButton_CP0", "0000h - 07FFh ( All )", {}}};
constexpr TCaptionOverride Cp03FF[] = {{"RadioButton_CP0", "0000h - 03FFh ( All )", {}}};
constexpr TCaptionOverride Cp874A[] = {{"RadioButton_CP0", "0000h - 0FFFh ( All )", {}},
                                       {"RadioButton_WRT1", "0000h - 03FFh Write protected", {}},
                                       {"RadioButton_WRT0", "0000h - 07FFh Write protected", {}}};
// The choices cover all 0x1000 words, the upper half, or the last 0x100 words.
constexpr TCaptionOverride Cp874[] = {{"RadioButton_CP0", "0000h - 0FFFh ( All )", {}},
                                      {"RadioButton_CP1", "0800h - 0FFFh", {}},
                                      {"RadioButton_CP2", "0F00h - 0FFFh", {}}};
constexpr const char *Fosc688[] = {"LP",         "XT",            "HS",        "EC, RA4-I/O, RA5-CLKIN",
                                   "INTOSC I/O", "INTOSC CLKOUT", "EXTRC I/O", "EXTRC CLKOUT"};
constexpr const char *Boden688[] = {"BOD and SBODEN Dis.", "SBODEN Enabled", "BOD Ena.not in Sleep, SBODEN Dis.",
                                    "BOD Ena. SBODEN Dis."};
// Combo boxes pass a null caption and a list of items; the radio buttons above do the reverse, a
// caption and an empty list.
constexpr TCaptionOverride Items688[] = {{"ComboBox_FOSC", nullptr, Fosc688}, {"ComboBox_BODEN", nullptr, Boden688}};
// The lists of Items688 plus the protection range for devices of 0x800 words.
constexpr TCaptionOverride Items684[] = {{"ComboBox_FOSC", nullptr, Fosc688},
                                         {"ComboBox_BODEN", nullptr, Boden688},
                                         {"RadioButton_CP0", "0000h - 07FFh ( All )", {}}};
constexpr TCaptionOverride Cp83[] = {{"RadioButton_CP0", "0000h - 01FFh ( All )", {}}};
constexpr TCaptionOverride Cp74[] = {{"RadioButton_CP0", "0000h - 0FFFh ( All )", {}}};
// Starts at 0040h because the first 64 words stay readable, the same start that CodeProtectedWords
// uses for 12-bit devices when no choice matches.
constexpr TCaptionOverride Cp54[] = {{"RadioButton_CP0", "0040h - 01FFh ( All )", {}}};
constexpr TCaptionOverride Cp508[] = {{"RadioButton_CP0", "0040h - 01FFh ( All )", {}}};
constexpr TCaptionOverride Cp204[] = {{"RadioButton_CP0", "0040h - 00FFh ( All )", {}}};

// The row order becomes the order of Devices and of the records in TDeviceVariableStore. Trailing
// fields left out take the defaults of TSpec; the PIC16F818 spells out its defaults only to reach
// OwnConfig at the end.
constexpr TSpec Specs[] = {
    // PIC16F946 group
    {"TForm_16F946", "PIC16F946", G::P16F946, 0x2000, 256, 0x146, {}, L},
    {"TForm_16F917", "PIC16F917", G::P16F946, 0x2000, 256, 0x138, {}, L},
    {"TForm_16F916", "PIC16F916", G::P16F946, 0x2000, 256, 0x13A, {}, L},
    {"TForm_16F914", "PIC16F914", G::P16F946, 0x1000, 256, 0x13C, Cp0FFF, L},
    {"TForm_16F913", "PIC16F913", G::P16F946, 0x1000, 256, 0x13E, Cp0FFF, L},
    // PIC16F877A group
    {"TForm_16F877A", "PIC16F877A", G::P16F877A, 0x2000, 256, 0x0E2},
    {"TForm_16F876A", "PIC16F876A", G::P16F877A, 0x2000, 256, 0x0E0},
    {"TForm_16F874A", "PIC16F874A", G::P16F877A, 0x1000, 128, 0x0E6, Cp874A},
    {"TForm_16F873A", "PIC16F873A", G::P16F877A, 0x1000, 128, 0x0E4, Cp874A},
    // PIC16F877 group
    {"TForm_16F877", "PIC16F877", G::P16F877, 0x2000, 256, 0x04D},
    {"TForm_16F876", "PIC16F876", G::P16F877, 0x2000, 256, 0x04F},
    {"TForm_16F874", "PIC16F874", G::P16F877, 0x1000, 128, 0x049, Cp874},
    {"TForm_16F873", "PIC16F873", G::P16F877, 0x1000, 128, 0x04B, Cp874},
    // PIC16F872 group
    {"TForm_16F872", "PIC16F872", G::P16F872, 0x800, 64, 0x047},
    {"TForm_16F871", "PIC16F871", G::P16F872, 0x800, 64, 0x069},
    {"TForm_16F870", "PIC16F870", G::P16F872, 0x800, 64, 0x068},
    // PIC16F819 group
    {"TForm_16F819", "PIC16F819", G::P16F819, 0x800, 256, 0x04E},
    {"TForm_16F818", "PIC16F818", G::P16F819, 0x400, 128, 0x04C, {}, false, TSizeText1214::Kilo, &ConfigTable16F818},
    // PIC16F785
    {"TForm_16F785", "PIC16F785", G::P16F785, 0x800, 256, 0x090, {}, L},
    // PIC16F777 group
    {"TForm_16F777", "PIC16F777", G::P16F777, 0x2000, 0, 0x06F, {}, L},
    {"TForm_16F767", "PIC16F767", G::P16F777, 0x2000, 0, 0x075, {}, L},
    {"TForm_16F747", "PIC16F747", G::P16F777, 0x1000, 0, 0x05F, Cp0FFF, L},
    {"TForm_16F737", "PIC16F737", G::P16F777, 0x1000, 0, 0x05D, Cp0FFF, L},
    // PIC16F716
    {"TForm_16F716", "PIC16F716", G::P16F716, 0x800, 0, 0x08A, {}, L},
    // PIC16F690 group
    {"TForm_16F690", "PIC16F690", G::P16F690, 0x1000, 256, 0x0A0, {}, L},
    {"TForm_16F689", "PIC16F689", G::P16F690, 0x1000, 256, 0x09A, {}, L},
    {"TForm_16F688", "PIC16F688", G::P16F690, 0x1000, 256, 0x08C, Items688, L},
    {"TForm_16F687", "PIC16F687", G::P16F690, 0x800, 256, 0x099, Cp07FF, L},
    {"TForm_16F685", "PIC16F685", G::P16F690, 0x1000, 256, 0x025, {}, L},
    {"TForm_16F684", "PIC16F684", G::P16F690, 0x800, 256, 0x084, Items684, L},
    {"TForm_12F683", "PIC12F683", G::P16F690, 0x800, 256, 0x023, Items684, L},
    // PIC16F639 group
    {"TForm_16F639", "PIC16F639", G::P16F639, 0x800, 256, 0x085, {}, L},
    {"TForm_16F636", "PIC16F636", G::P16F639, 0x800, 256, 0x085, {}, L},
    {"TForm_12F635", "PIC12F635", G::P16F639, 0x400, 128, 0x07D, Cp03FF, L},
    // PIC16F676 group
    {"TForm_16F676", "PIC16F676", G::P16F676, 0x400, 128, 0x087, {}, L},
    {"TForm_16F630", "PIC16F630", G::P16F676, 0x400, 128, 0x086, {}, L},
    {"TForm_12F675", "PIC12F675", G::P16F676, 0x400, 128, 0x07E, {}, L},
    {"TForm_12F629", "PIC12F629", G::P16F676, 0x400, 128, 0x07C, {}, L},
    // PIC16F648A group
    {"TForm_16F648A", "PIC16F648A", G::P16F648A, 0x1000, 256, 0x088},
    {"TForm_16F628A", "PIC16F628A", G::P16F648A, 0x800, 128, 0x083, Cp07FF},
    {"TForm_16F627A", "PIC16F627A", G::P16F648A, 0x400, 128, 0x082, Cp03FF},
    // PIC16F628, PIC16F627
    {"TForm_16F628", "PIC16F628", G::P16F628, 0x800, 128, 0x03E},
    {"TForm_16F627", "PIC16F627", G::P16F627, 0x400, 128, 0x03D},
    // PIC16F505
    {"TForm_16F505", "PIC16F505", G::P16F505, 0x400, 0, None, {}, L},
    // PIC16F88 group
    {"TForm_16F88", "PIC16F88", G::P16F88, 0x1000, 256, 0x076},
    {"TForm_16F87", "PIC16F87", G::P16F88, 0x1000, 256, 0x072},
    // 14-bit forms with EEPROM
    {"TForm_16F84A", "PIC16F84A", G::P16F84A, 0x400, 64, 0x2B},
    {"TForm_16F84", "PIC16F84", G::P16F84, 0x400, 64, None},
    {"TForm_16F83", "PIC16F83", G::P16F84, 0x200, 64, None, Cp83, false, Words},
    // 14-bit forms without EEPROM
    {"TForm_16F77", "PIC16F77", G::P16F77, 0x2000, 0, 0x33},
    {"TForm_16F76", "PIC16F76", G::P16F77, 0x2000, 0, 0x32},
    {"TForm_16F74", "PIC16F74", G::P16F77, 0x1000, 0, 0x31, Cp74},
    {"TForm_16F73", "PIC16F73", G::P16F77, 0x1000, 0, 0x30, Cp74},
    {"TForm_16F72", "PIC16F72", G::P16F72, 0x800, 0, 0x05, {}, L},
    // 12-bit forms
    {"TForm_16F59", "PIC16F59", G::P16F59, 0x800, 0, None, {}, L, Instr},
    {"TForm_16F57", "PIC16F57", G::P16F59, 0x800, 0, None, {}, L, Instr},
    {"TForm_16F54", "PIC16F54", G::P16F59, 0x200, 0, None, Cp54, L, Instr},
    // 12-bit forms with OSCCAL
    {"TForm_12F509", "PIC12F509", G::P12F509, 0x400, 0, None, {}, L},
    {"TForm_12F508", "PIC12F508", G::P12F509, 0x200, 0, None, Cp508, L, Instr},
    {"TForm_10F206", "PIC10F206", G::P10F206, 0x200, 0, None, {}, L, Instr},
    {"TForm_10F202", "PIC10F202", G::P10F206, 0x200, 0, None, {}, L, Instr},
    {"TForm_10F204", "PIC10F204", G::P10F206, 0x100, 0, None, Cp204, L, Instr},
    {"TForm_10F200", "PIC10F200", G::P10F206, 0x100, 0, None, Cp204, L, Instr},
};

// Taken from Specs, so the array, the store and the bounds check in Of follow when a row is added.
constexpr size_t DeviceCount = std::size(Specs);

constexpr std::array<TDeviceData, DeviceCount> MakeAll() {
  std::array<TDeviceData, DeviceCount> all{};
  for (size_t i = 0; i < DeviceCount; ++i) all[i] = Make(Specs[i]);
  return all;
}

// Being constant data, the rows exist before any run-time initialization and stay at fixed
// addresses, so pointers, references and spans to them hold for the whole program run. The
// configuration tables are entered only by address, which is why their contents need not be known
// here.
constexpr std::array<TDeviceData, DeviceCount> Devices = MakeAll();

// Must be changed together with Specs; it stops the build when a row is added or lost by accident.
static_assert(DeviceCount == 63);
// Relies on P10F206 being the last enumerator; a group added after it has to be named here
// instead.
static_assert(std::size(GroupTable) == size_t(G::P10F206) + 1);
// Checks that row i describes the group with enum value i. A swapped pair of rows would otherwise
// give devices the traits of another group without any error.
constexpr bool GroupsInOrder() {
  for (size_t i = 0; i < std::size(GroupTable); ++i)
    if (size_t(GroupTable[i].Group) != i) return false;
  return true;
}
static_assert(GroupsInOrder());

}  // namespace

const TGroupTraits1214 &TDeviceData::Traits() const { return GroupTable[size_t(Group)]; }

// Only a leading "PIC" is removed, and a name without it comes back whole. The result is a copy of
// its own, not a view of the row.
std::string TDeviceData::ShortName() const {
  std::string_view n = DeviceName;
  if (n.substr(0, 3) == "PIC") n.remove_prefix(3);
  return std::string(n);
}

// Looks through the radio buttons of group "CP" for the first whose value matches the
// configuration word, then reads the range out of that button's caption. The device's Captions are
// passed along, so a smaller device of a group gets its own range.
TDeviceData::TWordRange TDeviceData::CodeProtectedWords(uint16_t config) const {
  // The answer for protection bits that match no choice. A 12-bit device of 0x200 words gives 0x40
  // to 0x1FF, a 14-bit one of 0x1000 words gives 0 to 0xFFF.
  const TWordRange all{Is12Bit() ? 0x40u : 0u, uint32_t(ProgramWords - 1)};
  uint16_t cpBits = 0;
  for (const TConfigControl &row : Config().Rows) {
    // The kind is tested first, so the group name is compared only for radio buttons.
    if (row.Kind != TConfigKind::Radio || std::strcmp(row.Group, "CP") != 0 || row.Word != 1) continue;
    // Collected before the TakesPart test, so that rows which take no part still count in the
    // fallback after the loop.
    cpBits |= row.Mask;
    if (!row.TakesPart || (config & row.Mask) != row.Value) continue;
    // "0000h - 1FFFh ( All )", "1000h - 1FFFh", "None".
    unsigned first = 0, last = 0;
    // Both numbers must be read. "None" yields no number and therefore the empty range; "0800h -
    // 0FFFh" yields 0x800 and 0xFFF.
    if (std::sscanf(ConfigCaption(row, Captions), "%4xh - %4xh", &first, &last) != 2) return {};
    // Cuts the range at the end of program memory: 1FFFh on a device of 0x1000 words becomes
    // 0xFFF. A range that starts beyond the end comes out with First above Last, which is empty.
    return {first, std::min<uint32_t>(last, ProgramWords - 1u)};
  }
  // Reached when no choice matched. With all collected bits set nothing is protected; a single
  // clear bit protects the whole range. A table without such rows leaves cpBits 0, and the result
  // is empty.
  return (config & cpBits) == cpBits ? TWordRange{} : all;
}

// The bit is active low: clear means protected. The first ComboBox_CPD row of word 1 decides.
bool TDeviceData::EepromProtected(uint16_t config) const {
  for (const TConfigControl &row : Config().Rows)
    if (std::strcmp(row.Control, "ComboBox_CPD") == 0 && row.Word == 1)
      return (config & row.Bits(1)) == 0;
  // A configuration table without this control has no EEPROM protection to report.
  return false;
}

std::span<const TDeviceData> Devices1214() { return Devices; }

std::span<const TGroupTraits1214> Groups1214() { return GroupTable; }

const TGroupTraits1214 &GroupTraits1214(TGroup1214 group) { return GroupTable[size_t(group)]; }

// Tries the full and the short name of each row in table order, so "PIC16F84" and "16F84" both
// find the same row. An exact length match is not left to chance: "16F84" does not stop at the
// PIC16F84A.
const TDeviceData *FindDevice1214(std::string_view name) {
  for (const TDeviceData &d : Devices)
    if (SameText(d.DeviceName, name) || SameText(d.ShortName(), name)) return &d;
  return nullptr;
}

// Fills the records in the order of Devices, which Of depends on. Only values that may change
// during the run are copied; FormShown, BandGapRead and WriteAddress start from their own
// defaults.
TDeviceVariableStore::TDeviceVariableStore() {
  FVars.reserve(DeviceCount);
  for (const TDeviceData &d : Devices) {
    TDeviceVariables v;
    v.CalibrationWords = d.CalibrationWords;
    v.OscCal = d.OscCal;
    v.OscCalBackup = d.OscCalBackup;
    v.BandGap = d.BandGap;
    FVars.push_back(v);
  }
}

// Identifies the device by the address of its row, not by name, so even an exact copy of a row is
// refused with an exception. The vector does not grow after construction, so the returned
// reference stays good as long as the store lives.
TDeviceVariables &TDeviceVariableStore::Of(const TDeviceData &device) {
  const TDeviceData *first = Devices.data();
  // std::less gives a total order even for pointers into different objects, where a plain < would
  // not be dependable.
  if (std::less<>()(&device, first) || !std::less<>()(&device, first + DeviceCount))
    throw std::invalid_argument(std::string("no row of the device table: ") + device.DeviceName);
  return FVars[size_t(&device - first)];
}

// Takes the implemented bits and removes those the configuration table shows. With 0x1FFF
// implemented and 0x0FFF shown, 0x1000 would remain. The implemented bits come from the group even
// when the device has its own table; a word number outside the table gives 0.
uint16_t TDeviceData::ConfigDroppedBits(int w) const {
  if (w < 0 || w >= Config().Words) return 0;
  return uint16_t(Traits().ImplementedConfig[size_t(w)] & ~ConfigShownBits(Config())[size_t(w)]);
}
