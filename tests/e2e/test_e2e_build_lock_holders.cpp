// Who may hold up a build: the owner's kolva-build, run as an ordinary user
// ("nobody" when the tests run as root), against real processes that hold
// locks in and on its project's folder:
//  - another user (the uid 54321) who may read the project's folder and
//    locks the folder, the project, its unit or its watch list, as
//    `flock -x`, `flock -s` or a locker that exits and leaves its lock with
//    the descriptor of the command after it (bash: exec 9<folder;
//    flock -s 9; exec sleep): the build neither waits nor says that it
//    waits, also where it cannot see that user's processes (/proc mounted
//    with hidepid=2, a pid namespace of its own);
//  - a process of the owner's that holds the build's lock, stopped with
//    SIGSTOP (a program of the owner's, a kolva-build): the build says whom
//    it waits for, says it again, and gives up after its --lock-wait with a
//    failure status and a message that names the holder; it writes no HEX
//    file. So it does without a runtime folder, while the reader holds its
//    lock too;
//  - the writers of a folder its group may write: builds of two users of
//    the group at once take turns, each gives the HEX file of a clean
//    build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "platform/FolderLock.h"
#include "platform/PathUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned OtherUser = 54321;
constexpr unsigned SharedGroup = 54400;

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Whether the process `pid` (any process when 0) holds a flock on `path`,
// by the system's list (a locker that exited is listed with its pid).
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
            (pid == 0 || l.find(" " + std::to_string(pid) + " ") != std::string::npos) && l.find(id) != std::string::npos;
  }
  std::fclose(f);
  return holds;
}

// Whether the process `pid` holds the builds' lock of `folder`: a lock on
// byte 0 of the folder's lock file, as its open files show it.
bool HoldsBuildLock(pid_t pid, const std::string &folder) {
  struct stat lock {};
  if (::stat((folder + "/.kolva-lock").c_str(), &lock) != 0) return false;
  const std::string base = "/proc/" + std::to_string(pid);
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(base + "/fd", ec)) {
    struct stat st {};
    if (::stat(e.path().c_str(), &st) != 0 || st.st_ino != lock.st_ino || st.st_dev != lock.st_dev) continue;
    const std::string info = ReadFileBytes(base + "/fdinfo/" + e.path().filename().string());
    for (size_t at = info.find("lock:"); at != std::string::npos; at = info.find("lock:", at + 1)) {
      const std::string line = info.substr(at, info.find('\n', at) - at);
      if (line.find("WRITE") != std::string::npos && line.find(":" + std::to_string(lock.st_ino) + " 0 0") != std::string::npos)
        return true;
    }
  }
  return false;
}

// Whether `holds` comes true within `seconds`.
bool WithinSeconds(int seconds, const std::function<bool()> &holds) {
  for (int i = 0; i < seconds * 1000; ++i) {
    if (holds()) return true;
    ::usleep(1000);
  }
  return false;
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
    return Within(seconds, [&] { return HoldsFlock(FPid, path); });
  }
  // Whether it holds the builds' lock of `folder` within `seconds`.
  bool HoldsBuild(const std::string &folder, int seconds = 60) const {
    return Within(seconds, [&] { return HoldsBuildLock(FPid, folder); });
  }
  bool Ended() const { return ::waitpid(FPid, nullptr, WNOHANG) == FPid; }
  void Stop() const { ::kill(FPid, SIGSTOP); }

private:
  bool Within(int seconds, const std::function<bool()> &holds) const {
    for (int i = 0; i < seconds * 1000; ++i) {
      if (holds()) return true;
      if (::waitpid(FPid, nullptr, WNOHANG) == FPid) return false;
      ::usleep(1000);
    }
    return false;
  }
  pid_t FPid = -1;
};

// A process of the ordinary user's that takes the builds' lock of
// `folder` as a build does and stops itself while it holds it (as Ctrl+Z
// stops a program); killed when this goes.
class TStoppedLockHolder {
public:
  explicit TStoppedLockHolder(const std::string &folder) {
    FPid = ::fork();
    if (FPid == 0) {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                               ::setresuid(65534, 65534, 65534) != 0 || ::prctl(PR_SET_DUMPABLE, 1) != 0))
        _exit(90);
      TFolderLock lock(folder);
      if (!lock.Held()) _exit(1);
      ::raise(SIGSTOP);
      _exit(0);
    }
    int status = 0;
    FStopped = FPid > 0 && ::waitpid(FPid, &status, WUNTRACED) == FPid && WIFSTOPPED(status);
  }
  ~TStoppedLockHolder() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
  }
  bool Stopped() const { return FStopped; }
  // "process N (<program>)", as the build names it.
  std::string Text() const { return "process " + std::to_string(FPid) + " (" + ProgramName() + ")"; }

private:
  pid_t FPid = -1;
  bool FStopped = false;
};

// `argv` as the other user, who may read the owner's folders only.
std::vector<std::string> AsOtherUser(std::vector<std::string> argv, const std::vector<unsigned> &groups = {}) {
  std::string list;
  for (unsigned g : groups) list += (list.empty() ? "" : ",") + std::to_string(g);
  argv.insert(argv.begin(), {FindProgram("setpriv"), "--reuid=" + std::to_string(OtherUser),
                             "--regid=" + std::to_string(OtherUser),
                             groups.empty() ? std::string("--clear-groups") : "--groups=" + list});
  return argv;
}

// `argv` run with the umask of a group's shared folder (002): what one
// writer makes, the group's other writers may replace.
std::vector<std::string> GroupUmask(std::vector<std::string> argv) {
  argv.insert(argv.begin(), {FindProgram("sh"), "-c", "umask 002; exec \"$@\"", "sh"});
  return argv;
}

class BuildLockHolders : public ::testing::Test {
protected:
  void SetUp() override {
    KOLVA_REQUIRE_ORDINARY_USER();
    KOLVA_REQUIRE_PROGRAM("flock");
    Data = User.Root() + "/data";
    CopyDataSources(KOLVA_DATA_DIR, Data, {"P16F877A"});
    Tool = User.Install(KOLVA_BUILD_TOOL);
    Unit = User.Write("proj/main.zeul", "program main;\nbegin\n  PORTB := 5;\nend.\n");
    Project = User.Write("proj/main.zuv", "[DeviceName]\r\nValue=P16F877A\r\n[DeviceClock]\r\nValue=8\r\n"
                                          "[MainUnit]\r\nValue=main.zeul\r\n");
    Watches = User.Write("proj/main.wch", "[Watch]\r\nCount=0\r\n");
    Folder = User.Root() + "/proj";
    Hex = Folder + "/main.hex";
    ::chmod(Folder.c_str(), 0755);
  }

  int Build(int lockWait, std::string &out, const std::vector<std::string> &around = {},
            const std::vector<std::pair<std::string, std::string>> &env = {}) const {
    TRunOptions options;
    options.TimeoutSeconds = 300;
    options.Env = User.Environment();
    for (const auto &e : env) options.Env.push_back(e);
    options.WorkingDir = User.Home();
    // A command around the build (unshare) runs it, as that user.
    std::vector<std::string> argv = around;
    for (const std::string &a : User.Command({Tool, "--data", Data, "--lock-wait", std::to_string(lockWait), Project}))
      argv.push_back(a);
    return RunProgram(argv, &out, options);
  }

  TOrdinaryUser User;
  std::string Data, Tool, Unit, Project, Watches, Folder, Hex;
};

}  // namespace

// The other user's exclusive or shared flock on the project's folder, the
// project, its unit or its watch list, held all through the build, by a
// live locker or by one that exited: the build runs at once and succeeds,
// also where the build cannot see that user's processes.
TEST_F(BuildLockHolders, AUserWhoMayOnlyReadTheProjectCannotHoldUpItsBuilds) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  KOLVA_REQUIRE_PROGRAM("bash");
  KOLVA_REQUIRE_PROGRAM("unshare");
  KOLVA_REQUIRE_PROGRAM("mount");
  const std::string unshare = FindProgram("unshare"), bash = FindProgram("bash"), flock = FindProgram("flock");
  struct TView {
    const char *Name;
    std::vector<std::string> Around;
  };
  const std::vector<TView> views = {
      {"", {}},
      {"/proc with hidepid=2",
       {unshare, "-m", "--propagation", "private", FindProgram("sh"), "-c",
        "mount -t proc -o hidepid=2 proc /proc && exec \"$@\"", "sh"}},
      {"a pid namespace of its own", {unshare, "-pf", "--mount-proc"}},
  };
  for (const TView &view : views) {
    std::vector<std::string> probe = view.Around;
    probe.push_back(FindProgram("true"));
    if (!view.Around.empty() && RunProgram(probe) != 0) {
      std::fprintf(stderr, "not tried (this system lets no test make it): %s\n", view.Name);
      continue;
    }
    for (const std::string &target : {Folder, Project, Unit, Watches}) {
      for (const char *how : {"-x", "-s", "exited"}) {
        SCOPED_TRACE(std::string(how) + " on " + target + (*view.Name ? ", " : "") + view.Name);
        fs::remove(Hex);
        const std::vector<std::string> lock =
            std::string(how) == "exited"
                ? std::vector<std::string>{bash, "-c", "exec 9<\"$0\"; " + flock + " -s 9; exec sleep 600", target}
                : std::vector<std::string>{flock, "-o", how, target, "sleep", "600"};
        TProcess reader(AsOtherUser(lock));
        ASSERT_TRUE(std::string(how) == "exited" ? WithinSeconds(60, [&] { return HoldsFlock(0, target); })
                                                  : reader.Holds(target))
            << "the other user's flock did not take the lock";
        std::string out;
        EXPECT_EQ(Build(30, out, view.Around), 0) << out;
        EXPECT_EQ(out.find("Waiting"), std::string::npos) << out;
        EXPECT_EQ(out.find("another build"), std::string::npos) << out;
        EXPECT_TRUE(fs::exists(Hex)) << out;
      }
    }
  }
}

// A program of the owner's, stopped while it holds the build's lock of the
// project's folder: the build names it, says so again while it waits, and
// after its --lock-wait fails with the holder named.
TEST_F(BuildLockHolders, AStoppedHolderOfTheOwnersEndsTheBuildWithinItsBound) {
  TStoppedLockHolder holder(Folder);
  ASSERT_TRUE(holder.Stopped());
  const std::string who = holder.Text();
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
// that build by its process and ends within its bound; so it does while
// the other user holds a flock on the folder too, and without a runtime
// folder of the user's own (none, or a shared one).
TEST_F(BuildLockHolders, AStoppedBuildEndsTheNextBuildWithinItsBound) {
  const std::vector<std::pair<std::string, std::string>> runtimes[] = {
      {}, {{"XDG_RUNTIME_DIR", "/tmp"}}, {{"XDG_RUNTIME_DIR", ""}}};
  for (const auto &runtime : runtimes) {
    SCOPED_TRACE(runtime.empty() ? "the user's runtime folder" : "XDG_RUNTIME_DIR=" + runtime[0].second);
    std::unique_ptr<TProcess> reader;
    if (::geteuid() == 0) {
      reader = std::make_unique<TProcess>(AsOtherUser({FindProgram("flock"), "-o", "-s", Folder, "sleep", "600"}));
      ASSERT_TRUE(reader->Holds(Folder));
    }
    pid_t stopped = 0;
    std::unique_ptr<TProcess> first;
    // A build that ended before it could be stopped is started again.
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
      fs::remove(Hex);
      std::vector<std::pair<std::string, std::string>> env = User.Environment();
      for (const auto &e : runtime) env.push_back(e);
      first = std::make_unique<TProcess>(User.Command({Tool, "--data", Data, Project}), env);
      if (!first->HoldsBuild(Folder)) continue;
      first->Stop();
      if (HoldsBuildLock(first->Pid(), Folder)) stopped = first->Pid();
    }
    ASSERT_NE(stopped, 0) << "no build could be stopped while it held its project's lock";
    const std::string who = "process " + std::to_string(stopped) + " (kolva-build)";
    std::string out;
    EXPECT_EQ(Build(2, out, {}, runtime), 1) << out;
    EXPECT_NE(out.find("H-0\tWaiting for another build of the project in "), std::string::npos) << out;
    EXPECT_NE(out.find(" to end: " + who + " holds its lock"), std::string::npos) << out;
    EXPECT_NE(out.find("E-0\tThe build did not run: " + who + " held the lock of the project in "), std::string::npos)
        << out;
  }
}

// The device's unit compiled into the cache before the build reads the
// device's configuration list: a program of the owner's, stopped while it
// holds the lock of that build's cache folder, ends the build within its
// bound too, with the holder named, and no HEX file.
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
  TStoppedLockHolder holder(folder);
  ASSERT_TRUE(holder.Stopped());
  const std::string who = holder.Text();
  TRunOptions options;
  options.TimeoutSeconds = 120;
  EXPECT_EQ(User.Run({Tool, "--data", Data, "--lock-wait", "3", Project}, &out, options), 1) << out;
  EXPECT_NE(out.find(who + " holds its lock"), std::string::npos) << out;
  EXPECT_NE(out.find("E-0\tThe build did not run: " + who + " held the lock of " + folder + " for 3 seconds"),
            std::string::npos)
      << out;
  EXPECT_FALSE(fs::exists(Hex));
}

// A project folder that the group 54400 may write (mode 2775), built by
// the owner and by the other user of the group at once, over and over,
// while a change of the unit between the rounds makes each round compile
// it: the builds take turns, and every HEX file a build calls a success is
// the clean build's of the sources it read.
TEST_F(BuildLockHolders, TheWritersOfAGroupsProjectTakeTurns) {
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  ASSERT_EQ(::chown(Folder.c_str(), 65534, SharedGroup), 0);
  ::chmod(Folder.c_str(), 02775);
  for (const std::string &f : {Unit, Project}) {
    ::chown(f.c_str(), 65534, SharedGroup);
    ::chmod(f.c_str(), 0664);
  }
  // The other user's home, with its own cache.
  const std::string otherHome = User.Root() + "/other";
  fs::create_directories(otherHome);
  ::chown(otherHome.c_str(), OtherUser, OtherUser);
  const auto source = [](int value) {
    return "program main;\nbegin\n  PORTB := " + std::to_string(value) + ";\nend.\n";
  };
  // The clean HEX file of each value, built alone in a folder of its own.
  std::vector<std::string> clean;
  for (int value = 0; value < 2; ++value) {
    User.Write("clean" + std::to_string(value) + "/main.zeul", source(value));
    const std::string zuv = User.Write("clean" + std::to_string(value) + "/main.zuv", ReadFileBytes(Project));
    std::string out;
    ASSERT_EQ(User.Run({Tool, "--data", Data, zuv}, &out), 0) << out;
    clean.push_back(ReadFileBytes(ChangeFileExt(zuv, ".hex")));
  }
  ASSERT_NE(clean[0], clean[1]);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // Written as the unit's editor writes it: in place, the group keeps it.
    { std::ofstream(Unit, std::ios::binary | std::ios::trunc) << source(round % 2); }
    std::string owners, others;
    int ownerStatus = -1, otherStatus = -1;
    std::thread owner([&] {
      TRunOptions options;
      options.TimeoutSeconds = 300;
      for (const auto &e : User.Environment()) options.Env.push_back(e);
      options.WorkingDir = User.Home();
      std::vector<std::string> argv = {FindProgram("setpriv"), "--reuid=65534", "--regid=65534",
                                       "--groups=" + std::to_string(SharedGroup)};
      for (const std::string &a : GroupUmask({Tool, "--data", Data, Project})) argv.push_back(a);
      ownerStatus = RunProgram(argv, &owners, options);
    });
    std::thread other([&] {
      TRunOptions options;
      options.TimeoutSeconds = 300;
      options.Env = {{"HOME", otherHome}, {"XDG_CACHE_HOME", otherHome + "/.cache"},
                     {"XDG_CONFIG_HOME", otherHome + "/.config"}, {"XDG_RUNTIME_DIR", ""}};
      options.WorkingDir = otherHome;
      otherStatus = RunProgram(AsOtherUser(GroupUmask({Tool, "--data", Data, Project}), {SharedGroup}), &others, options);
    });
    owner.join();
    other.join();
    EXPECT_EQ(ownerStatus, 0) << owners;
    EXPECT_EQ(otherStatus, 0) << others;
    EXPECT_EQ(ReadFileBytes(Hex), clean[size_t(round % 2)]);
  }
  struct stat st {};
  ASSERT_EQ(::stat((Folder + "/.kolva-lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0660u);
  EXPECT_EQ(st.st_gid, SharedGroup);
}
