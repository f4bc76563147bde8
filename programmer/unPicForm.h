// TPicForm: the device form as the main window, the command line and the
// dump windows know it. Every device form derives from it and overrides all
// 17 operations (declared here in their slot order); the callers know a form
// only through them, called on the shared state's CurrentDeviceForm while it
// is set.
//
// A form works on three things handed to it: the shared state (images,
// read-back buffers, flags, counters, gauge), the USB link, and its own
// control-state model (Controls: configuration combos and check boxes, ID
// edits, status and address labels, timers), to which its window binds.
//
// Contract of the five device operations (Read, Verify, Write, Erase,
// Blank check). The main window calls them only after CheckProgrammer
// succeeded, with its controls disabled; the form opens the session itself
// (OpenSession) and closes it before it returns, also after an abort. Each
// returns how it ended:
//   Completed   every stage ran to its end;
//   Aborted     AbortRequested (Esc, the abort panel, a link failure) ended
//               it between stages;
//   NotStarted  the session could not be opened; nothing was sent.
// - VerifyDevice and BlankCheckDevice set all four error counters to 0 at
//   their start (TProgrammerState::ZeroErrorCounters) and count only what
//   they compared. Callers judge the counters only after Completed: no
//   "SUCCESS" or "Blank" verdict follows an operation that did not finish.
// - WriteDevice stops when its own VerifyDevice(true) returns Aborted.
// - An operation that ends early changes no image: ReadDevice reads into the
//   read-back buffers (WordReadBack, ProgramReadBack, EepromReadBack) and
//   copies them into the images only when every stage completed.
// - VerifyDevice(false) clears AbortRequested and runs in a session of its
//   own; VerifyDevice(true) runs inside the calling WriteDevice's session.
//
// Edits and files. CollectIdLocations, EraseBuffer and RandomizeBuffer read
// hexadecimal edits; an edit that holds no hexadecimal number stops the
// operation before it changes anything, with a message naming the edit, and
// the operation returns false (a device operation then opens no session).
// LoadHexFile and SaveHexFile show their own failures and return how they
// ended, so that the caller can refuse a file that did not load. A load
// that does not end Good changes nothing: images, configuration and ID
// controls stay as they were. A file with data outside the device's program
// memory, ID, configuration and EEPROM areas is loaded only when the user
// answers "Load only what fits?" with Yes (THexOutside::Ask; the question
// names the device and the first such address, No is its default) and
// never with THexOutside::Refuse; a file none of whose data fits is refused
// with a message. The form stores what fits as its HEX map says.
//
// Life of a form: device selection creates it, stores it in
// CurrentDeviceForm and shows it; its first show (Show) fills the buffers it
// uses with erased values, sets its default configuration and shows
// configuration and IDs (OnFirstShow); selecting another device closes and
// frees it. At most one form exists at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "devices/unIntelHex.h"
#include "platform/Presenter.h"
#include "unFormControls.h"
#include "unProgrammerState.h"
#include "unUSB.h"

enum class TOpResult { Completed, Aborted, NotStarted };
// What LoadHexFile does with data outside the device: ask whether to load
// only what fits, or refuse the file without a word (Status Refused).
enum class THexOutside { Ask, Refuse };
const char *OpResultName(TOpResult r);

// CodeBuffer's result: the program image of the form's family, words for
// "16F" (WordImage) or bytes for "18F" (ProgramImage); the other span is
// empty.
struct TCodeBufferRef {
  std::span<uint16_t> Words;
  std::span<uint8_t> Bytes;
  bool IsBytes() const { return !Bytes.empty(); }
};

// One configuration word or byte of a loaded file against what a write of
// it writes: its address as the file gives it, the bits that count (those
// the chip implements and those the form forces), and both values.
struct TConfigCheck {
  uint32_t Address = 0;
  uint16_t Counted = 0;
  uint16_t File = 0, Written = 0;
  int AddressDigits = 4;  // 6 for PIC18 addresses
  int Digits = 4;         // of the values: 2 for bytes
};
// The note of the counted bits in which file and write differ; "" when
// none do.
std::string ConfigChangeText(std::span<const TConfigCheck> checks);

class TPicForm {
public:
  TPicForm(TProgrammerState &state, TForm_USB &usb, TClock &clock, TPresenter &presenter, std::string deviceName);
  virtual ~TPicForm() = default;
  TPicForm(const TPicForm &) = delete;
  TPicForm &operator=(const TPicForm &) = delete;

  // 1-4: configuration words and ID locations between image and controls.
  virtual void ShowConfigWords() = 0;
  virtual void CollectConfigWords() = 0;
  virtual void ShowIdLocations() = 0;
  virtual bool CollectIdLocations() = 0;  // false: an edit held no number
  // 5-9: the device operations (contract above).
  virtual TOpResult ReadDevice() = 0;
  virtual TOpResult VerifyDevice(bool AfterWrite) = 0;
  virtual TOpResult WriteDevice() = 0;
  virtual TOpResult EraseDevice() = 0;
  virtual TOpResult BlankCheckDevice() = 0;
  // 10-13: HEX files and the buffer commands.
  virtual THexFileResult LoadHexFile(const std::string &FileName, THexOutside Outside = THexOutside::Ask) = 0;
  virtual THexFileResult SaveHexFile(const std::string &FileName) = 0;
  virtual bool EraseBuffer() = 0;      // false: an edit held no number
  virtual bool RandomizeBuffer() = 0;  // false: an edit held no number
  // 14-17: the images for the dump windows.
  virtual uint16_t EepromSize() = 0;  // bytes; 0 when the device has none
  virtual std::span<uint8_t> EepromBuffer() = 0;
  virtual uint32_t CodeSize() = 0;  // words ("16F") or bytes ("18F")
  virtual TCodeBufferRef CodeBuffer() = 0;

  // The device name without its "PIC" prefix ("16F877A").
  const std::string &DeviceName() const { return FDeviceName; }
  // Shows the form; the first show after creation runs OnFirstShow.
  void Show();
  bool Shown() const { return FShown; }
  // Closes the form (the caller then frees it); the next show is a first one.
  void Close();
  // Esc while the form exists: the running operation is asked to stop.
  void EscapePressed() { State.AbortRequested = true; }
  // After a write or an erase that ended Aborted: what the user needs to
  // know about calibration values the chip may have lost (the values read
  // at the start and how to write them back); "" when none is at risk.
  virtual std::string LostCalibrationNote() const { return ""; }
  // The parts of the chip that code protection kept from the last read or
  // verify of its own session, which the chip read all as 0 ("program
  // memory 0000h-1FFFh and the EEPROM"; "" when it kept none): a read takes
  // the chip's protection, which it read, and the buffer holds 0 there; a
  // verify takes the file's, and did not compare them.
  const std::string &HiddenParts() const { return FHiddenParts; }
  // The configuration bits that the HEX file loaded last sets otherwise
  // than a write of the buffer writes them (the device's form forces them
  // or has no control that keeps them), each with its address, its bits,
  // the file's value and the written one; "" when there are none or the
  // configuration no longer is the file's (a read, "Clear").
  // Said when the file is loaded, and after a write and a verify.
  const std::string &ConfigNote() const { return FConfigNote; }
  // The words of the HEX file loaded last that are wider than the device's
  // word (a PIC16 file loaded for a PIC10F200), which the buffer holds cut
  // to its width and a write writes so: the first few with their address,
  // the file's word and the written one, and how many there are; "" when
  // there are none or the buffer no longer holds the file's program (a
  // read, a buffer command). Said when the file is loaded, and after a
  // write and a verify.
  const std::string &WordNote() const { return FWordNote; }
  // Whether WordNote names words of the configuration (`config`) or of
  // the program memory and ID locations (`words`).
  bool WordNoteConcerns(bool config, bool words) const {
    return !FWordNote.empty() && ((config && FWordNoteConfig) || (words && FWordNoteProgram));
  }
  // The notes of ConfigNote and WordNote that concern what an operation
  // writes or compares: the configuration when `config`, the program
  // memory and ID locations when `words`.
  std::string FileNotes(bool config, bool words) const;

  TFormControls Controls;

protected:
  // Fill the images with erased values, set the default configuration, show
  // configuration and IDs, write the memory sizes into the labels.
  virtual void OnFirstShow() {}
  // The form is being closed.
  virtual void OnClose() {}

  // Helpers of the device operations: the status and address labels
  // (Label_DevStatus, Label_Addr), an address timer, and the result of an
  // operation an abort ended (the command-line operations still pending are
  // dropped).
  void Status(const char *text, const std::string &address);
  void SetTimer(const char *name, bool on);
  TOpResult AbortedResult();
  // A file read into the form's own buffers, whose data `fit` tells where
  // it falls: true when it may become the images (all of it fits, or the
  // user chose to load only what fits); else false with `r` Refused and
  // its message (shown, unless `outside` is Refuse). `device` names the
  // device, `where` the first address outside it.
  bool OutsideDataAccepted(const THexFit &fit, const std::string &fileName, const std::string &device,
                           const std::string &where, THexOutside outside, THexFileResult &r);
  // The abort point between the stages of a device operation: false when
  // no abort was requested. Otherwise the form goes back to rest ("Idle",
  // address timers stopped, configuration and IDs shown again), the flag
  // is cleared, `exitProgramMode` leaves programming mode and the pending
  // command-line operations are dropped; true.
  bool AbortPoint(const std::function<void()> &exitProgramMode);
  // The record of HiddenParts.
  void ForgetHiddenParts() { FHiddenParts.clear(); }
  void NoteHiddenPart(const std::string &part);
  // Sets ConfigNote from the checks of a file just loaded and says it.
  void NoteConfigChanges(std::span<const TConfigCheck> checks);
  void ForgetConfigNote() { FConfigNote.clear(); }
  // Sets ConfigNote as it stands now (a form that keeps bits of the chip
  // learns what they are), and says it when `say`.
  void SetConfigNote(std::string note, bool say);
  // Sets WordNote (and says it when `say`), which names words of the
  // program memory and ID locations (`program`) or of the configuration
  // (`config`); ForgetWordNote when the buffer no longer holds the file's
  // program.
  void SetWordNote(std::string note, bool say, bool program = true, bool config = false);
  void ForgetWordNote() { FWordNote.clear(); }

  TProgrammerState &State;
  TForm_USB &Usb;
  TClock &Clock;
  TPresenter &Presenter;

private:
  std::string FDeviceName;
  std::string FHiddenParts;
  std::string FConfigNote;
  std::string FWordNote;
  bool FWordNoteProgram = false, FWordNoteConfig = false;
  bool FShown = false;
};
