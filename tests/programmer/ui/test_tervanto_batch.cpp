// The unattended program itself (TERVANTO --batch) on the simulated
// programmer: a read keeps what it read in the file --save names, written
// as the window's Save HEX writes it and only whole; a device that is not in
// the list and a file that is no regular file stop the run at the first
// error. Every chip file is compared byte for byte before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <span>

#include "TervantoRig.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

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

TRun Tervanto(const std::string &chips, std::vector<std::string> args) {
  args.insert(args.begin(), {KOLVA_TERVANTO, "--batch", "--simulate=" + chips});
  TRun r;
  TRunOptions o;
  o.TimeoutSeconds = 300;
  r.Status = RunProgram(args, &r.Out, o);
  return r;
}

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
TEST(TervantoUnattended, AReadIsSavedAsAHexFileOfTheDevice) {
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
TEST(TervantoUnattended, AReadThatCannotBeKeptRunsNothing) {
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
TEST(TervantoUnattended, ADeviceNotInTheListStopsAtTheFirstError) {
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
TEST(TervantoUnattended, ASpecialFileIsNoRegularFile) {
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
