// The memory copies of the dump windows: the RAM window's in-place edit,
// the code window's program-memory copy and the EEPROM window's copy, each
// cell with a change mark.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "debugger/unAbstractDebuger.h"
#include "platform/Presenter.h"

// The register the RAM window reads for an address: cell 32000 stands in
// for the restricted PIC18 FSR access registers.
int32_t RamDisplayAddress(int32_t Address);
// "$" + Text read as an integer; nullopt when it is no hexadecimal number.
std::optional<int64_t> HexCellText(const std::string &Text);
// An in-place edit of a RAM byte: writes the low 8 bits when they differ
// from the register; returns the value written.
std::optional<int32_t> EditRamCell(TAbstractDebuger &Debugger, int32_t Address, const std::string &Text);

class TCodeCopy {
public:
  // RomSize from the debugger's device map; without one the message "error
  // in setting up the ROM" is shown and 16 taken.
  void SetupForDevice(TAbstractDebuger *Debugger, TPresenter *Presenter);
  int32_t RomSize() const { return FRomSize; }
  int32_t Count() const { return int32_t(FWords.size()); }
  // Data rows of 8 entries covering every stored entry.
  int32_t RowCount() const { return (Count() + 7) / 8; }
  int32_t CodeWord(int32_t Index) const;
  bool Changed(int32_t Index) const;
  void SetCodeWord(int32_t Index, int32_t Value);
  void ClearChangeMarks();
  // Nothing read (another project's chip was): no entries, an empty grid.
  void Clear();

private:
  int32_t FRomSize = 16;
  std::vector<int32_t> FWords = std::vector<int32_t>(18, 0);
  std::vector<uint8_t> FChanged = std::vector<uint8_t>(18, 0);
};

class TEepromCopy {
public:
  static constexpr int32_t Capacity = 4099;
  // Sizes the grid for the device's EEPROM and clears the marks.
  void Setup(int32_t EepromSize);
  int32_t Size() const { return FSize; }
  int32_t RowCount() const { return FSize / 16; }
  int32_t RowBase() const { return 0x800000 - FSize; }
  int32_t EepromByte(int32_t Address) const { return FData[Index(Address)]; }
  bool Changed(int32_t Address) const { return FChanged[Index(Address)] != 0; }
  void SetEepromByte(int32_t Address, int32_t Value);
  void ClearChangeMarks() { FChanged.fill(0); }
  // Nothing read: every byte 0 and unmarked (the size stays).
  void Clear() {
    FData.fill(0);
    FChanged.fill(0);
  }
  // An in-place edit: stores the low byte when it differs; true when stored.
  bool EditCell(int32_t Address, const std::string &Text);

private:
  static size_t Index(int32_t Address) {
    const uint32_t a = uint32_t(Address) & 0xFFFF;
    return a < uint32_t(Capacity) ? a : 0;
  }
  int32_t FSize = 0;
  std::array<uint8_t, Capacity> FData{};
  std::array<uint8_t, Capacity> FChanged{};
};
