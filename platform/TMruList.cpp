#include "TMruList.h"

#include "StrUtils.h"
#include "TIniFile.h"
#include "TRegistry.h"

namespace {
std::string ItemName(int i) { return "Item" + std::to_string(i); }
// Enough to find stale entries that an older, longer list left behind.
constexpr int StaleItemsChecked = 64;
}  // namespace

int TMruList::IndexOf(const std::string &item) const {
  for (size_t i = 0; i < FItems.size(); ++i)
    if (SameText(FItems[i], item)) return int(i);
  return -1;
}

void TMruList::Add(const std::string &item) {
  if (item.empty()) return;
  if (int i = IndexOf(item); i >= 0) FItems.erase(FItems.begin() + i);
  FItems.insert(FItems.begin(), item);
  if (int(FItems.size()) > FCapacity) FItems.resize(size_t(FCapacity));
}

void TMruList::Delete(int index) {
  if (index >= 0 && index < Count()) FItems.erase(FItems.begin() + index);
}

void TMruList::Append(const std::string &item) {
  if (item.empty() || Count() >= FCapacity || IndexOf(item) >= 0) return;
  FItems.push_back(item);
}

void TMruList::LoadFromIni(const TIniFile &ini, const std::string &section) {
  FItems.clear();
  for (int i = 0; i < StaleItemsChecked && Count() < FCapacity; ++i)
    Append(ini.ReadString(section, ItemName(i), ""));
}

void TMruList::SaveToIni(TIniFile &ini, const std::string &section) const {
  for (int i = 0; i < Count(); ++i) ini.WriteString(section, ItemName(i), FItems[size_t(i)]);
  for (int i = Count(); i < StaleItemsChecked; ++i) ini.DeleteKey(section, ItemName(i));
}

void TMruList::LoadFromRegistry(TRegistry &registry, const std::string &key) {
  FItems.clear();
  if (!registry.OpenKey(key, false)) return;
  for (int i = 0; i < StaleItemsChecked && Count() < FCapacity; ++i) Append(registry.ReadString(ItemName(i)));
  registry.CloseKey();
}

bool TMruList::SaveToRegistry(TRegistry &registry, const std::string &key) const {
  if (!registry.OpenKey(key, true)) return false;
  std::vector<std::pair<std::string, std::string>> items;
  std::vector<std::string> stale;
  for (int i = 0; i < Count(); ++i) items.emplace_back(ItemName(i), FItems[size_t(i)]);
  for (int i = Count(); i < StaleItemsChecked; ++i) stale.push_back(ItemName(i));
  const bool ok = registry.WriteValues(items, stale);
  registry.CloseKey();
  return ok;
}
