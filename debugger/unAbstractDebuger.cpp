/*
 * Keeps a debugged PIC's state: register cells, status flags, program words with their source
 * positions, and breakpoint marks. DeviceRegisters turns the device description and the
 * configuration words of the program image into per-register tables, and PowerOnRegisters loads
 * the cells and flags from them, so the image has to be set before either runs. The position
 * queries go through RecordIndex, which gives one index for both CodeRecords and Code; entry i of
 * the two must therefore describe the same instruction. Breakpoints are projected onto the program
 * words as mark bits.
 */
#include "unAbstractDebuger.h"

#include <algorithm>

#include "debugger/unQOBReader.h"
#include "linker/unMnemonics.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"


// The reader gets pointers to this object's own SourceFiles and ReaderObjects, so both share one
// copy and the reader must not be used after this object is gone.
TAbstractDebuger::TAbstractDebuger(TMcuInfo *AMcu) : Mcu(AMcu), Reader(std::make_unique<TQobReader>()) {
  Reader->SourceFiles = &SourceFiles;
  Reader->Objects = &ReaderObjects;
}

TAbstractDebuger::~TAbstractDebuger() = default;

TQOBStructure *TAbstractDebuger::CurrentRecord() const {
  const int32_t i = RecordIndex();
  return i < 0 ? nullptr : CodeRecords[i];
}

// Gives nullptr at the last record as well as when there is no current one.
TQOBStructure *TAbstractDebuger::NextRecord() const {
  const int32_t i = RecordIndex();
  return i < 0 || i + 1 >= CodeRecords.Count() ? nullptr : CodeRecords[i + 1];
}

int32_t TAbstractDebuger::CurrentFileIndex() const {
  const int32_t i = RecordIndex();
  return i < 0 ? -1 : Code[size_t(i)].File;
}

std::string TAbstractDebuger::CurrentFile() const {
  const int32_t f = CurrentFileIndex();
  return f >= 0 && f < SourceFiles.Count() ? SourceFiles[f] : std::string();
}

// 0 stands for no current record, while CurrentFileIndex uses -1 because 0 is a valid file index.
int32_t TAbstractDebuger::CurrentLine() const {
  const int32_t i = RecordIndex();
  return i < 0 ? 0 : Code[size_t(i)].Line;
}

// ---------------------------------------------------------------------------
// Flags
//
// Width 8 bits with EightBitAlu, else 16. Add and subtract also compute DC
// from the low nibbles (both cores set it); with a carry or borrow in
// (operations 5 and 8) Z follows the truncated result and OV the signed
// result including the carry, as the cores compute them.

void TAbstractDebuger::UpdateStatusFlags(int32_t Operand1, int32_t Operand2, int32_t Operation) {
  const int64_t width = EightBitAlu ? 8 : 16;
  const int64_t mask = (int64_t(1) << width) - 1;
  const int64_t sign = int64_t(1) << (width - 1);
  const int64_t a = Operand1, b = Operand2;
  auto bit = [&](int64_t v) { return uint8_t((v & sign) != 0); };
  switch (Operation) {
    case aluAdd:
    case aluAddWithCarry: {
      // The old C has to be read here, before the next lines overwrite it.
      const int64_t carry = Operation == aluAddWithCarry ? Status.C : 0;
      const int64_t r = a + b + carry;
      // With 8 bits, 200 + 100 = 300 exceeds 255, so C is 1; the low byte is 44, so Z and N are 0.
      // The low nibbles 8 + 4 give 12, so DC is 0, and OV is 0 because the operands differ in
      // sign.
      Status.C = uint8_t(r > mask);
      Status.DC = uint8_t((a & 15) + (b & 15) + carry > 15);
      Status.Z = uint8_t((r & mask) == 0);
      Status.N = bit(r);
      Status.OV = uint8_t(bit(a) == bit(b) && bit(r) != bit(a));
      break;
    }
    case aluSubtract:
    case aluSubtractWithBorrow: {
      // C is an inverted borrow: C = 0 from an earlier subtraction takes one more off here.
      const int64_t borrow = Operation == aluSubtractWithBorrow ? 1 - Status.C : 0;
      const int64_t d = a - b - borrow;
      // 5 - 7 gives -2: C and DC become 0 (a borrow happened), and N is 1 because the sign bit of
      // 0xFFFE is set.
      Status.C = uint8_t(d >= 0);
      Status.DC = uint8_t((a & 15) - (b & 15) - borrow >= 0);
      Status.Z = uint8_t((d & (Operation == aluSubtract ? 0xFFFF : mask)) == 0);
      Status.N = bit(d & 0xFFFF);
      Status.OV = uint8_t(bit(a) != bit(b) && bit(d & 0xFFFF) != bit(a));
      break;
    }
    // C, DC and OV keep their earlier values.
    case aluAnd: {
      const int64_t r = a & b;
      Status.Z = uint8_t(r == 0);
      Status.N = bit(r);
      break;
    }
    default:
      break;
  }
}

// ---------------------------------------------------------------------------
// Registers

void TAbstractDebuger::SetPC(int32_t Value) { PC = Value; }

// Later steps override earlier ones, so their order matters: defaults (all bits implemented, none
// read-only, zero at power-on), device tables, configuration-dependent lines, unimplemented
// addresses, mirrors. Without a device the defaults stand.
void TAbstractDebuger::DeviceRegisters() {
  FImplemented.fill(0xFF);
  FReadOnly.fill(0);
  FPowerOn.fill(0);
  if (!Mcu) return;
  const size_t count = FImplemented.size();
  for (const TMcuInfo::TImplementedBits &b : Mcu->ImplementedBits)
    if (b.Address >= 0 && size_t(b.Address) < count) FImplemented[size_t(b.Address)] = uint8_t(b.Mask);
  for (const TMcuInfo::TResetValue &r : Mcu->ResetValues)
    if (r.Address >= 0 && size_t(r.Address) < count) FPowerOn[size_t(r.Address)] = uint8_t(r.Value);
  for (const TMcuInfo::TSpecialRegister &r : Mcu->SpecialRegisters)
    if (r.Address >= 0 && size_t(r.Address) < count) FReadOnly[size_t(r.Address)] = uint8_t(r.ReadOnly);
  // The first line of a register whose configuration bits match.
  std::vector<bool> decided(count, false);
  for (const TMcuInfo::TConfigReset &c : Mcu->ConfigResets) {
    if (c.Address < 0 || size_t(c.Address) >= count || decided[size_t(c.Address)]) continue;
    // A zero mask needs no configuration word, so such a line matches whenever its ConfigValue is
    // 0 and can close a register's list as the fallback. A negative value means the word is
    // unknown, and the line is skipped.
    const int32_t config = c.ConfigMask == 0 ? 0 : ConfigurationValue(c.ConfigAddress);
    if (config < 0 || (config & c.ConfigMask) != c.ConfigValue) continue;
    decided[size_t(c.Address)] = true;
    FImplemented[size_t(c.Address)] = uint8_t(c.Mask);
    FPowerOn[size_t(c.Address)] = uint8_t(c.Value & c.Mask);
    // A bit this configuration does not implement cannot stay read-only.
    FReadOnly[size_t(c.Address)] &= uint8_t(c.Mask);
  }
  for (const TRange &r : Mcu->BadRamRanges)
    for (int64_t a = std::max<int64_t>(r.Lo, 0); a <= r.Hi && a < int64_t(count); ++a)
      if (Mcu->IsUnimplemented(a)) FImplemented[size_t(a)] = FReadOnly[size_t(a)] = FPowerOn[size_t(a)] = 0;
  // Mirrors come last so that they copy the final values of their home register.
  for (const TMcuInfo::TRegisterMirror &m : Mcu->RegisterMirrors)
    if (m.Address >= 0 && size_t(m.Address) < count && m.Home >= 0 && size_t(m.Home) < count) {
      FImplemented[size_t(m.Address)] = FImplemented[size_t(m.Home)];
      FReadOnly[size_t(m.Address)] = FReadOnly[size_t(m.Home)];
      FPowerOn[size_t(m.Address)] = FPowerOn[size_t(m.Home)];
    }
}

// Replaces the whole image, keyed by byte address. The register tables do not change until
// DeviceRegisters runs again.
void TAbstractDebuger::SetProgramImage(std::map<uint32_t, uint8_t> Bytes) { FImage = std::move(Bytes); }

// The program image wins over the device's default; -1 means no value is known.
int32_t TAbstractDebuger::ConfigurationValue(int32_t Address) const {
  if (Address < 0) return -1;
  if (ByteAddressedCode) {
    if (const auto b = FImage.find(uint32_t(Address)); b != FImage.end()) return b->second;
  } else {
    // Word addresses are doubled to find the bytes, low byte first: word 0x2007 is read from
    // 0x400E and 0x400F. If either byte is absent, the default is used for the whole word.
    const auto lo = FImage.find(uint32_t(Address) * 2), hi = FImage.find(uint32_t(Address) * 2 + 1);
    if (lo != FImage.end() && hi != FImage.end()) return lo->second | (hi->second << 8);
  }
  return Mcu ? Mcu->ConfigDefault(Address) : -1;
}

std::string TAbstractDebuger::ImageFileOf(const std::string &DebugFile) { return ChangeFileExt(DebugFile, ".hex"); }

void TAbstractDebuger::PowerOnRegisters(bool Pic18) {
  DeviceRegisters();
  std::fill(Registers.begin(), Registers.begin() + 16384, uint16_t(0));
  std::copy(FPowerOn.begin(), FPowerOn.end(), Registers.begin());
  ClearChangeMarks();
  // The flags live both in this register and in Status, so Status is decoded from the value just
  // loaded. A PIC18 value of 0x18 sets OV and N; other cores leave these two at their initial
  // state.
  const uint32_t status = Registers[Pic18 ? 0xFD8 : 3];
  Status = TStatusRegister();
  Status.C = uint8_t(status & 1);
  Status.DC = uint8_t((status >> 1) & 1);
  Status.Z = uint8_t((status >> 2) & 1);
  if (Pic18) {
    Status.OV = uint8_t((status >> 3) & 1);
    Status.N = uint8_t((status >> 4) & 1);
  }
  RegisterBitsChanged();
}

// Addresses outside the register file are ignored. A write of the value already held sets no
// change mark, and an existing mark is not cleared here.
void TAbstractDebuger::WriteRegister(int32_t Address, int32_t Value) {
  if (Address < 0 || Address >= RegisterCount) return;
  uint16_t &cell = Registers[size_t(Address)];
  if (Value != int32_t(cell)) ChangedMap[size_t(Address)] = 1;
  cell = uint16_t(Value);
}

int32_t TAbstractDebuger::ReadRegister(int32_t Address) {
  if (Address < 0 || Address >= RegisterCount) return 0;
  return Registers[size_t(Address)];
}

bool TAbstractDebuger::CanStepOut() { return true; }

// Moves records to new positions, so Code has to match the sorted order before the position
// queries are used.
void TAbstractDebuger::SortCodeRecords() {
  CodeRecords.Sort([](const TQOBStructure &a, const TQOBStructure &b) { return a.Ints[6] < b.Ints[6]; });
}

// Gives two tabs, the mnemonic, a tab and the operands joined by commas; empty second and third
// operands are left out. A null record gives an empty text.
std::string TAbstractDebuger::TraceText(const TQOBStructure *Record, bool Pic18) {
  if (!Record) return {};
  std::string text = "\t\t";
  text += InstrMnemonic(Pic18, Record->Ints[1]);
  text += '\t';
  text += Record->Strs[0];
  for (int i = 1; i <= 2; ++i)
    if (!Record->Strs[size_t(i)].empty()) text += ", " + Record->Strs[size_t(i)];
  return text;
}

// ---------------------------------------------------------------------------
// Breakpoint marks

void TAbstractDebuger::RebuildBreakpointMarks() {
  // The list and its change count are kept to tell which state of the breakpoints these marks
  // reflect.
  FMarkedList = BreakpointList;
  FMarkedCount = BreakpointList ? BreakpointList->ChangeCount() : 0;
  for (TCodeWord &w : Code) w.Marks = 0;
  if (!BreakpointList) return;
  const uint32_t shift = ByteAddressedCode ? 1 : 0;
  for (int b = 0; b < BreakpointList->Count(); ++b) {
    const TBreakpoint &item = BreakpointList->Items(b);
    // An address breakpoint: data -PC, only at the address of a program word.
    if (item.Data <= 0) {
      // Widened before negating, since the lowest 32-bit value has no positive counterpart. With
      // byte-addressed code, data -6 is address 6 and marks word 3, while the odd address 5 marks
      // nothing; with word addressing -6 marks word 6.
      const uint32_t address = uint32_t(-int64_t(item.Data));
      const uint32_t index = address >> shift;
      if ((address & shift) == 0 && index < Code.size()) Code[index].Marks |= cwAddressBreakpoint;
    }
    // A line breakpoint: data = line, caption = file.
    for (TCodeWord &w : Code) {
      // One source line can produce several words, and each one with this line and file is marked.
      // The cheap line test comes first to spare the name comparison.
      if (w.Line != item.Data) continue;
      const std::string file = w.File >= 0 && w.File < SourceFiles.Count() ? SourceFiles[w.File] : std::string();
      if (SameText(item.Caption, file)) w.Marks |= cwLineBreakpoint;
    }
  }
}
