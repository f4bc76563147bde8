// The logs the tools write in place (the recursive build's log, the serial
// terminal's log) and links another user planted where they go.
#include <gtest/gtest.h>

#include <filesystem>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TestSupport.h"
#include "platform/SafeFile.h"
#include "tools/unRecursiveBuildRun.h"
#include "tools/unTerminalData.h"

namespace fs = std::filesystem;

// A log whose name another user (uid 65533) made, in a folder of mode 1777,
// a link to a file of the user's: the recursive build's log and the
// terminal's (emptied or appended to) are not opened, the reason says the
// link is not followed, and the user's file keeps its bytes. The user's own
// link there is followed. Needs root, for the second user. (Each log was
// written through the link into the user's file.)
TEST(LogFiles, ALinkAnotherUserPlantedIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs the tests to run as root";
  constexpr uid_t user = 65534, other = 65533;
  TTempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const std::string own = dir.File("own"), shared = dir.File("shared");
  fs::create_directory(own);
  fs::create_directory(shared);
  ::chown(own.c_str(), user, user);
  ::chmod(shared.c_str(), 01777);
  const std::string notes = own + "/notes.txt", kept = "the user's own notes\r\n";
  const std::string refusal =
      "it is a symbolic link that another user, uid 65533, made in a folder that is not theirs: such a link is not "
      "followed";
  for (const uid_t owner : {other, user}) {
    SCOPED_TRACE(owner == other ? "another user's link" : "the user's own link");
    const bool followed = owner == user;
    const std::string link = shared + "/log.txt";
    ASSERT_TRUE(WriteFileSafely(notes, kept));
    ::chown(notes.c_str(), user, user);
    fs::remove(link);
    fs::create_symlink(notes, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
    const int status = WaitProcess(StartProcess([&] {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
        return 10;
      for (const bool append : {false, true}) {
        TTerminalLog log;
        if ((log.Open(link, append, true) == TTerminalLog::TOpen::Ok) != followed) return 11;
        if (!followed && log.Error() != refusal) return 12;
      }
      TRecursiveBuildRun run;
      run.LogFileName = link;
      if (run.BuildProjects() != followed) return 13;
      if (!followed && run.Error() != "Cannot create the log file \"" + link + "\": " + refusal) return 14;
      return 0;
    }), 30);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFileBytes(notes) == kept, !followed) << ReadFileBytes(notes);
  }
}

// A log opened in place: made when missing, emptied, or appended to.
TEST(LogFiles, ALogIsMadeEmptiedOrAppendedTo) {
  TTempDir dir;
  const std::string file = dir.File("log.txt");
  std::string why;
  for (const auto &[append, bytes, result] :
       {std::tuple{false, "one", "one"}, {true, "two", "onetwo"}, {false, "three", "three"}}) {
    std::FILE *f = OpenFileInPlace(file, append, why);
    ASSERT_NE(f, nullptr) << why;
    std::fputs(bytes, f);
    std::fclose(f);
    EXPECT_EQ(ReadFileBytes(file), result);
  }
  EXPECT_EQ(OpenFileInPlace(dir.File("no/such/log.txt"), false, why), nullptr);
  EXPECT_EQ(why, "No such file or directory");
}
