// The main window's project side: opening, saving and closing a ".zuv"
// project, the wizard-based New Project and Edit Project, Save Project As,
// the recent-projects menu, the device selection of the project setup
// panel and the build type. The project model is TProjectInfo (owned by the
// main window as Project); reading and writing the file are
// ide/unProjectFile; the flag and search-path rules are plain C++ in ide/.
//
// Created with the project setup panel at start-up; it binds the main
// window's project hooks (LoadProjectHandler, CloseProjectHandler,
// SaveProjectHandler) and the project actions' handlers.
#pragma once
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ide/unDeviceSelection.h"
#include "ide/unWizardFlags.h"

class TfrmMain;
class TfrmProjectSetup;
class TfrmWizard;

// Preferences bits of OptionFlags read here.
constexpr uint32_t OptionRestoreLastProject = 1u << 16;  // "Restore &Last Opened Project"
constexpr uint32_t OptionRestoreOpenFiles = 1u << 17;    // "Restore All Opened &Files"

// The main window's caption for a project file ("" for none).
std::string ProjectCaption(const std::string &projectFile);
// The warning of a save that found the project file no project any more
// (damaged or replaced since it was opened; `damage` says how) and wrote
// the whole project afresh over it.
std::string ProjectWrittenAfreshText(const std::string &projectFile, const std::string &damage);
// The warning of a project whose device the IDE has no device unit of.
std::string UnknownDeviceText(const std::string &device, const std::string &dataRoot);

class TProjectActions : public QObject {
  Q_OBJECT
public:
  TProjectActions(TfrmMain &main, TfrmWizard &wizard, TfrmProjectSetup &setup);

  // The EEPROM state of the project, handed to the build.
  TProjectEeprom Eeprom;
  // The project's configuration flags as the user accepted them: the rows
  // of its device with its check marks and the words the build writes. The
  // wizard works on its own rows and hands them over only on OK; the build
  // type and the device chosen in the panel work on these.
  TWizardFlags ProjectFlags;
  // "Save Project As..." file dialog: the chosen ".zuv"; tests answer it.
  std::function<std::optional<std::string>()> SaveProjectAsDialog;
  // The project's EEPROM state changed (opened, new or closed project): the
  // EEPROM data editor reloads its file.
  std::function<void()> OnEepromChanged;

  void LoadProjectFile(const std::string &fileName);
  // 0 written (or nothing to write); 1 the write failed (the box was shown
  // and the project stays modified).
  int32_t SaveProjectFile();
  // Why the last SaveProjectFile failed (the box's text); empty after one
  // that wrote the file.
  std::string SaveError;
  // 0 closed or none, 2 cancelled, else the pages that stayed open (or 1
  // when the save asked for failed).
  int32_t CloseProject();
  bool NewProject();
  void EditProject();
  // The wizard shows the open project; for a new project (`forNewProject`)
  // a device the list does not hold gives way to a listed one.
  void LoadWizardFromProject(bool forNewProject = false);
  void ApplySelectedDevice();
  void ApplyBuildType();
  void SaveProjectAs(const std::string &fileName);
  void UpdateCaption();
  // The panel's and the wizard's device lists from the main window's list.
  void RefreshDeviceLists();
  void RefreshRecentProjects();
  void AddRecentProject(const std::string &fileName);

private:
  void AttachActions();
  void ClockEdited(const std::string &text);
  void SelectDebugger(int index);
  void DeviceChanged();
  // The wizard's rows (left by OK) become the project's flags.
  void TakeWizardFlags();
  // The wizard shows the project's flags (between its showings).
  void ShowProjectFlags();
  TfrmMain &FMain;
  TfrmWizard &FWizard;
  TfrmProjectSetup &FSetup;
};

// The project side of a main window (created with its project setup panel).
TProjectActions *ProjectActionsOf(TfrmMain &main);
// Start-up window rows: the wizard dialog and the project setup panel (which
// creates the window's TProjectActions).
class QWidget;
QWidget *CreateWizard(TfrmMain &main);
QWidget *CreateProjectSetup(TfrmMain &main);
