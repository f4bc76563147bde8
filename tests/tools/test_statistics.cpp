// The statistics window's data: listing, counts, routine sizes, register
// lists, call tree and routine details of small debug images.
#include <gtest/gtest.h>

#include "StatsFixture.h"
#include "TestSupport.h"
#include "tools/unStatsData.h"

namespace {

// A PIC16 image: a GOTO to main at 4, a one-instruction routine, main with
// a two-word-looking code text, variables of the program and the device.
void Pic16Image(TQOBFile &f) {
  TImageWriter w{f};
  w.Routine("_reset", "first.zeul", 0);
  w.Code(27, 0x0000, "2805", "main");  // GOTO
  w.End();
  w.Routine("ShowPattern", "first.zeul", 4);
  w.Code(12, 0x0004, "0086", "PORTB");  // MOVWF
  w.End();
  w.Routine("main", "first.zeul", 5);
  w.Code(29, 0x0005, "30A5", "0xA5");  // MOVLW
  w.Code(3, 0x0006, "01A0", "pattern", "", "", 211);  // CLRF
  w.Code(1, 0x0007, "07A0", "pattern", "F");  // ADDWF
  w.Code(21, 0x0008, "1C03", "STATUS", "0");  // BTFSC
  w.Code(32, 0x0009, "0008");               // RETURN
  w.End();
  w.Variable("pattern", "first.zeul", "first.pattern", 0x20, 1);
  w.Variable("counter", "first.zeul", "first.counter", 0x21, 2);
  w.Variable("PORTB", "P16F877A.zeul", "PORTB", 0x06, 1);
  w.Variable("STATUS", "p16f877a.zeul", "STATUS", 0x03, 1);
  w.SourceFile("first.zeul");
}

// A PIC18 image: a routine from 0x100 to 0x10A with a two-word MOVFF and a
// two-word CALL.
void Pic18Image(TQOBFile &f) {
  TImageWriter w{f};
  w.Routine("main", "blink18.zeul", 0x100);
  w.Code(64, 0x0100, "0E05", "0x05");                     // MOVLW
  w.Code(17, 0x0102, "C020F021", "counter", "counter+1");  // MOVFF
  w.Code(46, 0x0106, "EC80F000", "Delay");               // CALL
  w.Code(49, 0x010A, "EF80F000", "main");                // GOTO
  w.End();
  w.Variable("counter", "blink18.zeul", "blink18.counter", 0x20, 2);
  w.Variable("PORTB", "P18F452.zeul", "PORTB", 0xF81, 1);
  w.SourceFile("blink18.zeul");
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string s;
  for (const std::string &l : lines) s += l + "\n";
  return s;
}

}  // namespace

TEST(StatisticsListing, GoldenPic16AndPic18SideBySide) {
  TQOBFile p16, p18;
  Pic16Image(p16);
  Pic18Image(p18);
  const std::string text = "== P16F877A\n" + Joined(StatisticsListing(p16, "P16F877A")) + "== P18F452\n" +
                           Joined(StatisticsListing(p18, "P18F452"));
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "statistics_listing.txt", text));
  // The GOTO line exactly: "$0004", two TABs, "$2805", TAB, "GOTO", TAB, label.
  TQOBFile one;
  TImageWriter{one}.Code(27, 4, "2805", "main");
  EXPECT_EQ(StatisticsListing(one, "P16F877A")[2], "$0004\t\t$2805\tGOTO\tmain");
  // The PIC18 table is chosen by "p18" anywhere in the name.
  TQOBFile movff;
  TImageWriter{movff}.Code(17, 0, "C020F021");
  EXPECT_EQ(StatisticsListing(movff, "x-p18f452")[2], "$0000\t\t$C020F021\tMOVFF");
  EXPECT_EQ(StatisticsListing(movff, "P16F877A")[2], "$0000\t\t$C020F021\tSWAPF");
}

TEST(StatisticsCounts, RomWordsAndBytesAndRamOverlapOnce) {
  TQOBFile f;
  TImageWriter w{f};
  for (int i = 0; i < 100; ++i) w.Code(13, i, "0000", "", "", "", i % 2 ? 211 : 210);
  for (int i = 0; i < 3; ++i) w.Code(27, 100 + 2 * i, "EF00F000");
  w.Variable("a", "main.zeul", "", 0x20, 4);  // 0x20..0x23
  w.Variable("b", "main.zeul", "", 0x22, 2);  // overlaps 0x22, 0x23
  w.Variable("c", "lib.zeul", "", 0x30, 1);
  w.Variable("PORTB", "P16F877A.ZEUL", "", 0x06, 1);  // the device's own
  EXPECT_EQ(CountRomUsed(f, "P16F877A"), 106);
  EXPECT_EQ(CountRomUsed(f, "P18F452"), 212);
  EXPECT_EQ(CountRamUsed(f, "P16F877A"), 5);
  std::vector<TStatsBar> rom, ram;
  MemoryBars(f, "P16F877A", 8192, 368, rom, ram);
  ASSERT_EQ(rom.size(), 2u);
  EXPECT_STREQ(rom[0].Label, "Free ROM");
  EXPECT_EQ(rom[0].Value, 8192 - 106);
  EXPECT_LT(rom[0].X, rom[1].X) << "the free bar stands left of the used bar";
  EXPECT_EQ(ram[1].Value, 5);
  EXPECT_EQ(BarMarkText(rom[1], 8192, true), "Used ROM 1 %");
  EXPECT_EQ(BarMarkText({"Used RAM", 35, 92}, 368, false), "25%");
}

// The chart's marks and the build's "Used ROM"/"Free ROM" messages give
// one share: the used share rounded down, 1 where that is 0, and the free
// share 100 minus it (a chart that rounded by itself said "Used ROM 0 %"
// where the messages said 1 %, and 60 % where they said 59 %).
TEST(StatisticsCounts, ChartMarksAndMessagesShareOneRounding) {
  struct TCase {
    int32_t Used, Size, UsedShare, FreeShare;
  } cases[] = {
      {30, 8192, 1, 99},     // 0.37 %
      {0, 368, 1, 99},       // nothing used still reads 1 %
      {106, 8192, 1, 99},    // 1.29 %
      {4889, 8192, 59, 41},  // 59.68 %
      {92, 368, 25, 75},
      {368, 368, 100, 0},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::to_string(c.Used) + " of " + std::to_string(c.Size));
    EXPECT_EQ(UsedPercent(c.Used, c.Size), c.UsedShare);
    const TStatsBar used{"Used ROM", 15, c.Used, true}, free{"Free ROM", 10, c.Size - c.Used, false};
    EXPECT_EQ(BarMarkText(used, c.Size, true), "Used ROM " + std::to_string(c.UsedShare) + " %");
    EXPECT_EQ(BarMarkText(free, c.Size, true), "Free ROM " + std::to_string(c.FreeShare) + " %");
    EXPECT_EQ(BarMarkText(used, c.Size, false), std::to_string(c.UsedShare) + "%");
  }
  EXPECT_EQ(UsedPercent(5, 0), 0) << "no memory map";
}

TEST(StatisticsRegisters, SfrRowsAndGprNames) {
  TQOBFile f;
  TImageWriter w{f};
  w.Variable("zeta", "main.zeul", "main.zeta", 0x30, 1);
  w.Variable("", "main.zeul", "tmp_1", 0x22, 1);             // no name: the second name
  w.Variable("Count", "main.zeul", "COUNT", 0x21, 1);        // names differ in case only
  w.Variable("alpha", "main.zeul", "", 0x20, 1);             // empty second name
  w.Variable("PORTB", "p16F877a.zeul", "PORTB", 0x06, 1);
  w.Variable("STATUS", "P16F877A.zeul", "STATUS", 0x03, 1);
  std::vector<TStatsRegister> gpr, sfr;
  RegisterLists(f, "P16F877A", gpr, sfr);
  ASSERT_EQ(sfr.size(), 2u);
  EXPECT_EQ(sfr[0].Address, "0x0006");
  EXPECT_EQ(sfr[1].Name, "STATUS");
  ASSERT_EQ(gpr.size(), 4u);
  const std::pair<const char *, const char *> expected[] = {
      {"0x0020", "alpha ()"}, {"0x0021", "Count"}, {"0x0022", "tmp_1"}, {"0x0030", "zeta (main.zeta)"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(gpr[i].Address, expected[i].first);
    EXPECT_EQ(gpr[i].Name, expected[i].second);
  }
}

TEST(StatisticsRoutines, SizesInTheChartsAndTheDetails) {
  TQOBFile p16, p18;
  Pic16Image(p16);
  Pic18Image(p18);
  const std::vector<TStatsRoutine> r16 = RoutineSizes(p16, "P16F877A");
  ASSERT_EQ(r16.size(), 3u);
  EXPECT_EQ(r16[1].Name, "ShowPattern");
  EXPECT_EQ(r16[1].Size, 1) << "one PIC16 instruction";
  EXPECT_EQ(r16[2].Size, 5);
  const std::vector<TStatsRoutine> r18 = RoutineSizes(p18, "P18F452");
  ASSERT_EQ(r18.size(), 1u);
  EXPECT_EQ(r18[0].Start, 0x100);
  EXPECT_EQ(r18[0].Last, 0x10A);
  EXPECT_EQ(r18[0].Size, 6) << "chart: two address units per location";
  EXPECT_EQ(RoutineDetails(p18, "P18F452", "main", 3).Size, "12") << "details: bytes of the last instruction too";
  EXPECT_EQ(RoutineDetails(p16, "P16F877A", "ShowPattern", 0).Size, "1");

  const TRoutineDetails d = RoutineDetails(p16, "P16F877A", "main", 2);
  EXPECT_TRUE(d.Found);
  EXPECT_EQ(d.Unit, "first.zeul");
  EXPECT_EQ(d.RealName, "main");
  EXPECT_EQ(d.StartAddress, "5");
  EXPECT_EQ(d.EndAddress, "9");
  EXPECT_EQ(d.ProcName, "0xA") << "the next record's first string without its last character";
  EXPECT_EQ(d.Depth, "2");
  EXPECT_FALSE(RoutineDetails(p16, "P16F877A", "Main", 2).Found) << "names compare case-sensitively";
  EXPECT_EQ(AddressHexText("266"), "0x010A");
  EXPECT_EQ(AddressHexText(""), "");
  // A routine whose end record is missing at the end of the image.
  TQOBFile cut;
  TImageWriter{cut}.Routine("cut", "x.zeul", 7);
  EXPECT_EQ(RoutineDetails(cut, "P16F877A", "cut", 0).EndAddress, "7");
}

TEST(StatisticsCallerTree, DepthFromTabsAndDeeperLinesHangUnderThePrevious) {
  const std::vector<TCallerNode> nodes = ReadCallerTable("interrupt\r\n\tSave\r\nmain\r\n\tA\r\n\t\tB\r\n\t\t\tC\r\n\tB\r\n\r\n\t\t\t\tX\n");
  ASSERT_EQ(nodes.size(), 8u);
  EXPECT_EQ(nodes[5].Name, "C");
  EXPECT_EQ(nodes[5].Depth, 3);
  EXPECT_EQ(nodes[6].Depth, 1);
  EXPECT_EQ(nodes[7].Depth, 2) << "four TABs after a depth-1 node hang one below it";
  EXPECT_EQ(CallerTreeDepth(nodes), 3);
  EXPECT_EQ(CallerTreeDepth({}), 0);
  EXPECT_EQ(CallerTableFileFor("/p/first.dbg"), "/p/first_callertable.txt");
}

TEST(StatisticsLoad, MissingAndCorruptedImages) {
  TTempDir dir;
  TQOBFile f;
  EXPECT_EQ(LoadStatistics(f, dir.File("none.dbg")), TStatsLoad::Missing);
  EXPECT_EQ(StatsLoadMessage(TStatsLoad::Missing, "/p/x.dbg"), "Could not load statistics ('/p/x.dbg' is missing).");
  EXPECT_EQ(LoadStatistics(f, dir.Write("bad.dbg", "QOBgarbage")), TStatsLoad::Corrupted);
  EXPECT_EQ(StatsLoadMessage(TStatsLoad::Corrupted, "/p/x.dbg"), "Could not load statistics ('/p/x.dbg' is corrupted).");
  TQOBFile good;
  Pic16Image(good);
  ASSERT_EQ(good.SaveToFile(dir.File("good.dbg")), 0);
  ASSERT_EQ(LoadStatistics(f, dir.File("good.dbg")), TStatsLoad::Ok);
  EXPECT_EQ(f.Count(), good.Count());
  // A cut image loads nothing.
  std::string bytes = ReadFileBytes(dir.File("good.dbg"));
  dir.Write("cut.dbg", bytes.substr(0, bytes.size() / 2));
  EXPECT_EQ(LoadStatistics(f, dir.File("cut.dbg")), TStatsLoad::Corrupted);
  EXPECT_EQ(f.Count(), 0);
}
