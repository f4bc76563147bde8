// Linker driver, unit loading, messages, call graph and thread checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "QobFixture.h"
#include "TestSupport.h"
#include "platform/SafeFile.h"

namespace {

// main calls the chain a1 -> a2 -> ... -> aN.
TUnitBuilder ChainProgram(const TLinkFixture &f, int Depth) {
  // Depth is the number of return addresses the chain puts on the stack, since main itself is not
  // called by anything. The stack tests rely on this: ChainProgram(f, 8) needs exactly 8 levels.
  TUnitBuilder u = f.NewUnit();
  u.Routine("main");
  for (int i = 1; i <= Depth; ++i) u.Routine("a" + std::to_string(i));
  // "nil" records a routine that calls nothing. It keeps Depth 0 valid, where no a1 exists to be
  // called.
  u.Call("main", Depth > 0 ? "a1" : "nil");
  // Stops one short of Depth because aN is the leaf and has nobody to call. With Depth 3 this
  // records a1 -> a2 and a2 -> a3, and with Depth 1 it records nothing.
  for (int i = 1; i < Depth; ++i) u.Call("a" + std::to_string(i), "a" + std::to_string(i + 1));
  u.SimpleRoutine("main");
  for (int i = 1; i <= Depth; ++i) u.SimpleRoutine("a" + std::to_string(i));
  return u;
}

}  // namespace

TEST(LinkerDriver, MinimalProgramWritesImage) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder u = f.NewUnit();
  // A linkable routine needs both parts: its declaration with a call record, and the code records
  // SimpleRoutine adds. Tests below leave one out to provoke an error.
  u.Routine("main").Call("main", "nil").SimpleRoutine("main");
  // The conditional guards the index, because a link can return non-zero while the message list is
  // empty.
  ASSERT_EQ(f.LinkMain(u), 0) << (f.Messages.empty() ? "" : f.Messages[0]);
  EXPECT_TRUE(std::filesystem::exists(f.ImagePath()));
  EXPECT_TRUE(std::filesystem::exists(dir.File("prog_callertable.txt")));
  TQOBFile image;
  ASSERT_EQ(image.LoadFromFile(f.ImagePath()), 0);
  EXPECT_EQ(image.Items(0)->Ints[0], 1003);
  EXPECT_EQ(image.Items(0)->Strs[0], "P16F877A");
  EXPECT_EQ(image.Items(1)->Strs[0], "_main");  // reset vector GOTO
  EXPECT_EQ(image.Items(image.Count() - 1)->Ints[0], 9090);
}

// main calls p0, p0 calls p1, ... up to p<Calls - 1>: no recursion.
void Chain(TUnitBuilder &u, int Calls) {
  // Calls must be at least 1, because the last call record is made for p<Calls - 1>. The program
  // needs Calls return addresses, p0 being the first level, so Chain(u, 100) is reported as 100
  // levels.
  u.Routine("main");
  for (int i = 0; i < Calls; ++i) u.Routine("p" + std::to_string(i));
  u.Call("main", "p0");
  for (int i = 0; i + 1 < Calls; ++i) u.Call("p" + std::to_string(i), "p" + std::to_string(i + 1));
  u.Call("p" + std::to_string(Calls - 1), "nil");
  u.SimpleRoutine("main");
  for (int i = 0; i < Calls; ++i) u.SimpleRoutine("p" + std::to_string(i));
}

// Builds the path as the overflow message prints it, and must stay in step with the names Chain
// gives: ChainText(2) is "main > p0 > p1".
std::string ChainText(int Calls) {
  std::string s = "main";
  for (int i = 0; i < Calls; ++i) s += " > p" + std::to_string(i);
  return s;
}

struct TMessageCase {
  const char *Name;
  // Adds the whole program, main included, to an empty unit, so a case can also leave main out.
  std::function<void(TLinkFixture &, TUnitBuilder &)> Build;
  std::vector<std::string> Expected;  // the messages reported, in order
  // May be larger than the size of Expected, because errors past the second of a link are counted
  // but not reported.
  int Errors;                         // ErrorCount
};

// Each case gets its own directory and fixture, so neither an image nor an error count can carry
// over from the case before. The returned count, the exact message list and the presence of the
// image are checked together.
TEST(LinkerDriver, MessagesOfFailedLinks) {
  const std::vector<TMessageCase> cases = {
      {"no main",
       [](TLinkFixture &, TUnitBuilder &u) { u.Routine("start").Call("start", "nil").SimpleRoutine("start"); },
       {"Linker error: Function main not defined"},
       1},
      {"callee not defined",
       [](TLinkFixture &, TUnitBuilder &u) { u.Routine("main").Call("main", "ghost").SimpleRoutine("main"); },
       {"Linker error: Routine ghost not defined"},
       1},
      {"three errors, two reported",
       [](TLinkFixture &, TUnitBuilder &u) {
         // The first declaration defines x and each of the other three is an error, which gives a
         // count of 3. Only two of them reach the message list.
         u.Global("x").Global("x").Global("x").Global("x");
         u.Routine("main").Call("main", "nil").SimpleRoutine("main");
       },
       {"Linker error: Redefined: x", "Linker error: Redefined: x"},
       3},
      {"question-mark globals repeat",
       [](TLinkFixture &, TUnitBuilder &u) {
         // A name that starts with a question mark may be declared again without an error, unlike
         // x in the case above, and the image is still written.
         u.Global("?t").Global("?t");
         u.Routine("main").Call("main", "nil").SimpleRoutine("main");
       },
       {},
       0},
      {"self recursion",
       [](TLinkFixture &, TUnitBuilder &u) {
         // A routine that calls itself gets a message of its own, different from the one for a
         // cycle through several routines.
         u.Routine("main").Routine("a").Call("main", "a").Call("a", "a");
         u.SimpleRoutine("main").SimpleRoutine("a");
       },
       {"Linker error: Recursion of a"},
       1},
      {"cross calling",
       [](TLinkFixture &, TUnitBuilder &u) {
         // The cycle is a -> b -> a. It is named after a, the routine through which the walk from
         // main enters it, and is reported once although b lies on it too.
         u.Routine("main").Routine("a").Routine("b").Call("main", "a").Call("a", "b").Call("b", "a");
         u.SimpleRoutine("main").SimpleRoutine("a").SimpleRoutine("b");
       },
       {"Linker error: Recursion or cross-calling of a"},
       1},
      {"a plain chain of 101 calls",
       [](TLinkFixture &, TUnitBuilder &u) { Chain(u, 101); },
       {"Linker error: Call stack overflow (101 levels, 8 available): " + ChainText(101)},
       1},
      {"a plain chain of 100 calls",
       [](TLinkFixture &, TUnitBuilder &u) { Chain(u, 100); },
       {"Linker error: Call stack overflow (100 levels, 8 available): " + ChainText(100)},
       1},
      {"shared routine with a local",
       [](TLinkFixture &, TUnitBuilder &u) {
         // The local is what makes sharing s an error.
         // SharedRoutineWithoutFrameStaysInInterruptThread links the same call graph without a
         // local and succeeds.
         u.Routine("main").Routine("interrupt").Routine("s").Local("s", "tmp");
         u.Call("main", "s").Call("interrupt", "s").Call("s", "nil");
         u.SimpleRoutine("main").SimpleRoutine("interrupt", 25).SimpleRoutine("s");
       },
       {"Linker error: Reentrancy not allowed: function [s] called in both main and interrupt threads"},
       1},
      {"missing routine of a unit",
       [](TLinkFixture &, TUnitBuilder &u) {
         u.Routine("main").Call("main", "nil");  // no code records for main
       },
       {"Linker error: Routine not found: main"},
       1},
  };
  for (const TMessageCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    TUnitBuilder u = f.NewUnit();
    c.Build(f, u);
    EXPECT_EQ(f.LinkMain(u), c.Errors);
    EXPECT_EQ(f.Messages, c.Expected);
    // An image must exist exactly when the link had no errors, so this checks both directions.
    EXPECT_EQ(std::filesystem::exists(f.ImagePath()), c.Errors == 0);
  }
}

// Every link error that comes from a place in a source names its file and
// line: a routine by its declaration, an instruction (an asm line of the
// program) by its own line. Each fault is reported once.
TEST(LinkerDriver, ErrorsFromAPlaceNameItsFileAndLine) {
  struct TPlaceCase {
    const char *Name;
    // Also selects the memory map: names that start with P18 get Pic18Map, the others Pic16Map8K.
    const char *Device;
    std::function<void(TUnitBuilder &)> Build;
    // The complete message. PIC16 and PIC18 word a missing register differently, so the two
    // families have separate cases.
    std::string Text;
    int32_t Line;  // in lib.zeul
  };
  // Routines are declared on line 1, instructions stand on line 7.
  const std::vector<TPlaceCase> cases = {
      {"a routine without code", "P16F877A",
       [](TUnitBuilder &u) { u.Routine("main").Call("main", "nil"); },
       "Linker error: Routine not found: main", 1},
      {"a callee not defined", "P16F877A",
       [](TUnitBuilder &u) { u.Routine("main").Call("main", "ghost").SimpleRoutine("main"); },
       "Linker error: Routine ghost not defined", 1},
      {"a routine of two threads with a local", "P16F877A",
       [](TUnitBuilder &u) {
         u.Routine("main").Routine("interrupt").Routine("s").Local("s", "tmp");
         u.Call("main", "s").Call("interrupt", "s").Call("s", "nil");
         u.SimpleRoutine("main").SimpleRoutine("interrupt", 25).SimpleRoutine("s");
       },
       "Linker error: Reentrancy not allowed: function [s] called in both main and interrupt threads", 1},
      {"a routine of both interrupt routines with a local", "P18F452",
       [](TUnitBuilder &u) {
         // Here main does not call s at all. The conflict is between the two interrupt routines
         // alone, and it has its own message.
         u.Routine("main").Routine("interrupt").Routine("interrupt_low").Routine("s").Local("s", "tmp");
         u.Call("main", "nil").Call("interrupt", "s").Call("interrupt_low", "s").Call("s", "nil");
         u.SimpleRoutine("main").SimpleRoutine("interrupt").SimpleRoutine("interrupt_low").SimpleRoutine("s");
       },
       "Linker error: Reentrancy not allowed: function [s] called in both interrupt routines", 1},
      {"PIC16: a register without an address", "P16F877A",
       [](TUnitBuilder &u) {
         u.Routine("main").Call("main", "nil");
         u.Begin("main").Line(7).I("MOVWF", "NOSUCH+1").I("RETURN").End("main");
       },
       "Linker error: NOSUCH: not found", 7},
      {"PIC18: a register without an address", "P18F452",
       [](TUnitBuilder &u) {
         u.Routine("main").Call("main", "nil");
         u.Begin("main").Line(7).I("MOVWF", "NOSUCH+1", "", "", 211).I("RETURN").End("main");
       },
       "Linker error: NOSUCH: argument not found", 7},
      {"PIC18: a jump to no label", "P18F452",
       [](TUnitBuilder &u) {
         u.Routine("main").Call("main", "nil");
         u.Begin("main").Line(7).I("GOTO", "nowhere").I("RETURN").End("main");
       },
       "Linker error: nowhere: label not found", 7},
  };
  for (const TPlaceCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), c.Device, StartsText("P18", c.Device) ? Pic18Map : Pic16Map8K);
    TUnitBuilder u = f.NewUnit("lib.zeul");
    c.Build(u);
    std::vector<std::unique_ptr<TErrorStructure>> errors;
    // Takes the error objects themselves, because the file name and line checked below are not
    // part of the message text.
    f.Linker.OnError = [&](std::unique_ptr<TErrorStructure> e) { errors.push_back(std::move(e)); };
    // Tests that call Link directly save the device definition first. Those that go through
    // LinkMain do not have to.
    f.SaveDevice(f.DeviceUnit());
    EXPECT_EQ(f.Link({f.SaveUnit(u, "lib.qob")}), 1);
    // Stops the test before errors[0] is read from an empty list. A failed ASSERT leaves the whole
    // test function, so later cases of the table do not run either.
    ASSERT_EQ(errors.size(), 1u);
    // Only the end of the text is trimmed, so trailing blanks are ignored while any other
    // difference still fails.
    EXPECT_EQ(TrimRight(errors[0]->Text), c.Text);
    EXPECT_EQ(errors[0]->FileName, "lib.zeul");
    EXPECT_EQ(errors[0]->Line(), c.Line);
  }
}

TEST(LinkerDriver, RedefinitionNamesTheSecondUnit) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder lib = f.NewUnit("lib.zeul");
  // The first definition of count. The library is not passed to the link below and is reached only
  // through the program's uses record.
  lib.Global("count");
  lib.Routine("DoICP").Call("DoICP", "nil").SimpleRoutine("DoICP");
  f.SaveUnit(lib, "lib.qob");
  TUnitBuilder u = f.NewUnit();
  // Declares both names of the library again. The DoICP declared here has no call record and no
  // code, yet that raises no error either, so count is the only fault left.
  u.Uses("lib").Global("count").Routine("main").Routine("DoICP").Call("main", "nil").SimpleRoutine("main");
  std::vector<std::unique_ptr<TErrorStructure>> errors;
  f.Linker.OnError = [&](std::unique_ptr<TErrorStructure> e) { errors.push_back(std::move(e)); };
  f.LinkMain(u);
  ASSERT_EQ(errors.size(), 1u);  // DoICP may repeat, count may not
  EXPECT_EQ(errors[0]->Text, "Linker error: Redefined: count");
  // The error is placed at the repeated declaration in the program, not at the first one in
  // lib.zeul.
  EXPECT_EQ(errors[0]->FileName, "main.zeul");
  EXPECT_EQ(errors[0]->Line(), 2);
}

// A unit's constant named like a symbol of a unit it sees (the device
// definition, or a unit it uses) overrides it, as the compiler's warning 5
// says: the unit's own code reads its constant, the code of every other unit
// the overridden one. The link reads the two units in either order.
TEST(LinkerDriver, OverridingConstantsServeTheCodeOfTheirOwnUnit) {
  // With false the library is reached only through the uses record of main. With true it is also
  // listed after the program. The look-ups must give the same values both times.
  for (const bool libraryListed : {false, true}) {
    SCOPED_TRACE(libraryListed ? "library read after the program" : "library read through the uses record");
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    TUnitBuilder device = f.DeviceUnit();
    // The program overrides two constants from different places: RD of the device (0, overridden
    // by 5) and Limit of the library (7, overridden by 9).
    device.Constant("RD", tcodeByte, 0);
    f.SaveDevice(device);
    TUnitBuilder lib = f.NewUnit("lib.zeul");
    lib.Constant("Limit", tcodeByte, 7);
    lib.Routine("LibSet").Call("LibSet", "nil");
    // Uses the same two names as main's code does, so one link holds code that needs each meaning
    // of RD and Limit.
    lib.Begin("LibSet").UsesGlobal("PORTB").I("BSF", "PORTB", "RD").I("MOVLW", "Limit").I("RETURN").End("LibSet");
    const std::string libPath = f.SaveUnit(lib, "lib.qob");
    TUnitBuilder u = f.NewUnit();
    u.Uses("lib").Constant("RD", tcodeByte, 5).Constant("Limit", tcodeByte, 9);
    u.Routine("main").Call("main", "LibSet", "lib.zeul");
    u.Begin("main").UsesGlobal("PORTB").I("BSF", "PORTB", "RD").I("MOVLW", "Limit").I("RETURN").End("main");
    std::vector<std::string> units = {f.SaveUnit(u)};
    if (libraryListed) units.push_back(libPath);
    ASSERT_EQ(f.Link(units), 0) << (f.Messages.empty() ? "" : f.Messages[0]);
    // Each row asks for a name as seen from the code of one routine. LibSet stands in lib.zeul, so
    // it gets RD 0 and Limit 7 where main gets 5 and 9. The "rd" row shows that case does not
    // matter. With no routine given, RD is the device's 0 and not the program's override.
    struct TLookUp {
      const char *Name, *Routine;
      int64_t Value;
    } const lookUps[] = {{"RD", "main", 5}, {"rd", "main", 5},     {"Limit", "main", 9},
                         {"RD", "LibSet", 0}, {"Limit", "LibSet", 7}, {"RD", "", 0}};
    for (const TLookUp &l : lookUps) {
      const TLinkerObject *c = f.Linker.FindConstant(l.Name, l.Routine);
      // The pointer is null when no constant matches, so this must hold before Value is read.
      ASSERT_NE(c, nullptr) << l.Name << " in " << l.Routine;
      EXPECT_EQ(c->Value, l.Value) << l.Name << " in " << l.Routine;
    }
  }
}

// Overriding is not a licence for duplicates: one name declared twice by
// one unit, by units that do not see each other, twice as an override, by
// two constants with data in ROM (found by their shared assembler name), or
// as a variable (which the compiler never lets override) is still one
// symbol defined twice.
TEST(LinkerDriver, RealDuplicatesAreStillRedefined) {
  struct TCase {
    const char *Name;
    // Fills the four units in this order. A case leaves out the names of the parameters it does
    // not touch.
    std::function<void(TUnitBuilder &Device, TUnitBuilder &Lib, TUnitBuilder &Other, TUnitBuilder &Main)> Build;
    const char *Message;
  };
  const TCase cases[] = {
      {"twice in one unit",
       [](TUnitBuilder &, TUnitBuilder &, TUnitBuilder &, TUnitBuilder &m) {
         // Both declarations stand in the same unit, so neither can count as an override of
         // something the unit sees.
         m.Constant("Limit", tcodeByte, 1).Constant("Limit", tcodeByte, 2);
       },
       "Linker error: Redefined: Limit"},
      {"units that do not see each other",
       [](TUnitBuilder &, TUnitBuilder &l, TUnitBuilder &o, TUnitBuilder &m) {
         // The program sees both units, but neither of them uses the other. So the second Limit
         // overrides nothing and is a plain duplicate.
         l.Constant("Limit", tcodeByte, 1);
         o.Constant("Limit", tcodeByte, 2);
         m.Uses("other");
       },
       "Linker error: Redefined: Limit"},
      {"an override declared twice",
       [](TUnitBuilder &, TUnitBuilder &l, TUnitBuilder &, TUnitBuilder &m) {
         // The program's first Limit is a valid override of the library's. Only the second one is
         // an error, which is why the count stays at 1.
         l.Constant("Limit", tcodeByte, 1);
         m.Constant("Limit", tcodeByte, 2).Constant("Limit", tcodeByte, 3);
       },
       "Linker error: Redefined: Limit"},
      {"two constants with data in ROM",
       [](TUnitBuilder &, TUnitBuilder &l, TUnitBuilder &, TUnitBuilder &m) {
         l.RomTable("Days", {1, 2});
         m.RomTable("Days", {3, 4});
       },
       "Linker error: Redefined: Days"},
      {"a variable named like a device constant",
       [](TUnitBuilder &d, TUnitBuilder &, TUnitBuilder &, TUnitBuilder &m) {
         // A constant in place of this variable would be a valid override, as with RD in the test
         // above.
         d.Constant("RD", tcodeByte, 0);
         m.Global("RD");
       },
       "Linker error: Redefined: RD"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
    TUnitBuilder device = f.DeviceUnit(), lib = f.NewUnit("lib.zeul"), other = f.NewUnit("other.zeul");
    TUnitBuilder u = f.NewUnit();
    // Set before Build, so in each case the program sees the library. The unit "other" is saved
    // every time but takes part only where a case adds a uses record for it.
    u.Uses("lib");
    c.Build(device, lib, other, u);
    u.Routine("main").Call("main", "nil").SimpleRoutine("main");
    f.SaveDevice(device);
    f.SaveUnit(lib, "lib.qob");
    f.SaveUnit(other, "other.qob");
    EXPECT_EQ(f.Link({f.SaveUnit(u)}), 1);
    EXPECT_EQ(f.Messages, std::vector<std::string>{c.Message});
  }
}

TEST(LinkerDriver, MissingAndCorruptedUnitFiles) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  f.SaveDevice(f.DeviceUnit());
  // The same fixture links twice. The second link must return 1 with only its own message, so
  // errors and messages of the first link must not carry over.
  EXPECT_EQ(f.Link({dir.File("absent.qob")}), 1);
  EXPECT_EQ(f.Messages, std::vector<std::string>{"Linker error: Could not find file: " + dir.File("absent.qob")});
  // A length prefix that runs past the end of the file.
  const std::string bad = dir.Write("bad.qob", std::string("QOB") + std::string(8 * 4, '\0') + "\xFF\xFF\x00\x00");
  EXPECT_EQ(f.Link({bad}), 1);
  EXPECT_EQ(f.Messages, std::vector<std::string>{"Linker error: Corrupted qob file: " + bad});
}

TEST(LinkerDriver, UsedUnitOffTheSearchPathIsSilent) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder u = f.NewUnit();
  // The unit that cannot be found is not reported itself. What fails is the call into it, and that
  // gives the single error about helper.
  u.Uses("nowhere").Routine("main").Call("main", "helper", "nowhere.zeul").SimpleRoutine("main");
  EXPECT_EQ(f.LinkMain(u), 1);
  EXPECT_EQ(f.Messages, std::vector<std::string>{"Linker error: Routine helper not defined"});
}

TEST(LinkerDriver, UnitListedTwiceIsLoadedOnce) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder lib = f.NewUnit("lib.zeul");
  // The global is the probe: reading lib.qob twice would define shared twice and give a
  // redefinition error.
  lib.Global("shared").Routine("helper").Call("helper", "nil").SimpleRoutine("helper");
  const std::string libPath = f.SaveUnit(lib, "lib.qob");
  TUnitBuilder u = f.NewUnit();
  u.Uses("lib").Routine("main").Call("main", "helper", "lib.zeul").UsesGlobal("shared");
  u.SimpleRoutine("main");
  f.SaveDevice(f.DeviceUnit());
  // The library arrives by two ways, through the program's uses record and through its path in the
  // list, and must be loaded only once.
  EXPECT_EQ(f.Link({f.SaveUnit(u), libPath}), 0) << (f.Messages.empty() ? "" : f.Messages[0]);
}

TEST(LinkerDriver, UserAbortStopsWithoutImage) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  // Plants an image from an earlier link. Without it the last check would also pass if an aborted
  // link simply left the old file in place.
  WriteFileSafely(f.ImagePath(), "QOB old image");
  // Cancels from inside the link by setting the reference parameter, once the progress text shows
  // that main is being linked. At that point the units have been read.
  f.Linker.OnProgress = [](const std::string &Text, int, bool &Cancel, int) {
    if (StartsText("Linking routine main", Text)) Cancel = true;
  };
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Call("main", "nil").SimpleRoutine("main");
  // An abort counts as one error, so callers that only look at the result also see a failed link.
  EXPECT_EQ(f.LinkMain(u), 1);
  EXPECT_EQ(f.Messages, std::vector<std::string>{"Linker error: user abort"});
  EXPECT_FALSE(std::filesystem::exists(f.ImagePath()));
}

TEST(LinkerDriver, ReportErrorResults) {
  TNewLinker l;
  // The error is counted although nobody receives it. It therefore uses up the first of the two
  // reports a link may make.
  EXPECT_EQ(l.ReportError(0, 3, "a/b.zeul", "x", "y"), 1);  // no receiver
  std::vector<std::unique_ptr<TErrorStructure>> got;
  l.OnError = [&](std::unique_ptr<TErrorStructure> e) { got.push_back(std::move(e)); };
  // The results seen here are the code plus one: 0 gives 1 and 6 gives 7. A suppressed error gives
  // 0 instead, as the next call shows.
  EXPECT_EQ(l.ReportError(6, 3, "a/b.zeul", "", ""), 7);
  EXPECT_EQ(l.ReportError(0, 1, "", "z", ""), 0);  // third of the link
  EXPECT_EQ(l.ErrorCount, 3);
  // Three errors were raised but one was delivered: the first had no receiver and the third was
  // over the limit.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->Text, "Address of the routine has already been defined");
  // The directory is dropped from the name that was passed in, "a/b.zeul".
  EXPECT_EQ(got[0]->FileName, "b.zeul");
  EXPECT_EQ(got[0]->Position, 3 * 65536 + 1);
  // A warning returns its code unchanged, is delivered even after the limit on errors is reached,
  // and leaves ErrorCount alone. Its two texts are joined by a blank.
  EXPECT_EQ(l.ReportWarning(4, 7, "c.zeul", "w1", "w2"), 4);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1]->Text, "w1 w2");
  EXPECT_EQ(got[1]->Kind, mkWarning);
  EXPECT_EQ(l.ErrorCount, 3);
}

TEST(LinkerDriver, LabelAddressFallsBackToDelaysUnit) {
  TNewLinker l;
  l.Labels.Add("delays_wait_ms", nullptr, 0x123);
  // No label has this exact name. It is found by putting "delays" in front, which gives the
  // "delays_wait_ms" added above.
  EXPECT_EQ(l.LabelAddress("_wait_ms"), 0x123);
  // A label missing under both names gives -1 and counts one error. The count of 1 below also
  // shows that the successful fallback reported nothing.
  EXPECT_EQ(l.LabelAddress("nowhere"), -1);
  EXPECT_EQ(l.ErrorCount, 1);
  std::string name;
  int32_t offset = 0;
  TNewLinker::SplitSymbolOffset("arr+12", name, offset);
  EXPECT_EQ(name, "arr");
  EXPECT_EQ(offset, 12);
}

// ---------------------------------------------------------------------------
// Call graph

struct TStackCase {
  const char *Device;
  const char *Map;
  // A debugger build keeps one stack level for itself, so the limit is 7 instead of 8 on the
  // P16F877A and 30 instead of 31 on the P18F452.
  bool Icd;
  bool Interrupt;
  // Number of calls below main, as taken by ChainProgram. An interrupt adds one more level to it.
  int Depth;
  bool Overflow;
};

// The cases come in pairs, the deepest chain that still fits and the one a single level deeper, so
// an error of one in either direction is caught.
TEST(LinkerCallGraph, StackLimitAtTheBoundary) {
  const TStackCase cases[] = {
      {"P16F877A", Pic16Map8K, false, false, 8, false}, {"P16F877A", Pic16Map8K, false, false, 9, true},
      {"P16F877A", Pic16Map8K, true, false, 7, false},  {"P16F877A", Pic16Map8K, true, false, 8, true},
      // the interrupt pushes its return address on top of main's chain
      {"P16F877A", Pic16Map8K, false, true, 7, false},  {"P16F877A", Pic16Map8K, false, true, 8, true},
      {"P18F452", Pic18Map, false, false, 31, false},   {"P18F452", Pic18Map, false, false, 32, true},
      {"P18F452", Pic18Map, true, false, 30, false},    {"P18F452", Pic18Map, true, false, 31, true},
  };
  for (const TStackCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " depth " + std::to_string(c.Depth) + (c.Icd ? " icd" : "") +
                 (c.Interrupt ? " interrupt" : ""));
    TTempDir dir;
    TLinkFixture f(dir.Path(), c.Device, c.Map);
    // The comma keeps both assignments under the one condition.
    if (c.Icd) f.McuInfo.IcdSupported = 1, f.McuInfo.SetIcdBuild(true);
    TUnitBuilder u = ChainProgram(f, c.Depth);
    if (c.Interrupt) u.Routine("interrupt").Call("interrupt", "nil").SimpleRoutine("interrupt", 25);
    f.LinkMain(u);
    if (c.Overflow) {
      std::string chain = "main";
      for (int i = 1; i <= c.Depth; ++i) chain += " > a" + std::to_string(i);
      // Worked case: P18F452 with a debugger and depth 31 has a limit of 31 - 1 = 30, so the
      // message reads "31 levels, 30 available".
      const int limit = (std::string(c.Device) == "P18F452" ? 31 : 8) - (c.Icd ? 1 : 0);
      EXPECT_EQ(f.Messages, std::vector<std::string>{"Linker error: Call stack overflow (" +
                                                     std::to_string(c.Depth + (c.Interrupt ? 1 : 0)) + " levels, " +
                                                     std::to_string(limit) + " available): " + chain +
                                                     (c.Interrupt ? ", then interrupt" : "")});
    } else {
      // The streamed text is evaluated only when the check fails, and then the list has at least
      // one entry, so the index is valid.
      EXPECT_TRUE(f.Messages.empty()) << f.Messages[0];
    }
  }
}

// The shape of a program of the run-time library: main reaches a library
// routine (s, which calls its helper u) at once and again through a chain of
// Pad routines and a function f; the interrupt calls a routine with a helper
// of its own. Main's deepest chain is Pad + 3 return addresses, the
// interrupt's 3 on top of it.
TEST(LinkerCallGraph, StackNeedOfLibraryChainsAndInterruptAtTheBoundary) {
  struct TCase {
    const char *Device;
    const char *Map;
    int Pad;
    bool Overflow;
  };
  // The need is Pad + 6 levels in total. Pad 2 gives 8 and fits the P16F877A, Pad 3 gives 9. Pad
  // 25 gives 31 and fits the P18F452, Pad 26 gives 32.
  const TCase cases[] = {{"P16F877A", Pic16Map8K, 2, false},
                         {"P16F877A", Pic16Map8K, 3, true},
                         {"P18F452", Pic18Map, 25, false},
                         {"P18F452", Pic18Map, 26, true}};
  for (const TCase &c : cases) {
    SCOPED_TRACE(std::string(c.Device) + " pad " + std::to_string(c.Pad));
    TTempDir dir;
    TLinkFixture f(dir.Path(), c.Device, c.Map);
    TUnitBuilder u = f.NewUnit();
    u.Routine("main").Routine("s").Routine("u").Routine("f").Routine("interrupt").Routine("ds").Routine("du");
    for (int i = 1; i <= c.Pad; ++i) u.Routine("a" + std::to_string(i));
    // The short way to s is recorded before the long one through a1. The check must count the
    // deepest way to s, so a depth kept from the first visit would be too small.
    u.Call("main", "s").Call("main", "a1").Call("s", "u").Call("u", "nil").Call("f", "s");
    for (int i = 1; i < c.Pad; ++i) u.Call("a" + std::to_string(i), "a" + std::to_string(i + 1));
    // Closes the chain: the last Pad routine calls f, and f calls s, which main has already called
    // directly.
    u.Call("a" + std::to_string(c.Pad), "f");
    u.Call("interrupt", "ds").Call("ds", "du").Call("du", "nil");
    for (const char *name : {"main", "s", "u", "f", "ds", "du"}) u.SimpleRoutine(name);
    for (int i = 1; i <= c.Pad; ++i) u.SimpleRoutine("a" + std::to_string(i));
    u.SimpleRoutine("interrupt", 25);
    f.LinkMain(u);
    if (!c.Overflow) {
      EXPECT_TRUE(f.Messages.empty()) << f.Messages[0];
      continue;
    }
    std::string chain = "main";
    for (int i = 1; i <= c.Pad; ++i) chain += " > a" + std::to_string(i);
    // Pads above 10 occur only in the P18F452 cases, so the pad is enough to choose between the
    // limits 31 and 8.
    EXPECT_EQ(f.Messages, std::vector<std::string>{"Linker error: Call stack overflow (" + std::to_string(c.Pad + 6) +
                                                   " levels, " + (c.Pad > 10 ? "31" : "8") + " available): " + chain +
                                                   " > f > s > u, then interrupt > ds > du"});
  }
}

TEST(LinkerCallGraph, LowPriorityInterruptAloneCountsItsReturnAddress) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
  // Depth 31 uses up the whole stack of the P18F452, so the one return address of interrupt_low
  // makes it 32.
  TUnitBuilder u = ChainProgram(f, 31);  // fits alone
  u.Routine("interrupt_low").Call("interrupt_low", "nil").SimpleRoutine("interrupt_low", 3);
  f.LinkMain(u);
  std::string chain = "main";
  for (int i = 1; i <= 31; ++i) chain += " > a" + std::to_string(i);
  EXPECT_EQ(f.Messages,
            std::vector<std::string>{"Linker error: Call stack overflow (32 levels, 31 available): " + chain +
                                     ", then interrupt_low"});
}

TEST(LinkerCallGraph, SharedRoutineWithoutFrameStaysInInterruptThread) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder u = f.NewUnit();
  // s has no local here, which is what allows both threads to call it.
  u.Routine("main").Routine("interrupt").Routine("s", {.StackMask = 0x5, .Signature = ""});
  u.Call("main", "s").Call("interrupt", "s").Call("s", "nil");
  u.SimpleRoutine("main").SimpleRoutine("interrupt", 25).SimpleRoutine("s");
  ASSERT_EQ(f.LinkMain(u), 0) << f.Messages[0];
  // A routine reached from both threads ends up in the interrupt's list only, not in both.
  EXPECT_TRUE(f.Linker.InterruptThread.Contains("s"));
  EXPECT_FALSE(f.Linker.MainThread.Contains("s"));
  // The bits given to s must show up in its caller, so main's flags are built from the routines it
  // calls.
  EXPECT_EQ(f.Linker.FindRoutine("main")->Flags & 0x5, 0x5u);
  EXPECT_EQ(f.Linker.FindRoutine("interrupt")->RomAddress, 4);
}

TEST(LinkerCallGraph, LowPriorityInterruptMovesThePage) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P18F452", Pic18Map);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("interrupt").Routine("interrupt_low");
  u.Call("main", "nil").Call("interrupt", "nil").Call("interrupt_low", "nil");
  u.SimpleRoutine("main").SimpleRoutine("interrupt", 3).SimpleRoutine("interrupt_low", 3);
  ASSERT_EQ(f.LinkMain(u), 0) << f.Messages[0];
  // The jump to the interrupt routine stands at 8 and a PIC18 GOTO takes 4 bytes, so the first
  // free address is 12.
  EXPECT_EQ(f.McuInfo.Pages[0].Lo, 12);
  // interrupt_low is placed directly at its vector, address 24, while the other interrupt routine
  // is only jumped to from address 8.
  EXPECT_EQ(f.Linker.FindRoutine("interrupt_low")->RomAddress, 24);
  const auto lines = f.CodeLines(true);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "0 GOTO _main");
  EXPECT_EQ(lines[1], "8 GOTO _interrupt");
}

TEST(LinkerCallGraph, CheckRecursionFindsCycles) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("a").Routine("b").Call("main", "a").Call("a", "b").Call("b", "nil");
  u.SimpleRoutine("main").SimpleRoutine("a").SimpleRoutine("b");
  // Links a program without cycles first, because CheckRecursion works on the call graph the link
  // leaves in the linker.
  ASSERT_EQ(f.LinkMain(u), 0);
  TStringList names;
  names.Add("main");
  EXPECT_EQ(f.Linker.CheckRecursion(names), 0);
  // Adds the call b -> a behind the linker's back, which closes the cycle a -> b -> a. The same
  // root list must now give one error.
  f.Linker.FindRoutine("b")->Calls.emplace_back("a", 0);
  EXPECT_EQ(f.Linker.CheckRecursion(names), 1);
  EXPECT_EQ(f.Messages.back(), "Linker error: Recursion or cross-calling of a");
}

TEST(LinkerCallGraph, CallerTable) {
  TTempDir dir;
  TLinkFixture f(dir.Path(), "P16F877A", Pic16Map8K);
  TUnitBuilder u = f.NewUnit();
  u.Routine("main").Routine("a").Routine("b").Routine("c");
  u.Call("main", "a").Call("main", "b").Call("a", "c").Call("b", "nil").Call("c", "nil");
  u.SimpleRoutine("main").SimpleRoutine("a").SimpleRoutine("b").SimpleRoutine("c");
  ASSERT_EQ(f.LinkMain(u), 0);
  // The table is written depth first, one tab for each level, with calls in the order of their
  // records. So c stands under a before b is listed. The file is read as bytes because the CR LF
  // line ends are part of what is checked.
  EXPECT_EQ(ReadFileBytes(dir.File("prog_callertable.txt")), "main\r\n\ta\r\n\t\tc\r\n\tb\r\n");
}
