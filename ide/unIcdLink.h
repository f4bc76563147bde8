// kolvaIDE's in-circuit-debugger link: the driver (the simulated debugger,
// or the libusb adapter for the hardware), the USB link over it, the ICD
// device database (loaded when the link is made) and the dispatcher, and
// the debuggers of the ICD sessions over that dispatcher.
//
// On the simulated debugger a session's chip is what TERVANTO's simulated
// programmer last left in that device's chip file (kolvaIDE's "Build +
// Program" writes it there); when there is none, the project's HEX file.
// The debug firmware runs that image on our instruction simulators; the
// 16-bit families' firmware is a memory model and runs no program, so a
// session needs a PIC16, PIC18 or PIC18FJ device.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "icd/unIcdSettings.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"

class IIcdDriver;
class TAbstractDebuger;
class TForm_DEV_Files;
class TForm_Dbg;
class TMcuInfo;
class TSimIcdDevice;
class TSimIcdFirmware;
namespace icd {
class TForm_USB;
}

struct TIcdLinkOptions {
  bool Simulate = false;
  std::string DataRoot;   // Defs: the device database's caches and the device maps
  // Where the device database writes its caches; the user's cache folder
  // when empty.
  std::string CacheFolder;
  TIcdSettings Settings;  // [ICD] of settings.ini
  // The chip file of a device name ("PIC16F877A") on the simulated
  // programmer; SimulatedChipFile when unset.
  std::function<std::string(const std::string &Device)> ChipFile;
  // Instructions the simulated target runs per status poll (the watch
  // window's poll comes every 300 ms).
  int SliceInstructions = 200000;
};

class TIdeIcdLink {
public:
  TIdeIcdLink(TClock &Clock, TPresenter &Presenter, TIcdLinkOptions Options);
  ~TIdeIcdLink();
  TIdeIcdLink(const TIdeIcdLink &) = delete;
  TIdeIcdLink &operator=(const TIdeIcdLink &) = delete;

  TForm_Dbg &Dbg() { return *FDbg; }
  icd::TForm_USB &Usb() { return *FUsb; }
  bool Simulated() const { return FSim != nullptr; }
  // The simulated debugger and its firmware (null on hardware, and the
  // firmware before the first session).
  TSimIcdDevice *Simulator() { return FSim.get(); }
  TSimIcdFirmware *Firmware() { return FFirmware.get(); }

  // The debugger of a session on the project's device ("P16F877A") with
  // its memory map: a TPic18ICDDebugger when Pic18, else a
  // TPic16ICDDebugger, over the dispatcher. On the simulated debugger the
  // firmware first gets the chip; when that fails the reason is shown and
  // the session's start will find no hardware.
  std::unique_ptr<TAbstractDebuger> CreateDebugger(TMcuInfo *Mcu, bool Pic18, const std::string &Device,
                                                   const std::string &ProjectHex);
  // The chip image of a simulated session: the chip file when it exists,
  // else the project's HEX; "" when neither exists.
  std::string ChipImageFile(const std::string &Device, const std::string &ProjectHex) const;

private:
  // Puts the chip of Device into the simulated debugger; false with the
  // reason shown.
  bool LoadSimulatedChip(const std::string &Device, const std::string &ProjectHex);

  TClock &FClock;
  TPresenter &FPresenter;
  TIcdLinkOptions FOptions;
  std::unique_ptr<TSimIcdDevice> FSim;
  std::unique_ptr<IIcdDriver> FHardware;
  std::unique_ptr<icd::TForm_USB> FUsb;
  std::unique_ptr<TForm_DEV_Files> FDevFiles;
  std::unique_ptr<TForm_Dbg> FDbg;
  std::unique_ptr<TMcuInfo> FFirmwareMap;
  std::unique_ptr<TSimIcdFirmware> FFirmware;
};

// "PIC16F877A" of the project's device name "P16F877A" (its first "P").
std::string IcdDeviceName(const std::string &ProjectDevice);
