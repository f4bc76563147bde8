// The search path of a project is the one its user set, in the user's
// order: kolvaIDE driven by the X server's keys and clicks (xdotool), the
// project files compared byte for byte with what they were before.
//  - blink16 is moved to the P18F452 with Edit Project and OK, and built;
//    then a P16F877A project whose search path holds a folder of the
//    user's (mylib/, with the unit mymark its program uses) and the PIC18
//    library folder is opened and built twice: it builds, and its project
//    file stays as it was (a device change of one project used to rewrite
//    the next project's search path: "E-7 File 'mymark' not found", then
//    the folder was gone from the saved file).
//  - Preferences left by Cancel: the PIC18 library folder (which this
//    PIC16 project's build skips) stays on its search path.
//  - blink18 opened after the PIC16 project, built, Edit Project left by
//    Cancel, built again: its search path keeps its order.
// The saved project files then build alone, as kolva-build builds them.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "JourneyHarness.h"
#include "SessionJourney.h"
#include "codegen/unCodeGenerators.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/BuildWindows.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/OptionsDialog.h"
#include "ide/ui/Wizard.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceSelection.h"
#include "ide/unProjectFile.h"
#include "platform/PathUtils.h"

namespace fs = std::filesystem;
using namespace session_journey;

namespace {

// Ctrl+F9 to the main window; true when the build reported success.
bool Build(TfrmMain &main) {
  main.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
  if (TfrmCodeEditor *page = main.Pages().ActiveEditor()) page->SynEdit1->setFocus();
  if (TBuildActions *build = BuildActionsOf(main)) build->ClearMessages();
  if (!Keys({"ctrl+F9"})) return false;
  TJourney::WaitFor([&] { return !main.BuildInProgress && (HasMessageRow("S-") || HasMessageRow("E-")); }, 120000);
  return HasMessageRow("S-100");
}

// A modal dialog opened by `keys`, worked by `script`, which leaves it.
void WithDialog(TJourney &journey, TfrmMain &main, const std::vector<std::string> &keys,
                const std::function<void(QDialog &)> &script) {
  bool shown = false;
  journey.OnDialog([&](QDialog &dialog) {
    shown = true;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    script(dialog);
    EXPECT_TRUE(TJourney::WaitFor([&] { return !dialog.isVisible(); }, 5000)) << dialog.windowTitle().toStdString();
  });
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  if (TfrmCodeEditor *page = main.Pages().ActiveEditor()) page->SynEdit1->setFocus();
  ASSERT_TRUE(Keys(keys));
  ASSERT_TRUE(TJourney::WaitFor([&] { return shown && !QApplication::activeModalWidget(); }, 60000));
}

// The project file as the program writes it (its one page the selected
// tab), its search path made by `change`: a file that opening and saving
// leave byte for byte.
void WriteProject(const std::string &zuv, const std::string &data, const std::function<void(TProjectInfo &)> &change) {
  TProjectInfo project;
  TProjectFileExtras extras;
  std::string message;
  ASSERT_EQ(ReadProjectFile(zuv, project, data, extras, message), prOk) << message;
  change(project);
  ASSERT_TRUE(WriteProjectFile(project, false, 0, message)) << message;
}

// The build of a saved project file alone, as kolva-build runs it.
std::string BuildAlone(const std::string &zuv, const std::string &data) {
  TProjectInfo project;
  TProjectFileExtras extras;
  std::string message;
  if (ReadProjectFile(zuv, project, data, extras, message) != prOk) return message;
  TBuildDriver driver;
  driver.Project = &project;
  driver.DataRoot = data;
  if (!ProjectConfigWords(project, data, driver.ConfigWords, message)) return message;
  std::string errors;
  driver.OnMessage = [&](std::unique_ptr<TErrorStructure> e) {
    if (e->Kind == mkError) errors += e->Text + "\n";
  };
  return driver.BuildProject(false) == 0 ? std::string() : errors;
}

}  // namespace

TEST(IdeJourneySearchPath, BuildsDeviceChangesAndCancelledDialogsKeepTheUsersSearchPath) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TJourney journey({"P16F877A", "P18F452"});
  const std::string data = IncludeTrailingPathDelimiter(journey.DataRoot);
  const std::string blink16 = journey.CopyExample("blink16"), blink18 = journey.CopyExample("blink18");
  // The project of the user's own folder.
  const std::string marked = journey.Work + "/marked/marked.zuv", mylib = journey.Work + "/mylib/";
  journey.Dir.Write("work/mylib/mymark.zeul",
                    "unit mymark;\nvar\n  mark: byte;\nprocedure SetMark;\nbegin\n  mark := 42;\n  PORTB := mark;\n"
                    "end;\nend.\n");
  journey.Dir.Write("work/marked/marked.zeul", "program marked;\nuses mymark;\nbegin\n  SetMark;\nend.\n");
  journey.Dir.Write("work/marked/marked.zuv",
                    "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n[MainUnit]\r\nValue=marked.zeul\r\n");
  // Its search path: the data root's folders and the project's own, then
  // the PIC18 library folder and the user's folder.
  WriteProject(marked, data, [&](TProjectInfo &p) {
    p.SearchPaths.Clear();
    for (const std::string &f : {data + "Defs/", data + "Uses/p16/", p.ProjectDir, data + "Uses/p18/", mylib})
      p.SearchPaths.Add(f);
  });
  WriteProject(blink18, data, [](TProjectInfo &) {});
  const std::string marked0 = ReadFileBytes(marked), blink180 = ReadFileBytes(blink18);
  ASSERT_NE(marked0.find(mylib), std::string::npos);

  const int status = journey.Run({"--simulate", blink16}, [&](TfrmMain &main) {
    ASSERT_TRUE(TJourney::WaitFor([&] { return main.Pages().ActiveEditor() != nullptr; }));
    // blink16 to the P18F452, and a build.
    WithDialog(journey, main, {"shift+ctrl+e"}, [&](QDialog &dialog) {
      auto &wizard = static_cast<TfrmWizard &>(dialog);
      ASSERT_GE(wizard.DeviceCombo->findText("P18F452"), 0);
      // The device typed into the device list.
      wizard.DeviceCombo->setFocus();
      ASSERT_TRUE(XDo({"type", "--delay", "50", "P18F452"}));
      ASSERT_EQ(wizard.DeviceText(), "P18F452");
      ASSERT_TRUE(Click(wizard.OkButton));
    });
    ASSERT_EQ(main.Project->Device, "P18F452");
    Build(main);

    // The user's project: it builds, twice, and its file stays as it was.
    journey.Answer("No");
    ASSERT_TRUE(OpenInTheRunningWindow(main, marked));
    journey.ForgetAnswers();
    const std::string searchPath = main.Project->SearchPaths.Text();
    for (int build = 0; build < 2; ++build) {
      SCOPED_TRACE("build " + std::to_string(build));
      EXPECT_TRUE(Build(main));
      EXPECT_EQ(main.Project->SearchPaths.Text(), searchPath);
      EXPECT_FALSE(main.Project->Modified);
      EXPECT_EQ(ReadFileBytes(marked), marked0);
    }
    TJourney::Screenshot(main, "search-path-marked");

    // Preferences left by Cancel.
    WithDialog(journey, main, {"F12"}, [&](QDialog &dialog) {
      auto &options = static_cast<TfrmOptionsDlg &>(dialog);
      EXPECT_EQ(options.SearchPaths().Text(), searchPath);
      ASSERT_TRUE(Click(options.CancelButton));
    });
    EXPECT_EQ(main.Project->SearchPaths.Text(), searchPath);
    EXPECT_TRUE(Build(main));
    EXPECT_FALSE(main.Project->Modified);
    EXPECT_EQ(ReadFileBytes(marked), marked0);

    // blink18 after the PIC16 project: a build, Edit Project left by
    // Cancel, a build.
    ASSERT_TRUE(OpenInTheRunningWindow(main, blink18));
    const std::string blink18Path = main.Project->SearchPaths.Text();
    EXPECT_TRUE(Build(main));
    WithDialog(journey, main, {"shift+ctrl+e"}, [&](QDialog &dialog) {
      ASSERT_TRUE(Click(static_cast<TfrmWizard &>(dialog).CancelButton));
    });
    EXPECT_TRUE(Build(main));
    EXPECT_EQ(main.Project->SearchPaths.Text(), blink18Path);
    EXPECT_FALSE(main.Project->Modified);
    main.Actions().Trigger("actSaveProject");
    EXPECT_EQ(ReadFileBytes(blink18), blink180);
    TJourney::Screenshot(main, "search-path-blink18");
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(ReadFileBytes(marked), marked0);
  EXPECT_EQ(ReadFileBytes(blink18), blink180);
  RegisterCodeGenerators();
  EXPECT_EQ(BuildAlone(marked, data), "");
  EXPECT_EQ(BuildAlone(blink18, data), "");
}
