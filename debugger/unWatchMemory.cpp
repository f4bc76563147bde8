/*
 * Backs the memory dump windows: typed cells are parsed as hexadecimal and cut to a byte where
 * they are edited, and the code and EEPROM copies mark a cell only when its value really changes.
 * RAM edits go straight to the debugger, while the other two work on their own arrays.
 */
#include "unWatchMemory.h"

#include <algorithm>

#include "debugger/unWatchValues.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

int32_t RamDisplayAddress(int32_t Address) { return IsRestrictedRegister(Address) ? 32000 : Address; }

std::optional<int64_t> HexCellText(const std::string &Text) {
  const std::string t = Trim(Text);
  // The "$" is added below, so a text bringing its own sign or prefix is refused: "1F" gives 31,
  // "$1F" nothing.
  if (t.empty() || t[0] == '-' || t[0] == '+' || t[0] == '$') return std::nullopt;
  return TryTextToInt64("$" + t);
}

std::optional<int32_t> EditRamCell(TAbstractDebuger &D, int32_t Address, const std::string &Text) {
  if (Address < 0 || Address >= TAbstractDebuger::RegisterCount) return std::nullopt;
  const auto v = HexCellText(Text);
  if (!v) return std::nullopt;
  const int32_t value = int32_t(*v & 0xFF);
  if (value == D.ReadRegister(RamDisplayAddress(Address))) return std::nullopt;
  D.WriteRegister(Address, value);
  return value;
}

void TCodeCopy::SetupForDevice(TAbstractDebuger *D, TPresenter *Presenter) {
  TMcuInfo *mcu = D ? D->McuInfo() : nullptr;
  if (mcu && !mcu->Pages.empty() && mcu->RomSize() > 0) {
    FRomSize = mcu->RomSize();
  } else {
    if (Presenter) Presenter->ShowMessage("error in setting up the ROM");
    FRomSize = 16;
  }
  // Two entries beyond the ROM size are kept, so Count and RowCount exceed it: 16 words give 18
  // entries in 3 rows.
  FWords.assign(size_t(FRomSize) + 2, 0);
  FChanged.assign(size_t(FRomSize) + 2, 0);
}

int32_t TCodeCopy::CodeWord(int32_t I) const { return I >= 0 && I < Count() ? FWords[size_t(I)] : 0; }
bool TCodeCopy::Changed(int32_t I) const { return I >= 0 && I < Count() && FChanged[size_t(I)]; }

void TCodeCopy::SetCodeWord(int32_t I, int32_t Value) {
  if (I < 0 || I >= Count() || FWords[size_t(I)] == Value) return;
  FWords[size_t(I)] = Value;
  FChanged[size_t(I)] = 1;
}

void TCodeCopy::ClearChangeMarks() { std::fill(FChanged.begin(), FChanged.end(), 0); }

void TCodeCopy::Clear() {
  FRomSize = 16;
  FWords.clear();
  FChanged.clear();
}

void TEepromCopy::Setup(int32_t EepromSize) {
  // The upper limit stays below Capacity, so the grid fits the fixed array.
  FSize = std::clamp(EepromSize, 0, 4096);
  ClearChangeMarks();
}

void TEepromCopy::SetEepromByte(int32_t Address, int32_t Value) {
  const size_t i = Index(Address);
  if (FData[i] == uint8_t(Value)) return;
  FData[i] = uint8_t(Value);
  FChanged[i] = 1;
}

bool TEepromCopy::EditCell(int32_t Address, const std::string &Text) {
  const auto v = HexCellText(Text);
  if (!v || int32_t(*v & 0xFF) == EepromByte(Address)) return false;
  SetEepromByte(Address, int32_t(*v & 0xFF));
  return true;
}
