// kolvaIDE and TERVANTO share registry.ini. The real programs, run as an
// ordinary user (as root: the user 65534, from copies that user may start):
// a running kolvaIDE opens file after file that later starts hand to it
// (each opening stores its recent files at once) while unattended TERVANTO
// runs write one HEX file after another (each storing its history). At
// every step TERVANTO's history holds its last files, and at the end the
// IDE's recent files hold its last ones: neither program lost or put back
// the other's entries.
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "QtTestSupport.h"
#include "platform/TMruList.h"
#include "platform/TRegistry.h"

namespace fs = std::filesystem;

namespace {

const char *const RecentFilesKey = "Software\\Quillmark\\kolvaPascal\\Recent Files";
const char *const TervantoKey = "Software\\Quillmark\\TERVANTO v5";
constexpr int Rounds = 30;

std::vector<std::string> History(const std::string &registry) {
  TRegistry r(registry);
  std::vector<std::string> h;
  if (!r.OpenKey(TervantoKey, false)) return h;
  for (int n = 1; n <= 10; ++n)
    if (std::string e = r.ReadString("LastFile" + std::to_string(n)); !e.empty()) h.push_back(e);
  return h;
}

std::vector<std::string> RecentFiles(const std::string &registry) {
  TRegistry r(registry);
  TMruList list{10};
  list.LoadFromRegistry(r, RecentFilesKey);
  return list.Items();
}

// The newest `n` of `files`, newest first.
std::vector<std::string> Newest(const std::vector<std::string> &files, size_t n) {
  std::vector<std::string> out;
  for (size_t i = files.size(); i-- > 0 && out.size() < n;) out.push_back(files[i]);
  return out;
}

bool HasSocket(const std::string &folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->is_socket(ec)) return true;
  return false;
}

}  // namespace

TEST(SharedRegistry, KolvaIdeAndTervantoKeepEachOthersEntries) {
  KOLVA_REQUIRE_ORDINARY_USER();
  TOrdinaryUser user;
  const std::string ide = user.Install(KOLVA_IDE_PROGRAM), tervanto = user.Install(KOLVA_TERVANTO);
  user.Write("data/Defs/.keep", "");  // an empty data root: no devices to scan
  std::vector<std::string> units, hexes;
  for (int i = 0; i < Rounds; ++i) {
    units.push_back(user.Write("work/unit" + std::to_string(i) + ".zeul", "program u;\r\nbegin\r\nend.\r\n"));
    hexes.push_back(user.Write("hex/file" + std::to_string(i) + ".hex", ":020000000000FE\r\n:00000001FF\r\n"));
  }
  const std::string chips = user.Home() + "/chips";
  const std::string registry = user.RegistryFile();
  auto env = user.Environment();
  env.push_back({"QT_QPA_PLATFORM", "offscreen"});
  env.push_back({"KOLVA_DATA_DIR", user.Root() + "/data"});

  QProcess first;
  QProcessEnvironment qenv = QProcessEnvironment::systemEnvironment();
  qenv.remove(QStringLiteral("KOLVA_IDE_EXIT_AFTER_STARTUP"));
  for (const auto &[n, v] : env) qenv.insert(QString::fromStdString(n), QString::fromStdString(v));
  first.setProcessEnvironment(qenv);
  first.setWorkingDirectory(QString::fromStdString(user.Home()));
  const std::vector<std::string> command = user.Command({ide});
  QStringList args;
  for (size_t i = 1; i < command.size(); ++i) args << QString::fromStdString(command[i]);
  first.start(QString::fromStdString(command[0]), args);
  ASSERT_TRUE(first.waitForStarted(10000));
  struct TStop {
    QProcess &P;
    ~TStop() {
      if (P.state() == QProcess::NotRunning) return;
      P.terminate();
      if (!P.waitForFinished(10000)) P.kill();
      P.waitForFinished(5000);
    }
  } stop{first};
  ASSERT_TRUE(ProcessEventsUntil([&] { return HasSocket(user.Home()); }, 60000))
      << "kolvaIDE never listened\n" << first.readAllStandardError().toStdString();

  TRunOptions options;
  options.Env = env;
  options.Unset = {"KOLVA_IDE_EXIT_AFTER_STARTUP"};
  options.TimeoutSeconds = 120;
  std::atomic<int> ideFailures{0};
  std::string ideOutput;
  std::thread handOver([&] {
    for (const std::string &unit : units) {
      std::string out;
      if (user.Run({ide, unit}, &out, options) != 0) {
        ++ideFailures;
        ideOutput += out;
      }
    }
  });
  std::vector<std::string> written;
  for (const std::string &hex : hexes) {
    std::string out;
    ASSERT_EQ(user.Run({tervanto, "--batch", "--simulate=" + chips, "-w", "-f", hex, "-p", "PIC16F877A"}, &out,
                       options),
              0)
        << out;
    written.push_back(hex);
    EXPECT_EQ(History(registry), Newest(written, 10)) << "after " << hex;
  }
  handOver.join();
  EXPECT_EQ(ideFailures, 0) << ideOutput;
  EXPECT_TRUE(ProcessEventsUntil([&] { return RecentFiles(registry) == Newest(units, 10); }, 60000))
      << "the recent files hold " << ::testing::PrintToString(RecentFiles(registry));
  EXPECT_EQ(History(registry), Newest(hexes, 10));
  struct stat st {};
  ASSERT_EQ(::stat(registry.c_str(), &st), 0);
  if (::geteuid() == 0) EXPECT_EQ(st.st_uid, 65534u) << "the programs did not run as an ordinary user";
}
