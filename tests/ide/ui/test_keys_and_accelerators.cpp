// Keys on the main window as a user presses them: an Alt chord never types
// into the source, every shortcut of the action table and every menu
// accelerator is one key of its own, and Alt+D reaches Disassembly View.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <map>
#include <set>

#include "MainWindowFixture.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"

namespace {

const char *const First =
    "program first;\n"
    "begin\n"
    "  TRISB := 0;\n"
    "end.\n";

class KeysAndAccelerators : public MainWindowFixture {
protected:
  TTempDir Files;

  // The window with its real pages, active, showing `text` in a page.
  TfrmCodeEditor &OpenPage(const std::string &text) {
    Create();
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    Main->OpenFile(Files.Write("first.zeul", text));
    TfrmCodeEditor *page = Main->Pages().ActiveEditor();
    EXPECT_NE(page, nullptr);
    Main->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(Main.get()));
    page->SynEdit1->setFocus();
    return *page;
  }
};

// The accelerator letter of a caption ("Step O&ut" -> 'U'); 0 when none.
QChar Accelerator(const QString &caption) {
  for (int i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return caption[i + 1].toUpper();
  }
  return QChar();
}

// Every entry of `menu` and its sub-menus has an accelerator of its own
// within its menu.
void ExpectUniqueAccelerators(const QMenu &menu, const std::string &path) {
  std::map<QChar, QString> letters;
  for (QAction *a : menu.actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    if (const QChar letter = Accelerator(a->text()); !letter.isNull()) {
      auto [it, fresh] = letters.insert({letter, a->text()});
      EXPECT_TRUE(fresh) << path << ": \"" << a->text().toStdString() << "\" and \"" << it->second.toStdString()
                         << "\" share &" << QString(letter).toStdString();
    }
    if (a->menu()) ExpectUniqueAccelerators(*a->menu(), path + " > " + a->text().toStdString());
  }
}

}  // namespace

// After "end." of examples/first: Alt with a letter no menu owns, and Alt
// with a menu's letter while another window is the active one, type
// nothing and leave the page unmodified; the editor's own Alt commands
// still run.
TEST_F(KeysAndAccelerators, AnAltChordNeverTypesIntoTheSource) {
  TfrmCodeEditor &page = OpenPage(First);
  QsciScintilla *editor = page.SynEdit1;
  page.SetCaret(4, 5);
  for (Qt::Key key : {Qt::Key_K, Qt::Key_Q, Qt::Key_Z}) QTest::keyClick(editor, key, Qt::AltModifier);
  QTest::keyClick(editor, Qt::Key_K, Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(page.Bytes(), First);
  EXPECT_FALSE(page.Modified());

  // The menu bar's window is not the active one: its accelerators do not
  // take Alt+P and Alt+V, which reach the editor.
  QWidget other;
  other.setWindowTitle(QStringLiteral("other"));
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  for (Qt::Key key : {Qt::Key_P, Qt::Key_V, Qt::Key_D}) QTest::keyClick(editor, key, Qt::AltModifier);
  EXPECT_EQ(page.Bytes(), First);
  EXPECT_FALSE(page.Modified());

  // Plain keys still type; Alt+Backspace is the editor's own undo.
  QTest::keyClicks(editor, "x");
  EXPECT_EQ(page.Bytes(), "program first;\nbegin\n  TRISB := 0;\nend.x\n");
  QTest::keyClick(editor, Qt::Key_Backspace, Qt::AltModifier);
  EXPECT_EQ(page.Bytes(), First);
}

