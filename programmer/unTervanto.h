// The main window's logic of TERVANTO, free of any widget toolkit: the
// device list and what each name opens, the settings kept in the per-user
// registry, the USB transfer speed slider, the texts of the status bar and
// of the result boxes, and the frame around every device operation.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Presenter.h"
#include "unHexHistory.h"
#include "unPicForm.h"
#include "unProgrammerState.h"
#include "unUSB.h"

struct TDeviceData;
namespace Pic18 {
struct TDeviceData;
}

extern const char *const ProgramVersion;    // "5.15.10.2005"
extern const char *const SettingsKey;       // "Software\Quillmark\TERVANTO v5"
// Its default value ("@") holds the program's folder, where kolvaIDE looks
// for the programmer.
extern const char *const ProgramFolderKey;  // "Software\Quillmark\TERVANTO"
extern const char *const FutureProductText;  // "Microchip  future  Product"

// One line of the device list: the name and the colour of its text
// (0 gray, 1 red, 2 navy).
struct TDeviceListEntry {
  std::string Name;
  int32_t State = 2;
};
// The 143 names of the device list, in list order.
const std::vector<std::string> &TervantoDeviceNames();

// What a list name opens: a 12-bit or 14-bit form (Device) or a PIC18 form
// of the newer template (Device18). A name without a form in this program
// opens nothing and the window shows FutureProductText in its place.
struct TDeviceFormKind {
  std::string ClassName;  // TForm_16F877A; "PIC18F6410" -> TForm_18F6490
  std::string Family;     // "16F" or "18F"
  const TDeviceData *Device = nullptr;          // 12-bit and 14-bit forms
  const Pic18::TDeviceData *Device18 = nullptr;  // PIC18 forms
  bool HasForm() const { return Device != nullptr || Device18 != nullptr; }
};
TDeviceFormKind DeviceFormKind(const std::string &listName);
// The form a kind opens (nullptr when it has none), not yet shown.
class TDeviceVariableStore;
std::unique_ptr<TPicForm> CreateDeviceForm(const TDeviceFormKind &kind, TProgrammerState &state, TForm_USB &usb,
                                           TClock &clock, TPresenter &presenter, TDeviceVariableStore &variables);

// The USB Configuration slider (0 "Slow" .. 7 "Fast").
constexpr int UsbSliderDefault = 6;
TUsbTransferSettings UsbSettingsOfSlider(int position);
// The slider position of stored settings, adjusting the settings as the
// dialog does (a size-0 row clears SubDelay, a size-4 or size-8 row clears
// BurstDelay); -1 when no row matches (the slider stays where it is and the
// settings as read).
int UsbSliderOfSettings(TUsbTransferSettings &settings);

// The five boxes of the Setup dialog.
struct TSetupOptions {
  bool Code = true, Data = true, Ids = true, Config = true, VerifyWR = true;
};

// Everything TERVANTO keeps in its registry key.
struct TTervantoSettings {
  int32_t PicIndex = 0;
  TSetupOptions Setup;
  THexHistory History;  // LastFile1 .. LastFile10, LastDevice1 .. LastDevice10
  TUsbTransferSettings Usb;
  bool Simulate = false;
  std::string SimulateDir;  // empty: the default folder
};
// Reads what is there; missing or unreadable values keep their defaults.
// `registryFile` empty: the user's registry.
TTervantoSettings LoadTervantoSettings(const std::string &registryFile = "");
void SaveSetupSettings(const TTervantoSettings &s, const std::string &registryFile = "");
void SaveUsbSettings(const TUsbTransferSettings &u, const std::string &registryFile = "");
void SavePicIndex(int32_t index, const std::string &registryFile = "");
// "LastFile1" .. "LastFile10", empty entries included, each with its
// "LastDeviceN" (THexHistory::StoredDevice); false when a value
// could not be written. What `h` changed since it was read or saved is
// made to the history as stored now (another instance may have added to
// it), under the registry's lock, and `h` becomes that history.
bool SaveHexHistory(THexHistory &h, const std::string &registryFile = "");

// Status-bar and result texts.
std::string ZeroPad(int64_t value, int width);
std::string HardwareText(const TForm_USB &usb);
// `uncompared`: what the verify left uncompared (TPicForm::HiddenParts),
// said after the result; `configNote`: the configuration bits and words
// of the file that were written otherwise (TPicForm::FileNotes), which
// turn a success into a warning, or (`notedFails`: an unattended run, whose
// chip must hold the file) into a failure.
std::string VerifyResultText(const TProgrammerState &s, TMsgKind &kind, const std::string &uncompared = "",
                             const std::string &configNote = "", bool notedFails = false);
std::string BlankResultText(const TProgrammerState &s, TMsgKind &kind);
// After a read of a protected chip: what its protection kept from the read
// (TPicForm::HiddenParts).
std::string UnreadText(const std::string &hidden);
extern const char *const NoResultText;  // "Operation aborted - no result."
extern const char *const WriteUncheckedQuestion;
// Closing the window with changes of the buffer or configuration.
extern const char *const UnsavedEditsQuestion;
// Choosing another device with such changes: "... Change the device anyway?".
extern const char *const UnsavedEditsDeviceQuestion;
// An unattended run whose HEX file did not load.
extern const char *const FileNotLoadedText;
// An operation that an abort (Esc, the abort panel, a link failure) ended:
// the box after Read, Write and Erase, and status panel 1 until the next
// operation starts.
extern const char *const OperationAbortedText;       // "Operation aborted"
extern const char *const OperationAbortedPanelText;  // " Operation aborted"

// What the buffers of the device form hold, as the File panel names it:
// nothing loaded (erased at the device's selection, or a file that did not
// fit it), the file `what` they were loaded from, or what a read of the
// device `what` gave.
enum class TBufferSource { None, File, Chip };
// " File: PATH", " File: (read from the PIC16F877A)", " File: (no file loaded)".
std::string FilePanelText(TBufferSource source, const std::string &what);

enum class TDeviceOp { Read, Write, Verify, Blank, Erase };
const char *OperationPanelText(TDeviceOp op);  // " Operation: Reading..." ...
extern const char *const EscHintText;       // " Press <ESC> to Abort Operation..."
extern const char *const OperationNoneText;  // " Operation: None"

// The frame of Read, Write, Verify, Blank and Erase: controls off, the
// programmer checked, status texts, the device form's call, the verdict of
// Verify and Blank, status texts back, controls on and the next operation
// of the chain posted, on every path (exceptions included).
class TOperationFrame {
public:
  TOperationFrame(TProgrammerState &state, TForm_USB &usb, TPresenter &presenter)
      : State(state), Usb(usb), Presenter(presenter) {}

  std::function<void()> DisableControls, EnableControls;
  std::function<void(int panel, const std::string &text)> SetPanel;  // LMDStatusBar panels 0 .. 3
  std::function<void()> PostNextOperation;
  std::function<void(TDeviceOp op, TOpResult r)> AfterOperation;  // chip changed, dump windows
  // Setup boxes as the user left them (not the registry).
  TSetupOptions Setup;
  // An unattended run: a chip that holds words of the file cut to the
  // device's width holds another program, and its verify fails.
  bool WideWordsFail = false;

  // Runs one operation; returns how the device form ended it (NotStarted
  // when no form, the programmer check or the question stopped it).
  TOpResult Run(TDeviceOp op);
  // A click on status-bar panel `number` counted from 1: 3 aborts.
  void PanelClick(int number);
  bool Running() const { return FRunning; }

private:
  TProgrammerState &State;
  TForm_USB &Usb;
  TPresenter &Presenter;
  bool FRunning = false;
};
