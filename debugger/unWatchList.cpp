/*
 * Keeps the watch list as numbered keys in one INI section and matches saved names to the
 * program's variables. Load replaces the entries in memory and corrects values out of range as it
 * reads. Save empties the section first and numbers the entries from 1, the order in which Load
 * reads them back.
 */
#include "unWatchList.h"

#include <filesystem>

#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

namespace {
const char *const Section = "frmWatchValues";
// The storage's Booleans: "TRUE", "YES", "Y" or "FALSE", "NO", "N" (and the
// class library's "1"/"0"); anything else takes the default.
bool ReadFlag(const TIniFile &Ini, const std::string &Key, bool Def) {
  const std::string v = UpperCase(Trim(Ini.ReadString(Section, Key, "")));
  if (v == "TRUE" || v == "YES" || v == "Y" || v == "1") return true;
  if (v == "FALSE" || v == "NO" || v == "N" || v == "0") return false;
  return Def;
}
}

bool TWatchListFile::Load(const std::string &FileName) {
  std::error_code ec;
  // With the error code given, a path that cannot be examined counts as missing instead of
  // throwing. The current entries are still untouched here.
  if (!std::filesystem::is_regular_file(FileName, ec)) return false;
  TIniFile ini(FileName);
  Watches.clear();
  const int32_t count = ini.ReadInteger(Section, "WatchCount", 0);
  for (int32_t n = 1; n <= count && n <= 100000; ++n) {
    const std::string k = std::to_string(n);
    TWatchListEntry e;
    e.Name = ini.ReadString(Section, "Name" + k, "???");
    e.ShowType = ini.ReadInteger(Section, "ShowType" + k, 0);
    if (e.ShowType < 0 || e.ShowType > 4) e.ShowType = 0;
    e.Signed = ReadFlag(ini, "Signed" + k, false);
    Watches.push_back(e);
  }
  for (int i = 0; i < 3; ++i) {
    ColumnWidths[i] = ini.ReadInteger(Section, "Column" + std::to_string(i), 0);
    if (ColumnWidths[i] < 0 || ColumnWidths[i] > 4000) ColumnWidths[i] = 0;
  }
  PeripheralFreeze = ReadFlag(ini, "cbPeripheralFreez.Checked", true);
  return true;
}

bool TWatchListFile::Save(const std::string &FileName) const {
  TIniFile ini(FileName);
  // Without this, saving 2 watches over a list of 5 would leave the keys numbered 3 to 5 behind.
  ini.EraseSection(Section);
  int32_t n = 0;
  for (const TWatchListEntry &e : Watches) {
    ++n;
    const std::string k = std::to_string(n);
    ini.WriteString(Section, "Name" + k, e.Name);
    ini.WriteInteger(Section, "ShowType" + k, e.ShowType);
    ini.WriteString(Section, "Signed" + k, e.Signed ? "True" : "False");
  }
  ini.WriteInteger(Section, "WatchCount", n);
  for (int i = 0; i < 3; ++i) ini.WriteInteger(Section, "Column" + std::to_string(i), ColumnWidths[i]);
  ini.WriteString(Section, "cbPeripheralFreez.Checked", PeripheralFreeze ? "True" : "False");
  return ini.UpdateFile();
}

TWatchClass *TWatchListFile::FindVariable(const TVarStringList &Variables, const std::string &Name) {
  for (int i = 0; i < Variables.Count(); ++i)
    if (TWatchClass *w = Variables.Watch(i); w && SameText(w->Key, Name)) return w;
  return nullptr;
}
