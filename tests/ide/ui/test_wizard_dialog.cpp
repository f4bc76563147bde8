// The project wizard dialog itself: keys of the name edit, the path's
// separator, the overwrite question on OK, the unsaved scheme offered on
// close (also on Cancel), the remove question and the header rows.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "QtTestSupport.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/ui/Wizard.h"
#include "platform/Presenter.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

namespace {
class WizardDialog : public ::testing::Test {
protected:
  TTempDir Dir;
  TScriptedPresenter Presenter;
  std::unique_ptr<TfrmWizard> W;

  void SetUp() override {
    W = std::make_unique<TfrmWizard>(Presenter, Dir.Path() + "/", Dir.Path() + "/");
    TStringList lines;
    for (const char *l : {"_CONFIG = $2007", "\t_HS_OSC = $3FFE", "\t_WDT_OFF = $3FFB"}) lines.Add(l);
    W->Flags.SetConfigList(lines);
    W->ShowRows();
  }
  std::string Work() const { return Dir.Path() + "/work/"; }
};
}  // namespace

TEST_F(WizardDialog, NameKeysAndPathSeparator) {
  QTest::keyClicks(W->Edit1, "1_a");  // a digit or "_" cannot come first
  EXPECT_EQ(W->Edit1->text().toStdString(), "a");
  QTest::keyClicks(W->Edit1, "b-c d_9");
  EXPECT_EQ(W->Edit1->text().toStdString(), "abcd_9");
  W->Edit1->setText(QString(31, QLatin1Char('x')));
  QTest::keyClick(W->Edit1, Qt::Key_Backspace);  // more than 30: every key refused
  EXPECT_EQ(W->Edit1->text().size(), 31);
  W->Edit2->setText(QStringLiteral("/home/work"));
  EXPECT_EQ(W->Edit2->text().toStdString(), "/home/work/");
  EXPECT_TRUE(W->OkButton->isEnabled());
  W->Edit1->clear();
  EXPECT_FALSE(W->OkButton->isEnabled());
}

// The controls Tab reaches from the one with the focus, in order, until it
// comes back to it.
std::vector<QWidget *> TabOrder(QWidget &window) {
  std::vector<QWidget *> order;
  QWidget *start = window.focusWidget();
  if (!start) return order;
  order.push_back(start);
  for (QWidget *w = start->nextInFocusChain(); w && w != start && order.size() < 100; w = w->nextInFocusChain())
    if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && w->window() == &window &&
        !w->focusProxy())
      order.push_back(w);
  return order;
}

// New Project's Tab order follows the page from the name down to Cancel,
// Browse... after the path; Edit Project, whose name and path stay as
// they are, leaves the path's Browse... out with the path (Tab took it
// after Cancel, and it moved the project's file).
TEST_F(WizardDialog, TabGoesDownThePageAndEditProjectLeavesBrowseOut) {
  fs::create_directories(Work());
  W->Edit1->setText(QStringLiteral("blink"));
  W->Edit2->setText(QString::fromStdString(Work()));
  for (const bool editing : {false, true}) {
    SCOPED_TRACE(editing ? "Edit Project" : "New Project");
    W->Edit1->setEnabled(!editing);
    W->Edit2->setEnabled(!editing);
    W->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(W.get()));
    EXPECT_EQ(W->BrowseButton->isEnabled(), !editing);
    const std::vector<QWidget *> order = TabOrder(*W);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.front(), editing ? W->Edit3 : W->Edit1);
    EXPECT_EQ(order.back(), W->CancelButton);
    auto at = [&](QWidget *w) { return std::find(order.begin(), order.end(), w) - order.begin(); };
    if (editing) {
      EXPECT_EQ(at(W->BrowseButton), std::ptrdiff_t(order.size())) << "Tab reaches Browse...";
    } else {
      EXPECT_EQ(at(W->Edit2) + 1, at(W->BrowseButton));
      EXPECT_EQ(at(W->BrowseButton) + 1, at(W->Edit3));
    }
    EXPECT_LT(at(W->Edit3), at(W->DeviceCombo));
    EXPECT_LT(at(W->DeviceCombo), at(W->MaskEdit1));
    EXPECT_LT(at(W->OkButton), at(W->CancelButton));
    W->hide();
  }
}

TEST_F(WizardDialog, OverwriteQuestionKeepsTheWizardOpenOnNo) {
  fs::create_directories(Work());
  std::ofstream(Work() + "blink.zeul") << "x";
  W->Edit1->setText(QStringLiteral("blink"));
  W->Edit2->setText(QString::fromStdString(Work()));
  W->show();
  Presenter.Answers = {TModalResult::No};
  W->done(QDialog::Accepted);
  EXPECT_TRUE(W->isVisible());
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text,
            "File \"" + Work() + "blink.zeul\" already exists.\r\nDo you want the rewrite it?");
  Presenter.Answers = {TModalResult::Yes};
  W->done(QDialog::Accepted);
  EXPECT_FALSE(W->isVisible());
  EXPECT_EQ(W->result(), QDialog::Accepted);
}

// "&Browse..." takes only a folder the user can write to, and the file
// system's root only when the user says so; a dialog left without a choice,
// or with anything else, leaves the path as it was.
TEST_F(WizardDialog, BrowseTakesOnlyAWritableFolderAndTheRootOnlyWhenAsked) {
  fs::create_directories(Work());
  std::ofstream(Dir.Path() + "/file.txt") << "x";
  const bool rootWritable = ::access("/", W_OK | X_OK) == 0;
  const std::string rootBox = rootWritable ? "\"/\" is the root folder of the file system.\r\nCreate the project there?"
                                           : "You cannot write to the folder \"/\".";
  struct TCase {
    const char *What;
    std::optional<std::string> Chosen;
    std::deque<TModalResult> Answers;
    std::string Box, Path;
  } cases[] = {
      {"cancelled", std::nullopt, {}, "", Work()},
      {"missing", Dir.Path() + "/missing", {}, "The folder \"" + Dir.Path() + "/missing\" does not exist.", Work()},
      {"a file", Dir.Path() + "/file.txt", {}, "\"" + Dir.Path() + "/file.txt\" is not a folder.", Work()},
      {"the root, No", "/", {TModalResult::No}, rootBox, Work()},
      {"a folder", Dir.Path(), {}, "", Dir.Path() + "/"},
      {"the root, Yes", "/", {TModalResult::Yes}, rootBox, rootWritable ? "/" : Dir.Path() + "/"},
  };
  W->Edit2->setText(QString::fromStdString(Work()));
  for (const TCase &c : cases) {
    Presenter.Shown.clear();
    Presenter.Answers = c.Answers;
    W->BrowseFolder = [&c](const std::string &) { return c.Chosen; };
    W->BrowseButton->click();
    EXPECT_EQ(Presenter.Shown.empty() ? "" : Presenter.Shown[0].Text, c.Box) << c.What;
    EXPECT_EQ(W->Edit2->text().toStdString(), c.Path) << c.What;
  }
}

// OK on a new project checks its folder too: the root is taken only when
// the user says so, a folder that is gone keeps the wizard open.
TEST_F(WizardDialog, OkRefusesAFolderANewProjectCannotGoTo) {
  if (::access("/", W_OK | X_OK) != 0) GTEST_SKIP() << "the root folder is not writable here: nothing to ask";
  W->Edit1->setText(QStringLiteral("trial18"));
  W->Edit2->setText(QStringLiteral("/"));
  W->show();
  Presenter.Answers = {TModalResult::No};
  W->done(QDialog::Accepted);
  EXPECT_TRUE(W->isVisible());
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "\"/\" is the root folder of the file system.\r\nCreate the project there?");
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Confirmation);
  W->Edit2->setText(QString::fromStdString(Dir.Path() + "/gone/"));
  W->done(QDialog::Accepted);
  EXPECT_TRUE(W->isVisible());
  ASSERT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(Presenter.Shown[1].Text, "The folder \"" + Dir.Path() + "/gone/\" does not exist.");
  EXPECT_EQ(Presenter.Shown[1].Kind, TMsgKind::Error);
  // Editing a project asks nothing of its folder.
  W->Edit1->setEnabled(false);
  W->done(QDialog::Accepted);
  EXPECT_FALSE(W->isVisible());
  EXPECT_EQ(Presenter.Shown.size(), 2u);
}

// A folder the user may not write to is refused, in Browse and on OK. Root
// writes anywhere: as root the check runs again as the user "nobody".
TEST_F(WizardDialog, AFolderTheUserCannotWriteToIsRefused) {
  const char *given = std::getenv("KOLVA_LOCKED_FOLDER");
  const std::string locked = given ? given : Dir.Path() + "/locked";
  if (!given) {
    fs::create_directories(locked);
    fs::permissions(locked, fs::perms(0555));
  }
  if (::geteuid() == 0) {
    if (!CanRunAsNobody()) GTEST_SKIP() << NobodyReason() << ": root writes to any folder";
    fs::permissions(Dir.Path(), fs::perms(0755));
    std::string output;
    EXPECT_EQ(RunSelfAsNobody("WizardDialog.AFolderTheUserCannotWriteToIsRefused",
                              {{"KOLVA_LOCKED_FOLDER", locked}, {"QT_QPA_PLATFORM", "offscreen"}}, &output),
              0)
        << output;
    return;
  }
  const std::string box = "You cannot write to the folder \"" + locked + "\".";
  W->Edit1->setText(QStringLiteral("blink"));
  W->Edit2->setText(QString::fromStdString(Dir.Path()));
  W->BrowseFolder = [&](const std::string &) { return std::optional<std::string>(locked); };
  W->BrowseButton->click();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, box);
  EXPECT_EQ(W->Edit2->text().toStdString(), Dir.Path() + "/");
  W->Edit2->setText(QString::fromStdString(locked));
  W->show();
  W->done(QDialog::Accepted);
  EXPECT_TRUE(W->isVisible());
  ASSERT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(Presenter.Shown[1].Text, "You cannot write to the folder \"" + locked + "/\".");
  W->hide();
}

TEST_F(WizardDialog, UnsavedSchemeIsOfferedAlsoOnCancel) {
  W->show();
  W->Flags.Rows[1].Checked = true;
  W->ComboBox1->setEditText(QStringLiteral("Mine"));
  Presenter.Answers = {TModalResult::Yes, TModalResult::Ok};
  W->done(QDialog::Rejected);
  ASSERT_GE(Presenter.Shown.size(), 2u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Do you want to save changes to scheme 'Mine'?");
  EXPECT_EQ(Presenter.Shown[1].Text, "Scheme was successfully saved.");
  TIniFile ini(Dir.Path() + "/flags.ini");
  EXPECT_EQ(ini.ReadString("Mine", "value0", ""), "_HS_OSC = $3FFE");
  EXPECT_FALSE(ini.SectionExists("Last"));  // only OK stores the last scheme
}

TEST_F(WizardDialog, RemovingTheLastSchemeLeavesNewScheme) {
  std::ofstream(Dir.Path() + "/flags.ini") << "[A]\r\nCount=0\r\n";
  W->show();
  W->LoadSchemes();
  ASSERT_EQ(W->ComboBox1->count(), 1);
  W->ComboBox1->setCurrentIndex(0);
  Presenter.Answers = {TModalResult::Yes};
  W->RemoveSchemeButton->click();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Are you sure you want to remove 'A'?");
  EXPECT_EQ(Presenter.Shown[0].Caption, "Remove scheme");
  ASSERT_EQ(W->ComboBox1->count(), 1);
  EXPECT_EQ(W->ComboBox1->currentText().toStdString(), "NewScheme");
  W->hide();
}

TEST_F(WizardDialog, HeaderRowsAreNotCheckableAndClicksRecompute) {
  QListWidgetItem *header = W->CheckListBox1->item(0);
  EXPECT_FALSE(header->flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(header->background().color(), QColor(Qt::black));
  EXPECT_EQ(header->foreground().color(), QColor(Qt::white));
  W->CheckListBox1->item(2)->setCheckState(Qt::Checked);
  EXPECT_EQ(W->Memo->toPlainText().toStdString(), "_CONFIG: 0x3FFB");
  W->ClearAllButton->click();
  EXPECT_EQ(W->Memo->toPlainText().toStdString(), "_CONFIG: 0x3FFF");
  EXPECT_EQ(W->CheckListBox1->item(2)->checkState(), Qt::Unchecked);
}

// The device lists drop down their own number of entries, whatever the
// height of the screen: the wizard's 16, the setup panel's 20; a list of
// fewer shows them all. And each Alt+letter of the wizard is one
// control's ("C&lear All" is not Alt+C, which is "&Cancel").
TEST(WizardAndSetupPanel, DeviceListsDropDownTheirRowCountAndAltLettersAreOneControlsEach) {
  TTempDir dir;
  TScriptedPresenter presenter;
  std::vector<std::string> devices;
  for (int i = 0; i < 120; ++i) devices.push_back("P16F" + std::to_string(600 + i));

  TfrmWizard wizard(presenter, dir.Path() + "/", dir.Path() + "/");
  wizard.SetDevices(devices);
  wizard.show();
  EXPECT_EQ(DropDownRowsShown(*wizard.DeviceCombo), 16);
  std::map<QChar, QString> letters;
  for (QWidget *w : wizard.findChildren<QWidget *>()) {
    QString text;
    if (auto *b = qobject_cast<QAbstractButton *>(w)) text = b->text();
    else if (auto *g = qobject_cast<QGroupBox *>(w)) text = g->title();
    else if (auto *l = qobject_cast<QLabel *>(w); l && l->buddy()) text = l->text();
    const int amp = text.indexOf('&');
    if (amp < 0 || amp + 1 >= text.size()) continue;
    const auto [it, fresh] = letters.insert({text[amp + 1].toUpper(), text});
    EXPECT_TRUE(fresh) << text.toStdString() << " and " << it->second.toStdString();
  }
  EXPECT_EQ(letters.count('C'), 1u);
  wizard.SetDevices({"P16F84A", "P18F452"});
  EXPECT_EQ(DropDownRowsShown(*wizard.DeviceCombo), 2);
  wizard.hide();

  TfrmProjectSetup setup(nullptr);
  setup.SetDevices(devices);
  setup.show();
  EXPECT_EQ(DropDownRowsShown(*setup.cbDeviceName), 20);
  setup.hide();
}
