// The main window's search actions on real pages: Find, Replace, Find Next
// and Find Previous with the shared settings, Incremental Search with the
// status bar, Find In Files on the open pages as stored, and the Search
// Results window.
#include <QComboBox>
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "MainWindowFixture.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "editor/ui/EditorSearch.h"
#include "editor/ui/FindInFiles.h"

using SB = QsciScintillaBase;

namespace {

class SearchActions : public MainWindowFixture {
protected:
  TTempDir Files;
  std::vector<std::string> Initial;

  void SetUp() override {
    LastSearchSettings = TLastSearchSettings();
    // The dialogs take what they show and press OK.
    ExecuteSearchDialog = [this](TTextSearchDialog &d) {
      Initial.push_back(d.SearchText());
      d.accept();
      return d.result();
    };
  }
  void TearDown() override {
    ExecuteSearchDialog = [](TTextSearchDialog &d) { return d.exec(); };
    LastSearchSettings = TLastSearchSettings();
    MainWindowFixture::TearDown();
  }
  TfrmCodeEditor &OpenUnit(const std::string &text) {
    const std::string file = Files.Write("unit.zeul", text);
    Create();
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    Main->OpenFile(file);
    return *Main->Pages().ActiveEditor();
  }
  QsciScintilla &E() { return *Main->Pages().ActiveEditor()->SynEdit1; }
  long SelStart() { return E().SendScintilla(SB::SCI_GETSELECTIONSTART); }
  void Trigger(const char *name) { Main->Actions().Trigger(name); }
  bool Enabled(const char *name) {
    Main->StateChanged();
    return Main->Actions().Action(name)->isEnabled();
  }
  std::string Panel1() { return Main->StatusPanel(1)->text().toStdString(); }
  void Key(int key, const QString &text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&E(), &press);
  }
};

}  // namespace

TEST_F(SearchActions, FindReplaceAndFindNextOnTheActivePage) {
  Create();
  Show();
  for (const char *name : {"actFind", "actReplace", "actFindNext", "actFindPrevious"})
    EXPECT_FALSE(Enabled(name)) << name;
  Close();
  TfrmCodeEditor &page = OpenUnit("led := 1;\r\nled := led + 2;\r\n");
  for (const char *name : {"actFind", "actReplace", "actFindNext", "actFindPrevious"})
    EXPECT_TRUE(Enabled(name)) << name;
  page.SetCaret(2, 9);  // inside the second "led" of line 2
  Trigger("actFind");
  EXPECT_EQ(Initial.back(), "led");
  EXPECT_EQ(SelStart(), 0);
  Trigger("actFindNext");
  EXPECT_EQ(SelStart(), 11);
  Trigger("actFindNext");
  EXPECT_EQ(SelStart(), 18);
  Trigger("actFindPrevious");
  EXPECT_EQ(SelStart(), 11);
  // A selection is the initial text; Replace uses the same settings.
  E().SendScintilla(SB::SCI_SETSEL, 7UL, 9L);
  Trigger("actReplace");
  EXPECT_EQ(Initial.back(), "1;");
  page.SetModified(false);
}

TEST_F(SearchActions, IncrementalSearchShowsItsTextInTheStatusBar) {
  TfrmCodeEditor &page = OpenUnit("begin\r\n  LedOn;\r\n  led := 1;\r\nend.\r\n");
  Trigger("actIncrementalSearch");
  EXPECT_TRUE(Main->IncrementalSearchActive);
  EXPECT_EQ(Panel1(), "Searching for:");
  Key(Qt::Key_L, "l");
  Key(Qt::Key_E, "e");
  EXPECT_EQ(Panel1(), "Searching for: le");
  Main->UpdateStatusBar();
  EXPECT_EQ(Panel1(), "Searching for: le");
  EXPECT_EQ(SelStart(), 9);
  // Find Next and Find Previous both continue forwards.
  Trigger("actFindNext");
  EXPECT_EQ(SelStart(), 19);
  Trigger("actFindPrevious");
  EXPECT_GT(SelStart(), 19);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Main->IncrementalSearchActive);
  Main->UpdateStatusBar();
  EXPECT_EQ(Panel1(), "");
  EXPECT_FALSE(page.Modified());
}

// The results open where the messages are, with the whole width of that
// area and its height, not as a strip beside the messages.
TEST_F(SearchActions, FindInFilesResultsGetTheWidthOfTheMessagesArea) {
  OpenUnit("alpha := 1;\r\nalpha := 2;\r\n");
  QDockWidget *find = Main->ToolWindow("frmFind"), *messages = Main->ToolWindow("frmMessage");
  ProcessEventsUntil([] { return false; }, 100);
  ASSERT_TRUE(messages->isVisible());
  const QRect area = messages->geometry();
  auto &dialog = *static_cast<TFindTextFrm *>(StartupWindow("FindTextFrm"));
  Trigger("actFindInFiles");
  dialog.TextToFindCombo->setEditText("alpha");
  dialog.SetWhereIndex(1);
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  ProcessEventsUntil([] { return false; }, 100);
  ASSERT_TRUE(find->isVisible());
  EXPECT_EQ(find->x(), area.x());
  EXPECT_EQ(find->width(), area.width());
  // Only the tab bar of the two is taken off the height.
  EXPECT_GE(find->height(), area.height() - 40);
  EXPECT_TRUE(Main->tabifiedDockWidgets(find).contains(messages));
  // The messages are a click away, in the same place.
  messages->raise();
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(messages->isVisible());
  EXPECT_EQ(messages->width(), area.width());
  Main->Pages().ActiveEditor()->SetModified(false);
}

// The open pages are searched as stored: an unsaved edit is not found.
TEST_F(SearchActions, FindInFilesSearchesThePagesAsStored) {
  TfrmCodeEditor &page = OpenUnit("alpha := 1;\r\n");
  auto &dialog = *static_cast<TFindTextFrm *>(StartupWindow("FindTextFrm"));
  auto &results = *static_cast<TfrmFind *>(StartupWindow("frmFind"));
  page.SetCaret(1, 1);
  E().insert("beta ");  // unsaved
  Trigger("actFindInFiles");
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.TextToFindCombo->currentText().toStdString(), "beta");
  // No project, so no Build: Where offers the folders only.
  EXPECT_EQ(dialog.WhereIndex(), 2);
  dialog.SetWhereIndex(1);
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  EXPECT_EQ(results.RowCount(), 0);
  EXPECT_TRUE(Main->ToolWindow("frmFind")->isVisible());
  EXPECT_TRUE(Main->Actions().Action("actViewFindInFiles")->isChecked());
  Trigger("actFindInFiles");
  dialog.SetWhereIndex(0);
  dialog.TextToFindCombo->setEditText("1;");
  QTest::mouseClick(dialog.Button1, Qt::LeftButton);
  ASSERT_EQ(results.RowCount(), 1);
  EXPECT_EQ(results.RowData(0).Column, 10);
  // Opening the row puts the caret there.
  page.SetCaret(1, 1);
  results.OpenRow(0);
  EXPECT_EQ(page.CaretLine(), 1);
  EXPECT_EQ(page.CaretColumn(), 10);
  // "Search Results" hides and shows the window.
  Trigger("actViewFindInFiles");
  EXPECT_FALSE(Main->ToolWindow("frmFind")->isVisible());
  Trigger("actViewFindInFiles");
  EXPECT_TRUE(Main->ToolWindow("frmFind")->isVisible());
  page.SetModified(false);
}
