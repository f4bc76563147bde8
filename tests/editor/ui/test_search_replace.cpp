// Search and replace on an editor page, through the "Search Text" and
// "Replace text" dialogs driven with QTest: the settings every page shares,
// Find Next from the caret, regular expressions, the question before each
// replacement, "Finished searching", and the incremental search keys.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>

#include "QtTestSupport.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/EditorSearch.h"
#include "editor/ui/KolvaLexer.h"
#include "platform/Presenter.h"

using SB = QsciScintillaBase;

namespace {

// What the test does with the dialog before it closes.
struct TDialogScript {
  std::string Text;           // typed into "&Search for:" (after clearing it)
  std::string Replace;        // typed into "&Replace with:"
  std::vector<const char *> Click;  // check boxes and radio buttons by name
  bool Ok = true;
};

class SearchReplace : public ::testing::Test {
protected:
  THighlighter Pascal{TLanguage::Pascal};
  TScriptedPresenter Presenter;
  std::unique_ptr<TfrmCodeEditor> Page;
  bool Active = false;
  std::string Incremental, Status;
  // What each dialog showed when it opened.
  std::vector<std::string> ShownTexts;
  std::vector<bool> ShownRegex;

  void SetUp() override { LastSearchSettings = TLastSearchSettings(); }
  void TearDown() override {
    ExecuteSearchDialog = [](TTextSearchDialog &d) { return d.exec(); };
    LastSearchSettings = TLastSearchSettings();
  }

  TfrmCodeEditor &NewPage(const std::string &text) {
    Page = std::make_unique<TfrmCodeEditor>();
    Page->resize(640, 320);
    Page->SetHighlighter(&Pascal);
    Page->Presenter = &Presenter;
    Page->IncrementalSearchActive = &Active;
    Page->IncrementalSearchText = &Incremental;
    Page->OnIncrementalSearch = [this](const std::string &t) { Status = "Searching for: " + t; };
    Page->show();
    Page->SetBytes(text);
    Caret(0);
    return *Page;
  }
  QsciScintilla &E() { return *Page->SynEdit1; }
  void Caret(long pos) { E().SendScintilla(SB::SCI_SETSEL, (unsigned long)pos, pos); }
  long SelStart() { return E().SendScintilla(SB::SCI_GETSELECTIONSTART); }
  long SelEnd() { return E().SendScintilla(SB::SCI_GETSELECTIONEND); }
  std::string Selected() { return Page->Bytes().substr(size_t(SelStart()), size_t(SelEnd() - SelStart())); }
  int Boxes(const char *caption) {
    int n = 0;
    for (const auto &s : Presenter.Shown) n += s.Caption == caption;
    return n;
  }

  // Opens the dialog through the page as Find or Replace would, runs the script.
  void Dialog(bool replace, const std::string &initial, const TDialogScript &script) {
    ExecuteSearchDialog = [&](TTextSearchDialog &d) {
      d.show();
      ShownTexts.push_back(d.cbSearchText->currentText().toStdString());
      ShownRegex.push_back(d.cbRegularExpression->isChecked());
      if (!script.Text.empty()) {
        d.cbSearchText->lineEdit()->clear();
        QTest::keyClicks(d.cbSearchText->lineEdit(), QString::fromLatin1(script.Text.c_str()));
      }
      if (auto *r = dynamic_cast<TTextReplaceDialog *>(&d); r && !script.Replace.empty()) {
        r->cbReplaceText->lineEdit()->clear();
        QTest::keyClicks(r->cbReplaceText->lineEdit(), QString::fromLatin1(script.Replace.c_str()));
      }
      for (const char *name : script.Click)
        if (auto *b = d.findChild<QAbstractButton *>(QString::fromLatin1(name)))
          QTest::mouseClick(b, Qt::LeftButton);
        else if (std::string(name) == "backward")
          QTest::mouseClick(d.rbBackward, Qt::LeftButton);
      QTest::mouseClick(d.findChild<QPushButton *>(script.Ok ? "OkButton" : "CancelButton"), Qt::LeftButton);
      return d.result();
    };
    Page->ShowSearchDialog(replace, initial);
  }
  void Key(int key, const QString &text = QString()) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(Page->SynEdit1, &press);
  }
};

}  // namespace

TEST_F(SearchReplace, AnEmptyTextRunsNoSearch) {
  NewPage("led := 1;\r\n");
  Dialog(false, "", {});
  EXPECT_TRUE(Presenter.Shown.empty());
  EXPECT_EQ(SelStart(), SelEnd());
  // A cancelled dialog keeps the settings and searches nothing.
  Dialog(false, "led", {"", "", {"cbSearchCaseSensitive"}, false});
  EXPECT_FALSE(LastSearchSettings.CaseSensitive);
  EXPECT_EQ(SelStart(), SelEnd());
}

TEST_F(SearchReplace, FindNextContinuesFromTheCaret) {
  NewPage("led := 0;\r\nled := led + 1;\r\nx := led;\r\n");
  Dialog(false, "led", {});
  EXPECT_EQ(ShownTexts.back(), "led");
  EXPECT_EQ(SelStart(), 0);
  EXPECT_EQ(Selected(), "led");
  EXPECT_TRUE(Page->ContinueSearch);
  for (long expected : {11L, 18L, 33L}) {
    Page->SearchReplace(false, false);
    EXPECT_EQ(SelStart(), expected);
  }
  // Past the last hit: the box shows the text; the caret stays at the end
  // of the last hit.
  EXPECT_EQ(Page->SearchReplace(false, false), 0);
  ASSERT_EQ(Boxes("Finished searching"), 1);
  EXPECT_EQ(Presenter.Shown.back().Text, "led");
  EXPECT_EQ(Presenter.Shown.back().Kind, TMsgKind::Information);
  EXPECT_EQ(SelStart(), 36);
  EXPECT_EQ(SelEnd(), 36);
  // Backwards from there.
  Page->SearchReplace(false, true);
  EXPECT_EQ(SelStart(), 33);
  Page->SearchReplace(false, true);
  EXPECT_EQ(SelStart(), 18);
}

// Without "Search from &caret" the first search covers the whole text; with
// it the search starts at the caret.
TEST_F(SearchReplace, TheDialogsFirstSearchCoversTheTextUnlessFromCaret) {
  NewPage("led := 0;\r\nled := led + 1;\r\n");
  Caret(15);
  Dialog(false, "led", {});
  EXPECT_EQ(SelStart(), 0);
  Caret(15);
  Dialog(false, "led", {"", "", {"cbSearchFromCursor"}});
  EXPECT_TRUE(LastSearchSettings.FromCaret);
  EXPECT_EQ(SelStart(), 18);
}

TEST_F(SearchReplace, TheRegularExpressionChoiceSticks) {
  NewPage("a1 b22 c333\r\n");
  Dialog(false, "", {"[0-9]{2,}", "", {"cbRegularExpression"}});
  EXPECT_TRUE(LastSearchSettings.RegularExpression);
  EXPECT_EQ(Selected(), "22");
  // Find Next still uses it ...
  Page->SearchReplace(false, false);
  EXPECT_EQ(Selected(), "333");
  // ... and the next dialog, Find or Replace, opens with the box ticked as
  // Find Next searches; unticked there, the plain text is searched.
  Caret(0);
  Dialog(true, "", {"[0-9]{2,}", "x", {}, false});
  EXPECT_TRUE(ShownRegex.back());
  Dialog(false, "", {"[0-9]{2,}", "", {}});
  EXPECT_TRUE(ShownRegex.back());
  EXPECT_TRUE(LastSearchSettings.RegularExpression);
  EXPECT_EQ(Selected(), "22");
  Caret(0);
  Dialog(false, "", {"[0-9]{2,}", "", {"cbRegularExpression"}});
  EXPECT_FALSE(LastSearchSettings.RegularExpression);
  EXPECT_EQ(Boxes("Finished searching"), 1);  // the plain text is not there
  Dialog(false, "", {"[0-9]{2,}", "", {}});
  EXPECT_FALSE(ShownRegex.back());
}

TEST_F(SearchReplace, OptionsAndHistoriesComeBackInTheNextDialog) {
  NewPage("Led led LED\r\n");
  Dialog(false, "", {"LED", "", {"cbSearchCaseSensitive", "cbSearchWholeWords", "backward"}});
  EXPECT_TRUE(LastSearchSettings.CaseSensitive);
  EXPECT_TRUE(LastSearchSettings.WholeWords);
  EXPECT_TRUE(LastSearchSettings.Backwards);
  EXPECT_EQ(Selected(), "LED");
  EXPECT_EQ(SelStart(), 8);
  Dialog(false, "led", {"", "", {}, false});
  Dialog(false, "Led", {});
  EXPECT_EQ(LastSearchSettings.TextHistory, "Led\r\nLED");
  // The replace dialog shares the settings and keeps its own history.
  Dialog(true, "x", {"", "y", {}, false});
  EXPECT_EQ(ShownTexts.back(), "x");
}

// A replace asks before each hit: Yes, No, All, Cancel.
TEST_F(SearchReplace, ReplaceAsksForEachHit) {
  struct Case {
    std::vector<TModalResult> Answers;
    const char *Result;
    size_t Questions;
  };
  const Case cases[] = {
      {{TModalResult::Yes, TModalResult::No, TModalResult::Yes, TModalResult::Yes}, "on off on on", 4},
      {{TModalResult::No, TModalResult::All}, "off on on on", 2},
      {{TModalResult::Yes, TModalResult::Cancel}, "on off off off", 2},
  };
  for (const Case &c : cases) {
    NewPage("off off off off");
    Presenter.Shown.clear();
    Presenter.Answers.assign(c.Answers.begin(), c.Answers.end());
    Dialog(true, "off", {"", "on", {}});
    EXPECT_EQ(Page->Bytes(), c.Result);
    size_t questions = 0;
    for (const auto &s : Presenter.Shown)
      if (s.Caption == "Confirm replace") {
        ++questions;
        EXPECT_EQ(s.Buttons, unsigned(mbYes | mbNo | mbAll | mbCancel));
      }
    EXPECT_EQ(questions, c.Questions);
    EXPECT_EQ(Boxes("Finished searching"), 0);
  }
  // One undo step takes the whole replacement back.
  E().undo();
  EXPECT_EQ(Page->Bytes(), "off off off off");
}

// Replace All ("All" at the first question) of 400 hits on 200 lines: the
// text changes in one step, the selection moves twice (the hit asked about,
// then the last replacement) instead of twice per hit, and the text's
// change is told once, not per hit (the control's notice after each change
// cost time in proportion to the text before it). One Undo gives the text
// back as quietly, Redo the replaced one; the breakpoints stay on their
// lines. A replacement that writes line ends is told per hit, so the
// breakpoints move down with their lines.
TEST_F(SearchReplace, ReplaceAllChangesTheTextInOneQuietStep) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "  total := total + " + std::to_string(i) + ";\r\n";
  NewPage(text);
  auto *bp = new TLineInfo;
  bp->Line = 150;
  bp->Kind = 1;
  Page->Breakpoints->AddObject("150", bp);
  Page->RefreshMarks();
  int selections = 0, changes = 0;
  QObject::connect(&E(), &QsciScintilla::selectionChanged, [&selections] { ++selections; });
  QObject::connect(&E(), &QsciScintilla::textChanged, [&changes] { ++changes; });
  Presenter.Answers.assign({TModalResult::All});
  Dialog(true, "total", {"", "amount", {"cbSearchWholeWords"}});
  std::string replaced;
  for (int i = 0; i < 200; ++i) replaced += "  amount := amount + " + std::to_string(i) + ";\r\n";
  ASSERT_EQ(Page->Bytes(), replaced);
  EXPECT_LE(selections, 2);
  EXPECT_LE(changes, 2);
  EXPECT_EQ(Selected(), "amount");
  EXPECT_EQ(E().SendScintilla(SB::SCI_LINEFROMPOSITION, (unsigned long)SelStart()), 199) << "the last replacement";
  EXPECT_EQ(Page->Breakpoints->Info(0)->Line, 150);
  EXPECT_EQ(Page->GutterPicture(150), 4);

  changes = 0;
  E().undo();
  EXPECT_EQ(Page->Bytes(), text);
  EXPECT_LE(changes, 2);
  EXPECT_EQ(Page->Breakpoints->Info(0)->Line, 150);
  EXPECT_EQ(Page->GutterPicture(150), 4);
  changes = 0;
  E().redo();
  EXPECT_EQ(Page->Bytes(), replaced);
  EXPECT_LE(changes, 2);
  E().undo();
  ASSERT_EQ(Page->Bytes(), text);

  // Line ends written: each hit moves the lines below it.
  LastSearchSettings.Text = "total";
  LastSearchSettings.ReplaceText = "a\r\nb";
  LastSearchSettings.WholeWords = true;
  Page->ContinueSearch = false;
  Presenter.Answers.assign({TModalResult::All});
  EXPECT_EQ(Page->SearchReplace(true, false), 400);
  EXPECT_EQ(Page->LineCount(), 200 + 400 + 1);
  ASSERT_EQ(Page->Breakpoints->Count(), 1);
  EXPECT_GE(Page->Breakpoints->Info(0)->Line, 150 + 2 * 149) << "the lines above it grew";
  E().undo();
  EXPECT_EQ(Page->Bytes(), text);
}

// A replacement with a character the page cannot hold (beyond Latin-1 on
// a page that is not UTF-8) changes nothing, as typing it would not: the
// page says why and the next Find Next does not replace either.
TEST_F(SearchReplace, AReplacementThePageCannotHoldIsRefused) {
  const struct {
    const char *Page;
    const char *Replacement;
  } cases[] = {
      {"program a;\r\n", "\xE2\x82\xAC"},  // the euro sign on a Latin-1 page
      {"{ caf\xE9 }\r\nprogram a;\r\n", "\xE6\xBC\xA2"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Replacement);
    NewPage(c.Page).SetModified(false);
    std::vector<std::string> said;
    Page->OnTextRefused = [&said](const std::string &reason) { said.push_back(reason); };
    Presenter.Answers.assign({TModalResult::All});
    ExecuteSearchDialog = [&](TTextSearchDialog &d) {
      d.show();
      d.cbSearchText->setEditText(QStringLiteral("a;"));
      static_cast<TTextReplaceDialog &>(d).cbReplaceText->setEditText(QString::fromUtf8(c.Replacement) + ";");
      QTest::mouseClick(d.findChild<QPushButton *>("OkButton"), Qt::LeftButton);
      return d.result();
    };
    Page->ShowSearchDialog(true, "");
    EXPECT_EQ(Page->Bytes(), c.Page);
    EXPECT_FALSE(Page->Modified());
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("is not inserted"), std::string::npos) << said[0];
  }
}

// A search text with a character the page cannot hold (beyond Latin-1 on
// a page that is not UTF-8) is refused, in Find and Replace, plain and as a
// regular expression: it is never searched as "?", the page keeps its text
// and its caret, the page says why, and the text stays (Find Next searches
// what it searched before); the dialog's choices are taken, and the next
// dialog shows "Regular expression" as it was left.
TEST_F(SearchReplace, ASearchTextThePageCannotHoldIsRefused) {
  const std::string latin1 = "{ why? ok? caf\xE9 }\r\n";
  const struct {
    const std::string &Page;
    const char *Search;  // UTF-8
    bool Replace, Regex;
  } cases[] = {
      {latin1, "\xE2\x82\xAC", true, false},   // "€" would be "?"
      {latin1, "\xE2\x82\xAC", true, true},
      {latin1, "\xE2\x82\xAC", false, false},
      {latin1, "[\xE2\x82\xAC]", false, true},
      {latin1, "ok\xF0\x9F\x98\x80", true, false},  // an emoji, two UTF-16 units
      {latin1, "a[\xE2\x82\xAC]b", false, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.Search) + (c.Replace ? " replace" : " find") + (c.Regex ? " regex" : ""));
    LastSearchSettings = TLastSearchSettings();
    NewPage(c.Page).SetModified(false);
    std::vector<std::string> said;
    Page->OnTextRefused = [&said](const std::string &reason) { said.push_back(reason); };
    Presenter.Shown.clear();
    Presenter.Answers.assign({TModalResult::All});
    ExecuteSearchDialog = [&](TTextSearchDialog &d) {
      d.show();
      d.cbSearchText->setEditText(QString::fromUtf8(c.Search));
      if (c.Replace) static_cast<TTextReplaceDialog &>(d).cbReplaceText->setEditText(QStringLiteral("E"));
      d.cbRegularExpression->setChecked(c.Regex);
      QTest::mouseClick(d.findChild<QPushButton *>("OkButton"), Qt::LeftButton);
      return d.result();
    };
    Page->ShowSearchDialog(c.Replace, "");
    EXPECT_EQ(Page->Bytes(), c.Page);
    EXPECT_FALSE(Page->Modified());
    EXPECT_EQ(SelStart(), 0);
    EXPECT_EQ(SelEnd(), 0);
    EXPECT_TRUE(Presenter.Shown.empty()) << Presenter.Shown[0].Text;
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find("\" is not searched for: "), std::string::npos) << said[0];
    EXPECT_EQ(LastSearchSettings.Text, "");
    EXPECT_EQ(LastSearchSettings.RegularExpression, c.Regex);
    Dialog(false, "", {"", "", {}, false});
    EXPECT_EQ(ShownRegex.back(), c.Regex) << "the tick was not kept";
  }
}

// Texts kept from a search on another page are the characters typed: on a
// UTF-8 page Find Next looks for their UTF-8 bytes, never for a Latin-1
// byte that leads another character there, and Replace writes them as
// UTF-8; the incremental search takes no key whose character the page
// cannot hold.
TEST_F(SearchReplace, TextsKeptFromAnotherPageAndIncrementalKeysAreRefusedToo) {
  const std::string utf8 = "{ why? \xE9\x96\x80 }\r\n";
  NewPage(utf8).SetModified(false);
  std::vector<std::string> said;
  Page->OnTextRefused = [&said](const std::string &reason) { said.push_back(reason); };
  LastSearchSettings.Text = "\xC3\xA9";  // "é", as typed on a Latin-1 page
  EXPECT_EQ(Page->SearchReplace(false, false), 0);
  EXPECT_EQ(SelStart(), SelEnd()) << "a byte of another character was found";
  EXPECT_EQ(Boxes("Finished searching"), 1);
  LastSearchSettings.Text = "why";
  LastSearchSettings.ReplaceText = "\xC3\xA9";
  Presenter.Answers.assign({TModalResult::All});
  EXPECT_EQ(Page->SearchReplace(true, false), 1);
  EXPECT_EQ(Page->Bytes(), "{ \xC3\xA9? \xE9\x96\x80 }\r\n");
  EXPECT_TRUE(said.empty());

  NewPage("{ why? ok? }\r\n");
  said.clear();
  Page->OnTextRefused = [&said](const std::string &reason) { said.push_back(reason); };
  Active = true;
  Key(Qt::Key_W, "w");
  Key(Qt::Key_unknown, QString::fromUtf8("\xE2\x82\xAC"));
  EXPECT_EQ(Incremental, "w");
  EXPECT_EQ(Selected(), "w");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("is not searched for"), std::string::npos) << said[0];
  Key(Qt::Key_unknown, QString::fromUtf8("\xE2\x82\xAC"));
  Key(Qt::Key_H, "h");
  EXPECT_EQ(Incremental, "wh");
  EXPECT_EQ(Page->Bytes(), "{ why? ok? }\r\n");
}

// A UTF-8 page is searched for the characters typed, as it holds them (their
// UTF-8 bytes), in whole characters: a selection's characters open the
// dialog, a regular expression's "." takes a whole character, its groups
// are whole characters, and no replace leaves a byte of a character behind;
// the incremental search types and takes back whole characters. (Case is
// folded for the ASCII letters, as on every page.)
TEST_F(SearchReplace, OnAUtf8PageTheTextsAreItsCharacters) {
  const std::string text = "{ caf\xC3\xA9 CAF\xC3\x89 \xE9\x96\x80 \xE2\x82\xAC }\r\n";
  const long cafe = 2, upper = 8, gate = 14, euro = 18;
  NewPage(text).SetModified(false);
  std::vector<std::string> said;
  Page->OnTextRefused = [&said](const std::string &reason) { said.push_back(reason); };
  E().SendScintilla(SB::SCI_SETSEL, (unsigned long)cafe + 3, cafe + 5);
  auto set = [](const char *search, const char *replacement, bool regex, bool matchCase) {
    return [=](TTextSearchDialog &d) {
      d.show();
      d.cbSearchText->setEditText(QString::fromUtf8(search));
      if (auto *r = dynamic_cast<TTextReplaceDialog *>(&d)) r->cbReplaceText->setEditText(QString::fromUtf8(replacement));
      d.cbRegularExpression->setChecked(regex);
      d.cbSearchCaseSensitive->setChecked(matchCase);
      QTest::mouseClick(d.findChild<QPushButton *>("OkButton"), Qt::LeftButton);
      return d.result();
    };
  };
  std::string shown;
  ExecuteSearchDialog = [&](TTextSearchDialog &d) {
    shown = d.cbSearchText->currentText().toStdString();
    return set("\xC3\xA9", "", false, false)(d);
  };
  Page->ShowSearchDialog(false, Selected());
  EXPECT_EQ(shown, "\xC3\xA9") << "the selection's characters";
  EXPECT_EQ(SelStart(), cafe + 3);
  EXPECT_EQ(Page->SearchReplace(false, false), 0);
  EXPECT_EQ(Boxes("Finished searching"), 1) << "a byte of \"\xE9\x96\x80\" was found";
  Caret(0);
  ExecuteSearchDialog = set("\xC3\x89", "", false, true);
  Page->ShowSearchDialog(false, "");
  EXPECT_EQ(SelStart(), upper + 3);
  for (const char *search : {"\xE2\x82\xAC", "\xE9\x96\x80"}) {
    Caret(0);
    ExecuteSearchDialog = set(search, "", false, false);
    Page->ShowSearchDialog(false, "");
    EXPECT_EQ(Selected(), search);
    EXPECT_EQ(SelStart(), search[0] == '\xE2' ? euro : gate);
  }
  Caret(0);
  ExecuteSearchDialog = set("caf.", "", true, false);
  Page->ShowSearchDialog(false, "");
  EXPECT_EQ(Selected(), "caf\xC3\xA9");
  // Replaced by a regular expression with groups, and by a plain text.
  const struct {
    const char *Search, *Replacement;
    bool Regex;
    const char *Result;
  } replaces[] = {
      {"caf.", "cafe", true, "{ cafe cafe \xE9\x96\x80 \xE2\x82\xAC }\r\n"},
      {"(.) (.) }", "\\2 \\1 }", true, "{ cafe cafe \xE2\x82\xAC \xE9\x96\x80 }\r\n"},
      {"e", "\xC3\xA9", false, "{ caf\xC3\xA9 caf\xC3\xA9 \xE2\x82\xAC \xE9\x96\x80 }\r\n"},
  };
  for (const auto &r : replaces) {
    SCOPED_TRACE(r.Search);
    Caret(0);
    Presenter.Answers.assign({TModalResult::All});
    ExecuteSearchDialog = set(r.Search, r.Replacement, r.Regex, false);
    Page->ShowSearchDialog(true, "");
    EXPECT_EQ(Page->Bytes(), r.Result);
  }
  EXPECT_TRUE(said.empty());

  NewPage(text);
  Active = true;
  for (const char *typed : {"c", "a", "f", "\xC3\xA9"}) Key(Qt::Key_unknown, QString::fromUtf8(typed));
  EXPECT_EQ(Incremental, "caf\xC3\xA9");
  EXPECT_EQ(Selected(), "caf\xC3\xA9");
  EXPECT_EQ(Status, "Searching for: caf\xC3\xA9");
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Incremental, "caf");
  EXPECT_EQ(Selected(), "caf");
}

// The incremental search looks for the text as typed: after a Find with
// "Regular expression" ticked, "?" finds the "?" (no invalid expression)
// and "P." is not taken for "P" and any character; Find Next still
// searches as the dialog said.
TEST_F(SearchReplace, IncrementalSearchIgnoresTheRegularExpressionTick) {
  NewPage("procedure p;\r\n{ why? }\r\n");
  Dialog(false, "", {"p.", "", {"cbRegularExpression"}});
  ASSERT_TRUE(LastSearchSettings.RegularExpression);
  EXPECT_EQ(Selected(), "pr");
  Presenter.Shown.clear();
  Active = true;
  Key(Qt::Key_Question, "?");
  EXPECT_EQ(Incremental, "?");
  EXPECT_EQ(Selected(), "?");
  EXPECT_TRUE(Presenter.Shown.empty()) << Presenter.Shown[0].Text;
  Key(Qt::Key_Escape);
  Incremental.clear();
  Caret(0);
  Active = true;
  Key(Qt::Key_P, "P");
  Key(Qt::Key_Period, ".");
  EXPECT_EQ(Incremental, "P");
  EXPECT_EQ(SelStart(), 1) << "\"P.\" was found";
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Caption, "Finished searching");
  EXPECT_TRUE(LastSearchSettings.RegularExpression) << "the dialogs' tick changed";
}

// Without "Case sensitivity" a search of the page folds the letters A to Z
// alone, on a Latin-1 page and on a UTF-8 page, as plain text and as a
// regular expression, as the help says: "caf" finds "CAF", "é" does not
// find "É", nor "σ" "Σ".
TEST_F(SearchReplace, CaseIsFoldedForTheLettersAToZAlone) {
  const struct {
    const char *Text, *Search;  // the page's bytes; the text typed, UTF-8
    bool Found;
  } cases[] = {
      {"{ CAF\xC9 }\r\n", "caf", true},
      {"{ CAF\xC9 }\r\n", "\xC3\xA9", false},
      {"{ CAF\xC3\x89 \xCE\xA3 }\r\n", "caf", true},
      {"{ CAF\xC3\x89 \xCE\xA3 }\r\n", "\xC3\xA9", false},
      {"{ CAF\xC3\x89 \xCE\xA3 }\r\n", "\xCF\x83", false},
  };
  for (const auto &c : cases)
    for (const bool regex : {false, true}) {
      SCOPED_TRACE(std::string(c.Text) + " " + c.Search + (regex ? " regex" : ""));
      NewPage(c.Text);
      LastSearchSettings.Text = c.Search;
      LastSearchSettings.RegularExpression = regex;
      Presenter.Shown.clear();
      EXPECT_EQ(Page->SearchReplace(false, false), c.Found ? 1 : 0);
    }
}

// Find Next and Find Previous after an incremental search repeat it as it
// looked: "." as typed, with the dialogs' Regular expression ticked, until
// a dialog's OK searches with the tick again; the tick stays as it was.
TEST_F(SearchReplace, FindNextAfterAnIncrementalSearchRepeatsItsLiteralText) {
  NewPage("x.y x.z x.w\r\n");
  Dialog(false, "", {"x", "", {"cbRegularExpression"}});
  ASSERT_TRUE(LastSearchSettings.RegularExpression);
  Caret(0);
  Active = true;
  Key(Qt::Key_Period, ".");
  Key(Qt::Key_Escape);
  ASSERT_FALSE(Active);
  EXPECT_EQ(SelStart(), 1);
  EXPECT_EQ(Page->SearchReplace(false, false), 1);
  EXPECT_EQ(SelStart(), 5) << "\".\" was searched as an expression";
  EXPECT_EQ(Page->SearchReplace(false, false), 1);
  EXPECT_EQ(SelStart(), 9);
  EXPECT_EQ(Page->SearchReplace(false, true), 1);
  EXPECT_EQ(SelStart(), 5);
  EXPECT_TRUE(LastSearchSettings.RegularExpression);
  Dialog(false, "", {"x.", "", {}});
  EXPECT_TRUE(ShownRegex.back()) << "the tick changed";
  Caret(0);
  EXPECT_EQ(Page->SearchReplace(false, false), 1);
  EXPECT_EQ(Selected(), "x.");
  Caret(2);
  Dialog(false, "", {".", "", {"cbSearchFromCursor"}});
  EXPECT_EQ(SelStart(), 2) << "the dialog's search looks for an expression again";
}

// The box of a search without a hit shows the text searched as the page
// shows it: a Latin-1 character as itself, and every line of a text with
// line ends (a selection of two lines).
TEST_F(SearchReplace, TheFinishedBoxShowsTheWholeText) {
  NewPage("caf\xE9 x\r\ny\r\n");
  for (const char *text : {"\xE9t\xE9", "x\r\nz", "\xE9\r\nx\r\ny"}) {
    SCOPED_TRACE(text);
    Presenter.Shown.clear();
    Dialog(false, text, {});
    ASSERT_EQ(Boxes("Finished searching"), 1);
    EXPECT_EQ(Presenter.Shown.back().Text, QString::fromLatin1(text).toStdString());
  }
}

TEST_F(SearchReplace, ReplaceWithGroupsAndInsideTheSelection) {
  NewPage("x1 y2 x3 x4");
  Presenter.Answers.assign({TModalResult::All});
  Dialog(true, "", {"x([0-9])", "z\\1z", {"cbRegularExpression"}});
  EXPECT_EQ(Page->Bytes(), "z1z y2 z3z z4z");
  NewPage("ab ab ab ab");
  E().SendScintilla(SB::SCI_SETSEL, 3UL, 8L);
  Presenter.Answers.assign({TModalResult::All});
  Dialog(true, "ab", {"", "X", {"cbSearchSelectedOnly"}});
  EXPECT_EQ(Page->Bytes(), "ab X X ab");
}

TEST_F(SearchReplace, AnUnreadableExpressionIsReported) {
  NewPage("a(b\r\n");
  Dialog(false, "", {"a(b", "", {"cbRegularExpression"}});
  ASSERT_FALSE(Presenter.Shown.empty());
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_EQ(Presenter.Shown[0].Text, "The regular expression \"a(b\" is not valid.");
  EXPECT_EQ(Boxes("Finished searching"), 0);
}

// Typing builds the text; a character that makes it unmatched is taken back,
// and Backspace on an empty text keeps it empty.
TEST_F(SearchReplace, IncrementalSearchKeepsTheLastMatchingText) {
  NewPage("begin\r\n  LedOn;\r\n  ledger := 1;\r\nend.\r\n");
  Active = true;
  Key(Qt::Key_L, "l");
  EXPECT_EQ(Incremental, "l");
  EXPECT_EQ(Selected(), "L");  // case is ignored
  Key(Qt::Key_E, "e");
  Key(Qt::Key_D, "d");
  Key(Qt::Key_G, "g");
  EXPECT_EQ(Incremental, "ledg");
  EXPECT_EQ(Selected(), "ledg");
  EXPECT_EQ(Status, "Searching for: ledg");
  Key(Qt::Key_X, "x");
  EXPECT_EQ(Incremental, "ledg");
  EXPECT_EQ(Boxes("Finished searching"), 1);
  EXPECT_EQ(Page->Bytes().find("ledgx"), std::string::npos);  // the key typed nothing
  // Find Next while incremental: from the caret, forwards.
  Page->ContinueSearch = true;
  Incremental = "e";
  Page->RepeatIncrementalSearch();
  EXPECT_GT(SelStart(), 13);
  for (int i = 0; i < 3; ++i) Key(Qt::Key_Backspace);
  EXPECT_EQ(Incremental, "");
  EXPECT_EQ(Status, "Searching for: ");
  Key(Qt::Key_Shift);
  EXPECT_TRUE(Active);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(Active);
  // With the mode off the keys type again.
  Caret(0);
  Key(Qt::Key_Z, "z");
  EXPECT_EQ(Page->Bytes().substr(0, 6), "zbegin");
}

TEST_F(SearchReplace, AClickEndsTheIncrementalSearch) {
  NewPage("abc\r\n");
  Active = true;
  QTest::mouseClick(Page->SynEdit1->viewport(), Qt::LeftButton, {}, QPoint(40, 5));
  EXPECT_FALSE(Active);
}

// A dialog left by Cancel leaves the shared settings as they were: Find
// Next looks for the text last searched, not the word the dialog was
// opened with.
TEST_F(SearchReplace, ACancelledDialogLeavesFindNextAlone) {
  NewPage("led := 0;\r\nport := led;\r\nled := port;\r\n");
  Dialog(false, "led", {});
  EXPECT_EQ(SelStart(), 0);
  Dialog(false, "port", {"", "", {"cbSearchCaseSensitive"}, false});
  EXPECT_EQ(ShownTexts.back(), "port") << "the dialog shows the page's word";
  EXPECT_EQ(LastSearchSettings.Text, "led");
  EXPECT_FALSE(LastSearchSettings.CaseSensitive);
  Page->SearchReplace(false, false);
  EXPECT_EQ(Selected(), "led");
  EXPECT_EQ(SelStart(), 19);
}

// The Modified mark follows the text, whatever the first answer of Replace
// ("Yes" then "All", "No" then "All", "All", "Cancel"), on a page unchanged
// before and on one changed before: the page is modified exactly when its
// text is not the saved one, the tab was told so, a key typed afterwards
// keeps it, and Undo back to the saved text clears it (Redo sets it again).
// "All" at the first question replaced the text quietly and the page never
// counted as changed again.
TEST_F(SearchReplace, ReplaceAllMarksThePageModifiedWhateverTheFirstAnswer) {
  struct Case {
    const char *Name;
    std::vector<TModalResult> Answers;
    const char *Result;
  };
  const Case cases[] = {
      {"Yes, All", {TModalResult::Yes, TModalResult::All}, "XY XY XY\r\n"},
      {"No, All", {TModalResult::No, TModalResult::All}, "ab XY XY\r\n"},
      {"All", {TModalResult::All}, "XY XY XY\r\n"},
      {"Cancel", {TModalResult::Cancel}, "ab ab ab\r\n"},
  };
  for (const Case &c : cases)
    for (const bool changedBefore : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (changedBefore ? ", page changed before" : ", page unchanged"));
      NewPage("ab ab ab\r\n");
      E().SendScintilla(SB::SCI_EMPTYUNDOBUFFER);
      Page->SetModified(false);
      bool told = false;
      Page->OnModifiedChanged = [&told](bool modified) { told = modified; };
      const std::string saved = Page->Bytes();
      if (changedBefore) {
        Caret(long(saved.size()));
        QTest::keyClicks(Page->SynEdit1, "z");
        ASSERT_TRUE(Page->Modified());
        Caret(0);
      }
      Presenter.Answers.assign(c.Answers.begin(), c.Answers.end());
      Dialog(true, "ab", {"", "XY", {}});
      EXPECT_EQ(Page->Bytes(), std::string(c.Result) + (changedBefore ? "z" : ""));
      const bool changed = Page->Bytes() != saved;
      EXPECT_EQ(Page->Modified(), changed);
      EXPECT_EQ(told, changed) << "what the tab was told";
      // A key typed afterwards: modified, and told so.
      Caret(0);
      QTest::keyClicks(Page->SynEdit1, "q");
      EXPECT_TRUE(Page->Modified());
      EXPECT_TRUE(told);
      // Undo to the saved text: not modified; Redo: modified again.
      while (E().isUndoAvailable() && Page->Bytes() != saved) E().undo();
      ASSERT_EQ(Page->Bytes(), saved);
      EXPECT_FALSE(Page->Modified());
      EXPECT_FALSE(told);
      E().redo();
      EXPECT_TRUE(Page->Modified());
      EXPECT_TRUE(told);
    }
}

// The text searched is the text typed: after a search for "ab", "a" typed
// (and "AB" with case sensitivity) searches that, never the earlier text
// the box could complete it to. The earlier texts are in the drop-down list.
TEST_F(SearchReplace, TheTextSearchedIsTheTextTyped) {
  NewPage("ab a AB\r\n");
  Presenter.Answers.assign({TModalResult::All});
  Dialog(true, "", {"ab", "x", {}});
  EXPECT_EQ(Page->Bytes(), "x a x\r\n");
  NewPage("ab a AB\r\n");
  Presenter.Answers.assign({TModalResult::All});
  Dialog(true, "", {"a", "y", {}});
  EXPECT_EQ(LastSearchSettings.Text, "a");
  EXPECT_EQ(Page->Bytes(), "yb y yB\r\n");
  NewPage("ab a AB\r\n");
  Presenter.Answers.assign({TModalResult::All});
  Dialog(true, "", {"AB", "z", {"cbSearchCaseSensitive"}});
  EXPECT_EQ(LastSearchSettings.Text, "AB");
  EXPECT_EQ(Page->Bytes(), "ab a z\r\n");
  // The history offers them.
  TTextReplaceDialog dialog;
  dialog.SetSearchTextHistory(LastSearchSettings.TextHistory);
  ASSERT_GE(dialog.cbSearchText->count(), 3);
  EXPECT_EQ(dialog.cbSearchText->itemText(0).toStdString(), "AB");
  EXPECT_EQ(dialog.cbSearchText->completer(), nullptr);
}

// A regular expression is matched within each line: one that asks for a
// line end finds nothing on a CR LF text, and the box says why.
TEST_F(SearchReplace, ARegularExpressionForALineEndSaysItStaysWithinALine) {
  NewPage("a := 1;\r\nb := 2;\r\n");
  for (const char *expression : {"\\r\\n", ";\\n", "1;\\r"}) {
    SCOPED_TRACE(expression);
    Presenter.Shown.clear();
    // Ticked once, the box stays ticked.
    std::vector<const char *> tick;
    if (!LastSearchSettings.RegularExpression) tick.push_back("cbRegularExpression");
    Dialog(false, "", {expression, "", tick});
    ASSERT_EQ(Boxes("Finished searching"), 1);
    EXPECT_EQ(Presenter.Shown.back().Text, std::string(expression) +
                                               "\r\n\r\nA regular expression is matched within one line: it never "
                                               "matches a line end (\\r, \\n).");
  }
  // Other expressions without a hit show the text alone.
  Presenter.Shown.clear();
  Dialog(false, "", {"x+", "", {}});
  EXPECT_TRUE(LastSearchSettings.RegularExpression);
  ASSERT_EQ(Boxes("Finished searching"), 1);
  EXPECT_EQ(Presenter.Shown.back().Text, "x+");
}
