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

// Alt+D is Disassembly View's key (the menu entry shows it); the Debugger
// menu opens with Alt+B.
TEST_F(KeysAndAccelerators, AltDSwitchesDisassemblyViewAndAltBOpensTheDebuggerMenu) {
  OpenPage(First);
  TfrmMain &main = *Main;
  QAction *view = main.Actions().Action("actDisAssemblyView");
  main.SessionActive = true;  // the action acts while a session is idle
  main.StateChanged();
  ASSERT_TRUE(view->isEnabled());
  ASSERT_FALSE(main.DisassemblyMode);
  QTest::keyClick(&main, Qt::Key_D, Qt::AltModifier);
  EXPECT_TRUE(main.DisassemblyMode) << "Alt+D did not reach Disassembly View";
  EXPECT_TRUE(view->isChecked());
  QTest::keyClick(Main->Pages().ActiveEditor()->SynEdit1, Qt::Key_D, Qt::AltModifier);
  EXPECT_FALSE(main.DisassemblyMode) << "Alt+D in the editor";
  EXPECT_FALSE(view->isChecked());
  main.SessionActive = false;
  main.StateChanged();

  QMenu *debugger = main.Actions().Menu("De&bugger");
  ASSERT_NE(debugger, nullptr);
  QTest::keyClick(&main, Qt::Key_B, Qt::AltModifier);
  EXPECT_TRUE(ProcessEventsUntil([&] { return debugger->isVisible(); })) << "Alt+B did not open the Debugger menu";
  debugger->close();
}

// The whole table, the menu bar's accelerators (Alt + the letter) and the
// accelerators inside each menu and context menu: no key is ambiguous.
TEST_F(KeysAndAccelerators, EveryShortcutAndMenuAcceleratorIsOneKey) {
  TfrmMain &main = Start();
  std::map<QKeySequence, std::string> owner;
  auto claim = [&](const QKeySequence &key, const std::string &who) {
    ASSERT_FALSE(key.isEmpty()) << who;
    auto [it, fresh] = owner.insert({key, who});
    EXPECT_TRUE(fresh) << key.toString(QKeySequence::PortableText).toStdString() << " of " << who << " and "
                       << it->second;
  };
  for (int i = 0; i < ActionRowCount; ++i)
    for (const QKeySequence &k : main.Actions().Action(ActionRows[i].Name)->shortcuts()) claim(k, ActionRows[i].Name);
  int menus = 0;
  for (QAction *top : main.menuBar()->actions()) {
    const QKeySequence key = QKeySequence::mnemonic(top->text());
    claim(key, "menu " + top->text().toStdString());
    ExpectUniqueAccelerators(*top->menu(), top->text().toStdString());
    ++menus;
  }
  EXPECT_EQ(menus, 8);
  ExpectUniqueAccelerators(*main.Actions().EditorContextMenu(), "editor context menu");
  ExpectUniqueAccelerators(*main.Actions().PageContextMenu(), "page context menu");
  EXPECT_EQ(owner.count(QKeySequence(QStringLiteral("Alt+D"))), 1u);
  EXPECT_EQ(owner.at(QKeySequence(QStringLiteral("Alt+D"))), "actDisAssemblyView");
  EXPECT_EQ(owner.at(QKeySequence(QStringLiteral("Alt+B"))), "menu De&bugger");
}
