// kolvaIDE runs once per user and settings folder, tested with the real
// program: a second start hands its files to the first and ends with 0;
// the first opens those that exist; the socket is its owner's only; a
// socket left behind by a dead instance does not stop the next start.
#include <QLocalSocket>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "QtTestSupport.h"
#include "ide/ui/IdeSingleInstance.h"
#include "ide/ui/StartupWindows.h"
#include "ide/unIdeFolders.h"
#include "platform/TMruList.h"
#include "platform/TRegistry.h"

namespace fs = std::filesystem;

namespace {

class SingleInstance : public ::testing::Test {
protected:
  TUserFoldersScope Folders;
  TTempDir Data;  // an empty data root: the start-up has no devices to scan
  QProcess First;

  void SetUp() override { fs::create_directories(Data.File("Defs")); }
  void TearDown() override {
    if (First.state() != QProcess::NotRunning) {
      ::kill(pid_t(First.processId()), SIGCONT);  // one a test stopped
      First.terminate();
      if (!First.waitForFinished(10000)) First.kill();
      First.waitForFinished(5000);
    }
  }
  QProcessEnvironment Environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KOLVA_DATA_DIR"), QString::fromStdString(Data.Path()));
    env.remove(QStringLiteral("KOLVA_IDE_EXIT_AFTER_STARTUP"));
    return env;
  }
  std::string Socket() const { return TIdeInstance::SocketName(IdeConfigDir()).toStdString(); }
  std::vector<std::string> RecentFiles() const {
    TRegistry registry;
    TMruList list{10};
    list.LoadFromRegistry(registry, "Software\\Quillmark\\kolvaPascal\\Recent Files");
    return list.Items();
  }
};

}  // namespace

TEST_F(SingleInstance, ASecondStartHandsItsFilesToTheFirstAndEnds) {
  First.setProcessEnvironment(Environment());
  First.start(QStringLiteral(KOLVA_IDE_PROGRAM), {});
  ASSERT_TRUE(First.waitForStarted(10000));
  ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(Socket()); }, 60000)) << "the first start never listened";
  // The owner's only.
  struct stat st {};
  ASSERT_EQ(::stat(Socket().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;

  const std::string existing = Data.Write("work/led.zeul", "program led;\r\nbegin\r\nend.\r\n");
  QProcess second;
  second.setProcessEnvironment(Environment());
  second.setWorkingDirectory(QString::fromStdString(Data.File("work")));
  // Relative names are made absolute against the second start's folder.
  second.start(QStringLiteral(KOLVA_IDE_PROGRAM), {QStringLiteral("led.zeul"), QStringLiteral("missing.zeul")});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  ASSERT_TRUE(ProcessEventsUntil([&] { return !RecentFiles().empty(); }, 30000)) << "the first opened nothing";
  EXPECT_EQ(RecentFiles(), std::vector<std::string>{existing}) << "a missing file is skipped";
  EXPECT_EQ(First.state(), QProcess::Running);
}

TEST_F(SingleInstance, AStaleSocketDoesNotBlockTheStart) {
  // A socket file whose server is gone, as a killed instance leaves it.
  fs::create_directories(fs::path(Socket()).parent_path());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(Socket().size(), sizeof addr.sun_path);
  std::strcpy(addr.sun_path, Socket().c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(Socket()));

  QProcessEnvironment env = Environment();
  env.insert(QStringLiteral("KOLVA_IDE_EXIT_AFTER_STARTUP"), QStringLiteral("1"));
  First.setProcessEnvironment(env);
  First.start(QStringLiteral(KOLVA_IDE_PROGRAM), {});
  ASSERT_TRUE(First.waitForFinished(60000));
  EXPECT_EQ(First.exitCode(), 0);
  EXPECT_NE(First.readAllStandardError().indexOf("start-up finished"), -1);
}

// --help prints the command line on standard output and ends with 0: no
// window, and nothing handed to a running instance.
TEST_F(SingleInstance, HelpPrintsTheCommandLineAndEnds) {
  std::string output;
  const int status = RunProgram({KOLVA_IDE_PROGRAM, "--help"}, &output,
                                {.Env = {{"QT_QPA_PLATFORM", "offscreen"}, {"KOLVA_DATA_DIR", Data.Path()}},
                                 .Unset = {"KOLVA_IDE_EXIT_AFTER_STARTUP"},
                                 .TimeoutSeconds = 60});
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output, KolvaIdeUsage());
  for (const char *part : {"Usage: kolvaIDE [--simulate] [FILE...]", "--simulate", ".zuv", ".zeul"})
    EXPECT_NE(output.find(part), std::string::npos) << part;
  EXPECT_FALSE(fs::exists(Socket())) << "the program never listened";
  EXPECT_TRUE(RecentFiles().empty());
}

// A first kolvaIDE that holds its socket but does not answer (stopped with
// SIGSTOP, as one blocked or busy) keeps it: a second start waits, says on
// standard error that kolvaIDE is running but does not answer, and ends
// with status 1 without listening itself; the first, running again, takes
// the next start's file.
TEST_F(SingleInstance, AStartNeverTakesTheSocketOfAKolvaIdeThatDoesNotAnswer) {
  First.setProcessEnvironment(Environment());
  First.start(QStringLiteral(KOLVA_IDE_PROGRAM), {});
  ASSERT_TRUE(First.waitForStarted(10000));
  ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(Socket()); }, 60000)) << "the first start never listened";
  struct stat before {};
  ASSERT_EQ(::stat(Socket().c_str(), &before), 0);
  ASSERT_EQ(::kill(pid_t(First.processId()), SIGSTOP), 0);

  const std::string unit = Data.Write("work/led.zeul", "program led;\r\nbegin\r\nend.\r\n");
  std::string output;
  const int status = RunProgram({KOLVA_IDE_PROGRAM, unit}, &output,
                                {.Env = {{"QT_QPA_PLATFORM", "offscreen"}, {"KOLVA_DATA_DIR", Data.Path()}},
                                 .Unset = {"KOLVA_IDE_EXIT_AFTER_STARTUP"},
                                 .TimeoutSeconds = 120});
  EXPECT_EQ(status, 1) << output;
  EXPECT_NE(output.find(IdeNotAnsweringText), std::string::npos) << output;
  struct stat after {};
  ASSERT_EQ(::stat(Socket().c_str(), &after), 0) << "the socket was removed";
  EXPECT_EQ(after.st_ino, before.st_ino) << "another socket took its place";

  ASSERT_EQ(::kill(pid_t(First.processId()), SIGCONT), 0);
  EXPECT_EQ(RunProgram({KOLVA_IDE_PROGRAM, unit}, &output,
                       {.Env = {{"QT_QPA_PLATFORM", "offscreen"}, {"KOLVA_DATA_DIR", Data.Path()}},
                        .Unset = {"KOLVA_IDE_EXIT_AFTER_STARTUP"},
                        .TimeoutSeconds = 120}),
            0)
      << output;
  ASSERT_TRUE(ProcessEventsUntil([&] { return !RecentFiles().empty(); }, 30000)) << "the first opened nothing";
  EXPECT_EQ(RecentFiles(), std::vector<std::string>{unit});
}
