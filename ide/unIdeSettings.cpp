/*
 * Moves the main window's settings between a TMainSettings object and an INI object the caller
 * supplies. Read fills the fields key by key and puts defaults in place of missing or, for some
 * keys, out-of-range values. Write and Save share WriteKeys for the plain keys and differ in the
 * recent devices: Write puts them into the same INI object, while Save writes that object to disk
 * first and then hands the list the file's name.
 */
#include "unIdeSettings.h"

#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

const char *const MainSettingsSection = "frmMain";
const char *const RecentDevicesSection = "frmMain\\RecentDevices";

bool ReadFormBool(const TIniFile &ini, const std::string &section, const std::string &key, bool def) {
  // The empty default lets a missing key fall through both tests to `def`. Numbers do too: "1" is
  // not read as true.
  const std::string v = UpperCase(Trim(ini.ReadString(section, key, "")));
  if (v == "TRUE" || v == "YES" || v == "Y") return true;
  if (v == "FALSE" || v == "NO" || v == "N") return false;
  return def;
}

void WriteFormBool(TIniFile &ini, const std::string &section, const std::string &key, bool value) {
  ini.WriteString(section, key, value ? "TRUE" : "FALSE");
}

void TMainSettings::Read(const TIniFile &ini) {
  const std::string s = MainSettingsSection;
  Placement.Left = ini.ReadInteger(s, "Left", 0);
  Placement.Top = ini.ReadInteger(s, "Top", 0);
  Placement.Width = ini.ReadInteger(s, "Width", 0);
  Placement.Height = ini.ReadInteger(s, "Height", 0);
  Placement.Maximized = ini.ReadInteger(s, "WindowState", 0) == 2;
  // One bad dimension clears both, so testing Width alone is enough: 800 x 0 becomes 0 x 0.
  if (Placement.Width <= 0 || Placement.Height <= 0) Placement.Width = Placement.Height = 0;
  ProgressTop = ini.ReadInteger(s, "Progress_Top", 100);
  ProgressLeft = ini.ReadInteger(s, "Progress_Left", 100);
  ColorPrint = ReadFormBool(ini, s, "Color_Print", true);
  Programmer = ini.ReadInteger(s, "Programmer", 3);
  ExpandCodeExplorer = ReadFormBool(ini, s, "Expand_Code_Explorer", true);
  LastProgrammed = ini.ReadString(s, "Last_Programmed", "");
  LastProgrammedTime = ini.ReadInteger(s, "Last_Programmed_Time", 0);
  SimulatorDebugger = ini.ReadInteger(s, "Simulator_Debugger", 0);
  CloseTervanto = ReadFormBool(ini, s, "Close_TERVANTO", true);
  MultilineComment = ini.ReadInteger(s, "Multiline_Comment", 0);
  // An unknown value falls back to 0 and is not clamped: 3 gives 0, not 2.
  if (MultilineComment < 0 || MultilineComment > 2) MultilineComment = 0;
  AutoCorrectCase = ReadFormBool(ini, s, "Auto_Correct_Case", true);
  LastProject = ini.ReadString(s, "Last_Project", "");
  BuildLockWait = ini.ReadInteger(s, "Build_Lock_Wait", 600);
  // 0 is a valid wait and is kept; -1 or 1000001 gives 600.
  if (BuildLockWait < 0 || BuildLockWait > 1000000) BuildLockWait = 600;
  RecentDevices.LoadFromIni(ini, RecentDevicesSection);
}

namespace {
// The keys of "frmMain", the recent devices apart.
void WriteKeys(const TMainSettings &m, TIniFile &ini) {
  const std::string s = MainSettingsSection;
  const TWindowPlacement &Placement = m.Placement;
  // Without a size none of the five placement keys is written, so those already in `ini` stay as
  // they were.
  if (Placement.Width > 0 && Placement.Height > 0) {
    ini.WriteInteger(s, "Left", Placement.Left);
    ini.WriteInteger(s, "Top", Placement.Top);
    ini.WriteInteger(s, "Width", Placement.Width);
    ini.WriteInteger(s, "Height", Placement.Height);
    ini.WriteInteger(s, "WindowState", Placement.Maximized ? 2 : 0);
  }
  ini.WriteInteger(s, "Progress_Top", m.ProgressTop);
  ini.WriteInteger(s, "Progress_Left", m.ProgressLeft);
  WriteFormBool(ini, s, "Color_Print", m.ColorPrint);
  ini.WriteInteger(s, "Programmer", m.Programmer);
  WriteFormBool(ini, s, "Expand_Code_Explorer", m.ExpandCodeExplorer);
  ini.WriteString(s, "Last_Programmed", m.LastProgrammed);
  ini.WriteInteger(s, "Last_Programmed_Time", m.LastProgrammedTime);
  // Read keeps whatever number the file holds; here anything but 0 is stored as 1, so a 5 comes
  // back as 1.
  ini.WriteInteger(s, "Simulator_Debugger", m.SimulatorDebugger == 0 ? 0 : 1);
  WriteFormBool(ini, s, "Close_TERVANTO", m.CloseTervanto);
  ini.WriteInteger(s, "Multiline_Comment", m.MultilineComment);
  WriteFormBool(ini, s, "Auto_Correct_Case", m.AutoCorrectCase);
  ini.WriteString(s, "Last_Project", m.LastProject);
}
}  // namespace

void TMainSettings::Write(TIniFile &ini) const {
  WriteKeys(*this, ini);
  RecentDevices.SaveToIni(ini, RecentDevicesSection);
}

bool TMainSettings::Save(TIniFile &ini) {
  WriteKeys(*this, ini);
  // The order matters: the list works on the file by name, so the keys must be on disk first. If
  // that write fails, the list is not attempted; if only the list fails, the result is false
  // although the keys were written.
  return SaveSettingsFile(ini) && RecentDevices.SaveToIniFile(ini.FileName(), RecentDevicesSection);
}
