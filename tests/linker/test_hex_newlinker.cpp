// TNewLinkerHexLink: the HEX writer on the look-ups and messages of a real
// TNewLinker (its tables filled as a finished link leaves them).
#include <gtest/gtest.h>

#include <filesystem>

#include "HexTestSupport.h"
#include "TestSupport.h"
#include "compiler/UnMcuInfo.h"
#include "linker/unNewLinker.h"
#include "linker/unNewLinkerHexLink.h"
#include "linker/unQob2Hex16.h"

namespace {

// Wires a TNewLinker by hand to a project, device data and filled tables, so no link has to run
// first. Linker is declared after Project and Mcu because it holds pointers to both: members are
// destroyed in reverse order, so it goes before them. OnError captures this, so an instance must
// stay where it was built.
struct TLinkedProgram {
  TLinkedProgram() {
    Project.SetProjectFile(Dir.File("prog.zuv"));
    Project.ProjectName = "prog";
    Project.SetDevice("P16F877A");
    Mcu.EepromSize = 128;
    Linker.McuInfo = &Mcu;
    Linker.Project = &Project;
    Linker.OnError = [this](std::unique_ptr<TErrorStructure> e) { Messages.push_back(e->Text); };
    Linker.AddressTable.Add("count", nullptr, 0x20);
    Linker.Labels.Add("loop", nullptr, 0x30);
    TLinkerObject *limit = Linker.NewObject();
    limit->OperandClass = ocCodeConstant;
    limit->SourceName = "LIMIT";
    limit->LinkName = "_LIMIT";
    limit->Value = 100;
    Linker.Globals.Add("LIMIT", limit);
    TLinkerObject *table = Linker.NewObject();
    // No Value is set here, so the 0x345 that the look-up returns can come only from RomAddress.
    table->LinkName = "table__days";
    table->RomAddress = 0x345;
    Linker.Routines.Add("table__days", table);
  }

  TTempDir Dir;
  TProjectInfo Project;
  TMcuInfo Mcu;
  TNewLinker Linker;
  std::vector<std::string> Messages;
};

TEST(HexNewLinker, LookUpsAndMessagesReachTheLinker) {
  TLinkedProgram p;
  TNewLinkerHexLink link(p.Linker);
  // The offset is added after the look-up: 0x20 + 2 = 0x22.
  EXPECT_EQ(link.SymbolAddress("count+2"), 0x22);
  EXPECT_LT(link.SymbolAddress("nothing"), 0);
  // The table holds "loop", so label look-up ignores case.
  EXPECT_EQ(link.LabelAddress("LOOP"), 0x30);
  const auto limit = link.FindConstant("limit", "");
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->Value, 100);
  EXPECT_EQ(limit->AsmName, "_LIMIT");
  EXPECT_EQ(link.FindRoutineByAsmName("table__days"), 0x345);
  EXPECT_FALSE(link.FindRoutineByAsmName("table__none"));
  EXPECT_EQ(link.EepromSize(), 128);
  EXPECT_EQ(link.Project(), &p.Project);
  EXPECT_EQ(link.ErrorCount(), 0);
  // A warning reaches OnError but leaves the error count alone, which is why two messages stand
  // against one error below.
  link.ReportWarning(0, 1, {}, "a", "b");
  EXPECT_EQ(link.ErrorCount(), 0);
  // A missing label is reported and counted, whereas the missing symbol above gave a negative
  // result with the count still at 0.
  EXPECT_EQ(link.LabelAddress("nowhere"), -1);
  EXPECT_EQ(link.ErrorCount(), 1);
  ASSERT_EQ(p.Messages.size(), 2u);
  EXPECT_EQ(p.Messages[1], "Linker error: nowhere: label not found");
}

TEST(HexNewLinker, WriterEncodesWithTheLinkersTables) {
  TLinkedProgram p;
  TDbgBuilder dbg("P16F877A");
  dbg.Instr("MOVLW LIMIT");
  dbg.Instr("MOVWF count");
  // "#days" is found under the link name table__days; the low byte of 0x345 is 0x45, plus 1 gives
  // 0x46.
  dbg.Instr("MOVLW #days+1");
  dbg.Instr("GOTO loop");
  dbg.Save(p.Project.DbgFile);
  TNewLinkerHexLink link(p.Linker);
  Tqob2hex16 writer;
  writer.Linker = &link;
  writer.UseEeprom = true;
  // The bytes are clipped to the device's 128, and each takes a two-byte word in the HEX file,
  // hence the 256 addresses counted at the end.
  writer.EepromData.assign(256, 0xAB);
  writer.GenerateHex();
  ASSERT_EQ(p.Linker.ErrorCount, 0) << (p.Messages.empty() ? "" : p.Messages[0]);
  const auto memory = ReadIntelHex(ReadFileBytes(p.Dir.File("prog.hex")));
  ASSERT_TRUE(memory);
  // 0x3064 MOVLW 100, 0x00A0 MOVWF 0x20, 0x3046 MOVLW low(0x345)+1, 0x2830 GOTO 0x30.
  EXPECT_EQ(HexRange(*memory, 0, 7), (std::map<uint32_t, uint8_t>{{0, 0x64}, {1, 0x30}, {2, 0xA0}, {3, 0x00},
                                                                   {4, 0x46}, {5, 0x30}, {6, 0x30}, {7, 0x28}}));
  // The EEPROM holds the device's 128 bytes, not the editor's 256.
  EXPECT_EQ(HexRange(*memory, 0x4200, 0x43FF).size(), 256u);
}

}  // namespace
