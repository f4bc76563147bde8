// The Preferences dialog on the real main window: the option flags of its
// controls, "options.ini", Apply and Cancel, auto-save, colour schemes,
// "AutoComplete.act", auto-correct, editor options, the search path, the
// programmer choice and the values kept in "settings.ini", and the Output
// page's choices reaching a build.
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <Qsci/qsciscintilla.h>

#include "PreferencesFixture.h"
#include "codegen/unCodeGenerators.h"
#include "compiler/IdeClasses.h"
#include "editor/ui/ColorCombo.h"
#include "editor/ui/FindInFiles.h"
#include "ide/unBuildDriver.h"
#include "platform/StrUtils.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

namespace {

// Keeps the user's own files, such as units and projects, in a temporary folder of their own,
// apart from the config folder and the window's data root.
class Preferences : public PreferencesFixture {
protected:
  QCheckBox *Box(TfrmOptionsDlg &d, const char *name) { return d.findChild<QCheckBox *>(name); }
  // Makes the parent folder first, so a name such as "lib/delays.zeul" works, and returns the full
  // path for opening or comparing.
  std::string Write(const std::string &name, const std::string &bytes) {
    const std::string path = Files.File(name);
    fs::create_directories(fs::path(path).parent_path());
    WriteFileSafely(path, bytes);
    return path;
  }
  // Runs before Begin in the tests, when the config folder may not exist yet, hence the
  // create_directories. The file must be in place by then, because the dialog reads its settings
  // while it is created.
  void CopyDefault(const char *name) {
    fs::create_directories(ConfigDir());
    fs::copy_file(fs::path(KOLVA_DATA_DIR) / "defaults" / name, ConfigDir() + name,
                  fs::copy_options::overwrite_existing);
  }
  void SelectAttribute(TfrmOptionsDlg &d, const char *name) {
    const auto found = d.AttributeList->findItems(name, Qt::MatchExactly);
    // A failed ASSERT leaves this helper only; the calling test goes on with the attribute that
    // was selected before.
    ASSERT_EQ(found.size(), 1);
    d.AttributeList->setCurrentItem(found[0]);
  }
  static void Choose(TColorCombo &combo, const char *name) {
    const int i = combo.findText(name);
    combo.setCurrentIndex(i);
    // setCurrentIndex does not emit activated, which Qt keeps for a choice made by the user. It is
    // sent by hand so that the dialog takes the colour as picked.
    emit combo.activated(i);
  }
  TTempDir Files;
};

}  // namespace

// Each control sets its own bit; the reload group sets exactly one of three.
TEST_F(Preferences, TheOptionFlagsBitOfEachControl) {
  struct Row {
    const char *Control;
    uint32_t Bit;
  };
  // The bits 0x400, 0x800 and 0x1000 are missing here because they belong to the reload group,
  // which is checked after the boxes.
  const Row rows[] = {
      {"CheckBox6", 0x1},      {"CheckBox8", 0x2},       {"CheckBox10", 0x8},      {"CheckBox13", 0x10},
      {"CheckBox9", 0x20},     {"CheckBox7", 0x40},      {"CheckBox11", 0x80},     {"CheckBox12", 0x100},
      {"CheckBox14", 0x200},   {"CheckBox15", 0x2000},   {"CheckBox5", 0x4000},    {"CheckBox1", 0x8000},
      {"CheckBox2", 0x10000},  {"CheckBox3", 0x20000},   {"CheckBox4", 0x40000},   {"CheckBox16", 0x80000},
  };
  Begin();
  EXPECT_EQ(Main->OptionFlags, DefaultOptionFlags);
  // Without a scheme file the preview shows inline assembler red and bold.
  const TSchemeAttribute &assembler = Dialog().PascalSyn.Attribute(Dialog().PascalSyn.AttributeIndex("Assembler"));
  EXPECT_EQ(assembler.Foreground, 0xFF0000);
  EXPECT_EQ(assembler.Style & fsBold, fsBold);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.Control);
    // The flags are not reset between the rows, so each change is measured against the state just
    // before it.
    const uint32_t before = Main->OptionFlags;
    Run([&](TfrmOptionsDlg &d) {
      QCheckBox *box = Box(d, row.Control);
      ASSERT_TRUE(box);
      // setChecked also works on a disabled box, so the boxes a user cannot change are tested in
      // the same way.
      box->setChecked(!box->isChecked());
    });
    // XOR leaves the bits that differ. A result equal to the box's bit shows that it flipped and
    // that no other one moved with it.
    EXPECT_EQ(Main->OptionFlags ^ before, row.Bit);
  }
  // The mask 0x1C00 covers the group's three bits. Shifting 0x400 by the index gives 0x400, 0x800
  // or 0x1000, and comparing the whole masked value also shows that the bits of the other two
  // choices were cleared.
  for (int index : {1, 2, 0}) {
    Run([&](TfrmOptionsDlg &d) { d.RadioGroup1->Button(index)->click(); });
    EXPECT_EQ(Main->OptionFlags & 0x1C00, 0x400u << index);
  }
  // The fixed boxes cannot be changed by the user.
  for (const char *fixed : {"CheckBox4", "CheckBox6", "CheckBox8", "CheckBox9", "CheckBox10", "CheckBox13",
                            "CheckBox15", "CheckBox16"})
    EXPECT_FALSE(Box(Dialog(), fixed)->isEnabled()) << fixed;
  EXPECT_TRUE(Box(Dialog(), "CheckBox1")->isHidden());
}

TEST_F(Preferences, OptionsIniIsRestoredWhenTheDialogIsCreated) {
  CopyDefault("Nightcoast.col");
  // The stored values differ in their way to the program: some are option flags, some page
  // settings, some parts of the editor options. A pair such as "Item0=teh=the" must be split at
  // its first '=' for the key, leaving "teh=the" to be split again into wrong and right word.
  WriteConfig("options.ini",
              "[frmOptionsDlg]\r\nRadioGroup1.ItemIndex=2\r\nJvSpinEdit1.Value=10\r\nSynEdit1.TabWidth=4\r\n"
              "SynEdit1.RightEdge=0\r\nSynEdit1.WordWrap=TRUE\r\ncbColorScheme.Text=Nightcoast\r\n"
              "CheckBox2.Checked=TRUE\r\nCheckBox12.Checked=FALSE\r\nJvXPCheckbox2.Checked=FALSE\r\n"
              "[frmOptionsDlg\\CorrectValuesListEditor.Strings]\r\nCount=2\r\nItem0=teh=the\r\nItem1=beign=begin\r\n");
  Begin();
  TfrmOptionsDlg &d = Dialog();
  EXPECT_EQ(d.RadioGroup1->ItemIndex(), 2);
  EXPECT_EQ(d.JvSpinEdit1->value(), 10);
  EXPECT_EQ(d.SchemeName(), "Nightcoast");
  EXPECT_EQ(d.CorrectValuesListEditor->rowCount(), 2);
  // The main window took them at its first show.
  EXPECT_EQ(Main->OptionFlags & 0x1C00, 0x1000u);
  EXPECT_TRUE(Main->OptionFlags & 0x10000);
  EXPECT_FALSE(Main->OptionFlags & 0x100);
  EXPECT_FALSE(Main->GenerateBin);
  EXPECT_EQ(Pages().AutoSaveMinutes, 10);
  EXPECT_EQ(Pages().AutoCorrect.Correction("teh"), std::optional<std::string>("the"));
  TColorScheme night;
  ASSERT_TRUE(night.LoadFromFile(ConfigDir() + "Nightcoast.col"));
  // The expected colour is read from the scheme file itself, so the test holds when the scheme's
  // colours are edited.
  const int comment = Pages().PascalSyn.AttributeIndex("Comment");
  EXPECT_EQ(Pages().PascalSyn.Attribute(comment).Foreground, night.Find("Comment")->Foreground);
  // Makes a page after the options were taken over, which shows that new pages start with them.
  Pages().ActNew();
  QsciScintilla &e = *Pages().ActiveEditor()->SynEdit1;
  EXPECT_EQ(e.tabWidth(), 4);
  // A right edge of 0 means no line at all, not a line at column 0.
  EXPECT_EQ(e.edgeMode(), QsciScintilla::EdgeNone);
  EXPECT_EQ(e.wrapMode(), QsciScintilla::WrapWord);
  EXPECT_EQ(Pages().ActiveEditor()->ReloadOption, 2);
  EXPECT_FALSE(Pages().ActiveEditor()->HighlightPairs);

  // What OK stores, a new window restores: the same file again.
  Run([](TfrmOptionsDlg &) {});
  const std::string stored = Config("options.ini");
  EXPECT_NE(stored.find("SynEdit1.TabWidth=4\r\n"), std::string::npos);
  EXPECT_NE(stored.find("CheckBox2.Checked=TRUE\r\n"), std::string::npos);
  Main->Pages().ActiveEditor()->SetModified(false);
  Close();
  Begin();
  // An OK without changes after the restart must give the same bytes, so a value lost or altered
  // on reading would show here.
  Run([](TfrmOptionsDlg &) {});
  EXPECT_EQ(Config("options.ini"), stored);
}

// "A&pply" counts even when the dialog is then cancelled; the changes made
// after it do not, and do not come back.
TEST_F(Preferences, ApplyThenCancelStillApplies) {
  Begin();
  Run(
      [&](TfrmOptionsDlg &d) {
        d.RadioGroup1->Button(1)->click();
        EXPECT_TRUE(d.ApplyButton->isEnabled());
      },
      {"ApplyButton"});
  Run(
      [&](TfrmOptionsDlg &d) {
        // The earlier Apply has stored its change, so the dialog opens again with nothing left to
        // apply.
        EXPECT_FALSE(d.ApplyButton->isEnabled());
        // The choice is changed several times before Apply; what counts is the last one, index 2,
        // which gives 0x1000 below.
        d.RadioGroup1->Button(2)->click();
        d.RadioGroup1->Button(1)->click();
        d.RadioGroup1->Button(0)->click();
        d.RadioGroup1->Button(2)->click();
        QTest::mouseClick(d.ApplyButton, Qt::LeftButton);  // Never, applied
        Box(d, "CheckBox12")->setChecked(false);            // not applied
      },
      {"CancelButton"});
  EXPECT_EQ(Main->OptionFlags & 0x1C00, 0x1000u);
  EXPECT_TRUE(Main->OptionFlags & 0x100);
  // The box was unticked after Apply, so Cancel must tick it again. The flag alone would not show
  // this: a box left unticked would clear it at the next OK, which is why an empty OK follows.
  EXPECT_TRUE(Box(Dialog(), "CheckBox12")->isChecked());
  Run([](TfrmOptionsDlg &) {});
  EXPECT_TRUE(Main->OptionFlags & 0x100);
  EXPECT_NE(Config("options.ini").find("RadioGroup1.ItemIndex=2\r\n"), std::string::npos);
}

TEST_F(Preferences, TimeoutIntervalAndAutoSave) {
  const std::string unit = Write("unit.zeul", "unit u;\r\nend.\r\n");
  Begin();
  Main->OpenFile(unit);
  Run([](TfrmOptionsDlg &d) { d.JvSpinEdit1->setValue(10); });
  EXPECT_EQ(Pages().AutoSaveMinutes, 10);
  TfrmCodeEditor &page = *Pages().ActiveEditor();
  page.SynEdit1->insert("x");
  // Ten minutes are 600000 ms. After 599000 the page must still be unsaved, and the next 1000
  // reach the interval exactly. The clock is moved by hand, so the test does not wait.
  Clock.Advance(Milliseconds(599000));
  EXPECT_TRUE(page.Modified());
  Clock.Advance(Milliseconds(1000));
  EXPECT_FALSE(page.Modified());
  // The caret was at the start of the unit, so the "x" stands before its first word; the CRLF line
  // ends pass through the save unchanged.
  EXPECT_EQ(ReadFileBytes(unit), "xunit u;\r\nend.\r\n");
  Run([&](TfrmOptionsDlg &d) {
    // Switches auto-save off altogether, not just the spin box: a whole hour, six times the
    // interval, leaves the page modified.
    Box(d, "CheckBox11")->setChecked(false);
    EXPECT_FALSE(d.JvSpinEdit1->isEnabled());
  });
  page.SynEdit1->insert("y");
  Clock.Advance(Milliseconds(3600000));
  EXPECT_TRUE(page.Modified());
  // Clears the mark of the edit that was left unsaved on purpose.
  page.SetModified(false);
}

TEST_F(Preferences, SchemeNamesListAndLimits) {
  WriteConfig("kolvaDream.col", "[Comment]\r\nForeground=255\r\n");
  WriteConfig("mine.col", "[Comment]\r\nForeground=255\r\n");
  // An empty file is enough to take the name, so the next free number is 2.
  WriteConfig("NewScheme1.col", "");
  Begin();
  TfrmOptionsDlg &d = Dialog();
  for (const char *name : {"kolvaDream", "mine", "NewScheme1"})
    EXPECT_GE(d.cbColorScheme->findText(name), 0) << name;
  QTest::mouseClick(d.NewSchemeButton, Qt::LeftButton);
  EXPECT_EQ(d.SchemeName(), "NewScheme2");
  // Built-in schemes stay, in any letter case.
  for (const char *name : {"kolvaDream", "NIGHTCOAST"}) {
    // No file is copied for Nightcoast, so the refusal goes by the name. The capitals show that
    // letter case makes no difference.
    d.cbColorScheme->setEditText(name);
    QTest::mouseClick(d.DeleteSchemeButton, Qt::LeftButton);
    ASSERT_FALSE(Presenter.Shown.empty());
    EXPECT_EQ(Presenter.Shown.back().Text, "Cannot erase system section.");
    EXPECT_EQ(Presenter.Shown.back().Kind, TMsgKind::Warning);
  }
  EXPECT_TRUE(fs::exists(ConfigDir() + "kolvaDream.col"));
  d.cbColorScheme->setEditText("mine");
  // Scripts one answer, a No for the first question. The second click finds none left and the file
  // is deleted, so the presenter's own answer has to be a yes.
  Presenter.Answers.assign({TModalResult::No});
  QTest::mouseClick(d.DeleteSchemeButton, Qt::LeftButton);
  EXPECT_EQ(Presenter.Shown.back().Text, "Are you sure that you want to delete mine?");
  EXPECT_TRUE(fs::exists(ConfigDir() + "mine.col"));
  QTest::mouseClick(d.DeleteSchemeButton, Qt::LeftButton);
  EXPECT_FALSE(fs::exists(ConfigDir() + "mine.col"));
  // The 100th is refused.
  for (int i = 2; i <= 99; ++i) d.cbColorScheme->addItem(QStringLiteral("NewScheme%1").arg(i));
  // Together with "NewScheme1" from the config folder the loop has taken the numbers 1 to 99.
  // Another name is put into the box first, so that the last check can tell a refusal from a
  // silent switch to an existing scheme.
  d.cbColorScheme->setEditText("kolvaDream");
  QTest::mouseClick(d.NewSchemeButton, Qt::LeftButton);
  EXPECT_EQ(Presenter.Shown.back().Text, "Too many schemes(100)");
  EXPECT_EQ(Presenter.Shown.back().Kind, TMsgKind::Error);
  EXPECT_EQ(d.SchemeName(), "kolvaDream");
  d.reject();
}

// A colour or style edited and then cancelled (Cancel, Esc, the close
// button) never comes back: not in the dialog, not in the scheme file the
// next OK writes, not in the main window's lexers; also when the scheme's
// file does not exist yet.
TEST_F(Preferences, AnAttributeEditedAndCancelledNeverComesBack) {
  Begin();
  TSchemeAttribute shown;
  // Three ways out of the dialog that all have to end in the same undo. Each is run as the last
  // step of the edit itself.
  const std::function<void(QDialog &)> ways[] = {
      [](QDialog &d) { QTest::mouseClick(d.findChild<QPushButton *>("CancelButton"), Qt::LeftButton); },
      [](QDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); },
      [](QDialog &d) { d.close(); },
  };
  for (const auto &leave : ways) {
    Run(
        [&](TfrmOptionsDlg &d) {
          SelectAttribute(d, "Comment");
          // Taken afresh in each pass before the edit, as the state the dialog must return to.
          // Both colour and style are changed, since one could be undone without the other.
          shown = d.PascalSyn.Attribute(d.PascalSyn.AttributeIndex("Comment"));
          Choose(*d.ForegroundCombo, "Red");
          d.StyleChecks[0]->click();  // Bold
          leave(d);
        },
        {});
    const TSchemeAttribute &a = Dialog().PascalSyn.Attribute(Dialog().PascalSyn.AttributeIndex("Comment"));
    EXPECT_EQ(a.Foreground, shown.Foreground);
    EXPECT_EQ(a.Style, shown.Style);
  }
  // An OK without any edit. No scheme file was put into the config folder, so this one writes it,
  // and a cancelled edit still held somewhere would land in it.
  Run([](TfrmOptionsDlg &) {});
  TColorScheme written;
  ASSERT_TRUE(written.LoadFromFile(ConfigDir() + "kolvaDream.col"));
  ASSERT_NE(written.Find("Comment"), nullptr);
  EXPECT_EQ(written.Find("Comment")->Foreground, shown.Foreground);
  EXPECT_EQ(written.Find("Comment")->Style, shown.Style);
  // The lexers take the scheme at an OK as well, so they are compared last.
  const TSchemeAttribute &main = Pages().PascalSyn.Attribute(Pages().PascalSyn.AttributeIndex("Comment"));
  EXPECT_EQ(main.Style, shown.Style);
}

// An edited attribute goes into the scheme file over what the file held
// (the other languages' attributes stay) and into the main window's lexers.
TEST_F(Preferences, SchemeFileGoldenAndReloadedIntoTheLexers) {
  // Copied before the start, so the file already holds attributes of languages that the dialog's
  // Pascal preview does not show; the golden file checks that they survive the edit.
  CopyDefault("kolvaDream.col");
  Begin();
  Run([&](TfrmOptionsDlg &d) {
    SelectAttribute(d, "Comment");
    Choose(*d.ForegroundCombo, "Red");
    d.StyleChecks[0]->click();  // Bold
    Choose(*d.BackgroundCombo, "Default");
  });
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "kolvaDream-edited.col", Config("kolvaDream.col")));
  // One edit of "Comment" must reach the Pascal and the assembler lexer alike.
  for (THighlighter *h : {&Pages().PascalSyn, &Pages().PicAsmSyn}) {
    const TSchemeAttribute &a = h->Attribute(h->AttributeIndex("Comment"));
    EXPECT_EQ(a.Foreground, 0xFF0000) << h->LanguageName();
    // The test clicked Bold alone; Italic comes from the copied scheme and must not be lost when a
    // style is added.
    EXPECT_EQ(a.Style, fsBold | fsItalic) << h->LanguageName();
  }
  // A scheme file deleted meanwhile is written again by the next OK.
  fs::remove(ConfigDir() + "kolvaDream.col");
  // Nothing is left in the config folder to merge with, yet the same golden bytes are expected,
  // the earlier edit included.
  Run([](TfrmOptionsDlg &) {});
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "kolvaDream-edited.col", Config("kolvaDream.col")));
}

TEST_F(Preferences, AutoCompleteActGoldenAndEmptyAfterRemovingEveryTemplate) {
  // A template is a head line "[key | description]", its code, and an empty line as the end.
  WriteConfig("AutoComplete.act", "[forb | for loop]\r\nfor | do\r\n\r\n[ife | if else]\r\nif | then\r\nelse\r\n\r\n");
  Begin();
  Run([&](TfrmOptionsDlg &d) {
    ASSERT_EQ(d.AutoCompleteListEditor->rowCount(), 2);
    // The first template is selected when the dialog opens, so its fields are filled without a
    // click.
    EXPECT_EQ(d.KeyWordEdit->text().toStdString(), "forb");
    EXPECT_EQ(d.CodeEdit->text().toStdString(), "for | do");
    d.AutoCompleteListEditor->setCurrentCell(1, 0);
    d.DescriptionEdit->clear();
    QTest::keyClicks(d.DescriptionEdit, "if then else");
    // The new template becomes the selected one, with a placeholder as its code, so the typing
    // that follows fills its fields and not those of "ife".
    QTest::mouseClick(d.AddTemplateButton, Qt::LeftButton);
    EXPECT_EQ(d.CodeEdit->text().toStdString(), "{put your code here|}");
    QTest::keyClicks(d.KeyWordEdit, "wh");
    QTest::keyClicks(d.DescriptionEdit, "while loop");
    d.CodeEdit->setText("while | do\r\nbegin\r\nend;   \r\n");
  });
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "AutoComplete.act", Config("AutoComplete.act")));
  // Two templates from the file and the added one, which is last: index 2 is "wh". The pages have
  // the new list right after OK, without a restart.
  ASSERT_EQ(Pages().AutoComplete.Items().size(), 3u);
  EXPECT_EQ(Pages().AutoComplete.Items()[2].Key, "wh");
  Run([&](TfrmOptionsDlg &d) {
    while (d.AutoCompleteListEditor->rowCount() > 0) QTest::mouseClick(d.RemoveTemplateButton, Qt::LeftButton);
  });
  // Each removal asks first, and with no scripted answers the presenter agrees, which lets the
  // loop run down to an empty list.
  EXPECT_EQ(Presenter.Shown.back().Text, "Remove selected item?");
  EXPECT_EQ(Config("AutoComplete.act"), "");
  EXPECT_TRUE(Pages().AutoComplete.Items().empty());
}

TEST_F(Preferences, AutoCorrectPairsReachThePages) {
  const std::string unit = Write("u.zeul", "");
  Begin();
  Main->OpenFile(unit);
  Run([&](TfrmOptionsDlg &d) {
    QTest::mouseClick(d.AddCorrectButton, Qt::LeftButton);
    QTest::keyClicks(d.OriginalEdit, "teh");
    QTest::keyClicks(d.CorrectedEdit, "the");
  });
  TfrmCodeEditor &page = *Pages().ActiveEditor();
  // The trailing blank is part of the test: it ends the word, and the page then holds "the " in
  // place of "teh ".
  QTest::keyClicks(page.SynEdit1, "teh ");
  EXPECT_EQ(page.Bytes(), "the ");
  Run([&](TfrmOptionsDlg &d) {
    // Turns the correction off and disables the list, but does not delete the pairs. Text typed
    // from now on stays as it is, so the page ends as "the teh ".
    Box(d, "CheckBox5")->setChecked(false);
    EXPECT_FALSE(d.CorrectValuesListEditor->isEnabled());
  });
  QTest::keyClicks(page.SynEdit1, "teh ");
  EXPECT_EQ(page.Bytes(), "the teh ");
  // The pair stays in the list and in "options.ini".
  EXPECT_NE(Config("options.ini").find("Item0=teh=the\r\n"), std::string::npos);
  page.SetModified(false);
}

TEST_F(Preferences, EditorOptionsReachEveryPage) {
  const std::string unit = Write("u.zeul", "x\r\n");
  Begin();
  Main->OpenFile(unit);
  Run([&](TfrmOptionsDlg &d) {
    // Takes the place of the separate editor options dialog: it edits the options directly, and
    // returning true accepts them as its OK would.
    d.EditEditorOptions = [](TEditorOptions &o) {
      o.TabWidth = 3;
      o.RightEdge = 72;
      o.Gutter = false;
      o.InsertCaret = TCaretShape::Block;
      return true;
    };
    QTest::mouseClick(d.EditorOptionsButton, Qt::LeftButton);
    EXPECT_TRUE(d.ApplyButton->isEnabled());
  });
  // Adds a page after the OK, so the loop checks a page that was open during the change and one
  // made later.
  Pages().ActNew();
  for (int i = 0; i < Pages().PageCount(); ++i) {
    QsciScintilla &e = *Pages().Page(i)->SynEdit;
    EXPECT_EQ(e.tabWidth(), 3);
    EXPECT_EQ(e.edgeColumn(), 72);
    // Margin 1 is the one that Gutter controls; a width of 0 hides it.
    EXPECT_EQ(e.marginWidth(1), 0);
    EXPECT_EQ(e.SendScintilla(QsciScintillaBase::SCI_GETCARETSTYLE), long(QsciScintillaBase::CARETSTYLE_BLOCK));
  }
  EXPECT_NE(Config("options.ini").find("SynEdit1.InsertCaret=ctBlock\r\n"), std::string::npos);
  Pages().ActiveEditor()->SetModified(false);
}

TEST_F(Preferences, SearchPathPageButtons) {
  const std::string there = Files.Path() + "/";
  Begin();
  Run([&](TfrmOptionsDlg &d) {
    TStringList paths;
    // A folder that exists, one that does not, and the program's own, so that graying and purging
    // have one entry to act on and two to spare.
    for (const std::string &p : {there, std::string("/no/such/one/"), Main->ExeDir})
      paths.Add(p);
    d.LoadSearchPaths(paths);
    QTreeWidget &list = *d.SearchPathListView;
    EXPECT_EQ(list.topLevelItem(1)->foreground(0).color(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_NE(list.topLevelItem(0)->foreground(0).color(), QColor(0xC0, 0xC0, 0xC0));
    // No row is selected yet, so there is nothing to remove.
    EXPECT_FALSE(d.RemovePathButton->isEnabled());
    // Moves the program's folder from place 2 to 1, above the missing one. The selection must go
    // along with it, or a second click on Up would move another entry.
    list.setCurrentItem(list.topLevelItem(2));
    QTest::mouseClick(d.PathUpButton, Qt::LeftButton);
    EXPECT_EQ(list.topLevelItem(1)->text(0).toStdString(), Main->ExeDir);
    EXPECT_EQ(list.currentItem(), list.topLevelItem(1));
    // Removes the entry whose folder does not exist, so three become two.
    QTest::mouseClick(d.PurgePathsButton, Qt::LeftButton);
    ASSERT_EQ(list.topLevelItemCount(), 2);
    // Clicked twice without selecting again, which works because a neighbour of the removed row
    // becomes the current one.
    QTest::mouseClick(d.RemovePathButton, Qt::LeftButton);
    QTest::mouseClick(d.RemovePathButton, Qt::LeftButton);
    EXPECT_EQ(list.topLevelItemCount(), 0);
    EXPECT_FALSE(d.PurgePathsButton->isEnabled());
  }, {"CancelButton"});
}

// A folder added in the dialog comes after the family folder and is written
// with the project.
TEST_F(Preferences, ASearchFolderLandsAfterTheFamilyFolderAndIsSavedWithTheProject) {
  // The device's unit goes into the window's own data root, where the project's device P16F84A is
  // looked for.
  Data.Write("Defs/P16F84A.zeul", "unit P16F84A;\r\nend.\r\n");
  Write("blink.zeul", "program blink;\r\nbegin\r\nend.\r\n");
  const std::string project =
      Write("blink.zuv", "[DeviceName]\r\nValue=P16F84A\r\n[DeviceClock]\r\nValue=4\r\n[MainUnit]\r\nValue=blink.zeul\r\n");
  Begin();
  Main->OpenFile(project);
  ASSERT_EQ(Main->Project->ProjectFile, project);
  const std::string extra = Files.Path() + "/libs";
  fs::create_directories(extra);
  Run([&](TfrmOptionsDlg &d) {
    // Replaces the folder chooser and returns a path without a closing slash; the list must add
    // the slash, as the last check on the paths shows.
    d.BrowseFolder = [&](const std::string &) { return std::optional<std::string>(extra); };
    QTest::mouseClick(d.AddPathButton, Qt::LeftButton);
  });
  const TStringList &paths = Main->Project->SearchPaths;
  // The order is Defs, the family folder, the project's folder and then the added one. The family
  // "p16" follows from the device name P16F84A.
  ASSERT_EQ(paths.Count(), 4);
  EXPECT_EQ(paths[0], Main->ExeDir + "Defs/");
  EXPECT_EQ(paths[1], Main->ExeDir + "Uses/p16/");
  EXPECT_EQ(paths[2], Files.Path() + "/");
  EXPECT_EQ(paths[3], extra + "/");
  EXPECT_TRUE(Main->Project->Modified);
  // Of the four paths just the added one is kept as a preference; the other three are not the
  // user's choice and must not be stored as if they were.
  EXPECT_EQ(Main->BuildDriver->PreferenceSearchPaths.Count(), 1);
  ASSERT_TRUE(Main->SaveProjectHandler);
  // Returns 0 when the project was saved; the file is then read back from the disk to find the
  // added folder in it.
  EXPECT_EQ(Main->SaveProjectHandler(), 0);
  EXPECT_NE(ReadFileBytes(project).find(extra + "/"), std::string::npos);
}

TEST_F(Preferences, ProgrammerCommentAndCaseKeptInSettingsIni) {
  WriteConfig("settings.ini", "[frmMain]\r\nProgrammer=3\r\nClose_TERVANTO=Y\r\nMultiline_Comment=1\r\n"
                              "Auto_Correct_Case=TRUE\r\n");
  const std::string unit = Write("u.zeul", "");
  Begin();
  Main->OpenFile(unit);
  Run([&](TfrmOptionsDlg &d) {
    // The group's index is not the stored number: 3 in the file is index 0 and 4 is index 1. Hence
    // the click on button 1 must give ProgrammerKind 4 and "4" in the file.
    EXPECT_EQ(d.ProgrammerGroup->ItemIndex(), 0);
    EXPECT_TRUE(d.CloseWhenFinished());
    EXPECT_EQ(d.mpCommentGroup->ItemIndex(), 1);
    EXPECT_EQ(d.mbCommentGroup->ItemIndex(), 1);
    // Both comment groups follow the stored style, but just the Pascal one is visible on this
    // window.
    EXPECT_FALSE(d.mpCommentGroup->isHidden());
    EXPECT_TRUE(d.mbCommentGroup->isHidden());
    EXPECT_EQ(d.ProgrammerGroup->Button(1)->text().toStdString(), "TERVANTO 1.0 (Glimboard2, Torvboard) - USB 1.1");
    d.ProgrammerGroup->Button(1)->click();
    Box(d, "CheckBox17")->setChecked(false);
    d.mpCommentGroup->Button(2)->click();
    d.JvXPCheckbox1->setChecked(false);
  });
  EXPECT_EQ(Main->ProgrammerKind, 4);
  EXPECT_EQ(Pages().ActiveEditor()->CommentStyle, 2);
  EXPECT_FALSE(Pages().ActiveEditor()->AutoCorrectCase);
  // The choices go into "settings.ini" when the window closes, so the file is read after that, and
  // a second start then reads them back into a new dialog.
  Close();
  const TIniFile settings(ConfigDir() + "settings.ini");
  EXPECT_EQ(settings.ReadString("frmMain", "Programmer", ""), "4");
  EXPECT_EQ(settings.ReadString("frmMain", "Close_TERVANTO", ""), "FALSE");
  EXPECT_EQ(settings.ReadString("frmMain", "Multiline_Comment", ""), "2");
  EXPECT_EQ(settings.ReadString("frmMain", "Auto_Correct_Case", ""), "FALSE");
  Begin();
  EXPECT_EQ(Dialog().CommentStyle(), 2);
  EXPECT_FALSE(Dialog().CloseWhenFinished());
  Run([](TfrmOptionsDlg &d) { EXPECT_EQ(d.ProgrammerGroup->ItemIndex(), 1); }, {"CancelButton"});
}

TEST_F(Preferences, AFileThatCannotBeSavedIsReportedAndTheOldOneKept) {
  WriteConfig("AutoComplete.act", "[a | b]\r\nc\r\n\r\n");
  Begin();
  // A folder where the file should be cannot be replaced.
  fs::create_directories(ConfigDir() + "Tools.ini");
  Run([](TfrmOptionsDlg &) {});
  ASSERT_FALSE(Presenter.Shown.empty());
  // The last line of the message gives the system's own reason, here the text for reading a folder
  // as a file.
  EXPECT_EQ(Presenter.Shown.back().Text,
            "File \"" + ConfigDir() + "Tools.ini\" is not saved.\r\nit cannot be read (Is a directory)");
  EXPECT_EQ(Presenter.Shown.back().Kind, TMsgKind::Error);
  EXPECT_TRUE(fs::is_directory(ConfigDir() + "Tools.ini"));
  // The failure of one file must not damage another: the templates are byte for byte what they
  // were.
  EXPECT_EQ(Config("AutoComplete.act"), "[a | b]\r\nc\r\n\r\n");
}

// The Output page's choices reach the build: LIST off writes no ".lst", BIN
// on makes a PIC18 build write ".bin", and the other way round.
TEST_F(Preferences, TheOutputPageReachesTheBuild) {
  // Works on a copy, since a build writes its results next to the project.
  fs::copy(fs::path(KOLVA_SOURCE_DIR) / "examples" / "blink18", Files.Path(), fs::copy_options::recursive);
  // The device's files and the libraries in the window's own data root.
  const fs::path source = KOLVA_DATA_DIR;
  fs::create_directories(Data.File("Defs"));
  for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
    fs::copy_file(source / "Defs" / (std::string("P18F452") + suffix), Data.File(std::string("Defs/P18F452") + suffix));
  fs::create_directories(Data.File("Uses"));
  fs::copy(source / "Uses", Data.File("Uses"), fs::copy_options::recursive);
  // The generators have to be registered before a build, as it finds the one for the device among
  // them.
  RegisterCodeGenerators();
  Begin();
  Main->OpenFile(Files.File("blink18.zuv"));
  // The ".bin" check below is about PIC18 builds, so another kind of project would test nothing.
  ASSERT_TRUE(Main->Project->IsPic18);
  struct Case {
    bool List, Bin;
  };
  // The two choices are set against each other, so each is seen on and off and a mix-up of the two
  // would fail in both rounds.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(c.List ? "LIST on, BIN off" : "LIST off, BIN on");
    // Without this the second round would find the first one's files and take them for its own.
    for (const char *ext : {".lst", ".bin", ".hex"}) fs::remove(Files.File(std::string("blink18") + ext));
    Run([&](TfrmOptionsDlg &d) {
      Box(d, "CheckBox7")->setChecked(c.List);
      d.JvXPCheckbox2->setChecked(c.Bin);
    });
    // What the window hands the build.
    EXPECT_EQ(bool(Main->OptionFlags & 0x40), c.List);
    EXPECT_EQ(Main->GenerateBin, c.Bin);
    TBuildDriver &build = *Main->BuildDriver;
    std::vector<std::string> messages;
    // Collects the build's messages so that a failed build can show the last one as the reason.
    build.OnMessage = [&](std::unique_ptr<TErrorStructure> m) { messages.push_back(m->Text); };
    ASSERT_EQ(build.BuildProject(true), 0) << (messages.empty() ? "" : messages.back());
    EXPECT_TRUE(fs::exists(Files.File("blink18.hex")));
    EXPECT_EQ(fs::exists(Files.File("blink18.lst")), c.List);
    EXPECT_EQ(fs::exists(Files.File("blink18.bin")), c.Bin);
  }
}

// Pictures of the Colors and Tools pages and of Find in Files' results in
// the main window, saved in <build>/screenshots/ for review.
TEST_F(Preferences, ScreenshotsOfColorsToolsAndSearchResults) {
  const QString dir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  CopyDefault("kolvaDream.col");
  CopyDefault("Nightcoast.col");
  CopyDefault("AutoComplete.act");
  WriteConfig("options.ini", "[frmOptionsDlg\\CorrectValuesListEditor.Strings]\r\nCount=2\r\nItem0=beign=begin\r\n"
                             "Item1=procedrue=procedure\r\n");
  // The tools are counted from 1, unlike the auto-correct pairs above, whose first key is Item0.
  WriteConfig("Tools.ini", "[Tools]\r\nCount=2\r\nFileName1=/bin/sh\r\nParameters1=-c \"gpasm %ASM_FILE_NAME\"\r\n"
                           "Name1=Assemble\r\nShortCut1=Ctrl+Shift+F7\r\nFileName2=/usr/bin/env\r\n"
                           "Parameters2=%HEX_FILE_NAME %CHIP_NAME\r\nName2=Show HEX\r\nShortCut2=Alt+F11\r\n");
  const std::string unit = Write("blink.zeul", "program blink;\r\nbegin\r\n  PORTB := 0;\r\n  while true do\r\n"
                                               "    PORTB := not PORTB;\r\nend.\r\n");
  Write("lib/delays.zeul", "unit delays;\r\nprocedure Delay_ms(ms: word);\r\n// PORTB is not used here\r\nend.\r\n");
  Begin();
  Main->resize(1100, 760);
  Run([&](TfrmOptionsDlg &d) {
    // "Colors" lies below another entry of the tree, so the search has to be recursive; "Tools"
    // further down is found at the top level.
    d.ToolsTreeView->setCurrentItem(d.ToolsTreeView->findItems("Colors", Qt::MatchExactly | Qt::MatchRecursive)[0]);
    SelectAttribute(d, "Reserved Word");
    // Gives the page time to be laid out and painted after the switch; the condition is false for
    // good, so the call lasts its full time.
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(d.grab().save(dir + "/kolvaIDE-preferences-colors.png"));
    d.ToolsTreeView->setCurrentItem(d.ToolsTreeView->findItems("Tools", Qt::MatchExactly)[0]);
    d.ToolsListView->setCurrentItem(d.ToolsListView->topLevelItem(0));
    ProcessEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(d.grab().save(dir + "/kolvaIDE-preferences-tools.png"));
    for (const char *page : {"Editor", "Auto Correct", "Auto Complete", "Comments", "Search Path", "Output"}) {
      d.ToolsTreeView->setCurrentItem(d.ToolsTreeView->findItems(page, Qt::MatchExactly | Qt::MatchRecursive)[0]);
      ProcessEventsUntil([] { return false; }, 30);
      EXPECT_TRUE(d.grab().save(dir + "/kolvaIDE-preferences-" + QString::fromLatin1(page).remove(' ') + ".png"));
    }
  }, {"CancelButton"});
  Main->OpenFile(unit);
  auto *find = static_cast<TFindTextFrm *>(StartupWindow("FindTextFrm"));
  Main->Actions().Trigger("actFindInFiles");
  find->SetWhereIndex(2);
  find->TextToFindCombo->setEditText("PORTB");
  // Searches the temporary folder, where both units were written, so files elsewhere cannot change
  // the number of rows.
  find->PathCombo->setEditText(QString::fromStdString(Files.Path()));
  find->FileMaskCombo->setEditText("*.zeul");
  find->CheckBox5->setChecked(true);
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(find->grab().save(dir + "/kolvaIDE-find-in-files-dialog.png"));
  QTest::mouseClick(find->Button1, Qt::LeftButton);
  // The search brings up its results window by itself, which is seen from the ticked view action.
  EXPECT_TRUE(Main->Actions().Action("actViewFindInFiles")->isChecked());
  ProcessEventsUntil([] { return false; }, 80);
  EXPECT_TRUE(Main->grab().save(dir + "/kolvaIDE-find-in-files-results.png"));
  EXPECT_EQ(static_cast<TfrmFind *>(StartupWindow("frmFind"))->RowCount(), 3);
}

// Two kolvaIDE windows of one user, each with its dialog read at its start:
// the first unticks "Highlight brac&kets" and adds a template and presses
// OK; the second, started before, then sets "&Timeout Interval:" to 7 and
// presses OK. The second writes only its own change: the first one's stay
// in "options.ini" and "AutoComplete.act".
TEST_F(Preferences, AnOkKeepsWhatAnotherWindowWrote) {
  WriteConfig("options.ini", "[frmOptionsDlg]\r\nJvSpinEdit1.Value=3\r\nCheckBox14.Checked=TRUE\r\n");
  WriteConfig("AutoComplete.act", "[forb | for loop]\r\nfor | do\r\n\r\n");
  Begin();
  // The second window's dialog uses the same config folder and is created before the first one's
  // OK, so it holds the old values: box 14 ticked and a single template.
  TfrmOptionsDlg other(Presenter, ConfigDir(), TMainSettings());
  // Its scheme scan runs in the background, so the test waits for the end before it works with the
  // dialog.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !other.SchemeScanBusy(); }));
  other.SetTemplates(Pages().AutoComplete.Items());
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  other.hide();
  Run([&](TfrmOptionsDlg &d) {
    Box(d, "CheckBox14")->setChecked(false);
    QTest::mouseClick(d.AddTemplateButton, Qt::LeftButton);
    QTest::keyClicks(d.KeyWordEdit, "wh");
  });
  // Of the dialog's many controls just the changed one is rewritten. The others, which the file
  // did not name, are not added with their defaults.
  EXPECT_EQ(Config("options.ini"), "[frmOptionsDlg]\r\nJvSpinEdit1.Value=3\r\nCheckBox14.Checked=FALSE\r\n");
  const std::string templates = Config("AutoComplete.act");
  // The new template has a key but no description yet, so the part after the bar is empty.
  EXPECT_NE(templates.find("[wh | ]"), std::string::npos) << templates;

  // This dialog still shows box 14 ticked. Were it to write its whole state, the line below would
  // read TRUE again and the new template would be gone; it writes the 7 and nothing else.
  other.JvSpinEdit1->setValue(7);
  QTest::mouseClick(other.OkButton, Qt::LeftButton);
  EXPECT_EQ(Config("options.ini"), "[frmOptionsDlg]\r\nJvSpinEdit1.Value=7\r\nCheckBox14.Checked=FALSE\r\n");
  EXPECT_EQ(Config("AutoComplete.act"), templates);
  // Its own values the second window keeps: a later OK of the first
  // writes nothing it did not change either.
  EXPECT_TRUE(other.Checked(14));
  // The same the other way round: the first dialog was read with the interval at 3, and its empty
  // OK must not put that back over the 7.
  Run([](TfrmOptionsDlg &) {});
  EXPECT_EQ(Config("options.ini"), "[frmOptionsDlg]\r\nJvSpinEdit1.Value=7\r\nCheckBox14.Checked=FALSE\r\n");
}
