#include "StartupWindows.h"

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "Art.h"
#include "BuildWindows.h"
#include "CodeModelWindows.h"
#include "DebuggerFront.h"
#include "GotoLine.h"
#include "HelpViewer.h"
#include "IcdActions.h"
#include "IdeSingleInstance.h"
#include "KeptPages.h"
#include "MainWindow.h"
#include "PreferencesActions.h"
#include "PrintPreview.h"
#include "ProjectActions.h"
#include "QtClock.h"
#include "SearchActions.h"
#include "ToolWindowsStartup.h"
#include "ViewActions.h"
#include "debugger/ui/MemoryWindows.h"
#include "debugger/ui/SmallWindows.h"
#include "debugger/ui/WatchValuesWindow.h"
#include "QtPresenter.h"
#include "ide/unIdeFolders.h"
#include "platform/UserFolders.h"
#include "platform/Clock.h"
#include "platform/PathUtils.h"
#include "platform/SettingsFiles.h"
#include "platform/TRegistry.h"

namespace {
using K = TStartupKind;
QWidget *CreateGotoLine(TfrmMain &main) { return new TfrmGotoLine(&main); }
// The debug windows (their sessions are bound when a debugger starts).
QWidget *CreateViewBreakPoints(TfrmMain &) { return new TfrmViewBreakPoints; }
QWidget *CreateWatchClock(TfrmMain &main) { return new TfrmWatchClock(main.Presenter()); }
QWidget *CreateWatchValues(TfrmMain &main) { return new TfrmWatchValues(main.Presenter()); }
QWidget *CreateEeprom(TfrmMain &) { return new TfrmEEPROM; }
QWidget *CreateWatchCode(TfrmMain &main) { return new TfrmWatchCode(main.Presenter()); }
QWidget *CreateWatchRam(TfrmMain &) { return new TfrmWatchRAMPIC; }
constexpr auto L = Qt::LeftDockWidgetArea, R = Qt::RightDockWidgetArea, B = Qt::BottomDockWidgetArea;
constexpr auto NoArea = Qt::NoDockWidgetArea;

std::map<std::string, QPointer<QWidget>> &Globals() {
  static std::map<std::string, QPointer<QWidget>> globals;
  return globals;
}
}  // namespace

// The "Warning" dialog about a lost line, which no operation shows, is not
// built; its number stays free.
// clang-format off
const TStartupWindow StartupWindowRows[] = {
  {1, "TfrmMain", "frmMain", K::Main, nullptr, NoArea, true},
  {2, "TfrmCodeEditor", "frmCodeEditor", K::Dialog, nullptr, NoArea, false},
  {3, "TfrmOptionsDlg", "frmOptionsDlg", K::Dialog, CreateOptionsDlg, NoArea, false},
  {4, "TfrmWizard", "frmWizard", K::Dialog, CreateWizard, NoArea, false},
  {5, "TfrmGotoLine", "frmGotoLine", K::Dialog, CreateGotoLine, NoArea, false},
  {6, "TPageSetupDlg", "PageSetupDlg", K::Dialog, CreatePageSetup, NoArea, false},
  {7, "TfrmPrintPreview", "frmPrintPreview", K::Dialog, CreatePrintPreview, NoArea, false},
  {8, "TfrmViewBreakPoints", "frmViewBreakPoints", K::ToolWindow, CreateViewBreakPoints, R, false},
  {9, "TfrmStatistics", "frmStatistics", K::Dialog, CreateStatistics, NoArea, false},
  {10, "TfrmAscii", "frmAscii", K::ToolWindow, CreateAsciiChart, R, false},
  {11, "TAboutF", "AboutF", K::Dialog, CreateAboutBox, NoArea, false},
  {12, "TOK7seg", "OK7seg", K::Dialog, CreateSevenSegment, NoArea, false},
  {13, "TfrmProcsList", "frmProcsList", K::Dialog, CreateRoutineList, NoArea, false},
  {14, "TForm_EEPROM", "Form_EEPROM", K::Dialog, CreateEepromEditor, NoArea, false},
  {15, "TfrmWatchClock", "frmWatchClock", K::ToolWindow, CreateWatchClock, R, false},
  {16, "TfrmConvertor", "frmConvertor", K::ToolWindow, CreateConvertor, R, false},
  {17, "TCeForm", "CeForm", K::ToolWindow, CreateCodeExplorer, L, true},
  {18, "TfrmTerminal", "frmTerminal", K::Dialog, CreateTerminal, NoArea, false},
  {19, "TfrmProjectSetup", "frmProjectSetup", K::ToolWindow, CreateProjectSetup, L, true},
  {20, "TfrmWatchValues", "frmWatchValues", K::ToolWindow, CreateWatchValues, R, false},
  {21, "TfrmEditWatch", "frmEditWatch", K::Dialog, nullptr, NoArea, false},
  {22, "TfrmFind", "frmFind", K::ToolWindow, CreateFindResults, B, false},
  {23, "TFindTextFrm", "FindTextFrm", K::Dialog, CreateFindText, NoArea, false},
  {24, "TfrmMessage", "frmMessage", K::ToolWindow, CreateMessages, B, true},
  {25, "TfrmHistory", "frmHistory", K::ToolWindow, CreateHistory, B, false},
  {26, "TForm5", "Form5", K::Dialog, CreateRecursiveBuild, NoArea, false},
  {27, "TfrmEEPROM", "frmEEPROM", K::ToolWindow, CreateEeprom, R, false},
  {28, "TfrmWatchCode", "frmWatchCode", K::ToolWindow, CreateWatchCode, R, false},
  {29, "TForm_USB", "Form_USB", K::Link, nullptr, NoArea, false},
  {30, "TfrmWatchRAMPIC", "frmWatchRAMPIC", K::ToolWindow, CreateWatchRam, R, false},
  {32, "TForm_ICD18FJ", "Form_ICD18FJ", K::Link, nullptr, NoArea, false},
  {33, "TForm_ICD16F", "Form_ICD16F", K::Link, nullptr, NoArea, false},
  {34, "TForm_ICD18F", "Form_ICD18F", K::Link, nullptr, NoArea, false},
  {35, "TForm_DEV_Files", "Form_DEV_Files", K::Link, nullptr, NoArea, false},
  {36, "TForm_Dbg", "Form_Dbg", K::Link, nullptr, NoArea, false},
};
// clang-format on
const int StartupWindowRowCount = int(sizeof StartupWindowRows / sizeof StartupWindowRows[0]);

std::vector<TStartupWindow> DefaultStartupWindows() {
  return {StartupWindowRows, StartupWindowRows + StartupWindowRowCount};
}

QWidget *StartupWindow(const std::string &global) {
  auto it = Globals().find(global);
  return it == Globals().end() ? nullptr : it->second.data();
}

// Tool windows that share one place as tabs (the window, the one it joins):
// the search results, the messages and the history each get the whole
// bottom; the memory dumps, the small debugger windows and the converters
// each take one place on the right rather than a strip of its height.
const std::pair<const char *, const char *> ToolWindowTabs[] = {
    {"frmMessage", "frmFind"},        {"frmHistory", "frmFind"},
    {"frmWatchClock", "frmViewBreakPoints"}, {"frmConvertor", "frmAscii"},
    {"frmWatchCode", "frmEEPROM"},    {"frmWatchRAMPIC", "frmEEPROM"},
};

TfrmMain *CreateStartupWindows(const TIdeContext &context, const std::vector<TStartupWindow> &rows) {
  Globals().clear();
  auto *main = new TfrmMain(context);
  Globals()["frmMain"] = main;
  for (const TStartupWindow &row : rows) {
    if (row.Kind == TStartupKind::Main || !row.Create) continue;
    QWidget *w = row.Create(*main);
    if (!w) continue;
    if (row.Kind == TStartupKind::ToolWindow) {
      main->AddToolWindow(QString::fromUtf8(row.Global), w, row.Area, row.Visible);
    } else if (!w->parent()) {
      w->setParent(main, w->windowFlags() | Qt::Window);  // freed with the main window
    }
    Globals()[row.Global] = w;
  }
  for (const auto &[window, joins] : ToolWindowTabs) {
    QDockWidget *dock = main->ToolWindow(QString::fromUtf8(window)), *place = main->ToolWindow(QString::fromUtf8(joins));
    if (dock && place && main->dockWidgetArea(dock) == main->dockWidgetArea(place)) main->tabifyDockWidget(place, dock);
  }
  AttachToolWindows(*main);
  AttachViewActions(*main);
  AttachDebuggerFront(*main);
  AttachIcdActions(*main, context.SimulateIcd);
  new TIdeHelp(*main);
  AttachKeptPages(*main);
  return main;
}

void AttachCommandLine(TIdeInstance &instance, TfrmMain &main) {
  instance.Clock = &main.Clock();
  // Once the start-up has opened its own files; not inside a question or a
  // dialog (a project opened there would replace the one the question is
  // about), nor while a build uses the project.
  instance.Ready = [&main] {
    return main.StartupDone && !QApplication::activeModalWidget() && !main.BuildInProgress;
  };
  instance.OnCommandLine = [&main](const std::vector<std::string> &paths) {
    if (!main.OpenCommandLine(paths)) return;
    main.raise();
    main.activateWindow();
  };
}

const char *const IdeNotAnsweringText =
    "kolvaIDE is running but does not answer: it is busy or blocked. This start ends without opening "
    "anything; start it again once kolvaIDE answers.";

std::string KolvaIdeUsage() {
  return "Usage: kolvaIDE [--simulate] [FILE...]\n"
         "  FILE...     projects (.zuv) and files (units .zeul, listings .asm) to open;\n"
         "              without one, the last project opens again when the\n"
         "              Preferences say so\n"
         "  --simulate  the in-circuit debugger runs on the simulated debugger\n"
         "  --help      shows this text\n"
         "While kolvaIDE runs, a second start hands its files to the running\n"
         "window, which opens them, and ends; when the running window does not\n"
         "answer, the second start says so and ends with status 1.\n";
}

int KolvaIdeMain(int argc, char **argv) {
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--help") {
      std::fputs(KolvaIdeUsage().c_str(), stdout);
      return 0;
    }
  // The folders that ended runs left in place of their settings or cache.
  RemoveStaleFallbackFolders();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(IdeProgramName));
  QGuiApplication::setDesktopFileName(QString::fromUtf8(IdeProgramName));
  QApplication::setWindowIcon(ProgramIcon());
  QApplication::setQuitOnLastWindowClosed(false);

  TQtClockDriver clockDriver(SystemClock());
  TQtPresenter presenter;
  std::vector<std::string> args;
  bool simulate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--simulate")
      simulate = true;
    else
      args.push_back(argv[i]);
  }

  TIdeContext context;
  context.SimulateIcd = simulate;
  context.Presenter = &presenter;
  context.DataRoot = DataRoot();
  context.ConfigDir = IdeConfigDir();
  context.Parameters = AbsoluteParameters(args, QDir::currentPath().toStdString());
  // A second start hands its files to the running instance and ends. One
  // that holds the socket but does not answer keeps it: this start says so
  // and ends, so that two never write the same settings.
  TIdeInstance instance(context.ConfigDir);
  for (int attempt = 1;; ++attempt) {
    const TIdeInstance::THandOver handed = instance.HandToRunning(context.Parameters);
    if (handed == TIdeInstance::THandOver::Handed) return 0;
    // Another start may have taken the socket between the two steps: it
    // is asked in turn.
    const bool listening = handed == TIdeInstance::THandOver::NoneRunning && instance.Listen();
    if (listening) break;
    if (handed == TIdeInstance::THandOver::NoneRunning && !instance.HeldByAnother()) {
      std::fprintf(stderr, "kolvaIDE: runs without handing files between its starts: %s\n",
                   instance.NoSocketReason().c_str());
      break;
    }
    if (handed == TIdeInstance::THandOver::NoAnswer || attempt == 3) {
      std::fprintf(stderr, "kolvaIDE: %s\n", IdeNotAnsweringText);
      const QString platform = QGuiApplication::platformName();
      if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        presenter.MessageDlg(IdeNotAnsweringText, TMsgKind::Error, mbOK, IdeProgramName);
      return 1;
    }
  }
  // Settings that cannot be kept are said once, on standard error and in a
  // box: one like any other while the window runs, one beside the window
  // during the start-up (which goes on). The files are looked at now, so
  // that the user hears of it before anything is lost.
  QPointer<TfrmMain> window;
  OnSettingsNotSaved([&presenter, &window](const std::string &text) {
    std::fprintf(stderr, "kolvaIDE: %s\n", text.c_str());
    if (window && window->StartupDone) {
      presenter.MessageDlg(text, TMsgKind::Warning, mbOK);
      return;
    }
    QTimer::singleShot(0, qApp, [&window, text] {
      auto *box = new QMessageBox(QMessageBox::Warning, MessageCaption(TMsgKind::Warning),
                                  QString::fromLocal8Bit(text.c_str()), QMessageBox::Ok, window);
      box->setObjectName(QStringLiteral("SettingsNotSaved"));
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->setWindowModality(Qt::NonModal);
      box->show();
    });
  });
  SeedUserFiles(context.DataRoot, context.ConfigDir);
  CheckSettingsFile(context.ConfigDir + "settings.ini") && CheckSettingsFile(TRegistry().FileName());

  std::unique_ptr<TfrmMain> main(CreateStartupWindows(context, DefaultStartupWindows()));
  window = main.get();
  presenter.SetParent(main.get());
  AttachCommandLine(instance, *main);
  // A logout or a closed terminal keeps the modified pages' text.
  new TEndOnSignal(*main);

  const char *exitAfter = std::getenv("KOLVA_IDE_EXIT_AFTER_STARTUP");
  if (exitAfter && std::string(exitAfter) == "1") {
    QObject::connect(main.get(), &TfrmMain::StartupFinished, main.get(), [&main] {
      std::fprintf(stderr, "kolvaIDE: start-up finished, %d devices listed from %s\n", main->DeviceList.Count(),
                   main->ExeDir.c_str());
      QTimer::singleShot(0, main.get(), [&main] { main->close(); });
    });
  }
  // The program ends when the main window has closed.
  QObject::connect(main.get(), &TfrmMain::Closed, &app, &QApplication::quit, Qt::QueuedConnection);
  main->show();
  const int rc = app.exec();
  main.reset();
  OnSettingsNotSaved(nullptr);
  return rc;
}
