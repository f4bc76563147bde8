// The most-recently-used list of recent files, projects and devices, and
// the clock's hooks for an event-loop driver.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/TIniFile.h"
#include "platform/TMruList.h"
#include "platform/TRegistry.h"

namespace {
std::vector<std::string> Items(const TMruList &l) { return l.Items(); }
}  // namespace

TEST(MruList, AddMovesToTopIgnoringCaseAndDropsTheOldest) {
  TMruList list(3);
  // Add puts each name at the top, so the list reads newest first.
  list.Add("a.zeul");
  list.Add("b.zeul");
  list.Add("");  // ignored
  EXPECT_EQ(Items(list), (std::vector<std::string>{"b.zeul", "a.zeul"}));
  list.Add("A.ZEUL");  // moves, keeps the new spelling
  EXPECT_EQ(Items(list), (std::vector<std::string>{"A.ZEUL", "b.zeul"}));
  list.Add("c.zeul");
  list.Add("d.zeul");
  // The limit is 3: c.zeul gives c, A, b; then d.zeul pushes out b.zeul, the entry at the bottom.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"d.zeul", "c.zeul", "A.ZEUL"}));
  // Re-adding a name that is present only moves it, so a full list loses nothing.
  list.Add("c.ZEUL");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"c.ZEUL", "d.zeul", "A.ZEUL"}));
  EXPECT_EQ(list.IndexOf("a.zeul"), 2);
  EXPECT_EQ(list.IndexOf("x"), -1);
}

TEST(MruList, ElevenDevicesKeepTheTenMostRecent) {
  TMruList list;
  // Without an argument the limit is ten, so P11 pushes out P1 and P2 ends up last.
  for (int i = 1; i <= 11; ++i) list.Add("P" + std::to_string(i));
  ASSERT_EQ(list.Count(), 10);
  EXPECT_EQ(list[0], "P11");
  EXPECT_EQ(list[9], "P2");
}

TEST(MruList, IniRoundTripSkipsEmptyAndDuplicateEntriesAndStaleOnes) {
  TIniFile ini = TIniFile::FromText(
      "[Recent]\r\nItem0=x\r\nItem1=\r\nItem2=X\r\nItem3=y\r\nItem4=z\r\nItem5=w\r\n[Other]\r\nk=v\r\n");
  TMruList list(3);
  list.LoadFromIni(ini, "Recent");
  // The limit counts entries kept, not keys read: Item1 is empty and Item2 repeats x, so Item4
  // still fits and w is left out.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"x", "y", "z"}));
  list.Delete(1);
  list.SaveToIni(ini, "Recent");
  // Saving numbers the entries afresh from Item0, so z moves from Item4 to Item1, the old higher
  // items go and the other section stays.
  EXPECT_EQ(ini.Text(), "[Recent]\r\nItem0=x\r\nItem1=z\r\n\r\n[Other]\r\nk=v\r\n");
}

TEST(MruList, RegistryRoundTripRemovesEntriesOfALongerList) {
  TTempDir dir;
  TRegistry reg(dir.File("registry.ini"));
  const std::string key = "Software\\Quillmark\\kolvaPascal\\Recent Files";
  TMruList list;
  for (const char *f : {"/p/a.zeul", "/p/b.zeul", "/p/c.zeul"}) list.Add(f);
  ASSERT_TRUE(list.SaveToRegistry(reg, key));
  // The last path added is on top, so this takes out /p/c.zeul.
  list.Delete(0);
  ASSERT_TRUE(list.SaveToRegistry(reg, key));
  TMruList again;
  again.LoadFromRegistry(reg, key);
  EXPECT_EQ(Items(again), (std::vector<std::string>{"/p/b.zeul", "/p/a.zeul"}));
  TMruList none;
  none.LoadFromRegistry(reg, "Software\\Nothing");
  EXPECT_TRUE(none.Empty());
}

TEST(VirtualClock, TimersChangedHookSeesEveryNewTimerAndNextDue) {
  TVirtualClock clock(Milliseconds(5));
  std::vector<TMicros> seen;
  // The hook asks for NextDue itself, so a new timer must already be counted when it runs.
  clock.OnTimersChanged = [&] { seen.push_back(clock.NextDue()); };
  EXPECT_EQ(clock.NextDue(), INT64_MAX);
  int fired = 0;
  clock.After(Milliseconds(20), [&] { ++fired; });
  clock.After(Milliseconds(10), [&] { ++fired; });
  // Due times are absolute: the clock starts at 5 ms, so 20 gives 25, then 10 gives the earlier
  // 15.
  EXPECT_EQ(seen, (std::vector<TMicros>{Milliseconds(25), Milliseconds(15)}));
  clock.FireDueTimers();
  EXPECT_EQ(fired, 0) << "nothing is due yet";
  // Advance fires due timers itself: at 15 ms the second timer runs and the first stays pending.
  clock.Advance(Milliseconds(10));
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(clock.NextDue(), Milliseconds(25));
}
