// Unit objects in one link: each file is read once, a unit object handed
// over in memory is linked instead of its file, and nothing read or handed
// over outlives the link it was meant for.
#include <gtest/gtest.h>

#include "QobFixture.h"
#include "TestSupport.h"

namespace {

int Nops(const std::vector<std::string> &Lines) {
  int n = 0;
  for (const std::string &l : Lines) n += l == "NOP";
  return n;
}

// main with Count NOPs, calling a routine of the same unit.
TUnitBuilder MainWithNops(const TLinkFixture &f, int Count) {
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("helper").Call("main", "helper").Call("helper", "nil");
  u.SimpleRoutine("main", Count).SimpleRoutine("helper");
  return u;
}

}  // namespace

TEST(LinkerUnitObjects, HandedOverRecordsAreLinkedInsteadOfTheFile) {
  for (const bool pic18 : {false, true}) {
    TTempDir dir;
    TLinkFixture f(dir.Path(), pic18 ? "P18F452" : "P16F877A", pic18 ? Pic18Map : Pic16Map8K);
    f.SaveDevice(f.DeviceUnit());
    const std::string path = f.SaveUnit(MainWithNops(f, 1));

    // In memory: main with three NOPs, the file holds one.
    f.Linker.Reset();
    TUnitBuilder kept = MainWithNops(f, 3);
    auto records = std::make_unique<TQOBFile>();
    records->SwapRecords(kept.File());
    f.Linker.KeepUnitObject(path, std::move(records));
    TStringList files;
    files.Add(path);
    f.Linker.Link(files);
    ASSERT_EQ(f.Linker.ErrorCount, 0) << (f.Messages.empty() ? "" : f.Messages[0]);
    EXPECT_EQ(Nops(f.CodeLines()), 3 + 1) << "pic18 " << pic18;

    // The next link reads the file again.
    ASSERT_EQ(f.Link({path}), 0);
    EXPECT_EQ(Nops(f.CodeLines()), 1 + 1) << "pic18 " << pic18;

    // Reset drops what was handed over and not linked.
    TUnitBuilder dropped = MainWithNops(f, 5);
    records = std::make_unique<TQOBFile>();
    records->SwapRecords(dropped.File());
    f.Linker.KeepUnitObject(path, std::move(records));
    ASSERT_EQ(f.Link({path}), 0);
    EXPECT_EQ(Nops(f.CodeLines()), 1 + 1) << "pic18 " << pic18;
  }
}

TEST(LinkerUnitObjects, EachLinkReadsTheFilesAsTheyAreThen) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
  ASSERT_EQ(f.LinkMain(MainWithNops(f, 2)), 0);
  EXPECT_EQ(Nops(f.CodeLines()), 2 + 1);
  // The unit is rebuilt between two links of the same linker.
  ASSERT_EQ(f.LinkMain(MainWithNops(f, 6)), 0);
  EXPECT_EQ(Nops(f.CodeLines()), 6 + 1);
  // A unit object that cannot be read is a corrupted file, link after link.
  dir.Write("main.qob", "QOB");
  EXPECT_NE(f.Link({dir.File("main.qob")}), 0);
  ASSERT_FALSE(f.Messages.empty());
  EXPECT_NE(f.Messages[0].find("Corrupted qob file"), std::string::npos) << f.Messages[0];
  ASSERT_EQ(f.LinkMain(MainWithNops(f, 4)), 0);
  EXPECT_EQ(Nops(f.CodeLines()), 4 + 1);
}

// A unit object is linked only when it is whole and of this device: a
// changed byte (which used to link as a different program), an object of
// the older layout without its check record, and an object that names
// another device are errors, never a HEX.
TEST(LinkerUnitObjects, DamagedOlderOrForeignObjectsAreNotLinked) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  ASSERT_EQ(f.LinkMain(MainWithNops(f, 2)), 0);
  const std::string path = dir.File("main.qob");
  const std::string good = ReadFileBytes(path);
  struct Case {
    const char *What;
    std::string Bytes;
    const char *Message;
  };
  std::vector<Case> cases;
  for (size_t at = 3; at + 4 < good.size(); at += good.size() / 9) {
    std::string damaged = good;
    damaged[at] = char(damaged[at] ^ 0x02);
    cases.push_back({"a changed byte", damaged, "Corrupted qob file"});
  }
  cases.push_back({"the older layout", good.substr(0, good.size() - 64) + std::string(4, '\xFF'), "Corrupted qob file"});
  TUnitBuilder foreign = MainWithNops(f, 2);
  foreign.Add(1003).Strs[0] = "P18F452";
  const std::string foreignPath = dir.File("foreign.qob");
  ASSERT_TRUE(foreign.Save(foreignPath));
  cases.push_back({"built for another device", ReadFileBytes(foreignPath), "built for another device (P18F452)"});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.What);
    dir.Write("main.qob", c.Bytes);
    EXPECT_NE(f.Link({path}), 0);
    ASSERT_FALSE(f.Messages.empty());
    EXPECT_NE(f.Messages[0].find(c.Message), std::string::npos) << f.Messages[0];
    EXPECT_FALSE(std::filesystem::exists(f.ImagePath())) << "no debug image after a failed link";
  }
  // The same device in other letter case links.
  TUnitBuilder same = MainWithNops(f, 2);
  same.Add(1003).Strs[0] = "p16f877a";
  ASSERT_EQ(f.LinkMain(same), 0) << (f.Messages.empty() ? "" : f.Messages[0]);
}

// The source-file number of a code record indexes the unit's own files,
// which the link numbers on from the files of the units before it. A number
// outside them is damage, reported as such; the highest one would have
// overflowed that renumbering.
TEST(LinkerUnitObjects, CodeRecordNamingAFileOutsideTheLinkIsDamage) {
  for (const int32_t index : {0x7FFFFFFF, 1000, -1}) {
    SCOPED_TRACE(index);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    TUnitBuilder u = MainWithNops(f, 2);
    for (int i = 0; i < u.File().Count(); ++i)
      if (u.File()[i]->Ints[0] == 210) {
        u.File()[i]->Ints[5] = index;
        break;
      }
    EXPECT_NE(f.LinkMain(u), 0);
    ASSERT_FALSE(f.Messages.empty());
    EXPECT_NE(f.Messages[0].find("main.qob file"), std::string::npos) << f.Messages[0];
    EXPECT_NE(f.Messages[0].find("corrupted"), std::string::npos) << f.Messages[0];
  }
}
