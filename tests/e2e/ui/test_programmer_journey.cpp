// Journeys from source to chip with the real programs, as a user runs them:
// kolva-build builds examples/first, TERVANTO writes and verifies the HEX
// file on the simulated programmer (unattended, and in its window under a
// virtual X server as kolvaIDE starts it), and gpdasm shows that the
// chip's program memory holds the built program. Screenshots go to the
// build tree's screenshots/ folder.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "E2eSupport.h"
#include "QtTestSupport.h"
#include "platform/TRegistry.h"
#include "programmer/ui/TervantoSingleInstance.h"
#include "programmer/ui/TervantoWindows.h"
#include "programmer/unTervanto.h"

namespace fs = std::filesystem;

namespace {

const QString Tervanto = QStringLiteral(KOLVA_TERVANTO);
// The environment of a program shown on the virtual X server; the leak
// checker of a sanitizer build leaves the system's D-Bus library alone (the
// file's path quoted: the sanitizers' option parser splits at blanks).
std::map<QString, QString> EnvOnDisplay(const QString &display) {
  return {{"DISPLAY", display},
          {"QT_QPA_PLATFORM", "xcb"},
          {"LSAN_OPTIONS", QStringLiteral("suppressions=\"" KOLVA_TEST_DIR "/ui/lsan-x11.supp\"")}};
}
const QString JourneyShotDir = QStringLiteral(KOLVA_BINARY_DIR "/screenshots");

struct TRun {
  int Status = -1;
  std::string Out, Err;
};

// Runs a program to its end (at most two minutes) with `env` added to the
// test's environment.
TRun RunTool(const QString &program, const QStringList &args, const std::map<QString, QString> &env = {}) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const auto &[k, v] : env) e.insert(k, v);
  p.setProcessEnvironment(e);
  p.start(program, args);
  TRun r;
  if (!p.waitForFinished(120000)) {
    p.kill();
    p.waitForFinished(5000);
    r.Err = "did not finish";
    return r;
  }
  r.Status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.Out = p.readAllStandardOutput().toStdString();
  r.Err = p.readAllStandardError().toStdString();
  return r;
}

// The virtual X server of a journey.
class TXvfb : public TVirtualDisplay {
public:
  QString Display() const { return QString::fromStdString(TVirtualDisplay::Display()); }
  // The whole screen as a PNG file in the screenshots folder.
  bool Screenshot(const QString &name) const {
    QDir().mkpath(JourneyShotDir);
    return RunTool(QStringLiteral(KOLVA_XSHOT), {JourneyShotDir + "/" + name}, EnvOnDisplay(Display())).Status == 0;
  }
  // Whether the screen, shot every half second into `file`, shows the same
  // twice in a row within a minute.
  bool Settles(const QString &file) const {
    QImage before;
    return ProcessEventsUntil(
        [&] {
          ProcessEventsUntil([] { return false; }, 500);
          RunTool(QStringLiteral(KOLVA_XSHOT), {file}, EnvOnDisplay(Display()));
          QImage now(file);
          const bool same = !now.isNull() && now == before;
          before = now;
          return same;
        },
        60000);
  }
};

// Words of program memory (below 0x2000) as gpdasm reads them from a HEX
// file of the PIC16F877A: address -> word.
std::map<int, int> ProgramMemory(const std::string &hex) {
  std::string out;
  const int status = ::RunProgram({"gpdasm", "-p", "p16f877a", hex}, &out);
  EXPECT_EQ(status, 0) << out;
  std::map<int, int> words;
  static const QRegularExpression line(QStringLiteral("^([0-9a-f]{4}):\\s+([0-9a-f]{4})\\s"),
                                       QRegularExpression::MultilineOption);
  auto it = line.globalMatch(QString::fromStdString(out));
  while (it.hasNext()) {
    const auto m = it.next();
    const int address = m.captured(1).toInt(nullptr, 16);
    if (address < 0x2000) words[address] = m.captured(2).toInt(nullptr, 16);
  }
  return words;
}

// The chip holds every word of the built program, and erased words
// elsewhere.
::testing::AssertionResult ChipHoldsTheProgram(const std::string &chipHex, const std::string &builtHex) {
  const auto built = ProgramMemory(builtHex), chip = ProgramMemory(chipHex);
  if (built.empty()) return ::testing::AssertionFailure() << "gpdasm read no program from " << builtHex;
  for (const auto &[address, word] : built) {
    const auto c = chip.find(address);
    if (c == chip.end() || c->second != word)
      return ::testing::AssertionFailure() << "word " << std::hex << address << ": built " << word << ", chip "
                                           << (c == chip.end() ? -1 : c->second);
  }
  for (const auto &[address, word] : chip)
    if (!built.count(address) && word != 0x3FFF)
      return ::testing::AssertionFailure() << "word " << std::hex << address << " not erased: " << word;
  return ::testing::AssertionSuccess();
}

bool TervantoListening() {
  QLocalSocket s;
  s.connectToServer(TSingleInstance::SocketName());
  return s.waitForConnected(200);
}

class ProgrammerJourney : public ::testing::Test {
protected:
  void SetUp() override {
    KOLVA_REQUIRE_PROGRAM("gpdasm");
    // kolva-build and kolvaIDE read a data root of the test's own and keep
    // the unit objects they compile there, never in the checkout's data/.
    const std::string data = MakeDataRoot(Work, "P16F877A");
    for (const char *entry : {"defaults", "help", "built_in.txt", "shortcuts.txt"})
      fs::copy(fs::path(KOLVA_SOURCE_DIR "/data") / entry, fs::path(data) / entry, fs::copy_options::recursive);
    setenv("KOLVA_DATA_DIR", data.c_str(), 1);
    fs::copy(KOLVA_SOURCE_DIR "/examples/first", Work.File("first"), fs::copy_options::recursive);
    std::string out;
    ASSERT_EQ(::RunProgram({KOLVA_BUILD_TOOL, Project()}, &out), 0) << out;
    ASSERT_TRUE(fs::exists(Hex())) << out;
  }
  std::string Project() const { return Work.File("first/first.zuv"); }
  std::string Hex() const { return Work.File("first/first.hex"); }
  std::string Chips() const { return Work.File("chips"); }
  std::string Chip() const { return Chips() + "/PIC16F877A.hex"; }
  // TERVANTO's settings select the simulated programmer and its folder.
  void SimulateInSettings() const {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteBool("Simulate", true);
    r.WriteString("Simulate Folder", Chips());
  }
  TRun Batch(const QStringList &args) const { return RunTool(Tervanto, QStringList{"--batch"} + args); }
  QStringList Device() const { return {"-f", QString::fromStdString(Hex()), "-p", "PIC16F877A"}; }

  void TearDown() override { unsetenv("KOLVA_DATA_DIR"); }

  TUserFoldersScope Folders;
  TTempDir Work;
};

}  // namespace

TEST_F(ProgrammerJourney, BuildThenWriteAndVerifyUnattended) {
  const QString simulate = QString::fromStdString("--simulate=" + Chips());
  // An unattended write with the IDE's switches, then a verify.
  TRun r = Batch({simulate, "-w", "-f", QString::fromStdString(Hex()), "-p", "PIC16F877A", "-DON", "-Q"});
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Out, "");  // a write that succeeds shows no box
  r = Batch(QStringList{simulate, "-v"} + Device());
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Out, "Information: There is no differences. Verification SUCCESS!\n");
  ASSERT_TRUE(fs::exists(Chip()));
  EXPECT_TRUE(ChipHoldsTheProgram(Chip(), Hex()));
  // The program registered its folder for kolvaIDE.
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ProgramFolderKey, false));
  EXPECT_EQ(fs::path(reg.ReadString("@")), fs::path(Tervanto.toStdString()).parent_path());
}

TEST_F(ProgrammerJourney, ADeadLinkNeverSucceeds) {
  const QString simulate = QString::fromStdString("--simulate=" + Chips());
  ASSERT_EQ(Batch(QStringList{simulate, "-w"} + Device()).Status, 0);
  // The programmer stops answering at a packet of the verify, of the
  // write's session, or of its first check.
  struct TCase {
    QStringList Ops;
    int Packet;
  } cases[] = {{{"-v"}, 3}, {{"-v"}, 60}, {{"-w", "-v"}, 400}, {{"-e", "-w", "-v"}, 30}};
  for (const auto &c : cases) {
    SCOPED_TRACE((c.Ops.join(' ') + " " + QString::number(c.Packet)).toStdString());
    const TRun r = Batch(QStringList{simulate, QStringLiteral("--simulate-timeout=%1").arg(c.Packet)} + c.Ops + Device());
    EXPECT_EQ(r.Status, 1) << r.Out << r.Err;
    EXPECT_EQ(r.Out.find("SUCCESS"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("Error: Device's response is timeout !"), std::string::npos) << r.Out;
  }
}

TEST_F(ProgrammerJourney, TheIdesLaunchLineWritesInTheWindowAndANewerRunTakesOver) {
  TXvfb x;
  if (!x.Start()) GTEST_SKIP() << "no virtual X server (Xvfb)";
  SimulateInSettings();
  // TERVANTO in its window, started with the line kolvaIDE gives it.
  QProcess window;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto &[k, v] : EnvOnDisplay(x.Display())) env.insert(k, v);
  window.setProcessEnvironment(env);
  window.setStandardErrorFile(QString::fromStdString(Work.File("window.err")));
  window.start(Tervanto, {"-w", QString::fromStdString("-f" + Hex()), "-pPIC16F877A", "-Q"});
  ASSERT_TRUE(window.waitForStarted(10000));
  // The chip's file is saved when the write has ended.
  ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(Chip()) || window.state() == QProcess::NotRunning; }, 120000));
  ASSERT_EQ(window.state(), QProcess::Running) << ReadFileBytes(Work.File("window.err"));
  ASSERT_TRUE(ProcessEventsUntil([] { return TervantoListening(); }, 30000));
  // The window shows its idle state again (no real assertion on time: the
  // screenshot only records it).
  ProcessEventsUntil([] { return false; }, 500);
  EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_after_write.png")));
  EXPECT_EQ(ReadFileBytes(Work.File("window.err")).find("TERVANTO: "), std::string::npos)
      << "a message box: " << ReadFileBytes(Work.File("window.err"));

  // A newer, unattended run closes the window and verifies the chip.
  const TRun r = RunTool(Tervanto, QStringList{"--batch", "-v"} + Device(), {{"DISPLAY", x.Display()}});
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Verification SUCCESS!"), std::string::npos) << r.Out;
  ASSERT_TRUE(window.waitForFinished(30000));
  EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(window.exitCode(), 0) << ReadFileBytes(Work.File("window.err"));
  EXPECT_FALSE(TervantoListening());
  EXPECT_TRUE(ChipHoldsTheProgram(Chip(), Hex()));
}

// kolvaIDE's "Build + Program" (action actBuildAndRun, Ctrl+F11) starts
// the TERVANTO beside it with ["-w", "-f" + HEX, "-pPIC16F877A", "-Q"],
// which writes the chip and closes.
TEST_F(ProgrammerJourney, KolvaIdeBuildAndProgramStartsTervanto) {
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TXvfb x;
  if (!x.Start()) GTEST_SKIP() << "no virtual X server (Xvfb)";
  SimulateInSettings();
  fs::remove(Hex());
  const std::string ideConfig = Folders.ConfigHome() + "/kolva/kolvaIDE";
  fs::create_directories(ideConfig);
  std::ofstream(ideConfig + "/settings.ini") << "[frmMain]\nClose_TERVANTO=TRUE\n";
  const std::map<QString, QString> display = EnvOnDisplay(x.Display());

  QProcess ide;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const auto &[k, v] : display) env.insert(k, v);
  ide.setProcessEnvironment(env);
  ide.start(QStringLiteral(KOLVA_IDE), {QString::fromStdString(Project())});
  ASSERT_TRUE(ide.waitForStarted(10000));
  const TRun found = RunTool(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name", "first"}, display);
  ASSERT_EQ(found.Status, 0) << found.Err;
  const QString id = QString::fromStdString(found.Out).split('\n').first().trimmed();
  // The key goes in once the start-up has ended: the splash is gone and
  // the main window is the program's only visible window.
  const QString pid = QString::number(ide.processId());
  ASSERT_TRUE(ProcessEventsUntil(
      [&] {
        const TRun shown = RunTool(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--pid", pid}, display);
        return QString::fromStdString(shown.Out).trimmed().split('\n').size() == 1;
      },
      60000));
  EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_kolvaide_first.png")));
  RunTool(QStringLiteral("xdotool"), {"windowfocus", "--sync", id}, display);
  RunTool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", "ctrl+F11"}, display);

  // The build writes the HEX file, TERVANTO the chip.
  ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(Chip()); }, 180000));
  ASSERT_TRUE(ProcessEventsUntil([] { return TervantoListening(); }, 30000));
  ProcessEventsUntil([] { return false; }, 500);
  EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_kolvaide_tervanto.png")));

  TRun r = RunTool(Tervanto, QStringList{"--batch", "-v"} + Device(), display);
  EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
  EXPECT_NE(r.Out.find("Verification SUCCESS!"), std::string::npos) << r.Out;
  EXPECT_FALSE(TervantoListening());
  EXPECT_TRUE(ChipHoldsTheProgram(Chip(), Hex()));
  r = RunTool(Tervanto, QStringList{"--batch", "--simulate-timeout=20", "-v"} + Device(), display);
  EXPECT_EQ(r.Status, 1) << r.Out;
  EXPECT_EQ(r.Out.find("SUCCESS"), std::string::npos) << r.Out;

  ide.terminate();
  if (!ide.waitForFinished(10000)) ide.kill();
  ide.waitForFinished(5000);
}

namespace {

// Where a button of TERVANTO's main window lies on the virtual screen: the
// window opens at the screen's top left (there is no window manager), laid
// out as its twin in this process is.
QPoint TervantoButtonCentre(const char *name) {
  TVirtualClock clock;
  TScriptedPresenter presenter;
  TSimulatedProgrammer none(clock, 0);
  TTervantoOptions o;
  o.Clock = &clock;
  o.Presenter = &presenter;
  o.Driver = &none;
  TForm_MAIN twin(o);
  twin.setAttribute(Qt::WA_DontShowOnScreen);
  twin.show();
  const auto *b = twin.findChild<QPushButton *>(QString::fromLatin1(name));
  return b ? b->mapTo(&twin, b->rect().center()) : QPoint();
}

}  // namespace

// Two programs at once, as a user meets them: kolvaIDE's line writes the
// chip in the window while an unattended verify starts (it says it waits,
// and verifies once the write has ended and the window has closed); a
// window whose buffer the user changed asks before a newer run closes it,
// and "No" keeps it open while that run gives up.
TEST_F(ProgrammerJourney, ANewerRunWaitsForTheWindowsWriteAndChangesAreAskedAbout) {
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TXvfb x;
  if (!x.Start()) GTEST_SKIP() << "no virtual X server (Xvfb)";
  SimulateInSettings();
  const std::map<QString, QString> display = EnvOnDisplay(x.Display());
  const TRunOptions batchOptions{.Env = {{"DISPLAY", x.Display().toStdString()}}, .TimeoutSeconds = 300};
  const std::vector<std::string> verify = {KOLVA_TERVANTO, "--batch", "-v", "-f", Hex(), "-p", "PIC16F877A"};
  const std::string waiting =
      "Information: Another instance of the program is in the middle of an operation: waiting until it has ended.";
  auto startWindow = [&](QProcess &window, const QStringList &args, const std::string &errors) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[k, v] : display) env.insert(k, v);
    window.setProcessEnvironment(env);
    window.setStandardErrorFile(QString::fromStdString(Work.File(errors)));
    window.start(Tervanto, args);
    ASSERT_TRUE(window.waitForStarted(10000));
    ASSERT_TRUE(ProcessEventsUntil([] { return TervantoListening(); }, 30000));
  };

  // The window writes; a verify started meanwhile waits for it.
  {
    QProcess window;
    startWindow(window, {"-w", QString::fromStdString("-f" + Hex()), "-pPIC16F877A"}, "writer.err");
    std::string out;
    int status = -2;
    std::thread newer([&] { status = ::RunProgram(verify, &out, batchOptions); });
    ProcessEventsUntil([] { return false; }, 1500);
    EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_newer_waits.png")));
    const bool writtenBefore = fs::exists(Chip());
    newer.join();
    EXPECT_FALSE(writtenBefore) << "the write had ended before the newer run asked";
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, waiting + "\nInformation: There is no differences. Verification SUCCESS!\n");
    ASSERT_TRUE(window.waitForFinished(30000));
    EXPECT_EQ(window.exitCode(), 0) << ReadFileBytes(Work.File("writer.err"));
  }

  // The user changes the buffer ("Buffer - Randomize"); a newer run asks
  // the window to close.
  QProcess window;
  startWindow(window, {QString::fromStdString("-f" + Hex()), "-pPIC16F877A"}, "edited.err");
  // The window takes clicks once it is shown and has loaded the file: then
  // the screen stays as it is.
  ASSERT_EQ(RunTool(QStringLiteral("xdotool"),
                       {"search", "--sync", "--onlyvisible", "--pid", QString::number(window.processId())}, display)
                .Status,
            0);
  ASSERT_TRUE(x.Settles(QString::fromStdString(Work.File("screen.png")))) << "the window never came to rest";
  const QPoint randomize = TervantoButtonCentre("SpeedButton_BufferRandom");
  RunTool(QStringLiteral("xdotool"),
             {"mousemove", "--sync", QString::number(randomize.x()), QString::number(randomize.y()), "click", "1"},
             display);
  ProcessEventsUntil([] { return false; }, 500);
  EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_changed.png")));
  const std::string question = "TERVANTO: Warning: The buffer or the configuration holds changes that are not saved in a "
                               "HEX file. Close anyway?";
  auto answerQuestion = [&](const char *key, int times) {
    EXPECT_TRUE(ProcessEventsUntil(
        [&] {
          const std::string err = ReadFileBytes(Work.File("edited.err"));
          int n = 0;
          for (size_t at = err.find(question); at != std::string::npos; at = err.find(question, at + 1)) ++n;
          return n == times;
        },
        60000))
        << ReadFileBytes(Work.File("edited.err"));
    const TRun box = RunTool(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name", "Attention!"},
                                display);
    const QString id = QString::fromStdString(box.Out).split('\n').first().trimmed();
    ProcessEventsUntil([] { return false; }, 500);
    EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_asks_%1.png").arg(times)));
    RunTool(QStringLiteral("xdotool"), {"windowfocus", "--sync", id}, display);
    RunTool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", key}, display);
  };
  {
    std::string out;
    int status = -2;
    std::thread newer([&] { status = ::RunProgram(verify, &out, batchOptions); });
    answerQuestion("Return", 1);  // No, the default
    newer.join();
    EXPECT_EQ(status, 1) << out;
    EXPECT_EQ(out, "Error: Another instance of the program was kept open by its user: nothing was run.\n");
    ProcessEventsUntil([] { return false; }, 500);
    EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_kept_open.png")));
    EXPECT_EQ(window.state(), QProcess::Running);
    EXPECT_TRUE(TervantoListening());
  }
  {
    std::string out;
    int status = -2;
    std::thread newer([&] { status = ::RunProgram(verify, &out, batchOptions); });
    answerQuestion("y", 2);  // Yes: the changes go
    newer.join();
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "Information: There is no differences. Verification SUCCESS!\n");
  }
  ASSERT_TRUE(window.waitForFinished(30000));
  EXPECT_EQ(window.exitCode(), 0) << ReadFileBytes(Work.File("edited.err"));
}

namespace {

// A HEX record, written without the program's own writer.
std::string HexRecord(uint16_t address, uint8_t type, const std::vector<uint8_t> &data) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = ":";
  unsigned sum = 0;
  for (unsigned b : std::vector<unsigned>{unsigned(data.size()), unsigned(address >> 8), unsigned(address & 0xFF), type}) {
    out += digits[b >> 4];
    out += digits[b & 15];
    sum += b;
  }
  for (uint8_t b : data) {
    out += digits[b >> 4];
    out += digits[b & 15];
    sum += b;
  }
  const unsigned check = (0x100 - (sum & 0xFF)) & 0xFF;
  return out + digits[check >> 4] + digits[check & 15] + "\r\n";
}

// The window id of the visible window named `name` on the display (the
// first one), "" when none came within the wait.
QString VisibleWindow(const char *name, const std::map<QString, QString> &display) {
  const TRun found = RunTool(QStringLiteral("xdotool"), {"search", "--sync", "--onlyvisible", "--name", name}, display);
  return found.Status == 0 ? QString::fromStdString(found.Out).split('\n').first().trimmed() : QString();
}

}  // namespace

// A file of the shared history goes only into the device it was last
// loaded for: after an unattended write of a PIC12F508 file, the window
// started with "-p PIC18F452 -w" loads nothing and refuses the write (the
// box says why; the PIC18F452 stays erased, exit status 1); started with
// "-p PIC12F508 -w" it loads that file and asks before it writes it, naming
// it, and Yes (a key press) writes it. The boxes are answered with keys
// through the X server; screenshots of each step go to screenshots/.
TEST(TervantoHistoryJourney, AFileGoesOnlyIntoTheDeviceItWasLoadedFor) {
  KOLVA_REQUIRE_PROGRAM("xdotool");
  TXvfb x;
  if (!x.Start()) GTEST_SKIP() << "no virtual X server (Xvfb)";
  TUserFoldersScope folders;
  TTempDir work;
  const std::string chips = work.File("chips");
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteBool("Simulate", true);
    r.WriteString("Simulate Folder", chips);
  }
  // MOVLW 0x55, GOTO 0 of the PIC12F508.
  const std::string a12 = work.Write("a12.hex", HexRecord(0, 0, {0x55, 0x0C, 0x00, 0x0A}) + ":00000001FF\r\n");
  const std::string chip12 = chips + "/PIC12F508.hex", chip452 = chips + "/PIC18F452.hex";
  const std::map<QString, QString> display = EnvOnDisplay(x.Display());

  TRun r = RunTool(Tervanto, {"--batch", "-p", "PIC12F508", "-f", QString::fromStdString(a12), "-w"}, display);
  ASSERT_EQ(r.Status, 0) << r.Out << r.Err;
  ASSERT_TRUE(fs::exists(chip12));

  auto startWindow = [&](QProcess &window, const QStringList &args, const std::string &errors) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto &[k, v] : display) env.insert(k, v);
    window.setProcessEnvironment(env);
    window.setStandardErrorFile(QString::fromStdString(work.File(errors)));
    window.start(Tervanto, args);
    ASSERT_TRUE(window.waitForStarted(10000));
  };
  auto waitForBox = [&](const std::string &errors, const std::string &line) {
    EXPECT_TRUE(ProcessEventsUntil([&] { return ReadFileBytes(work.File(errors)).find(line) != std::string::npos; }, 60000))
        << ReadFileBytes(work.File(errors));
  };

  // The PIC18F452 with a write and no file: refused, nothing loaded.
  {
    QProcess window;
    startWindow(window, {"-p", "PIC18F452", "-w"}, "w452.err");
    waitForBox("w452.err", "TERVANTO: " + BatchLine(TMsgKind::Error, NoFileForOperationText(TDeviceOp::Write, "PIC18F452")));
    const QString box = VisibleWindow("Error", display);
    ASSERT_FALSE(box.isEmpty());
    ProcessEventsUntil([] { return false; }, 500);
    EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_write_without_file.png")));
    RunTool(QStringLiteral("xdotool"), {"windowfocus", "--sync", box}, display);
    RunTool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", "Return"}, display);
    ASSERT_TRUE(x.Settles(QString::fromStdString(work.File("screen.png"))));
    EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_nothing_loaded_for_pic18f452.png")));
    // A newer run closes the window and reads the chip: erased.
    const std::string read = work.File("read452.hex");
    r = RunTool(Tervanto, {"--batch", "-r", "-p", "PIC18F452", QString::fromStdString("--save=" + read)}, display);
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    ASSERT_TRUE(window.waitForFinished(30000));
    EXPECT_EQ(window.exitCode(), 1) << ReadFileBytes(work.File("w452.err"));
    EXPECT_FALSE(fs::exists(chip452));
    EXPECT_NE(ReadFileBytes(read).find(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00"), std::string::npos)
        << ReadFileBytes(read).substr(0, 200);
  }

  // The PIC12F508 with a write and no file: its own file, asked by name.
  fs::remove(chip12);
  {
    QProcess window;
    startWindow(window, {"-p", "PIC12F508", "-w"}, "w12.err");
    waitForBox("w12.err", "TERVANTO: " + BatchLine(TMsgKind::Confirmation, WriteLastFileQuestion(a12, "PIC12F508")));
    const QString box = VisibleWindow("Confirm", display);
    ASSERT_FALSE(box.isEmpty());
    ProcessEventsUntil([] { return false; }, 500);
    EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_write_last_file_asks.png")));
    RunTool(QStringLiteral("xdotool"), {"windowfocus", "--sync", box}, display);
    RunTool(QStringLiteral("xdotool"), {"key", "--clearmodifiers", "y"}, display);
    ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(chip12); }, 120000)) << ReadFileBytes(work.File("w12.err"));
    ASSERT_TRUE(x.Settles(QString::fromStdString(work.File("screen.png"))));
    EXPECT_TRUE(x.Screenshot(QStringLiteral("journey_tervanto_wrote_last_file.png")));
    r = RunTool(Tervanto, {"--batch", "-v", "-p", "PIC12F508", "-f", QString::fromStdString(a12)}, display);
    EXPECT_EQ(r.Status, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("Verification SUCCESS!"), std::string::npos) << r.Out;
    ASSERT_TRUE(window.waitForFinished(30000));
    EXPECT_EQ(window.exitCode(), 0) << ReadFileBytes(work.File("w12.err"));
  }
}
