// The injectable clock (virtual time, timers fired from the pump, early stop)
// and the per-user registry store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "TestSupport.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "platform/TRegistry.h"
#include "platform/UserFolders.h"

// Each test builds its own objects and drives them through lambdas that capture its locals: timers
// and OnPump for the clocks, WhileOpen for the presenters. Times count microseconds, so under
// virtual time 50 ms reads exactly 50000. The registry and folder tests work in a temporary
// folder, and the folder test also changes XDG_CONFIG_HOME for the whole process, so it has to put
// it back. Scripted answers must be queued before the box that takes them opens.
TEST(VirtualClock, WaitsCostNoRealTimeAndFireTimersInOrder) {
  TVirtualClock clock;
  std::vector<std::string> log;
  int pumps = 0;
  clock.OnPump = [&] { ++pumps; };
  clock.After(Milliseconds(300), [&] { log.push_back("300@" + std::to_string(clock.Now())); });
  const int cancelled = clock.After(Milliseconds(100), [&] { log.push_back("cancelled"); });
  clock.After(Milliseconds(50), [&] {
    log.push_back("50@" + std::to_string(clock.Now()));
    // Set from inside a running timer, this one counts from virtual now: 50 ms + 10 ms = 60 ms, so
    // the same Wait still fires it, ahead of the 300 ms timer.
    clock.After(Milliseconds(10), [&] { log.push_back("60@" + std::to_string(clock.Now())); });
  });
  clock.Cancel(cancelled);
  EXPECT_FALSE(clock.Pending(cancelled));
  EXPECT_TRUE(clock.Wait(Seconds(2)));
  EXPECT_EQ(clock.Now(), Seconds(2));
  EXPECT_EQ(log, (std::vector<std::string>{"50@50000", "60@60000", "300@300000"}));
  EXPECT_GE(pumps, 4) << "a pump at each timer and at the end";
  EXPECT_EQ(clock.Waited(), Seconds(2));
}

TEST(VirtualClock, StopEndsAWaitAtThePumpThatSetsIt) {
  TVirtualClock clock;
  bool stop = false;
  clock.After(Milliseconds(250), [&] { stop = true; });
  // False means the predicate ended the wait; the clock then stays at 250 ms instead of jumping on
  // to 2 s.
  EXPECT_FALSE(clock.Wait(Seconds(2), [&] { return stop; }));
  EXPECT_EQ(clock.Now(), Milliseconds(250));
  EXPECT_TRUE(clock.Wait(0));
  EXPECT_TRUE(clock.Wait(-5)) << "a negative span is no wait";
  EXPECT_EQ(clock.Now(), Milliseconds(250));
  clock.Advance(Milliseconds(10));
  EXPECT_EQ(clock.Now(), Milliseconds(260));
}

TEST(SystemClock, WaitPumpsAndStopsEarly) {
  TSystemClock clock;
  int pumps = 0;
  clock.OnPump = [&] { ++pumps; };
  const TMicros start = clock.Now();
  // Only pumping can make this predicate true, so a Wait that did not pump would run the full 10
  // s.
  EXPECT_FALSE(clock.Wait(Seconds(10), [&] { return pumps >= 3; }));
  EXPECT_LT(clock.Now() - start, Seconds(5));
  bool fired = false;
  clock.After(0, [&] { fired = true; });
  clock.Pump();
  EXPECT_TRUE(fired);
}

TEST(Registry, KeysValuesAndTwoWritersOfOneFile) {
  TTempDir dir;
  const std::string file = dir.File("registry.ini");
  TRegistry a(file), b(file);
  EXPECT_FALSE(a.OpenKey("Software\\Quillmark\\TERVANTO v5", false));
  ASSERT_TRUE(a.OpenKey("\\Software\\Quillmark\\TERVANTO v5", true));
  EXPECT_TRUE(a.KeyExists("software\\quillmark"));
  EXPECT_EQ(a.CurrentPath(), "Software\\Quillmark\\TERVANTO v5");
  EXPECT_EQ(a.ReadInteger("Delay", 7), 7);
  EXPECT_TRUE(a.WriteInteger("Delay", 20));
  EXPECT_TRUE(a.WriteString("", "/opt/tervanto"));
  // A second writer of the same file keeps what the first wrote.
  ASSERT_TRUE(b.OpenKey("Software\\Quillmark\\kolvaPascal\\Recent Files", true));
  EXPECT_TRUE(b.WriteString("File0", "/home/u/a.zeul"));
  // b was built before a wrote anything, yet must see a's values, so a registry object cannot rely
  // on what the file held at its construction.
  ASSERT_TRUE(b.OpenKey("SOFTWARE\\QUILLMARK\\tervanto v5", false));
  EXPECT_EQ(b.ReadInteger("delay"), 20);
  EXPECT_EQ(b.ReadString(""), "/opt/tervanto");
  // Names come back in the order written and in the writer's spelling; the empty name counts as a
  // value of its own.
  EXPECT_EQ(b.GetValueNames(), (std::vector<std::string>{"Delay", ""}));
  EXPECT_EQ(a.GetKeyNames("Software\\Quillmark"), (std::vector<std::string>{"TERVANTO v5", "kolvaPascal"}));
  EXPECT_TRUE(a.DeleteValue("Delay"));
  EXPECT_FALSE(b.ValueExists("Delay"));
  EXPECT_TRUE(a.DeleteKey("Software\\Quillmark"));
  EXPECT_FALSE(a.KeyExists("Software\\Quillmark\\kolvaPascal\\Recent Files"));
}

TEST(UserFolders, FollowTheEnvironmentAndIgnoreRelativeValues) {
  TTempDir dir;
  const char *old = std::getenv("XDG_CONFIG_HOME");
  // Copied because setenv may invalidate the pointer getenv returned; afterwards old only tells
  // unset from empty.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
  EXPECT_EQ(UserConfigHome(), dir.Path() + "/");
  EXPECT_EQ(ProgramConfigDir("kolvaIDE"), dir.Path() + "/kolva/kolvaIDE/");
  TRegistry user;
  EXPECT_EQ(user.FileName(), dir.Path() + "/kolva/registry.ini");
  setenv("XDG_CONFIG_HOME", "relative/path", 1);
  EXPECT_NE(UserConfigHome().rfind("relative/path"), 0u);
  // The checks above are EXPECT, not ASSERT, so this restore runs even when one fails.
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(UserRuntimeDir().empty());
}

TEST(ScriptedPresenter, RecordsBoxesAndAnswersFromItsScriptElseTheFirstButton) {
  TScriptedPresenter p;
  p.Answers.push_back(TModalResult::No);
  EXPECT_FALSE(p.Confirm("Save changes?"));
  EXPECT_TRUE(p.Confirm("Save changes?"));
  p.ShowMessage("Done");
  // An OR of flags carries no order, so the first button is decided by the presenter, not by how
  // the mask is written.
  EXPECT_EQ(p.MessageDlg("x", TMsgKind::Error, mbCancel | mbRetry), TModalResult::Retry);
  ASSERT_EQ(p.Shown.size(), 4u);
  EXPECT_EQ(p.Shown[2].Text, "Done");
  EXPECT_EQ(p.Shown[2].Kind, TMsgKind::Information);
}

// A forwarding presenter answers as its target does and knows, while a box
// waits for its answer, that one is open (also inside a nested box).
TEST(ForwardingPresenter, CountsTheBoxesOpen) {
  TScriptedPresenter target;
  TForwardingPresenter p(target);
  std::vector<int> open;
  target.WhileOpen = [&](const TScriptedPresenter::TShown &box) {
    open.push_back(p.OpenBoxes());
    // The inner box calls this lambda again; the text test stops the recursion there.
    if (box.Text == "outer") p.ShowMessage("inner");
  };
  // Answered in the order the boxes close: the inner one first.
  target.Answers = {TModalResult::Ok, TModalResult::Cancel};
  EXPECT_EQ(p.MessageDlg("outer", TMsgKind::Confirmation, mbYes | mbNo | mbCancel), TModalResult::Cancel);
  EXPECT_EQ(open, (std::vector<int>{1, 2}));
  EXPECT_EQ(p.OpenBoxes(), 0);
  target.ChoiceAnswers = {2};
  // The scripted index 2 wins over the 0 passed in, and the choice is recorded in Choices, leaving
  // Shown at two.
  EXPECT_EQ(p.ChooseItem("Choose", {"a", "b", "c"}, 0), 2);
  EXPECT_EQ(target.Shown.size(), 2u);
  EXPECT_EQ(target.Choices.size(), 1u);
}
