// Runs a TClock's timers from the Qt event loop, and its pump hook through
// the Qt event queue, so the program's waits (splash, build progress,
// debugger and programmer links) keep the windows alive, and its After
// timers fire while the event loop idles.
#pragma once
#include <QObject>
#include <QTimer>

class TClock;

class TQtClockDriver : public QObject {
  Q_OBJECT
public:
  explicit TQtClockDriver(TClock &clock, QObject *parent = nullptr);
  ~TQtClockDriver() override;  // unhooks the clock

private:
  void Reschedule();
  void Fire();
  TClock &FClock;
  QTimer FTimer;
};
