// Bank selection, context saving, relative operands, jump relaxation, reach
// checks, the golden debug images and the device definition reader.
#include <gtest/gtest.h>

#include "QobFixture.h"
#include "TestSupport.h"
#include "linker/unProcessor.h"
#include "platform/NumberText.h"

namespace {

// Used as the text of failed assertions. The empty check matters because a link can return an
// error count without a message, and m[0] on an empty vector is undefined.
std::string First(const std::vector<std::string> &m) { return m.empty() ? std::string() : m[0]; }

// The code lines of one routine, from its label to its RETURN.
std::vector<std::string> RoutineCode(const TLinkFixture &f, const std::string &Label) {
  // Kept in a named local because the iterator below walks it for the whole loop.
  const auto lines = f.CodeLines();
  auto at = std::find(lines.begin(), lines.end(), Label + ":");
  std::vector<std::string> code;
  // A label that is not found leaves the iterator at the end, so the result is an empty list and
  // the caller's comparison fails normally instead of reading past the lines.
  for (; at != lines.end(); ++at) {
    code.push_back(*at);
    // Stops at the first RETURN, which is included. A routine with an early RETURN would be cut
    // there, so the tests ask only for main, which has a single one.
    if (*at == "RETURN") break;
  }
  return code;
}

// PIC16 with two banks: v0 in bank 0, v1 at 0xA0 in bank 1.
TUnitBuilder Pic16Unit(const TLinkFixture &f) {
  TUnitBuilder u = f.NewUnit();
  // Address 0xA0 has bit 7 set and bit 8 clear, so v1 needs RP0 = 1 and RP1 = 0. Going between v0
  // and v1 therefore changes RP0 alone, which is why most expected listings touch RP1 just once.
  u.Global("v0").Global("v1", tcodeByte, 0xA0);
  return u;
}

// Leaves main open: the caller adds the body, the RETURN and End("main"). It hands back the same
// builder that it was given.
TUnitBuilder &BeginMain(TUnitBuilder &u) {
  return u.Routine("main").Call("main", "nil").Begin("main").UsesGlobal("v0").UsesGlobal("v1");
}

}  // namespace

struct TBankCase {
  const char *Name;
  std::function<void(TUnitBuilder &)> Body;  // instructions of main before its RETURN
  std::vector<std::string> Expected;         // main's code, label to RETURN
};

// Compares main's complete listing, so a superfluous select fails a case just as a missing one
// does. At main's entry the bank is unknown and both bits are written; after that only the bit
// that differs is.
TEST(LinkerBanks, Pic16Selects) {
  // In the last case GOTO $-2 counts back over MOVWF v0 to MOVWF v1. The inserted selects would
  // make that distance wrong, so the operand becomes the label ?R1. The label stands in front of
  // the BSF, because the jump arrives in bank 0 and has to run the select again.
  const std::vector<TBankCase> cases = {
      {"one select for two bank-1 instructions",
       [](TUnitBuilder &u) { u.I("MOVWF", "v0").I("MOVWF", "v1").I("MOVWF", "v1"); },
       {"_main:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF v0", "BSF STATUS,RP0", "MOVWF v1", "MOVWF v1", "RETURN"}},
      {"common RAM needs no select",
       [](TUnitBuilder &u) { u.I("MOVWF", "v1").I("MOVWF", "STACK_0").I("MOVF", "STATUS", "0"); },
       {"_main:", "BCF STATUS,RP1", "BSF STATUS,RP0", "MOVWF v1", "MOVWF STACK_0", "MOVF STATUS,0", "RETURN"}},
      {"label reached from bank 1 gets the fall-in bank",
       [](TUnitBuilder &u) { u.I("MOVWF", "v0").Label("L1").I("MOVWF", "v0").I("MOVWF", "v1").I("GOTO", "L1"); },
       {"_main:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF v0", "L1:", "BCF STATUS,RP1", "BCF STATUS,RP0",
        "MOVWF v0", "BSF STATUS,RP0", "MOVWF v1", "GOTO L1", "RETURN"}},
      // L's code leaves for M before its first select: M is reached in the
      // bank L fell in with, so a jump to L from another bank selects it at
      // L (the select further on is not what L's code needs first).
      {"label left by a jump before its first select",
       [](TUnitBuilder &u) {
         // L is reached in two banks: GOTO L leaves in bank 1 after v1, while falling through
         // arrives in bank 0 after v0.
         u.I("MOVWF", "v0").I("MOVWF", "v1").I("BTFSC", "STATUS", "2").I("GOTO", "L").I("MOVWF", "v0");
         // STACK_0 and STATUS need no select, so the first instruction behind L that asks for a
         // bank is the one on v1, and it asks for bank 1, not for the bank that M is entered in.
         u.Label("L").I("MOVWF", "STACK_0").I("BTFSC", "STATUS", "2").I("GOTO", "M").I("MOVWF", "v1");
         // This write returns to bank 0 before M. The jump to M also comes from bank 0, as
         // selected at L, so M needs no select of its own.
         u.I("MOVWF", "v0").Label("M").I("MOVWF", "v0");
       },
       {"_main:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF v0", "BSF STATUS,RP0", "MOVWF v1", "BTFSC STATUS,2",
        "GOTO L", "BCF STATUS,RP0", "MOVWF v0", "L:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF STACK_0",
        "BTFSC STATUS,2", "GOTO M", "BSF STATUS,RP0", "MOVWF v1", "BCF STATUS,RP0", "MOVWF v0", "M:", "MOVWF v0",
        "RETURN"}},
      {"select goes in front of a skip",
       [](TUnitBuilder &u) { u.I("MOVWF", "v0").I("BTFSC", "STATUS", "2").I("MOVWF", "v1"); },
       {"_main:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF v0", "BSF STATUS,RP0", "BTFSC STATUS,2", "MOVWF v1",
        "RETURN"}},
      {"relative jump keeps its target",
       [](TUnitBuilder &u) { u.I("MOVWF", "v0").I("MOVWF", "v1").I("MOVWF", "v0").I("GOTO", "$-2"); },
       {"_main:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF v0", "?R1:", "BSF STATUS,RP0", "MOVWF v1",
        "BCF STATUS,RP0", "MOVWF v0", "GOTO ?R1", "RETURN"}},
  };
  for (const TBankCase &c : cases) {
    SCOPED_TRACE(c.Name);
    // A new folder, fixture and builder for each case keep labels such as ?R1 and the output files
    // from carrying over.
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
    TUnitBuilder u = Pic16Unit(f);
    BeginMain(u);
    c.Body(u);
    u.I("RETURN").End("main");
    // A failed assertion leaves the whole test, so the cases behind a failing link do not run.
    ASSERT_EQ(f.LinkMain(u), 0) << First(f.Messages);
    EXPECT_EQ(RoutineCode(f, "_main"), c.Expected);
  }
}

TEST(LinkerBanks, Pic16CallWithVaryingExitBankSelectsBothBits) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
  TUnitBuilder u = Pic16Unit(f);
  u.Routine("main").Routine("f").Call("main", "f").Call("f", "nil");
  u.Begin("f").UsesGlobal("v0").UsesGlobal("v1");
  // The BTFSC decides whether the first RETURN is skipped. If it is not, f returns in bank 1 after
  // v1; if it is, f goes on to v0 and returns in bank 0.
  u.I("MOVWF", "v1").I("BTFSC", "STATUS", "2").I("RETURN").I("MOVWF", "v0").I("RETURN").End("f");
  u.Begin("main").UsesGlobal("v1").I("CALL", "_f").I("MOVWF", "v1").I("RETURN").End("main");
  ASSERT_EQ(f.LinkMain(u), 0) << First(f.Messages);
  // The return bank is read from the linker's routine object, so it is only meaningful after the
  // link above has succeeded.
  EXPECT_EQ(f.Linker.FindRoutine("f")->ExitBank, bankVaries);
  EXPECT_EQ(RoutineCode(f, "_main"),
            (std::vector<std::string>{"_main:", "CALL _f", "BCF STATUS,RP1", "BSF STATUS,RP0", "MOVWF v1", "RETURN"}));
}

// f returns in bank 1 on one way and in bank 0 on the other. g's way out
// passes through f unless a banked instruction follows the call: g then
// returns in a varying bank too, and main selects both bits behind its call
// of g. With the instruction behind the call g returns in its bank.
TEST(LinkerBanks, Pic16ReturnBankBehindACallOfAVaryingRoutine) {
  struct TCase {
    const char *Name;
    std::function<void(TUnitBuilder &)> G;  // g's instructions before its RETURN
    // Either a bank number or bankVaries when the ways out disagree.
    int32_t ExitBank;                       // g's return bank
    std::vector<std::string> Main;          // main's code, label to RETURN
  };
  // Expected whenever g's return bank varies. When g is known to return in bank 0, as in the last
  // case, RP1 is already clear and only the BSF of RP0 remains.
  const std::vector<std::string> bothBits = {"_main:", "CALL _g", "BCF STATUS,RP1", "BSF STATUS,RP0", "MOVWF v1",
                                             "RETURN"};
  const std::vector<TCase> cases = {
      {"RETURN right behind the call", [](TUnitBuilder &u) { u.I("CALL", "_f"); }, bankVaries, bothBits},
      {"bank 0 selected before the call", [](TUnitBuilder &u) { u.I("MOVWF", "v0").I("CALL", "_f"); }, bankVaries,
       bothBits},
      {"a label between the call and the RETURN",
       [](TUnitBuilder &u) { u.I("MOVWF", "v0").I("CALL", "_f").Label("L"); }, bankVaries, bothBits},
      {"a jump into f instead of the call", [](TUnitBuilder &u) { u.I("MOVWF", "v0").I("GOTO", "_f"); }, bankVaries,
       bothBits},
      {"a bank-0 instruction behind the call", [](TUnitBuilder &u) { u.I("CALL", "_f").I("MOVWF", "v0"); }, 0,
       {"_main:", "CALL _g", "BSF STATUS,RP0", "MOVWF v1", "RETURN"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
    TUnitBuilder u = Pic16Unit(f);
    // The chain main, g, f matters: f's varying bank has to pass through g before it can affect
    // the code of main.
    u.Routine("main").Routine("g").Routine("f").Call("main", "g").Call("g", "f").Call("f", "nil");
    u.Begin("f").UsesGlobal("v0").UsesGlobal("v1");
    u.I("MOVWF", "v1").I("BTFSC", "STATUS", "2").I("RETURN").I("MOVWF", "v0").I("RETURN").End("f");
    u.Begin("g").UsesGlobal("v0");
    c.G(u);
    // Added in every case. Behind GOTO _f control cannot reach it, so there g returns by way of
    // f's RETURNs and takes over their varying bank.
    u.I("RETURN").End("g");
    u.Begin("main").UsesGlobal("v1").I("CALL", "_g").I("MOVWF", "v1").I("RETURN").End("main");
    ASSERT_EQ(f.LinkMain(u), 0) << First(f.Messages);
    // Checked first because the expectation for g rests on f really having a varying return bank.
    EXPECT_EQ(f.Linker.FindRoutine("f")->ExitBank, bankVaries);
    EXPECT_EQ(f.Linker.FindRoutine("g")->ExitBank, c.ExitBank);
    EXPECT_EQ(RoutineCode(f, "_main"), c.Main);
  }
}

// A select that cannot stand in front of the skip (the skip's operand lies
// in another bank, or a label stands between the skip and the instruction)
// makes the skip skip a jump to the instruction and its select; the other
// way selects the bank too and jumps over the instruction.
TEST(LinkerBanks, SelectBehindASkipBranchesAroundIt) {
  // In the first case BTFSC v0,1 must run in bank 0, so the BSF cannot precede it. Without a skip,
  // GOTO ?R1 leads to the select and the write; with a skip, the code selects bank 1 and jumps to
  // ?R2. Both ways meet at ?R2 in bank 1, so the second MOVWF v1 needs no select.
  const std::vector<TBankCase> cases = {
      {"skip on a bank-0 variable",
       [](TUnitBuilder &u) { u.I("MOVWF", "v0").I("BTFSC", "v0", "1").I("MOVWF", "v1").I("MOVWF", "v1"); },
       {"_main:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF v0", "BTFSC v0,1", "GOTO ?R1", "BSF STATUS,RP0",
        "GOTO ?R2", "?R1:", "BSF STATUS,RP0", "MOVWF v1", "?R2:", "MOVWF v1", "RETURN"}},
      {"label between skip and instruction",
       [](TUnitBuilder &u) { u.I("MOVWF", "v0").I("BTFSC", "STATUS", "2").Label("L").I("MOVWF", "v1"); },
       {"_main:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF v0", "BTFSC STATUS,2", "GOTO ?R1", "BSF STATUS,RP0",
        "GOTO ?R2", "?R1:", "L:", "BSF STATUS,RP0", "MOVWF v1", "?R2:", "RETURN"}},
      // The bank-0 skip guards a skip on STATUS, which guards the bank-1
      // instruction: the select goes in front of the STATUS skip, the
      // branch behind the first skip, and its end behind the STATUS skip.
      {"a chain of skips",
       [](TUnitBuilder &u) {
         // When DECFSZ skips, it skips only the BTFSC, and the write to v1 must still happen. That
         // is why ?R2 stands in front of MOVWF v1 and not behind it. A label takes no program
         // word, so the BTFSC still skips exactly the write.
         u.I("MOVWF", "v0").I("DECFSZ", "v0", "1").I("BTFSC", "STATUS", "0").I("MOVWF", "v1");
       },
       {"_main:", "BCF STATUS,RP1", "BCF STATUS,RP0", "MOVWF v0", "DECFSZ v0,1", "GOTO ?R1", "BSF STATUS,RP0",
        "GOTO ?R2", "?R1:", "BSF STATUS,RP0", "BTFSC STATUS,0", "?R2:", "MOVWF v1", "RETURN"}},
  };
  for (const TBankCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
    TUnitBuilder u = Pic16Unit(f);
    BeginMain(u);
    c.Body(u);
    u.I("RETURN").End("main");
    ASSERT_EQ(f.LinkMain(u), 0) << First(f.Messages);
    EXPECT_EQ(RoutineCode(f, "_main"), c.Expected);
  }
}

TEST(LinkerBanks, Pic18AccessBitsAndMovlb) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
  TUnitBuilder u = f.NewUnit();
  // 0x150 lies in bank 1, outside the access bank, and 0x20 lies in the low access RAM.
  u.Global("far", tcodeByte, 0x150).Global("near", tcodeByte, 0x20);
  u.Routine("main").Call("main", "nil").Begin("main").UsesGlobal("far").UsesGlobal("near").UsesGlobal("PORTB");
  // The two instructions on far share one MOVLB 1 and carry access bit 1. PORTB and near are
  // reached through the access bank with bit 0, whatever the bank register holds, so they need no
  // MOVLB.
  u.I("MOVWF", "PORTB").I("MOVF", "far", "0").I("BSF", "far", "3").I("CLRF", "near").I("RETURN").End("main");
  ASSERT_EQ(f.LinkMain(u), 0) << First(f.Messages);
  EXPECT_EQ(RoutineCode(f, "_main"), (std::vector<std::string>{"_main:", "MOVWF PORTB,0", "MOVLB 1", "MOVF far,0,1",
                                                               "BSF far,3,1", "CLRF near,0", "RETURN"}));
}

TEST(LinkerJumps, Pic18GotoRelaxation) {
  struct TCase {
    const char *Name;
    // Chosen to fall on either side of the branch ranges: a conditional branch reaches 127 words
    // forward and BRA 1023. So 18 allows BZ or BNZ, 498 needs BRA, and 1998 keeps the two-word
    // GOTO.
    int Between;  // one-word instructions between the GOTO and its label
    // The skip jumps over the GOTO, so the branch that replaces the pair tests the opposite: BTFSC
    // skips on a clear Z, the GOTO runs on a set Z, and the result is BZ. BTFSS gives BNZ in the
    // same way.
    std::string Skip;
    std::vector<std::string> Expected;  // main's first lines after its label
  } cases[] = {
      {"skip pair at distance 3", 1, "BTFSC", {"BTFSS STATUS,Z,0", "NOP", "L:"}},
      {"short conditional", 18, "BTFSC", {"BZ L", "NOP"}},
      {"short inverted conditional", 18, "BTFSS", {"BNZ L", "NOP"}},
      {"near jump", 498, "BTFSC", {"BTFSC STATUS,Z,0", "BRA L", "NOP"}},
      {"far jump", 1998, "BTFSC", {"BTFSC STATUS,Z,0", "GOTO L", "NOP"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Call("main", "nil").Begin("main");
    u.I(c.Skip, "STATUS", "Z").I("GOTO", "L").Nops(c.Between).Label("L").I("RETURN").End("main");
    ASSERT_EQ(f.LinkMain(u), 0) << First(f.Messages);
    const auto code = RoutineCode(f, "_main");
    // Guards the iterator arithmetic below, which would run past the end on a shorter listing. The
    // extra one is for the label line.
    ASSERT_GE(code.size(), c.Expected.size() + 1);
    // Only the lines up to the first NOP or the label are compared, since the rest is the filler
    // between jump and target.
    EXPECT_EQ(std::vector<std::string>(code.begin() + 1, code.begin() + 1 + long(c.Expected.size())), c.Expected);
  }
}

TEST(LinkerJumps, BranchesOutOfReachAreErrors) {
  {
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Call("main", "nil").Begin("main");
    // Both distances exceed the forward range of their instruction: 200 words against 127 for BZ,
    // and 1100 against 1023 for BRA. Branches written as such are reported, not replaced by a
    // longer form.
    u.I("BZ", "L").Nops(200).Label("L").I("BRA", "M").Nops(1100).Label("M").I("RETURN").End("main");
    // The link returns the number of errors, and it goes on after the first one, so both targets
    // are reported in code order.
    EXPECT_EQ(f.LinkMain(u), 2);
    EXPECT_EQ(f.Messages, (std::vector<std::string>{"Linker error: Branch target out of reach: L",
                                                    "Linker error: Branch target out of reach: M"}));
  }
  {
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    TUnitBuilder u = f.NewUnit();
    // 0x900 lies in the second 2K page (0x800 to 0xFFF), while a PIC16 GOTO holds just 11 address
    // bits.
    u.Routine("main").Routine("far").Org("far", 0x900).Call("main", "far").Call("far", "nil");
    // The CALL of the routine's entry draws no error; only the GOTO to a label inside the other
    // routine does.
    u.Begin("main").I("CALL", "_far").I("GOTO", "inside_far").I("RETURN").End("main");
    u.Begin("far").Label("inside_far").I("RETURN").End("far");
    EXPECT_EQ(f.LinkMain(u), 1);
    EXPECT_EQ(f.Messages, std::vector<std::string>{"Linker error: Branch target out of reach: inside_far"});
  }
}

TEST(LinkerJumps, InvalidRelativeOperand) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
  TUnitBuilder u = f.NewUnit();
  // Neither operand gives a target: x is not a number, and nine instructions back from the second
  // GOTO lies before the start of main. Each error quotes the operand.
  u.Routine("main").Call("main", "nil").Begin("main").I("GOTO", "$+x").I("GOTO", "$-9").I("RETURN").End("main");
  EXPECT_EQ(f.LinkMain(u), 2);
  EXPECT_EQ(f.Messages, (std::vector<std::string>{"Linker error: Invalid asm instruction $+x",
                                                  "Linker error: Invalid asm instruction $-9"}));
}

// ---------------------------------------------------------------------------
// Context saving and the debug image

namespace {

// Writes one line per record, in file order: the seven integers, then the strings that are not
// empty. An image that cannot be loaded gives a fixed text, so the golden comparison fails with a
// readable difference.
std::string DumpImage(const std::string &Path) {
  TQOBFile image;
  if (image.LoadFromFile(Path) != 0) return "unreadable image\n";
  std::string text;
  for (int i = 0; i < image.Count(); ++i) {
    const TQOBStructure &r = *image.Items(i);
    std::string line = std::to_string(r.Ints[0]);
    for (int k = 1; k < 7; ++k) line += " " + std::to_string(r.Ints[size_t(k)]);
    // Empty strings are left out, so each one carries its index; without it, a string that moved
    // to another field would look unchanged.
    for (int k = 0; k < 7; ++k)
      if (!r.Strs[size_t(k)].empty()) line += " s" + std::to_string(k) + "=" + r.Strs[size_t(k)];
    text += line + "\n";
  }
  return text;
}

}  // namespace

TEST(LinkerImage, GoldenPic16) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
  TUnitBuilder u = Pic16Unit(f);
  // The 7 ties the variable to its record type, and the size 3 is the sum of the members: one byte
  // for lo and two for hi.
  u.RecordType(7, {{"lo", tcodeByte}, {"hi", tcodeWord}}).RecordVariable("pair", 7, 3);
  // Both masks have bit 0 set and the interrupt writes STACK_0, so the two routines compete for
  // the same work cell.
  u.Routine("main", {.StackMask = 0x1, .Signature = ""}).Routine("interrupt", {.StackMask = 0x1, .Signature = ""});
  u.Routine("work").Local("work", "tmp").Param("work", "arg", 0);
  u.Call("main", "work").Call("interrupt", "nil").Call("work", "nil");
  // GOTO $ jumps to itself, so the RETURN behind it only closes the routine and is not reached.
  u.Begin("main").UsesGlobal("v0").UsesGlobal("pair").Line(10).I("MOVWF", "v0").I("CALL", "_work").I("GOTO", "$");
  u.I("RETURN").End("main");
  u.Begin("work").Line(20).I("MOVWF", "FARG_work").I("MOVWF", "tmp").I("RETURN").End("work");
  u.Begin("interrupt").Nops(20).I("MOVWF", "STACK_0").I("RETURN").End("interrupt");
  ASSERT_EQ(f.LinkMain(u), 0) << First(f.Messages);
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "image_pic16.txt", DumpImage(f.ImagePath())));
}

TEST(LinkerImage, GoldenPic18) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
  TUnitBuilder u = f.NewUnit();
  u.Global("v", tcodeWord).RomTable("tbl", {1, 2, 3});
  // Main's mask 0x3 covers the cells of both interrupts: 0x1 with a write to STACK_0 for
  // interrupt, and 0x2 with STACK_1 for interrupt_low. The table pointer is marked for main and
  // interrupt but not for interrupt_low.
  u.Routine("main", {.StackMask = 0x3, .TablePointer = true, .Signature = ""});
  u.Routine("interrupt", {.StackMask = 0x1, .TablePointer = true, .Signature = ""});
  u.Routine("interrupt_low", {.StackMask = 0x2, .Signature = ""});
  u.Call("main", "nil").Call("interrupt", "nil").Call("interrupt_low", "nil");
  u.Begin("main").UsesGlobal("v").UsesConstant("tbl").Line(5).I("MOVWF", "v").I("RETURN").End("main");
  // RETFIE 1 restores W, STATUS and BSR from the shadow registers; the RETFIE 0 of the
  // low-priority routine does not.
  u.Begin("interrupt").I("NOP").I("NOP").I("MOVWF", "STACK_0").I("RETFIE", "1").I("RETURN").End("interrupt");
  u.Begin("interrupt_low").I("NOP").I("NOP").I("MOVWF", "STACK_1").I("RETFIE", "0").I("RETURN").End("interrupt_low");
  ASSERT_EQ(f.LinkMain(u), 0) << First(f.Messages);
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "image_pic18.txt", DumpImage(f.ImagePath())));
}

// ---------------------------------------------------------------------------
// Device definition reader

TEST(Processor, ConfigurationList) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
  TUnitBuilder d = f.DeviceUnit();
  // Covers both line forms: a _CONFIG name starts a line, and the other underscore names follow it
  // behind a tab. Values are padded to four hex digits, so 0x3F becomes $003F.
  d.Constant("_CONFIG1", 25, 0x3F, 2).Constant("_FOSC_HS", 21, 2).Constant("_WDT_OFF", 25, 0xFFFB, 2);
  // Neither of these may appear in the list: MaxRam has no leading underscore, and _NOTACONST is a
  // variable, not a constant.
  d.Constant("MaxRam", 25, 0x1FF, 2).Global("_NOTACONST");
  f.SaveDevice(d);
  TProcessor p;
  // Folder and device name must both be set before LoadDefinitions, which here reads
  // Defs/P16F84A.qob below this folder.
  p.IdeFolder = dir.Path() + "/";
  p.Clear();
  p.SetDeviceName("P16F84A");
  p.SetLibraryNames(nullptr);
  p.LoadDefinitions();
  EXPECT_EQ(p.GetConfigList().ToVector(),
            (std::vector<std::string>{"_CONFIG1 = $003F", "\t_FOSC_HS = $0002", "\t_WDT_OFF = $FFFB"}));
  // Not a record file, a missing file: an empty list.
  dir.Write("Defs/P16F84A.qob", "QOX" + std::string(64, '\0'));
  // The same object loads again, so the three entries of the first load must be dropped, not kept,
  // when the new content is rejected.
  p.LoadDefinitions();
  EXPECT_TRUE(p.GetConfigList().Empty());
  p.SetDeviceName("P16NONE");
  p.LoadDefinitions();
  EXPECT_TRUE(p.GetConfigList().Empty());
  // A true result here means that the file could not be loaded, so callers must not take it for
  // success.
  EXPECT_TRUE(p.LoadQobFile(dir.File("absent.qob")));
}
