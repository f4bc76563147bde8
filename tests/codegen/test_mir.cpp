// The MIR instruction model, its text form and the MIR machine.
#include <gtest/gtest.h>

#include "MirBuilder.h"
#include "TestSupport.h"

// Operands print as name and size in brackets, literals as the bare value. An operand with an
// index prints as a dereference of that index, so arr shows as *p and a call of callee as CALL
// (*fp), with their own names dropped.
TEST(MirText, InstructionTextForms) {
  TMirBuilder b;
  TIntermObj *x = b.Var("x", 1), *w = b.Var("w", 2), *t = b.Temp("?T1", 2);
  TIntermObj *p = b.Var("p", 1), *arr = b.Var("arr", 1), *f = b.Routine("_f");
  TIntermObj *fp = b.Var("fp", 2), *callee = b.Routine("_viaptr");
  TIntermObj *real = b.RealLiteral("r", 1.5L);
  arr->SetIndex(p);
  callee->Index = fp;
  TinstMIR fresh;
  // The emit calls run inside the initialisers, in order, so these instructions are also appended
  // to b.Mir ahead of the jumps and calls emitted below.
  struct Case {
    std::string actual, expected;
  } cases[] = {
      {MirInstructionText(fresh), "   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitAdd(t, x, w)), "\t?T1 [2] <-  x [1] + w [2]   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitAssign(arr, x)), "\t*p [1] <- x [1]   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitNot(x, w)), "\tx [1] <- !w [2]   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitAssign(x, b.Literal(-1))), "\tx [1] <- -1   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitAssign(x, real)), "\tx [1] <- 1.5000000e+00   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitMod(x, x, b.Literal(8))), "\tx [1] <-  x [1] mod 8   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitAddressOf(w, x)), "\tw [2] <- addr(x [1])   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitRoutineBegin(f)), "_f:\r\n  begin   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitRoutineEnd(f)), "  end\r\n   (midx: 0)"},
      {MirInstructionText(*b.Mir.EmitReturn(x)), "\treturn   (midx: 0)"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.actual, c.expected);

  b.Mir.EmitGoto("L1");
  b.Mir.EmitLabel("L1");
  b.Mir.EmitGosub("L2");
  b.Mir.EmitJumpIfFalse(x, "L3");
  b.Mir.EmitJumpIfTrue(x, "L4");
  b.Mir.EmitCompareJump(x, w, "L5", opLess);
  b.Mir.EmitCall(nullptr, f, "");
  b.Mir.EmitCall(nullptr, callee, "");
  b.Mir.EmitAsmText("NOP", 1);
  b.Mir.EmitPlaceholder();
  int n = b.Mir.Count();
  std::vector<std::string> tail;
  // The window of 10 matches the ten emits just above. Adding or removing one means changing this
  // count, the expected list and the n - 7 below.
  for (int k = n - 10; k < n; ++k) tail.push_back(MirInstructionText(*b.Mir[k]));
  std::vector<std::string> expected = {
      "\tgoto\tL1   (midx: 0)",  "L1:   (midx: 0)",
      "\tGOSUB\tL2   (midx: 0)", "\tif (!x [1]) then goto L3   (midx: 1)",
      "\tif (x [1]) then goto L4   (midx: 0)", "\tif ( x [1] < w [2]) then goto L5   (midx: 0)",
      "\tCALL _f   (midx: 0)", "\tCALL (*fp)   (midx: 0)",
      "\tasm: NOP end   (midx: 1)", "   (midx: 0)",
  };
  // The midx number shows the instruction's OperationType. Instruction n - 7 is the
  // EmitJumpIfFalse, entry 3 of the tail, so its text is taken again after the change and must now
  // end in midx 1.
  b.Mir[n - 7]->OperationType = 1;
  tail[3] = MirInstructionText(*b.Mir[n - 7]);
  EXPECT_EQ(tail, expected);

  // A jump fused from a bit test prints no condition.
  TinstMIR bit;
  bit.Kind = mirCondJump;
  bit.Operator = opAnd;
  bit.Source1 = x;
  bit.Source2 = b.Literal(8);
  bit.Target = "L9";
  EXPECT_EQ(MirInstructionText(bit), "\tif () then goto L9   (midx: 0)");
}

// Plain numbers are used on purpose in place of the operator constants, so that renumbering an
// operator makes the test fail. The loop runs past the highest operator, 25, to show that unknown
// numbers belong to no set. Assignment, 23, has one source but does not count as unary; the
// commutative ones are add, multiply, equal, not equal, and, or, xor.
TEST(MirText, OperatorSets) {
  for (int op = 0; op < 40; ++op) {
    EXPECT_EQ(IsBinaryOperator(op), op <= 15) << op;
    EXPECT_EQ(IsUnaryOperator(op), op >= 16 && op <= 25 && op != 23) << op;
    EXPECT_EQ(IsComparisonOperator(op), op >= 5 && op <= 10) << op;
    bool commutative = op == 0 || op == 2 || op == 5 || op == 6 || op == 13 || op == 14 || op == 15;
    EXPECT_EQ(IsCommutativeOperator(op), commutative) << op;
  }
}

TEST(MirMachine, EmitOperationsAndPositions) {
  TMirBuilder b;
  TIntermObj *x = b.Var("x"), *y = b.Var("y"), *obj = b.Var("obj"), *p = b.Var("p");
  TMIRmachine &m = b.Mir;
  // The default mode matters to OperandCountOf, which gives 4 for code 0 in mode 3 but 3 in mode
  // 1.
  EXPECT_EQ(m.TypeMode, 3);
  m.EmitAdd(x, x, y);
  EXPECT_EQ(m[0]->FileIndex, 0);
  EXPECT_EQ(m[0]->Line, 0);
  EXPECT_EQ(m[0]->Operator, opAdd);
  EXPECT_EQ(m[0]->OptimizedToDest, 1);

  // Pointers to member functions let one loop call each emitter; the number beside each is the
  // operator it must store.
  struct Emit {
    TinstMIR *(TMIRmachine::*Fn)(TIntermObj *, TIntermObj *, TIntermObj *);
    int Op;
  } binaries[] = {{&TMIRmachine::EmitAdd, 0},       {&TMIRmachine::EmitSub, 1},         {&TMIRmachine::EmitMul, 2},
                  {&TMIRmachine::EmitDiv, 3},       {&TMIRmachine::EmitMod, 4},         {&TMIRmachine::EmitShr, 11},
                  {&TMIRmachine::EmitShl, 12},      {&TMIRmachine::EmitAnd, 13},        {&TMIRmachine::EmitOr, 14},
                  {&TMIRmachine::EmitXor, 15},      {&TMIRmachine::EmitEqual, 5},       {&TMIRmachine::EmitNotEqual, 6},
                  {&TMIRmachine::EmitGreater, 7},   {&TMIRmachine::EmitLess, 8},        {&TMIRmachine::EmitGreaterEqual, 9},
                  {&TMIRmachine::EmitLessEqual, 10}};
  for (const auto &e : binaries) {
    TinstMIR *i = (m.*e.Fn)(x, x, y);
    EXPECT_EQ(i->Operator, e.Op);
    EXPECT_EQ(i->Kind, mirOperation);
  }
  struct Emit2 {
    TinstMIR *(TMIRmachine::*Fn)(TIntermObj *, TIntermObj *);
    int Op;
  } unaries[] = {{&TMIRmachine::EmitNot, 16},  {&TMIRmachine::EmitComplement, 17}, {&TMIRmachine::EmitAddressOf, 18},
                 {&TMIRmachine::EmitTypeCast, 20}, {&TMIRmachine::EmitCheck, 21},  {&TMIRmachine::EmitRead, 22},
                 {&TMIRmachine::EmitAssign, 23},   {&TMIRmachine::EmitSetBit, 25}};
  for (const auto &e : unaries) {
    TinstMIR *i = (m.*e.Fn)(x, y);
    EXPECT_EQ(i->Operator, e.Op);
    // An emitter with one source must leave the second one null.
    EXPECT_EQ(i->Source2, nullptr);
  }
  // A dereference takes the pointer from the object's index operand and keeps the object itself as
  // the indirect target. Without an index the source stays null; once obj has index p, the source
  // is p.
  TinstMIR *deref = m.EmitDereference(x, obj);
  EXPECT_EQ(deref->Source1, nullptr) << "an object without index operand";
  EXPECT_EQ(deref->IndirectTarget, obj);
  obj->Index = p;
  EXPECT_EQ(m.EmitDereference(x, obj)->Source1, p);
  TinstMIR *marker = m.EmitPlaceholder();
  EXPECT_EQ(marker->Kind, mirMarker);
  EXPECT_EQ(marker->Operator, opAssign);

  // Source positions: file names that differ in case share one entry.
  std::string file = "Main.zeul";
  int line = 7;
  // The callback captures file and line by reference, so each change made before an emit decides
  // the position of that instruction.
  m.OnGetSourcePosition = [&](std::string &f, int32_t &l) {
    f = file;
    l = line;
  };
  m.EmitGoto("a");
  file = "MAIN.ZEUL";
  line = 9;
  m.EmitGoto("b");
  file = "other.zeul";
  m.EmitGoto("c");
  int n = m.Count();
  // "Main.zeul" and "MAIN.ZEUL" both map to entry 0 and "other.zeul" opens entry 1, hence two
  // files in total; the earlier emits without a callback added none.
  EXPECT_EQ(m[n - 3]->FileIndex, 0);
  EXPECT_EQ(m[n - 2]->FileIndex, 0);
  EXPECT_EQ(m[n - 2]->Line, 9);
  EXPECT_EQ(m[n - 1]->FileIndex, 1);
  EXPECT_EQ(m.SourceFiles.Count(), 2);

  TProjectInfo project;
  m.ProjectInfo = &project;
  m.TargetIsPic16 = 1;
  // Reset drops the instructions and the file names but keeps the settings made from outside:
  // target family, project info and position callback.
  m.Reset();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.SourceFiles.Count(), 0);
  EXPECT_EQ(m.TargetIsPic16, 1);
  EXPECT_EQ(m.ProjectInfo, &project);
  EXPECT_TRUE(bool(m.OnGetSourcePosition));
}

// Codes without an operand count, such as 7 and 200, give 0. Only code 0 is shown to depend on
// TypeMode.
TEST(MirMachine, OperandCountOf) {
  TMIRmachine m;
  struct Case {
    uint8_t code;
    int expected;
  } cases[] = {{0, 4}, {1, 1}, {2, 2}, {3, 3}, {6, 3}, {7, 0}, {200, 0}};
  for (const auto &c : cases) EXPECT_EQ(m.OperandCountOf(c.code), c.expected) << int(c.code);
  m.TypeMode = 1;
  EXPECT_EQ(m.OperandCountOf(0), 3);
}

// The listing interleaves the instructions with text read from the source file on disk, so the
// position callback has to return the real path of the temporary file. Leading blanks of the
// source line do not appear in the listing; two tabs stand there instead.
TEST(MirMachine, ListingWritesRoutinesWithSourceLines) {
  TTempDir dir;
  std::string src = dir.Write("prog.zeul", "program prog;\r\n  x := 1;\r\nend.\r\n");
  TMirBuilder b;
  TIntermObj *x = b.Var("x");
  TIntermObj *main = b.Routine("main");
  int line = 2;
  b.Mir.OnGetSourcePosition = [&](std::string &f, int32_t &l) {
    f = src;
    l = line;
  };
  b.Mir.EmitRoutineBegin(main);
  b.Mir.EmitAssign(x, b.Literal(1));
  line = 0;
  b.Mir.EmitAssign(x, b.Literal(2));
  b.Mir.EmitRoutineEnd(main);
  b.Mir.Optimize();
  std::string out = dir.File("prog.mir");
  ASSERT_TRUE(b.Mir.WriteListing(out));
  std::string text = ReadFileBytes(out);
  EXPECT_NE(text.find(";  MIR by Quillmark V. 1.0.0.0\r\n"), std::string::npos);
  EXPECT_NE(text.find("//" + src + ",2 :: \t\tx := 1;"), std::string::npos) << text;
  EXPECT_NE(text.find("unresolved line"), std::string::npos) << text;
  // The line buffer must be empty once the file is written, so a second listing would not start
  // with old lines.
  EXPECT_EQ(b.Mir.ListingLines.Count(), 0);
}
