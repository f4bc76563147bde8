// The single-instance rule of TERVANTO, newest wins: a starting instance
// asks the running one (found by a local socket named from the program, the
// user and the settings folder) to close, waits a bounded time until its
// server is gone, then listens itself. A running instance closes only when
// a newer one asks; it never asks anyone.
#pragma once
#include <QLocalServer>
#include <QObject>
#include <functional>
#include <string>

class TSingleInstance : public QObject {
  Q_OBJECT
public:
  explicit TSingleInstance(QObject *parent = nullptr);
  // The socket's name for this user and settings folder.
  static QString SocketName();
  // Asks an older instance to close and takes the name over; returns true
  // when no older instance was left running (false: it refused or did not
  // answer within `waitMs`; this instance listens anyway).
  bool Claim(int waitMs = 10000);
  // Called when a newer instance asks this one to close.
  std::function<void()> OnCloseRequested;

private:
  QLocalServer FServer;
};

// The program entry (the command line: unTervantoCommandLine.h); returns
// the exit status: that of the operation chain in an unattended run
// (--batch), 2 for bad arguments.
int TervantoMain(int argc, char **argv);
