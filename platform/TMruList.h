// A most-recently-used list: recent files, recent projects and recent
// devices of kolvaIDE (and any later list of the kind). At most Capacity
// entries, the most recent first; adding an entry that is already there
// (compared ignoring case) moves it to the top instead of adding a copy.
//
// Stored as the values "Item0" (most recent) to "Item<n-1>" of one INI
// section or one registry key; reading skips empty and duplicate entries and
// stops at Capacity.
#pragma once
#include <string>
#include <vector>

class TIniFile;
class TRegistry;

class TMruList {
public:
  explicit TMruList(int capacity = 10) : FCapacity(capacity < 1 ? 1 : capacity) {}

  int Capacity() const { return FCapacity; }
  int Count() const { return int(FItems.size()); }
  bool Empty() const { return FItems.empty(); }
  const std::string &operator[](int index) const { return FItems.at(size_t(index)); }
  // Most recent first.
  const std::vector<std::string> &Items() const { return FItems; }

  // Puts `item` at the top: moves it there when present (the new spelling
  // is kept), else inserts it and drops the oldest entry beyond Capacity.
  // An empty item is ignored.
  void Add(const std::string &item);
  // -1 when absent; compared ignoring case.
  int IndexOf(const std::string &item) const;
  void Delete(int index);
  void Clear() {
    FItems.clear();
    FChanges.push_back({TChange::Clear, ""});
  }

  void LoadFromIni(const TIniFile &ini, const std::string &section);
  void SaveToIni(TIniFile &ini, const std::string &section) const;
  // Registry key path as TRegistry takes it; the list is saved in one write
  // of the registry file, false when it could not be written. Other
  // programs or instances share the list: what this list changed since it
  // was loaded or saved (Add, Delete, Clear) is made, under the registry's
  // lock, to the list as stored now, and this list becomes the result. An
  // entry that would make lines of its own in the file (a line break) is
  // not stored: it leaves the list and the settings handler is told.
  void LoadFromRegistry(TRegistry &registry, const std::string &key);
  bool SaveToRegistry(TRegistry &registry, const std::string &key);
  // The same for a list kept in a section of an INI file that several
  // instances share (kolvaIDE's recent devices in settings.ini): under the
  // file's lock the file is read afresh, this list's changes are made to
  // the list it holds, and that list is written once and becomes this one.
  // False when the file could not be written (the settings handler told).
  bool SaveToIniFile(const std::string &fileName, const std::string &section);

private:
  void Append(const std::string &item);  // loading: at the bottom, no copy
  struct TChange {
    enum { Add, Delete, Clear } Kind;
    std::string Item;
  };
  void Replay(TMruList &stored) const;
  // Drops the entries that would make lines of their own in a settings
  // file; the first one's reason in `refused`.
  void DropUnwritable(std::string &refused);
  int FCapacity;
  std::vector<std::string> FItems;
  std::vector<TChange> FChanges;  // since the last load or save
};
