// The simulator of the 14-bit mid-range PIC16 core: executes a linked
// program from its decoded code records, one record per program word.
//
// Modelled (mid-range datasheets, "Memory organization" and "Instruction
// set"): the 35 instructions, bank selection by STATUS<RP1:RP0>, the core
// SFRs mirrored in banks 1 to 3 (INDF, PCL, STATUS, FSR, PCLATH, INTCON),
// the device's shared RAM (mapmemory), indirect access through INDF and FSR
// with STATUS<IRP>, computed jumps through PCL and PCLATH<4:0>, CALL and GOTO
// pages from PCLATH<4:3>, an unbounded return stack, C, DC and Z, cycle
// counting and a one-step shortcut for DECFSZ/GOTO delay loops; the
// registers' power-on values, the implemented bits of registers with fewer
// than eight and data memory the device does not have (reads 0), as the
// device map gives them. Not modelled: peripherals, interrupt sources, the
// watchdog, SLEEP, the depth of the hardware stack; TO and PD keep their
// power-on values (the program cannot write them).
//
// Register accesses go through two route tables built at Create from the
// device map: the cell a data address reaches for a read and for a write,
// one of the special registers (INDF, PCL, STATUS, PCLATH), or for a write
// a cell with fewer than eight implemented bits.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "debugger/unSimulatorRun.h"
#include "linker/unMnemonics.h"

class TPic16Simulator : public TSimulatorRun<TPic16Simulator> {
public:
  static constexpr bool StopOnResult = false;
  static constexpr int CodeShift = 0;
  static constexpr bool WideStepLines = true;

  explicit TPic16Simulator(TMcuInfo *AMcu);
  static std::unique_ptr<TPic16Simulator> Create(TMcuInfo *AMcu) { return std::make_unique<TPic16Simulator>(AMcu); }

  int32_t WAddress = 32767;
  int32_t StatusAddress = 3;
  // Per data address, the address it is redirected to (0: none), from the
  // device's mapped memory.
  std::array<uint16_t, RegisterCount> Redirect{};

  // Virtual operations ------------------------------------------------------
  void UpdateStatusFlags(int32_t Operand1, int32_t Operand2, int32_t Operation) override;
  void SetPC(int32_t Value) override;
  void WriteRegister(int32_t Address, int32_t Value) override;
  int32_t ReadRegister(int32_t Address) override;
  int32_t ExecuteInstruction() override { return Execute(); }
  void JumpToInterrupt(int32_t Vector) override;
  void UpdateDisassemblyMode() override {}
  void RegisterBitsChanged() override;
  void FlushRam() override {}
  void ReadEeprom() override {}
  void ReadCode() override {}
  void ReadRam() override {}
  void WriteEeprom() override {}
  void LoadDebugInfo(const std::string &FileName) override;
  int32_t Start() override;
  void Stop() override { Running = false; }
  void Poll() override {}
  int32_t SyncAfterHalt() override { return 0; }
  void ShowAdvancedBreakpoints() override {}
  void HideAdvancedBreakpoints() override {}
  // The simulator has no advanced breakpoints (they are the in-circuit
  // debugger's): a flag left on by an ICD session must not take its steps.
  bool AdvancedBreakpointsEnabled() override { return false; }
  void ListAdvancedBreakpoints(TStringList &) override {}
  void SetPeripheralFreeze(bool) override {}

  // One instruction: the handler of the record at PC. 1 when PC lies beyond
  // the program, on a data word or filler, or on a return from an empty
  // stack (PC then stays).
  int32_t Execute() {
    PcWritable = true;
    const uint32_t index = uint32_t(PC);
    if (index >= Code.size()) return Halted(1);
    const TCodeWord &w = Code[index];
    const int32_t result = Handlers[w.Kind](*this, w.Word);
    if (OnTrace) OnTrace(TraceText(CodeRecords[int(index)], false));
    return result;
  }

protected:
  uint8_t HandlerSlot(int32_t Kind) const override {
    return Kind >= 0 && Kind < p16KindCount ? uint8_t(Kind) : uint8_t(p16KindCount);
  }

private:
  // The handler table holds plain functions: each calls one handler method
  // (an indirect call without the member-pointer adjustment).
  using THandler = int32_t (*)(TPic16Simulator &Sim, uint32_t Code);
  template <int32_t (TPic16Simulator::*Method)(uint32_t)>
  static int32_t Call(TPic16Simulator &Sim, uint32_t Code) {
    return (Sim.*Method)(Code);
  }
  static const THandler Handlers[p16KindCount + 1];

  // Route values at or above 0x8000 name a special register; rtMasked or
  // a cell (below 0x4000) is a write through the cell's implemented bits.
  enum : uint16_t { rtIndf = 0x8000, rtPcl, rtStatus, rtPclath, rtMasked = 0xC000 };
  static constexpr uint32_t WCell = 32767;

  void BuildRoutes();
  uint16_t ResolveRead(uint32_t Address, int Depth) const;
  uint16_t ResolveWrite(uint32_t Address, int Depth) const;

  uint32_t Read(uint32_t Address) {
    const uint16_t t = FRead[Address];
    return t < 0x8000 ? Registers[t] : ReadSpecial(t);
  }
  void Write(uint32_t Address, uint32_t Value) {
    const uint16_t t = FWrite[Address];
    if (t < 0x8000)
      SetCell(t, Value);
    else
      WriteSpecial(t, Value);
  }
  uint32_t ReadSpecial(uint16_t Route);
  void WriteSpecial(uint16_t Route, uint32_t Value);
  uint32_t IndirectAddress() { return ((StatusBits() & 0x80) << 1) | (Read(4) & 0xFF); }
  // STATUS as the bank selection reads it (StatusAddress, resolved once).
  uint32_t StatusBits() const { return Registers[FStatusCell]; }
  uint32_t Bank() const { return ((StatusBits() >> 5) & 3) << 7; }
  uint32_t FileAddress(uint32_t Code) { return (Code & 0x7F) | Bank(); }
  uint32_t W() const { return Registers[WCell]; }
  void SetW(uint32_t Value) { SetCell(WCell, Value); }
  // The result to f (d = 1) or to W.
  void Store(uint32_t Code, uint32_t A, uint32_t Value) {
    if (Code & 0x80)
      Write(A, Value);
    else
      SetW(Value);
  }
  // STATUS (cell 3, the route of address 3 on every mid-range device) from
  // the flags C, DC, Z; the other bits kept.
  void Fold() { SetCell(3, Status.C | uint32_t(Status.DC) << 1 | uint32_t(Status.Z) << 2 | (Registers[3] & 0xF8u)); }
  void SetFlags(const TStatusRegister &S) {
    Status = S;
    Fold();
  }
  void Next(int32_t Cycles = 1) {
    ++PC;
    AddCycles(Cycles);
  }
  uint32_t Page() { return ((Read(10) >> 3) & 3) << 11; }

  // Handlers, named after the mnemonics; Code is the instruction word.
  int32_t DATA(uint32_t Code);
  int32_t ADDWF(uint32_t Code);
  int32_t ANDWF(uint32_t Code);
  int32_t CLRF(uint32_t Code);
  int32_t CLRW(uint32_t Code);
  int32_t COMF(uint32_t Code);
  int32_t DECF(uint32_t Code);
  int32_t DECFSZ(uint32_t Code);
  int32_t INCF(uint32_t Code);
  int32_t INCFSZ(uint32_t Code);
  int32_t IORWF(uint32_t Code);
  int32_t MOVF(uint32_t Code);
  int32_t MOVWF(uint32_t Code);
  int32_t NOP(uint32_t Code);
  int32_t RLF(uint32_t Code);
  int32_t RRF(uint32_t Code);
  int32_t SUBWF(uint32_t Code);
  int32_t SWAPF(uint32_t Code);
  int32_t XORWF(uint32_t Code);
  int32_t BCF(uint32_t Code);
  int32_t BSF(uint32_t Code);
  int32_t BTFSC(uint32_t Code);
  int32_t BTFSS(uint32_t Code);
  int32_t ADDLW(uint32_t Code);
  int32_t ANDLW(uint32_t Code);
  int32_t CALL(uint32_t Code);
  int32_t CLRWDT(uint32_t Code);
  int32_t GOTO(uint32_t Code);
  int32_t IORLW(uint32_t Code);
  int32_t MOVLW(uint32_t Code);
  int32_t RETFIE(uint32_t Code);
  int32_t RETLW(uint32_t Code);
  int32_t RETURN(uint32_t Code);
  int32_t SLEEP(uint32_t Code);
  int32_t SUBLW(uint32_t Code);
  int32_t XORLW(uint32_t Code);
  int32_t Unknown(uint32_t Code);

  int32_t Return();
  int32_t Logic(uint32_t Code, uint32_t Value);  // result to d, Z

  uint32_t FStatusCell = 3;
  // Per data address, the address of the register it shows (itself but
  // at a mirror).
  std::array<uint16_t, 0x200> FHome{};
  std::array<uint16_t, RegisterCount> FRead{};
  std::array<uint16_t, RegisterCount> FWrite{};
};
