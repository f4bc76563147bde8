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
#include <QComboBox>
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
        Expected.pop_front();
        QTest::keyClick(box, Qt::Key_Return);
      }
      Watch.start();
    });
    Watch.start();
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
  }
  int argc = 1;
  char name[] = "TERVANTO";
  char *argv[] = {name, nullptr};
  QApplication app(argc, argv);
  TVirtualClock clock;
  TTervantoOptions options;
  options.Simulate = true;
  options.SimulateDir = dir.File("chips");
  options.Clock = &clock;
  {
    TForm_MAIN w(options);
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
