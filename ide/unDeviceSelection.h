// What changes when the project's device changes, free of widgets: the
// recent devices, the configuration flags the wizard lists for a device
// (read from the device's definition object, compiled first when it is
// missing or older than its source) and the flags a project keeps across a
// device change. Also the EEPROM
// state of a project that the main window owns and hands to the build.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "ide/unWizardFlags.h"
#include "linker/unConfigValue.h"
#include "platform/TStringList.h"

class TMruList;
class TProjectInfo;

// Recent devices: when the list holds its 10 names the 10th goes; `device`
// (upper-cased when `upper`) becomes the most recent.
void AddRecentDevice(TMruList &recent, const std::string &device, bool upper = true);

// The configuration list of `device`: dataRoot + "Defs/" + device + ".qob"
// as the definition reader finds it. When the device's unit source is there
// and its object is missing or stale, the unit is compiled first, as a
// build at 4 MHz compiles it (its object in that build's cache folder,
// never in the data root); an object that is gone when it is read is made
// again. False with `error` set when the compile fails or the object
// cannot be read even so (its path and why); true with an empty list when
// the device has no definition at all.
bool ReadDeviceConfigList(const std::string &dataRoot, const std::string &device, TStringList &lines,
                          std::string &error);
// The configuration list of the definition object that the build running
// now uses (its variant's), compiling nothing. False, with the list empty
// and `error` (when given) "Could not read file: " with the path and why,
// when there is no such object or it cannot be read.
bool ReadDefinitionConfigList(const std::string &dataRoot, const std::string &device, TStringList &lines,
                              std::string *error = nullptr);

// The wizard's flag rows for `device` with the rows of `checked` checked
// (each the row an entry names, TWizardFlags::FindEntry; an entry naming no
// row checks nothing), the words recomputed. A compile
// failure leaves no rows and returns false with `error`.
bool LoadDeviceFlags(TWizardFlags &flags, const std::string &dataRoot, const std::string &device,
                     const TStringList &checked, std::string &error);

// The project side of a device change (the main window's
// ApplySelectedDevice after the separator is skipped): recent devices, the
// device, the flags the new device also has, Modified; the words
// committed. The search path is not touched (a build searches the new
// family's library folder and skips the other's).
bool ApplyDeviceToProject(TProjectInfo &project, TMruList &recent, const std::string &device, TWizardFlags &flags,
                          const std::string &dataRoot, std::string &error);

// The configuration words a build of `project` writes, as the main window
// hands them to the HEX writer: the wizard's rows of the project's device
// with the project's flags checked, brought in line with its build type
// (which may change the project's DeviceFlags as the window's build does).
// The device's unit is compiled, when it must be, as the project's build
// compiles it (the build then finds its object up to date); `waiting` is
// told when another build of those objects runs. False with `error` set
// when the device's unit does not compile, or when another process held
// the lock of those objects for `lockWaitSeconds` (the build's own bound).
bool ProjectConfigWords(TProjectInfo &project, const std::string &dataRoot, std::vector<TConfigValue> &words,
                        std::string &error, const std::function<void(const std::string &)> &waiting = {},
                        int32_t lockWaitSeconds = 600);

// The EEPROM data of a project: whether the build puts them into the HEX
// file, the ".eed" file beside the project and the 256 bytes (erased: 0xFF).
struct TProjectEeprom {
  bool IsUsed = false;
  std::string DataFile;
  TDataArray Data = TDataArray(256, 0xFF);
  // The data file for a project file: the same path with ".eed".
  void SetProjectFile(const std::string &projectFile);
};
