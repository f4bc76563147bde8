#include "unPic18Simulator.h"

#include <algorithm>

namespace {

// FSRn low and high cells of the three indirect channels.
constexpr uint32_t FsrLow[3] = {0xFE9, 0xFE1, 0xFD9};
constexpr uint32_t FsrHigh[3] = {0xFEA, 0xFE2, 0xFDA};

// Channel of an indirect register (PLUSWn, PREINCn, POSTDECn, POSTINCn,
// INDFn: low address bits 3 to 7), -1 for any other address.
int IndirectChannel(uint32_t Address) {
  if (Address >= 0xFDB && Address <= 0xFDF) return 2;
  if (Address >= 0xFE3 && Address <= 0xFE7) return 1;
  if (Address >= 0xFEB && Address <= 0xFEF) return 0;
  return -1;
}
enum : uint32_t { imPlusW = 3, imPreInc = 4, imPostDec = 5, imPostInc = 6, imIndf = 7 };

int32_t Offset8(uint32_t Code) { return int32_t(int8_t(Code & 0xFF)); }
int32_t Offset11(uint32_t Code) { return int32_t(Code << 21) >> 21; }

constexpr uint32_t BraToItself = 0xD7FF;
constexpr uint32_t BraBack = 0xD7FE;  // BRA to the instruction before it

}  // namespace

using S = TPic18Simulator;
const S::THandler S::Handlers[S::HandlerCount] = {
    &S::Call<&S::DATA>, &S::Call<&S::ADDWF>, &S::Call<&S::ADDWFC>, &S::Call<&S::ANDWF>, &S::Call<&S::CLRF>,
    &S::Call<&S::COMF>, &S::Call<&S::CPFSEQ>, &S::Call<&S::CPFSGT>, &S::Call<&S::CPFSLT>, &S::Call<&S::DECF>,
    &S::Call<&S::DECFSZ>, &S::Call<&S::DCFSNZ>, &S::Call<&S::INCF>, &S::Call<&S::INCFSZ>,
    &S::Call<&S::INFSNZ>, &S::Call<&S::IORWF>, &S::Call<&S::MOVF>, &S::Call<&S::MOVFF>, &S::Call<&S::MOVWF>,
    &S::Call<&S::MULWF>, &S::Call<&S::NEGF>, &S::Call<&S::RLCF>, &S::Call<&S::RLNCF>, &S::Call<&S::RRCF>,
    &S::Call<&S::RRNCF>, &S::Call<&S::SETF>, &S::Call<&S::SUBFWB>, &S::Call<&S::SUBWF>, &S::Call<&S::SUBWFB>,
    &S::Call<&S::SWAPF>, &S::Call<&S::TSTFSZ>, &S::Call<&S::XORWF>, &S::Call<&S::BCF>, &S::Call<&S::BSF>,
    &S::Call<&S::BTFSC>, &S::Call<&S::BTFSS>, &S::Call<&S::BTG>, &S::Call<&S::BC>, &S::Call<&S::BN>,
    &S::Call<&S::BNC>, &S::Call<&S::BNN>, &S::Call<&S::BNOV>, &S::Call<&S::BNZ>, &S::Call<&S::BOV>,
    &S::Call<&S::BRA>, &S::Call<&S::BZ>, &S::Call<&S::CALL>, &S::Call<&S::CLRWDT>, &S::Call<&S::DAW>,
    &S::Call<&S::GOTO>, &S::Call<&S::NOP>, &S::Call<&S::POP>, &S::Call<&S::PUSH>, &S::Call<&S::RCALL>,
    &S::Call<&S::RESET>, &S::Call<&S::RETFIE>, &S::Call<&S::RETLW>, &S::Call<&S::RETURN>, &S::Call<&S::SLEEP>,
    &S::Call<&S::ADDLW>, &S::Call<&S::ANDLW>, &S::Call<&S::IORLW>, &S::Call<&S::LFSR>, &S::Call<&S::MOVLB>,
    &S::Call<&S::MOVLW>, &S::Call<&S::MULLW>, &S::Call<&S::RETLW>, &S::Call<&S::SUBLW>, &S::Call<&S::XORLW>,
    &S::Call<&S::TBLRD>, &S::Call<&S::TBLRDPOSTINC>, &S::Call<&S::TBLRDPOSTDEC>, &S::Call<&S::TBLRDPREINC>,
    &S::Call<&S::NotModelled>, &S::Call<&S::NotModelled>, &S::Call<&S::NotModelled>,
    &S::Call<&S::NotModelled>, &S::Call<&S::NOP>, &S::Call<&S::Unknown>,
};

TPic18Simulator::TPic18Simulator(TMcuInfo *AMcu) : TSimulatorRun(AMcu) {
  ByteAddressedCode = true;
  EightBitAlu = true;
  if (Mcu && Mcu->AccessBankHighStart() > 0) AccessSplit = Mcu->AccessBankHighStart() & 0xFF;
  DeviceRegisters();
  RegisterBitsChanged();
}

void TPic18Simulator::RegisterBitsChanged() {
  for (size_t a = 0; a < FPlain.size(); ++a) {
    const bool full = FImplemented[a] == 0xFF && FReadOnly[a] == 0;
    FPlain[a] = a < FirstSpecial && full;
    FWriteMask[a] = full ? 0xFFFF : uint16_t(FImplemented[a] & ~FReadOnly[a]);
  }
  // The core registers of every PIC18 (data sheets, "Memory organization").
  for (const auto &[address, bits] : {std::pair<uint32_t, uint8_t>{FsrHigh[0], 0x0F}, {FsrHigh[1], 0x0F},
                                      {FsrHigh[2], 0x0F}, {BsrAddress, 0x0F}, {StatusCell, 0x1F},
                                      {PclatuCell, 0x1F}, {TblptruCell, 0x3F}})
    if (!Mcu || Mcu->SpecialRegisters.empty()) {
      FImplemented[address] = bits;
      FWriteMask[address] = bits;
    }
}

// ---------------------------------------------------------------------------
// Registers

void TPic18Simulator::StepFsr(int Channel, int Delta) {
  uint32_t low = Registers[FsrLow[Channel]], high = Registers[FsrHigh[Channel]];
  if (Delta > 0) {
    if (++low == 256) {
      low = 0;
      high = (high + 1) & FImplemented[FsrHigh[Channel]];
    }
  } else {
    if (low-- == 0) {
      low = 255;
      high = (high - 1) & FImplemented[FsrHigh[Channel]];
    }
  }
  SetCell(FsrLow[Channel], low);
  SetCell(FsrHigh[Channel], high);
}

int32_t TPic18Simulator::IndirectTarget(uint32_t Address) {
  const int channel = IndirectChannel(Address);
  if (channel < 0) return -1;
  const uint32_t mode = Address & 7;
  if (mode == imPreInc) {
    bool &done = channel == 0 ? PreInc0Done : channel == 1 ? PreInc1Done : PreInc2Done;
    if (!done) StepFsr(channel, 1);
    done = true;
  }
  uint32_t target = (uint32_t(Registers[FsrHigh[channel]] & 0x0F) << 8) | Registers[FsrLow[channel]];
  if (mode == imPlusW) target = uint32_t(int32_t(target) + int32_t(int8_t(W()))) & 0xFFF;
  if (mode == imPostInc) (channel == 0 ? PostInc0 : channel == 1 ? PostInc1 : PostInc2) = true;
  if (mode == imPostDec) (channel == 0 ? PostDec0 : channel == 1 ? PostDec1 : PostDec2) = true;
  if (mode == imPostInc || mode == imPostDec) FPostPending = true;
  return IndirectChannel(target) >= 0 ? -2 : int32_t(target);
}

void TPic18Simulator::ApplyPostFlags() {
  FPostPending = false;
  if (PostInc0) StepFsr(0, 1);
  if (PostInc1) StepFsr(1, 1);
  if (PostInc2) StepFsr(2, 1);
  if (PostDec0) StepFsr(0, -1);
  if (PostDec1) StepFsr(1, -1);
  if (PostDec2) StepFsr(2, -1);
  PostInc0 = PostInc1 = PostInc2 = PostDec0 = PostDec1 = PostDec2 = false;
}

// Reading PCL gives the low byte of the address of the next instruction
// and loads PCLATH and PCLATU from its upper bytes, as every operation that
// reads PCL does.
uint32_t TPic18Simulator::ReadSpecial(uint32_t Address) {
  const int32_t target = IndirectTarget(Address);
  if (target >= 0) return Read(uint32_t(target));
  if (target == -2) return 0;
  if (Address == PclCell) {
    const uint32_t next = uint32_t(PC + 2);
    SetCell(PclathCell, (next >> 8) & 0xFF);
    SetCell(PclatuCell, (next >> 16) & FImplemented[PclatuCell]);
    return next & 0xFF;
  }
  return Registers[Address];
}

// Indirect registers hold nothing themselves: a write goes to the cell the
// channel reaches (none when that is an indirect register again). A PCL
// write loads PC from PCLATU:PCLATH:PCL (bit 0 is always 0) and keeps the
// rest of the instruction from moving PC; the jump takes a second cycle.
void TPic18Simulator::WriteSpecial(uint32_t Address, uint32_t Value) {
  const int32_t target = IndirectTarget(Address);
  if (target >= 0) {
    Write(uint32_t(target), Value);
    return;
  }
  if (target == -2) return;
  if (Address >= ToslAddress) {
    WriteTos(Address, Value);
    return;
  }
  if (Address == StkptrCell) return;
  Value = (Value & FWriteMask[Address]) | (Registers[Address] & FReadOnly[Address]);
  SetCell(Address, Value);
  if (Address == StatusCell) {
    Status.C = uint8_t(Value & 1);
    Status.DC = uint8_t((Value >> 1) & 1);
    Status.Z = uint8_t((Value >> 2) & 1);
    Status.OV = uint8_t((Value >> 3) & 1);
    Status.N = uint8_t((Value >> 4) & 1);
  } else if (Address == PclCell) {
    if (PcWritable) {
      PC = int32_t((Value & 0xFE) | uint32_t(Registers[PclathCell]) << 8 | uint32_t(Registers[PclatuCell]) << 16);
      ++CycleCount;
      ++LastCycles;
    }
    PcWritable = false;
  }
}

// A window's read of PCL changes nothing (an instruction's loads PCLATH and
// PCLATU).
int32_t TPic18Simulator::ReadRegister(int32_t Address) {
  if (Address < 0 || Address > 32766) return 0;
  if (Address == int32_t(PclCell)) return (PC + 2) & 0xFF;
  return int32_t(Read(uint32_t(Address)));
}

void TPic18Simulator::WriteRegister(int32_t Address, int32_t Value) {
  if (Address < 0 || Address > 32766) return;
  if (Address < int32_t(FirstSpecial) && FWriteMask[size_t(Address)] != 0xFFFF)
    TAbstractDebuger::WriteRegister(Address, int32_t((uint32_t(Value) & FWriteMask[size_t(Address)]) |
                                                     (Registers[size_t(Address)] & FReadOnly[size_t(Address)])));
  else if (Address < int32_t(FirstSpecial) || Address > 0xFFF)
    TAbstractDebuger::WriteRegister(Address, Value);
  else
    WriteSpecial(uint32_t(Address), uint32_t(Value));
}

void TPic18Simulator::UpdateStatusFlags(int32_t Operand1, int32_t Operand2, int32_t Operation) {
  TAbstractDebuger::UpdateStatusFlags(Operand1, Operand2, Operation);
  Fold();
}

void TPic18Simulator::SetPC(int32_t Value) {
  if (PcWritable) PC = Value;
}

// Reset: the GOTO of the reset vector runs, then the registers take their
// power-on values.
int32_t TPic18Simulator::Start() {
  NewCommand = true;
  PcWritable = true;
  ReturnStack.clear();
  PC = 0;
  Execute();
  PowerOnRegisters(true);
  ReturnStack.clear();
  Shadow = {};
  CycleCount = 0;
  return 0;
}

// As the chip takes an interrupt: W, STATUS and BSR on the fast register
// stack, the return address (the instruction not yet executed, so that
// RETFIE comes back to it) pushed, the enable bit of the priority cleared
// (GIEH, or GIEL for the low vector with priorities on; GIE without them),
// PC at the vector.
void TPic18Simulator::JumpToInterrupt(int32_t Vector) {
  SaveShadow();
  Push(PC);
  const bool priorities = (Registers[RconCell] & Ipen) != 0;
  const uint32_t enable = Vector == LowVector ? (priorities ? Giel : 0) : Gieh;
  SetCell(IntconCell, Registers[IntconCell] & ~enable);
  PC = Vector;
  AddCycles(2);
}

void TPic18Simulator::SaveShadow() {
  Shadow.W = W();
  Shadow.Status = Registers[StatusCell];
  Shadow.Bsr = Registers[BsrAddress];
}

// W, STATUS (and the flags) and BSR from the fast register stack.
void TPic18Simulator::RestoreShadow() {
  SetW(Shadow.W);
  SetCell(BsrAddress, Shadow.Bsr);
  SetCell(StatusCell, Shadow.Status);
  Status.C = uint8_t(Shadow.Status & 1);
  Status.DC = uint8_t((Shadow.Status >> 1) & 1);
  Status.Z = uint8_t((Shadow.Status >> 2) & 1);
  Status.OV = uint8_t((Shadow.Status >> 3) & 1);
  Status.N = uint8_t((Shadow.Status >> 4) & 1);
}

// STKPTR holds the depth (31 levels: STKFUL from the 31st on) and the TOS
// cells the top entry; an empty stack reads 0 there.
void TPic18Simulator::ShowStack() {
  const size_t depth = ReturnStack.size();
  SetCell(StkptrCell, depth >= 31 ? 31 | StkFull : uint32_t(depth));
  const uint32_t top = depth ? uint32_t(ReturnStack.back()) : 0;
  SetCell(TosuAddress, (top >> 16) & 0x1F);
  SetCell(ToshAddress, (top >> 8) & 0xFF);
  SetCell(ToslAddress, top & 0xFF);
}

// A write to TOSU, TOSH or TOSL changes the top entry; with an empty stack
// there is none, and nothing changes.
void TPic18Simulator::WriteTos(uint32_t Address, uint32_t Value) {
  if (ReturnStack.empty()) return;
  SetCell(Address, Value & (Address == TosuAddress ? 0x1Fu : 0xFFu));
  ReturnStack.back() = int32_t(uint32_t(Registers[TosuAddress]) << 16 | uint32_t(Registers[ToshAddress]) << 8 |
                               Registers[ToslAddress]);
}

void TPic18Simulator::Push(int32_t Address) {
  ReturnStack.push_back(Address);
  ShowStack();
}

// The return address comes from the TOS cells, so an edited TOS changes it;
// from an empty stack it is 0.
void TPic18Simulator::Return() {
  PC = int32_t(uint32_t(Registers[TosuAddress]) << 16 | uint32_t(Registers[ToshAddress]) << 8 |
               Registers[ToslAddress]);
  if (!ReturnStack.empty()) ReturnStack.pop_back();
  ShowStack();
}

// Program memory as the HEX file gives it, erased (0xFF) where it gives
// nothing; beyond it the ID locations (erased 0xFF), the configuration
// bytes (the erased chip's where the HEX gives none) and elsewhere 0
// (unimplemented memory reads 0). Without a HEX file, the program's code
// words (0 beyond them).
uint32_t TPic18Simulator::TableByte(uint32_t T) const {
  if (FHaveTable) {
    if (T < FTable.size()) return FTable[T];
    if (const auto b = FImage.find(T); b != FImage.end()) return b->second;
    if (T >= IdLocations && T < IdLocations + 8) return 0xFF;
    if (T >= ConfigBytes && T < ConfigBytes + 16) {
      const int32_t value = ConfigurationValue(int32_t(T));
      return value < 0 ? 0 : uint32_t(value);
    }
    return 0;
  }
  const uint32_t index = T >> 1;
  const uint32_t word = index < Code.size() ? Code[index].Word : 0;
  return T & 1 ? word >> 8 : word & 0xFF;
}

void TPic18Simulator::LoadDebugInfo(const std::string &FileName) {
  TAbstractDebuger::LoadDebugInfo(FileName);
  BuildTable();
}

void TPic18Simulator::SetTableImage(std::map<uint32_t, uint8_t> Bytes) {
  SetProgramImage(std::move(Bytes));
  BuildTable();
}

// The program memory a table read sees, from the image.
void TPic18Simulator::BuildTable() {
  FTable.clear();
  FHaveTable = !FImage.empty() && Mcu && !Mcu->Pages.empty();
  if (!FHaveTable) return;
  // An in-circuit-debugger layout shortens the last page, not the memory.
  const int32_t end = std::max(Mcu->RomSize(), Mcu->SavedPage ? Mcu->SavedPage->Hi : 0);
  FTable.assign(size_t(end) + 1, 0xFF);
  for (const auto &[address, byte] : FImage)
    if (address < FTable.size()) FTable[address] = byte;
}

// ---------------------------------------------------------------------------
// Handlers. f = Code<7:0>, a = Code<8> (1: BSR bank, 0: access bank),
// d = Code<9> (1: to f), b = Code<11:9>, k = Code<7:0>. PC moves after the
// operation; a result written to PCL decides the next PC instead.

int32_t S::DATA(const TCodeWord &) {
  Next();
  return 0;
}
int32_t S::NOP(const TCodeWord &) {
  Next();
  return 0;
}
int32_t S::CLRWDT(const TCodeWord &) {
  Next();
  return 0;
}
int32_t S::Unknown(const TCodeWord &) { return Halted(1); }
int32_t S::NotModelled(const TCodeWord &I) { return Halted(I.Kind); }
int32_t S::SLEEP(const TCodeWord &I) { return I.Kind; }

int32_t S::ADDWF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  TStatusRegister s = Status;
  Store(I.Word, a, AddFlags8(s, W(), f, 0));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::ADDWFC(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  TStatusRegister s = Status;
  Store(I.Word, a, AddFlags8(s, W(), f, Status.C));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::ANDWF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), r = W() & Read(a);
  Store(I.Word, a, r);
  ZN(r);
  Next();
  return 0;
}

int32_t S::IORWF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), r = W() | Read(a);
  Store(I.Word, a, r);
  ZN(r);
  Next();
  return 0;
}

int32_t S::XORWF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), r = W() ^ Read(a);
  Store(I.Word, a, r);
  ZN(r);
  Next();
  return 0;
}

int32_t S::COMF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), r = Read(a) ^ 0xFF;
  Store(I.Word, a, r);
  ZN(r);
  Next();
  return 0;
}

int32_t S::MOVF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), r = Read(a);
  Store(I.Word, a, r);
  ZN(r);
  Next();
  return 0;
}

int32_t S::CLRF(const TCodeWord &I) {
  Write(FileAddress(I.Word), 0);
  Status.Z = 1;
  Fold();
  Next();
  return 0;
}

int32_t S::SETF(const TCodeWord &I) {
  Write(FileAddress(I.Word), 0xFF);
  Next();
  return 0;
}

int32_t S::MOVWF(const TCodeWord &I) {
  Write(FileAddress(I.Word), W());
  Next();
  return 0;
}

int32_t S::CPFSEQ(const TCodeWord &I) {
  Skip(Read(FileAddress(I.Word)) == W());
  return 0;
}
int32_t S::CPFSGT(const TCodeWord &I) {
  Skip(Read(FileAddress(I.Word)) > W());
  return 0;
}
int32_t S::CPFSLT(const TCodeWord &I) {
  Skip(Read(FileAddress(I.Word)) < W());
  return 0;
}
int32_t S::TSTFSZ(const TCodeWord &I) {
  Skip(Read(FileAddress(I.Word)) == 0);
  return 0;
}

int32_t S::DECF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  TStatusRegister s = Status;
  Store(I.Word, a, SubFlags8(s, f, 1, 0));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::INCF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  TStatusRegister s = Status;
  Store(I.Word, a, AddFlags8(s, f, 1, 0));
  SetFlags(s);
  Next();
  return 0;
}

// A DECFSZ f,F followed by "BRA <this DECFSZ>" is a delay loop: it runs in
// one step with its exact cycles (3 per pass, 2 for the last; f = 0 makes
// 256 passes).
int32_t S::DelayLoop(const TCodeWord &, uint32_t A, uint32_t F) {
  Write(A, 0);
  if (PcWritable) PC += 4;
  CycleCount += F != 0 ? (F - 1) * 3 + 2 : 767;
  LastCycles = 1;
  return 0;
}

int32_t S::DECFSZ(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  const TCodeWord *next = NextWord(I);
  if ((I.Word & 0x200) && next && next->Word == BraBack) return DelayLoop(I, a, f);
  const uint32_t r = (f - 1) & 0xFF;
  Store(I.Word, a, r);
  Skip(r == 0);
  return 0;
}

int32_t S::DCFSNZ(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), r = (Read(a) - 1) & 0xFF;
  Store(I.Word, a, r);
  Skip(r != 0);
  return 0;
}

int32_t S::INCFSZ(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), r = (Read(a) + 1) & 0xFF;
  Store(I.Word, a, r);
  Skip(r == 0);
  return 0;
}

int32_t S::INFSNZ(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), r = (Read(a) + 1) & 0xFF;
  Store(I.Word, a, r);
  Skip(r != 0);
  return 0;
}

int32_t S::MOVFF(const TCodeWord &I) {
  Write(I.Word2 & 0xFFF, Read(I.Word & 0xFFF));
  Next(4, 2);
  return 0;
}

void S::Multiply(uint32_t A, uint32_t B) {
  const uint32_t p = A * B;
  SetCell(ProdLAddress, p & 0xFF);
  SetCell(ProdHAddress, (p >> 8) & 0xFF);
}

int32_t S::MULWF(const TCodeWord &I) {
  Multiply(W(), Read(FileAddress(I.Word)));
  Next();
  return 0;
}

int32_t S::MULLW(const TCodeWord &I) {
  Multiply(W(), I.Word & 0xFF);
  Next();
  return 0;
}

int32_t S::NEGF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  TStatusRegister s = Status;
  Write(a, SubFlags8(s, 0, f, 0));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::RLCF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a), r = ((f << 1) | Status.C) & 0xFF;
  Store(I.Word, a, r);
  Status.C = uint8_t(f >> 7);
  ZN(r);
  Next();
  return 0;
}

int32_t S::RLNCF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a), r = ((f << 1) & 0xFF) | (f >> 7);
  Store(I.Word, a, r);
  ZN(r);
  Next();
  return 0;
}

int32_t S::RRCF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a), r = (uint32_t(Status.C) << 7) | (f >> 1);
  Store(I.Word, a, r);
  Status.C = uint8_t(f & 1);
  ZN(r);
  Next();
  return 0;
}

int32_t S::RRNCF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a), r = ((f << 7) | (f >> 1)) & 0xFF;
  Store(I.Word, a, r);
  ZN(r);
  Next();
  return 0;
}

int32_t S::SUBFWB(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  TStatusRegister s = Status;
  Store(I.Word, a, SubFlags8(s, W(), f, 1u - Status.C));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::SUBWF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  TStatusRegister s = Status;
  Store(I.Word, a, SubFlags8(s, f, W(), 0));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::SUBWFB(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  TStatusRegister s = Status;
  Store(I.Word, a, SubFlags8(s, f, W(), 1u - Status.C));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::SWAPF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word), f = Read(a);
  Store(I.Word, a, ((f << 4) & 0xFF) | (f >> 4));
  Next();
  return 0;
}

int32_t S::BCF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word);
  Write(a, Read(a) & ~(1u << ((I.Word >> 9) & 7)));
  Next();
  return 0;
}

int32_t S::BSF(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word);
  Write(a, Read(a) | (1u << ((I.Word >> 9) & 7)));
  Next();
  return 0;
}

int32_t S::BTG(const TCodeWord &I) {
  const uint32_t a = FileAddress(I.Word);
  Write(a, Read(a) ^ (1u << ((I.Word >> 9) & 7)));
  Next();
  return 0;
}

// A bit test that skips over a two-word instruction skips both its words in
// one step (3 cycles).
int32_t S::BTFSC(const TCodeWord &I) {
  const bool clear = (Read(FileAddress(I.Word)) & (1u << ((I.Word >> 9) & 7))) == 0;
  const TCodeWord *next = NextWord(I);
  if (clear && next && IsPic18TwoWordKind(next->Kind))
    Next(6, 3);
  else
    Skip(clear);
  return 0;
}

int32_t S::BTFSS(const TCodeWord &I) {
  const bool set = (Read(FileAddress(I.Word)) & (1u << ((I.Word >> 9) & 7))) != 0;
  const TCodeWord *next = NextWord(I);
  if (set && next && IsPic18TwoWordKind(next->Kind))
    Next(6, 3);
  else
    Skip(set);
  return 0;
}

int32_t S::BC(const TCodeWord &I) {
  Branch(Status.C == 1, Offset8(I.Word));
  return 0;
}
int32_t S::BN(const TCodeWord &I) {
  Branch(Status.N == 1, Offset8(I.Word));
  return 0;
}
int32_t S::BNC(const TCodeWord &I) {
  Branch(Status.C == 0, Offset8(I.Word));
  return 0;
}
int32_t S::BNN(const TCodeWord &I) {
  Branch(Status.N == 0, Offset8(I.Word));
  return 0;
}
int32_t S::BNOV(const TCodeWord &I) {
  Branch(Status.OV == 0, Offset8(I.Word));
  return 0;
}
int32_t S::BNZ(const TCodeWord &I) {
  Branch(Status.Z == 0, Offset8(I.Word));
  return 0;
}
int32_t S::BOV(const TCodeWord &I) {
  Branch(Status.OV == 1, Offset8(I.Word));
  return 0;
}
int32_t S::BZ(const TCodeWord &I) {
  Branch(Status.Z == 1, Offset8(I.Word));
  return 0;
}

// A BRA to itself is the end of the program: a run stops there.
int32_t S::BRA(const TCodeWord &I) {
  if (I.Word == BraToItself) Running = false;
  Branch(true, Offset11(I.Word));
  return 0;
}

// CALL k, s: with s = 1 W, STATUS and BSR go on the fast register stack.
int32_t S::CALL(const TCodeWord &I) {
  const int32_t target = int32_t((((uint32_t(I.Word2) << 8) & 0xFFFFF) | (I.Word & 0xFF)) * 2);
  if (I.Word & 0x100) SaveShadow();
  PC += 4;
  Push(PC);
  PC = target;
  AddCycles(2);
  return 0;
}

// A GOTO to its own address ends a run as BRA $ does.
int32_t S::GOTO(const TCodeWord &I) {
  const int32_t target = int32_t((((uint32_t(I.Word2) << 8) & 0xFFFFF) | (I.Word & 0xFF)) * 2);
  if (target == PC) Running = false;
  PC = target;
  AddCycles(2);
  return 0;
}

int32_t S::RCALL(const TCodeWord &I) {
  Push(PC + 2);
  PC += 2 + 2 * Offset11(I.Word);
  AddCycles(2);
  return 0;
}

int32_t S::PUSH(const TCodeWord &) {
  PC += 2;
  Push(PC);
  AddCycles(1);
  return 0;
}

int32_t S::POP(const TCodeWord &) {
  if (!ReturnStack.empty()) ReturnStack.pop_back();
  ShowStack();
  Next();
  return 0;
}

int32_t S::RESET(const TCodeWord &) {
  PC = 0;
  AddCycles(1);
  return 0;
}

// RETFIE s sets the enable bit of the interrupt it ends (GIE without
// priorities; with them GIEH when it is clear, else GIEL); with s = 1 W,
// STATUS and BSR come back from the fast register stack.
int32_t S::RETFIE(const TCodeWord &I) {
  const uint32_t intcon = Registers[IntconCell];
  const bool priorities = (Registers[RconCell] & Ipen) != 0;
  SetCell(IntconCell, intcon | (!priorities || !(intcon & Gieh) ? Gieh : Giel));
  if (I.Word & 1) RestoreShadow();
  Return();
  AddCycles(2);
  return 0;
}

// RETURN s: with s = 1 W, STATUS and BSR come back from the fast register
// stack.
int32_t S::RETURN(const TCodeWord &I) {
  if (I.Word & 1) RestoreShadow();
  Return();
  AddCycles(2);
  return 0;
}

int32_t S::RETLW(const TCodeWord &I) {
  SetW(I.Word & 0xFF);
  Return();
  AddCycles(2);
  return 0;
}

// Decimal adjust of W after a BCD addition. Only C changes, and a carry of
// the addition stays: C := C or the carry out of the adjustment.
int32_t S::DAW(const TCodeWord &) {
  uint32_t w = W();
  if ((w & 0x0F) > 9 || Status.DC) w += 0x06;
  if ((w >> 4) > 9 || Status.C) w += 0x60;
  SetW(w & 0xFF);
  Status.C = uint8_t(Status.C | (w > 0xFF));
  Fold();
  Next();
  return 0;
}

int32_t S::ADDLW(const TCodeWord &I) {
  TStatusRegister s = Status;
  SetW(AddFlags8(s, W(), I.Word & 0xFF, 0));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::SUBLW(const TCodeWord &I) {
  TStatusRegister s = Status;
  SetW(SubFlags8(s, I.Word & 0xFF, W(), 0));
  SetFlags(s);
  Next();
  return 0;
}

int32_t S::ANDLW(const TCodeWord &I) {
  SetW(W() & I.Word & 0xFF);
  ZN(W());
  Next();
  return 0;
}

int32_t S::IORLW(const TCodeWord &I) {
  SetW((W() | I.Word) & 0xFF);
  ZN(W());
  Next();
  return 0;
}

int32_t S::XORLW(const TCodeWord &I) {
  SetW((W() ^ I.Word) & 0xFF);
  ZN(W());
  Next();
  return 0;
}

int32_t S::MOVLW(const TCodeWord &I) {
  SetW(I.Word & 0xFF);
  Next();
  return 0;
}

int32_t S::MOVLB(const TCodeWord &I) {
  SetCell(BsrAddress, I.Word & 0x0F);
  Next();
  return 0;
}

// LFSR n, k: FSRn := k (12 bits). n = 3 names no channel and loads nothing.
int32_t S::LFSR(const TCodeWord &I) {
  const uint32_t n = (I.Word >> 4) & 3;
  if (n < 3) {
    SetCell(FsrHigh[n], I.Word & 0x0F);
    SetCell(FsrLow[n], I.Word2 & 0xFF);
  }
  Next(4, 2);
  return 0;
}

int32_t S::ReadTable(int Delta, bool Before) {
  const auto pointer = [this] {
    return Registers[TblptrlCell] | uint32_t(Registers[TblptrhCell]) << 8 | uint32_t(Registers[TblptruCell]) << 16;
  };
  if (!Before) SetCell(TablatCell, TableByte(pointer()));
  if (Delta != 0) {
    uint32_t low = Registers[TblptrlCell], high = Registers[TblptrhCell], upper = Registers[TblptruCell];
    if (Delta > 0) {
      if (++low == 256) {
        low = 0;
        if (++high == 256) {
          high = 0;
          upper = (upper + 1) & FImplemented[TblptruCell];
        }
      }
    } else if (low-- == 0) {
      low = 255;
      if (high-- == 0) {
        high = 255;
        upper = (upper - 1) & FImplemented[TblptruCell];
      }
    }
    SetCell(TblptrlCell, low & 0xFF);
    SetCell(TblptrhCell, high & 0xFF);
    SetCell(TblptruCell, upper & 0xFF);
  }
  if (Before) SetCell(TablatCell, TableByte(pointer()));
  Next(2, 2);
  return 0;
}

int32_t S::TBLRD(const TCodeWord &) { return ReadTable(0); }
int32_t S::TBLRDPOSTINC(const TCodeWord &) { return ReadTable(1); }
int32_t S::TBLRDPOSTDEC(const TCodeWord &) { return ReadTable(-1); }
int32_t S::TBLRDPREINC(const TCodeWord &) { return ReadTable(1, true); }
