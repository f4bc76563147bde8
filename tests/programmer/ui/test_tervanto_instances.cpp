// TERVANTO's single instance and command line: a newer instance never takes
// over while an older one is in the middle of an operation, a window with
// changes asks before it closes, and the program refuses arguments it does
// not take. Offscreen in this process on a virtual clock, and with the
// real program (two instances at once).
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TervantoRig.h"
#include "programmer/ui/TervantoDumps.h"
#include "platform/ui/PathText.h"
#include "programmer/ui/TervantoSingleInstance.h"
#include "TreePaths.h"

namespace fs = std::filesystem;

namespace {

// Three program words (MOVLW 1, MOVWF 0x0A, GOTO 5) and a BSF for the
// 14-bit devices; a PIC18 takes the same bytes as its own.
const char *const SmallHex = ":0800000001308A000528831677\n:00000001FF\n";

std::string WriteHex(const TUserFoldersScope &folders) {
  const std::string path = folders.Root() + "/small.hex";
  std::ofstream(path) << SmallHex;
  return path;
}

bool Listening() {
  QLocalSocket s;
  s.connectToServer(TSingleInstance::SocketName());
  return s.waitForConnected(200);
}

TRunOptions Offscreen(int seconds = 120) { return {.Env = {{"QT_QPA_PLATFORM", "offscreen"}}, .TimeoutSeconds = seconds}; }

const std::string Waiting =
    "Information: Another instance of the program is in the middle of an operation: waiting until it has ended.";

}  // namespace

// ------------------------------------------------- the claim, in-process

// The older instance answers in this process; the newer one's waits run
// on a virtual clock.
TEST(TervantoInstances, ANewerInstanceWaitsAsTheOlderOneAnswers) {
  struct TCase {
    const char *Name;
    const char *Answer;  // nullptr: a server that never answers; "": none running
    TMicros GoneAfter;   // the older one closes (< 0: never)
    TMicros StaysAfter;  // it says "stays" (< 0: never)
    TMicros Limit;       // the newer one's wait for the close
    TClaimResult Expect;
    bool SaysWaiting;
    TMicros WaitedAtLeast, WaitedBelow;
  } cases[] = {
      {"nobody runs", "", -1, -1, -1, TClaimResult::Alone, false, 0, 1},
      {"an idle window closes", "closing", Milliseconds(300), -1, -1, TClaimResult::TookOver, false, Milliseconds(300),
       Seconds(1)},
      {"its operation ends after a while", "busy", Seconds(90), -1, -1, TClaimResult::TookOver, true, Seconds(90),
       Seconds(91)},
      {"an unattended run gives up", "busy", Seconds(90), -1, Seconds(5), TClaimResult::GaveUp, true, Seconds(5),
       Seconds(6)},
      {"its user keeps it open", "closing", -1, Seconds(20), -1, TClaimResult::OlderStays, false, Seconds(20),
       Seconds(21)},
      {"it never answers", nullptr, -1, -1, -1, TClaimResult::NoAnswer, false, Seconds(10), Seconds(11)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TUserFoldersScope folders;  // a socket name of its own
    TVirtualClock clock;
    std::unique_ptr<TSingleInstance> older;
    QLocalServer silent;
    bool withdrawn = false;
    if (!c.Answer) {
      silent.setSocketOptions(QLocalServer::UserAccessOption);
      ASSERT_TRUE(silent.listen(TSingleInstance::SocketName()));
    } else if (*c.Answer) {
      older = std::make_unique<TSingleInstance>();
      older->Listen();
      older->OnCloseRequested = [&] {
        older->Answer(c.Answer);
        if (c.GoneAfter >= 0) clock.After(c.GoneAfter, [&] { older.reset(); });
        if (c.StaysAfter >= 0) clock.After(c.StaysAfter, [&] { older->Answer("stays"); });
      };
      older->OnCloseWithdrawn = [&] { withdrawn = true; };
    }
    int waitingSaid = 0;
    TClaimWaits waits;
    waits.Close = c.Limit;
    waits.OnWaiting = [&] { ++waitingSaid; };
    {
      TSingleInstance newer;
      EXPECT_EQ(newer.Claim(clock, waits), c.Expect);
      EXPECT_EQ(waitingSaid, c.SaysWaiting ? 1 : 0);
      EXPECT_GE(clock.Now(), c.WaitedAtLeast);
      EXPECT_LT(clock.Now(), c.WaitedBelow);
    }
    // A newer instance that left without taking over withdrew its request.
    if (older) {
      ASSERT_TRUE(ProcessEventsUntil([&] { return withdrawn; }, 10000));
    }
  }
}

// ---------------------------------------------------------- the window

// Asked to close in the middle of a write, the window finishes the write
// (no abort, no question) and closes after it.
TEST(TervantoInstances, AWindowAskedToCloseFinishesItsOperationFirst) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC16F877A");
  rig.W->CurrentForm()->RandomizeBuffer();
  EXPECT_FALSE(rig.W->Busy());
  int packets = 0;
  bool busy = false;
  rig.W->Sim()->OnTrace = [&](const std::string &) {
    if (++packets != 60) return;
    busy = rig.W->Busy();
    rig.W->CloseWhenIdle();
  };
  EXPECT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed);
  rig.W->Sim()->OnTrace = nullptr;
  EXPECT_TRUE(busy);
  EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();
  EXPECT_TRUE(fs::exists(rig.W->ChipFile()));
  EXPECT_TRUE(ProcessEventsUntil([&] { return !rig.W->isVisible(); }, 10000));
}

// The command line's operations count as one: a window asked to close
// before its chain started runs the whole chain, then closes; a request
// withdrawn meanwhile leaves it open.
TEST(TervantoInstances, AWindowRunsItsCommandLineBeforeItCloses) {
  for (bool withdrawn : {false, true}) {
    SCOPED_TRACE(withdrawn ? "withdrawn" : "asked");
    std::string hex;
    TTervantoRig rig({}, true,
                     [&](TTervantoOptions &o) {
                       hex = (fs::path(o.SimulateDir).parent_path() / "small.hex").string();
                       o.Switches = {"PIC16F877A", hex, "", "", "W", "V", ""};
                     },
                     false);
    std::ofstream(hex) << SmallHex;
    EXPECT_TRUE(rig.W->Busy());
    rig.W->CloseWhenIdle();
    if (withdrawn) rig.W->CloseWhenIdle(false);
    rig.W->show();
    rig.Start();
    EXPECT_EQ(rig.OperationsRun(), (std::vector<TDeviceOp>{TDeviceOp::Write, TDeviceOp::Verify}));
    EXPECT_TRUE(rig.Said("There is no differences.\r\nVerification SUCCESS!"));
    EXPECT_EQ(ProcessEventsUntil([&] { return !rig.W->isVisible(); }, 3000), !withdrawn);
  }
}

// Changes of the buffer or the configuration since the last load, save,
// read or device change: closing asks first (No keeps the window open and
// tells the newer instance), and only then.
TEST(TervantoInstances, AWindowWithChangesAsksBeforeItCloses) {
  using TStep = std::function<void(TTervantoRig &, const std::string &hex)>;
  auto widget = [](TTervantoRig &rig, const char *name) { return rig.W->CurrentFormWidget()->ControlWidget(name); };
  const TStep comboBox = [](TTervantoRig &rig, const std::string &) {
    for (QComboBox *cb : rig.W->CurrentFormWidget()->findChildren<QComboBox *>()) {
      if (!cb->isEnabled() || cb->count() < 2) continue;
      const int other = cb->currentIndex() == 0 ? 1 : 0;
      cb->setCurrentIndex(other);
      emit cb->activated(other);
      return;
    }
    FAIL() << "no configuration combo box";
  };
  const struct {
    const char *Name;
    std::vector<TStep> Steps;
    bool Asks;
  } cases[] = {
      {"nothing changed", {}, false},
      {"a HEX file loaded", {[](TTervantoRig &rig, const std::string &hex) { rig.W->OpenHexFile(hex); }}, false},
      {"a configuration setting", {comboBox}, true},
      {"an ID typed",
       {[&](TTervantoRig &rig, const std::string &) {
         QTest::keyClick(widget(rig, "Edit_ID1"), Qt::Key_Backspace);
         QTest::keyClick(widget(rig, "Edit_ID1"), Qt::Key_A);
       }},
       true},
      {"the configuration cleared",
       {[&](TTervantoRig &rig, const std::string &) {
         QTest::mouseClick(qobject_cast<QPushButton *>(widget(rig, "SpeedButton_CONFIGclr")), Qt::LeftButton);
       }},
       true},
      {"an EEPROM byte edited",
       {[](TTervantoRig &rig, const std::string &) {
         QTest::mouseClick(rig.W->SpeedButton_EEPROM, Qt::LeftButton);
         rig.W->Form_EEPROM->DataGrid->setFocus();
         rig.W->Form_EEPROM->DataGrid->setCurrentCell(0, 3);
         QTest::keyClick(rig.W->Form_EEPROM->DataGrid, Qt::Key_5);
         rig.W->Form_EEPROM->close();
       }},
       true},
      {"Buffer - Randomize",
       {[](TTervantoRig &rig, const std::string &) {
         QTest::mouseClick(rig.Button("SpeedButton_BufferRandom"), Qt::LeftButton);
       }},
       true},
      {"Buffer - Erase",
       {[](TTervantoRig &rig, const std::string &) {
         QTest::mouseClick(rig.Button("SpeedButton_BufferErase"), Qt::LeftButton);
       }},
       true},
      {"changes written to the chip",
       {comboBox, [](TTervantoRig &rig, const std::string &) { rig.W->RunOperation(TDeviceOp::Write); }}, true},
      {"changes, then a HEX file loaded",
       {comboBox, [](TTervantoRig &rig, const std::string &hex) { rig.W->OpenHexFile(hex); }}, false},
      {"changes, then the chip read",
       {comboBox, [](TTervantoRig &rig, const std::string &) { rig.W->RunOperation(TDeviceOp::Read); }}, false},
      {"changes, then another device", {comboBox, [](TTervantoRig &rig, const std::string &) { rig.Select("PIC16F84A"); }},
       false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTervantoRig rig;
    const std::string hex = WriteHex(rig.Folders);
    rig.W->show();
    rig.Select("PIC16F877A");
    for (const TStep &step : c.Steps) step(rig, hex);
    EXPECT_EQ(rig.W->BufferEdited(), c.Asks);
    rig.Presenter.Shown.clear();
    int stayed = 0;
    rig.W->OnStayedOpen = [&] { ++stayed; };
    if (c.Asks) {
      // A newer instance asks; the user keeps the window.
      rig.Presenter.Answers.push_back(TModalResult::No);
      rig.W->CloseWhenIdle();
      rig.Pump();
      ASSERT_EQ(rig.Presenter.Shown.size(), 1u) << rig.LastText();
      EXPECT_EQ(rig.Presenter.Shown[0].Text, UnsavedEditsQuestion);
      EXPECT_EQ(rig.Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo));
      EXPECT_TRUE(rig.W->isVisible());
      EXPECT_EQ(stayed, 1);
      // Closed by the user, who lets the changes go.
      rig.Presenter.Answers.push_back(TModalResult::Yes);
    }
    rig.W->close();
    rig.Pump();
    EXPECT_FALSE(rig.W->isVisible());
    EXPECT_EQ(rig.Said(UnsavedEditsQuestion), c.Asks);
  }
}

// ---------------------------------------------------- the real program

// An argument the program does not take, an unattended run without a
// device or an operation: exit status 2, a line naming what is wrong, and
// the chip as it was (the device the window used last included).
TEST(TervantoProgram, ArgumentsItDoesNotTakeChangeNothing) {
  TUserFoldersScope folders;
  const std::string hex = WriteHex(folders), chips = folders.Root() + "/chips", chip = chips + "/PIC16F877A.hex";
  const std::string simulate = "--simulate=" + chips;
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F877A"));
  }
  std::string out;
  ASSERT_EQ(RunProgram({TreeTervanto(), "--batch", simulate, "-w", "-f", hex, "-p", "PIC16F877A"}, &out, Offscreen()), 0)
      << out;
  const std::string written = ReadFileBytes(chip);
  ASSERT_FALSE(written.empty());
  const struct {
    std::vector<std::string> Arguments;
    const char *Named;
  } cases[] = {
      {{"--batch", simulate, "-wv", "-f", hex, "-p", "PIC16F877A"}, "unknown argument -wv"},
      {{"--batch", simulate, "-e", "-x", "-p", "PIC16F877A"}, "unknown argument -x"},
      {{"--batch", simulate, "-e", "-o", "f", "-p", "PIC16F877A"}, "unknown argument -o"},
      {{"--batch", simulate, "-e"}, "--batch needs the device (-p)"},
      {{"--batch", simulate, "-p", "PIC16F877A", "-f", hex}, "--batch needs an operation"},
      {{simulate, "-e", "-x", "-pPIC16F877A"}, "unknown argument -x"},  // the window, as well
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {TreeTervanto()};
    argv.insert(argv.end(), c.Arguments.begin(), c.Arguments.end());
    SCOPED_TRACE(c.Named);
    EXPECT_EQ(RunProgram(argv, &out, Offscreen(30)), ExitBadArguments) << out;
    EXPECT_NE(out.find(std::string("TERVANTO: ") + c.Named), std::string::npos) << out;
    EXPECT_EQ(ReadFileBytes(chip), written);
  }
  ASSERT_EQ(RunProgram({TreeTervanto(), "--help"}, &out, Offscreen(30)), 0) << out;
  for (const char *taken : {"-p DEVICE", "-f FILE", "-DON -Q", "--batch", "--wait=SECONDS"})
    EXPECT_NE(out.find(taken), std::string::npos) << taken;
  // kolvaIDE's line still runs.
  EXPECT_EQ(RunProgram({TreeTervanto(), "--batch", simulate, "-v", "-f" + hex, "-pPIC16F877A", "-DON", "-Q"}, &out,
                       Offscreen()),
            0)
      << out;
}

// With "EEPROM" unchecked in Setup, an unattended write of a device
// without EEPROM writes; one of a device with EEPROM asks (and its default
// answer, No, stops it).
TEST(TervantoProgram, AnUncheckedAreaTheDeviceLacksIsNoQuestion) {
  TUserFoldersScope folders;
  const std::string hex = WriteHex(folders), simulate = "--simulate=" + folders.Root() + "/chips";
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteBool("Program DATA", false);
  }
  std::string out;
  EXPECT_EQ(RunProgram({TreeTervanto(), "--batch", simulate, "-w", "-f", hex, "-p", "PIC16F72"}, &out, Offscreen()), 0)
      << out;
  EXPECT_EQ(out.find("Confirmation"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({TreeTervanto(), "--batch", simulate, "-w", "-f", hex, "-p", "PIC16F877A"}, &out, Offscreen()),
            1);
  EXPECT_NE(out.find("Confirmation: Some areas are not selected in Setup."), std::string::npos) << out;
}

// Two instances: the window writes a PIC18F4620 as kolvaIDE starts it; an
// unattended run started meanwhile says it waits and verifies what the
// window wrote once the window has closed; one that may wait a second
// gives up and runs nothing.
TEST(TervantoProgram, ABatchRunNeverTakesOverInTheMiddleOfAWrite) {
  TUserFoldersScope folders;
  const std::string hex = WriteHex(folders), chips = folders.Root() + "/chips";
  const std::string simulate = "--simulate=" + chips, chip = chips + "/PIC18F4620.hex";
  std::string windowOut;
  int windowStatus = -2;
  std::thread window([&] {
    windowStatus = RunProgram({TreeTervanto(), simulate, "-w", "-f" + hex, "-pPIC18F4620", "-Q"}, &windowOut,
                              Offscreen(180));
  });
  const bool up = ProcessEventsUntil([] { return Listening(); }, 60000);
  std::string impatient, patient;
  int impatientStatus = -2, patientStatus = -2;
  if (up) {
    impatientStatus = RunProgram({TreeTervanto(), "--batch", "--wait=1", simulate, "-e", "-p", "PIC18F4620"},
                                 &impatient, Offscreen(300));
    // The window's write is still running: the erase above ran nothing.
    EXPECT_FALSE(fs::exists(chip));
    patientStatus = RunProgram({TreeTervanto(), "--batch", simulate, "-v", "-f", hex, "-p", "PIC18F4620"}, &patient,
                               Offscreen(300));
  }
  window.join();
  ASSERT_TRUE(up) << windowOut;
  EXPECT_EQ(impatientStatus, 1) << impatient;
  EXPECT_NE(impatient.find(Waiting), std::string::npos) << impatient;
  EXPECT_NE(impatient.find("Error: Another instance of the program is still in the middle of an operation: nothing "
                           "was run."),
            std::string::npos)
      << impatient;
  EXPECT_EQ(patientStatus, 0) << patient;
  const std::string success = "Information: There is no differences. Verification SUCCESS!\n";
  ASSERT_GE(patient.size(), success.size()) << patient;
  EXPECT_EQ(patient.substr(patient.size() - success.size()), success) << patient;
  EXPECT_EQ(windowStatus, 0) << windowOut;
  EXPECT_EQ(windowOut.find("TERVANTO: "), std::string::npos) << "a message box: " << windowOut;
}

// A newer window whose older one its user kept open ("Close anyway?"
// answered No) leaves the name to the older one: a later unattended run
// still finds the older window and runs nothing. Once that window has
// closed, the newer one takes the name and answers the next run.
TEST(TervantoProgram, TheWindowItsUserKeptOpenKeepsItsSocket) {
  TUserFoldersScope folders;
  const std::string hex = WriteHex(folders), simulate = "--simulate=" + folders.Root() + "/chips";
  // The older window, as the program runs it, with a user who keeps it.
  auto older = std::make_unique<TSingleInstance>();
  ASSERT_TRUE(older->Listen());
  int asked = 0;
  older->OnCloseRequested = [&] {
    ++asked;
    older->Answer("closing");
    older->Answer("stays");
  };
  std::string windowOut;
  int windowStatus = -2;
  std::thread window([&] {
    windowStatus = RunProgram({TreeTervanto(), simulate, "-pPIC16F877A"}, &windowOut, Offscreen(180));
  });
  // The newer window is up once it has stored its folder (after it asked).
  const bool up = ProcessEventsUntil(
      [] {
        TRegistry r;
        return r.OpenKey(ProgramFolderKey, false) && !r.ReadString("@").empty();
      },
      60000);
  auto batch = [](const std::vector<std::string> &args, std::string &out) {
    int status = -2;
    std::vector<std::string> argv = {TreeTervanto(), "--batch"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::thread run([&] { status = RunProgram(argv, &out, Offscreen()); });
    ProcessEventsUntil([&] { return status != -2; }, 120000);
    run.join();
    return status;
  };
  std::string kept, ran;
  int keptStatus = -2, ranStatus = -2;
  bool newerListens = false;
  if (up) {
    keptStatus = batch({simulate, "-v", "-f", hex, "-p", "PIC16F877A"}, kept);
    older.reset();
    newerListens = ProcessEventsUntil([] { return Listening(); }, 20000);
    ranStatus = batch({simulate, "-w", "-f", hex, "-p", "PIC16F877A"}, ran);
  }
  window.join();
  ASSERT_TRUE(up) << windowOut;
  EXPECT_EQ(asked, 2) << "the later run asked the window its user kept";
  EXPECT_EQ(keptStatus, 1) << kept;
  EXPECT_EQ(kept, "Error: Another instance of the program was kept open by its user: nothing was run.\n");
  EXPECT_TRUE(newerListens);
  EXPECT_EQ(ranStatus, 0) << ran;
  EXPECT_EQ(windowStatus, 0) << windowOut;
}

// ------------------------------------------- the sockets of killed windows

namespace {

// A socket file at `path` on which nobody listens (its server gone without
// removing it, as a killed window leaves it).
bool LeaveSocketFile(const std::string &path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  if (fd >= 0) ::close(fd);
  if (bound) ::chmod(path.c_str(), 0700);
  return bound;
}

// The number of a process that has ended.
pid_t EndedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) _exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace

// A start removes the own socket of a window that is gone (nobody listens,
// its process has ended), never one whose window listens or whose process
// still lives. (They stayed for good and piled up.)
TEST(TervantoInstances, AStartRemovesTheSocketsOfWindowsThatAreGone) {
  TUserFoldersScope folders;
  const std::string name = TSingleInstance::SocketName().toStdString();
  ASSERT_FALSE(name.empty());
  const pid_t ended = EndedProcess();
  const std::string gone = name + "-w" + std::to_string(ended);
  const std::string ownPid = name + "-w" + std::to_string(::getpid());  // nobody listens, the process lives
  ASSERT_TRUE(LeaveSocketFile(gone));
  ASSERT_TRUE(LeaveSocketFile(ownPid));
  QLocalServer live;
  live.setSocketOptions(QLocalServer::UserAccessOption);
  const pid_t ended2 = EndedProcess();
  ASSERT_TRUE(live.listen(QString::fromStdString(name + "-w" + std::to_string(ended2))));
  const std::string plain = name + "-w" + std::to_string(EndedProcess());  // a plain file, no socket
  std::ofstream(plain) << "x";
  EXPECT_EQ(TSingleInstance::RemoveStaleWindowSockets(), 1);
  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(ownPid));
  EXPECT_TRUE(fs::exists(live.fullServerName().toStdString()));
  EXPECT_TRUE(fs::exists(plain));
  EXPECT_EQ(TSingleInstance::OpenWindows(), 1);
}

// The program: a window killed with SIGKILL leaves its socket; the next
// start (an unattended run) removes it, and runs.
TEST(TervantoProgram, TheSocketOfAKilledWindowGoesAtTheNextStart) {
  TUserFoldersScope folders;
  const std::string simulate = "--simulate=" + folders.Root() + "/chips";
  QProcess window;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  window.setProcessEnvironment(env);
  window.start(PathText(TreeTervanto()), {QString::fromStdString(simulate), "-pPIC16F877A"});
  ASSERT_TRUE(window.waitForStarted(10000));
  const std::string own = TSingleInstance::SocketName().toStdString() + "-w" + std::to_string(window.processId());
  ASSERT_TRUE(ProcessEventsUntil([&] { return fs::exists(own) && TSingleInstance::OpenWindows() == 1; }, 60000));
  ::kill(pid_t(window.processId()), SIGKILL);
  ASSERT_TRUE(window.waitForFinished(10000));
  EXPECT_TRUE(fs::exists(own)) << "the killed window removed its socket itself";
  EXPECT_EQ(TSingleInstance::OpenWindows(), 0);
  std::string out;
  EXPECT_EQ(RunProgram({TreeTervanto(), "--batch", simulate, "-r", "-p", "PIC16F877A",
                        "--save=" + folders.Root() + "/read.hex"},
                       &out, Offscreen()),
            0)
      << out;
  EXPECT_FALSE(fs::exists(own));
}
