// Keys on the main window as a user presses them: an Alt chord never types
// into the source, every shortcut of the action table and every menu
// accelerator is one key of its own, every shortcut pressed in a page runs
// its action and not the editor's own command on that key, and Alt+D
// reaches Disassembly View.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTest>
#include <QThreadPool>
#include <map>
#include <set>

#include "MainWindowFixture.h"
#include "debugger/ui/EditWatchDialog.h"
#include "editor/ui/EditorOptions.h"
#include "editor/ui/EditorSearch.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/StartupWindows.h"

namespace {

const char *const First =
    "program first;\n"
    "begin\n"
    "  TRISB := 0;\n"
    "end.\n";

class KeysAndAccelerators : public MainWindowFixture {
protected:
  TTempDir Files;
  void TearDown() override {
    TBackgroundParse::Worker().waitForDone();
    MainWindowFixture::TearDown();
  }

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

// examples/first in a focused page, a word of it selected: every shortcut
// of the action table runs its action (here each action only counts that
// it ran), once, and the editor's own command on the key does not run as
// well: the page's bytes stay as they were. Ctrl+L cut the caret's line,
// Ctrl+D duplicated the selection and Ctrl+T swapped two lines before the
// window's actions owned their keys in the page.
TEST_F(KeysAndAccelerators, EveryShortcutPressedInAPageRunsItsActionAndOnlyThat) {
  const std::string original = ReadFileBytes(KOLVA_SOURCE_DIR "/examples/first/first.zeul");
  ASSERT_FALSE(original.empty());
  TfrmCodeEditor &page = OpenPage(original);
  TActionManager &actions = Main->Actions();
  std::vector<std::string> ran;
  for (int i = 0; i < ActionRowCount; ++i)
    if (*ActionRows[i].Shortcuts)
      ASSERT_TRUE(actions.Attach(ActionRows[i].Name, [&ran, name = std::string(ActionRows[i].Name)] { ran.push_back(name); },
                                 [] { return true; }))
          << ActionRows[i].Name;
  const int line = int(std::count(original.begin(), original.begin() + long(original.find("  PORTB := pattern;")), '\n')) + 1;
  int pressed = 0;
  for (int i = 0; i < ActionRowCount; ++i) {
    const TActionRow &row = ActionRows[i];
    for (const QKeySequence &key : actions.Action(row.Name)->shortcuts()) {
      ASSERT_EQ(key.count(), 1) << row.Name;
      const std::string name = key.toString(QKeySequence::PortableText).toStdString() + " (" + row.Name + ")";
      Main->activateWindow();
      page.SynEdit1->setFocus();
      ASSERT_TRUE(ProcessEventsUntil([&] { return page.SynEdit1->hasFocus(); })) << name;
      page.SetCaret(line, 12);
      page.SynEdit1->SendScintilla(QsciScintillaBase::SCI_SETANCHOR, page.SynEdit1->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS) + 7);
      ASSERT_TRUE(page.SynEdit1->hasSelectedText());
      ran.clear();
      QTest::keyClick(page.SynEdit1, key[0].key(), key[0].keyboardModifiers());
      EXPECT_EQ(ran, std::vector<std::string>{row.Name}) << name;
      EXPECT_EQ(page.Bytes(), original) << name;
      ++pressed;
    }
  }
  EXPECT_EQ(pressed, 59);
  EXPECT_FALSE(page.Modified());
}

// The three keys as the window's own actions answer them in a page of
// examples/first: Ctrl+D goes to the declaration of the name at the caret,
// Ctrl+L shows the Routine List, Ctrl+T the USART Terminal; the text and
// the clipboard stay as they were. Where an edit action is off, its key
// still does the editor's same edit: Del with nothing selected deletes the
// character after the caret, Ctrl+Z with nothing to undo does nothing.
TEST_F(KeysAndAccelerators, CtrlLCtrlDAndCtrlTReachTheirWindowsAndChangeNoText) {
  const std::string original = ReadFileBytes(KOLVA_SOURCE_DIR "/examples/first/first.zeul");
  TfrmCodeEditor &page = OpenPage(original);
  const int finished = page.Model->ParsesFinished();
  Clock.Advance(TBackgroundParse::ParseDelay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page.Model->ParsesFinished() > finished; }));
  QApplication::clipboard()->setText(QStringLiteral("kept"));
  auto lineOf = [&](const char *text) {
    return int(std::count(original.begin(), original.begin() + long(original.find(text)), '\n')) + 1;
  };
  page.SynEdit1->setFocus();
  page.SetCaret(lineOf("  PORTB := pattern;"), 14);
  QTest::keyClick(page.SynEdit1, Qt::Key_D, Qt::ControlModifier);
  EXPECT_EQ(page.CaretLine(), lineOf("  pattern: byte;")) << "Ctrl+D did not find the declaration";
  EXPECT_EQ(page.Bytes(), original);

  auto *list = static_cast<QWidget *>(StartupWindow("frmProcsList"));
  ASSERT_NE(list, nullptr);
  page.SynEdit1->setFocus();
  QTest::keyClick(page.SynEdit1, Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(list->isVisible()) << "Ctrl+L did not show the Routine List";
  list->close();
  EXPECT_EQ(page.Bytes(), original);

  auto *terminal = static_cast<QWidget *>(StartupWindow("frmTerminal"));
  ASSERT_NE(terminal, nullptr);
  Main->activateWindow();
  page.SynEdit1->setFocus();
  QTest::keyClick(page.SynEdit1, Qt::Key_T, Qt::ControlModifier);
  EXPECT_TRUE(terminal->isVisible()) << "Ctrl+T did not show the USART Terminal";
  terminal->close();
  EXPECT_EQ(page.Bytes(), original);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("kept"));
  EXPECT_FALSE(page.Modified());

  // The edits: Del without a selection (its action off), then Ctrl+Z.
  Main->activateWindow();
  page.SynEdit1->setFocus();
  page.SetCaret(1, 1);
  Main->StateChanged();
  ASSERT_FALSE(Main->Actions().Action("actDelete")->isEnabled());
  QTest::keyClick(page.SynEdit1, Qt::Key_Delete);
  EXPECT_EQ(page.Bytes(), original.substr(1));
  Main->StateChanged();
  ASSERT_TRUE(Main->Actions().Action("actUndo")->isEnabled());
  QTest::keyClick(page.SynEdit1, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(page.Bytes(), original);
}

namespace {

// Where a key of an action or a shortcut object acts: the window it acts
// in (a window's shortcut) or the widgets it acts in (with their children).
struct TKeyScope {
  std::vector<QWidget *> Widgets;
  bool Window = false;
};
TKeyScope ScopeOf(QObject *owner, Qt::ShortcutContext context, const QList<QObject *> &holders) {
  TKeyScope scope;
  scope.Window = context == Qt::WindowShortcut || context == Qt::ApplicationShortcut;
  for (QObject *o : holders)
    if (auto *w = qobject_cast<QWidget *>(o); w && !qobject_cast<QMenu *>(w))
      scope.Widgets.push_back(scope.Window ? w->window() : w);
  if (scope.Widgets.empty())
    if (auto *w = qobject_cast<QWidget *>(owner->parent())) scope.Widgets.push_back(scope.Window ? w->window() : w);
  return scope;
}
// Whether one key in both scopes could be pressed where both act.
bool ScopesMeet(const TKeyScope &a, const TKeyScope &b) {
  auto holds = [](QWidget *outer, QWidget *inner) { return outer == inner || outer->isAncestorOf(inner); };
  for (QWidget *x : a.Widgets)
    for (QWidget *y : b.Widgets)
      if (x->window() == y->window() && (holds(x, y) || holds(y, x))) return true;
  return false;
}

}  // namespace

// Every action of the main window (the table's, the menus' own entries, the
// tool windows' and the user tools') and every shortcut object in it: no
// key belongs to two of them where both act. The Tools menu's
// "P&references..." entry carried F12 besides the action, and F12 was
// ambiguous (so did nothing) once the menu bar had kept the focus.
TEST_F(KeysAndAccelerators, NoKeyBelongsToTwoActionsOfTheWindow) {
  TfrmMain &main = Start();
  struct TOwner {
    std::string Name;
    TKeyScope Scope;
  };
  std::map<QKeySequence, std::vector<TOwner>> owners;
  int keys = 0;
  auto claim = [&](const QKeySequence &key, QObject *who, const TKeyScope &scope) {
    if (key.isEmpty()) return;
    ++keys;
    const std::string name = who->objectName().toStdString() + " (" + who->metaObject()->className() + ")";
    for (const TOwner &other : owners[key])
      EXPECT_FALSE(ScopesMeet(other.Scope, scope))
          << key.toString(QKeySequence::PortableText).toStdString() << " of " << name << " and " << other.Name;
    owners[key].push_back({name, scope});
  };
  for (QAction *a : main.findChildren<QAction *>())
    if (!a->isSeparator() && !a->menu())
      for (const QKeySequence &k : a->shortcuts()) claim(k, a, ScopeOf(a, a->shortcutContext(), a->associatedObjects()));
  for (QShortcut *s : main.findChildren<QShortcut *>()) claim(s->key(), s, ScopeOf(s, s->context(), {s->parent()}));
  EXPECT_GE(keys, 59);
  ASSERT_EQ(owners[QKeySequence(Qt::Key_F12)].size(), 1u);
  EXPECT_EQ(owners[QKeySequence(Qt::Key_F12)][0].Name, "actOptions (QAction)");
  // The menu's entry still shows the key.
  bool shown = false;
  for (QAction *a : main.Actions().Menu("&Tools")->actions()) shown |= a->text().endsWith(QStringLiteral("\tF12"));
  EXPECT_TRUE(shown) << "the Tools menu shows F12 beside Preferences";
}

// Each window's controls shown together have mnemonics of their own (Alt
// and a letter reaches one control): every dialog and tool window the
// program makes at its start, the editor's Search and Replace dialogs, the
// editor options, the watch editor and the advanced-breakpoint pages. The
// Replace dialog gave Alt+R to "&Replace with:" and to "&Regular
// expression", and its Alt+S reached "&Search for:" and "&Selected text
// only".
TEST_F(KeysAndAccelerators, NoTwoControlsOfAWindowShareAMnemonic) {
  TfrmMain &main = Start();
  std::vector<QWidget *> windows;
  for (int i = 0; i < StartupWindowRowCount; ++i)
    if (QWidget *w = StartupWindow(StartupWindowRows[i].Global); w && w != &main) windows.push_back(w);
  for (QWidget *w : main.findChildren<QWidget *>())
    if (w->isWindow() && std::find(windows.begin(), windows.end(), w) == windows.end()) windows.push_back(w);
  TTextSearchDialog search;
  TTextReplaceDialog replace;
  TEditorOptionsDialog options{TEditorOptions()};
  TfrmEditWatch watch(Presenter);
  for (QWidget *w : std::initializer_list<QWidget *>{&search, &replace, &options, &watch}) windows.push_back(w);
  int looked = 0;
  for (QWidget *w : windows) {
    if (w->objectName().isEmpty()) w->setObjectName(QString::fromLatin1(w->metaObject()->className()));
    for (const std::string &clash : SharedMnemonics(*w)) ADD_FAILURE() << clash;
    ++looked;
  }
  EXPECT_GE(looked, 30);
  // The Replace dialog: Alt+R reaches the replacement's box.
  replace.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&replace));
  replace.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&replace));
  replace.cbSearchText->setFocus();
  QTest::keyClick(&replace, Qt::Key_R, Qt::AltModifier);
  EXPECT_TRUE(ProcessEventsUntil([&] { return replace.cbReplaceText->hasFocus(); }, 2000));
  EXPECT_FALSE(replace.cbRegularExpression->isChecked());
}
