// ROM placement: routine addresses inside the device's code pages (fixed
// addresses, routine ORGs, the lowest-address record OrgAll), PIC16 page
// selects around calls into other 2K-word pages, packing of movable PIC16
// routines, the reset vector, instruction addresses and label addresses.
//
// Hardware facts: a PIC16 CALL/GOTO holds 11 address bits, the upper two come
// from PCLATH<4:3> (a page is 2K words). PIC18 instructions are word-aligned,
// so every PIC18 routine starts at an even byte address.
#include <algorithm>

#include "compiler/unCompilerUtils.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "unNewLinker.h"

namespace {

// These numbers are compared with Ints[1] of instruction records. Each family has its own
// numbering: 13 is the NOP of PIC16 but counts as a skip on PIC18, so a number means something
// only together with IsPic18().
constexpr int32_t kPic16Call = 25, kPic16Goto = 27, kPic16Bcf = 19, kPic16Bsf = 20, kPic16Nop = 13;
constexpr int32_t kPic18Call = 46, kPic18Goto = 49, kPic18Nop = 50;

// PCLATH bit instructions that switch from one page to another. Rows: from
// page, columns: to page; entries in insertion order.
const char *const PageSelectTable[4][4][2] = {
    {{}, {"BSF\tPCLATH,3"}, {"BSF\tPCLATH,4"}, {"BSF\tPCLATH,3", "BSF\tPCLATH,4"}},
    {{"BCF\tPCLATH,3"}, {}, {"BCF\tPCLATH,3", "BSF\tPCLATH,4"}, {"BSF\tPCLATH,4"}},
    {{"BCF\tPCLATH,3", "BCF\tPCLATH,4"}, {"BSF\tPCLATH,3", "BCF\tPCLATH,4"}, {}, {"BSF\tPCLATH,3"}},
    {{"BCF\tPCLATH,3", "BCF\tPCLATH,4"}, {"BCF\tPCLATH,4"}, {"BCF\tPCLATH,3"}, {}},
};

}  // namespace

// ---------------------------------------------------------------------------
// Instruction records

bool IsInstructionRecord(const TQOBStructure &Record) {
  // Both compiled and inline assembler instructions count as code. Any other record has size 0 in
  // InstructionSize and so does not move the running ROM address.
  return Record.Ints[0] == lrkInstruction || Record.Ints[0] == lrkAsmInstruction;
}

// The family must be the right one: 9 is a skip on PIC16 only, 30 on PIC18 only.
bool IsSkipInstruction(bool Pic18, int32_t Instruction) {
  if (Pic18) {
    switch (Instruction) {
      case 6: case 7: case 8: case 10: case 11: case 13: case 14: case 30: case 34: case 35:
        return true;
      default:
        return false;
    }
  }
  return Instruction == 7 || Instruction == 9 || Instruction == 21 || Instruction == 22;
}

// Only the operands of Text are kept; the mnemonic is split off and dropped. Instruction alone
// decides the opcode, so the caller must pass a number that agrees with Text. The address,
// Ints[6], is not set here.
std::unique_ptr<TQOBStructure> NewInstructionRecord(int32_t FileIndex, const std::string &Text, int32_t Line,
                                                    int32_t Instruction) {
  auto r = std::make_unique<TQOBStructure>();
  r->Ints[0] = lrkInstruction;
  r->Ints[1] = Instruction;
  r->Ints[2] = Line;
  r->Ints[5] = FileIndex;
  std::string mnemonic, op1, op2, op3;
  SplitAsmLine(Trim(Text), mnemonic, op1, op2, op3);
  r->Strs[0] = op1;
  r->Strs[1] = op2;
  r->Strs[2] = op3;
  return r;
}

// The label has no address yet; UpdateLabels gives it that of the next instruction.
std::unique_ptr<TQOBStructure> NewLabelRecord(int32_t FileIndex, int32_t Line, const std::string &Name) {
  auto label = std::make_unique<TQOBStructure>();
  label->Ints[0] = lrkLabel;
  label->Ints[2] = Line;
  label->Ints[5] = FileIndex;
  label->Strs[0] = Name;
  return label;
}

// A unit that is not in SourceFiles is booked under file index 1 instead of failing.
std::unique_ptr<TQOBStructure> TNewLinker::MakeInstruction(const std::string &UnitFile, const std::string &Text,
                                                           int32_t Line, int32_t Instruction) const {
  const int i = SourceFiles.IndexOf(UnitFile);
  return NewInstructionRecord(i < 0 ? 1 : i, Text, Line, Instruction);
}

// An index outside the list is clamped, so the record lands at the start or the end. release()
// hands the record over to Output.
void TNewLinker::InsertInstruction(const std::string &UnitFile, const std::string &Text, int32_t Line,
                                   int32_t Instruction, int Index) {
  Output->Insert(std::clamp(Index, 0, Output->Count()), MakeInstruction(UnitFile, Text, Line, Instruction).release());
}

// The unit is that of the family's ROM addresses: words on PIC16, bytes on PIC18. The four PIC18
// numbers listed are the two-word instructions, which take 4 bytes instead of 2.
int32_t TNewLinker::InstructionSize(const TQOBStructure &Record) const {
  if (!IsInstructionRecord(Record)) return 0;
  if (!IsPic18()) return 1;
  const int32_t k = Record.Ints[1];
  return (k == 17 || k == kPic18Call || k == kPic18Goto || k == 62) ? 4 : 2;
}

// Distance from the first to the last address a routine may need, not a count of words. Above 2048
// words of PIC16 ROM, each call reserves the worst case of two page selects before and two after
// it. Ten words with two calls: CodeSize 9, extent 9 + 8 = 17. The reserve is needed because the
// page of a call's target is unknown until all routines are placed.
int32_t TNewLinker::PlacementExtent(const TLinkerObject *Routine) const {
  int32_t extent = Routine->CodeSize;
  if (!IsPic18() && McuInfo->RomSize() > 2048) extent += 4 * Routine->CallCount;
  return extent;
}

// The source name wins over the assembler name; the result is null when neither is known, and
// callers must test for it.
TLinkerObject *TNewLinker::RoutineOfStart(const TQOBStructure &Record) const {
  if (TLinkerObject *r = FindRoutine(Record.Strs[0])) return r;
  return FindRoutineByAsmName(Record.Strs[0]);
}

// ---------------------------------------------------------------------------
// ORGs and pages

void TNewLinker::AddRoutineOrg(const TQOBStructure &Record) {
  // The first ORG of a name is kept. Repeating it with the same address does nothing, while a
  // different address is reported as an error.
  const int i = RoutineOrgs.IndexOf(Record.Strs[0]);
  if (i < 0)
    RoutineOrgs.Add(Record.Strs[0], nullptr, Record.Ints[1]);
  else if (RoutineOrgs.Value(i) != Record.Ints[1])
    ReportError(6, 0, {}, {}, {});
}

// Placed also bars PackRoutines from moving the routine later. An address the routine already has
// is kept, and an ORG that differs from it is an error.
void TNewLinker::ApplyRoutineOrg(TLinkerObject *Routine) {
  const int i = RoutineOrgs.IndexOf(Routine->SourceName);
  if (i < 0) return;
  Routine->Placed = true;
  if (Routine->RomAddress < 0)
    Routine->RomAddress = RoutineOrgs.Value(i);
  else if (Routine->RomAddress != RoutineOrgs.Value(i))
    ReportError(6, 0, {}, {}, {});
}

// A non-empty SavedPages means the pages are cut already; saving them again would lose the
// device's own limits. With OrgAll 0x900, page 0x000-0x7FF gets Lo 0x901, above its Hi, which
// makes it too small for FindFreeRom, and page 0x800-0xFFF starts at 0x900.
void TNewLinker::RestrictPagesToOrgAll() {
  if (OrgAll == -1 || !SavedPages.empty()) return;
  SavedPages = McuInfo->Pages;
  for (TRange &page : McuInfo->Pages) {
    if (page.Hi < OrgAll)
      page.SetLo(int32_t(std::min<int64_t>(int64_t(OrgAll) + 1, INT32_MAX)));  // an empty page
    else if (page.Lo < OrgAll)
      page.SetLo(OrgAll);
  }
}

// Clearing SavedPages makes a second call harmless and lets RestrictPagesToOrgAll work again.
void TNewLinker::RestorePages() {
  if (SavedPages.empty()) return;
  for (size_t i = 0; i < McuInfo->Pages.size() && i < SavedPages.size(); ++i) McuInfo->Pages[i] = SavedPages[i];
  SavedPages.clear();
}

// ---------------------------------------------------------------------------
// Free ROM

bool TNewLinker::IsRomFree(int32_t Start, int32_t End, int32_t &ClashEnd) const {
  // Both ends of the range are inclusive. ClashEnd is written only for an overlap with a routine,
  // and with several overlaps it holds the end of the last one in thread order. When OrgAll alone
  // refuses the range it stays unchanged, so the caller has to preset it.
  bool free = true;
  for (const TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
    for (const auto &e : thread->Items()) {
      const TLinkerObject *r = e.Object;
      if (!r || r->RomAddress < 0 || r->RomEnd < r->RomAddress) continue;
      if (Start <= r->RomEnd && r->RomAddress <= End) {
        ClashEnd = r->RomEnd;
        free = false;
      }
    }
  if (OrgAll >= 0 && Start < OrgAll) free = false;
  return free;
}

// The routine called Name is left out, since its own range is already entered and would clash with
// itself.
bool TNewLinker::IsOrgFree(const std::string &Name, int32_t Start, int32_t End) const {
  for (const TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
    for (const auto &e : thread->Items()) {
      const TLinkerObject *r = e.Object;
      if (!r || SameText(r->SourceName, Name) || r->RomAddress < 0 || r->RomEnd < r->RomAddress) continue;
      if (Start <= r->RomEnd && r->RomAddress <= End) return false;
    }
  return true;
}

// FRomMap maps the first address of each used range to its last, both inclusive. Ranges never
// overlap or touch, because neighbours are merged here, and RomClash relies on that. With 0-9 and
// 20-29 in the map, marking 10-19 first joins 0-9, then 20-29, and leaves the single range 0-29.
// An empty range, such as that of a routine without instructions, is ignored. The 64-bit sums keep
// the +1 from overflowing.
void TNewLinker::MarkRomUsed(int32_t Lo, int32_t Hi) {
  if (Hi < Lo) return;
  int32_t lo = Lo, hi = Hi;
  auto it = FRomMap.upper_bound(lo);
  if (it != FRomMap.begin()) {
    auto prev = std::prev(it);
    if (int64_t(prev->second) + 1 >= lo) {
      lo = prev->first;
      hi = std::max(hi, prev->second);
      it = FRomMap.erase(prev);
    }
  }
  while (it != FRomMap.end() && int64_t(it->first) <= int64_t(hi) + 1) {
    hi = std::max(hi, it->second);
    it = FRomMap.erase(it);
  }
  FRomMap[lo] = hi;
}

// Needs the RomEnd of every addressed routine to be set. Floating routines are added one by one
// afterwards through MarkRomUsed.
void TNewLinker::RebuildRomMap() {
  FRomMap.clear();
  for (const TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
    for (const auto &e : thread->Items())
      if (e.Object && e.Object->RomAddress >= 0) MarkRomUsed(e.Object->RomAddress, e.Object->RomEnd);
}

// As the ranges are disjoint and sorted, the last one starting at or before End also ends last; if
// it ends before Start, none overlaps. With 0-9 and 20-29 used, 10-19 is free, while 5-25 clashes
// and returns 29.
bool TNewLinker::RomClash(int64_t Start, int64_t End, int64_t &ClashEnd) const {
  auto it = FRomMap.upper_bound(int32_t(std::min<int64_t>(End, INT32_MAX)));
  if (it == FRomMap.begin()) return false;
  --it;
  if (it->second < Start) return false;
  ClashEnd = it->second;
  return true;
}

// The lowest address A of a page with A .. A + Size free (the tested range
// ends one word past the object) and inside that page. Occupied ROM is the
// merged map of everything placed so far, so each clash skips a whole run.
int32_t TNewLinker::FindFreeRom(int32_t Size) {
  const bool pic18 = IsPic18();
  // Rounds up to an even byte address on PIC18: 0x101 becomes 0x102. It must be applied again
  // after each skip, since a used range may end on an even address.
  auto align = [pic18](int64_t a) { return pic18 ? (a + 1) & ~int64_t(1) : a; };
  for (size_t p = 0; p < McuInfo->Pages.size(); ++p) {
    const TRange page = McuInfo->Pages[p];
    if (int64_t(page.Hi) - page.Lo + 1 < Size) continue;
    int64_t a = align(std::max<int64_t>(page.Lo, OrgAll >= 0 ? OrgAll : page.Lo));
    while (a <= page.Hi) {
      int64_t clashEnd = 0;
      if (RomClash(a, a + Size, clashEnd)) {
        // No start up to clashEnd can work: a later start reaches further up and still hits the
        // same range.
        a = align(std::max(clashEnd + 1, a + 1));
        continue;
      }
      // Later starts would only run further past the page, so the next page is tried. A routine of
      // 2048 words at 0 tests up to 0x800, which is page 1, and is therefore not placed here.
      if (McuInfo->PageOf(a) != McuInfo->PageOf(a + Size)) break;
      return int32_t(a);
    }
  }
  return -1;
}

// Strictly above Address, so a walk that passes in the address of its last result always advances
// and ends with null.
TLinkerObject *TNewLinker::NextRoutineAbove(int32_t Address) const {
  TLinkerObject *best = nullptr;
  for (const TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
    for (const auto &e : thread->Items())
      if (e.Object && e.Object->RomAddress > Address && (!best || e.Object->RomAddress < best->RomAddress))
        best = e.Object;
  return best;
}

// ---------------------------------------------------------------------------
// Placement

int32_t TNewLinker::ComputeRoutineSizes() {
  TLinkerObject *routine = nullptr;
  const bool pic18 = IsPic18();
  for (int i = 0; i < Output->Count(); ++i) {
    const TQOBStructure &r = *Output->Items(i);
    if (r.Ints[0] == lrkRoutineStart) {
      routine = RoutineOfStart(r);
      // AssignRomAddresses does not look at this result; its own loop meets the same unknown
      // routine and reports it.
      if (!routine) return 1;
      // Starting at -1 makes CodeSize the offset of the last word or byte, so that RomAddress +
      // CodeSize is the inclusive end. Three words at 0x10 give CodeSize 2 and end 0x12.
      routine->CodeSize = -1;
      routine->CallCount = 0;
    } else if (routine && IsInstructionRecord(r)) {
      routine->CodeSize += InstructionSize(r);
      if (r.Ints[1] == (pic18 ? kPic18Call : kPic16Call)) ++routine->CallCount;
    }
  }
  return 0;
}

// Fixed routines are settled first and floating ones fill the gaps. Returns 0 on success, 1 for an
// unknown routine, a user abort in pass 2 or an exception, 2 for overlapping ORGs and 3 for an
// unusable address; once errors are counted it may return ErrorCount instead.
int32_t TNewLinker::AssignRomAddresses() {
  try {
    ComputeRoutineSizes();
    const bool pic18 = IsPic18();
    std::vector<std::pair<TLinkerObject *, TQOBStructure *>> fixed, floating;
    for (int i = 0; i < Output->Count(); ++i) {
      TQOBStructure *r = Output->Items(i);
      if (r->Ints[0] != lrkRoutineStart) continue;
      TLinkerObject *routine = RoutineOfStart(*r);
      if (!routine) {
        LinkError("Routine not found ", r->Strs[0]);
        return 1;
      }
      // The image names each routine's unit (the statistics window shows it).
      if (r->Strs[1].empty()) r->Strs[1] = ExtractFileName(routine->FileName);
      // Must come before the test below, because an ORG turns a floating routine into a fixed one.
      ApplyRoutineOrg(routine);
      if (routine->RomAddress < 0) {
        floating.emplace_back(routine, r);
        continue;
      }
      // A paged ROM takes a start past its end as one of its last page; but
      // no routine starts past the program memory (nor could the addresses
      // of its code be counted from there).
      if (McuInfo->PageOf(routine->RomAddress) == -1 || routine->RomAddress > McuInfo->RomSize()) {
        LinkErrorAt(routine, "Routine address cannot fit ", std::to_string(routine->RomAddress));
        return 3;
      }
      r->Ints[6] = routine->RomAddress;
      // All fixed routines get their end in this first loop, so that IsOrgFree in the second sees
      // every one of them, whatever their order.
      routine->RomEnd = routine->RomAddress + PlacementExtent(routine);
      fixed.emplace_back(routine, r);
    }
    int32_t result = 0;
    for (auto &[routine, r] : fixed) {
      routine->Placed = true;
      const int32_t address = routine->RomAddress;
      routine->RomEnd = address + PlacementExtent(routine);
      const std::string invalid = "Invalid ORG for \"" + routine->SourceName + "\" (0x" + IntToHex(uint32_t(address), 5) + ")";
      if (McuInfo->PageOf(address) == -1 || (pic18 && (address & 1))) {
        LinkErrorAt(routine, invalid);
        return 3;
      }
      // RomEnd includes the room for page selects, so a routine can be refused here although its
      // bare code would still fit in the page.
      if (McuInfo->PageOf(address) != McuInfo->PageOf(routine->RomEnd)) {
        if (!ReportRoutineLargerThanPage(routine))
          LinkErrorAt(routine, "Routine exceeds page boundaries", std::to_string(address));
        return 3;
      }
      if (!IsOrgFree(routine->SourceName, address, routine->RomEnd)) {
        LinkErrorAt(routine, invalid);
        // An overlap does not stop the loop, so the remaining fixed routines are checked too.
        result = 2;
      }
    }
    RebuildRomMap();
    const int32_t placed = PlaceFloatingRoutines(floating);
    if (placed != 0) return placed;
    if (ErrorCount != 0) return ErrorCount;
    if (!pic18) {
      // The order matters: selects can be chosen only when every routine has its page, packing
      // needs the true sizes that result, and pass 2 numbers the instructions from the final
      // addresses.
      InsertPageSelects();
      if (ErrorCount != 0) return ErrorCount;
      PackRoutines();
    }
    const int32_t pass2 = AssignRomAddressesPass2();
    return pass2 != 0 ? pass2 : result;
  } catch (const std::exception &) {
    return 1;
  }
}

int32_t TNewLinker::PlaceFloatingRoutines(std::vector<std::pair<TLinkerObject *, TQOBStructure *>> &Floating) {
  const bool pic18 = IsPic18();
  // Largest first, while the gaps are still big; routines of equal extent keep their order in
  // Output.
  std::stable_sort(Floating.begin(), Floating.end(),
                   [&](auto &a, auto &b) { return PlacementExtent(a.first) > PlacementExtent(b.first); });
  const int n = int(Floating.size());
  for (int i = 0; i < n; ++i) {
    auto [routine, r] = Floating[size_t(i)];
    const int32_t extent = PlacementExtent(routine);
    // The +1 turns the extent, an offset, into a count of words or bytes.
    int32_t address = FindFreeRom(extent + 1);
    if (address == -1) {
      // Behind everything else of every thread (the search above wants the
      // word behind a routine free as well), when the routine fits there: in
      // one page and below the end of the program memory. Otherwise it fits
      // nowhere.
      int32_t highest = -1;
      for (const TNamedList<TLinkerObject> *thread : {&InterruptThread, &LowInterruptThread, &MainThread})
        for (const auto &e : thread->Items())
          if (e.Object && e.Object != routine && e.Object->RomAddress >= 0)
            highest = std::max(highest, e.Object->RomEnd);
      // The next even address on PIC18: both 0x100 and 0x101 as highest give 0x102. With nothing
      // placed yet, address stays -1.
      if (highest >= 0) address = pic18 ? (highest + 2) & ~1 : highest + 1;
      const int64_t end = int64_t(address) + extent;
      if (address >= 0 && (end > McuInfo->RomSize() || McuInfo->PageOf(address) == -1 ||
                           McuInfo->PageOf(address) != McuInfo->PageOf(end)))
        address = -1;
    }
    if (address == -1) {
      if (!ReportRoutineLargerThanPage(routine)) LinkErrorAt(routine, "Not enough ROM", routine->SourceName);
      // The smaller routines that follow are still tried; the caller stops on ErrorCount.
      continue;
    }
    routine->RomAddress = address;
    routine->RomEnd = address + extent;
    r->Ints[6] = address;
    MarkRomUsed(address, routine->RomEnd);
    if (OnProgress && Progress("Addressing " + routine->SourceName, i, n - 1)) {
      ReportUserAbort();
      return ErrorCount;
    }
  }
  return 0;
}

// True means the error has been reported here; on false the caller gives its own message. A PIC16
// routine of 2041 words with three calls needs 2040 + 12 + 1 = 2053 words and is too large for a
// 2048-word page.
bool TNewLinker::ReportRoutineLargerThanPage(const TLinkerObject *Routine) {
  // The device's own pages: OrgAll may have cut them down for the moment,
  // which leaves the program short of ROM, not the routine too large.
  const std::vector<TRange> &pages = SavedPages.empty() ? McuInfo->Pages : SavedPages;
  int64_t largest = 0;
  for (const TRange &page : pages) largest = std::max<int64_t>(largest, int64_t(page.Hi) - page.Lo + 1);
  const int64_t size = int64_t(PlacementExtent(Routine)) + 1;
  if (largest <= 0 || size <= largest) return false;
  const char *unit = IsPic18() ? " bytes" : " words";
  std::string what = "Routine '" + Routine->SourceName + "' (" + std::to_string(int64_t(Routine->CodeSize) + 1) + unit;
  // A PIC16 routine with calls keeps room for the page selects around them.
  if (size != int64_t(Routine->CodeSize) + 1) what += ", " + std::to_string(size) + " with room for page selects";
  what += ") is larger than ";
  what += pages.size() > 1 ? "a code page" : "the program memory";
  LinkErrorAt(Routine, what, "(" + std::to_string(largest) + unit + ")");
  return true;
}

// Counts on from the address of each routine start by the size of each instruction. UpdateLabels
// reads these addresses, so it has to run later.
int32_t TNewLinker::AssignRomAddressesPass2() {
  int32_t running = 0;
  for (int i = 0; i < Output->Count(); ++i) {
    TQOBStructure &r = *Output->Items(i);
    if (r.Ints[0] == lrkRoutineStart) {
      if (TLinkerObject *routine = RoutineOfStart(r)) running = routine->RomAddress;
      r.Ints[6] = running;
    } else if (IsInstructionRecord(r)) {
      r.Ints[6] = running;
      running += InstructionSize(r);
    }
    if (OnProgress && Progress("Processing ROM addresses pass 2 " + r.Strs[1], i, Output->Count())) {
      ReportUserAbort();
      return 1;
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// PIC16 pages

std::vector<std::string> TNewLinker::PageSelectTexts(int FromPage, int ToPage) {
  std::vector<std::string> texts;
  // A page outside 0-3, such as the -1 of an address in no page, yields no selects.
  if (FromPage < 0 || FromPage > 3 || ToPage < 0 || ToPage > 3) return texts;
  for (const char *t : PageSelectTable[FromPage][ToPage])
    if (t) texts.emplace_back(t);
  return texts;
}

// Takes all records out of Output and rebuilds the list, which avoids an insertion in the middle
// for each select. Every exit must go through finish(), which appends the records not yet handled
// and puts the list back; a plain return would lose the program.
void TNewLinker::InsertPageSelects() {
  std::vector<TQOBStructure *> records = TakeRecords(*Output);
  std::vector<TQOBStructure *> out;
  out.reserve(records.size() + records.size() / 8);
  TLinkerObject *routine = nullptr;
  int page = -1;
  size_t i = 0;
  auto finish = [&]() {
    for (; i < records.size(); ++i) out.push_back(records[i]);
    PutRecords(*Output, out);
  };
  for (; i < records.size(); ++i) {
    TQOBStructure *r = records[i];
    const int32_t kind = r->Ints[0];
    if (kind == lrkRoutineStart) {
      routine = RoutineOfStart(*r);
      if (!routine) {
        LinkError("_INTERNAL_ERROR", r->Strs[0]);
        return finish();
      }
      // Drops the reserve of PlacementExtent. Only the selects really inserted are added again
      // below, and PackRoutines closes the gaps this leaves.
      routine->RomEnd = routine->RomAddress + routine->CodeSize;
      page = McuInfo->PageOf(r->Ints[6]);
    }
    if ((kind == lrkRoutineStart || IsInstructionRecord(*r)) && r->Ints[1] == kPic16Call && routine) {
      const TLinkerObject *target = FindRoutineByAsmName(Trim(r->Strs[0]));
      // A target that is no known routine is taken to be in the current page, so its call gets no
      // selects.
      const int targetPage = target ? McuInfo->PageOf(target->RomAddress) : page;
      if (targetPage != page) {
        const std::vector<std::string> before = PageSelectTexts(page, targetPage);
        // PCLATH is set back after the call, because the rest of the routine relies on its own
        // page. A call from page 0 to page 3 becomes BSF 3, BSF 4, CALL, BCF 3, BCF 4: four words
        // more.
        const std::vector<std::string> after = PageSelectTexts(targetPage, page);
        if (!before.empty() && !InsertSelectBefore(out, before, *r, -1)) return finish();
        out.push_back(r);
        for (const std::string &t : after)
          out.push_back(NewInstructionRecord(r->Ints[5], t, r->Ints[2], StartsText("BSF", t) ? kPic16Bsf : kPic16Bcf)
                            .release());
        routine->RomEnd += int32_t(before.size() + after.size());
        continue;
      }
    } else if (OnProgress && Progress("Processing ROM " + r->Strs[1], int(i), int(records.size()))) {
      ReportUserAbort();
      return finish();
    }
    out.push_back(r);
  }
  finish();
}

// Walks upwards in address order and moves each routine without a fixed address down behind its
// predecessor. The first one found stays where it is. Only routine addresses change here, so pass
// 2 must follow.
void TNewLinker::PackRoutines() {
  TLinkerObject *previous = NextRoutineAbove(0);
  while (previous) {
    TLinkerObject *next = NextRoutineAbove(previous->RomAddress);
    if (!next) break;
    if (!next->Placed) {
      const int32_t start = previous->RomEnd + 1;
      // The move must stay within the page, or the page selects already inserted would be wrong.
      // With the previous routine ending at 0x120, one at 0x130-0x150 moves by 0xF to 0x121-0x141.
      if (start < next->RomAddress && McuInfo->PageOf(start) == McuInfo->PageOf(next->RomAddress)) {
        const int32_t shift = next->RomAddress - start;
        next->RomAddress = start;
        next->RomEnd -= shift;
      }
    }
    previous = next;
  }
}

// ---------------------------------------------------------------------------
// Reset vector and labels

void TNewLinker::WriteResetVectorPic18() {
  TLinkerObject *main = FindRoutine("main");
  if (!main) return LinkError("_INTERNAL_ERROR", "main not found");
  auto jump = MakeInstruction(main->FileName, "GOTO\t" + (main->LinkName.empty() ? "_main" : main->LinkName),
                              main->Line, kPic18Goto);
  jump->Ints[6] = 0;
  Output->Insert(0, jump.release());
  TLinkerObject *interrupt = FindRoutine("interrupt");
  // The jump at 8, the high-priority interrupt vector, is written only when there are low-priority
  // routines as well as a routine "interrupt". The GOTO at 0 takes bytes 0-3, so the two do not
  // meet.
  if (!LowInterruptThread.Empty() && interrupt) {
    auto high = MakeInstruction(interrupt->FileName,
                                "GOTO\t" + (interrupt->LinkName.empty() ? "_interrupt" : interrupt->LinkName),
                                interrupt->Line, kPic18Goto);
    high->Ints[6] = 8;
    Output->Insert(1, high.release());
  }
}

void TNewLinker::WriteResetVectorPic16() {
  TLinkerObject *main = FindRoutine("main");
  if (!main) return LinkError("_INTERNAL_ERROR", " main not found");
  std::vector<std::pair<std::string, int32_t>> texts;
  // PCLATH is zero after reset, so only the set bits of main's page need an instruction, and page
  // 0 needs none. Page 3 gives the longest sequence, words 0-2, which stays below the interrupt
  // vector at 4.
  switch (McuInfo->PageOf(main->RomAddress)) {
    case 1: texts = {{"BSF\tPCLATH,3", kPic16Bsf}}; break;
    case 2: texts = {{"BSF\tPCLATH,4", kPic16Bsf}}; break;
    case 3: texts = {{"BSF\tPCLATH,4", kPic16Bsf}, {"BSF\tPCLATH,3", kPic16Bsf}}; break;
    default: break;
  }
  texts.emplace_back("GOTO\t" + main->LinkName, kPic16Goto);
  for (size_t i = 0; i < texts.size(); ++i) {
    auto r = MakeInstruction(main->FileName, texts[i].first, main->Line, texts[i].second);
    r->Ints[6] = int32_t(i);
    Output->Insert(int(i), r.release());
  }
}

// Runs backwards so that the address of the following instruction is already known at each label;
// labels in a row share it. A label with no instruction after it gets no table entry. The
// instruction addresses must be final.
void TNewLinker::UpdateLabels() {
  Labels.Clear();
  std::vector<int> found;  // label records that took an address, last first
  bool haveNext = false;
  int32_t next = 0;
  const int count = Output->Count();
  for (int i = count - 1; i >= 0; --i) {
    TQOBStructure &r = *Output->Items(i);
    if (Progress("Updating Labels ", count - 1 - i, count)) return ReportUserAbort();
    if (IsInstructionRecord(r)) {
      next = r.Ints[6];
      haveNext = true;
    } else if (r.Ints[0] == lrkLabel && i != count - 1 && haveNext) {
      r.Ints[6] = next;
      found.push_back(i);
    }
  }
  Labels.Reserve(found.size());
  // found holds the labels last first, so reading it in reverse enters them in program order.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    const TQOBStructure &r = *Output->Items(*it);
    Labels.Add(r.Strs[0], nullptr, r.Ints[6]);
  }
}

// Index does not move past an inserted call, so each new call goes in front of the one before: A,
// B in StartupCalls runs as B, A. Names without a routine are skipped. The calls add code, so
// routine sizes must be computed afterwards.
void TNewLinker::InsertStartupCalls(int Index) {
  const bool pic18 = IsPic18();
  int inserted = 0;
  for (int i = 0; i < StartupCalls.Count(); ++i) {
    TLinkerObject *routine = FindRoutine(StartupCalls[i]);
    if (!routine) continue;
    routine->Value = 1;
    while (Index < Output->Count() && Output->Items(Index)->Ints[0] == lrkSourceLine) ++Index;
    if (Index >= Output->Count()) return;
    auto call = std::make_unique<TQOBStructure>();
    // Copying the record at Index gives the call that record's source position; the fields that
    // make it an instruction are then overwritten.
    call->Assign(*Output->Items(Index));
    call->Ints[0] = lrkInstruction;
    call->Ints[1] = pic18 ? kPic18Call : kPic16Call;
    call->Strs[0] = routine->LinkName;
    call->Strs[1].clear();
    call->Strs[2].clear();
    call->Strs[4].clear();
    Output->Insert(Index, call.release());
    ++inserted;
  }
  // The NOP goes in front of all the startup calls, and only where at least one was inserted.
  if (McuInfo && McuInfo->IcdBuild() && inserted > 0 && Index < Output->Count()) {
    auto nop = std::make_unique<TQOBStructure>();
    nop->Assign(*Output->Items(Index));
    nop->Ints[0] = lrkInstruction;
    nop->Ints[1] = pic18 ? kPic18Nop : kPic16Nop;
    for (auto &s : nop->Strs) s.clear();
    Output->Insert(Index, nop.release());
  }
}
