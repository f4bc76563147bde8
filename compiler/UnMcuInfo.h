// Device memory map: RAM ranges with a per-byte allocation map, RAM that is
// never allocated (bad RAM, debugger-reserved RAM), banks and the PIC18
// access bank, the software stack, code pages, interrupt vectors, mirrored
// RAM, libraries and the in-circuit-debugger (ICD) layout.
//
// The map is read from a device's ".qdx" file: a text whose "#pragma" lines
// carry the statements (setramspace, setbank, setpage, ...); everything else
// is ignored. The main window loads it when a project opens and before each
// link; the linker allocates RAM and places code with it; the HEX writer and
// the debuggers query it.
//
// Addresses are 32-bit signed values; -1 means "none". Code addresses are
// words on PIC16 devices and bytes on PIC18 devices. Only the first 256
// addresses of a RAM range carry free bits (the reader splits declared RAM
// into pieces of at most 255 addresses).
//
// Every query is safe on an empty map (no pages, no RAM ranges).
#pragma once
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/TStringList.h"
#include "unCParser.h"

// An inclusive address range; 0..0 after construction.
class TRange {
public:
  TRange() = default;
  TRange(int32_t lo, int32_t hi) : Lo(lo), Hi(hi) {}
  virtual ~TRange() = default;
  TRange(const TRange &) = default;
  TRange &operator=(const TRange &) = default;

  int32_t Lo = 0;
  int32_t Hi = 0;

  bool Contains(int64_t Address) const { return Lo <= Address && Address <= Hi; }
  virtual void SetBounds(int32_t lo, int32_t hi);
  void SetLo(int32_t lo) { Lo = lo; }
};

// A range with a free map: bit k stands for address Lo + k (1 free). All
// used after construction; SetBounds frees Lo..Hi (within the first 256).
class TRamRange : public TRange {
public:
  using TFreeMap = std::bitset<256>;

  TRamRange() = default;
  TRamRange(int32_t lo, int32_t hi) { SetBounds(lo, hi); }

  void SetBounds(int32_t lo, int32_t hi) override;
  // Clears the address's bit; addresses outside the first 256 are ignored.
  void MarkUsed(int64_t Address);
  bool IsFree(int64_t Address) const;
  // Address negative: the first free address of the range (false when none).
  // Otherwise true exactly when Address lies in the range and is free.
  // Address is changed only in the first form.
  bool FindFree(int32_t &Address) const;
  // The lowest free address at or above `From`, or -1.
  int32_t FirstFreeFrom(int64_t From) const;

  TFreeMap FreeMap;
};

// RAM lo..hi that is also reached while bank `Bank` is selected (mapmemory).
class TMappedMemory {
public:
  uint16_t Bank = 0;
  TRange Range;
};

class TMcuInfo {
public:
  struct TSpecialRegister;
  // Results of AllocateRam.
  enum : int32_t {
    arOk = 0,
    arBadRam = 1,     // the fixed block touches bad or ICD-reserved RAM
    arBeyondRam = 2,  // the fixed block ends at or beyond the last RAM address
    arNoRoom = 3,     // no free block (or it would end above GprEnd)
    arZeroSize = 4,
  };
  // Results of LoadFromFile.
  enum : int32_t { lfOk = 0, lfMissing = 1, lfUnreadable = 2 };

  TMcuInfo();
  TMcuInfo(const TMcuInfo &) = delete;
  TMcuInfo &operator=(const TMcuInfo &) = delete;

  // Resets every field to its initial value (the ICD layout is switched off
  // first, so the pages it shortened are given back before they are freed).
  void Clear();

  // Clears the map and reads a ".qdx" file (the path is resolved ignoring
  // letter case). lfOk when read; lfMissing or lfUnreadable otherwise, and
  // the map is then empty.
  int32_t LoadFromFile(const std::string &Path);
  // Clears the map and reads the statements of a ".qdx" text.
  void LoadFromText(const std::string &Text);

  // RAM ---------------------------------------------------------------------
  // The linker's RAM allocation. Address negative: find a block of Size
  // bytes (Mode 0 any block, 1 inside one bank, 2 inside one bank and not
  // running from the access bank into banked RAM). Address given: check and
  // claim the fixed block. On arOk every byte that a RAM range tracks is
  // marked used; on a failed search Address is -1.
  int32_t AllocateRam(int32_t &Address, int32_t Size, int32_t Mode);
  // Lowest start of a block of Size free bytes, or -1.
  int32_t FindFreeRam(int32_t Size, int32_t Mode) const;
  // Free bytes of the RAM ranges, counted once where ranges overlap.
  int32_t FreeRamBytes() const;
  // Size of the largest block that FindFreeRam finds in Mode (0 for none).
  int32_t LargestFreeBlock(int32_t Mode) const;
  void MarkRamUsed(int32_t Address);
  // Index of the bad-RAM range holding Address, -1 when none.
  int32_t BadRamIndex(int64_t Address) const;
  // Some bad-RAM range holds Address (a search in the merged ranges).
  bool IsBadRam(int64_t Address) const;
  // Address lies in a debugger-reserved range (whether or not the ICD
  // layout is active).
  bool IsIcdReservedRam(int64_t Address) const;
  // Some RAM range has Address free.
  bool IsFreeRam(int64_t Address) const;
  // Copy all free maps out and back. A restore gives back as many maps as
  // both the snapshot and the current map hold.
  void SaveRamState();
  void RestoreRamState();
  // Takes Address from the stack range when it is free there (the first
  // free stack byte when Address is negative) and marks it used; otherwise
  // Address becomes -1. In the ICD layout a byte the debugger reserves is
  // never free.
  void AllocateStackByte(int32_t &Address);

  // Queries -----------------------------------------------------------------
  int32_t BankOf(int64_t Address) const;
  int32_t LastBankIndex() const { return int32_t(Banks.size()) - 1; }
  bool IsAccessBankAddress(int64_t Address) const;
  int32_t AccessBankHighStart() const { return AccessBankHigh.Lo; }
  bool IsStackAddress(int64_t Address) const { return StackRange.Contains(Address); }
  bool IsMappedInBank(int32_t Bank, int64_t Address) const;
  // The RAM byte that Address reaches when it lies in a bank's mirror of
  // RAM of another bank (mapmemory: the same offset in the mirrored
  // range's bank); Address itself otherwise.
  int64_t MirroredAddress(int64_t Address) const;
  // Address is data memory that holds what was last stored in it: a RAM
  // range, the stack range, or a bank's mirror of RAM (mapmemory).
  bool IsGeneralPurposeRam(int64_t Address) const;
  // Data memory nothing is implemented at: bad RAM that is no
  // general-purpose RAM (a reserved byte of RAM is still RAM). It reads 0
  // and ignores writes.
  bool IsUnimplemented(int64_t Address) const { return IsBadRam(Address) && !IsGeneralPurposeRam(Address); }
  // The implemented bits of the register at Address (setregister), 0xFF
  // for a register of eight bits.
  int32_t ImplementedMask(int64_t Address) const;
  // The address of the register that Address shows (mapregister); Address
  // itself when it is no other register's address.
  int64_t RegisterHome(int64_t Address) const;
  // The special register at Address (a mirror's register too), or null.
  const TSpecialRegister *SpecialRegisterAt(int64_t Address) const;
  // The value of a configuration byte (PIC18) or word (PIC16) when the
  // program gives none: the erased chip's (setconfigdefault), else -1.
  int32_t ConfigDefault(int64_t Address) const;
  // Address lies outside the general-purpose RAM of a map that declares
  // RAM: a special function register (timers, ports, flags), or an address
  // nothing is implemented at. False for every address of a map without RAM
  // ranges, which tells nothing about the device.
  bool IsSpecialRegister(int64_t Address) const;
  // Index of the page holding Address; with PagedRom set an address at or
  // above RomSize belongs to the last page; -1 otherwise.
  int32_t PageOf(int64_t Address) const;
  // Hi of the last page; 0 without pages.
  int32_t RomSize() const;
  int32_t RamSize() const;
  // What a map needs for a link and this one does not declare ("RAM",
  // "RAM banks", "program memory pages", "stack range", comma-separated);
  // empty for a usable map. An empty or damaged ".qdx" file lacks them.
  std::string MissingParts() const;
  // GprEnd, or 3840 when it is 0.
  int32_t GprRamEnd() const { return GprEnd != 0 ? GprEnd : 3840; }
  bool IcdBuild() const { return IcdLayout != 0; }
  // Switches the ICD build layout. Without an ICD start address the layout
  // is on only when the map declares ICD support (icdstart()); with one,
  // switching on shortens the last page to end at IcdStart and switching
  // off gives the saved page back.
  void SetIcdBuild(bool On);

  // Fields ------------------------------------------------------------------
  uint8_t IcdSupported = 0;
  int32_t GprEnd = 0;
  std::optional<TRange> SavedPage;
  std::vector<TRamRange::TFreeMap> RamSnapshot;
  TCParser Parser;
  std::vector<TRamRange> RamRanges;
  std::vector<TRange> BadRamRanges;
  std::vector<TRange> IcdBadRamRanges;
  std::vector<TRange> Banks;
  TRange AccessBankLow;
  TRange AccessBankHigh;
  TRamRange StackRange;
  std::vector<int32_t> Interrupts;
  int32_t ProcStack = 0;
  TStringList Libraries;
  int32_t IcdStart = -1;
  uint8_t IcdLayout = 0;
  int32_t IcdHwBreakpoints = 1;
  int32_t EepromSize = 0;
  // Word address of the oscillator calibration word that the chip keeps in
  // its program memory (setcalibrationword); -1 when it has none.
  int32_t CalibrationWord = -1;
  // The special function registers (setregister(name, address, power-on
  // value, implemented bits, read-only bits)), each at its own address, in
  // the order of the map. Bits a register does not implement read 0 and
  // keep nothing; its read-only bits keep their value whatever is written.
  struct TSpecialRegister {
    std::string Name;
    int32_t Address = 0;
    int32_t Value = 0;
    int32_t Mask = 0xFF;
    int32_t ReadOnly = 0;
  };
  std::vector<TSpecialRegister> SpecialRegisters;
  // Register values a power-on reset sets: every register of a non-zero
  // power-on value (setregister; setresetvalue(address, value) in older
  // maps); every other register starts at 0.
  struct TResetValue {
    int32_t Address = 0;
    int32_t Value = 0;
  };
  std::vector<TResetValue> ResetValues;
  // Registers with fewer than eight implemented bits (setregister;
  // setimplementedbits(address, mask) in older maps).
  struct TImplementedBits {
    int32_t Address = 0;
    int32_t Mask = 0xFF;
  };
  std::vector<TImplementedBits> ImplementedBits;
  // The addresses at which the memory map shows a register of another
  // address again (mapregister(address, register address)): one register
  // at both.
  struct TRegisterMirror {
    int32_t Address = 0;
    int32_t Home = 0;
  };
  std::vector<TRegisterMirror> RegisterMirrors;
  // Power-on values that the configuration decides (setconfigreset(name,
  // address, configuration address, mask, value, power-on value,
  // implemented bits)): for a register, the first of its lines whose
  // configuration byte or word ANDed with the mask equals the value gives its
  // power-on value and implemented bits.
  struct TConfigReset {
    int32_t Address = 0;
    int32_t ConfigAddress = 0;
    int32_t ConfigMask = 0;
    int32_t ConfigValue = 0;
    int32_t Value = 0;
    int32_t Mask = 0xFF;
  };
  std::vector<TConfigReset> ConfigResets;
  // The configuration bytes of an erased chip (setconfigdefault(address,
  // value)), where the program gives none.
  struct TConfigDefault {
    int32_t Address = 0;
    int32_t Value = 0;
  };
  std::vector<TConfigDefault> ConfigDefaults;
  std::vector<TRange> Pages;
  std::vector<TMappedMemory> MappedMemory;
  uint8_t PagedRom = 0;

private:
  void RunStatement();
  void ReadRange(int32_t &Lo, int32_t &Hi);
  bool ReadCheckedValue(int32_t &Value);
  int32_t NextNumber();
  void AppendSplit(std::vector<TRange> *Plain, std::vector<TRamRange> *Ram, int32_t Lo, int32_t Hi);
  bool ByteFails(int64_t Address, int32_t Size, int32_t Mode, int64_t &Resume) const;
  int64_t NextFreeAfter(int64_t Address) const;
  void MarkBlockUsed(int64_t Start, int64_t Size);
  void IndexBadRam();

  // BadRamRanges and IcdBadRamRanges sorted and merged (touching pieces
  // joined), so that a search for bad RAM costs a binary search however many
  // pieces a huge declared range was split into or however many ranges a
  // map declares. Built when a map has been read.
  std::vector<std::pair<int64_t, int64_t>> FBadRamMerged, FIcdBadMerged;
};
