// Helpers of the window tests.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "TestSupport.h"

// Processes Qt events until `done` says true; false after `timeoutMs` of
// real time.
bool ProcessEventsUntil(const std::function<bool()> &done, int timeoutMs = 30000);
