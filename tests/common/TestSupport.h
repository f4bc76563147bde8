// Shared test helpers: temporary folders, golden files and the external
// oracles (gputils, gpsim), which are skipped when not installed.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

class TTempDir {
public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir &) = delete;
  TTempDir &operator=(const TTempDir &) = delete;
  const std::string &Path() const { return FPath; }
  // Full path of a file inside the folder.
  std::string File(const std::string &name) const { return FPath + "/" + name; }
  // Writes bytes to a file inside the folder and returns its path.
  std::string Write(const std::string &name, const std::string &bytes) const;

private:
  std::string FPath;
};

std::string ReadFileBytes(const std::string &path);

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR at fresh folders of a temporary folder while it lives;
// restores them after. Every test binary's main() holds one for the whole
// run, so no test reads or writes the real user's files; fixtures hold
// their own for a fresh start.
class TUserFoldersScope {
public:
  TUserFoldersScope();
  ~TUserFoldersScope();
  const std::string &Root() const { return FRoot.Path(); }
  std::string ConfigHome() const { return FRoot.Path() + "/config"; }

private:
  TTempDir FRoot;
  std::vector<std::pair<std::string, std::string>> FSaved;  // name, old value ("\x01" = unset)
};

// RUN_ALL_TESTS() for the test mains. A run whose every test was skipped
// (a suite needing a tool or a user this machine lacks) ends with the line
// "Every test of this run was skipped.", by which CTest shows it skipped.
int RunAllTests();

// A data root at `root` made from the data root `source`: the memory map,
// device unit and definition unit of each of `devices` and the sources of
// the run-time library (no unit objects).
void CopyDataSources(const std::string &source, const std::string &root, const std::vector<std::string> &devices);
// Copies the files of the folder `source` into `target` (created).
void CopyFolderFiles(const std::string &source, const std::string &target);

// Path of an executable on PATH, or "" when absent.
std::string FindProgram(const std::string &name);

// How RunProgram runs a program. Programs are started with an argument
// vector, never through a shell, so any legal path works as an argument.
struct TRunOptions {
  std::string WorkingDir;                                // "" keeps the test's own
  std::vector<std::pair<std::string, std::string>> Env;  // set in the program's environment
  std::vector<std::string> Unset;                        // removed from it
  int TimeoutSeconds = 0;                                // 0: no limit; else killed, status -1
  // Run as the user "nobody" (see CanRunAsNobody). The program is opened
  // here and started through its descriptor, so it need not lie on a path
  // that user can pass through; what it reads and writes must. The working
  // folder is the system's temporary folder unless WorkingDir says another.
  bool AsNobody = false;
};

// Runs `argv` (argv[0] found on PATH when it holds no "/"); returns its exit
// status (-1 when it could not start, was killed or timed out) and captures
// stdout and stderr together in `output`.
int RunProgram(const std::vector<std::string> &argv, std::string *output = nullptr, const TRunOptions &options = {});

// Compares `actual` with tests/<suite>/golden/<name>; with KOLVA_UPDATE_GOLDEN=1
// in the environment the golden file is rewritten instead.
::testing::AssertionResult MatchesGolden(const std::string &suiteDir, const std::string &name,
                                         const std::string &actual);

// Root reads and writes files whatever their modes say. A test of a file
// that the user may not read or write runs its check as the user "nobody":
// possible when the tests run as root and that user exists. NobodyReason
// says why it is not possible ("" when it is).
bool CanRunAsNobody();
std::string NobodyReason();
// Runs this test binary again as "nobody", through its descriptor, with
// `filter` as its test filter and `env` added to its environment; sets
// KOLVA_TEST_AS_NOBODY=1 there. Returns the exit status, -2 when that is
// not possible, -3 when that run did not run the test or skipped it.
int RunSelfAsNobody(const std::string &filter, const std::vector<std::pair<std::string, std::string>> &env,
                    std::string *output = nullptr);
// True in the run that RunSelfAsNobody started: fixtures then take nothing
// from the checkout or the build tree, which that user may not reach.
bool RunningAsNobody();
// Gives `path` (a file or a folder, recursively) to "nobody".
void GiveToNobody(const std::string &path);

// How many files were renamed out of their names in `folder` while `write`
// ran: each safe write of a file is one (its temporary file, each of its
// own name). -1 when that cannot be watched.
int RenamesWhile(const std::string &folder, const std::function<void()> &write);

// Runs `work` in `count` child processes at once; true when every child
// ended with status 0 within `seconds` (one still running then is killed).
bool InProcesses(int count, int seconds, const std::function<bool(int child)> &work);

// A child process that runs `work` (its result the exit status) and is
// held, as a stopped process is, right after its `nth` call of the system
// call `number` returned (SYS_fsync: after the fsync of a save's temporary
// file, its lock held), by tracing its system calls. Resume lets it go on
// untraced; the destructor kills it when it still runs.
class THeldAtSyscall {
public:
  THeldAtSyscall(long number, const std::function<int()> &work, int nth = 1);
  ~THeldAtSyscall();
  THeldAtSyscall(const THeldAtSyscall &) = delete;
  THeldAtSyscall &operator=(const THeldAtSyscall &) = delete;
  // Whether it is held there; else Why says why not (it ended first, it
  // cannot be traced here).
  bool Held() const { return FHeld; }
  const std::string &Why() const { return FWhy; }
  void Resume();
  // Its exit status once it ends within `seconds`, else -1 (then killed).
  int Wait(int seconds = 60);

private:
  pid_t FPid = -1;
  bool FHeld = false;
  std::string FWhy;
};

// Runs `work` in a child process; its pid (the exit status is `work`'s).
pid_t StartProcess(const std::function<int()> &work);
// Waits for the process `pid` to end within `seconds`: its exit status,
// -1 when it was killed or did not end in time (then killed).
int WaitProcess(pid_t pid, int seconds);
// Whether the process `pid` ends within `milliseconds` (it is not waited
// for: WaitProcess still gives its status).
bool EndsWithin(pid_t pid, int milliseconds);

// The name "Suite.Test" of the test that runs now.
std::string CurrentTestName();
// The program name of this process as the system lists it
// (/proc/self/comm): what a writer that waits for it names.
std::string ProgramName();

// For a test whose check needs an ordinary user (root reads and writes
// files whatever their modes say): as root the test runs again as
// "nobody" (RunSelfAsNobody, with `env` added; its failure fails this test)
// and returns, or is skipped with the reason when that is not possible; as
// any other user it goes on.
#define KOLVA_RUN_AS_ORDINARY_USER(...)                                                        \
  do {                                                                                         \
    if (::geteuid() == 0) {                                                                    \
      if (!CanRunAsNobody()) GTEST_SKIP() << NobodyReason() << ": root ignores file modes";   \
      std::string asNobodyOutput_;                                                             \
      EXPECT_EQ(RunSelfAsNobody(CurrentTestName(), {__VA_ARGS__}, &asNobodyOutput_), 0)        \
          << asNobodyOutput_;                                                                  \
      return;                                                                                  \
    }                                                                                          \
  } while (0)

// The real programs run as an ordinary user: as root through
// "setpriv --reuid=65534 --regid=65534 --clear-groups", from copies in a
// folder of its own that user may read (the build tree may lie below a
// folder closed to others), with a home folder that user owns; as any
// other user directly, with the same home folder. SkipReason says why that
// cannot be done ("" when it can).
class TOrdinaryUser {
public:
  TOrdinaryUser();
  ~TOrdinaryUser();
  TOrdinaryUser(const TOrdinaryUser &) = delete;
  TOrdinaryUser &operator=(const TOrdinaryUser &) = delete;
  static std::string SkipReason();
  // A folder that user may read and write; files written with Write (or
  // made below it by the test) are given to that user.
  const std::string &Root() const { return FRoot.Path(); }
  std::string Home() const { return Root() + "/home"; }
  std::string ConfigHome() const { return Home() + "/.config"; }
  std::string RegistryFile() const { return ConfigHome() + "/kolva/registry.ini"; }
  std::string Write(const std::string &name, const std::string &bytes) const;
  // Makes `path` (recursively) that user's own.
  void Give(const std::string &path) const;
  // A copy of the program `path` that user may run.
  std::string Install(const std::string &path) const;
  // `argv` as started as that user; its environment (HOME, the XDG
  // folders below it).
  std::vector<std::string> Command(std::vector<std::string> argv) const;
  std::vector<std::pair<std::string, std::string>> Environment() const;
  // RunProgram as that user, in the home folder; `options.Env` is added.
  int Run(const std::vector<std::string> &argv, std::string *output, TRunOptions options = {}) const;

  // For tests that keep their files in their own temporary folders: a copy
  // of `program` that user may run, made once per test process; `argv` as
  // started as that user; and the temporary folder that holds `path` given
  // to that user (nothing when not root).
  static std::string SharedCopy(const std::string &program);
  static std::vector<std::string> AsUser(std::vector<std::string> argv);
  static void Share(const std::string &path);

private:
  TTempDir FRoot;
};

#define KOLVA_REQUIRE_ORDINARY_USER()                                                       \
  do {                                                                                      \
    if (const std::string why_ = TOrdinaryUser::SkipReason(); !why_.empty()) GTEST_SKIP() << why_; \
  } while (0)

#define KOLVA_REQUIRE_PROGRAM(prog)                                          \
  do {                                                                       \
    if (FindProgram(prog).empty()) GTEST_SKIP() << prog " is not installed"; \
  } while (0)
