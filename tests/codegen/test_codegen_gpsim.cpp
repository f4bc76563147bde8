// Behaviour of generated code on the processors, simulated by gpsim: every
// case's code records are assembled with gpasm and run on a PIC16F877A or a
// PIC18F452, and the result is compared with a C++ reference. Skipped when
// gputils or gpsim is absent.
#include <gtest/gtest.h>

#include <map>

#include "GpsimCases.h"
#include "codegen/unP16CodeGen.h"

namespace {

// Used only to name cases; a type outside the list still gets a distinct name from its number, as
// in "type9".
std::string TypeName(int32_t t) {
  switch (t) {
    case idtByte: return "byte";
    case idtWord: return "word";
    case idtDword: return "dword";
    case idtShort: return "short";
    case idtInteger: return "integer";
    case idtLongint: return "longint";
    case idtPointer: return "pointer";
    default: return "type" + std::to_string(t);
  }
}

// Cells: the result r, a source s, a shift count n and a temporary t.
class TBatchRun : public TGpsimCaseRun {
public:
  // r and s lie four bytes apart, so the widest integer type fits in each without touching the
  // next cell; n and t have one byte each.
  explicit TBatchRun(bool pic18) : TGpsimCaseRun(pic18, {{"r", 0}, {"s", 4}, {"n", 8}, {"t", 9}}) {}
};

// ---------------------------------------------------------------- assignment

const int32_t IntegerTypes[] = {idtByte, idtShort, idtWord, idtInteger, idtDword, idtLongint};

// Raw bit patterns around the sign boundary of each width, read as signed or unsigned by the
// caller. 0x80 is -128 as a short but 128 as a byte, so one pattern tests both sign extension and
// zero extension.
std::vector<uint64_t> SampleValues(int32_t type) {
  switch (SizeOfType(type)) {
    case 1: return {0x7F, 0x80, 0xFF};
    case 2: return {0x007F, 0x8000, 0xFF80};
    default: return {0x7FFFFF80, 0x80000000, 0xFFFF8001};
  }
}

// Crosses each destination with each integer source type, then with constants. The reference
// extends the source to 64 bits by its own signedness and cuts the result to the destination's
// size: 0x80 into a word gives 80 00 from a byte and 80 FF from a short.
void AddAssignmentCases(TBatchRun &run) {
  struct TDest {
    int32_t Type, Size;
  };
  // The pointer type appears with two sizes, so the width must come from the operand's size and
  // not from its type alone.
  const TDest dests[] = {{idtByte, 1},    {idtShort, 1},    {idtWord, 2},    {idtInteger, 2},
                         {idtDword, 4},   {idtLongint, 4},  {idtPointer, 3}, {idtPointer, 2}};
  TGpasmWriter &w = run.Batch.Writer;
  for (const TDest &dest : dests)
    for (int32_t sourceType : IntegerTypes) {
      const int32_t sourceSize = SizeOfType(sourceType);
      for (uint64_t v : SampleValues(sourceType))
        for (bool inPlace : {false, true}) {
          TCodeGenFixture f;
          TIntermObj *d = f.Var("r", dest.Type, dest.Size);
          // In place, the source is a second object under the name r with its own type. Both share
          // the cell, so a widening or narrowing copy works on bytes it is also reading.
          TIntermObj *s = f.Var(inPlace ? "r" : "s", sourceType);
          f.Assign(d, s);
          const int64_t value = Extend(v, sourceSize, IsSignedType(sourceType));
          const std::vector<uint8_t> input = BytesOf(int64_t(v), sourceSize);
          const std::string name = TypeName(dest.Type) + std::to_string(dest.Size) + " := " + TypeName(sourceType) +
                                   (inPlace ? " in place " : " ") + std::to_string(value);
          // In place, r starts with the source's bytes, and those above a narrower destination
          // must survive: byte := dword of 0xFFFF8001 leaves 01 80 FF FF.
          run.Add(name, f, SetBytes(w, inPlace ? "r" : "s", input),
                  ResultImage(inPlace ? input : std::vector<uint8_t>{}, BytesOf(value, dest.Size)));
          // A fatal gtest assertion in a helper leaves only that helper, so the loop has to ask
          // for it and stop by itself.
          if (::testing::Test::HasFatalFailure()) return;
        }
    }
  // Values on both sides of the 8, 16 and 32 bit limits. Those too wide for a destination are cut
  // to its low bytes: 300 (0x12C) into a byte gives 0x2C, and -129 gives 0x7F.
  const int64_t constants[] = {0, 1, 127, 128, 255, -1, -128, -129, 300, 40000, -40000, 70000,
                               INT64_C(0x80000000), INT64_C(0xFFFFFFFF), 0x12345678};
  for (const TDest &dest : dests)
    for (int64_t c : constants) {
      TCodeGenFixture f;
      f.Assign(f.Var("r", dest.Type, dest.Size), f.Lit(c, *run.Generator));
      const std::string name = TypeName(dest.Type) + std::to_string(dest.Size) + " := constant " + std::to_string(c);
      // A constant needs no setup lines, and r has no input bytes to preserve.
      run.Add(name, f, {}, ResultImage({}, BytesOf(c, dest.Size)));
      if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(GpsimAssign, Pic16) {
  REQUIRE_GPUTILS();
  TBatchRun run(false);
  AddAssignmentCases(run);
  run.Check();
}

TEST(GpsimAssign, Pic18) {
  REQUIRE_GPUTILS();
  TBatchRun run(true);
  AddAssignmentCases(run);
  run.Check();
}

// ---------------------------------------------------------------- shifts

// The reference: the value of the operation's type shifted by c, as bytes.
std::vector<uint8_t> ShiftReference(uint8_t op, int32_t type, uint64_t v, int64_t c) {
  const int32_t size = SizeOfType(type);
  // The sign matters only for shr: 0x81 shr 1 is 0x40 as a byte, but 0xC0 as a short (-127 becomes
  // -64).
  int64_t value = Extend(v, size, IsSignedType(type));
  uint64_t result;
  // C++ leaves a 64-bit shift by 64 or more undefined, so such counts get their limit directly: 0
  // for shl and unsigned shr. A signed shr is capped at 63, which already leaves only sign bits, 0
  // or -1.
  if (op == opShl)
    result = c >= 64 ? 0 : uint64_t(value) << c;
  else if (IsSignedType(type))
    result = uint64_t(value >> std::min<int64_t>(c, 63));
  else
    result = c >= 64 ? 0 : uint64_t(Extend(v, size, false)) >> c;
  // Bits shifted above the type's width are dropped here: byte 0x81 shl 1 is 0x102 and yields
  // 0x02.
  return BytesOf(int64_t(result), size);
}

// How the count reaches the shift: read from cell n at run time, written as a literal operand, or
// assigned as a constant to temporary t just before the shift, where the generator can fold it.
enum class TCountRoute { Variable, Literal, Folded };

void AddShiftCases(TBatchRun &run) {
  TGpasmWriter &w = run.Batch.Writer;
  // Narrower types use just the low bytes: 0x5A3C1F26 is 0x26 as a byte. The last two have the top
  // bit of a byte or a word set, yet are positive in a longint.
  const uint64_t values[] = {0x5A3C1F26, 0xA5C3E1D9, 0x81, 0x8001};
  int sequence = 0;
  for (uint8_t op : {opShl, opShr})
    for (int32_t opType = 0; opType <= 5; ++opType) {
      const int32_t type = opType;  // OperationType 0..5 are the data types byte..longint
      const int32_t size = SizeOfType(type), bits = 8 * size;
      for (TCountRoute route : {TCountRoute::Variable, TCountRoute::Literal, TCountRoute::Folded})
        for (int64_t c = 0; c <= bits + 1; ++c) {
          // Every constant count; variable and folded counts where the forms
          // change.
          if (route != TCountRoute::Literal && !(c <= 3 || c == 5 || c == 8 || c == 9 || c >= bits - 1 ||
                                                  c == 16 || c == 17 || c == 24))
            continue;
          // Counted after the filter, so only cases that run advance it. It picks both the value
          // and the in-place form: even numbers shift r in place with the first or third value,
          // odd ones shift s with the second or fourth. Changing the filter therefore re-pairs the
          // cases after it.
          ++sequence;
          const bool inPlace = sequence % 2 == 0;
          const uint64_t v = values[size_t(sequence) % std::size(values)];
          TCodeGenFixture f;
          // In place, destination and source are the same object, unlike the assignment cases,
          // which use two objects for one cell.
          TIntermObj *d = f.Var("r", type), *s = inPlace ? d : f.Var("s", type);
          TIntermObj *count;
          std::vector<std::string> setup = SetBytes(w, inPlace ? "r" : "s", BytesOf(int64_t(v), size));
          if (route == TCountRoute::Variable) {
            count = f.Var("n", idtByte);
            AppendSetBytes(setup, w, "n", {uint8_t(c)});
          } else if (route == TCountRoute::Literal) {
            count = f.Lit(c, *run.Generator);
          } else {
            // The count is made with Temp rather than Var, and its assignment must directly
            // precede the shift that consumes it.
            count = f.Temp("t", idtByte);
            f.Assign(count, f.Lit(c, *run.Generator));
          }
          f.Op(d, op, s, count, opType);
          const char *routeName = route == TCountRoute::Variable ? "n" : route == TCountRoute::Literal ? "#" : "t";
          const std::string name = TypeName(type) + (op == opShl ? " shl " : " shr ") + routeName +
                                   std::to_string(c) + (inPlace ? " in place" : "");
          run.Add(name, f, setup,
                  ResultImage(inPlace ? BytesOf(int64_t(v), size) : std::vector<uint8_t>{},
                              ShiftReference(op, type, v, c)));
          if (::testing::Test::HasFatalFailure()) return;
        }
    }
  // Constant counts beyond a byte: the shift counts down the count's low
  // byte, as the loop does with a variable count (256 shifts by 0, -1 by
  // 255), whether the count is written in the shift or folded into it.
  for (uint8_t op : {opShl, opShr})
    for (int32_t type = idtByte; type <= idtLongint; ++type)
      for (TCountRoute route : {TCountRoute::Literal, TCountRoute::Folded})
        for (int64_t c : {255, 256, 257, 264, -1, -255}) {
          const int32_t size = SizeOfType(type);
          const uint64_t v = values[size_t(++sequence) % std::size(values)];
          TCodeGenFixture f;
          TIntermObj *count = f.Lit(c, *run.Generator);
          if (route == TCountRoute::Folded) {
            count = f.Temp("t", idtByte);
            f.Assign(count, f.Lit(c, *run.Generator));
          }
          f.Op(f.Var("r", type), op, f.Var("s", type), count, type);
          const std::string name = TypeName(type) + (op == opShl ? " shl " : " shr ") +
                                   (route == TCountRoute::Literal ? "#" : "t") + std::to_string(c);
          // The cast gives the reference the count's low byte: 257 and -255 both shift by 1, 264
          // by 8, 256 by 0, and -1 by 255, which leaves 0 or the sign bits.
          run.Add(name, f, SetBytes(w, "s", BytesOf(int64_t(v), size)),
                  ResultImage({}, ShiftReference(op, type, v, uint8_t(uint64_t(c)))));
          if (::testing::Test::HasFatalFailure()) return;
        }
  // A byte shifted left into a word: the body carries into the high byte.
  for (int64_t c : {1, 3, 4, 7, 9, 16}) {
    TCodeGenFixture f;
    TIntermObj *t = f.Temp("t", idtByte);
    f.Assign(t, f.Lit(c, *run.Generator));
    f.Op(f.Var("r", idtWord), opShl, f.Var("s", idtByte), t, idtByte);
    // The operation type is byte but the result is a word: 0xC5 shl 1 is 0x018A, stored as 8A 01.
    // A count of 9 leaves 0x8A00 and 16 leaves 0.
    run.Add("word := byte shl t" + std::to_string(c), f, SetBytes(w, "s", {0xC5}),
            ResultImage({}, BytesOf(int64_t((uint64_t(0xC5) << c) & 0xFFFF), 2)));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(GpsimShift, Pic16) {
  REQUIRE_GPUTILS();
  TBatchRun run(false);
  AddShiftCases(run);
  run.Check();
}

TEST(GpsimShift, Pic18) {
  REQUIRE_GPUTILS();
  TBatchRun run(true);
  AddShiftCases(run);
  run.Check();
}

// ---------------------------------------------------------------- interrupt context

// Lines of a program: header, reset vector to K___start, then the
// interrupt code at its vector(s), then the main line.
std::string Program(TGpasmWriter &w, const std::vector<std::string> &vectors, const std::vector<std::string> &main) {
  // Each entry in vectors brings its own org line. The main line follows directly after the
  // interrupt code, so the reset goto is what keeps a start from running into the handler.
  std::string s;
  for (const auto &l : w.Header()) s += l + "\n";
  s += " org 0\n goto " + w.Label("__start") + "\n";
  for (const auto &l : vectors) s += l + "\n";
  s += w.Label("__start") + ":\n";
  for (const auto &l : main) s += l + "\n";
  // The stop lines come after the caller's main lines, so text placed there after a jump, such as
  // a table, must end with a label that leads here.
  for (const auto &l : StopLines(w)) s += l + "\n";
  s += " end\n";
  return s;
}

// "$+n" and "$-n" count instructions, also across PIC18 two-word ones.
TEST(GpsimHarness, RelativeJumpsCountInstructions) {
  REQUIRE_GPUTILS();
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    TCodeGenFixture f;
    // Counting from the GOTO, $+3 is MOVLW 7. On PIC18 both GOTO and MOVFF take two words, so an
    // offset taken in words would land elsewhere.
    for (const char *line : {"MOVLW 5", "MOVWF r", "GOTO $+3", pic18 ? "MOVFF r,s" : "MOVWF s", "MOVLW 9", "MOVLW 7",
                             "MOVWF t"})
      f.Text(mirAsmText, line, 1);
    ASSERT_EQ(g->Generate(f.Mir), 0);
    TGpasmWriter w(pic18);
    w.Cell("r", 0x20);
    w.Cell("s", 0x21);
    w.Cell("t", 0x22);
    // s is preset to 0xEE. If the skipped store ran, it would hold another value: 5 on either
    // family, since W and r are both 5 there.
    std::vector<std::string> main = {" movlw 0xEE", " movwf 0x21"};
    for (const auto &line : w.Translate(g->Records, 0, g->Records.Count())) main.push_back(line);
    TGpsimRun run = RunGpsim(pic18, Program(w, {}, main), 1000);
    ASSERT_TRUE(run.Ok) << run.Log;
    EXPECT_TRUE(run.Stopped) << FamilyName(pic18);
    EXPECT_EQ(run.At(0x20), 5) << FamilyName(pic18);
    EXPECT_EQ(run.At(0x21), 0xEE) << FamilyName(pic18) << ": the jump skips two instructions";
    EXPECT_EQ(run.At(0x22), 7) << FamilyName(pic18);
  }
}

// PIC16: main-line temporaries fill every cell of the scratch area that the
// temporaries may use; the interrupt, entered in bank 1, changes W, STATUS,
// FSR and PCLATH. After it, all of them are back.
void CheckPic16InterruptContext(bool icd) {
  auto g = NewCodeGenerator(false);
  g->IcdBuild = icd;
  TCodeGenFixture f;
  TIntermObj *irq = f.Routine("interrupt");
  // These names must match the cells given to the writer below, since the translated code refers
  // to them by name.
  irq->Locals = {f.Var("?saveFSR", idtByte, 1, scLocal), f.Var("?saveSTATUS", idtByte, 1, scLocal),
                 f.Var("?savePCLATH", idtByte, 1, scLocal)};
  f.Begin(irq);
  f.Text(mirAsmText, "INCF _count,1");
  // An ordinary assignment inside the handler, so that generated code as well as assembler text
  // runs between saving and restoring.
  f.Assign(f.Var("_flag", idtByte), f.Lit(0x42, *g));
  f.Text(mirAsmText, "MOVLW 255");
  f.Text(mirAsmText, "MOVWF FSR");
  f.Text(mirAsmText, "MOVLW 7");
  f.Text(mirAsmText, "MOVWF PCLATH");
  f.Text(mirAsmText, "BSF STATUS,C");
  f.Text(mirAsmText, "BSF STATUS,Z");
  // The hardware does not clear T0IF. Left set, it would raise the interrupt again right after the
  // return, and the count would not stay at 1.
  f.Text(mirAsmText, "BCF INTCON,T0IF");
  f.End(irq);
  ASSERT_EQ(g->Generate(f.Mir), 0);

  TGpasmWriter w(false);
  const TGpsimLayout l = GpsimLayoutOf(false);
  // Cells are defined for 16 scratch names, though only the first Pic16ScratchAreaBytes(icd) are
  // filled and checked.
  for (int k = 0; k < 16; ++k) w.Cell("STACK_" + std::to_string(k), l.StackBase + k);
  w.Cell("?saveFSR", 0x20);
  w.Cell("?saveSTATUS", 0x21);
  w.Cell("?savePCLATH", 0x22);
  // The handler is entered with bank 1 selected and must switch to bank 0 itself: with RP0 still
  // set, INCF _count would reach 0xA3 and leave 0x23 at 0.
  w.Cell("_count", 0x23);
  w.Cell("_flag", 0x24);
  // Address 4 is the PIC16's single interrupt vector.
  std::vector<std::string> vectors = {" org 4"};
  for (const auto &line : w.Translate(g->Records, 0, g->Records.Count())) vectors.push_back(line);

  const int scratch = Pic16ScratchAreaBytes(icd);
  std::vector<std::string> main = {" clrf 0x23"};
  for (int k = 0; k < scratch; ++k) {
    // Each cell gets a different value, so an overwritten cell and one exchanged with its
    // neighbour both show.
    main.push_back(" movlw " + std::to_string(0x40 + k));
    main.push_back(" movwf " + w.Symbol("STACK_" + std::to_string(k)));
  }
  // The order matters. W and the flags are set last, and setting T0IF by software then triggers
  // the interrupt, with the nop as room for its latency. SWAPF reads STATUS without changing
  // flags, whereas MOVF would alter Z, so the MOVF reads come after it. PCLATH values 5 and 7 keep
  // bits 3 and 4 clear, so a goto stays in page 0.
  main.insert(main.end(), {" movlw 0xA7", " movwf FSR", " movlw 5", " movwf PCLATH", " bsf INTCON, T0IE",
                           " bsf INTCON, GIE", " bsf STATUS, RP0", " bsf STATUS, C", " bsf STATUS, DC",
                           " bcf STATUS, Z", " movlw 0x3E", " bsf INTCON, T0IF", " nop",
                           // Bank 1 still selected: capture W, STATUS, FSR, PCLATH at 0xA0..0xA3.
                           " movwf 0xA0", " swapf STATUS, 0", " movwf 0xA1", " movf FSR, 0", " movwf 0xA2",
                           " movf PCLATH, 0", " movwf 0xA3", " bcf STATUS, RP0", " bcf INTCON, GIE"});
  TGpsimRun run = RunGpsim(false, Program(w, vectors, main), 20000);
  ASSERT_TRUE(run.Ok) << run.Log;
  EXPECT_EQ(run.At(0x23), 1) << "the interrupt ran once";
  EXPECT_EQ(run.At(0x24), 0x42);
  EXPECT_EQ(run.At(0xA0), 0x3E) << "W";
  // Undoes the nibble swap of the capture: a stored 0xB3 becomes 0x3B, and the mask 0x27 picks
  // RP0, Z, DC and C from it, giving 0x23.
  const int status = run.At(0xA1) >> 4 | (run.At(0xA1) & 0x0F) << 4;
  EXPECT_EQ(status & 0x27, 0x23) << "STATUS: RP0, DC and C set, Z clear";
  EXPECT_EQ(run.At(0xA2), 0xA7) << "FSR";
  EXPECT_EQ(run.At(0xA3), 5) << "PCLATH";
  for (int k = 0; k < scratch; ++k) EXPECT_EQ(run.At(l.StackBase + k), 0x40 + k) << "STACK_" << k;
}

TEST(GpsimInterrupt, Pic16RestoresContextAndKeepsTemporaries) {
  REQUIRE_GPUTILS();
  CheckPic16InterruptContext(false);
}

TEST(GpsimInterrupt, Pic16IcdBuildRestoresContextAndKeepsTemporaries) {
  REQUIRE_GPUTILS();
  CheckPic16InterruptContext(true);
}

// PIC18: the high-priority entry keeps W, STATUS and BSR by the fast
// return and the FSRs by code; the low-priority one keeps all of them by
// code.
void CheckPic18InterruptContext(bool low) {
  auto g = NewCodeGenerator(true);
  TCodeGenFixture f;
  // The routine's name selects the priority, and with it the save cells and the way of returning.
  TIntermObj *irq = f.Routine(low ? "interrupt_low" : "interrupt");
  f.Begin(irq);
  f.Text(mirAsmText, "INCF _count,1", 1);
  // From here on the handler changes each register that the main line checks, to values that
  // differ from those it set.
  f.Text(mirAsmText, "MOVLW 255", 1);
  f.Text(mirAsmText, "MOVLB 3", 1);
  f.Text(mirAsmText, "LFSR 0,0x7FF", 1);
  f.Text(mirAsmText, "LFSR 1,0x7FF", 1);
  f.Text(mirAsmText, "LFSR 2,0x7FF", 1);
  f.Text(mirAsmText, "BSF STATUS,Z", 1);
  f.Text(mirAsmText, "BSF STATUS,N", 1);
  f.Text(mirAsmText, "BCF INTCON,TMR0IF", 1);
  f.End(irq);
  ASSERT_EQ(g->Generate(f.Mir), 0);

  TGpasmWriter w(true);
  int cell = 0x10;
  // Both sets are defined for either priority. An FSR is 12 bits wide and takes two bytes, so the
  // six cells fill 0x10 to 0x1B, clear of the single-byte cells from 0x20.
  for (const char *name : {"?saveFSR0", "?saveFSR1", "?saveFSR2", "?Low_saveFSR0", "?Low_saveFSR1", "?Low_saveFSR2"}) {
    w.Cell(name, cell);
    cell += 2;
  }
  w.Cell("?Low_saveWREG", 0x20);
  w.Cell("?Low_saveSTATUS", 0x21);
  w.Cell("?Low_saveBSR", 0x22);
  w.Cell("_count", 0x23);
  // The PIC18 vectors are byte addresses: 8 for high priority and 0x18 for low.
  std::vector<std::string> vectors = {low ? " org 0x18" : " org 8"};
  for (const auto &line : w.Translate(g->Records, 0, g->Records.Count())) vectors.push_back(line);
  std::vector<std::string> main = {" clrf 0x23", " lfsr 0, 0x123", " lfsr 1, 0x234", " lfsr 2, 0x345"};
  // A low-priority interrupt needs priorities enabled (IPEN), the timer's priority bit cleared,
  // and both GIEH and GIEL set. With IPEN clear, interrupts go to address 8.
  if (low)
    main.insert(main.end(), {" bsf RCON, IPEN", " bcf INTCON2, TMR0IP", " bsf INTCON, GIEH", " bsf INTCON, GIEL"});
  else
    main.insert(main.end(), {" bcf RCON, IPEN", " bsf INTCON, GIE"});
  // W, BSR and the flags are set before TMR0IF triggers the interrupt. MOVFF then captures the
  // state, as it changes no flags and takes full addresses, so it works whatever BSR holds. The
  // closing CLRF sets Z and so has to follow the STATUS capture.
  main.insert(main.end(), {" bsf INTCON, TMR0IE", " movlb 1", " bsf STATUS, C", " bcf STATUS, Z", " bcf STATUS, N",
                           " movlw 0x3E", " bsf INTCON, TMR0IF", " nop", " movff WREG, 0x30", " movff STATUS, 0x31",
                           " movff BSR, 0x32", " movff FSR0L, 0x33", " movff FSR0H, 0x34", " movff FSR1L, 0x35",
                           " movff FSR1H, 0x36", " movff FSR2L, 0x37", " movff FSR2H, 0x38", " clrf INTCON"});
  TGpsimRun run = RunGpsim(true, Program(w, vectors, main), 20000);
  ASSERT_TRUE(run.Ok) << run.Log;
  const char *which = low ? "low" : "high";
  EXPECT_EQ(run.At(0x23), 1) << which << ": the interrupt ran once";
  EXPECT_EQ(run.At(0x30), 0x3E) << which << ": W";
  // Mask 0x15 is C (bit 0), Z (bit 2) and N (bit 4). The handler sets Z and N, so an unrestored
  // STATUS fails here.
  EXPECT_EQ(run.At(0x31) & 0x15, 0x01) << which << ": STATUS C set, Z and N clear";
  EXPECT_EQ(run.At(0x32), 1) << which << ": BSR";
  // Low and high bytes of 0x123, 0x234 and 0x345. An FSR left as the handler set it would read FF
  // 07.
  const int fsr[] = {0x23, 0x01, 0x34, 0x02, 0x45, 0x03};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(run.At(0x33 + k), fsr[k]) << which << ": FSR byte " << k;
}

TEST(GpsimInterrupt, Pic18HighPriorityRestoresContext) {
  REQUIRE_GPUTILS();
  CheckPic18InterruptContext(false);
}

TEST(GpsimInterrupt, Pic18LowPriorityRestoresContext) {
  REQUIRE_GPUTILS();
  CheckPic18InterruptContext(true);
}

// ---------------------------------------------------------------- array copies

uint8_t TableByte(int i) { return uint8_t(i * 7 + 3); }

TEST(GpsimArrayCopy, Pic18MoreThan255BytesFromCodeAndData) {
  REQUIRE_GPUTILS();
  auto g = NewCodeGenerator(true);
  TCodeGenFixture f;
  // 300 does not fit an 8-bit loop counter, so the copy has to carry its count or split the loop.
  const int n = 300;
  TIntermObj *rom = f.Var("_rom", idtArray, n);
  // The operand class places the source in program memory; the second copy below reads from data
  // memory.
  rom->OperandClass = ocCodeConstant;
  f.Assign(f.Var("_dst", idtArray, n), rom);
  f.Assign(f.Var("_copy", idtArray, n), f.Var("_src", idtArray, n));
  ASSERT_EQ(g->Generate(f.Mir), 0);
  TGpasmWriter w(true);
  w.Label("_rom");
  // With 300 bytes each, the arrays occupy 0x100-0x22B, 0x280-0x3AB and 0x400-0x52B. They do not
  // overlap, and each crosses a 256-byte bank boundary.
  w.Cell("_dst", 0x100);
  w.Cell("_src", 0x280);
  w.Cell("_copy", 0x400);
  std::string table = w.Label("_rom") + ":\n";
  // Two bytes per db line fill one program word; a single byte per line would be padded and spread
  // the table out. The step of 2 needs n to be even.
  for (int i = 0; i < n; i += 2) table += " db " + std::to_string(TableByte(i)) + ", " + std::to_string(TableByte(i + 1)) + "\n";
  // 0xEE goes into the byte just behind each destination, 0x22C and 0x52C, to reveal a copy that
  // runs too far.
  std::vector<std::string> main = {" movlw 0xEE", " movff WREG, 0x100+300", " movff WREG, 0x400+300", " lfsr 2, 0x280"};
  for (int i = 0; i < n; ++i) main.insert(main.end(), {" movlw " + std::to_string(uint8_t(255 - i)), " movwf POSTINC2"});
  for (const auto &line : w.Translate(g->Records, 0, g->Records.Count())) main.push_back(line);
  // Jumps over the table, which would otherwise be executed as instructions.
  main.push_back(" bra " + w.Label("__stop"));
  main.push_back(table);
  main.push_back(w.Symbol("__stop") + ":");
  TGpsimRun run = RunGpsim(true, Program(w, {}, main), 100000);
  ASSERT_TRUE(run.Ok) << run.Log;
  for (int i = 0; i < n; ++i) {
    ASSERT_EQ(run.At(0x100 + i), TableByte(i)) << "code table byte " << i;
    ASSERT_EQ(run.At(0x400 + i), uint8_t(255 - i)) << "data byte " << i;
  }
  EXPECT_EQ(run.At(0x100 + n), 0xEE) << "nothing written beyond the array";
  EXPECT_EQ(run.At(0x400 + n), 0xEE);
}

TEST(GpsimArrayCopy, Pic16FromCodeTable) {
  REQUIRE_GPUTILS();
  auto g = NewCodeGenerator(false);
  TCodeGenFixture f;
  const int n = 40;
  TIntermObj *rom = f.Var("_rom", idtArray, n);
  rom->OperandClass = ocCodeConstant;
  f.Assign(f.Var("_dst", idtArray, n), rom);
  ASSERT_EQ(g->Generate(f.Mir), 0);
  TGpasmWriter w(false);
  w.Label("_rom");
  w.Label("_____DoICP");
  w.Cell("_dst", 0x30);
  // The generated copy and the routine written out below meet in these cells: the copy leaves the
  // table address in the Lo and Hi cells and the routine jumps to it.
  w.Cell("STACK_0", 0x70);
  w.Cell("___DoICPLoAddr", 0x71);
  w.Cell("___DoICPHiAddr", 0x72);
  w.Cell("___DoICPSavePCLATH", 0x73);
  std::vector<std::string> main = {" movlw 0xEE", " movwf 0x30+40"};
  for (const auto &line : w.Translate(g->Records, 0, g->Records.Count())) main.push_back(line);
  // The copy must not fall through into the routine, which would jump into the table without a
  // caller.
  main.push_back(" goto " + w.Label("__stop"));
  // The library routine: a computed jump into the RETLW table, placed
  // across a 256-word boundary so that the high address byte is stepped.
  main.insert(main.end(), {w.Label("_____DoICP") + ":", " movf " + w.Symbol("___DoICPHiAddr") + ", 0",
                           " movwf PCLATH", " movf " + w.Symbol("___DoICPLoAddr") + ", 0", " movwf PCL",
                           " org 0xF0", w.Label("_rom") + ":"});
  // The table occupies 0xF0 to 0x117, so entry 16 is at 0x100 and needs a high byte of 1. The jump
  // through PCL pushes nothing on the stack, so each RETLW returns to the caller of the routine
  // with the byte in W.
  for (int i = 0; i < n; ++i) main.push_back(" retlw " + std::to_string(TableByte(i)));
  main.push_back(w.Symbol("__stop") + ":");
  TGpsimRun run = RunGpsim(false, Program(w, {}, main), 20000);
  ASSERT_TRUE(run.Ok) << run.Log;
  for (int i = 0; i < n; ++i) ASSERT_EQ(run.At(0x30 + i), TableByte(i)) << "byte " << i;
  // The guard byte at 0x58, just behind the 40 bytes copied, must be unchanged.
  EXPECT_EQ(run.At(0x30 + n), 0xEE);
}

}  // namespace
