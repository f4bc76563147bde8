// TListExporter and TDisAssmList: the ".asm" listing (golden, date line
// masked), the ".dlt" line table, the ".lst" location tables, source lines,
// and the line table's sort, load and save.
#include <gtest/gtest.h>

#include <filesystem>

#include "HexTestSupport.h"
#include "TestSupport.h"
#include "linker/unListExporter.h"
#include "linker/unQob2Hex16.h"
#include "linker/unQob2Hex18.h"
#include "platform/SafeFile.h"

namespace {

// Flattens the table into plain pairs, in index order, so one comparison covers addresses, listing
// lines, order and any fillers.
std::vector<std::pair<int32_t, int32_t>> Pairs(const TDisAssmList &List) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int i = 0; i < List.Count(); ++i) out.emplace_back(List.GetItem(i)->Address, List.GetItem(i)->Line);
  return out;
}

// The expected ".dlt" bytes come from the list's own save. Comparing with them shows that the file
// and the table agree, not what the byte layout is.
std::string DltBytes(const std::vector<std::pair<int32_t, int32_t>> &Pairs) {
  TDisAssmList list;
  for (auto [address, line] : Pairs) list.AddLine(address, line);
  return list.SaveToBytes();
}

class Listing : public ::testing::Test {
protected:
  void SetUp() override {
    Sources = Dir.Path() + "/src/";
    std::filesystem::create_directories(Sources);
    Linker.ProjectInfo.SearchPaths.Add(Sources);
    Exporter.Project = &Linker.ProjectInfo;
    // A fixed text in place of the clock keeps the golden listings equal from run to run.
    Exporter.DateTimeText = [] { return std::string("<date>"); };
    Exporter.WithSourceLines = true;
  }

  // Encodes the image with the family's writer, then exports the listing.
  int Export(TDbgBuilder &Dbg, bool Pic18, bool WriteAsm = true) {
    // The project comes first: the image is saved to, and later read back from, the path held in
    // ProjectInfo.
    Linker.SetProject(Dir.Path(), "prog", Pic18 ? "P18F452" : "P16F877A");
    Dbg.Save(Linker.ProjectInfo.DbgFile);
    std::unique_ptr<Tqob2hexVM> writer;
    if (Pic18)
      writer = std::make_unique<Tqob2hex18>();
    else
      writer = std::make_unique<Tqob2hex16>();
    writer->Linker = &Linker;
    writer->GenerateHex();
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function returning int. The export therefore still runs after an encoding error.
    EXPECT_EQ(Linker.Errors, 0) << Linker.ErrorTexts();
    Exporter.DebugFileName = Linker.ProjectInfo.DbgFile;
    return Exporter.ExportListing(Linker.ProjectInfo.LstFile, WriteAsm);
  }
  std::string Asm() const { return ReadFileBytes(Dir.File("prog.asm")); }
  std::vector<std::string> AsmLines() const { return SplitLines(Asm()); }

  TTempDir Dir;
  std::string Sources;
  // Exporter.Project points into this object. Members are destroyed in reverse order, so Linker
  // has to stay declared before Exporter.
  THexFakeLinker Linker;
  TListExporter Exporter;
};

// A small PIC16 program: routine, labels, source lines, a variable.
void Pic16Program(TDbgBuilder &Dbg) {
  // The six instructions take the addresses 0 to 5, one each. That puts "main" at 1 and "loop" at
  // 3, the values a test must enter in Linker.Labels for the two GOTOs.
  Dbg.Instr("GOTO main", 0);
  Dbg.RoutineStart("main");
  Dbg.SourceLine("main.zeul", 2);
  Dbg.Label("main", 2);
  Dbg.Instr("MOVLW 5", -1, 2);
  Dbg.Instr("MOVWF count", -1, 2);
  Dbg.SourceLine("main.zeul", 3);
  Dbg.Label("loop", 3);
  Dbg.Instr("DECFSZ count, 1", -1, 3);
  Dbg.Instr("GOTO loop", -1, 3);
  Dbg.SourceLine("main.zeul", 9);  // beyond the file
  Dbg.Instr("SLEEP", -1, 9);
  Dbg.RoutineEnd();
  Dbg.Variable("count", 0x20);
  Dbg.SourceFile("main.zeul");
}

TEST_F(Listing, Pic16ListingLineTableAndLocations) {
  TDbgBuilder dbg("P16F877A");
  Pic16Program(dbg);
  Linker.Symbols["count"] = 0x20;
  Linker.Labels = {{"main", 1}, {"loop", 3}};
  WriteFileSafely(Sources + "main.zeul", "program p;\r\n  var count: byte;  \r\n  repeat dec(count)\r\n");
  Exporter.WriteLocations = true;
  ASSERT_EQ(Export(dbg, false), 0) << Exporter.LastError;
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "listing_p16.asm", Asm()));
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "listing_p16.lst", ReadFileBytes(Dir.File("prog.lst"))));
  // The table points at each instruction's line of the ".asm", in image order.
  const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 7}, {1, 10}, {2, 11}, {3, 14}, {4, 15}, {5, 17}};
  // Listing lines count from zero and the header takes 0 to 6, so the first GOTO is on 7. The
  // source line and the label of "main" take 8 and 9, which puts MOVLW on 10. SLEEP has one source
  // line before it and moves from 16 to 17.
  EXPECT_EQ(Pairs(Exporter.LineTable), expected);
  EXPECT_EQ(ReadFileBytes(Dir.File("prog.dlt")), DltBytes(expected));
  const std::vector<std::string> lines = AsmLines();
  for (auto [address, line] : expected)
    EXPECT_TRUE(StartsText("$" + IntToHex(uint32_t(address), 4) + "\t$", lines.at(size_t(line)))) << line;
}

TEST_F(Listing, Pic18CodeColumnHoldsOneOrTwoWords) {
  TDbgBuilder dbg("P18F452");
  dbg.RoutineStart("main");
  dbg.Label("main", 1);
  // LFSR is a two-word instruction. PIC18 addresses count bytes, so the next instruction is at 4
  // and the one after it at 6.
  dbg.Instr("LFSR 1, 0x123", -1, 1);
  dbg.Instr("ADDWF count, 1, 0", -1, 2);
  dbg.SourceLine("lib.zeul", 4);
  dbg.Instr("RETURN", -1, 4);
  dbg.RoutineEnd();
  dbg.Data("_tab", "3412", 0x20);
  dbg.SourceFile("main.zeul");
  dbg.SourceFile("lib.zeul");
  Linker.Symbols["count"] = 0x20;
  WriteFileSafely(Sources + "lib.zeul", "\r\n\r\n\r\n\treturn;\r\n");
  ASSERT_EQ(Export(dbg, true), 0) << Exporter.LastError;
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "listing_p18.asm", Asm()));
  EXPECT_EQ(Pairs(Exporter.LineTable),
            (std::vector<std::pair<int32_t, int32_t>>{{0, 8}, {4, 9}, {6, 11}, {0x20, 12}}));
  // WriteLocations was left at its default here, and the location tables are written only on
  // request.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.lst")));
}

TEST_F(Listing, SourceLinesAndTheirFailures) {
  struct Case {
    const char *File;
    int32_t Line;
    const char *Text;
  } cases[] = {
      {"main.zeul", 2, ";main.zeul,2 :: \t\tsecond line"},
      {"MAIN.ZEUL", 1, ";MAIN.ZEUL,1 :: \t\tfirst"},
      {"main.zeul", 0, ";main.zeul,0 :: \t\tunresolved line"},
      {"main.zeul", 3, ";main.zeul,3 :: \t\tunresolved line"},
      {"other.zeul", 3, ";other.zeul,3unresolved line"},
      {"gone.zeul", 20001, ";gone.zeul,20001 :: \t\t"},
      {"gone.zeul", 20002, ";gone.zeul,20002 :: \t\tunresolved line"},
  };
  WriteFileSafely(Sources + "main.zeul", "  first\n second line \n");
  TDbgBuilder dbg("P16F877A");
  for (const Case &c : cases) dbg.SourceLine(c.File, c.Line);
  dbg.Instr("NOP");
  dbg.SourceFile("main.zeul");
  dbg.SourceFile("gone.zeul");
  ASSERT_EQ(Export(dbg, false), 0) << Exporter.LastError;
  const std::vector<std::string> lines = AsmLines();
  // Seven header lines, one for each case, and the NOP: 15 lines, with the NOP at index 14.
  ASSERT_EQ(lines.size(), 7 + std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(lines[7 + i], cases[i].Text);
  // Each source line shifts the instruction's table line by one.
  EXPECT_EQ(Pairs(Exporter.LineTable), (std::vector<std::pair<int32_t, int32_t>>{{0, 14}}));
}

TEST_F(Listing, WithoutSourceLinesAndWithTheByteMark) {
  // The SourceLine record below then adds no line, and the instruction follows the header directly
  // at 7.
  Exporter.WithSourceLines = false;
  TDbgBuilder dbg("P16F877A");
  dbg.SourceLine("main.zeul", 1);
  TQOBStructure &r = dbg.Instr("MOVF x, 0");
  // This field of the instruction record adds the ".B" to the mnemonic. The code word stays that
  // of a plain MOVF: 0x0800 with the file address 0x30 gives 0830.
  r.Ints[3] = 1;
  Linker.Symbols["x"] = 0x30;
  ASSERT_EQ(Export(dbg, false), 0);
  EXPECT_EQ(AsmLines().at(7), "$0000\t$0830\t\t\tMOVF.B\tx, 0");
  EXPECT_EQ(Pairs(Exporter.LineTable), (std::vector<std::pair<int32_t, int32_t>>{{0, 7}}));
}

TEST_F(Listing, NothingAskedForWritesNothing) {
  TDbgBuilder dbg("P16F877A");
  dbg.Instr("NOP");
  // Without the ".asm" there is no ".dlt" either, and having nothing to write counts as success.
  EXPECT_EQ(Export(dbg, false, false), 0);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.asm")));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.dlt")));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.lst")));
}

TEST_F(Listing, FailuresReturnOne) {
  // These two cases call the exporter directly, since Export would first save a good image and
  // point DebugFileName at it.
  Exporter.DebugFileName = Dir.File("missing.dbg");
  EXPECT_EQ(Exporter.ExportListing(Dir.File("prog.lst"), true), 1);
  EXPECT_NE(Exporter.LastError.find("missing.dbg"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.dlt")));
  // A damaged image.
  Dir.Write("bad.dbg", "QOB\x01");
  Exporter.DebugFileName = Dir.File("bad.dbg");
  EXPECT_EQ(Exporter.ExportListing(Dir.File("prog.lst"), true), 1);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("prog.asm")));
  // An ".asm" that cannot be written.
  TDbgBuilder dbg("P16F877A");
  dbg.Instr("NOP");
  // A folder of that name makes the write fail while the image itself is good, so the error has to
  // name the ".asm".
  std::filesystem::create_directory(Dir.File("prog.asm"));
  EXPECT_EQ(Export(dbg, false), 1);
  EXPECT_NE(Exporter.LastError.find("prog.asm"), std::string::npos);
}

// After the sort an entry's index is its address: the list runs from 0 to the highest address, and
// addresses nobody added get line -1.
TEST(DisAssmList, SortByAddressFillsTheGaps) {
  TDisAssmList list;
  list.AddLine(2, 10);
  list.AddLine(0, 8);
  list.SortByAddress();
  EXPECT_EQ(Pairs(list), (std::vector<std::pair<int32_t, int32_t>>{{0, 8}, {1, -1}, {2, 10}}));
  list.ClearItems();
  list.AddLine(6, 1);
  list.AddLine(2, 0);  // PIC18 byte addresses: odd addresses become fillers
  list.SortByAddress();
  EXPECT_EQ(list.Count(), 7);
  EXPECT_EQ(list.GetItem(2)->Line, 0);
  EXPECT_EQ(list.GetItem(3)->Line, -1);
  EXPECT_EQ(list.GetItem(6)->Line, 1);
  EXPECT_EQ(list.GetItem(7), nullptr);
}

// Loading replaces the list's contents and keeps the entries before the first bad one. The result
// is 1 in each case, even for a missing file, so it does not tell whether anything was loaded.
TEST(DisAssmList, LoadStopsAtDamage) {
  TTempDir dir;
  const std::string good = DltBytes({{0, 7}, {1, 9}});
  struct Case {
    std::string Bytes;
    size_t Items;
  } cases[] = {
      {good, 2},
      {good + "\x01\x02\x03", 2},                       // an incomplete entry
      {good + DltBytes({{0x7FFFFFFF, 3}}) + good, 2},  // an address no device has
      {"", 0},
  };
  for (const Case &c : cases) {
    TDisAssmList list;
    // A leftover entry that a load must clear, also when the file is empty.
    list.AddLine(5, 5);
    EXPECT_EQ(list.LoadFromFile(dir.Write("t.dlt", c.Bytes)), 1);
    EXPECT_EQ(size_t(list.Count()), c.Items);
    // Had the entry for 0x7FFFFFFF been kept, filling the gaps would ask for about two thousand
    // million entries.
    list.SortByAddress();  // never fills up to a damaged address
    EXPECT_LE(list.Count(), 2);
  }
  TDisAssmList kept;
  kept.AddLine(5, 5);
  EXPECT_EQ(kept.LoadFromFile(dir.File("none.dlt")), 1);
  // A file that does not exist leaves the old entries in place, unlike an empty one.
  EXPECT_EQ(kept.Count(), 1);
  // An empty table still makes a file, of zero length.
  EXPECT_TRUE(TDisAssmList().SaveToFile(dir.File("empty.dlt")));
  EXPECT_EQ(ReadFileBytes(dir.File("empty.dlt")), "");
}

}  // namespace
