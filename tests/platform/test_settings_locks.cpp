// The locks of the files that several programs write (registry.ini,
// settings.ini, projects, watch lists): a lock is waited for a bounded time
// and a stopped holder keeps no writer waiting; a lock that is not taken,
// or whose lock file cannot be used, writes nothing and is said once; a
// file of the user's own folders gets no lock file beside it; a settings
// file far beyond any real size, or one of nothing but NUL bytes, is said
// and never written over. The checks run as an ordinary user ("nobody" when the
// tests run as root), with real processes holding the locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"
#include "platform/SafeFile.h"
#include "platform/SettingsFiles.h"
#include "platform/TIniFile.h"
#include "platform/TMruList.h"
#include "platform/TRegistry.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

namespace {

const char *const TervantoKey = "Software\\Quillmark\\TERVANTO v5";
const char *const RecentFilesKey = "Software\\Quillmark\\kolvaPascal\\Recent Files";

std::vector<std::string> FolderNames(const std::string &folder) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A process that takes the lock of `file` as the programs do and stops
// itself (as Ctrl+Z stops a program) while it holds it; killed when this
// goes.
class TStoppedHolder {
public:
  explicit TStoppedHolder(const std::string &file) {
    FPid = ::fork();
    if (FPid == 0) {
      TFileLock lock(file);
      if (!lock.Held()) _exit(1);
      ::raise(SIGSTOP);
      _exit(0);
    }
    int status = 0;
    FStopped = FPid > 0 && ::waitpid(FPid, &status, WUNTRACED) == FPid && WIFSTOPPED(status);
  }
  ~TStoppedHolder() { Kill(); }
  bool Stopped() const { return FStopped; }
  // "process <pid> (<program>)", as a writer that found it names it.
  std::string Text() const { return "process " + std::to_string(FPid) + " (" + ProgramName() + ")"; }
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

// Runs `work` in a process of its own within `seconds`: a writer that
// waited for ever fails the test instead of hanging it.
bool WithinSeconds(int seconds, const std::function<bool()> &work) {
  return InProcesses(1, seconds, [&](int) { return work(); });
}

std::string HeldTooLong(const std::string &holder, const std::string &lockFile, const char *wait) {
  return holder + " holds its lock file \"" + lockFile + "\" and did not let it go within " + wait;
}

}  // namespace

// A holder stopped with SIGSTOP while it holds registry.ini's lock: every
// writer of the file (a registry value, a recent list, an INI file) gives
// up after the lock's wait, writes nothing and says once which file it
// could not lock and which process held it; the writes after that one
// wait only briefly. Once the
// holder is gone, the next write is kept.
TEST(SettingsLocks, AStoppedHolderKeepsNoWriterWaiting) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TUserFoldersScope folders;
  const std::string reg = ProgramConfigDir("") + "registry.ini";
  ASSERT_TRUE(WriteFileSafely(reg, "[Software\\Quillmark\\TERVANTO v5]\r\nPIC Index=3\r\n"));
  const std::string lockFile = reg + ".lock";
  TStoppedHolder holder(reg);
  ASSERT_TRUE(holder.Stopped());
  const int64_t wait = SetFileLockWait(300'000);
  ASSERT_TRUE(WithinSeconds(30, [&] {
    std::vector<std::string> told;
    OnSettingsNotSaved([&](const std::string &text) { told.push_back(text); });
    TRegistry r(reg);
    if (!r.OpenKey(TervantoKey, false) || r.ReadInteger("PIC Index") != 3) return false;  // reads take no lock
    const auto start = std::chrono::steady_clock::now();
    if (r.WriteValues({{"PIC Index", "4"}})) return false;
    const auto first = std::chrono::steady_clock::now();
    TMruList recent;
    recent.Add("/home/u/a.zeul");
    if (recent.SaveToRegistry(r, RecentFilesKey)) return false;
    TIniFile ini(reg);
    ini.WriteString(TervantoKey, "Verify WR", "0");
    std::string why;
    if (ini.UpdateFile(&why) || why != HeldTooLong(holder.Text(), lockFile, "0.3 seconds")) return false;
    const auto end = std::chrono::steady_clock::now();
    // The first write waited the lock's wait; the later ones far less each.
    if (first - start < std::chrono::milliseconds(290) || end - first > std::chrono::milliseconds(1500)) return false;
    return told == std::vector<std::string>{SettingsNotSavedText(reg, HeldTooLong(holder.Text(), lockFile, "0.3 seconds"))};
  })) << "a writer waited for the stopped holder, wrote, or did not say so once";
  EXPECT_EQ(ReadFileBytes(reg), "[Software\\Quillmark\\TERVANTO v5]\r\nPIC Index=3\r\n");
  holder.Kill();
  ASSERT_TRUE(WithinSeconds(30, [&] {
    TRegistry r(reg);
    return r.OpenKey(TervantoKey, false) && r.WriteValues({{"PIC Index", "4"}});
  }));
  SetFileLockWait(wait);
  TRegistry r(reg);
  ASSERT_TRUE(r.OpenKey(TervantoKey, false));
  EXPECT_EQ(r.ReadInteger("PIC Index"), 4);
}

// A lock file that cannot be used (a folder, a FIFO, a link in its place)
// turns no lock off: writers at once write nothing, each says once why,
// and the file stays as it was. What is in the lock file's place stays.
TEST(SettingsLocks, ALockFileThatCannotBeUsedIsSaidAndNothingIsWritten) {
  KOLVA_RUN_AS_ORDINARY_USER();
  struct TCase {
    const char *Kind;
    std::function<bool(const std::string &lock, const std::string &dir)> Make;
    mode_t Type;
  };
  const std::vector<TCase> cases = {
      {"it is a folder", [](const std::string &lock, const std::string &) { return ::mkdir(lock.c_str(), 0700) == 0; },
       S_IFDIR},
      {"it is a FIFO", [](const std::string &lock, const std::string &) { return ::mkfifo(lock.c_str(), 0600) == 0; },
       S_IFIFO},
      {"it is a symbolic link",
       [](const std::string &lock, const std::string &dir) {
         const std::string target = dir + "/elsewhere";
         return ::close(::open(target.c_str(), O_CREAT | O_WRONLY, 0600)) == 0 &&
                ::symlink(target.c_str(), lock.c_str()) == 0;
       },
       S_IFLNK},
  };
  const std::string bytes = "[Software\\Quillmark\\TERVANTO v5]\r\nLastFile1=/h/a.hex\r\n";
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Kind);
    TUserFoldersScope folders;
    const std::string reg = ProgramConfigDir("") + "registry.ini";
    ASSERT_TRUE(WriteFileSafely(reg, bytes));
    const std::string lock = reg + ".lock";
    ASSERT_TRUE(c.Make(lock, folders.Root()));
    const std::string reason = "its lock file \"" + lock + "\" cannot be used: " + c.Kind;
    ASSERT_TRUE(InProcesses(4, 60, [&](int child) {
      std::vector<std::string> told;
      OnSettingsNotSaved([&](const std::string &text) { told.push_back(text); });
      TRegistry r(reg);
      for (int i = 0; i < 20; ++i) {
        if (!r.OpenKey(TervantoKey, true)) return false;
        if (r.WriteValues({{"W" + std::to_string(child) + "-" + std::to_string(i), "x"}})) return false;
      }
      TIniFile ini(reg);
      ini.WriteString("S", "k", "v");
      std::string why;
      if (ini.UpdateFile(&why) || why != reason) return false;
      return told == std::vector<std::string>{SettingsNotSavedText(reg, reason)};
    })) << "a writer wrote without the lock, or did not say why once";
    EXPECT_EQ(ReadFileBytes(reg), bytes);
    struct stat st {};
    ASSERT_EQ(::lstat(lock.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IFMT, c.Type);
  }
}

// Files of the user's own folders (a project, a watch list) are locked
// through their folder's one lock file: the folder holds the user's files
// and that lock file (only its owner may open it, as only its owner may
// write the folder), nothing else, not even while a write runs or after
// one that could not be made; nothing lies in the runtime folder for them,
// and writers at once still lose nothing. A settings file keeps its lock
// beside it in the settings folder. A file that is not there is not made
// by its lock.
TEST(SettingsLocks, AUsersFileIsLockedThroughItsFoldersLockFile) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir a, b;
  const std::string project = a.Write("blink.zuv", "[DeviceName]\r\nValue=P16F877A\r\n");
  const std::string other = b.Write("blink.zuv", "[DeviceName]\r\nValue=P16F84A\r\n");
  const std::string watches = a.File("blink.wch");
  ::chmod(a.Path().c_str(), 0755);
  ASSERT_TRUE(InProcesses(4, 60, [&](int child) {
    for (int i = 0; i < 15; ++i) {
      TIniFile ini(child % 2 ? watches : project);
      ini.WriteString("W" + std::to_string(child), "K" + std::to_string(i), "v");
      if (!ini.UpdateFile()) return false;
    }
    return true;
  }));
  EXPECT_EQ(FolderNames(a.Path()), (std::vector<std::string>{".kolva-lock", "blink.wch", "blink.zuv"}));
  struct stat st {};
  ASSERT_EQ(::stat(a.File(".kolva-lock").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const TIniFile p(project), w(watches);
  for (int child = 0; child < 4; ++child)
    for (int i = 0; i < 15; ++i)
      EXPECT_TRUE((child % 2 ? w : p).ValueExists("W" + std::to_string(child), "K" + std::to_string(i)))
          << child << " " << i;
  // The folder's lock file; a link is locked in the folder of the file
  // behind it.
  EXPECT_EQ(FileLockPath(project), a.File(".kolva-lock"));
  EXPECT_EQ(FileLockPath(a.Path() + "/../" + fs::path(b.Path()).filename().string() + "/blink.zuv"),
            b.File(".kolva-lock"));
  fs::create_symlink(other, a.File("other.zuv"));
  EXPECT_EQ(FileLockPath(a.File("other.zuv")), b.File(".kolva-lock"));
  EXPECT_FALSE(fs::exists(UserRuntimeDir() + "kolva-locks"));
  EXPECT_FALSE(fs::exists(UserRuntimeDir() + "kolva-turns"));
  const std::string settings = ProgramConfigDir("kolvaIDE") + "settings.ini";
  EXPECT_EQ(FileLockPath(settings), settings + ".lock");
  EXPECT_EQ(FileLockPath(ProgramConfigDir("") + "registry.ini"), ProgramConfigDir("") + "registry.ini.lock");
  const std::string fresh = a.File("fresh.wch");
  {
    TFileLock lock(fresh);
    ASSERT_TRUE(lock.Held()) << lock.Reason();
    EXPECT_FALSE(fs::exists(fresh));
  }
  EXPECT_FALSE(fs::exists(fresh));
  {
    TFileLock lock(fresh);
    ASSERT_TRUE(WriteFileSafely(fresh, "[W]\r\nk=1\r\n"));
  }
  EXPECT_EQ(ReadFileBytes(fresh), "[W]\r\nk=1\r\n");
  EXPECT_EQ(FolderNames(a.Path()),
            (std::vector<std::string>{".kolva-lock", "blink.wch", "blink.zuv", "fresh.wch", "other.zuv"}));
}

// Two programs of one user whose runtime folders differ (one with a
// private XDG_RUNTIME_DIR, one that fell back to the cache folder) write
// one watch list: the first is held right after the fsync of its
// temporary file, its lock held; the second, started then, waits for it
// and writes after it, into what it wrote. Neither change is lost.
TEST(SettingsLocks, ProgramsOfOtherRuntimeFoldersShareTheLockOfAUsersFile) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TTempDir dir, runA, runB;
  const std::string file = dir.Write("first.wch", "[Watch]\r\nKept=1\r\n");
  const auto writer = [&](const std::string &runtime, const std::string &key) {
    return [=] {
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      TIniFile ini(file);
      ini.WriteString("Watch", key, "1");
      return ini.UpdateFile() ? 0 : 1;
    };
  };
  THeldAtSyscall first(SYS_fsync, writer(runA.Path(), "First"));
  ASSERT_TRUE(first.Held()) << first.Why();
  const pid_t second = StartProcess(writer(runB.Path(), "Second"));
  EXPECT_FALSE(EndsWithin(second, 1000)) << "the second did not wait for the first";
  EXPECT_EQ(first.Wait(30), 0);
  EXPECT_EQ(WaitProcess(second, 30), 0);
  const TIniFile ini(file);
  for (const char *key : {"Kept", "First", "Second"}) EXPECT_TRUE(ini.ValueExists("Watch", key)) << key;
  EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{".kolva-lock", "first.wch"}));
}

// A settings file far beyond any real size is refused by its size, unread;
// one of nothing but NUL bytes (as a crash can leave a file) is damaged. Either
// is said once and never written over, by the registry and by an INI file.
TEST(SettingsLocks, AHugeOrDamagedSettingsFileIsSaidAndKept) {
  struct TCase {
    const char *Name;
    long long Size;     // of NUL bytes, unless Text is given
    std::string Text;
    std::string Reason;
  };
  const long long huge = MaxSettingsFileSize + 1;
  const std::vector<TCase> cases = {
      {"sparse, beyond the limit", huge, "",
       "it is " + std::to_string(huge) + " bytes long, far more than any settings file holds"},
      {"sparse, 1 GB", 1ll << 30, "", "it is 1073741824 bytes long, far more than any settings file holds"},
      {"all NUL bytes", 4096, "", "it is damaged: it holds nothing but NUL bytes"},
      {"NUL bytes and line ends", 0, std::string("\0\0\r\n\0\n\0", 7), "it is damaged: it holds nothing but NUL bytes"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string reg = dir.File("registry.ini");
    if (c.Text.empty()) {
      const int fd = ::open(reg.c_str(), O_CREAT | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::ftruncate(fd, c.Size), 0);
      ::close(fd);
    } else {
      dir.Write("registry.ini", c.Text);
    }
    const TFileIdentity before = FileIdentity(reg);
    ASSERT_TRUE(WithinSeconds(20, [&] {
      std::vector<std::string> told;
      OnSettingsNotSaved([&](const std::string &text) { told.push_back(text); });
      if (CheckSettingsFile(reg)) return false;
      TRegistry r(reg);
      if (r.OpenKey(TervantoKey, true) || r.WriteValues({{"PIC Index", "1"}})) return false;
      TIniFile ini(reg);
      if (ini.Loaded() || ini.ReadError() != c.Reason) return false;
      ini.WriteString("S", "k", "v");
      std::string why;
      if (ini.UpdateFile(&why) || why != c.Reason) return false;
      if (WriteSettingsBytes(reg, "x", &why) || why != c.Reason) return false;
      return told == std::vector<std::string>{SettingsNotSavedText(reg, c.Reason)};
    })) << "the file was read whole, written over, or not said once";
    EXPECT_EQ(FileIdentity(reg), before);
  }
  // Settings text with NUL bytes among it is no damage of that kind: it is
  // read, and written with this writer's change, its bytes kept.
  TTempDir dir;
  const std::string text = "[S]\r\nk=a" + std::string(1, '\0') + "b\r\n";
  const std::string file = dir.Write("settings.ini", text);
  TIniFile ini(file);
  ASSERT_TRUE(ini.Loaded()) << ini.ReadError();
  ini.WriteString("S", "n", "1");
  ASSERT_TRUE(ini.UpdateFile());
  EXPECT_EQ(ReadFileBytes(file), text + "n=1\r\n");
}

// A write that would take a settings file past the size its reader takes
// (a registry.ini 2 bytes under the limit, a value written into it) is
// refused and said once: the file stays as it was. So is a settings file
// that is no INI file written whole. (The write went through, and every
// later run refused the file as too large.)
TEST(SettingsLocks, AWriteThatWouldMakeASettingsFileTooLargeIsRefused) {
  TTempDir dir;
  const std::string reg = dir.File("registry.ini");
  {
    const std::string head = std::string("[") + TervantoKey + "]\r\nBig=";
    std::ofstream f(reg, std::ios::binary);
    f << head;
    const std::string piece(1 << 20, 'x');
    long long left = MaxSettingsFileSize - 2 - (long long)head.size() - 2;
    for (; left > 0; left -= (long long)piece.size()) f.write(piece.data(), std::min<long long>(left, piece.size()));
    f << "\r\n";
  }
  ASSERT_EQ((long long)fs::file_size(reg), MaxSettingsFileSize - 2);
  const TFileIdentity before = FileIdentity(reg);
  std::vector<std::string> told;
  OnSettingsNotSaved([&](const std::string &text) { told.push_back(text); });
  {
    TRegistry r(reg);
    ASSERT_TRUE(r.OpenKey(TervantoKey, false));
    EXPECT_FALSE(r.WriteValues({{"PIC Index", "4"}}));
  }
  const std::string reason = "it would be " + std::to_string(MaxSettingsFileSize - 2 + 13) +
                             " bytes long, more than a settings file may hold (at most " +
                             std::to_string(MaxSettingsFileSize) + " bytes)";
  EXPECT_EQ(told, std::vector<std::string>{SettingsNotSavedText(reg, reason)});
  OnSettingsNotSaved(nullptr);
  EXPECT_EQ(FileIdentity(reg), before);
  std::string why;
  EXPECT_FALSE(WriteSettingsBytes(dir.File("AutoComplete.act"), std::string(size_t(MaxSettingsFileSize) + 1, 'a'), &why));
  EXPECT_EQ(why, "it would be " + std::to_string(MaxSettingsFileSize + 1) +
                     " bytes long, more than a settings file may hold (at most " + std::to_string(MaxSettingsFileSize) +
                     " bytes)");
  EXPECT_FALSE(fs::exists(dir.File("AutoComplete.act")));
}
