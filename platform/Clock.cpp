/*
 * Keeps single-shot timers by id and fires them on the thread that pumps, against either real time
 * or a counter that waiting moves forward. Both Wait loops run the same round: pump, ask stop,
 * then compare with the end. So even a zero span pumps once, and stop wins over a span that has
 * just passed.
 */
#include "Clock.h"

#include <chrono>
#include <climits>
#include <thread>

int TClock::After(TMicros delay, std::function<void()> fn) {
  const int id = FNextId++;
  FTimers[id] = TTimer{Now() + (delay < 0 ? 0 : delay), std::move(fn)};
  if (OnTimersChanged) OnTimersChanged();
  return id;
}

void TClock::Cancel(int id) { FTimers.erase(id); }

TMicros TClock::NextDue() const {
  TMicros due = INT64_MAX;
  for (const auto &[id, t] : FTimers)
    if (t.Due < due) due = t.Due;
  return due;
}

void TClock::FireDueTimers() {
  for (;;) {
    auto first = FTimers.end();
    // The strict comparison keeps the first of equal due times, and the map runs in id order, so
    // ties fire lowest id first.
    for (auto it = FTimers.begin(); it != FTimers.end(); ++it)
      if (it->second.Due <= Now() && (first == FTimers.end() || it->second.Due < first->second.Due)) first = it;
    if (first == FTimers.end()) return;
    // Moved out and erased before the call, because fn may itself add or cancel timers.
    std::function<void()> fn = std::move(first->second.Fn);
    FTimers.erase(first);
    if (fn) fn();
  }
}

void TClock::Pump() {
  FireDueTimers();
  if (OnPump) OnPump();
}

TMicros TSystemClock::Now() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool TSystemClock::Wait(TMicros span, const std::function<bool()> &stop) {
  const TMicros end = Now() + span;
  for (;;) {
    Pump();
    if (stop && stop()) return false;
    const TMicros now = Now();
    if (now >= end) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min<TMicros>(end - now, 1000)));
  }
}

bool TVirtualClock::Wait(TMicros span, const std::function<bool()> &stop) {
  ++FWaitCalls;
  const TMicros end = FNow + (span < 0 ? 0 : span);
  for (;;) {
    const TMicros due = NextDue();
    // From 100 with end 500, a timer due at 300 gives step 300; one overdue since 50 gives 100, so
    // time never runs back.
    const TMicros step = due < end ? std::max(due, FNow) : end;
    FWaited += step - FNow;
    FNow = step;
    Pump();
    if (stop && stop()) return false;
    if (FNow >= end) return true;
  }
}

void TVirtualClock::Advance(TMicros span) {
  const TMicros end = FNow + (span < 0 ? 0 : span);
  for (;;) {
    const TMicros due = NextDue();
    if (due > end) break;
    FNow = std::max(due, FNow);
    FireDueTimers();
  }
  FNow = end;
}

TClock &SystemClock() {
  static TSystemClock clock;
  return clock;
}
