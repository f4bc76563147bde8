// GpsimPagesInterrupts: whole programs that read code memory across the
// code pages of a PIC16F877A (four pages of 2K words) and interrupts that
// share registers and cells of the run-time library with the code they
// interrupt, built with kolva-build and run in gpsim:
//  - constant tables read element by element (bytes and words) and copied
//    whole, by a routine on one page from a table on the same or another
//    page, through the library's code-memory read on page 0; and an
//    indirect call from one page into another through the library;
//  - a PIC18 main loop that multiplies longints with the hardware
//    multiplier (PRODH:PRODL) while a timer 0 interrupt of high or of low
//    priority multiplies too;
//  - a PIC16 main loop that reads a word table (the code-address cells of
//    the library) while a timer 0 interrupt calls a routine indirectly
//    through the same cells;
//  - an interrupt at the deepest call of the main line that fills the
//    return stack of either family, and one routine more that is refused.
// Result bytes are volatile variables at fixed addresses from $40.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "E2eSections.h"
#include "E2eSupport.h"

namespace {

#define REQUIRE_GPSIM() KOLVA_REQUIRE_PROGRAM("gpsim")

constexpr const char *Pic16 = "P16F877A";

// A reader routine at ReaderOrg ("" floats, which puts it on page 0) sums
// a byte table and a word table element by element with a variable index
// and copies the byte table whole; the tables lie at TableOrg and 8 words
// above it ("": they float onto page 0; the byte table's routine is four
// RETLW and a RETURN). The main block on page 0 calls it and then marks
// the end: a caller left on a wrong page never gets there.
struct TPageCase {
  const char *Name;
  const char *ReaderOrg;
  const char *TableOrg;
};

struct TPageSection {
  std::string Declarations, Body;
  TSection Section;
};

std::string OrgText(const char *org, int offset) {
  if (!*org) return "";
  char text[16];
  std::snprintf(text, sizeof text, " org $%04X;", unsigned(std::stoi(org + 1, nullptr, 16) + offset));
  return text;
}

void MakePageSection(const TPageCase &c, TPageSection &s) {
  s.Declarations = std::string("const\n  cTab: array[4] of byte = (10, 20, 30, 40);") + OrgText(c.TableOrg, 0) +
                   "\n  cWords: array[3] of word = (1000, 2000, 30000);" + OrgText(c.TableOrg, 8) +
                   "\nvar\n  r1: byte; absolute $40; volatile;\n  r2: word; absolute $41; volatile;\n"
                   "  r4: byte; absolute $43; volatile;\n  r5: byte; absolute $44; volatile;\n"
                   "  first, gSum: byte;\n  gWSum: word;\n  copy: array[4] of byte;\n";
  s.Body = std::string(*c.ReaderOrg ? std::string("  setorg(SumTab, ") + c.ReaderOrg + ");\n" : "") +
           "  r5 := 0;\n  SumTab;\n  r1 := gSum;\n  r2 := gWSum;\n  r4 := copy[0] + copy[3];\n  r5 := 1;\n";
  s.Section = {c.Name,
               0,
               s.Declarations.c_str(),
               "  first := 0;\n  gSum := 0;\n  gWSum := 0;\n",
               "procedure SumTab;\nvar\n  i: byte;\nbegin\n"
               "  for i := first to 3 do\n    gSum := gSum + cTab[i];\n"
               "  for i := first to 2 do\n    gWSum := gWSum + cWords[i];\n"
               "  copy := cTab;\nend;\n",
               s.Body.c_str(),
               {{"r1", 1, 100}, {"r2", 2, 33000}, {"r4", 1, 50}, {"r5", 1, 1}}};
}

}  // namespace

// Pages of the P16F877A: 0 $0000-$07FF, 1 $0800-$0FFF, 2 $1000-$17FF,
// 3 $1800-$1FFF. The library's read routine floats onto page 0. Each case
// is a program of its own, so that a caller lost on a wrong page fails its
// case only.
TEST(GpsimPagesInterrupts, ConstantTablesReadFromEveryPage) {
  REQUIRE_GPSIM();
  const TPageCase cases[] = {
      {"reader and tables on page 0", "", ""},
      {"reader on page 1, tables on page 0", "$0800", ""},
      {"reader on page 0, tables on page 1", "", "$0C00"},
      {"reader on page 3, tables on page 2", "$1800", "$1000"},
      {"reader and tables on page 2, the read routine on page 0", "$1000", "$1400"},
      {"reader on page 1, tables across a 256-word boundary on page 3", "$0800", "$18FD"},
  };
  for (const TPageCase &c : cases) {
    TPageSection s;
    MakePageSection(c, s);
    EXPECT_EQ(RunSections({&s.Section}, Pic16), "") << c.Name;
  }
}

// The indirect call as generated code makes it (the caller saves PCLATH
// in ___DoICPSavePCLATH before its CALL and restores it afterwards), from
// a routine on page 3 through the library routine on page 0 into a routine
// on page 2; the caller then jumps within its own page.
TEST(GpsimPagesInterrupts, IndirectCallFromOnePageIntoAnother) {
  REQUIRE_GPSIM();
  const TSection section = {
      "indirect call from page 3 into page 2",
      0,
      "var\n  r1: byte; absolute $40; volatile;\n  r2: byte; absolute $41; volatile;\n  k: byte;\n",
      "  r1 := 0;\n  r2 := 0;\n",
      "procedure Target;\nbegin\n  r1 := r1 + 1;\nend;\n\n"
      "procedure Caller;\nbegin\n  for k := 1 to 3 do\n  begin\n    asm\n"
      "      movlw #_target\n      movwf ___DoICPLoAddr\n      movlw @#_target\n      movwf ___DoICPHiAddr\n"
      "      movf PCLATH, 0\n      movwf ___DoICPSavePCLATH\n      call _____doicf\n"
      "      movf ___DoICPSavePCLATH, 0\n      movwf PCLATH\n    end;\n  end;\nend;\n",
      "  setorg(Target, $1000);\n  setorg(Caller, $1800);\n  Target;\n  Caller;\n  r2 := 1;\n",
      {{"r1", 1, 4}, {"r2", 1, 1}}};
  EXPECT_EQ(RunSections({&section}, Pic16), "");
}

// Timer 0 overflows every 256 instruction cycles (no prescaler) and its
// interrupt multiplies longints through the library, which uses MULWF and
// PRODH:PRODL. The main loop multiplies too: once with the interrupt off
// (the reference) and once with it on; every pair must agree. The timer
// interrupts at high priority, or at low priority (the high-priority
// routine then does nothing).
TEST(GpsimPagesInterrupts, Pic18InterruptKeepsTheProductOfTheMainLoop) {
  REQUIRE_GPSIM();
  struct TCase {
    const char *Name;
    const char *Routines;  // interrupt and interrupt_low
    const char *Enable;    // statements that enable the timer interrupt
    const char *Gate;      // the bit that holds it off for the reference
  };
  const char *handler =
      "begin\n  if INTCON.T0IF then\n  begin\n"
      "    gW := gA * gB;\n    ticks := ticks + 1;\n    INTCON.T0IF := 0;\n  end;\nend;\n\n";
  const std::string high = std::string("procedure interrupt;\n") + handler;
  const std::string low = std::string("procedure interrupt;\nbegin\nend;\n\nprocedure interrupt_low;\n") + handler;
  const TCase cases[] = {
      {"high priority", high.c_str(), "  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n", "INTCON.GIE"},
      {"low priority", low.c_str(),
       "  RCON.IPEN := 1;\n  INTCON2.TMR0IP := 0;\n  INTCON := 0;\n  INTCON.T0IE := 1;\n"
       "  INTCON.GIEL := 1;\n  INTCON.GIEH := 1;\n",
       "INTCON.GIEL"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string gate(c.Gate);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, "P18F452", 8,
                            "program main;\nvar\n"
                            "  r1: byte; absolute $40; volatile;\n  r2: byte; absolute $41; volatile;\n"
                            "  r3: byte; absolute $42; volatile;\n"
                            "  ticks, k: byte;\n  gA, gB, gW, x, y, p, q: longint;\n\n" +
                                std::string(c.Routines) +
                                "begin\n  r1 := 0;\n  r2 := 0;\n  ticks := 0;\n  gA := 1234;\n  gB := -567;\n"
                                "  x := 77;\n  y := -12345;\n  T0CON := %11001000;\n" +
                                c.Enable +
                                "  for k := 1 to 50 do\n  begin\n    x := x + 1003;\n    y := y + 313;\n    " + gate +
                                " := 0;\n    q := x * y;\n    " + gate +
                                " := 1;\n    p := x * y;\n    if p = q then r1 := r1 + 1;\n  end;\n"
                                "  INTCON.GIE := 0;\n  r3 := ticks;\n  r2 := 1;\nend.\n",
                            400000, b, run));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r2", 1), 1) << "the program ran to its end";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "r1", 1), 50) << "products that the interrupt left intact";
    EXPECT_GE(ReadVariable(run, b.DbgFile, "r3", 1), 50) << "interrupts during the loop";
    EXPECT_EQ(ReadSigned(run, b.DbgFile, "gW", 4), 1234LL * -567);
    const long long x = 77 + 50 * 1003, y = -12345 + 50 * 313;
    EXPECT_EQ(ReadSigned(run, b.DbgFile, "p", 4), static_cast<int32_t>(uint32_t(x * y)));
  }
}

// The PIC16 interrupt calls a routine indirectly, which passes its address
// through the library's code-address cells; the main loop, on page 1, reads
// a word table through the same cells (two reads per element, the address
// stepped between them, PCLATH restored from the saved cell). The interrupt
// saves the cells although the two threads call different library routines.
TEST(GpsimPagesInterrupts, Pic16InterruptKeepsTheCodeAddressCells) {
  REQUIRE_GPSIM();
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, Pic16, 8,
                          "program main;\nconst\n  cWords: array[4] of word = (1000, 2000, 3000, 4000);\nvar\n"
                          "  r1: byte; absolute $40; volatile;\n  r2: byte; absolute $41; volatile;\n"
                          "  r3: byte; absolute $42; volatile;\n"
                          "  calls, pass, i: byte;\n  sum: word;\n\n"
                          "procedure Target;\nbegin\n  calls := calls + 1;\nend;\n\n"
                          "procedure interrupt;\nbegin\n  if INTCON.T0IF then\n  begin\n    asm\n"
                          "      movlw #_target\n      movwf ___DoICPLoAddr\n      movlw @#_target\n"
                          "      movwf ___DoICPHiAddr\n      movf PCLATH, 0\n      movwf ___DoICPSavePCLATH\n"
                          "      call _____doicf\n      movf ___DoICPSavePCLATH, 0\n      movwf PCLATH\n    end;\n"
                          "    INTCON.T0IF := 0;\n  end;\nend;\n\n"
                          "procedure ReadAll;\nbegin\n  for pass := 1 to 60 do\n  begin\n    sum := 0;\n"
                          "    for i := 0 to 3 do\n      sum := sum + cWords[i];\n"
                          "    if sum = 10000 then r1 := r1 + 1;\n  end;\nend;\n\n"
                          "begin\n  setorg(ReadAll, $0800);\n  r1 := 0;\n  r2 := 0;\n  calls := 0;\n  Target;\n"
                          "  OPTION_REG := 0;\n  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n"
                          "  ReadAll;\n  INTCON.GIE := 0;\n  r3 := calls;\n  r2 := 1;\nend.\n",
                          200000, b, run));
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "r2", 1), 1) << "the program ran to its end";
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "r1", 1), 60) << "passes that read the whole table right";
  EXPECT_GE(ReadVariable(run, b.DbgFile, "r3", 1), 20) << "indirect calls of the interrupt";
}

// A timer 0 interrupt reads a constant table while the main loop reads
// another one, element by element, many times: on PIC18 through the table
// pointer and its latch TABLAT (an interrupt between the table read and
// the move of TABLAT hands the main loop the interrupt's byte), on PIC16
// through the library's code-address cells. Every read of the main loop
// must see its own table, at high and at low priority. The interrupt
// reloads the timer with a changing count, so that it meets the main loop
// at every point of its reads.
TEST(GpsimPagesInterrupts, InterruptKeepsTheTableReadsOfTheMainLoop) {
  REQUIRE_GPSIM();
  auto handler = [](const char *timer) {
    return std::string("var\n  k: byte;\nbegin\n  if INTCON.T0IF then\n  begin\n"
                       "    for k := 0 to 7 do\n      isum := isum + cIsr[k];\n    ticks := ticks + 1;\n    ") +
           timer + " := lo(ticks) * 7;\n    INTCON.T0IF := 0;\n  end;\nend;\n\n";
  };
  struct TCase {
    const char *Name, *Device;
    std::string Routines;  // "interrupt" alone or with "interrupt_low"
    const char *Enable;    // statements that start the timer and its interrupt
  };
  const TCase cases[] = {
      {"PIC18, high priority", "P18F452", "procedure interrupt;\n" + handler("TMR0L"),
       "  T0CON := %11000001;\n  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n"},
      {"PIC18, low priority", "P18F452",
       "procedure interrupt;\nbegin\nend;\n\nprocedure interrupt_low;\n" + handler("TMR0L"),
       "  T0CON := %11000001;\n  RCON.IPEN := 1;\n  INTCON2.TMR0IP := 0;\n  INTCON := 0;\n  INTCON.T0IE := 1;\n"
       "  INTCON.GIEL := 1;\n  INTCON.GIEH := 1;\n"},
      {"PIC16", Pic16, "procedure interrupt;\n" + handler("TMR0"),
       "  OPTION_REG := %00000001;\n  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n"},
  };
  for (const TCase &c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    TE2eBuild b;
    TE2eRun run;
    ASSERT_TRUE(BuildAndRun(dir, c.Device, 8,
                            "program main;\nconst\n  cMain: array[8] of byte = (11, 22, 33, 44, 55, 66, 77, 88);\n"
                            "  cIsr: array[8] of byte = (1, 2, 3, 4, 5, 6, 7, 8);\nvar\n"
                            "  wrong: word; absolute $40; volatile;\n  finished: byte; absolute $42; volatile;\n"
                            "  ticks: word; absolute $43; volatile;\n  isum, i: byte;\n  pass: word;\n\n" +
                                c.Routines + "begin\n  wrong := 0;\n  finished := 0;\n  ticks := 0;\n" +
                                c.Enable +
                                "  for pass := 1 to 1000 do\n    for i := 0 to 7 do\n"
                                "      if cMain[i] <> (i + 1) * 11 then wrong := wrong + 1;\n"
                                "  INTCON.GIE := 0;\n  finished := 1;\nend.\n",
                            3000000, b, run));
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "finished", 1), 1) << "the program ran to its end";
    EXPECT_EQ(ReadVariable(run, b.DbgFile, "wrong", 2), 0) << "main-line reads that saw another byte";
    EXPECT_GE(ReadVariable(run, b.DbgFile, "ticks", 2), 100) << "interrupts during the loop";
  }
}

// PIC18: both threads call a routine indirectly, each through the library's
// _____DoICF (the generated code's indirect call), which writes PCLATU
// and PCLATH and then PCL. The two targets
// lie in different 256-byte blocks of the program memory, so an interrupt
// between the writes of the latches and of PCL would send the main loop to
// the interrupt's target block. Every call of the main loop must arrive.
TEST(GpsimPagesInterrupts, Pic18InterruptKeepsTheProgramCounterLatches) {
  REQUIRE_GPSIM();
  auto call = [](const char *target) {
    return std::string("    asm\n      movlw #") + target + "\n      movwf STACK_0\n      movlw @#" + target +
           "\n      movwf STACK_1\n      movlw @@#" + target + "\n      movwf STACK_2\n      call ______doicf\n"
           "    end;\n";
  };
  TTempDir dir;
  TE2eBuild b;
  TE2eRun run;
  ASSERT_TRUE(BuildAndRun(dir, "P18F452", 8,
                          "program main;\nvar\n  calls: word; absolute $40; volatile;\n"
                          "  finished: byte; absolute $42; volatile;\n  ticks: word; absolute $43; volatile;\n"
                          "  pass: word;\n\nprocedure MainTarget;\nbegin\n  calls := calls + 1;\nend;\n\n"
                          "procedure IsrTarget;\nbegin\n  ticks := ticks + 1;\nend;\n\n"
                          "procedure interrupt;\nbegin\n  if INTCON.T0IF then\n  begin\n" +
                              call("_isrtarget") +
                              "    INTCON.T0IF := 0;\n  end;\nend;\n\n"
                              "begin\n  setorg(MainTarget, $1000);\n  setorg(IsrTarget, $3000);\n  calls := 0;\n"
                              "  finished := 0;\n  ticks := 0;\n  MainTarget;\n  IsrTarget;\n  calls := 0;\n  ticks := 0;\n"
                              "  T0CON := %11001000;\n  INTCON := 0;\n  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n"
                              "  for pass := 1 to 3000 do\n  begin\n" +
                              call("_maintarget") + "  end;\n  INTCON.GIE := 0;\n  finished := 1;\nend.\n",
                          2000000, b, run));
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "finished", 1), 1) << "the program ran to its end";
  EXPECT_EQ(ReadVariable(run, b.DbgFile, "calls", 2), 3000) << "calls of the main loop that arrived";
  EXPECT_GE(ReadVariable(run, b.DbgFile, "ticks", 2), 100) << "calls of the interrupt";
}

// The interrupt comes at the deepest call of the main line (the innermost
// routine sets T0IF with the interrupt enabled) and divides integers
// through the library, whose signed division calls the unsigned one: the
// return stack then holds the main line's chain, the interrupt's own return
// address and two of the library. A chain one routine shorter than the
// device's stack holds runs to its end; one routine more is refused with
// the chains that need the levels.
TEST(GpsimPagesInterrupts, InterruptAtTheDeepestCallUsesTheWholeReturnStack) {
  REQUIRE_GPSIM();
  struct TCase {
    const char *Device;
    int Levels;  // the device's return stack
  };
  for (const TCase &c : {TCase{Pic16, 8}, TCase{"P18F452", 31}}) {
    for (const int depth : {c.Levels - 3, c.Levels - 2}) {
      SCOPED_TRACE(std::string(c.Device) + ", " + std::to_string(depth) + " routines");
      std::string source =
          "program deep;\nvar\n  r1: byte; absolute $40; volatile;\n  r2: byte; absolute $41; volatile;\n"
          "  r3: integer; absolute $42; volatile;\n  r4: byte; absolute $44; volatile;\n  iq, id: integer;\n\n"
          "procedure interrupt;\nbegin\n  if INTCON.T0IF then\n  begin\n    r3 := iq div id;\n"
          "    INTCON.T0IE := 0;\n    INTCON.T0IF := 0;\n    r1 := r1 + 1;\n  end;\nend;\n\n";
      source += "procedure a" + std::to_string(depth) + ";\nbegin\n  INTCON.T0IF := 1;\n  r4 := r4 + 1;\nend;\n\n";
      for (int i = depth - 1; i >= 1; --i)
        source += "procedure a" + std::to_string(i) + ";\nbegin\n  a" + std::to_string(i + 1) +
                  ";\n  r4 := r4 + 1;\nend;\n\n";
      source += "begin\n  r1 := 0;\n  r2 := 0;\n  r4 := 0;\n  iq := -1000;\n  id := 7;\n  INTCON := 0;\n"
                "  INTCON.T0IE := 1;\n  INTCON.GIE := 1;\n  a1;\n  INTCON.GIE := 0;\n  r2 := 165;\nend.\n";
      TTempDir dir;
      if (depth + 3 > c.Levels) {
        const TE2eBuild b = BuildFiles(dir, c.Device, 8, {{"deep.zeul", source}}, "deep.zeul");
        std::string chain = "main";
        for (int i = 1; i <= depth; ++i) chain += " > a" + std::to_string(i);
        EXPECT_NE(b.Status, 0);
        EXPECT_NE(b.Output.find("Call stack overflow (" + std::to_string(c.Levels + 1) + " levels, " +
                                std::to_string(c.Levels) + " available): " + chain +
                                ", then interrupt > Div_16X16_S > Div_16X16_U"),
                  std::string::npos)
            << b.Output;
        continue;
      }
      TE2eBuild b;
      TE2eRun run;
      ASSERT_TRUE(BuildAndRun(dir, c.Device, 8, source, 20000, b, run));
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "r2", 1), 165) << "the program ran to its end";
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "r1", 1), 1) << "one interrupt";
      EXPECT_EQ(ReadSigned(run, b.DbgFile, "r3", 2), -142) << "the interrupt's quotient";
      EXPECT_EQ(ReadVariable(run, b.DbgFile, "r4", 1), depth) << "every routine returned";
    }
  }
}
