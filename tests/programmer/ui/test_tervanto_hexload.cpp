// Loading HEX files into TERVANTO's window, offscreen on the simulated
// programmer: a file that does not load changes nothing, the File panel
// names what the buffers hold (after a load, a device change, a read), data
// outside the device is loaded only as the user says; and the unattended
// program itself never writes a file that is empty, cut short, damaged, a
// folder or made for another device.
#include <QComboBox>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "TervantoRig.h"
#include "platform/NumberText.h"
#include "programmer/sim/unSimIcsp1214.h"
#include "TreePaths.h"

namespace {

using namespace hexfixture;

// The text with the last digit of its first checksum changed.
std::string Damaged(std::string text) {
  char &sum = text[text.find("\r\n") - 1];
  sum = sum == '0' ? '1' : '0';
  return text;
}

// A PIC16F877A file: `n` program words, IDs 1 to 4, a configuration word
// with the HS oscillator and the watchdog off.
constexpr uint16_t GoodConfig = 0x3F3A;
std::string File877(size_t n, uint16_t salt) {
  return Words(0, Program(n, salt)) + Words(0x2000, {1, 2, 3, 4}) + Words(0x2007, {GoodConfig}) + EndRecord;
}

// A PIC18 file: program bytes, IDs and configuration bytes.
std::string File18(bool endRecord) {
  std::string t = Record(0, 4, {0x00, 0x00}) + Record(0, 0, {0x55, 0x0E, 0x00, 0xEF, 0x00, 0xF0, 0x12, 0x34}) +
                  Record(0, 4, {0x00, 0x20}) + Record(0, 0, {1, 2, 3, 4, 5, 6, 7, 8}) + Record(0, 4, {0x00, 0x30}) +
                  Record(1, 0, {0x22}) + Record(3, 0, {0x0E});
  return endRecord ? t + EndRecord : t;
}

// What the window shows and holds of a loaded file.
struct TShown {
  std::vector<uint16_t> Words;
  std::vector<uint8_t> Eeprom;
  std::string Panel, CurrentFile;
  int Oscillator = -1;
  std::vector<std::string> Ids, History;
  bool operator==(const TShown &) const = default;
};

TShown Shown(TTervantoRig &rig) {
  TShown s;
  TForm_MAIN &w = *rig.W;
  s.Words.assign(w.State.WordImage.begin(), w.State.WordImage.end());
  s.Eeprom.assign(w.State.EepromImage.begin(), w.State.EepromImage.end());
  s.Panel = w.LMDStatusBar_Files->Panel(0).toStdString();
  s.CurrentFile = w.CurrentHexFile();
  if (auto *fosc = qobject_cast<QComboBox *>(w.CurrentFormWidget()->ControlWidget("ComboBox_FOSC")))
    s.Oscillator = fosc->currentIndex();
  for (int i = 1; i <= 4; ++i)
    if (auto *e = qobject_cast<QLineEdit *>(w.CurrentFormWidget()->ControlWidget("Edit_ID" + std::to_string(i))))
      s.Ids.push_back(e->text().toStdString());
  for (int n = 1; n <= THexHistory::Size; ++n) s.History.push_back(w.History.Entry(n));
  return s;
}

bool StartsWith(const std::vector<uint16_t> &image, const std::vector<uint16_t> &words) {
  return std::equal(words.begin(), words.end(), image.begin());
}

}  // namespace

// A HEX file that does not load, by the dialog's load, Reload or a history
// item, leaves the buffers, the configuration and ID controls, the File
// panel, the current file and the history as they were, and a Write then
// programs what the window showed. (A rejected file used to blank the
// buffers under the old file's panel, configuration and IDs, and Write
// programmed a blank chip.)
TEST(TervantoHexLoad, AFileThatDoesNotLoadChangesNothing) {
  enum class TWay { Open, Reload, HistoryItem };
  struct TCase {
    const char *Name;
    TWay Way;
    std::string Text;            // the file's text; "/" a folder
    const char *Said;            // what the message says (PATH the file's path)
    TModalResult Answer = TModalResult::None;
  };
  std::string cut = File877(16, 9);
  cut.resize(cut.find(":02400E00"));  // ends before its configuration and end-of-file records
  const std::string damaged = Damaged(File877(16, 9));  // a wrong checksum in line 1
  const TCase cases[] = {
      {"load: a wrong checksum", TWay::Open, damaged, "Error at line 1 of \"PATH\": wrong checksum"},
      {"load: an empty file", TWay::Open, "", "\"PATH\": no data record: there is nothing to program"},
      {"load: only an end-of-file record", TWay::Open, EndRecord, "\"PATH\": no data record: there is nothing to program"},
      {"load: cut short", TWay::Open, cut, "\"PATH\": no end-of-file record: the file may be cut short"},
      {"load: a folder", TWay::Open, "/", "\"PATH\" is a folder, not a HEX file"},
      {"load: a PIC18 file, loading what fits refused", TWay::Open, File18(true),
       "\"PATH\" holds data outside the PIC16F877A, first at address 0x200000 (word 0x100000).\r\nLoad only what fits?",
       TModalResult::No},
      {"reload: the current file damaged since", TWay::Reload, damaged, "Error at line 1 of \"PATH\": wrong checksum"},
      {"reload: the current file emptied since", TWay::Reload, "", "\"PATH\": no data record: there is nothing to program"},
      {"history item: cut short", TWay::HistoryItem, cut, "\"PATH\": no end-of-file record: the file may be cut short"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string good = dir.Write("good.hex", File877(48, 5));
    const std::string other = dir.Write("other.hex", File877(8, 100));
    TTervantoRig rig([&](TRegistry &r) {
      r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F877A"));
      r.WriteString("LastFile1", good);
      r.WriteString("LastDevice1", "PIC16F877A|" + good);
      r.WriteString("LastFile2", other);
      r.WriteString("LastDevice2", "PIC16F877A|" + other);
    });
    // The window started with the history's file loaded for its device.
    ASSERT_TRUE(StartsWith(Shown(rig).Words, Program(48, 5)));
    const TShown before = Shown(rig);
    ASSERT_EQ(before.Panel, " File: " + good);
    ASSERT_EQ(before.Ids, (std::vector<std::string>{"0001", "0002", "0003", "0004"}));
    const uint16_t config = rig.W->State.WordImage[0x2007];

    std::string path;
    switch (c.Way) {
      case TWay::Open:
        path = dir.File("bad.hex");
        if (c.Text == "/") std::filesystem::create_directory(path);
        else dir.Write("bad.hex", c.Text);
        if (c.Answer != TModalResult::None) rig.Presenter.Answers = {c.Answer};
        EXPECT_FALSE(rig.W->OpenHexFile(path));
        break;
      case TWay::Reload:
        path = dir.Write("good.hex", c.Text);
        rig.W->SpeedButton_ReloadHEX->click();
        break;
      case TWay::HistoryItem:
        path = dir.Write("other.hex", c.Text);
        rig.W->MenuItem_Hist[1]->trigger();
        break;
    }
    std::string said = c.Said;
    said.replace(said.find("PATH"), 4, path);
    ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
    EXPECT_EQ(rig.LastText(), said);
    EXPECT_TRUE(Shown(rig) == before);
    EXPECT_EQ(LoadTervantoSettings().History.Entry(1), good);
    EXPECT_EQ(LoadTervantoSettings().History.Entry(2), other);

    // Write programs what the window shows: the good file's program and
    // configuration.
    EXPECT_EQ(rig.W->RunOperation(TDeviceOp::Write), TOpResult::Completed) << rig.LastText();
    const auto *chip = dynamic_cast<TSimIcsp1214 *>(rig.W->SimChip());
    ASSERT_NE(chip, nullptr);
    for (uint16_t a = 0; a < 48; ++a) ASSERT_EQ(chip->Cell(a), Program(48, 5)[a]) << a;
    EXPECT_EQ(chip->Cell(0x2000), 1);
    EXPECT_EQ(chip->Cell(0x2007), config);
  }
}

// The File panel names what the buffers hold: after a device change no
// file, the new form fresh with its own defaults whether or not the file
// would fit (a PIC16F877A file fits a PIC16F876A's map, and its
// configuration word still means another chip's settings); Reload HEX loads
// the current file into it when the user asks; after a read what was read
// from the chip. (A device change used to load the current file into the
// new form whenever its addresses fitted.)
TEST(TervantoHexLoad, TheFilePanelNamesWhatTheBuffersHold) {
  TTempDir dir;
  // Words up to 0x1000: a PIC16F877A or PIC16F876A program that a
  // PIC16F628A (2 K words) cannot hold.
  const std::string hex =
      dir.Write("big.hex", Words(0, Program(16, 3)) + Words(0x1000, {0x1234}) + Words(0x2007, {GoodConfig}) + EndRecord);
  TTervantoRig rig([&](TRegistry &r) {
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F877A"));
    r.WriteString("LastFile1", hex);
    r.WriteString("LastDevice1", "PIC16F877A|" + hex);
  });
  TForm_MAIN &w = *rig.W;
  ASSERT_EQ(w.LMDStatusBar_Files->Panel(0).toStdString(), " File: " + hex);
  ASSERT_EQ(w.State.WordImage[0x1000], 0x1234);
  // The configuration word the PIC16F877A form's controls hold.
  auto config = [&] {
    w.CurrentForm()->CollectConfigWords();
    return w.State.WordImage[0x2007];
  };

  struct TStep {
    const char *Device;
    uint16_t Blank;
  } steps[] = {{"PIC16F628A", 0x3FFF}, {"PIC16F876A", 0x3FFF}, {"PIC10F200", 0x0FFF}, {"PIC16F877A", 0x3FFF}};
  for (const TStep &s : steps) {
    SCOPED_TRACE(s.Device);
    rig.Select(s.Device);
    EXPECT_EQ(w.LMDStatusBar_Files->Panel(0).toStdString(), " File: (no file loaded)");
    EXPECT_FALSE(StartsWith({w.State.WordImage.begin(), w.State.WordImage.end()}, Program(16, 3)));
    EXPECT_EQ(w.State.WordImage[0], s.Blank);  // erased
    EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();  // a device change asks nothing
    EXPECT_EQ(w.CurrentHexFile(), hex);  // and the file stays the one Reload loads
  }
  // Back on the PIC16F877A the form holds its defaults, not the file's
  // configuration, until the user reloads it.
  EXPECT_NE(config(), GoodConfig);
  w.SpeedButton_ReloadHEX->click();
  EXPECT_EQ(w.LMDStatusBar_Files->Panel(0).toStdString(), " File: " + hex);
  EXPECT_EQ(w.State.WordImage[0x1000], 0x1234);
  EXPECT_EQ(config(), GoodConfig);
  EXPECT_TRUE(rig.Presenter.Shown.empty()) << rig.LastText();

  // A read: the buffers hold the chip's contents (erased, here).
  EXPECT_EQ(w.RunOperation(TDeviceOp::Read), TOpResult::Completed) << rig.LastText();
  EXPECT_EQ(w.LMDStatusBar_Files->Panel(0).toStdString(), " File: (read from the PIC16F877A)");
  EXPECT_EQ(w.State.WordImage[0], 0x3FFF);
  // Reload brings the file back, and the panel with it.
  w.ReloadHex();
  EXPECT_EQ(w.LMDStatusBar_Files->Panel(0).toStdString(), " File: " + hex);
  // A read that does not complete leaves the buffers and the panel.
  TTervantoRig dead([&](TRegistry &r) {
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F877A"));
    r.WriteString("LastFile1", hex);
    r.WriteString("LastDevice1", "PIC16F877A|" + hex);
  }, true, [](TTervantoOptions &o) { o.SimulateTimeout = 30; });
  EXPECT_NE(dead.W->RunOperation(TDeviceOp::Read), TOpResult::Completed);
  EXPECT_EQ(dead.W->LMDStatusBar_Files->Panel(0).toStdString(), " File: " + hex);
  EXPECT_EQ(dead.W->State.WordImage[0x1000], 0x1234);
}

// A file with data outside the selected device: the window asks, naming
// the device and the first address outside it; Yes loads what fits and the
// file becomes current, No changes nothing.
TEST(TervantoHexLoad, LoadOnlyWhatFitsIsTheUsersChoice) {
  TTempDir dir;
  const std::string hex = dir.Write("877.hex", File877(0x2000, 1));  // every word of a PIC16F877A
  const std::string question =
      "\"" + hex + "\" holds data outside the PIC16F628A, first at address 0x1000 (word 0x0800).\r\nLoad only what fits?";
  for (TModalResult answer : {TModalResult::No, TModalResult::Yes}) {
    SCOPED_TRACE(answer == TModalResult::Yes ? "Yes" : "No");
    TTervantoRig rig([](TRegistry &r) { r.WriteInteger("PIC Index", DeviceIndexOf("PIC16F628A")); });
    const TShown before = Shown(rig);
    rig.Presenter.Answers = {answer};
    EXPECT_EQ(rig.W->OpenHexFile(hex), answer == TModalResult::Yes);
    ASSERT_EQ(rig.Presenter.Shown.size(), 1u);
    EXPECT_EQ(rig.Presenter.Shown[0].Text, question);
    EXPECT_EQ(rig.Presenter.Shown[0].Kind, TMsgKind::Confirmation);
    EXPECT_EQ(rig.Presenter.Shown[0].Buttons, unsigned(mbYes | mbNo));
    if (answer == TModalResult::No) {
      EXPECT_TRUE(Shown(rig) == before);
      EXPECT_EQ(before.Panel, " File: (no file loaded)");
      continue;
    }
    EXPECT_EQ(rig.W->LMDStatusBar_Files->Panel(0).toStdString(), " File: " + hex);
    EXPECT_EQ(rig.W->History.Entry(1), hex);
    EXPECT_TRUE(StartsWith({rig.W->State.WordImage.begin(), rig.W->State.WordImage.end()}, Program(0x800, 1)));
    EXPECT_EQ(rig.W->State.WordImage[0x2007], GoodConfig);
  }
}

// ------------------------------------------------------ the program itself

namespace {

struct TBatch {
  int Status = -1;
  std::string Out;
};

TBatch RunTervanto(std::vector<std::string> args) {
  args.insert(args.begin(), {TreeTervanto(), "--batch"});
  TBatch b;
  TRunOptions o;
  o.TimeoutSeconds = 300;
  b.Status = RunProgram(args, &b.Out, o);
  return b;
}

}  // namespace

// TERVANTO --batch refuses, with exit status 1 and the chip's file unchanged
// to the byte, every file that would cost a user a board: an empty file,
// one of only an end-of-file record, one cut short, a damaged one, a
// folder, a PIC18 file for a PIC16F877A and a PIC16F877A file for a
// PIC16F628A. A PIC18 file ended by Ctrl-Z is whole and is written, its
// extended linear address records read as the PIC18 forms read them.
TEST(TervantoBatch, FilesThatDoNotLoadWriteNothing) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips"), simulate = "--simulate=" + chips;
  // The chips hold programs of their own.
  const std::string own877 = dir.Write("own877.hex", File877(32, 11));
  const std::string own628 = dir.Write("own628.hex", Words(0, Program(32, 12)) + EndRecord);
  for (const auto &[file, device] : {std::pair{own877, "PIC16F877A"}, std::pair{own628, "PIC16F628A"}}) {
    const TBatch b = RunTervanto({simulate, "-w", "-f", file, "-p", device});
    ASSERT_EQ(b.Status, 0) << b.Out;
  }
  const std::string chip877 = chips + "/PIC16F877A.hex", chip628 = chips + "/PIC16F628A.hex";
  const std::map<std::string, std::string> kept = {{chip877, ReadFileBytes(chip877)}, {chip628, ReadFileBytes(chip628)}};

  std::string cut = File877(64, 2);
  cut.resize(cut.find(":02400E00"));
  const std::string damaged = Damaged(File877(64, 2));
  std::filesystem::create_directory(dir.File("folder.hex"));
  struct TCase {
    const char *Name, *File;
    std::string Text;  // written to File unless it is the folder
    const char *Device;
    std::vector<std::string> Ops;
    const char *Said;  // PATH the file's path
  } cases[] = {
      {"an empty file", "empty.hex", "", "PIC16F877A", {"-w", "-v"},
       "Error: \"PATH\": no data record: there is nothing to program"},
      {"only an end-of-file record", "eof.hex", EndRecord, "PIC16F877A", {"-e", "-w"},
       "Error: \"PATH\": no data record: there is nothing to program"},
      {"blank lines", "blank.hex", "\r\n\r\n\r\n", "PIC16F877A", {"-w"},
       "Error: \"PATH\": no data record: there is nothing to program"},
      {"no end-of-file record", "cut.hex", cut, "PIC16F877A", {"-w", "-v"},
       "Error: \"PATH\": no end-of-file record: the file may be cut short"},
      {"a wrong checksum", "damaged.hex", damaged, "PIC16F877A", {"-w", "-v"},
       "Error: Error at line 1 of \"PATH\": wrong checksum"},
      {"a folder", "folder.hex", "", "PIC16F877A", {"-w"}, "Error: \"PATH\" is a folder, not a HEX file"},
      {"a PIC18 file for a PIC16F877A", "pic18.hex", File18(true), "PIC16F877A", {"-w", "-v"},
       "Confirmation: \"PATH\" holds data outside the PIC16F877A, first at address 0x200000 (word 0x100000). Load "
       "only what fits?"},
      {"a PIC16F877A file for a PIC16F628A", "877.hex", File877(0x2000, 1), "PIC16F628A", {"-w", "-v"},
       "Confirmation: \"PATH\" holds data outside the PIC16F628A, first at address 0x1000 (word 0x0800). Load only "
       "what fits?"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string path = dir.File(c.File);
    if (!std::filesystem::is_directory(path)) dir.Write(c.File, c.Text);
    std::vector<std::string> args = {simulate, "-f", path, "-p", c.Device};
    args.insert(args.end(), c.Ops.begin(), c.Ops.end());
    const TBatch b = RunTervanto(args);
    EXPECT_EQ(b.Status, 1) << b.Out;
    std::string said = c.Said;
    said.replace(said.find("PATH"), 4, path);
    // A question's line names the answer the run took, and the run says
    // that it wrote nothing (the question stood alone on its line).
    const bool question = said.rfind("Confirmation: ", 0) == 0;
    if (question) said += " -> No";
    EXPECT_NE(b.Out.find(said + "\n"), std::string::npos) << b.Out;
    if (!std::filesystem::is_directory(path))
      EXPECT_NE(b.Out.find(BatchLine(TMsgKind::Error, FileNotLoadedText) + "\n"), std::string::npos) << b.Out;
    EXPECT_EQ(b.Out.find("SUCCESS"), std::string::npos) << b.Out;
    for (const auto &[chip, bytes] : kept) EXPECT_EQ(ReadFileBytes(chip), bytes) << chip;
  }

  // A PIC18 file ended by Ctrl-Z instead of an end-of-file record is whole;
  // its extended linear address record of four bytes gives the EEPROM's
  // upper address in its first two.
  const std::string ctrlZ = dir.Write("ctrlz.hex", File18(false) + Record(0, 4, {0x00, 0xF0, 0xAA, 0xBB}) +
                                                       Record(0, 0, {0x5A, 0xA5}) + "\x1A");
  const TBatch b = RunTervanto({simulate, "-w", "-v", "-f", ctrlZ, "-p", "PIC18F452"});
  EXPECT_EQ(b.Status, 0) << b.Out;
  EXPECT_NE(b.Out.find("Verification SUCCESS!"), std::string::npos) << b.Out;
  std::map<uint32_t, uint8_t> chip;
  ASSERT_TRUE(ParseHexText(ReadFileBytes(chips + "/PIC18F452.hex"), [&](uint32_t a, std::span<const uint8_t> bytes) {
                for (size_t i = 0; i < bytes.size(); ++i) chip[a + uint32_t(i)] = bytes[i];
              }).Good());
  EXPECT_EQ(chip[0], 0x55);
  EXPECT_EQ(chip[7], 0x34);
  EXPECT_EQ(chip[0x200007], 8);
  EXPECT_EQ(chip[0xF00001], 0xA5);
}
