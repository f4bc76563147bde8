// A user's window layout: the first example in a new installation at the
// window's default size, built and run in the simulator, then every tool
// window shown and docked, a window floated and docked again, the program
// closed and started once more on the layout it saved. Each time the source
// editor keeps at least half the window's width; the screenshots show it.
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "JourneyHarness.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/FindInFiles.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"

namespace {

// The editor's share of the window once the queued layout work is done.
double EditorShare(TfrmMain &main) {
  SettleWindows();
  return double(main.EditorArea()->width()) / main.width();
}

std::string Widths(TfrmMain &main) {
  std::string text = "window " + std::to_string(main.width()) + ", editor " + std::to_string(main.EditorArea()->width());
  for (QDockWidget *dock : main.findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly))
    if (dock->isVisible() && !dock->isFloating())
      text += ", " + dock->objectName().toStdString() + " " + std::to_string(dock->width());
  return text;
}

void ShowEveryToolWindowDocked(TfrmMain &main) {
  for (QDockWidget *dock : main.findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
    dock->setFloating(false);
    dock->show();
  }
}

}  // namespace

TEST(IdeJourneyLayout, TheEditorKeepsHalfTheWindowInEveryLayout) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string project = journey.CopyExample("first");

  int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    // The default window fills most of its screen.
    const QRect screen = main.screen()->availableGeometry();
    EXPECT_GE(main.width(), screen.width() * 8 / 10) << main.width() << " of " << screen.width();
    EXPECT_GE(main.height(), screen.height() * 8 / 10) << main.height() << " of " << screen.height();
    EXPECT_TRUE(screen.contains(main.frameGeometry())) << "the window fits its screen";
    EXPECT_GE(EditorShare(main), 0.5) << Widths(main);
    TJourney::Screenshot(main, "layout-default");

    // Build, then start the simulator: the watch window joins.
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(HasMessageRow("S-100")) << "the build failed";
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F9);
    ASSERT_TRUE(main.SessionActive) << "the simulator did not start";
    ASSERT_TRUE(main.ToolWindow("frmWatchValues")->isVisible());
    EXPECT_GE(EditorShare(main), 0.5) << Widths(main);
    TJourney::Screenshot(main, "layout-simulator");

    // A tool window floated and docked again.
    QDockWidget *watch = main.ToolWindow("frmWatchValues");
    watch->setFloating(true);
    SettleWindows();
    watch->setFloating(false);
    EXPECT_GE(EditorShare(main), 0.5) << Widths(main);

    // Every tool window shown, docked where it belongs.
    ShowEveryToolWindowDocked(main);
    EXPECT_GE(EditorShare(main), 0.5) << Widths(main);
    TJourney::Screenshot(main, "layout-all-docked");
  });
  EXPECT_EQ(status, 0);

  // The program again, on the layout it saved.
  status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    EXPECT_GE(EditorShare(main), 0.5) << Widths(main);
    TJourney::Screenshot(main, "layout-restored");

    // Find in Files: the results take the messages' place, whole width.
    QDockWidget *messages = main.ToolWindow("frmMessage"), *results = main.ToolWindow("frmFind");
    messages->show();
    messages->raise();
    SettleWindows();
    const int width = messages->width();
    auto &dialog = WindowNamed<TFindTextFrm>("FindTextFrm");
    main.Actions().Trigger("actFindInFiles");
    ASSERT_TRUE(TJourney::WaitFor([&] { return dialog.isVisible(); }, 5000));
    dialog.TextToFindCombo->setEditText("pattern");
    dialog.SetWhereIndex(1);
    QTest::mouseClick(dialog.Button1, Qt::LeftButton);
    ASSERT_TRUE(TJourney::WaitFor([&] { return results->isVisible(); }, 5000));
    SettleWindows();
    EXPECT_EQ(results->width(), width);
    EXPECT_GT(WindowNamed<TfrmFind>("frmFind").RowCount(), 2);
    TJourney::Screenshot(main, "layout-find-results");
    ShowEveryToolWindowDocked(main);
    EXPECT_GE(EditorShare(main), 0.5) << Widths(main);
    TJourney::Screenshot(main, "layout-restored-all-docked");
  });
  EXPECT_EQ(status, 0);
}
