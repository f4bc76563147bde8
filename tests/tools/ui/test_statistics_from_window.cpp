// The statistics window beside the main window: it shows the open
// project's last build. A build of the project while it shows refills it,
// with no routine's details left from the build before until a routine is
// picked; a project without a build closes it.
#include <QAction>
#include <QLineEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>

#include "../../ide/ui/MainWindowFixture.h"
#include "ToolsUiSupport.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/ProjectActions.h"
#include "ide/ui/StartupWindows.h"
#include "ide/ui/ToolWindowsStartup.h"
#include "platform/StrUtils.h"
#include "tools/ui/unStats.h"

namespace fs = std::filesystem;

namespace {

class StatisticsFromTheWindow : public MainWindowFixture {};

// A program whose main calls `routine`, which calls another: a caller tree
// two deep.
std::string Unit(const std::string &routine) {
  return "program s;\r\n\r\nprocedure inner;\r\nbegin\r\n  PORTB := 1;\r\nend;\r\n\r\nprocedure " + routine +
         ";\r\nbegin\r\n  inner;\r\n  PORTB := 2;\r\nend;\r\n\r\nbegin\r\n  " + routine + ";\r\nend.\r\n";
}

QTreeWidgetItem *Named(QTreeWidget &tree, const QString &name) {
  const QList<QTreeWidgetItem *> items = tree.findItems(name, Qt::MatchContains | Qt::MatchRecursive);
  return items.isEmpty() ? nullptr : items[0];
}

}  // namespace

TEST_F(StatisticsFromTheWindow, ARefillShowsTheNewBuildAndNoDetailsOfTheOld) {
  const fs::path source = KOLVA_DATA_DIR;
  fs::create_directories(fs::path(Data.Path()) / "Defs");
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
    fs::copy_file(source / "Defs" / (std::string("P16F877A") + suffix),
                  fs::path(Data.Path()) / "Defs" / (std::string("P16F877A") + suffix));
  fs::copy(source / "Uses", fs::path(Data.Path()) / "Uses", fs::copy_options::recursive);
  TTempDir work;
  const std::string zuv = work.Write("s.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n"
                                              "[MainUnit]\r\nValue=s.zeul\r\n");
  work.Write("s.zeul", Unit("alpha"));
  Start();
  Main->OpenFileHandler = [](const std::string &) {};
  ProjectActionsOf(*Main)->LoadProjectFile(zuv);
  std::vector<std::string> messages;
  ASSERT_EQ(BuildWithMessages(*Main, true, messages), 0) << JoinLinesCrLf(messages);

  auto &stats = *static_cast<TfrmStatistics *>(StartupWindow("frmStatistics"));
  Main->StateChanged();
  ASSERT_TRUE(Main->Actions().Action("actViewStatistics")->isEnabled());
  Main->Actions().Trigger("actViewStatistics");
  ASSERT_TRUE(stats.isVisible());
  QTreeWidgetItem *alpha = Named(*stats.TreeView1, "alpha");
  ASSERT_NE(alpha, nullptr);
  stats.TreeView1->setCurrentItem(alpha);
  stats.TreeView1Click();
  ASSERT_NE(stats.edProcName->text().toStdString(), "");
  ASSERT_NE(stats.edSize->text().toStdString(), "");

  // The routine renamed and built again: the window shows the new build
  // and no details of a routine it no longer lists.
  work.Write("s.zeul", Unit("beta"));
  ASSERT_EQ(BuildWithMessages(*Main, true, messages), 0) << JoinLinesCrLf(messages);
  Main->StateChanged();
  EXPECT_TRUE(stats.isVisible());
  EXPECT_EQ(Named(*stats.TreeView1, "alpha"), nullptr);
  EXPECT_NE(Named(*stats.TreeView1, "beta"), nullptr);
  for (QLineEdit *detail : {stats.edUnit, stats.edProcName, stats.edRealName, stats.edSize, stats.edStartAddress,
                            stats.edEndAddress, stats.edDepth})
    EXPECT_EQ(detail->text().toStdString(), "") << detail->objectName().toStdString();
  // The same after View Statistics while it shows.
  stats.TreeView1->setCurrentItem(Named(*stats.TreeView1, "beta"));
  stats.TreeView1Click();
  ASSERT_NE(stats.edProcName->text().toStdString(), "");
  Main->Actions().Trigger("actViewStatistics");
  EXPECT_EQ(stats.edProcName->text().toStdString(), "");

  // Without a project there is no build to show: the window closes.
  ASSERT_EQ(ProjectActionsOf(*Main)->CloseProject(), 0);
  Main->StateChanged();
  EXPECT_FALSE(stats.isVisible());
}
