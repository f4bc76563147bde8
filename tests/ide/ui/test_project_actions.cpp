// The main window's project side with the real window, a scripted
// presenter and a wizard answered in code: New Project, Edit Project,
// opening old and key-less projects, dropped open files, the close
// question, clock texts, Save Project As, the command line and
// "Last_Project", the setup panel's build type, and screenshots.
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <sys/stat.h>

#include "AnsweringDialogs.h"
#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/ProjectActions.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/ui/Wizard.h"
#include "ide/unProjectFile.h"
#include "ide/unBuildDriver.h"
#include "platform/SafeFile.h"
#include "platform/TIniFile.h"

namespace fs = std::filesystem;

namespace {
const QString ActionShotDir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");

std::string Read(const std::string &path) {
  std::string s;
  ReadWholeFile(path, s);
  return s;
}

std::string Replace(std::string s, const std::string &from, const std::string &to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

class ProjectActions : public MainWindowFixture {
protected:
  TTempDir Work;
  std::string Dir;  // the projects' folder, with a trailing separator

  void SetUp() override {
    const fs::path source = KOLVA_DATA_DIR;
    fs::create_directories(fs::path(Data.Path()) / "Defs");
    for (const char *device : {"P16F84A", "P16F877A", "P18F452"})
      for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
        fs::copy_file(source / "Defs" / (std::string(device) + suffix),
                      fs::path(Data.Path()) / "Defs" / (std::string(device) + suffix));
    fs::create_directories(fs::path(Data.Path()) / "Uses/p16");
    fs::create_directories(fs::path(Data.Path()) / "Uses/p18");
    Dir = Work.Path() + "/";
  }
  // `options`: the Preferences' restore choices, set in "options.ini" as the
  // dialog stores them.
  TfrmMain &Open(std::vector<std::string> parameters = {}, uint32_t options = 0) {
    WriteConfig("options.ini", std::string("[frmOptionsDlg]\r\nCheckBox2.Checked=") +
                                   (options & OptionRestoreLastProject ? "TRUE" : "FALSE") +
                                   "\r\nCheckBox3.Checked=" + (options & OptionRestoreOpenFiles ? "TRUE" : "FALSE") +
                                   "\r\n");
    Create(std::move(parameters));
    Main->OpenFileHandler = [this](const std::string &f) { Main->Pages().OpenFile(f); };
    Show();
    return *Main;
  }
  TProjectActions &Actions() { return *ProjectActionsOf(*Main); }
  TfrmWizard &Wizard() { return *static_cast<TfrmWizard *>(StartupWindow("frmWizard")); }
  TfrmProjectSetup &Panel() { return *static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup")); }
  TProjectInfo &Project() { return *Main->Project; }
  TEditorPages &Pages() { return Main->Pages(); }
  std::string Caption() { return Main->windowTitle().toStdString(); }

  // The wizard answers with a name, a folder, a device and a clock, with
  // "&Default" flags; OK.
  void AnswerWizard(const std::string &name, const std::string &device, const char *clock = "008.000000",
                    bool defaults = true) {
    Wizard().Execute = [this, name, device, clock, defaults] {
      TfrmWizard &w = Wizard();
      if (w.Edit1->isEnabled()) {
        w.Edit1->setText(QString::fromStdString(name));
        w.Edit2->setText(QString::fromStdString(Dir));
      }
      w.SelectDevice(device);
      w.DeviceComboChange();
      w.MaskEdit1->setText(QString::fromLatin1(clock));
      if (defaults) w.DefaultButton->click();
      w.done(QDialog::Accepted);
      return w.result();
    };
  }
  std::string WriteProject(const std::string &name, const std::string &text) {
    std::ofstream(Dir + name, std::ios::binary) << text;
    return Dir + name;
  }
  std::string WriteUnit(const std::string &name) {
    std::ofstream(Dir + name, std::ios::binary) << "program x;\r\nbegin\r\nend.\r\n";
    return Dir + name;
  }
  std::string StandardProject(const std::string &name = "blink.zuv") {
    WriteUnit("blink.zeul");
    return WriteProject(name,
                        "[DeviceName]\r\nValue=P16F84A\r\n[DeviceClock]\r\nValue=4\r\n[MainUnit]\r\nValue=blink.zeul\r\n");
  }
};
}  // namespace

TEST_F(ProjectActions, NewProjectThroughTheWizard) {
  Open();
  AnswerWizard("blink", "P16F84A");
  Main->Actions().Trigger("actNewProject");
  ASSERT_EQ(Project().ProjectFile, Dir + "blink.zuv");
  std::string text = Replace(Read(Dir + "blink.zuv"), Dir, "<project>/");
  text = Replace(text, Main->ExeDir, "<data>/");
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "new_project.zuv", text));
  ASSERT_EQ(Pages().PageCount(), 1);
  TfrmCodeEditor *editor = Pages().ActiveEditor();
  EXPECT_TRUE(editor->Modified());
  EXPECT_EQ(editor->Bytes().rfind("program blink;", 0), 0u) << editor->Bytes();
  EXPECT_TRUE(fs::exists(Dir + "blink.zeul"));
  // The page is the unit's file, and its tab says so.
  EXPECT_EQ(Pages().TabBar()->tabText(0).toStdString(), "blink.zeul *");
  ASSERT_FALSE(Main->RecentProjects.Empty());
  EXPECT_EQ(Main->RecentProjects[0], Dir + "blink.zuv");
  EXPECT_EQ(Caption(), "kolvaPascal compiler for PIC - blink.zuv");
  EXPECT_EQ(Panel().DeviceText(), "P16F84A");
  EXPECT_EQ(Panel().meDeviceClock->text().trimmed().toStdString(), "8.000000");
  ASSERT_FALSE(Main->BuildDriver->ConfigWords.empty());
  EXPECT_EQ(Main->BuildDriver->ConfigWords[0].Address, 0x2007);
  EXPECT_EQ(Main->BuildDriver->ConfigWords[0].Value, 0x3FFA);  // _HS_OSC and _WDT_OFF
  QMenu *recent = Main->Actions().Menu("&Project/&Recent Projects");
  ASSERT_TRUE(recent);
  ASSERT_FALSE(recent->actions().isEmpty());
  EXPECT_EQ(recent->actions()[0]->text().toStdString(), "&0: " + Dir + "blink.zuv");
}

// The new project's page has the caret on the body's line (line 4, between
// "begin" and "end."): what the user types goes there.
TEST_F(ProjectActions, NewProjectLeavesTheCaretOnTheBodysLine) {
  Open();
  AnswerWizard("blink", "P16F84A");
  Main->Actions().Trigger("actNewProject");
  TfrmCodeEditor *editor = Pages().ActiveEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->CaretLine(), 4);
  EXPECT_EQ(editor->CaretColumn(), 1);
  QTest::keyClicks(editor->SynEdit1, "x");
  EXPECT_EQ(editor->Bytes(), "program blink;\r\n\r\nbegin\r\nx\r\nend.");
}

// The open project stays open while the wizard of a new project shows:
// left with Cancel, the project, its pages, the setup panel and
// "settings.ini" are as they were. With OK the open project closes then
// (with its questions) and the panel shows the new project's device,
// clock and build type, whose debugger (the simulator) is then the chosen
// one.
TEST_F(ProjectActions, TheOpenProjectStaysOpenUntilTheNewOneIsMade) {
  WriteUnit("blink.zeul");
  const std::string old = WriteProject(
      "blink.zuv", "[DeviceName]\r\nValue=P18F452\r\n[DeviceClock]\r\nValue=20\r\n[MainUnit]\r\nValue=blink.zeul\r\n"
                   "[BuildSimDebug]\r\nBuild=1\r\nSimDebug=1\r\n");
  Open({old});
  ASSERT_EQ(Project().ProjectFile, old);
  ASSERT_EQ(Panel().DeviceText(), "P18F452");
  ASSERT_EQ(Panel().BuildTypeIndex(), 1);
  const std::string settings = ConfigDir() + "settings.ini";
  const std::string settingsBefore = ReadFileBytes(settings), projectBefore = ReadFileBytes(old);
  const int pages = Pages().PageCount();
  std::string device = "?";
  Wizard().Execute = [&] {
    device = Panel().DeviceText();
    Wizard().done(QDialog::Rejected);
    return Wizard().result();
  };
  Main->Actions().Trigger("actNewProject");
  EXPECT_EQ(device, "P18F452") << "the open project's while the wizard was open";
  EXPECT_EQ(Project().ProjectFile, old);
  EXPECT_EQ(Pages().PageCount(), pages);
  EXPECT_EQ(Panel().DeviceText(), "P18F452");
  EXPECT_EQ(Panel().BuildTypeIndex(), 1);
  EXPECT_EQ(ReadFileBytes(settings), settingsBefore) << "Last_Project went";
  EXPECT_EQ(ReadFileBytes(old), projectBefore);

  AnswerWizard("first", "P16F84A");
  Main->Actions().Trigger("actNewProject");
  ASSERT_EQ(Project().ProjectFile, Dir + "first.zuv");
  EXPECT_EQ(Panel().DeviceText(), "P16F84A");
  EXPECT_EQ(Panel().meDeviceClock->text().trimmed().toStdString(), "8.000000");
  EXPECT_EQ(Panel().BuildTypeIndex(), 0);
  EXPECT_EQ(Panel().DebuggerTypeIndex(), 0);
  EXPECT_TRUE(Main->Actions().Action("actSimulator")->isChecked()) << "the new project's debugger";
  EXPECT_EQ(Project().DebuggerType, 0);
  ASSERT_FALSE(Main->BuildDriver->ConfigWords.empty());
  EXPECT_EQ(Main->BuildDriver->ConfigWords[0].Value, 0x3FFA) << "the wizard's flags, after the close";
}

// After Close Project the panel never shows "Release" beside "kolvaICD
// debugger": the debugger stays the one chosen (the menu and the panel
// agree), and without a project the build type shown goes with it; a
// choice of the debugger from the menu without a project takes it along.
TEST_F(ProjectActions, AfterCloseProjectThePanelShowsTheChosenDebuggerAndItsBuildType) {
  WriteUnit("blink.zeul");
  const std::string icd = WriteProject(
      "blink.zuv", "[DeviceName]\r\nValue=P18F452\r\n[DeviceClock]\r\nValue=20\r\n[MainUnit]\r\nValue=blink.zeul\r\n"
                   "[BuildSimDebug]\r\nBuild=1\r\nSimDebug=1\r\n");
  Open({icd});
  ASSERT_EQ(Panel().BuildTypeIndex(), 1);
  ASSERT_EQ(Panel().DebuggerTypeIndex(), 1);
  Main->Actions().Trigger("actCloseProject");
  ASSERT_TRUE(Project().ProjectFile.empty());
  EXPECT_TRUE(Main->Actions().Action("actICDDebuggerSelect")->isChecked());
  EXPECT_EQ(Panel().DebuggerTypeIndex(), 1);
  EXPECT_EQ(Panel().BuildTypeIndex(), 1) << "\"Release\" beside \"kolvaICD debugger\"";
  Main->Actions().Trigger("actSimulator");
  EXPECT_EQ(Panel().DebuggerTypeIndex(), 0);
  EXPECT_EQ(Panel().BuildTypeIndex(), 0);
  Main->Actions().Trigger("actICDDebuggerSelect");
  EXPECT_EQ(Panel().BuildTypeIndex(), 1);
}

TEST_F(ProjectActions, EditProjectChangesTheDeviceAndKeepsTheSearchPath) {
  const std::string file = StandardProject();
  Open({file});
  ASSERT_EQ(Project().Device, "P16F84A");
  const std::string searchPath = Project().SearchPaths.Text();
  std::ofstream(Project().DbgFile) << "QOB old image";
  Main->CompiledMark = true;
  AnswerWizard("", "P18F452", "020.000000");
  Main->Actions().Trigger("actEditProject");
  EXPECT_EQ(Project().Device, "P18F452");
  EXPECT_EQ(Project().Clock, 20.0);
  EXPECT_TRUE(Project().Modified);
  // The build searches the PIC18 library folder and skips the PIC16 one;
  // the search path stays as the user set it.
  EXPECT_EQ(Project().SearchPaths.Text(), searchPath);
  EXPECT_FALSE(fs::exists(Project().DbgFile));
  EXPECT_FALSE(Main->CompiledMark);
  EXPECT_EQ(Main->Settings.RecentDevices[0], "P18F452");
  EXPECT_EQ(Main->DeviceList[0], "P18F452");
  ASSERT_FALSE(Main->BuildDriver->ConfigWords.empty());
  EXPECT_EQ(Main->BuildDriver->ConfigWords[0].Address, 0x300001);
}

TEST_F(ProjectActions, LegacyAndKeyLessProjects) {
  WriteUnit("old.zeul");
  const std::string legacy =
      WriteProject("old.zuv", "[Device]\r\nDevice=P16F877A\r\n[Clock]\r\nClock=20.5\r\n[Main Unit]\r\nMain Unit=old.zeul\r\n");
  const std::string keyless = WriteProject("keyless.zuv", "[Other]\r\nx=1\r\n");
  const std::string none = WriteProject("none.zuv", "[DeviceName]\r\nValue=P30F2010\r\n[MainUnit]\r\nValue=none.zeul\r\n");
  Open();
  Main->OpenFile(legacy);
  EXPECT_EQ(Project().Device, "P16F877A");
  EXPECT_EQ(Project().Clock, 20.5);
  EXPECT_EQ(Project().MainUnit, "old.zeul");
  ASSERT_EQ(Pages().PageCount(), 1);
  EXPECT_FALSE(Project().Modified);
  EXPECT_EQ(Panel().DeviceText(), "P16F877A");
  EXPECT_EQ(Panel().meDeviceClock->text().trimmed().toStdString(), "20.500000");
  EXPECT_TRUE(Presenter.Shown.empty()) << Presenter.Shown[0].Text;
  // A file that names no device is no project: the open one stays.
  Main->OpenFile(keyless);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text,
            "Error opening \"" + keyless + "\".\r\nIt cannot be read as a project: it names no device.");
  EXPECT_EQ(Project().ProjectFile, legacy);
  Presenter.Shown.clear();
  Main->OpenFile(none);
  EXPECT_EQ(Project().Device, "P30F2010");
  EXPECT_EQ(Project().Clock, 10.0);
  EXPECT_EQ(Pages().PageCount(), 1) << "the main unit's new page";
  EXPECT_EQ(Caption(), "kolvaPascal compiler for PIC - none.zuv");
  // The default device is not one of this IDE's: the project says so.
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, UnknownDeviceText("P30F2010", Main->ExeDir));
  EXPECT_EQ(Panel().ShownDevice(), "P30F2010");
}

TEST_F(ProjectActions, UnreadableProjectOpensNothing) {
  const std::string bad = WriteProject(
      "bad.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=fast\r\n[MainUnit]\r\nValue=b.zeul\r\n");
  Open();
  Main->OpenFile(bad);
  EXPECT_TRUE(Project().ProjectFile.empty());
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text,
            "Error opening \"" + bad + "\".\r\nThe device clock \"fast\" is not a frequency in MHz.");
  Main->OpenFile(Dir + "missing.zuv");
  ASSERT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(Presenter.Shown[1].Text, "File \"" + Dir + "missing.zuv\" was not found.");
}

// A negative clock is refused when the project is read, as an unreadable
// one is: nothing opens, and the panel keeps the clock it showed.
TEST_F(ProjectActions, ANegativeClockOpensNothing) {
  const std::string good = StandardProject();
  WriteUnit("neg.zeul");
  const std::string negative = WriteProject(
      "neg.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=-20\r\n[MainUnit]\r\nValue=neg.zeul\r\n");
  const std::string before = Read(negative);
  Open({good});
  Main->OpenFile(negative);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  EXPECT_EQ(Presenter.Shown[0].Text,
            "Error opening \"" + negative + "\".\r\nThe device clock \"-20\" is not a frequency in MHz.");
  EXPECT_EQ(Project().ProjectFile, good) << "the open project stays";
  EXPECT_EQ(Pages().PageCount(), 1);
  EXPECT_EQ(Read(negative), before);
}

// A ".zuv" of random bytes used to open as a default project (device
// "P30F2010"), which Save All or a build then wrote over it. On every road
// a project is opened by (the command line, the last project, the Open
// dialog, the recent list, a later start's hand-over, which all end in
// OpenFile) it is refused with the reason, the open project and its pages
// stay, and nothing is ever written over the file.
TEST_F(ProjectActions, AFileThatIsNoProjectOpensNothingAndIsNeverWritten) {
  const std::string good = StandardProject();
  std::string random;
  for (int i = 0; i < 700; ++i) random += char((i * 151 + 3) & 0xFF);
  const std::string damaged = WriteProject("damaged.zuv", random);
  const std::string reason = ProjectTextProblem(random);
  ASSERT_FALSE(reason.empty());
  const std::string box = "Error opening \"" + damaged + "\".\r\nIt cannot be read as a project: " + reason + ".";
  auto refused = [&](const char *road) {
    SCOPED_TRACE(road);
    ASSERT_FALSE(Presenter.Shown.empty());
    EXPECT_EQ(Presenter.Shown.back().Text, box);
    EXPECT_EQ(Presenter.Shown.back().Kind, TMsgKind::Error);
    EXPECT_NE(Project().ProjectFile, damaged);
    EXPECT_EQ(Read(damaged), random);
    Presenter.Shown.clear();
  };
  // At the start: named on the command line, or the last project.
  Open({damaged});
  refused("command line");
  EXPECT_TRUE(Project().ProjectFile.empty());
  Close();
  WriteConfig("settings.ini", "[frmMain]\r\nLast_Project=" + damaged + "\r\n");
  Open();
  refused("last project");
  Close();

  // With a project open: it stays, with its page.
  Open({good});
  ASSERT_EQ(Project().ProjectFile, good);
  auto dialogs = std::make_unique<TAnsweringDialogs>();
  dialogs->Answers = {{damaged}};
  Pages().Dialogs = std::move(dialogs);
  Main->Actions().Trigger("actOpenProject");
  refused("Open Project");
  Actions().AddRecentProject(damaged);
  QMenu *recent = Main->Actions().Menu("&Project/&Recent Projects");
  ASSERT_TRUE(recent && !recent->actions().isEmpty());
  recent->actions()[0]->trigger();
  refused("recent projects");
  Main->OpenFile(damaged);
  refused("a later start's hand-over");
  EXPECT_EQ(Project().ProjectFile, good);
  ASSERT_EQ(Pages().PageCount(), 1);
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, Dir + "blink.zeul");
  Project().Modified = 1;
  Main->Actions().Trigger("actSaveAll");
  Close();
  EXPECT_EQ(Read(damaged), random);
}

// The wizard's description is its project's: written into its ".zuv",
// shown again by Edit Project, and a new project starts without the one
// of the project before.
TEST_F(ProjectActions, TheDescriptionBelongsToItsProject) {
  Open();
  std::string shown = "?";
  auto answerWith = [&](const std::string &name, const std::string &description) {
    AnswerWizard(name, "P16F84A");
    const std::function<int()> answer = Wizard().Execute;
    Wizard().Execute = [&, answer, description] {
      shown = Wizard().Edit3->text().toStdString();
      Wizard().Edit3->setText(QString::fromStdString(description));
      return answer();
    };
  };
  answerWith("first", "Blinks a LED on port B");
  Main->Actions().Trigger("actNewProject");
  ASSERT_EQ(Project().ProjectFile, Dir + "first.zuv");
  EXPECT_EQ(shown, "");
  EXPECT_EQ(Project().Description, "Blinks a LED on port B");
  EXPECT_NE(Read(Dir + "first.zuv").find("[Description]\r\nValue=Blinks a LED on port B\r\n"), std::string::npos);

  answerWith("second", "");
  Main->Actions().Trigger("actNewProject");
  ASSERT_EQ(Project().ProjectFile, Dir + "second.zuv");
  EXPECT_EQ(shown, "") << "the first project's description in the second's wizard";
  EXPECT_EQ(Read(Dir + "second.zuv").find("[Description]"), std::string::npos);
  answerWith("", "");
  Main->Actions().Trigger("actEditProject");
  EXPECT_EQ(shown, "");

  Presenter.Answers = {TModalResult::No};
  Main->OpenFile(Dir + "first.zuv");
  ASSERT_EQ(Project().ProjectFile, Dir + "first.zuv");
  answerWith("", "Blinks two LEDs");
  Main->Actions().Trigger("actEditProject");
  EXPECT_EQ(shown, "Blinks a LED on port B");
  Main->Actions().Trigger("actSaveProject");
  EXPECT_NE(Read(Dir + "first.zuv").find("[Description]\r\nValue=Blinks two LEDs\r\n"), std::string::npos);
  answerWith("", "");
  Main->Actions().Trigger("actEditProject");
  Main->Actions().Trigger("actSaveProject");
  EXPECT_NE(Read(Dir + "first.zuv").find("[Description]\r\nValue=\r\n"), std::string::npos)
      << "an emptied description is written empty";
}

// A project whose device the IDE has no unit of opens with a warning that
// names the device, and the setup panel shows that device, not the one of
// the project before.
TEST_F(ProjectActions, AnUnknownDeviceIsNamedAndShown) {
  const std::string known = StandardProject();
  WriteUnit("odd.zeul");
  const std::string unknown = WriteProject(
      "odd.zuv", "[DeviceName]\r\nValue=P16F999\r\n[DeviceClock]\r\nValue=4\r\n[MainUnit]\r\nValue=odd.zeul\r\n");
  Open({known});
  ASSERT_EQ(Panel().DeviceText(), "P16F84A");
  EXPECT_TRUE(Presenter.Shown.empty()) << "a known device opens without a word";
  Main->OpenFile(unknown);
  ASSERT_EQ(Project().ProjectFile, unknown);
  EXPECT_EQ(Project().Device, "P16F999");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Warning);
  EXPECT_EQ(Presenter.Shown[0].Text, "The project's device \"P16F999\" is unknown: there is no device unit "
                                     "\"P16F999.zeul\" in \"" + Main->ExeDir + "Defs/\".");
  EXPECT_EQ(Panel().ShownDevice(), "P16F999");
  EXPECT_EQ(Panel().DeviceText(), "") << "no listed device is selected";
  QDir().mkpath(ActionShotDir);
  EXPECT_TRUE(Panel().grab().save(ActionShotDir + "/setup_panel_unknown_device.png"));
  EXPECT_FALSE(Project().Modified);
  // Back to a known device: the panel selects it again.
  Main->OpenFile(known);
  EXPECT_EQ(Panel().DeviceText(), "P16F84A");
  EXPECT_EQ(Panel().ShownDevice(), "P16F84A");
  EXPECT_EQ(Presenter.Shown.size(), 1u);
}

// Edit Project on a project whose device the IDE does not know shows that
// device in the wizard; OK keeps it and the project's flags, as nothing else
// was chosen. Choosing a listed device then changes it, as asked.
TEST_F(ProjectActions, EditProjectKeepsAnUnknownDeviceUnlessAnotherIsChosen) {
  WriteUnit("odd.zeul");
  const std::string unknown =
      WriteProject("odd.zuv", "[DeviceName]\r\nValue=P16F999\r\n[DeviceClock]\r\nValue=4\r\n[MainUnit]\r\n"
                              "Value=odd.zeul\r\n[DeviceFlags]\r\nCount=1\r\nValue0=_HS_OSC\r\n");
  Open({unknown});
  ASSERT_EQ(Project().Device, "P16F999");
  std::string shown;
  Wizard().Execute = [this, &shown] {
    shown = Wizard().DeviceText();
    Wizard().done(QDialog::Accepted);
    return Wizard().result();
  };
  Main->Actions().Trigger("actEditProject");
  EXPECT_EQ(shown, "P16F999");
  EXPECT_EQ(Project().Device, "P16F999");
  ASSERT_EQ(Project().DeviceFlags.Count(), 1);
  EXPECT_EQ(Project().DeviceFlags[0], "_HS_OSC");
  EXPECT_EQ(Panel().ShownDevice(), "P16F999");
  EXPECT_EQ(Main->DeviceList.Items().front() == "P16F999", false) << "an unknown device joins no list";
  AnswerWizard("", "P16F877A", "004.000000", false);
  Main->Actions().Trigger("actEditProject");
  EXPECT_EQ(Project().Device, "P16F877A");
  EXPECT_EQ(Panel().DeviceText(), "P16F877A");
}

// Save Project As gives the new project the EEPROM data of the old one (its
// build would otherwise write erased EEPROM); an existing data file of the
// new name is asked about, and No writes nothing.
TEST_F(ProjectActions, SaveProjectAsTakesTheEepromData) {
  WriteUnit("blink.zeul");
  const std::string file = WriteProject("blink.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=4\r\n"
                                                     "[MainUnit]\r\nValue=blink.zeul\r\n[EEPROMinfo]\r\nisused=1\r\n");
  std::string eed = "0x00 12 34 ";
  for (int c = 2; c < 16; ++c) eed += "FF ";
  eed += "\r\n";
  for (int r = 1; r < 16; ++r) {
    eed += "0x" + std::string(1, "0123456789ABCDEF"[r]) + "0 ";
    for (int c = 0; c < 16; ++c) eed += "FF ";
    eed += "\r\n";
  }
  WriteProject("blink.eed", eed);
  Open({file});
  ASSERT_EQ(Actions().Eeprom.Data[0], 0x12);
  {
    SCOPED_TRACE("an existing data file of the new name: No writes nothing");
    WriteProject("other.eed", "keep");
    Presenter.Answers = {TModalResult::No};
    Actions().SaveProjectAs(Dir + "other.zuv");
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Text, "File \"" + Dir + "other.eed\" already exists.\r\nDo you want to overwrite it?");
    EXPECT_EQ(Read(Dir + "other.eed"), "keep");
    EXPECT_FALSE(fs::exists(Dir + "other.zeul"));
    EXPECT_FALSE(fs::exists(Dir + "other.zuv"));
    EXPECT_EQ(Project().ProjectFile, file);
  }
  {
    SCOPED_TRACE("a new name takes the data");
    Presenter.Shown.clear();
    Actions().SaveProjectAs(Dir + "copy.zuv");
    EXPECT_TRUE(Presenter.Shown.empty());
    ASSERT_EQ(Project().ProjectFile, Dir + "copy.zuv");
    EXPECT_EQ(Read(Dir + "copy.eed"), eed);
    EXPECT_EQ(Read(Dir + "blink.eed"), eed);
    EXPECT_TRUE(Actions().Eeprom.IsUsed);
    EXPECT_EQ(Actions().Eeprom.Data[0], 0x12);
    EXPECT_EQ(Actions().Eeprom.Data[1], 0x34);
  }
}

// A new project named as an existing one asks before it replaces the
// project file (No is the default answer); No leaves the files as they were
// and the wizard open, Yes replaces it.
TEST_F(ProjectActions, NewProjectAsksBeforeReplacingAnExistingProject) {
  WriteUnit("main.zeul");
  const std::string existing = WriteProject(
      "blink.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=20\r\n[MainUnit]\r\nValue=main.zeul\r\n"
                   "[DeviceFlags]\r\nCount=1\r\nValue0=_HS_OSC\r\n[ProjectFiles]\r\nCount=1\r\nValue0=main.zeul\r\n");
  const std::string before = Read(existing), unit = Read(Dir + "main.zeul");
  Open();
  AnswerWizard("blink", "P16F84A");
  bool stayedOpen = false;
  const std::function<int()> answer = Wizard().Execute;
  Wizard().Execute = [&] {
    Wizard().setResult(QDialog::Rejected);
    const int result = answer();
    stayedOpen = result != QDialog::Accepted;
    return result;
  };
  Presenter.Answers = {TModalResult::No};
  Main->Actions().Trigger("actNewProject");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Project \"" + existing + "\" already exists.\r\nDo you want to replace it?");
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Confirmation);
  EXPECT_EQ(Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo | mbDefaultNo));
  EXPECT_TRUE(stayedOpen) << "No keeps the wizard open";
  EXPECT_EQ(Read(existing), before);
  EXPECT_EQ(Read(Dir + "main.zeul"), unit);
  EXPECT_FALSE(fs::exists(Dir + "blink.zeul"));
  EXPECT_TRUE(Project().ProjectFile.empty());
  EXPECT_EQ(Pages().PageCount(), 0);

  Presenter.Shown.clear();
  Presenter.Answers = {TModalResult::Yes};
  Main->Actions().Trigger("actNewProject");
  ASSERT_EQ(Presenter.Shown.size(), 1u) << "no unit of that name: one question";
  EXPECT_FALSE(stayedOpen);
  EXPECT_EQ(Project().ProjectFile, existing);
  EXPECT_EQ(Project().Device, "P16F84A");
  EXPECT_EQ(Project().MainUnit, "blink.zeul");
  EXPECT_NE(Read(existing), before);
  EXPECT_EQ(Read(Dir + "main.zeul"), unit) << "the old main unit is not the new project's";
}

TEST_F(ProjectActions, DeletedOpenFilesAreDroppedAndTabIndexBeyondThePagesSelectsTheFirst) {
  WriteUnit("main.zeul");
  const std::string a = WriteUnit("a.zeul"), b = WriteUnit("b.zeul");
  const std::string file = WriteProject(
      "p.zuv", "[DeviceName]\r\nValue=P16F84A\r\n[DeviceClock]\r\nValue=4\r\n[MainUnit]\r\nValue=main.zeul\r\n"
               "[OtherFiles]\r\nCount=3\r\nValue0=" + a + "\r\nValue1=" + Dir + "gone.zeul\r\nValue2=" + b +
               "\r\n[TabIndex]\r\nValue=7\r\n");
  Open({}, OptionRestoreOpenFiles);
  Main->OpenFile(file);
  EXPECT_EQ(Pages().PageCount(), 3);
  EXPECT_EQ(Pages().TabBar()->currentIndex(), 0);
  EXPECT_EQ(Project().OtherFiles.IndexOf(Dir + "gone.zeul"), -1);
  Project().Modified = 1;
  ASSERT_EQ(Actions().SaveProjectFile(), 0);
  EXPECT_EQ(Read(file).find("gone.zeul"), std::string::npos);
}

TEST_F(ProjectActions, CloseAsksYesNoOrCancel) {
  const std::string file = StandardProject();
  Open({file});
  struct Case {
    TModalResult Answer;
    int32_t Result;
    bool StaysOpen;
  };
  for (const Case &c : {Case{TModalResult::Cancel, 2, true}, Case{TModalResult::No, 0, false}}) {
    if (Project().ProjectFile.empty()) Main->OpenFile(file);
    Project().Modified = 1;
    Presenter.Shown.clear();
    Presenter.Answers = {c.Answer};
    EXPECT_EQ(Actions().CloseProject(), c.Result);
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Text, "Do you want to save changes to \"" + file + "\"");
    EXPECT_EQ(Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo | mbCancel));
    EXPECT_EQ(!Project().ProjectFile.empty(), c.StaysOpen);
  }
  {
    SCOPED_TRACE("opening another project after Cancel keeps this one");
    const std::string other = WriteProject("other.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[MainUnit]\r\nValue=blink.zeul\r\n");
    Main->OpenFile(file);
    Project().Modified = 1;
    Presenter.Shown.clear();
    Presenter.Answers = {TModalResult::Cancel};
    Main->OpenFile(other);
    EXPECT_EQ(Project().ProjectFile, file);
    EXPECT_TRUE(Project().Modified);
    EXPECT_EQ(Presenter.Shown.size(), 1u);
    Project().Modified = 0;
    Actions().CloseProject();
  }
  Main->OpenFile(file);
  Project().SetClock(12);
  Project().Modified = 1;
  Presenter.Answers = {TModalResult::Yes};
  EXPECT_EQ(Actions().CloseProject(), 0);
  EXPECT_TRUE(Project().ProjectFile.empty());
  EXPECT_NE(Read(file).find("[DeviceClock]\r\nValue=12\r\n"), std::string::npos);
  EXPECT_EQ(Caption(), "kolvaPascal compiler for PIC");
}

TEST_F(ProjectActions, AProjectThatCannotBeWrittenStaysOpenAndModified) {
  const std::string sub = Dir + "sub/";
  fs::create_directories(sub);
  std::ofstream(sub + "blink.zeul") << "program blink;\r\nbegin\r\nend.\r\n";
  std::ofstream(sub + "blink.zuv") << "[DeviceName]\r\nValue=P16F84A\r\n[MainUnit]\r\nValue=blink.zeul\r\n";
  Open({sub + "blink.zuv"});
  Project().Modified = 1;
  fs::remove_all(sub);  // the folder is gone: nothing can be written there
  Presenter.Answers = {TModalResult::Yes};
  EXPECT_NE(Actions().CloseProject(), 0);
  EXPECT_EQ(Project().ProjectFile, sub + "blink.zuv");
  EXPECT_TRUE(Project().Modified);
  ASSERT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(Presenter.Shown[1].Text, "Error writing to \"" + sub + "blink.zuv\".\r\nNo such file or directory.");
  // Save All stops too and reports it.
  Presenter.Shown.clear();
  EXPECT_NE(Pages().SaveAll(), 0);
  EXPECT_EQ(Presenter.Shown.size(), 1u);
  Project().Modified = 0;
}

TEST_F(ProjectActions, AClockTextThatIsNoNumberKeepsTheClock) {
  const std::string file = StandardProject();
  Open({file});
  ASSERT_EQ(Project().Clock, 4.0);
  Panel().meDeviceClock->setInputMask(QString());  // what a paste past the mask could leave
  Panel().meDeviceClock->setText(QStringLiteral("1.2.3"));
  EXPECT_EQ(Project().Clock, 4.0);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Kind, TMsgKind::Error);
  Panel().meDeviceClock->setText(QStringLiteral(" 12.500000"));
  EXPECT_EQ(Project().Clock, 12.5);
}

TEST_F(ProjectActions, SaveProjectAs) {
  const std::string file = StandardProject();
  Open({file});
  {
    SCOPED_TRACE("a new name copies the main unit and reopens");
    Actions().SaveProjectAs(Dir + "copy.zuv");
    EXPECT_EQ(Project().ProjectFile, Dir + "copy.zuv");
    EXPECT_EQ(Project().MainUnit, "copy.zeul");
    EXPECT_EQ(Read(Dir + "copy.zeul"), Read(Dir + "blink.zeul"));
    EXPECT_EQ(Pages().PageCount(), 1);
    EXPECT_TRUE(Presenter.Shown.empty());
  }
  {
    SCOPED_TRACE("the same path copies nothing");
    Actions().SaveProjectAs(Dir + "copy.zuv");
    EXPECT_EQ(Project().ProjectFile, Dir + "copy.zuv");
    EXPECT_TRUE(Presenter.Shown.empty());
    EXPECT_EQ(Read(Dir + "copy.zeul"), Read(Dir + "blink.zeul"));
  }
  {
    SCOPED_TRACE("an existing unit is not overwritten on No");
    std::ofstream(Dir + "other.zeul") << "keep";
    Presenter.Answers = {TModalResult::No};
    Actions().SaveProjectAs(Dir + "other.zuv");
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Text, "File \"" + Dir + "other.zeul\" already exists.\r\nDo you want to overwrite it?");
    EXPECT_EQ(Read(Dir + "other.zeul"), "keep");
    EXPECT_EQ(Project().ProjectFile, Dir + "copy.zuv");
    EXPECT_FALSE(fs::exists(Dir + "other.zuv"));
  }
  {
    SCOPED_TRACE("a main unit that cannot be written stops with a message");
    Presenter.Shown.clear();
    Actions().SaveProjectAs(Dir + "no/such/folder/x.zuv");
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Text, "File \"" + Dir + "no/such/folder/x.zeul\" is not saved.\r\nNo such file or directory");
    EXPECT_EQ(Project().ProjectFile, Dir + "copy.zuv");
    EXPECT_EQ(Pages().ActiveEditor()->FullPath, Dir + "copy.zeul");
  }
  {
    SCOPED_TRACE("without a page of the main unit its file is copied; a failed copy stops with a message");
    Presenter.Shown.clear();
    ASSERT_EQ(Pages().ClosePage(), 0);
    Actions().SaveProjectAs(Dir + "no/such/folder/x.zuv");
    ASSERT_EQ(Presenter.Shown.size(), 1u);
    EXPECT_EQ(Presenter.Shown[0].Text, "Could not copy \"" + Dir + "copy.zeul\" to \"" + Dir +
                                           "no/such/folder/x.zeul\".\r\nNo such file or directory");
    EXPECT_EQ(Project().ProjectFile, Dir + "copy.zuv");
    Actions().SaveProjectAs(Dir + "third.zuv");
    EXPECT_EQ(Read(Dir + "third.zeul"), Read(Dir + "blink.zeul"));
    EXPECT_EQ(Project().ProjectFile, Dir + "third.zuv");
  }
}

TEST_F(ProjectActions, CommandLineUnitThenProjectAndProjectThenUnit) {
  const std::string file = StandardProject();
  const std::string unit = WriteUnit("extra.zeul");
  Open({unit, file});
  EXPECT_EQ(Project().ProjectFile, file);
  ASSERT_EQ(Pages().PageCount(), 1);
  EXPECT_EQ(Pages().ActiveEditor()->FullPath, Dir + "blink.zeul");
  Close();
  Open({file, unit});
  EXPECT_EQ(Project().ProjectFile, file);
  EXPECT_EQ(Pages().PageCount(), 2);
  EXPECT_GE(Project().OtherFiles.IndexOf(unit), 0);
}

// A project or a unit named on the command line (or the last project)
// where there is a FIFO or a loop of symbolic links is no missing file
// passed over without a word: opening it says what is there, and nothing
// waits on the FIFO. A name nothing is there under is said last.
TEST_F(ProjectActions, ACommandLineFileThatIsNoFileIsSaidAsWhatItIs) {
  const std::string fifo = Dir + "fifo.zuv", loop = Dir + "loop.zeul";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(loop, loop);
  Open({fifo, loop, Dir + "missing.zeul"});
  ASSERT_EQ(Presenter.Shown.size(), 3u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Error opening \"" + fifo + "\".\r\nIt is a FIFO, not a regular file.");
  EXPECT_EQ(Presenter.Shown[1].Text, "Error opening \"" + loop + "\".\r\nit is a loop of symbolic links, not a regular file");
  EXPECT_EQ(Presenter.Shown[2].Text, NotThereText({Dir + "missing.zeul"}));
  EXPECT_TRUE(Project().ProjectFile.empty());
  EXPECT_EQ(Pages().PageCount(), 0);
  Close();
  WriteConfig("settings.ini", "[frmMain]\r\nLast_Project=" + fifo + "\r\n");
  Presenter.Shown.clear();
  Open({}, OptionRestoreLastProject);
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "Error opening \"" + fifo + "\".\r\nIt is a FIFO, not a regular file.");
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(ProjectActions, LastProjectFollowsTheRestoreOption) {
  const std::string file = StandardProject();
  for (const bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restore on" : "restore off");
    Open({file}, restore ? OptionRestoreLastProject : 0);
    Close();
    EXPECT_EQ(TIniFile(ConfigDir() + "settings.ini").ReadString("frmMain", "Last_Project", "?"),
              restore ? file : "");
    Open();
    EXPECT_EQ(Project().ProjectFile, restore ? file : "");
    Close();
  }
}

TEST_F(ProjectActions, BuildTypeAndDeviceFromTheSetupPanel) {
  const std::string file = StandardProject();
  Open({file});
  Panel().ClickBuildType(1);
  EXPECT_EQ(Panel().DebuggerTypeIndex(), 1);
  EXPECT_EQ(Project().BuildType, 1);
  EXPECT_EQ(Project().DebuggerType, 1);
  EXPECT_TRUE(Main->Actions().Action("actICDDebuggerSelect")->isChecked());
  Panel().ClickBuildType(0);
  EXPECT_EQ(Panel().DebuggerTypeIndex(), 0);
  EXPECT_EQ(Project().BuildType, 0);
  EXPECT_TRUE(Main->Actions().Action("actSimulator")->isChecked());

  // Choosing the separator applies the entry below it.
  const int sep = Panel().cbDeviceName->findText(QString::fromLatin1(DeviceListSeparator));
  ASSERT_GE(sep, 0);
  Panel().cbDeviceName->setCurrentIndex(sep);
  Panel().cbDeviceNameCloseUp();
  EXPECT_EQ(Panel().cbDeviceName->currentIndex(), sep + 1);
  EXPECT_EQ(Project().Device, Panel().DeviceText());
  EXPECT_TRUE(Project().Modified);
  EXPECT_EQ(Main->Settings.RecentDevices[0], Panel().DeviceText());
  Project().Modified = 0;
}

TEST_F(ProjectActions, Screenshots) {
  const std::string file = StandardProject();
  Open({file});
  QDir().mkpath(ActionShotDir);
  Main->resize(1100, 760);
  EXPECT_TRUE(Main->grab().save(ActionShotDir + "/project_open.png"));
  TfrmWizard &w = Wizard();
  Actions().LoadWizardFromProject();
  w.DefaultButton->click();
  w.setWindowTitle(QStringLiteral("Edit Project"));
  w.show();
  QApplication::processEvents();
  EXPECT_TRUE(w.grab().save(ActionShotDir + "/project_wizard.png"));
  w.hide();
  EXPECT_GT(w.CheckListBox1->count(), 3);
  EXPECT_FALSE(w.Memo->toPlainText().isEmpty());
}

// A clock typed into the setup panel without all its places shows as the
// panel writes clocks once the field is left, and the project has the value.
TEST(ProjectSetupClock, ATypedClockShowsInFullOnceLeft) {
  struct TCase {
    int selectFrom, selectLength;  // the places typed over
    const char *typed;
    const char *shown;
    double mhz;
  } cases[] = {
      {0, 10, "20", " 20.000000", 20.0},  // the whole field
      {0, 3, "4", "  4.000000", 4.0},     // the integer places
      {4, 6, "5", "  8.500000", 8.5},     // the decimals
  };
  for (const TCase &c : cases) {
    TfrmProjectSetup panel;
    std::vector<std::string> changes;
    panel.OnClockChanged = [&](const std::string &text) { changes.push_back(text); };
    panel.SetClockText(SetupClockText(8.0));
    QLineEdit *edit = panel.meDeviceClock;
    panel.show();
    edit->setFocus();
    edit->setSelection(c.selectFrom, c.selectLength);
    QTest::keyClicks(edit, QString::fromLatin1(c.typed));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(edit->displayText().toStdString(), c.shown) << c.typed;
    ASSERT_FALSE(changes.empty()) << c.typed;
    EXPECT_EQ(ReadClockText(changes.back()), c.mhz) << c.typed;
  }
}

// Edit Project left without OK changes nothing, whatever was done in the
// wizard (another device picked, "&Clear All", one flag switched, a PIC18
// device picked) and however it was left (Cancel, Esc, its close button):
// the project, its file and the configuration words of every later build
// are what they were. Then OK with a flag switched takes the change.
TEST_F(ProjectActions, EditProjectLeftWithoutOkChangesNothing) {
  WriteUnit("blink.zeul");
  const std::string zuv = WriteProject(
      "blink.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=20\r\n[MainUnit]\r\nValue=blink.zeul\r\n"
                   "[DeviceFlags]\r\nCount=3\r\nValue0=_HS_OSC\r\nValue1=_WDT_OFF\r\nValue2=_LVP_OFF\r\n");
  Open({zuv});
  ASSERT_EQ(Project().Device, "P16F877A");
  const std::string bytes = Read(zuv);
  const TStringList flags = Project().DeviceFlags;
  // The words the next build writes.
  auto words = [this] {
    Actions().ApplyBuildType();
    std::vector<std::pair<int32_t, int32_t>> w;
    for (const TConfigValue &v : Main->BuildDriver->ConfigWords) w.emplace_back(v.Address, v.Value);
    return w;
  };
  const auto before = words();
  ASSERT_EQ(before, (std::vector<std::pair<int32_t, int32_t>>{{0x2007, 0x3F7A}}));
  auto switchFlag = [](TfrmWizard &w, const char *name) {
    const int row = w.Flags.FindEntry(name);
    ASSERT_GE(row, 0) << name;
    QListWidgetItem *item = w.CheckListBox1->item(row);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  };
  const struct {
    const char *What;
    std::function<void(TfrmWizard &)> Edit;
  } edits[] = {
      {"another device", [](TfrmWizard &w) { w.SelectDevice("P16F84A"), w.DeviceComboChange(); }},
      {"Clear All", [](TfrmWizard &w) { w.ClearAllButton->click(); }},
      {"_WDT_OFF switched", [&](TfrmWizard &w) { switchFlag(w, "_WDT_OFF"); }},
      {"a PIC18 device", [](TfrmWizard &w) { w.SelectDevice("P18F452"), w.DeviceComboChange(); }},
  };
  const struct {
    const char *How;
    std::function<void(TfrmWizard &)> Leave;
  } ways[] = {
      {"Cancel", [](TfrmWizard &w) { w.CancelButton->click(); }},
      {"Esc", [](TfrmWizard &w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      {"close button", [](TfrmWizard &w) { w.close(); }},
  };
  for (const auto &edit : edits)
    for (const auto &way : ways) {
      SCOPED_TRACE(std::string(edit.What) + ", then " + way.How);
      bool changed = false;
      Wizard().Execute = [&] {
        TfrmWizard &w = Wizard();
        w.show();
        const std::vector<TConfigValue> shown = w.Flags.ConfigValues;
        edit.Edit(w);
        changed = w.Flags.ConfigValues.size() != shown.size() || w.Flags.ConfigValues[0].Value != shown[0].Value ||
                  w.Flags.ConfigValues[0].Address != shown[0].Address;
        way.Leave(w);
        EXPECT_FALSE(w.isVisible());
        return w.result();
      };
      Main->Actions().Trigger("actEditProject");
      EXPECT_TRUE(changed) << "the wizard showed other words";
      EXPECT_EQ(Project().Device, "P16F877A");
      EXPECT_EQ(Project().DeviceFlags.Text(), flags.Text());
      EXPECT_FALSE(Project().Modified);
      EXPECT_EQ(Panel().ShownDevice(), "P16F877A");
      EXPECT_EQ(words(), before);
      EXPECT_EQ(words(), before) << "a second build";
      Main->Actions().Trigger("actSaveProject");
      EXPECT_EQ(Read(zuv), bytes);
    }

  // OK with _WDT_OFF switched off: the watchdog is on in the next build and
  // the flag is gone from the project.
  Wizard().Execute = [&] {
    TfrmWizard &w = Wizard();
    switchFlag(w, "_WDT_OFF");
    w.OkButton->click();
    return w.result();
  };
  Main->Actions().Trigger("actEditProject");
  EXPECT_EQ(words(), (std::vector<std::pair<int32_t, int32_t>>{{0x2007, 0x3F7E}}));
  for (int i = 0; i < Project().DeviceFlags.Count(); ++i)
    EXPECT_NE(FlagRowName(Project().DeviceFlags[i]), "_WDT_OFF");
  EXPECT_EQ(Project().DeviceFlags.Count(), 2);
  EXPECT_TRUE(Project().Modified);
}
