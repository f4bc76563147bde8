#include "UnMcuInfo.h"

#include <algorithm>
#include <climits>
#include <filesystem>

#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace {

// Limits that keep a malformed map from exhausting memory: PIC data memory
// has at most a few thousand addresses, so a declared range wider than this
// (split into 255-address pieces) or an index beyond these is ignored.
constexpr int64_t kMaxRangeSpan = int64_t(1) << 20;
constexpr int32_t kMaxIndex = 4095;

constexpr int32_t kPiece = 255;  // addresses per split RAM or bad-RAM piece

bool Overlaps(const TRange &r, int64_t lo, int64_t hi) { return r.Lo <= hi && lo <= r.Hi; }

// The number after the first `skip` characters of a word such as "BANK3"
// or "I1": 0 when the rest is not a number.
int32_t IndexAfter(const std::string &word, size_t skip) {
  if (word.size() <= skip) return 0;
  return TryTextToInt(std::string_view(word).substr(skip)).value_or(0);
}

}  // namespace

// ---------------------------------------------------------------------------
// TRange, TRamRange

void TRange::SetBounds(int32_t lo, int32_t hi) {
  Lo = lo;
  Hi = hi;
}

void TRamRange::SetBounds(int32_t lo, int32_t hi) {
  TRange::SetBounds(lo, hi);
  FreeMap.reset();
  const int64_t last = std::min<int64_t>(int64_t(hi) - lo, 255);
  for (int64_t k = 0; k <= last; ++k) FreeMap.set(size_t(k));
}

void TRamRange::MarkUsed(int64_t Address) {
  const int64_t k = Address - Lo;
  if (k >= 0 && k < 256) FreeMap.reset(size_t(k));
}

bool TRamRange::IsFree(int64_t Address) const {
  const int64_t k = Address - Lo;
  return Contains(Address) && k < 256 && FreeMap.test(size_t(k));
}

int32_t TRamRange::FirstFreeFrom(int64_t From) const {
  const int64_t first = std::max<int64_t>(From - Lo, 0);
  const int64_t last = std::min<int64_t>(int64_t(Hi) - Lo, 255);
  for (int64_t k = first; k <= last; ++k)
    if (FreeMap.test(size_t(k))) return int32_t(Lo + k);
  return -1;
}

bool TRamRange::FindFree(int32_t &Address) const {
  if (Address >= 0) return IsFree(Address);
  const int32_t a = FirstFreeFrom(Lo);
  if (a < 0) return false;
  Address = a;
  return true;
}

// ---------------------------------------------------------------------------
// Life cycle

TMcuInfo::TMcuInfo() { Clear(); }

void TMcuInfo::Clear() {
  SetIcdBuild(false);
  IcdSupported = 0;
  GprEnd = 0;
  SavedPage.reset();
  RamSnapshot.clear();
  RamRanges.clear();
  BadRamRanges.clear();
  FBadRamMerged.clear();
  IcdBadRamRanges.clear();
  FIcdBadMerged.clear();
  Banks.clear();
  AccessBankLow = TRange();
  AccessBankHigh = TRange();
  StackRange = TRamRange();
  Interrupts.clear();
  ProcStack = 0;
  Libraries.Clear();
  IcdStart = -1;
  IcdLayout = 0;
  IcdHwBreakpoints = 1;
  EepromSize = 0;
  CalibrationWord = -1;
  SpecialRegisters.clear();
  ResetValues.clear();
  ImplementedBits.clear();
  RegisterMirrors.clear();
  ConfigResets.clear();
  ConfigDefaults.clear();
  Pages.clear();
  MappedMemory.clear();
  PagedRom = 0;
}

// ---------------------------------------------------------------------------
// Reading a map
//
// A statement word is followed by its arguments in a fixed token order,
// e.g. setbank ( BANKn , lo , hi ). The handlers step one token at a time and
// take the token at each argument's place without checking the punctuation
// between them; a token that is not a number reads as 0 unless said
// otherwise. The walk itself passes over every token that is no statement.

int32_t TMcuInfo::LoadFromFile(const std::string &Path) {
  Clear();
  const std::string resolved = ResolveCaseInsensitive(Path);
  if (resolved.empty()) return lfMissing;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(resolved, ec)) return lfUnreadable;
  std::string bytes;
  if (!ReadWholeFile(resolved, bytes)) return lfUnreadable;
  LoadFromText(bytes);
  return lfOk;
}

void TMcuInfo::LoadFromText(const std::string &Text) {
  Clear();
  // Every line keeps its place, so token positions still tell the line; only
  // what follows a leading "#pragma" survives.
  std::vector<std::string> lines = SplitLines(Text);
  for (std::string &line : lines) {
    std::string t = Trim(line);
    line = t.rfind("#pragma", 0) == 0 ? t.substr(7) : std::string();
  }
  Parser.SetLine(JoinLinesCrLf(lines));
  Parser.Prime();
  // The current token after Prime is the one of the previous text (or the
  // empty one of construction), so the walk starts with a step.
  do {
    Parser.Next();
    RunStatement();
  } while (!Parser.AtEnd());
  IndexBadRam();
}

int32_t TMcuInfo::NextNumber() {
  Parser.Next();
  return TryTextToInt(Parser.CurrentToken.Text).value_or(0);
}

// "( lo , hi )": leaves the current token on hi.
void TMcuInfo::ReadRange(int32_t &Lo, int32_t &Hi) {
  Parser.Next();  // (
  Lo = NextNumber();
  Parser.Next();  // ,
  Hi = NextNumber();
}

// "( n )" with both parentheses in place and n a number: true and Value set.
bool TMcuInfo::ReadCheckedValue(int32_t &Value) {
  Parser.Next();
  const bool open = Parser.CurrentToken.Text == "(";
  Parser.Next();
  const std::optional<int32_t> n = TryTextToInt(Parser.CurrentToken.Text);
  Parser.Next();
  const bool close = Parser.CurrentToken.Text == ")";
  if (!open || !close || !n) return false;
  Value = *n;
  return true;
}

// Appends lo..hi as pieces of 255 addresses (lo..lo+254, then on from
// lo+255) and a last piece for the rest. Reversed or huge ranges are
// ignored.
void TMcuInfo::AppendSplit(std::vector<TRange> *Plain, std::vector<TRamRange> *Ram, int32_t Lo,
                           int32_t Hi) {
  if (Hi < Lo || int64_t(Hi) - Lo + 1 > kMaxRangeSpan) return;
  int64_t lo = Lo;
  while (Hi - lo + 1 >= 256) {
    if (Plain) Plain->emplace_back(int32_t(lo), int32_t(lo + kPiece - 1));
    if (Ram) Ram->emplace_back(int32_t(lo), int32_t(lo + kPiece - 1));
    lo += kPiece;
  }
  if (Plain) Plain->emplace_back(int32_t(lo), Hi);
  if (Ram) Ram->emplace_back(int32_t(lo), Hi);
}

void TMcuInfo::RunStatement() {
  const std::string word = Parser.CurrentToken.LowerText;
  int32_t lo = 0, hi = 0;
  if (word == "setramspace") {
    ReadRange(lo, hi);
    AppendSplit(nullptr, &RamRanges, lo, hi);
  } else if (word == "setbadramscope") {
    ReadRange(lo, hi);
    AppendSplit(&BadRamRanges, nullptr, lo, hi);
  } else if (word == "icdbadramscope") {
    ReadRange(lo, hi);
    if (lo <= hi) IcdBadRamRanges.emplace_back(lo, hi);
  } else if (word == "setbank" || word == "setpage") {
    Parser.Next();  // (
    Parser.Next();
    const int32_t n = IndexAfter(Parser.CurrentToken.Text, 4);
    Parser.Next();  // ,
    lo = NextNumber();
    Parser.Next();  // ,
    hi = NextNumber();
    std::vector<TRange> &list = word == "setbank" ? Banks : Pages;
    if (n < 0 || n > kMaxIndex) return;
    if (list.size() <= size_t(n)) list.resize(size_t(n) + 1);
    list[size_t(n)].SetBounds(lo, hi);
  } else if (word == "setaccessbanklow") {
    ReadRange(lo, hi);
    AccessBankLow.SetBounds(lo, hi);
  } else if (word == "setaccessbankhigh") {
    ReadRange(lo, hi);
    AccessBankHigh.SetBounds(lo, hi);
  } else if (word == "setstackrange") {
    ReadRange(lo, hi);
    StackRange.SetBounds(lo, hi);
  } else if (word == "setinterrupt") {
    Parser.Next();  // (
    Parser.Next();
    const int32_t n = IndexAfter(Parser.CurrentToken.Text, 1);
    Parser.Next();  // ,
    const int32_t address = NextNumber();
    if (n < 0 || n > kMaxIndex) return;
    if (Interrupts.size() <= size_t(n)) Interrupts.resize(size_t(n) + 1, 0);
    Interrupts[size_t(n)] = address;
  } else if (word == "setprocstack") {
    Parser.Next();  // (
    ProcStack = NextNumber();
  } else if (word == "mapmemory") {
    ReadRange(lo, hi);
    Parser.Next();  // ,
    Parser.Next();
    TMappedMemory m;
    m.Bank = uint16_t(IndexAfter(Parser.CurrentToken.Text, 4));
    m.Range.SetBounds(lo, hi);
    MappedMemory.push_back(m);
  } else if (word == "setlib") {
    Parser.Next();  // (
    for (;;) {
      Parser.Next();
      if (Parser.AtEnd() || Parser.CurrentToken.Text == ")") break;
      Libraries.Add(Parser.CurrentToken.Text);
      if (Parser.Lookahead1.Text != ",") break;
      Parser.Next();
    }
  } else if (word == "icdstart") {
    Parser.Next();  // (
    Parser.Next();
    if (Parser.CurrentToken.Text == ")")
      IcdSupported = 1;
    else
      IcdStart = TryTextToInt(Parser.CurrentToken.Text).value_or(-1);
  } else if (word == "icdhwbreakpoint") {
    if (!ReadCheckedValue(IcdHwBreakpoints)) IcdHwBreakpoints = 1;
  } else if (word == "setresetvalue") {
    int32_t address = 0, value = 0;
    ReadRange(address, value);
    if (address >= 0 && value >= 0 && value <= 0xFF) ResetValues.push_back({address, value});
  } else if (word == "setimplementedbits") {
    int32_t address = 0, mask = 0;
    ReadRange(address, mask);
    if (address >= 0 && mask >= 0 && mask <= 0xFF) ImplementedBits.push_back({address, mask});
  } else if (word == "setregister") {
    // ( name , address , value , mask , read-only )
    Parser.Next();  // (
    Parser.Next();
    TSpecialRegister r;
    r.Name = Parser.CurrentToken.Text;
    Parser.Next();  // ,
    r.Address = NextNumber();
    Parser.Next();
    r.Value = NextNumber();
    Parser.Next();
    r.Mask = NextNumber();
    Parser.Next();
    r.ReadOnly = NextNumber();
    if (r.Address < 0 || r.Value < 0 || r.Value > 0xFF || r.Mask < 0 || r.Mask > 0xFF || r.ReadOnly < 0 ||
        r.ReadOnly > 0xFF)
      return;
    r.Value &= r.Mask;
    r.ReadOnly &= r.Mask;
    if (r.Value != 0) ResetValues.push_back({r.Address, r.Value});
    if (r.Mask != 0xFF) ImplementedBits.push_back({r.Address, r.Mask});
    SpecialRegisters.push_back(std::move(r));
  } else if (word == "mapregister") {
    int32_t address = 0, home = 0;
    ReadRange(address, home);
    if (address >= 0 && home >= 0 && address != home) RegisterMirrors.push_back({address, home});
  } else if (word == "setconfigreset") {
    // ( name , address , config address , config mask , config value ,
    //   value , mask )
    Parser.Next();  // (
    Parser.Next();  // the name
    Parser.Next();  // ,
    TConfigReset c;
    c.Address = NextNumber();
    Parser.Next();
    c.ConfigAddress = NextNumber();
    Parser.Next();
    c.ConfigMask = NextNumber();
    Parser.Next();
    c.ConfigValue = NextNumber();
    Parser.Next();
    c.Value = NextNumber();
    Parser.Next();
    c.Mask = NextNumber();
    if (c.Address >= 0 && c.ConfigAddress >= 0 && c.Value >= 0 && c.Value <= 0xFF && c.Mask >= 0 && c.Mask <= 0xFF)
      ConfigResets.push_back(c);
  } else if (word == "setconfigdefault") {
    int32_t address = 0, value = 0;
    ReadRange(address, value);
    if (address >= 0 && value >= 0 && value <= 0xFFFF) ConfigDefaults.push_back({address, value});
  } else if (word == "seteepromsize") {
    ReadCheckedValue(EepromSize);
  } else if (word == "setgprramend") {
    ReadCheckedValue(GprEnd);
  } else if (word == "setcalibrationword") {
    int32_t address = -1;
    if (ReadCheckedValue(address) && address >= 0) CalibrationWord = address;
  }
}

// ---------------------------------------------------------------------------
// RAM

int32_t TMcuInfo::BadRamIndex(int64_t Address) const {
  for (size_t i = 0; i < BadRamRanges.size(); ++i)
    if (BadRamRanges[i].Contains(Address)) return int32_t(i);
  return -1;
}

namespace {

using TSpans = std::vector<std::pair<int64_t, int64_t>>;

// The ranges sorted, with overlapping and touching ones joined.
TSpans Merged(const std::vector<TRange> &Ranges) {
  TSpans spans;
  for (const TRange &r : Ranges)
    if (r.Lo <= r.Hi) spans.emplace_back(r.Lo, r.Hi);
  std::sort(spans.begin(), spans.end());
  size_t n = 0;
  for (const auto &r : spans) {
    if (n > 0 && r.first <= spans[n - 1].second + 1)
      spans[n - 1].second = std::max(spans[n - 1].second, r.second);
    else
      spans[n++] = r;
  }
  spans.resize(n);
  return spans;
}

// The first span that ends at or above Address.
TSpans::const_iterator SpanFrom(const TSpans &Spans, int64_t Address) {
  return std::lower_bound(Spans.begin(), Spans.end(), Address,
                          [](const std::pair<int64_t, int64_t> &r, int64_t a) { return r.second < a; });
}

// The span holding Address, or nullptr.
const std::pair<int64_t, int64_t> *SpanAt(const TSpans &Spans, int64_t Address) {
  auto it = SpanFrom(Spans, Address);
  return it != Spans.end() && it->first <= Address ? &*it : nullptr;
}

bool SpanOverlaps(const TSpans &Spans, int64_t First, int64_t Last) {
  auto it = SpanFrom(Spans, First);
  return it != Spans.end() && it->first <= Last;
}

}  // namespace

void TMcuInfo::IndexBadRam() {
  FBadRamMerged = Merged(BadRamRanges);
  FIcdBadMerged = Merged(IcdBadRamRanges);
}

bool TMcuInfo::IsBadRam(int64_t Address) const { return SpanAt(FBadRamMerged, Address) != nullptr; }

bool TMcuInfo::IsIcdReservedRam(int64_t Address) const {
  return SpanAt(FIcdBadMerged, Address) != nullptr;
}

bool TMcuInfo::IsFreeRam(int64_t Address) const {
  return std::any_of(RamRanges.begin(), RamRanges.end(),
                     [&](const TRamRange &r) { return r.IsFree(Address); });
}

void TMcuInfo::MarkRamUsed(int32_t Address) {
  for (TRamRange &r : RamRanges)
    if (r.Contains(Address)) r.MarkUsed(Address);
}

void TMcuInfo::MarkBlockUsed(int64_t Start, int64_t Size) {
  const int64_t end = Start + Size - 1;
  for (TRamRange &r : RamRanges) {
    const int64_t lo = std::max<int64_t>(Start, r.Lo);
    const int64_t hi = std::min<int64_t>({end, r.Hi, int64_t(r.Lo) + 255});
    for (int64_t a = lo; a <= hi; ++a) r.MarkUsed(a);
  }
}

// The smallest address above `Address` that some RAM range has free, -1.
int64_t TMcuInfo::NextFreeAfter(int64_t Address) const {
  int64_t best = -1;
  for (const TRamRange &r : RamRanges) {
    const int32_t a = r.FirstFreeFrom(Address + 1);
    if (a >= 0 && (best < 0 || a < best)) best = a;
  }
  return best;
}

// Whether byte `Address` of a block of Size bytes fails; `Resume` is
// the address after which the search goes on.
bool TMcuInfo::ByteFails(int64_t Address, int32_t Size, int32_t Mode, int64_t &Resume) const {
  Resume = Address;
  // No block can start at or below the end of a reserved or bad span and
  // hold this byte: the search goes on above the span in one step.
  if (IcdLayout)
    if (const auto *icd = SpanAt(FIcdBadMerged, Address)) {
      Resume = icd->second;
      return true;
    }
  if (const auto *bad = SpanAt(FBadRamMerged, Address)) {
    Resume = bad->second;
    return true;
  }
  if (!IsFreeRam(Address)) return true;
  if (Size > 1 && (Mode == 1 || Mode == 2) && BankOf(Address - 1) != BankOf(Address)) return true;
  if (Size > 1 && Mode == 2 && IsAccessBankAddress(Address - 1) && !IsAccessBankAddress(Address))
    return true;
  return false;
}

int32_t TMcuInfo::FindFreeRam(int32_t Size, int32_t Mode) const {
  if (Size <= 0 || RamRanges.empty()) return -1;
  int64_t start = -1;
  for (const TRamRange &r : RamRanges) {
    int32_t a = -1;
    if (r.FindFree(a)) {
      start = a;
      break;
    }
  }
  if (start < 0) return -1;
  const int64_t last = RamRanges.back().Hi;
  // Every failed candidate moves the start above the failing byte, and
  // every byte beyond the RAM ranges fails, so the search ends.
  for (;;) {
    int64_t resume = start;
    bool ok = true;
    for (int64_t c = start; c < start + Size; ++c)
      if (ByteFails(c, Size, Mode, resume)) {
        ok = false;
        break;
      }
    if (ok) return int32_t(start);
    start = NextFreeAfter(resume);
    if (start < 0 || start > last) return -1;
  }
}

int32_t TMcuInfo::AllocateRam(int32_t &Address, int32_t Size, int32_t Mode) {
  if (Size <= 0) return arZeroSize;
  if (Address < 0) {
    Address = FindFreeRam(Size, Mode);
    if (Address < 0) return arNoRoom;
    if (GprEnd > 0 && int64_t(Address) + Size - 1 > GprEnd) {
      Address = -1;
      return arNoRoom;
    }
  } else {
    const int64_t first = Address, last = int64_t(Address) + Size - 1;
    if (SpanOverlaps(FBadRamMerged, first, last)) return arBadRam;
    if (IcdLayout && SpanOverlaps(FIcdBadMerged, first, last)) return arBadRam;
    // A byte in a bank's mirror of RAM is the byte it mirrors: that one
    // must not be bad or reserved either, and it is claimed (also when the
    // caller accepts a block beyond the RAM), so that nothing else is
    // placed where the block writes.
    // Only addresses of the banks can be mirrors.
    const int64_t banked = Banks.empty() ? first - 1 : std::min<int64_t>(last, Banks.back().Hi);
    bool mirrored = banked == last;
    for (int64_t a = first; a <= banked; ++a) {
      const int64_t home = MirroredAddress(a);
      if (home == a)
        mirrored = false;
      else if (IsBadRam(home) || (IcdLayout && IsIcdReservedRam(home)))
        return arBadRam;
    }
    for (int64_t a = first; a <= banked; ++a)
      if (const int64_t home = MirroredAddress(a); home != a) MarkBlockUsed(home, 1);
    // A fixed block must end below the Hi of the last RAM range (a mirrored
    // block: the block it mirrors).
    const int64_t end = mirrored ? MirroredAddress(last) : last;
    if (RamRanges.empty() || end + 1 > RamRanges.back().Hi) return arBeyondRam;
  }
  MarkBlockUsed(Address, Size);
  return arOk;
}

void TMcuInfo::SaveRamState() {
  RamSnapshot.clear();
  for (const TRamRange &r : RamRanges) RamSnapshot.push_back(r.FreeMap);
}

void TMcuInfo::RestoreRamState() {
  const size_t n = std::min(RamSnapshot.size(), RamRanges.size());
  for (size_t i = 0; i < n; ++i) RamRanges[i].FreeMap = RamSnapshot[i];
}

void TMcuInfo::AllocateStackByte(int32_t &Address) {
  // In the ICD layout the debugger's bytes of the stack range (the W image
  // of a PIC16) are not the program's.
  const auto usable = [&](int64_t a) { return StackRange.IsFree(a) && !(IcdLayout && IsIcdReservedRam(a)); };
  if (Address < 0) {
    Address = -1;
    for (int32_t a = StackRange.FirstFreeFrom(StackRange.Lo); a >= 0 && Address < 0;
         a = StackRange.FirstFreeFrom(a + 1))
      if (usable(a)) Address = a;
  } else if (!usable(Address)) {
    Address = -1;
  }
  if (Address >= 0) StackRange.MarkUsed(Address);
}

// ---------------------------------------------------------------------------
// Queries

int32_t TMcuInfo::BankOf(int64_t Address) const {
  for (size_t i = 0; i < Banks.size(); ++i)
    if (Banks[i].Contains(Address)) return int32_t(i);
  return -1;
}

bool TMcuInfo::IsAccessBankAddress(int64_t Address) const {
  return AccessBankLow.Contains(Address) || AccessBankHigh.Contains(Address);
}

bool TMcuInfo::IsMappedInBank(int32_t Bank, int64_t Address) const {
  return std::any_of(MappedMemory.begin(), MappedMemory.end(), [&](const TMappedMemory &m) {
    return m.Bank == Bank && m.Range.Contains(Address);
  });
}

int64_t TMcuInfo::MirroredAddress(int64_t Address) const {
  const int32_t bank = BankOf(Address);
  if (bank < 0) return Address;
  const int64_t offset = Address - Banks[size_t(bank)].Lo;
  for (const TMappedMemory &m : MappedMemory) {
    if (m.Bank != bank) continue;
    const int32_t home = BankOf(m.Range.Lo);
    if (home < 0 || home == bank) continue;
    const int64_t same = Banks[size_t(home)].Lo + offset;
    if (m.Range.Contains(same)) return same;
  }
  return Address;
}

bool TMcuInfo::IsGeneralPurposeRam(int64_t Address) const {
  if (StackRange.Contains(Address)) return true;
  if (std::any_of(RamRanges.begin(), RamRanges.end(), [&](const TRamRange &r) { return r.Contains(Address); }))
    return true;
  // A mirror: the same offset in the bank of the mirrored range.
  const int32_t bank = BankOf(Address);
  if (bank <= 0) return false;
  const int64_t offset = Address - Banks[size_t(bank)].Lo;
  return std::any_of(MappedMemory.begin(), MappedMemory.end(), [&](const TMappedMemory &m) {
    const int32_t home = BankOf(m.Range.Lo);
    return m.Bank == bank && home >= 0 && m.Range.Contains(Banks[size_t(home)].Lo + offset);
  });
}

bool TMcuInfo::IsSpecialRegister(int64_t Address) const {
  return !RamRanges.empty() && Address >= 0 && !IsGeneralPurposeRam(Address);
}

int32_t TMcuInfo::ImplementedMask(int64_t Address) const {
  const int64_t home = RegisterHome(Address);
  for (const TImplementedBits &b : ImplementedBits)
    if (b.Address == home) return b.Mask;
  return 0xFF;
}

int64_t TMcuInfo::RegisterHome(int64_t Address) const {
  for (const TRegisterMirror &m : RegisterMirrors)
    if (m.Address == Address) return m.Home;
  return Address;
}

const TMcuInfo::TSpecialRegister *TMcuInfo::SpecialRegisterAt(int64_t Address) const {
  const int64_t home = RegisterHome(Address);
  for (const TSpecialRegister &r : SpecialRegisters)
    if (r.Address == home) return &r;
  return nullptr;
}

int32_t TMcuInfo::ConfigDefault(int64_t Address) const {
  for (const TConfigDefault &c : ConfigDefaults)
    if (c.Address == Address) return c.Value;
  return -1;
}

int32_t TMcuInfo::PageOf(int64_t Address) const {
  for (size_t i = 0; i < Pages.size(); ++i)
    if (Pages[i].Contains(Address)) return int32_t(i);
  if (PagedRom && !Pages.empty() && Address >= RomSize()) return int32_t(Pages.size()) - 1;
  return -1;
}

int32_t TMcuInfo::RomSize() const { return Pages.empty() ? 0 : Pages.back().Hi; }

int32_t TMcuInfo::FreeRamBytes() const {
  if (RamRanges.empty()) return 0;
  int64_t lo = RamRanges.front().Lo, hi = RamRanges.front().Hi;
  for (const TRamRange &r : RamRanges) {
    lo = std::min<int64_t>(lo, r.Lo);
    hi = std::max<int64_t>(hi, r.Hi);
  }
  int32_t free = 0;
  for (int64_t a = lo; a <= hi; ++a)
    if (IsFreeRam(a)) ++free;
  return free;
}

int32_t TMcuInfo::LargestFreeBlock(int32_t Mode) const {
  int32_t found = 0, missing = FreeRamBytes() + 1;  // a block of `missing` bytes is never found
  while (missing - found > 1) {
    const int32_t size = found + (missing - found) / 2;
    (FindFreeRam(size, Mode) >= 0 ? found : missing) = size;
  }
  return found;
}

std::string TMcuInfo::MissingParts() const {
  std::string missing;
  auto add = [&](bool Absent, const char *Part) {
    if (Absent) missing += (missing.empty() ? "" : ", ") + std::string(Part);
  };
  add(RamRanges.empty(), "RAM");
  add(Banks.empty(), "RAM banks");
  add(Pages.empty(), "program memory pages");
  add(StackRange.Hi < StackRange.Lo || (StackRange.Lo == 0 && StackRange.Hi == 0), "stack range");
  return missing;
}

int32_t TMcuInfo::RamSize() const {
  int64_t size = 0;
  for (const TRamRange &r : RamRanges) size += int64_t(r.Hi) - r.Lo + 1;
  // One byte less for every address of a bad-RAM range that lies in some
  // RAM range (the RAM ranges may overlap: their union counts).
  for (const TRange &bad : BadRamRanges) {
    std::vector<std::pair<int64_t, int64_t>> cut;
    for (const TRamRange &r : RamRanges)
      if (Overlaps(r, bad.Lo, bad.Hi))
        cut.emplace_back(std::max<int64_t>(r.Lo, bad.Lo), std::min<int64_t>(r.Hi, bad.Hi));
    std::sort(cut.begin(), cut.end());
    int64_t covered = bad.Lo - 1;  // highest address counted so far
    for (const auto &[lo, hi] : cut) {
      if (hi <= covered) continue;
      size -= hi - std::max(lo, covered + 1) + 1;
      covered = hi;
    }
  }
  size += int64_t(StackRange.Hi) - StackRange.Lo;
  size += GprEnd <= 0 ? 1 : int64_t(GprEnd) - 4094;
  return int32_t(std::clamp<int64_t>(size, INT32_MIN, INT32_MAX));
}

void TMcuInfo::SetIcdBuild(bool On) {
  if (IcdStart == -1) {
    IcdLayout = On && IcdSupported ? 1 : 0;
    return;
  }
  if (On && !IcdLayout) {
    if (!Pages.empty()) {
      SavedPage = Pages.back();
      Pages.back() = TRange(Pages.back().Lo, IcdStart);
    }
  } else if (!On && IcdLayout) {
    if (SavedPage && !Pages.empty()) Pages.back() = *SavedPage;
    SavedPage.reset();
  }
  IcdLayout = On ? 1 : 0;
}
