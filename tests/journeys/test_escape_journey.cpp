// A user presses Escape on every box that asks about text saved nowhere
// else, with the X server's keyboard: a page whose file a folder replaced
// (Escape answered No there, which closed the page and lost its text),
// Ctrl+F4 and File > Exit on a changed page, the reload of a file another
// program changed, the save over that program's text, the project's own
// changes, and the kept text of an ended program at the next start. Each
// time the text stays, the files on the disk are as they were. And a click
// on the setup panel's clock box and Escape change nothing: File > Exit
// asks nothing.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "JourneyHarness.h"
#include "SessionJourney.h"
#include "compiler/IdeClasses.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/unIdeFolders.h"
#include "ide/unPageRecovery.h"
#include "platform/FileDate.h"

namespace fs = std::filesystem;
using session_journey::Click;
using session_journey::Keys;
using session_journey::XDo;

namespace {

const std::string Text = "program p;\r\nbegin\r\nend.\r\n";

// The page in front, its editor with the keyboard, its caret at the
// text's start.
void FocusPage(TfrmMain &main, TfrmCodeEditor &page) {
  for (int i = 0; i < main.Pages().PageCount(); ++i)
    if (main.Pages().Page(i)->CodeEditor == &page) main.Pages().ActivatePage(i);
  main.activateWindow();
  page.SynEdit1->setFocus();
  page.SetCaret(1, 1);
  EXPECT_TRUE(TJourney::WaitFor(
      [&] { return main.isActiveWindow() && QApplication::focusWidget() == page.SynEdit1; }, 5000));
}

// The page of `file`, written afresh with Text, and "X3TEXT" typed at its
// start by the keyboard.
TfrmCodeEditor &TypedPage(TfrmMain &main, const std::string &file) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << Text;
  main.OpenFile(file);
  EXPECT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(file) != nullptr; }, 5000));
  TfrmCodeEditor &page = *main.Pages().FindEditorPage(file);
  FocusPage(main, page);
  EXPECT_TRUE(XDo({"type", "--delay", "30", "X3TEXT"}));
  EXPECT_TRUE(TJourney::WaitFor([&] { return page.Bytes() == "X3TEXT" + Text; }, 5000)) << page.Bytes();
  return page;
}

// The next box answered by Escape, and what it said once it went.
std::string EscapeOnTheNextBox(TJourney &journey, const std::function<void()> &open) {
  const size_t before = journey.Answered.size();
  journey.AnswerWithKeys({"Escape"});
  open();
  const bool asked = TJourney::WaitFor(
      [&] { return journey.Answered.size() > before && !QApplication::activeModalWidget(); }, 15000);
  journey.ForgetAnswers();
  EXPECT_TRUE(asked) << "no box";
  return asked ? journey.Answered.back() : std::string();
}

}  // namespace

TEST(IdeJourneyEscape, EscapeOnEveryBoxAboutUnsavedTextKeepsIt) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const std::string folder = project.substr(0, project.find_last_of('/') + 1);

  // A click on the clock box and Escape change nothing: Exit asks nothing,
  // and the program ends.
  int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    auto &setup = WindowNamed<TfrmProjectSetup>("frmProjectSetup");
    ASSERT_TRUE(Click(setup.meDeviceClock));
    ASSERT_TRUE(Keys({"Escape"}));
    EXPECT_EQ(main.Project->Modified, 0);
    ASSERT_TRUE(Keys({"alt+f"}));
    ASSERT_TRUE(Keys({"x"}));
    EXPECT_TRUE(TJourney::WaitFor([&] { return !main.isVisible(); }, 15000)) << "the window stayed";
    EXPECT_TRUE(journey.Answered.empty());
  });
  EXPECT_EQ(status, 0);

  const std::string x3 = folder + "x3.zeul", other = folder + "other.zeul";
  status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    // A folder takes the place of the page's file; the page comes into
    // view again (a click on it).
    TfrmCodeEditor *page = &TypedPage(main, x3);
    fs::remove(x3);
    fs::create_directory(x3);
    std::string said = EscapeOnTheNextBox(journey, [&] { Click(page->SynEdit1); });
    EXPECT_NE(said.find("\"x3.zeul\" is not on the disk any more"), std::string::npos) << said;
    ASSERT_EQ(main.Pages().FindEditorPage(x3), page) << "the page closed";
    EXPECT_EQ(page->Bytes(), "X3TEXT" + Text);
    EXPECT_TRUE(page->Modified());
    TJourney::Screenshot(main, "escape-folder-kept");

    // Ctrl+F4; File > Exit, which asks about the project first (the page
    // joined its files), then, once the project is saved, about the page.
    said = EscapeOnTheNextBox(journey, [&] {
      FocusPage(main, *page);
      Keys({"ctrl+F4"});
    });
    EXPECT_EQ(said, "Do you want to save changes to " + x3);
    EXPECT_EQ(main.Pages().FindEditorPage(x3), page);
    const std::string zuv = ReadFileBytes(project);
    said = EscapeOnTheNextBox(journey, [&] {
      FocusPage(main, *page);
      Keys({"alt+f"});
      Keys({"x"});
    });
    EXPECT_EQ(said, "Do you want to save changes to \"" + project + "\"");
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(ReadFileBytes(project), zuv);
    main.Actions().Trigger("actSaveProject");
    said = EscapeOnTheNextBox(journey, [&] {
      FocusPage(main, *page);
      Keys({"alt+f"});
      Keys({"x"});
    });
    EXPECT_EQ(said, "Do you want to save changes to " + x3);
    EXPECT_TRUE(main.isVisible());
    EXPECT_EQ(page->Bytes(), "X3TEXT" + Text);
    EXPECT_TRUE(fs::is_directory(x3));

    // Another program writes the file of a changed page: the reload
    // question; then once more, within the same second and at the same
    // size, just before Ctrl+S: the save over that program's text.
    page = &TypedPage(main, other);
    std::ofstream(other, std::ios::binary | std::ios::trunc) << "program q;\r\nend.\r\n";
    const std::time_t later = std::time(nullptr) + 120;
    SetFileModificationTime(other, later);
    said = EscapeOnTheNextBox(journey, [&] { Click(page->SynEdit1); });
    EXPECT_NE(said.find("\"other.zeul\" date/time has changed"), std::string::npos) << said;
    EXPECT_EQ(page->Bytes(), "X3TEXT" + Text);
    std::ofstream(other, std::ios::binary | std::ios::trunc) << "program r;\r\nend.\r\n";
    SetFileModificationTime(other, later);
    said = EscapeOnTheNextBox(journey, [&] {
      FocusPage(main, *page);
      Keys({"ctrl+s"});
    });
    EXPECT_NE(said.find("was changed on the disk by another program"), std::string::npos) << said;
    EXPECT_EQ(ReadFileBytes(other), "program r;\r\nend.\r\n");
    EXPECT_TRUE(page->Modified());
    EXPECT_EQ(page->Bytes(), "X3TEXT" + Text);
    TJourney::Screenshot(main, "escape-all-kept");

    // Nothing left to ask about: the page of the folder closed by No.
    journey.AnswerWithKeys({"n"});
    FocusPage(main, *main.Pages().FindEditorPage(x3));
    Keys({"ctrl+F4"});
    EXPECT_TRUE(TJourney::WaitFor([&] { return main.Pages().FindEditorPage(x3) == nullptr; }, 10000));
    journey.ForgetAnswers();
    for (int i = 0; i < main.Pages().PageCount(); ++i) main.Pages().Page(i)->CodeEditor->SetModified(false);
    main.Project->Modified = 0;
  });
  EXPECT_EQ(status, 0);
  fs::remove_all(x3);

  // The kept text of a program ended by a signal: Escape keeps it for the
  // next start.
  const std::string root = RecoveryRoot(IdeConfigDir());
  std::string error;
  ASSERT_FALSE(WriteRecoverySet(root, {{other, "other.zeul", "X3TEXT" + Text}}, error).empty()) << error;
  // The question comes as the start-up ends.
  journey.Answered.clear();
  journey.AnswerWithKeys({"Escape"});
  status = journey.Run({}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return !journey.Answered.empty() && !QApplication::activeModalWidget(); }));
    EXPECT_NE(journey.Answered[0].find("Do you want to open the kept text again?"), std::string::npos)
        << journey.Answered[0];
    for (int i = 0; i < main.Pages().PageCount(); ++i)
      EXPECT_EQ(main.Pages().Page(i)->CodeEditor->Bytes().find("X3TEXT"), std::string::npos) << "the text opened";
  });
  EXPECT_EQ(status, 0);
  ASSERT_EQ(ReadRecoverySets(root).size(), 1u) << "the kept text was discarded";
  EXPECT_EQ(ReadRecoverySets(root)[0].Pages[0].Bytes, "X3TEXT" + Text);
}
