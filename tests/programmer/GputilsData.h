// The assembler's processor data as `gpasm -p<device> -s` prints it (the
// golden tables of scripts/gputils-devices-*.sh): sizes, ID and EEPROM
// ranges, configuration words with mask, default and named options.
#pragma once
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/StrUtils.h"

// Turns the assembler's text listing into a map from device name to nested records. ParseGputils
// reads line by line and keeps a pointer to the current device; each configuration word, directive
// and option line is appended to the last element of the level above it. The order of lines
// therefore carries the structure, and the structs hold no links back.
struct TGpOption {
  std::string Name;
  uint16_t Value;
};
struct TGpDirective {
  std::string Name;
  std::vector<TGpOption> Options;
  // ORs the option values to recover the field: values 0x0, 0x1 and 0x3 give 0x3. An option of
  // value 0 adds nothing, and no options give 0.
  uint16_t Bits() const {
    uint16_t b = 0;
    for (const TGpOption &o : Options) b |= o.Value;
    return b;
  }
  bool HasOption(uint16_t v) const {
    for (const TGpOption &o : Options)
      if (o.Value == v) return true;
    return false;
  }
};
struct TGpWord {
  uint32_t Address = 0;
  uint16_t Mask = 0, Default = 0;
  std::vector<TGpDirective> Directives;
};
struct TGpDevice {
  uint32_t ProgramWords = 0;
  uint32_t IdFirst = 0, IdLast = 0;
  std::vector<TGpWord> Words;
  bool HasEeprom = false;
  uint32_t EepromFirst = 0, EepromLast = 0;
};

// Base 0 lets the prefix choose the radix, so "0x10" gives 16 and "10" gives 10. Text without a
// leading number throws.
inline uint32_t Number(const std::string &s) { return uint32_t(std::stoul(s, nullptr, 0)); }

// The part after "key :" of a line, trimmed.
inline std::string After(const std::string &line, char sep) { return Trim(line.substr(line.find(sep) + 1)); }

inline std::map<std::string, TGpDevice> ParseGputils(const std::string &text) {
  std::map<std::string, TGpDevice> devices;
  TGpDevice *d = nullptr;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.rfind("=== ", 0) == 0) {
      // Map elements never move, so this pointer stays valid as devices are added. A repeated
      // heading continues the same entry.
      d = &devices["PIC" + UpperCase(t.substr(4))];
    } else if (!d) {
      continue;
    } else if (t.rfind("Program Size", 0) == 0) {
      d->ProgramWords = Number(After(t, ':'));
    } else if (t.rfind("Idlocs Range", 0) == 0) {
      const std::string r = After(t, ':');
      d->IdFirst = Number(r.substr(0, r.find(' ')));
      d->IdLast = Number(After(r, '-'));
    } else if (t.rfind("EEPROM Range", 0) == 0) {
      const std::string r = After(t, ':');
      d->HasEeprom = true;
      d->EepromFirst = Number(r.substr(0, r.find(' ')));
      d->EepromLast = Number(After(r, '-'));
    } else if (t.rfind("Config Word", 0) == 0) {
      // "Config Word  : address = 0x2007, mask = 0x1FFF, default = 0xFFFF"
      TGpWord w;
      std::string r = After(t, ':');
      for (std::string item; !r.empty();) {
        const size_t comma = r.find(',');
        item = Trim(r.substr(0, comma));
        // Without another comma the rest becomes empty, which ends the loop.
        r = comma == std::string::npos ? "" : r.substr(comma + 1);
        const std::string key = Trim(item.substr(0, item.find('='))), value = After(item, '=');
        if (key == "address") w.Address = Number(value);
        if (key == "mask") w.Mask = uint16_t(Number(value));
        if (key == "default") w.Default = uint16_t(Number(value));
      }
      d->Words.push_back(w);
    } else if (t.rfind("Directive:", 0) == 0) {
      // Needs an earlier "Config Word" line for this device, because back() requires a non-empty
      // vector.
      d->Words.back().Directives.push_back({After(t, ':'), {}});
    } else if (t.rfind("Option:", 0) == 0) {
      // "Option:   LP        = 0x0000 (default)"
      const std::string r = After(t, ':');
      std::string value = After(r, '=');
      // Drops a trailing remark: "0x0000 (default)" becomes "0x0000".
      value = value.substr(0, value.find(' '));
      d->Words.back().Directives.back().Options.push_back({Trim(r.substr(0, r.find('='))), uint16_t(Number(value))});
    }
  }
  return devices;
}
