// The .qob record file: unit objects, device definitions and the linked debug
// image are flat lists of uniform records.
//
// File layout (little-endian, signed 32-bit integers):
//   "QOB"                      magic (the first two bytes are checked)
//   per record:  Id, Ints[0..6], then Strs[0..6] each as length + bytes
//   -1                         end marker
// A record with seven empty strings is 60 bytes. Ints[0] is the record kind.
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
};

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
  int LoadFromFile(const std::string &path);
  // Parses a complete image in memory, with LoadFromFile's rules.
  int LoadFromBytes(const std::string &bytes);
  // 0 success, 1 failure. Writes a temporary file beside the target and
  // renames it, so a failure leaves the previous file untouched. Record
  // files are build outputs: no disk flush (TFileSync::Replace).
  int SaveToFile(const std::string &path) const;
  std::string SaveToBytes() const;

  // The source date stored in a unit object's first record: the date (> 9),
  // or 1 for a missing/unreadable file or a first record of another kind,
  // 0 for a valid file without records.
  int32_t ReadSourceDate(const std::string &path);

private:
  // Stopped (when given) tells whether parsing ended at a stop record.
  int Parse(std::string_view bytes, bool *Stopped = nullptr);
  std::vector<TQOBStructure *> FRecords;
};
