// The Intel HEX address map of the PIC18 device forms, on the record reader
// and writer of unIntelHex.
//
// Regions at their 32-bit HEX addresses:
//   program memory   ProgramImage[0 .. ProgramSize - 1] at the byte address
//   data EEPROM      EepromImage[i] at EepromHexAddress (0xF00000) + i
//   ID locations     ProgramImage[0x200000 .. 0x200007]
//   configuration    ProgramImage[0x300000 .. 0x30000D]
//
// Reading (the reader's rules, unIntelHex.h: extended linear and segment
// address records place the data, records after an end-of-file record are
// read as well, a Ctrl-Z ends it when no record follows, a character that is no
// hexadecimal digit is a format error; as both PIC18 templates read their
// files, an extended linear address record takes its first two data bytes
// whatever its byte count):
// - data in the EEPROM segment (0xF00000 .. 0xF0FFFF) is EEPROM: a record
//   whose last byte lies at cell 1024 or beyond is skipped whole, and so is
//   every such record on a device without EEPROM;
// - other data goes to the program image at its address; a record that
//   reaches 0x400000 or beyond is skipped whole. Records past ProgramSize
//   but inside the image are kept.
//
// Writing (upper case, CR LF): ":020000040000FA"; ProgramSize / 16 records
// of 16 bytes, every row, with ":020000040001F9" (and so on) before the
// first row of each further 64 KB segment; on a device with EEPROM
// ":0200000400F00A" and EepromSize / 8 records of 8 bytes; ":020000040020DA"
// and one record of the 8 ID bytes; ":020000040030CA" and one record of the
// 14 configuration bytes; ":00000001FF".
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "unDeviceData18.h"
#include "unIntelHex.h"

namespace Pic18 {

constexpr uint32_t ProgramImageBytes = 0x400000;
constexpr uint32_t EepromImageBytes = 1024;

// The text of the device's HEX file.
std::string HexText(const TDeviceData &device, std::span<const uint8_t> program, std::span<const uint8_t> eeprom);

// The reader's rules of the PIC18 forms.
constexpr THexRules HexRules{.LinearAddressAnyCount = true};

// Reads a file into `program` (0x400000 bytes) and `eeprom` (1024 bytes),
// which the caller has filled: Good, Missing, FormatError or IoError. On
// anything but Good the buffers are partly written and must be discarded.
// `fit`, when given, gets where each data byte falls against the device
// (the map still stores or skips every byte as it says).
THexFileResult ReadHexFile(const TDeviceData &device, const std::string &path, std::span<uint8_t> program,
                           std::span<uint8_t> eeprom, THexFit *fit = nullptr);
THexFileResult ParseHexText(const TDeviceData &device, std::string_view text, std::span<uint8_t> program,
                            std::span<uint8_t> eeprom, THexFit *fit = nullptr);

// The device's memories at their HEX addresses: program memory, the ID
// locations, the 14 configuration bytes and the EEPROM cells.
bool InDevice(const TDeviceData &device, uint32_t address);
// "0x200000".
std::string HexAddressText(uint32_t address);

}  // namespace Pic18
