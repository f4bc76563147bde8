#include "unQobFile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "platform/Crc32.h"
#include "platform/ObjectCache.h"
#include "platform/SafeFile.h"

// ---------------------------------------------------------------------------
// The table of record texts: entries in chunks that never move (a reader
// holds a reference to an entry's string), found through an open-addressed
// hash table of entry indexes. Entry 0 is the empty text; it is never counted
// nor found in the hash table. The table itself is never freed: records may
// outlive every other static object.

namespace {

struct TTextEntry {
  std::string Text;
  uint32_t Refs = 0;
  uint32_t Hash = 0;
};

class TTextTable {
public:
  static constexpr uint32_t kChunkBits = 12;
  static constexpr uint32_t kChunk = 1u << kChunkBits;
  static constexpr uint32_t kEmptySlot = 0, kDeletedSlot = 0xFFFFFFFFu;

  TTextTable() {
    NewEntry();  // entry 0, the empty text
    FSlots.assign(1024, kEmptySlot);
  }

  TTextEntry &Entry(uint32_t Index) { return FChunks[Index >> kChunkBits][Index & (kChunk - 1)]; }

  uint32_t Intern(std::string_view Text) {
    if (Text.empty()) return 0;
    const uint32_t hash = HashOf(Text);
    const size_t mask = FSlots.size() - 1;
    size_t slot = hash & mask, firstDeleted = SIZE_MAX;
    for (;; slot = (slot + 1) & mask) {
      const uint32_t at = FSlots[slot];
      if (at == kEmptySlot) break;
      if (at == kDeletedSlot) {
        if (firstDeleted == SIZE_MAX) firstDeleted = slot;
        continue;
      }
      TTextEntry &e = Entry(at);
      if (e.Hash == hash && e.Text == Text) {
        ++e.Refs;
        return at;
      }
    }
    uint32_t index;
    if (!FFree.empty()) {
      index = FFree.back();
      FFree.pop_back();
    } else {
      index = NewEntry();
    }
    TTextEntry &e = Entry(index);
    e.Text.assign(Text.data(), Text.size());
    e.Refs = 1;
    e.Hash = hash;
    if (firstDeleted != SIZE_MAX) {
      slot = firstDeleted;
      --FDeleted;
    }
    FSlots[slot] = index;
    ++FUsed;
    if ((FUsed + FDeleted) * 2 > FSlots.size()) Rehash();
    return index;
  }

  void Release(uint32_t Index) {
    TTextEntry &e = Entry(Index);
    if (--e.Refs != 0) return;
    const size_t mask = FSlots.size() - 1;
    for (size_t slot = e.Hash & mask;; slot = (slot + 1) & mask)
      if (FSlots[slot] == Index) {
        FSlots[slot] = kDeletedSlot;
        break;
      }
    --FUsed;
    ++FDeleted;
    // Short texts keep their inline buffer; longer ones give theirs back.
    if (e.Text.capacity() > 15) std::string().swap(e.Text);
    else e.Text.clear();
    FFree.push_back(Index);
  }

  size_t Size() const { return FUsed; }

private:
  static uint32_t HashOf(std::string_view Text) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : Text) h = (h ^ c) * 16777619u;
    return h ^ (h >> 15);
  }

  uint32_t NewEntry() {
    const uint32_t index = FCount++;
    if ((index >> kChunkBits) >= FChunks.size()) FChunks.push_back(std::make_unique<TTextEntry[]>(kChunk));
    return index;
  }

  void Rehash() {
    size_t size = FSlots.size();
    while (FUsed * 4 > size) size *= 2;  // at most half full after growing
    std::vector<uint32_t> slots(size, kEmptySlot);
    const size_t mask = size - 1;
    for (uint32_t at : FSlots) {
      if (at == kEmptySlot || at == kDeletedSlot) continue;
      size_t slot = Entry(at).Hash & mask;
      while (slots[slot] != kEmptySlot) slot = (slot + 1) & mask;
      slots[slot] = at;
    }
    FSlots.swap(slots);
    FDeleted = 0;
  }

  std::vector<std::unique_ptr<TTextEntry[]>> FChunks;
  uint32_t FCount = 0;
  std::vector<uint32_t> FFree;
  std::vector<uint32_t> FSlots;
  size_t FUsed = 0, FDeleted = 0;
};

// Made at the first use, whichever static object uses records first.
TTextTable *gTable = nullptr;

[[gnu::noinline]] TTextTable &MakeTable() {
  gTable = new TTextTable;
  return *gTable;
}

inline TTextTable &Table() { return gTable ? *gTable : MakeTable(); }

}  // namespace

uint32_t TRecordText::Intern(std::string_view Text) { return Table().Intern(Text); }

void TRecordText::AddRef(uint32_t Index) {
  if (Index) ++Table().Entry(Index).Refs;
}

void TRecordText::ReleaseSlow(uint32_t Index) { Table().Release(Index); }

const std::string &TRecordText::Text(uint32_t Index) { return Table().Entry(Index).Text; }

size_t TRecordText::TableSize() { return Table().Size(); }

std::ostream &operator<<(std::ostream &Out, const TRecordText &Text) { return Out << Text.str(); }

// ---------------------------------------------------------------------------

void TQOBStructure::Assign(const TQOBStructure &source) {
  Ints = source.Ints;
  Strs = source.Strs;
}

// ---------------------------------------------------------------------------
// Packed records

namespace {

uint8_t *PutNumber(uint8_t *p, uint32_t v) {
  while (v >= 0x80) {
    *p++ = uint8_t(v | 0x80);
    v >>= 7;
  }
  *p++ = uint8_t(v);
  return p;
}

inline const uint8_t *GetNumber(const uint8_t *p, uint32_t &v) {
  uint32_t b = *p++;
  if (b < 0x80) {  // most numbers of a record take one byte
    v = b;
    return p;
  }
  uint32_t r = b & 0x7F;
  for (int shift = 7;; shift += 7) {
    b = *p++;
    r |= (b & 0x7F) << shift;
    if (b < 0x80) break;
  }
  v = r;
  return p;
}

}  // namespace

void AppendFileRecord(TFileBytes &Out, int32_t Id, const std::array<int32_t, 7> &Ints,
                      const std::array<const std::string *, 7> &Texts);

namespace {

// Signed values as unsigned numbers of about their magnitude (0, -1, 1, -2
// ... as 0, 1, 2, 3 ...).
uint32_t Zigzag(int32_t v) { return (uint32_t(v) << 1) ^ uint32_t(v >> 31); }
int32_t Unzigzag(uint32_t u) { return int32_t(u >> 1) ^ -int32_t(u & 1); }

inline const uint8_t *GetSigned(const uint8_t *p, int32_t &v) {
  uint32_t u;
  p = GetNumber(p, u);
  v = Unzigzag(u);
  return p;
}

// The longest packed record: kind and Id, the integer mask, six integers,
// the string mask and seven indexes, each number at most five bytes.
constexpr size_t kMaxPackedRecord = 5 + 5 + 1 + 6 * 5 + 1 + 7 * 5;
constexpr uint8_t kHasStrings = 0x40;  // in the integer mask

// One packed record taken apart: numbers in their fields, texts by index.
struct TUnpacked {
  int32_t Id = 0;
  std::array<int32_t, 7> Ints{};
  std::array<uint32_t, 7> Texts{};
};

const uint8_t *Unpack(const uint8_t *p, TUnpacked &u) {
  p = GetSigned(p, u.Ints[0]);
  p = GetSigned(p, u.Id);
  const uint8_t mask = *p++;
  for (size_t k = 1; k < 7; ++k)
    if (mask & (1u << (k - 1))) p = GetSigned(p, u.Ints[k]);
  if (mask & kHasStrings) {
    const uint8_t texts = *p++;
    for (size_t k = 0; k < 7; ++k)
      if (texts & (1u << k)) p = GetNumber(p, u.Texts[k]);
  }
  return p;
}

}  // namespace

uint64_t TPackedRecords::Take(TQOBStructure &Record) {
  const uint64_t offset = Put(Record, false);
  for (TRecordText &t : Record.Strs) t.FIndex = 0;
  return offset;
}

uint64_t TPackedRecords::Append(const TQOBStructure &Record) { return Put(Record, true); }

uint64_t TPackedRecords::Put(const TQOBStructure &Record, bool AddReferences) {
  if (FChunks.empty() || FUsed + kMaxPackedRecord > kChunk) {
    if (!FChunks.empty()) FChunkUsed.push_back(uint32_t(FUsed));
    FChunks.push_back(std::make_unique<uint8_t[]>(kChunk));
    FUsed = 0;
  }
  const uint64_t offset = (uint64_t(FChunks.size() - 1) << kChunkBits) | FUsed;
  uint8_t *start = FChunks.back().get() + FUsed, *p = start;
  p = PutNumber(p, Zigzag(Record.Ints[0]));
  p = PutNumber(p, Zigzag(Record.Id));
  uint8_t *mask = p++;
  *mask = 0;
  for (size_t k = 1; k < 7; ++k)
    if (Record.Ints[k] != 0) {
      *mask |= uint8_t(1u << (k - 1));
      p = PutNumber(p, Zigzag(Record.Ints[k]));
    }
  uint8_t texts = 0;
  for (size_t k = 0; k < 7; ++k)
    if (Record.Strs[k].FIndex != 0) texts |= uint8_t(1u << k);
  if (texts) {
    *mask |= kHasStrings;
    *p++ = texts;
    for (const TRecordText &t : Record.Strs)
      if (t.FIndex != 0) {
        if (AddReferences) TRecordText::AddRef(t.FIndex);
        p = PutNumber(p, t.FIndex);
      }
  }
  FUsed += size_t(p - start);
  return offset;
}

void TPackedRecords::Decode(uint64_t Offset, TQOBStructure &To) const {
  TUnpacked u;
  Unpack(At(Offset), u);
  To.Id = u.Id;
  To.Ints = u.Ints;
  for (size_t k = 0; k < 7; ++k) {
    TRecordText &t = To.Strs[k];
    TRecordText::AddRef(u.Texts[k]);
    TRecordText::Release(t.FIndex);
    t.FIndex = u.Texts[k];
  }
}

void TPackedRecords::View(uint64_t Offset, TRecordView &To) const {
  TUnpacked u;
  Unpack(At(Offset), u);
  To.Id = u.Id;
  To.Ints = u.Ints;
  for (size_t k = 0; k < 7; ++k) To.Strs[k] = &TRecordText::Text(u.Texts[k]);
}

int32_t TPackedRecords::Kind(uint64_t Offset) const {
  int32_t kind;
  GetSigned(At(Offset), kind);
  return kind;
}

void TPackedRecords::AppendFileBytes(uint64_t Offset, TFileBytes &Out) const {
  TUnpacked u;
  Unpack(At(Offset), u);
  std::array<const std::string *, 7> texts;
  for (size_t k = 0; k < 7; ++k) texts[k] = &TRecordText::Text(u.Texts[k]);
  AppendFileRecord(Out, u.Id, u.Ints, texts);
}

void TPackedRecords::Clear() {
  if (!FChunks.empty()) FChunkUsed.push_back(uint32_t(FUsed));
  for (size_t c = 0; c < FChunks.size(); ++c) {
    const uint8_t *p = FChunks[c].get(), *end = p + FChunkUsed[c];
    while (p < end) {
      TUnpacked u;
      p = Unpack(p, u);
      for (uint32_t t : u.Texts) TRecordText::Release(t);
    }
  }
  FChunks.clear();
  FChunkUsed.clear();
  FUsed = 0;
}

// ---------------------------------------------------------------------------

TQOBFile::~TQOBFile() { Clear(); }

void TQOBFile::BadIndex(int index) {
  throw std::out_of_range("TQOBFile: record index " + std::to_string(index));
}

TQOBStructure *TQOBFile::Unpack(int index) const {
  uintptr_t &slot = FRecords[size_t(index)];
  auto record = std::make_unique<TQOBStructure>();
  FPacked.Decode(slot >> 1, *record);
  slot = SlotOf(record.release());
  return Object(slot);
}

TQOBStructure *TQOBFile::Add(TQOBStructure *record) {
  FRecords.push_back(SlotOf(record));
  return record;
}

TQOBStructure *TQOBFile::Insert(int index, TQOBStructure *record) {
  if (index < 0 || index > Count()) throw std::out_of_range("TQOBFile: insert index " + std::to_string(index));
  FRecords.insert(FRecords.begin() + index, SlotOf(record));
  return record;
}

void TQOBFile::InsertRecords(int index, std::vector<TQOBStructure *> &records) {
  if (index < 0 || index > Count()) throw std::out_of_range("TQOBFile: insert index " + std::to_string(index));
  std::vector<uintptr_t> slots;
  slots.reserve(records.size());
  for (TQOBStructure *r : records) slots.push_back(SlotOf(r));
  FRecords.insert(FRecords.begin() + index, slots.begin(), slots.end());
  records.clear();
}

void TQOBFile::MoveInFront(TQOBFile &Source) {
  if (&Source == this) return;
  for (int i = 0; i < Source.Count(); ++i) Source.Items(i);  // packed records become objects
  FRecords.insert(FRecords.begin(), Source.FRecords.begin(), Source.FRecords.end());
  Source.FRecords.clear();
  Source.FPacked.Clear();
}

TQOBStructure *TQOBFile::Extract(int index) {
  TQOBStructure *r = Items(index);
  FRecords.erase(FRecords.begin() + index);
  return r;
}

void TQOBFile::Delete(int index) { delete Extract(index); }

void TQOBFile::Clear() {
  std::vector<uintptr_t> records;
  records.swap(FRecords);
  for (auto it = records.rbegin(); it != records.rend(); ++it)
    if (!(*it & 1)) delete Object(*it);
  FPacked.Clear();
}

void TQOBFile::Sort(const std::function<bool(const TQOBStructure &, const TQOBStructure &)> &less) {
  for (int i = 0; i < Count(); ++i) Items(i);
  std::stable_sort(FRecords.begin(), FRecords.end(),
                   [&](uintptr_t a, uintptr_t b) { return less(*Object(a), *Object(b)); });
}

void TQOBFile::Pack(int From) {
  for (size_t i = size_t(std::max(From, 0)); i < FRecords.size(); ++i) {
    uintptr_t &slot = FRecords[i];
    if (slot & 1) continue;
    std::unique_ptr<TQOBStructure> record(Object(slot));
    slot = uintptr_t(FPacked.Take(*record)) << 1 | 1;
  }
}

int32_t TQOBFile::Kind(int index) const {
  const uintptr_t slot = FRecords.at(size_t(index));
  return slot & 1 ? FPacked.Kind(slot >> 1) : Object(slot)->Ints[0];
}

void TQOBFile::View(int index, TRecordView &To) const {
  const uintptr_t slot = FRecords.at(size_t(index));
  if (slot & 1) return FPacked.View(slot >> 1, To);
  const TQOBStructure &r = *Object(slot);
  To.Id = r.Id;
  To.Ints = r.Ints;
  for (size_t k = 0; k < 7; ++k) To.Strs[k] = &r.Strs[k].str();
}

void TQOBFile::CopyRecord(int index, TQOBStructure &To) const {
  const uintptr_t slot = FRecords.at(size_t(index));
  if (slot & 1) {
    FPacked.Decode(slot >> 1, To);
  } else {
    To.Id = Object(slot)->Id;
    To.Assign(*Object(slot));
  }
}

namespace {

int32_t ReadInt32(std::string_view b, size_t pos) {
  uint32_t v = uint32_t(uint8_t(b[pos])) | uint32_t(uint8_t(b[pos + 1])) << 8 | uint32_t(uint8_t(b[pos + 2])) << 16 |
               uint32_t(uint8_t(b[pos + 3])) << 24;
  return int32_t(v);
}


// The whole file in one read: unit objects and debug images are read several
// times per build, and a byte-wise stream read dominated their loading. The
// bytes go straight into a buffer that is not cleared first. Expected is the
// size the file had a moment ago; the file may have changed since.
// At most Limit bytes are read when Limit is not 0.
bool ReadFileBytes(const std::string &path, size_t Expected, std::unique_ptr<char[]> &bytes, size_t &size,
                   size_t Limit = 0) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return false;
  std::setvbuf(f.get(), nullptr, _IONBF, 0);
  size_t capacity = std::max<size_t>(Expected + 1, 4096);  // + 1: the end is seen in the first read
  if (Limit) capacity = Limit;
  bytes.reset(new char[capacity]);
  size = 0;
  for (;;) {
    if (Limit && size == capacity) break;
    if (size == capacity) {
      std::unique_ptr<char[]> larger(new char[capacity * 2]);
      std::copy(bytes.get(), bytes.get() + size, larger.get());
      bytes = std::move(larger);
      capacity *= 2;
    }
    const size_t n = std::fread(bytes.get() + size, 1, capacity - size, f.get());
    size += n;
    if (n == 0) break;
  }
  return !std::ferror(f.get());
}

}  // namespace

int TQOBFile::LoadFromBytes(const std::string &b) { return Parse(b); }

size_t TQOBFile::StopRecordEnd(std::string_view b) const {
  if (b.size() < 3 || b[0] != 'Q' || b[1] != 'O') return 0;
  size_t pos = 3;
  const size_t size = b.size();
  for (;;) {
    if (size - pos < 4 + 7 * 4) return 0;
    const int32_t kind = ReadInt32(b, pos + 4);
    pos += 4 + 7 * 4;
    for (int i = 0; i < 7; ++i) {
      if (size - pos < 4) return 0;
      const int32_t len = ReadInt32(b, pos);
      pos += 4;
      if (len < 0 || size_t(len) > size - pos) return 0;
      pos += size_t(len);
    }
    if (StopsAt(kind)) return pos;
  }
}

int TQOBFile::Parse(std::string_view b, bool *Stopped) {
  if (Stopped) *Stopped = false;
  Clear();
  LastError.clear();
  FChecked = false;
  if (b.size() < 3 || b[0] != 'Q' || b[1] != 'O') {
    LastError = "not a record file (bad magic)";
    return 1;
  }
  size_t pos = 3;
  const size_t size = b.size();
  int32_t nextId = 0;
  // A record takes at least 60 bytes.
  if (!SingleRecord) FRecords.reserve(size / 60);
  size_t lastStart = pos;
  for (;;) {
    if (size - pos == 4 && ReadInt32(b, pos) == -1) return TakeCheckRecord(b, lastStart);  // end marker
    if (size - pos < 4 + 7 * 4) {
      LastError = size == pos ? "the end marker is missing" : "the file ends inside a record";
      return 1;
    }
    auto record = std::make_unique<TQOBStructure>();
    lastStart = pos;
    pos += 4;  // the stored number is not taken back; records are numbered here
    record->Id = nextId++;
    for (int i = 0; i < 7; ++i, pos += 4) record->Ints[size_t(i)] = ReadInt32(b, pos);
    for (int i = 0; i < 7; ++i) {
      if (size - pos < 4) {
        LastError = "the file ends inside a record";
        return 1;
      }
      int32_t len = ReadInt32(b, pos);
      pos += 4;
      if (len < 0 || size_t(len) > size - pos) {
        LastError = "a string length reaches beyond the end of the file";
        return 1;
      }
      record->Strs[size_t(i)] = std::string_view(b.data() + pos, size_t(len));
      pos += size_t(len);
    }
    TQOBStructure *r = Add(std::move(record));
    if (r->Ints[0] == qrkFileCheck) continue;  // the last record: the load goes on to the end marker
    if (StopsAt(r->Ints[0])) {
      if (Stopped) *Stopped = true;
      return 0;
    }
  }
}

int TQOBFile::TakeCheckRecord(std::string_view b, size_t LastStart) {
  if (FRecords.empty() || Object(FRecords.back())->Ints[0] != qrkFileCheck) {
    if (!RequireCheck || HeaderLoad()) return 0;
    LastError = "the file has no check record (an older layout, or cut short)";
    return 1;
  }
  std::unique_ptr<TQOBStructure> check(Extract(Count() - 1));
  const int32_t before = Count();
  bool fits = ReadInt32(b, LastStart) == before && uint32_t(check->Ints[2]) == LastStart && check->Ints[4] == before &&
              check->Ints[5] == 0 && check->Ints[6] == 0;
  for (const std::string &text : check->Strs) fits = fits && text.empty();
  if (check->Ints[1] != kQobFormatVersion) {
    LastError = "the file is of another format version (" + std::to_string(check->Ints[1]) + ", this is " +
                std::to_string(kQobFormatVersion) + ")";
    return 1;
  }
  if (!fits || uint32_t(check->Ints[3]) != Crc32(b.substr(0, LastStart))) {
    LastError = "the file is damaged (its check record does not match its bytes)";
    return 1;
  }
  FChecked = true;
  return 0;
}

namespace {

// The check record has no strings: its number, seven integers and seven
// empty string lengths, then the end marker.
constexpr size_t kCheckTail = 4 + 7 * 4 + 7 * 4 + 4;

int32_t LittleInt32(const unsigned char *b) {
  return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

// The last kCheckTail bytes of the file and its size; size -1 when it
// cannot be read, the bytes unread when it is shorter.
long ReadTail(const std::string &path, unsigned char (&tail)[kCheckTail]) {
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> f(std::fopen(path.c_str(), "rbe"), std::fclose);
  long size = -1;
  if (!f || std::fseek(f.get(), 0, SEEK_END) != 0 || (size = std::ftell(f.get())) < 0) return -1;
  if (size < long(kCheckTail)) return size;
  if (std::fseek(f.get(), size - long(kCheckTail), SEEK_SET) != 0 ||
      std::fread(tail, 1, kCheckTail, f.get()) != kCheckTail)
    return -1;
  return size;
}

// Whether `tail`, the last bytes of a file of `size` bytes, are a check
// record of any version and the end marker.
bool TailIsCheckRecord(const unsigned char (&tail)[kCheckTail], long size) {
  const unsigned char *ints = tail + 4;
  bool check = LittleInt32(ints) == qrkFileCheck && LittleInt32(ints + 8) == int32_t(size - long(kCheckTail)) &&
               LittleInt32(tail + kCheckTail - 4) == -1;
  for (size_t i = 0; i < 7; ++i) check = check && LittleInt32(ints + 7 * 4 + 4 * i) == 0;
  return check;
}

}  // namespace

std::optional<uint32_t> ReadCheckTail(const std::string &path, std::string *why) {
  const auto fail = [why](const char *text) -> std::optional<uint32_t> {
    if (why) *why = text;
    return std::nullopt;
  };
  unsigned char tail[kCheckTail];
  const long size = ReadTail(path, tail);
  if (size < 0) return fail("the file cannot be read");
  if (size == 0) return fail("the file is empty");
  if (size < long(3 + kCheckTail)) return fail("the file is cut short (it ends before its check record)");
  if (!TailIsCheckRecord(tail, size))
    return fail("the file is damaged or cut short (it does not end in its check record)");
  if (LittleInt32(tail + 8) != kQobFormatVersion) return fail("the file is of another format version");
  return uint32_t(LittleInt32(tail + 16));
}

bool EndsInCheckRecord(const std::string &path) {
  unsigned char tail[kCheckTail];
  const long size = ReadTail(path, tail);
  return size >= long(kCheckTail) && TailIsCheckRecord(tail, size);
}

int TQOBFile::LoadFromFile(const std::string &path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    LastError = "file not found";
    return 1;
  }
  // An object of the cache that another user owns or could have written
  // is never read.
  if (!CacheFileTrusted(path)) {
    LastError = "the file belongs to another user, or others may write it";
    return 1;
  }
  try {
    std::error_code sizeError;
    const auto expected = std::filesystem::file_size(path, sizeError);
    std::unique_ptr<char[]> bytes;
    size_t size = 0;
    // A load that stops at a record reads the start of the file first, and
    // more of it while the stop lies beyond what was read (a debug image or
    // a unit object runs to megabytes; its header is a small part). What
    // a part holds parses as the same records as the whole file does.
    if (HeaderLoad()) {
      // What stands in front of a record of a damaged file is never taken
      // for the file's header.
      if (RequireCheck && !ReadCheckTail(path, &LastError)) {
        Clear();
        FChecked = false;
        return 1;
      }
      for (size_t part = size_t(1) << 14; !sizeError && part <= size_t(expected); part *= 8) {
        if (!ReadFileBytes(path, 0, bytes, size, part)) break;
        // Records are made only for the bytes up to the stop record.
        const size_t end = StopRecordEnd(std::string_view(bytes.get(), size));
        bool stopped = false;
        if (end && Parse(std::string_view(bytes.get(), end), &stopped) == 0 && stopped) return 0;
        if (size < part) break;  // the whole file was read
      }
    }
    if (!ReadFileBytes(path, sizeError ? 0 : size_t(expected), bytes, size)) {
      Clear();
      LastError = "the file cannot be read";
      return 1;
    }
    return Parse(std::string_view(bytes.get(), size));
  } catch (const std::exception &e) {
    LastError = e.what();
    return 1;
  }
}

namespace {

char *PutInt32(char *p, int32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, 4);
  } else {
    const uint32_t v = uint32_t(value);
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char((v >> 24) & 0xFF);
  }
  return p + 4;
}

}  // namespace

// One record in the file layout appended to Out, from its Id, integers and
// texts (records are written by the hundred thousand per unit object).
void AppendFileRecord(TFileBytes &Out, int32_t Id, const std::array<int32_t, 7> &Ints,
                      const std::array<const std::string *, 7> &Texts) {
  size_t size = 4 + 7 * 4 + 7 * 4;
  for (const std::string *t : Texts) size += t->size();
  char *p = PutInt32(Out.Room(size), Id);
  for (int32_t v : Ints) p = PutInt32(p, v);
  for (const std::string *t : Texts) {
    const size_t n = t->size();
    p = PutInt32(p, int32_t(n));
    if (n) std::memcpy(p, t->data(), n);
    p += n;
  }
  Out.Take(size);
}

namespace {

void AppendRecord(TFileBytes &out, const TQOBStructure &r) {
  std::array<const std::string *, 7> texts;
  for (size_t k = 0; k < 7; ++k) texts[k] = &r.Strs[k].str();
  AppendFileRecord(out, r.Id, r.Ints, texts);
}

void AppendInt32(TFileBytes &out, int32_t value) {
  PutInt32(out.Room(4), value);
  out.Take(4);
}

// The check record of a file whose bytes in front of it are Length bytes
// with the checksum Crc and hold Count records.
TQOBStructure CheckRecord(size_t Length, uint32_t Crc, int Count) {
  TQOBStructure check;
  check.Id = Count;
  check.Ints = {qrkFileCheck, kQobFormatVersion, int32_t(Length), int32_t(Crc), Count, 0, 0};
  return check;
}

}  // namespace

void TQOBFile::AppendFileBytes(int index, TFileBytes &Out) const {
  const uintptr_t slot = FRecords[size_t(index)];
  if (slot & 1)
    FPacked.AppendFileBytes(slot >> 1, Out);
  else
    AppendRecord(Out, *Object(slot));
}

std::string TQOBFile::SaveToBytes() const {
  TFileBytes out;
  out.Append("QOB");
  for (int i = 0; i < Count(); ++i) AppendFileBytes(i, out);
  AppendRecord(out, CheckRecord(out.Size(), Crc32(out.View()), Count()));
  AppendInt32(out, -1);
  return out.Release();
}

// Unit objects and debug images are build outputs (written without a disk
// flush) of several megabytes: they go out in pieces rather than as one
// image of the whole file.
int TQOBFile::SaveToFile(const std::string &path, std::string *error) const {
  try {
    constexpr size_t kPiece = 1 << 16;
    TSafeFileWriter writer(path, TFileSync::Replace);
    TFileBytes piece;
    piece.Append("QOB");
    size_t length = 0;  // written before this piece
    uint32_t crc = 0;
    for (int i = 0; i < Count(); ++i) {
      AppendFileBytes(i, piece);
      if (piece.Size() >= kPiece) {
        if (!writer.Write(piece.View())) {
          if (error) *error = writer.Error();
          return 1;
        }
        length += piece.Size();
        crc = Crc32(piece.View(), crc);
        piece.Clear();
      }
    }
    AppendRecord(piece, CheckRecord(length + piece.Size(), Crc32(piece.View(), crc), Count()));
    AppendInt32(piece, -1);
    if (writer.Write(piece.View()) && writer.Commit()) return 0;
    if (error) *error = writer.Error();
    return 1;
  } catch (const std::exception &e) {
    if (error) *error = e.what();
    return 1;
  }
}

int32_t TQOBFile::ReadSourceDate(const std::string &path) {
  SingleRecord = true;
  int result = LoadFromFile(path);
  SingleRecord = false;
  if (Count() == 0) return result;
  if (result == 0 && Items(0)->Ints[0] == qrkSourceDate) return Items(0)->Ints[1];
  return 1;
}
