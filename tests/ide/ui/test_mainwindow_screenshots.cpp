// Pictures of the main window as a user sees it after start-up on the real
// data root, its splash and its menus, saved in <build>/screenshots/ for
// review. The test checks that each picture was taken.
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QStatusBar>

#include "MainWindowFixture.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/Splash.h"

namespace {

// KOLVA_BINARY_DIR has to be a string literal, since the compiler joins it with the folder name
// inside the macro.
const QString ShotDir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");

// Draws the widget itself into a pixmap, so windows lying over it on the screen do not show. The
// result of mkpath is not checked: a folder that could not be made turns up as a false from
// pm.save.
bool Save(QWidget &w, const QString &name) {
  QDir().mkpath(ShotDir);
  const QPixmap pm = w.grab();
  return !pm.isNull() && pm.save(ShotDir + "/" + name + ".png");
}

}  // namespace

class MainWindowScreenshots : public MainWindowFixture {};

TEST_F(MainWindowScreenshots, MainWindowSplashAndMenus) {
  TIdeContext context;
  context.Clock = &Clock;
  context.Presenter = &Presenter;
  context.DataRoot = KOLVA_DATA_DIR;
  context.ConfigDir = ConfigDir();
  Main.reset(CreateStartupWindows(context, DefaultStartupWindows()));
  Main->show();
  ASSERT_NE(Main->Splash(), nullptr);
  ASSERT_TRUE(Save(*Main->Splash(), "kolvaIDE-splash"));
  // The first splash picture has to be taken before this wait, which runs the event loop and so
  // lets the scan finish.
  ASSERT_TRUE(ProcessEventsUntil([&] { return Main->StartupDone; }));
  EXPECT_GT(Main->DeviceList.Count(), 400);
  ASSERT_TRUE(Save(*Main->Splash(), "kolvaIDE-splash-scanned"));
  Clock.Advance(Milliseconds(4000));
  EXPECT_EQ(Main->Splash(), nullptr);
  Main->resize(1100, 760);
  // The condition is false for good, so the call just runs the event loop until its time is up;
  // its result says nothing and is dropped.
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(Save(*Main, "kolvaIDE-main"));
  for (QAction *top : Main->menuBar()->actions()) {
    QMenu *menu = top->menu();
    menu->popup(Main->mapToGlobal(QPoint(20, 20)));
    ProcessEventsUntil([] { return false; }, 30);
    // The '&' of the shortcut letter is left out of the file name, so "&File" would give
    // "kolvaIDE-menu-File". text() returns a copy, and the menu keeps its own.
    EXPECT_TRUE(Save(*menu, "kolvaIDE-menu-" + top->text().remove('&')));
    for (QAction *entry : menu->actions())
      if (QMenu *sub = entry->menu(); sub && !sub->actions().isEmpty()) {
        sub->popup(Main->mapToGlobal(QPoint(220, 20)));
        ProcessEventsUntil([] { return false; }, 30);
        EXPECT_TRUE(Save(*sub, "kolvaIDE-menu-" + top->text().remove('&') + "-" + entry->text().remove('&')));
        sub->hide();
      }
    menu->hide();
  }
  for (QMenu *menu : {Main->Actions().EditorContextMenu(), Main->Actions().PageContextMenu()}) {
    menu->popup(Main->mapToGlobal(QPoint(200, 200)));
    ProcessEventsUntil([] { return false; }, 30);
    EXPECT_TRUE(Save(*menu, "kolvaIDE-" + menu->objectName()));
    menu->hide();
  }
}
