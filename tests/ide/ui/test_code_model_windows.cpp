// The code model in the main window: the explorer window following the
// active page, completion, parameter and word hints on the page's editor
// (CompletionHints*), Find Declaration (FindDeclaration*), the Routine List
// and Code Explorer actions, the Keyboard help file, and a screenshot of the
// explorer with the completion list open.
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QListWidget>
#include <QTest>
#include <QThreadPool>

#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/CodeExplorer.h"
#include "editor/ui/RoutineList.h"
#include "ide/unBuildDriver.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/CodeModelWindows.h"
#include "ide/ui/CompletionPopup.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/KeyboardHelp.h"
#include "platform/SafeFile.h"

using SB = QsciScintillaBase;

namespace {

const char *const Program =
    "program blink;\r\n"                                     // 1
    "uses lcd;\r\n"                                          // 2
    "const LIMIT = 10;\r\n"                                  // 3
    "  TWENTYONE_CHARS = 123;\r\n"                           // 4
    "var count: byte;\r\n"                                   // 5
    "procedure Wait(ticks: byte);\r\n"                       // 6
    "var left: word;\r\n"                                    // 7
    "begin\r\n"                                              // 8
    "  left := ticks;\r\n"                                   // 9
    "end;\r\n"                                               // 10
    "begin\r\n"                                              // 11
    "  count := LIMIT;\r\n"                                  // 12
    "  Wait(count);\r\n"                                     // 13
    "end.\r\n";                                              // 14

struct TFakeSession : IDebugSessionInfo {
  std::vector<TWatchClass> Vars;
  int VariableCount() const override { return int(Vars.size()); }
  const TWatchClass &Variable(int i) const override { return Vars[size_t(i)]; }
  int32_t PC() const override { return 0; }
  std::string WatchValueText(const TWatchClass &) const override { return "82"; }
};

class CodeModelWindowsTest : public MainWindowFixture {
protected:
  TTempDir Files;

  TfrmMain &Open(bool realData = false) {
    TIdeContext context;
    context.Clock = &Clock;
    context.Presenter = &Presenter;
    context.DataRoot = realData ? std::string(KOLVA_DATA_DIR) : Data.Path();
    context.ConfigDir = ConfigDir();
    Main.reset(CreateStartupWindows(context, DefaultStartupWindows()));
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    return *Main;
  }
  TCodeModelWindows &Windows() { return *Main->findChild<TCodeModelWindows *>(); }
  TCompletionPopups &Popups() { return Windows().Popups(); }
  TfrmCodeEditor &Page() { return *Main->Pages().ActiveEditor(); }
  // Opens a file and waits for its first parse.
  TfrmCodeEditor &OpenParsed(const std::string &name, const std::string &text) {
    Main->OpenFile(Files.Write(name, text));
    Reparse();
    return Page();
  }
  void Reparse() {
    TfrmCodeEditor &page = Page();
    const int finished = page.Model->ParsesFinished();
    Clock.Advance(TBackgroundParse::ParseDelay);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.Model->ParsesFinished() > finished; }));
  }
  void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(Page().SynEdit1, Qt::Key(key), mods); }
  void Type(const char *text) { QTest::keyClicks(Page().SynEdit1, text); }
  void TearDown() override {
    TBackgroundParse::Worker().waitForDone();
    MainWindowFixture::TearDown();
  }
};

}  // namespace

using CompletionHints = CodeModelWindowsTest;

TEST_F(CompletionHints, CtrlSpaceListsTheRowsAndCompletes) {
  Open();
  TfrmCodeEditor &page = OpenParsed("blink.zeul", Program);
  page.SynEdit1->setFocus();
  page.SetCaret(12, 3);
  Key(Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(Popups().CompletionVisible());
  // In the main body: the globals and the routines; no built-ins before a build.
  EXPECT_EQ(Popups().ShownInserts(), (std::vector<std::string>{"LIMIT", "TWENTYONE_CHARS", "count", "Wait"}));
  Type("t");
  EXPECT_EQ(Popups().ShownInserts(), (std::vector<std::string>{"TWENTYONE_CHARS"}));
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Popups().ShownInserts().size(), 4u);
  Type("L");
  EXPECT_EQ(Popups().ShownInserts(), (std::vector<std::string>{"LIMIT"}));
  Key(Qt::Key_Return);
  EXPECT_FALSE(Popups().CompletionVisible());
  EXPECT_NE(page.Bytes().find("  LIMITcount := LIMIT;"), std::string::npos) << "the typed \"L\" replaced";
  // Esc closes; a word that matches nothing closes the list.
  Key(Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(Popups().CompletionVisible());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Popups().CompletionVisible());
  Type(" zz");
  Key(Qt::Key_Space, Qt::ControlModifier);
  EXPECT_FALSE(Popups().CompletionVisible());
  // "." opens the list; Tab completes; an end character completes and is typed.
  Type(" x.");
  ASSERT_TRUE(Popups().CompletionVisible());
  Type("wa");
  Key(Qt::Key_Tab);
  EXPECT_NE(page.Bytes().find(" x.Wait"), std::string::npos);
  Type(" co");
  Key(Qt::Key_Space, Qt::ControlModifier);
  Type("(");
  EXPECT_FALSE(Popups().CompletionVisible());
  EXPECT_NE(page.Bytes().find(" count("), std::string::npos);
  // Inside a routine its own declarations come first; after a build the
  // compiled units and the built-in routines follow.
  page.SetCaret(9, 3);
  Main->BuildDriver->SymbolStore = std::make_unique<TKolvaProcessorPic>();
  Key(Qt::Key_Space, Qt::ControlModifier);
  const std::vector<std::string> rows = Popups().ShownInserts();
  ASSERT_GE(rows.size(), 29u);
  EXPECT_EQ(rows[0], "ticks");
  EXPECT_EQ(rows[1], "left");
  EXPECT_EQ(rows.back(), "GetDateTime");
}

// A "." typed in a comment or a string opens no list, also in a comment
// that an earlier line opened: Return ends the line and a blank stays a
// blank, so the page holds what was typed. After a name the list opens.
TEST_F(CompletionHints, ADotInACommentOrAStringOpensNothing) {
  Open();
  TfrmCodeEditor &page = OpenParsed("blink.zeul", Program);
  Main->BuildDriver->SymbolStore = std::make_unique<TKolvaProcessorPic>();
  page.SynEdit1->setFocus();
  page.SetCaret(12, 1);
  const char *const lines[] = {"// turn it on.", "{ see above. }", "  s := 'Done. Next';", "{ first",
                               "  see above. }", "(* one. *)", "x := 1; // off."};
  std::string typed;
  for (const char *line : lines) {
    for (const char *p = line; *p; ++p) {
      Type(std::string(1, *p).c_str());
      if (*p == '.') EXPECT_FALSE(Popups().CompletionVisible()) << line;
    }
    Key(Qt::Key_Return);
    typed += std::string(line) + "\r\n";
  }
  const std::string text = page.Bytes();
  const size_t at = text.find("  count := LIMIT;");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(text.substr(at - typed.size(), typed.size()), typed);
  Type("count.");
  EXPECT_TRUE(Popups().CompletionVisible()) << "after a name the list opens";
  Key(Qt::Key_Escape);
}

TEST_F(CompletionHints, SetBitMarksTheSecondPiece) {
  Open();
  TfrmCodeEditor &page = OpenParsed("blink.zeul", Program);
  page.SynEdit1->setFocus();
  page.SetCaret(12, 1);
  Type("  SetBit(PORTB,");
  Key(Qt::Key_Space, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(Popups().ParamHintVisible());
  EXPECT_EQ(Popups().ParamHintText(), "Register: byte; Position: byte");
  const auto [from, to] = Popups().ParamHintMarked();
  EXPECT_EQ(Popups().ParamHintText().substr(size_t(from), size_t(to - from)), "Position: byte");
  // Leaving the argument list closes the hint.
  Key(Qt::Key_Home);
  EXPECT_FALSE(Popups().ParamHintVisible());

  // "(" opens it 400 ms later; the hint follows the caret's parameter.
  page.SetCaret(13, 1);
  Type("  Wait(");
  Clock.Advance(Milliseconds(TCompletionPopups::ParamHintDelayMs - 1));
  EXPECT_FALSE(Popups().ParamHintVisible());
  Clock.Advance(Milliseconds(1));
  ASSERT_TRUE(Popups().ParamHintVisible());
  EXPECT_EQ(Popups().ParamHintText(), "ticks: byte");
  EXPECT_EQ(Popups().ParamHintMarked().first, 0);
  Type("1, ");
  ASSERT_TRUE(Popups().ParamHintVisible());
  EXPECT_EQ(Popups().ParamHintMarked().first, -1) << "Wait has no second parameter";
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Popups().ParamHintVisible());
}

TEST_F(CompletionHints, WordHintsAboveThePointer) {
  Open();
  TfrmCodeEditor &page = OpenParsed("blink.zeul", Program);
  QLabel &hint = *Popups().WordHint();
  page.OnWordHint("TWENTYONE_CHARS", 100, 80);
  ASSERT_TRUE(hint.isVisible());
  EXPECT_EQ(hint.text(), "TWENTYONE_CHARS...") << "21 characters become 15 and \"...\"";
  EXPECT_EQ(hint.pos(), page.SynEdit1->mapTo(Main.get(), QPoint(100, 45)));
  page.OnWordHint("limit", 100, 80);
  EXPECT_EQ(hint.text(), "LIMIT = 10");
  page.OnWordHint("count", 100, 80);
  EXPECT_EQ(hint.text(), "LIMIT = 10") << "a variable outside a session shows nothing";
  page.OnWordHint("", 0, 0);
  EXPECT_FALSE(hint.isVisible());
  // During a session the debugger front's variables answer.
  TFakeSession session;
  TWatchClass w;
  w.Name = "count";
  w.Address = 0x20;
  w.ValidFrom = w.ValidTo = 0;
  session.Vars.push_back(w);
  Main->DebugSessionInfo = [&session]() -> IDebugSessionInfo * { return &session; };
  Main->SessionActive = true;
  page.OnWordHint("count", 100, 80);
  EXPECT_EQ(hint.text(), "[0x0020] count = 82");
  page.OnWordHint("nothing", 100, 80);
  EXPECT_FALSE(hint.isVisible());
  Main->SessionActive = false;
  // The page's own mouse move reaches the hint.
  page.SynEdit1->show();
  const long pos = page.SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 2UL) + 8;  // in "LIMIT"
  const QPoint at(int(page.SynEdit1->SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, pos)),
                  int(page.SynEdit1->SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, pos)) + 3);
  QTest::mouseMove(page.SynEdit1->viewport(), at);
  ProcessEventsUntil([&] { return hint.isVisible(); }, 2000);
  EXPECT_EQ(hint.text(), "LIMIT = 10");
}

using FindDeclaration = CodeModelWindowsTest;

TEST_F(FindDeclaration, RoutinesLocalsUnitsAndCompiledRoutines) {
  Open();
  const std::string unitFile = Files.Write("lcd.zeul", "unit lcd;\r\n\r\nprocedure Lcd_Out(x: byte);\r\nbegin\r\nend;\r\nend.\r\n");
  Main->Project->SearchPaths.Add(Files.Path() + "/");
  TfrmCodeEditor &page = OpenParsed("blink.zeul", Program);
  struct {
    int Line, Column;  // the caret on the word
    int ToLine, ToColumn;
  } cases[] = {
      {13, 4, 6, 1},    // Wait: column 1 of its heading
      {9, 12, 6, 16},   // ticks: the parameter's own column
      {9, 4, 7, 5},     // left: the local variable
      {12, 13, 3, 7},   // LIMIT
  };
  for (const auto &c : cases) {
    page.SetCaret(c.Line, c.Column);
    Main->Actions().Trigger("actFindDeclaration");
    EXPECT_EQ(page.CaretLine(), c.ToLine) << c.Line << ":" << c.Column;
    EXPECT_EQ(page.CaretColumn(), c.ToColumn) << c.Line << ":" << c.Column;
  }
  // A unit of the uses clause opens its source.
  page.SetCaret(2, 7);
  Main->Actions().Trigger("actFindDeclaration");
  EXPECT_EQ(Page().FullPath, unitFile);
  // A routine of a compiled unit opens its file at the recorded position.
  Main->Pages().ActivatePage(0);
  Main->BuildDriver->SymbolStore = std::make_unique<TKolvaProcessorPic>();
  auto *routine = new TFunction;
  routine->Name = "Lcd_Out";
  routine->FileName = "lcd.zeul";
  routine->DeclPosition = (3 << 16) | 11;
  Main->BuildDriver->SymbolStore->Procedures.Add(routine);
  Page().SetCaret(13, 1);
  Type("  Lcd_Out(1);");
  Key(Qt::Key_Return);
  Page().SetCaret(13, 5);
  Main->Actions().Trigger("actFindDeclaration");
  EXPECT_EQ(Page().FullPath, unitFile);
  EXPECT_EQ(Page().CaretLine(), 3);
  EXPECT_EQ(Page().CaretColumn(), 11);
  // No page: the action is disabled.
  Main->Pages().CloseAllPages();
  Main->StateChanged();
  EXPECT_FALSE(Main->Actions().Action("actFindDeclaration")->isEnabled());
}

// Names are the same in any letter case: a unit whose name two files give
// in other letter case (lcd.zeul beside Lcd.zeul) is neither, as a build
// says; Find Declaration says so too, and opens neither.
TEST_F(FindDeclaration, AUnitOfTwoFilesInOtherLetterCaseOpensNeither) {
  Open();
  Files.Write("lcd.zeul", "unit lcd;\r\nend.\r\n");
  Files.Write("Lcd.zeul", "unit Lcd;\r\nend.\r\n");
  Main->Project->SearchPaths.Add(Files.Path() + "/");
  TfrmCodeEditor &page = OpenParsed("blink.zeul", Program);
  page.SetCaret(2, 7);
  Main->Actions().Trigger("actFindDeclaration");
  EXPECT_EQ(Page().FullPath, Files.Path() + "/blink.zeul");
  EXPECT_EQ(Main->Pages().PageCount(), 1);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Unit 'lcd': Lcd.zeul and lcd.zeul in " + Files.Path() +
                                         "/ differ only in letter case, and a unit's name is the same in any letter "
                                         "case: keep one of them and rename or remove the rest.");
}

TEST_F(FindDeclaration, DeclaredNamesTypedInAnotherCaseAreCorrected) {
  Open();
  TfrmCodeEditor &page = OpenParsed("blink.zeul", Program);
  ASSERT_TRUE(page.AutoCorrectCase);
  page.SynEdit1->setFocus();
  page.SetCaret(13, 1);
  Type("  WAIT(Count); // wait count");
  Key(Qt::Key_Return);
  Type("  s := 'limit ';");
  page.SynEdit1->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
  const std::string bytes = page.Bytes();
  EXPECT_NE(bytes.find("  Wait(count); // wait count"), std::string::npos) << bytes;
  EXPECT_NE(bytes.find("s := 'limit ';"), std::string::npos) << bytes;
}

TEST_F(CodeModelWindowsTest, ExplorerFollowsTheActivePageAndTheActionsWork) {
  Open();
  TCeForm &explorer = Windows().Explorer();
  EXPECT_EQ(explorer.ShownTree(), nullptr);
  TfrmCodeEditor &first = OpenParsed("blink.zeul", Program);
  EXPECT_EQ(explorer.ShownTree(), first.TreeView1.data());
  EXPECT_EQ(first.TreeView1->parentWidget(), explorer.Panel1);
  TfrmCodeEditor &second = OpenParsed("other.zeul", "program o; procedure Q; begin end; begin end.");
  EXPECT_EQ(explorer.ShownTree(), second.TreeView1.data());
  EXPECT_FALSE(first.TreeView1->isVisible());
  Main->Pages().ActivatePage(0);
  EXPECT_EQ(explorer.ShownTree(), first.TreeView1.data());
  EXPECT_EQ(TreeText(*first.TreeView1).substr(0, 15), "uses\r\n\tlcd\r\nmai");

  // Ctrl+L: the routine list of the active page; Enter goes to the line.
  Main->Actions().Trigger("actFrmList");
  TfrmProcsList &list = Windows().RoutineList();
  ASSERT_TRUE(list.isVisible());
  EXPECT_EQ(list.ProcLists->topLevelItemCount(), 2);
  QTest::keyClicks(list.ProcLists, "wa");
  QTest::keyClick(list.ProcLists, Qt::Key_Return);
  EXPECT_FALSE(list.isVisible());
  EXPECT_EQ(Page().CaretLine(), 6);
  Main->Actions().Trigger("actFrmList");
  ASSERT_TRUE(list.isVisible());
  Main->Actions().Trigger("actFrmList");
  EXPECT_FALSE(list.isVisible()) << "a second Ctrl+L closes the list";
  EXPECT_EQ(Main->SettingsIni().ReadInteger("frmMain", "FuncList_Columns_C0", -1), 150);

  // View > Code Explorer shows and hides the dock.
  QDockWidget *dock = Main->ToolWindow("CeForm");
  ASSERT_NE(dock, nullptr);
  const bool shown = dock->isVisible();
  Main->Actions().Trigger("actViewCodeExplorer");
  EXPECT_NE(dock->isVisible(), shown);
  Main->Actions().Trigger("actViewCodeExplorer");
  EXPECT_EQ(dock->isVisible(), shown);
  EXPECT_FALSE(dock->isAreaAllowed(Qt::TopDockWidgetArea));

  // Closing every page leaves no tree in the explorer.
  Main->Pages().CloseAllPages();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(explorer.ShownTree(), nullptr);
}

// "shortcuts.txt" in the data root is this text; regenerate it with
// KOLVA_UPDATE_GOLDEN=1.
TEST(KeyboardHelp, ShippedShortcutsMatchTheActionTable) {
  const std::string text = KeyboardHelpText();
  EXPECT_EQ(text.rfind("File\r\n\tNew: Ctrl+N\r\n", 0), 0u);
  EXPECT_NE(text.find("\tFind Declaration: Ctrl+D\r\n"), std::string::npos);
  EXPECT_NE(text.find("\tRoutine List: Ctrl+L\r\n"), std::string::npos);
  EXPECT_NE(text.find("Editor\r\n\tCode completion: Ctrl+Space\r\n"), std::string::npos);
  const std::string file = std::string(KOLVA_DATA_DIR) + "/shortcuts.txt";
  const char *update = std::getenv("KOLVA_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    ASSERT_TRUE(WriteFileSafely(file, text));
  }
  std::string shipped;
  ASSERT_TRUE(ReadWholeFile(file, shipped)) << file;
  EXPECT_EQ(shipped, text) << "run with KOLVA_UPDATE_GOLDEN=1 to rewrite " << file;
}

TEST_F(CodeModelWindowsTest, ScreenshotOfTheExplorerWithTheCompletionList) {
  Open(true);
  Main->resize(1100, 760);
  const std::string unit = std::string(KOLVA_SOURCE_DIR) + "/examples/timer_usart16/timer_usart16.zeul";
  Main->OpenFile(unit);
  Reparse();
  TfrmCodeEditor &page = Page();
  EXPECT_TRUE(page.ExpandNewTree) << "\"Expand_Code_Explorer\" is on at a first start";
  // After a build, on a new line of the main body: "d" and Ctrl+Space.
  Main->BuildDriver->SymbolStore = std::make_unique<TKolvaProcessorPic>();
  const std::string text = page.Bytes();
  const int line = int(std::count(text.begin(), text.begin() + long(text.find("  ticks := 0;")), '\n')) + 1;
  page.SynEdit1->setFocus();
  page.SetCaret(line, 1);
  Key(Qt::Key_End);
  Key(Qt::Key_Return);
  Type("  d");
  Key(Qt::Key_Space, Qt::ControlModifier);
  ASSERT_TRUE(Popups().CompletionVisible());
  ProcessEventsUntil([] { return false; }, 100);
  const QString dir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");
  QDir().mkpath(dir);
  EXPECT_TRUE(Main->grab().save(dir + "/code_explorer_completion.png"));
  Windows().Explorer().PageControl3->setCurrentIndex(1);
  Windows().Explorer().Edit1->setText("delay");
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(Main->grab().save(dir + "/code_explorer_qhelp.png"));
}

// The example unit with a UTF-8 byte order mark before it: its page shows
// "program first;" on line 1, the explorer lists what it lists for the
// unit without the mark, and a save writes the mark back.
TEST_F(CodeModelWindowsTest, AUnitWithAByteOrderMarkHasTheModelOfTheTextAfterIt) {
  Open();
  std::string unit;
  ASSERT_TRUE(ReadWholeFile(std::string(KOLVA_EXAMPLES_DIR) + "/first/first.zeul", unit));
  TfrmCodeEditor &plain = OpenParsed("plain.zeul", unit);
  const std::string expected = TreeText(*plain.TreeView1);
  ASSERT_NE(expected.find("pattern"), std::string::npos) << expected;
  ASSERT_NE(expected.find("ShowPattern"), std::string::npos) << expected;
  TfrmCodeEditor &marked = OpenParsed("first.zeul", "\xEF\xBB\xBF" + unit);
  EXPECT_EQ(marked.SynEdit1->text(0).trimmed().toStdString(), "program first;");
  EXPECT_EQ(TreeText(*marked.TreeView1), expected);
  EXPECT_TRUE(marked.GetParser().Errors.empty());
  marked.SetCaret(3, 1);
  Type("{ x }");
  Main->Actions().Trigger("actSave");
  EXPECT_EQ(ReadFileBytes(Files.File("first.zeul")), "\xEF\xBB\xBF" + unit.substr(0, unit.find("{ Sets")) + "{ x }" +
                                                          unit.substr(unit.find("{ Sets")));
}
