// TfrmMain, the main window of kolvaIDE, and its life cycle: creation with
// the engine objects it owns, the first show (placement restored, device
// scan started, splash shown), the scan's events, the end of the start-up
// (docking layout, device list, command-line files or the last project),
// the close with settings.ini and DockInfo.ini written, and the status bar.
//
// Other windows reach the main window through the global frmMain and use its
// state fields under the names below. What a later window adds to the
// start-up (editor options, colour schemes, recent-file menus, tool actions,
// the wizard's device list, the debugger's events) joins the steps marked in
// MainWindow.cpp; its actions get their handlers through Actions().Attach.
#pragma once
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "StatusText.h"
#include "ide/unDeviceList.h"
#include "ide/unIdeSettings.h"
#include "platform/Presenter.h"
#include "platform/TIniFile.h"
#include "platform/TMruList.h"
#include "platform/TStringList.h"

class IDebugSessionInfo;
class TAbstractDebuger;
class QDockWidget;
class QLabel;
class TActionManager;
class TBuildDriver;
class TClock;
class TFindFiles;
class TProjectInfo;
class TfrmSplash;
class TEditorPages;

extern const char *const ApplicationTitle;  // "kolvaPascal for PIC"
extern const char *const MainWindowCaption;  // "kolvaPascal compiler for PIC"
// The box about files of a command line that are not there.
std::string NotThereText(const std::vector<std::string> &files);

// What the program entry (or a test) hands the main window.
struct TIdeContext {
  TClock *Clock = nullptr;          // every wait and timer; the system clock when null
  TPresenter *Presenter = nullptr;  // message boxes; required
  std::string DataRoot;             // read-only data; DataRoot() when empty
  std::string ConfigDir;            // the user's files; IdeConfigDir() when empty
  std::vector<std::string> Parameters;  // command line, absolute paths
  // --simulate: the in-circuit debugger runs on the simulated debugger.
  bool SimulateIcd = false;
};

class TfrmMain : public QMainWindow {
  Q_OBJECT
public:
  explicit TfrmMain(const TIdeContext &context, QWidget *parent = nullptr);
  ~TfrmMain() override;

  // --- state shared with the other windows
  bool DisassemblyMode = false;
  bool AutoSaveBusy = false;
  int32_t CommentStyle = 0;  // 0 "{  }", 1 "//", 2 "(*  *)"
  int32_t ProgressTop = 100, ProgressLeft = 100;
  bool ProgressEnabled = true;
  std::string LastProgrammedFile;
  int32_t LastProgrammedTime = 0;
  int32_t PageCounter = 1;
  std::string SettingsFile;  // ConfigDir + "settings.ini"
  bool BuildInProgress = false;
  TStringList MarkedFiles;
  std::string LastBuildDevice;
  int32_t LibraryUnitMark = -1;
  bool StartupDone = false;
  bool TargetRunning = false, SessionActive = false;
  bool ExpandCodeExplorer = false;
  std::string ExeDir;     // the read-only data root, with a trailing separator
  std::string ConfigDir;  // the user's files, with a trailing separator
  bool CompiledMark = false, ProgrammedMark = false;
  std::unique_ptr<TProjectInfo> Project;
  uint32_t OptionFlags = 0;
  int32_t ProgrammerKind = 3;  // 3 USB 2.0 programmer program, 4 USB 1.1
  // A close was asked for while a build ran: the window closes when the
  // build has returned.
  bool CloseAfterBuild = false;
  // The builds' compiler, symbol store, linker, memory map and HEX writer.
  std::unique_ptr<TBuildDriver> BuildDriver;
  bool IncrementalSearchActive = false;
  std::string IncrementalSearchText;
  // "Generate &BIN file" of the Preferences: PIC18 builds also write ".bin".
  bool GenerateBin = true;
  // Device list of the project setup panel and the wizard.
  TDeviceList DeviceList;
  // settings.ini values whose controls belong to later windows (print
  // colours, the Preferences' check boxes) and the recent devices.
  TMainSettings Settings;
  // Registry lists of the File and Project menus.
  TMruList RecentFiles{10}, RecentProjects{10};
  // settings.ini, shared by the windows that keep sections in it; written
  // when the main window closes.
  TIniFile &SettingsIni() { return FSettingsIni; }

  TClock &Clock() const { return FClock; }
  // The boxes of every window of the program (the context's presenter,
  // watched for open boxes).
  TPresenter &Presenter() const { return FPresenter; }
  // A dialog or a question is open (a modal window, or a box of Presenter
  // that has not been answered): nothing is done on the user's behalf
  // meanwhile.
  bool DialogOpen() const;
  TActionManager &Actions() const { return *FActions; }
  TFindFiles &DeviceScan() const { return *FDeviceScan; }
  const std::vector<std::string> &Parameters() const { return FParameters; }
  // The area the editor pages fill; edit shortcuts act only inside it.
  QWidget *EditorArea() const { return FEditorArea; }
  TfrmSplash *Splash() const { return FSplash; }
  QLabel *StatusPanel(int index) const { return FStatusPanels[index]; }
  // The editor pages and the File and Edit actions.
  TEditorPages &Pages() const { return *FPages; }

  // A tool window: a dock named `name` (its layout key in DockInfo.ini)
  // holding `content`, placed in `area` and shown or hidden by default.
  // Whenever a tool window is shown or docked, and when the window is
  // resized, the source editor is given back at least half the window's
  // width (KeepCentralHalfWidth); a tool window shown comes to the front of
  // the tabs it shares.
  QDockWidget *AddToolWindow(const QString &name, QWidget *content, Qt::DockWidgetArea area, bool visible);
  QDockWidget *ToolWindow(const QString &name) const;

  // --- operations that later windows provide
  // Shows a file in a page or opens a project (".zuv").
  std::function<void(const std::string &fileName)> OpenFileHandler;
  // Closes the project, asking to save; 0 when closed (the window may close).
  std::function<int32_t()> CloseProjectHandler;
  // Opens a project file (".zuv"): reads it, then closes the open project
  // and every page (asking about changes); a file that cannot be read as a
  // project, a Cancel or a page that stays open keeps everything open.
  std::function<void(const std::string &fileName)> LoadProjectHandler;
  // Saves the project; 0 when saved or nothing to save.
  std::function<int32_t()> SaveProjectHandler;
  // The active editor's caret, modes and file for the status bar.
  std::function<TEditorStatus()> ActiveEditorStatus;
  // Called by the status update: the page's reload check, explorer tree and
  // completion binding.
  std::function<void()> ActivePageChanged;
  // The build driver behind Build and Build All (0 success); the device
  // chosen in the project setup panel applied to the project; a build's
  // cancel (the window's close asks for it).
  std::function<int32_t(bool rebuildAll)> BuildProjectHandler;
  std::function<void()> ApplySelectedDeviceHandler;
  std::function<void()> CancelBuildHandler;
  // The Preferences' settings taken at the first show (editor options,
  // option flags, auto-save interval, auto-correct pairs, tool actions).
  std::function<void()> ApplyPreferencesAtShow;
  // The running debugging session as the word hint reads it; set by the
  // debugger front (nullptr outside a session).
  std::function<IDebugSessionInfo *()> DebugSessionInfo;

  void OpenFile(const std::string &fileName);
  // The files of a command line (the program's own, or one a later start
  // handed over), opened in order with OpenFile; what is there but no file
  // is said by the opening. The names under which nothing is there are said
  // in one box once the others are open. False when the window went
  // meanwhile.
  bool OpenCommandLine(const std::vector<std::string> &paths);
  // Compiles, links and writes the outputs of the open project, reporting
  // in the messages window: 0 success, any other value failure.
  int32_t BuildProject(bool rebuildAll);
  void ApplySelectedDevice();
  // The device's ROM size and usable RAM bytes (of the last loaded memory
  // map) and the linker's caller table of the project.
  int32_t RomSize() const;
  int32_t RamSize() const;
  void CallerTableFileName(std::string &fileName) const;
  // Something changed that enable rules read: runs the rules and the status
  // update now.
  void StateChanged();
  void UpdateStatusBar();
  // The debugger of the current or last session, owned by the debugger
  // front (DebuggerFront.h); nullptr before the first start.
  TAbstractDebuger *Debugger = nullptr;
  // The debug target runs: TargetRunning or the debugger's Running flag.
  bool DebuggerBusy() const;

  // --- life cycle steps (called by the window itself; public for tests)
  void RestorePlacement();
  void SavePlacement();
  void FormShow();
  bool FormCloseQuery();
  void FormClose();
  void ShowSplash();
  void DeviceUnitFound(const std::string &fileName);
  void StartupScanFinished();

signals:
  // StartupScanFinished has run: the window is ready for the user.
  void StartupFinished();
  // The window has closed (the close was not refused).
  void Closed();
  // A debugger command (step, run, ...) starts, or has ended: what the
  // windows show of the target is stale, or new.
  void DebugActionStarted();
  void DebugActionEnded();

protected:
  void showEvent(QShowEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void InitialiseMainWindow();
  void CreateStatusBar();
  void AttachOwnActions();
  void SplashTick();
  void ApplyDefaultLayout();
  // Keeps the source editor at least half the window wide once the events
  // now queued (layout requests among them) have been handled.
  void KeepEditorWide();

  TClock &FClock;
  mutable TForwardingPresenter FPresenter;
  std::vector<std::string> FParameters;
  TIniFile FSettingsIni;
  TActionManager *FActions = nullptr;  // a child of the window
  TEditorPages *FPages = nullptr;      // a child of the window
  std::unique_ptr<TFindFiles> FDeviceScan;
  QWidget *FEditorArea = nullptr;
  QLabel *FStatusPanels[StatusPanelCount] = {};
  TfrmSplash *FSplash = nullptr;
  int FSplashTimer = 0;
  int64_t FLastSplashPaint = 0;
  bool FSplashPainted = false;
  QByteArray FDefaultLayout;
  bool FShown = false;
  bool FClosed = false;
  bool FEditorWidthPending = false;
};

// The main window while it exists.
extern TfrmMain *frmMain;
