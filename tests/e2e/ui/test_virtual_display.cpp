// The virtual X servers of the journeys: each on a number of its own that
// it holds by its lock, answering before it counts as started, and gone with
// its socket and lock when it is stopped; a number still held by a server
// that is ending (its lock there) is never taken.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "QtTestSupport.h"

namespace fs = std::filesystem;

namespace {

int NumberOf(const TVirtualDisplay &x) { return std::atoi(x.Display().c_str() + 1); }

std::string Lock(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

long LockPid(int number) {
  std::ifstream file(Lock(number));
  long pid = 0;
  file >> pid;
  return pid;
}

}  // namespace

// Two servers started one after the other while the first runs: numbers of
// their own, each lock naming its server, both answering; stopped, each
// takes its socket and lock away.
TEST(VirtualDisplay, ServersHoldTheirNumbersAndLeaveNothingBehind) {
  if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "no Xvfb";
  auto first = std::make_unique<TVirtualDisplay>();
  auto second = std::make_unique<TVirtualDisplay>();
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(second->Start());
  const int a = NumberOf(*first), b = NumberOf(*second);
  EXPECT_NE(a, b);
  for (int n : {a, b}) {
    EXPECT_TRUE(TVirtualDisplay::DisplayAnswers(n)) << n;
    EXPECT_TRUE(TVirtualDisplay::DisplayTaken(n)) << n;
    EXPECT_GT(LockPid(n), 0) << n;
    EXPECT_TRUE(fs::exists("/tmp/.X11-unix/X" + std::to_string(n))) << n;
  }
  EXPECT_NE(LockPid(a), LockPid(b));
  // The server never resets: a client that comes and goes leaves it as it
  // was, and a connection made as its last client leaves is served.
  EXPECT_TRUE(TVirtualDisplay::DisplayAnswers(a));
  EXPECT_TRUE(TVirtualDisplay::DisplayAnswers(a, 100));
  EXPECT_TRUE(TXClient::ServesAConnectionMadeAsTheLastClientLeaves(a));
  first.reset();
  EXPECT_FALSE(fs::exists(Lock(a)));
  EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + std::to_string(a)));
  EXPECT_FALSE(TVirtualDisplay::DisplayAnswers(a, 200));
  EXPECT_TRUE(TVirtualDisplay::DisplayAnswers(b)) << "the other server goes on";
  second.reset();
  EXPECT_FALSE(fs::exists(Lock(b)));
}

// The lock of a number whose server is still ending (it has closed its
// abstract socket, its socket file and lock go last) keeps a new server off
// that number, so the ending server can never remove the new one's socket.
TEST(VirtualDisplay, ANumberWhoseServerIsStillEndingIsNotTaken) {
  if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "no Xvfb";
  int ending = 10;
  while (TVirtualDisplay::DisplayTaken(ending)) ++ending;
  {
    std::ofstream lock(Lock(ending));
    lock << "     " << ::getpid() << "\n";
  }
  TVirtualDisplay x;
  const bool started = x.Start();
  const int taken = started ? NumberOf(x) : -1;
  EXPECT_EQ(LockPid(ending), long(::getpid())) << "the ending server's lock was touched";
  fs::remove(Lock(ending));
  ASSERT_TRUE(started);
  EXPECT_NE(taken, ending);
  EXPECT_TRUE(TVirtualDisplay::DisplayAnswers(taken));
}
