/*
 * Simulates a 12-bit or 14-bit PIC as the programmer's packets reach it: one array of words plus
 * the state of the command in progress. Execute decodes a packet and passes its ICSP commands to
 * Icsp, directly or through Block. A programming or erase command changes no memory at once; it is
 * noted as a cycle, which Settle commits when a later command comes late enough or else reports as
 * a violation. Packet times must therefore not run backwards, and programming mode has to be
 * entered before chip commands count. The memory can also be saved and loaded as HEX text.
 */
#include "unSimIcsp1214.h"

#include <algorithm>

namespace {

using G = TGroup1214;

// Code protection bits of configuration word 1 (the assembler's CP and CPD
// directives): protection is on while any of them is clear.
struct TProtectBits {
  G Group;
  // With Cp 0x3030, a configuration word of 0x3FEF gives 0x3020 under the mask, so protection is
  // on. A Cpd of 0 marks a group without data protection.
  uint16_t Cp, Cpd;
};
constexpr TProtectBits ProtectBits[] = {
    {G::P16F946, 0x0040, 0x0080}, {G::P16F877A, 0x2000, 0x0100}, {G::P16F877, 0x3030, 0x0100},
    {G::P16F872, 0x3030, 0x0100}, {G::P16F819, 0x2000, 0x0100},  {G::P16F785, 0x0040, 0x0080},
    {G::P16F777, 0x2000, 0},      {G::P16F716, 0x2000, 0},       {G::P16F690, 0x0040, 0x0080},
    {G::P16F639, 0x0040, 0x0080}, {G::P16F676, 0x0080, 0x0100},  {G::P16F648A, 0x2000, 0x0100},
    {G::P16F628, 0x3C00, 0x0100}, {G::P16F627, 0x3C00, 0x0100},  {G::P16F505, 0x0010, 0},
    {G::P16F88, 0x2000, 0x0100},  {G::P16F84A, 0x3FF0, 0},       {G::P16F84, 0x3FF0, 0},
    {G::P16F77, 0x0010, 0},       {G::P16F72, 0x0010, 0},        {G::P16F59, 0x0008, 0},
    {G::P12F509, 0x0008, 0},      {G::P10F206, 0x0008, 0},
};

const TProtectBits &Protection(G group) {
  for (const TProtectBits &p : ProtectBits)
    if (p.Group == group) return p;
  return ProtectBits[0];
}

// A word travels as a 16-bit frame, low byte first, with its data from bit 1 up. FE 7F is 0x7FFE,
// which shifts down to 0x3FFF.
constexpr uint16_t FrameWord(uint8_t lo, uint8_t hi) { return uint16_t(((lo | hi << 8) >> 1) & 0x3FFF); }

}  // namespace

// Starts from an erased chip and then puts the factory's words on top. The device data is kept by
// pointer, so it must outlive the chip.
TSimIcsp1214::TSimIcsp1214(const TDeviceData &device, const TChipFactory1214 &factory)
    : FDevice(&device), FMem(0x4000, device.CoreMask()) {
  const TDeviceData &d = device;
  // Data EEPROM shares the word array, one cell per word from 0x2100 to 0x24FF, with the value in
  // the low byte.
  for (uint32_t i = 0; i < 1024; ++i) FMem[0x2100 + i] = 0xFF;
  FMem[d.ConfigAddress] = Blank();
  if (d.DeviceIdAddress != NoAddress)
    FMem[d.DeviceIdAddress] =
        d.HasDeviceId() ? uint16_t(d.DeviceId << d.Traits().IdShift | (factory.Revision & d.Traits().RevisionMask))
                        : 0x3FFF;
  switch (d.Traits().Calibration) {
    case TCalibration1214::Words946:
    case TCalibration1214::Words785:
    case TCalibration1214::Default639:
      FMem[0x2008] = factory.CalibrationWords[0];
      FMem[0x2009] = factory.CalibrationWords[1];
      break;
    case TCalibration1214::Default690: FMem[0x2008] = factory.CalibrationWords[0]; break;
    case TCalibration1214::OscCal676:
      FMem[d.OscCalAddress] = factory.OscCal676;
      // The band-gap trim takes bits 12 and 13 of the configuration word: a trim of 2 turns a
      // blank 0x3FFF into 0x2FFF.
      FMem[d.ConfigAddress] = uint16_t((Blank() & ~0x3000) | (factory.BandGap & 3) << 12);
      break;
    case TCalibration1214::OscCal12:
      FMem[d.OscCalAddress] = factory.OscCal12 & 0x0FFF;
      FMem[d.OscCalBackupAddress] = factory.OscCalBackup12 & 0x0FFF;
      break;
    case TCalibration1214::None: break;
  }
  FTable = SimPowerUpTable1214;
}

// Drops the session state and an unfinished cycle without committing it. Memory and the violation
// count stay, and so does the address, which entering programming mode sets.
void TSimIcsp1214::Reset() {
  FProgramMode = false;
  FTable = SimPowerUpTable1214;
  FLoad = TLoad::None;
  FSetup = 0;
  FCycle = {};
  FArmed = 0;
}

uint16_t TSimIcsp1214::RestartAddress() const { return Device().Is12Bit() ? Device().ConfigAddress : 0; }

// The last word address the chip owns, which bounds programming as well as HEX saving and loading.
// With 256 EEPROM bytes at 0x2100 it is 0x21FF.
uint16_t TSimIcsp1214::MapEnd() const {
  const TDeviceData &d = Device();
  if (d.Is12Bit()) return d.ConfigAddress;
  return d.HasEeprom() ? uint16_t(d.EepromHexAddress + d.EepromBytes - 1) : uint16_t(0x2009);
}

// The 12-bit core wraps after twice its program size: with 1024 words, 0x7FF is followed by 0. The
// 14-bit core wraps after 0x3FFF.
void TSimIcsp1214::Increment() {
  const TDeviceData &d = Device();
  if (d.Is12Bit()) FAddress = uint16_t((FAddress + 1) % (2u * d.ProgramWords));
  else FAddress = uint16_t((FAddress + 1) & 0x3FFF);
}

bool TSimIcsp1214::CodeProtected() const {
  const uint16_t cp = Protection(Device().Group).Cp;
  return (FMem[Device().ConfigAddress] & cp) != cp;
}

bool TSimIcsp1214::DataProtected() const {
  const uint16_t cpd = Protection(Device().Group).Cpd;
  return cpd && (FMem[Device().ConfigAddress] & cpd) != cpd;
}

// The configuration word itself is the cache key, so code that changes memory need not invalidate
// the range; the next read notices the new value.
TDeviceData::TWordRange TSimIcsp1214::ProtectedWords() const {
  const uint16_t config = FMem[Device().ConfigAddress];
  if (FProtectedFor != config) {
    FProtected = Device().CodeProtectedWords(config);
    FProtectedFor = config;
  }
  return FProtected;
}

// The configuration words are answered before the protection test, so they stay readable on a
// protected chip. Bits the chip lacks come from the default: with 0x00FF implemented, a stored
// 0x0012 and a default of 0x3FFF read as 0x3F12.
uint16_t TSimIcsp1214::ReadWord(uint16_t a) const {
  const TDeviceData &d = Device();
  const TGroupTraits1214 &t = d.Traits();
  if (a == d.ConfigAddress) {
    uint16_t keep = t.ImplementedConfig[0];
    // The band-gap bits must read back as stored, not as the default, or the factory trim would be
    // hidden from the programmer.
    if (t.Calibration == TCalibration1214::OscCal676) keep |= 0x3000;
    return uint16_t(((FMem[a] & keep) | (d.DefaultConfig & ~keep)) & d.CoreMask());
  }
  if (a == d.Config2Address) {
    const uint16_t keep = t.ImplementedConfig[1];
    return uint16_t(((FMem[a] & keep) | (d.DefaultConfig2 & ~keep)) & 0x3FFF);
  }
  // The oscillator calibration word is exempt, so it can still be read when code protection covers
  // its address.
  if (a != d.OscCalAddress && ProtectedWords().Holds(a)) return 0;
  return uint16_t(FMem[a] & d.CoreMask());
}

// Protection blanks only the low byte: a cell of 0x5A under a high byte of 0x3F reads 0x3F5A, or
// 0x3F00 when protected.
uint16_t TSimIcsp1214::ReadDataWord(uint16_t cell) const {
  const uint16_t high = uint16_t(Facts().EepromHighByte << 8);
  const uint16_t b = DataProtected() ? 0 : uint16_t(FMem[0x2100 + (cell & 0x3FF)] & 0xFF);
  return uint16_t(high | b);
}

void TSimIcsp1214::Latch(uint16_t w) { FLatch = uint16_t(w & Device().CoreMask()); }

// Flash: programming clears bits. The device ID word is read-only.
void TSimIcsp1214::ProgramWord(uint16_t a, uint16_t w) {
  const TDeviceData &d = Device();
  if (a == d.DeviceIdAddress || a > MapEnd()) return;
  // On the 14-bit core, writes to the gap from 0x200A to 0x20FF are dropped without a violation.
  if (!d.Is12Bit() && a >= 0x2000 && a < 0x2100 && a > 0x2009) return;
  // The AND means a bit returns to 1 only through an erase: 0x3FF0 programmed over 0x0FFF leaves
  // 0x0FF0.
  FMem[a] &= uint16_t(w & d.CoreMask());
}

void TSimIcsp1214::EraseProgram() {
  std::fill(FMem.begin(), FMem.begin() + Device().ProgramWords, Blank());
}

// The configuration word goes fully blank, band-gap bits included, so the programmer has to write
// those back itself. The calibration words are spared unless asked for.
void TSimIcsp1214::EraseConfigArea(bool withCalibration) {
  const TDeviceData &d = Device();
  for (int i = 0; i < 4; ++i) FMem[d.IdAddress + i] = Blank();
  FMem[d.ConfigAddress] = Blank();
  if (d.Config2Address != NoAddress) FMem[d.Config2Address] = 0x3FFF;
  if (withCalibration) {
    if (d.CalibrationAddress != NoAddress) FMem[d.CalibrationAddress] = 0x3FFF;
    if (d.Calibration2Address != NoAddress) FMem[d.Calibration2Address] = 0x3FFF;
  }
  if (d.OscCalBackupAddress != NoAddress) FMem[d.OscCalBackupAddress] = Blank();
}

void TSimIcsp1214::EraseData() { std::fill(FMem.begin() + 0x2100, FMem.begin() + 0x2500, uint16_t(0xFF)); }

// The current address decides how far the erase reaches. On the 14-bit core 0x1FFF clears program
// memory alone, 0x2007 also the IDs and configuration, and 0x2008 the calibration words too.
void TSimIcsp1214::BulkEraseProgram() {
  const TDeviceData &d = Device();
  EraseProgram();
  if (d.Is12Bit()) {
    if (FAddress >= d.ProgramWords) EraseConfigArea(false);
    return;
  }
  if (FAddress >= 0x2000) EraseConfigArea(FAddress >= 0x2008);
}

// 01 07 08: at the configuration word everything but the calibration
// words; elsewhere the memory of the last load.
void TSimIcsp1214::SetupErase() {
  if (!Device().Is12Bit() && FAddress >= 0x2000) {
    EraseProgram();
    EraseConfigArea(false);
    EraseData();
  } else if (FLoad == TLoad::Data) {
    EraseData();
  } else {
    EraseProgram();
  }
}

// Only the first text is kept, since later violations are often consequences of it; the count
// covers them all.
void TSimIcsp1214::Violation(const std::string &what) {
  if (Violations++ == 0) FirstViolation = what;
}

bool TSimIcsp1214::Knows(uint8_t code) const {
  const TSimChipFacts1214 &f = Facts();
  for (uint8_t c : f.Codes)
    if (c == code) return true;
  for (const TSimCycle1214 &c : f.Cycles)
    if (c.Begin == code || (c.End && c.End == code)) return true;
  for (const TSimErase1214 &e : f.Erases)
    if (e.Code && (e.Code == code || e.StartedBy == code)) return true;
  return f.SetupErase && (code == 0x01 || code == 0x07 || code == 0x08);
}

void TSimIcsp1214::Commit(const TCycle &c) {
  switch (c.Kind) {
    case TCycle::Program: ProgramWord(c.Address, c.Latch); break;
    // A data cycle replaces the whole cell, where ProgramWord can only clear bits, so EEPROM needs
    // no erase beforehand.
    case TCycle::Data: FMem[0x2100 + (c.Address & 0x3FF)] = uint16_t(c.Latch & 0xFF); break;
    case TCycle::Erase: {
      // The erase helpers take their scope from the current address, so the address noted at the
      // cycle's start is put in place for the call and the present one restored after it.
      const uint16_t keep = FAddress;
      FAddress = c.Address;
      if (c.Code == 0x09) BulkEraseProgram();
      else if (c.Code == 0x0B) EraseData();
      else {
        EraseProgram();
        EraseConfigArea(false);
        EraseData();
      }
      FAddress = keep;
      break;
    }
    case TCycle::SetupErase: {
      const uint16_t keep = FAddress;
      const TLoad load = FLoad;
      FAddress = c.Address;
      FLoad = c.Load;
      SetupErase();
      FAddress = keep;
      FLoad = load;
      break;
    }
    case TCycle::None: break;
  }
}

// Returns true when the code was used up as the start of an armed erase or the end of a cycle, so
// Icsp must not run it again. On false the code is still to be carried out, even after a
// violation.
bool TSimIcsp1214::Settle(TMicros now, int code) {
  if (FArmed) {
    const uint8_t armed = FArmed;
    FArmed = 0;
    for (const TSimErase1214 &e : Facts().Erases)
      if (e.Code == armed && code == e.StartedBy) {
        FCycle = {TCycle::Erase, armed, 0, now, e.Shortest, FAddress, 0, FLoad};
        return true;
      }
    Violation("an erase command (" + std::to_string(armed) + ") not followed by its start command");
  }
  if (FCycle.Kind == TCycle::None) return false;
  const TCycle c = FCycle;
  FCycle = {};
  // A 10 ms cycle started at 5 ms is committed by a command at 15 ms; one at 14 ms loses the write
  // and memory keeps its old content.
  const bool longEnough = now - c.Start >= c.Shortest;
  if (c.End) {
    if (code != c.End) {
      Violation("a programming cycle not ended by its end command");
      return false;
    }
    if (longEnough) Commit(c);
    else Violation("a programming cycle ended before its shortest time");
    return true;
  }
  if (longEnough) Commit(c);
  else Violation("a command before the cycle in progress had ended");
  return false;
}

uint16_t TSimIcsp1214::Icsp(uint8_t code, TMicros now) {
  if (Settle(now, code)) return 0;
  // The progress of the 01 07 08 sequence is taken and cleared on each command that gets here, so
  // another command in between breaks the sequence.
  const int setup = FSetup;
  FSetup = 0;
  if (!Knows(code)) {
    ++UnknownCommands;
    Violation("ICSP command " + std::to_string(code) + ", which the chip does not know");
    return 0;
  }
  const TSimChipFacts1214 &f = Facts();
  // This has to precede the cycle list, where 08 also begins ordinary programming; without the
  // order the setup erase would never start.
  if (code == 0x08 && setup == 2 && f.SetupErase) {
    FCycle = {TCycle::SetupErase, code, 0, now, f.SetupErase, FAddress, 0, FLoad};
    return 0;
  }
  for (const TSimCycle1214 &c : f.Cycles)
    if (c.Begin == code) {
      if (FLoad == TLoad::None) {
        Violation("a programming cycle without a load");
        return 0;
      }
      FCycle = {FLoad == TLoad::Data ? TCycle::Data : TCycle::Program, code, c.End, now, c.Shortest, FAddress,
                FLatch, FLoad};
      return 0;
    }
  for (const TSimErase1214 &e : f.Erases)
    if (e.Code && e.Code == code) {
      // Where an erase needs a second command, it is only armed here. With 09 then 18, Settle
      // consumes the 18, which therefore starts the erase and no programming cycle.
      if (e.StartedBy) FArmed = code;
      else FCycle = {TCycle::Erase, code, 0, now, e.Shortest, FAddress, 0, FLoad};
      return 0;
    }
  switch (code) {
    case 0x00:
      FAddress = 0x2000;
      FLoad = TLoad::Program;
      return 0;
    case 0x01: FSetup = 1; return 0;
    case 0x07: FSetup = setup == 1 ? 2 : 0; return 0;
    case 0x02: FLoad = TLoad::Program; return 0;
    case 0x03: FLoad = TLoad::Data; return 0;
    case 0x04: return ReadWord(FAddress);
    case 0x05: return ReadDataWord(FAddress);
    case 0x06: Increment(); return 0;
    default: return 0;  // an end command with no cycle to end
  }
}

// The firmware's block write: the header names one of the chip's block
// routines; each word is loaded, programmed in a cycle the routine times
// and ended where the cycle ends by a command, and the address advances.
void TSimIcsp1214::Block(std::span<const uint8_t> b, std::span<uint8_t> reply, TMicros now) {
  // Bytes past the end of the packet count as 0; the loop below still runs 16 words.
  auto at = [&](size_t i) -> uint8_t { return i < b.size() ? b[i] : 0; };
  const std::array<uint8_t, 3> header = {at(1), at(2), at(3)};
  const TSimChipFacts1214 &f = Facts();
  const bool known = header == f.ProgramHeader || (f.EepromHeader && header == *f.EepromHeader);
  if (!known) {
    Violation("a block header the chip does not take");
    if (!reply.empty()) reply[0] = 0x01;
    return;
  }
  // Positions in the session's command table. In the power-up table 5 holds 18 and 11 holds 17, so
  // a chip that ends its cycles with 0E needs another table sent first.
  enum { LoadProgram = 1, Inc = 3, BeginErasePrograming = 4, BeginProgramOnly = 5, LoadData = 9, EndProgram = 11 };
  const bool data = (header[0] & 1) != 0, ended = (header[0] & 2) != 0;
  const uint8_t begin = FTable[ended ? BeginProgramOnly : BeginErasePrograming];
  TMicros t = now;
  for (size_t i = 0; i < 16; ++i) {
    Icsp(FTable[data ? LoadData : LoadProgram], t);
    Latch(FrameWord(at(4 + 2 * i), at(5 + 2 * i)));
    Icsp(begin, t);
    // Moves a local clock on by exactly the cycle's shortest time, so the end command, or the
    // increment where there is none, finds the cycle complete.
    t += FCycle.Shortest;
    if (ended) Icsp(FTable[EndProgram], t);
    Icsp(FTable[Inc], t);
  }
  // Zero says that the header was accepted; violations inside the loop show only in the count.
  if (!reply.empty()) reply[0] = 0x00;
}

TSimAction TSimIcsp1214::Execute(const TSimPacket &packet, std::span<uint8_t> reply) {
  const auto b = packet.Bytes;
  if (b.empty() || packet.Stream) return {};
  auto at = [&](size_t i) -> uint8_t { return i < b.size() ? b[i] : 0; };
  const uint8_t code = b[0];
  const TMicros now = packet.At;
  if (code == 0x0F) return {};
  if (code == 0x01) {
    if (at(1) == 0x01) {
      FProgramMode = true;
      ++ProgramModeEntries;
      FAddress = RestartAddress();
      FLoad = TLoad::None;
      FSetup = 0;
      FCycle = {};
      FArmed = 0;
    } else if (at(1) == 0x02) {
      // Leaving programming mode ends a cycle: done when it had its time,
      // else (an aborted operation) it does nothing, as on the device.
      if (FProgramMode && FCycle.Kind != TCycle::None && !FCycle.End && now - FCycle.Start >= FCycle.Shortest)
        Commit(FCycle);
      FCycle = {};
      FArmed = 0;
      // Counts sessions left with a table other than the power-up one, so a form has to send that
      // table back before this packet.
      if (FProgramMode && FTable != SimPowerUpTable1214) ++ChangedTableSessions;
      FProgramMode = false;
    }
    return {};
  }
  // Handled ahead of the programming-mode test, so a table may be sent before entry. Entering and
  // leaving keep it; Reset restores the power-up one.
  if (code == 0x07) {
    std::array<uint8_t, 14> table{};
    for (size_t i = 0; i < table.size(); ++i) table[i] = at(1 + i);
    FTable = table;
    return {};
  }
  if (!FProgramMode) {
    ++PacketsOutsideProgramMode;
    return {};
  }
  // Roles of the command table (0-based).
  enum { ReadProgram = 2, Inc = 3, ReadData = 10 };
  switch (code) {
    case 0x02: Icsp(at(1), now); break;
    case 0x03:
      // The code -1 matches no start or end command: a self-timed cycle may finish here, but an
      // armed erase or a cycle that awaits its end command is a violation.
      Settle(now, -1);
      Latch(FrameWord(at(1), at(2)));
      break;
    case 0x04: {
      Settle(now, -1);
      // The answer is framed as on the wire, the inverse of FrameWord: 0x3FFF goes out as FE 7F.
      const uint16_t f = uint16_t(ReadWord(FAddress) << 1);
      if (reply.size() >= 2) reply[0] = uint8_t(f & 0xFF), reply[1] = uint8_t(f >> 8);
      break;
    }
    case 0x05: {
      Settle(now, -1);
      const uint16_t n = uint16_t(at(2) | at(3) << 8);
      if (at(1) == 0x01) {
        // Rewinds the address without leaving programming mode. The load is forgotten too, so a
        // new one must come before the next programming cycle.
        FAddress = RestartAddress();
        FLoad = TLoad::None;
        FSetup = 0;
        break;
      }
      if (at(1) < 0x02 || at(1) > 0x04) break;
      if (at(1) == 0x02) {
        for (uint32_t i = 0; i < n; ++i) Icsp(FTable[Inc], now);
        break;
      }
      for (uint32_t i = 0; i < n; ++i) {
        // Reads go through the session's table and Icsp, so a wrong read code in the table shows
        // up as a violation or as wrong data.
        const uint16_t w = Icsp(FTable[at(1) == 0x03 ? ReadProgram : ReadData], now);
        const uint16_t f = uint16_t(w << 1);
        if (2 * i + 1 < reply.size()) reply[2 * i] = uint8_t(f & 0xFF), reply[2 * i + 1] = uint8_t(f >> 8);
        Icsp(FTable[Inc], now);
      }
      break;
    }
    case 0x06:
      Settle(now, -1);
      Block(b, reply, now);
      break;
    default: break;
  }
  return {};
}

// ------------------------------------------------------------ HEX state

std::string TSimIcsp1214::SaveHexText() const {
  THexWriter w;
  const uint16_t end = MapEnd();
  auto range = [&](uint32_t from, uint32_t to) {
    // Each record holds up to 8 words at a byte address: word 0x2008 starts the record at 0x4010.
    for (uint32_t a = from; a <= to; a += 8) {
      std::vector<uint8_t> bytes;
      for (uint32_t i = a; i <= to && i < a + 8; ++i) {
        bytes.push_back(uint8_t(FMem[i] & 0xFF));
        bytes.push_back(uint8_t(FMem[i] >> 8));
      }
      w.Data(uint16_t(2 * a), bytes);
    }
  };
  if (Device().Is12Bit()) {
    range(0, end);
  } else {
    range(0, Device().ProgramWords - 1u);
    range(0x2000, 0x2009);
    if (Device().HasEeprom()) range(Device().EepromHexAddress, end);
  }
  w.EndOfFile();
  return w.Text();
}

THexFileResult TSimIcsp1214::SaveHexFile(const std::string &path) const { return WriteHexFile(path, SaveHexText()); }

namespace {

// Stores the bytes of a record into the word map, two bytes a word, low
// byte first; words beyond `end` are not the chip's.
THexDataSink WordSink(std::vector<uint16_t> &mem, uint16_t end) {
  // Each byte replaces only its own half of the word, so a record may start or end in mid-word.
  // The sink refers to `mem`, which must outlive it.
  return [&mem, end](uint32_t address, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      const uint32_t byteAddress = address + uint32_t(i);
      const uint32_t word = byteAddress / 2;
      if (word > end) continue;
      if (byteAddress & 1) mem[word] = uint16_t((mem[word] & 0x00FF) | bytes[i] << 8);
      else mem[word] = uint16_t((mem[word] & 0xFF00) | bytes[i]);
    }
  };
}

}  // namespace

// Parses into a copy, so a bad text leaves the chip untouched and words the text omits keep their
// content. The flash rule is bypassed: bits can return to 1 and the device ID can change.
THexFileResult TSimIcsp1214::LoadHexText(std::string_view text) {
  std::vector<uint16_t> mem = FMem;
  const THexFileResult r = ParseHexText(text, WordSink(mem, MapEnd()));
  if (r.Good()) FMem = std::move(mem);
  return r;
}

THexFileResult TSimIcsp1214::LoadHexFile(const std::string &path) {
  std::vector<uint16_t> mem = FMem;
  const THexFileResult r = ReadHexFile(path, WordSink(mem, MapEnd()));
  if (r.Good()) FMem = std::move(mem);
  return r;
}
