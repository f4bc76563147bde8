/*
 * Keeps recent and scanned devices in one vector, where the separator's position alone tells the
 * two groups apart, so a device may stand in both.
 */
#include "unDeviceList.h"

#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "platform/TMruList.h"

const char *const DeviceListSeparator = "--------------";

std::optional<std::string> DeviceNameFromUnitFile(const std::string &fileName) {
  std::string name = ExtractFileName(fileName);
  // Tested before the cut below, so "def" in the extension also rules a file out.
  if (LowerCase(name).find("def") != std::string::npos) return std::nullopt;
  if (size_t dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return UpperCase(name);
}

int TDeviceList::IndexOf(const std::string &name) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i], name)) return int(i);
  return -1;
}

bool TDeviceList::Knows(const std::string &name) const {
  size_t i = 0;
  while (i < FItems.size() && FItems[i] != DeviceListSeparator) ++i;
  // The first step passes the separator; without one, i is already beyond the end and nothing is
  // known.
  for (++i; i < FItems.size(); ++i)
    if (SameText(FItems[i], name)) return true;
  return false;
}

void TDeviceList::AddDeviceName(const std::string &name) {
  if (FItems.empty()) FItems.push_back(DeviceListSeparator);
  FItems.push_back(name);
}

void TDeviceList::InsertRecentDevices(const TMruList &recent) {
  while (!FItems.empty() && FItems.front() != DeviceListSeparator && FItems.size() > 1) FItems.erase(FItems.begin());
  FItems.insert(FItems.begin(), recent.Items().begin(), recent.Items().end());
}
