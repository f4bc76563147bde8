#include "QtTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::usleep(200);
  }
  return true;
}

TVirtualDisplay::~TVirtualDisplay() {
  if (FProcess.state() == QProcess::NotRunning) return;
  FProcess.terminate();
  if (!FProcess.waitForFinished(5000)) {
    FProcess.kill();
    FProcess.waitForFinished(5000);
  }
}

bool TVirtualDisplay::Start() {
  if (FindProgram("Xvfb").empty()) return false;
  // The server writes its display number to standard output once ready.
  FProcess.start(QStringLiteral("Xvfb"), {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  if (!FProcess.waitForStarted(10000)) return false;
  QByteArray number;
  const bool ready = ProcessEventsUntil(
      [&] {
        number += FProcess.readAllStandardOutput();
        return number.contains('\n') || FProcess.state() == QProcess::NotRunning;
      },
      30000);
  if (!ready || !number.contains('\n')) return false;
  FDisplay = ":" + number.trimmed().toStdString();
  return true;
}
