#include "UnPic16Simulator.h"

#include <algorithm>

namespace {

// Core SFRs every mid-range device mirrors in banks 1 to 3: INDF, PCL,
// STATUS, FSR, PCLATH, INTCON (bank 0 addresses 0, 2, 3, 4, 10, 11). The
// mirrors of a map without register mirrors.
bool IsCoreMirror(uint32_t Address) {
  if (Address < 0x80 || Address >= 0x200) return false;
  switch (Address & 0x7F) {
    case 0: case 2: case 3: case 4: case 10: case 11:
      return true;
    default:
      return false;
  }
}

// STATUS<4:3> (TO, PD) and INTCON<7> (GIE) of every mid-range device.
constexpr uint32_t StatusReadOnly = 0x18;
constexpr uint32_t IntconCell = 0x0B, Gie = 0x80;

// GOTO to the DECFSZ at Address (the word of "goto $-1" behind it).
constexpr uint32_t GotoBackTo(uint32_t Address) { return 0x2800 | (Address & 0x7FF); }

}  // namespace

// Handler table: one entry per instruction kind (mnemonic-table order), then
// the slot of kinds outside the table.
using P16 = TPic16Simulator;
const P16::THandler P16::Handlers[p16KindCount + 1] = {
    &P16::Call<&P16::DATA>, &P16::Call<&P16::ADDWF>, &P16::Call<&P16::ANDWF>, &P16::Call<&P16::CLRF>,
    &P16::Call<&P16::CLRW>, &P16::Call<&P16::COMF>, &P16::Call<&P16::DECF>, &P16::Call<&P16::DECFSZ>,
    &P16::Call<&P16::INCF>, &P16::Call<&P16::INCFSZ>, &P16::Call<&P16::IORWF>, &P16::Call<&P16::MOVF>,
    &P16::Call<&P16::MOVWF>, &P16::Call<&P16::NOP>, &P16::Call<&P16::RLF>, &P16::Call<&P16::RRF>,
    &P16::Call<&P16::SUBWF>, &P16::Call<&P16::SWAPF>, &P16::Call<&P16::XORWF>, &P16::Call<&P16::BCF>,
    &P16::Call<&P16::BSF>, &P16::Call<&P16::BTFSC>, &P16::Call<&P16::BTFSS>, &P16::Call<&P16::ADDLW>,
    &P16::Call<&P16::ANDLW>, &P16::Call<&P16::CALL>, &P16::Call<&P16::CLRWDT>, &P16::Call<&P16::GOTO>,
    &P16::Call<&P16::IORLW>, &P16::Call<&P16::MOVLW>, &P16::Call<&P16::RETFIE>, &P16::Call<&P16::RETLW>,
    &P16::Call<&P16::RETURN>, &P16::Call<&P16::SLEEP>, &P16::Call<&P16::SUBLW>, &P16::Call<&P16::XORLW>,
    &P16::Call<&P16::Unknown>,
};

TPic16Simulator::TPic16Simulator(TMcuInfo *AMcu) : TSimulatorRun(AMcu) {
  ByteAddressedCode = false;
  // The register an address shows: the map's register mirrors, else the
  // core's.
  for (uint32_t a = 0; a < FHome.size(); ++a) FHome[a] = uint16_t(IsCoreMirror(a) ? a & 0x7F : a);
  if (Mcu && !Mcu->RegisterMirrors.empty()) {
    for (uint32_t a = 0; a < FHome.size(); ++a) FHome[a] = uint16_t(a);
    for (const TMcuInfo::TRegisterMirror &m : Mcu->RegisterMirrors)
      if (m.Address >= 0 && size_t(m.Address) < FHome.size() && m.Home >= 0 && size_t(m.Home) < FHome.size())
        FHome[size_t(m.Address)] = uint16_t(m.Home);
  }
  // Shared RAM: the bank-k address whose low 7 bits fall in a mapped range
  // reaches the mapped address. A map that names no valid cell ends the
  // table where it stands.
  if (Mcu) {
    for (const TMappedMemory &m : Mcu->MappedMemory) {
      if (m.Range.Hi < m.Range.Lo) continue;
      bool valid = true;
      for (int64_t b = m.Range.Lo; b <= m.Range.Hi && valid; ++b) {
        const int64_t index = (b & 0x7F) | (int64_t(m.Bank) << 7);
        valid = b > 0 && b < RegisterCount && index < RegisterCount && m.Range.Hi - m.Range.Lo < RegisterCount;
        if (valid) Redirect[size_t(index)] = uint16_t(b);
      }
      if (!valid) break;
    }
  }
  DeviceRegisters();
  BuildRoutes();
}

void TPic16Simulator::RegisterBitsChanged() { BuildRoutes(); }

// ---------------------------------------------------------------------------
// Registers

uint16_t TPic16Simulator::ResolveRead(uint32_t Address, int Depth) const {
  if (Address == 0) return rtIndf;
  if (Address == 2) return rtPcl;
  if (Redirect[Address] != 0 && Depth < 4) return ResolveRead(Redirect[Address], Depth + 1);
  if (Address < FHome.size() && FHome[Address] != Address && Depth < 4) return ResolveRead(FHome[Address], Depth + 1);
  return uint16_t(Address);
}

uint16_t TPic16Simulator::ResolveWrite(uint32_t Address, int Depth) const {
  if (Address == 0) return rtIndf;
  if (Address == 2) return rtPcl;
  uint32_t target = Address;
  if (Redirect[Address] != 0)
    target = Redirect[Address];
  else if (Address < FHome.size() && FHome[Address] != Address && Depth < 4)
    return ResolveWrite(FHome[Address], Depth + 1);
  if (target == 3) return rtStatus;
  if (target == 10) return rtPclath;
  if (target < FImplemented.size() && (FImplemented[target] != 0xFF || FReadOnly[target] != 0))
    return uint16_t(rtMasked | target);
  return uint16_t(target);
}

void TPic16Simulator::BuildRoutes() {
  for (uint32_t a = 0; a < uint32_t(RegisterCount); ++a) {
    FRead[a] = ResolveRead(a, 0);
    FWrite[a] = ResolveWrite(a, 0);
  }
}

uint32_t TPic16Simulator::ReadSpecial(uint16_t Route) {
  switch (Route) {
    case rtIndf: {
      // INDF through an FSR that names INDF itself reads 0.
      const uint32_t target = IndirectAddress();
      const uint16_t t = FRead[target];
      if (target == 0 || t == rtIndf) return 0;
      return t < 0x8000 ? Registers[t] : ReadSpecial(t);
    }
    case rtPcl:
      return uint32_t(PC) & 0xFF;
    default:
      return 0;
  }
}

// Indirect writes take the path of direct writes (redirects and mirrors);
// an FSR that names INDF writes nothing. A PCL write loads PC from the value
// and PCLATH<4:0>, takes one more cycle and keeps the rest of the
// instruction from moving PC.
void TPic16Simulator::WriteSpecial(uint16_t Route, uint32_t Value) {
  if (Route >= rtMasked) {
    // The implemented bits that are not read-only take the value.
    const uint32_t cell = Route & 0x3FFFu;
    const uint32_t keep = FReadOnly[cell];
    SetCell(cell, (Registers[cell] & keep) | (Value & FImplemented[cell] & ~keep));
    return;
  }
  switch (Route) {
    case rtIndf: {
      const uint32_t target = IndirectAddress();
      const uint16_t t = FWrite[target];
      if (target == 0 || t == rtIndf) return;
      if (t < 0x8000)
        SetCell(t, Value);
      else
        WriteSpecial(t, Value);
      return;
    }
    case rtPcl:
      // A jump through PCL takes a second cycle (the fetched instruction is
      // discarded).
      SetCell(2, Value & 0xFFFF);
      if (PcWritable) {
        PC = int32_t((Value & 0xFF) | (uint32_t(Registers[10] & 0x1F) << 8));
        ++CycleCount;
        ++LastCycles;
      }
      PcWritable = false;
      return;
    case rtStatus: {
      // TO and PD (STATUS<4:3>) are read-only.
      const uint32_t keep = FReadOnly[3] | StatusReadOnly;
      Value = (Value & ~keep & FImplemented[3] & 0xFFFF) | (Registers[3] & keep);
      SetCell(3, Value);
      Status.C = uint8_t(Value & 1);
      Status.DC = uint8_t((Value >> 1) & 1);
      Status.Z = uint8_t((Value >> 2) & 1);
      return;
    }
    case rtPclath:
      SetCell(10, Value & 0x1F);
      return;
    default:
      return;
  }
}

int32_t TPic16Simulator::ReadRegister(int32_t Address) {
  if (Address < 0 || Address >= RegisterCount) return 0;
  return int32_t(Read(uint32_t(Address)));
}

// Values beyond 16 bits keep the base class's rule: the change mark compares
// the whole value with the cell, the cell keeps the low 16 bits.
void TPic16Simulator::WriteRegister(int32_t Address, int32_t Value) {
  if (Address < 0 || Address >= RegisterCount) return;
  const uint16_t t = FWrite[size_t(Address)];
  if (t < 0x8000) {
    TAbstractDebuger::WriteRegister(t, Value);
    return;
  }
  WriteSpecial(t, uint32_t(Value));
}

void TPic16Simulator::UpdateStatusFlags(int32_t Operand1, int32_t Operand2, int32_t Operation) {
  TAbstractDebuger::UpdateStatusFlags(Operand1, Operand2, Operation);
  WriteRegister(3, Status.C + 2 * Status.DC + 4 * Status.Z + (ReadRegister(3) & 0xF8));
}

void TPic16Simulator::SetPC(int32_t Value) {
  if (PcWritable) PC = Value;
}

void TPic16Simulator::LoadDebugInfo(const std::string &FileName) {
  TAbstractDebuger::LoadDebugInfo(FileName);
  const int i = Variables.IndexOf("STATUS");
  StatusAddress = 3;
  if (i >= 0) {
    const int32_t address = Variables.Watch(i)->Address;
    if (address >= 0 && address < 0x200) StatusAddress = address;
  }
  FStatusCell = FRead[size_t(StatusAddress)] < 0x8000 ? FRead[size_t(StatusAddress)] : 3;
}

// Reset: the registers take their power-on values (W, in cell 32767,
// keeps its value) and the reset code runs up to and including its GOTO,
// at most 11 instructions.
int32_t TPic16Simulator::Start() {
  PowerOnRegisters(false);
  ReturnStack.clear();
  NewCommand = true;
  PcWritable = true;
  PC = 0;
  for (int i = 0; i < 11; ++i) {
    const int32_t index = RecordIndex();
    const uint32_t word = index >= 0 ? Code[size_t(index)].Word : 0;
    Execute();
    if ((word & 0x2800) == 0x2800) break;
  }
  EightBitAlu = true;
  CycleCount = 0;
  return 0;
}

// As the chip takes an interrupt: GIE cleared, the return address (the
// instruction not yet executed, so that RETFIE comes back to it) pushed,
// PC at the vector.
void TPic16Simulator::JumpToInterrupt(int32_t) {
  SetCell(IntconCell, Registers[IntconCell] & ~Gie);
  ReturnStack.push_back(PC);
  PC = 4;
  AddCycles(2);
}

// ---------------------------------------------------------------------------
// Handlers. f = Code<6:0> in the selected bank, d = Code<7>, b = Code<9:7>,
// k = Code<7:0> (literals) or Code<10:0> (CALL, GOTO). PC moves first (so
// PCL reads as the address of the next instruction), then the register is
// read and written: a result written to PCL decides the next PC.

int32_t TPic16Simulator::DATA(uint32_t) { return Halted(1); }
int32_t TPic16Simulator::Unknown(uint32_t) { return Halted(1); }

int32_t TPic16Simulator::ADDWF(uint32_t Code) {
  Next();
  const uint32_t a = FileAddress(Code), f = Read(a);
  TStatusRegister s = Status;
  const uint32_t r = AddFlags8(s, W(), f, 0);
  Store(Code, a, r);
  SetFlags(s);
  return 0;
}

int32_t TPic16Simulator::Logic(uint32_t Code, uint32_t Value) {
  Store(Code, FileAddress(Code), Value);
  Status.Z = uint8_t(Value == 0);
  Fold();
  return 0;
}

int32_t TPic16Simulator::ANDWF(uint32_t Code) {
  Next();
  const uint32_t f = Read(FileAddress(Code));
  return Logic(Code, W() & f);
}

int32_t TPic16Simulator::IORWF(uint32_t Code) {
  Next();
  const uint32_t f = Read(FileAddress(Code));
  return Logic(Code, W() | f);
}

int32_t TPic16Simulator::XORWF(uint32_t Code) {
  Next();
  const uint32_t f = Read(FileAddress(Code));
  return Logic(Code, W() ^ f);
}

int32_t TPic16Simulator::MOVF(uint32_t Code) {
  Next();
  const uint32_t f = Read(FileAddress(Code));
  return Logic(Code, f);
}

int32_t TPic16Simulator::COMF(uint32_t Code) {
  Next();
  const uint32_t f = Read(FileAddress(Code));
  return Logic(Code, f ^ 0xFF);
}

int32_t TPic16Simulator::DECF(uint32_t Code) {
  Next();
  const uint32_t f = Read(FileAddress(Code));
  return Logic(Code, (f - 1) & 0xFF);
}

int32_t TPic16Simulator::INCF(uint32_t Code) {
  Next();
  const uint32_t f = Read(FileAddress(Code));
  return Logic(Code, (f + 1) & 0xFF);
}

int32_t TPic16Simulator::CLRF(uint32_t Code) {
  const uint32_t a = FileAddress(Code);
  Next();
  Write(a, 0);
  Status.Z = 1;
  Fold();
  return 0;
}

int32_t TPic16Simulator::CLRW(uint32_t) {
  Next();
  SetW(0);
  Status.Z = 1;
  Fold();
  return 0;
}

// A DECFSZ f,F followed by "GOTO <this DECFSZ>" is a delay loop: it runs in
// one step with its exact cycles (3 per pass, 2 for the last; f = 0 makes
// 256 passes). The GOTO goes back only with PCLATH on the DECFSZ's page.
int32_t TPic16Simulator::DECFSZ(uint32_t Code) {
  const uint32_t a = FileAddress(Code), f = Read(a);
  const uint32_t next = uint32_t(PC) + 1;
  if ((Code & 0x80) && next < this->Code.size() && this->Code[next].Kind == p16GOTO &&
      this->Code[next].Word == GotoBackTo(uint32_t(PC)) && Page() == (uint32_t(PC) & 0x1800)) {
    PC += 2;
    Write(a, 0);
    CycleCount += f != 0 ? (f - 1) * 3 + 2 : 767;
    LastCycles = 1;
    return 0;
  }
  const uint32_t r = (f - 1) & 0xFF;
  if (r == 0) {
    PC += 2;
    AddCycles(2);
  } else {
    Next();
  }
  Store(Code, a, r);
  return 0;
}

int32_t TPic16Simulator::INCFSZ(uint32_t Code) {
  const uint32_t a = FileAddress(Code), f = Read(a);
  const uint32_t r = (f + 1) & 0xFF;
  if (r == 0) {
    PC += 2;
    AddCycles(2);
  } else {
    Next();
  }
  Store(Code, a, r);
  return 0;
}

int32_t TPic16Simulator::MOVWF(uint32_t Code) {
  const uint32_t a = FileAddress(Code);
  Next();
  Write(a, W());
  return 0;
}

int32_t TPic16Simulator::NOP(uint32_t) {
  Next();
  return 0;
}

int32_t TPic16Simulator::RLF(uint32_t Code) {
  Next();
  const uint32_t a = FileAddress(Code), f = Read(a);
  Store(Code, a, ((f << 1) & 0xFF) | Status.C);
  Status.C = uint8_t((f >> 7) & 1);
  Fold();
  return 0;
}

int32_t TPic16Simulator::RRF(uint32_t Code) {
  Next();
  const uint32_t a = FileAddress(Code), f = Read(a);
  Store(Code, a, (f >> 1) | (uint32_t(Status.C) << 7));
  Status.C = uint8_t(f & 1);
  Fold();
  return 0;
}

int32_t TPic16Simulator::SUBWF(uint32_t Code) {
  Next();
  const uint32_t a = FileAddress(Code), f = Read(a);
  TStatusRegister s = Status;
  const uint32_t r = SubFlags8(s, f, W(), 0);
  Store(Code, a, r);
  SetFlags(s);
  return 0;
}

int32_t TPic16Simulator::SWAPF(uint32_t Code) {
  Next();
  const uint32_t a = FileAddress(Code), f = Read(a);
  Store(Code, a, ((f << 4) & 0xFF) | (f >> 4));
  return 0;
}

int32_t TPic16Simulator::BCF(uint32_t Code) {
  Next();
  const uint32_t a = FileAddress(Code), f = Read(a);
  Write(a, f & ~(1u << ((Code >> 7) & 7)));
  return 0;
}

int32_t TPic16Simulator::BSF(uint32_t Code) {
  Next();
  const uint32_t a = FileAddress(Code), f = Read(a);
  Write(a, f | (1u << ((Code >> 7) & 7)));
  return 0;
}

int32_t TPic16Simulator::BTFSC(uint32_t Code) {
  const uint32_t f = Read(FileAddress(Code));
  if (f & (1u << ((Code >> 7) & 7))) {
    Next();
  } else {
    PC += 2;
    AddCycles(2);
  }
  return 0;
}

int32_t TPic16Simulator::BTFSS(uint32_t Code) {
  const uint32_t f = Read(FileAddress(Code));
  if (f & (1u << ((Code >> 7) & 7))) {
    PC += 2;
    AddCycles(2);
  } else {
    Next();
  }
  return 0;
}

int32_t TPic16Simulator::ADDLW(uint32_t Code) {
  Next();
  TStatusRegister s = Status;
  SetW(AddFlags8(s, Code & 0xFF, W(), 0));
  SetFlags(s);
  return 0;
}

int32_t TPic16Simulator::SUBLW(uint32_t Code) {
  Next();
  TStatusRegister s = Status;
  SetW(SubFlags8(s, Code & 0xFF, W(), 0));
  SetFlags(s);
  return 0;
}

int32_t TPic16Simulator::ANDLW(uint32_t Code) {
  Next();
  SetW(W() & Code & 0xFF);
  Status.Z = uint8_t(W() == 0);
  Fold();
  return 0;
}

int32_t TPic16Simulator::IORLW(uint32_t Code) {
  Next();
  SetW((W() | Code) & 0xFF);
  Status.Z = uint8_t(W() == 0);
  Fold();
  return 0;
}

int32_t TPic16Simulator::XORLW(uint32_t Code) {
  Next();
  SetW((W() ^ Code) & 0xFF);
  Status.Z = uint8_t(W() == 0);
  Fold();
  return 0;
}

int32_t TPic16Simulator::MOVLW(uint32_t Code) {
  Next();
  SetW(Code & 0xFF);
  return 0;
}

int32_t TPic16Simulator::CALL(uint32_t Code) {
  ReturnStack.push_back(PC + 1);
  PC = int32_t((Page() | (Code & 0x7FF)) & 0x1FFF);
  AddCycles(2);
  return 0;
}

int32_t TPic16Simulator::CLRWDT(uint32_t) {
  Next();
  return 0;
}

// A GOTO to its own address is the end of the program: a run stops there.
// The target is the whole address, page bits from PCLATH included.
int32_t TPic16Simulator::GOTO(uint32_t Code) {
  const int32_t target = int32_t((Page() | (Code & 0x7FF)) & 0x1FFF);
  if (target == PC) Running = false;
  PC = target;
  AddCycles(2);
  return 0;
}

int32_t TPic16Simulator::Return() {
  if (ReturnStack.empty()) return Halted(1);
  PC = ReturnStack.back();
  ReturnStack.pop_back();
  AddCycles(2);
  return 0;
}

// RETFIE sets GIE as it returns.
int32_t TPic16Simulator::RETFIE(uint32_t) {
  if (ReturnStack.empty()) return Halted(1);
  SetCell(IntconCell, Registers[IntconCell] | Gie);
  return Return();
}
int32_t TPic16Simulator::RETURN(uint32_t) { return Return(); }

int32_t TPic16Simulator::RETLW(uint32_t Code) {
  if (ReturnStack.empty()) return Halted(1);
  SetW(Code & 0xFF);
  return Return();
}

int32_t TPic16Simulator::SLEEP(uint32_t) { return 0; }
