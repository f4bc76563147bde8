// The folder-scan component: its events run on the main thread while the
// worker waits, Finished comes twice, a start while busy is ignored, and
// destroying it during a walk neither hangs nor calls its handlers late.
#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <memory>

#include "QtTestSupport.h"
#include "editor/ui/FindFiles.h"

namespace {

// What the bound handlers saw, in order of arrival. The handlers write to it through a reference,
// so it has to stay in place for as long as events can still be delivered.
struct TScanLog {
  std::vector<std::string> Events;
  int Finished = 0;
  // Once set it is never cleared, so a single check at the end of a test covers each event of the
  // run.
  bool OffMainThread = false;
};

// Entries keep just the file name, without the temporary folder's path, so that tests can compare
// them with fixed strings.
void Bind(TFindFiles &scan, TScanLog &log) {
  auto onMain = [&log] {
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) log.OffMainThread = true;
  };
  scan.FileFound = [&log, onMain](const std::string &f) {
    onMain();
    log.Events.push_back("file " + std::filesystem::path(f).filename().string());
  };
  scan.FoundText = [&log, onMain](TTextPosition pos, const std::string &line, const std::string &f,
                                  const std::string &text) {
    onMain();
    log.Events.push_back("text " + std::filesystem::path(f).filename().string() + " " + std::to_string(pos.Y) + ":" +
                         std::to_string(pos.X) + " [" + line + "] " + text);
  };
  // The sender tells the two calls apart: null gives "(no sender)", the component's own address
  // gives "(component)".
  scan.Finished = [&log, &scan, onMain](TFindFiles *sender) {
    onMain();
    log.Events.push_back(sender == nullptr ? "finished (no sender)" : sender == &scan ? "finished (component)"
                                                                                       : "finished (?)");
    ++log.Finished;
  };
}

}  // namespace

TEST(FolderScanComponent, EventsOnTheMainThreadAndFinishedTwice) {
  TTempDir dir;
  dir.Write("b.zeul", "x");
  dir.Write("a.ZEUL", "begin\nled := 1;\n");
  dir.Write("c.txt", "led");
  TFindFiles scan;
  TScanLog log;
  Bind(scan, log);
  // The mask ignores case, so "a.ZEUL" passes, while "c.txt" leaves no event although it contains
  // "led".
  scan.FileTypes = "*.zeul";
  scan.TextToFind = "LED";
  scan.Folder = dir.Path();
  scan.Start();
  EXPECT_TRUE(scan.Busy());
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.Finished == 2; }));
  EXPECT_FALSE(scan.Busy());
  EXPECT_FALSE(log.OffMainThread);
  EXPECT_EQ(log.Events, (std::vector<std::string>{"file a.ZEUL", "text a.ZEUL 2:1 [led := 1;] LED", "file b.zeul",
                                                  "finished (no sender)", "finished (component)"}));
}

TEST(FolderScanComponent, StartWhileBusyIsIgnoredAndAStartAfterFinishedWalksAgain) {
  TTempDir dir;
  dir.Write("a.zeul", "x");
  TFindFiles scan;
  TScanLog log;
  Bind(scan, log);
  scan.FileTypes = "*.zeul";
  scan.Folder = dir.Path();
  scan.Start();
  scan.Folder = "/nonexistent";  // a second start now would walk nothing
  // The running walk keeps the folder it started with: "a.zeul" is still reported, and just one
  // pair of Finished calls arrives.
  scan.Start();
  scan.Start();
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.Finished == 2; }));
  // A little longer: nothing more arrives.
  ProcessEventsUntil([] { return false; }, 100);
  EXPECT_EQ(log.Events, (std::vector<std::string>{"file a.zeul", "finished (no sender)", "finished (component)"}));

  // The field still holds "/nonexistent" from the ignored starts.
  scan.Folder = dir.Path();
  scan.FileTypes = "*.*";
  dir.Write("b.qdx", "x");
  scan.Start();
  ASSERT_TRUE(ProcessEventsUntil([&] { return log.Finished == 4; }));
  // Skips the three entries of the first walk; the log is not emptied between walks.
  EXPECT_EQ(std::vector<std::string>(log.Events.begin() + 3, log.Events.end()),
            (std::vector<std::string>{"file a.zeul", "file b.qdx", "finished (no sender)", "finished (component)"}));
}

TEST(FolderScanComponent, DestroyedDuringAWalkEndsItWithoutLateCalls) {
  TTempDir dir;
  for (int i = 0; i < 200; ++i) dir.Write("d" + std::to_string(1000 + i) + ".zeul", "x");
  TScanLog log;
  auto scan = std::make_unique<TFindFiles>();
  Bind(*scan, log);
  // The component goes at the fifth file, whether the walk is still running
  // or has already queued the rest of its reports: none of them may arrive.
  const auto report = scan->FileFound;
  scan->FileFound = [&](const std::string &f) {
    report(f);
    // This has to be the last statement: the reset also destroys the handler that is running,
    // along with its captures.
    if (log.Events.size() == 5) scan.reset();
  };
  scan->FileTypes = "*.zeul";
  scan->Folder = dir.Path();
  scan->Start();
  // The reset leaves the pointer null, which ends the wait.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !scan; }));
  ProcessEventsUntil([] { return false; }, 100);
  EXPECT_EQ(log.Events.size(), 5u);
  EXPECT_EQ(log.Finished, 0);
}

TEST(FolderScanComponent, AHandlerMayDestroyTheComponent) {
  TTempDir dir;
  for (int i = 0; i < 10; ++i) dir.Write("d" + std::to_string(i) + ".zeul", "x");
  auto *scan = new TFindFiles;
  int files = 0;
  scan->FileTypes = "*.zeul";
  scan->Folder = dir.Path();
  scan->FileFound = [&](const std::string &) {
    // Nothing may follow the delete, which frees this closure too; the counter lives in the test
    // and survives.
    if (++files == 2) delete scan;
  };
  scan->Start();
  // Waits on the counter because the raw pointer dangles after the delete.
  ASSERT_TRUE(ProcessEventsUntil([&] { return files >= 2; }));
  ProcessEventsUntil([] { return false; }, 100);
  EXPECT_EQ(files, 2);
}
