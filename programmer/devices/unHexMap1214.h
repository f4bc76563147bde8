// The Intel HEX address map of the 12-bit and 14-bit device forms, on the
// record reader and writer of unIntelHex.
//
// A byte address a of a file is byte a of the word image seen as bytes, each
// word low byte first: it lands in word a div 2. Only the first 0x8000
// bytes (16384 words) are the map; data beyond it, also through an extended
// address, is skipped, and so is a record that reaches past byte 0x7FFF.
//
// Saved files (upper case, CR LF):
//   :020000040000FA
//   program memory: ProgramWords / 8 records of 16 bytes from 0, every one
//   14-bit with EEPROM: EepromBytes / 8 records from 0x4200, each EEPROM
//     byte followed by 00
//   ID locations: 8 bytes at 2 x IdAddress (14-bit: :08400000)
//   configuration: 14-bit :02400E00, :04400E00 or :06400E00 with the words
//     from 0x2007; 12-bit :021FFE00 with the word of ConfigAddress
//   :00000001FF
// so a 14-bit file has 1 + ProgramWords/8 + EepromBytes/8 + 3 lines. The
// backup OSCCAL word of the 12-bit OSCCAL forms is never written; a file
// that holds it (at 2 x OscCalBackupAddress) gives it on loading.
#pragma once
#include <cstdint>
#include <span>
#include <string>

#include "unDeviceData1214.h"
#include "unIntelHex.h"

constexpr uint32_t HexMapBytes1214 = 0x8000;

// The text of the device's HEX file.
std::string HexText1214(const TDeviceData &device, std::span<const uint16_t> words, std::span<const uint8_t> eeprom);

// Reads a file into `words` (16384 of them), which the caller has filled
// with its blank word: Good, Missing, FormatError or IoError. On anything
// but Good the words are partly written and must be discarded. With a
// device, `fit` gets where each data byte falls against it (the map above
// still stores or skips every byte as it says).
THexFileResult ReadHexFile1214(const std::string &path, std::span<uint16_t> words, const TDeviceData *device = nullptr,
                               THexFit *fit = nullptr);
THexFileResult ParseHexText1214(std::string_view text, std::span<uint16_t> words, const TDeviceData *device = nullptr,
                                THexFit *fit = nullptr);

// The device's memories as byte addresses of its HEX file: program memory,
// the ID locations, the configuration record's words (with the calibration
// words of the groups that carry them), the backup OSCCAL word and the
// EEPROM bytes with their high bytes.
bool InDevice1214(const TDeviceData &device, uint32_t byteAddress);
// "0x1000 (word 0x0800)".
std::string HexAddressText1214(uint32_t byteAddress);

// The words of a file just read into `words` that are wider than the
// device's word (its program memory, ID locations and configuration
// words, where a write writes them cut to 12 or 14 bits): the warning of a
// load (the first three with their address, the file's word and the
// written one; "" when every word fits), and whether program or ID words
// and whether configuration words are among them.
struct TWideWords1214 {
  std::string Text;
  bool Program = false;
  bool Config = false;
};
TWideWords1214 WideWords1214(const TDeviceData &device, std::span<const uint16_t> words);

// After a good load of a device with EEPROM: EEPROM byte i is the low byte
// of word EepromHexAddress + i, and that word becomes 0x3F00 or the byte.
void ExtractEeprom1214(const TDeviceData &device, std::span<uint16_t> words, std::span<uint8_t> eeprom);
