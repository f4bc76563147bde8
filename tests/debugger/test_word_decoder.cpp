// The word decoder against gpdasm: every program word of both cores decodes
// to the instruction gpdasm names, and a HEX image becomes code records.
#include <gtest/gtest.h>

#include <sstream>

#include "DebuggerTestSupport.h"
#include "debugger/unCodeDecoder.h"
#include "debugger/unPic18Simulator.h"
#include "platform/NumberText.h"
#include "platform/StrUtils.h"

namespace {

// An Intel HEX text of the bytes from byte address Base on.
std::string HexText(const std::vector<uint8_t> &Bytes, uint32_t Base) {
  std::ostringstream out;
  int32_t upper = -1;
  auto record = [&](std::vector<uint8_t> r) {
    int sum = 0;
    for (uint8_t b : r) sum += b;
    r.push_back(uint8_t(-sum));
    out << ':';
    for (uint8_t b : r) out << IntToHex(b, 2);
    out << '\n';
  };
  for (size_t i = 0; i < Bytes.size(); i += 16) {
    const uint32_t address = Base + uint32_t(i);
    if (int32_t(address >> 16) != upper) {
      upper = int32_t(address >> 16);
      record({2, 0, 0, 4, uint8_t(upper >> 8), uint8_t(upper)});
    }
    std::vector<uint8_t> r = {uint8_t(std::min<size_t>(16, Bytes.size() - i)), uint8_t(address >> 8),
                              uint8_t(address), 0};
    for (size_t k = i; k < Bytes.size() && k < i + 16; ++k) r.push_back(Bytes[k]);
    record(r);
  }
  out << ":00000001FF\n";
  return out.str();
}

// gpdasm's mnemonic per byte address; lines without one (second words) are
// left out.
std::map<uint32_t, std::string> Disassemble(const TTempDir &Dir, const std::string &Processor,
                                            const std::string &Hex) {
  const std::string file = Dir.Write("words.hex", Hex);
  std::string out;
  EXPECT_EQ(RunProgram({"gpdasm", "-p", Processor, file}, &out), 0) << out;
  std::map<uint32_t, std::string> names;
  for (const std::string &line : SplitLines(out)) {
    std::istringstream words(line);
    std::string address, code, mnemonic;
    if (!(words >> address >> code >> mnemonic) || address.empty() || address.back() != ':') continue;
    auto a = TryTextToInt64("$" + address.substr(0, address.size() - 1));
    if (a) names[uint32_t(*a)] = UpperCase(mnemonic);
  }
  return names;
}

// gpdasm's name of a word against ours: a name of the family's table must
// be ours; any other (DW, DB, OPTION, TRIS, HALT, TRAP, ...) is DATA here.
bool SameInstruction(bool Pic18, int32_t Kind, const std::string &Theirs) {
  const std::string ours(InstrMnemonic(Pic18, Kind));
  if (ours == Theirs) return true;
  const int count = Pic18 ? int(p18KindCount) : int(p16KindCount);
  for (int k = 1; k < count; ++k)
    if (InstrMnemonic(Pic18, k) == Theirs) return false;
  return Kind == 0;
}

// Program memory of the device, in words: each HEX file holds at most this.
constexpr uint32_t Pic16Words = 0x2000, Pic18Words = 0x4000;

TEST(WordDecoder, EveryMidRangeWordAsGpdasmReadsIt) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  TTempDir dir;
  int mismatches = 0;
  for (uint32_t first = 0; first < 0x4000; first += Pic16Words) {
    std::vector<uint8_t> bytes;
    for (uint32_t w = first; w < first + Pic16Words; ++w) {
      bytes.push_back(uint8_t(w));
      bytes.push_back(uint8_t(w >> 8));
    }
    const auto names = Disassemble(dir, "p16f877a", HexText(bytes, 0));
    ASSERT_EQ(names.size(), Pic16Words);
    for (uint32_t w = first; w < first + Pic16Words && mismatches < 10; ++w) {
      const std::string &theirs = names.at(w - first);
      const int32_t kind = DecodePic16Word(uint16_t(w));
      bool same = SameInstruction(false, kind, theirs);
      // Don't-care bits gpdasm reads strictly: CLRW 0x0100-0x017F.
      if (kind == p16CLRW && (w & 0x3F80) == 0x0100) same = true;
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << IntToHex(w, 4) << ": gpdasm " << theirs << ", decoder " << InstrMnemonic(false, kind);
      }
    }
  }
}

TEST(WordDecoder, EveryPic18WordAsGpdasmReadsIt) {
  KOLVA_REQUIRE_PROGRAM("gpdasm");
  TTempDir dir;
  int mismatches = 0;
  // Each word followed by a NOP word, the second word of a two-word one;
  // every file within the device's program memory, so that gpdasm reads
  // every branch target as one.
  for (uint32_t first = 0; first < 0x10000; first += Pic18Words / 2) {
    std::vector<uint8_t> bytes;
    for (uint32_t w = first; w < first + Pic18Words / 2; ++w) {
      bytes.push_back(uint8_t(w));
      bytes.push_back(uint8_t(w >> 8));
      bytes.push_back(0x00);
      bytes.push_back(0xF0);
    }
    const auto names = Disassemble(dir, "p18f452", HexText(bytes, 0));
    for (uint32_t w = first; w < first + Pic18Words / 2 && mismatches < 10; ++w) {
      const auto it = names.find((w - first) * 4);
      ASSERT_NE(it, names.end()) << IntToHex(w, 4);
      const int32_t kind = DecodePic18Word(uint16_t(w));
      bool same = SameInstruction(true, kind, it->second);
      // A lone second word (0xFxxx) runs as NOP on the core.
      if (kind == p18NOP && (w & 0xF000) == 0xF000) same = true;
      if (!same) {
        ++mismatches;
        ADD_FAILURE() << IntToHex(w, 4) << ": gpdasm " << it->second << ", decoder " << InstrMnemonic(true, kind);
      }
    }
  }
}

TEST(WordDecoder, AHexImageBecomesCodeRecords) {
  TTempDir dir;
  // GOTO 0x20 (two words), a gap, MOVLW 5 at 0x20, a configuration byte.
  auto part = [](const std::string &text) { return text.substr(0, text.find(":00000001FF")); };
  const std::string hex = part(HexText({0x10, 0xEF, 0x00, 0xF0}, 0)) + part(HexText({0x05, 0x0E}, 0x20)) +
                          HexText({0x22}, 0x300001);
  TQOBFile image;
  std::string error;
  THexImageOptions options;
  options.Pic18 = true;
  options.MaxAddress = 0x7FFF;
  options.Device = "P18F452";
  options.SourceName = "image.hex";
  ASSERT_TRUE(HexToDebugImage(hex, options, image, error)) << error;
  ASSERT_EQ(image.Count(), 4);
  EXPECT_EQ(image[0]->Ints[0], 1003);
  EXPECT_EQ(image[1]->Ints[1], p18GOTO);
  EXPECT_EQ(image[1]->Strs[5], "EF10\tF000");
  EXPECT_EQ(image[2]->Ints[6], 0x20);
  EXPECT_EQ(image[2]->Strs[5], "0E05");
  EXPECT_EQ(image[3]->Strs[0], "image.hex");
  // The image runs: the loader and the simulator take it as a linked one.
  const std::string path = dir.File("image.dbg");
  ASSERT_EQ(image.SaveToFile(path), 0);
  TPic18Simulator sim(nullptr);
  sim.LoadDebugInfo(path);
  sim.Start();
  EXPECT_EQ(sim.PC, 0x20);
  EXPECT_EQ(sim.ExecuteInstruction(), 0);
  EXPECT_EQ(sim.Registers[0xFE8], 5);
}

TEST(WordDecoder, MalformedHexTextIsRefused) {
  const std::pair<const char *, const char *> cases[] = {
      {":0400000010EF00F0AD\n", "checksum"},
      {":0400000010EF00\n", "byte count"},
      {"0400000010EF00F0AC\n", "not a HEX record"},
      {":02000000GG0EF0\n", "hexadecimal"},
      {":020000070000F7\n", "record type"},
  };
  for (const auto &[text, message] : cases) {
    SCOPED_TRACE(text);
    TQOBFile image;
    std::string error;
    EXPECT_FALSE(HexToDebugImage(text, THexImageOptions(), image, error));
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(image.Count(), 0);
  }
}

}  // namespace
