// What the project's settings hand to the HEX writers: the configuration
// words chosen in the project wizard and the initial EEPROM contents.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/TObject.h"

// One configuration word (PIC16: a 14-bit word at a word address such as
// 0x2007; PIC18: one configuration byte at its byte address such as
// 0x300001, in the low byte of Value). Value starts as -1 (all bits set) and
// is reduced to 16 bits when the wizard commits it.
class TConfigValue : public TObject {
public:
  TConfigValue() = default;
  TConfigValue(int32_t address, int32_t value, std::string name = {})
      : Address(address), Value(value), Name(std::move(name)) {}

  int32_t Address = 0;
  int32_t Value = -1;
  std::string Name;
};

// Initial EEPROM contents, one byte per EEPROM address from 0.
using TDataArray = std::vector<uint8_t>;
