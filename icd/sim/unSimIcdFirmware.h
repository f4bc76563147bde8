// TSimIcdFirmware: the debug firmware behind the ICD frames of lead bytes
// 18 (PIC16), 19 (PIC18) and 9 with sub-family 5 (PIC18FJ), for
// TSimIcdDevice. Its target is our own PIC16 or PIC18 simulator running the
// chip image: a HEX file decoded with the shared tables; program memory
// comes from the HEX, and the firmware keeps the EEPROM, loaded from the
// HEX's EEPROM records (the PIC18FJ family has none).
//
// It serves enter and leave, the firmware version, status, context and
// return stack, RAM halves and pages, program blocks, EEPROM pages, writes,
// break control and break registers, run and reset-and-run
// (icd/sim/README.md gives the details).
//
// - Each status poll advances a running target a bounded slice
//   (SliceInstructions), so halts are deterministic.
// - Run modes: 1 runs (to the break control or break registers, or, when
//   single-stepping, to any active user entry of the breakpoint block);
//   2 and 4 stop outside the range of the block's two range entries (4
//   runs calls through); 8 stops at the stop address; with single-stepping
//   any active user entry stops every mode.
// - A block whose sum differs from the one the command carries gets a
//   non-zero reply status, and the command is not carried out.
// - At a halt the firmware saves STATUS, FSR and PCLATH (PIC18: WREG,
//   STATUS, BSR, FSR0L, FSR0H, PCLATH, PCLATU) into the context area of
//   the map's ICD RAM (and on PIC16 W into the W image), and restores them
//   when the target runs again. The capability is 0 (PIC18FJ: 1).
// - PIC18 break registers: program-memory breaks, file-register breaks on a
//   read (optionally only of a given value) or on a write, each with its
//   pass count, and in group A the stack event (a push beyond 31 levels
//   or a return from an empty stack). File-register breaks watch the
//   target's data accesses through the simulator's access observer, set
//   only while such a break is armed.
// - PIC18FJ (unSim18FJFirmware.cpp): the clock query answers the count of
//   the target clock, the debug-register image 0xFA0..0xFDF holds up to
//   five breakpoints, the stopwatch and the halt cause, and a step out runs
//   until the routine returns.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "debugger/unPic18Simulator.h"
#include "icd/sim/unSimIcdDevice.h"

class TMcuInfo;
class TAbstractDebuger;
class TPic16Simulator;

class TSimIcdFirmware : public TSimIcdTarget, private TDataAccessObserver {
public:
  // Mcu: the device's map (not owned; it outlives the firmware); Device
  // its name ("P16F877A"); Family the ICD family (16F, 18F or 18FJ).
  TSimIcdFirmware(TMcuInfo &Mcu, const std::string &Device, int32_t Family);
  ~TSimIcdFirmware() override;

  // Loads the chip image; false with Error on a malformed HEX text or an
  // image the simulator cannot load (the firmware keeps its old image).
  bool LoadHex(const std::string &HexText, std::string &Error);

  void Frame(std::span<const uint8_t> frame, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe) override;
  void PipeWritten(std::span<const uint8_t> bytes) override;

  // --- state, for tests and the test tool ---
  int SliceInstructions = 2000;
  uint32_t Version = 0x0106070F;  // the ICD firmware version it reports (PIC18FJ 0x0107090F)
  uint8_t Capability = 0;         // PIC18FJ: 1, so step out is served
  bool DebugMode = false;
  bool Running = false;
  uint32_t ContextAddress = 0;  // the context area in the target's RAM
  uint32_t WImage = 0x7F;       // PIC16: where W is kept while halted
  std::vector<uint8_t> Code;    // program memory by byte address
  std::vector<uint8_t> Eeprom;
  uint64_t Executed = 0;        // instructions run since the last reset
  // --- PIC18FJ ---
  uint8_t ClockStatus = 0;      // reply byte 0 of the clock query (0 measured)
  uint32_t ClockCount = 64012;  // the clock query's count: 16003 x 16 / MHz (4 MHz)
  bool StepOutFlag = false;     // the step-out flag as last sent
  // The debug registers 0xFA0..0xFDF (byte k is register 0xFA0 + k).
  std::array<uint8_t, 64> DebugImage{};
  // The clock query's count for a target clock of Mhz.
  void SetClockMhz(double Mhz);
  uint32_t StopwatchRegisters() const;
  // The target's program counter (PIC16: word address; PIC18: byte address).
  int32_t PC() const;
  // The target as it stands (registers, PC).
  TAbstractDebuger &Target();

private:
  struct TRun {
    int Mode = 1;
    bool SingleStep = false;
    bool StepOut = false;                // PIC18FJ: until the routine returns
    int Hardware = 3;                    // PIC18FJ: hardware breakpoints of the run
    uint32_t BreakAddress = 0xFFFFFFFF;  // PIC16 break control
    std::vector<uint32_t> UserStops;     // active user entries (PC units)
    uint32_t RangeFirst = 0, RangeLast = 0;
    bool HasRange = false;
    uint32_t StopAddress = 0xFFFFFFFF;
    size_t StartDepth = 0;
  };
  struct TBreakGroup {  // one PIC18 break-register group
    bool Used = false, FileRegister = false, Write = false, Equal = false;
    bool Hit = false;   // a file-register break: the current instruction's access matched
    bool Halts = true;  // PIC18FJ: a stopwatch group may only start or stop it
    uint32_t Address = 0;  // program break: byte address; file break: register
    uint8_t Value = 0, Pass = 0, Passed = 0;
  };

  void Reset();
  void Halt();
  bool IsPic18FJ() const { return F18FJ; }
  void SaveContext();
  void RestoreContext();
  // Advances a running target at most one slice.
  void Advance();
  bool StopsAt(uint32_t pc);
  // The access observer of the PIC18 target: marks the file-register
  // groups the access matches.
  void DataAccess(uint32_t Address, bool Write, uint32_t Value) override;
  // Whether the instruction of kind Kind, run at return-stack depth Before,
  // overflowed or underflowed the 31-level stack.
  bool StackEventAfter(int32_t Kind, size_t Before) const;
  size_t Depth() const;
  uint8_t ReadRam(uint32_t a);
  void WriteRam(uint32_t a, uint8_t v);
  // Starts a run from the payload's fields; false when the block's sum
  // differs.
  bool StartRun(bool fromReset, std::span<const uint8_t> p);
  bool WriteRamPage(std::span<const uint8_t> p);
  void WriteBreakRegisters(std::span<const uint8_t> p);
  void Frame16(std::span<const uint8_t> p, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe);
  void Frame18(std::span<const uint8_t> p, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe);
  std::vector<uint8_t> VersionBlock() const;
  // The frames every family answers alike: the version, enter and leave
  // debug mode, halt; false for any other (p[0] is the command).
  bool SessionFrame(std::span<const uint8_t> p, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe);
  // The block is 256 bytes whose 16-bit sum is (hi, lo).
  static bool SumMatches(const std::vector<uint8_t> &block, uint8_t lo, uint8_t hi);
  // Starts a run of a TRun whose header the family's command gave: the
  // breakpoint block's sum (SL, SH) and entries; false when the sum differs.
  bool BeginRun(TRun run, bool fromReset, uint8_t sl, uint8_t sh);

  // --- PIC18FJ (unSim18FJFirmware.cpp) ---
  void Frame18FJ(std::span<const uint8_t> p, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe);
  void Command18FJ(std::span<const uint8_t> p, std::vector<uint8_t> &reply, std::vector<uint8_t> &pipe);
  void ResetDebugImage();
  bool WriteSegments(uint8_t sl, uint8_t sh);
  // The five breakpoint groups (four and five only beyond three hardware
  // breakpoints) and the stopwatch from the image.
  void LoadGroups18FJ(int Hardware);
  // A group's hit: starts or stops the stopwatch; true when it halts.
  bool GroupHit18FJ(size_t g);
  // At a halt: the stopwatch and the halt-cause bits into the image.
  void Halted18FJ();

  TMcuInfo &FMcu;
  std::string FDevice;
  bool FPic18;
  bool F18FJ;
  std::unique_ptr<TPic16Simulator> F16;
  std::unique_ptr<TPic18Simulator> F18;
  std::vector<uint8_t> FBlock;  // the last block written to the pipe
  TRun FRun;
  std::vector<TBreakGroup> FGroups = std::vector<TBreakGroup>(3);
  bool FStackEvent = false;  // group A's stack over/underflow break
  // PIC18FJ stopwatch: coordinated with breakpoints 2 and 3, counting, and
  // the cycle count it counts from.
  bool FStopwatchCoordinated = false, FStopwatchCounting = false;
  uint64_t FStopwatchFrom = 0;
  int FHaltGroup = -1;  // the group that halted the target, -1 for none
};
