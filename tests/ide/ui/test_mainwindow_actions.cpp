// The main window's actions as the user meets them: every menu, both tool
// bars and both context menus (golden), what is hidden or disabled at start,
// rules checked again at a shortcut, edit keys that stay with line edits, and
// the status bar.
#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QStatusTipEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <map>
#include <set>

#include "MainWindowFixture.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/Art.h"
#include "ide/ui/StatusText.h"

namespace {

// Turns the live menus, tool bars and actions into one indented text for a golden comparison, then
// drives the same actions by key, by trigger and by clock tick and checks the results. The
// describing helpers append to a shared string, so the order of the calls is part of the golden
// text. Window tests get a main window from the fixture, through Start, or through Create and then
// Show where a dock has to be added in between. Rules and status panels are refreshed either by
// advancing the test clock or by calling StateChanged or UpdateRules. The plain TEST checks the
// panel text functions without any window.
std::string Keys(const QAction *a) {
  QStringList keys;
  for (const QKeySequence &k : a->shortcuts()) keys << k.toString(QKeySequence::PortableText);
  return keys.join(QStringLiteral(", ")).toStdString();
}

// The marks add up in a fixed order, so a hidden, ticked action gives " [hidden] [checked]". An
// action that cannot be checked gets no check mark at all, which keeps it apart from one that is
// merely unticked. Enabled or disabled is not shown here; the golden test lists that separately.
std::string State(const QAction *a) {
  std::string s;
  if (!a->isVisible()) s += " [hidden]";
  if (a->isCheckable()) s += a->isChecked() ? " [checked]" : " [check]";
  return s;
}

// Recurses into submenus with two more spaces per level: depth 1 indents by two, its submenus by
// four. A submenu's own line carries neither keys nor state marks, only its caption and " >".
void DescribeMenu(const QMenu &menu, int depth, std::string &out) {
  const std::string indent(size_t(depth) * 2, ' ');
  for (QAction *a : menu.actions()) {
    if (a->isSeparator()) {
      out += indent + "-\n";
    } else if (a->menu()) {
      out += indent + a->text().toStdString() + " >\n";
      DescribeMenu(*a->menu(), depth + 1, out);
    } else {
      out += indent + a->text().toStdString();
      if (!a->shortcuts().isEmpty()) out += "\t" + Keys(a);
      out += State(a) + "\n";
    }
  }
}

// Names actions by objectName rather than by caption, so the text stays tied to the action table.
void DescribeBar(const QToolBar &bar, std::string &out) {
  for (QAction *a : bar.actions()) {
    if (a->isSeparator()) {
      out += "  -\n";
      continue;
    }
    out += "  " + a->objectName().toStdString() + " \"" + a->toolTip().toStdString() + "\"";
    // The cast gives null both for a missing widget and for one that is not a QToolButton, so only
    // real buttons with a menu get the drop-down suffix.
    if (auto *b = qobject_cast<QToolButton *>(bar.widgetForAction(a)); b && b->menu())
      out += " drop-down " + b->menu()->title().toStdString();
    out += "\n";
  }
}

}  // namespace

class MainWindowActions : public MainWindowFixture {};

TEST_F(MainWindowActions, GoldenMenusToolBarsContextMenusAndStartState) {
  TfrmMain &main = Start();
  TActionManager &actions = main.Actions();
  std::string out;
  // The menu is dereferenced unchecked, so each entry of the menu bar must open a menu.
  for (QAction *top : main.menuBar()->actions()) {
    out += "menu " + top->text().toStdString() + "\n";
    DescribeMenu(*top->menu(), 1, out);
  }
  // A bar docked anywhere else prints "?", which then fails the golden comparison.
  out += "tool bar File (" + std::string(main.toolBarArea(actions.FileToolBar()) == Qt::TopToolBarArea ? "top" : "?") +
         ")\n";
  DescribeBar(*actions.FileToolBar(), out);
  out += "tool bar Debugger (" +
         std::string(main.toolBarArea(actions.DebugToolBar()) == Qt::RightToolBarArea ? "right edge" : "?") + ")\n";
  DescribeBar(*actions.DebugToolBar(), out);
  // The watch bar is built into a local tool bar, with the member pointer choosing which column of
  // the action table fills it.
  QToolBar watch;
  actions.FillToolBar(watch, &TActionRow::WatchBar);
  out += "tool bar Watch window\n";
  DescribeBar(watch, out);
  out += "context menu Editor\n";
  DescribeMenu(*actions.EditorContextMenu(), 1, out);
  out += "context menu Page\n";
  DescribeMenu(*actions.PageContextMenu(), 1, out);
  // Hidden is independent of the other two lists: a hidden action appears under hidden and again
  // under enabled or disabled. Within each list the order is that of the table rows.
  std::string hidden, disabled, enabled;
  for (int i = 0; i < ActionRowCount; ++i) {
    const QAction *a = actions.Action(ActionRows[i].Name);
    const std::string line = std::string("  ") + ActionRows[i].Name + "\n";
    if (!a->isVisible()) hidden += line;
    (a->isEnabled() ? enabled : disabled) += line;
  }
  out += "hidden at start\n" + hidden + "enabled at start\n" + enabled + "disabled at start\n" + disabled;
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "actions.txt", out));
}

TEST_F(MainWindowActions, EveryRowIsOneActionAndNoTwoActionsShareAKey) {
  TfrmMain &main = Start();
  // Remembers the first action seen with each key, so a clash can name both actions.
  std::map<QKeySequence, std::string> owner;
  std::set<std::string> names;
  for (int i = 0; i < ActionRowCount; ++i) {
    const TActionRow &row = ActionRows[i];
    EXPECT_TRUE(names.insert(row.Name).second) << "twice: " << row.Name;
    QAction *a = main.Actions().Action(row.Name);
    // Must be fatal, since the action is dereferenced right below.
    ASSERT_NE(a, nullptr) << row.Name;
    // The table text is split at ", ", so two keys written that way must yield two shortcuts.
    // Empty text needs its own branch because splitting an empty string still returns one empty
    // element.
    EXPECT_EQ(a->shortcuts().size(), QString::fromUtf8(row.Shortcuts).isEmpty()
                                         ? 0
                                         : QString::fromUtf8(row.Shortcuts).split(QStringLiteral(", ")).size())
        << row.Name << ": a shortcut did not parse";
    for (const QKeySequence &k : a->shortcuts()) {
      EXPECT_FALSE(k.isEmpty()) << row.Name;
      // insert leaves an existing entry alone, so on a clash the iterator points at the earlier
      // owner. The check also fails if one row lists the same key twice.
      auto [it, fresh] = owner.insert({k, row.Name});
      EXPECT_TRUE(fresh) << k.toString().toStdString() << " of " << row.Name << " and " << it->second;
    }
    if (*row.Menu) {
      EXPECT_NE(main.Actions().Menu(row.Menu), nullptr) << row.Name << " in " << row.Menu;
    }
  }
  // Placed actions show a picture (the file tool bar hides captions).
  for (QToolBar *bar : {main.Actions().FileToolBar(), main.Actions().DebugToolBar()})
    for (QAction *a : bar->actions()) {
      if (a->isSeparator()) continue;
      EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
    }
}

TEST_F(MainWindowActions, AShortcutWhoseRuleFailsDoesNothing) {
  TfrmMain &main = Start();
  main.activateWindow();
  // Qt matches window shortcuts only in the active window, so without this wait the key clicks
  // below could go nowhere.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  bool allowed = true;
  int runs = 0;
  // Both lambdas capture by reference, which lets the test flip the rule later without attaching
  // again.
  ASSERT_TRUE(main.Actions().Attach("actFind", [&] { ++runs; }, [&] { return allowed; }));
  QAction *find = main.Actions().Action("actFind");
  EXPECT_TRUE(find->isEnabled());
  QTest::keyClick(&main, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(runs, 1);
  // The rule now fails, but no tick has disabled the action yet.
  allowed = false;
  // The stale enabled state is the point of this step: the key still reaches the action, so only a
  // fresh look at the rule can stop the handler.
  EXPECT_TRUE(find->isEnabled());
  QTest::keyClick(&main, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(runs, 1) << "the handler ran although its rule failed";
  EXPECT_FALSE(find->isEnabled()) << "the failed rule disables the action";
  // The 100 ms tick enables it again when the rule allows it.
  allowed = true;
  Clock.Advance(Milliseconds(100));
  EXPECT_TRUE(find->isEnabled());
  // A checkable action keeps its mark when its rule refuses the click.
  bool historyAllowed = true;
  ASSERT_TRUE(main.Actions().Attach("actViewHistory", [] {}, [&] { return historyAllowed; }));
  QAction *history = main.Actions().Action("actViewHistory");
  historyAllowed = false;
  // trigger() flips a checkable action before it reports the click, so a refusal has to put the
  // old mark back.
  history->trigger();
  EXPECT_FALSE(history->isChecked());
  // Without a handler an action stays disabled whatever happens.
  Clock.Advance(Milliseconds(500));
  EXPECT_FALSE(main.Actions().Action("actBuild")->isEnabled());
  EXPECT_FALSE(main.Actions().Attach("actCustomize", [] {}));
  EXPECT_FALSE(main.Actions().Attach("actNoSuchAction", [] {}));
}

TEST_F(MainWindowActions, EditKeysActOnTheEditorAreaOnlySoLineEditsKeepThem) {
  TfrmMain &main = Create();
  // The line edit joins the window between Create and Show, so it is already docked when the
  // window first appears.
  auto *edit = new QLineEdit(QStringLiteral("abc"));
  edit->setWindowTitle(QStringLiteral("Search"));
  main.AddToolWindow(QStringLiteral("frmTestEdit"), edit, Qt::BottomDockWidgetArea, true);
  Show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  int deletes = 0, copies = 0, finds = 0;
  main.Actions().Attach("actDelete", [&] { ++deletes; });
  main.Actions().Attach("actCopy", [&] { ++copies; });
  main.Actions().Attach("actFind", [&] { ++finds; });

  edit->setFocus();
  // With the cursor at 0, Del removes the "a" and leaves "bc"; at the end of the text it would
  // remove nothing and prove nothing.
  edit->setCursorPosition(0);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("bc")) << "Del reached the line edit";
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(copies, 0);
  // Counter-check: the zero counts above do not come from shortcuts being dead while a dock has
  // the focus.
  QTest::keyClick(edit, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(finds, 1) << "window-wide keys still work from a dock";

  main.EditorArea()->setFocus();
  QTest::keyClick(main.EditorArea(), Qt::Key_Delete);
  QTest::keyClick(main.EditorArea(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(deletes, 1);
  EXPECT_EQ(copies, 1);
}

TEST_F(MainWindowActions, OwnHandlersExitToolBarViewsAndHiddenActions) {
  TfrmMain &main = Start();
  TActionManager &a = main.Actions();
  for (const char *name : {"actViewEditToolbar", "actViewFileToolbar", "actViewDebugToolbar", "actViewProjectToolbar",
                           "actViewEditorAddOns", "actViewToolsToolbar"}) {
    QAction *view = a.Action(name);
    EXPECT_FALSE(view->isVisible()) << name;
    // Compares with the earlier mark instead of a fixed value, so the check holds whichever way
    // each view starts.
    const bool before = view->isChecked();
    view->trigger();
    EXPECT_NE(view->isChecked(), before) << name << " inverts its check mark";
  }
  for (const char *name : {"actAddFileToProject", "actRemoveFileFromProject"}) {
    // Forces the action visible first, so that the hidden state below must come from UpdateRules
    // and not from the start state.
    a.Action(name)->setVisible(true);
    a.UpdateRules();
    EXPECT_FALSE(a.Action(name)->isVisible()) << name;
    EXPECT_FALSE(a.Action(name)->isEnabled()) << name;
  }
  EXPECT_FALSE(a.Action("actAddAllWatch")->isEnabled());
  main.SessionActive = true;
  // StateChanged applies the rules at once; the clock is not advanced here.
  main.StateChanged();
  EXPECT_TRUE(a.Action("actAddAllWatch")->isEnabled()) << "enabled during a debug session";
  main.SessionActive = false;
  main.StateChanged();

  bool closed = false;
  // Connected before the exit action is triggered, because the signal comes while the window
  // closes.
  QObject::connect(&main, &TfrmMain::Closed, [&] { closed = true; });
  a.Trigger("FileExit1");
  EXPECT_TRUE(closed);
  EXPECT_FALSE(main.isVisible());
  EXPECT_TRUE(std::filesystem::exists(ConfigDir() + "settings.ini"));
}

TEST_F(MainWindowActions, CloseRefusedByTheProjectKeepsTheWindowAndWritesNothing) {
  TfrmMain &main = Start();
  // A non-zero result refuses the close; zero, as set further down, lets it go on.
  main.CloseProjectHandler = [] { return 1; };  // Cancel on the save question
  EXPECT_FALSE(main.close());
  EXPECT_TRUE(main.isVisible());
  // Neither file may exist yet, so the project has to be asked before anything is saved.
  EXPECT_FALSE(std::filesystem::exists(ConfigDir() + "settings.ini"));
  EXPECT_FALSE(std::filesystem::exists(ConfigDir() + "DockInfo.ini"));
  main.CloseProjectHandler = [] { return 0; };
  EXPECT_TRUE(main.close());
}

TEST(MainWindowStatusText, PanelTexts) {
  TEditorStatus e;
  e.Exists = true;
  e.Line = 1234;
  e.Column = 7;
  e.FileName = "/home/u/first.zeul";
  // The line is right-aligned to seven places and the column to three, with one space at the end.
  // A longer column, such as 1000 below, widens the text instead of being cut.
  EXPECT_EQ(CaretPanelText(e), "   1234:  7 ");
  e.Line = 1;
  e.Column = 1000;
  EXPECT_EQ(CaretPanelText(e), "      1:1000 ");
  e.Line = 0;
  EXPECT_EQ(CaretPanelText(e), "");
  e.Line = 3;
  e.Column = -1;
  EXPECT_EQ(CaretPanelText(e), "");
  EXPECT_EQ(ModifiedPanelText(e), "");
  e.Modified = true;
  EXPECT_EQ(ModifiedPanelText(e), "Modified");
  EXPECT_EQ(ModePanelText(e), "Insert");
  e.InsertMode = false;
  EXPECT_EQ(ModePanelText(e), "Overwrite");
  // InsertMode is still false here, so this shows that read-only wins over Overwrite.
  e.ReadOnly = true;
  EXPECT_EQ(ModePanelText(e), "Read Only");
  EXPECT_EQ(FilePanelText(e), "/home/u/first.zeul");
  EXPECT_EQ(MarkPanelText(false, false), "");
  EXPECT_EQ(MarkPanelText(true, false), "Compiled");
  EXPECT_EQ(MarkPanelText(false, true), "Programmed");
  EXPECT_EQ(MarkPanelText(true, true), "Compiled\\Programmed");
  // Exists is false by default, so even the mode panel stays empty instead of saying Insert.
  const TEditorStatus none;
  EXPECT_EQ(CaretPanelText(none) + ModifiedPanelText(none) + ModePanelText(none) + FilePanelText(none), "");
}

TEST_F(MainWindowActions, StatusBarFollowsTheEditorAndTheMarks) {
  TfrmMain &main = Start();
  auto panels = [&] {
    std::vector<std::string> t;
    for (int i = 0; i < StatusPanelCount; ++i) t.push_back(main.StatusPanel(i)->text().toStdString());
    return t;
  };
  Clock.Advance(Milliseconds(100));
  EXPECT_EQ(panels(), (std::vector<std::string>{"", "", "", "", ""})) << "no editor: empty panels";
  for (int i = 0; i < StatusPanelCount; ++i) EXPECT_EQ(main.StatusPanel(i)->width(), StatusPanelWidths[i]);

  TEditorStatus editor;
  editor.Exists = true;
  editor.Line = 1234;
  editor.Column = 7;
  editor.Modified = true;
  editor.FileName = "/home/u/first.zeul";
  // Returns a copy of the local status at each call, so later changes to it show up at the next
  // refresh.
  main.ActiveEditorStatus = [&] { return editor; };
  main.CompiledMark = true;
  main.ProgrammedMark = true;
  Clock.Advance(Milliseconds(100));
  EXPECT_EQ(panels(), (std::vector<std::string>{"   1234:  7 ", "Modified", "Insert", "Compiled\\Programmed",
                                                "/home/u/first.zeul"}));
  // Incremental search owns panel 1 meanwhile.
  main.IncrementalSearchActive = true;
  main.StatusPanel(1)->setText(QStringLiteral("Searching for: led"));
  // An ordinary refresh would now blank panel 1, so the surviving search text proves that it was
  // skipped.
  editor.Modified = false;
  main.StateChanged();
  EXPECT_EQ(main.StatusPanel(1)->text().toStdString(), "Searching for: led");
}

// The hint of a menu entry or a tool button (after Project > Build chosen
// with the mouse, the tool button under the pointer gives its hint) shows
// in the bar's free room; the five panels stay shown all the while.
TEST_F(MainWindowActions, AHintNeverHidesTheStatusPanels) {
  TfrmMain &main = Start();
  TEditorStatus editor;
  editor.Exists = true;
  editor.Line = 12;
  editor.Column = 3;
  editor.FileName = "/home/u/first.zeul";
  main.ActiveEditorStatus = [&] { return editor; };
  Clock.Advance(Milliseconds(100));
  const QString hint = main.Actions().Action("actBuild")->statusTip();
  // An empty hint would clear the message instead of showing one, and the test would check
  // nothing.
  ASSERT_FALSE(hint.isEmpty());
  // Sends the same event Qt sends when the pointer enters an entry, so no mouse is needed. A
  // QStatusBar hides widgets added with addWidget while a message shows, which is why the panels'
  // visibility is checked.
  QStatusTipEvent tip(hint);
  QApplication::sendEvent(&main, &tip);
  EXPECT_EQ(main.statusBar()->currentMessage(), hint);
  for (int i = 0; i < StatusPanelCount; ++i) EXPECT_TRUE(main.StatusPanel(i)->isVisible()) << "panel " << i;
  EXPECT_EQ(main.StatusPanel(0)->text().toStdString(), "     12:  3 ");
  // An empty tip is how Qt reports that the pointer has left, and it clears the message.
  QStatusTipEvent none{QString()};
  QApplication::sendEvent(&main, &none);
  EXPECT_TRUE(main.statusBar()->currentMessage().isEmpty());
  for (int i = 0; i < StatusPanelCount; ++i) EXPECT_TRUE(main.StatusPanel(i)->isVisible()) << "panel " << i;
}
