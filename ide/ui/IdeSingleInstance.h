// kolvaIDE runs once per user and settings folder: the first start listens
// on a local socket named from the user and the settings folder; a later
// start hands its command line (absolute paths) to it and ends. The socket
// lies in a folder of the user's own (LocalSockets.h): a start talks only
// to a socket of its user there, and the running instance refuses a
// connection from another user, so no other account can make the IDE open
// files nor receive the paths. A socket left behind by an instance that
// died is removed when the next one starts; a socket that a live instance
// holds never is, even while that instance does not answer (stopped, or
// busy): the later start then waits a while, says so and ends. Without
// such a folder every start runs on its own.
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
  // What a later start found on the socket.
  enum class THandOver {
    Handed,       // a running instance took the paths: this start ends
    NoneRunning,  // no instance listens: this start runs
    NoAnswer      // an instance holds the socket but did not take the paths in time
  };
  // Hands `paths` to a running instance, waiting for it at most `waitMs`.
  THandOver HandToRunning(const std::vector<std::string> &paths, int waitMs = 10000);
  // Starts listening (a socket whose instance is gone removed first);
  // false, with the reason in NoSocketReason, when the socket cannot be
  // made, and with HeldByAnother when a live instance holds it (another
  // start took it meanwhile, or one that does not answer).
  bool Listen();
  const std::string &NoSocketReason() const { return FNoSocketReason; }
  bool HeldByAnother() const { return FHeldByAnother; }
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
  bool FHeldByAnother = false;
  int FRetry = 0;
};
