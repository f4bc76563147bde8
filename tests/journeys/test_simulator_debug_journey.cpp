// A user debugs the first example in the simulator from the window: build,
// a breakpoint, start and run to it, a watch, one step and what the debug
// windows and the editor's hint show, then Stop.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "JourneyHarness.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/CodeModelWindows.h"
#include "ide/ui/CompletionPopup.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/StartupWindows.h"

TEST(IdeJourneySimulatorDebug, BreakpointWatchStepAndHint) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    ASSERT_EQ(page.ShortName, "first.zeul");
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(HasMessageRow("S-100")) << "the build failed";

    // The caret on "pattern := pattern shr 1;", F5, F9, F6.
    const int line = LineContaining(page, "pattern := pattern shr 1;");
    ASSERT_GT(line, 0);
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_Home, Qt::ControlModifier);
    PressKey(Qt::Key_Down, Qt::NoModifier, line - 1);
    PressKey(Qt::Key_F5);
    EXPECT_NE(page.FindBreakpoint(line), nullptr);
    PressKey(Qt::Key_F9);
    ASSERT_TRUE(main.SessionActive) << "the simulator did not start";
    EXPECT_NE(page.ExecutionLine, line);
    PressKey(Qt::Key_F6);
    ASSERT_EQ(main.Pages().ActiveEditor(), &page);
    EXPECT_EQ(page.ExecutionLine, line) << "the run stops on the breakpoint";

    // "Add To Watch List" on the word "pattern" of that line.
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_Home);
    PressKey(Qt::Key_Right, Qt::NoModifier, 4);
    PressKey(Qt::Key_F5, Qt::ControlModifier);
    TfrmWatchValues &watch = WindowNamed<TfrmWatchValues>("frmWatchValues");
    ASSERT_EQ(watch.Model->Roots.size(), 1u);
    const QModelIndex value = watch.Model->index(0, 1);
    EXPECT_EQ(watch.Model->data(value, Qt::DisplayRole).toString(), "165");
    const int32_t address = watch.Model->Roots[0]->Watch->Address;
    EXPECT_EQ(address, 0x20);

    // The RAM window and the stopwatch open; F8 steps over the line.
    main.Actions().Trigger("actViewRAM");
    main.Actions().Trigger("actViewClock");
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F8);
    EXPECT_EQ(page.ExecutionLine, line + 1);
    EXPECT_EQ(watch.Model->data(value, Qt::DisplayRole).toString(), "82");
    EXPECT_EQ(watch.Model->data(value, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    TfrmWatchRAMPIC &ram = WindowNamed<TfrmWatchRAMPIC>("frmWatchRAMPIC");
    ASSERT_TRUE(ram.isVisible());
    const QModelIndex cell = ram.Model->index(address / 16, address % 16);
    EXPECT_EQ(ram.Model->data(cell, Qt::DisplayRole).toString(), "52");
    EXPECT_EQ(ram.Model->data(cell, Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    TfrmWatchClock &stopwatch = WindowNamed<TfrmWatchClock>("frmWatchClock");
    ASSERT_TRUE(stopwatch.isVisible());
    EXPECT_GT(stopwatch.DeltaCount->text().toInt(), 0) << stopwatch.DeltaCount->text().toStdString();
    EXPECT_TRUE(watch.Panels[0]->text().startsWith("PC= 0x")) << watch.Panels[0]->text().toStdString();

    // The pointer rests on "pattern".
    // The tool windows just shown are put in place first (each comes to
    // the front of its tabs, the editor keeps its width): the pointer then
    // rests on a settled window.
    SettleWindows();
    TEditorControl &editor = *page.SynEdit1;
    const long position = editor.positionFromLineIndex(line - 1, 4);
    const QPoint point(int(editor.SendScintilla(QsciScintillaBase::SCI_POINTXFROMPOSITION, 0UL, position)) + 3,
                       int(editor.SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION, 0UL, position)) + 5);
    QTest::mouseMove(editor.viewport(), point);
    QLabel *hint = main.findChild<TCodeModelWindows *>()->Popups().WordHint();
    ASSERT_TRUE(TJourney::WaitFor([&] { return hint && hint->isVisible(); }, 5000)) << "no word hint";
    EXPECT_EQ(hint->text().toStdString(), "[0x0020] pattern = 82");
    TJourney::Screenshot(main, "simulator-debug");

    PressKey(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(main.SessionActive);
    EXPECT_EQ(page.ExecutionLine, -1);
  });
  EXPECT_EQ(status, 0);
}
