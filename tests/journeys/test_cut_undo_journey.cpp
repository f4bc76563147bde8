// A user cuts compiled lines in the middle of a simulator session and
// brings them back, with the keyboard of the X server (xdotool): the lines
// are the built text again, with their code marks, and a breakpoint set on
// the restored statement stops the run there. PIC16F877A: Home Home,
// Shift+Down, Ctrl+X, Ctrl+Z; PIC18F452: two lines cut, pasted back, the
// paste undone and redone.
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <fstream>
#include <vector>
#include <gtest/gtest.h>

#include "JourneyHarness.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"

namespace {

const char *const TotalProgram = R"(program first;

var
  total: byte;

begin
  TRISB := 0;
  total := 0;
  total := total + 2;
  PORTB := total;
  total := total + 3;
  PORTB := total;
end.
)";

bool Xdotool(const QStringList &arguments) { return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0; }

struct TStep {
  QStringList Keys;
  bool Built;  // the text is the built text again after them
};
struct TCutCase {
  const char *Device;
  std::vector<TStep> Steps;  // after the caret was put on "total := total + 2;"
  int Lines;                 // lines cut
};

class IdeJourneyCutUndo : public ::testing::TestWithParam<TCutCase> {};

INSTANTIATE_TEST_SUITE_P(
    Devices, IdeJourneyCutUndo,
    ::testing::Values(TCutCase{"P16F877A", {{{"Home", "Home", "shift+Down", "ctrl+x"}, false}, {{"ctrl+z"}, true}}, 1},
                      TCutCase{"P18F452",
                               {{{"Home", "Home", "shift+Down", "shift+Down", "ctrl+x"}, false},
                                {{"ctrl+v"}, true},
                                {{"ctrl+z"}, false},
                                {{"ctrl+shift+z"}, true}},
                               2}),
    [](const auto &info) { return std::string(info.param.Device); });

TEST_P(IdeJourneyCutUndo, TheRestoredLinesAreTheCompiledLinesAgain) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) GTEST_SKIP() << "xdotool is not installed";
  const TCutCase c = GetParam();
  const std::string device = c.Device;
  TJourney journey;
  const std::string project = journey.CopyExample("first");
  {
    const std::string folder = project.substr(0, project.find_last_of('/') + 1);
    std::ofstream(folder + "first.zeul", std::ios::binary) << TotalProgram;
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
    auto keys = [&](const QStringList &k) {
      main.activateWindow();
      page.SynEdit1->setFocus();
      EXPECT_TRUE(TJourney::WaitFor([&] { return main.isActiveWindow() && QApplication::focusWidget() == page.SynEdit1; }, 5000));
      EXPECT_TRUE(Xdotool(QStringList{"key", "--delay", "60"} + k));
      // The X server's keys reach the window through its event queue.
      TakeTheServersEvents();
    };
    keys({"ctrl+F9"});
    ASSERT_TRUE(TJourney::WaitFor([] { return HasMessageRow("S-100"); })) << "the build failed";
    // F9: the simulator starts and halts on the first statement.
    keys({"F9"});
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.SessionActive; })) << "the simulator did not start";
    const int line = LineContaining(page, "total := total + 2;");
    ASSERT_GT(line, 0);
    ASSERT_NE(page.FindCodeLine(line), nullptr);
    const std::string built = page.Bytes();

    page.SetCaret(line, 1);
    for (const TStep &step : c.Steps) {
      keys(step.Keys);
      ASSERT_TRUE(TJourney::WaitFor([&] { return (page.Bytes() == built) == step.Built; }, 10000))
          << step.Keys.join(' ').toStdString() << "\n" << page.Bytes();
    }
    for (int l = line; l < line + c.Lines; ++l) {
      EXPECT_EQ(page.BuiltLine(l), l);
      EXPECT_NE(page.FindCodeLine(l), nullptr) << "line " << l << " lost its code mark";
    }

    // F5 on the restored statement, F6: the run halts there.
    page.SetCaret(line, 1);
    keys({"F5"});
    ASSERT_TRUE(TJourney::WaitFor([&] { return page.FindBreakpoint(line) != nullptr; }, 10000));
    EXPECT_NE(page.FindCodeLine(line), nullptr) << "a breakpoint drawn as without code";
    keys({"F6"});
    ASSERT_TRUE(TJourney::WaitFor([&] { return page.ExecutionLine == line; }, 20000))
        << "the run went past the breakpoint; arrow on " << page.ExecutionLine;
    EXPECT_EQ(page.GutterPicture(line), 1);
    EXPECT_NE(page.FindCodeLine(line), nullptr);
    TJourney::Screenshot(main, std::string("cut-undo-") + c.Device);
    keys({"ctrl+F2"});
    EXPECT_TRUE(TJourney::WaitFor([&] { return !main.SessionActive; }, 10000));
    // The window closes after the journey; the edits are not saved.
    if (page.Modified()) journey.Answer(QStringLiteral("No"));
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
