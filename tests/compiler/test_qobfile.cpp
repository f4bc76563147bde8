#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "compiler/unQobFile.h"

namespace {

std::string Int(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
  return s;
}

std::string EmptyRecord(int32_t kind, int32_t id = 0) {
  std::string r = Int(id) + Int(kind);
  for (int i = 1; i < 7; ++i) r += Int(0);
  for (int i = 0; i < 7; ++i) r += Int(0);
  return r;
}

}  // namespace

TEST(QobFile, ByteLayoutOfARecord) {
  TQOBFile f;
  TQOBStructure *r = f.AddNew();
  r->Id = 7;
  r->Ints = {1000, 2, 3, 4, 5, 6, -7};
  r->Strs[0] = "ab";
  r->Strs[6] = std::string("\xE9\x80\xFF", 3);
  std::string bytes = f.SaveToBytes();
  std::string expected = "QOB" + Int(7) + Int(1000) + Int(2) + Int(3) + Int(4) + Int(5) + Int(6) + Int(-7) + Int(2) +
                         "ab" + Int(0) + Int(0) + Int(0) + Int(0) + Int(0) + Int(3) + "\xE9\x80\xFF" + Int(-1);
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(EmptyRecord(0).size(), 60u);
}

TEST(QobFile, SaveLoadRoundTripKeepsEveryField) {
  TTempDir dir;
  TQOBFile out;
  for (int k = 0; k < 3; ++k) {
    TQOBStructure *r = out.AddNew();
    for (int i = 0; i < 7; ++i) r->Ints[size_t(i)] = k * 100 + i - 3;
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
  EXPECT_EQ(f.LoadFromBytes("QOB" + Int(-1)), 0);
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(f.LoadFromBytes("QOx" + EmptyRecord(5) + Int(-1)), 0) << "the third byte is not checked";
  EXPECT_EQ(f.Count(), 1);
  EXPECT_EQ(f.LoadFromBytes("QXB" + Int(-1)), 1);
  EXPECT_EQ(f.Count(), 0);
  EXPECT_EQ(f.LoadFromBytes(""), 1);
}

TEST(QobFile, DamagedFilesAreErrorsNotGoodLoads) {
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
  f.StopKind1 = 200;
  ASSERT_EQ(f.LoadFromBytes(bytes), 0);
  EXPECT_EQ(f.Count(), 3);
  EXPECT_EQ(f[2]->Kind(), 200);
  f.StopKind1 = -255;
  f.SingleRecord = true;
  ASSERT_EQ(f.LoadFromBytes(bytes), 0);
  EXPECT_EQ(f.Count(), 1);
}

TEST(QobFile, ReadSourceDate) {
  TTempDir dir;
  std::string dated = "QOB" + Int(0) + Int(1000) + Int(0x5A6B7C8D);
  for (int i = 0; i < 5 + 7; ++i) dated += Int(0);
  dated += Int(-1);
  struct Case {
    const char *what;
    std::string bytes;
    int32_t expected;
  } cases[] = {
      {"dated", dated, 0x5A6B7C8D},
      {"first record of another kind", "QOB" + EmptyRecord(4000) + Int(-1), 1},
      {"no records", "QOB" + Int(-1), 0},
      {"bad magic", "XXXX", 1},
  };
  for (const auto &c : cases) {
    std::string path = dir.Write("u.qob", c.bytes);
    TQOBFile f;
    EXPECT_EQ(f.ReadSourceDate(path), c.expected) << c.what;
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
  b.Assign(a);
  EXPECT_EQ(b.Id, 11);
  EXPECT_EQ(b.Ints[2], 9);
  EXPECT_EQ(b.Strs[1], "x");
}
