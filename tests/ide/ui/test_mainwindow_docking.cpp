// DockInfo.ini: the tool windows come back where the user left them; a
// missing, corrupt or foreign file gives the default layout.
#include <QDockWidget>
#include <QLabel>

#include "MainWindowFixture.h"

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
