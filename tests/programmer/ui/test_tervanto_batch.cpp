// The unattended program itself (TERVANTO --batch) on the simulated
// programmer: a device that is not in the list and a file that is no
// regular file stop the run at the first error. Every chip file is compared
// byte for byte before and after.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "TervantoRig.h"
#include "platform/NumberText.h"

namespace fs = std::filesystem;

namespace {

// An Intel HEX record, written without the program's own writer.
std::string Record(uint32_t address, uint8_t type, const std::vector<uint8_t> &data) {
  unsigned sum = unsigned(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
  std::string out = ":" + IntToHex(data.size(), 2) + IntToHex(address & 0xFFFF, 4) + IntToHex(type, 2);
  for (uint8_t b : data) {
    out += IntToHex(b, 2);
    sum += b;
  }
  return out + IntToHex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
}
const std::string EndRecord = ":00000001FF\r\n";

// Records of 14-bit words from word address `at`, low byte first.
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

std::vector<uint16_t> Program(size_t n, uint16_t salt) {
  std::vector<uint16_t> w(n);
  for (size_t i = 0; i < n; ++i) w[i] = uint16_t((i * 7 + salt) & 0x3FFF);
  return w;
}

// A PIC16F877A file: program words, IDs, EEPROM bytes and a configuration
// word (HS oscillator, watchdog off).
std::string File877(uint16_t salt) {
  return Words(0, Program(300, salt)) + Words(0x2000, {1, 2, 3, 4}) + Words(0x2007, {0x3F3A}) +
         Words(0x2100, {0x11, 0x22, 0x33}) + EndRecord;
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

}  // namespace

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
