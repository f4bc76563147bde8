// A user debugs a program of two units in the simulator (PIC18F452): the
// unit "shapes" declares a record and an array type and routines with var
// parameters of them. Breakpoints set in the unit follow a line typed above
// them (the breakpoint list shows where); the run stops on them; the watches
// of the program's record and of the var parameters expand to the members
// and elements of the variables; Step Over and Run from a line that calls
// the library's real division go on to the next line and the next stop;
// Properties opens in the format the watch is shown in.
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "JourneyHarness.h"
#include "ShapesProgram.h"
#include "debugger/ui/EditWatchDialog.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "debugger/unEditWatch.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"

namespace {

TfrmCodeEditor *PageOf(TfrmMain &main, const std::string &name) {
  TEditorPages &pages = main.Pages();
  for (int i = 0; i < pages.PageCount(); ++i)
    if (pages.Page(i)->CodeEditor->ShortName == name) {
      pages.TabBar()->setCurrentIndex(i);
      return pages.Page(i)->CodeEditor;
    }
  return nullptr;
}

// The caret to the start of a line, from the top, with the keys.
void CaretTo(TfrmCodeEditor &page, int line) {
  page.SynEdit1->setFocus();
  PressKey(Qt::Key_Home, Qt::ControlModifier);
  PressKey(Qt::Key_Down, Qt::NoModifier, line - 1);
}

// The children of a watch node in the tree, as "name=value".
std::vector<std::string> Children(TfrmWatchValues &watch, int row) {
  std::vector<std::string> out;
  const QModelIndex node = watch.Model->index(row, 0);
  for (int r = 0; r < watch.Model->rowCount(node); ++r)
    out.push_back(watch.Model->index(r, 0, node).data().toString().toStdString() + "=" +
                  watch.Model->index(r, 1, node).data().toString().toStdString());
  return out;
}

// "Add To Watch List" (Ctrl+F5) on the word at a line's column.
void AddWatchAt(TfrmCodeEditor &page, int line, int column) {
  CaretTo(page, line);
  PressKey(Qt::Key_Right, Qt::NoModifier, column - 1);
  PressKey(Qt::Key_F5, Qt::ControlModifier);
}

}  // namespace

TEST(IdeJourneyShapesDebug, BreakpointsFollowEditsRecordsAndVarParametersExpand) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string folder = journey.Work + "/shapes/";
  std::filesystem::create_directories(folder);
  journey.Dir.Write("work/shapes/shapes.zeul", ShapesUnit);
  journey.Dir.Write("work/shapes/main.zeul", MainUnit);
  const std::string project = journey.Dir.Write("work/shapes/main.zuv", ShapesProject("P18F452", false));
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().PageCount() == 2; }));
    main.Pages().ActiveEditor()->SynEdit1->setFocus();
    PressKey(Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(HasMessageRow("S-100")) << "the build failed";

    // Breakpoints on Scale's and FillArr's "end;" and on "r := r / 2;".
    TfrmCodeEditor *shapes = PageOf(main, "shapes.zeul");
    ASSERT_NE(shapes, nullptr);
    TfrmCodeEditor &page = *shapes;
    for (int line : {ScaleEnd, FillArrEnd, HalfLine}) {
      CaretTo(page, line);
      PressKey(Qt::Key_F5);
    }
    // A comment typed above Scale: the breakpoints go down with their lines.
    CaretTo(page, ScaleEnd - 5);
    for (const char *key : {"// multiplies each member", "\r"})
      if (*key == '\r')
        PressKey(Qt::Key_Return);
      else
        QTest::keyClicks(page.SynEdit1, key);
    PressKey(Qt::Key_F4, Qt::ShiftModifier);
    TfrmViewBreakPoints &list = WindowNamed<TfrmViewBreakPoints>("frmViewBreakPoints");
    ASSERT_TRUE(TJourney::WaitFor([&] { return list.isVisible(); }, 5000));
    std::vector<std::string> lines;
    for (int i = 0; i < list.List.Count(); ++i) lines.push_back(list.List.Items(i).LineText);
    EXPECT_EQ(lines, (std::vector<std::string>{"19", "26", "30"}));
    for (int line : {ScaleEnd + 1, FillArrEnd + 1, HalfLine + 1}) EXPECT_NE(page.FindBreakpoint(line), nullptr) << line;
    TJourney::Screenshot(main, "shapes-breakpoints-follow-a-typed-line");

    // F9, F6: the run stops at the end of Scale. Its var parameter p and
    // the program's pt (a record of the unit) expand to the same members.
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F9);
    ASSERT_TRUE(main.SessionActive) << "the simulator did not start";
    PressKey(Qt::Key_F6);
    ASSERT_EQ(main.Pages().ActiveEditor(), &page);
    EXPECT_EQ(page.ExecutionLine, ScaleEnd + 1);
    AddWatchAt(page, ScaleEnd - 2, 3);  // p of "p.px := p.px * k;"
    TfrmWatchValues &watch = WindowNamed<TfrmWatchValues>("frmWatchValues");
    ASSERT_EQ(watch.Model->Roots.size(), 1u);
    for (int i = 0; i < watch.Variables->count(); ++i)
      if (watch.Variables->itemText(i) == "pt") watch.Variables->setCurrentIndex(i);
    QTest::mouseClick(watch.AddButton, Qt::LeftButton);
    ASSERT_EQ(watch.Model->Roots.size(), 2u);
    watch.Tree->expandAll();
    EXPECT_EQ(watch.Model->index(0, 1).data().toString(), "{...}");
    EXPECT_EQ(Children(watch, 0), (std::vector<std::string>{"px=0x06", "py=0x03 84", "pr=0x81 0x10 0x00 0x00"}));
    EXPECT_EQ(Children(watch, 1), Children(watch, 0));
    TJourney::Screenshot(main, "shapes-var-record-parameter");

    // Properties of pt (added in decimal) opens in "Dec".
    int opened = -1;
    watch.ExecEditDialog = [&](TfrmEditWatch &d) {
      d.show();
      opened = d.Representation->checkedId();
      TJourney::Screenshot(d, "shapes-watch-properties");
      d.hide();
      return int(QDialog::Rejected);
    };
    watch.Tree->setCurrentIndex(watch.Model->index(1, 0));
    QTest::mouseClick(watch.PropertiesButton, Qt::LeftButton);
    EXPECT_EQ(opened, stDecimal);
    watch.ExecEditDialog = nullptr;

    // F6: the end of FillArr; a expands to arr's words.
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F6);
    EXPECT_EQ(page.ExecutionLine, FillArrEnd + 1);
    AddWatchAt(page, FillArrEnd, 5);  // a of "a[i] := start + i;", a line down
    ASSERT_EQ(watch.Model->Roots.size(), 3u);
    watch.Tree->expandAll();
    EXPECT_EQ(Children(watch, 2), (std::vector<std::string>{"[0]=1000", "[1]=1001", "[2]=1002", "[3]=1003"}));
    TJourney::Screenshot(main, "shapes-var-array-parameter");

    // F6: "r := r / 2;". F8 ends on the next line with r halved; F6 goes
    // on to the second call's stop, F6 again to the end of the program.
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F6);
    EXPECT_EQ(page.ExecutionLine, HalfLine + 1);
    AddWatchAt(page, HalfLine + 1, 3);
    ASSERT_EQ(watch.Model->Roots.size(), 4u);
    watch.Model->Roots[3]->Watch->ShowType = stFloat;
    watch.Model->Repaint();
    EXPECT_EQ(watch.Model->index(3, 1).data().toString(), "1.0000000E+001");
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F8);
    EXPECT_EQ(page.ExecutionLine, HalfEnd + 1);
    EXPECT_EQ(watch.Model->index(3, 1).data().toString(), "5.0000000E+000");
    TJourney::Screenshot(main, "shapes-step-over-a-division");
    PressKey(Qt::Key_F6);
    EXPECT_EQ(page.ExecutionLine, HalfLine + 1);
    EXPECT_EQ(watch.Model->index(3, 1).data().toString(), "5.0000000E+000");
    PressKey(Qt::Key_F6);
    EXPECT_NE(main.Pages().ActiveEditor(), &page) << "the run ends in the program";

    PressKey(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(main.SessionActive);
    main.Pages().ActiveEditor()->SetModified(false);
    page.SetModified(false);
  });
  EXPECT_EQ(status, 0);
}
