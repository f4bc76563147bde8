// E2eCalibrationWord, built with kolva-build: the PIC12F629/675 and
// PIC16F630/676 keep their oscillator calibration value in the last word of
// their program memory, a RETLW the programmer leaves alone. gputils' linker
// scripts (the oracle) mark that word as the protected code region
// ".oscval"/"oscval". A program never gets it: its code ends on the word
// before; the HEX file holds no data for it (the last record stops short of
// it rather than padding it with 0x3FFF); and the ROM figures of the build
// count it neither used nor free (used + free = the program memory less
// that word). One word more than fits is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "E2eSupport.h"

namespace {

// What gputils' generic linker script of the part says: the words of
// program memory and the address of the calibration word (-1 none).
struct TLkrFacts {
  int ProgramWords = 0;
  int Calibration = -1;
};

bool ReadLkr(const std::string &Part, TLkrFacts &Facts) {
  std::ifstream in("/usr/share/gputils/lkr/" + Part + "_g.lkr");
  if (!in) return false;
  const std::regex codepage(R"(^\s*CODEPAGE\s+NAME=(\S+)\s+START=(0x[0-9A-Fa-f]+)\s+END=(0x[0-9A-Fa-f]+)(.*)$)",
                            std::regex::icase);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (!std::regex_search(line, m, codepage)) continue;
    const std::string name = m[1];
    const int start = std::stoi(m[2], nullptr, 16), end = std::stoi(m[3], nullptr, 16);
    if (start >= 0x2000) continue;
    Facts.ProgramWords = std::max(Facts.ProgramWords, end + 1);
    if ((name == ".oscval" || name == "oscval") && start == end) Facts.Calibration = start;
  }
  return Facts.ProgramWords > 0;
}

int Figure(const std::string &Output, const char *Name) {
  std::smatch m;
  if (!std::regex_search(Output, m, std::regex(std::string(Name) + "(\\d+)"))) return -1;
  return std::stoi(m[1]);
}

// The highest word address of program memory the HEX file holds code for
// (not the filler 0x3FFF of its last record); -1 when none.
int LastCodeWord(const std::string &HexFile) {
  const std::map<uint32_t, uint8_t> bytes = HexBytes(HexFile);
  int last = -1;
  for (const auto &[address, byte] : bytes) {
    if (address >= 2 * 0x2000 || address % 2 != 0) continue;
    auto high = bytes.find(address + 1);
    const int word = byte | (high == bytes.end() ? 0 : high->second << 8);
    if (word != 0x3FFF) last = std::max(last, int(address / 2));
  }
  return last;
}

std::string NopProgram(int Count) {
  std::ostringstream p;
  p << "program main;\nbegin\n  asm\n";
  for (int i = 0; i < Count; ++i) p << "    nop\n";
  p << "  end;\nend.\n";
  return p.str();
}

TEST(E2eCalibrationWord, NoProgramHasItAndTheFiguresDoNotCountItFree) {
  for (const char *device : {"P12F629", "P12F675", "P16F630", "P16F676"}) {
    SCOPED_TRACE(device);
    std::string part = std::string(device).substr(1);
    for (char &c : part) c = char(std::tolower(uint8_t(c)));
    TLkrFacts lkr;
    if (!ReadLkr(part, lkr)) GTEST_SKIP() << "gputils' linker scripts are not installed";
    ASSERT_GE(lkr.Calibration, 0) << "gputils marks no calibration word";
    ASSERT_EQ(lkr.Calibration, lkr.ProgramWords - 1);

    // A small program, then one that fills the program memory up to the
    // calibration word, then one word more.
    TTempDir small;
    const TE2eBuild a = BuildProgram(small, device, 4, NopProgram(10));
    ASSERT_EQ(a.Status, 0) << a.Output;
    const int lastA = LastCodeWord(a.HexFile);
    ASSERT_GT(lastA, 0);
    const int fill = 10 + (lkr.Calibration - 1 - lastA);
    for (const auto &[count, fits] : {std::pair<int, bool>{10, true}, {fill, true}, {fill + 1, false}}) {
      SCOPED_TRACE(std::to_string(count) + " NOPs");
      TTempDir dir;
      const TE2eBuild b = BuildProgram(dir, device, 4, NopProgram(count));
      if (!fits) {
        EXPECT_NE(b.Status, 0) << b.Output;
        EXPECT_NE(b.Output.find("Not enough ROM"), std::string::npos) << b.Output;
        continue;
      }
      ASSERT_EQ(b.Status, 0) << b.Output;
      const std::map<uint32_t, uint8_t> bytes = HexBytes(b.HexFile);
      EXPECT_EQ(bytes.count(2 * uint32_t(lkr.Calibration)), 0u) << "the HEX file writes the calibration word";
      EXPECT_EQ(bytes.count(2 * uint32_t(lkr.Calibration) + 1), 0u);
      if (count == fill) EXPECT_EQ(LastCodeWord(b.HexFile), lkr.Calibration - 1);
      // Free ROM is what code can still take: the words between the last
      // code word and the calibration word (the words between the reset
      // vector's jump and the interrupt vector take none), so none at all
      // in the program that one more word makes too large.
      const int used = Figure(b.Output, "Used ROM: "), free = Figure(b.Output, "Free ROM: ");
      ASSERT_GE(used, 0) << b.Output;
      ASSERT_GE(free, 0) << b.Output;
      EXPECT_EQ(free, lkr.Calibration - 1 - LastCodeWord(b.HexFile)) << b.Output;
      if (count == fill) EXPECT_EQ(free, 0) << b.Output;
      EXPECT_LE(used + free, lkr.ProgramWords - 1) << b.Output;
    }
  }
}

}  // namespace
