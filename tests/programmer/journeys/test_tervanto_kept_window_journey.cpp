// TERVANTO's window that its user keeps open: a newer start asks it to
// close, "Close anyway?" is answered No in the real window on the X
// server, and the kept window still owns the single-instance socket. A
// later unattended run, which could ask only that window while the newer
// one keeps a buffer of its own, sees both windows and writes nothing to
// the chip; once the kept window is closed, it runs. (It asked the kept
// window alone, and would have written had that one answered Yes.)
#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QDir>
#include <QLocalSocket>
#include <QMessageBox>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "QtTestSupport.h"
#include "platform/TRegistry.h"
#include "programmer/unTervanto.h"
#include "programmer/unTervantoCommandLine.h"
#include "programmer/ui/TervantoDumps.h"
#include "programmer/ui/TervantoSingleInstance.h"
#include "programmer/ui/TervantoWindows.h"

namespace {

const char *const SmallHex = ":0800000001308A000528831677\n:00000001FF\n";

bool Listening() {
  QLocalSocket s;
  s.connectToServer(TSingleInstance::SocketName());
  return s.waitForConnected(200);
}

void KeptWindowShot(const std::string &name) {
  const QString folder = QStringLiteral(KOLVA_BINARY_DIR "/journeys");
  QDir().mkpath(folder);
  QTest::qWait(250);
  QScreen *screen = QGuiApplication::primaryScreen();
  EXPECT_TRUE(screen && screen->grabWindow(0, 0, 0, 900, 640).save(folder + "/" + QString::fromStdString(name) + ".png"));
}

// A TERVANTO run in a process of its own, on this test's X server.
int RunTervanto(std::vector<std::string> args, std::string &out, int seconds) {
  args.insert(args.begin(), KOLVA_TERVANTO);
  int status = -2;
  std::thread run([&] { status = RunProgram(args, &out, {.TimeoutSeconds = seconds}); });
  ProcessEventsUntil([&] { return status != -2; }, (seconds + 10) * 1000);
  run.join();
  return status;
}

}  // namespace

TEST(TervantoJourney, TheWindowItsUserKeptOpenKeepsItsSocket) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  TUserFoldersScope folders;
  const std::string hex = folders.Root() + "/small.hex", chips = folders.Root() + "/chips";
  std::ofstream(hex) << SmallHex;
  const std::string simulate = "--simulate=" + chips;
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F877A"));
  }
  int argc = 1;
  char name[] = "TERVANTO";
  char *argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TTervantoOptions options;
  options.Simulate = true;
  options.SimulateDir = chips;

  // The older window, wired to its socket as the program wires it.
  auto instance = std::make_unique<TSingleInstance>();
  ASSERT_TRUE(instance->Listen());
  ASSERT_TRUE(instance->ListenAsWindow());
  auto w = std::make_unique<TForm_MAIN>(options);
  int asked = 0;
  instance->OnCloseRequested = [&] {
    ++asked;
    instance->Answer(w->Busy() ? "busy" : "closing");
    QMetaObject::invokeMethod(w.get(), [&] { w->CloseWhenIdle(); }, Qt::QueuedConnection);
  };
  instance->OnCloseWithdrawn = [&] { w->CloseWhenIdle(false); };
  w->OnStayedOpen = [&] { instance->Answer("stays"); };
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ASSERT_TRUE(ProcessEventsUntil([&] { return w->StartupDone() && w->CurrentForm(); }, 30000));
  // An EEPROM cell typed by the user: an edit no HEX file holds.
  QTest::mouseClick(w->SpeedButton_EEPROM, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w->Form_EEPROM));
  w->Form_EEPROM->activateWindow();
  w->Form_EEPROM->DataGrid->setFocus();
  w->Form_EEPROM->DataGrid->setCurrentCell(0, 3);
  QTest::keyClick(w->Form_EEPROM->DataGrid, Qt::Key_5);
  w->Form_EEPROM->close();
  ASSERT_TRUE(w->BufferEdited());

  // "Close anyway?" in the older window, answered No (Escape) by its user.
  std::vector<std::string> questions;
  QTimer watch;
  watch.setInterval(100);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    questions.push_back(box->text().toStdString());
    KeptWindowShot("tervanto_kept_window_question");
    QTest::keyClick(box, Qt::Key_Escape);
  });
  watch.start();

  // The newer window starts; it waits for the name instead of taking it.
  std::string newerOut;
  int newerStatus = -2;
  std::thread newer([&] { newerStatus = RunProgram({KOLVA_TERVANTO, simulate, "-pPIC16F877A"}, &newerOut, {.TimeoutSeconds = 180}); });
  const bool newerUp = ProcessEventsUntil(
      [] {
        TRegistry r;
        return r.OpenKey(ProgramFolderKey, false) && !r.ReadString("@").empty();
      },
      60000);
  EXPECT_TRUE(ProcessEventsUntil([&] { return !questions.empty(); }, 30000));
  ProcessEventsUntil([] { return false; }, 1500);
  KeptWindowShot("tervanto_kept_window_both_open");

  std::string kept, ran;
  int keptStatus = -2, ranStatus = -2;
  bool newerListens = false;
  if (newerUp) {
    keptStatus = RunTervanto({"--batch", simulate, "-w", "-f", hex, "-p", "PIC16F877A"}, kept, 120);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->BufferEdited());
    // The user closes the kept window later (its edits go with it).
    watch.stop();
    w.reset();
    instance.reset();
    newerListens = ProcessEventsUntil([] { return Listening(); }, 20000);
    ranStatus = RunTervanto({"--batch", simulate, "-w", "-f", hex, "-p", "PIC16F877A"}, ran, 120);
  }
  ProcessEventsUntil([&] { return newerStatus != -2; }, 60000);
  newer.join();
  ASSERT_TRUE(newerUp) << newerOut;
  // Asked by the newer window only, and answered No; the unattended run
  // asked no window.
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(questions.size(), 1u);
  for (const std::string &q : questions) EXPECT_NE(q.find("Close anyway?"), std::string::npos) << q;
  EXPECT_EQ(keptStatus, 1) << kept;
  EXPECT_EQ(kept,
            "Error: 2 windows of the program are open, each with a buffer of its own: close all but one; nothing "
            "was run.\n");
  EXPECT_TRUE(newerListens);
  EXPECT_EQ(ranStatus, 0) << ran;
  EXPECT_EQ(newerStatus, 0) << newerOut;
}
