// The HEX file history of TERVANTO: the ten files loaded last, entry 1 the
// most recent, kept as the registry values "LastFile1" .. "LastFile10" of
// the program's key, and what the "File Information" dialog shows of a file.
//
// Entries keep their positions: an empty entry holds no file and the menu
// hides its item, the others keep their numbers. Paths are compared exactly
// (letter case counts, as it does on the file system).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class THexHistory {
public:
  static constexpr int Size = 10;

  // Entry n, counted from 1; "" when empty or out of range.
  const std::string &Entry(int n) const;
  void SetEntry(int n, std::string path);
  // True when at least one entry holds a file ("Reload HEX" enabled).
  bool Any() const;
  // A file was loaded: when it is entry k, entries 1 .. k-1 move down one
  // place; otherwise every entry moves down and the tenth is dropped. Then
  // it is entry 1. An empty path changes nothing.
  void Add(const std::string &path);
  // History item k chosen: entries 1 and k change places.
  void Swap(int k);
  void Clear();

  // Kept with the program's other settings: LoadTervantoSettings,
  // SaveHexHistory (unTervanto.h). Another instance of the program may
  // change the stored history meanwhile: the changes made here since the
  // history was read or saved (Add, Swap, Clear) are kept in order, and
  // ReplayOnto makes them to the stored history as read again.
  void ReplayOnto(THexHistory &stored) const;
  // The changes were saved: `stored` (with them) is the history now.
  void Saved(const THexHistory &stored);
  // The entries are the stored ones (just read): no changes to save.
  void ForgetChanges() { FChanges.clear(); }

  // The menu caption of entry n: "&1 - path" .. "&9 - path", "1&0 - path".
  // A path longer than MenuPathLength characters is shortened in the
  // middle, so that its file name shows ("&1 - /home/ann/.../PROG.HEX");
  // an "&" in it stays a character.
  static constexpr size_t MenuPathLength = 64;
  static std::string MenuCaption(int n, const std::string &path);

  bool operator==(const THexHistory &o) const { return FEntries == o.FEntries; }

private:
  struct TChange {
    enum { Add, Swap, Clear, Set } Kind;
    std::string Path;  // Add, Set: the file; Swap: the file of entry k
    int K = 0;
  };
  std::array<std::string, Size> FEntries;
  std::vector<TChange> FChanges;
};

// What the "File Information" dialog shows of a file.
struct THexFileInfo {
  bool Exists = false;
  std::string Name;      // the file name
  std::string Location;  // its folder, with the trailing separator
  bool AttributesKnown = false;
  bool ReadOnly = false;  // its permissions give this user no write access
  bool Hidden = false;    // a dot file
  int64_t Size = -1;      // -1: the file could not be opened
};
THexFileInfo ReadHexFileInfo(const std::string &path);
// "1234 Bytes", or "?" when the size is unknown.
std::string FileSizeText(const THexFileInfo &info);
