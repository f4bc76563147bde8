/*
 * Looks for a running instance on a local socket and passes it a list of paths, or becomes the
 * listening instance itself. HandToRunning and Listen meet because both get their socket name from
 * SocketName with the settings folder. On the listening side a message goes from Accept's read
 * handler into FPending, and a queued call of Deliver empties that queue into OnCommandLine. The
 * retry timer ends in Deliver too, where FDelivering keeps it to one hand-over at a time.
 */
#include "IdeSingleInstance.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QStringList>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/LocalSockets.h"

namespace {

const char *const Magic = "kolvaIDE-open";

}  // namespace

TIdeInstance::TIdeInstance(std::string configDir, QObject *parent)
    : QObject(parent), FConfigDir(std::move(configDir)) {
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&FServer, &QLocalServer::newConnection, this, [this] { Accept(); });
}

TIdeInstance::~TIdeInstance() { Clock->Cancel(FRetry); }

QString TIdeInstance::SocketName(const std::string &configDir, std::string *why) {
  // Different spellings of one folder share a socket: /a/./b and /a/c/../b both become /a/b. The
  // digest's first 16 hexadecimal digits keep the key the same length however long the folder is.
  const std::string folder = std::filesystem::path(configDir).lexically_normal().string();
  const QByteArray key =
      QCryptographicHash::hash(QByteArray::fromStdString(folder), QCryptographicHash::Sha1).toHex().left(16);
  const std::string name = "kolvaIDE-" + std::to_string(getuid()) + "-" + key.toStdString();
  return QString::fromStdString(LocalSocketPath(name, why));
}

TIdeInstance::THandOver TIdeInstance::HandToRunning(const std::vector<std::string> &paths, int waitMs) {
  const QString name = SocketName(FConfigDir);
  if (name.isEmpty() || !SocketOfThisUser(name.toStdString())) return THandOver::NoneRunning;
  QElapsedTimer clock;
  clock.start();
  // One budget covers connecting, writing and reading: with waitMs 10000 and 4000 ms gone, the
  // next wait gets 6000. The floor of 0 matters, since Qt takes -1 as waiting without end.
  auto left = [&] { return int(std::max<qint64>(0, waitMs - clock.elapsed())); };
  QLocalSocket socket;
  socket.connectToServer(name);
  if (!socket.waitForConnected(left()))
    return LocalSocketState(name.toStdString()) == TSocketState::Held ? THandOver::NoAnswer : THandOver::NoneRunning;
  if (!PeerIsThisUser(socket.socketDescriptor())) return THandOver::NoAnswer;
  QStringList list;
  for (const std::string &p : paths) list << QString::fromLocal8Bit(p.c_str());
  QByteArray message;
  QDataStream out(&message, QIODevice::WriteOnly);
  out << QString::fromLatin1(Magic) << list;
  socket.write(message);
  while (socket.bytesToWrite() > 0)
    if (!socket.waitForBytesWritten(left())) return THandOver::NoAnswer;
  while (socket.bytesAvailable() < 2)
    if (!socket.waitForReadyRead(left())) return THandOver::NoAnswer;
  return socket.read(2) == "ok" ? THandOver::Handed : THandOver::NoAnswer;
}

bool TIdeInstance::Listen() {
  FHeldByAnother = false;
  const QString name = SocketName(FConfigDir, &FNoSocketReason);
  if (name.isEmpty()) return false;
  if (FServer.listen(name)) return true;
  // A socket file whose instance is gone goes; one that a live instance
  // holds stays, whether or not that instance answers.
  if (!RemoveDeadSocket(name.toStdString())) {
    FHeldByAnother = LocalSocketState(name.toStdString()) == TSocketState::Held;
    FNoSocketReason = name.toStdString() + (FHeldByAnother ? ": another kolvaIDE holds it" : ": not a socket");
    return false;
  }
  // Another start may take the name between the removal and this second try, so the holder is
  // looked up again on failure.
  if (FServer.listen(name)) return true;
  FHeldByAnother = LocalSocketState(name.toStdString()) == TSocketState::Held;
  FNoSocketReason = name.toStdString() + ": " + FServer.errorString().toStdString();
  return false;
}

void TIdeInstance::Accept() {
  while (QLocalSocket *s = FServer.nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    if (!PeerIsThisUser(s->socketDescriptor())) {
      s->abort();
      s->deleteLater();
      continue;
    }
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      QDataStream in(s);
      // A message may arrive in pieces. A commit that fails for want of data puts back the bytes
      // read so far, and the next readyRead parses from the start.
      in.startTransaction();
      QString magic;
      QStringList list;
      in >> magic >> list;
      if (!in.commitTransaction()) return;  // more to come
      if (magic != QLatin1String(Magic)) {
        s->abort();
        return;
      }
      s->write("ok");
      s->flush();
      std::vector<std::string> paths;
      for (const QString &p : list) paths.push_back(p.toLocal8Bit().toStdString());
      FPending.push_back(std::move(paths));
      QMetaObject::invokeMethod(this, &TIdeInstance::Deliver, Qt::QueuedConnection);
    });
  }
}

void TIdeInstance::Deliver() {
  if (FDelivering) return;  // the running hand-over takes the new list too
  FDelivering = true;
  while (!FPending.empty()) {
    if (Ready && !Ready()) {
      if (!Clock->Pending(FRetry)) FRetry = Clock->After(RetryInterval, [this] { Deliver(); });
      break;
    }
    // Taken off the queue before the call, as OnCommandLine may run a nested event loop in which
    // new lists are appended.
    const std::vector<std::string> paths = std::move(FPending.front());
    FPending.pop_front();
    if (OnCommandLine) OnCommandLine(paths);
  }
  FDelivering = false;
}
