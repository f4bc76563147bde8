// LoadDebugInfo: source files, code records with one record per program
// word (fillers in the gaps), watch variables with their type trees, and the
// errors of a malformed image.
#include <gtest/gtest.h>

#include "DebuggerTestSupport.h"
#include "debugger/UnPic16Simulator.h"
#include "debugger/unPic18Simulator.h"
#include "debugger/unQOBReader.h"

namespace {

// On a PIC16 the record's index is its word address, so code at 4 and 5 gives six records, of
// which 0 to 3 are fillers.
TEST(DebugInfoLoad, Pic16CodeFromAddressFourGetsFourFillers) {
  TTempDir dir;
  TImageBuilder image(false);
  image.Code(4, Word16(p16MOVLW, 1), 10).Code(5, Word16(p16GOTO, 5), 11);
  TPic16Simulator sim(nullptr);
  sim.LoadDebugInfo(image.Save(dir));
  // Fatal on a wrong count, because the checks below index the records.
  ASSERT_EQ(sim.CodeRecords.Count(), 6);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TQOBStructure &f = *sim.CodeRecords[i];
    // Ints[6] is the address and Ints[1] the instruction kind, 0 for a filler.
    EXPECT_EQ(f.Ints[6], i);
    EXPECT_EQ(f.Ints[1], 0);
    EXPECT_EQ(f.Strs[0], "nop");
    EXPECT_EQ(f.Strs[5], "0000");
    EXPECT_EQ(f.Ints[5], 1);  // the loader's records name source file 1
  }
  // Ints[2] is the source line, the third argument given to Code above.
  EXPECT_EQ(sim.CodeRecords[4]->Ints[2], 10);
  EXPECT_EQ(sim.CodeWords()[5].Kind, p16GOTO);
  // 0x2805 is the GOTO opcode 0x2800 with the target 5 in its low bits.
  EXPECT_EQ(sim.CodeWords()[5].Word, 0x2805);
  // A filler is no instruction: the PIC16 simulator stops on it.
  EXPECT_EQ(sim.ExecuteInstruction(), 1);
  // Stopping on the filler leaves PC where it was, not on the next word.
  EXPECT_EQ(sim.PC, 0);
}

// PIC18 addresses count bytes, so a record's index is its address / 2. The GOTO covers 0 and 2,
// fillers cover 4 and 6, and the NOP stands at 8: five records.
TEST(DebugInfoLoad, Pic18GotoAtZeroAndCodeAtEight) {
  TTempDir dir;
  TImageBuilder image(true);
  image.Code2(0, TwoWords18(p18GOTO, 8), 1).Code(8, Word18(p18NOP), 2);
  TPic18Simulator sim(nullptr);
  sim.LoadDebugInfo(image.Save(dir));
  ASSERT_EQ(sim.CodeRecords.Count(), 5);
  const int32_t addresses[] = {0, 2, 4, 6, 8};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(sim.CodeRecords[i]->Ints[6], addresses[i]);
  // The second word's record: a "nop" of kind 0 with the GOTO's position.
  EXPECT_EQ(sim.CodeRecords[1]->Strs[0], "nop");
  EXPECT_EQ(sim.CodeRecords[1]->Strs[5], "0000");
  EXPECT_EQ(sim.CodeRecords[1]->Ints[2], 1);
  // A table read of the second word returns its bytes, not the filler's.
  EXPECT_EQ(sim.TableByte(2), 0x00u);
  // Program bytes lie low byte first. GOTO 8 is the words 0xEF04 and 0xF000 (8 / 2 = 4 in the
  // first), so bytes 0 to 3 are 04, EF, 00, F0.
  EXPECT_EQ(sim.TableByte(3), 0xF0u);
  EXPECT_EQ(sim.TableByte(0), 0x04u);
  EXPECT_EQ(sim.TableByte(1), 0xEFu);
  // An address past the loaded code reads 0 and raises no error.
  EXPECT_EQ(sim.TableByte(100), 0u);
  // Start leaves PC at 8, the GOTO's target, not at the reset address 0.
  EXPECT_EQ(sim.Start(), 0);
  EXPECT_EQ(sim.PC, 8);
}

TEST(DebugInfoLoad, SourceFilesDeviceFlagAndCodeLines) {
  TTempDir dir;
  TImageBuilder image(false);
  image.Device("P16F877A", true).Source("main.zeul").Source("Lib.zeul");
  // The last argument is a zero-based index into the sources in the order they were added, so 1 is
  // Lib.zeul.
  image.Code(0, Word16(p16NOP), 3, 1).Code(1, Word16(p16NOP), 7, 0).Code(2, Word16(p16NOP), 4, 1);
  TPic16Simulator sim(nullptr);
  sim.LoadDebugInfo(image.Save(dir));
  ASSERT_EQ(sim.SourceFiles.Count(), 2);
  EXPECT_EQ(sim.SourceFiles[0], "main.zeul");
  EXPECT_EQ(sim.SourceFiles[1], "Lib.zeul");
  EXPECT_TRUE(sim.IcdBuild);
  ASSERT_EQ(sim.CodeLines.size(), 3u);
  EXPECT_EQ(sim.CodeLines[0].FileName, "Lib.zeul");
  EXPECT_EQ(sim.CodeLines[0].Line, 3);
  EXPECT_EQ(sim.CodeLines[1].Line, 4);
  EXPECT_EQ(sim.CodeLines[2].FileName, "main.zeul");
  // The position comes from the record at PC, here address 0.
  EXPECT_EQ(sim.CurrentFile(), "Lib.zeul");
  EXPECT_EQ(sim.CurrentLine(), 3);
}

// A path that does not exist raises no exception and keeps the program loaded before, unlike a
// malformed file, which raises EDebugInfoError.
TEST(DebugInfoLoad, AMissingFileChangesNothing) {
  TTempDir dir;
  TImageBuilder image(false);
  image.Program(0, {Word16(p16NOP), Word16(p16NOP)});
  TPic16Simulator sim(nullptr);
  sim.LoadDebugInfo(image.Save(dir));
  sim.LoadDebugInfo(dir.File("none.dbg"));
  EXPECT_EQ(sim.CodeRecords.Count(), 2);
  EXPECT_EQ(sim.SourceFiles.Count(), 1);
}

// A record type "pair" (identity 77: a byte and a word) used by two
// variables, an array of bytes, a pointer into ROM, a plain variable without
// type records and one whose address the byte at its address holds.
void AddVariables(TImageBuilder &image) {
  // A record type is a 5000 (member count, identity), then a 6000 and a 1500 for each member.
  // Ints[1] of a 1500 is the data type: 21 is a byte, 24 a word.
  image.Record(MakeRecord(5000, {{1, 2}, {2, 77}}))
      .Record(MakeRecord(6000, {}))
      .Record(MakeRecord(1500, {{1, 21}}, {{0, "a"}, {2, "_a"}}))
      .Record(MakeRecord(6000, {}))
      .Record(MakeRecord(1500, {{1, 24}}, {{0, "b"}, {2, "_b"}, {4, "VLTL"}}));
  // The key keeps the underscore; name + 1 skips it to give the source name, p1 for _p1.
  for (const char *name : {"_p1", "_p2"}) {
    // The 10000 is the variable, and the 2001 and 1700 after it describe its type. Ints[1] = 3 in
    // the 1700 refers to a record type by identity, so both variables lead to the one definition
    // of 77.
    image.Record(MakeRecord(10000, {{1, 16}, {2, 3}, {6, 0x20}}, {{0, name + 1}, {2, name}}))
        .Record(MakeRecord(2001, {{1, 31}, {2, 12}, {6, 0x20}}, {{0, name + 1}, {2, name}, {5, "9"}}))
        .Record(MakeRecord(1700, {{1, 3}, {2, 77}}));
  }
  // In a 1700, Ints[1] = 4 is an array with its length in Ints[2], and 2 is a pointer, whose
  // Ints[3] = 1 puts the target in ROM. The 1500 that follows gives the element or target type. x
  // has no 2001 and so gets no type tree.
  image.Record(MakeRecord(10000, {{1, 13}, {2, 4}, {6, 0x30}}, {{0, "arr"}, {2, "_arr"}}))
      .Record(MakeRecord(2001, {{1, 100}, {2, 13}}, {{0, "arr"}, {2, "_arr"}}))
      .Record(MakeRecord(1700, {{1, 4}, {2, 4}}))
      .Record(MakeRecord(1500, {{1, 21}}, {{0, "arr"}}))
      .Record(MakeRecord(10000, {{1, 15}, {2, 2}, {6, 0x34}}, {{0, "ptr"}, {2, "_ptr"}}))
      .Record(MakeRecord(2001, {{1, 30}}, {{0, "ptr"}, {2, "_ptr"}}))
      .Record(MakeRecord(1700, {{1, 2}, {3, 1}}))
      .Record(MakeRecord(1500, {{1, 29}}, {{0, "ptr"}}))
      .Record(MakeRecord(10000, {{1, 0}, {2, 1}, {3, 4}, {4, 9}, {5, 2}, {6, -1}},
                         {{0, "x"}, {2, "_x"}, {4, "1"}, {5, "2"}, {6, "0"}}));
}

TEST(DebugInfoLoad, WatchVariablesAndTheirTypeTrees) {
  TTempDir dir;
  TImageBuilder image(false);
  AddVariables(image);
  image.Code(0, Word16(p16NOP), 1);
  auto sim = std::make_unique<TPic16Simulator>(nullptr);
  sim->LoadDebugInfo(image.Save(dir));
  // _p1, _p2, _arr, _ptr and _x; the record type itself is no variable.
  ASSERT_EQ(sim->Variables.Count(), 5);
  auto watch = [&](const char *key) {
    const int i = sim->Variables.IndexOf(key);
    EXPECT_GE(i, 0) << key;
    return sim->Variables.Watch(i);
  };
  // "_P2" finds _p2, as the lookup ignores case.
  TWatchClass *p1 = watch("_p1"), *p2 = watch("_P2");
  ASSERT_NE(p1->Structure, nullptr);
  ASSERT_NE(p2->Structure, nullptr);
  // Each variable has a top node of its own; only the target behind it is shared.
  EXPECT_NE(p1->Structure, p2->Structure);
  // One structure object for the record type, shared by both variables.
  ASSERT_EQ(p1->Structure->Target, p2->Structure->Target);
  const TIntermObj *pair = p1->Structure->Target;
  EXPECT_EQ(pair->DataType, idtRecord);
  EXPECT_EQ(pair->TypeAttr[0], tcRecord);
  // One byte for a and two for b.
  EXPECT_EQ(pair->Size, 3);
  ASSERT_EQ(pair->Members.size(), 2u);
  EXPECT_EQ(pair->Members[0]->SourceName, "a");
  EXPECT_EQ(pair->Members[1]->DataType, idtWord);
  // The text "VLTL" in b's record becomes the volatile qualifier.
  EXPECT_EQ(pair->Members[1]->TypeAttr[2], mqVolatile);
  // Flags comes from the text "9" of the 2001 record and Line from its Ints[2]. The cast is
  // unchecked and relies on the loader building TDebugTypeObj nodes.
  EXPECT_EQ(static_cast<const TDebugTypeObj *>(p1->Structure)->Flags, 9);
  EXPECT_EQ(static_cast<const TDebugTypeObj *>(p1->Structure)->Line, 12);

  const TIntermObj *arr = watch("_arr")->Structure;
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->DataType, idtArray);
  EXPECT_EQ(arr->ArrayDims, std::vector<int32_t>{4});
  ASSERT_NE(arr->Target, nullptr);
  EXPECT_EQ(arr->Target->DataType, idtByte);

  const TIntermObj *ptr = watch("_ptr")->Structure;
  ASSERT_NE(ptr, nullptr);
  EXPECT_EQ(ptr->IsPointer, 1);
  ASSERT_NE(ptr->Target, nullptr);
  EXPECT_EQ(ptr->Target->OperandClass, ocCodeConstant);
  EXPECT_EQ(ptr->Target->DataType, idtDword);

  const TWatchClass *x = watch("_x");
  EXPECT_EQ(x->Structure, nullptr);
  EXPECT_EQ(x->Address, -1);
  EXPECT_EQ(x->Indirect, 1);
  EXPECT_EQ(x->ReferredTypeCode, 1) << "the data type of the variable x refers to";
  EXPECT_EQ(x->ReferredSize, 2);
  EXPECT_EQ(watch("_p1")->ReferredSize, 0) << "only a var parameter refers to another variable";
  // ValidFrom, ValidTo and AddressOffset are Ints[3], Ints[4] and Ints[5] of x's record.
  EXPECT_EQ(x->ValidFrom, 4);
  EXPECT_EQ(x->ValidTo, 9);
  EXPECT_EQ(x->AddressOffset, 2);
  EXPECT_EQ(x->WordCount, 0);
  EXPECT_EQ(watch("_p1")->WordCount, 1);
  EXPECT_EQ(watch("_p1")->TypeCode, 16);
  // Freeing the debugger frees the shared structure once (checked by the
  // address sanitizer).
  sim.reset();
}

// Ints[3] = 5 ties the parameters and the local to TProc. Strs[3] gives a parameter's position, so
// "second" with 1 ends up behind "first" with 0 although it comes earlier in the file. Ints[4] = 0
// makes a local; 1 and 11 make parameters.
TEST(DebugInfoLoad, RoutineTypeParametersInTheirPositions) {
  TTempDir dir;
  TImageBuilder image(true);
  image.Record(MakeRecord(10000, {{1, 15}, {2, 2}, {6, 0x40}}, {{0, "handler"}, {2, "_handler"}}))
      .Record(MakeRecord(2001, {{1, 30}}, {{0, "handler"}, {2, "_handler"}}))
      .Record(MakeRecord(1700, {{1, 2}, {3, 2}}))
      .Record(MakeRecord(1500, {{1, 21}, {3, 5}}, {{0, "TProc"}}))
      .Record(MakeRecord(2001, {{1, 24}, {3, 5}, {4, 1}}, {{0, "second"}, {3, "1"}}))
      .Record(MakeRecord(2001, {{1, 21}, {3, 5}, {4, 11}}, {{0, "first"}, {3, "0"}}))
      .Record(MakeRecord(2001, {{1, 26}, {3, 5}, {4, 0}}, {{0, "local"}}));
  image.Code(0, Word18(p18NOP), 1);
  TPic18Simulator sim(nullptr);
  sim.LoadDebugInfo(image.Save(dir));
  const TIntermObj *handler = sim.Variables.Watch(sim.Variables.IndexOf("_handler"))->Structure;
  ASSERT_NE(handler, nullptr);
  // The variable's own node is the pointer; the routine is what it points to.
  const TIntermObj *routine = handler->Target;
  ASSERT_NE(routine, nullptr);
  EXPECT_EQ(routine->IsRoutine, 1);
  ASSERT_EQ(routine->Params.size(), 2u);
  EXPECT_EQ(routine->Params[0]->SourceName, "first");
  EXPECT_EQ(routine->Params[1]->SourceName, "second");
  // The byte "first" and the word "second" give 1 + 2 = 3; the four-byte local is not counted.
  EXPECT_EQ(routine->Value, 3);  // the parameters' sizes
  ASSERT_EQ(routine->Locals.size(), 1u);
  EXPECT_EQ(routine->Locals[0]->Size, 4);
  // TProc's own data type, 21, is the type of the result.
  EXPECT_EQ(routine->Target->TypeAttr[0], tcByte);  // the result type
}

// A malformed image: one clear error naming the file and the record; the
// debugger stays empty and usable.
struct TBadImage {
  // Goes into SCOPED_TRACE, so a failure tells which case it belongs to.
  const char *Name;
  // Selects both the builder's family and the simulator that loads the image.
  bool Pic18;
  std::vector<TQOBStructure> Records;
  const char *Message;  // part of the error text
};

// Text goes into Strs[5] unchecked, so a case can carry a bad word; a tab separates two code
// words. File is a zero-based index.
TQOBStructure CodeRecord(int32_t Address, const std::string &Text, int32_t File = 0, int32_t Kind = p16NOP) {
  return MakeRecord(210, {{1, Kind}, {5, File}, {6, Address}}, {{5, Text}});
}

// A pointer to a pointer to ... (Depth levels) to a byte.
std::vector<TQOBStructure> PointerChain(int Depth) {
  // The first level is a 2001 with its 1700, each further level a 1500 with its 1700. Depth 3
  // gives 2 + 4 + 1 = 7 records with the closing byte.
  std::vector<TQOBStructure> r = {MakeRecord(2001, {{1, 30}}), MakeRecord(1700, {{1, 2}})};
  for (int i = 1; i < Depth; ++i) {
    r.push_back(MakeRecord(1500, {{1, 30}}));
    r.push_back(MakeRecord(1700, {{1, 2}}));
  }
  // The closing byte makes the chain complete, so with Depth 100 the nesting is the one thing
  // wrong.
  r.push_back(MakeRecord(1500, {{1, 21}}));
  return r;
}

// Each case breaks one rule, and its message is the part that tells this error from others.
// "record 3" in the first case also counts records the builder puts in front. The address
// 0x7FFFFFF has to be refused before gaps are filled, or it would ask for over 134 million
// fillers.
std::vector<TBadImage> BadImages() {
  return {
      {"file index out of range", false, {CodeRecord(0, "0000"), CodeRecord(1, "0000", 3)}, "record 3 (kind 210)"},
      {"negative file index", false, {CodeRecord(0, "0000", -1)}, "source-file index -1"},
      {"bad code text", false, {CodeRecord(0, "0000"), CodeRecord(1, "12G4")}, "'12G4'"},
      {"empty code text", false, {CodeRecord(0, "")}, "not a hexadecimal word"},
      {"code text too long", false, {CodeRecord(0, "00000")}, "not a hexadecimal word"},
      {"two records at one address", false, {CodeRecord(2, "0000"), CodeRecord(2, "0008")}, "second code record"},
      {"address beyond the program memory", false, {CodeRecord(0x7FFFFFF, "0000")}, "not a program word"},
      {"odd PIC18 address", true, {CodeRecord(3, "0000", 0, p18NOP)}, "not a program word"},
      {"two-word kind with one word", true, {CodeRecord(0, "EF04", 0, p18GOTO)}, "holds one code word"},
      {"one-word kind with two words", true, {CodeRecord(0, "0000\t0000", 0, p18NOP)}, "holds two code words"},
      {"two words on a PIC16", false, {CodeRecord(0, "0000\t0000")}, "two code words"},
      {"missing structure",
       false,
       {MakeRecord(10000, {{2, 2}}, {{2, "_r"}}), MakeRecord(2001, {{1, 31}}, {{2, "_r"}}),
        MakeRecord(1700, {{1, 2}, {2, 99}})},
       "record type 99"},
      {"type records cut off", false, {MakeRecord(2001, {{1, 100}}, {{2, "_r"}})}, "cut off"},
      {"structure members cut off",
       false,
       {MakeRecord(5000, {{1, 3}, {2, 5}}), MakeRecord(6000, {}), MakeRecord(1500, {{1, 21}})},
       "lists 3 members"},
      {"pointer chain cut off",
       false,
       {MakeRecord(2001, {{1, 30}}), MakeRecord(1700, {{1, 2}}), MakeRecord(1500, {{1, 30}}),
        MakeRecord(1700, {{1, 2}}), MakeRecord(1500, {{1, 30}})},
       "cut off"},
      {"types nested without end", false, PointerChain(100), "nested deeper than 64"},
  };
}

TEST(DebugInfoLoad, MalformedImagesRaiseOneClearError) {
  for (const TBadImage &bad : BadImages()) {
    SCOPED_TRACE(bad.Name);
    TTempDir dir;
    TImageBuilder image(bad.Pic18);
    for (const TQOBStructure &r : bad.Records) image.Record(r);
    const std::string path = image.Save(dir);
    // The base class lets one body load and check both families.
    std::unique_ptr<TAbstractDebuger> sim;
    if (bad.Pic18)
      sim = std::make_unique<TPic18Simulator>(nullptr);
    else
      sim = std::make_unique<TPic16Simulator>(nullptr);
    try {
      sim->LoadDebugInfo(path);
      // Not fatal, so the checks after the try block still run for this case.
      ADD_FAILURE() << "no error";
    } catch (const EDebugInfoError &e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(path), std::string::npos) << text;
      EXPECT_NE(text.find(bad.Message), std::string::npos) << text;
    }
    // Nothing half loaded may remain: in "bad code text" the first code record is valid, yet it is
    // not kept either.
    EXPECT_EQ(sim->CodeRecords.Count(), 0);
    EXPECT_EQ(sim->Variables.Count(), 0);
    EXPECT_EQ(sim->SourceFiles.Count(), 0);
    // Usable: the commands end at once, nothing runs.
    sim->Start();
    // Running is set by hand, as a command loop would do around its calls.
    sim->Running = true;
    EXPECT_EQ(sim->ExecuteInstruction(), 1);
    sim->Running = false;
    // 0 tells the caller's loop, which repeats while it gets 1, that the command is over.
    EXPECT_EQ(sim->Run(), 0);
    sim->Stop();
  }
}

TEST(DebugInfoLoad, AnImageWithoutSourceFilesHasNoCode) {
  TTempDir dir;
  // The records are put together by hand because TImageBuilder supplies a source file even when
  // none is named.
  TQOBFile f;
  f.AddNew()->Assign(MakeRecord(1003, {}, {{0, "P16F877A"}}));
  f.AddNew()->Assign(CodeRecord(0, "0000"));
  // SaveToFile returns 0 on success; a failed save would make the next check meaningless.
  ASSERT_EQ(f.SaveToFile(dir.File("x.dbg")), 0);
  TPic16Simulator sim(nullptr);
  // The code record names file 0, which an empty source list does not have.
  EXPECT_THROW(sim.LoadDebugInfo(dir.File("x.dbg")), EDebugInfoError);
  EXPECT_EQ(sim.SourceFiles.Count(), 0);
}

TEST(DebugInfoLoad, AFileThatIsNoRecordFile) {
  TTempDir dir;
  // One input is plain text; the other begins with "QOB" but ends after five bytes. Both have to
  // give the same message.
  for (const std::string &bytes : {std::string("not a debug image"), std::string("QOB\x01\x02", 5)}) {
    TPic18Simulator sim(nullptr);
    const std::string path = dir.Write("bad.dbg", bytes);
    // A try block, not EXPECT_THROW, so that the error's text can be checked too.
    try {
      sim.LoadDebugInfo(path);
      ADD_FAILURE() << "no error";
    } catch (const EDebugInfoError &e) {
      EXPECT_NE(std::string(e.what()).find("not a debug image"), std::string::npos) << e.what();
    }
  }
}

}  // namespace
