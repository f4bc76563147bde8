/*
 * Turns list names into device data and forms, moves the settings between the registry and their
 * struct, and puts the outcome of device operations into words. A name passes through
 * DeviceFormKind to CreateDeviceForm, whose result is the kind of form that TOperationFrame::Run
 * drives through State.CurrentDeviceForm. Run copies the Setup boxes into the shared programmer
 * state, calls the form, and then has the text functions read the error counters in that same
 * state. Loading tolerates missing values, while saving writes one group of values at a time and
 * merges the file history with what is stored.
 */
#include "unTervanto.h"

#include <cmath>
#include <exception>

#include "devices/unDeviceData1214.h"
#include "devices/unProgram1214.h"
#include "devices/unProgram18.h"
#include "platform/NumberText.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"
#include "platform/TRegistry.h"

const char *const ProgramVersion = "5.15.10.2005";
// The load and the savers below open this same key, so a changed text would leave the settings
// already stored unseen.
const char *const SettingsKey = "Software\\Quillmark\\TERVANTO v5";
const char *const ProgramFolderKey = "Software\\Quillmark\\TERVANTO";
const char *const FutureProductText = "Microchip  future  Product";
const char *const NoResultText = "Operation aborted - no result.";
const char *const WriteUncheckedQuestion =
    "Some areas are not selected in Setup.\r\nThe erase before the write clears them, and nothing writes them "
    "again.\r\nGo on with the write?";
const char *const UnsavedEditsQuestion =
    "The buffer or the configuration holds changes that are not saved in a HEX file.\r\nClose anyway?";
const char *const UnsavedEditsDeviceQuestion =
    "The buffer or the configuration holds changes that are not saved in a HEX file.\r\nChange the device anyway?";
const char *const FileNotLoadedText = "The file was not loaded: no operation ran and nothing was written to the chip.";
const char *const OperationAbortedText = "Operation aborted";
const char *const OperationAbortedPanelText = " Operation aborted";
const char *const EscHintText = " Press <ESC> to Abort Operation...";
const char *const OperationNoneText = " Operation: None";

const std::vector<std::string> &TervantoDeviceNames() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> names = {
      "PIC10F200",  "PIC10F202",  "PIC10F204",  "PIC10F206",  "PIC12F508",  "PIC12F509",  "PIC12F629",
      "PIC12F635",  "PIC12F675",  "PIC12F683",  "PIC16F54",   "PIC16F57",   "PIC16F59",   "PIC16F72",
      "PIC16F73",   "PIC16F74",   "PIC16F76",   "PIC16F77",   "PIC16F83",   "PIC16F84",   "PIC16F84A",
      "PIC16F87",   "PIC16F88",   "PIC16F505",  "PIC16F627",  "PIC16F627A", "PIC16F628",  "PIC16F628A",
      "PIC16F630",  "PIC16F636",  "PIC16F639",  "PIC16F648A", "PIC16F676",  "PIC16F684",  "PIC16F685",
      "PIC16F687",  "PIC16F688",  "PIC16F689",  "PIC16F690",  "PIC16F716",  "PIC16F737",  "PIC16F747",
      "PIC16F767",  "PIC16F777",  "PIC16F785",  "PIC16F818",  "PIC16F819",  "PIC16F870",  "PIC16F871",
      "PIC16F872",  "PIC16F873",  "PIC16F873A", "PIC16F874",  "PIC16F874A", "PIC16F876",  "PIC16F876A",
      "PIC16F877",  "PIC16F877A", "PIC16F913",  "PIC16F914",  "PIC16F916",  "PIC16F917",  "PIC16F946",
      "PIC18F242",  "PIC18F248",  "PIC18F252",  "PIC18F258",  "PIC18F442",  "PIC18F448",  "PIC18F452",
      "PIC18F458",  "PIC18F1220", "PIC18F1320", "PIC18F2220", "PIC18F2320", "PIC18F2331", "PIC18F2410",
      "PIC18F2420", "PIC18F2431", "PIC18F2439", "PIC18F2455", "PIC18F2480", "PIC18F2510", "PIC18F2515",
      "PIC18F2520", "PIC18F2525", "PIC18F2539", "PIC18F2550", "PIC18F2580", "PIC18F2585", "PIC18F2610",
      "PIC18F2620", "PIC18F2680", "PIC18F4220", "PIC18F4320", "PIC18F4331", "PIC18F4410", "PIC18F4420",
      "PIC18F4431", "PIC18F4439", "PIC18F4455", "PIC18F4480", "PIC18F4510", "PIC18F4515", "PIC18F4520",
      "PIC18F4525", "PIC18F4539", "PIC18F4550", "PIC18F4580", "PIC18F4585", "PIC18F4610", "PIC18F4620",
      "PIC18F4680", "PIC18F6310", "PIC18F6390", "PIC18F6410", "PIC18F6490", "PIC18F6520", "PIC18F6525",
      "PIC18F6527", "PIC18F6585", "PIC18F6620", "PIC18F6621", "PIC18F6622", "PIC18F6627", "PIC18F6680",
      "PIC18F6720", "PIC18F6722", "PIC18F8310", "PIC18F8390", "PIC18F8410", "PIC18F8490", "PIC18F8520",
      "PIC18F8525", "PIC18F8527", "PIC18F8585", "PIC18F8620", "PIC18F8621", "PIC18F8622", "PIC18F8627",
      "PIC18F8680", "PIC18F8720", "PIC18F8722"};
  return names;
}

TDeviceFormKind DeviceFormKind(const std::string &listName) {
  TDeviceFormKind k;
  // Upper case first, because the prefix tests and the lookups below get this text: "pic16f84" is
  // treated like "PIC16F84".
  std::string n = UpperCase(listName);
  // The replacement comes before the class name and the lookup, so both devices of the pair get
  // the same form and the same device data.
  if (n == "PIC18F6410") n = "PIC18F6490";
  // Whatever does not begin with PIC18 counts as "16F", the PIC10 and PIC12 names too: "PIC12F629"
  // gives Family "16F" and ClassName "TForm_12F629".
  k.Family = n.rfind("PIC18", 0) == 0 ? "18F" : "16F";
  k.ClassName = "TForm_" + (n.rfind("PIC", 0) == 0 ? n.substr(3) : n);
  // Just one table is asked, so at most one of the two pointers is set. If the lookup finds
  // nothing, both stay null and HasForm() is false.
  if (k.Family == "16F") k.Device = FindDevice1214(n);
  else k.Device18 = Pic18::FindDevice18(n);
  return k;
}

std::unique_ptr<TPicForm> CreateDeviceForm(const TDeviceFormKind &kind, TProgrammerState &state, TForm_USB &usb,
                                           TClock &clock, TPresenter &presenter, TDeviceVariableStore &variables) {
  // The variable store goes to the 12-bit and 14-bit form alone; the PIC18 form is built without
  // it.
  if (kind.Device) return std::make_unique<TDeviceForm1214>(state, usb, clock, presenter, *kind.Device, variables);
  if (kind.Device18) return std::make_unique<TDeviceForm18>(state, usb, clock, presenter, *kind.Device18);
  return nullptr;
}

// --------------------------------------------------------------- USB speed

namespace {
struct TSpeedRow {
  int32_t Size;
  double Sub, Burst;
};
// The row index is the slider position. Rows 0 to 2 have size 4 with a falling sub-delay, rows 3
// to 5 repeat that with size 8, and rows 6 and 7 have size 0 and differ in the burst delay.
// UsbSliderOfSettings holds the same numbers in its branches, so a change here has to be made
// there as well.
constexpr TSpeedRow SpeedRows[8] = {{4, 0.1, 0}, {4, 0.01, 0}, {4, 0, 0}, {8, 0.1, 0},
                                    {8, 0.01, 0}, {8, 0, 0},   {0, 0, 0.2}, {0, 0, 0}};
// The delays are stored as decimal text and 0.1 has no exact binary form, so an exact comparison
// could miss a row. A value of 0.1000005 still counts as 0.1.
bool Same(double a, double b) { return std::fabs(a - b) < 0.000001; }
}  // namespace

TUsbTransferSettings UsbSettingsOfSlider(int position) {
  // Keeps the index inside the table. The -1 that UsbSliderOfSettings returns for "no row" also
  // ends here and gives row 6: size 0, sub-delay 0, burst delay 0.2.
  if (position < 0 || position > 7) position = UsbSliderDefault;
  return {SpeedRows[position].Size, SpeedRows[position].Sub, SpeedRows[position].Burst};
}

int UsbSliderOfSettings(TUsbTransferSettings &s) {
  int pos = -1;
  if (s.TransferSize == 0) {
    if (Same(s.BurstDelay, 0)) pos = 7;
    else if (Same(s.BurstDelay, 0.2)) pos = 6;
    // Cleared by the size alone: size 0 with a burst delay of 0.5 matches no row and returns -1,
    // yet SubDelay becomes 0.
    s.SubDelay = 0;
  } else if (s.TransferSize == 8 || s.TransferSize == 4) {
    // The row of this size without a sub-delay; slower rows lie below it. Size 8 with 0.01 gives 5
    // - 1 = 4, and size 4 with 0.1 gives 2 - 2 = 0.
    const int base = s.TransferSize == 8 ? 5 : 2;
    if (Same(s.SubDelay, 0)) pos = base;
    else if (Same(s.SubDelay, 0.01)) pos = base - 1;
    else if (Same(s.SubDelay, 0.1)) pos = base - 2;
    s.BurstDelay = 0;
  }
  return pos;
}

// ---------------------------------------------------------------- settings

namespace {
void ReadBoolValue(TRegistry &r, const char *name, bool &v) {
  if (!r.ValueExists(name)) return;
  // Any whole number but 0 means true, so "2" does too. Text that is no number leaves `v` as the
  // caller set it.
  if (auto i = TryTextToInt(Trim(r.ReadString(name)))) v = *i != 0;
}
void ReadIntValue(TRegistry &r, const char *name, int32_t &v) {
  if (!r.ValueExists(name)) return;
  if (auto i = TryTextToInt(Trim(r.ReadString(name)))) v = *i;
}
void ReadFloatValue(TRegistry &r, const char *name, double &v) {
  if (!r.ValueExists(name)) return;
  if (auto f = TryTextToFloat(Trim(r.ReadString(name)))) v = double(*f);
}

// "LastFileN" and, beside it, "LastDeviceN": the device the file was last
// loaded for, when the value belongs to that file.
void ReadHexHistory(const TRegistry &r, THexHistory &h) {
  // Entries count from 1, as the value names do. Both the load and SaveHexHistory fill a history
  // here, so they pair files with devices by the same rule.
  for (int n = 1; n <= THexHistory::Size; ++n) {
    const std::string path = r.ReadString("LastFile" + std::to_string(n));
    h.SetEntry(n, path, THexHistory::DeviceOfStored(r.ReadString("LastDevice" + std::to_string(n)), path));
  }
}
}  // namespace

TTervantoSettings LoadTervantoSettings(const std::string &registryFile) {
  TTervantoSettings s;
  try {
    TRegistry r(registryFile);
    // The key is opened without asking for its creation; when it cannot be opened, the caller gets
    // the defaults.
    if (!r.OpenKey(SettingsKey, false)) return s;
    ReadIntValue(r, "PIC Index", s.PicIndex);
    ReadBoolValue(r, "Verify WR", s.Setup.VerifyWR);
    ReadBoolValue(r, "Program CODE", s.Setup.Code);
    ReadBoolValue(r, "Program DATA", s.Setup.Data);
    ReadBoolValue(r, "Program IDs", s.Setup.Ids);
    ReadBoolValue(r, "Program CONFIG", s.Setup.Config);
    ReadHexHistory(r, s.History);
    // The entries were filled in by SetEntry. Dropping the record of changes here means that a
    // later SaveHexHistory replays only what changed after this load.
    s.History.ForgetChanges();
    // The dialog's defaults stay for values that are missing or unreadable.
    TUsbTransferSettings u = s.Usb;
    ReadIntValue(r, "USB Transfer Size", u.TransferSize);
    ReadFloatValue(r, "USB Transfer Subdelay", u.SubDelay);
    ReadFloatValue(r, "USB Transfer Burst delay", u.BurstDelay);
    // Assigned after all three reads, so an exception between them leaves the whole default set
    // and no mixture of stored and default values.
    s.Usb = u;
    ReadBoolValue(r, "Simulate", s.Simulate);
    // An empty text here makes SimulatedChipFile take the default folder.
    s.SimulateDir = r.ReadString("Simulate Folder");
  } catch (const std::exception &) {
    // A registry that cannot be read leaves what was read so far.
  }
  return s;
}

namespace {
// Writes `values` under SettingsKey in one write of the registry file.
bool SaveSettingsValues(const std::vector<std::pair<std::string, std::string>> &values,
                        const std::string &registryFile) {
  // A std::exception on the way turns into false here and does not reach the code that asked for
  // the save.
  try {
    TRegistry r(registryFile);
    return r.OpenKey(SettingsKey, true) && r.WriteValues(values);
  } catch (const std::exception &) {
    return false;
  }
}
// The form ReadBoolValue reads back: "1" is not 0 and gives true.
std::string BoolText(bool value) { return value ? "1" : "0"; }
}  // namespace

void SaveSetupSettings(const TTervantoSettings &s, const std::string &registryFile) {
  // Only the device index and the five boxes are written. The history, the USB values and the
  // simulation values of `s` are ignored here.
  SaveSettingsValues({{"PIC Index", IntToText(s.PicIndex)},
                      {"Verify WR", BoolText(s.Setup.VerifyWR)},
                      {"Program CODE", BoolText(s.Setup.Code)},
                      {"Program DATA", BoolText(s.Setup.Data)},
                      {"Program IDs", BoolText(s.Setup.Ids)},
                      {"Program CONFIG", BoolText(s.Setup.Config)}},
                     registryFile);
}

void SaveUsbSettings(const TUsbTransferSettings &u, const std::string &registryFile) {
  SaveSettingsValues({{"USB Transfer Size", IntToText(u.TransferSize)},
                      {"USB Transfer Subdelay", FloatToText(u.SubDelay)},
                      {"USB Transfer Burst delay", FloatToText(u.BurstDelay)}},
                     registryFile);
}

void SavePicIndex(int32_t index, const std::string &registryFile) {
  // Writes the index alone, so Setup boxes changed in `s` but not confirmed cannot slip into the
  // registry with it.
  SaveSettingsValues({{"PIC Index", IntToText(index)}}, registryFile);
}

bool SaveHexHistory(THexHistory &h, const std::string &registryFile) {
  try {
    TRegistry r(registryFile);
    if (!r.OpenKey(SettingsKey, true)) return false;
    THexHistory stored;
    std::string refused;
    // The history is read again inside the update, and the changes of `h` are replayed on that
    // copy. Entries another instance stored meanwhile are thus the starting point and are not
    // overwritten by an older list. `h` itself keeps its changes until the write has succeeded, so
    // a failed save can be tried again.
    const bool ok = r.UpdateValues([&](const TRegistry &current, auto &values, auto &) {
      ReadHexHistory(current, stored);
      h.ReplayOnto(stored);
      // A path that would make lines of its own in the file (a folder
      // name with a line break) leaves the history: its entry is empty.
      for (int n = 1; n <= THexHistory::Size; ++n)
        if (!TIniFile::RefusedWriteReason(SettingsKey, "LastFile1", stored.Entry(n)).empty()) {
          // The message names the first refused path only, while each refused entry is emptied.
          if (refused.empty())
            refused = "the file \"" + stored.Entry(n) + "\" is not kept in the history: its name holds a line break";
          stored.SetEntry(n, "");
        }
      // All entries are written, the empty ones too, so that an emptied entry replaces the path
      // stored under its number before.
      for (int n = 1; n <= THexHistory::Size; ++n) {
        values.emplace_back("LastFile" + std::to_string(n), stored.Entry(n));
        values.emplace_back("LastDevice" + std::to_string(n), THexHistory::StoredDevice(stored.Device(n), stored.Entry(n)));
      }
    });
    // Only a successful write makes `h` the stored history and its changes done.
    if (ok) h.Saved(stored);
    if (!refused.empty()) SettingsNotSaved(r.FileName(), refused);
    // A refused path gives false even though the rest of the history was written and `h` has taken
    // it over.
    return ok && refused.empty();
  } catch (const std::exception &) {
    return false;
  }
}

// ------------------------------------------------------------------- texts

std::string ZeroPad(int64_t value, int width) {
  // Longer text is not cut: 5 with width 2 gives "05", 123 with width 2 stays "123".
  std::string s = IntToText(value);
  while (int(s.size()) < width) s = "0" + s;
  return s;
}

std::string HardwareText(const TForm_USB &usb) {
  std::string v;
  // The bytes are joined in order, each with at least two decimal digits: 1 and 12 give "v01.12".
  // Run asks for this text only after CheckProgrammer has succeeded.
  for (size_t i = 0; i < usb.FirmwareVersionBytes.size(); ++i) {
    if (i) v += ".";
    v += ZeroPad(usb.FirmwareVersionBytes[i], 2);
  }
  return " HW:  " + usb.FirmwareIdText + "   v" + v;
}

std::string VerifyResultText(const TProgrammerState &s, TMsgKind &kind, const std::string &uncompared,
                             const std::string &configNote, bool notedFails) {
  std::string note = uncompared.empty() ? ""
                                        : "\r\n\r\nNot compared: " + uncompared +
                                              ". The file's code protection keeps it from being read, and the "
                                              "chip reads it as 0, as a protected chip does.";
  if (!configNote.empty()) note += "\r\n\r\n" + configNote;
  // Tested before the plain success, because the counters are 0 in this case too: the chip matches
  // what was written, but not the file. Without a note `notedFails` has no effect.
  if (!s.AnyErrors() && notedFails && !configNote.empty()) {
    kind = TMsgKind::Error;
    return "Verification FAILED!\r\nThe chip holds what was written, which is not the file: the file's words are "
           "wider than the device's." +
           note;
  }
  if (!s.AnyErrors()) {
    // The chip holds what was written, which is not all the file asked for.
    kind = configNote.empty() ? TMsgKind::Information : TMsgKind::Warning;
    return "There is no differences.\r\nVerification SUCCESS!" + note;
  }
  // All four counts are listed, those of 0 included, and the notes follow as they do after a
  // success. `kind` is set on each of the three paths, so the caller need not give it a value.
  kind = TMsgKind::Error;
  return "\tDifferences found !\t\r\n\r\n- Program: " + IntToText(s.CodeErrors) + " Error(s)\r\n- EEPROM: " +
         IntToText(s.DataErrors) + " Error(s)\r\n- IDs        : " + IntToText(s.IdErrors) +
         " Error(s)\r\n- Config. Word(s): " + IntToText(s.ConfigErrors) + " Error(s)" + note;
}

std::string UnreadText(const std::string &hidden) {
  return "Not read: " + hidden +
         ". The chip's code protection keeps it from being read: the chip reads it as 0, and the buffer holds 0 "
         "there, not the chip's contents.";
}

std::string BlankResultText(const TProgrammerState &s, TMsgKind &kind) {
  if (!s.AnyErrors()) {
    kind = TMsgKind::Information;
    return "Device is Blank !";
  }
  kind = TMsgKind::Error;
  std::string t = "\tDevice is NOT Blank !\t\t\r\n";
  // The same four counters as for Verify, but here only the areas that are not blank are named:
  // with CodeErrors 3 and the rest 0, the list has one line.
  if (s.CodeErrors) t += "\r\n- Code Memory";
  if (s.DataErrors) t += "\r\n- EEPROM Memory";
  if (s.IdErrors) t += "\r\n- ID Locations";
  if (s.ConfigErrors) t += "\r\n- Configuration Word(s)";
  return t;
}

std::string FilePanelText(TBufferSource source, const std::string &what) {
  switch (source) {
    case TBufferSource::File: return " File: " + what;
    case TBufferSource::Chip: return " File: (read from the " + what + ")";
    case TBufferSource::None: break;
  }
  return " File: (no file loaded)";
}

const char *OperationPanelText(TDeviceOp op) {
  switch (op) {
    case TDeviceOp::Read: return " Operation: Reading...";
    case TDeviceOp::Write: return " Operation: Programming...";
    case TDeviceOp::Verify: return " Operation: Verifying...";
    case TDeviceOp::Blank: return " Operation: Blank Checking...";
    case TDeviceOp::Erase: return " Operation: Erasing...";
  }
  return "";
}

// ------------------------------------------------------------------- frame

namespace {
// Runs its action when it leaves its scope, however it leaves it.
template <typename F>
struct TScopeExit {
  F Fn;
  // A destructor is noexcept by default, so an exception leaving Fn would end the program: the
  // action must not throw.
  ~TScopeExit() { Fn(); }
};
// Lets the guard be written as TScopeExit{lambda}, whose type cannot be named; before C++20 an
// aggregate needs this guide for it.
template <typename F>
TScopeExit(F) -> TScopeExit<F>;
}  // namespace

TOpResult TOperationFrame::Run(TDeviceOp op) {
  TPicForm *form = State.CurrentDeviceForm;
  // FRunning turns away a second call made from a callback or a message box while an operation
  // runs. Such a call returns before the guard below exists, so it leaves the panels and controls
  // of the running operation alone.
  if (!form || FRunning) return TOpResult::NotStarted;
  auto panel = [this](int i, const std::string &t) {
    if (SetPanel) SetPanel(i, t);
  };
  // Erase gets no Esc hint, so panel 2 is neither written nor cleared for it.
  const bool hint = op != TDeviceOp::Erase;
  FRunning = true;
  if (DisableControls) DisableControls();
  // Declared before the guard, which holds a reference to it and reads it when it runs: locals are
  // destroyed in reverse order, so `r` is still alive then.
  TOpResult r = TOpResult::NotStarted;
  TScopeExit restore{[&] {
    panel(1, r == TOpResult::Aborted ? OperationAbortedPanelText : OperationNoneText);
    if (hint) panel(2, "");
    // Cleared before the next operation is posted; if that one started at once with the flag still
    // set, Run would refuse it.
    FRunning = false;
    if (EnableControls) EnableControls();
    if (PostNextOperation) PostNextOperation();
  }};
  try {
    // Only the areas the device has count: a device without EEPROM writes
    // all it has with "EEPROM" unchecked.
    const bool data = Setup.Data || form->EepromSize() == 0;
    // Asked before the programmer is touched, so a "no" leaves the USB side alone. With only
    // "EEPROM" unchecked, a device whose EepromSize() is 0 is written without a question, and one
    // with 256 brings it up.
    if (op == TDeviceOp::Write && !(Setup.Code && data && Setup.Ids && Setup.Config) &&
        Presenter.MessageDlg(WriteUncheckedQuestion, TMsgKind::Confirmation, mbYes | mbNo, "Confirm") !=
            TModalResult::Yes)
      return r;
    if (!Usb.CheckProgrammer()) {
      panel(3, " ");
      return r;
    }
    panel(1, OperationPanelText(op));
    if (hint) panel(2, EscHintText);
    panel(3, HardwareText(Usb));
    // Set for each operation from the current boxes, like the area flags below, so a change in
    // Setup counts from the next Run.
    State.VerifyChipWrites = Setup.VerifyWR;
    switch (op) {
      case TDeviceOp::Read:
        r = form->ReadDevice();
        // The two displays are refreshed whatever `r` is, also after an aborted read.
        form->ShowConfigWords();
        form->ShowIdLocations();
        // A protected chip's 0s are no program: said.
        if (r == TOpResult::Completed && !form->HiddenParts().empty())
          Presenter.MessageDlg(UnreadText(form->HiddenParts()), TMsgKind::Warning, mbOK);
        break;
      case TDeviceOp::Write:
        State.WriteCode = Setup.Code;
        State.WriteData = Setup.Data;
        State.WriteIds = Setup.Ids;
        State.WriteConfig = Setup.Config;
        // The notes are asked for only the checked areas: configuration notes by the Config box,
        // word notes when Code or IDs were written.
        r = form->WriteDevice();
        // A write that changed bits or words of the file is no plain success.
        if (const std::string notes = form->FileNotes(Setup.Config, Setup.Code || Setup.Ids);
            r == TOpResult::Completed && !notes.empty())
          Presenter.MessageDlg("The device is written.\r\n\r\n" + notes, TMsgKind::Warning, mbOK);
        break;
      case TDeviceOp::Verify:
      case TDeviceOp::Blank: {
        if (op == TDeviceOp::Verify) {
          State.VerifyCode = Setup.Code;
          State.VerifyData = Setup.Data;
          State.VerifyIds = Setup.Ids;
          State.VerifyConfig = Setup.Config;
          r = form->VerifyDevice(false);
        } else {
          r = form->BlankCheckDevice();
        }
        if (r == TOpResult::Completed) {
          // Left without a value, since whichever text function is called sets it. The text is
          // built in a statement of its own because the order in which arguments are evaluated is
          // not fixed, and MessageDlg could otherwise get `kind` too early.
          TMsgKind kind;
          const std::string text =
              op == TDeviceOp::Verify
                  ? VerifyResultText(State, kind, form->HiddenParts(), form->FileNotes(Setup.Config, Setup.Code || Setup.Ids),
                                     WideWordsFail && form->WordNoteConcerns(Setup.Config, Setup.Code || Setup.Ids))
                  : BlankResultText(State, kind);
          Presenter.MessageDlg(text, kind, mbOK);
        } else {
          // Shown already here because the guard sets the panel only after the box is closed;
          // until then it would still say that the operation runs.
          if (r == TOpResult::Aborted) panel(1, OperationAbortedPanelText);
          Presenter.MessageDlg(NoResultText, TMsgKind::Warning, mbOK);
        }
        break;
      }
      case TDeviceOp::Erase:
        r = form->EraseDevice();
        break;
    }
    // An abort never passes without a word: a write or an erase it ended
    // leaves the chip half done.
    // It names the calibration values the chip may have lost.
    if (r == TOpResult::Aborted && op != TDeviceOp::Verify && op != TDeviceOp::Blank) {
      panel(1, OperationAbortedPanelText);
      // Read, Write and Erase come here; Verify and Blank have shown their own box above. An empty
      // note leaves the plain text.
      const std::string note = form->LostCalibrationNote();
      Presenter.MessageDlg(note.empty() ? std::string(OperationAbortedText) : OperationAbortedText + std::string("\r\n\r\n") + note,
                           TMsgKind::Warning, mbOK);
    }
  } catch (const std::exception &e) {
    // `r` keeps the value it had: NotStarted when the device call itself threw, or its result when
    // a later step did, such as showing the configuration words.
    Presenter.MessageDlg(e.what(), TMsgKind::Error, mbOK, "Error");
  }
  // Also reached after a caught exception, but not after the early returns, so a declined question
  // or a failed programmer check does not call it. The guard runs afterwards, so the controls are
  // still off here.
  if (AfterOperation) AfterOperation(op, r);
  return r;
}

void TOperationFrame::PanelClick(int number) {
  // Only raises a flag in the shared state; nothing is stopped at this point. Panel 3 counted from
  // 1 is index 2 of SetPanel, the one that shows the Esc hint.
  if (number == 3) State.AbortRequested = true;
}
