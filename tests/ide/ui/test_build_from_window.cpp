// Builds from the real main window: the messages rows of a build, the page
// opened at an error, Cancel at every stage, Build All, the clock box,
// builds that fail late, a read-only data root, and what a running build
// refuses.
#include <QAction>
#include <QDir>
#include <QDockWidget>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <unistd.h>

#include <set>

#include "BuildWindowFixture.h"
#include "codegen/unCodeGenerators.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unPascalCompiler.h"
#include "debugger/ui/HistoryWindow.h"
#include "debugger/ui/MemoryWindows.h"
#include "editor/ui/CodeEditor.h"
#include "ide/ui/OptionsDialog.h"
#include "ide/ui/ProjectActions.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/unBuildDriver.h"
#include "platform/FileDate.h"
#include "platform/SafeFile.h"
#include "platform/StrUtils.h"

namespace fs = std::filesystem;

namespace {

bool IsFile(const std::string &path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The unit objects below a folder, relative to it.
std::vector<std::string> ObjectsUnder(const std::string &folder) {
  std::vector<std::string> objects;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".qob") objects.push_back(fs::relative(it->path(), folder).string());
  std::sort(objects.begin(), objects.end());
  return objects;
}

class BuildFromWindow : public BuildWindowFixture {};

}  // namespace

// The window registers the compiler's back end itself; blink16 builds to a
// success row with the timestamp, then the ROM and RAM figures, and its HEX
// file is the one the command-line build writes.
TEST_F(BuildFromWindow, Blink16GivesTheSuccessAndUsageRowsAndTheHexOfTheCommandLineBuild) {
  CodeGeneratorFactory = nullptr;
  const std::string project = CopyExample("blink16", "window");
  const std::string other = CopyExample("blink16", "command-line");
  OpenProject(project);
  ASSERT_EQ(Project().ProjectFile, project);
  ASSERT_TRUE(Main->Actions().Action("actBuild")->isEnabled());
  // The progress window as it shows the link.
  QString shown;
  Build().OnProgressReport = [&](const std::string &text) {
    TfrmProgress *progress = Build().Progress();
    if (text != "Linking..." || !progress || !shown.isEmpty()) return;
    QCoreApplication::processEvents();
    shown = progress->JvLabel1->text();
    EXPECT_EQ(progress->windowTitle(), "Progress");
    EXPECT_EQ(progress->size(), QSize(234, 80));
    QDir().mkpath(QStringLiteral(KOLVA_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(progress->grab().save(QStringLiteral(KOLVA_BINARY_DIR "/screenshots/build_progress.png")));
    EXPECT_EQ(progress->pos(), QPoint(100, 100));
    progress->move(321, 123);  // the user moves it
  };
  Trigger("actBuild");
  EXPECT_EQ(shown, "Linking...");
  EXPECT_EQ(Main->ProgressLeft, 321);
  EXPECT_EQ(Main->ProgressTop, 123);
  const int success = RowOf("S-100");
  ASSERT_GE(success, 0) << RowsText();
  EXPECT_EQ(RowOf("E-"), -1) << RowsText();
  EXPECT_EQ(Messages().RowText(success, 0), "0:0");
  EXPECT_EQ(Messages().RowText(success, 2).rfind("Success (Release build) - Timestamp: ", 0), 0u);
  ASSERT_EQ(Messages().RowCount(), success + 3) << RowsText();
  EXPECT_EQ(Messages().RowText(success + 1, 1), "W-101");
  EXPECT_EQ(Messages().RowText(success + 1, 2).rfind("Used ROM: ", 0), 0u);
  EXPECT_EQ(Messages().RowText(success + 1, 3).rfind("Used RAM: ", 0), 0u);
  EXPECT_EQ(Messages().RowText(success + 2, 1), "W-102");
  EXPECT_EQ(Messages().RowText(success + 2, 3).rfind("Free RAM: ", 0), 0u);
  EXPECT_TRUE(Main->CompiledMark);
  EXPECT_FALSE(Main->BuildInProgress);
  Main->UpdateStatusBar();
  EXPECT_EQ(Main->StatusPanel(3)->text().toStdString(), "Compiled");
  EXPECT_EQ(Build().Progress(), nullptr) << "the progress window lives only during the build";

  std::string output;
  ASSERT_EQ(RunProgram({KOLVA_BUILD_TOOL, "--data", Data.Path(), other}, &output), 0) << output;
  const std::string hex = ReadFileBytes(Project().HexFile);
  ASSERT_FALSE(hex.empty());
  EXPECT_EQ(hex, ReadFileBytes(ChangeFileExt(other, ".hex")));
  // The progress window's place is kept in settings.ini.
  Close();
  const std::string settings = ReadFileBytes(ConfigDir() + "settings.ini");
  EXPECT_NE(settings.find("Progress_Left=321"), std::string::npos) << settings;
  EXPECT_NE(settings.find("Progress_Top=123"), std::string::npos) << settings;
}

// An error in a used unit: a red E- row with its line and column; after the
// build the unit's page is open with the caret at the position and the line
// marked. A double click on the row does the same.
TEST_F(BuildFromWindow, AnErrorRowIsRedAndOpensTheUnitAtItsPosition) {
  const std::string project = CopyExample("blink16");
  const std::string folder = ExtractFilePath(project);
  std::string main = ReadFileBytes(folder + "blink16.zeul");
  main.replace(main.find("var"), 3, "uses helper;\n\nvar");
  WriteFileSafely(folder + "blink16.zeul", main);
  WriteFileSafely(folder + "helper.zeul",
                  "unit helper;\n\nvar\n  hv: byte;\n\nprocedure SetHelper;\nbegin\n  hv := hv + undeclared;\nend;\n\n"
                  "end.\n");
  OpenProject(project);
  Trigger("actBuild");
  const int row = RowOf("E-");
  ASSERT_GE(row, 0) << RowsText();
  EXPECT_FALSE(Succeeded()) << RowsText();
  EXPECT_EQ(Messages().RowText(row, 0), "8:14") << RowsText();
  EXPECT_EQ(Messages().RowText(row, 3), "helper.zeul");
  EXPECT_EQ(Messages().RowColor(row, 2), QColor(255, 0, 0));
  EXPECT_FALSE(Main->CompiledMark);

  TfrmCodeEditor *page = Main->Pages().ActiveEditor();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->ShortName, "helper.zeul");
  EXPECT_EQ(page->CaretLine(), 8);
  EXPECT_EQ(page->CaretColumn(), 14);
  EXPECT_EQ(page->MessageLine, 8);
  EXPECT_EQ(page->LineColor(8), 0x800000);

  // Elsewhere, then back by a double click on the row.
  page->SetCaret(1, 1);
  const QRect cell = Messages().CellRect(row, 1);
  QTest::mouseClick(Messages().MessagesList->viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(Messages().MessagesList->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_EQ(Main->Pages().ActiveEditor(), page);
  EXPECT_EQ(page->CaretLine(), 8);
  EXPECT_EQ(page->CaretColumn(), 14);
}

// Cancel pressed at any stage of a build: the build stops, no success row,
// and no HEX file is left that looks like its result (the one of the build
// before is gone too). The stages are the texts a full build reports.
TEST_F(BuildFromWindow, CancelAtEveryStageLeavesNoSuccessRowAndNoHexFile) {
  OpenProject(CopyExample("blink16"));
  std::vector<std::string> stages;
  Build().OnProgressReport = [&stages](const std::string &text) {
    const std::string stage = text.substr(0, text.find_first_of(" :."));
    if (std::find(stages.begin(), stages.end(), stage) == stages.end()) stages.push_back(stage);
  };
  Trigger("actDobuildAll");
  ASSERT_TRUE(Succeeded()) << RowsText();
  ASSERT_GE(stages.size(), 3u) << "a full build reports its stages";
  for (const std::string &stage : stages) {
    SCOPED_TRACE(stage);
    Trigger("actBuild");
    ASSERT_TRUE(IsFile(Project().HexFile)) << RowsText();
    bool pressed = false;
    Build().OnProgressReport = [&](const std::string &text) {
      if (pressed || text.rfind(stage, 0) != 0 || !Build().Progress()) return;
      pressed = true;
      QTest::mouseClick(Build().Progress()->JvXPButton1, Qt::LeftButton);
    };
    Trigger("actDobuildAll");
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(Succeeded()) << RowsText();
    EXPECT_FALSE(IsFile(Project().HexFile));
    EXPECT_FALSE(Main->CompiledMark);
    Build().OnProgressReport = nullptr;
  }
}

namespace {
// Counts the turns of the event queue: delivered once per pump, it posts
// itself again for the next one.
class TPumpCounter : public QObject {
public:
  int Pumps = 0;
  TPumpCounter() { QCoreApplication::postEvent(this, new QEvent(QEvent::User)); }
  bool event(QEvent *e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++Pumps;
    QCoreApplication::postEvent(this, new QEvent(QEvent::User));
    return true;
  }
};
}  // namespace

// A program of many routines reports thousands of items (each routine the
// linker loads, places and addresses); the progress window shows a new
// stage at once and otherwise a few times a second, so the event queue is
// pumped in proportion to the build's time and stages, not to its items.
// Each report here stands for 50 us of work on the window's clock. Cancel
// is still read at every report: pressed in the middle of a stage, the
// build stops there.
TEST_F(BuildFromWindow, ProgressPumpsByTimeAndStageNotByItem) {
  const std::string project = CopyExample("blink16");
  std::string program = "program blink16;\n\n";
  for (int r = 0; r < 300; ++r)
    program += "procedure P" + std::to_string(r) + ";\nbegin\n  PORTB := " + std::to_string(r % 256) + ";\nend;\n\n";
  program += "begin\n  TRISB := 0;\n";
  for (int r = 0; r < 300; ++r) program += "  P" + std::to_string(r) + ";\n";
  program += "end.\n";
  WriteFileSafely(ExtractFilePath(project) + "blink16.zeul", program);
  OpenProject(project);
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();

  int reports = 0, stages = 0;
  std::string stage;
  const TMicros start = Clock.Now();
  Build().OnProgressReport = [&](const std::string &text) {
    ++reports;
    const std::string s = text.substr(0, text.find_first_of(" :."));
    stages += s != stage;
    stage = s;
    Clock.Advance(50);
  };
  TPumpCounter pumps;
  Trigger("actBuild");
  const int pumped = pumps.Pumps;
  ASSERT_TRUE(Succeeded()) << RowsText();
  const int shownByTime = int((Clock.Now() - start) / TBuildActions::ProgressInterval) + 1;
  // Each message row pumps too, and the build's end pumps a few times.
  const int bound = stages + shownByTime + Messages().RowCount() + 8;
  EXPECT_GT(reports, 2000) << "the program reports few items";
  EXPECT_LE(pumped, bound) << reports << " reports in " << stages << " stages and " << shownByTime
                           << " intervals pumped the queue " << pumped << " times";

  // Cancel pressed at the 1000th report (in the middle of a stage).
  reports = 0;
  Build().OnProgressReport = [&](const std::string &) {
    if (++reports == 1000 && Build().Progress()) QTest::mouseClick(Build().Progress()->JvXPButton1, Qt::LeftButton);
    Clock.Advance(50);
  };
  int after = 0;
  auto counting = Build().OnProgressReport;
  Build().OnProgressReport = [&](const std::string &text) {
    counting(text);
    if (reports > 1000) ++after;
  };
  Trigger("actBuild");
  EXPECT_FALSE(Succeeded()) << RowsText();
  EXPECT_LE(after, 2) << "reports after the Cancel";
  EXPECT_FALSE(IsFile(Project().HexFile));
  Build().OnProgressReport = nullptr;
}

// A project of many units goes from stage to stage with every unit
// ("Validating", "Recompiling", "Compiling"): a new stage shows soon after
// it begins, not at once each time, so Build All pumps the event queue in
// proportion to its time, not to its units. Each report stands for 50 us.
TEST_F(BuildFromWindow, ProgressOfManyUnitsPumpsByTimeNotByUnit) {
  const std::string project = CopyExample("blink16");
  const std::string folder = ExtractFilePath(project);
  const int units = 60;
  for (int i = 0; i < units; ++i) {
    const std::string n = std::to_string(i);
    WriteFileSafely(folder + "u" + n + ".zeul",
                    "unit u" + n + ";\n" + (i ? "uses u" + std::to_string(i - 1) + ";\n" : "") + "const\n  C" + n +
                        " = " + n + ";\nfunction F" + n + "(x: byte): byte;\nbegin\n  result := x + C" + n +
                        ";\nend;\nend.\n");
  }
  WriteFileSafely(folder + "blink16.zeul", "program blink16;\nuses u" + std::to_string(units - 1) +
                                               ";\nbegin\n  TRISB := 0;\n  PORTB := F" + std::to_string(units - 1) +
                                               "(1);\nend.\n");
  OpenProject(project);
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();

  int stages = 0;
  std::string stage;
  const TMicros start = Clock.Now();
  Build().OnProgressReport = [&](const std::string &text) {
    const std::string s = text.substr(0, text.find_first_of(" :."));
    stages += s != stage;
    stage = s;
    Clock.Advance(50);
  };
  TPumpCounter pumps;
  Trigger("actDobuildAll");
  const int pumped = pumps.Pumps;
  Build().OnProgressReport = nullptr;
  ASSERT_TRUE(Succeeded()) << RowsText();
  const TMicros took = Clock.Now() - start;
  const int shown = int(took / TBuildActions::ProgressInterval) + int(took / TBuildActions::StageInterval) + 2;
  EXPECT_GT(stages, 2 * units) << "the units report few stages";
  EXPECT_LE(pumped, shown + Messages().RowCount() + 8)
      << stages << " stages in " << took << " us pumped the queue " << pumped << " times";
}

// A build of many hints adds a row per hint: the rows show at the pumps the
// progress makes anyway (a new stage, a few times a second) and at the
// build's end, not with a pump of their own each.
TEST_F(BuildFromWindow, MessageRowsArePumpedByTimeNotByRow) {
  const std::string project = CopyExample("blink16");
  std::string program = "program blink16;\n\nvar\n";
  for (int v = 0; v < 300; ++v) program += "  unused" + std::to_string(v) + ": byte;\n";
  program += "\nbegin\n  TRISB := 0;\nend.\n";
  WriteFileSafely(ExtractFilePath(project) + "blink16.zeul", program);
  OpenProject(project);
  int stages = 0;
  std::string stage;
  Build().OnProgressReport = [&](const std::string &text) {
    const std::string s = text.substr(0, text.find_first_of(" :."));
    stages += s != stage;
    stage = s;
  };
  // The view takes the rows in batches, each pump's at once.
  QAbstractItemModel &view = *Messages().MessagesList->model();
  int batches = 0;
  QObject::connect(&view, &QAbstractItemModel::rowsInserted, &view, [&] { ++batches; });
  TPumpCounter pumps;
  Trigger("actBuild");
  const int pumped = pumps.Pumps;
  Build().OnProgressReport = nullptr;
  ASSERT_TRUE(Succeeded()) << RowsText();
  EXPECT_GE(Messages().RowCount(), 300);
  // The window's clock stands still: every pump is a stage's or the end's.
  EXPECT_LE(pumped, stages + 8) << Messages().RowCount() << " rows in " << stages << " stages";
  EXPECT_LE(batches, pumped) << Messages().RowCount() << " rows";
  // Every row in the view, in order, the last one scrolled into view.
  ASSERT_EQ(view.rowCount(), Messages().RowCount());
  for (int row = 0; row < view.rowCount(); ++row)
    for (int column = 0; column < 4; ++column)
      ASSERT_EQ(view.index(row, column).data().toString().toStdString(), Messages().RowText(row, column))
          << "row " << row << " column " << column;
  EXPECT_TRUE(Messages().MessagesList->viewport()->rect().intersects(Messages().CellRect(view.rowCount() - 1, 0)));
}

// Build keeps the library's unit objects; Build All writes them anew.
TEST_F(BuildFromWindow, BuildAllRewritesTheLibraryObjects) {
  OpenProject(CopyExample("blink16"));
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();
  // The library's objects, where the build keeps them.
  std::vector<std::string> objects;
  for (const auto &e : fs::directory_iterator(Data.Path() + "/Uses/p16"))
    if (e.path().extension() == ".zeul") objects.push_back(UnitObjectPath(e.path().string()));
  ASSERT_FALSE(objects.empty());
  for (const std::string &o : objects) ASSERT_TRUE(IsFile(o)) << o;
  const std::time_t old = std::time(nullptr) - 3600 * 24 * 400;
  for (const std::string &o : objects) SetFileModificationTime(o, old);
  const int32_t oldAge = FileAge(objects[0]);
  auto rewritten = [&] {
    int n = 0;
    for (const std::string &o : objects) n += FileAge(o) != oldAge;
    return n;
  };
  Trigger("actBuild");
  ASSERT_TRUE(Succeeded()) << RowsText();
  EXPECT_EQ(rewritten(), 0);
  EXPECT_EQ(RowOf("H-10"), -1) << RowsText();
  Trigger("actDobuildAll");
  ASSERT_TRUE(Succeeded()) << RowsText();
  EXPECT_EQ(rewritten(), int(objects.size()));
  EXPECT_GE(RowOf("H-10"), 0) << RowsText();
}

// A clock of 0 stops the build with its box before anything else: the
// rows of the last build stay.
TEST_F(BuildFromWindow, AClockOfZeroShowsTheBoxAndKeepsTheRows) {
  OpenProject(CopyExample("blink16"));
  Trigger("actBuild");
  const std::vector<std::string> rows = Rows();
  ASSERT_TRUE(Succeeded());
  Project().SetClock(0);
  Presenter.Shown.clear();
  Trigger("actBuild");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Device clock cannot be zero.");
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_EQ(Rows(), rows);
  EXPECT_FALSE(Main->BuildInProgress);
}

// Builds that fail after the compiler: a ".lst" that cannot be written (a
// folder that is not empty stands in its place, which is never replaced)
// and a main unit that is gone (its page closed first: an open page keeps
// the text of a file that went, and the build saves it). Each gives its
// error row and neither a success row nor the usage rows.
TEST_F(BuildFromWindow, AListingThatCannotBeWrittenOrAMissingMainUnitGivesNoSuccessRow) {
  const struct {
    const char *Name;
    const char *Error;
  } cases[] = {{"listing", "is a folder, not a listing written by a build: it is not replaced"},
               {"main unit", "File 'blink16.zeul' not found"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string project = CopyExample("blink16", c.Name);
    OpenProject(project);
    Main->OptionFlags |= OptionGenerateList;
    if (std::string(c.Name) == "listing") {
      fs::create_directories(ChangeFileExt(project, ".lst"));
      WriteFileSafely(ChangeFileExt(project, ".lst") + "/keep", "x");
    } else {
      while (Main->Pages().PageCount() > 0) ASSERT_EQ(Main->Pages().ClosePage(), 0);
      fs::remove(ChangeFileExt(project, ".zeul"));
    }
    Trigger("actBuild");
    const int error = RowOf("E-");
    ASSERT_GE(error, 0) << RowsText();
    EXPECT_NE(Messages().RowText(error, 2).find(c.Error), std::string::npos) << RowsText();
    EXPECT_FALSE(Succeeded()) << RowsText();
    EXPECT_EQ(RowOf("W-101"), -1) << RowsText();
    EXPECT_FALSE(IsFile(Project().HexFile));
    Close();
  }
}

// While a build runs (events are pumped), what could free what it uses is
// refused: another build, closing or opening a project, the device and the
// clock of the panel. A close of the window cancels the build and closes
// the window once the build has returned.
TEST_F(BuildFromWindow, ARunningBuildRefusesWhatCouldFreeItsStateAndACloseCancelsIt) {
  const std::string project = CopyExample("blink16");
  const std::string second = CopyExample("blink18");
  OpenProject(project);
  auto *setup = static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"));
  bool checked = false, closed = false;
  QObject::connect(Main.get(), &TfrmMain::Closed, [&closed] { closed = true; });
  Build().OnProgressReport = [&](const std::string &text) {
    if (checked || text != "Linking...") return;
    checked = true;
    Main->StateChanged();
    for (const char *action : {"actBuild", "actDobuildAll", "actBuildAndRun", "actCloseProject", "actOpenProject",
                               "actNewProject", "actEditProject", "actOptions"})
      EXPECT_FALSE(Main->Actions().Action(action)->isEnabled()) << action;
    EXPECT_FALSE(setup->isEnabled());
    EXPECT_EQ(ProjectActionsOf(*Main)->CloseProject(), 2);
    Main->OpenFile(second);
    EXPECT_EQ(Project().ProjectFile, project);
    ASSERT_TRUE(setup->SelectDevice("P18F452"));
    ProjectActionsOf(*Main)->ApplySelectedDevice();
    EXPECT_EQ(Project().Device, "P16F877A");
    EXPECT_EQ(setup->DeviceText(), "P16F877A");
    Main->close();
    EXPECT_FALSE(closed);
  };
  Trigger("actBuild");
  EXPECT_TRUE(checked);
  EXPECT_FALSE(Succeeded()) << RowsText();
  EXPECT_FALSE(IsFile(Project().HexFile));
  EXPECT_TRUE(setup->isEnabled());
  EXPECT_TRUE(ProcessEventsUntil([&closed] { return closed; })) << "the window closes after the build";
}

// A data root nobody may write (an installed copy): the build from the
// window succeeds and writes its unit objects into the user's cache, none
// into the data root. As root the check runs as the user "nobody".
TEST_F(BuildFromWindow, AReadOnlyDataRootBuildsAndGetsNothingWritten) {
  if (const char *data = std::getenv("KOLVA_RO_BUILD_DATA")) {
    OpenProject(std::getenv("KOLVA_RO_BUILD_PROJECT"), data);
    Trigger("actBuild");
    EXPECT_TRUE(Succeeded()) << RowsText();
    EXPECT_TRUE(ObjectsUnder(data).empty());
    EXPECT_FALSE(ObjectsUnder(Folders.Root() + "/cache").empty());
    return;
  }
  const std::string project = CopyExample("blink16");
  std::vector<std::string> folders = {Data.Path(), Data.Path() + "/Defs", Data.Path() + "/Uses",
                                      Data.Path() + "/Uses/p16", Data.Path() + "/Uses/p18"};
  for (const std::string &f : folders) fs::permissions(f, fs::perms(0555));
  if (::geteuid() == 0) {
    if (!CanRunAsNobody()) GTEST_SKIP() << NobodyReason() << ": the data root cannot be made read-only";
    fs::permissions(Work.Path(), fs::perms(0755));
    GiveToNobody(ExtractFilePath(project));
    std::string output;
    EXPECT_EQ(RunSelfAsNobody("BuildFromWindow.AReadOnlyDataRootBuildsAndGetsNothingWritten",
                              {{"KOLVA_RO_BUILD_DATA", Data.Path()}, {"KOLVA_RO_BUILD_PROJECT", project}}, &output),
              0)
        << output;
  } else {
    ::setenv("KOLVA_RO_BUILD_DATA", Data.Path().c_str(), 1);
    ::setenv("KOLVA_RO_BUILD_PROJECT", project.c_str(), 1);
    TestBody();
    ::unsetenv("KOLVA_RO_BUILD_DATA");
    ::unsetenv("KOLVA_RO_BUILD_PROJECT");
  }
  EXPECT_TRUE(ObjectsUnder(Data.Path()).empty());
  for (const std::string &f : folders) fs::permissions(f, fs::perms(0755));
}

// "&History" serves simulator sessions only; it shows the history window
// and hands its editor to the RAM window; closing the window unchecks it.
// "Kq Programmer" stays off only during an in-circuit debugger session.
TEST_F(BuildFromWindow, TheHistoryActionFollowsASimulatorSession) {
  OpenProject(CopyExample("blink16"));
  QAction *history = Main->Actions().Action("actViewHistory");
  QAction *programmer = Main->Actions().Action("actTervantoProgrammer");
  Main->StateChanged();
  EXPECT_FALSE(history->isEnabled());
  EXPECT_TRUE(programmer->isEnabled());
  Main->SessionActive = true;
  Main->Actions().Action("actSimulator")->setChecked(true);
  Main->StateChanged();
  ASSERT_TRUE(history->isEnabled());
  EXPECT_TRUE(programmer->isEnabled());
  history->trigger();
  EXPECT_TRUE(history->isChecked());
  QDockWidget *dock = Main->ToolWindow(QStringLiteral("frmHistory"));
  ASSERT_NE(dock, nullptr);
  EXPECT_TRUE(dock->isVisible());
  auto *window = static_cast<TfrmHistory *>(StartupWindow("frmHistory"));
  auto *ram = static_cast<TfrmWatchRAMPIC *>(StartupWindow("frmWatchRAMPIC"));
  EXPECT_EQ(ram->HistoryEditor(), window->mHistory);
  dock->close();
  EXPECT_FALSE(history->isChecked());
  Main->Actions().Action("actICDDebuggerSelect")->setChecked(true);
  Main->StateChanged();
  EXPECT_FALSE(history->isEnabled());
  EXPECT_FALSE(programmer->isEnabled());
  Main->SessionActive = false;
}

// With the project's EEPROM data in use the build's HEX file carries them
// at the PIC16 EEPROM's HEX address (a word per byte); without, no such
// record.
TEST_F(BuildFromWindow, TheProjectsEepromDataReachTheHexFile) {
  OpenProject(CopyExample("blink16"));
  TProjectEeprom &eeprom = ProjectActionsOf(*Main)->Eeprom;
  eeprom.Data.assign(256, 0xFF);
  eeprom.Data[0] = 0x12;
  eeprom.Data[1] = 0x34;
  for (bool used : {false, true}) {
    SCOPED_TRACE(used ? "used" : "not used");
    eeprom.IsUsed = used;
    Trigger("actBuild");
    ASSERT_TRUE(Succeeded()) << RowsText();
    const std::string hex = ReadFileBytes(Project().HexFile);
    EXPECT_EQ(hex.find(":104200001200340") != std::string::npos, used) << hex;
  }
}

// A build in a project folder the user may not write: the project cannot be
// saved, its box says why, and the messages window says that the build did
// not run and why (it was empty). Nothing was built.
TEST_F(BuildFromWindow, ABuildInAReadOnlyProjectFolderSaysItDidNotRun) {
  KOLVA_RUN_AS_ORDINARY_USER({"QT_QPA_PLATFORM", "offscreen"});
  // The build stops before it compiles: the device need only be known.
  if (!fs::exists(Data.File("Defs/P16F877A.zeul"))) WriteDefs({"P16F877A.zeul"});
  const std::string folder = Work.Path() + "/ro/";
  const std::string unit = Work.Write("ro/first.zeul", "program first;\r\nbegin\r\n  PORTB := 1;\r\nend.\r\n");
  const std::string project =
      Work.Write("ro/first.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=4\r\n[MainUnit]\r\n"
                                 "Value=first.zeul\r\n");
  OpenProject(project);
  ASSERT_EQ(Project().ProjectFile, project);
  Project().Modified = 1;
  fs::permissions(folder, fs::perms(0555));
  Trigger("actBuild");
  fs::permissions(folder, fs::perms(0755));
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text.rfind("Error writing to \"" + project + "\".", 0), 0u) << Presenter.Shown[0].Text;
  ASSERT_EQ(Rows().size(), 1u) << RowsText();
  const int row = RowOf("E-");
  ASSERT_EQ(row, 0) << RowsText();
  const std::string text = Messages().RowText(row, 2);
  EXPECT_EQ(text.rfind("The build did not run: the files it compiles could not all be saved: Error writing to \"" +
                           project + "\".",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Permission denied"), std::string::npos) << text;
  EXPECT_FALSE(Succeeded());
  EXPECT_FALSE(fs::exists(folder + "first.hex"));
  (void)unit;
}

// The line an error row marked is unmarked once that row is gone: after the
// file was reloaded with other text and builds succeeded, no line of the
// page is marked; also when the error was mended in the page itself and
// the next build succeeded.
TEST_F(BuildFromWindow, AnErrorsLineMarkGoesWithItsRow) {
  const std::string project = CopyExample("blink16");
  const std::string folder = ExtractFilePath(project);
  std::string main = ReadFileBytes(folder + "blink16.zeul");
  main.replace(main.find("var"), 3, "uses helper;\n\nvar");
  WriteFileSafely(folder + "blink16.zeul", main);
  const std::string broken =
      "unit helper;\n\nvar\n  hv: byte;\n\nprocedure SetHelper;\nbegin\n  hv := hv + undeclared;\nend;\n\nend.\n";
  WriteFileSafely(folder + "helper.zeul", broken);
  OpenProject(project);
  auto marked = [](TfrmCodeEditor &page) {
    std::vector<int> lines;
    for (int line = 1; line <= page.LineCount(); ++line)
      if (page.LineColor(line) == 0x800000 || (page.SynEdit1->markersAtLine(line - 1) & (1u << 11))) lines.push_back(line);
    return lines;
  };
  for (bool reload : {true, false}) {
    SCOPED_TRACE(reload ? "the file reloaded with other text" : "the error mended in the page");
    WriteFileSafely(folder + "helper.zeul", broken);
    if (TfrmCodeEditor *open = Main->Pages().FindEditorPage(folder + "helper.zeul")) open->ReloadFile(TfrmCodeEditor::ReadFileDate(folder + "helper.zeul"));
    Trigger("actBuild");
    ASSERT_GE(RowOf("E-"), 0) << RowsText();
    TfrmCodeEditor *page = Main->Pages().ActiveEditor();
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->ShortName, "helper.zeul");
    ASSERT_EQ(marked(*page), std::vector<int>{8});
    if (reload) {
      WriteFileSafely(folder + "helper.zeul",
                      "unit helper;\n\n{ mended }\n\nvar\n  hv: byte;\n\nprocedure SetHelper;\nbegin\n  hv := hv + 1;\n"
                      "end;\n\nend.\n");
      page->ReloadFile(TfrmCodeEditor::ReadFileDate(folder + "helper.zeul"));
    } else {
      page->SetCaret(8, 24);  // behind "undeclared"
      for (int i = 0; i < 10; ++i) page->SynEdit1->SendScintilla(QsciScintillaBase::SCI_DELETEBACK);
      page->SynEdit1->SendScintilla(QsciScintillaBase::SCI_ADDTEXT, 1UL, "1");
    }
    for (int build = 0; build < 3; ++build) {
      Trigger("actBuild");
      ASSERT_TRUE(Succeeded()) << RowsText();
    }
    EXPECT_EQ(page->MessageLine, -1);
    EXPECT_EQ(marked(*page), std::vector<int>{});
  }
}

// A page that is no unit of the project and cannot be saved, because a
// folder took its file's place, does not stop the build: no file stands
// there for the build to read. The build succeeds and a warning names the
// page, with no box to answer first; the page stays modified.
TEST_F(BuildFromWindow, APageWhoseFileIsGoneDoesNotStopTheBuild) {
  const std::string project = CopyExample("blink16");
  const std::string notes = Work.Write("notes/todo.txt", "first\r\n");
  OpenProject(project);
  Main->OpenFile(notes);
  TfrmCodeEditor *page = Main->Pages().ActiveEditor();
  ASSERT_TRUE(page && page->FullPath == notes);
  page->SetBytes("first\r\nsecond\r\n");
  page->SetModified(true);
  fs::remove(notes);
  fs::create_directory(notes);
  Presenter.Shown.clear();
  Trigger("actBuild");
  EXPECT_TRUE(Succeeded()) << RowsText();
  // (The page's own check asks whether to keep its text, as for a file
  // deleted.)
  for (const auto &shown : Presenter.Shown)
    EXPECT_EQ(shown.Text.find("is not saved"), std::string::npos) << shown.Caption << ": " << shown.Text;
  const int row = RowOf("W-");
  ASSERT_GE(row, 0) << RowsText();
  const std::string text = Messages().RowText(row, 2);
  EXPECT_EQ(text.rfind("\"" + notes + "\" is not saved", 0), 0u) << text;
  EXPECT_NE(text.find("; no file stands there for the build to read"), std::string::npos) << text;
  EXPECT_TRUE(page->Modified());
}

// A PIC18 project changed to a PIC16 device on the setup panel: the
// Preferences' search path lists no PIC18 library folder (the build skips
// it), and their OK puts none into the project.
TEST_F(BuildFromWindow, ThePreferencesListNoLibraryFolderOfTheOtherFamily) {
  const std::string project = CopyExample("blink18");
  OpenProject(project);
  auto *setup = static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"));
  ASSERT_TRUE(setup->SelectDevice("P16F877A"));
  ProjectActionsOf(*Main)->ApplySelectedDevice();
  ASSERT_EQ(Project().Device, "P16F877A");
  auto &dialog = *static_cast<TfrmOptionsDlg *>(StartupWindow("frmOptionsDlg"));
  std::vector<std::string> listed;
  dialog.Execute = [&] {
    dialog.show();
    for (int i = 0; i < dialog.SearchPathListView->topLevelItemCount(); ++i)
      listed.push_back(dialog.SearchPathListView->topLevelItem(i)->text(0).toStdString());
    QTest::mouseClick(dialog.OkButton, Qt::LeftButton);
    return dialog.result();
  };
  Trigger("actOptions");
  ASSERT_FALSE(listed.empty());
  for (const std::string &folder : listed) EXPECT_EQ(LowerCase(folder).find("uses/p18"), std::string::npos) << folder;
  for (int i = 0; i < Project().SearchPaths.Count(); ++i)
    EXPECT_EQ(LowerCase(Project().SearchPaths[i]).find("uses/p18"), std::string::npos) << Project().SearchPaths[i];
  Trigger("actSaveProject");
  EXPECT_EQ(LowerCase(ReadFileBytes(project)).find("uses/p18"), std::string::npos) << ReadFileBytes(project);
}
