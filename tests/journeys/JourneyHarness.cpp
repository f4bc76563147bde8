#include "JourneyHarness.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "editor/ui/CodeEditor.h"
#include "editor/ui/EditorSearch.h"
#include "editor/ui/MessagesWindow.h"
#include "ide/ui/MainWindow.h"
#include "ide/ui/StartupWindows.h"
#include "ide/unProgrammerLaunch.h"
#include "platform/TRegistry.h"
#include "programmer/unTervanto.h"

namespace fs = std::filesystem;

namespace {
TJourney *Current = nullptr;

// Runs inside the application's constructor: from then on one timer
// watches for message boxes and another starts the script once the
// start-up has finished. (A timer does not fire again while its own
// handler runs, so the watch must not be the timer that runs the script.)
void WatchTheProgram() {
  auto *watch = new QTimer(QCoreApplication::instance());
  watch->setInterval(100);
  QObject::connect(watch, &QTimer::timeout, [] {
    if (Current) Current->CheckModalBoxes();
  });
  watch->start();
  auto *start = new QTimer(QCoreApplication::instance());
  start->setInterval(50);
  QObject::connect(start, &QTimer::timeout, [start] {
    if (!Current || !frmMain || !frmMain->StartupDone) return;
    start->stop();
    Current->RunScript();
  });
  start->start();
}

QString WithoutAmpersands(QString text) { return text.remove('&'); }
}  // namespace

TJourney::TJourney(const std::vector<std::string> &devices) {
  DataRoot = Dir.Path() + "/data";
  Work = Dir.Path() + "/work";
  CopyDataSources(KOLVA_DATA_DIR, DataRoot, devices);
  // The in-circuit debugger's device database, as an installation has it.
  for (const char *family : {"PIC-16F.DEF", "PIC-18F.DEF", "PIC-18FJ.DEF"})
    fs::copy_file(fs::path(KOLVA_DATA_DIR) / "Defs" / family, fs::path(DataRoot) / "Defs" / family,
                  fs::copy_options::overwrite_existing);
  fs::create_directories(Work);
}

TJourney::~TJourney() {
  if (Current == this) Current = nullptr;
}

std::string TJourney::CopyExample(const std::string &name, const std::string &folder) {
  const std::string target = Work + "/" + (folder.empty() ? name : folder);
  CopyFolderFiles(std::string(KOLVA_EXAMPLES_DIR) + "/" + name, target);
  return target + "/" + name + ".zuv";
}

int TJourney::Run(const std::vector<std::string> &arguments, const std::function<void(TfrmMain &)> &script) {
  // The program's own platform on the test's X server.
  qputenv("QT_QPA_PLATFORM", "xcb");
  // The test's X server has no desktop session, hence no session bus to
  // look for (whose client library keeps its buffers to the process's end).
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  ::setenv("KOLVA_DATA_DIR", DataRoot.c_str(), 1);
  // Each run is a start of the program: the search settings all pages share
  // (kept for the program's run, never stored) start empty, as in a new
  // process.
  LastSearchSettings = TLastSearchSettings();
  FScript = script;
  FScriptRan = false;
  Current = this;
  static bool watching = false;
  if (!watching) qAddPreRoutine(WatchTheProgram);
  watching = true;
  std::vector<std::string> args = {"kolvaIDE"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int argc = int(args.size());
  const int status = KolvaIdeMain(argc, argv.data());
  Current = nullptr;
  EXPECT_TRUE(FScriptRan) << "the start-up never finished";
  return status;
}

void TJourney::Answer(const QString &button) { FAnswers.push_back(button); }

void TJourney::UseSimulatedTervanto(const std::string &chipFolder) {
  const std::string installed = Dir.Path() + "/programmer";
  fs::create_directories(installed);
  fs::create_symlink(KOLVA_TERVANTO, installed + "/TERVANTO");
  TRegistry registry;
  EXPECT_TRUE(registry.OpenKey(TervantoKey, true));
  EXPECT_TRUE(registry.WriteString("@", installed));
  TRegistry tervanto;
  EXPECT_TRUE(tervanto.OpenKey(SettingsKey, true));
  tervanto.WriteBool("Simulate", true);
  tervanto.WriteString("Simulate Folder", chipFolder);
}

bool TJourney::WaitFor(const std::function<bool()> &done, int timeoutMs) { return ProcessEventsUntil(done, timeoutMs); }

std::string TJourney::Screenshot(QWidget &window, const std::string &name) {
  const QString folder = QStringLiteral(KOLVA_BINARY_DIR "/journeys");
  QDir().mkpath(folder);
  // The status bar and the action states follow on their next tick.
  QTest::qWait(250);
  QPixmap shot;
  if (QScreen *screen = window.screen()) shot = screen->grabWindow(window.winId());
  if (shot.isNull()) shot = window.grab();
  const QString file = folder + "/" + QString::fromStdString(name) + ".png";
  EXPECT_TRUE(shot.save(file)) << file.toStdString();
  return file.toStdString();
}

void TJourney::CheckModalBoxes() {
  QWidget *modal = QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  auto *box = qobject_cast<QMessageBox *>(modal);
  // Keys sent to a box reach it through the event queue.
  if (box && FKeyedBox == box) return;
  if (box && !FKeyAnswers.empty() && box->isActiveWindow()) {
    const std::vector<std::string> keys = FKeyAnswers.front();
    FKeyAnswers.erase(FKeyAnswers.begin());
    Answered.push_back(box->text().toStdString());
    FKeyedBox = box;
    QStringList args{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")};
    for (const std::string &k : keys) args << QString::fromStdString(k);
    EXPECT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << "xdotool";
    return;
  }
  if (box && !FKeyAnswers.empty()) {
    box->activateWindow();  // the keys go to the active window
    return;
  }
  if (box && !FAnswers.empty()) {
    const QString wanted = FAnswers.front();
    for (QAbstractButton *b : box->buttons())
      if (WithoutAmpersands(b->text()) == WithoutAmpersands(wanted)) {
        FAnswers.erase(FAnswers.begin());
        Answered.push_back(box->text().toStdString());
        b->click();
        return;
      }
  }
  auto *dialog = qobject_cast<QDialog *>(modal);
  if (!box && dialog && !FDialogScripts.empty()) {
    const auto script = FDialogScripts.front();
    FDialogScripts.erase(FDialogScripts.begin());
    script(*dialog);
    if (dialog->isVisible()) dialog->reject();
    return;
  }
  ADD_FAILURE() << "an unexpected " << (box ? "message box: " + box->text().toStdString()
                                            : "dialog: " + modal->windowTitle().toStdString());
  if (dialog)
    dialog->reject();
  else
    modal->close();
}

void TJourney::RunScript() {
  if (FScriptRan) return;
  FScriptRan = true;
  TfrmMain &main = *frmMain;
  main.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&main));
  // Keys reach the window's shortcuts only while it is the active one.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&main)) << "the window never became active";
  // A user starts once the splash has gone.
  EXPECT_TRUE(WaitFor([&main] { return main.Splash() == nullptr; })) << "the splash stays";
  FScript(main);
  if (frmMain != &main || !main.isVisible()) return;
  main.close();
  if (main.isVisible()) {
    ADD_FAILURE() << "the window did not close after the journey";
    QCoreApplication::exit(1);
  }
}

namespace {
// Marks we send ourselves through the X server. Qt reads the connection on
// a thread of its own, so a round trip alone does not tell that the events
// before it have reached the window's queue; a mark seen here does, for
// the server sends a client its events in the order it made them.
const char *const MarkType = "KOLVA_JOURNEY_MARK";
class TMarks : public QAbstractNativeEventFilter {
public:
  uint32_t Type = 0;
  uint32_t Seen = 0;
  bool nativeEventFilter(const QByteArray &kind, void *message, qintptr *) override {
    if (kind != "xcb_generic_event_t" || !Type) return false;
    // A ClientMessage: its kind (the top bit says it was sent), format,
    // sequence and window, then its type and data.
    const auto *event = static_cast<const unsigned char *>(message);
    if ((event[0] & 0x7F) != 33) return false;
    uint32_t type = 0, value = 0;
    std::memcpy(&type, event + 8, 4);
    std::memcpy(&value, event + 12, 4);
    if (type != Type) return false;
    Seen = value;
    return true;
  }
};
}  // namespace

void TakeTheServersEvents() {
  QGuiApplication::sync();
  static TMarks marks;
  static uint32_t sent = 0;
  uint32_t window = 0;
  for (QWindow *w : QGuiApplication::allWindows())
    if (w->handle()) {
      window = uint32_t(w->winId());
      break;
    }
  if (window && QGuiApplication::platformName() == QLatin1String("xcb")) {
    TXClient client(TXClient::DisplayNumber());
    if (client.SetUp() && (marks.Type = client.Atom(MarkType)) != 0) {
      qApp->removeNativeEventFilter(&marks);
      qApp->installNativeEventFilter(&marks);
      const uint32_t mark = ++sent;
      if (client.SendMark(window, MarkType, mark) && !ProcessEventsUntil([&] { return marks.Seen == mark; }, 10000))
        std::fprintf(stderr, "journey: mark %u did not come back from the X server within 10 s\n", unsigned(mark));
    }
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void SettleWindows() {
  auto shape = [] {
    std::string s;
    for (QWidget *w : QApplication::allWidgets()) {
      if (!w->isVisible()) continue;
      const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
      s += std::to_string(quintptr(w)) + ":" + std::to_string(r.x()) + "," + std::to_string(r.y()) + "," +
           std::to_string(r.width()) + "," + std::to_string(r.height()) + ";";
    }
    return s;
  };
  // Two rounds in a row that change nothing: what the first round's events
  // set going has come through too.
  std::string before = shape();
  for (int round = 0, still = 0; round < 50 && still < 2; ++round) {
    TakeTheServersEvents();
    const std::string now = shape();
    still = now == before ? still + 1 : 0;
    before = now;
  }
}

void PressKey(Qt::Key key, Qt::KeyboardModifiers modifiers, int times) {
  for (int i = 0; i < times; ++i) {
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : static_cast<QWidget *>(frmMain), key, modifiers);
  }
}

void WithDialogOpenedBy(TJourney &journey, const std::function<bool()> &open,
                        const std::function<void(QDialog &)> &script) {
  bool shown = false;
  journey.OnDialog([&](QDialog &dialog) {
    shown = true;
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
    script(dialog);
    EXPECT_TRUE(TJourney::WaitFor([&] { return !dialog.isVisible(); }, 5000)) << dialog.windowTitle().toStdString();
  });
  ASSERT_TRUE(open());
  ASSERT_TRUE(TJourney::WaitFor([&] { return shown && !QApplication::activeModalWidget(); }, 60000));
}

int LineContaining(TfrmCodeEditor &page, const std::string &text) {
  for (int line = 1; line <= page.LineCount(); ++line)
    if (page.SynEdit1->text(line - 1).toStdString().find(text) != std::string::npos) return line;
  return -1;
}

bool HasMessageRow(const std::string &number) {
  auto *messages = static_cast<TfrmMessage *>(StartupWindow("frmMessage"));
  for (int r = 0; messages && r < messages->RowCount(); ++r)
    if (messages->RowText(r, 1).rfind(number, 0) == 0) return true;
  return false;
}
