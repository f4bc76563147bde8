// Breakpoints that follow the edits of their pages, in the real main window
// with the real simulators on a program of two units built in the window
// (PIC16F877A and PIC18F452): the breakpoint list, the editor's marks and
// the debugger agree after lines are inserted or deleted above a
// breakpoint, in and out of a session; a breakpoint whose line is deleted
// goes from the page and the list; a closed page takes its breakpoints
// along.
#include <QTest>

#include "BuildWindowFixture.h"
#include "ShapesProgram.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/unAbstractDebuger.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/DebuggerFront.h"

namespace {

class BreakpointsFollowEdits : public BuildWindowFixture, public ::testing::WithParamInterface<const char *> {
protected:
  void OpenShapes() {
    Work.Write("shapes/shapes.zeul", ShapesUnit);
    Work.Write("shapes/main.zeul", MainUnit);
    const std::string project = Work.Write("shapes/main.zuv", ShapesProject(GetParam(), false));
    OpenProject(project);
    Trigger("actBuild");
    ASSERT_TRUE(Succeeded()) << RowsText();
    Front().ProcessMessages = [] {};
  }
  TDebuggerFront &Front() { return *DebuggerFrontOf(*Main); }
  TfrmCodeEditor &Shapes() {
    TEditorPages &pages = Main->Pages();
    for (int i = 0; i < pages.PageCount(); ++i)
      if (pages.Page(i)->CodeEditor->ShortName == "shapes.zeul") {
        pages.ActivatePage(i);
        return *pages.Page(i)->CodeEditor;
      }
    ADD_FAILURE() << "no page of shapes.zeul";
    return *pages.ActiveEditor();
  }
  // The breakpoint window's items as "unit:line" (the debugger's key behind
  // a slash when it is not the line).
  std::vector<std::string> List() {
    std::vector<std::string> items;
    const TBreakpointList &list = static_cast<TfrmViewBreakPoints *>(StartupWindow("frmViewBreakPoints"))->List;
    for (int i = 0; i < list.Count(); ++i) {
      const TBreakpoint &b = list.Items(i);
      std::string item = b.Caption + ":" + b.LineText;
      if (std::to_string(b.Data) != b.LineText) item += "/" + std::to_string(b.Data);
      items.push_back(item);
    }
    return items;
  }
  // The page's breakpoint marks: the lines of its list, and (negated) those
  // of its editor's gutter pictures of a breakpoint (or of the execution
  // point, which a breakpoint's line shows while the debugger stands on
  // it).
  std::vector<int> Marks(TfrmCodeEditor &page) {
    std::vector<int> lines;
    for (int i = 0; i < page.Breakpoints->Count(); ++i) lines.push_back(page.Breakpoints->Info(i)->Line);
    for (int line = 1; line <= page.LineCount(); ++line) {
      const unsigned bits = page.SynEdit1->markersAtLine(line - 1);
      const unsigned pictures = line == page.ExecutionLine ? (1u << 1) : (1u << 3) | (1u << 4);
      if (bits & pictures) lines.push_back(-line);
    }
    return lines;
  }
  // Keys as a user types them at the start of a line.
  void EnterAbove(TfrmCodeEditor &page, int line) {
    page.SetCaret(line, 1);
    QTest::keyClick(page.SynEdit1, Qt::Key_Return);
  }
  void DeleteLine(TfrmCodeEditor &page, int line) {
    page.SetCaret(line, 1);
    QTest::keyClick(page.SynEdit1, Qt::Key_Down, Qt::ShiftModifier);
    QTest::keyClick(page.SynEdit1, Qt::Key_Delete);
  }
  // Home (to the first non-blank), text typed there and Return, as a user
  // types a new statement in front of the one on `line`.
  void TypeInFront(TfrmCodeEditor &page, int line, const char *text) {
    page.SetCaret(line, 1);
    QTest::keyClick(page.SynEdit1, Qt::Key_Home);
    QTest::keyClicks(page.SynEdit1, text);
    QTest::keyClick(page.SynEdit1, Qt::Key_Return);
  }
  TfrmCodeEditor &MainPage() {
    TEditorPages &pages = Main->Pages();
    for (int i = 0; i < pages.PageCount(); ++i)
      if (pages.Page(i)->CodeEditor->ShortName == "main.zeul") {
        pages.ActivatePage(i);
        return *pages.Page(i)->CodeEditor;
      }
    ADD_FAILURE() << "no page of main.zeul";
    return *pages.ActiveEditor();
  }
  void Run() { Trigger("actPauseDebugger"); }
  uint32_t Fr() {
    const TAbstractDebuger &d = *Main->Debugger;
    for (int i = 0; i < d.Variables.Count(); ++i)
      if (d.Variables.Watch(i)->Name == "fr") {
        const int32_t a = d.Variables.Watch(i)->Address;
        uint32_t v = 0;
        for (int b = 3; b >= 0; --b) v = v << 8 | (d.Registers[size_t(a + b)] & 0xFF);
        return v;
      }
    return 0;
  }
};

INSTANTIATE_TEST_SUITE_P(Devices, BreakpointsFollowEdits, ::testing::Values("P16F877A", "P18F452"));

TEST_P(BreakpointsFollowEdits, ListMarksAndDebuggerAgreeThroughEdits) {
  OpenShapes();
  TfrmCodeEditor &page = Shapes();
  page.SetCaret(HalfLine, 3);
  Trigger("actToggleBreakpoint");
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:29"}));

  // A line typed above the statement: the mark and the list go down with
  // it; the program as built still has the statement on line 29.
  EnterAbove(page, HalfLine);
  EXPECT_EQ(Marks(page), (std::vector<int>{30, -30}));
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:30/29"}));

  // The debugger stops there, shown on the marked line.
  Trigger("actStartDebugger");
  ASSERT_TRUE(Main->SessionActive) << (Presenter.Shown.empty() ? "" : Presenter.Shown.back().Text);
  Run();
  ASSERT_EQ(Main->Pages().ActiveEditor(), &page);
  EXPECT_EQ(Main->Debugger->CurrentLine(), HalfLine);
  EXPECT_EQ(page.ExecutionLine, 30);
  EXPECT_EQ(Fr(), Ten);

  // In the session: another line above, and one deleted further up; the
  // second call of Half stops on the statement again.
  EnterAbove(page, 30);
  EXPECT_EQ(page.ExecutionLine, 31);
  DeleteLine(page, 2);
  EXPECT_EQ(Marks(page), (std::vector<int>{30, -30}));
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:30/29"}));
  Run();
  EXPECT_EQ(Main->Debugger->CurrentLine(), HalfLine);
  EXPECT_EQ(page.ExecutionLine, 30);
  EXPECT_EQ(Fr(), Five);
  Trigger("actStopDebugger");

  // After a build the program has the statement where the page shows it.
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:30"}));
  Trigger("actStartDebugger");
  ASSERT_TRUE(Main->SessionActive);
  Run();
  EXPECT_EQ(Main->Debugger->CurrentLine(), 30);
  EXPECT_EQ(page.ExecutionLine, 30);
  EXPECT_EQ(Fr(), Ten);

  // The statement's line deleted: the breakpoint goes, and the run goes on
  // to the end of the program.
  DeleteLine(page, 30);
  EXPECT_EQ(Marks(page), std::vector<int>{});
  EXPECT_EQ(List(), std::vector<std::string>{});
  Run();
  EXPECT_EQ(Fr(), TwoAndAHalf);
  EXPECT_EQ(Main->Debugger->CurrentFile(), "main.zeul");
  Trigger("actStopDebugger");
}

// A breakpoint set on a line typed since the build has no code in the
// program: it is marked so and never stops the debugger. Closing the page
// takes its breakpoints off the list.
TEST_P(BreakpointsFollowEdits, ALineTypedSinceTheBuildAndAClosedPage) {
  OpenShapes();
  TfrmCodeEditor &page = Shapes();
  EnterAbove(page, HalfLine);
  page.SetCaret(HalfLine, 1);
  Trigger("actToggleBreakpoint");
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:29/" + std::to_string(UnbuiltLineKey)}));
  Trigger("actStartDebugger");
  ASSERT_TRUE(Main->SessionActive);
  Run();
  EXPECT_EQ(Fr(), TwoAndAHalf) << "stopped at " << Main->Debugger->CurrentFile() << ":" << Main->Debugger->CurrentLine();
  EXPECT_EQ(page.GutterPicture(HalfLine), 4) << "a breakpoint without code";
  Trigger("actStopDebugger");

  Shapes().SetCaret(HalfLine + 1, 1);
  Trigger("actToggleBreakpoint");
  EXPECT_EQ(List().size(), 2u);
  Presenter.Answers.push_back(TModalResult::No);
  Shapes();
  Trigger("actClose");
  EXPECT_EQ(List(), std::vector<std::string>{});
}

// A statement typed in front of the breakpoint's statement (Home, the text,
// Return) is a new line: the breakpoint, the list, the code mark and the
// debugger's stop stay with the built statement, now one line down, and the
// typed line shows without code. Splitting the line of the first statement
// during the session takes the execution arrow down with the statement,
// and a step goes on from there.
TEST_P(BreakpointsFollowEdits, AStatementTypedInFrontOfTheBreakpointsStatement) {
  OpenShapes();
  TfrmCodeEditor &page = Shapes();
  page.SetCaret(HalfLine, 3);
  Trigger("actToggleBreakpoint");
  TypeInFront(page, HalfLine, "r := r + 1;");
  ASSERT_EQ(page.SynEdit1->text(HalfLine - 1).trimmed().toStdString(), "r := r + 1;");
  EXPECT_EQ(Marks(page), (std::vector<int>{30, -30}));
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:30/29"}));

  Trigger("actStartDebugger");
  ASSERT_TRUE(Main->SessionActive) << (Presenter.Shown.empty() ? "" : Presenter.Shown.back().Text);
  Run();
  ASSERT_EQ(Main->Pages().ActiveEditor(), &page);
  EXPECT_EQ(Main->Debugger->CurrentLine(), HalfLine);
  EXPECT_EQ(page.ExecutionLine, 30) << "the arrow on the statement, not on the typed line";
  EXPECT_EQ(Fr(), Ten);
  EXPECT_EQ(page.FindCodeLine(HalfLine), nullptr) << "the typed line has no code";
  EXPECT_NE(page.FindCodeLine(30), nullptr);
  EXPECT_EQ(page.GutterPicture(HalfLine), -1);

  // The typed line joined with the statement again (Delete at its end):
  // all of it is back on line 29.
  page.SetCaret(HalfLine, 1);
  QTest::keyClick(page.SynEdit1, Qt::Key_End);
  QTest::keyClick(page.SynEdit1, Qt::Key_Delete);
  EXPECT_EQ(Marks(page), (std::vector<int>{29, -29}));
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:29"}));
  EXPECT_EQ(page.ExecutionLine, HalfLine);
  EXPECT_NE(page.FindCodeLine(HalfLine), nullptr);
  Run();
  EXPECT_EQ(page.ExecutionLine, HalfLine);
  EXPECT_EQ(Fr(), Five);
  Trigger("actStopDebugger");

  // The entry arrow: the session starts on the first statement of main;
  // its line split after the indentation takes the arrow down with it.
  Trigger("actStartDebugger");
  ASSERT_TRUE(Main->SessionActive);
  TfrmCodeEditor &main = MainPage();
  const int first = 19;
  ASSERT_EQ(main.ExecutionLine, first);
  TypeInFront(main, first, "cnt := 0;");
  EXPECT_EQ(main.ExecutionLine, first + 1);
  EXPECT_EQ(main.FindCodeLine(first), nullptr);
  EXPECT_NE(main.FindCodeLine(first + 1), nullptr);
  EXPECT_EQ(main.LineOfBuiltLine(first), first + 1);
  Trigger("actStepOver");
  EXPECT_EQ(Main->Debugger->CurrentLine(), first + 1);
  EXPECT_EQ(main.ExecutionLine, first + 2);
  Trigger("actStopDebugger");
}

}  // namespace

namespace {

// Home Home and Shift+Down (`lines` times) from `line`, then Ctrl+X, as a
// user cuts whole lines.
void CutLines(TfrmCodeEditor &page, int line, int lines) {
  page.SetCaret(line, 1);
  QTest::keyClick(page.SynEdit1, Qt::Key_Home);
  QTest::keyClick(page.SynEdit1, Qt::Key_Home);
  for (int i = 0; i < lines; ++i) QTest::keyClick(page.SynEdit1, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(page.SynEdit1, Qt::Key_X, Qt::ControlModifier);
}

}  // namespace

// During a session, the statement's line cut (Ctrl+X) and brought back
// (Ctrl+Z) is the compiled line again: its code mark, a breakpoint set on
// it (with code, stopping the run there), the breakpoint that went with it
// (back on the page and in the list with its key), and the execution arrow
// on it.
TEST_P(BreakpointsFollowEdits, ALineCutAndUndoneIsItsCompiledLineAgain) {
  OpenShapes();
  TfrmCodeEditor &page = Shapes();
  Trigger("actStartDebugger");
  ASSERT_TRUE(Main->SessionActive) << (Presenter.Shown.empty() ? "" : Presenter.Shown.back().Text);
  // Run To Cursor on the statement of the unit's page.
  ASSERT_EQ(&Shapes(), &page);
  page.SetCaret(HalfLine, 1);
  Trigger("actRunToCursor");
  ASSERT_EQ(Main->Pages().ActiveEditor(), &page);
  ASSERT_EQ(page.ExecutionLine, HalfLine);
  ASSERT_NE(page.FindCodeLine(HalfLine), nullptr);
  const std::string text = page.Bytes();

  // The line cut and the cut undone: the text is the built text again.
  CutLines(page, HalfLine, 1);
  ASSERT_EQ(page.LineOfBuiltLine(HalfLine), 0) << "the compiled line went with its text";
  ASSERT_EQ(page.ExecutionLine, -1) << "the arrow went with it";
  QTest::keyClick(page.SynEdit1, Qt::Key_Z, Qt::ControlModifier);
  ASSERT_EQ(page.Bytes(), text);
  EXPECT_EQ(page.BuiltLine(HalfLine), HalfLine);
  EXPECT_NE(page.FindCodeLine(HalfLine), nullptr) << "the line lost its code mark";
  EXPECT_EQ(page.ExecutionLine, HalfLine) << "the arrow";
  EXPECT_EQ(page.GutterPicture(HalfLine), 1);

  // A breakpoint set there is one on code, and the run stops there.
  page.SetCaret(HalfLine, 1);
  Trigger("actToggleBreakpoint");
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:29"}));
  Run();
  EXPECT_EQ(Main->Debugger->CurrentLine(), HalfLine) << Main->Debugger->CurrentFile();
  EXPECT_EQ(page.ExecutionLine, HalfLine);
  EXPECT_EQ(Fr(), Five);
  EXPECT_TRUE(page.FindCodeLine(HalfLine) && page.FindBreakpoint(HalfLine)) << "a breakpoint on code";

  // Two lines with the breakpoint's cut, pasted back, the paste undone and
  // redone: the breakpoint comes back with them, in the list with its key.
  CutLines(page, HalfLine - 1, 2);
  EXPECT_EQ(Marks(page), std::vector<int>{});
  EXPECT_EQ(List(), std::vector<std::string>{});
  Trigger("actPaste");
  Trigger("actUndo");
  Trigger("actRedo");
  ASSERT_EQ(page.Bytes(), text);
  EXPECT_EQ(Marks(page), (std::vector<int>{HalfLine, -HalfLine}));
  EXPECT_EQ(List(), (std::vector<std::string>{"shapes.zeul:29"}));
  EXPECT_NE(page.FindCodeLine(HalfLine), nullptr);
  Trigger("actStopDebugger");
  Trigger("actStartDebugger");
  ASSERT_TRUE(Main->SessionActive);
  Run();
  EXPECT_EQ(Main->Debugger->CurrentLine(), HalfLine);
  EXPECT_EQ(page.ExecutionLine, HalfLine);
  EXPECT_EQ(Fr(), Ten);
  Trigger("actStopDebugger");
}
