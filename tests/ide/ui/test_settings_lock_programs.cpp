// kolvaIDE and TERVANTO, run as an ordinary user (as root: the user 65534,
// from copies that user may start), while registry.ini cannot be locked or
// read: its lock held by a process stopped with SIGSTOP (as Ctrl+Z stops
// one), its lock file of a kind or an owner that cannot serve, the file
// itself of a size far beyond any settings file or filled with NUL bytes.
// Every start ends (no program waits for ever), says once which file's
// settings it could not keep, and leaves the registry as it was; a lock
// file that others than the folder's writers may open, or that the user
// may not open, is replaced before it is used.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "QtTestSupport.h"
#include "platform/SafeFile.h"

namespace fs = std::filesystem;

namespace {

const std::string RegistryBytes = "[Software\\Quillmark\\TERVANTO v5]\r\nPIC Index=57\r\n";

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A process (of the test's user) that holds `lockFile` and stopped itself;
// killed when this goes. It holds the lock as the programs take it (a
// write lock of the file's first byte), or, `flock`, an exclusive flock of
// the file, which is no lock of theirs.
class TStoppedLockHolder {
public:
  explicit TStoppedLockHolder(const std::string &lockFile, bool flock = false) {
    FPid = ::fork();
    if (FPid == 0) {
      const int fd = ::open(lockFile.c_str(), (flock ? O_RDONLY : O_RDWR) | O_CLOEXEC);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_len = 1;
      if (fd < 0 || (flock ? ::flock(fd, LOCK_EX) : ::fcntl(fd, F_OFD_SETLK, &fl)) != 0) _exit(1);
      ::raise(SIGSTOP);
      _exit(0);
    }
    int status = 0;
    FStopped = FPid > 0 && ::waitpid(FPid, &status, WUNTRACED) == FPid && WIFSTOPPED(status);
  }
  // How the programs name it: they may look at the processes of their
  // user only (as root the holder is root's).
  std::string Text() const {
    return ::geteuid() == 0 ? "another program" : "process " + std::to_string(FPid) + " (" + ProgramName() + ")";
  }
  ~TStoppedLockHolder() { Kill(); }
  bool Stopped() const { return FStopped; }
  void Kill() {
    if (FPid <= 0) return;
    ::kill(FPid, SIGKILL);
    ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

private:
  pid_t FPid = -1;
  bool FStopped = false;
};

// The ordinary user's programs and files.
struct TPrograms {
  TOrdinaryUser User;
  std::string Ide, Tervanto, Hex, Unit, Chips, Registry;
  TRunOptions Options;
  TPrograms() {
    Ide = User.Install(KOLVA_IDE_PROGRAM);
    Tervanto = User.Install(KOLVA_TERVANTO);
    User.Write("data/Defs/.keep", "");  // an empty data root: no devices to scan
    Hex = User.Write("hex/blink.hex", ":020000000000FE\r\n:00000001FF\r\n");
    Unit = User.Write("work/unit.zeul", "program u;\r\nbegin\r\nend.\r\n");
    Chips = User.Home() + "/chips";
    Registry = User.RegistryFile();
    Options.Env = {{"QT_QPA_PLATFORM", "offscreen"}, {"KOLVA_DATA_DIR", User.Root() + "/data"}};
    Options.Unset = {"KOLVA_IDE_EXIT_AFTER_STARTUP"};
    Options.TimeoutSeconds = 120;
  }
  // An unattended write of the HEX file on the simulated programmer.
  int RunTervanto(std::string &out, const std::vector<std::string> &more = {}) const {
    std::vector<std::string> argv = {Tervanto, "--batch"};
    argv.insert(argv.end(), more.begin(), more.end());
    for (const std::string &a : {"--simulate=" + Chips, std::string("-w"), std::string("-f"), Hex,
                                 std::string("-p"), std::string("PIC16F877A")})
      argv.push_back(a);
    return User.Run(argv, &out, Options);
  }
  // kolvaIDE opening a unit (which stores the recent files) to the end of
  // its start-up, then closing.
  int RunIde(std::string &out) const {
    TRunOptions options = Options;
    options.Unset.clear();
    options.Env.push_back({"KOLVA_IDE_EXIT_AFTER_STARTUP", "1"});
    return User.Run({Ide, Unit}, &out, options);
  }
};

// The other user of the tests of folders another user made.
constexpr unsigned OtherUser = 54321;

// `shared` made a folder that others share (root's, mode 1777, as /tmp)
// and "kolva/" in it made by the other user (mode 777); its path.
std::string OtherUsersKolvaFolder(const std::string &shared) {
  fs::create_directories(shared + "/kolva");
  (void)!::lchown(shared.c_str(), 0, 0);
  ::chmod(shared.c_str(), 01777);
  const std::string kolva = shared + "/kolva";
  (void)!::lchown(kolva.c_str(), OtherUser, OtherUser);
  ::chmod(kolva.c_str(), 0777);
  return kolva;
}

std::string NotSaved(const std::string &file) { return "The settings are not saved in \"" + file + "\": "; }

}  // namespace

// registry.ini's lock held by a stopped process: TERVANTO (with --wait or
// without) writes the chip and ends, kolvaIDE finishes its start-up and
// ends; each says once that the registry's settings were not saved, and
// why. Once the holder is gone, the settings are kept again.
TEST(SettingsLockPrograms, AStoppedHolderOfTheRegistryLockKeepsNoProgramWaiting) {
  KOLVA_REQUIRE_ORDINARY_USER();
  TPrograms p;
  p.User.Write("home/.config/kolva/registry.ini", RegistryBytes);
  // As the programs make it: only its owner, who alone may write the
  // folder, may open it.
  const std::string lockFile = p.User.Write("home/.config/kolva/registry.ini.lock", "");
  ::chmod(lockFile.c_str(), 0600);
  // Made so, not changed since (the programs take a lock file whose modes
  // changed after it was made for one that others may have opened).
  const struct timespec made[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  ::utimensat(AT_FDCWD, lockFile.c_str(), made, 0);
  ::chmod((p.User.ConfigHome() + "/kolva").c_str(), 0755);
  TStoppedLockHolder holder(lockFile);
  ASSERT_TRUE(holder.Stopped());
  const std::string said =
      NotSaved(p.Registry) + holder.Text() + " holds its lock file \"" + lockFile + "\" and did not let it go within";
  for (const std::vector<std::string> &more : {std::vector<std::string>{}, {"--wait=2"}}) {
    std::string out;
    EXPECT_EQ(p.RunTervanto(out, more), 0) << out;
    EXPECT_EQ(Count(out, "Warning: " + said), 1u) << out;
  }
  std::string out;
  EXPECT_EQ(p.RunIde(out), 0) << out;
  EXPECT_EQ(Count(out, "kolvaIDE: " + said), 1u) << out;
  EXPECT_NE(out.find("start-up finished"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(p.Registry), RegistryBytes);
  holder.Kill();
  EXPECT_EQ(p.RunTervanto(out), 0) << out;
  EXPECT_EQ(out.find(NotSaved(p.Registry)), std::string::npos) << out;
  EXPECT_NE(ReadFileBytes(p.Registry).find("LastFile1=" + p.Hex), std::string::npos);
}

// A lock file that cannot serve (a folder, a FIFO, a link) is said and the
// registry left as it was, the lock file too. A file in its place that the
// user may not open (another owner's, as a run with sudo leaves one), or
// that others than the folder's writers may open (as an older program left
// it, another owner's that anyone may read), is replaced by the user's own
// lock file before it is used, and the registry is written: a stopped
// process that holds a flock of the old one holds up nothing. (A lock file
// of root's that the user could not open kept every later setting from
// being saved.)
TEST(SettingsLockPrograms, ARegistryLockFileThatCannotServeIsSaid) {
  KOLVA_REQUIRE_ORDINARY_USER();
  struct TCase {
    const char *Name;
    std::function<void(const TPrograms &, const std::string &lock)> Make;
    std::string Reason;     // after "its lock file "<lock>" "; "" when it is replaced
    bool Held = false;      // a stopped process holds a flock of the lock file
  };
  const bool root = ::geteuid() == 0;
  const std::vector<TCase> cases = {
      {"folder",
       [](const TPrograms &p, const std::string &lock) {
         fs::create_directories(lock);
         p.User.Give(lock);
       },
       "cannot be used: it is a folder"},
      {"FIFO", [](const TPrograms &p, const std::string &lock) { ::mkfifo(lock.c_str(), 0600); p.User.Give(lock); },
       "cannot be used: it is a FIFO"},
      {"link",
       [](const TPrograms &p, const std::string &lock) {
         const std::string target = p.User.Write("elsewhere.lock", "");
         ::symlink(target.c_str(), lock.c_str());
         p.User.Give(lock);
       },
       "cannot be used: it is a symbolic link"},
      // As root the file is root's own, as a run with sudo leaves it; as
      // any other user, the user's own file that even its owner may not
      // read.
      {"unreadable file of another owner",
       [root](const TPrograms &p, const std::string &lock) {
         const int fd = ::open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, root ? 0600 : 0);
         ::close(fd);
         if (root) ::chmod(lock.c_str(), 0600);
       },
       ""},
      {"readable file of another owner, held",
       [](const TPrograms &, const std::string &lock) {
         const int fd = ::open(lock.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
         ::close(fd);
         ::chmod(lock.c_str(), 0644);
       },
       "", true},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TPrograms p;
    p.User.Write("home/.config/kolva/registry.ini", RegistryBytes);
    const std::string lock = p.Registry + ".lock";
    c.Make(p, lock);
    struct stat before {};
    ASSERT_EQ(::lstat(lock.c_str(), &before), 0);
    std::unique_ptr<TStoppedLockHolder> holder;
    if (c.Held) {
      holder = std::make_unique<TStoppedLockHolder>(lock, true);
      ASSERT_TRUE(holder->Stopped());
    }
    std::string out;
    EXPECT_EQ(p.RunTervanto(out), 0) << out;
    struct stat after {};
    ASSERT_EQ(::lstat(lock.c_str(), &after), 0);
    if (c.Reason.empty()) {
      EXPECT_EQ(out.find(NotSaved(p.Registry)), std::string::npos) << out;
      EXPECT_NE(ReadFileBytes(p.Registry).find("LastFile1=" + p.Hex), std::string::npos) << out;
      EXPECT_EQ(after.st_mode, mode_t(S_IFREG | 0600));
      EXPECT_EQ(after.st_uid, root ? 65534u : ::geteuid());
      continue;
    }
    EXPECT_EQ(Count(out, "Warning: " + NotSaved(p.Registry) + "its lock file \"" + lock + "\" " + c.Reason + "."), 1u)
        << out;
    EXPECT_EQ(ReadFileBytes(p.Registry), RegistryBytes);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
  }
}

// A registry far beyond any real size is refused by its size, unread; one
// filled with NUL bytes is damaged. Both programs say so once and end at
// once; the file stays as it was.
TEST(SettingsLockPrograms, AHugeOrDamagedRegistryIsSaidAndKept) {
  KOLVA_REQUIRE_ORDINARY_USER();
  const struct {
    const char *Name;
    long long Size;
    std::string Reason;
  } cases[] = {
      {"1 GB of NUL bytes, sparse", 1ll << 30, "it is 1073741824 bytes long, far more than any settings file holds"},
      {"4 KB of NUL bytes", 4096, "it is damaged: it holds nothing but NUL bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TPrograms p;
    const std::string reg = p.User.Write("home/.config/kolva/registry.ini", "");
    ASSERT_EQ(::truncate(reg.c_str(), c.Size), 0);
    const TFileIdentity before = FileIdentity(reg);
    p.Options.TimeoutSeconds = 60;
    std::string out;
    EXPECT_EQ(p.RunTervanto(out), 0) << out;
    EXPECT_EQ(Count(out, "Warning: " + NotSaved(reg) + c.Reason + "."), 1u) << out;
    EXPECT_EQ(p.RunIde(out), 0) << out;
    EXPECT_EQ(Count(out, "kolvaIDE: " + NotSaved(reg) + c.Reason + "."), 1u) << out;
    EXPECT_EQ(FileIdentity(reg), before);
  }
}

// The settings folder made by another user: $XDG_CONFIG_HOME is a folder
// shared with others (mode 1777, as /tmp), in which the other user (the
// uid 54321) made "kolva/" (mode 777) with registry.ini a link to a file
// of the owner's. Neither TERVANTO nor kolvaIDE reads or writes anything
// there, nor follows the link: each says once that the settings folder is
// not used, and the owner's file stays as it was.
TEST(SettingsLockPrograms, ASettingsFolderOfAnotherUserIsNotUsed) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TPrograms p;
  const std::string mine = p.User.Write("home/mine.ini", "[Mine]\r\nKept=1\r\n");
  const std::string kolva = OtherUsersKolvaFolder(p.User.ConfigHome());
  const std::string link = kolva + "/registry.ini";
  ASSERT_EQ(::symlink(mine.c_str(), link.c_str()), 0);
  ASSERT_EQ(::lchown(link.c_str(), OtherUser, OtherUser), 0);
  const std::string said = "The settings are not saved in \"" + kolva +
                           "\": the folder belongs to another user, so the settings folder is not used.";
  std::string out;
  EXPECT_EQ(p.RunTervanto(out), 0) << out;
  EXPECT_EQ(Count(out, "Warning: " + said), 1u) << out;
  EXPECT_EQ(p.RunIde(out), 0) << out;
  EXPECT_EQ(Count(out, "kolvaIDE: " + said), 1u) << out;
  EXPECT_EQ(ReadFileBytes(mine), "[Mine]\r\nKept=1\r\n");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_FALSE(fs::exists(kolva + "/kolvaIDE"));
}

// The data folder made by another user: $XDG_DATA_HOME is shared with
// others (mode 1777) and the other user made "kolva/" (mode 777) in it.
// TERVANTO's simulated programmer, with its default folder of chips, does
// not keep a chip there: the write fails and says why, and nothing is
// made in the other user's folder.
TEST(SettingsLockPrograms, ADataFolderOfAnotherUserKeepsNoChip) {
  KOLVA_REQUIRE_ORDINARY_USER();
  if (::geteuid() != 0) GTEST_SKIP() << "a second user needs root to make";
  TPrograms p;
  const std::string kolva = OtherUsersKolvaFolder(p.User.Home() + "/.local/share");
  std::string out;
  EXPECT_NE(p.User.Run({p.Tervanto, "--batch", "--simulate", "-w", "-f", p.Hex, "-p", "PIC16F877A"}, &out, p.Options),
            0)
      << out;
  EXPECT_NE(out.find("The simulated chip could not be saved: " + kolva + ": the folder belongs to another user"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::is_empty(kolva));
}
