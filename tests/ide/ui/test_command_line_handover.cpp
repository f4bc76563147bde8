// A later start of kolvaIDE hands its files to the running window through
// the single-instance socket (IdeSingleInstance.h). Here the running side
// is the real main window with real message boxes, and the later start is a
// socket of the test that, like the second program, hangs up once the
// window has said "ok": while the window asks whether to save the open
// project, the socket it was told on goes away. No and Cancel on that
// question, and a second hand-over while the question is open.
#include <QAbstractButton>
#include <QApplication>
#include <QDataStream>
#include <QLocalSocket>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

#include "MainWindowFixture.h"
#include "compiler/IdeClasses.h"
#include "ide/ui/ActionManager.h"
#include "ide/ui/EditorPages.h"
#include "ide/ui/IdeSingleInstance.h"
#include "ide/ui/ProjectSetup.h"
#include "ide/ui/QtPresenter.h"

namespace {

// The second start: sends its paths and hangs up as soon as the running
// window has answered.
class TLaterStart {
public:
  explicit TLaterStart(const QString &socketName, const std::vector<std::string> &paths) {
    QObject::connect(&FSocket, &QLocalSocket::readyRead, [this] {
      FAnswer += FSocket.readAll();
      if (FAnswer.contains("ok")) FSocket.disconnectFromServer();
    });
    FSocket.connectToServer(socketName);
    QStringList list;
    for (const std::string &p : paths) list << QString::fromStdString(p);
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out << QStringLiteral("kolvaIDE-open") << list;
    FSocket.write(message);
  }
  bool Answered() const { return FAnswer == "ok"; }
  bool Gone() const { return FSocket.state() == QLocalSocket::UnconnectedState; }

private:
  QLocalSocket FSocket;
  QByteArray FAnswer;
};

// The Qt libraries are not built with the sanitizer, and it keeps freed
// memory aside a while: a use of freed memory inside them (a socket deleted
// under its own signal) shows only where that memory is reused, as in a
// plain build. Those cases run again in a child of this test binary whose
// sanitizer reuses freed memory at once.
bool ReusingFreedMemory() { return std::getenv("KOLVA_REUSE_FREED_MEMORY") != nullptr; }

void RunAgainReusingFreedMemory() {
  const ::testing::TestInfo &test = *::testing::UnitTest::GetInstance()->current_test_info();
  std::string asan = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
  if (const char *given = std::getenv("ASAN_OPTIONS"); given && *given) asan = std::string(given) + ":" + asan;
  std::string output;
  const int status = RunProgram(
      {"/proc/self/exe", std::string("--gtest_filter=") + test.test_suite_name() + "." + test.name()}, &output,
      {.Env = {{"ASAN_OPTIONS", asan}, {"KOLVA_REUSE_FREED_MEMORY", "1"}, {"QT_QPA_PLATFORM", "offscreen"}},
       .TimeoutSeconds = 300});
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

class CommandLineHandOver : public MainWindowFixture {
protected:
  TTempDir Work;
  TQtPresenter Boxes;
  std::unique_ptr<TIdeInstance> Instance;
  std::string Blink, First, BlinkBytes;
  std::vector<std::string> Questions;  // the texts of the boxes answered

  void SetUp() override {
    CopyFolderFiles(std::string(KOLVA_EXAMPLES_DIR) + "/blink18", Work.File("blink18"));
    CopyFolderFiles(std::string(KOLVA_EXAMPLES_DIR) + "/first", Work.File("first"));
    Blink = Work.File("blink18/blink18.zuv");
    First = Work.File("first/first.zuv");
    BlinkBytes = ReadFileBytes(Blink);
    // The examples' devices are known (an unknown one would bring a box).
    WriteDefs({"P16F877A.zeul", "P18F452.zeul"});
    // The window with real message boxes, and listening as the program does.
    TIdeContext context;
    context.Clock = &Clock;
    context.Presenter = &Boxes;
    context.DataRoot = Data.Path();
    context.ConfigDir = ConfigDir();
    Main.reset(CreateStartupWindows(context, DefaultStartupWindows()));
    Boxes.SetParent(Main.get());
    Show();
    Instance = std::make_unique<TIdeInstance>(ConfigDir());
    ASSERT_TRUE(Instance->Listen());
    AttachCommandLine(*Instance, *Main);
    // blink18 open and changed: the user chose the in-circuit debugger on
    // the setup panel.
    Main->OpenFile(Blink);
    ASSERT_EQ(Main->Project->ProjectFile, Blink);
    static_cast<TfrmProjectSetup *>(StartupWindow("frmProjectSetup"))->ClickDebuggerType(1);
    ASSERT_TRUE(Main->Project->Modified);
  }
  void TearDown() override {
    Instance.reset();
    Main.reset();
  }
  // Answers every box that comes with `button` once `ready` says so (asked
  // again for each box); records their texts.
  void AnswerBoxes(QMessageBox::StandardButton button, std::function<bool()> ready) {
    auto *poll = new QTimer(Main.get());
    QObject::connect(poll, &QTimer::timeout, [this, button, ready] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box || !ready()) return;
      Questions.push_back(box->text().toStdString());
      box->button(button)->click();
    });
    poll->start(10);
  }
  QString Socket() const { return TIdeInstance::SocketName(ConfigDir()); }
  bool PageOf(const std::string &file) { return Main->Pages().FindEditorPage(file) != nullptr; }
};

}  // namespace

// The question about blink18 is answered only after the second start has
// hung up: No opens the handed project, Cancel keeps blink18 as it was.
TEST_F(CommandLineHandOver, NoOpensTheHandedProjectAfterTheSecondStartHungUp) {
  if (!ReusingFreedMemory()) return RunAgainReusingFreedMemory();
  int polls = 0;
  TLaterStart later(Socket(), {First});
  // A few passes of the event loop after the hang-up, so the socket has
  // gone before the box closes.
  AnswerBoxes(QMessageBox::No, [&] { return later.Gone() && ++polls > 5; });
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Questions.empty() && !QApplication::activeModalWidget(); }));
  EXPECT_TRUE(later.Answered());
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Questions[0], "Do you want to save changes to \"" + Blink + "\"");
  EXPECT_EQ(ReadFileBytes(Blink), BlinkBytes) << "nothing was saved";
  EXPECT_EQ(Main->Project->ProjectFile, First);
  EXPECT_TRUE(PageOf(Work.File("first/first.zeul")));
  EXPECT_FALSE(PageOf(Work.File("blink18/blink18.zeul")));
  EXPECT_EQ(Instance->PendingCount(), 0u);
}

TEST_F(CommandLineHandOver, CancelKeepsTheOpenProjectWithItsPagesAndChange) {
  if (!ReusingFreedMemory()) return RunAgainReusingFreedMemory();
  int polls = 0;
  TLaterStart later(Socket(), {First});
  AnswerBoxes(QMessageBox::Cancel, [&] { return later.Gone() && ++polls > 5; });
  ASSERT_TRUE(ProcessEventsUntil([&] { return !Questions.empty() && !QApplication::activeModalWidget(); }));
  EXPECT_TRUE(later.Answered());
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(ReadFileBytes(Blink), BlinkBytes);
  EXPECT_EQ(Main->Project->ProjectFile, Blink);
  EXPECT_TRUE(Main->Project->Modified) << "the change is still there to save";
  EXPECT_EQ(Main->Project->DebuggerType, 1);
  EXPECT_TRUE(PageOf(Work.File("blink18/blink18.zeul"))) << "the project keeps its pages";
  EXPECT_EQ(Main->Project->OtherFiles.IndexOf(Work.File("blink18/blink18.zeul")), 0);
  EXPECT_FALSE(PageOf(Work.File("first/first.zeul")));
}

// A project handed over while the question of an earlier hand-over is open
// waits for its answer: opened at once it would close blink18 under that
// question.
TEST_F(CommandLineHandOver, AHandOverWaitsWhileAnotherAsks) {
  CopyFolderFiles(std::string(KOLVA_EXAMPLES_DIR) + "/blink16", Work.File("blink16"));
  const std::string third = Work.File("blink16/blink16.zuv");
  TLaterStart first(Socket(), {First});
  std::unique_ptr<TLaterStart> second;
  int polls = 0;
  AnswerBoxes(QMessageBox::No, [&] {
    if (!second) second = std::make_unique<TLaterStart>(Socket(), std::vector<std::string>{third});
    return second->Gone() && first.Gone() && ++polls > 5;
  });
  ASSERT_TRUE(ProcessEventsUntil([&] { return Main->Project->ProjectFile == third; }));
  EXPECT_TRUE(second->Answered());
  ASSERT_EQ(Questions.size(), 1u) << "first and blink16 have nothing to save";
  EXPECT_EQ(Questions[0], "Do you want to save changes to \"" + Blink + "\"");
  EXPECT_EQ(ReadFileBytes(Blink), BlinkBytes);
  EXPECT_TRUE(PageOf(Work.File("blink16/blink16.zeul")));
  EXPECT_FALSE(PageOf(Work.File("first/first.zeul")));
  EXPECT_EQ(Instance->PendingCount(), 0u);
}

// A hand-over during the user's own question (Close Project) waits until
// that box has closed, then goes in at the next try.
TEST_F(CommandLineHandOver, AHandOverWaitsForTheUsersOwnQuestion) {
  const std::string unit = Work.Write("extra.zeul", "program extra;\r\nbegin\r\nend.\r\n");
  std::unique_ptr<TLaterStart> later;
  int polls = 0;
  // Answered once the list waits, or a while after the hang-up.
  AnswerBoxes(QMessageBox::Cancel, [&] {
    if (!later) later = std::make_unique<TLaterStart>(Socket(), std::vector<std::string>{unit});
    return later->Gone() && (Instance->PendingCount() == 1 || ++polls > 100);
  });
  Main->StateChanged();
  Main->Actions().Trigger("actCloseProject");
  ASSERT_EQ(Questions.size(), 1u);
  EXPECT_EQ(Main->Project->ProjectFile, Blink);
  EXPECT_FALSE(PageOf(unit));
  EXPECT_EQ(Instance->PendingCount(), 1u);
  Clock.Advance(Instance->RetryInterval);
  EXPECT_EQ(Instance->PendingCount(), 0u);
  EXPECT_TRUE(PageOf(unit));
}
