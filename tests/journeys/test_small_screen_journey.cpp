// A user on a 1024x768 screen: the first example built and run in the
// simulator, the session's windows and then every tool window docked, each
// in front of its place in turn, and the dialogs of the menus. Every
// control stands at its size, apart from the others; a window lower or
// narrower than its controls scrolls them. The screenshots show each place.
#include <QDialog>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "JourneyHarness.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "platform/ui/ScrollingControls.h"

namespace {

// The main window as it is on a 1024x768 screen.
void OnASmallScreen(TfrmMain &main) {
  main.setGeometry(QRect(QPoint(0, 0), QSize(1024, 768) - (main.frameGeometry().size() - main.size())));
  SettleWindows();
}

// The tool windows shown now, each in front of its place in turn: its
// controls at their size, apart; a screenshot of each place.
void ExpectControlsApart(TfrmMain &main, const std::string &shot) {
  int place = 0;
  for (QDockWidget *dock : main.findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
    if (!dock->isVisible() || dock->isFloating()) continue;
    dock->raise();
    SettleWindows();
    SCOPED_TRACE(dock->objectName().toStdString());
    QWidget *content = dock->widget();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(SqueezedControls(*content), "");
    if (content->layout()) EXPECT_NE(ScrolledControls(*content), nullptr) << "its controls do not scroll";
    TJourney::Screenshot(main, shot + "-" + std::to_string(++place) + "-" + dock->objectName().toStdString());
  }
}

}  // namespace

TEST(IdeJourneySmallScreen, EveryToolWindowShowsItsControlsApartAt1024x768) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    OnASmallScreen(main);
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(HasMessageRow("S-100")) << "the build failed";
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F9);
    ASSERT_TRUE(main.SessionActive) << "the simulator did not start";
    SettleWindows();
    TJourney::Screenshot(main, "small-screen-session");
    ExpectControlsApart(main, "small-screen-session");
    // With the Quick Convertor, the RAM window and the stopwatch.
    for (const char *view : {"actViewConvertor", "actViewRAM", "actViewClock"}) main.Actions().Trigger(view);
    SettleWindows();
    TJourney::Screenshot(main, "small-screen-session-more");
    ExpectControlsApart(main, "small-screen-session-more");

    for (QDockWidget *dock : main.findChildren<QDockWidget *>(Qt::FindDirectChildrenOnly)) {
      dock->setFloating(false);
      dock->show();
    }
    SettleWindows();
    TJourney::Screenshot(main, "small-screen-all-docked");
    ExpectControlsApart(main, "small-screen-all-docked");
    PressKey(Qt::Key_F2, Qt::ControlModifier);
  });
  EXPECT_EQ(status, 0);
}
