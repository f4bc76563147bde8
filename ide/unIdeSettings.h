// "settings.ini" of kolvaIDE: the main window's keys in the section
// "frmMain", its placement, and the recent devices in "frmMain\RecentDevices".
// Booleans are written "TRUE"/"FALSE" and read as true for "TRUE", "YES",
// "Y" and false for "FALSE", "NO", "N" (any case); any other text, like a
// missing key, gives the default. Other windows keep their own sections in
// the same file.
#pragma once
#include <cstdint>
#include <string>

#include "platform/TMruList.h"

class TIniFile;

extern const char *const MainSettingsSection;   // "frmMain"
extern const char *const RecentDevicesSection;  // "frmMain\RecentDevices"

// The Boolean of a settings key as the form storage reads it.
bool ReadFormBool(const TIniFile &ini, const std::string &section, const std::string &key, bool def);
void WriteFormBool(TIniFile &ini, const std::string &section, const std::string &key, bool value);

// The window's placement; Width 0 means none was stored.
struct TWindowPlacement {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Maximized = false;
};

struct TMainSettings {
  int32_t ProgressTop = 100, ProgressLeft = 100;  // "Progress_Top", "Progress_Left"
  bool ColorPrint = true;                          // "Color_Print"
  int32_t Programmer = 3;                          // "Programmer": 3 USB 2.0, 4 USB 1.1 program
  bool ExpandCodeExplorer = true;                  // "Expand_Code_Explorer"
  std::string LastProgrammed;                      // "Last_Programmed"
  int32_t LastProgrammedTime = 0;                  // "Last_Programmed_Time"
  int32_t SimulatorDebugger = 0;                   // "Simulator_Debugger": 0 simulator, else ICD
  bool CloseTervanto = true;                       // "Close_TERVANTO"
  int32_t MultilineComment = 0;                    // "Multiline_Comment": 0 "{ }", 1 "//", 2 "(* *)"
  bool AutoCorrectCase = true;                     // "Auto_Correct_Case"
  std::string LastProject;                         // "Last_Project"
  // "Build_Lock_Wait": the most a build waits for another process that
  // holds its project's lock, in seconds (TBuildDriver::LockWaitSeconds).
  // Read only: the user sets it in the file; it is not written.
  int32_t BuildLockWait = 600;
  TWindowPlacement Placement;
  TMruList RecentDevices{10};

  void Read(const TIniFile &ini);
  // Every key, the recent devices as this object holds them.
  void Write(TIniFile &ini) const;
  // Writes the settings file `ini` was read from: the keys, then the
  // recent devices (TMruList::SaveToIniFile), so that devices another
  // instance added meanwhile stay in the list. False when it could not be
  // written (the settings handler told).
  bool Save(TIniFile &ini);
};
