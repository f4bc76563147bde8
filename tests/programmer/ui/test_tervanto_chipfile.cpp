// The simulated chip's file: an unattended write whose chip cannot be saved
// has lost what it wrote, and must fail (exit status 1, no success line),
// whether the file is a folder, the chips' folder is a file, or the folder
// may not be written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "platform/NumberText.h"
#include "TreePaths.h"

namespace fs = std::filesystem;

namespace {

// A HEX file of `n` PIC16F877A program words from address 0, each its own
// address plus 5, written by hand.
std::string SmallProgram(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; i += 4) {
    std::string data;
    unsigned sum = 0;
    size_t count = 0;
    for (size_t k = i; k < n && k < i + 4; ++k, count += 2) {
      const unsigned w = unsigned((k + 5) & 0x3FFF);
      data += IntToHex(w & 0xFF, 2) + IntToHex(w >> 8, 2);
      sum += (w & 0xFF) + (w >> 8);
    }
    const unsigned address = unsigned(2 * i);
    sum += unsigned(count) + (address >> 8) + (address & 0xFF);
    out += ":" + IntToHex(count, 2) + IntToHex(address, 4) + "00" + data + IntToHex((0x100 - (sum & 0xFF)) & 0xFF, 2) +
           "\n";
  }
  return out + ":00000001FF\n";
}

struct TBatchRun {
  int Status = -1;
  std::string Output;
};

TBatchRun WriteAndVerify(const std::string &chips, const std::string &hex, bool asNobody = false) {
  TBatchRun r;
  TRunOptions options;
  options.Env = {{"QT_QPA_PLATFORM", "offscreen"}};
  options.TimeoutSeconds = 120;
  options.AsNobody = asNobody;
  r.Status = RunProgram({TreeTervanto(), "--batch", "--simulate=" + chips, "-w", "-v", "-f", hex, "-p", "PIC16F877A"},
                        &r.Output, options);
  return r;
}

const char *const Success = "Verification SUCCESS!";
const char *const NotSaved = "The simulated chip could not be saved";

}  // namespace

TEST(TervantoChipFile, AWriteWhoseChipCannotBeSavedFails) {
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string hex = dir.Write("a.hex", SmallProgram(40));

  // A folder that takes the file: the write and its verification succeed.
  {
    const TBatchRun r = WriteAndVerify(dir.File("chips"), hex);
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_NE(r.Output.find(Success), std::string::npos) << r.Output;
    EXPECT_TRUE(fs::is_regular_file(dir.File("chips/PIC16F877A.hex")));
  }
  // The chip's file is a folder.
  {
    fs::create_directories(dir.File("folderchip/PIC16F877A.hex"));
    const TBatchRun r = WriteAndVerify(dir.File("folderchip"), hex);
    EXPECT_EQ(r.Status, 1) << r.Output;
    EXPECT_EQ(r.Output.find(Success), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(NotSaved), std::string::npos) << r.Output;
    EXPECT_TRUE(fs::is_directory(dir.File("folderchip/PIC16F877A.hex")));
  }
  // The chips' folder is a file.
  {
    dir.Write("plainfile", "not a folder\n");
    const TBatchRun r = WriteAndVerify(dir.File("plainfile"), hex);
    EXPECT_EQ(r.Status, 1) << r.Output;
    EXPECT_EQ(r.Output.find(Success), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find(NotSaved), std::string::npos) << r.Output;
    EXPECT_EQ(ReadFileBytes(dir.File("plainfile")), "not a folder\n");
  }
}

// A chips' folder the user may not write into: run as "nobody", whom the
// folder's modes hold to (root is not).
TEST(TervantoChipFile, AReadOnlyChipFolderFailsTheWrite) {
  if (!CanRunAsNobody()) GTEST_SKIP() << NobodyReason() << ": the folder cannot be made read-only";
  TUserFoldersScope folders;
  TTempDir dir;
  const std::string hex = dir.Write("a.hex", SmallProgram(40));
  const std::string chips = dir.File("chips");
  fs::create_directories(chips);
  GiveToNobody(folders.Root());
  GiveToNobody(dir.Path());
  ASSERT_EQ(::chmod(chips.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  const TBatchRun r = WriteAndVerify(chips, hex, true);
  EXPECT_EQ(r.Status, 1) << r.Output;
  EXPECT_EQ(r.Output.find(Success), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find(NotSaved), std::string::npos) << r.Output;
  EXPECT_TRUE(fs::is_empty(chips));
  ::chmod(chips.c_str(), 0755);
}

// A chip file that cannot be read is said once per run, though the chip is
// placed both when the device is selected and when the programmer connects
// (it used to be said twice); the run leaves the file as it was.
TEST(TervantoChipFile, AnUnreadableChipFileIsSaidOnce) {
  TUserFoldersScope folders;
  TTempDir dir;
  fs::create_directories(dir.File("chips"));
  const std::string damaged = ":0400000001\n";
  const std::string chip = dir.Write("chips/PIC16F877A.hex", damaged);
  TRunOptions options;
  options.Env = {{"QT_QPA_PLATFORM", "offscreen"}};
  options.TimeoutSeconds = 120;
  std::string out;
  const int status =
      RunProgram({TreeTervanto(), "--batch", "--simulate=" + dir.File("chips"), "-b", "-p", "PIC16F877A"}, &out, options);
  EXPECT_EQ(status, 0) << out;
  const std::string said = "Warning: The simulated chip's file " + chip + " could not be read; the chip starts erased.\n";
  EXPECT_EQ(out, said + "Information: Device is Blank !\n");
  EXPECT_EQ(ReadFileBytes(chip), damaged);
}
