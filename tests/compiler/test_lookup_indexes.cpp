// The indexed look-ups that stand in for searches from the end of a list:
// routines by name and link name, a routine's variables by name and link
// name, and unit objects read in pieces (a load that stops at a record kind
// reads the start of a large file first).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "TestSupport.h"
#include "compiler/unCompilerClasses.h"
#include "compiler/unPascalCompilerUnitRecords.h"
#include "compiler/unQobFile.h"

namespace {

TFunction *NewRoutine(const std::string &Name, const std::string &LinkName = {}) {
  auto *f = new TFunction;
  f->SetName(Name);
  if (!LinkName.empty()) f->SetLinkName(LinkName);
  return f;
}

// The search from the end each finder stands for.
TFunction *Search(const TProceduresList &List, const std::string &Text, bool ByName, bool ByLinkName) {
  for (int i = List.Count() - 1; i >= 0; --i)
    if ((ByName && SameText(List[i]->Name, Text)) || (ByLinkName && SameText(List[i]->LinkName, Text)))
      return List[i];
  return nullptr;
}

void ExpectFindersAgree(const TProceduresList &List, const std::vector<std::string> &Texts, const char *Step) {
  for (const std::string &t : Texts) {
    EXPECT_EQ(List.LastByName(t), Search(List, t, true, false)) << Step << ": name " << t;
    EXPECT_EQ(List.LastByLinkName(t), Search(List, t, false, true)) << Step << ": link name " << t;
    EXPECT_EQ(List.LastByNameOrLinkName(t), Search(List, t, true, true)) << Step << ": either " << t;
  }
}

}  // namespace

TEST(RoutineIndex, FindersGiveTheLastRoutineOfANameThroughEveryChangeOfTheList) {
  const std::vector<std::string> texts = {"Setup", "SETUP", "_setup", "loop", "_LOOP", "Loop2", "_x", "x", "", "nil"};
  TProceduresList list;
  ExpectFindersAgree(list, texts, "empty");
  TFunction *setup = list.Add(NewRoutine("Setup"));
  list.Add(NewRoutine("loop"));
  // A routine whose link name is another routine's name, and the reverse.
  list.Add(NewRoutine("_x", "x"));
  list.Add(NewRoutine("x"));
  ExpectFindersAgree(list, texts, "appended");
  EXPECT_EQ(list.LastByName("SETUP"), setup);
  EXPECT_EQ(list.LastByLinkName("_SETUP"), setup);

  // Appends between look-ups: the later routine of a name wins.
  TFunction *second = list.Add(NewRoutine("setup"));
  EXPECT_EQ(list.LastByName("Setup"), second);
  ExpectFindersAgree(list, texts, "appended after a look-up");

  // Removal and insertion in the middle, and an emptied list.
  delete list.Extract(list.IndexOf(second));
  EXPECT_EQ(list.LastByName("setup"), setup);
  list.Insert(0, NewRoutine("Loop2", "_loop"));
  ExpectFindersAgree(list, texts, "extracted and inserted");
  list.Delete(1);
  ExpectFindersAgree(list, texts, "deleted");
  list.Clear();
  ExpectFindersAgree(list, texts, "cleared");
  list.Add(NewRoutine("loop"));
  ExpectFindersAgree(list, texts, "refilled");
}

TEST(VariableIndex, FindersGiveTheLastVariableOfARoutineAsItGrows) {
  TFunction main, other;
  main.SetName("main");
  other.SetName("other");
  std::vector<std::unique_ptr<TVariable>> owned;
  auto add = [&](TFunction &Routine, const std::string &Name, const std::string &LinkName) {
    owned.push_back(std::make_unique<TVariable>());
    owned.back()->Name = Name;
    owned.back()->LinkName = LinkName;
    Routine.Variables.push_back(owned.back().get());
    return owned.back().get();
  };
  auto search = [](const TFunction &Routine, const std::string &Text, bool ByName) -> TVariable * {
    for (auto it = Routine.Variables.rbegin(); it != Routine.Variables.rend(); ++it)
      if (*it && SameText(ByName ? (*it)->Name : (*it)->LinkName, Text)) return *it;
    return nullptr;
  };
  const std::vector<std::string> texts = {"PORTB", "portb", "_portb", "RP0", "x", "main_x", "", "none"};
  auto expectAgree = [&](TVariableIndex &Index, const TFunction &Routine, const char *Step) {
    for (const std::string &t : texts) {
      EXPECT_EQ(Index.LastByName(Routine, t), search(Routine, t, true)) << Step << ": name " << t;
      EXPECT_EQ(Index.LastByLinkName(Routine, t), search(Routine, t, false)) << Step << ": link name " << t;
    }
  };
  TVariableIndex index;
  expectAgree(index, main, "empty");
  TVariable *portb = add(main, "PORTB", "PORTB");
  add(main, "RP0", "RP0");
  main.Variables.push_back(nullptr);
  add(other, "x", "other_x");
  expectAgree(index, main, "appended");
  EXPECT_EQ(index.LastByName(main, "portb"), portb);
  // Another routine, then back: each answer is that routine's.
  expectAgree(index, other, "other routine");
  TVariable *later = add(main, "portb", "_portb");
  expectAgree(index, main, "appended after a look-up");
  EXPECT_EQ(index.LastByName(main, "PORTB"), later);
  // A list that no longer extends what was indexed.
  main.Variables.pop_back();
  expectAgree(index, main, "shortened");
  main.Variables.back() = add(other, "x", "main_x");
  expectAgree(index, main, "last entry replaced");
  index.Reset();
  expectAgree(index, main, "after Reset");
}

#ifndef NDEBUG
// Debug builds stop on a variable renamed while its routine's index holds
// it: in a short list at the next look-up, in a long one (a device unit's
// thousands of constants) within as many look-ups as it holds.
TEST(VariableIndexDeathTest, ARenameWhileIndexedIsSeen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int count : {3, 64, 65, 1000}) {
    auto renameThenLookUp = [count] {
      TFunction routine;
      std::vector<std::unique_ptr<TVariable>> owned;
      for (int i = 0; i < count; ++i) {
        owned.push_back(std::make_unique<TVariable>());
        owned.back()->Name = owned.back()->LinkName = "v" + std::to_string(i);
        routine.Variables.push_back(owned.back().get());
      }
      TVariableIndex index;
      index.LastByName(routine, "v0");
      owned[size_t(count) / 2]->LinkName = "renamed";
      for (int i = 0; i <= count; ++i) index.LastByName(routine, "none");
    };
    EXPECT_DEATH(renameThenLookUp(), "renamed while in its routine") << count << " variables";
  }
}
#endif

TEST(QobFileIo, FileWrittenInPiecesEqualsTheImageInMemory) {
  TTempDir dir;
  TQOBFile f;
  // Enough records for several pieces, with strings of every size class.
  for (int i = 0; i < 3000; ++i) {
    TQOBStructure *r = f.AddNew();
    r->Id = i * 3;
    r->Ints = {210, i, -i, 1 << 30, 0, i % 7, int32_t(0x80000000u)};
    r->Strs[0] = std::string(size_t(i % 40), char('a' + i % 26));
    r->Strs[5] = i % 3 ? "" : std::string(size_t(200 + i % 100), '\xFF');
  }
  const std::string path = dir.File("big.qob");
  ASSERT_EQ(f.SaveToFile(path), 0);
  EXPECT_EQ(ReadFileBytes(path), f.SaveToBytes());
  TQOBFile back;
  ASSERT_EQ(back.LoadFromFile(path), 0);
  ASSERT_EQ(back.Count(), f.Count());
  for (int i = 0; i < f.Count(); ++i) {
    EXPECT_EQ(back[i]->Id, i);
    EXPECT_EQ(back[i]->Ints, f[i]->Ints);
    EXPECT_EQ(back[i]->Strs, f[i]->Strs);
  }
  int files = 0;
  for (auto &e : std::filesystem::directory_iterator(dir.Path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no temporary file may stay behind";
}

// A file of Count filler records with a record of kind Stop at index At
// (none when At < 0); the filler records carry long strings, so that the
// stop lies beyond the first part a stopping load reads.
std::string LargeFile(const TTempDir &Dir, int Count, int At, int32_t Stop) {
  TQOBFile f;
  for (int i = 0; i < Count; ++i) {
    TQOBStructure *r = f.AddNew();
    r->Ints[0] = i == At ? Stop : 100;
    r->Ints[1] = 1000 + i;
    r->Strs[2] = std::string(500, char('A' + i % 26));
  }
  const std::string path = Dir.File("large" + std::to_string(Count) + "_" + std::to_string(At) + ".qob");
  EXPECT_EQ(f.SaveToFile(path), 0);
  return path;
}

TEST(QobFileIo, StoppingLoadsOfLargeFilesReadWhatAFullReadGives) {
  TTempDir dir;
  struct TCase {
    const char *Name;
    int Count, At;
    int Expected;  // records after the load
  };
  // Records are about 560 bytes: the first part read (16 KB) holds about 29.
  const TCase cases[] = {
      {"stop in the first part", 4000, 5, 6},
      {"stop in the second part", 4000, 100, 101},
      {"stop in the third part", 4000, 1500, 1501},
      {"stop in the last record", 4000, 3999, 4000},
      {"no stop record", 4000, -1, 4000},
  };
  for (const TCase &c : cases) {
    const std::string path = LargeFile(dir, c.Count, c.At, 200);
    TQOBFile f;
    f.StopKind2 = 200;
    EXPECT_EQ(f.LoadFromFile(path), 0) << c.Name;
    ASSERT_EQ(f.Count(), c.Expected) << c.Name;
    EXPECT_EQ(f[c.Expected - 1]->Ints[1], 1000 + c.Expected - 1) << c.Name;
    EXPECT_EQ(f[c.Expected - 1]->Strs[2], std::string(500, char('A' + (c.Expected - 1) % 26))) << c.Name;
  }
  // A cut file fails as a full read of it does, wherever its stop record
  // lies: one whose stop lies before the cut is not whole either, and no
  // part of it is read.
  for (const int at : {3000, 10}) {
    SCOPED_TRACE(at);
    const std::string whole = ReadFileBytes(LargeFile(dir, 4000, at, 200));
    const std::string cut = dir.Write("cut.qob", whole.substr(0, whole.size() / 2));
    TQOBFile full, f;
    EXPECT_EQ(full.LoadFromFile(cut), 1);
    f.StopKind1 = 200;
    EXPECT_EQ(f.LoadFromFile(cut), 1);
    EXPECT_EQ(f.LastError, "the file is damaged or cut short (it does not end in its check record)");
    EXPECT_EQ(f.Count(), 0);
  }
  // The first record of a large file.
  EXPECT_EQ(TQOBFile().ReadSourceDate(LargeFile(dir, 4000, 0, qrkSourceDate)), 1000);
}

TEST(QobFileIo, BatchInsertedInFrontStandsAsOneInsertPerRecordWouldLeaveIt) {
  TQOBFile one, batch;
  for (TQOBFile *f : {&one, &batch}) f->AddNew()->Ints[0] = 1;
  std::vector<std::unique_ptr<TQOBStructure>> records;
  for (int i = 0; i < 4; ++i) {
    auto a = NewUnitRecord(3000 + i);
    records.push_back(NewUnitRecord(3000 + i));
    InsertUnitRecordFront(one, std::move(a));
  }
  InsertUnitRecordsFront(batch, std::move(records));
  ASSERT_EQ(batch.Count(), one.Count());
  for (int i = 0; i < one.Count(); ++i) EXPECT_EQ(batch[i]->Kind(), one[i]->Kind()) << i;
  EXPECT_EQ(batch[0]->Kind(), 3003);
  EXPECT_EQ(batch[4]->Kind(), 1);
}
