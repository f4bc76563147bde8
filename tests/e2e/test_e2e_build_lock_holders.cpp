// Who may hold up a build: the owner's kolva-build, run as an ordinary user
// ("nobody" when the tests run as root), against real processes that hold
// the lock of its project's folder:
//  - another user (the uid 54321) who may read the project's folder and
//    runs `flock -x` or `flock -s` on it: the build neither waits nor says
//    that it waits;
//  - a process of the owner's, stopped with SIGSTOP while it holds the
//    lock (a `flock`, a kolva-build): the build says whom it waits for,
//    says it again, and gives up after its --lock-wait with a failure
//    status and a message that names the holder; it writes no HEX file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "E2eSupport.h"
#include "platform/PathUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned OtherUser = 54321;

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Whether the process `pid` holds a flock on `path` (the system's list).
bool HoldsFlock(pid_t pid, const std::string &path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  const std::string id = ":" + std::to_string((unsigned long long)st.st_ino) + " ";
  std::FILE *f = std::fopen("/proc/locks", "re");
  if (!f) return false;
  bool holds = false;
  char line[512];
  while (!holds && std::fgets(line, sizeof line, f)) {
    const std::string l = line;
    holds = l.find("->") == std::string::npos && l.find(" FLOCK ") != std::string::npos &&
            l.find(" " + std::to_string(pid) + " ") != std::string::npos && l.find(id) != std::string::npos;
  }
  std::fclose(f);
  return holds;
}

// A real process started from `argv` (its output dropped); killed, and
// waited for, when this goes.
class TProcess {
public:
  TProcess(const std::vector<std::string> &argv, const std::vector<std::pair<std::string, std::string>> &env = {}) {
    FPid = ::fork();
    if (FPid == 0) {
      for (const auto &[name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
  }
  ~TProcess() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  pid_t Pid() const { return FPid; }
  // Whether it holds a flock on `path` within `seconds`.
  bool Holds(const std::string &path, int seconds = 60) const {
    for (int i = 0; i < seconds * 1000; ++i) {
      if (HoldsFlock(FPid, path)) return true;
      if (::waitpid(FPid, nullptr, WNOHANG) == FPid) return false;
      ::usleep(1000);
    }
    return false;
  }
  bool Ended() const { return ::waitpid(FPid, nullptr, WNOHANG) == FPid; }
  void Stop() const { ::kill(FPid, SIGSTOP); }

private:
  pid_t FPid = -1;
};

class BuildLockHolders : public ::testing::Test {
protected:
  void SetUp() override {
    KOLVA_REQUIRE_ORDINARY_USER();
    KOLVA_REQUIRE_PROGRAM("flock");
    Data = User.Root() + "/data";
    CopyDataSources(KOLVA_DATA_DIR, Data, {"P16F877A"});
    Tool = User.Install(KOLVA_BUILD_TOOL);
    User.Write("proj/main.zeul", "program main;\nbegin\n  PORTB := 5;\nend.\n");
    Project = User.Write("proj/main.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n"
                                          "[MainUnit]\r\nValue=main.zeul\r\n");
    Folder = User.Root() + "/proj";
    Hex = Folder + "/main.hex";
    ::chmod(Folder.c_str(), 0755);
  }

  int Build(int lockWait, std::string &out) const {
    TRunOptions options;
    options.TimeoutSeconds = 300;
    return User.Run({Tool, "--data", Data, "--lock-wait", std::to_string(lockWait), Project}, &out, options);
  }

  TOrdinaryUser User;
  std::string Data, Tool, Project, Folder, Hex;
};

}  // namespace

// The other user's exclusive or shared flock on the project's folder, held
// all through the build: the build runs at once and succeeds.
TEST_F(BuildLockHolders, AUserWhoMayOnlyReadTheProjectCannotHoldUpItsBuilds) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  for (const char *how : {"-x", "-s"}) {
    SCOPED_TRACE(how);
    fs::remove(Hex);
    TProcess reader({FindProgram("setpriv"), "--reuid=" + std::to_string(OtherUser),
                     "--regid=" + std::to_string(OtherUser), "--clear-groups", FindProgram("flock"), "-o", how,
                     Folder, "sleep", "600"});
    ASSERT_TRUE(reader.Holds(Folder)) << "the other user's flock did not take the lock";
    std::string out;
    EXPECT_EQ(Build(30, out), 0) << out;
    EXPECT_EQ(out.find("Waiting"), std::string::npos) << out;
    EXPECT_EQ(out.find("another build"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(Hex)) << out;
  }
}

// A `flock` of the owner's, stopped while it holds the project's folder:
// the build names it, says so again while it waits, and after its
// --lock-wait fails with the holder named.
TEST_F(BuildLockHolders, AStoppedHolderOfTheOwnersEndsTheBuildWithinItsBound) {
  TProcess holder(User.Command({FindProgram("flock"), "-o", "-x", Folder, "sleep", "600"}));
  ASSERT_TRUE(holder.Holds(Folder));
  holder.Stop();
  const std::string who = "process " + std::to_string(holder.Pid()) + " (flock)";
  std::string out;
  EXPECT_EQ(Build(6, out), 1) << out;
  const std::string waiting = "H-0\tWaiting for " + who + ", which holds the lock of the project in ";
  EXPECT_GE(Count(out, waiting), 2u) << out;
  EXPECT_NE(out.find(" seconds so far)"), std::string::npos) << out;
  EXPECT_EQ(out.find("another build"), std::string::npos) << out;
  EXPECT_NE(out.find("E-0\tThe build did not run: " + who + " held the lock of the project in "), std::string::npos)
      << out;
  EXPECT_NE(out.find(" for 6 seconds, the most a build waits for it"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(Hex));
}

// A kolva-build of the owner's stopped (as by Ctrl+Z or a debugger) while
// it holds its project's lock: the next build of the project waits for
// that build by its process and ends within its bound.
TEST_F(BuildLockHolders, AStoppedBuildEndsTheNextBuildWithinItsBound) {
  pid_t stopped = 0;
  std::unique_ptr<TProcess> first;
  // A build that ended before it could be stopped is started again.
  for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
    fs::remove(Hex);
    std::vector<std::pair<std::string, std::string>> env = User.Environment();
    first = std::make_unique<TProcess>(User.Command({Tool, "--data", Data, Project}), env);
    if (!first->Holds(Folder)) continue;
    first->Stop();
    if (HoldsFlock(first->Pid(), Folder)) stopped = first->Pid();
  }
  ASSERT_NE(stopped, 0) << "no build could be stopped while it held its project's lock";
  const std::string who = "process " + std::to_string(stopped) + " (kolva-build)";
  std::string out;
  EXPECT_EQ(Build(2, out), 1) << out;
  EXPECT_NE(out.find("H-0\tWaiting for another build of the project in "), std::string::npos) << out;
  EXPECT_NE(out.find(" to end: " + who + " holds its lock"), std::string::npos) << out;
  EXPECT_NE(out.find("E-0\tThe build did not run: " + who + " held the lock of the project in "), std::string::npos)
      << out;
}

// The device's unit compiled into the cache before the build reads the
// device's configuration list: a `flock` of the owner's, stopped while it
// holds the lock of that build's cache folder, ends the build within its bound too,
// with the holder named, and no HEX file.
TEST_F(BuildLockHolders, AStoppedHolderOfTheCacheEndsTheBuildWithinItsBound) {
  std::string out;
  ASSERT_EQ(Build(30, out), 0) << out;
  // The folder of the cache that holds the device's object.
  std::string cached;
  for (const auto &e : fs::recursive_directory_iterator(User.Home()))
    if (e.path().filename() == "P16F877A.qob") cached = e.path().string();
  ASSERT_FALSE(cached.empty()) << "the build left no device object in the cache";
  // The lock is the variant's folder, the one below "variants".
  fs::path variant = fs::path(cached).parent_path();
  while (variant.has_parent_path() && variant.parent_path().filename() != "variants") variant = variant.parent_path();
  const std::string folder = variant.string();
  fs::remove(cached);
  fs::remove(Hex);
  TProcess holder(User.Command({FindProgram("flock"), "-o", "-x", folder, "sleep", "600"}));
  ASSERT_TRUE(holder.Holds(folder));
  holder.Stop();
  const std::string who = "process " + std::to_string(holder.Pid()) + " (flock)";
  TRunOptions options;
  options.TimeoutSeconds = 120;
  EXPECT_EQ(User.Run({Tool, "--data", Data, "--lock-wait", "3", Project}, &out, options), 1) << out;
  EXPECT_NE(out.find(who + " holds its lock"), std::string::npos) << out;
  EXPECT_NE(out.find("E-0\tThe build did not run: " + who + " held the lock of " + folder + " for 3 seconds"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(Hex));
}
