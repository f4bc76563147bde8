// gpsim running a script of "step 1" lines, one instruction at a time, read
// back from its trace:
//   0x<cycle> <processor> 0x<PC> 0x<opcode> <disassembly>
//     Read: 0x<value> from <name>(0x<address>)
//     Wrote: 0x<value> to <name>(0x<address>) was 0x<old>
// (the mid-range W has no address: "to W"). The script dumps the registers
// ("dump r") before the first step and after every batch of steps; each dump
// comes with the step it follows. gpsim runs ahead of the reader only as far
// as the pipe holds, and is ended when the session is destroyed.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct TGpsimAccess {
  int32_t Address = -1;  // -1: the mid-range W
  uint32_t Value = 0;
};

struct TGpsimDump {
  std::map<int32_t, uint32_t> Cells;  // implemented registers only
  int32_t W = -1;                     // the "W = " line
};

struct TGpsimStep {
  uint64_t Cycle = 0;  // as gpsim prints it
  int32_t PC = 0;      // PIC16 words, PIC18 bytes
  uint32_t Opcode = 0;
  std::string Text;  // the trace line
  std::vector<TGpsimAccess> Reads, Writes;
  // The registers right after this step, when a batch ends with it.
  std::shared_ptr<TGpsimDump> Dump;
  // gpsim took an interrupt here ("*** Interrupt ***"): the instruction shown
  // was not executed, the next step is the vector's.
  bool Interrupt = false;
  // A command of the session's Commands ran right before this step.
  bool AfterCommand = false;
};

class TGpsimSession {
public:
  // Starts gpsim on the HEX file for at most Steps steps; Prelude holds
  // commands run first, Commands a command line to run before the step of
  // each index (0: the first step of the script).
  TGpsimSession(const std::string &Processor, const std::string &HexFile, const std::string &Prelude, long Steps,
                int BatchSteps = 2000, const std::map<long, std::string> &Commands = {});
  ~TGpsimSession();
  TGpsimSession(const TGpsimSession &) = delete;
  TGpsimSession &operator=(const TGpsimSession &) = delete;

  // The registers before the first step.
  bool FirstDump(TGpsimDump &Dump);
  // The next executed instruction; false when the script ended or gpsim
  // failed (Error).
  bool NextStep(TGpsimStep &Step);

  std::string Error;
  int64_t StepsRead = 0;

private:
  bool ReadLine(std::string &Line);
  // Reads lines up to the next step line (kept in FPending) or the end.
  bool ReadStep(TGpsimStep &Step);
  bool ReadDump(TGpsimDump &Dump, const std::string &FirstLine);

  std::string FFolder;
  pid_t FPid = -1;
  int FOut = -1;
  std::string FBuffer;
  size_t FPos = 0;  // the unread part of FBuffer begins here
  std::string FPending;  // a line read ahead
  bool FHavePending = false;
  // The script's files, removed with the session.
  std::vector<std::string> FFiles;
  // A command's marker was read: the next step comes after it.
  bool FAfterCommand = false;
};
