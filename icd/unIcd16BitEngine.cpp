/*
 * Turns the debugger's run and read requests for a 16-bit target into ICD command frames, with
 * host-side mirrors of RAM, program memory and EEPROM in between. Edits change a mirror and mark
 * bytes dirty; ServeRun later sends those bytes, programs the address comparators, sends the
 * breakpoint block and starts the target. The reads gather data apart from the mirror and store it
 * only when the transfers are through or were aborted. Redirect, the RAM write-back and ReadRam
 * all depend on XYMemoryStart, so it must be set before them, and the table hooks must have copied
 * the breakpoints before a run.
 */
#include "unIcd16BitEngine.h"

#include <algorithm>
#include <cmath>


namespace {

//                    family          sub ds3    lowest      above  clock    divisor  D     E     +E  RAM    words comp EEPROM
constexpr TIcd16BitMember Members[5] = {
    {Family24FJ, 0, false, 0x01060914, false, 16000, 16002, 10.8, 11.2, 0, 18432, 29, 4, false},
    {Family24HJ, 1, false, 0x01060914, false, 16000, 16002, 11.5, 11.8, 0, 18432, 29, 4, false},
    {Family33FJ, 2, false, 0x01060914, false, 16000, 16002, 11.5, 11.8, 0, 18432, 29, 4, false},
    {Family30F, 3, true, 0x01060C00, true, 32000, 32005, 20.1, 28.8, -1, 10240, 11, 2, true},
    {Family30FSmps, 4, true, 0x01060C00, true, 16000, 16002, 10.8, 11.2, 1, 10240, 29, 4, false},
};

// The registers the debug executive keeps in its context area while the
// target is halted: first register address, last, offset in the area.
struct TContextRow {
  // Both ends are inclusive byte addresses: the W0..W5 row covers 12 bytes at offsets 8..19, just
  // below the next row's 20.
  uint32_t First, Last, Offset;
};
constexpr TContextRow ContextRows[5] = {
    {0x000, 0x00B, 8},   // W0..W5
    {0x018, 0x01B, 20},  // W12, W13
    {0x01E, 0x021, 24},  // W15, SPLIM
    {0x032, 0x033, 28},  // TBLPAG
    {0x042, 0x043, 30},  // SR
};

}  // namespace

// The first row doubles as the fallback, so the reference is valid for any family; it points into
// a static table, which lets the engine hold it for life.
const TIcd16BitMember &Icd16BitMember(int32_t Family) {
  for (const TIcd16BitMember &m : Members)
    if (m.Family == Family) return m;
  return Members[0];
}

// With numerator 16000, a count of 16000 passes 4.0 on to the text and a count of 1600 passes
// 40.0.
std::string Icd16BitFrequencyText(double Numerator, uint32_t Count) {
  return Count == 0 ? "" : ClockFrequencyText(Numerator / double(Count) * 4.0);
}

// For the dsPIC30F row a count of 32005 gives D = round(20.1) = 20 and E = round(28.8) - 1 = 28.
std::array<int32_t, 2> Icd16BitTiming(const TIcd16BitMember &m, uint32_t Count) {
  // nearbyint rounds ties to even in the default rounding mode.
  int32_t d = int32_t(std::nearbyint(double(Count) / m.TimingDivisor * m.DFactor));
  int32_t e = int32_t(std::nearbyint(double(Count) / m.TimingDivisor * m.EFactor)) + m.EOffset;
  // The zero tests follow the offset on purpose: an E that rounds to 1 drops to 0 with an offset
  // of -1 and is raised to 1 again here.
  if (d == 0) d = 1;
  if (e == 0) e = 1;
  return {d, e};
}

// ----------------------------------------------------------- code mirror

uint16_t TPagedCodeMirror::Get(uint32_t Address) const {
  if (Address >= Size) return 0;
  // Address 0x12345 is cell 0x2345 of page 1. A page that was never stored to reads as 0 and is
  // not allocated by reading.
  const auto &page = FPages[Address / PageCells];
  return page ? (*page)[Address % PageCells] : 0;
}

void TPagedCodeMirror::Set(uint32_t Address, uint16_t Value) {
  if (Address >= Size) return;
  auto &page = FPages[Address / PageCells];
  if (!page) page = std::make_unique<std::array<uint16_t, PageCells>>();
  if (!page) return;
  (*page)[Address % PageCells] = Value;
}

size_t TPagedCodeMirror::PagesAllocated() const {
  return size_t(std::count_if(FPages.begin(), FPages.end(), [](const auto &p) { return p != nullptr; }));
}

// ---------------------------------------------------------------- engine

TForm_ICD16Bit::TForm_ICD16Bit(TForm_Dbg &Dbg, TForm_USB &Usb, int32_t Family)
    : TIcdLead9Engine(Dbg, Usb, Family, Icd16BitMember(Family).SubFamily, Icd16BitMember(Family).RamSize,
                      Icd16BitMember(Family).HasEeprom ? 4096 : 0, EmptyAddress16Bit, ContextAreaSize),
      Member(Icd16BitMember(Family)),
      DebugRegisters(size_t(Icd16BitMember(Family).DebugWords), 0) {
  // With no hardware breakpoints set yet, a single user breakpoint already makes ServeRun choose
  // stepping in run mode 1.
  HardwareBreakpoints = 0;
  DataMemorySize = 0;
  ProgramMemorySize = 0;
  RunMode = 0;
  // The arrays start out as zeros, and 0 is a real program address, so they need the empty address
  // before the first run.
  ClearEngineBreakpoints();
}

// Maps a register byte to the place the debug executive restores it from, and returns other
// addresses unchanged. With XYMemoryStart 0x800, W15's low byte at 0x01E becomes 0x800 + 24 =
// 0x818.
uint32_t TForm_ICD16Bit::Redirect(uint32_t p) const {
  for (const TContextRow &r : ContextRows)
    if (p >= r.First && p <= r.Last) p = XYMemoryStart + r.Offset + (p - r.First);
  return p;
}

// Stores one edited byte in the mirror and marks it for the write-back in ServeRun; nothing is
// sent here. Addresses outside the mirror and bytes of kind 0, which ApplyDevice gives to unused
// ranges, are ignored.
void TForm_ICD16Bit::SetRamByte(uint32_t Address, uint8_t Value) {
  if (Address >= RamMirror.size()) return;
  const uint32_t p = RamMap[Address];
  if (p >= RamMirror.size() || RamKind[p] == 0) return;
  if (RamMirror[p] == Value) {
    SetDirty(RamDirty, p, false);
  } else {
    // A redirected edit changes only the context-area byte; the register's own mirror byte is
    // refreshed when ReadRam copies the context area back.
    const uint32_t t = Redirect(p);
    if (t == p) {
      RamMirror[p] = Value;
      SetDirty(RamDirty, p, true);
    } else if (t < RamMirror.size()) {
      if (RamMirror[t] == Value) {
        SetDirty(RamDirty, t, false);
      } else {
        RamMirror[t] = Value;
        SetDirty(RamDirty, t, true);
      }
    }
  }
  // The debug executive's own bytes 0x800..0x807 and 0x820..0x82F are never
  // written back.
  for (size_t b : {256u, 260u, 261u})
    if (b < RamDirty.size()) RamDirty[b] = 0;
}

uint16_t TForm_ICD16Bit::EepromWord(uint32_t Address) const {
  if (!Member.HasEeprom || EepromSize == 0) return 0;
  // The subtraction is unsigned, so an address below EepromStart wraps to a huge k and fails the
  // same test as one too high. The limit 4094 leaves room for the high byte at k + 1.
  const uint32_t k = (Address & ~1u) - uint32_t(EepromStart);
  if (k > 4094) return 0;
  return uint16_t(EepromMirror[k + 1] << 8 | EepromMirror[k]);
}

void TForm_ICD16Bit::SetEepromWord(uint32_t Address, uint16_t Value) {
  if (!Member.HasEeprom || EepromSize == 0) return;
  const uint32_t k = (Address & ~1u) - uint32_t(EepromStart);
  if (k > 4094) return;
  EepromMirror[k] = uint8_t(Value);
  EepromMirror[k + 1] = uint8_t(Value >> 8);
  // Both bytes are marked because the write command carries a whole word.
  SetDirty(EepromDirty, k, true);
  SetDirty(EepromDirty, k + 1, true);
}

void TForm_ICD16Bit::SetEepromSize(int32_t Size) {
  if (!Member.HasEeprom) return;
  Size = std::clamp(Size, 0, 4096);
  EepromSize = Size;
  // The EEPROM ends at 0x7FFFFF whatever its size, so the start moves instead: 1024 bytes begin at
  // 0x7FFC00.
  EepromStart = 0x800000 - Size;
}

// Rebuilds the RAM model from scratch: each byte is plain RAM (1) first, then SFR words become 2,
// then unused ranges become 0. The unused ranges come last so that they win where they overlap an
// SFR.
void TForm_ICD16Bit::ApplyDevice(const TDEVchipData *Dev) {
  if (!Dev) return;
  const uint32_t limit = uint32_t(RamKind.size()) - 1;
  for (size_t a = 0; a < RamMap.size(); ++a) RamMap[a] = uint16_t(a);
  std::fill(RamKind.begin(), RamKind.end(), 1);
  for (const TSfrEntry &s : Dev->SFRRegs)
    if (s.Address + 1 <= limit) RamKind[s.Address] = RamKind[s.Address + 1] = 2;
  for (int32_t i = 0; i < Dev->UnusedRegs.Count && i < TRegRangeGroup::MaxRanges; ++i) {
    const TRegRange &r = Dev->UnusedRegs.Ranges[size_t(i)];
    for (uint32_t a = r.Low; a <= r.High && a <= limit; ++a) RamKind[a] = 0;
  }
}

TProgrammerMsgSlot &TForm_ICD16Bit::BroadcastSlot() {
  return Member.DsTervanto3Slot ? FDbg.MsgSlotDsTervanto3 : FDbg.MsgSlotLowVoltage;
}

// For the two dsPIC30F rows the listed version itself is refused; the other three accept it.
bool TForm_ICD16Bit::VersionAccepted(uint32_t Version) const {
  return Member.VersionAboveOnly ? Version > Member.LowestVersion : Version >= Member.LowestVersion;
}

// Gives -7 for a failed transfer and -8 when the clock query was answered with a nonzero status,
// so the caller can tell a broken link from a target without a usable clock.
int32_t TForm_ICD16Bit::AfterEnter() {
  uint8_t status = 0;
  uint32_t count = 0;
  if (!QueryClock(status, count)) return -7;
  if (status != 0) {
    Command(IcdPayload({0x01, 0x02}), 0);
    FUsb.WaitSeconds(0.1);
    return -8;
  }
  LastClockCount = count;
  if (FDbg.OnFrequencyText && count != 0) FDbg.OnFrequencyText(Icd16BitFrequencyText(Member.ClockNumerator, count));
  const auto [d, e] = Icd16BitTiming(Member, count);
  return Command(IcdPayload({0x07, d & 0xFF, e & 0xFF}), 0) ? 0 : -7;
}

// ------------------------------------------------------------ breakpoints

void TForm_ICD16Bit::ClearEngineBreakpoints() {
  UserBreakpointCount = CallBreakpointCount = 0;
  UserBreakpoints.fill(EmptyAddress);
  CallBreakpoints.fill(EmptyAddress);
  RangeBreakpoints.fill(EmptyAddress);
}

// Packs the active entries to the front, so the count also bounds the valid slots. ServeRun hands
// comparators to the first of them, and entries beyond the 16 slots are dropped.
void TForm_ICD16Bit::UserTableHook() {
  // The active entries, in the table's (address) order.
  UserBreakpointCount = 0;
  UserBreakpoints.fill(EmptyAddress);
  for (const TBreakRec &b : FDbg.StdDbgRec.UserBreaks)
    if (b.Active && UserBreakpointCount < UserBreakpoints.size())
      UserBreakpoints[UserBreakpointCount++] = uint32_t(b.Address);
}

void TForm_ICD16Bit::CallTableHook() {
  CallBreakpointCount = 0;
  CallBreakpoints.fill(EmptyAddress);
  for (size_t i = 0; i < CallBreakpoints.size(); ++i) {
    const TBreakRec &b = FDbg.StdDbgRec.CallBreaks[i];
    // The dispatcher's empty marker can differ from this engine's, so empty entries are skipped
    // and the slots keep EmptyAddress from the fill above.
    if (uint32_t(b.Address) != FDbg.EmptyBreakAddress) CallBreakpoints[CallBreakpointCount++] = uint32_t(b.Address);
  }
}

// Unlike the call entries, these keep their positions: slot 0 and slot 1 may have separate roles,
// so an empty first entry must not pull the second one forward.
void TForm_ICD16Bit::RangeTableHook() {
  RangeBreakpoints.fill(EmptyAddress);
  for (size_t i = 0; i < RangeBreakpoints.size(); ++i) {
    const TBreakRec &b = FDbg.StdDbgRec.RangeBreaks[i];
    if (uint32_t(b.Address) != FDbg.EmptyBreakAddress) RangeBreakpoints[i] = uint32_t(b.Address);
  }
}

// Lays out 16 user, 8 call and 2 range addresses at 3 bytes each, low byte first, in bytes 0..77;
// the rest stays 0. Address 0x012346 becomes 46 23 01, an empty slot FE FF 7F. Sum covers the full
// 256 bytes and goes into the run command.
std::array<uint8_t, 256> TForm_ICD16Bit::BreakpointBlock(uint16_t &Sum) const {
  std::array<uint8_t, 256> block{};
  size_t at = 0;
  auto put = [&](uint32_t a) {
    block[at++] = uint8_t(a & 0xFE);
    block[at++] = uint8_t(a >> 8);
    block[at++] = uint8_t((a >> 16) & 0x7F);
  };
  for (uint32_t a : UserBreakpoints) put(a);
  for (uint32_t a : CallBreakpoints) put(a);
  for (uint32_t a : RangeBreakpoints) put(a);
  Sum = BlockSum(block);
  return block;
}

// -------------------------------------------------------------------- run

int32_t TForm_ICD16Bit::ServeRun(bool FromReset) {
  if (!SessionActive) return -1;
  Running = false;
  if (FromReset) {
    // The reset path sends no mirror data; dirty bytes keep their marks for a later run.
    if (!Command(IcdPayload({0x03, 0x00}), 0)) return -7;
  } else {
    // Dirty-map bytes expand whole: the write-back ends at a multiple of 8.
    const uint32_t end = std::min<uint32_t>(uint16_t(XYMemoryStart + DataMemorySize), uint32_t(RamMirror.size()));
    if (!WriteDirtySegments(end & ~7u, TSegmentHeader::CountLowHigh)) return -7;
    if (Member.HasEeprom && !WriteDirtyEeprom()) return -7;
  }
  SetSteppingFlag(false);
  // The debug-register block as the target has it, then this run's words.
  const int32_t words = Member.DebugWords;
  std::vector<uint8_t> bytes(size_t(2 * words), 0);
  // The block is read first because the tables below set only some of the words; the others must
  // go back as the target had them.
  if (!ReadDebugBlock(IcdPayload({0x00, 0x00, words, 0x00}), 2 * words, bytes)) return -7;
  std::vector<uint16_t> &r = DebugRegisters;
  for (int32_t i = 0; i < words; ++i) r[size_t(i)] = uint16_t(bytes[size_t(2 * i)] | bytes[size_t(2 * i + 1)] << 8);
  // Comparator i: the enable bit in R2, its control byte, its two address words.
  struct TComparator {
    uint16_t Enable;
    size_t ControlWord;
    bool HighByte;
    size_t First, Second;
  };
  static constexpr TComparator Wide[4] = {
      {0x100, 3, true, 7, 8}, {0x200, 3, false, 10, 11}, {0x400, 4, true, 13, 14}, {0x800, 4, false, 16, 17}};
  static constexpr TComparator Narrow[2] = {{0x800, 3, true, 6, 7}, {0x400, 3, false, 9, 10}};
  const TComparator *comparators = Member.Comparators == 2 ? Narrow : Wide;
  if (Member.Comparators == 2) {
    static constexpr std::pair<size_t, uint16_t> Fixed[] = {{2, 0}, {3, 0x3737}, {4, 0x3030}, {5, 0xFFFF}, {6, 0},
                                                            {7, 0},  {8, 0xFFFF}, {9, 0},     {10, 0}};
    for (const auto &[i, v] : Fixed) r[i] = v;
  } else {
    static constexpr std::pair<size_t, uint16_t> Fixed[] = {
        {2, 0},      {3, 0x3737}, {4, 0x3737}, {5, 0x3030}, {6, 0x0FFF}, {7, 0},  {8, 0},  {9, 0x0FFF}, {10, 0},
        {11, 0},     {12, 0x0FFF}, {13, 0},    {14, 0},     {15, 0x0FFF}, {16, 0}, {17, 0}, {24, 0},     {25, 0},
        {27, 0x0082}};
    // Clearing word 2 drops the enable bits of the previous run, so only comparators programmed
    // below are active.
    for (const auto &[i, v] : Fixed) r[i] = v;
  }
  int32_t programmed = 0;
  if (RunMode == 1 || RunMode == 16) {
    // Comparators are used only if every user breakpoint fits; otherwise the run falls back to
    // stepping, which checks them all.
    if (RunMode == 1 && UserBreakpointCount > 0 && UserBreakpointCount <= HardwareBreakpoints) {
      for (int32_t i = 0; i < UserBreakpointCount && i < Member.Comparators; ++i) {
        const TComparator &c = comparators[i];
        const uint32_t a = UserBreakpoints[size_t(i)];
        r[2] = uint16_t(r[2] | c.Enable);
        // Two comparators share one control word, so only this one's byte is replaced: 0x3737
        // becomes 0x0C37 for the high byte. Address 0x012346 then splits into the words 0x0001 and
        // 0x2346.
        r[c.ControlWord] = c.HighByte ? uint16_t((r[c.ControlWord] & 0x00FF) | 0x0C00)
                                      : uint16_t((r[c.ControlWord] & 0xFF00) | 0x000C);
        r[c.First] = uint16_t((a >> 16) & 0x7F);
        r[c.Second] = uint16_t(a & 0xFFFE);
        ++programmed;
      }
    }
    if (UserBreakpointCount > HardwareBreakpoints) SetSteppingFlag(true);
  }
  if (RunMode == 2 || RunMode == 4 || RunMode == 8 || RunMode == 16) SetSteppingFlag(true);
  for (int32_t i = 0; i < words; ++i) {
    bytes[size_t(2 * i)] = uint8_t(r[size_t(i)]);
    bytes[size_t(2 * i + 1)] = uint8_t(r[size_t(i)] >> 8);
  }
  if (!WriteDebugBlock(bytes, IcdPayload({0x00, 0x00, words, 0x00}))) return -7;
  if (!SendStepOutFlag(RunMode == 16)) return -7;
  uint16_t bs = 0;
  const std::array<uint8_t, 256> breaks = BreakpointBlock(bs);
  const uint32_t s = StopAddress;
  // The payload carries the counts, the number of comparators in use, the stop address low byte
  // first, and the block's sum, which must belong to the block sent with it.
  const std::string run = IcdPayload({0x06, StepFlag ? 4 : 8, FreezeFlag ? 1 : 0, UserBreakpointCount, CallBreakpointCount,
                                   RunMode, programmed, int(s & 0xFF), int((s >> 8) & 0xFF), int((s >> 16) & 0xFF),
                                   bs & 0xFF, bs >> 8});
  if (!SendBlock(breaks, run)) return -7;
  Running = true;
  return 0;
}

bool TForm_ICD16Bit::WriteDirtyEeprom() {
  if (EepromSize == 0) return true;
  for (int32_t k = 0; k + 1 < EepromSize && k + 1 < int32_t(EepromMirror.size()); k += 2) {
    // One dirty byte is enough to send the pair, with the clean byte taken from the mirror.
    if (!Dirty(EepromDirty, uint32_t(k)) && !Dirty(EepromDirty, uint32_t(k + 1))) continue;
    const uint32_t a = uint32_t(EepromStart + k);
    if (!Command(IcdPayload({0x04, 0x0D, int(a & 0xFF), int((a >> 8) & 0xFF), int((a >> 16) & 0xFF),
                          EepromMirror[size_t(k)], EepromMirror[size_t(k + 1)]}),
                 0) ||
        Reply9().Status != 0)
      return false;
  }
  return true;
}

std::string TForm_ICD16Bit::EepromWriteCommand(uint32_t Address, uint8_t Value) const {
  return IcdPayload({0x04, 0x0D, int(Address & 0xFF), int((Address >> 8) & 0xFF), int((Address >> 16) & 0xFF), Value, 0});
}

// ------------------------------------------------------------------ reads

int32_t TForm_ICD16Bit::ReadRam(bool IncludeSfr, uint16_t First, uint16_t Last) {
  AbortTransfer = false;
  ProgressPercent = 0;
  int64_t done = 0;
  int64_t total = int64_t(Last) - First + 1 + (IncludeSfr ? XYMemoryStart : 0);
  std::vector<uint8_t> image = RamMirror;
  auto read = [&](uint32_t a, uint32_t n) {
    if (!Command(IcdPayload({0x04, 0x02, int(a & 0xFF), int(a >> 8), int(n & 0xFF), int(n >> 8)}), int32_t(n)) ||
        Reply9().Status != 0)
      return false;
    for (uint32_t i = 0; i < n && a + i < image.size(); ++i) image[a + i] = Reply9().Data[i];
    return true;
  };
  if (RamStart < Last) {
    // The range is widened to whole words: 0x801..0x900 becomes 0x800..0x901, read as 256 and then
    // 2 bytes, if RamStart is not above 0x800.
    const uint32_t first = std::max<uint32_t>(First, RamStart) & ~1u, last = uint32_t(Last) | 1u;
    total = int64_t(last) - first + 1 + (IncludeSfr ? XYMemoryStart : 0);
    for (uint32_t a = first; a < last;) {
      const uint32_t n = std::min<uint32_t>(last - a + 1, 256);
      if (!read(a, n)) {
        ProgressPercent = 0;
        return -7;
      }
      a += n;
      done += n;
      ProgressPercent = IcdPercent(done, total);
      FUsb.Clock().Pump();
      if (AbortTransfer) break;
    }
  }
  auto aborted = [&] {
    RamMirror = image;  // what arrived
    ProgressPercent = 0;
    return 0;
  };
  if (AbortTransfer) return aborted();
  if (IncludeSfr) {
    for (uint32_t page = 0; page < uint32_t(XYMemoryStart >> 8); ++page) {
      if (!read(SfrStart + page * 256, 256)) {
        ProgressPercent = 0;
        return -7;
      }
      done += 256;
      ProgressPercent = IcdPercent(done, total);
      FUsb.Clock().Pump();
      if (AbortTransfer) return aborted();
    }
    if (!read(XYMemoryStart, ContextAreaSize)) {
      ProgressPercent = 0;
      return -7;
    }
    // The reverse of Redirect: the saved values are copied over the register addresses, so the
    // mirror shows the halted program's registers rather than what the SFR read returned there.
    for (const TContextRow &r : ContextRows)
      for (uint32_t reg = r.First; reg <= r.Last; ++reg) {
        const uint32_t from = XYMemoryStart + r.Offset + (reg - r.First);
        if (from < image.size() && reg < image.size()) image[reg] = image[from];
      }
  }
  RamMirror = std::move(image);
  ProgressPercent = 0;
  std::fill(RamDirty.begin(), RamDirty.end(), 0);
  return 0;
}

int32_t TForm_ICD16Bit::ReadCode(int32_t First, int32_t Last) {
  AbortTransfer = false;
  ProgressPercent = 0;
  // Blocks cover 128 addresses, and both ends are widened to whole blocks: 0x100..0x180 reads
  // blocks 2 and 3.
  const int32_t fb = std::clamp(First, 0, 0x7FFFFF) >> 7, lb = std::clamp(Last, 0, 0x7FFFFF) >> 7;
  const int64_t total = int64_t(lb - fb + 1) * 128;
  int64_t done = 0;
  // Blocks are kept until the read ends, so a failed transfer leaves the
  // mirror as it was.
  std::vector<std::pair<uint32_t, std::array<uint8_t, 192>>> blocks;
  for (int32_t b = fb; b <= lb; ++b) {
    const uint32_t a = uint32_t(b) * 128;
    if (!Command(IcdPayload({0x04, 0x0B, int(a & 0xFF), int((a >> 8) & 0xFF), int((a >> 16) & 0xFF), 0x40}), 192) ||
        Reply9().Status != 0) {
      ProgressPercent = 0;
      return -7;
    }
    blocks.emplace_back(a, std::array<uint8_t, 192>{});
    std::copy_n(Reply9().Data.begin(), 192, blocks.back().second.begin());
    done += 128;
    ProgressPercent = IcdPercent(done, total);
    FUsb.Clock().Pump();
    if (AbortTransfer) break;
  }
  for (const auto &[a, data] : blocks)
    for (uint32_t k = 0; k < 64; ++k) {
      // Three bytes make one instruction: the low word goes to the even address, the upper byte to
      // the odd one. Bytes 3, 4 and 5 of a block at 0x100 land in 0x102 and 0x103.
      CodeMirror.Set(a + 2 * k, uint16_t(data[3 * k] | data[3 * k + 1] << 8));
      CodeMirror.Set(a + 2 * k + 1, data[3 * k + 2]);
    }
  ProgressPercent = 0;
  return 0;
}

int32_t TForm_ICD16Bit::ReadEeprom(uint32_t First, uint32_t Last) {
  if (!Member.HasEeprom || EepromSize == 0 || First > Last) return 0;
  AbortTransfer = false;
  ProgressPercent = 0;
  First &= ~1u;
  Last |= 1u;
  std::vector<uint8_t> image = EepromMirror;
  for (uint32_t a = First; a < Last;) {
    const uint32_t n = std::min<uint32_t>(Last - a + 1, 256);
    // The command counts words while the reply is counted in bytes, so a full block asks for 128
    // and expects 256.
    if (!Command(IcdPayload({0x04, 0x0C, int(a & 0xFF), int((a >> 8) & 0xFF), int((a >> 16) & 0xFF), int(n / 2)}),
                 int32_t(n)) ||
        Reply9().Status != 0) {
      ProgressPercent = 0;
      return -7;
    }
    for (uint32_t i = 0; i < n; ++i) {
      // Addresses outside the mirror, including those below EepromStart that wrap around, are read
      // but not stored.
      const uint32_t k = a + i - uint32_t(EepromStart);
      if (k < image.size()) image[k] = Reply9().Data[i];
    }
    a += n;
    ProgressPercent = IcdPercent(a - First, Last - First);
    FUsb.Clock().Pump();
    if (AbortTransfer) break;
  }
  EepromMirror = std::move(image);
  ProgressPercent = 0;
  std::fill(EepromDirty.begin(), EepromDirty.end(), 0);
  return 0;
}
