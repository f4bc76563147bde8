#include "TervantoSingleInstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <unistd.h>

#include "TervantoWindows.h"
#include "platform/StrUtils.h"
#include "platform/TRegistry.h"
#include "platform/UserFolders.h"
#include "programmer/unSimulateFolder.h"

TSingleInstance::TSingleInstance(QObject *parent) : QObject(parent) {
  connect(&FServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *s = FServer.nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (s->readAll().contains("close") && OnCloseRequested) OnCloseRequested();
      });
    }
  });
}

QString TSingleInstance::SocketName() {
  const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString(ProgramConfigDir("")),
                                                  QCryptographicHash::Sha1)
                             .toHex()
                             .left(16);
  const std::string dir = UserRuntimeDir();
  return QString::fromStdString((std::filesystem::path(dir) / "").string()) + QStringLiteral("TERVANTO-") +
         QString::number(getuid()) + QStringLiteral("-") + QString::fromLatin1(key);
}

bool TSingleInstance::Claim(int waitMs) {
  const QString name = SocketName();
  bool alone = true;
  QLocalSocket probe;
  probe.connectToServer(name);
  if (probe.waitForConnected(1000)) {
    probe.write("close\n");
    probe.flush();
    probe.waitForBytesWritten(1000);
    // Wait until the older instance's server is gone.
    QElapsedTimer t;
    t.start();
    alone = false;
    while (t.elapsed() < waitMs) {
      QLocalSocket again;
      again.connectToServer(name);
      if (!again.waitForConnected(200)) {
        alone = true;
        break;
      }
      again.disconnectFromServer();
      QThread::msleep(100);
    }
    probe.abort();
  }
  QLocalServer::removeServer(name);
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  FServer.listen(name);
  return alone;
}

namespace {

// The folder of the program, stored under the key the IDE reads to find
// the programmer (as an installer would register it).
void RegisterProgramFolder() {
  try {
    TRegistry r;
    const std::string folder = QCoreApplication::applicationDirPath().toStdString();
    if (r.OpenKey(ProgramFolderKey, true) && r.ReadString("@") != folder) r.WriteString("@", folder);
  } catch (const std::exception &) {
    // An unwritable registry only keeps the IDE from finding this copy.
  }
}

bool HasDisplay() { return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"); }

}  // namespace

int TervantoMain(int argc, char **argv) {
  // The command line is read from the argument tokens as they came; the
  // windowing library gets none of them, so no value is ever taken for one
  // of its own options.
  const std::vector<std::string> tokens(argv + (argc > 0 ? 1 : 0), argv + argc);
  const TTervantoArguments a = ParseTervantoArguments(tokens);
  if (a.Help) {
    std::fputs(TervantoUsage(DefaultSimulateDir()).c_str(), stdout);
    return ExitSuccess;
  }
  std::string bad = a.Error;
  if (bad.empty() && a.Batch && a.Switches[SlotFile].empty() &&
      (!a.Switches[SlotWrite].empty() || !a.Switches[SlotVerify].empty()))
    bad = "--batch with -w or -v needs the HEX file (-f)";
  if (!bad.empty()) {
    std::fprintf(stderr, "TERVANTO: %s\n%s", bad.c_str(), TervantoUsage(DefaultSimulateDir()).c_str());
    return ExitBadArguments;
  }
  // An unattended run shows no window; without a display it needs none.
  if (a.Batch && !HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char *qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  app.setApplicationName(QStringLiteral("TERVANTO"));
  app.setApplicationDisplayName(QStringLiteral("TERVANTO  - Programmer"));
  RegisterProgramFolder();

  const TTervantoSettings settings = LoadTervantoSettings();
  TTervantoOptions options;
  options.Simulate = a.Simulate || settings.Simulate;
  options.SimulateDir = a.SimulateDir.empty() ? settings.SimulateDir : a.SimulateDir;
  options.SimulateTimeout = a.SimulateTimeout;
  options.Switches = a.Switches;
  options.Batch = a.Batch;
  // The simulated programmer of an unattended run works in virtual time:
  // the same packets and results, no real waits.
  TVirtualClock virtualTime;
  if (a.Batch && options.Simulate) options.Clock = &virtualTime;

  TSingleInstance instance;
  instance.Claim();
  TForm_MAIN w(options);
  if (a.Batch) {
    int status = ExitFailure;
    w.OnChainEnded = [&](int s) {
      status = s;
      w.DisconnectProgrammer();
      QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    instance.OnCloseRequested = [&w] {
      std::fputs((BatchLine(TMsgKind::Error, "A newer instance of the program started: the run stops.") + "\n").c_str(),
                 stdout);
      std::fflush(stdout);
      w.AbandonChain();
    };
    QTimer::singleShot(0, &w, [&w] { w.Startup(); });
    app.exec();
    return status;
  }
  instance.OnCloseRequested = [&w] { QMetaObject::invokeMethod(&w, [&w] { w.close(); }, Qt::QueuedConnection); };
  w.show();
  return app.exec();
}
