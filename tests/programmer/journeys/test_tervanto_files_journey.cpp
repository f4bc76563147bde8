// Journeys through TERVANTO's HEX files and command line on the X server
// the test runs under (xvfb-run): the programmer's main window on its
// simulated programmer with its own message boxes, driven with keys as a
// user would, with a history and a device chosen earlier. A file that no
// longer loads changes nothing and Write programs what the window shows; a
// device change gives a fresh form with nothing loaded (Reload HEX loads
// the file when the user asks), a file too big for the device is loaded
// only if the user says so (No by default), and after a read the panel says
// the buffers hold the chip's contents. A command line naming a device or a
// file that cannot be used is said, and nothing is loaded or written. Every
// simulated chip file is compared byte for byte before and after.
// Screenshots go to <build tree>/journeys/.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QDir>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include <sys/stat.h>

#include "QtTestSupport.h"
#include "platform/NumberText.h"
#include "platform/TRegistry.h"
#include "programmer/sim/unSimIcsp1214.h"
#include "programmer/ui/TervantoWindows.h"

namespace {

std::string Record(uint32_t address, uint8_t type, const std::vector<uint8_t> &data) {
  unsigned sum = unsigned(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
  std::string out = ":" + IntToHex(data.size(), 2) + IntToHex(address & 0xFFFF, 4) + IntToHex(type, 2);
  for (uint8_t b : data) {
    out += IntToHex(b, 2);
    sum += b;
  }
  return out + IntToHex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
}

// 14-bit words from word address `at`, low byte first, 8 to a record.
std::string Words(uint32_t at, const std::vector<uint16_t> &words) {
  std::string out;
  for (size_t i = 0; i < words.size(); i += 8) {
    std::vector<uint8_t> data;
    for (size_t k = i; k < words.size() && k < i + 8; ++k) {
      data.push_back(uint8_t(words[k] & 0xFF));
      data.push_back(uint8_t(words[k] >> 8));
    }
    out += Record((at + uint32_t(i)) * 2, 0, data);
  }
  return out;
}

// The text with the last digit of its first checksum changed.
std::string Damaged(std::string text) {
  char &sum = text[text.find("\r\n") - 1];
  sum = sum == '0' ? '1' : '0';
  return text;
}

std::vector<uint16_t> Program(size_t n) {
  std::vector<uint16_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = uint16_t(0x3000 | (i * 5 & 0xFF));  // movlw
  return w;
}

// A PIC16F877A program with a routine at word 0x1000 (beyond the 2 K words
// of a PIC16F628A), IDs 1 to 4 and the HS oscillator.
std::string GoodFile() {
  return Words(0, Program(48)) + Words(0x1000, {0x0008}) + Words(0x2000, {1, 2, 3, 4}) + Words(0x2007, {0x3F3A}) +
         ":00000001FF\r\n";
}

// Every file of the chips' folder and its bytes.
std::map<std::string, std::string> ChipFiles(const std::string &chips) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(chips, ec)) files[e.path().string()] = ReadFileBytes(e.path().string());
  return files;
}

std::string Shot(const std::string &name) {
  const QString folder = QStringLiteral(KOLVA_BINARY_DIR "/journeys");
  QDir().mkpath(folder);
  QTest::qWait(250);
  const QString file = folder + "/" + QString::fromStdString(name) + ".png";
  QScreen *screen = QGuiApplication::primaryScreen();
  EXPECT_TRUE(screen && screen->grabWindow(0, 0, 0, 900, 640).save(file)) << file.toStdString();
  return file.toStdString();
}

// The message boxes the journey expects, in order: each is photographed
// and answered with Return (its default button); any other box fails the
// journey and is closed.
struct TBoxes {
  std::deque<std::string> Expected;  // screenshot names
  std::map<std::string, Qt::Key> Answers;  // by screenshot name: the key that answers (else Return)
  std::vector<std::string> Texts;
  QTimer Watch;
  TBoxes() {
    Watch.setInterval(100);
    QObject::connect(&Watch, &QTimer::timeout, [this] {
      auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      Watch.stop();
      Texts.push_back(box->text().toStdString());
      if (Expected.empty()) {
        ADD_FAILURE() << "an unexpected message box: " << box->text().toStdString();
        box->reject();
      } else {
        Shot(Expected.front());
        const auto answer = Answers.find(Expected.front());
        Expected.pop_front();
        QTest::keyClick(box, answer == Answers.end() ? Qt::Key_Return : answer->second);
      }
      Watch.start();
    });
    Watch.start();
  }
};

// The program's application object and the options of its window on the
// simulated programmer, the chips in the folder `chips`, on a virtual clock.
struct TJourneyProgram {
  int Argc = 1;
  char Name[9] = "TERVANTO";
  char *Argv[2] = {Name, nullptr};
  QApplication App{Argc, Argv};
  TVirtualClock Clock;
  TTervantoOptions Options;
  explicit TJourneyProgram(const std::string &chips) {
    Options.Simulate = true;
    Options.SimulateDir = chips;
    Options.Clock = &Clock;
  }
};

// A key pressed in the main window, once it is the active window again.
void Key(TForm_MAIN &w, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  w.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  QWidget *focus = QApplication::focusWidget();
  QTest::keyClick(focus && focus->window() == &w ? focus : static_cast<QWidget *>(&w), key, modifiers);
}

// Picks a device in the list as a user does: Alt+D drops it down, the
// line is chosen and Return takes it.
void PickDevice(TForm_MAIN &w, const char *name) {
  Key(w, Qt::Key_D, Qt::AltModifier);
  QAbstractItemView *list = w.ComboBox_MPU->view();
  ASSERT_TRUE(ProcessEventsUntil([&] { return list->isVisible(); }, 10000));
  list->setCurrentIndex(list->model()->index(w.ComboBox_MPU->findText(QString::fromLatin1(name)), 0));
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_TRUE(ProcessEventsUntil([&] { return w.ComboBox_MPU->currentText() == QLatin1String(name); }, 10000));
}

}  // namespace

TEST(TervantoJourney, HexFilesThatDoNotLoadAndDeviceChanges) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string hex = dir.Write("first.hex", GoodFile());
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F877A"));
    r.WriteString("LastFile1", hex);
    r.WriteString("LastDevice1", "PIC16F877A|" + hex);
  }
  TJourneyProgram program(dir.File("chips"));
  {
    TForm_MAIN w(program.Options);
    std::vector<std::pair<TDeviceOp, TOpResult>> ran;
    w.OnOperationEnded = [&](TDeviceOp op, TOpResult r) { ran.emplace_back(op, r); };
    TBoxes boxes;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(ProcessEventsUntil([&] { return w.StartupDone() && w.CurrentForm(); }, 30000));
    auto panel = [&] { return w.LMDStatusBar_Files->Panel(0).toStdString(); };
    auto oscillator = [&] {
      return qobject_cast<QComboBox *>(w.CurrentFormWidget()->ControlWidget("ComboBox_FOSC"))->currentText().toStdString();
    };
    EXPECT_EQ(panel(), " File: " + hex);
    const std::string hs = oscillator();
    const std::vector<uint16_t> loaded(w.State.WordImage.begin(), w.State.WordImage.end());
    Shot("tervanto_file_loaded");

    // The build goes wrong and leaves the file damaged; Ctrl+R reloads it.
    dir.Write("first.hex", Damaged(GoodFile()));
    boxes.Expected = {"tervanto_reload_error"};
    Key(w, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Expected.empty(); }, 10000));
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0], "Error at line 1 of \"" + hex + "\": wrong checksum");
    // Nothing changed: the file, its program, its oscillator and IDs.
    EXPECT_EQ(panel(), " File: " + hex);
    EXPECT_EQ(oscillator(), hs);
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), w.State.WordImage.begin()));
    Shot("tervanto_after_failed_reload");
    // Alt+W writes what the window shows.
    Key(w, Qt::Key_W, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ran.empty(); }, 60000));
    EXPECT_EQ(ran.back(), std::make_pair(TDeviceOp::Write, TOpResult::Completed));
    const auto *chip = dynamic_cast<TSimIcsp1214 *>(w.SimChip());
    ASSERT_NE(chip, nullptr);
    for (uint16_t a = 0; a < 48; ++a) EXPECT_EQ(chip->Cell(a), Program(48)[a]) << a;
    EXPECT_EQ(chip->Cell(0x1000), 0x0008);

    // The build is mended. Every chip file as it is now.
    dir.Write("first.hex", GoodFile());
    const auto chips = ChipFiles(dir.File("chips"));
    ASSERT_EQ(chips.size(), 1u);  // the PIC16F877A's
    // The PIC16F876A has the same memory map, but the file was built for
    // another chip: the new form is fresh, nothing of the file in it.
    PickDevice(w, "PIC16F876A");
    EXPECT_EQ(panel(), " File: (no file loaded)");
    EXPECT_EQ(w.State.WordImage[0], 0x3FFF);
    EXPECT_EQ(w.State.WordImage[0x1000], 0x3FFF);
    EXPECT_NE(oscillator(), hs);
    Shot("tervanto_device_change_fresh_form");
    EXPECT_EQ(ChipFiles(dir.File("chips")), chips);
    // Alt+W writes what the window shows: an erased program.
    size_t before = ran.size();
    Key(w, Qt::Key_W, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ran.size() > before; }, 60000));
    EXPECT_EQ(ran.back(), std::make_pair(TDeviceOp::Write, TOpResult::Completed));
    const auto *chip876 = dynamic_cast<TSimIcsp1214 *>(w.SimChip());
    ASSERT_NE(chip876, nullptr);
    for (uint16_t a : {0, 1, 47, 0x1000}) EXPECT_EQ(chip876->Cell(a), 0x3FFF) << a;
    EXPECT_NE(chip876->Cell(0x2007), 0x3F3A);
    auto now = ChipFiles(dir.File("chips"));
    EXPECT_EQ(now.size(), 2u);
    now.erase(dir.File("chips/PIC16F876A.hex"));
    EXPECT_EQ(now, chips);  // the PIC16F877A's chip as it was

    // The PIC16F628A cannot hold the routine at 0x1000; its form is fresh.
    PickDevice(w, "PIC16F628A");
    EXPECT_EQ(panel(), " File: (no file loaded)");
    EXPECT_EQ(w.State.WordImage[0], 0x3FFF);
    Shot("tervanto_device_change_file_does_not_fit");
    // Reload asks; Return takes the default, No, and nothing is loaded.
    boxes.Expected = {"tervanto_load_what_fits_question"};
    Key(w, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Expected.empty(); }, 10000));
    ASSERT_EQ(boxes.Texts.size(), 2u);
    EXPECT_EQ(boxes.Texts[1], "\"" + hex + "\" holds data outside the PIC16F628A, first at address 0x2000 (word "
                              "0x1000).\nLoad only what fits?");
    ProcessEventsUntil([] { return false; }, 200);
    EXPECT_EQ(panel(), " File: (no file loaded)");
    EXPECT_EQ(w.State.WordImage[0], 0x3FFF);

    // Back on the PIC16F877A the form is fresh too; Ctrl+R loads the file.
    PickDevice(w, "PIC16F877A");
    EXPECT_EQ(panel(), " File: (no file loaded)");
    EXPECT_EQ(w.State.WordImage[0x1000], 0x3FFF);
    EXPECT_NE(oscillator(), hs);
    Key(w, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return panel() == " File: " + hex; }, 10000));
    EXPECT_EQ(w.State.WordImage[0x1000], 0x0008);
    EXPECT_EQ(oscillator(), hs);
    Shot("tervanto_reload_after_device_change");
    before = ran.size();
    // Alt+R reads the chip: the buffers hold what was read from it.
    Key(w, Qt::Key_R, Qt::AltModifier);
    ASSERT_TRUE(ProcessEventsUntil([&] { return ran.size() > before; }, 60000));
    EXPECT_EQ(ran.back(), std::make_pair(TDeviceOp::Read, TOpResult::Completed));
    EXPECT_EQ(panel(), " File: (read from the PIC16F877A)");
    Shot("tervanto_after_read");
    EXPECT_EQ(boxes.Texts.size(), 2u);
  }
}

// The window started with a command line, as kolvaIDE or a user starts it,
// after a device and a file were chosen earlier (the PIC16F628A and its
// file in the history): a device the list does not have, or a file that
// cannot be read, is said in a box; the window loads nothing (the history's
// file neither), runs none of the command line's operations and writes no
// chip. (It used to program the history's file, or the named file on the
// device chosen last.)
TEST(TervantoCommandLineJourney, ANamedDeviceOrFileThatCannotBeUsedWritesNothing) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  TUserFoldersScope folders;
  TTempDir dir;
  // A PIC16F628A program with the LP oscillator and its code protected, and
  // a PIC16F877A program.
  const std::string history = dir.Write("628a.hex", Words(0, Program(32)) + Words(0x2007, {0x1F30}) + ":00000001FF\r\n");
  const std::string good = dir.Write("877a.hex", GoodFile());
  std::filesystem::create_directory(dir.File("build"));
  // The chips hold programs of their own.
  const std::string chipsDir = dir.File("chips");
  std::filesystem::create_directory(chipsDir);
  for (const char *device : {"PIC16F628A", "PIC16F877A"})
    dir.Write(std::string("chips/") + device + ".hex", Words(0, {0x2805, 0x0000, 0x0008}) + ":00000001FF\r\n");
  const auto chips = ChipFiles(chipsDir);
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F628A"));
    r.WriteString("LastFile1", history);
  }
  int argc = 1;
  char name[] = "TERVANTO";
  char *argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const struct {
    const char *Shot;
    std::vector<std::string> Line;
    const char *Shown;  // the device the window shows
    std::string Said;
  } cases[] = {
      {"tervanto_cmdline_device_typo", {"-w", "-f" + good, "-pPIC16F8777A"}, "PIC16F628A",
       "There is no device PIC16F8777A in the device list."},
      {"tervanto_cmdline_missing_file", {"-w", "-f" + dir.File("gone.hex"), "-pPIC16F877A", "-DON", "-Q"}, "PIC16F877A",
       "The file " + dir.File("gone.hex") + " does not exist."},
      {"tervanto_cmdline_folder", {"-e", "-w", "-f", dir.File("build"), "-p", "PIC16F877A"}, "PIC16F877A",
       "\"" + dir.File("build") + "\" is a folder, not a HEX file."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Shot);
    TVirtualClock clock;
    TTervantoOptions options;
    options.Simulate = true;
    options.SimulateDir = chipsDir;
    options.Clock = &clock;
    const TTervantoArguments a = ParseTervantoArguments(c.Line);
    ASSERT_FALSE(a.Bad()) << a.Error;
    options.Switches = a.Switches;
    TForm_MAIN w(options);
    std::vector<std::pair<TDeviceOp, TOpResult>> ran;
    w.OnOperationEnded = [&](TDeviceOp op, TOpResult r) { ran.emplace_back(op, r); };
    std::optional<int> status;
    w.OnChainEnded = [&](int s) { status = s; };
    TBoxes boxes;
    boxes.Expected = {c.Shot};
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(ProcessEventsUntil([&] { return status.has_value(); }, 60000));
    ProcessEventsUntil([] { return false; }, 500);
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0], c.Said + "\nNo file was loaded, and none of the command line's operations was run.");
    EXPECT_EQ(*status, ExitFailure);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(w.ComboBox_MPU->currentText().toStdString(), c.Shown);
    EXPECT_EQ(w.LMDStatusBar_Files->Panel(0).toStdString(), " File: (no file loaded)");
    EXPECT_EQ(w.State.WordImage[0], 0x3FFF);
    EXPECT_EQ(w.CurrentHexFile(), history);  // Reload HEX loads it when the user asks
    Shot(std::string(c.Shot) + "_after");
    EXPECT_EQ(ChipFiles(chipsDir), chips);
  }
}

namespace {

// Drops the device list down with Alt+D and takes `name` with Return.
void ChooseInList(TForm_MAIN &w, const char *name) {
  Key(w, Qt::Key_D, Qt::AltModifier);
  QAbstractItemView *list = w.ComboBox_MPU->view();
  ASSERT_TRUE(ProcessEventsUntil([&] { return list->isVisible(); }, 10000));
  list->setCurrentIndex(list->model()->index(w.ComboBox_MPU->findText(QString::fromLatin1(name)), 0));
  QTest::keyClick(list, Qt::Key_Return);
}

// A PIC18F4431 program: 64 bytes of code.
std::string File4431() {
  std::vector<uint8_t> code(64);
  for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 3 + 1);
  std::string t = Record(0, 4, {0x00, 0x00});
  for (size_t i = 0; i < code.size(); i += 16)
    t += Record(uint32_t(i), 0, std::vector<uint8_t>(code.begin() + long(i), code.begin() + long(i + 16)));
  return t + ":00000001FF\r\n";
}

}  // namespace

// The wheel, device changes and the history as a new user meets them on the
// PIC18F4431, whose configuration panel scrolls: the wheel over a closed
// combo box of the panel scrolls the panel and leaves "PWM 1,3,5,7 active
// HIGH" as it is, and over the device list changes no device; a device
// change with a configuration change asks, and No (the default) keeps the
// device and the change, also when the wheel rolls over the device list
// the user gave the focus; the Reload menu shows long paths shortened in
// the middle, and a history item whose file is gone, or a FIFO, says why
// and changes nothing. No chip is written.
TEST(TervantoJourney, TheWheelScrollsAndChangesAreKept) {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "no X server (run under xvfb-run)";
  KOLVA_REQUIRE_PROGRAM("xdotool");
  qputenv("QT_QPA_PLATFORM", "xcb");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string deep = "projects/blinker/firmware/releases/2024/march/build/output";
  std::filesystem::create_directories(dir.File(deep));
  const std::string hex = dir.Write(deep + "/BLINKER.HEX", File4431());
  const std::string gone = dir.File(deep + "/OLD BLINKER.HEX"), fifo = dir.File("build pipe.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC18F4431"));
    r.WriteString("LastFile1", hex);
    r.WriteString("LastDevice1", "PIC18F4431|" + hex);
    r.WriteString("LastFile2", gone);
    r.WriteString("LastFile3", fifo);
  }
  TJourneyProgram program(dir.File("chips"));
  {
    TForm_MAIN w(program.Options);
    TBoxes boxes;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    ASSERT_TRUE(ProcessEventsUntil([&] { return w.StartupDone() && w.CurrentForm(); }, 30000));
    auto panel = [&] { return w.LMDStatusBar_Files->Panel(0).toStdString(); };
    ASSERT_EQ(panel(), " File: " + hex);
    TPicForm *form = w.CurrentForm();
    const std::vector<uint8_t> loaded(w.State.ProgramImage.begin(), w.State.ProgramImage.begin() + 0x4000);
    auto *hpol = qobject_cast<QComboBox *>(w.CurrentFormWidget()->ControlWidget("ComboBox_HPOL"));
    ASSERT_NE(hpol, nullptr);
    QScrollArea *area = nullptr;
    for (QWidget *p = hpol->parentWidget(); p && !area; p = p->parentWidget()) area = qobject_cast<QScrollArea *>(p);
    ASSERT_NE(area, nullptr);
    area->verticalScrollBar()->setValue(0);
    area->ensureWidgetVisible(hpol);
    ProcessEventsUntil([] { return false; }, 200);
    const QString high = hpol->currentText();
    EXPECT_EQ(high.toStdString(), "PWM 1,3,5,7 active HIGH");
    const int top = area->verticalScrollBar()->value();
    Shot("tervanto_wheel_before");

    // The wheel over the closed combo box scrolls the panel.
    EXPECT_TRUE(RollWheelByTheServer(hpol, top == area->verticalScrollBar()->maximum() ? -2 : 2));
    EXPECT_NE(area->verticalScrollBar()->value(), top);
    EXPECT_EQ(hpol->currentText(), high);
    EXPECT_FALSE(w.BufferEdited());
    Shot("tervanto_wheel_scrolled_the_panel");
    // Over the device list it changes no device.
    EXPECT_TRUE(RollWheelByTheServer(w.ComboBox_MPU, 1));
    EXPECT_EQ(w.ComboBox_MPU->currentText().toStdString(), "PIC18F4431");
    EXPECT_EQ(w.CurrentForm(), form);
    EXPECT_EQ(panel(), " File: " + hex);

    // Code Protect of block 0: a change of the configuration.
    auto *cp0 = qobject_cast<QCheckBox *>(w.CurrentFormWidget()->ControlWidget("CheckBox_CP0"));
    ASSERT_NE(cp0, nullptr);
    QTest::mouseClick(cp0, Qt::LeftButton, {}, QPoint(8, cp0->height() / 2));
    ASSERT_TRUE(cp0->isChecked());
    EXPECT_TRUE(w.BufferEdited());
    // Another device from the list: the question, and No keeps everything.
    boxes.Expected = {"tervanto_device_change_question"};
    ChooseInList(w, "PIC16F877A");
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Expected.empty(); }, 10000));
    ProcessEventsUntil([] { return false; }, 300);
    ASSERT_EQ(boxes.Texts.size(), 1u);
    EXPECT_EQ(boxes.Texts[0], "The buffer or the configuration holds changes that are not saved in a HEX file.\n"
                              "Change the device anyway?");
    EXPECT_EQ(w.ComboBox_MPU->currentText().toStdString(), "PIC18F4431");
    EXPECT_EQ(w.CurrentForm(), form);
    EXPECT_TRUE(cp0->isChecked());
    EXPECT_TRUE(w.BufferEdited());
    Shot("tervanto_device_change_kept");
    // The device list has the focus now: the wheel over it asks the same.
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.ComboBox_MPU->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ProcessEventsUntil([&] { return w.ComboBox_MPU->hasFocus(); }, 10000));
    boxes.Expected = {"tervanto_device_change_by_wheel_question"};
    EXPECT_TRUE(RollWheelByTheServer(w.ComboBox_MPU, 1));
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Expected.empty(); }, 10000));
    ProcessEventsUntil([] { return false; }, 300);
    EXPECT_EQ(w.ComboBox_MPU->currentText().toStdString(), "PIC18F4431");
    EXPECT_EQ(w.CurrentForm(), form);
    EXPECT_TRUE(cp0->isChecked());

    // File > Reload: long paths keep their file names.
    QMenuBar *bar = w.menuBar();
    QAction *file = bar->actions().at(0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(file).center());
    ASSERT_TRUE(ProcessEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }, 10000));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_R);
    ASSERT_TRUE(ProcessEventsUntil([&] { return w.MenuItem_Reload->isVisible(); }, 10000));
    for (const auto &[n, file] : {std::pair{0, std::string("/BLINKER.HEX")}, std::pair{1, std::string("/OLD BLINKER.HEX")}}) {
      const std::string caption = w.MenuItem_Hist[size_t(n)]->text().toStdString();
      EXPECT_NE(caption.find("/.../"), std::string::npos) << caption;
      EXPECT_TRUE(caption.size() > file.size() && caption.compare(caption.size() - file.size(), file.size(), file) == 0)
          << caption;
    }
    Shot("tervanto_reload_menu");
    // Item 2, a file that is gone: it says so, and nothing changes.
    boxes.Expected = {"tervanto_history_item_gone"};
    QTest::keyClick(w.MenuItem_Reload, Qt::Key_2);
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Expected.empty(); }, 10000));
    ProcessEventsUntil([] { return false; }, 300);
    ASSERT_EQ(boxes.Texts.size(), 3u);
    EXPECT_EQ(boxes.Texts[2], "The file " + gone + " does not exist.");
    EXPECT_EQ(w.History.Entry(1), hex);
    EXPECT_EQ(w.History.Entry(2), gone);
    EXPECT_EQ(w.CurrentHexFile(), hex);
    EXPECT_EQ(panel(), " File: " + hex);
    EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), w.State.ProgramImage.begin()));
    EXPECT_TRUE(cp0->isChecked());
    Shot("tervanto_history_item_gone_after");
    // Item 3, a FIFO: never opened, said so.
    boxes.Expected = {"tervanto_history_item_fifo"};
    w.MenuItem_Hist[2]->trigger();
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Expected.empty(); }, 10000));
    ProcessEventsUntil([] { return false; }, 300);
    EXPECT_EQ(boxes.Texts.back(), "\"" + fifo + "\" is a FIFO, not a regular file");
    EXPECT_EQ(w.History.Entry(3), fifo);
    EXPECT_EQ(panel(), " File: " + hex);

    // Yes gives the new device its fresh form.
    boxes.Expected = {"tervanto_device_change_yes"};
    boxes.Answers["tervanto_device_change_yes"] = Qt::Key_Y;
    ChooseInList(w, "PIC16F877A");
    ASSERT_TRUE(ProcessEventsUntil([&] { return boxes.Expected.empty(); }, 10000));
    ASSERT_TRUE(ProcessEventsUntil([&] { return w.ComboBox_MPU->currentText() == QLatin1String("PIC16F877A"); }, 10000));
    EXPECT_EQ(panel(), " File: (no file loaded)");
    EXPECT_FALSE(w.BufferEdited());
    Shot("tervanto_device_changed_after_yes");
    EXPECT_FALSE(std::filesystem::exists(dir.File("chips")));
  }
}
