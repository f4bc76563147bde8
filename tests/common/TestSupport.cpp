/*
 * Runs programs and pieces of test code in child processes, with private folders, another user, a
 * time limit or a stop at a chosen system call, and hands back what came of them. RunProgram is
 * the core: RunSelfAsNobody and TOrdinaryUser::Run prepare its arguments, environment and options.
 * Root is shed in two ways: the AsNobody option changes the user inside a forked child, while
 * TOrdinaryUser puts setpriv in front of the command. THeldAtSyscall stops its child in the
 * constructor, after which Resume lets it go and Wait collects it, from the same thread, as ptrace
 * ties a traced process to one thread.
 */
#include "TestSupport.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fs = std::filesystem;

TTempDir::TTempDir() {
  // The six X are replaced in place by mkdtemp, hence the writable string. The folder it makes is
  // open to its owner alone, which is why TOrdinaryUser widens the rights of its root.
  std::string tmpl = (fs::temp_directory_path() / "kolva_test_XXXXXX").string();
  char *p = ::mkdtemp(tmpl.data());
  if (!p) throw std::runtime_error("cannot create a temporary folder");
  FPath = p;
}

TTempDir::~TTempDir() {
  // With an error code a failed removal is ignored instead of thrown out of a destructor.
  std::error_code ec;
  fs::remove_all(FPath, ec);
}

std::string TTempDir::Write(const std::string &name, const std::string &bytes) const {
  std::string path = File(name);
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return path;
}

namespace {
const char *const UserVariables[][2] = {{"HOME", "home"},
                                        {"XDG_CONFIG_HOME", "config"},
                                        {"XDG_DATA_HOME", "data"},
                                        {"XDG_CACHE_HOME", "cache"},
                                        {"XDG_RUNTIME_DIR", "runtime"}};
// Stands for a variable that was not set at all, which must be told from one set to an empty
// value: the first is removed again at the end, the second put back.
const std::string Unset = "\x01";
}  // namespace

TUserFoldersScope::TUserFoldersScope() {
  for (const auto &v : UserVariables) {
    // The old value is copied into FSaved before setenv, which may make the pointer from getenv
    // invalid.
    const char *old = std::getenv(v[0]);
    FSaved.push_back({v[0], old ? old : Unset});
    const std::string folder = FRoot.Path() + "/" + v[1];
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);  // the runtime folder's rule
    ::setenv(v[0], folder.c_str(), 1);
  }
}

TUserFoldersScope::~TUserFoldersScope() {
  for (const auto &[name, value] : FSaved) {
    if (value == Unset)
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
}

int RunAllTests() {
  const int result = RUN_ALL_TESTS();
  const auto &unit = *::testing::UnitTest::GetInstance();
  // Google Test returns 0 when every test was skipped, so the run would look like a pass; the line
  // says otherwise and the result stays as it is.
  if (result == 0 && unit.successful_test_count() == 0 && unit.skipped_test_count() > 0)
    std::printf("Every test of this run was skipped.\n");
  return result;
}

std::string ReadFileBytes(const std::string &path) {
  // Read into a string of the file's size: a stream grown by doubling, then
  // copied out, made several blocks of a large file for every read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  // Pipes, devices and files that report size 0, as those in /proc do, skip the sized read and are
  // read in chunks below.
  const size_t size = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 ? size_t(st.st_size) : 0;
  std::string bytes(size, '\0');
  size_t used = 0;
  while (used < size) {
    const ssize_t got = ::read(fd, bytes.data() + used, size - used);
    if (got < 0 && errno == EINTR) continue;
    // The file ended before its reported size or the read failed: the resize below cuts the text
    // to what came. A file that cannot be opened gives an empty string, just like an empty one.
    if (got <= 0) break;
    used += size_t(got);
  }
  bytes.resize(used);
  // What lies past the size the file had (one that grew, or in /proc).
  if (used == size)
    for (char chunk[16384];;) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.append(chunk, size_t(got));
    }
  ::close(fd);
  return bytes;
}

std::string FindProgram(const std::string &name) {
  const char *pathEnv = std::getenv("PATH");
  if (!pathEnv) return {};
  std::stringstream ss(pathEnv);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    fs::path p = fs::path(dir) / name;
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return {};
}

namespace {

// The program's path as exec would find it: argv[0] itself when it holds a
// "/", else the first executable of that name on PATH.
std::string ResolveProgram(const std::string &name) {
  if (name.find('/') != std::string::npos) return name;
  return FindProgram(name);
}

struct TNobodyIds {
  uid_t Uid = 0;
  gid_t Gid = 0;
  // To be tested before the ids are used: left at 0 they are root's.
  bool Found = false;
};

TNobodyIds Nobody() {
  TNobodyIds ids;
  if (const passwd *pw = ::getpwnam("nobody")) {
    ids.Uid = pw->pw_uid;
    ids.Gid = pw->pw_gid;
    ids.Found = true;
  }
  return ids;
}

}  // namespace

// Returns the program's exit status; 127 when it could not be started; -1 when the set-up failed,
// the time ran out or a signal ended it. The output is stdout and stderr in one stream, or the
// reason for a failed set-up.
int RunProgram(const std::vector<std::string> &argv, std::string *output, const TRunOptions &options) {
  if (output) output->clear();
  auto fail = [&](const std::string &why) {
    if (output) *output = why;
    return -1;
  };
  if (argv.empty()) return fail("no program");
  const std::string program = ResolveProgram(argv[0]);
  if (program.empty()) return fail(argv[0] + ": not found on PATH");
  TNobodyIds nobody;
  if (options.AsNobody) {
    if (!CanRunAsNobody()) return fail("cannot run as nobody: " + NobodyReason());
    nobody = Nobody();
  }

  // Everything the child needs is made before fork: after it only
  // async-signal-safe calls are made.
  std::vector<std::string> env;
  // Inherited entries named in Unset or Env are dropped before Env is added, so a new value does
  // not stand beside the old one. A name given in both ends up set.
  for (char **e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::find(options.Unset.begin(), options.Unset.end(), name) != options.Unset.end();
    for (const auto &[n, v] : options.Env) replaced = replaced || n == name;
    if (!replaced) env.push_back(entry);
  }
  for (const auto &[n, v] : options.Env) env.push_back(n + "=" + v);
  // These arrays point into the strings of env and argStore, which must not change from here until
  // the program has started.
  std::vector<char *> envp, args;
  for (std::string &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore = argv;
  for (std::string &a : argStore) args.push_back(a.data());
  args.push_back(nullptr);
  std::string workingDir = options.WorkingDir;
  // The current folder may be closed to nobody, so the temporary folder is the default.
  if (workingDir.empty() && options.AsNobody) workingDir = fs::temp_directory_path().string();

  // As nobody the program is started through a descriptor opened here:
  // that user may not be able to pass through the folders above it.
  const int programFd = options.AsNobody ? ::open(program.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (options.AsNobody && programFd < 0) return fail(program + ": " + std::strerror(errno));
  int pipeFds[2];
  // Close-on-exec keeps stray copies of the pipe out of started programs; the copies made by dup2
  // as stdout and stderr lose that flag and stay open. A stray write end would keep the reader
  // from seeing the end of the output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    if (programFd >= 0) ::close(programFd);
    return fail(std::string("pipe: ") + std::strerror(errno));
  }
  // A program run as this user is spawned: the parent's memory is not
  // copied for a child that only starts another program (a sanitized test
  // holds much of it). As nobody, the child changes its user first.
  pid_t pid = -1;
  if (!options.AsNobody) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    // The folder changes before the exec, so a relative program path with a "/" in it is looked up
    // from workingDir. As nobody it is opened from the parent's folder instead.
    if (!workingDir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0) {
      ::close(pipeFds[0]);
      ::close(pipeFds[1]);
      // As a child that could not start the program reports it.
      if (output) *output = argv[0] + ": " + std::strerror(error) + "\n";
      return 127;
    }
  } else {
    pid = ::fork();
  }
  if (pid < 0) {
    if (programFd >= 0) ::close(programFd);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return fail(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) ::dup2(devNull, STDIN_FILENO);
    ::dup2(pipeFds[1], STDOUT_FILENO);
    ::dup2(pipeFds[1], STDERR_FILENO);
    // Stderr is the pipe by now, so the message lands in the caller's output. The error text is
    // fetched before the writes, which could change errno, and _exit leaves the parent's copied
    // stdio buffers and exit handlers alone.
    auto die = [](const char *what) {
      const char *why = std::strerror(errno);
      (void)!::write(STDERR_FILENO, what, std::strlen(what));
      (void)!::write(STDERR_FILENO, ": ", 2);
      (void)!::write(STDERR_FILENO, why, std::strlen(why));
      (void)!::write(STDERR_FILENO, "\n", 1);
      ::_exit(127);
    };
    if (options.AsNobody) {
      // The calling thread is the child's only thread: the raw calls are
      // enough, and safe after fork.
      if (::syscall(SYS_setgroups, 0, nullptr) != 0) die("setgroups");
      // The user is changed last: without root's rights the groups could no longer be set. Real,
      // effective and saved ids are all replaced, so the program cannot switch back.
      if (::syscall(SYS_setresgid, nobody.Gid, nobody.Gid, nobody.Gid) != 0) die("setresgid");
      if (::syscall(SYS_setresuid, nobody.Uid, nobody.Uid, nobody.Uid) != 0) die("setresuid");
    }
    if (!workingDir.empty() && ::chdir(workingDir.c_str()) != 0) die("chdir");
    if (programFd >= 0)
      ::fexecve(programFd, args.data(), envp.data());
    else
      ::execve(program.c_str(), args.data(), envp.data());
    die(argv[0].c_str());
  }
  if (programFd >= 0) ::close(programFd);
  ::close(pipeFds[1]);

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(options.TimeoutSeconds);
  std::string out;
  std::array<char, 4096> buf;
  int status = 0;
  bool exited = false, timedOut = false, open = true;
  while (!exited) {
    pollfd p{pipeFds[0], POLLIN, 0};
    // Waits at most 100 ms for output, so that exit and deadline are looked at regularly. When the
    // pipe has ended but the program still runs, poll would return at once, so a short sleep takes
    // its place.
    const int ready = open ? ::poll(&p, 1, 100) : (::usleep(20000), 0);
    if (ready > 0) {
      // Output is taken while the program runs: a pipe holds a limited amount, and a program
      // blocked on a full one would not end.
      const ssize_t n = ::read(pipeFds[0], buf.data(), buf.size());
      if (n > 0)
        out.append(buf.data(), size_t(n));
      else if (n == 0 || errno != EINTR)
        open = false;
    }
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) exited = true;
    // TimeoutSeconds of 0 or less means no limit. The group is killed first, to reach helpers the
    // program started, then the child by itself in case it has not yet entered its own group.
    if (!exited && options.TimeoutSeconds > 0 && Clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      exited = timedOut = true;
    }
  }
  // What the program wrote before it ended; a process it left behind that
  // holds the pipe is not waited for.
  ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
  // Takes what is still in the pipe, which may be more than one buffer. The read does not block
  // now, so an empty pipe ends the loop even if a left-behind process keeps it open.
  for (ssize_t n; open && (n = ::read(pipeFds[0], buf.data(), buf.size())) > 0;) out.append(buf.data(), size_t(n));
  ::close(pipeFds[0]);
  if (timedOut) out += "\n[" + argv[0] + " killed after " + std::to_string(options.TimeoutSeconds) + " s]\n";
  if (output) *output = out;
  if (timedOut || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

::testing::AssertionResult MatchesGolden(const std::string &suiteDir, const std::string &name,
                                         const std::string &actual) {
  fs::path path = fs::path(suiteDir) / "golden" / name;
  const char *update = std::getenv("KOLVA_UPDATE_GOLDEN");
  // In update mode the golden file is overwritten and the check passes without comparing. Values
  // other than "1" leave the comparison on.
  if (update && std::string(update) == "1") {
    fs::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f << actual;
    return ::testing::AssertionSuccess();
  }
  if (!fs::exists(path))
    return ::testing::AssertionFailure() << "golden file " << path << " is missing (run with KOLVA_UPDATE_GOLDEN=1)";
  std::string expected = ReadFileBytes(path.string());
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from golden " << path << "\n--- expected\n"
                                       << expected << "\n--- actual\n"
                                       << actual;
}

std::string NobodyReason() {
  if (::geteuid() != 0) return "the tests do not run as root, so they cannot act as another user";
  if (!Nobody().Found) return "there is no user \"nobody\" here";
  return {};
}

bool CanRunAsNobody() { return NobodyReason().empty(); }

// Counts the entries renamed away from their names in folder while write runs, as happens when a
// file is written under a temporary name and then renamed. Returns -1 if the folder cannot be
// watched; write runs in either case.
int RenamesWhile(const std::string &folder, const std::function<void()> &write) {
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0 || ::inotify_add_watch(fd, folder.c_str(), IN_MOVED_FROM) < 0) {
    if (fd >= 0) ::close(fd);
    write();
    return -1;
  }
  write();
  int renames = 0;
  // Events are read in place through a cast, hence the alignment. Each is a header followed by len
  // bytes of padded name, and that sum is the step to the next one.
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    for (char *p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event *>(p)->len)
      ++renames;
  ::close(fd);
  return renames;
}

std::string CurrentTestName() {
  const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
  return info ? std::string(info->test_suite_name()) + "." + info->name() : std::string();
}

std::string ProgramName() {
  // The kernel keeps at most 15 characters of the name here, so a longer program name comes back
  // cut.
  std::string name = ReadFileBytes("/proc/self/comm");
  while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
  return name;
}

bool RunningAsNobody() {
  const char *v = std::getenv("KOLVA_TEST_AS_NOBODY");
  return v && std::string(v) == "1";
}

// The filter must be one full test name, not a pattern, since the output is searched for it
// literally. Besides RunProgram's results it returns -2 when nobody cannot be used and -3 when the
// test was skipped or did not run.
int RunSelfAsNobody(const std::string &filter, const std::vector<std::pair<std::string, std::string>> &env,
                    std::string *output) {
  if (!CanRunAsNobody()) return -2;
  TRunOptions options;
  options.AsNobody = true;
  options.Env = env;
  options.Env.push_back({"KOLVA_TEST_AS_NOBODY", "1"});
  options.TimeoutSeconds = 300;
  std::string out;
  int status = RunProgram({"/proc/self/exe", "--gtest_filter=" + filter}, &out, options);
  // A run that matched no test, or skipped it, proved nothing.
  if (status == 0 && (out.find("[ RUN      ] " + filter) == std::string::npos ||
                      out.find("[  SKIPPED ] " + filter) != std::string::npos)) {
    out += "\nthe run as nobody did not run " + filter + "\n";
    status = -3;
  }
  if (output) *output = out;
  return status;
}

void GiveToNobody(const std::string &path) {
  const TNobodyIds nobody = Nobody();
  if (!nobody.Found) return;
  std::error_code ec;
  (void)!::lchown(path.c_str(), nobody.Uid, nobody.Gid);
  // A link to a folder counts as a folder for is_directory, so links are ruled out apart; lchown
  // has changed the link itself and its target is left alone.
  if (!fs::is_directory(path, ec) || fs::is_symlink(path, ec)) return;
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    (void)!::lchown(it->path().c_str(), nobody.Uid, nobody.Gid);
}

void CopyDataSources(const std::string &source, const std::string &root, const std::vector<std::string> &devices) {
  const fs::path from = source, to = root;
  fs::create_directories(to / "Defs");
  // Every listed device needs its three files: for a device X they are X.qdx, X.zeul and
  // Xdef.zeul. A missing one makes copy_file throw.
  for (const std::string &device : devices)
    for (const char *suffix : {".qdx", ".zeul", "def.zeul"})
      fs::copy_file(from / "Defs" / (device + suffix), to / "Defs" / (device + suffix),
                    fs::copy_options::overwrite_existing);
  for (const char *family : {"Uses/p16", "Uses/p18"}) {
    fs::create_directories(to / family);
    for (const auto &entry : fs::directory_iterator(from / family))
      if (entry.path().extension() == ".zeul")
        fs::copy_file(entry.path(), to / family / entry.path().filename(), fs::copy_options::overwrite_existing);
  }
}

void CopyFolderFiles(const std::string &source, const std::string &target) {
  fs::create_directories(target);
  for (const auto &entry : fs::directory_iterator(source))
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), fs::path(target) / entry.path().filename(), fs::copy_options::overwrite_existing);
}

// ------------------------------------------------------------ ordinary user

namespace {
// Used as user and group number alike, so no passwd entry is needed.
constexpr unsigned OrdinaryId = 65534;
bool AsRoot() { return ::geteuid() == 0; }
}  // namespace

// Empty means the tests can go on. Without root there is nothing to shed, so setpriv is not
// needed.
std::string TOrdinaryUser::SkipReason() {
  if (!AsRoot()) return {};
  if (FindProgram("setpriv").empty())
    return "the tests run as root and setpriv is not installed: the programs cannot run as an ordinary user";
  return {};
}

TOrdinaryUser::TOrdinaryUser() {
  fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
  for (const char *sub : {"/home", "/home/.config", "/home/.local/share", "/home/.cache", "/home/run", "/bin"})
    fs::create_directories(Root() + sub);
  fs::permissions(Home() + "/run", fs::perms::owner_all);
  // Given away once the folders exist, as Give changes the owner of what it finds. The bin folder
  // stays with the tests' user, so a program run as the ordinary user cannot replace what Install
  // put there.
  Give(Home());
}

TOrdinaryUser::~TOrdinaryUser() = default;

void TOrdinaryUser::Give(const std::string &path) const {
  if (!AsRoot()) return;
  std::error_code ec;
  (void)!::lchown(path.c_str(), OrdinaryId, OrdinaryId);
  if (!fs::is_directory(path, ec) || fs::is_symlink(path, ec)) return;
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    (void)!::lchown(it->path().c_str(), OrdinaryId, OrdinaryId);
}

std::string TOrdinaryUser::Write(const std::string &name, const std::string &bytes) const {
  const std::string path = FRoot.Write(name, bytes);
  // Climbs from the file to just below the root. For a/b.txt it gives away a/b.txt and then a,
  // with all that lies in it, but not the root itself.
  for (fs::path p = fs::path(path); p.string().size() > Root().size(); p = p.parent_path()) Give(p.string());
  return path;
}

std::string TOrdinaryUser::Install(const std::string &path) const {
  const std::string copy = Root() + "/bin/" + fs::path(path).filename().string();
  fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copy;
}

std::vector<std::string> TOrdinaryUser::Command(std::vector<std::string> argv) const { return AsUser(std::move(argv)); }

std::vector<std::string> TOrdinaryUser::AsUser(std::vector<std::string> argv) {
  // As root the command becomes setpriv, its options, then the old command; otherwise it is
  // returned unchanged. SkipReason should have been asked first, since without setpriv the first
  // argument would be empty.
  if (AsRoot())
    argv.insert(argv.begin(), {FindProgram("setpriv"), "--reuid=" + std::to_string(OrdinaryId),
                               "--regid=" + std::to_string(OrdinaryId), "--clear-groups"});
  return argv;
}

std::vector<std::pair<std::string, std::string>> TOrdinaryUser::Environment() const {
  return {{"HOME", Home()},
          {"XDG_CONFIG_HOME", Home() + "/.config"},
          {"XDG_DATA_HOME", Home() + "/.local/share"},
          {"XDG_CACHE_HOME", Home() + "/.cache"},
          {"XDG_RUNTIME_DIR", Home() + "/run"}};
}

int TOrdinaryUser::Run(const std::vector<std::string> &argv, std::string *output, TRunOptions options) const {
  for (auto &e : Environment()) options.Env.push_back(e);
  // RunProgram enters this folder while still root; setpriv changes the user afterwards.
  if (options.WorkingDir.empty()) options.WorkingDir = Home();
  return RunProgram(Command(argv), output, options);
}

std::string TOrdinaryUser::SharedCopy(const std::string &program) {
  static TOrdinaryUser *const place = new TOrdinaryUser;  // lives as long as the process
  static std::map<std::string, std::string> copies;
  // Copies are kept by source path, so a program changed during the run is not copied again.
  auto it = copies.find(program);
  if (it == copies.end()) it = copies.emplace(program, place->Install(program)).first;
  return it->second;
}

void TOrdinaryUser::Share(const std::string &path) {
  if (!AsRoot() || path.empty() || path.front() != '/') return;
  const fs::path temp = fs::temp_directory_path();
  const fs::path p = fs::path(path).lexically_normal();
  // Gives away the whole top folder below the temporary one: with /tmp as that folder,
  // /tmp/abc/x/y gives rel abc/x/y and top /tmp/abc. A path outside starts with ".." and the
  // temporary folder itself is "."; both are left alone.
  auto rel = p.lexically_relative(temp);
  if (rel.empty() || rel.begin()->string() == ".." || rel.begin()->string() == ".") return;
  const fs::path top = temp / *rel.begin();
  std::error_code ec;
  if (!fs::is_directory(top, ec)) return;
  (void)!::lchown(top.c_str(), OrdinaryId, OrdinaryId);
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    (void)!::lchown(it->path().c_str(), OrdinaryId, OrdinaryId);
}

bool InProcesses(int count, int seconds, const std::function<bool(int child)> &work) {
  std::vector<pid_t> pids;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    // Leaves by _exit, so the child does not run the parent's exit handlers or destructors of
    // static objects, which could remove folders still in use.
    if (pid == 0) _exit(work(i) ? 0 : 1);
    pids.push_back(pid);
  }
  bool ok = true;
  // One deadline for the whole set, as the children run side by side. Once it has passed, later
  // children that still run are killed as their turn comes.
  const time_t end = ::time(nullptr) + seconds;
  for (pid_t pid : pids) {
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (::time(nullptr) > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ok = false;
        break;
      }
      ::usleep(2000);
    }
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok;
}

// ------------------------------------------------------------ held processes

pid_t StartProcess(const std::function<int()> &work) {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(work());
  return pid;
}

// Returns the exit status, or -1 for a bad pid, a child ended by a signal, or one killed here at
// the time limit. The child is collected, so its pid must not be used again.
int WaitProcess(pid_t pid, int seconds) {
  if (pid <= 0) return -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  pid_t got = 0;
  while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) ::usleep(2000);
  if (got == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
  }
  return got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks without collecting: WNOWAIT leaves the child to a later WaitProcess. At least one look is
// taken, even with 0 milliseconds, and a pid that cannot be waited for counts as ended.
bool EndsWithin(pid_t pid, int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  siginfo_t info{};
  do {
    // When nothing has ended, waitid still returns 0, and the zero left here tells that case
    // apart.
    info.si_pid = 0;
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return true;
    if (info.si_pid == pid) return true;
    ::usleep(2000);
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

// Runs work in a traced child and stops it as the nth call of the given number returns, so that
// call has already taken effect. If the stop is not reached, FHeld is not set here.
THeldAtSyscall::THeldAtSyscall(long number, const std::function<int()> &work, int nth) {
  FPid = ::fork();
  if (FPid < 0) {
    FWhy = std::string("fork: ") + std::strerror(errno);
    return;
  }
  if (FPid == 0) {
    // Traced from here: the parent takes over at the stop.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    ::raise(SIGSTOP);
    _exit(work());
  }
  int status = 0;
  if (::waitpid(FPid, &status, 0) != FPid || !WIFSTOPPED(status)) {
    FWhy = "the child cannot be traced here";
    FPid = -1;
    return;
  }
  ::ptrace(PTRACE_SETOPTIONS, FPid, nullptr, reinterpret_cast<void *>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL));
  int calls = 0;
  bool inCall = false;
  long current = -1;
  int signal = 0;
  for (;;) {
    if (::ptrace(PTRACE_SYSCALL, FPid, nullptr, reinterpret_cast<void *>(intptr_t(signal))) != 0) {
      FWhy = std::string("ptrace: ") + std::strerror(errno);
      return;
    }
    signal = 0;
    if (::waitpid(FPid, &status, 0) != FPid) return;
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      FWhy = "it ended before it got there";
      FPid = -1;
      return;
    }
    if (!WIFSTOPPED(status)) continue;
    // PTRACE_O_TRACESYSGOOD adds 0x80 to the stops made for system calls, which tells them from a
    // real SIGTRAP.
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // a signal of its own: delivered
      continue;
    }
    __ptrace_syscall_info info{};
    if (::ptrace(PTRACE_GET_SYSCALL_INFO, FPid, reinterpret_cast<void *>(sizeof info), &info) <= 0) {
      FWhy = std::string("PTRACE_GET_SYSCALL_INFO: ") + std::strerror(errno);
      return;
    }
    // The call's number comes with the entry stop alone, so it is kept in current for the exit
    // stop that follows.
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      inCall = true;
      current = long(info.entry.nr);
    } else if (info.op == PTRACE_SYSCALL_INFO_EXIT && inCall) {
      inCall = false;
      // Counts from 1, and matching calls alone raise the count: with nth 2 the first match makes
      // it 1 and the child goes on, the second makes it 2 and holds it.
      if (current == number && ++calls == nth) {
        FHeld = true;
        return;
      }
    }
  }
}

void THeldAtSyscall::Resume() {
  // Detaching lets the child run on untraced. Clearing FHeld makes a second call do nothing.
  if (FPid > 0 && FHeld) ::ptrace(PTRACE_DETACH, FPid, nullptr, nullptr);
  FHeld = false;
}

int THeldAtSyscall::Wait(int seconds) {
  // A child still held would not end and would be killed at the time limit, so it is let go first.
  Resume();
  const int status = WaitProcess(FPid, seconds);
  // The child is collected and its pid may pass to another process; -1 keeps the destructor from
  // killing that one.
  FPid = -1;
  return status;
}

THeldAtSyscall::~THeldAtSyscall() {
  // A child not waited for, held or not, is killed and collected here.
  if (FPid <= 0) return;
  ::kill(FPid, SIGKILL);
  ::waitpid(FPid, nullptr, 0);
}
