// TrimFreedMemory and TTrimHold: a trim asked for while work holds trims
// off is owed, not done, and is started once, when the last hold ends.
#include <gtest/gtest.h>

#include <optional>

#include "platform/MemoryTrim.h"

TEST(MemoryTrim, AHeldTrimIsOwedUntilTheLastHoldEnds) {
  int started = 0;
  auto later = [&started] { ++started; };
  ASSERT_EQ(TrimHolds(), 0);
  EXPECT_TRUE(TrimFreedMemory(later));  // nothing holds it: trimmed now
  EXPECT_EQ(started, 0);
  {
    TTrimHold outer;
    std::optional<TTrimHold> inner(std::in_place);
    EXPECT_FALSE(TrimFreedMemory(later));
    EXPECT_FALSE(TrimFreedMemory(later));  // asked twice, owed once
    inner.reset();
    EXPECT_EQ(started, 0);  // a hold is still alive
    EXPECT_EQ(TrimHolds(), 1);
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(TrimHolds(), 0);
  { TTrimHold idle; }  // nothing owed: nothing started
  EXPECT_EQ(started, 1);
}
