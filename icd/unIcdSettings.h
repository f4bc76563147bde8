// The in-circuit-debugger link's settings: the section [ICD] of kolvaIDE's
// settings.ini (in ProgramConfigDir("kolvaIDE")). Every key the link reads
// is read here, and nowhere else, so the IDE's settings object can take
// this place later.
//
//   Simulate=1          use the simulated debugger (as kolvaIDE --simulate)
//   DeviceDbFolder=DIR  folder of MPLAB ".DEV" files to import (empty: none)
//   VendorId=04D8       USB ids of the hardware (hexadecimal); none are known
//   ProductId=xxxx
//   Interface=0         the USB interface to claim (decimal)
//   PipeOut=04          bulk endpoints (hexadecimal) that stand for the write
//   PipeIn=85           pipe, the read pipe, and the info and ICD channels'
//   InfoOut=01          packets and replies
//   InfoIn=81
//   IcdOut=02
//   IcdIn=82
//   Timeout=100         a bulk transfer's time-out in milliseconds
//
// Booleans read as true for 1, TRUE, YES and Y (any case).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TIniFile;

extern const char *const IcdSettingsSection;  // "ICD"

struct TIcdUsbSettings {
  std::optional<uint16_t> VendorId, ProductId;
  int Interface = 0;
  // Endpoints; 0 when not set.
  uint8_t PipeOut = 0, PipeIn = 0, InfoOut = 0, InfoIn = 0, IcdOut = 0, IcdIn = 0;
  unsigned TimeoutMs = 100;
  // Keys whose values were present but not understood, with the reason.
  std::vector<std::string> Errors;

  // The keys of the ids, and of the endpoints, that are missing.
  std::vector<std::string> MissingIdKeys() const;
  std::vector<std::string> MissingEndpointKeys() const;
};

struct TIcdSettings {
  bool Simulate = false;
  std::string DeviceDbFolder;
  TIcdUsbSettings Usb;

  void Read(const TIniFile &ini);
};

// settings.ini of kolvaIDE.
std::string IdeSettingsFile();
// [ICD] of that file (defaults when it does not exist).
TIcdSettings LoadIcdSettings();
// The simulated debugger is chosen: the --simulate switch, or the setting.
bool SimulationSelected(bool simulateSwitch, const TIcdSettings &settings);
// "[ICD] VendorId, ProductId of settings.ini" style text naming keys.
std::string NameKeys(const std::vector<std::string> &keys);
