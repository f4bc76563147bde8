// Replays every committed corpus input and saved crash input of every fuzz
// target (tests/fuzz/corpus/<target>/, tests/fuzz/crashes/<target>/)
// through the target's step, as the libFuzzer targets run them. A failed
// check of a step aborts with the input printed; the sanitizers of the test
// build watch the rest. Longer runs: see tests/README.md ("Fuzzing").
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "FuzzTargets.h"

namespace kolvafuzz {
// The test's name shows the target's name rather than its bytes.
void PrintTo(const TTarget &Target, std::ostream *Out) { *Out << Target.Name; }
}  // namespace kolvafuzz

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> Inputs(const fs::path &Folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(Folder, ec)) return files;
  for (const auto &e : fs::directory_iterator(Folder))
    if (e.is_regular_file() && e.path().filename().string().front() != '.') files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<kolvafuzz::TTarget> {};

TEST_P(FuzzReplay, CorpusAndCrashInputs) {
  const kolvafuzz::TTarget &target = GetParam();
  const fs::path root = KOLVA_TEST_DIR;
  const std::vector<fs::path> corpus = Inputs(root / "corpus" / target.Name);
  const std::vector<fs::path> crashes = Inputs(root / "crashes" / target.Name);
  EXPECT_FALSE(corpus.empty()) << "no corpus for " << target.Name;
  for (const auto *list : {&corpus, &crashes})
    for (const fs::path &file : *list) {
      SCOPED_TRACE(file.string());
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      target.Step(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kolvafuzz::Targets),
                         [](const ::testing::TestParamInfo<kolvafuzz::TTarget> &info) {
                           return std::string(info.param.Name);
                         });

}  // namespace
