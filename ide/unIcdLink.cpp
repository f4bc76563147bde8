/*
 * Builds the debugger chain from the bottom up, a driver, the USB link over it, the device
 * database and the dispatcher, and makes session debuggers on top. With the simulated driver,
 * CreateDebugger first loads a chip image into new firmware and attaches that to unit 0; on
 * hardware this step is skipped. The simulator holds a plain pointer to the firmware, so the
 * pointer is cleared before the firmware goes away.
 */
#include "unIcdLink.h"

#include <filesystem>

#include "compiler/UnMcuInfo.h"
#include "debugger/UnPic16ICDebugger.h"
#include "debugger/unPic18ICDebugger.h"
#include "icd/Unit_DEV_Files.h"
#include "icd/Unit_Dbg.h"
#include "icd/sim/unSimIcdDevice.h"
#include "icd/sim/unSimIcdFirmware.h"
#include "icd/unIcdFamilies.h"
#include "icd/unIcdUSB.h"
#include "icd/unLibUsbIcdDriver.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"
#include "programmer/unSimulateFolder.h"

// Expects the project's form of the name: "p16F877A" gives "PIC16F877A", but a name that already
// starts with "PIC" would get the letters twice. A name without a P comes back unchanged.
std::string IcdDeviceName(const std::string &ProjectDevice) {
  std::string name = ProjectDevice;
  if (const size_t p = UpperCase(name).find('P'); p != std::string::npos) name.replace(p, 1, "PIC");
  return name;
}

TIdeIcdLink::TIdeIcdLink(TClock &Clock, TPresenter &Presenter, TIcdLinkOptions Options)
    : FClock(Clock), FPresenter(Presenter), FOptions(std::move(Options)) {
  // Filled in here so that ChipImageFile can call it without a check.
  if (!FOptions.ChipFile) FOptions.ChipFile = [](const std::string &device) { return SimulatedChipFile(device); };
  IIcdDriver *driver = nullptr;
  IDeviceWatcher *watcher = nullptr;
  if (FOptions.Simulate) {
    FSim = std::make_unique<TSimIcdDevice>(Clock);
    driver = FSim.get();
    watcher = FSim.get();
  } else {
    // Both interfaces are taken while the concrete type is known; FHardware keeps the object as an
    // IIcdDriver, which does not give the watcher.
    auto hardware = std::make_unique<TLibUsbIcdDriver>(FOptions.Settings.Usb, Clock);
    watcher = hardware.get();
    driver = hardware.get();
    FHardware = std::move(hardware);
  }
  FUsb = std::make_unique<icd::TForm_USB>(*driver, Clock, Presenter, watcher);
  TDevFilesFolders folders = DefaultDevFilesFolders(FOptions.DataRoot, FOptions.Settings.DeviceDbFolder);
  if (!FOptions.CacheFolder.empty()) {
    folders.CacheDefs = IncludeTrailingPathDelimiter(FOptions.CacheFolder) + "Defs/";
    folders.CacheDefsList = IncludeTrailingPathDelimiter(FOptions.CacheFolder) + "DefsList/";
  }
  FDevFiles = std::make_unique<TForm_DEV_Files>(Clock, Presenter, folders);
  // The database now: a session's device is looked up at once.
  FDevFiles->WMLoadDefinitions();
  FDbg = std::make_unique<TForm_Dbg>(*FUsb, *FDevFiles, Clock, Presenter);
}

// Members are destroyed in reverse order, the firmware before the dispatcher, the USB link and the
// simulator, so the simulator must let go of it first.
TIdeIcdLink::~TIdeIcdLink() {
  if (FSim) FSim->Unit(0).Target = nullptr;
}

std::string TIdeIcdLink::ChipImageFile(const std::string &Device, const std::string &ProjectHex) const {
  std::error_code ec;
  const std::string chip = FOptions.ChipFile(IcdDeviceName(Device));
  if (!chip.empty() && std::filesystem::is_regular_file(chip, ec)) return chip;
  if (!ProjectHex.empty() && std::filesystem::is_regular_file(ProjectHex, ec)) return ProjectHex;
  return "";
}

// Needs FSim. A refusal leaves unit 0 without a target, since the old firmware is dropped before
// the new chip is checked.
bool TIdeIcdLink::LoadSimulatedChip(const std::string &Device, const std::string &ProjectHex) {
  FSim->Unit(0).Target = nullptr;
  FFirmware.reset();
  const std::string name = IcdDeviceName(Device);
  auto refuse = [this](const std::string &why) {
    FPresenter.MessageDlg("The simulated debugger cannot run the chip: " + why, TMsgKind::Error, mbOK);
    return false;
  };
  // The family decides the firmware (and the identification it expects).
  if (!FDbg->SelectDevice(name)) return true;  // the start reports the unknown device
  // Family and FamilyName are read after SelectDevice has chosen the device.
  const int32_t family = FDbg->Family();
  if (family != Family16F && family != Family18F && family != Family18FJ)
    return refuse("the simulated " + FDbg->FamilyName + " family runs no program.");
  // Takes the project's name, not `name`: ChipImageFile converts it itself, and a second
  // conversion would spoil it.
  const std::string image = ChipImageFile(Device, ProjectHex);
  if (image.empty()) return refuse("no chip file and no HEX file of the project.");
  std::string text;
  if (!ReadWholeFile(image, text)) return refuse(image + " cannot be read.");
  auto map = std::make_unique<TMcuInfo>();
  const std::string mapFile = IncludeTrailingPathDelimiter(FOptions.DataRoot) + "Defs/" + Device + ".qdx";
  if (map->LoadFromFile(ResolveCaseInsensitive(mapFile)) != TMcuInfo::lfOk) return refuse("no device map " + Device + ".");
  auto firmware = std::make_unique<TSimIcdFirmware>(*map, Device, family);
  firmware->SliceInstructions = FOptions.SliceInstructions;
  std::string error;
  if (!firmware->LoadHex(text, error)) return refuse(image + ": " + error);
  // The firmware was built on *map. Moving the pointer changes the owner, not the address, so that
  // reference still holds.
  FFirmwareMap = std::move(map);
  FFirmware = std::move(firmware);
  FSim->IdentifyAs(family);
  FSim->Unit(0).Target = FFirmware.get();
  return true;
}

// A debugger is returned even when the chip was refused. In simulation each call replaces the
// firmware, so an earlier session loses its chip.
std::unique_ptr<TAbstractDebuger> TIdeIcdLink::CreateDebugger(TMcuInfo *Mcu, bool Pic18, const std::string &Device,
                                                               const std::string &ProjectHex) {
  if (FSim) LoadSimulatedChip(Device, ProjectHex);
  std::unique_ptr<TIcdDebugger> debugger;
  if (Pic18)
    debugger = std::make_unique<TPic18ICDDebugger>(Mcu);
  else
    debugger = std::make_unique<TPic16ICDDebugger>(Mcu);
  // A borrowed pointer: this link has to outlive the debugger.
  debugger->Dbg = FDbg.get();
  return debugger;
}
