// The single-instance rule of TERVANTO, newest wins: a starting instance
// asks the running one (found by a local socket named from the program, the
// user and the settings folder) to close, and takes the name over once it
// is gone. A running instance closes only when a newer one asks; it never
// asks anyone. The socket lies in a folder of the user's own
// (LocalSockets.h): an instance asks only a socket of its user there, and
// hangs up on a caller of another user. Without such a folder each
// instance runs on its own.
//
// A running instance never closes in the middle of an operation. Asked to
// close, it answers at once, one word to a line:
//   "busy"     an operation (or the command line's chain) runs: it closes
//              when that has ended;
//   "closing"  it closes now (its close query may still ask its user);
// and later, when its user kept it open, "stays". The newer instance waits
// for the older one to be gone, through the injectable clock; when it gives
// up and leaves, its request is withdrawn.
#pragma once
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"

// What a starting instance found.
enum class TClaimResult {
  Alone,       // no other instance was running
  TookOver,    // the older instance closed
  OlderStays,  // the older instance's user kept it open
  NoAnswer,    // the older instance did not answer in time
  GaveUp       // the older instance had not closed when the wait ran out
};

struct TClaimWaits {
  TMicros Answer = Seconds(10);  // for the older instance's first answer
  TMicros Close = -1;            // then for it to close; < 0: no limit
  // Told once when the older instance answers that it is busy.
  std::function<void()> OnWaiting;
};

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  explicit TSingleInstance(QObject *parent = nullptr);
  ~TSingleInstance() override;
  // The socket's name for this user and settings folder; empty, with the
  // reason in `why`, when there is no folder for it.
  static QString SocketName(std::string *why = nullptr);
  // Asks an older instance to close and waits as `waits` says. The name is
  // not taken: Listen does that.
  TClaimResult Claim(TClock &clock, const TClaimWaits &waits = {});
  // Takes the name: from now on newer instances find this one. False, with
  // the reason in NoSocketReason, when the socket cannot be made.
  bool Listen();
  const std::string &NoSocketReason() const { return FNoSocketReason; }
  // Takes the name once no instance answers on it any more (the older one
  // that its user kept open has closed), looking every `intervalMs`.
  void ListenOnceFree(int intervalMs = 1000);
  bool Listening() const { return FServer.isListening(); }
  // Whether an instance of this user answers on the name.
  bool Answers() const;
  // A window also listens on a socket of its own beside the name (the name
  // and "-w" and its process number), whether it holds the name or waits
  // for it: an unattended run counts the windows of its user there, and
  // refuses to run while more than one is open, since it can ask only the
  // one holding the name. False when the socket cannot be made.
  bool ListenAsWindow();
  // The windows of this user that answer on their own sockets.
  static int OpenWindows();
  // Removes the own sockets of windows that are gone (killed, so they
  // could not remove them): sockets of this user on which nobody listens
  // and whose process no longer lives. Every start does this; a socket
  // whose window runs is never touched. Returns how many went.
  static int RemoveStaleWindowSockets();
  // Called when a newer instance asks this one to close; the owner answers
  // with Answer ("busy", "closing", "stays").
  std::function<void()> OnCloseRequested;
  // One word to every newer instance that asked and still waits.
  void Answer(const char *word);
  // Every newer instance that asked has gone while this one still runs (it
  // gave up waiting): the request to close is withdrawn.
  std::function<void()> OnCloseWithdrawn;

private:
  QLocalServer FServer;
  QLocalServer FWindowServer;
  QTimer FRetry;
  std::string FNoSocketReason;
  std::vector<QPointer<QLocalSocket>> FAsking;
};

// The program entry (the command line: unTervantoCommandLine.h); returns
// the exit status: that of the command line's operation chain, in an
// unattended run (--batch) and in the window (0 when it named no
// operation), 2 for bad arguments.
int TervantoMain(int argc, char **argv);
