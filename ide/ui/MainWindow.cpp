#include "MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <filesystem>

#include "ActionManager.h"
#include "Art.h"
#include "DockLayout.h"
#include "EditorPages.h"
#include "Splash.h"
#include "codegen/unCodeGenerators.h"
#include "compiler/IdeClasses.h"
#include "debugger/unAbstractDebuger.h"
#include "editor/ui/FindFiles.h"
#include "ide/unBuildDriver.h"
#include "ide/unIdeFolders.h"
#include "platform/Clock.h"
#include "platform/PathUtils.h"
#include "platform/Presenter.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TRegistry.h"
#include "platform/ui/ScrollingControls.h"

const char *const ApplicationTitle = "kolvaPascal for PIC";
const char *const MainWindowCaption = "kolvaPascal compiler for PIC";

TfrmMain *frmMain = nullptr;

namespace {
constexpr TMicros SplashInterval = Milliseconds(2000);
// The least a tool window's content may be given in a dock.
constexpr QSize ToolWindowLeastSize(120, 60);
// The splash's status line repaints at most this often during the scan.
constexpr TMicros SplashRepaintInterval = Milliseconds(50);
const char *const RecentFilesKey = "Software\\Quillmark\\kolvaPascal\\Recent Files";
const char *const RecentProjectsKey = "Software\\Quillmark\\kolvaPascal\\Recent Projects";

// The area of the editor pages; without pages it shows the program's mark.
class TEditorArea : public QFrame {
public:
  explicit TEditorArea(QWidget *parent) : QFrame(parent) {
    setObjectName(QStringLiteral("EditorArea"));
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Mid);
    setAutoFillBackground(true);
  }

protected:
  void paintEvent(QPaintEvent *event) override {
    QFrame::paintEvent(event);
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      if (child->isVisible()) return;
    QPainter p(this);
    p.setOpacity(0.18);
    const int side = std::min(160, std::min(width(), height()) / 3);
    PaintProgramIcon(p, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side));
  }
};

// Something is there: a file, or what opening it says it is (a FIFO, a
// folder, a loop of links) rather than leaving it out without a word.
bool SomethingThere(const std::string &path) {
  bool missing = true;
  NonRegularFileReason(path, &missing);
  return !path.empty() && !missing;
}
}  // namespace

TfrmMain::TfrmMain(const TIdeContext &context, QWidget *parent)
    : QMainWindow(parent),
      FClock(context.Clock ? *context.Clock : SystemClock()),
      FPresenter(*context.Presenter),
      FParameters(context.Parameters),
      FSettingsIni(std::string()) {
  setObjectName(QStringLiteral("frmMain"));
  ExeDir = IncludeTrailingPathDelimiter(context.DataRoot.empty() ? DataRoot() : context.DataRoot);
  ConfigDir = IncludeTrailingPathDelimiter(context.ConfigDir.empty() ? IdeConfigDir() : context.ConfigDir);
  std::error_code ec;
  std::filesystem::create_directories(ConfigDir, ec);
  frmMain = this;
  InitialiseMainWindow();
}

bool TfrmMain::DialogOpen() const { return FPresenter.OpenBoxes() > 0 || QApplication::activeModalWidget(); }

TfrmMain::~TfrmMain() {
  // The pages use the window's clock and actions: they go first.
  delete FPages;
  FPages = nullptr;
  // The scan's worker may wait for this window's handlers: end it first.
  FDeviceScan.reset();
  FClock.Cancel(FSplashTimer);
  delete FSplash;
  if (frmMain == this) frmMain = nullptr;
}

// The engine objects, the actions and the window's own parts.
void TfrmMain::InitialiseMainWindow() {
  // 1-2: progress window position (the window itself comes with the build).
  SettingsFile = ConfigDir + "settings.ini";
  FSettingsIni = TIniFile(SettingsFile);
  ProgressEnabled = true;
  DisassemblyMode = false;
  Settings.Read(FSettingsIni);
  ProgressTop = Settings.ProgressTop;
  ProgressLeft = Settings.ProgressLeft;

  // 3: caption and icon.
  setWindowTitle(QString::fromUtf8(MainWindowCaption));
  setWindowIcon(ProgramIcon());
  setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowNestedDocks | QMainWindow::AllowTabbedDocks);

  FEditorArea = new TEditorArea(this);
  setCentralWidget(FEditorArea);

  FActions = new TActionManager(*this, FClock);
  FActions->SetEditorArea(FEditorArea);
  CreateStatusBar();

  // 4-5: the reopen actions come with the recent-file menus.
  AutoSaveBusy = false;
  PageCounter = 1;
  // 8: the registry lists of recent files and projects.
  TRegistry registry;
  RecentFiles.LoadFromRegistry(registry, RecentFilesKey);
  RecentProjects.LoadFromRegistry(registry, RecentProjectsKey);
  // 9-10: option flags, the project.
  OptionFlags = 0;
  TargetRunning = false;
  SessionActive = false;
  Project = std::make_unique<TProjectInfo>();
  Project->IdeDir = ExeDir;
  // 11-14: the device scan and the build engines.
  FDeviceScan = std::make_unique<TFindFiles>();
  // The compiler's back end: without it a build writes no unit objects.
  RegisterCodeGenerators();
  BuildDriver = std::make_unique<TBuildDriver>();
  BuildDriver->Project = Project.get();
  BuildDriver->DataRoot = ExeDir;
  BuildDriver->LockWaitSeconds = Settings.BuildLockWait;
  // 15: build and debug state.
  BuildInProgress = false;
  CompiledMark = ProgrammedMark = false;
  LastBuildDevice.clear();
  LibraryUnitMark = -1;
  ProgrammerKind = 3;
  // 16 (hidden and disabled actions) is the action table's start state.
  // 17
  ExpandCodeExplorer = false;
  IncrementalSearchActive = false;
  StartupDone = false;
  // 18: the simulator is the debugger at start (the action's check mark;
  // the debugger front binds its slots).

  AttachOwnActions();
  // The editor pages, their highlighters and word helpers ("AutoComplete.act"
  // is read here, step 9).
  FPages = new TEditorPages(*this);
  // By default the window fills most of the screen it opens on.
  if (const QScreen *screen = this->screen()) {
    const QRect free = screen->availableGeometry();
    const QSize size(free.width() * 9 / 10, free.height() * 9 / 10);
    setGeometry(QRect(free.left() + (free.width() - size.width()) / 2, free.top() + (free.height() - size.height()) / 2,
                      size.width(), size.height()));
  } else {
    resize(1100, 760);
  }
}

void TfrmMain::CreateStatusBar() {
  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  for (int i = 0; i < StatusPanelCount; ++i) {
    auto *panel = new QLabel(bar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setFixedWidth(StatusPanelWidths[i]);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    // Permanent: a hint of a menu entry or a tool button (shown in the
    // bar's free room) never hides the panels.
    bar->addPermanentWidget(panel);
    FStatusPanels[i] = panel;
  }
}

// The handlers this window owns itself; every other action gets its handler
// from the window or engine that owns it.
void TfrmMain::AttachOwnActions() {
  TActionManager &a = *FActions;
  a.Attach("FileExit1", [this] { close(); });
  a.Attach("actStatusBarUpdate", [] {}, [this] {
    UpdateStatusBar();
    return true;
  });
  for (const char *name : {"actViewEditToolbar", "actViewFileToolbar", "actViewDebugToolbar", "actViewProjectToolbar",
                            "actViewEditorAddOns", "actViewToolsToolbar"})
    a.Attach(name, [] {});  // the click inverts the check mark; nothing else
  for (const char *name : {"actAddFileToProject", "actRemoveFileFromProject"})
    a.Attach(name, [] {}, [action = a.Action(name)] {
      action->setVisible(false);
      return false;
    });
  a.Attach("actAddAllWatch", [] {}, [this] { return SessionActive; });
}

QDockWidget *TfrmMain::AddToolWindow(const QString &name, QWidget *content, Qt::DockWidgetArea area,
                                     bool visible) {
  auto *dock = new QDockWidget(content->windowTitle(), this);
  dock->setObjectName(name);
  // A docked tool window may be narrower (and lower) than its controls ask:
  // the editor keeps its share however many tool windows share a side. The
  // controls keep their size and the window scrolls them.
  const QSize least = content->minimumSizeHint();
  if (content->layout()) ScrollControls(*content);
  content->setMinimumSize(std::min(least.width(), ToolWindowLeastSize.width()),
                          std::min(least.height(), ToolWindowLeastSize.height()));
  dock->setWidget(content);
  addDockWidget(area, dock);
  dock->setVisible(visible);
  dock->installEventFilter(this);
  connect(dock, &QDockWidget::visibilityChanged, this, [this](bool shown) {
    if (shown) KeepEditorWide();
  });
  connect(dock, &QDockWidget::dockLocationChanged, this, [this] { KeepEditorWide(); });
  connect(dock, &QDockWidget::topLevelChanged, this, [this] { KeepEditorWide(); });
  return dock;
}

void TfrmMain::KeepEditorWide() {
  if (FEditorWidthPending) return;
  FEditorWidthPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FEditorWidthPending = false;
        if (!FClosed) KeepCentralHalfWidth(*this);
      },
      Qt::QueuedConnection);
}

// A tool window that the user or the program shows comes to the front of
// the tabs it shares (not while the window itself shows its tool windows,
// nor while a layout is restored).
bool TfrmMain::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::ShowToParent && StartupDone && !FClosed)
    if (auto *dock = qobject_cast<QDockWidget *>(watched); dock && dock->parent() == this && !dock->isFloating()) {
      QPointer<QDockWidget> shown = dock;
      QMetaObject::invokeMethod(
          this,
          [this, shown] {
            if (shown && shown->isVisible() && tabifiedDockWidgets(shown).size() > 0) shown->raise();
          },
          Qt::QueuedConnection);
    }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::resizeEvent(QResizeEvent *event) {
  QMainWindow::resizeEvent(event);
  KeepEditorWide();
}

QDockWidget *TfrmMain::ToolWindow(const QString &name) const {
  return findChild<QDockWidget *>(name, Qt::FindDirectChildrenOnly);
}

std::string NotThereText(const std::vector<std::string> &files) {
  if (files.size() == 1) return "\"" + files[0] + "\" is not there: no file of that name was found. It was not opened.";
  std::string text = "These files are not there: no file of their names was found. They were not opened.\r\n";
  for (const std::string &f : files) text += "    " + f + "\r\n";
  return text;
}

bool TfrmMain::OpenCommandLine(const std::vector<std::string> &paths) {
  QPointer<TfrmMain> window(this);
  std::vector<std::string> missing;
  for (const std::string &p : paths) {
    if (!SomethingThere(p)) {
      if (!p.empty()) missing.push_back(p);
      continue;
    }
    OpenFile(p);
    if (!window) return false;
  }
  if (!missing.empty()) FPresenter.MessageDlg(NotThereText(missing), TMsgKind::Warning, mbOK);
  return !window.isNull();
}

void TfrmMain::OpenFile(const std::string &fileName) {
  if (OpenFileHandler) OpenFileHandler(fileName);
}

int32_t TfrmMain::BuildProject(bool rebuildAll) { return BuildProjectHandler ? BuildProjectHandler(rebuildAll) : 1; }

void TfrmMain::ApplySelectedDevice() {
  if (ApplySelectedDeviceHandler) ApplySelectedDeviceHandler();
}

int32_t TfrmMain::RomSize() const { return BuildDriver->RomSize(); }

int32_t TfrmMain::RamSize() const { return BuildDriver->RamSize(); }

void TfrmMain::CallerTableFileName(std::string &fileName) const { fileName = BuildDriver->CallerTableFileName(); }

void TfrmMain::StateChanged() { FActions->UpdateRules(); }

bool TfrmMain::DebuggerBusy() const { return TargetRunning || (Debugger && Debugger->Running); }

void TfrmMain::UpdateStatusBar() {
  const TEditorStatus editor = ActiveEditorStatus ? ActiveEditorStatus() : TEditorStatus{};
  auto set = [this](int panel, const std::string &text) {
    const QString t = QString::fromLocal8Bit(text.c_str());
    if (FStatusPanels[panel]->text() != t) FStatusPanels[panel]->setText(t);
  };
  set(0, CaretPanelText(editor));
  if (!IncrementalSearchActive) set(1, ModifiedPanelText(editor));
  set(2, ModePanelText(editor));
  // The file's path: its end when the whole does not fit, the whole in
  // the tool tip.
  QLabel *file = FStatusPanels[4];
  const QString path = QString::fromLocal8Bit(FilePanelText(editor).c_str());
  const QString shown = FilePanelShown(path, file->fontMetrics(),
                                       file->contentsRect().width() - file->fontMetrics().horizontalAdvance(QLatin1Char('x')));
  if (file->text() != shown) file->setText(shown);
  if (file->toolTip() != path) file->setToolTip(path);
  if (ActivePageChanged) ActivePageChanged();
  set(3, MarkPanelText(CompiledMark, ProgrammedMark));
  // The project setup panel's controls follow SessionActive (set with it by
  // the debugger front).
}

// --- settings.ini

void TfrmMain::RestorePlacement() {
  const TWindowPlacement &w = Settings.Placement;
  if (w.Width > 0 && w.Height > 0) {
    setGeometry(w.Left, w.Top, w.Width, w.Height);
    if (w.Maximized) setWindowState(windowState() | Qt::WindowMaximized);
  }
  ProgrammerKind = Settings.Programmer;
  ExpandCodeExplorer = Settings.ExpandCodeExplorer;
  LastProgrammedFile = Settings.LastProgrammed;
  LastProgrammedTime = Settings.LastProgrammedTime;
  CommentStyle = Settings.MultilineComment;
  // "Simulator_Debugger": the debugger chosen through its action (the
  // debugger front binds it); "Color_Print", "Close_TERVANTO" and
  // "Auto_Correct_Case" set their windows' boxes, which read Settings when
  // they are created.
  const char *debugger = Settings.SimulatorDebugger != 0 ? "actICDDebuggerSelect" : "actSimulator";
  FActions->Action(debugger)->setChecked(true);
  FActions->Trigger(debugger);
  for (QToolBar *bar : {FActions->FileToolBar(), FActions->DebugToolBar()}) bar->setVisible(true);
}

void TfrmMain::SavePlacement() {
  const QRect g = (windowState() & Qt::WindowMaximized) ? normalGeometry() : geometry();
  Settings.Placement = {g.left(), g.top(), g.width(), g.height(), bool(windowState() & Qt::WindowMaximized)};
  Settings.ProgressTop = ProgressTop;
  Settings.ProgressLeft = ProgressLeft;
  Settings.Programmer = ProgrammerKind;
  Settings.ExpandCodeExplorer = ExpandCodeExplorer;
  Settings.LastProgrammed = LastProgrammedFile;
  Settings.LastProgrammedTime = LastProgrammedTime;
  Settings.MultilineComment = CommentStyle;
  if (QAction *sim = FActions->Action("actSimulator")) Settings.SimulatorDebugger = sim->isChecked() ? 0 : 1;
  // A file that exists but could not be read is left as it is (and the
  // user told). The recent devices are added to the list as the file holds
  // it now: another instance may have added its own.
  Settings.Save(FSettingsIni);
}

// --- start-up

void TfrmMain::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  if (FShown) return;
  FShown = true;
  RestorePlacement();
  FormShow();
}

void TfrmMain::FormShow() {
  // 1, 4-6: editor options, option flags, auto-correct pairs and the tool
  // actions from the Preferences.
  if (ApplyPreferencesAtShow) ApplyPreferencesAtShow();
  // 2-5: colour scheme, recent menus, the auto-save timer, auto-correct.
  FPages->FormShow();
  FDefaultLayout = saveState();

  // 7: the device scan.
  TFindFiles &scan = *FDeviceScan;
  scan.FileTypes = "*.zeul";
  scan.FileFound = [this](const std::string &fileName) { DeviceUnitFound(fileName); };
  scan.Finished = [this](TFindFiles *) { StartupScanFinished(); };
  scan.Folder = ExeDir + "Defs/";
  if (std::string defs = ResolveCaseInsensitive(ExeDir + "Defs"); !defs.empty()) scan.Folder = defs;
  // 9: the splash goes up before the scan starts, so its first line is
  // always "Initializing..." however fast the scan reports.
  ShowSplash();
  scan.Start();
  // 8, 10-12: the breakpoint list, the project setup panel, the Preferences'
  // comment groups and the debugger's events join with their windows.
  FActions->UpdateRules();
}

void TfrmMain::ShowSplash() {
  if (FSplash) return;
  FSplash = new TfrmSplash();
  FSplash->show();
  FSplashTimer = FClock.After(SplashInterval, [this] { SplashTick(); });
}

void TfrmMain::SplashTick() {
  if (!FSplash) return;
  if (FSplash->Tag == 1) {
    FSplash->close();
    FSplash->deleteLater();
    FSplash = nullptr;
    return;
  }
  FSplashTimer = FClock.After(SplashInterval, [this] { SplashTick(); });
}

void TfrmMain::DeviceUnitFound(const std::string &fileName) {
  const std::optional<std::string> device = DeviceNameFromUnitFile(fileName);
  if (!device) return;
  // The status line shows the unit being read, repainted at most every
  // 50 ms: one repaint per unit would cost more than the scan itself.
  if (FSplash && (!FSplashPainted || FClock.Now() - FLastSplashPaint >= SplashRepaintInterval)) {
    FSplashPainted = true;
    FLastSplashPaint = FClock.Now();
    FSplash->SetLabel(QStringLiteral("Loading: %1...").arg(QString::fromLocal8Bit(ExtractFileName(fileName).c_str())));
  }
  DeviceList.AddDeviceName(*device);
}

void TfrmMain::StartupScanFinished() {
  if (StartupDone) return;
  // 1: the docking layout.
  FClock.Pump();
  if (!LoadDockLayout(*this, ConfigDir + "DockInfo.ini")) ApplyDefaultLayout();
  // A layout saved by another version, or on a wider screen, may leave the
  // editor a sliver.
  KeepEditorWide();
  FClock.Pump();
  // 2-3: recent devices above the separator.
  DeviceList.InsertRecentDevices(Settings.RecentDevices);
  // 4: the wizard copies the list when it is created.
  // 5
  if (FSplash) FSplash->Tag = 1;
  FActions->FileToolBar()->setVisible(true);
  // 6: the command-line files, else the last project.
  if (!FParameters.empty()) {
    if (!OpenCommandLine(FParameters)) return;
  } else if (SomethingThere(Settings.LastProject) && !SameText(Settings.LastProject, Project->ProjectFile)) {
    OpenFile(Settings.LastProject);
  }
  // 7
  StartupDone = true;
  FActions->UpdateRules();
  emit StartupFinished();
}

void TfrmMain::ApplyDefaultLayout() {
  if (!FDefaultLayout.isEmpty()) restoreState(FDefaultLayout);
}

// --- close

// The project first, then every modified page; a Cancel keeps the window.
bool TfrmMain::FormCloseQuery() {
  if (CloseProjectHandler && CloseProjectHandler() != 0) return false;
  return FPages->CloseQuery();
}

void TfrmMain::FormClose() {
  // The help viewer's windows close with it. The saved layout leaves the
  // editor at least half the window's width.
  KeepCentralHalfWidth(*this);
  SaveDockLayout(*this, ConfigDir + "DockInfo.ini");
}

void TfrmMain::closeEvent(QCloseEvent *event) {
  if (FClosed) {
    event->accept();
    return;
  }
  // The build pumps events and uses the project, the pages and the window:
  // it is cancelled, and the window closes once it has returned.
  if (BuildInProgress) {
    CloseAfterBuild = true;
    if (CancelBuildHandler) CancelBuildHandler();
    event->ignore();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  SavePlacement();
  FClosed = true;
  if (FSplash) FSplash->close();
  event->accept();
  emit Closed();
}
