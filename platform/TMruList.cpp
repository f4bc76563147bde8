/*
 * Keeps a bounded recent list in memory and merges it into storage that other instances also
 * write. Add, Delete and Clear change FItems and log the change in FChanges; loading goes through
 * Append, which logs nothing. A shared save runs that log over the list as stored now, writes the
 * result once and adopts it, emptying the log only on success.
 */
#include "TMruList.h"

#include "SafeFile.h"
#include "SettingsFiles.h"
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

// The earlier copy goes before the insert, so the resize cuts at most the oldest entry. With
// capacity 3, adding B to a, b, c erases b and gives B, a, c.
void TMruList::Add(const std::string &item) {
  if (item.empty()) return;
  FChanges.push_back({TChange::Add, item});
  if (int i = IndexOf(item); i >= 0) FItems.erase(FItems.begin() + i);
  FItems.insert(FItems.begin(), item);
  if (int(FItems.size()) > FCapacity) FItems.resize(size_t(FCapacity));
}

void TMruList::Delete(int index) {
  // Replay passes -1 for an entry the stored list does not hold; that must stay a no-op.
  if (index < 0 || index >= Count()) return;
  // Logged by text, not position: the stored list may be in another order at replay.
  FChanges.push_back({TChange::Delete, FItems[size_t(index)]});
  FItems.erase(FItems.begin() + index);
}

void TMruList::Append(const std::string &item) {
  if (item.empty() || Count() >= FCapacity || IndexOf(item) >= 0) return;
  FItems.push_back(item);
}

void TMruList::LoadFromIni(const TIniFile &ini, const std::string &section) {
  FItems.clear();
  FChanges.clear();
  // Gaps and duplicates use up a slot number but no capacity: Item0=a, Item1 missing, Item2=b
  // loads as a, b.
  for (int i = 0; i < StaleItemsChecked && Count() < FCapacity; ++i)
    Append(ini.ReadString(section, ItemName(i), ""));
}

void TMruList::SaveToIni(TIniFile &ini, const std::string &section) const {
  for (int i = 0; i < Count(); ++i) ini.WriteString(section, ItemName(i), FItems[size_t(i)]);
  for (int i = Count(); i < StaleItemsChecked; ++i) ini.DeleteKey(section, ItemName(i));
}

void TMruList::LoadFromRegistry(TRegistry &registry, const std::string &key) {
  FItems.clear();
  FChanges.clear();
  if (!registry.OpenKey(key, false)) return;
  for (int i = 0; i < StaleItemsChecked && Count() < FCapacity; ++i) Append(registry.ReadString(ItemName(i)));
  registry.CloseKey();
}

// If this list loaded a, b and added c while another instance stored d, a, b, the result is c, d,
// a, b.
void TMruList::Replay(TMruList &stored) const {
  for (const TChange &c : FChanges) switch (c.Kind) {
      case TChange::Add: stored.Add(c.Item); break;
      case TChange::Delete: stored.Delete(stored.IndexOf(c.Item)); break;
      case TChange::Clear: stored.Clear(); break;
    }
}

void TMruList::DropUnwritable(std::string &refused) {
  std::vector<std::string> kept;
  for (const std::string &item : FItems) {
    // One refused write would make UpdateFile write nothing at all, so such entries must go before
    // the save.
    if (TIniFile::RefusedWriteReason("S", ItemName(0), item).empty()) kept.push_back(item);
    else if (refused.empty()) refused = "\"" + item + "\" is not kept in the recent list: its name holds a line break";
  }
  FItems = std::move(kept);
}

bool TMruList::SaveToIniFile(const std::string &fileName, const std::string &section) {
  TFileLock lock(fileName);
  if (!lock.Held()) {
    SettingsNotSaved(fileName, lock.Reason());
    return false;
  }
  TIniFile ini(fileName);
  TMruList stored(FCapacity);
  stored.LoadFromIni(ini, section);
  Replay(stored);
  std::string refused;
  stored.DropUnwritable(refused);
  stored.SaveToIni(ini, section);
  const bool ok = ini.Modified() ? SaveSettingsFile(ini) : ini.Loaded();
  if (ok) {
    FItems = stored.FItems;
    FChanges.clear();
  }
  if (!refused.empty()) SettingsNotSaved(fileName, refused);
  // False also when the rest was saved but an entry had to be dropped.
  return ok && refused.empty();
}

bool TMruList::SaveToRegistry(TRegistry &registry, const std::string &key) {
  if (!registry.OpenKey(key, true)) return false;
  TMruList stored(FCapacity);
  std::string refused;
  const bool ok = registry.UpdateValues([&](const TRegistry &current, auto &items, auto &stale) {
    stored.FItems.clear();
    for (int i = 0; i < StaleItemsChecked && stored.Count() < FCapacity; ++i)
      stored.Append(current.ReadString(ItemName(i)));
    Replay(stored);
    stored.DropUnwritable(refused);
    for (int i = 0; i < stored.Count(); ++i) items.emplace_back(ItemName(i), stored.FItems[size_t(i)]);
    for (int i = stored.Count(); i < StaleItemsChecked; ++i) stale.push_back(ItemName(i));
  });
  registry.CloseKey();
  if (ok) {
    FItems = stored.FItems;
    FChanges.clear();
  }
  if (!refused.empty()) SettingsNotSaved(registry.FileName(), refused);
  return ok && refused.empty();
}
