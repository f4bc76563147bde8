// Find in Files offers the current file and the open files exactly while
// the main window's Build action is enabled (an open project that no build
// is running for), whatever pages are open; otherwise it searches folders.
#include <QAction>
#include <QGroupBox>
#include <QTest>

#include "MainWindowFixture.h"
#include "editor/ui/FindInFiles.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"

namespace {

class FindInFilesWhere : public MainWindowFixture {
protected:
  TTempDir Files;

  TFindTextFrm &Dialog() { return *static_cast<TFindTextFrm *>(StartupWindow("FindTextFrm")); }
  // "Find In Files..." as the user opens it; closed again.
  std::pair<int, bool> WhereShown() {
    Main->Actions().Trigger("actFindInFiles");
    EXPECT_TRUE(Dialog().isVisible());
    const std::pair<int, bool> where{Dialog().WhereIndex(), Dialog().RadioGroup4->isEnabled()};
    Dialog().close();
    return where;
  }
  bool BuildEnabled() {
    Main->StateChanged();
    return Main->Actions().Action("actBuild")->isEnabled();
  }
};

}  // namespace

TEST_F(FindInFilesWhere, WhereFollowsTheBuildActionNotThePages) {
  const std::string loose = Files.Write("loose.zeul", "x := 1;\n");
  Files.Write("p/main.zeul", "program main;\nbegin\nend.\n");
  const std::string project = Files.Write("p/main.zuv",
                                          "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n"
                                          "[MainUnit]\r\nValue=main.zeul\r\n");
  Create();
  Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
  Show();
  const std::pair<int, bool> folders{2, false}, currentFile{0, true};

  // Neither pages nor a project.
  ASSERT_FALSE(BuildEnabled());
  EXPECT_EQ(WhereShown(), folders);
  // A page without a project: still no Build.
  Main->OpenFile(loose);
  ASSERT_EQ(Main->Pages().PageCount(), 1);
  ASSERT_FALSE(BuildEnabled());
  EXPECT_EQ(WhereShown(), folders);
  // A project: Build is enabled, Where offers the current file.
  Main->OpenFile(project);
  ASSERT_TRUE(BuildEnabled());
  EXPECT_EQ(WhereShown(), currentFile);
  // While a build runs Build is refused, and Where with it.
  Main->BuildInProgress = true;
  ASSERT_FALSE(BuildEnabled());
  EXPECT_EQ(WhereShown(), folders);
  Main->BuildInProgress = false;
  ASSERT_TRUE(BuildEnabled());
  EXPECT_EQ(WhereShown(), currentFile);
}
