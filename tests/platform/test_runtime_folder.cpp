// The folder of the single-instance sockets is one of the user's own that
// no one else may enter: $XDG_RUNTIME_DIR when it is such a folder, else
// one made below the cache folder; never a folder that others share or
// another user owns, and none at all when neither can be had. A socket is
// talked to only when it is the user's own in such a folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/LocalSockets.h"
#include "platform/UserFolders.h"

namespace fs = std::filesystem;

namespace {

mode_t ModeOf(const std::string &path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A listening socket at `path`; its descriptor (closed by the caller).
int ListenAt(const std::string &path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

uid_t NobodyUid() {
  const passwd *pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 0;
}

}  // namespace

TEST(RuntimeFolder, OnlyAFolderOfTheUsersOwn) {
  TUserFoldersScope scope;
  TTempDir dir;
  const std::string cache = scope.Root() + "/cache", own = cache + "/kolva/runtime/";
  const bool root = ::geteuid() == 0 && CanRunAsNobody();
  const struct {
    const char *Name;
    std::function<std::string()> Runtime;  // XDG_RUNTIME_DIR; "" unset
    bool Taken;                            // the runtime folder is used, else the cache's
  } cases[] = {
      {"a runtime folder of the user's own", [&] { return scope.Root() + "/runtime"; }, true},
      {"no runtime folder", [] { return std::string(); }, false},
      {"a runtime folder open to all",
       [&] {
         fs::create_directories(dir.File("open"));
         ::chmod(dir.File("open").c_str(), 0777);
         return dir.File("open");
       },
       false},
      {"a runtime folder others may read",
       [&] {
         fs::create_directories(dir.File("read"));
         ::chmod(dir.File("read").c_str(), 0755);
         return dir.File("read");
       },
       false},
      {"a link to a folder of the user's own",
       [&] {
         fs::create_directories(dir.File("private"));
         ::chmod(dir.File("private").c_str(), 0700);
         fs::create_symlink(dir.File("private"), dir.File("link"));
         return dir.File("link");
       },
       false},
      {"another user's runtime folder",
       [&] {
         fs::create_directories(dir.File("theirs"));
         ::chmod(dir.File("theirs").c_str(), 0700);
         if (root) (void)!::chown(dir.File("theirs").c_str(), NobodyUid(), 0);
         return dir.File("theirs");
       },
       !root},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove_all(cache + "/kolva");
    const std::string runtime = c.Runtime();
    if (runtime.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string why;
    EXPECT_EQ(UserRuntimeDir(&why), c.Taken ? runtime + "/" : own) << why;
    if (!c.Taken) EXPECT_EQ(ModeOf(own), mode_t(0700));
  }
  // A folder of the cache's name that others may enter is closed to them;
  // a link there is no folder of the user's own.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::chmod(own.c_str(), 0755);
  EXPECT_EQ(UserRuntimeDir(), own);
  EXPECT_EQ(ModeOf(own), mode_t(0700));
  fs::remove_all(own);
  fs::create_symlink(dir.File("private"), cache + "/kolva/runtime");
  std::string why;
  EXPECT_EQ(UserRuntimeDir(&why), "");
  EXPECT_EQ(why, cache + "/kolva/runtime: not a folder");
  // A socket path longer than a socket takes.
  fs::remove(cache + "/kolva/runtime");
  EXPECT_EQ(LocalSocketPath(std::string(120, 'k'), &why), "");
  EXPECT_EQ(why, own + ": the path is too long for a socket");
}

// Without a runtime folder and with a cache folder that the user may not
// write, there is no folder for the sockets, and the reason says why.
TEST(RuntimeFolder, NoneWhenNoneCanBeMade) {
  KOLVA_RUN_AS_ORDINARY_USER();
  TUserFoldersScope scope;
  ::unsetenv("XDG_RUNTIME_DIR");
  const std::string cache = scope.Root() + "/cache";
  ::chmod(cache.c_str(), 0555);
  std::string why;
  EXPECT_EQ(UserRuntimeDir(&why), "");
  EXPECT_EQ(why, cache + "/kolva: Permission denied");
  EXPECT_EQ(LocalSocketPath("TERVANTO-1-x", &why), "");
  ::chmod(cache.c_str(), 0755);
}

TEST(RuntimeFolder, OnlySocketsOfTheUsersOwnAreTalkedTo) {
  TUserFoldersScope scope;
  const std::string path = LocalSocketPath("kolvaIDE-test");
  ASSERT_EQ(path, scope.Root() + "/runtime/kolvaIDE-test");
  EXPECT_FALSE(SocketOfThisUser(path));  // none there yet
  const int server = ListenAt(path);
  ASSERT_GE(server, 0);
  ::chmod(path.c_str(), 0700);
  EXPECT_TRUE(SocketOfThisUser(path));
  // Another user's socket in the user's folder (only root can put one).
  if (::geteuid() == 0 && CanRunAsNobody()) {
    ASSERT_EQ(::lchown(path.c_str(), NobodyUid(), 0), 0);
    EXPECT_FALSE(SocketOfThisUser(path));
    ASSERT_EQ(::lchown(path.c_str(), 0, 0), 0);
  }
  // A socket others may use.
  ::chmod(path.c_str(), 0777);
  EXPECT_FALSE(SocketOfThisUser(path));
  ::chmod(path.c_str(), 0700);
  // The user's socket in a folder others may enter.
  ::chmod((scope.Root() + "/runtime").c_str(), 0755);
  EXPECT_FALSE(SocketOfThisUser(path));
  ::chmod((scope.Root() + "/runtime").c_str(), 0700);
  // A plain file of the socket's name.
  TTempDir dir;
  ::chmod(dir.Path().c_str(), 0700);
  EXPECT_FALSE(SocketOfThisUser(dir.Write("plain", "x")));
  ::close(server);
  // The other end of a connection of this process runs as this user.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(PeerIsThisUser(pair[0]));
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(PeerIsThisUser(-1));
}

// A socket file of the user is removed only when no process listens on
// it: one whose listener is gone goes; one a process holds stays, also
// while that process takes no connections (its queue full, as for a
// stopped or busy process); something other than a socket stays. A socket
// others may use is none of the user's programs: it goes, unasked.
TEST(RuntimeFolder, OnlyASocketNoProcessHoldsIsRemoved) {
  TUserFoldersScope scope;
  const std::string path = LocalSocketPath("kolvaIDE-held");
  EXPECT_EQ(LocalSocketState(path), TSocketState::Missing);
  EXPECT_TRUE(RemoveDeadSocket(path));
  const int open = ListenAt(path);
  ASSERT_GE(open, 0);
  ::chmod(path.c_str(), 0777);
  EXPECT_TRUE(RemoveDeadSocket(path));
  EXPECT_FALSE(fs::exists(path));
  ::close(open);
  const int server = ListenAt(path);
  ASSERT_GE(server, 0);
  ::chmod(path.c_str(), 0700);
  EXPECT_EQ(LocalSocketState(path), TSocketState::Held);
  // Connections nobody accepts fill the queue; it is still held.
  std::vector<int> waiting;
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    ::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    waiting.push_back(fd);
  }
  EXPECT_EQ(LocalSocketState(path), TSocketState::Held);
  EXPECT_FALSE(RemoveDeadSocket(path));
  EXPECT_TRUE(fs::exists(path));
  for (int fd : waiting) ::close(fd);
  // The process that held it is gone: its file goes.
  ::close(server);
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(LocalSocketState(path), TSocketState::Dead);
  EXPECT_TRUE(RemoveDeadSocket(path));
  EXPECT_FALSE(fs::exists(path));
  // A plain file of that name is no socket to remove.
  TTempDir dir;
  const std::string plain = dir.Write("plain", "x");
  EXPECT_EQ(LocalSocketState(plain), TSocketState::Other);
  EXPECT_FALSE(RemoveDeadSocket(plain));
  EXPECT_TRUE(fs::exists(plain));
}
