// The one clock every wait of the programs goes through: splash and build
// progress, debugger run slices, the programmer's and the debugger's USB
// reply time-outs and fixed delays. Engines take a TClock& and never sleep
// on their own, so tests run minutes of protocol waits in no real time on a
// TVirtualClock, and the programs pump their event loop while they wait.
//
// Times are microseconds on a monotonic scale. Single-shot timers (After)
// fire from Pump and from inside Wait, never from another thread.
#pragma once
#include <cstdint>
#include <functional>
#include <map>

using TMicros = int64_t;

constexpr TMicros Milliseconds(int64_t ms) { return ms * 1000; }
constexpr TMicros Seconds(double s) { return TMicros(s * 1e6); }

class TClock {
public:
  virtual ~TClock() = default;
  // Monotonic time.
  virtual TMicros Now() const = 0;
  // Waits `span`, pumping messages throughout; returns early (false) as soon
  // as `stop` says true, else true when the span has passed.
  virtual bool Wait(TMicros span, const std::function<bool()> &stop = {}) = 0;
  // One pass of the message pump: due timers, then the pump hook (user
  // input, repaint).
  virtual void Pump();
  // Calls `fn` once, `delay` from now, from a later pump. Returns its id.
  int After(TMicros delay, std::function<void()> fn);
  void Cancel(int id);
  bool Pending(int id) const { return FTimers.count(id) != 0; }

  // What one pump does besides timers: the GUI programs process their event
  // queue here; tests may count or script calls. Empty by default.
  std::function<void()> OnPump;
  // Called after After adds a timer: an event-loop driver (the GUI's) uses
  // it to wake up at the new NextDue. Empty by default.
  std::function<void()> OnTimersChanged;

  // Fires every timer due at Now(), earliest first (a timer may add others);
  // no pump hook. Event-loop drivers call it when NextDue has come.
  void FireDueTimers();
  // Due time of the earliest timer; INT64_MAX when none.
  TMicros NextDue() const;

private:
  struct TTimer {
    TMicros Due;
    std::function<void()> Fn;
  };
  std::map<int, TTimer> FTimers;
  int FNextId = 1;
};

// Real time: std::chrono::steady_clock. Wait sleeps in steps of at most
// 1 ms between pumps, so input stays live during a long wait.
class TSystemClock : public TClock {
public:
  TMicros Now() const override;
  bool Wait(TMicros span, const std::function<bool()> &stop = {}) override;
};

// Virtual time for tests: Now moves only when something waits or a test
// advances it, and a wait costs no real time. Each Wait pumps once per
// timer that falls due and once at its end (so a pump hook sees the wait),
// and checks `stop` after every pump.
class TVirtualClock : public TClock {
public:
  explicit TVirtualClock(TMicros start = 0) : FNow(start) {}
  TMicros Now() const override { return FNow; }
  bool Wait(TMicros span, const std::function<bool()> &stop = {}) override;
  // Moves time forward, firing the timers that fall due on the way.
  void Advance(TMicros span);
  // Total time spent in Wait since construction.
  TMicros Waited() const { return FWaited; }
  int WaitCalls() const { return FWaitCalls; }

private:
  TMicros FNow;
  TMicros FWaited = 0;
  int FWaitCalls = 0;
};

// The process's real clock (a TSystemClock): the programs hand it to their
// engines; the GUI sets its OnPump to process the event queue.
TClock &SystemClock();
