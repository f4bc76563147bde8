/*
 * Constructs the tool windows and connects them to the main window's actions. The Create functions
 * only build a window; AttachToolWindows runs afterwards, finds the windows by their global names
 * and gives the actions their handlers. These handlers keep plain pointers to the windows and a
 * reference to the main window, so both must exist as long as an action can fire. State that
 * outlasts one call, such as the time of the displayed image or the last build's messages, is held
 * in shared pointers captured by the handlers.
 */
#include "ToolWindowsStartup.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <optional>

#include "ActionManager.h"
#include "Art.h"
#include "MainWindow.h"
#include "ProjectActions.h"
#include "ProjectSetup.h"
#include "StartupWindows.h"
#include "compiler/IdeClasses.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/unBuildDriver.h"
#include "tools/ui/EEDump.h"
#include "tools/ui/Terminal.h"
#include "tools/ui/aboutfrm.h"
#include "tools/ui/seg7display.h"
#include "tools/ui/unAscii.h"
#include "tools/ui/unConvertor.h"
#include "tools/ui/unRecursiveBuild.h"
#include "tools/ui/unStats.h"

namespace {

// The cast gives nullptr both for a window that was not created and for one of another class, so
// callers need a single test.
template <class T>
T *Window(const char *global) {
  return qobject_cast<T *>(StartupWindow(global));
}

// The error_code overload makes a missing or unreadable path answer false instead of throwing.
bool IsFile(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// show() does nothing for a window that is already open behind others, hence the raise and the
// activation.
void ShowWindow(QWidget *w) {
  w->show();
  w->raise();
  w->activateWindow();
}

// The modification time of a file; nothing when it cannot be read.
std::optional<std::filesystem::file_time_type> ModifiedAt(const std::string &path) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(path, ec);
  // Two failed readings compare equal, so an image that stays unreadable does not count as
  // changed.
  if (ec) return std::nullopt;
  return t;
}

// Two handlers share `source`: the first runs on the action and shows the window, the second keeps
// an open window in step with the project and answers whether its debug file exists.
void AttachStatistics(TfrmMain &main) {
  auto *stats = Window<TfrmStatistics>("frmStatistics");
  if (!stats) return;
  QAction *a = main.Actions().Action("actViewStatistics");
  a->setCheckable(true);
  // The build the window shows: its image and that image's time.
  auto shown = std::make_shared<std::optional<std::filesystem::file_time_type>>();
  // Copies the inputs and records the image's time together, so the time belongs to the figures on
  // display.
  auto source = [&main, stats, shown] {
    stats->DebugFileName = main.Project->DbgFile;
    stats->DeviceName = main.Project->Device;
    stats->RomSize = main.BuildDriver->RomSize();
    stats->RamSize = main.BuildDriver->RamSize();
    *shown = ModifiedAt(stats->DebugFileName);
  };
  main.Actions().Attach(
      "actViewStatistics",
      [stats, a, source] {
        // Triggering a checkable action flips its mark. This action only shows the window, so a
        // second trigger must not leave it unchecked.
        a->setChecked(true);
        // Shown already: the figures of the build now (the showing itself
        // reads them only as the window appears).
        const bool visible = stats->isVisible();
        // Must come before FormShow and ShowWindow, which work from the fields set here.
        source();
        if (visible) {
          stats->FormShow();
          stats->TreeView1Click();  // no routine selected: no details
        }
        ShowWindow(stats);
      },
      [&main, stats, a, source, shown] {
        // The window shows the open project's last build: the figures of
        // another project's build (or of none, the image gone with a device
        // change) close it; a build of this project since they were read
        // shows its own. (Not while a build writes the image.)
        if (stats->isVisible() && !main.BuildInProgress) {
          const std::string &dbg = main.Project->DbgFile;
          if (!IsFile(dbg) || stats->DebugFileName != dbg) {
            stats->hide();
          } else if (stats->DeviceName != main.Project->Device || *shown != ModifiedAt(dbg)) {
            // Same path but another device or image time, for example 10:00 recorded and 10:05 on
            // disk. Recording the new time here makes the next pass find them equal; otherwise
            // every pass would refill the window and drop the selected routine.
            source();
            stats->FormShow();
            stats->TreeView1Click();  // no routine selected: no details
          }
        }
        // Read after the block above, which may just have hidden the window.
        a->setChecked(stats->isVisible());
        return IsFile(main.Project->DbgFile);
      });
}

void AttachEepromEditor(TfrmMain &main) {
  auto *editor = Window<TForm_EEPROM>("Form_EEPROM");
  if (!editor) return;
  editor->Settings = &main.SettingsIni();
  // The project is looked up at each call, so the editor gets nullptr when there are no project
  // actions.
  editor->ProjectEeprom = [&main]() -> TProjectEeprom * {
    TProjectActions *project = ProjectActionsOf(main);
    return project ? &project->Eeprom : nullptr;
  };
  if (TProjectActions *project = ProjectActionsOf(main)) project->OnEepromChanged = [editor] { editor->ProjectChanged(); };
  // Runs as a modal dialog: the handler returns only once the editor is closed.
  main.Actions().Attach("actEEDump", [editor] { editor->exec(); });
}

void AttachRecursiveBuild(TfrmMain &main) {
  auto *form = Window<TForm5>("Form5");
  if (!form) return;
  main.Actions().Attach("actRecursiveBuild", [form] { ShowWindow(form); });
  // Filled by BuildProject and copied out by MessageTexts, so the texts are those of the latest
  // build, and empty before the first.
  auto messages = std::make_shared<std::vector<std::string>>();
  TRecursiveBuildHooks &h = form->Run.Hooks;
  h.OpenFile = [&main](const std::string &f) { main.OpenFile(f); };
  h.BuildProject = [&main, messages](bool all) { return BuildWithMessages(main, all, *messages); };
  h.MessageTexts = [messages] { return *messages; };
  // Looked up at each use: without the project setup window the device count is 0, the text empty
  // and a selection does nothing.
  auto setup = [] { return Window<TfrmProjectSetup>("frmProjectSetup"); };
  h.DeviceCount = [setup] { return setup() ? int32_t(setup()->cbDeviceName->count()) : 0; };
  h.DeviceText = [setup](int32_t i) {
    return setup() ? setup()->cbDeviceName->itemText(i).toStdString() : std::string();
  };
  h.SelectDevice = [setup](int32_t i) {
    if (setup()) setup()->cbDeviceName->setCurrentIndex(i);
  };
  h.ApplySelectedDevice = [&main] {
    if (TProjectActions *project = ProjectActionsOf(main)) project->ApplySelectedDevice();
  };
  // Keeps the windows responsive during a long run. Other handlers, including those for the user's
  // clicks, can run inside this call.
  h.ProcessMessages = [] { QCoreApplication::processEvents(); };
  h.SetProgressEnabled = [&main](bool on) { main.ProgressEnabled = on; };
}

}  // namespace

namespace {

// Sets an action's check mark when its window is shown or hidden; a
// window hidden with the whole desktop (minimised) keeps it.
class TCheckMarkFollower : public QObject {
public:
  // The window is the parent, so the follower is deleted with it.
  TCheckMarkFollower(QAction *action, QWidget *window) : QObject(window), FAction(action) {
    window->installEventFilter(this);
  }
  bool eventFilter(QObject *, QEvent *event) override {
    const QEvent::Type type = event->type();
    // Spontaneous events come from the window system, such as minimising; only the program's own
    // show and hide calls count.
    if (FAction && !event->spontaneous() && (type == QEvent::Show || type == QEvent::Hide))
      FAction->setChecked(type == QEvent::Show);
    // False passes the event on; true would keep the window from handling it.
    return false;
  }

private:
  // Becomes null if the action is destroyed before the window.
  QPointer<QAction> FAction;
};

}  // namespace

void CheckMarkFollows(QAction *action, QWidget *window) {
  if (!action || !window) return;
  action->setCheckable(true);
  // The filter sees only later events, so the present state is set by hand.
  action->setChecked(window->isVisible());
  new TCheckMarkFollower(action, window);
}

void AttachDockToggle(TfrmMain &main, const char *action, const char *global) {
  QDockWidget *dock = main.ToolWindow(global);
  QAction *a = main.Actions().Action(action);
  if (!dock || !a) return;
  a->setCheckable(true);
  a->setChecked(dock->isVisible());
  // Qt flips the mark before the handler runs: from unchecked, a click makes isChecked() true and
  // the dock is shown.
  main.Actions().Attach(action, [dock, a] { dock->setVisible(a->isChecked()); });
  // The signal also fires with false when the dock's tab is merely deselected. Asking isVisible()
  // instead keeps the mark for a dock lying behind another tab.
  QObject::connect(dock, &QDockWidget::visibilityChanged, a, [dock, a] { a->setChecked(dock->isVisible()); });
}

QWidget *CreateStatistics(TfrmMain &main) { return new TfrmStatistics(main.Presenter()); }
QWidget *CreateAsciiChart(TfrmMain &) { return new TfrmAscii; }
QWidget *CreateAboutBox(TfrmMain &main) {
  // The height follows the width: an 800 by 400 picture becomes 360 by 180.
  return new TAboutF(main.Presenter(), SplashPicture().scaledToWidth(360, Qt::SmoothTransformation));
}
QWidget *CreateSevenSegment(TfrmMain &) { return new TOK7seg; }
QWidget *CreateEepromEditor(TfrmMain &main) { return new TForm_EEPROM(main.Presenter()); }
QWidget *CreateConvertor(TfrmMain &) { return new TfrmConvertor; }
// The name is appended directly, so ConfigDir must end with a separator.
QWidget *CreateTerminal(TfrmMain &main) { return new TfrmTerminal(main.Presenter(), main.ConfigDir + "terminal.ini"); }
QWidget *CreateRecursiveBuild(TfrmMain &main) { return new TForm5(main.Presenter()); }

int32_t BuildWithMessages(TfrmMain &main, bool rebuildAll, std::vector<std::string> &messages) {
  // Cleared first, so without a messages window the caller gets an empty list and not the previous
  // build's texts.
  messages.clear();
  const int32_t result = main.BuildProject(rebuildAll);
  if (auto *window = Window<TfrmMessage>("frmMessage"))
    for (int row = 0; row < window->RowCount(); ++row) messages.push_back(window->RowText(row, 2));
  return result;
}

// Call it once all start-up windows exist: each is looked up here, and one created later would get
// no handler.
void AttachToolWindows(TfrmMain &main) {
  TActionManager &a = main.Actions();
  AttachDockToggle(main, "actAsciiChart", "frmAscii");
  AttachDockToggle(main, "actViewConvertor", "frmConvertor");
  AttachStatistics(main);
  AttachEepromEditor(main);
  if (auto *seg = Window<TOK7seg>("OK7seg")) a.Attach("act7Seg", [seg] { ShowWindow(seg); });
  if (auto *terminal = Window<TfrmTerminal>("frmTerminal")) a.Attach("actTerminal", [terminal] { ShowWindow(terminal); });
  // The about box is modal, unlike the two windows above, which stay open beside the main window.
  if (auto *about = Window<TAboutF>("AboutF")) a.Attach("actAbout", [about] { about->exec(); });
  AttachRecursiveBuild(main);
}
