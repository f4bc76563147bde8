// A user builds from the window: the error found, fixed and built again;
// and Build + Program handing the HEX file to the programmer program.
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "JourneyHarness.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/StartupWindows.h"
#include "ide/unProgrammerLaunch.h"
#include "platform/PathUtils.h"
#include "platform/StrUtils.h"
#include "platform/TRegistry.h"

namespace fs = std::filesystem;

namespace {

TfrmMessage &Messages() { return *static_cast<TfrmMessage *>(StartupWindow("frmMessage")); }

int RowOf(const std::string &number) {
  for (int r = 0; r < Messages().RowCount(); ++r)
    if (Messages().RowText(r, 1).rfind(number, 0) == 0) return r;
  return -1;
}

std::string RowsText() {
  std::string s;
  for (int r = 0; r < Messages().RowCount(); ++r)
    s += Messages().RowText(r, 0) + " " + Messages().RowText(r, 1) + " " + Messages().RowText(r, 2) + "\n";
  return s;
}

void Keys(QWidget *widget, Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  for (int i = 0; i < times; ++i) QTest::keyClick(widget, key, modifiers);
}

// Ctrl+F9, as the user presses it: the build runs inside the key press.
void BuildWithTheKeyboard(TfrmMain &main) {
  QWidget *focus = QApplication::focusWidget();
  QTest::keyClick(focus ? focus : &main, Qt::Key_F9, Qt::ControlModifier);
}

}  // namespace

// Open a copy of blink16 (its unit opens with it), type an undeclared name,
// Ctrl+F9: the E- row; double-click it: the caret is on the error line; fix
// it, Ctrl+F9: the S-100 row.
TEST(IdeJourney, BuildFix) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string project = journey.CopyExample("blink16");
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    TfrmCodeEditor *page = main.Pages().ActiveEditor();
    ASSERT_EQ(page->ShortName, "blink16.zeul");
    TEditorControl *editor = page->SynEdit1;
    editor->setFocus();
    // After "  blinks := 0;" (line 13) a line of its own.
    Keys(editor, Qt::Key_Home, 1, Qt::ControlModifier);
    Keys(editor, Qt::Key_Down, 12);
    Keys(editor, Qt::Key_End);
    Keys(editor, Qt::Key_Return);
    QTest::keyClicks(editor, "  count := 1;");
    ASSERT_TRUE(page->Modified());

    BuildWithTheKeyboard(main);
    const int error = RowOf("E-");
    ASSERT_GE(error, 0) << RowsText();
    EXPECT_EQ(RowOf("S-100"), -1) << RowsText();
    EXPECT_EQ(Messages().RowText(error, 0), "14:3") << RowsText();
    EXPECT_NE(Messages().RowText(error, 2).find("count"), std::string::npos) << RowsText();
    TJourney::Screenshot(main, "build-error");

    // Elsewhere, then back through the row.
    editor->setFocus();
    Keys(editor, Qt::Key_Home, 1, Qt::ControlModifier);
    ASSERT_EQ(page->CaretLine(), 1);
    QTableView *list = Messages().MessagesList;
    const QRect cell = Messages().CellRect(error, 2);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(main.Pages().ActiveEditor(), page);
    EXPECT_EQ(page->CaretLine(), 14);
    EXPECT_EQ(page->CaretColumn(), 3);
    EXPECT_EQ(page->MessageLine, 14);

    // The fix: the line goes.
    editor->setFocus();
    Keys(editor, Qt::Key_End);
    Keys(editor, Qt::Key_Home, 1, Qt::ShiftModifier);
    Keys(editor, Qt::Key_Home, 1, Qt::ShiftModifier);
    Keys(editor, Qt::Key_Delete);
    Keys(editor, Qt::Key_Backspace);
    EXPECT_EQ(page->MessageLine, -1) << "a key press takes the mark away";

    BuildWithTheKeyboard(main);
    ASSERT_GE(RowOf("S-100"), 0) << RowsText();
    EXPECT_EQ(RowOf("E-"), -1) << RowsText();
    EXPECT_FALSE(page->Modified()) << "the build saved the page";
    EXPECT_TRUE(fs::exists(ChangeFileExt(project, ".hex")));
    TJourney::Screenshot(main, "build-fix");
  });
  EXPECT_EQ(status, 0);
}

// kolvaIDE's Build + Program starts the programmer program that the
// registry names (here the stand-in, which records how it was started)
// with the HEX file and the device; the status bar says "Programmed".
TEST(ProgrammerJourney, IdeBuildAndProgramStartsTheProgrammer) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  TJourney journey;
  const std::string project = journey.CopyExample("blink16", "my blink");
  const std::string installed = journey.Dir.Path() + "/programmer";
  fs::create_directories(installed);
  fs::create_symlink(KOLVA_FAKE_PROGRAMMER, installed + "/TERVANTO");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(TervantoKey, true));
  ASSERT_TRUE(registry.WriteString("@", installed));
  const std::string log = journey.Dir.Path() + "/started.txt";
  ::setenv("KOLVA_FAKE_PROGRAMMER_LOG", log.c_str(), 1);
  const int status = journey.Run({project}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &main, Qt::Key_F11, Qt::ControlModifier);
    ASSERT_GE(RowOf("S-100"), 0) << RowsText();
    ASSERT_TRUE(TJourney::WaitFor([&] { return fs::exists(log); })) << "the programmer did not start";
    std::vector<std::string> started = SplitLines(ReadFileBytes(log));
    while (!started.empty() && started.back().empty()) started.pop_back();
    const std::string hex = ChangeFileExt(project, ".hex");
    EXPECT_EQ(started, (std::vector<std::string>{installed + "/TERVANTO", "-w", "-f" + hex, "-pPIC16F877A", "-Q"}));
    main.UpdateStatusBar();
    EXPECT_EQ(main.StatusPanel(3)->text().toStdString(), "Compiled\\Programmed");
    EXPECT_EQ(main.LastProgrammedFile, hex);
    TJourney::Screenshot(main, "build-program");
  });
  ::unsetenv("KOLVA_FAKE_PROGRAMMER_LOG");
  EXPECT_EQ(status, 0);
}
