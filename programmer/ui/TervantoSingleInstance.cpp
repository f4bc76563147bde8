#include "TervantoSingleInstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <unistd.h>

#include "TervantoWindows.h"
#include "platform/LocalSockets.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "platform/TRegistry.h"
#include "platform/UserFolders.h"
#include "programmer/unSimulateFolder.h"

TSingleInstance::TSingleInstance(QObject *parent) : QObject(parent) {
  FRetry.callOnTimeout(this, [this] {
    if (Answers()) return;
    FRetry.stop();
    Listen();
  });
  connect(&FServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *s = FServer.nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      // Another user's program may not ask this one to close.
      if (!PeerIsThisUser(s->socketDescriptor())) {
        s->abort();
        s->deleteLater();
        continue;
      }
      connect(s, &QLocalSocket::disconnected, this, [this, s] {
        const auto asked = std::find(FAsking.begin(), FAsking.end(), s);
        if (asked == FAsking.end()) return;
        FAsking.erase(asked);
        if (FAsking.empty() && OnCloseWithdrawn) OnCloseWithdrawn();
      });
      connect(s, &QLocalSocket::readyRead, this, [this, s] {
        if (!s->readAll().contains("close")) return;
        FAsking.emplace_back(s);
        // The owner only answers and queues its close here: nothing modal
        // runs inside the socket's handler.
        if (OnCloseRequested) OnCloseRequested();
      });
    }
  });
}

TSingleInstance::~TSingleInstance() {
  // The sockets outlive the members: none of their signals may reach this
  // object any more.
  for (QObject *owner : {static_cast<QObject *>(this), static_cast<QObject *>(&FServer)})
    for (QLocalSocket *s : owner->findChildren<QLocalSocket *>()) s->disconnect(this);
}

QString TSingleInstance::SocketName(std::string *why) {
  const QByteArray key = QCryptographicHash::hash(QByteArray::fromStdString(ProgramConfigDir("")),
                                                  QCryptographicHash::Sha1)
                             .toHex()
                             .left(16);
  const std::string name = "TERVANTO-" + std::to_string(getuid()) + "-" + key.toStdString();
  return QString::fromStdString(LocalSocketPath(name, why));
}

void TSingleInstance::Answer(const char *word) {
  for (const QPointer<QLocalSocket> &s : FAsking) {
    if (!s || s->state() != QLocalSocket::ConnectedState) continue;
    s->write(QByteArray(word) + '\n');
    s->flush();
  }
}

TClaimResult TSingleInstance::Claim(TClock &clock, const TClaimWaits &waits) {
  const QString name = SocketName();
  // Only a socket of this user is asked anything.
  if (name.isEmpty() || !SocketOfThisUser(name.toStdString())) return TClaimResult::Alone;
  QLocalSocket older;
  older.connectToServer(name);
  if (older.state() == QLocalSocket::UnconnectedState) return TClaimResult::Alone;
  bool connected = older.state() == QLocalSocket::ConnectedState;
  bool asked = false, answered = false, stays = false, gone = false, stranger = false;
  QByteArray received;
  // One look at the socket: events processed (the socket's, and an older
  // instance's own when a test runs both in one process), answers read.
  auto look = [&] {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (older.state() == QLocalSocket::ConnectedState) connected = true;
    if (connected && !asked && !PeerIsThisUser(older.socketDescriptor())) {
      stranger = true;
      older.abort();
      return true;
    }
    if (connected && !asked) {
      older.write("close\n");
      older.flush();
      asked = true;
    }
    received += older.readAll();
    for (qsizetype eol; (eol = received.indexOf('\n')) >= 0; received.remove(0, eol + 1)) {
      const QByteArray word = received.left(eol).trimmed();
      if (word == "busy" && !answered && waits.OnWaiting) waits.OnWaiting();
      answered = true;
      if (word == "stays") stays = true;
    }
    gone = older.state() == QLocalSocket::UnconnectedState;
    return stays || gone;
  };
  // Waits in short steps until `done` or the deadline (none when < 0).
  auto waitUntil = [&](TMicros span, const std::function<bool()> &done) {
    const TMicros deadline = span < 0 ? INT64_MAX : clock.Now() + span;
    while (!look() && !done() && clock.Now() < deadline)
      clock.Wait(std::min<TMicros>(Milliseconds(20), deadline - clock.Now()), [&] { return look() || done(); });
  };
  waitUntil(waits.Answer, [&] { return answered; });
  if (stranger) return TClaimResult::Alone;
  if (gone) return connected ? TClaimResult::TookOver : TClaimResult::Alone;
  if (stays) return TClaimResult::OlderStays;
  if (!answered) return TClaimResult::NoAnswer;
  waitUntil(waits.Close, [] { return false; });
  if (stays) return TClaimResult::OlderStays;
  return gone ? TClaimResult::TookOver : TClaimResult::GaveUp;
}

bool TSingleInstance::Answers() const {
  const QString name = SocketName();
  if (name.isEmpty() || !SocketOfThisUser(name.toStdString())) return false;
  QLocalSocket s;
  s.connectToServer(name);
  return s.waitForConnected(200) && PeerIsThisUser(s.socketDescriptor());
}

bool TSingleInstance::ListenAsWindow() {
  const QString name = SocketName();
  if (name.isEmpty()) return false;
  const QString own = name + "-w" + QString::number(getpid());
  QLocalServer::removeServer(own);
  FWindowServer.setSocketOptions(QLocalServer::UserAccessOption);
  if (!FWindowServer.listen(own)) return false;
  // A caller only looks whether the window is there.
  connect(&FWindowServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket *s = FWindowServer.nextPendingConnection()) {
      connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      s->disconnectFromServer();
    }
  });
  return true;
}

int TSingleInstance::RemoveStaleWindowSockets() {
  const QString name = SocketName();
  if (name.isEmpty()) return 0;
  const std::filesystem::path path(name.toStdString());
  const std::string prefix = path.filename().string() + "-w";
  int removed = 0;
  std::error_code ec;
  std::vector<std::filesystem::path> stale;
  for (const auto &entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::string file = entry.path().filename().string();
    if (file.compare(0, prefix.size(), prefix) != 0 || !SocketOfThisUser(entry.path().string())) continue;
    // "-w" and the window's process number, nothing else.
    const std::string digits = file.substr(prefix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::stol(digits));
    // Its window is gone: nobody listens there and no such process lives
    // (a process of that number that lives, whoever it is, keeps it).
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(entry.path().string()));
    if (s.waitForConnected(200) || s.error() != QLocalSocket::ConnectionRefusedError) continue;
    if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    stale.push_back(entry.path());
  }
  for (const auto &p : stale)
    if (std::filesystem::remove(p, ec)) ++removed;
  return removed;
}

int TSingleInstance::OpenWindows() {
  const QString name = SocketName();
  if (name.isEmpty()) return 0;
  const std::filesystem::path path(name.toStdString());
  const std::string prefix = path.filename().string() + "-w";
  int open = 0;
  std::error_code ec;
  for (const auto &entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::string file = entry.path().filename().string();
    if (file.compare(0, prefix.size(), prefix) != 0 || !SocketOfThisUser(entry.path().string())) continue;
    QLocalSocket s;
    s.connectToServer(QString::fromStdString(entry.path().string()));
    if (s.waitForConnected(200) && PeerIsThisUser(s.socketDescriptor())) ++open;
  }
  return open;
}

void TSingleInstance::ListenOnceFree(int intervalMs) {
  FRetry.start(intervalMs);
}

bool TSingleInstance::Listen() {
  const QString name = SocketName(&FNoSocketReason);
  if (name.isEmpty()) return false;
  // Only the socket file of an instance that is gone is removed; one that
  // a live instance holds stays, whether or not that instance answers.
  if (!RemoveDeadSocket(name.toStdString())) {
    FNoSocketReason = name.toStdString() + ": another instance of the program holds it";
    return false;
  }
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  if (FServer.listen(name)) return true;
  FNoSocketReason = name.toStdString() + ": " + FServer.errorString().toStdString();
  return false;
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

void BatchOut(TMsgKind kind, const std::string &text) {
  std::fputs((BatchLine(kind, text) + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// A newer instance waits for an older one to close; an unattended run
// only as long as --wait says, and it runs nothing when the older one
// stays.
bool ClaimInstance(TSingleInstance &instance, const TTervantoArguments &a) {
  TClaimWaits waits;
  // Only the window that holds the name can be asked: with two open, the
  // other would keep its own buffer while the chip changes under it.
  if (a.Batch) {
    const int windows = TSingleInstance::OpenWindows();
    if (windows > 1) {
      BatchOut(TMsgKind::Error, std::to_string(windows) +
                                    " windows of the program are open, each with a buffer of its own: close all "
                                    "but one; nothing was run.");
      return false;
    }
  }
  if (a.Batch) {
    waits.Close = Seconds(a.WaitSeconds);
    waits.OnWaiting = [] {
      BatchOut(TMsgKind::Information,
               "Another instance of the program is in the middle of an operation: waiting until it has ended.");
    };
  } else {
    waits.OnWaiting = [] {
      std::fputs("TERVANTO: another instance of the program is in the middle of an operation: waiting until it has "
                 "ended.\n",
                 stderr);
    };
  }
  const TClaimResult r = instance.Claim(SystemClock(), waits);
  if (a.Batch) {
    const char *why = r == TClaimResult::GaveUp       ? "is still in the middle of an operation"
                      : r == TClaimResult::OlderStays ? "was kept open by its user"
                      : r == TClaimResult::NoAnswer   ? "does not answer"
                                                      : nullptr;
    if (why) {
      BatchOut(TMsgKind::Error, std::string("Another instance of the program ") + why + ": nothing was run.");
      return false;
    }
  } else if (r == TClaimResult::OlderStays || r == TClaimResult::NoAnswer) {
    // The window its user kept open (or one that does not answer: stopped,
    // or blocked) keeps the name, so that later runs still find it; this
    // one takes the name once that one has closed.
    instance.ListenOnceFree();
    return true;
  }
  if (!instance.Listen()) {
    const std::string text = "The program runs without its single-instance socket (" + instance.NoSocketReason() +
                             "): other instances of the program neither find this one nor are found by it.";
    if (a.Batch)
      BatchOut(TMsgKind::Warning, text);
    else
      std::fprintf(stderr, "TERVANTO: %s\n", text.c_str());
  }
  return true;
}

}  // namespace

int TervantoMain(int argc, char **argv) {
  // The command line is read from the argument tokens as they came; the
  // windowing library gets none of them, so no value is ever taken for one
  // of its own options.
  const std::vector<std::string> tokens(argv + (argc > 0 ? 1 : 0), argv + argc);
  const TTervantoArguments a = ParseTervantoArguments(tokens);
  if (a.Bad()) {
    std::fprintf(stderr, "TERVANTO: %s\n%s", a.Error.c_str(), TervantoUsage(DefaultSimulateDir()).c_str());
    return ExitBadArguments;
  }
  if (a.Help) {
    std::fputs(TervantoUsage(DefaultSimulateDir()).c_str(), stdout);
    return ExitSuccess;
  }
  // An unattended run shows no window; without a display it needs none.
  if (a.Batch && !HasDisplay() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char *qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  app.setApplicationName(QStringLiteral("TERVANTO"));
  app.setApplicationDisplayName(QStringLiteral("TERVANTO  - Programmer"));

  TSingleInstance instance;
  // The sockets of windows that were killed stay behind: they go now.
  TSingleInstance::RemoveStaleWindowSockets();
  // So do the folders that ended runs left in place of their settings.
  RemoveStaleFallbackFolders();
  if (!ClaimInstance(instance, a)) return ExitFailure;
  // Settings that cannot be kept are said once: a line of an unattended
  // run, else a box once the window is up. The registry is looked at now,
  // so that the user hears of it before anything is lost.
  TTervantoPresenter notices;
  OnSettingsNotSaved([&](const std::string &text) {
    if (a.Batch)
      BatchOut(TMsgKind::Warning, text);
    else
      QTimer::singleShot(0, &app, [&notices, text] { notices.MessageDlg(text, TMsgKind::Warning, mbOK); });
  });
  if (CheckSettingsFile(TRegistry().FileName())) RegisterProgramFolder();

  const TTervantoSettings settings = LoadTervantoSettings();
  TTervantoOptions options;
  options.Simulate = a.Simulate || settings.Simulate;
  options.SimulateDir = a.SimulateDir.empty() ? settings.SimulateDir : a.SimulateDir;
  options.SimulateTimeout = a.SimulateTimeout;
  options.Switches = a.Switches;
  options.Batch = a.Batch;
  options.SaveFile = a.SaveFile;
  // The simulated programmer of an unattended run works in virtual time:
  // the same packets and results, no real waits.
  TVirtualClock virtualTime;
  if (a.Batch && options.Simulate) options.Clock = &virtualTime;

  TForm_MAIN w(options);
  if (a.Batch) {
    int status = ExitFailure;
    w.OnChainEnded = [&](int s) {
      status = s;
      w.DisconnectProgrammer();
      QMetaObject::invokeMethod(&app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    // An unattended run is one operation from start to end: a newer
    // instance waits for it.
    instance.OnCloseRequested = [&instance] { instance.Answer("busy"); };
    QTimer::singleShot(0, &w, [&w] { w.Startup(); });
    app.exec();
    OnSettingsNotSaved(nullptr);
    return status;
  }
  if (!instance.ListenAsWindow())
    std::fputs("TERVANTO: the window's own socket cannot be made: an unattended run does not see this window.\n",
               stderr);
  instance.OnCloseRequested = [&instance, &w] {
    instance.Answer(w.Busy() ? "busy" : "closing");
    QMetaObject::invokeMethod(&w, [&w] { w.CloseWhenIdle(); }, Qt::QueuedConnection);
  };
  instance.OnCloseWithdrawn = [&w] { w.CloseWhenIdle(false); };
  w.OnStayedOpen = [&instance] { instance.Answer("stays"); };
  // The command line's operations decide the exit status as in an
  // unattended run: 1 when one of them failed or was refused.
  int chainStatus = ExitSuccess;
  const bool operations = OperationsPending(a.Switches);
  w.OnChainEnded = [&chainStatus, operations](int s) {
    if (operations) chainStatus = s;
  };
  w.show();
  const int status = app.exec();
  OnSettingsNotSaved(nullptr);
  return status != 0 ? status : chainStatus;
}
