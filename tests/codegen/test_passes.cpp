// Optimiser passes, one table row per edge case: the routine body before the
// step (in the builder's notation) and its text form after the step, PIC16
// and PIC18 side by side where the families differ.
#include <gtest/gtest.h>

#include "PassRunner.h"

namespace {

// A row passes only if the text matches character for character, spacing included. The number in
// brackets after a name is its size in bytes, two spaces follow the arrow before a two-operand
// expression, and a number written after a colon in Program comes back as midx.
struct TPassCase {
  const char *Name;
  // Selects the one pass RunStep applies, so Expected keeps that pass's leftovers, such as x [1]
  // <- x [1] after coalesce.
  const char *Step;
  // Copied to TargetIsPic16 before the step; false picks PIC18, as in the two pointer rows that
  // expect FSR0L and FSR1L.
  bool Pic16;
  const char *Program;  // routine body
  // Each line ends in a newline, and a body with nothing left is the empty string. The dropped
  // count t0 = 8 in the shift rows still shows as an empty line.
  const char *Expected; // body text form after the step
};

// Text form of the body (routine begin and end left out).
std::string BodyListing(const TMirList &mir) {
  std::string out;
  std::string all = Listing(mir);
  size_t pos = 0;
  while (pos < all.size()) {
    size_t nl = all.find('\n', pos);
    std::string line = all.substr(pos, nl - pos);
    pos = nl + 1;
    // Whole lines are compared, so just the frame of a routine named _r is dropped; labels such as
    // L1: and empty lines stay and have to appear in Expected.
    if (line == "_r:" || line == "  begin" || line == "  end") continue;
    out += line + "\n";
  }
  return out;
}

// Builds, optimises and compares one routine per row. The builder and the optimiser are created
// anew each time, so no row starts from objects another row has changed.
void RunTable(const TPassCase *cases, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const TPassCase &c = cases[i];
    SCOPED_TRACE(c.Name);
    TMirBuilder b;
    DeclareStandard(b);
    b.Build(std::string("begin _r\n") + c.Program + "\nend _r\n");
    Toptimizer opt;
    opt.TargetIsPic16 = c.Pic16;
    // RunStep changes b.Mir in place, and the listing is then taken from the same list; the target
    // flag has to be set by now.
    RunStep(opt, b.Mir, c.Step);
    EXPECT_EQ(BodyListing(b.Mir), c.Expected);
  }
}

}  // namespace

// Folding uses the value as the variable would hold it, not the number as written. 200 + 100 wraps
// to 44 in a byte. w = -1 is read back as 65535, so adding 1 into the four-byte d gives 65536, and
// 200 in the short s is -56, which halves to -28. A shift count uses its low byte: 264 acts as 8
// and clears a byte, while 257 acts as 1 and the shift stays.
TEST(Passes, ValuePropagationAndAlgebra) {
  // A known value is dropped once the variable may have changed: at a label, after a call or a
  // store through a pointer, or when an overlapping variable is written. ab overlaps aw, so
  // writing it leaves aw & 255 unfolded; ac lies beside aw, so 4660 ($1234) & 255 still folds to
  // 52 ($34). Signed modulo by 8 must not become & 7, which would turn -1 into 7.
  static const TPassCase cases[] = {
      {"constant reaches the next use and folds", "constants", true, "x = 3\ny = x + 4",
       " x [1] <- 3\n y [1] <- 7\n"},
      {"a label forgets constants", "constants", true, "x = 3\nL1:\ny = x + 4",
       " x [1] <- 3\nL1:\n y [1] <-  x [1] + 4\n"},
      {"copy is forgotten when its source is written", "copies", true, "x = y\nz = y\ny = 5\nc = z",
       " x [1] <- y [1]\n z [1] <- y [1]\n y [1] <- 5\n c [1] <- z [1]\n"},
      {"copy propagates", "copies", true, "x = y\nc = x + z", " x [1] <- y [1]\n c [1] <-  y [1] + z [1]\n"},
      {"widening copy is not recorded", "copies", true, "w = x\nw2 = w", " w [2] <- x [1]\n w2 [2] <- w [2]\n"},
      {"multiply by 256 is a shift", "constants", true, "u0 = w * 256 :1", " u0 [2] <-  w [2] shl 8   (midx: 1)\n"},
      {"256 / x stays", "constants", true, "u0 = 256 / w :1", " u0 [2] <-  256 / w [2]   (midx: 1)\n"},
      {"unsigned division by 256 is a shift", "constants", true, "u0 = w / 256 :1",
       " u0 [2] <-  w [2] shr 8   (midx: 1)\n"},
      {"signed division by 256 stays", "constants", true, "u0 = w / 256 :4",
       " u0 [2] <-  w [2] / 256   (midx: 4)\n"},
      {"unsigned modulo by 8 is an and", "constants", true, "y = x mod 8", " y [1] <-  x [1] & 7\n"},
      {"signed modulo by 8 stays", "constants", true, "y = s mod 8 :3", " y [1] <-  s [1] mod 8   (midx: 3)\n"},
      {"modulo by 256 stays", "constants", true, "u0 = w mod 256 :1", " u0 [2] <-  w [2] mod 256   (midx: 1)\n"},
      {"x - x", "constants", true, "y = x - x", " y [1] <- 0\n"},
      // x / x and 0 / x stay: x may hold 0, and a division by 0 gives all
      // ones.
      {"x / x stays", "constants", true, "y = x / x", " y [1] <-  x [1] / x [1]\n"},
      {"x * 0", "constants", true, "y = x * 0", " y [1] <- 0\n"},
      {"0 / x stays", "constants", true, "y = 0 / x", " y [1] <-  0 / x [1]\n"},
      {"x + 0", "constants", true, "y = x + 0", " y [1] <- x [1]\n"},
      {"0 or x", "constants", true, "y = 0 | x", " y [1] <- x [1]\n"},
      {"0 - x stays", "constants", true, "y = 0 - x", " y [1] <-  0 - x [1]\n"},
      {"x * 1", "constants", true, "y = 1 * x", " y [1] <- x [1]\n"},
      // Two reads of a volatile object may differ, and each read stays.
      {"v - v stays", "constants", true, "y = v - v", " y [1] <-  v [1] - v [1]\n"},
      {"v / v stays", "constants", true, "y = v / v", " y [1] <-  v [1] / v [1]\n"},
      {"v * 0 keeps the read", "constants", true, "y = v * 0", " y [1] <-  v [1] * 0\n"},
      {"0 / v keeps the read", "constants", true, "y = 0 / v", " y [1] <-  0 / v [1]\n"},
      {"v shifted out keeps the read", "constants", true, "t0 = 8\ny = v shl t0",
       " t0 [1] <- 8\n y [1] <-  v [1] shl t0 [1]\n"},
      {"a volatile written with a constant is read again", "constants", true, "v = 5\ny = v + 1",
       " v [1] <- 5\n y [1] <-  v [1] + 1\n"},
      {"byte shifted left by 8 is 0", "constants", true, "t0 = 8\ny = x shl t0", "\n y [1] <- 0\n"},
      {"byte shifted left by 7 stays", "constants", true, "t0 = 7\ny = x shl t0",
       " t0 [1] <- 7\n y [1] <-  x [1] shl t0 [1]\n"},
      {"a variable count keeps its assignment", "constants", true, "c = 8\ny = x shl c",
       " c [1] <- 8\n y [1] <- 0\n"},
      {"a count of 264 shifts by its low byte 8", "constants", true, "t0 = 264\ny = x shl t0", "\n y [1] <- 0\n"},
      {"a count of 257 shifts by its low byte 1", "constants", true, "t0 = 257\ny = x shl t0",
       " t0 [1] <- 257\n y [1] <-  x [1] shl t0 [1]\n"},
      {"byte fold wraps like the generated code", "constants", true, "y = 200 + 100", " y [1] <- 44\n"},
      {"short fold is signed", "constants", true, "s = 100 + 100 :3", " s [1] <- -56   (midx: 3)\n"},
      {"a call forgets constants", "constants", true, "x = 3\ncall _f\ny = x + 1",
       " x [1] <- 3\n CALL _f\n y [1] <-  x [1] + 1\n"},
      {"a store through a pointer forgets constants", "constants", true, "x = 3\nptr = 1\ny = x + 1",
       " x [1] <- 3\n *pt [1] <- 1\n y [1] <-  x [1] + 1\n"},
      {"writing a record forgets its parts", "constants", true, "rb0 = 3\nrec = l\ny = rb0",
       " rb0 [1] <- 3\n rec [4] <- l [1]\n y [1] <- rb0 [1]\n"},
      {"constant jump condition folds", "constants", true, "x = 0\nifnot x goto L1\nL1:",
       " x [1] <- 0\n if (255) then goto L1\nL1:\n"},
      {"a folded comparison is the byte 255", "constants", true, "x = 3\ny = x < 5", " x [1] <- 3\n y [1] <- 255\n"},
      {"-1 stored into a word is 65535", "constants", true, "w = -1\nd = w + 1 :5",
       " w [2] <- -1\n d [4] <- 65536   (midx: 5)\n"},
      {"-1 stored into a byte is 255", "constants", true, "x = -1\nd = x + 1 :5",
       " x [1] <- -1\n d [4] <- 256   (midx: 5)\n"},
      {"200 stored into a short is -56", "constants", true, "s = 200\nd = s / 2 :5",
       " s [1] <- 200\n d [4] <- -28   (midx: 5)\n"},
      {"40000 stored into a word stays 40000", "constants", true, "w = 40000\nd = w + 0 :5",
       " w [2] <- 40000\n d [4] <- 40000   (midx: 5)\n"},
      {"a write to an overlapping fixed variable forgets the constant", "constants", true,
       "aw = 4660\nab = 7\ny = aw & 255", " aw [2] <- 4660\n ab [1] <- 7\n y [1] <-  aw [2] & 255\n"},
      {"a write to a fixed variable beside it keeps the constant", "constants", true,
       "aw = 4660\nac = 7\ny = aw & 255", " aw [2] <- 4660\n ac [1] <- 7\n y [1] <- 52\n"},
      {"a write to an overlapping fixed variable forgets the copy", "copies", true, "w = aw\nab = 7\nw2 = w",
       " w [2] <- aw [2]\n ab [1] <- 7\n w2 [2] <- w [2]\n"},
  };
  RunTable(cases, std::size(cases));
}

// An expression can be reused while its operands and the variable holding its result are
// unchanged. After t1 = a + b, the sum b + a becomes a copy of t1. x = x + 1 overwrites its own
// operand, so its sum is stale at once and the second one must be computed.
TEST(Passes, CommonSubexpressions) {
  // Dereferences depend on more than their pointer: *pt is forgotten after a write to the local l
  // but kept after one to the parameter prm. A jump can reuse a result with its sense turned:
  // after t1 = !x, ifnot x is the same as a jump when t1 is true.
  static const TPassCase cases[] = {
      {"commutative match", "cse", true, "t1 = a + b\nt2 = b + a", " t1 [1] <-  a [1] + b [1]\n t2 [1] <- t1 [1]\n"},
      {"subtraction is not commutative", "cse", true, "t1 = b - a\nt2 = a - b",
       " t1 [1] <-  b [1] - a [1]\n t2 [1] <-  a [1] - b [1]\n"},
      {"a written source kills the expression", "cse", true, "t1 = a + b\na = 0\nt2 = a + b",
       " t1 [1] <-  a [1] + b [1]\n a [1] <- 0\n t2 [1] <-  a [1] + b [1]\n"},
      {"a written destination kills the expression", "cse", true, "x = a + b\nx = 5\ny = a + b",
       " x [1] <-  a [1] + b [1]\n x [1] <- 5\n y [1] <-  a [1] + b [1]\n"},
      {"x := x + 1 twice stays twice", "cse", true, "x = x + 1\nx = x + 1",
       " x [1] <-  x [1] + 1\n x [1] <-  x [1] + 1\n"},
      {"a store to a local forgets dereferences", "cse", true, "t1 = *pt\nl = 5\nt2 = *pt",
       " t1 [1] <- *pt [1]\n l [1] <- 5\n t2 [1] <- *pt [1]\n"},
      {"a store to a parameter keeps dereferences", "cse", true, "t1 = *pt\nprm = 5\nt2 = *pt",
       " t1 [1] <- *pt [1]\n prm [1] <- 5\n t2 [1] <- t1 [1]\n"},
      {"a write to an overlapping fixed variable kills the expression", "cse", true,
       "t1 = aw + 1 :1\nab = 7\nt2 = aw + 1 :1",
       " t1 [1] <-  aw [2] + 1   (midx: 1)\n ab [1] <- 7\n t2 [1] <-  aw [2] + 1   (midx: 1)\n"},
      {"an expression written into an overlapping fixed variable is not kept", "cse", true,
       "ab = aw + 1 :1\nt2 = aw + 1 :1",
       " ab [1] <-  aw [2] + 1   (midx: 1)\n t2 [1] <-  aw [2] + 1   (midx: 1)\n"},
      {"volatile sources are never reused", "cse", true, "t1 = v + a\nt2 = v + a",
       " t1 [1] <-  v [1] + a [1]\n t2 [1] <-  v [1] + a [1]\n"},
      {"nothing survives a label", "cse", true, "t1 = a + b\nL1:\nt2 = a + b",
       " t1 [1] <-  a [1] + b [1]\nL1:\n t2 [1] <-  a [1] + b [1]\n"},
      {"a jump on a computed comparison", "cse", true, "t1 = a < b\nif a < b goto L1\nL1:",
       " t1 [1] <-  a [1] < b [1]\n if (t1 [1]) then goto L1\nL1:\n"},
      {"a jump when false on x after not x", "cse", true, "t1 = !x\nifnot x goto L1\nL1:",
       " t1 [1] <- !x [1]\n if (t1 [1]) then goto L1\nL1:\n"},
  };
  RunTable(cases, std::size(cases));
}

// The unreachable step drops what follows a goto or return up to a label that is still named, and
// a gosub or assembly text counts as naming it. L4 in the fall-through row is entered just from
// L3, which nothing reaches, so both blocks go. The nextlabel step removes a goto to the label
// right after it but leaves a conditional jump there.
TEST(Passes, UnreachableCodeAndDeadStores) {
  // In the deadstores chain nothing reads l, so t1 and then t0 lose their readers and all three
  // go. t0 = v + 1 stays for its read of v, whereas addr v reads nothing. Assembly text matches in
  // either case: MOVF L,0 keeps the store to l. The returned object is not printed after return,
  // so the surviving store is the only sign that it counts as read.
  static const TPassCase cases[] = {
      {"code after goto and return", "unreachable", true, "goto L1\nx = 1\nL1:\ny = 2\nreturn\nz = 3",
       " goto L1\nL1:\n y [1] <- 2\n return\n"},
      {"a label named only by a gosub keeps its block", "unreachable", true, "gosub L2\nreturn\nL2:\ny = 2",
       " GOSUB L2\n return\nL2:\n y [1] <- 2\n"},
      {"falling through from an unreachable block", "unreachable", true, "return\nL3:\nx = 1\nL4:\ny = 1",
       " return\n"},
      {"a label named in assembly text stays", "unreachable", true, "asm! GOTO L5\nreturn\nL5:\nx = 1",
       " asm: GOTO L5 end   (midx: 1)\n return\nL5:\n x [1] <- 1\n"},
      {"a goto to the next label goes", "nextlabel", true, "goto L1\nL1:\nif x goto L2\nL2:",
       "L1:\n if (x [1]) then goto L2\nL2:\n"},
      {"an unread temporary is dead", "deadstores", true, "t0 = a + b\nx = a + b\nv = a + b",
       " x [1] <-  a [1] + b [1]\n v [1] <-  a [1] + b [1]\n"},
      {"chains of dead temporaries go", "deadstores", true, "t0 = a + b\nt1 = t0 + 1\nl = t1",
       ""},
      {"index of a store keeps its definition", "deadstores", true, "pt = addr a\nptr = 5",
       " pt [1] <- addr(a [1])\n *pt [1] <- 5\n"},
      {"a part of a record whose address is taken", "deadstores", true, "rb0 = 5\nt0 = addr rec\nx = t0",
       " rb0 [1] <- 5\n t0 [1] <- addr(rec [4])\n x [1] <- t0 [1]\n"},
      {"a part of a local record nobody reads", "deadstores", true, "rb0 = 5\nx = 1", " x [1] <- 1\n"},
      {"a returned object keeps its store", "deadstores", true, "l = a + b\nreturn l",
       " l [1] <-  a [1] + b [1]\n return\n"},
      {"a jump reads its condition", "deadstores", true, "t0 = a < b\nif t0 goto L1\nL1:",
       " t0 [1] <-  a [1] < b [1]\n if (t0 [1]) then goto L1\nL1:\n"},
      {"assembly text naming a local keeps its store", "deadstores", true, "l = 5\nasm! MOVF L,0",
       " l [1] <- 5\n asm: MOVF L,0 end   (midx: 1)\n"},
      {"a read of a volatile object stays though nothing reads its value", "deadstores", true,
       "t0 = v + 1\nl = v\nx = 1", " t0 [1] <-  v [1] + 1\n l [1] <- v [1]\n x [1] <- 1\n"},
      {"taking the address of a volatile object reads nothing", "deadstores", true, "t0 = addr v\nx = 1",
       " x [1] <- 1\n"},
  };
  RunTable(cases, std::size(cases));
}

// Fusion moves the comparison into the jump and drops the temporary, which holds only if nothing
// else reads the temporary and the operands are unchanged at the jump. ifnot inverts the relation,
// so a < b becomes a >= b, and a not in the temporary cancels against ifnot, leaving if (x [1]).
TEST(Passes, JumpFusion) {
  // A fused bit test is listed with an empty condition, so that row proves the fusion but not the
  // bit number. Moving a comparison of v past y = v would swap two volatile reads, so it stays;
  // past y = a it may move. The goto left by ifnot 0 remains although L1 follows, since removing
  // it belongs to the nextlabel step.
  static const TPassCase cases[] = {
      {"comparison into a jump on false", "fusion", true, "t0 = a < b\nifnot t0 goto L1\nx = 1\nL1:",
       " if ( a [1] >= b [1]) then goto L1\n x [1] <- 1\nL1:\n"},
      {"bit test of bit 3", "fusion", true, "t0 = x & 8\nif t0 goto L1\nL1:", " if () then goto L1\nL1:\n"},
      {"bit 0 is not fused", "fusion", true, "t0 = x & 1\nif t0 goto L1\nL1:",
       " t0 [1] <-  x [1] & 1\n if (t0 [1]) then goto L1\nL1:\n"},
      {"bit 8 of a byte is not fused", "fusion", true, "t0 = x & 256\nif t0 goto L1\nL1:",
       " t0 [1] <-  x [1] & 256\n if (t0 [1]) then goto L1\nL1:\n"},
      {"not into a jump", "fusion", true, "t0 = !x\nifnot t0 goto L1\nL1:", " if (x [1]) then goto L1\nL1:\n"},
      {"overwritten temporary definition goes", "fusion", true, "t0 = a + b\nt0 = a + c\nx = t0",
       " t0 [1] <-  a [1] + c [1]\n x [1] <- t0 [1]\n"},
      {"a label before the second write keeps both", "fusion", true, "t0 = a + b\nL2:\nt0 = a + c\nx = t0",
       " t0 [1] <-  a [1] + b [1]\nL2:\n t0 [1] <-  a [1] + c [1]\n x [1] <- t0 [1]\n"},
      {"jump on literal 0 disappears", "fusion", true, "if 0 goto L1\nL1:", "L1:\n"},
      {"jump on false of literal 0 is a goto", "fusion", true, "ifnot 0 goto L1\nL1:", " goto L1\nL1:\n"},
      {"a condition used twice is not fused", "fusion", true, "t0 = a < b\ny = t0\nifnot t0 goto L1\nL1:",
       " t0 [1] <-  a [1] < b [1]\n y [1] <- t0 [1]\n if (!t0 [1]) then goto L1\nL1:\n"},
      {"jump over a goto is inverted", "fusion", true, "if c goto L1\ngoto L2\nL1:\nx = 1\nL2:",
       " if (!c [1]) then goto L2\nL1:\n x [1] <- 1\nL2:\n"},
      {"a source written in between stops the fusion", "fusion", true, "t0 = a < b\na = 5\nifnot t0 goto L1\nL1:",
       " t0 [1] <-  a [1] < b [1]\n a [1] <- 5\n if (!t0 [1]) then goto L1\nL1:\n"},
      {"a volatile comparison keeps its place before another volatile read", "fusion", true,
       "t0 = v < b\ny = v\nifnot t0 goto L1\nL1:",
       " t0 [1] <-  v [1] < b [1]\n y [1] <- v [1]\n if (!t0 [1]) then goto L1\nL1:\n"},
      {"a volatile comparison moves past plain variables", "fusion", true, "t0 = v < b\ny = a\nifnot t0 goto L1\nL1:",
       " y [1] <- a [1]\n if ( v [1] >= b [1]) then goto L1\nL1:\n"},
  };
  RunTable(cases, std::size(cases));
}

// Coalescing writes the result straight into the variable the temporary is copied to. It is
// refused when that variable is narrower or is read in between, when a call or a jump lies in
// between, or when the temporary is read again later. In the comparison row t1 becomes x but t0
// does not, since x <- x < c would read its own destination.
TEST(Passes, CoalescingAndPointerRegisters) {
  // With pt and pt2 loaded in turn, only pt2 gets FSR, because its load would overwrite an address
  // of pt kept there. A load through a pointer can use the register on both families; a store does
  // so on PIC18 alone, through FSR1L.
  static const TPassCase cases[] = {
      {"result lands in its variable", "coalesce", true, "t0 = a + b\nx = t0",
       " x [1] <-  a [1] + b [1]\n x [1] <- x [1]\n"},
      {"a call in between", "coalesce", true, "t0 = a + b\ncall _f\nx = t0",
       " t0 [1] <-  a [1] + b [1]\n CALL _f\n x [1] <- t0 [1]\n"},
      {"a later second use", "coalesce", true, "t0 = a + b\nx = t0\ny = t0",
       " t0 [1] <-  a [1] + b [1]\n x [1] <- t0 [1]\n y [1] <- t0 [1]\n"},
      {"a narrower variable", "coalesce", true, "u0 = w + 1 :1\nx = u0",
       " u0 [2] <-  w [2] + 1   (midx: 1)\n x [1] <- u0 [2]\n"},
      {"a wider variable", "coalesce", true, "t0 = a + b\nw = t0", " w [2] <-  a [1] + b [1]\n w [2] <- w [2]\n"},
      {"a jump in between", "coalesce", true, "t0 = a + b\nif c goto L1\nx = t0\nL1:",
       " t0 [1] <-  a [1] + b [1]\n if (c [1]) then goto L1\n x [1] <- t0 [1]\nL1:\n"},
      {"a chain collapses", "coalesce", true, "t0 = a + b\nt1 = t0 + c\nx = t1",
       " x [1] <-  a [1] + b [1]\n x [1] <-  x [1] + c [1]\n x [1] <- x [1]\n"},
      {"the variable is read in between", "coalesce", true, "t0 = a + b\ny = x\nx = t0",
       " t0 [1] <-  a [1] + b [1]\n y [1] <- x [1]\n x [1] <- t0 [1]\n"},
      {"a comparison is not left reading its own destination", "coalesce", true, "t0 = a + b\nt1 = t0 < c\nx = t1",
       " t0 [1] <-  a [1] + b [1]\n x [1] <-  t0 [1] < c [1]\n x [1] <- x [1]\n"},
      {"pointer into FSR on PIC16", "pointers", true, "pt = addr a\ny = *pt", " FSR [1] <- addr(a [1])\n y [1] <- *FSR [1]\n"},
      {"pointer into FSR0L on PIC18", "pointers", false, "pt = addr a\ny = *pt",
       " FSR0L [1] <- addr(a [1])\n y [1] <- *FSR0L [1]\n"},
      {"another dereference in between", "pointers", true, "pt = addr a\npt2 = addr b\nz = *pt2\ny = *pt",
       " pt [1] <- addr(a [1])\n FSR [1] <- addr(b [1])\n z [1] <- *FSR [1]\n y [1] <- *pt [1]\n"},
      {"indexed store on PIC18", "pointers", false, "pt = addr a\nptr = 5",
       " FSR1L [1] <- addr(a [1])\n *FSR1L [1] <- 5\n"},
      {"indexed store on PIC16 stays", "pointers", true, "pt = addr a\nptr = 5",
       " pt [1] <- addr(a [1])\n *pt [1] <- 5\n"},
  };
  RunTable(cases, std::size(cases));
}

// A variable that takes a temporary's place is read as the temporary was:
// a byte sum coalesced into a short still widens with zeros.
TEST(Passes, CoalescedUsesReadTheTemporarysType) {
  TMirBuilder b;
  DeclareStandard(b);
  // t1 and then t0 are replaced by the short s. Take a sum of 200, the byte $C8: as a byte it
  // widens to $00C8 and the shift by 8 gives 0, while as a short it would widen to $FFC8 and leave
  // $FF.
  b.Build("begin _r\nt0 = a + b\nt1 = t0 shr 8 :1\ns = t1\nend _r\n");
  Toptimizer opt;
  opt.TargetIsPic16 = true;
  RunStep(opt, b.Mir, "coalesce");
  const TinstMIR *shift = nullptr;
  for (int i = 0; i < b.Mir.Count(); ++i)
    if (b.Mir[i]->Kind == mirOperation && b.Mir[i]->Operator == opShr) shift = b.Mir[i];
  // ASSERT ends the test here when no shift was found, because the checks below read through the
  // pointer.
  ASSERT_NE(shift, nullptr);
  EXPECT_EQ(shift->Source1, b.Names["s"]);
  // The operand now names s but keeps the type of t0, so the byte is still widened as unsigned.
  EXPECT_EQ(shift->TypeOverride1, b.Names["t0"]);
}

// STACK_n is a byte offset into the scratch area. Of temporaries live together, the one defined
// later gets the lower place here: t0 takes byte 0 and u0 bytes 1 and 2. The area holds 16 bytes,
// so q4, q3, q2 and q1 take offsets 0, 4, 8 and 12, and q0 goes to the frame array FLOC__r. A
// temporary live across a call goes to the frame too.
TEST(Passes, TemporaryAllocation) {
  // A library result arrives in STACK_0, so a * b kept across a call needs an extra copy from
  // there to the frame; a real that is merely loaded or copied must not get one. The subtrahend t0
  // shares no byte with u0, although its last read is the instruction that writes u0.
  static const TPassCase cases[] = {
      {"disjoint temporaries share STACK_0", "allocate", true, "t0 = a + b\nx = t0\nt1 = a + c\ny = t1",
       " STACK_0 [1] <-  a [1] + b [1]\n x [1] <- STACK_0 [1]\n STACK_0 [1] <-  a [1] + c [1]\n y [1] <- STACK_0 [1]\n"},
      {"overlapping 2 and 1 bytes", "allocate", true, "u0 = w + 1 :1\nt0 = a + b\nw = u0\nx = t0",
       " STACK_1 [2] <-  w [2] + 1   (midx: 1)\n STACK_0 [1] <-  a [1] + b [1]\n w [2] <- STACK_1 [2]\n"
       " x [1] <- STACK_0 [1]\n"},
      {"overlapping 1 and 2 bytes", "allocate", true, "t0 = a + b\nu0 = w + 1 :1\nx = t0\nw = u0",
       " STACK_2 [1] <-  a [1] + b [1]\n STACK_0 [2] <-  w [2] + 1   (midx: 1)\n x [1] <- STACK_2 [1]\n"
       " w [2] <- STACK_0 [2]\n"},
      {"second operand of a library division", "allocate", true, "t0 = a + 1\nt1 = b + 1\nt2 = t0 / t1\nx = t2",
       " STACK_5 [1] <-  a [1] + 1\n STACK_4 [1] <-  b [1] + 1\n STACK_0 [1] <-  STACK_5 [1] / STACK_4 [1]\n"
       " x [1] <- STACK_0 [1]\n"},
      {"library result across a call", "allocate", true, "t0 = a * b\ncall _f\nx = t0",
       " FLOC__r+0 [1] <-  a [1] * b [1]\n FLOC__r+0 [1] <- STACK_0 [1]\n CALL _f\n x [1] <- FLOC__r+0 [1]\n"},
      {"a real loaded through an address across a call is not copied from STACK_0", "allocate", true,
       "q0 = *pt :7\ncall _f\nd = q0 :7",
       " FLOC__r+0 [4] <- *pt [1]   (midx: 7)\n CALL _f\n d [4] <- FLOC__r+0 [4]   (midx: 7)\n"},
      {"a real copy across a call is not copied from STACK_0", "allocate", true, "q0 = d :7\ncall _f\nd = q0 :7",
       " FLOC__r+0 [4] <- d [4]   (midx: 7)\n CALL _f\n d [4] <- FLOC__r+0 [4]   (midx: 7)\n"},
      {"a narrower subtrahend keeps its own byte", "allocate", true, "t0 = a + 1\nu0 = 0 - t0 :1\nw = u0",
       " STACK_2 [1] <-  a [1] + 1\n STACK_0 [2] <-  0 - STACK_2 [1]   (midx: 1)\n w [2] <- STACK_0 [2]\n"},
      // A definition kept for a volatile operand still writes its place.
      {"a temporary nothing reads keeps out of a live one", "allocate", true, "t0 = a + b\nt1 = a + c\nx = t0",
       " STACK_1 [1] <-  a [1] + b [1]\n STACK_0 [1] <-  a [1] + c [1]\n x [1] <- STACK_1 [1]\n"},
      {"record temporaries live in the frame", "allocate", true, "tr = a + b\nx = tr",
       " FLOC__r+0 [4] <-  a [1] + b [1]\n x [1] <- FLOC__r+0 [4]\n"},
      {"beyond 16 bytes goes to the frame", "allocate", true,
       "q0 = d + 1 :2\nq1 = d + 2 :2\nq2 = d + 3 :2\nq3 = d + 4 :2\nq4 = d + 5 :2\n"
       "d = q0 :2\nd = q1 :2\nd = q2 :2\nd = q3 :2\nd = q4 :2",
       " FLOC__r+0 [4] <-  d [4] + 1   (midx: 2)\n STACK_12 [4] <-  d [4] + 2   (midx: 2)\n"
       " STACK_8 [4] <-  d [4] + 3   (midx: 2)\n STACK_4 [4] <-  d [4] + 4   (midx: 2)\n"
       " STACK_0 [4] <-  d [4] + 5   (midx: 2)\n d [4] <- FLOC__r+0 [4]   (midx: 2)\n"
       " d [4] <- STACK_12 [4]   (midx: 2)\n d [4] <- STACK_8 [4]   (midx: 2)\n d [4] <- STACK_4 [4]   (midx: 2)\n"
       " d [4] <- STACK_0 [4]   (midx: 2)\n"},
  };
  RunTable(cases, std::size(cases));
}

// The new label's name joins the marker's index and the target of the jump after it, so an
// instruction added ahead of the marker would change the 7. Besides labels, just two jumps are
// expected to stay: the assignments to x, y and z, the goto, the marker and the jump on b are
// gone.
TEST(Passes, MarkerRewrite) {
  TMirBuilder b;
  DeclareStandard(b);
  b.Build("begin _r\nif c goto LB\nx = 1\nifnot a goto LA\ngoto LB\ny = 1\nz = 2\nmarker\nifnot b goto LO\n"
          "LA:\nLB:\nLO:\nend _r\n");
  Toptimizer opt;
  RunStep(opt, b.Mir, "markers");
  // Marker at index 7: the jump at 8 becomes "L7_ex_LO"; y := 1 holds 1, so
  // the jump at 3 keeps aiming at the old target and the earlier jump to the
  // exit (LB) follows the new label.
  EXPECT_EQ(BodyListing(b.Mir), " if (c [1]) then goto L7_ex_LO\n if (!a [1]) then goto LO\nL7_ex_LO:\nLA:\nLB:\nLO:\n");
}

TEST(Passes, WholeRoutineIsUnchangedWithoutBody) {
  TMirBuilder b;
  DeclareStandard(b);
  b.Build("begin _r\nend _r\nbegin _f\nend _f\n");
  // Taken before Run, which works on the same list, so the comparison shows that the full sequence
  // of passes adds nothing to an empty routine.
  std::string before = Listing(b.Mir);
  Toptimizer opt;
  opt.Run(b.Mir);
  EXPECT_EQ(Listing(b.Mir), before);
  EXPECT_EQ(opt.Routines.size(), 2u);
  // After Run, RoutineId holds the scratch bytes in use as a bit mask, one bit per byte, so 0
  // means none.
  EXPECT_EQ(b.Names["_r"]->RoutineId, 0) << "StackUsage of a routine without temporaries";
  EXPECT_TRUE(b.Names["_r"]->Locals.empty()) << "no frame array";
}
