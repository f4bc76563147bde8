// Records of the bitwise, complement, bit and pointer handlers: a golden
// table per family for the forms that behaviour cannot tell apart (the bit
// peepholes, the bit-extraction peephole, where Z is or is not reused), and
// the rules that the table would hide.
#include <gtest/gtest.h>

#include <set>

#include "CodeGenTestSupport.h"
#include "GoldenCases.h"
#include "TestSupport.h"
#include "codegen/unNewVirtualMachineBitwise.h"

namespace {

using F = TCodeGenFixture;
using G = TNewVirtualMachine;

// d := a op b, or d := ~a.
constexpr TOperationRow BitRows[] = {
    // Single-bit peepholes.
    {"byte x := x or 8", opOr, 0, idtByte, "x", idtByte, "x", 0, "8"},
    {"byte x := 8 or x", opOr, 0, idtByte, "x", 0, "8", idtByte, "x"},
    {"byte x := x and -9", opAnd, 0, idtByte, "x", idtByte, "x", 0, "-9"},
    {"byte x := x and 247 (positive)", opAnd, 0, idtByte, "x", idtByte, "x", 0, "247"},
    {"byte x := x xor 4", opXor, 0, idtByte, "x", idtByte, "x", 0, "4"},
    {"byte x := x or 256 (beyond the byte)", opOr, 0, idtByte, "x", idtByte, "x", 0, "256"},
    {"word x := x or 256", opOr, 1, idtWord, "x", idtWord, "x", 0, "256"},
    {"word x := x and -257", opAnd, 1, idtWord, "x", idtWord, "x", 0, "-257"},
    {"integer x := x xor 32768", opXor, 4, idtInteger, "x", idtInteger, "x", 0, "32768"},
    {"dword x := x or 2147483648", opOr, 2, idtDword, "x", idtDword, "x", 0, "2147483648"},
    {"longint x := x and -65537", opAnd, 5, idtLongint, "x", idtLongint, "x", 0, "-65537"},
    // 1-byte worker.
    {"byte y := x and 15", opAnd, 0, idtByte, "y", idtByte, "x", 0, "15"},
    {"byte d := a xor b", opXor, 0, idtByte, "d", idtByte, "a", idtByte, "b"},
    {"byte d := 3 or b", opOr, 0, idtByte, "d", 0, "3", idtByte, "b"},
    {"byte x := b and x", opAnd, 0, idtByte, "x", idtByte, "b", idtByte, "x"},
    {"short into word d := a or b", opOr, 3, idtWord, "d", idtShort, "a", idtShort, "b"},
    {"byte into dword d := a xor s, s a short", opXor, 0, idtDword, "d", idtByte, "a", idtShort, "s"},
    // 2-byte worker.
    {"word d := a and b", opAnd, 1, idtWord, "d", idtWord, "a", idtWord, "b"},
    {"word d := a or b, b an unsigned byte", opOr, 1, idtWord, "d", idtWord, "a", idtByte, "b"},
    {"word d := w and s, s a signed byte", opAnd, 4, idtInteger, "d", idtWord, "w", idtShort, "s"},
    {"word d := 300 xor w", opXor, 1, idtWord, "d", 0, "300", idtWord, "w"},
    {"word x := x xor s, s a signed byte", opXor, 4, idtInteger, "x", idtInteger, "x", idtShort, "s"},
    {"integer x := b or x, x a short widened", opOr, 4, idtInteger, "x", idtShort, "x", idtInteger, "b"},
    {"integer into longint d := a and b", opAnd, 4, idtLongint, "d", idtInteger, "a", idtInteger, "b"},
    // 4-byte worker.
    {"dword d := a or b", opOr, 2, idtDword, "d", idtDword, "a", idtDword, "b"},
    {"dword d := a and 305419896", opAnd, 2, idtDword, "d", idtDword, "a", 0, "305419896"},
    {"longint d := a xor s, s a short", opXor, 5, idtLongint, "d", idtLongint, "a", idtShort, "s"},
    {"dword d := b and a, b a word", opAnd, 2, idtDword, "d", idtWord, "b", idtDword, "a"},
    {"longint x := x or s, s a short", opOr, 5, idtLongint, "x", idtLongint, "x", idtShort, "s"},
    {"longint x := w and x, x an integer widened", opAnd, 5, idtLongint, "x", idtInteger, "x", idtLongint, "w"},
    // Complement.
    {"byte x := ~x", opComplement, 0, idtByte, "x", idtByte, "x", 0, ""},
    {"byte d := ~a", opComplement, 0, idtByte, "d", idtByte, "a", 0, ""},
    {"word d := ~a", opComplement, 1, idtWord, "d", idtWord, "a", 0, ""},
    {"word x := ~x, x a byte widened", opComplement, 1, idtWord, "x", idtByte, "x", 0, ""},
    {"longint x := ~x, x a short widened", opComplement, 5, idtLongint, "x", idtShort, "x", 0, ""},
    {"dword d := ~a", opComplement, 2, idtDword, "d", idtDword, "a", 0, ""},
    {"short into integer d := ~a", opComplement, 3, idtInteger, "d", idtShort, "a", 0, ""},
    {"byte d := ~200 (a constant)", opComplement, 0, idtByte, "d", 0, "200", 0, ""},
};

// The operator states the condition: opAssign jumps if the operand is set, opNot if it is clear,
// opAnd if x and the mask is not zero, and opXor if it is zero. The second source stays null for
// the forms that test a single operand.
TinstMIR *Jump(F &f, uint8_t op, TIntermObj *a, TIntermObj *b = nullptr) {
  TinstMIR *j = f.Text(mirCondJump, "L1");
  j->Operator = op, j->Source1 = a, j->Source2 = b;
  return j;
}

// A bit variable: type class 14, bit number Value div 100.
TIntermObj *BitVar(F &f, const char *name, int64_t bit, int32_t size = 1) {
  TIntermObj *v = f.Var(name, size == 1 ? idtByte : idtWord);
  v->TypeAttr[0] = 14;
  // The factor matches how BitVariablePosition reads the field: bit 17 is stored as 1700.
  v->Value = bit * 100;
  return v;
}

// t := x and 2^n; c := n (c volatile); t := t shr c.
void ExtractBit(F &f, G &g, TIntermObj *t, TIntermObj *x, int mask, int count) {
  // Mask and count are separate parameters so that a case can make them disagree. They fit when
  // the mask is 2 to the power of the count, such as 32 and 5; the three instructions then leave 0
  // or 1 in t.
  f.Op(t, opAnd, x, f.Lit(mask, g), 0);
  TIntermObj *c = f.Temp("STACK_3", idtByte);
  c->TypeAttr[2] = mqVolatile;
  f.Assign(c, f.Lit(count, g));
  f.Op(t, opShr, t, c, 0);
}

// The rows of the table come first, followed by cases that need several instructions or specially
// prepared operands. A case is a function that builds its instructions into a given fixture, so
// the same case can be run for either family.
std::vector<TGoldenCase> BitCases() {
  std::vector<TGoldenCase> cases = OperationCases(BitRows);
  // Z after an operation on the byte that the next jump tests.
  struct TZeroRow {
    const char *Name;
    uint8_t Op;
    // Text of the second operand, a number or a variable's name; it is empty for the complement,
    // which has one source.
    const char *Other;
    // True makes y the source, so that the result is moved to x instead of being computed in
    // place.
    bool Distinct;
  } zeroRows[] = {
      {"x := x or 8; jump if x (bit set, Z not valid)", opOr, "8", false},
      {"x := x and 247; jump if x", opAnd, "247", false},
      {"x := x xor 4; jump if x (PIC16 reuses Z)", opXor, "4", false},
      {"x := x xor b; jump if x", opXor, "b", false},
      {"x := y and 15; jump if x", opAnd, "15", true},
      {"x := ~x; jump if x", opComplement, "", false},
  };
  // The row is captured by value, because the function is stored in the returned vector and runs
  // after this local array is gone.
  for (const TZeroRow &z : zeroRows)
    cases.push_back({z.Name, [z](F &f, G &g) {
                       TIntermObj *x = f.Var("x", idtByte);
                       TIntermObj *b = RowOperand(f, g, z.Other, idtByte);
                       f.Op(x, z.Op, z.Distinct ? f.Var("y", idtByte) : x, b, 0);
                       // The jump tests the very object just written, so a zero test may be
                       // dropped if Z still describes x. BSF, BCF and BTG leave Z untouched, while
                       // XORWF sets it. That is why xor 4 differs between the families: PIC18 uses
                       // BTG, PIC16 MOVLW and XORWF.
                       Jump(f, opAssign, x);
                     }});
  // Bit variables and bit tests.
  cases.push_back({"setbit bit 3 := b", [](F &f, G &) {
                     f.Op(BitVar(f, "flags", 3), opSetBit, f.Var("b", idtByte), nullptr, 0);
                   }});
  // 17 lies in the second group of positions: byte 1, bit 1. The variable has to be a word to have
  // that byte.
  cases.push_back({"setbit bit 17 (bit 1 of byte 1) := b", [](F &f, G &) {
                     f.Op(BitVar(f, "flags", 17, 2), opSetBit, f.Var("b", idtByte), nullptr, 0);
                   }});
  // Bit 9 lies in byte 0 and bit 16 in byte 1, so the second access has to reach one byte beyond
  // the address in p while the first does not.
  cases.push_back({"setbit through a pointer, bit 9 and bit 16", [](F &f, G &) {
                     TIntermObj *p = f.Var("p", idtWord);
                     TIntermObj *v = BitVar(f, "pv", 9, 2);
                     v->SetIndex(p);
                     f.Op(v, opSetBit, f.Var("b", idtByte), nullptr, 0);
                     TIntermObj *w = BitVar(f, "pw", 16, 2);
                     w->SetIndex(p);
                     f.Op(w, opSetBit, f.Var("b", idtByte), nullptr, 0);
                   }});
  cases.push_back({"jump if not bit 9 / jump if bit 4", [](F &f, G &) {
                     // Number 9 maps to bit 1 of byte 0, so a variable of one byte is enough.
                     Jump(f, opNot, BitVar(f, "flags", 9));
                     Jump(f, opAssign, BitVar(f, "flags", 4));
                   }});
  cases.push_back({"jump on x and 1024 / on not (x and 4)", [](F &f, G &g) {
                     TIntermObj *x = f.Var("x", idtWord);
                     // 1024 is 2 to the power 10, which is bit 2 of the upper byte, so a single
                     // bit test of x+1 can decide the jump.
                     Jump(f, opAnd, x, f.Lit(1024, g));
                     // The mask stands first here; the bit test has to find it in either source.
                     Jump(f, opXor, f.Lit(4, g), x);
                   }});
  // 65536 is bit 16, one above a two-byte operand. Extending the signed s fills that place with
  // its sign, so bit 15 decides. Extending the unsigned w puts a zero there, so its condition
  // holds for any value.
  cases.push_back({"jump on s and 65536 (above a signed word: its sign)", [](F &f, G &g) {
                     Jump(f, opAnd, f.Var("s", idtInteger), f.Lit(65536, g));
                     Jump(f, opXor, f.Var("w", idtWord), f.Lit(65536, g));
                   }});
  // Source and destination are the same byte here, so the bit has to be read before the byte is
  // cleared or overwritten.
  cases.push_back({"extract bit 3 in place", [](F &f, G &g) {
                     TIntermObj *t = f.Temp("STACK_2", idtByte);
                     ExtractBit(f, g, t, t, 8, 3);
                     f.Text(mirLabel, "L9");
                   }});
  cases.push_back({"extract bit 5 of x into t", [](F &f, G &g) {
                     ExtractBit(f, g, f.Temp("STACK_2", idtByte), f.Var("x", idtByte), 32, 5);
                     f.Text(mirLabel, "L9");
                   }});
  // With mask 8 a shift by 2 turns the bit into 2, not 1. Replacing the three instructions by a 0
  // or 1 would change the result, so they have to stay.
  cases.push_back({"extract with count 2 for mask 8: no peephole", [](F &f, G &g) {
                     ExtractBit(f, g, f.Temp("STACK_2", idtByte), f.Var("x", idtByte), 8, 2);
                     f.Text(mirLabel, "L9");
                   }});
  // The first two steps of ExtractBit are written out here because that helper adds the shift as
  // well. The list ends after the count is assigned, so the search for a shift must stop at the
  // end instead of following a null link.
  cases.push_back({"extract at the end of the list: no peephole", [](F &f, G &g) {
                     TIntermObj *t = f.Temp("STACK_2", idtByte);
                     f.Op(t, opAnd, f.Var("x", idtByte), f.Lit(8, g), 0);
                     TIntermObj *c = f.Temp("STACK_3", idtByte);
                     c->TypeAttr[2] = mqVolatile;
                     f.Assign(c, f.Lit(3, g));
                   }});
  // Address-of and indirect reads.
  cases.push_back({"p := @x", [](F &f, G &g) {
                     // The pointer's form depends on the family, which the case learns from the
                     // generator it is given.
                     const bool pic18 = g.Ops.Pic18;
                     f.Op(f.RamPointer("p", pic18), opAddressOf, f.Var("x", idtByte), nullptr, 0);
                   }});
  // The destination has more bytes than a RAM address needs, so the case also fixes what goes into
  // the upper ones.
  cases.push_back({"q := @x into a dword", [](F &f, G &) {
                     f.Op(f.Var("q", idtDword), opAddressOf, f.Var("x", idtByte), nullptr, 0);
                   }});
  cases.push_back({"p := @c, c a table in code memory", [](F &f, G &g) {
                     TIntermObj *c = f.Var("tab", idtByte, 8);
                     // The operand class, not the name or the type, is what places the table in
                     // code memory.
                     c->OperandClass = ocCodeConstant;
                     f.Op(f.RomPointer("p", g.Ops.Pic18), opAddressOf, c, nullptr, 0);
                   }});
  cases.push_back({"p := @q^ (the pointer's value)", [](F &f, G &g) {
                     TIntermObj *q = f.RamPointer("q", g.Ops.Pic18);
                     TIntermObj *x = f.Var("?elem", idtByte);
                     // The element is reached through q, so its address is the value q already
                     // holds and the operation comes down to copying the pointer.
                     x->SetIndex(q);
                     f.Op(f.RamPointer("p", g.Ops.Pic18), opAddressOf, x, nullptr, 0);
                   }});
  cases.push_back({"d := p^, a word through a RAM pointer", [](F &f, G &g) {
                     f.Dereference(f.Var("d", idtWord), f.RamPointer("p", g.Ops.Pic18), idtWord);
                   }});
  cases.push_back({"d := p^, a short into an integer", [](F &f, G &g) {
                     TinstMIR *i = f.Dereference(f.Var("d", idtInteger), f.RamPointer("p", g.Ops.Pic18), idtShort);
                     // The cell read is a signed byte, so the upper byte of the integer has to be
                     // filled from its bit 7.
                     i->IndirectTarget->DataType = idtShort;
                   }});
  cases.push_back({"d := p^ through FSR (no load)", [](F &f, G &g) {
                     // The pointer operand is the index register itself, under the name it has in
                     // each family. Loading it again would copy the register onto itself.
                     f.Dereference(f.Var("d", idtByte), f.Var(g.Ops.Pic18 ? "FSR0L" : "FSR", idtWord), idtByte);
                   }});
  cases.push_back({"d := p^, a word from code memory", [](F &f, G &g) {
                     f.Dereference(f.Var("d", idtWord), f.RomPointer("p", g.Ops.Pic18), idtWord);
                   }});
  cases.push_back({"d := p^, 3 bytes from code memory", [](F &f, G &g) {
                     TIntermObj *d = f.Var("d", idtPointer, 3);
                     TinstMIR *i = f.Dereference(d, f.RomPointer("p", g.Ops.Pic18), idtDword);
                     // The element type passed above is a dword, so the size is cut to 3 to match
                     // the destination; the size, not the type, then gives the number of bytes to
                     // read.
                     i->IndirectTarget->Size = 3;
                   }});
  return cases;
}

TEST(CodeGenBits, GoldenTable) {
  // The whole table is compared with one stored text, so a case added to BitCases needs its
  // expected records there too.
  EXPECT_TRUE(MatchesGolden(KOLVA_TEST_DIR, "bits_handlers.txt", GoldenTable(BitCases())));
}

// The edge cases named for these handlers, checked directly.
TEST(CodeGenBits, ShortestForms) {
  // Rows refer to BitRows by name, so renaming a case there must be repeated here. The pair -9 and
  // 247 matters most: both clear bit 3 of a byte, but the negative constant gives a single BCF
  // while the positive one keeps MOVLW and ANDWF.
  struct TRow {
    const char *Name;
    bool Pic18;
    // The text has to match exactly, including the way the complement writes its destination: F or
    // W on PIC16, a digit on PIC18.
    const char *Code;
  } rows[] = {
      {"byte x := x or 8", false, "BSF x,3\n"},
      {"byte x := x and -9", true, "BCF x,3\n"},
      {"byte x := x and 247 (positive)", false, "MOVLW 247\nANDWF x,1\n"},
      {"byte x := x xor 4", true, "BTG x,2\n"},
      {"byte x := x xor 4", false, "MOVLW 4\nXORWF x,1\n"},
      {"word x := x or 256", false, "BSF x+1,0\n"},
      {"byte y := x and 15", true, "MOVLW 15\nANDWF x,0\nMOVWF y\n"},
      {"byte x := ~x", false, "COMF x,F\n"},
      {"byte x := ~x", true, "COMF x,1\n"},
      {"word d := ~a", false, "COMF a,W\nMOVWF d\nCOMF a+1,W\nMOVWF d+1\n"},
  };
  // The vector is kept for the whole loop because the search below holds a pointer to one of its
  // elements.
  const std::vector<TGoldenCase> cases = OperationCases(BitRows);
  for (const TRow &r : rows) {
    const TGoldenCase *c = nullptr;
    for (const TGoldenCase &k : cases)
      if (std::string(k.Name) == r.Name) c = &k;
    // A name that matches no case stops the test here, before the null pointer is used.
    ASSERT_NE(c, nullptr) << r.Name;
    EXPECT_EQ(GoldenCaseText(*c, r.Pic18), r.Code) << r.Name << " " << FamilyName(r.Pic18);
  }
}

// The workers may exchange the two sources, as the result of these operations does not depend on
// their order. The exchange is made in the instruction itself and remains after generation, so
// code that looks at the instruction later sees the new order.
TEST(CodeGenBits, WorkersKeepTheirExchangedSources) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    F f;
    TIntermObj *x = f.Var("x", idtWord), *b = f.Var("b", idtWord), *k = f.Lit(3, *g);
    // Here x is both the destination and the second source. Moving it to the front lets the worker
    // combine b into x in place.
    TinstMIR *inPlace = f.Op(x, opXor, b, x, 1);
    // The constant starts as the first source and has to end as the second, which leaves the
    // variable in front.
    TinstMIR *constant = f.Op(f.Var("d", idtByte), opAnd, k, b, 0);
    ASSERT_EQ(g->Generate(f.Mir), 0);
    EXPECT_EQ(inPlace->Source1, x) << FamilyName(pic18);
    EXPECT_EQ(constant->Source2, k) << FamilyName(pic18);
  }
}

// Every bitwise and complement handler of both families generates code.
TEST(CodeGenBits, EveryTypedHandlerEmits) {
  for (bool pic18 : {false, true})
    for (uint8_t op : {opAnd, opOr, opXor, opComplement})
      for (int32_t type = idtByte; type <= idtLongint; ++type) {
        // A generator of its own for each combination makes the record count below speak for this
        // handler alone.
        auto g = NewCodeGenerator(pic18);
        F f;
        // Destination, sources and operation type share one type, so no operand needs widening.
        // The complement gets no second source.
        f.Op(f.Var("d", type), op, f.Var("a", type), op == opComplement ? nullptr : f.Var("b", type), type);
        EXPECT_EQ(g->Generate(f.Mir), 0) << FamilyName(pic18) << " " << int(op) << " " << type
                                         << (g->Errors.empty() ? "" : g->Errors[0].Text);
        EXPECT_GT(g->Records.Count(), 0);
      }
}

// Numbers 0 to 7 and 8 to 15 both fall in byte 0, so 0 and 8 name the same bit; 16 to 23 fall in
// byte 1. The remainder modulo 8 gives the position.
TEST(CodeGenBits, BitVariablePositions) {
  struct TRow {
    int64_t Bit;
    int Byte, Position;
  } rows[] = {{0, 0, 0}, {3, 0, 3}, {7, 0, 7}, {8, 0, 0}, {9, 0, 1}, {15, 0, 7}, {16, 1, 0}, {17, 1, 1}, {23, 1, 7}};
  for (const TRow &r : rows) {
    TIntermObj v;
    // The last two digits must not matter: for bit 17 the value is 1742, which still divides to 17
    // and gives byte 1, bit 1.
    v.Value = r.Bit * 100 + 42;  // the hundreds count
    const TBitPosition p = BitVariablePosition(v);
    EXPECT_EQ(p.Byte, r.Byte) << r.Bit;
    EXPECT_EQ(p.Bit, r.Position) << r.Bit;
  }
  TIntermObj beyond;
  // 2400 is bit number 24, the first one past the range, and has to throw instead of yielding a
  // byte 2.
  beyond.Value = 2400;
  EXPECT_THROW(BitVariablePosition(beyond), ECodeGenError);
}

TEST(CodeGenBits, BadBitTestsAreCountedErrors) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    F f;
    // 6 is 4 + 2, so one bit test instruction cannot decide this jump.
    Jump(f, opAnd, f.Var("x", idtByte), f.Lit(6, *g));  // not a single bit
    Jump(f, opNot, BitVar(f, "flags", 24));             // no such bit
    EXPECT_EQ(g->Generate(f.Mir), 2) << FamilyName(pic18);
    // A jump that fails must leave no records behind, as half a test would run into the code that
    // follows.
    EXPECT_EQ(CodeText(g->Records, pic18), "");
  }
}

// The constant table whose address is taken stays linked: PIC16 reports
// the edge to its table routine as a call.
TEST(CodeGenBits, AddressOfConstantTableReportsTheTable) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    // A set merges repeated reports, so the check asks whether the edge exists and not how often
    // it was reported.
    std::set<std::pair<std::string, std::string>> edges;
    g->OnRoutineCall = [&](const std::string &a, const std::string &b) { edges.insert({a, b}); };
    F f;
    TIntermObj *r = f.Routine("main");
    f.Begin(r);
    TIntermObj *c = f.Var("tab", idtByte, 8);
    c->OperandClass = ocCodeConstant;
    f.Op(f.RomPointer("p", pic18), opAddressOf, c, nullptr, 0);
    f.End(r);
    ASSERT_EQ(g->Generate(f.Mir), 0);
    // The callee is the table's link name with "table__" in front. PIC16 has to report this edge,
    // and PIC18 must not.
    EXPECT_EQ(edges.count({"_main", "table__tab"}), pic18 ? 0u : 1u) << FamilyName(pic18);
  }
}

// PIC18 marks the routine that reads code memory through the table pointer.
TEST(CodeGenBits, CodeMemoryReadMarksThePic18Routine) {
  for (bool pic18 : {false, true}) {
    auto g = NewCodeGenerator(pic18);
    F f;
    TIntermObj *r = f.Routine("main");
    // The field starts at 1 so that the change to 0 on PIC18 can be seen; on PIC16 the same read
    // has to leave it as it was.
    r->PassMode = 1;
    f.Begin(r);
    f.Dereference(f.Var("d", idtByte), f.RomPointer("p", pic18), idtByte);
    f.End(r);
    ASSERT_EQ(g->Generate(f.Mir), 0);
    EXPECT_EQ(r->PassMode, pic18 ? 0 : 1) << FamilyName(pic18);
  }
}

}  // namespace
