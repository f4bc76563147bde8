// PIC18 ROM constants: placement of the constants that the linked routines
// use, their data bytes (from the units' 2005 data and 2006 address records)
// and the "DATA" words of the image.
//
// The fixed pass (before routine placement) only reserves the constants
// with a fixed address; the data of every constant is read in the second
// pass, when every routine and constant has its address, so address items
// never take an address that is not known yet.
#include <algorithm>

#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "unNewLinker.h"

namespace {

std::string HexByte(uint8_t b) { return IntToHex(b, 2); }

}  // namespace

// Runs twice: the fixed pass gives addresses to constants with a FixedAddress, the second pass to
// the rest, then writes the data words of both groups. FPlacedConstants carries the constants from
// one pass to the other, so only the fixed pass clears it.
void TNewLinker::PlaceRomConstants(bool FixedPass) {
  if (FixedPass) FPlacedConstants.clear();
  RebuildRomMap();
  for (int i = 0; i < ConstNames.Count() && ErrorCount == 0; ++i) {
    TLinkerObject *c = FindConstantByName(ConstNames.Name(i));
    // A set RomAddress marks a constant as placed. This skips the first pass's constants and
    // repeated names, and it matters because placement also fills FixedAddress, which would make a
    // floating constant look fixed later.
    if (!c || c->RomAddress >= 0) continue;
    const bool fixed = c->FixedAddress >= 0;
    if (fixed != FixedPass) continue;
    int32_t address = c->FixedAddress;
    const int32_t size = std::max(c->Size, 0);
    if (!fixed) {
      address = FindFreeRom(size);
      if (address < 0) {
        LinkErrorAt(c, "Not enough ROM for " + c->LinkName);
        continue;
      }
    } else {
      if (McuInfo->PageOf(address) == -1) {
        LinkErrorAt(c, "Given address cannot fit in available space (0x" + IntToHex(uint32_t(address), 5) + ")");
        continue;
      }
      // Tests the byte just behind the constant, summed in 64 bits so that an address near the
      // int32_t limit cannot wrap.
      if (McuInfo->PageOf(int64_t(address) + size) == -1) {
        LinkErrorAt(c, "Const address cannot fit ", std::to_string(address));
        continue;
      }
      int32_t clash = 0;
      // With OrgAll set, a clash below it is not reported: for OrgAll 0x1000, a fixed constant at
      // 0x0800 passes. A reported clash does not skip the constant, unlike the range errors above.
      if (!IsRomFree(address, address + size - 1, clash) && (OrgAll < 0 || address >= OrgAll))
        LinkErrorAt(c, "Invalid ORG for \"" + c->LinkName + "\" (0x" + IntToHex(uint32_t(address), 5) + ")");
    }
    // Data is written as two-byte words at even addresses: 0x1001 becomes 0x1002.
    if (address & 1) ++address;
    c->FixedAddress = address;
    c->RomAddress = address;
    if (size > 0) {
      TLinkerObject *placeholder = NewObject();
      placeholder->SourceName = "?" + c->LinkName;
      placeholder->LinkName = placeholder->SourceName;
      placeholder->IsRoutine = 1;
      placeholder->RomAddress = address;
      placeholder->RomEnd = address + size - 1;
      placeholder->CodeSize = size - 1;
      placeholder->Placed = true;
      MainThread.Add(placeholder->SourceName, placeholder);
      Routines.Add(placeholder->SourceName, placeholder);
      // Marked at once, before the loop looks for room for the next constant.
      MarkRomUsed(address, placeholder->RomEnd);
    }
    FPlacedConstants.push_back(c);
  }
  if (FixedPass || ErrorCount != 0) return;

  // Needs its own loop after placement, because a constant's data may hold the address of another
  // constant that comes later in ConstNames.
  for (TLinkerObject *c : FPlacedConstants) {
    std::vector<uint8_t> bytes;
    ReadConstantData(c, bytes);
    if (ErrorCount != 0) return;
    const int32_t size = std::max(c->Size, 0);
    bytes.resize(size_t(size), 0);
    int32_t address = c->RomAddress;
    for (int32_t b = 0; b + 1 < size; b += 2, address += 2) {
      auto r = std::make_unique<TQOBStructure>();
      r->Ints[0] = lrkInstruction;
      r->Ints[6] = address;
      r->Strs[0] = "DATA " + c->LinkName;
      // The high byte is printed first: bytes 34 12 in memory order become "1234".
      r->Strs[5] = HexByte(bytes[size_t(b + 1)]) + HexByte(bytes[size_t(b)]);
      DataRecords.push_back(std::move(r));
    }
    // The last byte of an odd size goes into the low half, with FF above it. Bytes 01 02 03 give
    // "0201", then "FF03" two addresses further on, where the loop left address.
    if (size % 2 == 1) {
      auto r = std::make_unique<TQOBStructure>();
      r->Ints[0] = lrkInstruction;
      r->Ints[6] = address;
      r->Strs[0] = "DATA";
      r->Strs[5] = "FF" + HexByte(bytes[size_t(size - 1)]);
      DataRecords.push_back(std::move(r));
    }
  }
  FPlacedConstants.clear();
}

// Fills Bytes in memory order, low byte first, either from the registered value or from the unit's
// records. Failures are only reported, so the caller has to check ErrorCount before using Bytes.
void TNewLinker::ReadConstantData(TLinkerObject *Constant, std::vector<uint8_t> &Bytes) {
  Bytes.clear();
  const int32_t size = std::max(Constant->Size, 0);
  // A link-time constant takes its registered value, not its unit's bytes.
  if (!Constant->IsArray &&
      (LibraryConstants.Contains(Constant->LinkName) || LibraryConstants.Contains(Constant->SourceName))) {
    // Value 0x1234 with size 2 gives 34 12. Bytes past the eighth are zero, since a shift by 64 or
    // more would be undefined.
    for (int32_t i = 0; i < size; ++i) Bytes.push_back(i < 8 ? uint8_t(uint64_t(Constant->Value) >> (8 * i)) : 0);
    return;
  }
  const std::string path = FindUnitObject(Constant->FileName);
  if (path.empty()) return LinkError("not found qob file: ", ChangeFileExt(Constant->FileName, ".qob"));
  const TQOBFile *unit = UnitObject(path);
  if (!unit) return LinkError("Corrupted qob file: ", Constant->FileName);
  const TQOBFile &file = *unit;
  const TUnitRecordIndex &index = UnitIndex(file);
  const auto found = index.Constants.find(LowerCase(Constant->LinkName));
  const int at = found == index.Constants.end() ? -1 : found->second;
  if (at < 0) return LinkError("Corrupted qob file: ", Constant->FileName);
  int first = -1;
  // If no data record follows, first stays -1, the reading loop is skipped and a non-empty
  // constant ends in the error at the bottom.
  for (int i = at + 1; i < file.Count(); ++i)
    if (file.Kind(i) == lrkConstantData || file.Kind(i) == lrkConstantAddress) {
      first = i;
      break;
    }
  const std::string invalid = "Invalid QOB (const array= " + Constant->LinkName + ")";
  int32_t remaining = size;
  for (int i = first; i >= 0 && i < file.Count() && remaining > 0; ++i) {
    const TQOBStructure &r = *file.Items(i);
    if (r.Ints[0] == lrkConstantData) {
      // A value record of a simple constant carries no count: its four bytes.
      int32_t n = r.Ints[5] >= 1 && r.Ints[5] <= 4 ? r.Ints[5] : 4;
      // The last record may hold more bytes than the constant still needs; the surplus is dropped.
      n = std::min(n, remaining);
      for (int b = 0; b < n; ++b) Bytes.push_back(uint8_t(r.Ints[size_t(b + 1)]));
      remaining -= n;
    } else if (r.Ints[0] == lrkConstantAddress) {
      const int32_t width = r.Ints[1];
      remaining -= width;
      if (remaining < 0) break;
      std::string name;
      int32_t offset = 0;
      SplitSymbolOffset(Trim(r.Strs[0]), name, offset);
      name = Trim(name);
      int64_t value = 0;
      int32_t natural = 0;
      const int32_t ram = SymbolAddress(Trim(r.Strs[0]));
      // A constant wins over a RAM symbol of the same name; a routine is tried only when neither
      // is found.
      const TLinkerObject *rom = FindConstantByName(name);
      if (ram >= 0 && !rom) {
        value = ram;
        natural = 2;
      } else if (rom) {
        value = int64_t(rom->RomAddress) + offset;
        natural = 3;
      } else if (const TLinkerObject *routine = FindRoutineByAsmName(Trim(r.Strs[0]))) {
        value = routine->RomAddress;
        natural = 5;
      } else {
        ReportError(0, 1, r.Strs[1], invalid, {});
        return;
      }
      // natural is the byte count this kind of address must have: 2 for RAM, 3 for a constant, 5
      // for a routine.
      if (natural != width) ReportError(0, 1, r.Strs[1], invalid, {});
      const int32_t count = std::clamp(width, 0, 8);
      for (int b = 0; b < count; ++b) {
        // The fifth byte of a routine address repeats the lowest: 0x1234 gives 34 12 00 00 34.
        const int shift = (natural == 5 && b == 4) ? 0 : 8 * b;
        Bytes.push_back(uint8_t(uint64_t(value) >> shift));
      }
    } else {
      ReportError(0, 1, r.Strs[1], invalid, {});
      return;
    }
  }
  if (remaining > 0) ReportError(0, 1, Constant->FileName, invalid, {});
}
