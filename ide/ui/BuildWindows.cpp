#include "BuildWindows.h"

#include <QAction>
#include <QCoreApplication>
#include <QDockWidget>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <filesystem>
#include <set>

#include "ActionManager.h"
#include "DebuggerFront.h"
#include "EditorPages.h"
#include "MainWindow.h"
#include "ProjectActions.h"
#include "ProjectSetup.h"
#include "StartupWindows.h"
#include "compiler/IdeClasses.h"
#include "debugger/ui/HistoryWindow.h"
#include "debugger/ui/MemoryWindows.h"
#include "editor/ui/CodeEditor.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/unBuildDriver.h"
#include "ide/unProgrammerLaunch.h"
#include "platform/FileDate.h"
#include "platform/MemoryTrim.h"
#include "platform/Presenter.h"
#include "platform/TRegistry.h"

namespace fs = std::filesystem;

namespace {
QString Local(const std::string &s) { return QString::fromLocal8Bit(s.c_str()); }

bool IsFile(const std::string &path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// The dock that holds a start-up window, by the window's global name.
QDockWidget *DockOf(TfrmMain &main, const char *global) { return main.ToolWindow(QString::fromUtf8(global)); }
}  // namespace

// --- the progress window

TfrmProgress::TfrmProgress(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(QStringLiteral("Progress"));
  setModal(false);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(4);
  JvLabel1 = new QLabel(QStringLiteral("Initializing..."), this);
  JvLabel1->setObjectName(QStringLiteral("JvLabel1"));
  JvXPProgressBar1 = new QProgressBar(this);
  JvXPProgressBar1->setObjectName(QStringLiteral("JvXPProgressBar1"));
  JvXPProgressBar1->setRange(0, 100);
  JvXPProgressBar1->setValue(0);
  JvXPProgressBar1->setTextVisible(false);
  JvXPProgressBar1->setFixedHeight(14);
  JvXPButton1 = new QPushButton(QStringLiteral("Cancel"), this);
  JvXPButton1->setObjectName(QStringLiteral("JvXPButton1"));
  JvXPButton1->setAutoDefault(false);
  connect(JvXPButton1, &QPushButton::clicked, this, [this] { JvXPButton1Click(); });
  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(JvXPButton1);
  buttons->addStretch();
  layout->addWidget(JvLabel1);
  layout->addWidget(JvXPProgressBar1);
  layout->addLayout(buttons);
  setFixedSize(234, 80);
}

void TfrmProgress::reject() { JvXPButton1Click(); }

// --- starting a program

bool StartDetachedProgram(const std::string &program, const std::vector<std::string> &args, std::string &error) {
  QProcess process;
  process.setProgram(Local(program));
  QStringList list;
  for (const std::string &a : args) list << Local(a);
  process.setArguments(list);
  qint64 pid = 0;
  if (process.startDetached(&pid)) return true;
  error = process.errorString().toLocal8Bit().toStdString();
  if (error.empty()) error = "The program could not be started.";
  return false;
}

// --- the build actions

TBuildActions::TBuildActions(TfrmMain &main, TfrmMessage &messages)
    : QObject(&main), FMain(main), FMessages(messages) {
  setObjectName(QStringLiteral("BuildActions"));
  ProgramDir = QCoreApplication::applicationDirPath().toLocal8Bit().toStdString();
  FMain.BuildProjectHandler = [this](bool rebuildAll) { return BuildProject(rebuildAll); };
  FMain.CancelBuildHandler = [this] { CancelBuild(); };
  FMain.Actions().Refuse = [this](const std::string &action) {
    return FMain.BuildInProgress && RefusedWhileBuilding(action);
  };
  AttachActions();
}

bool TBuildActions::RefusedWhileBuilding(const std::string &action) {
  static const std::set<std::string> refused = {
      "actBuild",       "actDobuildAll",    "actBuildAndRun",        "actTervantoProgrammer", "actCloseProject",
      "actNewProject",  "actOpenProject",   "actEditProject",        "actSaveProjectAs",      "actOptions",
      "actStartDebugger", "actRecursiveBuild", "actNewFilterProject"};
  return refused.count(action) != 0;
}

void TBuildActions::AttachActions() {
  TActionManager &a = FMain.Actions();
  auto projectOpen = [this] { return !FMain.Project->ProjectName.empty() && !FMain.BuildInProgress; };
  auto simulator = [this] {
    QAction *sim = FMain.Actions().Action("actSimulator");
    return !sim || sim->isChecked();
  };
  a.Attach("actBuild", [this] { BuildAction(false, false); }, projectOpen);
  a.Attach("actDobuildAll", [this] { BuildAction(true, false); }, projectOpen);
  a.Attach("actBuildAndRun", [this] { BuildAction(false, true); }, [projectOpen, simulator] {
    if (!projectOpen()) return false;
    if (simulator()) return true;
    // With the in-circuit debugger no build may replace the program of a
    // session: the build type group is locked while one runs.
    auto *setup = qobject_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"));
    return !setup || setup->rgBuildType->isEnabled();
  });
  a.Attach("actTervantoProgrammer", [this] { LaunchProgrammer(); },
           [this, simulator] { return !(FMain.SessionActive && !simulator()); });
  a.Attach("actViewHistory", [this] { ToggleHistory(); },
           [this, simulator] { return FMain.SessionActive && simulator(); });
}

void TBuildActions::Pump() {
  FPumpedAt = FMain.Clock().Now();
  QCoreApplication::processEvents();
}

void TBuildActions::PumpWhenDue() {
  if (++FRowsUnclocked < ClockStride) return;
  FRowsUnclocked = 0;
  if (FMain.Clock().Now() - FPumpedAt >= ProgressInterval) Pump();
}

namespace {
// A text on one line: its line ends become blanks.
std::string OneLine(std::string text) {
  for (const char *eol : {"\r\n", "\n", "\r"})
    for (size_t p; (p = text.find(eol)) != std::string::npos;) text.replace(p, std::strlen(eol), " ");
  return text;
}
}  // namespace

void TBuildActions::BuildAction(bool rebuildAll, bool program) {
  if (FMain.BuildInProgress) return;
  auto *progress = new TfrmProgress(&FMain);
  progress->move(FMain.ProgressLeft, FMain.ProgressTop);
  FProgress = progress;
  const int32_t result = BuildProject(rebuildAll);
  if (program && result == 0) LaunchProgrammer();
  SelectFirstError();
  FMain.ProgressLeft = progress->x();
  FMain.ProgressTop = progress->y();
  FProgress = nullptr;
  delete progress;
  Pump();
}

int32_t TBuildActions::BuildProject(bool rebuildAll) {
  if (FMain.BuildInProgress || !FMain.Project || FMain.Project->ProjectName.empty()) return 1;
  TBuildDriver &d = *FMain.BuildDriver;
  d.Project = FMain.Project.get();
  d.GenerateBin = FMain.GenerateBin;
  d.GenerateList = (FMain.OptionFlags & OptionGenerateList) != 0;
  if (TProjectActions *project = ProjectActionsOf(FMain)) {
    d.UseEeprom = project->Eeprom.IsUsed;
    d.EepromData = project->Eeprom.Data;
  }
  d.SaveAll = [this] {
    TEditorPages &pages = FMain.Pages();
    // A page left unsaved stops the build only when the build could read
    // the old text of its file: a page without a file does too (a Save As
    // cancelled), but not one where no file stands any more (a folder took
    // its place, the file went): the build reads nothing of it, and goes on
    // with a word in the messages window, no box.
    const auto noFileStands = [](const TfrmCodeEditor &e) {
      std::error_code ec;
      const auto there = e.FullPath.empty() ? std::filesystem::file_type::none
                                            : std::filesystem::status(e.FullPath, ec).type();
      return !(e.FullPath.empty() || there == std::filesystem::file_type::regular ||
               (ec && there != std::filesystem::file_type::not_found));
    };
    int32_t result = pages.SaveAll(noFileStands);
    if (result > 0) {
      std::vector<const TfrmCodeEditor *> unread;
      bool modified = false, blocking = false;
      for (int i = 0; i < pages.PageCount(); ++i) {
        const TfrmCodeEditor *e = pages.Page(i) ? pages.Page(i)->CodeEditor : nullptr;
        if (!e || !e->Modified()) continue;
        modified = true;
        if (noFileStands(*e))
          unread.push_back(e);
        else
          blocking = true;
      }
      if (modified && !blocking) {
        result -= 1;
        if (result == 0)
          for (const TfrmCodeEditor *e : unread) {
            auto m = std::make_unique<TErrorStructure>();
            m->Kind = mkWarning;
            m->FileName = e->FullPath;
            m->Text = "\"" + e->FullPath + "\" is not saved" + (e->SaveError().empty() ? "" : " (" + OneLine(e->SaveError()) + ")") +
                      "; no file stands there for the build to read";
            BuildMessage(std::move(m));
          }
      }
    }
    // The build compiles the pages as they stand: the breakpoints' keys
    // become the lines the pages show.
    if (TDebuggerFront *front = DebuggerFrontOf(FMain); front && result == 0) front->PagesBuilt();
    return result;
  };
  d.UnsavedText = [this] {
    // One line: each file that stays unsaved, with the reason its save gave.
    const auto oneLine = OneLine;
    std::string what;
    auto add = [&what](const std::string &item) { what += (what.empty() ? "" : "; ") + item; };
    TEditorPages &pages = FMain.Pages();
    for (int i = 0; i < pages.PageCount(); ++i) {
      const TfrmCodeEditor *e = pages.Page(i) ? pages.Page(i)->CodeEditor : nullptr;
      if (!e || !e->Modified()) continue;
      const std::string name = e->FullPath.empty() ? pages.Page(i)->Caption : e->FullPath;
      add("\"" + name + "\" is not saved" + (e->SaveError().empty() ? "" : " (" + oneLine(e->SaveError()) + ")"));
    }
    if (FMain.Project && FMain.Project->Modified) {
      const TProjectActions *project = ProjectActionsOf(FMain);
      add(project && !project->SaveError.empty() ? oneLine(project->SaveError)
                                                 : "\"" + FMain.Project->ProjectFile + "\" is not saved");
    }
    return what;
  };
  d.OnMessageBox = [this](const std::string &text) { FMain.Presenter().MessageDlg(text, TMsgKind::Error, mbOK); };
  d.OnStarted = [this] { BuildStarted(); };
  d.OnMessage = [this](std::unique_ptr<TErrorStructure> message) { BuildMessage(std::move(message)); };
  d.OnProgress = [this](const std::string &text, int32_t position, int32_t maximum, bool &cancel) {
    BuildProgress(text, position, cancel, maximum);
  };
  FCancelRequested = false;
  FProgressShown = FStagePending = false;
  FReportsUnclocked = FRowsUnclocked = 0;
  int32_t result;
  {
    // No trim of freed memory while the build allocates: it would hold
    // every allocation of the build up (the editor's parse asks for one).
    TTrimHold noTrim;
    result = d.BuildProject(rebuildAll);
  }
  const bool started = FMain.BuildInProgress;
  FMain.BuildInProgress = false;
  if (started) {
    FMain.CompiledMark = result == 0;
    FMain.ProgrammedMark = false;
  }
  if (QWidget *setup = StartupWindow("frmProjectSetup")) setup->setEnabled(true);
  if (FProgress) FProgress->close();
  Pump();
  FMain.StateChanged();
  if (FMain.CloseAfterBuild) {
    FMain.CloseAfterBuild = false;
    QTimer::singleShot(0, &FMain, [main = &FMain] { main->close(); });
  }
  return result;
}

// The build has passed its clock check: it owns the project from here on.
void TBuildActions::BuildStarted() {
  FMain.BuildInProgress = true;
  FMain.CompiledMark = FMain.ProgrammedMark = false;
  if (TProjectActions *project = ProjectActionsOf(FMain)) project->ApplyBuildType();
  ClearMessages();
  // The build's report is read in the messages window.
  if (QDockWidget *dock = DockOf(FMain, "frmMessage"); dock && !dock->isVisible()) dock->show();
  if (QWidget *setup = StartupWindow("frmProjectSetup")) setup->setEnabled(false);
  FMain.StateChanged();
}

namespace {
bool EndsStage(char c) { return c == ' ' || c == ':' || c == '.'; }
// The stage of a progress text: its first word ("Compiling", "Linking").
std::string_view ProgressStage(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && !EndsStage(text[n])) ++n;
  return text.substr(0, n);
}
// True when `text` is of `stage` (a report per item of a stage asks this).
bool OfStage(std::string_view text, std::string_view stage) {
  return text.size() >= stage.size() && text.compare(0, stage.size(), stage) == 0 &&
         (text.size() == stage.size() || EndsStage(text[stage.size()]));
}
}  // namespace

void TBuildActions::BuildProgress(const std::string &text, int32_t position, bool &cancel, int32_t maximum) {
  if (!FMain.ProgressEnabled) {
    if (OnProgressReport) OnProgressReport(text);
    cancel = cancel || FCancelRequested;
    return;
  }
  // The window shows the report a few times a second, and a new stage soon
  // after it begins, however many items or stages a build reports (a
  // report per routine of a large program, or a new stage per unit of a
  // project of many, made the build wait for the window's repaints and
  // pumps).
  const bool newStage = FProgressShown && !OfStage(text, FProgressStage);
  FStagePending = FStagePending || newStage;
  bool due = !FProgressShown;
  TMicros now = 0;
  if (due || FStagePending || ++FReportsUnclocked >= ClockStride) {
    FReportsUnclocked = 0;
    now = FMain.Clock().Now();
    due = due || now - FProgressShownAt >= (FStagePending ? StageInterval : ProgressInterval);
  }
  // A new stage's text goes to the label at once (the label paints it at
  // the next pump); the bar repaints and the queue is pumped when due.
  if (due || newStage) {
    FProgressStage = ProgressStage(text);
    if (FProgress) FProgress->JvLabel1->setText(Local(text));
  }
  if (due) {
    FProgressShown = true;
    FStagePending = false;
    FProgressShownAt = now;
    const int bar = maximum == 0 ? position : int(int64_t(position) * 100 / maximum);
    if (FProgress) FProgress->JvXPProgressBar1->setValue(std::clamp(bar, 0, 100));
  }
  if (OnProgressReport) OnProgressReport(text);
  cancel = cancel || FCancelRequested || (FProgress && FProgress->Cancelled);
  if (cancel) {
    if (FProgress) FProgress->close();
    Pump();
  } else if (due) {
    if (FProgress && FProgress->isHidden()) FProgress->show();
    Pump();
  }
}

void TBuildActions::BuildMessage(std::unique_ptr<TErrorStructure> message) {
  if (!message) return;
  message->Text = MessageDisplayText(message->Text);
  const std::string caption = MessagePositionText(message->Position);
  FMessages.AddMessage(std::move(message), caption);
  PumpWhenDue();
}

void TBuildActions::ClearMessages() { FMessages.ClearMessages(); }

void TBuildActions::SelectFirstError() {
  try {
    for (int row = 0; row < FMessages.RowCount(); ++row) {
      const TErrorStructure *message = FMessages.Message(row);
      if (!message) continue;
      if (message->Kind == mkError) {
        FMessages.SelectRow(row);
        FMessages.MessagesListDblClick();
        return;
      }
      if (message->Kind == mkSuccess) {
        FMessages.ScrollToRow(FMessages.RowCount() - 1);
        return;
      }
    }
  } catch (const std::exception &) {
  }
}

void TBuildActions::CancelBuild() {
  FCancelRequested = true;
  if (FProgress) FProgress->Cancelled = true;
}

void TBuildActions::LaunchProgrammer() {
  const TProjectInfo &p = *FMain.Project;
  TRegistry registry;
  const std::string program = FindProgrammerProgram(registry, p.Device, FMain.ProgrammerKind, ProgramDir);
  std::vector<std::string> args;
  std::string hex;
  if (!p.ProjectName.empty()) {
    std::error_code ec;
    hex = fs::absolute(p.HexFile, ec).string();
    args = ProgrammerArguments(hex, p.Device, FMain.BuildDriver->McuInfo.IcdBuild(), FMain.Settings.CloseTervanto);
  }
  // A programmer that has no such device would only say so: the user
  // hears it here, and nothing is marked programmed.
  if (const std::string refusal = ProgrammerRefusal(program, p.Device); !refusal.empty()) {
    FMain.Presenter().MessageDlg(refusal, TMsgKind::Error, mbOK);
    FMain.StateChanged();
    return;
  }
  std::string error;
  if (!StartProgram(program, args, error)) {
    FMain.Presenter().MessageDlg("Could not start \"" + program + "\".\r\n" + error, TMsgKind::Error, mbOK);
    return;
  }
  FMain.ProgrammedMark = true;
  Pump();
  if (IsFile(hex)) {
    FMain.LastProgrammedFile = hex;
    FMain.LastProgrammedTime = FileAge(hex);
  }
  FMain.StateChanged();
}

TfrmHistory *TBuildActions::History() const { return qobject_cast<TfrmHistory *>(StartupWindow("frmHistory")); }

void TBuildActions::ToggleHistory() {
  QAction *action = FMain.Actions().Action("actViewHistory");
  TfrmHistory *history = History();
  if (!history || !action) return;
  if (QDockWidget *dock = DockOf(FMain, "frmHistory")) dock->setVisible(action->isChecked());
  if (auto *ram = qobject_cast<TfrmWatchRAMPIC *>(StartupWindow("frmWatchRAMPIC")))
    ram->SetHistoryEditor(history->mHistory);
}

// --- start-up windows

TBuildActions *BuildActionsOf(TfrmMain &main) { return main.findChild<TBuildActions *>(); }

QWidget *CreateMessages(TfrmMain &main) {
  auto *messages = new TfrmMessage;
  messages->FindOnSearchPath = [&main](const std::string &name) { return main.Project->FindOnSearchPath(name); };
  messages->OpenFile = [&main](const std::string &path) {
    main.OpenFile(path);
    return main.Pages().ActiveEditor();
  };
  new TBuildActions(main, *messages);
  return messages;
}

QWidget *CreateHistory(TfrmMain &main) {
  auto *history = new TfrmHistory;
  history->SchemeFile = main.ConfigDir + main.Pages().ColourSchemeName() + ".col";
  history->OnClose = [&main] {
    if (QAction *action = main.Actions().Action("actViewHistory")) action->setChecked(false);
  };
  return history;
}
