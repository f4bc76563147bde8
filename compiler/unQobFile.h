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
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TObject.h"

// Record kinds that the foundation classes rely on; the full catalogue lives
// with the writers of the records.
enum QobRecordKind : int32_t {
  qrkRoutineStart = 200,
  qrkSourceDate = 1000,
  qrkClockStamp = 1002,
  qrkUses = 4000,
  qrkFileCheck = 9900,
};

// The version of the record format. Raised whenever a record's meaning
// changes, so that files of another version count as unreadable (and unit
// objects are recompiled).
inline constexpr int32_t kQobFormatVersion = 1;

class TQOBStructure : public TObject {
public:
  int32_t Id = 0;
  std::array<int32_t, 7> Ints{};
  std::array<std::string, 7> Strs;

  int32_t Kind() const { return Ints[0]; }
  // Copies the integers and strings; Id stays.
  void Assign(const TQOBStructure &source);
};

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
  TQOBStructure *Items(int index) const;
  TQOBStructure *operator[](int index) const { return Items(index); }
  // The list owns what it holds; Add and Insert take ownership.
  TQOBStructure *Add(TQOBStructure *record);
  TQOBStructure *Add(std::unique_ptr<TQOBStructure> record) { return Add(record.release()); }
  TQOBStructure *AddNew() { return Add(new TQOBStructure); }
  TQOBStructure *Insert(int index, TQOBStructure *record);
  // Inserts the records at index, in their order, in one move of the list;
  // takes ownership and empties the vector.
  void InsertRecords(int index, std::vector<TQOBStructure *> &records);
  // Removes the record from the list without freeing it; the caller owns it.
  TQOBStructure *Extract(int index);
  // Removes and frees the record.
  void Delete(int index);
  void Clear();
  // Exchanges the record lists of the two files (nothing else).
  void SwapRecords(TQOBFile &Other) noexcept { FRecords.swap(Other.FRecords); }
  void Sort(const std::function<bool(const TQOBStructure &, const TQOBStructure &)> &less);

  // 0 success, 1 failure. A missing file leaves the list as it was; a bad
  // magic, a length reaching beyond the file, a cut record or a missing end
  // marker fail (LastError says which) and keep the records read before.
  // A load that reads to the end also fails for a check record that does
  // not match the bytes or is of another format version, and (RequireCheck)
  // for a missing one. A load that stops at a record (StopKind1, StopKind2,
  // SingleRecord) reads the header only and checks nothing.
  int LoadFromFile(const std::string &path);
  // Parses a complete image in memory, with LoadFromFile's rules.
  int LoadFromBytes(const std::string &bytes);
  // 0 success, 1 failure. Writes a temporary file beside the target and
  // renames it, so a failure leaves the previous file untouched. Record
  // files are build outputs: no disk flush (TFileSync::Replace). The check
  // record is added after the records.
  int SaveToFile(const std::string &path) const;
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
  std::vector<TQOBStructure *> FRecords;
  bool FChecked = false;
};
