/*
 * Derives the stopwatch's texts by subtracting two snapshots from the debugger's cycle total, and
 * checks a typed clock before taking it.
 */
#include "unWatchClock.h"

#include <cmath>

#include "debugger/unWatchValues.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

void TWatchClockModel::ResetCounters() {
  ResetSnapshot = ActionSnapshot = 0;
  ClockMHz = 8.0;
  ActionFlag = false;
}

TWatchClockModel::TTexts TWatchClockModel::UpdateDisplay() {
  TTexts t;
  const uint64_t total = Total();
  t.CurrentCount = GroupedCount(total);
  t.CurrentTime = CycleTimeText(total, ClockMHz);
  t.StopwatchCount = GroupedCount(CyclesSinceReset());
  t.StopwatchTime = CycleTimeText(CyclesSinceReset(), ClockMHz);
  t.DeltaCount = GroupedCount(total - ActionSnapshot);
  t.DeltaTime = CycleTimeText(total - ActionSnapshot, ClockMHz);
  // The snapshot moves only after the delta texts are made; moved earlier, they would show 0.
  if (ActionFlag) ActionSnapshot = total;
  t.Clock = FloatToText(ClockMHz);
  return t;
}

bool TWatchClockModel::SetClockText(const std::string &Text) {
  const auto v = TryTextToFloat(Trim(Text));
  // CycleTimeText divides by the clock, so zero, negative and non-finite values are refused.
  if (!v || !std::isfinite(double(*v)) || *v <= 0) return false;
  ClockMHz = double(*v);
  return true;
}
