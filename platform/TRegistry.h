// The per-user registry of both programs: one INI file,
// UserConfigHome()/kolva/registry.ini, shared by kolvaIDE and TERVANTO.
// A key path is a section ("Software\Quillmark\TERVANTO v5", backslashes,
// no leading one, compared ignoring case); a value is a key of the section;
// a key's default value is the value named "@". Every read sees the file as
// it is on disk and every write reloads it, changes one value (or, with
// WriteValues, a set of values) and writes it safely, under the file's lock
// (TFileLock), so two programs or two instances of one writing at the same
// time lose nothing, and a set is on disk whole or not at all. A lock not
// taken within its wait (a holder stopped midway) fails the write, and the
// settings handler is told which file was not kept. Reads parse
// the file once for as long as no writer replaces it. A value, value name
// or key path that would make a line, a key or a section of its own (a
// line break) is refused: the write fails and the settings handler is told.
// A registry file that exists but cannot be read is never written; a write
// that fails is told to the settings handler (SettingsFiles.h).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TIniFile;

class TRegistry {
public:
  // The store in `fileName`; empty: the user's registry.ini.
  explicit TRegistry(std::string fileName = "");

  const std::string &FileName() const { return FFileName; }
  // Opens a key (leading and doubled backslashes are dropped); with `create`
  // false a key that does not exist is not opened. The open key is the one
  // the value calls act on.
  bool OpenKey(const std::string &key, bool create);
  void CloseKey() { FKey.clear(); }
  const std::string &CurrentPath() const { return FKey; }
  bool KeyExists(const std::string &key) const;
  bool DeleteKey(const std::string &key);  // the key and every key below it

  bool ValueExists(const std::string &name) const;
  std::string ReadString(const std::string &name) const;  // "" when missing
  int32_t ReadInteger(const std::string &name, int32_t def = 0) const;
  bool ReadBool(const std::string &name, bool def = false) const;
  // False when the file could not be written (the value is then not kept).
  bool WriteString(const std::string &name, const std::string &value);
  bool WriteInteger(const std::string &name, int32_t value);
  bool WriteBool(const std::string &name, bool value);
  bool DeleteValue(const std::string &name);
  // Writes `values` (name, text) and removes the values named `removed`
  // from the open key in one write of the file.
  bool WriteValues(const std::vector<std::pair<std::string, std::string>> &values,
                   const std::vector<std::string> &removed = {});
  // Value names of the open key, in file order.
  std::vector<std::string> GetValueNames() const;
  // Names of the keys directly below `key`.
  std::vector<std::string> GetKeyNames(const std::string &key) const;

  static std::string NormalizeKey(const std::string &key);

  // A read-change-write of the open key as one step: under the file's lock,
  // `change` gets the values as they are on disk now and sets the ones it
  // changes in `values` (read them with the first member, the file's
  // values); they are written once. For lists that several writers add to
  // (histories), so that each writer adds to what the others wrote.
  bool UpdateValues(const std::function<void(const TRegistry &current, std::vector<std::pair<std::string, std::string>> &values,
                                             std::vector<std::string> &removed)> &change);

private:
  // Under the file's lock: the file as it is now, `change` applied, written
  // once.
  bool Update(const std::function<void(TIniFile &)> &change);
  // The file as it is on disk, parsed once while it stays the same.
  const TIniFile &Current() const;
  std::string FFileName;
  std::string FKey;
  mutable std::shared_ptr<TIniFile> FCache;
};
