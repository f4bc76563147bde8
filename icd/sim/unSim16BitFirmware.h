// TSim16BitFirmware: the debug firmware behind the frames of lead byte 9
// for the 16-bit families (sub-family bytes 0..4), for TSimIcdDevice.
//
// Nothing here simulates a PIC24 or dsPIC core (gpsim has none either): the
// target is a memory model. It keeps data RAM (SFR area included) with the
// debug executive's context area at XYMemoryStart, 24-bit program memory,
// the debug-register block, and on dsPIC30F the data EEPROM at the top of
// the program address space. What it checks is what the engine sends:
// every packet, block sums, segment packing, the debug-register words, the
// comparators, the run command's bytes; not code running on a 16-bit core.
//
// - Status polls: a run reports running for RunPolls polls, then halts at
//   the PC a test scripted (ScriptedHalts, taken in order), else at the
//   first programmed comparator's address, else (a step over a CALL) at the
//   stop address; a run with none of them runs until a halt command. A step
//   halts at the next instruction (PC + 2) at its first poll.
// - At a halt the registers W0..W5, W12, W13, W15, SPLIM, TBLPAG and SR are
//   saved into the context area (offsets 8..31); a run restores them.
// - A block whose sum differs from its command's, and a command it does not
//   know, get reply status 1; the command is not carried out.
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "icd/sim/unSimIcdDevice.h"

class TSim16BitFirmware : public TSimIcdTarget {
public:
  // SubFamily 0..4; Words: 29 or 11 debug-register words.
  TSim16BitFirmware(uint8_t SubFamily, uint16_t XYMemoryStart);

  void Frame(std::span<const uint8_t> frame, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) override;
  void PipeWritten(std::span<const uint8_t> bytes) override { FBlock.assign(bytes.begin(), bytes.end()); }

  // One run command as the firmware took it.
  struct TRun {
    uint8_t T = 0, Freeze = 0, UserCount = 0, CallCount = 0, Mode = 0, Comparators = 0;
    uint32_t StopAddress = 0;
    bool StepOut = false;                 // the step-out flag before it
    std::vector<uint32_t> Breakpoints;    // the block's 26 addresses
  };

  // --- state, for tests ---
  uint8_t SubFamily;
  uint16_t XYMemoryStart;
  uint32_t Version;                 // the ICD firmware version
  uint8_t ClockStatus = 0;          // reply byte 0 of the clock query
  uint32_t ClockCount = 16002;      // the measured count
  bool DebugMode = false;
  bool Running = false;
  uint32_t PC = 0;
  int RunPolls = 2;
  std::deque<uint32_t> ScriptedHalts;
  std::vector<uint8_t> Ram = std::vector<uint8_t>(0x10000, 0);
  std::map<uint32_t, uint32_t> Code;  // instruction by even program address
  std::vector<uint8_t> Eeprom = std::vector<uint8_t>(4096, 0xFF);  // at 0x800000 - 4096
  std::vector<uint16_t> DebugRegisters;
  std::vector<uint8_t> Timing;      // the bytes of the last timing command
  bool StepOutFlag = false;
  std::vector<TRun> Runs;
  int RamBlocksWritten = 0;

private:
  void Halt(uint32_t at);
  void SaveContext();
  void RestoreContext();
  bool SumMatches(uint8_t low, uint8_t high) const;
  std::vector<uint8_t> FBlock;
  int FPolls = 0;
  int64_t FHaltAt = -1;
};
