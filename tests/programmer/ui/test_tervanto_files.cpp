// TERVANTO's command line and operation chain, HEX history and File
// Information, and the dump windows, offscreen on the simulated programmer.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "TervantoRig.h"
#include "platform/NumberText.h"
#include "programmer/sim/unSimIcsp1214.h"
#include "programmer/ui/TervantoDumps.h"
#include "TreePaths.h"

namespace {

// An Intel HEX file of 14-bit words from word address `at` (low byte first,
// byte address twice the word address), written without our HEX writer.
std::string HexOfWords(uint32_t at, const std::vector<uint16_t> &words) {
  std::string out;
  auto record = [&out](uint32_t address, uint8_t type, const std::vector<uint8_t> &data) {
    unsigned sum = unsigned(data.size()) + (address >> 8) + (address & 0xFF) + type;
    out += ":" + IntToHex(data.size(), 2) + IntToHex(address & 0xFFFF, 4) + IntToHex(type, 2);
    for (uint8_t b : data) {
      out += IntToHex(b, 2);
      sum += b;
    }
    out += IntToHex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\n";
  };
  for (size_t i = 0; i < words.size(); i += 4) {
    std::vector<uint8_t> data;
    for (size_t k = i; k < words.size() && k < i + 4; ++k) {
      data.push_back(uint8_t(words[k] & 0xFF));
      data.push_back(uint8_t(words[k] >> 8));
    }
    record((at + uint32_t(i)) * 2, 0, data);
  }
  record(0, 1, {});
  return out;
}

// A program of `n` words for the PIC16F877A, each word its own address
// plus `salt`.
std::vector<uint16_t> Program(size_t n, uint16_t salt) {
  std::vector<uint16_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = uint16_t((i + salt) & 0x3FFF);
  return w;
}

bool ImageStartsWith(TForm_MAIN &w, const std::vector<uint16_t> &words) {
  return std::equal(words.begin(), words.end(), w.State.WordImage.begin());
}

using TOptionsFn = std::function<void(TTervantoOptions &)>;
// The window started with the command line `tokens`, or an unattended run.
TOptionsFn Switches(std::vector<std::string> tokens, bool batch = false) {
  return [tokens, batch](TTervantoOptions &o) {
    o.Switches = ParseTervantoArguments(tokens).Switches;
    o.Batch = batch;
  };
}
TOptionsFn Unattended(std::vector<std::string> tokens) { return Switches(std::move(tokens), true); }

}  // namespace

// ---------------------------------------------------------- command line

TEST(TervantoCommandLine, TheIdesLineSelectsLoadsAndWritesOnly) {
  for (const std::vector<std::string> &device :
       {std::vector<std::string>{"-pPIC16F877A"}, {"-p", "pic16f877a"}, {"/P", "PIC16F877A"}, {"/ppic16F877a"}}) {
    SCOPED_TRACE(device.front());
    TTempDir dir;
    std::filesystem::create_directories(dir.File("my new-work"));
    const std::string hex = dir.Write("my new-work/first.hex", HexOfWords(0, Program(64, 7)));
    std::vector<std::string> line = {"-w", "-f" + hex};
    line.insert(line.end(), device.begin(), device.end());
    line.insert(line.end(), {"-DON", "-Q"});
    TTervantoRig rig({}, true, Switches(line), false);
    rig.Start();
    EXPECT_EQ(rig.W->ComboBox_MPU->currentText(), "PIC16F877A");
    EXPECT_EQ(rig.W->CurrentHexFile(), hex);
    EXPECT_EQ(rig.W->History.Entry(1), hex);
    EXPECT_EQ(rig.OperationsRun(), std::vector<TDeviceOp>{TDeviceOp::Write});
    EXPECT_EQ(rig.Ran.front().second, TOpResult::Completed);
    EXPECT_EQ(*rig.ChainStatus, ExitSuccess);
    EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();
    EXPECT_TRUE(ImageStartsWith(*rig.W, Program(64, 7)));
    const auto *chip = dynamic_cast<TSimIcsp1214 *>(rig.W->SimChip());
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->Cell(0), 7);
    EXPECT_EQ(chip->Cell(63), 70);
    EXPECT_EQ(rig.W->LMDStatusBar_Files->Panel(0).toStdString(), " File: " + hex);
  }
}

TEST(TervantoCommandLine, OperationsRunInTheirOwnOrder) {
  TTempDir dir;
  const std::string hex = dir.Write("a.hex", HexOfWords(0, Program(16, 1)));
  TTervantoRig rig({}, true, Switches({"-v", "-r", "-e", "-f", hex, "-p", "PIC16F877A"}), false);
  rig.Start();
  // Erase first, then Verify (which finds the erased chip differs and ends
  // the chain, so Read does not run).
  EXPECT_EQ(rig.OperationsRun(), (std::vector<TDeviceOp>{TDeviceOp::Erase, TDeviceOp::Verify}));
  EXPECT_EQ(rig.LastText().rfind("\tDifferences found !", 0), 0u) << rig.LastText();
  EXPECT_EQ(*rig.ChainStatus, ExitFailure);
  EXPECT_TRUE(rig.ControlsEnabled());
}

// The window's command line names a device or a file that cannot be used:
// the window says which and why, loads nothing (neither the named file nor
// the history's), runs none of the command line's operations and writes no
// chip. The device shown is the named one when the list has it, else the
// stored one. (It used to program the history's file, or the named file on
// the device chosen last.)
TEST(TervantoCommandLine, ADeviceOrFileThatCannotBeUsedRunsNothing) {
  TTempDir dir;
  const std::string good = dir.Write("good.hex", HexOfWords(0, Program(8, 7)));
  const std::string kept = dir.Write("kept.hex", HexOfWords(0, Program(8, 100)));
  const std::string fifo = dir.File("pipe.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder.hex"));
  struct TCase {
    const char *Name;
    std::vector<std::string> Line;
    const char *Shown;  // the device the window shows
    std::string Said;   // the problem
  } cases[] = {
      {"a device not in the list (a typo)", {"-p", "PIC16F8777A", "-f", good, "-w"}, "PIC16F84A",
       NoDeviceText("PIC16F8777A")},
      {"a device not in the list, no file", {"-pPIC99X1", "-e", "-w"}, "PIC16F84A", NoDeviceText("PIC99X1")},
      {"a file that does not exist", {"-p", "PIC16F877A", "-f", dir.File("gone.hex"), "-w"}, "PIC16F877A",
       "The file " + dir.File("gone.hex") + " does not exist."},
      {"a folder", {"-p", "PIC16F877A", "-f", dir.File("folder.hex"), "-w", "-v"}, "PIC16F877A",
       HexFolderText(dir.File("folder.hex"))},
      {"a FIFO", {"-p", "PIC16F877A", "-f", fifo, "-e"}, "PIC16F877A", "\"" + fifo + "\" is a FIFO, not a regular file"},
      {"a character device", {"-f", "/dev/zero", "-w"}, "PIC16F84A",
       "\"/dev/zero\" is a character device, not a regular file"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // The chips hold programs of their own.
    TTempDir chips;
    std::map<std::string, std::string> before;
    for (const std::string device : {"PIC16F84A", "PIC16F877A"}) {
      const std::string f = chips.Write(device + ".hex", HexOfWords(0, Program(16, 40)));
      before[f] = ReadFileBytes(f);
    }
    TTervantoRig rig(
        [&](TRegistry &r) {
          r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F84A"));
          r.WriteString("LastFile1", kept);
        },
        true,
        [&](TTervantoOptions &o) {
          Switches(c.Line)(o);
          o.SimulateDir = chips.Path();
        },
        false);
    rig.Start();
    ASSERT_EQ(rig.Presenter.Shown.size(), 1u) << rig.LastText();
    EXPECT_EQ(rig.LastText(), CommandLineRefusedText(c.Said, true));
    EXPECT_EQ(rig.Presenter.Shown[0].Kind, TMsgKind::Error);
    EXPECT_TRUE(rig.OperationsRun().empty());
    EXPECT_EQ(*rig.ChainStatus, ExitFailure);
    EXPECT_EQ(rig.W->ComboBox_MPU->currentText().toStdString(), c.Shown);
    // Nothing loaded: the new form's erased buffers, no file named.
    EXPECT_EQ(rig.W->LMDStatusBar_Files->Panel(0), " File: (no file loaded)");
    EXPECT_EQ(rig.W->State.WordImage[0], 0x3FFF);
    EXPECT_FALSE(ImageStartsWith(*rig.W, Program(8, 100)));
    // The history stays, its first file current for Reload HEX.
    EXPECT_EQ(rig.W->CurrentHexFile(), kept);
    EXPECT_EQ(rig.W->History.Entry(1), kept);
    EXPECT_EQ(rig.W->History.Entry(2), "");
    EXPECT_TRUE(rig.ControlsEnabled());
    for (const auto &[f, bytes] : before) EXPECT_EQ(ReadFileBytes(f), bytes) << f;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(chips.Path()), {}), 2);
    // The user reloads the history's file when they want it.
    rig.W->ReloadHex();
    EXPECT_TRUE(ImageStartsWith(*rig.W, Program(8, 100)));
  }
}

TEST(TervantoCommandLine, AFileThatDoesNotLoadWritesNothing) {
  TTempDir dir;
  const std::string good = dir.Write("good.hex", HexOfWords(0, Program(8, 1)));
  std::string text = HexOfWords(0, Program(8, 2));
  char &sum = text[text.find('\n') - 1];
  sum = sum == '0' ? '1' : '0';  // a wrong checksum in line 1
  const std::string bad = dir.Write("bad.hex", text);
  TTervantoRig rig([&](TRegistry &r) { r.WriteString("LastFile1", good); }, true,
                   Switches({"-f", bad, "-w", "-v", "-pPIC16F877A"}), false);
  rig.Start();
  EXPECT_TRUE(rig.OperationsRun().empty());
  EXPECT_TRUE(rig.Said(HexFormatErrorText(bad, 1, THexFault::Checksum))) << rig.LastText();
  EXPECT_EQ(rig.W->CurrentHexFile(), good);
  EXPECT_EQ(rig.W->LMDStatusBar_Files->Panel(0), " File: (no file loaded)");  // the buffers hold neither file
  EXPECT_EQ(rig.W->History.Entry(1), good);
  EXPECT_EQ(rig.W->History.Entry(2), "");
  EXPECT_EQ(*rig.ChainStatus, ExitFailure);
}

TEST(TervantoCommandLine, NoProgrammerRunsNothing) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch);
    TTempDir dir;
    const std::string hex = dir.Write("a.hex", HexOfWords(0, Program(8, 1)));
    const std::vector<std::string> line = {"-W", "-f", hex, "-p", "PIC16F877A"};
    TTervantoRig rig({}, false, Switches(line, batch), false);
    rig.Start();
    EXPECT_TRUE(rig.OperationsRun().empty());
    EXPECT_EQ(*rig.ChainStatus, ExitFailure);
    EXPECT_EQ(rig.Said("No programmer is connected."), batch);
    EXPECT_TRUE(rig.ControlsEnabled());
  }
}

TEST(TervantoCommandLine, AnAbortedWriteDropsThePendingVerify) {
  TTempDir dir;
  const std::string hex = dir.Write("a.hex", HexOfWords(0, Program(512, 3)));
  TTervantoRig rig({}, true, Switches({"-w", "-v", "-f", hex, "-pPIC16F877A"}), false);
  int packets = 0;
  rig.W->Sim()->OnTrace = [&](const std::string &line) {
    if (line.rfind("WriteCommand", 0) == 0 && ++packets == 80) QTest::keyClick(rig.W.get(), Qt::Key_Escape);
  };
  rig.Start();
  rig.W->Sim()->OnTrace = nullptr;
  ASSERT_EQ(rig.Ran.size(), 1u);
  EXPECT_EQ(rig.Ran[0], std::make_pair(TDeviceOp::Write, TOpResult::Aborted));
  EXPECT_EQ(*rig.ChainStatus, ExitFailure);
  EXPECT_TRUE(rig.W->State.SwitchList.Empty());
}

TEST(TervantoCommandLine, UnattendedRunsAnswerWithTheDefaultButton) {
  TTempDir dir;
  const std::string hex = dir.Write("a.hex", HexOfWords(0, Program(32, 9)));
  std::vector<std::string> lines;
  TBatchPresenter batch([&](const std::string &l) { lines.push_back(l); });
  // "Program CODE" off: the write asks whether to go on; the answer is No.
  TTervantoRig rig([](TRegistry &r) { r.WriteBool("Program CODE", false); }, true,
                   [&](TTervantoOptions &o) {
                     Unattended({"-w", "-v", "-f", hex, "-p", "PIC16F877A"})(o);
                     o.Presenter = &batch;
                   },
                   false);
  rig.Start();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], BatchAnswerLine(TMsgKind::Confirmation, WriteUncheckedQuestion, TModalResult::No));
  EXPECT_EQ(rig.Ran, (std::vector<std::pair<TDeviceOp, TOpResult>>{{TDeviceOp::Write, TOpResult::NotStarted}}));
  EXPECT_EQ(*rig.ChainStatus, ExitFailure);
}

TEST(TervantoCommandLine, UnattendedExitStatus) {
  struct TCase {
    const char *Name;
    std::vector<std::string> Ops;
    int Timeout;
    int Status;
  } cases[] = {
      {"write and verify", {"-w", "-v"}, 0, ExitSuccess},
      {"write then blank check finds the program", {"-w", "-b"}, 0, ExitSuccess},  // blank runs first
      {"erase, write, verify, read", {"-r", "-v", "-w", "-e"}, 0, ExitSuccess},
      {"verify of an erased chip", {"-v"}, 0, ExitFailure},
      {"a dead link in the write", {"-w", "-v"}, 40, ExitFailure},
      {"a dead link in the verify", {"-v"}, 5, ExitFailure},
      {"nothing to do", {}, 0, ExitSuccess},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string hex = dir.Write("a.hex", HexOfWords(0, Program(40, 5)));
    std::vector<std::string> line = c.Ops;
    line.insert(line.end(), {"-f", hex, "-p", "PIC16F877A"});
    TTervantoRig rig({}, true,
                     [&](TTervantoOptions &o) {
                       Unattended(line)(o);
                       o.SimulateTimeout = c.Timeout;
                     },
                     false);
    rig.Start();
    EXPECT_EQ(*rig.ChainStatus, c.Status);
    EXPECT_EQ(rig.Said("There is no differences.\r\nVerification SUCCESS!"),
              c.Status == ExitSuccess && std::count(c.Ops.begin(), c.Ops.end(), "-v") > 0);
  }
}

TEST(TervantoCommandLine, BadArgumentsEndTheProgramWithStatusTwo) {
  TUserFoldersScope folders;
  for (const QStringList &args : {QStringList{"--bogus"}, QStringList{"--batch", "-w", "-p", "PIC16F877A"},
                                  QStringList{"--batch", "-p"}, QStringList{"--simulate-timeout=0"}}) {
    SCOPED_TRACE(args.join(' ').toStdString());
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromStdString(TreeTervanto()), args);
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), ExitBadArguments);
    EXPECT_TRUE(p.readAll().contains("Usage: TERVANTO"));
  }
}

// ---------------------------------------------------------------- history

namespace {
struct THistoryRig {
  TTempDir Dir;
  std::vector<std::string> Files;  // f1.hex .. f11.hex, good files
  std::unique_ptr<TTervantoRig> Rig;
  // History entry n holds f<n>.hex for n up to `stored`.
  explicit THistoryRig(int stored) {
    for (int n = 1; n <= 11; ++n)
      Files.push_back(Dir.Write("f" + std::to_string(n) + ".hex", HexOfWords(0, Program(8, uint16_t(n)))));
    Rig = std::make_unique<TTervantoRig>([&](TRegistry &r) {
      r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F877A"));
      for (int n = 1; n <= stored; ++n) {
        r.WriteString("LastFile" + std::to_string(n), Files[size_t(n - 1)]);
        r.WriteString("LastDevice" + std::to_string(n), "PIC16F877A|" + Files[size_t(n - 1)]);
      }
    });
  }
  TForm_MAIN &W() { return *Rig->W; }
  std::vector<std::string> Entries() {
    std::vector<std::string> e;
    for (int n = 1; n <= THexHistory::Size; ++n) e.push_back(W().History.Entry(n));
    return e;
  }
  static std::vector<std::string> Stored() {
    std::vector<std::string> e;
    const THexHistory h = LoadTervantoSettings().History;
    for (int n = 1; n <= THexHistory::Size; ++n) e.push_back(h.Entry(n));
    return e;
  }
  std::vector<std::string> Expect(std::vector<int> numbers) {
    std::vector<std::string> e;
    for (int n : numbers) e.push_back(n ? Files[size_t(n - 1)] : "");
    return e;
  }
};
}  // namespace

TEST(TervantoHistory, LoadingAFileOfTheHistoryMovesItUp) {
  THistoryRig h(10);
  EXPECT_EQ(h.W().CurrentHexFile(), h.Files[0]);  // entry 1 is reloaded at start
  EXPECT_TRUE(ImageStartsWith(h.W(), Program(8, 1)));
  ASSERT_TRUE(h.W().OpenHexFile(h.Files[2]));
  EXPECT_EQ(h.Entries(), h.Expect({3, 1, 2, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(h.Stored(), h.Entries());
  EXPECT_EQ(h.W().MenuItem_Hist[0]->text().toStdString(), "&1 - " + h.Files[2]);
  EXPECT_EQ(h.W().MenuItem_Hist[9]->text().toStdString(), "1&0 - " + h.Files[9]);
  ASSERT_TRUE(h.W().OpenHexFile(h.Files[10]));  // an eleventh file drops the oldest
  EXPECT_EQ(h.Entries(), h.Expect({11, 3, 1, 2, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(h.W().LMDStatusBar_Files->Panel(0).toStdString(), " File: " + h.Files[10]);
}

TEST(TervantoHistory, ChoosingItemFiveSwapsItWithTheFirst) {
  THistoryRig h(6);
  h.W().MenuItem_Hist[4]->trigger();
  EXPECT_EQ(h.Entries(), h.Expect({5, 2, 3, 4, 1, 6, 0, 0, 0, 0}));
  EXPECT_EQ(h.Stored(), h.Entries());
  EXPECT_EQ(h.W().CurrentHexFile(), h.Files[4]);
  EXPECT_TRUE(ImageStartsWith(h.W(), Program(8, 5)));
  EXPECT_TRUE(h.W().MenuItem_Hist[5]->isVisible());
  EXPECT_FALSE(h.W().MenuItem_Hist[6]->isVisible());
}

// A history item that cannot be loaded (a deleted file, a FIFO, a device)
// says why, and the history, the current file, the File panel and the
// buffers stay as they were; Reload HEX still loads the current file. (The
// item moved to the top, the File panel kept naming the old file and Reload
// HEX did nothing, all without a word.)
TEST(TervantoHistory, AnItemThatCannotBeLoadedSaysWhyAndChangesNothing) {
  THistoryRig h(3);
  const std::string fifo = h.Dir.File("build output.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::remove(h.Files[1]);
  h.W().History.SetEntry(3, fifo);
  h.W().History.SetEntry(4, "/dev/zero");
  SaveHexHistory(h.W().History);
  h.W().RebuildHistoryMenu();
  const auto entries = h.Entries();
  const struct {
    int Item;
    std::string Said;
  } cases[] = {
      {2, "The file " + h.Files[1] + " does not exist."},
      {3, "\"" + fifo + "\" is a FIFO, not a regular file"},
      {4, "\"/dev/zero\" is a character device, not a regular file"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Item);
    h.Rig->Presenter.Shown.clear();
    h.W().MenuItem_Hist[size_t(c.Item - 1)]->trigger();
    EXPECT_EQ(h.Rig->LastText(), c.Said);
    EXPECT_EQ(h.Entries(), entries);
    EXPECT_EQ(h.Stored(), entries);
    EXPECT_EQ(h.W().CurrentHexFile(), h.Files[0]);
    EXPECT_EQ(h.W().LMDStatusBar_Files->Panel(0).toStdString(), " File: " + h.Files[0]);
    EXPECT_TRUE(ImageStartsWith(h.W(), Program(8, 1)));
  }
  h.W().EraseBuffer();
  h.Rig->Presenter.Shown.clear();
  h.W().SpeedButton_ReloadHEX->click();
  EXPECT_TRUE(h.Rig->Presenter.Shown.empty());
  EXPECT_TRUE(ImageStartsWith(h.W(), Program(8, 1)));
}

TEST(TervantoHistory, ReloadNeedsAHistory) {
  THistoryRig empty(0);
  TForm_MAIN &w = empty.W();
  EXPECT_FALSE(w.SpeedButton_ReloadHEX->isEnabled());
  w.RunOperation(TDeviceOp::Read);
  EXPECT_FALSE(w.SpeedButton_ReloadHEX->isEnabled());  // also after an operation
  for (QAction *a : w.MenuItem_Hist) EXPECT_FALSE(a->isVisible());
  ASSERT_TRUE(w.OpenHexFile(empty.Files[0]));
  EXPECT_TRUE(w.SpeedButton_ReloadHEX->isEnabled());
  w.RunOperation(TDeviceOp::Read);
  EXPECT_TRUE(w.SpeedButton_ReloadHEX->isEnabled());
  w.MenuItem_ClearHist->trigger();
  EXPECT_FALSE(w.SpeedButton_ReloadHEX->isEnabled());
  EXPECT_EQ(w.CurrentHexFile(), "");
  EXPECT_EQ(empty.Stored(), empty.Expect({0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(TervantoHistory, ARefusedOrVanishedFileIsNoCurrentFile) {
  THistoryRig h(2);
  const std::string bad = h.Dir.Write("bad.hex", ":0400000001\n");
  EXPECT_FALSE(h.W().OpenHexFile(bad));
  EXPECT_EQ(h.Entries(), h.Expect({1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(h.W().CurrentHexFile(), h.Files[0]);
  // Reloading a file that is gone forgets it as current file only; the
  // buffers still hold what was loaded from it, and the File panel says so.
  std::filesystem::remove(h.Files[0]);
  h.W().ReloadHex();
  EXPECT_EQ(h.W().CurrentHexFile(), "");
  EXPECT_EQ(h.Entries(), h.Expect({1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(h.W().LMDStatusBar_Files->Panel(0).toStdString(), " File: " + h.Files[0]);
}

TEST(TervantoHistory, FileInformationShowsTheFile) {
  THistoryRig h(0);
  const std::string hidden = h.Dir.Write(".Kept Program.hex", HexOfWords(0, Program(8, 1)));
  ASSERT_EQ(::chmod(hidden.c_str(), 0444), 0);
  ASSERT_TRUE(h.W().OpenHexFile(hidden));
  TForm_FInfo *info = h.W().Form_FInfo;
  bool checked = false;
  QTimer::singleShot(0, [&] {
    EXPECT_EQ(info->windowTitle(), "File Information");
    EXPECT_EQ(info->Edit_Name->text(), ".Kept Program.hex");
    EXPECT_EQ(info->Edit_Location->text().toStdString(), h.Dir.Path() + "/");
    EXPECT_EQ(info->Label_Size->text().toStdString(), IntToText(std::filesystem::file_size(hidden)) + " Bytes");
    QListWidget *marks = info->CheckList_Attributes;
    const std::pair<const char *, bool> expect[] = {{"Archive", false}, {"Hidden", true}, {"Read Only", true}, {"System", false}};
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(marks->item(i)->text(), expect[i].first);
      EXPECT_EQ(marks->item(i)->checkState() == Qt::Checked, expect[i].second) << expect[i].first;
    }
    EXPECT_FALSE(marks->item(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(marks->item(3)->flags() & Qt::ItemIsEnabled);
    // Every row shows its whole check box, with room above and below it,
    // and the list shows every row (the boxes of "Archive" and "System"
    // used to be cut).
    const int box = marks->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, marks);
    for (int i = 0; i < 4; ++i) {
      const QRect row = marks->visualItemRect(marks->item(i));
      EXPECT_GE(row.height(), box + 4) << expect[i].first;
      EXPECT_TRUE(marks->viewport()->rect().contains(row)) << expect[i].first;
    }
    marks->item(2)->setCheckState(Qt::Unchecked);  // the list only displays
    EXPECT_EQ(marks->item(2)->checkState(), Qt::Checked);
    info->grab().save(QString::fromStdString(TreeBinaryDir() + "/screenshots/tervanto_file_info.png"));
    checked = true;
    info->accept();
  });
  QDir().mkpath(QString::fromStdString(TreeBinaryDir() + "/screenshots"));
  h.W().MenuItem_Info->trigger();
  EXPECT_TRUE(checked);
  // Without a current file the dialog does not open.
  std::filesystem::remove(hidden);
  h.W().ReloadHex();
  checked = false;
  h.W().MenuItem_Info->trigger();
  EXPECT_FALSE(info->isVisible());
}

// The Load HEX and Save HEX dialogs at their default size show every
// column of a folder of HEX files whole: the name, size, type and date of
// each file and the column titles, none cut short with "..." and none
// beyond the view's right edge (the size, type and date used to be cut).
TEST(TervantoHexDialogs, EveryColumnShowsWholeAtTheDefaultSize) {
  TTempDir dir;
  const std::string first = dir.Write("first.hex", HexOfWords(0, Program(8, 1)));
  dir.Write("blink18 release.hex", std::string(23456, '0'));
  dir.Write("serial terminal test.hex", std::string(11600, '0'));
  TTervantoRig rig([&](TRegistry &r) {
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F877A"));
    r.WriteString("LastFile1", first);
  });
  rig.W->show();
  QDir().mkpath(QString::fromStdString(TreeBinaryDir() + "/screenshots"));
  for (const bool save : {false, true}) {
    SCOPED_TRACE(save ? "Save HEX" : "Load HEX");
    std::string cut = "the dialog did not open";
    QTimer::singleShot(0, [&] {
      auto *dialog = rig.W->findChild<QFileDialog *>();
      if (!dialog) return;
      auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
      if (!view) return QTimer::singleShot(0, dialog, &QDialog::reject);
      QAbstractItemView *items = view;
      QHeaderView *header = view->header();
      // Why a column does not show whole, "" when every one does.
      auto whyCut = [&]() -> std::string {
        if (view->model()->rowCount(view->rootIndex()) < 3) return "the folder is not read yet";
        for (int i = 0; i < header->count(); ++i) {
          if (header->isSectionHidden(i)) return "column " + std::to_string(i) + " is hidden";
          const int need = std::max(items->sizeHintForColumn(i), header->sectionSizeHint(i));
          if (header->sectionSize(i) < need)
            return header->model()->headerData(i, Qt::Horizontal).toString().toStdString() + " needs " +
                   std::to_string(need) + " px, has " + std::to_string(header->sectionSize(i));
        }
        if (header->length() > view->viewport()->width())
          return "the columns need " + std::to_string(header->length()) + " px, the view shows " +
                 std::to_string(view->viewport()->width());
        return "";
      };
      ProcessEventsUntil([&] { return whyCut().empty(); }, 10000);
      cut = whyCut();
      dialog->grab().save(save ? QString::fromStdString(TreeBinaryDir() + "/screenshots/tervanto_save_hex_dialog.png")
                               : QString::fromStdString(TreeBinaryDir() + "/screenshots/tervanto_load_hex_dialog.png"));
      dialog->reject();
    });
    if (save) rig.W->SaveHexWithDialog();
    else rig.W->LoadHexWithDialog();
    EXPECT_EQ(cut, "");
    EXPECT_EQ(rig.W->CurrentHexFile(), first);  // cancelled: nothing changed
  }
}

// Save HEX over a file the user may not write leaves it as it was and says
// why; through a link it writes the file the link points to and keeps the
// link.
TEST(TervantoFiles, SaveHexKeepsReadOnlyFilesAndLinks) {
  KOLVA_RUN_AS_ORDINARY_USER({"QT_QPA_PLATFORM", "offscreen"});
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC16F877A");
  rig.W->CurrentForm()->RandomizeBuffer();
  const std::string root = rig.Folders.Root(), plain = root + "/plain.hex", kept = root + "/kept.hex";
  ASSERT_TRUE(rig.W->CurrentForm()->SaveHexFile(plain).Good());
  std::ofstream(kept) << "the user's own\r\n";
  ::chmod(kept.c_str(), 0444);
  rig.Presenter.Shown.clear();
  EXPECT_FALSE(rig.W->CurrentForm()->SaveHexFile(kept).Good());
  EXPECT_EQ(rig.LastText(), "Can not write \"" + kept + "\": Permission denied");
  EXPECT_EQ(ReadFileBytes(kept), "the user's own\r\n");
  std::filesystem::create_directories(root + "/shared");
  std::ofstream(root + "/shared/chip.hex") << "old\r\n";
  std::filesystem::create_symlink("shared/chip.hex", root + "/link.hex");
  EXPECT_TRUE(rig.W->CurrentForm()->SaveHexFile(root + "/link.hex").Good());
  EXPECT_TRUE(std::filesystem::is_symlink(root + "/link.hex"));
  EXPECT_EQ(ReadFileBytes(root + "/shared/chip.hex"), ReadFileBytes(plain));
}

// ------------------------------------------------------------------ dumps

TEST(TervantoDumps, ProgramDumpOfA256WordDevice) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC10F200");
  rig.W->CurrentForm()->RandomizeBuffer();
  QTest::mouseClick(rig.W->SpeedButton_CODE, Qt::LeftButton);
  TForm_CODE *code = rig.W->Form_CODE;
  ASSERT_TRUE(code->isVisible());
  EXPECT_TRUE(code->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(rig.W->MenuItem_CodeView->isChecked());
  EXPECT_EQ(code->width(), 487);
  EXPECT_EQ(code->windowTitle(), "Program Memory Dump - Read Only");
  EXPECT_EQ(code->Panel_Size->text(), "Program Memory Size: 256 Words");
  std::vector<std::string> lines = code->ShownLines();
  ASSERT_EQ(lines.size(), 30u);  // 30 of 32 lines
  EXPECT_EQ(lines[0], CodeDumpLine(code->View(), 0));
  EXPECT_EQ(lines[0].substr(0, 10), "0000: " + IntToHex(rig.W->State.WordImage[0], 4));
  // The paint box holds 30 lines of text.
  EXPECT_EQ(code->PaintBox->height(), 30 * QFontMetrics(code->PaintBox->font()).height());
  // Scrolled to the end: lines 2 to 31.
  code->ScrollBar_V->setValue(code->ScrollBar_V->maximum());
  lines = code->ShownLines();
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(code->FirstLine(), 2);
  EXPECT_EQ(lines.front().substr(0, 6), "0010: ");
  EXPECT_EQ(lines.back().substr(0, 6), "00F8: ");
  // The wheel: one notch towards the user is one line down, with a
  // modifier nothing.
  code->ScrollBar_V->setValue(0);
  auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent e(QPointF(5, 5), code->PaintBox->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(code->PaintBox, &e);
  };
  wheel(-120, Qt::NoModifier);
  EXPECT_EQ(code->FirstLine(), 1);
  wheel(-120, Qt::ControlModifier);
  EXPECT_EQ(code->FirstLine(), 1);
  wheel(360, Qt::NoModifier);
  EXPECT_EQ(code->FirstLine(), 0);
  // The menu item presses the button: the window closes and the button is up.
  rig.W->MenuItem_CodeView->trigger();
  EXPECT_FALSE(code->isVisible());
  EXPECT_FALSE(rig.W->SpeedButton_CODE->isChecked());
  EXPECT_FALSE(rig.W->MenuItem_CodeView->isChecked());
}

TEST(TervantoDumps, EepromRowsAndWindowHeight) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC16F54");  // no EEPROM: the button springs back
  QTest::mouseClick(rig.W->SpeedButton_EEPROM, Qt::LeftButton);
  EXPECT_FALSE(rig.W->SpeedButton_EEPROM->isChecked());
  EXPECT_FALSE(rig.W->Form_EEPROM->isVisible());

  rig.Select("PIC12F675");  // 128 bytes
  QTest::mouseClick(rig.W->SpeedButton_EEPROM, Qt::LeftButton);
  TForm_EEPROM *e = rig.W->Form_EEPROM;
  ASSERT_TRUE(e->isVisible());
  EXPECT_TRUE(e->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(e->Panel_Size->text(), "Data Memory Size: 128 Bytes");
  EXPECT_EQ(e->DataGrid->rowCount(), 8);
  auto rowsShown = [](QTableWidget *g) { return g->viewport()->height() / g->rowHeight(0); };
  EXPECT_EQ(rowsShown(e->DataGrid), 8);
  EXPECT_EQ(e->DataGrid->item(7, 0)->text(), "0x70");

  // 1,024 bytes: 64 rows in a window 16 rows high.
  std::vector<uint8_t> bytes(1024);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
  TForm_EEPROM big(nullptr);
  big.SetView(bytes, 1024);
  big.show();
  EXPECT_EQ(big.DataGrid->rowCount(), 64);
  EXPECT_EQ(rowsShown(big.DataGrid), 16);
  EXPECT_EQ(big.DataGrid->item(63, 0)->text(), "0x3F0");
  EXPECT_EQ(big.DataGrid->item(63, 16)->text(), IntToHex(uint8_t(1023 * 7), 2).c_str());
  big.DataGrid->scrollToBottom();
  big.RefreshView();
  EXPECT_EQ(big.DataGrid->item(48, 1)->text(), IntToHex(uint8_t(48 * 16 * 7), 2).c_str());
}

TEST(TervantoDumps, EditingABytePutsItIntoTheImage) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC16F877A");
  QTest::mouseClick(rig.W->SpeedButton_EEPROM, Qt::LeftButton);
  TForm_EEPROM *e = rig.W->Form_EEPROM;
  ASSERT_TRUE(e->isVisible());
  QTableWidget *grid = e->DataGrid;
  grid->setFocus();
  grid->setCurrentCell(0, 3);
  EXPECT_EQ(e->AdrLabel->text(), "0x02");
  EXPECT_EQ(e->HexEdit->text(), "FF");
  // A digit typed in the grid replaces the byte; Backspace empties it: 0.
  QTest::keyClick(grid, Qt::Key_5);
  EXPECT_EQ(e->HexEdit->text(), "5");
  EXPECT_EQ(rig.W->State.EepromImage[2], 5);
  EXPECT_EQ(grid->item(0, 3)->text(), "5");
  QTest::keyClick(e->HexEdit, Qt::Key_Backspace);
  EXPECT_EQ(e->HexEdit->text(), "");
  EXPECT_EQ(grid->item(0, 3)->text(), "");
  EXPECT_EQ(rig.W->State.EepromImage[2], 0);
  // Keys that are no hex digits are dropped; a third digit too.
  QTest::keyClicks(e->HexEdit, "g-a");
  EXPECT_EQ(e->HexEdit->text(), "A");
  QTest::keyClicks(e->HexEdit, "b7");
  EXPECT_EQ(e->HexEdit->text(), "AB");
  EXPECT_EQ(rig.W->State.EepromImage[2], 0xAB);
  // Enter completes the byte and moves on; column 16 wraps to the next
  // row, the last row to row 0.
  QTest::keyClick(e->HexEdit, Qt::Key_Return);
  EXPECT_EQ(std::make_pair(grid->currentRow(), grid->currentColumn()), std::make_pair(0, 4));
  grid->setCurrentCell(0, 16);
  QTest::keyClick(grid, Qt::Key_1);
  QTest::keyClick(e->HexEdit, Qt::Key_Enter);
  EXPECT_EQ(std::make_pair(grid->currentRow(), grid->currentColumn()), std::make_pair(1, 1));
  EXPECT_EQ(grid->item(0, 16)->text(), "01");  // completed on leaving
  EXPECT_EQ(rig.W->State.EepromImage[15], 1);
  grid->setCurrentCell(15, 16);
  QTest::keyClick(grid, Qt::Key_C);
  QTest::keyClick(e->HexEdit, Qt::Key_Return);
  EXPECT_EQ(std::make_pair(grid->currentRow(), grid->currentColumn()), std::make_pair(0, 1));
  EXPECT_EQ(rig.W->State.EepromImage[255], 0x0C);
}

TEST(TervantoDumps, ReadRefreshesAndDeviceChangeCloses) {
  TTervantoRig rig;
  rig.W->show();
  rig.Select("PIC16F877A");
  rig.W->RandomizeBuffer();
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed);
  const std::vector<uint8_t> written(rig.W->State.EepromImage.begin(), rig.W->State.EepromImage.begin() + 256);
  QTest::mouseClick(rig.W->SpeedButton_EEPROM, Qt::LeftButton);
  QTest::mouseClick(rig.W->SpeedButton_CODE, Qt::LeftButton);
  TForm_EEPROM *e = rig.W->Form_EEPROM;
  rig.W->EraseBuffer();  // the buffer command refreshes the grid
  EXPECT_EQ(e->DataGrid->item(0, 1)->text(), "FF");
  ASSERT_EQ(rig.W->RunOperation(TDeviceOp::Read), TOpResult::Completed);
  for (int a : {0, 17, 255})
    EXPECT_EQ(e->DataGrid->item(a / 16, a % 16 + 1)->text().toStdString(), IntToHex(written[size_t(a)], 2)) << a;
  EXPECT_EQ(rig.W->Form_CODE->ShownLines()[0], CodeDumpLine({rig.W->CurrentForm()->CodeBuffer(), 8192}, 0));

  QDir().mkpath(QString::fromStdString(TreeBinaryDir() + "/screenshots"));
  EXPECT_TRUE(e->grab().save(QString::fromStdString(TreeBinaryDir() + "/screenshots/tervanto_eeprom_dump.png")));
  EXPECT_TRUE(
      rig.W->Form_CODE->grab().save(QString::fromStdString(TreeBinaryDir() + "/screenshots/tervanto_code_dump.png")));

  rig.Select("PIC16F628A");
  EXPECT_FALSE(e->isVisible());
  EXPECT_FALSE(rig.W->Form_CODE->isVisible());
  EXPECT_FALSE(rig.W->SpeedButton_EEPROM->isChecked());
  EXPECT_FALSE(rig.W->SpeedButton_CODE->isChecked());
  EXPECT_FALSE(rig.W->MenuItem_EepromView->isChecked());
  EXPECT_FALSE(rig.W->MenuItem_CodeView->isChecked());
  // They open again on the new device's images.
  rig.W->MenuItem_EepromView->trigger();
  EXPECT_TRUE(e->isVisible());
  EXPECT_TRUE(rig.W->MenuItem_EepromView->isChecked());
  EXPECT_EQ(e->DataGrid->rowCount(), 8);
}
