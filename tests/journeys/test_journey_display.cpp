// The X server the journeys run on. A journey starts a program more than
// once in one process (kolvaIDE closed and started again on the layout it
// saved): the new connection can reach the server before the old one has
// gone. A server that resets when its last client leaves closes every
// connection still in its setup, and the program that made it says "could
// not connect to display"; the journeys' server never resets.
#include <gtest/gtest.h>

#include "QtTestSupport.h"

TEST(JourneyDisplay, AConnectionMadeWhileTheLastClientLeavesIsServed) {
  const int number = TXClient::DisplayNumber();
  if (number < 0) GTEST_SKIP() << "no X server (run under xvfb-run)";
  ASSERT_TRUE(TXClient(number).SetUp()) << "display :" << number << " refused the connection setup";
  EXPECT_TRUE(TXClient::ServesAConnectionMadeAsTheLastClientLeaves(number));
}
