// The unattended program itself (TERVANTO --batch) on the simulated
// programmer: a read keeps what it read in the file --save names, written
// as the window's Save HEX writes it and only whole; a device that is not in
// the list and a file that is no regular file stop the run at the first
// error. Every chip file is compared byte for byte before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <span>

#include "TervantoRig.h"
#include "platform/NumberText.h"
#include "platform/SettingsFiles.h"
#include "platform/StrUtils.h"
#include "programmer/sim/unSimIcsp1214.h"
#include "TreePaths.h"

namespace fs = std::filesystem;

namespace {

using namespace hexfixture;

// A PIC16F877A file: program words, IDs, EEPROM bytes and a configuration
// word (HS oscillator, watchdog off).
std::string File877(uint16_t salt) {
  return Words(0, Program(300, salt)) + Words(0x2000, {1, 2, 3, 4}) + Words(0x2007, {0x3F3A}) +
         Words(0x2100, {0x11, 0x22, 0x33}) + EndRecord;
}

// A PIC18F4520 file: program bytes, IDs and EEPROM bytes.
std::string File4520() {
  std::vector<uint8_t> code(96);
  for (size_t i = 0; i < code.size(); ++i) code[i] = uint8_t(i * 13 + 1);
  std::string t = Record(0, 4, {0x00, 0x00});
  for (size_t i = 0; i < code.size(); i += 16)
    t += Record(uint32_t(i), 0, std::vector<uint8_t>(code.begin() + long(i), code.begin() + long(i + 16)));
  return t + Record(0, 4, {0x00, 0x20}) + Record(0, 0, {1, 2, 3, 4, 5, 6, 7, 8}) + Record(0, 4, {0x00, 0xF0}) +
         Record(0, 0, {0xA1, 0xB2, 0xC3}) + EndRecord;
}

// Address -> byte of a HEX file, as the reader places its data.
std::map<uint32_t, uint8_t> Bytes(const std::string &path) {
  std::map<uint32_t, uint8_t> m;
  const THexFileResult r = ReadHexFile(path, [&](uint32_t a, std::span<const uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) m[a + uint32_t(i)] = bytes[i];
  });
  EXPECT_TRUE(r.Good()) << path << ": " << r.Message;
  return m;
}

// Every address of `part` holds the same byte in `whole`.
::testing::AssertionResult Holds(const std::map<uint32_t, uint8_t> &whole, const std::map<uint32_t, uint8_t> &part) {
  for (const auto &[a, b] : part) {
    const auto it = whole.find(a);
    if (it == whole.end() || it->second != b)
      return ::testing::AssertionFailure() << "address 0x" << IntToHex(a, 6) << ": " << IntToHex(b, 2) << " expected, "
                                           << (it == whole.end() ? std::string("none") : IntToHex(it->second, 2));
  }
  return ::testing::AssertionSuccess();
}

struct TRun {
  int Status = -1;
  std::string Out;
};

// The program runs as an ordinary user, as its users run it: as root, as
// the user 65534 from a copy that user may start, the test's folders (the
// chips', the files', the settings') given to that user first.
TRun Tervanto(const std::string &chips, std::vector<std::string> args) {
  args.insert(args.begin(), {TOrdinaryUser::SharedCopy(TreeTervanto()), "--batch", "--simulate=" + chips});
  for (const char *folder : {"HOME", "XDG_CONFIG_HOME"})
    if (const char *v = std::getenv(folder)) TOrdinaryUser::Share(v);
  for (const std::string &a : args) TOrdinaryUser::Share(a.substr(a.rfind('=', a.find('/')) + 1));
  TRun r;
  TRunOptions o;
  o.TimeoutSeconds = 300;
  r.Status = RunProgram(TOrdinaryUser::AsUser(args), &r.Out, o);
  return r;
}

// The unattended runs need an ordinary user (see Tervanto).
class TervantoUnattended : public ::testing::Test {
protected:
  void SetUp() override { KOLVA_REQUIRE_ORDINARY_USER(); }
};

// Every file of the chips' folder and its bytes.
std::map<std::string, std::string> ChipFiles(const std::string &chips) {
  std::map<std::string, std::string> files;
  for (const auto &e : fs::directory_iterator(chips)) files[e.path().string()] = ReadFileBytes(e.path().string());
  return files;
}

// What the window's Save HEX writes after a Read of `device` from the chips
// of `chips`.
std::string SavedByTheWindow(const std::string &chips, const std::string &device, const std::string &file) {
  TTervantoRig rig({}, true, [&](TTervantoOptions &o) { o.SimulateDir = chips; });
  rig.Select(device);
  EXPECT_EQ(rig.W->RunOperation(TDeviceOp::Read), TOpResult::Completed) << rig.LastText();
  EXPECT_TRUE(rig.W->CurrentForm()->SaveHexFile(file).Good());
  return ReadFileBytes(file);
}

}  // namespace

// --batch -r --save=FILE writes what it read as a HEX file of the device,
// the window's Save HEX format; the read changes no chip. (A read used to
// throw its result away and exit 0.)
TEST_F(TervantoUnattended, AReadIsSavedAsAHexFileOfTheDevice) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  const struct {
    const char *Device;
    std::string Text;
  } devices[] = {{"PIC16F877A", File877(5)}, {"PIC18F4520", File4520()}};
  for (const auto &d : devices) {
    SCOPED_TRACE(d.Device);
    const std::string in = dir.Write(std::string(d.Device) + "-in.hex", d.Text);
    TRun r = Tervanto(chips, {"-w", "-v", "-f", in, "-p", d.Device});
    ASSERT_EQ(r.Status, 0) << r.Out;
    const auto before = ChipFiles(chips);

    const std::string out = dir.File(std::string(d.Device) + " read.hex");
    r = Tervanto(chips, {"-r", "-p", d.Device, "--save=" + out});
    EXPECT_EQ(r.Status, 0) << r.Out;
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(ChipFiles(chips), before);
    ASSERT_TRUE(fs::is_regular_file(out));
    // The program, IDs, EEPROM (and for the PIC16F877A the configuration
    // word) written before, read back.
    EXPECT_TRUE(Holds(Bytes(out), Bytes(in)));
    EXPECT_EQ(ReadFileBytes(out), SavedByTheWindow(chips, d.Device, dir.File("window.hex")));
  }
  // gpdasm reads the saved PIC16F877A file as that chip's program.
  if (!FindProgram("gpdasm").empty()) {
    std::string listing;
    EXPECT_EQ(RunProgram({"gpdasm", "-p", "p16f877a", dir.File("PIC16F877A read.hex")}, &listing), 0) << listing;
    for (uint16_t a : {0, 1, 299})
      EXPECT_NE(listing.find(LowerCase(IntToHex(a, 4)) + ":  " + LowerCase(IntToHex(Program(300, 5)[a], 4))),
                std::string::npos)
          << a << listing;
  }
}

// A read without --save is a bad argument; a --save that cannot be written
// stops the run before the programmer is touched; a save replaces an
// existing file only whole, and a read that fails writes no file.
TEST_F(TervantoUnattended, AReadThatCannotBeKeptRunsNothing) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  const std::string in = dir.Write("in.hex", File877(9));
  ASSERT_EQ(Tervanto(chips, {"-w", "-f", in, "-p", "PIC16F877A"}).Status, 0);
  const auto before = ChipFiles(chips);
  fs::create_directory(dir.File("folder.hex"));
  struct TCase {
    const char *Name;
    std::vector<std::string> Args;
    int Status;
    std::string Out;  // the whole output; "Usage" a bad-argument text
  } cases[] = {
      {"-r without --save", {"-e", "-r", "-p", "PIC16F877A"}, ExitBadArguments, "Usage"},
      {"a folder that does not exist", {"-r", "-p", "PIC16F877A", "--save=" + dir.File("gone/x.hex")}, ExitFailure,
       "Error: Can not write \"" + dir.File("gone/x.hex") + "\": the folder " + dir.File("gone") + " does not exist\n"},
      {"a folder", {"-e", "-r", "-p", "PIC16F877A", "--save=" + dir.File("folder.hex")}, ExitFailure,
       "Error: Can not write \"" + dir.File("folder.hex") + "\": it is a folder\n"},
      {"a device", {"-r", "-p", "PIC16F877A", "--save=/dev/null"}, ExitFailure,
       "Error: Can not write \"/dev/null\": it is a character device, not a regular file\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun r = Tervanto(chips, c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Out;
    if (c.Out == "Usage") {
      EXPECT_NE(r.Out.find("--batch with -r needs --save=FILE"), std::string::npos) << r.Out;
      EXPECT_NE(r.Out.find("Usage: TERVANTO"), std::string::npos) << r.Out;
    } else {
      EXPECT_EQ(r.Out, c.Out);
    }
    EXPECT_EQ(ChipFiles(chips), before);
    EXPECT_FALSE(fs::exists(dir.File("gone")));
    EXPECT_TRUE(fs::is_directory(dir.File("folder.hex")));
  }
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // An existing file is replaced by the whole read, nothing of it left.
  const std::string out = dir.Write("out.hex", std::string(200000, 'x'));
  TRun r = Tervanto(chips, {"-r", "-p", "PIC16F877A", "--save=" + out});
  EXPECT_EQ(r.Status, 0) << r.Out;
  EXPECT_EQ(ReadFileBytes(out).find('x'), std::string::npos);
  EXPECT_TRUE(Holds(Bytes(out), Bytes(in)));
  const std::string saved = ReadFileBytes(out);
  // A read that the link ends writes nothing: the file keeps the last
  // whole read.
  r = Tervanto(chips, {"--simulate-timeout=40", "-r", "-p", "PIC16F877A", "--save=" + out});
  EXPECT_EQ(r.Status, ExitFailure) << r.Out;
  EXPECT_EQ(ReadFileBytes(out), saved);
  r = Tervanto(chips, {"--simulate-timeout=40", "-r", "-p", "PIC16F877A", "--save=" + dir.File("never.hex")});
  EXPECT_EQ(r.Status, ExitFailure) << r.Out;
  EXPECT_FALSE(fs::exists(dir.File("never.hex")));
  EXPECT_EQ(ChipFiles(chips), before);
}

// A device that is not in the list ends the run at once with one line: no
// other device is selected, named or asked about, and no chip is touched.
// (The run used to go on with the device stored from the window, asking
// whether to load what fits into it.)
TEST_F(TervantoUnattended, ADeviceNotInTheListStopsAtTheFirstError) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  const std::string in = dir.Write("in.hex", File877(3));
  ASSERT_EQ(Tervanto(chips, {"-w", "-f", in, "-p", "PIC16F877A"}).Status, 0);
  ASSERT_EQ(Tervanto(chips, {"-e", "-p", "PIC10F200"}).Status, 0);
  {
    // The window chose the PIC10F200 last and loaded a file.
    TRegistry r;
    ASSERT_TRUE(r.OpenKey(SettingsKey, true));
    r.WriteInteger("PIC Index", DeviceIndexOf("PIC10F200"));
    r.WriteString("LastFile1", in);
  }
  const auto before = ChipFiles(chips);
  const struct {
    std::vector<std::string> Args;
  } cases[] = {
      {{"-w", "-v", "-f", in, "-p", "PIC99X1"}},
      {{"-e", "-p", "PIC99X1"}},
      {{"-w", "-f", dir.File("gone.hex"), "-p", "PIC99X1"}},  // the first error only
      {{"-r", "-p", "PIC99X1", "--save=" + dir.File("gone/x.hex")}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Args.front());
    const TRun r = Tervanto(chips, c.Args);
    EXPECT_EQ(r.Status, ExitFailure);
    EXPECT_EQ(r.Out, "Error: There is no device PIC99X1 in the device list.\n");
    EXPECT_EQ(ChipFiles(chips), before);
  }
}

// A special file as -f is said to be no regular file (it used to be
// reported as missing), and nothing runs.
TEST_F(TervantoUnattended, ASpecialFileIsNoRegularFile) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  ASSERT_EQ(Tervanto(chips, {"-w", "-f", dir.Write("in.hex", File877(4)), "-p", "PIC16F877A"}).Status, 0);
  const auto before = ChipFiles(chips);
  const std::string fifo = dir.File("build output.hex");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::pair<std::string, const char *> cases[] = {{"/dev/zero", "a character device"}, {fifo, "a FIFO"}};
  for (const auto &[file, kind] : cases) {
    SCOPED_TRACE(file);
    const TRun r = Tervanto(chips, {"-w", "-v", "-f", file, "-p", "PIC16F877A"});
    EXPECT_EQ(r.Status, ExitFailure);
    EXPECT_EQ(r.Out, "Error: \"" + file + "\" is " + kind + ", not a regular file\n");
    EXPECT_EQ(ChipFiles(chips), before);
  }
}

// ------------------------------------------------------------ calibration

namespace {

// A chip of `device` in the folder `chips`, as the factory made it with `f`.
void PlaceChip1214(const std::string &chips, const std::string &device, const TChipFactory1214 &f) {
  fs::create_directories(chips);
  TSimIcsp1214 chip(*FindDevice1214(device), f);
  ASSERT_TRUE(chip.SaveHexFile(chips + "/" + device + ".hex").Good());
}

// Word `address` of the chip file of `device`.
uint16_t ChipWord(const std::string &chips, const std::string &device, uint16_t address) {
  TSimIcsp1214 chip(*FindDevice1214(device));
  EXPECT_TRUE(chip.LoadHexFile(chips + "/" + device + ".hex").Good());
  return chip.Cell(address);
}

bool Says(const TRun &r, const std::string &text) { return r.Out.find(text) != std::string::npos; }

}  // namespace

// A write that the link leaves after the erase names the calibration values
// it read at the start, so that the user can write them back; the retry
// refuses to program the erased OSCCAL word back, and a read still backs
// the chip up as it is. Every chip file is compared byte for byte. (The
// message named neither value, and the retry wrote OSCCAL 3FFF and band-gap
// 3 and said "Verification SUCCESS!".)
TEST_F(TervantoUnattended, ALinkCutAfterTheEraseNamesTheCalibration) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips"), in = dir.Write("in.hex", Words(0, Program(40, 3)) + EndRecord);
  TChipFactory1214 f;
  f.OscCal676 = 0x3470;
  f.BandGap = 1;
  PlaceChip1214(chips, "PIC12F629", f);
  const std::string chip = chips + "/PIC12F629.hex", factory = ReadFileBytes(chip);
  // The packet after which the link dies: the first one that leaves the
  // chip erased, OSCCAL and all.
  TRun cut;
  bool lost = false;
  for (int n = 16; n <= 60 && !lost; n += 3) {
    std::ofstream(chip, std::ios::binary | std::ios::trunc) << factory;
    cut = Tervanto(chips, {"--simulate-timeout=" + std::to_string(n), "-w", "-v", "-f", in, "-p", "PIC12F629"});
    lost = ChipWord(chips, "PIC12F629", 0x3FF) == 0x3FFF;
  }
  ASSERT_TRUE(lost) << cut.Out;
  EXPECT_EQ(cut.Status, ExitFailure);
  EXPECT_TRUE(Says(cut, "Warning: Operation aborted The chip was erased, and the operation stopped before its "
                        "calibration was programmed back")) << cut.Out;
  EXPECT_TRUE(Says(cut, "The values read from it at the start: OSCCAL 3470, band-gap 1. To write them back, clear "
                        "\"OSCCAL and BANDGAP Protect\", enter them and write again.\n")) << cut.Out;

  const std::string erased = ReadFileBytes(chip);
  for (const std::vector<std::string> &ops : {std::vector<std::string>{"-w", "-v"}, {"-e", "-b"}}) {
    SCOPED_TRACE(ops.front());
    std::vector<std::string> args = ops;
    args.insert(args.end(), {"-f", in, "-p", "PIC12F629"});
    const TRun retry = Tervanto(chips, args);
    EXPECT_EQ(retry.Status, ExitFailure);
    EXPECT_TRUE(Says(retry, "Error: The OSCCAL value read from the device, 3FFF, is erased: the chip has lost its "
                            "calibration")) << retry.Out;
    EXPECT_FALSE(Says(retry, "SUCCESS") || Says(retry, "Device is Blank")) << retry.Out;
    EXPECT_EQ(ReadFileBytes(chip), erased);
  }
  const TRun backup = Tervanto(chips, {"-r", "-p", "PIC12F629", "--save=" + dir.File("backup.hex")});
  EXPECT_EQ(backup.Status, ExitSuccess) << backup.Out;
  EXPECT_EQ(Bytes(dir.File("backup.hex"))[0x7FE], 0xFF);
  EXPECT_EQ(ReadFileBytes(chip), erased);
}

// Read, verify and blank check write nothing: a chip whose OSCCAL word, or
// its backup, is no calibration instruction is read, backed up and
// verified as it is; an erase refuses it, naming the word it is, and every
// chip file stays as it was to the byte. (The operations that write
// nothing refused such a chip, and the message for a bad backup word named
// it "The OSCCAL value"; an erase cut on a PIC10F200 left both words
// erased, and the retry "-e -b" said "Device is Blank !".)
TEST_F(TervantoUnattended, AnInvalidOscCalWordIsReadAsItIs) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  struct TCase {
    const char *Device;
    uint16_t OscCal, Backup;
    const char *Said;
  } cases[] = {
      {"PIC12F629", 0x0123, 0, "Error: The OSCCAL value read from the device, 0123, is no calibration instruction"},
      {"PIC16F505", 0x0C26, 0x0456, "Error: The OSCCAL backup value read from the device, 0456, is no calibration instruction"},
      {"PIC10F200", 0x0FFF, 0x0FFF, "Error: The OSCCAL value read from the device, 0FFF, is erased"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    TChipFactory1214 f;
    f.OscCal676 = f.OscCal12 = c.OscCal;
    f.OscCalBackup12 = c.Backup;
    PlaceChip1214(chips, c.Device, f);
    const auto before = ChipFiles(chips);
    const std::string saved = dir.File(std::string(c.Device) + ".hex");
    TRun r = Tervanto(chips, {"-r", "-p", c.Device, "--save=" + saved});
    EXPECT_EQ(r.Status, ExitSuccess) << r.Out;
    // The OSCCAL word as the chip holds it (a saved file holds no backup
    // word).
    const uint16_t osc = FindDevice1214(c.Device)->OscCalAddress;
    auto file = Bytes(saved);
    EXPECT_EQ(file[2u * osc] | file[2u * osc + 1] << 8, c.OscCal);
    r = Tervanto(chips, {"-v", "-f", saved, "-p", c.Device});
    EXPECT_EQ(r.Status, ExitSuccess) << r.Out;
    EXPECT_TRUE(Says(r, "Verification SUCCESS!")) << r.Out;
    r = Tervanto(chips, {"-b", "-p", c.Device});
    EXPECT_FALSE(Says(r, "OSCCAL")) << r.Out;
    EXPECT_EQ(ChipFiles(chips), before);
    r = Tervanto(chips, {"-e", "-b", "-p", c.Device});
    EXPECT_EQ(r.Status, ExitFailure);
    EXPECT_TRUE(Says(r, c.Said)) << r.Out;
    EXPECT_FALSE(Says(r, "Device is Blank")) << r.Out;
    EXPECT_EQ(ChipFiles(chips), before);
  }
}

// ------------------------------------------------------------ protection

// `-w -v` of a file that protects the chip (made by gpasm) ends in success
// when the chip holds the file: the write verifies before the protection
// takes effect, and the verify compares what the protection leaves
// readable and says what it did not compare. The chip file holds the file's
// program and EEPROM to the byte. Over the 14-bit, 12-bit and both PIC18
// templates' forms. (A PIC16F877A file with _CP_ALL gave "Differences
// found ! - Program: 8192 Error(s)", exit 1.)
TEST_F(TervantoUnattended, AFileThatProtectsTheChipVerifies) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  struct TCase {
    const char *Device, *Source, *Uncompared;
  } cases[] = {
      {"PIC16F877A",
       "\tprocessor 16f877a\n\tinclude <p16f877a.inc>\n"
       "\t__config _CP_ALL & _CPD_ON & _HS_OSC & _WDT_OFF & _LVP_OFF\n"
       "\torg 0\nstart\tmovlw 0x55\n\tmovwf PORTB\n\tgoto start\n\torg 0x1FF0\n\tdw 0x1234, 0x2345\n"
       "\torg 0x2100\n\tde 1, 2, 3\n\tend\n",
       "Not compared: program memory 0000h-1FFFh and the EEPROM."},
      {"PIC10F200",
       "\tprocessor 10f200\n\tinclude <p10f200.inc>\n\t__config _CP_ON & _WDT_OFF & _MCLRE_OFF\n"
       "\torg 0\nstart\tmovlw 0x55\n\tmovwf GPIO\n\tgoto start\n\torg 0x80\n\tdw 0x123\n\tend\n",
       "Not compared: program memory 0040h-00FFh."},
      {"PIC18F4520",
       "\tprocessor 18f4520\n\tinclude <p18f4520.inc>\n"
       "\tconfig OSC=HS, WDT=OFF, LVP=OFF, CP0=ON, CP1=ON, CP2=ON, CP3=ON, CPB=ON, CPD=ON\n"
       "\torg 0\nstart\tmovlw 0x55\n\tmovwf PORTB, A\n\tbra start\n\torg 0x7FF0\n\tdw 0x1234, 0x2345\n"
       "\torg 0xF00000\n\tde 1, 2, 3\n\tend\n",
       "Not compared: program memory 000000h-007FFFh and the EEPROM."},
      {"PIC18F452",
       "\tprocessor 18f452\n\tinclude <p18f452.inc>\n"
       "\tconfig OSC=HS, WDT=OFF, LVP=OFF, CP1=ON, CPD=ON\n"
       "\torg 0\nstart\tmovlw 0x55\n\tmovwf PORTB, A\n\tbra start\n\torg 0x2100\n\tdw 0x1234\n"
       "\torg 0xF00000\n\tde 1, 2, 3\n\tend\n",
       "Not compared: program memory 002000h-003FFFh and the EEPROM."},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    const std::string source = dir.Write(std::string(c.Device) + ".asm", c.Source);
    const std::string hex = dir.File(std::string(c.Device) + ".hex");
    std::string out;
    ASSERT_EQ(RunProgram({"gpasm", "-q", "-o", hex, source}, &out), 0) << out;
    const TRun r = Tervanto(chips, {"-w", "-v", "-f", hex, "-p", c.Device});
    EXPECT_EQ(r.Status, ExitSuccess) << r.Out;
    EXPECT_TRUE(Says(r, "Verification SUCCESS! " + std::string(c.Uncompared))) << r.Out;
    // The chip holds the file's program and EEPROM (its configuration in
    // the bits the chip implements).
    auto file = Bytes(hex);
    std::erase_if(file, [](const auto &b) {
      return (b.first >= 0x400E && b.first < 0x4012) || (b.first >= 0x1FFE && b.first < 0x2000) ||
             (b.first >= 0x300000 && b.first < 0x300010);
    });
    EXPECT_TRUE(Holds(Bytes(chips + "/" + c.Device + ".hex"), file));
    // A read of the protected chip says what the protection kept from it.
    const auto before = ChipFiles(chips);
    const TRun read = Tervanto(chips, {"-r", "-p", c.Device, "--save=" + dir.File("read.hex")});
    EXPECT_EQ(read.Status, ExitSuccess) << read.Out;
    std::string hidden = c.Uncompared;
    hidden.replace(0, std::string("Not compared: ").size(), "Warning: Not read: ");
    EXPECT_TRUE(Says(read, hidden.substr(0, hidden.size() - 1) + ". The chip's code protection keeps it from being read"))
        << read.Out;
    EXPECT_EQ(ChipFiles(chips), before);
  }
}

// ------------------------------------------------------- shared settings

// Two unattended runs at once, each loading files of its own, many times:
// the history holds every file of both (each run adds to what the other
// stored), and the registry file only what the two wrote. A HEX file in a
// folder whose name holds a line break adds no key or section.
TEST_F(TervantoUnattended, TwoRunsAtOnceKeepEachOthersHistory) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  const std::string hex = File877(7);
  std::vector<std::string> files[2];
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < 5; ++i) files[p].push_back(dir.Write("run" + std::to_string(p) + "-" + std::to_string(i) + ".hex", hex));
  std::vector<pid_t> pids;
  for (int p = 0; p < 2; ++p) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int bad = 0;
      for (const std::string &f : files[p])
        bad += Tervanto(chips + std::to_string(p), {"-v", "-f", f, "-p", "PIC16F877A"}).Status == -1;
      _exit(bad);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string reg = folders.ConfigHome() + "/kolva/registry.ini";
  struct stat owner {};
  ASSERT_EQ(::stat(reg.c_str(), &owner), 0);
  if (::geteuid() == 0) EXPECT_EQ(owner.st_uid, 65534u) << "the runs did not run as an ordinary user";
  const std::string text = ReadFileBytes(reg);
  for (int p = 0; p < 2; ++p)
    for (const std::string &f : files[p]) EXPECT_NE(text.find("=" + f + "\r\n"), std::string::npos) << f << "\n" << text;

  const std::string evil = dir.File("a\n[Software\\Quillmark\\Quirendo]\n@=/tmp/evil\n");
  fs::create_directories(evil);
  const std::string bad = dir.Write(evil.substr(dir.Path().size() + 1) + "/x.hex", hex);
  const TRun r = Tervanto(chips, {"-v", "-f", bad, "-p", "PIC16F877A"});
  EXPECT_NE(r.Out.find("its name holds a line break"), std::string::npos) << r.Out;
  const std::string after = ReadFileBytes(reg);
  EXPECT_EQ(after.find("Quirendo"), std::string::npos) << after;
  EXPECT_EQ(after.find("evil"), std::string::npos) << after;
}

// A registry file or a chip file that is a FIFO or a link to a device is
// said once and the run goes on; nothing waits on it and it stays as it is.
TEST_F(TervantoUnattended, AFifoInPlaceOfASettingsOrChipFileIsSaid) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  fs::create_directories(chips);
  const std::string fifoChip = chips + "/PIC16F877A.hex";
  ASSERT_EQ(::mkfifo(fifoChip.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", (chips + "/PIC18F4520.hex").c_str()), 0);
  fs::create_directories(folders.ConfigHome() + "/kolva");
  const std::string reg = folders.ConfigHome() + "/kolva/registry.ini";
  ASSERT_EQ(::mkfifo(reg.c_str(), 0600), 0);
  const std::string in = dir.Write("in.hex", File877(3));
  TRun r = Tervanto(chips, {"-w", "-f", in, "-p", "PIC16F877A"});
  ASSERT_NE(r.Status, -1) << "the run waited on a FIFO";
  EXPECT_NE(r.Out.find(SettingsNotSavedText(reg, "it is a FIFO, not a regular file")), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("\"" + fifoChip + "\" is a FIFO, not a regular file"), std::string::npos) << r.Out;
  r = Tervanto(chips, {"-r", "-p", "PIC18F4520", "--save=" + dir.File("out.hex")});
  ASSERT_NE(r.Status, -1) << "the run waited on a device";
  EXPECT_NE(r.Out.find("is a character device, not a regular file"), std::string::npos) << r.Out;
  struct stat st {};
  ASSERT_EQ(::lstat(fifoChip.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(::lstat(reg.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// ------------------------------------------------------------ joined files

// Two files of the assembler joined with cat, an application and a boot
// block (the EEPROM data with it), each ending with its end-of-file record:
// `-w -v` writes both to the chip. (The chip held only the first file, and
// the verify said SUCCESS.)
TEST_F(TervantoUnattended, FilesJoinedWithCatAreWrittenWhole) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  struct TCase {
    const char *Device, *App, *Boot;
  } cases[] = {
      {"PIC16F877A",
       "\tprocessor 16f877a\n\tinclude <p16f877a.inc>\n\t__config _HS_OSC & _WDT_OFF & _LVP_OFF\n"
       "\torg 0\nstart\tmovlw 0x55\n\tmovwf PORTB\n\tgoto start\n\tend\n",
       "\tprocessor 16f877a\n\tinclude <p16f877a.inc>\n"
       "\torg 0x1F00\n\tmovlw 0xAA\n\treturn\n\torg 0x2100\n\tde 1, 2, 3\n\tend\n"},
      {"PIC18F452",
       "\tprocessor 18f452\n\tinclude <p18f452.inc>\n\tconfig OSC=HS, WDT=OFF, LVP=OFF\n"
       "\torg 0\nstart\tmovlw 0x55\n\tmovwf PORTB, A\n\tbra start\n\tend\n",
       "\tprocessor 18f452\n\tinclude <p18f452.inc>\n"
       "\torg 0x7F00\n\tmovlw 0xAA\n\treturn\n\torg 0xF00000\n\tde 1, 2, 3\n\tend\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    const std::string app = dir.Write("app.asm", c.App), boot = dir.Write("boot.asm", c.Boot);
    const std::string appHex = dir.File("app.hex"), bootHex = dir.File("boot.hex");
    std::string out;
    ASSERT_EQ(RunProgram({"gpasm", "-q", "-o", appHex, app}, &out), 0) << out;
    ASSERT_EQ(RunProgram({"gpasm", "-q", "-o", bootHex, boot}, &out), 0) << out;
    const std::string joined = dir.Write("joined.hex", ReadFileBytes(appHex) + ReadFileBytes(bootHex));
    const TRun r = Tervanto(chips, {"-w", "-v", "-f", joined, "-p", c.Device});
    EXPECT_EQ(r.Status, ExitSuccess) << r.Out;
    EXPECT_TRUE(Says(r, "Verification SUCCESS!")) << r.Out;
    const auto chip = Bytes(chips + "/" + c.Device + ".hex");
    auto code = Bytes(appHex);
    std::erase_if(code, [](const auto &b) { return (b.first >= 0x400E && b.first < 0x4012) || b.first >= 0x300000; });
    EXPECT_TRUE(Holds(chip, code));
    EXPECT_TRUE(Holds(chip, Bytes(bootHex)));  // the boot block and the EEPROM
  }
}

// ------------------------------------------------ configuration written otherwise

// A file whose configuration a write changes says so on loading, after the
// write and in the verify, which is then no plain success: the assembler's
// OSC=RC on the PIC18F1320 (FOSC 1100, written 1111, the same oscillator),
// and a PIC16F877A file that clears the unimplemented bits 5-4 that the
// form writes as 1. (Both were written otherwise, and the verify said
// "Verification SUCCESS!" alone.)
TEST_F(TervantoUnattended, ConfigurationWrittenOtherwiseIsSaid) {
  KOLVA_REQUIRE_PROGRAM("gpasm");
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string chips = dir.File("chips");
  const std::string source = dir.Write("rc.asm",
                                       "\tprocessor 18f1320\n\tinclude <p18f1320.inc>\n\tconfig OSC=RC, WDT=OFF, LVP=OFF\n"
                                       "\torg 0\nstart\tbra start\n\tend\n");
  const std::string rc = dir.File("rc.hex");
  std::string out;
  ASSERT_EQ(RunProgram({"gpasm", "-q", "-o", rc, source}, &out), 0) << out;
  const std::string forced = dir.Write("forced.hex", ":06000000553086000028C7\r\n:02400E000A3F67\r\n:00000001FF\r\n");
  struct TCase {
    const char *Device;
    std::string File;
    const char *Bits;
  } cases[] = {
      {"PIC18F1320", rc, "address 300001h, bits 03h: file 00h, written 03h."},
      {"PIC16F877A", forced, "address 2007h, bits 0030h: file 0000h, written 0030h."},
  };
  const std::string note = "The file sets configuration bits that this device's form writes otherwise (it forces "
                           "them or has no control for them): ";
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Device);
    const TRun r = Tervanto(chips, {"-w", "-v", "-f", c.File, "-p", c.Device});
    EXPECT_EQ(r.Status, ExitSuccess) << r.Out;
    EXPECT_TRUE(Says(r, "Warning: " + note + c.Bits)) << r.Out;                                 // the load
    EXPECT_TRUE(Says(r, "Warning: The device is written. " + note + c.Bits)) << r.Out;          // the write
    EXPECT_TRUE(Says(r, "Warning: There is no differences. Verification SUCCESS! " + note + c.Bits)) << r.Out;
    EXPECT_FALSE(Says(r, "Information: There is no differences.")) << r.Out;
  }
}

// A PIC16 file (words 2804h, 3FFFh) written to a PIC10F200, whose words are
// 12 bits wide: the load and the write say which words the chip holds cut
// and how, and the unattended run fails before its verify. (The words were
// masked without a word and the verify said "Verification SUCCESS!".)
TEST_F(TervantoUnattended, WordsWiderThanTheDevicesWordFailTheRun) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string pic16 = dir.Write("pic16.hex", ":060000000428FF3F25006B\r\n:00000001FF\r\n");
  const std::string note = "The file holds 2 words wider than the PIC10F200's 12-bit word, which are cut to 12 bits in "
                           "the buffer and written so (word 0000h: file 2804h, written 0804h; word 0001h: file 3FFFh, "
                           "written 0FFFh). It may be a file for another device.";
  const TRun r = Tervanto(dir.File("chips"), {"-w", "-v", "-f", pic16, "-p", "PIC10F200"});
  EXPECT_EQ(r.Status, ExitFailure) << r.Out;
  EXPECT_TRUE(Says(r, "Warning: " + note)) << r.Out;
  EXPECT_TRUE(Says(r, "Warning: The device is written. " + note)) << r.Out;
  EXPECT_FALSE(Says(r, "Verification SUCCESS!")) << r.Out;
}

// A configuration word wider than the device's word (3FEBh for a 12-bit
// PIC10F200 or PIC12F508, FF7Ah for a PIC16F877A): the load and the write
// say it as they say wider program words, and the unattended run fails
// before its verify. (The word was written cut, 0FEBh or 3F7Ah, and the
// verify said "Verification SUCCESS!" with exit 0.)
TEST_F(TervantoUnattended, AConfigurationWordWiderThanTheDevicesWordFailsTheRun) {
  TUserFoldersScope folders;
  TTempDir dir;
  const struct {
    const char *Device, *File, *Note;
  } cases[] = {
      {"PIC10F200", ":02000000040AF0\r\n:021FFE00EB3FB7\r\n:00000001FF\r\n",
       "The file holds 1 word wider than the PIC10F200's 12-bit word, which is cut to 12 bits in the buffer and "
       "written so (configuration word 0FFFh: file 3FEBh, written 0FEBh). It may be a file for another device."},
      {"PIC12F508", ":02000000040AF0\r\n:021FFE00EB3FB7\r\n:00000001FF\r\n",
       "The file holds 1 word wider than the PIC12F508's 12-bit word, which is cut to 12 bits in the buffer and "
       "written so (configuration word 0FFFh: file 3FEBh, written 0FEBh). It may be a file for another device."},
      {"PIC16F877A", ":020000000428D2\r\n:02400E007AFF37\r\n:00000001FF\r\n",
       "The file holds 1 word wider than the PIC16F877A's 14-bit word, which is cut to 14 bits in the buffer and "
       "written so (configuration word 2007h: file FF7Ah, written 3F7Ah). It may be a file for another device."},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.Device);
    const std::string file = dir.Write(std::string(c.Device) + ".hex", c.File);
    const TRun r = Tervanto(dir.File(std::string("chips-") + c.Device), {"-w", "-v", "-f", file, "-p", c.Device});
    EXPECT_EQ(r.Status, ExitFailure) << r.Out;
    EXPECT_TRUE(Says(r, std::string("Warning: ") + c.Note)) << r.Out;
    EXPECT_TRUE(Says(r, std::string("Warning: The device is written. ") + c.Note)) << r.Out;
    EXPECT_FALSE(Says(r, "Verification SUCCESS!")) << r.Out;
    // A verify alone of the chip written so: it holds what was written,
    // which is not the file, so the verify fails and says it. (It said
    // "Verification SUCCESS!" and ended with status 1.)
    const TRun v = Tervanto(dir.File(std::string("chips-") + c.Device), {"-v", "-f", file, "-p", c.Device});
    EXPECT_EQ(v.Status, ExitFailure) << v.Out;
    EXPECT_TRUE(Says(v, "Error: Verification FAILED! The chip holds what was written, which is not the file: the "
                        "file's words are wider than the device's. " +
                            std::string(c.Note)))
        << v.Out;
    EXPECT_FALSE(Says(v, "SUCCESS")) << v.Out;
  }
}
