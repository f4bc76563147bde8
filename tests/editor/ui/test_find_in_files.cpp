// Find in Files on a temporary tree: the dialog's choices, the rows of the
// results window, whole words, sub-folders, link loops, unreadable files,
// Cancel, opening a row and "findfiles.ini".
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "QtTestSupport.h"
#include "editor/ui/FindInFiles.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

namespace {

class FindInFiles : public ::testing::Test {
protected:
  TTempDir Config, Tree;
  std::unique_ptr<TfrmFind> Results;
  std::unique_ptr<TFindTextFrm> Dialog;
  std::vector<std::string> Opened;
  std::vector<std::pair<int, int>> Carets;

  void SetUp() override {
    Tree.Write("a.zeul", "Delay(5);\r\nDelay_ms(1);\r\nx := Delay; Delay;\r\n");
    Tree.Write("sub/b.zeul", "  xDelay(1);\n  y := delay;\n");
    Tree.Write("notes.txt", "Delay\n");
    Tree.Write(".hidden/c.zeul", "Delay\n");
    Create();
  }
  void Create() {
    Dialog.reset();
    Results = std::make_unique<TfrmFind>();
    Results->OpenFile = [this](const std::string &f) { Opened.push_back(f); };
    Results->GotoLineColumn = [this](int l, int c) { Carets.emplace_back(l, c); };
    Dialog = std::make_unique<TFindTextFrm>(*Results, Config.Path());
  }
  // Fills the dialog as a user would and presses OK.
  void Search(const QString &text, int where, const QString &mask = "*.zeul", bool sub = true) {
    Dialog->PrepareShow();
    Dialog->show();
    Dialog->SetWhereIndex(where);
    Dialog->TextToFindCombo->setEditText(text);
    Dialog->FileMaskCombo->setEditText(mask);
    Dialog->PathCombo->setEditText(QString::fromStdString(Tree.Path()));
    Dialog->CheckBox5->setChecked(sub);
    QTest::mouseClick(Dialog->Button1, Qt::LeftButton);
  }
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int i = 0; i < Results->SearchResults->topLevelItemCount(); ++i) {
      QTreeWidgetItem *item = Results->SearchResults->topLevelItem(i);
      std::string file = item->text(1).toStdString();
      if (file.rfind(Tree.Path(), 0) == 0) file = file.substr(Tree.Path().size() + 1);
      rows.push_back(item->text(0).toStdString() + " " + file + " " + item->text(2).toStdString());
    }
    return rows;
  }
};

}  // namespace

// (The hidden folder is not searched, which its row says.)
TEST_F(FindInFiles, FolderRowsWithWholeWordsMasksAndSubFolders) {
  const std::string hidden = " .hidden A hidden folder (its name starts with \".\"); it was not searched.";
  Dialog->CheckBox4->setChecked(true);
  Search("Delay", 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/1 a.zeul Delay(5);", "3/6 a.zeul Delay; Delay;",
                                              "2/8 sub/b.zeul delay;", hidden}));
  EXPECT_FALSE(Dialog->isVisible());
  Dialog->CheckBox4->setChecked(false);
  Search("delay", 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/1 a.zeul Delay(5);", "2/1 a.zeul Delay_ms(1);",
                                              "3/6 a.zeul Delay; Delay;", "1/4 sub/b.zeul Delay(1);",
                                              "2/8 sub/b.zeul delay;", hidden}));
  Search("delay", 2, "*.zeul", false);
  EXPECT_EQ(Rows().size(), 3u);
  Dialog->CheckBox2->setChecked(true);
  Search("Delay", 2, "*.*", false);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/1 a.zeul Delay(5);", "2/1 a.zeul Delay_ms(1);",
                                              "3/6 a.zeul Delay; Delay;", "1/1 notes.txt Delay"}));
}

TEST_F(FindInFiles, WhereAndItsControls) {
  Dialog->BuildEnabled = [] { return false; };
  Dialog->PrepareShow();
  EXPECT_EQ(Dialog->WhereIndex(), 2);
  EXPECT_FALSE(Dialog->RadioGroup4->isEnabled());
  EXPECT_TRUE(Dialog->PathCombo->isEnabled());
  Dialog->BuildEnabled = [] { return true; };
  Dialog->PrepareShow();
  EXPECT_EQ(Dialog->WhereIndex(), 0);
  EXPECT_TRUE(Dialog->RadioGroup4->isEnabled());
  for (QWidget *w : std::initializer_list<QWidget *>{Dialog->PathCombo, Dialog->FileMaskCombo, Dialog->Button4,
                                                     Dialog->CheckBox5})
    EXPECT_FALSE(w->isEnabled());
  Dialog->TextToFindCombo->setEditText("");
  EXPECT_FALSE(Dialog->Button1->isEnabled());
  QTest::keyClicks(Dialog->TextToFindCombo->lineEdit(), "x");
  EXPECT_TRUE(Dialog->Button1->isEnabled());
  // "..." puts the chosen folder in the path box with a separator.
  Dialog->SetWhereIndex(2);
  Dialog->BrowseFolder = [](const std::string &) { return std::optional<std::string>("/some/folder"); };
  QTest::mouseClick(Dialog->Button4, Qt::LeftButton);
  EXPECT_EQ(Dialog->PathCombo->currentText().toStdString(), "/some/folder/");
}

// The current file and the open files are searched as stored on disk.
TEST_F(FindInFiles, CurrentAndOpenedFilesAsStored) {
  const std::string a = Tree.File("a.zeul"), b = Tree.File("sub/b.zeul");
  Dialog->BuildEnabled = [] { return true; };
  Dialog->ActiveFile = [&] { return b; };
  Dialog->OpenedFiles = [&] { return std::vector<std::string>{b, Tree.File("unsaved page"), a}; };
  Search("delay", 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/4 sub/b.zeul Delay(1);", "2/8 sub/b.zeul delay;"}));
  Search("xDelay", 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/3 sub/b.zeul xDelay(1);"}));
  Search("Delay_", 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"2/1 a.zeul Delay_ms(1);"}));
}

TEST_F(FindInFiles, ALinkLoopEnds) {
  fs::create_directory_symlink(Tree.Path(), Tree.File("sub/loop"));
  fs::create_directory_symlink(Tree.File("sub"), Tree.File("sub/again"));
  Search("xDelay", 2);
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "1/3 sub/b.zeul xDelay(1);",
                        " .hidden A hidden folder (its name starts with \".\"); it was not searched."}));
}

// A file the user may not read is skipped and named after the hits. Root
// reads it anyway, so as root the check runs again as the user "nobody".
TEST_F(FindInFiles, AnUnreadableFileIsReportedAndTheSearchGoesOn) {
  if (const char *tree = std::getenv("KOLVA_FIND_TREE")) {
    Dialog->PathCombo->setEditText(tree);
    Dialog->PrepareShow();
    Dialog->SetWhereIndex(2);
    Dialog->TextToFindCombo->setEditText("Delay");
    Dialog->FileMaskCombo->setEditText("*.zeul");
    Dialog->CheckBox5->setChecked(false);
    QTest::mouseClick(Dialog->Button1, Qt::LeftButton);
    ASSERT_EQ(Results->RowCount(), 2);
    EXPECT_EQ(Results->SearchResults->topLevelItem(0)->text(1).toStdString(), std::string(tree) + "/ok.zeul");
    QTreeWidgetItem *last = Results->SearchResults->topLevelItem(1);
    EXPECT_EQ(last->text(1).toStdString(), std::string(tree) + "/secret.zeul");
    EXPECT_EQ(last->text(2).toStdString(), "The file cannot be read; it was not searched.");
    EXPECT_EQ(Results->RowData(1).Line, 0);
    return;
  }
  TTempDir dir;
  dir.Write("secret.zeul", "Delay\n");
  dir.Write("ok.zeul", "Delay\n");
  ::chmod(dir.File("secret.zeul").c_str(), 0);
  ::chmod(dir.Path().c_str(), 0755);
  if (!CanRunAsNobody()) GTEST_SKIP() << NobodyReason() << ": the file cannot be made unreadable";
  std::string output;
  EXPECT_EQ(RunSelfAsNobody("FindInFiles.AnUnreadableFileIsReportedAndTheSearchGoesOn",
                            {{"QT_QPA_PLATFORM", "offscreen"}, {"HOME", "/tmp"}, {"XDG_RUNTIME_DIR", ""},
                             {"KOLVA_FIND_TREE", dir.Path()}},
                            &output),
            0)
      << output;
}

// Every file the mask lets through and every folder of the search that is
// not searched gets a row after the hits that says why (root reads every
// folder, so the check runs as the user "nobody"); a link to a folder is
// followed, each folder searched once.
TEST_F(FindInFiles, EveryFileAndFolderNotSearchedHasARowThatSaysWhy) {
  KOLVA_RUN_AS_ORDINARY_USER({"QT_QPA_PLATFORM", "offscreen"}, {"HOME", "/tmp"}, {"XDG_RUNTIME_DIR", ""});
  TTempDir outside;
  outside.Write("o.zeul", "Delay\n");
  Tree.Write(".h.zeul", "Delay\n");
  Tree.Write("closed/x.zeul", "Delay\n");
  Tree.Write("unread.zeul", "Delay\n");
  ASSERT_EQ(::mkfifo(Tree.File("pipe.zeul").c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(Tree.File("pipe.txt").c_str(), 0644), 0);  // not in the mask: no row
  fs::create_symlink(Tree.File("nothing"), Tree.File("gone.zeul"));
  fs::create_directory_symlink(outside.Path(), Tree.File("linked"));
  fs::create_directory_symlink(Tree.File("sub"), Tree.File("sub/again"));
  ::chmod(Tree.File("closed").c_str(), 0);
  ::chmod(Tree.File("unread.zeul").c_str(), 0);
  Search("Delay", 2);
  ::chmod(Tree.File("closed").c_str(), 0755);
  const std::string notSearched = "; it was not searched.";
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "1/1 a.zeul Delay(5);",
                        "2/1 a.zeul Delay_ms(1);",
                        "3/6 a.zeul Delay; Delay;",
                        "1/1 linked/o.zeul Delay",
                        "1/4 sub/b.zeul Delay(1);",
                        "2/8 sub/b.zeul delay;",
                        " .h.zeul A hidden file (its name starts with \".\")" + notSearched,
                        " .hidden A hidden folder (its name starts with \".\")" + notSearched,
                        " closed The folder cannot be read" + notSearched,
                        " gone.zeul The link leads nowhere" + notSearched,
                        " pipe.zeul This is no regular file (a FIFO, a socket or a device)" + notSearched,
                        " unread.zeul The file cannot be read" + notSearched,
                    }));
  // Without subfolders no folder is searched, and none is named.
  Search("Delay", 2, "*.zeul", false);
  EXPECT_EQ(Rows().size(), 3u + 4u) << Rows().back();
}

// A Path that is not there, or is no folder, searches nothing, which a row
// says.
TEST_F(FindInFiles, APathThatIsNoFolderSaysSo) {
  const struct {
    const char *Path;
    const char *Row;
  } cases[] = {
      {"nothere", " nothere The folder is not there: nothing was searched."},
      {"a.zeul", " a.zeul This is no folder: nothing was searched."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Path);
    Dialog->PrepareShow();
    Dialog->show();
    Dialog->SetWhereIndex(2);
    Dialog->TextToFindCombo->setEditText(QStringLiteral("Delay"));
    Dialog->PathCombo->setEditText(QString::fromStdString(Tree.File(c.Path)));
    QTest::mouseClick(Dialog->Button1, Qt::LeftButton);
    EXPECT_EQ(Rows(), (std::vector<std::string>{c.Row}));
  }
}

TEST_F(FindInFiles, CancelStopsAFolderSearch) {
  for (int i = 0; i < 20; ++i) Tree.Write("many/f" + std::to_string(100 + i) + ".zeul", "Delay\n");
  int pumps = 0;
  Dialog->Pump = [&] {
    if (++pumps == 25) QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
  };
  Search("Delay", 2);
  EXPECT_FALSE(Dialog->Searching());
  EXPECT_FALSE(Dialog->isVisible());
  EXPECT_GT(Results->RowCount(), 0);
  EXPECT_LT(Results->RowCount(), 20);
  EXPECT_TRUE(Dialog->Button1->isEnabled());
}

TEST_F(FindInFiles, ADoubleClickOpensTheHitAtItsLineAndColumn) {
  Dialog->CheckBox2->setChecked(true);
  Search("Delay;", 2);
  ASSERT_EQ(Results->RowCount(), 2);  // the hit, the hidden folder's row
  ASSERT_EQ(Results->RowData(0).Line, 3);
  QTreeWidgetItem *item = Results->SearchResults->topLevelItem(0);
  Results->resize(700, 200);
  Results->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Results.get()));
  const QRect r = Results->SearchResults->visualItemRect(item);
  QTest::mousePress(Results->SearchResults->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseRelease(Results->SearchResults->viewport(), Qt::LeftButton, {}, r.center());
  QTest::mouseDClick(Results->SearchResults->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(Opened, (std::vector<std::string>{Tree.File("a.zeul")}));
  EXPECT_EQ(Carets, (std::vector<std::pair<int, int>>{{3, 6}}));
  // A file that is gone opens nothing.
  fs::remove(Tree.File("a.zeul"));
  Results->OpenRow(0);
  EXPECT_EQ(Opened.size(), 1u);
}

TEST_F(FindInFiles, HistoriesAndChoicesSurviveTheDialog) {
  Dialog->CheckBox2->setChecked(true);
  Dialog->CheckBox4->setChecked(true);
  Search("first", 2, "*.txt");
  Search("second", 2, "*.zeul", false);
  Create();
  const auto items = [](QComboBox *c) {
    std::vector<std::string> v;
    for (int i = 0; i < c->count(); ++i) v.push_back(c->itemText(i).toStdString());
    return v;
  };
  EXPECT_EQ(Dialog->TextToFindCombo->currentText().toStdString(), "second");
  EXPECT_EQ(items(Dialog->TextToFindCombo), (std::vector<std::string>{"second", "first"}));
  EXPECT_EQ(items(Dialog->PathCombo), (std::vector<std::string>{Tree.Path()}));
  EXPECT_EQ(items(Dialog->FileMaskCombo).at(0), "*.zeul");
  EXPECT_EQ(items(Dialog->FileMaskCombo).at(1), "*.txt");
  EXPECT_EQ(Dialog->FileMaskCombo->currentText().toStdString(), "*.zeul");
  EXPECT_TRUE(Dialog->CheckBox2->isChecked());
  EXPECT_TRUE(Dialog->CheckBox4->isChecked());
  EXPECT_FALSE(Dialog->CheckBox5->isChecked());
  EXPECT_EQ(Dialog->WhereIndex(), 2);
  const TIniFile ini(Config.File("findfiles.ini"));
  EXPECT_EQ(ini.ReadString("INI_SECTION_FIND_SETTINGS", "FS1", ""), "1");
  EXPECT_EQ(ini.ReadString("INI_SECTION_FIND_SETTINGS", "FS6", ""), "2");
}

// The selected row draws its text like every other row: in each cell the
// text stands out from the row's background, selected or not.
TEST_F(FindInFiles, TheSelectedRowShowsItsText) {
  Search("delay", 2);
  ASSERT_GE(Results->RowCount(), 2);
  QTreeWidget *list = Results->SearchResults;
  Results->resize(700, 200);
  Results->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Results.get()));
  list->setFocus();
  list->setCurrentItem(list->topLevelItem(0));
  QApplication::processEvents();
  ASSERT_TRUE(list->topLevelItem(0)->isSelected());
  const QImage shot = list->viewport()->grab().toImage();
  const QString savedAs = QStringLiteral(KOLVA_BINARY_DIR "/screenshots/find_results_selected.png");
  QDir().mkpath(QFileInfo(savedAs).path());
  shot.save(savedAs);
  const qreal scale = shot.devicePixelRatio();
  for (int row : {0, 1}) {
    QTreeWidgetItem *item = list->topLevelItem(row);
    for (int column : {0, 1, 2}) {
      // The cell without its grid lines; its most frequent colour is the
      // background, the text the pixels far from it.
      const QRect cell = list->visualRect(list->indexFromItem(item, column)).adjusted(2, 2, -3, -3);
      std::map<QRgb, int> counts;
      for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) ++counts[shot.pixel(int(x * scale), int(y * scale))];
      ASSERT_FALSE(counts.empty());
      const QColor back = QColor::fromRgb(
          std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first);
      int ink = 0;
      for (const auto &[rgb, n] : counts) {
        const QColor c = QColor::fromRgb(rgb);
        if (std::abs(c.lightness() - back.lightness()) > 96) ink += n;
      }
      EXPECT_GT(ink, 10) << "row " << row << ", column " << column << ": no text drawn";
    }
  }
}

// Choices left by Cancel, Esc or the close button count for nothing: the
// dialog shows what was accepted when it opens again, and "findfiles.ini"
// holds the accepted choices when the program ends.
TEST_F(FindInFiles, ChoicesLeftWithoutOkAreDropped) {
  Search("first", 2, "*.zeul", false);
  const std::string accepted = ReadFileBytes(Config.File("findfiles.ini"));
  const struct {
    const char *How;
    std::function<void(TFindTextFrm &)> Leave;
  } ways[] = {
      {"Cancel", [](TFindTextFrm &d) { QTest::mouseClick(d.Button2, Qt::LeftButton); }},
      {"Esc", [](TFindTextFrm &d) { QTest::keyClick(d.TextToFindCombo, Qt::Key_Escape); }},
      {"close button", [](TFindTextFrm &d) { d.close(); }},
  };
  for (const auto &way : ways) {
    SCOPED_TRACE(way.How);
    Dialog->PrepareShow();
    Dialog->show();
    Dialog->CheckBox2->setChecked(true);
    Dialog->CheckBox4->setChecked(true);
    Dialog->CheckBox5->setChecked(true);
    Dialog->TextToFindCombo->setEditText("typed");
    way.Leave(*Dialog);
    EXPECT_FALSE(Dialog->isVisible());
    EXPECT_FALSE(Dialog->CheckBox2->isChecked());
    EXPECT_FALSE(Dialog->CheckBox4->isChecked());
    EXPECT_FALSE(Dialog->CheckBox5->isChecked());
    EXPECT_EQ(Dialog->TextToFindCombo->currentText().toStdString(), "first");
    EXPECT_EQ(ReadFileBytes(Config.File("findfiles.ini")), accepted);
  }
  // The program ends: the file keeps what was accepted.
  Dialog->CheckBox2->setChecked(true);
  Dialog.reset();
  EXPECT_EQ(ReadFileBytes(Config.File("findfiles.ini")), accepted);
  Create();
  EXPECT_FALSE(Dialog->CheckBox2->isChecked());
  // OK takes them.
  Dialog->CheckBox2->setChecked(true);
  Search("second", 2, "*.zeul", false);
  Dialog.reset();
  EXPECT_EQ(TIniFile(Config.File("findfiles.ini")).ReadString("INI_SECTION_FIND_SETTINGS", "FS1", ""), "1");
}

// A folder and a mask typed into a dialog left without OK are not the next
// defaults, also while no folder was ever accepted (the box kept what was
// typed over its empty list). The text box completes nothing: "f" typed
// after a search for "first" is "f".
TEST_F(FindInFiles, AFolderTypedAndCancelledIsNoDefault) {
  Dialog->PrepareShow();
  Dialog->show();
  Dialog->SetWhereIndex(2);
  Dialog->PathCombo->setEditText(QString::fromStdString(Tree.Path()));
  Dialog->FileMaskCombo->setEditText(QStringLiteral("*.txt"));
  QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
  Dialog->PrepareShow();
  Dialog->show();
  EXPECT_EQ(Dialog->PathCombo->currentText().toStdString(), "");
  EXPECT_EQ(Dialog->FileMaskCombo->currentText().toStdString(), "*.zeul");
  QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
  Dialog.reset();
  EXPECT_EQ(TIniFile(Config.File("findfiles.ini")).ReadString("INI_SECTION_FIND_FOLDERS", "FO0", "none"), "none");

  Create();
  Search("first", 2);
  Dialog->PrepareShow();
  Dialog->show();
  Dialog->TextToFindCombo->setFocus();
  Dialog->TextToFindCombo->lineEdit()->clear();
  QTest::keyClicks(Dialog->TextToFindCombo->lineEdit(), "f");
  EXPECT_EQ(Dialog->TextToFindCombo->currentText().toStdString(), "f");
  QTest::mouseClick(Dialog->Button2, Qt::LeftButton);
}

// Each file is searched as its page holds the text: a UTF-8 file for the
// text's UTF-8 bytes, in whole characters (never a byte that leads another
// character: "é" is C3 A9, not the E9 of "門"), with case folded over its
// Latin-1 letters; a Latin-1 file for the Latin-1 bytes. A Latin-1 file
// cannot hold a character beyond Latin-1: it is skipped with a row that
// says so (never "?" searched in its place); a file of ASCII only is
// searched and holds no such text.
TEST_F(FindInFiles, EachFileIsSearchedAsItsPageHoldsTheText) {
  Tree.Write("q.zeul", "{ why? ok? }\r\n");
  Tree.Write("u.zeul", "{ why? \xE9\x96\x80 }\r\n");
  Tree.Write("l.zeul", "{ caf\xE9 }\r\n");
  Tree.Write("v.zeul", "{ CAF\xC3\x89 \xE2\x82\xAC= caf\xC3\xA9s }\r\n");
  for (const char *text : {"\xE2\x82\xAC", "ok\xF0\x9F\x98\x80"}) {
    SCOPED_TRACE(text);
    Search(QString::fromUtf8(text), 2, "*.zeul", false);
    const std::string beyond = std::string(text).substr(text[0] == 'o' ? 2 : 0);
    std::vector<std::string> rows = {" l.zeul The file is Latin-1, which has no \"" + beyond + "\": it was not searched."};
    if (text[0] != 'o') rows.insert(rows.begin(), "1/9 v.zeul \xE2\x82\xAC= caf\xC3\xA9s }");
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Results->RowData(int(rows.size()) - 1).FileName, Tree.File("l.zeul"));
    EXPECT_EQ(Results->RowData(int(rows.size()) - 1).Line, 0);
  }
  // "é" in any case: the Latin-1 byte and the UTF-8 character, never the
  // lead byte of "門". Each row shows its line as the file's page shows it
  // (from 9 characters before a late hit).
  Search(QString::fromUtf8("\xC3\xA9"), 2, "*.zeul", false);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/6 l.zeul \xC3\xA9 }", "1/6 v.zeul \xC3\x89 \xE2\x82\xAC= caf\xC3\xA9s }"}));
  Dialog->CheckBox2->setChecked(true);
  Search(QString::fromUtf8("\xC3\xA9"), 2, "*.zeul", false);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/6 l.zeul \xC3\xA9 }", "1/17 v.zeul F\xC3\x89 \xE2\x82\xAC= caf\xC3\xA9s }"}));
  // Whole words read the characters: "café" is one before "s", "CAFÉ" one
  // before the blank.
  Dialog->CheckBox2->setChecked(false);
  Dialog->CheckBox4->setChecked(true);
  Search(QString::fromUtf8("caf\xC3\xA9"), 2, "*.zeul", false);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/3 l.zeul caf\xC3\xA9 }", "1/3 v.zeul CAF\xC3\x89 \xE2\x82\xAC= caf\xC3\xA9s }"}));
  Dialog->CheckBox4->setChecked(false);
  Search(QStringLiteral("?"), 2, "*.zeul", false);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1/6 q.zeul ? ok? }", "1/6 u.zeul ? \xE9\x96\x80 }"}));
}

// "Search in directories" with an empty Path (a folder browse cancelled)
// searches nothing, which a row says.
TEST_F(FindInFiles, AnEmptyPathSaysNoFolderWasGiven) {
  Dialog->BrowseFolder = [](const std::string &) { return std::nullopt; };
  Dialog->PrepareShow();
  Dialog->show();
  Dialog->SetWhereIndex(2);
  Dialog->TextToFindCombo->setEditText(QStringLiteral("Delay"));
  Dialog->PathCombo->setEditText(QString());
  QTest::mouseClick(Dialog->Button4, Qt::LeftButton);
  EXPECT_EQ(Dialog->PathCombo->currentText(), QString());
  QTest::mouseClick(Dialog->Button1, Qt::LeftButton);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"  No folder was given (Path is empty): nothing was searched."}));
  EXPECT_FALSE(Dialog->isVisible());
}
