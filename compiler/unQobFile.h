// The .qob record file: unit objects, device definitions and the linked debug
// image are flat lists of uniform records.
//
// File layout (little-endian, signed 32-bit integers):
//   "QOB"                      magic (the first two bytes are checked)
//   per record:  Id, Ints[0..6], then Strs[0..6] each as length + bytes
//   check record               (see below)
//   -1                         end marker
// A record with seven empty strings is 60 bytes. Ints[0] is the record kind.
//
// The check record is the last record of every file this system writes, so
// that a damaged, cut or older file is recognised before any of its records
// is used. It has the record shape (old readers see one more record of an
// unknown kind after all the others) and empty strings, so it is the 60
// bytes in front of the end marker:
//   Id       the number of records before it
//   Ints[0]  qrkFileCheck
//   Ints[1]  kQobFormatVersion of the writer
//   Ints[2]  the byte length of the file in front of the check record
//   Ints[3]  CRC-32 (platform/Crc32.h) of those bytes
//   Ints[4]  the number of records before it
//   Ints[5], Ints[6]  0
// A load verifies and removes it: readers see the records as they were
// written, numbered from 0, and never the check record.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FixedPool.h"
#include "platform/TObject.h"

// Record kinds that the foundation classes rely on; the full catalogue lives
// with the writers of the records.
enum QobRecordKind : int32_t {
  qrkRoutineStart = 200,
  qrkSourceDate = 1000,
  qrkSourceFile = 1001,
  qrkClockStamp = 1002,
  qrkUses = 4000,
  qrkFileCheck = 9900,
};

// The version of the record format. Raised whenever a record's meaning
// changes, so that files of another version count as unreadable (and unit
// objects are recompiled).
inline constexpr int32_t kQobFormatVersion = 1;

// One string of a record: a 4-byte handle to a text kept once in a shared
// table, however many records hold it. A build makes records by the hundred
// thousand and most of their strings are empty or repeat (operand names,
// file names), so a record holds seven handles rather than seven strings.
// Texts are counted and leave the table with their last holder. Reads give
// the table's std::string (stable while a holder lives); writes look the
// new text up. Like the rest of the engine, not for use from two threads.
class TRecordText {
public:
  TRecordText() = default;
  TRecordText(std::string_view Text) : FIndex(Intern(Text)) {}
  TRecordText(const std::string &Text) : FIndex(Intern(Text)) {}
  TRecordText(const char *Text) : FIndex(Intern(Text)) {}
  TRecordText(const TRecordText &Other) : FIndex(Other.FIndex) { AddRef(FIndex); }
  TRecordText(TRecordText &&Other) noexcept : FIndex(Other.FIndex) { Other.FIndex = 0; }
  ~TRecordText() { Release(FIndex); }
  TRecordText &operator=(const TRecordText &Other) {
    AddRef(Other.FIndex);
    Release(FIndex);
    FIndex = Other.FIndex;
    return *this;
  }
  TRecordText &operator=(TRecordText &&Other) noexcept {
    if (this != &Other) {
      Release(FIndex);
      FIndex = Other.FIndex;
      Other.FIndex = 0;
    }
    return *this;
  }
  TRecordText &operator=(std::string_view Text) { return Set(Text); }
  TRecordText &operator=(const std::string &Text) { return Set(Text); }
  TRecordText &operator=(const char *Text) { return Set(Text); }
  TRecordText &operator+=(std::string_view Text) { return Set(str() + std::string(Text)); }
  TRecordText &operator+=(char C) { return Set(str() + C); }
  void assign(const char *Data, size_t Size) { Set(std::string_view(Data, Size)); }
  void assign(size_t Count, char C) { Set(std::string(Count, C)); }
  void clear() {
    Release(FIndex);
    FIndex = 0;
  }

  const std::string &str() const { return FIndex ? Text(FIndex) : kNoText; }
  operator const std::string &() const { return str(); }
  operator std::string_view() const { return str(); }
  bool empty() const { return FIndex == 0; }
  size_t size() const { return str().size(); }
  size_t length() const { return str().size(); }
  const char *c_str() const { return str().c_str(); }
  const char *data() const { return str().data(); }
  char operator[](size_t Pos) const { return str()[Pos]; }
  char front() const { return str().front(); }
  char back() const { return str().back(); }
  std::string::const_iterator begin() const { return str().begin(); }
  std::string::const_iterator end() const { return str().end(); }
  std::string substr(size_t Pos = 0, size_t Count = std::string::npos) const { return str().substr(Pos, Count); }
  size_t find(std::string_view Text, size_t Pos = 0) const { return str().find(Text, Pos); }
  size_t find(char C, size_t Pos = 0) const { return str().find(C, Pos); }
  size_t rfind(char C, size_t Pos = std::string::npos) const { return str().rfind(C, Pos); }
  size_t find_first_of(std::string_view Chars, size_t Pos = 0) const { return str().find_first_of(Chars, Pos); }
  int compare(std::string_view Text) const { return std::string_view(str()).compare(Text); }
  bool starts_with(std::string_view Text) const { return std::string_view(str()).starts_with(Text); }

  friend bool operator==(const TRecordText &A, const TRecordText &B) { return A.FIndex == B.FIndex; }
  friend bool operator==(const TRecordText &A, std::string_view B) { return std::string_view(A.str()) == B; }
  friend bool operator==(const TRecordText &A, const std::string &B) { return A.str() == B; }
  friend bool operator==(const TRecordText &A, const char *B) { return A.str() == B; }
  friend std::string operator+(const TRecordText &A, std::string_view B) { return A.str() + std::string(B); }
  friend std::string operator+(const TRecordText &A, const std::string &B) { return A.str() + B; }
  friend std::string operator+(const TRecordText &A, const char *B) { return A.str() + B; }
  friend std::string operator+(const TRecordText &A, char B) { return A.str() + B; }
  friend std::string operator+(std::string_view A, const TRecordText &B) { return std::string(A) + B.str(); }
  friend std::string operator+(const std::string &A, const TRecordText &B) { return A + B.str(); }
  friend std::string operator+(const char *A, const TRecordText &B) { return A + B.str(); }
  friend std::string operator+(char A, const TRecordText &B) { return A + B.str(); }
  friend std::string operator+(const TRecordText &A, const TRecordText &B) { return A.str() + B.str(); }

  // Distinct texts held at present (the empty text not counted).
  static size_t TableSize();
  // The empty text, which no record holds a reference to.
  static inline const std::string kNoText{};

private:
  TRecordText &Set(std::string_view Text) {
    const uint32_t index = Intern(Text);
    Release(FIndex);
    FIndex = index;
    return *this;
  }
  // Index of the text with one more holder (0: the empty text).
  static uint32_t Intern(std::string_view Text);
  static void AddRef(uint32_t Index);
  static void Release(uint32_t Index) {
    if (Index) ReleaseSlow(Index);
  }
  static void ReleaseSlow(uint32_t Index);
  static const std::string &Text(uint32_t Index);

  // The packed form of records keeps texts by their index (holding one
  // reference each).
  friend class TPackedRecords;

  uint32_t FIndex = 0;
};

std::ostream &operator<<(std::ostream &Out, const TRecordText &Text);

class TQOBStructure : public TObject {
public:
  int32_t Id = 0;
  std::array<int32_t, 7> Ints{};
  std::array<TRecordText, 7> Strs;

  int32_t Kind() const { return Ints[0]; }
  // Copies the integers and strings; Id stays.
  void Assign(const TQOBStructure &source);

  // A build makes and frees records by the hundred thousand.
  KOLVA_POOLED_CLASS(TQOBStructure)
};

// A record read in place: its fields, and its texts as the table holds them
// (valid while the record's list is not changed).
struct TRecordView {
  int32_t Id = 0;
  std::array<int32_t, 7> Ints{};
  std::array<const std::string *, 7> Strs{};
  int32_t Kind() const { return Ints[0]; }
};

// Bytes in the file layout being put together: room is made ahead of each
// record, which is then written in place.
class TFileBytes {
public:
  char *Room(size_t Size) {
    if (FUsed + Size > FBytes.size()) FBytes.resize(std::max(FBytes.size() * 2, FUsed + Size + 4096));
    return FBytes.data() + FUsed;
  }
  void Take(size_t Size) { FUsed += Size; }
  void Append(std::string_view Bytes) {
    std::copy(Bytes.begin(), Bytes.end(), Room(Bytes.size()));
    Take(Bytes.size());
  }
  std::string_view View() const { return {FBytes.data(), FUsed}; }
  size_t Size() const { return FUsed; }
  void Clear() { FUsed = 0; }
  std::string Release() {
    FBytes.resize(FUsed);
    FUsed = 0;
    return std::move(FBytes);
  }

private:
  std::string FBytes;
  size_t FUsed = 0;
};

// Records packed into a byte stream: the records a build keeps long but
// reads little (the code of a unit, most of whose routines the link leaves
// out) take about a tenth of the memory of record objects. A record is its
// Id, kind and integers as variable-length numbers (zero integers and empty
// strings only as bits of a mask) and its strings as indexes into the
// record-text table, each holding one reference until the store is cleared.
// Records are appended and never changed; an offset names one.
class TPackedRecords {
public:
  TPackedRecords() = default;
  TPackedRecords(const TPackedRecords &) = delete;
  TPackedRecords &operator=(const TPackedRecords &) = delete;
  ~TPackedRecords() { Clear(); }

  uint64_t Append(const TQOBStructure &Record);
  // Append that takes over the record's text references (its texts are
  // left empty).
  uint64_t Take(TQOBStructure &Record);
  // Sets To's Id, integers and strings to those of the record at Offset.
  void Decode(uint64_t Offset, TQOBStructure &To) const;
  void View(uint64_t Offset, TRecordView &To) const;
  int32_t Kind(uint64_t Offset) const;
  // The file layout of the record (see TQOBFile) appended to Out.
  void AppendFileBytes(uint64_t Offset, TFileBytes &Out) const;
  // Frees the bytes and gives back every text reference.
  void Clear();
  void Swap(TPackedRecords &Other) noexcept {
    FChunks.swap(Other.FChunks);
    FChunkUsed.swap(Other.FChunkUsed);
    std::swap(FUsed, Other.FUsed);
  }
  bool Empty() const { return FChunks.empty(); }

private:
  uint64_t Put(const TQOBStructure &Record, bool AddReferences);
  static constexpr uint32_t kChunkBits = 16;
  static constexpr size_t kChunk = size_t(1) << kChunkBits;
  const uint8_t *At(uint64_t Offset) const { return FChunks[size_t(Offset >> kChunkBits)].get() + (Offset & (kChunk - 1)); }
  std::vector<std::unique_ptr<uint8_t[]>> FChunks;
  std::vector<uint32_t> FChunkUsed;  // bytes used in each chunk but the last
  size_t FUsed = 0;                  // bytes used in the last chunk
};

// The checksum that the check record of the record file at `path` holds,
// read from the file's last bytes alone: nullopt, with the reason in `why`,
// when the file is not there or does not end in a check record of this
// format version that gives the file's own length (a file cut short,
// emptied, or of an older layout). The bytes in front are not read.
std::optional<uint32_t> ReadCheckTail(const std::string &path, std::string *why = nullptr);
// Whether the file at `path` ends as every record file this system writes
// ends, whatever its format version and its first bytes: a check record
// that gives the length of the bytes in front of it, then the end marker.
bool EndsInCheckRecord(const std::string &path);

class TQOBFile : public TObject {
public:
  TQOBFile() = default;
  TQOBFile(const TQOBFile &) = delete;
  TQOBFile &operator=(const TQOBFile &) = delete;
  ~TQOBFile() override;

  std::string FileName;
  // The loader stops after the first record of either kind (-255: none).
  int32_t StopKind1 = -255;
  int32_t StopKind2 = -255;
  // While set, the loader stops after the first record.
  bool SingleRecord = false;
  // Set by a failed LoadFromFile: what was wrong with the file.
  std::string LastError;
  // A load that reads to the end refuses a file without a check record
  // (an older layout, or a file cut at a record boundary) while this is set.
  bool RequireCheck = true;
  // Set by the last load: the file ended with a valid check record.
  bool Checked() const { return FChecked; }

  int Count() const { return int(FRecords.size()); }
  // A packed record becomes an object at its first request, for the life
  // of the list.
  TQOBStructure *Items(int index) const {
    if (index < 0 || index >= Count()) BadIndex(index);
    const uintptr_t slot = FRecords[size_t(index)];
    return slot & 1 ? Unpack(index) : Object(slot);
  }
  TQOBStructure *operator[](int index) const { return Items(index); }
  // The list owns what it holds; Add and Insert take ownership.
  TQOBStructure *Add(TQOBStructure *record);
  TQOBStructure *Add(std::unique_ptr<TQOBStructure> record) { return Add(record.release()); }
  TQOBStructure *AddNew() { return Add(new TQOBStructure); }
  TQOBStructure *Insert(int index, TQOBStructure *record);
  // Inserts the records at index, in their order, in one move of the list;
  // takes ownership and empties the vector.
  void InsertRecords(int index, std::vector<TQOBStructure *> &records);
  // Moves every record of Source, in its order, in front of this list's
  // records; Source is left empty.
  void MoveInFront(TQOBFile &Source);
  // Removes the record from the list without freeing it; the caller owns it.
  TQOBStructure *Extract(int index);
  // Removes and frees the record.
  void Delete(int index);
  void Clear();
  // Exchanges the record lists of the two files (nothing else).
  void SwapRecords(TQOBFile &Other) noexcept {
    FRecords.swap(Other.FRecords);
    FPacked.Swap(Other.FPacked);
  }

  // Packs the records from index From on (see TPackedRecords): their
  // objects are freed, and a pointer to one of them held before is no
  // longer valid. Reads that go through Kind and CopyRecord leave a packed
  // record packed.
  void Pack(int From);
  // Whether the record is held packed (not yet asked for through Items).
  bool IsPacked(int index) const { return (FRecords[size_t(index)] & 1) != 0; }
  // Ints[0] of the record.
  int32_t Kind(int index) const;
  // Sets To's Id, integers and strings to the record's.
  void CopyRecord(int index, TQOBStructure &To) const;
  // The record's fields without an object or text references of its own:
  // the quickest read of many records.
  void View(int index, TRecordView &To) const;
  void Sort(const std::function<bool(const TQOBStructure &, const TQOBStructure &)> &less);

  // 0 success, 1 failure. A missing file leaves the list as it was; a bad
  // magic, a length reaching beyond the file, a cut record or a missing end
  // marker fail (LastError says which) and keep the records read before.
  // A load that reads to the end also fails for a check record that does
  // not match the bytes or is of another format version, and (RequireCheck)
  // for a missing one. A load that stops at a record (StopKind1, StopKind2,
  // SingleRecord) reads the header only; with RequireCheck it fails, before
  // a record is made, for a file that does not end in a check record of
  // its length (ReadCheckTail): one cut short or emptied is never read in
  // part.
  int LoadFromFile(const std::string &path);
  // Parses a complete image in memory, with LoadFromFile's rules.
  int LoadFromBytes(const std::string &bytes);
  // 0 success, 1 failure. Writes a temporary file beside the target and
  // renames it, so a failure leaves the previous file untouched. Record
  // files are build outputs: no disk flush (TFileSync::Replace). The check
  // record is added after the records.
  // `error` (when given) receives the system's reason of a failed write.
  int SaveToFile(const std::string &path, std::string *error = nullptr) const;
  // The bytes SaveToFile writes.
  std::string SaveToBytes() const;

  // The source date stored in a unit object's first record: the date (> 9),
  // or 1 for a missing/unreadable file or a first record of another kind,
  // 0 for a valid file without records.
  int32_t ReadSourceDate(const std::string &path);

private:
  // Stopped (when given) tells whether parsing ended at a stop record.
  int Parse(std::string_view bytes, bool *Stopped = nullptr);
  // At the end marker: verifies and removes the check record, the last
  // record, which starts at byte LastStart.
  int TakeCheckRecord(std::string_view bytes, size_t LastStart);

  // Whether a load stops after a record of this kind. -255 in a stop kind
  // means none: a record of kind -255 (in a damaged file) stops nothing.
  bool StopsAt(int32_t Kind) const {
    return SingleRecord || (StopKind1 != -255 && Kind == StopKind1) || (StopKind2 != -255 && Kind == StopKind2);
  }
  bool HeaderLoad() const { return SingleRecord || StopKind1 != -255 || StopKind2 != -255; }
  // The end of the first record that stops a load (0: none complete in
  // bytes, or bytes that do not parse up to it).
  size_t StopRecordEnd(std::string_view bytes) const;
  // The record object of a slot; a packed slot holds the record's offset
  // in FPacked shifted left by one with the low bit set (record objects
  // are aligned, so their addresses have it clear).
  static TQOBStructure *Object(uintptr_t Slot) { return reinterpret_cast<TQOBStructure *>(Slot); }
  static uintptr_t SlotOf(TQOBStructure *Record) { return reinterpret_cast<uintptr_t>(Record); }
  // Appends a record's file layout.
  void AppendFileBytes(int index, TFileBytes &Out) const;
  [[noreturn]] static void BadIndex(int index);
  // Makes an object of the packed record at index.
  TQOBStructure *Unpack(int index) const;
  mutable std::vector<uintptr_t> FRecords;
  TPackedRecords FPacked;
  bool FChecked = false;
};
