// DockInfo.ini: the tool windows come back where the user left them; a
// missing, corrupt or foreign file gives the default layout. The window's
// default size, and the source editor's share of it whatever the tool
// windows do.
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "MainWindowFixture.h"
#include "debugger/ui/SmallWindows.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/DockLayout.h"

namespace {

struct TDocks {
  QDockWidget *Left = nullptr, *Bottom = nullptr;
};

// Two tool windows as later windows add them, at their default places.
TDocks AddTestWindows(TfrmMain &main) {
  auto content = [](const char *title) {
    auto *w = new QLabel(QString::fromUtf8(title));
    w->setWindowTitle(QString::fromUtf8(title));
    return w;
  };
  return {main.AddToolWindow(QStringLiteral("frmTestLeft"), content("Left window"), Qt::LeftDockWidgetArea, true),
          main.AddToolWindow(QStringLiteral("frmTestBottom"), content("Bottom window"), Qt::BottomDockWidgetArea, true)};
}

}  // namespace

class MainWindowDocking : public MainWindowFixture {
protected:
  TDocks StartWithDocks() {
    Create();
    TDocks d = AddTestWindows(*Main);
    Show();
    return d;
  }
};

TEST_F(MainWindowDocking, DockedRightAndFloatingWindowsComeBackAfterARestart) {
  TDocks d = StartWithDocks();
  Main->addDockWidget(Qt::RightDockWidgetArea, d.Left);
  d.Bottom->setFloating(true);
  d.Bottom->setGeometry(300, 200, 260, 180);
  ASSERT_TRUE(ProcessEventsUntil([&] { return d.Bottom->isFloating() && d.Bottom->isVisible(); }));
  const QRect floating = d.Bottom->geometry();
  Close();

  d = StartWithDocks();
  EXPECT_EQ(Main->dockWidgetArea(d.Left), Qt::RightDockWidgetArea);
  EXPECT_FALSE(d.Left->isFloating());
  EXPECT_TRUE(d.Bottom->isFloating());
  EXPECT_TRUE(d.Bottom->isVisible());
  EXPECT_EQ(d.Bottom->geometry(), floating);
}

TEST_F(MainWindowDocking, AHiddenToolWindowStaysHidden) {
  TDocks d = StartWithDocks();
  d.Bottom->hide();
  Close();
  d = StartWithDocks();
  EXPECT_FALSE(d.Bottom->isVisible());
  EXPECT_TRUE(d.Left->isVisible());
}

TEST_F(MainWindowDocking, CorruptOrForeignFilesGiveTheDefaultLayout) {
  const std::string corrupt[] = {
      "",
      "\x01\x02 not an ini file at all",
      "[DockInfo]\r\nProgram=kolvaIDE\r\nFormat=1\r\nState=!!!not base64!!!\r\n",
      "[DockInfo]\r\nProgram=kolvaIDE\r\nFormat=1\r\nState=AAAA/wAAAAD9AAAAAQ==\r\n",  // truncated state
      "[DockInfo]\r\nProgram=TERVANTO\r\nFormat=1\r\nState=\r\n",
      "[DockInfo]\r\nProgram=kolvaIDE\r\nFormat=99\r\n",
      "[Docking]\r\nfrmMessage=1,2,3\r\n",  // another docking library's file
  };
  // A valid layout of this program moved both windows; every bad file below
  // must give the defaults instead.
  TDocks d = StartWithDocks();
  Main->addDockWidget(Qt::RightDockWidgetArea, d.Left);
  d.Bottom->setFloating(true);
  Close();
  for (const std::string &text : corrupt) {
    WriteConfig("DockInfo.ini", text);
    d = StartWithDocks();
    EXPECT_EQ(Main->dockWidgetArea(d.Left), Qt::LeftDockWidgetArea) << text;
    EXPECT_EQ(Main->dockWidgetArea(d.Bottom), Qt::BottomDockWidgetArea) << text;
    EXPECT_FALSE(d.Bottom->isFloating()) << text;
    EXPECT_TRUE(d.Left->isVisible() && d.Bottom->isVisible()) << text;
    Main.reset();  // no close: the file stays as written
  }
}

TEST_F(MainWindowDocking, ALayoutFromAnotherProgramWithTheSameToolkitIsRefused) {
  // A QMainWindow state of another program: right version stamp missing.
  QMainWindow other;
  auto *dock = new QDockWidget(QStringLiteral("x"), &other);
  dock->setObjectName(QStringLiteral("frmTestLeft"));
  other.addDockWidget(Qt::RightDockWidgetArea, dock);
  WriteConfig("DockInfo.ini", "[DockInfo]\r\nProgram=kolvaIDE\r\nFormat=1\r\nState=" +
                                  other.saveState().toBase64().toStdString() + "\r\n");
  TDocks d = StartWithDocks();
  EXPECT_EQ(Main->dockWidgetArea(d.Left), Qt::LeftDockWidgetArea);
}

// --- the source editor's share of the window

namespace {

// The editor's share of the window once the queued layout work is done.
double EditorShare(TfrmMain &main) {
  ProcessEventsUntil([] { return false; }, 50);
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

TEST_F(MainWindowDocking, TheDefaultWindowFillsMostOfItsScreen) {
  Start();
  const QRect screen = Main->screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(Main->geometry())) << "the window fits its screen";
  EXPECT_GE(Main->width(), screen.width() * 8 / 10);
  EXPECT_GE(Main->height(), screen.height() * 8 / 10);
  EXPECT_GE(EditorShare(*Main), 0.5) << Widths(*Main);
}

// The watch window as a debugger start shows it, every tool window at its
// place, a window floated and docked again, and the layout saved with all
// of them: the editor keeps at least half the window's width.
TEST_F(MainWindowDocking, ToolWindowsLeaveTheEditorHalfTheWindow) {
  Start();
  Main->ToolWindow("frmWatchValues")->show();
  EXPECT_GE(EditorShare(*Main), 0.5) << Widths(*Main);
  ShowEveryToolWindowDocked(*Main);
  EXPECT_GE(EditorShare(*Main), 0.5) << Widths(*Main);
  QDockWidget *ram = Main->ToolWindow("frmWatchRAMPIC");
  ram->setFloating(true);
  ProcessEventsUntil([] { return false; }, 50);
  ram->setFloating(false);
  EXPECT_GE(EditorShare(*Main), 0.5) << Widths(*Main);
  Close();
  Start();
  EXPECT_GE(EditorShare(*Main), 0.5) << "restored: " << Widths(*Main);
  ShowEveryToolWindowDocked(*Main);
  EXPECT_GE(EditorShare(*Main), 0.5) << "restored, all shown: " << Widths(*Main);
}

// A layout file that leaves the editor a sliver (written by an older
// version, or on a wider screen) is brought back to half the window.
TEST_F(MainWindowDocking, ARestoredLayoutThatSqueezesTheEditorIsBroughtBack) {
  Start();
  QDockWidget *watch = Main->ToolWindow("frmWatchValues");
  watch->show();
  ProcessEventsUntil([] { return false; }, 50);
  // Widened by hand and saved at once, before the window has a say.
  Main->resizeDocks({watch}, {Main->width() * 85 / 100}, Qt::Horizontal);
  Main->layout()->activate();
  ASSERT_LT(Main->EditorArea()->width() * 2, Main->width()) << Widths(*Main);
  ASSERT_TRUE(SaveDockLayout(*Main, ConfigDir() + "DockInfo.ini"));
  Main.reset();  // no close: the file stays as written
  Start();
  ASSERT_TRUE(Main->ToolWindow("frmWatchValues")->isVisible());
  EXPECT_GE(EditorShare(*Main), 0.5) << Widths(*Main);
}

// The stopwatch docked beside the editor, as a debugging session shows it
// with the watch window and the RAM window on the same side, and again
// after it was closed and shown anew: its count and time boxes keep the
// height their text needs (not squeezed to a sliver), and Enter in it
// presses Close.
TEST_F(MainWindowDocking, TheDockedStopwatchStaysReadable) {
  Start();
  Main->resize(1280, 960);
  for (const char *name : {"frmWatchValues", "frmWatchRAMPIC", "frmViewBreakPoints"}) Main->ToolWindow(name)->show();
  QDockWidget *dock = Main->ToolWindow("frmWatchClock");
  ASSERT_NE(dock, nullptr);
  auto *clock = qobject_cast<TfrmWatchClock *>(dock->widget());
  ASSERT_NE(clock, nullptr);
  Main->SessionActive = true;
  Main->StateChanged();
  auto show = [&] {
    Main->Actions().Trigger("actViewClock");
    ProcessEventsUntil([] { return false; }, 100);
  };
  auto readable = [&](const char *when) {
    ASSERT_TRUE(dock->isVisible()) << when;
    ASSERT_EQ(Main->dockWidgetArea(dock), Qt::RightDockWidgetArea) << when;
    for (QLineEdit *box : {clock->CurrentCount, clock->CurrentTime, clock->DeltaCount, clock->DeltaTime,
                           clock->StopwatchCount, clock->StopwatchTime, clock->ClockEdit}) {
      EXPECT_GE(box->height(), box->sizeHint().height()) << when << ": " << box->toolTip().toStdString();
      // And in sight: the place is high enough for the rows.
      QWidget *view = clock->findChild<QScrollArea *>()->viewport();
      const int top = box->mapTo(view, QPoint(0, 0)).y();
      EXPECT_TRUE(top >= 0 && top + box->height() <= view->height())
          << when << ": " << box->toolTip().toStdString() << " out of sight";
    }
  };
  show();
  readable("shown");
  QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
  EXPECT_TRUE(Main->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/ide-stopwatch-docked.png")));
  clock->CloseButton->click();
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_FALSE(dock->isVisible());
  show();
  readable("shown again");
  clock->ClockEdit->setFocus();
  QTest::keyClick(clock->ClockEdit, Qt::Key_Return);
  EXPECT_FALSE(dock->isVisible()) << "Enter did not press Close";
}
