// What opening, closing and saving a project leave behind in the real main
// window: the messages of the previous build, the Open dialogs' folder and
// filter, the configuration flags a build type change writes; and small
// texts a user reads: the debuggers' names, the file panel of the status
// bar, the wizard's clock field, the debugger keys of the help's walk-through.
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <fstream>
#include <regex>

#include "AnsweringDialogs.h"
#include "BuildWindowFixture.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/DebuggerFront.h"
#include "ide/ui/ProjectActions.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/ui/StatusText.h"
#include "ide/ui/Wizard.h"
#include "platform/FileDate.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

namespace {

class ProjectLife : public BuildWindowFixture {
protected:
  TfrmProjectSetup &Panel() { return *static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup")); }
  // The keys of a section of an INI file, in file order.
  std::vector<std::string> Keys(const std::string &file, const std::string &section) {
    TIniFile ini(file);
    TStringList keys;
    ini.ReadSection(section, keys);
    std::vector<std::string> out;
    for (int i = 0; i < keys.Count(); ++i) out.push_back(keys[i]);
    return out;
  }
};

}  // namespace

// The messages of blink18's build name its files; another project, or none,
// starts with an empty messages window.
TEST_F(ProjectLife, OpeningOrClosingAProjectClearsTheBuildMessages) {
  OpenProject(CopyExample("blink18"));
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();
  Main->OpenFile(CopyExample("first"));
  ASSERT_EQ(Project().ProjectName, "first");
  EXPECT_EQ(Messages().RowCount(), 0) << RowsText();
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();
  Trigger("actCloseProject");
  ASSERT_EQ(Project().ProjectFile, "");
  EXPECT_EQ(Messages().RowCount(), 0) << RowsText();
}

// "&Open..." starts with the units' filter, "&Open Project" with the
// projects' (the same dialog); both start in the folder of the project
// opened last.
TEST_F(ProjectLife, TheOpenDialogsStartInTheProjectsFolderWithTheirFilter) {
  const std::string blink = CopyExample("blink18");
  const std::string first = CopyExample("first");
  Create();
  Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
  auto dialogs = std::make_unique<TAnsweringDialogs>();
  TAnsweringDialogs &d = *dialogs;
  Main->Pages().Dialogs = std::move(dialogs);
  Show();
  d.Answers = {{blink}, {}, {}, {}};
  Trigger("actOpenProject");
  ASSERT_EQ(Project().ProjectFile, blink);
  Trigger("actFileOpen");
  Trigger("actOpenProject");
  Trigger("actFileOpen");
  d.Answers = {{first}};
  Trigger("actOpenProject");
  ASSERT_EQ(Project().ProjectFile, first);
  Trigger("actFileOpen");
  const std::string blinkDir = ExtractFilePath(blink), firstDir = ExtractFilePath(first);
  ASSERT_EQ(d.Runs.size(), 6u);
  const TAnsweringDialogs::TRun expected[] = {{"Open", "", 2},       {"Open", blinkDir, 1}, {"Open", blinkDir, 2},
                                              {"Open", blinkDir, 1}, {"Open", blinkDir, 2}, {"Open", firstDir, 1}};
  for (size_t i = 0; i < d.Runs.size(); ++i) {
    EXPECT_EQ(d.Runs[i].Title, expected[i].Title) << i;
    EXPECT_EQ(d.Runs[i].Folder, expected[i].Folder) << i;
    EXPECT_EQ(d.Runs[i].Filter, expected[i].Filter) << i;
  }
}

// "kolvaICD Debug" adds the device's debug flag; back to "Release" the
// project file lists the three flags it had, and nothing after them.
TEST_F(ProjectLife, BackToReleaseTheFileHoldsOnlyTheFlagsItCounts) {
  const std::string file = CopyExample("blink18");
  OpenProject(file);
  ASSERT_EQ(Project().DeviceFlags.Count(), 3);
  Panel().ClickBuildType(1);
  ASSERT_EQ(Project().DeviceFlags.Count(), 4);
  Trigger("actSaveProject");
  const std::vector<std::string> four = {"Count", "Value0", "Value1", "Value2", "Value3"};
  ASSERT_EQ(Keys(file, "DeviceFlags"), four) << ReadFileBytes(file);
  EXPECT_NE(ReadFileBytes(file).find("Value3=_DEBUG_ON"), std::string::npos) << ReadFileBytes(file);
  Panel().ClickBuildType(0);
  ASSERT_EQ(Project().DeviceFlags.Count(), 3);
  Trigger("actSaveProject");
  const std::vector<std::string> three = {"Count", "Value0", "Value1", "Value2"};
  EXPECT_EQ(Keys(file, "DeviceFlags"), three) << ReadFileBytes(file);
  EXPECT_EQ(ReadFileBytes(file).find("_DEBUG_ON"), std::string::npos) << ReadFileBytes(file);
}

// blink16 built as a release, "kolvaICD debugger" chosen on the setup panel,
// F9 on the simulated debugger: the start is refused, and the windows stay
// as they were (the watch window hidden, no running target, no code-line
// marks, Stop disabled).
TEST_F(ProjectLife, AnIcdStartOfAReleaseBuildLeavesTheWindowsAsTheyWere) {
  fs::copy_file(KOLVA_DATA_DIR "/Defs/PIC-16F.DEF", Data.File("Defs/PIC-16F.DEF"));
  WriteConfig("settings.ini", "[ICD]\r\nSimulate=1\r\n");
  OpenProject(CopyExample("blink16"));
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();
  Main->LastProgrammedFile = Project().HexFile;
  Main->LastProgrammedTime = FileAge(Project().HexFile);
  Panel().ClickDebuggerType(1);
  ASSERT_EQ(Project().BuildType, 0);
  auto &watch = *static_cast<TfrmWatchValues *>(StartupWindow("frmWatchValues"));
  QDockWidget *dock = Main->ToolWindow("frmWatchValues");
  ASSERT_FALSE(dock->isVisible());
  Presenter.Shown.clear();
  Trigger("actStartDebugger");
  ASSERT_FALSE(Presenter.Shown.empty());
  EXPECT_EQ(Presenter.Shown.back().Text, ReleaseBuildText);
  EXPECT_FALSE(Main->SessionActive);
  EXPECT_FALSE(dock->isVisible());
  EXPECT_TRUE(watch.Idle);
  EXPECT_FALSE(watch.Timer->isActive());
  for (QLabel *panel : watch.Panels) EXPECT_EQ(panel->text(), QString());
  EXPECT_EQ(Main->Pages().ActiveEditor()->CodeLines->Count(), 0);
  Main->StateChanged();
  EXPECT_FALSE(Main->Actions().Action("actStopDebugger")->isEnabled());
  EXPECT_TRUE(Main->Actions().Action("actStartDebugger")->isEnabled());
  ProcessEventsUntil([] { return false; }, 100);  // the layout settles
  QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
  EXPECT_TRUE(Main->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/icd_release_start_refused.png")));
}

// The setup panel names each debugger as the Debugger menu does.
TEST_F(ProjectLife, OneNameForEachDebugger) {
  Start();
  for (const char *action : {"actSimulator", "actICDDebuggerSelect"}) {
    const QString menu = Main->Actions().Action(action)->text().remove(QLatin1Char('&'));
    bool found = false;
    for (QRadioButton *b : Panel().rgDebuggerType->findChildren<QRadioButton *>()) found |= b->text() == menu;
    EXPECT_TRUE(found) << action << ": " << menu.toStdString();
  }
}

// A long path shows its end with the whole file name, in the panel's width;
// the whole path is in the tool tip.
TEST_F(ProjectLife, TheFilePanelShowsThePathsEnd) {
  const std::string folder = Work.Path() + "/a rather long folder name/and another one below it";
  fs::create_directories(folder);
  const std::string unit = folder + "/blinking_light.zeul";
  std::ofstream(unit, std::ios::binary) << "program blinking_light;\r\nbegin\r\nend.\r\n";
  OpenProject(unit);
  Main->UpdateStatusBar();
  QLabel &panel = *Main->StatusPanel(4);
  const QString shown = panel.text();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("/blinking_light.zeul"))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_LE(panel.fontMetrics().horizontalAdvance(shown), panel.contentsRect().width());
  EXPECT_EQ(panel.toolTip().toStdString(), unit);
  // A file name wider than the panel shows its beginning; a short path whole.
  const QFontMetrics m(panel.font());
  EXPECT_TRUE(FilePanelShown(QStringLiteral("/x/a_file_name_much_longer_than_the_panel_is_wide.zeul"), m, 100)
                  .startsWith(QStringLiteral("a_file_name")));
  EXPECT_EQ(FilePanelShown(QStringLiteral("/a.zeul"), m, 100), QStringLiteral("/a.zeul"));
}

// "20" typed into the wizard's clock field reads as the wizard writes
// clocks once the field is left.
TEST_F(ProjectLife, TheWizardsClockFieldShowsATypedClockWhole) {
  Start();
  auto &wizard = *static_cast<TfrmWizard *>(StartupWindow("frmWizard"));
  wizard.show();
  QLineEdit &clock = *wizard.MaskEdit1;
  clock.selectAll();
  QTest::keyClicks(&clock, "20");
  ASSERT_EQ(clock.displayText().trimmed().toStdString(), "20 .");
  // The user goes on to the next field.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(&clock, &out);
  EXPECT_EQ(clock.displayText().toStdString(), "020.000000");
  EXPECT_EQ(ReadClockText(clock.text().toStdString()), 20.0);
  wizard.hide();
}

// The help's walk-through of the simulated debugger names, for Start,
// Pause and Stop, the key the action table gives each and the action's
// caption.
TEST_F(ProjectLife, TheHelpNamesTheDebuggerKeysOfTheActionTable) {
  Start();
  std::string page = ReadFileBytes(KOLVA_DATA_DIR "/help/debugging.htm");
  page = std::regex_replace(page, std::regex("\\s+"), " ");
  for (const char *action : {"actStartDebugger", "actPauseDebugger", "actStopDebugger"}) {
    QAction &a = *Main->Actions().Action(action);
    const std::string key = a.shortcut().toString().toStdString();
    const std::string caption = a.text().remove(QLatin1Char('&')).toStdString();
    EXPECT_NE(page.find(key + " (\"" + caption + "\""), std::string::npos) << key << " (\"" << caption << "\"";
  }
}
