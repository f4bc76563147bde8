// The editor page: file round trips byte for byte, the reload question,
// the execution line, comments, the Left-arrow rule, gutter texts and
// pictures, line colours, bracket and pair highlighting, auto-correct and
// templates.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTest>
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <set>

#include "QtTestSupport.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/KolvaLexer.h"
#include "editor/unEditorTemplates.h"
#include "editor/unPascalTokenSource.h"
#include "platform/Clock.h"
#include "platform/Presenter.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;
using SB = QsciScintillaBase;

namespace {

class EditorPage : public ::testing::Test {
protected:
  TTempDir Dir;
  THighlighter Pascal{TLanguage::Pascal};
  TScriptedPresenter Presenter;
  TVirtualClock Clock;
  std::unique_ptr<TfrmCodeEditor> Page;

  TfrmCodeEditor &NewPage(const std::string &text = "") {
    Page = std::make_unique<TfrmCodeEditor>();
    Page->SetClock(Clock);
    Page->Model->RunWorker = [](std::function<void()> job) { job(); };
    Page->resize(640, 20 * 16);
    Page->SetHighlighter(&Pascal);
    Page->Presenter = &Presenter;
    Page->ApplicationTitle = "kolvaPascal for PIC";
    Page->show();
    ProcessEventsUntil([] { return false; }, 30);
    if (!text.empty()) Page->SetBytes(text);
    return *Page;
  }
  std::string Numbered(int lines) {
    std::string t;
    for (int i = 1; i <= lines; ++i) t += "line " + std::to_string(i) + "\r\n";
    return t;
  }
  void Select(int line1, int col1, int line2, int col2) {
    const long a = Page->SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)(line1 - 1)) + col1 - 1;
    const long b = Page->SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)(line2 - 1)) + col2 - 1;
    Page->SynEdit1->SendScintilla(SB::SCI_SETSEL, (unsigned long)a, b);
  }
  void Touch(const std::string &file, int secondsLater) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(secondsLater));
  }
};

}  // namespace

TEST_F(EditorPage, FilesRoundTripByteForByte) {
  using namespace std::string_literals;
  const std::string bytes = "crlf\r\nlf only\nlone cr\rhigh \x80\x9F\xA0\xE9\xFF end\r\nnul \0 inside\r\nno end"s;
  ASSERT_NE(bytes.find('\0'), std::string::npos);
  const std::string file = Dir.Write("mixed.zeul", bytes);
  TfrmCodeEditor &page = NewPage();
  ASSERT_FALSE(page.LoadFromFile(file));
  page.SetFileName(file);
  EXPECT_EQ(page.Bytes(), bytes);
  EXPECT_FALSE(page.Modified());
  ASSERT_FALSE(page.SaveToFile());
  std::string back;
  ASSERT_TRUE(ReadWholeFile(file, back));
  EXPECT_EQ(back, bytes);
  // Every byte value survives, also as the only content.
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  const std::string allFile = Dir.Write("all.bin", all);
  ASSERT_FALSE(page.LoadFromFile(allFile));
  ASSERT_FALSE(page.SaveToFile(Dir.File("all2.bin")));
  ASSERT_TRUE(ReadWholeFile(Dir.File("all2.bin"), back));
  EXPECT_EQ(back, all);
}

TEST_F(EditorPage, NewLinesTakeTheFirstLinesEnd) {
  struct TCase {
    std::string Text, Typed;
  } cases[] = {{"a\nb\r\n", "a\n\nb\r\n"}, {"a\r\nb\n", "a\r\n\r\nb\n"}, {"a\rb", "a\r\rb"}, {"ab", "a\r\nb"}};
  for (const TCase &c : cases) {
    const std::string file = Dir.Write("eol.zeul", c.Text);
    TfrmCodeEditor &page = NewPage();
    ASSERT_FALSE(page.LoadFromFile(file));
    page.SetCaret(1, 2);
    QTest::keyClick(page.SynEdit1, Qt::Key_Return);
    EXPECT_EQ(page.Bytes(), c.Typed);
  }
  // A new page writes CR LF.
  TfrmCodeEditor &fresh = NewPage();
  EXPECT_EQ(fresh.LineEnd(), "\r\n");
}

TEST_F(EditorPage, SavingKeepsThePermissionsAndAFailureKeepsTheOldText) {
  const std::string file = Dir.Write("unit.zeul", "old\r\n");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TfrmCodeEditor &page = NewPage();
  ASSERT_FALSE(page.LoadFromFile(file));
  page.SetFileName(file);
  page.SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(3), "new");
  ASSERT_TRUE(page.Modified());
  ASSERT_FALSE(page.SaveToFile());
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(page.Modified());
  // A folder that does not exist: the save fails and the page stays modified.
  page.SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(1), "x");
  EXPECT_TRUE(page.SaveToFile(Dir.File("missing/unit.zeul")));
  EXPECT_TRUE(page.Modified());
  EXPECT_EQ(page.FullPath, file);
}

TEST_F(EditorPage, ReloadYesKeepsTheFirstVisibleLineAndNoAsksNoMoreUntilTheNextChange) {
  const std::string file = Dir.Write("unit.zeul", Numbered(300));
  TfrmCodeEditor &page = NewPage();
  ASSERT_FALSE(page.LoadFromFile(file));
  page.SetFileName(file);
  page.SynEdit1->setFirstVisibleLine(120);
  page.CheckFileChanged();
  EXPECT_TRUE(Presenter.Shown.empty()) << "nothing changed yet";

  std::string changed = Numbered(300);
  changed.replace(0, 6, "LINE 1");
  ASSERT_TRUE(WriteFileSafely(file, changed));
  Touch(file, 10);
  Presenter.Answers = {TModalResult::Yes};
  page.CheckFileChanged();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "\"unit.zeul\" date/time has changed.\r\n\r\nDo you want to reload the file?");
  EXPECT_EQ(Presenter.Shown[0].Caption, "kolvaPascal for PIC");
  EXPECT_EQ(Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo));
  EXPECT_EQ(page.Bytes(), changed);
  EXPECT_EQ(page.SynEdit1->firstVisibleLine(), 120);
  EXPECT_FALSE(page.Modified());

  Touch(file, 20);
  Presenter.Answers = {TModalResult::No};
  page.CheckFileChanged();
  EXPECT_EQ(Presenter.Shown.size(), 2u);
  page.CheckFileChanged();
  page.CheckFileChanged();
  EXPECT_EQ(Presenter.Shown.size(), 2u) << "No: no second question for the same date";
  Touch(file, 30);
  Presenter.Answers = {TModalResult::No};
  page.CheckFileChanged();
  EXPECT_EQ(Presenter.Shown.size(), 3u) << "a new change asks again";

  // Reload without asking, and never.
  page.ReloadOption = 1;
  ASSERT_TRUE(WriteFileSafely(file, "short\r\n"));
  Touch(file, 40);
  page.CheckFileChanged();
  EXPECT_EQ(page.Bytes(), "short\r\n");
  page.ReloadOption = 2;
  ASSERT_TRUE(WriteFileSafely(file, "other\r\n"));
  Touch(file, 50);
  page.CheckFileChanged();
  EXPECT_EQ(page.Bytes(), "short\r\n");
  EXPECT_EQ(Presenter.Shown.size(), 3u);
}

// A page with edits that are not saved is never replaced without asking,
// also with "Reload modified files: Always": the question says what a
// reload discards; No keeps the typed text and its undo steps, Yes reloads
// as one edit that Undo takes back.
TEST_F(EditorPage, APageWithUnsavedEditsIsNeverReloadedWithoutAsking) {
  for (const int option : {0, 1}) {
    SCOPED_TRACE(option == 0 ? "Ask" : "Always");
    const std::string file = Dir.Write("unit.zeul", "program p;\r\nbegin\r\nend.\r\n");
    TfrmCodeEditor &page = NewPage();
    ASSERT_FALSE(page.LoadFromFile(file));
    page.SetFileName(file);
    page.ReloadOption = option;
    page.SetCaret(2, 6);
    page.SynEdit1->SendScintilla(SB::SCI_ADDTEXT, uintptr_t(10), "\r\n  typed;");
    const std::string typed = page.Bytes();
    ASSERT_TRUE(page.Modified());
    Presenter.Shown.clear();

    ASSERT_TRUE(WriteFileSafely(file, "program q;\r\nbegin\r\nend.\r\n"));
    Touch(file, 10);
    Presenter.Answers = {TModalResult::No};
    page.CheckFileChanged();
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Text,
              "\"unit.zeul\" date/time has changed.\r\n\r\nThe page has changes that are not saved: a reload "
              "replaces them with the file's text.\r\n\r\nDo you want to reload the file?");
    EXPECT_EQ(page.Bytes(), typed);
    EXPECT_TRUE(page.Modified());
    EXPECT_TRUE(page.SynEdit1->isUndoAvailable());

    Touch(file, 20);
    Presenter.Answers = {TModalResult::Yes};
    page.CheckFileChanged();
    ASSERT_EQ(Presenter.Shown.size(), 2u);
    EXPECT_EQ(page.Bytes(), "program q;\r\nbegin\r\nend.\r\n");
    EXPECT_FALSE(page.Modified());
    page.SynEdit1->undo();
    EXPECT_EQ(page.Bytes(), typed) << "Undo brings the typed text back";
    EXPECT_TRUE(page.Modified());
  }
}

TEST_F(EditorPage, ExecutionLinePastTheEndAndMinusOne) {
  TfrmCodeEditor &page = NewPage(Numbered(100));
  page.SetExecutionLine(40);
  EXPECT_EQ(page.ExecutionLine, 40);
  EXPECT_EQ(page.CaretLine(), 40);
  EXPECT_EQ(page.GutterPicture(40), 1);
  EXPECT_EQ(page.LineColor(40), 0x0000FF);
  EXPECT_NE(page.SynEdit1->markersAtLine(39), 0u);
  // Past the last line (101 lines with the empty last one): nothing changes.
  page.SetExecutionLine(102);
  EXPECT_EQ(page.ExecutionLine, 40);
  // -1: the mark goes, the caret stays on its line (column 1).
  page.SetCaret(55, 4);
  page.SetExecutionLine(-1);
  EXPECT_EQ(page.ExecutionLine, -1);
  EXPECT_EQ(page.CaretLine(), 55);
  EXPECT_EQ(page.CaretColumn(), 1);
  EXPECT_EQ(page.GutterPicture(40), -1);
  EXPECT_EQ(page.SynEdit1->markersAtLine(39), 0u);
  // A line above the view scrolls it to five lines above it.
  page.SynEdit1->setFirstVisibleLine(60);
  page.SetExecutionLine(30);
  EXPECT_EQ(page.SynEdit1->firstVisibleLine() + 1, 25);
}

TEST_F(EditorPage, CommentAndUncommentTable) {
  struct TCase {
    const char *Name;
    int Style;
    bool Comment;
    std::string Text;
    int L1, C1, L2, C2;  // selection; L1 = 0: none, caret on line C1
    std::string Result;
  } cases[] = {
      {"no selection comments the caret line", 0, true, "a := 1;\r\nb := 2;\r\n", 0, 2, 0, 0,
       "a := 1;\r\n//b := 2;\r\n"},
      {"style 0 wraps the selection", 0, true, "a b c\r\n", 1, 3, 1, 4, "a {b} c\r\n"},
      {"style 2 wraps the selection", 2, true, "a b c\r\n", 1, 3, 1, 4, "a (*b*) c\r\n"},
      {"style 1 slashes each line and keeps its blanks", 1, true, "x\r\ny   \r\nz\r\n", 1, 1, 2, 5,
       "//x\r\n//y   \r\nz\r\n"},
      {"style 0 on lines holding braces takes the other wrap", 0, true, "{ brace } // x\r\nend;\r\nz\r\n", 1, 1, 3,
       1, "(*{ brace } // x\r\nend;*)\r\nz\r\n"},
      {"style 2 on lines holding its closer takes braces", 2, true, "a (*b*)\r\n", 1, 1, 2, 1,
       "{a (*b*)}\r\n"},
      {"both closers: each line gets slashes", 0, true, "{a}\r\n(*b*)\r\n", 1, 1, 3, 1,
       "//{a}\r\n//(*b*)\r\n"},
      {"a text beginning with $ is no directive", 0, true, "$10 + x\r\n", 1, 1, 1, 8, "//$10 + x\r\n"},
      {"style 1 on whole lines keeps the last line end", 1, true, "x\r\ny\r\nz\r\n", 1, 1, 3, 1,
       "//x\r\n//y\r\nz\r\n"},
      {"uncomment the caret line removes only the marker", 0, false, "  // a := 1;  \r\n", 0, 1, 0, 0,
       "   a := 1;  \r\n"},
      {"uncomment keeps the indentation", 0, false, "  //PORTB := pattern;\r\n", 0, 1, 0, 0,
       "  PORTB := pattern;\r\n"},
      {"uncomment keeps a TAB", 1, false, "\t//x;\r\n", 0, 1, 0, 0, "\tx;\r\n"},
      {"uncomment without a marker leaves the line", 0, false, "  a := 1;\r\n", 0, 1, 0, 0, "  a := 1;\r\n"},
      {"style 1 uncomment removes the first slashes", 1, false, "////x\r\n y\r\n", 1, 1, 2, 3,
       "//x\r\n y\r\n"},
      {"style 0 uncomment keeps the text around the pair", 0, false, "pre {word} post\r\n", 1, 1, 1, 16,
       "pre word post\r\n"},
      {"style 2 uncomment keeps the text around the pair", 2, false, "a (*b*) c (*d*)\r\n", 1, 1, 1, 16,
       "a b c (*d*)\r\n"},
      {"style 0 uncomment without a closing marker", 0, false, "a {b c\r\n", 1, 1, 1, 7, "a {b c\r\n"},
  };
  for (const TCase &c : cases) {
    TfrmCodeEditor &page = NewPage(c.Text);
    page.SetCommentStyle(c.Style);
    if (c.L1 == 0)
      page.SetCaret(c.C1, 1);
    else
      Select(c.L1, c.C1, c.L2, c.C2);
    if (c.Comment)
      page.CommentSelection();
    else
      page.UncommentSelection();
    EXPECT_EQ(page.Bytes(), c.Result) << c.Name;
  }
  TfrmCodeEditor &page = NewPage();
  page.SetCommentStyle(7);
  EXPECT_EQ(page.CommentStyle, 0);
  EXPECT_EQ(page.CommentOpen, "{");
  page.SetCommentStyle(1);
  EXPECT_EQ(page.CommentClose, "");
}

// Comment then Uncomment gives the bytes back, whatever the lines hold and
// whatever the style, and Comment leaves the commented text selected. A
// comment of whole lines is read by the Pascal scanner as comment through
// to its end (a brace of the user's never ends it early).
TEST_F(EditorPage, CommentThenUncommentGivesTheBytesBack) {
  const std::vector<std::string> pieces = {"a := 1;", "{ brace }", "// x", "(* star *)", "s := '}';", "'*)'", "$10",
                                           "end;",    "b}",        "*)",   "(*",         "{",        "  ",  "\t",
                                           "x*",      ")",         "{$IFDEF P16}", "//{"};
  TPascalTokenSource scanner;
  uint32_t seed = 12345;
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  TfrmCodeEditor &page = NewPage();
  for (int round = 0; round < 400; ++round) {
    std::string text;
    std::vector<long> lineStarts;
    const int lines = 1 + int(next(4));
    for (int l = 0; l < lines; ++l) {
      lineStarts.push_back(long(text.size()));
      for (uint32_t k = 0, n = 1 + next(3); k < n; ++k) text += pieces[next(uint32_t(pieces.size()))];
      text += "\r\n";
    }
    lineStarts.push_back(long(text.size()));
    const bool wholeLines = next(2) == 0;
    const size_t first = next(uint32_t(lines)), last = first + next(uint32_t(lines - first));
    const long a = wholeLines ? lineStarts[first] : lineStarts[first] + long(next(3));
    const long b = wholeLines ? lineStarts[last + 1] : std::max<long>(a + 1, lineStarts[last + 1] - long(next(4)));
    const int style = int(next(3));
    const std::string selected = text.substr(size_t(a), size_t(b - a));
    SCOPED_TRACE("style " + std::to_string(style) + " on \"" + selected + "\"");
    page.SetBytes(text);
    page.SetCommentStyle(style);
    page.SynEdit1->SendScintilla(SB::SCI_SETSEL, (unsigned long)a, b);
    page.CommentSelection();
    const std::string commented = CommentedText(selected, style);
    ASSERT_EQ(page.Bytes(), text.substr(0, size_t(a)) + commented + text.substr(size_t(b)));
    EXPECT_EQ(page.SynEdit1->SendScintilla(SB::SCI_GETSELECTIONSTART), a);
    EXPECT_EQ(page.SynEdit1->SendScintilla(SB::SCI_GETSELECTIONEND), a + long(commented.size()));
    if (wholeLines) {
      scanner.ResetRangeState();
      scanner.SetLine(commented, 1);
      for (; !scanner.IsLineEnd(); scanner.NextToken())
        EXPECT_TRUE(scanner.TokenKind() == ptkComment || scanner.TokenKind() == ptkSpace)
            << "\"" << scanner.TokenText() << "\" is read as code in \"" << commented << "\"";
    }
    page.UncommentSelection();
    ASSERT_EQ(page.Bytes(), text);
    EXPECT_EQ(page.SynEdit1->SendScintilla(SB::SCI_GETSELECTIONEND), b);
  }
}

TEST_F(EditorPage, CtrlSlashTogglesTheLineAndMovesDown) {
  TfrmCodeEditor &page = NewPage("  a;\r\n  // b;\r\nc;\r\n");
  page.SetCaret(1, 3);
  QTest::keyClick(page.SynEdit1, Qt::Key_Slash, Qt::ControlModifier);
  QTest::keyClick(page.SynEdit1, Qt::Key_Slash, Qt::ControlModifier);
  EXPECT_EQ(page.Bytes(), "//  a;\r\n   b;\r\nc;\r\n");
  EXPECT_EQ(page.CaretLine(), 3);
  EXPECT_EQ(page.CaretColumn(), 1);
  page.SynEdit1->undo();
  EXPECT_EQ(page.Bytes(), "//  a;\r\n  // b;\r\nc;\r\n") << "one undo step per toggle";
}

TEST_F(EditorPage, LeftArrowInColumnOneGoesBehindTheLastCharacterAbove) {
  TfrmCodeEditor &page = NewPage("first  \r\nsecond\r\n");
  page.SetCaret(2, 1);
  QTest::keyClick(page.SynEdit1, Qt::Key_Left);
  EXPECT_EQ(page.CaretLine(), 1);
  EXPECT_EQ(page.CaretColumn(), 8);
  // Column 1 of line 1: nothing special.
  page.SetCaret(1, 1);
  QTest::keyClick(page.SynEdit1, Qt::Key_Left);
  EXPECT_EQ(page.CaretLine(), 1);
  EXPECT_EQ(page.CaretColumn(), 1);
  // Any key clears the message line.
  page.MessageLine = 2;
  page.RefreshMarks();
  EXPECT_EQ(page.LineColor(2), 0x800000);
  QTest::keyClick(page.SynEdit1, Qt::Key_Right);
  EXPECT_EQ(page.MessageLine, -1);
  EXPECT_EQ(page.LineColor(2), -1);
}

TEST_F(EditorPage, GutterTextsPicturesAndLineColours) {
  EXPECT_EQ(TfrmCodeEditor::GutterText(5, 1), "5");
  EXPECT_EQ(TfrmCodeEditor::GutterText(10, 1), "10");
  EXPECT_EQ(TfrmCodeEditor::GutterText(7, 7), "7");
  EXPECT_EQ(TfrmCodeEditor::GutterText(7, 1), "\xB7");
  TfrmCodeEditor &page = NewPage(Numbered(30));
  page.SetCaret(3, 1);
  page.RefreshGutter();
  EXPECT_EQ(page.MarginTextOf(3), "3");
  EXPECT_EQ(page.MarginTextOf(4), "\xB7");
  EXPECT_EQ(page.MarginTextOf(5), "5");
  page.SetCaret(4, 1);
  page.RefreshGutter();
  EXPECT_EQ(page.MarginTextOf(3), "\xB7") << "the old caret line goes back to its bullet";
  EXPECT_EQ(page.MarginTextOf(4), "4");

  auto mark = [](TEditorLines &list, int line) {
    auto *info = new TLineInfo;
    info->Line = line;
    list.AddObject(std::to_string(line), info);
  };
  mark(*page.CodeLines, 2);
  mark(*page.CodeLines, 3);
  mark(*page.Breakpoints, 3);
  mark(*page.Breakpoints, 4);
  page.MessageLine = 6;
  page.RefreshMarks();
  struct TCase {
    int Line, Picture;
    int32_t Color;
  } cases[] = {{2, 0, -1}, {3, 3, 0xFF0000}, {4, 4, 0x800000}, {6, -1, 0x800000}, {7, -1, -1}};
  for (const TCase &c : cases) {
    EXPECT_EQ(page.GutterPicture(c.Line), c.Picture) << c.Line;
    EXPECT_EQ(page.LineColor(c.Line), c.Color) << c.Line;
    EXPECT_EQ(page.SynEdit1->markersAtLine(c.Line - 1) != 0, c.Picture >= 0 || c.Color >= 0) << c.Line;
  }
  EXPECT_NE(page.FindBreakpoint(4), nullptr);
  EXPECT_EQ(page.FindCodeLine(4), nullptr);
  // The execution point wins over the breakpoint.
  page.SetExecutionLine(3);
  EXPECT_EQ(page.GutterPicture(3), 1);
  EXPECT_EQ(page.LineColor(3), 0x0000FF);
  // A gutter click calls OnGutterClick.
  int clicks = 0;
  page.OnGutterClick = [&clicks] { ++clicks; };
  emit page.SynEdit1->marginClicked(0, 5, Qt::NoModifier);
  EXPECT_EQ(clicks, 1);
}

TEST_F(EditorPage, BracketsAndPairsAreHighlightedUnlessTheLineHasAParseError) {
  TfrmCodeEditor &page = NewPage("begin\r\n  x := (a + b);\r\nend;\r\n");
  page.SetCaret(2, 8);  // before "("
  page.UpdateHighlights();
  EXPECT_TRUE(page.HighlightRanges().empty()) << "an edit waits for its parse";
  Clock.Advance(TBackgroundParse::ParseDelay);
  ASSERT_TRUE(ProcessEventsUntil([&] { return page.Model->ParsesFinished() == 1; }));
  page.UpdateHighlights();
  ASSERT_EQ(page.HighlightRanges().size(), 2u);
  const long line2 = page.SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 1UL);
  EXPECT_EQ(page.HighlightRanges()[0].first, line2 + 7);
  EXPECT_EQ(page.HighlightRanges()[1].first, line2 + 13);
  page.HighlightBrackets = false;
  page.UpdateHighlights();
  EXPECT_TRUE(page.HighlightRanges().empty()) << "a bracket at the caret shows nothing else";

  // The parse found the begin/end pair; its "\".\" expected" on line 3 aside,
  // the pair is drawn.
  ASSERT_EQ(page.GetParser().Pairs.size(), 1u);
  ASSERT_TRUE(page.GetParser().HasErrorOnLine(3));
  page.GetParser().Errors.clear();
  page.SetCaret(3, 1);
  page.UpdateHighlights();
  ASSERT_EQ(page.HighlightRanges().size(), 2u);
  EXPECT_EQ(page.HighlightRanges()[0], (std::pair<long, long>{page.SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 2UL), 3}));
  EXPECT_EQ(page.HighlightRanges()[1], (std::pair<long, long>{0, 5}));
  page.GotoMatchingDelimiter();
  EXPECT_EQ(page.CaretLine(), 1);
  page.SelectToMatchingDelimiter();
  EXPECT_EQ(page.SynEdit1->selectedText().toStdString(), "begin\r\n  x := (a + b);\r\nend");

  page.SetCaret(2, 8);
  page.HighlightBrackets = true;
  page.GetParser().Errors.push_back({8, 2, 1});
  page.UpdateHighlights();
  EXPECT_TRUE(page.HighlightRanges().empty());
}

TEST_F(EditorPage, AutoCorrectFixesCaseAtWordEndButNotInCommentsOrStrings) {
  TAutoCorrect correct;
  correct.Enabled = true;
  correct.Add("portb", "PORTB");
  TfrmCodeEditor &page = NewPage("\r\n");
  page.AutoCorrect = &correct;
  page.SetCaret(1, 1);
  QTest::keyClicks(page.SynEdit1, "portb := 1; { portb } s := 'portb ';");
  page.SynEdit1->SendScintilla(SB::SCI_COLOURISE, 0UL, -1L);
  EXPECT_EQ(page.Bytes(), "PORTB := 1; { portb } s := 'portb ';\r\n");
  correct.Enabled = false;
  QTest::keyClicks(page.SynEdit1, " portb;");
  EXPECT_EQ(page.Bytes(), "PORTB := 1; { portb } s := 'portb '; portb;\r\n");
}

TEST_F(EditorPage, CtrlJExpandsATemplateWithTheCaretAtTheMark) {
  TAutoCompleteTemplates templates;
  templates.LoadFromText("[begin | block]\r\nbegin\r\n  |\r\nend;\r\n\r\n[x | none]\r\nab\r\n\r\n");
  ASSERT_EQ(templates.Items().size(), 2u);
  EXPECT_EQ(templates.Items()[0].Description, "block");
  TfrmCodeEditor &page = NewPage("  begin\n");
  page.AutoComplete = &templates;
  page.SetCaret(1, 8);
  QTest::keyClick(page.SynEdit1, Qt::Key_J, Qt::ControlModifier);
  EXPECT_EQ(page.Bytes(), "  begin\n    \n  end;\n") << "the page's line end and the key's indent";
  EXPECT_EQ(page.CaretLine(), 2);
  EXPECT_EQ(page.CaretColumn(), 5);
  // An unknown word stays.
  page.SetBytes("nothing");
  page.SetCaret(1, 8);
  QTest::keyClick(page.SynEdit1, Qt::Key_J, Qt::ControlModifier);
  EXPECT_EQ(page.Bytes(), "nothing");
}

TEST_F(EditorPage, TabIndentsAndShiftTabUnindentsTheSelectedLines) {
  TfrmCodeEditor &page = NewPage("a\r\nb\r\nc\r\n");
  page.SynEdit1->setIndentationWidth(2);
  Select(1, 1, 2, 2);
  QTest::keyClick(page.SynEdit1, Qt::Key_Tab);
  EXPECT_EQ(page.Bytes(), "  a\r\n  b\r\nc\r\n");
  Select(2, 1, 3, 1);  // ends at the start of line 3: only line 2
  QTest::keyClick(page.SynEdit1, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(page.Bytes(), "  a\r\nb\r\nc\r\n");
  // A selection inside one line is indented too, not replaced.
  Select(1, 3, 1, 4);
  QTest::keyClick(page.SynEdit1, Qt::Key_Tab);
  EXPECT_EQ(page.Bytes(), "    a\r\nb\r\nc\r\n");
}

// Tab and Shift+Tab on selected lines keep each line's kind of white
// space: a line that begins with a TAB gets and loses one TAB, others blanks;
// empty lines stay empty. Tab then Shift+Tab gives the bytes back, also twice
// over (the selection keeps its lines), and each is one undo step.
TEST_F(EditorPage, BlockIndentKeepsEachLinesWhiteSpaceAndGivesTheBytesBack) {
  const std::string text = "\tx := 1;\r\n  y := 2;\r\n\r\nz;\r\n\t  w;\r\nafter\r\n";
  TfrmCodeEditor &page = NewPage(text);
  Select(1, 1, 6, 1);
  QTest::keyClick(page.SynEdit1, Qt::Key_Tab);
  const std::string blanks(8, ' ');
  const std::string indented = "\t\tx := 1;\r\n" + blanks + "  y := 2;\r\n\r\n" + blanks + "z;\r\n\t\t  w;\r\nafter\r\n";
  EXPECT_EQ(page.Bytes(), indented);
  QTest::keyClick(page.SynEdit1, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(page.Bytes(), text);
  QTest::keyClick(page.SynEdit1, Qt::Key_Tab);
  QTest::keyClick(page.SynEdit1, Qt::Key_Tab);
  QTest::keyClick(page.SynEdit1, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(page.Bytes(), indented);
  page.SynEdit1->undo();
  EXPECT_EQ(page.Bytes(), "\t\t\tx := 1;\r\n" + blanks + blanks + "  y := 2;\r\n\r\n" + blanks + blanks +
                              "z;\r\n\t\t\t  w;\r\nafter\r\n")
      << "one undo step per key";
  page.SynEdit1->undo();
  page.SynEdit1->undo();
  EXPECT_EQ(page.Bytes(), text);
  // Unindent takes at most one indent of blanks, and nothing from a line
  // without white space in front.
  TfrmCodeEditor &other = NewPage("          ten;\r\nnone;\r\n   three;\r\n");
  Select(1, 1, 3, 4);
  QTest::keyClick(other.SynEdit1, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(other.Bytes(), "  ten;\r\nnone;\r\nthree;\r\n");
}

TEST_F(EditorPage, ProgramSkeleton) {
  TfrmCodeEditor &page = NewPage();
  page.WriteProgramSkeleton();
  EXPECT_EQ(page.Bytes(), "program ;\r\n\r\nbegin\r\n\r\nend.");
  EXPECT_EQ(page.CaretLine(), 4);
}

// Marks follow the text of their lines: an edit that adds or removes lines
// moves the breakpoints, the code-line marks and the execution line with
// their lines' text; a mark whose text went goes (two that come onto one
// line are one); the lines the last build compiled are kept (0 for a line
// written since) and a new text as a whole keeps the marks' numbers. The
// gutter shows each mark where its list has it.
TEST_F(EditorPage, MarksFollowTheTextOfTheirLines) {
  struct TCase {
    const char *Name;
    std::function<void(TfrmCodeEditor &)> Edit;
    std::vector<int> Breakpoints;  // lines of the marks on 3, 5 and 7 after the edit
    std::vector<TLineMove> Moves;  // what OnBreakpointsMoved reports
    int Execution;                 // the execution line (on 5 before)
    std::vector<int> Built;        // BuiltLine of lines 1 to 8
  } cases[] = {
      {"a line break typed at the start of line 5",
       [](TfrmCodeEditor &p) {
         p.SetCaret(5, 1);
         QTest::keyClick(p.SynEdit1, Qt::Key_Return);
       },
       {3, 6, 8}, {{5, 6}, {7, 8}}, 6, {1, 2, 3, 4, 0, 5, 6, 7}},
      {"a line break typed at the end of line 5",
       [](TfrmCodeEditor &p) {
         p.SetCaret(5, 7);
         QTest::keyClick(p.SynEdit1, Qt::Key_Return);
       },
       {3, 5, 8}, {{7, 8}}, 5, {1, 2, 3, 4, 5, 0, 6, 7}},
      {"lines 1 and 2 deleted",
       [](TfrmCodeEditor &p) { p.SynEdit1->SendScintilla(SB::SCI_DELETERANGE, 0UL, p.SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 2UL)); },
       {1, 3, 5}, {{3, 1}, {5, 3}, {7, 5}}, 3, {3, 4, 5, 6, 7, 8, 9, 10}},
      {"line 5 deleted",
       [](TfrmCodeEditor &p) {
         p.SynEdit1->SendScintilla(SB::SCI_DELETERANGE, (unsigned long)p.SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, 4UL),
                                   6L + 2L);
       },
       {3, 6}, {{5, 0}, {7, 6}}, -1, {1, 2, 3, 4, 6, 7, 8, 9}},
      {"line 4 joined to line 3 (Delete at its end)",
       [](TfrmCodeEditor &p) {
         p.SetCaret(3, 7);
         QTest::keyClick(p.SynEdit1, Qt::Key_Delete);
       },
       {3, 4, 6}, {{5, 4}, {7, 6}}, 4, {1, 2, 3, 5, 6, 7, 8, 9}},
      {"line 5 joined to line 4 (Backspace at its start): one mark",
       [](TfrmCodeEditor &p) {
         p.SetCaret(5, 1);
         QTest::keyClick(p.SynEdit1, Qt::Key_Backspace);
         p.SetCaret(4, 1);
         QTest::keyClick(p.SynEdit1, Qt::Key_Backspace);
       },
       {3, 5}, {{5, 4}, {7, 6}, {4, 0}, {6, 5}}, 3, {1, 2, 3, 6, 7, 8, 9, 10}},
      {"a new text as a whole", [](TfrmCodeEditor &p) { p.SetBytes("x\r\n" + std::string(40, '\n')); },
       {3, 5, 7}, {}, 5, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TfrmCodeEditor &page = NewPage(Numbered(12));
    std::vector<TLineMove> moves;
    page.OnBreakpointsMoved = [&](const std::vector<TLineMove> &m) { moves.insert(moves.end(), m.begin(), m.end()); };
    for (int line : {3, 5, 7}) {
      auto *info = new TLineInfo;
      info->Line = line;
      info->Kind = 1;
      page.Breakpoints->AddObject(std::to_string(line), info);
    }
    page.SetExecutionLine(5);
    c.Edit(page);
    std::vector<int> lines, gutter;
    for (int i = 0; i < page.Breakpoints->Count(); ++i) lines.push_back(page.Breakpoints->Info(i)->Line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, c.Breakpoints);
    // The gutter's pictures: the breakpoints, and the execution point.
    std::vector<int> pictures = c.Breakpoints;
    if (c.Execution > 0) pictures.push_back(c.Execution);
    std::sort(pictures.begin(), pictures.end());
    pictures.erase(std::unique(pictures.begin(), pictures.end()), pictures.end());
    for (int line = 1; line <= page.LineCount(); ++line)
      if (page.SynEdit1->markersAtLine(line - 1) & ((1u << 1) | (1u << 3) | (1u << 4))) gutter.push_back(line);
    EXPECT_EQ(gutter, pictures) << "the gutter";
    std::vector<std::pair<int, int>> reported, expected;
    for (const TLineMove &m : moves) reported.emplace_back(m.From, m.To);
    for (const TLineMove &m : c.Moves) expected.emplace_back(m.From, m.To);
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(page.ExecutionLine, c.Execution);
    std::vector<int> built;
    for (int line = 1; line <= 8; ++line) built.push_back(page.BuiltLine(line));
    EXPECT_EQ(built, c.Built);
    for (int line = 1; line <= 8; ++line)
      if (c.Built[size_t(line - 1)] > 0) EXPECT_EQ(page.LineOfBuiltLine(c.Built[size_t(line - 1)]), line);
    page.TakeTextAsBuilt();
    EXPECT_EQ(page.BuiltLine(2), 2);
  }
}

// A mark belongs to the text of the statement that was built on its line,
// not to the line number where an edit splits or joins lines: the part of a
// split line that holds only text typed since the build (and blanks) is a
// new line, without code, breakpoint or arrow, and the part that holds the
// built text keeps them; joining a typed line with the statement's line, or
// undoing the split, brings them back to the joined line. Each case starts
// from a built text with a breakpoint, the execution arrow and a code mark
// on "  total := total + 2;" (line 5) and code marks on lines 4 and 6.
TEST_F(EditorPage, MarksStayWithTheBuiltStatementWhenItsLineIsSplitOrJoined) {
  const std::string text =
      "program p;\r\nvar total: byte;\r\nbegin\r\n  total := 0;\r\n  total := total + 2;\r\n  total := total + 3;\r\nend.\r\n";
  auto key = [](TfrmCodeEditor &p, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(p.SynEdit1, Qt::Key(k), mods); };
  // Home on the statement's line: the caret goes to its first non-blank.
  auto typedAtFirstNonBlank = [key](TfrmCodeEditor &p, const char *typed) {
    p.SetCaret(5, 1);
    key(p, Qt::Key_Home);
    QTest::keyClicks(p.SynEdit1, typed);
  };
  auto typedAndSplit = [&](TfrmCodeEditor &p) {
    typedAtFirstNonBlank(p, "gflag := false;");
    key(p, Qt::Key_Return);
  };
  auto paste = [key](TfrmCodeEditor &p) {
    QApplication::clipboard()->setText(QStringLiteral("a := 1;\r\nb := 2;\r\n"));
    key(p, Qt::Key_V, Qt::ControlModifier);
  };
  struct TCase {
    const char *Name;
    std::function<void(TfrmCodeEditor &)> Edit;
    int Statement;           // the line that holds the statement's text after the edit
    std::vector<int> Code;   // code-line marks after the edit
    std::vector<int> Built;  // BuiltLine of lines 1 to 8
  } cases[] = {
      {"Home, typed text and Enter", typedAndSplit, 6, {4, 6, 7}, {1, 2, 3, 4, 0, 5, 6, 7}},
      {"Home and Enter (the typed text is the line's indentation only)",
       [key](TfrmCodeEditor &p) {
         p.SetCaret(5, 1);
         key(p, Qt::Key_Home);
         key(p, Qt::Key_Return);
       },
       6, {4, 6, 7}, {1, 2, 3, 4, 0, 5, 6, 7}},
      {"Enter at column 1",
       [key](TfrmCodeEditor &p) {
         p.SetCaret(5, 1);
         key(p, Qt::Key_Return);
       },
       6, {4, 6, 7}, {1, 2, 3, 4, 0, 5, 6, 7}},
      {"Enter in the middle of the statement",
       [key](TfrmCodeEditor &p) {
         p.SetCaret(5, 12);
         key(p, Qt::Key_Return);
       },
       5, {4, 5, 7}, {1, 2, 3, 4, 5, 0, 6, 7}},
      {"Enter in the middle of the typed text",
       [&](TfrmCodeEditor &p) {
         typedAtFirstNonBlank(p, "gflag := false;");
         for (int i = 0; i < 6; ++i) key(p, Qt::Key_Left);
         key(p, Qt::Key_Return);
       },
       6, {4, 6, 7}, {1, 2, 3, 4, 0, 5, 6, 7}},
      {"text typed behind the statement and Enter in front of it",
       [key](TfrmCodeEditor &p) {
         p.SetCaret(5, 1);
         key(p, Qt::Key_End);
         QTest::keyClicks(p.SynEdit1, " x := 1;");
         for (int i = 0; i < 8; ++i) key(p, Qt::Key_Left);
         key(p, Qt::Key_Return);
       },
       5, {4, 5, 7}, {1, 2, 3, 4, 5, 0, 6, 7}},
      {"paste of several lines at the first non-blank",
       [&](TfrmCodeEditor &p) {
         p.SetCaret(5, 1);
         key(p, Qt::Key_Home);
         paste(p);
       },
       7, {4, 7, 8}, {1, 2, 3, 4, 0, 0, 5, 6}},
      {"typed text, then a paste of several lines",
       [&](TfrmCodeEditor &p) {
         typedAtFirstNonBlank(p, "x := 0; ");
         paste(p);
       },
       7, {4, 7, 8}, {1, 2, 3, 4, 0, 0, 5, 6}},
      {"the typing and the split undone (one step)",
       [&](TfrmCodeEditor &p) {
         typedAndSplit(p);
         key(p, Qt::Key_Z, Qt::ControlModifier);
       },
       5, {4, 5, 6}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"the typing and the split undone (one step) and redone",
       [&](TfrmCodeEditor &p) {
         typedAndSplit(p);
         key(p, Qt::Key_Z, Qt::ControlModifier);
         key(p, Qt::Key_Y, Qt::ControlModifier);
       },
       6, {4, 6, 7}, {1, 2, 3, 4, 0, 5, 6, 7}},
      {"the typed line joined with the statement (Delete at its end)",
       [&](TfrmCodeEditor &p) {
         typedAndSplit(p);
         p.SetCaret(5, 1);
         key(p, Qt::Key_End);
         key(p, Qt::Key_Delete);
       },
       5, {4, 5, 6}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"the statement joined to the typed line (Backspace at its start)",
       [&](TfrmCodeEditor &p) {
         typedAndSplit(p);
         p.SetCaret(6, 1);
         key(p, Qt::Key_Backspace);
       },
       5, {4, 5, 6}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"a line typed above the statement joined with it (Delete at its end)",
       [&](TfrmCodeEditor &p) {
         p.SetCaret(5, 1);
         key(p, Qt::Key_Return);
         p.SetCaret(5, 1);
         QTest::keyClicks(p.SynEdit1, "  gflag := false;");
         key(p, Qt::Key_Delete);
       },
       5, {4, 5, 6}, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"the typed line and the line break in front of the statement deleted as a selection",
       [&](TfrmCodeEditor &p) {
         typedAndSplit(p);
         Select(5, 1, 6, 1);
         key(p, Qt::Key_Delete);
       },
       5, {4, 5, 6}, {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TfrmCodeEditor &page = NewPage(text);
    std::vector<TLineMove> moves;
    page.OnBreakpointsMoved = [&](const std::vector<TLineMove> &m) { moves.insert(moves.end(), m.begin(), m.end()); };
    auto *bp = new TLineInfo;
    bp->Line = 5;
    bp->Kind = 1;
    page.Breakpoints->AddObject("5", bp);
    for (int line : {4, 5, 6}) {
      auto *info = new TLineInfo;
      info->Line = line;
      info->Kind = 0;
      page.CodeLines->AddObject(std::to_string(line), info);
    }
    page.SetExecutionLine(5);
    c.Edit(page);
    ASSERT_NE(page.LineCount(), 0);
    EXPECT_NE(page.SynEdit1->text(c.Statement - 1).toStdString().find("total :="), std::string::npos)
        << page.Bytes();
    ASSERT_EQ(page.Breakpoints->Count(), 1);
    EXPECT_EQ(page.Breakpoints->Info(0)->Line, c.Statement);
    EXPECT_EQ(page.Breakpoints->Strings(0), "5") << "the breakpoint keeps the line the debugger knows";
    std::vector<int> code;
    for (int i = 0; i < page.CodeLines->Count(); ++i) code.push_back(page.CodeLines->Info(i)->Line);
    std::sort(code.begin(), code.end());
    EXPECT_EQ(code, c.Code);
    EXPECT_EQ(page.ExecutionLine, c.Statement);
    // What OnBreakpointsMoved reported leads from line 5 to the statement.
    int reported = 5;
    for (const TLineMove &m : moves)
      if (m.From == reported) reported = m.To;
    EXPECT_EQ(reported, c.Statement);
    EXPECT_EQ(page.SynEdit1->markersAtLine(c.Statement - 1) & (1u << 1), 1u << 1) << "the arrow in the gutter";
    std::vector<int> built;
    for (int line = 1; line <= 8; ++line) built.push_back(page.BuiltLine(line));
    EXPECT_EQ(built, c.Built);
    EXPECT_EQ(page.LineOfBuiltLine(5), c.Statement);
  }
}

// A line whose text is a compiled line's text again, in its place (between
// the lines that hold the compiled lines around it), is that compiled line
// again: whatever the edits that took it away and brought it back, it
// gives the compiled line (so a breakpoint set there stops and shows code),
// and the breakpoint that went with it comes back with its key. A line with
// a compiled line's text in another place is not that line. Each case starts
// from a built text with a breakpoint on "  total := total + 2;" (line 5).
TEST_F(EditorPage, ALineBackInItsPlaceIsItsCompiledLineAgain) {
  const std::string text =
      "program p;\r\nvar total: byte;\r\nbegin\r\n  total := 0;\r\n  total := total + 2;\r\n  total := total + 3;\r\n"
      "  total := total + 4;\r\nend.\r\n";
  auto key = [](TfrmCodeEditor &p, int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(p.SynEdit1, Qt::Key(k), mods);
  };
  // Home Home and Shift+Down (`lines` times) from `line`, as a user selects
  // whole lines, then Ctrl+X.
  auto cut = [&](TfrmCodeEditor &p, int line, int lines) {
    p.SetCaret(line, 1);
    key(p, Qt::Key_Home);
    key(p, Qt::Key_Home);
    for (int i = 0; i < lines; ++i) key(p, Qt::Key_Down, Qt::ShiftModifier);
    key(p, Qt::Key_X, Qt::ControlModifier);
  };
  auto paste = [&](TfrmCodeEditor &p, int line) {
    p.SetCaret(line, 1);
    key(p, Qt::Key_V, Qt::ControlModifier);
  };
  auto undo = [&](TfrmCodeEditor &p) { key(p, Qt::Key_Z, Qt::ControlModifier); };
  auto redo = [&](TfrmCodeEditor &p) { key(p, Qt::Key_Y, Qt::ControlModifier); };
  struct TCase {
    const char *Name;
    std::function<void(TfrmCodeEditor &)> Edit;
    std::vector<int> Built;  // BuiltLine of lines 1 to 9
    int Breakpoint;          // the line of the breakpoint keyed "5" (0: none)
  } cases[] = {
      {"Ctrl+X and Ctrl+Z", [&](TfrmCodeEditor &p) {
         cut(p, 5, 1);
         undo(p);
       }, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"the line cut and pasted back where it was",
       [&](TfrmCodeEditor &p) {
         cut(p, 5, 1);
         paste(p, 5);
       }, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"two lines cut, pasted, the paste undone and redone",
       [&](TfrmCodeEditor &p) {
         cut(p, 4, 2);
         paste(p, 4);
         undo(p);
         redo(p);
       }, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"two lines cut, pasted below, both undone",
       [&](TfrmCodeEditor &p) {
         cut(p, 4, 2);
         paste(p, 6);
         undo(p);
         undo(p);
       }, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"cut from the end of the line above (Shift+Down, Shift+End) and undone",
       [&](TfrmCodeEditor &p) {
         p.SetCaret(4, 1);
         key(p, Qt::Key_End);
         key(p, Qt::Key_Down, Qt::ShiftModifier);
         key(p, Qt::Key_End, Qt::ShiftModifier);
         key(p, Qt::Key_X, Qt::ControlModifier);
         undo(p);
       },
       {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"joined to the line above (Backspace) and split again (Return)",
       [&](TfrmCodeEditor &p) {
         p.SetCaret(5, 1);
         key(p, Qt::Key_Backspace);
         key(p, Qt::Key_Return);
       },
       {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"deleted, then typed again in its place",
       [&](TfrmCodeEditor &p) {
         Select(5, 1, 6, 1);
         key(p, Qt::Key_Delete);
         p.SetCaret(5, 1);
         QTest::keyClicks(p.SynEdit1, "  total := total + 2;");
         key(p, Qt::Key_Return);
       },
       {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"a line typed and the line cut, then both undone",
       [&](TfrmCodeEditor &p) {
         p.SetCaret(3, 1);
         key(p, Qt::Key_End);
         key(p, Qt::Key_Return);
         QTest::keyClicks(p.SynEdit1, "x := 1;");
         cut(p, 6, 1);
         undo(p);
         p.SetCaret(4, 1);
         key(p, Qt::Key_Home);
         key(p, Qt::Key_Down, Qt::ShiftModifier);
         key(p, Qt::Key_Delete);
       },
       {1, 2, 3, 4, 5, 6, 7, 8, 9}, 5},
      {"a typed line stays between: the line comes back below it",
       [&](TfrmCodeEditor &p) {
         cut(p, 5, 1);
         p.SetCaret(5, 1);
         QTest::keyClicks(p.SynEdit1, "x := 1;");
         key(p, Qt::Key_Return);
         paste(p, 6);
       },
       {1, 2, 3, 4, 0, 5, 6, 7, 8}, 6},
      {"the line pasted in another place is not the compiled line",
       [&](TfrmCodeEditor &p) {
         cut(p, 5, 1);
         paste(p, 6);
       },
       {1, 2, 3, 4, 6, 0, 7, 8, 9}, 0},
      {"its text typed in another place is not the compiled line",
       [&](TfrmCodeEditor &p) {
         Select(5, 1, 6, 1);
         key(p, Qt::Key_Delete);
         p.SetCaret(7, 1);
         QTest::keyClicks(p.SynEdit1, "  total := total + 2;");
         key(p, Qt::Key_Return);
       },
       {1, 2, 3, 4, 6, 7, 0, 8, 9}, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TfrmCodeEditor &page = NewPage(text);
    std::vector<TLineMove> moves;
    page.OnBreakpointsMoved = [&](const std::vector<TLineMove> &m) { moves.insert(moves.end(), m.begin(), m.end()); };
    int back = 0;
    page.OnBuiltLinesBack = [&] { ++back; };
    auto *bp = new TLineInfo;
    bp->Line = 5;
    bp->Kind = 1;
    page.Breakpoints->AddObject("5", bp);
    c.Edit(page);
    std::vector<int> built;
    for (int line = 1; line <= 9; ++line) built.push_back(page.BuiltLine(line));
    EXPECT_EQ(built, c.Built) << page.Bytes();
    for (int line = 1; line <= 9; ++line)
      if (c.Built[size_t(line - 1)] > 0) EXPECT_EQ(page.LineOfBuiltLine(c.Built[size_t(line - 1)]), line);
    if (c.Breakpoint == 0) {
      EXPECT_EQ(page.Breakpoints->Count(), 0);
      continue;
    }
    ASSERT_EQ(page.Breakpoints->Count(), 1);
    EXPECT_EQ(page.Breakpoints->Info(0)->Line, c.Breakpoint);
    EXPECT_EQ(page.Breakpoints->Strings(0), "5");
    EXPECT_EQ(page.GutterPicture(c.Breakpoint), 4) << "drawn (no code marks on this page)";
    // What OnBreakpointsMoved reported leads from line 5 to it.
    int reported = 5;
    for (const TLineMove &m : moves)
      if (m.From == reported) reported = m.To;
      else if (m.From == 0 && reported == 0) reported = m.To;
    EXPECT_EQ(reported, c.Breakpoint);
    EXPECT_GT(back, 0) << "OnBuiltLinesBack was not called";
  }
}

// Whatever the edits, undoing them all gives the built text back, and with
// it every compiled line on its own line and every breakpoint on its line
// with its key: random edits (lines typed, deleted, cut and pasted,
// joined), some undone and redone on the way, then all undone.
TEST_F(EditorPage, UndoingEveryEditGivesEveryCompiledLineItsLine) {
  std::string text;
  for (int i = 1; i <= 30; ++i) text += (i % 7 == 0 ? std::string() : "  v" + std::to_string(i % 5) + " := " + std::to_string(i) + ";") + "\r\n";
  std::mt19937 random(20240611);
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TfrmCodeEditor &page = NewPage(text);
    for (int line : {3, 9, 10, 22}) {
      auto *bp = new TLineInfo;
      bp->Line = line;
      bp->Kind = 1;
      page.Breakpoints->AddObject(std::to_string(line), bp);
    }
    page.SynEdit1->SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
    auto position = [&](int line, int column) {
      return page.SynEdit1->SendScintilla(SB::SCI_POSITIONFROMLINE, (unsigned long)(line - 1)) + column;
    };
    for (int step = 0; step < 12; ++step) {
      const int lines = page.LineCount();
      const int line = 1 + pick(lines), column = pick(3);
      const long at = std::min<long>(position(line, column), page.SynEdit1->SendScintilla(SB::SCI_GETLENGTH));
      switch (pick(6)) {
        case 0: {  // typed text, maybe with a line break
          const std::string typed = pick(2) ? "x := 1;\r\n" : "y";
          page.SynEdit1->SendScintilla(SB::SCI_INSERTTEXT, (unsigned long)at, typed.c_str());
          break;
        }
        case 1: {  // whole lines deleted
          const int n = 1 + pick(3);
          const long from = position(line, 0), to = position(std::min(lines, line + n), 0);
          if (to > from) page.SynEdit1->SendScintilla(SB::SCI_DELETERANGE, (unsigned long)from, to - from);
          break;
        }
        case 2: {  // lines cut and pasted elsewhere
          const long from = position(line, 0), to = position(std::min(lines, line + 1 + pick(2)), 0);
          if (to <= from) break;
          page.SynEdit1->SendScintilla(SB::SCI_SETSEL, (unsigned long)from, to);
          page.SynEdit1->cut();
          const int target = 1 + pick(page.LineCount());
          page.SetCaret(target, 1);
          page.SynEdit1->paste();
          break;
        }
        case 3:  // a line joined to the one above
          if (line > 1) page.SynEdit1->SendScintilla(SB::SCI_DELETERANGE, (unsigned long)(position(line, 0) - 2), 2L);
          break;
        case 4:
          page.SynEdit1->undo();
          break;
        default:
          page.SynEdit1->redo();
          break;
      }
    }
    while (page.SynEdit1->isUndoAvailable()) page.SynEdit1->undo();
    ASSERT_EQ(page.Bytes(), text);
    for (int line = 1; line <= page.LineCount(); ++line) EXPECT_EQ(page.BuiltLine(line), line);
    std::vector<std::pair<int, std::string>> marks;
    for (int i = 0; i < page.Breakpoints->Count(); ++i)
      marks.emplace_back(page.Breakpoints->Info(i)->Line, page.Breakpoints->Strings(i));
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, (std::vector<std::pair<int, std::string>>{{3, "3"}, {9, "9"}, {10, "10"}, {22, "22"}}));
  }
}

// A UTF-8 byte order mark before the first line is no part of the text the
// page shows and parses: line 1 shows the text after it, and a save writes
// the mark back in front of the text.
TEST_F(EditorPage, AByteOrderMarkIsKeptApartAndSavedAgain) {
  const std::string text = "program bu;\r\nvar b: byte;\r\nbegin\r\nend.\r\n";
  const std::string file = Dir.Write("bom.zeul", "\xEF\xBB\xBF" + text);
  TfrmCodeEditor &page = NewPage();
  ASSERT_FALSE(page.LoadFromFile(file));
  page.SetFileName(file);
  EXPECT_EQ(page.SynEdit1->text(0).toStdString(), "program bu;\r\n");
  EXPECT_EQ(page.Text(), text);
  EXPECT_TRUE(page.HasByteOrderMark());
  EXPECT_EQ(page.Bytes(), "\xEF\xBB\xBF" + text);
  EXPECT_FALSE(page.Modified());
  page.SetCaret(2, 1);
  QTest::keyClicks(page.SynEdit1, "{x}");
  ASSERT_FALSE(page.SaveToFile());
  std::string back;
  ASSERT_TRUE(ReadWholeFile(file, back));
  EXPECT_EQ(back, "\xEF\xBB\xBFprogram bu;\r\n{x}var b: byte;\r\nbegin\r\nend.\r\n");
  // A file without one is saved without one.
  const std::string plain = Dir.Write("plain.zeul", text);
  ASSERT_FALSE(page.LoadFromFile(plain));
  EXPECT_FALSE(page.HasByteOrderMark());
  EXPECT_EQ(page.Bytes(), text);
}

// The line a message marked belongs to the text the message was about: a
// new text as a whole (a reload) leaves it unmarked.
TEST_F(EditorPage, AReloadWithOtherTextDropsTheMessageLine) {
  const std::string file = Dir.Write("unit.zeul", Numbered(12));
  TfrmCodeEditor &page = NewPage();
  ASSERT_FALSE(page.LoadFromFile(file));
  page.SetFileName(file);
  page.SetMessageLine(6);
  page.RefreshMarks();
  ASSERT_EQ(page.LineColor(6), 0x800000);
  Dir.Write("unit.zeul", "other\r\ntext\r\n" + Numbered(12));
  Touch(file, 5);
  page.ReloadOption = 1;
  page.CheckFileChanged();
  ASSERT_EQ(page.SynEdit1->text(0).toStdString(), "other\r\n");
  EXPECT_EQ(page.MessageLine, -1);
  for (int line = 1; line <= page.LineCount(); ++line) EXPECT_EQ(page.LineColor(line), -1) << line;
  EXPECT_EQ(page.SynEdit1->markersAtLine(5), 0u) << "no maroon line";
}

// The page's file deleted, or a folder put in its place: the reload check
// says so once; Yes keeps the text in the page, marked changed, No asks
// the window to close the page. A file back on the disk is said again when
// it goes again; a page whose file never was on the disk says nothing.
TEST_F(EditorPage, AFileGoneFromTheDiskIsSaidOnce) {
  const std::string text = "program p;\r\nbegin\r\nend.\r\n";
  const std::string file = Dir.Write("unit.zeul", text);
  TfrmCodeEditor &page = NewPage();
  ASSERT_FALSE(page.LoadFromFile(file));
  page.SetFileName(file);
  int closes = 0;
  page.OnCloseWithoutQuestion = [&closes] { ++closes; };
  EXPECT_FALSE(page.FileGone());
  fs::remove(file);
  EXPECT_TRUE(page.FileGone());
  Presenter.Answers = {TModalResult::Yes};
  page.CheckFileChanged();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text,
            "\"unit.zeul\" is not on the disk any more: it was deleted, renamed or replaced by something that is no "
            "file.\r\n\r\nDo you want to keep its text in the editor? No closes the page, and its text is lost.");
  EXPECT_EQ(Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo));
  EXPECT_TRUE(page.Modified()) << "the page holds the only copy";
  EXPECT_EQ(page.Bytes(), text);
  page.CheckFileChanged();
  EXPECT_EQ(Presenter.Shown.size(), 1u) << "said once";
  EXPECT_EQ(closes, 0);

  // Saved again, then a folder in its place: No closes the page.
  ASSERT_FALSE(page.SaveToFile());
  page.CheckFileChanged();
  EXPECT_EQ(Presenter.Shown.size(), 1u);
  fs::remove(file);
  fs::create_directory(file);
  Presenter.Answers = {TModalResult::No};
  page.CheckFileChanged();
  EXPECT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(closes, 1);
  fs::remove(file);

  // A page of a file that was never there (a new unit's) has nothing that
  // went.
  TfrmCodeEditor &fresh = NewPage("x\r\n");
  fresh.SetFileName(Dir.File("new.zeul"));
  Presenter.Shown.clear();
  fresh.CheckFileChanged();
  EXPECT_TRUE(Presenter.Shown.empty());
}

// Another program writes the page's file with the same size within the
// same tick of the file system's clock (here: its date set back): the date
// and the size say nothing, the bytes tell. The page's own save, a load and
// a reload make the file on the disk the known one again.
TEST_F(EditorPage, AFileWrittenByAnotherProgramIsSeenByItsBytes) {
  const std::string file = Dir.Write("unit.zeul", "program p;\r\nbegin\r\nend.\r\n");
  TfrmCodeEditor &page = NewPage();
  ASSERT_FALSE(page.LoadFromFile(file));
  page.SetFileName(file);
  EXPECT_FALSE(page.FileChangedOnDisk());
  const auto date = fs::last_write_time(file);
  ASSERT_TRUE(WriteFileSafely(file, "program q;\r\nbegin\r\nend.\r\n"));
  fs::last_write_time(file, date);
  EXPECT_TRUE(page.FileChangedOnDisk());
  page.CheckFileChanged();
  EXPECT_TRUE(Presenter.Shown.empty()) << "the reload check looks at the date and the size only";
  QTest::keyClicks(page.SynEdit1, "x");
  ASSERT_FALSE(page.SaveToFile());
  EXPECT_FALSE(page.FileChangedOnDisk());
  // Another size at the same date: the reload check asks too.
  const auto saved = fs::last_write_time(file);
  ASSERT_TRUE(WriteFileSafely(file, "program longer;\r\nbegin\r\nend.\r\n"));
  fs::last_write_time(file, saved);
  EXPECT_TRUE(page.FileChangedOnDisk());
  Presenter.Answers = {TModalResult::No};
  page.CheckFileChanged();
  EXPECT_EQ(Presenter.Shown.size(), 1u);
  fs::remove(file);
  EXPECT_FALSE(page.FileChangedOnDisk()) << "nothing there: nothing is lost";
}

// What may come into a page: Latin-1 characters; on a page whose file is
// UTF-8 every character, as its UTF-8 bytes.
TEST_F(EditorPage, TextThePageCannotHoldIsRefused) {
  const struct {
    const char *Text;  // UTF-8
    bool Utf8Page;
    const char *Refused;  // the character named, "" when admitted
  } cases[] = {
      {"abc", false, ""},
      {"caf\xC3\xA9", false, ""},
      {"\xE6\xBC\xA2", false, "\xE6\xBC\xA2"},
      {"P\xE6\xBC\xA2\xF0\x9F\x98\x80\xC3\xA9", false, "\xE6\xBC\xA2"},
      {"\xF0\x9F\x98\x80", false, "\xF0\x9F\x98\x80"},
      {"abc", true, ""},
      {"\xC3\xA9", true, ""},
      {"\xC3\x83\xC2\xA9", true, ""},
      {"\xE6\xBC\xA2", true, ""},
      {"P\xE6\xBC\xA2\xF0\x9F\x98\x80\xC3\xA9", true, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Text);
    const std::string reason = TextRefusal(QString::fromUtf8(c.Text), c.Utf8Page);
    if (!*c.Refused)
      EXPECT_EQ(reason, "");
    else
      EXPECT_EQ(reason.rfind("\"" + std::string(c.Refused) + "\" is not inserted: ", 0), 0u) << reason;
  }

  // Typed and pasted: nothing of the text goes in, the page says why.
  TfrmCodeEditor &page = NewPage("ab\r\n");
  page.SetModified(false);
  std::vector<std::string> said;
  page.OnTextRefused = [&said](const std::string &reason) { said.push_back(reason); };
  page.SetCaret(1, 2);
  QKeyEvent han(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xE6\xBC\xA2"));
  QCoreApplication::sendEvent(page.SynEdit1, &han);
  EXPECT_EQ(page.Bytes(), "ab\r\n");
  EXPECT_FALSE(page.Modified());
  QApplication::clipboard()->setText(QString::fromUtf8("P\xE6\xBC\xA2\xC3\xA9"));
  page.SynEdit1->paste();
  EXPECT_EQ(page.Bytes(), "ab\r\n");
  ASSERT_EQ(said.size(), 2u);
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
  QCoreApplication::sendEvent(page.SynEdit1, &e);
  EXPECT_EQ(page.Bytes(), "a\xE9" "b\r\n");
  QApplication::clipboard()->setText(QString::fromUtf8("\xC3\xA9x"));
  page.SynEdit1->paste();
  EXPECT_EQ(page.Bytes(), "a\xE9\xE9xb\r\n");

  // A UTF-8 file: every character typed or pasted goes in as its UTF-8
  // bytes.
  TfrmCodeEditor &utf8 = NewPage("{ caf\xC3\xA9 }\r\n");
  EXPECT_TRUE(utf8.Utf8Text());
  said.clear();
  utf8.OnTextRefused = [&said](const std::string &reason) { said.push_back(reason); };
  utf8.SetCaret(1, 3);
  QCoreApplication::sendEvent(utf8.SynEdit1, &e);
  QCoreApplication::sendEvent(utf8.SynEdit1, &han);
  QTest::keyClicks(utf8.SynEdit1, "x");
  QApplication::clipboard()->setText(QString::fromUtf8("P\xF0\x9F\x98\x80"));
  utf8.SynEdit1->paste();
  EXPECT_EQ(utf8.Bytes(), "{ \xC3\xA9\xE6\xBC\xA2xP\xF0\x9F\x98\x80" "caf\xC3\xA9 }\r\n");
  EXPECT_TRUE(said.empty());
  EXPECT_TRUE(NewPage("\xEF\xBB\xBFplain\r\n").Utf8Text()) << "a byte order mark says UTF-8";
  EXPECT_FALSE(NewPage("caf\xE9\r\n").Utf8Text());
  EXPECT_FALSE(NewPage("plain\r\n").Utf8Text());
}

// Text copied from a page goes into another as its characters: "é" from a
// UTF-8 page is the byte E9 on a Latin-1 page and back; a character Latin-1
// lacks is refused there, and nothing of the text goes in.
TEST_F(EditorPage, TextCopiedBetweenUtf8AndLatin1PagesKeepsItsCharacters) {
  auto copy = [](TfrmCodeEditor &from, long start, long end) {
    from.SynEdit1->SendScintilla(SB::SCI_SETSEL, (unsigned long)start, end);
    from.SynEdit1->copy();
  };
  auto pasteAt = [](TfrmCodeEditor &into, int column) {
    into.SetCaret(1, column);
    into.SynEdit1->paste();
    return into.Bytes();
  };
  TfrmCodeEditor utf8;
  utf8.SetBytes("\xC3\xA9\xE6\x97\xA5x\r\n");
  ASSERT_TRUE(utf8.Utf8Text());
  TfrmCodeEditor &latin1 = NewPage("ab\xE9\r\n");
  ASSERT_FALSE(latin1.Utf8Text());
  std::vector<std::string> said;
  latin1.OnTextRefused = [&said](const std::string &reason) { said.push_back(reason); };

  copy(utf8, 0, 2);  // "é"
  EXPECT_EQ(pasteAt(latin1, 2), "a\xE9" "b\xE9\r\n");
  copy(utf8, 0, 5);  // "é日"
  EXPECT_EQ(pasteAt(latin1, 1), "a\xE9" "b\xE9\r\n");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("\"\xE6\x97\xA5\" is not inserted", 0), 0u) << said[0];
  copy(latin1, 2, 4);  // "bé"
  EXPECT_EQ(pasteAt(utf8, 1), "b\xC3\xA9\xC3\xA9\xE6\x97\xA5x\r\n");
}

// Typing into a rectangular selection replaces it on every line; Undo takes
// it back.
TEST_F(EditorPage, TypingIntoARectangularSelectionReplacesItOnEveryLine) {
  TfrmCodeEditor &page = NewPage("  TRISB := 0;\r\n  PORTB := 1;\r\n  PORTC := 2;\r\n");
  page.SynEdit1->SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
  // Columns 3 to 7 of the three lines ("TRISB", "PORTB", "PORTC").
  page.SynEdit1->SendScintilla(SB::SCI_SETRECTANGULARSELECTIONANCHOR, 2UL);
  page.SynEdit1->SendScintilla(SB::SCI_SETRECTANGULARSELECTIONCARET, 37UL);
  page.SynEdit1->setFocus();
  ASSERT_TRUE(page.SynEdit1->SendScintilla(SB::SCI_SELECTIONISRECTANGLE));
  QTest::keyClicks(page.SynEdit1, "LATX");
  EXPECT_EQ(page.Bytes(), "  LATX := 0;\r\n  LATX := 1;\r\n  LATX := 2;\r\n");
  while (page.SynEdit1->isUndoAvailable()) page.SynEdit1->undo();
  EXPECT_EQ(page.Bytes(), "  TRISB := 0;\r\n  PORTB := 1;\r\n  PORTC := 2;\r\n");
}

// A drag with Alt selects a rectangle, as one with Ctrl does; a drag
// without either selects the text between its ends.
TEST_F(EditorPage, AltWithTheMouseSelectsARectangle) {
  const struct {
    Qt::KeyboardModifiers Modifiers;
    bool Rectangle;
  } cases[] = {{Qt::AltModifier, true}, {Qt::ControlModifier, true}, {Qt::NoModifier, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(int(c.Modifiers));
    TfrmCodeEditor &page = NewPage("  TRISB := 0;\r\n  PORTB := 1;\r\n  PORTC := 2;\r\n");
    QsciScintilla &e = *page.SynEdit1;
    auto point = [&e](long at) {
      return QPoint(int(e.SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, at)) + 1,
                    int(e.SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, at)) + 4);
    };
    const QPoint from = point(2), to = point(37);  // "TRISB" to "PORTC"
    QTest::mousePress(e.viewport(), Qt::LeftButton, c.Modifiers, from);
    QTest::mouseMove(e.viewport(), (from + to) / 2);
    QTest::mouseMove(e.viewport(), to - QPoint(0, 1));
    QTest::mouseMove(e.viewport(), to);
    QTest::mouseRelease(e.viewport(), Qt::LeftButton, c.Modifiers, to);
    EXPECT_EQ(bool(e.SendScintilla(SB::SCI_SELECTIONISRECTANGLE)), c.Rectangle);
    EXPECT_EQ(e.SendScintilla(SB::SCI_GETSELECTIONS), c.Rectangle ? 3 : 1);
  }
}

// On a UTF-8 page no edit splits a character: the arrows step over a
// character whole, a selection takes whole characters (and shows them as
// themselves), Backspace and Delete take a whole character (a line end CR
// LF as one), what is typed goes between characters, also into a rectangle
// from a column inside one. A Latin-1 page steps and deletes by its bytes.
TEST_F(EditorPage, NoEditSplitsACharacterOfAUtf8Page) {
  const std::string text = "{ caf\xC3\xA9 \xE9\x96\x80 }\r\n\xC3\xA9" "1\r\n\xC3\xA9" "2\r\n";
  TfrmCodeEditor &page = NewPage(text);
  ASSERT_TRUE(page.Utf8Text());
  QsciScintilla &e = *page.SynEdit1;
  auto caret = [&] { return e.SendScintilla(SB::SCI_GETCURRENTPOS); };
  auto key = [&](Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&e, k, mods); };
  e.setFocus();
  page.SetCaret(1, 6);  // before "é"
  key(Qt::Key_Right);
  EXPECT_EQ(caret(), 7) << "the caret stands inside \"é\"";
  key(Qt::Key_Right);
  key(Qt::Key_Right);
  EXPECT_EQ(caret(), 11) << "the caret stands inside \"門\"";
  key(Qt::Key_Left);
  EXPECT_EQ(caret(), 8);
  key(Qt::Key_Left);
  key(Qt::Key_Left);
  EXPECT_EQ(caret(), 5);
  // A click between the two bytes of "é".
  const QPoint inside(int(e.SendScintilla(SB::SCI_POINTXFROMPOSITION, 0UL, 6L)),
                      int(e.SendScintilla(SB::SCI_POINTYFROMPOSITION, 0UL, 6L)) + 4);
  QTest::mouseClick(e.viewport(), Qt::LeftButton, {}, inside);
  EXPECT_TRUE(caret() == 5 || caret() == 7) << caret();
  page.SetCaret(1, 6);
  key(Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(e.selectedText(), QString::fromUtf8("\xC3\xA9")) << "the character is shown as itself";
  key(Qt::Key_Right);
  QTest::keyClicks(&e, "x");  // between "é" and the blank
  key(Qt::Key_Backspace);
  key(Qt::Key_Backspace);     // "é" whole
  EXPECT_EQ(page.Bytes().rfind("{ caf \xE9\x96\x80 }\r\n", 0), 0u) << page.Bytes();
  key(Qt::Key_Right);
  key(Qt::Key_Delete);        // "門" whole
  EXPECT_EQ(page.Bytes().rfind("{ caf  }\r\n", 0), 0u) << page.Bytes();
  page.SetCaret(2, 1);
  key(Qt::Key_Backspace);     // the line end, both bytes
  EXPECT_EQ(page.Bytes().rfind("{ caf  }\xC3\xA9" "1\r\n", 0), 0u) << page.Bytes();
  // A rectangle from a column inside "é" on two lines (the caret goes
  // before "é"): typed over whole characters.
  page.SetBytes(text);
  page.SetCaret(2, 2);
  EXPECT_EQ(caret(), long(text.find('\n')) + 1);
  page.RefreshGutter();
  EXPECT_EQ(page.MarginTextOf(3), "\xB7") << "the gutter's bullet";
  for (int i = 0; i < 2; ++i) key(Qt::Key_Down, Qt::AltModifier | Qt::ShiftModifier), key(Qt::Key_Right, Qt::AltModifier | Qt::ShiftModifier);
  QTest::keyClicks(&e, "y");
  EXPECT_TRUE(Utf8FileText(page.Bytes())) << page.Bytes();
  // A Latin-1 page: byte by byte.
  NewPage("caf\xE9 x\r\n");
  ASSERT_FALSE(Page->Utf8Text());
  Page->SynEdit1->setFocus();
  Page->SetCaret(1, 4);
  QTest::keyClick(Page->SynEdit1, Qt::Key_Right);
  EXPECT_EQ(Page->SynEdit1->SendScintilla(SB::SCI_GETCURRENTPOS), 4);
  QTest::keyClick(Page->SynEdit1, Qt::Key_Backspace);
  EXPECT_EQ(Page->Bytes(), "caf x\r\n");
}

namespace {
// Whether `bytes` are well-formed UTF-8, as Qt's decoder reads them (a
// byte it cannot read becomes U+FFFD, which encodes to other bytes).
bool WellFormedUtf8(const std::string &bytes) {
  const QByteArray given(bytes.data(), qsizetype(bytes.size()));
  return QString::fromUtf8(given).toUtf8() == given;
}

// Bytes as C string text, for a message.
std::string Escaped(const std::string &bytes) {
  std::string out;
  for (const char c : bytes) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02X", unsigned((unsigned char)c));
    out += (unsigned char)c >= 0x20 && (unsigned char)c < 0x7F ? std::string(1, c) : std::string(hex);
  }
  return out;
}
}  // namespace

// Every command of the key map the page's control installs (each command
// by its key and by its other key; a command without a key by itself), and
// characters typed, at every place of a UTF-8 page's lines holding
// characters of 2, 3 and 4 bytes: with the caret there, in overwrite mode,
// with the character after it selected, with a rectangle from there to the
// other line and with a second caret on the other line. The page's bytes
// stay UTF-8 after the command and after "é" typed next, and Undo gives
// them back.
//
// The control's commands that move the selected lines up or down write
// bytes of its memory into the text when the selection is a rectangle, on
// every page (Latin-1 ones too): no key runs them, which is checked, and
// they are run without a rectangle.
TEST_F(EditorPage, EveryCommandKeepsAUtf8PageUtf8AndUndoGivesItBack) {
  const std::string text = "\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80 x,\xC3\xA9(\r\n\t\xE6\x97\xA5\xF0\x9F\x98\x80\xC3\xA9-y \xF0\x9F\x98\x80\r\n";
  TfrmCodeEditor &page = NewPage(text);
  ASSERT_TRUE(page.Utf8Text());
  QsciScintilla &e = *page.SynEdit1;
  e.setFocus();

  // What is run: a key (with its text when it types one), or a command.
  struct TStep {
    std::string Name;
    QKeyCombination Key{};
    QString Typed;
    int Command = 0;
  };
  const std::set<int> breakRectangles = {QsciCommand::MoveSelectedLinesUp, QsciCommand::MoveSelectedLinesDown};
  std::vector<TStep> steps;
  for (QsciCommand *c : e.standardCommands()->commands()) {
    if (breakRectangles.count(int(c->command()))) {
      EXPECT_EQ(c->key(), 0) << c->description().toStdString();
      EXPECT_EQ(c->alternateKey(), 0) << c->description().toStdString();
    }
    const std::string name = c->description().toStdString();
    for (const int key : {c->key(), c->alternateKey()})
      if (key) steps.push_back({name + " (" + QKeySequence(key).toString().toStdString() + ")", QKeyCombination::fromCombined(key)});
    if (!c->key() && !c->alternateKey()) steps.push_back({name, {}, {}, int(c->command())});
  }
  ASSERT_GT(steps.size(), 80u) << "the key map is not the control's";
  for (const char *typed : {"a", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"})
    steps.push_back({std::string("typed ") + typed, QKeyCombination(Qt::Key_unknown), QString::fromUtf8(typed)});
  auto run = [&](const TStep &step) {
    if (step.Command) {
      e.SendScintilla((unsigned)step.Command);
      return;
    }
    QKeyEvent press(QEvent::KeyPress, step.Key.key(), step.Key.keyboardModifiers(), step.Typed);
    QCoreApplication::sendEvent(&e, &press);
    QKeyEvent release(QEvent::KeyRelease, step.Key.key(), step.Key.keyboardModifiers(), step.Typed);
    QCoreApplication::sendEvent(&e, &release);
  };

  // Every place between characters (a line end CR LF is one character).
  std::vector<long> places;
  for (size_t at = 0; at <= text.size(); ++at)
    if ((at == text.size() || ((unsigned char)text[at] & 0xC0) != 0x80) && !(at > 0 && text[at - 1] == '\r'))
      places.push_back(long(at));
  const long secondLine = long(text.find('\n')) + 1;
  enum TState { Caret, Overwrite, Selection, Rectangle, TwoCarets };
  const char *const stateNames[] = {"caret", "overwrite", "selection", "rectangle", "two carets"};
  QKeyEvent typedE(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));

  std::vector<std::string> faults;
  for (const TStep &step : steps)
    for (size_t p = 0; p < places.size(); ++p)
      for (const TState state : {Caret, Overwrite, Selection, Rectangle, TwoCarets}) {
        const long at = places[p];
        if (state == Rectangle && breakRectangles.count(step.Command)) continue;
        page.SetBytes(text);
        e.SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
        e.SendScintilla(SB::SCI_SETZOOM, 0L);
        e.SendScintilla(SB::SCI_SETOVERTYPE, long(state == Overwrite));
        QApplication::clipboard()->setText(QString::fromUtf8("\xD0\xB6\xF0\x9F\x98\x80\tz"));
        // The place on the other line in the same column.
        const long column = e.SendScintilla(SB::SCI_GETCOLUMN, (unsigned long)at);
        const long other = e.SendScintilla(SB::SCI_FINDCOLUMN, (unsigned long)(at < secondLine ? 1 : 0), column);
        switch (state) {
          case Selection: e.SendScintilla(SB::SCI_SETSEL, (unsigned long)at, places[std::min(p + 1, places.size() - 1)]); break;
          case Rectangle:
            e.SendScintilla(SB::SCI_SETRECTANGULARSELECTIONANCHOR, (unsigned long)at);
            e.SendScintilla(SB::SCI_SETRECTANGULARSELECTIONCARET, (unsigned long)other);
            break;
          case TwoCarets:
            e.SendScintilla(SB::SCI_SETSELECTION, (unsigned long)at, at);
            e.SendScintilla(SB::SCI_ADDSELECTION, (unsigned long)other, other);
            break;
          default: e.SendScintilla(SB::SCI_SETSEL, (unsigned long)at, at); break;
        }
        const std::string where = step.Name + " at " + std::to_string(at) + ", " + stateNames[state] + ": ";
        run(step);
        if (!WellFormedUtf8(page.Bytes())) faults.push_back(where + Escaped(page.Bytes()));
        // A character typed at the caret goes in there.
        if (!step.Typed.isEmpty() && state == Caret &&
            page.Bytes() != std::string(text).insert(size_t(at), step.Typed.toStdString()))
          faults.push_back(where + "typed as " + Escaped(page.Bytes()));
        QCoreApplication::sendEvent(&e, &typedE);
        if (!WellFormedUtf8(page.Bytes())) faults.push_back(where + "then \"\xC3\xA9\" typed: " + Escaped(page.Bytes()));
        while (e.SendScintilla(SB::SCI_CANUNDO)) e.SendScintilla(SB::SCI_UNDO);
        if (page.Bytes() != text) faults.push_back(where + "Undo gives " + Escaped(page.Bytes()));
      }
  for (const std::string &f : faults) ADD_FAILURE() << f;
}
