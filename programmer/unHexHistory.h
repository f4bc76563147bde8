// The HEX file history of TERVANTO: the ten files loaded last, entry 1 the
// most recent, kept as the registry values "LastFile1" .. "LastFile10" of
// the program's key, and what the "File Information" dialog shows of a file.
//
// Entries keep their positions: an empty entry holds no file and the menu
// hides its item, the others keep their numbers. Paths are compared exactly
// (letter case counts, as it does on the file system).
//
// Each entry also names the device its file was last loaded for (a load
// with the dialog, from the command line or from a history item), so that
// a start loads a file only into that device: a file's configuration word
// means other settings on another chip. An entry without a device (one of
// an older history) is loaded into no device at start.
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
  // The device the file of entry n was last loaded for ("PIC16F877A"); ""
  // when unknown.
  const std::string &Device(int n) const;
  void SetEntry(int n, std::string path, std::string device = "");
  // True when at least one entry holds a file ("Reload HEX" enabled).
  bool Any() const;
  // The most recent entry whose file was last loaded for `device`; 0 when
  // none (an empty device name has none).
  int LatestFor(const std::string &device) const;
  // A file was loaded for `device`: when it is entry k, entries 1 .. k-1
  // move down one place; otherwise every entry moves down and the tenth is
  // dropped. Then it is entry 1, with that device. An empty path changes
  // nothing.
  void Add(const std::string &path, const std::string &device = "");
  // History item k chosen (and its file loaded for `device`): entries 1 and
  // k change places, and the chosen file's entry names that device.
  void Swap(int k, const std::string &device = "");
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

  bool operator==(const THexHistory &o) const { return FEntries == o.FEntries && FDevices == o.FDevices; }

  // How an entry's device is kept beside its file in the registry:
  // "LastDeviceN" holds the device, "|" and the file's path, so that an
  // entry moved by a program that does not keep devices (an older version)
  // is not taken for its new neighbour's. DeviceOfStored gives the device
  // when the stored value belongs to `path`, else "".
  static std::string StoredDevice(const std::string &device, const std::string &path);
  static std::string DeviceOfStored(const std::string &stored, const std::string &path);

private:
  struct TChange {
    enum { Add, Swap, Clear, Set } Kind;
    std::string Path;  // Add, Set: the file; Swap: the file of entry k
    int K = 0;
    std::string Device;  // Add, Set, Swap: the device it was loaded for
  };
  std::array<std::string, Size> FEntries;
  std::array<std::string, Size> FDevices;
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
