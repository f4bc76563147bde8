// The ICD device definition database: per ICD family a list of devices with
// their identification values, hardware breakpoints, memory regions, RAM
// banking and register lists, as the ICD dispatcher and engines read them.
//
// TForm_DEV_Files ("Loading Definition Files...") loads the families once,
// shortly after start-up (a zero-delay timer on the clock stands for the
// posted WM_USER+59): each from its cache file "PIC-<family>.DEF", looked up
// first in the user's cache folder and then in the data root's Defs
// folder, else by importing MPLAB ".DEV" files from the folder of the
// setting [ICD] DeviceDbFolder (none by default), which writes the cache
// and one text dump per device into the user's cache folder. The data root
// ships caches for the 16F, 18F and 18FJ families, generated from gputils by
// scripts/gen_icd_devices.py; the 16-bit families have none.
//
// Beyond the plain design (each is a mended fault):
// - a family that yields no device is skipped and the later ones still load;
// - a cache file is read with every count and length checked against the
//   file: a truncated file, a count or length beyond the file, more than 128
//   ranges in a group or a name longer than 15 characters make it invalid,
//   and the family is imported again;
// - every string is written with its zero byte, also an empty one;
// - mirror groups, ranges of a group and unused ranges beyond 128 are
//   dropped with a warning (Warnings);
// - a .DEV file that vanished or could not be read yields no record;
// - a device's id is derived before its dump is written, so the dump shows it;
// - caches and dumps are written through a temporary file, and their
//   folders are created when missing.
//
// The window itself (icd/ui) shows Caption, Label_Family and the gauge.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "platform/TStringList.h"

struct TRegRange {
  uint32_t Low = 0, High = 0;
  bool operator==(const TRegRange &) const = default;
};

struct TRegRangeGroup {
  static constexpr int MaxRanges = 128;
  TRegRange Base;
  std::array<TRegRange, MaxRanges> Ranges{};
  int32_t Count = 0;  // ranges in use
  bool operator==(const TRegRangeGroup &) const = default;
};

struct TSfrEntry {
  static constexpr size_t MaxName = 15;
  std::string Name;  // at most 15 characters
  uint32_t Address = 0;
  bool operator==(const TSfrEntry &) const = default;
};

struct TDEVchipData {
  std::string Family;  // FamilyNames entry
  std::string Name;    // upper-case .DEV file name without extension
  uint32_t idMask = 0, id = 0, idVal = 0;
  int32_t NumHWBP = 0, NumBanks = 0;
  TRegRange pgmmem, cfgmem, eedata, XYmem;
  uint16_t UnusedBankMask = 0xFFFF;
  uint16_t AccessBankSplitOffset = 128;
  std::vector<TRegRangeGroup> MirrorRegs;
  TRegRangeGroup UnusedRegs;  // its Base stays 0
  std::vector<TSfrEntry> SFRRegs;
  bool operator==(const TDEVchipData &) const = default;
};
using ADEVchipData = std::vector<TDEVchipData>;

// Where the database lives.
struct TDevFilesFolders {
  std::string CacheDefs;      // caches written, and read first
  std::string CacheDefsList;  // the text dumps
  std::string DataDefs;       // the data root's Defs folder: shipped caches
  std::string DeviceDbFolder; // MPLAB ".DEV" files; "" for none
};
// The user's cache folder (kolva/kolvaIDE/Defs/, .../DefsList/), the data
// root's Defs/ and the setting's folder.
TDevFilesFolders DefaultDevFilesFolders(const std::string &dataRoot, const std::string &deviceDbFolder);

class TForm_DEV_Files {
public:
  static constexpr int SlotCount = 16;
  static constexpr int MaxMirrorGroups = 128;

  // FormCreate: nothing loaded, no device; schedules WMLoadDefinitions.
  TForm_DEV_Files(TClock &clock, TPresenter &presenter, TDevFilesFolders folders);
  ~TForm_DEV_Files();
  TForm_DEV_Files(const TForm_DEV_Files &) = delete;
  TForm_DEV_Files &operator=(const TForm_DEV_Files &) = delete;

  // The posted load: loads once; "Can't load Microchip Definition files!"
  // when nothing loaded.
  void WMLoadDefinitions();
  bool LoadAllFamilies();
  int32_t LoadFamilyCache(int32_t Family, ADEVchipData &Devices);
  int32_t ImportDevFiles(int32_t Family, ADEVchipData &Devices);
  bool SaveFamilyCache(const ADEVchipData &Devices);
  void DumpDevice(const TDEVchipData &Dev);
  static void SplitDevLine(const std::string &Line, TStringList &Tokens);
  static bool IsFamilyDeviceName(int32_t Family, const std::string &Name);
  void ClearAllFamilies();
  static void ClearDeviceArray(ADEVchipData &Devices);
  static void CopyDeviceArray(const ADEVchipData &Source, ADEVchipData &Dest);
  bool SelectFamily(int32_t Index);
  int32_t FindDevice(const std::string &Name);
  // CurrentFamilyDevices[CurrentDeviceIndex], nullptr when none.
  const TDEVchipData *CurrentDevice() const;

  // The cache file name of a family ("PIC-16F.DEF"), "" beyond 7.
  static std::string CacheFileName(int32_t Family);
  // The bytes of a cache file, and their reading (false with the reason
  // when the bytes are no valid cache).
  static std::string CacheBytes(const ADEVchipData &Devices);
  static bool ParseCache(const std::string &bytes, ADEVchipData &Devices, std::string *why = nullptr);
  // The text of a dump (CR LF line ends).
  static std::string DumpText(const TDEVchipData &Dev);
  // Parses one .DEV file's lines into Dev (Family and Name set by the
  // caller); mirror groups and ranges beyond 128 are reported in warnings.
  static void ParseDevText(const std::string &text, TDEVchipData &Dev, std::vector<std::string> &warnings);
  // The derived id of a device (step 7 of the import).
  static uint32_t DerivedId(int32_t Family, uint32_t idMask, uint32_t idVal);

  // --- state ---
  std::array<ADEVchipData, SlotCount> FamilySlots;
  int32_t LoadedFamilies = 0;
  ADEVchipData CurrentFamilyDevices;
  int32_t CurrentDeviceIndex = -1;
  bool Loading = false;
  TDevFilesFolders Folders;
  std::vector<std::string> Warnings;

  // --- the window ---
  const std::string Caption = "Loading Definition Files...";
  std::string Label_Family = "Device Family:";
  int32_t ProgressPosition = 0, ProgressMax = 100;
  bool Visible = false;
  std::function<void()> OnShowForm, OnCloseForm, OnProgress;
  std::function<void(const std::string &)> OnTrace;

private:
  void Trace(const std::string &line);
  void SetGauge(int32_t position, int32_t max);
  void Warn(const std::string &text);

  TClock &FClock;
  TPresenter &FPresenter;
  int FLoadTimer = 0;
};
