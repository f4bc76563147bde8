// TERVANTO's command line and its operation chain.
//
// The command line is read from the argument tokens as the program got
// them, never from one joined string, so a path with blanks, "-" or "/" in
// it stays one value. It takes these arguments and refuses every other one
// (a bad argument):
// - "-X" or "/X" with X one of P, F (either case) names the device or the
//   HEX file: the value is the rest of the token ("-pPIC16F877A"), or else
//   the next token ("-p PIC16F877A"). Nothing inside a value is read as a
//   switch. A value loses blanks at both ends and one pair of double quotes
//   around it.
// - "-e", "-b", "-w", "-v", "-r" (either case, "-" or "/"): the operations,
//   one to a token ("-wv" is no operation).
// - "-DON" and "-Q" (either case, "-" or "/"), which kolvaIDE adds to its
//   line: accepted and ignored.
// - The program's own options: --batch, --simulate[=DIR],
//   --simulate-timeout=N, --wait=SECONDS, --save=FILE, --help. A device or
//   file switch without value or a bad number is a bad argument too.
// An unattended run (--batch) needs the device, an operation, the file for
// a write or a verify, and for a read the file --save names, which gets
// what was read; --wait belongs to an unattended run, --save to an
// unattended read.
//
// The switches fill the seven slots of SwitchList (0 device, 1 file,
// 2 erase, 3 blank check, 4 write, 5 verify, 6 read); the operations run
// one after another in slot order, whatever order they were given in.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/TStringList.h"
#include "unPicForm.h"
#include "unProgrammerState.h"
#include "unTervanto.h"

enum TSwitchSlot : int {
  SlotDevice = 0,
  SlotFile = 1,
  SlotErase = 2,
  SlotBlank = 3,
  SlotWrite = 4,
  SlotVerify = 5,
  SlotRead = 6,
  SwitchSlots = 7
};

constexpr int DefaultWaitSeconds = 300;

struct TTervantoArguments {
  std::array<std::string, SwitchSlots> Switches;
  bool Batch = false;
  bool Simulate = false;
  std::string SimulateDir;   // "" with --simulate alone: the setting's or default folder
  int SimulateTimeout = 0;   // the simulated programmer answers no packet from this one on; 0: always answers
  // How long an unattended run waits for another instance's operation to
  // end before it gives up, in seconds.
  int WaitSeconds = DefaultWaitSeconds;
  // Where an unattended read writes what it read, as a HEX file of the
  // device ("" when not given).
  std::string SaveFile;
  bool Help = false;
  std::string Error;         // a bad argument: what is wrong ("" when none)
  bool Bad() const { return !Error.empty(); }
};

TTervantoArguments ParseTervantoArguments(const std::vector<std::string> &tokens);
// The usage text of --help and of a bad argument.
std::string TervantoUsage(const std::string &defaultSimulateDir);

// SwitchList as the first activation leaves it: seven strings, the slots.
void FillSwitchList(TStringList &list, const std::array<std::string, SwitchSlots> &switches);

// The device list's index of `name`, ignoring case; -1 when it is not in
// the list.
int DeviceIndexOf(const std::string &name);
// "There is no device NAME in the device list."
std::string NoDeviceText(const std::string &name);

// Why the file `path` cannot be read as a HEX file, "" when it is a regular
// file (whether it reads is the loading's business): it does not exist, it
// is a folder, or it is no regular file at all (a device such as /dev/zero,
// a FIFO, a socket), which would never end or would block the reading.
std::string HexFileProblem(const std::string &path);
// Why a HEX file cannot be saved as `path`, "" when it can be tried: its
// folder does not exist, or it names a folder or something that is no
// regular file (the safe write would put a file in its place).
std::string SaveFileProblem(const std::string &path);
// The window's message when the command line's device or file cannot be
// used (`problem`): nothing was loaded, and none of the command line's
// operations (`operations`: some were given) runs.
std::string CommandLineRefusedText(const std::string &problem, bool operations);

// A write or verify of the command line that names no file (-f), when no
// file was loaded for the device `device` at the start: "The command line
// asks for a write but names no HEX file (-f), and no file was loaded for
// the PIC18F452. Nothing was written to the chip."
std::string NoFileForOperationText(TDeviceOp op, const std::string &device);
// The question before such a write when the start loaded the file `path`
// last loaded for the device.
std::string WriteLastFileQuestion(const std::string &path, const std::string &device);

// The next operation of the chain: the first of slots 2 .. 6 that is not
// empty is emptied and its operation returned; none when SwitchList holds
// no strings or no such slot.
std::optional<TDeviceOp> TakeNextOperation(TStringList &switchList);
// Whether any of slots 2 .. 6 still holds an operation.
bool OperationsPending(const TStringList &switchList);
bool OperationsPending(const std::array<std::string, SwitchSlots> &switches);

// What a run of the chain came to, for the exit status of an unattended
// run: every operation must end Completed, and Verify and Blank with all
// four counters at 0. An operation that does not ends the chain (its
// pending operations are dropped).
class TChainOutcome {
public:
  void OperationEnded(TDeviceOp op, TOpResult r, TProgrammerState &state);
  // Something outside an operation went wrong (a file that did not load,
  // no programmer, an error box): the run fails and the chain ends.
  void Fail(TProgrammerState &state);
  bool Failed() const { return FFailed; }
  int Operations() const { return FOperations; }
  // 0 when nothing failed, else 1.
  int ExitStatus() const { return FFailed ? 1 : 0; }

private:
  bool FFailed = false;
  int FOperations = 0;
};

// Exit statuses of an unattended run.
constexpr int ExitSuccess = 0, ExitFailure = 1, ExitBadArguments = 2;

// One message box of an unattended run as one line: its kind, ": " and
// its text with line breaks and tabs as single blanks.
std::string BatchLine(TMsgKind kind, const std::string &text);
// A question of an unattended run: its line and the answer it took,
// "Confirmation: ... Load only what fits? -> No".
std::string BatchAnswerLine(TMsgKind kind, const std::string &text, TModalResult answer);
