// Helpers of the window tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include <QProcess>

#include "TestSupport.h"

// Processes Qt events until `done` says true; false after `timeoutMs` of
// real time.
bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs = 30000);

// A virtual X server on a free display, stopped with the object.
class TVirtualDisplay {
public:
  TVirtualDisplay() = default;
  TVirtualDisplay(const TVirtualDisplay &) = delete;
  TVirtualDisplay &operator=(const TVirtualDisplay &) = delete;
  ~TVirtualDisplay();
  // Starts Xvfb with a 1280x1024 screen; false when it is not installed or
  // did not come up.
  bool Start();
  // ":N", once started.
  const std::string &Display() const { return FDisplay; }

private:
  QProcess FProcess;
  std::string FDisplay;
};
