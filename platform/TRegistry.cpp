/*
 * Serves registry keys and values from one INI file, with the key path as section name. Reads go
 * through Current, which parses the file again when another writer replaced it; writes go through
 * Update, which holds the file's lock, edits the cached copy and saves it. OpenKey must succeed
 * before the value calls, which act on FKey and without it return a default, an empty result or
 * false.
 */
#include "TRegistry.h"

#include "NumberText.h"
#include "SafeFile.h"
#include "SettingsFiles.h"
#include "StrUtils.h"
#include "TIniFile.h"
#include "UserFolders.h"

namespace {

std::string ValueKey(const std::string &name) { return name.empty() ? "@" : name; }

// Marks a key that exists without values (OpenKey with create).
const char *const KeyMarker = "@@key";

// The character after the key must be a backslash: A\BC is not below A\B, while a\b\C is.
bool IsBelow(const std::string &section, const std::string &key) {
  return section.size() > key.size() && section[key.size()] == '\\' && SameText(section.substr(0, key.size()), key);
}

}  // namespace

TRegistry::TRegistry(std::string fileName) : FFileName(std::move(fileName)) {
  if (FFileName.empty()) FFileName = ProgramConfigDir("") + "registry.ini";
}

// Gives one spelling per path: /A//B/ becomes A\B, and a path of slashes only becomes empty, which
// OpenKey refuses.
std::string TRegistry::NormalizeKey(const std::string &key) {
  std::string out;
  for (char c : key) {
    if (c == '/') c = '\\';
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// The reference may end with a later call that replaces FCache, so callers use it at once; Update
// keeps its own shared_ptr.
const TIniFile &TRegistry::Current() const {
  if (!FCache || !FCache->IsCurrent()) FCache = std::make_shared<TIniFile>(FFileName);
  return *FCache;
}

// A key counts as existing even when only a deeper one has a section: A\B\C alone makes A\B exist.
bool TRegistry::KeyExists(const std::string &key) const {
  const std::string k = NormalizeKey(key);
  const TIniFile &ini = Current();
  if (ini.SectionExists(k)) return true;
  TStringList sections;
  ini.ReadSections(sections);
  for (int i = 0; i < sections.Count(); ++i)
    if (IsBelow(sections[i], k)) return true;
  return false;
}

bool TRegistry::Update(const std::function<void(TIniFile &)> &change) {
  TFileLock lock(FFileName);
  if (!lock.Held()) {
    SettingsNotSaved(FFileName, lock.Reason());
    return false;
  }
  // Called for its effect on FCache, and only with the lock held, so that the edit starts from the
  // last writer's result.
  Current();
  // The parsed copy is changed in place; one that could not be written is
  // dropped, so that no read sees what is not on disk.
  std::shared_ptr<TIniFile> ini = FCache;
  change(*ini);
  // Nothing to write counts as success unless the file was unreadable. A refused write leaves
  // Modified true, so it reaches the save and fails there.
  if (!ini->Modified()) return ini->Loaded();
  const bool ok = SaveSettingsFile(*ini);
  if (!ok) FCache.reset();
  return ok;
}

bool TRegistry::UpdateValues(
    const std::function<void(const TRegistry &current, std::vector<std::pair<std::string, std::string>> &values,
                             std::vector<std::string> &removed)> &change) {
  if (FKey.empty()) return false;
  // Held across reading and writing. WriteValues ends in Update, which takes a second TFileLock on
  // the same file meanwhile, so nested locks of one holder must succeed.
  TFileLock lock(FFileName);
  if (!lock.Held()) {
    SettingsNotSaved(FFileName, lock.Reason());
    return false;
  }
  std::vector<std::pair<std::string, std::string>> values;
  std::vector<std::string> removed;
  change(*this, values, removed);
  return WriteValues(values, removed);
}

// On failure the key opened before stays open.
bool TRegistry::OpenKey(const std::string &key, bool create) {
  const std::string k = NormalizeKey(key);
  if (k.empty()) return false;
  if (!KeyExists(k)) {
    if (!create) return false;
    if (!Update([&](TIniFile &ini) { ini.WriteString(k, KeyMarker, ""); })) return false;
  }
  FKey = k;
  return true;
}

bool TRegistry::DeleteKey(const std::string &key) {
  const std::string k = NormalizeKey(key);
  bool found = false;
  const bool ok = Update([&](TIniFile &ini) {
    TStringList sections;
    ini.ReadSections(sections);
    for (int i = 0; i < sections.Count(); ++i)
      if (SameText(sections[i], k) || IsBelow(sections[i], k)) {
        ini.EraseSection(sections[i]);
        found = true;
      }
  });
  return found && ok;
}

bool TRegistry::ValueExists(const std::string &name) const {
  return !FKey.empty() && Current().ValueExists(FKey, ValueKey(name));
}

std::string TRegistry::ReadString(const std::string &name) const {
  return FKey.empty() ? std::string() : Current().ReadString(FKey, ValueKey(name), "");
}

int32_t TRegistry::ReadInteger(const std::string &name, int32_t def) const {
  return FKey.empty() ? def : Current().ReadInteger(FKey, ValueKey(name), def);
}

bool TRegistry::ReadBool(const std::string &name, bool def) const { return ReadInteger(name, def ? 1 : 0) != 0; }

bool TRegistry::WriteString(const std::string &name, const std::string &value) {
  return WriteValues({{name, value}});
}

bool TRegistry::WriteValues(const std::vector<std::pair<std::string, std::string>> &values,
                            const std::vector<std::string> &removed) {
  if (FKey.empty()) return false;
  return Update([&](TIniFile &ini) {
    // Removals come first, so a name in both lists ends up written.
    for (const std::string &name : removed) ini.DeleteKey(FKey, ValueKey(name));
    for (const auto &[name, value] : values) ini.WriteString(FKey, ValueKey(name), value);
    if (!values.empty()) ini.DeleteKey(FKey, KeyMarker);
    // Keeps the key in existence when the edits left no section for it.
    if (!ini.SectionExists(FKey)) ini.WriteString(FKey, KeyMarker, "");
  });
}

bool TRegistry::WriteInteger(const std::string &name, int32_t value) { return WriteString(name, IntToText(value)); }

bool TRegistry::WriteBool(const std::string &name, bool value) { return WriteInteger(name, value ? 1 : 0); }

bool TRegistry::DeleteValue(const std::string &name) {
  if (FKey.empty() || !ValueExists(name)) return false;
  return WriteValues({}, {name});
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> names;
  if (FKey.empty()) return names;
  TStringList keys;
  Current().ReadSection(FKey, keys);
  for (int i = 0; i < keys.Count(); ++i) {
    if (keys[i] == KeyMarker) continue;
    names.push_back(keys[i] == "@" ? std::string() : keys[i]);
  }
  return names;
}

// Cuts each section to the part right below the key and drops repeats ignoring case: for A, the
// sections A\B\C, A\b and AB give just B.
std::vector<std::string> TRegistry::GetKeyNames(const std::string &key) const {
  const std::string k = NormalizeKey(key);
  TStringList sections;
  Current().ReadSections(sections);
  std::vector<std::string> names;
  for (int i = 0; i < sections.Count(); ++i) {
    if (!IsBelow(sections[i], k) && !k.empty()) continue;
    std::string rest = k.empty() ? sections[i] : sections[i].substr(k.size() + 1);
    rest = rest.substr(0, rest.find('\\'));
    bool seen = false;
    for (const std::string &n : names) seen = seen || SameText(n, rest);
    if (!seen && !rest.empty()) names.push_back(rest);
  }
  return names;
}
