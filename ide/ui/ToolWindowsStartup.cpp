#include "ToolWindowsStartup.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDockWidget>

#include <filesystem>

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

template <class T>
T *Window(const char *global) {
  return qobject_cast<T *>(StartupWindow(global));
}

bool IsFile(const std::string &path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

void ShowWindow(QWidget *w) {
  w->show();
  w->raise();
  w->activateWindow();
}

void AttachStatistics(TfrmMain &main) {
  auto *stats = Window<TfrmStatistics>("frmStatistics");
  if (!stats) return;
  QAction *a = main.Actions().Action("actViewStatistics");
  a->setCheckable(true);
  main.Actions().Attach(
      "actViewStatistics",
      [&main, stats, a] {
        a->setChecked(true);
        stats->DebugFileName = main.Project->DbgFile;
        stats->DeviceName = main.Project->Device;
        stats->RomSize = main.BuildDriver->RomSize();
        stats->RamSize = main.BuildDriver->RamSize();
        ShowWindow(stats);
      },
      [&main, stats, a] {
        a->setChecked(stats->isVisible());
        return IsFile(main.Project->DbgFile);
      });
}

void AttachEepromEditor(TfrmMain &main) {
  auto *editor = Window<TForm_EEPROM>("Form_EEPROM");
  if (!editor) return;
  editor->Settings = &main.SettingsIni();
  editor->ProjectEeprom = [&main]() -> TProjectEeprom * {
    TProjectActions *project = ProjectActionsOf(main);
    return project ? &project->Eeprom : nullptr;
  };
  if (TProjectActions *project = ProjectActionsOf(main)) project->OnEepromChanged = [editor] { editor->ProjectChanged(); };
  main.Actions().Attach("actEEDump", [editor] { editor->exec(); });
}

void AttachRecursiveBuild(TfrmMain &main) {
  auto *form = Window<TForm5>("Form5");
  if (!form) return;
  main.Actions().Attach("actRecursiveBuild", [form] { ShowWindow(form); });
  auto messages = std::make_shared<std::vector<std::string>>();
  TRecursiveBuildHooks &h = form->Run.Hooks;
  h.OpenFile = [&main](const std::string &f) { main.OpenFile(f); };
  h.BuildProject = [&main, messages](bool all) { return BuildWithMessages(main, all, *messages); };
  h.MessageTexts = [messages] { return *messages; };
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
  h.ProcessMessages = [] { QCoreApplication::processEvents(); };
  h.SetProgressEnabled = [&main](bool on) { main.ProgressEnabled = on; };
}

}  // namespace

void AttachDockToggle(TfrmMain &main, const char *action, const char *global) {
  QDockWidget *dock = main.ToolWindow(global);
  QAction *a = main.Actions().Action(action);
  if (!dock || !a) return;
  a->setCheckable(true);
  a->setChecked(dock->isVisible());
  main.Actions().Attach(action, [dock, a] { dock->setVisible(a->isChecked()); });
  QObject::connect(dock, &QDockWidget::visibilityChanged, a, [dock, a] { a->setChecked(dock->isVisible()); });
}

QWidget *CreateStatistics(TfrmMain &main) { return new TfrmStatistics(main.Presenter()); }
QWidget *CreateAsciiChart(TfrmMain &) { return new TfrmAscii; }
QWidget *CreateAboutBox(TfrmMain &main) {
  return new TAboutF(main.Presenter(), SplashPicture().scaledToWidth(360, Qt::SmoothTransformation));
}
QWidget *CreateSevenSegment(TfrmMain &) { return new TOK7seg; }
QWidget *CreateEepromEditor(TfrmMain &main) { return new TForm_EEPROM(main.Presenter()); }
QWidget *CreateConvertor(TfrmMain &) { return new TfrmConvertor; }
QWidget *CreateTerminal(TfrmMain &main) { return new TfrmTerminal(main.Presenter(), main.ConfigDir + "terminal.ini"); }
QWidget *CreateRecursiveBuild(TfrmMain &main) { return new TForm5(main.Presenter()); }

int32_t BuildWithMessages(TfrmMain &main, bool rebuildAll, std::vector<std::string> &messages) {
  messages.clear();
  const int32_t result = main.BuildProject(rebuildAll);
  if (auto *window = Window<TfrmMessage>("frmMessage"))
    for (int row = 0; row < window->RowCount(); ++row) messages.push_back(window->RowText(row, 2));
  return result;
}

void AttachToolWindows(TfrmMain &main) {
  TActionManager &a = main.Actions();
  AttachDockToggle(main, "actAsciiChart", "frmAscii");
  AttachDockToggle(main, "actViewConvertor", "frmConvertor");
  AttachStatistics(main);
  AttachEepromEditor(main);
  if (auto *seg = Window<TOK7seg>("OK7seg")) a.Attach("act7Seg", [seg] { ShowWindow(seg); });
  if (auto *terminal = Window<TfrmTerminal>("frmTerminal")) a.Attach("actTerminal", [terminal] { ShowWindow(terminal); });
  if (auto *about = Window<TAboutF>("AboutF")) a.Attach("actAbout", [about] { about->exec(); });
  AttachRecursiveBuild(main);
}
