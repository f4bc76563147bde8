// The serial terminal over a pseudo-terminal pair: the window opens the
// slave side as its port, the test is the device on the master side.
#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "ToolsUiSupport.h"
#include "platform/TIniFile.h"
#include "tools/ui/Terminal.h"

namespace {

// Plays the serial device for the terminal window: TPty opens a pseudo-terminal pair, the window
// connects to the slave's path, and the tests read and write the master. Window and test share one
// thread, so waiting means pumping events until the bytes or the history line arrive. The fixture
// shows the window with an empty port list and an ini file of its own; Connect() must come before
// anything is sent, received or logged. Results are read from the bytes on the master, the
// window's History(), the presenter's messages and the files written.
class TPty {
public:
  // Raw mode keeps the line discipline from echoing or from translating CR and LF, so the tests
  // see the exact bytes. Path stays empty if openpty fails, which SetUp checks.
  TPty() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&Master, &Slave, name, &raw, nullptr) == 0) Path = name;
    // Without O_NONBLOCK the read loop would hang once the buffer is empty, and the window's
    // events would no longer run.
    if (Master >= 0) fcntl(Master, F_SETFL, fcntl(Master, F_GETFL) | O_NONBLOCK);
  }
  ~TPty() {
    if (Master >= 0) close(Master);
    if (Slave >= 0) close(Slave);
  }
  // Bytes the window sent, waiting until `count` arrived (or a time-out).
  std::string Read(size_t count) {
    std::string got;
    ProcessEventsUntil(
        [&] {
          char buf[256];
          // Drains what is there until read returns 0 or an error, which includes "nothing yet".
          // The result can be longer than count, or shorter after the time-out.
          for (ssize_t n; (n = read(Master, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
          return got.size() >= count;
        },
        5000);
    return got;
  }
  void Write(const std::string &bytes) { ASSERT_EQ(write(Master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  std::string Path;
  // The test keeps its own slave descriptor open, so the master does not see a hang-up when the
  // window closes the port.
  int Master = -1, Slave = -1;
};

// Dir and Presenter are declared before Terminal, so they outlive the window that uses them.
struct TTerminalFixture : ::testing::Test {
  TTempDir Dir;
  TScriptedPresenter Presenter;
  std::unique_ptr<TfrmTerminal> Terminal;
  TPty Pty;
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_FALSE(Pty.Path.empty()) << "no pseudo-terminal";
    Terminal = std::make_unique<TfrmTerminal>(Presenter, Dir.File("terminal.ini"));
    // Set before show(), so the window does not list the ports of the machine the test runs on.
    Terminal->PortNames = [] { return QStringList{}; };
    Terminal->show();
    Settle();
  }
  void Connect() {
    Terminal->PortCOmbo->setEditText(QString::fromStdString(Pty.Path));
    Terminal->ConBtn->click();
    // Ends only this helper when it fails; the calling test goes on.
    ASSERT_TRUE(Terminal->Connected()) << (Presenter.Shown.empty() ? "" : Presenter.Shown[0].Text);
  }
  std::string LastLine() const { return Terminal->History().last().toStdString(); }
  void Send(const char *text) {
    Terminal->SendEdit->setText(text);
    Terminal->SendBtn->click();
  }
};

}  // namespace

using SerialTerminalPty = TTerminalFixture;

TEST_F(SerialTerminalPty, SendsNumbersTextAndFiles) {
  Connect();
  EXPECT_EQ(LastLine(), "Connected to " + Pty.Path);
  EXPECT_FALSE(Terminal->ConBtn->isEnabled());
  EXPECT_FALSE(Terminal->BaudCombo->isEnabled()) << "settings are locked while connected";
  EXPECT_TRUE(Terminal->JvXPButton5->isEnabled());

  // Checkbox4 reads the text as a number and CheckBox1 adds a CR, so "65" goes out as 0x41 0x0D.
  Terminal->Checkbox4->setChecked(true);
  Terminal->CheckBox1->setChecked(true);
  Send("65");
  EXPECT_EQ(Pty.Read(2), std::string("\x41\x0D"));
  EXPECT_EQ(LastLine(), "Sent: 65 (as number)");
  Terminal->CheckBox1->setChecked(false);
  // Only the low byte is sent: 321 = 256 + 65, again "A". The "$" below marks a hex number.
  Send("321");
  EXPECT_EQ(Pty.Read(1), "A");
  Send("$41");
  EXPECT_EQ(Pty.Read(1), "A");
  Send("12a");
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text, "'12a' is not a valid integer.");
  // Nothing is expected, so this waits for the full time-out of Read.
  EXPECT_EQ(Pty.Read(1), "") << "nothing is sent";

  Terminal->Checkbox4->setChecked(false);
  Terminal->CheckBox2->setChecked(true);
  Send("Hi");
  EXPECT_EQ(Pty.Read(3), "Hi\n");
  // Send as typing: unchecks CR and LF and sends each new last character.
  QTest::mouseClick(Terminal->CheckBox3, Qt::LeftButton);
  EXPECT_FALSE(Terminal->CheckBox2->isChecked());
  Terminal->SendEdit->clear();
  Terminal->SendEdit->setFocus();
  QTest::keyClicks(Terminal->SendEdit, "ok");
  EXPECT_EQ(Pty.Read(2), "ok");
  QTest::keyClick(Terminal->SendEdit, Qt::Key_Backspace);
  EXPECT_EQ(Pty.Read(1), "o") << "deleting the last character sends the new last one";
  Terminal->CheckBox3->setChecked(false);

  // A file, up to a code 26.
  Terminal->Edit1->setText(QString::fromStdString(Dir.Write("send.txt", std::string("ab\x1A" "c"))));
  Terminal->SendLogBtn->click();
  EXPECT_EQ(Pty.Read(2), "ab");
  const QStringList h = Terminal->History();
  // The last four history lines are the opening, one line for each of the two bytes sent, and the
  // closing.
  EXPECT_EQ(h[h.size() - 4].toStdString(), "Opening file " + Dir.File("send.txt"));
  EXPECT_EQ(h[h.size() - 3], "Sent: a");
  EXPECT_EQ(h.last().toStdString(), "Closing file " + Dir.File("send.txt"));
  Terminal->Edit1->setText(QString::fromStdString(Dir.File("none.txt")));
  Terminal->SendLogBtn->click();
  EXPECT_EQ(Presenter.Shown.back().Text, "Log file \"" + Dir.File("none.txt") + "\" not found");
  Terminal->DiscBtn->click();
  EXPECT_EQ(LastLine(), "Disconnected from " + Pty.Path);
  EXPECT_TRUE(Terminal->BaudCombo->isEnabled());
  // While no port is open, "Send as typing" sends nothing and adds no line.
  Terminal->CheckBox3->setChecked(true);
  const int lines = Terminal->History().size();
  Terminal->SendEdit->setText("x");
  EXPECT_EQ(Terminal->History().size(), lines);
}

TEST_F(SerialTerminalPty, ReceivesInEveryFormatAndLogs) {
  // The file starts with "old", so that appending can be told from overwriting.
  Terminal->Edit2->setText(QString::fromStdString(Dir.Write("log.bin", "old")));
  Terminal->JvXPCheckbox1->setChecked(true);  // append
  Connect();
  Terminal->FormatGrp->button(1)->click();  // HEX
  Pty.Write("Hi");
  // Waits for the prefix only, so that a wrong format shows up as a readable difference in the
  // next line.
  ASSERT_TRUE(ProcessEventsUntil([&] { return LastLine().rfind("Received", 0) == 0; }, 5000));
  EXPECT_EQ(LastLine(), "Received: 0x48 0x69 ");
  Terminal->FormatGrp->button(2)->click();  // DEC
  Terminal->JvXPButton5->click();           // start logging
  EXPECT_EQ(Terminal->JvXPButton5->text(), "Stop &Logging");
  // The same bytes as before, but the format has changed, so the awaited line cannot be the
  // earlier one.
  Pty.Write("Hi");
  ASSERT_TRUE(ProcessEventsUntil([&] { return LastLine() == "Received: 72 105 "; }, 5000)) << LastLine();
  Terminal->FormatGrp->button(0)->click();  // ASCII
  Pty.Write("\x01z");
  ASSERT_TRUE(ProcessEventsUntil([&] { return LastLine() == "Received: \x01z"; }, 5000)) << LastLine();
  EXPECT_TRUE(SaveShot(*Terminal, "tools-terminal"));
  // Closing while logging closes the log and the port.
  Terminal->close();
  EXPECT_FALSE(Terminal->Connected());
  // The first "Hi" came before logging started and is absent. The second was displayed as "72 105
  // " but is logged as its raw bytes.
  EXPECT_EQ(ReadFileBytes(Dir.File("log.bin")), "oldHi\x01z");
  EXPECT_EQ(LastLine(), "Log file " + Dir.File("log.bin") + " closed." + Pty.Path);
  EXPECT_EQ(Terminal->JvXPButton5->text(), "Start &Logging");
  // Logging again without "Append to file" empties the file first.
  Terminal->show();
  Settle();
  Terminal->JvXPCheckbox1->setChecked(false);
  Connect();
  Terminal->JvXPButton5->click();
  Pty.Write("Z");
  // Logging is stopped only after the byte has shown up, or the file could still be empty.
  ASSERT_TRUE(ProcessEventsUntil([&] { return LastLine() == "Received: Z"; }, 5000));
  Terminal->JvXPButton5->click();
  EXPECT_EQ(ReadFileBytes(Dir.File("log.bin")), "Z");
  // A log file that does not exist and may not be created.
  Terminal->DiscBtn->click();
  // With this box unticked a missing log file is not created but reported.
  Terminal->JvXPCheckbox2->setChecked(false);
  Terminal->Edit2->setText(QString::fromStdString(Dir.File("missing.log")));
  Connect();
  Terminal->JvXPButton5->click();
  EXPECT_EQ(Presenter.Shown.back().Text, "File " + Dir.File("missing.log") + " does not exist");
  EXPECT_FALSE(Terminal->Logging);
}

TEST_F(SerialTerminalPty, BadPortsAndStoredSettings) {
  Terminal->PortCOmbo->setEditText("/nonexistent/ttyKOLVA");
  Terminal->ConBtn->click();
  ASSERT_EQ(Presenter.Shown.size(), 1u);
  EXPECT_EQ(Presenter.Shown[0].Text.rfind("Communication port '/nonexistent/ttyKOLVA' could not be opened.", 0), 0u)
      << Presenter.Shown[0].Text;
  EXPECT_GT(Presenter.Shown[0].Text.size(), std::string("Communication port '/nonexistent/ttyKOLVA' could not be opened.").size())
      << "the system's text follows";
  EXPECT_EQ(LastLine(), "Error connecting to /nonexistent/ttyKOLVA");
  EXPECT_TRUE(Terminal->ConBtn->isEnabled());
  // 1.5 stop bits are refused by the system: the same path.
  Terminal->StopCombo->setCurrentIndex(1);
  // The path is a port that opened in the other tests, so the stop bits are what makes this
  // attempt fail.
  Terminal->PortCOmbo->setEditText(QString::fromStdString(Pty.Path));
  Terminal->ConBtn->click();
  EXPECT_FALSE(Terminal->Connected());
  EXPECT_EQ(Presenter.Shown.size(), 2u);
  EXPECT_EQ(LastLine(), "Error connecting to " + Pty.Path);

  // Settings survive a close and a new window.
  Terminal->StopCombo->setCurrentIndex(2);
  Terminal->BaudCombo->setCurrentIndex(12);
  Terminal->FormatGrp->button(2)->click();
  Terminal->DTRGroup->button(1)->click();
  Terminal->Checkbox4->setChecked(true);
  Terminal->JvXPCheckbox2->setChecked(false);
  Terminal->Edit2->setText("/tmp/x.log");
  Terminal->close();
  const TIniFile ini(Dir.File("terminal.ini"));
  // The default is empty, so a key that was not written cannot pass for either value.
  EXPECT_EQ(ini.ReadString("frmTerminal", "Checkbox4", ""), "TRUE");
  EXPECT_EQ(ini.ReadString("frmTerminal", "JvXPCheckbox2", ""), "FALSE");
  TfrmTerminal again(Presenter, Dir.File("terminal.ini"));
  again.PortNames = [] { return QStringList{"/dev/ttyS9", "/dev/ttyS1"}; };
  again.show();
  Settle();
  EXPECT_EQ(again.BaudCombo->currentText(), "115200");
  EXPECT_EQ(again.StopCombo->currentText(), "Two Stop Bits");
  EXPECT_EQ(again.FormatGrp->checkedId(), 2);
  EXPECT_EQ(again.DTRGroup->checkedId(), 1);
  EXPECT_TRUE(again.Checkbox4->isChecked());
  EXPECT_FALSE(again.JvXPCheckbox2->isChecked());
  EXPECT_EQ(again.Edit2->text(), "/tmp/x.log");
  // The list keeps the order it was given, ttyS9 before ttyS1, and the path typed in the first
  // window does not come back.
  EXPECT_EQ(again.PortCOmbo->currentText(), "/dev/ttyS9") << "the first port of the list";
}
