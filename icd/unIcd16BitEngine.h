// The ICD engine of the 16-bit families: PIC24FJ, PIC24HJ, dsPIC33FJ,
// dsPIC30F and the dsPIC30F switch-mode power devices. One class serves
// all five; a member row (TIcd16BitMember) gives what differs: the frame's
// sub-family byte behind lead byte 9, the broadcast slot, the lowest ICD
// firmware, the clock and timing formulas, the RAM mirror's size, the
// debug-register block with its comparators, and the dsPIC30F's EEPROM.
// The dispatcher creates one instance per member at its own creation.
//
// The engine runs on the lead-byte-9 base (TIcdLead9Engine: frames, the
// connect sequence, the status poll, the clock query, the step-out flag,
// blocks through the pipe, the segment packer); what it adds: the 16-bit
// RAM model (a 16-bit SFR covers two addresses, the W0..SR
// redirect into the debug executive's context area at XYMemoryStart), the
// segment write-back of dirty RAM (count, address low, high, data), the
// debug-register block with up to four (dsPIC30F two) address comparators,
// the clock query and timing command at Connect, and the program-memory
// mirror of 24-bit instructions, allocated by 64 KiB page as it is read.
//
// Beyond the plain design (each mends a fault or fills an open point):
// - the table hooks copy the dispatcher's user, call and range entries
//   with their counts, and the empty address is 0x7FFFFE, so breakpoints
//   reach the target; a step over a CALL stops at the first call entry + 2
//   (0x7FFFFE without one);
// - a failed WritePipe, or a failed transfer of any command of a run, gives
//   -7 with Running False; a read whose transfer failed gives -7 and leaves
//   the mirror as it was (the base adds the failures of Connect, the status
//   poll and the segment packing);
// - the request counters are cleared at Connect and at the end of a
//   session; RamMap is the identity, set at creation and in ApplyDevice.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "unIcdLead9Engine.h"

struct TIcd16BitMember {
  int32_t Family;
  uint8_t SubFamily;         // behind lead byte 9
  bool DsTervanto3Slot;      // broadcast MsgSlotDsTervanto3, else MsgSlotLowVoltage
  uint32_t LowestVersion;    // ICD firmware accepted from (inclusive) ...
  bool VersionAboveOnly;     // ... or only above it
  double ClockNumerator;     // frequency text: ClockNumerator / count x 4 MHz
  double TimingDivisor;      // D = round(count / TimingDivisor x DFactor)
  double DFactor, EFactor;   // E = round(count / TimingDivisor x EFactor) + EOffset
  int32_t EOffset;
  int32_t RamSize;           // mirror bytes (address limit + 1)
  int32_t DebugWords;        // words of the debug-register block
  int32_t Comparators;       // address comparators in the block
  bool HasEeprom;
};
// The row of a family 2..6 (others get the PIC24FJ row).
const TIcd16BitMember &Icd16BitMember(int32_t Family);

// The clock's frequency text: ClockFrequencyText(Numerator / count x 4);
// "" for count 0.
std::string Icd16BitFrequencyText(double Numerator, uint32_t Count);
// The two bytes of the timing command for a measured count (0 becomes 1).
std::array<int32_t, 2> Icd16BitTiming(const TIcd16BitMember &Member, uint32_t Count);

// Program memory by program address (0..0x7FFFFF), one 16-bit cell per
// address, allocated by 64 KiB page on the first store. Cells never stored
// read 0.
class TPagedCodeMirror {
public:
  static constexpr uint32_t Size = 0x800000, PageCells = 0x10000;
  uint16_t Get(uint32_t Address) const;
  void Set(uint32_t Address, uint16_t Value);
  size_t PagesAllocated() const;

private:
  std::array<std::unique_ptr<std::array<uint16_t, PageCells>>, Size / PageCells> FPages;
};

class TForm_ICD16Bit : public TIcdLead9Engine {
public:
  static constexpr uint32_t EmptyAddress16Bit = 0x7FFFFE;
  static constexpr int32_t ContextAreaSize = 48;

  TForm_ICD16Bit(TForm_Dbg &Dbg, TForm_USB &Usb, int32_t Family);

  // --- what the dispatcher calls beyond TIcdEngine ---
  void SetRamByte(uint32_t Address, uint8_t Value) override;
  uint16_t CodeWord(uint32_t Address) const override { return Address <= 0x7FFFFF ? CodeMirror.Get(Address) : 0; }
  // dsPIC30F: the EEPROM word at an even program address; 0 elsewhere.
  uint16_t EepromWord(uint32_t Address) const;
  void SetEepromWord(uint32_t Address, uint16_t Value);
  void SetEepromSize(int32_t Size);
  bool StoreEeprom() override { return true; }  // written before every run
  void ApplyDevice(const TDEVchipData *Dev) override;
  void ResetAdvancedSettings() override {}
  void SetPeripheralFreezeFlag(bool Value) { FreezeFlag = Value; }
  void SetSteppingFlag(bool Value) { StepFlag = Value; }
  void ClearEngineBreakpoints();
  void UserTableHook();
  void CallTableHook();
  void RangeTableHook();

  // The blocks a run sends (for tests too).
  std::array<uint8_t, 256> BreakpointBlock(uint16_t &Sum) const;

  const TIcd16BitMember &Member;
  TPagedCodeMirror CodeMirror;
  bool FreezeFlag = false;
  bool StepFlag = false;
  uint8_t UserBreakpointCount = 0, CallBreakpointCount = 0;
  std::array<uint32_t, 16> UserBreakpoints{};
  std::array<uint32_t, 8> CallBreakpoints{};
  std::array<uint32_t, 2> RangeBreakpoints{};
  uint16_t XYMemoryStart = 0;
  uint16_t SfrStart = 0;
  std::vector<uint16_t> DebugRegisters;  // as last read and changed by a run
  uint32_t LastClockCount = 0;

protected:
  uint32_t Redirect(uint32_t p) const override;
  // The clock query and the timing command: 0, -7 or -8.
  int32_t AfterEnter() override;
  int32_t ServeRun(bool FromReset) override;
  int32_t ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) override;
  int32_t ReadCode(int32_t First, int32_t Last) override;
  int32_t ReadEeprom(uint32_t First, uint32_t Last) override;
  std::string EepromWriteCommand(uint32_t Address, uint8_t Value) const override;
  TProgrammerMsgSlot &BroadcastSlot() override;
  bool VersionAccepted(uint32_t Version) const override;

  bool WriteDirtyEeprom();
};
