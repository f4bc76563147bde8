#include "ProjectActions.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabBar>
#include <filesystem>

#include "ActionManager.h"
#include "BuildWindows.h"
#include "DebuggerFront.h"
#include "EditorPages.h"
#include "FileDialogs.h"
#include "MainWindow.h"
#include "ProjectSetup.h"
#include "StartupWindows.h"
#include "Wizard.h"
#include "compiler/IdeClasses.h"
#include "compiler/unBuildOutputs.h"
#include "compiler/unCompilerUtils.h"
#include "compiler/unKolvaProcessorPIC.h"
#include "ide/unBuildDriver.h"
#include "ide/unDeviceList.h"
#include "ide/unProjectFile.h"
#include "compiler/unSearchPathRules.h"
#include "platform/NumberText.h"
#include "platform/PathUtils.h"
#include "platform/SafeFile.h"
#include "platform/Presenter.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TRegistry.h"

namespace fs = std::filesystem;

namespace {
const char *const RecentProjectsKey = "Software\\Quillmark\\kolvaPascal\\Recent Projects";
const char *const RecentProjectsMenu = "&Project/&Recent Projects";
const char *const ProjectFilter = "kolvaPascal Project (*.zuv)|*.zuv|All Files (*.*)|*.*";

bool IsFile(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// The project file still holds a project: another program may have put
// something else there meanwhile (or damaged it), which the tab index is
// not written into.
bool StillAProject(const std::string &path) {
  bool missing = false;
  return ProjectFileProblem(path, missing).empty() && !missing;
}

bool SamePath(const std::string &a, const std::string &b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}
}  // namespace

std::string UnknownDeviceText(const std::string &device, const std::string &dataRoot) {
  const std::string name = ReadableName(device, 40);
  return "The project's device \"" + name + "\" is unknown: there is no device unit \"" + name + ".zeul\" in \"" +
         ReadableName(dataRoot + "Defs/") + "\".";
}

std::string ProjectWrittenAfreshText(const std::string &projectFile, const std::string &damage) {
  // The reason on a line of its own: a box cuts a line that is too long.
  std::string reason = damage;
  if (!reason.empty() && reason[0] >= 'a' && reason[0] <= 'z') reason[0] = char(reason[0] - 'a' + 'A');
  return "The project file \"" + ReadableName(projectFile) + "\" was no project any more when it was saved:\r\n" +
         reason + ".\r\nThe whole project has been written to it afresh.";
}

std::string ProjectCaption(const std::string &projectFile) {
  const std::string name = Trim(ExtractFileName(projectFile));
  return name.empty() ? std::string(MainWindowCaption) : std::string(MainWindowCaption) + " - " + name;
}

TProjectActions::TProjectActions(TfrmMain &main, TfrmWizard &wizard, TfrmProjectSetup &setup)
    : QObject(&main), FMain(main), FWizard(wizard), FSetup(setup) {
  FMain.LoadProjectHandler = [this](const std::string &f) { LoadProjectFile(f); };
  FMain.CloseProjectHandler = [this] { return CloseProject(); };
  FMain.SaveProjectHandler = [this] { return SaveProjectFile(); };
  FMain.ApplySelectedDeviceHandler = [this] { ApplySelectedDevice(); };
  FSetup.OnDeviceSelected = [this] { ApplySelectedDevice(); };
  FSetup.OnClockChanged = [this](const std::string &text) { ClockEdited(text); };
  FSetup.OnBuildTypeClick = [this](int) { ApplyBuildType(); };
  FSetup.OnDebuggerTypeClick = [this](int index) { SelectDebugger(index); };
  SaveProjectAsDialog = [this]() -> std::optional<std::string> {
    TQtFileDialogs dialogs(&FMain);
    return dialogs.SaveFile("Save Project As", ProjectFilter, FMain.Project->ProjectFile, ".zuv");
  };
  connect(&FMain, &TfrmMain::StartupFinished, this, [this] { RefreshDeviceLists(); });
  AttachActions();
  RefreshRecentProjects();
  // Without a project the build type shown is the one that goes with the
  // chosen debugger, as a click on either group pairs them.
  if (QAction *icd = FMain.Actions().Action("actICDDebuggerSelect"))
    connect(icd, &QAction::toggled, this, [this](bool on) {
      if (FMain.Project->ProjectFile.empty()) FSetup.SetBuildTypeIndex(on ? 1 : 0);
    });
}

void TProjectActions::AttachActions() {
  TActionManager &a = FMain.Actions();
  a.Attach("actNewProject", [this] { NewProject(); });
  // The Open dialog, with the projects' filter.
  a.Attach("actOpenProject", [this] {
    FMain.Pages().Dialogs->FilterIndex = 0;
    FMain.Pages().ActOpen();
  });
  a.Attach("actEditProject", [this] { EditProject(); },
           [this] { return !FMain.Project->ProjectFile.empty() && !FMain.SessionActive; });
  a.Attach("actSaveProject", [this] { SaveProjectFile(); }, [this] {
    const bool enabled = FMain.Project->Modified && !FMain.Project->ProjectFile.empty();
    if (enabled) FMain.CompiledMark = FMain.ProgrammedMark = false;
    return enabled;
  });
  a.Attach("actSaveProjectAs", [this] {
    if (auto f = SaveProjectAsDialog()) SaveProjectAs(*f);
  }, [this] { return !FMain.Project->ProjectFile.empty(); });
  a.Attach("actCloseProject", [this] { CloseProject(); }, [this] { return !FMain.Project->MainUnit.empty(); });
}

// --- lists

void TProjectActions::RefreshDeviceLists() {
  FSetup.SetDevices(FMain.DeviceList.Items());
  const std::string device = FWizard.DeviceText();
  FWizard.SetDevices(FSetup.Devices());
  if (!device.empty()) FWizard.SelectDevice(device);
}

void TProjectActions::AddRecentProject(const std::string &fileName) {
  FMain.RecentProjects.Add(fileName);
  TRegistry registry;
  FMain.RecentProjects.SaveToRegistry(registry, RecentProjectsKey);
  RefreshRecentProjects();
}

void TProjectActions::RefreshRecentProjects() {
  QMenu *menu = FMain.Actions().Menu(RecentProjectsMenu);
  if (!menu) return;
  menu->clear();
  const std::vector<std::string> &items = FMain.RecentProjects.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string path = items[i];
    QAction *a = menu->addAction(QString::fromLocal8Bit(("&" + std::to_string(i) + ": " + path).c_str()));
    a->setObjectName(QStringLiteral("ProjectAction%1").arg(i + 1));
    connect(a, &QAction::triggered, this, [this, path] { FMain.OpenFile(path); });
  }
  menu->setEnabled(!items.empty());
}

void TProjectActions::UpdateCaption() {
  FMain.setWindowTitle(QString::fromLocal8Bit(ProjectCaption(FMain.Project->ProjectFile).c_str()));
}

// --- opening, saving, closing

void TProjectActions::LoadProjectFile(const std::string &fileName) {
  TPresenter &presenter = FMain.Presenter();
  // The file is read before anything closes: a project that cannot be read
  // whole opens nothing (saved later, a half-read or default project would
  // overwrite the file), and the open project and pages stay as they are.
  auto project = std::make_unique<TProjectInfo>();
  TProjectFileExtras extras;
  std::string message;
  if (ReadProjectFile(fileName, *project, FMain.ExeDir, extras, message) != prOk) {
    presenter.MessageDlg(message, TMsgKind::Error, mbOK);
    return;
  }
  // The open project closes, asking to save its changes; a Cancel, or a
  // page that refuses to close, keeps it and its pages.
  const std::string previous = FMain.Project->ProjectFile;
  if (CloseProject() != 0) return;
  FMain.Pages().CloseAllPages();
  if (FMain.Pages().PageCount() > 0) return;
  // The project just closed may have written its file (its tab, its save).
  if (!previous.empty() && SamePath(previous, fileName)) {
    project = std::make_unique<TProjectInfo>();
    extras = TProjectFileExtras();
    if (ReadProjectFile(fileName, *project, FMain.ExeDir, extras, message) != prOk) {
      presenter.MessageDlg(message, TMsgKind::Error, mbOK);
      return;
    }
  }
  try {
    // A session of the previous project (when none was open, a watch window
    // left showing) ends before the new project replaces it.
    if (TDebuggerFront *front = DebuggerFrontOf(FMain)) front->StopSession();
    FMain.Pages().Dialogs->InitialDir = ExtractFilePath(fileName);
    FMain.Project = std::move(project);
    TProjectInfo &p = *FMain.Project;
    FMain.BuildDriver->Project = &p;
    UpdateCaption();
    FSetup.SetBuildTypeIndex(p.BuildType);
    FSetup.SetDebuggerTypeIndex(p.DebuggerType);
    SelectDebugger(p.DebuggerType);
    // The files: the main unit, the project's units on the search path,
    // then the files that were open.
    const TStringList others = p.OtherFiles;
    TEditorPages &pages = FMain.Pages();
    {
      TEditorPages::TBatch batch(pages);
      // Each unit is looked for along the search path: each folder is read
      // once for all of them.
      TFolderListingScope listings;
      if (!p.MainUnit.empty()) FMain.OpenFile(p.ProjectDir + p.MainUnit);
      for (int i = 0; i < p.ProjectFiles.Count(); ++i) {
        const std::string found = p.FindOnSearchPath(p.ProjectFiles[i]);
        if (!found.empty()) FMain.OpenFile(found);
      }
      for (int i = 0; i < others.Count(); ++i)
        if (IsFile(others[i])) FMain.OpenFile(others[i]);
    }
    if (pages.PageCount() > 0) {
      int tab = extras.TabIndex;
      if (tab < 0 || tab >= pages.PageCount()) tab = 0;
      pages.ActivatePage(tab);
    }
    Eeprom.IsUsed = p.UseEepromFile != 0;
    Eeprom.SetProjectFile(p.ProjectFile);
    Eeprom.Data.assign(256, 0xFF);
    if (OnEepromChanged) OnEepromChanged();
    p.Modified = 0;
    RefreshDeviceLists();
    FSetup.ShowDevice(p.Device);
    FSetup.SetClockText(SetupClockText(p.Clock));
    // The messages of the previous project's build: their files are
    // looked up on this project's path.
    if (TBuildActions *build = BuildActionsOf(FMain)) build->ClearMessages();
    LoadWizardFromProject();
    FWizard.CommitConfigValues();
    TakeWizardFlags();
    AddRecentProject(fileName);
    // The project opens as it is; its device stays its own until the user
    // chooses another.
    if (!FMain.DeviceList.Knows(p.Device))
      presenter.MessageDlg(UnknownDeviceText(p.Device, FMain.ExeDir), TMsgKind::Warning, mbOK);
  } catch (const std::exception &e) {
    presenter.MessageDlg("Error opening \"" + fileName + "\".\r\n" + e.what(), TMsgKind::Error, mbOK);
  }
  const std::string qdx = ResolveCaseInsensitive(FMain.ExeDir + "Defs/" + FMain.Project->Device + ".qdx");
  if (!qdx.empty() && FMain.BuildDriver->McuInfo.LoadFromFile(qdx) != TMcuInfo::lfOk)
    presenter.MessageDlg("Error opening \"" + qdx + "\".", TMsgKind::Error, mbOK);
  FMain.StateChanged();
}

int32_t TProjectActions::SaveProjectFile() {
  TProjectInfo &p = *FMain.Project;
  if (p.ProjectFile.empty()) return 0;
  p.UseEepromFile = Eeprom.IsUsed ? 1 : 0;
  const int tab = FMain.Pages().PageCount() > 0 ? FMain.Pages().TabBar()->currentIndex() : -1;
  std::string message, damage;
  const bool restoreOpen = (FMain.OptionFlags & OptionRestoreOpenFiles) != 0;
  SaveError.clear();
  if (!WriteProjectFile(p, restoreOpen, tab, message, &damage)) {
    p.Modified = 1;
    SaveError = message;
    FMain.Presenter().MessageDlg(message, TMsgKind::Error, mbOK);
    return 1;
  }
  // The file was no project any more when it was saved (damaged or replaced
  // since it was opened): what was there is gone, which is said.
  if (!damage.empty())
    FMain.Presenter().MessageDlg(ProjectWrittenAfreshText(p.ProjectFile, damage), TMsgKind::Warning, mbOK);
  FMain.StateChanged();
  return 0;
}

int32_t TProjectActions::CloseProject() {
  TProjectInfo &p = *FMain.Project;
  if (p.ProjectFile.empty()) return 0;
  // A running build uses the project: the close is refused like a Cancel.
  if (FMain.BuildInProgress) return 2;
  const std::string last = (FMain.OptionFlags & OptionRestoreLastProject) ? p.ProjectFile : std::string();
  TEditorPages &pages = FMain.Pages();
  if (p.Modified) {
    const TModalResult answer =
        FMain.Presenter().AskAboutText("Do you want to save changes to \"" + p.ProjectFile + "\"",
                                       TMsgKind::Confirmation, mbYes | mbNo | mbCancel, TModalResult::Cancel);
    if (answer == TModalResult::Cancel || answer == TModalResult::None) return 2;
    // A project that could not be written stays open and modified.
    if (answer == TModalResult::Yes && SaveProjectFile() != 0) return 1;
  } else if (pages.PageCount() > 0 && IsFile(p.ProjectFile)) {
    // The look at the file and the write hold its lock: no other writer
    // puts damage in between.
    TFileLock lock(p.ProjectFile);
    if (StillAProject(p.ProjectFile)) {
      TIniFile ini(p.ProjectFile);
      ini.WriteInteger("TabIndex", "Value", pages.TabBar()->currentIndex());
      std::string why = ini.Loaded() ? std::string() : ini.ReadError();
      if (!ini.Loaded() || !ini.UpdateFile(&why))
        FMain.Presenter().MessageDlg("Failed to write to the file \"" + p.ProjectFile + "\"." +
                                         (why.empty() ? "" : " " + SentenceCase(why) + ".") + "\r\n" +
                                         "Make sure that the file exists and that you have permissions to access it.",
                                     TMsgKind::Error, mbOK);
    }
  }
  TDebuggerFront *front = DebuggerFrontOf(FMain);
  if (front) front->ClearBreakpoints();
  {
    TEditorPages::TBatch batch(pages);
    while (pages.PageCount() > 0) {
      pages.ActivatePage(pages.PageCount() - 1);
      if (pages.ClosePage() != 0) break;
    }
  }
  if (pages.PageCount() != 0) return pages.PageCount();
  FMain.CompiledMark = FMain.ProgrammedMark = false;
  // The session ends and its debugger goes with the project.
  if (front) front->ProjectClosed();
  if (TKolvaProcessorPic *store = FMain.BuildDriver->SymbolStore.get()) {
    const std::string main = FMain.Project->FindOnSearchPath(FMain.Project->MainUnit);
    if (!main.empty()) store->UnloadUnit(main, true);
  }
  FMain.Project = std::make_unique<TProjectInfo>();
  FMain.Project->IdeDir = FMain.ExeDir;
  FMain.BuildDriver->Project = FMain.Project.get();
  ProjectFlags = TWizardFlags();
  FMain.BuildDriver->ConfigWords.clear();
  // The panel shows no project's device, clock and build type any more
  // (while the wizard of a new project is open, say).
  FSetup.SelectNoDevice();
  FSetup.SetClockText(SetupClockText(FMain.Project->Clock));
  // The debugger stays chosen (it is the user's setting too); without a
  // project the build type shown is the one that goes with it.
  FSetup.SetBuildTypeIndex(FSetup.DebuggerTypeIndex());
  if (TBuildActions *build = BuildActionsOf(FMain)) build->ClearMessages();
  FMain.Settings.LastProject = last;
  FMain.SettingsIni().WriteString(MainSettingsSection, "Last_Project", last);
  SaveSettingsFile(FMain.SettingsIni());
  Eeprom = TProjectEeprom();
  if (OnEepromChanged) OnEepromChanged();
  UpdateCaption();
  FMain.StateChanged();
  return 0;
}

// --- the wizard

void TProjectActions::LoadWizardFromProject(bool forNewProject) {
  const TProjectInfo &p = *FMain.Project;
  FWizard.SetDevices(FSetup.Devices());
  FWizard.Edit1->setText(QString::fromStdString(p.ProjectName));
  FWizard.Edit2->setText(QString::fromStdString(p.ProjectDir));
  // The description is the project's own: a new project starts without one.
  FWizard.Edit3->setText(forNewProject ? QString() : QString::fromStdString(p.Description));
  // The project's own device, known or not: OK on Edit Project keeps it
  // unless the user chose another.
  if (!forNewProject && !p.Device.empty()) {
    FWizard.ShowDevice(p.Device);
  } else if (!FWizard.SelectDevice(p.Device)) {
    const int index = SkipDeviceSeparator(FSetup.Devices(), FWizard.DeviceCombo->currentIndex());
    FWizard.DeviceCombo->setCurrentIndex(index);
  }
  FWizard.UnitExtension = ".zeul";
  FWizard.MaskEdit1->setText(QString::fromStdString(WizardClockText(p.Clock)));
  FWizard.LoadDeviceFlags(p.DeviceFlags);
}

// The open project stays open while the wizard shows, and after a Cancel;
// it is closed (with its questions) only once the wizard's OK makes the new
// one, which is not made when the close is refused.
bool TProjectActions::NewProject() {
  LoadWizardFromProject(true);
  FWizard.Edit1->setEnabled(true);
  FWizard.Edit2->setEnabled(true);
  FWizard.setWindowTitle(QStringLiteral("New Project"));
  if (FWizard.Execute() != QDialog::Accepted) return false;
  const std::string name = FWizard.Edit1->text().toStdString();
  const std::string path = WizardPathText(FWizard.Edit2->text().toStdString());
  const std::string device = FWizard.DeviceText();
  const std::string description = ProjectDescriptionText(FWizard.Edit3->text().toStdString());
  const std::optional<double> clock = ReadClockText(FWizard.MaskEdit1->text().toStdString());
  const TWizardFlags flags = FWizard.Flags;
  if (CloseProject() != 0) return true;
  FMain.Pages().CloseAllPages();
  if (FMain.Pages().PageCount() > 0) return true;
  FWizard.Flags = flags;

  TProjectInfo &p = *FMain.Project;
  p.IdeDir = FMain.ExeDir;
  p.SetDevice(device);
  p.SetProjectFile(path + name + ".zuv");
  p.ProjectName = name;
  p.Description = description;
  NewProjectSearchPath(p.SearchPaths, FMain.ExeDir, p.Device, p.ProjectDir, FMain.BuildDriver->PreferenceSearchPaths);
  p.MainUnit = name + ".zeul";
  if (clock) p.SetClock(*clock);
  p.Modified = 1;

  const std::string unit = path + name + ".zeul";
  FMain.OpenFile(unit);
  TEditorPages &pages = FMain.Pages();
  pages.SaveActivePageAs(unit);
  if (TfrmCodeEditor *editor = pages.ActiveEditor()) {
    editor->WriteProgramSkeleton();
    // The caret stays where the skeleton put it: on the body's line.
    const int line = editor->CaretLine(), column = editor->CaretColumn();
    std::string text = editor->Bytes();
    const size_t eol = text.find_first_of("\r\n");
    text = "program " + name + ";" + (eol == std::string::npos ? std::string() : text.substr(eol));
    editor->SetBytes(text);
    editor->SetCaret(line, column);
    editor->SetModified(true);
  }
  Eeprom.SetProjectFile(p.ProjectFile);
  if (OnEepromChanged) OnEepromChanged();
  p.DeviceFlags = FWizard.Flags.CheckedFlags();
  TakeWizardFlags();
  SaveProjectFile();
  FSetup.SelectDevice(p.Device);
  FSetup.SetClockText(SetupClockText(p.Clock));
  FSetup.SetBuildTypeIndex(p.BuildType);
  // The new project's debugger is chosen, as an opened project's is: the
  // panel shows the debugger the actions run.
  FSetup.SetDebuggerTypeIndex(p.DebuggerType);
  SelectDebugger(p.DebuggerType);
  UpdateCaption();
  AddRecentProject(p.ProjectFile);
  FMain.StateChanged();
  return false;
}

void TProjectActions::EditProject() {
  LoadWizardFromProject();
  FWizard.Edit1->setEnabled(false);
  FWizard.Edit2->setEnabled(false);
  FWizard.setWindowTitle(QStringLiteral("Edit Project"));
  if (FWizard.Execute() != QDialog::Accepted) return;

  const std::string device = FWizard.DeviceText();
  TProjectInfo &p = *FMain.Project;
  const bool changed = !SameText(p.Device, device);
  // A device the IDE has no unit of, kept as it was: it has no rows, so the
  // project's flags stay as they are, and it joins no device list.
  const bool known = FMain.DeviceList.Knows(device);
  if (known) {
    AddRecentDevice(FMain.Settings.RecentDevices, device, false);
    FMain.DeviceList.InsertRecentDevices(FMain.Settings.RecentDevices);
  }
  RefreshDeviceLists();
  FSetup.ShowDevice(device);
  p.SetDevice(device);
  const std::string name = FWizard.Edit1->text().toStdString();
  const std::string path = WizardPathText(FWizard.Edit2->text().toStdString());
  p.SetProjectFile(path + name + ".zuv");
  p.ProjectName = name;
  p.Description = ProjectDescriptionText(FWizard.Edit3->text().toStdString());
  p.MainUnit = name + ".zeul";
  const std::string clock = FWizard.MaskEdit1->text().toStdString();
  if (auto mhz = ReadClockText(clock)) p.SetClock(*mhz);
  FSetup.SetClockText(SetupClockText(p.Clock));
  p.Modified = 1;
  p.IdeDir = FMain.ExeDir;
  EditProjectSearchPath(p.SearchPaths, FMain.BuildDriver->PreferenceSearchPaths);
  if (known || changed) p.DeviceFlags = FWizard.Flags.CheckedFlags();
  FWizard.CommitConfigValues();
  TakeWizardFlags();
  if (changed) {
    if (TDebuggerFront *front = DebuggerFrontOf(FMain)) front->DeviceChanged();
    DeviceChanged();
  }
  FMain.StateChanged();
}

// --- device, clock, build type

// Nothing may run on the old device's image.
void TProjectActions::DeviceChanged() {
  RemoveBuildOutput(FMain.Project->DbgFile, TBuildOutput::DebugImage);
  FMain.CompiledMark = false;
}

void TProjectActions::ApplySelectedDevice() {
  const int index = SkipDeviceSeparator(FSetup.Devices(), FSetup.cbDeviceName->currentIndex());
  if (index != FSetup.cbDeviceName->currentIndex()) FSetup.cbDeviceName->setCurrentIndex(index);
  const std::string device = FSetup.DeviceText();
  if (device.empty() || device == DeviceListSeparator) return;
  TProjectInfo &p = *FMain.Project;
  if (FMain.BuildInProgress) {
    // The running build compiles for the project's device: it stays.
    FSetup.SelectDevice(p.Device);
    return;
  }
  const bool changed = !SameText(p.Device, device);
  std::string error;
  ApplyDeviceToProject(p, FMain.Settings.RecentDevices, device, ProjectFlags, FMain.ExeDir, error);
  FWizard.SetDevices(FSetup.Devices());
  FWizard.SelectDevice(device);
  ShowProjectFlags();
  if (!error.empty()) FWizard.Memo->setPlainText(QString::fromLocal8Bit(error.c_str()));
  FMain.BuildDriver->ConfigWords = ProjectFlags.GetConfigValues();
  if (TfrmCodeEditor *editor = FMain.Pages().ActiveEditor()) editor->update();
  if (TDebuggerFront *front = DebuggerFrontOf(FMain)) front->DeviceChanged();
  if (changed) DeviceChanged();
  FMain.StateChanged();
}

void TProjectActions::ClockEdited(const std::string &text) {
  std::string digits;
  for (char c : text)
    if (c != ' ' && c != '_') digits += c;
  if (digits.empty() || digits == ".") return;  // the mask with nothing typed
  if (FMain.BuildInProgress) {
    FSetup.SetClockText(SetupClockText(FMain.Project->Clock));
    return;
  }
  if (auto mhz = ReadClockText(text)) {
    FMain.Project->SetClock(*mhz);
    return;
  }
  FMain.Presenter().MessageDlg("'" + Trim(text) + "' is not a valid floating point value", TMsgKind::Error, mbOK);
}

void TProjectActions::SelectDebugger(int index) {
  if (TDebuggerFront *front = DebuggerFrontOf(FMain)) return front->SelectDebugger(index, true);
  FMain.Project->SetDebuggerType(index == 1 ? 1 : 0);
  if (QAction *a = FMain.Actions().Action(index == 1 ? "actICDDebuggerSelect" : "actSimulator")) a->setChecked(true);
}

// The build's words come from the project's flags, never from the wizard's
// rows: what a wizard left by Cancel or Escape showed counts for nothing.
void TProjectActions::ApplyBuildType() {
  ::ApplyBuildType(ProjectFlags, *FMain.Project, FSetup.BuildTypeIndex());
  ShowProjectFlags();
  FMain.BuildDriver->ConfigWords = ProjectFlags.GetConfigValues();
}

void TProjectActions::TakeWizardFlags() {
  ProjectFlags = FWizard.Flags;
  ProjectFlags.CommitConfigValues();
  FMain.BuildDriver->ConfigWords = ProjectFlags.GetConfigValues();
}

void TProjectActions::ShowProjectFlags() {
  FWizard.Flags = ProjectFlags;
  FWizard.ShowRows();
}

// --- save as

void TProjectActions::SaveProjectAs(const std::string &fileName) {
  TProjectInfo &p = *FMain.Project;
  TPresenter &presenter = FMain.Presenter();
  const std::string oldMain = p.MainUnit;
  const std::string source = p.ProjectDir + p.MainUnit;
  const std::string target = ChangeFileExt(fileName, ".zeul");
  const auto overwrite = [&presenter](const std::string &file) {
    return !IsFile(file) ||
           presenter.AskAboutText("File \"" + file + "\" already exists.\r\nDo you want to overwrite it?",
                                  TMsgKind::Confirmation, mbYes | mbNo, TModalResult::No) == TModalResult::Yes;
  };
  // The project's EEPROM data go with it: a new project without them would
  // build its HEX file with erased EEPROM.
  const std::string oldData = p.ProjectFile.empty() ? std::string() : ChangeFileExt(p.ProjectFile, ".eed");
  const std::string newData = ChangeFileExt(fileName, ".eed");
  std::string data;
  const bool copyData = !oldData.empty() && !SamePath(oldData, newData) && IsFile(oldData);
  std::string why;
  if (copyData && !ReadWholeFile(oldData, data, &why)) {
    presenter.MessageDlg("Could not read the EEPROM file " + oldData + "." + (why.empty() ? "" : "\r\n" + why),
                         TMsgKind::Error, mbOK);
    return;
  }
  const bool newUnit = !SamePath(source, target);
  if (newUnit && !overwrite(target)) return;
  if (copyData && !overwrite(newData)) return;
  if (newUnit) {
    // The new main unit is what the page shows, edits included; the page
    // becomes the new project's unit, so the old unit's file keeps its
    // bytes and no question about it follows.
    TEditorPages &pages = FMain.Pages();
    if (TfrmCodeEditor *page = pages.FindEditorPage(source)) {
      if (!pages.SaveEditorAs(*page, target)) return;
    } else {
      std::error_code ec;
      fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        presenter.MessageDlg("Could not copy \"" + source + "\" to \"" + target + "\".\r\n" + ec.message(),
                             TMsgKind::Error, mbOK);
        return;
      }
    }
  }
  if (copyData) {
    std::string error;
    if (!WriteFileSafely(newData, data, &error)) {
      presenter.MessageDlg("Could not write the EEPROM file " + newData + "." +
                               (error.empty() ? std::string() : "\r\n" + error),
                           TMsgKind::Error, mbOK);
      return;
    }
  }
  // The units the old project found stay where they are: the new project
  // looks in the same folders (the old project's own folder among them).
  TStringList folders = p.SearchPaths;
  if (!p.ProjectDir.empty() && folders.IndexOf(p.ProjectDir) < 0) folders.Add(p.ProjectDir);
  p.SetProjectFile(fileName);
  p.ProjectName = ChangeFileExt(ExtractFileName(fileName), "");
  p.MainUnit = ExtractFileName(target);
  for (int i = 0; i < p.ProjectFiles.Count(); ++i)
    if (SameText(p.ProjectFiles[i], oldMain)) p.ProjectFiles.SetString(i, p.MainUnit);
  p.SearchPaths = folders;
  p.OtherFiles.Clear();
  if (SaveProjectFile() != 0) return;
  if (CloseProject() == 0) LoadProjectFile(fileName);
}

// --- start-up windows

TProjectActions *ProjectActionsOf(TfrmMain &main) { return main.findChild<TProjectActions *>(); }

QWidget *CreateWizard(TfrmMain &main) { return new TfrmWizard(main.Presenter(), main.ExeDir, main.ConfigDir, &main); }

QWidget *CreateProjectSetup(TfrmMain &main) {
  auto *setup = new TfrmProjectSetup();
  auto *wizard = qobject_cast<TfrmWizard *>(StartupWindow("frmWizard"));
  if (!wizard) wizard = static_cast<TfrmWizard *>(CreateWizard(main));
  new TProjectActions(main, *wizard, *setup);
  return setup;
}
