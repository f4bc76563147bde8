// A user types a new statement in front of the statement that holds a
// breakpoint, with the keyboard of the X server (xdotool): Home, the text,
// Return. The breakpoint stays with the built statement, now one line
// down, the typed line shows without code, and the simulator halts with the
// arrow on the statement; on the PIC16 and the PIC18 simulator.
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <fstream>
#include <gtest/gtest.h>

#include "JourneyHarness.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"

namespace {

const char *const TotalProgram = R"(program first;

{ Adds to a total and shows it on PORTB. }

var
  total: byte;
  gflag: boolean;

begin
  TRISB := 0;
  total := 0;
  gflag := true;
  total := total + 2;
  PORTB := total;
  total := total + 3;
  PORTB := total;
end.
)";

// Keys as the X server's keyboard gives them to the window with the focus.
bool Xdotool(const QStringList &arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }

class IdeJourneySplitLine : public ::testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(Devices, IdeJourneySplitLine, ::testing::Values("P16F877A", "P18F452"));

TEST_P(IdeJourneySplitLine, TheBreakpointStaysWithItsStatement) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
  const std::string device = GetParam();
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  {
    const std::string folder = project.substr(0, project.find_last_of('/') + 1);
    std::ofstream(folder + "first.zeul", std::ios::binary) << TotalProgram;
    // The example's project on the device of this run.
    std::ifstream in(project, std::ios::binary);
    std::string zuv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = zuv.find("P16F877A");
    ASSERT_NE(at, std::string::npos) << zuv;
    zuv.replace(at, 8, device);
    std::ofstream(project, std::ios::binary) << zuv;
  }
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor &page = *main.Pages().ActiveEditor();
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F9, Qt::ControlModifier);
    ASSERT_TRUE(HasMessageRow("S-100")) << "the build failed";

    // F5 on "  total := total + 2;".
    const int line = LineContaining(page, "total := total + 2;");
    ASSERT_GT(line, 0);
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_Home, Qt::ControlModifier);
    PressKey(Qt::Key_Down, Qt::NoModifier, line - 1);
    PressKey(Qt::Key_F5);
    ASSERT_NE(page.FindBreakpoint(line), nullptr);

    // Home, "gflag := false;" and Return from the X server's keyboard.
    main.activateWindow();
    page.SynEdit1->setFocus();
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.isActiveWindow() && QApplication::focusWidget() == page.SynEdit1; }, 5000));
    const int lines = page.LineCount();
    ASSERT_TRUE(Xdotool({"key", "--delay", "40", "Home"}));
    ASSERT_TRUE(Xdotool({"type", "--delay", "40", "gflag := false;"}));
    ASSERT_TRUE(Xdotool({"key", "--delay", "40", "Return"}));
    ASSERT_TRUE(TJourney::WaitFor([&] { return page.LineCount() == lines + 1; }, 10000)) << page.Bytes();
    ASSERT_EQ(page.SynEdit1->text(line - 1).trimmed().toStdString(), "gflag := false;") << page.Bytes();
    ASSERT_EQ(LineContaining(page, "total := total + 2;"), line + 1);
    EXPECT_EQ(page.FindBreakpoint(line), nullptr) << "the typed line took the breakpoint";
    EXPECT_NE(page.FindBreakpoint(line + 1), nullptr);
    EXPECT_EQ(page.BuiltLine(line), 0);
    EXPECT_EQ(page.BuiltLine(line + 1), line);

    // F9, F6: the run halts on the statement.
    page.SynEdit1->setFocus();
    PressKey(Qt::Key_F9);
    ASSERT_TRUE(main.SessionActive) << "the simulator did not start";
    PressKey(Qt::Key_F6);
    ASSERT_EQ(main.Pages().ActiveEditor(), &page);
    EXPECT_EQ(page.ExecutionLine, line + 1) << "the arrow on \"total := total + 2;\"";
    EXPECT_EQ(page.FindCodeLine(line), nullptr) << "the typed line shows code";
    EXPECT_NE(page.FindCodeLine(line + 1), nullptr);
    EXPECT_EQ(page.GutterPicture(line), -1);
    EXPECT_EQ(page.GutterPicture(line + 1), 1);
    TJourney::Screenshot(main, "split-line-" + device);
    PressKey(Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(main.SessionActive);
    // The window closes after the journey: the edit is not saved.
    journey.Answer(QStringLiteral("No"));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
