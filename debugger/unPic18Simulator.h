// The simulator of the 16-bit PIC18 core: executes a linked program from its
// decoded code records, one record per program word (byte addresses, the
// record index is PC / 2).
//
// Modelled (PIC18 datasheets, "Data memory organization" and "Instruction
// set"): the instruction kinds of the mnemonic table, the access bank split
// of the device, BSR banking, the three indirect channels with INDF,
// POSTINC, POSTDEC, PREINC and PLUSW, computed jumps through PCL (with
// PCLATH and PCLATU, which a read of PCL loads), the return stack mirrored
// in STKPTR and TOSU:TOSH:TOSL, the fast register stack of CALL, RETURN,
// RETFIE and the interrupt entry, table reads in every form from program
// memory as the HEX file gives it, the hardware multiplier, C, DC, Z, OV
// and N, cycle counting and a one-step shortcut for DECFSZ/BRA delay loops;
// the registers' power-on values (the configuration's included), their
// implemented and read-only bits and data memory the device does not have
// (reads 0), as the device map gives them. Not modelled: what peripherals
// do, interrupt sources, the watchdog, SLEEP, table writes and a bound of
// the stack.
#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "debugger/unSimulatorRun.h"
#include "linker/unMnemonics.h"

// Sees the data-memory accesses of the executing instructions.
class TDataAccessObserver {
public:
  virtual ~TDataAccessObserver() = default;
  // Address: the data address reached (an indirect access reports the
  // INDF register and its target); Value: the byte read or written.
  virtual void DataAccess(uint32_t Address, bool Write, uint32_t Value) = 0;
};

class TPic18Simulator : public TSimulatorRun<TPic18Simulator> {
public:
  static constexpr bool StopOnResult = true;
  static constexpr int CodeShift = 1;
  static constexpr bool WideStepLines = false;
  // Handler slots: the 77 kinds of the mnemonic table, 77 (a second NOP
  // number) and the slot of kinds outside the table.
  static constexpr int32_t HandlerCount = p18KindCount + 2;

  explicit TPic18Simulator(TMcuInfo *AMcu);
  static std::unique_ptr<TPic18Simulator> Create(TMcuInfo *AMcu) { return std::make_unique<TPic18Simulator>(AMcu); }

  // The indirect channel flags of the current instruction.
  bool PostInc0 = false, PostDec0 = false, PostInc1 = false, PostDec1 = false, PostInc2 = false,
       PostDec2 = false;
  bool PreInc0Done = false, PreInc1Done = false, PreInc2Done = false;

  static constexpr int32_t WAddress = 0xFE8;
  static constexpr int32_t BsrAddress = 0xFE0;
  static constexpr int32_t ProdLAddress = 0xFF3, ProdHAddress = 0xFF4;
  static constexpr int32_t TosuAddress = 0xFFF, ToshAddress = 0xFFE, ToslAddress = 0xFFD;
  // First access-bank offset that reaches the SFR page.
  int32_t AccessSplit = 0x80;
  // The observer of the file-register reads and writes of instructions
  // (not owned); null, the default, costs one test per access.
  TDataAccessObserver *AccessObserver = nullptr;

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
  int32_t Start() override;
  void Stop() override { Running = false; }
  void Poll() override {}
  int32_t SyncAfterHalt() override { return 0; }
  void ShowAdvancedBreakpoints() override {}
  void HideAdvancedBreakpoints() override {}
  // No advanced breakpoints here (see the PIC16 simulator).
  bool AdvancedBreakpointsEnabled() override { return false; }
  void ListAdvancedBreakpoints(TStringList &) override {}
  void SetPeripheralFreeze(bool) override {}

  // One instruction: the handler of the record at PC, then the post
  // increments and decrements of the indirect channels. 1 when PC lies
  // beyond the program; SLEEP and the table writes give their kind
  // number and leave PC where it is.
  int32_t Execute() {
    PreInc0Done = PreInc1Done = PreInc2Done = false;
    PcWritable = true;
    const uint32_t index = uint32_t(PC) >> 1;
    if (PC < 0 || index >= Code.size()) return Halted(1);
    const TCodeWord &w = Code[index];
    const int32_t result = Handlers[w.Kind](*this, w);
    if (OnTrace) OnTrace(TraceText(CodeRecords[int(index)], true));
    if (FPostPending) ApplyPostFlags();
    return result;
  }

  // The program byte a table read at T returns.
  uint32_t TableByte(uint32_t T) const;
  void LoadDebugInfo(const std::string &FileName) override;
  // SetProgramImage and the table reads' memory from it.
  void SetTableImage(std::map<uint32_t, uint8_t> Bytes);

  // The fast register stack: one level of W, STATUS and BSR, loaded by an
  // interrupt and by CALL with s = 1, given back by RETURN and RETFIE with
  // s = 1.
  struct TShadow {
    uint32_t W = 0, Status = 0, Bsr = 0;
  };
  TShadow Shadow;

protected:
  uint8_t HandlerSlot(int32_t Kind) const override {
    return Kind >= 0 && Kind < HandlerCount - 1 ? uint8_t(Kind) : uint8_t(HandlerCount - 1);
  }

private:
  // The handler table holds plain functions: each calls one handler method
  // (an indirect call without the member-pointer adjustment).
  using THandler = int32_t (*)(TPic18Simulator &Sim, const TCodeWord &I);
  template <int32_t (TPic18Simulator::*Method)(const TCodeWord &)>
  static int32_t Call(TPic18Simulator &Sim, const TCodeWord &I) {
    return (Sim.*Method)(I);
  }
  static const THandler Handlers[HandlerCount];

  static constexpr uint32_t StatusCell = 0xFD8, PclCell = 0xFF9, PclathCell = 0xFFA, PclatuCell = 0xFFB;
  static constexpr uint32_t TablatCell = 0xFF5, TblptrlCell = 0xFF6, TblptrhCell = 0xFF7, TblptruCell = 0xFF8;
  static constexpr uint32_t StkptrCell = 0xFFC, StkFull = 0x80;
  static constexpr uint32_t IntconCell = 0xFF2, Gieh = 0x80, Giel = 0x40, RconCell = 0xFD0, Ipen = 0x80;
  static constexpr int32_t LowVector = 0x18;
  static constexpr uint32_t FirstSpecial = 0xFD8;
  // Table reads beyond program memory: the ID locations and the
  // configuration bytes.
  static constexpr uint32_t IdLocations = 0x200000, ConfigBytes = 0x300000;

  uint32_t Read(uint32_t Address) {
    const uint32_t v = Address < FirstSpecial ? Registers[Address] : ReadSpecial(Address);
    if (AccessObserver) [[unlikely]]
      AccessObserver->DataAccess(Address, false, v);
    return v;
  }
  void Write(uint32_t Address, uint32_t Value) {
    if (AccessObserver) [[unlikely]]
      AccessObserver->DataAccess(Address, true, Value & 0xFF);
    // RAM whose every bit is implemented takes the value as it is; the
    // rest (special registers, registers of fewer bits, memory the device
    // does not have) goes through WriteSpecial.
    if (FPlain[Address]) [[likely]]
      SetCell(Address, Value);
    else
      WriteSpecial(Address, Value);
  }
  uint32_t ReadSpecial(uint32_t Address);
  void WriteSpecial(uint32_t Address, uint32_t Value);
  // The data address an indirect register reaches (FSR increments and
  // flags as the access requires); -1 for an address that is no indirect
  // register, -2 for one that reaches an indirect register itself.
  int32_t IndirectTarget(uint32_t Address);
  void ApplyPostFlags();
  void StepFsr(int Channel, int Delta);

  uint32_t FileAddress(uint32_t Code) const {
    const uint32_t f = Code & 0xFF;
    if (Code & 0x100) return f | (uint32_t(Registers[BsrAddress] & 0x0F) << 8);
    return f >= uint32_t(AccessSplit) ? f | 0xF00 : f;
  }
  uint32_t W() const { return Registers[WAddress]; }
  void SetW(uint32_t Value) { SetCell(WAddress, Value); }
  void Store(uint32_t Code, uint32_t A, uint32_t Value) {
    if (Code & 0x200)
      Write(A, Value);
    else
      SetW(Value);
  }
  void Fold() {
    SetCell(StatusCell, Status.C | uint32_t(Status.DC) << 1 | uint32_t(Status.Z) << 2 | uint32_t(Status.OV) << 3 |
                            uint32_t(Status.N) << 4);
  }
  void SetFlags(const TStatusRegister &S) {
    Status = S;
    Fold();
  }
  void ZN(uint32_t R) {
    Status.Z = uint8_t((R & 0xFF) == 0);
    Status.N = uint8_t((R >> 7) & 1);
    Fold();
  }
  // PC moves after the operation, unless the operation wrote PCL.
  void Next(int32_t Bytes = 2, int32_t Cycles = 1) {
    if (PcWritable) PC += Bytes;
    AddCycles(Cycles);
  }
  void Skip(bool Condition) { Condition ? Next(4, 2) : Next(); }
  void Branch(bool Condition, int32_t Offset) {
    if (Condition) {
      PC += 2 + 2 * Offset;
      AddCycles(2);
    } else {
      Next();
    }
  }
  const TCodeWord *NextWord(const TCodeWord &I) const {
    return &I + 1 < Code.data() + Code.size() ? &I + 1 : nullptr;
  }
  void Push(int32_t Address);
  void Return();
  void ShowStack();
  void WriteTos(uint32_t Address, uint32_t Value);
  void SaveShadow();
  void RestoreShadow();
  void BuildTable();

  // Handlers, named after the mnemonics.
  int32_t DATA(const TCodeWord &I);
  int32_t ADDWF(const TCodeWord &I);
  int32_t ADDWFC(const TCodeWord &I);
  int32_t ANDWF(const TCodeWord &I);
  int32_t CLRF(const TCodeWord &I);
  int32_t COMF(const TCodeWord &I);
  int32_t CPFSEQ(const TCodeWord &I);
  int32_t CPFSGT(const TCodeWord &I);
  int32_t CPFSLT(const TCodeWord &I);
  int32_t DECF(const TCodeWord &I);
  int32_t DECFSZ(const TCodeWord &I);
  int32_t DCFSNZ(const TCodeWord &I);
  int32_t INCF(const TCodeWord &I);
  int32_t INCFSZ(const TCodeWord &I);
  int32_t INFSNZ(const TCodeWord &I);
  int32_t IORWF(const TCodeWord &I);
  int32_t MOVF(const TCodeWord &I);
  int32_t MOVFF(const TCodeWord &I);
  int32_t MOVWF(const TCodeWord &I);
  int32_t MULWF(const TCodeWord &I);
  int32_t NEGF(const TCodeWord &I);
  int32_t RLCF(const TCodeWord &I);
  int32_t RLNCF(const TCodeWord &I);
  int32_t RRCF(const TCodeWord &I);
  int32_t RRNCF(const TCodeWord &I);
  int32_t SETF(const TCodeWord &I);
  int32_t SUBFWB(const TCodeWord &I);
  int32_t SUBWF(const TCodeWord &I);
  int32_t SUBWFB(const TCodeWord &I);
  int32_t SWAPF(const TCodeWord &I);
  int32_t TSTFSZ(const TCodeWord &I);
  int32_t XORWF(const TCodeWord &I);
  int32_t BCF(const TCodeWord &I);
  int32_t BSF(const TCodeWord &I);
  int32_t BTFSC(const TCodeWord &I);
  int32_t BTFSS(const TCodeWord &I);
  int32_t BTG(const TCodeWord &I);
  int32_t BC(const TCodeWord &I);
  int32_t BN(const TCodeWord &I);
  int32_t BNC(const TCodeWord &I);
  int32_t BNN(const TCodeWord &I);
  int32_t BNOV(const TCodeWord &I);
  int32_t BNZ(const TCodeWord &I);
  int32_t BOV(const TCodeWord &I);
  int32_t BRA(const TCodeWord &I);
  int32_t BZ(const TCodeWord &I);
  int32_t CALL(const TCodeWord &I);
  int32_t CLRWDT(const TCodeWord &I);
  int32_t DAW(const TCodeWord &I);
  int32_t GOTO(const TCodeWord &I);
  int32_t NOP(const TCodeWord &I);
  int32_t POP(const TCodeWord &I);
  int32_t PUSH(const TCodeWord &I);
  int32_t RCALL(const TCodeWord &I);
  int32_t RESET(const TCodeWord &I);
  int32_t RETFIE(const TCodeWord &I);
  int32_t RETLW(const TCodeWord &I);
  int32_t RETURN(const TCodeWord &I);
  int32_t SLEEP(const TCodeWord &I);
  int32_t ADDLW(const TCodeWord &I);
  int32_t ANDLW(const TCodeWord &I);
  int32_t IORLW(const TCodeWord &I);
  int32_t LFSR(const TCodeWord &I);
  int32_t MOVLB(const TCodeWord &I);
  int32_t MOVLW(const TCodeWord &I);
  int32_t MULLW(const TCodeWord &I);
  int32_t SUBLW(const TCodeWord &I);
  int32_t XORLW(const TCodeWord &I);
  int32_t TBLRD(const TCodeWord &I);
  int32_t TBLRDPOSTINC(const TCodeWord &I);
  int32_t TBLRDPOSTDEC(const TCodeWord &I);
  int32_t TBLRDPREINC(const TCodeWord &I);
  int32_t NotModelled(const TCodeWord &I);
  int32_t Unknown(const TCodeWord &I);

  // TBLRD: Delta moves TBLPTR after the read, or before it with Before.
  int32_t ReadTable(int Delta, bool Before = false);
  void Multiply(uint32_t A, uint32_t B);
  int32_t DelayLoop(const TCodeWord &I, uint32_t A, uint32_t F);

  bool FPostPending = false;
  // Program memory as a table read sees it (FHaveTable: from the HEX file).
  std::vector<uint8_t> FTable;
  bool FHaveTable = false;
  // 1 for general RAM below the special registers with all bits implemented.
  std::array<uint8_t, 0x1000> FPlain{};
  // What a write through WriteSpecial keeps of its value: the implemented
  // bits, all of a value wider than a byte where all eight are.
  std::array<uint16_t, 0x1000> FWriteMask{};
};
