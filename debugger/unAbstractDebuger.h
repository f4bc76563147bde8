// The one interface through which the main window and the debug windows
// drive a debugging session, whatever executes the program: the PIC16 and
// PIC18 instruction simulators here, the in-circuit debugger adapters later.
//
// The base holds what every debugger shares: the data memory image as 32768
// cells of 16 bits with a change mark per cell, the ALU flags, the program
// counter, a 64-bit cycle counter, the code records of the linked program
// (one per program word, read from the ".dbg" image by LoadDebugInfo),
// the source-file list, the watch variables and the breakpoint table.
//
// Speed: LoadDebugInfo decodes every code record once into a TCodeWord
// (kind, instruction words, file index, line, breakpoint marks); the
// simulators execute from that array and never parse text while running.
// CurrentFile, CurrentLine, CurrentRecord and NextRecord are derived from the
// program counter. Everything runs on the caller's (main) thread.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "compiler/IdeClasses.h"
#include "compiler/UnMcuInfo.h"
#include "compiler/unIntermObj.h"
#include "compiler/unQobFile.h"
#include "debugger/unBreakpointList.h"
#include "debugger/unHistorySource.h"
#include "platform/TStringList.h"

class TQobReader;

// A ".dbg" file that cannot be loaded: the message names the file and the
// record. The debugger that raised it is left empty (no code, no variables)
// and usable for Stop and destruction.
class EDebugInfoError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The ALU flags, each 0 or 1. C after a subtraction means "no borrow".
class TStatusRegister {
public:
  uint8_t C = 0;
  uint8_t N = 0;
  uint8_t OV = 0;
  uint8_t Z = 0;
  uint8_t DC = 0;
};

// Operations of UpdateStatusFlags.
enum TAluOperation : int32_t {
  aluAdd = 0,
  aluSubtract = 1,
  aluAnd = 4,
  aluAddWithCarry = 5,
  aluSubtractWithBorrow = 8,
};

// Flag arithmetic shared by the instruction handlers of both cores (8-bit
// operands; both cores' datasheets, "Instruction set": C is the carry out of
// bit 7, or "no borrow" after a subtraction; DC the carry out of bit 3; OV
// the two's complement overflow). Each returns the 8-bit result.
inline uint32_t AddFlags8(TStatusRegister &S, uint32_t A, uint32_t B, uint32_t CarryIn) {
  const uint32_t R = A + B + CarryIn;
  S.C = uint8_t(R > 0xFF);
  S.DC = uint8_t((A & 15) + (B & 15) + CarryIn > 15);
  S.Z = uint8_t((R & 0xFF) == 0);
  S.N = uint8_t((R >> 7) & 1);
  S.OV = uint8_t((((A ^ R) & (B ^ R)) >> 7) & 1);
  return R & 0xFF;
}
// A - B - Borrow.
inline uint32_t SubFlags8(TStatusRegister &S, uint32_t A, uint32_t B, uint32_t Borrow) {
  const int32_t D = int32_t(A) - int32_t(B) - int32_t(Borrow);
  S.C = uint8_t(D >= 0);
  S.DC = uint8_t(int32_t(A & 15) - int32_t(B & 15) - int32_t(Borrow) >= 0);
  S.Z = uint8_t((D & 0xFF) == 0);
  S.N = uint8_t((D >> 7) & 1);
  S.OV = uint8_t((((A ^ B) & (A ^ uint32_t(D))) >> 7) & 1);
  return uint32_t(D) & 0xFF;
}

// A string list that owns its objects (the watch entries).
class TVarStringList : public TStringList {
public:
  TVarStringList() : TStringList(true) {}
  TWatchClass *Watch(int Index) const { return static_cast<TWatchClass *>(Objects(Index)); }
};

// Source position of one code record, for the editor's marks of lines that
// hold code: the file name and the line.
struct TCodeLine {
  std::string FileName;
  int32_t Line = 0;
};

// One program word, decoded once by LoadDebugInfo.
struct TCodeWord {
  uint16_t Word = 0;   // the instruction word (first word of a two-word one)
  uint16_t Word2 = 0;  // the second word of a two-word PIC18 instruction
  uint8_t Kind = 0;    // handler index: the instruction kind, or the
                       // simulator's "unknown kind" slot
  uint8_t Marks = 0;   // cwLineBreakpoint, cwAddressBreakpoint
  uint8_t TwoWords = 0;
  uint8_t Spare = 0;
  int32_t File = 0;  // source-file index (Ints[5])
  int32_t Line = 0;  // source line (Ints[2])
};
enum : uint8_t { cwLineBreakpoint = 1, cwAddressBreakpoint = 2 };

// The list of objects that the debug-type reader creates; it owns them.
using TDebugObjectList = std::vector<std::unique_ptr<TIntermObj>>;

class TAbstractDebuger : public THistorySource {
public:
  static constexpr int32_t RegisterCount = 32768;

  explicit TAbstractDebuger(TMcuInfo *AMcu);
  TAbstractDebuger(const TAbstractDebuger &) = delete;
  TAbstractDebuger &operator=(const TAbstractDebuger &) = delete;
  virtual ~TAbstractDebuger();

  // Fields ------------------------------------------------------------------
  // Called after every executed instruction with its trace text; empty =
  // no trace (the text is then never built).
  std::function<void(const std::string &)> OnTrace;
  bool CanHitBreakpoint = false;
  bool IcdBuild = false;
  int32_t StartLine = -1;
  int32_t StartFile = -1;
  TBreakpointList *BreakpointList = nullptr;  // not owned
  bool PcWritable = true;
  bool EightBitAlu = false;
  TMcuInfo *Mcu = nullptr;  // not owned
  int32_t LastCycles = 0;
  int32_t PC = 0;
  std::array<uint16_t, RegisterCount> Registers{};
  TStatusRegister Status;
  std::string DeviceName;
  bool DisassemblyMode = false;
  TStringList SourceFiles;
  bool ByteAddressedCode = false;
  std::unique_ptr<TQobReader> Reader;
  TQOBFile CodeRecords;
  std::array<uint8_t, RegisterCount> ChangedMap{};
  uint64_t CycleCount = 0;
  // Why the last step or run ended where the program did not ask it to (an
  // instruction the simulator does not execute, a PC beyond the program);
  // empty when it ended as commanded. The main window shows it.
  std::string StopMessage;
  TVarStringList Variables;
  TVarStringList DerivedWatches;
  std::vector<TCodeLine> CodeLines;
  bool Running = false;

  // Derived position -------------------------------------------------------
  // Index of the code record at PC, -1 when PC lies beyond the program.
  int32_t RecordIndex() const {
    const uint32_t i = uint32_t(PC) >> (ByteAddressedCode ? 1 : 0);
    return PC >= 0 && i < uint32_t(Code.size()) ? int32_t(i) : -1;
  }
  TQOBStructure *CurrentRecord() const;
  int32_t HistoryPC() const override { return PC; }
  const TQOBStructure *HistoryRecord() const override { return CurrentRecord(); }
  // The record that follows the instruction at PC; nullptr when none.
  TQOBStructure *NextRecord() const;
  std::string CurrentFile() const;
  int32_t CurrentLine() const;
  // Source-file index of the current record, -1 beyond the program.
  int32_t CurrentFileIndex() const;
  // The decoded program words, one per code record.
  const std::vector<TCodeWord> &CodeWords() const { return Code; }

  // Virtual operations, in slot order -----------------------------------------
  virtual void UpdateStatusFlags(int32_t Operand1, int32_t Operand2, int32_t Operation);
  virtual void SetPC(int32_t Value);
  virtual void WriteRegister(int32_t Address, int32_t Value);
  virtual int32_t ReadRegister(int32_t Address);
  virtual int32_t ExecuteInstruction() = 0;
  virtual bool CanStepOut();
  virtual void JumpToInterrupt(int32_t Vector) = 0;
  virtual void UpdateDisassemblyMode() = 0;
  virtual void FlushRam() = 0;
  virtual void ReadEeprom() = 0;
  virtual void ReadCode() = 0;
  virtual void ReadRam() = 0;
  virtual void WriteEeprom() = 0;
  // Loads the ".dbg" file. A missing file changes nothing. A malformed one
  // raises EDebugInfoError and leaves the debugger empty.
  virtual void LoadDebugInfo(const std::string &FileName);
  virtual int32_t Start() = 0;
  virtual int32_t StepOver() = 0;
  virtual int32_t StepInto() = 0;
  virtual int32_t StepOut() = 0;
  virtual int32_t Run() = 0;
  virtual int32_t RunToCursor(const std::string &FileName, int32_t Line) = 0;
  virtual void Stop() = 0;
  virtual void Poll() = 0;
  // After a halt of the target: 0, 1 when the PC lies outside the program,
  // or SyncCommandGoesOn when the command went on (a Step Over that stopped
  // right behind a call on the line it steps over): nothing to show yet.
  virtual int32_t SyncAfterHalt() = 0;
  static constexpr int32_t SyncCommandGoesOn = 2;
  virtual void ShowAdvancedBreakpoints() = 0;
  virtual void HideAdvancedBreakpoints() = 0;
  virtual bool AdvancedBreakpointsEnabled() = 0;
  virtual void ListAdvancedBreakpoints(TStringList &List) = 0;
  virtual void SetPeripheralFreeze(bool Value) = 0;

  // Non-virtual operations ---------------------------------------------------
  void AddCycles(int32_t Count) {
    LastCycles = Count;
    CycleCount += uint64_t(int64_t(Count));
  }
  void SetBreakpointList(TBreakpointList *View) { BreakpointList = View; }
  TMcuInfo *McuInfo() const { return Mcu; }
  void SortCodeRecords();
  void ClearChangeMarks() { ChangedMap.fill(0); }
  // The registers as a power-on reset leaves them: the data cells (0 to
  // 16383) hold the device map's power-on values (those the configuration
  // decides as the program's image gives it) and 0 elsewhere; cells above
  // (the mid-range W) keep theirs. No change marks, and the flags follow
  // the STATUS cell of the family. The implemented and read-only bits are
  // taken anew with them (RegisterBitsChanged).
  void PowerOnRegisters(bool Pic18);
  // The program's memory image as its HEX file gives it (full byte
  // addresses: PIC16 word W at 2W and 2W + 1): the configuration words that
  // decide power-on values, and the bytes a PIC18 table read returns. Empty:
  // no HEX file; the configuration is then the erased chip's and a table
  // read returns the program's code words.
  void SetProgramImage(std::map<uint32_t, uint8_t> Bytes);
  const std::map<uint32_t, uint8_t> &ProgramImage() const { return FImage; }
  // A configuration byte (PIC18, its byte address) or word (PIC16, its
  // word address): the image's, else the erased chip's from the device
  // map; -1 when neither gives it.
  int32_t ConfigurationValue(int32_t Address) const;
  // The implemented bits of data address Address (below 0x1000) as the
  // device map and the configuration give them: 0 for memory the device
  // does not have.
  uint8_t ImplementedBitsAt(uint32_t Address) const { return Address < 0x1000 ? FImplemented[Address] : 0xFF; }
  uint8_t ReadOnlyBitsAt(uint32_t Address) const { return Address < 0x1000 ? FReadOnly[Address] : 0; }
  // The trace text of a record over a mnemonic table: tab, tab, mnemonic,
  // tab, first operand, then ", " and each further operand that is set.
  static std::string TraceText(const TQOBStructure *Record, bool Pic18);

protected:
  // Cell write with its change mark; Value already fits 16 bits.
  void SetCell(uint32_t Address, uint32_t Value) {
    if (Registers[Address] != Value) {
      ChangedMap[Address] = 1;
      Registers[Address] = uint16_t(Value);
    }
  }
  // The handler slot of an instruction kind of the record (kinds outside the
  // family's table map to the simulator's "unknown kind" slot).
  virtual uint8_t HandlerSlot(int32_t Kind) const = 0;
  // Brings the breakpoint marks of the code words up to date with the list.
  void RefreshBreakpointMarks() {
    if (BreakpointList != FMarkedList || (BreakpointList && BreakpointList->ChangeCount() != FMarkedCount))
      RebuildBreakpointMarks();
  }
  void RebuildBreakpointMarks();
  // The implemented, read-only and power-on bits of the data addresses 0
  // to 0xFFF from the device map, its registers' lines that the
  // configuration selects included: a full register implements 0xFF and
  // starts at 0, memory the device does not have implements nothing. A
  // mirror of a register (mapregister) has its register's bits.
  void DeviceRegisters();
  // Called when the register bits were taken anew: a simulator rebuilds
  // its access tables.
  virtual void RegisterBitsChanged() {}
  // Where the HEX file of a debug image lies: the same name, ".hex".
  static std::string ImageFileOf(const std::string &DebugFile);

  std::array<uint8_t, 0x1000> FImplemented{};
  std::array<uint8_t, 0x1000> FReadOnly{};
  std::array<uint8_t, 0x1000> FPowerOn{};
  std::map<uint32_t, uint8_t> FImage;
  // Empties everything LoadDebugInfo fills.
  void ClearDebugInfo();

  std::vector<TCodeWord> Code;
  TDebugObjectList ReaderObjects;

private:
  void LoadRecords(const std::string &FileName);
  void DecodeCodeWords(const std::string &FileName);
  void LoadProgramImage(const std::string &FileName);

  const TBreakpointList *FMarkedList = nullptr;
  uint64_t FMarkedCount = 0;
};
