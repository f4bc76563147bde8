// How a build knows its own outputs, so that it replaces or removes nothing
// else: each kind that is judged by every byte (HEX and BIN file,
// line-address table, caller table), with files of many pieces of reading
// whose flaw lies at the start, far inside or at the end, judged alike from
// the bytes and from the file.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "TestSupport.h"
#include "compiler/unBuildOutputs.h"

namespace {

// N data records of 16 bytes, each line ended by Eol, then the end record.
std::string HexRecords(int N, const std::string &Eol = "\r\n") {
  std::string text;
  // Without its line end a record is 43 characters (9 of header, 32 data digits, 2 closing
  // digits), so with CR LF it takes 45 and record i starts at offset 45 * i. The cases below aim
  // their flaws by that stride, so a change of the record's length must be carried over to them.
  for (int i = 0; i < N; ++i) text += ":10000000" + std::string(32, 'A') + "F0" + Eol;
  return text + ":00000001FF" + Eol;
}

// Builds N pairs of an address and a line number, 8 bytes each. Only the last pair takes the two
// arguments, so a bad value there is found only by a check that reads to the end.
std::string Pairs(int N, int32_t LastAddress = 0x100, int32_t LastLine = 7) {
  std::string bytes;
  auto put = [&](int32_t value) {
    // Lowest byte first: 0x200000 becomes 00 00 20 00. The cast to unsigned lets a negative line
    // go through the same shifts, -1 giving four FF bytes.
    for (int k = 0; k < 4; ++k) bytes += char(uint32_t(value) >> (8 * k) & 0xFF);
  };
  for (int i = 0; i < N; ++i) {
    // With N = 5000 and the default, the addresses climb to 9996 and then drop to 0x100. That
    // table is expected to pass, so rising order is not part of the judgement.
    put(i == N - 1 ? LastAddress : 2 * i);
    put(i == N - 1 ? LastLine : i);
  }
  return bytes;
}

std::string CallTrees(int N) {
  std::string text;
  // The number of leading tabs is the call depth. Each tree runs 0, 1, 2, 1 and the next starts at
  // 0 again, so depth rises by one step at a time but may fall by more.
  for (int i = 0; i < N; ++i) text += "main\r\n\tWork" + std::to_string(i) + "\r\n\t\t_?mul_16\r\n\tdelay_ms\r\n";
  return text;
}

// Text is taken by value, so the sound original stays usable for the next case.
std::string With(std::string Text, size_t At, const std::string &Bytes) { return Text.insert(At, Bytes); }
std::string Changed(std::string Text, size_t At, char C) {
  // The length stays the same, so At must lie inside Text.
  Text[At] = C;
  return Text;
}

}  // namespace

TEST(BuildOutputs, EveryByteOfAnOutputIsJudged) {
  // The 40000 digits divide evenly into words of four; the case with 40002 leaves two over, which
  // is half a word.
  const std::string hex = HexRecords(2000), bin = std::string(40000, '3') + "\r\n", trees = CallTrees(2000);
  const struct {
    const char *What;
    TBuildOutput Kind;
    std::string Bytes;
    bool Looks;
  } cases[] = {
      {"HEX records, CR LF", TBuildOutput::HexFile, hex, true},
      {"HEX records, LF", TBuildOutput::HexFile, HexRecords(2000, "\n"), true},
      {"HEX records, CR", TBuildOutput::HexFile, HexRecords(2000, "\r"), true},
      {"HEX records with empty lines", TBuildOutput::HexFile, With(hex, 45 * 1000, "\r\n\r\n"), true},
      {"HEX: a note far inside", TBuildOutput::HexFile, With(hex, 45 * 1500, "notes\r\n"), false},
      {"HEX: a letter far inside a record", TBuildOutput::HexFile, Changed(hex, 45 * 1500 + 20, 'x'), false},
      {"HEX: a record an even number long", TBuildOutput::HexFile, With(hex, 45 * 1500 + 20, "A"), false},
      {"HEX: a record cut short at the end", TBuildOutput::HexFile, hex + ":00000001", false},
      {"HEX: no record at all", TBuildOutput::HexFile, "\r\n\r\n", false},
      {"BIN digits", TBuildOutput::BinFile, bin, true},
      {"BIN: no digits", TBuildOutput::BinFile, "\r\n", true},
      {"BIN: not ended by CR LF", TBuildOutput::BinFile, std::string(40000, '3'), false},
      {"BIN: ended by LF alone", TBuildOutput::BinFile, std::string(40000, '3') + "\n", false},
      {"BIN: digits of half a word", TBuildOutput::BinFile, std::string(40002, '3') + "\r\n", false},
      {"BIN: a line break far inside", TBuildOutput::BinFile, With(bin, 20000, "\r\n"), false},
      {"BIN: a letter far inside", TBuildOutput::BinFile, Changed(bin, 30001, 'g'), false},
      {"line-address pairs", TBuildOutput::LineTable, Pairs(5000), true},
      {"line-address table: last address beyond 0x1FFFFF", TBuildOutput::LineTable, Pairs(5000, 0x200000), false},
      {"line-address table: last line negative", TBuildOutput::LineTable, Pairs(5000, 0x100, -1), false},
      {"line-address table: a byte too many", TBuildOutput::LineTable, Pairs(5000) + '\0', false},
      {"caller trees", TBuildOutput::CallerTable, trees, true},
      {"caller trees, LF", TBuildOutput::CallerTable, "main\n\tWork1\n\n\t\tWork0\n", true},
      {"caller table: a level skipped far inside", TBuildOutput::CallerTable,
       CallTrees(1000) + "\t\t\tx\r\n" + CallTrees(1000), false},
      {"caller table: a space in a name far inside", TBuildOutput::CallerTable,
       CallTrees(1000) + "my notes\r\n" + CallTrees(1000), false},
      {"caller table: a line of tabs alone", TBuildOutput::CallerTable, trees + "\t\r\n", false},
      {"caller table: a root indented", TBuildOutput::CallerTable, "\tmain\r\n", false},
  };
  TTempDir dir;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the trace names
    // the one that failed.
    EXPECT_EQ(LooksLikeBuildOutput(c.Bytes, c.Kind), c.Looks);
    // Every case uses the same file name without an extension, so the verdict has to come from the
    // content and the kind passed in.
    EXPECT_EQ(BuildMayReplace(dir.Write("output", c.Bytes), c.Kind), c.Looks);
  }
}
