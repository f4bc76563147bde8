// The word decoder: the reverse of the HEX writers' encoder tables
// (linker/unQob2Hex16.h, linker/unQob2Hex18.h). A program word gives its
// instruction kind; a HEX image gives the code records of a debug image, so
// that a program assembled elsewhere (or read back from a device) runs in
// the simulators.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "compiler/unQobFile.h"

// The instruction kind of a program word (the family's mnemonic-table
// number); 0 (DATA) for a word that is no instruction of the core. On PIC18
// a lone second word of a two-word instruction (0xFxxx) decodes as NOP.
int32_t DecodePic16Word(uint16_t Word);
int32_t DecodePic18Word(uint16_t Word);

struct THexImageOptions {
  bool Pic18 = false;
  // Highest code address taken from the image (PIC16 words, PIC18 bytes);
  // configuration words, EEPROM data and IDs lie above it and are left out.
  int32_t MaxAddress = 0x1FFF;
  std::string Device;      // the device record's name
  std::string SourceName;  // the one source-file record
};

// Parses an Intel HEX text (data, end, extended segment and extended linear
// address records) into code records: one 210 record per instruction with
// its kind, code text (PIC18 two-word instructions "first" TAB "second"),
// address, source file 0 and line = word index + 1; then the device record
// first and the source-file record last, as a linked debug image has them.
// False with Error set on a malformed HEX text (nothing is added then).
bool HexToDebugImage(const std::string &HexText, const THexImageOptions &Options, TQOBFile &Image,
                     std::string &Error);

// The data bytes of an Intel HEX text by full byte address, read as
// HexToDebugImage reads them (records of 0 to 255 data bytes; the records
// after an end record are read as well). False with Error ("line N: ...")
// on a malformed text.
bool ReadHexBytes(const std::string &HexText, std::map<uint32_t, uint8_t> &Bytes, std::string &Error);
