/*
 * Simulates a PIC18 chip by interpreting the programmer firmware's packets. Execute splits a
 * code-8 packet into four-byte ICSP commands, which Core and TableWrite turn into changes of
 * registers, write latches and a pending cycle. A started erase, row write or configuration write
 * changes no memory at once: Settle, run at the start of a later packet, carries it out if that
 * packet is the matching wait, or else drops it. Streams fill program memory or EEPROM directly,
 * without a pending cycle. What the chip refuses is counted by Violation, and simulation goes on.
 */
#include "unSimPic18.h"

#include <algorithm>
#include <cstdio>

#include "programmer/devices/unHexMap18.h"

using namespace Pic18;

namespace {

constexpr uint32_t EraseKeyHigh = 0x3C0005, EraseKeyLow = 0x3C0004, PanelControl = 0x3C0006;
constexpr uint32_t DeviceIdLow = 0x3FFFFE;
constexpr uint32_t PointerMask = 0x3FFFFF;  // TBLPTR is 22 bits wide
// An EEPROM stream packet must have this length, though Execute stores just its first byte, one
// cell a packet.
constexpr size_t EepromPacketBytes = 56;
constexpr size_t EepromBlockBytes = 8;

// What the chip of each programming group takes, from the devices' flash
// programming documents (the chip's own table, not the forms' rows): its
// chip-erase key as table writes to 0x3C0005 / 0x3C0004 (per write the
// address's low byte and the two data bytes), and the EECON1 bit that
// selects the flash for a write (EEPGD; WREN on the PIC18F8490 group, which
// has no EEPGD).
struct TChipFacts18 {
  TProgrammingGroup Group;
  std::array<uint8_t, 6> Key;
  // How many bytes of Key count. The three-byte keys leave the rest of the array zero, and KeyOf
  // cuts those off so that they never enter the comparison in Core.
  uint8_t KeyLength;
  bool HasEepgd;
};
// The cast keeps the low address byte, 0x05 and 0x04, which is the form in which TableWrite
// records a key write.
constexpr uint8_t KeyHigh = uint8_t(EraseKeyHigh), KeyLow = uint8_t(EraseKeyLow);
// The order within a key matters, since Core compares the whole sequence. For F8722, FF FF written
// to 0x3C0005 and then 87 87 to 0x3C0004 collects as 05 FF FF 04 87 87; the same writes the other
// way round do not match.
constexpr TChipFacts18 ChipFacts[] = {
    {TProgrammingGroup::F8722, {KeyHigh, 0xFF, 0xFF, KeyLow, 0x87, 0x87}, 6, true},
    {TProgrammingGroup::F8490, {KeyHigh, 0x01, 0x01, KeyLow, 0x8A, 0x8A}, 6, false},
    {TProgrammingGroup::F4680, {KeyHigh, 0x0F, 0x0F, KeyLow, 0x87, 0x87}, 6, true},
    {TProgrammingGroup::F4610, {KeyHigh, 0x0F, 0x0F, KeyLow, 0x87, 0x87}, 6, true},
    // The older chips: 0x0080 at 0x3C0004.
    {TProgrammingGroup::F8680, {KeyLow, 0x80, 0x00}, 3, true},
    {TProgrammingGroup::F6585, {KeyLow, 0x80, 0x00}, 3, true},
    {TProgrammingGroup::F8720, {KeyLow, 0x80, 0x00}, 3, true},
    {TProgrammingGroup::F8621, {KeyLow, 0x80, 0x00}, 3, true},
    {TProgrammingGroup::F4539, {KeyLow, 0x80, 0x00}, 3, true},
    {TProgrammingGroup::F4431, {KeyLow, 0x80, 0x00}, 3, true},
};

const TChipFacts18 &FactsOf(const TDeviceData &d) {
  for (const TChipFacts18 &f : ChipFacts)
    if (f.Group == d.Group) return f;
  // A group without a row gets the first row's facts, so callers always receive a valid reference
  // into the static table.
  return ChipFacts[0];
}

std::vector<uint8_t> KeyOf(const TDeviceData &d) {
  const TChipFacts18 &f = FactsOf(d);
  return {f.Key.begin(), f.Key.begin() + f.KeyLength};
}

// The chip's 4-bit ICSP commands.
constexpr uint8_t ChipCore = 0x0, ChipShiftOutTablat = 0x2, ChipReadPostInc = 0x9, ChipWrite = 0xC,
                  ChipWritePostInc2 = 0xD, ChipWriteStart = 0xF;

// EECON1 bits; bit 3 only as the PIC18F4431 family's row writes set it.
constexpr uint8_t EEPGD = 0x80, CFGS = 0x40, BIT3 = 0x08, WREN = 0x04, RD = 0x01;

// `digits` is a minimum width with leading zeros; a larger value prints in full. Eight digits are
// the most a 32-bit value needs, so the buffer suffices.
std::string Hex(uint32_t v, int digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", digits, v);
  return b;
}

}  // namespace

// The chip keeps a pointer to `device`, so that object must outlive it. Memories start erased, at
// 0xFF.
TSimPic18::TSimPic18(const TDeviceData &device, uint8_t revision)
    : FDevice(&device),
      FProgram(device.ProgramSize, 0xFF),
      FEeprom(device.EepromSize, 0xFF),
      FLatch(device.WriteBlock, 0xFF) {
  FIds.fill(0xFF);
  for (int k = 0; k < ConfigByteCount; ++k)
    FConfig[size_t(k)] = uint8_t(device.DefaultConfig[size_t(k)] & device.Implemented[size_t(k)]);
  // The revision takes the low five bits and the device number the bits above, stored low byte
  // first. Number 0x60 with revision 2 gives 0x0C02, read as 02 and then 0C.
  const uint16_t id = uint16_t(device.DeviceId << 5 | (revision & 0x1F));
  FDevId[0] = uint8_t(id);
  FDevId[1] = uint8_t(id >> 8);
}

// Power-up clears registers, latches, a half-collected erase key and a pending cycle, which is
// dropped without a violation. Memories, configuration and counters keep their values.
void TSimPic18::Reset() {
  FProgramMode = false;
  FTblptr = 0;
  FW = FTablat = FEeadr = FEeadrh = FEedata = FEecon1 = 0;
  std::fill(FLatch.begin(), FLatch.end(), uint8_t(0xFF));
  FKey.clear();
  FEepromBlock = -1;
  FGotoFirstWord = false;
  FPanelWriteControl = 0;
  FPending = TPending::None;
}

void TSimPic18::Violation(const std::string &what) {
  // The old count is tested, so the text of the first refusal stays and later ones just add to the
  // count.
  if (Violations++ == 0) FirstViolation = what;
}

const TReadProtection &TSimPic18::Protection() const {
  // The result is kept together with the configuration it was worked out from. Comparing the two
  // here means that code changing FConfig need not invalidate anything, and a long read does not
  // derive the ranges again for each byte.
  if (!FProtectionOf || *FProtectionOf != FConfig) {
    FProtection = Device().ReadProtection(FConfig);
    FProtectionOf = FConfig;
  }
  return FProtection;
}

// Reads as the chip answers them: protected program bytes and addresses outside the known areas
// give 0, not an error. Unimplemented configuration bits are masked off.
uint8_t TSimPic18::ReadByte(uint32_t a) const {
  const TDeviceData &d = Device();
  if (a < d.ProgramSize) return Protection().Protects(a) ? 0 : FProgram[a];
  if (a >= IdAddress && a < IdAddress + IdBytes) return FIds[a - IdAddress];
  if (a >= ConfigAddress && a < ConfigAddress + ConfigByteCount)
    return uint8_t(FConfig[a - ConfigAddress] & d.Implemented[a - ConfigAddress]);
  if (a == DeviceIdLow || a == DeviceIdLow + 1) return FDevId[a - DeviceIdLow];
  return 0;
}

uint8_t TSimPic18::TableRead() {
  const uint8_t b = ReadByte(FTblptr);
  // The pointer wraps within 22 bits: after the device ID's high byte at 0x3FFFFF it stands at 0.
  FTblptr = (FTblptr + 1) & PointerMask;
  return b;
}

// The special function registers the forms name with MOVWF.
uint8_t &TSimPic18::File(uint8_t address) {
  // Gives the returned reference something to refer to when the register is refused; what is
  // written there is never read back as chip state.
  static uint8_t nowhere = 0;
  switch (address) {
    case 0xA9: return FEeadr;
    case 0xAA: return FEeadrh;
    case 0xF5: return FTablat;
    default: Violation("MOVWF to register " + Hex(0xF00 | address, 3)); return nowhere;
  }
}

void TSimPic18::Core(uint16_t w) {
  const uint8_t f = uint8_t(w);
  // Whatever word follows the first GOTO word is consumed here, even a wrong one, so it is not
  // also run as an instruction.
  if (FGotoFirstWord) {  // the second word of GOTO 0x100000
    FGotoFirstWord = false;
    if (w != 0xF800) Violation("GOTO 0x100000 without its second word");
    return;
  }
  if (w == 0xEF00 && Device().Older()) {
    FGotoFirstWord = true;
  } else if ((w & 0xFF00) == 0x0E00) {  // MOVLW k
    FW = f;
  } else if ((w & 0xFF00) == 0x6E00) {  // MOVWF f (access bank)
    // Each MOVWF replaces one byte of TBLPTR and keeps the other two. Writing 3C to F8, 00 to F7
    // and 05 to F6 gives 0x3C0005. The 0x3F mask holds the pointer to 22 bits.
    switch (f) {
      case 0xF8: FTblptr = (FTblptr & 0x00FFFF) | uint32_t(FW & 0x3F) << 16; break;
      case 0xF7: FTblptr = (FTblptr & 0x3F00FF) | uint32_t(FW) << 8; break;
      case 0xF6: FTblptr = (FTblptr & 0x3FFF00) | FW; break;
      default: File(f) = FW; break;
    }
  } else if ((w & 0xE100) == 0x8000 && f == 0xA6) {  // BSF / BCF EECON1, b
    // Bits 9 to 11 of the instruction hold the bit number and bit 12 tells BCF from BSF. 0x8EA6
    // gives bit 7 and sets EEPGD; 0x9CA6 gives bit 6 and clears CFGS.
    const uint8_t bit = uint8_t(1 << ((w >> 9) & 7));
    const bool set = (w & 0x1000) == 0;
    const bool bit3 = bit == BIT3 && set && Device().Group == TProgrammingGroup::F4431;
    // Refused are bits outside the known set, clearing RD, and touching EEPGD on a chip that has
    // none. Bit 3 passes only when it is being set on the F4431 group.
    if (!(bit & (EEPGD | CFGS | WREN | RD) || bit3) || (bit == RD && !set) || (bit == EEPGD && !FactsOf(Device()).HasEepgd)) {
      Violation("EECON1 instruction " + Hex(w, 4));
    } else if (bit == RD) {
      // Setting RD reads the cell into FEedata at once. RD itself is never stored in FEecon1, so
      // the next read needs no clearing first.
      if ((FEecon1 & (EEPGD | CFGS)) || FEeprom.empty()) {
        Violation("an EEPROM read with EEPGD or CFGS set, or without EEPROM");
      } else {
        // EEADRH counts only when there are more than 256 cells. With EEADRH 1 and EEADR 0x10 a
        // larger EEPROM reads cell 0x110, one of 256 cells reads 0x10.
        const uint32_t cell = (FEeprom.size() > 256 ? uint32_t(FEeadrh & 0x03) << 8 : 0u) | FEeadr;
        FEedata = cell < FEeprom.size() && !EepromProtected() ? FEeprom[cell] : 0;
      }
    } else {
      FEecon1 = set ? uint8_t(FEecon1 | bit) : uint8_t(FEecon1 & ~bit);
    }
  } else if (w == 0x50A8) {  // MOVF EEDATA, W
    FW = FEedata;
  } else if (w == 0x2AF6) {  // INCF TBLPTRL, F
    // Only the low byte counts up, with no carry into the next: 0x2000FF becomes 0x200000.
    FTblptr = (FTblptr & 0x3FFF00) | ((FTblptr + 1) & 0xFF);
  } else if (w == 0x0000) {  // NOP: the erase starts after a complete key
    // A NOP without collected key bytes does nothing. Otherwise the key is used up whether it
    // matches or not, so a wrong one cannot spoil the next attempt. The erase itself waits for
    // Settle.
    if (!FKey.empty()) {
      if (FKey == KeyOf(Device())) FPending = TPending::Erase;
      else Violation("an erase key that is not the chip's");
      FKey.clear();
    }
  } else {
    Violation("core instruction " + Hex(w, 4));
  }
}

void TSimPic18::TableWrite(uint8_t command, uint8_t lo, uint8_t hi) {
  const TDeviceData &d = Device();
  if (command == ChipWrite && (FTblptr == EraseKeyHigh || FTblptr == EraseKeyLow)) {
    // Key writes are collected unchecked until the next NOP. A repeated write makes the sequence
    // too long, and it is then refused.
    FKey.insert(FKey.end(), {uint8_t(FTblptr), lo, hi});
    return;
  }
  if (command == ChipWrite && FTblptr == PanelControl && d.Older()) {
    FPanelWriteControl = lo;
    return;
  }
  if (FTblptr >= ConfigAddress && FTblptr < ConfigAddress + ConfigByteCount) {
    if (command != ChipWriteStart) {
      Violation("a latched write in the configuration area");
      return;
    }
    // Both CFGS and the group's flash select bit must be set; a row write below needs the same
    // select bit but CFGS clear.
    if (!(FEecon1 & CFGS) || !(FEecon1 & FlashSelect())) {
      Violation("a configuration write without CFGS and " + std::string(FactsOf(d).HasEepgd ? "EEPGD" : "WREN") +
                " set");
      return;
    }
    FPending = TPending::Config;
    FPendingAddress = FTblptr;
    // A table write carries two bytes but one configuration byte is programmed: the high one at an
    // odd address, the low one at an even address.
    FPendingByte = FTblptr & 1 ? hi : lo;
    return;
  }
  // The offset within the row, rounded down to an even byte. With a WriteBlock of 8, address 0x1D
  // gives 4. The mask works only if WriteBlock is a power of two.
  const uint32_t at = FTblptr & (d.WriteBlock - 1) & ~1u;
  FLatch[at] = lo;
  FLatch[at + 1] = hi;
  if (command == ChipWritePostInc2) FTblptr = (FTblptr + 2) & PointerMask;
  if (command == ChipWriteStart) {
    if ((FEecon1 & CFGS) || !(FEecon1 & FlashSelect())) {
      Violation("a row write with CFGS set or " + std::string(FactsOf(d).HasEepgd ? "EEPGD" : "WREN") + " clear");
      std::fill(FLatch.begin(), FLatch.end(), uint8_t(0xFF));
      return;
    }
    FPending = TPending::Row;
    // The start command does not advance TBLPTR, so this address still lies in the row just
    // loaded, and ProgramLatchedRow finds the row from it.
    FPendingAddress = FTblptr;
  }
}

// Lets the write checks in TableWrite serve chips with and without EEPGD.
uint8_t TSimPic18::FlashSelect() const { return FactsOf(Device()).HasEepgd ? EEPGD : WREN; }

// A cycle the chip started (programming, erase) goes on only while the
// firmware holds its wait ([0A 02] after programming, [0A 01] after the
// erase); anything else first cuts it short and it does nothing.
void TSimPic18::Settle(const std::span<const uint8_t> b) {
  if (FPending == TPending::None) return;
  const TPending p = FPending;
  // Cleared before anything else, so a cycle is settled once, whether it completes or is cut
  // short.
  FPending = TPending::None;
  const bool wait = b.size() >= 2 && b[0] == 0x0A && b[1] == (p == TPending::Erase ? 0x01 : 0x02);
  if (!wait) {
    Violation(p == TPending::Erase ? "an erase without its wait [0A 01]" : "programming without its wait [0A 02]");
    // Dropped latches must return to 0xFF, or their data would be programmed along with the next
    // row.
    if (p == TPending::Row) std::fill(FLatch.begin(), FLatch.end(), uint8_t(0xFF));
    return;
  }
  switch (p) {
    case TPending::Erase: Erase(); break;
    case TPending::Row: {
      // ProgramLatchedRow works at FTblptr, but commands after the write start in the same packet
      // may have moved it. The start address is put in for the call and the current pointer
      // restored afterwards.
      const uint32_t keep = FTblptr;
      FTblptr = FPendingAddress;
      ProgramLatchedRow();
      FTblptr = keep;
      break;
    }
    case TPending::Config: {
      const uint32_t k = FPendingAddress - ConfigAddress;
      // Unlike program memory, a configuration byte is replaced whole, so its bits can go back to
      // 1 without an erase.
      FConfig[k] = uint8_t(FPendingByte & Device().Implemented[k]);
      break;
    }
    case TPending::None: break;
  }
}

// Programming only clears bits.
void TSimPic18::ProgramLatchedRow() {
  const TDeviceData &d = Device();
  const uint32_t base = FTblptr & ~(d.WriteBlock - 1);
  if (base + d.WriteBlock <= d.ProgramSize) {
    // A latch byte left at 0xFF changes nothing, so a partly loaded row keeps its other bytes. A
    // stored F0 programmed with 3C becomes 30.
    for (uint32_t i = 0; i < d.WriteBlock; ++i) FProgram[base + i] &= FLatch[i];
  } else if (FTblptr >= IdAddress && FTblptr < IdAddress + IdBytes) {
    // The mask keeps the index inside the latches even if the row is shorter than the ID area.
    for (uint32_t i = 0; i < IdBytes; ++i) FIds[i] &= FLatch[(IdAddress + i - base) & (d.WriteBlock - 1)];
  } else {
    Violation("programming at " + Hex(FTblptr, 6));
  }
  std::fill(FLatch.begin(), FLatch.end(), uint8_t(0xFF));
}

// Configuration returns to its defaults along with the memories, so Protection works out the
// ranges afresh at the next read. The device ID stays.
void TSimPic18::Erase() {
  const TDeviceData &d = Device();
  std::fill(FProgram.begin(), FProgram.end(), uint8_t(0xFF));
  std::fill(FEeprom.begin(), FEeprom.end(), uint8_t(0xFF));
  FIds.fill(0xFF);
  for (int k = 0; k < ConfigByteCount; ++k)
    FConfig[size_t(k)] = uint8_t(d.DefaultConfig[size_t(k)] & d.Implemented[size_t(k)]);
  ++Erases;
}

// One packet of a panel stream: 8 bytes for each panel at the stream's
// offset, then 16 zero bytes. Programming only clears bits.
void TSimPic18::PanelPacket(std::span<const uint8_t> b) {
  const TDeviceData &d = Device();
  // Four panels, for example, need 8 x 4 + 16 = 48 bytes. A refused packet does not advance the
  // offset.
  if (b.size() != 8 * FPanels + 16 || FPanelOffset >= d.PanelSize) {
    Violation("a panel stream packet of " + std::to_string(b.size()) + " bytes out of place");
    return;
  }
  for (uint32_t i = 0; i < FPanels; ++i)
    for (uint32_t j = 0; j < 8; ++j) {
      // With a PanelSize of 0x2000, panel 2 at offset 0x10 and byte 3 goes to 0x4013, taken from
      // b[19].
      const uint32_t a = i * d.PanelSize + FPanelOffset + j;
      const uint8_t v = b[8 * i + j];
      // A stream may cover panels the chip does not have, provided that their bytes are 0xFF.
      if (a < d.ProgramSize) FProgram[a] &= v;
      else if (v != 0xFF) Violation("programming beyond the program memory at " + Hex(a, 6));
    }
  // The size check above guarantees these 16 bytes. The data is already programmed by now, so a
  // violation here does not undo it.
  if (std::any_of(b.end() - 16, b.end(), [](uint8_t v) { return v != 0; }))
    Violation("a panel stream packet whose last 16 bytes are not zero");
  FPanelOffset += 8;
}

// [0A 04] / [0A 05]: 8 EEPROM cells, from 0 or after the previous block.
void TSimPic18::EepromBlock(bool first, std::span<uint8_t> reply) {
  if (FEecon1 & (EEPGD | CFGS)) {
    Violation("an EEPROM block read with EEPGD or CFGS set");
    return;
  }
  if (first) FEepromBlock = 0;
  // After Reset the position is -1, so a following-block read is refused until a first one was
  // made. With 256 cells the last block starts at 248.
  if (FEepromBlock < 0 || size_t(FEepromBlock) + EepromBlockBytes > FEeprom.size()) {
    Violation("an EEPROM block read out of place");
    return;
  }
  for (size_t i = 0; i < EepromBlockBytes && i < reply.size(); ++i)
    reply[i] = EepromProtected() ? 0 : FEeprom[size_t(FEepromBlock) + i];
  // Advances a full block even if the reply had room for fewer bytes.
  FEepromBlock += int32_t(EepromBlockBytes);
}

TSimAction TSimPic18::Execute(const TSimPacket &packet, std::span<uint8_t> reply) {
  const auto b = packet.Bytes;
  TSimAction action;
  // Stream packets are raw data with no packet code. They go by the state the opening 0B or 0C
  // packet left, and pass neither the programming mode check nor Settle.
  if (packet.Stream) {
    if (FStream == TStream::Panels) PanelPacket(b);
    else if (b.size() != EepromPacketBytes || FStreamCell >= FEeprom.size()) Violation("an EEPROM stream packet out of place");
    else FEeprom[FStreamCell++] = b[0];
    return action;
  }
  if (b.empty()) return action;
  // A missing byte reads as 0, so a short packet such as a lone 01 ends in the ordinary refusals
  // instead of reading past the end.
  auto at = [&](size_t i) -> uint8_t { return i < b.size() ? b[i] : 0; };
  switch (b[0]) {
    // Returns before Settle, so this packet neither completes nor cuts short a pending cycle.
    case 0x0F: return action;
    case 0x01:
      if (at(1) == 0x01) {
        FProgramMode = true;
        ++ProgramModeEntries;
        FKey.clear();
      } else if (at(1) == 0x02) {
        // Leaving programming mode stops a cycle whose wait never came (an
        // aborted operation): it does nothing, as on the device.
        if (FPending == TPending::Row) std::fill(FLatch.begin(), FLatch.end(), uint8_t(0xFF));
        FPending = TPending::None;
        FProgramMode = false;
      } else {
        Violation("[01 " + Hex(at(1), 2) + "]");
      }
      return action;
    default: break;
  }
  if (!FProgramMode) {
    Violation("a packet outside programming mode");
    return action;
  }
  // Must come before decoding, so that the packet's own commands find the finished memory. The
  // wait packet does its work here and has nothing left to do in the switch below.
  Settle(b);
  switch (b[0]) {
    case 0x08:
      if (b.size() % 4 != 0) Violation("a code-8 packet of " + std::to_string(b.size()) + " bytes");
      // Each group is a packet code, the ICSP command and a data word, low byte first: 08 00 A6 8E
      // runs core instruction 0x8EA6. Complete groups run even when the packet length is refused.
      for (size_t i = 0; i + 3 < b.size(); i += 4) {
        const uint8_t k = b[i + 1], lo = b[i + 2], hi = b[i + 3];
        if (k == ChipCore) Core(uint16_t(lo | hi << 8));
        else if (k == ChipWrite || k == ChipWritePostInc2 || k == ChipWriteStart) TableWrite(k, lo, hi);
        else Violation("ICSP command " + Hex(k, 1));
      }
      break;
    case 0x09:
      if (at(1) == ChipReadPostInc) {
        const uint8_t v = TableRead();
        if (!reply.empty()) reply[0] = v;
      } else if (at(1) == ChipShiftOutTablat) {
        if (!reply.empty()) reply[0] = FTablat;
      } else {
        Violation("[09 " + Hex(at(1), 2) + "]");
      }
      break;
    case 0x0A:
      if (at(1) == 0x03) {
        for (uint8_t &r : reply) r = TableRead();
      } else if ((at(1) == 0x04 || at(1) == 0x05) && Device().Older()) {
        EepromBlock(at(1) == 0x04, reply);
      } else if (at(1) != 0x01 && at(1) != 0x02) {
        Violation("[0A " + Hex(at(1), 2) + "]");
      }
      break;
    case 0x0B:
      if (!Device().PanelSize) {
        Violation("packet code 0B");
        break;
      }
      if (at(1) == 0 || at(1) > 16) {
        Violation("[0B " + Hex(at(1), 2) + "]: a stream of no panels, or of more than 16");
        break;
      }
      // Each packet brings 8 bytes a panel, so a PanelSize of 0x2000 takes 1024 packets.
      action.StreamPackets = Device().PanelSize / 8;
      FStream = TStream::Panels;
      FPanels = at(1);
      FPanelOffset = 0;
      break;
    case 0x0C:
      if (FEeprom.empty()) {
        Violation("an EEPROM stream on a chip without EEPROM");
        break;
      }
      // The count comes from the host, low byte first, and is not compared with the EEPROM size
      // here; packets past the last cell are refused one by one.
      action.StreamPackets = uint32_t(at(1) | at(2) << 8);
      FStream = TStream::Eeprom;
      FStreamCell = 0;
      break;
    default:
      Violation("packet code " + Hex(b[0], 2));
      break;
  }
  return action;
}

// ------------------------------------------------------------ HEX state

std::string TSimPic18::SaveHexText() const {
  // Copies the stored bytes directly, not through ReadByte, so code-protected memory is saved with
  // its contents and not as zeros.
  std::vector<uint8_t> image(ProgramImageBytes, 0xFF);
  std::copy(FProgram.begin(), FProgram.end(), image.begin());
  std::copy(FIds.begin(), FIds.end(), image.begin() + IdAddress);
  std::copy(FConfig.begin(), FConfig.end(), image.begin() + ConfigAddress);
  std::vector<uint8_t> eeprom(EepromImageBytes, 0xFF);
  std::copy(FEeprom.begin(), FEeprom.end(), eeprom.begin());
  return HexText(Device(), image, eeprom);
}

THexFileResult TSimPic18::SaveHexFile(const std::string &path) const { return WriteHexFile(path, SaveHexText()); }

namespace {

template <typename Parse>
THexFileResult LoadState(const TDeviceData &d, std::vector<uint8_t> &program, std::array<uint8_t, IdBytes> &ids,
                         TConfigBytes &config, std::vector<uint8_t> &eeprom, Parse parse) {
  // The images start from the chip's present contents, so whatever the parser leaves untouched
  // keeps its value.
  std::vector<uint8_t> image(ProgramImageBytes, 0xFF);
  std::copy(program.begin(), program.end(), image.begin());
  std::copy(ids.begin(), ids.end(), image.begin() + IdAddress);
  std::copy(config.begin(), config.end(), image.begin() + ConfigAddress);
  std::vector<uint8_t> cells(EepromImageBytes, 0xFF);
  std::copy(eeprom.begin(), eeprom.end(), cells.begin());
  const THexFileResult r = parse(image, cells);
  // Nothing has been copied back yet, so a failed load leaves the chip as it was.
  if (!r.Good()) return r;
  std::copy_n(image.begin(), program.size(), program.begin());
  std::copy_n(image.begin() + IdAddress, IdBytes, ids.begin());
  for (int k = 0; k < ConfigByteCount; ++k)
    config[size_t(k)] = uint8_t(image[ConfigAddress + uint32_t(k)] & d.Implemented[size_t(k)]);
  std::copy_n(cells.begin(), eeprom.size(), eeprom.begin());
  return r;
}

}  // namespace

THexFileResult TSimPic18::LoadHexText(std::string_view text) {
  return LoadState(Device(), FProgram, FIds, FConfig, FEeprom, [&](auto &image, auto &cells) {
    return ParseHexText(Device(), text, image, cells);
  });
}

THexFileResult TSimPic18::LoadHexFile(const std::string &path) {
  return LoadState(Device(), FProgram, FIds, FConfig, FEeprom, [&](auto &image, auto &cells) {
    return ReadHexFile(Device(), path, image, cells);
  });
}
