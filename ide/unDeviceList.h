// The device list of kolvaIDE: from the top, the recent devices (most recent
// first), the separator "--------------", then one upper-case name per device
// unit that the start-up scan found in "Defs", in the order the scan reports
// them. The project setup panel shows it and the project wizard copies it;
// this is the model they show, free of widgets.
#pragma once
#include <optional>
#include <string>
#include <vector>

class TMruList;

extern const char *const DeviceListSeparator;  // "--------------"

// The device name of a unit file the scan found: the file name without
// folder, cut before its first "." and upper-cased; none for a device
// definition unit (its lower-case file name contains "def").
std::optional<std::string> DeviceNameFromUnitFile(const std::string &fileName);

class TDeviceList {
public:
  const std::vector<std::string> &Items() const { return FItems; }
  int Count() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const std::string &operator[](int index) const { return FItems.at(size_t(index)); }
  int IndexOf(const std::string &name) const;  // ignoring case; -1 when absent
  // Whether the scan found a device unit of that name (ignoring case): the
  // entries below the separator, not the recent devices above it.
  bool Knows(const std::string &name) const;

  // Appends a scanned device; the first one is preceded by the separator.
  void AddDeviceName(const std::string &name);
  // Replaces the entries above the separator by the recent devices, the most
  // recent first. Without a separator every entry but the last is dropped
  // first, as the scan left none to keep.
  void InsertRecentDevices(const TMruList &recent);
  void Clear() { FItems.clear(); }

private:
  std::vector<std::string> FItems;
};
