#include "TervantoSingleInstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QThread>
#include <filesystem>
#include <unistd.h>

#include "TervantoWindows.h"
#include "platform/StrUtils.h"
#include "platform/UserFolders.h"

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

int TervantoMain(int argc, char **argv) {
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("TERVANTO"));
  app.setApplicationDisplayName(QStringLiteral("TERVANTO  - Programmer"));
  TTervantoSettings settings = LoadTervantoSettings();
  TTervantoOptions options;
  options.Simulate = settings.Simulate;
  options.SimulateDir = settings.SimulateDir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Switch letters ignore case; a folder keeps its own.
    const std::string lower = LowerCase(a.substr(0, std::min<size_t>(a.size(), 10)));
    if (lower == "--simulate" && a.size() == 10) {
      options.Simulate = true;
    } else if (lower == "--simulate" && a.size() > 11 && a[10] == '=') {
      options.Simulate = true;
      options.SimulateDir = a.substr(11);
    } else if (a == "--help" || a == "-h") {
      std::printf("Usage: TERVANTO [--simulate[=DIR]]\n"
                  "  --simulate[=DIR]  use the simulated programmer; each device's chip is kept as\n"
                  "                    DIR/<device>.hex (default: %s)\n",
                  DefaultSimulateDir().c_str());
      return 0;
    }
  }
  TSingleInstance instance;
  instance.Claim();
  TForm_MAIN w(options);
  instance.OnCloseRequested = [&w] { QMetaObject::invokeMethod(&w, [&w] { w.close(); }, Qt::QueuedConnection); };
  w.show();
  return app.exec();
}
