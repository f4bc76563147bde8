/*
 * Pins the byte format of TQOBFile and the rules for loading, saving and packing its records. A
 * file is the letters QOB, the records, a check record over everything before it, and an end
 * marker of -1. The helpers build the same bytes by hand, so the writer is compared with an
 * independent layout and the reader can be given damaged files. Loads and saves return 0 for
 * success and 1 for failure, with a failed load's reason in LastError. The last test keeps a
 * packed and a plain list side by side and demands equal content after every step.
 */
#include <array>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>

#include "TestSupport.h"
#include "compiler/unQobFile.h"
#include "platform/Crc32.h"

namespace {

// Four bytes, lowest first, whatever the byte order of the machine: 7 becomes 07 00 00 00. The
// cast to unsigned keeps the shifts well defined for negative values, so -7 gives F9 FF FF FF.
std::string Int(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
  return s;
}

// Id, seven integers with the kind first, and seven string lengths of 0: fifteen numbers of four
// bytes, 60 bytes in all. Several tests cut files at offsets worked out from that size.
std::string EmptyRecord(int32_t kind, int32_t id = 0) {
  std::string r = Int(id) + Int(kind);
  for (int i = 1; i < 7; ++i) r += Int(0);
  for (int i = 0; i < 7; ++i) r += Int(0);
  return r;
}

// The check record that closes a file whose bytes in front of it are Body
// and hold Count records.
std::string CheckRecord(const std::string &Body, int32_t Count, int32_t Version = kQobFormatVersion) {
  // The size and the CRC cover Body including the QOB letters at its front. The record count
  // stands twice, as the Id and as the fifth integer. With no strings the record is 60 bytes, and
  // the end marker after it makes 64.
  std::string r = Int(Count) + Int(qrkFileCheck) + Int(Version) + Int(int32_t(Body.size())) +
                  Int(int32_t(Crc32(Body))) + Int(Count) + Int(0) + Int(0);
  for (int i = 0; i < 7; ++i) r += Int(0);
  return r;
}

void AddRecordTo(TQOBFile &File, int32_t Kind, int32_t Value, const std::string &S0, const std::string &S1 = {},
                 const std::string &S2 = {}) {
  TQOBStructure *r = File.AddNew();
  // AddNew has already appended the record, so Count() - 1 is the record's own index.
  r->Id = File.Count() - 1;
  r->Ints = {Kind, Value, 7, 0, 2, 0, -1};
  r->Strs[0] = S0;
  r->Strs[1] = S1;
  r->Strs[2] = S2;
}

}  // namespace

TEST(QobFile, ByteLayoutOfARecord) {
  TQOBFile f;
  TQOBStructure *r = f.AddNew();
  r->Id = 7;
  r->Ints = {1000, 2, 3, 4, 5, 6, -7};
  r->Strs[0] = "ab";
  // The length is given explicitly and the bytes lie above 0x7F, to show that strings are stored
  // as raw bytes without conversion.
  r->Strs[6] = std::string("\xE9\x80\xFF", 3);
  std::string bytes = f.SaveToBytes();
  // A string is its length in four bytes followed by its bytes, with no terminator; an empty one
  // is just a length of 0.
  std::string body = "QOB" + Int(7) + Int(1000) + Int(2) + Int(3) + Int(4) + Int(5) + Int(6) + Int(-7) + Int(2) + "ab" +
                     Int(0) + Int(0) + Int(0) + Int(0) + Int(0) + Int(3) + "\xE9\x80\xFF";
  EXPECT_EQ(bytes, body + CheckRecord(body, 1) + Int(-1));
  EXPECT_EQ(EmptyRecord(0).size(), 60u);
}

TEST(QobFile, SaveLoadRoundTripKeepsEveryField) {
  TTempDir dir;
  TQOBFile out;
  for (int k = 0; k < 3; ++k) {
    TQOBStructure *r = out.AddNew();
    for (int i = 0; i < 7; ++i) r->Ints[size_t(i)] = k * 100 + i - 3;
    // Odd slots stay empty between filled ones, so a reader that loses its place in the strings
    // would put a text into the wrong slot.
    for (int i = 0; i < 7; ++i) r->Strs[size_t(i)] = i % 2 ? "" : std::string(size_t(i + k), char(0x80 + i));
  }
  std::string path = dir.File("u.qob");
  ASSERT_EQ(out.SaveToFile(path), 0);
  TQOBFile in;
  ASSERT_EQ(in.LoadFromFile(path), 0) << in.LastError;
  ASSERT_EQ(in.Count(), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(in[k]->Ints, out[k]->Ints);
    EXPECT_EQ(in[k]->Strs, out[k]->Strs);
  }
}

TEST(QobFile, HeaderOnlyAndMagicRules) {
  TQOBFile f;
  // The bytes below are made by hand without a check record, which a full load would otherwise
  // refuse.
  f.RequireCheck = false;
  EXPECT_EQ(f.LoadFromBytes("QOB" + Int(-1)), 0);
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(f.LoadFromBytes("QOx" + EmptyRecord(5) + Int(-1)), 0) << "the third byte is not checked";
  EXPECT_EQ(f.Count(), 1);
  EXPECT_EQ(f.LoadFromBytes("QXB" + Int(-1)), 1);
  // The record from the load before is gone: a text with a wrong start empties the list as well as
  // failing.
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(f.LoadFromBytes(""), 1);
}

TEST(QobFile, DamagedFilesAreErrorsNotGoodLoads) {
  // The cuts below fall in the second record, which starts at 3 + 60. Its integers with the Id
  // take 32 bytes, so 10 bytes in is inside the integers and 40 is among the string lengths.
  std::string good = "QOB" + EmptyRecord(1000) + EmptyRecord(4000) + Int(-1);
  struct Case {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"missing end marker", good.substr(0, good.size() - 4)},
      {"cut inside the integers", good.substr(0, 3 + 60 + 10)},
      {"cut inside the strings", good.substr(0, 3 + 60 + 40)},
      {"string length beyond the file", "QOB" + Int(0) + Int(1) + std::string(24, '\0') + Int(1000000) + "ab" + Int(-1)},
      {"negative string length", "QOB" + Int(0) + Int(1) + std::string(24, '\0') + Int(-5) + Int(-1)},
      {"trailing bytes after the end marker", good + "x"},
  };
  for (const auto &c : cases) {
    TQOBFile f;
    EXPECT_EQ(f.LoadFromBytes(c.bytes), 1) << c.what;
    EXPECT_FALSE(f.LastError.empty()) << c.what;
  }
}

TEST(QobFile, StopKindsAndSingleRecordReadOnlyTheHeader) {
  std::string bytes = "QOB" + EmptyRecord(1000) + EmptyRecord(4000) + EmptyRecord(200) + EmptyRecord(201) + Int(-1);
  TQOBFile f;
  // The record of the stop kind is still loaded and is the last one: 1000, 4000 and 200 make
  // three, and 201 is not read. The bytes have no check record, which such a partial load does not
  // ask for.
  f.StopKind1 = 200;
  ASSERT_EQ(f.LoadFromBytes(bytes), 0);
  EXPECT_EQ(f.Count(), 3);
  EXPECT_EQ(f[2]->Kind(), 200);
  // The value -255 stands for no stop kind, so only SingleRecord limits the next load.
  f.StopKind1 = -255;
  f.SingleRecord = true;
  ASSERT_EQ(f.LoadFromBytes(bytes), 0);
  EXPECT_EQ(f.Count(), 1);
}

TEST(QobFile, ReadSourceDate) {
  TTempDir dir;
  // Files as this system writes them, with their check record.
  const auto written = [](const std::vector<std::array<int32_t, 2>> &records) {
    // Goes through SaveToBytes, so these files are closed by a valid check record.
    TQOBFile f;
    for (const auto &[kind, value] : records) {
      TQOBStructure *r = f.AddNew();
      r->Ints[0] = kind;
      r->Ints[1] = value;
    }
    return f.SaveToBytes();
  };
  // One complete record by hand: Id, kind and date here, then five more integers and seven string
  // lengths, all 0. It is well formed except that no check record follows.
  std::string dated = "QOB" + Int(0) + Int(1000) + Int(0x5A6B7C8D);
  for (int i = 0; i < 5 + 7; ++i) dated += Int(0);
  dated += Int(-1);
  struct Case {
    const char *what;
    std::string bytes;
    int32_t expected;
  } cases[] = {
      {"dated", written({{1000, 0x5A6B7C8D}}), 0x5A6B7C8D},
      {"first record of another kind", written({{4000, 0}}), 1},
      {"no records", written({}), 0},
      {"bad magic", "XXXX", 1},
      // Not whole: cut short, or of the layout without a check record.
      {"dated, without its check record", dated, 1},
      {"dated, cut short", written({{1000, 0x5A6B7C8D}, {4000, 0}}).substr(0, 3 + 60 + 10), 1},
      {"emptied", "", 1},
  };
  for (const auto &c : cases) {
    std::string path = dir.Write("u.qob", c.bytes);
    TQOBFile f;
    // The date is the second integer of a first record of kind 1000. A file without records gives
    // 0; a missing or damaged file, or another first kind, gives 1. A file cut behind an intact
    // first record also gives 1, so the date is not taken before the rest has been verified.
    EXPECT_EQ(f.ReadSourceDate(path), c.expected) << c.what;
    // Reading a date must not leave the object limited to one record for later loads.
    EXPECT_FALSE(f.SingleRecord);
  }
  TQOBFile f;
  EXPECT_EQ(f.ReadSourceDate(dir.File("missing.qob")), 1);
}

TEST(QobFile, MissingFileKeepsTheListAndFailedSaveKeepsTheOldFile) {
  TTempDir dir;
  TQOBFile f;
  f.AddNew()->Ints[0] = 42;
  EXPECT_EQ(f.LoadFromFile(dir.File("none.qob")), 1);
  // A file that cannot be opened leaves the list alone, unlike bytes that are read and found bad,
  // which empty it.
  ASSERT_EQ(f.Count(), 1);
  EXPECT_EQ(f.SaveToFile(dir.File("nofolder/x.qob")), 1);
  std::string path = dir.Write("x.qob", "previous");
  ASSERT_EQ(f.SaveToFile(path), 0);
  TQOBFile g;
  ASSERT_EQ(g.LoadFromFile(path), 0);
  EXPECT_EQ(g[0]->Kind(), 42);
}

TEST(QobFile, AssignKeepsTheId) {
  TQOBStructure a, b;
  a.Id = 3;
  a.Ints[2] = 9;
  a.Strs[1] = "x";
  b.Id = 11;
  // Copies the integers and strings; the Id belongs to the target's own place and stays 11.
  b.Assign(a);
  EXPECT_EQ(b.Id, 11);
  EXPECT_EQ(b.Ints[2], 9);
  EXPECT_EQ(b.Strs[1], "x");
}

TEST(QobFile, ACheckRecordClosesEveryFileAndIsNeverSeenByReaders) {
  TTempDir dir;
  TQOBFile out;
  // Large enough to be written in several pieces.
  for (int k = 0; k < 3000; ++k) {
    TQOBStructure *r = out.AddNew();
    // The numbers and the slot, length and letter of the string all follow from k, so lost or
    // swapped records would show in the comparison.
    r->Ints = {2001, k, -k, 3, 4, 5, k * 7};
    r->Strs[k % 7] = std::string(size_t(k % 90), char('a' + k % 26));
  }
  const std::string bytes = out.SaveToBytes();
  const std::string path = dir.File("big.qob");
  ASSERT_EQ(out.SaveToFile(path), 0);
  EXPECT_EQ(ReadFileBytes(path), bytes) << "the file holds what SaveToBytes gives";
  // Takes off the 60 bytes of the check record and the 4 of the end marker, leaving what the check
  // record has to cover.
  const std::string body = bytes.substr(0, bytes.size() - 64);
  EXPECT_EQ(bytes.substr(body.size()), CheckRecord(body, 3000) + Int(-1));

  TQOBFile in;
  ASSERT_EQ(in.LoadFromFile(path), 0) << in.LastError;
  EXPECT_TRUE(in.Checked());
  ASSERT_EQ(in.Count(), 3000) << "the check record is not handed out";
  EXPECT_EQ(in[2999]->Ints, out[2999]->Ints);
  EXPECT_EQ(in[2999]->Strs, out[2999]->Strs);
  // An empty file has its check record too; a header load stops before it.
  TQOBFile empty;
  EXPECT_EQ(empty.LoadFromBytes(TQOBFile().SaveToBytes()), 0);
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.ReadSourceDate(dir.Write("empty.qob", TQOBFile().SaveToBytes())), 0);
  TQOBFile header;
  // The first record is already of this kind, so the load stops after one and never reaches the
  // check record.
  header.StopKind1 = 2001;
  ASSERT_EQ(header.LoadFromFile(path), 0);
  EXPECT_EQ(header.Count(), 1);
}

// A damaged byte anywhere, of any kind, is found: before the check record a
// byte changed inside an integer or a string loaded as a good file.
TEST(QobFile, NoDamagedByteLoads) {
  TQOBFile f;
  AddRecordTo(f, 1000, 0x1234, "unit.zeul");
  AddRecordTo(f, 2000, 21, "Routine", "unit.zeul", "_routine");
  AddRecordTo(f, 210, 29, "", "", "; comment");
  const std::string good = f.SaveToBytes();
  TQOBFile in;
  ASSERT_EQ(in.LoadFromBytes(good), 0);
  // Tries every byte with its lowest bit, its highest bit and all bits flipped, the QOB letters
  // and the end marker included. The third letter, which the start check passes over, is caught
  // here because the CRC covers it.
  for (size_t at = 0; at < good.size(); ++at)
    for (int mask : {0x01, 0x80, 0xFF}) {
      std::string damaged = good;
      damaged[at] = char(damaged[at] ^ mask);
      EXPECT_EQ(in.LoadFromBytes(damaged), 1) << "byte " << at << " ^ " << mask;
      EXPECT_FALSE(in.LastError.empty());
      // The good load above had set Checked, so each failed load has to clear it again.
      EXPECT_FALSE(in.Checked());
    }
  // Records cut off at a record boundary, with the end marker put back.
  const std::string cut = good.substr(0, good.size() - 64 - 60) + Int(-1);
  EXPECT_EQ(in.LoadFromBytes(cut), 1);
}

TEST(QobFile, FilesOfTheOlderLayoutOrAnotherVersionAreRefused) {
  const std::string old = "QOB" + EmptyRecord(1000) + EmptyRecord(4000) + Int(-1);
  TQOBFile f;
  EXPECT_EQ(f.LoadFromBytes(old), 1);
  EXPECT_NE(f.LastError.find("check record"), std::string::npos) << f.LastError;
  f.RequireCheck = false;
  EXPECT_EQ(f.LoadFromBytes(old), 0) << "readers that take any record file may";
  EXPECT_FALSE(f.Checked());
  EXPECT_EQ(f.Count(), 2);
  f.RequireCheck = true;
  // RequireCheck is on again here, yet the load passes: stopping at kind 4000 ends it before the
  // place of a check record.
  f.StopKind1 = 4000;
  EXPECT_EQ(f.LoadFromBytes(old), 0) << "a header load checks nothing";
  f.StopKind1 = -255;

  const std::string body = "QOB" + EmptyRecord(1000);
  EXPECT_EQ(f.LoadFromBytes(body + CheckRecord(body, 1) + Int(-1)), 0);
  EXPECT_TRUE(f.Checked());
  // Body, size and CRC are right and just the version is one higher, so the refusal comes from the
  // version alone.
  EXPECT_EQ(f.LoadFromBytes(body + CheckRecord(body, 1, kQobFormatVersion + 1) + Int(-1)), 1);
  EXPECT_NE(f.LastError.find("format version"), std::string::npos) << f.LastError;
  // Turning RequireCheck off excuses a missing check record, not one that is present and does not
  // match.
  f.RequireCheck = false;
  EXPECT_EQ(f.LoadFromBytes(body + CheckRecord(body, 1, kQobFormatVersion + 1) + Int(-1)), 1)
      << "a check record that is there is always verified";
  EXPECT_EQ(f.LoadFromBytes(body + CheckRecord(body, 2) + Int(-1)), 1) << "another record count";
}

// A record of kind -255 (the value that stands for "no stop kind") in a
// damaged file stopped a load that asked for no stop: the file was taken
// as whole without its check record (found by the record files' fuzz
// target).
TEST(QobFile, ARecordOfTheNoStopKindStopsNothing) {
  const std::string body = "QOB" + EmptyRecord(-255) + EmptyRecord(1000);
  TQOBFile f;
  // Without a stop kind the load must run to the end and there miss the check record. Stopping at
  // the -255 record would have returned 0.
  EXPECT_EQ(f.LoadFromBytes(body + Int(-1)), 1);
  EXPECT_FALSE(f.Checked());
  EXPECT_EQ(f.LoadFromBytes(body + CheckRecord(body, 2) + Int(-1)), 0);
  EXPECT_TRUE(f.Checked());
  EXPECT_EQ(f.Count(), 2);
  f.StopKind1 = 1000;
  EXPECT_EQ(f.LoadFromBytes(body + Int(-1)), 0) << "a header load stops at its own kind";
  EXPECT_EQ(f.Count(), 2);
}

namespace {

// Records whose fields cover the packed form's cases: zero and non-zero
// integers at every width of a variable-length number and both signs,
// empty and repeated strings, every string slot, Ids other than 0.
void AddVariedRecords(TQOBFile &File, int Count) {
  // The values sit at the edges of 7-bit groups: 7 bits hold -64 to 63, 14 bits -8192 to 8191, and
  // 21 bits up to 1048575. The steps of 7 and 3 used below share no factor with the 13 values, so
  // a record's seven integers differ and each slot meets every value within 13 records.
  const int32_t values[] = {0, 1, -1, 63, -64, 64, 8191, -8192, 8192, 1048575, -1048577, INT32_MAX, INT32_MIN};
  for (int i = 0; i < Count; ++i) {
    TQOBStructure *r = File.AddNew();
    r->Id = i % 3 == 0 ? 0 : values[size_t(i) % std::size(values)];
    for (size_t k = 0; k < 7; ++k) r->Ints[k] = values[(size_t(i) * 7 + k * 3) % std::size(values)];
    for (size_t k = 0; k < 7; ++k)
      if ((i + int(k)) % 4 != 0) r->Strs[k] = k == 6 ? std::string(200, char('a' + i % 26)) : "s" + std::to_string(i % 50 + int(k));
  }
}

}  // namespace

// Packed records read, copy and save exactly as the objects they were made
// from, across chunk boundaries of the packed bytes, and give back every
// text they held when the list goes.
TEST(QobFile, PackedRecordsReadAndSaveAsTheObjectsTheyReplace) {
  // The table of texts is shared by all lists, so its size is taken before any exists here. The
  // inner block destroys the lists, the copy and the extracted records before it is compared
  // again.
  const size_t textsBefore = TRecordText::TableSize();
  {
    TQOBFile plain, packed;
    AddVariedRecords(plain, 3000);
    AddVariedRecords(packed, 3000);
    const std::string bytes = plain.SaveToBytes();
    // Packs from index 10 on; the first ten records stay objects, so saving has to handle a list
    // of both forms.
    packed.Pack(10);
    EXPECT_FALSE(packed.IsPacked(9));
    EXPECT_TRUE(packed.IsPacked(10) && packed.IsPacked(2999));
    EXPECT_EQ(packed.SaveToBytes(), bytes);
    // One object takes all the copies, so CopyRecord must also overwrite with empty strings and
    // zeros, or values of the record before would remain.
    TQOBStructure copy;
    for (int i = 0; i < plain.Count(); ++i) {
      const TQOBStructure &want = *plain[i];
      ASSERT_EQ(packed.Kind(i), want.Ints[0]) << i;
      packed.CopyRecord(i, copy);
      ASSERT_EQ(copy.Id, want.Id) << i;
      ASSERT_EQ(copy.Ints, want.Ints) << i;
      ASSERT_EQ(copy.Strs, want.Strs) << i;
    }
    EXPECT_TRUE(packed.IsPacked(500)) << "Kind and CopyRecord leave a record packed";
    // Objects made on request, records inserted in front and taken out keep
    // the list as it was.
    for (int i : {10, 11, 2999, 1500}) {
      // Indexing has to hand out a pointer to an object, so it unpacks the record for good, unlike
      // Kind and CopyRecord.
      ASSERT_EQ(packed[i]->Ints, plain[i]->Ints);
      EXPECT_FALSE(packed.IsPacked(i));
    }
    EXPECT_EQ(packed.SaveToBytes(), bytes);
    packed.Insert(0, new TQOBStructure);
    plain.Insert(0, new TQOBStructure);
    // After the insert in front, index 700 is the former record 699, still packed in one list and
    // an object in the other. Extract hands the object to the caller, hence the unique_ptr.
    std::unique_ptr<TQOBStructure> a(packed.Extract(700)), b(plain.Extract(700));
    EXPECT_EQ(a->Strs, b->Strs);
    EXPECT_EQ(packed.SaveToBytes(), plain.SaveToBytes());
    TQOBFile other;
    // The target was empty, so after the exchange packed is empty and other owns the packed bytes
    // together with their text references.
    other.SwapRecords(packed);
    EXPECT_EQ(packed.Count(), 0);
    EXPECT_EQ(other.SaveToBytes(), plain.SaveToBytes());
  }
  EXPECT_EQ(TRecordText::TableSize(), textsBefore) << "every text reference given back";
}
