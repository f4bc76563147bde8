// RAM allocation and ROM placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "QobFixture.h"
#include "TestSupport.h"

namespace {

std::string FirstOf(const std::vector<std::string> &m) { return m.empty() ? std::string() : m[0]; }

int32_t AddressOf(TLinkFixture &f, const std::string &AsmName) { return f.Linker.SymbolAddress(AsmName); }

// One instruction of a thread.
struct TUse {
  const char *Mnemonic, *Op1, *Op2;
};

// The code of main, interrupt and interrupt_low (PIC18), each running its
// one instruction.
void ThreeThreadsCode(TUnitBuilder &u, const TUse &Main, const TUse &Interrupt, const TUse &Low) {
  auto use = [&u](const TUse &x) { u.I(x.Mnemonic, x.Op1, x.Op2); };
  u.Begin("main");
  use(Main);
  u.I("RETURN").End("main");
  u.Begin("interrupt").I("NOP").I("NOP");
  use(Interrupt);
  u.I("RETFIE", "1").I("RETURN").End("interrupt");
  u.Begin("interrupt_low").I("NOP").I("NOP");
  use(Low);
  u.I("RETFIE", "0").I("RETURN").End("interrupt_low");
}

}  // namespace

// ---------------------------------------------------------------------------
// RAM

TEST(LinkerRam, BlocksOverlayBetweenRoutinesOfEqualDepth) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("a").Routine("b").Routine("c");
  u.Local("a", "la").Local("b", "lb").Local("c", "lc").Param("a", "pa", 0).Param("b", "pb", 0);
  u.Call("main", "a").Call("main", "b").Call("a", "c").Call("b", "nil").Call("c", "nil");
  u.SimpleRoutine("main").SimpleRoutine("a").SimpleRoutine("b").SimpleRoutine("c");
  ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
  const TLinkerObject *a = f.Linker.FindRoutine("a"), *b = f.Linker.FindRoutine("b"), *c = f.Linker.FindRoutine("c");
  EXPECT_EQ(a->LocalBlockAddress, b->LocalBlockAddress);
  EXPECT_EQ(a->ParamBlockAddress, b->ParamBlockAddress);
  for (int32_t used : {a->LocalBlockAddress, a->ParamBlockAddress}) EXPECT_NE(c->LocalBlockAddress, used);
  EXPECT_EQ(AddressOf(f, "FLOC_a"), a->LocalBlockAddress);
  EXPECT_EQ(AddressOf(f, "FARG_b"), b->ParamBlockAddress);
  EXPECT_EQ(AddressOf(f, "_a_local_la"), -1);  // locals are entered by their own link names
  EXPECT_EQ(AddressOf(f, "la"), a->LocalBlockAddress);
}

TEST(LinkerRam, FixedGlobalBeyondRamNeedsMaxRam) {
  struct TCase {
    int32_t MaxRam;  // -1: not declared
    bool Accepted;
  } cases[] = {{-1, false}, {0xFF, false}, {0x100, true}, {0x1FF, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.MaxRam);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
    TUnitBuilder d = f.DeviceUnit();
    if (c.MaxRam >= 0) d.Constant("MaxRam", 25, c.MaxRam, 2);
    f.SaveDevice(d);
    TUnitBuilder u = f.NewUnit();
    u.Global("edge", tcodeByte, 0x100).Routine("main").Call("main", "nil");
    u.Begin("main").UsesGlobal("edge").I("RETURN").End("main");
    f.LinkMain(u);
    if (c.Accepted)
      EXPECT_TRUE(f.Messages.empty()) << FirstOf(f.Messages);
    else
      EXPECT_EQ(f.Messages, std::vector<std::string>{"Linker error: Bad absolute address edge"});
  }
}

// The free bytes of the stack range are the STACK_ cells of the compiled
// code's temporaries: a variable placed there, or on a bank's mirror of
// them, is refused at its declaration; its neighbours are not.
TEST(LinkerRam, AbsoluteVariablesInTheScratchRamAreRefused) {
  const char *const pic16Low =
      "#pragma setpage(PAGE0, 0x0004, 0x03FF)\n#pragma setbank(BANK0, 0x000, 0x07F)\n"
      "#pragma setbank(BANK1, 0x080, 0x0FF)\n#pragma setramspace(0x00C, 0x03F)\n"
      "#pragma setstackrange(0x040, 0x04F)\n#pragma mapmemory(0x00C, 0x04F, BANK1)\n";
  struct TCase {
    const char *Device;
    const char *Map;
    int32_t Address;
    int32_t TypeCode;
    const char *Range;  // nullptr: accepted
  } cases[] = {
      {"P16F877A", Pic16Map8K, 0x70, tcodeByte, "070h-07Fh"},
      {"P16F877A", Pic16Map8K, 0x7F, tcodeByte, "070h-07Fh"},
      {"P16F877A", Pic16Map8K, 0x6F, tcodeWord, "070h-07Fh"},  // its second byte
      {"P16F877A", Pic16Map8K, 0xF4, tcodeByte, "070h-07Fh"},  // the mirrors in banks 1 to 3
      {"P16F877A", Pic16Map8K, 0x170, tcodeByte, "070h-07Fh"},
      {"P16F877A", Pic16Map8K, 0x1FF, tcodeByte, "070h-07Fh"},
      {"P16F877A", Pic16Map8K, 0x6F, tcodeByte, nullptr},
      {"P16F877A", Pic16Map8K, 0xEF, tcodeByte, nullptr},
      {"P16F84A", pic16Low, 0x40, tcodeByte, "040h-04Fh"},
      {"P16F84A", pic16Low, 0xC8, tcodeByte, "040h-04Fh"},
      {"P16F84A", pic16Low, 0x30, tcodeByte, nullptr},
      {"P18F452", Pic18Map, 0x000, tcodeByte, "000h-00Fh"},
      {"P18F452", Pic18Map, 0x00F, tcodeWord, "000h-00Fh"},
      {"P18F452", Pic18Map, 0x010, tcodeWord, nullptr},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + std::to_string(c.Address));
    TTempDir dir;
    TLinkFixture f(dir.Path(), c.Device, c.Map);
    TUnitBuilder u = f.NewUnit();
    u.Global("keep", c.TypeCode, c.Address).Routine("main").Call("main", "nil");
    u.Begin("main").UsesGlobal("keep").I("RETURN").End("main");
    f.LinkMain(u);
    if (!c.Range) {
      EXPECT_TRUE(f.Messages.empty()) << FirstOf(f.Messages);
      continue;
    }
    EXPECT_EQ(f.Messages, std::vector<std::string>{std::string("Linker error: Absolute address inside the scratch RAM ") +
                                                   c.Range + " of the compiled code keep"});
  }
}

TEST(LinkerRam, Pic18WordsNeverSplitAcrossBanks) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
  TUnitBuilder u = f.NewUnit();
  u.ByteArray("A", 0x6F).ByteArray("B", 2).Global("W", tcodeWord).ByteArray("C", 0x7C).Global("W2", tcodeWord);
  u.Routine("main").Call("main", "nil").Begin("main");
  for (const char *g : {"A", "B", "W", "C", "W2"}) u.UsesGlobal(g);
  u.I("RETURN").End("main");
  ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
  EXPECT_EQ(AddressOf(f, "A"), 0x10);
  EXPECT_EQ(AddressOf(f, "B"), 0x7F);   // a byte array may run from the access bank on
  EXPECT_EQ(AddressOf(f, "W"), 0x81);   // a word may not
  EXPECT_EQ(AddressOf(f, "C"), 0x83);
  const int32_t w2 = AddressOf(f, "W2");  // nor cross into bank 1
  EXPECT_GE(w2, 0x100);
  EXPECT_EQ(f.McuInfo.BankOf(w2), f.McuInfo.BankOf(w2 + 1));
}

// A request for RAM that fails names what needed the RAM as the program
// names it, at its line: a global by its name, the parameters or locals of
// a routine by the routine (whose first local may be a temporary of the
// compiler), a context-save cell of an interrupt by the interrupt and the
// register it keeps. Where enough RAM is free, but no bank holds the block
// whole, the message says so.
TEST(LinkerRam, RamShortageNamesWhatNeededIt) {
  // Banks of 80 + 80 + 96 + 96 bytes; the stack range 0x070-0x071 holds two
  // STACK_ cells.
  const std::string map8k = std::string(Pic16Map8K);
  struct TCase {
    const char *Name;
    std::function<void(TUnitBuilder &)> Build;  // declares what main uses
    const char *Global;                         // the global main uses, or ""
    std::string Expected;
    int Line;
  };
  const TCase cases[] = {
      {"an array that no bank holds whole", [](TUnitBuilder &u) { u.Line(5).ByteArray("big", 100); }, "big",
       "Linker error: Not enough RAM in one bank for big: 100 bytes, no bank has more than 96 free in one block "
       "(352 free in all)",
       6},
      {"an array larger than the whole RAM", [](TUnitBuilder &u) { u.Line(5).ByteArray("huge", 400); }, "huge",
       "Linker error: Not enough RAM for huge: 400 bytes, 352 free", 6},
      {"locals whose first is a temporary",
       [](TUnitBuilder &u) {
         u.Line(9).Routine("work").Call("main", "work").Call("work", "nil");
         u.Local("work", "?T1__work").ByteArray("table", 120, 0, u.NumberOf("work"));
       },
       "",
       "Linker error: Not enough RAM in one bank for the local variables of work: 121 bytes, no bank has more than "
       "96 free in one block (352 free in all)",
       9},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", map8k.c_str());
    std::vector<int32_t> lines;
    f.Linker.OnError = [&](std::unique_ptr<TErrorStructure> e) {
      f.Messages.push_back(e->Text);
      lines.push_back(int32_t(uint32_t(e->Position) >> 16));
    };
    TUnitBuilder u = f.NewUnit();
    u.Routine("main");
    c.Build(u);
    if (u.NumberOf("work") < 0) u.Call("main", "nil");
    u.Begin("main");
    if (*c.Global) u.UsesGlobal(c.Global);
    u.I("RETURN").End("main");
    if (u.NumberOf("work") >= 0) u.SimpleRoutine("work");
    EXPECT_GT(f.LinkMain(u), 0);
    ASSERT_FALSE(f.Messages.empty());
    EXPECT_EQ(Trim(f.Messages[0]), c.Expected);
    EXPECT_EQ(lines[0], c.Line);
  }
}

// PIC16: a variable whose address the code takes (the operand of MOVLW,
// reached through FSR with IRP 0) gets RAM below 0x100 before any other
// variable, also inside a routine's block: a local array, a structured
// parameter, a temporary, a local of a routine the interrupt calls. Plain
// globals of 80 bytes each would fill banks 0 and 1 first; they move up.
// Routines of equal depth still share their blocks, reached through FSR or
// not. Only when the variables reached through FSR alone do not fit below
// 0x100 is the program refused, with the variable named.
TEST(LinkerRam, VariablesReachedThroughFsrGoBelow100hFirst) {
  struct TCase {
    const char *Name;
    const char *Routine;   // the routine holding the variable
    int Storage;           // 0 local, 1 parameter
    const char *Variable;  // its link name
    int Size;              // a byte array of that size, 0 a byte
    const char *Operand;   // the name the code takes the address of
    int Fill[2];           // globals reached through FSR, in banks 0 and 1
    const char *Refused;   // "" or what the message names
  };
  const TCase cases[] = {
      {"a local array", "work", 0, "la", 4, "la", {0, 0}, ""},
      {"a structured value parameter", "work", 1, "pa", 6, "FARG_work", {0, 0}, ""},
      {"a temporary", "work", 0, "?t1__work", 0, "?t1__work", {0, 0}, ""},
      {"a local of a routine of the interrupt", "isr_work", 0, "la", 4, "la", {0, 0}, ""},
      {"the last bytes below 0x100", "work", 0, "la", 8, "la", {71, 80}, ""},
      {"no room below 0x100 for those alone", "work", 0, "la", 8, "la", {72, 80},
       "la, a local variable of work (8 bytes)"},
      {"no room for a structured value parameter", "work", 1, "pa", 9, "FARG_work", {72, 80},
       "the parameters of work (9 bytes)"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Routine("work").Routine("twin").Routine("interrupt").Routine("isr_work");
    u.ByteArray("g1", 80).ByteArray("g2", 80);
    std::vector<std::string> fills;
    for (int n = 0; n < 2; ++n)
      if (c.Fill[n] > 0) {
        fills.push_back("f" + std::to_string(n));
        u.ByteArray(fills.back(), c.Fill[n]);
      }
    const int32_t owner = u.NumberOf(c.Routine);
    if (c.Size > 0)
      u.ByteArray(c.Variable, c.Size, c.Storage, owner);
    else
      u.Variable(c.Variable, tcodeByte, c.Storage, owner);
    u.Local("work", "plain").Local("twin", "tl").Local("twin", "tarr", tcodeWord);
    u.Call("main", "work").Call("main", "twin").Call("work", "nil").Call("twin", "nil");
    u.Call("interrupt", "isr_work").Call("isr_work", "nil");
    u.Begin("main").UsesGlobal("g1").UsesGlobal("g2").I("MOVWF", "g1").I("MOVWF", "g2");
    for (const std::string &fill : fills) u.UsesGlobal(fill).I("MOVLW", fill);
    u.I("CALL", "_work").I("CALL", "_twin").I("RETURN").End("main");
    for (const char *r : {"work", "isr_work"}) {
      u.Begin(r);
      if (std::string(r) == c.Routine) u.I("MOVLW", c.Operand).I("MOVWF", "FSR");
      u.I("RETURN").End(r);
    }
    u.Begin("twin").I("MOVLW", "tarr").I("MOVWF", "tl").I("RETURN").End("twin");
    u.Begin("interrupt").I("CALL", "_isr_work").I("RETFIE").End("interrupt");
    const int errors = f.LinkMain(u);
    if (*c.Refused) {
      EXPECT_GT(errors, 0);
      ASSERT_FALSE(f.Messages.empty());
      EXPECT_EQ(Trim(f.Messages[0]),
                "Linker error: Not enough RAM below 100h for a variable reached through FSR: " + std::string(c.Refused));
      continue;
    }
    EXPECT_EQ(errors, 0) << FirstOf(f.Messages);
    const int32_t at = AddressOf(f, c.Storage == 1 ? "FARG_" + std::string(c.Routine) : std::string(c.Variable));
    EXPECT_GE(at, 0x20);
    EXPECT_LE(at + std::max(c.Size, 1), 0x100);
    EXPECT_LT(AddressOf(f, "tarr") + 2, 0x100);
    for (const std::string &fill : fills) EXPECT_LT(AddressOf(f, fill), 0x100) << fill;
    // Both plain globals cannot stay below 0x100 beside them.
    EXPECT_GE(std::max(AddressOf(f, "g1"), AddressOf(f, "g2")), 0x100);
    // work and twin run one after the other: their blocks share RAM.
    const TLinkerObject *work = f.Linker.FindRoutine("work"), *twin = f.Linker.FindRoutine("twin");
    if (c.Storage == 0 && std::string(c.Routine) == "work") {
      EXPECT_EQ(work->LocalBlockAddress, twin->LocalBlockAddress);
    }
  }
}

// PIC16: an absolute variable whose address the code takes stays where it
// is declared, so one at 0x100 or above is refused as such, named with its
// address, at its declaration (not for want of RAM below 0x100, of which
// there is plenty); one below is taken as it stands.
TEST(LinkerRam, AbsoluteVariableReachedThroughFsrAbove100hIsRefused) {
  struct TCase {
    const char *Name;
    int32_t Type, Address;
    const char *Expected;  // "" when the link succeeds
  };
  const TCase cases[] = {
      {"a byte in bank 3", tcodeByte, 0x1A0,
       "Linker error: An absolute variable above 100h cannot be reached through FSR: a3 at 1A0h"},
      {"a word in bank 2", tcodeWord, 0x110,
       "Linker error: An absolute variable above 100h cannot be reached through FSR: a3 at 110h-111h"},
      {"a byte in bank 1", tcodeByte, 0xA0, ""},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    std::vector<int32_t> lines;
    f.Linker.OnError = [&](std::unique_ptr<TErrorStructure> e) {
      f.Messages.push_back(e->Text);
      lines.push_back(int32_t(uint32_t(e->Position) >> 16));
    };
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Call("main", "nil").Line(6).Global("a3", c.Type, c.Address);
    u.Begin("main").UsesGlobal("a3").I("MOVLW", "a3").I("MOVWF", "FSR").I("RETURN").End("main");
    const int errors = f.LinkMain(u);
    if (!*c.Expected) {
      EXPECT_EQ(errors, 0) << FirstOf(f.Messages);
      EXPECT_EQ(AddressOf(f, "a3"), c.Address);
      continue;
    }
    EXPECT_EQ(f.Messages, std::vector<std::string>{c.Expected});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], 7);
  }
}

// Globals reached through FSR of 59 bytes in all, and the blocks of two
// routines, one calling the other, of 60 and 22 bytes: 141 bytes, which the
// 160 below 0x100 hold when the blocks (each within one bank) are placed
// before the small globals fill both banks. In declaration order the globals
// leave 21 bytes in bank 0 and the first block 20 in bank 1: the program
// must not be refused for that.
TEST(LinkerRam, VariablesReachedThroughFsrArePackedBelow100h) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("outer").Routine("inner");
  const std::pair<const char *, int> globals[] = {{"ga", 16}, {"gb", 16}, {"gc", 8}, {"gd", 8},
                                                  {"ge", 4},  {"gf", 4},  {"gg", 2}, {"gh", 1}};
  for (const auto &[name, size] : globals) u.ByteArray(name, size);
  u.ByteArray("la", 60, 0, u.NumberOf("outer")).ByteArray("lb", 22, 0, u.NumberOf("inner"));
  u.Call("main", "outer").Call("outer", "inner").Call("inner", "nil");
  u.Begin("main");
  for (const auto &[name, size] : globals) u.UsesGlobal(name).I("MOVLW", name).I("MOVWF", "FSR");
  u.I("CALL", "_outer").I("RETURN").End("main");
  u.Begin("outer").I("MOVLW", "la").I("MOVWF", "FSR").I("CALL", "_inner").I("RETURN").End("outer");
  u.Begin("inner").I("MOVLW", "lb").I("MOVWF", "FSR").I("RETURN").End("inner");
  ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
  for (const auto &[name, size] : globals) {
    const int32_t at = AddressOf(f, name);
    EXPECT_GE(at, 0x20) << name;
    EXPECT_LE(at + size, 0x100) << name;
  }
  const TLinkerObject *outer = f.Linker.FindRoutine("outer"), *inner = f.Linker.FindRoutine("inner");
  EXPECT_LE(outer->LocalBlockAddress + 60, 0x100);
  EXPECT_LE(inner->LocalBlockAddress + 22, 0x100);
  // inner runs while outer's block is in use: the blocks do not overlap.
  EXPECT_TRUE(outer->LocalBlockAddress + 60 <= inner->LocalBlockAddress ||
              inner->LocalBlockAddress + 22 <= outer->LocalBlockAddress);
}

// The context-save cells of an interrupt that find no RAM: the message
// names the interrupt at its line and the register it keeps.
TEST(LinkerRam, ContextCellsWithoutRamNameTheInterrupt) {
  TTempDir dir;
  const char *map =
      "#pragma setpage(PAGE0, 0x0004, 0x07FF)\n#pragma setbank(BANK0, 0x000, 0x07F)\n"
      "#pragma setramspace(0x020, 0x021)\n#pragma setstackrange(0x070, 0x071)\n";
  TLinkFixture f(dir.Path(), "P16F84A", map);
  std::vector<int32_t> lines;
  f.Linker.OnError = [&](std::unique_ptr<TErrorStructure> e) {
    f.Messages.push_back(e->Text);
    lines.push_back(int32_t(uint32_t(e->Position) >> 16));
  };
  TUnitBuilder u = f.NewUnit();
  u.Global("fill", tcodeWord);
  u.Line(12).Routine("interrupt", {.StackMask = 0x3, .Signature = ""});
  u.Routine("main", {.StackMask = 0x3, .Signature = ""});
  u.Call("main", "nil").Call("interrupt", "nil");
  u.Begin("main").UsesGlobal("fill").I("RETURN").End("main").SimpleRoutine("interrupt", 25);
  EXPECT_GT(f.LinkMain(u), 0);
  ASSERT_FALSE(f.Messages.empty());
  EXPECT_EQ(Trim(f.Messages[0]), "Linker error: Not enough RAM for the context saving of interrupt: STACK_1");
  EXPECT_EQ(lines[0], 12);
}

TEST(LinkerRam, StackCellsAndContextCells) {
  struct TCase {
    const char *Name;
    const char *StackRange;
    bool Disabled;
    int StackCells;
  } cases[] = {
      {"16 stack bytes", "#pragma setstackrange(0x070, 0x07F)\n", false, 16},
      {"4 stack bytes", "#pragma setstackrange(0x070, 0x073)\n", false, 4},
      {"context saving disabled", "#pragma setstackrange(0x070, 0x073)\n", true, 4},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    const std::string map = std::string(Pic16Map2K).substr(0, std::string(Pic16Map2K).find("#pragma setstackrange")) +
                            c.StackRange + "#pragma mapmemory(0x070, 0x07F, BANK1)\n";
    TLinkFixture f(dir.Path(), "P16F84A", map.c_str());
    f.Linker.ContextSavingDisabled = c.Disabled;
    TUnitBuilder u = f.NewUnit();
    u.Routine("main", {.StackMask = 0x3, .Signature = ""}).Routine("interrupt", {.StackMask = 0x2, .Signature = ""});
    u.Call("main", "nil").Call("interrupt", "nil");
    u.SimpleRoutine("main").SimpleRoutine("interrupt", 25);
    ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
    for (int n = 0; n < 17; ++n)
      EXPECT_EQ(f.Linker.Globals.Contains("?STACK_" + std::to_string(n)), n < c.StackCells) << n;
    const int32_t saved = AddressOf(f, "STSAVED_1");
    if (c.Disabled) {
      EXPECT_EQ(saved, -1);
      EXPECT_EQ(AddressOf(f, "STSAVED_0"), -1);
    } else {
      EXPECT_EQ(AddressOf(f, "STSAVED_0"), -1);  // only the shared cell is saved
      EXPECT_GE(saved, 0);
      // The STACK_ cells take the whole stack range first.
      EXPECT_FALSE(f.McuInfo.IsStackAddress(saved));
    }
    const auto lines = f.CodeLines();
    const bool saves = std::find(lines.begin(), lines.end(), "MOVWF STSAVED_1") != lines.end();
    EXPECT_EQ(saves, !c.Disabled);
  }
}

// An interrupt saves the multiplier's product PRODH:PRODL when it and the
// code it can interrupt both use it: MULWF and MULLW write it, any
// instruction may name PRODL or PRODH; a routine called by both threads
// counts for both. The high-priority interrupt keeps it in PRODSAVED_0/1,
// the low-priority one (interrupting main) in LOW_PRODSAVED_0/1.
TEST(LinkerRam, Pic18ProductSavedWhenTwoThreadsUseTheMultiplier) {
  const TUse none{"NOP", "", ""}, mulwf{"MULWF", "STACK_4", ""}, mullw{"MULLW", "3", ""},
      readHigh{"MOVF", "PRODH", "0"}, copyHigh{"MOVFF", "PRODL+1", "STACK_1"};
  struct TCase {
    const char *Name;
    TUse Main, Interrupt, Low;
    bool SharedMultiply;  // main and interrupt call a routine that multiplies
    bool HighSaves, LowSaves;
  };
  const TCase cases[] = {
      {"main and interrupt multiply", mulwf, mullw, none, false, true, false},
      {"only main multiplies", mulwf, none, none, false, false, false},
      {"only the interrupt multiplies", none, mulwf, none, false, false, false},
      {"the interrupt reads PRODH", mullw, readHigh, none, false, true, false},
      {"main copies the product through an offset", copyHigh, mulwf, none, false, true, false},
      {"a multiplying routine shared by main and interrupt", none, none, none, true, true, false},
      {"main and the low-priority interrupt", mulwf, none, mulwf, false, false, true},
      {"the two interrupts", none, mulwf, mullw, false, true, false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Routine("interrupt").Routine("interrupt_low").Routine("mul");
    u.Call("main", c.SharedMultiply ? "mul" : "nil").Call("interrupt", c.SharedMultiply ? "mul" : "nil");
    u.Call("interrupt_low", "nil").Call("mul", "nil");
    ThreeThreadsCode(u, c.Main, c.Interrupt, c.Low);
    u.Begin("mul").I("MULWF", "STACK_4").I("MOVF", "PRODL", "0").I("RETURN").End("mul");
    ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
    const auto lines = f.CodeLines();
    auto has = [&lines](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_EQ(AddressOf(f, "PRODSAVED_0") >= 0, c.HighSaves);
    EXPECT_EQ(has("MOVFF PRODL,PRODSAVED_0") && has("MOVFF PRODH,PRODSAVED_1"), c.HighSaves);
    EXPECT_EQ(has("MOVFF PRODSAVED_0,PRODL") && has("MOVFF PRODSAVED_1,PRODH"), c.HighSaves);
    EXPECT_EQ(AddressOf(f, "LOW_PRODSAVED_1") >= 0, c.LowSaves);
    EXPECT_EQ(has("MOVFF PRODH,LOW_PRODSAVED_1") && has("MOVFF LOW_PRODSAVED_1,PRODH"), c.LowSaves);
  }
}

// Beside the product, an interrupt saves the table pointer with its latch
// TABLAT (table reads and writes in any form, or an operand naming one of
// them) and the program counter latches PCLATH and PCLATU (an operand
// naming one) when it and the code it can interrupt both use them.
TEST(LinkerRam, Pic18SharedRegistersSavedWhenTwoThreadsUseThem) {
  const TUse none{"NOP", "", ""}, read{"TBLRD*+", "", ""}, write{"TBLWT*", "", ""},
      latch{"MOVFF", "TABLAT", "STACK_1"}, pointer{"MOVWF", "TBLPTRH", ""}, pclath{"MOVWF", "PCLATH", ""},
      pclatu{"MOVFF", "STACK_2", "PCLATU"};
  const std::vector<std::string> table = {"TBLPTRL+2", "TBLPTRL+1", "TBLPTRL+0", "TABLAT"},
                                 latches = {"PCLATH", "PCLATU"};
  struct TCase {
    const char *Name;
    TUse Main, Interrupt, Low;
    std::vector<std::string> High, LowSaved;  // registers saved, in order
  };
  const TCase cases[] = {
      {"table reads in main and interrupt", read, read, none, table, {}},
      {"a table write and a read", write, read, none, table, {}},
      {"main moves the latch, the interrupt reads", latch, read, none, table, {}},
      {"main sets the pointer, the interrupt reads", pointer, read, none, table, {}},
      {"only main reads tables", read, none, none, {}, {}},
      {"PCLATH in main, PCLATU in the interrupt", pclath, pclatu, none, latches, {}},
      {"main and the low-priority interrupt", read, none, pclath, {}, {}},
      {"main and the low-priority interrupt, both tables", read, none, read, {}, table},
      {"the two interrupts", none, pclatu, pclath, latches, {}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Routine("interrupt").Routine("interrupt_low");
    u.Call("main", "nil").Call("interrupt", "nil").Call("interrupt_low", "nil");
    ThreeThreadsCode(u, c.Main, c.Interrupt, c.Low);
    ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
    // The registers each interrupt copies into its save cells.
    std::vector<std::string> high, low;
    for (const std::string &line : f.CodeLines()) {
      const size_t comma = line.find(',');
      if (!StartsText("MOVFF ", line) || comma == std::string::npos) continue;
      const std::string reg = line.substr(6, comma - 6), cell = line.substr(comma + 1);
      for (const char *saved : {"TBLPTRSAVED_", "TABLATSAVED", "PCLATHSAVED_"}) {
        if (StartsText(saved, cell)) high.push_back(reg);
        if (StartsText(std::string("LOW_") + saved, cell)) low.push_back(reg);
      }
    }
    EXPECT_EQ(high, c.High);
    EXPECT_EQ(low, c.LowSaved);
  }
}

// A PIC16 interrupt saves the code-address cells of the run-time library
// (three locals of its own) when it and main both call a routine that
// takes its address through them: the code-memory read ____DoICP or the
// indirect call ____DoICF, the same one or each its own.
TEST(LinkerRam, Pic16CodeAddressCellsSavedWhenBothThreadsUseThem) {
  struct TCase {
    const char *Name;
    const char *MainCalls, *InterruptCalls;  // "nil": neither routine
    bool Saves;
  };
  const TCase cases[] = {
      {"both read code memory", "____doicp", "____doicp", true},
      {"main reads code memory, the interrupt calls indirectly", "____doicp", "____doicf", true},
      {"main calls indirectly, the interrupt reads code memory", "____doicf", "____doicp", true},
      {"both call indirectly", "____doicf", "____doicf", true},
      {"only main uses the cells", "____doicp", "nil", false},
      {"only the interrupt uses the cells", "nil", "____doicf", false},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    TUnitBuilder u = f.NewUnit();
    u.Global("___DoICPLoAddr").Global("___DoICPHiAddr").Global("___DoICPSavePCLATH");
    u.Routine("main").Routine("interrupt").Routine("____doicp").Routine("____doicf");
    u.Call("main", c.MainCalls).Call("interrupt", c.InterruptCalls);
    u.Call("____doicp", "nil").Call("____doicf", "nil");
    u.Begin("main");
    if (std::string(c.MainCalls) != "nil") u.I("CALL", "_" + std::string(c.MainCalls));
    u.I("RETURN").End("main");
    u.Begin("interrupt").Nops(20);
    if (std::string(c.InterruptCalls) != "nil") u.I("CALL", "_" + std::string(c.InterruptCalls));
    u.I("RETFIE").I("RETURN").End("interrupt");
    for (const char *routine : {"____doicp", "____doicf"})
      u.Begin(routine).I("MOVF", "___DoICPHiAddr", "0").I("MOVWF", "PCLATH").I("RETURN").End(routine);
    ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
    const TLinkerObject *interrupt = f.Linker.FindRoutine("interrupt");
    ASSERT_NE(interrupt, nullptr);
    const bool cells = !interrupt->Locals.empty() && interrupt->Locals.back()->SourceName == "?int_sdicp3";
    EXPECT_EQ(cells, c.Saves);
    const auto lines = f.CodeLines();
    auto has = [&lines](const std::string &line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_EQ(has("MOVWF int_sdicp1") && has("MOVF int_sdicp1,0"), c.Saves);
  }
}

// ---------------------------------------------------------------------------
// ROM

TEST(LinkerRom, FloatingRoutinesLargestFirst) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("small").Routine("big");
  u.Call("main", "small").Call("main", "big").Call("small", "nil").Call("big", "nil");
  u.SimpleRoutine("main").SimpleRoutine("small", 9).SimpleRoutine("big", 99);
  ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
  EXPECT_EQ(f.Linker.FindRoutine("big")->RomAddress, 4);
  EXPECT_EQ(f.Linker.FindRoutine("small")->RomAddress, 104);
  EXPECT_EQ(f.Linker.FindRoutine("main")->RomAddress, 114);
  EXPECT_EQ(f.Linker.LabelAddress("_small"), 104);
}

TEST(LinkerRom, OrgAndOrgAll) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("fixed").Routine("other").OrgAll(0x100).Org("fixed", 0x300);
  u.Call("main", "fixed").Call("main", "other").Call("fixed", "nil").Call("other", "nil");
  u.SimpleRoutine("main").SimpleRoutine("fixed", 3).SimpleRoutine("other", 5);
  ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
  EXPECT_EQ(f.Linker.FindRoutine("fixed")->RomAddress, 0x300);
  EXPECT_TRUE(f.Linker.FindRoutine("fixed")->Placed);
  EXPECT_GE(f.Linker.FindRoutine("main")->RomAddress, 0x100);
  EXPECT_GE(f.Linker.FindRoutine("other")->RomAddress, 0x100);
  EXPECT_EQ(f.McuInfo.Pages[0].Lo, 4);  // pages restored after placement
}

TEST(LinkerRom, PlacementErrors) {
  struct TCase {
    const char *Name;
    const char *Device;
    const char *Map;
    std::function<void(TUnitBuilder &)> Build;
    std::string Expected;
  } cases[] = {
      {"conflicting ORGs", "P16F877A", Pic16Map8K,
       [](TUnitBuilder &u) { u.Org("main", 0x10).Org("main", 0x20); },
       "Address of the routine has already been defined"},
      {"routine across a page end", "P16F877A", Pic16Map8K,
       [](TUnitBuilder &u) { u.Org("main", 0x7FE); },
       "Linker error: Routine exceeds page boundaries 2046"},
      {"routine outside the pages", "P16F84A", Pic16Map2K,
       [](TUnitBuilder &u) { u.Org("main", 0x900); },
       "Linker error: Routine address cannot fit 2304"},
      {"odd PIC18 start", "P18F452", Pic18Map,
       [](TUnitBuilder &u) { u.Org("main", 0x101); },
       "Linker error: Invalid ORG for \"main\" (0x00101)"},
      // A paged ROM takes a start past its end as one of its last page: the
      // start itself must lie in the program memory (the highest ones would
      // have overflowed the addresses of the code).
      {"start past a paged ROM", "P16F877A", Pic16Map8K,
       [](TUnitBuilder &u) { u.Org("main", 0x2000); },
       "Linker error: Routine address cannot fit 8192"},
      {"highest start", "P16F877A", Pic16Map8K,
       [](TUnitBuilder &u) { u.Org("main", 0x7FFFFFFF); },
       "Linker error: Routine address cannot fit 2147483647"},
      {"highest PIC18 start", "P18F452", Pic18Map,
       [](TUnitBuilder &u) { u.Org("main", 0x7FFFFFFE); },
       "Linker error: Routine address cannot fit 2147483646"},
      {"highest start of the whole program", "P16F877A", Pic16Map8K,
       [](TUnitBuilder &u) { u.OrgAll(0x7FFFFFFF); },
       "Linker error: Not enough ROM main"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), c.Device, c.Map);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Call("main", "nil");
    c.Build(u);
    u.SimpleRoutine("main", 8);
    f.LinkMain(u);
    ASSERT_FALSE(f.Messages.empty());
    EXPECT_EQ(f.Messages[0], c.Expected);
  }
}

TEST(LinkerRom, ProgramLargerThanRom) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F84A", Pic16Map2K);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("huge").Call("main", "huge").Call("huge", "nil");
  u.SimpleRoutine("main").SimpleRoutine("huge", 2100);
  EXPECT_GT(f.LinkMain(u), 0);
  EXPECT_EQ(FirstOf(f.Messages),
            "Linker error: Routine 'huge' (2101 words) is larger than the program memory (2044 words)");
}

// A routine that no code page holds, however empty, is not a program short
// of ROM: the message names it, gives its size (with the room a PIC16
// routine keeps for the page selects around its calls) and the page's,
// whether the routine floats or has its address, on PIC16 and on PIC18
// (one page: the program memory). A routine a page would hold, left
// without room by OrgAll, is short of ROM.
TEST(LinkerRom, RoutineLargerThanACodePageSaysSo) {
  struct TCase {
    const char *Name, *Device, *Map;
    int Nops, Calls;
    int32_t Org, OrgAll;  // -1: none
    std::string Expected;
  };
  const TCase cases[] = {
      {"floating PIC16", "P16F877A", Pic16Map8K, 2100, 0, -1, -1,
       "Linker error: Routine 'big' (2101 words) is larger than a code page (2048 words)"},
      {"PIC16 with room for page selects", "P16F877A", Pic16Map8K, 1900, 40, -1, -1,
       "Linker error: Routine 'big' (1941 words, 2101 with room for page selects) is larger than a code page (2048 words)"},
      {"PIC16 at a fixed address", "P16F877A", Pic16Map8K, 2100, 0, 0x800, -1,
       "Linker error: Routine 'big' (2101 words) is larger than a code page (2048 words)"},
      {"PIC16 of one page", "P16F84A", Pic16Map2K, 2050, 0, -1, -1,
       "Linker error: Routine 'big' (2051 words) is larger than the program memory (2044 words)"},
      {"floating PIC18", "P18F452", Pic18Map, 17000, 0, -1, -1,
       "Linker error: Routine 'big' (34002 bytes) is larger than the program memory (32760 bytes)"},
      {"PIC18 at a fixed address", "P18F452", Pic18Map, 17000, 0, 0x100, -1,
       "Linker error: Routine 'big' (34002 bytes) is larger than the program memory (32760 bytes)"},
      {"PIC16 that a page holds, above OrgAll", "P16F877A", Pic16Map8K, 2000, 0, -1, 0x1900,
       "Linker error: Not enough ROM big"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), c.Device, c.Map);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Routine("big").Routine("small");
    u.Call("main", "big").Call("big", "small").Call("small", "nil");
    if (c.Org >= 0) u.Org("big", c.Org);
    if (c.OrgAll >= 0) u.OrgAll(c.OrgAll);
    u.Begin("main").I("CALL", "_big").I("RETURN").End("main");
    u.Begin("big").Nops(c.Nops);
    for (int i = 0; i < c.Calls; ++i) u.I("CALL", "_small");
    u.I("RETURN").End("big");
    u.SimpleRoutine("small");
    EXPECT_GT(f.LinkMain(u), 0);
    EXPECT_EQ(FirstOf(f.Messages), c.Expected);
  }
}

// Routines that only an interrupt calls are placed as the others are: each
// in ROM of its own, and a program whose interrupt code does not fit in
// the ROM any more fails as one whose main code does not. The case that
// fits checks that no two routines share ROM.
TEST(LinkerRom, RoutinesOfTheInterruptsTakeRomOfTheirOwn) {
  struct TCase {
    const char *Name, *Device, *Map, *Interrupt;
    int Words;  // of each of the three routines only the interrupt calls
    const char *Expected;  // nullptr: links
  };
  const TCase cases[] = {
      {"PIC16, fits", "P16F84A", Pic16Map2K, "interrupt", 500, nullptr},
      {"PIC16, too big", "P16F84A", Pic16Map2K, "interrupt", 700, "Linker error: Not enough ROM"},
      {"PIC18, fits", "P18F452", Pic18Map, "interrupt", 5000, nullptr},
      {"PIC18, too big", "P18F452", Pic18Map, "interrupt", 6000, "Linker error: Not enough ROM"},
      {"PIC18 low priority, too big", "P18F452", Pic18Map, "interrupt_low", 6000, "Linker error: Not enough ROM"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), c.Device, c.Map);
    TUnitBuilder u = f.NewUnit();
    const std::string isr = c.Interrupt;
    const char *const workers[] = {"w1", "w2", "w3"};
    u.Routine("main").Routine(isr).Call("main", "nil");
    for (const char *w : workers) u.Routine(w).Call(isr, w).Call(w, "nil");
    u.SimpleRoutine("main", 10);
    u.Begin(isr).I("CALL", "_w1").I("CALL", "_w2").I("CALL", "_w3").I("RETFIE").End(isr);
    for (const char *w : workers) u.SimpleRoutine(w, c.Words);
    const int errors = f.LinkMain(u);
    if (c.Expected) {
      EXPECT_GT(errors, 0);
      EXPECT_TRUE(StartsText(c.Expected, FirstOf(f.Messages))) << FirstOf(f.Messages);
      continue;
    }
    ASSERT_EQ(errors, 0) << FirstOf(f.Messages);
    std::vector<std::pair<int32_t, int32_t>> spans;
    for (const char *name : {"main", c.Interrupt, "w1", "w2", "w3"}) {
      const TLinkerObject *r = f.Linker.FindRoutine(name);
      ASSERT_NE(r, nullptr) << name;
      spans.emplace_back(r->RomAddress, r->RomAddress + r->CodeSize);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 1; i < spans.size(); ++i)
      EXPECT_LT(spans[i - 1].second, spans[i].first) << "routines overlap at " << spans[i].first;
  }
}

// A routine that no page holds finds no place behind a routine of fixed
// address either: the message names it and says why, wherever the fixed
// one lies.
TEST(LinkerRom, RoutineLargerThanAPageBesideAFixedOne) {
  for (int32_t fixedAt : {0x0004, 0x0700, 0x1000, 0x1800, 0x1FF0}) {
    SCOPED_TRACE(fixedAt);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Routine("small").Routine("big").Org("small", fixedAt);
    u.Call("main", "small").Call("main", "big").Call("small", "nil").Call("big", "nil");
    u.SimpleRoutine("main").SimpleRoutine("small", 3).SimpleRoutine("big", 2100);
    EXPECT_GT(f.LinkMain(u), 0);
    EXPECT_EQ(FirstOf(f.Messages), "Linker error: Routine 'big' (2101 words) is larger than a code page (2048 words)");
  }
}

TEST(LinkerRom, PageSelectsAroundCallsIntoOtherPages) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("far").Routine("near").Org("far", 0x1800);
  u.Call("main", "far").Call("main", "near").Call("far", "nil").Call("near", "nil");
  u.Begin("main").I("CALL", "_far").I("CALL", "_near").I("RETURN").End("main");
  u.SimpleRoutine("far").SimpleRoutine("near");
  ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
  const auto lines = f.CodeLines();
  const auto at = std::find(lines.begin(), lines.end(), "_main:");
  ASSERT_LE(at + 8, lines.end()) << ::testing::PrintToString(lines);
  const std::vector<std::string> mainCode(at, at + 8);
  EXPECT_EQ(mainCode, (std::vector<std::string>{"_main:", "BSF PCLATH,3", "BSF PCLATH,4", "CALL _far", "BCF PCLATH,3",
                                                "BCF PCLATH,4", "CALL _near", "RETURN"}));
  const TLinkerObject *main = f.Linker.FindRoutine("main");
  EXPECT_EQ(main->RomEnd - main->RomAddress, 6);  // 3 instructions + 4 selects: offset of the last word
}

TEST(LinkerRom, ResetVectors) {
  struct TCase {
    const char *Device;
    const char *Map;
    int32_t MainOrg;
    std::vector<std::string> Expected;
  } cases[] = {
      {"P16F877A", Pic16Map8K, -1, {"0 GOTO _main"}},
      {"P16F877A", Pic16Map8K, 0x800, {"0 BSF PCLATH,3", "1 GOTO _main"}},
      {"P16F877A", Pic16Map8K, 0x1000, {"0 BSF PCLATH,4", "1 GOTO _main"}},
      {"P16F877A", Pic16Map8K, 0x1800, {"0 BSF PCLATH,4", "1 BSF PCLATH,3", "2 GOTO _main"}},
      {"P18F452", Pic18Map, -1, {"0 GOTO _main"}},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " " + std::to_string(c.MainOrg));
    TTempDir dir;
    TLinkFixture f(dir.Path(), c.Device, c.Map);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Call("main", "nil");
    if (c.MainOrg >= 0) u.Org("main", c.MainOrg);
    u.SimpleRoutine("main");
    ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
    const auto lines = f.CodeLines(true);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + long(c.Expected.size())), c.Expected);
  }
}

TEST(LinkerRom, Pic18ConstantsBecomeDataWords) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
  TUnitBuilder u = f.NewUnit();
  u.RomTable("tbl3", {0x11, 0x22, 0x33}, 0x201).RomTable("tbl5", {1, 2, 3, 4, 5});
  u.Routine("main").Call("main", "nil");
  u.Begin("main").UsesConstant("tbl3").UsesConstant("tbl5").I("RETURN").End("main");
  ASSERT_EQ(f.LinkMain(u), 0) << FirstOf(f.Messages);
  std::vector<std::string> data;
  for (int i = 0; i < f.Linker.Output->Count(); ++i) {
    const TQOBStructure &r = *f.Linker.Output->Items(i);
    if (StartsText("DATA", r.Strs[0])) data.push_back(std::to_string(r.Ints[6]) + " " + r.Strs[0] + " " + r.Strs[5]);
  }
  const int32_t at5 = f.Linker.FindConstantByName("tbl5")->RomAddress;
  EXPECT_EQ(at5 % 2, 0);
  EXPECT_EQ(data, (std::vector<std::string>{"514 DATA tbl3 2211", "516 DATA FF33",
                                            std::to_string(at5) + " DATA tbl5 0201",
                                            std::to_string(at5 + 2) + " DATA tbl5 0403",
                                            std::to_string(at5 + 4) + " DATA FF05"}));
  EXPECT_EQ(f.Linker.FindConstantByName("tbl3")->RomAddress, 0x202);
}
