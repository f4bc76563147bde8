// What the user owns is neither lost nor taken, with the real programs run
// as an ordinary user ("nobody" when the tests run as root, else the user
// the tests run as) on copies in a temporary folder, the files compared
// byte for byte:
//  - TERVANTO (--save, the simulated chip file) and kolva-build replace no
//    read-only file and keep a symbolic link a link, its target written;
//  - a registry.ini or settings.ini that cannot be read stays as it is, and
//    a program whose settings cannot be kept says so once;
//  - kolvaIDE's pages of a read-only unit and of a link to a shared unit;
//  - a single-instance socket of another user is never talked to: a
//    listener of root at the name a program would use hears nothing, and
//    both programs still work (this needs root).
#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "E2eSupport.h"
#include "QtTestSupport.h"

namespace fs = std::filesystem;

namespace {

// Three program words for the 14-bit devices.
const char *const SmallHex = ":0800000001308A000528831677\r\n:00000001FF\r\n";

// An ordinary user's session: its own folders (home, the XDG folders) and
// a data root with the PIC16F877A in a temporary folder, every file made
// here its own. Reason() says why there is none.
class TUserSession {
public:
  TUserSession() {
    if (::geteuid() == 0 && !CanRunAsNobody()) {
      FReason = NobodyReason() + ": root ignores file modes";
      return;
    }
    ::chmod(Dir.Path().c_str(), 0755);
    for (const char *f : {"home", "config", "data", "cache", "runtime", "work"}) fs::create_directories(Dir.File(f));
    Data = MakeDataRoot(Dir, "P16F877A");
    for (const char *entry : {"defaults", "help", "built_in.txt", "shortcuts.txt"})
      fs::copy(fs::path(KOLVA_SOURCE_DIR "/data") / entry, fs::path(Data) / entry, fs::copy_options::recursive);
    Own(Dir.Path());
    ::chmod(Dir.File("runtime").c_str(), 0700);
  }
  const std::string &Reason() const { return FReason; }
  bool AsNobody() const { return ::geteuid() == 0; }

  std::string Config() const { return Dir.File("config"); }
  std::string Work(const std::string &name) const { return Dir.File("work/" + name); }
  std::string Registry() const { return Config() + "/kolva/registry.ini"; }
  // A file of the user's with `bytes` and `mode`, in a folder of the user's.
  std::string Write(const std::string &path, const std::string &bytes, mode_t mode = 0644) const {
    fs::create_directories(fs::path(path).parent_path());
    {
      std::ofstream f(path, std::ios::binary);
      f << bytes;
    }
    Own(fs::path(path).parent_path());
    ::chmod(path.c_str(), mode);
    return path;
  }
  void Own(const std::string &path) const {
    if (AsNobody()) GiveToNobody(path);
  }
  // Runs a program as the user, offscreen, in its folders.
  int Run(const std::vector<std::string> &argv, std::string &out,
          const std::vector<std::pair<std::string, std::string>> &env = {},
          const std::vector<std::string> &unset = {}) const {
    TRunOptions o;
    o.AsNobody = AsNobody();
    o.WorkingDir = Dir.File("work");
    o.TimeoutSeconds = 180;
    o.Env = {{"HOME", Dir.File("home")},
             {"XDG_CONFIG_HOME", Config()},
             {"XDG_DATA_HOME", Dir.File("data")},
             {"XDG_CACHE_HOME", Dir.File("cache")},
             {"XDG_RUNTIME_DIR", Dir.File("runtime")},
             {"KOLVA_DATA_DIR", Data},
             {"QT_QPA_PLATFORM", "offscreen"}};
    for (const auto &given : env) {
      std::erase_if(o.Env, [&](const auto &e) { return e.first == given.first; });
      o.Env.push_back(given);
    }
    o.Unset = unset;
    o.Unset.push_back("XAUTHORITY");
    for (const std::string &name : unset) std::erase_if(o.Env, [&](const auto &e) { return e.first == name; });
    return RunProgram(argv, &out, o);
  }

  TTempDir Dir;
  std::string Data;

private:
  std::string FReason;
};

int Count(const std::string &text, const std::string &part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

mode_t ModeOf(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The bytes and the mode of a file, to compare before and after.
std::string Snapshot(const std::string &path) { return ReadFileBytes(path) + "|mode " + std::to_string(ModeOf(path)); }

sockaddr_un SocketAddress(const std::string &path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  return a;
}

// kolvaIDE's process id, asked of its single-instance socket.
pid_t IdeProcess(const std::string &socket) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un a = SocketAddress(socket);
  ucred cred{};
  socklen_t size = sizeof cred;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 &&
                  ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0;
  ::close(fd);
  return ok ? cred.pid : 0;
}

}  // namespace

// --save over a read-only file is refused before anything runs; --save
// through a link writes the file the link points to; a read-only chip
// file is not replaced and the operation fails; a registry.ini that cannot
// be read is left as it is, said once.
TEST(UserOwnedFiles, TervantoReplacesNoReadOnlyFileAndKeepsLinks) {
  TUserSession u;
  if (!u.Reason().empty()) GTEST_SKIP() << u.Reason();
  const std::string hex = u.Write(u.Work("small.hex"), SmallHex), chips = u.Work("chips");
  const std::string simulate = "--simulate=" + chips, chip = chips + "/PIC16F877A.hex";
  std::string out;
  ASSERT_EQ(u.Run({KOLVA_TERVANTO, "--batch", simulate, "-w", "-f", hex, "-p", "PIC16F877A"}, out), 0) << out;
  const std::string written = ReadFileBytes(chip);

  // A read of the chip as a plain file, then over a read-only one.
  const std::string plain = u.Work("plain.hex");
  ASSERT_EQ(u.Run({KOLVA_TERVANTO, "--batch", simulate, "-r", "-p", "PIC16F877A", "--save=" + plain}, out), 0) << out;
  const std::string readOnly = u.Write(u.Work("kept.hex"), "the user's own\r\n", 0444);
  EXPECT_EQ(u.Run({KOLVA_TERVANTO, "--batch", simulate, "-r", "-p", "PIC16F877A", "--save=" + readOnly}, out), 1);
  EXPECT_NE(out.find("Can not write \"" + readOnly + "\": Permission denied"), std::string::npos) << out;
  EXPECT_EQ(Snapshot(readOnly), "the user's own\r\n|mode " + std::to_string(0444));

  // Through a link into another folder.
  const std::string target = u.Write(u.Work("shared/chip.hex"), "old\r\n", 0640);
  const std::string link = u.Work("link.hex");
  fs::create_symlink("shared/chip.hex", link);
  ASSERT_EQ(u.Run({KOLVA_TERVANTO, "--batch", simulate, "-r", "-p", "PIC16F877A", "--save=" + link}, out), 0) << out;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(Snapshot(target), ReadFileBytes(plain) + "|mode " + std::to_string(0640));

  // A read-only chip file: the erase fails and the file stays.
  ::chmod(chip.c_str(), 0444);
  EXPECT_EQ(u.Run({KOLVA_TERVANTO, "--batch", simulate, "-e", "-p", "PIC16F877A"}, out), 1) << out;
  EXPECT_NE(out.find("Permission denied"), std::string::npos) << out;
  ::chmod(chip.c_str(), 0644);
  EXPECT_EQ(ReadFileBytes(chip), written);

  // A registry that cannot be read: nothing is written over it, once said.
  ASSERT_TRUE(fs::exists(u.Registry()));
  ::chmod(u.Registry().c_str(), 0);
  const std::string registry = Snapshot(u.Registry());
  EXPECT_EQ(u.Run({KOLVA_TERVANTO, "--batch", simulate, "-w", "-f", hex, "-p", "PIC16F877A"}, out), 0) << out;
  const std::string said = "Warning: The settings are not saved in \"" + u.Registry() +
                           "\": it cannot be read (Permission denied).\n";
  EXPECT_EQ(Count(out, said), 1) << out;
  EXPECT_EQ(Snapshot(u.Registry()), registry);
}

// Links that another user (uid 65533) planted in a chip folder of mode
// 1777, in the --save folder and beside a project in a shared folder,
// each pointing to a file of the user's: TERVANTO's write, its read with
// --save and kolva-build fail and say the link is not followed; the
// user's files keep their bytes and the links stay. Needs root, for the
// second user. (TERVANTO warned "could not be read; the chip starts
// erased", exited 0 and replaced the user's text file with the chip.)
TEST(UserOwnedFiles, LinksAnotherUserPlantedAreNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs the tests to run as root";
  TUserSession u;
  if (!u.Reason().empty()) GTEST_SKIP() << u.Reason();
  const std::string hex = u.Write(u.Work("small.hex"), SmallHex);
  const std::string notes = u.Write(u.Work("notes.txt"), "the user's own notes\r\n");
  const std::string built = u.Write(u.Work("other/blink.hex"), SmallHex);
  const std::string shared = u.Dir.File("shared");
  fs::create_directories(shared + "/chips");
  fs::create_directories(shared + "/first");
  for (const char *f : {"", "/chips", "/first"}) ::chmod((shared + f).c_str(), 01777);
  const auto plant = [](const std::string &to, const std::string &link) {
    fs::create_symlink(to, link);
    return ::lchown(link.c_str(), 65533, 65533) == 0;
  };
  const std::string chip = shared + "/chips/PIC16F877A.hex", read = shared + "/chips/read.hex";
  ASSERT_TRUE(plant(notes, chip));
  ASSERT_TRUE(plant(notes, read));
  const std::string refusal =
      "it is a symbolic link that another user, uid 65533, made in a folder that is not theirs: such a link is not "
      "followed";
  const std::string simulate = "--simulate=" + shared + "/chips";
  std::string out;
  EXPECT_EQ(u.Run({KOLVA_TERVANTO, "--batch", simulate, "-w", "-f", hex, "-p", "PIC16F877A"}, out), 1) << out;
  EXPECT_NE(out.find("The simulated chip's file " + chip + " is not read: " + refusal), std::string::npos) << out;
  EXPECT_NE(out.find("The simulated chip could not be saved: Can not write \"" + chip + "\": " + refusal),
            std::string::npos)
      << out;
  EXPECT_EQ(u.Run({KOLVA_TERVANTO, "--batch", "--simulate=" + u.Work("chips"), "-r", "-p", "PIC16F877A",
                   "--save=" + read},
                  out),
            1)
      << out;
  EXPECT_NE(out.find("Can not write \"" + read + "\": " + refusal), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(notes), "the user's own notes\r\n");

  // A project in a shared folder whose HEX file another user made a link
  // to a HEX file of the user's.
  for (const char *f : {"first.zuv", "first.zeul"})
    u.Write(shared + "/first/" + f, ReadFileBytes(ExamplesDir() + "/first/" + f));
  ASSERT_TRUE(plant(built, shared + "/first/first.hex"));
  EXPECT_EQ(u.Run({KOLVA_BUILD_TOOL, "--data", u.Data, shared + "/first/first.zuv"}, out), 1) << out;
  EXPECT_NE(out.find(shared + "/first/first.hex (" + refusal + ")"), std::string::npos) << out;
  EXPECT_EQ(ReadFileBytes(built), SmallHex);
  for (const std::string &link : {chip, read, shared + "/first/first.hex"}) EXPECT_TRUE(fs::is_symlink(link)) << link;
}

// kolva-build writes no build output over a read-only file (the build
// fails and names it) and writes a linked output's target.
TEST(UserOwnedFiles, KolvaBuildReplacesNoReadOnlyOutputAndKeepsLinks) {
  TUserSession u;
  if (!u.Reason().empty()) GTEST_SKIP() << u.Reason();
  const std::string project = u.Work("first/first.zuv"), hex = u.Work("first/first.hex");
  for (const char *f : {"first.zuv", "first.zeul"})
    u.Write(u.Work(std::string("first/") + f), ReadFileBytes(ExamplesDir() + "/first/" + f));
  std::string out;
  ASSERT_EQ(u.Run({KOLVA_BUILD_TOOL, "--data", u.Data, project}, out), 0) << out;
  const std::string built = ReadFileBytes(hex), listing = ReadFileBytes(u.Work("first/first.asm"));
  ASSERT_FALSE(built.empty());

  ::chmod(hex.c_str(), 0444);
  const std::string kept = Snapshot(hex);
  EXPECT_EQ(u.Run({KOLVA_BUILD_TOOL, "--data", u.Data, project}, out), 1) << out;
  // The system's reason comes with the file's name.
  EXPECT_NE(out.find("Could not write file: " + hex + " (Permission denied)"), std::string::npos) << out;
  EXPECT_EQ(Snapshot(hex), kept);
  ::chmod(hex.c_str(), 0644);

  // The link's target holds an earlier listing (a build replaces only its
  // own outputs), with a line this build does not write.
  const std::string target = u.Write(u.Work("listings/first.asm"), listing + "; an earlier build\r\n", 0640);
  fs::remove(u.Work("first/first.asm"));
  fs::create_symlink("../listings/first.asm", u.Work("first/first.asm"));
  ASSERT_EQ(u.Run({KOLVA_BUILD_TOOL, "--data", u.Data, project}, out), 0) << out;
  EXPECT_TRUE(fs::is_symlink(u.Work("first/first.asm")));
  // The same listing but for the build's time.
  const auto undated = [](std::string text) {
    const size_t at = text.find(";  Date/Time: ");
    return at == std::string::npos ? text : text.erase(at, text.find('\n', at) - at);
  };
  EXPECT_EQ(undated(ReadFileBytes(target)), undated(listing));
  EXPECT_EQ(ModeOf(target), mode_t(0640));
}

// kolvaIDE with a settings file it cannot read, or a settings folder it
// cannot write: it starts and ends as usual, writes nothing over the
// user's files, and says once that its settings are not saved.
TEST(UserOwnedFiles, KolvaIdeSaysOnceThatItsSettingsAreNotSaved) {
  const struct {
    const char *Name;
    const char *File;   // made unreadable ("" none)
    const char *Folder; // made read-only ("" none)
    const char *Told;   // the file the message names
    const char *Why;
  } cases[] = {
      {"settings.ini unreadable", "kolva/kolvaIDE/settings.ini", "", "kolva/kolvaIDE/settings.ini",
       "it cannot be read (Permission denied)"},
      {"registry.ini unreadable", "kolva/registry.ini", "", "kolva/registry.ini",
       "it cannot be read (Permission denied)"},
      {"settings folder read-only", "", "kolva", "kolva/kolvaIDE/settings.ini", "/kolva/: Permission denied"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TUserSession u;
    if (!u.Reason().empty()) GTEST_SKIP() << u.Reason();
    const std::string unit = u.Write(u.Work("notes.zeul"), "unit notes;\r\nend.\r\n");
    std::string out;
    std::vector<std::string> ide = {KOLVA_IDE, unit};
    const std::vector<std::pair<std::string, std::string>> exit = {{"KOLVA_IDE_EXIT_AFTER_STARTUP", "1"}};
    // A first run makes the user's files; the second meets the trouble.
    ASSERT_EQ(u.Run(ide, out, exit), 0) << out;
    if (*c.File) ::chmod((u.Config() + "/" + c.File).c_str(), 0);
    if (*c.Folder) {
      fs::remove_all(u.Config() + "/" + c.Folder);
      fs::create_directories(u.Config() + "/" + c.Folder);
      u.Own(u.Config() + "/" + c.Folder);
      ::chmod((u.Config() + "/" + c.Folder).c_str(), 0555);
    }
    const std::string troubled = u.Config() + "/" + (*c.File ? c.File : c.Folder);
    const auto listing = [&] {
      std::vector<std::string> names;
      for (const auto &e : fs::directory_iterator(troubled)) names.push_back(e.path().filename().string());
      return names;
    };
    const std::string before = Snapshot(troubled);
    const std::vector<std::string> inside = *c.Folder ? listing() : std::vector<std::string>{};
    EXPECT_EQ(u.Run(ide, out, exit), 0) << out;
    EXPECT_NE(out.find("kolvaIDE: start-up finished"), std::string::npos) << out;
    const std::string told = std::string("The settings are not saved in \"") + u.Config() + "/" + c.Told + "\": ";
    EXPECT_EQ(Count(out, told), 1) << out;
    EXPECT_NE(out.find(told + (c.Why[0] == '/' ? u.Config() : "") + c.Why + ".\n"), std::string::npos) << out;
    EXPECT_EQ(Snapshot(troubled), before);
    if (*c.Folder) EXPECT_EQ(listing(), inside);
    for (const char *f : {c.File, c.Folder})
      if (*f) ::chmod((u.Config() + "/" + f).c_str(), 0755);
  }
}

namespace {
// A process id that no process has now.
pid_t DeadProcess() {
  for (pid_t pid = 4194303;; --pid)
    if (::kill(pid, 0) != 0 && errno == ESRCH) return pid;
}

// Whether the process `pid` has its own handler of `signal` now.
bool CatchesSignal(pid_t pid, int signal) {
  const std::string status = ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
  const size_t at = status.find("SigCgt:");
  if (at == std::string::npos) return false;
  const unsigned long long caught = std::stoull(status.substr(at + 7), nullptr, 16);
  return (caught >> (signal - 1)) & 1;
}
}  // namespace

// kolvaIDE whose settings folder may not be used (others may write it)
// keeps its settings in a folder of its own in the temporary folder: a
// logout's SIGTERM, or SIGHUP, ends it and that folder goes with it. (3 of
// 3 such ends left it.) A start removes the folders of that kind that
// ended runs of the user's left (their processes gone), and no other.
TEST(UserOwnedFiles, TheFolderKolvaIdeKeepsInPlaceOfItsSettingsGoesWithIt) {
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    TUserSession u;
    if (!u.Reason().empty()) GTEST_SKIP() << u.Reason();
    const std::string tmp = u.Dir.File("tmp");
    const std::string dead = std::to_string(DeadProcess()), live = std::to_string(::getpid());
    const std::vector<std::string> stale = {tmp + "/kolva-settings-" + dead + "-AbC123",
                                            tmp + "/kolva-cache-" + dead + "-XyZ789"};
    const std::vector<std::string> kept = {tmp + "/kolva-settings-" + live + "-Live01", tmp + "/kolva-notes-" + dead,
                                           tmp + "/kolva-cache-" + dead + "-toolong"};
    for (const std::string &f : stale) u.Write(f + "/kolva/registry.ini", "[A]\r\n");
    for (const std::string &f : kept) fs::create_directories(f);
    u.Own(tmp);
    ::chmod(tmp.c_str(), 0700);
    ::chmod(u.Config().c_str(), 0777);
    std::string out;
    int status = -2;
    std::thread ide([&] { status = u.Run({KOLVA_IDE}, out, {{"TMPDIR", tmp}}); });
    // Its own folder, once the program takes the signal.
    std::string own;
    pid_t pid = 0;
    const bool ready = ProcessEventsUntil(
        [&] {
          std::error_code ec;
          for (const auto &e : fs::directory_iterator(tmp, ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("kolva-settings-", 0) != 0) continue;
            const std::string digits = name.substr(15, name.find('-', 15) - 15);
            if (digits == dead || digits == live) continue;
            own = e.path().string();
            pid = pid_t(std::stol(digits));
          }
          return pid > 0 && CatchesSignal(pid, signal);
        },
        120000);
    if (pid > 0) ::kill(pid, signal);
    ide.join();
    ASSERT_TRUE(ready) << out;
    EXPECT_NE(out.find("The settings are not saved in \"" + u.Config() + "/"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(own)) << own;
    for (const std::string &f : stale) EXPECT_FALSE(fs::exists(f)) << f;
    for (const std::string &f : kept) EXPECT_TRUE(fs::exists(f)) << f;
    ::chmod(u.Config().c_str(), 0755);
  }
}

// ------------------------------------------------- single-instance sockets

namespace {

// A listener of another user (root) at a socket path: it counts the
// connections it gets and answers each with `answer`, as one who wants to
// take the programs' hand-over would.
class TStrangerListener {
public:
  TStrangerListener(const std::string &path, std::string answer) : FAnswer(std::move(answer)) {
    fs::remove(path);
    FSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = SocketAddress(path);
    Up = FSocket >= 0 && ::bind(FSocket, reinterpret_cast<const sockaddr *>(&a), sizeof a) == 0 &&
         ::chmod(path.c_str(), 0777) == 0 && ::listen(FSocket, 8) == 0;
    if (Up) FThread = std::thread([this] { Serve(); });
  }
  ~TStrangerListener() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    if (FSocket >= 0) ::close(FSocket);
  }
  int Connections() const { return FConnections; }
  bool Up = false;

private:
  void Serve() {
    while (!FStop) {
      pollfd p{FSocket, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(FSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++FConnections;
      char buffer[512];
      pollfd in{c, POLLIN, 0};
      if (::poll(&in, 1, 1000) > 0) (void)!::read(c, buffer, sizeof buffer);
      (void)!::send(c, FAnswer.data(), FAnswer.size(), MSG_NOSIGNAL);
      ::close(c);
    }
  }
  std::string FAnswer;
  int FSocket = -1;
  std::atomic<int> FConnections{0};
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

}  // namespace

// root listens where nobody's programs would look for their sockets: in the
// folder an older release fell back to (and the shared temporary folder
// behind it), in an XDG_RUNTIME_DIR that is not nobody's, and in nobody's
// own runtime folder. Neither program talks to it: TERVANTO writes the
// chip, kolvaIDE opens its window (and a second start hands its file to
// the first).
TEST(SingleInstanceSockets, AListenerOfAnotherUserHearsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "a listener of another user needs the tests to run as root";
  if (!CanRunAsNobody()) GTEST_SKIP() << NobodyReason();
  const std::string uid = std::to_string(::getpwnam("nobody")->pw_uid);
  const struct {
    const char *Name;
    const char *RuntimeDir;  // "" unset; "shared": root's, open to all; "own": nobody's
  } cases[] = {
      {"no XDG_RUNTIME_DIR, the old fallback taken", ""},
      {"an XDG_RUNTIME_DIR of another user", "shared"},
      {"root's socket in the user's own folder", "own"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TUserSession u;
    // The names the programs take from their settings folders.
    const auto key = [](const std::string &folder) {
      return QCryptographicHash::hash(QByteArray::fromStdString(folder), QCryptographicHash::Sha1)
          .toHex()
          .left(16)
          .toStdString();
    };
    const std::string tervanto = "TERVANTO-" + uid + "-" + key(u.Config() + "/kolva/");
    const std::string ide = "kolvaIDE-" + uid + "-" + key(u.Config() + "/kolva/kolvaIDE/");
    std::vector<std::string> folders;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> unset;
    const std::string shared = u.Dir.File("shared");
    if (std::string(c.RuntimeDir).empty()) {
      unset.push_back("XDG_RUNTIME_DIR");
      const std::string old = "/tmp/kolva-runtime-" + uid;
      fs::remove_all(old);
      fs::create_directories(old);
      ::chmod(old.c_str(), 0777);
      folders = {old, "/tmp"};
    } else if (std::string(c.RuntimeDir) == "shared") {
      fs::create_directories(shared);
      ::chmod(shared.c_str(), 0777);
      env.emplace_back("XDG_RUNTIME_DIR", shared);
      folders = {shared};
    } else {
      folders = {u.Dir.File("runtime")};
    }
    std::vector<std::unique_ptr<TStrangerListener>> strangers;
    for (const std::string &folder : folders) {
      strangers.push_back(std::make_unique<TStrangerListener>(folder + "/" + tervanto, "stays\n"));
      strangers.push_back(std::make_unique<TStrangerListener>(folder + "/" + ide, "ok"));
    }
    for (const auto &s : strangers) ASSERT_TRUE(s->Up);

    const std::string hex = u.Write(u.Work("small.hex"), SmallHex), chips = u.Work("chips");
    std::string out;
    EXPECT_EQ(u.Run({KOLVA_TERVANTO, "--batch", "--simulate=" + chips, "-w", "-f", hex, "-p", "PIC16F877A"}, out, env,
                    unset),
              0)
        << out;
    EXPECT_TRUE(fs::exists(chips + "/PIC16F877A.hex")) << out;

    const std::string unit = u.Write(u.Work("notes.zeul"), "unit notes;\r\nend.\r\n");
    auto exitAfterStart = env;
    exitAfterStart.emplace_back("KOLVA_IDE_EXIT_AFTER_STARTUP", "1");
    EXPECT_EQ(u.Run({KOLVA_IDE, unit}, out, exitAfterStart, unset), 0) << out;
    EXPECT_NE(out.find("kolvaIDE: start-up finished"), std::string::npos) << "the file was handed to the stranger";
    EXPECT_EQ(out.find("runs without"), std::string::npos) << out;

    if (std::string(c.RuntimeDir) == "own") {
      // A running kolvaIDE takes the name over; a second start hands it its
      // file, which joins the recent files.
      std::string first;
      int firstStatus = -2;
      std::thread running([&] { firstStatus = u.Run({KOLVA_IDE}, first, env, unset); });
      const std::string own = u.Dir.File("runtime/") + ide;
      ProcessEventsUntil(
          [&] {
            struct stat st {};
            return ::lstat(own.c_str(), &st) == 0 && st.st_uid != 0;
          },
          120000);
      const std::string other = u.Write(u.Work("other.zeul"), "unit other;\r\nend.\r\n");
      EXPECT_EQ(u.Run({KOLVA_IDE, other}, out, env, unset), 0) << out;
      EXPECT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(u.Registry()).find(other) != std::string::npos; },
                                     60000))
          << "the running kolvaIDE did not open the file";
      // The running one ends as a logout ends it.
      if (const pid_t pid = IdeProcess(own); pid > 0) ::kill(pid, SIGTERM);
      running.join();
    }
    for (const auto &s : strangers) EXPECT_EQ(s->Connections(), 0);
    if (std::string(c.RuntimeDir) == "own") {
      // The names were the programs' own: they took them over.
      for (const std::string &name : {tervanto, ide}) {
        struct stat st {};
        EXPECT_TRUE(::lstat((folders[0] + "/" + name).c_str(), &st) != 0 || st.st_uid != 0) << name;
      }
    }
    strangers.clear();
    if (std::string(c.RuntimeDir).empty()) fs::remove_all("/tmp/kolva-runtime-" + uid);
  }
}

// Without a runtime folder and with a cache folder the user may not write,
// there is no folder of the user's own for the sockets: both programs run
// without the single-instance hand-over, say so, and do their work.
TEST(SingleInstanceSockets, WithoutAFolderOfTheirOwnTheProgramsRunAloneAndSaySo) {
  TUserSession u;
  if (!u.Reason().empty()) GTEST_SKIP() << u.Reason();
  const std::string cache = u.Dir.File("cache");
  ::chmod(cache.c_str(), 0555);
  const std::vector<std::string> unset = {"XDG_RUNTIME_DIR"};
  const std::string hex = u.Write(u.Work("small.hex"), SmallHex), chips = u.Work("chips");
  std::string out;
  EXPECT_EQ(u.Run({KOLVA_TERVANTO, "--batch", "--simulate=" + chips, "-w", "-f", hex, "-p", "PIC16F877A"}, out, {},
                  unset),
            0)
      << out;
  EXPECT_NE(out.find("Warning: The program runs without its single-instance socket (" + cache +
                     "/kolva: Permission denied)"),
            std::string::npos)
      << out;
  EXPECT_TRUE(fs::exists(chips + "/PIC16F877A.hex")) << out;
  const std::string unit = u.Write(u.Work("notes.zeul"), "unit notes;\r\nend.\r\n");
  EXPECT_EQ(u.Run({KOLVA_IDE, unit}, out, {{"KOLVA_IDE_EXIT_AFTER_STARTUP", "1"}}, unset), 0) << out;
  EXPECT_NE(out.find("kolvaIDE: runs without handing files between its starts: " + cache +
                     "/kolva: Permission denied\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("kolvaIDE: start-up finished"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(cache + "/kolva"));
  ::chmod(cache.c_str(), 0755);
}

// ------------------------------------------------------- kolvaIDE's pages

// A user edits a copy of examples/first in kolvaIDE, on a virtual X server,
// with the keys: Ctrl+S on a page of a read-only unit shows why it is not
// saved and leaves the unit as it was; on a page of a unit that is a link
// to a shared unit it writes the shared unit and keeps the link.
TEST(UserOwnedFilesJourney, PagesOfReadOnlyAndLinkedUnits) {
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TUserSession u;
  if (!u.Reason().empty()) GTEST_SKIP() << u.Reason();
  TVirtualDisplay x;
  if (!x.Start()) GTEST_SKIP() << "no virtual X server (Xvfb)";
  std::string asan = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  if (const char *given = std::getenv("ASAN_OPTIONS"); given && *given) asan = std::string(given) + ":" + asan;
  // The leak checker leaves the system's X and D-Bus libraries alone (its
  // list copied where the user can read it).
  const std::string suppressions =
      u.Write(u.Dir.File("lsan-x11.supp"), ReadFileBytes(KOLVA_TEST_DIR "/ui/lsan-x11.supp"));
  const std::vector<std::pair<std::string, std::string>> display = {
      {"DISPLAY", x.Display()},
      {"QT_QPA_PLATFORM", "xcb"},
      {"ASAN_OPTIONS", asan},
      {"LSAN_OPTIONS", "suppressions=\"" + suppressions + "\""}};
  auto tool = [&](const std::vector<std::string> &argv, std::string *out = nullptr) {
    std::string ignored;
    return RunProgram(argv, out ? out : &ignored, {.Env = display, .TimeoutSeconds = 30});
  };
  auto window = [&](const std::string &name) {
    std::string out;
    ProcessEventsUntil([&] { return tool({"xdotool", "search", "--onlyvisible", "--name", name}, &out) == 0; }, 60000);
    return out.substr(0, out.find('\n'));
  };
  auto keys = [&](const std::string &id, const std::vector<std::string> &what) {
    tool({"xdotool", "windowfocus", "--sync", id});
    std::vector<std::string> argv = {"xdotool"};
    argv.insert(argv.end(), what.begin(), what.end());
    tool(argv);
  };
  auto screenshot = [&](const std::string &name) {
    fs::create_directories(KOLVA_BINARY_DIR "/screenshots");
    EXPECT_EQ(tool({KOLVA_XSHOT, KOLVA_BINARY_DIR "/screenshots/" + name}), 0) << name;
  };

  for (const char *f : {"first.zuv", "first.zeul"})
    u.Write(u.Work(std::string("first/") + f), ReadFileBytes(ExamplesDir() + "/first/" + f));
  const std::string unit = u.Work("first/first.zeul"), unitBytes = ReadFileBytes(unit);
  ::chmod(unit.c_str(), 0444);
  const std::string shared = u.Write(u.Work("shared/lib.zeul"), "unit lib;\r\nend.\r\n", 0640);
  const std::string link = u.Work("first/lib.zeul");
  fs::create_symlink("../shared/lib.zeul", link);

  std::string ideOut;
  std::thread ide([&] { u.Run({KOLVA_IDE, u.Work("first/first.zuv"), link}, ideOut, display); });
  const std::string main = window("first.zuv");
  EXPECT_NE(main, "") << "kolvaIDE did not come up";
  if (!main.empty()) {
    ProcessEventsUntil([] { return false; }, 1000);
    // The page of the link is the active one: a comment typed and saved.
    keys(main, {"type", "--delay", "30", "{ shared } "});
    keys(main, {"key", "--clearmodifiers", "ctrl+s"});
    EXPECT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(shared) != "unit lib;\r\nend.\r\n"; }, 30000));
    EXPECT_EQ(ReadFileBytes(shared), "{ shared } unit lib;\r\nend.\r\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ModeOf(shared), mode_t(0640));
    screenshot("journey_saved_through_a_link.png");

    // The read-only unit's page, handed over by a second start.
    std::string out;
    EXPECT_EQ(u.Run({KOLVA_IDE, unit}, out, display), 0) << out;
    ProcessEventsUntil([] { return false; }, 1000);
    keys(main, {"type", "--delay", "30", "{ mine } "});
    keys(main, {"key", "--clearmodifiers", "ctrl+s"});
    const std::string box = window("Error saving file");
    EXPECT_NE(box, "") << "no box said that the unit is not saved";
    screenshot("journey_read_only_unit_not_saved.png");
    if (!box.empty()) keys(box, {"key", "Return"});
    EXPECT_EQ(ReadFileBytes(unit), unitBytes);
    EXPECT_EQ(ModeOf(unit), mode_t(0444));
  }
  // The window ends as a logout ends it.
  for (const auto &e : fs::directory_iterator(u.Dir.File("runtime")))
    if (e.path().filename().string().rfind("kolvaIDE-", 0) == 0)
      if (const pid_t pid = IdeProcess(e.path().string()); pid > 0) ::kill(pid, SIGTERM);
  ide.join();
  EXPECT_EQ(ReadFileBytes(unit), unitBytes);
  EXPECT_EQ(ReadFileBytes(shared), "{ shared } unit lib;\r\nend.\r\n");
}
