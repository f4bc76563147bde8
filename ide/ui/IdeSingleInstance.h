// kolvaIDE runs once per user and settings folder: the first start listens
// on a local socket named from the user and the settings folder; a later
// start hands its command line (absolute paths) to it and ends. The socket
// lies in a folder of the user's own (LocalSockets.h): a start talks only
// to a socket of its user there, and the running instance refuses a
// connection from another user, so no other account can make the IDE open
// files nor receive the paths. A socket left behind by an instance that
// died is removed when the next one starts. Without such a folder every
// start runs on its own.
//
// Message: a QDataStream of the magic "kolvaIDE-open" and the list of
// paths; the running instance answers "ok" once it has taken them.
//
// The paths are handed on from the event loop, never from inside the
// socket's handler: opening a file may ask a question (a nested event loop)
// while the other start hangs up and its socket here goes. One start's
// list is handed on at a time, and only while Ready says so; meanwhile the
// lists wait, and Ready is asked again every RetryInterval of Clock.
#pragma once
#include <QLocalServer>
#include <QObject>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"

class TIdeInstance : public QObject {
  Q_OBJECT
public:
  explicit TIdeInstance(std::string configDir, QObject *parent = nullptr);
  ~TIdeInstance() override;

  // The socket of this user and settings folder, in the user's runtime
  // folder; empty, with the reason in `why`, when there is none.
  static QString SocketName(const std::string &configDir, std::string *why = nullptr);
  // Hands `paths` to a running instance; true when it took them (this
  // start then ends), false when none answers within `waitMs`.
  bool SendToRunning(const std::vector<std::string> &paths, int waitMs = 5000);
  // Starts listening (a stale socket removed first); false, with the
  // reason in NoSocketReason, when the socket cannot be made.
  bool Listen();
  const std::string &NoSocketReason() const { return FNoSocketReason; }
  bool Listening() const { return FServer.isListening(); }
  // A later start's paths, in its order.
  std::function<void(const std::vector<std::string> &paths)> OnCommandLine;
  // Whether the receiver may take paths now (always when empty).
  std::function<bool()> Ready;
  TClock *Clock = &SystemClock();
  TMicros RetryInterval = Milliseconds(250);
  // Lists received and not handed on yet.
  size_t PendingCount() const { return FPending.size(); }

private:
  void Accept();
  // Hands on the waiting lists (from the event loop).
  void Deliver();
  std::string FConfigDir, FNoSocketReason;
  QLocalServer FServer;
  std::deque<std::vector<std::string>> FPending;
  bool FDelivering = false;
  int FRetry = 0;
};
