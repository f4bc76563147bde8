// The PIC18 device tables against the assembler's processor data: the
// golden tables of scripts/gputils-devices-pic18.sh and the check of one
// configuration control against them.
#pragma once
#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "GputilsData.h"
#include "TestSupport.h"
#include "platform/NumberText.h"
#include "programmer/devices/unDeviceData18.h"

// A golden table of tests/programmer/golden, read once.
inline const std::map<std::string, TGpDevice> &GputilsTable(const std::string &golden) {
  static std::map<std::string, std::map<std::string, TGpDevice>> tables;
  auto it = tables.find(golden);
  if (it == tables.end())
    it = tables.emplace(golden, ParseGputils(ReadFileBytes(std::string(KOLVA_TEST_DIR) + "/golden/" + golden))).first;
  return it->second;
}

// The assembler's configuration byte at 0x300000 + k, or nullptr where the
// chip has none.
inline const TGpWord *GpByte(const TGpDevice &g, int k) {
  for (const TGpWord &w : g.Words)
    if (w.Address == Pic18::ConfigAddress + uint32_t(k)) return &w;
  return nullptr;
}

inline bool HiddenControl(const Pic18::TDeviceData &d, const Pic18::TConfigControl &row) {
  for (const char *h : d.HiddenControls)
    if (std::string(h) == row.ControlName) return true;
  return false;
}

// "" when the row's bits are one directive of the assembler, every option
// of it has an item of its own that gives the option back (through the
// row's value list), a control is shown exactly when the chip has its bits
// (a combo box all of them), and the default agrees; else what differs.
inline std::string RowAgainstGputils(const Pic18::TDeviceData &d, const Pic18::TConfigControl &row,
                                     const TGpWord *gw) {
  const uint8_t implemented = uint8_t(row.FieldMask & d.Implemented[row.ConfigByte]);
  std::ostringstream why;
  if (row.Kind == Pic18::TConfigKind::CheckBox) {
    if (HiddenControl(d, row) == (implemented != 0))
      why << (implemented ? "a hidden box of an implemented bit" : "a shown box of a bit the chip lacks");
    if (implemented == 0) return why.str();
  } else if (HiddenControl(d, row)) {
    return implemented ? "a hidden combo box of implemented bits" : "";
  } else if (implemented != row.FieldMask) {
    why << "bits " << std::hex << int(row.FieldMask & ~implemented) << " are not implemented";
    return why.str();
  }
  const TGpDirective *found = nullptr;
  for (const TGpDirective &dir : gw->Directives)
    if (dir.Bits() == row.FieldMask) found = &dir;
  if (!found) return "no directive has exactly the bits " + IntToHex(row.FieldMask, 2);
  const int items = row.Kind == Pic18::TConfigKind::CheckBox ? 2 : int(row.Items.size());
  for (const TGpOption &o : found->Options) {
    const int value = o.Value >> row.Shift;
    int item = value;
    for (size_t i = 0; i < row.Values.size(); ++i)
      if (row.Values[i] == value) item = int(i);
    if (item >= items || (!row.Values.empty() && row.Values[size_t(item)] != value))
      why << found->Name << " option " << o.Name << " has no item of its own; ";
  }
  if ((gw->Default & row.FieldMask) != (d.DefaultConfig[row.ConfigByte] & row.FieldMask))
    why << "the default differs from the assembler's";
  return why.str();
}
