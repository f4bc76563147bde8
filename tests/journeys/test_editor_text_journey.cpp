// The editor keeps what the user wrote, in kolvaIDE on a copy of
// examples/first, every key and answer from the keyboard of the X server
// (xdotool), the saved bytes compared with what the page showed:
// - Replace All with each first answer (Yes each time, No then All, Yes to
//   All, Cancel) on an unchanged page and on a page changed before: the
//   page is marked changed exactly when its text changed, a key typed
//   afterwards is saved with Ctrl+S, Ctrl+F4 closes it without a question
//   and the build succeeds; "PORTB" replaced by "PORTZZ" with Yes to All
//   and built at once (Ctrl+F9) fails and saved the text shown; Undo and a
//   build give PORTB back. Alt+R in the Replace dialog reaches "&Replace
//   with:", and "a" typed after a search for "ab" searches "a".
// - A file deleted while its page is open is said (kept in the page, marked
//   changed; Ctrl+F4 asks and Yes writes it again), a file replaced by a
//   folder is said (No closes the page); a file another program wrote with
//   the same size and date is not overwritten by Ctrl+S without a question.
// - A character with no Latin-1 byte, typed or pasted, is refused with a
//   word in the status bar; "é" typed is its byte; in a UTF-8 file it is its
//   UTF-8 bytes; typing into a rectangular selection replaces it on every
//   line; F12 opens the Preferences after the Tools menu was left with
//   Escape; Stop Debugger while the simulator runs clears the arrow, the
//   line's colour and the code-line dots.
// - A search text with a character the page cannot hold ("€" on a Latin-1
//   page) is refused with a word in the status bar by Replace, plain and as
//   a regular expression: the page and its file stay as they were (never
//   "?" replaced). A UTF-8 page is searched for the characters typed as it
//   holds them: Find "é" selects its two bytes (never the byte that leads
//   "門"), Replace "caf." by "cafe" leaves no byte of "é" behind and "cafe"
//   by "café" writes UTF-8, both saved as shown; Find in Files finds "é" in
//   the Latin-1 and the UTF-8 file and says which file it skips for "€".
// - The Regular expression tick of Find and Replace is theirs: left ticked
//   with a text that was refused, it is ticked again; Incremental Search
//   looks for "?" and "P." as typed.
// - Tab goes down every dialog of the editor and of the Preferences as
//   they are laid out; "é", Tab, "e" in Replace replaces "é" by "e".
// - A build goes on without a box past a changed page whose file a folder
//   replaced, and says it in the messages window.
// - Alt with the mouse selects a rectangle; what is typed replaces it on
//   every line, and the saved file holds it.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "JourneyHarness.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/EditorSearch.h"
#include "editor/ui/FindInFiles.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/BuildWindows.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/OptionsDialog.h"
#include "ide/ui/PrintPreview.h"

namespace fs = std::filesystem;

namespace {

const std::string Unit =
    "program first;\r\n\r\n{ ab ab ab }\r\n\r\nbegin\r\n  TRISB := 0;\r\n  PORTB := 1;\r\nend.\r\n";

// xdotool runs while the window takes its events: a character that no key
// of the keyboard gives is typed by a key xdotool maps to it for the moment,
// and the window reads that map while the key is still mapped.
bool XDo(const std::vector<std::string> &args) {
  QProcess xdotool;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // the text's encoding
  xdotool.setProcessEnvironment(env);
  QStringList arguments;
  for (const std::string &a : args) arguments << QString::fromStdString(a);
  xdotool.start(QStringLiteral("xdotool"), arguments);
  if (!xdotool.waitForStarted(10000)) return false;
  ProcessEventsUntil([&] { return xdotool.state() == QProcess::NotRunning; }, 30000);
  TakeTheServersEvents();
  return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}
bool Keys(const std::vector<std::string> &keys) {
  std::vector<std::string> args = {"key", "--delay", "30"};
  args.insert(args.end(), keys.begin(), keys.end());
  return XDo(args);
}
// A character beyond the keyboard's keys is given a key of its own first,
// for as long as the server runs: the key xdotool would map to it for that
// key's press only is gone when a busy window reads the keyboard late.
bool Type(const std::string &text) {
  std::vector<uint32_t> keysyms;
  for (const char32_t c : QString::fromStdString(text).toStdU32String())
    if (c >= 0x80) keysyms.push_back(c < 0x100 ? uint32_t(c) : 0x1000000u | uint32_t(c));
  if (!keysyms.empty() && !TXClient::BindKeySymsOnTheDisplay(keysyms)) return false;
  return XDo({"type", "--delay", "30", text});
}

// The page's editor has the keyboard.
void FocusPage(TfrmMain &main, TfrmCodeEditor &page) {
  main.activateWindow();
  page.SynEdit1->setFocus();
  EXPECT_TRUE(TJourney::WaitFor(
      [&] { return main.isActiveWindow() && QApplication::focusWidget() == page.SynEdit1; }, 5000));
}

// The keys `keys` to the page at (line, column).
void KeysAt(TfrmMain &main, TfrmCodeEditor &page, int line, int column, const std::vector<std::string> &keys) {
  FocusPage(main, page);
  page.SetCaret(line, column);
  if (!keys.empty()) EXPECT_TRUE(Keys(keys));
}

// A modal dialog opened by `keys` to the active page and worked by
// `script`.
void WithDialog(TJourney &journey, TfrmMain &main, const std::vector<std::string> &keys,
                const std::function<void(QDialog &)> &script) {
  WithDialogOpenedBy(
      journey,
      [&] {
        if (TfrmCodeEditor *page = main.Pages().ActiveEditor()) FocusPage(main, *page);
        return Keys(keys);
      },
      script);
}

// Ctrl+H, `search` and (Alt+R) `replacement` typed, Return.
void Replace(TJourney &journey, TfrmMain &main, const std::string &search, const std::string &replacement) {
  WithDialog(journey, main, {"ctrl+h"}, [&](QDialog &dialog) {
    auto &d = static_cast<TTextReplaceDialog &>(dialog);
    EXPECT_TRUE(Keys({"ctrl+a"}) && Type(search));
    EXPECT_EQ(d.cbSearchText->currentText().toStdString(), search) << "the box completed the text typed";
    EXPECT_TRUE(Keys({"alt+r"}));
    EXPECT_TRUE(d.cbReplaceText->lineEdit()->hasFocus()) << "Alt+R did not reach \"Replace with\"";
    EXPECT_FALSE(d.cbRegularExpression->isChecked());
    EXPECT_TRUE(Keys({"ctrl+a"}) && Type(replacement) && Keys({"Return"}));
  });
}

bool Build(TfrmMain &main) {
  if (TBuildActions *build = BuildActionsOf(main)) build->ClearMessages();
  main.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  if (TfrmCodeEditor *page = main.Pages().ActiveEditor()) page->SynEdit1->setFocus();
  if (!Keys({"ctrl+F9"})) return false;
  TJourney::WaitFor([&] { return !main.BuildInProgress && (HasMessageRow("S-") || HasMessageRow("E-")); }, 120000);
  return HasMessageRow("S-100");
}

std::string TabText(TfrmMain &main) {
  QTabBar *tabs = main.Pages().TabBar();
  return tabs->currentIndex() < 0 ? std::string() : tabs->tabText(tabs->currentIndex()).toStdString();
}

// The unit's page, opened afresh from `bytes` written to its file.
TfrmCodeEditor &OpenUnit(TfrmMain &main, const std::string &file, const std::string &bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  if (TfrmCodeEditor *open = main.Pages().FindEditorPage(file)) {
    open->LoadFromFile(file);
    return *open;
  }
  main.OpenFile(file);
  EXPECT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(file) != nullptr; }, 5000));
  return *main.Pages().FindEditorPage(file);
}

std::string Folder(const std::string &project) { return project.substr(0, project.find_last_of('/') + 1); }

// kolvaIDE on a copy of examples/first whose unit holds `text`; the script
// gets the unit's page once it is open. The program's exit status.
int RunOnFirst(TJourney &journey, const std::string &text,
               const std::function<void(TfrmMain &, TfrmCodeEditor &unit)> &script) {
  const std::string project = journey.CopyExample("first");
  const std::string unit = Folder(project) + "first.zeul";
  std::ofstream(unit, std::ios::binary) << text;
  return journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(unit) != nullptr; }));
    script(main, *main.Pages().FindEditorPage(unit));
  });
}

// The page's place (line and column from 1) on the screen.
QPoint ScreenPoint(TfrmCodeEditor &page, int line, int column) {
  QsciScintilla &e = *page.SynEdit1;
  const long at = e.SendScintilla(QsciScintillaBase::SCI_FINDCOLUMN, (unsigned long)(line - 1), long(column - 1));
  const int x = int(e.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, at));
  const int y = int(e.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, at));
  const int height = int(e.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, (unsigned long)(line - 1)));
  return e.viewport()->mapToGlobal(QPoint(x + 1, y + height / 2));
}


// A button's mnemonic presses it at once and lets it go (clicks it) a moment
// later: the box is ticked as `ticked` once the click came.
::testing::AssertionResult TickedAs(QAbstractButton &box, bool ticked) {
  if (TJourney::WaitFor([&] { return box.isChecked() == ticked; }, 5000)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << box.text().toStdString() << (ticked ? " is not ticked" : " is ticked");
}

// The control that has the keyboard, named as the dialog's layout names it:
// the line edit of an editable box or a spin box by the box, a tab bar by its
// tab widget, a button without a name by its caption.
std::string FocusName() {
  QWidget *w = QApplication::focusWidget();
  if (!w) return "(none)";
  if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")))
    for (QWidget *p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
      if (qobject_cast<QComboBox *>(p) || qobject_cast<QTabWidget *>(p) || qobject_cast<QAbstractSpinBox *>(p)) {
        w = p;
        break;
      }
  if (!w->objectName().isEmpty()) return w->objectName().toStdString();
  // A group's radio buttons take one stop of Tab, the one checked.
  if (qobject_cast<QRadioButton *>(w) && w->parentWidget() && !w->parentWidget()->objectName().isEmpty())
    return "radio of " + w->parentWidget()->objectName().toStdString();
  if (auto *b = qobject_cast<QAbstractButton *>(w)) return b->text().remove('&').toStdString();
  return w->metaObject()->className();
}

// Tab pressed `times` on the X server's keyboard: the control that has the
// keyboard first and after each press.
std::vector<std::string> TabWalk(int times) {
  std::vector<std::string> seen = {FocusName()};
  for (int i = 0; i < times; ++i) {
    const QWidget *before = QApplication::focusWidget();
    EXPECT_TRUE(Keys({"Tab"}));
    TJourney::WaitFor([&] { return QApplication::focusWidget() != before; }, 5000);
    seen.push_back(FocusName());
  }
  return seen;
}

// The control that has the keyboard is `name` (FocusName).
::testing::AssertionResult FocusOn(const std::string &name) {
  if (TJourney::WaitFor([&] { return FocusName() == name; }, 5000)) return ::testing::AssertionSuccess();
  std::string chain;
  for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
    chain += std::string(" < ") + w->metaObject()->className() + ":" + w->objectName().toStdString();
  return ::testing::AssertionFailure() << "the keyboard is at " << FocusName() << ", not " << name << chain;
}

std::string Joined(const std::vector<std::string> &names) {
  std::string s;
  for (const std::string &n : names) s += (s.empty() ? "" : ", ") + n;
  return s;
}

// The walk of `order` around: from its first control to each next and back
// to the first.
std::string Around(std::vector<std::string> order) {
  order.push_back(order.front());
  return Joined(order);
}
}  // namespace

TEST(IdeJourneyEditorText, ReplaceAllWithEachFirstAnswerKeepsThePageChanged) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const std::string unit = Folder(project) + "first.zeul";
  std::ofstream(unit, std::ios::binary) << Unit;
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    struct TCase {
      const char *Name;
      std::vector<std::vector<std::string>> Answers;  // keys per question
      const char *Comment;                             // line 3 afterwards
    };
    const TCase cases[] = {
        {"Yes", {{"y"}, {"y"}, {"y"}}, "{ XY XY XY }"},
        {"No", {{"n"}, {"a"}}, "{ ab XY XY }"},
        {"Yes to All", {{"a"}}, "{ XY XY XY }"},
        {"Cancel", {{"Escape"}}, "{ ab ab ab }"},
    };
    for (const TCase &c : cases)
      for (const bool changedBefore : {false, true}) {
        const std::string name = std::string(c.Name) + (changedBefore ? ", page changed before" : "");
        SCOPED_TRACE(name);
        TfrmCodeEditor &page = OpenUnit(main, unit, Unit);
        std::string comment = c.Comment;
        if (changedBefore) {
          KeysAt(main, page, 3, 3, {"z"});  // "{ zab ab ab }": three hits still
          ASSERT_TRUE(TJourney::WaitFor([&] { return page.Modified(); }, 5000));
          comment.insert(2, "z");
        }
        for (const auto &keys : c.Answers) journey.AnswerWithKeys(keys);
        page.SetCaret(1, 1);
        Replace(journey, main, "ab", "XY");
        journey.ForgetAnswers();
        std::string shown = Unit;
        shown.replace(shown.find("{ ab ab ab }"), 12, comment);
        ASSERT_EQ(page.Bytes(), shown);
        const bool changed = shown != Unit;
        ASSERT_TRUE(TJourney::WaitFor([&] { return TabText(main) == (changed ? "first.zeul *" : "first.zeul"); }, 5000))
            << TabText(main);
        EXPECT_EQ(page.Modified(), changed);
        EXPECT_TRUE(TJourney::WaitFor([&] {
          return main.StatusPanel(1)->text() == (changed ? QStringLiteral("Modified") : QString());
        }, 5000)) << main.StatusPanel(1)->text().toStdString();
        // A key typed afterwards, Ctrl+S: the file holds what the page shows.
        KeysAt(main, page, 3, 2, {"q"});
        shown.insert(shown.find("{") + 1, "q");
        ASSERT_EQ(page.Bytes(), shown);
        EXPECT_TRUE(TJourney::WaitFor([&] { return TabText(main) == "first.zeul *"; }, 5000));
        EXPECT_TRUE(Keys({"ctrl+s"}));
        EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(unit) == shown; }, 5000)) << ReadFileBytes(unit);
        EXPECT_FALSE(page.Modified());
        // Ctrl+F4 closes the saved page without a question; the build
        // compiles the file.
        EXPECT_TRUE(Keys({"ctrl+F4"}));
        EXPECT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(unit) == nullptr; }, 5000));
        EXPECT_TRUE(Build(main)) << "the build failed";
        TJourney::Screenshot(main, "editor-replace-" + std::string(c.Name) + (changedBefore ? "-changed" : ""));
      }

    // "PORTB" by "PORTZZ", Yes to All, Ctrl+F9 at once: the build saves the
    // text shown and fails on it; one Undo and a build give PORTB back.
    TfrmCodeEditor &page = OpenUnit(main, unit, Unit);
    journey.AnswerWithKeys({"a"});
    page.SetCaret(1, 1);
    Replace(journey, main, "PORTB", "PORTZZ");
    ASSERT_NE(page.Bytes().find("PORTZZ := 1;"), std::string::npos);
    EXPECT_FALSE(Build(main)) << "built the text of the disk, not the page's";
    EXPECT_TRUE(HasMessageRow("E-"));
    EXPECT_EQ(ReadFileBytes(unit), page.Bytes());
    FocusPage(main, page);
    EXPECT_TRUE(Keys({"ctrl+z"}));
    EXPECT_EQ(page.Bytes(), Unit);
    EXPECT_TRUE(page.Modified()) << "the file holds PORTZZ";
    EXPECT_TRUE(Build(main));
    EXPECT_EQ(ReadFileBytes(unit), Unit);

    // "ab" searched before; "a" typed now is what is searched.
    journey.AnswerWithKeys({"a"});
    page.SetCaret(1, 1);
    Replace(journey, main, "a", "A");
    std::string shown = Unit;
    for (size_t at = 0; (at = shown.find('a', at)) != std::string::npos;) shown[at] = 'A';
    EXPECT_EQ(page.Bytes(), shown);
    FocusPage(main, page);
    EXPECT_TRUE(Keys({"ctrl+s"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(unit) == shown; }, 5000));
  });
  EXPECT_EQ(status, 0);
}

TEST(IdeJourneyEditorText, FilesGoneOrChangedOnTheDiskAreSaid) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const std::string unit = Folder(project) + "first.zeul";
  std::ofstream(unit, std::ios::binary) << Unit;
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    // Deleted: the page keeps the text, marked changed; Ctrl+F4 asks, and
    // Yes writes the file again.
    TfrmCodeEditor *page = main.Pages().FindEditorPage(unit);
    ASSERT_NE(page, nullptr);
    FocusPage(main, *page);
    fs::remove(unit);
    journey.AnswerWithKeys({"y"});
    ASSERT_TRUE(TJourney::WaitFor([&] { return page->Modified(); }, 10000)) << "the file's going was not said";
    ASSERT_EQ(journey.Answered.size(), 1u);
    EXPECT_NE(journey.Answered[0].find("\"first.zeul\" is not on the disk any more"), std::string::npos)
        << journey.Answered[0];
    EXPECT_TRUE(TJourney::WaitFor([&] { return TabText(main) == "first.zeul *"; }, 5000));
    journey.AnswerWithKeys({"y"});
    FocusPage(main, *page);
    EXPECT_TRUE(Keys({"ctrl+F4"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(unit) == nullptr; }, 10000));
    ASSERT_EQ(journey.Answered.size(), 2u);
    EXPECT_EQ(journey.Answered[1], "Do you want to save changes to " + unit);
    EXPECT_EQ(ReadFileBytes(unit), Unit);

    // Replaced by a folder: No closes the page.
    page = &OpenUnit(main, unit, Unit);
    FocusPage(main, *page);
    fs::remove(unit);
    fs::create_directory(unit);
    journey.AnswerWithKeys({"n"});
    EXPECT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(unit) == nullptr; }, 10000))
        << "the page of a file replaced by a folder stayed";
    EXPECT_EQ(journey.Answered.size(), 3u);
    fs::remove(unit);

    // A changed page of another file (no unit of the project) whose file a
    // folder replaced: Yes keeps its text, and Ctrl+F9 builds without a box
    // (the journey fails on one), saying in the messages window that the
    // page is not saved.
    std::ofstream(unit, std::ios::binary) << Unit;
    const std::string notes = Folder(project) + "notes.txt";
    page = &OpenUnit(main, notes, "first\r\n");
    KeysAt(main, *page, 1, 1, {"z"});
    ASSERT_TRUE(TJourney::WaitFor([&] { return page->Modified(); }, 5000));
    fs::remove(notes);
    fs::create_directory(notes);
    journey.AnswerWithKeys({"y"});
    ASSERT_TRUE(TJourney::WaitFor([&] { return journey.Answered.size() == 4u; }, 10000)) << "the folder was not said";
    EXPECT_NE(journey.Answered[3].find("\"notes.txt\" is not on the disk any more"), std::string::npos)
        << journey.Answered[3];
    EXPECT_TRUE(Build(main)) << "the build stopped";
    EXPECT_EQ(journey.Answered.size(), 4u) << journey.Answered.back();
    auto *messages = static_cast<TfrmMessage *>(StartupWindow("frmMessage"));
    bool said = false;
    for (int r = 0; r < messages->RowCount(); ++r)
      said = said || (messages->RowText(r, 1).rfind("W-", 0) == 0 &&
                      messages->RowText(r, 2).rfind("\"" + notes + "\" is not saved", 0) == 0);
    EXPECT_TRUE(said) << "no row names the page";
    EXPECT_TRUE(page->Modified());
    TJourney::Screenshot(main, "editor-build-page-file-a-folder");
    journey.AnswerWithKeys({"n"});
    FocusPage(main, *page);
    EXPECT_TRUE(Keys({"ctrl+F4"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(notes) == nullptr; }, 10000));
    fs::remove(notes);

    // Another program writes the file (same size, same date) just before
    // Ctrl+S: the save asks; No keeps the other program's text, Yes writes
    // the page's.
    page = &OpenUnit(main, unit, Unit);
    KeysAt(main, *page, 3, 2, {"q"});
    const std::string typed = page->Bytes();
    struct stat before {};
    ASSERT_EQ(::stat(unit.c_str(), &before), 0);
    std::string other = Unit;
    other.replace(other.find("ab ab"), 5, "cd cd");
    std::ofstream(unit, std::ios::binary | std::ios::trunc) << other;
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, unit.c_str(), times, 0), 0);
    journey.AnswerWithKeys({"n"});
    EXPECT_TRUE(Keys({"ctrl+s"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return journey.Answered.size() == 6u; }, 10000)) << "no question";
    EXPECT_NE(journey.Answered[5].find("was changed on the disk by another program"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(unit), other);
    EXPECT_TRUE(page->Modified());
    journey.AnswerWithKeys({"y"});
    FocusPage(main, *page);
    EXPECT_TRUE(Keys({"ctrl+s"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(unit) == typed; }, 10000));
    EXPECT_FALSE(page->Modified());
    TJourney::Screenshot(main, "editor-files-on-disk");
    // The project lost the pages closed from its open files.
    journey.AnswerWithKeys({"n"});
  });
  EXPECT_EQ(status, 0);
}

TEST(IdeJourneyEditorText, WhatIsTypedIsWhatIsSaved) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const std::string folder = Folder(project);
  const std::string unit = folder + "first.zeul";
  const std::string looping = "program first;\r\n\r\n{ ab }\r\n\r\nbegin\r\n  TRISB := 0;\r\n  while true do\r\n"
                              "    PORTB := PORTB + 1;\r\nend.\r\n";
  std::ofstream(unit, std::ios::binary) << looping;
  const std::string bom = "\xEF\xBB\xBF";
  const std::string utf8 = folder + "notes.zeul", utf8Text = bom + "{ caf\xC3\xA9 }\r\n";
  std::ofstream(utf8, std::ios::binary) << utf8Text;
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().FindEditorPage(unit);
    // Typed and pasted characters with no Latin-1 byte: refused, said; "é"
    // typed is its Latin-1 byte.
    KeysAt(main, page, 3, 3, {});
    EXPECT_TRUE(Type("\xE6\xBC\xA2"));  // 漢
    EXPECT_EQ(page.Bytes(), looping);
    EXPECT_NE(main.statusBar()->currentMessage().toStdString().find("is not inserted"), std::string::npos)
        << main.statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(Type("\xF0\x9F\x98\x80"));  // an emoji
    EXPECT_EQ(page.Bytes(), looping);
    main.statusBar()->clearMessage();
    QApplication::clipboard()->setText(QString::fromUtf8("P\xE6\xBC\xA2\xF0\x9F\x98\x80\xC3\xA9"));
    FocusPage(main, page);
    EXPECT_TRUE(Keys({"ctrl+v"}));
    EXPECT_EQ(page.Bytes(), looping) << "a paste wrote another text";
    EXPECT_NE(main.statusBar()->currentMessage().toStdString().find("\xE6\xBC\xA2\" is not inserted"), std::string::npos)
        << main.statusBar()->currentMessage().toStdString();
    EXPECT_TRUE(Type("\xC3\xA9"));  // é
    std::string shown = looping;
    shown.insert(shown.find("ab"), "\xE9");
    EXPECT_EQ(page.Bytes(), shown);

    // Typing into a rectangular selection (Alt+Shift with the arrows)
    // replaces it on every line.
    const int line = LineContaining(page, "TRISB := 0;");
    KeysAt(main, page, line, 3, {"alt+shift+Down", "alt+shift+Right", "alt+shift+Right"});
    QsciScintilla &editor = *page.SynEdit1;
    ASSERT_TRUE(editor.SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE));
    const long selections = editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS);
    ASSERT_EQ(selections, 2);
    std::vector<std::pair<long, long>> ranges;
    for (long i = 0; i < selections; ++i)
      ranges.emplace_back(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNSTART, (unsigned long)i),
                          editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONNEND, (unsigned long)i));
    std::sort(ranges.rbegin(), ranges.rend());
    ASSERT_GT(ranges[1].second, ranges[1].first);
    EXPECT_EQ(ranges[1].first, long(shown.find("TRISB")));
    EXPECT_EQ(ranges[0].first, long(shown.find("while")));
    EXPECT_TRUE(Type("XY"));
    for (const auto &[from, to] : ranges) shown.replace(size_t(from), size_t(to - from), "XY");
    EXPECT_EQ(page.Bytes(), shown);
    FocusPage(main, page);
    EXPECT_TRUE(Keys({"ctrl+s"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(unit) == shown; }, 5000));

    // A UTF-8 file: "é" is its UTF-8 bytes there.
    main.OpenFile(utf8);
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(utf8) != nullptr; }, 5000));
    TfrmCodeEditor &notes = *main.Pages().FindEditorPage(utf8);
    KeysAt(main, notes, 1, 3, {});
    EXPECT_TRUE(Type("\xC3\xA9"));
    EXPECT_TRUE(Type("x"));
    EXPECT_TRUE(Keys({"ctrl+s"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(utf8) == bom + "{ \xC3\xA9xcaf\xC3\xA9 }\r\n"; }, 5000))
        << ReadFileBytes(utf8);

    // The Tools menu opened and left with Escape: F12 opens the Preferences.
    // Each key waits for what the one before it opened or closed.
    FocusPage(main, page);
    ASSERT_TRUE(Keys({"alt+t"}));
    ASSERT_TRUE(TJourney::WaitFor([] { return QApplication::activePopupWidget() != nullptr; }))
        << "the Tools menu did not open";
    ASSERT_TRUE(Keys({"Escape"}));
    ASSERT_TRUE(TJourney::WaitFor([] { return QApplication::activePopupWidget() == nullptr; }))
        << "the Tools menu stayed open";
    bool preferences = false;
    WithDialog(journey, main, {"F12"}, [&](QDialog &dialog) {
      preferences = dialog.windowTitle() == QStringLiteral("Preferences");
      EXPECT_TRUE(Keys({"Escape"}));
    });
    EXPECT_TRUE(preferences);

    // Stop while the simulator runs: no arrow, no coloured line, no dots.
    // (The program counts on PORTB for ever; the rectangle's typing is
    // taken back first.)
    TfrmCodeEditor &first = OpenUnit(main, unit, looping);
    main.Pages().ActivatePage(main.Pages().PageControl()->indexOf(first.parentWidget()));
    ASSERT_TRUE(Build(main));
    FocusPage(main, first);
    EXPECT_TRUE(Keys({"F9"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.SessionActive && !main.TargetRunning; }, 60000))
        << "the simulator did not start";
    EXPECT_GT(first.CodeLines->Count(), 0);
    FocusPage(main, first);
    // Ctrl+F2 comes while the run pumps the window's events: once the run
    // is seen going.
    bool stoppedRunning = false;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, &main, [&] {
      if (!main.TargetRunning) return;
      poll.stop();
      stoppedRunning = true;
      EXPECT_TRUE(Keys({"ctrl+F2"}));
    });
    poll.start();
    EXPECT_TRUE(Keys({"F6"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive && !main.TargetRunning; }, 60000));
    poll.stop();
    EXPECT_TRUE(stoppedRunning) << "the run was never seen going";
    EXPECT_TRUE(TJourney::WaitFor([&] { return first.ExecutionLine == -1 && first.CodeLines->Count() == 0; }, 5000));
    SettleWindows();
    for (int l = 1; l <= first.LineCount(); ++l) {
      EXPECT_EQ(first.GutterPicture(l), -1) << "line " << l;
      EXPECT_EQ(first.LineColor(l), -1) << "line " << l;
    }
    TJourney::Screenshot(main, "editor-stop-while-running");
  });
  EXPECT_EQ(status, 0);
}

// A UTF-8 page is edited in whole characters, every key from the X
// server: on lines holding characters of 2, 3 and 4 bytes ("é", "日",
// "😀"), Overwrite (Insert) over each, Ctrl+BackSpace and Ctrl+Delete next
// to each, and "é", "日" and "😀" typed; each file Ctrl+S saves is UTF-8 and
// holds the bytes expected. F3 after an incremental search for "." (the
// dialogs' Regular expression ticked) finds the next ".", as the
// incremental search looked for it.
TEST(IdeJourneyEditorText, AUtf8PageIsEditedInWholeCharacters) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string e = "\xC3\xA9", u = "\xC3\xBC", ri = "\xE6\x97\xA5", smile = "\xF0\x9F\x98\x80";
  const std::string words = "x " + e + " " + ri + " " + smile + " y";  // "x é 日 😀 y"
  struct TCase {
    std::string Name, Line;
    int Column;                       // of the caret, counting bytes
    std::vector<std::string> Steps;   // xdotool keys; "type:" + text types it
    std::string Saved;                // the line as Ctrl+S saves it
  };
  const std::vector<TCase> cases = {
      // The line of the report: Home, Insert, "a" over "é".
      {"overwrite-e-acute", e + "{" + e + e + e + "}" + u, 3, {"Home", "Insert", "type:a", "Insert"},
       "a{" + e + e + e + "}" + u},
      {"overwrite-ri", e + ri + smile, 3, {"Insert", "type:Z", "Insert"}, e + "Z" + smile},
      {"overwrite-smile", e + ri + smile, 6, {"Insert", "type:Z", "Insert"}, e + ri + "Z"},
      {"overwrite-ri-by-e-acute", "a" + ri + "b", 2, {"Insert", "type:" + e, "Insert"}, "a" + e + "b"},
      {"ctrl-backspace-after-u-umlaut", e + "{" + e + e + e + "}" + u, 1, {"End", "ctrl+BackSpace"},
       e + "{" + e + e + e + "}"},
      {"ctrl-delete-before-e-acute", e + "{" + e + e + e + "}" + u, 4, {"Home", "ctrl+Delete"},
       "{" + e + e + e + "}" + u},
      {"ctrl-backspace-after-e-acute", words, 5, {"ctrl+BackSpace"}, "x  " + ri + " " + smile + " y"},
      {"ctrl-backspace-after-ri", words, 9, {"ctrl+BackSpace"}, "x " + e + "  " + smile + " y"},
      {"ctrl-backspace-after-smile", words, 14, {"ctrl+BackSpace"}, "x " + e + " " + ri + "  y"},
      {"ctrl-delete-before-e-acute-word", words, 3, {"ctrl+Delete"}, "x " + ri + " " + smile + " y"},
      {"ctrl-delete-before-ri", words, 6, {"ctrl+Delete"}, "x " + e + " " + smile + " y"},
      {"ctrl-delete-before-smile", words, 10, {"ctrl+Delete"}, "x " + e + " " + ri + " y"},
      {"type-e-acute", "x" + ri + "y", 2, {"type:" + e}, "x" + e + ri + "y"},
      {"type-ri", "x" + e + "y", 4, {"type:" + ri}, "x" + e + ri + "y"},
      {"type-smile", "x" + e + "y", 2, {"type:" + smile}, "x" + smile + e + "y"},
  };
  const std::string project = journey.CopyExample("first");
  const std::string u8 = Folder(project) + "u8.zeul";
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    for (const TCase &c : cases) {
      SCOPED_TRACE(c.Name);
      TfrmCodeEditor &page = OpenUnit(main, u8, c.Line + "\r\n");
      ASSERT_TRUE(page.Utf8Text());
      main.Pages().ActivatePage(main.Pages().PageControl()->indexOf(page.parentWidget()));
      KeysAt(main, page, 1, c.Column, {});
      for (const std::string &step : c.Steps)
        EXPECT_TRUE(step.rfind("type:", 0) == 0 ? Type(step.substr(5)) : Keys({step})) << step;
      EXPECT_TRUE(page.InsertMode());
      const std::string saved = c.Saved + "\r\n";
      EXPECT_TRUE(TJourney::WaitFor([&] { return page.Bytes() == saved; }, 5000)) << page.Bytes();
      if (c.Name == "overwrite-ri") TJourney::Screenshot(main, "utf8-page-overwrite");
      EXPECT_TRUE(Keys({"ctrl+s"}));
      EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(u8) == saved; }, 5000)) << ReadFileBytes(u8);
      const QByteArray bytes = QByteArray::fromStdString(ReadFileBytes(u8));
      EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "the file is no UTF-8";
    }
    TJourney::Screenshot(main, "utf8-page-typed");

    // F3 after Ctrl+E "." looks for the next ".", not for any character.
    const std::string dots = e + "." + ri + " x." + smile + " x\r\n";
    TfrmCodeEditor &page = OpenUnit(main, u8, dots);
    main.Pages().ActivatePage(main.Pages().PageControl()->indexOf(page.parentWidget()));
    page.SetCaret(1, 1);
    WithDialog(journey, main, {"ctrl+f"}, [&](QDialog &dialog) {
      auto &d = static_cast<TTextSearchDialog &>(dialog);
      if (!d.cbRegularExpression->isChecked()) EXPECT_TRUE(Keys({"alt+x"}));
      EXPECT_TRUE(TickedAs(*d.cbRegularExpression, true));
      EXPECT_TRUE(Keys({"alt+s", "ctrl+a"}) && Type("x") && Keys({"Return"}));
    });
    QsciScintilla &editor = *page.SynEdit1;
    auto selectionStart = [&] { return editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART); };
    EXPECT_EQ(selectionStart(), long(dots.find('x')));
    KeysAt(main, page, 1, 1, {"ctrl+e"});
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.IncrementalSearchActive; }, 5000));
    EXPECT_TRUE(Type("."));
    EXPECT_TRUE(TJourney::WaitFor([&] { return selectionStart() == long(dots.find('.')); }, 5000)) << selectionStart();
    EXPECT_TRUE(Keys({"Escape"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return !main.IncrementalSearchActive; }, 5000));
    EXPECT_TRUE(Keys({"F3"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return selectionStart() == long(dots.rfind('.')); }, 5000))
        << selectionStart() << ": \".\" was searched as an expression";
    EXPECT_EQ(editor.selectedText(), QStringLiteral("."));
    TJourney::Screenshot(main, "utf8-page-f3-after-incremental");
    EXPECT_EQ(page.Bytes(), dots);
    // The project keeps the page opened beside its units: not saved.
    journey.AnswerWithKeys({"n"});
  });
  EXPECT_EQ(status, 0);
}

TEST(IdeJourneySearch, ACharacterThePageCannotHoldIsNeverSearchedAsAnother) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const std::string folder = Folder(project);
  const std::string unit = folder + "first.zeul", notes = folder + "notes.zeul";
  const std::string latin1 = "program first;\r\n\r\n{ why? ok? caf\xE9 }\r\n\r\nbegin\r\n  TRISB := 0;\r\nend.\r\n";
  const std::string utf8 = "{ why? ok? \xE9\x96\x80 caf\xC3\xA9 }\r\n";  // "門" leads with the byte of "é"
  std::ofstream(unit, std::ios::binary) << latin1;
  std::ofstream(notes, std::ios::binary) << utf8;
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(unit) != nullptr; }));
    main.OpenFile(notes);
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(notes) != nullptr; }, 5000));
    const struct {
      const std::string &File, &Bytes;
      const char *Search;
      bool Regex;
    } cases[] = {
        {unit, latin1, "\xE2\x82\xAC", false},
        {unit, latin1, "\xE2\x82\xAC", true},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.File + " " + c.Search + (c.Regex ? " regex" : ""));
      TfrmCodeEditor &page = *main.Pages().FindEditorPage(c.File);
      ASSERT_TRUE(page.Utf8Text() == (&c.Bytes == &utf8));
      main.Pages().ActivatePage(main.Pages().PageControl()->indexOf(page.parentWidget()));
      page.SetCaret(1, 1);
      main.statusBar()->clearMessage();
      // Ctrl+H, the text, Alt+X for the tick, Alt+R, "E", Return: a
      // confirmation box would fail the journey.
      WithDialog(journey, main, {"ctrl+h"}, [&](QDialog &dialog) {
        auto &d = static_cast<TTextReplaceDialog &>(dialog);
        EXPECT_TRUE(Keys({"ctrl+a"}) && Type(c.Search));
        EXPECT_EQ(d.cbSearchText->currentText().toStdString(), c.Search);
        if (d.cbRegularExpression->isChecked() != c.Regex) EXPECT_TRUE(Keys({"alt+x"}));
        EXPECT_TRUE(TickedAs(*d.cbRegularExpression, c.Regex));
        EXPECT_TRUE(Keys({"alt+r", "ctrl+a"}) && Type("E") && Keys({"Return"}));
      });
      EXPECT_EQ(page.Bytes(), c.Bytes);
      EXPECT_FALSE(page.Modified());
      EXPECT_EQ(page.SynEdit1->selectedText(), QString());
      EXPECT_NE(main.statusBar()->currentMessage().toStdString().find(std::string(c.Search) +
                                                                    "\" is not searched for"),
                std::string::npos)
          << main.statusBar()->currentMessage().toStdString();
      TJourney::Screenshot(main, std::string("search-refused-latin1-euro") + (c.Regex ? "-regex" : ""));
      FocusPage(main, page);
      EXPECT_TRUE(Keys({"ctrl+s"}));
      EXPECT_EQ(ReadFileBytes(c.File), c.Bytes);
    }
    // "Regular expression" ticked in a search: the next Find shows it
    // ticked, as Find Next searches.
    TfrmCodeEditor &page = *main.Pages().FindEditorPage(notes);
    main.Pages().ActivatePage(main.Pages().PageControl()->indexOf(page.parentWidget()));
    for (const char *expression : {"w.y", "o."}) {
      page.SetCaret(1, 1);
      WithDialog(journey, main, {"ctrl+f"}, [&](QDialog &dialog) {
        auto &d = static_cast<TTextSearchDialog &>(dialog);
        if (expression[0] == 'w') {
          if (!d.cbRegularExpression->isChecked()) EXPECT_TRUE(Keys({"alt+x"}));
          EXPECT_TRUE(TickedAs(*d.cbRegularExpression, true));
        } else {
          EXPECT_TRUE(d.cbRegularExpression->isChecked()) << "the tick of the last search was not kept";
        }
        EXPECT_TRUE(Keys({"alt+s", "ctrl+a"}) && Type(expression) && Keys({"Return"}));
      });
      EXPECT_EQ(page.SynEdit1->selectedText().toStdString(), expression[0] == 'w' ? "why" : "ok");
    }

    // Find in Files (Shift+Ctrl+F) over all open pages' files: "€" lists no
    // hit and a row for the Latin-1 file it skips; "é" is in both files.
    auto &find = WindowNamed<TFindTextFrm>("FindTextFrm");
    auto &results = WindowNamed<TfrmFind>("frmFind");
    for (const char *text : {"\xE2\x82\xAC", "\xC3\xA9"}) {
      SCOPED_TRACE(text);
      FocusPage(main, *main.Pages().ActiveEditor());
      ASSERT_TRUE(Keys({"shift+ctrl+f"}));
      ASSERT_TRUE(TJourney::WaitFor([&] { return find.isVisible(); }, 5000));
      ASSERT_TRUE(QTest::qWaitForWindowActive(&find));
      ASSERT_TRUE(TJourney::WaitFor([&] { return find.TextToFindCombo->lineEdit()->hasFocus(); }, 5000));
      // "&All opened files", back to "&Text to find:" (before the text: the
      // X server's keys change while it types a character beyond them).
      ASSERT_TRUE(Keys({"alt+a", "alt+t"}));
      ASSERT_TRUE(TJourney::WaitFor([&] { return find.WhereIndex() == 1; }, 5000));
      ASSERT_TRUE(TJourney::WaitFor([&] { return find.TextToFindCombo->lineEdit()->hasFocus(); }, 5000));
      // A character beyond the keyboard's keys is typed again when the X
      // server's key for it came too late.
      for (int tries = 0; tries < 3 && find.TextToFindCombo->currentText().toStdString() != text; ++tries)
        ASSERT_TRUE(Keys({"ctrl+a"}) && Type(text));
      ASSERT_EQ(find.TextToFindCombo->currentText().toStdString(), text);
      ASSERT_TRUE(Keys({"Return"}));
      ASSERT_TRUE(TJourney::WaitFor([&] { return !find.isVisible(); }, 5000));
      std::vector<std::string> rows;
      for (int row = 0; row < results.RowCount(); ++row)
        rows.push_back(results.RowData(row).FileName + ":" + std::to_string(results.RowData(row).Line));
      if (text[0] == '\xE2') {
        EXPECT_EQ(rows, std::vector<std::string>{unit + ":0"}) << "no row says why";
        TJourney::Screenshot(main, "search-find-in-files-euro");
      } else {
        EXPECT_EQ(rows, (std::vector<std::string>{unit + ":3", notes + ":1"}));
      }
    }
    EXPECT_EQ(ReadFileBytes(unit), latin1);
    EXPECT_EQ(ReadFileBytes(notes), utf8);
    // The project keeps the page opened beside its units: not saved.
    journey.AnswerWithKeys({"n"});
  });
  EXPECT_EQ(status, 0);
}

// Alt held while the mouse drags (a window manager-less X server gives the
// window the Alt and the drag) selects a rectangle; what is typed replaces
// it on every line, and Ctrl+S saves that.
TEST(IdeJourneyEditorMouse, AltWithTheMouseSelectsARectangle) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const std::string unit = Folder(project) + "first.zeul";
  const std::string text =
      "program first;\r\n\r\nbegin\r\n  TRISB := 0;\r\n  PORTB := 1;\r\n  PORTC := 2;\r\nend.\r\n";
  std::ofstream(unit, std::ios::binary) << text;
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(unit) != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().FindEditorPage(unit);
    FocusPage(main, page);
    page.SetCaret(1, 1);
    SettleWindows();
    // From column 3 of "TRISB" to column 8 of "PORTC" (the five letters of
    // each of the three lines).
    const QPoint from = ScreenPoint(page, 4, 3), to = ScreenPoint(page, 6, 8);
    auto at = [](const QPoint &p) { return std::vector<std::string>{std::to_string(p.x()), std::to_string(p.y())}; };
    std::vector<std::string> drag = {"mousemove"};
    for (const std::string &a : at(from)) drag.push_back(a);
    for (const char *step : {"sleep", "0.3", "keydown", "alt", "mousedown", "1", "mousemove"}) drag.push_back(step);
    for (const std::string &a : at((from + to) / 2)) drag.push_back(a);
    drag.push_back("mousemove");
    for (const std::string &a : at(to)) drag.push_back(a);
    for (const char *step : {"sleep", "0.3", "mouseup", "1", "keyup", "alt"}) drag.push_back(step);
    ASSERT_TRUE(XDo(drag));
    QsciScintilla &editor = *page.SynEdit1;
    EXPECT_TRUE(editor.SendScintilla(QsciScintillaBase::SCI_SELECTIONISRECTANGLE)) << "a stream selection";
    EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONS), 3);
    TJourney::Screenshot(main, "editor-alt-drag-rectangle");
    EXPECT_TRUE(Type("LATX"));
    std::string typed = text;
    for (const char *name : {"TRISB", "PORTB", "PORTC"}) typed.replace(typed.find(name), 5, "LATX");
    EXPECT_EQ(page.Bytes(), typed);
    EXPECT_TRUE(Keys({"ctrl+s"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(unit) == typed; }, 5000)) << ReadFileBytes(unit);
    TJourney::Screenshot(main, "editor-alt-drag-typed");
  });
  EXPECT_EQ(status, 0);
}

// A UTF-8 page is searched for the characters typed, as it holds them, and
// every search and replace keeps it UTF-8: Find "é" selects its two bytes
// (not the byte that leads "門"), Replace "caf." by "cafe" takes "é" whole,
// Replace "cafe" by "café" writes its UTF-8 bytes; each saved file holds
// what the page showed. Find in Files finds "é" in the Latin-1 and in the
// UTF-8 file, and for "€" names the Latin-1 file it skips.
TEST(IdeJourneySearch, AUtf8PageIsSearchedForTheCharactersTyped) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string latin1 = "program first;\r\n\r\n{ caf\xE9 }\r\n\r\nbegin\r\n  TRISB := 0;\r\nend.\r\n";
  const std::string utf8 = "{ why? \xE9\x96\x80 caf\xC3\xA9 }\r\n";
  const int status = RunOnFirst(journey, latin1, [&](TfrmMain &main, TfrmCodeEditor &first) {
    const std::string unit = first.FullPath, notes = Folder(unit) + "notes.zeul";
    std::ofstream(notes, std::ios::binary) << utf8;
    main.OpenFile(notes);
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(notes) != nullptr; }, 5000));
    TfrmCodeEditor &page = *main.Pages().FindEditorPage(notes);
    ASSERT_TRUE(page.Utf8Text());
    auto selected = [&page] {
      QsciScintilla &e = *page.SynEdit1;
      const long from = e.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
      const long to = e.SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
      return std::to_string(from) + ":" + page.Bytes().substr(size_t(from), size_t(to - from));
    };
    // The search and replacement typed into the dialog (Ctrl+F or Ctrl+H),
    // "Regular expression" as `regex`.
    auto search = [&](const std::vector<std::string> &keys, const std::string &text, bool regex,
                      const std::string &replacement) {
      page.SetCaret(1, 1);
      WithDialog(journey, main, keys, [&](QDialog &dialog) {
        auto &d = static_cast<TTextSearchDialog &>(dialog);
        EXPECT_TRUE(Keys({"ctrl+a"}) && Type(text));
        EXPECT_EQ(d.cbSearchText->currentText().toStdString(), text);
        if (d.cbRegularExpression->isChecked() != regex) EXPECT_TRUE(Keys({"alt+x"}));
        EXPECT_TRUE(TickedAs(*d.cbRegularExpression, regex));
        if (auto *r = dynamic_cast<TTextReplaceDialog *>(&d)) {
          EXPECT_TRUE(Keys({"alt+r", "ctrl+a"}) && Type(replacement));
          EXPECT_EQ(r->cbReplaceText->currentText().toStdString(), replacement);
        }
        EXPECT_TRUE(Keys({"Return"}));
      });
    };
    search({"ctrl+f"}, "\xC3\xA9", false, "");
    EXPECT_EQ(selected(), std::to_string(utf8.find("\xC3\xA9")) + ":\xC3\xA9");
    TJourney::Screenshot(main, "search-utf8-find-e-acute");
    const struct {
      const char *Search;
      bool Regex;
      const char *Replacement, *Result;
    } replaces[] = {
        {"caf.", true, "cafe", "{ why? \xE9\x96\x80 cafe }\r\n"},
        {"cafe", false, "caf\xC3\xA9", "{ why? \xE9\x96\x80 caf\xC3\xA9 }\r\n"},
    };
    for (const auto &r : replaces) {
      SCOPED_TRACE(r.Search);
      journey.AnswerWithKeys({"a"});
      search({"ctrl+h"}, r.Search, r.Regex, r.Replacement);
      journey.ForgetAnswers();
      EXPECT_EQ(page.Bytes(), r.Result);
      FocusPage(main, page);
      EXPECT_TRUE(Keys({"ctrl+s"}));
      EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(notes) == r.Result; }, 5000)) << ReadFileBytes(notes);
      EXPECT_TRUE(Utf8FileText(ReadFileBytes(notes)));
    }
    TJourney::Screenshot(main, "search-utf8-replaced");

    // Find in Files (Shift+Ctrl+F) over all open pages' files.
    auto &find = WindowNamed<TFindTextFrm>("FindTextFrm");
    auto &results = WindowNamed<TfrmFind>("frmFind");
    for (const char *text : {"\xC3\xA9", "\xE2\x82\xAC"}) {
      SCOPED_TRACE(text);
      FocusPage(main, page);
      ASSERT_TRUE(Keys({"shift+ctrl+f"}));
      ASSERT_TRUE(TJourney::WaitFor([&] { return find.isVisible(); }, 5000));
      ASSERT_TRUE(QTest::qWaitForWindowActive(&find));
      ASSERT_TRUE(FocusOn("TextToFindCombo"));
      ASSERT_TRUE(Keys({"alt+a"}));
      ASSERT_TRUE(TJourney::WaitFor([&] { return find.WhereIndex() == 1; }, 5000));
      ASSERT_TRUE(Keys({"alt+t"}));
      ASSERT_TRUE(FocusOn("TextToFindCombo"));
      for (int tries = 0; tries < 3 && find.TextToFindCombo->currentText().toStdString() != text; ++tries)
        ASSERT_TRUE(Keys({"ctrl+a"}) && Type(text));
      ASSERT_EQ(find.TextToFindCombo->currentText().toStdString(), text);
      ASSERT_TRUE(Keys({"Return"}));
      ASSERT_TRUE(TJourney::WaitFor([&] { return !find.isVisible(); }, 5000));
      std::vector<std::string> rows;
      for (int row = 0; row < results.RowCount(); ++row)
        rows.push_back(results.RowData(row).FileName + ":" + std::to_string(results.RowData(row).Line));
      if (text[0] == '\xC3') {
        EXPECT_EQ(rows, (std::vector<std::string>{unit + ":3", notes + ":1"}));
      } else {
        EXPECT_EQ(rows, std::vector<std::string>{unit + ":0"});
        EXPECT_EQ(results.SearchResults->topLevelItem(0)->text(2).toStdString(),
                  "The file is Latin-1, which has no \"\xE2\x82\xAC\": it was not searched.");
      }
      TJourney::Screenshot(main, std::string("search-utf8-find-in-files-") + (text[0] == '\xC3' ? "e-acute" : "euro"));
    }
    EXPECT_EQ(ReadFileBytes(unit), latin1);
    journey.AnswerWithKeys({"n"});
  });
  EXPECT_EQ(status, 0);
}

// The dialogs' "Regular expression" is theirs alone. Ticked in Find with a
// text the page cannot hold ("a[€]b" on a Latin-1 page), refused: Find shows
// it ticked again, and finds "w.y" with it. Incremental Search (Ctrl+E) then
// looks for what is typed: "?" finds the question mark (no box says the
// expression is not valid), and "P." finds nothing, so the "." is taken back.
TEST(IdeJourneySearch, TheRegularExpressionTickIsTheDialogsAlone) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string text = "program first;\r\n\r\n{ why? caf\xE9 }\r\n\r\nbegin\r\n  TRISB := 0;\r\nend.\r\n";
  const int status = RunOnFirst(journey, text, [&](TfrmMain &main, TfrmCodeEditor &page) {
    auto selected = [&page] { return page.SynEdit1->selectedText().toStdString(); };
    page.SetCaret(1, 1);
    WithDialog(journey, main, {"ctrl+f"}, [&](QDialog &dialog) {
      auto &d = static_cast<TTextSearchDialog &>(dialog);
      EXPECT_FALSE(d.cbRegularExpression->isChecked());
      EXPECT_TRUE(Keys({"alt+x", "alt+s", "ctrl+a"}) && Type("a[\xE2\x82\xAC]b"));
      EXPECT_TRUE(TickedAs(*d.cbRegularExpression, true));
      EXPECT_TRUE(Keys({"Return"}));
    });
    EXPECT_NE(main.statusBar()->currentMessage().toStdString().find("is not searched for"), std::string::npos)
        << main.statusBar()->currentMessage().toStdString();
    WithDialog(journey, main, {"ctrl+f"}, [&](QDialog &dialog) {
      auto &d = static_cast<TTextSearchDialog &>(dialog);
      EXPECT_TRUE(d.cbRegularExpression->isChecked()) << "the tick of the refused search was not kept";
      EXPECT_TRUE(Keys({"alt+s", "ctrl+a"}) && Type("w.y") && Keys({"Return"}));
    });
    EXPECT_EQ(selected(), "why");
    EXPECT_EQ(page.Bytes(), text);

    // Incremental Search: "?" as typed.
    page.SetCaret(1, 1);
    FocusPage(main, page);
    ASSERT_TRUE(Keys({"ctrl+e"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.IncrementalSearchActive; }, 5000));
    EXPECT_TRUE(Type("?"));
    EXPECT_TRUE(TJourney::WaitFor([&] { return main.StatusPanel(1)->text() == QStringLiteral("Searching for: ?"); }, 5000))
        << main.StatusPanel(1)->text().toStdString();
    EXPECT_EQ(selected(), "?");
    EXPECT_EQ(page.SynEdit1->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART), long(text.find('?')));
    TJourney::Screenshot(main, "search-incremental-question-mark");
    EXPECT_TRUE(Keys({"Escape"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return !main.IncrementalSearchActive; }, 5000));
    // "P." is nowhere: the "." goes, after the box that says so.
    page.SetCaret(1, 1);
    FocusPage(main, page);
    ASSERT_TRUE(Keys({"ctrl+e"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.IncrementalSearchActive; }, 5000));
    EXPECT_TRUE(Type("P"));
    EXPECT_TRUE(TJourney::WaitFor([&] { return selected() == "p"; }, 5000)) << selected();
    journey.AnswerWithKeys({"Return"});
    EXPECT_TRUE(Type("."));
    ASSERT_TRUE(TJourney::WaitFor([&] { return journey.Answered.size() == 1u; }, 10000)) << "no box";
    EXPECT_EQ(journey.Answered[0], "P.");
    EXPECT_TRUE(TJourney::WaitFor([&] { return main.StatusPanel(1)->text() == QStringLiteral("Searching for: P"); }, 5000))
        << main.StatusPanel(1)->text().toStdString();
    FocusPage(main, page);
    EXPECT_TRUE(Keys({"Escape"}));
    EXPECT_EQ(page.Bytes(), text);
    EXPECT_FALSE(page.Modified());
  });
  EXPECT_EQ(status, 0);
}

// Tab goes down each dialog of the editor and of the Preferences as it is
// laid out, and round to the first control: in Replace "é", Tab, "e" and
// Return replace "é" by "e" (Tab reaches "Replace with"), and the saved
// file holds it.
TEST(IdeJourneyTabOrder, TabFollowsTheLayoutOfEachDialog) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string text = "program first;\r\n\r\n{ caf\xE9 caf\xE9 }\r\n\r\nbegin\r\n  TRISB := 0;\r\nend.\r\n";
  const int status = RunOnFirst(journey, text, [&](TfrmMain &main, TfrmCodeEditor &page) {
    const std::string unit = page.FullPath;
    page.SetCaret(1, 1);
    journey.AnswerWithKeys({"a"});
    WithDialog(journey, main, {"ctrl+h"}, [&](QDialog &) {
      EXPECT_TRUE(Keys({"ctrl+a"}) && Type("\xC3\xA9"));
      EXPECT_TRUE(Keys({"Tab"}));
      EXPECT_TRUE(FocusOn("cbReplaceText"));
      EXPECT_TRUE(Type("e") && Keys({"Return"}));
    });
    std::string replaced = text;
    for (size_t at; (at = replaced.find('\xE9')) != std::string::npos;) replaced[at] = 'e';
    EXPECT_EQ(page.Bytes(), replaced);
    FocusPage(main, page);
    EXPECT_TRUE(Keys({"ctrl+s"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return ReadFileBytes(unit) == replaced; }, 5000)) << ReadFileBytes(unit);

    const std::vector<std::string> searchOptions = {"cbSearchCaseSensitive", "cbSearchWholeWords", "cbSearchFromCursor",
                                                    "cbSearchSelectedOnly", "cbRegularExpression",
                                                    "radio of rgSearchDirection", "OkButton", "CancelButton"};
    // Each modal dialog opened by its keys, walked round by Tab, left by Esc.
    auto walk = [&](const std::vector<std::string> &keys, std::vector<std::string> order) {
      SCOPED_TRACE(Joined(keys));
      WithDialog(journey, main, keys, [&](QDialog &dialog) {
        EXPECT_TRUE(FocusOn(order.front()));
        EXPECT_EQ(Joined(TabWalk(int(order.size()))), Around(order));
        TJourney::Screenshot(dialog, "tab-order-" + dialog.objectName().toStdString());
        EXPECT_TRUE(Keys({"Escape"}));
      });
    };
    std::vector<std::string> order = {"cbSearchText"};
    order.insert(order.end(), searchOptions.begin(), searchOptions.end());
    walk({"ctrl+f"}, order);
    order.insert(order.begin() + 1, "cbReplaceText");
    walk({"ctrl+h"}, order);
    walk({"ctrl+g"}, {"edtLine", "OK", "Cancel"});

    // Find in Files, where the build's files are, then in folders.
    auto &find = WindowNamed<TFindTextFrm>("FindTextFrm");
    FocusPage(main, page);
    ASSERT_TRUE(Keys({"shift+ctrl+f"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return find.isVisible(); }, 5000));
    ASSERT_TRUE(QTest::qWaitForWindowActive(&find));
    ASSERT_TRUE(FocusOn("TextToFindCombo"));
    EXPECT_EQ(Joined(TabWalk(7)), Around({"TextToFindCombo", "CheckBox2", "CheckBox4", "Where0", "Button1", "Button2",
                                          "PageControl1"}));
    ASSERT_TRUE(Keys({"alt+d"}));
    ASSERT_TRUE(FocusOn("Where2"));
    ASSERT_TRUE(TJourney::WaitFor([&] { return find.WhereIndex() == 2 && find.PathCombo->isEnabled(); }, 5000));
    EXPECT_EQ(Joined(TabWalk(11)), Around({"Where2", "FileMaskCombo", "PathCombo", "Button4", "CheckBox5", "Button1",
                                           "Button2", "PageControl1", "TextToFindCombo", "CheckBox2", "CheckBox4"}));
    TJourney::Screenshot(find, "tab-order-find-in-files");
    ASSERT_TRUE(Keys({"Escape"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return !find.isVisible(); }, 5000));

    // Print's Page Setup (a button of the preview's tool bar), in the
    // preview's own loop.
    auto &setup = WindowNamed<TPageSetupDlg>("PageSetupDlg");
    auto &preview = WindowNamed<TfrmPrintPreview>("frmPrintPreview");
    WithDialog(journey, main, {"ctrl+p"}, [&](QDialog &) {
      bool walked = false;
      QTimer timer;
      timer.setInterval(100);
      QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!setup.isVisible()) return;
        timer.stop();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&setup));
        setup.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&setup));
        EXPECT_TRUE(FocusOn("Print Header and Footer"));
        EXPECT_EQ(Joined(TabWalk(7)), Around({"Print Header and Footer", "Print line numbers", "Print in color",
                                              "QLineEdit", "QLineEdit", "OK", "Cancel"}));
        EXPECT_TRUE(Keys({"Escape"}));
        walked = true;
      });
      timer.start();
      QAction *action = preview.findChild<QAction *>("ToolbarButton973");
      ASSERT_NE(action, nullptr);
      preview.activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(&preview));
      action->trigger();
      EXPECT_TRUE(TJourney::WaitFor([&] { return walked && !setup.isVisible(); }, 60000));
      ASSERT_TRUE(Keys({"Escape"}));
    });

    // The Preferences (F12), page by page (Down in the tree), and the editor
    // options dialog of the first page (Alt+D).
    const std::vector<std::vector<std::string>> pages = {
        {"ToolsTreeView", "radio of RadioGroup1", "CheckBox11", "JvSpinEdit1", "CheckBox12", "CheckBox14", "CheckBox2",
         "CheckBox3", "EditorOptionsButton", "OkButton", "CancelButton"},
        {"ToolsTreeView", "cbColorScheme", "NewSchemeButton", "DeleteSchemeButton", "AttributeList", "ForegroundCombo",
         "BackgroundCombo", "BoldCheck", "ItalicCheck", "UnderlineCheck", "StrikeoutCheck", "SynEdit1", "OkButton",
         "CancelButton"},
        {"ToolsTreeView", "CheckBox5", "JvXPCheckbox1", "CorrectValuesListEditor", "OriginalEdit", "CorrectedEdit",
         "AddCorrectButton", "RemoveCorrectButton", "OkButton", "CancelButton"},
        {"ToolsTreeView", "AutoCompleteListEditor", "KeyWordEdit", "DescriptionEdit", "CodeEdit", "AddTemplateButton",
         "RemoveTemplateButton", "OkButton", "CancelButton"},
        {"ToolsTreeView", "radio of mpCommentGroup", "OkButton", "CancelButton"},
        {"ToolsTreeView", "ToolsListView", "Edit2", "Edit3", "MacroCombo", "JvXPButton5", "Edit4", "Edit5",
         "AddToolButton", "radio of ProgrammerGroup", "CheckBox17", "OkButton", "CancelButton"},
        {"ToolsTreeView", "SearchPathListView", "AddPathButton", "(the buttons the rows allow)", "OkButton",
         "CancelButton"},
        {"ToolsTreeView", "CheckBox7", "JvXPCheckbox2", "OkButton", "CancelButton"},
    };
    WithDialog(journey, main, {"F12"}, [&](QDialog &dialog) {
      auto &options = static_cast<TfrmOptionsDlg &>(dialog);
      for (int tries = 0; tries < 20 && FocusName() != "ToolsTreeView"; ++tries) TabWalk(1);
      for (size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE("Preferences page " + std::to_string(p));
        ASSERT_TRUE(TJourney::WaitFor([&] { return options.PageControl->currentIndex() == int(p); }, 5000));
        ASSERT_EQ(FocusName(), "ToolsTreeView");
        // The first Tab; then the search path's buttons below "Add..." as its
        // rows enable them (the list selects its row when Tab reaches it).
        std::vector<std::string> seen = TabWalk(1), order;
        for (const std::string &name : pages[p]) {
          if (name != "(the buttons the rows allow)") {
            order.push_back(name);
            continue;
          }
          for (QPushButton *b : {options.RemovePathButton, options.PurgePathsButton, options.PathUpButton,
                                 options.PathDownButton})
            if (b->isEnabled()) order.push_back(b->objectName().toStdString());
        }
        const std::vector<std::string> rest = TabWalk(int(order.size()) - 1);
        seen.insert(seen.end(), rest.begin() + 1, rest.end());
        EXPECT_EQ(Joined(seen), Around(order));
        TJourney::Screenshot(dialog, "tab-order-preferences-" + std::to_string(p));
        if (p == 0) {
          // The editor options dialog opens in a loop of its own: a timer
          // walks it.
          bool walked = false;
          QTimer timer;
          timer.setInterval(100);
          QObject::connect(&timer, &QTimer::timeout, [&] {
            auto *editorOptions = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!editorOptions || editorOptions == &dialog) return;
            timer.stop();
            EXPECT_TRUE(QTest::qWaitForWindowActive(editorOptions));
            EXPECT_TRUE(FocusOn("FontCombo"));
            EXPECT_EQ(Joined(TabWalk(13)),
                      Around({"FontCombo", "FontSize", "TabWidth", "RightEdge", "RightEdgeColor", "InsertCaret",
                              "OverwriteCaret", "ExtraLineSpacing", "MaxUndo", "WordWrap", "Gutter", "OK", "Cancel"}));
            TJourney::Screenshot(*editorOptions, "tab-order-editor-options");
            EXPECT_TRUE(Keys({"Escape"}));
            walked = true;
          });
          timer.start();
          ASSERT_TRUE(Keys({"alt+d"}));
          EXPECT_TRUE(TJourney::WaitFor([&] { return walked && QApplication::activeModalWidget() == &dialog; }, 60000));
          // No window manager gives the keyboard back to the Preferences.
          dialog.activateWindow();
          EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
          for (int tries = 0; tries < 4 && FocusName() != "ToolsTreeView"; ++tries) TabWalk(1);
        }
        if (p + 1 < pages.size()) {
          ASSERT_TRUE(FocusOn("ToolsTreeView"));
          EXPECT_TRUE(Keys({"Down"}));
        }
      }
      EXPECT_TRUE(Keys({"Escape"}));
    });
    journey.AnswerWithKeys({"n"});
  });
  EXPECT_EQ(status, 0);
}
