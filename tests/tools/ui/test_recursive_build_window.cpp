// The recursive build window: defaults, mode switch, the folder button and
// a folder run through the folder scan over fake IDE hooks.
#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>

#include "ToolsUiSupport.h"
#include "platform/StrUtils.h"
#include "tools/ui/unRecursiveBuild.h"

// Checks the window's defaults and its folder button, then runs a folder of two projects with
// hooks in place of the IDE. Button1 starts a scan whose matches go one after another to OpenFile
// and BuildProject, while the memo, the status panel and the log file record the run. The hooks
// write to locals of this test, so it pumps events until scan and run are over before it reads
// them.
TEST(RecursiveBuildWindow, DefaultsModesAndAFolderRun) {
  TScriptedPresenter presenter;
  TForm5 w(presenter);
  w.show();
  Settle();
  EXPECT_EQ(w.Edit1->text(), "*.zuv");
  EXPECT_EQ(w.Edit3->text(), QDir::homePath() + "/recursive_build_log.txt");
  EXPECT_FALSE(w.Edit2->isEnabled()) << "the first mode needs no folder";
  w.RadioGroup1->button(1)->click();
  EXPECT_TRUE(w.Edit2->isEnabled());
  w.FolderDialog = [] { return std::optional<std::string>("/some/folder"); };
  w.Button3Click();
  // The chosen folder gets a trailing slash.
  EXPECT_EQ(w.Edit2->text(), "/some/folder/");

  TTempDir dir;
  dir.Write("projects/one/one.zuv", "x");
  // The upper-case suffix and the extra level show that the mask ignores case and the scan goes
  // into subfolders; notes.txt must not match.
  dir.Write("projects/two/deep/two.ZUV", "x");
  dir.Write("projects/two/notes.txt", "x");
  w.Edit2->setText(QString::fromStdString(dir.File("projects/")));
  w.Edit3->setText(QString::fromStdString(dir.File("log.txt")));
  w.CheckBox1->setChecked(true);
  std::vector<std::string> built;
  bool progress = true;
  w.Run.Hooks.OpenFile = [&](const std::string &f) { built.push_back(f); };
  w.Run.Hooks.BuildProject = [&](bool all) {
    EXPECT_TRUE(all);
    // Progress has to be off during every build, and on again once the run is over.
    EXPECT_FALSE(progress);
    return 0;
  };
  w.Run.Hooks.MessageTexts = [] { return std::vector<std::string>{"S-0 Success (Release build)"}; };
  w.Run.Hooks.SetProgressEnabled = [&](bool on) { progress = on; };
  w.Button1->click();
  // Neither flag alone is enough: the run follows the scan, so both must be down and both projects
  // built.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !w.Scanning() && !w.Running() && built.size() == 2; }, 10000));
  Settle();
  EXPECT_TRUE(progress);
  const QStringList memo = w.Memo1->toPlainText().split('\n');
  EXPECT_EQ(memo[0], "Searching for files...");
  EXPECT_EQ(memo[1], "Processing...");
  EXPECT_EQ(w.StatusPanels[0]->text(), "2/2");
  EXPECT_EQ(std::count(memo.begin(), memo.end(), QString()), 2);
  const std::string log = ReadFileBytes(dir.File("log.txt"));
  EXPECT_EQ(log.rfind("Build started at: ", 0), 0u);
  EXPECT_NE(log.find("S-0 Success (Release build)"), std::string::npos);
  EXPECT_NE(log.find("Finished at: "), std::string::npos);
  EXPECT_TRUE(SaveShot(w, "tools-recursive-build"));
  // A log that cannot be created is reported.
  w.Edit3->setText(QString::fromStdString(dir.File("no/folder/log.txt")));
  w.Button1->click();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !presenter.Shown.empty(); }, 10000));
  EXPECT_NE(presenter.Shown[0].Text.find("no/folder/log.txt"), std::string::npos);
}
