// Every tool window of the main window at 1024x768, docked where it
// belongs and sharing its place with the others, and every dialog: each
// control at least its least size, no two controls of one row drawn over
// each other, and a window lower or narrower than its controls scrolls them
// (the watch window's five buttons were drawn over each other, its status
// texts ran into each other, the converter's value boxes shrank to lines).
#include <QDialog>
#include <QDir>
#include <QDockWidget>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "MainWindowFixture.h"
#include "debugger/ui/EditWatchDialog.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/StartupWindows.h"
#include "platform/ui/ScrollingControls.h"

class ToolWindowLayout : public MainWindowFixture {};

TEST_F(ToolWindowLayout, EveryToolWindowAt1024x768ShowsItsControlsAtTheirSize) {
  Start();
  Main->setGeometry(0, 0, 1024, 768);
  // A session's windows and the others, each shown where it is docked.
  Main->SessionActive = true;
  Main->StateChanged();
  const QList<QDockWidget *> docks = Main->findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly);
  ASSERT_GE(docks.size(), 10u);
  for (QDockWidget *dock : docks) dock->show();
  ProcessEventsUntil([] { return false; }, 200);
  QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
  EXPECT_TRUE(Main->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/ide-tool-windows-1024x768.png")));
  for (QDockWidget *dock : docks) {
    SCOPED_TRACE(dock->objectName().toStdString());
    // The tabs of a place: each window in front in turn.
    dock->raise();
    ProcessEventsUntil([] { return false; }, 50);
    QWidget *content = dock->widget();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(SqueezedControls(*content), "");
    if (content->layout()) EXPECT_NE(ScrolledControls(*content), nullptr) << "the controls do not scroll";
  }
}

// Each dialog of the main window asks for no more than a 1024x768 screen
// and opens within the screen it is on, its controls at their size and
// apart.
TEST_F(ToolWindowLayout, EveryDialogFitsA1024x768Screen) {
  Start();
  Main->setGeometry(0, 0, 1024, 768);
  std::vector<std::pair<std::string, QWidget *>> dialogs;
  for (const TStartupWindow &row : DefaultStartupWindows())
    if (row.Kind == TStartupKind::Dialog && StartupWindow(row.Global)) dialogs.push_back({row.Global, StartupWindow(row.Global)});
  // The watch window's own: the properties of a watch.
  if (auto *watch = qobject_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues")))
    dialogs.push_back({"frmEditWatch", watch->EditDialog});
  for (const auto &[name, w] : dialogs) {
    SCOPED_TRACE(name);
    w->show();
    ProcessEventsUntil([] { return false; }, 50);
    const QSize least = w->minimumSizeHint().expandedTo(w->minimumSize());
    EXPECT_LE(least.width(), 1024);
    EXPECT_LE(least.height(), 768);
    const QRect screen = w->screen()->availableGeometry();
    EXPECT_LE(w->frameGeometry().width(), screen.width());
    EXPECT_LE(w->frameGeometry().height(), screen.height());
    EXPECT_EQ(SqueezedControls(*w), "");
    QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
    w->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/dialog-%1.png").arg(QString::fromStdString(name)));
    w->hide();
  }
}
