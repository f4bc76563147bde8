// The stopwatch's counts: the debugger's cycle total, the count since the
// user's last "Reset To Zero" and the count of the last debugger action,
// each with its time at the clock.
#pragma once
#include <cstdint>
#include <string>

#include "debugger/unAbstractDebuger.h"

class TWatchClockModel {
public:
  TAbstractDebuger *Debugger = nullptr;  // not owned
  uint64_t ResetSnapshot = 0;
  uint64_t ActionSnapshot = 0;
  bool ActionFlag = false;
  double ClockMHz = 8.0;

  struct TTexts {
    std::string CurrentCount, CurrentTime, DeltaCount, DeltaTime, StopwatchCount, StopwatchTime, Clock;
  };

  void ResetCounters();
  uint64_t Total() const { return Debugger ? Debugger->CycleCount : 0; }
  uint64_t CyclesSinceReset() const { return Total() - ResetSnapshot; }
  // The texts of every edit; takes a new action snapshot while ActionFlag.
  TTexts UpdateDisplay();
  void ResetToZero() { ResetSnapshot = Total(); }
  // Reads the clock edit ("." separator); false and an unchanged clock for
  // a text that is no number (the caller shows ClockErrorText).
  bool SetClockText(const std::string &Text);
  static std::string ClockErrorText(const std::string &Text) {
    return Text + " is not a valid floating point value.";
  }
};
