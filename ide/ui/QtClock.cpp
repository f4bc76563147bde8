/*
 * Keeps one single-shot QTimer aimed at the clock's earliest due time, and aims it again after a
 * firing or a change of the clock's timers.
 */
#include "QtClock.h"

#include <QCoreApplication>
#include <climits>

#include "platform/Clock.h"

TQtClockDriver::TQtClockDriver(TClock &clock, QObject *parent) : QObject(parent), FClock(clock) {
  FTimer.setSingleShot(true);
  FTimer.setTimerType(Qt::PreciseTimer);
  connect(&FTimer, &QTimer::timeout, this, &TQtClockDriver::Fire);
  FClock.OnPump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
  FClock.OnTimersChanged = [this] { Reschedule(); };
  Reschedule();
}

TQtClockDriver::~TQtClockDriver() {
  FClock.OnPump = nullptr;
  FClock.OnTimersChanged = nullptr;
}

void TQtClockDriver::Reschedule() {
  const TMicros due = FClock.NextDue();
  if (due == INT64_MAX) {
    FTimer.stop();
    return;
  }
  const TMicros wait = due - FClock.Now();
  // Microseconds round up to milliseconds, 1500 to 2, as waking early would find the timer not yet
  // due.
  FTimer.start(wait <= 0 ? 0 : int((wait + 999) / 1000));
}

void TQtClockDriver::Fire() {
  FClock.FireDueTimers();
  Reschedule();
}
