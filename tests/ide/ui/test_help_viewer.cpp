// The help on the screen: F1 on controls that carry a keyword, the "&Help"
// action's contents, an unknown keyword's filtered index, links inside and
// outside the help, a help folder deleted after start, the help closed with
// the main window; and a picture of the viewer for review.
#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <QTreeWidget>

#include <filesystem>

#include "MainWindowFixture.h"
#include "editor/ui/CodeExplorer.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/ActionTable.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/HelpViewer.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/ui/Wizard.h"

namespace fs = std::filesystem;

class HelpViewer : public MainWindowFixture {
protected:
  void SetUp() override {
    fs::copy(std::string(KOLVA_DATA_DIR) + "/help", Data.Path() + "/help", fs::copy_options::recursive);
  }
  TIdeHelp &Help() {
    TIdeHelp *h = TIdeHelp::Instance();
    EXPECT_NE(h, nullptr);
    return *h;
  }
  THelpWindow *Window() { return Help().Window(); }
  bool Showing(const std::string &page) {
    return Window() && Window()->isVisible() && Window()->CurrentPage() == page;
  }
};

// F1 on a control of each window that carries a keyword: the control
// itself or any parent may carry it.
TEST_F(HelpViewer, F1OnControlsShowsTheirTopics) {
  Start();
  struct TCase {
    const char *Window;  // start-up global
    const char *Child;   // object name of the control, "" the first edit
    const char *Page;
  };
  const TCase cases[] = {
      {"frmWizard", "", "first_project.htm"},
      {"frmOptionsDlg", "", "colors.htm"},
      {"frmTerminal", "", "terminal.htm"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Window);
    QWidget *window = StartupWindow(c.Window);
    ASSERT_NE(window, nullptr);
    window->show();
    QWidget *control = *c.Child ? window->findChild<QWidget *>(QString::fromUtf8(c.Child))
                                : window->findChild<QLineEdit *>();
    ASSERT_NE(control, nullptr);
    control->setFocus();
    QTest::keyClick(control, Qt::Key_F1);
    EXPECT_TRUE(Showing(c.Page)) << (Window() ? Window()->CurrentPage() : "no window");
    window->hide();
  }
  auto *wizard = qobject_cast<TfrmWizard *>(StartupWindow("frmWizard"));
  wizard->show();
  Window()->ShowPage("intro.htm");
  QTest::keyClick(wizard->MaskEdit1, Qt::Key_F1);
  EXPECT_TRUE(Showing("first_project.htm")) << "the clock edit";
  wizard->hide();
  // The code explorer's keyboard tree, docked in the main window.
  auto *explorer = qobject_cast<TCeForm *>(StartupWindow("CeForm"));
  ASSERT_NE(explorer, nullptr);
  QWidget *tree = explorer->TreeView1;
  ASSERT_NE(tree, nullptr);
  Main->activateWindow();
  QTest::keyClick(tree, Qt::Key_F1);
  EXPECT_TRUE(Showing("keyboard.htm")) << Window()->CurrentPage();

  // Inside the main window the keyword wins over the "&Help" shortcut, which
  // would show the contents' first page.
  Window()->ShowPage("intro.htm");
  auto *setup = qobject_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"));
  ASSERT_NE(setup, nullptr);
  Main->activateWindow();
  setup->meDeviceClock->setFocus();
  QTest::keyClick(setup->meDeviceClock, Qt::Key_F1);
  EXPECT_TRUE(Showing("first_project.htm")) << Window()->CurrentPage();
}

TEST_F(HelpViewer, F1OnACompanionProgramsMenuEntryShowsItsTopic) {
  Start();
  QMenu *tools = Main->Actions().Menu("&Tools");
  ASSERT_NE(tools, nullptr);
  tools->popup(Main->mapToGlobal(QPoint(10, 10)));
  QAction *entry = nullptr;
  for (QAction *a : tools->actions())
    if (a->objectName().startsWith(QStringLiteral("actBootloader"))) entry = a;
  ASSERT_NE(entry, nullptr);
  tools->setActiveAction(entry);
  QTest::keyClick(tools, Qt::Key_F1);
  EXPECT_TRUE(Showing("bootloader.htm")) << (Window() ? Window()->CurrentPage() : "no window");
  tools->hide();
}

TEST_F(HelpViewer, TheHelpActionShowsTheContents) {
  Start();
  Main->Pages().OpenFile(Data.Write("blink.zeul", "program blink;\r\nbegin\r\n  delay_ms(5);\r\nend.\r\n"));
  TfrmCodeEditor *page = Main->Pages().ActiveEditor();
  ASSERT_NE(page, nullptr);
  page->SetCaret(3, 5);
  Main->Actions().Trigger("actHelp");
  ASSERT_TRUE(Showing("intro.htm"));
  EXPECT_EQ(Window()->Tabs->currentIndex(), 0);
  EXPECT_GT(Window()->ContentsTree->topLevelItemCount(), 4);
  EXPECT_EQ(page->HelpKeyword, "delay_ms") << "the page's keyword is the word at the caret";
  // Contents entries open their pages.
  QTreeWidgetItem *item = Window()->ContentsTree->findItems(QStringLiteral("Printing"), Qt::MatchRecursive).value(0);
  ASSERT_NE(item, nullptr);
  emit Window()->ContentsTree->itemClicked(item, 0);
  EXPECT_EQ(Window()->CurrentPage(), "printing.htm");
  // The main window's close closes the help.
  Main->close();
  EXPECT_FALSE(Window()->isVisible());
}

TEST_F(HelpViewer, AnUnknownKeywordOpensTheIndexFilteredToIt) {
  Start();
  Help().Viewer.ShowHelp("Step");
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_EQ(Window()->Tabs->currentIndex(), 1);
  EXPECT_EQ(Window()->IndexEdit->text(), QStringLiteral("Step"));
  QStringList shown;
  for (int i = 0; i < Window()->IndexList->count(); ++i) shown << Window()->IndexList->item(i)->text();
  EXPECT_EQ(shown, QStringList{QStringLiteral("Step Over")});
  EXPECT_EQ(Window()->CurrentPage(), "intro.htm") << "the first page stands while nothing is chosen";
  // Enter on the filtered entry opens it.
  QTest::keyClick(Window()->IndexEdit, Qt::Key_Return);
  EXPECT_EQ(Window()->CurrentPage(), "debugging.htm");
  // Nothing at all matches: an empty list under the typed keyword.
  Help().Viewer.ShowHelp("zebra crossing");
  EXPECT_EQ(Window()->IndexEdit->text(), QStringLiteral("zebra crossing"));
  EXPECT_EQ(Window()->IndexList->count(), 0);
}

TEST_F(HelpViewer, LinksStayInsideTheHelpAndWebLinksGoToTheBrowser) {
  Start();
  Help().Viewer.DisplayTopic("tools.htm");
  ASSERT_TRUE(Showing("tools.htm"));
  std::vector<QUrl> external;
  Window()->OpenExternal = [&](const QUrl &u) { external.push_back(u); };
  emit Window()->Browser->anchorClicked(QUrl(QStringLiteral("https://example.org/x")));
  EXPECT_EQ(external, std::vector<QUrl>{QUrl(QStringLiteral("https://example.org/x"))});
  EXPECT_EQ(Window()->CurrentPage(), "tools.htm");
  emit Window()->Browser->anchorClicked(QUrl(QStringLiteral("../../etc/passwd")));
  EXPECT_EQ(Window()->CurrentPage(), "tools.htm") << "a page outside the help folder is not shown";
  emit Window()->Browser->anchorClicked(QUrl(QStringLiteral("terminal.htm")));
  EXPECT_EQ(Window()->CurrentPage(), "terminal.htm");
  Window()->Browser->backward();
  EXPECT_EQ(Window()->CurrentPage(), "tools.htm");
}

TEST_F(HelpViewer, HelpDeletedAfterStartShowsNothingAndNoMessage) {
  Start();
  fs::remove_all(Data.Path() + "/help");
  Main->Actions().Trigger("actHelp");
  Help().Viewer.ShowHelp("Colors");
  Help().Viewer.DisplayTopic("intro.htm");
  Help().Viewer.DisplayHelpContext(1, "");
  EXPECT_EQ(Window(), nullptr);
  EXPECT_TRUE(Presenter.Shown.empty());
}

// The shortcuts page lists every key of the action table with its caption.
TEST(HelpPages, KeyboardShortcutsPageListsEveryShortcut) {
  const std::string page = ReadFileBytes(std::string(KOLVA_DATA_DIR) + "/help/keyboard.htm");
  ASSERT_FALSE(page.empty());
  for (int i = 0; i < ActionRowCount; ++i) {
    const TActionRow &row = ActionRows[i];
    if (!*row.Shortcuts) continue;
    std::string caption;
    for (const char *p = row.Caption; *p; ++p)
      if (*p != '&') caption += *p;
    EXPECT_NE(page.find("<tr><td>" + caption + "</td><td>" + row.Shortcuts + "</td></tr>"), std::string::npos)
        << row.Name;
  }
}

TEST_F(HelpViewer, Screenshot) {
  Start();
  Help().Viewer.ShowHelp("first project");
  ASSERT_NE(Window(), nullptr);
  Window()->FilterIndex(QStringLiteral("pro"));
  Window()->resize(1000, 680);
  QTest::qWait(50);
  QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
  EXPECT_TRUE(Window()->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/help-viewer.png")));
  Window()->Tabs->setCurrentIndex(1);
  QTest::qWait(20);
  EXPECT_TRUE(Window()->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/help-viewer-index.png")));
}

// The code explorer's QHelp tree: Enter in its find box asks the help for
// the selected routine's name.
TEST_F(HelpViewer, TheExplorersQHelpTreeShowsTheKeywordOfItsNode) {
  fs::copy_file(std::string(KOLVA_DATA_DIR) + "/built_in.txt", Data.Path() + "/built_in.txt");
  Start();
  auto *explorer = dynamic_cast<TCeForm *>(StartupWindow("CeForm"));
  ASSERT_NE(explorer, nullptr);
  explorer->Edit1->setText(QStringLiteral("Sleep"));
  ASSERT_NE(explorer->TreeView2->currentItem(), nullptr);
  QTest::keyClick(explorer->Edit1, Qt::Key_Return);
  ASSERT_NE(Window(), nullptr);
  EXPECT_TRUE(Window()->isVisible());
  EXPECT_EQ(Window()->IndexEdit->text(), QStringLiteral("Sleep"));
}
