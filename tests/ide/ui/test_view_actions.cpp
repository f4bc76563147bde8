// The view, tool and text actions on the main window: case changes of the
// selection, tab stepping, the debug windows' rules, the HTML export, the
// device's definition unit, companion programs and web addresses.
#include <QAction>
#include <QDockWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTabBar>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>

#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/SmallWindows.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/ViewActions.h"
#include "platform/TIniFile.h"
#include "tools/ui/unConvertor.h"

namespace fs = std::filesystem;
using SB = QsciScintillaBase;

// The tests drive the real main window through its named actions and then look at the pages,
// docks, check marks and files that result. Start, or Create followed by Show, has to come first,
// since the helpers reach into Main. Trigger and Enabled both run StateChanged beforehand, because
// a test that sets a field such as SessionActive directly has told nobody about it. Some windows
// are hidden by that very refresh, so a call of Enabled can change what the next line sees.
class ViewActions : public MainWindowFixture {
protected:
  // Finds the object by its name below Main and dereferences it unchecked, so the main window must
  // exist.
  TViewActions &View() { return *Main->findChild<TViewActions *>(QStringLiteral("ViewActions")); }
  // Writes the text to a file below Data and opens it. The reference is to the page now active,
  // and holds only while that page is open.
  TfrmCodeEditor &OpenPage(const std::string &name, const std::string &text) {
    Main->Pages().OpenFile(Data.Write(name, text));
    return *Main->Pages().ActiveEditor();
  }
  // Positions are byte offsets from 0, and `to` lies just after the last selected byte. The
  // selection may be set without moving the focus to the page.
  static void Select(TfrmCodeEditor &page, long from, long to) {
    page.SynEdit1->SendScintilla(SB::SCI_SETSEL, (unsigned long)from, to);
  }
  void Trigger(const char *name) {
    Main->StateChanged();
    Main->Actions().Trigger(name);
  }
  bool Enabled(const char *name) {
    Main->StateChanged();
    return Main->Actions().Action(name)->isEnabled();
  }
};

TEST_F(ViewActions, CaseActionsChangeTheSelectionOnly) {
  Start();
  // The literal is split after \xFC because a hex escape would go on and take the "be" of "ber" as
  // further digits.
  TfrmCodeEditor &page = OpenPage("a.zeul", "x := hello world.test(x); \xFC" "ber");
  EXPECT_FALSE(Enabled("actTitleCase")) << "no selection";
  // Bytes 5 to 23 are "hello world.test(x)"; the x at 0 lies outside and must stay small in the
  // changes below.
  Select(page, 5, 24);
  // A letter after any non-letter starts a word here, so "test(x)" becomes "Test(X)".
  Trigger("actTitleCase");
  EXPECT_EQ(page.Bytes(), "x := Hello World.Test(X); \xFC" "ber");
  Trigger("actUpperCase");
  EXPECT_EQ(page.Bytes(), "x := HELLO WORLD.TEST(X); \xFC" "ber") << "the selection stays for the next change";
  // Bytes 26 to 29 are the Latin-1 letter and "ber", one byte each.
  Select(page, 26, 30);
  Trigger("actUpperCase");
  EXPECT_EQ(page.Bytes(), "x := HELLO WORLD.TEST(X); \xFC" "BER") << "a Latin-1 letter stays";
  Trigger("actLowercase");
  EXPECT_EQ(page.Bytes(), "x := HELLO WORLD.TEST(X); \xFC" "ber");

  // While the quick converter's box has the focus the keys are its own.
  auto *convertor = qobject_cast<TfrmConvertor *>(StartupWindow("frmConvertor"));
  ASSERT_NE(convertor, nullptr);
  Main->ToolWindow(QStringLiteral("frmConvertor"))->show();
  Main->activateWindow();
  convertor->JvEdit2->setFocus();
  // The focus arrives through the event loop; without the wait, the next call could still find it
  // elsewhere.
  ASSERT_TRUE(QTest::qWaitFor([&] { return convertor->JvEdit2->hasFocus(); }, 1000));
  // Calls the change directly, so it is ChangeCase itself that must notice the focus, whatever the
  // state of the action.
  View().ChangeCase(TCaseChange::Upper);
  EXPECT_EQ(page.Bytes(), "x := HELLO WORLD.TEST(X); \xFC" "ber");

  // A read-only page refuses them.
  TfrmCodeEditor &listing = OpenPage("a.asm", "movlw 1\r\n");
  ASSERT_TRUE(listing.ReadOnly());
  // Selects "movlw", so that the refusal cannot come from a missing selection.
  Select(listing, 0, 5);
  Trigger("actUpperCase");
  EXPECT_EQ(listing.Bytes(), "movlw 1\r\n");
}

TEST_F(ViewActions, IndentOutdentAndCommentLine) {
  Start();
  TfrmCodeEditor &page = OpenPage("b.zeul", "a;\r\nb;\r\nc;\r\n");
  // Fixes the width, so the two blanks expected below do not depend on a setting.
  page.SynEdit1->setIndentationWidth(2);
  Select(page, 0, 8);  // lines 1 and 2 whole: line 3 starts the selection's end
  Trigger("actIdent");
  EXPECT_EQ(page.Bytes(), "  a;\r\n  b;\r\nc;\r\n");
  // No new selection is made: outdenting needs the one that indenting left behind.
  Trigger("actOutdent");
  EXPECT_EQ(page.Bytes(), "a;\r\nb;\r\nc;\r\n");
  Select(page, 4, 6);  // inside line 2: the selection goes, the line is commented
  Trigger("actCommentLine");
  EXPECT_EQ(page.Bytes(), "a;\r\n//b;\r\nc;\r\n");
}

TEST_F(ViewActions, NextAndPreviousTabWrap) {
  Start();
  // Without a page there is nothing to step to.
  EXPECT_FALSE(Enabled("actNextTab"));
  for (const char *n : {"p1.zeul", "p2.zeul", "p3.zeul"}) OpenPage(n, "x");
  auto active = [&] { return Main->Pages().ActiveEditor()->ShortName; };
  ASSERT_EQ(active(), "p3.zeul");
  // The page opened last is active, at index 2 of 3; the step after it wraps to 0.
  Trigger("actNextTab");
  EXPECT_EQ(active(), "p1.zeul");
  EXPECT_EQ(Main->Pages().TabBar()->currentIndex(), 0) << "the tab follows the page";
  Trigger("actPrevTab");
  EXPECT_EQ(active(), "p3.zeul");
  Trigger("actPrevTab");
  EXPECT_EQ(active(), "p2.zeul");
}

TEST_F(ViewActions, DebugWindowsExistOnlyForASession) {
  Start();
  // The refresh inside Enabled is run with SessionActive still false.
  for (const char *a : {"actViewWatchValues", "actViewRAM", "actViewClock"}) EXPECT_FALSE(Enabled(a)) << a;
  Main->SessionActive = true;
  for (const char *a : {"actViewWatchValues", "actViewRAM", "actViewClock"}) EXPECT_TRUE(Enabled(a)) << a;
  QDockWidget *ram = Main->ToolWindow(QStringLiteral("frmWatchRAMPIC"));
  QDockWidget *clock = Main->ToolWindow(QStringLiteral("frmWatchClock"));
  QDockWidget *watch = Main->ToolWindow(QStringLiteral("frmWatchValues"));
  Trigger("actViewRAM");
  Trigger("actViewClock");
  Trigger("actViewWatchValues");
  EXPECT_TRUE(ram->isVisible() && clock->isVisible() && watch->isVisible());
  EXPECT_TRUE(Main->Actions().Action("actViewRAM")->isChecked());
  // A second trigger while the window is visible, so it must hide rather than raise it.
  Trigger("actViewWatchValues");
  EXPECT_FALSE(watch->isVisible()) << "the watch action closes a visible watch window";
  // Choosing the in-circuit debugger hides the stopwatch; the session's end
  // hides the RAM window.
  Main->Actions().Action("actICDDebuggerSelect")->setChecked(true);
  // This call also does the hiding: its StateChanged sees the checked debugger choice. The
  // visibility check has to follow it.
  EXPECT_FALSE(Enabled("actViewClock"));
  EXPECT_FALSE(clock->isVisible());
  Main->SessionActive = false;
  // Here too the refresh inside Enabled hides the window, so the two checks after it depend on
  // this line.
  EXPECT_FALSE(Enabled("actViewRAM"));
  EXPECT_FALSE(ram->isVisible());
  EXPECT_FALSE(Main->Actions().Action("actViewRAM")->isChecked());
}

// Esc closes the stopwatch, as its "Close" button does: the dock goes with
// its content, and the view action's mark follows.
TEST_F(ViewActions, EscAndCloseCloseTheStopwatch) {
  Start();
  Main->SessionActive = true;
  QDockWidget *dock = Main->ToolWindow(QStringLiteral("frmWatchClock"));
  auto &clock = *static_cast<TfrmWatchClock *>(StartupWindow("frmWatchClock"));
  Main->activateWindow();
  // A widget gets the keyboard focus only in an active window, and the Esc key below needs that
  // focus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Main.get()));
  for (const char *how : {"Esc", "Close"}) {
    // The second round opens the stopwatch again after Esc, which shows that closing it by key
    // leaves it usable.
    Trigger("actViewClock");
    ASSERT_TRUE(dock->isVisible()) << how;
    clock.ClockEdit->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return clock.ClockEdit->hasFocus(); }, 1000)) << how;
    if (std::string(how) == "Esc")
      QTest::keyClick(clock.ClockEdit, Qt::Key_Escape);
    else
      clock.CloseButton->click();
    EXPECT_FALSE(dock->isVisible()) << how;
    EXPECT_FALSE(Main->Actions().Action("actViewClock")->isChecked()) << how;
    // isVisible would be false for anything in a hidden dock. isVisibleTo asks whether the content
    // would show along with its dock; content hidden by itself would leave the dock empty next
    // time.
    EXPECT_TRUE(clock.isVisibleTo(dock)) << how << ": the content stays in its dock for the next showing";
  }
}

TEST_F(ViewActions, DockTogglesFollowTheirWindows) {
  // Create and Show are used apart, because the button has to be in place before the window is
  // first shown; that is when its style is changed.
  Create();
  // The code explorer's button of the Help action shows only its picture.
  auto *button = new QToolButton;
  button->setDefaultAction(Main->Actions().Action("actHelp"));
  // Starts from another style, so the icon-only style seen later must have been set by the main
  // window.
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  Main->ToolWindow(QStringLiteral("frmProjectSetup"))->widget()->layout()->addWidget(button);
  Show();
  EXPECT_EQ(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
  QDockWidget *setup = Main->ToolWindow(QStringLiteral("frmProjectSetup"));
  QAction *a = Main->Actions().Action("actProjectSetup");
  ASSERT_TRUE(setup->isVisible());
  EXPECT_TRUE(a->isChecked());
  Trigger("actProjectSetup");
  EXPECT_FALSE(setup->isVisible());
  EXPECT_FALSE(a->isChecked());
  setup->show();  // shown some other way: the mark follows
  EXPECT_TRUE(a->isChecked());
}

// Every window of the View menu: its entry shows and hides it, and the
// entry's check mark follows the window, also when the window is shown or
// closed some other way (its own close button, a dock's close).
TEST_F(ViewActions, ViewMenuCheckMarksFollowTheirWindows) {
  Start();
  // The page has a procedure, so that the Routine List has something to list.
  OpenPage("c.zeul", "program c;\r\nprocedure P;\r\nbegin\r\nend;\r\nbegin\r\nend.\r\n");
  // Without a session the watch action would be disabled and its trigger would do nothing.
  Main->SessionActive = true;
  QWidget *routines = StartupWindow("frmProcsList");
  // The Routine List is taken as a window of its own, not through a dock like the others.
  ASSERT_NE(routines, nullptr);
  const std::pair<const char *, QWidget *> windows[] = {
      {"actViewCodeExplorer", Main->ToolWindow(QStringLiteral("CeForm"))},
      {"actViewMessages", Main->ToolWindow(QStringLiteral("frmMessage"))},
      {"actProjectSetup", Main->ToolWindow(QStringLiteral("frmProjectSetup"))},
      {"actViewConvertor", Main->ToolWindow(QStringLiteral("frmConvertor"))},
      {"actViewFindInFiles", Main->ToolWindow(QStringLiteral("frmFind"))},
      {"actViewWatchValues", Main->ToolWindow(QStringLiteral("frmWatchValues"))},
      {"actFrmList", routines},
  };
  for (const auto &[name, window] : windows) {
    SCOPED_TRACE(name);
    ASSERT_NE(window, nullptr);
    QAction *a = Main->Actions().Action(name);
    EXPECT_TRUE(a->isCheckable());
    // Compares the two states instead of expecting a fixed one, as some windows are open at start
    // and others are not.
    EXPECT_EQ(a->isChecked(), window->isVisible()) << "at start";
    // Two rounds cover both directions, whichever state the window began in, and bring it back to
    // that state.
    for (int i = 0; i < 2; ++i) {
      const bool shown = window->isVisible();
      Trigger(name);
      EXPECT_NE(window->isVisible(), shown);
      EXPECT_EQ(a->isChecked(), window->isVisible());
    }
    // Shown and closed some other way.
    window->show();
    EXPECT_TRUE(a->isChecked());
    // Closes the window itself, past its action, so the mark can only follow by watching the
    // window.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(a->isChecked());
  }
  // A Routine List with no page to list shows nothing and stays unchecked.
  Main->Pages().CloseAllPages();
  ASSERT_EQ(Main->Pages().PageCount(), 0);
  Trigger("actFrmList");
  EXPECT_FALSE(routines->isVisible());
  EXPECT_FALSE(Main->Actions().Action("actFrmList")->isChecked());
}

TEST_F(ViewActions, HtmlExportColoursEscapesAndAsksBeforeOverwriting) {
  // The scheme must be in the settings folder before Start; the colour checks below need its
  // reserved words to have a colour.
  WriteConfig("kolvaDream.col", ReadFileBytes(std::string(KOLVA_DATA_DIR) + "/defaults/kolvaDream.col"));
  Start();
  // Contains < and &, the characters that must be escaped in HTML.
  TfrmCodeEditor &page = OpenPage("show.zeul", "program show;\r\nbegin\r\n  if a < b & c then ;\r\nend.\r\n");
  Trigger("actExportToHTML");
  // The export goes beside the source, with the extension replaced: show.zeul gives show.html.
  const std::string html = Data.File("show.html");
  ASSERT_TRUE(fs::exists(html));
  const std::string text = ReadFileBytes(html);
  EXPECT_NE(text.find("<title>" + page.FullPath + "</title>"), std::string::npos);
  EXPECT_NE(text.find(">&lt;</span>"), std::string::npos) << text;
  EXPECT_NE(text.find(">&amp;</span>"), std::string::npos) << text;
  // The reserved words carry the scheme's colour and font style.
  THighlighter &h = *page.Highlighter();
  const int word = h.AttributeIndex("Reserved Word");
  // A negative index means that there is no such attribute, and a negative Foreground that no
  // colour is set; either would make the comparisons below meaningless.
  ASSERT_GE(word, 0);
  ASSERT_GE(h.Attribute(word).Foreground, 0) << "the scheme colours reserved words";
  EXPECT_NE(text.find("<span class=\"kReservedWord\">program</span>"), std::string::npos) << text;
  char colour[16];
  // Writes the colour as # and six hex digits, with zeros in front: 0x80 gives #000080.
  std::snprintf(colour, sizeof colour, "#%06X", unsigned(h.Attribute(word).Foreground));
  const size_t rule = text.find(".kReservedWord {");
  ASSERT_NE(rule, std::string::npos);
  // Cuts out just the line of this rule, from its selector to the line end, so that a colour or
  // bold in another rule cannot satisfy the checks.
  const std::string line = text.substr(rule, text.find('\n', rule) - rule);
  EXPECT_NE(line.find(std::string("color: ") + colour), std::string::npos) << line;
  // Tested both ways: bold must be there when the scheme has it and absent when it does not.
  EXPECT_EQ(line.find("font-weight: bold") != std::string::npos, bool(h.Attribute(word).Style & fsBold)) << line;
  EXPECT_EQ(Opened, std::vector<std::string>{html}) << "the export is opened afterwards";

  // A second export asks: No keeps the file, Yes replaces it.
  page.SetBytes("program other;\r\n");
  // The answer has to be set before the trigger, because the question is asked and answered within
  // it.
  Presenter.Answers = {TModalResult::No};
  Trigger("actExportToHTML");
  // One message in all, so the first export, which found no file, asked nothing.
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Confirmation);
  EXPECT_NE(Presenter.Shown[0].Text.find(html), std::string::npos);
  EXPECT_EQ(ReadFileBytes(html), text);
  Presenter.Answers = {TModalResult::Yes};
  Trigger("actExportToHTML");
  EXPECT_NE(ReadFileBytes(html).find("other"), std::string::npos);
}

TEST_F(ViewActions, OpenDefinitionFileUsesTheProjectsSearchPath) {
  Start();
  // Without a device there is no unit name to look for, and the action must end quietly.
  Trigger("actOpenDefFile");
  EXPECT_TRUE(Opened.empty()) << "no project, no device";
  // The unit's name is the device's with "def" added: P16F877A gives P16F877Adef.zeul.
  const std::string def = Data.Write("defs/P16F877Adef.zeul", "unit P16F877Adef;\r\nend.\r\n");
  Main->Project->SetDevice("P16F877A");
  // This folder does not hold the unit, so the search has to go on to the second path.
  Main->Project->SearchPaths.Add(Data.Path() + "/elsewhere/");
  Main->Project->SearchPaths.Add(Data.Path() + "/defs/");
  Trigger("actOpenDefFile");
  EXPECT_EQ(Opened, std::vector<std::string>{def});
}

TEST_F(ViewActions, CompanionProgramsStartOrShowTheSystemsReason) {
  Start();
  // No program lies at this path below Data, so the start fails and the message must give both the
  // path and the system's reason.
  Trigger("actBootloader");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_NE(Presenter.Shown[0].Text.find(Data.Path() + "/Tools/kolvaBootloader/kolvaBootloader"), std::string::npos);
  EXPECT_NE(Presenter.Shown[0].Text.find("No such file or directory"), std::string::npos) << Presenter.Shown[0].Text;

  // A program that is there starts, detached, without arguments.
  const std::string marker = Data.File("started.txt");
  // The script writes the number of its arguments; the blanks in its folder must not split the
  // path into arguments, which would make that number other than 0.
  const std::string script = Data.Write("Tools/Graphic LCD editor/glcd_editor",
                                        "#!/bin/sh\necho \"$#\" > '" + marker + "'\n");
  // Only an executable file can be started, so the owner needs the execute right.
  fs::permissions(script, fs::perms::owner_all);
  Trigger("actGLCDEditor");
  // Waits for the content, not for the file: the shell creates the file before echo has written to
  // it.
  ASSERT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(marker) == "0\n"; }, 10000));
  // The count is still that of the failed start, so this one reported nothing.
  EXPECT_EQ(Presenter.Shown.size(), 1u);
}

TEST_F(ViewActions, WebActionsOpenTheKeptAddressOrTheirHelpPage) {
  Start();
  std::vector<QUrl> opened;
  // Records the addresses instead of starting a browser, and returns true as a successful opening
  // would.
  View().OpenUrl = [&](const QUrl &u) {
    opened.push_back(u);
    return true;
  };
  // Only two of the three addresses are set; actWeb has none and must fall back to its help page.
  Main->SettingsIni().WriteString("frmMain", "Support_Forum", "https://forum.example.org/kolva");
  Main->SettingsIni().WriteString("frmMain", "Check_For_Update", "javascript:alert(1)");
  // The order of these triggers is the order of the entries checked below.
  Trigger("actWeb");
  Trigger("actForum");
  Trigger("actCheckForUpdate");
  ASSERT_EQ(opened.size(), 3u);
  EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(Main->ExeDir + "help/web.htm")));
  EXPECT_EQ(opened[1], QUrl(QStringLiteral("https://forum.example.org/kolva")));
  EXPECT_EQ(opened[2], QUrl::fromLocalFile(QString::fromStdString(Main->ExeDir + "help/updates.htm")))
      << "an address of another kind is not opened";
}

TEST_F(ViewActions, TabBarCloseButtonAndPageMenu) {
  Start();
  OpenPage("t1.zeul", "x");
  OpenPage("t2.zeul", "y");
  QTabBar *bar = Main->Pages().TabBar();
  // The page menu opens at the clicked tab's bottom-right corner.
  emit bar->customContextMenuRequested(bar->tabRect(0).center());
  QMenu *menu = Main->Actions().PageContextMenu();
  EXPECT_EQ(bar->currentIndex(), 0);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->pos(), bar->mapToGlobal(bar->tabRect(0).bottomRight()));
  menu->hide();
  // A tab's close button closes its own page.
  emit bar->tabCloseRequested(1);
  ASSERT_EQ(Main->Pages().PageCount(), 1);
  EXPECT_EQ(Main->Pages().ActiveEditor()->ShortName, "t1.zeul");
}

// Each tab ends in a close mark (drawn by the tab bar, no button widget per
// tab): a click on it closes that page; a click elsewhere on the tab, or a
// press on the mark released beside it, only makes the page current.
TEST_F(ViewActions, TheCloseMarkOfATabClosesItsPage) {
  Start();
  OpenPage("t1.zeul", "x");
  OpenPage("t2.zeul", "y");
  OpenPage("t3.zeul", "z");
  QTabBar *bar = Main->Pages().TabBar();
  Main->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Main.get()));
  // The mark has no widget that could be clicked, so its place is worked out below.
  EXPECT_EQ(bar->tabButton(0, QTabBar::RightSide), nullptr);
  // Asks the style where it puts a button on the right of the tab, using an option filled like the
  // tab bar's own. The size given is that of the style's close indicator. It is computed anew on
  // every call, since closing a tab moves the others.
  auto mark = [bar](int index) {
    QStyleOptionTab option;
    option.initFrom(bar);
    option.rect = bar->tabRect(index);
    option.shape = bar->shape();
    option.text = bar->tabText(index);
    option.documentMode = bar->documentMode();
    option.rightButtonSize = {bar->style()->pixelMetric(QStyle::PM_TabCloseIndicatorWidth, nullptr, bar),
                              bar->style()->pixelMetric(QStyle::PM_TabCloseIndicatorHeight, nullptr, bar)};
    return bar->style()->subElementRect(QStyle::SE_TabBarTabRightButton, &option, bar);
  };
  ASSERT_TRUE(mark(1).isValid());
  EXPECT_TRUE(bar->tabRect(1).contains(mark(1)));
  EXPECT_GT(bar->tabRect(1).width(), mark(1).width() + bar->fontMetrics().horizontalAdvance(bar->tabText(1)))
      << "the tab has room for its text and its mark";

  // Four pixels in from the top left corner, on the tab but away from the mark at its right end.
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).topLeft() + QPoint(4, 4));
  EXPECT_EQ(Main->Pages().PageCount(), 3);
  EXPECT_EQ(bar->currentIndex(), 1);
  QTest::mousePress(bar, Qt::LeftButton, {}, mark(2).center());
  // The release is still on the same tab, only off the mark, so the press alone must not close the
  // page.
  QTest::mouseRelease(bar, Qt::LeftButton, {}, bar->tabRect(2).topLeft() + QPoint(4, 4));
  EXPECT_EQ(Main->Pages().PageCount(), 3) << "released beside the mark";

  // Closes t2 while t3 is current, so the click must act on the tab under it and not on the active
  // page.
  QTest::mouseClick(bar, Qt::LeftButton, {}, mark(1).center());
  ASSERT_EQ(Main->Pages().PageCount(), 2);
  // Position 0 means that the text begins with the name; anything after it is left open.
  EXPECT_EQ(bar->tabText(0).toStdString().find("t1"), 0u);
  EXPECT_EQ(bar->tabText(1).toStdString().find("t3"), 0u);
  QTest::mouseClick(bar, Qt::LeftButton, {}, mark(0).center());
  ASSERT_EQ(Main->Pages().PageCount(), 1);
  EXPECT_EQ(Main->Pages().ActiveEditor()->ShortName, "t3.zeul");
}
