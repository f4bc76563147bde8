// The watch list of a project (".wch"): an INI file whose section
// "frmWatchValues" names the top-level watches by assembly name with their
// display format and signedness, and keeps the column widths and the
// "Peripherals Freeze" box.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "debugger/unAbstractDebuger.h"

struct TWatchListEntry {
  std::string Name;  // the AssemblyName
  int32_t ShowType = 0;
  bool Signed = false;
};

struct TWatchListFile {
  std::vector<TWatchListEntry> Watches;
  int32_t ColumnWidths[3] = {0, 0, 0};  // 0 = unchanged
  bool PeripheralFreeze = true;

  // Missing file: false and nothing read. Each bad or missing key takes its
  // default ("???", 0, False, 0).
  bool Load(const std::string &FileName);
  // Written to a temporary file and renamed over FileName; false on failure.
  bool Save(const std::string &FileName) const;
  // The first variable whose AssemblyName equals Name ignoring case.
  static TWatchClass *FindVariable(const TVarStringList &Variables, const std::string &Name);
};
