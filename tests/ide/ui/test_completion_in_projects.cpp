// Completion in the real main window as a program is written and projects
// change: no list after the "end." that ends a program (so Return ends the
// line), the list after a name; and the compiled units of a build offered
// only to a project of the device they were compiled for.
#include <QTest>
#include <QThreadPool>
#include <algorithm>

#include "BuildWindowFixture.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "editor/ui/CodeEditor.h"
#include "ide/unBuildDriver.h"
#include "ide/ui/CodeModelWindows.h"
#include "ide/ui/CompletionPopup.h"

namespace {

class CompletionInProjects : public BuildWindowFixture {
protected:
  void TearDown() override {
    TBackgroundParse::Worker().waitForDone();
    BuildWindowFixture::TearDown();
  }
  TCompletionPopups &Popups() { return Main->findChild<TCodeModelWindows *>()->Popups(); }
  TfrmCodeEditor &Page() { return *Main->Pages().ActiveEditor(); }
  QsciScintilla &Editor() { return *Page().SynEdit1; }
  // The active page's first parse has run.
  void Parsed() {
    TfrmCodeEditor &page = Page();
    const int finished = page.Model->ParsesFinished();
    Clock.Advance(TBackgroundParse::ParseDelay);
    ASSERT_TRUE(ProcessEventsUntil([&] { return page.Model->ParsesFinished() > finished; }));
  }
  // Ctrl+Space at the end of the active page: the rows shown (closed again).
  std::vector<std::string> RowsAtEnd() {
    Editor().setFocus();
    Editor().SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    QTest::keyClick(&Editor(), Qt::Key_Space, Qt::ControlModifier);
    std::vector<std::string> rows = Popups().ShownInserts();
    Popups().CloseCompletion();
    return rows;
  }
  static bool Holds(const std::vector<std::string> &rows, const std::string &insert) {
    return std::find(rows.begin(), rows.end(), insert) != rows.end();
  }
};

}  // namespace

// examples/first: "end." and Return at the end of the program add exactly
// that line; after a name and after a number likewise only what a name may
// follow opens the list.
TEST_F(CompletionInProjects, NoListAfterTheLastEndSoReturnEndsTheLine) {
  OpenProject(CopyExample("first"));
  Parsed();
  TfrmCodeEditor &page = Page();
  const std::string original = page.Bytes();
  Editor().setFocus();
  Editor().SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
  QTest::keyClicks(&Editor(), "end.");
  EXPECT_FALSE(Popups().CompletionVisible()) << "the list opened after \"end.\"";
  QTest::keyClick(&Editor(), Qt::Key_Return);
  EXPECT_EQ(page.Bytes(), original + "end.\n");
  // A number: "3." begins a real number.
  QTest::keyClicks(&Editor(), "  counter := 3.");
  EXPECT_FALSE(Popups().CompletionVisible());
  QTest::keyClick(&Editor(), Qt::Key_Return);
  EXPECT_EQ(page.Bytes(), original + "end.\n  counter := 3.\n");
  // A name: the list opens with its first row selected, as before.
  QTest::keyClicks(&Editor(), "pattern.");
  EXPECT_TRUE(Popups().CompletionVisible()) << "no list after a name";
  EXPECT_EQ(Popups().CompletionList()->currentRow(), 0);
  Popups().CloseCompletion();
  page.SetModified(false);
}

// A build of first (PIC16F877A) fills the compiled units, which its page
// offers; blink18 (PIC18F452) opened next is offered none of them (no
// INDF of the PIC16F877A, no built-in routines before its build) until its
// own build, whose units it is then offered. Choosing another device for a
// project drops them as well.
TEST_F(CompletionInProjects, TheCompiledUnitsFollowTheProjectsDevice) {
  const std::string first = CopyExample("first");
  const std::string blink = CopyExample("blink18");
  OpenProject(first);
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();
  const std::vector<std::string> sixteen = RowsAtEnd();
  EXPECT_TRUE(Holds(sixteen, "INDF")) << "the PIC16F877A's registers";
  EXPECT_TRUE(Holds(sixteen, "Delay_ms("));

  Main->OpenFile(blink);
  ASSERT_EQ(Project().ProjectFile, blink);
  Parsed();
  std::vector<std::string> eighteen = RowsAtEnd();
  EXPECT_FALSE(Holds(eighteen, "INDF")) << "the PIC16F877A's INDF in a PIC18F452 project";
  EXPECT_FALSE(Holds(eighteen, "Delay_ms(")) << "compiled units before the project's first build";
  EXPECT_TRUE(Holds(eighteen, "blinks")) << "the page's own names";
  // Find Declaration does not open the other device's definition unit.
  Editor().SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
  QTest::keyClicks(&Editor(), "INDF");
  const int pages = Main->Pages().PageCount();
  Main->Actions().Trigger("actFindDeclaration");
  EXPECT_EQ(Main->Pages().PageCount(), pages) << "a unit of the PIC16F877A opened";
  Page().SetBytes(ReadFileBytes(Project().ProjectDir + "blink18.zeul"));
  Page().SetModified(false);

  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();
  eighteen = RowsAtEnd();
  EXPECT_TRUE(Holds(eighteen, "Delay_ms("));
  EXPECT_TRUE(Holds(eighteen, "INDF0")) << "the PIC18F452's registers";
  EXPECT_FALSE(Holds(eighteen, "INDF"));

  // Another device chosen for the project: its compiled units go at once.
  Project().SetDevice("P16F877A");
  eighteen = RowsAtEnd();
  EXPECT_FALSE(Holds(eighteen, "INDF0"));
  EXPECT_FALSE(Holds(eighteen, "Delay_ms("));
}

